// PNG writer: row-by-row and whole-image round trips through the PNG loader, resolution,
// refused types, short data, missing rows and library errors.
#include "TestFiles.h"
#include "io/PngLoader.h"
#include "io/PngWriter.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <string>
#include <zlib.h>

using fixtures::Bytes;

namespace {

// Drives CPngWriter through its two paths, WriteInfo followed by one WriteLineData per row, and a
// whole image set with SetImgData. Both have to give the same result, and Close reports whether
// the file is complete. The outcome is checked by reading files back through CPngLoader, by
// comparing them byte for byte with files made directly by libpng, and by looking at what failed
// writes leave in the folder. The last test skips files altogether and compares PngFilterCosts
// with a plain version of the five filters. TypeCase ties the library's image type to its channel
// count and PNG colour type.
struct TypeCase
{
    int type;
    int channels;
    int colorType;
};

// Writes each supported type along both paths, then checks the file twice: its header facts first,
// then its pixels and resolution through the loader.
TEST(PngWriter, RoundTripsEveryTypeRowByRowAndWhole)
{
    const TypeCase cases[] = {{CI::GRAY, 1, PNG_COLOR_TYPE_GRAY},
                              {CI::GRAY_ALPHA, 2, PNG_COLOR_TYPE_GRAY_ALPHA},
                              {CI::RGB, 3, PNG_COLOR_TYPE_RGB},
                              {CI::RGBA, 4, PNG_COLOR_TYPE_RGB_ALPHA}};
    lwtest::TempDir dir;
    for (auto const& c : cases) {
        const long w = 37, h = 23;
        // The line size used below to step through the rows comes from this object, so rows are
        // addressed by info.lineSize and not by a separate calculation.
        CI::TImageInfo info(w, h, long(c.channels));
        info.SetBitsPerSample(8);
        info.SetType(c.type);
        info.SetResX(300.0);
        info.SetResY(150.0);
        Bytes pixels = fixtures::Pattern(static_cast<size_t>(w * h * c.channels), 3 + c.type);

        for (bool whole : {false, true}) {
            std::string path = dir.File("out" + std::to_string(c.type) + (whole ? "w" : "r") + ".png");
            CI::CImageData data;
            CI::CPngWriter writer;
            ASSERT_TRUE(writer.Open(path));
            writer.SetImgInfo(&info);
            // Some pixel bytes pose as a profile here. The written file must nevertheless have no
            // iCCP chunk, which the hasIccp check below confirms.
            writer.SetICCProfile(pixels.data(), 200);
            if (whole) {
                data.SetImgBufSize(pixels.size());
                ASSERT_TRUE(data.SetImgBuf(pixels.data()));
                writer.SetImgData(&data);
                // Write covers the header as well, so WriteInfo is not called on this path.
                ASSERT_TRUE(writer.Write());
            } else {
                ASSERT_TRUE(writer.WriteInfo());
                for (long y = 0; y < h; ++y)
                    ASSERT_TRUE(writer.WriteLineData(pixels.data() + y * info.lineSize));
                // The surplus row is refused without spoiling the file: Close still has to succeed
                // afterwards.
                EXPECT_FALSE(writer.WriteLineData(pixels.data())); // one row too many
            }
            ASSERT_TRUE(writer.Close());

            fixtures::PngFacts facts;
            ASSERT_TRUE(fixtures::ReadPngFacts(path, facts)) << path;
            EXPECT_EQ(uint32_t(w), facts.width);
            EXPECT_EQ(uint32_t(h), facts.height);
            EXPECT_EQ(c.colorType, facts.colorType);
            EXPECT_EQ(8, facts.bitDepth);
            EXPECT_TRUE(facts.hasPhys);
            EXPECT_EQ(11811u, facts.ppmX); // 11811.02 truncated
            // 150 / 0.0254 is 5905.51, so this value tells truncation from rounding, which would
            // give 5906.
            EXPECT_EQ(5905u, facts.ppmY);
            EXPECT_FALSE(facts.hasIccp);

            CI::CPngLoader loader;
            ASSERT_TRUE(loader.Open(path));
            CI::TImageInfo* back = loader.GetImgInfo();
            ASSERT_NE(nullptr, back);
            EXPECT_EQ(c.type, back->type);
            // The stored 11811 and 5905 pixels per metre amount to 299.9994 and 149.987 dpi. The
            // exact comparison therefore relies on the loader rounding to whole numbers.
            EXPECT_EQ(300.0, back->resX);
            EXPECT_EQ(150.0, back->resY);
            CI::CImageData* band = loader.GetImgData(0, 0);
            ASSERT_NE(nullptr, band);
            EXPECT_EQ(pixels, Bytes(band->buffer, band->buffer + band->length));
        }
    }
}

TEST(PngWriter, ZeroResolutionWritesZeroPhys)
{
    lwtest::TempDir dir;
    // Neither resolution nor type is set, so the writer works from what the constructor left in
    // them. One channel and width 2 make the 2-byte rows used below.
    CI::TImageInfo info(long(2), long(2), long(1));
    info.SetBitsPerSample(8);
    Bytes row(2, 7);
    CI::CPngWriter writer;
    ASSERT_TRUE(writer.Open(dir.File("z.png")));
    writer.SetImgInfo(&info);
    ASSERT_TRUE(writer.WriteInfo());
    ASSERT_TRUE(writer.WriteLineData(row.data()));
    ASSERT_TRUE(writer.WriteLineData(row.data()));
    ASSERT_TRUE(writer.Close());
    fixtures::PngFacts facts;
    ASSERT_TRUE(fixtures::ReadPngFacts(dir.File("z.png"), facts));
    EXPECT_EQ(0u, facts.ppmX);
    EXPECT_EQ(0u, facts.ppmY);
}

// Each block uses a writer of its own, because a failed one stays unusable, as the libpng refusal
// below shows.
TEST(PngWriter, RefusalsAndFailures)
{
    lwtest::TempDir dir;
    Bytes pixels(4 * 4 * 4, 1);

    // CMYK and other types: refused before anything reaches the file.
    for (int type : {int(CI::CMYK), int(CI::CMYK_ALPHA), int(CI::YCBCR), -1}) {
        CI::TImageInfo info(long(4), long(4), long(4));
        info.SetBitsPerSample(8);
        info.SetType(type);
        CI::CPngWriter writer;
        ASSERT_TRUE(writer.Open(dir.File("cmyk.png")));
        writer.SetImgInfo(&info);
        EXPECT_FALSE(writer.WriteInfo()) << type;
        writer.Close();
        EXPECT_TRUE(fixtures::ReadFile(dir.File("cmyk.png")).empty()) << type;
    }

    // Data shorter than height x lineSize: false, no image data.
    {
        CI::TImageInfo info(long(4), long(4), long(4));
        info.SetBitsPerSample(8);
        info.SetType(CI::RGBA);
        CI::CImageData data;
        // The image needs 4 rows * 16 bytes = 64, and the buffer is declared as 63.
        data.SetImgBufSize(pixels.size() - 1);
        ASSERT_TRUE(data.SetImgBuf(pixels.data()));
        CI::CPngWriter writer;
        ASSERT_TRUE(writer.Open(dir.File("short.png")));
        writer.SetImgInfo(&info);
        writer.SetImgData(&data);
        EXPECT_FALSE(writer.Write());
        // Close succeeds although the image is missing, because no row was ever begun. The next
        // block differs by a single written row, and there Close answers false.
        EXPECT_TRUE(writer.Close()); // header only, no rows
        fixtures::PngFacts facts;
        EXPECT_FALSE(fixtures::ReadPngFacts(dir.File("short.png"), facts));
    }

    // Fewer rows than the height: Close reports the incomplete file.
    {
        CI::TImageInfo info(long(4), long(4), long(4));
        info.SetBitsPerSample(8);
        info.SetType(CI::RGBA);
        CI::CPngWriter writer;
        ASSERT_TRUE(writer.Open(dir.File("partial.png")));
        writer.SetImgInfo(&info);
        ASSERT_TRUE(writer.WriteInfo());
        ASSERT_TRUE(writer.WriteLineData(pixels.data()));
        // Only 1 of the 4 rows was delivered.
        EXPECT_FALSE(writer.Close());
    }

    // A row shorter than the description needs, and header values libpng refuses.
    {
        CI::TImageInfo info(long(4), long(4), long(4));
        info.SetBitsPerSample(8);
        info.SetType(CI::RGBA);
        // Four RGBA pixels need 16 bytes, so a line size of 15 would make the writer read past the
        // row it is given.
        info.SetLineSize(15);
        CI::CPngWriter writer;
        ASSERT_TRUE(writer.Open(dir.File("line.png")));
        writer.SetImgInfo(&info);
        EXPECT_FALSE(writer.WriteInfo());
    }
    {
        CI::TImageInfo info(long(4), long(4), long(3));
        // PNG knows the depths 1, 2, 4, 8 and 16 only, so 3 is turned down by libpng itself.
        info.SetBitsPerSample(3);
        info.SetType(CI::RGB);
        CI::CPngWriter writer;
        ASSERT_TRUE(writer.Open(dir.File("depth.png")));
        writer.SetImgInfo(&info);
        // Refused by libpng: answered false, and the stream stays given up.
        EXPECT_FALSE(writer.WriteInfo());
        // The second call checks that the error state lasts and that the writer does not start
        // again on a stream libpng has given up.
        EXPECT_FALSE(writer.WriteInfo());
        EXPECT_FALSE(writer.Close());
        // Neither depth.png nor its temporary file is left.
        for (const std::string& name : lwtest::ListFolder(dir.Path()))
            EXPECT_EQ(std::string::npos, name.find("depth")) << name;
    }

    CI::CPngWriter writer;
    // The folder does not exist, so Open fails. Calling WriteInfo on the unopened writer must
    // simply answer false.
    EXPECT_FALSE(writer.Open(dir.File("no/such/folder/x.png")));
    EXPECT_FALSE(writer.WriteInfo());
}

// A write that a file-size limit cuts short (as a full disk does) is answered false in whichever
// buffer it fails, row by row or whole, never thrown; the file before it stays as it was and no
// temporary file is left. Noise of 320 x 320 RGBA passes the 128 KiB compression buffer twice.
TEST(PngWriter, AWriteCutShortIsFalseInEveryBufferAndLeavesTheOlderFile)
{
    lwtest::TempDir dir;
    // The image takes 320 * 320 * 4 = 409600 bytes, and noise hardly shrinks when compressed.
    const long side = 320;
    const Bytes pixels = fixtures::Pattern(size_t(side) * side * 4, 3);
    CI::TImageInfo info(side, side, long(4));
    info.SetBitsPerSample(8);
    info.SetType(CI::RGBA);
    CI::CImageData data;
    data.SetImgBufSize(pixels.size());
    ASSERT_TRUE(data.SetImgBuf(pixels.data()));
    // Every step until the first false, then Close; true when all of it was.
    auto write = [&](bool whole) {
        CI::CPngWriter writer;
        // Open is given the final name while an older file may already be there; the checks below
        // require that file to survive a failure.
        if (!writer.Open(dir.File("out.png")))
            return false;
        writer.SetImgInfo(&info);
        writer.SetImgData(&data);
        bool ok = writer.WriteInfo();
        if (whole)
            ok = ok && writer.WriteData();
        // The loop runs only for the row-by-row path and ends at the first row that is refused.
        for (long y = 0; !whole && ok && y < side; ++y)
            ok = writer.WriteLineData(const_cast<unsigned char*>(pixels.data()) + y * side * 4);
        // Close stands on the left so that it runs even when ok is already false; the other way
        // round, && would skip it after a failed write.
        return writer.Close() && ok;
    };
    for (bool whole : {false, true}) {
        // 1 KiB and 48 KiB are reached inside the first 128 KiB buffer, while 160 KiB lets that
        // one through and stops the second.
        for (unsigned long limit : {1ul << 10, 48ul << 10, 160ul << 10}) {
            SCOPED_TRACE(std::to_string(limit) + (whole ? " whole" : " row by row"));
            // The older file is written anew for each limit and before the limit applies.
            ASSERT_TRUE(lwtest::WriteFile(dir.File("out.png"), "older"));
            {
                // The limit is held in this inner scope, so it covers only the write under test
                // and not the file handling around it.
                lwtest::FileSizeLimit cut(limit);
                // Starting from true means that a throw, which would skip the assignment, also
                // fails the check after it.
                bool ok = true;
                EXPECT_NO_THROW(ok = write(whole));
                EXPECT_FALSE(ok);
            }
            EXPECT_EQ("older", lwtest::ReadFile(dir.File("out.png")));
            // The exact listing shows that no temporary file remains beside the old one.
            EXPECT_EQ(std::vector<std::string>{"out.png"}, lwtest::ListFolder(dir.Path()));
        }
        EXPECT_TRUE(write(whole)) << "unlimited";
        // 288 KiB is 294912 bytes, more than two full buffers of 131072. Without this size the
        // largest limit would not be sure to strike in the middle of the output.
        EXPECT_LT(size_t(160 + 128) << 10, lwtest::ReadFile(dir.File("out.png")).size());
    }
}

} // namespace

namespace {

// The file libpng writes with the writer's settings, every row offered all five filters.
Bytes PlainLibpng(std::string const& path, int colorType, uint32_t w, uint32_t h, Bytes const& pixels,
                  size_t lineSize)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return {};
    // With no error handlers given, libpng reports errors by jumping to the setjmp point below.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop hdr = png_create_info_struct(png);
    // After an error control returns here with a nonzero value. Both the libpng structures and the
    // file are released, and the empty result makes the caller's ASSERT fail.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &hdr);
        std::fclose(f);
        return {};
    }
    // This is 131072 bytes. libpng emits an IDAT chunk whenever the buffer fills, so another size
    // would split the data differently and the files would no longer be identical.
    png_set_compression_buffer_size(png, 0x20000);
    png_init_io(png, f);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    // The level changes the compressed bytes too, so it has to agree with the writer's.
    png_set_compression_level(png, 1);
    png_set_IHDR(png, hdr, w, h, 8, colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // These are the values the writer derives from the 300 and 150 dpi set in the comparison test.
    png_set_pHYs(png, hdr, 11811, 5905, PNG_RESOLUTION_METER);
    png_write_info(png, hdr);
    for (uint32_t y = 0; y < h; ++y)
        png_write_row(png, pixels.data() + y * lineSize);
    png_write_end(png, hdr);
    png_destroy_write_struct(&png, &hdr);
    // Closing flushes the stream, which must happen before the file is read back.
    std::fclose(f);
    return fixtures::ReadFile(path);
}

// The filter type byte of every row of an 8-bit PNG file; empty when the data does not inflate.
Bytes RowFilters(Bytes const& file, size_t rowBytes, uint32_t h)
{
    Bytes idat;
    // Chunks start after the 8-byte signature. Each has a 4-byte length, a 4-byte type, the data
    // and a 4-byte checksum, hence 12 bytes beyond the data: an IHDR with 13 data bytes at offset
    // 8 puts the next chunk at 33.
    for (size_t at = 8; at + 12 <= file.size();) {
        const size_t n =
            size_t(file[at]) << 24 | size_t(file[at + 1]) << 16 | size_t(file[at + 2]) << 8 | file[at + 3];
        // The pieces of all IDAT chunks are joined because together they form one zlib stream; a
        // single chunk need not inflate on its own.
        if (std::string(file.begin() + long(at) + 4, file.begin() + long(at) + 8) == "IDAT")
            idat.insert(idat.end(), file.begin() + long(at) + 8, file.begin() + long(at + 8 + n));
        at += 12 + n;
    }
    // Each row is preceded by its filter byte. With rows of 4 bytes the filter bytes sit at
    // offsets 0, 5 and 10.
    Bytes raw(h * (rowBytes + 1));
    uLongf size = raw.size();
    // uncompress takes the room available in size and returns the amount written there, so a
    // stream that inflates to fewer bytes than the rows need is rejected as well.
    if (uncompress(raw.data(), &size, idat.data(), idat.size()) != Z_OK || size != raw.size())
        return {};
    Bytes filters;
    for (uint32_t y = 0; y < h; ++y)
        filters.push_back(raw[y * (rowBytes + 1)]);
    return filters;
}

} // namespace

// The writer picks each row's filter itself: its files are byte for byte those libpng writes when it
// tries all five filters on every row, over pixel sizes, widths around sixteen bytes, single rows and
// columns, and contents that make each of the five filters win somewhere.
TEST(PngWriter, FilesAreThoseOfLibpngTryingEveryFilter)
{
    const TypeCase types[] = {{CI::GRAY, 1, PNG_COLOR_TYPE_GRAY},
                              {CI::GRAY_ALPHA, 2, PNG_COLOR_TYPE_GRAY_ALPHA},
                              {CI::RGB, 3, PNG_COLOR_TYPE_RGB},
                              {CI::RGBA, 4, PNG_COLOR_TYPE_RGB_ALPHA}};
    struct Size
    {
        long w, h;
    };
    // Width 1 has no left neighbour anywhere and height 1 has no row above. Gray at 16, 17 and 33
    // gives rows at and just past multiples of sixteen bytes.
    const Size sizes[] = {{1, 6}, {7, 1}, {2, 2}, {5, 4}, {16, 3}, {17, 5}, {33, 8}, {130, 12}, {301, 9}};
    // Each row's content kind: noise, ramps across, down and both ways, steps, flat, and edges.
    auto sample = [](int kind, long x, long y, int ch, uint32_t& seed) -> unsigned char {
        // The seed moves on for every sample, including those of kinds that ignore it. Unsigned
        // overflow wraps, so the sequence is the same on each run.
        seed = seed * 1664525u + 1013904223u;
        switch (kind) {
        case 0:
            return static_cast<unsigned char>(seed >> 24);
        case 1:
            // Neighbouring pixels differ by 3 in each channel, which leaves the Sub filter small,
            // even residues.
            return static_cast<unsigned char>(x * 3 + ch * 40);
        case 2:
            return static_cast<unsigned char>(y * 37 + ch * 11 + (x % 5 == 0 ? 90 : 0));
        case 3:
            return static_cast<unsigned char>(x * 5 + y * 7 + ch);
        case 4:
            return static_cast<unsigned char>((x / 3 + y) % 2 ? 250 : 4);
        case 5:
            return static_cast<unsigned char>(200 + ch);
        default:
            // The top two bits of the seed add 0 to 3, a slight roughness over the curve.
            return static_cast<unsigned char>((x * x + y * 3) / (ch + 1) + (seed >> 30));
        }
    };
    lwtest::TempDir dir;
    // Counts how often each filter was chosen over all types, sizes and patterns together, as
    // small images alone cannot show all five.
    int used[5] = {};
    for (auto const& t : types)
        for (auto const& s : sizes)
            for (int pattern = 0; pattern < 3; ++pattern) {
                SCOPED_TRACE("type " + std::to_string(t.type) + " size " + std::to_string(s.w) + " x " +
                             std::to_string(s.h) + " pattern " + std::to_string(pattern));
                CI::TImageInfo info(s.w, s.h, long(t.channels));
                info.SetBitsPerSample(8);
                info.SetType(t.type);
                info.SetResX(300.0);
                info.SetResY(150.0);
                const size_t lineSize = static_cast<size_t>(info.lineSize);
                Bytes pixels(lineSize * static_cast<size_t>(s.h), 0);
                uint32_t seed = 7u + static_cast<uint32_t>(s.w * 131 + s.h + t.type * 17 + pattern);
                for (long y = 0; y < s.h; ++y) {
                    // The patterns order the seven kinds differently, so that a kind meets
                    // different rows above it: pattern 0 runs 0, 1, 2 and on, pattern 1 runs 1, 4,
                    // 0, 3, 6, 2, 5, and pattern 2 counts down from 6. The first row, which is
                    // filtered against zeros, is thus of kind 0, 1 or 6.
                    const int kind = pattern == 0   ? int(y % 7)
                                     : pattern == 1 ? int((y * 3 + 1) % 7)
                                                    : 6 - int(y % 7);
                    for (long x = 0; x < s.w; ++x)
                        for (int ch = 0; ch < t.channels; ++ch)
                            pixels[static_cast<size_t>(y) * lineSize +
                                   static_cast<size_t>(x * t.channels + ch)] = sample(kind, x, y, ch, seed);
                }
                const Bytes expected = PlainLibpng(dir.File("plain.png"), t.colorType, uint32_t(s.w),
                                                   uint32_t(s.h), pixels, lineSize);
                ASSERT_FALSE(expected.empty());
                for (bool whole : {false, true}) {
                    const std::string path = dir.File(whole ? "whole.png" : "rows.png");
                    CI::CImageData data;
                    CI::CPngWriter writer;
                    ASSERT_TRUE(writer.Open(path));
                    writer.SetImgInfo(&info);
                    if (whole) {
                        data.SetImgBufSize(pixels.size());
                        ASSERT_TRUE(data.SetImgBuf(pixels.data()));
                        writer.SetImgData(&data);
                        ASSERT_TRUE(writer.Write());
                    } else {
                        ASSERT_TRUE(writer.WriteInfo());
                        for (long y = 0; y < s.h; ++y)
                            ASSERT_TRUE(
                                writer.WriteLineData(pixels.data() + static_cast<size_t>(y) * lineSize));
                    }
                    ASSERT_TRUE(writer.Close());
                    // The whole file is compared, so chunk layout, resolution and compressed data
                    // must agree along with the pixels.
                    ASSERT_EQ(expected, fixtures::ReadFile(path)) << (whole ? "whole" : "rows");
                }
                // The filters are read from libpng's file; the writer's files were just found
                // equal to it.
                const Bytes filters =
                    RowFilters(expected, static_cast<size_t>(s.w * t.channels), uint32_t(s.h));
                ASSERT_EQ(static_cast<size_t>(s.h), filters.size());
                for (unsigned char f : filters)
                    if (f < 5)
                        ++used[f];
            }
    // Each filter must have been chosen for at least four rows, otherwise the byte comparison
    // would say little about it.
    for (int f = 0; f < 5; ++f)
        EXPECT_GT(used[f], 3) << "filter " << f;
}

// The filter costs against a byte-by-byte form of the five filters: row lengths around and past the
// sixteen-byte steps, pixel steps 1-8, rows of noise, zero runs, flat runs and ramps, above rows of
// zeros and of noise.
TEST(PngWriter, FilterCostsMatchTheFiltersByteByByte)
{
    // Adds up the cost of a row under each filter, indexed by PNG filter type: none, Sub, Up,
    // Average and Paeth.
    auto reference = [](Bytes const& row, Bytes const& prev, size_t bpp, uint64_t out[5]) {
        auto cost = [](int v) -> uint64_t {
            // The residue is taken modulo 256 and read as a signed byte, of which the size counts:
            // -1 becomes 255 and costs 1, while 128 costs 128.
            const unsigned u = static_cast<unsigned>(v) & 0xFF;
            return u < 128 ? u : 256 - u;
        };
        std::fill(out, out + 5, 0);
        for (size_t i = 0; i < row.size(); ++i) {
            // Here a is the byte one pixel to the left, b the one above and c the one above left.
            // In the first pixel a and c count as zero.
            const int x = row[i], a = i >= bpp ? row[i - bpp] : 0, b = prev[i],
                      c = i >= bpp ? prev[i - bpp] : 0;
            const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
            // Ties are settled in the order a, b, c, as PNG requires. With a = 10, b = 20 and c =
            // 15, p is 15 and the distances are 5, 5 and 0, so c is taken.
            const int paeth = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            out[0] += cost(x);
            out[1] += cost(x - a);
            out[2] += cost(x - b);
            // The sum is formed in int and may reach 510, so the average must not be computed in a
            // single byte.
            out[3] += cost(x - (a + b) / 2);
            out[4] += cost(x - paeth);
        }
    };
    uint32_t seed = 99;
    // The comma first advances the seed, then returns its bits 16 to 23.
    auto next = [&] { return seed = seed * 1103515245u + 12345u, static_cast<unsigned char>(seed >> 16); };
    // Length 0 must give five zero costs, and lengths below the pixel step consist only of bytes
    // without a left neighbour.
    for (size_t n : {0, 1, 2, 7, 15, 16, 17, 18, 23, 31, 32, 33, 47, 64, 65, 100, 257})
        for (size_t bpp = 1; bpp <= 8; ++bpp)
            for (int content = 0; content < 5; ++content) {
                Bytes row(n), prev(n);
                for (size_t i = 0; i < n; ++i) {
                    const unsigned char noise = next();
                    switch (content) {
                    case 0:
                        row[i] = noise, prev[i] = next();
                        break;
                    case 1:
                        // Five bytes of noise alternate with five zeros; above a zero row, Up
                        // costs exactly what no filter does.
                        row[i] = (i / 5) % 2 ? 0 : noise, prev[i] = 0;
                        break;
                    case 2:
                        // The row above is 3 higher throughout, so Up leaves -3 everywhere, a test
                        // of negative residues.
                        row[i] = static_cast<unsigned char>(i * 9),
                        prev[i] = static_cast<unsigned char>(i * 9 + 3);
                        break;
                    case 3:
                        // Two neighbours of 255 add up to 510, which exposes an average that loses
                        // its ninth bit.
                        row[i] = 255, prev[i] = (i % 7) ? 255 : noise;
                        break;
                    default:
                        // The mask leaves 0, 1, 128 or 129 with 255, 254, 127 or 126 above, values
                        // that put residues near the point where the signed byte changes sign.
                        row[i] = noise & 0x81, prev[i] = static_cast<unsigned char>(255 - row[i]);
                        break;
                    }
                }
                // got starts without values, so the function under test has to set all five costs
                // itself, also for an empty row.
                uint64_t expected[5], got[5];
                reference(row, prev, bpp, expected);
                CI::detail::PngFilterCosts(row.data(), prev.data(), n, bpp, got);
                for (int f = 0; f < 5; ++f)
                    ASSERT_EQ(expected[f], got[f])
                        << "filter " << f << " length " << n << " step " << bpp << " content " << content;
            }
}
