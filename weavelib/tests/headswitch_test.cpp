// Head switching through the module interface on kit-written models: colour printing, then a
// monochrome stretch printed by the switching ink's column alone; every dot once, the selection
// commands and the vertical moves around the switch.
#include "Irac.h"
#include "passweave/Icm.h"
#include "passweave/Rbm.h"

#include "HeadSwitchKit.h"
#include "PassWeaveKit.h"

#include <gtest/gtest.h>

namespace {

using wltest::ModelSpec;
using wltest::PassWeaveJob;

const std::vector<int> kColours = {0, 1, 2, 3};

using wltest::FillInks;
using wltest::SwitchModel;

const wltest::Bytes kMono = {0x1B, 0x28, 0x4B, 0x02, 0x00, 0x00, 0x01};

// The page of the report: 200 lines of both inks print every raster once (the first pass used to be
// drawn after one line and failed with 408).
TEST(HeadSwitch, ColourPagePrintsEveryRasterOnce)
{
    PassWeaveJob job(wltest::BuildModel(wltest::ModelJson(SwitchModel(0))), 4, 200, 2);
    ASSERT_EQ(job.code, 0);
    std::vector<std::uint8_t> page(200 * 2 * 4);
    FillInks(page, 2, 4, 0, 200, {0, 1}, 1);
    ASSERT_EQ(job.Page(page, {0, 1}), 0);
    const wltest::PrintedPage printed = wltest::ReadPassWeave(job.rec.chunks, 0, 2, 1);
    EXPECT_TRUE(printed.errors.empty());
    EXPECT_EQ(printed.twice, 0);
    EXPECT_TRUE(printed.selections.empty());
    EXPECT_EQ(wltest::Trimmed(printed), wltest::InputDots(page, 2, 4, 1, kColours));
}

// Colour lines 0-49, then only the monochrome ink: after the stretch is found the colour passes stop
// at its first line, the selection 1 is sent once, the monochrome column prints the rest and the move
// after the switch is the feed plus the head offset. With the offset 4 the ring holds 20 lines.
TEST(HeadSwitch, MonochromeStretchPrintsEveryDotOnce)
{
    std::vector<std::int32_t> plainMoves;
    for (int offset : {0, 4}) {
        SCOPED_TRACE(offset);
        PassWeaveJob job(wltest::BuildModel(wltest::ModelJson(SwitchModel(offset))), 4, 200, 2);
        ASSERT_EQ(job.code, 0);
        std::vector<std::uint8_t> page(200 * 2 * 4);
        FillInks(page, 2, 4, 0, 50, {0, 1}, 1);
        FillInks(page, 2, 4, 50, 200, {1}, 2);
        ASSERT_EQ(job.Page(page, {0, 1}), 0);
        const wltest::PrintedPage printed = wltest::ReadPassWeave(job.rec.chunks, 0, 2, 1, {}, offset);
        EXPECT_TRUE(printed.errors.empty());
        EXPECT_EQ(printed.twice, 0);
        EXPECT_EQ(wltest::Trimmed(printed), wltest::InputDots(page, 2, 4, 1, kColours));
        ASSERT_EQ(printed.selections.size(), 1u);
        EXPECT_EQ(job.rec.chunks[printed.selections[0].chunk].bytes, kMono);
        // The moves are those of the page without an offset but for the first after the selection.
        std::vector<std::int32_t> moves = printed.moves;
        std::size_t after = 0;
        while (after < moves.size() && printed.moveChunks[after] < printed.selections[0].chunk)
            ++after;
        ASSERT_LT(after, moves.size());
        moves[after] -= offset;
        if (offset == 0)
            plainMoves = moves;
        else
            EXPECT_EQ(moves, plainMoves);
    }
}

// Split heads: the head offset adds the nozzle offset of the switching ink's first nozzle row code,
// rows[ink x row count]: offsets [0, 6], rows [0, 0, 1, 1], third value 4, monochrome ink 1 gives 10.
TEST(HeadSwitch, SplitHeadOffsetReadsTheSwitchingInksRow)
{
    ModelSpec m = SwitchModel(4, R"(, "ink_nozzle_offsets": [0, 6],
        "nozzle_row_table": {"kind": 1, "row_count": 2, "rows": [0, 0, 1, 1]})",
                              1536);
    m.inkCodes = "[0, 1]";
    const std::string json = wltest::ModelJson(m);
    PassWeaveJob job(wltest::BuildModel(json), 4, 100, 2);
    ASSERT_EQ(job.code, 0);
    std::int8_t codes[2] = {0, 1};
    ASSERT_EQ(IRAC_StartPage(job.engine, 0, codes), 0);
    const auto* icm = static_cast<wl::ICM_INSTANCE_DEF*>(job.engine);
    ASSERT_NE(icm->main.functions.head_switch, nullptr);
    EXPECT_EQ(icm->main.functions.head_switch->head_offset, 10);
    EXPECT_EQ(IRAC_EndPage(job.engine), 0);
}

} // namespace

namespace {

// Colour lines, the monochrome ink alone on a stretch longer than the upper range, colour again:
// every dot once, selection 1 then 2 (the colour line falls on either parity and either feed).
TEST(HeadSwitch, ColourReturnsAfterTheMonochromeStretch)
{
    const struct
    {
        int offset, mono, colour;
    } cases[] = {{0, 50, 150}, {4, 50, 150}, {0, 51, 137}, {4, 37, 151}, {4, 60, 163}, {0, 45, 120}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << " " << c.mono << " " << c.colour);
        const int offset = c.offset;
        PassWeaveJob job(wltest::BuildModel(wltest::ModelJson(SwitchModel(offset))), 4, 200, 2);
        ASSERT_EQ(job.code, 0);
        const std::vector<std::uint8_t> page = wltest::SwitchPage(c.mono, c.colour);
        ASSERT_EQ(job.Page(page, {0, 1}), 0);
        const wltest::PrintedPage printed = wltest::ReadPassWeave(job.rec.chunks, 0, 2, 1, {}, offset);
        EXPECT_TRUE(printed.errors.empty());
        EXPECT_EQ(printed.twice, 0);
        EXPECT_EQ(wltest::Trimmed(printed), wltest::InputDots(page, 2, 4, 1, kColours));
        ASSERT_EQ(printed.selections.size(), 2u);
        EXPECT_EQ(job.rec.chunks[printed.selections[0].chunk].bytes, kMono);
        wltest::Bytes colour = kMono;
        colour.back() = 2;
        EXPECT_EQ(job.rec.chunks[printed.selections[1].chunk].bytes, colour);
    }
}

} // namespace
