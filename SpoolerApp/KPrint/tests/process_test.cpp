// The spooler as a process, headless, from a copy of the module directory: KNPP hands print files
// over, the spooler sends them to a virtual printer; queueing, kill -9 and restart, single instance.
#include "JobFiles.h"
#include "KnppTestSupport.h"
#include "URLEncoder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

using KPrint::SpoolerJob;

bool Exists(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

std::string Pattern(std::size_t n, int seed)
{
    std::string bytes(n, '\0');
    for (std::size_t i = 0; i < n; ++i) {
        bytes[i] = static_cast<char>((i * 13 + seed * 71 + i / 509) & 0xFF);
    }
    return bytes;
}

// Polls until the condition holds; only stops a hang.
// Byte strings compared without printing them.
::testing::AssertionResult SameBytes(const std::string& got, const std::string& expected)
{
    if (got == expected) {
        return ::testing::AssertionSuccess();
    }
    std::size_t at = 0;
    while (at < got.size() && at < expected.size() && got[at] == expected[at]) {
        ++at;
    }
    return ::testing::AssertionFailure() << got.size() << " bytes, expected " << expected.size()
                                         << ", first difference at " << at;
}

bool WaitFor(const std::function<bool()>& condition, int seconds = 120)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

class SpoolerProcess : public ::testing::Test
{
protected:
    SpoolerProcess()
    {
        module = lwtest::CopyModuleDir(LW_MODULE_DIR, dir.File("module"),
                                       {"KNPP", "WIO", "Loomwright Spooler.app"});
        config = Folder("config");
        runtime = Folder("run");
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        // No window and no sleep inhibitor: the headless spooler.
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + dir.File("no-bus")).c_str(), 1);
        // The toolkit's libraries keep some memory to the end (leak checks of sanitized builds).
        setenv("LSAN_OPTIONS", "suppressions=" LW_SPOOLER_LSAN, 1);
        printer.reset(new knpptest::VirtualPrinter(Folder("printer"), "name=VP\n"));
        lwtest::WriteFile(module + "SupportPrinterList.xml",
                          knpptest::PrinterListXml({{"USB1", printer->Address()}}, 50));
    }
    ~SpoolerProcess() override
    {
        const pid_t pid = SpoolerPid();
        if (pid > 0) {
            kill(pid, SIGKILL);
            WaitFor([pid]() { return kill(pid, 0) != 0; }, 30);
        }
    }
    std::string Folder(const std::string& name)
    {
        const std::string path = dir.File(name);
        mkdir(path.c_str(), 0700);
        return path;
    }
    std::string Program() const { return module + "Loomwright Spooler.app/Contents/MacOS/Loomwright Spooler"; }
    std::string Word(const std::string& copies, const std::string& prn, const std::string& layers,
                     const std::string& sync) const
    {
        return "SendPrintfile,USB1:VP,Job," + copies + "," + URLEncoder::encode(prn) + "," + layers + "," +
               sync;
    }
    std::string Knpp(const std::string& words) const
    {
        return lwtest::RunProgram(module + "KNPP", words, {}, 120).out;
    }
    // The process listening on the hand-off socket (0 when none).
    pid_t SpoolerPid() const
    {
        const std::string path = runtime + "/loomwright/spooler.sock";
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        pid_t pid = 0;
        if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            ucred peer = {};
            socklen_t length = sizeof peer;
            if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0) {
                pid = peer.pid;
            }
        }
        close(fd);
        return pid;
    }
    std::vector<SpoolerJob> Saved() const
    {
        return KPrint::JobsFromNode(
            QXMosa::PlistNode::ReadFile(config + "/Loomwright Spooler.plist").Get(KPrint::kJobListKey));
    }
    std::string SavedStatuses() const
    {
        std::string out;
        for (const SpoolerJob& job : Saved()) {
            const auto status = job.find("STATUS");
            out += (out.empty() ? "" : " ") + (status == job.end() ? std::string("?") : status->second);
        }
        return out;
    }

    lwtest::TempDir dir;
    std::string module, config, runtime;
    std::unique_ptr<knpptest::VirtualPrinter> printer;
};

TEST_F(SpoolerProcess, ASinglePrintFileGoesOncePerCopyAndIsDeletedWithTheLastCopy)
{
    const std::string jobs = Folder("jobs");
    const std::string prn = jobs + "/print.prn";
    const std::string bytes = Pattern(300000, 1);
    lwtest::WriteFile(prn, bytes);
    ASSERT_EQ(Knpp(Word("3", prn, "1", "1")), "0,SendPrintfile\n");
    EXPECT_FALSE(Exists(jobs + "/spooler_jobfile.plist"));
    EXPECT_GT(SpoolerPid(), 0); // started detached, still running
    ASSERT_TRUE(WaitFor([&]() { return !Exists(prn); })) << SavedStatuses();
    EXPECT_TRUE(SameBytes(printer->Data(), bytes + bytes + bytes));
    EXPECT_EQ(SavedStatuses(), "");
    EXPECT_FALSE(Exists(jobs + "/StatusInfo.txt"));
}

TEST_F(SpoolerProcess, ASplitPrintFileSendsHeaderBodiesPerCopyAndFooterAndKeepsItsParts)
{
    const std::string jobs = Folder("jobs");
    const std::string prn = jobs + "/split.prn";
    const std::string header = Pattern(1000, 2), body0 = Pattern(70000, 3), body1 = Pattern(5000, 4),
                      footer = Pattern(300, 5);
    lwtest::WriteFile(jobs + "/split_header.prn", header);
    lwtest::WriteFile(jobs + "/split_body_0.prn", body0);
    lwtest::WriteFile(jobs + "/split_body_1.prn", body1);
    lwtest::WriteFile(jobs + "/split_footer.prn", footer);
    ASSERT_EQ(Knpp(Word("2", prn, "4", "1")), "0,SendPrintfile\n");
    const std::string expected = header + body0 + body1 + body0 + body1 + footer;
    ASSERT_TRUE(WaitFor([&]() { return printer->Data().size() >= expected.size() && SavedStatuses().empty(); }))
        << SavedStatuses();
    EXPECT_TRUE(SameBytes(printer->Data(), expected));
    for (const char* part : {"/split_header.prn", "/split_body_0.prn", "/split_body_1.prn", "/split_footer.prn"}) {
        EXPECT_TRUE(Exists(jobs + part)) << part;
    }
    EXPECT_FALSE(Exists(jobs + "/StatusInfo.txt"));
}

TEST_F(SpoolerProcess, HandOffsQueueWhilePrintingAndAKilledSpoolerComesBackWithoutResending)
{
    // Job A waits for a body part that is not there yet: it stays in the middle of sending.
    const std::string a = Folder("a"), b = Folder("b"), c = Folder("c");
    const std::string header = Pattern(2000, 6);
    lwtest::WriteFile(a + "/split_header.prn", header);
    lwtest::WriteFile(a + "/split_footer.prn", "F");
    const std::string bBytes = Pattern(4000, 7);
    lwtest::WriteFile(b + "/b.prn", bBytes);
    const std::string cBytes = Pattern(5000, 8);
    lwtest::WriteFile(c + "/c.prn", cBytes);
    ASSERT_EQ(Knpp(Word("1", a + "/split.prn", "3", "0")), "0,SendPrintfile\n");
    ASSERT_TRUE(WaitFor([&]() { return printer->Data() == header; }));
    ASSERT_EQ(Knpp(Word("1", b + "/b.prn", "1", "1")), "0,SendPrintfile\n");
    EXPECT_EQ(SavedStatuses(), "PRINTING PREPARE");
    EXPECT_TRUE(Exists(a + "/StatusInfo.txt"));

    const pid_t first = SpoolerPid();
    ASSERT_GT(first, 0);
    ASSERT_EQ(kill(first, SIGKILL), 0);
    ASSERT_TRUE(WaitFor([first]() { return kill(first, 0) != 0; }, 30));
    EXPECT_EQ(SavedStatuses(), "PRINTING PREPARE");

    // Restarted: the job that was sending is listed as unknown, its status file goes, its parts
    // stay, nothing is sent again; the socket left behind is replaced.
    lwtest::ChildProcess spooler;
    ASSERT_TRUE(spooler.Start(Program()));
    ASSERT_TRUE(WaitFor([&]() { return SpoolerPid() == spooler.Pid(); }));
    ASSERT_TRUE(WaitFor([&]() { return SavedStatuses() == "PRINTER_UNKNOWN PREPARE"; })) << SavedStatuses();
    EXPECT_FALSE(Exists(a + "/StatusInfo.txt"));
    EXPECT_TRUE(Exists(a + "/split_header.prn"));
    EXPECT_TRUE(Exists(b + "/b.prn"));
    EXPECT_TRUE(SameBytes(printer->Data(), header));

    // A second start forwards its file to the running spooler and ends; the file prints at once,
    // ahead of the waiting job.
    const std::string jobFile = c + "/spooler_jobfile.plist";
    const SpoolerJob cJob = {{"LAYERS", "1"},      {"DEVICE_URI", "USB1:VP"},
                             {"PRIN_FILE_PATH", c + "/c.prn"}, {"STATUS_INFO_PATH", c + "/StatusInfo.txt"},
                             {"JOB_NAME", "C"},    {"COPIES", "1"},
                             {"SYNC", "1"},        {"WIO_PATH", module + "WIO/WIOP.plugin"}};
    ASSERT_TRUE(KPrint::NodeFromJob(cJob).WriteFile(jobFile));
    lwtest::RunResult second = lwtest::RunProgram(Program(), "", {jobFile}, 60);
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_FALSE(Exists(jobFile));
    // Once it is done, the first waiting job follows; the unknown one stays.
    ASSERT_TRUE(WaitFor([&]() { return !Exists(c + "/c.prn") && !Exists(b + "/b.prn"); }));
    EXPECT_TRUE(SameBytes(printer->Data(), header + cBytes + bBytes));
    EXPECT_EQ(SavedStatuses(), "PRINTER_UNKNOWN");
    EXPECT_EQ(SpoolerPid(), spooler.Pid());

    // Idle, a quit request ends it with the list saved.
    ASSERT_TRUE(spooler.Signal(SIGTERM));
    const lwtest::RunResult end = spooler.Finish(60);
    EXPECT_EQ(end.exitCode, 0);
    EXPECT_EQ(SavedStatuses(), "PRINTER_UNKNOWN");
    EXPECT_EQ(SpoolerPid(), 0);
}

} // namespace
