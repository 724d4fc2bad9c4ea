// Safe inputs, same-file checks and outputs through a temporary file.
#include "SafeFile.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace QXMosa;

// Runs SafeFile against real files, each test in a temporary folder of its own. Input paths go
// through the descriptor, the stream and the sized reader, and all three must agree on what opens.
// Output tests follow a handle from Open through its writes to Commit or Abandon, then list the
// folder, so a leftover temporary file fails them. Field tests seek to a known offset, read, and
// compare the result code, the bytes delivered and the offset where the stream ends up.
TEST(SafeFile, InputsMustBeRegularFilesAndNeverBlock)
{
    lwtest::TempDir dir;
    ASSERT_TRUE(lwtest::WriteFile(dir.File("a"), "abc"));
    // The pipe has no writer, so a plain blocking open for reading would hang the test here
    // instead of failing it.
    ASSERT_TRUE(lwtest::MakeFifo(dir.File("pipe")));
    ASSERT_EQ(0, ::symlink(dir.File("a").c_str(), dir.File("link").c_str()));
    // A link is judged by its target: the link to the regular file opens, the one to the pipe is
    // refused.
    ASSERT_EQ(0, ::symlink(dir.File("pipe").c_str(), dir.File("pipelink").c_str()));

    struct Case
    {
        std::string path;
        bool opens;
    };
    const Case cases[] = {
        {dir.File("a"), true},        {dir.File("link"), true},
        {dir.File("pipe"), false},    {dir.File("pipelink"), false},
        {dir.Path(), false},          {"/dev/null", false},
        {dir.File("missing"), false}, {"", false},
    };
    for (const Case& c : cases) {
        const int fd = SafeFile::OpenInput(c.path.c_str());
        EXPECT_EQ(c.opens, fd >= 0) << c.path;
        if (fd >= 0) {
            // The descriptor handed out must not carry O_NONBLOCK, whatever flags the open itself
            // used.
            EXPECT_EQ(0, ::fcntl(fd, F_GETFL) & O_NONBLOCK) << "blocking again";
            char buf[4] = {};
            // The buffer has room for four bytes, so a result of 3 shows that reading starts at
            // offset 0 and meets the end of the file.
            EXPECT_EQ(3, ::read(fd, buf, sizeof buf));
            ::close(fd);
        }
        std::FILE* f = SafeFile::OpenInputStream(c.path.c_str());
        EXPECT_EQ(c.opens, f != nullptr) << c.path;
        if (f)
            std::fclose(f);
        // The same with its size, and reads of exactly so many bytes.
        SafeFile::Input input;
        EXPECT_EQ(c.opens, input.Open(c.path.c_str())) << c.path;
        // A refused Open leaves the size at 0; the opened file holds the 3 bytes of "abc".
        EXPECT_EQ(c.opens ? 3u : 0u, input.Size()) << c.path;
        char two[2] = {};
        EXPECT_EQ(c.opens, input.Read(two, 2)) << c.path;
        // After two of the three bytes, asking for two more must fail rather than deliver a short
        // count. For a refused path both reads fail, so Read on an unopened Input is a plain
        // false.
        EXPECT_FALSE(input.Read(two, 2)) << c.path << ": one byte left";
    }
    // Null is tested apart from the table, whose std::string paths cannot hold it.
    EXPECT_EQ(-1, SafeFile::OpenInput(nullptr));
}

TEST(SafeFile, SameFileMeansSameDeviceAndInode)
{
    lwtest::TempDir dir;
    ASSERT_TRUE(lwtest::WriteFile(dir.File("a"), "abc"));
    // The content equals that of "a", so only the file's identity can tell the two apart.
    ASSERT_TRUE(lwtest::WriteFile(dir.File("b"), "abc"));
    ASSERT_EQ(0, ::link(dir.File("a").c_str(), dir.File("hard").c_str()));
    // The link's target is relative and resolves from the link's own folder, not from the working
    // folder.
    ASSERT_EQ(0, ::symlink("a", dir.File("soft").c_str()));

    struct Case
    {
        std::string other;
        bool same;
    };
    const Case cases[] = {
        {dir.File("a"), true},     {dir.Path() + "/./a", true}, {dir.Path() + "//a", true},
        {dir.File("hard"), true},  {dir.File("soft"), true},    {dir.File("b"), false},
        {dir.File("none"), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.same, SafeFile::SameFile(dir.File("a").c_str(), c.other.c_str())) << c.other;
        const int fd = SafeFile::OpenInput(dir.File("a").c_str());
        ASSERT_GE(fd, 0);
        // The descriptor form must give the same answer as the form with two paths.
        EXPECT_EQ(c.same, SafeFile::SameFile(fd, c.other.c_str())) << c.other;
        ::close(fd);
    }
    // Two equal names of a missing file are not the same file: there is nothing to compare, and
    // equal strings do not count.
    EXPECT_FALSE(SafeFile::SameFile(dir.File("none").c_str(), dir.File("none").c_str()));
    EXPECT_FALSE(SafeFile::SameFile(nullptr, dir.File("a").c_str()));
}

TEST(SafeFile, OutputReplacesTheDestinationOnlyOnCommit)
{
    lwtest::TempDir dir;
    const std::string dest = dir.File("out");
    ASSERT_TRUE(lwtest::WriteFile(dest, "old"));
    ASSERT_EQ(0, ::chmod(dest.c_str(), 0640));
    {
        SafeFile::Output out;
        ASSERT_TRUE(out.Open(dest.c_str()));
        ASSERT_NE(nullptr, out.Stream());
        EXPECT_EQ(3u, std::fwrite("new", 1, 3, out.Stream()));
        EXPECT_EQ("old", lwtest::ReadFile(dest)) << "untouched until the commit";
        // Two entries: the old destination and the pending output, which sits beside it under
        // another name.
        EXPECT_EQ(2u, lwtest::ListFolder(dir.Path()).size());
        EXPECT_TRUE(out.Commit());
        EXPECT_FALSE(out.IsOpen());
    }
    EXPECT_EQ("new", lwtest::ReadFile(dest));
    struct stat st;
    ASSERT_EQ(0, ::stat(dest.c_str(), &st));
    EXPECT_EQ(0640u, st.st_mode & 07777u) << "permissions kept";

    // Abandoned, explicitly or by destruction: the destination stays and no temporary file is left.
    for (int explicitly = 0; explicitly < 2; ++explicitly) {
        // The handle lives for one pass: the first pass ends in the destructor alone, the second
        // in Abandon and then the destructor, which must cope with a handle already given up.
        SafeFile::Output out;
        ASSERT_TRUE(out.Open(dest.c_str()));
        ASSERT_EQ(4, ::write(out.Descriptor(), "lost", 4));
        if (explicitly)
            out.Abandon();
    }
    EXPECT_EQ("new", lwtest::ReadFile(dest));
    EXPECT_EQ(std::vector<std::string>{"out"}, lwtest::ListFolder(dir.Path()));

    // A new file through the descriptor alone, in the current folder's relative form too.
    SafeFile::Output fresh;
    ASSERT_TRUE(fresh.Open(dir.File("fresh").c_str()));
    ASSERT_EQ(2, ::write(fresh.Descriptor(), "ok", 2));
    EXPECT_TRUE(fresh.Commit());
    EXPECT_EQ("ok", lwtest::ReadFile(dir.File("fresh")));
    EXPECT_FALSE(fresh.Commit()) << "nothing open";
}

TEST(SafeFile, OutputRefusesSpecialDestinationsAndCleansUpFailures)
{
    lwtest::TempDir dir;
    ASSERT_TRUE(lwtest::MakeFifo(dir.File("pipe")));
    // In order: a pipe, a folder, a name ending in a slash, a device, a path whose folders do not
    // exist, and an empty path.
    const std::string refused[] = {dir.File("pipe"),           dir.Path(), dir.File("sub/"), "/dev/null",
                                   dir.File("no/such/folder"), ""};
    for (const std::string& path : refused) {
        SafeFile::Output out;
        EXPECT_FALSE(out.Open(path.c_str())) << path;
        EXPECT_FALSE(out.IsOpen());
        EXPECT_EQ(nullptr, out.Stream());
    }
    EXPECT_FALSE(SafeFile::Output().Open(nullptr));

    // A write past a file-size limit (a full disk): Commit fails, the old file survives, nothing is left.
    const std::string dest = dir.File("big");
    ASSERT_TRUE(lwtest::WriteFile(dest, "keep"));
    {
        // Declared before the output, so the limit still holds when the output is destroyed, and
        // is gone before the checks after the block.
        lwtest::FileSizeLimit limit(4096);
        SafeFile::Output out;
        ASSERT_TRUE(out.Open(dest.c_str()));
        const std::string data(1 << 16, 'x');
        // The result is ignored on purpose: the 65536 bytes exceed the 4096 allowed, but the error
        // may show here or only once buffered data is flushed. Commit has to report it in both
        // cases.
        std::fwrite(data.data(), 1, data.size(), out.Stream());
        EXPECT_FALSE(out.Commit());
    }
    EXPECT_EQ("keep", lwtest::ReadFile(dest));
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ((std::vector<std::string>{"big", "pipe"}), lwtest::ListFolder(dir.Path()));
}

// Fields whose count the file gives: read from a stream at offset 2 of "..", then 5 bytes "ab\0cd", then
// "XY". A count is checked against what the file still holds before anything is read; a text field
// keeps what comes before its first NUL byte, within its bound, and leaves the stream after the field.
TEST(SafeFile, CountedFieldsAreCheckedAgainstTheFileAndTheirBound)
{
    lwtest::TempDir dir;
    // The length is given because the literal contains a NUL byte, at which a plain conversion
    // would stop: 2 + 5 + 2 = 9 bytes.
    ASSERT_TRUE(lwtest::WriteFile(dir.File("f"), std::string("..ab\0cdXY", 9)));
    struct Case
    {
        const char* what;
        std::uint64_t count;
        std::size_t bound;
        SafeFile::FieldRead result;
        std::string text; // the text read
        long after;       // the stream's position after a field read whole
    };
    // From offset 2 the file holds 7 more bytes, so a count of 7 ends at offset 9 and a count of 8
    // is short. The bound limits the text, not the field: 5 bytes with bound 2 pass because only
    // "ab" precedes the NUL, while bound 1 is too long.
    const Case cases[] = {
        {"a text ending at its NUL byte", 5, 16, SafeFile::FieldRead::kOk, "ab", 7},
        {"a text without NUL byte", 2, 16, SafeFile::FieldRead::kOk, "ab", 4},
        {"the whole rest", 7, 16, SafeFile::FieldRead::kOk, "ab", 9},
        {"an empty field", 0, 16, SafeFile::FieldRead::kOk, "", 2},
        {"one byte past the end", 8, 16, SafeFile::FieldRead::kShort, "", -1},
        {"4 GiB past the end", 0xFFFFFFFFu, 16, SafeFile::FieldRead::kShort, "", -1},
        {"a text at its bound", 5, 2, SafeFile::FieldRead::kOk, "ab", 7},
        {"a text past its bound", 5, 1, SafeFile::FieldRead::kTooLong, "", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::FILE* f = SafeFile::OpenInputStream(dir.File("f").c_str());
        ASSERT_NE(nullptr, f);
        ASSERT_EQ(0, std::fseek(f, 2, SEEK_SET));
        // A text past its bound still lies within the file, so Holds is false for the short cases
        // only.
        EXPECT_EQ(c.result != SafeFile::FieldRead::kShort, SafeFile::Holds(f, c.count));
        // Starts non-empty so that the empty field shows the old text being replaced, not added to
        // or kept.
        std::string text = "old";
        EXPECT_EQ(c.result, SafeFile::ReadTextField(f, c.count, c.bound, text));
        if (c.result == SafeFile::FieldRead::kOk) {
            EXPECT_EQ(c.text, text);
            EXPECT_EQ(c.after, std::ftell(f));
        }
        // The same field stepped over, and read whole.
        const SafeFile::FieldRead whole =
            c.result == SafeFile::FieldRead::kShort ? c.result : SafeFile::FieldRead::kOk;
        // Skipping and raw reading take no text bound, so the case that was too long succeeds from
        // here on.
        ASSERT_EQ(0, std::fseek(f, 2, SEEK_SET));
        EXPECT_EQ(whole, SafeFile::SkipField(f, c.count));
        if (whole == SafeFile::FieldRead::kOk) {
            EXPECT_EQ(long(2 + c.count), std::ftell(f));
        }
        ASSERT_EQ(0, std::fseek(f, 2, SEEK_SET));
        std::string bytes;
        EXPECT_EQ(whole, SafeFile::ReadField(f, c.count, [&](const unsigned char* b, std::size_t n) {
                      bytes.append(reinterpret_cast<const char*>(b), n);
                      return true;
                  }));
        if (whole == SafeFile::FieldRead::kOk) {
            // Unlike the text read, the raw read delivers the NUL and what follows it: a count of
            // 5 gives all of "ab\0cd".
            EXPECT_EQ(std::string("ab\0cdXY", 7).substr(0, c.count), bytes);
        }
        std::fclose(f);
    }
}

// A field longer than a chunk comes in chunks of at most 1 MiB, whole and in order; a taker that
// refuses a chunk stops the read.
TEST(SafeFile, LongFieldsComeInChunks)
{
    lwtest::TempDir dir;
    // 2.5 MiB, which makes two full chunks and a half one.
    std::string data((std::size_t(5) << 20) / 2, '\0');
    // The period of 23 does not divide 1 MiB, so the chunks start with different letters ('a',
    // 'g', 'm') and a swapped or repeated chunk changes the result.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>('a' + i % 23);
    ASSERT_TRUE(lwtest::WriteFile(dir.File("f"), data));
    std::FILE* f = SafeFile::OpenInputStream(dir.File("f").c_str());
    ASSERT_NE(nullptr, f);
    std::string got;
    std::size_t largest = 0;
    EXPECT_EQ(SafeFile::FieldRead::kOk,
              SafeFile::ReadField(f, data.size(), [&](const unsigned char* b, std::size_t n) {
                  largest = std::max(largest, n);
                  got.append(reinterpret_cast<const char*>(b), n);
                  return true;
              }));
    // Compared inside EXPECT_TRUE so that a failure does not print megabytes of text.
    EXPECT_TRUE(got == data);
    EXPECT_EQ(std::size_t(1) << 20, largest);
    ASSERT_EQ(0, std::fseek(f, 0, SEEK_SET));
    int calls = 0;
    // The taker accepts the first chunk and refuses the second, so the third is never offered and
    // the count stays at 2.
    EXPECT_EQ(
        SafeFile::FieldRead::kStopped,
        SafeFile::ReadField(f, data.size(), [&](const unsigned char*, std::size_t) { return ++calls < 2; }));
    EXPECT_EQ(2, calls);
    // A text without NUL byte longer than a chunk is kept whole.
    ASSERT_EQ(0, std::fseek(f, 0, SEEK_SET));
    std::string text;
    // The bound equals the length, so a text that fills its bound exactly must pass here too.
    EXPECT_EQ(SafeFile::FieldRead::kOk, SafeFile::ReadTextField(f, data.size(), data.size(), text));
    EXPECT_TRUE(text == data);
    std::fclose(f);
}
