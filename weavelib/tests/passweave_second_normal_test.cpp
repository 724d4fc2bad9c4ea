// Second normal layers (kinds 6-8) at any page length: a normal layer of 8 nozzles fed 8 and a second normal
// layer of 4 nozzles fed 4 anchored on a pattern C of period 4, half the normal layer's. At the page
// lengths whose anchor puts the normal layer's end on its own grid, the last normal pass stands where the
// first second normal pass stands: the two are other passes over the same rasters and share them as
// passes elsewhere on the grid do (excluded nozzles, or the overlap parts of a role-7 or role-8 layer);
// they printed those rasters twice, or lost a part. On continuous paper the last normal passes sharing
// rasters with the second normal passes wait for the page's end with them: drawn before, a page that grew
// moved the second normal passes away from the parts they left to them. With ink offsets the second normal
// layer keeps passes for the ink placed highest past its end, as the normal layer does, so the page's last
// rasters of that ink are printed (they were refused with 250 with the steps off).
#include "CaseRecord.h"
#include "StepVerdict.h"
#include "passweave/Icm.h"
#include "passweave/Mle.h"

#include "WeaveModelChecks.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using wltest::ModelSpec;
using wltest::PassWeaveJob;

// The worked logic: role 0 none, 1 a role-7 overlap layer, 2 a role-8 one (the normal and second
// normal list 2 values then differ from list 1 on both sides, so only the overlap layer splits the
// shared rasters).
std::string SecondNormalLogic(int role, int startOffset)
{
    const auto n = [](int v) { return std::to_string(v); };
    std::string overlap;
    if (role)
        overlap =
            R"(, {"kind": )" + n(role == 1 ? 7 : 8) +
            R"(, "start": -20, "end": -1, "feeds": [4], "ranges": [[0, 4]], "pol": [0], "list_1": [1], "list_2": [3]})";
    return R"("nozzle_pitch": 1, "start_offset": )" + n(startOffset) +
           R"(, "pattern_a": [[8], [0], [0], [0]], "pattern_c": [[4], [4], [0]], "layers": [
            {"kind": 1, "start": 0, "end": -16, "feeds": [8], "ranges": [[0, 8]], "list_1": [1], "list_2": [)" +
           n(role ? 2 : 1) + R"(]},
            {"kind": 6, "start": -20, "end": -1, "feeds": [4], "ranges": [[0, 4]], "list_1": [1], "list_2": [)" +
           n(role ? 3 : 2) + "]}" + overlap + "]";
}

struct Shape
{
    int role, startOffset;
    std::int32_t length, lines; // the sheet's length and the page's lines (more on continuous paper)
    bool continuous;
};

std::string Name(const Shape& s)
{
    return "role " + std::to_string(s.role) + " start offset " + std::to_string(s.startOffset) + " length " +
           std::to_string(s.length) + " lines " + std::to_string(s.lines) +
           (s.continuous ? " continuous" : "");
}

// The worked shape at page lengths 40-43 (the normal layer's last pass on the second normal layer's first)
// and 44-47 (four rasters apart, as the worked model at 60 lines), with each overlap role and start offset
// 0 and 5; and seeded shapes: lengths 20-120, start offsets 0-7, on sheets and on continuous paper whose
// page runs up to three sheets. Every line has data.
std::vector<Shape> Shapes()
{
    std::vector<Shape> shapes;
    for (int role = 0; role <= 2; ++role)
        for (int startOffset : {0, 5})
            for (std::int32_t length = 40; length <= 47; ++length)
                shapes.push_back({role, startOffset, length, length, false});
    std::mt19937 rng(7806);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int k = 0; k < 60; ++k) {
        Shape s{pick(0, 2), pick(0, 7), pick(20, 120), 0, pick(0, 2) == 0};
        s.lines = s.continuous ? s.length + pick(1, 2 * s.length) : s.length;
        shapes.push_back(s);
    }
    return shapes;
}

TEST(SecondNormalLayer, EveryDotOnceAtEveryLengthAndStartOffset)
{
    for (const Shape& s : Shapes()) {
        SCOPED_TRACE(Name(s));
        ModelSpec m;
        m.pitch = 1;
        m.unitExtra = wltest::kFixedMasks;
        if (s.continuous)
            m.unitExtra += R"(, "paper_sources": [3])";
        m.logic = SecondNormalLogic(s.role, s.startOffset);
        PassWeaveJob job(wltest::BuildModel(wltest::ModelJson(m)), 4, s.length, 1, 0, s.continuous ? 3 : 0);
        ASSERT_EQ(job.code, 0);
        const std::vector<std::uint8_t> page = wltest::FullPage(s.lines, 1, 4, 29);
        ASSERT_EQ(job.Page(page, {0}), 0);
        wltest::ExpectEveryDotOnce(job, page, 1, 1);
    }
}

// At 40 lines the normal passes stand at 0-24 and the second normal passes at 24-36: the normal pass at
// 24 shares its first four nozzles' rasters with the second normal pass standing there and its last four
// with the one at 28, all eight excluded nozzles (each pass printing one half of the fixed mask); the
// second normal pass at 24 excludes its four. (The reader sees the two passes at 24 as one piece: no move
// lies between them.)
TEST(SecondNormalLayer, PassesStandingTogetherShareTheirRasters)
{
    ModelSpec m;
    m.pitch = 1;
    m.unitExtra = wltest::kFixedMasks;
    m.logic = SecondNormalLogic(0, 0);
    PassWeaveJob job(wltest::BuildModel(wltest::ModelJson(m)), 4, 40, 1);
    ASSERT_EQ(job.code, 0);
    std::int8_t codes[1] = {0};
    ASSERT_EQ(IRAC_StartPage(job.engine, 0, codes), 0);
    wl::MLE_INSTANCE_DEF* mle = static_cast<wl::ICM_INSTANCE_DEF*>(job.engine)->mle;
    const wl::MLES_WL_LOGIC& s = mle->schedule;
    EXPECT_EQ((std::vector<std::int32_t>(s.count, s.count + 6)),
              (std::vector<std::int32_t>{0, 0, 4, 4, 0, 0}));
    const struct
    {
        std::int32_t pass, position;
        std::vector<int> states;
    } passes[] = {
        {2, 16, {1, 1, 1, 1, 1, 1, 1, 1}}, {3, 24, {5, 5, 5, 5, 5, 5, 5, 5}},
        {4, 24, {5, 5, 5, 5, 0, 0, 0, 0}}, {5, 28, {5, 5, 5, 5, 0, 0, 0, 0}},
        {6, 32, {1, 1, 1, 1, 0, 0, 0, 0}},
    };
    for (const auto& p : passes) {
        std::int32_t vpos = 0;
        ASSERT_EQ(wl::MLE_DescribePass(mle, p.pass, &vpos), 0) << p.pass;
        EXPECT_EQ(vpos, p.position) << p.pass;
        EXPECT_EQ(std::vector<int>(mle->head.state.begin(), mle->head.state.begin() + 8), p.states) << p.pass;
    }
    ASSERT_EQ(wl::MLE_MakeHeadTable(mle), 0);
    const std::vector<std::uint8_t> page = wltest::FullPage(40, 1, 4, 13);
    ASSERT_TRUE(wltest::DrawLines(job, page));
    ASSERT_EQ(IRAC_EndPage(job.engine), 0);
    wltest::ExpectEveryDotOnce(job, page, 1, 1);
    EXPECT_EQ(wltest::SharedRasters(job, page), (std::vector<std::int32_t>{28, 29, 30, 31}));
}

// Pages the generator drew (minimised), each printed with blank skipping and head switching on and off:
// both print every raster once, answering 0, and never move the paper back. The worked shape at 40 lines;
// a start offset with a role-8 layer (3077); continuous paper, with a role-7 layer (13514) and with auto
// bottom and the steps (134288, 513132: a raster's part lost with the steps on); ink offsets placing one
// ink 10 rasters (492360), 3 (129314, with the column's own logic) and 5 (520366) above another, whose
// last rasters no pass printed with the steps off (250), the steps on printing them.
TEST(SecondNormalLayer, RecordedPagesPrintWholeWithTheStepsOnAndOff)
{
    for (const char* name : {"length40", "3077", "13514", "134288", "513132", "492360", "129314", "520366"}) {
        SCOPED_TRACE(name);
        const wltest::CombinationCase k =
            wltest::RecordedCase(std::string("found/second-normal-") + name + ".case");
        const wltest::StepVerdict v = wltest::JudgeSteps(k);
        ASSERT_EQ(v.kitFault, "");
        EXPECT_EQ(v.off.code, 0);
        EXPECT_EQ(v.on.code, 0);
        EXPECT_FALSE(v.offPrint.wrong || v.offPrint.back) << v.offPrint.what;
        EXPECT_FALSE(v.onPrint.wrong || v.onPrint.back) << v.onPrint.what;
    }
}

} // namespace
