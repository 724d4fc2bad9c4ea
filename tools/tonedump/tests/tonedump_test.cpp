// tonedump over the sample model's tone resource, its override and damaged files.
#include "ChildProcess.h"
#include "TestFiles.h"
#include "ToneDump.h"

#include "tdff/TdffData.h"

#include <gtest/gtest.h>

namespace {

const std::string kModel = std::string(LW_MODULE_DIR) + "03R/";
const std::string kTone = kModel + "QXRN_JAR_03R.tdf";

lwtest::RunResult Dump(const std::vector<std::string>& args)
{
    return lwtest::RunProgram(TONEDUMP_PROGRAM, std::string(), args);
}

TEST(ToneDump, ListsEveryResourceWithItsForm)
{
    lwtest::RunResult r = Dump({kTone});
    ASSERT_EQ(0, r.exitCode) << r.err;
    EXPECT_EQ(0u, r.out.find("id\tstored\tunpacked\tform\n"));
    EXPECT_NE(std::string::npos, r.out.find("\n0\t")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("\n1\t499\t")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("\tlut-blob\n"));
    EXPECT_NE(std::string::npos, r.out.find("\n4\t24775\t24775\tplain\n")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("\n991\t")) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find("override"));

    r = Dump({"--folder", kModel + "media", "--number", "100000001", kTone});
    ASSERT_EQ(0, r.exitCode) << r.err;
    EXPECT_NE(std::string::npos, r.out.find("\n0\t1232\t1232\tplain\toverride\n")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("\tcompressed\toverride\n")) << r.out;
}

TEST(ToneDump, WritesOneResourceAsTheEngineCachesIt)
{
    // A plain resource comes out as stored.
    lwtest::RunResult plain = Dump({kTone, "4"});
    ASSERT_EQ(0, plain.exitCode) << plain.err;
    EXPECT_EQ(24775u, plain.out.size());
    EXPECT_EQ(0u, plain.out.find("QX"));
    // The index text, through the override file for custom media.
    lwtest::RunResult index = Dump({"--folder", kModel + "media", "--number", "100000001", kTone, "0"});
    ASSERT_EQ(0, index.exitCode) << index.err;
    EXPECT_NE(std::string::npos, index.out.find("CUSTOM"));
    // A LUT blob is unpacked and reordered into nodes: the same bytes as the plain LUT of this layout.
    lwtest::RunResult blob = Dump({kTone, "1"});
    ASSERT_EQ(0, blob.exitCode) << blob.err;
    EXPECT_EQ(19861u, blob.out.size());
    EXPECT_EQ(plain.out.substr(0, 16), blob.out.substr(0, 16));
}

TEST(ToneDump, DamagedInputFailsWithTheCodeAndNoOutput)
{
    lwtest::TempDir dir;
    // Resource 7 claims more packed bytes than it has; resource 8 is not bytes.
    CTdffData doc;
    ASSERT_EQ(0u, doc.Load(CTdffData::EmptyImage(), CTdffData::kEmptyImageSize, 1));
    const uint8_t bad[] = {0x7A, 0xCF, 0x86, 0x5C, 0x7D, 0x90, 0x3C, 0xB9, 0x40, 0, 0, 0, 10, 0, 0, 0, 0xBE, 0x80};
    const int32_t p7[] = {0x40000015, 7, -1}, p8[] = {0x40000015, 8, -1};
    const int32_t words[] = {1, 2};
    ASSERT_EQ(0u, doc.SetValue(p7, 99, sizeof bad, bad));
    ASSERT_EQ(0u, doc.SetValue(p8, TDFF_TYPE_SINT32, 2, words));
    const std::string file = dir.File("bad.tdf");
    ASSERT_EQ(0u, doc.Save(file.c_str(), 0));

    const struct { std::vector<std::string> args; int exit; std::string message; } cases[] = {
        {{file}, 1, "resource 7 is damaged (-200)"},
        {{file, "7"}, 1, "resource 7 is damaged (-200)"},
        {{file, "8"}, 1, "resource 8 cannot be read (0xc000000)"},
        {{file, "9"}, 1, "resource 9 cannot be read (0xc000000)"},
        {{dir.File("none.tdf")}, 1, "not a tone resource file (TDFF 0x1100"},
        {{"--folder", dir.Path(), "--number", "100000001", kTone}, 1, "cannot be set up (0xc000000)"},
        {{"--folder", dir.Path(), kTone}, 2, "go together"},
        {{kTone, "x"}, 2, "must be a number"},
        {{}, 2, "usage"},
    };
    for (const auto& c : cases) {
        lwtest::RunResult r = Dump(c.args);
        EXPECT_EQ(c.exit, r.exitCode) << c.message;
        EXPECT_EQ("", r.out) << c.message;
        EXPECT_NE(std::string::npos, r.err.find(c.message)) << r.err;
    }
}

} // namespace
