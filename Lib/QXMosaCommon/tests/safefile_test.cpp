// Safe inputs, same-file checks and outputs through a temporary file.
#include "SafeFile.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace QXMosa;

TEST(SafeFile, InputsMustBeRegularFilesAndNeverBlock)
{
    lwtest::TempDir dir;
    ASSERT_TRUE(lwtest::WriteFile(dir.File("a"), "abc"));
    ASSERT_TRUE(lwtest::MakeFifo(dir.File("pipe")));
    ASSERT_EQ(0, ::symlink(dir.File("a").c_str(), dir.File("link").c_str()));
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
            EXPECT_EQ(0, ::fcntl(fd, F_GETFL) & O_NONBLOCK) << "blocking again";
            char buf[4] = {};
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
        EXPECT_EQ(c.opens ? 3u : 0u, input.Size()) << c.path;
        char two[2] = {};
        EXPECT_EQ(c.opens, input.Read(two, 2)) << c.path;
        EXPECT_FALSE(input.Read(two, 2)) << c.path << ": one byte left";
    }
    EXPECT_EQ(-1, SafeFile::OpenInput(nullptr));
}

TEST(SafeFile, SameFileMeansSameDeviceAndInode)
{
    lwtest::TempDir dir;
    ASSERT_TRUE(lwtest::WriteFile(dir.File("a"), "abc"));
    ASSERT_TRUE(lwtest::WriteFile(dir.File("b"), "abc"));
    ASSERT_EQ(0, ::link(dir.File("a").c_str(), dir.File("hard").c_str()));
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
        EXPECT_EQ(c.same, SafeFile::SameFile(fd, c.other.c_str())) << c.other;
        ::close(fd);
    }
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
        lwtest::FileSizeLimit limit(4096);
        SafeFile::Output out;
        ASSERT_TRUE(out.Open(dest.c_str()));
        const std::string data(1 << 16, 'x');
        std::fwrite(data.data(), 1, data.size(), out.Stream());
        EXPECT_FALSE(out.Commit());
    }
    EXPECT_EQ("keep", lwtest::ReadFile(dest));
    EXPECT_EQ((std::vector<std::string>{"big", "pipe"}), lwtest::ListFolder(dir.Path()));
}
