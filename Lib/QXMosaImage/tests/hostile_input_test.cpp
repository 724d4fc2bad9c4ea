// The loaders and the decoder given hostile input: files cut short while they are read, one-strip
// YCbCr TIFFs, progressive JPEGs with very many scans, images too wide for the band budget.
#include "JsonParameter.h"
#include "TestFiles.h"
#include "decode/ImageDecoder.h"
#include "io/BandLimits.h"
#include "io/BmpLoader.h"
#include "io/JpegLoader.h"
#include "io/PngLoader.h"
#include "io/TiffLoader.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <functional>
#include <memory>
#include <unistd.h>

namespace {

using fixtures::Bytes;

struct Format
{
    const char* name;
    std::function<void(const std::string&)> write; // a file of about a megabyte or more
    std::function<CI::MImageLoader*()> make;
};

const uint32_t kW = 1200, kH = 600;

// A bottom-up BMP of 24 bits, or of 1 bit with a black and white palette, around its stored rows.
Bytes MakeBmp(uint32_t w, uint32_t h, int depth, const Bytes& rows)
{
    const uint32_t palette = depth == 1 ? 8 : 0, offset = 54 + palette;
    Bytes b = {'B', 'M'};
    auto put = [&b](uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            b.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    const uint32_t size = static_cast<uint32_t>(rows.size());
    put(offset + size, 4), put(0, 4), put(offset, 4);
    put(40, 4), put(w, 4), put(h, 4), put(1, 2), put(static_cast<uint32_t>(depth), 2), put(0, 4),
        put(size, 4);
    put(2835, 4), put(2835, 4), put(palette / 4, 4), put(0, 4);
    if (depth == 1)
        put(0, 4), put(0xFFFFFF, 4);
    b.insert(b.end(), rows.begin(), rows.end());
    return b;
}

void WriteBmp24(const std::string& path)
{
    fixtures::WriteFile(path, MakeBmp(kW, kH, 24, fixtures::Pattern(size_t((kW * 3 + 3) / 4 * 4) * kH, 7)));
}

const Format kFormats[] = {
    {"tiff",
     [](const std::string& path) {
         fixtures::TiffSpec s;
         s.width = kW;
         s.height = kH;
         s.samplesPerPixel = 3;
         s.photometric = PHOTOMETRIC_RGB;
         s.samples = fixtures::Pattern(size_t(kW) * kH * 3, 1);
         fixtures::WriteTiff(path, s);
     },
     [] { return static_cast<CI::MImageLoader*>(new CI::CTiffLoader); }},
    {"png",
     [](const std::string& path) {
         fixtures::PngSpec s;
         s.width = kW;
         s.height = kH;
         s.colorType = 2;
         s.samples = fixtures::Pattern(size_t(kW) * kH * 3, 2);
         fixtures::WritePng(path, s);
     },
     [] { return static_cast<CI::MImageLoader*>(new CI::CPngLoader); }},
    {"jpeg",
     [](const std::string& path) {
         fixtures::JpegSpec s;
         s.width = kW;
         s.height = kH;
         s.samples = fixtures::Pattern(size_t(kW) * kH * 3, 3);
         fixtures::WriteJpeg(path, s);
     },
     [] { return static_cast<CI::MImageLoader*>(new CI::CJpegLoader); }},
    {"bmp", WriteBmp24, [] { return static_cast<CI::MImageLoader*>(new CI::CBmpLoader); }},
};

// A file cut short after it was opened (another program truncating it) fails the band; with a
// mapped file it would end the process with SIGBUS.
TEST(HostileInput, FileCutShortWhileReadFailsTheBand)
{
    lwtest::TempDir dir;
    for (const Format& f : kFormats) {
        const std::string path = dir.File(std::string("cut.") + f.name);
        f.write(path);
        std::unique_ptr<CI::MImageLoader> loader(f.make());
        ASSERT_TRUE(loader->Open(path)) << f.name;
        ASSERT_NE(nullptr, loader->GetImgInfo()) << f.name;
        ASSERT_EQ(0, ::truncate(path.c_str(), 4096)) << f.name;
        bool failed = false;
        for (long row = 0; row < long(kH) && !failed; row += 64)
            failed = loader->GetImgData(row, 64) == nullptr;
        EXPECT_TRUE(failed) << f.name;
        loader->Close();
    }
}

// A one-strip YCbCr TIFF taller than one decoding window: bands of any height deliver the rows
// libtiff's own whole-image decode gives, across the window boundaries.
TEST(HostileInput, OneStripYCbCrDecodesInWindows)
{
    lwtest::TempDir dir;
    const uint32_t w = 2048, h = 9000; // two 64 MiB windows of 32-bit pixels
    fixtures::TiffSpec s;
    s.width = w;
    s.height = h;
    s.samplesPerPixel = 3;
    s.photometric = PHOTOMETRIC_YCBCR;
    s.compression = COMPRESSION_ADOBE_DEFLATE;
    s.rowsPerStrip = h;
    s.samples.resize(size_t(w) * h * 3);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            unsigned char* p = &s.samples[(size_t(y) * w + x) * 3];
            p[0] = static_cast<unsigned char>(y * 7 + x / 64);
            p[1] = static_cast<unsigned char>(96 + y % 64);
            p[2] = static_cast<unsigned char>(160 - x % 32);
        }
    const std::string path = dir.File("ycbcr.tif");
    fixtures::WriteTiff(path, s);

    std::vector<uint32_t> raster(size_t(w) * h);
    {
        TIFF* tif = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(nullptr, tif);
        ASSERT_EQ(1, TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 0));
        TIFFClose(tif);
    }
    for (long band : {77L, 5000L}) {
        CI::CTiffLoader loader;
        ASSERT_TRUE(loader.Open(path));
        ASSERT_NE(nullptr, loader.GetImgInfo());
        long mismatched = -1;
        for (long y0 = 0; y0 < long(h) && mismatched < 0; y0 += band) {
            const CI::CImageData* data = loader.GetImgData(y0, band);
            ASSERT_NE(nullptr, data) << "band " << band << " at " << y0;
            const long rows = std::min<long>(band, long(h) - y0);
            for (long r = 0; r < rows && mismatched < 0; ++r)
                for (uint32_t x = 0; x < w; ++x) {
                    const uint32_t v = raster[size_t(y0 + r) * w + x];
                    const unsigned char* p = data->buffer + (size_t(r) * w + x) * 3;
                    if (p[0] != TIFFGetR(v) || p[1] != TIFFGetG(v) || p[2] != TIFFGetB(v)) {
                        mismatched = y0 + r;
                        break;
                    }
                }
        }
        EXPECT_EQ(-1, mismatched) << "first wrong row with bands of " << band;
        // An earlier band after later ones is decoded again.
        const CI::CImageData* again = loader.GetImgData(3, 2);
        ASSERT_NE(nullptr, again);
        EXPECT_EQ(TIFFGetR(raster[size_t(3) * w]), again->buffer[0]);
        loader.Close();
    }
}

TEST(HostileInput, ProgressiveJpegScansAreLimited)
{
    lwtest::TempDir dir;
    struct Case
    {
        int components;
        bool opens; // 1 + 63 x components scans: 64 for gray, 190 for colour
    } cases[] = {{1, true}, {3, false}};
    for (const Case& c : cases) {
        fixtures::JpegSpec s;
        s.width = 64;
        s.height = 64;
        s.components = c.components;
        s.samples = fixtures::Gradient(64, 64, c.components);
        s.scanPerCoefficient = true;
        const std::string path = dir.File("scans" + std::to_string(c.components) + ".jpg");
        fixtures::WriteJpeg(path, s);
        CI::CJpegLoader loader;
        EXPECT_EQ(c.opens, loader.Open(path)) << c.components;
        if (c.opens) {
            ASSERT_NE(nullptr, loader.GetImgInfo());
            EXPECT_NE(nullptr, loader.GetImgData(0, 64));
        }
        loader.Close();
    }
}

// Wide images are decoded in bands of fewer rows; only a row that alone exceeds the band budget
// answers 6.
TEST(HostileInput, WideImagesKeepToTheBandBudget)
{
    lwtest::TempDir dir;
    // 1,000,000 x 24 gray: 5 MB working rows, 12 to a band.
    fixtures::PngSpec wide;
    wide.width = 1000000;
    wide.height = 24;
    wide.colorType = 0;
    wide.samples.assign(size_t(wide.width) * wide.height, 0);
    for (uint32_t y = 0; y < wide.height; ++y)
        wide.samples[size_t(y) * wide.width + y * 1000] = 200;
    fixtures::WritePng(dir.File("wide.png"), wide);
    // A 1-bit BMP of 20,000,000 x 1: one delivered RGBA row alone is 80 MB.
    const uint32_t bmpW = 20000000;
    fixtures::WriteFile(dir.File("row.bmp"), MakeBmp(bmpW, 1, 1, Bytes((bmpW + 31) / 32 * 4, 0x55)));

    struct Case
    {
        const char* src;
        long w, h;
        int code;
    } cases[] = {{"wide.png", 1000000, 24, 0}, {"row.bmp", 20000000, 1, 6}};
    for (const Case& c : cases) {
        JsonParameter job;
        ASSERT_EQ(0, job.Parse("{\"srcPath\":\"" + dir.File(c.src) + "\",\"dstPath\":\"" +
                               dir.File("out.png") + "\"}"));
        CI::ImageDecoder decoder;
        long outW = c.w, outH = c.h, srcW = 0, srcH = 0;
        bool alpha = false;
        int kind = -1, type = -1;
        EXPECT_EQ(c.code, decoder.DecodeImage(&job, outW, outH, srcW, srcH, alpha, kind, type)) << c.src;
        EXPECT_EQ(c.w, srcW) << c.src;
    }
    CI::CPngLoader out;
    ASSERT_TRUE(out.Open(dir.File("out.png")));
    ASSERT_EQ(1000000, out.GetImgInfo()->width);
    const CI::CImageData* last = out.GetImgData(23, 1);
    ASSERT_NE(nullptr, last);
    EXPECT_EQ(200, last->buffer[23000 * 4]);
    EXPECT_EQ(0, last->buffer[22999 * 4]);
    EXPECT_EQ((std::vector<std::string>{"out.png", "row.bmp", "wide.png"}), lwtest::ListFolder(dir.Path()))
        << "the refused decode leaves no file";
}

} // namespace
