// Worked models of the schedule's sections through the module interface: the MIR feed lists of a page
// with top, normal and footer passes, and a second normal layer; every dot once.
#include "Irac.h"
#include "passweave/Icm.h"
#include "passweave/Mle.h"

#include "WeaveModelChecks.h"

#include <gtest/gtest.h>

namespace {

using wltest::ModelSpec;
using wltest::PassWeaveJob;

std::vector<std::int32_t> Values(const wl::IRACS_MIR_PROCESS& p)
{
    return std::vector<std::int32_t>(p.values.begin(), p.values.begin() + p.count);
}

// A page of 51 lines at pitch 1: top passes at 0-3 (feed 1), normal passes from 11 (feeds 3 and 5,
// ranges of 3 and 5 nozzles), and a footer layer (feed 2) over the dummy passes that continue the
// normal ones. Anchored on pattern A (cycle 8): x = (51 - 11 - 8) mod 8 = 0, so the normal layer ends at
// 51 - 9 = 42 (passes 11, 14, 19, 22, 27, 30, 35, 38) and the footer runs from 43: its first pass takes
// the dummy passes at 43 (nozzles 0-2) and 46 (nozzles 0-4), i.e. rasters 43-50; the next footer pass
// would start at raster 51, past the page, so one footer pass is left.
// MIR list, hand-worked (value i = the feed of the section's layer at step phase - 1 + i):
//   top passes (kind 1): 1, 1, 1, 1 and, with logic flag 4, the feed 11 - 3 = 8 into the first normal pass;
//   normal passes (kind 3): 5, 3, 5, ... from the step before the phase; with flag 4 one step later: 3, 5,
//   ...; footer (kind 6): 2; logic flag 1 marks the list at the first footer pass (4 + 8 = 12), fed 43 - 38
//   = 5.
TEST(SectionModels, MirListOfTopNormalAndFooterPasses)
{
    struct Case
    {
        const char* name;
        int flags;
        std::vector<std::int32_t> top, normal;
    };
    const Case cases[] = {
        {"logic flags 1", 1, {1, 1, 1, 1}, {5, 3, 5, 3, 5, 3, 5, 3}},
        {"logic flags 5: the normal list starts a step later", 5, {1, 1, 1, 1, 8}, {3, 5, 3, 5, 3, 5, 3, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelSpec m;
        m.pitch = 1;
        m.logic = R"("nozzle_pitch": 1, "logic_flags": )" + std::to_string(c.flags) +
                  R"(, "pattern_a": [[8], [0], [0], [0]], "layers": [
            {"kind": 0, "start": 0, "end": 3, "feeds": [1], "ranges": [[0, 8]], "list_1": [1]},
            {"kind": 1, "start": 11, "end": -9, "feeds": [3, 5], "ranges": [[0, 3], [0, 5]]},
            {"kind": 5, "start": 11, "end": 100000, "feeds": [3, 5], "ranges": [[0, 3], [0, 5]]},
            {"kind": 2, "start": -8, "end": -1, "feeds": [2], "ranges": [[0, 8]]}])";
        const std::int32_t lines = 51;
        PassWeaveJob job(wltest::BuildModel(wltest::WithMirEntries(wltest::ModelJson(m), 10)), 4, lines, 1);
        ASSERT_EQ(job.code, 0);
        const std::vector<std::uint8_t> page = wltest::FullPage(lines, 1, 4, 7);
        wl::IRACS_MIR* mir = nullptr;
        EXPECT_EQ(IRAC_GetValue(job.engine, IRAC_GET_MIR, &mir), wl::ICM_ERR_VALUE_STATE);
        std::int8_t codes[1] = {0};
        ASSERT_EQ(IRAC_StartPage(job.engine, 0, codes), 0);
        ASSERT_EQ(IRAC_GetValue(job.engine, IRAC_GET_MIR, &mir), 0);
        ASSERT_NE(mir, nullptr);
        ASSERT_EQ(mir->num, 3);
        EXPECT_EQ(mir->processes[0].kind, 1);
        EXPECT_EQ(Values(mir->processes[0]), c.top);
        EXPECT_EQ(mir->processes[1].kind, 3);
        EXPECT_EQ(Values(mir->processes[1]), c.normal);
        EXPECT_EQ(mir->processes[2].kind, 6);
        EXPECT_EQ(Values(mir->processes[2]), std::vector<std::int32_t>{2});
        EXPECT_EQ((std::vector<std::int32_t>{mir->mark_kind, mir->mark_pass, mir->mark_feed}),
                  (std::vector<std::int32_t>{6, 12, 5}));
        // The list describes other passes than the current one: the page still starts at the first pass.
        ASSERT_TRUE(wltest::DrawLines(job, page));
        EXPECT_EQ(IRAC_GetValue(job.engine, IRAC_GET_MIR, &mir), wl::ICM_ERR_PASS_DRAWN);
        ASSERT_EQ(IRAC_EndPage(job.engine), 0);
        const wltest::PrintedPage printed = wltest::ReadPassWeave(job.rec.chunks, 0, 1, 1);
        EXPECT_EQ(printed.moves, (std::vector<std::int32_t>{1, 1, 1, 8, 3, 5, 3, 5, 3, 5, 3, 5}));
        wltest::ExpectEveryDotOnce(job, page, 1, 1);
    }
}

// A second normal layer (section c3) below the normal one, page of 60 lines at pitch 1: normal passes
// of 8 nozzles fed 8, second normal passes of 4 nozzles fed 4. Hand-worked anchoring (pattern C of one
// entry: 4, 4, 0): d = (8 + 60 - 0 - 20) mod 4 = 0, e = 0, f = 4, so the second normal layer starts at
// -20 + 60 + 4 = 44 (passes 44, 48, 52, 56); x = 20 mod 8 = 4, h = 4, a = 0, so it ends at 59, and the
// normal layer ends at -16 + 60 = 44 (passes 0-40). Rasters 44-47 are printed by
// both the normal pass at 40 (nozzles 4-7) and the second normal pass at 44 (nozzles 0-3): the same
// list 1 value with another list 2 value shares them as excluded nozzles, each pass printing one half of
// the fixed mask (A where its two head values are equal, else B). With an overlap layer of the second
// normal layer the shared nozzles are marked as overlap parts instead: a role-8 layer makes them the
// first part (A) in the normal pass and the second part (B) in the second normal pass, a role-7 layer
// the other way round. Their halves then no longer depend on the head values, which here (list 2
// values 2 and 3 against list 1 value 1) would give both passes half B.
TEST(SectionModels, SecondNormalLayerSharesItsFirstPass)
{
    struct Case
    {
        const char* name;
        const char* normalList2;
        const char* secondList2;
        std::string overlapLayers;
    };
    const Case cases[] = {
        {"excluded nozzles", "[1]", "[2]", ""},
        {"role-8 overlap layer", "[2]", "[3]",
         R"(, {"kind": 8, "start": -20, "end": -1, "feeds": [4], "ranges": [[0, 4]], "pol": [0], "list_1": [1], "list_2": [3]})"},
        {"role-7 overlap layer", "[2]", "[3]",
         R"(, {"kind": 7, "start": -20, "end": -1, "feeds": [4], "ranges": [[0, 4]], "pol": [0], "list_1": [1], "list_2": [3]})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelSpec m;
        m.pitch = 1;
        m.unitExtra = wltest::kFixedMasks;
        m.logic =
            std::string(
                R"("nozzle_pitch": 1, "pattern_a": [[8], [0], [0], [0]], "pattern_c": [[4], [4], [0]], "layers": [
            {"kind": 1, "start": 0, "end": -16, "feeds": [8], "ranges": [[0, 8]], "list_1": [1], "list_2": )") +
            c.normalList2 + R"(},
            {"kind": 6, "start": -20, "end": -1, "feeds": [4], "ranges": [[0, 4]], "list_1": [1], "list_2": )" +
            c.secondList2 + "}" + c.overlapLayers + "]";
        const std::int32_t lines = 60;
        PassWeaveJob job(wltest::BuildModel(wltest::ModelJson(m)), 4, lines, 1);
        ASSERT_EQ(job.code, 0);
        const std::vector<std::uint8_t> page = wltest::FullPage(lines, 1, 4, 13);
        std::int8_t codes[1] = {0};
        ASSERT_EQ(IRAC_StartPage(job.engine, 0, codes), 0);
        const wl::MLES_WL_LOGIC& s = wltest::ScheduleOf(job);
        EXPECT_EQ((std::vector<std::int32_t>(s.count, s.count + 6)),
                  (std::vector<std::int32_t>{0, 0, 6, 4, 0, 0}));
        ASSERT_TRUE(wltest::DrawLines(job, page));
        ASSERT_EQ(IRAC_EndPage(job.engine), 0);
        const wltest::PrintedPage printed = wltest::ReadPassWeave(job.rec.chunks, 0, 1, 1);
        EXPECT_EQ(printed.moves, (std::vector<std::int32_t>{8, 8, 8, 8, 8, 4, 4, 4, 4}));
        wltest::ExpectEveryDotOnce(job, page, 1, 1);
        EXPECT_EQ(wltest::SharedRasters(job, page), (std::vector<std::int32_t>{44, 45, 46, 47}));
    }
}

} // namespace
