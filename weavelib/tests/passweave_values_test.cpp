// The pass-weave core's value kinds through the module interface on worked models: the zero-margin
// answers of a footer logic, the halftone mask switching positions, the minimum length, the heads in
// use, the pre-buffering position and the printer colour codes, with the scheduling engine's own
// answers beside them; and a page length set before the first pass rebuilds the schedule.
#include "Irac.h"
#include "passweave/Icm.h"

#include "WeaveModelChecks.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

using wltest::ModelSpec;
using wltest::PassWeaveJob;

const std::vector<int> kColours = {0, 1, 2, 3};

wl::MLE_INSTANCE_DEF* Mle(const PassWeaveJob& job)
{
    return static_cast<wl::ICM_INSTANCE_DEF*>(job.engine)->mle;
}

void Replace(std::string& json, const std::string& from, const std::string& to)
{
    const std::size_t at = json.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    json.replace(at, from.size(), to);
}

// A footer logic at pitch 1 (normal passes of 8 nozzles fed 8, footer passes fed 2 from the last 8
// rasters, logic flag bit 0) marked for zero-margin printing; pattern A's third table moves the footer
// by `shift`. On a page of 40 the normal passes stand at 0, 8, 16 and 24 (to 32 with `normalEnd` -1)
// and the footer starts at 32 + shift.
std::string FooterModel(int shift, const std::string& unit, int normalEnd = -9)
{
    ModelSpec m;
    m.pitch = 1;
    m.logic = R"("nozzle_pitch": 1, "logic_flags": 1, "zero_margin_flags": 32768,
        "pattern_a": [[8], [0], [)" +
              std::to_string(shift) + R"(], [0]], "layers": [
        {"kind": 1, "start": 0, "end": )" +
              std::to_string(normalEnd) + R"(, "feeds": [8], "ranges": [[0, 8]]},
        {"kind": 5, "start": 0, "end": 100000, "feeds": [8], "ranges": [[0, 8]]},
        {"kind": 2, "start": -8, "end": -1, "feeds": [2], "ranges": [[0, 8]]}])";
    m.unitExtra = unit;
    return wltest::ModelJson(m);
}

} // namespace

namespace {

// Kind 1 at page start. Switching method 1 takes the corrected lower position (the first footer pass's
// nozzle 0, less 1 for logic flag bit 0) and the positioning gap (last normal position - first footer
// position + the normal feed 8); method 0 takes the end of the halftone mask switching range
// (switching offset 5 + the first footer pass's raster 32 + its first nozzle 0); method -1 has no end.
// The answer is rounded (no unit raster: odd raised by 1). Normal passes that run to the page end (the
// fifth at 32 prints rasters 32-39) leave the footer, moved 2 rasters down, only nozzles that the dummy
// passes (from 40) place below the page: its passes print nothing of the page and are dropped, the lower
// position is 0 and the gap has no footer pass to measure (254). (The footer so moved after the normal
// passes ending at 31 would leave rasters 32-39 to no pass: that page is refused at its start.) The
// queries build other passes' head tables: the page printed afterwards is whole.
TEST(ValueKinds, ZeroMarginStartPageAnswers)
{
    const struct
    {
        const char* name;
        int shift, method;
        std::uint32_t unit;
        std::int32_t code, lower, gap;
        std::int32_t ownCode, ownLower, ownGap; // MLE_BRSCorrectLowerPosition, MLE_BRSPositioningGap
        std::int32_t normalEnd = -9;
    } cases[] = {
        {"footer after the last normal pass", 0, 1, 0, 0, 32, 0, 0, 31, 0},
        {"unit raster 4", 0, 1, 4, 0, 32, 0, 0, 31, 0},
        {"unit raster 3", 0, 1, 3, 0, 30, 0, 0, 31, 0},
        {"footer 2 rasters earlier", -2, 1, 0, 0, 30, 2, 0, 29, 2},
        {"footer dropped", 2, 1, 0, wl::MLE_ERR_GAP_HEAD_TABLE, 0, 0, wl::MLE_ERR_GAP_HEAD_TABLE, 0, 0, -1},
        {"switching method 0", 0, 0, 0, 0, 38, 0, 0, 31, 0},
        {"switching method -1", 0, -1, 0, 0, INT32_MAX, 0, 0, 31, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string unit =
            R"(, "switching_position": [3], "switching_offset": [5], "switching_method": [)" +
            std::to_string(c.method) + "]";
        PassWeaveJob job(wltest::BuildModel(FooterModel(c.shift, unit, c.normalEnd)), 4, 40, 1);
        ASSERT_EQ(job.code, 0);
        std::uint32_t unitRaster = c.unit;
        if (unitRaster) {
            ASSERT_EQ(IRAC_SetValue(job.engine, IRAC_SET_UNITRASTER, &unitRaster), 0);
        }
        ZEROS_IRAC_INFO z{-1, -1, -1, 9, 9, 9};
        EXPECT_EQ(IRAC_GetValue(job.engine, IRAC_GET_BRS_STARTPAGE, &z), wl::ICM_ERR_VALUE_STATE);
        std::int8_t codes[1] = {0};
        ASSERT_EQ(IRAC_StartPage(job.engine, 0, codes), 0);
        std::int32_t lower = -1, gap = -1;
        EXPECT_EQ(wl::MLE_BRSCorrectLowerPosition(Mle(job), &lower), 0);
        EXPECT_EQ(lower, c.ownLower);
        EXPECT_EQ(wl::MLE_BRSPositioningGap(Mle(job), &gap), c.ownCode);
        EXPECT_EQ(gap, c.ownGap);
        EXPECT_EQ(IRAC_GetValue(job.engine, IRAC_GET_BRS_STARTPAGE, &z), c.code);
        if (c.code == 0) {
            EXPECT_EQ(z.CorrectLowerPosition, c.lower);
            EXPECT_EQ(z.PositioningGap, c.gap);
            EXPECT_EQ(z.Upper, 0);
            EXPECT_EQ(z.Lower, 1);
            EXPECT_EQ(z.AutoLower, 0);
            EXPECT_EQ(z.StartRaster, 0);
        }
        ASSERT_EQ(wl::MLE_MakeHeadTable(Mle(job)), 0);
        const std::vector<std::uint8_t> page = wltest::FullPage(40, 1, 4, 3);
        ASSERT_TRUE(wltest::DrawLines(job, page));
        ASSERT_EQ(IRAC_EndPage(job.engine), 0);
        wltest::ExpectEveryDotOnce(job, page, 1, 1);
    }
    // The footer shifted 2 rasters past the seam leaves rasters 32-39 to no pass: a page with data there
    // fails at its end, one whose bottom is blank prints.
    for (const bool blankBottom : {false, true}) {
        SCOPED_TRACE(blankBottom);
        PassWeaveJob shifted(wltest::BuildModel(FooterModel(2, "")), 4, 40, 1);
        ASSERT_EQ(shifted.code, 0);
        std::vector<std::uint8_t> page = wltest::FullPage(40, 1, 4, 5);
        if (blankBottom)
            std::fill(page.begin() + 32 * 4, page.end(), 0);
        EXPECT_EQ(shifted.Page(page, {0}), blankBottom ? 0 : wl::MLE_ERR_PAGE_END);
        if (blankBottom)
            wltest::ExpectEveryDotOnce(shifted, page, 1, 1);
    }
}

} // namespace

namespace {

// Kind 0 in the job and in the page: which zero-margin parts the logics have (a kind-2 layer in slot 0:
// Lower; a kind-0 layer: Upper; a logic in slot 3: AutoLower, which also makes Lower 1) and the first
// raster (the top skip on paper source 2). Without the zero-margin flag 61, with blank skipping 62, and
// 55 once a page failed.
TEST(ValueKinds, ZeroMarginStartJobAnswers)
{
    const std::string top = R"("nozzle_pitch": 1, "zero_margin_flags": 32768, "layers": [
        {"kind": 0, "start": 0, "end": 3, "feeds": [1], "ranges": [[0, 8]], "list_1": [1]},
        {"kind": 1, "start": 11, "end": 100000, "feeds": [8], "ranges": [[0, 8]]}])";
    auto topModel = [&](const std::string& unit, const std::string& source) {
        ModelSpec m;
        m.pitch = 1;
        m.logic = top;
        m.unitExtra = unit;
        std::string json = wltest::ModelJson(m);
        Replace(json, R"("paper_sources": [0])", R"("paper_sources": [)" + source + "]");
        Replace(json, R"("top_skip": [0])", R"("top_skip": [3])");
        return json;
    };
    const struct
    {
        const char* name;
        std::string json;
        std::int32_t source;
        std::int32_t code;
        std::uint8_t upper, lower, autoLower;
        std::int32_t startRaster;
    } cases[] = {
        {"footer logic", FooterModel(0, ""), 0, 0, 0, 1, 0, 0},
        {"top logic with an auto-lower logic, paper source 2",
         topModel(R"(, "logic_ids": [[1, -1, -1, 1]])", "2"), 2, 0, 1, 1, 1, 3},
        {"top logic, paper source 0", topModel("", "0"), 0, 0, 1, 0, 0, 0},
        {"blank skipping", FooterModel(0, R"(, "source_flags": [1])"), 0, wl::ICM_ERR_BLANK_SKIP, 0, 0, 0, 0},
        {"no zero-margin flag", wltest::ModelJson(ModelSpec{}), 0, wl::ICM_ERR_NO_ZERO_MARGIN, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PassWeaveJob job(wltest::BuildModel(c.json), 4, 40, 1, 0, c.source);
        ASSERT_EQ(job.code, 0);
        for (int inPage = 0; inPage < 2; ++inPage) {
            ZEROS_IRAC_INFO z{-1, -1, -1, 9, 9, 9};
            EXPECT_EQ(IRAC_GetValue(job.engine, IRAC_GET_BRS_STARTJOB, &z), c.code);
            if (c.code == 0) {
                EXPECT_EQ(z.Upper, c.upper);
                EXPECT_EQ(z.Lower, c.lower);
                EXPECT_EQ(z.AutoLower, c.autoLower);
                EXPECT_EQ(z.StartRaster, c.startRaster);
            }
            std::int8_t codes[1] = {0};
            if (!inPage) {
                ASSERT_EQ(IRAC_StartPage(job.engine, 0, codes), 0);
            }
        }
        ASSERT_EQ(IRAC_EndPage(job.engine), 0);
    }
    // A failed page leaves the job in state 4.
    PassWeaveJob job(wltest::BuildModel(FooterModel(0, "")), 4, 40, 1);
    std::int8_t unknown[1] = {9};
    ASSERT_EQ(IRAC_StartPage(job.engine, 0, unknown), wl::ICM_ERR_CORE_PAIR);
    ZEROS_IRAC_INFO z{};
    EXPECT_EQ(IRAC_GetValue(job.engine, IRAC_GET_BRS_STARTJOB, &z), wl::ICM_ERR_VALUE_STATE);
}

// Kind 7 in the page: the halftone mask switching range from switching position 3 to switching offset 5
// + the first footer pass's raster 32. With a unit raster both ends go to its nearest multiple; without
// one only the end is made even, and only on a zero-margin logic. No switching position: 282.
TEST(ValueKinds, SwitchingPositions)
{
    const struct
    {
        const char* name;
        std::string unit;
        bool zeroMargin;
        std::uint32_t unitRaster;
        std::int32_t code, start, end;
    } cases[] = {
        {"end made even", R"(, "switching_position": [3], "switching_offset": [5])", true, 0, 0, 3, 38},
        {"not a zero-margin logic", R"(, "switching_position": [3], "switching_offset": [5])", false, 0, 0, 3,
         37},
        {"unit raster 4", R"(, "switching_position": [3], "switching_offset": [5])", true, 4, 0, 4, 36},
        {"no end", R"(, "switching_position": [3], "switching_method": [-1])", true, 0, 0, 3, INT32_MAX},
        {"no switching position", "", true, 0, wl::MLE_ERR_SWITCH_POSITION, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string json = FooterModel(0, c.unit);
        if (!c.zeroMargin)
            Replace(json, R"("zero_margin_flags": 32768,)", "");
        PassWeaveJob job(wltest::BuildModel(json), 4, 40, 1);
        ASSERT_EQ(job.code, 0);
        std::uint32_t unitRaster = c.unitRaster;
        if (unitRaster) {
            ASSERT_EQ(IRAC_SetValue(job.engine, IRAC_SET_UNITRASTER, &unitRaster), 0);
        }
        IRACS_SWITCHING_POSITION s{0, nullptr};
        EXPECT_EQ(IRAC_GetValue(job.engine, IRAC_GET_SWITCHING_POSITION, &s), wl::ICM_ERR_VALUE_STATE);
        std::int8_t codes[1] = {0};
        ASSERT_EQ(IRAC_StartPage(job.engine, 0, codes), 0);
        EXPECT_EQ(IRAC_GetValue(job.engine, IRAC_GET_SWITCHING_POSITION, &s), c.code);
        if (c.code == 0) {
            ASSERT_EQ(s.num, 2);
            EXPECT_EQ(s.p_switching_position[0], c.start);
            EXPECT_EQ(s.p_switching_position[1], c.end);
            std::int32_t start = 0, end = 0;
            EXPECT_EQ(wl::MLE_GetHTMaskSwitchingPosition(Mle(job), &start, &end), 0);
            EXPECT_EQ(start, 3);
            EXPECT_EQ(end, c.end == INT32_MAX ? INT32_MAX : 37);
            ASSERT_EQ(wl::MLE_MakeHeadTable(Mle(job)), 0);
        }
        ASSERT_EQ(IRAC_EndPage(job.engine), 0);
    }
}

// Kinds 6, 8 and 9: the minimum length (page only; 281 when the model gives none), the heads in use
// (93 for a version-2 model, which has no head bytes) and the pre-buffering position (job or page;
// revision 3 stores it, -1 the lowest accepted, 290 below that and when the model has none).
TEST(ValueKinds, MinimumLengthHeadsAndPreBuffering)
{
    const struct
    {
        const char* name;
        std::string from, to; // model text replaced
        std::string unit;
        std::int32_t minimumCode, minimum;
        std::int32_t headsCode, heads;
        std::int32_t bufferCode, buffer;
    } cases[] = {
        {"stored values", R"("revision": 0)", R"("revision": 3)",
         R"(, "minimum_length": [10], "head_bytes": [7], "prebuffer_position": [40])", 0, 10, 0, 7, 0, 40},
        {"lowest pre-buffering position", R"("revision": 0)", R"("revision": 3)",
         R"(, "prebuffer_position": [-1])", wl::MLE_ERR_MIN_LENGTH, 0, 0, 0, 0, -1},
        {"pre-buffering position below -1", R"("revision": 0)", R"("revision": 3)",
         R"(, "prebuffer_position": [-3])", wl::MLE_ERR_MIN_LENGTH, 0, 0, 0, wl::MLE_ERR_PREBUFFER, -3},
        {"revision 0", R"("revision": 0)", R"("revision": 0)", "", wl::MLE_ERR_MIN_LENGTH, 0, 0, 0,
         wl::MLE_ERR_PREBUFFER, -2},
        {"version 2", R"("version": 3)", R"("version": 2)", "", wl::MLE_ERR_MIN_LENGTH, 0,
         wl::ICM_ERR_NO_USE_HEAD, 0, wl::MLE_ERR_PREBUFFER, -2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModelSpec m;
        m.unitExtra = c.unit;
        std::string json = wltest::ModelJson(m);
        Replace(json, c.from, c.to);
        PassWeaveJob job(wltest::BuildModel(json), 4, 40, 1);
        ASSERT_EQ(job.code, 0);
        std::int32_t minimum = -5, buffer = -5;
        IRACS_USE_HEAD heads{-5, nullptr};
        EXPECT_EQ(IRAC_GetValue(job.engine, IRAC_GET_MINIMUM_LENGTH, &minimum), wl::ICM_ERR_VALUE_STATE);
        for (int inPage = 0; inPage < 2; ++inPage) {
            EXPECT_EQ(IRAC_GetValue(job.engine, IRAC_GET_USE_HEAD, &heads), c.headsCode);
            if (c.headsCode == 0) {
                ASSERT_EQ(heads.num, 1);
                EXPECT_EQ(heads.p_enable[0], c.heads);
            }
            EXPECT_EQ(IRAC_GetValue(job.engine, IRAC_GET_PREBUFF_RASTER, &buffer), c.bufferCode);
            EXPECT_EQ(buffer, c.buffer);
            std::int32_t own = -5;
            EXPECT_EQ(wl::MLE_GetPreBuffringRasterPos(Mle(job), &own), c.bufferCode);
            EXPECT_EQ(own, c.buffer);
            std::int8_t codes[1] = {0};
            if (!inPage) {
                ASSERT_EQ(IRAC_StartPage(job.engine, 0, codes), 0);
            }
        }
        EXPECT_EQ(IRAC_GetValue(job.engine, IRAC_GET_MINIMUM_LENGTH, &minimum), c.minimumCode);
        if (c.minimumCode == 0) {
            EXPECT_EQ(minimum, c.minimum);
        }
        ASSERT_EQ(IRAC_EndPage(job.engine), 0);
    }
}

// Kind 4: the printer colour codes of the unit (its ink codes), or with the layer ink table its colour
// codes other than 0xFF in table order; the count is the whole list, the array gets at most its room.
TEST(ValueKinds, ColourCodes)
{
    const struct
    {
        const char* name;
        std::string unit;
        std::int16_t room;
        std::vector<std::uint8_t> codes; // the answer's array after the call
        std::int16_t count;
    } cases[] = {
        {"unit ink codes", "", 6, {0, 1, 2, 3, 0xEE, 0xEE}, 4},
        {"room for two", "", 2, {0, 1, 0xEE, 0xEE, 0xEE, 0xEE}, 4},
        {"layer ink table",
         R"(, "source_flags": [64], "layer_ink_table": {"head_inks": [0, 0, 1, 2],
           "colours": [0, 5, 255, 6], "layers": [0, 8, 0, 0]})",
         6,
         {0, 5, 6, 0xEE, 0xEE, 0xEE},
         3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModelSpec m;
        m.unitExtra = c.unit;
        PassWeaveJob job(wltest::BuildModel(wltest::ModelJson(m)), 4, 40, 1);
        ASSERT_EQ(job.code, 0);
        std::vector<std::uint8_t> codes(6, 0xEE);
        IRACS_PXCL_COLORCODE answer{-1, codes.data(), c.room};
        EXPECT_EQ(IRAC_GetValue(job.engine, IRAC_GET_COLORCODE, &answer), 0);
        EXPECT_EQ(answer.num, c.count);
        EXPECT_EQ(codes, c.codes);
        std::vector<std::uint8_t> own(6, 0xEE);
        std::int16_t count = -1;
        EXPECT_EQ(wl::MLE_GetPXCLColorCode(Mle(job), &count, own.data(), c.room), 0);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(own, c.codes);
        answer.p_colorcode = nullptr;
        EXPECT_EQ(IRAC_GetValue(job.engine, IRAC_GET_COLORCODE, &answer), wl::ICM_ERR_COLOUR_ARRAY);
    }
}

} // namespace

namespace {

std::vector<std::uint8_t> Lines(const std::vector<std::uint8_t>& page, std::int32_t n)
{
    std::vector<std::uint8_t> out(static_cast<std::size_t>(n) * 4, 0);
    std::copy(page.begin(), page.begin() + std::min<std::size_t>(page.size(), out.size()), out.begin());
    return out;
}

// Kind 1 of the value settings on the footer model (minimum length 10) in a job of 100 lines: a length
// set before the first pass rebuilds the schedule (its footer anchored to the new end) and the masks,
// and the page prints exactly as a job of that length: the same commands, every dot of its lines once,
// nothing of the lines past it. Below the minimum: 82 and nothing changes.
TEST(SetLength, RebuildsTheScheduleForTheGivenLength)
{
    const std::string json = FooterModel(0, R"(, "minimum_length": [10])");
    const std::vector<std::uint8_t> page = wltest::FullPage(100, 1, 4, 17);
    const struct
    {
        const char* name;
        std::int32_t length, code, printed; // printed: the length the page prints as
    } cases[] = {
        {"shorter page", 50, 0, 50},
        {"longer page", 120, 0, 120},
        {"below the minimum", 9, wl::ICM_ERR_LENGTH, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PassWeaveJob job(wltest::BuildModel(json), 4, 100, 1);
        ASSERT_EQ(job.code, 0);
        std::int32_t length = c.length;
        EXPECT_EQ(IRAC_SetValue(job.engine, IRAC_SET_LENGTH, &length), wl::ICM_ERR_SET_STATE);
        std::int8_t codes[1] = {0};
        ASSERT_EQ(IRAC_StartPage(job.engine, 0, codes), 0);
        EXPECT_EQ(IRAC_SetValue(job.engine, IRAC_SET_LENGTH, &length), c.code);
        EXPECT_EQ(wltest::ScheduleOf(job).page_length, c.printed);
        ASSERT_TRUE(wltest::DrawLines(job, page));
        EXPECT_EQ(IRAC_SetValue(job.engine, IRAC_SET_LENGTH, &length), wl::ICM_ERR_SET_STATE);
        ASSERT_EQ(IRAC_EndPage(job.engine), 0);
        const std::vector<std::uint8_t> want = Lines(page, c.printed);
        wltest::ExpectEveryDotOnce(job, want, 1, 1);
        PassWeaveJob same(wltest::BuildModel(json), 4, c.printed, 1);
        ASSERT_EQ(same.Page(want, {0}), 0);
        EXPECT_EQ(job.rec.All(), same.rec.All());
    }
    // A length the logic cannot anchor (10: the normal layer would end before it starts) fails the page
    // with the schedule's code; the page end reports it.
    PassWeaveJob job(wltest::BuildModel(json), 4, 100, 1);
    std::int8_t codes[1] = {0};
    ASSERT_EQ(IRAC_StartPage(job.engine, 0, codes), 0);
    std::int32_t length = 10;
    EXPECT_EQ(IRAC_SetValue(job.engine, IRAC_SET_LENGTH, &length), wl::MLE_ERR_PAGE_SHORT);
    std::uint8_t* line = const_cast<std::uint8_t*>(page.data());
    IRACS_RASTERDATA r{&line, 4, 1, 0};
    EXPECT_EQ(IRAC_DrawData(job.engine, &r), wl::ICM_ERR_DRAW_STATE);
    EXPECT_EQ(IRAC_EndPage(job.engine), wl::MLE_ERR_PAGE_SHORT);
}

} // namespace
