// The colour-conversion controller (mode choice, kernel choice, line pairs), the monochrome-tone and
// direct converters, and the halftone controller's set-up and line checks.
#include "JobModel.h"

#include "tnk/TnkColorCvt.h"
#include "tnk/TnkColorManager.h"
#include "tnk/TnkHtControl.h"

#include <cstring>

using namespace tnktest;

namespace {

// A colour manager of n inks with the given codes (output and LUT lists alike).
struct FakeInks
{
    // Holds the count in element 0 and then up to twelve codes. The record below points into this
    // array, so a copied FakeInks would still point at the array of the object it was copied from.
    // Keep the object in scope for as long as cm is used.
    int list[13] = {};
    _ColorManageInfo cm{};
    explicit FakeInks(std::vector<int> codes)
    {
        // The count is stored unclamped while the loop stops at twelve codes, so callers have to
        // pass twelve or fewer. The largest list used here is Codes(12).
        list[0] = static_cast<int>(codes.size());
        for (size_t i = 0; i < codes.size() && i < 12; ++i)
            list[1 + i] = codes[i];
        cm.output_list = list;
        cm.lut_list = list;
    }
};
// Builds the codes 1 to n, so Codes(4) gives 1, 2, 3, 4. For the counts used here (at most 12) the
// list does not hold code 16, which the white-print test relies on as the W ink.
std::vector<int> Codes(int n)
{
    std::vector<int> c;
    for (int i = 0; i < n; ++i)
        c.push_back(i + 1);
    return c;
}

// The sixth field grows with e while the seventh stays at 720, so their ratio agrees with the
// expansion in the tenth field: e = 2 gives 1440, 720 and 2. Changing only one of them would
// describe a job that contradicts itself.
_TNK_HALFTONE_INFO Ht(int intent, int e)
{
    return _TNK_HALFTONE_INFO{1, 1, intent, 0, 3, 720 * e, 720, 1, 0, e, 1};
}

// Walks the table up to its terminator, a row whose color_num is -1, and returns null when no row
// has n inks. A row that is found may still hold null kernels, so callers that use the kernels
// check them as well.
const _ColorCvtClrFuncTable* Row(const _ColorCvtClrFuncTable* t, int n)
{
    for (; t->color_num != -1; ++t)
        if (t->color_num == n)
            return t;
    return nullptr;
}

// Gives each test default options and values, a random-number record and twelve zero ink-off
// flags. The last error is state outside the fixture, so it is cleared before and after each test
// and a code left by one cannot satisfy or fail the next.
class ColorCvt : public MemFixture
{
protected:
    void SetUp() override
    {
        // The base set-up goes first because the random-number record below is created from mgr.
        MemFixture::SetUp();
        TNKSetErrorInfo(0);
        o = DefaultOption();
        // The default values are derived from the options, so o has to be filled before this call.
        v = DefaultValues(o);
        rnd = TNKCreateRandNum(mgr);
    }
    void TearDown() override
    {
        TNKSetErrorInfo(0);
        MemFixture::TearDown();
    }
    _TNK_OPTION_INFO o{};
    _SET_VALUE_PARAM_INFO v{};
    _RandNumInfo* rnd = nullptr;
    // Zero for each of the twelve inks leaves them all switched on. A 1 makes the converter write
    // zeros for that ink, as the direct conversion test shows for ink 2.
    const int off[12] = {};
};

} // namespace

// Checks the mode and the LUT properties that creation derives from the input type and the intent.
// Three channels give mode 1 with a 64-point grid, but intent 7 turns the same input into mode 4
// with 256 entries. Four channels have no such counterpart and are refused at intent 7. Inputs
// above 100 are direct ink data and use no LUT.
TEST_F(ColorCvt, ModeFollowsInputAndIntentType)
{
    // Mode 0 marks a combination that must be refused with 9002; its remaining columns are not
    // read. A lutType of 0 in an accepted row means that no LUT is used, and the expected grid is
    // then 0 too.
    const struct
    {
        int input, intent, mode, lutType, grid, sample;
    } cases[] = {
        {3, 0, 1, 3, 64, 1},  {3, 7, 4, 17, 256, 1}, {4, 2, 2, 4, 32, 1},  {4, 7, 0, 0, 0, 0},
        {104, 0, 5, 0, 0, 1}, {112, 0, 5, 0, 0, 1},  {106, 7, 6, 0, 0, 1}, {101, 12, 5, 0, 0, 1},
        {102, 0, 0, 0, 0, 0}, {111, 0, 0, 0, 0, 0},  {5, 0, 0, 0, 0, 0},   {0, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        // A direct input of 100 + k gets exactly k inks, since a differing count is refused with
        // 9003 and would hide the code under test. Input 112 gets twelve inks, and the LUT inputs
        // get four.
        FakeInks inks(Codes(c.input > 100 ? c.input - 100 : 4));
        const _TNK_IMAGE_INFO image{c.input, 1, 3, 0, 16};
        const _TNK_HALFTONE_INFO ht = Ht(c.intent, 1);
        // Cleared in each round, so that a 9002 read below comes from this creation and not from
        // an earlier refused row.
        TNKSetErrorInfo(0);
        _ColorCvtControlInfo* ctl = TNKCreateColorCvtController(&image, &ht, &v, &inks.cm, mgr);
        if (c.mode == 0) {
            EXPECT_EQ(nullptr, ctl) << c.input << "/" << c.intent;
            EXPECT_EQ(9002, TNKGetErrorInfo(nullptr));
            continue;
        }
        ASSERT_NE(nullptr, ctl) << c.input << "/" << c.intent;
        EXPECT_EQ(c.mode, TNKGeColorCvtMode(ctl));
        EXPECT_EQ(c.lutType != 0 ? 1 : 0, TNKIfUseLut(ctl));
        EXPECT_EQ(c.lutType, TNKGetColorCvtLutType(ctl));
        EXPECT_EQ(c.grid, TNKGetColorCvtLutGridNum(ctl));
        EXPECT_EQ(c.lutType != 0 ? 1 : 0, TNKGetColorCvtLutGridInfoType(ctl));
        EXPECT_EQ(c.sample, TNKGetInkQuantityElementSize(ctl));
    }
    EXPECT_EQ(0, TNKIfUseLut(nullptr));
    EXPECT_EQ(0, TNKGetInkQuantityElementSize(nullptr));
}

// Each refused row departs from an acceptable set-up in one respect, so the error code can be tied
// to it. The image's second field has to be 1 or 2, and a negative value in the third, fourth or
// fifth is refused, all with 9001. Expansions 0 and 3 give 9011. The last row shows that 16-bit
// input at expansion 8 passes.
TEST_F(ColorCvt, CreationRefusesImagesAndExpansions)
{
    FakeInks four(Codes(4));
    const struct
    {
        _TNK_IMAGE_INFO image;
        int e;
        int detail;
    } cases[] = {
        {{3, 3, 3, 0, 16}, 1, 9001},  {{3, 0, 3, 0, 16}, 1, 9001},   {{3, 1, -1, 0, 16}, 1, 9001},
        {{3, 1, 3, -1, 16}, 1, 9001}, {{3, 1, 3, 0, -1}, 1, 9001},   {{3, 1, 3, 0, 16}, 3, 9011},
        {{3, 1, 3, 0, 16}, 0, 9011},  {{105, 1, 5, 0, 16}, 1, 9003}, // four inks for five-ink input
        {{3, 2, 3, 0, 16}, 8, 0},
    };
    for (const auto& c : cases) {
        const _TNK_HALFTONE_INFO ht = Ht(0, c.e);
        TNKSetErrorInfo(0);
        _ColorCvtControlInfo* ctl = TNKCreateColorCvtController(&c.image, &ht, &v, &four.cm, mgr);
        // Detail 0 stands for success, so this one comparison covers both outcomes: a controller
        // exactly when no error is expected.
        EXPECT_EQ(c.detail == 0, ctl != nullptr) << c.detail;
        EXPECT_EQ(c.detail, TNKGetErrorInfo(nullptr));
    }
}

// Kernel pairs by ink count, expansion, pattern dither, under-white switch and white print.
TEST_F(ColorCvt, KernelChoiceFollowsTheTables)
{
    // The last two columns name the tables from which the plain and the user-colour pair must
    // come. The pd and uw switches select among the four-channel tables, while for three channels
    // uw changes nothing and the ordinary tables are still expected.
    const struct
    {
        int channels, n, e;
        bool pd, uw;
        const _ColorCvtClrFuncTable *plain, *user;
    } cases[] = {
        {3, 1, 1, false, false, Color3DFuncTable, Color3DUserSpecFuncTable},
        {3, 1, 2, true, false, Color3DPatternDFuncTable, Color3DUserSpecPatternDFuncTable}, // empty row
        {3, 11, 1, false, false, Color3DFuncTable, Color3DUserSpecFuncTable},               // no row
        {3, 5, 2, false, true, Color3DFuncTable, Color3DUserSpecFuncTable}, // no under-white in 3D
        {3, 12, 4, true, false, Color3DPatternDFuncTable, Color3DUserSpecPatternDFuncTable},
        {4, 1, 1, false, false, Color4DFuncTable, Color4DUserSpecFuncTable}, // no row
        {4, 4, 1, false, false, Color4DFuncTable, Color4DUserSpecFuncTable},
        {4, 6, 2, true, false, Color4DPatternDFuncTable, Color4DUserSpecPatternDFuncTable},
        {4, 8, 8, false, true, Color4DUnderWhiteFuncTable, Color4DUserSpecUnderWhiteFuncTable},
        {4, 10, 2, true, true, Color4DUnderWhitePatternDFuncTable,
         Color4DUserSpecUnderWhitePatternDFuncTable},
        {4, 12, 1, false, false, Color4DFuncTable, Color4DUserSpecFuncTable},
        {4, 11, 2, false, false, Color4DFuncTable, Color4DUserSpecFuncTable}, // no row
    };
    for (const auto& c : cases) {
        FakeInks inks(Codes(c.n));
        _SET_VALUE_PARAM_INFO values = v;
        // One non-zero upper value is enough to select the pattern-dither tables. It is placed in
        // the second set, at ink 3, so a check that looked only at the first set or the first ink
        // would fail here.
        values.pd_upper[1][3] = c.pd ? 255 : 0;
        values.under_white = c.uw ? 1 : 0;
        const _TNK_IMAGE_INFO image{c.channels, 1, c.channels, 0, 16};
        const _TNK_HALFTONE_INFO ht = Ht(0, c.e);
        _ColorCvtControlInfo* ctl = TNKCreateColorCvtController(&image, &ht, &values, &inks.cm, mgr);
        const std::string what = std::to_string(c.channels) + "D n" + std::to_string(c.n);
        // A pair needs a row for n with both of its kernels.
        const _ColorCvtClrFuncTable* p = Row(c.plain, c.n);
        const _ColorCvtClrFuncTable* u = Row(c.user, c.n);
        // At an odd expansion the second slot repeats the normal kernel, so the row needs only
        // that one. At an even expansion the doubled-line kernel is needed too. The 1-ink row of
        // the 3D pattern-dither table fails at the first test because its normal slot is null.
        auto usable = [&](const _ColorCvtClrFuncTable* r) {
            return r && r->normal && (c.e % 2 || r->expand_h2nxv2);
        };
        // Both pairs have to be usable. If either the plain or the user row is missing, the whole
        // controller is refused.
        if (!usable(p) || !usable(u)) {
            EXPECT_EQ(nullptr, ctl) << what;
            continue;
        }
        ASSERT_NE(nullptr, ctl) << what;
        const auto* cvt = static_cast<const _ColorCvtInfo*>(ctl->converter);
        EXPECT_EQ(p->normal, cvt->plain[0]) << what;
        // Slot 1 is the kernel for doubled lines. With e = 1 it must hold the normal kernel again,
        // with e = 2, 4 or 8 the row's own doubled-line kernel.
        EXPECT_EQ(c.e % 2 ? p->normal : p->expand_h2nxv2, cvt->plain[1]) << what;
        EXPECT_EQ(u->normal, cvt->user[0]) << what;
        EXPECT_EQ(c.e % 2 ? u->normal : u->expand_h2nxv2, cvt->user[1]) << what;
        EXPECT_EQ(nullptr, cvt->wprint[0]);
        EXPECT_EQ(c.channels == 3 ? 64 : 32,
                  c.channels == 3 ? TNKGetColorCvt3DLutGridNum(cvt) : TNKGetColorCvt4DLutGridNum(cvt));
    }
    // The ink sets whose LUT holds fewer inks than they output (25: 7 and 5, 26: 5 and 4, 28: 7 and 5)
    // have no row whose kernels read their tables: refused, plain or user pair alike; ink sets of
    // equal counts take the row of their count.
    for (const int channels : {3, 4})
        for (const int inkSet : {25, 26, 28, 24, 1, 34}) {
            SCOPED_TRACE(std::to_string(channels) + "D, ink set " + std::to_string(inkSet));
            _ColorManageInfo* cm = TNKCreateClrMgr(inkSet, 1, 0, mgr);
            ASSERT_NE(nullptr, cm);
            const int n = TNKGetOutputColorNum(cm);
            const bool differ = inkSet == 25 || inkSet == 26 || inkSet == 28;
            // Ties the list of differing ink sets above to the real ink records, so a changed ink
            // set shows up here and not as a puzzling creation result.
            EXPECT_EQ(differ, TNKGetLutColorNum(cm) != n);
            const _TNK_IMAGE_INFO image{channels, 1, channels, 0, 16};
            const _TNK_HALFTONE_INFO ht = Ht(0, 2);
            // Needed because the accepted ink sets expect error 0, while the refused ones before
            // them leave the ink-count error behind.
            TNKSetErrorInfo(0);
            _ColorCvtControlInfo* ctl = TNKCreateColorCvtController(&image, &ht, &v, cm, mgr);
            EXPECT_EQ(differ ? TNK_CVT_ERR_INK_COUNTS : 0, TNKGetErrorInfo(nullptr));
            if (differ) {
                EXPECT_EQ(nullptr, ctl);
                continue;
            }
            ASSERT_NE(nullptr, ctl);
            const auto* cvt = static_cast<const _ColorCvtInfo*>(ctl->converter);
            EXPECT_EQ(Row(channels == 3 ? Color3DFuncTable : Color4DFuncTable, n)->normal, cvt->plain[0]);
            EXPECT_EQ(Row(channels == 3 ? Color3DUserSpecFuncTable : Color4DUserSpecFuncTable, n)->normal,
                      cvt->user[0]);
        }
    TNKSetErrorInfo(0);
}

// With white print on, the white kernels replace the plain pair, the user-colour pair is still
// chosen, and the ink list must contain the W ink. Creation also writes to the parameter block it
// is given, so v differs after the call.
TEST_F(ColorCvt, WhitePrintTakesTheWhiteKernelsAndClearsTheWhiteInksReduction)
{
    const _TNK_W_PRINT_OUTPUT_INFO both{2};
    ASSERT_TRUE(TNKSetColorCvtWPrintOutputInfo(&v.w_print, &both));
    // Marks entries 3 to 26 with 77, so that a zero found among them later must have been written
    // by the creation call.
    for (int i = 3; i < 27; ++i)
        v.w_print.value[i] = 77;
    const _TNK_IMAGE_INFO image{3, 1, 3, 0, 16};
    const _TNK_HALFTONE_INFO ht = Ht(0, 2);
    // The W ink, code 16, is fifth in the list, so the stored position is the zero-based index 4.
    FakeInks withW({1, 2, 3, 0, 16});
    _ColorCvtControlInfo* ctl = TNKCreateColorCvtController(&image, &ht, &v, &withW.cm, mgr);
    ASSERT_NE(nullptr, ctl);
    const auto* cvt = static_cast<const _ColorCvtInfo*>(ctl->converter);
    const _ColorCvtClrFuncTable* w = Row(Color3DWprintFuncTable, 5);
    EXPECT_EQ(w->normal, cvt->wprint[0]);
    EXPECT_EQ(w->expand_h2nxv2, cvt->wprint[1]);
    // The plain slots stay null in this mode, so code that picks a kernel must look at the white
    // slots first.
    EXPECT_EQ(nullptr, cvt->plain[0]);
    EXPECT_EQ(nullptr, cvt->plain[1]);
    EXPECT_EQ(Row(Color3DUserSpecFuncTable, 5)->normal, cvt->user[0]);
    // The W ink's position is stored and its reduction values are 0, in the block and its copy.
    const _TNK_COLOR_CVT_W_PRINT_PARAM* blocks[] = {&v.w_print, &cvt->wp};
    for (const _TNK_COLOR_CVT_W_PRINT_PARAM* block : blocks) {
        EXPECT_EQ(4, block->value[TNK_WP_WHITE_INK]);
        EXPECT_EQ(0, block->value[TNK_WP_REDUCTION_RATE + 4]);
        EXPECT_EQ(0, block->value[TNK_WP_REDUCTION_W_MIN + 4]);
        EXPECT_EQ(77, block->value[TNK_WP_REDUCTION_RATE + 3]);
    }
    // The same list with code 5 in place of 16 has no W ink, and white print is refused for it.
    FakeInks noW({1, 2, 3, 0, 5});
    EXPECT_EQ(nullptr, TNKCreateColorCvtController(&image, &ht, &v, &noW.cm, mgr));
}

// Line pairs on the sample model's 3D LUT: the doubled-pair flag, the span and line checks, and
// that a refused call leaves the intermediate record alone.
TEST_F(ColorCvt, LinePairsOnTheSampleLut)
{
    JobResources res(mgr);
    const _TNK_HALFTONE_INFO ht = HalftoneOf(kPrintModes[0], 0);
    _PXCL2DataInfo* set = BuildJobData(res, ht, 3, o, v);
    ASSERT_NE(nullptr, set);
    constexpr int W = 20;
    // The 3 in the fourth field goes with a separate intent plane: the case below with a null
    // intent array is refused. The tests whose images have 0 there pass no intent at all.
    const _TNK_IMAGE_INFO withIntent{3, 1, 3, 3, W};
    _ColorCvtControlInfo* ctl = TNKCreateColorCvtController(&withIntent, &ht, &v, res.cm, mgr);
    ASSERT_NE(nullptr, ctl);
    const int n = TNKGetOutputColorNum(res.cm);
    _IntermediateInfo* interm = TNKCreateIntermediateData(n, W, 1, 1, off, -1, mgr);
    ASSERT_NE(nullptr, interm);
    // Both sample buffers hold 40 throughout and both intent buffers 0. Only their addresses
    // differ, so the doubled flag can be seen to follow the pointers and not the contents.
    std::vector<uint8_t> a(3 * W, 40), b(3 * W, 40), i0(3 * W, 0), i1(3 * W, 0);
    const void* same[] = {a.data(), a.data() + 1, a.data() + 2, a.data(), a.data() + 1, a.data() + 2};
    const void* two[] = {a.data(), a.data() + 1, a.data() + 2, b.data(), b.data() + 1, b.data() + 2};
    const void* hole[] = {a.data(), nullptr, a.data() + 2, b.data(), b.data() + 1, b.data() + 2};
    const uint8_t* intentSame[] = {i0.data(), i0.data()};
    const uint8_t* intentTwo[] = {i0.data(), i1.data()};
    // The LUT data has to be attached before the first conversion; until then the call returns 1
    // even with good arguments.
    EXPECT_EQ(1, TNKColorConvert(ctl, interm, rnd, same, intentSame, W, 0, 2, 0)); // no LUT attached yet
    ASSERT_EQ(0, TNKSetColorCvtData(ctl, set, res.cm));
    // A pair is doubled when samples and intent both share their pointers, or when vSize is 1,
    // whatever the second line points to. The span must end within the 20-pixel image: 15 + 5 = 20
    // passes and 15 + 6 = 21 is refused. Line counts 0 and 3 are refused too. The -1 in refused
    // rows is only a filler.
    const struct
    {
        const void* const* input;
        const uint8_t* const* intent;
        int hSize, hOffset, vSize, result, doubled;
    } cases[] = {
        {same, intentSame, W, 0, 2, 0, 1},    {same, intentTwo, W, 0, 2, 0, 0},
        {two, intentSame, W, 0, 2, 0, 0},     {two, intentTwo, W, 0, 1, 0, 1},
        {two, intentTwo, 5, 15, 2, 0, 0},     {two, intentTwo, 6, 15, 2, 1, -1},
        {two, intentTwo, W, 0, 3, 1, -1},     {two, intentTwo, W, 0, 0, 1, -1},
        {hole, intentTwo, W, 0, 2, 1, -1},    {two, nullptr, W, 0, 2, 1, -1},
        {nullptr, intentTwo, W, 0, 2, 1, -1},
    };
    for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
        const auto& c = cases[k];
        interm->doubled = 7; // untouched by a refused call
        interm->written_start = interm->written_end = -5;
        EXPECT_EQ(c.result,
                  TNKColorConvert(ctl, interm, rnd, c.input, c.intent, c.hSize, c.hOffset, c.vSize, 9))
            << k;
        if (c.result != 0) {
            EXPECT_EQ(7, interm->doubled) << k;
            EXPECT_EQ(-5, interm->written_start) << k;
            continue;
        }
        EXPECT_EQ(c.doubled, interm->doubled) << k;
        EXPECT_EQ(c.hOffset, interm->written_start) << k;
        // The end is exclusive: offset 15 and size 5 give a written range of 15 to 20.
        EXPECT_EQ(c.hOffset + c.hSize, interm->written_end) << k;
    }
    // Identical samples in two buffers convert as the doubled line does.
    ASSERT_EQ(0, TNKColorConvert(ctl, interm, rnd, same, intentSame, W, 0, 2, 4));
    // Copied out because the next conversion writes into the same record. Both calls pass 4 as the
    // last argument, so only the line pointers differ between them.
    std::vector<uint8_t> doubled(TNKGetInkQuantityBuf(interm, 0, 0), TNKGetInkQuantityBuf(interm, 0, 0) + W);
    ASSERT_EQ(0, TNKColorConvert(ctl, interm, rnd, two, intentTwo, W, 0, 2, 4));
    EXPECT_EQ(doubled, std::vector<uint8_t>(TNKGetInkQuantityBuf(interm, 0, 0),
                                            TNKGetInkQuantityBuf(interm, 0, 0) + W));
    EXPECT_EQ(1, TNKSetColorCvtData(nullptr, set, res.cm));
    EXPECT_EQ(1, TNKColorConvert(nullptr, interm, rnd, two, intentTwo, W, 0, 2, 0));
}

TEST_F(ColorCvt, MonochromeToneIndexUsesHighBytesOnly)
{
    FakeInks inks(Codes(4));
    // The tone is (30 c0 + 59 c1 + 11 c2) / 100, rounded down. For 255, 0, 0 that is 7650 / 100 =
    // 76, and for 10, 20, 30 it is 1810 / 100 = 18.
    const struct
    {
        int c0, c1, c2, tone;
    } cases[] = {{255, 255, 255, 255}, {255, 0, 0, 76}, {0, 255, 0, 150},
                 {0, 0, 255, 28},      {0, 0, 0, 0},    {10, 20, 30, 18}};
    // The same colours run as 8-bit samples (1) and as 16-bit samples (2), against one list of
    // expected tones.
    for (int kind : {1, 2}) {
        const _TNK_IMAGE_INFO image{3, kind, 3, 0, 8};
        _ColorCvtMCTPInfo* rec = TNKCreateColorCvtMCTP(&image, 1, &inks.cm, mgr);
        ASSERT_NE(nullptr, rec);
        _IntermediateInfo* interm = TNKCreateIntermediateData(4, 8, 1, 0, off, -1, mgr);
        std::vector<uint16_t> line16(3 * 8);
        std::vector<uint8_t> line8(3 * 8);
        for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k) {
            const int px[3] = {cases[k].c0, cases[k].c1, cases[k].c2};
            for (int c = 0; c < 3; ++c) {
                line8[k * 3 + c] = static_cast<uint8_t>(px[c]);
                // The colour goes into the high byte and a varying pattern into the low byte. For
                // k = 1, c = 0 the sample is 0xFF4D. If the low byte took part in the sum, some
                // tones could move.
                line16[k * 3 + c] = static_cast<uint16_t>(px[c] << 8 | ((k * 77 + c * 31) & 0xFF));
            }
        }
        const void* in8[] = {line8.data(), line8.data() + 1, line8.data() + 2};
        const void* in16[] = {line16.data(), line16.data() + 1, line16.data() + 2};
        ASSERT_EQ(0, TNKColorConvertMCTP(rec, interm, rnd, kind == 1 ? in8 : in16, nullptr, 6, 0, 1, 0));
        const uint8_t* row = TNKGetInkQuantityBuf(interm, 0, 0);
        for (size_t k = 0; k < sizeof cases / sizeof cases[0]; ++k)
            EXPECT_EQ(cases[k].tone, row[k]) << kind << " case " << k;
        EXPECT_EQ(1, interm->doubled);
        // Nine pixels do not fit the eight-pixel image, so the call is refused.
        EXPECT_EQ(1, TNKColorConvertMCTP(rec, interm, rnd, in8, nullptr, 9, 0, 1, 0));
    }
    EXPECT_EQ(nullptr, TNKCreateColorCvtMCTP(nullptr, 1, &inks.cm, mgr));
    EXPECT_EQ(1, TNKSetColorCvtMCTPData(nullptr, nullptr));
}

TEST_F(ColorCvt, MonochromeToneExpandsAndFillsTheSparePixel)
{
    FakeInks inks(Codes(4));
    const _TNK_IMAGE_INFO image{3, 1, 3, 0, 8};
    std::vector<uint8_t> l0 = {255, 0, 0, 0, 255, 0, 0, 0, 255}, l1 = {0, 0, 0, 255, 255, 255, 0, 255, 0};
    const void* two[] = {l0.data(), l0.data() + 1, l0.data() + 2, l1.data(), l1.data() + 1, l1.data() + 2};
    // e = 2, doubled line: each tone twice on line 0.
    _ColorCvtMCTPInfo* rec2 = TNKCreateColorCvtMCTP(&image, 2, &inks.cm, mgr);
    // Sixteen positions: the eight image pixels times the expansion of 2.
    _IntermediateInfo* interm2 = TNKCreateIntermediateData(4, 16, 1, 0, off, -1, mgr);
    ASSERT_EQ(0, TNKColorConvertMCTP(rec2, interm2, rnd, two, nullptr, 3, 0, 1, 0));
    const uint8_t* row = TNKGetInkQuantityBuf(interm2, 0, 0);
    EXPECT_EQ((std::vector<uint8_t>{76, 76, 150, 150, 28, 28}), std::vector<uint8_t>(row, row + 6));
    // e = 1, odd span: both lines, the pair past the end repeats the last tone in the spare pixel.
    _ColorCvtMCTPInfo* rec1 = TNKCreateColorCvtMCTP(&image, 1, &inks.cm, mgr);
    _IntermediateInfo* interm1 = TNKCreateIntermediateData(4, 8, 1, 0, off, -1, mgr);
    // Pixels are handled in pairs here, so three pixels fill four positions. The rows need room
    // for that extra one.
    ASSERT_EQ(0, TNKColorConvertMCTP(rec1, interm1, rnd, two, nullptr, 3, 0, 2, 0));
    EXPECT_EQ(0, interm1->doubled);
    const uint8_t* r0 = TNKGetInkQuantityBuf(interm1, 0, 0);
    const uint8_t* r1 = TNKGetInkQuantityBuf(interm1, 0, 1);
    EXPECT_EQ((std::vector<uint8_t>{76, 150, 28, 28}), std::vector<uint8_t>(r0, r0 + 4));
    EXPECT_EQ((std::vector<uint8_t>{0, 255, 150, 150}), std::vector<uint8_t>(r1, r1 + 4));
    EXPECT_EQ(0, interm1->written_start);
    // The spare pixel is filled but not reported: the range ends at 3, not 4.
    EXPECT_EQ(3, interm1->written_end);
}

// Direct conversion copies ink samples without a LUT, repeating each one by the expansion. The
// first checks fix the accepted ink counts: five inks pass the plain direct converter but not the
// monochrome one, and eleven are refused.
TEST_F(ColorCvt, DirectConversionReplicatesSamples)
{
    FakeInks four(Codes(4));
    FakeInks five(Codes(5)), eleven(Codes(11));
    const _TNK_IMAGE_INFO image5{105, 1, 1, 0, 4}, image11{111, 1, 1, 0, 4};
    EXPECT_EQ(nullptr, TNKCreateColorCvtDirectMCTP(&image5, 1, &five.cm, mgr));
    EXPECT_NE(nullptr, TNKCreateColorCvtDirect(&image5, 1, &five.cm, mgr));
    EXPECT_EQ(nullptr, TNKCreateColorCvtDirect(&image11, 1, &eleven.cm, mgr));

    const _TNK_IMAGE_INFO image{104, 1, 1, 0, 4};
    _ColorCvtDirectInfo* rec = TNKCreateColorCvtDirect(&image, 2, &four.cm, mgr);
    ASSERT_NE(nullptr, rec);
    EXPECT_EQ(4, TNKGetColorCvtDirectColorNum(rec));
    // Only ink 2 is switched off. Its input line holds 99, so the zeros expected below prove that
    // the flag overrides the data.
    int inkOff[12] = {0, 0, 1, 0};
    _IntermediateInfo* interm = TNKCreateIntermediateData(4, 8, 1, 0, inkOff, -1, mgr);
    std::vector<uint8_t> ink0 = {10, 20}, ink1 = {1, 2}, ink2 = {99, 99};
    // The null pointer for ink 3 is allowed here, unlike in the LUT conversion, where one missing
    // channel refuses the call. The ink then has no row to read back.
    const void* one[] = {ink0.data(), ink1.data(), ink2.data(), nullptr};
    ASSERT_EQ(0, TNKColorConvertDirect(rec, interm, rnd, one, nullptr, 2, 0, 1));
    EXPECT_EQ(1, interm->doubled);
    for (unsigned l : {0u, 1u}) {
        const uint8_t* r0 = TNKGetInkQuantityBuf(interm, 0, l);
        ASSERT_NE(nullptr, r0);
        EXPECT_EQ((std::vector<uint8_t>{10, 10, 20, 20}), std::vector<uint8_t>(r0, r0 + 4));
        const uint8_t* r2 = TNKGetInkQuantityBuf(interm, 2, l);
        EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 0}), std::vector<uint8_t>(r2, r2 + 4)); // direct ink off
        EXPECT_EQ(nullptr, TNKGetInkQuantityBuf(interm, 3, l));                          // no input line
    }
    EXPECT_EQ(1, TNKColorConvertDirect(rec, interm, rnd, nullptr, nullptr, 2, 0, 1));
    // Offset 2 and size 3 end at 5, past the four-pixel image.
    EXPECT_EQ(1, TNKColorConvertDirect(rec, interm, rnd, one, nullptr, 3, 2, 1));

    // 16-bit samples land in 16-bit rows.
    const _TNK_IMAGE_INFO image16{104, 2, 1, 0, 4};
    _ColorCvtDirectInfo* rec16 = TNKCreateColorCvtDirect(&image16, 1, &four.cm, mgr);
    EXPECT_EQ(2, TNKGetColorCvtDirectElementSize(rec16));
    _IntermediateInfo* interm16 = TNKCreateIntermediateData(4, 4, 2, 0, off, -1, mgr);
    // The value 0x1234 has a non-zero low byte, so it comes back intact only if all 16 bits are
    // copied, unlike the tone conversion, which uses the high byte alone.
    std::vector<uint16_t> s0 = {0x1234, 0xFFFF}, s1 = {7, 8};
    const void* two[] = {s0.data(), s0.data(), s0.data(), s0.data(),
                         s1.data(), s1.data(), s1.data(), s1.data()};
    ASSERT_EQ(0, TNKColorConvertDirect(rec16, interm16, rnd, two, nullptr, 2, 0, 2));
    EXPECT_EQ(0x1234, TNKGetInkQuantityBuf16(interm16, 3, 0)[0]);
    EXPECT_EQ(8, TNKGetInkQuantityBuf16(interm16, 3, 1)[1]);
}

// Direct-ink-off flags by clear_flag, on ink sets with and without the clear ink.
TEST_F(ColorCvt, HalftoneControllerSetsDirectInkOffByClearFlag)
{
    const _TNK_HALFTONE_INFO base{7, 1, 0, 0, 3, 720, 720, 1, 0, 1, 1};
    // The clear ink is the last of the seven inks of set 7. Flag 2 switches off just that ink, and
    // flag 4 the six others. On set 1, which has no clear ink, flag 4 switches off all four inks
    // and flag 2 none. Flag 3 is refused for direct input but accepted for three-channel input,
    // where no ink is switched off; -1 and 0 switch nothing off either.
    const struct
    {
        int inkSet, inputType, clearFlag;
        bool ok;
        std::vector<int> flags; // per LUT ink
    } cases[] = {
        {7, 107, 2, true, {0, 0, 0, 0, 0, 0, 1}},
        {7, 107, 4, true, {1, 1, 1, 1, 1, 1, 0}},
        {1, 104, 4, true, {1, 1, 1, 1}},
        {1, 104, 2, true, {0, 0, 0, 0}},
        {7, 107, 3, false, {}},
        {7, 3, 3, true, {0, 0, 0, 0, 0, 0, 0}},
        {7, 107, -1, true, {0, 0, 0, 0, 0, 0, 0}},
        {7, 107, 0, true, {0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        _TNK_HALFTONE_INFO ht = base;
        ht.output_type = c.inkSet;
        _ColorManageInfo* cm = TNKCreateClrMgr(c.inkSet, 1, 0, mgr);
        ASSERT_NE(nullptr, cm);
        _TNK_OPTION_INFO opt = o;
        opt.clear_flag = c.clearFlag;
        const int n = TNKGetLutColorNum(cm);
        const _TNK_IMAGE_INFO image{c.inputType, 1, c.inputType == 3 ? 3 : n, 0, 16};
        _HtControlInfo* ctl = TNKCreateHtController(&image, &ht, &opt, &v, cm, mgr);
        const std::string what = std::to_string(c.inkSet) + "/" + std::to_string(c.clearFlag);
        ASSERT_EQ(c.ok, ctl != nullptr) << what;
        if (!ctl)
            continue;
        // Goes through all twelve flags, not just the n in use, so that stray values past the last
        // ink are caught.
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(i < n ? c.flags[static_cast<size_t>(i)] : 0, ctl->interm->direct_ink_off[i])
                << what << " " << i;
    }
}

// First come calls without a controller, where the entry points report differing codes and the two
// queries give -1 and 0. The rest uses a direct-input controller to tell apart bad arguments
// (8252, 8262) from a conversion that fails later (8253, 8263).
TEST_F(ColorCvt, HalftoneControllerChecksLineCalls)
{
    EXPECT_EQ(8251, TNKHalftone(nullptr, nullptr, nullptr, nullptr, nullptr, 1, 0, 1, 0));
    EXPECT_EQ(8261, TNKConvertColor(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1, 0, 1, 0));
    EXPECT_EQ(8241, TNKStartPage(nullptr, nullptr, mgr));
    EXPECT_EQ(8221, TNKSetResourceData(nullptr, nullptr, nullptr, mgr));
    EXPECT_EQ(8201, TNKSetHybridED(nullptr, nullptr, nullptr, nullptr, nullptr, mgr));
    EXPECT_EQ(-1, TNKGetColorConvertMode(nullptr));
    EXPECT_EQ(0, TNKNeedLut(nullptr));

    const _TNK_HALFTONE_INFO ht{1, 1, 0, 0, 3, 720, 720, 1, 0, 1, 1};
    _ColorManageInfo* cm = TNKCreateClrMgr(1, 1, 0, mgr);
    const _TNK_IMAGE_INFO image{104, 1, 4, 0, 16};
    _HtControlInfo* ctl = TNKCreateHtController(&image, &ht, &o, &v, cm, mgr);
    ASSERT_NE(nullptr, ctl);
    EXPECT_EQ(5, TNKGetColorConvertMode(ctl));
    EXPECT_EQ(0, TNKIfLutType3D4D(ctl));
    // Recognisable values, to show below that calls refused for their arguments do not reset the
    // written range.
    ctl->interm->written_start = 3;
    ctl->interm->written_end = 9;
    std::vector<uint8_t> ink(64, 5);
    const void* in[] = {ink.data(), ink.data(), ink.data(), ink.data()};
    // One of size, offset and line number is negative in each round, so each check is reached by
    // itself.
    for (auto args : {std::vector<int>{-1, 0, 0}, {1, -1, 0}, {1, 0, -1}}) {
        EXPECT_EQ(8252, TNKHalftone(ctl, nullptr, nullptr, in, nullptr, args[0], args[1], 1, args[2]));
        EXPECT_EQ(8262,
                  TNKConvertColor(ctl, nullptr, nullptr, nullptr, in, nullptr, args[0], args[1], 1, args[2]));
    }
    EXPECT_EQ(3, ctl->interm->written_start);
    EXPECT_EQ(9, ctl->interm->written_end);
    int start = 0, length = 0;
    std::vector<uint8_t*> out(8, ink.data());
    // Ink amounts cannot be delivered from direct input, so this fails although the arguments are
    // in range.
    EXPECT_EQ(8263, TNKConvertColor(ctl, out.data(), &start, &length, in, nullptr, 16, 0, 1, 0)); // direct
    EXPECT_EQ(8253, TNKHalftone(ctl, out.data(), nullptr, in, nullptr, 16, 0, 3, 0)); // three lines
    // Ending a page succeeds even though no page was started on this controller.
    EXPECT_EQ(0, TNKEndPage(ctl));
}

// Ink-amount mode in monochrome tone: 16-bit amounts from the tone table, byte counts doubled.
TEST_F(ColorCvt, MonochromeToneAmountsComeFromTheToneTable)
{
    JobResources res(mgr);
    const _TNK_HALFTONE_INFO ht = HalftoneOf(kPrintModes[4], 7);
    _PXCL2DataInfo* set = BuildJobData(res, ht, 3, o, v);
    ASSERT_NE(nullptr, set);
    constexpr int W = 20;
    const _TNK_IMAGE_INFO image{3, 1, 3, 0, W};
    _HtControlInfo* ctl = TNKCreateHtController(&image, &ht, &o, &v, res.cm, mgr);
    ASSERT_NE(nullptr, ctl);
    ASSERT_EQ(0, TNKSetColorCvtData(ctl->cvt, set, res.cm));
    const auto* lut = static_cast<const _PXCL2LutMCTPDataInfo*>(TNKGetLutMCTPData(set, 0));
    ASSERT_NE(nullptr, lut);
    const int inks = TNKGetOutputColorNum(res.cm);
    ASSERT_EQ(inks, lut->ink_num);

    std::vector<uint8_t> line(3 * W);
    // The sums wrap in a byte: x = 19, c = 2 gives 387, stored as 131. That does no harm, since
    // the expected tone is computed from the stored bytes.
    for (int x = 0; x < W; ++x)
        for (int c = 0; c < 3; ++c)
            line[static_cast<size_t>(3 * x + c)] = static_cast<uint8_t>(x * 13 + c * 70);
    const void* in[] = {line.data(), line.data() + 1, line.data() + 2};
    // One plane per ink for each of two lines, with two bytes per pixel. The 0xEE filler shows
    // which bytes the call leaves alone.
    std::vector<std::vector<uint8_t>> planes(static_cast<size_t>(2 * inks),
                                             std::vector<uint8_t>(2 * W, 0xEE));
    std::vector<uint8_t*> out;
    for (auto& p : planes)
        out.push_back(p.data());
    int start = -1, length = -1;
    ASSERT_EQ(0, TNKConvertColor(ctl, out.data(), &start, &length, in, nullptr, 10, 5, 1, 0));
    // Start and length are in bytes: offset 5 becomes 10 and ten pixels become 20.
    EXPECT_EQ(10, start);
    EXPECT_EQ(20, length);
    for (int i = 0; i < inks; ++i)
        for (int x = 0; x < W; ++x) {
            const uint8_t* p = planes[static_cast<size_t>(i)].data();
            if (x < 5 || x >= 15) {
                EXPECT_EQ(0xEE, p[2 * x]);
                continue;
            }
            const uint8_t* px = line.data() + 3 * x;
            // Pixel 5 holds 65, 135, 205, so its tone is 12170 / 100 = 121 and ink i comes from
            // table entry 121 * inks + i.
            const int tone = (30 * px[0] + 59 * px[1] + 11 * px[2]) / 100;
            const int amount = lut->table[tone * inks + i] & 0xFFFF;
            // The amount is stored low byte first.
            EXPECT_EQ(amount, p[2 * x] | (p[2 * x + 1] << 8)) << i << " " << x;
        }
    // Line 1 of a single line is not written.
    EXPECT_EQ(0xEE, planes[static_cast<size_t>(inks)][10]);
}
