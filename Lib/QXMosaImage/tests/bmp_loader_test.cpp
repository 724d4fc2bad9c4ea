// BMP loader: every bit depth bottom-up and top-down against values computed here, bands in any
// order, the worked examples, refused headers and files whose sizes lie.
#include "TestFiles.h"
#include "io/BmpLoader.h"
#include "io/BmpReader.h"
#include "support/DamagedFiles.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using fixtures::BmpSpec;
using fixtures::Bytes;
using fixtures::MakeBmp;

namespace {

// BMP rows are padded to a multiple of 4 bytes. 19 pixels of 24 bits are 456 bits; (456 + 31) / 32
// = 15 words, so the row takes 60 bytes, 57 of them pixels.
size_t StoredRowBytes(int32_t width, int depth)
{
    return (static_cast<size_t>(width) * depth + 31) / 32 * 4;
}

// Random image of the given depth: stored rows and the RGBA pixels (top row first) the loader
// must deliver.
struct Built
{
    // The spec is what gets written to the file; rgba is the answer expected from the loader, four
    // bytes per pixel with no padding between rows.
    BmpSpec spec;
    Bytes rgba;
};

// Decodes the stored bytes with its own arithmetic, so the expected pixels do not depend on the
// loader under test. Pass height as a positive number: topDown negates it in the header only.
Built Build(int depth, bool topDown, bool bitfields, int32_t width, int32_t height)
{
    Built b;
    BmpSpec& s = b.spec;
    s.width = width;
    s.height = topDown ? -height : height;
    s.depth = depth;
    size_t rowBytes = StoredRowBytes(width, depth);
    // The second argument differs by depth and direction, for example 240 for 24-bit bottom-up and
    // 241 for top-down. Plain and bitfield 16-bit images share one value and differ in the masks.
    s.rows = fixtures::Pattern(rowBytes * height, static_cast<uint32_t>(depth * 10 + topDown));
    if (depth <= 8) {
        Bytes p = fixtures::Pattern(size_t(4) << depth, 3);
        // Entries are packed with red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7, and
        // are taken apart the same way at the end of the pixel loop. Every fourth pattern byte
        // goes unused.
        for (size_t i = 0; i < (size_t(1) << depth); ++i)
            s.palette.push_back(uint32_t(p[4 * i]) << 16 | uint32_t(p[4 * i + 1]) << 8 | p[4 * i + 2]);
    }
    // The layout of a 16-bit BMP without masks: five bits per channel, red highest, with the top
    // bit ignored.
    unsigned masks[3] = {0x7C00, 0x03E0, 0x001F};
    int shifts[3] = {10, 5, 0};
    if (bitfields) {
        // Compression 3 is the BMP code for bitfields, where the channel masks are stored in the
        // file.
        s.compression = 3;
        s.masks = true;
        s.mask[0] = 0xF800;
        s.mask[1] = 0x07E0;
        s.mask[2] = 0x001F;
        masks[0] = 0xF800;
        masks[1] = 0x07E0;
        shifts[0] = 11;
        // Green has six bits here, from bit 5 to bit 10. Shifting by 6 drops the lowest one, so
        // green yields 0 to 31 like the other channels; a shift of 5 would give up to 63, and 63 *
        // 8 does not fit in a byte.
        shifts[1] = 6;
    }
    b.rgba.resize(size_t(width) * height * 4);
    for (int32_t y = 0; y < height; ++y) {
        // With a positive height the bottom row is stored first: for 13 rows, output row 0 comes
        // from stored row 12.
        int32_t stored = topDown ? y : height - 1 - y;
        unsigned char const* row = s.rows.data() + stored * rowBytes;
        for (int32_t x = 0; x < width; ++x) {
            unsigned char* out = &b.rgba[(size_t(y) * width + x) * 4];
            unsigned index = 0;
            // Depths up to 8 only find an index and break to the palette lookup below. The deeper
            // ones write the pixel themselves, and their continue moves on to the next x.
            switch (depth) {
            case 1:
                // The leftmost pixel is the highest bit: pixel 9 is bit 6 of the second byte.
                index = row[x / 8] >> (7 - x % 8) & 1;
                break;
            case 4:
                // An even x takes the high half of the byte, an odd x the low half.
                index = row[x / 2] >> (x % 2 ? 0 : 4) & 15;
                break;
            case 8:
                index = row[x];
                break;
            case 16: {
                // Stored low byte first.
                unsigned v = row[2 * x] | row[2 * x + 1] << 8;
                // Five bits are scaled by 8 rather than stretched to the full range, so the
                // brightest value is 31 * 8 = 248, not 255.
                for (int c = 0; c < 3; ++c)
                    out[c] = static_cast<unsigned char>(((v & masks[c]) >> shifts[c]) * 8);
                out[3] = 255;
                continue;
            }
            case 24:
                // The file stores blue, green, red; the output order is red, green, blue.
                out[0] = row[3 * x + 2];
                out[1] = row[3 * x + 1];
                out[2] = row[3 * x];
                out[3] = 255;
                continue;
            default:
                out[0] = row[4 * x + 2];
                out[1] = row[4 * x + 1];
                out[2] = row[4 * x];
                // The fourth byte is passed on as alpha, whatever it holds, while the other depths
                // are opaque.
                out[3] = row[4 * x + 3];
                continue;
            }
            uint32_t c = s.palette[index];
            out[0] = c >> 16 & 0xFF;
            out[1] = c >> 8 & 0xFF;
            out[2] = c & 0xFF;
            out[3] = 255;
        }
    }
    return b;
}

// Takes the size from the band itself, so comparing the result with expected bytes checks the
// band's length too. The pointer must not be null.
Bytes Band(CI::CImageData const* d)
{
    return Bytes(d->buffer, d->buffer + d->length);
}

TEST(BmpLoader, EveryDepthBottomUpAndTopDown)
{
    // 32 bits with masks is left out because Open refuses it; see bitfields_32 below.
    const struct
    {
        int depth;
        bool bitfields;
    } depths[] = {{1, false}, {4, false}, {8, false}, {16, false}, {16, true}, {24, false}, {32, false}};
    lwtest::TempDir dir;
    for (auto const& d : depths) {
        for (bool topDown : {false, true}) {
            // 19 pixels end inside a byte at 1 and 4 bits and need padding at 24 bits. 13 rows do
            // not divide by 4, so one of the bands below is short.
            const int32_t w = 19, h = 13;
            Built b = Build(d.depth, topDown, d.bitfields, w, h);
            std::string name =
                std::to_string(d.depth) + (d.bitfields ? "bf" : "") + (topDown ? "_td" : "_bu");
            std::string path = dir.File(name + ".bmp");
            fixtures::WriteFile(path, MakeBmp(b.spec));
            CI::CBmpLoader loader;
            ASSERT_TRUE(loader.Open(path)) << name;
            CI::TImageInfo* info = loader.GetImgInfo();
            ASSERT_NE(nullptr, info) << name;
            EXPECT_EQ(CI::RGBA, info->type);
            EXPECT_EQ(4, info->channelNum);
            EXPECT_EQ(8, info->bitsPerSample);
            // Delivered rows have no padding, whatever the file's rows have: 19 * 4 = 76 bytes.
            EXPECT_EQ(long(w) * 4, info->lineSize);
            EXPECT_EQ(72.0, info->resX);
            // A row count of 0 asks for the whole image.
            CI::CImageData* whole = loader.GetImgData(0, 0);
            ASSERT_NE(nullptr, whole) << name;
            EXPECT_EQ(b.rgba, Band(whole)) << name;
            // Bands of 4 from the bottom up, then a smaller band after larger ones.
            Bytes banded(b.rgba.size());
            for (long first = 12; first >= 0; first -= 4) {
                CI::CImageData* band = loader.GetImgData(first, 4);
                ASSERT_NE(nullptr, band) << name << " " << first;
                // Copied by the band's own length: the first request, at row 12, has one row left
                // and returns 76 bytes. Copying four rows there would run past the end of banded.
                std::memcpy(banded.data() + first * w * 4, band->buffer, band->length);
            }
            EXPECT_EQ(b.rgba, banded) << name;
            CI::CImageData* one = loader.GetImgData(5, 1);
            ASSERT_NE(nullptr, one);
            EXPECT_EQ(Bytes(b.rgba.begin() + 5 * w * 4, b.rgba.begin() + 6 * w * 4), Band(one)) << name;
            EXPECT_TRUE(loader.Close());
            // Closing a loader that is already closed succeeds as well.
            EXPECT_TRUE(loader.Close());
        }
    }
}

TEST(BmpLoader, WorkedExamples)
{
    lwtest::TempDir dir;
    // 24-bit 3 x 2: stored rows of 12 bytes, bottom row first.
    BmpSpec s;
    s.width = 3;
    s.height = 2;
    // Nine pixel bytes and three of padding per row. The second stored row is the top one, and its
    // first pixel 11, 12, 13 comes out as 13, 12, 11.
    s.rows = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 11, 12, 13, 14, 15, 16, 17, 18, 19, 0, 0, 0};
    fixtures::WriteFile(dir.File("a.bmp"), MakeBmp(s));
    CI::CBmpLoader loader;
    ASSERT_TRUE(loader.Open(dir.File("a.bmp")));
    ASSERT_NE(nullptr, loader.GetImgInfo());
    CI::CImageData* whole = loader.GetImgData(0, 0);
    ASSERT_NE(nullptr, whole);
    Bytes top = {13, 12, 11, 255, 16, 15, 14, 255, 19, 18, 17, 255};
    Bytes bottom = {3, 2, 1, 255, 6, 5, 4, 255, 9, 8, 7, 255};
    Bytes both = top;
    both.insert(both.end(), bottom.begin(), bottom.end());
    EXPECT_EQ(both, Band(whole));
    // Goes to the bottom row, back to the top one, then asks for the top one again: neither
    // stepping back nor repeating a request may change the result.
    EXPECT_EQ(bottom, Band(loader.GetImgData(1, 1)));
    EXPECT_EQ(top, Band(loader.GetImgData(0, 1)));
    EXPECT_EQ(top, Band(loader.GetImgData(0, 1)));
    // Row 2 is the height, so there is nothing to return: the answer is null, not an empty band.
    EXPECT_EQ(nullptr, loader.GetImgData(2, 1));
    loader.Close();

    // Height 5: a band past the last row is cut.
    s.height = 5;
    s.rows.assign(12 * 5, 9);
    fixtures::WriteFile(dir.File("b.bmp"), MakeBmp(s));
    ASSERT_TRUE(loader.Open(dir.File("b.bmp")));
    ASSERT_NE(nullptr, loader.GetImgInfo());
    ASSERT_NE(nullptr, loader.GetImgData(3, 10));
    // Ten rows are asked for from row 3, but only rows 3 and 4 exist.
    EXPECT_EQ(2u * 3 * 4, loader.GetImgData(3, 10)->length);
    loader.Close();

    // 8-bit with 16 table entries: other indexes are opaque white.
    BmpSpec p;
    p.width = 4;
    p.height = 1;
    p.depth = 8;
    // Entry i is the colour (i, 2i, 3i), so entry 15 reads 15, 30, 45.
    for (uint32_t i = 0; i < 16; ++i)
        p.palette.push_back(i * 0x010203);
    // Covers both sides of the table's end: 15 is its last entry, 16 the first one missing and 255
    // the largest index a byte can hold.
    p.rows = {0, 15, 16, 255};
    fixtures::WriteFile(dir.File("c.bmp"), MakeBmp(p));
    ASSERT_TRUE(loader.Open(dir.File("c.bmp")));
    ASSERT_NE(nullptr, loader.GetImgInfo());
    EXPECT_EQ((Bytes{0, 0, 0, 255, 15, 30, 45, 255, 255, 255, 255, 255, 255, 255, 255, 255}),
              Band(loader.GetImgData(0, 0)));
    loader.Close();

    // 1-bit row of width 10 with bytes 0x80 0x40: pixels 0 and 9 use entry 1.
    BmpSpec m;
    m.width = 10;
    m.height = 1;
    m.depth = 1;
    m.palette = {0x000000, 0xFFFFFF};
    m.rows = {0x80, 0x40, 0, 0};
    fixtures::WriteFile(dir.File("d.bmp"), MakeBmp(m));
    ASSERT_TRUE(loader.Open(dir.File("d.bmp")));
    ASSERT_NE(nullptr, loader.GetImgInfo());
    Bytes mono = Band(loader.GetImgData(0, 0));
    // Only the red byte of each pixel is compared, which is enough to tell black from white.
    for (int x = 0; x < 10; ++x)
        EXPECT_EQ(x == 0 || x == 9 ? 255 : 0, mono[x * 4]) << x;
    loader.Close();

    // 16-bit without masks: 0x7FFF gives 248 in every channel.
    BmpSpec h;
    h.width = 1;
    h.height = 1;
    h.depth = 16;
    // The value 0x7FFF with its low byte first, then two bytes of padding. Each channel is 31, and
    // 31 * 8 = 248.
    h.rows = {0xFF, 0x7F, 0, 0};
    fixtures::WriteFile(dir.File("e.bmp"), MakeBmp(h));
    ASSERT_TRUE(loader.Open(dir.File("e.bmp")));
    ASSERT_NE(nullptr, loader.GetImgInfo());
    EXPECT_EQ((Bytes{248, 248, 248, 255}), Band(loader.GetImgData(0, 0)));
    loader.Close();

    // Resolutions.
    const struct
    {
        // Pixels per metre times 0.0254 gives dots per inch, which must come out whole: 2835 gives
        // 72.009 and is reported as 72, 11811 gives 299.9994 and is reported as 300. A file with 0
        // is reported as 96.
        int32_t ppm;
        double dpi;
    } res[] = {{2835, 72}, {11811, 300}, {0, 96}};
    for (auto const& r : res) {
        s.ppmX = s.ppmY = r.ppm;
        fixtures::WriteFile(dir.File("r.bmp"), MakeBmp(s));
        ASSERT_TRUE(loader.Open(dir.File("r.bmp")));
        CI::TImageInfo* info = loader.GetImgInfo();
        ASSERT_NE(nullptr, info);
        EXPECT_EQ(r.dpi, info->resX) << r.ppm;
        EXPECT_EQ(r.dpi, info->resY) << r.ppm;
        loader.Close();
    }

    // A 32-bit file whose fourth bytes are 0 comes out with alpha 0.
    BmpSpec a;
    a.width = 1;
    a.height = 1;
    a.depth = 32;
    // Blue, green, red and the fourth byte; the 0 must not be replaced by opaque.
    a.rows = {10, 20, 30, 0};
    fixtures::WriteFile(dir.File("f.bmp"), MakeBmp(a));
    ASSERT_TRUE(loader.Open(dir.File("f.bmp")));
    ASSERT_NE(nullptr, loader.GetImgInfo());
    EXPECT_EQ((Bytes{30, 20, 10, 0}), Band(loader.GetImgData(0, 0)));
}

// BMP-specific refusals and damage; what every loader does with damaged files is in
// loader_conformance_test.cpp.
TEST(BmpLoader, RefusedAndDamagedFiles)
{
    using damaged::At;
    using damaged::Refusal;
    const damaged::MakeLoader make = damaged::Make<CI::CBmpLoader>;
    lwtest::TempDir dir;
    Built good = Build(24, false, false, 16, 16);
    fixtures::WriteFile(dir.File("good.bmp"), MakeBmp(good.spec));
    const damaged::Reference reference = damaged::ReadReference(make, dir.File("good.bmp"), 8);
    Built topDown = Build(24, true, false, 16, 16);
    fixtures::WriteFile(dir.File("top_down.bmp"), MakeBmp(topDown.spec));
    // The top-down image is built from different rows than the bottom-up one, so it needs a
    // reference of its own.
    const damaged::Reference topDownReference = damaged::ReadReference(make, dir.File("top_down.bmp"), 8);
    // Changes a copy of the spec, so each case starts from the undamaged one. The rows stay as
    // they were built, which is how a changed header comes to disagree with the data behind it.
    auto with = [](Built const& b, auto change) {
        BmpSpec s = b.spec;
        change(s);
        return MakeBmp(s);
    };

    const struct
    {
        const char* name;
        Bytes bytes;
        damaged::Expect expect;
        // Held by reference: the two reference objects above must live as long as this table.
        damaged::Reference const& reference;
    } cases[] = {
        {"rle8", with(good, [](BmpSpec& s) { s.compression = 1; }), At(Refusal::Open), reference},
        {"rle4", with(good, [](BmpSpec& s) { s.compression = 2; }), At(Refusal::Open), reference},
        {"compression_4", with(good, [](BmpSpec& s) { s.compression = 4; }), At(Refusal::Open), reference},
        {"bitfields_32",
         with(good,
              [](BmpSpec& s) {
                  // The good image has 24 bits, so both fields have to change. Masks are accepted
                  // at 16 bits, as the depth test shows, but not at 32.
                  s.depth = 32;
                  s.compression = 3;
              }),
         At(Refusal::Open), reference},
        {"depth_2", with(good, [](BmpSpec& s) { s.depth = 2; }), At(Refusal::Open), reference},
        {"negative_width", with(good, [](BmpSpec& s) { s.width = -16; }), At(Refusal::Open), reference},
        {"core_header", with(good, [](BmpSpec& s) { s.infoSize = 12; }), At(Refusal::Open), reference},
        {"offset_beyond_file", with(good, [](BmpSpec& s) { s.offsetOverride = 1 << 30; }), At(Refusal::Open),
         reference},
        {"table_claims_beyond",
         with(good,
              [](BmpSpec& s) {
                  s.depth = 8;
                  // The headers take 14 + 40 bytes, so this offset leaves 2000 bytes for a colour
                  // table. The spec has no palette, and its rows are only 16 * 48 = 768 bytes.
                  s.offsetOverride = 14 + 40 + 2000;
              }),
         At(Refusal::Open), reference},
        // A pixel offset that points into the headers: the rows start after them.
        {"offset_zero", with(good, [](BmpSpec& s) { s.offsetOverride = 0; }), At(Refusal::None), reference},
        // Top-down with a height beyond the rows: the first rows are in the file and read.
        {"huge_top_down", with(topDown, [](BmpSpec& s) { s.height = -0x7FFFFFFF; }), At(Refusal::Rows, 0),
         topDownReference},
    };
    for (auto const& c : cases)
        damaged::CheckBytes(make, dir.Path(), c.name, ".bmp", c.bytes, c.expect, c.reference);
}

TEST(BmpReader, PixelAccessClampsIntoTheBuffer)
{
    lwtest::TempDir dir;
    BmpSpec s;
    s.width = 3;
    s.height = 2;
    // Blue is the first byte of each pixel, so the top row has blues 11, 14, 17 and the bottom row
    // 1, 4, 7. The checks below tell pixels apart by these values.
    s.rows = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 11, 12, 13, 14, 15, 16, 17, 18, 19, 0, 0, 0};
    fixtures::WriteFile(dir.File("p.bmp"), MakeBmp(s));
    BMP reader;
    BMP const& view = reader;         // the single-pixel GetPixel is the const overload
    EXPECT_EQ(nullptr, reader(0, 0)); // nothing buffered yet
    EXPECT_EQ(0, view.GetPixel(0, 0).Alpha);
    ASSERT_TRUE(reader.ReadFromFile(dir.File("p.bmp").c_str()));
    // On a reader that is not const, GetPixel takes a first row and a count and loads that band.
    // Here it buffers both rows, which the single-pixel calls then read.
    ASSERT_NE(nullptr, reader.GetPixel(0, 2));
    const struct
    {
        // Each index is clamped on its own: (-5, 1000) lands on row 0, column 2 with blue 17, and
        // (9, -1) on row 1, column 0 with blue 1.
        long row, column;
        unsigned char blue; // of the pixel the indexes land on
    } cases[] = {{0, 0, 11}, {1, 2, 7}, {-5, 1000, 17}, {9, -1, 1}};
    for (auto const& c : cases) {
        RGBApixel* p = reader(c.row, c.column);
        ASSERT_NE(nullptr, p);
        EXPECT_EQ(c.blue, p->Blue) << c.row << "," << c.column;
        EXPECT_EQ(c.blue, view.GetPixel(c.row, c.column).Blue) << c.row << "," << c.column;
    }
    // Writing clamps in the same way, so (7, 7) changes the pixel at (1, 2). The initializer runs
    // from blue, 40, to alpha, 70.
    reader.SetPixel(7, 7, RGBApixel{40, 50, 60, 70});
    EXPECT_EQ(40, view.GetPixel(1, 2).Blue);
    EXPECT_EQ(70, reader(1, 2)->Alpha);
}

TEST(BmpReader, HeaderRecordsAndHelpers)
{
    const BMFH file;
    unsigned char type[2];
    // Copied out as bytes to see the order in memory, which comparing the 16-bit number would not
    // show.
    std::memcpy(type, &file.bfType, 2);
    EXPECT_EQ('B', type[0]); // stored as the two characters on this (little-endian) host
    EXPECT_EQ('M', type[1]);
    EXPECT_EQ(0u, file.bfSize + file.bfReserved1 + file.bfReserved2 + file.bfOffBits);
    const BMIH info;
    EXPECT_EQ(1, info.biPlanes);
    EXPECT_EQ(0u, info.biCompression);
    // 3780 pixels per metre is 96 dots per inch: 3780 * 0.0254 = 96.012.
    EXPECT_EQ(3780, info.biXPelsPerMeter);
    EXPECT_EQ(3780, info.biYPelsPerMeter);
    EXPECT_EQ(0u, info.biSize + info.biBitCount + info.biSizeImage + info.biClrUsed + info.biClrImportant);
    // These two are signed, so they are combined with OR: in a sum, opposite values could cancel
    // out to 0.
    EXPECT_EQ(0, info.biWidth | info.biHeight);

    // Every field's bytes reversed, each at its own width; twice gives the record back.
    BMFH f;
    f.bfSize = 0x01020304;
    f.bfReserved1 = 0x0506;
    f.bfReserved2 = 0x0708;
    f.bfOffBits = 0x36;
    f.SwitchEndianess();
    // The type was not set here: it is the default 0x4D42 with its two bytes exchanged.
    EXPECT_EQ(0x424D, f.bfType);
    EXPECT_EQ(0x04030201u, f.bfSize);
    EXPECT_EQ(0x0605, f.bfReserved1);
    EXPECT_EQ(0x0807, f.bfReserved2);
    EXPECT_EQ(0x36000000u, f.bfOffBits);
    f.SwitchEndianess();
    EXPECT_EQ(0x4D42, f.bfType);
    EXPECT_EQ(0x01020304u, f.bfSize);
    EXPECT_EQ(0x36u, f.bfOffBits);
    BMIH i;
    i.biSize = 40;
    i.biWidth = 0x11223344;
    // A negative value checks that the sign survives: -2 is 0xFFFFFFFE, which becomes 0xFEFFFFFF
    // and then -2 again.
    i.biHeight = -2;
    i.biBitCount = 24;
    i.biSizeImage = 0xA0B0C0D0;
    i.biClrUsed = 0x100;
    i.biClrImportant = 0x0F;
    i.SwitchEndianess();
    EXPECT_EQ(0x28000000u, i.biSize);
    EXPECT_EQ(0x44332211, i.biWidth);
    EXPECT_EQ(static_cast<int32_t>(0xFEFFFFFFu), i.biHeight);
    // biPlanes and the two resolutions were left at their defaults, so these checks show that the
    // defaults are swapped too: 1 becomes 0x0100, and 3780, which is 0x0EC4, becomes 0xC40E0000.
    EXPECT_EQ(0x0100, i.biPlanes);
    EXPECT_EQ(0x1800, i.biBitCount);
    EXPECT_EQ(0xD0C0B0A0u, i.biSizeImage);
    EXPECT_EQ(static_cast<int32_t>(0xC40E0000u), i.biXPelsPerMeter);
    EXPECT_EQ(0x00010000u, i.biClrUsed);
    EXPECT_EQ(0x0F000000u, i.biClrImportant);
    i.SwitchEndianess();
    EXPECT_EQ(-2, i.biHeight);
    EXPECT_EQ(3780, i.biYPelsPerMeter);
    EXPECT_EQ(0xA0B0C0D0u, i.biSizeImage);

    const struct
    {
        // An exponent of 0 or below gives 1, whatever the base: 5 to the power -4 is 1 here, and
        // so is 0 to the power 0.
        int base, exponent, power;
    } powers[] = {{2, 8, 256}, {3, 5, 243}, {-2, 3, -8}, {7, 1, 7},
                  {0, 3, 0},   {5, 0, 1},   {5, -4, 1},  {0, 0, 1}};
    for (auto const& p : powers)
        EXPECT_EQ(p.power, IntPow(p.base, p.exponent)) << p.base << "^" << p.exponent;
    EXPECT_TRUE(EasyBMPcheckDataSize());
}

TEST(BmpReader, ResolutionAndColourTable)
{
    BMP bmp;
    const struct
    {
        // Setting 0 reads back as 96, the value the loader also reports for a file with no
        // resolution. The other values come back unchanged, down to 1.
        int dpiX, dpiY, tellX, tellY;
    } resolutions[] = {{72, 300, 72, 300}, {96, 1, 96, 1}, {0, 600, 96, 600}, {1200, 150, 1200, 150}};
    for (auto const& r : resolutions) {
        bmp.SetDPI(r.dpiX, r.dpiY);
        EXPECT_EQ(r.tellX, bmp.TellHorizontalDPI()) << r.dpiX;
        EXPECT_EQ(r.tellY, bmp.TellVerticalDPI()) << r.dpiY;
    }

    const RGBApixel white0 = {255, 255, 255, 0}; // the answer for an entry that does not exist
    auto same = [](RGBApixel a, RGBApixel b) {
        return a.Blue == b.Blue && a.Green == b.Green && a.Red == b.Red && a.Alpha == b.Alpha;
    };
    const struct
    {
        // Depths above 8 have no table, so entries is 0 and even index 0 is refused. 32 bits
        // reports as many colours as 24, since alpha adds none.
        int depth, colours, entries; // entries: the colour table's size
    } depths[] = {{1, 2, 2},      {4, 16, 16},       {8, 256, 256},
                  {16, 65536, 0}, {24, 16777216, 0}, {32, 16777216, 0}};
    for (auto const& d : depths) {
        SCOPED_TRACE(d.depth);
        ASSERT_TRUE(bmp.SetBitDepth(d.depth));
        EXPECT_EQ(d.colours, bmp.TellNumberOfColors());
        for (int k = 0; k < d.entries; ++k)
            EXPECT_EQ(255, bmp.GetColor(k).Alpha) << k; // the standard palette is opaque
        // Four different values, so exchanged channels would show up in the comparison.
        const RGBApixel mark = {1, 2, 3, 4};
        // The number of entries is the first index past the end. Writing there must fail, and
        // reading gives transparent white instead of an error.
        EXPECT_FALSE(bmp.SetColor(d.entries, mark));
        EXPECT_FALSE(bmp.SetColor(-1, mark));
        EXPECT_TRUE(same(white0, bmp.GetColor(d.entries)));
        EXPECT_TRUE(same(white0, bmp.GetColor(-1)));
        if (d.entries > 0) {
            EXPECT_TRUE(bmp.SetColor(d.entries - 1, mark));
            EXPECT_TRUE(same(mark, bmp.GetColor(d.entries - 1)));
        }
    }
    // An unsupported depth changes nothing; a new depth brings its own standard palette.
    EXPECT_FALSE(bmp.SetBitDepth(2));
    // Still the count of the 32-bit depth that the loop above ended on.
    EXPECT_EQ(16777216, bmp.TellNumberOfColors());
    ASSERT_TRUE(bmp.SetBitDepth(1));
    EXPECT_TRUE(same(RGBApixel{0, 0, 0, 255}, bmp.GetColor(0)));
    // The loop wrote mark into this very entry at depth 1, so finding white shows that SetBitDepth
    // builds the table anew.
    EXPECT_TRUE(same(RGBApixel{255, 255, 255, 255}, bmp.GetColor(1)));
}

TEST(BmpReader, CopiesReadOnTheirOwn)
{
    lwtest::TempDir dir;
    const Built b = Build(8, false, false, 5, 4);
    fixtures::WriteFile(dir.File("c.bmp"), MakeBmp(b.spec));
    // The buffer's rows as R, G, B, A bytes.
    auto rgba = [](RGBApixel** rows, long count) {
        Bytes out;
        for (long r = 0; r < count; ++r)
            for (long x = 0; x < 5; ++x) {
                // Rows are counted from the start of the buffered band, not from the top of the
                // image; expected below takes the image row for the same purpose.
                const RGBApixel p = rows[r][x];
                out.insert(out.end(), {p.Red, p.Green, p.Blue, p.Alpha});
            }
        return out;
    };
    auto expected = [&](long first, long count) {
        return Bytes(b.rgba.begin() + first * 5 * 4, b.rgba.begin() + (first + count) * 5 * 4);
    };

    // A copy of a reader that never opened a file has nothing to read.
    BMP empty;
    BMP emptyCopy(empty);
    EXPECT_EQ(nullptr, emptyCopy.GetPixel(0, 1));

    // Held by pointer so that it can be destroyed while the copy is still in use.
    std::unique_ptr<BMP> original(new BMP);
    ASSERT_TRUE(original->ReadFromFile(dir.File("c.bmp").c_str()));
    // Set after the file was read, so the copy can only get these values from the object, not from
    // the file.
    original->SetDPI(300, 150);
    // A band is buffered before the copy is made, so that the copy has pixels to duplicate.
    ASSERT_NE(nullptr, original->GetPixel(1, 2));
    BMP copy(*original);
    EXPECT_EQ(5, copy.TellWidth());
    EXPECT_EQ(4, copy.TellHeight());
    EXPECT_EQ(8, copy.TellBitDepth());
    EXPECT_EQ(300, copy.TellHorizontalDPI());
    EXPECT_EQ(150, copy.TellVerticalDPI());
    for (int k = 0; k < 256; ++k) {
        const RGBApixel a = original->GetColor(k), c = copy.GetColor(k);
        EXPECT_EQ(0, std::memcmp(&a, &c, sizeof a)) << k;
    }
    // The buffered band is the copy's own.
    ASSERT_NE(nullptr, copy(1, 4));
    EXPECT_NE(copy(1, 4), (*original)(1, 4));
    EXPECT_EQ((*original)(1, 4)->Red, copy(1, 4)->Red);
    copy.SetPixel(1, 4, RGBApixel{9, 9, 9, 9});
    EXPECT_EQ(9, copy(1, 4)->Alpha);
    // Pixels of an 8-bit image are opaque, with alpha 255, so a 9 here would mean that the two
    // readers share a buffer.
    EXPECT_NE(9, (*original)(1, 4)->Alpha);
    // Closing and destroying the original leaves the copy reading bands from its own file.
    original->Close();
    // A closed reader delivers no more bands.
    EXPECT_EQ(nullptr, original->GetPixel(0, 1));
    original.reset();
    RGBApixel** rows = copy.GetPixel(0, 4);
    ASSERT_NE(nullptr, rows);
    // Loading the band again replaces the buffer, so the pixel set to 9 above is gone and the
    // file's values are back.
    EXPECT_EQ(expected(0, 4), rgba(rows, 4));
    rows = copy.GetPixel(2, 1);
    ASSERT_NE(nullptr, rows);
    EXPECT_EQ(expected(2, 1), rgba(rows, 1));
    // A copy of the copy, taken while it is open, reads too; each closes its own file once.
    BMP second(copy);
    copy.Close();
    rows = second.GetPixel(3, 1);
    ASSERT_NE(nullptr, rows);
    EXPECT_EQ(expected(3, 1), rgba(rows, 1));
    EXPECT_TRUE(second.Close());
    // As with the loader, a second Close succeeds.
    EXPECT_TRUE(second.Close());
}

TEST(BmpReader, MessagesSwitch)
{
    lwtest::TempDir dir;
    CI::CBmpLoader loader;
    SetBmpWarningsOn();
    // Messages were switched on just before, yet they are off afterwards: opening through the
    // loader silences the reader, even if the open fails.
    EXPECT_FALSE(loader.Open(dir.File("missing.bmp")));
    EXPECT_FALSE(GetBmpWarningState());
    SetBmpWarningsOn();
    EXPECT_TRUE(GetBmpWarningState());

    // Switched on, the reader's messages go to standard error, never to standard output.
    for (bool on : {true, false}) {
        // The switch is shared by all readers and keeps its state between passes, so each pass
        // sets it explicitly.
        if (on)
            SetBmpWarningsOn();
        else
            SetBmpWarningsOff();
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        // Uses the reader directly, because going through the loader would switch the messages
        // off.
        BMP reader;
        bool opened = reader.ReadFromFile(dir.File("missing.bmp").c_str());
        // Both captures end before the first check, so that the report of a failing check is not
        // swallowed itself.
        std::string out = testing::internal::GetCapturedStdout();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(opened);
        EXPECT_EQ("", out) << on;
        EXPECT_EQ(on, !err.empty()) << on;
    }
}

} // namespace
