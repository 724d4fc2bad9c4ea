// TIFF writer: files that libtiff's own tiffinfo accepts, with the header fields the writer
// promises and the rows written; whole-image writing; short data and missing rows.
#include "ChildProcess.h"
#include "TestFiles.h"
#include "io/TiffLoader.h"
#include "io/TiffWriter.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>
#include <tiffio.h>

using fixtures::Bytes;

namespace {

// Runs tiffinfo on path; its exit status and output (standard output, then standard error).
int TiffInfo(std::string const& path, std::string& output)
{
    lwtest::RunResult r = lwtest::RunProgram(LW_TIFFINFO_PROGRAM, std::string(), {path});
    // Appends, so text the caller already had is kept; error messages land in the same string and
    // can be searched along with the rest.
    output += r.out + r.err;
    return r.exitCode;
}

// Reads through libtiff alone, independent of the project's loader. The result is empty when the
// file does not open or a row fails, and the three values stay as passed in when it does not open.
Bytes ReadBack(std::string const& path, uint32_t& width, uint32_t& height, uint16_t& samples)
{
    Bytes out;
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif)
        return out;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    tmsize_t line = TIFFScanlineSize(tif);
    Bytes row(static_cast<size_t>(line));
    for (uint32_t y = 0; y < height; ++y) {
        if (TIFFReadScanline(tif, row.data(), y, 0) < 0) {
            // Rows read so far are dropped, so a failure cannot pass for a shorter image.
            out.clear();
            break;
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    TIFFClose(tif);
    return out;
}

// Each channel count is written twice, row by row and as a whole image, and both files must meet
// the same checks.
TEST(TiffWriter, FilesOpenInTiffinfoAndReadBack)
{
    const struct
    {
        int channels;
        const char* photometric;
    } cases[] = {{1, "min-is-white"}, {3, "RGB color"}, {4, "separated"}};
    lwtest::TempDir dir;
    for (auto const& c : cases) {
        for (bool whole : {false, true}) {
            const long w = 45, h = 31;
            CI::TImageInfo info(w, h, long(c.channels));
            info.SetBitsPerSample(8);
            Bytes pixels = fixtures::Pattern(size_t(w * h * c.channels), static_cast<uint32_t>(c.channels));
            std::string path = dir.File(std::to_string(c.channels) + (whole ? "w" : "r") + ".tif");
            CI::CTiffWriter writer;
            ASSERT_TRUE(writer.Open(path));
            writer.SetImgInfo(&info);
            CI::CImageData data;
            if (whole) {
                data.SetImgBufSize(pixels.size());
                ASSERT_TRUE(data.SetImgBuf(pixels.data()));
                writer.SetImgData(&data);
                ASSERT_TRUE(writer.Write());
            } else {
                ASSERT_TRUE(writer.WriteInfo());
                for (long y = 0; y < h; ++y)
                    ASSERT_TRUE(writer.WriteData(pixels.data() + y * info.lineSize, y, 0));
            }
            // The file must be closed before other programs read it, and Close also tells whether
            // the writing succeeded.
            ASSERT_TRUE(writer.Close());

            std::string text;
            ASSERT_EQ(0, TiffInfo(path, text)) << text;
            EXPECT_NE(std::string::npos, text.find("Image Width: 45 Image Length: 31")) << text;
            EXPECT_NE(std::string::npos, text.find("Bits/Sample: 8")) << text;
            EXPECT_NE(std::string::npos, text.find("LZW")) << text;
            EXPECT_NE(std::string::npos, text.find(c.photometric)) << text;
            // The test sets no resolution on info, so this value comes without the caller asking
            // for it.
            EXPECT_NE(std::string::npos, text.find("Resolution: 360, 360 pixels/inch")) << text;
            EXPECT_NE(std::string::npos, text.find("FillOrder: lsb-to-msb")) << text;
            EXPECT_EQ(std::string::npos, text.find("Error")) << text;

            uint32_t rw = 0, rh = 0;
            uint16_t rs = 0;
            // libtiff undoes the reversed bit order while reading, so the samples compare equal to
            // those passed in. For one channel this also shows that the writer labels the data
            // min-is-white without inverting it.
            EXPECT_EQ(pixels, ReadBack(path, rw, rh, rs)) << path;
            EXPECT_EQ(uint16_t(c.channels), rs);

            // The reversed bit order is refused by the loader.
            CI::CTiffLoader loader;
            ASSERT_TRUE(loader.Open(path));
            EXPECT_EQ(nullptr, loader.GetImgInfo());
        }
    }
}

TEST(TiffWriter, ShortDataAndMissingRowsFail)
{
    lwtest::TempDir dir;
    CI::TImageInfo info(long(8), long(8), long(3));
    // One byte less than the 8 * 8 * 3 = 192 the image needs.
    Bytes pixels(8 * 8 * 3 - 1, 5);
    CI::CImageData data;
    data.SetImgBufSize(pixels.size());
    ASSERT_TRUE(data.SetImgBuf(pixels.data()));
    {
        CI::CTiffWriter writer;
        ASSERT_TRUE(writer.Open(dir.File("short.tif")));
        writer.SetImgInfo(&info);
        writer.SetImgData(&data);
        EXPECT_FALSE(writer.Write());
        // Close repeats the failure, so a caller who looks only at its answer still learns of it.
        EXPECT_FALSE(writer.Close());
    }
    {
        CI::CTiffWriter writer;
        ASSERT_TRUE(writer.Open(dir.File("rows.tif")));
        writer.SetImgInfo(&info);
        ASSERT_TRUE(writer.WriteInfo());
        EXPECT_TRUE(writer.WriteLineData(pixels.data(), 0, 0));
        // Rows run from 0 to 7, so 8 is outside. Close then fails too, with rows 1 to 7 never
        // written.
        EXPECT_FALSE(writer.WriteLineData(pixels.data(), 8, 0));
        EXPECT_FALSE(writer.Close());
    }
    // One writer goes through a failed Open, after which WriteInfo must refuse, and is then opened
    // again with a good path. There WriteInfo refuses the info because it has no size set.
    CI::CTiffWriter writer;
    EXPECT_FALSE(writer.Open(dir.File("no/such/folder.tif")));
    EXPECT_FALSE(writer.WriteInfo());
    CI::TImageInfo empty;
    EXPECT_TRUE(writer.Open(dir.File("empty.tif")));
    writer.SetImgInfo(&empty);
    EXPECT_FALSE(writer.WriteInfo());
}

// A write that a file-size limit cuts short (as a full disk does) is answered false, by a row or by
// Close; the file before it stays as it was and no temporary file is left.
TEST(TiffWriter, AWriteCutShortIsFalseAndLeavesTheOlderFile)
{
    lwtest::TempDir dir;
    const long side = 256;
    // LZW cannot shrink random bytes, so the 262144 bytes here make a file larger than the highest
    // limit of 163840. The size check at the end confirms it.
    const Bytes pixels = fixtures::Pattern(size_t(side) * side * 4, 3);
    CI::TImageInfo info(side, side, long(4));
    info.SetBitsPerSample(8);
    auto write = [&] {
        CI::CTiffWriter writer;
        if (!writer.Open(dir.File("out.tif")))
            return false;
        writer.SetImgInfo(&info);
        bool ok = writer.WriteInfo();
        for (long y = 0; ok && y < side; ++y)
            ok = writer.WriteLineData(const_cast<unsigned char*>(pixels.data()) + y * side * 4, y, 0);
        // Close stands first so that it runs even after a row has failed; the other way round, &&
        // would skip it.
        return writer.Close() && ok;
    };
    // The limits stop the output at different depths: 1024 bytes is less than two rows of pixels,
    // the others let much more through.
    for (unsigned long limit : {1ul << 10, 48ul << 10, 160ul << 10}) {
        SCOPED_TRACE(limit);
        ASSERT_TRUE(lwtest::WriteFile(dir.File("out.tif"), "older"));
        {
            // The limit has its own block, so that it covers the write alone and not the checks
            // after it.
            lwtest::FileSizeLimit cut(limit);
            EXPECT_FALSE(write());
        }
        EXPECT_EQ("older", lwtest::ReadFile(dir.File("out.tif")));
        EXPECT_EQ(std::vector<std::string>{"out.tif"}, lwtest::ListFolder(dir.Path()));
    }
    EXPECT_TRUE(write()) << "unlimited";
    EXPECT_LT(size_t(160) << 10, lwtest::ReadFile(dir.File("out.tif")).size());
}

} // namespace
