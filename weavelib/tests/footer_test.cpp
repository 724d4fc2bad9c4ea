// Footer passes through the module interface on kit-written models: the adjusted footer, whose feeds
// take the normal layer's feeds less the logic's extra value, a footer pass with a dummy-pass record
// whose overlap part takes the complementary fixed mask, and marked dummy passes that leave their rest
// to the next footer pass, and footers after inks placed apart that never feed the paper back; the pass
// positions, the vertical-move bytes and every dot once.
#include "Irac.h"
#include "passweave/Icm.h"

#include "PassWeaveCombination.h"
#include "PassWeaveKit.h"
#include "WeaveModelChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

using wltest::ModelSpec;
using wltest::PassWeaveJob;

const std::vector<int> kColours = {0, 1, 2, 3};

std::vector<std::uint8_t> FullPage(std::int32_t lines)
{
    std::vector<std::uint8_t> page(static_cast<std::size_t>(lines) * 4);
    std::mt19937 rng(11);
    for (std::int32_t l = 0; l < lines; ++l) {
        for (std::int32_t x = 0; x < 4; ++x)
            page[static_cast<std::size_t>(l) * 4 + x] = static_cast<std::uint8_t>(rng());
        page[static_cast<std::size_t>(l) * 4] |= 0x80;
    }
    return page;
}

// A model of one 8-nozzle head at pitch 1 whose logic is `logic` (version 3.4 for the extra values).
std::string FooterModel(const std::string& logic, const std::string& unitExtra = "")
{
    ModelSpec m;
    m.nozzles = 8;
    m.pitch = 1;
    m.logic = logic;
    m.unitExtra = unitExtra;
    std::string json = wltest::ModelJson(m);
    const std::string revision = R"("revision": 0)";
    json.replace(json.find(revision), revision.size(), R"("revision": 4)");
    return json;
}

// The vertical moves of the stream as absolute positions (the first pass prints at 0 without a move).
std::vector<std::int32_t> Positions(const wltest::PrintedPage& p)
{
    std::vector<std::int32_t> out;
    std::int32_t at = 0;
    for (std::int32_t move : p.moves)
        out.push_back(at += move);
    return out;
}

// Normal layer: feed 8, nozzles 0-8, up to 9 lines before the end; dummy layer alike; footer layer from
// 8 lines before the end, feed 2. On a page of 44 lines (pattern A: one entry of 8):
//   anchor u = (-8 + 44 - 0) mod 8 = 4; pattern A's walk takes nothing: b = 0, c = T3 = 0;
//   normal end -9 + 44 - 4 = 31: passes 0, 8, 16, 24 (c2 = 4);
//   footer start -8 + 44 - 4 + 0 + 0 = 32, end 39.
// Adjusted (logic flag 0x40, extra value 1 = 4): delta = 8 - 4 = 4, the footer's delta start is step
// (0 + 1) mod 1 = 0, so its feed is 2 + 4 = 6: footer passes 32 and 38. Footer entries: pass 32 takes
// dummy pass 4 (position 32) at nozzle 0, up to its end raster 40 (entry 0-8); pass 38 meets dummy pass
// 5 (position 40) at nozzle 2 (entry 2-8, rasters 40-43 inside the page): c5 = 2.
// Plain (flags 0): the footer feed stays 2: passes 32, 34 (nozzles 6-8 on 40, 41), 36 (42, 43); the
// pass at 38 would start at raster 44, past the page: c5 = 3.
TEST(FooterPasses, AdjustedFooterTakesTheDeltaFeeds)
{
    const std::string layers = R"("layers": [
        {"kind": 1, "start": 0, "end": -9, "feeds": [8], "ranges": [[0, 8]]},
        {"kind": 5, "start": 0, "end": 100000, "feeds": [8], "ranges": [[0, 8]]},
        {"kind": 2, "start": -8, "end": -1, "feeds": [2], "ranges": [[0, 8]]}])";
    const struct
    {
        const char* name;
        std::string logic;
        std::vector<std::int32_t> positions;
        std::vector<std::pair<std::int16_t, std::int16_t>> footer; // first and last nozzle per entry
    } cases[] = {
        {"adjusted",
         R"("nozzle_pitch": 1, "logic_flags": 64, "extra_value_1": 4, "pattern_a": [[8], [0], [0], [0]], )" +
             layers,
         {8, 16, 24, 32, 38},
         {{0, 8}, {2, 8}}},
        {"plain",
         R"("nozzle_pitch": 1, "pattern_a": [[8], [0], [0], [0]], )" + layers,
         {8, 16, 24, 32, 34, 36},
         {{0, 8}, {6, 8}, {6, 8}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PassWeaveJob job(wltest::BuildModel(FooterModel(c.logic)), 4, 44, 1);
        ASSERT_EQ(job.code, 0);
        std::int8_t codes[1] = {0};
        ASSERT_EQ(IRAC_StartPage(job.engine, 0, codes), 0);
        const wl::MLES_WL_LOGIC& s = wltest::ScheduleOf(job);
        EXPECT_EQ(s.count[wl::MLE_C2], 4);
        ASSERT_EQ(s.count[wl::MLE_C5], static_cast<std::int32_t>(c.footer.size()));
        for (std::size_t i = 0; i < c.footer.size(); ++i) {
            EXPECT_EQ(s.footer.at(i).first, c.footer[i].first) << i;
            EXPECT_EQ(s.footer.at(i).last, c.footer[i].second) << i;
        }
        ASSERT_EQ(IRAC_EndPage(job.engine), 0);
        job.rec.chunks.clear();
        const std::vector<std::uint8_t> page = FullPage(44);
        ASSERT_EQ(job.Page(page, {0}), 0);
        const wltest::PrintedPage printed = wltest::ReadPassWeave(job.rec.chunks, 0, 1, 1);
        EXPECT_TRUE(printed.errors.empty());
        EXPECT_EQ(printed.twice, 0);
        EXPECT_EQ(
            wltest::DotDifferences(wltest::Trimmed(printed), wltest::InputDots(page, 1, 4, 1, kColours)), "");
        EXPECT_EQ(Positions(printed), c.positions);
        // The last move goes out as its exact command: 1B 28 76 04 00 and the feed, little-endian.
        ASSERT_FALSE(printed.moveChunks.empty());
        const std::int32_t feed = c.positions.back() - c.positions[c.positions.size() - 2];
        EXPECT_EQ(job.rec.chunks[printed.moveChunks.back()].bytes,
                  (wltest::Bytes{0x1B, 0x28, 0x76, 0x04, 0x00, static_cast<std::uint8_t>(feed), 0, 0, 0}));
    }
}

// A dummy-pass record (source flag 0x20, mode 2) with overlap layers: normal feed 6, nozzles 0-8 up to
// 9 lines before the end; the role-3 layer (nozzles 0-2, POL 1) from the second pass, the role-4 layer
// (nozzles 6-8, POL 1): rasters 6k + 6 and 6k + 7 are printed by two passes, under the fixed masks
// 0x55 (first part) and 0xAA (second part). Page of 44 lines, pattern A one entry of 6:
//   anchor (-8 + 44 - 0) mod 6 = 0; normal end 35: passes 0, 6, ..., 30 (c2 = 6); footer 36 to 43.
//   Record: Q = the role-3 layer, s = 2 / 1 = 2 steps, S = 12, v = (1 + 1) - (-1 + 1 + 12) = -10:
//   lead 2 - 10 = -8, span 10, kind 3.
//   Dummy entries of value 1 beyond the first 1 x (2 - 1) are used up: footer step 36 takes dummy
//   pass 6 (position 36) at nozzle 0, entry 0-8; step 38 finds none: c5 = 1.
//   Value list: entry 0's counter becomes 1, not below 2 - 1: unmarked, so the pass prints its range.
//   The footer pass's nozzles 0 and 1 (rasters 36, 37) are the first part under the role-4 walk (its
//   step at 30 lies above the pass), pass 30's nozzles 6 and 7 the second; in either layer order. The
//   footer pass used to print rasters 36 and 37 whole over pass 30's second part (15 dots twice).
TEST(FooterPasses, FooterPassWithADummyRecord)
{
    const std::string footer = R"({"kind": 2, "start": -8, "end": -1, "feeds": [2], "ranges": [[0, 8]]})";
    const std::string second =
        R"({"kind": 4, "start": 0, "end": -9, "feeds": [6], "ranges": [[6, 8]], "pol": [1]})";
    for (bool footerFirst : {true, false}) {
        SCOPED_TRACE(footerFirst ? "footer layer first" : "role-4 layer first");
        const std::string logic = R"("nozzle_pitch": 1, "pattern_a": [[6], [0], [0], [0]], "layers": [
            {"kind": 1, "start": 0, "end": -9, "feeds": [6], "ranges": [[0, 8]], "list_1": [1]},
            {"kind": 3, "start": 6, "end": -9, "feeds": [6], "ranges": [[0, 2]], "pol": [1], "list_1": [1]},
            {"kind": 5, "start": 0, "end": 100000, "feeds": [6], "ranges": [[0, 8]], "list_1": [1]}, )" +
                                  (footerFirst ? footer + ", " + second : second + ", " + footer) + "]";
        const std::string unit = R"(, "source_flags": [32], "dummy_pass_mode": 2,
            "entries": [{"flags": 32, "values": [85]}, {"flags": 32, "values": [85]}], "mask_index_table": [0, 1])";
        PassWeaveJob job(wltest::BuildModel(FooterModel(logic, unit)), 4, 44, 1);
        ASSERT_EQ(job.code, 0);
        std::int8_t codes[1] = {0};
        ASSERT_EQ(IRAC_StartPage(job.engine, 0, codes), 0);
        const wl::MLES_WL_LOGIC& s = wltest::ScheduleOf(job);
        EXPECT_EQ(s.count[wl::MLE_C2], 6);
        ASSERT_EQ(s.count[wl::MLE_C5], 1);
        EXPECT_EQ(s.footer.at(0).first, 0);
        EXPECT_EQ(s.footer.at(0).last, 8);
        EXPECT_EQ(s.dummy.present, 1);
        EXPECT_EQ(s.dummy.lead, -8);
        EXPECT_EQ(s.dummy.span, 10);
        EXPECT_EQ(s.dummy.kind, 3);
        ASSERT_FALSE(s.dummy.values.empty());
        EXPECT_EQ(s.dummy.values[0], 0);
        ASSERT_EQ(IRAC_EndPage(job.engine), 0);
        job.rec.chunks.clear();
        // Rasters 0 and 1 are the first part of an overlap no pass before completes: the page leaves them
        // blank.
        std::vector<std::uint8_t> page = FullPage(44);
        std::fill(page.begin(), page.begin() + 8, 0);
        ASSERT_EQ(job.Page(page, {0}), 0);
        const wltest::PrintedPage printed = wltest::ReadPassWeave(job.rec.chunks, 0, 1, 1);
        EXPECT_TRUE(printed.errors.empty());
        EXPECT_EQ(printed.twice, 0);
        EXPECT_EQ(
            wltest::DotDifferences(wltest::Trimmed(printed), wltest::InputDots(page, 1, 4, 1, kColours)), "");
        EXPECT_EQ(Positions(printed), (std::vector<std::int32_t>{6, 12, 18, 24, 30, 36}));
        ASSERT_FALSE(printed.moveChunks.empty());
        EXPECT_EQ(job.rec.chunks[printed.moveChunks.back()].bytes,
                  (wltest::Bytes{0x1B, 0x28, 0x76, 0x04, 0x00, 0x06, 0x00, 0x00, 0x00}));
    }
}

// The dummy-pass record in modes 2 and 3 with a dummy layer that tiles the rasters (feed 6, nozzles
// 0-6) and takes the values 1 and 2 in turn; normal, overlap and footer layers as above. Pages 40 and
// 42: anchor 2 and 4, normal passes 0..24 (c2 = 5), footer steps 30, 32, 34, 36. Dummy passes from
// pass c2: 30 (value 2), 36 (1), 42 (2), 48 (1); of each value mode 3 keeps the first 2, mode 2 the
// first 1 (42 and 48 used up).
//   Step 30 meets dummy 30 at nozzle 0; it ends before raster 38, so it is used up and the match goes
//   on at 36, where dummy 36 is cut to nozzle 2: entry 0-8 with dummy 36's value 1. Step 32 meets
//   dummy 36 at raster 38 (nozzle 6): entry 6-8, value 1; step 34 at 40: 6-8, value 1 (dummy 36 used
//   up); step 36 at 42: 6-8 of dummy 42 (mode 3) or nothing (mode 2). Kept: first + position < page:
//   page 40 keeps entries 0 and 1, page 42 entries 0-2.
//   Value list (V = 2): value 1's counter runs 1, 2, 0 (mode 2: marked below 1, so the third entry) or
//   1, 2, 3 (mode 3: marked below 2, so the first).
//   Mode 3: the marked pass at 30 prints only its role-4 cover, nozzles 0-1 (pass 24's range 6-8 lies
//   6 above it): rasters 30 and 31, the first part of pass 24's overlap. Rasters 32-37, counted to it
//   in the table, go to the next footer pass (32), which then starts at nozzle 0 and ends at 39.
//   Mode 2, page 42: the marked pass at 34 (rasters 40 and 41) has no role-4 cover and no footer pass
//   after it, so it keeps its range; it used to be cut from an earlier pass's kept end (nozzle 2).
//   Before, rasters 32-37 (mode 3) and 40-41 (mode 2) were lost.
TEST(FooterPasses, MarkedDummyPassLeavesItsRestToTheNextPass)
{
    const struct
    {
        int mode;
        std::int32_t lines;
        std::vector<std::pair<std::int16_t, std::int16_t>> footer; // first and last nozzle per entry
        std::vector<std::uint8_t> marks;
        std::vector<std::int32_t> positions;
    } cases[] = {
        {3, 40, {{0, 8}, {0, 8}}, {1, 0}, {6, 12, 18, 24, 30, 32}},
        {3, 42, {{0, 8}, {0, 8}, {6, 8}}, {1, 0, 0}, {6, 12, 18, 24, 30, 32, 34}},
        {2, 40, {{0, 8}, {6, 8}}, {0, 0}, {6, 12, 18, 24, 30, 32}},
        {2, 42, {{0, 8}, {6, 8}, {6, 8}}, {0, 0, 1}, {6, 12, 18, 24, 30, 32, 34}},
    };
    const std::string logic = R"("nozzle_pitch": 1, "pattern_a": [[6], [0], [0], [0]], "layers": [
        {"kind": 1, "start": 0, "end": -9, "feeds": [6], "ranges": [[0, 8]], "list_1": [1]},
        {"kind": 3, "start": 6, "end": -9, "feeds": [6], "ranges": [[0, 2]], "pol": [1], "list_1": [1]},
        {"kind": 5, "start": 0, "end": 100000, "feeds": [6], "ranges": [[0, 6]], "list_1": [1, 2]},
        {"kind": 2, "start": -8, "end": -1, "feeds": [2], "ranges": [[0, 8]]},
        {"kind": 4, "start": 0, "end": -9, "feeds": [6], "ranges": [[6, 8]], "pol": [1]}])";
    for (const auto& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + ", page " + std::to_string(c.lines));
        const std::string unit =
            R"(, "source_flags": [32], "dummy_pass_mode": )" + std::to_string(c.mode) +
            R"(, "entries": [{"flags": 32, "values": [85]}, {"flags": 32, "values": [85]}],
            "mask_index_table": [0, 1])";
        PassWeaveJob job(wltest::BuildModel(FooterModel(logic, unit)), 4, c.lines, 1);
        ASSERT_EQ(job.code, 0);
        std::int8_t codes[1] = {0};
        ASSERT_EQ(IRAC_StartPage(job.engine, 0, codes), 0);
        const wl::MLES_WL_LOGIC& s = wltest::ScheduleOf(job);
        EXPECT_EQ(s.count[wl::MLE_C2], 5);
        ASSERT_EQ(s.count[wl::MLE_C5], static_cast<std::int32_t>(c.footer.size()));
        for (std::size_t i = 0; i < c.footer.size(); ++i) {
            EXPECT_EQ(s.footer.at(i).first, c.footer[i].first) << i;
            EXPECT_EQ(s.footer.at(i).last, c.footer[i].second) << i;
            EXPECT_EQ(s.footer.at(i).value_1, 1) << i;
        }
        EXPECT_EQ(s.dummy.values, c.marks);
        ASSERT_EQ(IRAC_EndPage(job.engine), 0);
        job.rec.chunks.clear();
        // Rasters 0 and 1: the first part of an overlap no pass before completes.
        std::vector<std::uint8_t> page = wltest::FullPage(c.lines, 1, 4, 29);
        std::fill(page.begin(), page.begin() + 8, 0);
        ASSERT_EQ(job.Page(page, {0}), 0);
        wltest::ExpectEveryDotOnce(job, page, 1, 1);
        EXPECT_EQ(wltest::SharedRasters(job, page),
                  (std::vector<std::int32_t>{6, 7, 12, 13, 18, 19, 24, 25, 30, 31}));
        const wltest::PrintedPage printed = wltest::ReadPassWeave(job.rec.chunks, 0, 1, 1);
        EXPECT_EQ(Positions(printed), c.positions);
        ASSERT_FALSE(printed.moveChunks.empty());
        EXPECT_EQ(job.rec.chunks[printed.moveChunks.back()].bytes,
                  (wltest::Bytes{0x1B, 0x28, 0x76, 0x04, 0x00, 0x02, 0x00, 0x00, 0x00}));
    }
}

// A footer whose first pass completes the last normal pass's overlap, with and without a priority
// layer (role 14) for the last normal pass. Normal passes of 8 nozzles fed 6 share 2 rasters (kind 3:
// nozzles 0-1 first part, kind 4: nozzles 6-7 second part, POL 1); dummy layer fed 6 over nozzles 0-6;
// footer from 8 lines before the end, fed 2; pattern A (6, T3 = -2). Page of 40 lines:
//   anchor (40 - 8) mod 6 = 2; normal end -9 + 38 = 29: passes 0..24 (c2 = 5); footer start
//   -8 + 38 - 2 = 28, end 35: steps 28, 30, 32, 34. Dummy passes from pass 5: 30, 36, 42.
//   Step 28 meets dummy 30 at nozzle 2 (used up to its end, 36): entry 2-8; step 30 meets dummy 36 at
//   nozzle 6: 6-8 (rasters 36-37); step 32 at raster 38: 6-8; step 34 at raster 40, past the page:
//   dropped, c5 = 3. Moves 6, 6, 6, 6, 4, 2, 2.
//   Footer pass 28 (c5): the kind-4 walk (state 2) meets pass 24 six rasters above: range 6-8 shifted by
//   -4 gives nozzles 2-3, rasters 30-31, the first part of pass 24's nozzles 6-7.
//   Role 14 (k = 1 step: start and end become pass 24): in c2 pass 24's nozzles from the role-14 range's
//   first to the kind-4 layer's first get state 3 (4-8: rasters 28-31 as the second part), in c5 the
//   priority walk (state 2) meets N's pass 24 and marks the shifted range (4-8 less 4: nozzles 0-3,
//   rasters 28-31, below the entry's first nozzle too) as the first part. With range 7-8 pass 24 prints
//   nozzle 6 (raster 30) whole, and the priority walk clears the kind-4 walk's state-2 nozzles from the
//   kind-4 layer's shifted first (2) up to its range (3): only raster 31 is shared.
//   The kind-4 layer listed before the footer layer used to mark nothing there (the footer pass had no
//   position and no printing nozzle yet), so rasters 30-31 were printed whole over pass 24's part.
TEST(FooterPasses, PriorityLayerSharesTheLastNormalPass)
{
    const std::string normal = R"(
        {"kind": 1, "start": 0, "end": -9, "feeds": [6], "ranges": [[0, 8]], "list_1": [1]},
        {"kind": 3, "start": 6, "end": -9, "feeds": [6], "ranges": [[0, 2]], "pol": [1], "list_1": [1]},
        {"kind": 5, "start": 0, "end": 100000, "feeds": [6], "ranges": [[0, 6]], "list_1": [1]})";
    const std::string footer = R"({"kind": 2, "start": -8, "end": -1, "feeds": [2], "ranges": [[0, 8]]})";
    const std::string second =
        R"({"kind": 4, "start": 0, "end": -9, "feeds": [6], "ranges": [[6, 8]], "pol": [1], "list_1": [1]})";
    auto priority = [](const char* range) {
        return std::string(R"(, {"kind": 14, "start": 0, "end": 1, "feeds": [6], "ranges": [)") + range +
               R"(], "pol": [1], "list_1": [1]})";
    };
    const struct
    {
        const char* name;
        std::string layers;
        std::vector<std::int32_t> shared;
    } cases[] = {
        {"kind 4 before the footer", second + ", " + footer, {30, 31}},
        {"kind 4 after the footer", footer + ", " + second, {30, 31}},
        {"priority 4-8", second + ", " + footer + priority("[4, 8]"), {28, 29, 30, 31}},
        {"priority 4-8, footer first", footer + ", " + second + priority("[4, 8]"), {28, 29, 30, 31}},
        {"priority 7-8", second + ", " + footer + priority("[7, 8]"), {31}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string logic = R"("nozzle_pitch": 1, "pattern_a": [[6], [0], [-2], [0]], "layers": [)" +
                                  normal + ", " + c.layers + "]";
        const std::string unit =
            R"(, "entries": [{"flags": 32, "values": [85]}, {"flags": 32, "values": [85]}], "mask_index_table": [0, 1])";
        PassWeaveJob job(wltest::BuildModel(FooterModel(logic, unit)), 4, 40, 1);
        ASSERT_EQ(job.code, 0);
        std::int8_t codes[1] = {0};
        ASSERT_EQ(IRAC_StartPage(job.engine, 0, codes), 0);
        const wl::MLES_WL_LOGIC& s = wltest::ScheduleOf(job);
        EXPECT_EQ(s.count[wl::MLE_C2], 5);
        ASSERT_EQ(s.count[wl::MLE_C5], 3);
        const std::pair<std::int16_t, std::int16_t> entries[] = {{2, 8}, {6, 8}, {6, 8}};
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(s.footer.at(i).first, entries[i].first) << i;
            EXPECT_EQ(s.footer.at(i).last, entries[i].second) << i;
        }
        ASSERT_EQ(IRAC_EndPage(job.engine), 0);
        job.rec.chunks.clear();
        // Rasters 0 and 1: the first part of an overlap no pass before completes.
        std::vector<std::uint8_t> page = wltest::FullPage(40, 1, 4, 31);
        std::fill(page.begin(), page.begin() + 8, 0);
        ASSERT_EQ(job.Page(page, {0}), 0);
        wltest::ExpectEveryDotOnce(job, page, 1, 1);
        std::vector<std::int32_t> shared = {6, 7, 12, 13, 18, 19, 24, 25};
        shared.insert(shared.end(), c.shared.begin(), c.shared.end());
        EXPECT_EQ(wltest::SharedRasters(job, page), shared);
        const wltest::PrintedPage printed = wltest::ReadPassWeave(job.rec.chunks, 0, 1, 1);
        EXPECT_EQ(printed.moves, (std::vector<std::int32_t>{6, 6, 6, 6, 4, 2, 2}));
        ASSERT_EQ(printed.moveChunks.size(), 7u);
        EXPECT_EQ(job.rec.chunks[printed.moveChunks[4]].bytes,
                  (wltest::Bytes{0x1B, 0x28, 0x76, 0x04, 0x00, 0x04, 0x00, 0x00, 0x00}));
    }
}

// A second normal layer (K6) followed by footer passes, page of 60 lines at pitch 1: normal passes of 8
// nozzles fed 8 (values 1, 1), K6 passes of 4 nozzles fed 4 (values 1, 2), dummy layer like K6, footer
// of 4 nozzles fed 2 from 10 lines before the end; pattern A (8), pattern C (4, 4, 0); mir_entry_num 4.
//   d = (8 + 60 - 0 - 20) mod 4 = 0, e = 0, f = 4: K6 and dummy start at -20 + 60 + 4 = 44;
//   x = (-10 + 20 + 0) mod 8 = 2, h = 0, y = 0: x = a = 0. Normal end -16 + 60 = 44: passes 0-40
//   (c2 = 6); K6 end -9 + 60 = 51: passes 44, 48 (c3 = 2); footer 50 to 59. Dummy passes from pass
//   c3: 52, 56.
//   Footer table: step 50 meets dummy 52 at nozzle 2 (cut to 2): entry 2-4; steps 52, 54, 56 meet
//   rasters 54, 56, 58 at nozzle 2: 2-4; step 58 lies past the page: c5 = 4. Trimming, round 2 (c3 = 2
//   < 4): K6 pass 44 (values 1, 2, raster of its first nozzle 44, no later normal pass) lowers the first
//   entry with value 1 = 1 and another value 2 to nozzle 0 (not below 0); K6 pass 48 meets the same
//   entry, already at 0. With the dummy's value 2 equal to K6's no entry changes.
//   Rasters 50 and 51: K6 pass 48 (nozzles 2-3) and footer pass 50 (nozzles 0-1). In c3 the footer
//   update of K6 pass 48 excludes them (state 5, B: its values differ); in c5 the K6 update of the
//   footer pass does the same (state 5, A with values 1, 1). With values 1, 3 both would print B; a
//   role-7 layer makes them the second normal overlap parts instead: K6 pass 48's excluded nozzles
//   state 6 (A), the footer pass's state 7 (B), and likewise normal pass 40 (7) and K6 pass 44 (6).
//   Rasters 44-47 are shared by normal pass 40 and K6 pass 44 as in the model without a footer.
TEST(FooterPasses, SecondNormalLayerSharesItsLastPassWithTheFooter)
{
    const struct
    {
        const char* name;
        const char* dummyList2;
        std::string overlap;
        std::int16_t firstEntryFirst;
        std::vector<std::int32_t> shared;
    } cases[] = {
        {"excluded nozzles", "[1]", "", 0, {44, 45, 46, 47, 50, 51}},
        {"same value 2", "[2]", "", 2, {44, 45, 46, 47}},
        {"role-7 overlap layer",
         "[3]",
         R"(, {"kind": 7, "start": -20, "end": -9, "feeds": [4], "ranges": [[0, 4]], "pol": [0], "list_1": [1], "list_2": [2]})",
         0,
         {44, 45, 46, 47, 50, 51}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModelSpec m;
        m.pitch = 1;
        m.unitExtra = wltest::kFixedMasks;
        m.logic =
            std::string(
                R"("nozzle_pitch": 1, "pattern_a": [[8], [0], [0], [0]], "pattern_c": [[4], [4], [0]], "layers": [
            {"kind": 1, "start": 0, "end": -16, "feeds": [8], "ranges": [[0, 8]], "list_1": [1], "list_2": [1]},
            {"kind": 6, "start": -20, "end": -9, "feeds": [4], "ranges": [[0, 4]], "list_1": [1], "list_2": [2]},
            {"kind": 5, "start": -20, "end": 100000, "feeds": [4], "ranges": [[0, 4]], "list_1": [1], "list_2": )") +
            c.dummyList2 + R"(},
            {"kind": 2, "start": -10, "end": -1, "feeds": [2], "ranges": [[0, 4]]})" +
            c.overlap + "]";
        PassWeaveJob job(wltest::BuildModel(wltest::WithMirEntries(wltest::ModelJson(m), 4)), 4, 60, 1);
        ASSERT_EQ(job.code, 0);
        std::int8_t codes[1] = {0};
        ASSERT_EQ(IRAC_StartPage(job.engine, 0, codes), 0);
        const wl::MLES_WL_LOGIC& s = wltest::ScheduleOf(job);
        EXPECT_EQ((std::vector<std::int32_t>(s.count, s.count + 6)),
                  (std::vector<std::int32_t>{0, 0, 6, 2, 0, 4}));
        ASSERT_EQ(s.footer.size(), 4u);
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(s.footer[i].first, i == 0 ? c.firstEntryFirst : 2) << i;
            EXPECT_EQ(s.footer[i].last, 4) << i;
        }
        ASSERT_EQ(IRAC_EndPage(job.engine), 0);
        job.rec.chunks.clear();
        const std::vector<std::uint8_t> page = wltest::FullPage(60, 1, 4, 37);
        ASSERT_EQ(job.Page(page, {0}), 0);
        wltest::ExpectEveryDotOnce(job, page, 1, 1);
        EXPECT_EQ(wltest::SharedRasters(job, page), c.shared);
        const wltest::PrintedPage printed = wltest::ReadPassWeave(job.rec.chunks, 0, 1, 1);
        EXPECT_EQ(printed.moves, (std::vector<std::int32_t>{8, 8, 8, 8, 8, 4, 4, 2, 2, 2, 2}));
        ASSERT_EQ(printed.moveChunks.size(), 11u);
        EXPECT_EQ(job.rec.chunks[printed.moveChunks[7]].bytes,
                  (wltest::Bytes{0x1B, 0x28, 0x76, 0x04, 0x00, 0x02, 0x00, 0x00, 0x00}));
    }
}

// Footer logics with two inks whose nozzles lie 0, 3 or 6 rasters apart (either ink placed higher),
// pages of 31, 40 and 50 lines: every dot prints once and no move after the first is negative. The
// footer walks from its start moved up by the offset; after a normal cycle whose last pass prints one
// raster (feeds 8, 9 and 1 over nozzles 0-8, 0-9 and 0-1; footer from 12 lines before the end fed 6
// over 9 nozzles) its first pass stood above the last normal pass, and the paper moved back by up to 5
// rasters (moves 8, 9, -5, 6, 6, 6 at 31 lines and offset 6). The footer now starts at or below that
// pass. The section model (top passes, normal feeds 3 and 5, footer fed 2) with the same offsets
// prints alike.
TEST(FooterPasses, InkOffsetsNeverFeedThePaperBack)
{
    const struct
    {
        const char* name;
        int nozzles;
        std::string logic;
    } models[] = {
        {"normal feeds 8, 9, 1", 9, R"("nozzle_pitch": 1, "pattern_a": [[18], [0], [0], [0]], "layers": [
            {"kind": 1, "start": 0, "end": -13, "feeds": [8, 9, 1], "ranges": [[0, 8], [0, 9], [0, 1]]},
            {"kind": 5, "start": 0, "end": 100000, "feeds": [8, 9, 1], "ranges": [[0, 8], [0, 9], [0, 1]]},
            {"kind": 2, "start": -12, "end": -1, "feeds": [6], "ranges": [[0, 9]]}])"},
        {"section model", 8, R"("nozzle_pitch": 1, "pattern_a": [[8], [0], [0], [0]], "layers": [
            {"kind": 0, "start": 0, "end": 3, "feeds": [1], "ranges": [[0, 8]], "list_1": [1]},
            {"kind": 1, "start": 11, "end": -9, "feeds": [3, 5], "ranges": [[0, 3], [0, 5]]},
            {"kind": 5, "start": 11, "end": 100000, "feeds": [3, 5], "ranges": [[0, 3], [0, 5]]},
            {"kind": 2, "start": -8, "end": -1, "feeds": [2], "ranges": [[0, 8]]}])"},
    };
    for (const auto& model : models) {
        for (const std::vector<int>& offsets :
             std::vector<std::vector<int>>{{0, 0}, {0, 3}, {0, 6}, {6, 0}}) {
            ModelSpec m;
            m.nozzles = model.nozzles;
            m.pitch = 1;
            m.headHeight = 32;
            m.logic = model.logic;
            wltest::CombinationCase k = wltest::InkOffsetCase(m, offsets, 3);
            for (std::int32_t length : {31, 40, 50}) {
                SCOPED_TRACE(testing::Message() << model.name << ", offsets " << offsets[0] << " "
                                                << offsets[1] << ", " << length << " lines");
                k.length = length;
                k.page = wltest::FullPage(length, 2, 3, static_cast<unsigned>(length));
                const wltest::PageRun run = wltest::WeavePage(k.json, k, k.page, length);
                ASSERT_EQ(run.fault, "");
                ASSERT_EQ(run.code, 0);
                const wltest::PrintedPage printed =
                    wltest::ReadPassWeave(run.chunks, 0, 1, 1, {}, 0, false, k.read.colourOffsets);
                for (std::size_t i = 1; i < printed.moves.size(); ++i)
                    EXPECT_GE(printed.moves[i], 0) << "move " << i;
                EXPECT_EQ(wltest::PrintFaults(run.chunks, k.page, k.read), "");
            }
        }
    }
}

} // namespace
