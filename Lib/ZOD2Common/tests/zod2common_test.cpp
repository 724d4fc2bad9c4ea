// File, memory and string helpers, and the ini reader.
#include "TestFiles.h"
#include "Wait.h"
#include "ZOD2Common/ConfigurationFileReader.h"
#include "ZOD2Common/MemStr.h"
#include "ZOD2Common/OSFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Writes text to the file name in dir and returns its path.
std::string WriteIn(const lwtest::TempDir& dir, const std::string& name, const std::string& text)
{
    const std::string path = dir.File(name);
    // An ASSERT would return without a value, which this function can't do, so a failed write is
    // only recorded and the path still comes back.
    EXPECT_TRUE(lwtest::WriteFile(path, text)) << path;
    return path;
}

// Checks that the mode alone decides whether Read and Write do anything, then the position calls,
// the answers of an unopened object and the status helpers.
TEST(OSFile, ModesGateReadingAndWriting)
{
    lwtest::TempDir dir;
    std::string path = WriteIn(dir, "f.bin", "hello");
    char buf[8] = {};
    struct Case
    {
        int8_t mode;
        int opens;
        bool reads;
        bool writes;
    } cases[] = {
        {0, 0, false, false}, {16, 0, false, false}, {1, 1, true, false}, {6, 1, true, false},
        {11, 1, true, false}, {3, 1, true, true},    {8, 1, true, true},  {13, 1, true, true},
    };
    // Modes 0 and 16 lie just outside the valid range and must fail to open; the others are
    // read-only or update modes that keep the existing content.
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        // An earlier case may have overwritten the first byte, so the file is written afresh and
        // each case starts from the same five bytes.
        WriteIn(dir, "f.bin", "hello");
        COSFile f(path.c_str(), c.mode);
        EXPECT_EQ(f.Open(), c.opens);
        EXPECT_EQ(f.Read(buf, 5) == 5, c.reads);
        // An update stream needs a positioning call between reading and writing. The result is not
        // checked because the cases that did not open return -1 here.
        f.Seek(0, SEEK_SET);
        EXPECT_EQ(f.Write("x", 1) == 1, c.writes);
    }
    // write-only and truncating modes: nothing to read, writing works
    for (int8_t mode : {2, 7, 12}) {
        COSFile f(path.c_str(), mode);
        ASSERT_EQ(f.Open(), 1);
        // The read flag of these modes is false, so Read returns 0 before it reaches the stream.
        EXPECT_EQ(f.Read(buf, 1), 0u);
        EXPECT_EQ(f.Write("abc", 3), 3u);
    }
    // Mode 4 is "w+": it empties the file but may read back what it wrote.
    COSFile both(path.c_str(), 4);
    ASSERT_EQ(both.Open(), 1);
    EXPECT_EQ(both.Write("abc", 3), 3u);
    // Going from writing to reading needs this seek, which also sends "abc" to the file.
    EXPECT_EQ(both.Seek(0, SEEK_SET), 0);
    EXPECT_EQ(both.Read(buf, 3), 3u);
    EXPECT_EQ(both.FilePuts("d"), 1);
    // Three bytes read plus the one put give position 4.
    EXPECT_EQ(both.Tell(), 4);

    // This object is never opened, so each call must answer from its null check.
    COSFile closed(path.c_str(), 6);
    EXPECT_EQ(closed.Tell(), -1);
    EXPECT_EQ(closed.Seek(0, SEEK_SET), -1);
    EXPECT_EQ(closed.FilePuts("x"), 0);
    COSFile noPath(nullptr, 6);
    EXPECT_EQ(noPath.Open(), 0);

    // The file still has 3 bytes although "d" was put: the object named both is open until the
    // test ends, and the fourth byte waits in its stdio buffer.
    EXPECT_EQ(COSFile::GetLength(path.c_str()), 3u);
    EXPECT_EQ(COSFile::GetLength((dir.Path() + "/missing").c_str()), 0u);
    EXPECT_EQ(COSFile::GetLength(nullptr), 0u);
    EXPECT_EQ(IsFile(path.c_str()), 1);
    EXPECT_EQ(IsFile(dir.Path().c_str()), 0);
    EXPECT_EQ(IsFolder(dir.Path().c_str()), 1);
    EXPECT_EQ(IsFolder(path.c_str()), 0);
    EXPECT_EQ(IsFile(nullptr), 0);
}

TEST(MemStr, HelpersTolerateNullsAndBoundTheirOutput)
{
    EXPECT_EQ(Mem_Alloc(0), nullptr);
    EXPECT_EQ(Mem_Alloc(-4), nullptr);
    EXPECT_EQ(Mem_Free(nullptr), 0);
    void* p = Mem_Alloc(4);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Mem_Copy(p, "abcd", 4), p);
    EXPECT_EQ(Mem_Copy(p, nullptr, 4), nullptr);
    EXPECT_EQ(Mem_Copy(p, "x", 0), nullptr);
    const unsigned char bits[4] = {0x01, 0x02, 0x04, 0x08};
    // Memory from Mem_Alloc has no defined content, so it is zeroed before bits are merged into
    // it.
    Mem_Zero(p, 4);
    Mem_OrCopy(p, bits, 4);
    // The shifted source puts bits[2] on byte 1, which already holds bits[1]: 0x02 | 0x04 is 0x06.
    // A plain copy would leave 0x04.
    Mem_OrCopy(p, bits + 1, 3);
    EXPECT_EQ(static_cast<unsigned char*>(p)[1], 0x06);
    // These two calls have no result to check; they pass by not crashing on null.
    Mem_Zero(nullptr, 4);
    Mem_OrCopy(p, nullptr, 4);
    EXPECT_EQ(Mem_Free(p), 1);

    char dst[8];
    EXPECT_STREQ(Str_Strcpy(dst, 8, "0123456789"), "0123456");
    // The seven characters from the copy fill dst, so there is no room left and the text must stay
    // as it is.
    EXPECT_STREQ(Str_Strcat(dst, 8, "xyz"), "0123456");
    Str_Strcpy(dst, 8, "ab");
    EXPECT_STREQ(Str_Strcat(dst, 8, "cdefghij"), "abcdefg");
    // The whole text "42-abcdef" has 9 characters; 7 fit in front of the terminator, and that is
    // the number returned.
    EXPECT_EQ(Str_Sprintf(dst, 8, "%d-%s", 42, "abcdef"), 7);
    EXPECT_STREQ(dst, "42-abcd");
    EXPECT_EQ(Str_Sprintf(dst, 8, "%d", 5), 1);
    EXPECT_EQ(Str_Strcpy(nullptr, 8, "x"), nullptr);

    // Starts at a value no check expects, so the 0 after the failed call shows that the length was
    // really written.
    int32_t len = 99;
    // The limit counts the terminator, so three characters do not fit in 3 but do in 4.
    EXPECT_EQ(Str_GetLength("abc", &len, 3), -1);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(Str_GetLength("abc", &len, 4), 0);
    EXPECT_EQ(len, 3);
    EXPECT_EQ(Str_GetLength(nullptr, &len, 4), -1);

    EXPECT_EQ(Str_Comp("a", "a"), 0);
    EXPECT_LT(Str_Comp("a", "b"), 0);
    EXPECT_LT(Str_Comp(nullptr, "b"), 0);
    // Leading blanks are skipped and the parsing stops at the first character that is no digit.
    EXPECT_EQ(Str_Atoi("  42abc"), 42);
    EXPECT_EQ(Str_Atoi("-7"), -7);
    EXPECT_EQ(Str_Atoi("x"), 0);
    // The number fits in long long but not in 32 bits, so it is clamped.
    EXPECT_EQ(Str_Atoi("99999999999"), INT32_MAX);
    EXPECT_EQ(Str_Atoi(nullptr), 0);
}

TEST(OSFile, APipeOrDeviceIsRefusedInEveryModeWithoutBlocking)
{
    // A named pipe without a writer or reader would block an open for good, a device would be read or
    // written endlessly: every mode refuses both at once. Run in a child that an alarm ends should an
    // open block.
    lwtest::TempDir dir;
    const std::string pipe = dir.File("pipe");
    ASSERT_TRUE(lwtest::MakeFifo(pipe));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(lwtest::HangSeconds());
        int opened = 0;
        // The folder is in the list as well: a plain read-only open of a folder succeeds, so it
        // has to be refused for not being a regular file.
        for (const std::string& path : {pipe, std::string("/dev/null"), dir.Path()}) {
            for (int8_t mode = 1; mode <= 15; ++mode) {
                COSFile f(path.c_str(), mode);
                // Each successful open adds 1, so the sum stays 0 only when both calls fail for
                // each path and mode. The child reports that through its exit status, as its own
                // test failures would not reach the parent.
                opened += f.Open() + f.OpenNoFollow();
            }
        }
        ::_exit(opened == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    // A child ended by the alarm was killed by a signal and did not exit, which is how a blocked
    // open shows up here.
    EXPECT_TRUE(WIFEXITED(status)) << "an open blocked";
    // The exit status has a meaning only after a normal exit, so -1 takes its place otherwise and
    // fails the comparison.
    EXPECT_EQ(0, WIFEXITED(status) ? WEXITSTATUS(status) : -1) << "a special file was opened";
    // Runs in the parent without an alarm, so it comes after the child has tried the same kind of
    // open.
    EXPECT_EQ(0u, COSFile::GetLength(pipe.c_str()));
}

// One file holds the parsing rules side by side: all three kinds of line end, a comment, a
// one-character line, an empty key, duplicate keys, brackets inside a value and a last line
// without an end.
TEST(ConfigurationFileReader, ParsesSectionsCommentsAndKeylessLines)
{
    lwtest::TempDir dir;
    std::string ini = WriteIn(dir, "m.ini",
                              "HT_ThreadNum = 4 // worker threads\r\n"
                              "LogLevel=\t3\n"
                              "x\n"
                              "=5\n"
                              "Dup=first\n"
                              "Dup=second\n"
                              "just words\n"
                              "Empty=\n"
                              "Odd = ab]cd[sec]x\n"
                              "[Tone]\n"
                              "HT_ThreadNum = 9\n"
                              "Key = [Weave]\n"
                              "Key = weave value\r"
                              "Last=no line end");
    struct Case
    {
        const char* section;
        const char* key;
        const char* expected; // null: the default answers
    } cases[] = {
        {nullptr, "HT_ThreadNum", "4"},   {"", "LogLevel", "3"},         {nullptr, "Dup", "first"},
        {nullptr, "Empty", ""},           {"Tone", "HT_ThreadNum", "9"}, {"Weave", "Key", "weave value"},
        {"Weave", "Last", "no line end"}, {nullptr, "Key", nullptr},     {"Tone", "Key", nullptr},
        {nullptr, "x", nullptr},          {nullptr, "", nullptr},        {nullptr, "just words", nullptr},
        {nullptr, "Odd", nullptr},        {"sec", "Key", nullptr},       {"Tone", "LogLevel", nullptr},
    };
    // A null expectation means that the key must not be found and "DEF" is copied. ("Tone", "Key")
    // is such a case because "Key = [Weave]" opened a section instead of storing an item.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section ? c.section : "(null)") + "/" + c.key);
        char out[64] = "untouched";
        int32_t n = CConfigurationFileReader::GetConfigurationString(ini.c_str(), c.section, c.key, out,
                                                                     sizeof out, "DEF");
        EXPECT_STREQ(out, c.expected != nullptr ? c.expected : "DEF");
        // The returned length must match the stored text for found values, for the empty one and
        // for the default alike.
        EXPECT_EQ(n, int32_t(std::string(out).size()));
    }
    CConfigurationFileReader reader;
    ASSERT_EQ(reader.Load(ini.c_str()), 0u);
    EXPECT_EQ(reader.Sections().size(), 4u); // "", "sec" (from "Odd = ab]cd[sec]x"), "Tone", "Weave"
    // These are "=5" and "just words"; the line "x" is too short to be kept at all.
    EXPECT_EQ(reader.KeylessItems().size(), 2u);
    EXPECT_EQ(reader.KeylessItems().front()->m_strKey, "NOKEY0");
    EXPECT_EQ(reader.KeylessItems().front()->m_strValue, "=5");

    EXPECT_EQ(CConfigurationFileReader::GetConfigurationInt(ini.c_str(), nullptr, "HT_ThreadNum", 1), 4);
    // An empty value counts as no number given, so the default answers.
    EXPECT_EQ(CConfigurationFileReader::GetConfigurationInt(ini.c_str(), nullptr, "Empty", 17), 17);
    // "first" is present but has no digits, so the result is 0 and not the default 17.
    EXPECT_EQ(CConfigurationFileReader::GetConfigurationInt(ini.c_str(), nullptr, "Dup", 17), 0);
    EXPECT_EQ(CConfigurationFileReader::GetConfigurationInt(ini.c_str(), nullptr, nullptr, 17), 17);
    EXPECT_EQ(CConfigurationFileReader::GetConfigurationInt(nullptr, nullptr, "LogLevel", 17), 17);

    char out[16] = "untouched";
    EXPECT_EQ(reader.Load(nullptr), CFG_ERR_PARAM);
    EXPECT_EQ(reader.Load((dir.Path() + "/missing.ini").c_str()), CFG_ERR_OPEN);
    EXPECT_EQ(CConfigurationFileReader::GetConfigurationString((dir.Path() + "/missing.ini").c_str(), nullptr,
                                                               "LogLevel", out, sizeof out, "D"),
              0);
    // A file that can't be loaded leaves the buffer alone; the default "D" is not copied either.
    EXPECT_STREQ(out, "untouched");
    // Capacity 4 leaves room for three characters of "first", and the count is that of the cut
    // text.
    EXPECT_EQ(CConfigurationFileReader::GetConfigurationString(ini.c_str(), nullptr, "Dup", out, 4, "D"), 3);
    EXPECT_STREQ(out, "fir");
}

TEST(ConfigurationFileReader, OverlongLineEndsTheReading)
{
    lwtest::TempDir dir;
    // The line of 2000 characters passes the limit, so "After" behind it is never parsed, while
    // "Before" was stored already and stays readable.
    std::string ini = WriteIn(dir, "long.ini", "Before=1\n" + std::string(2000, 'a') + "\nAfter=2\n");
    EXPECT_EQ(CConfigurationFileReader::GetConfigurationInt(ini.c_str(), nullptr, "Before", 0), 1);
    EXPECT_EQ(CConfigurationFileReader::GetConfigurationInt(ini.c_str(), nullptr, "After", 0), 0);
    // the line end must come within 1024 characters: 1023 and a line feed still do
    struct Case
    {
        size_t length;
        int32_t after;
    } cases[] = {{1000, 2}, {1023, 2}, {1024, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        // "K=" takes two characters, so the line has exactly c.length characters before its line
        // feed.
        std::string line = "K=" + std::string(c.length - 2, '7');
        std::string fits = WriteIn(dir, "fits.ini", line + "\nAfter=2\n");
        // With 1024 characters the reading stops inside the first line and After falls back to the
        // default 0.
        EXPECT_EQ(CConfigurationFileReader::GetConfigurationInt(fits.c_str(), nullptr, "After", 0), c.after);
    }
}

// Covers each form of value: "./", "../", a quoted path, a dot before a plain name, an absolute
// path and more levels up than there are folders.
TEST(ConfigurationFileReader, FullPathsResolveAgainstTheIniFolder)
{
    lwtest::TempDir dir;
    std::string ini = WriteIn(dir, "m.ini",
                              "HT=./lib/t.dylib\n"
                              "WL=../../res/w.tdf\n"
                              "PM=\"/x y/z\"\n"
                              "CR=.hidden/c.bin\n"
                              "OR=/abs/log\n"
                              "IB=../../../../../../up\n");
    // The ini path is given as /A/B/C/m.ini by reading a copy through a symlink-free real path; the
    // folder arithmetic works on the text, so a text path with those folders is used.
    std::filesystem::create_directories(dir.Path() + "/A/B/C");
    std::string nested = dir.Path() + "/A/B/C/m.ini";
    // The same content is read from three folders further down, so that "../../" has folders to
    // climb out of.
    std::filesystem::copy_file(ini, nested);
    struct Case
    {
        const char* key;
        std::string expected;
    } cases[] = {
        {"HT", dir.Path() + "/A/B/C/lib/t.dylib"},
        {"WL", dir.Path() + "/A/res/w.tdf"},
        {"PM", "/x y/z"},
        {"CR", "hidden/c.bin"},
        {"OR", "/abs/log"},
        {"IB", "/up"}, // more levels than the folder has: cut after its first "/"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        char out[1024];
        int32_t n = CConfigurationFileReader::GetConfigurationFullPath(nested.c_str(), nullptr, c.key, out,
                                                                       sizeof out, "");
        EXPECT_EQ(std::string(out), c.expected);
        // The length returned must be that of the finished path, not of the value as it stands in
        // the file.
        EXPECT_EQ(n, int32_t(c.expected.size()));
    }
    // The "x" shows that output is emptied even when the key is missing and the empty default
    // leads to a result of 0.
    char out[1024] = "x";
    EXPECT_EQ(CConfigurationFileReader::GetConfigurationFullPath(nested.c_str(), nullptr, "NONE", out,
                                                                 sizeof out, ""),
              0);
    EXPECT_STREQ(out, "");
    char tiny[8] = "x";
    EXPECT_EQ(CConfigurationFileReader::GetConfigurationFullPath(nested.c_str(), nullptr, "HT", tiny,
                                                                 sizeof tiny, ""),
              0); // the ini path itself does not fit the capacity
    EXPECT_STREQ(tiny, "");
}

} // namespace
