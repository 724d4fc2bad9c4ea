// "CreatePrintFile" and "CalcInkAmount" end to end: KNIP from a module-directory copy on the 03R
// bundle, its tone library and the weave library. Print files are read back with prndump's reader and
// the test-side printer-stream reader; the checks are structural, not exact dots.
#include "ChildProcess.h"
#include "ImageModel.h"
#include "PrinterStream.h"
#include "PrnDump.h"
#include "TestFiles.h"
#include "URLEncoder.h"
#include "io/PngWriter.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <map>
#include <poll.h>
#include <set>
#include <sstream>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Waits until a file whose name begins with prefix is created in the folder an inotify descriptor
// watches (IN_CREATE); false when none is within the timeout, which only stops a hang.
bool AwaitCreated(int watch, const std::string& prefix, int timeoutSeconds)
{
    alignas(struct inotify_event) char buffer[4096];
    for (;;) {
        struct pollfd p = {watch, POLLIN, 0};
        const int ready = ::poll(&p, 1, timeoutSeconds * 1000);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        const ssize_t n = ::read(watch, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const struct inotify_event*>(buffer + at);
            if (e->len > 0 && std::string(e->name).rfind(prefix, 0) == 0)
                return true;
            at += static_cast<ssize_t>(sizeof(struct inotify_event) + e->len);
        }
    }
}

// The "ZOD2_MMDD_HHh_" stamp of the render plug-in's dump names for a moment.
std::string DumpStamp(std::time_t when)
{
    std::tm t{};
    ::localtime_r(&when, &t);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "ZOD2_%02d%02d_%02dh_", t.tm_mon + 1, t.tm_mday, t.tm_hour);
    return stamp;
}

class KnipPrint : public ::testing::Test
{
protected:
    void SetUp() override
    {
        module = lwtest::CopyModuleDir(LW_MODULE_DIR, dir.File("module"), {"KNIP", "03R"});
        ASSERT_FALSE(module.empty());
        WriteDesign("design.png", 60, 40);
        WriteDesign("panel.png", 14, 16);
        WriteDesign("thumb.png", 8, 8);
    }

    // An RGBA PNG with varied colours and a transparent corner, at 360 dpi.
    void WriteDesign(const std::string& name, long w, long h) const
    {
        CI::TImageInfo info(w, h, 4);
        info.SetType(CI::RGBA);
        info.SetBitsPerSample(8);
        info.SetResX(360);
        info.SetResY(360);
        CI::CPngWriter writer;
        ASSERT_TRUE(writer.Open(dir.File(name)));
        writer.SetImgInfo(&info);
        ASSERT_TRUE(writer.WriteInfo());
        std::vector<unsigned char> row(static_cast<size_t>(w) * 4);
        for (long y = 0; y < h; ++y) {
            for (long x = 0; x < w; ++x) {
                unsigned char* p = &row[static_cast<size_t>(x) * 4];
                p[0] = static_cast<unsigned char>(x * 5);
                p[1] = static_cast<unsigned char>(y * 7);
                p[2] = static_cast<unsigned char>((x + y) * 3);
                p[3] = x < 4 && y < 4 ? 0 : 255;
            }
            ASSERT_TRUE(writer.WriteLineData(row.data()));
        }
        ASSERT_TRUE(writer.Close());
    }

    std::string Q(const std::string& name) const { return "\"" + dir.File(name) + "\""; }
    // An identity LUT of the alpha tables: 256 lines 0..255.
    void WriteLut() const
    {
        std::string lut;
        for (int i = 0; i < 256; ++i)
            lut += std::to_string(i) + "\n";
        ASSERT_TRUE(lwtest::WriteFile(dir.File("lut.txt"), lut));
    }
    std::string Job(const std::string& dst, const std::string& extra = "") const
    {
        return "{\"printerCode\":\"03R\",\"srcPath\":[" + Q("design.png") +
               "],\"srcType\":[50],\"dstPath\":" + Q(dst) + ",\"tmpPath\":" + Q("t.png") +
               ",\"printModeColor\":2,\"colorLayerNum\":1,\"resizeWidth\":60,\"resizeHeight\":40,"
               "\"platenWidth\":400,\"platenHeight\":400" +
               extra + "}";
    }
    // A job over a 60 x 3000 design printed at full height, long enough to be signalled mid-job.
    std::string TallJob(const std::string& dst, const std::string& extra) const
    {
        WriteDesign("tall.png", 60, 3000);
        std::string tall = Job(dst, extra);
        for (const auto& edit : std::vector<std::pair<std::string, std::string>>{
                 {"design.png", "tall.png"},
                 {"\"resizeHeight\":40", "\"resizeHeight\":3000"},
                 {"\"platenHeight\":400", "\"platenHeight\":4000"}})
            tall.replace(tall.find(edit.first), edit.first.size(), edit.second);
        return tall;
    }
    static std::string Word(const std::string& name, const std::string& json)
    {
        return name + "," + URLEncoder::encode(json) + "\n";
    }
    std::string Run(const std::string& input) const { return lwtest::RunProgram(module + "KNIP", input).out; }
    bool Exists(const std::string& name) const
    {
        struct stat st;
        return ::stat(dir.File(name).c_str(), &st) == 0;
    }
    // Parses the concatenated files; fails the test when any byte does not parse.
    prndump::Summary Parse(const std::vector<std::string>& names) const
    {
        std::string data;
        for (const std::string& n : names)
            data += lwtest::ReadFile(dir.File(n));
        prndump::Summary s;
        std::ostringstream out;
        std::string error;
        EXPECT_TRUE(prndump::Dump(data, out, s, error)) << error;
        return s;
    }

    // Points the render plug-in's log folder (ini key "OR") at a new folder of the test and returns it;
    // empty when /tmp/qxrnlog exists, which the plug-in would take instead.
    std::string TraceFolder() const
    {
        struct stat st;
        if (::stat("/tmp/qxrnlog", &st) == 0)
            return std::string();
        const std::string logs = dir.File("logs");
        EXPECT_EQ(0, ::mkdir(logs.c_str(), 0700));
        const std::string iniPath = module + "03R/QXRN_MODULE_MACUB.ini";
        EXPECT_TRUE(lwtest::WriteFile(iniPath, lwtest::ReadFile(iniPath) + "OR=" + logs + "\n"));
        return logs;
    }
    // The error logs of the folder, for failure messages.
    static std::string Errors(const std::string& logs)
    {
        std::string errors;
        for (const std::string& name : lwtest::ListFolder(logs))
            if (name.find("ErrStrInfo.log") != std::string::npos)
                errors += lwtest::ReadFile(logs + "/" + name);
        return errors;
    }
    // The API trace of the print job's render instance, the one with spool output (the under-white
    // renderer's has plane output, type 2); empty when there is none.
    static std::string PrintTrace(const std::string& logs)
    {
        for (const std::string& name : lwtest::ListFolder(logs)) {
            const std::string text = lwtest::ReadFile(logs + "/" + name);
            if (name.size() > 7 && name.compare(name.size() - 7, 7, "API.log") == 0 &&
                text.find("\t spool_func_type = 0\n") != std::string::npos)
                return text;
        }
        return std::string();
    }
    // The values of count elements set for a public id, in order, each with the number of the page it
    // precedes: "page 2: 1238 1024 1024 1024 1473 ".
    static std::vector<std::string> ValuesByPage(const std::string& trace, int id, int count)
    {
        std::vector<std::string> values;
        const std::string head = "[QXRN_SetValue]\n\t param_id = " + std::to_string(id) +
                                 "\n\t value_num = " + std::to_string(count) + "\n\t p_value = ";
        for (size_t at = trace.find(head); at != std::string::npos; at = trace.find(head, at + 1)) {
            const size_t from = at + head.size();
            const std::string before = trace.substr(0, at);
            size_t n = 0;
            for (size_t p = before.find("[QXRN_StartPage]"); p != std::string::npos;
                 p = before.find("[QXRN_StartPage]", p + 1))
                ++n;
            values.push_back("page " + std::to_string(n + 1) + ": " +
                             trace.substr(from, trace.find('\n', from) - from));
        }
        return values;
    }

    lwtest::TempDir dir;
    std::string module;
};

TEST_F(KnipPrint, PrintFileParsesWithRasterForEveryInkAndTheThumbnailBlock)
{
    const std::string job =
        Job("a.prn", ",\"panelPath\":" + Q("panel.png") + ",\"thumbnailPath\":" + Q("thumb.png"));
    EXPECT_EQ("-1,CreatePrintFile,100\n0,CreatePrintFile\n", Run(Word("CreatePrintFile", job)));
    const prndump::Summary s = Parse({"a.prn"});
    EXPECT_EQ(1, s.pages);
    EXPECT_EQ(4u, s.blocks.size()); // C, M, Y, K
    for (const auto& b : s.setBits)
        EXPECT_GT(b.second, 0) << "colour " << b.first;
    ASSERT_TRUE(s.hasThumbnail);
    EXPECT_EQ(lwtest::ReadFile(dir.File("panel.png")), s.panel);
    EXPECT_EQ(lwtest::ReadFile(dir.File("thumb.png")), s.thumbnail);
    EXPECT_EQ(job, s.jobText);
    // "DecodeImage" takes the thumbnail back out of the print file.
    const std::string decode = "{\"srcPath\":" + Q("a.prn") + ",\"dstPath\":" + Q("back.png") + "}";
    EXPECT_NE(std::string::npos, Run(Word("DecodeImage", decode)).find(",DecodeImage,1,")); // a print file
    EXPECT_EQ(lwtest::ReadFile(dir.File("thumb.png")), lwtest::ReadFile(dir.File("back.png")));
}

TEST_F(KnipPrint, EveryModePrintsAPagePerLayerWithRasterForEveryInk)
{
    // Printer colour codes of the sample model's inks: C 2, M 1, Y 4, K 0, W 9. White layers print
    // in the white-only modes at the colour mode's resolution (6 at 720 x 720, 7 at 1440 x 720), so
    // a white page carries W alone and the colour page C, M, Y and K alone; in the white-and-colour
    // mode 5 both pages carry every ink.
    const std::set<int> cmyk = {0, 1, 2, 4}, w = {9}, cmykw = {0, 1, 2, 4, 9};
    WriteLut();
    const std::string luts =
        ",\"alphaWhiteLutPath\":" + Q("lut.txt") + ",\"alphaColorLutPath\":" + Q("lut.txt");
    auto white = [&](int mode, int layers, const std::string& flags) {
        return ",\"printModeWhite\":" + std::to_string(mode) +
               ",\"whiteLayerNum\":" + std::to_string(layers) + flags;
    };
    const std::string under = ",\"underWhite\":true";
    const struct
    {
        std::string name;
        int mode;
        std::string extra;
        int bits;
        std::vector<std::set<int>> pages; // the inks with dots, page by page
    } cases[] = {
        {"mode 1", 1, "", 2, {cmyk}},
        {"mode 2", 2, "", 2, {cmyk}},
        {"mode 3", 3, "", 1, {cmyk}},
        {"mode 1 over white-only 6, translucent",
         1,
         white(6, 1, under + ",\"translucent\":true" + luts),
         2,
         {w, cmyk}},
        {"mode 2 over white-only 7, translucent",
         2,
         white(7, 1, under + ",\"translucent\":true" + luts),
         2,
         {w, cmyk}},
        {"mode 2 over white-only 7, opaque", 2, white(7, 1, under), 2, {w, cmyk}},
        {"mode 1 with the design's luminance as white in 6",
         1,
         white(6, 1, ",\"monoWhite\":true"),
         2,
         {w, cmyk}},
        {"mode 2 with design and under white in 7",
         2,
         white(7, 1, under + ",\"designWhite\":true"),
         2,
         {w, cmyk}},
        {"mode 2, two white layers in 7 after colour",
         2,
         white(7, 2, under + ",\"reverseLayer\":true"),
         2,
         {cmyk, w, w}},
        {"mode 5 over white in the white-and-colour mode 5", 5, white(5, 1, under), 2, {cmykw, cmykw}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A job name makes the job settings' sum byte something other than 0.
        std::string job = Job("m.prn", c.extra + ",\"jobName\":\"every mode\"");
        job.replace(job.find("\"printModeColor\":2"), 18, "\"printModeColor\":" + std::to_string(c.mode));
        const std::string out = Run(Word("CreatePrintFile", job));
        ASSERT_EQ("0,CreatePrintFile\n", out.substr(out.rfind('\n', out.size() - 2) + 1)) << out;
        const prndump::Summary s = Parse({"m.prn"});
        const int pages = static_cast<int>(c.pages.size());
        EXPECT_EQ(pages, s.pages);
        std::map<int, std::set<int>> byPage;
        std::set<int> all;
        for (int p = 0; p < pages; ++p) {
            byPage[p + 1] = c.pages[static_cast<size_t>(p)];
            all.insert(c.pages[static_cast<size_t>(p)].begin(), c.pages[static_cast<size_t>(p)].end());
        }
        EXPECT_EQ(byPage, s.pageColours);
        std::set<int> printed;
        for (const auto& b : s.setBits)
            if (b.second > 0)
                printed.insert(b.first);
        EXPECT_EQ(all, printed);
        // The printer's view, read without prndump.
        const lwtest::PrinterStream stream =
            lwtest::ReadPrinterStream(lwtest::ReadFile(dir.File("m.prn")), c.bits);
        EXPECT_EQ("", stream.error);
        EXPECT_EQ(pages, stream.pages);
        std::set<int> dotted;
        for (const auto& colour : stream.dots)
            for (const auto& line : colour.second)
                for (unsigned char b : line.second)
                    if (b)
                        dotted.insert(colour.first);
        EXPECT_EQ(all, dotted);
    }
}

TEST_F(KnipPrint, ModesTheJobTextCannotSelect)
{
    // Print mode 0 is "no colour layer": alone the job has no layer; beside white it prints the white
    // layer only.
    auto mode = [&](const std::string& dst, const std::string& number, const std::string& extra) {
        std::string job = Job(dst, extra);
        job.replace(job.find("\"printModeColor\":2"), 18, "\"printModeColor\":" + number);
        return Word("CreatePrintFile", job);
    };
    EXPECT_EQ("5,CreatePrintFile\n", Run(mode("zero.prn", "0", "")));
    EXPECT_FALSE(Exists("zero.prn"));
    const std::string whiteOnly = ",\"printModeWhite\":7,\"whiteLayerNum\":1,\"underWhite\":true";
    EXPECT_EQ("-1,CreatePrintFile,100\n0,CreatePrintFile\n", Run(mode("w.prn", "0", whiteOnly)));
    const prndump::Summary w = Parse({"w.prn"});
    EXPECT_EQ(1, w.pages);
    EXPECT_EQ((std::map<int, std::set<int>>{{1, {9}}}), w.pageColours); // W alone
    // Custom-media modes exist only once the custom-media folder is set, which no job value does:
    // the plug-in refuses the mode and nothing is written.
    EXPECT_EQ("12,CreatePrintFile\n", Run(mode("custom.prn", "100000001", "")));
    EXPECT_FALSE(Exists("custom.prn"));
}

TEST_F(KnipPrint, SameJobSameBytesAcrossBandHeights)
{
    Run(Word("CreatePrintFile", Job("a.prn")) + Word("CreatePrintFile", Job("b.prn")));
    const std::string a = lwtest::ReadFile(dir.File("a.prn"));
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a, lwtest::ReadFile(dir.File("b.prn")));
    for (int band : {1, 7, 128}) {
        Run(Word("CreatePrintFile", Job("c.prn", ",\"bandHeight\":" + std::to_string(band))));
        EXPECT_EQ(a, lwtest::ReadFile(dir.File("c.prn"))) << "band height " << band;
    }
}

TEST_F(KnipPrint, SameBytesOverWorkerCountsAndTheOutputRing)
{
    // Ordered dither (modes 2 and 6): the dots do not depend on how the rows are split between tone
    // workers, nor the bytes on whether an output thread with a ring buffer (its size in MiB) passes
    // them on. Error diffusion (modes 1, 3, 5 and 7) keeps its error rows per worker, so there the
    // same worker count gives the same bytes.
    WriteLut();
    const std::string white =
        ",\"whiteLayerNum\":1,\"underWhite\":true,\"translucent\":true,\"alphaWhiteLutPath\":" +
        Q("lut.txt") + ",\"alphaColorLutPath\":" + Q("lut.txt");
    const std::string iniPath = module + "03R/QXRN_MODULE_MACUB.ini";
    const std::string ini = lwtest::ReadFile(iniPath);
    const struct
    {
        int colourMode, whiteMode; // colour mode 0: the white layer alone
        std::string key;
        std::vector<int> values; // the first one gives the bytes the others must give
    } cases[] = {
        {2, 0, "HT_ThreadNum", {1, 2, 5, 16}}, {2, 0, "WL_SpoolBufferSize", {0, 1, 8}},
        {0, 6, "HT_ThreadNum", {1, 3, 16}},    {1, 0, "HT_ThreadNum", {3, 3}},
        {3, 0, "HT_ThreadNum", {5, 5}},        {2, 7, "HT_ThreadNum", {4, 4}},
        {5, 5, "HT_ThreadNum", {4, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("modes " + std::to_string(c.colourMode) + " and " + std::to_string(c.whiteMode) + " " +
                     c.key);
        std::string job =
            Job("n.prn", c.whiteMode > 0 ? ",\"printModeWhite\":" + std::to_string(c.whiteMode) + white : "");
        job.replace(job.find("\"printModeColor\":2"), 18,
                    "\"printModeColor\":" + std::to_string(c.colourMode));
        const size_t at = ini.find(c.key + "=");
        ASSERT_NE(std::string::npos, at);
        std::string first;
        for (int value : c.values) {
            std::string edited = ini;
            edited.replace(at, edited.find('\n', at) - at, c.key + "=" + std::to_string(value));
            ASSERT_TRUE(lwtest::WriteFile(iniPath, edited));
            const bool twoLayers = c.colourMode > 0 && c.whiteMode > 0;
            EXPECT_EQ(std::string(twoLayers ? "-1,CreatePrintFile,50\n" : "") + // the white layer first
                          "-1,CreatePrintFile,100\n0,CreatePrintFile\n",
                      Run(Word("CreatePrintFile", job)));
            const std::string bytes = lwtest::ReadFile(dir.File("n.prn"));
            if (first.empty()) {
                first = bytes;
                Parse({"n.prn"});
            }
            EXPECT_TRUE(first == bytes) << c.key << " " << value;
        }
    }
    ASSERT_TRUE(lwtest::WriteFile(iniPath, ini));
}

TEST_F(KnipPrint, ProgressLinesOverBandsAndLayers)
{
    // 300 rows in bands of 128: rows 128, 256, 300.
    const std::string tall = Job("a.prn", ",\"resizeWidth\":20,\"resizeHeight\":300,\"bandHeight\":128");
    EXPECT_EQ("-1,CreatePrintFile,42\n-1,CreatePrintFile,85\n-1,CreatePrintFile,100\n0,CreatePrintFile\n",
              Run(Word("CreatePrintFile", tall)));
    // Two layers of 40 rows: the first layer ends at 50.
    EXPECT_EQ("-1,CreatePrintFile,25\n-1,CreatePrintFile,50\n-1,CreatePrintFile,75\n-1,CreatePrintFile,100\n"
              "0,CreatePrintFile\n",
              Run(Word("CreatePrintFile", Job("b.prn", ",\"colorLayerNum\":2,\"bandHeight\":20"))));
}

TEST_F(KnipPrint, ASignalMidJobCancelsThePageAndTheNextJobPrintsWhole)
{
    const std::string tall = TallJob("cut.prn", ",\"bandHeight\":1");
    // Held after its first progress line (KNIP's test switch) until the signal comes.
    lwtest::ChildProcess child;
    child.SetEnv("LW_KNIP_PAUSE_AT", "CreatePrintFile:progress");
    ASSERT_TRUE(child.Start(module + "KNIP"));
    ASSERT_TRUE(child.Write(Word("CreatePrintFile", tall)));
    ASSERT_TRUE(child.WaitForError("paused at CreatePrintFile:progress\n")) << child.Output().substr(0, 300);
    ASSERT_TRUE(child.Signal(SIGINT));
    ASSERT_TRUE(child.WaitForOutput("0,CreatePrintFile\n"));
    ASSERT_TRUE(child.Write(Word("CreatePrintFile", Job("after.prn"))));
    const lwtest::RunResult r = child.Finish();
    const size_t cut = r.out.find("0,CreatePrintFile\n");
    ASSERT_NE(std::string::npos, cut);
    EXPECT_EQ(std::string::npos, r.out.substr(0, cut).find(",100\n")) << "the cancelled job stopped early";
    EXPECT_EQ("-1,CreatePrintFile,100\n0,CreatePrintFile\n", r.out.substr(cut + 18));
    const std::string cancelled = lwtest::ReadFile(dir.File("cut.prn"));
    EXPECT_NE(std::string::npos, cancelled.find(std::string("\x1bLX\0\0", 5))) << "page-cancel command";
    Parse({"cut.prn"});
    EXPECT_EQ(1, Parse({"after.prn"}).pages);
}

TEST_F(KnipPrint, SplitPartsMatchTheSingleFile)
{
    const std::string two = ",\"colorLayerNum\":2";
    Run(Word("CreatePrintFile", Job("whole.prn", two)));
    const std::string out = Run(Word("CreatePrintFile", Job("j.prn", two + ",\"fileDevide\":true")));
    EXPECT_EQ(
        "-2,CreatePrintFile,1/4\n-1,CreatePrintFile,50\n-2,CreatePrintFile,2/4\n-1,CreatePrintFile,100\n"
        "-2,CreatePrintFile,3/4\n-2,CreatePrintFile,4/4\n0,CreatePrintFile\n",
        out);
    const std::vector<std::string> parts = {"j_header.prn", "j_body_0.prn", "j_body_1.prn", "j_footer.prn"};
    std::string joined;
    for (const std::string& p : parts)
        joined += lwtest::ReadFile(dir.File(p));
    EXPECT_EQ(lwtest::ReadFile(dir.File("whole.prn")), joined);
    EXPECT_EQ(2, Parse(parts).pages);
    EXPECT_FALSE(Exists("j.prn"));
}

// Split jobs whose layer counts ask for more pages than their layers print: the parts are the
// "colorLayerNum" + "whiteLayerNum" bodies a caller sends, the pages fill the first ones, the rest
// are empty, and header, bodies and footer together are the same job unsplit.
TEST_F(KnipPrint, SplitJobsWhoseLayersDoNotAddUpPrintTheSameJobUnsplit)
{
    struct Case
    {
        const char* what;
        std::string keys;
        int bodies, pages;
    } cases[] = {
        {"white layers without a white mode", ",\"whiteLayerNum\":1", 2, 1},
        {"white layers without a white mode, two colour layers", ",\"colorLayerNum\":2,\"whiteLayerNum\":2",
         4, 2},
        {"white layers with no white source", ",\"printModeWhite\":7,\"whiteLayerNum\":2", 3, 1},
        {"white layers with no white source, printed after the colour",
         ",\"printModeWhite\":7,\"whiteLayerNum\":1,\"reverseLayer\":true", 2, 1},
        {"a white-only job sending colorLayerNum 1",
         ",\"printModeColor\":0,\"printModeWhite\":7,\"whiteLayerNum\":1,\"designWhite\":true", 2, 1},
        {"a white-only job sending colorLayerNum 2",
         ",\"printModeColor\":0,\"colorLayerNum\":2,\"printModeWhite\":7,\"whiteLayerNum\":1,"
         "\"underWhite\":true",
         3, 1},
    };
    // The lines of a reply that start with the prefix.
    const auto lines = [](const std::string& out, const std::string& prefix) {
        std::istringstream in(out);
        std::string kept;
        for (std::string line; std::getline(in, line);)
            if (line.rfind(prefix, 0) == 0)
                kept += line + "\n";
        return kept;
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string whole = "whole" + std::to_string(n) + ".prn", base = "s" + std::to_string(n++);
        EXPECT_EQ("0,CreatePrintFile\n", lines(Run(Word("CreatePrintFile", Job(whole, c.keys))), "0,"));
        const std::string out =
            Run(Word("CreatePrintFile", Job(base + ".prn", c.keys + ",\"fileDevide\":true")));
        const int parts = c.bodies + 2;
        std::string partLines;
        for (int k = 1; k <= parts; ++k)
            partLines += "-2,CreatePrintFile," + std::to_string(k) + "/" + std::to_string(parts) + "\n";
        EXPECT_EQ(partLines, lines(out, "-2,"));
        EXPECT_EQ("0,CreatePrintFile\n", lines(out, "0,"));
        std::vector<std::string> names = {base + "_header.prn"};
        for (int b = 0; b < c.bodies; ++b)
            names.push_back(base + "_body_" + std::to_string(b) + ".prn");
        names.push_back(base + "_footer.prn");
        std::string joined;
        for (size_t i = 0; i < names.size(); ++i) {
            ASSERT_TRUE(Exists(names[i])) << names[i];
            const std::string bytes = lwtest::ReadFile(dir.File(names[i]));
            // Bodies past the printed pages are empty; the others hold a page each.
            if (i >= 1 && i <= static_cast<size_t>(c.bodies)) {
                EXPECT_EQ(bytes.empty(), static_cast<int>(i) > c.pages) << names[i];
            }
            joined += bytes;
        }
        EXPECT_TRUE(lwtest::ReadFile(dir.File(whole)) == joined);
        EXPECT_EQ(c.pages, Parse(names).pages);
    }
}

TEST_F(KnipPrint, InkAmountPrintsFifteenCountersAndWritesNothing)
{
    const std::string out = Run(Word("CalcInkAmount", Job("ink.prn")) +
                                Word("CalcInkAmount", Job("ink.prn", ",\"printerCode\":\"../03R\"")));
    std::istringstream lines(out);
    std::string line, ok, failed;
    while (std::getline(lines, line)) {
        if (line.rfind("0,CalcInkAmount", 0) == 0)
            ok = line;
        else if (line.find(",CalcInkAmount") != std::string::npos)
            failed = line;
    }
    EXPECT_EQ(16, std::count(ok.begin(), ok.end(), ',')); // the reply name's and fifteen counters'
    EXPECT_NE(ok, "0,CalcInkAmount,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0");
    EXPECT_EQ("8,CalcInkAmount", failed);
    EXPECT_FALSE(Exists("ink.prn"));
}

TEST_F(KnipPrint, RefusedJobsLeaveFilesAlone)
{
    lwtest::WriteFile(dir.File("keep.prn"), "keep");
    const struct
    {
        std::string job;
        std::string reply;
    } cases[] = {
        {Job("x.prn", ",\"printerCode\":\"../../tmp/x\""), "8,CreatePrintFile\n"},
        {Job("x.prn", ",\"printerCode\":\"\""), "8,CreatePrintFile\n"},
        {Job("design.png"), "5,CreatePrintFile\n"},                      // output onto the input
        {Job("x.prn.d", ",\"fileDevide\":true"), "7,CreatePrintFile\n"}, // no ".prn" to replace
        {Job("x.prn", ",\"colorLayerNum\":0"), "5,CreatePrintFile\n"},   // no layer
        {"{\"srcPath\":[" + Q("keep.prn") + "],\"dstPath\":" + Q("keep.prn") + "}", "5,CreatePrintFile\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.reply, Run(Word("CreatePrintFile", c.job))) << c.job;
    EXPECT_EQ("keep", lwtest::ReadFile(dir.File("keep.prn")));
    EXPECT_FALSE(Exists("x.prn"));
    EXPECT_FALSE(Exists("x_header.prn"));
}

TEST_F(KnipPrint, PositionsFarOffThePlatenAnswerOffThePlaten)
{
    // The job reader saturates -1e308 to the smallest 64-bit position; with every turn (whose corner
    // moves the position by the design's size) such a design lies off the platen, like one at -2^31.
    std::string input, expected;
    for (const char* angle : {"0", "90", "180", "270"})
        for (const char* key : {"imagePosX", "imagePosY"})
            for (const char* at : {"-9223372036854775808", "-1e308", "-2147483648"}) {
                input += Word("CreatePrintFile",
                              Job("x.prn", std::string(",\"angle\":") + angle + ",\"" + key + "\":" + at));
                expected += "5,CreatePrintFile\n";
            }
    // The largest positions are past the platen's end too.
    input += Word("CreatePrintFile", Job("x.prn", ",\"imagePosX\":9223372036854775807,\"angle\":90"));
    expected += "5,CreatePrintFile\n";
    EXPECT_EQ(expected, Run(input));
    EXPECT_FALSE(Exists("x.prn"));
}

TEST_F(KnipPrint, ModelFilesThatAreNotPlainFilesAnswerAtOnce)
{
    // Each model file, and each library the ini names, replaced by a named pipe answers what its
    // absence answers, without waiting for a writer that never comes.
    const std::string folder = module + "03R/";
    auto printed = [](const std::string& out) {
        const std::string end = "\n0,CreatePrintFile\n";
        return out.size() > end.size() && out.compare(out.size() - end.size(), end.size(), end) == 0;
    };
    const std::string before = Run(Word("CreatePrintFile", Job("p.prn")));
    EXPECT_TRUE(printed(before)) << before;
    ASSERT_EQ(0, std::remove(dir.File("p.prn").c_str()));
    for (const char* name :
         {"QXRN_MODULE_MACUB.ini", "QXRN_CR_03R.bin", "QXRN_PMI_03R.tdf", "QXRN_JAR_03R.tdf",
          "QXRN_WLR_03R.tdf", "libQXRN_DU17V.so", "libQXRN_WL04R.so"}) {
        const std::string path = folder + name;
        const std::string saved = path + ".saved";
        ASSERT_EQ(0, std::rename(path.c_str(), saved.c_str())) << name;
        const std::string input = Word("CreatePrintFile", Job("p.prn")) + Word("CalcInkAmount", Job("i.prn"));
        const lwtest::RunResult missing = lwtest::RunProgram(module + "KNIP", input);
        ASSERT_TRUE(lwtest::MakeFifo(path)) << name;
        const lwtest::RunResult pipe = lwtest::RunProgram(module + "KNIP", input);
        EXPECT_FALSE(pipe.timedOut) << name;
        EXPECT_EQ(missing.out, pipe.out) << name;
        EXPECT_EQ(std::string::npos, pipe.out.find("0,CreatePrintFile\n")) << name << ": " << pipe.out;
        ASSERT_EQ(0, std::remove(path.c_str()));
        ASSERT_EQ(0, std::rename(saved.c_str(), path.c_str()));
    }
    EXPECT_FALSE(Exists("p.prn"));
    const std::string restored = Run(Word("CreatePrintFile", Job("p.prn")));
    EXPECT_TRUE(printed(restored)) << restored;
}

TEST_F(KnipPrint, PageImageNamesThatArePipesAnswerAtOnce)
{
    // A named pipe at the name of a page's data file or of its description: the page image cannot be
    // opened, and the job answers at once instead of waiting for a reader that never comes.
    struct stat st;
    for (const char* folder : {"/tmp/qxrnimg", "/tmp/qxrnlog"})
        if (::stat(folder, &st) == 0)
            GTEST_SKIP() << folder << " exists and changes the dump names";
    const std::string images = dir.File("images");
    ASSERT_EQ(0, ::mkdir(images.c_str(), 0700));
    const std::string iniPath = module + "03R/QXRN_MODULE_MACUB.ini";
    ASSERT_TRUE(lwtest::WriteFile(iniPath, lwtest::ReadFile(iniPath) + "IB=" + images + "\n"));
    // A first job shows the names: the description and the data file of the halftoned page ("HT[0]")
    // and of the conversion's ink amounts ("INK[0]").
    EXPECT_EQ("-1,CreatePrintFile,100\n0,CreatePrintFile\n", Run(Word("CreatePrintFile", Job("p.prn"))));
    const std::vector<std::string> names = lwtest::ListFolder(images);
    ASSERT_EQ(4u, names.size());
    const size_t head = 1 + DumpStamp(0).size(); // a backslash, then the stamp
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        ASSERT_EQ("\\ZOD2_", name.substr(0, 6));
        for (const std::string& old : lwtest::ListFolder(images))
            ASSERT_EQ(0, std::remove((images + "/" + old).c_str()));
        // The pipe under this hour's stamp and the next one's, where a job started late would look.
        const std::time_t now = std::time(nullptr);
        for (const std::string& when : {DumpStamp(now), DumpStamp(now + 3600)})
            ASSERT_TRUE(lwtest::MakeFifo(images + "/\\" + when + name.substr(head)));
        const lwtest::RunResult r =
            lwtest::RunProgram(module + "KNIP", Word("CreatePrintFile", Job("q.prn")));
        ASSERT_FALSE(r.timedOut);
        EXPECT_EQ("9,CreatePrintFile\n", r.out);
        EXPECT_FALSE(Exists("q.prn"));
    }
}

TEST_F(KnipPrint, ReusedPrintFileIsCopiedAndPatched)
{
    const std::string mark = std::string("abcDN\x05", 6);
    // The copy goes in chunks of 1 MiB: a mark, or the bytes after it, may straddle two.
    const std::string mib(std::size_t(1) << 20, 'x');
    const std::string patch("\0\0\1", 3);
    const struct
    {
        std::string in, out;
    } cases[] = {
        {"no mark here", "no mark here"},
        {mark + "xyz!", std::string("abcDN\x05\x00\x00\x01!", 10)},
        {mark, std::string("abcDN\x05\x00\x00\x01", 9)},
        {"DDN\x05zzzz", std::string("DDN\x05\x00\x00\x01z", 8)},
        {mib.substr(2) + "DN\x05xyz!DN\x05"
                         "abc",
         mib.substr(2) + "DN\x05" + patch +
             "!DN\x05"
             "abc"},
        {mib.substr(4) + "DN\x05xyz!", mib.substr(4) + "DN\x05" + patch + "!"},
    };
    for (const auto& c : cases) {
        lwtest::WriteFile(dir.File("old.PRN"), c.in);
        const std::string job = "{\"srcPath\":[" + Q("old.PRN") + "],\"dstPath\":" + Q("new.prn") + "}";
        EXPECT_EQ("0,CreatePrintFile\n", Run(Word("CreatePrintFile", job)));
        EXPECT_EQ(c.out, lwtest::ReadFile(dir.File("new.prn")));
        EXPECT_EQ(c.in, lwtest::ReadFile(dir.File("old.PRN")));
    }
}

TEST_F(KnipPrint, ReusedPrintFileFailures)
{
    const std::string mark = std::string("abcDN\x05xyz", 9);
    lwtest::WriteFile(dir.File("old.prn"), mark);
    auto job = [&](const std::string& src, const std::string& dst) {
        return Word("CreatePrintFile", "{\"srcPath\":[" + Q(src) + "],\"dstPath\":" + Q(dst) + "}");
    };
    // A copy that cannot be made answers 9 and leaves no destination.
    EXPECT_EQ("9,CreatePrintFile\n", Run(job("none.prn", "new.prn")));
    EXPECT_FALSE(Exists("new.prn"));
    EXPECT_EQ("9,CreatePrintFile\n", Run(job("old.prn", "nofolder/new.prn")));

    // A source cut short while it is copied answers 9 and leaves no destination. The source is large
    // and sparse (long to copy, nothing on disk) and is cut as soon as the temporary destination
    // appears, long before the copy could end.
    const std::string big = dir.File("big.prn");
    {
        std::FILE* f = std::fopen(big.c_str(), "wb");
        ASSERT_NE(nullptr, f);
        ASSERT_EQ(3u, std::fwrite("DN\x05", 1, 3, f));
        ASSERT_EQ(0, std::fclose(f));
        ASSERT_EQ(0, ::truncate(big.c_str(), off_t(4) << 30));
    }
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, dir.Path().c_str(), IN_CREATE), 0);
    lwtest::ChildProcess child;
    ASSERT_TRUE(child.Start(module + "KNIP"));
    ASSERT_TRUE(child.Write(job("big.prn", "cut.prn")));
    const bool copying = AwaitCreated(watch, ".cut.prn.", lwtest::HangSeconds());
    ASSERT_EQ(0, ::truncate(big.c_str(), 1000));
    ::close(watch);
    const lwtest::RunResult cut = child.Finish();
    ASSERT_TRUE(copying) << "no temporary destination appeared";
    EXPECT_EQ("9,CreatePrintFile\n", cut.out) << cut.err;
    for (const std::string& name : lwtest::ListFolder(dir.Path()))
        EXPECT_EQ(std::string::npos, name.find("cut.prn")) << name;

    // The copy is marked as it is written and never opened again: a destination the user may write but
    // not read takes the whole marked copy and keeps its permissions. Root runs KNIP without the right
    // to override them.
    lwtest::WriteFile(dir.File("wo.prn"), "old content");
    ASSERT_EQ(0, ::chmod(dir.File("wo.prn").c_str(), 0200));
    std::vector<std::string> args;
    std::string program = module + "KNIP";
    if (::geteuid() == 0) {
        struct stat st;
        if (::stat("/usr/bin/setpriv", &st) != 0)
            GTEST_SKIP() << "no setpriv to drop the file-permission override of root";
        args = {"--bounding-set=-dac_override,-dac_read_search", program};
        program = "/usr/bin/setpriv";
    }
    const lwtest::RunResult r = lwtest::RunProgram(program, job("old.prn", "wo.prn"), args);
    EXPECT_EQ("0,CreatePrintFile\n", r.out) << r.err;
    struct stat st;
    ASSERT_EQ(0, ::stat(dir.File("wo.prn").c_str(), &st));
    EXPECT_EQ(0200u, st.st_mode & 07777);
    ASSERT_EQ(0, ::chmod(dir.File("wo.prn").c_str(), 0600));
    EXPECT_EQ(std::string("abcDN\x05\0\0\1", 9), lwtest::ReadFile(dir.File("wo.prn")));
}

TEST_F(KnipPrint, CancelledSplitJobEndsInTheFooter)
{
    const std::string tall = TallJob("j.prn", ",\"bandHeight\":1,\"colorLayerNum\":2,\"fileDevide\":true");
    // Held after its first progress line (KNIP's test switch) until the signal comes.
    lwtest::ChildProcess child;
    child.SetEnv("LW_KNIP_PAUSE_AT", "CreatePrintFile:progress");
    ASSERT_TRUE(child.Start(module + "KNIP"));
    ASSERT_TRUE(child.Write(Word("CreatePrintFile", tall)));
    ASSERT_TRUE(child.WaitForError("paused at CreatePrintFile:progress\n")) << child.Output().substr(0, 300);
    ASSERT_TRUE(child.Signal(SIGINT));
    const lwtest::RunResult r = child.Finish();
    // The part lines without the progress lines: the first body, the second (written empty), the
    // footer, then the end.
    std::string parts;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("-1,", 0) != 0)
            parts += line + "\n";
    EXPECT_EQ(
        "-2,CreatePrintFile,1/4\n-2,CreatePrintFile,2/4\n-2,CreatePrintFile,3/4\n-2,CreatePrintFile,4/4\n"
        "0,CreatePrintFile\n",
        parts);
    EXPECT_EQ(std::string::npos, r.out.find(",50\n")) << "the job stopped in its first layer";
    // The second body is empty, so no earlier job's body stays under its name; the cancelled page
    // ends in the first.
    EXPECT_TRUE(Exists("j_header.prn"));
    EXPECT_TRUE(Exists("j_body_1.prn"));
    EXPECT_EQ("", lwtest::ReadFile(dir.File("j_body_1.prn")));
    EXPECT_FALSE(Exists("j.prn"));
    const std::string body = lwtest::ReadFile(dir.File("j_body_0.prn"));
    EXPECT_NE(std::string::npos, body.find(std::string("\x1bLX\0\0", 5))) << "page-cancel command";
    EXPECT_FALSE(lwtest::ReadFile(dir.File("j_footer.prn")).empty());
    Parse({"j_header.prn", "j_body_0.prn", "j_footer.prn"});
}

// The ink duties (619) a job sets for each page, from the API trace of its render instance.
// The thumbnail block (the panel, the thumbnail, the job text at three bytes per byte and 20 bytes)
// holds at most 16 MiB. A panel that makes it exactly that long prints whole: prndump and "DecodeImage"
// take the panel, the thumbnail and the job text back out. One byte more answers 15 before anything
// is read or written, and so do a thumbnail past the bound and a 64 GiB sparse panel.
TEST_F(KnipPrint, AThumbnailBlockUpTo16MiBPrintsWholeAndALargerOneAnswers15)
{
    const uint64_t bound = uint64_t(16) << 20;
    const std::string thumb = lwtest::ReadFile(dir.File("thumb.png"));
    // Every job text below is as long as this one: the names differ in no length.
    auto job = [&](const std::string& dst, const std::string& panel, const std::string& thumbnail) {
        return Job(dst, ",\"panelPath\":" + Q(panel) + ",\"thumbnailPath\":" + Q(thumbnail));
    };
    const std::string exact = job("e.prn", "big.png", "thumb.png");
    const uint64_t panelBytes = bound - 20 - thumb.size() - 3 * exact.size();
    std::string panel(static_cast<size_t>(panelBytes), '\0');
    for (size_t i = 0; i < panel.size(); ++i)
        panel[i] = static_cast<char>(i * 131 + (i >> 16));
    ASSERT_TRUE(lwtest::WriteFile(dir.File("big.png"), panel));
    ASSERT_TRUE(lwtest::WriteFile(dir.File("bi1.png"), panel + "!"));
    ASSERT_TRUE(lwtest::WriteFile(dir.File("th1.png"), std::string(static_cast<size_t>(bound), 'T')));
    ASSERT_TRUE(lwtest::WriteFile(dir.File("hug.png"), ""));
    ASSERT_EQ(0, ::truncate(dir.File("hug.png").c_str(), off_t(64) << 30));
    const std::string refused[][3] = {{"o.prn", "bi1.png", "thumb.png"},
                                      {"t.prn", "panel.png", "th1.png"},
                                      {"h.prn", "hug.png", "thumb.png"}};
    std::string words = Word("CreatePrintFile", exact),
                expected = "-1,CreatePrintFile,100\n0,CreatePrintFile\n";
    for (const auto& r : refused) {
        words += Word("CreatePrintFile", job(r[0], r[1], r[2]));
        expected += "15,CreatePrintFile\n";
    }
    EXPECT_EQ(expected, Run(words));
    for (const auto& r : refused)
        EXPECT_FALSE(Exists(r[0])) << r[1] << " " << r[2];

    // prndump reads the block whole.
    const lwtest::RunResult dump = lwtest::RunProgram(LW_BINARY_DIR "/tools/prndump/prndump", "",
                                                      {dir.File("e.prn"), "--thumbnail", dir.File("out")});
    EXPECT_EQ(0, dump.exitCode) << dump.out << dump.err;
    EXPECT_TRUE(panel == lwtest::ReadFile(dir.File("out/panel.png")));
    EXPECT_EQ(thumb, lwtest::ReadFile(dir.File("out/thumbnail.png")));
    EXPECT_EQ(exact, lwtest::ReadFile(dir.File("out/job.json")));
    // So does "DecodeImage": the thumbnail and the job text.
    const std::string decode = "{\"srcPath\":" + Q("e.prn") + ",\"dstPath\":" + Q("back.png") +
                               ",\"jsonPath\":" + Q("back.json") + "}";
    EXPECT_EQ(0u, Run(Word("DecodeImage", decode)).rfind("0,DecodeImage,1,8,8,", 0));
    EXPECT_EQ(thumb, lwtest::ReadFile(dir.File("back.png")));
    EXPECT_EQ(exact, lwtest::ReadFile(dir.File("back.json")));
}

// A table whose last line has no line feed and runs on for 256 MiB (a sparse file) runs past the MiB a
// table is read from: refused (17), with nothing printed. KNIP runs under a data limit of 100 MiB, far
// below what that line read whole would take.
TEST_F(KnipPrint, ALutLineRunningPastTheTablesMebibyteIsRefusedInBoundedMemory)
{
    WriteLut();
    std::string head;
    for (int i = 0; i < 255; ++i)
        head += std::to_string(i) + "\n";
    head += "255";
    ASSERT_TRUE(lwtest::WriteFile(dir.File("long.txt"), head));
    ASSERT_EQ(0, ::truncate(dir.File("long.txt").c_str(),
                            static_cast<off_t>(head.size() + (std::size_t(256) << 20))));
    auto job = [&](const std::string& dst, const std::string& lut) {
        return Word(
            "CreatePrintFile",
            Job(dst, ",\"printModeWhite\":6,\"whiteLayerNum\":1,\"underWhite\":true,\"translucent\":true,"
                     "\"alphaWhiteLutPath\":" +
                         Q(lut) + ",\"alphaColorLutPath\":" + Q(lut)));
    };
    // The sanitizers' shadow memory conflicts with a data limit: there the result alone is checked.
#if defined(LW_SANITIZED)
    const std::string limit = "";
#else
    const std::string limit = "ulimit -d 102400 && ";
#endif
    const lwtest::RunResult r =
        lwtest::RunProgram("/bin/sh", job("plain.prn", "lut.txt") + job("long.prn", "long.txt"),
                           {"-c", limit + "exec \"$0\"", module + "KNIP"});
    EXPECT_EQ("-1,CreatePrintFile,50\n-1,CreatePrintFile,100\n0,CreatePrintFile\n17,CreatePrintFile\n", r.out)
        << r.err;
    EXPECT_FALSE(lwtest::ReadFile(dir.File("plain.prn")).empty());
    EXPECT_EQ("", lwtest::ReadFile(dir.File("long.prn")));
}

TEST_F(KnipPrint, InkDutiesOfTwoLayersWithDifferentModes)
{
    const std::string logs = TraceFolder();
    if (logs.empty())
        GTEST_SKIP() << "/tmp/qxrnlog exists and takes precedence over the ini's log folder";
    WriteLut();
    // White (mode 4) under colour (mode 2): the white page first; 10 % more cyan, 20 % more white.
    const std::string job = Job("d.prn", ",\"printModeWhite\":4,\"whiteLayerNum\":1,\"underWhite\":true,"
                                         "\"translucent\":true,\"alphaWhiteLutPath\":" +
                                             Q("lut.txt") + ",\"alphaColorLutPath\":" + Q("lut.txt") +
                                             ",\"dutyC\":10,\"dutyDesignW\":20");
    const std::string reply = Run(Word("CreatePrintFile", job));
    ASSERT_EQ("-1,CreatePrintFile,50\n-1,CreatePrintFile,100\n0,CreatePrintFile\n", reply) << Errors(logs);
    // The print job's instance runs the two pages in repeat mode.
    const std::string trace = PrintTrace(logs);
    ASSERT_FALSE(trace.empty());
    // Each page's duties start from the values 619 holds: the second page adds its percentages to the
    // first's. Cyan 1024 + 10 % = 1126, then 1126 + 10 % = 1238; white 1024 + 20 % = 1228, then 1228 + 20 % =
    // 1473.
    EXPECT_EQ(
        (std::vector<std::string>{"page 1: 1126 1024 1024 1024 1228 ", "page 2: 1238 1024 1024 1024 1473 "}),
        ValuesByPage(trace, 619, 5))
        << trace.substr(0, 4000);
}

// The drying time (701) goes to the render plug-in before each page of a job of several layers: the
// job's value between layers, 0 before the last; a value the print mode refuses fails the job.
TEST_F(KnipPrint, DryingTimeBetweenLayersFromTheApiTrace)
{
    const std::string logs = TraceFolder();
    if (logs.empty())
        GTEST_SKIP() << "/tmp/qxrnlog exists and takes precedence over the ini's log folder";
    const std::string whiteUnder = ",\"printModeWhite\":7,\"whiteLayerNum\":1,\"underWhite\":true";
    const struct
    {
        const char* name;
        std::string extra;
        std::string reply; // the result line
        std::vector<std::string> values;
    } cases[] = {
        {"white under two colour layers",
         whiteUnder + ",\"colorLayerNum\":2,\"dryingTime\":600",
         "0",
         {"page 1: 600 ", "page 2: 600 ", "page 3: 0 "}},
        {"no drying time", ",\"colorLayerNum\":3,\"dryingTime\":0", "0", {}},
        {"one layer", ",\"dryingTime\":5", "0", {}},
        // The first page's value is refused and the job ends there.
        {"above the print mode's range", ",\"colorLayerNum\":3,\"dryingTime\":601", "12", {"page 1: 601 "}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& name : lwtest::ListFolder(logs))
            ASSERT_EQ(0, std::remove((logs + "/" + name).c_str()));
        const std::string out = Run(Word("CreatePrintFile", Job("dry.prn", c.extra)));
        EXPECT_EQ(c.reply + ",CreatePrintFile\n", out.substr(out.rfind('\n', out.size() - 2) + 1))
            << Errors(logs);
        EXPECT_EQ(c.reply == "0", Exists("dry.prn"));
        std::remove(dir.File("dry.prn").c_str());
        const std::string trace = PrintTrace(logs);
        ASSERT_FALSE(trace.empty());
        EXPECT_EQ(c.values, ValuesByPage(trace, 701, 1));
    }
}

} // namespace
