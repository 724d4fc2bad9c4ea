// KNIP run from a copy of the module directory over its real standard input and output.
#include "ChildProcess.h"
#include "TestFiles.h"
#include "URLEncoder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

namespace {

// Copies KNIP out of the module directory (copied, not linked) and returns its path.
std::string CopyKnip(const lwtest::TempDir& dir)
{
    const std::string module = lwtest::CopyModuleDir(LW_MODULE_DIR, dir.File("module"), {"KNIP"});
    return module.empty() ? std::string() : module + "KNIP";
}

} // namespace

TEST(KnipProcess, ExitStatusIsTheLastResultAndUnknownCommandsAreSilent)
{
    lwtest::TempDir dir;
    const std::string knip = CopyKnip(dir);
    ASSERT_FALSE(knip.empty());
    struct Case
    {
        const char* input;
        int exitCode;
    };
    const Case cases[] = {
        {"", 0}, {"\n \n", 0}, {"NoSuchCommand,%7B%7D\n", 255}, {",x", 255}, {"createprintfile,%7B%7D", 255},
    };
    for (const Case& c : cases) {
        const lwtest::RunResult r = lwtest::RunProgram(knip, c.input);
        EXPECT_EQ(c.exitCode, r.exitCode) << c.input << r.err;
        EXPECT_EQ("", r.out) << c.input;
        EXPECT_EQ("", r.err) << c.input;
    }
}

TEST(KnipProcess, ACaughtSignalDoesNotBreakTheRead)
{
    lwtest::TempDir dir;
    const std::string knip = CopyKnip(dir);
    ASSERT_FALSE(knip.empty());
    for (int signalNumber : {SIGINT, SIGTERM}) {
        lwtest::ChildProcess child;
        ASSERT_TRUE(child.Start(knip));
        ASSERT_TRUE(child.WaitUntilReading(signalNumber));
        ASSERT_TRUE(child.Signal(signalNumber));
        // Taken while blocked in the read; input written only afterwards cannot mask a broken read.
        ASSERT_TRUE(child.WaitSignalDelivered(signalNumber));
        // Still reading after the signal: the word below decides the exit status.
        ASSERT_TRUE(child.Write("NoSuchCommand\n"));
        const lwtest::RunResult r = child.Finish();
        EXPECT_EQ(0, r.termSignal) << signalNumber;
        EXPECT_EQ(255, r.exitCode) << signalNumber;
        EXPECT_EQ("", r.out);
    }
}

// A termination signal before the read loop is caught, not fatal, and cancels nothing: raised while
// the libraries initialise (by a library loaded ahead of them, before main), or sent at once to a KNIP
// started with the signals blocked, the way a parent keeps one from landing even before KNIP's own
// code runs. KNIP takes it and answers the command that follows.
TEST(KnipProcess, ASignalBeforeTheReadLoopIsCaught)
{
    lwtest::TempDir dir;
    const std::string knip = CopyKnip(dir);
    ASSERT_FALSE(knip.empty());
    const std::string word =
        "AnalyzeImage," + URLEncoder::encode("{\"srcPath\":\"" + dir.File("missing.png") + "\"}") + "\n";
    const lwtest::RunResult plain = lwtest::RunProgram(knip, word);
    ASSERT_EQ(0, plain.termSignal);
    ASSERT_NE("", plain.out);
    std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
    asan += (asan.empty() ? "" : ":") + std::string("verify_asan_link_order=0");
    const struct
    {
        const char* name;
        int signalNumber;
        bool blocked; // else raised from a library's initialisation
    } cases[] = {{"SIGTERM while the libraries initialise", SIGTERM, false},
                 {"SIGINT while the libraries initialise", SIGINT, false},
                 {"SIGTERM at once, started blocked", SIGTERM, true},
                 {"SIGINT at once, started blocked", SIGINT, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lwtest::ChildProcess child;
        if (c.blocked) {
            child.BlockSignals({SIGTERM, SIGINT});
        } else {
            child.SetEnv("LD_PRELOAD", LW_EARLY_SIGNAL_LIB);
            child.SetEnv("LW_EARLY_SIGNAL", std::to_string(c.signalNumber));
            child.SetEnv("ASAN_OPTIONS", asan);
        }
        ASSERT_TRUE(child.Start(knip));
        if (c.blocked) {
            ASSERT_TRUE(child.Signal(c.signalNumber));
            EXPECT_TRUE(child.WaitSignalDelivered(c.signalNumber));
        }
        ASSERT_TRUE(child.Write(word));
        const lwtest::RunResult r = child.Finish();
        EXPECT_EQ(0, r.termSignal);
        EXPECT_EQ(plain.exitCode, r.exitCode);
        EXPECT_EQ(plain.out, r.out);
    }
}

TEST(KnipProcess, SpineOverPipesDecodesTokensAndClearsTheCancelFlagPerCommand)
{
    const std::string json = "{\"srcPath\": [\"/a b/c,d.png\"], \"x\": \"100%+\"}";
    const lwtest::RunResult echo =
        lwtest::RunProgram(LW_SPINE_PROBE, "Echo," + URLEncoder::encode(json) + ",\n");
    EXPECT_EQ(2, echo.exitCode);
    EXPECT_EQ("2," + URLEncoder::encode("Echo") + "," + URLEncoder::encode(json) + "\n", echo.out);

    lwtest::ChildProcess child;
    ASSERT_TRUE(child.Start(LW_SPINE_PROBE));
    ASSERT_TRUE(child.Write("Wait\n"));
    ASSERT_TRUE(child.WaitForOutput("waiting\n"));
    ASSERT_TRUE(child.Signal(SIGINT));
    ASSERT_TRUE(child.WaitForOutput("cancelled\n"));
    ASSERT_TRUE(child.Write("Flag\n"));
    const lwtest::RunResult r = child.Finish();
    EXPECT_EQ("waiting\ncancelled\nflag 0\n", r.out);
    EXPECT_EQ(0, r.exitCode);
}

TEST(KnipProcess, AJobTextWithCommasQuotesAndBlanksArrivesAsOneToken)
{
    lwtest::TempDir dir;
    const std::string knip = CopyKnip(dir);
    ASSERT_FALSE(knip.empty());
    const std::string design = std::string(LW_SOURCE_DIR) + "/samples/designs/sample_design.png";
    ASSERT_TRUE(lwtest::CopyTree(design, dir.File("plain.png")));
    ASSERT_TRUE(lwtest::CopyTree(design, dir.File("a b,c \"q\" 100%+.png")));
    // The same image under a plain name and under a name that needs every kind of escape.
    const std::string plain = "{\"srcPath\": [\"" + dir.File("plain.png") + "\"]}";
    const std::string odd =
        "{\"note\": \"x, y\",\n \"srcPath\": [\"" + dir.Path() + "/a b,c \\\"q\\\" 100%+.png\"]}";
    const lwtest::RunResult expected =
        lwtest::RunProgram(knip, "AnalyzeImage," + URLEncoder::encode(plain) + "\n");
    ASSERT_EQ(0, expected.exitCode) << expected.out;
    ASSERT_EQ(0u, expected.out.rfind("0,AnalyzeImage,", 0)) << expected.out;
    const lwtest::RunResult r = lwtest::RunProgram(knip, "AnalyzeImage," + URLEncoder::encode(odd) + ",\n");
    EXPECT_EQ(expected.out, r.out);
    EXPECT_EQ(0, r.exitCode);
}
