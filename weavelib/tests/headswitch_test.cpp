// Head switching through the module interface on kit-written models: colour printing, then a
// monochrome stretch printed by the switching ink's column alone; every dot once, the selection
// commands and the vertical moves around the switch.
#include "Irac.h"
#include "passweave/Icm.h"
#include "passweave/Rbm.h"

#include "HeadSwitchKit.h"
#include "PassWeaveCombination.h"
#include "PassWeaveKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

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

// A planned switch's trial forecasts the handover back to colour the column will take: its trial switches
// as the switch does, colour's shift noted, so it tries the restart in phase with colour printing the
// real search tries first. On this page the plan is judged with the colour line in; the handover its last
// judgement keeps (the plan standing after the raster) is the one the column takes (the forecast used to
// restart colour a feed cycle's lines off, at 1008, where the column restarts it at 1080).
TEST(HeadSwitch, PlanForecastsTheHandoverTheColumnTakes)
{
    const std::vector<std::uint8_t> bytes = wltest::SeedBytes(2581, 160);
    wltest::Choices choices(bytes.data(), bytes.size());
    wltest::CombinationCase k = wltest::DrawCase(choices, wltest::Focus{});
    // The page's blank end drawn as lines, so the switches come while lines are drawn.
    k.page.resize(static_cast<std::size_t>(k.length) * k.read.inks * k.read.hSize);
    PassWeaveJob job(wltest::BuildModel(k.json), k.read.hSize, k.length,
                     static_cast<std::int16_t>(k.read.inks), 0, k.paperSource);
    ASSERT_EQ(job.code, 0);
    std::vector<std::int8_t> codes = k.codes;
    ASSERT_EQ(IRAC_StartPage(job.engine, k.read.left, codes.data()), 0);
    const auto* icm = static_cast<const wl::ICM_INSTANCE_DEF*>(job.engine);
    const wl::ICMS_HEAD_SWITCH* hs = icm->main.functions.head_switch;
    ASSERT_NE(hs, nullptr);
    using Kept = wl::ICMS_SWITCH_KEPT::Handover;
    const std::vector<Kept>& kept = icm->main.switch_kept.handovers;
    std::optional<Kept> forecast; // the handover the plan's last judgement kept
    int taken = 0;                // handovers planned by the column, each checked
    const std::size_t lineBytes = static_cast<std::size_t>(k.read.inks) * k.read.hSize;
    const auto lines = static_cast<std::int32_t>(k.page.size() / lineBytes);
    for (std::int32_t l = 0; l < lines; l += k.perRecord) {
        std::uint8_t* ptrs[2] = {const_cast<std::uint8_t*>(k.page.data()) + l * lineBytes, nullptr};
        const int n = l + 1 < lines ? k.perRecord : 1;
        if (n == 2)
            ptrs[1] = ptrs[0] + lineBytes;
        const std::vector<Kept> before = kept;
        const bool back = hs->phase == 4;
        IRACS_RASTERDATA r{ptrs, k.read.hSize, static_cast<std::int16_t>(n), l};
        ASSERT_EQ(IRAC_DrawData(job.engine, &r), 0) << l;
        // Judged while the plan stands: the latest handover its trials kept.
        if (hs->phase == 2)
            for (const Kept& h : kept)
                if (std::none_of(before.begin(), before.end(), [&](const Kept& b) { return b.key == h.key; }))
                    forecast = h;
        if (hs->phase == 4 && !back) {
            const wl::ICMS_SWITCH_RANGE& cur = icm->main.functions.ranges[icm->main.functions.current];
            ASSERT_TRUE(forecast.has_value()) << l;
            EXPECT_EQ(forecast->pass, cur.back_pass) << l;
            EXPECT_EQ(forecast->at, cur.back_at) << l;
            EXPECT_EQ(forecast->from, cur.back_from) << l;
            forecast.reset();
            ++taken;
        }
    }
    ASSERT_EQ(IRAC_EndPage(job.engine), 0);
    EXPECT_GE(taken, 1);
    EXPECT_EQ(wltest::RunCase(k), "");
}

} // namespace
