// KNIP's test-only pause at a cancel point (LW_KNIP_PAUSE_AT): it holds the named command once, at the
// named point, until a termination signal comes, and nothing else.
#include "KnipTest.h"
#include "PipelineFixtures.h"
#include "support/Fixtures.h"

#include <algorithm>
#include <csignal>
#include <sys/stat.h>

namespace {

class KnipCancelPause : public KnipTest
{
protected:
    KnipCancelPause() : KnipTest({"KNIP", "03R"}) {}
    void SetUp() override
    {
        KnipTest::SetUp();
        if (HasFatalFailure())
            return;
        CI::TImageInfo info(40, 200, 4);
        info.SetType(CI::RGBA);
        info.SetBitsPerSample(8);
        info.SetResX(360);
        info.SetResY(360);
        WriteRows("design.png", info, 200, std::vector<unsigned char>(40 * 4, 200));
    }
    // A decode in bands of 8 rows into dst.
    std::string Decode(const std::string& dst) const
    {
        return Word("DecodeImage", "{\"srcPath\":" + Q("design.png") + ",\"dstPath\":" + Q(dst) +
                                       ",\"resizeWidth\":40,\"resizeHeight\":200,\"srcResX\":360,"
                                       "\"srcResY\":360,\"bandHeight\":8}");
    }
    std::string Panel() const
    {
        return Word("CreatePanel", "{\"srcPath\":" + Q("design.png") + ",\"dstPath\":" + Q("panel.png") +
                                       ",\"resizeWidth\":40,\"resizeHeight\":100,\"platenWidth\":140,"
                                       "\"platenHeight\":168}");
    }
    // Starts KNIP held once at `at` ("command:point"), writes `word` and waits until it is held there.
    ::testing::AssertionResult StartHeld(lwtest::ChildProcess& child, const std::string& at,
                                         const std::string& word) const
    {
        child.SetEnv("LW_KNIP_PAUSE_AT", at);
        if (!child.Start(knip))
            return ::testing::AssertionFailure() << "KNIP did not start";
        if (!child.Write(word))
            return ::testing::AssertionFailure() << "the word was not written";
        if (!child.WaitForError("paused at " + at + "\n"))
            return ::testing::AssertionFailure() << "not held at " << at;
        return ::testing::AssertionSuccess();
    }
};

TEST_F(KnipCancelPause, HoldsTheNamedCommandOnceAtTheNamedPointUntilASignal)
{
    const std::string whole = lwtest::RunProgram(knip, Decode("whole.png")).out;
    ASSERT_EQ(0u, whole.rfind("0,DecodeImage,", 0)) << whole;
    lwtest::ChildProcess child;
    child.SetEnv("LW_KNIP_PAUSE_AT", "DecodeImage:band");
    ASSERT_TRUE(child.Start(knip));
    // Another command with bands of its own passes the point unheld.
    ASSERT_TRUE(child.Write(Panel() + Decode("cut.png")));
    ASSERT_TRUE(child.WaitForError("paused at DecodeImage:band\n"));
    ASSERT_TRUE(child.WaitForOutput("0,CreatePanel\n"));
    EXPECT_EQ("0,CreatePanel\n", child.Output()) << "the decode is held: no reply yet";
    ASSERT_TRUE(child.Signal(SIGTERM));
    ASSERT_TRUE(child.WaitForOutput(",DecodeImage,"));
    // Once: the same command again runs whole, unheld, in the same KNIP.
    ASSERT_TRUE(child.Write(Decode("again.png")));
    const lwtest::RunResult r = child.Finish();
    EXPECT_EQ(0, r.exitCode);
    EXPECT_EQ("0,CreatePanel\n" + whole + whole, r.out);
    EXPECT_EQ("paused at DecodeImage:band\n", r.err);
    EXPECT_FALSE(lwtest::ReadFile(dir.File("cut.png")) == lwtest::ReadFile(dir.File("whole.png")))
        << "cut at the point";
    EXPECT_TRUE(lwtest::ReadFile(dir.File("again.png")) == lwtest::ReadFile(dir.File("whole.png")));
}

TEST_F(KnipCancelPause, APrintJobHeldBeforeItsFirstPagePrintsNoPage)
{
    const std::string job = Word(
        "CreatePrintFile", "{\"printerCode\":\"03R\",\"srcPath\":[" + Q("design.png") +
                               "],\"srcType\":[50],\"dstPath\":" + Q("p.prn") + ",\"tmpPath\":" + Q("t.png") +
                               ",\"printModeColor\":2,\"colorLayerNum\":1,\"resizeWidth\":40,"
                               "\"resizeHeight\":200,\"platenWidth\":400,\"platenHeight\":400}");
    lwtest::ChildProcess child;
    child.SetEnv("LW_KNIP_PAUSE_AT", "CreatePrintFile:page");
    ASSERT_TRUE(child.Start(knip));
    ASSERT_TRUE(child.Write(job));
    ASSERT_TRUE(child.WaitForError("paused at CreatePrintFile:page\n"));
    ASSERT_TRUE(child.Signal(SIGINT));
    ASSERT_TRUE(child.Write(job));
    const lwtest::RunResult r = child.Finish();
    // No progress line before the first answer: no band was printed; the next job prints whole.
    EXPECT_EQ(0u, r.out.rfind("0,CreatePrintFile\n-1,CreatePrintFile,", 0)) << r.out.substr(0, 200);
    EXPECT_NE(std::string::npos, r.out.find("-1,CreatePrintFile,100\n0,CreatePrintFile\n"));
}

// A command held where it reads a file outside a band loop (a lookup table, a raw dump, a print file
// searched for its thumbnail) stops reading at the signal: the print job prints no page, the preview
// writes no file, the checks answer flag 0 (not shown), the decode finds no thumbnail (20). The same
// word again, unheld, runs whole.
TEST_F(KnipCancelPause, ACommandHeldWhileItReadsAFileStopsThere)
{
    std::string table;
    for (int i = 0; i < 256; ++i)
        table += std::to_string(i) + "\n";
    ASSERT_TRUE(lwtest::WriteFile(dir.File("lut.txt"), table));
    ASSERT_TRUE(lwtest::WriteFile(dir.File("clear.raw"), std::string(8 << 10, '\0')));
    ASSERT_TRUE(lwtest::WriteFile(dir.File("clear2.raw"), std::string(8 << 10, '\0')));
    const std::string translucent =
        ",\"underWhite\":true,\"translucent\":true,\"alphaWhiteLutPath\":" + Q("lut.txt") +
        ",\"alphaColorLutPath\":" + Q("lut.txt");
    const std::string print = "{\"printerCode\":\"03R\",\"srcPath\":[" + Q("design.png") +
                              "],\"srcType\":[50],\"tmpPath\":" + Q("t.png") +
                              ",\"printModeColor\":2,\"colorLayerNum\":1,\"printModeWhite\":7,"
                              "\"whiteLayerNum\":1,\"resizeWidth\":40,\"resizeHeight\":200,"
                              "\"platenWidth\":400,\"platenHeight\":400";
    // A print file with a thumbnail block to decode.
    ASSERT_EQ(std::vector<std::string>{"0,CreatePrintFile"},
              Results(Word("CreatePrintFile", print + ",\"dstPath\":" + Q("thumb.prn") +
                                                  ",\"panelPath\":" + Q("design.png") +
                                                  ",\"thumbnailPath\":" + Q("design.png") + "}")));
    struct Case
    {
        const char* command;
        std::string job;
        std::string cancelled; // the held word's first result line
        const char* unwritten; // a file the held word leaves unwritten and the next writes, or null
    };
    const Case cases[] = {
        {"CreatePrintFile", print + ",\"dstPath\":" + Q("p.prn") + translucent + "}", "0,CreatePrintFile",
         nullptr},
        {"TranslateColor",
         "{\"srcPath\":" + Q("design.png") + ",\"dstPath\":" + Q("colour.png") +
             ",\"tmpPath\":" + Q("t.png") + translucent + "}",
         "0,TranslateColor", "colour.png"},
        {"AnalyzeTransparentImage", "{\"srcPath\":" + Q("clear.raw") + "}", "0,AnalyzeTransparentImage,0,",
         nullptr},
        {"CompareSameImage",
         "{\"beforeSrcPath\":" + Q("clear.raw") + ",\"afterSrcPath\":" + Q("clear2.raw") + "}",
         "0,CompareSameImage,0,", nullptr},
        {"DecodeImage",
         "{\"srcPath\":" + Q("thumb.prn") + ",\"dstPath\":" + Q("thumb.png") +
             ",\"jsonPath\":" + Q("job.json") + "}",
         "20,DecodeImage,1,0,0,0,0,0,360,360,0,", "thumb.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const std::string word = Word(c.command, c.job);
        lwtest::ChildProcess child;
        ASSERT_TRUE(StartHeld(child, std::string(c.command) + ":read", word));
        ASSERT_TRUE(child.Signal(SIGTERM));
        ASSERT_TRUE(child.WaitForOutput("\n"));
        if (c.unwritten) {
            EXPECT_EQ("", lwtest::ReadFile(dir.File(c.unwritten))) << c.unwritten;
        }
        ASSERT_TRUE(child.Write(word));
        const lwtest::RunResult r = child.Finish();
        // Nothing before the held word's answer: no progress line, no page.
        EXPECT_EQ(0u, r.out.rfind(c.cancelled + "\n", 0)) << r.out.substr(0, 200);
        const std::string whole = lwtest::RunProgram(knip, word).out;
        EXPECT_EQ(c.cancelled + "\n" + whole, r.out);
        if (c.unwritten) {
            EXPECT_NE("", lwtest::ReadFile(dir.File(c.unwritten))) << c.unwritten;
        }
    }
}

// The long copies of a command hear a cancel: a reprint copying its print file to "dstPath", and
// "DecodeImage" unpacking a project container. Held at their first MiB ("read") and signalled, they
// write nothing: what was at each destination stays as it was and no temporary file is left. The
// reprint answers as a cancelled print job (0), the container's decode 0 with no sizes. The same word
// again, unheld, writes everything.
TEST_F(KnipCancelPause, ACopyHeldAtItsFirstMiBWritesNothingAndLeavesTheOlderFiles)
{
    // A 3 MiB print file with the reprint mark, and a container: thumbnail, job text and two records.
    std::string prn(std::size_t(3) << 20, 'x');
    prn.replace(1000, 3, "DN\x05");
    ASSERT_TRUE(lwtest::WriteFile(dir.File("old.prn"), prn));
    const fixtures::Bytes thumb = fixtures::ReadFile(dir.File("design.png"));
    fixtures::Bytes knr = fixtures::ThumbnailBlock({}, thumb, "%7B%22a%22%3A1%7D");
    for (const char* name : {"one.bin", "two.bin"}) {
        const fixtures::Bytes record = fixtures::KnrRecord(name, fixtures::Pattern(std::size_t(2) << 20, 7));
        knr.insert(knr.end(), record.begin(), record.end());
    }
    fixtures::WriteFile(dir.File("project.knr"), knr);
    ASSERT_EQ(0, ::mkdir(dir.File("work").c_str(), 0755));
    struct Case
    {
        const char* command;
        std::string job;
        std::string cancelled;            // the held word's answer
        std::vector<const char*> outputs; // files holding "older" before the word
        std::vector<const char*> written; // files the unheld word writes
    };
    const Case cases[] = {
        {"CreatePrintFile",
         "{\"srcPath\":[" + Q("old.prn") + "],\"dstPath\":" + Q("copy.prn") + "}",
         "0,CreatePrintFile",
         {"copy.prn"},
         {"copy.prn"}},
        {"DecodeImage",
         "{\"srcPath\":" + Q("project.knr") + ",\"dstPath\":" + Q("decoded.png") +
             ",\"tmpPath\":" + Q("thumb.png") + ",\"jsonPath\":" + Q("job.json") + ",\"composeWorkPath\":\"" +
             dir.File("work/") + "\",\"platenWidth\":100,\"platenHeight\":100}",
         "0,DecodeImage,2,0,0,0,0,0,360,360,0,",
         {"decoded.png", "thumb.png", "job.json"},
         {"decoded.png", "thumb.png", "job.json", "work/one.bin", "work/two.bin"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        for (const char* name : c.outputs)
            ASSERT_TRUE(lwtest::WriteFile(dir.File(name), "older"));
        const std::vector<std::string> before = lwtest::ListFolder(dir.Path());
        const std::string word = Word(c.command, c.job);
        lwtest::ChildProcess child;
        ASSERT_TRUE(StartHeld(child, std::string(c.command) + ":read", word));
        ASSERT_TRUE(child.Signal(SIGTERM));
        ASSERT_TRUE(child.WaitForOutput("\n"));
        EXPECT_EQ(c.cancelled + "\n", child.Output());
        for (const char* name : c.outputs)
            EXPECT_EQ("older", lwtest::ReadFile(dir.File(name))) << name;
        EXPECT_EQ(before, lwtest::ListFolder(dir.Path()));
        EXPECT_EQ(std::vector<std::string>{}, lwtest::ListFolder(dir.File("work")));
        // Unheld, the same word writes every file.
        ASSERT_TRUE(child.Write(word));
        const lwtest::RunResult r = child.Finish();
        EXPECT_EQ(0u, r.out.rfind(c.cancelled + "\n0," + c.command, 0)) << r.out;
        for (const char* name : c.written)
            EXPECT_NE("older", lwtest::ReadFile(dir.File(name))) << name;
    }
    std::string marked = prn;
    marked.replace(1003, 3, std::string("\0\0\1", 3));
    EXPECT_TRUE(marked == lwtest::ReadFile(dir.File("copy.prn"))) << "copied whole, with the reprint mark";
    EXPECT_TRUE(fixtures::Pattern(std::size_t(2) << 20, 7) == fixtures::ReadFile(dir.File("work/two.bin")));
}

// The two commands that turn pixels into a PNG hear a cancel before their rows too, and write the PNG
// at its full size with transparent rows where they stopped, answering as usual: "CreatePngFile" held
// before the first MiB of its dump, "DecodeImage" held in its scan of a transparent design's alpha
// (before it opened its output). The same word again, unheld, writes the whole image.
TEST_F(KnipCancelPause, APngConversionHeldBeforeItsRowsWritesTheFullSizeWithTransparentRows)
{
    const fixtures::Bytes noise = fixtures::Pattern(std::size_t(512) * 1024 * 4, 5);
    ASSERT_TRUE(lwtest::WriteFile(dir.File("dump.raw"), std::string(noise.begin(), noise.end())));
    // Transparent throughout: the decode scans every row's alpha before it writes any.
    pipetest::WritePng(dir.File("clear.png"), pipetest::MakeImage(40, 3000, 4, 0), 360);
    struct Case
    {
        const char* command;
        const char* point;
        std::string job;
        const char* png;
        int64_t width, height;
    };
    const Case cases[] = {
        {"CreatePngFile", "read",
         "{\"srcPath\":" + Q("dump.raw") + ",\"dstPath\":" + Q("dump.png") +
             ",\"resizeWidth\":512,\"resizeHeight\":1024}",
         "dump.png", 512, 1024},
        {"DecodeImage", "band",
         "{\"srcPath\":" + Q("clear.png") + ",\"dstPath\":" + Q("clear_out.png") +
             ",\"resizeWidth\":40,\"resizeHeight\":3000,\"bandHeight\":8}",
         "clear_out.png", 40, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const std::vector<std::string> before = lwtest::ListFolder(dir.Path());
        const std::string word = Word(c.command, c.job);
        lwtest::ChildProcess child;
        ASSERT_TRUE(StartHeld(child, std::string(c.command) + ":" + c.point, word));
        if (std::string(c.command) == "DecodeImage") {
            EXPECT_EQ(before, lwtest::ListFolder(dir.Path())) << "held before the output is opened";
        }
        ASSERT_TRUE(child.Signal(SIGTERM));
        ASSERT_TRUE(child.WaitForOutput("\n"));
        const std::string cancelled = child.Output();
        pipetest::Image image;
        ASSERT_TRUE(pipetest::ReadPng(dir.File(c.png), image, 4));
        EXPECT_EQ(c.width, image.width);
        EXPECT_EQ(c.height, image.height);
        const std::size_t pixels = std::size_t(c.width) * std::size_t(c.height);
        const std::size_t blank = std::size_t(std::count(image.px.begin(), image.px.end(), 0));
        if (std::string(c.command) == "CreatePngFile") {
            EXPECT_EQ(pixels * 4, blank) << "no row read: every byte 0";
        } else {
            EXPECT_LE(pixels * 4 - std::size_t(8 * 40 * 4), blank) << "a band at most, the rest transparent";
        }
        ASSERT_TRUE(child.Write(word));
        const lwtest::RunResult r = child.Finish();
        EXPECT_EQ(cancelled + cancelled, r.out) << "the same answer, cancelled or not";
        ASSERT_TRUE(pipetest::ReadPng(dir.File(c.png), image, 4));
        EXPECT_GT(pixels * 4, std::size_t(std::count(image.px.begin(), image.px.end(), 0)))
            << "written whole";
    }
}

TEST_F(KnipCancelPause, AnyOtherSwitchHoldsNothing)
{
    const std::string whole = lwtest::RunProgram(knip, Decode("whole.png")).out;
    for (const char* setting : {"", "DecodeImage", "DecodeImage:", ":band", "DecodeImage:page",
                                "CreatePanel:band:1", "decodeimage:band"}) {
        SCOPED_TRACE(setting);
        const lwtest::RunResult r = lwtest::RunProgram(knip, Decode("d.png"), {}, lwtest::kHangSeconds,
                                                       {{"LW_KNIP_PAUSE_AT", setting}});
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(whole, r.out);
        EXPECT_EQ("", r.err);
    }
}

} // namespace
