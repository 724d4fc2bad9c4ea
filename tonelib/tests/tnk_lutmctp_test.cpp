// Monochrome-tone table from the sample model's MCTP LUT: refusals, the tone curve and the ink limit.
#include "ToneModel.h"

#include "tnk/TnkLutMctp.h"

#include <cmath>

using namespace tnktest;

namespace {

// Runs the monochrome-tone table builder on a parsed MCTP LUT and compares the result with the
// LUT's own entries. Stored and built tables are both flattened to 256 tones times the ink count,
// so whole tables compare directly. Tests vary the input through the adjustment record, the parser
// record or the raw bytes, whose ink codes the parser record points into.
_TNK_MCTP_ADJUST_INFO Adj(int cx, int cy, int gamma, int br = 0, int co = 0, int sh = 0, int hl = 0,
                          int od = 0, int hp = 0)
{
    return _TNK_MCTP_ADJUST_INFO{cx, cy, gamma, br, co, sh, hl, od, hp};
}

class Mctp : public MemFixture
{
protected:
    void SetUp() override
    {
        MemFixture::SetUp();
        bytes = Unpacked(3);
        p = TNKCreateLutResParser(bytes.data(), static_cast<uint32_t>(bytes.size()), Strncmp, Atoi, Memcmp,
                                  mgr);
        ASSERT_NE(nullptr, p);
        cm = TNKCreateClrMgr(1, 1, 0, mgr);
        // Taking the LUT's own gamma makes adj the neutral adjustment, which the tests use as
        // their baseline.
        adj.mono_gamma = TNKGetLutMCTPGamma(p);
    }
    std::vector<int> Stored()
    {
        std::vector<int> t;
        uint16_t e[12];
        for (int i = 0; i < 256; ++i) {
            TNKGetLutMCTPLut(p, i, e);
            t.insert(t.end(), e, e + TNKGetLutColorNum(cm));
        }
        return t;
    }
    // An empty result means the builder refused; otherwise the table is copied out before its
    // record is deleted.
    std::vector<int> Built(const _TNK_MCTP_ADJUST_INFO& a)
    {
        _PXCL2LutMCTPDataInfo* r = TNKCreatePXCL2LutMCTPData(p, 1, 256, 7, &a, cm, mgr);
        if (!r)
            return {};
        std::vector<int> t(r->table, r->table + 256 * r->ink_num);
        EXPECT_EQ(0, TNKDeletePXCL2LutMCTPData(r, mgr));
        return t;
    }
    std::vector<uint8_t> bytes;
    _LutResParseInfo* p = nullptr;
    _ColorManageInfo* cm = nullptr;
    _TNK_MCTP_ADJUST_INFO adj{};
};

TEST_F(Mctp, NoAdjustmentUnderTheLimitKeepsTheTable)
{
    EXPECT_EQ(Stored(), Built(adj));
}

TEST_F(Mctp, RefusedValuesAndTables)
{
    const struct
    {
        const char* what;
        _TNK_MCTP_ADJUST_INFO a;
    } bad[] = {
        {"circle outside", Adj(60, 50, 100)},
        {"circle_x 76", Adj(76, 0, 100)},
        {"brightness 26", Adj(0, 0, 100, 26)},
        {"contrast -26", Adj(0, 0, 100, 0, -26)},
        {"max_od 1", Adj(0, 0, 100, 0, 0, 0, 0, 1)},
        {"highlight point 2", Adj(0, 0, 100, 0, 0, 0, 0, 0, 2)},
        {"gamma -1", Adj(0, 0, -1)},
    };
    for (const auto& b : bad)
        EXPECT_TRUE(Built(b.a).empty()) << b.what;
    // Tint with the kit's rate unit 0 is refused; so is a table of fewer than 256 tones.
    EXPECT_TRUE(Built(Adj(30, 20, 100)).empty());
    // The parser record is edited in place, and each field gets a usable value again before the
    // next case, so every refusal has one cause.
    p->mctp_grid = 255;
    EXPECT_TRUE(Built(adj).empty());
    p->mctp_grid = 256;
    p->mctp_total_duty = 0;
    EXPECT_TRUE(Built(adj).empty());
    p->mctp_total_duty = 1000;
    // Code 4 without code 5.
    const size_t at = static_cast<size_t>(p->mctp_codes - bytes.data());
    _ColorManageInfo* five = TNKCreateClrMgr(34, 1, 0, mgr);
    std::vector<uint8_t> b6 = Unpacked(6);
    _LutResParseInfo* p6 =
        TNKCreateLutResParser(b6.data(), static_cast<uint32_t>(b6.size()), Strncmp, Atoi, Memcmp, mgr);
    ASSERT_NE(nullptr, p6);
    EXPECT_NE(nullptr, TNKCreatePXCL2LutMCTPData(p6, 1, 256, 7, &adj, five, mgr));
    // The codes pointer lies inside b6, so this write reaches the already parsed p6. The
    // successful build just before ties the refusal to this one byte.
    b6[static_cast<size_t>(p6->mctp_codes - b6.data()) + 4] = 4;
    EXPECT_EQ(nullptr, TNKCreatePXCL2LutMCTPData(p6, 1, 256, 7, &adj, five, mgr));
    bytes[at] = 9; // not the colour manager's order
    EXPECT_TRUE(Built(adj).empty());
    TNKSetErrorInfo(0);
    EXPECT_EQ(7401, TNKDeletePXCL2LutMCTPData(nullptr, mgr));
    TNKSetErrorInfo(0);
}

TEST_F(Mctp, ToneCurveAndInkLimit)
{
    const std::vector<int> stored = Stored();
    const int n = TNKGetLutColorNum(cm);
    // Gamma 200 against the table's 100: tone 128 is re-sampled near tone 255 x (128 / 255)^2.
    _TNK_MCTP_ADJUST_INFO g = adj;
    g.mono_gamma = 200;
    std::vector<int> t = Built(g);
    // The indexing below needs a full table, so a refused build must stop the test here.
    ASSERT_EQ(stored.size(), t.size());
    EXPECT_EQ(stored[0], t[0]);
    EXPECT_EQ(stored[255 * n], t[255 * n]);
    // (128 / 255)^2 x 255 is about 64.25, so x is 64 and the first ink of tone 128 may differ from
    // stored tone 64 by at most the step from 64 to 65.
    const int x = static_cast<int>(std::exp(std::log(128 / 255.0) * 2) * 255);
    EXPECT_LE(std::abs(t[128 * n] - stored[x * n]), std::abs(stored[(x + 1) * n] - stored[x * n]));
    // Every point within the limit after the total-ink pass.
    p->mctp_total_duty = 100;
    // The duty is scaled from 255 to the table's maximum; a maximum of 1023 would give about 401.
    // The check below allows one extra count per ink for rounding.
    const double limit = 100.0 / 255 * TNKGetLutMCTPMaxValue(p);
    t = Built(adj);
    ASSERT_FALSE(t.empty());
    for (int i = 0; i < 256; ++i) {
        int sum = 0;
        for (int j = 0; j < n; ++j)
            sum += t[i * n + j];
        ASSERT_LE(sum, static_cast<int>(limit) + n) << i;
    }
    // Each rate must travel with its position: 75 carries rate 1 and sorts last, so 1 ends the
    // rates.
    int pos[6] = {75, -75, 0, 40, -40, 10}, rate[6] = {1, 2, 3, 4, 5, 6};
    mctp_sort(pos, rate);
    EXPECT_EQ((std::vector<int>{-75, -40, 0, 10, 40, 75}), std::vector<int>(pos, pos + 6));
    EXPECT_EQ((std::vector<int>{2, 5, 3, 6, 4, 1}), std::vector<int>(rate, rate + 6));
}

} // namespace
