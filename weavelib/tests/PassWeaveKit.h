// Test fixtures of the pass-weave engine through the module interface: a job over a kit-written model
// and a reader that rebuilds the printed dots of every ink from the command stream.
#pragma once

#include "Irac.h"
#include "ModelTestKit.h"
#include "WeaveTestKit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace wltest {

// One pass-weave job over a model: IRAC_StartJob with instruction 0 and the output recorded.
struct PassWeaveJob
{
    ModelProvider provider;
    Recorder rec;
    wl::RasterOutRecord out{&rec, Recorder::Out};
    QXF_COMMON table{};
    IRACS_IDENTIFIER id{0, 0};
    IRACS_PRINTDATA_INFO print{};
    std::vector<std::int8_t> shift;
    IRACS_OPTION option{};
    IRACS_VALUE value{};
    IRAC_ENGINE* engine = nullptr;
    std::int32_t code = -1;

    PassWeaveJob(ModelResources res, std::int32_t hSize, std::int32_t length, std::int16_t inks,
                 std::int32_t instruction = 0, std::int32_t paperSource = 0)
    {
        id.paper_source = paperSource;
        provider.res = std::move(res);
        table = provider.Table();
        table.sendDataContext = &out;
        print = {hSize, length, inks};
        shift.assign(static_cast<std::size_t>(inks), 0);
        option = {0, shift.data(), instruction};
        code = IRAC_StartJob(&engine, &id, &print, &option, &value, &table);
    }
    ~PassWeaveJob()
    {
        IRAC_EndJob(engine);
        EXPECT_TRUE(provider.out.empty()) << "a resource was not handed back";
    }

    // Draws the page (line l of ink i at l x inks x hSize + i x hSize) in records of perRecord lines;
    // returns the first non-zero code of the page calls.
    std::int32_t Page(const std::vector<std::uint8_t>& page, std::vector<std::int8_t> codes,
                      int perRecord = 1, std::int32_t left = 0)
    {
        if (std::int32_t c = IRAC_StartPage(engine, left, codes.data()))
            return c;
        const std::size_t lineBytes = static_cast<std::size_t>(print.ink_num) * print.h_size;
        const auto lines = static_cast<std::int32_t>(page.size() / lineBytes);
        for (std::int32_t l = 0; l < lines; l += perRecord) {
            std::uint8_t* ptrs[2] = {const_cast<std::uint8_t*>(page.data()) + l * lineBytes, nullptr};
            const int n = l + 1 < lines ? perRecord : 1;
            if (n == 2)
                ptrs[1] = ptrs[0] + lineBytes;
            IRACS_RASTERDATA r{ptrs, print.h_size, static_cast<std::int16_t>(n), l};
            if (std::int32_t c = IRAC_DrawData(engine, &r)) {
                IRAC_EndPage(engine);
                return c;
            }
        }
        return IRAC_EndPage(engine);
    }
};

// The dots a command stream prints, rebuilt pass by pass: block line i of a head is nozzle i, on raster
// vertical position + i x pitch; pixel x of a block line lands at the horizontal position + x x e.
struct PrintedPage
{
    struct Ink
    {
        std::map<std::int32_t, std::vector<int>> rows; // raster -> pixel values
    };
    std::map<int, Ink> inks; // by colour code
    int twice = 0;           // dots printed by more than one pass
    int nullMoves = 0;       // zero vertical moves
    int blocks = 0;
    std::vector<std::string> errors;
    std::vector<std::int32_t> widths; // header widths in order
    struct Selection
    {
        int value;         // 1 monochrome, 2 colour
        std::size_t chunk; // its place in the stream
    };
    std::vector<Selection> selections;   // colour/monochrome selections in order
    std::vector<std::int32_t> moves;     // every vertical move in order
    std::vector<std::size_t> moveChunks; // and its place in the stream

    void Dot(int colour, std::int32_t raster, std::int64_t x, int v)
    {
        if (v == 0)
            return;
        std::vector<int>& row = inks[colour].rows[raster];
        if (x < 0) {
            errors.push_back("dot left of the page");
            return;
        }
        if (row.size() <= static_cast<std::size_t>(x))
            row.resize(static_cast<std::size_t>(x) + 1);
        if (row[static_cast<std::size_t>(x)] != 0)
            ++twice;
        row[static_cast<std::size_t>(x)] |= v;
    }
};

inline std::int32_t Le32(const Bytes& b, std::size_t at)
{
    return static_cast<std::int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 |
                                     static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// Split heads: a block whose colour is listed holds every rows-th nozzle from row.
struct SubBlock
{
    int ink; // the ink the dots are counted for
    int row;
    int rows;
};

// Reads the recorded chunks: every command is one chunk, every raster line one chunk (or one chunk per
// packed block of the long form).
// While the monochrome selection is on, the printing column sits monoShift rasters above the head position
// the moves count; with splitWhileMono the split map holds only then (the colour phases send whole heads).
// A colour listed in colourOffsets prints its nozzle 0 that many rasters from the head position.
inline PrintedPage ReadPassWeave(const std::vector<Chunk>& chunks, std::int32_t startPosition, int pitch,
                                 int repeat, const std::map<int, SubBlock>& split = {},
                                 std::int32_t monoShift = 0, bool splitWhileMono = false,
                                 const std::map<int, std::int32_t>& colourOffsets = {})
{
    PrintedPage page;
    std::int32_t vpos = startPosition;
    bool mono = false;
    std::int64_t hpos = 0;
    for (std::size_t c = 0; c < chunks.size(); ++c) {
        const Bytes& b = chunks[c].bytes;
        if (b.size() == 1 && b[0] == 0x0D) {
            hpos = 0;
            continue;
        }
        if (b.size() >= 5 && b[0] == 0x1B && b[1] == 0x28) {
            if (b[2] == 0x76 && b.size() == 9) {
                const std::int32_t d = Le32(b, 5);
                page.nullMoves += d == 0 ? 1 : 0;
                page.moves.push_back(d);
                page.moveChunks.push_back(c);
                vpos += d;
            } else if (b[2] == 0x4B && b.size() == 7) {
                page.selections.push_back({b[6], c});
                mono = b[6] == 1;
            } else if (b[2] == 0x24 && b.size() == 9) {
                hpos = Le32(b, 5);
            } else if (b[2] == 0x66) {
                ++c; // the initialisation bytes follow as a chunk of their own
            }
            continue;
        }
        if (b.size() >= 9 && b[0] == 0x1B && b[1] == 0x69) {
            const int colour = b[2];
            const int mode = b[3];
            const int bits = b[4] == 2 ? 2 : 1;
            const std::int32_t width = b[5] | b[6] << 8;
            const std::int32_t lines = b[7] | b[8] << 8;
            const bool longForm = (mode & 4) != 0;
            const bool packed = (mode & 1) != 0;
            ++page.blocks;
            page.widths.push_back(width);
            std::vector<Bytes> rows;
            if (longForm && packed) {
                const Bytes& data = chunks.at(++c).bytes;
                Bytes all;
                if (!UnpackBits(data, static_cast<std::size_t>(width) * lines, all)) {
                    page.errors.push_back("bad packed block");
                    continue;
                }
                for (std::int32_t i = 0; i < lines; ++i)
                    rows.emplace_back(all.begin() + i * width, all.begin() + (i + 1) * width);
            } else {
                for (std::int32_t i = 0; i < lines; ++i) {
                    const Bytes& data = chunks.at(++c).bytes;
                    Bytes row;
                    if (packed) {
                        if (!UnpackBits(data, static_cast<std::size_t>(width), row))
                            page.errors.push_back("bad packed line");
                    } else {
                        row = data;
                    }
                    if (static_cast<std::int32_t>(row.size()) != width)
                        page.errors.push_back("line of the wrong width");
                    rows.push_back(row);
                }
            }
            const int perByte = 8 / bits;
            const auto sub = split.find(colour);
            const bool mapped = sub != split.end() && (mono || !splitWhileMono);
            const SubBlock block = mapped ? sub->second : SubBlock{colour, 0, 1};
            const auto offset = colourOffsets.find(colour);
            const std::int32_t top =
                vpos - (mono ? monoShift : 0) + (offset != colourOffsets.end() ? offset->second : 0);
            for (std::int32_t i = 0; i < lines; ++i) {
                const Bytes& row = rows[static_cast<std::size_t>(i)];
                const std::int32_t raster = top + (block.row + i * block.rows) * pitch;
                for (std::size_t x = 0; x < row.size() * perByte; ++x) {
                    const int shift = 8 - bits * static_cast<int>(x % perByte + 1);
                    const int v = (row[x / perByte] >> shift) & (bits == 1 ? 1 : 3);
                    page.Dot(block.ink, raster, hpos + static_cast<std::int64_t>(x) * repeat, v);
                }
            }
            continue;
        }
        page.errors.push_back("unknown chunk");
    }
    return page;
}

// The dots of an input page (pixel values per ink and raster).
inline std::map<int, std::map<std::int32_t, std::vector<int>>>
InputDots(const std::vector<std::uint8_t>& page, int inks, std::int32_t hSize, int bits,
          const std::vector<int>& colours)
{
    std::map<int, std::map<std::int32_t, std::vector<int>>> dots;
    const std::size_t lineBytes = static_cast<std::size_t>(inks) * hSize;
    const int perByte = 8 / bits;
    for (std::size_t l = 0; l < page.size() / lineBytes; ++l) {
        for (int i = 0; i < inks; ++i) {
            const std::uint8_t* in = page.data() + l * lineBytes + static_cast<std::size_t>(i) * hSize;
            std::vector<int> row;
            for (std::int32_t x = 0; x < hSize * perByte; ++x) {
                const int shift = 8 - bits * (x % perByte + 1);
                const int v = (in[x / perByte] >> shift) & (bits == 1 ? 1 : 3);
                if (v) {
                    row.resize(static_cast<std::size_t>(x) + 1);
                    row[static_cast<std::size_t>(x)] = v;
                }
            }
            if (!row.empty())
                dots[colours[static_cast<std::size_t>(i)]][static_cast<std::int32_t>(l)] = row;
        }
    }
    return dots;
}

// The rasters of each ink where two dot maps differ (at most `most` of them), empty when they agree.
inline std::string DotDifferences(const std::map<int, std::map<std::int32_t, std::vector<int>>>& got,
                                  const std::map<int, std::map<std::int32_t, std::vector<int>>>& want,
                                  int most = 8)
{
    std::string out;
    std::map<int, bool> inks;
    for (const auto& g : got)
        inks[g.first] = true;
    for (const auto& w : want)
        inks[w.first] = true;
    static const std::map<std::int32_t, std::vector<int>> none;
    for (const auto& entry : inks) {
        const int ink = entry.first;
        const auto& a = got.count(ink) ? got.at(ink) : none;
        const auto& b = want.count(ink) ? want.at(ink) : none;
        std::map<std::int32_t, bool> rasters;
        for (const auto& r : a)
            rasters[r.first] = true;
        for (const auto& r : b)
            rasters[r.first] = true;
        int shown = 0, differing = 0;
        std::string list;
        for (const auto& r : rasters) {
            const auto x = a.find(r.first);
            const auto y = b.find(r.first);
            if (x != a.end() && y != b.end() && x->second == y->second)
                continue;
            ++differing;
            if (shown++ < most)
                list += " " + std::to_string(r.first) +
                        (x == a.end()   ? "(missing)"
                         : y == b.end() ? "(extra)"
                                        : "(differs)");
        }
        if (differing)
            out += "ink " + std::to_string(ink) + ": " + std::to_string(differing) +
                   " rasters differ:" + list + "\n";
    }
    return out;
}

// The printed dots without trailing zeros, comparable with InputDots.
inline std::map<int, std::map<std::int32_t, std::vector<int>>> Trimmed(const PrintedPage& p)
{
    std::map<int, std::map<std::int32_t, std::vector<int>>> dots;
    for (const auto& [colour, ink] : p.inks) {
        for (const auto& [raster, row] : ink.rows) {
            std::vector<int> r = row;
            while (!r.empty() && r.back() == 0)
                r.pop_back();
            if (!r.empty())
                dots[colour][raster] = r;
        }
    }
    return dots;
}

} // namespace wltest
