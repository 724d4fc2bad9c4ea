// PNG writer: row-by-row and whole-image round trips through the PNG loader, resolution,
// refused types, short data, missing rows and library errors.
#include "TestFiles.h"
#include "io/PngLoader.h"
#include "io/PngWriter.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>

using fixtures::Bytes;

namespace {

struct TypeCase
{
    int type;
    int channels;
    int colorType;
};

TEST(PngWriter, RoundTripsEveryTypeRowByRowAndWhole)
{
    const TypeCase cases[] = {{CI::GRAY, 1, PNG_COLOR_TYPE_GRAY},
                              {CI::GRAY_ALPHA, 2, PNG_COLOR_TYPE_GRAY_ALPHA},
                              {CI::RGB, 3, PNG_COLOR_TYPE_RGB},
                              {CI::RGBA, 4, PNG_COLOR_TYPE_RGB_ALPHA}};
    lwtest::TempDir dir;
    for (auto const& c : cases) {
        const long w = 37, h = 23;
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
            writer.SetICCProfile(pixels.data(), 200);
            if (whole) {
                data.SetImgBufSize(pixels.size());
                ASSERT_TRUE(data.SetImgBuf(pixels.data()));
                writer.SetImgData(&data);
                ASSERT_TRUE(writer.Write());
            } else {
                ASSERT_TRUE(writer.WriteInfo());
                for (long y = 0; y < h; ++y)
                    ASSERT_TRUE(writer.WriteLineData(pixels.data() + y * info.lineSize));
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
            EXPECT_EQ(5905u, facts.ppmY);
            EXPECT_FALSE(facts.hasIccp);

            CI::CPngLoader loader;
            ASSERT_TRUE(loader.Open(path));
            CI::TImageInfo* back = loader.GetImgInfo();
            ASSERT_NE(nullptr, back);
            EXPECT_EQ(c.type, back->type);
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
        data.SetImgBufSize(pixels.size() - 1);
        ASSERT_TRUE(data.SetImgBuf(pixels.data()));
        CI::CPngWriter writer;
        ASSERT_TRUE(writer.Open(dir.File("short.png")));
        writer.SetImgInfo(&info);
        writer.SetImgData(&data);
        EXPECT_FALSE(writer.Write());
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
        EXPECT_FALSE(writer.Close());
    }

    // A row shorter than the description needs, and header values libpng refuses.
    {
        CI::TImageInfo info(long(4), long(4), long(4));
        info.SetBitsPerSample(8);
        info.SetType(CI::RGBA);
        info.SetLineSize(15);
        CI::CPngWriter writer;
        ASSERT_TRUE(writer.Open(dir.File("line.png")));
        writer.SetImgInfo(&info);
        EXPECT_FALSE(writer.WriteInfo());
    }
    {
        CI::TImageInfo info(long(4), long(4), long(3));
        info.SetBitsPerSample(3);
        info.SetType(CI::RGB);
        CI::CPngWriter writer;
        ASSERT_TRUE(writer.Open(dir.File("depth.png")));
        writer.SetImgInfo(&info);
        EXPECT_THROW(writer.WriteInfo(), VIREO_ERR_CODE);
        try {
            writer.WriteInfo();
        } catch (VIREO_ERR_CODE code) {
            EXPECT_EQ(18, code);
        }
    }

    CI::CPngWriter writer;
    EXPECT_FALSE(writer.Open(dir.File("no/such/folder/x.png")));
    EXPECT_FALSE(writer.WriteInfo());
}

} // namespace
