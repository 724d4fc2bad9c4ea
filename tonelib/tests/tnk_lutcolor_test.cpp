// LUT colour data: the worked numbers, refusals, and the rebuilt tables of the sample model's LUTs
// against the independent model in LutReference.h.
#include "LutReference.h"
#include "ToneModel.h"

#include "tnk/TnkColorManager.h"
#include "tnk/TnkLutColor.h"

#include <array>
#include <list>

using namespace tnktest;

namespace {

// Checks how a LUT resource becomes the packed table used for conversion: duty and colour
// adjustment of the source nodes, the double-gamma tables, the rebuild onto a 64- or 32-point grid
// and the packing of inks into words. The early tests feed the steps numbers small enough to work
// out by hand. The SampleLuts tests then run the whole chain on real resources and compare every
// node with lutref, a separate model. Expected curves for brightness and contrast come from
// curveref, which repeats the formulas in 128-bit arithmetic.
const char kMarker[] = "DUTY_FACTOR_MODE";

// Builds a marked duty block: the marker's 16 characters fill ints 0 to 3, the duty goes into int
// 4, and ints 5 to 11 are -1. The check refuses the block if one of that tail differs. A duty of
// 1024 leaves values as they are, 512 halves them.
std::array<int, 12> DutyBlock(int duty)
{
    std::array<int, 12> b{};
    std::memcpy(b.data(), kMarker, 16);
    b[4] = duty;
    for (int i = 5; i < 12; ++i)
        b[i] = -1;
    return b;
}

// Options that leave a LUT unchanged: no adjustment and full duty. A gamma of -1 passes the build
// although 49 is refused, so it is not taken as a gamma value.
_TNK_OPTION_INFO PlainOption()
{
    _TNK_OPTION_INFO o{};
    o.color_adj.gamma = -1;
    for (int& d : o.multi_duty)
        d = 1024;
    o.intchg_intent_type = -1;
    o.intchg_clear_flag = -1;
    return o;
}

TEST(LutPacking, RearrangeAndUnitSize)
{
    const int inks[5] = {1, 2, 3, 4, 5};
    // The words start out non-zero, so the results also show that the unused bytes of the last
    // word are cleared.
    uint32_t w[2] = {0xDEADBEEF, 0xDEADBEEF};
    // The return value is the number of words written. Within a word the bytes from low to high
    // hold inks 0, 2, 1 and 3, hence 0x04020301.
    EXPECT_EQ(2, TNKRearrangeLut(w, inks, 5));
    EXPECT_EQ(0x04020301u, w[0]);
    EXPECT_EQ(5u, w[1]);
    // With no inks nothing is written, so w[1] still holds the 5 from the call before.
    EXPECT_EQ(0, TNKRearrangeLut(w, inks, 0));
    EXPECT_EQ(5u, w[1]);
    // Each value keeps to its own byte: one above 255 does not spill into the next ink's bits.
    const int wide[5] = {0x1FF, 0x102, -1, 4, 0x305};
    // The low byte of each value is kept: 0x1FF gives FF, 0x102 gives 02, -1 gives FF and 0x305
    // gives 05. After the swap of the middle inks the first word is 0x0402FFFF.
    EXPECT_EQ(2, TNKRearrangeLut(w, wide, 5));
    EXPECT_EQ(0x0402FFFFu, w[0]);
    EXPECT_EQ(5u, w[1]);
    for (int n : {1, 4, 5, 8, 9, 12})
        EXPECT_EQ((n + 3) / 4, TNKGetLutUnitSizeU32(n));
}

TEST(LutGrids, PreTableGridIndexAndRebuildGrids)
{
    int pre[256];
    ASSERT_EQ(0, TNKGetPreTable(pre, 64, 3));
    // Positions are in 256ths of a grid step. Input 5 is grid point 1, so 256; input 3 is three
    // fifths of the way there, 153.6, so 154; input 254 lies half way between points 62 and 63.
    const int cases[][2] = {{0, 0}, {5, 256}, {3, 154}, {255, 16128}, {254, 62 * 256 + 128}};
    for (auto& c : cases)
        EXPECT_EQ(c[1], pre[c[0]]) << "pre[" << c[0] << "]";
    for (int j = 1; j < 256; ++j)
        EXPECT_LE(pre[j - 1], pre[j]);
    EXPECT_EQ(0, TNKGetPreTable(pre, 32, 4));
    EXPECT_EQ(31 * 256, pre[255]);
    EXPECT_EQ(1, TNKGetPreTable(pre, 64, 4));
    EXPECT_EQ(1, TNKGetPreTable(pre, 256, 1));

    int r[256];
    // Each row is dimension, grid size and expected result; the call takes the grid size first.
    // The pair 1 and 256 is accepted here, although TNKGetPreTable refuses it.
    const int combos[][3] = {{4, 32, 0}, {3, 64, 0}, {3, 32, 0}, {1, 256, 0},
                             {4, 64, 1}, {1, 32, 1}, {3, 17, 1}};
    for (auto& c : combos)
        EXPECT_EQ(c[2], TNKGetRebuildGridPos(r, c[1], c[0])) << c[0] << "/" << c[1];

    int grid[17], idx[257];
    for (int i = 0; i < 16; ++i)
        grid[i] = 16 * i;
    grid[16] = 255;
    ASSERT_EQ(0, TNKGetSrcLutGridPosIndex(idx, 17, grid));
    // Source positions are in 128ths of a step. Value 8 is half of the first step of 16, so 64.
    // Value 248 is 8/15 into the last, shorter step: 15 x 128 + 68 = 1988.
    EXPECT_EQ(64, idx[8]);
    EXPECT_EQ(1988, idx[248]);
    EXPECT_EQ(2048, idx[255]);
    EXPECT_EQ(1, TNKGetSrcLutGridPosIndex(nullptr, 17, grid));
    // A single grid point leaves no step to divide by, and the index is 0.
    ASSERT_EQ(0, TNKGetSrcLutGridPosIndex(idx, 1, grid));
    EXPECT_EQ(0, idx[200]);
}

TEST(LutDoubleGamma, TablesAndRefusedPairs)
{
    int dec[256], enc[257];
    ASSERT_EQ(0, TNKGetDbgDecTable(dec, 100, 100));
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(256 * i, dec[i]);
    ASSERT_EQ(0, TNKGetDbgEncTable(enc, 100, 100));
    // The encode table has one entry more than there are 8-bit values; the extra one repeats entry
    // 255.
    EXPECT_EQ(enc[255], enc[256]);
    for (int j = 1; j < 257; ++j)
        EXPECT_LE(enc[j - 1], enc[j]);
    // Against the model for the sample model's pair and the widest accepted one.
    for (auto ab : {std::pair<int, int>{2200, 1800}, {6452, 2}, {300, 80}}) {
        // 6452 and 2 differ by 6450, the largest difference that is accepted; 6453 and 2 further
        // down are one beyond it.
        ASSERT_EQ(0, TNKGetDbgDecTable(dec, ab.first, ab.second));
        ASSERT_EQ(0, TNKGetDbgEncTable(enc, ab.first, ab.second));
        auto d = lutref::Decode(ab.first, ab.second);
        auto e = lutref::Encode(ab.first, ab.second);
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(static_cast<int>(d[i]), dec[i]) << i;
        for (int i = 0; i < 257; ++i)
            ASSERT_EQ(static_cast<int>(e[i]), enc[i]) << i;
    }
    // a < b wraps, b < 2 divides by zero, a - b above 6450 wraps the product.
    for (auto ab : {std::pair<int, int>{100, 101}, {100, 1}, {0, 0}, {6453, 2}, {-1, 100}})
        EXPECT_EQ(1,
                  TNKGetDbgDecTable(dec, ab.first, ab.second) | TNKGetDbgEncTable(enc, ab.first, ab.second))
            << ab.first << "," << ab.second;
    EXPECT_EQ(1, TNKGetDbgDecTable(nullptr, 100, 100));
}

namespace curveref {

// Division truncating toward zero, as the curves divide.
__int128 Div(__int128 a, __int128 b)
{
    return a / b;
}

int Clamp(__int128 v)
{
    return v < 0 ? 0 : v > 255 ? 255 : static_cast<int>(v);
}

// Brightness and then contrast on the identity curve, in exact arithmetic: the curves' formulas with no
// bound on their intermediate products.
std::vector<int> Curve(int b, int c)
{
    std::vector<int> t(256);
    for (int i = 0; i < 256; ++i)
        t[static_cast<size_t>(i)] = i;
    if (b > 0) {
        // q is the slope of the straight part in hundredths, k the index where the cubic takes
        // over, and m the cubic's factor, chosen so that both slopes agree at k. For b = 50 they
        // are 200, 64 and 118.
        const __int128 q = Div(10000, 100 - b), k = Div((300 - q) * 256, 2 * q),
                       m = Div(q * 65536, 3 * (k - 256) * (k - 256));
        for (int i = 0; i < 256; ++i) {
            const __int128 v = t[static_cast<size_t>(i)];
            t[static_cast<size_t>(i)] =
                Clamp(i < k ? Div(v * q, 100) : Div((v - 256) * (v - 256) * (v - 256) * m, 6553600) + 256);
        }
    } else if (b < 0) {
        // The mirror image of the case above: the cubic comes first and the line after it. For b =
        // -50, q is 200 and k is 192. The test of k guards the division; with k = 0 no index would
        // use the cubic.
        const __int128 q = Div(10000, b + 100), k = Div(768 * q - 76800, 2 * q),
                       m = k ? Div(q * 65536, 3 * k * k) : 0;
        for (int i = 0; i < 256; ++i) {
            const __int128 v = t[static_cast<size_t>(i)];
            t[static_cast<size_t>(i)] =
                Clamp(i < k ? Div(v * v * v * m, 6553600) : Div(q * v + (100 - q) * 256, 100));
        }
    }
    if (c < 0) {
        // A flatter line that turns about 128: for c = -50, entry 0 becomes 6400 / 100 = 64, 255
        // becomes 191 and 128 stays.
        for (int& v : t)
            v = Clamp(Div(static_cast<__int128>(c + 100) * v - 128 * c, 100));
    } else if (c > 0) {
        // Two cubics with a line between them. For c = 50, q is 200, k1 is 96 and k2 is 160.
        const __int128 q = Div(10000, 100 - c), k1 = Div(384 * q - 38400, 2 * q),
                       k2 = Div(128 * q + 38400, 2 * q);
        const __int128 m1 = k1 ? Div(q * 65536, 3 * k1 * k1) : 0;
        const __int128 m2 = k2 != 256 ? Div(q * 65536, 3 * (k2 - 256) * (k2 - 256)) : 0;
        // The formula is chosen by the index i but applied to v, the value that brightness left
        // there. With brightness -50 and contrast 33, entry 191 holds 125 and takes the line to
        // 123, while entry 192 holds 128 and takes the upper cubic to 2.
        for (int i = 0; i < 256; ++i) {
            const __int128 v = t[static_cast<size_t>(i)];
            t[static_cast<size_t>(i)] =
                Clamp(i < k1   ? Div(v * v * v * m1, 6553600)
                      : i < k2 ? Div(q * v + (100 - q) * 128, 100)
                               : Div((v - 256) * (v - 256) * (v - 256) * m2, 6553600) + 256);
        }
    }
    return t;
}

// The index ranges over which the contrast applies one formula: below k1, up to k2, the rest.
std::vector<std::pair<int, int>> ContrastPieces(int c)
{
    if (c <= 0)
        return {{0, 256}};
    // These repeat the limits in Curve: contrast 33 gives q 149, k1 63 and k2 192, so the pieces
    // are 0 to 63, 63 to 192 and 192 to 256.
    const int q = 10000 / (100 - c), k1 = (384 * q - 38400) / (2 * q), k2 = (128 * q + 38400) / (2 * q);
    return {{0, k1}, {k1, k2}, {k2, 256}};
}

} // namespace curveref

// Brightness and contrast are computed without bounding their cubic terms (a departure: 32-bit
// products wrap for 96 of the 10,201 pairs in -50..50 and turn white entries black, brightness 50 with
// contrast 50 at entries 85 to 95). Each curve is the exact one, and each is monotonic over every
// range of indexes where the contrast applies one formula (its pieces meet where they meet).
TEST(LutAdjustCurves, BrightnessAndContrastAreExactForEveryPair)
{
    struct Entry
    {
        int brightness, contrast, index, value;
    };
    // At 50 and 50, brightness turns entry 85 into 166, and 166 cubed times 474 is 2168216304,
    // just above what a signed 32-bit integer holds. Divided by 6553600 it is 330, clamped to 255.
    // Entry 84 holds 165 and stays below that limit.
    const Entry entries[] = {
        {50, 50, 84, 255}, {50, 50, 85, 255},  {50, 50, 90, 255}, {50, 50, 95, 255},   {50, 50, 96, 238},
        {50, 50, 0, 0},    {50, 50, 255, 255}, {-50, 33, 62, 0},  {-50, 33, 191, 123}, {-50, 33, 192, 2},
        {25, 40, 84, 99},  {-20, -30, 84, 67}, {0, 0, 128, 128},
    };
    for (const Entry& e : entries) {
        int t[256];
        for (int i = 0; i < 256; ++i)
            t[i] = i;
        TNKAdjustBrightnessCurve(t, e.brightness);
        TNKAdjustContrastCurve(t, e.contrast);
        EXPECT_EQ(e.value, t[e.index]) << e.brightness << "/" << e.contrast << " entry " << e.index;
    }
    for (int b = -50; b <= 50; ++b)
        for (int c = -50; c <= 50; ++c) {
            int t[256];
            for (int i = 0; i < 256; ++i)
                t[i] = i;
            TNKAdjustBrightnessCurve(t, b);
            TNKAdjustContrastCurve(t, c);
            ASSERT_EQ(curveref::Curve(b, c), std::vector<int>(t, t + 256)) << b << "/" << c;
            // The inner loop starts one past the beginning of a piece, so two entries on either
            // side of a boundary are not compared; the curve may drop there, as from 123 to 2 in
            // the entries above.
            for (const auto& [from, to] : curveref::ContrastPieces(c))
                for (int i = std::max(from, 0) + 1; i < std::min(to, 256); ++i)
                    ASSERT_LE(t[i - 1], t[i]) << b << "/" << c << " entry " << i;
        }
}

TEST(LutAdjustCurves, BrightnessContrastGammaAndLogs)
{
    int t[256];
    for (int i = 0; i < 256; ++i)
        t[i] = i;
    TNKAdjustBrightnessCurve(t, 50); // q 200, k 64, c 118
    EXPECT_EQ(20, t[10]);
    EXPECT_EQ(126, t[63]);
    EXPECT_EQ(129, t[64]); // (64 - 256)^3 x 118 / 6553600 + 256
    EXPECT_EQ(255, t[255]);
    for (int i = 0; i < 256; ++i)
        t[i] = i;
    TNKAdjustContrastCurve(t, -50);
    EXPECT_EQ(64, t[0]);
    EXPECT_EQ(191, t[255]);
    EXPECT_EQ(128, t[128]);

    int g[256];
    TNKGetGammaMap(g, 220, 220);
    // Equal gammas cancel out, so the map has to be the identity.
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(i, g[i]);
    // 255.5 x (i / 255)^(d / e): a sixth root and a sixth power, the search bounded by 511.
    TNKGetGammaMap(g, 50, 300);
    EXPECT_EQ(105, g[1]); // the integer logarithms round up from 101.6
    EXPECT_EQ(0, g[0]);
    EXPECT_EQ(255, g[255]);
    for (int i = 1; i < 256; ++i) {
        ASSERT_LE(g[i - 1], g[i]);
        ASSERT_LE(g[i], 255);
    }
    TNKGetGammaMap(g, 300, 50);
    EXPECT_EQ(250, g[254]);
    EXPECT_EQ(0, g[1]);

    // Logarithms are natural ones times 5000: ln 2 gives 3465.7, so 3466. Entries for composite
    // numbers are written as sums over their factors, as for 510 = 2 x 3 x 5 x 17.
    const int logs[][2] = {{1, 0},
                           {2, 3466},
                           {3, 5493},
                           {509, 31162},
                           {510, 3466 + 5493 + 8047 + 14166},
                           {29 * 17, 16836 + 14166},
                           {511, 9730 + 21452}};
    for (auto& l : logs)
        EXPECT_EQ(l[1], LogInteger(l[0])) << l[0];
    for (int x = 1; x < 512; ++x)
        ASSERT_EQ(lutref::Log5000(x), LogInteger(x)) << x;
}

TEST(LutDuty, CheckBlockAndScale3DNodes)
{
    auto ok = DutyBlock(2048), low = DutyBlock(100), high = DutyBlock(8193);
    std::array<int, 12> plain;
    plain.fill(1024);
    // The check returns 0 for a usable block, 2 for a marked block whose duty is out of range,
    // such as 100 or 8193, and 1 for anything that does not count as a duty block.
    EXPECT_EQ(0, TNKCheckDutyFactorParam(ok.data(), kMarker));
    EXPECT_EQ(2, TNKCheckDutyFactorParam(low.data(), kMarker));
    EXPECT_EQ(2, TNKCheckDutyFactorParam(high.data(), kMarker));
    EXPECT_EQ(1, TNKCheckDutyFactorParam(plain.data(), kMarker));
    EXPECT_EQ(1, TNKCheckDutyFactorParam(ok.data(), nullptr));
    auto tail = ok;
    tail[7] = 0;
    EXPECT_EQ(1, TNKCheckDutyFactorParam(tail.data(), kMarker));

    uint8_t nodes[8 * 2] = {0, 1, 100, 127, 128, 200, 255, 64};
    _InternalLutInfo lut{};
    lut.nodes = nodes;
    lut.grid_num = 2;
    lut.ink_num = 2;
    lut.dim = 3;
    lut.duty = 1024;
    // Duty 2048 doubles each node with a ceiling of 255: 127 becomes 254 and 128 becomes 255. A 3D
    // table is scaled in place, so lut.duty must remain 1024 or the rebuild could scale a second
    // time.
    EXPECT_EQ(0, TNKAdjustDuty(&lut, nullptr, ok.data(), kMarker));
    const uint8_t doubled[8] = {0, 2, 200, 254, 255, 255, 255, 128};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(doubled[i], nodes[i]) << i;
    EXPECT_EQ(1024, lut.duty);
    EXPECT_EQ(1, TNKAdjustDuty(&lut, nullptr, low.data(), kMarker));
    // An unmarked block is accepted and changes nothing, unlike the marked one with a bad duty
    // just before.
    EXPECT_EQ(0, TNKAdjustDuty(&lut, nullptr, plain.data(), kMarker));
    EXPECT_EQ(doubled[3], nodes[3]);
    auto half = DutyBlock(512);
    lut.dim = 4; // applied by the rebuild
    EXPECT_EQ(0, TNKAdjustDuty(&lut, nullptr, half.data(), kMarker));
    EXPECT_EQ(512, lut.duty);
    EXPECT_EQ(254, nodes[3]);

    uint8_t extra[3] = {10, 100, 200};
    _PXCL2AdditionalLut add{extra, 3};
    EXPECT_EQ(0, TNKAdjsutDutyAdditionalLUT(&add, half.data(), kMarker));
    EXPECT_EQ(5, extra[0]);
    EXPECT_EQ(100, extra[2]);
    add.data = nullptr;
    EXPECT_EQ(1, TNKAdjsutDutyAdditionalLUT(&add, half.data(), kMarker));
}

// A 2-point table on a plain pair: the white point, the clear ink and the grid index.
class SmallRebuild : public MemFixture
{
protected:
    // The grid has to be filled in before the last call, which derives the index from it. The
    // nodes are distinct and fit a byte; the largest is 7 x 30 + 14 + 5 = 229.
    void SetUp() override
    {
        MemFixture::SetUp();
        for (int i = 0; i < 8; ++i)
            for (int k = 0; k < 3; ++k)
                nodes[i * 3 + k] = static_cast<uint8_t>(i * 30 + k * 7 + 5);
        lut.nodes = nodes;
        lut.grid_num = 2;
        lut.grid[0] = 0;
        lut.grid[1] = 255;
        lut.ink_num = 3;
        lut.dim = 3;
        lut.clear_ink = 1;
        lut.duty = 1024;
        ASSERT_EQ(0, TNKGetDbgDecTable(dec, 100, 100));
        ASSERT_EQ(0, TNKGetDbgEncTable(enc, 100, 100));
        ASSERT_EQ(0, TNKGetSrcLutGridPosIndex(index, 2, lut.grid));
    }
    uint8_t nodes[24];
    _InternalLutInfo lut{};
    int dec[256], enc[257], index[257];
};

TEST_F(SmallRebuild, WhitePointClearTouchesOnlyTheLastNode)
{
    // Both tables come from the same source, differing in wp_clear alone, so each difference
    // between them is due to that flag.
    uint32_t* plain = TNKRebuildLut(&lut, nullptr, dec, enc, index, 64, mgr, nullptr);
    lut.wp_clear = 1;
    uint32_t* cleared = TNKRebuildLut(&lut, nullptr, dec, enc, index, 64, mgr, nullptr);
    ASSERT_NE(nullptr, plain);
    ASSERT_NE(nullptr, cleared);
    const size_t last = 64 * 64 * 64 - 1;
    for (size_t i = 0; i < last; ++i)
        ASSERT_EQ(plain[i], cleared[i]) << i;
    // The last node has all three inputs at their maximum. Ink 1 is the clear ink and is packed
    // into the third byte, which is the one the mask removes; the next check makes sure it was not
    // zero already.
    EXPECT_EQ(plain[last] & ~0x00FF0000u, cleared[last]);
    EXPECT_NE(0u, plain[last] & 0x00FF0000u);
    // Corners keep the stored inks (a = b = 100 is nearly the identity).
    EXPECT_EQ(5u, plain[0] & 0xFF);
    EXPECT_EQ(12u, (plain[0] >> 16) & 0xFF);
    EXPECT_EQ(7u * 30 + 5, plain[last] & 0xFF);
    lut.wp_clear = 0;
    // Refused in turn: a grid other than 64 for three inputs, a missing decode table, and the
    // 64-point grid for four inputs.
    EXPECT_EQ(nullptr, TNKRebuildLut(&lut, nullptr, dec, enc, index, 17, mgr, nullptr));
    EXPECT_EQ(nullptr, TNKRebuildLut(&lut, nullptr, nullptr, enc, index, 64, mgr, nullptr));
    lut.dim = 4;
    EXPECT_EQ(nullptr, TNKRebuildLut(&lut, nullptr, dec, enc, index, 64, mgr, nullptr));
}

TEST_F(SmallRebuild, FourInputsWithDutyAboveFullScaleTheResult)
{
    uint8_t four[16 * 4];
    for (int i = 0; i < 16; ++i)
        for (int k = 0; k < 4; ++k)
            four[i * 4 + k] = static_cast<uint8_t>(i * 10 + k * 20);
    // The grid stays as SetUp left it, so its index still fits. The duty is stored in the record
    // here, and the rebuild applies it to its results.
    lut.nodes = four;
    lut.dim = 4;
    lut.ink_num = 4;
    lut.clear_ink = -1;
    lut.duty = 2048;
    uint32_t* out = TNKRebuildLut(&lut, nullptr, dec, enc, index, 32, mgr, nullptr);
    ASSERT_NE(nullptr, out);
    lutref::Table t;
    t.dim = 4;
    t.g = 2;
    t.n = 4;
    t.grid = {0, 255};
    t.nodes.assign(four, four + 64);
    int r[32];
    TNKGetRebuildGridPos(r, 32, 4);
    // The model gets the same duty of 2048 and the same equal gamma pair, and returns one word for
    // each of the 32 x 32 x 32 x 32 nodes.
    auto ref = lutref::Rebuild(t, std::vector<int>(r, r + 32), 2048, 100, 100);
    for (size_t i = 0; i < ref.size(); ++i)
        ASSERT_EQ(ref[i], out[i]) << i;
}

// The sample model's LUTs: ids 1 (3D) and 2 (4D) of ink set 1, 4 and 5 of ink set 34.
struct SampleLut
{
    int id, inkSet;
};

class SampleLuts : public MemFixture
{
protected:
    // The unpacked bytes are kept in the fixture, so the buffer handed to the parser stays in
    // place while further LUTs are added.
    _LutResParseInfo* Parser(int id)
    {
        bytes.push_back(Unpacked(id));
        auto& b = bytes.back();
        return TNKCreateLutResParser(b.data(), static_cast<uint32_t>(b.size()), Strncmp, Atoi, Memcmp, mgr);
    }
    std::list<std::vector<uint8_t>> bytes;
};

struct AdjustCase
{
    const char* name;
    lutref::Adjust a;
};

// Values are in the order gamma, brightness, contrast, saturation, the three strengths and duty,
// with omitted ones at the defaults of lutref::Adjust. A duty of 1536 is one and a half times
// 1024.
const AdjustCase kAdjust[] = {
    {"plain", {}},
    {"brightness +30", {-1, 30}},
    {"brightness -40", {-1, -40}},
    {"contrast +25", {-1, 0, 25}},
    {"contrast -30", {-1, 0, -30}},
    {"saturation +40", {-1, 0, 0, 40}},
    {"saturation -30", {-1, 0, 0, -30}},
    {"strengths", {-1, 0, 0, 0, 10, -20, 5}},
    {"gamma 180", {180}},
    {"gamma 300", {300}},
    {"all", {150, 20, -10, 25, -5, 15, -50}},
    {"duty 1536", {-1, 0, 0, 0, 0, 0, 0, 1536}},
    {"duty 700 with brightness", {-1, -10, 0, 0, 0, 0, 0, 700}},
};

TEST_F(SampleLuts, RebuiltTablesMatchTheModel)
{
    for (SampleLut s : {SampleLut{1, 1}, SampleLut{2, 1}, SampleLut{4, 34}, SampleLut{5, 34}}) {
        _LutResParseInfo* p = Parser(s.id);
        ASSERT_NE(nullptr, p) << s.id;
        _ColorManageInfo* cm = TNKCreateClrMgr(s.inkSet, 1, 0, mgr);
        const lutref::Table table = lutref::Read(p);
        const int G = table.dim == 3 ? 64 : 32;
        int r[64];
        ASSERT_EQ(0, TNKGetRebuildGridPos(r, G, table.dim));
        for (const AdjustCase& c : kAdjust) {
            // For 4D tables this leaves the plain case and the two duty cases. The one that also
            // sets brightness passes it to the model loop alone, since o.color_adj is filled for
            // 3D tables.
            if (table.dim == 4 && c.a.duty == 1024 && std::string(c.name) != "plain")
                continue; // 4D tables take only the duty
            SCOPED_TRACE(std::string(c.name) + ", LUT " + std::to_string(s.id));
            _TNK_OPTION_INFO o = PlainOption();
            if (table.dim == 3)
                o.color_adj = {c.a.gamma, c.a.brightness, c.a.contrast, c.a.saturation, c.a.r, c.a.g, c.a.b};
            auto duty = DutyBlock(c.a.duty);
            // A duty of 1024 goes through the ordinary unmarked values, others through a marked
            // block, so both forms are exercised.
            const int* md = c.a.duty == 1024 ? o.multi_duty : duty.data();
            _PXCL2LutColorDataInfo* rec =
                TNKCreatePXCL2LutColorData(p, table.dim, G, s.inkSet, 0, &o, md, kMarker, 0, cm, mgr);
            ASSERT_NE(nullptr, rec);
            EXPECT_EQ(table.dim, rec->dim);
            // The duty belongs to a different stage per dimension: for 3D it scales the source
            // nodes, for 4D the rebuilt result. The model's adjustment is therefore reset for 4D
            // and the duty is given to Rebuild below, so that it counts once.
            lutref::Adjust adj = c.a;
            if (table.dim == 4)
                adj = lutref::Adjust{};
            const lutref::Table adjusted = lutref::Adjusted(table, TNKGetLutGamma(p), adj);
            // Source nodes are padded to whole words: a node of five inks takes eight bytes, and
            // the last three must be zero.
            const int words = (table.n + 3) / 4;
            for (size_t i = 0; i < adjusted.nodes.size() / table.n; ++i)
                for (int k = 0; k < words * 4; ++k)
                    ASSERT_EQ(k < table.n ? adjusted.nodes[i * table.n + k] : 0,
                              rec->src_nodes[i * words * 4 + k])
                        << "source node " << i << " ink " << k;
            auto ref = lutref::Rebuild(adjusted, std::vector<int>(r, r + G), table.dim == 4 ? c.a.duty : 1024,
                                       TNKGetLutColorDblGamma0(p), TNKGetLutColorDblGamma255(p));
            // Mismatches are counted and reported once, as a table can hold a million words.
            size_t differ = 0;
            for (size_t i = 0; i < ref.size(); ++i)
                differ += ref[i] != rec->nodes[i];
            EXPECT_EQ(0u, differ) << "of " << ref.size() << " words";
            EXPECT_EQ(0, TNKDeletePXCL2LutColorData(rec, mgr));
        }
    }
}

TEST_F(SampleLuts, BuildRefusals)
{
    _LutResParseInfo* p3 = Parser(1);
    _LutResParseInfo* p4 = Parser(2);
    ASSERT_NE(nullptr, p3);
    ASSERT_NE(nullptr, p4);
    _ColorManageInfo* cm = TNKCreateClrMgr(1, 1, 0, mgr);
    _ColorManageInfo* other = TNKCreateClrMgr(34, 1, 0, mgr);
    _TNK_OPTION_INFO o = PlainOption();
    auto bad = DutyBlock(100);
    struct Case
    {
        const char* name;
        _LutResParseInfo* p;
        int dim, G;
        _ColorManageInfo* cm;
        _TNK_COLOR_ADJUST_INFO adj;
        const int* duty;
        int detail; // 0: none recorded here
    };
    // Each case departs in one respect from a call that would be accepted. Dimension mismatches
    // share one detail number, and a gamma out of range has a different one from brightness or
    // strength.
    const Case cases[] = {
        {"3D asked of a 4D table", p4, 3, 64, cm, o.color_adj, o.multi_duty, 6366},
        {"4D asked of a 3D table", p3, 4, 32, cm, o.color_adj, o.multi_duty, 6366},
        {"ink list of another set", p3, 3, 64, other, o.color_adj, o.multi_duty, 6351},
        {"brightness 51", p3, 3, 64, cm, {-1, 51, 0, 0, 0, 0, 0}, o.multi_duty, 9031},
        {"strength -51", p3, 3, 64, cm, {-1, 0, 0, 0, 0, -51, 0}, o.multi_duty, 9031},
        {"gamma 49", p3, 3, 64, cm, {49, 0, 0, 0, 0, 0, 0}, o.multi_duty, 9032},
        {"duty 100", p3, 3, 64, cm, o.color_adj, bad.data(), 0},
        {"grid 17", p3, 3, 17, cm, o.color_adj, o.multi_duty, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TNKSetErrorInfo(0);
        // Working on a copy keeps one case's adjustment from carrying over to the next.
        _TNK_OPTION_INFO opt = o;
        opt.color_adj = c.adj;
        EXPECT_EQ(nullptr,
                  TNKCreatePXCL2LutColorData(c.p, c.dim, c.G, 1, 0, &opt, c.duty, kMarker, 0, c.cm, mgr));
        EXPECT_EQ(c.detail, TNKGetErrorInfo(nullptr));
    }
    TNKSetErrorInfo(0);
    EXPECT_EQ(6301, TNKDeletePXCL2LutColorData(nullptr, mgr));
    TNKSetErrorInfo(0);
    // A 4D table ignores the colour adjustment, even out of range.
    o.color_adj.brightness = 90;
    _PXCL2LutColorDataInfo* rec =
        TNKCreatePXCL2LutColorData(p4, 4, 32, 1, 0, &o, o.multi_duty, kMarker, 0, cm, mgr);
    EXPECT_NE(nullptr, rec);
    EXPECT_EQ(0, TNKDeletePXCL2LutColorData(rec, mgr));
}

TEST_F(SampleLuts, SlicesAndDoubleGammaOnlyRecords)
{
    _LutResParseInfo* p3 = Parser(1);
    _ColorManageInfo* cm = TNKCreateClrMgr(1, 1, 0, mgr);
    _TNK_OPTION_INFO o = PlainOption();
    _TNK_HALFTONE_INFO ht{1, 1, 0, 0, 3, 720, 720, 1, 0, 1, 1};
    EXPECT_EQ(nullptr, TNKCreatePXCL2LutSlc(p3, 5, 64, 0, &ht, &o, kMarker, 0, cm, mgr));
    _PXCL2LutSlcInfo* slc = TNKCreatePXCL2LutSlc(p3, 3, 64, 0, &ht, &o, kMarker, 0, cm, mgr);
    ASSERT_NE(nullptr, slc);
    EXPECT_NE(nullptr, TNKGetPXCL2Lut3DColor(slc));
    EXPECT_EQ(nullptr, TNKGetPXCL2Lut4DColor(slc));
    EXPECT_EQ(nullptr, TNKGetPXCL2LutMCTP(slc));
    // The slice hands out the table inside its LUT record, not a copy, so the pointer is valid as
    // long as the slice is.
    EXPECT_EQ(TNKGetPXCL2Lut3DColor(slc)->dec_table, TNKGetPXCL2LutDbgDecTable(slc));
    // Here 1 means that the value was stored and 0 that it was refused, the reverse of the create
    // and delete calls in this test.
    EXPECT_EQ(1, TNKSetPXCL2LUTSlcPatternDitherUpperValue(slc, 77, 2));
    EXPECT_EQ(77, TNKGetPXCL2Lut3DColor(slc)->pd_upper[2]);
    EXPECT_EQ(0, TNKSetPXCL2LUTSlcPatternDitherUpperValue(nullptr, 77, 2));

    const int n = TNKGetLutColorNum(cm);
    // Room for exactly three entries of n inks; the call that claims four entries is refused, and
    // the one with three is accepted.
    std::vector<uint8_t> extra(static_cast<size_t>(3 * n), 200);
    _PXCL2AdditionalLut add{extra.data(), static_cast<int>(extra.size())};
    auto half = DutyBlock(512);
    EXPECT_EQ(1, TNK8SetPXCL2LutSlcCopyAdditionalLUT(slc, &add, 4, half.data(), kMarker, cm, mgr));
    EXPECT_EQ(0, TNK8SetPXCL2LutSlcCopyAdditionalLUT(slc, &add, 3, half.data(), kMarker, cm, mgr));
    ASSERT_NE(nullptr, TNKGetPXCL2Lut3DColor(slc)->additional);
    // The duty of 512 halves the slice's own copy from 200 to 100, while the caller's bytes keep
    // their 200.
    EXPECT_EQ(100, TNKGetPXCL2Lut3DColor(slc)->additional->data[0]);
    EXPECT_EQ(200, extra[0]);
    EXPECT_EQ(0, TNKDeletePXCL2LutSlc(slc, mgr));
    TNKSetErrorInfo(0);
    EXPECT_EQ(6201, TNKDeletePXCL2LutSlc(nullptr, mgr));
    TNKSetErrorInfo(0);

    EXPECT_EQ(nullptr, TNKCreatePXCL2LutSlcOnlyDbg(p3, 3, &ht, mgr));
    // A slice made just for double gamma has a decode table, equal to the one for 2200 and 1800,
    // and a 3D record whose nodes are null. Dimension 3 is refused for it.
    _PXCL2LutSlcInfo* dbg = TNKCreatePXCL2LutSlcOnlyDbg(p3, 1, &ht, mgr);
    ASSERT_NE(nullptr, dbg);
    int dec[256];
    TNKGetDbgDecTable(dec, 2200, 1800);
    EXPECT_EQ(0, std::memcmp(dec, TNKGetPXCL2LutDbgDecTable(dbg), sizeof dec));
    EXPECT_EQ(nullptr, TNKGetPXCL2Lut3DColor(dbg)->nodes);
    EXPECT_EQ(0, TNKDeletePXCL2LutSlc(dbg, mgr));
}

TEST_F(SampleLuts, UserTable)
{
    _ColorManageInfo* cm = TNKCreateClrMgr(1, 1, 0, mgr);
    const int n = TNKGetLutColorNum(cm);
    ASSERT_GE(n, 1);
    Bytes b;
    // The header is the ink count, a zero byte and a 16-bit entry count; three entries of n inks
    // follow.
    b.u8(n).u8(0).u16(3);
    for (int e = 0; e < 3; ++e)
        for (int k = 0; k < n; ++k)
            b.u8(10 * e + k + 1);
    b.zeros(12); // room for a wider block
    uint32_t* table = TNKCreatePXCL2LutUserData(b.b.data(), static_cast<uint32_t>(b.size()), 0, cm, mgr);
    ASSERT_NE(nullptr, table);
    const int words = TNKGetLutUnitSizeU32(n);
    int inks[12];
    uint32_t packed[3];
    for (int e = 0; e < 3; ++e) {
        for (int k = 0; k < n; ++k)
            inks[k] = 10 * e + k + 1;
        // The expected words come from the packing that was tested on its own above, so this loop
        // checks the position of each entry.
        TNKRearrangeLut(packed, inks, n);
        for (int w = 0; w < words; ++w)
            EXPECT_EQ(packed[w], table[e * words + w]);
    }
    // The table has room for 256 entries whatever the block supplies, and those beyond the three
    // given must be zero.
    for (int i = 3 * words; i < 256 * words; ++i)
        ASSERT_EQ(0u, table[i]) << i;
    // An ink count that differs from the colour manager's LUT inks is refused; nothing else in the
    // block has changed.
    b.b[0] = static_cast<uint8_t>(n + 1);
    TNKSetErrorInfo(0);
    EXPECT_EQ(nullptr, TNKCreatePXCL2LutUserData(b.b.data(), static_cast<uint32_t>(b.size()), 0, cm, mgr));
    EXPECT_EQ(6551, TNKGetErrorInfo(nullptr));
    TNKSetErrorInfo(0);
}

} // namespace
