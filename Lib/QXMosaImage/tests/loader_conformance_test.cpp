// Every image loader against the same damaged files. A row per format: its extension, its loader, a
// fixture writer for an undamaged 64 x 64 file, the few header facts the damages need, and the step
// at which the loader must refuse each damage. One test runs every row against the undamaged file's
// own bands; format-specific damage stays in the format's test file.
#include "TestFiles.h"
#include "io/BmpLoader.h"
#include "io/JpegLoader.h"
#include "io/PngLoader.h"
#include "io/TiffLoader.h"
#include "support/DamagedFiles.h"

#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>

using damaged::At;
using damaged::Between;
using damaged::Expect;
using damaged::OpenOnly;
using damaged::Refusal;
using fixtures::Bytes;

namespace {

const uint32_t kSide = 64; // width and height of every undamaged file
const long kBandRows = 8;  // rows per reference band
enum Damage {
    kMissing,    // no file at the path
    kEmpty,      // a file of no bytes
    kGarbage,    // 300 pseudo-random bytes
    kForeign,    // an undamaged file of the next format in the table
    kSignature,  // the second byte of the signature changed
    kCutHeader,  // the file ends inside its header
    kCutPixels,  // the file ends half-way
    kZeroWidth,  // the header states a width of 0
    kZeroHeight, // ... a height of 0
    kHugeWidth,  // ... a width far beyond the pixel data
    kHugeHeight, // ... a height far beyond the pixel data
    kDamageCount
};
const char* const kDamageNames[kDamageCount] = {"missing",     "empty",      "garbage",    "foreign",
                                                "signature",   "cut_header", "cut_pixels", "zero_width",
                                                "zero_height", "huge_width", "huge_height"};

struct LoaderFormat
{
    const char* extension;
    damaged::MakeLoader make;
    void (*writeGood)(std::string const& path);                     // fixture writer of the undamaged file
    size_t (*headerCut)(Bytes const& good);                         // a length that ends inside the header
    Bytes (*withSize)(Bytes good, uint32_t width, uint32_t height); // the header stating another size
    uint32_t huge; // a side far beyond the pixel data; 0: the format is not checked with one
    Expect expect[kDamageCount];
};

// PNG: RGBA, 8 bits per sample.
void WritePng(std::string const& path)
{
    fixtures::PngSpec s;
    s.width = s.height = kSide;
    s.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    s.samples = fixtures::Pattern(size_t(kSide) * kSide * 4, 1);
    fixtures::WritePng(path, s);
}

// JPEG: RGB, baseline.
void WriteJpeg(std::string const& path)
{
    fixtures::JpegSpec s;
    s.width = s.height = kSide;
    s.samples = fixtures::Pattern(size_t(kSide) * kSide * 3, 4);
    fixtures::WriteJpeg(path, s);
}

size_t JpegHeaderCut(Bytes const& d)
{
    return fixtures::JpegFrame(d) + 4;
}

// TIFF: RGB, 8 bits per sample, one strip (libtiff writes the directory after it).
void WriteTiff(std::string const& path)
{
    fixtures::TiffSpec s;
    s.width = s.height = kSide;
    s.samplesPerPixel = 3;
    s.photometric = PHOTOMETRIC_RGB;
    s.rowsPerStrip = kSide;
    s.samples = fixtures::Pattern(size_t(kSide) * kSide * 3, 7);
    fixtures::WriteTiff(path, s);
}

size_t TiffHeaderCut(Bytes const& d)
{
    return fixtures::FindTiffEntry(d, TIFFTAG_IMAGEWIDTH) + 6;
}

// BMP: 24 bits per pixel, bottom-up.
void WriteBmp(std::string const& path)
{
    fixtures::BmpSpec s;
    s.width = s.height = kSide;
    s.rows = fixtures::Pattern(size_t(kSide) * kSide * 3, 9);
    fixtures::WriteFile(path, fixtures::MakeBmp(s));
}

size_t BmpHeaderCut(Bytes const&)
{
    return 30;
}

size_t PngHeaderCut(Bytes const&)
{
    return 20; // inside IHDR
}

const Refusal kOpen = Refusal::Open;
const Refusal kHeader = Refusal::Header;
const Refusal kRows = Refusal::Rows;
const Expect kUpToHeader = Between(kOpen, kHeader);
const Expect kUpToRows = Between(kOpen, kRows);

// libtiff refuses a directory with impossible sizes while opening or while reading the header, depending
// on its version: those cells give a range of steps. A JPEG frame that states more rows or columns than
// its scan holds is read with the missing part grey (libjpeg pads a scan that meets its end marker early),
// so the huge sizes are not run for JPEG.
// clang-format off
const LoaderFormat kFormats[] = {
    //   missing    empty      garbage    foreign    signature   cut_header
    //   cut_pixels    zero_width   zero_height  huge_width  huge_height
    {".png", damaged::Make<CI::CPngLoader>, WritePng, PngHeaderCut, fixtures::PngWithSize, 1000000,
       {At(kOpen), At(kOpen), At(kOpen), At(kOpen), OpenOnly(), At(kHeader),
        At(kRows, 0), At(kHeader), At(kHeader), At(kRows),  At(kRows)}},
    {".jpg", damaged::Make<CI::CJpegLoader>, WriteJpeg, JpegHeaderCut, fixtures::JpegWithSize, 0,
       {At(kOpen), At(kOpen), At(kOpen), At(kOpen), At(kOpen),  At(kOpen),
        At(kRows, 0), At(kOpen),   At(kOpen),   At(kRows),  At(kRows)}},
    {".tif", damaged::Make<CI::CTiffLoader>, WriteTiff, TiffHeaderCut, fixtures::TiffWithSize, 0x7FFFFFFF,
       {At(kOpen), At(kOpen), At(kOpen), At(kOpen), At(kOpen),  At(kOpen),
        At(kOpen),    kUpToHeader, kUpToHeader, kUpToRows,  kUpToRows}},
    {".bmp", damaged::Make<CI::CBmpLoader>, WriteBmp, BmpHeaderCut, fixtures::BmpWithSize, 0x7FFFFFFF,
       {At(kOpen), At(kOpen), At(kOpen), At(kOpen), At(kOpen),  At(kOpen),
        At(kRows, 7), At(kOpen),   At(kOpen),   At(kRows),  At(kRows)}},
};
// clang-format on
const size_t kFormatCount = sizeof(kFormats) / sizeof(kFormats[0]);

Bytes Damaged(LoaderFormat const& f, Damage d, Bytes const& good, Bytes const& foreign)
{
    switch (d) {
    case kEmpty:
        return Bytes();
    case kGarbage:
        return fixtures::Pattern(300, 1);
    case kForeign:
        return foreign;
    case kSignature: {
        Bytes b = good;
        b[1] ^= 0xFF;
        return b;
    }
    case kCutHeader:
        return Bytes(good.begin(), good.begin() + static_cast<long>(f.headerCut(good)));
    case kCutPixels:
        return Bytes(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
    case kZeroWidth:
        return f.withSize(good, 0, kSide);
    case kZeroHeight:
        return f.withSize(good, kSide, 0);
    case kHugeWidth:
        return f.withSize(good, f.huge, kSide);
    case kHugeHeight:
        return f.withSize(good, kSide, f.huge);
    default:
        return good;
    }
}

TEST(LoaderConformance, EveryLoaderRefusesEveryDamageAtItsStep)
{
    lwtest::TempDir dir;
    std::vector<Bytes> goods;
    for (LoaderFormat const& f : kFormats) {
        std::string path = dir.File(std::string("good") + f.extension);
        f.writeGood(path);
        goods.push_back(fixtures::ReadFile(path));
    }
    for (size_t i = 0; i < kFormatCount; ++i) {
        LoaderFormat const& f = kFormats[i];
        SCOPED_TRACE(f.extension);
        const damaged::Reference reference =
            damaged::ReadReference(f.make, dir.File(std::string("good") + f.extension), kBandRows);
        ASSERT_EQ(size_t(kSide / kBandRows), reference.bands.size());
        for (int d = 0; d < kDamageCount; ++d) {
            const Damage damage = static_cast<Damage>(d);
            if ((damage == kHugeWidth || damage == kHugeHeight) && f.huge == 0)
                continue;
            if (damage == kMissing) {
                damaged::Check(f.make, kDamageNames[d], dir.File(std::string("missing") + f.extension),
                               f.expect[d], reference);
                continue;
            }
            const Bytes bytes = Damaged(f, damage, goods[i], goods[(i + 1) % kFormatCount]);
            damaged::CheckBytes(f.make, dir.Path(), kDamageNames[d], f.extension, bytes, f.expect[d],
                                reference);
        }
    }
}

} // namespace
