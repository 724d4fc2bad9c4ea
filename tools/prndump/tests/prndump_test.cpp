// prndump's reader: every command kind, the thumbnail block, and malformed input named by offset.
#include "PrnDump.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

std::string B(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes)
        s.push_back(static_cast<char>(b));
    return s;
}

bool Read(const std::string& data, prndump::Summary& s, std::string& error)
{
    std::ostringstream out;
    return prndump::Dump(data, out, s, error);
}

std::string Le32(uint32_t v)
{
    return B({int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF), int(v >> 24)});
}

TEST(PrnDump, CommandsRasterAndThumbnail)
{
    const std::string text = "%7B%7D";
    const std::string block = Le32(1) + Le32(3) + "PNG" + Le32(2) + Le32(4 + 2 + 6) + Le32(2) + "TH" + text;
    const std::string data = B({0, 0x0D}) + B({0x1B, 'L', 0x40, 2, 0}) + "LW" +
                             // job settings and the low byte of their sum
                             B({0x1B, 'L', 'J', 3, 0, 0x80, 0x90, 0x01, 0x11}) + B({0x1B, '(', 'R', 10, 0, 0}) +
                             "THUMBNAIL" + Le32(static_cast<uint32_t>(block.size())) + block +
                             // raw: colour 2, 1 bit, 2 bytes x 2 lines
                             B({0x1B, 'i', 2, 0, 1, 2, 0, 2, 0, 0xFF, 0x01, 0x00, 0x80}) +
                             // packed long form: colour 1, 4 bytes x 1 line as a run of 4 x 0x0F
                             B({0x1B, 'i', 1, 5, 1, 4, 0, 1, 0, 0, 2, 0, 0, 0, 0xFD, 0x0F}) + B({0x0C});
    prndump::Summary s;
    std::string error;
    ASSERT_TRUE(Read(data, s, error)) << error;
    EXPECT_EQ(1, s.pages);
    EXPECT_EQ(10, s.setBits[2]);
    EXPECT_EQ(16, s.setBits[1]);
    EXPECT_EQ(1, s.blocks[1]);
    ASSERT_TRUE(s.hasThumbnail);
    EXPECT_EQ("PNG", s.panel);
    EXPECT_EQ("TH", s.thumbnail);
    EXPECT_EQ("{}", s.jobText);
}

TEST(PrnDump, MalformedInputNamesTheOffset)
{
    const struct {
        std::string data;
        std::string error;
    } cases[] = {
        {B({0, 0x41}), "no command starts at offset 1"},
        {B({0x1B}), "no command starts at offset 0"},
        {B({0x1B, 'L', 1, 5, 0, 1}), "length past the end at offset 0"},
        {B({0x1B, 'L', 'J', 1, 0, 0x41, 0x40}), "job settings sum at offset 6"},
        {B({0x1B, 'L', 'J', 1, 0, 0x41}), "length past the end at offset 0"},
        {B({0x0C, 0x1B, '(', 'v', 4, 0, 1}), "length past the end at offset 1"},
        {B({0x1B, 'i', 0, 0, 1, 4, 0, 2, 0, 1, 2}), "length past the end at offset 0"},
        {B({0x1B, 'i', 0, 5, 1, 4, 0, 1, 0, 0, 2, 0, 0, 0, 0xFF, 0}), "malformed packed data at offset 14"},
        {B({0x1B, '(', 'R', 10, 0, 0}) + "THUMBNAIL" + Le32(0xFFFFFFF0u), "length past the end at offset 0"},
        {B({0x1B, '(', 'R', 10, 0, 0}) + "THUMBNAIL" + Le32(4) + Le32(1), "malformed thumbnail block at offset 19"},
    };
    for (const auto& c : cases) {
        prndump::Summary s;
        std::string error;
        EXPECT_FALSE(Read(c.data, s, error));
        EXPECT_EQ(c.error, error);
    }
}

} // namespace
