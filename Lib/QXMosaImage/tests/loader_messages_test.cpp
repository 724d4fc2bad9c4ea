// Nothing the image libraries say reaches standard output or standard error: damaged and odd
// files through every loader, and library errors in both writers.
#include "TestFiles.h"
#include "io/BmpLoader.h"
#include "io/BmpReader.h"
#include "io/JpegLoader.h"
#include "io/PngLoader.h"
#include "io/PngWriter.h"
#include "io/TiffLoader.h"
#include "io/TiffWriter.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>

using fixtures::Bytes;

namespace {

// Takes a file as far as the loader allows and ignores the results, because only printed output
// matters here. A refused band does not end the loop, so later bands are still requested after an
// error. Close is called only if Open succeeded.
void ReadAll(CI::MImageLoader& loader, std::string const& path)
{
    if (!loader.Open(path))
        return;
    if (CI::TImageInfo* info = loader.GetImgInfo()) {
        for (long row = 0; row < info->height; row += 8)
            loader.GetImgData(row, 8);
        // Going back to the first rows after the last ones also takes the loader through its
        // restart path.
        loader.GetImgData(0, 8);
    }
    loader.Close();
}

TEST(LoaderMessages, DamagedFilesAndLibraryErrorsPrintNothing)
{
    lwtest::TempDir dir;

    fixtures::PngSpec png;
    png.width = png.height = 32;
    png.colorType = PNG_COLOR_TYPE_RGB;
    png.samples = fixtures::Pattern(32 * 32 * 3, 1);
    png.ppmX = png.ppmY = 2835;
    fixtures::WritePng(dir.File("a.png"), png);
    Bytes goodPng = fixtures::ReadFile(dir.File("a.png"));
    Bytes badAncillary = goodPng;
    // 33 is the 8-byte signature plus the 25-byte IHDR chunk, and 8 more skip the length and type
    // of the next chunk. The index holds only while pHYs directly follows IHDR.
    badAncillary[33 + 8 + 2] ^= 0xFF; // pHYs data, CRC left: a warning
    fixtures::WriteFile(dir.File("warn.png"), badAncillary);
    fixtures::WriteFile(dir.File("cut.png"), Bytes(goodPng.begin(), goodPng.begin() + goodPng.size() / 2));

    fixtures::JpegSpec jpeg;
    jpeg.width = jpeg.height = 32;
    jpeg.samples = fixtures::Pattern(32 * 32 * 3, 2);
    fixtures::WriteJpeg(dir.File("a.jpg"), jpeg);
    Bytes goodJpeg = fixtures::ReadFile(dir.File("a.jpg"));
    Bytes corrupt = goodJpeg;
    // Damages every seventh byte of the second half but leaves the last two, the end marker, in
    // place.
    for (size_t i = corrupt.size() / 2; i < corrupt.size() - 2; i += 7)
        corrupt[i] = 0xFF; // stray markers and corrupt entropy data: warnings
    fixtures::WriteFile(dir.File("corrupt.jpg"), corrupt);
    fixtures::WriteFile(dir.File("cut.jpg"), Bytes(goodJpeg.begin(), goodJpeg.begin() + goodJpeg.size() / 2));

    fixtures::TiffSpec tiff;
    tiff.width = tiff.height = 32;
    tiff.samplesPerPixel = 3;
    tiff.photometric = PHOTOMETRIC_RGB;
    tiff.rowsPerStrip = 32;
    tiff.samples = fixtures::Pattern(32 * 32 * 3, 3);
    fixtures::WriteTiff(dir.File("a.tif"), tiff);
    Bytes goodTiff = fixtures::ReadFile(dir.File("a.tif"));
    Bytes unknownTag = goodTiff;
    // An entry begins with its tag number, so this renames the entry to 65000 and leaves its type,
    // count and value alone.
    fixtures::PutLe16(unknownTag, fixtures::FindTiffEntry(goodTiff, TIFFTAG_PLANARCONFIG), 65000);
    fixtures::WriteFile(dir.File("unknown.tif"), unknownTag);
    Bytes badStrip = goodTiff;
    // The value field starts 8 bytes into an entry, after tag, type and count. The strip now
    // claims to begin far beyond the end of the file.
    fixtures::PutLe32(badStrip, fixtures::FindTiffEntry(goodTiff, TIFFTAG_STRIPOFFSETS) + 8, 0x7FFFFFF0);
    fixtures::WriteFile(dir.File("strip.tif"), badStrip);

    fixtures::WriteFile(dir.File("bad.bmp"), Bytes{'B', 'M', 1, 2, 3});

    // Capturing starts after the fixtures are written, so only the loaders and writers below are
    // measured. They live in an inner block and are destroyed before the output is collected,
    // which includes anything printed by their destructors.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    {
        SetBmpWarningsOn();
        CI::CBmpLoader bmp;
        ReadAll(bmp, dir.File("bad.bmp"));
        // The same loader object is used again after the first file, so this also covers an Open
        // that follows a damaged one.
        ReadAll(bmp, dir.File("missing.bmp"));
        for (const char* name : {"warn.png", "cut.png", "a.jpg"}) {
            CI::CPngLoader loader;
            ReadAll(loader, dir.File(name));
        }
        for (const char* name : {"corrupt.jpg", "cut.jpg", "a.png"}) {
            CI::CJpegLoader loader;
            ReadAll(loader, dir.File(name));
        }
        for (const char* name : {"unknown.tif", "strip.tif", "a.png"}) {
            CI::CTiffLoader loader;
            ReadAll(loader, dir.File(name));
        }

        CI::TImageInfo info(long(8), long(8), long(3));
        // PNG allows 1, 2, 4, 8 or 16 bits per sample, so 3 provokes a library error when the
        // header is written.
        info.SetBitsPerSample(3);
        info.SetType(CI::RGB);
        CI::CPngWriter pngWriter;
        if (pngWriter.Open(dir.File("out.png"))) {
            pngWriter.SetImgInfo(&info);
            pngWriter.WriteInfo();
            pngWriter.Close();
        }
        // Back to a valid depth for the TIFF writer, which shares this description. One row is 8
        // pixels * 3 channels = 24 bytes.
        info.SetBitsPerSample(8);
        Bytes row(24, 1);
        CI::CTiffWriter tiffWriter;
        if (tiffWriter.Open(dir.File("out.tif"))) {
            tiffWriter.SetImgInfo(&info);
            tiffWriter.WriteInfo();
            tiffWriter.WriteLineData(row.data(), 5, 0);
            tiffWriter.WriteLineData(row.data(), 2, 0); // out of order under LZW: a library error
            tiffWriter.Close();
        }
    }
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ("", out);
    EXPECT_EQ("", err);
}

} // namespace
