// Test fixtures of head switching: a kit-written model with a switch record and pages whose lines
// carry data on chosen inks.
#pragma once

#include "ModelTestKit.h"

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace wltest {

// Lines [from, to) of the inks in `inks` get random data (every byte odd, so every line has data).
inline void FillInks(std::vector<std::uint8_t>& page, int inkNum, std::int32_t hSize, std::int32_t from,
                     std::int32_t to, const std::vector<int>& inks, unsigned seed)
{
    std::mt19937 rng(seed);
    for (std::int32_t l = from; l < to; ++l)
        for (int i : inks) {
            std::uint8_t* in = page.data() + (static_cast<std::size_t>(l) * inkNum + i) * hSize;
            for (std::int32_t x = 0; x < hSize; ++x)
                in[x] = static_cast<std::uint8_t>(rng() | 1);
        }
}

// A 200-line page of 2 inks, 4 bytes wide: both inks on lines [0, mono), the monochrome ink 1 alone on
// [mono, colour), both again from `colour` on.
inline std::vector<std::uint8_t> SwitchPage(std::int32_t mono, std::int32_t colour)
{
    std::vector<std::uint8_t> page(200 * 2 * 4);
    FillInks(page, 2, 4, 0, mono, {0, 1}, 1);
    FillInks(page, 2, 4, mono, colour, {1}, 2);
    FillInks(page, 2, 4, colour, 200, {0, 1}, 3);
    return page;
}

// The logic ids of a model whose monochrome column (slot 1) feeds further a pass than colour printing:
// colour (slots 0 and 2) prints with logic 2, the column with logic 1.
inline std::string GainingSlots(std::string json)
{
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {R"("logic_ids": [[1, 1, 1]])", R"("logic_ids": [[2, 1, 2]])"},
             {R"("logic_ids": [[1, 1]])", R"("logic_ids": [[2, 1]])"}})
        for (std::size_t at = json.find(from); at != std::string::npos; at = json.find(from, at + to.size()))
            json.replace(at, from.size(), to);
    return json;
}

// The kit's band logic (8 nozzles at pitch 2, feeds 1 and 15) as logic 1 and, as logic 2, the same head
// printing colour with its first 4 nozzles (feeds 1 and 7): a column fed the whole head saves passes.
inline std::string SlowColourLogics(const ModelSpec& m)
{
    const std::string layer = R"({"kind": 1, "start": )" + std::to_string(m.layerStart) + R"(, "end": )" +
                              std::to_string(m.layerEnd);
    return R"("nozzle_pitch": 2, "layers": [)" + layer + R"(, "feeds": [1, 15], "ranges": [[0, 8], [0, 8]]}]},
        {"id": 2, "nozzle_pitch": 2, "layers": [)" +
           layer + R"(, "feeds": [1, 7], "ranges": [[0, 4], [0, 4]]}])";
}

// One head of 8 nozzles at pitch 2, inks 0 and 1; ink 1 is the monochrome ink. Colour prints with the head's
// first 4 nozzles (feeds 1 and 7), the monochrome column with all 8 (feeds 1 and 15): a switch saves
// passes over a long stretch. The ring is the colour span plus the monochrome column's offset.
inline ModelSpec SwitchModel(int offset, const std::string& extra = "", int flags = 1024)
{
    ModelSpec m;
    m.headHeight = 216 + offset;
    m.logic = SlowColourLogics(m);
    m.unitExtra = R"(, "source_flags": [)" + std::to_string(flags) +
                  R"(], "unit_values": [0, 16], "logic_ids": [[2, 1]],
        "switch_record": {"values": [0, 16, )" +
                  std::to_string(offset) + R"(], "passes": 2, "bytes": [1]})" + extra;
    return m;
}

} // namespace wltest
