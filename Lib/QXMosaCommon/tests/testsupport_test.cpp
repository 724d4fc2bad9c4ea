// The test-support helpers that every component's end-to-end tests rely on.
#include "ChildProcess.h"
#include "PrivateBus.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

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

TEST(TestSupport, APrivateBusTakesConnectionsOnceItHasStarted)
{
    // dbus-daemon binds its socket, and listens on it only after a delay: the bus counts as
    // started once the daemon says it listens, not when its socket appears.
    if (access("/usr/bin/dbus-daemon", X_OK) != 0 || access("/usr/bin/strace", X_OK) != 0) {
        GTEST_SKIP() << "dbus-daemon or strace is not installed";
    }
    lwtest::TempDir dir;
    lwtest::PrivateBus bus;
    ASSERT_TRUE(bus.Start(dir.File("bus"), {"/usr/bin/strace", "-f", "-o", "/dev/null", "-e", "trace=listen",
                                            "-e", "inject=listen:delay_enter=2000000"}));
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", dir.File("bus").c_str());
    EXPECT_EQ(connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << strerror(errno);
    close(fd);
    // A daemon that cannot start is no bus, at once.
    lwtest::PrivateBus taken;
    EXPECT_FALSE(taken.Start(dir.File("no-folder/bus")));
}

TEST(TestSupport, AProcessHasEndedOnceItsLastThreadHas)
{
    lwtest::TempDir dir;
    const std::string path = dir.File("probe.sock");
    const auto listens = [&path]() {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        const bool connected = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        close(fd);
        return connected;
    };
    lwtest::ChildProcess probe;
    ASSERT_TRUE(probe.Start(LW_LINGERING_THREAD_PROBE, {path}));
    // Its first thread has ended (a zombie), another still runs: its socket still takes connections.
    ASSERT_TRUE(lwtest::WaitUntil([&]() { return lwtest::ProcessState(probe.Pid()) == 'Z'; }));
    EXPECT_FALSE(lwtest::ProcessEnded(probe.Pid()));
    EXPECT_TRUE(listens());
    // Once the last thread ends the process has, before anyone reaps it.
    probe.CloseStdin();
    EXPECT_TRUE(lwtest::WaitUntil([&]() { return lwtest::ProcessEnded(probe.Pid()); }));
    EXPECT_FALSE(listens());
    EXPECT_EQ(probe.Finish().exitCode, 0);
    EXPECT_TRUE(lwtest::ProcessEnded(probe.Pid()));
}

TEST(TestSupport, FinishingAProgramThatIsNotRunningLeavesOtherProcessesAlone)
{
    // Another child has ended and waits to be reaped: its status stays its own.
    lwtest::ChildProcess other;
    ASSERT_TRUE(other.Start("/bin/sh", {"-c", "exit 3"}));
    ASSERT_TRUE(lwtest::WaitUntil([&]() { return lwtest::ProcessState(other.Pid()) == 'Z'; }));
    // Never started, or finished already: nothing to wait for, nothing to kill.
    lwtest::ChildProcess never;
    const lwtest::RunResult none = never.Finish();
    EXPECT_EQ(none.exitCode, -1);
    EXPECT_EQ(none.termSignal, 0);
    EXPECT_FALSE(none.timedOut);
    lwtest::ChildProcess once;
    ASSERT_TRUE(once.Start("/bin/sh", {"-c", "echo done"}));
    EXPECT_EQ(once.Finish().out, "done\n");
    const lwtest::RunResult again = once.Finish();
    EXPECT_EQ(again.exitCode, -1);
    EXPECT_FALSE(again.timedOut);
    EXPECT_EQ(lwtest::ProcessState(other.Pid()), 'Z');
    EXPECT_EQ(other.Finish().exitCode, 3);
    // A finished program's pid reads -1: a signal to it reaches nobody, not every process (the null
    // signal only asks whether kill would deliver).
    EXPECT_FALSE(once.Signal(0));
    EXPECT_FALSE(lwtest::SignalPid(once.Pid(), 0));
    EXPECT_FALSE(lwtest::SignalPid(0, 0));
    EXPECT_TRUE(lwtest::SignalPid(getpid(), 0));
}

namespace {

// One byte from fd, waiting as long as a hang takes; 0 when none comes.
char ReadByte(int fd)
{
    pollfd wait = {fd, POLLIN, 0};
    char byte = 0;
    while (poll(&wait, 1, lwtest::HangSeconds() * 1000) < 0 && errno == EINTR) {
    }
    return (wait.revents & POLLIN) != 0 && read(fd, &byte, 1) == 1 ? byte : 0;
}

} // namespace

TEST(TestSupport, AStoppedProgramLivesOnWhenTheTestRunsGroupIsOrphaned)
{
    // A runner (a shell that started the test run in the background) leads the test's process
    // group and ends while the test holds a program stopped: the group loses its last tie to the
    // session, and the kernel sends its stopped members SIGHUP and SIGCONT.
    int stopped[2], look[2], verdict[2];
    ASSERT_EQ(pipe2(stopped, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(look, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(verdict, O_CLOEXEC), 0);
    const pid_t runner = fork();
    ASSERT_GE(runner, 0);
    if (runner == 0) {
        setpgid(0, 0);
        const pid_t test = fork();
        if (test == 0) {
            // The test: its program stopped, it waits until the runner has gone, then looks.
            close(stopped[0]);
            close(look[1]);
            close(verdict[0]);
            // Signals go through Signal only: it never takes a pid of -1 (every process) or 0.
            lwtest::ChildProcess program;
            char said = 'n';
            if (program.Start("/bin/sleep", {"600"}) && program.Signal(SIGSTOP) &&
                lwtest::WaitUntil([&]() { return lwtest::ProcessState(program.Pid()) == 'T'; })) {
                said = 's';
            }
            ssize_t ignored = write(stopped[1], &said, 1);
            close(stopped[1]);
            if (said == 's' && ReadByte(look[0]) == 'l') {
                // Still stopped ('k'), or the signal that ended it.
                said = lwtest::ProcessState(program.Pid()) == 'T' ? 'k' : 0;
                program.Signal(SIGKILL);
                const int ended = program.Finish().termSignal;
                said = said == 'k' ? said : static_cast<char>(ended);
            }
            ignored = write(verdict[1], &said, 1);
            (void)ignored;
            program.Signal(SIGKILL);
            program.Finish();
            _exit(0);
        }
        // The runner ends once the test holds its program stopped.
        close(stopped[1]);
        char said = 0;
        while (test > 0 && read(stopped[0], &said, 1) < 0 && errno == EINTR) {
        }
        _exit(0);
    }
    close(stopped[0]);
    close(stopped[1]);
    close(look[0]);
    close(verdict[1]);
    // Once the runner has been reaped, the kernel has done what it does at its end.
    int status = 0;
    while (waitpid(runner, &status, 0) < 0 && errno == EINTR) {
    }
    ASSERT_TRUE(WIFEXITED(status));
    const char go = 'l';
    ASSERT_EQ(write(look[1], &go, 1), 1);
    const char said = ReadByte(verdict[0]);
    close(look[1]);
    close(verdict[0]);
    // 'k': still stopped; 'n': never stopped; 0: no verdict; else the signal that ended it.
    EXPECT_EQ(said, 'k') << "verdict " << static_cast<int>(said);
}
