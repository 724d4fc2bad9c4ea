// The tone API trace "API_HT<n>.log": exact lines nested by depth, the engine detail after a failed
// engine call, the binary dumps, and nothing at all without the libraries' log level.
#include "htaccess/TNKAccess.h"
#include "tnk/TnkColorKernels.h"

#include "TestFiles.h"
#include "TnkTestSupport.h"

#include <cstring>

namespace {

class ToneTrace : public ::testing::Test
{
protected:
    // The folder is kept as a member because its characters are passed by pointer. The error
    // detail outlives a test and keeps its first code, so it is cleared here and in TearDown; a
    // leftover would show up in the expected traces.
    void SetUp() override
    {
        folder = logs.Path();
        ASSERT_EQ(1, log.SetDataPath(&folder[0]));
        TNKSetErrorInfo(0);
    }
    void TearDown() override { TNKSetErrorInfo(0); }
    // Returns the whole log of writer n, so the comparisons also cover blank lines and anything
    // written in excess.
    std::string Trace(int n = 1) const
    {
        return lwtest::ReadFile(std::string(log.GetLogPrefix()) + "API_HT" + std::to_string(n) + ".log");
    }
    lwtest::TempDir logs;
    std::string folder;
    CLog log;
};

} // namespace

TEST_F(ToneTrace, NothingWithoutTheLibraryLevelButErrorsStillReachTheLog)
{
    // Neither bit turns on the libraries' level, so the calls below must leave the depth at 0 and
    // create no file, not even an empty one. The error text takes another way, through the log's
    // last error message.
    log.SetLogLevel(1 | 2);
    CHTDebugLog trace;
    trace.SetLogPtr(&log);
    CTNKAccess access;
    access.SetDebugLog(&trace);
    trace.DumpAPI_EndPage();
    EXPECT_EQ(901, access.EndPage(nullptr));
    trace.DumpAPI_ReturnCode(0);
    const uint8_t bytes[] = {1, 2, 3};
    trace.DumpBinaryFile("_CB", bytes, 3);
    EXPECT_EQ(0, trace.GetDepth());
    EXPECT_EQ((std::vector<std::string>{}), lwtest::ListFolder(folder));
    trace.DumpErrSTR("HT: resource initialize error\n");
    EXPECT_STREQ("HT: resource initialize error\n", log.GetErrMessagePointer());
}

// An interface call with a nested engine call: the engine lines one tab deeper, the failed engine
// call's result with the detail after the colon.
TEST_F(ToneTrace, ExactLinesNestByDepth)
{
    // Both objects write through the same trace and share its depth. An opening dump goes one
    // level deeper and its return-code dump comes back, so the two must be paired or all later
    // lines shift to the right.
    log.SetLogLevel(QXRN_LOG_LIBRARIES);
    CHTDebugLog trace;
    trace.SetLogPtr(&log);
    CTNKAccess access;
    access.SetDebugLog(&trace);

    trace.DumpAPI_EndPage();
    // Set before the engine call so that the detail is known: the null handle makes EndPage fail
    // with 901, and 9012 appears after the colon. It is not cleared, so the failed SetValue
    // further down shows it again.
    TNKSetErrorInfo(9012);
    EXPECT_EQ(901, access.EndPage(nullptr));
    // The interface's own result is printed without a detail, although 9012 is still set.
    trace.DumpAPI_ReturnCode(0x7f100385);
    EXPECT_EQ(0, trace.GetDepth());

    trace.DumpAPI_GetInkOrder();
    // With a count of 0 the list line is left out, even though the pointer is valid. The second
    // round, with a count of 2, prints both codes.
    int count = 0;
    signed char codes[2] = {1, 4};
    signed char* order = codes;
    trace.DumpAPI_GetInkOrderEnd(&count, &order);
    trace.DumpAPI_ReturnCode(0);
    count = 2;
    trace.DumpAPI_GetInkOrder();
    trace.DumpAPI_GetInkOrderEnd(&count, &order);
    trace.DumpAPI_ReturnCode(0);

    const int duty[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    EXPECT_EQ(20101, access.SetValue(nullptr, TNK_CALIB_MDF, duty));
    // A call without a result still closes its block, with a bare return line; the same goes for
    // Terminate below.
    access.DeleteInstance(nullptr);
    trace.DumpAPI_Terminate();
    trace.DumpAPI_ReturnCode();

    EXPECT_EQ("[HTIF_EndPage]\n"
              "\t[TNK_EndPage]\n"
              "\t\t return_code = 385h(901):2334h(9012)\n\n"
              "\t return_code = 7F100385h(2131755909)\n\n"
              "[HTIF_GetInkOrder]\n"
              "\t pInkNum = 0\n"
              "\t return_code = 0h(0)\n\n"
              "[HTIF_GetInkOrder]\n"
              "\t pInkNum = 2\n"
              "\t ppInkOrder = { 1, 4 }\n"
              "\t return_code = 0h(0)\n\n"
              "[TNK_SetValue]\n"
              "\t kind = TNK_CALIB_MDF\n"
              "\t value = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 }\n"
              "\t return_code = 4E85h(20101):2334h(9012)\n\n"
              "[TNK_DeleteInstance]\n"
              "\t return\n\n"
              "[HTIF_Terminate]\n"
              "\t return\n\n",
              Trace());
}

TEST_F(ToneTrace, EngineDescriptionBlocks)
{
    log.SetLogLevel(QXRN_LOG_LIBRARIES);
    CHTDebugLog trace;
    trace.SetLogPtr(&log);
    const _TNK_IMAGE_INFO image{3, 1, 4, 4, 720};
    const _TNK_HALFTONE_INFO ht{34, 1, 12, 0, 6, 1440, 720, 2, 0, 2, 1};
    _TNK_OPTION_INFO o;
    // The defaults supply the values that the expected text shows but the test never sets, such as
    // gamma -1, mono_gamma 220 and the twelve duties of 1024.
    TNK_GetDefaultValue(&o);
    // The two id blocks print differently. This one, starting with a space, shows 32, 2, 7 and no
    // dots although it has four bytes; the one starting with X shows its first three bytes
    // followed by dots.
    const uint8_t id[] = {' ', 2, 7, 8};
    const uint8_t calib[] = {8, 0, 0, 0, 5, 6, 7, 8};
    o.printer_id = id;
    o.printer_id_size = 4;
    o.calib_table = calib;
    o.calib_table_size = 8;
    trace.DumpAPI_TNK_CreateInstanceEx(&image, &ht, &o, 1);
    trace.DumpAPI_ReturnCode(0);
    const uint8_t other[] = {'X', 1, 2, 3, 4};
    o.printer_id = other;
    o.printer_id_size = 5;
    o.calib_table = nullptr;
    o.calib_table_size = 0;
    // Null descriptions are printed as NULL in place of their blocks, and the trace goes on with
    // the options.
    trace.DumpAPI_TNK_CreateInstanceEx(nullptr, nullptr, &o, 1);
    // Here the detail is passed in explicitly, so a colon and 0h(0) follow the code even though
    // the detail is 0.
    trace.DumpAPI_ReturnCode(20001, 0);

    const std::string expect =
        "[TNK_CreateInstanceEx]\n"
        "\t\t image\n"
        "\t\t\t input_type = 3, element_size = 1, pixel_offset = 4, intent_offset = 4, h_size_max = 720\n"
        "\t\t halftone\n"
        "\t\t\t output_type = 34, media_type = 1, intent_type = 12, cm_sub_type = 0, ht_type = 6\n"
        "\t\t\t h_resolution = 1440, v_resolution = 720, bit_per_color = 2, ht_sub_type = 0, h_expansion = "
        "2, "
        "v_expansion = 1\n"
        "\t\t option\n"
        "\t\t\t color_adj\n"
        "\t\t\t\t gamma = -1, brightness = 0, saturation = 0, r_strength = 0, g_strength = 0, b_strength = "
        "0\n"
        "\t\t\t mctp_adj\n"
        "\t\t\t\t circle_x = 0, circle_y = 0, mono_gamma = 220, mono_brightness = 0, mono_contrast = 0, "
        "shadow_tonality = 0, highlight_tonality = 0, max_od = 0, highlight_point = 0\n"
        "\t\t\t printer_id = { 32, 2, 7 }\n"
        "\t\t\t calib_table = { 8, 0, 0, 0... }\n"
        "\t\t\t multi_duty = { 1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024, 1024 }\n"
        "\t\t\t user_spec_color = NULL\n"
        "\t\t\t clear_flag = 0, intchg_intent_type = -1, intchg_clear_flag = -1\n"
        "\t\t mode = 1\n"
        "\t return_code = 0h(0)\n\n"
        "[TNK_CreateInstanceEx]\n"
        "\t\t image = NULL\n"
        "\t\t halftone = NULL\n"
        "\t\t option\n";
    // The exact comparison ends at the second call's option heading. Of what follows, only the
    // lines that this call changes are searched for, as the rest would repeat the first block.
    const std::string text = Trace();
    ASSERT_EQ(expect, text.substr(0, expect.size()));
    EXPECT_NE(std::string::npos,
              text.find("\t\t\t printer_id = { 88, 1, 2... }\n\t\t\t calib_table = NULL\n"));
    EXPECT_NE(std::string::npos, text.find("\t return_code = 4E21h(20001):0h(0)\n\n"));
}

TEST_F(ToneTrace, HalftoneAndWhitePrintValues)
{
    log.SetLogLevel(QXRN_LOG_LIBRARIES);
    CHTDebugLog trace;
    trace.SetLogPtr(&log);
    // The halftone dump is given no ink count, so it has to be set beforehand. Two inks by a
    // v_size of 2 make the four output pointers in the expected text.
    trace.SetInkNum(2, 1);
    // These are bare numbers and not readable memory: the dump may print the pointers but must not
    // follow them.
    uint8_t* out[4] = {reinterpret_cast<uint8_t*>(0x10), reinterpret_cast<uint8_t*>(0x20),
                       reinterpret_cast<uint8_t*>(0x30), reinterpret_cast<uint8_t*>(0x40)};
    const void* in[2] = {reinterpret_cast<void*>(0xa0), reinterpret_cast<void*>(0xb0)};
    trace.DumpAPI_TNK_Halftone(out, nullptr, in, nullptr, 100, 4, 2, 36);
    trace.DumpAPI_ReturnCode(0);
    _TNK_W_PRINT_W_INFO w{};
    w.reduction_rate[0] = 4096;
    w.w_max = 200;
    w.w_min = 10;
    w.rate = 3;
    trace.DumpAPI_TNK_SetValue(TNK_LUT_ADJUST_W_PRINT_CALC_W, &w);
    trace.DumpAPI_ReturnCode(0);
    // The dump shows the first eight of these ten bytes and then dots.
    const uint8_t table[] = {1, 0, 1, 2, 12, 9, 9, 9, 9, 9};
    // The dimension of 3 limits both colour lists, so their fourth entry is not printed.
    _TNK_W_PRINT_REDUCTION_INFO r{3, {10, 20, 30, 0}, {1, 2, 3, 0}, 0, 1, table, sizeof table};
    trace.DumpAPI_TNK_SetValue(TNK_LUT_ADJUST_W_PRINT_REDUCTION_INK, &r);
    trace.DumpAPI_ReturnCode(0);
    const int flag = 1;
    // This kind appears as the number 258, without a name, and its value as four bytes. The int 1
    // reads 1, 0, 0, 0 because the low byte comes first.
    trace.DumpAPI_TNK_SetValue(TNK_UNDER_WHITE, &flag);
    trace.DumpAPI_ReturnCode(0);
    EXPECT_EQ("[TNK_Halftone]\n"
              "\t input_buffer = { a0h, b0h }\n"
              "\t intent_data = NULL\n"
              "\t output_buffer = { 10h, 20h, 30h, 40h }\n"
              "\t generate_flag = NULL, h_size = 100, h_offset = 4, v_size = 2, v_position = 36\n"
              "\t return_code = 0h(0)\n\n"
              "[TNK_SetValue]\n"
              "\t kind = TNK_LUT_ADJUST_W_PRINT_CALC_W\n"
              "\t value\n"
              "\t\t reduction_rate = { 4096, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }\n"
              "\t\t reduction_w_min = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 }\n"
              "\t\t w_max = 200, w_min = 10, rate = 3\n"
              "\t return_code = 0h(0)\n\n"
              "[TNK_SetValue]\n"
              "\t kind = TNK_LUT_ADJUST_W_PRINT_REDUCTION_INK\n"
              "\t value\n"
              "\t\t target_color = { 10, 20, 30 }\n"
              "\t\t range_color = { 1, 2, 3 }\n"
              "\t\t dimension = 3, reduction_color_idx = 0, reduction_white_idx = 1\n"
              "\t\t reduction_table = { 1, 0, 1, 2, 12, 9, 9, 9... }\n"
              "\t return_code = 0h(0)\n\n"
              "[TNK_SetValue]\n"
              "\t kind = 258\n"
              "\t value = { 1, 0, 0, 0 }\n"
              "\t return_code = 0h(0)\n\n",
              Trace());
}

// Each writer takes the first free number when it gets its log object; the dumps append to the
// writer's base name only while tracing runs.
TEST_F(ToneTrace, FileNumbersAndBinaryDumps)
{
    log.SetLogLevel(QXRN_LOG_LIBRARIES);
    CHTDebugLog first, second;
    first.SetLogPtr(&log);
    // The first writer has written its line before the second one gets the log object, so number 1
    // is taken by then and the second must move on to 2.
    first.DumpAPI_GetProcessLine();
    second.SetLogPtr(&log);
    second.DumpAPI_GetProcessLine();
    EXPECT_EQ("[HTIF_GetProcessLine]\n", Trace(1));
    EXPECT_EQ("[HTIF_GetProcessLine]\n", Trace(2));
    const uint8_t usc[] = {9, 8, 7};
    // Two dumps with the same suffix end up in one file, 9 8 7 followed by 9 8, while the other
    // suffix gets a file of its own. Both names carry the 2 of the writer that made them.
    second.DumpBinaryFile("_USC", usc, 3);
    second.DumpBinaryFile("_USC", usc, 2);
    second.DumpBinaryFile("_CB", usc + 1, 1);
    const std::string base = std::string(log.GetLogPrefix()) + "API_HT2";
    // The lengths are given explicitly so that the comparison covers exactly the dumped bytes,
    // whatever their values.
    EXPECT_EQ(std::string("\x09\x08\x07\x09\x08", 5), lwtest::ReadFile(base + "_USC.bin"));
    EXPECT_EQ(std::string("\x08", 1), lwtest::ReadFile(base + "_CB.bin"));
    EXPECT_STREQ((base + ".log").c_str(), second.GetTracePath());
}
