// Logics whose normal passes start far above the page: the passes standing wholly above it print
// nothing, and the drawing passes over them at once, moving what drawing them moves. Through the module
// interface on kit-written models.
#include "Irac.h"
#include "passweave/Icm.h"
#include "passweave/Mle.h"

#include "PassWeaveCombination.h"
#include "WeaveModelChecks.h"

#include <gtest/gtest.h>

namespace {

using wltest::ModelSpec;
using wltest::PassWeaveJob;

// The kit's band weave at pitch 2 (8 nozzles fed 1, then 15: every raster once), its normal layer started
// `start` rasters from the page end (a page of 40 lines: about start / 8 passes stand above it), with the
// unit's extra fields.
std::string AboveModel(int start, const std::string& unitExtra = "")
{
    ModelSpec m;
    m.layerStart = start;
    m.unitExtra = unitExtra;
    return wltest::ModelJson(m);
}

const std::int32_t kLines = 40;

struct Woven
{
    std::int32_t code = -1;
    std::vector<wltest::Chunk> chunks;
};

// The page of `lines` lines woven; with `walked` the drawing reads every pass one by one, as the time-saving
// steps do; with `check`, every dot of the page printed once is expected.
Woven Weave(const std::string& json, bool walked, bool check, std::int32_t lines = kLines)
{
    Woven w;
    PassWeaveJob job(wltest::BuildModel(json), 4, lines, 1);
    EXPECT_EQ(job.code, 0);
    std::int8_t codes[1] = {0};
    if ((w.code = IRAC_StartPage(job.engine, 0, codes)) != 0)
        return w;
    if (walked)
        wl::MLE_SetPassesWalked(static_cast<wl::ICM_INSTANCE_DEF*>(job.engine)->mle, true);
    const std::vector<std::uint8_t> page = wltest::FullPage(lines, 1, 4, 5);
    EXPECT_TRUE(wltest::DrawLines(job, page));
    w.code = IRAC_EndPage(job.engine);
    w.chunks = job.rec.chunks;
    if (check)
        wltest::ExpectEveryDotOnce(job, page, 1, 2);
    return w;
}

// A normal layer counted 67,108,864 rasters from the end of a page of a few lines stood 8.4 million
// passes above it: drawn one by one they took seconds (a minute under the sanitizers), and the schedule
// was then refused (249) past a head's reach of such passes. They are passed over at once: the page
// prints every raster once. Passed over, they move what drawing them moves, so the stream is the one
// the walk sends: the arc amounts (an off-area value that is no multiple of the resolution, rounded up
// where the 16-bit pass count comes back to 0 after 65,536 passes, entries read at the wrapped count)
// and the horizontal cycle (entries of 2, 0 and 3 passes).
TEST(PassesAbove, PassedOverAtOnceAsDrawingThemWould)
{
    const std::string arcCycle =
        R"(, "source_flags": [8448], "offarea_table": {"value": 1000, "entries": [1, -2, 3]},
        "cycle_table": {"head": 2, "first": [2, 0, 3], "second": [5, 9, 1]})";
    const struct
    {
        const char* name;
        int start;
        std::string unit;
        bool walk; // compare with the walk of every pass
    } cases[] = {
        {"8.4 million passes above", -67108864, "", false},
        {"8.4 million passes above, arc and horizontal cycle", -67108864, arcCycle, false},
        {"a few passes above, arc and horizontal cycle", -40, arcCycle, true},
        {"1,000 passes above, arc and horizontal cycle", -8000, arcCycle, true},
        {"66,000 passes above (the arc count wraps), arc and horizontal cycle", -528000, arcCycle, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Arc moves and the horizontal cycle place the dots elsewhere: the plain model is read.
        const Woven w = Weave(AboveModel(c.start, c.unit), false, c.unit.empty());
        ASSERT_EQ(w.code, 0);
        if (c.walk) {
            const Woven walked = Weave(AboveModel(c.start, c.unit), true, false);
            ASSERT_EQ(walked.code, 0);
            EXPECT_EQ(w.chunks, walked.chunks);
        }
    }
}

// Every normal pass of the fixed-transport logic stands above a page of 2 lines (the logic starts 27 lines
// above it): they are passed over up to the first fixed-transport pass, which follows the normal
// sections. The arc amount of that pass was asked of the normal sections' walk, which does not place it:
// the page failed with 291. It is the pass's own place.
TEST(PassesAbove, PassedOverUpToAPassAfterTheNormalSections)
{
    ModelSpec m;
    m.pitch = 1;
    m.unitExtra = std::string(wltest::kFixedMasks) +
                  R"(, "source_flags": [256], "offarea_table": {"value": 1000, "entries": [1, -2, 3]})";
    m.logic = wltest::WithStartOffset(wltest::TransportLogic(0x20, 1, 6, 0, 1), 27);
    const std::string json = wltest::WithMirEntries(wltest::ModelJson(m), 8);
    const Woven w = Weave(json, false, false, 2);
    ASSERT_EQ(w.code, 0);
    const Woven walked = Weave(json, true, false, 2);
    ASSERT_EQ(walked.code, 0);
    EXPECT_EQ(w.chunks, walked.chunks);
}

// A tall head's start passes at pitch 2 fed 0 and then 15, or two planes in turn: the passes of its plane
// below a pass on its pitch grid take its rasters but for its upper nozzles (a pass a zero feed leaves
// where it stands takes none, nor does one of the other plane), so the passes a head's reach above and below
// the page print nothing (below it, an ink placed far above the other reaches the page from their lower
// nozzles alone, which do not print). They are passed over: the stream is the one the walk of every pass
// sends, and the page builds a few head tables (each spans the head) where the walk built two a pass.
TEST(PassesAbove, TallHeadStartPassesPrintingFromUpperNozzlesArePassedOver)
{
    const struct
    {
        const char* name;
        std::string feeds, ranges, list1, offsets;
        std::int16_t inks;
    } cases[] = {
        {"fed 0 and 15, a short range then the whole head", "[0, 15]", "[[0, 4], [0, 2000]]", "[]", "", 1},
        {"fed 0 and 15, two inks 3,000 rasters apart", "[0, 15]", "[[0, 4], [0, 2000]]", "[]",
         R"(, "ink_nozzle_offsets": [0, 3000, 0, 0])", 2},
        {"fed 0 and 15, two planes in turn", "[0, 15]", "[[0, 2000], [0, 2000]]", "[1, 2]", "", 1},
        {"fed 2 and 13, two planes in turn: the nearest pass below on the grid is the other plane's",
         "[2, 13]", "[[0, 2000], [0, 2000]]", "[1, 2]", "", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModelSpec m;
        m.nozzles = 2000;
        m.unitExtra = c.offsets;
        m.logic = R"("nozzle_pitch": 2, "layers": [{"kind": 0, "start": -12000, "end": 1000000, "feeds": )" +
                  c.feeds + R"(, "ranges": )" + c.ranges + R"(, "list_1": )" + c.list1 + "}]";
        const std::string json = wltest::ModelJson(m);
        std::int64_t tables[2] = {};
        std::vector<wltest::Chunk> chunks[2];
        for (const bool walked : {false, true}) {
            PassWeaveJob job(wltest::BuildModel(json), 4, kLines, c.inks);
            ASSERT_EQ(job.code, 0);
            std::int8_t codes[2] = {0, 1};
            ASSERT_EQ(IRAC_StartPage(job.engine, 0, codes), 0);
            wl::MLE_INSTANCE_DEF* mle = static_cast<wl::ICM_INSTANCE_DEF*>(job.engine)->mle;
            wl::MLE_SetPassesWalked(mle, walked);
            std::vector<std::uint8_t> page = wltest::FullPage(kLines, c.inks, 4, 5);
            for (std::int32_t l = 0; l < kLines; ++l) {
                std::uint8_t* line = page.data() + static_cast<std::size_t>(l) * 4 * c.inks;
                IRACS_RASTERDATA r{&line, 4, 1, l};
                ASSERT_EQ(IRAC_DrawData(job.engine, &r), 0);
            }
            ASSERT_EQ(IRAC_EndPage(job.engine), 0);
            tables[walked] = mle->head_tables;
            chunks[walked] = job.rec.chunks;
        }
        EXPECT_EQ(chunks[0], chunks[1]);
        // The walk builds a table or two a pass over twice the head's span.
        EXPECT_GE(tables[1], 1000);
        EXPECT_LE(tables[0], 200);
    }
}

// The time-saving steps, auto bottom and continuous paper read the passes one by one: a schedule then
// keeps its passes above the page within a head's reach of them, and a start further up is refused as a
// layer range lying above the page (246). Without them the same model prints.
TEST(PassesAbove, StepsThatReadEachPassKeepTheBound)
{
    const struct
    {
        const char* name;
        std::string unit;
        int paperSource;
        std::int32_t code;
    } cases[] = {
        {"no step", "", 0, 0},
        {"blank skipping", R"(, "source_flags": [1], "unit_values": [0, 16], "logic_ids": [[1, -1, 1, -1]])",
         0, wl::MLE_ERR_PAGE_SHORT},
        {"continuous paper", R"(, "paper_sources": [3])", 3, wl::MLE_ERR_PAGE_SHORT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PassWeaveJob job(wltest::BuildModel(AboveModel(-67108864, c.unit)), 4, kLines, 1, 0, c.paperSource);
        ASSERT_EQ(job.code, 0);
        std::int8_t codes[1] = {0};
        EXPECT_EQ(IRAC_StartPage(job.engine, 0, codes), c.code);
    }
}

} // namespace
