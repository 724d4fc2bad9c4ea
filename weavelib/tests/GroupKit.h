// Test fixtures of ink groups and heads: a group block prints its member inks in consecutive runs of its
// lines, so the reader is given one block per member, each under the member's own colour; a model of
// layered inks and one of two heads.
#pragma once

#include "ModelTestKit.h"
#include "PassWeaveKit.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace wltest {

// Lines [from, to) of a block print `ink`.
struct MemberLines
{
    std::int32_t from;
    std::int32_t to;
    int ink;
};

// The chunks with every block of a listed colour cut into one raw block per member, in the member's
// colour, holding the member's lines and zero lines elsewhere (the horizontal position is sent again
// before each when the block has one); other chunks stay as they are. A block the cut cannot read is left
// whole. While the monochrome selection is on, a block whose colour `column` lists is the monochrome
// column: every line of it is the listed ink's, whichever nozzles print it.
inline std::vector<Chunk> MemberBlocks(const std::vector<Chunk>& chunks,
                                       const std::map<int, std::vector<MemberLines>>& groups,
                                       const std::map<int, int>& column = {})
{
    std::vector<Chunk> out;
    Chunk hpos{{}, 0};
    bool mono = false;
    std::vector<MemberLines> whole;
    for (std::size_t c = 0; c < chunks.size(); ++c) {
        const Bytes& b = chunks[c].bytes;
        if (b.size() == 9 && b[0] == 0x1B && b[1] == 0x28 && b[2] == 0x24)
            hpos = chunks[c];
        if (b.size() == 7 && b[0] == 0x1B && b[1] == 0x28 && b[2] == 0x4B)
            mono = b[6] == 1;
        if (b.size() == 1 && b[0] == 0x0D) // a carriage return puts the head back at the origin
            hpos = Chunk{{}, 0};
        const bool header = b.size() >= 9 && b[0] == 0x1B && b[1] == 0x69;
        const auto group = header ? groups.find(b[2]) : groups.end();
        if (group == groups.end()) {
            out.push_back(chunks[c]);
            continue;
        }
        const int mode = b[3];
        const std::int32_t width = b[5] | b[6] << 8;
        const std::int32_t lines = b[7] | b[8] << 8;
        const auto columnInk = mono ? column.find(b[2]) : column.end();
        if (columnInk != column.end())
            whole = {{0, lines, columnInk->second}};
        const std::vector<MemberLines>& members = columnInk != column.end() ? whole : group->second;
        std::vector<Bytes> rows;
        std::size_t next = c;
        bool read = true;
        if ((mode & 4) && (mode & 1)) {
            Bytes all;
            read = next + 1 < chunks.size() &&
                   UnpackBits(chunks[++next].bytes, static_cast<std::size_t>(width) * lines, all);
            for (std::int32_t i = 0; read && i < lines; ++i)
                rows.emplace_back(all.begin() + i * width, all.begin() + (i + 1) * width);
        } else {
            for (std::int32_t i = 0; read && i < lines; ++i) {
                read = next + 1 < chunks.size();
                Bytes row;
                if (read && (mode & 1))
                    read = UnpackBits(chunks[++next].bytes, static_cast<std::size_t>(width), row);
                else if (read)
                    row = chunks[++next].bytes;
                rows.push_back(row);
            }
        }
        if (!read) {
            out.push_back(chunks[c]);
            continue;
        }
        const char flag = chunks[c].flag;
        c = next;
        bool first = true;
        for (const MemberLines& member : members) {
            if (!first) {
                out.push_back({Bytes{0x0D}, 1});
                if (!hpos.bytes.empty())
                    out.push_back(hpos);
            }
            first = false;
            Bytes head(b.begin(), b.begin() + 9);
            head[2] = static_cast<std::uint8_t>(member.ink);
            head[3] = 0;
            out.push_back({head, flag});
            for (std::int32_t i = 0; i < lines; ++i) {
                const bool mine = i >= member.from && i < member.to;
                out.push_back(
                    {mine ? rows[static_cast<std::size_t>(i)] : Bytes(static_cast<std::size_t>(width)), 0});
            }
        }
    }
    return out;
}

// A head of 16 nozzles at pitch 2 whose logic prints with nozzles 0-7 (feeds 1 and 15): a page ink on
// layer 8 of the layer ink table prints with nozzles 8-15 of the same pass, 16 rasters lower. Head inks
// 0 and 1; code 5 is head ink 0 on layer 8, code 6 head ink 1 on layer 8. The schedule starts 16 rasters
// above the page so that layer 8 reaches the page top.
inline ModelSpec LayerModel(const std::string& table)
{
    ModelSpec m;
    m.nozzles = 16;
    m.headHeight = 32;
    m.inkCodes = "[0, 1]";
    m.corePairs = "[[0, 0], [1, 1], [5, 5], [6, 6]]";
    m.logicExtra = R"(, "start_offset": 16)";
    m.unitExtra = R"(, "source_flags": [64], "layer_ink_table": )" + table;
    return m;
}

// The model's one head of 8 nozzles made two of 8 that overlap by `overlap` nozzles.
inline std::string TwoHeadJson(const ModelSpec& m, int overlap)
{
    std::string json = ModelJson(m);
    const std::string one = R"("nozzles": [8])";
    json.replace(json.find(one), one.size(),
                 R"("nozzles": [8, 8], "overlaps": [)" + std::to_string(overlap) + "]");
    return json;
}

} // namespace wltest
