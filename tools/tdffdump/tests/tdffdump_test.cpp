// tdffdump: the tree text of a library-written file and of a hand-made big-endian file; exit status.
#include "ChildProcess.h"
#include "TdffBytes.h"
#include "TdffDump.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// The result of one run of the program, with both output streams joined so that a test can search
// a single string.
struct DumpRun
{
    int status;
    std::string out;
};

// Runs tdffdump with args; out holds its standard output followed by its standard error.
DumpRun RunDump(const std::vector<std::string>& args)
{
    lwtest::RunResult r = lwtest::RunProgram(TDFFDUMP_PROGRAM, std::string(), args);
    return DumpRun{r.exitCode, r.out + r.err};
}

// Builds a document in memory, saves it and compares the program's whole output. Running with a
// single file matters, because the program puts a path heading before each tree when it gets
// several.
TEST(TdffDump, PrintsAFileWrittenByTheLibrary)
{
    CTdffData doc;
    ASSERT_EQ(doc.Load(CTdffData::EmptyImage(), CTdffData::kEmptyImageSize, 1), 0u);
    const int32_t sig[] = {0x40000001, -1};
    // Paths are lists of tags ended by -1. mode and raw share their first three tags, so the
    // output has one chain of three directories with two entries at its end.
    const int32_t mode[] = {0x40000007, 0x40001001, 5, 0x40003064, -1};
    const int32_t raw[] = {0x40000007, 0x40001001, 5, 0x4000306A, -1};
    const int32_t date[] = {0x40000005, -1};
    // The tag -2 is printed through an unsigned cast, hence 0xFFFFFFFE in the expected text.
    const int32_t rat[] = {-2, -1};
    const int32_t v = -3;
    uint8_t bytes[20];
    // The values run from F0 to FF and then wrap to 00 to 03. Only the first 16 of the 20 are
    // printed, so the line ends at FF and dots.
    for (int i = 0; i < 20; ++i)
        bytes[i] = uint8_t(0xF0 + i);
    const VALUEDATE d = {{2026, 12, 13, 8, 30, 0}};
    const uint32_t r[2] = {1, 3};
    // The entry prints a count of 7: six characters and the terminating NUL. The quote and the
    // newline exercise both ways of escaping.
    ASSERT_EQ(doc.SetValue(sig, TDFF_TYPE_STR, 0, "PM\"ID\n"), 0u);
    ASSERT_EQ(doc.SetValue(mode, TDFF_TYPE_SINT32, 1, &v), 0u);
    ASSERT_EQ(doc.SetValue(raw, TDFF_TYPE_UNDEFINE, 20, bytes), 0u);
    ASSERT_EQ(doc.SetValue(date, TDFF_TYPE_DATE, 1, &d), 0u);
    ASSERT_EQ(doc.SetValue(rat, TDFF_TYPE_URATIONAL32, 1, r), 0u);
    lwtest::TempDir dir;
    std::string path = dir.File("pm.tdf");
    ASSERT_EQ(doc.Save(path.c_str(), 0), 0u);

    DumpRun run = RunDump({path});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out,
              "TDFF 1.0 little-endian\n"
              "0x40000001 STR 7 \"PM\\\"ID\\x0A\"\n"
              "0x40000007 DIR 96\n"
              "  0x40001001 DIR 76\n"
              "    0x00000005 DIR 56\n"
              "      0x40003064 SINT32 1 -3\n"
              "      0x4000306A UNDEFINE 20 20 bytes: F0 F1 F2 F3 F4 F5 F6 F7 F8 F9 FA FB FC FD FE FF ...\n"
              "0x40000005 DATE 1 2026 12 13 8 30 0\n"
              "0xFFFFFFFE URATIONAL32 1 1/3\n");
}

// The values are picked so that a wrong byte order shows: 0x0102 must print as 258 and would be
// 513 if swapped.
TEST(TdffDump, PrintsAHandMadeBigEndianFile)
{
    // Offsets count from the start of the directory: a 4-byte entry count and three 16-byte
    // entries end at 52, where the three 16-bit values lie, and 6 bytes later, at 58, the nested
    // directory begins. Its size of 20 is one count and one entry.
    std::vector<uint8_t> image = TdffBytes(true)
                                     .Header(28, 2, 5)
                                     .U32(3)
                                     .Entry(0x10, 3, 3, 52)
                                     .Entry(0x11, 71, 20, 58)
                                     .EntryBytes(0x12, 2, 2, {0xFF, 0x80})
                                     .U16(1)
                                     .U16(0x0102)
                                     .U16(65535)
                                     .U32(1)
                                     .Entry(0x20, 6, 1, 0xFFFFFFF0)
                                     .Data();
    lwtest::TempDir dir;
    ASSERT_TRUE(WriteFileBytes(dir.File("be.tdf"), image));
    DumpRun run = RunDump({dir.File("be.tdf")});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "TDFF 2.5 big-endian\n"
                       "0x00000010 UINT16 3 1 258 65535\n"
                       "0x00000011 DIR 20\n"
                       "  0x00000020 SINT32 1 -16\n"
                       "0x00000012 SINT8 2 -1 -128\n");
}

// Each file must be refused by the load, so for the cycle the recursive printing never starts.
TEST(TdffDump, FailsWithTheCodeOnFilesThatDoNotLoad)
{
    lwtest::TempDir dir;
    ASSERT_TRUE(WriteFileBytes(dir.File("bad.tdf"), TdffBytes().Raw("TDFX").Zeros(28).Data()));
    // a nested directory that points back at its parent
    ASSERT_TRUE(
        WriteFileBytes(dir.File("cycle.tdf"), TdffBytes().Header().U32(1).Entry(1, 71, 20, 0).Data()));
    struct Case
    {
        std::string file;
        const char* message;
    } cases[] = {
        {dir.File("bad.tdf"), "TDFF error 0x1200 (TDFF_ERR_FILE_READ)"},
        {dir.File("missing.tdf"), "TDFF error 0x1100 (TDFF_ERR_FILE_OPEN)"},
        {dir.File("cycle.tdf"), "TDFF error 0xFFFF (TDFF_ERR_UNKNOWN)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        DumpRun run = RunDump({c.file});
        EXPECT_EQ(run.status, 1);
        // Only a part of the message is compared, since the program also prints the path of the
        // temporary file.
        EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
    }
    // No arguments is a usage error with its own status, apart from the 1 for a file that does not
    // load.
    EXPECT_EQ(RunDump({}).status, 2);
}

} // namespace
