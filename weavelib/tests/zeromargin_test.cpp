// The band transform with the logic engine (instruction 8 | 0x10): the zero-margin value kinds, their
// rounding and states, the length check, and band output that the logic engine does not change.
#include "Irac.h"
#include "band/BandTransform.h"
#include "passweave/ZeroMargin.h"

#include "PassWeaveKit.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

using wltest::ModelSpec;

ModelSpec ZeroMarginModel()
{
    ModelSpec m;
    m.unitExtra =
        R"(, "minimum_length": [10], "switching_position": [5], "switching_method": [-1], "head_bytes": [1])";
    m.logicExtra = R"(, "zero_margin_flags": 32768)";
    return m;
}

// A band-transform job over resource 768 (two inks) and, with 0x10, the model resource.
struct BandJob : wltest::PassWeaveJob
{
    BandJob(std::int32_t instruction, std::int32_t paperSource = 0)
        : PassWeaveJob(Resources(), 4, 40, 2, instruction, paperSource)
    {
        std::int32_t bits = 1;
        if (code == 0) {
            EXPECT_EQ(IRAC_SetValue(engine, IRAC_SET_BITLEN, &bits), 0);
        }
    }
    static wltest::ModelResources Resources()
    {
        wltest::ModelResources res = wltest::BuildModel(wltest::ModelJson(ZeroMarginModel()));
        res[IRAC_RESOURCE_BAND] = wltest::BandTable(8, 2, {0, 1}, {5, 3});
        return res;
    }
};

TEST(WeaveZeroMargin, KindsNeedTheLogicEngine)
{
    BandJob job(IRAC_INSTRUCTION_BAND);
    ASSERT_EQ(job.code, 0);
    ZEROS_IRAC_INFO z{};
    std::int32_t n = 0;
    IRACS_SWITCHING_POSITION sw{};
    IRACS_USE_HEAD use{};
    EXPECT_EQ(IRAC_GetValue(job.engine, IRAC_GET_BRS_STARTJOB, &z), wl::STM_ERR_NO_LOGIC);
    EXPECT_EQ(IRAC_GetValue(job.engine, IRAC_GET_BRS_STARTPAGE, &z), wl::STM_ERR_NO_LOGIC);
    EXPECT_EQ(IRAC_GetValue(job.engine, IRAC_GET_MINIMUM_LENGTH, &n), wl::STM_ERR_NO_LOGIC);
    EXPECT_EQ(IRAC_GetValue(job.engine, IRAC_GET_SWITCHING_POSITION, &sw), wl::STM_ERR_NO_LOGIC);
    EXPECT_EQ(IRAC_GetValue(job.engine, IRAC_GET_USE_HEAD, &use), wl::STM_ERR_NO_HEAD);
    // Paper sources other than 0 need the logic engine too.
    BandJob source3(IRAC_INSTRUCTION_BAND, 3);
    EXPECT_EQ(source3.code, wl::STM_ERR_JOB_VALUE);
    BandJob logic3(IRAC_INSTRUCTION_BAND | IRAC_INSTRUCTION_LOGIC, 3);
    EXPECT_EQ(logic3.code, wl::RSC_ERR_PAPER_SOURCE); // accepted here, then missing from the model
    BandJob logic5(IRAC_INSTRUCTION_BAND | IRAC_INSTRUCTION_LOGIC, 5);
    EXPECT_EQ(logic5.code, wl::STM_ERR_JOB_VALUE);
}

TEST(WeaveZeroMargin, KindsAnswerFromTheLogicEngine)
{
    BandJob job(IRAC_INSTRUCTION_BAND | IRAC_INSTRUCTION_LOGIC);
    ASSERT_EQ(job.code, 0);
    ZEROS_IRAC_INFO z{9, 9, 9, 9, 9, 9};
    ASSERT_EQ(IRAC_GetValue(job.engine, IRAC_GET_BRS_STARTJOB, &z), 0);
    EXPECT_EQ(z.Upper, 0);
    EXPECT_EQ(z.Lower, 0);
    EXPECT_EQ(z.AutoLower, 0);
    EXPECT_EQ(z.StartRaster, 0);
    IRACS_USE_HEAD use{};
    ASSERT_EQ(IRAC_GetValue(job.engine, IRAC_GET_USE_HEAD, &use), 0);
    ASSERT_EQ(use.num, 1);
    EXPECT_EQ(use.p_enable[0], 1);
    // Page kinds wait for the page.
    std::int32_t n = 0;
    IRACS_SWITCHING_POSITION sw{};
    EXPECT_EQ(IRAC_GetValue(job.engine, IRAC_GET_BRS_STARTPAGE, &z), IRAC_ERR_VALUE_STATE);
    EXPECT_EQ(IRAC_GetValue(job.engine, IRAC_GET_MINIMUM_LENGTH, &n), IRAC_ERR_VALUE_STATE);
    EXPECT_EQ(IRAC_GetValue(job.engine, IRAC_GET_SWITCHING_POSITION, &sw), IRAC_ERR_VALUE_STATE);

    std::int8_t codes[2] = {0, 1};
    ASSERT_EQ(IRAC_StartPage(job.engine, 0, codes), 0);
    ASSERT_EQ(IRAC_GetValue(job.engine, IRAC_GET_MINIMUM_LENGTH, &n), 0);
    EXPECT_EQ(n, 10);
    ASSERT_EQ(IRAC_GetValue(job.engine, IRAC_GET_BRS_STARTPAGE, &z), 0);
    EXPECT_EQ(z.CorrectLowerPosition, INT32_MAX); // no switching end: no position
    // Without a unit raster only the end is rounded; unit raster 4 brings the start 5 to 4.
    ASSERT_EQ(IRAC_GetValue(job.engine, IRAC_GET_SWITCHING_POSITION, &sw), 0);
    ASSERT_EQ(sw.num, 2);
    EXPECT_EQ(sw.p_switching_position[0], 5);
    EXPECT_EQ(sw.p_switching_position[1], INT32_MAX);
    std::uint32_t unit = 4;
    ASSERT_EQ(IRAC_SetValue(job.engine, IRAC_SET_UNITRASTER, &unit), 0);
    ASSERT_EQ(IRAC_GetValue(job.engine, IRAC_GET_SWITCHING_POSITION, &sw), 0);
    EXPECT_EQ(sw.p_switching_position[0], 4);
    EXPECT_EQ(sw.p_switching_position[1], INT32_MAX);
    // A length below the engine's minimum is refused; one above it rebuilds the schedule.
    std::int32_t length = 9;
    EXPECT_EQ(IRAC_SetValue(job.engine, IRAC_SET_LENGTH, &length), IRAC_ERR_LENGTH);
    length = 30;
    EXPECT_EQ(IRAC_SetValue(job.engine, IRAC_SET_LENGTH, &length), 0);
    EXPECT_EQ(IRAC_EndPage(job.engine), 0);
}

// The logic engine answers questions; the bands it prints are the same bytes.
TEST(WeaveZeroMargin, BandsUnchangedByTheLogicEngine)
{
    std::vector<std::uint8_t> page(40 * 2 * 4);
    for (std::size_t i = 0; i < page.size(); ++i)
        page[i] = static_cast<std::uint8_t>(i * 37 % 11 == 0 ? 0 : i * 13);
    wltest::Bytes out[2];
    int k = 0;
    for (std::int32_t instruction :
         {std::int32_t{IRAC_INSTRUCTION_BAND}, IRAC_INSTRUCTION_BAND | IRAC_INSTRUCTION_LOGIC}) {
        BandJob job(instruction);
        ASSERT_EQ(job.code, 0);
        ASSERT_EQ(job.Page(page, {0, 1}), 0);
        ASSERT_EQ(job.Page(page, {0, 1}), 0);
        out[k++] = job.rec.All();
    }
    EXPECT_FALSE(out[0].empty());
    EXPECT_EQ(out[0], out[1]);
}

TEST(WeaveZeroMargin, PositionRounding)
{
    const struct
    {
        std::uint32_t unit;
        std::int32_t in, out;
    } cases[] = {{4, 5, 4},
                 {4, 6, 8},
                 {4, 7, 8},
                 {0, 5, 6},
                 {0, 6, 6},
                 {0, INT32_MAX, INT32_MAX},
                 {4, INT32_MAX, INT32_MAX},
                 {3, 4, 3},
                 {3, 5, 6},
                 {4, -3, -4}};
    for (const auto& c : cases)
        EXPECT_EQ(wl::RoundPosition(c.unit, c.in), c.out) << c.unit << " " << c.in;
}

} // namespace
