// Checks of worked pass-weave models through the module interface: random pages, every dot once per
// ink, and the pieces each pass prints of the rasters that several passes share.
#pragma once

#include "PassWeaveKit.h"
#include "passweave/Icm.h"
#include "passweave/Mle.h"
#include "passweave/Schedule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace wltest {

// The unit's one fixed mask entry for overlap group 0: the first piece prints 0x55, the second 0xAA.
inline const char* const kFixedMasks =
    R"(, "mask_group_num": 1, "mask_index_table": [0], "entries": [{"flags": 32, "n": 1, "values": [85]}])";
// The same with 2-bit dots: the first piece prints 0x33 (pixels 0 and 2 of each byte's four), the second
// 0xCC.
inline const char* const kFixedMasks2Bit =
    R"(, "mask_group_num": 1, "mask_index_table": [0], "entries": [{"flags": 32, "n": 1, "values": [51]}])";

// A logic at pitch 1 of normal passes of `nozzles` nozzles fed `feed`: the first `nozzles - feed`
// nozzles of a pass print the first part of their rasters (kind-3 layer, mask A, rows from 0), the last
// ones of the pass before the second part (kind-4 layer, mask B), both of POL number 0; `more` adds
// layers.
inline std::string PolLogic(int nozzles, int feed, const std::string& more = "")
{
    const auto n = [](int v) { return std::to_string(v); };
    const std::string layer = R"("start": 0, "end": 100000, "feeds": [)" + n(feed) + R"(], "ranges": [[)";
    return R"("nozzle_pitch": 1, "layers": [{"kind": 1, )" + layer + "0, " + n(nozzles) +
           R"(]]}, {"kind": 3, )" + layer + "0, " + n(nozzles - feed) + R"(]], "pol": [0]}, {"kind": 4, )" +
           layer + n(feed) + ", " + n(nozzles) + R"(]], "pol": [0]})" + more + "]";
}

// Every line of every ink gets random data with at least one set bit.
inline std::vector<std::uint8_t> FullPage(std::int32_t lines, int inks, std::int32_t hSize, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> page(static_cast<std::size_t>(lines) * inks * hSize);
    for (std::uint8_t& b : page)
        b = static_cast<std::uint8_t>(rng());
    for (std::size_t at = 0; at < page.size(); at += static_cast<std::size_t>(hSize))
        page[at] |= 0x80;
    return page;
}

// The dots of each pass on its own: the stream is cut at every vertical move. The split map and colour
// offsets are the reader's; positions, when given, gets each piece's vertical position.
inline std::vector<PrintedPage> ReadPasses(const std::vector<Chunk>& chunks, std::int32_t startPosition,
                                           int pitch, const std::map<int, SubBlock>& split = {},
                                           const std::map<int, std::int32_t>& colourOffsets = {},
                                           std::vector<std::int32_t>* positions = nullptr)
{
    std::vector<PrintedPage> passes;
    std::int32_t vpos = startPosition;
    std::vector<Chunk> pass;
    auto flush = [&] {
        passes.push_back(ReadPassWeave(pass, vpos, pitch, 1, split, 0, false, colourOffsets));
        if (positions)
            positions->push_back(vpos);
        pass.clear();
    };
    for (std::size_t c = 0; c < chunks.size(); ++c) {
        const Bytes& b = chunks[c].bytes;
        if (b.size() == 9 && b[0] == 0x1B && b[1] == 0x28 && b[2] == 0x76) {
            flush();
            vpos += Le32(b, 5);
            continue;
        }
        pass.push_back(chunks[c]);
        if (b.size() >= 3 && b[0] == 0x1B && b[1] == 0x28 && b[2] == 0x66 && c + 1 < chunks.size())
            pass.push_back(chunks[++c]); // the initialisation bytes stay with their command
    }
    flush();
    return passes;
}

// Rasters of an ink printed in more than one piece: every piece a part of the line, and the pieces
// disjoint (the whole-page check shows they add up to the line).
struct Pieces
{
    std::map<std::int32_t, int> count; // raster -> passes that print some of it
    int notPart = 0;                   // pieces with a dot the line does not have
};

inline Pieces PiecesOf(const std::vector<PrintedPage>& passes, int colour,
                       const std::map<std::int32_t, std::vector<int>>& line)
{
    Pieces p;
    for (const PrintedPage& pass : passes) {
        const auto ink = pass.inks.find(colour);
        if (ink == pass.inks.end())
            continue;
        for (const auto& [raster, row] : ink->second.rows) {
            bool any = false;
            const auto want = line.find(raster);
            for (std::size_t x = 0; x < row.size(); ++x) {
                if (!row[x])
                    continue;
                any = true;
                if (want == line.end() || x >= want->second.size() || (row[x] & ~want->second[x]) != 0)
                    ++p.notPart;
            }
            if (any)
                ++p.count[raster];
        }
    }
    return p;
}

// The model with another mir_entry_num than ModelJson's 2.
inline std::string WithMirEntries(std::string json, int mir)
{
    const std::string two = R"("mir_entry_num": 2)";
    json.replace(json.find(two), two.size(), "\"mir_entry_num\": " + std::to_string(mir));
    return json;
}

// Hands the page's lines of one ink over one at a time (the page is already started).
inline ::testing::AssertionResult DrawLines(PassWeaveJob& job, const std::vector<std::uint8_t>& page)
{
    const std::int32_t h = job.print.h_size;
    for (std::int32_t l = 0; l < static_cast<std::int32_t>(page.size() / static_cast<std::size_t>(h)); ++l) {
        std::uint8_t* line = const_cast<std::uint8_t*>(page.data()) + static_cast<std::size_t>(l) * h;
        IRACS_RASTERDATA r{&line, h, 1, l};
        if (std::int32_t code = IRAC_DrawData(job.engine, &r))
            return ::testing::AssertionFailure() << "line " << l << ": " << code;
    }
    return ::testing::AssertionSuccess();
}

// The rasters of a one-ink page that two passes share, each piece a part of its line.
inline std::vector<std::int32_t> SharedRasters(const PassWeaveJob& job, const std::vector<std::uint8_t>& page)
{
    const auto dots = InputDots(page, 1, job.print.h_size, 1, {0});
    const auto line = dots.find(0);
    const Pieces pieces =
        PiecesOf(ReadPasses(job.rec.chunks, 0, 1), 0,
                 line != dots.end() ? line->second : std::map<std::int32_t, std::vector<int>>{});
    EXPECT_EQ(pieces.notPart, 0);
    std::vector<std::int32_t> shared;
    for (const auto& [raster, n] : pieces.count) {
        EXPECT_LE(n, 2) << "raster " << raster;
        if (n > 1)
            shared.push_back(raster);
    }
    return shared;
}

// The page's dots come out once per ink and nothing else is printed.
inline void ExpectEveryDotOnce(const PassWeaveJob& job, const std::vector<std::uint8_t>& page, int inks,
                               int pitch, int bits = 1)
{
    static const std::vector<int> colours = {0, 1, 2, 3};
    const PrintedPage printed = ReadPassWeave(job.rec.chunks, 0, pitch, 1);
    EXPECT_TRUE(printed.errors.empty()) << (printed.errors.empty() ? "" : printed.errors.front());
    EXPECT_EQ(printed.twice, 0);
    const auto got = Trimmed(printed);
    const auto want = InputDots(page, inks, job.print.h_size, bits, colours);
    std::vector<std::string> wrong; // "ink:raster" of every line printed otherwise than given
    for (int colour : colours) {
        const auto g = got.find(colour), w = want.find(colour);
        std::set<std::int32_t> rasters;
        if (g != got.end())
            for (const auto& [r, row] : g->second)
                rasters.insert(r);
        if (w != want.end())
            for (const auto& [r, row] : w->second)
                rasters.insert(r);
        for (std::int32_t r : rasters) {
            const bool inG = g != got.end() && g->second.count(r),
                       inW = w != want.end() && w->second.count(r);
            if (inG != inW || (inG && g->second.at(r) != w->second.at(r)))
                wrong.push_back(std::to_string(colour) + ":" + std::to_string(r));
        }
    }
    EXPECT_EQ(wrong, std::vector<std::string>{});
    // Every vertical move is the relative move command: 1B 28 76 04 00 and the amount.
    for (const Chunk& c : job.rec.chunks) {
        const Bytes& b = c.bytes;
        if (b.size() >= 3 && b[0] == 0x1B && b[1] == 0x28 && b[2] == 0x76) {
            EXPECT_EQ(Bytes(b.begin(), b.begin() + std::min<std::size_t>(b.size(), 5)),
                      (Bytes{0x1B, 0x28, 0x76, 0x04, 0x00}));
            EXPECT_EQ(b.size(), 9u);
        }
    }
}

// The schedule the engine built for the page it started.
inline const wl::MLES_WL_LOGIC& ScheduleOf(const PassWeaveJob& job)
{
    return static_cast<wl::ICM_INSTANCE_DEF*>(job.engine)->mle->schedule;
}

// A fixed-transport table entry worked by hand, and both sides as one comparable list.
struct FtransEntry
{
    std::int32_t position;
    int first, split_1, split_2, last, pol;
};

inline std::vector<int> Fields(const wl::MLES_FTRANS_ENTRY& t)
{
    return {t.position, t.first, t.split_1, t.split_2, t.last, t.pol};
}

inline std::vector<int> Fields(const FtransEntry& w)
{
    return {w.position, w.first, w.split_1, w.split_2, w.last, w.pol};
}

} // namespace wltest
