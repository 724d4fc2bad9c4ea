// The test-support helpers that every component's end-to-end tests rely on.
#include "ChildProcess.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

TEST(TestSupport, RunProgramCollectsOutputStatusAndEnvironment)
{
    struct Case
    {
        std::string script;
        std::string input;
        std::string out;
        std::string err;
        int exitCode;
        int termSignal;
    };
    const Case cases[] = {
        {"cat", "a b\nc", "a b\nc", "", 0, 0},
        {"echo \"$LW_PROBE_VALUE\"; exit 3", "", "x y\n", "", 3, 0},
        {"echo oops >&2; exit 255", "", "", "oops\n", 255, 0},
        {"kill -TERM $$", "", "", "", -1, SIGTERM},
        {"exit 0", std::string(1 << 20, 'z'), "", "", 0, 0}, // input nobody reads
    };
    for (const Case& c : cases) {
        const lwtest::RunResult r =
            lwtest::RunProgram("/bin/sh", c.input, {"-c", c.script}, 120, {{"LW_PROBE_VALUE", "x y"}});
        EXPECT_EQ(c.out, r.out) << c.script;
        EXPECT_EQ(c.err, r.err) << c.script;
        EXPECT_EQ(c.exitCode, r.exitCode) << c.script;
        EXPECT_EQ(c.termSignal, r.termSignal) << c.script;
        EXPECT_FALSE(r.timedOut);
    }
    // A process left behind that holds the output open does not hold up the result.
    const lwtest::RunResult left =
        lwtest::RunProgram("/bin/sh", "", {"-c", "sleep 600 & echo $!; exit 4"}, 300);
    EXPECT_EQ(4, left.exitCode);
    EXPECT_FALSE(left.timedOut);
    const int leftPid = std::atoi(left.out.c_str());
    ASSERT_GT(leftPid, 0) << left.out;
    ::kill(leftPid, SIGKILL);
    // Megabytes both ways at once must not deadlock on full pipes.
    const std::string big(3 << 20, 'q');
    EXPECT_EQ(big, lwtest::RunProgram("/bin/cat", big).out);
    EXPECT_EQ(127, lwtest::RunProgram("/no/such/program", "").exitCode);
}

TEST(TestSupport, TimeoutStopsAHangAndTempDirsAreCopiesWithoutDots)
{
    // A hang with the output still open, and one that closed its output but does not exit.
    for (const char* script : {"exec sleep 600", "exec >&- 2>&-; exec sleep 600"}) {
        lwtest::ChildProcess child;
        ASSERT_TRUE(child.Start("/bin/sh", {"-c", script}));
        const lwtest::RunResult r = child.Finish(1);
        EXPECT_TRUE(r.timedOut) << script;
        EXPECT_EQ(SIGKILL, r.termSignal) << script;
    }

    std::string kept;
    {
        lwtest::TempDir dir;
        kept = dir.Path();
        EXPECT_EQ(std::string::npos, dir.Path().find('.'));
        std::filesystem::create_directories(dir.File("tree"));
        ASSERT_TRUE(lwtest::WriteFile(dir.File("tree/a"), "1"));
        ASSERT_TRUE(lwtest::CopyTree(dir.File("tree"), dir.File("copy/tree")));
        EXPECT_FALSE(std::filesystem::is_symlink(dir.File("copy/tree/a")));
        EXPECT_EQ(lwtest::ReadFile(dir.File("tree/a")), lwtest::ReadFile(dir.File("copy/tree/a")));
        EXPECT_EQ(dir.File("m/"), lwtest::CopyModuleDir(dir.File("tree"), dir.File("m"), {"a"}));
        EXPECT_EQ("", lwtest::CopyModuleDir(dir.File("tree"), dir.File("n"), {"missing"}));
    }
    EXPECT_FALSE(std::filesystem::exists(kept));
}
