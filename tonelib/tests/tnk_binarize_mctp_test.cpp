// Monochrome-tone binarization on the sample model: the working levels of conversion modes 4 (tone
// index through the tone table) and 6 (16-bit ink amounts), and whole lines through the driver.
#include "JobModel.h"

#include "tnk/TnkBinarizeControl.h"
#include "tnk/TnkHtData.h"
#include "tnk/TnkLutMctp.h"

#include <memory>

using namespace tnktest;

namespace {

const char kMarker[] = "DUTY_FACTOR_MODE";
constexpr int kWidth = 64;

class MctpBinarize : public JobFixture
{
protected:
    // Job data and binarize controller of print mode m for the monochrome-tone intent.
    bool Start(int m, int input)
    {
        ht = HalftoneOf(kPrintModes[m], 7);
        o = DefaultOption();
        const _SET_VALUE_PARAM_INFO v = DefaultValues(o);
        if (TNKGetHtRequest(input, 7, &req) != 0 || res->Read(ht, &o) != 0)
            return false;
        set = TNKCreatePXCL2Data(res->rc, &req, &ht, &o, &v, &res->cb, res->cm, mgr, kMarker);
        ctl = TNKCreateBinarizeController(&ht, &o, req.cvt_mode, kWidth, 1, res->cm, mgr);
        rnd = TNKCreateRandNum(mgr);
        return set && ctl && rnd && TNKSetBinarizeData(ctl, set, res->cm, mgr) == 0;
    }
    // The corrected levels of a colour (256 grades x dot sizes).
    std::vector<int> Corrected(int code)
    {
        const _PXCL2SmlDataInfo* sml = TNKGetSDMOrgSmlTable(TNKGetSmlDataMgr(set, 0, 0));
        const auto& col = sml->color[TNKGetOutputColorOrder(res->cm, code)];
        std::vector<int> c(static_cast<size_t>(col.grad_num) * col.dot_num);
        EXPECT_EQ(0, TNKGetSDMSmlTable(c.data(), TNKGetSmlDataMgr(set, 0, 0), code));
        return c;
    }
    // Running sums from the largest size, as the kernels read three levels per grade.
    static void RunningSums(std::vector<int>& r, int d)
    {
        for (size_t l = 0; l + d <= r.size(); l += d)
            for (int k = d - 2; k >= 0; --k)
                r[l + k] += r[l + k + 1];
    }

    _TNK_HALFTONE_INFO ht{};
    _TNK_OPTION_INFO o{};
    _TnkHtRequest req{};
    _PXCL2DataInfo* set = nullptr;
    _BinarizeControlInfo* ctl = nullptr;
    _RandNumInfo* rnd = nullptr;
};

// Mode 4: the level of tone t is the corrected level at the tone table's 16-bit amount of the ink,
// interpolated between grades and rounded half away from zero.
TEST_F(MctpBinarize, ToneLevelsFollowTheToneTable)
{
    for (int mode : {0, 2}) { // one dot size, 1 bit; three dot sizes, 2 bits
        SCOPED_TRACE("mode " + std::to_string(mode));
        ASSERT_TRUE(Start(mode, 3));
        ASSERT_EQ(4, req.cvt_mode);
        const auto* lut = static_cast<const _PXCL2LutMCTPDataInfo*>(TNKGetLutMCTPData(set, 0));
        ASSERT_NE(nullptr, lut);
        const int K = TNKGetLutColorNum(res->cm), lps = ht.bit_per_color == 1 ? 1 : 3;
        _RuntimeSmlInfo* rs = ctl->every->runtime_sml;
        for (int c = 0; c < TNKGetHalftoneColorNum(res->cm); ++c) {
            const int code = TNKGetHalftoneColorCode(res->cm, c), g = TNKGetLutColorOrder(res->cm, code);
            const std::vector<int> C = Corrected(code);
            const int d = static_cast<int>(C.size() / 256);
            std::vector<int> expect(C.size());
            for (int t = 0; t < 256; ++t) {
                const int a = std::min(0xFFFF, std::max(0, lut->table[t * K + g])), e = a >> 8, f = a & 0xFF;
                for (int k = 0; k < d; ++k) {
                    if (e >= 255) {
                        expect[t * d + k] = C[255 * d + k];
                        continue;
                    }
                    const int diff = (C[(e + 1) * d + k] - C[e * d + k]) * f;
                    expect[t * d + k] =
                        C[e * d + k] + (diff >= 0 ? (diff + 128) / 256 : -((-diff + 128) / 256));
                }
            }
            RunningSums(expect, d);
            EXPECT_EQ(nullptr,
                      TNKGetRnrzSmlTable(rs, code, 0, 0, 255, 4, nullptr, res->cm, lps)); // no tone table
            const _PXCL2SmlDataEveryColorInfo* T =
                TNKGetRnrzSmlTable(rs, code, 0, 0, 255, 4, lut, res->cm, lps);
            ASSERT_NE(nullptr, T) << code;
            ASSERT_EQ(std::vector<int>(T->rate, T->rate + 256 * lps), expect) << code;
        }

        // A whole line pair: each plane is the MCTP kernel over the tone row with the colour's levels.
        const int off[12] = {};
        _IntermediateInfo* interm = TNKCreateIntermediateData(K, kWidth, 1, 1, off, -1, mgr);
        ASSERT_NE(nullptr, interm);
        std::vector<const void*> valid(static_cast<size_t>(2 * K), interm);
        TNKSetValidInput(interm, valid.data(), 2);
        for (unsigned l = 0; l < 2; ++l) {
            uint8_t* row = TNKGetInkQuantityBuf(interm, 0, l);
            for (int x = 0; x < kWidth; ++x)
                row[x] = static_cast<uint8_t>(x * 4 + l * 3);
        }
        TNKSetWritingArea(interm, 0, kWidth);
        const int n = TNKGetHalftoneColorNum(res->cm);
        std::vector<std::vector<uint8_t>> planes(2 * n, std::vector<uint8_t>(kWidth / 4 + 4, 0));
        std::vector<uint8_t*> p;
        for (auto& b : planes)
            p.push_back(b.data());
        EXPECT_EQ(1, TNKBinarize(ctl, interm, rnd, p.data(), nullptr, 2, 0, nullptr));
        ASSERT_EQ(0, TNKBinarize(ctl, interm, rnd, p.data(), nullptr, 2, 0, lut));
        const DitherKernel kernel = MCTPDitherFuncTable[ht.bit_per_color == 1 ? 0 : 1].in8;
        bool inked = false;
        for (int l = 0; l < 2; ++l)
            for (int c = 0; c < n; ++c) {
                const int code = TNKGetHalftoneColorCode(res->cm, c),
                          out = TNKGetOutputColorOrder(res->cm, code);
                const _PXCL2SmlDataEveryColorInfo* T =
                    TNKGetRnrzSmlTable(rs, code, 0, 0, 255, 4, lut, res->cm, lps);
                const uint32_t* levels[2] = {reinterpret_cast<const uint32_t*>(T->rate),
                                             reinterpret_cast<const uint32_t*>(T->rate)};
                std::vector<uint8_t> expect(planes[0].size(), 0);
                kernel(expect.data(), nullptr, TNKGetInkQuantityBuf(interm, 0, l), nullptr, levels,
                       TNKGetDthDataSingleInfo(ctl->every->runtime_dither, l, out),
                       TNKGetDthOffDataSingleInfo(ctl->every->runtime_dither, l, out), 0, kWidth, l);
                EXPECT_EQ(expect, planes[l * n + c]) << "line " << l << " colour " << c;
                for (uint8_t b : planes[l * n + c])
                    inked = inked || b != 0;
            }
        EXPECT_TRUE(inked);
    }
}

// Mode 6: the corrected levels spread over 16-bit amounts, 256 steps per grade; amounts from the last
// grade's on print as the last grade.
TEST_F(MctpBinarize, DirectLevelsSpreadOverSixteenBitAmounts)
{
    ASSERT_TRUE(Start(0, 112));
    ASSERT_EQ(6, req.cvt_mode);
    _RuntimeSmlInfo* rs = ctl->every->runtime_sml;
    const int code = TNKGetHalftoneColorCode(res->cm, 1);
    const std::vector<int> C = Corrected(code);
    ASSERT_EQ(256u, C.size());
    const _PXCL2SmlDataEveryColorInfo* T = TNKGetRnrzSmlTable(rs, code, 0, 0, 255, 6, nullptr, res->cm, 1);
    ASSERT_NE(nullptr, T);
    ASSERT_EQ(65535, T->grad_num);
    for (int x : {0, 1, 127, 128, 255, 256, 300, 4096 + 77, 65279, 65280, 65281, 65534}) {
        int expect;
        if (x >= 65280) {
            expect = C[255];
        } else {
            const int e = x >> 8, j = x & 0xFF, diff = C[e + 1] - C[e];
            expect = C[e] + (diff >= 0 ? (diff * j + 128) / 256 : (diff * j - 128) / 256);
        }
        EXPECT_EQ(expect, T->rate[x]) << x;
    }
    // Half rate halves the levels before they are spread.
    const _PXCL2SmlDataEveryColorInfo* half = TNKGetRnrzSmlTable(rs, code, 0, 0, 128, 6, nullptr, res->cm, 1);
    ASSERT_NE(nullptr, half);
    EXPECT_EQ(static_cast<int>(static_cast<uint32_t>(C[255]) * 128 / 255), half->rate[65534]);
}

} // namespace
