// Diagnostic log: folder rules, run naming, marker levels, error lines and structure dumps.
#include "CLog.h"

#include "TestFiles.h"
#include "ZOD2Common/OSFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Gives the month, day and hour part of a log name, for example 0307_09h on 7 March at 9 o'clock,
// built in the same format as SetDataPath uses.
std::string Stamp()
{
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d%02d_%02dh", t.tm_mon + 1, t.tm_mday, t.tm_hour);
    return buf;
}

// Without a usable folder an error line is dropped altogether: it reaches neither a file nor the
// stored message.
TEST(CLogTest, NoFolderMeansNoLogging)
{
    CLog log;
    char missing[] = "/nonexistent/qxrnlog";
    EXPECT_EQ(log.SetDataPath(missing), 0);
    EXPECT_EQ(log.GetDataPath(), nullptr);
    log.DumpErrSTR("failure\n", nullptr);
    EXPECT_STREQ(log.GetErrMessagePointer(), "");
    EXPECT_EQ(log.IsLogLevel(0xFF), 0);
    EXPECT_EQ(log.SetDataPath(nullptr), 0);
}

// SetDataPath and SetImagePath take a char pointer and cut a trailing slash in place, so they need
// a terminated buffer that may be changed.
std::vector<char> Writable(const std::string& s)
{
    std::vector<char> v(s.begin(), s.end());
    v.push_back('\0');
    return v;
}

// Turns logging on in `dir`; retries once when the hour changed between the stamp and the call.
// The log keeps the folder string, so it lives in a static store.
int TurnOn(CLog& log, const std::string& dir, std::string& stamp)
{
    // When the outer vector grows, the inner vectors are moved and keep their heap buffers, so the
    // pointers held by earlier logs stay valid.
    static std::vector<std::vector<char>> folders;
    for (int attempt = 0; attempt < 2; ++attempt) {
        stamp = Stamp();
        // The added slash makes each caller of TurnOn also exercise the stripping.
        folders.push_back(Writable(dir + "/"));
        int on = log.SetDataPath(folders.back().data());
        // A refused folder returns at once; a prefix without the stamp means that the hour
        // changed, and the loop takes a new stamp.
        if (!on || std::string(log.GetLogPrefix()).find(stamp) != std::string::npos)
            return on;
    }
    // Reached when both tries missed the hour; the callers then fail on their check for 1.
    return 0;
}

// In a new folder no API.log exists, so the run number is 1 in both names.
TEST(CLogTest, FileNamesFollowThePatternWithOneSlash)
{
    lwtest::TempDir dir;
    CLog log;
    std::string stamp;
    ASSERT_EQ(TurnOn(log, dir.Path(), stamp), 1);
    EXPECT_EQ(std::string(log.GetLogPrefix()), dir.Path() + "/ZOD2_" + stamp + "_1_");
    EXPECT_EQ(std::string(log.GetErrLogPath()), dir.Path() + "/ZOD2_" + stamp + "_1_ErrStrInfo.log");
    EXPECT_EQ(std::string(log.GetDataPath()), dir.Path()); // trailing slash removed
    EXPECT_EQ(log.GetLogLevel(), 1u);

    // The image prefix is set second and must repeat the stamp and run number of the log prefix.
    auto images = Writable(dir.Path() + "/");
    ASSERT_EQ(log.SetImagePath(images.data()), 1);
    EXPECT_EQ(std::string(log.GetImagePath()), dir.Path() + "/\\ZOD2_" + stamp + "_1_");
}

// Runs 1 and 2 are made to look taken by creating their API.log files, which is the name
// SetDataPath searches for, so the next log must get run 3.
TEST(CLogTest, NextFreeRunNumberIsTaken)
{
    lwtest::TempDir dir;
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::string stamp = Stamp();
        ASSERT_TRUE(lwtest::WriteFile(dir.Path() + "/ZOD2_" + stamp + "_1_API.log", ""));
        ASSERT_TRUE(lwtest::WriteFile(dir.Path() + "/ZOD2_" + stamp + "_2_API.log", ""));
        CLog log;
        auto folder = Writable(dir.Path());
        ASSERT_EQ(log.SetDataPath(folder.data()), 1);
        // The files carry the old hour and would not count for the new one, so the try is repeated
        // with a new stamp.
        if (std::string(log.GetLogPrefix()).find(stamp) == std::string::npos)
            continue; // the hour changed in between
        EXPECT_EQ(log.GetRunNumber(), 3);
        EXPECT_EQ(std::string(log.GetLogPrefix()), dir.Path() + "/ZOD2_" + stamp + "_3_");
        return;
    }
    FAIL() << "clock kept changing hour";
}

// The last case has files named 1 and 17, which lie outside the searched range and leave the basic
// level 1.
TEST(CLogTest, HighestMarkerFileSelectsTheLevel)
{
    const struct
    {
        std::vector<const char*> markers;
        unsigned level;
    } cases[] = {{{}, 1}, {{"4", "2"}, 4}, {{"7"}, 7}, {{"16", "3"}, 16}, {{"2"}, 2}, {{"1", "17"}, 1}};
    for (const auto& c : cases) {
        lwtest::TempDir dir;
        for (const char* m : c.markers)
            ASSERT_TRUE(lwtest::WriteFile(dir.Path() + "/" + m, ""));
        CLog log;
        auto folder = Writable(dir.Path());
        ASSERT_EQ(log.SetDataPath(folder.data()), 1);
        EXPECT_EQ(log.GetLogLevel(), c.level) << c.markers.size();
        // SetLogLevel adds bits to the level instead of replacing it: level 4 with 8 added gives
        // 12.
        log.SetLogLevel(8);
        EXPECT_EQ(log.GetLogLevel(), c.level | 8u);
    }
}

// The link row expects a refusal, which needs the temporary folder to lie under /tmp, because
// links are refused just there.
TEST(CLogTest, FolderMustBeARealFolderOwnedByTheUser)
{
    lwtest::TempDir dir;
    std::string real = dir.Path() + "/real";
    fs::create_directory(real);
    fs::create_symlink(real, dir.Path() + "/link");
    ASSERT_TRUE(lwtest::WriteFile(dir.Path() + "/file", ""));
    const struct
    {
        std::string folder;
        int on;
    } cases[] = {{real, 1}, {dir.Path() + "/link", 0}, {dir.Path() + "/file", 0}, {dir.Path() + "/none", 0}};
    for (const auto& c : cases) {
        // A new log for each row, so no state from the row before can affect the result. Both
        // setters are tried, as they share the same folder check.
        CLog log;
        auto folder = Writable(c.folder);
        EXPECT_EQ(log.SetDataPath(folder.data()), c.on) << c.folder;
        auto images = Writable(c.folder);
        EXPECT_EQ(log.SetImagePath(images.data()), c.on) << c.folder;
    }
    // Outside /tmp (a folder the ini file names) an existing folder is enough, also through a link.
    // The build tree may itself lie under /tmp; then there is no outside folder to try.
    std::string outside = std::string(LW_BINARY_DIR) + "/clog_outside";
    if (outside.rfind("/tmp/", 0) != 0) {
        // Clears what an interrupted earlier run may have left, since creating the link again
        // would fail.
        fs::remove_all(outside);
        fs::create_directories(outside + "/real");
        fs::create_symlink(outside + "/real", outside + "/link");
        {
            CLog log;
            auto folder = Writable(outside + "/link");
            EXPECT_EQ(log.SetDataPath(folder.data()), 1);
        }
        fs::remove_all(outside);
    }
    // Changing the owner of a folder needs root, so this part is skipped for other users. The new
    // owner differs from the running user 0, and the folder must be refused although it is real.
    if (::geteuid() == 0) {
        std::string foreign = dir.Path() + "/foreign";
        fs::create_directory(foreign);
        ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
        CLog log;
        auto folder = Writable(foreign);
        EXPECT_EQ(log.SetDataPath(folder.data()), 0);
    }
}

// Separates the stored message from the file: the message keeps the first line until it is
// cleared, while the file receives both.
TEST(CLogTest, ErrorLinesAppendAndTheFirstOfACallIsKept)
{
    lwtest::TempDir dir;
    CLog log;
    std::string stamp;
    ASSERT_EQ(TurnOn(log, dir.Path(), stamp), 1);
    log.DumpErrSTR("first\n", nullptr);
    std::mutex m;
    // Passes a mutex to cover the locked path as well; the call must release it again on return.
    log.DumpErrSTR("second\n", &m);
    // Empty text is ignored, so the file content checked below has just two lines.
    log.DumpErrSTR("", nullptr);
    EXPECT_STREQ(log.GetErrMessagePointer(), "first\n");
    EXPECT_EQ(lwtest::ReadFile(log.GetErrLogPath()), "first\nsecond\n");
    log.ClearErrMessage();
    EXPECT_STREQ(log.GetErrMessagePointer(), "");
    log.DumpErrSTR("third\n", nullptr);
    EXPECT_STREQ(log.GetErrMessagePointer(), "third\n");
    // 3000 characters are longer than the message buffer, so the stored text is cut to 2047 and
    // still terminated.
    std::string longText(3000, 'e');
    log.ClearErrMessage();
    log.DumpErrSTR(longText.c_str(), nullptr);
    EXPECT_EQ(std::string(log.GetErrMessagePointer()).size(), 2047u);
}

// Places links where the log is about to write. Each open must fail and the target must stay
// empty.
TEST(CLogTest, LinksInTheFolderAreNotFollowed)
{
    lwtest::TempDir dir;
    CLog log;
    std::string stamp;
    ASSERT_EQ(TurnOn(log, dir.Path(), stamp), 1);
    std::string target = dir.Path() + "/target";
    ASSERT_TRUE(lwtest::WriteFile(target, ""));
    // SetDataPath works out the name of the error log without creating the file, so the link can
    // still be placed there.
    fs::create_symlink(target, log.GetErrLogPath());
    log.DumpErrSTR("secret\n", nullptr);
    std::string dump = std::string(log.GetLogPrefix()) + "IMG.dat";
    fs::create_symlink(target, dump);
    const unsigned char bytes[] = {1, 2, 3};
    // Both the binary and the text append are tried on the same link.
    log.DumpFile2(dump.c_str(), bytes, 3);
    log.DumpSTR(dump.c_str(), "text", 1);
    EXPECT_EQ(lwtest::ReadFile(target), "");
}

// The calls with empty or null text and with a null path must add nothing, so the file holds the
// tabbed line and the single line break.
TEST(CLogTest, TextAndRawAppends)
{
    lwtest::TempDir dir;
    CLog log;
    std::string path = dir.Path() + "/out.log";
    log.DumpSTR(path.c_str(), "a\n", 2);
    log.DumpSTR(path.c_str(), "", 2);
    // The cast selects the overload that takes a path and a text; a plain nullptr would also fit
    // the one that takes a file object.
    log.DumpSTR(path.c_str(), static_cast<const char*>(nullptr), 2);
    log.DumpCR(path.c_str());
    log.DumpSTR(nullptr, "x", 0);
    EXPECT_EQ(lwtest::ReadFile(path), "\t\ta\n\n");
    std::string raw = dir.Path() + "/raw.dat";
    const unsigned char bytes[] = {0, 255, 7};
    log.DumpFile2(raw.c_str(), bytes, 3);
    log.DumpFile2(raw.c_str(), bytes, 2);
    // The explicit length 5 is needed because the data starts with a zero byte, which would
    // otherwise end the string at once.
    EXPECT_EQ(lwtest::ReadFile(raw), std::string("\0\xff\x07\0\xff", 5));
    log.DumpFile2((dir.Path() + "/missing/raw.dat").c_str(), bytes, 3); // nothing, no crash
}

// Compares whole dumps where they are short, and searches for the telling parts in the long
// conversion dump.
TEST(CLogTest, StructureDumpsWriteTheFields)
{
    lwtest::TempDir dir;
    CLog log;
    std::string path = dir.Path() + "/api.log";
    int inks[] = {200, 218};
    int convs[] = {0};
    tagQXRN_OUT_GROUP_INFO group = {2, inks, 1, convs};
    tagQXRN_BASE_INFO base = {3, 100, 200, 1, &group, 0, nullptr};
    log.DumpBaseInfoSt(path.c_str(), &base, 0);
    EXPECT_EQ(lwtest::ReadFile(path),
              "\t p_base_info\n\t\t paper_size_id = 3\n\t\t paper_size_x = 100\n\t\t paper_size_y = 200\n"
              "\t\t out_group_info_num = 1\n\t\t p_out_group_info\n\t\t\t [0]\n\t\t\t\t out_ink_num = 2\n"
              "\t\t\t\t p_out_ink_code = 200 218 \n\t\t\t\t use_conv_num = 1\n"
              "\t\t\t\t p_use_conv_index = 0 \n\t\t color_conv_ch_info_num = 0\n"
              "\t\t p_color_conv_ch_info = NULL\n");

    std::string convPath = dir.Path() + "/conv.log";
    // 170 values exceed the 160 that are shown, so the dump must break the row after 15, stop
    // after 159 and add the line about more data.
    std::vector<int> values(170);
    for (int i = 0; i < 170; ++i)
        values[i] = i;
    tagQXRN_CUSTOM_PARAM custom = {619, 170, values.data()};
    tagQXRN_CONVERT_INFO conv = {0, 2, inks, 1, 1, &custom};
    log.DumpConvInfoSt(convPath.c_str(), 1, &conv, 0);
    std::string text = lwtest::ReadFile(convPath);
    EXPECT_NE(text.find("\t\t\t custom_param_num =  1\n\t\t\t p_custom_param[0]\n\t\t\t\t id =  619\n"
                        "\t\t\t\t num = 170\n\t\t\t\t the_value = 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 \n"
                        "\t\t\t\t\t\t 16 "),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("159 \n\t\t\t\t\t\t ...(more data exist)\n"), std::string::npos) << text;

    // Item lines carry the given tabs, value lists none.
    std::string imagePath = dir.Path() + "/image.log";
    int codes[] = {50, 17};
    tagQXRN_IMAGE_INFO image = {360, 720, 100, 50, 1, 2, codes, 4};
    // With one tab given, each item line moves in by one, while the codes 50 and 17 follow their
    // label without another tab.
    log.DumpImageInfoSt(imagePath.c_str(), 1, &image, 1);
    EXPECT_EQ(lwtest::ReadFile(imagePath),
              "\t\t image_info_num = 1\n\t\t p_image_info\n\t\t\t [0]\n"
              "\t\t\t\t image_res_x = 360\n\t\t\t\t image_res_y = 720\n"
              "\t\t\t\t image_size_x = 100\n\t\t\t\t image_size_y = 50\n"
              "\t\t\t\t data_type = 1\n\t\t\t\t data_ch_num = 2\n"
              "\t\t\t\t data_ch_code = 50 17 \n\t\t\t\t bytes_for_next_pixel = 4\n");

    // The three null dumps append to one file, so a single comparison covers them and their order.
    std::string nullPath = dir.Path() + "/null.log";
    log.DumpBaseInfoSt(nullPath.c_str(), nullptr, 0);
    log.DumpImageInfoSt(nullPath.c_str(), 0, nullptr, 0);
    log.DumpConvInfoSt(nullPath.c_str(), 0, nullptr, 0);
    EXPECT_EQ(lwtest::ReadFile(nullPath),
              "\t p_base_info == NULL\n\t p_image_info = NULL\n\t p_conv_info == NULL\n");
}

} // namespace

namespace {

// Runs the dumps that write through an open file object, in one sequence whose output is compared
// as a whole.
TEST(CLogTest, FileObjectDumps)
{
    lwtest::TempDir dir;
    CLog log;
    std::string path = dir.Path() + "/table.log";
    COSFile* file = log.DumpOpenFile(path.c_str());
    ASSERT_NE(file, nullptr);
    // 33 bytes are one more than DumpUINT8 shows, which brings out the marker with the full count.
    std::vector<unsigned char> bytes(33);
    for (int i = 0; i < 33; ++i)
        bytes[i] = static_cast<unsigned char>(i);
    const int ints[] = {-1, 255};
    log.DumpSTR("head", file, 1);
    log.DumpCR(file);
    log.DumpUINT8(bytes.data(), 33, file);
    log.DumpCR(file);
    log.DumpUINT8(bytes.data(), 2, file);
    log.DumpSINT32(ints, 2, file);
    log.DumpSINT32x(ints, 2, file);
    log.DumpSINT32(nullptr, 2, file);
    log.DumpUINT8(nullptr, 2, file);
    // Closed before the file is read back, so that the written text is complete.
    log.DumpCloseFile(file);
    std::string expected = "\thead\n";
    for (int i = 0; i < 32; ++i) {
        char b[8];
        std::snprintf(b, sizeof b, "%02x ", i);
        expected += b;
    }
    // No spaces or breaks separate the two null dumps, hence NULLNULL. The value -1 appears once
    // as a decimal and once as ffffffff.
    expected += "... more data exist* [33]\n00 01 -1 255 ffffffff ff NULLNULL";
    EXPECT_EQ(lwtest::ReadFile(path), expected);

    EXPECT_EQ(log.DumpOpenFile(""), nullptr);
    EXPECT_EQ(log.DumpOpenFile(nullptr), nullptr);
    std::string link = dir.Path() + "/link.log";
    // The link leads to an existing file that could be opened directly, so the null result comes
    // from the link itself.
    fs::create_symlink(path, link);
    EXPECT_EQ(log.DumpOpenFile(link.c_str()), nullptr); // links are refused (after the retries)
}

} // namespace
