// SML data: the fixed-point index, the tables built from the sample model, the printer correction
// and the corrected dot rates against a model written here from the formulas.
#include "JobModel.h"

#include "tnk/TnkSmlData.h"

#include <climits>

using namespace tnktest;

namespace {

// Each entry is its position times the step, so the expected values and indexes below can be
// worked out by hand.
std::vector<int> Ramp(int n, int step)
{
    std::vector<int> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        v[i] = step * i;
    return v;
}

TEST(SmlIndex, InterpolationAndInverseLookup)
{
    const std::vector<int> v = Ramp(256, 100);
    // The shift leaves as many fraction bits as fit while the table length shifted by it stays
    // within 65536: 256 << 8, 512 << 7 and 1 << 16 all give exactly that.
    EXPECT_EQ(8, TNKGetSmlIndexShift(256));
    EXPECT_EQ(7, TNKGetSmlIndexShift(512));
    EXPECT_EQ(16, TNKGetSmlIndexShift(1));
    EXPECT_EQ(1850, Interpolation(v.data(), 256, 0x1280)); // entry 18 and half the step to 19
    EXPECT_EQ(1801, Interpolation(v.data(), 256, 0x1202)); // 100 x 2 / 256 rounds to 1
    EXPECT_EQ(0, Interpolation(v.data(), 256, -5));
    // Past the end with the end slope (8 x 100 per entry).
    EXPECT_EQ(25500 + 100, Interpolation(v.data(), 256, 256 << 8));
    // The hint is only the entry where the search starts. Hints below, on and above the entry must
    // all lead to the same index, so the search has to work in both directions.
    for (int i : {1, 2, 17, 128, 254, 255})
        for (int hint : {0, 1, i, 255})
            EXPECT_EQ(i << 8, GetSmlIndex(v.data(), 256, v[i], hint)) << i << " from " << hint;
    EXPECT_EQ((18 << 8) + 128, GetSmlIndex(v.data(), 256, 1850, 3));
    EXPECT_EQ(0, GetSmlIndex(v.data(), 256, -7, 0));
    EXPECT_EQ(0, GetSmlIndex(v.data(), 256, -7, 200));                 // downward to entry 0
    // A search that climbs from a lower hint stops at the last entry, while one that already
    // starts there extrapolates. That is why 99999 gives 255 here and 25600 gives 256 below.
    EXPECT_EQ(255 << 8, GetSmlIndex(v.data(), 256, 99999, 3));         // upward past the end
    EXPECT_EQ((256 << 8) + 0, GetSmlIndex(v.data(), 256, 25600, 255)); // extrapolated from the last entry
}

// Short, flat and huge tables: no read before the table, no division by a zero slope, no overflow.
TEST(SmlIndex, EdgesNeverLeaveTheTable)
{
    // In the second case the index lies 7 entries past the end and adds 56 to the last value 20,
    // not the 70 that the last step alone would give. In the fourth, Interpolation does run on
    // down to -78; only the inverse lookup stays at the last entry.
    const struct
    {
        std::vector<int> v;
        int x, a;
        int interp, index; // expected; index -1: at least the last entry
    } cases[] = {
        {{5, 5, 5, 5}, 40 << 14, 100, 5, 3 << 14},    // no differing entry: no slope
        {{0, 10, 20}, 9 << 14, 60, 76, 113427},       // m = 1: earlier entries clamp at 0
        {{0, 10, 20}, 0, INT_MAX, 0, -1},             // saturates
        {{100, 50, 20}, 5 << 14, 1000, -78, 2 << 14}, // a falling end gives no extrapolation
        {{7}, 3 << 16, 9, 7, 0},
    };
    for (const auto& c : cases) {
        const int n = static_cast<int>(c.v.size());
        SCOPED_TRACE(n);
        EXPECT_EQ(c.interp, Interpolation(c.v.data(), n, c.x));
        // The hint n - 1 starts the lookup on the last entry, the one place from which it may
        // extrapolate.
        if (c.index >= 0)
            EXPECT_EQ(c.index, GetSmlIndex(c.v.data(), n, c.a, n - 1));
        else
            EXPECT_GE(GetSmlIndex(c.v.data(), n, c.a, n - 1), (n - 1) << TNKGetSmlIndexShift(n));
    }
    // The last step is almost INT_MAX / 2, so multiplying it by an index distance does not fit 32
    // bits. The result has to stop at INT_MAX instead of wrapping to a negative value.
    std::vector<int> big = {0, 1, 2, 3, 4, 5, 6, 7, 8, INT_MAX / 2};
    EXPECT_EQ(INT_MAX, Interpolation(big.data(), 10, INT_MAX));
    // Ten entries have shift 12, since 10 << 13 would exceed 65536; 9 << 12 is therefore the last
    // entry.
    EXPECT_GE(GetSmlIndex(big.data(), 10, INT_MAX, 9), 9 << 12);
}

// The record borrows the vector's storage, so the vector must outlive it and must not be resized
// meanwhile. Rates lie level by level with d sizes each, and weights that are not listed stay 0.
_PXCL2SmlDataEveryColorInfo Record(int g, int d, std::vector<int>& rates, std::initializer_list<int> weights)
{
    _PXCL2SmlDataEveryColorInfo r{};
    r.grad_num = g;
    r.dot_num = d;
    int k = 0;
    for (int w : weights)
        r.weight[k++] = w;
    r.rate = rates.data();
    return r;
}

TEST(SmlRecord, SplitAddAndWeights)
{
    std::vector<int> rates = {1, 2, 3, 4, 10, 20, 30, 40};
    _PXCL2SmlDataEveryColorInfo r = Record(2, 4, rates, {1, 2, 3, 4});
    _PXCL2SmlDataEveryColorInfo copy = r;
    // Copying the record copies only the rate pointer, and the split rewrites the rates in place.
    // The copy needs its own vector or it would start from already split data.
    std::vector<int> second = rates;
    copy.rate = second.data();
    // Splitting with 0 keeps the fourth rate of each level in front of two zeros, with 1 the first
    // three rates. The levels close up from four values to three, so level 1 then starts at index
    // 3.
    ASSERT_EQ(0, TNKSplitPXCL2SmlDataEveryColor(&r, 0));
    EXPECT_EQ(3, r.dot_num);
    EXPECT_EQ((std::vector<int>{4, 0, 0, 40, 0, 0}), std::vector<int>(rates.begin(), rates.begin() + 6));
    EXPECT_EQ(1, r.weight[0]);
    EXPECT_EQ(0, r.weight[3]);
    ASSERT_EQ(0, TNKSplitPXCL2SmlDataEveryColor(&copy, 1));
    EXPECT_EQ((std::vector<int>{1, 2, 3, 10, 20, 30}), std::vector<int>(second.begin(), second.begin() + 6));
    EXPECT_EQ(4, copy.weight[0]);
    EXPECT_EQ(0, TNKSplitPXCL2SmlDataEveryColor(&copy, 1)); // 3 sizes: unchanged
    copy.dot_num = 7;
    EXPECT_EQ(1, TNKSplitPXCL2SmlDataEveryColor(&copy, 1));

    std::vector<int> three = {1, 2, 3};
    _PXCL2SmlDataEveryColorInfo t = Record(1, 3, three, {1, 2, 3});
    // Each size takes on the rates of the sizes after it: 1 + 2 + 3 = 6, 2 + 3 = 5, and 3 stays.
    ASSERT_EQ(0, TNKAddRatePXCL2SmlDataEveryColor(&t));
    EXPECT_EQ((std::vector<int>{6, 5, 3}), three);

    std::vector<int> lv = {4080, 0, 1000, 2000};
    // Two levels of two sizes: level 0 gives 4080 x 5 = 20400, level 1 gives 1000 x 5 + 2000 x 10
    // = 25000. A factor of 0x10000 is 1.
    _PXCL2SmlDataEveryColorInfo w = Record(2, 2, lv, {5, 10});
    int out[2];
    const int ones[6] = {0x10000, 0x10000, 0x10000, 0x10000, 0x10000, 0x10000};
    ASSERT_EQ(0, MakeInkWeightTable(&w, ones, out));
    EXPECT_EQ(20400, out[0]);
    EXPECT_EQ(25000, out[1]);
    // Only the first size is halved. Level 0 has no ink in the second size, so its whole sum
    // halves to 10200.
    const int half[6] = {0x8000, 0x10000};
    ASSERT_EQ(0, MakeInkWeightTable(&w, half, out));
    EXPECT_EQ(10200, out[0]);
}

// The model: base curve, curve with factors, inverse lookup and the re-sampled rates.
struct SmlModel
{
    // Covers only the 256 and 512 level tables; another length would need the engine's general
    // rule.
    static int Shift(int n) { return n == 512 ? 7 : 8; }
    // Ink amount per level: weight x rate x factor, summed over the dot sizes in 64 bits. Factors
    // lose their low 8 bits first, so 0x10000 counts as 256 and the rounded division by 256 takes
    // that out again: 5 x 4080 x 128 / 256 = 10200 for a factor of one half.
    static std::vector<int64_t> Curve(const _PXCL2SmlDataEveryColorInfo& c, const int* f)
    {
        std::vector<int64_t> w(static_cast<size_t>(c.grad_num));
        for (int l = 0; l < c.grad_num; ++l) {
            int64_t s = 0;
            for (int k = 0; k < c.dot_num; ++k)
                s += int64_t(c.weight[k]) * c.rate[l * c.dot_num + k] * (f[k] >> 8);
            w[l] = (s + 128) / 256;
        }
        return w;
    }
    // For each level, finds the place on the base curve that has the target's ink amount and
    // blends the two neighbouring rows of rates there. With a strictly rising base and a target
    // equal to it, every level finds itself and the rates come back unchanged.
    static std::vector<int> Rates(const _PXCL2SmlDataEveryColorInfo& c, const std::vector<int64_t>& base,
                                  const std::vector<int64_t>& target)
    {
        const int g = c.grad_num, d = c.dot_num, s = Shift(g);
        std::vector<int> out(static_cast<size_t>(g) * d);
        int prev = 0;
        for (int l = 0; l < g; ++l) {
            int64_t a = target[l], x;
            // Once a level has landed on the last row, a later target equal to the end value stays
            // there. Without prev, a base curve that is flat at its end would send that level back
            // to the first entry of the flat part.
            if ((prev == g - 1 && a >= base[g - 1]) || a > base[g - 1])
                x = int64_t(g - 1) << s;
            else if (a <= base[0])
                x = 0;
            else {
                int i = 1;
                // The loop has no bound of its own. It ends because the branches above leave only
                // amounts above base[0] and up to base[g - 1], and the strict lower comparison
                // also keeps the divisor below from being 0.
                while (!(base[i - 1] < a && a <= base[i]))
                    ++i;
                // Counts back from the upper entry, so the truncated division rounds the index up.
                // Between 100 and 400, the amount 101 lies 299 below the top: 299 x 256 / 300
                // gives 255, and the index is 1 / 256 past the lower entry.
                x = (int64_t(i) << s) - ((base[i] - a) << s) / (base[i] - base[i - 1]);
            }
            int e = static_cast<int>(x >> s), f = static_cast<int>(x & ((1 << s) - 1));
            prev = e;
            // Rounded blend of rows e and e + 1: halfway between 10 and 21 it gives 16. The last
            // row has no successor and is taken as it is.
            for (int k = 0; k < d; ++k)
                out[l * d + k] =
                    e < g - 1 ? static_cast<int>(((1 << (s - 1)) + int64_t((1 << s) - f) * c.rate[e * d + k] +
                                                  int64_t(f) * c.rate[(e + 1) * d + k]) >>
                                                 s)
                              : c.rate[(g - 1) * d + k];
        }
        return out;
    }
};

class SmlJob : public JobFixture
{
protected:
    // Correction ids: a 254-id block with varied ids.
    std::vector<uint8_t> PrinterId(bool zero = false)
    {
        std::vector<uint8_t> b = {' ', 255, 0};
        // The varied ids run from 20 to 219, so they fit a byte and are never 0; the first two are
        // 20 and 57.
        for (int i = 0; i < 254; ++i)
            b.push_back(zero ? 0 : static_cast<uint8_t>((i * 37) % 200 + 20));
        return b;
    }
};

TEST_F(SmlJob, SampleTablesBuildAndCorrectWithIdsAndCalibration)
{
    for (const PrintMode& m : kPrintModes) {
        SCOPED_TRACE("mode " + std::to_string(m.number));
        ASSERT_EQ(0, res->Read(HalftoneOf(m, 0)));
        _ColorManageInfo* cm = res->cm;
        std::vector<uint8_t> ids = PrinterId();
        _TnkByteBlock pid{ids.data(), static_cast<uint32_t>(ids.size())};
        int result = -1;
        _PXCL2SmlDataMgrInfo* mgrIds =
            TNKCreatePXCL2SmlDataMgr(res->rc, 0, 0, 0, 1, &res->ht, nullptr, &pid, cm, mgr, &result);
        ASSERT_NE(nullptr, mgrIds) << TNKGetErrorInfo(nullptr);
        EXPECT_EQ(0, result);
        const _PXCL2SmlDataInfo* sml = TNKGetSDMOrgSmlTable(mgrIds);
        ASSERT_EQ(TNKGetOutputColorNum(cm), sml->color_num);
        const _RateParseInfo* rate = TNKGetRateParser(res->rc, 0);
        const uint8_t* record =
            TNKSearchCorrectMode(TNKGetCfgRateParser(res->rc, 0), m.inkSet, m.bits,
                                 TNKGetMicroStr(res->rc, 0), TNKGetInkSetStr(res->rc, 0), Strncmp);
        _CrctIdParseInfo crct = TNKCreateCrctIdParser(ids.data(), static_cast<uint32_t>(ids.size()));
        bool corrected = false;
        for (int o = 0; o < sml->color_num; ++o) {
            const auto& c = sml->color[o];
            const int code = TNKGetOutputColorCode(cm, o);
            int f[6] = {0x10000, 0x10000, 0x10000, 0x10000, 0x10000, 0x10000};
            // Without a rate parser or a record for the mode, all factors stay 1 and the model
            // returns the base rates.
            if (rate && record)
                for (int k = 0; k < c.dot_num; ++k) {
                    int pos[5];
                    TNKGetCorrectOffset(pos, record, o, k, TNKGetIdPosSize(TNKGetCfgRateParser(res->rc, 0)),
                                        cm);
                    // pos[0] is the number of id positions and the positions follow it. Their ids
                    // are averaged with truncation, so 20 and 57 would give 38.
                    int sum = 0;
                    for (int j = 1; j <= pos[0]; ++j)
                        sum += TNKGetCrctId(&crct, pos[j]);
                    int v = TNKGetCorrectValue(rate, code, k, sum / pos[0]);
                    // -1 stands for no correction and has to be tested before the clamp, which
                    // would turn it into one half. The upper limit 98048 is 383 x 256, so the
                    // model's shift by 8 loses nothing there.
                    f[k] = v == -1 ? 0x10000 : std::max(0x8000, std::min(v, 98048));
                    corrected = corrected || f[k] != 0x10000;
                }
            const int ones[6] = {0x10000, 0x10000, 0x10000, 0x10000, 0x10000, 0x10000};
            auto expect = SmlModel::Rates(c, SmlModel::Curve(c, ones), SmlModel::Curve(c, f));
            std::vector<int> got(expect.size());
            ASSERT_EQ(0, TNKGetSDMSmlTable(got.data(), mgrIds, code));
            EXPECT_EQ(expect, got) << "colour " << code;
        }
        // Guards against a comparison that passes only because every factor was 1: the 2-bit modes
        // must have at least one real correction, the others none.
        EXPECT_EQ(m.bits == 2, corrected);
        EXPECT_EQ(0, TNKDeletePXCL2SmlDataMgr(mgrIds, mgr));

        // A calibration table for the first two output colours and one unused code.
        Bytes cal;
        const int tables = 3;
        // The header says 128 + 512 x 3 = 1664 bytes, and the tables of 256 16-bit entries start
        // at 128, 640 and 1152. The padding below has to bring the first table to offset 128.
        cal.u32(128 + 512 * tables).u32(0).u16(400).u16(0).u32(0).u32(256).u32(12).u32(tables).u32(0);
        const int codes[tables] = {TNKGetOutputColorCode(cm, 0), TNKGetOutputColorCode(cm, 1), 99};
        for (int t = 0; t < tables; ++t)
            cal.u32(128 + 512 * t).u32(static_cast<uint32_t>(codes[t]));
        cal.pad(128);
        for (int t = 0; t < tables; ++t)
            for (int i = 0; i < 256; ++i)
                cal.u16(static_cast<unsigned>(std::min(32767, (i * (4000 + 700 * t)) / 16)));
        _TnkByteBlock cb{cal.b.data(), static_cast<uint32_t>(cal.size())};
        // The ids are passed again, yet the expected curves use factors of 1 only: with a
        // calibration table the id correction does not enter the rates.
        _PXCL2SmlDataMgrInfo* mgrCal =
            TNKCreatePXCL2SmlDataMgr(res->rc, 0, 0, 0, 1, &res->ht, &cb, &pid, cm, mgr, &result);
        ASSERT_NE(nullptr, mgrCal);
        for (int o = 0; o < TNKGetSDMOrgSmlTable(mgrCal)->color_num; ++o) {
            const auto& c = TNKGetSDMOrgSmlTable(mgrCal)->color[o];
            const int ones[6] = {0x10000, 0x10000, 0x10000, 0x10000, 0x10000, 0x10000};
            auto base = SmlModel::Curve(c, ones), target = base;
            if (o < 2)
                for (int k = 0; k < 256; ++k) {
                    // The division by 16 repeats the truncation of the stored entry: for the
                    // second colour, k = 1 is stored as 293, so x is 4688 and not 4700, entry 18
                    // with fraction 80. The table's cap at 32767 is not repeated; it acts from k =
                    // 132, where x is already far beyond the last entry's 65280.
                    int x =
                        ((k * (4000 + 700 * o)) / 16) * 16; // a 256-level table: entry k of the calibration
                    int i = x >> 8, f = x & 255;
                    target[k] =
                        i < 255 ? base[i] + (((base[i + 1] - base[i]) * f + 128) >> 8)
                                : Interpolation(std::vector<int>(base.begin(), base.end()).data(), 256, x);
                }
            auto expect = SmlModel::Rates(c, base, target);
            std::vector<int> got(expect.size());
            ASSERT_EQ(0, TNKGetSDMSmlTable(got.data(), mgrCal, TNKGetOutputColorCode(cm, o)));
            EXPECT_EQ(expect, got) << "calibrated colour " << o;
            if (o >= 2) { // no table for the colour: the base rates
                EXPECT_EQ(std::vector<int>(c.rate, c.rate + c.grad_num * c.dot_num), got);
            }
        }
        EXPECT_EQ(0, TNKDeletePXCL2SmlDataMgr(mgrCal, mgr));
    }
}

TEST_F(SmlJob, ZeroIdsDutyAndRefusals)
{
    ASSERT_EQ(0, res->Read(HalftoneOf(kPrintModes[1], 0)));
    std::vector<uint8_t> zero = PrinterId(true);
    _TnkByteBlock pid{zero.data(), static_cast<uint32_t>(zero.size())};
    int result = -1;
    _PXCL2SmlDataMgrInfo* m =
        TNKCreatePXCL2SmlDataMgr(res->rc, 0, 0, 0, 1, &res->ht, nullptr, &pid, res->cm, mgr, &result);
    ASSERT_NE(nullptr, m);
    // With ids of 0 the corrected curve, table[1], must equal the base curve, table[0], for every
    // colour.
    const int g = m->correct->grad_num;
    for (int o = 0; o < m->sml->color_num; ++o)
        EXPECT_EQ(0,
                  std::memcmp(m->correct->color[o].table[0], m->correct->color[o].table[1], sizeof(int) * g));
    // Duty 1024 keeps the curve, 512 halves it rounded.
    std::vector<int> before(m->correct->color[0].table[1], m->correct->color[0].table[1] + g);
    // The curve was copied beforehand because the duty call rewrites table[1] in place.
    int duty[12];
    std::fill(duty, duty + 12, 1024);
    duty[0] = 512;
    ASSERT_EQ(0, TNKExecMultyDutyFactor(m, duty));
    // Half of the old value, with a half rounded up: 5 gives 12 >> 2 = 3, and 4 gives 2.
    for (int l = 0; l < g; ++l)
        ASSERT_EQ((2 * before[l] + 2) >> 2, m->correct->color[0].table[1][l]) << l;
    EXPECT_EQ(0, std::memcmp(m->correct->color[1].table[0], m->correct->color[1].table[1], sizeof(int) * g));
    EXPECT_EQ(1, TNKExecMultyDutyFactor(nullptr, duty));
    // Pattern-dither limit on the uncorrected curve is the level itself.
    EXPECT_EQ(200,
              TNKCalibPatternDitherUpperValue(m, 200, 1, TNKGetOutputColorCode(res->cm, 1), res->cm, mgr));
    EXPECT_EQ(0, TNKCheckSDMCoordinationSml(m, m));
    EXPECT_EQ(0, TNKDeletePXCL2SmlDataMgr(m, mgr));
    TNKSetErrorInfo(0);
    EXPECT_EQ(6611, TNKDeletePXCL2SmlDataMgr(nullptr, mgr));
    // The first detail code stays until it is cleared, so 6752 could not show below if an earlier
    // failure's code were still set.
    TNKSetErrorInfo(0);

    // Expected gradation 128 against 256; -1 refused; no secondary SML: no manager, result 0.
    EXPECT_EQ(nullptr, TNKCreatePXCL2SmlDataMgr(res->rc, 0, 0, 128, 1, &res->ht, nullptr, nullptr, res->cm,
                                                mgr, &result));
    EXPECT_EQ(6601, result);
    EXPECT_EQ(6752, TNKGetErrorInfo(nullptr));
    TNKSetErrorInfo(0);
    EXPECT_EQ(nullptr, TNKCreatePXCL2SmlDataMgr(res->rc, 0, 0, -1, 1, &res->ht, nullptr, nullptr, res->cm,
                                                mgr, &result));
    EXPECT_EQ(6601, result);
    // A null manager alone does not mean failure; the caller has to look at the result. It still
    // holds 6601 from the call before, so the 0 proves that it was written.
    EXPECT_EQ(nullptr, TNKCreatePXCL2SmlDataMgr(res->rc, 0, 1, 0, 1, &res->ht, nullptr, nullptr, res->cm, mgr,
                                                &result));
    EXPECT_EQ(0, result);

    // Both ends of the range, 0 and 4096, are accepted, and one step beyond either end is refused.
    // A null list passes too.
    int mdf[12] = {4096, 0, 12, 4096};
    EXPECT_EQ(0, TNKCheckMDFParam(mdf, res->cm));
    mdf[1] = 4097;
    EXPECT_EQ(1, TNKCheckMDFParam(mdf, res->cm));
    mdf[1] = -1;
    EXPECT_EQ(1, TNKCheckMDFParam(mdf, res->cm));
    EXPECT_EQ(0, TNKCheckMDFParam(nullptr, res->cm));
}

} // namespace
