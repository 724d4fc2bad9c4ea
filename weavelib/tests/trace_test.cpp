// The "API_WL.log" trace: entries and results nested by depth, written only at trace level 4.
#include "DebugLog.h"
#include "WeaveJob.h"

#include <dirent.h>

#include <sstream>

namespace {

using namespace wltest;

// Returns the path of a trace in the folder, or an empty string when none is there or the folder
// cannot be opened; the tests use the empty result as their sign that nothing was written. With
// several matches the last one listed wins, and the listing order is not sorted.
std::string FindTrace(const std::string& folder)
{
    std::string found;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            // The ending is 10 characters long, so the size test keeps the subtraction from
            // wrapping and also demands at least one character in front of it.
            if (name.size() > 10 && name.compare(name.size() - 10, 10, "API_WL.log") == 0)
                found = folder + "/" + name;
        }
        closedir(d);
    }
    return found;
}

// The entry and result lines of a trace with their depth: "1 [WL_StartJob]", "0 return_code = 0".
std::vector<std::string> Outline(const std::string& text)
{
    // A line counts as an entry if a bracket follows its tabs, and as a result if a space and
    // "return" do. Value lines are dropped.
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        std::size_t tabs = 0;
        while (tabs < line.size() && line[tabs] == '\t')
            ++tabs;
        const std::string rest = line.substr(tabs);
        if (!rest.empty() && rest[0] == '[')
            out.push_back(std::to_string(tabs) + " " + rest);
        else if (rest.rfind(" return", 0) == 0)
            out.push_back(std::to_string(tabs - 1) + rest);
    }
    return out;
}

class WeaveTrace : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder_ = logs_.Path();
        ASSERT_EQ(log_.SetDataPath(folder_.data()), 1);
    }
    lwtest::TempDir logs_;
    std::string folder_;
    // Declared last, so the log is destroyed before the folder name and the temporary directory it
    // was pointed at.
    CLog log_;
};

TEST_F(WeaveTrace, NothingWithoutTheLibraryLevel)
{
    // 1 | 2 sets both lower bits but not 4, the one level that PageStartAndBandNesting needs for
    // its trace.
    log_.SetLogLevel(1 | 2);
    WeaveJob job;
    job.init.log = &log_;
    ASSERT_EQ(job.Initialize(), 0);
    EXPECT_EQ(FindTrace(folder_), "");
}

TEST_F(WeaveTrace, PageStartAndBandNesting)
{
    log_.SetLogLevel(4);
    WeaveJob job;
    job.init.log = &log_;
    job.resources[256] = Bytes{3, 0, 4, 0, 1, 0, 3, 0, 0, 0x91, 0xCA, 0x23, 0x00};
    ASSERT_EQ(job.Initialize(), 0);
    std::vector<std::vector<Bytes>> planes(2, std::vector<Bytes>(6, Bytes(4, 0)));
    ASSERT_EQ(job.Band(planes, 0, 5), 0);
    const std::string path = FindTrace(folder_);
    ASSERT_NE(path, "");
    // The whole sequence is compared, so an added, lost or reordered library call fails here.
    // Seven calls nest inside the initialization, the page start among them, and three draws
    // inside the one band; each outer result comes after its nested calls.
    const std::vector<std::string> expect = {
        "0 [WLIF_Initialize]", "1 [WL_GetResourceDataSize]",
        "1 return_code = 0",   "1 [WL_DecompressResource]",
        "1 return_code = 0",   "1 [WL_StartJob]",
        "1 return_code = 0",   "1 [WL_SetValue]",
        "1 return_code = 0",   "1 [WL_SetValue]",
        "1 return_code = 0",   "1 [WL_GetValue]",
        "1 return_code = 0",   "1 [WL_StartPage]",
        "1 return_code = 0",   "0 return_code = 0",
        "0 [WLIF_DoWarpLace]", "1 [WL_DrawData]",
        "1 return_code = 0",   "1 [WL_DrawData]",
        "1 return_code = 0",   "1 [WL_DrawData]",
        "1 return_code = 0",   "0 return_code = 0",
    };
    const std::string text = lwtest::ReadFile(path);
    EXPECT_EQ(Outline(text), expect);
    EXPECT_NE(text.find("\t\t v_size = 2\n"), std::string::npos);
    EXPECT_NE(text.find("\t\t v_size = 1\n"), std::string::npos);
    EXPECT_NE(text.find("\t kind = ESCi_FORM\n"), std::string::npos);
    EXPECT_NE(text.find("\t\t ink num = 2\n"), std::string::npos);
    EXPECT_NE(text.find("\t p_out_layers_ink = 00 01 \n"), std::string::npos);
    // Pointers keep all their bits.
    char pointer[64];
    // The closing "h" and line end make a shortened address fail to match.
    std::snprintf(pointer, sizeof pointer, "rasterOutParam = %llxh\n",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(&job.out)));
    EXPECT_NE(text.find(pointer), std::string::npos);
}

// The value kinds the library's own functions never ask (0, 1, 6, 7, 8) are traced with their named
// lines and answers.
TEST_F(WeaveTrace, ValueKindsTheLibraryNeverAsks)
{
    // No job runs here: the trace object is driven directly, so each answer is filled in by hand
    // before its call.
    log_.SetLogLevel(4);
    wl::CWlDebugLog trace;
    trace.SetLogPtr(&log_);
    ZEROS_IRAC_INFO zero{2147483647, 12, 3, 1, 0, 1};
    trace.TraceGetValue(IRAC_GET_BRS_STARTJOB, &zero);
    trace.TraceResult(0);
    zero.CorrectLowerPosition = 96;
    trace.TraceGetValue(IRAC_GET_BRS_STARTPAGE, &zero);
    trace.TraceResult(0);
    std::int32_t minimum = 44;
    trace.TraceGetValue(IRAC_GET_MINIMUM_LENGTH, &minimum);
    trace.TraceResult(0);
    std::int32_t positions[2] = {-4, 70};
    IRACS_SWITCHING_POSITION sw{2, positions};
    trace.TraceGetValue(IRAC_GET_SWITCHING_POSITION, &sw);
    trace.TraceResult(0);
    // 0xA shows the padding: the heads are expected as two lower-case hex digits, "0a", while the
    // switching positions are signed decimals.
    std::uint8_t heads[3] = {1, 0, 0xA};
    IRACS_USE_HEAD use{3, heads};
    trace.TraceGetValue(IRAC_GET_USE_HEAD, &use);
    trace.TraceResult(0);
    // A kind without a name is expected as its bare number.
    trace.TraceGetValue(9, &minimum);
    trace.TraceResult(0);
    const std::string path = FindTrace(folder_);
    ASSERT_NE(path, "");
    const std::string text = lwtest::ReadFile(path);
    const std::string zeroLines =
        "\t kind = ZERO_STARTJOB\n"
        "\t CorrectLowerPosition = 2147483647\n\t StartRaster = 12\n\t PositioningGap = 3\n"
        "\t Upper = 1\n\t Lower = 0\n\t AutoLower = 1\n";
    EXPECT_NE(text.find("[WL_GetValue]\n" + zeroLines), std::string::npos) << text;
    EXPECT_NE(text.find("\t kind = ZERO_STARTPAGE\n\t CorrectLowerPosition = 96\n"), std::string::npos);
    EXPECT_NE(text.find("\t kind = MINIMUM_LENGTH\n\t Minimum Length = 44\n"), std::string::npos);
    EXPECT_NE(text.find("\t kind = SWITCHING_POSITION\n\t num = 2\n\t p_switching_position = -4 70 \n"),
              std::string::npos);
    EXPECT_NE(text.find("\t kind = USE_HEAD\n\t num = 3\n\t p_enable = 01 00 0a \n"), std::string::npos);
    EXPECT_NE(text.find("\t kind = 9\n"), std::string::npos);
    // One bracket per traced call: two zero-margin kinds, minimum length, switching position, use
    // head and kind 9 make 6.
    EXPECT_EQ(std::count(text.begin(), text.end(), '['), 6);
}

} // namespace
