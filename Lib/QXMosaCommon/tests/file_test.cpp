// Binary input and output file streams.
#include "QXMosaFile.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

// One stream object goes through its whole life here: unopened, read past its end, rewound,
// closed, refused, opened again. Each check starts from the position and state the step before
// left behind, so the steps can't be reordered on their own.
TEST(QXMosaFileIn, ReadsShortAtEndAndSeekClearsTheState)
{
    lwtest::TempDir dir;
    ASSERT_TRUE(lwtest::WriteFile(dir.File("ten"), "0123456789"));
    QXMosaFileIn in;
    EXPECT_FALSE(in.IsOpen());
    EXPECT_EQ(0u, in.GetSize());
    EXPECT_EQ(0, in.Tell());
    ASSERT_TRUE(in.Open(dir.File("ten").c_str()));
    EXPECT_TRUE(in.IsOpen());
    EXPECT_EQ(10u, in.GetSize());
    EXPECT_EQ(0, in.Tell());

    char buf[100] = {};
    struct Step
    {
        unsigned long count;
        long delivered;
        std::string bytes;
    };
    // Ten bytes: the first read takes 4, the second asks for 100 and gets the remaining 6, the
    // third gets none. Read returns true each time, so a caller learns of a short read or the end
    // only from ReadSize.
    const Step steps[] = {{4, 4, "0123"}, {100, 6, "456789"}, {5, 0, ""}};
    for (const Step& s : steps) {
        EXPECT_TRUE(in.Read(buf, s.count));
        ASSERT_EQ(s.delivered, in.ReadSize());
        EXPECT_EQ(s.bytes, std::string(buf, static_cast<std::size_t>(s.delivered)));
    }
    EXPECT_EQ(-1, in.Tell()) << "after a read past the end";
    in.Seek(2);
    EXPECT_EQ(2, in.Tell());
    EXPECT_TRUE(in.Read(buf, 3));
    EXPECT_EQ(3, in.ReadSize());
    EXPECT_EQ("234", std::string(buf, 3));
    // The position stands at 5 here, after Seek(2) and three bytes read. Asking for the size moves
    // it to 0, so a caller in the middle of a file has to seek back afterwards.
    EXPECT_EQ(10u, in.GetSize());
    EXPECT_EQ(0, in.Tell()) << "GetSize rewinds";

    in.Close();
    EXPECT_FALSE(in.IsOpen());
    EXPECT_EQ(0u, in.GetSize());
    in.Seek(3); // nothing open: no effect, no crash
    EXPECT_EQ(0, in.Tell());

    EXPECT_FALSE(in.Open(dir.File("missing").c_str()));
    EXPECT_FALSE(in.IsOpen());
    EXPECT_FALSE(in.Open(nullptr));
    EXPECT_FALSE(in.Open(dir.Path().c_str())) << "a folder is not a file";
    EXPECT_FALSE(in.IsOpen());
    EXPECT_EQ(0u, in.GetSize());
    ASSERT_TRUE(in.Open(dir.File("ten").c_str())) << "usable again after a failed open";
    EXPECT_TRUE(in.Read(buf, 2));
    EXPECT_EQ("01", std::string(buf, 2));
}

// Opening a FIFO for reading normally waits for a writer, and none ever comes here, so a
// regression would show as a hang rather than a failed check.
TEST(QXMosaFileIn, RefusesSpecialFilesWithoutBlocking)
{
    lwtest::TempDir dir;
    ASSERT_TRUE(lwtest::MakeFifo(dir.File("pipe")));
    QXMosaFileIn in;
    for (const std::string& path : {dir.File("pipe"), std::string("/dev/null"), std::string("/dev/zero")}) {
        EXPECT_FALSE(in.Open(path.c_str())) << path;
        EXPECT_FALSE(in.IsOpen());
    }
}

// The blocks share one folder, and later checks rely on what earlier ones left: "old" empty and
// "new" holding five bytes.
TEST(QXMosaFileOut, ReplacesOnCloseAndReportsAFullDisk)
{
    lwtest::TempDir dir;
    ASSERT_TRUE(lwtest::WriteFile(dir.File("old"), "previous content"));
    {
        QXMosaFileOut out;
        ASSERT_TRUE(out.Open(dir.File("old").c_str()));
        // An empty write succeeds, and closing after it replaces the old content with an empty
        // file.
        EXPECT_TRUE(out.Write("", 0));
        EXPECT_EQ("previous content", lwtest::ReadFile(dir.File("old"))) << "replaced only on Close";
        EXPECT_TRUE(out.Close());
    }
    EXPECT_EQ("", lwtest::ReadFile(dir.File("old")));
    {
        QXMosaFileOut out;
        ASSERT_TRUE(out.Open(dir.File("new").c_str()));
        EXPECT_TRUE(out.Write("ab\0\r\n", 5));
        // Refused arguments don't spoil the output: Close still succeeds and the file holds just
        // the five bytes, NUL and line end unchanged.
        EXPECT_FALSE(out.Write(nullptr, 3));
        EXPECT_FALSE(out.Write("x", -1));
        EXPECT_TRUE(out.Close());
    }
    EXPECT_EQ(std::string("ab\0\r\n", 5), lwtest::ReadFile(dir.File("new")));
    {
        QXMosaFileOut out;
        ASSERT_TRUE(out.Open(dir.File("new").c_str()));
        EXPECT_TRUE(out.Write("unfinished", 10));
        // Destroyed without Close: the older file stays, nothing else is left.
    }
    EXPECT_EQ(std::string("ab\0\r\n", 5), lwtest::ReadFile(dir.File("new")));
    EXPECT_EQ((std::vector<std::string>{"new", "old"}), lwtest::ListFolder(dir.Path()));

    ASSERT_TRUE(lwtest::MakeFifo(dir.File("pipe")));
    QXMosaFileOut out;
    EXPECT_FALSE(out.Write("x", 1)) << "nothing open";
    EXPECT_FALSE(out.Open(dir.File("no/such/folder/f").c_str()));
    EXPECT_FALSE(out.Open(dir.File("pipe").c_str())) << "never written through a pipe";
    EXPECT_FALSE(out.Open("/dev/null")) << "nor a device";
    EXPECT_FALSE(out.Open(dir.Path().c_str()));
    {
        // A full disk shows on the write that reaches the device, or at the latest on Close; the
        // older file is kept either way.
        lwtest::FileSizeLimit limit(16);
        ASSERT_TRUE(out.Open(dir.File("old").c_str()));
        const std::string big(1 << 20, 'x');
        EXPECT_FALSE(out.Write(big.data(), static_cast<long>(big.size())));
        EXPECT_FALSE(out.Close());
        QXMosaFile second;
        ASSERT_TRUE(second.Open(dir.File("old").c_str()));
        // A hundred bytes exceed the limit of 16, yet the write reports success. Only Close
        // reveals the loss, so its result must be checked even when every write succeeded.
        EXPECT_TRUE(second.Write(big.data(), 100)) << "buffered";
        EXPECT_FALSE(second.Close());
    }
    EXPECT_EQ("", lwtest::ReadFile(dir.File("old")));
    EXPECT_EQ((std::vector<std::string>{"new", "old", "pipe"}), lwtest::ListFolder(dir.Path()));
    ASSERT_TRUE(out.Open(dir.File("again").c_str())) << "usable after a failure";
    EXPECT_TRUE(out.Write("ok", 2));
    EXPECT_TRUE(out.Close());
    EXPECT_EQ("ok", lwtest::ReadFile(dir.File("again")));

    QXMosaFile second;
    ASSERT_TRUE(second.Open(dir.File("second").c_str()));
    EXPECT_TRUE(second.Write("12", 2));
    EXPECT_TRUE(second.Close());
    EXPECT_EQ("12", lwtest::ReadFile(dir.File("second")));
}
