// The binarize controller and every-colour driver on the sample model's job data: mode choice, the
// set-up checks, plane layout, the error row carried from line to line, switch positions and SML rates.
#include "JobModel.h"

#include "tnk/TnkBinarizeControl.h"
#include "tnk/TnkHtData.h"

#include <memory>

using namespace tnktest;

namespace {

// Drives the binarize controller with synthetic ink rows and compares its planes, tables and
// return codes with values worked out by hand. Tests that print lines call Start to build job
// data, controller and intermediate record, then Fill to write the ink rows, then Line to run the
// driver into planes. Those records are fixture members, so a second Start replaces them and gives
// a test a fresh state to compare with. The other tests stop after Start or call the engine's
// functions directly.
const char kMarker[] = "DUTY_FACTOR_MODE";
constexpr int kWidth = 100;

class BinarizeDriver : public MemFixture
{
protected:
    void SetUp() override
    {
        MemFixture::SetUp();
        res.reset(new JobResources(mgr));
        ASSERT_TRUE(res->ok);
        // One generator serves the whole test; a second Start does not rewind it.
        rnd = TNKCreateRandNum(mgr);
    }
    void TearDown() override
    {
        // The resources were created on mgr, so they go before the base fixture takes it down.
        res.reset();
        MemFixture::TearDown();
    }
    // Job data, controller and intermediate record of print mode m; false when a step fails.
    bool Start(int m, bool hybrid = true)
    {
        ht = HalftoneOf(kPrintModes[m], 0);
        o = DefaultOption();
        const _SET_VALUE_PARAM_INFO v = DefaultValues(o);
        _TnkHtRequest req;
        // Reading comes first because the steps below work from res->rc and res->cm.
        if (TNKGetHtRequest(3, 0, &req) != 0 || res->Read(ht, &o) != 0)
            return false;
        set = TNKCreatePXCL2Data(res->rc, &req, &ht, &o, &v, &res->cb, res->cm, mgr, kMarker);
        ctl = TNKCreateBinarizeController(&ht, &o, 1, kWidth, 1, res->cm, mgr);
        if (!set || !ctl || TNKSetBinarizeData(ctl, set, res->cm, mgr) != 0)
            return false;
        // Two colour counts are kept apart: inks is the number of ink rows per line in the
        // intermediate record, n the number of output planes per line.
        inks = TNKGetLutColorNum(res->cm);
        n = TNKGetHalftoneColorNum(res->cm);
        const int off[12] = {};
        interm = TNKCreateIntermediateData(inks, kWidth, 1, 1, off, -1, mgr);
        if (!interm)
            return false;
        // Two lines of n planes, zeroed on each Start. A plane has 29 bytes: 25 hold 100 pixels at
        // 2 bits, and 4 are spare.
        planes.assign(static_cast<size_t>(2 * n), std::vector<uint8_t>(kWidth / 4 + 4, 0));
        // Passing hybrid as false leaves this step to the test, which can then try set-ups that
        // are meant to fail.
        if (hybrid && ht.ht_type != 3)
            return TNKSetHybridEDBinarize(ctl, &ht, 1, 1, res->cm, interm, rnd, mgr) == 0;
        return true;
    }
    // Every ink row of both lines valid and filled with a ramp; written area start..end.
    void Fill(int start, int end, int seed = 0)
    {
        std::vector<const void*> valid(static_cast<size_t>(2 * inks), interm);
        TNKSetValidInput(interm, valid.data(), 2);
        for (int i = 0; i < inks; ++i)
            for (unsigned l = 0; l < 2; ++l) {
                uint8_t* row = TNKGetInkQuantityBuf(interm, i, l);
                for (int x = 0; x < kWidth; ++x)
                    row[x] = static_cast<uint8_t>((x * 5 + i * 31 + l * 7 + seed) % 256);
            }
        TNKSetWritingArea(interm, start, end);
    }
    int Line(int v, int lines = 2)
    {
        std::vector<uint8_t*> p;
        for (auto& b : planes)
            p.push_back(b.data());
        // Starts at 0 so that the -1 expected after a successful call must have been written by
        // the driver. Planes are not cleared between calls: a call for one line leaves the second
        // line's planes as they were.
        int gen = 0;
        const int r = TNKBinarize(ctl, interm, rnd, p.data(), &gen, lines, v, nullptr);
        if (r == 0) {
            EXPECT_EQ(-1, gen);
        }
        return r;
    }

    std::unique_ptr<JobResources> res;
    _TNK_HALFTONE_INFO ht{};
    _TNK_OPTION_INFO o{};
    _PXCL2DataInfo* set = nullptr;
    _BinarizeControlInfo* ctl = nullptr;
    _IntermediateInfo* interm = nullptr;
    _RandNumInfo* rnd = nullptr;
    int inks = 0, n = 0;
    std::vector<std::vector<uint8_t>> planes;
};

} // namespace

TEST(BinarizeModes, ControllerChecksAndModeRows)
{
    // The same first two arguments give 2 or 0 depending on the third, so the mode is chosen per
    // value of that argument and not per output type alone.
    EXPECT_EQ(2, TNKGetBinarizeMode(1, 6, 3));
    EXPECT_EQ(0, TNKGetBinarizeMode(1, 6, 4));
    EXPECT_EQ(0, TNKGetBinarizeMode(11, 5, 0));
    EXPECT_EQ(2, TNKGetBinarizeMode(38, 5, 11));
    EXPECT_EQ(1, TNKGetBinarizeMode(11, 3, 7));
    EXPECT_EQ(0, TNKGetBinarizeMode(1, 4, 0));
    int rows = 0;
    // The table ends at a row whose output_type is -1, which is not counted. Adding or removing a
    // row means changing the 44 below.
    for (const HybridEdModeRow* r = hybridEdMode; r->output_type != -1; ++r)
        ++rows;
    EXPECT_EQ(44, rows);
    for (int t : {3, 5, 6})
        EXPECT_EQ(0, TNKCheckHtType(t));
    for (int t : {0, 4, 7})
        EXPECT_EQ(1, TNKCheckHtType(t));
}

TEST_F(BinarizeDriver, ControllerRefusesDepthsItCannotServe)
{
    const _TNK_OPTION_INFO opt = DefaultOption();
    // The controller takes res->cm, so the resources are read even though no line is printed.
    ASSERT_EQ(0, res->Read(HalftoneOf(kPrintModes[0], 0), &opt));
    const struct
    {
        int bpc, ht, mode, detail;
    } cases[] = {{34, 3, 4, 8401}, {34, 6, 1, 8402}, {2, 4, 1, 0}};
    for (const auto& c : cases) {
        _TNK_HALFTONE_INFO h = HalftoneOf(kPrintModes[0], 0);
        h.bit_per_color = c.bpc;
        h.ht_type = c.ht;
        // Cleared for each case, because the last one expects a refusal with detail 0 and would
        // otherwise see the 8402 of the case before it.
        TNKSetErrorInfo(0);
        EXPECT_EQ(nullptr, TNKCreateBinarizeController(&h, &opt, c.mode, kWidth, 1, res->cm, mgr));
        EXPECT_EQ(c.detail, TNKGetErrorInfo(nullptr));
    }
    TNKSetErrorInfo(0);
    EXPECT_EQ(0, TNKGetBnrzSmlGradNum(nullptr));
    EXPECT_EQ(0, TNKGetBnrzDthThreshAddition(nullptr));
    EXPECT_EQ(0, TNKIfUseDth(nullptr));
}

TEST_F(BinarizeDriver, OrderedDitherPlanesAreLineTimesColoursPlusColour)
{
    ASSERT_TRUE(Start(0));
    EXPECT_EQ(8192, TNKGetBnrzDthThreshAddition(ctl));
    EXPECT_EQ(1, TNKGetBnrzDthDataType(ctl));
    EXPECT_EQ(0, TNKIfUseUBEC(ctl));
    EXPECT_EQ(256, TNKGetBnrzSmlGradNum(ctl));
    Fill(3, 90);
    // Three lines are one more than the driver accepts. It must refuse before writing, so the
    // planes are still all zero afterwards.
    EXPECT_EQ(1, Line(0, 3));
    for (auto& p : planes)
        for (uint8_t b : p)
            ASSERT_EQ(0, b);
    ASSERT_EQ(0, Line(0));
    // Each plane equals the kernel run by hand on its colour's row and level table.
    _BinarizeEveryColorInfo* e = ctl->every;
    for (int l = 0; l < 2; ++l)
        for (int c = 0; c < n; ++c) {
            // A colour has a different index in each place: c picks the plane, the LUT order of
            // its code picks the ink row, and its output order picks the dither data. The local o
            // hides the fixture's option record.
            const int code = TNKGetHalftoneColorCode(res->cm, c);
            const int o = TNKGetOutputColorOrder(res->cm, code);
            const _PXCL2SmlDataEveryColorInfo* t =
                TNKGetRnrzSmlTable(e->runtime_sml, code, 0, 0, 255, 1, nullptr, res->cm, 1);
            ASSERT_NE(nullptr, t);
            const uint32_t* levels[2] = {reinterpret_cast<const uint32_t*>(t->rate),
                                         reinterpret_cast<const uint32_t*>(t->rate)};
            std::vector<uint8_t> expect(planes[0].size(), 0);
            const uint8_t* row = TNKGetInkQuantityBuf(interm, TNKGetLutColorOrder(res->cm, code), l);
            // The start 3 and the count 87 are the written area 3..90 set by Fill.
            DitherFuncTable[0].in8(expect.data(), nullptr, row, nullptr, levels,
                                   TNKGetDthDataSingleInfo(e->runtime_dither, l, o),
                                   TNKGetDthOffDataSingleInfo(e->runtime_dither, l, o), 3, 87, l);
            EXPECT_EQ(expect, planes[l * n + c]) << "line " << l << " colour " << c;
        }
}

TEST_F(BinarizeDriver, HybridErrorRowCarriesAndReseedsAfterAGap)
{
    // Mode 1: ink set 1 with hybrid error diffusion on every colour of its row.
    ASSERT_TRUE(Start(1));
    EXPECT_EQ(4, n);
    Fill(0, kWidth);
    ASSERT_EQ(0, TNKSetHtSwitchPos(ctl, nullptr, 0, mgr));
    ASSERT_EQ(0, TNKResetBnrzErrorBuffer(ctl, rnd));
    ASSERT_EQ(0, Line(0));
    ASSERT_EQ(0, Line(2));
    // A copy is needed because the next Line writes into the same planes.
    const auto afterCarry = planes;
    // Line 7 after line 3: the row is reseeded at 7, as a fresh record would be.
    ASSERT_EQ(0, Line(7, 1));
    const auto gap = planes;
    ASSERT_TRUE(Start(1));
    Fill(0, kWidth);
    _BinarizeEveryColorInfo* e = ctl->every;
    for (int c = 0; c < n; ++c)
        ASSERT_EQ(0, TNKSetHybridEDErrorBuffInitialValue(e->hybrid[c], rnd, 7));
    for (int c = 0; c < n; ++c)
        TNKSetHybridEDVPostion(e->hybrid[c], 6);
    ASSERT_EQ(0, Line(7, 1));
    for (int c = 0; c < n; ++c)
        EXPECT_EQ(gap[c], planes[c]) << c;
    EXPECT_NE(afterCarry, gap);
}

TEST_F(BinarizeDriver, HybridSetupFailsForAColourWithoutErrorDiffusion)
{
    // Output type 2's row covers three colours; the fourth would fail every line, so the set-up refuses.
    ASSERT_TRUE(Start(1, false));
    _TNK_HALFTONE_INFO h = ht;
    h.output_type = 2;
    // A separate controller for the altered copy: creating it and giving it data both succeed, so
    // the refusal comes from the hybrid set-up alone.
    _BinarizeControlInfo* c = TNKCreateBinarizeController(&h, &o, 1, kWidth, 1, res->cm, mgr);
    ASSERT_NE(nullptr, c);
    ASSERT_EQ(0, TNKSetBinarizeData(c, set, res->cm, mgr));
    EXPECT_EQ(1, TNKSetHybridEDBinarize(c, &h, 1, 1, res->cm, interm, rnd, mgr));
    // 16-bit samples: no hybrid record can be built.
    EXPECT_EQ(1, TNKSetHybridEDBinarize(ctl, &ht, 1, 2, res->cm, interm, rnd, mgr));
    // The same controller accepts 8-bit samples after refusing 16-bit ones, so a refused set-up
    // must leave it usable.
    EXPECT_EQ(0, TNKSetHybridEDBinarize(ctl, &ht, 1, 1, res->cm, interm, rnd, mgr));
}

TEST_F(BinarizeDriver, SwitchPositionsPickTheArea)
{
    ASSERT_TRUE(Start(0));
    _RuntimeDitherInfo* rd = ctl->every->runtime_dither;
    const int areas = TNKGetPXCL2DthAreaNum(rd->mgr);
    // The first element is the number of positions, and the positions follow. A position belongs
    // to the area it opens: 99 is still in area 0 and 100 is already in area 1.
    const int one[] = {1, 100};
    ASSERT_EQ(0, TNKSetHtSwitchPos(ctl, one, 0, mgr));
    EXPECT_EQ(0, TNKGetDthArea(rd, 99));
    EXPECT_EQ(1, TNKGetDthArea(rd, 100));
    const int bad[] = {2, 100, 50};
    TNKSetErrorInfo(0);
    // These results are checked only for dither data with a single area: the descending pair 100,
    // 50 is refused with 8302, while the pair 0, 0 is accepted.
    if (areas == 1) {
        EXPECT_EQ(1, TNKSetHtSwitchPos(ctl, bad, 0, mgr));
        EXPECT_EQ(8302, TNKGetErrorInfo(nullptr));
        const int same[] = {2, 0, 0};
        EXPECT_EQ(0, TNKSetHtSwitchPos(ctl, same, 0, mgr));
    }
    TNKSetErrorInfo(0);
    const int three[] = {3, 10, 20, 30};
    EXPECT_EQ(1, TNKSetHtSwitchPos(ctl, three, 1, mgr));
    EXPECT_EQ(8303, TNKGetErrorInfo(nullptr));
    // A null list is accepted with 0 as the third argument, as the hybrid test uses it, but not
    // with 2.
    EXPECT_EQ(1, TNKSetHtSwitchPos(ctl, nullptr, 2, mgr));
    TNKSetErrorInfo(0);
}

TEST_F(BinarizeDriver, RateScalesTheWorkingLevels)
{
    ASSERT_TRUE(Start(0));
    _BinarizeEveryColorInfo* e = ctl->every;
    const int code = TNKGetHalftoneColorCode(res->cm, 0);
    const _PXCL2SmlDataEveryColorInfo* t =
        TNKGetRnrzSmlTable(e->runtime_sml, code, 0, 0, 255, 1, nullptr, res->cm, 1);
    ASSERT_NE(nullptr, t);
    // Copied because the call with another rate may rebuild the working table in place.
    const std::vector<int> full(t->rate, t->rate + 256);
    EXPECT_EQ(t, TNKGetRnrzSmlTable(e->runtime_sml, code, 0, 0, 255, 1, nullptr, res->cm, 1));
    t = TNKGetRnrzSmlTable(e->runtime_sml, code, 0, 0, 128, 1, nullptr, res->cm, 1);
    ASSERT_NE(nullptr, t);
    // The scaled level is truncated, not rounded: 1000 at rate 128 is 128000 / 255, which gives
    // 501.
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(static_cast<int>(static_cast<uint32_t>(full[i]) * 128 / 255), t->rate[i]) << i;
    // Three levels per grade cannot be served from this print mode's table of one dot size, so the
    // result is null.
    EXPECT_EQ(nullptr, TNKGetRnrzSmlTable(e->runtime_sml, code, 0, 0, 255, 1, nullptr, res->cm, 3));
}

TEST_F(BinarizeDriver, DefaultDataShift)
{
    _DataShiftInfo* ds = TNKCreateDataShift(nullptr, nullptr, mgr);
    ASSERT_NE(nullptr, ds);
    // Built from two null arguments, the record uses one head: head 0 at the full rate of 255 with
    // the nozzle equal to the position, 5. Head 1 gets rate 0 and nozzle -1.
    EXPECT_EQ(1, TNKGetUseHeadNum(ds, 5, 2));
    EXPECT_EQ(255, TNKGetUseSmlRate(ds, 5, 2, 0));
    EXPECT_EQ(0, TNKGetUseSmlRate(ds, 5, 2, 1));
    EXPECT_EQ(5, TNKGetUseNozzleNumber(ds, 5, 2, 0));
    EXPECT_EQ(-1, TNKGetUseNozzleNumber(ds, 5, 2, 1));
    EXPECT_EQ(0, TNKIsDataShiftCorrection(ds));
    EXPECT_EQ(1, TNKDataShiftGetCorrection(ds, -1));
    // Null gives -1, not 0, so a caller that only tests for nonzero would take a missing record
    // for a corrected one.
    EXPECT_EQ(-1, TNKIsDataShiftCorrection(nullptr));
}
