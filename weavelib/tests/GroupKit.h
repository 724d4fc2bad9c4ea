// Test fixtures of ink groups: a group block prints its member inks in consecutive runs of its lines,
// so the reader is given one block per member, each under the member's own colour.
#pragma once

#include "PassWeaveKit.h"

#include <cstdint>
#include <map>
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
// before each); other chunks stay as they are. A block the cut cannot read is left whole.
inline std::vector<Chunk> MemberBlocks(const std::vector<Chunk>& chunks,
                                       const std::map<int, std::vector<MemberLines>>& groups)
{
    std::vector<Chunk> out;
    Chunk hpos{{}, 0};
    for (std::size_t c = 0; c < chunks.size(); ++c) {
        const Bytes& b = chunks[c].bytes;
        if (b.size() == 9 && b[0] == 0x1B && b[1] == 0x28 && b[2] == 0x24)
            hpos = chunks[c];
        const bool header = b.size() >= 9 && b[0] == 0x1B && b[1] == 0x69;
        const auto group = header ? groups.find(b[2]) : groups.end();
        if (group == groups.end()) {
            out.push_back(chunks[c]);
            continue;
        }
        const int mode = b[3];
        const std::int32_t width = b[5] | b[6] << 8;
        const std::int32_t lines = b[7] | b[8] << 8;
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
        for (const MemberLines& member : group->second) {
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

} // namespace wltest
