// TIFF loader: every accepted layout against values computed here, bands in any order against
// whole reads, resolution rules, refused layouts and damaged files.
#include "TestFiles.h"
#include "io/TiffLoader.h"
#include "support/DamagedFiles.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cmath>
#include <cstring>
#include <functional>

using fixtures::Bytes;

namespace {

// Odd sizes reach the partial cases: a 1-bit row of 21 pixels fills 3 bytes with 3 bits over,
// strips of 4 rows leave a last strip of one row, and bands of 3 rows leave a last band of two.
const uint32_t W = 21, H = 17;

// Goes through memcpy, so the values keep machine order, as TiffSpec wants its 16-bit samples, and
// the byte buffer needs no alignment. An odd last byte would be dropped.
std::vector<uint16_t> Words(Bytes const& b)
{
    std::vector<uint16_t> w(b.size() / 2);
    std::memcpy(w.data(), b.data(), w.size() * 2);
    return w;
}

Bytes FromWords(std::vector<uint16_t> const& w)
{
    Bytes b(w.size() * 2);
    std::memcpy(b.data(), w.data(), b.size());
    return b;
}

// One layout: the file to write and what the loader must answer for it. The plain numbers have no
// defaults, so each builder below has to set them.
struct Expected
{
    fixtures::TiffSpec spec;
    // The rows as GetImgData delivers them, top row first and without padding between rows.
    Bytes pixels;
    int type;
    int channels;
    int bits;
    // Describes the stored row, as do channels and bits. For palette files the delivered row is
    // longer: 21 bytes stored per row against 63 bytes of looked-up RGB.
    long lineSize;
    int tolerance = 0;          // against pixels
    bool rgbaReference = false; // also exactly equal to libtiff's own whole-image RGBA decode
};

// libtiff's whole-image RGBA decode, rows as stored, alpha dropped.
Bytes RgbaReference(std::string const& path)
{
    // Gives an empty vector when the file cannot be opened or decoded, so the comparison with the
    // loader's pixels then fails. The raster is sized by W and H, so this serves only files of
    // that size.
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    std::vector<uint32_t> raster(size_t(W) * H);
    Bytes rgb;
    // The top-left orientation is asked for because libtiff's plain RGBA call puts the bottom row
    // first, which would not match the loader's row order.
    if (tif && TIFFReadRGBAImageOriented(tif, W, H, raster.data(), ORIENTATION_TOPLEFT, 0)) {
        for (uint32_t p : raster) {
            rgb.push_back(static_cast<unsigned char>(TIFFGetR(p)));
            rgb.push_back(static_cast<unsigned char>(TIFFGetG(p)));
            rgb.push_back(static_cast<unsigned char>(TIFFGetB(p)));
        }
    }
    if (tif)
        TIFFClose(tif);
    return rgb;
}

// Common start of the test files: uncompressed unless told otherwise, in strips of 4 rows. A
// builder that changes the layout afterwards has to keep the samples fitting it, as the planar
// case does by replacing them.
fixtures::TiffSpec Base(uint16_t spp, uint16_t bps, uint16_t photometric, uint16_t compression = 1)
{
    fixtures::TiffSpec s;
    s.width = W;
    s.height = H;
    s.samplesPerPixel = spp;
    s.bitsPerSample = bps;
    s.photometric = photometric;
    s.compression = compression;
    s.rowsPerStrip = 4;
    // The layout fields must be set by now, since the scanline size is worked out from them. The
    // seed differs with the layout: 8-bit RGB gives 3 * 100 + 8 + 2 = 310.
    s.samples = fixtures::Pattern(fixtures::TiffScanlineBytes(s) * H, spp * 100 + bps + photometric);
    return s;
}

// For layouts delivered just as stored. The pixels are a copy taken here, so a builder that later
// changes the samples or expects a conversion must update e.pixels itself.
Expected Same(fixtures::TiffSpec s, int type)
{
    Expected e;
    e.spec = s;
    e.pixels = s.samples;
    e.type = type;
    e.channels = s.samplesPerPixel;
    e.bits = s.bitsPerSample;
    e.lineSize = static_cast<long>(fixtures::TiffScanlineBytes(s));
    return e;
}

// Files with associated alpha, whose colours are stored already multiplied by alpha; the loader is
// expected to divide it out again and keep the alpha as it is.
Expected Premultiplied(int bits)
{
    fixtures::TiffSpec s = Base(4, static_cast<uint16_t>(bits), PHOTOMETRIC_RGB, COMPRESSION_LZW);
    s.extraSamples = {EXTRASAMPLE_ASSOCALPHA};
    Expected e = Same(s, CI::RGBA);
    uint32_t full = bits == 8 ? 255 : 65535;
    // The colour is first limited to alpha, because the random samples can exceed it and the
    // result must not pass full. Division truncates: 100 * 255 / 128 gives 199. Alpha 0 gives
    // black instead of a division by zero. At 16 bits the largest product, 65535 * 65535, still
    // fits in uint32_t.
    auto fix = [&](std::vector<uint32_t>& px) {
        uint32_t a = px[3];
        for (int c = 0; c < 3; ++c)
            px[c] = a == 0 ? 0 : std::min(a, px[c]) * full / a;
    };
    if (bits == 8) {
        // The worked pixels first: (100, 50, 0, 128) and a fully transparent one.
        const unsigned char worked[] = {100, 50, 0, 128, 10, 20, 30, 0};
        // Both the file's samples and the expected pixels must start with these values, so the
        // samples are changed first and copied to e.pixels again before the conversion.
        std::memcpy(e.spec.samples.data(), worked, sizeof(worked));
        e.pixels = e.spec.samples;
        for (size_t p = 0; p < e.pixels.size() / 4; ++p) {
            std::vector<uint32_t> px(e.pixels.begin() + 4 * p, e.pixels.begin() + 4 * p + 4);
            fix(px);
            for (int c = 0; c < 4; ++c)
                e.pixels[4 * p + c] = static_cast<unsigned char>(px[c]);
        }
        EXPECT_EQ((Bytes{199, 99, 0, 128, 0, 0, 0, 0}), Bytes(e.pixels.begin(), e.pixels.begin() + 8));
    } else {
        // The conversion works on whole 16-bit values; done byte by byte it would give other
        // numbers.
        std::vector<uint16_t> w = Words(e.spec.samples);
        for (size_t p = 0; p < w.size() / 4; ++p) {
            std::vector<uint32_t> px(w.begin() + 4 * p, w.begin() + 4 * p + 4);
            fix(px);
            for (int c = 0; c < 4; ++c)
                w[4 * p + c] = static_cast<uint16_t>(px[c]);
        }
        e.pixels = FromWords(w);
    }
    return e;
}

// Palette files, where the loader looks the colours up: each pixel comes back as R, G, B, followed
// by its alpha when there is one. Both kinds of map are built from the same bytes m, so the
// expected colours are the same for both.
Expected Palette(bool sixteenBitMap, bool alpha)
{
    fixtures::TiffSpec s = Base(alpha ? 2 : 1, 8, PHOTOMETRIC_PALETTE, COMPRESSION_LZW);
    if (alpha)
        s.extraSamples = {EXTRASAMPLE_UNASSALPHA};
    Bytes m = fixtures::Pattern(256 * 3, 11);
    // A 16-bit entry is the byte times 257 plus 0 to 6, so 100 becomes 25700 to 25706 and the
    // loader has to scale it back to 100. The byte 255 gets no addition, since 65535 is already
    // the largest value. The 8-bit map holds the bare bytes, which the loader must not scale down.
    for (size_t i = 0; i < m.size(); ++i)
        s.colorMap.push_back(sixteenBitMap ? static_cast<uint16_t>(m[i] * 257 + (m[i] < 255 ? i % 7 : 0))
                                           : m[i]);
    Expected e;
    e.spec = s;
    e.type = alpha ? CI::INDEXED_ALPHA : CI::INDEXED;
    e.channels = s.samplesPerPixel;
    e.bits = 8;
    e.lineSize = long(W) * s.samplesPerPixel;
    for (size_t p = 0; p < size_t(W) * H; ++p) {
        unsigned index = s.samples[p * s.samplesPerPixel];
        // The map holds all reds, then all greens, then all blues, 256 each, so index 5 finds its
        // green at 256 + 5 = 261.
        for (int c = 0; c < 3; ++c)
            e.pixels.push_back(m[c * 256 + index]);
        if (alpha)
            e.pixels.push_back(s.samples[p * 2 + 1]);
    }
    return e;
}

// The loader is expected to deliver RGB although the type it reports is YCBCR. Besides the
// tolerance against the source colours, the result must equal libtiff's own conversion exactly.
Expected YCbCr(bool jpeg)
{
    Bytes rgb = fixtures::Gradient(W, H, 3);
    fixtures::TiffSpec s = Base(3, 8, PHOTOMETRIC_YCBCR, jpeg ? COMPRESSION_JPEG : COMPRESSION_NONE);
    Expected e;
    e.type = CI::YCBCR;
    e.channels = 3;
    e.bits = 8;
    e.lineSize = long(W) * 3;
    e.pixels = rgb;
    e.rgbaReference = true;
    if (jpeg) {
        // Chroma is halved both ways, so a JPEG block row covers 16 image rows and libtiff wants
        // strips in multiples of 16. The 17 rows become one full strip and one of a single row.
        s.ycbcrSub[0] = s.ycbcrSub[1] = 2;
        s.rowsPerStrip = 16;
        s.samples = rgb;
        e.tolerance = 128; // sharp edges of the pattern lose chroma; exactness is checked against libtiff
    } else {
        // Converts by the usual luma weights, keeping y unrounded for the two differences. (200,
        // 100, 50) has y = 124.2 and is stored as 124, 86, 182.
        for (size_t p = 0; p < rgb.size() / 3; ++p) {
            double r = rgb[3 * p], g = rgb[3 * p + 1], b = rgb[3 * p + 2];
            double y = 0.299 * r + 0.587 * g + 0.114 * b;
            s.samples[3 * p] = static_cast<unsigned char>(std::lround(y));
            s.samples[3 * p + 1] = static_cast<unsigned char>(std::lround((b - y) / 1.772 + 128));
            s.samples[3 * p + 2] = static_cast<unsigned char>(std::lround((r - y) / 1.402 + 128));
        }
        // Rounding Y, Cb and Cr to whole bytes shifts the colours slightly on the way back.
        e.tolerance = 2;
    }
    e.spec = s;
    return e;
}

struct LayoutCase
{
    const char* name;
    std::function<Expected()> build;
};

// Buffers of different length give 256, more than two bytes can ever differ, so a size mismatch
// fails at every tolerance used here.
int MaxDifference(Bytes const& a, Bytes const& b)
{
    int worst = a.size() == b.size() ? 0 : 256;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return worst;
}

// Each case is written, opened and checked three ways: the reported header, one read of all rows,
// and the same rows read again in bands.
TEST(TiffLoader, DeliversEveryLayoutWholeAndInBandsInAnyOrder)
{
    const LayoutCase cases[] = {
        {"gray8", [] { return Same(Base(1, 8, PHOTOMETRIC_MINISBLACK), CI::GRAY); }},
        {"gray8_white",
         [] {
             Expected e = Same(Base(1, 8, PHOTOMETRIC_MINISWHITE), CI::GRAY);
             // The loader is expected to turn min-is-white samples round so that 0 is black: a
             // stored 0 comes back as 255.
             for (auto& v : e.pixels)
                 v = static_cast<unsigned char>(255 - v);
             return e;
         }},
        {"gray16", [] { return Same(Base(1, 16, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW), CI::GRAY); }},
        {"gray16_white",
         [] {
             Expected e = Same(Base(1, 16, PHOTOMETRIC_MINISWHITE), CI::GRAY);
             std::vector<uint16_t> w = Words(e.pixels);
             for (auto& v : w)
                 v = static_cast<uint16_t>(65535 - v);
             e.pixels = FromWords(w);
             return e;
         }},
        {"gray1", [] { return Same(Base(1, 1, PHOTOMETRIC_MINISBLACK), CI::GRAY); }},
        {"gray1_white",
         [] {
             Expected e = Same(Base(1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_LZW), CI::GRAY);
             // Whole bytes are inverted, so the 3 spare bits at the end of each row are expected
             // inverted too.
             for (auto& v : e.pixels)
                 v = static_cast<unsigned char>(~v);
             return e;
         }},
        {"gray_alpha_white",
         [] {
             fixtures::TiffSpec s = Base(2, 8, PHOTOMETRIC_MINISWHITE);
             s.extraSamples = {EXTRASAMPLE_UNASSALPHA};
             Expected e = Same(s, CI::GRAY_ALPHA);
             // Only the gray byte of each pair is inverted; alpha means the same under either
             // photometric.
             for (size_t i = 0; i < e.pixels.size(); i += 2)
                 e.pixels[i] = static_cast<unsigned char>(255 - e.pixels[i]);
             return e;
         }},
        {"rgb8", [] { return Same(Base(3, 8, PHOTOMETRIC_RGB), CI::RGB); }},
        {"rgb8_lzw", [] { return Same(Base(3, 8, PHOTOMETRIC_RGB, COMPRESSION_LZW), CI::RGB); }},
        {"rgb16_lzw", [] { return Same(Base(3, 16, PHOTOMETRIC_RGB, COMPRESSION_LZW), CI::RGB); }},
        {"rgba8_unassociated",
         [] {
             fixtures::TiffSpec s = Base(4, 8, PHOTOMETRIC_RGB);
             s.extraSamples = {EXTRASAMPLE_UNASSALPHA};
             return Same(s, CI::RGBA);
         }},
        {"rgba8_associated", [] { return Premultiplied(8); }},
        {"rgba16_associated", [] { return Premultiplied(16); }},
        {"palette_16bit_map", [] { return Palette(true, false); }},
        {"palette_8bit_map", [] { return Palette(false, false); }},
        {"palette_alpha", [] { return Palette(true, true); }},
        {"cmyk", [] { return Same(Base(4, 8, PHOTOMETRIC_SEPARATED, COMPRESSION_LZW), CI::CMYK); }},
        {"cmyk_alpha",
         [] {
             fixtures::TiffSpec s = Base(5, 8, PHOTOMETRIC_SEPARATED);
             s.extraSamples = {EXTRASAMPLE_UNASSALPHA};
             return Same(s, CI::CMYK_ALPHA);
         }},
        {"ycbcr", [] { return YCbCr(false); }},
        {"ycbcr_jpeg_subsampled", [] { return YCbCr(true); }},
    };
    lwtest::TempDir dir;
    for (auto const& c : cases) {
        Expected e = c.build();
        std::string path = dir.File(std::string(c.name) + ".tif");
        fixtures::WriteTiff(path, e.spec);
        CI::CTiffLoader loader;
        ASSERT_TRUE(loader.Open(path)) << c.name;
        CI::TImageInfo* info = loader.GetImgInfo();
        ASSERT_NE(nullptr, info) << c.name;
        EXPECT_EQ(e.type, info->type) << c.name;
        EXPECT_EQ(e.channels, info->channelNum) << c.name;
        EXPECT_EQ(e.bits, info->bitsPerSample) << c.name;
        EXPECT_EQ(e.lineSize, info->lineSize) << c.name;
        EXPECT_EQ(long(W), info->width);
        EXPECT_EQ(long(H), info->height);

        CI::CImageData* whole = loader.GetImgData(0, H);
        ASSERT_NE(nullptr, whole) << c.name;
        // Copied so that the later comparison does not depend on what the band reads do to the
        // loader's buffer.
        Bytes all(whole->buffer, whole->buffer + whole->length);
        ASSERT_EQ(e.pixels.size(), all.size()) << c.name;
        EXPECT_LE(MaxDifference(e.pixels, all), e.tolerance) << c.name;
        if (e.rgbaReference) {
            EXPECT_EQ(RgbaReference(path), all) << c.name;
        }

        // Bands of 3 rows from the bottom up, reassembled, give the whole image again.
        size_t row = all.size() / H;
        Bytes banded(all.size());
        // Starts at rows 15, 12, 9 and so on to 0; the first band has only rows 15 and 16. Bands
        // of 3 do not line up with strips of 4, so rows 3 to 5 come from two strips, and each step
        // goes back in the file. The counter is signed so that the loop ends after 0.
        for (long first = ((H - 1) / 3) * 3; first >= 0; first -= 3) {
            CI::CImageData* band = loader.GetImgData(first, 3);
            ASSERT_NE(nullptr, band) << c.name << " " << first;
            long n = std::min(3L, long(H) - first);
            ASSERT_EQ(row * n, band->length) << c.name << " " << first;
            std::memcpy(banded.data() + first * row, band->buffer, band->length);
        }
        EXPECT_EQ(all, banded) << c.name;
        EXPECT_TRUE(loader.Close());
    }
}

// The loader gives dots per inch: 100 per centimetre becomes 254, and a value with no unit is
// taken as it stands. When the unit or the resolution is missing, Open still succeeds and
// GetImgInfo refuses, even though TIFF itself defaults the unit to inches.
TEST(TiffLoader, ResolutionRulesAndProfile)
{
    const struct
    {
        const char* name;
        bool resolution;
        uint16_t unit;
        float res;
        bool accepted;
        double dpi;
    } cases[] = {
        {"inch", true, RESUNIT_INCH, 300, true, 300},
        {"centimetre", true, RESUNIT_CENTIMETER, 100, true, 254},
        {"no_unit_value", true, RESUNIT_NONE, 72, true, 72},
        {"unit_missing", true, 0, 300, false, 0},
        {"resolution_missing", false, RESUNIT_INCH, 0, false, 0},
    };
    lwtest::TempDir dir;
    for (auto const& c : cases) {
        fixtures::TiffSpec s = Base(3, 8, PHOTOMETRIC_RGB);
        s.resolution = c.resolution;
        s.resUnit = c.unit;
        s.xRes = s.yRes = c.res;
        std::string path = dir.File(std::string(c.name) + ".tif");
        fixtures::WriteTiff(path, s);
        CI::CTiffLoader loader;
        ASSERT_TRUE(loader.Open(path)) << c.name;
        CI::TImageInfo* info = loader.GetImgInfo();
        ASSERT_EQ(c.accepted, info != nullptr) << c.name;
        if (info) {
            EXPECT_NEAR(c.dpi, info->resX, 1e-3) << c.name;
            EXPECT_NEAR(c.dpi, info->resY, 1e-3) << c.name;
        }
    }

    fixtures::TiffSpec s = Base(3, 8, PHOTOMETRIC_RGB);
    s.icc = fixtures::MakeIcc(4000, "RGB ");
    fixtures::WriteTiff(dir.File("icc.tif"), s);
    CI::CTiffLoader loader;
    ASSERT_TRUE(loader.Open(dir.File("icc.tif")));
    ASSERT_NE(nullptr, loader.GetImgInfo());
    // The size is asserted first, so that the comparison below has 4000 bytes to read.
    ASSERT_EQ(4000, loader.GetProfileSize());
    EXPECT_EQ(0, std::memcmp(s.icc.data(), loader.GetICCProfile(), 4000));
}

// A band must start inside the image and ask for at least one row; its end may lie past the last
// row.
TEST(TiffLoader, BandRequests)
{
    lwtest::TempDir dir;
    fixtures::TiffSpec s = Base(3, 8, PHOTOMETRIC_RGB);
    fixtures::WriteTiff(dir.File("b.tif"), s);
    CI::CTiffLoader loader;
    ASSERT_TRUE(loader.Open(dir.File("b.tif")));
    ASSERT_NE(nullptr, loader.GetImgInfo());
    EXPECT_EQ(nullptr, loader.GetImgData(0, 0));
    // Asks for 100 rows from row 12 and gets the 5 that exist, 5 * 21 * 3 = 315 bytes.
    CI::CImageData* tail = loader.GetImgData(H - 5, 100);
    ASSERT_NE(nullptr, tail);
    EXPECT_EQ(Bytes(s.samples.end() - 5 * W * 3, s.samples.end()),
              Bytes(tail->buffer, tail->buffer + tail->length));
    EXPECT_EQ(nullptr, loader.GetImgData(H, 1));
    // Refused although the two rows asked for would include row 0; a negative start is not moved
    // up to the edge.
    EXPECT_EQ(nullptr, loader.GetImgData(-1, 2));
}

// These are sound TIFF files in layouts the loader does not take. Open accepts them; the refusal
// comes from GetImgInfo, and GetImgData must then give nothing either.
TEST(TiffLoader, RefusedLayouts)
{
    const struct
    {
        const char* name;
        std::function<fixtures::TiffSpec()> build;
    } cases[] = {
        {"fill_order_2",
         [] {
             fixtures::TiffSpec s = Base(3, 8, PHOTOMETRIC_RGB);
             s.fillOrder = FILLORDER_LSB2MSB;
             return s;
         }},
        {"tiled",
         [] {
             fixtures::TiffSpec s = Base(3, 8, PHOTOMETRIC_RGB);
             s.tileSize = 16;
             return s;
         }},
        {"planar",
         [] {
             fixtures::TiffSpec s = Base(3, 8, PHOTOMETRIC_RGB);
             s.planar = PLANARCONFIG_SEPARATE;
             // Holds a single plane of 21 * 17 bytes, which the write loop below uses for all
             // three.
             s.samples = fixtures::Pattern(size_t(W) * H, 1);
             return s;
         }},
        {"transparency_mask", [] { return Base(1, 1, PHOTOMETRIC_MASK); }},
        {"cielab", [] { return Base(3, 8, PHOTOMETRIC_CIELAB); }},
        {"palette_4bit",
         [] {
             fixtures::TiffSpec s = Base(1, 4, PHOTOMETRIC_PALETTE);
             // A 4-bit map has 16 entries for each of the three colours.
             s.colorMap.assign(48, 1000);
             return s;
         }},
        {"gray_4bit", [] { return Base(1, 4, PHOTOMETRIC_MINISBLACK); }},
        {"rgb_1bit", [] { return Base(3, 1, PHOTOMETRIC_RGB); }},
        {"rgb_two_samples", [] { return Base(2, 8, PHOTOMETRIC_RGB); }},
    };
    lwtest::TempDir dir;
    for (auto const& c : cases) {
        std::string path = dir.File(std::string(c.name) + ".tif");
        fixtures::TiffSpec s = c.build();
        if (s.planar == PLANARCONFIG_SEPARATE) {
            // Written one plane at a time.
            TIFF* tif = TIFFOpen(path.c_str(), "wl");
            ASSERT_NE(nullptr, tif);
            TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, W);
            TIFFSetField(tif, TIFFTAG_IMAGELENGTH, H);
            TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
            TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
            TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_SEPARATE);
            TIFFSetField(tif, TIFFTAG_XRESOLUTION, 300.f);
            TIFFSetField(tif, TIFFTAG_YRESOLUTION, 300.f);
            TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
            for (uint16_t plane = 0; plane < 3; ++plane)
                for (uint32_t y = 0; y < H; ++y)
                    TIFFWriteScanline(tif, s.samples.data() + y * W, y, plane);
            TIFFClose(tif);
        } else {
            fixtures::WriteTiff(path, s);
        }
        CI::CTiffLoader loader;
        ASSERT_TRUE(loader.Open(path)) << c.name;
        EXPECT_EQ(nullptr, loader.GetImgInfo()) << c.name;
        EXPECT_EQ(nullptr, loader.GetImgData(0, 1)) << c.name;
    }
}

// TIFF-specific damage; what every loader does with damaged files is in loader_conformance_test.cpp.
// libtiff repairs some strip tables and refuses others early, depending on its version: the cases give
// the range of steps at which the file may be refused, and any band that reads must be the true one.
TEST(TiffLoader, DamagedFilesFailCleanly)
{
    using damaged::Between;
    using damaged::Refusal;
    const damaged::MakeLoader make = damaged::Make<CI::CTiffLoader>;
    lwtest::TempDir dir;
    fixtures::TiffSpec s = Base(3, 8, PHOTOMETRIC_RGB);
    // With a single strip its offset and byte count sit in the directory entries themselves; with
    // more, the entries would point to arrays and the patches below would hit those pointers.
    s.rowsPerStrip = H; // one strip
    fixtures::WriteTiff(dir.File("good.tif"), s);
    Bytes good = fixtures::ReadFile(dir.File("good.tif"));
    const damaged::Reference reference = damaged::ReadReference(make, dir.File("good.tif"), 8);
    size_t offsets = fixtures::FindTiffEntry(good, TIFFTAG_STRIPOFFSETS);
    size_t counts = fixtures::FindTiffEntry(good, TIFFTAG_STRIPBYTECOUNTS);
    // 0 means the tag was not found, and patching from there would overwrite the start of the
    // file.
    ASSERT_TRUE(offsets && counts);

    // A directory entry is 12 bytes: tag, type, count, then the value at byte 8. Each call patches
    // a fresh copy, so the damages do not add up.
    auto patched = [&](size_t entry, uint32_t value) {
        Bytes b = good;
        fixtures::PutLe32(b, entry + 8, value);
        return b;
    };
    // The true strip has 17 * 63 = 1071 bytes. A bad offset leaves none or only 10 of them to
    // read, so rows must fail at the latest. A wrong byte count may be repaired by libtiff, so
    // there a full read is allowed too.
    const struct
    {
        const char* name;
        Bytes bytes;
        damaged::Expect expect;
    } cases[] = {
        {"strip_beyond_file", patched(offsets, 0x7FFFFFF0), Between(Refusal::Open, Refusal::Rows)},
        {"strip_runs_past_end", patched(offsets, static_cast<uint32_t>(good.size() - 10)),
         Between(Refusal::Open, Refusal::Rows)},
        {"strip_count_huge", patched(counts, 0xFFFFFFF0), Between(Refusal::Open, Refusal::None)},
        {"strip_count_short", patched(counts, 10), Between(Refusal::Open, Refusal::None)},
        {"width_overflow", fixtures::TiffWithSize(good, 0xFFFFFFFF, H),
         Between(Refusal::Open, Refusal::Rows)},
    };
    for (auto const& c : cases)
        damaged::CheckBytes(make, dir.Path(), c.name, ".tif", c.bytes, c.expect, reference);
}

} // namespace
