// PNG loader: every colour type and bit depth (with and without tRNS) against values computed
// here, band-by-band reads against whole reads, resolution, profile and damaged files.
#include "TestFiles.h"
#include "io/PngLoader.h"
#include "support/DamagedFiles.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>

using fixtures::Bytes;

namespace {

// Builds PNG files from repeatable noise, works out separately which 8-bit samples the loader must
// deliver, and compares the two. Build makes the samples, has Pack lay them out as PNG rows, and
// fills Built with both the file description and the expected bytes. The tests write that
// description to a temporary folder, open it with CPngLoader and copy its bands out through
// BandBytes. The later tests reuse Build for resolution, profile and clipping checks and as the
// raw material for damaged files.
int ChannelsOf(int colorType)
{
    switch (colorType) {
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return 2;
    case PNG_COLOR_TYPE_RGB:
        return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        return 4;
    default:
        return 1;
    }
}

// Packs logical sample values (each below 2^depth) into PNG rows.
Bytes Pack(std::vector<uint16_t> const& values, uint32_t width, uint32_t height, int channels, int depth)
{
    // Rows end on a whole byte, so the bit count is rounded up: 13 gray samples of 1 bit give (13
    // + 7) / 8 = 2 bytes, the last 3 bits staying zero.
    size_t rowBytes = (static_cast<size_t>(width) * channels * depth + 7) / 8;
    Bytes out(rowBytes * height, 0);
    size_t perRow = static_cast<size_t>(width) * channels;
    for (uint32_t y = 0; y < height; ++y) {
        unsigned char* row = out.data() + y * rowBytes;
        for (size_t i = 0; i < perRow; ++i) {
            uint16_t v = values[y * perRow + i];
            if (depth == 16) {
                // PNG stores 16-bit samples high byte first, whatever the byte order of the
                // machine.
                row[2 * i] = static_cast<unsigned char>(v >> 8);
                row[2 * i + 1] = static_cast<unsigned char>(v);
            } else if (depth == 8) {
                row[i] = static_cast<unsigned char>(v);
            } else {
                // Samples below 8 bits fill each byte from its high end. At depth 2, sample 5
                // starts at bit 10, so it goes into byte 1 shifted left by 8 - 2 - 2 = 4. Depths
                // 1, 2 and 4 divide 8, so no sample crosses a byte, and the OR relies on the
                // buffer starting out zeroed.
                size_t bit = i * depth;
                row[bit / 8] |= static_cast<unsigned char>(v << (8 - depth - bit % 8));
            }
        }
    }
    return out;
}

// Holds what to write next to what must be read back. Here type and channels describe the
// delivered image, not the file: a palette file has one sample per pixel but is delivered with 3
// or 4.
struct Built
{
    fixtures::PngSpec spec;
    Bytes expected; // 8-bit delivered samples
    int type;
    int channels;
};

// Builds a width x height image of the given PNG colour type and depth with deterministic
// samples, and computes what the loader must deliver.
Built Build(int colorType, int depth, bool trns, uint32_t width, uint32_t height)
{
    Built b;
    b.spec.width = width;
    b.spec.height = height;
    b.spec.colorType = colorType;
    b.spec.bitDepth = depth;
    int channels = ChannelsOf(colorType);
    size_t count = static_cast<size_t>(width) * height * channels;
    // Two noise bytes go into each sample, enough for depth 16. The seed depends on colour type
    // and depth only, so a format has the same samples with and without tRNS.
    Bytes noise = fixtures::Pattern(count * 2, static_cast<uint32_t>(colorType * 100 + depth));
    // At depth 16 this is 65535, and the remainder by 65536 below leaves the sample whole; at
    // depth 2 samples are cut to 0 to 3.
    uint32_t maxValue = (1u << depth) - 1;
    std::vector<uint16_t> values(count);
    for (size_t i = 0; i < count; ++i)
        values[i] = static_cast<uint16_t>(((noise[2 * i] << 8) | noise[2 * i + 1]) % (maxValue + 1));

    Bytes palette;
    if (colorType == PNG_COLOR_TYPE_PALETTE) {
        // There is one entry for each value an index can take, so no sample points past the
        // palette.
        size_t entries = size_t(1) << depth;
        palette = fixtures::Pattern(entries * 3, 77);
        b.spec.palette = palette;
        // Depth 2 gives 3 alphas for 4 entries, and depth 1 gives 1 for 2, so the last entry is
        // the one without an alpha of its own.
        if (trns) {
            // Fewer alphas than entries: the rest are opaque.
            b.spec.trnsAlpha = fixtures::Pattern(entries > 2 ? entries - 1 : 1, 5);
        }
    } else if (trns) {
        // Gray and RGB files mark one sample value as transparent instead of listing alphas. The
        // key is kept at the file's own depth.
        b.spec.trnsKey = true;
        // Make the key occur: take the first pixel's value.
        b.spec.trnsGray = values[0];
        // For gray this also sets trnsRgb[0], which the comparison further down does not look at
        // in that case.
        for (int c = 0; c < 3 && c < channels; ++c)
            b.spec.trnsRgb[c] = values[c];
    }
    b.spec.samples = Pack(values, width, height, channels, depth);

    // Depth 16 keeps the high byte, so 0x12FF becomes 0x12 without rounding. Lower depths are
    // stretched to the full range: at depth 2 the values 0, 1, 2, 3 become 0, 85, 170, 255. The
    // division is exact because 1, 3, 15 and 255 all divide 255.
    auto to8 = [&](uint16_t v) -> unsigned char {
        if (depth == 16)
            return static_cast<unsigned char>(v >> 8);
        return static_cast<unsigned char>(v * 255 / maxValue);
    };
    // Types that already carry alpha gain no further channel from tRNS.
    bool addAlpha = trns && (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_RGB ||
                             colorType == PNG_COLOR_TYPE_PALETTE);
    switch (colorType) {
    case PNG_COLOR_TYPE_GRAY:
        b.type = addAlpha ? CI::GRAY_ALPHA : CI::GRAY;
        b.channels = addAlpha ? 2 : 1;
        break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        b.type = CI::GRAY_ALPHA;
        b.channels = 2;
        break;
    case PNG_COLOR_TYPE_RGB:
    case PNG_COLOR_TYPE_PALETTE:
        b.type = addAlpha ? CI::RGBA : CI::RGB;
        b.channels = addAlpha ? 4 : 3;
        break;
    default:
        b.type = CI::RGBA;
        b.channels = 4;
        break;
    }
    size_t pixels = static_cast<size_t>(width) * height;
    for (size_t p = 0; p < pixels; ++p) {
        uint16_t const* v = &values[p * channels];
        // Palette bytes are 8-bit already, so they are copied without to8; only the index has the
        // file's depth.
        if (colorType == PNG_COLOR_TYPE_PALETTE) {
            for (int c = 0; c < 3; ++c)
                b.expected.push_back(palette[v[0] * 3 + c]);
            // An index past the alpha list means opaque: with 3 alphas, index 3 gets 255.
            if (addAlpha)
                b.expected.push_back(v[0] < b.spec.trnsAlpha.size() ? b.spec.trnsAlpha[v[0]] : 255);
            continue;
        }
        for (int c = 0; c < channels; ++c)
            b.expected.push_back(to8(v[c]));
        if (addAlpha) {
            // The key is compared with the samples before they are reduced to 8 bits. At depth 16,
            // 0x1234 and 0x1235 are both delivered as 0x12, yet only the one equal to the key
            // becomes transparent.
            bool key =
                colorType == PNG_COLOR_TYPE_GRAY
                    ? v[0] == b.spec.trnsGray
                    : (v[0] == b.spec.trnsRgb[0] && v[1] == b.spec.trnsRgb[1] && v[2] == b.spec.trnsRgb[2]);
            b.expected.push_back(key ? 0 : 255);
        }
    }
    return b;
}

// Copies the band, so that the bytes can still be compared after the loader has been asked for
// another one.
Bytes BandBytes(CI::CImageData const* d)
{
    return Bytes(d->buffer, d->buffer + d->length);
}

struct FormatCase
{
    int colorType;
    int depth;
    bool trns;
};

class PngFormats : public ::testing::TestWithParam<FormatCase>
{
};

TEST_P(PngFormats, DeliversEightBitSamplesWholeAndInBands)
{
    const FormatCase c = GetParam();
    // Both sizes are uneven on purpose: 13 samples leave a partly used last byte at depths 1, 2
    // and 4, and 11 rows leave a last band of 3 when read 4 at a time.
    const uint32_t width = 13, height = 11;
    Built b = Build(c.colorType, c.depth, c.trns, width, height);
    lwtest::TempDir dir;
    std::string path = dir.File("in.png");
    fixtures::WritePng(path, b.spec);

    CI::CPngLoader loader;
    ASSERT_TRUE(loader.Open(path));
    CI::TImageInfo* info = loader.GetImgInfo();
    ASSERT_NE(nullptr, info);
    EXPECT_EQ(b.type, info->type);
    EXPECT_EQ(b.channels, info->channelNum);
    EXPECT_EQ(8, info->bitsPerSample);
    EXPECT_EQ(long(width), info->width);
    EXPECT_EQ(long(height), info->height);
    EXPECT_EQ(long(width) * b.channels, info->lineSize);

    // A row count of 0 asks for everything from the start row to the end, as the comparison with
    // all expected bytes shows.
    CI::CImageData* whole = loader.GetImgData(0, 0);
    ASSERT_NE(nullptr, whole);
    Bytes all = BandBytes(whole);
    EXPECT_EQ(b.expected, all);

    // Bands of 4 rows, then back to an earlier band (rewind).
    Bytes banded;
    // The bands start at rows 0, 4 and 8. The last request reaches past row 10 and must come back
    // with 3 rows, or the joined bytes would not match the whole read.
    for (long row = 0; row < long(height); row += 4) {
        CI::CImageData* band = loader.GetImgData(row, 4);
        ASSERT_NE(nullptr, band) << row;
        Bytes part = BandBytes(band);
        banded.insert(banded.end(), part.begin(), part.end());
    }
    EXPECT_EQ(all, banded);
    CI::CImageData* again = loader.GetImgData(4, 4);
    ASSERT_NE(nullptr, again);
    // Rows 4 to 7 begin at byte 4 * line of the whole image and end before byte 8 * line.
    size_t line = static_cast<size_t>(info->lineSize);
    EXPECT_EQ(Bytes(all.begin() + 4 * line, all.begin() + 8 * line), BandBytes(again));
    EXPECT_TRUE(loader.Close());
}

// Lists the colour type and depth pairs that PNG allows. The tRNS variants are limited to gray,
// RGB and palette, since PNG does not permit tRNS beside a full alpha channel.
INSTANTIATE_TEST_SUITE_P(
    AllColourTypes, PngFormats,
    ::testing::Values(
        FormatCase{PNG_COLOR_TYPE_GRAY, 1, false}, FormatCase{PNG_COLOR_TYPE_GRAY, 2, false},
        FormatCase{PNG_COLOR_TYPE_GRAY, 4, false}, FormatCase{PNG_COLOR_TYPE_GRAY, 8, false},
        FormatCase{PNG_COLOR_TYPE_GRAY, 16, false}, FormatCase{PNG_COLOR_TYPE_GRAY, 1, true},
        FormatCase{PNG_COLOR_TYPE_GRAY, 2, true}, FormatCase{PNG_COLOR_TYPE_GRAY, 4, true},
        FormatCase{PNG_COLOR_TYPE_GRAY, 8, true}, FormatCase{PNG_COLOR_TYPE_GRAY, 16, true},
        FormatCase{PNG_COLOR_TYPE_GRAY_ALPHA, 8, false}, FormatCase{PNG_COLOR_TYPE_GRAY_ALPHA, 16, false},
        FormatCase{PNG_COLOR_TYPE_RGB, 8, false}, FormatCase{PNG_COLOR_TYPE_RGB, 16, false},
        FormatCase{PNG_COLOR_TYPE_RGB, 8, true}, FormatCase{PNG_COLOR_TYPE_RGB, 16, true},
        FormatCase{PNG_COLOR_TYPE_PALETTE, 1, false}, FormatCase{PNG_COLOR_TYPE_PALETTE, 2, false},
        FormatCase{PNG_COLOR_TYPE_PALETTE, 4, false}, FormatCase{PNG_COLOR_TYPE_PALETTE, 8, false},
        FormatCase{PNG_COLOR_TYPE_PALETTE, 1, true}, FormatCase{PNG_COLOR_TYPE_PALETTE, 2, true},
        FormatCase{PNG_COLOR_TYPE_PALETTE, 4, true}, FormatCase{PNG_COLOR_TYPE_PALETTE, 8, true},
        FormatCase{PNG_COLOR_TYPE_RGB_ALPHA, 8, false}, FormatCase{PNG_COLOR_TYPE_RGB_ALPHA, 16, false}),
    [](::testing::TestParamInfo<FormatCase> const& p) {
        // Test names must be unique and may hold only letters, digits and underscores, so the
        // values are spelled out: a 4-bit palette with tRNS is type3_depth4_trns.
        return "type" + std::to_string(p.param.colorType) + "_depth" + std::to_string(p.param.depth) +
               (p.param.trns ? "_trns" : "");
    });

TEST(PngLoader, ResolutionAndProfile)
{
    lwtest::TempDir dir;
    // The loader must round to the whole dpi, as the comparison is exact: 2835 pixels per metre *
    // 0.0254 is 72.009, and 11811 gives 299.9994. Zero stays zero.
    const struct
    {
        uint32_t ppm;
        double dpi;
    } cases[] = {{2835, 72}, {11811, 300}, {0, 0}};
    for (auto const& c : cases) {
        Built b = Build(PNG_COLOR_TYPE_RGB, 8, false, 3, 2);
        b.spec.ppmX = c.ppm;
        b.spec.ppmY = c.ppm;
        std::string path = dir.File("res.png");
        fixtures::WritePng(path, b.spec);
        CI::CPngLoader loader;
        ASSERT_TRUE(loader.Open(path));
        CI::TImageInfo* info = loader.GetImgInfo();
        ASSERT_NE(nullptr, info);
        EXPECT_EQ(c.dpi, info->resX) << c.ppm;
        EXPECT_EQ(c.dpi, info->resY) << c.ppm;
        EXPECT_EQ(nullptr, loader.GetICCProfile());
        EXPECT_EQ(0, loader.GetProfileSize());
    }

    Built b = Build(PNG_COLOR_TYPE_RGB_ALPHA, 8, false, 3, 2);
    b.spec.icc = fixtures::MakeIcc(3000, "RGB ");
    std::string path = dir.File("icc.png");
    fixtures::WritePng(path, b.spec);
    CI::CPngLoader loader;
    ASSERT_TRUE(loader.Open(path));
    ASSERT_NE(nullptr, loader.GetImgInfo());
    ASSERT_EQ(3000, loader.GetProfileSize());
    EXPECT_EQ(0, std::memcmp(b.spec.icc.data(), loader.GetICCProfile(), 3000));
    // The profile survives a rewind.
    ASSERT_NE(nullptr, loader.GetImgData(1, 1));
    // Row 0 lies behind the row just read, which forces the loader back to the start of the image.
    ASSERT_NE(nullptr, loader.GetImgData(0, 1));
    ASSERT_EQ(3000, loader.GetProfileSize());
    EXPECT_EQ(0, std::memcmp(b.spec.icc.data(), loader.GetICCProfile(), 3000));
}

TEST(PngLoader, BandRequestsAreClipped)
{
    lwtest::TempDir dir;
    Built b = Build(PNG_COLOR_TYPE_RGB, 8, false, 5, 20);
    std::string path = dir.File("clip.png");
    fixtures::WritePng(path, b.spec);
    CI::CPngLoader loader;
    ASSERT_TRUE(loader.Open(path));
    ASSERT_NE(nullptr, loader.GetImgInfo());
    CI::CImageData* tail = loader.GetImgData(10, 100);
    ASSERT_NE(nullptr, tail);
    // A row is 5 pixels * 3 bytes = 15, and rows 10 to 19 remain of the 100 asked for, so 150
    // bytes come back.
    EXPECT_EQ(10u * 15, tail->length);
    EXPECT_EQ(Bytes(b.expected.end() - 150, b.expected.end()), BandBytes(tail));
    // Row 20 is the first one past the end. A start outside the image or a negative count yields
    // null, unlike a count that is merely too large.
    EXPECT_EQ(nullptr, loader.GetImgData(20, 1));
    EXPECT_EQ(nullptr, loader.GetImgData(-1, 1));
    EXPECT_EQ(nullptr, loader.GetImgData(0, -3));
    // Still usable after refused requests.
    ASSERT_NE(nullptr, loader.GetImgData(0, 1));
}

// PNG-specific damage; what every loader does with damaged files is in loader_conformance_test.cpp.
TEST(PngLoader, DamagedFilesFailCleanly)
{
    lwtest::TempDir dir;
    Built b = Build(PNG_COLOR_TYPE_RGB_ALPHA, 8, false, 64, 64);
    std::string goodPath = dir.File("good.png");
    fixtures::WritePng(goodPath, b.spec);
    Bytes good = fixtures::ReadFile(goodPath);
    // The undamaged file is read first, and the result is handed to each check below.
    const damaged::Reference reference = damaged::ReadReference(damaged::Make<CI::CPngLoader>, goodPath, 8);

    Built inter = Build(PNG_COLOR_TYPE_RGB, 8, false, 8, 8);
    inter.spec.interlaced = true;
    fixtures::WritePng(dir.File("interlaced.png"), inter.spec);

    Bytes badCrc = good;
    // The 8-byte signature and the chunk's length and type take 16 bytes, then comes the 4-byte
    // width, so offset 20 is the high byte of the height.
    badCrc[20] ^= 1;                                            // height changed, CRC left as it was
    Bytes huge = fixtures::PngWithSize(good, 1000000, 1000000); // both sides at once: a band beyond 4 GiB

    const struct
    {
        const char* name;
        Bytes bytes;
        damaged::Expect expect;
    } cases[] = {
        {"bad_crc", badCrc, damaged::At(damaged::Refusal::Header)},
        {"interlaced", fixtures::ReadFile(dir.File("interlaced.png")), damaged::At(damaged::Refusal::Header)},
        {"huge", huge, damaged::At(damaged::Refusal::Rows)},
    };
    for (auto const& c : cases)
        damaged::CheckBytes(damaged::Make<CI::CPngLoader>, dir.Path(), c.name, ".png", c.bytes, c.expect,
                            reference);
}

} // namespace
