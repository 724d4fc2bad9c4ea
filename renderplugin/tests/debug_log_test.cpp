// The API trace and data dumps: written with the log folder present, nothing without it; page
// images with their description and blank fill.
#include "BufferWriter.h"
#include "DebugLog.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Runs the trace logger and the page buffer writer against temporary folders and checks the files
// they leave, whole or as ordered fragments. RunCalls plays one fixed job into a logger, and the
// shared planes in bits supply both the dumped bytes and the addresses expected in the callback
// trace. Tests that expect output put a marker file in the folder before SetDataPath: 3 turns on
// trace and dumps, 2 dumps alone. Existence is checked with lstat, so a link counts as an entry
// even when its target is missing.
bool Exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Number of entries in folder path, -1 when it cannot be listed.
int CountEntries(const std::string& path)
{
    std::error_code ec;
    // The error_code form keeps a missing folder from throwing, so it comes back as -1 instead of
    // ending the test.
    std::filesystem::directory_iterator it(path, ec);
    if (ec)
        return -1;
    int n = 0;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec)
            return -1;
        ++n;
    }
    // A failed increment turns the iterator into the end iterator, so the loop can stop with ec
    // set; this check tells that from a complete listing.
    return ec ? -1 : n;
}

// At file scope so that the addresses logged by RunCalls are still valid when the test formats
// them afterwards. Each row is one plane of two 16-byte lines.
unsigned char bits[2][32];

std::string Hex32(const void* p)
{
    char b[16];
    // The pointer is cut to its low 32 bits, as the expected trace text needs: 0x7F0012345678
    // becomes 12345678, upper case and without leading zeros.
    std::snprintf(b, sizeof b, "%X", static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)));
    return b;
}

// One job of calls, as the instance traces them.
void RunCalls(CDebugLog& log)
{
    int codes[2] = {50, 17};
    tagQXRN_IMAGE_INFO image = {720, 720, 8, 4, 1, 1, codes, 4};
    int ink[1] = {101};
    tagQXRN_CONVERT_INFO conv = {0, 1, ink, 0, 0, nullptr};
    tagQXRN_BASE_INFO base = {3, 100, 200, 0, nullptr, 0, nullptr};
    tagQXRN_AREA_INFO area = {{0, 0, 8, 2}, {1, 0, 7, 2}};
    // The first plane holds 0 to 31 and the second 100 to 131, so a byte read back from a dump
    // tells both its plane and its offset.
    for (int i = 0; i < 32; ++i)
        bits[0][i] = static_cast<unsigned char>(i), bits[1][i] = static_cast<unsigned char>(100 + i);
    tagQXRN_BANDBMP_INFO bmp = {bits[0], 16, 0};

    log.DumpAPI_CreateInstance2("/models/03R/QXRN_MODULE_MACUB.ini", 1);
    log.DumpAPI_ReturnCode(0);
    log.DumpAPI_StartJob();
    log.DumpAPI_ReturnCode(0);
    log.DumpAPI_StartPage(&base, 1, &image, 1, &conv);
    log.DumpAPI_ReturnCode(0);
    log.DumpAPI_BandOut(1, &area, 1, &bmp);
    log.DumpAPI_ReturnCode(0);
    log.DumpAPI_EndPage(1);
    log.DumpAPI_ReturnCode(0);
    // A repeat of the call above with another result: 0x01000000 must show up in the trace as
    // 1000000h(16777216).
    log.DumpAPI_EndPage(1);
    log.DumpAPI_ReturnCode(0x01000000);
    signed char* planes[2] = {reinterpret_cast<signed char*>(bits[0]),
                              reinterpret_cast<signed char*>(bits[1])};
    int order[2] = {200, 201};
    tagQXRN_RECT rect = {0, 4, 16, 6};
    // The callback is traced to its own file, so the API trace runs from the last EndPage straight
    // on to EndJob.
    log.DumpAPI_CallbackHalftone(planes, 2, order, &rect, 2, 16, 1);
    log.DumpAPI_EndJob();
    log.DumpAPI_ReturnCode(0);
}

TEST(DebugLog, TraceWithFolderAndNothingWithout)
{
    lwtest::TempDir dir;
    ASSERT_TRUE(lwtest::WriteFile(dir.File("3"), "")); // API trace and data dumps
    CDebugLog log;
    std::vector<char> folder(dir.Path().begin(), dir.Path().end());
    // A vector filled from string iterators has no terminator, so it is added before the buffer is
    // used as a C string.
    folder.push_back(0);
    ASSERT_EQ(log.SetDataPath(folder.data()), 1);
    RunCalls(log);

    const std::string api = lwtest::ReadFile(log.GetFileName(CDebugLog::FILE_API));
    const std::vector<std::string> expected = {
        "[CreateInstance2]\n\t p_ini_filepath = /models/03R/QXRN_MODULE_MACUB.ini\n\t spool_func_type = 1\n"
        "\t return_code = 0h(0)\n\n"
        "[QXRN_StartJob]\n\t return_code = 0h(0)\n\n[QXRN_StartPage]\n",
        "\t\t paper_size_x = 100\n",
        "\t\t\t data_ch_num = 1\n",
        "[QXRN_BandOut]\n\t p_area_info[0]\n\t\t band_rect0 = {(0,0),(8,2)}\n\t\t clip_rect0 = "
        "{(1,0),(7,2)}\n"
        "\t p_bandbmp_info\n\t\t [0]\n",
        "\t\t\t bytes_for_next_line0 = 16\n\t\t\t area_info_index0 = 0\n\t return_code = 0h(0)\n\n"
        "[QXRN_EndPage]\n\t terminate = 1\n\t return_code = 0h(0)\n\n"
        "[QXRN_EndPage]\n\t terminate = 1\n\t return_code = 1000000h(16777216)\n\n"
        "[QXRN_EndJob]\n\t return_code = 0h(0)\n\n",
    };
    // Each search starts where the last match ended, so the fragments must come in this order
    // without overlap. Text between them is free, which leaves the fields that are not checked
    // here out of the comparison.
    size_t at = 0;
    for (const std::string& part : expected) {
        const size_t found = api.find(part, at);
        ASSERT_NE(found, std::string::npos) << "missing, in order:\n" << part << "\nin:\n" << api;
        at = found + part.size();
    }
    EXPECT_EQ(lwtest::ReadFile(log.GetFileName(CDebugLog::FILE_HTO)),
              "CallBack_Halftone\n\t pp_data[0] = " + Hex32(bits[0]) + "\n\t pp_data[1] = " + Hex32(bits[1]) +
                  "\n\t ink_num = 2\n\t p_ink_order = 200 201 \n"
                  "\t p_data_rect = {left = 0, top = 4, right = 16, bottom = 6}\n\t bit_per_pixel = 2\n"
                  "\t bytes_for_next_line = 16\n\t layer_number = 1\n\n");

    // Data dumps: two band lines of the bitmap, two callback lines per ink.
    char name[1200];
    // A channel of -1 leaves the _c part out of the name. The page is still 1 after the job, since
    // the two EndPage calls do not count pages.
    log.GetImgFilename(name, sizeof name, 0, -1);
    EXPECT_EQ(std::string(name), std::string(log.GetFileName(CDebugLog::DUMP_IMG)) + "_p1_i0.dat");
    const std::string img = lwtest::ReadFile(name);
    ASSERT_EQ(img.size(), 32u);
    // Byte 17 is the second byte of the second line, so this also shows that the 16-byte lines
    // follow one another without a gap.
    EXPECT_EQ(static_cast<unsigned char>(img[17]), 17);
    log.GetHtoFilename(name, sizeof name, 1, 1);
    const std::string hto = lwtest::ReadFile(name);
    ASSERT_EQ(hto.size(), 32u); // lines 4 and 5 of 16 bytes
    EXPECT_EQ(static_cast<unsigned char>(hto[0]), 100);

    // Without a usable folder nothing is written anywhere.
    lwtest::TempDir quiet;
    CDebugLog off;
    std::string missing = quiet.Path() + "/absent";
    std::vector<char> m(missing.begin(), missing.end());
    m.push_back(0);
    EXPECT_EQ(off.SetDataPath(m.data()), 0);
    RunCalls(off);
    // Zero also shows that the missing folder was not created; -1 would mean that the parent could
    // no longer be listed.
    EXPECT_EQ(CountEntries(quiet.Path()), 0);
    EXPECT_EQ(off.GetPageNumber(), 1) << "pages are counted with logging off";
}

TEST(DebugLog, MarkerWithoutTraceBitWritesNoTrace)
{
    lwtest::TempDir dir;
    ASSERT_TRUE(lwtest::WriteFile(dir.File("2"), "")); // data dumps only
    CDebugLog log;
    std::vector<char> folder(dir.Path().begin(), dir.Path().end());
    folder.push_back(0);
    ASSERT_EQ(log.SetDataPath(folder.data()), 1);
    RunCalls(log);
    // The name is available even with the trace off, which lets the test look for the file that
    // must not be there.
    EXPECT_FALSE(Exists(log.GetFileName(CDebugLog::FILE_API)));
    char name[1200];
    log.GetImgFilename(name, sizeof name, 0, -1);
    EXPECT_TRUE(Exists(name));
}

TEST(DebugLog, TraceAndDumpFilesDoNotFollowLinks)
{
    lwtest::TempDir dir;
    ASSERT_TRUE(lwtest::WriteFile(dir.File("3"), ""));
    const std::string target = dir.Path() + "/target";
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // any link to it is made.
    std::ofstream(target) << "keep";
    CDebugLog log;
    std::vector<char> folder(dir.Path().begin(), dir.Path().end());
    folder.push_back(0);
    ASSERT_EQ(log.SetDataPath(folder.data()), 1);
    char img[1200], hto[1200];
    log.GetImgFilename(img, sizeof img, 0, -1);
    // No page has started yet, so this name carries _p0_. The list below changes it to _p1_, the
    // page RunCalls will dump; without that part in the name, replace would throw.
    log.GetHtoFilename(hto, sizeof hto, 1, 0);
    // Names of this run planted as links after the run was chosen.
    for (const std::string& name : {std::string(log.GetFileName(CDebugLog::FILE_API)),
                                    std::string(log.GetFileName(CDebugLog::FILE_HTO)), std::string(img),
                                    std::string(hto).replace(std::string(hto).find("_p0_"), 4, "_p1_")})
        ASSERT_EQ(symlink(target.c_str(), name.c_str()), 0) << name;
    RunCalls(log);
    // A write through a planted link would land in target, so its text must be unchanged.
    EXPECT_EQ(lwtest::ReadFile(target), "keep");

    // A log folder that is a link is not used.
    const std::string link = dir.Path() + "/linked";
    // The link leads to the very folder that was accepted above, so only its being a link can
    // explain the refusal.
    ASSERT_EQ(symlink(dir.Path().c_str(), link.c_str()), 0);
    std::vector<char> l(link.begin(), link.end());
    l.push_back(0);
    CDebugLog other;
    EXPECT_EQ(other.SetDataPath(l.data()), 0);
}

TEST(DebugLog, DumpNamesFollowPagesAndRepeats)
{
    lwtest::TempDir dir;
    CDebugLog log;
    std::vector<char> folder(dir.Path().begin(), dir.Path().end());
    folder.push_back(0);
    // There is no marker file here, yet the folder is accepted and the names still follow the page
    // count.
    ASSERT_EQ(log.SetDataPath(folder.data()), 1);
    const std::string img = log.GetFileName(CDebugLog::DUMP_IMG);
    const std::string iko = log.GetFileName(CDebugLog::DUMP_IKO);
    char name[1200];
    log.DumpAPI_StartJob();
    // Null arrays with zero counts are enough, because the test needs only the page count to
    // advance.
    log.DumpAPI_StartPage(nullptr, 0, nullptr, 0, nullptr);
    log.GetImgFilename(name, sizeof name, 2, -1);
    EXPECT_EQ(name, img + "_p1_i2.dat");
    log.DumpAPI_StartPage(nullptr, 0, nullptr, 0, nullptr);
    log.GetIkoFilename(name, sizeof name, 1, 4);
    EXPECT_EQ(name, iko + "_p2_g1_c4.dat");
    log.DumpAPI_StartRepeatMode();
    log.DumpAPI_StartPage(nullptr, 0, nullptr, 0, nullptr);
    // The repeat makes the next StartPage a second pass over page 3, so the name keeps _p3 and
    // gains _r2 instead of moving on to _p4.
    log.DumpAPI_DoRepeat();
    log.DumpAPI_StartPage(nullptr, 0, nullptr, 0, nullptr);
    log.GetImgFilename(name, sizeof name, 0, 1);
    EXPECT_EQ(name, img + "_p3_r2_i0_c1.dat");
    log.GetImgFilename(name, sizeof name, 0, -1);
    EXPECT_EQ(name, img + "_p3_r2_i0.dat");
    // Once repeat mode ends, the _r part goes away and the next page counts on from 3 to 4.
    log.DumpAPI_EndRepeatMode();
    log.DumpAPI_StartPage(nullptr, 0, nullptr, 0, nullptr);
    log.GetHtoFilename(name, sizeof name, 0, 0);
    EXPECT_EQ(name, std::string(log.GetFileName(CDebugLog::DUMP_HTO)) + "_p4_g0_c0.dat");
}

TEST(BufferWriter, HalftonePageWithBlankFill)
{
    lwtest::TempDir dir;
    const std::string prefix = dir.Path() + "/";
    CBufferWriter w;
    int codes[2] = {200, 201};
    EXPECT_EQ(w.Initialize(0), 0);
    // Even when disabled the call reports success, so callers need no separate path for a writer
    // that is off.
    EXPECT_EQ(w.StartPageHalftoneData(prefix.c_str(), "g0_", 720, 720, 1000, 6, 2, codes, 1, 2), 0);
    EXPECT_EQ(CountEntries(dir.Path()), 0) << "a disabled writer writes nothing";

    w.Initialize(1);
    // At 2 bits, 1000 pixels take 250 bytes per ink, so a line of both inks takes 500; the
    // description below must show these sizes.
    ASSERT_EQ(w.StartPageHalftoneData(prefix.c_str(), "g0_", 720, 720, 1000, 6, 2, codes, 1, 2), 0);
    // The description is read right after the page starts, so it must be complete before any data
    // arrives.
    const std::string info = lwtest::ReadFile(w.GetInfoFileName());
    EXPECT_EQ(std::string(w.GetInfoFileName()), prefix + "g0_1000x6_2bit_2c.ini");
    EXPECT_NE(
        info.find("[Information_Page_1]\n\ndata_type=0\nh_resolution=720\nv_resolution=720\nh_size=1000\n"
                  "v_size=6\nhead_num=1\nbit_p_pixel=2\nbyte_p_next_color=250\nbyte_p_next_line=500\n"
                  "byte_width_p_color=250\nink_num=2\nink_code[0]=200\nink_code[1]=201\n\n\n"),
        std::string::npos)
        << info;
    EXPECT_NE(info.find("head0_page1_filename=" + prefix + "g0_1000x6_2bit_2c_0h_1p.dat\n"),
              std::string::npos);

    // Two lines of ink 201 only; ink 200 lines come out blank, the rest of the page is filled.
    std::vector<unsigned char> block(2 * 250, 0x5A);
    // Ink 201 is second in the page's ink list, so its bytes belong at columns 250 to 499 even
    // though it is the only ink in this block.
    int present[1] = {201};
    ASSERT_EQ(w.WriteBufferHT(block.data(), 1, 250, 2, 1, present, 1, 250, 2), 0);
    ASSERT_EQ(w.EndPageHalftoneData(), 0);
    const std::string data = lwtest::ReadFile(w.GetDataFileName(0));
    ASSERT_EQ(data.size(), 6u * 500);
    for (size_t i = 0; i < data.size(); ++i) {
        const size_t line = i / 500, col = i % 500;
        const unsigned char want = (line == 1 || line == 2) && col >= 250 ? 0x5A : 0;
        ASSERT_EQ(static_cast<unsigned char>(data[i]), want) << "byte " << i;
    }
}

TEST(BufferWriter, InkAmountPageInterleavesInksPerLine)
{
    lwtest::TempDir dir;
    const std::string prefix = dir.Path() + "/";
    CBufferWriter w;
    w.Initialize(1);
    int codes[2] = {200, 203};
    // The final argument, 1, comes back in the data file name as the number just before the page
    // part.
    ASSERT_EQ(w.StartPageColorData(prefix.c_str(), "conv_", 360, 720, 4, 3, 2, codes, 1), 0);
    EXPECT_EQ(std::string(w.GetDataFileName(0)), prefix + "conv_4x3_8bit_2c_1_1p.dat");
    EXPECT_NE(lwtest::ReadFile(w.GetInfoFileName())
                  .find("data_type=1\nh_resolution=360\nv_resolution=720\nh_size=4\n"
                        "v_size=3\nhead_num=1\nbit_p_pixel=8\nbyte_p_next_color=4\n"
                        "byte_p_next_line=8\nbyte_width_p_color=4\n"),
              std::string::npos);
    // Ink planes 16 bytes apart, lines 4 bytes apart; the band covers lines 1 and 2.
    std::vector<unsigned char> planes(32);
    for (int i = 0; i < 32; ++i)
        planes[i] = static_cast<unsigned char>(i);
    ASSERT_EQ(w.WriteBufferIN(planes.data(), 1, 4, 2, 2, 16), 0);
    // The page is still open here, so the band must have reached the disk by the time the write
    // call returned.
    const std::string data = lwtest::ReadFile(w.GetDataFileName(0));
    const std::vector<unsigned char> expected = {0,  0,  0,  0,  0, 0, 0, 0, 0,  1,  2,  3,
                                                 16, 17, 18, 19, 4, 5, 6, 7, 20, 21, 22, 23};
    EXPECT_EQ(std::vector<unsigned char>(data.begin(), data.end()), expected);

    // Halftone lines need a halftone page; a last line number past the int range is refused.
    int other[1] = {201};
    EXPECT_EQ(w.WriteBufferHT(planes.data(), 0, 4, 1, 1, other, 1, 16, 1), 0x0A000000);
    EXPECT_EQ(w.WriteBufferIN(planes.data(), 0x7FFFFFFF, 4, 2, 2, 16), 0x0A000000);
    // Both refused calls must leave the file as it was, with no partial line and no blank fill.
    EXPECT_EQ(lwtest::ReadFile(w.GetDataFileName(0)), data);
}

TEST(BufferWriter, LinksAreNotFollowed)
{
    lwtest::TempDir dir;
    const std::string prefix = dir.Path() + "/";
    const std::string target = dir.Path() + "/target";
    std::ofstream(target) << "keep";
    // The link takes the exact name the writer will build from its arguments: 8x2, 8 bits, one
    // ink, 0 and page 1. If the naming changes, this must follow, or the link is never met.
    ASSERT_EQ(symlink(target.c_str(), (prefix + "c_8x2_8bit_1c_0_1p.dat").c_str()), 0);
    CBufferWriter w;
    w.Initialize(1);
    int codes[1] = {101};
    // The refusal comes from the page start itself, before any band is written.
    EXPECT_EQ(w.StartPageColorData(prefix.c_str(), "c_", 720, 720, 8, 2, 1, codes, 0), 0x0D000000);
    EXPECT_EQ(lwtest::ReadFile(target), "keep");
}

} // namespace
