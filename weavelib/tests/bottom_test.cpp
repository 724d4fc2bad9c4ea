// Windows that reach past the pass through the module interface on kit-written models: an auto-bottom
// range that ends inside the page, and blank-skip windows that start before the pass. Every dot once.
#include "Irac.h"
#include "passweave/Icm.h"

#include "PassWeaveKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

using wltest::ModelSpec;
using wltest::PassWeaveJob;

const std::vector<int> kColours = {0, 1, 2, 3};

// One ink of 4 bytes: lines [0, lines) get random data with a set first byte, except [gapFrom, gapTo).
std::vector<std::uint8_t> Page(std::int32_t length, std::int32_t lines, std::int32_t gapFrom = 0,
                               std::int32_t gapTo = 0)
{
    std::vector<std::uint8_t> page(static_cast<std::size_t>(length) * 4);
    std::mt19937 rng(7);
    for (std::int32_t l = 0; l < lines; ++l) {
        if (l >= gapFrom && l < gapTo)
            continue;
        for (std::int32_t x = 0; x < 4; ++x)
            page[static_cast<std::size_t>(l) * 4 + x] = static_cast<std::uint8_t>(rng());
        page[static_cast<std::size_t>(l) * 4] |= 0x80;
    }
    return page;
}

std::string ReplaceOnce(std::string json, const std::string& what, const std::string& with)
{
    json.replace(json.find(what), what.size(), with);
    return json;
}

// Auto bottom on a page of 100 lines, logic 3 in slot 3 (the normal layer again), a bottom length of
// -14 lines: the range runs from the pass start 80 (the first at the limit 100 - 14 - 7 x 2) to
// 100 + range. Once the last line is in, a page
// whose data ends inside the range takes the logic-3 schedule of length 100 + range; the passes drawn
// by then reach past that schedule's last pass (80 and 81 print up to raster 95), so the page is done.
// This used to fail with 223. Data after the range, or none in it, keeps the normal schedule.
TEST(BottomWindows, AutoBottomRangeEndingInsideThePage)
{
    const struct
    {
        int range;
        std::int32_t dataEnd; // last data line + 1
        std::int32_t scheduleLength;
    } cases[] = {{-4, 85, 96}, {-4, 95, 96}, {-10, 85, 90}, {-10, 90, 90}, {-10, 95, 100}, {-4, 70, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.range << " " << c.dataEnd);
        ModelSpec m;
        m.unitExtra = R"(, "source_flags": [2], "auto_bottom_range": )" + std::to_string(c.range + 14);
        std::string json =
            ReplaceOnce(wltest::ModelJson(m), R"("logic_ids": [[1]])", R"("logic_ids": [[1, -1, -1, 2]])");
        json = ReplaceOnce(json, R"("length_unit": 720)", R"("length_unit": 720, "bottom_length": -14)");
        json = ReplaceOnce(
            json, R"("logics": [{"id": 1, )",
            R"("logics": [{"id": 2, "nozzle_pitch": 2, "layers": [{"kind": 1, "start": 0, "end": 4096,
                               "feeds": [1, 15], "ranges": [[0, 8], [0, 8]]}]}, {"id": 1, )");
        PassWeaveJob job(wltest::BuildModel(json), 4, 100, 1);
        ASSERT_EQ(job.code, 0);
        const std::vector<std::uint8_t> page = Page(100, c.dataEnd);
        std::int8_t codes[1] = {0};
        ASSERT_EQ(IRAC_StartPage(job.engine, 0, codes), 0);
        const auto* icm = static_cast<wl::ICM_INSTANCE_DEF*>(job.engine);
        EXPECT_EQ(icm->main.functions.auto_bottom->start, 80);
        EXPECT_EQ(icm->main.functions.auto_bottom->length, 20 + c.range);
        for (std::int32_t l = 0; l < 100; ++l) {
            std::uint8_t* line = const_cast<std::uint8_t*>(page.data()) + l * 4;
            IRACS_RASTERDATA r{&line, 4, 1, l};
            ASSERT_EQ(IRAC_DrawData(job.engine, &r), 0) << l;
        }
        EXPECT_EQ(icm->mle->schedule.page_length, c.scheduleLength);
        ASSERT_EQ(IRAC_EndPage(job.engine), 0);
        const wltest::PrintedPage printed = wltest::ReadPassWeave(job.rec.chunks, 0, 2, 1);
        EXPECT_TRUE(printed.errors.empty());
        EXPECT_EQ(printed.twice, 0);
        EXPECT_EQ(
            wltest::DotDifferences(wltest::Trimmed(printed), wltest::InputDots(page, 1, 4, 1, kColours)), "");
    }
}

// Blank skipping with unit_value_1 below 0: the window starts before the pass, over lines the passes
// drawn so far have printed. The search starts at the pass, so a jump goes to the first line after a blank
// stretch (90, 120) or above it and never back: every dot once (a window of -10 used to print 68 dots
// twice, one of -20 failed with 408 at the page top). A jump is taken only where it saves passes: the page
// draws fewer than with blank skipping off, or, the jump declined, sends that page's stream.
TEST(BottomWindows, BlankSkipWindowStartingBeforeThePass)
{
    const struct
    {
        int start;
        std::int32_t gapFrom, gapTo, jump; // jump: a pass position the skip reaches (-1: none asked)
    } cases[] = {{-4, 40, 90, 90},    {-10, 40, 60, -1}, {-10, 40, 90, 90},
                 {-20, 30, 120, 120}, {-20, 40, 60, -1}, {0, 40, 90, 90}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " " << c.gapFrom << "-" << c.gapTo);
        ModelSpec m;
        m.unitExtra = R"(, "source_flags": [1], "unit_values": [)" + std::to_string(c.start) +
                      R"(, 16], "logic_ids": [[1, -1, 1, -1]])";
        PassWeaveJob job(wltest::BuildModel(wltest::ModelJson(m)), 4, 160, 1);
        ASSERT_EQ(job.code, 0);
        const std::vector<std::uint8_t> page = Page(160, 160, c.gapFrom, c.gapTo);
        ASSERT_EQ(job.Page(page, {0}), 0);
        const wltest::PrintedPage printed = wltest::ReadPassWeave(job.rec.chunks, 0, 2, 1);
        EXPECT_TRUE(printed.errors.empty());
        EXPECT_EQ(printed.twice, 0);
        EXPECT_EQ(
            wltest::DotDifferences(wltest::Trimmed(printed), wltest::InputDots(page, 1, 4, 1, kColours)), "");
        std::vector<std::int32_t> positions;
        std::int32_t at = 0;
        for (std::int32_t move : printed.moves)
            positions.push_back(at += move);
        for (std::size_t i = 1; i < positions.size(); ++i)
            EXPECT_GT(positions[i], positions[i - 1]);
        if (c.jump >= 0) {
            // Nothing is drawn between the blank stretch's start and its end.
            for (std::int32_t p : positions)
                EXPECT_FALSE(p > c.gapFrom && p < c.jump - 16) << p;
        }
        ModelSpec off = m;
        off.unitExtra =
            R"(, "unit_values": [)" + std::to_string(c.start) + R"(, 16], "logic_ids": [[1, -1, 1, -1]])";
        PassWeaveJob plain(wltest::BuildModel(wltest::ModelJson(off)), 4, 160, 1);
        ASSERT_EQ(plain.Page(page, {0}), 0);
        const auto* icm = static_cast<const wl::ICM_INSTANCE_DEF*>(job.engine);
        if (icm->main.steps.taken[wl::ICM_STEP_JUMP] > 0)
            EXPECT_LT(printed.moves.size(), wltest::ReadPassWeave(plain.rec.chunks, 0, 2, 1).moves.size());
        else
            EXPECT_EQ(job.rec.All(), plain.rec.All());
    }
}

} // namespace
