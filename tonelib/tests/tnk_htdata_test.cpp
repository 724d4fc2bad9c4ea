// Dither data layouts and the halftone data set built from the sample model for every mode and intent.
#include "JobModel.h"

#include "tnk/TnkHtData.h"

#include <array>

using namespace tnktest;

namespace {

// Builds halftone data sets from the sample model and checks what they hand out: LUTs, rates,
// dither records and a packed user table. The fixture's Build runs request, resource read and
// creation in that order, because creation takes the res->rc and res->cm that the read was made
// for. The layout test skips the set and creates dither managers straight from res->rc, comparing
// them with the resource's own thresholds. The last test needs no resources: it checks the table
// that maps input and intent to a request.
const char kMarker[] = "DUTY_FACTOR_MODE";

class HtData : public JobFixture
{
protected:
    // Returns null before creation when the request or the resource read fails, so a null alone
    // does not show which step refused; the tests that expect a refusal therefore also compare the
    // detail number. reqOut is written once both steps have succeeded and is left as it was
    // otherwise.
    _PXCL2DataInfo* Build(const _TNK_HALFTONE_INFO& ht, int input, const _TNK_OPTION_INFO& o,
                          const _SET_VALUE_PARAM_INFO& v, _TnkHtRequest* reqOut = nullptr)
    {
        _TnkHtRequest req;
        if (TNKGetHtRequest(input, ht.intent_type, &req) != 0 || res->Read(ht, &o) != 0)
            return nullptr;
        if (reqOut)
            *reqOut = req;
        return TNKCreatePXCL2Data(res->rc, &req, &ht, &o, &v, &res->cb, res->cm, mgr, kMarker);
    }
};

TEST_F(HtData, EveryModeAndIntentBuilds)
{
    const _TNK_OPTION_INFO o = DefaultOption();
    const _SET_VALUE_PARAM_INFO v = DefaultValues(o);
    for (const PrintMode& m : kPrintModes)
        for (int intent : kServedIntents) {
            SCOPED_TRACE("mode " + std::to_string(m.number) + " intent " + std::to_string(intent));
            // Intent 1 is asked with four channels, which the request maps to a 4D LUT; input 3
            // with intent 0, for one, gives a 3D LUT.
            const int input = intent == 1 ? 4 : 3;
            TNKSetErrorInfo(0);
            _TnkHtRequest req{};
            _PXCL2DataInfo* set = Build(HalftoneOf(m, intent), input, o, v, &req);
            ASSERT_NE(nullptr, set) << "detail " << TNKGetErrorInfo(nullptr);
            // Each comparison works both ways: a set whose request names a 3D LUT must return a 3D
            // table and also null from the 4D and MCTP getters.
            EXPECT_EQ(req.lut_type == TNK_LUT_TYPE_3D, TNKGetLut3DData(set, 0) != nullptr);
            EXPECT_EQ(req.lut_type == TNK_LUT_TYPE_4D, TNKGetLut4DData(set, 0) != nullptr);
            EXPECT_EQ(req.lut_type == TNK_LUT_TYPE_MCTP, TNKGetLutMCTPData(set, 0) != nullptr);
            EXPECT_NE(nullptr, TNKGetSmlDataMgr(set, 0, 0));
            EXPECT_EQ(0, TNKCheckCoordinationSml(set, 0));
            _PXCL2DthDataMgrInfo* dm = TNKGetDthDataMgr(set, 0);
            ASSERT_NE(nullptr, dm);
            EXPECT_EQ(1, TNKGetPXCL2DthAreaNum(dm));
            EXPECT_EQ(0, TNKDeletePXCL2Data(set, mgr));
        }
}

// Colours 0, 1 and 4 use the 16 x 16 matrix, 2 and 3 the 8 x 8: two distinct plain records.
TEST_F(HtData, DitherLayoutSharingAndOffsets)
{
    ASSERT_EQ(0, res->Read(HalftoneOf(kPrintModes[4], 0)));
    const _DthResManageInfo* rm = TNKGetDthResMgr(res->rc, 0);
    // The first four values are the order, the addition, the bytes per value and the update, which
    // decides whether rows are longer than the matrix.
    const _TnkDthLayout order1{1, 8192, 2, 4, 1, 1};
    _PXCL2DthDataMgrInfo* m = TNKCreatePXCL2DthDataMgr(res->rc, 0, &order1, res->cm, mgr);
    ASSERT_NE(nullptr, m);
    EXPECT_EQ(2, TNKGetPXCL2DthDataNum(m));
    // The list getter is given no capacity, so the array itself must have room for every distinct
    // record; here two entries are filled.
    _PXCL2DthDataSingleInfo* list[72];
    EXPECT_EQ(2, TNKGetPXCL2DthSingleInfoDataList(m, list));
    const int n = TNKGetOutputColorNum(res->cm);
    // Sharing is checked in both directions: colours 0 and 1 have the same matrix and must give
    // one pointer, while 0 and 2 differ and must give two.
    for (int o = 0; o < n; ++o)
        for (int j = 0; j < o; ++j)
            EXPECT_EQ(TNKIsSameDth(rm, 0, o, 0, j) == 1, TNKGetPXCL2DthDataMgrDthSingleInfo(m, 0, o) ==
                                                             TNKGetPXCL2DthDataMgrDthSingleInfo(m, 0, j));
    for (int o = 0; o < n; ++o) {
        // The search gets the count of 2 from above and returns an index into list; a negative one
        // must stop the test before list[at] is read.
        int at = TNKSherchPXCL2DthSingleInfoData(m, list, 2, 0, o);
        ASSERT_GE(at, 0);
        EXPECT_EQ(list[at], TNKGetPXCL2DthDataMgrDthSingleInfo(m, 0, o));
    }
    EXPECT_EQ(TNKGetPXCL2DthDataMgrDthSingleInfo(m, 0, 1),
              TNKGetPXCL2DthDataMgrDthSingleInfo(m, 5, 1)); // one area
    for (int o = 0; o < TNKGetOutputColorNum(res->cm); ++o) {
        const _PXCL2DthDataSingleInfo* d = TNKGetPXCL2DthDataMgrDthSingleInfo(m, 0, o);
        ASSERT_NE(nullptr, d);
        const int W = d->width, H = d->height;
        // With W = 16 this is (16 + 4) & ~1 = 20, and with W = 8 it is 12, so each row carries
        // four entries beyond the matrix width.
        EXPECT_EQ((W + 4) & ~1, d->row);
        EXPECT_LT(d->shift_v, H);
        for (int y = 0; y < H; ++y)
            for (int i = 0; i < d->row; ++i) {
                // Entries past the width continue into the neighbouring tile, which sits shift_v
                // rows away. With W = 16, entry 17 of row y is column 1 of row (y + shift_v) % H.
                int x = i < W ? i : i - W, yy = i < W ? y : (y + d->shift_v) % H;
                ASSERT_EQ(TNKGetDthResMgrThresh(rm, 0, o, x, yy) + 8192,
                          TNKGetPXCL2DthValue(d, y * d->row + i))
                    << o << ": " << i << "," << y;
            }
        // Offsets are compared per colour, since colours that share one threshold record can still
        // have offsets of their own.
        const int* off = TNKGetPXCL2DthDataMgrDthOffSingleInfo(m, 0, o);
        ASSERT_NE(nullptr, off);
        EXPECT_EQ(TNKGetDthResMgrOffsetH(rm, 0, o), off[0]);
        EXPECT_EQ(TNKGetDthResMgrOffsetV(rm, 0, o), off[1]);
    }
    EXPECT_EQ(0, TNKDeletePXCL2DthDataMgr(m, mgr));

    // Order 2 with 4-byte values: pairs of rows, no addition.
    const _TnkDthLayout order2{2, 0, 4, 2, 1, 1};
    m = TNKCreatePXCL2DthDataMgr(res->rc, 0, &order2, res->cm, mgr);
    ASSERT_NE(nullptr, m);
    const _PXCL2DthDataSingleInfo* d = TNKGetPXCL2DthDataMgrDthSingleInfo(m, 0, 2);
    EXPECT_EQ(d->width, d->row);
    // In this order two rows are interleaved. Counting from 2 x width, value 0 is column 0 of row
    // 2, value 1 is column 0 of row 3, and value 2 is column 1 of row 2.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(TNKGetDthResMgrThresh(rm, 0, 2, i / 2, 2 + i % 2),
                  TNKGetPXCL2DthValue(d, 2 * d->width + i));
    EXPECT_EQ(0, TNKDeletePXCL2DthDataMgr(m, mgr));

    // Update 1 keeps R = W; a third order and 3 data bytes fail.
    const _TnkDthLayout narrow{1, 0, 2, 1, 1, 1}, bad1{3, 0, 2, 4, 1, 1}, bad2{1, 0, 3, 4, 1, 1};
    m = TNKCreatePXCL2DthDataMgr(res->rc, 0, &narrow, res->cm, mgr);
    ASSERT_NE(nullptr, m);
    EXPECT_EQ(TNKGetPXCL2DthDataMgrDthSingleInfo(m, 0, 0)->width,
              TNKGetPXCL2DthDataMgrDthSingleInfo(m, 0, 0)->row);
    EXPECT_EQ(0, TNKDeletePXCL2DthDataMgr(m, mgr));
    EXPECT_EQ(nullptr, TNKCreatePXCL2DthDataMgr(res->rc, 0, &bad1, res->cm, mgr));
    EXPECT_EQ(nullptr, TNKCreatePXCL2DthDataMgr(res->rc, 0, &bad2, res->cm, mgr));
    TNKSetErrorInfo(0);
    EXPECT_EQ(7311, TNKDeletePXCL2DthDataMgr(nullptr, mgr));
    EXPECT_EQ(6901, TNKDeletePXCL2DthData(nullptr, mgr));
    EXPECT_EQ(7001, TNKDeletePXCL2DthOffData(nullptr, mgr));
    TNKSetErrorInfo(0);
}

TEST_F(HtData, DutySetsAndDutyBlocks)
{
    _TNK_OPTION_INFO o = DefaultOption();
    _SET_VALUE_PARAM_INFO v = DefaultValues(o);
    const _TNK_HALFTONE_INFO ht = HalftoneOf(kPrintModes[1], 0);
    // Calibration sets holding duty-factor text are invalid; an ordinary multi_duty then fails with 6151.
    std::memcpy(v.calib_mdf[0], kMarker, 16);
    TNKSetErrorInfo(0);
    EXPECT_EQ(nullptr, Build(ht, 3, o, v));
    EXPECT_EQ(6151, TNKGetErrorInfo(nullptr));
    TNKSetErrorInfo(0);
    // The marker's 16 characters fill the first four ints, so element 4 is the duty and elements 5
    // to 11 must be -1.
    std::memcpy(o.multi_duty, kMarker, 16);
    o.multi_duty[4] = 100;
    for (int i = 5; i < 12; ++i)
        o.multi_duty[i] = -1;
    EXPECT_EQ(nullptr, Build(ht, 3, o, v));
    EXPECT_EQ(6152, TNKGetErrorInfo(nullptr));
    TNKSetErrorInfo(0);
    // Just the duty changes between the refused and the accepted build, so 6152 belongs to the
    // value 100 and not to the form of the block.
    o.multi_duty[4] = 1024;
    _PXCL2DataInfo* set = Build(ht, 3, o, v);
    ASSERT_NE(nullptr, set);
    EXPECT_EQ(0, TNKDeletePXCL2Data(set, mgr));

    // Valid sets are applied: half duty on the first colour halves its curve.
    o = DefaultOption();
    v = DefaultValues(o);
    v.calib_mdf[0][0] = 512;
    set = Build(ht, 3, o, v);
    ASSERT_NE(nullptr, set);
    const _PXCL2SmlCorrectDataInfo* c = TNKGetSmlDataMgr(set, 0, 0)->correct;
    // 512 out of 1024 is one half, and the sum rounds halves up: an entry of 201 gives (402 + 2)
    // >> 2 = 101. Colour 1 keeps its full duty, so its two tables agree.
    EXPECT_EQ((2 * c->color[0].table[0][255] + 2) >> 2, c->color[0].table[1][255]);
    EXPECT_EQ(c->color[1].table[0][255], c->color[1].table[1][255]);
    EXPECT_EQ(0, TNKDeletePXCL2Data(set, mgr));
}

TEST_F(HtData, SecondIntentPatternDitherAndUserTable)
{
    _TNK_OPTION_INFO o = DefaultOption();
    o.intchg_intent_type = 2;
    o.intchg_clear_flag = 0;
    // The block is an ink count of 4, a zero, the entry count 2 in two bytes with the low one
    // first, then two entries of four inks.
    std::vector<uint8_t> user = {4, 0, 2, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    // The option holds a bare pointer into the vector, so user must stay alive and unresized until
    // Build returns.
    o.user_spec_color = user.data();
    _SET_VALUE_PARAM_INFO v = DefaultValues(o);
    v.pd_upper[0][0] = 200;
    v.pd_upper[1][1] = 100;
    _PXCL2DataInfo* set = Build(HalftoneOf(kPrintModes[2], 0), 3, o, v);
    ASSERT_NE(nullptr, set);
    ASSERT_NE(nullptr, TNKGetLut3DData(set, 1));
    EXPECT_NE(TNKGetLut3DData(set, 0), TNKGetLut3DData(set, 1));
    EXPECT_EQ(0,
              std::memcmp(TNKGetLut3DData(set, 0)->nodes, TNKGetLut3DData(set, 1)->nodes, 64 * 64 * 64 * 4));
    // The upper values are set by halftone colour but stored in LUT colour order, so the index has
    // to pass through the colour code first.
    const int h0 = TNKGetHalftoneColorCode(res->cm, 0), h1 = TNKGetHalftoneColorCode(res->cm, 1);
    EXPECT_EQ(
        200, TNKGetLut3DData(set, 0)->pd_upper[TNKGetLutColorOrder(res->cm, h0)]); // no correction: unchanged
    EXPECT_EQ(100, TNKGetLut3DData(set, 1)->pd_upper[TNKGetLutColorOrder(res->cm, h1)]);
    ASSERT_NE(nullptr, TNKGetLutUserData(set));
    // Entry 1, 2, 3, 4 is packed with its second and third inks swapped, which gives 0x04020301.
    // Two entries were supplied, so word 2 stays zero.
    EXPECT_EQ(0x04020301u, TNKGetLutUserData(set)[0]);
    EXPECT_EQ(0u, TNKGetLutUserData(set)[2]);
    EXPECT_EQ(0, TNKDeletePXCL2Data(set, mgr));
}

TEST(HtRequest, ModesByInputAndIntent)
{
    const struct
    {
        int input, intent, rc, mode, lut, grid;
    } cases[] = {{3, 0, 0, 1, 3, 64},  {4, 1, 0, 2, 4, 32}, {3, 7, 0, 4, 17, 256}, {104, 0, 0, 5, 0, 0},
                 {112, 7, 0, 6, 0, 0}, {4, 7, 1, 0, 0, 0},  {102, 0, 1, 0, 0, 0},  {111, 0, 1, 0, 0, 0}};
    for (const auto& c : cases) {
        _TnkHtRequest r;
        ASSERT_EQ(c.rc, TNKGetHtRequest(c.input, c.intent, &r)) << c.input;
        // r is not initialised here, so its fields are compared just for accepted pairs.
        if (c.rc)
            continue;
        EXPECT_EQ(c.mode, r.cvt_mode);
        EXPECT_EQ(c.lut, r.lut_type);
        EXPECT_EQ(c.grid, r.lut_grid);
        EXPECT_EQ(c.lut != 0, r.use_lut);
        EXPECT_EQ(256, r.sml_grade);
        EXPECT_EQ(8192, r.dither.addition);
    }
}

} // namespace
