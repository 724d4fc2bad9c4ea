// KNIP's test-only pause at a cancel point (LW_KNIP_PAUSE_AT): it holds the named command once, at the
// named point, until a termination signal comes, and nothing else.
#include "KnipTest.h"

#include <csignal>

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
        child.SetEnv("LW_KNIP_PAUSE_AT", std::string(c.command) + ":read");
        ASSERT_TRUE(child.Start(knip));
        ASSERT_TRUE(child.Write(word));
        ASSERT_TRUE(child.WaitForError("paused at " + std::string(c.command) + ":read\n"));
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
