// Path, text, time and lookup-table utilities; the module directory of a copied program.
#include "ChildProcess.h"
#include "StdUtil.h"
#include "TerminateSignal.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using QXMosa::StdUtil;

// Checks the StdUtil helpers through tables of inputs and expected results, and through what is
// left on disk where files are involved. Copy and lookup-table tests write their sources into a
// temporary folder; tables are filled with a marker value first, which tells an entry set to zero
// from one never written. The cancel test raises the global TERMINATE_SIGNAL and must lower it
// again before anything else reads a table. The last test copies a probe program into several
// folder layouts and compares the module directory it prints, then checks the same rule on bare
// path strings.
TEST(StdUtil, PathPieces)
{
    struct Case
    {
        const char* path;
        const char* extension;
        const char* fileName;
        const char* currentPath;
    };
    // The extension starts at the last dot of the whole string, even when a slash follows it:
    // "/a/b.c/d" gives ".c/d". A backslash takes precedence over a later slash as separator, so
    // "C:\dir/x.txt" splits after "C:\". Without a separator both the file name and the current
    // path are the whole string.
    const Case cases[] = {
        {"/a/b.c/d", ".c/d", "d", "/a/b.c/"},
        {"name.", ".", "name.", "name."},
        {".profile", ".profile", ".profile", ".profile"},
        {"/a/b", "", "b", "/a/"},
        {"x.tar.gz", ".gz", "x.tar.gz", "x.tar.gz"},
        {"C:\\dir/x.txt", ".txt", "dir/x.txt", "C:\\"},
        {"b", "", "b", "b"},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.extension, StdUtil::GetExtension(c.path)) << c.path;
        EXPECT_EQ(c.fileName, StdUtil::GetFileName(c.path)) << c.path;
        EXPECT_EQ(c.currentPath, StdUtil::GetCurrentPath(c.path)) << c.path;
    }
    // One trailing separator is removed, of either kind; a doubled one loses only its last
    // character.
    EXPECT_EQ("/a/b/", StdUtil::NormalizationPath("/a/b//"));
    EXPECT_EQ("/a\\b", StdUtil::NormalizationPath("/a\\b\\"));
    EXPECT_EQ("", StdUtil::NormalizationPath(""));
    EXPECT_EQ("/a/x.png", StdUtil::RenameExt(".png", "/a/x.tif"));
    // Everything from the last dot is cut, here ".b/x", before the new extension is appended.
    EXPECT_EQ("/a.png", StdUtil::RenameExt(".png", "/a.b/x")) << "the last dot anywhere in the path";
    EXPECT_EQ("/a/x.png", StdUtil::RenameExt(".png", "/a/x"));
    EXPECT_TRUE(StdUtil::IsTag("abc", "bc"));
    // An empty tag counts as contained in the text.
    EXPECT_TRUE(StdUtil::IsTag("abc", ""));
    EXPECT_FALSE(StdUtil::IsTag("abc", "cb"));
}

TEST(StdUtil, FormatNeverTruncatesOrOverruns)
{
    EXPECT_EQ("_body_3.prn", StdUtil::Format("%s%d%s", "_body_", 3, ".prn"));
    EXPECT_EQ("-1", StdUtil::Format("%d", -1));
    // A null format gives an empty string instead of reaching the formatter.
    EXPECT_EQ("", StdUtil::Format(nullptr));
    // Three neighbouring lengths and one far larger. The brackets add two characters, so 5000 must
    // give 5002, and a result cut short would lose the closing one.
    for (std::size_t len : {4999u, 5000u, 5001u, 100000u}) {
        const std::string big(len, 'x');
        const std::string out = StdUtil::Format("<%s>", big.c_str());
        ASSERT_EQ(len + 2, out.size());
        EXPECT_EQ('<', out.front());
        EXPECT_EQ('>', out.back());
    }
}

TEST(StdUtil, StringReplaceNeverRescansInsertedText)
{
    struct Case
    {
        std::string text;
        const char* search;
        const char* replacement;
        std::string expect;
    };
    // With "a" replaced by "aa", a search that looked at its own insertions would never finish;
    // "aaa" must give exactly six letters. An empty or null search and a null replacement leave
    // the text alone, while an empty replacement deletes the matches.
    const Case cases[] = {
        {"a&b", "&", "&amp;", "a&amp;b"},
        {"&&", "&", "&amp;", "&amp;&amp;"},
        {"aaa", "a", "aa", "aaaaaa"},
        {"abc", "b", "b", "abc"},
        {"", "a", "b", ""},
        {"abc", "", "x", "abc"},
        {"abc", nullptr, "x", "abc"},
        {"abc", "b", nullptr, "abc"},
        {"a.b.c", ".", "", "abc"},
    };
    // Each case is copied because StringReplace edits the text in place.
    for (Case c : cases) {
        std::string& result = StdUtil::StringReplace(c.text, c.search, c.replacement);
        // The returned reference is the argument itself, not a new string.
        EXPECT_EQ(&c.text, &result);
        EXPECT_EQ(c.expect, c.text);
    }
}

TEST(StdUtil, FileCopyCopiesWholeFilesAndReportsFailures)
{
    lwtest::TempDir dir;
    // 2.5 MiB, well above the file-size limit of 1 MiB set further down, so the same source serves
    // the failing copy.
    std::string data(2621440, '\0');
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>((i * 7919) >> 3);
    ASSERT_TRUE(lwtest::WriteFile(dir.File("src"), data));
    EXPECT_TRUE(StdUtil::FileCopy(dir.File("src"), dir.File("dst")));
    EXPECT_EQ(data, lwtest::ReadFile(dir.File("dst")));

    ASSERT_TRUE(lwtest::WriteFile(dir.File("empty"), ""));
    ASSERT_TRUE(lwtest::WriteFile(dir.File("dst2"), "old"));
    // An empty source is a valid copy: the older content must be gone, not kept because there was
    // nothing to write.
    EXPECT_TRUE(StdUtil::FileCopy(dir.File("empty"), dir.File("dst2")));
    EXPECT_EQ("", lwtest::ReadFile(dir.File("dst2")));

    // A failed copy leaves the destination as it was: absent, or the older file.
    ASSERT_TRUE(lwtest::WriteFile(dir.File("dst2"), "old"));
    EXPECT_FALSE(StdUtil::FileCopy(dir.File("missing"), dir.File("dst3")));
    EXPECT_FALSE(StdUtil::FileCopy(dir.File("missing"), dir.File("dst2")));
    struct stat st;
    EXPECT_NE(0, stat(dir.File("dst3").c_str(), &st)) << "no destination is created";
    EXPECT_EQ("old", lwtest::ReadFile(dir.File("dst2")));
    EXPECT_FALSE(StdUtil::FileCopy(dir.File("src"), dir.File("no/such/folder")));
    {
        // A full disk must not pass for a finished copy.
        lwtest::FileSizeLimit limit(1 << 20);
        // The destination already exists, so this also shows that a copy failing midway does not
        // damage the older file.
        EXPECT_FALSE(StdUtil::FileCopy(dir.File("src"), dir.File("dst2")));
    }
    EXPECT_EQ("old", lwtest::ReadFile(dir.File("dst2")));
    // A folder or named pipe is no source; a file is never copied onto itself.
    ASSERT_TRUE(lwtest::MakeFifo(dir.File("pipe")));
    EXPECT_FALSE(StdUtil::FileCopy(dir.Path(), dir.File("dst4")));
    EXPECT_FALSE(StdUtil::FileCopy(dir.File("pipe"), dir.File("dst4")));
    // Another spelling of the source path, which comparing the strings would not catch; the source
    // must still be whole afterwards.
    EXPECT_FALSE(StdUtil::FileCopy(dir.File("src"), dir.Path() + "/./src"));
    EXPECT_EQ(data, lwtest::ReadFile(dir.File("src")));
    // Neither dst3 nor dst4 appears, nor any temporary file of the failed copies.
    EXPECT_EQ((std::vector<std::string>{"dst", "dst2", "empty", "pipe", "src"}),
              lwtest::ListFolder(dir.Path()));
}

TEST(StdUtil, GetLUTReadsLinesLikeAtoiAndKeepsTheLowByte)
{
    lwtest::TempDir dir;
    std::string identity;
    for (int i = 0; i < 256; ++i)
        identity += std::to_string(i) + "\n";
    std::string odd = identity;
    // The search includes both line feeds so that it finds the line "10" and not digits inside
    // another number; the offset of 1 then keeps the first line feed.
    odd.replace(odd.find("\n10\n") + 1, 2, "300");
    struct Case
    {
        const char* name;
        std::string content; // null name: no file
        int count;
        std::vector<int> expect; // first entries; the rest checked below
        int untouchedFrom;       // entries from here keep the fill value 0xAA
    };
    // Values keep their low byte: -1 gives 255 and 256 gives 0. What follows the last line feed
    // counts as one more line, even when empty, so three ended lines fill four entries, whereas
    // "x3" without a line feed is itself the last. Past the long range the ends are kept, whose
    // low bytes are 255 and 0; -257 gives 255. A line starting with a NUL reads as 0, and one with
    // a NUL after its digits keeps the digits.
    const Case cases[] = {
        {"three_lf", " 7\n-1\n256 comment\r\n", 8, {7, 255, 0, 0}, 4},
        {"three_nolf", "1\n2\nx3", 8, {1, 2, 0}, 3},
        {"empty", "", 8, {0}, 1},
        {nullptr, "", 8, {0, 0, 0, 0, 0, 0, 0, 0}, 8},
        {"zero", "5\n", 0, {}, 0},
        {"signs", "+5\n- 5\n+-5\n-0\n", 8, {5, 0, 0, 0, 0}, 5},
        // Past the long range a line reads as the range's end, as strtol reads it.
        {"range", "99999999999999999999999\n-99999999999999999999999\n-257\n", 8, {255, 0, 255, 0}, 4},
        {"nul", std::string("\0 7\n3\0 9\n 12abc\n", 16), 8, {0, 3, 12, 0}, 4},
        // Only the leading digits of a line count, however long it runs on within the bound.
        {"long",
         "7" + std::string(600000, '8') + "\n4" + std::string(400000, 'x') + "\n\t9",
         8,
         {255, 4, 9},
         3},
    };
    for (const Case& c : cases) {
        const std::string path = c.name ? dir.File(c.name) : dir.File("missing");
        if (c.name) {
            ASSERT_TRUE(lwtest::WriteFile(path, c.content));
        }
        unsigned char table[8];
        // 0xAA is none of the expected values, so an entry the read left alone stands out from one
        // set to zero.
        std::fill(table, table + 8, 0xAA);
        // A missing file reads as zeros and is reported.
        EXPECT_EQ(c.name != nullptr, StdUtil::GetLUT(path, table, c.count));
        for (std::size_t i = 0; i < c.expect.size(); ++i)
            EXPECT_EQ(c.expect[i], table[i]) << (c.name ? c.name : "missing") << " entry " << i;
        for (int i = c.untouchedFrom; i < 8; ++i)
            EXPECT_EQ(0xAA, table[i]) << (c.name ? c.name : "missing") << " entry " << i;
    }
    ASSERT_TRUE(lwtest::WriteFile(dir.File("identity"), identity));
    ASSERT_TRUE(lwtest::WriteFile(dir.File("odd"), odd));
    unsigned char table[256];
    StdUtil::GetLUT(dir.File("identity"), table, 256);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(i, table[i]);
    StdUtil::GetLUT(dir.File("odd"), table, 256);
    // 300 - 256 = 44; the next entry shows that the changed line did not shift the ones after it.
    EXPECT_EQ(44, table[10]);
    EXPECT_EQ(11, table[11]);
    // An empty path, a folder and a named pipe are not tables: zeros, reported, and no wait on the pipe.
    ASSERT_EQ(0, ::mkfifo(dir.File("pipe").c_str(), 0600));
    for (const std::string& bad : {std::string(), dir.Path(), dir.File("pipe")}) {
        // Filled with ones so that the zeros expected below must have been written by the failing
        // call.
        std::fill(table, table + 256, 1);
        EXPECT_FALSE(StdUtil::GetLUT(bad, table, 256)) << bad;
        EXPECT_EQ(std::vector<unsigned char>(256, 0), std::vector<unsigned char>(table, table + 256)) << bad;
    }
}

// The lines a table is read from must end within the first StdUtil::kMaxLutBytes bytes (or the file
// must end there); a file without line feeds is refused however large it is, and what follows the lines
// read is never read.
TEST(StdUtil, GetLUTReadsItsLinesFromItsFirstMebibyteOnly)
{
    lwtest::TempDir dir;
    const long bound = StdUtil::kMaxLutBytes;
    std::string lines;
    for (int i = 0; i < 255; ++i)
        lines += std::to_string(i) + "\n";
    // The 256th line pads the table to the bound exactly, its line feed the last byte.
    const std::string full = lines + "255" + std::string(bound - lines.size() - 4, ' ') + "\n";
    // The 4 subtracted above stands for the three digits of "255" and the line feed. The spaces
    // after the digits do not change the value.
    ASSERT_EQ(static_cast<std::size_t>(bound), full.size());
    // Writes the head, then sets the length with ftruncate: the rest reads as zero bytes without
    // being written, which makes a file of 4 GiB cheap where the file system supports holes.
    const auto sparse = [&](const char* name, const std::string& head, off_t size) {
        const std::string path = dir.File(name);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const bool made = fd >= 0 &&
                          ::write(fd, head.data(), head.size()) == static_cast<ssize_t>(head.size()) &&
                          ::ftruncate(fd, size) == 0;
        if (fd >= 0)
            ::close(fd);
        return made;
    };
    ASSERT_TRUE(lwtest::WriteFile(dir.File("at"), full));
    // One leading space leaves the numbers as they are but pushes the last line feed one byte past
    // the bound.
    ASSERT_TRUE(lwtest::WriteFile(dir.File("past"), " " + full));
    ASSERT_TRUE(sparse("zeros_at", "", bound));
    ASSERT_TRUE(sparse("zeros_past", "", bound + 1));
    ASSERT_TRUE(sparse("zeros_4g", "", off_t(4) << 30));
    ASSERT_TRUE(sparse("table_then_4g", full, off_t(4) << 30));
    struct Case
    {
        const char* name;
        bool read;
        int first, last; // entries 0 and 255 (a file without line feeds fills entry 0 alone)
    };
    // A file of zero bytes has no line feed and so is a single line. At the bound it ends with the
    // file and sets entry 0 alone, leaving 0xAA in entry 255; one byte longer it is refused and
    // the whole table is zeroed, hence 0 there.
    const Case cases[] = {
        {"at", true, 0, 255},        {"past", false, 0, 0},     {"zeros_at", true, 0, 0xAA},
        {"zeros_past", false, 0, 0}, {"zeros_4g", false, 0, 0}, {"table_then_4g", true, 0, 255},
    };
    for (const Case& c : cases) {
        unsigned char table[256];
        std::fill(table, table + 256, 0xAA);
        EXPECT_EQ(c.read, StdUtil::GetLUT(dir.File(c.name), table, 256)) << c.name;
        EXPECT_EQ(c.first, table[0]) << c.name;
        EXPECT_EQ(c.last, table[255]) << c.name;
        // For a table that was read in full, the entries between the first and the last are
        // checked as well.
        if (c.read && c.last == 255) {
            for (int i = 0; i < 256; ++i)
                ASSERT_EQ(i, table[i]) << c.name;
        }
    }
}

// A termination signal stops the read: the entries not read keep their values.
TEST(StdUtil, GetLUTStopsAtACancel)
{
    lwtest::TempDir dir;
    ASSERT_TRUE(lwtest::WriteFile(dir.File("t"), "1\n2\n3\n"));
    unsigned char table[3] = {0xAA, 0xAA, 0xAA};
    // Raised before the call, so not even the first line may be stored.
    TERMINATE_SIGNAL = 1;
    const bool read = StdUtil::GetLUT(dir.File("t"), table, 3);
    // Lowered before the checks, because the flag is global and would cancel later reads too.
    TERMINATE_SIGNAL = 0;
    // A cancelled read still returns true: the result alone does not tell a complete table from
    // one left unfilled, so a caller has to look at the flag.
    EXPECT_TRUE(read);
    EXPECT_EQ(std::vector<unsigned char>(3, 0xAA), std::vector<unsigned char>(table, table + 3));
    EXPECT_TRUE(StdUtil::GetLUT(dir.File("t"), table, 3));
    EXPECT_EQ((std::vector<unsigned char>{1, 2, 3}), std::vector<unsigned char>(table, table + 3));
}

TEST(StdUtil, IsFileAndTimeStamps)
{
    lwtest::TempDir dir;
    ASSERT_TRUE(lwtest::WriteFile(dir.File("f"), "x"));
    EXPECT_TRUE(StdUtil::IsFile(dir.File("f")));
    EXPECT_FALSE(StdUtil::IsFile(dir.File("g")));
    // The pipe has no writer, so opening it in the ordinary way would wait forever.
    ASSERT_TRUE(lwtest::MakeFifo(dir.File("pipe")));
    EXPECT_FALSE(StdUtil::IsFile(dir.File("pipe"))) << "answered without blocking";
    EXPECT_FALSE(StdUtil::IsFile(dir.Path()));
    // Fields with their ranges, two digits each (the year four).
    auto check = [](const std::string& text, const std::vector<std::pair<int, int>>& ranges) {
        std::size_t pos = 0;
        for (const auto& range : ranges) {
            // A lower bound of 1970 marks the year, the only field of four digits.
            const std::size_t width = range.first == 1970 ? 4 : 2;
            const std::string field = text.substr(pos, width);
            // Checked before std::stoi, which would throw on text without a number. The position
            // only advances past complete fields, so substr never starts beyond the end.
            if (field.size() != width || field.find_first_not_of("0123456789") != std::string::npos)
                return false;
            const int value = std::stoi(field);
            if (value < range.first || value > range.second)
                return false;
            pos += width;
        }
        // Text left over after the last field fails the check.
        return pos == text.size();
    };
    const std::vector<std::pair<int, int>> date{{1970, 9999}, {1, 12}, {1, 31}};
    // Seconds may reach 60, for a leap second.
    const std::vector<std::pair<int, int>> time{{0, 23}, {0, 59}, {0, 60}};
    std::vector<std::pair<int, int>> both = date;
    both.insert(both.end(), time.begin(), time.end());
    EXPECT_TRUE(check(StdUtil::DateStr(), date)) << StdUtil::DateStr();
    EXPECT_TRUE(check(StdUtil::TimeStr(), time)) << StdUtil::TimeStr();
    EXPECT_TRUE(check(StdUtil::DateTimeStr(), both)) << StdUtil::DateTimeStr();
}

TEST(StdUtil, ModuleDirOfACopiedProgram)
{
    lwtest::TempDir dir;
    struct Case
    {
        const char* folder; // where the probe is copied, relative to the temporary folder
        const char* expect; // module directory relative to the temporary folder
    };
    // For a program inside a bundle the module directory is the folder that holds the bundle, so
    // "Tool.app/Contents/MacOS" expects the temporary folder itself, written as an empty relative
    // path.
    const Case cases[] = {
        {"plain", "plain/"},
        {"Tool.app/Contents/MacOS", ""},
        {"tools.d", "tools.d/"}, // only X.app/Contents/MacOS counts as a bundle
        {"a/Sp.app/Contents/MacOS", "a/"},
    };
    for (const Case& c : cases) {
        const std::string folder = dir.File(c.folder);
        ASSERT_TRUE(lwtest::CopyTree(LW_PROBE_PATH, folder + "/probe")) << folder;
        const lwtest::RunResult r = lwtest::RunProgram(folder + "/probe", "");
        EXPECT_EQ(0, r.exitCode) << r.err;
        // The probe's output is compared whole: the directory ends in a slash and no line feed
        // follows.
        EXPECT_EQ(dir.Path() + "/" + c.expect, r.out) << c.folder;
    }
    // These take the path as a string, so none of the programs has to exist.
    EXPECT_EQ("/opt/tools/", QXMosa::StdUtilMac::ModuleDirForExecutable("/opt/tools/prog"));
    EXPECT_EQ("/Apps/", QXMosa::StdUtilMac::ModuleDirForExecutable("/Apps/Tool.app/Contents/MacOS/Tool"));
    // A program directly in the root keeps the root's slash.
    EXPECT_EQ("/", QXMosa::StdUtilMac::ModuleDirForExecutable("/prog"));
    // A dot in a folder name does not make it a bundle.
    EXPECT_EQ("/opt/knip-1.0/", QXMosa::StdUtilMac::ModuleDirForExecutable("/opt/knip-1.0/KNIP"));
}
