// prndump's reader: every command kind, the thumbnail block, and malformed input named by offset;
// the program's thumbnail folder.
#include "ChildProcess.h"
#include "PrnDump.h"
#include "TestFiles.h"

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

// A page of every command kind with a thumbnail block (panel "PNG", thumbnail "TH", job text "{}").
std::string SamplePrintFile()
{
    const std::string text = "%7B%7D";
    const std::string block = Le32(1) + Le32(3) + "PNG" + Le32(2) + Le32(4 + 2 + 6) + Le32(2) + "TH" + text;
    return B({0, 0x0D}) + B({0x1B, 'L', 0x40, 2, 0}) + "LW" +
           // job settings and the low byte of their sum
           B({0x1B, 'L', 'J', 3, 0, 0x80, 0x90, 0x01, 0x11}) + B({0x1B, '(', 'R', 10, 0, 0}) + "THUMBNAIL" +
           Le32(static_cast<uint32_t>(block.size())) + block +
           // raw: colour 2, 1 bit, 2 bytes x 2 lines
           B({0x1B, 'i', 2, 0, 1, 2, 0, 2, 0, 0xFF, 0x01, 0x00, 0x80}) +
           // packed long form: colour 1, 4 bytes x 1 line as a run of 4 x 0x0F
           B({0x1B, 'i', 1, 5, 1, 4, 0, 1, 0, 0, 2, 0, 0, 0, 0xFD, 0x0F}) + B({0x0C});
}

TEST(PrnDump, CommandsRasterAndThumbnail)
{
    const std::string data = SamplePrintFile();
    prndump::Summary s;
    std::string error;
    ASSERT_TRUE(Read(data, s, error)) << error;
    EXPECT_EQ(1, s.pages);
    EXPECT_EQ(10, s.setBits[2]);
    EXPECT_EQ(16, s.setBits[1]);
    EXPECT_EQ(1, s.blocks[1]);
    EXPECT_EQ((std::map<int, std::set<int>>{{1, {1, 2}}}), s.pageColours);
    ASSERT_TRUE(s.hasThumbnail);
    EXPECT_EQ("PNG", s.panel);
    EXPECT_EQ("TH", s.thumbnail);
    EXPECT_EQ("{}", s.jobText);
}

TEST(PrnDump, ColoursOfEachPage)
{
    // Page 1: colour 9 with dots; page 2: colour 0 without dots, colours 4 and 2 with dots.
    const std::string data =
        B({0x1B, 'i', 9, 0, 1, 1, 0, 1, 0, 0x10}) + B({0x0C}) + B({0x1B, 'i', 0, 0, 1, 1, 0, 1, 0, 0x00}) +
        B({0x1B, 'i', 4, 0, 1, 1, 0, 1, 0, 0x01}) + B({0x1B, 'i', 2, 0, 1, 1, 0, 1, 0, 0x03}) + B({0x0C});
    prndump::Summary s;
    std::string error;
    ASSERT_TRUE(Read(data, s, error)) << error;
    EXPECT_EQ((std::map<int, std::set<int>>{{1, {9}}, {2, {2, 4}}}), s.pageColours);
    std::ostringstream out;
    prndump::PrintSummary(s, out);
    EXPECT_EQ("pages 2\ncolour 0 blocks 1 set 0\ncolour 2 blocks 1 set 2\ncolour 4 blocks 1 set 1\n"
              "colour 9 blocks 1 set 1\npage 1 colours 9\npage 2 colours 2,4\nthumbnail no\n",
              out.str());
}

TEST(PrnDump, MalformedInputNamesTheOffset)
{
    const struct
    {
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
        {B({0x1B, '(', 'R', 10, 0, 0}) + "THUMBNAIL" + Le32(4) + Le32(1),
         "malformed thumbnail block at offset 19"},
    };
    for (const auto& c : cases) {
        prndump::Summary s;
        std::string error;
        EXPECT_FALSE(Read(c.data, s, error));
        EXPECT_EQ(c.error, error);
    }
}

TEST(PrnDump, TheProgramCreatesItsThumbnailFolder)
{
    lwtest::TempDir dir;
    ASSERT_TRUE(lwtest::WriteFile(dir.File("a.prn"), SamplePrintFile()));
    // A folder two levels deep that does not exist yet, and one that does.
    for (const std::string& folder : {dir.File("thumbs/of/a"), dir.File("thumbs/of/a"), dir.Path()}) {
        SCOPED_TRACE(folder);
        const lwtest::RunResult r =
            lwtest::RunProgram(LW_PRNDUMP, "", {dir.File("a.prn"), "--thumbnail", folder});
        EXPECT_EQ(0, r.exitCode) << r.err;
        EXPECT_EQ("PNG", lwtest::ReadFile(folder + "/panel.png"));
        EXPECT_EQ("TH", lwtest::ReadFile(folder + "/thumbnail.png"));
        EXPECT_EQ("{}", lwtest::ReadFile(folder + "/job.json"));
    }
    // A folder that cannot be made (a file stands in its path) is named, with exit status 1.
    const lwtest::RunResult r =
        lwtest::RunProgram(LW_PRNDUMP, "", {dir.File("a.prn"), "--thumbnail", dir.File("a.prn/thumbs")});
    EXPECT_EQ(1, r.exitCode);
    EXPECT_NE(std::string::npos, r.err.find("cannot create " + dir.File("a.prn/thumbs"))) << r.err;
}

} // namespace
