// Blank skipping with inks at different nozzle offsets through the module interface: each ink's blank
// lines are counted at its own offset before a skip is made or cancelled. Every raster once per ink.
#include "Irac.h"
#include "passweave/Icm.h"
#include "passweave/Rbm.h"

#include "HeadSwitchKit.h"
#include "WeaveModelChecks.h"

#include <gtest/gtest.h>

namespace {

using wltest::ModelSpec;
using wltest::PassWeaveJob;

// The one-head model (8 nozzles at pitch 2, feeds 1 and 15) with blank skipping (window [0, 16] below the
// pass, every second pass, slot 2 the same logic) and ink 1 at nozzle offset 4: it prints 4 rasters
// above the pass position. Both inks print lines 0-19; passes at 0, 1, 16 and 17. The check at the pass
// at 32 finds the window's lines to 43 in the ring. Data first at 37 (ink 1): the schedule jumps there
// plus the blank lines every ink still has at its own offset, at most 4: ink 0 from 37 and ink 1 from
// 33. Ink 1 data in lines 28-31 (above the window, at its offset) cancels the skip: with data at 40 the
// pass at 32 prints rather than jumping there, which would leave 28-31 of ink 1 to no pass. With the
// window blank it prints anyway (its ink 1 nozzles reach 28 and 30); with ink 1 ending at 27 the passes
// at 32 and 33 print nothing and are passed over. The check at 48 searches to 59 (the ring holds 63, less
// the offset 4) and finds nothing, but the pass at 48 prints ink 0 on 60 and 62: a pass that prints is
// drawn, not passed over, and so is 49; the check at 64 finds data at the pass.
TEST(BlankSkipOffsets, EachInksBlankLinesCountedAtItsOffset)
{
    ModelSpec m;
    m.headHeight = 20;
    m.unitExtra = R"(, "source_flags": [1], "unit_values": [0, 16], "logic_ids": [[1, -1, 1, -1]],
        "ink_nozzle_offsets": [0, 4, 0, 0])";
    struct Run
    {
        std::int32_t from, to;
        std::vector<int> inks;
    };
    const struct
    {
        const char* name;
        std::vector<Run> runs;
        std::vector<std::int32_t> passes; // positions of the passes after the first four
    } cases[] = {
        {"ink 0 blank to 40", {{37, 100, {1}}, {41, 100, {0}}}, {41, 42, 57}},
        {"ink 0 blank to 38", {{37, 100, {1}}, {39, 100, {0}}}, {39, 40, 55}},
        {"both inks from 37", {{37, 100, {0, 1}}}, {37, 38, 53}},
        {"ink 0 alone from 37", {{37, 100, {0}}, {60, 100, {1}}}, {37, 38, 53}},
        {"ink 1 alone from 37", {{37, 100, {1}}, {60, 100, {0}}}, {41, 42, 57}},
        {"ink 1 above a jump", {{20, 32, {1}}, {40, 100, {0, 1}}}, {32, 33, 48, 49, 64}},
        {"ink 1 above the window", {{20, 32, {1}}, {60, 100, {0, 1}}}, {32, 33, 48, 49, 64}},
        {"ink 1 ends above it", {{20, 28, {1}}, {60, 100, {0, 1}}}, {48, 49, 64}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> page(160 * 2 * 4);
        wltest::FillInks(page, 2, 4, 0, 20, {0, 1}, 1);
        unsigned seed = 2;
        for (const Run& r : c.runs)
            wltest::FillInks(page, 2, 4, r.from, r.to, r.inks, seed++);
        PassWeaveJob job(wltest::BuildModel(wltest::ModelJson(m)), 4, 160, 2);
        ASSERT_EQ(job.code, 0);
        ASSERT_EQ(job.Page(page, {0, 1}), 0);
        const wltest::PrintedPage printed =
            wltest::ReadPassWeave(job.rec.chunks, 0, 2, 1, {}, 0, false, {{1, -4}});
        EXPECT_TRUE(printed.errors.empty());
        EXPECT_EQ(printed.twice, 0);
        EXPECT_EQ(wltest::DotDifferences(wltest::Trimmed(printed), wltest::InputDots(page, 2, 4, 1, {0, 1})),
                  "");
        std::vector<std::int32_t> positions;
        std::int32_t at = 0;
        for (std::int32_t move : printed.moves)
            positions.push_back(at += move);
        ASSERT_GE(positions.size(), 3 + c.passes.size());
        EXPECT_EQ(std::vector<std::int32_t>(positions.begin(), positions.begin() + 3),
                  (std::vector<std::int32_t>{1, 16, 17}));
        EXPECT_EQ(std::vector<std::int32_t>(positions.begin() + 3,
                                            positions.begin() + 3 + static_cast<long>(c.passes.size())),
                  c.passes);
    }
}

} // namespace
