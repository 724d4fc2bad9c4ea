// Test fixtures of head switching: a kit-written model with a switch record and pages whose lines
// carry data on chosen inks.
#pragma once

#include "ModelTestKit.h"

#include <cstdint>
#include <random>
#include <string>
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

// One head of 8 nozzles at pitch 2, feeds 1 and 15, inks 0 and 1; ink 1 is the monochrome ink. The
// same logic serves colour (slot 0) and monochrome (slot 1) printing; the ring is the colour span plus
// the monochrome column's offset.
inline ModelSpec SwitchModel(int offset, const std::string& extra = "", int flags = 1024)
{
    ModelSpec m;
    m.headHeight = 16 + offset;
    m.unitExtra = R"(, "source_flags": [)" + std::to_string(flags) +
                  R"(], "unit_values": [0, 16], "logic_ids": [[1, 1]],
        "switch_record": {"values": [0, 16, )" +
                  std::to_string(offset) + R"(], "passes": 2, "bytes": [1]})" + extra;
    return m;
}

} // namespace wltest
