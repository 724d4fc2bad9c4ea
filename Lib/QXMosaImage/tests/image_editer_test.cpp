// Pixel editing operations: the worked numbers of each operation as fixed expected bytes.
#include "ImageModel.h"
#include "edit/ImageEditer.h"

#include <gtest/gtest.h>

#include <cmath>

#include <functional>
#include <numeric>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;
using CI::CImageEditer;

// One call on an in-memory buffer. The operation edits the bytes in place, so an input whose
// result is longer carries zero bytes at its end as room to grow: "add alpha" turns 6 bytes into 8
// and therefore starts with 8.
struct PixelCase
{
    const char* name;
    Bytes in;
    std::function<bool(Bytes&)> op;
    bool result;
    // May be shorter than the input, because some operations pack their result at the front; bytes
    // after it are not checked.
    Bytes out; // expected buffer start after the call
};

// Some rows change the pixel size. CMYK goes from five bytes to four, the fifth being carried over
// as alpha: 0, 255, 0, 128, 1 gives 255 * 127 / 255 = 127 for red and blue, 0 for green, and alpha
// 1. Mono rows each start on a new byte: at width 3, 0xA0 is bits 101 and gives 255, 0, 255, then
// 0x40 is bits 010 and gives 0, 255, 0.
TEST(ImageEditer, PixelOperationTable)
{
    // In the table case, opaque black is blended as if its alpha were 0 and turns white, while the
    // alpha byte stored in the pixel stays 255.
    const unsigned char lut[256] = {}; // every alpha maps to 0
    // Blending weighs the pixel by alpha and the background by 255 - alpha. Black at alpha 128
    // over white gives 255 * 127 / 255 = 127. At alpha 51, one fifth, 200, 100, 0 over 0, 255, 100
    // gives 40 + 0, 20 + 204 and 0 + 80. Restoring goes the other way: 191 at alpha 128 holds 127
    // of white, and (191 - 127) * 255 / 128 = 127.5 is expected as 128.
    const std::vector<PixelCase> cases = {
        {"blend over white, half alpha",
         {0, 0, 0, 128, 10, 20, 30, 0},
         [](Bytes& b) { return CImageEditer::AlphaBlendingRGBX(b.data(), 8, nullptr); },
         true,
         {127, 127, 127, 128, 255, 255, 255, 0}},
        {"blend with a table",
         {0, 0, 0, 255},
         [&](Bytes& b) { return CImageEditer::AlphaBlendingRGBX(b.data(), 4, lut); },
         true,
         {255, 255, 255, 255}},
        {"blend refuses a partial pixel",
         {0, 0, 0, 128, 1},
         [](Bytes& b) { return CImageEditer::AlphaBlendingRGBX(b.data(), 5, nullptr); },
         false,
         {0, 0, 0, 128, 1}},
        {"blend over a colour",
         {200, 100, 0, 51},
         [](Bytes& b) { return CImageEditer::AlphaBlendingRGBX_BG(b.data(), 4, 0, 255, 100, nullptr); },
         true,
         {40, 224, 80, 51}},
        {"white to translucent",
         {255, 255, 255, 255, 0, 0, 0, 255, 128, 128, 128, 255, 9, 9, 9, 0},
         [](Bytes& b) { return CImageEditer::WhiteToTranslucent(b.data(), 16); },
         true,
         {255, 255, 255, 0, 0, 0, 0, 255, 109, 109, 109, 223, 9, 9, 9, 0}},
        {"restore blending",
         {191, 0, 255, 128, 10, 10, 10, 255, 10, 10, 10, 0},
         [](Bytes& b) { return CImageEditer::RestoreAlphaBlending(b.data(), 12); },
         true,
         {128, 0, 255, 128, 10, 10, 10, 255, 10, 10, 10, 0}},
        {"remove alpha, both flags",
         {255, 255, 255, 0, 1, 2, 3, 0},
         [](Bytes& b) { return CImageEditer::RemoveAlpha(b.data(), 8, true, true); },
         true,
         {255, 255, 255, 255, 1, 2, 3, 255}},
        {"remove alpha, first flag",
         {255, 255, 255, 0, 1, 2, 3, 7},
         [](Bytes& b) { return CImageEditer::RemoveAlpha(b.data(), 8, true, false); },
         true,
         {255, 255, 255, 0, 1, 2, 3, 255}},
        {"remove alpha, second flag",
         {255, 255, 255, 5, 1, 2, 3, 0},
         [](Bytes& b) { return CImageEditer::RemoveAlpha(b.data(), 8, false, true); },
         true,
         {255, 255, 255, 5, 1, 2, 3, 255}},
        {"remove alpha, no flag",
         {255, 255, 255, 5, 1, 2, 3, 0, 1, 2, 3, 9},
         [](Bytes& b) { return CImageEditer::RemoveAlpha(b.data(), 12, false, false); },
         true,
         {255, 255, 255, 5, 1, 2, 3, 0, 1, 2, 3, 255}},
        {"white by luma",
         {255, 255, 255, 255, 255, 0, 0, 255, 255, 255, 255, 128},
         [](Bytes& b) { return CImageEditer::RgbxToWhite(b.data(), 4, 12, false, true); },
         true,
         {255, 76, 128}},
        {"white only",
         {255, 255, 255, 200, 254, 255, 255, 255},
         [](Bytes& b) { return CImageEditer::RgbxToWhite(b.data(), 4, 8, true, false); },
         true,
         {200, 0}},
        {"no white",
         {255, 255, 255, 200},
         [](Bytes& b) { return CImageEditer::RgbxToWhite(b.data(), 4, 4, false, false); },
         true,
         {0}},
        {"mask by alpha and white",
         {1, 2, 3, 0, 255, 255, 255, 9, 1, 2, 3, 9},
         [](Bytes& b) { return CImageEditer::RgbxToMask(b.data(), 4, 12, 254, true, true); },
         true,
         {0, 0, 254}},
        {"16 to 8 bits",
         {0xFF, 0xFF, 0x01, 0x01, 0x00, 0x01},
         [](Bytes& b) { return CImageEditer::Bits16to8(b.data(), 0, 6); },
         true,
         {255, 1, 0}},
        {"mono to gray",
         {0xF0, 0x0F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         [](Bytes& b) { return CImageEditer::MonoToGray(b.data(), 8, 2, 2); },
         true,
         {255, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255}},
        {"mono to gray, partial byte rows",
         {0xA0, 0x40, 0, 0, 0, 0},
         [](Bytes& b) { return CImageEditer::MonoToGray(b.data(), 3, 2, 2); },
         true,
         {255, 0, 255, 0, 255, 0}},
        {"add alpha",
         {1, 2, 3, 4, 5, 6, 0, 0},
         [](Bytes& b) { return CImageEditer::AddAlphaCh(b.data(), 3, 6); },
         true,
         {1, 2, 3, 255, 4, 5, 6, 255}},
        {"gray to rgb",
         {7, 100, 8, 200, 0, 0, 0, 0},
         [](Bytes& b) { return CImageEditer::GrayToRGB(b.data(), 1, 1, 4); },
         true,
         {7, 7, 7, 100, 8, 8, 8, 200}},
        {"cmyk to rgb",
         {0, 0, 0, 0, 255, 0, 0, 0, 255, 9, 0, 255, 0, 128, 1, 255, 128, 0, 0, 2},
         [](Bytes& b) { return CImageEditer::CMYKToRGB(b.data(), 1, 1, 20); },
         true,
         {255, 255, 255, 255, 0, 0, 0, 9, 127, 0, 127, 1, 0, 127, 255, 2}},
        {"saturation up",
         {200, 100, 50},
         [](Bytes& b) { return CImageEditer::SaturationAdj(b.data(), 3, false, 100); },
         true,
         {255, 67, 0}},
        {"saturation down",
         {50, 100, 200, 9},
         [](Bytes& b) { return CImageEditer::SaturationAdj(b.data(), 4, true, -100); },
         true,
         {125, 125, 125, 9}},
        {"saturation of gray",
         {90, 90, 90},
         [](Bytes& b) { return CImageEditer::SaturationAdj(b.data(), 3, false, 80); },
         true,
         {90, 90, 90}},
        {"saturation out of range",
         {200, 100, 50},
         [](Bytes& b) { return CImageEditer::SaturationAdj(b.data(), 3, false, 101); },
         false,
         {200, 100, 50}},
        {"hsl identity",
         {200, 100, 50, 7},
         [](Bytes& b) { return CImageEditer::ColorAdjRGBX(b.data(), 4, 0, 0, 0); },
         true,
         {200, 100, 50, 7}},
        {"hsl hue turn",
         {255, 0, 0, 7},
         [](Bytes& b) { return CImageEditer::ColorAdjRGBX(b.data(), 4, 120, 0, 0); },
         true,
         {0, 255, 0, 7}},
        {"hsl full lightness",
         {10, 20, 30, 7},
         [](Bytes& b) { return CImageEditer::ColorAdjRGBX(b.data(), 4, 0, 0, 100); },
         true,
         {255, 255, 255, 7}},
    };
    for (const PixelCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The table is const and the operation writes into its argument, so each case works on a
        // copy.
        Bytes buf = c.in;
        // Cases that expect false list their input as the output too, so a refused call must also
        // leave the bytes alone.
        EXPECT_EQ(c.result, c.op(buf));
        EXPECT_EQ(c.out, Bytes(buf.begin(), buf.begin() + static_cast<long>(c.out.size())));
    }
    // A null buffer is refused even when the other arguments are usable.
    EXPECT_FALSE(CImageEditer::AlphaBlendingRGBX(nullptr, 4, nullptr));
    EXPECT_FALSE(CImageEditer::RgbxToWhite(nullptr, 4, 4, true, true));
    EXPECT_FALSE(CImageEditer::ApplyToneTbl(nullptr, 3, false, lut, lut, lut));
}

TEST(ImageEditer, ResizeNearestNeighbour)
{
    // 2 x 2 to 4 x 4 repeats each pixel in a 2 x 2 block.
    Bytes buf(16 * 2, 0);
    // Two bytes to a pixel, with second bytes ten above the first, so a pixel split or shifted by
    // one byte shows up.
    Bytes src = {1, 11, 2, 12, 3, 13, 4, 14};
    std::copy(src.begin(), src.end(), buf.begin());
    // Source and result share the buffer, which must hold the larger of the two: 4 x 4 x 2 = 32
    // bytes here, with the 8 source bytes at the front.
    ASSERT_TRUE(CImageEditer::Resize(2, 2, 4, 4, 2, buf.data(), false));
    Bytes expect = {1, 11, 1, 11, 2, 12, 2, 12, 1, 11, 1, 11, 2, 12, 2, 12,
                    3, 13, 3, 13, 4, 14, 4, 14, 3, 13, 3, 13, 4, 14, 4, 14};
    EXPECT_EQ(expect, buf);

    // 4 x 1 to 2 x 3: every other column, the single row repeated.
    Bytes mask = {1, 2, 3, 4, 0, 0};
    // The result needs 2 x 3 = 6 bytes against 4 of source, hence the two spare zeros. Column 1
    // reads source column 1 / (2 / 4) = 2, the value 3.
    ASSERT_TRUE(CImageEditer::ResizeMask(4, 1, 2, 3, mask.data(), false));
    EXPECT_EQ((Bytes{1, 3, 1, 3, 1, 3}), mask);

    // 3 x 3 to 2 x 2: floor(i / (2 / 3)) picks rows and columns 0 and 1.
    Bytes m3 = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // Index 1 gives 1 / (2 / 3) = 1.5, floored to 1, so the last pixel is row 1, column 1 of the
    // source, the value 5. Only the first four bytes belong to the result.
    ASSERT_TRUE(CImageEditer::ResizeMaskWithArea(3, 3, 2, 2, m3.data(), false));
    EXPECT_EQ((Bytes{1, 2, 4, 5}), Bytes(m3.begin(), m3.begin() + 4));

    // An empty source and an empty target are answered differently: a source width of 0 succeeds
    // and leaves the buffer as it was, a target width of 0 fails.
    Bytes keep = {5, 6};
    EXPECT_TRUE(CImageEditer::Resize(0, 1, 2, 2, 1, keep.data(), false));
    EXPECT_EQ((Bytes{5, 6}), keep);
    EXPECT_FALSE(CImageEditer::Resize(1, 1, 0, 2, 1, keep.data(), false));
}

// Nearest-neighbour resizing over pixel sizes (the 1- and 4-byte forms and the general one), growing,
// shrinking and keeping either side, and rows repeated or skipped: every pixel is the source pixel
// floor(i / (dst / src)) picks in each direction.
TEST(ImageEditer, ResizePicksTheNearestSourcePixelEverywhere)
{
    struct Case
    {
        long srcW, srcH, dstW, dstH;
    };
    // The sizes include fractional ratios in both directions, an unchanged size, one side kept
    // while the other changes, and sources or targets a single pixel wide or high.
    const Case cases[] = {{5, 3, 12, 7}, {12, 7, 5, 3}, {10, 10, 10, 10}, {1, 1, 4, 3},        {7, 9, 7, 20},
                          {9, 4, 3, 4},  {1, 6, 5, 2},  {6, 1, 2, 5},     {100, 83, 120, 100}, {3, 5, 1, 1}};
    // An independent model of the expected index. From 5 to 12 the scale is 2.4, so target 5 reads
    // floor(2.08) = 2 and target 11 reads floor(4.58) = 4. The division keeps this form because i
    // * src / dst could round differently where the quotient is whole. The clamp holds the index
    // within 0 to src - 1.
    auto pick = [](long i, long src, long dst) {
        if (src == 1)
            return 0L;
        const long s = static_cast<long>(std::floor(static_cast<double>(i) / (double(dst) / double(src))));
        return std::min(std::max(s, 0L), src - 1);
    };
    for (long bpp : {1L, 2L, 3L, 4L})
        for (auto const& c : cases) {
            SCOPED_TRACE(std::to_string(bpp) + " bytes " + std::to_string(c.srcW) + " x " +
                         std::to_string(c.srcH) + " to " + std::to_string(c.dstW) + " x " +
                         std::to_string(c.dstH));
            const size_t srcBytes = size_t(c.srcW * c.srcH * bpp), dstBytes = size_t(c.dstW * c.dstH * bpp);
            Bytes src(srcBytes);
            // k * 7 alone repeats every 256 bytes once cut to a byte; the k / 13 term breaks that
            // period, so a read from 256 bytes away does not pass unnoticed.
            for (size_t k = 0; k < srcBytes; ++k)
                src[k] = static_cast<unsigned char>(k * 7 + k / 13);
            // Sized for the larger image because the resize works in place. The 0xEE filler helps
            // to show target bytes that were never written when the image grows.
            Bytes buf(std::max(srcBytes, dstBytes), 0xEE);
            std::copy(src.begin(), src.end(), buf.begin());
            ASSERT_TRUE(CImageEditer::Resize(c.srcW, c.srcH, c.dstW, c.dstH, bpp, buf.data(), false));
            for (long y = 0; y < c.dstH; ++y)
                for (long x = 0; x < c.dstW; ++x)
                    for (long b = 0; b < bpp; ++b) {
                        // Row and column are picked separately, then turned into a byte offset.
                        // For 5 x 3 to 12 x 7 at 3 bytes, the last target pixel picks row 2,
                        // column 4: (2 * 5 + 4) * 3 = 42, the start of the last source pixel in
                        // its 45 bytes.
                        const size_t from =
                            size_t((pick(y, c.srcH, c.dstH) * c.srcW + pick(x, c.srcW, c.dstW)) * bpp + b);
                        // ASSERT ends the test at the first wrong byte, which avoids thousands of
                        // messages from one bad size.
                        ASSERT_EQ(src[from], buf[size_t((y * c.dstW + x) * bpp + b)]) << x << ", " << y;
                    }
        }
}

// Each three-byte source colour is replaced by the one-byte value of the matching table entry, and
// the results are packed at the front of the same buffer.
TEST(ImageEditer, TransTableColor)
{
    CI::TTableInfo red, blue;
    const unsigned char r[] = {255, 0, 0}, w[] = {9}, b[] = {0, 0, 255}, k[] = {7}, def[] = {1};
    red.SetSrcValue(r, 3);
    red.SetDstValue(w, 1);
    blue.SetSrcValue(b, 3);
    blue.SetDstValue(k, 1);
    Bytes buf = {0, 0, 255, 255, 0, 0, 1, 2, 3};
    // The 9 is the length in bytes, three pixels. The first equals the blue entry and gives 7, the
    // second the red entry and gives 9, and 1, 2, 3 matches neither and takes the default 1.
    ASSERT_TRUE(CImageEditer::TransTableColor(buf.data(), {&red, &blue}, def, 9));
    EXPECT_EQ((Bytes{7, 9, 1}), Bytes(buf.begin(), buf.begin() + 3));
    // Without entries the call fails instead of writing the default everywhere.
    EXPECT_FALSE(CImageEditer::TransTableColor(buf.data(), {}, def, 9));
}

// The tone functions modify a table in place, so starting from t[i] = i makes the table afterwards
// the curve itself.
Bytes Identity()
{
    Bytes t(256);
    std::iota(t.begin(), t.end(), 0);
    return t;
}

TEST(ImageEditer, ToneTables)
{
    // Gamma 200 squares the level: 255 * (128 / 255)^2 = 64.25, stored as 64. Contrast 50 pushes
    // 64 down to 32 and 191 up to 223 around a fixed 127, while -100 brings the sampled levels
    // between the ends to 127. Strength adds its value and clamps: 245 + 10 reaches 255, 255 + 10
    // stays there, and 5 - 10 stops at 0.
    struct
    {
        const char* name;
        std::function<bool(unsigned char*)> op;
        // Success does not mean the table changed: gamma 100 and contrast 0 return true and leave
        // it alone, while contrast 101 and brightness 60 are out of range and return false.
        bool result;
        std::vector<std::pair<int, int>> entries; // (input, expected output)
        bool identity;                            // the whole table stays the identity
    } cases[] = {
        {"gamma 100", [](unsigned char* t) { return CImageEditer::ToneAdjGamma(t, 100); }, true, {}, true},
        {"gamma 1", [](unsigned char* t) { return CImageEditer::ToneAdjGamma(t, 1); }, true, {}, true},
        {"gamma 200",
         [](unsigned char* t) { return CImageEditer::ToneAdjGamma(t, 200); },
         true,
         {{0, 0}, {128, 64}, {255, 255}},
         false},
        {"contrast 0", [](unsigned char* t) { return CImageEditer::ToneAdjContrast(t, 0); }, true, {}, true},
        {"contrast 101",
         [](unsigned char* t) { return CImageEditer::ToneAdjContrast(t, 101); },
         false,
         {},
         true},
        {"contrast 50",
         [](unsigned char* t) { return CImageEditer::ToneAdjContrast(t, 50); },
         true,
         {{0, 0}, {64, 32}, {127, 127}, {191, 223}, {255, 255}},
         false},
        {"contrast -100",
         [](unsigned char* t) { return CImageEditer::ToneAdjContrast(t, -100); },
         true,
         {{0, 0}, {64, 127}, {100, 127}, {127, 127}, {191, 127}, {255, 255}},
         false},
        {"brightness 0",
         [](unsigned char* t) { return CImageEditer::ToneAdjBrightness(t, 0); },
         true,
         {},
         true},
        {"brightness 60",
         [](unsigned char* t) { return CImageEditer::ToneAdjBrightness(t, 60); },
         false,
         {},
         true},
        {"brightness 50",
         [](unsigned char* t) { return CImageEditer::ToneAdjBrightness(t, 50); },
         true,
         {{0, 0}, {1, 2}, {63, 126}, {64, 129}, {254, 255}, {255, 255}},
         false},
        {"brightness -50",
         [](unsigned char* t) { return CImageEditer::ToneAdjBrightness(t, -50); },
         true,
         {{0, 0}, {100, 18}, {191, 125}, {192, 128}, {254, 252}, {255, 255}},
         false},
        {"strength +10",
         [](unsigned char* t) { return CImageEditer::ToneAdjStrength(t, 10); },
         true,
         {{0, 10}, {245, 255}, {255, 255}},
         false},
        {"strength -10",
         [](unsigned char* t) { return CImageEditer::ToneAdjStrength(t, -10); },
         true,
         {{5, 0}, {255, 245}},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes t = Identity();
        EXPECT_EQ(c.result, c.op(t.data()));
        // Covers both the neutral settings and the refused ones; a refused value must not leave a
        // half-written table.
        if (c.identity) {
            EXPECT_EQ(Identity(), t);
        }
        // Only chosen points are compared, mainly the ends, the middle and the places where a
        // curve bends or clamps.
        for (auto e : c.entries)
            EXPECT_EQ(e.second, t[static_cast<size_t>(e.first)]) << "entry " << e.first;
    }
    // Curves are monotone where the Parts make them so.
    Bytes bright = Identity();
    // Looks at all 256 entries, where the table above samples a few. is_sorted accepts equal
    // neighbours, so flat stretches from rounding or clamping pass.
    ASSERT_TRUE(CImageEditer::ToneAdjBrightness(bright.data(), -50));
    EXPECT_TRUE(std::is_sorted(bright.begin(), bright.end()));
    Bytes contrast = Identity();
    ASSERT_TRUE(CImageEditer::ToneAdjContrast(contrast.data(), 80));
    EXPECT_TRUE(std::is_sorted(contrast.begin(), contrast.end()));

    // Inverting gives each input a clearly different output, so it shows which channels went
    // through this table.
    Bytes inv(256);
    for (int i = 0; i < 256; ++i)
        inv[static_cast<size_t>(i)] = static_cast<unsigned char>(255 - i);
    Bytes px = {10, 20, 30, 40, 50, 60, 70, 80};
    // The flag marks four-byte pixels, whose fourth byte is skipped: 40 and 80 stay. Inverse
    // tables on the first and third channels and the identity on the second prove that each
    // channel uses its own: 10 becomes 245, 20 stays, 30 becomes 225. The temporary identity table
    // lives until the call has returned.
    ASSERT_TRUE(CImageEditer::ApplyToneTbl(px.data(), 8, true, inv.data(), Identity().data(), inv.data()));
    EXPECT_EQ((Bytes{245, 20, 225, 40, 205, 60, 185, 80}), px);
}

} // namespace
