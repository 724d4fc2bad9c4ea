// BMP loader: every bit depth bottom-up and top-down against values computed here, bands in any
// order, the worked examples, refused headers and files whose sizes lie.
#include "TestFiles.h"
#include "io/BmpLoader.h"
#include "io/BmpReader.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <cstring>

using fixtures::Bytes;

namespace {

struct BmpSpec
{
    int32_t width = 0;
    int32_t height = 0; // negative: top-down
    int depth = 24;
    uint32_t compression = 0;
    uint32_t infoSize = 40;
    std::vector<uint32_t> palette; // 0x00RRGGBB entries written
    bool masks = false;
    uint32_t mask[3] = {0, 0, 0};
    int32_t ppmX = 2835, ppmY = 2835;
    Bytes rows; // stored rows in file order, each padded to a multiple of 4
    int64_t offsetOverride = -1;
};

void Put16(Bytes& b, uint32_t v)
{
    b.push_back(v & 0xFF);
    b.push_back(v >> 8 & 0xFF);
}

void Put32(Bytes& b, uint32_t v)
{
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

Bytes MakeBmp(BmpSpec const& s)
{
    Bytes info;
    Put32(info, s.infoSize);
    Put32(info, static_cast<uint32_t>(s.width));
    Put32(info, static_cast<uint32_t>(s.height));
    Put16(info, 1);
    Put16(info, static_cast<uint32_t>(s.depth));
    Put32(info, s.compression);
    Put32(info, static_cast<uint32_t>(s.rows.size()));
    Put32(info, static_cast<uint32_t>(s.ppmX));
    Put32(info, static_cast<uint32_t>(s.ppmY));
    Put32(info, static_cast<uint32_t>(s.palette.size()));
    Put32(info, 0);
    info.resize(s.infoSize >= 40 ? s.infoSize : info.size(), 0);
    if (s.masks)
        for (uint32_t m : s.mask)
            Put32(info, m);
    for (uint32_t c : s.palette)
        Put32(info, c);
    uint32_t offset = s.offsetOverride >= 0 ? static_cast<uint32_t>(s.offsetOverride)
                                            : 14 + static_cast<uint32_t>(info.size());
    Bytes file = {'B', 'M'};
    Put32(file, 14 + static_cast<uint32_t>(info.size() + s.rows.size()));
    Put32(file, 0);
    Put32(file, offset);
    file.insert(file.end(), info.begin(), info.end());
    file.insert(file.end(), s.rows.begin(), s.rows.end());
    return file;
}

size_t StoredRowBytes(int32_t width, int depth)
{
    return (static_cast<size_t>(width) * depth + 31) / 32 * 4;
}

// Random image of the given depth: stored rows and the RGBA pixels (top row first) the loader
// must deliver.
struct Built
{
    BmpSpec spec;
    Bytes rgba;
};

Built Build(int depth, bool topDown, bool bitfields, int32_t width, int32_t height)
{
    Built b;
    BmpSpec& s = b.spec;
    s.width = width;
    s.height = topDown ? -height : height;
    s.depth = depth;
    size_t rowBytes = StoredRowBytes(width, depth);
    s.rows = fixtures::Pattern(rowBytes * height, static_cast<uint32_t>(depth * 10 + topDown));
    if (depth <= 8) {
        Bytes p = fixtures::Pattern(size_t(4) << depth, 3);
        for (size_t i = 0; i < (size_t(1) << depth); ++i)
            s.palette.push_back(uint32_t(p[4 * i]) << 16 | uint32_t(p[4 * i + 1]) << 8 | p[4 * i + 2]);
    }
    unsigned masks[3] = {0x7C00, 0x03E0, 0x001F};
    int shifts[3] = {10, 5, 0};
    if (bitfields) {
        s.compression = 3;
        s.masks = true;
        s.mask[0] = 0xF800;
        s.mask[1] = 0x07E0;
        s.mask[2] = 0x001F;
        masks[0] = 0xF800;
        masks[1] = 0x07E0;
        shifts[0] = 11;
        shifts[1] = 6;
    }
    b.rgba.resize(size_t(width) * height * 4);
    for (int32_t y = 0; y < height; ++y) {
        int32_t stored = topDown ? y : height - 1 - y;
        unsigned char const* row = s.rows.data() + stored * rowBytes;
        for (int32_t x = 0; x < width; ++x) {
            unsigned char* out = &b.rgba[(size_t(y) * width + x) * 4];
            unsigned index = 0;
            switch (depth) {
            case 1:
                index = row[x / 8] >> (7 - x % 8) & 1;
                break;
            case 4:
                index = row[x / 2] >> (x % 2 ? 0 : 4) & 15;
                break;
            case 8:
                index = row[x];
                break;
            case 16: {
                unsigned v = row[2 * x] | row[2 * x + 1] << 8;
                for (int c = 0; c < 3; ++c)
                    out[c] = static_cast<unsigned char>(((v & masks[c]) >> shifts[c]) * 8);
                out[3] = 255;
                continue;
            }
            case 24:
                out[0] = row[3 * x + 2];
                out[1] = row[3 * x + 1];
                out[2] = row[3 * x];
                out[3] = 255;
                continue;
            default:
                out[0] = row[4 * x + 2];
                out[1] = row[4 * x + 1];
                out[2] = row[4 * x];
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

Bytes Band(CI::CImageData const* d)
{
    return Bytes(d->buffer, d->buffer + d->length);
}

TEST(BmpLoader, EveryDepthBottomUpAndTopDown)
{
    const struct
    {
        int depth;
        bool bitfields;
    } depths[] = {{1, false}, {4, false}, {8, false}, {16, false}, {16, true}, {24, false}, {32, false}};
    lwtest::TempDir dir;
    for (auto const& d : depths) {
        for (bool topDown : {false, true}) {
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
            EXPECT_EQ(long(w) * 4, info->lineSize);
            EXPECT_EQ(72.0, info->resX);
            CI::CImageData* whole = loader.GetImgData(0, 0);
            ASSERT_NE(nullptr, whole) << name;
            EXPECT_EQ(b.rgba, Band(whole)) << name;
            // Bands of 4 from the bottom up, then a smaller band after larger ones.
            Bytes banded(b.rgba.size());
            for (long first = 12; first >= 0; first -= 4) {
                CI::CImageData* band = loader.GetImgData(first, 4);
                ASSERT_NE(nullptr, band) << name << " " << first;
                std::memcpy(banded.data() + first * w * 4, band->buffer, band->length);
            }
            EXPECT_EQ(b.rgba, banded) << name;
            CI::CImageData* one = loader.GetImgData(5, 1);
            ASSERT_NE(nullptr, one);
            EXPECT_EQ(Bytes(b.rgba.begin() + 5 * w * 4, b.rgba.begin() + 6 * w * 4), Band(one)) << name;
            EXPECT_TRUE(loader.Close());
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
    EXPECT_EQ(bottom, Band(loader.GetImgData(1, 1)));
    EXPECT_EQ(top, Band(loader.GetImgData(0, 1)));
    EXPECT_EQ(top, Band(loader.GetImgData(0, 1)));
    EXPECT_EQ(nullptr, loader.GetImgData(2, 1));
    loader.Close();

    // Height 5: a band past the last row is cut.
    s.height = 5;
    s.rows.assign(12 * 5, 9);
    fixtures::WriteFile(dir.File("b.bmp"), MakeBmp(s));
    ASSERT_TRUE(loader.Open(dir.File("b.bmp")));
    ASSERT_NE(nullptr, loader.GetImgInfo());
    ASSERT_NE(nullptr, loader.GetImgData(3, 10));
    EXPECT_EQ(2u * 3 * 4, loader.GetImgData(3, 10)->length);
    loader.Close();

    // 8-bit with 16 table entries: other indexes are opaque white.
    BmpSpec p;
    p.width = 4;
    p.height = 1;
    p.depth = 8;
    for (uint32_t i = 0; i < 16; ++i)
        p.palette.push_back(i * 0x010203);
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
    for (int x = 0; x < 10; ++x)
        EXPECT_EQ(x == 0 || x == 9 ? 255 : 0, mono[x * 4]) << x;
    loader.Close();

    // 16-bit without masks: 0x7FFF gives 248 in every channel.
    BmpSpec h;
    h.width = 1;
    h.height = 1;
    h.depth = 16;
    h.rows = {0xFF, 0x7F, 0, 0};
    fixtures::WriteFile(dir.File("e.bmp"), MakeBmp(h));
    ASSERT_TRUE(loader.Open(dir.File("e.bmp")));
    ASSERT_NE(nullptr, loader.GetImgInfo());
    EXPECT_EQ((Bytes{248, 248, 248, 255}), Band(loader.GetImgData(0, 0)));
    loader.Close();

    // Resolutions.
    const struct
    {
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
    a.rows = {10, 20, 30, 0};
    fixtures::WriteFile(dir.File("f.bmp"), MakeBmp(a));
    ASSERT_TRUE(loader.Open(dir.File("f.bmp")));
    ASSERT_NE(nullptr, loader.GetImgInfo());
    EXPECT_EQ((Bytes{30, 20, 10, 0}), Band(loader.GetImgData(0, 0)));
}

TEST(BmpLoader, RefusedAndDamagedFiles)
{
    Built good = Build(24, false, false, 16, 16);
    Bytes goodFile = MakeBmp(good.spec);
    auto with = [&](auto change) {
        BmpSpec s = good.spec;
        change(s);
        return MakeBmp(s);
    };
    lwtest::TempDir dir;
    fixtures::PngSpec png;
    png.width = png.height = 2;
    png.samples.assign(4, 0);
    fixtures::WritePng(dir.File("png.bmp"), png);

    const struct
    {
        const char* name;
        Bytes bytes;
    } refused[] = {
        {"rle8", with([](BmpSpec& s) { s.compression = 1; })},
        {"rle4", with([](BmpSpec& s) { s.compression = 2; })},
        {"compression_4", with([](BmpSpec& s) { s.compression = 4; })},
        {"bitfields_32", with([](BmpSpec& s) {
             s.depth = 32;
             s.compression = 3;
         })},
        {"depth_2", with([](BmpSpec& s) { s.depth = 2; })},
        {"zero_width", with([](BmpSpec& s) { s.width = 0; })},
        {"zero_height", with([](BmpSpec& s) { s.height = 0; })},
        {"negative_width", with([](BmpSpec& s) { s.width = -16; })},
        {"core_header", with([](BmpSpec& s) { s.infoSize = 12; })},
        {"offset_beyond_file", with([](BmpSpec& s) { s.offsetOverride = 1 << 30; })},
        {"table_claims_beyond", with([](BmpSpec& s) {
             s.depth = 8;
             s.offsetOverride = 14 + 40 + 2000;
         })},
        {"cut_header", Bytes(goodFile.begin(), goodFile.begin() + 30)},
        {"empty", Bytes()},
        {"png", fixtures::ReadFile(dir.File("png.bmp"))},
    };
    for (auto const& c : refused) {
        std::string path = dir.File(std::string(c.name) + ".bmp");
        fixtures::WriteFile(path, c.bytes);
        CI::CBmpLoader loader;
        EXPECT_FALSE(loader.Open(path)) << c.name;
        EXPECT_EQ(nullptr, loader.GetImgInfo()) << c.name;
        EXPECT_EQ(nullptr, loader.GetImgData(0, 1)) << c.name;
    }

    // A pixel offset that points into the headers: the rows start after them.
    fixtures::WriteFile(dir.File("offset_zero.bmp"), with([](BmpSpec& s) { s.offsetOverride = 0; }));
    {
        CI::CBmpLoader loader;
        ASSERT_TRUE(loader.Open(dir.File("offset_zero.bmp")));
        ASSERT_NE(nullptr, loader.GetImgInfo());
        CI::CImageData* whole = loader.GetImgData(0, 0);
        ASSERT_NE(nullptr, whole);
        EXPECT_EQ(good.rgba, Band(whole));
    }

    // Headers whose sizes lie: the bands that need missing bytes fail, the others are exact.
    Bytes cut(goodFile.begin(), goodFile.end() - 16 * 48 / 2); // top half of the image missing
    const struct
    {
        const char* name;
        Bytes bytes;
        long okFirst;   // a band that must still read (or -1)
        bool firstRows; // the first two rows are in the file
    } lying[] = {
        {"cut_pixels", cut, 15, false},
        {"huge_width", with([](BmpSpec& s) { s.width = 0x7FFFFFFF; }), -1, false},
        {"huge_height", with([](BmpSpec& s) { s.height = 0x7FFFFFFF; }), -1, false},
        {"huge_top_down", with([](BmpSpec& s) { s.height = -0x7FFFFFFF; }), -1, true},
    };
    for (auto const& c : lying) {
        std::string path = dir.File(std::string(c.name) + ".bmp");
        fixtures::WriteFile(path, c.bytes);
        CI::CBmpLoader loader;
        ASSERT_TRUE(loader.Open(path)) << c.name;
        CI::TImageInfo* info = loader.GetImgInfo();
        ASSERT_NE(nullptr, info) << c.name;
        EXPECT_EQ(nullptr, loader.GetImgData(0, 0)) << c.name;
        EXPECT_EQ(c.firstRows, loader.GetImgData(0, 2) != nullptr) << c.name;
        if (c.okFirst >= 0) {
            CI::CImageData* band = loader.GetImgData(c.okFirst, 1);
            ASSERT_NE(nullptr, band) << c.name;
            EXPECT_EQ(Bytes(good.rgba.begin() + c.okFirst * 64, good.rgba.begin() + (c.okFirst + 1) * 64),
                      Band(band));
        }
    }
}

TEST(BmpReader, PixelAccessClampsIntoTheBuffer)
{
    lwtest::TempDir dir;
    BmpSpec s;
    s.width = 3;
    s.height = 2;
    s.rows = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 11, 12, 13, 14, 15, 16, 17, 18, 19, 0, 0, 0};
    fixtures::WriteFile(dir.File("p.bmp"), MakeBmp(s));
    BMP reader;
    BMP const& view = reader;         // the single-pixel GetPixel is the const overload
    EXPECT_EQ(nullptr, reader(0, 0)); // nothing buffered yet
    EXPECT_EQ(0, view.GetPixel(0, 0).Alpha);
    ASSERT_TRUE(reader.ReadFromFile(dir.File("p.bmp").c_str()));
    ASSERT_NE(nullptr, reader.GetPixel(0, 2));
    const struct
    {
        long row, column;
        unsigned char blue; // of the pixel the indexes land on
    } cases[] = {{0, 0, 11}, {1, 2, 7}, {-5, 1000, 17}, {9, -1, 1}};
    for (auto const& c : cases) {
        RGBApixel* p = reader(c.row, c.column);
        ASSERT_NE(nullptr, p);
        EXPECT_EQ(c.blue, p->Blue) << c.row << "," << c.column;
        EXPECT_EQ(c.blue, view.GetPixel(c.row, c.column).Blue) << c.row << "," << c.column;
    }
    reader.SetPixel(7, 7, RGBApixel{40, 50, 60, 70});
    EXPECT_EQ(40, view.GetPixel(1, 2).Blue);
    EXPECT_EQ(70, reader(1, 2)->Alpha);
}

TEST(BmpReader, MessagesSwitch)
{
    lwtest::TempDir dir;
    CI::CBmpLoader loader;
    SetBmpWarningsOn();
    EXPECT_FALSE(loader.Open(dir.File("missing.bmp")));
    EXPECT_FALSE(GetBmpWarningState());
    SetBmpWarningsOn();
    EXPECT_TRUE(GetBmpWarningState());

    // Switched on, the reader's messages go to standard error, never to standard output.
    for (bool on : {true, false}) {
        if (on)
            SetBmpWarningsOn();
        else
            SetBmpWarningsOff();
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        BMP reader;
        bool opened = reader.ReadFromFile(dir.File("missing.bmp").c_str());
        std::string out = testing::internal::GetCapturedStdout();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(opened);
        EXPECT_EQ("", out) << on;
        EXPECT_EQ(on, !err.empty()) << on;
    }
}

} // namespace
