// Image model: description record, owned pixel buffer, colour replacement entry, alpha rule.
#include "ImageModel.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(ImageModel, DescriptionConstructors)
{
    // A default description is unset: isInfo stays false and the sizes are zero, so code can tell
    // it from a filled one.
    CI::TImageInfo empty;
    EXPECT_FALSE(empty.isInfo);
    EXPECT_EQ(0, empty.width);
    EXPECT_EQ(0, empty.lineSize);

    // The three arguments are width, height and channels. The line size follows from them as 300 *
    // 4 = 1200 bytes, without padding. The remaining fields stay zero until their setters run.
    CI::TImageInfo info(long(300), long(200), long(4));
    EXPECT_TRUE(info.isInfo);
    EXPECT_EQ(300, info.width);
    EXPECT_EQ(200, info.height);
    EXPECT_EQ(1200, info.lineSize);
    EXPECT_EQ(4, info.channelNum);
    EXPECT_EQ(0, info.bitsPerSample);
    EXPECT_EQ(0, info.type);
    EXPECT_EQ(0.0, info.resX);

    CI::TImageInfo copy;
    info.SetResX(300.0);
    info.SetType(CI::RGBA);
    // Assigned after the setters ran, so the assignment has to carry values set later as well as
    // those from the constructor.
    copy = info;
    EXPECT_EQ(300.0, copy.resX);
    EXPECT_EQ(CI::RGBA, copy.type);
    EXPECT_TRUE(copy.isInfo);
}

TEST(ImageModel, PixelBufferCopiesAndReorders)
{
    const unsigned char argb[] = {10, 20, 30, 40, 50, 60, 70, 80};
    CI::CImageData data;
    EXPECT_EQ(nullptr, data.buffer);

    // The size has to be set first, because the copying calls receive only a pointer and take the
    // byte count from the buffer. It must not exceed the source array, here 8 bytes.
    data.SetImgBufSize(8);
    ASSERT_TRUE(data.SetImgBufARGBToRGBA(argb));
    // Each four-byte pixel moves its first byte to the end: 10, 20, 30, 40 becomes 20, 30, 40, 10.
    EXPECT_EQ(std::vector<unsigned char>({20, 30, 40, 10, 60, 70, 80, 50}),
              std::vector<unsigned char>(data.buffer, data.buffer + data.length));

    ASSERT_TRUE(data.SetImgBuf(argb));
    EXPECT_EQ(std::vector<unsigned char>(argb, argb + 8),
              std::vector<unsigned char>(data.buffer, data.buffer + data.length));

    // An empty copy succeeds and leaves a non-null buffer of length 0, unlike the null buffer of a
    // new object.
    data.SetImgBufSize(0);
    ASSERT_TRUE(data.SetImgBuf(argb));
    EXPECT_NE(nullptr, data.buffer);
    EXPECT_EQ(0u, data.length);
}

TEST(ImageModel, ReplacementEntryKeepsLastValue)
{
    CI::TTableInfo entry;
    EXPECT_EQ(-1, entry.type);
    const unsigned char first[] = {1, 2, 3};
    const unsigned char second[] = {9, 8};
    entry.SetSrcValue(first, 3);
    // A shorter value replaces the longer one completely: the length drops from 3 to 2.
    entry.SetSrcValue(second, 2);
    ASSERT_EQ(2, entry.srcLength);
    EXPECT_EQ(9, entry.srcValue[0]);
    EXPECT_EQ(8, entry.srcValue[1]);
    entry.SetDstValue(first, 3);
    EXPECT_EQ(3, entry.dstLength);
    EXPECT_EQ(3, entry.dstValue[2]);
}

TEST(ImageModel, AlphaRule)
{
    const struct
    {
        // A plain int, so that the last row can pass the bare number 8, which must report no
        // alpha.
        int type;
        bool alpha;
    } cases[] = {{CI::GRAY, false},    {CI::GRAY_ALPHA, true},
                 {CI::RGB, false},     {CI::RGBA, true},
                 {CI::CMYK, false},    {CI::CMYK_ALPHA, true},
                 {CI::INDEXED, false}, {CI::INDEXED_ALPHA, true},
                 {CI::YCBCR, false},   {8, false}};
    for (const auto& c : cases)
        EXPECT_EQ(c.alpha, CI::HasAlphaChannel(c.type)) << c.type;
}

} // namespace
