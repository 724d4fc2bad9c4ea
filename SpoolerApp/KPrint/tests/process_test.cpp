// The spooler as a process, headless, from a copy of the module directory: KNPP hands print files
// over, the spooler sends them to a virtual printer; queueing, kill -9 and restart, single instance.
#include "FakeClock.h"
#include "JobFiles.h"
#include "JobStore.h"
#include "KnppTestSupport.h"
#include "SpoolerHandOff.h"
#include "SpoolerTestSupport.h"
#include "URLEncoder.h"
#include "Wait.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <future>
#include <poll.h>
#include <random>
#include <sstream>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using KPrint::SpoolerJob;
using lwtest::ProcessEnded;
using lwtest::ProcessState;
using lwtest::WaitUntil;

// How long a request to the spooler may wait for its answer: as long as a hang takes. The hand-off
// gives up after its own wait; the spooler, busy on a loaded machine, may answer later than that.
const QXMosa::SpoolClock::Duration kPatient = std::chrono::seconds(lwtest::HangSeconds());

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
    return ::testing::AssertionFailure()
           << got.size() << " bytes, expected " << expected.size() << ", first difference at " << at;
}

// Names of claimed job files left in a folder.
std::string ClaimedFiles(const std::string& folder)
{
    std::string names;
    for (const std::string& name : lwtest::ListFolder(folder)) {
        if (name.find(".claimed") != std::string::npos) {
            names += name + " ";
        }
    }
    return names;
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
        // Never this process: a test that plays the spooler may still listen.
        const pid_t pid = SpoolerPid();
        if (pid > 0 && pid != getpid()) {
            lwtest::SignalPid(pid, SIGKILL);
            WaitUntil([pid]() { return ProcessEnded(pid); });
        }
        // Nor one that does not listen (yet), such as one a hand-off started that is still starting:
        // it would live on past its folders.
        KillStartedSpoolers();
    }
    std::string Folder(const std::string& name)
    {
        const std::string path = dir.File(name);
        mkdir(path.c_str(), 0700);
        return path;
    }
    std::string Program() const
    {
        return module + "Loomwright Spooler.app/Contents/MacOS/Loomwright Spooler";
    }
    std::string Word(const std::string& copies, const std::string& prn, const std::string& layers,
                     const std::string& sync) const
    {
        return "SendPrintfile,USB1:VP,Job," + copies + "," + URLEncoder::encode(prn) + "," + layers + "," +
               sync;
    }
    std::string Knpp(const std::string& words) const
    {
        return lwtest::RunProgram(module + "KNPP", words).out;
    }
    // KNPP's answer to one SendPrintfile, asked again while it is 17. On a loaded machine the spooler
    // may come to the job (or, started by the hand-off, come up) only after KNPP's own wait: KNPP then
    // answers 17 and withdraws its job file, that job never prints (each test checks the bytes
    // printed), and the caller tries again.
    std::string KnppTaking(const std::string& copies, const std::string& prn, const std::string& layers,
                           const std::string& sync) const
    {
        const std::string jobFile = prn.substr(0, prn.rfind('/')) + "/spooler_jobfile.plist";
        std::string answer;
        WaitUntil([&]() {
            answer = Knpp(Word(copies, prn, layers, sync));
            if (answer != "17,SendPrintfile\n") {
                return true;
            }
            EXPECT_FALSE(Exists(jobFile)) << "answered 17, not withdrawn";
            return ::testing::Test::HasFailure();
        });
        return answer;
    }
    // A KNPP hand-off of the print file's copies, run beside the test (program with args; KNPP
    // itself when empty), to a spooler started to stop itself once it claims the job file. Returns
    // that KNPP once the spooler is stopped at its claim (KNPP, waiting or done, counts the job as
    // taken) or once KNPP answered without one (its output read). On a loaded machine the spooler may
    // come to the request only after KNPP's own wait: KNPP answers 17 and withdraws its job file, the
    // request claims nothing, and while again holds the hand-off is made anew, as a caller would.
    std::unique_ptr<lwtest::ChildProcess> KnppToAClaim(const lwtest::ChildProcess& spooler,
                                                       const std::string& prn, const std::string& copies,
                                                       bool again, std::string program = std::string(),
                                                       const std::vector<std::string>& args = {}) const
    {
        if (program.empty()) {
            program = module + "KNPP";
        }
        const std::string jobFile = prn.substr(0, prn.rfind('/')) + "/spooler_jobfile.plist";
        const auto stopped = [&]() { return ProcessState(spooler.Pid()) == 'T'; };
        std::unique_ptr<lwtest::ChildProcess> knpp;
        WaitUntil([&]() {
            knpp.reset(new lwtest::ChildProcess);
            EXPECT_TRUE(knpp->Start(program, args));
            EXPECT_TRUE(knpp->Write(Word(copies, prn, "1", "1")));
            knpp->CloseStdin();
            EXPECT_TRUE(WaitUntil([&]() { return stopped() || ProcessEnded(knpp->Pid()); }));
            if (stopped() || !again || knpp->Finish().out != "17,SendPrintfile\n") {
                return true;
            }
            EXPECT_FALSE(Exists(jobFile)) << "answered 17, not withdrawn";
            return ::testing::Test::HasFailure();
        });
        return knpp;
    }
    // A connection to the hand-off socket; -1 when none is listening.
    int Connect() const
    {
        const std::string path = runtime + "/loomwright/spooler.sock";
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            close(fd);
            return -1;
        }
        return fd;
    }
    // The process listening on the hand-off socket (0 when none).
    pid_t SpoolerPid() const
    {
        const int fd = Connect();
        pid_t pid = 0;
        if (fd >= 0) {
            ucred peer = {};
            socklen_t length = sizeof peer;
            if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0) {
                pid = peer.pid;
            }
            close(fd);
        }
        return pid;
    }
    // Starts the spooler headless and waits until it listens.
    bool StartSpooler(lwtest::ChildProcess& spooler) const { return StartSpoolerAs(spooler, Start::kPlain); }
    // A job file for one copy of a single print file, written the way KNPP writes it.
    // ... with further keys (the spooler keeps every key of a job file) and copies.
    std::string WriteJobFile(const std::string& folder, const std::string& prn, const SpoolerJob& more = {},
                             int copies = 1) const
    {
        SpoolerJob job = {{"LAYERS", "1"},         {"DEVICE_URI", "USB1:VP"},
                          {"PRIN_FILE_PATH", prn}, {"STATUS_INFO_PATH", folder + "/StatusInfo.txt"},
                          {"JOB_NAME", "Job"},     {"COPIES", std::to_string(copies)},
                          {"SYNC", "1"},           {"WIO_PATH", module + "WIO/WIOP.plugin"}};
        for (const auto& item : more) {
            job[item.first] = item.second;
        }
        const std::string path = folder + "/spooler_jobfile.plist";
        EXPECT_TRUE(KPrint::NodeFromJob(job).WriteFile(path));
        return path;
    }
    // The spooler's answer to a request for the job file, however long it is busy first.
    static QXMosa::HandOffAnswer Ask(const std::string& jobFile)
    {
        return QXMosa::RequestOpen(jobFile, kPatient);
    }
    // Once the spooler answers a request, everything it received before has been served.
    void SpoolerServedEarlierRequests() const
    {
        EXPECT_EQ(Ask(dir.File("no-such-job.plist")), QXMosa::HandOffAnswer::kRefused);
    }
    // The saved list as another process reads it: the user defaults and the journal.
    std::vector<SpoolerJob> Saved() const { return KPrint::DefaultsJobStore::Read(); }
    std::string SavedStatuses() const
    {
        std::string out;
        for (const SpoolerJob& job : Saved()) {
            const auto status = job.find("STATUS");
            out += (out.empty() ? "" : " ") + (status == job.end() ? std::string("?") : status->second);
        }
        return out;
    }

    // How a spooler is started: as it is, as an ordinary user, under a file-size limit, or with
    // writes under its config folder failing while the file fail names exists.
    enum class Start { kPlain, kOrdinaryUser, kFileSizeLimit, kFailingWrites };
    std::vector<std::string> Wrapped(Start start, std::string& program) const
    {
        switch (start) {
        case Start::kOrdinaryUser:
            program = "/usr/bin/setpriv";
            return {"--reuid=65534", "--regid=65534", "--clear-groups", Program()};
        case Start::kFileSizeLimit:
            program = "/bin/sh";
            return {"-c", "ulimit -f 0 && exec \"$0\"", Program()};
        default:
            program = Program();
            return {};
        }
    }
    bool StartSpoolerAs(lwtest::ChildProcess& spooler, Start start, const std::string& stopAt = "") const
    {
        if (!stopAt.empty()) {
            spooler.SetEnv("LW_SPOOLER_STOP_AT", stopAt);
        }
        if (start == Start::kFailingWrites) {
            spooler.SetEnv("LD_PRELOAD", LW_FAILING_WRITES);
            spooler.SetEnv("LW_FAIL_PREFIX", config + "/");
            spooler.SetEnv("LW_FAIL_SWITCH", FailSwitch());
            spooler.SetEnv("LW_FAIL_LOG", FailLog());
            // The preloaded library comes ahead of a sanitizer's runtime.
            const char* asan = std::getenv("ASAN_OPTIONS");
            spooler.SetEnv("ASAN_OPTIONS",
                           std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0");
        }
        std::string program;
        const std::vector<std::string> args = Wrapped(start, program);
        // A start the machine refuses for a moment (no process or pipe to be had while other work
        // runs) is made again.
        if (!WaitUntil([&]() { return spooler.Start(program, args); })) {
            std::printf("spooler not started: %s\n", std::strerror(errno));
            return false;
        }
        if (WaitUntil([&]() { return SpoolerPid() == spooler.Pid() || ProcessEnded(spooler.Pid()); }) &&
            !ProcessEnded(spooler.Pid())) {
            return true;
        }
        // One that ends at once without listening found another spooler listening: who listens
        // instead, what holds the hand-off folder's lock, and what became of the spooler.
        std::string seen = "spooler " + std::to_string(spooler.Pid()) + " state " +
                           std::string(1, ProcessState(spooler.Pid())) + " never listened; listening " +
                           std::to_string(SpoolerPid());
        for (const std::string& name : lwtest::ListFolder(runtime + "/loomwright")) {
            seen += "; run/" + name;
        }
        // Every process that holds the hand-off folder's lock file open, through any of its threads
        // (the first one may have ended).
        const std::string lock = runtime + "/loomwright/spooler.lock";
        for (const std::string& pid : lwtest::ListFolder("/proc")) {
            std::string holder;
            for (const std::string& tid : lwtest::ListFolder("/proc/" + pid + "/task")) {
                const std::string task = "/proc/" + pid + "/task/" + tid;
                for (const std::string& fd : lwtest::ListFolder(task + "/fd")) {
                    char target[4096];
                    const ssize_t n = readlink((task + "/fd/" + fd).c_str(), target, sizeof target - 1);
                    if (holder.empty() && n > 0 && std::string(target, static_cast<std::size_t>(n)) == lock) {
                        holder = "; lock held by " + pid + "/" + tid + " " + lwtest::ReadFile(task + "/stat");
                    }
                }
            }
            seen += holder;
        }
        const lwtest::RunResult end = Kill(spooler);
        std::printf("%s; exit %d signal %d:\n%s\n", seen.c_str(), end.exitCode, end.termSignal,
                    end.err.c_str());
        std::fflush(stdout);
        return false;
    }
    // While this file exists, writes of a spooler started with kFailingWrites fail (its lines are
    // the failing disk's rules).
    std::string FailSwitch() const { return dir.File("fail"); }
    // Each failure the failing disk made, a line.
    std::string FailLog() const { return dir.File("fail.log"); }
    void FailWith(const std::string& rules) const
    {
        if (rules.empty()) {
            std::remove(FailSwitch().c_str());
        } else {
            lwtest::WriteFile(FailSwitch(), rules);
        }
    }
    // The hand-off KNPP makes, run beside the test, waiting as long as a hang takes; with mayStart
    // false no spooler is started when none listens (the test starts its own).
    // Its request names the token the job file holds, as KNPP's does (none when it holds none).
    std::future<bool> HandOff(const std::string& jobFile, bool mayStart = true) const
    {
        const std::string app = mayStart ? module + "Loomwright Spooler.app" : dir.File("no-spooler.app");
        const std::string token = TokenOf(jobFile);
        return std::async(std::launch::async, [jobFile, app, token]() {
            return QXMosa::HandOffJobFile(jobFile, app, QXMosa::SpoolClock::Current().Now() + kPatient,
                                          token);
        });
    }
    // The hand-off with its own wait, as KNPP makes it.
    std::future<bool> HandOffWithinTheWait(const std::string& jobFile, bool mayStart = true) const
    {
        const std::string app = mayStart ? module + "Loomwright Spooler.app" : dir.File("no-spooler.app");
        const std::string token = TokenOf(jobFile);
        return std::async(std::launch::async, [jobFile, app, token]() {
            return QXMosa::HandOffJobFile(jobFile, app,
                                          QXMosa::SpoolClock::Current().Now() + QXMosa::kHandOffWait, token);
        });
    }
    static std::string TokenOf(const std::string& jobFile)
    {
        SpoolerJob job;
        KPrint::ReadJobFile(jobFile, job);
        return job.count(QXMosa::kHandOffTokenKey) != 0 ? job.at(QXMosa::kHandOffTokenKey) : std::string();
    }
    template <typename T> static bool Ready(const std::future<T>& answer)
    {
        return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }
    // Fills the running spooler's list close to its bound with 1,000 jobs to a printer that is not
    // listed; a note that makes a job of one copy pass the bound.
    std::string FillCloseToTheBound(const std::string& name) const
    {
        const std::string fill = dir.File(name + "-fill");
        mkdir(fill.c_str(), 0700);
        lwtest::WriteFile(fill + "/fill.prn", "x");
        lwtest::ChildProcess spooler;
        const bool filled =
            StartSpooler(spooler) &&
            Ask(WriteJobFile(fill, fill + "/fill.prn",
                             {{"DEVICE_URI", "USB9:NotListed"}, {"NOTE", std::string(41000, 'n')}}, 1000)) ==
                QXMosa::HandOffAnswer::kTaken;
        EXPECT_TRUE(filled);
        Kill(spooler);
        return std::string(500000, 'n');
    }
    // The names of the jobs listed once a spooler with room has started (and been killed again).
    std::string ListedAfterARestart() const
    {
        lwtest::ChildProcess restarted;
        EXPECT_TRUE(StartSpooler(restarted));
        SpoolerServedEarlierRequests();
        Kill(restarted);
        std::string listed;
        for (const SpoolerJob& job : Saved()) {
            listed += job.at("JOB_NAME") + ",";
        }
        return listed;
    }
    bool Stopped(const lwtest::ChildProcess& spooler) const
    {
        return WaitUntil([&]() { return ProcessState(spooler.Pid()) == 'T'; });
    }
    // Stopped ('T', or 't' under a tracer), or ended instead.
    static bool StoppedOrEnded(const lwtest::ChildProcess& spooler)
    {
        return WaitUntil([&]() {
            const char state = ProcessState(spooler.Pid());
            return state == 'T' || state == 't' || ProcessEnded(spooler.Pid());
        });
    }
    // How a spooler that should still live ended, for a failure message. Nothing in the spooler
    // sends SIGKILL: that one came from another process.
    static std::string HowItEnded(lwtest::ChildProcess& spooler)
    {
        const lwtest::RunResult end = spooler.Finish();
        return "the spooler ended: exit " + std::to_string(end.exitCode) + ", signal " +
               std::to_string(end.termSignal) +
               (end.termSignal == SIGKILL ? " (killed by another process)" : "") + "; it wrote:\n" + end.err;
    }
    // Points the spooler's folders at fresh ones of the name.
    void UseFolders(const std::string& name)
    {
        config = Folder(name + "-config");
        runtime = Folder(name + "-run");
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
    std::string ListFile() const { return config + "/Loomwright Spooler.plist"; }
    std::string JournalFile() const { return config + "/Loomwright Spooler.journal"; }
    // Waits until no job of the saved list has been sending for a few looks in a row.
    void WaitIdle() const
    {
        int idle = 0;
        WaitUntil([&]() {
            bool sending = false;
            for (const SpoolerJob& job : Saved()) {
                sending = sending || (job.count("STATUS") != 0 && job.at("STATUS") == "PRINTING");
            }
            idle = sending ? 0 : idle + 1;
            return idle >= 6;
        });
        SpoolerServedEarlierRequests();
    }
    // The processes running this module copy's spooler, those a hand-off started too (no children
    // of the test).
    std::vector<pid_t> RunningSpoolers() const { return lwtest::ProcessesRunning(Program()); }
    // Kills every process running this module copy's spooler and waits until they have ended with
    // every thread (a killed one's socket takes connections until then).
    // What it killed: each process's number, parent and state.
    std::string KillStartedSpoolers() const
    {
        std::string said;
        std::vector<pid_t> killed;
        for (const pid_t pid : RunningSpoolers()) {
            const std::string stat = lwtest::ReadFile("/proc/" + std::to_string(pid) + "/stat");
            if (lwtest::SignalPid(pid, SIGKILL)) {
                killed.push_back(pid);
                said += stat.substr(stat.rfind(')') + 1, 12) + " (" + std::to_string(pid) + ");";
            }
        }
        for (pid_t pid : killed) {
            WaitUntil([pid]() { return ProcessEnded(pid); });
        }
        return said;
    }
    lwtest::RunResult Kill(lwtest::ChildProcess& spooler) const
    {
        // Never a pid of -1 or 0: that would reach every process.
        if (spooler.Pid() <= 0) {
            return lwtest::RunResult();
        }
        spooler.Signal(SIGKILL);
        return spooler.Finish();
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
    ASSERT_EQ(KnppTaking("3", prn, "1", "1"), "0,SendPrintfile\n");
    EXPECT_FALSE(Exists(jobs + "/spooler_jobfile.plist"));
    EXPECT_GT(SpoolerPid(), 0); // started detached, still running
    ASSERT_TRUE(WaitUntil([&]() { return !Exists(prn); })) << SavedStatuses();
    EXPECT_TRUE(SameBytes(printer->Data(), bytes + bytes + bytes));
    EXPECT_EQ(SavedStatuses(), "");
    EXPECT_FALSE(Exists(jobs + "/StatusInfo.txt"));
}

TEST_F(SpoolerProcess, AJobThePrinterCannotRecordWholeStaysListedAndItsFileStays)
{
    // The printer's disk takes 61,440 bytes: the job fails rather than ending done with part of its
    // bytes recorded.
    printer.reset(new knpptest::VirtualPrinter(Folder("full-printer"), "name=VP\n", false, 61440, true));
    ASSERT_TRUE(printer->Started());
    lwtest::WriteFile(module + "SupportPrinterList.xml",
                      knpptest::PrinterListXml({{"USB1", printer->Address()}}, 50));
    const std::string jobs = Folder("jobs");
    const std::string prn = jobs + "/print.prn";
    const std::string bytes = Pattern(200000, 9);
    lwtest::WriteFile(prn, bytes);
    // A spooler that listens already: KNPP's wait covers its answer alone.
    lwtest::ChildProcess spooler;
    ASSERT_TRUE(StartSpooler(spooler));
    ASSERT_EQ(KnppTaking("1", prn, "1", "1"), "0,SendPrintfile\n");
    // Answered 0, the job is listed; it ends listed with the key of a job that ended unprinted (a job
    // that ends done leaves the list with its print file).
    ASSERT_TRUE(WaitUntil([&]() {
        const std::string status = SavedStatuses();
        return status != "PREPARE" && status != "PRINTING";
    }));
    EXPECT_EQ(SavedStatuses(), "PRINTER_UNKNOWN");
    EXPECT_TRUE(Exists(prn));
    EXPECT_LE(printer->Data().size(), 61440u);
    EXPECT_NE(printer->Requests().find("drop unrecorded\n"), std::string::npos);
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
    // A spooler that listens already: KNPP's wait covers its answer alone.
    lwtest::ChildProcess spooler;
    ASSERT_TRUE(StartSpooler(spooler));
    ASSERT_EQ(KnppTaking("2", prn, "4", "1"), "0,SendPrintfile\n");
    const std::string expected = header + body0 + body1 + body0 + body1 + footer;
    ASSERT_TRUE(WaitUntil([&]() {
        return printer->Data().size() >= expected.size() && SavedStatuses().empty();
    })) << SavedStatuses();
    EXPECT_TRUE(SameBytes(printer->Data(), expected));
    for (const char* part :
         {"/split_header.prn", "/split_body_0.prn", "/split_body_1.prn", "/split_footer.prn"}) {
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
    // A spooler that listens already: KNPP's wait covers its answer alone.
    lwtest::ChildProcess started;
    ASSERT_TRUE(StartSpooler(started));
    ASSERT_EQ(KnppTaking("1", a + "/split.prn", "3", "0"), "0,SendPrintfile\n");
    ASSERT_TRUE(WaitUntil([&]() { return printer->Data() == header; }));
    ASSERT_EQ(KnppTaking("1", b + "/b.prn", "1", "1"), "0,SendPrintfile\n");
    EXPECT_EQ(SavedStatuses(), "PRINTING PREPARE");
    EXPECT_TRUE(Exists(a + "/StatusInfo.txt"));

    ASSERT_EQ(SpoolerPid(), started.Pid());
    Kill(started);
    EXPECT_EQ(SavedStatuses(), "PRINTING PREPARE");

    // Restarted: the job that was sending is listed as unknown, its status file goes, its parts
    // stay, nothing is sent again; the socket left behind is replaced.
    lwtest::ChildProcess spooler;
    ASSERT_TRUE(spooler.Start(Program()));
    ASSERT_TRUE(WaitUntil([&]() { return SpoolerPid() == spooler.Pid(); }));
    ASSERT_TRUE(WaitUntil([&]() { return SavedStatuses() == "PRINTER_UNKNOWN PREPARE"; })) << SavedStatuses();
    EXPECT_FALSE(Exists(a + "/StatusInfo.txt"));
    EXPECT_TRUE(Exists(a + "/split_header.prn"));
    EXPECT_TRUE(Exists(b + "/b.prn"));
    EXPECT_TRUE(SameBytes(printer->Data(), header));

    // A second start forwards its file to the running spooler and ends; the file prints at once,
    // ahead of the waiting job.
    const std::string jobFile = c + "/spooler_jobfile.plist";
    const SpoolerJob cJob = {{"LAYERS", "1"},
                             {"DEVICE_URI", "USB1:VP"},
                             {"PRIN_FILE_PATH", c + "/c.prn"},
                             {"STATUS_INFO_PATH", c + "/StatusInfo.txt"},
                             {"JOB_NAME", "C"},
                             {"COPIES", "1"},
                             {"SYNC", "1"},
                             {"WIO_PATH", module + "WIO/WIOP.plugin"}};
    ASSERT_TRUE(KPrint::NodeFromJob(cJob).WriteFile(jobFile));
    lwtest::RunResult second = lwtest::RunProgram(Program(), "", {jobFile});
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_FALSE(Exists(jobFile));
    // Once it is done, the first waiting job follows; the unknown one stays.
    ASSERT_TRUE(WaitUntil([&]() { return !Exists(c + "/c.prn") && !Exists(b + "/b.prn"); }));
    EXPECT_TRUE(SameBytes(printer->Data(), header + cBytes + bBytes));
    EXPECT_EQ(SavedStatuses(), "PRINTER_UNKNOWN");
    EXPECT_EQ(SpoolerPid(), spooler.Pid());

    // Idle, a quit request ends it with the list saved.
    ASSERT_TRUE(spooler.Signal(SIGTERM));
    const lwtest::RunResult end = spooler.Finish();
    EXPECT_EQ(end.exitCode, 0);
    EXPECT_EQ(SavedStatuses(), "PRINTER_UNKNOWN");
    EXPECT_EQ(SpoolerPid(), 0);
}

// A second start's files go to the running spooler, which here ends (killed: its lock, its
// connections and its socket close) before it has answered for every one. The files it answered
// for are left to that answer; the second start takes the rest itself once it is gone, and ends only
// when every file was answered for.
TEST_F(SpoolerProcess, ASecondStartTakesTheFilesAnEndingSpoolerLeftUnanswered)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> answers; // to each request in turn: "yes", "no", or "" (ends first)
    } cases[] = {
        {"ends before the first answer", {""}},
        {"takes the first, ends before the second", {"yes", ""}},
        {"refuses the first, ends before the second", {"no", ""}},
        {"answers both", {"yes", "yes"}},
    };
    // The running spooler, played here: it holds the instance lock and listens. Ended (also when a
    // check fails), its descriptors close in their order, the lock first; its socket file stays.
    struct Played
    {
        int listener = -1, lock = -1, connection = -1;
        void End()
        {
            for (int* fd : {&lock, &connection, &listener}) {
                if (*fd >= 0) {
                    close(*fd);
                    *fd = -1;
                }
            }
        }
        ~Played() { End(); }
    };
    int folder = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Played running;
        running.listener = QXMosa::ListenSpoolerSocket();
        ASSERT_GE(running.listener, 0);
        running.lock =
            open((runtime + "/loomwright/spooler.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_EQ(flock(running.lock, LOCK_EX | LOCK_NB), 0);
        std::vector<std::string> jobFiles, marks, prns;
        for (int i = 0; i < 2; ++i) {
            const std::string jobs = Folder("second-start" + std::to_string(folder++));
            marks.push_back("[" + std::string(c.name) + " " + std::to_string(i) + "]");
            prns.push_back(jobs + "/print.prn");
            lwtest::WriteFile(prns.back(), marks.back());
            jobFiles.push_back(WriteJobFile(jobs, prns.back()));
        }
        lwtest::ChildProcess second;
        ASSERT_TRUE(second.Start(Program(), jobFiles));
        std::size_t answered = 0;
        for (const std::string& answer : c.answers) {
            std::string requested;
            ASSERT_TRUE(WaitUntil([&]() {
                pollfd waiting = {running.listener, POLLIN, 0};
                return poll(&waiting, 1, 0) > 0 || ProcessEnded(second.Pid());
            }));
            ASSERT_TRUE(
                QXMosa::AcceptOpenRequest(running.listener, &running.connection, requested, kPatient));
            EXPECT_EQ(requested, jobFiles[answered]);
            if (answer.empty()) {
                break;
            }
            if (answer == "yes") {
                // Taken: claimed away from its name.
                ASSERT_EQ(rename(requested.c_str(), (requested + ".taken").c_str()), 0);
            }
            QXMosa::AnswerRequest(running.connection, answer == "yes");
            running.connection = -1;
            ++answered;
        }
        running.End();
        ASSERT_TRUE(WaitUntil([&]() { return SpoolerPid() == second.Pid() || ProcessEnded(second.Pid()); }));
        if (answered == jobFiles.size()) {
            EXPECT_EQ(second.Finish().exitCode, 0);
            EXPECT_EQ(SpoolerPid(), 0);
        } else {
            ASSERT_EQ(SpoolerPid(), second.Pid()) << second.Finish().err;
        }
        // The files left unanswered print; the others only as their answer says (not here).
        for (std::size_t i = answered; i < jobFiles.size(); ++i) {
            EXPECT_TRUE(WaitUntil([&]() { return !Exists(prns[i]); })) << marks[i];
        }
        const std::string data = printer->Data();
        for (std::size_t i = 0; i < jobFiles.size(); ++i) {
            EXPECT_EQ(knpptest::Count(data, marks[i]), i < answered ? 0 : 1) << marks[i];
            EXPECT_EQ(Exists(jobFiles[i]), i < answered && c.answers[i] == "no") << marks[i];
        }
        Kill(second);
    }
}

// Whether the spooler has closed a connection, without waiting for it to.
bool ClosedByPeer(int fd)
{
    char byte;
    const ssize_t n = recv(fd, &byte, 1, MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

TEST_F(SpoolerProcess, AnIdleClientHoldsUpNoOtherRequest)
{
    lwtest::ChildProcess spooler;
    ASSERT_TRUE(StartSpooler(spooler));
    // Connections that never finish their request line, ahead of a request. A spooler serving
    // connections one after another answers the request only once their deadlines have closed
    // them; served side by side, it answers while they are still open. A machine too busy to answer
    // within their deadline closes them first: such a round shows nothing, and another one runs.
    std::vector<int> idle;
    bool answeredBesideThem = false;
    const bool shown = WaitUntil([&]() {
        for (int fd : idle) {
            close(fd);
        }
        idle.clear();
        for (const char* sent : {"", "open ", "open %2Fx"}) {
            const int fd = Connect();
            if (fd >= 0) {
                idle.push_back(fd);
            }
            const ssize_t length = static_cast<ssize_t>(std::strlen(sent));
            if (fd < 0 || send(fd, sent, std::strlen(sent), MSG_NOSIGNAL) != length) {
                ADD_FAILURE() << "connection for \"" << sent << "\" failed";
                return true;
            }
        }
        SpoolerServedEarlierRequests();
        answeredBesideThem = true;
        for (int fd : idle) {
            answeredBesideThem = answeredBesideThem && !ClosedByPeer(fd);
        }
        return answeredBesideThem;
    });
    EXPECT_TRUE(shown && answeredBesideThem) << "every answer came after the idle connections were closed";
    // A job handed off now is taken and prints.
    const std::string jobs = Folder("jobs");
    const std::string prn = jobs + "/print.prn";
    lwtest::WriteFile(prn, Pattern(3000, 9));
    EXPECT_EQ(Ask(WriteJobFile(jobs, prn)), QXMosa::HandOffAnswer::kTaken);
    ASSERT_TRUE(WaitUntil([&]() { return !Exists(prn); })) << SavedStatuses();
    EXPECT_EQ(printer->Data(), Pattern(3000, 9));
    // The idle connections are closed by their deadline; a quit request is not held up.
    EXPECT_TRUE(WaitUntil([&]() {
        bool closed = true;
        for (int fd : idle) {
            closed = closed && ClosedByPeer(fd);
        }
        return closed;
    }));
    for (int fd : idle) {
        close(fd);
    }
    ASSERT_TRUE(spooler.Signal(SIGTERM));
    EXPECT_EQ(spooler.Finish().exitCode, 0);
}

TEST_F(SpoolerProcess, AHandOffThatGaveUpLeavesNoJobForALateSpooler)
{
    lwtest::ChildProcess spooler;
    ASSERT_TRUE(StartSpooler(spooler));
    const std::string jobs = Folder("jobs");
    const std::string prn = jobs + "/print.prn";
    lwtest::WriteFile(prn, Pattern(2000, 10));
    const std::string jobFile = WriteJobFile(jobs, prn);
    // The spooler is held while the hand-off's wait passes (in virtual time): not taken, withdrawn.
    ASSERT_TRUE(spooler.Signal(SIGSTOP));
    {
        knpptest::FakeClock clock;
        EXPECT_FALSE(QXMosa::HandOffJobFile(jobFile, module + "Loomwright Spooler.app"));
    }
    EXPECT_FALSE(Exists(jobFile));
    // The caller tries again: a new job file under the same name. The request left behind by the
    // first hand-off must not take it.
    WriteJobFile(jobs, prn);
    ASSERT_TRUE(spooler.Signal(SIGCONT));
    SpoolerServedEarlierRequests();
    EXPECT_TRUE(Exists(jobFile));
    EXPECT_EQ(SavedStatuses(), "");
    EXPECT_EQ(printer->Data(), "");
    // The retry's own request takes it, once.
    EXPECT_EQ(Ask(jobFile), QXMosa::HandOffAnswer::kTaken);
    ASSERT_TRUE(WaitUntil([&]() { return !Exists(prn); })) << SavedStatuses();
    EXPECT_EQ(printer->Data(), Pattern(2000, 10));
}

TEST_F(SpoolerProcess, AJobClaimedAtTheLastMomentCountsAsTaken)
{
    lwtest::ChildProcess spooler;
    ASSERT_TRUE(StartSpooler(spooler));
    const std::string jobs = Folder("jobs");
    const std::string prn = jobs + "/print.prn";
    lwtest::WriteFile(prn, Pattern(2500, 11));
    const std::string jobFile = WriteJobFile(jobs, prn);
    ASSERT_TRUE(spooler.Signal(SIGSTOP));
    bool taken = false;
    {
        // The spooler goes on only in the last moment of the wait and claims the job file before
        // the hand-off gives up; its answer may come too late, the claim decides.
        knpptest::FakeClock clock;
        bool released = false;
        clock.SetHook([&](long long now) {
            if (!released && now >= QXMosa::kHandOffWait.count()) {
                released = true;
                spooler.Signal(SIGCONT);
                WaitUntil([&]() { return !Exists(jobFile); });
            }
        });
        taken = QXMosa::HandOffJobFile(jobFile, module + "Loomwright Spooler.app");
        EXPECT_TRUE(released);
    }
    EXPECT_TRUE(taken);
    ASSERT_TRUE(WaitUntil([&]() { return !Exists(prn); })) << SavedStatuses();
    EXPECT_EQ(printer->Data(), Pattern(2500, 11));
}

TEST_F(SpoolerProcess, ASpoolerSlowToStartNeverPrintsAHandOffAnsweredSeventeen)
{
    // The bundle's executable waits for a go-ahead on its first start, so KNPP's wait for the job
    // file to go passes; later starts run at once.
    const std::string real = Program() + ".real";
    ASSERT_EQ(rename(Program().c_str(), real.c_str()), 0);
    const std::string first = dir.File("first-start"), go = dir.File("go"), done = dir.File("done");
    lwtest::WriteFile(Program(), "#!/bin/sh\nif mkdir '" + first +
                                     "' 2>/dev/null; then\n"
                                     "  i=0; while [ ! -e '" +
                                     go + "' ] && [ $i -lt " + std::to_string(lwtest::HangSeconds() * 20) +
                                     " ]; do sleep 0.05; i=$((i+1)); done\n  '" + real +
                                     "' \"$@\"\n  touch '" + done + "'\n  exit 0\nfi\nexec '" + real +
                                     "' \"$@\"\n");
    ASSERT_EQ(chmod(Program().c_str(), 0755), 0);
    const std::string jobs = Folder("jobs");
    const std::string prn = jobs + "/print.prn";
    const std::string bytes = Pattern(4000, 12);
    lwtest::WriteFile(prn, bytes);
    EXPECT_EQ(Knpp(Word("1", prn, "1", "1")), "17,SendPrintfile\n");
    EXPECT_FALSE(Exists(jobs + "/spooler_jobfile.plist"));
    // The caller tries again, once a later start, which runs at once, listens: the job is taken.
    lwtest::ChildProcess later;
    ASSERT_TRUE(StartSpooler(later));
    EXPECT_EQ(KnppTaking("1", prn, "1", "1"), "0,SendPrintfile\n");
    ASSERT_TRUE(WaitUntil([&]() { return !Exists(prn); })) << SavedStatuses();
    // The first start comes up late with the first job file's name: it finds nothing to take.
    const pid_t running = SpoolerPid();
    lwtest::WriteFile(go, "");
    ASSERT_TRUE(WaitUntil([&]() { return Exists(done); }));
    SpoolerServedEarlierRequests();
    EXPECT_EQ(SpoolerPid(), running);
    EXPECT_EQ(SavedStatuses(), "");
    EXPECT_TRUE(SameBytes(printer->Data(), bytes));
}

TEST_F(SpoolerProcess, AStoppedSpoolerGetsEveryHandOffAnsweredWithinTheWait)
{
    lwtest::ChildProcess spooler;
    ASSERT_TRUE(StartSpooler(spooler));
    ASSERT_TRUE(spooler.Signal(SIGSTOP));
    ASSERT_TRUE(StoppedOrEnded(spooler));
    ASSERT_FALSE(ProcessEnded(spooler.Pid())) << HowItEnded(spooler);
    // More hand-offs at once than the socket's backlog holds, each from a folder of its own.
    const int kHandOffs = 12;
    std::vector<std::unique_ptr<lwtest::ChildProcess>> knpps;
    std::vector<std::string> folders;
    for (int i = 0; i < kHandOffs; ++i) {
        folders.push_back(Folder("stopped" + std::to_string(i)));
        lwtest::WriteFile(folders.back() + "/p.prn", "[stopped " + std::to_string(i) + "]");
        knpps.emplace_back(new lwtest::ChildProcess);
        ASSERT_TRUE(knpps.back()->Start(module + "KNPP"));
        ASSERT_TRUE(knpps.back()->Write(Word("1", folders.back() + "/p.prn", "1", "1")));
        knpps.back()->CloseStdin();
    }
    for (int i = 0; i < kHandOffs; ++i) {
        // Not taken within the wait: 17, and the job file is withdrawn.
        const lwtest::RunResult run = knpps[i]->Finish();
        EXPECT_EQ(run.out, "17,SendPrintfile\n") << i;
        EXPECT_FALSE(Exists(folders[i] + "/spooler_jobfile.plist")) << i;
    }
    // Still stopped: a spooler gone meanwhile reset the queued requests (17 at once) and left later
    // ones to a spooler they started, which printed them.
    ASSERT_FALSE(ProcessEnded(spooler.Pid())) << HowItEnded(spooler);
    // Going on, the spooler finds only requests whose askers gave up: nothing prints.
    ASSERT_TRUE(spooler.Signal(SIGCONT));
    SpoolerServedEarlierRequests();
    EXPECT_EQ(SavedStatuses(), "");
    EXPECT_EQ(printer->Data(), "");
    ASSERT_TRUE(spooler.Signal(SIGTERM));
    EXPECT_EQ(spooler.Finish().exitCode, 0);
}

TEST_F(SpoolerProcess, ASpoolerStillStartingWhenATestEndsDoesNotOutliveIt)
{
    // Another test's folders and module copy; a spooler started detached there, as a hand-off starts
    // one, is held before it listens: the hand-off folder's lock is taken here, and the spooler is
    // stopped before it gives up waiting for it.
    struct Other : SpoolerProcess
    {
        using SpoolerProcess::Program;
        using SpoolerProcess::RunningSpoolers;
        using SpoolerProcess::runtime;
        using SpoolerProcess::SpoolerPid;
        void TestBody() override {}
    };
    std::unique_ptr<Other> other(new Other);
    const std::string folder = other->runtime + "/loomwright";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const int lock = open((folder + "/spooler.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
    ASSERT_TRUE(QXMosa::StartDetached(other->Program()));
    std::vector<pid_t> started;
    ASSERT_TRUE(WaitUntil([&]() {
        started = other->RunningSpoolers();
        return !started.empty();
    }));
    const pid_t pid = started.front();
    ASSERT_TRUE(lwtest::SignalPid(pid, SIGSTOP));
    ASSERT_TRUE(WaitUntil([&]() { return ProcessState(pid) == 'T' || ProcessEnded(pid); }));
    EXPECT_EQ(other->SpoolerPid(), 0);
    // That test ends: its spooler ends with it.
    other.reset();
    const bool ended = ProcessEnded(pid);
    if (!ended) {
        lwtest::SignalPid(pid, SIGKILL);
    }
    close(lock);
    EXPECT_TRUE(ended);
}

TEST_F(SpoolerProcess, ASpoolerKilledWhileTakingAJobInPrintsItOnceAfterItsRestart)
{
    // The test hook stops the spooler right after it claimed the job file, or right after it kept
    // the jobs and before the claimed file went; there it is killed.
    for (const char* point : {"claimed", "saved"}) {
        SCOPED_TRACE(point);
        const std::string jobs = Folder(std::string("killed-") + point);
        const std::string prn = jobs + "/print.prn";
        const std::string mark = std::string("[killed at ") + point + "]";
        lwtest::WriteFile(prn, mark + Pattern(3000, 13));
        lwtest::ChildProcess spooler;
        spooler.SetEnv("LW_SPOOLER_STOP_AT", point);
        ASSERT_TRUE(StartSpooler(spooler));
        const std::unique_ptr<lwtest::ChildProcess> knpp = KnppToAClaim(spooler, prn, "2", true);
        ASSERT_TRUE(WaitUntil([&]() { return ProcessState(spooler.Pid()) == 'T'; }));
        EXPECT_NE(ClaimedFiles(jobs), "");
        ASSERT_TRUE(spooler.Signal(SIGKILL));
        spooler.Finish();
        // The job file was claimed: the hand-off counts it as taken.
        EXPECT_EQ(knpp->Finish().out, "0,SendPrintfile\n");
        EXPECT_EQ(printer->Data().find(mark), std::string::npos);

        // Restarted, the spooler finishes the intake: both copies print once each.
        lwtest::ChildProcess restarted;
        ASSERT_TRUE(StartSpooler(restarted));
        ASSERT_TRUE(WaitUntil([&]() { return !Exists(prn); })) << SavedStatuses();
        EXPECT_EQ(knpptest::Count(printer->Data(), mark), 2);
        EXPECT_EQ(ClaimedFiles(jobs), "");
        EXPECT_FALSE(Exists(jobs + "/spooler_jobfile.plist"));
        EXPECT_EQ(SavedStatuses(), "");
        ASSERT_TRUE(restarted.Signal(SIGTERM));
        EXPECT_EQ(restarted.Finish().exitCode, 0);
        EXPECT_EQ(knpptest::Count(printer->Data(), mark), 2);
    }
}

TEST_F(SpoolerProcess, ASilentSystemBusNeverHoldsUpAJob)
{
    // A system bus that takes connections and never says a word: the sleep guard cannot be had.
    const std::string bus = dir.File("silent-bus");
    kprinttest::SilentListener silent(bus);
    ASSERT_TRUE(silent.Listening());
    setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + bus).c_str(), 1);
    lwtest::ChildProcess spooler;
    ASSERT_TRUE(StartSpooler(spooler));
    const std::string jobs = Folder("jobs");
    const std::string prn = jobs + "/print.prn";
    const std::string bytes = Pattern(200000, 14);
    lwtest::WriteFile(prn, bytes);
    // The job starts within its intake, and the guard's attempt with it: the hand-off is answered
    // while that attempt is still under way (a guard that waited for the bus would answer only once
    // the bus had given it up and its connection was closed).
    ASSERT_EQ(Ask(WriteJobFile(jobs, prn, {}, 2)), QXMosa::HandOffAnswer::kTaken);
    EXPECT_FALSE(silent.AConnectionEnded());
    // Both copies go out whole; the guard did ask the bus. Then a quit request ends the idle spooler.
    ASSERT_TRUE(WaitUntil([&]() { return !Exists(prn); })) << SavedStatuses();
    EXPECT_TRUE(SameBytes(printer->Data(), bytes + bytes));
    EXPECT_TRUE(WaitUntil([&]() { return silent.Connections() > 0; }));
    ASSERT_TRUE(spooler.Signal(SIGTERM));
    const lwtest::RunResult end = spooler.Finish();
    EXPECT_FALSE(end.timedOut);
    EXPECT_EQ(end.exitCode, 0);
}

TEST_F(SpoolerProcess, TwoHandOffsFromOneFolderAtOnceEachPrintOnce)
{
    lwtest::ChildProcess spooler;
    ASSERT_TRUE(StartSpooler(spooler));
    const std::string jobs = Folder("jobs");
    // Two KNPP processes hand off a print file each, from one folder, at the same moment.
    const int kRounds = 30;
    std::vector<std::pair<std::string, std::string>> answered; // mark, answer
    for (int round = 0; round < kRounds; ++round) {
        lwtest::ChildProcess knpps[2];
        std::string marks[2];
        for (int side = 0; side < 2; ++side) {
            const std::string name = std::string(side == 0 ? "a" : "b") + std::to_string(round);
            marks[side] = "[job " + name + "]";
            lwtest::WriteFile(jobs + "/" + name + ".prn", marks[side] + Pattern(500, round));
            ASSERT_TRUE(knpps[side].Start(module + "KNPP"));
        }
        for (int side = 0; side < 2; ++side) {
            const std::string name = std::string(side == 0 ? "a" : "b") + std::to_string(round);
            ASSERT_TRUE(knpps[side].Write(Word("1", jobs + "/" + name + ".prn", "1", "1")));
            knpps[side].CloseStdin();
        }
        for (int side = 0; side < 2; ++side) {
            answered.emplace_back(marks[side], knpps[side].Finish().out);
        }
    }
    // Jobs print in the order they were taken: once a last one has printed, so have all before it.
    const std::string last = jobs + "/last.prn";
    lwtest::WriteFile(last, "[job last]");
    ASSERT_EQ(KnppTaking("1", last, "1", "1"), "0,SendPrintfile\n");
    ASSERT_TRUE(WaitUntil([&]() { return !Exists(last); })) << SavedStatuses();
    const std::string data = printer->Data();
    for (const auto& job : answered) {
        // Every job taken prints once; one answered 17 would never print.
        EXPECT_EQ(job.second, "0,SendPrintfile\n") << job.first;
        EXPECT_EQ(knpptest::Count(data, job.first), job.second == "0,SendPrintfile\n" ? 1 : 0) << job.first;
    }
    EXPECT_EQ(SavedStatuses(), "");
    EXPECT_EQ(ClaimedFiles(jobs), "");
}

TEST_F(SpoolerProcess, EachCopyCostsTheSavedListAboutTheSameBytesHoweverManyThereAre)
{
    // Every write under the config folder is noted with its bytes: what keeping the list costs.
    FailWith("N");
    lwtest::ChildProcess spooler;
    ASSERT_TRUE(StartSpoolerAs(spooler, Start::kFailingWrites));
    const std::string jobs = Folder("jobs");
    const std::string bytes = "abc";
    auto written = [&]() {
        std::istringstream lines(lwtest::ReadFile(FailLog()));
        long long total = 0;
        std::string pid, call, count, path;
        while (lines >> pid >> call >> count && std::getline(lines, path)) {
            total += call == "write" ? std::stoll(count) : 0;
        }
        return total;
    };
    // Every job of the job file carries a long note, as every key of a job file travels with its
    // jobs: a cost per job in the list then shows at a few hundred copies instead of thousands.
    const SpoolerJob note = {{"NOTE", std::string(30000, 'n')}};
    // The bytes written per copy, from the hand-off until the last copy has left the saved list.
    int round = 0;
    auto perCopy = [&](int copies) {
        const std::string prn = jobs + "/copies" + std::to_string(round++) + ".prn";
        lwtest::WriteFile(prn, bytes);
        const std::size_t before = printer->Data().size();
        const long long start = written();
        EXPECT_EQ(Ask(WriteJobFile(jobs, prn, note, copies)), QXMosa::HandOffAnswer::kTaken);
        EXPECT_TRUE(WaitUntil([&]() { return !Exists(prn) && SavedStatuses().empty(); })) << copies;
        EXPECT_EQ(printer->Data().size(), before + copies * bytes.size());
        return static_cast<double>(written() - start) / copies;
    };
    const int kFew = 24;
    const double few = perCopy(kFew);
    const double many = perCopy(8 * kFew);
    // A cost that grows with the list (the list written whole per change) shows as a factor near 8
    // between the two; a steady one as at most about 1, the costs per job file spread over more copies.
    RecordProperty("bytes_per_copy_few", std::to_string(static_cast<long long>(few)));
    RecordProperty("bytes_per_copy_many", std::to_string(static_cast<long long>(many)));
    EXPECT_GT(few, 0);
    EXPECT_LT(many / few, 2.0) << few << " bytes per copy of " << kFew << ", " << many
                               << " bytes per copy of " << 8 * kFew;
    EXPECT_EQ(SavedStatuses(), "");
}

TEST_F(SpoolerProcess, AHandOffWhoseJournalIsUnusableIsTakenOnceOrRefused)
{
    // A job answered 0 prints once, also when the spooler is killed right after its claim; one the
    // spooler cannot keep is answered 17 and never prints.
    struct Row
    {
        const char* name;
        Start start;
        const char* answer;
    };
    const Row rows[] = {
        {"sound", Start::kPlain, "0"},
        {"directory", Start::kPlain, "0"},
        {"symlink", Start::kPlain, "0"},
        {"fifo", Start::kPlain, "0"},
        {"file size limit", Start::kFileSizeLimit, "17"},
        {"full folder", Start::kFailingWrites, "17"},
        {"mode 000", Start::kOrdinaryUser, "0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string name = std::string("row-") + row.name;
        UseFolders(name);
        const std::string jobs = Folder(name + "-jobs");
        const std::string journal = JournalFile();
        const std::string kind = row.name;
        if (kind == "directory") {
            ASSERT_EQ(mkdir(journal.c_str(), 0700), 0);
        } else if (kind == "symlink") {
            ASSERT_EQ(symlink(dir.File(name + "-elsewhere").c_str(), journal.c_str()), 0);
        } else if (kind == "fifo") {
            ASSERT_EQ(mkfifo(journal.c_str(), 0600), 0);
        } else if (kind == "full folder") {
            lwtest::WriteFile(FailSwitch(), "A");
        } else if (kind == "mode 000") {
            lwtest::WriteFile(journal, "");
            ASSERT_EQ(chmod(journal.c_str(), 0), 0);
            // Everything the ordinary user's spooler and KNPP touch is theirs.
            ASSERT_EQ(std::system(("chown -R 65534:65534 '" + dir.Path() + "'").c_str()), 0);
        }
        const std::string prn = jobs + "/print.prn";
        const std::string mark = "[journal " + kind + "]";
        lwtest::WriteFile(prn, mark + Pattern(2000, 21));
        if (row.start == Start::kOrdinaryUser) {
            ASSERT_EQ(chown(prn.c_str(), 65534, 65534), 0);
        }
        lwtest::ChildProcess spooler;
        ASSERT_TRUE(StartSpoolerAs(spooler, row.start, "claimed"));
        std::string program;
        std::vector<std::string> args;
        if (row.start == Start::kOrdinaryUser) {
            program = "/usr/bin/setpriv";
            args = {"--reuid=65534", "--regid=65534", "--clear-groups", module + "KNPP"};
        }
        // A row answered 0 claims the job file: a 17 that claimed nothing (the spooler came to it late)
        // is asked again.
        const std::string answer =
            KnppToAClaim(spooler, prn, "1", std::string(row.answer) == "0", program, args)->Finish().out;
        EXPECT_EQ(answer, std::string(row.answer) + ",SendPrintfile\n");
        Kill(spooler);
        std::remove(FailSwitch().c_str());

        // Restarted with room, as the same user: the job prints once if it was answered 0.
        lwtest::ChildProcess restarted;
        ASSERT_TRUE(StartSpoolerAs(restarted, row.start == Start::kOrdinaryUser ? row.start : Start::kPlain));
        if (answer == "0,SendPrintfile\n") {
            EXPECT_TRUE(WaitUntil([&]() { return !Exists(prn); })) << SavedStatuses();
        } else {
            SpoolerServedEarlierRequests();
            EXPECT_TRUE(Exists(prn));
        }
        EXPECT_EQ(knpptest::Count(printer->Data(), mark), answer == "0,SendPrintfile\n" ? 1 : 0);
        EXPECT_EQ(ClaimedFiles(jobs), "");
        EXPECT_FALSE(Exists(jobs + "/spooler_jobfile.plist"));
        Kill(restarted);
    }
}

TEST_F(SpoolerProcess, CopiesWhoseChangesCannotBeKeptNeverPrintTwice)
{
    // One print file with 300 copies; once its jobs are kept, no write to the config folder works.
    const std::string jobs = Folder("jobs");
    const std::string prn = jobs + "/print.prn";
    const std::string mark = "[copy]";
    lwtest::WriteFile(prn, mark + Pattern(200, 22));
    lwtest::ChildProcess spooler;
    ASSERT_TRUE(StartSpoolerAs(spooler, Start::kFailingWrites, "saved"));
    lwtest::ChildProcess knpp;
    ASSERT_TRUE(knpp.Start(module + "KNPP"));
    ASSERT_TRUE(knpp.Write(Word("300", prn, "1", "1")));
    knpp.CloseStdin();
    ASSERT_TRUE(WaitUntil([&]() { return ProcessState(spooler.Pid()) == 'T'; }));
    lwtest::WriteFile(FailSwitch(), "A");
    ASSERT_TRUE(spooler.Signal(SIGCONT));
    EXPECT_EQ(knpp.Finish().out, "0,SendPrintfile\n");
    // Killed half-way (or after a while, if nothing can be kept and so nothing prints).
    WaitUntil([&]() { return knpptest::Count(printer->Data(), mark) >= 150; }, 10);
    Kill(spooler);
    const int before = knpptest::Count(printer->Data(), mark);
    std::remove(FailSwitch().c_str());

    // With room again, the jobs left print; none twice.
    lwtest::ChildProcess restarted;
    ASSERT_TRUE(StartSpooler(restarted));
    const auto listed = [&]() {
        int n = 0;
        for (const SpoolerJob& job : Saved()) {
            n += job.count("PRIN_FILE_PATH") != 0 && job.at("PRIN_FILE_PATH") == prn;
        }
        return n;
    };
    WaitIdle();
    const int printed = knpptest::Count(printer->Data(), mark);
    EXPECT_LE(printed, 300) << before << " before the kill";
    // Every copy printed once or is still listed.
    EXPECT_GE(printed + listed(), 300) << before << " before the kill";
}

TEST_F(SpoolerProcess, NineThousandCopiesWithLongPathsStayListedThroughRestarts)
{
    // A folder path of about 1,000 characters.
    std::string jobs = dir.Path();
    while (jobs.size() < 1000) {
        jobs += "/" + std::string(200, 'd');
        ASSERT_EQ(mkdir(jobs.c_str(), 0700), 0);
    }
    const std::string prn = jobs + "/print.prn";
    lwtest::WriteFile(prn, "x");
    lwtest::ChildProcess spooler;
    ASSERT_TRUE(StartSpooler(spooler));
    // To a printer that is not listed: nothing prints, every job stays.
    const std::string jobFile = WriteJobFile(jobs, prn, {{"DEVICE_URI", "USB9:NotListed"}}, 9999);
    // Taken once the list of 9,999 jobs is kept, which a loaded machine may take longer to do than
    // the hand-off's own wait.
    const QXMosa::HandOffAnswer answer = Ask(jobFile);
    // The first copy starts and fails (no printer); the others wait behind it. A quit request is
    // refused while a job runs, so it is sent once the failure is kept.
    SpoolerServedEarlierRequests();
    if (answer == QXMosa::HandOffAnswer::kTaken) {
        ASSERT_TRUE(WaitUntil([&]() {
            const std::vector<SpoolerJob> saved = Saved();
            return !saved.empty() && saved.front().at("STATUS") == "PRINTER_UNKNOWN";
        }));
    }
    ASSERT_TRUE(spooler.Signal(SIGTERM));
    ASSERT_EQ(spooler.Finish().exitCode, 0);
    lwtest::ChildProcess restarted;
    ASSERT_TRUE(StartSpooler(restarted));
    // Its list read (which may take longer than one hand-off's wait on a slow build), it serves
    // requests and takes a quit request.
    SpoolerServedEarlierRequests();
    ASSERT_TRUE(restarted.Signal(SIGTERM));
    ASSERT_EQ(restarted.Finish().exitCode, 0);
    EXPECT_EQ(Saved().size(), answer == QXMosa::HandOffAnswer::kTaken ? 9999u : 0u);
    EXPECT_TRUE(Exists(prn));
}

TEST_F(SpoolerProcess, TwoSpoolersOverOneConfigFolderLoseNothing)
{
    // Two sessions of one user, one with a runtime folder and one with another: two sockets, one
    // saved list.
    const std::string first = runtime, second = Folder("run-other");
    lwtest::ChildProcess a;
    ASSERT_TRUE(StartSpooler(a));
    lwtest::ChildProcess b;
    b.SetEnv("XDG_RUNTIME_DIR", second);
    ASSERT_TRUE(b.Start(Program()));
    // The second one cannot hold the list: it says so and ends, or it runs beside the first. It
    // listens before it tries the list's lock; one that runs answers requests, one that ends leaves
    // them unanswered.
    const auto ended = [&]() { return ProcessEnded(b.Pid()); };
    setenv("XDG_RUNTIME_DIR", second.c_str(), 1);
    ASSERT_TRUE(WaitUntil([&]() { return ended() || QXMosa::SpoolerListens(); }));
    const bool secondRuns = !ended() && Ask(dir.File("no-such-job.plist")) == QXMosa::HandOffAnswer::kRefused;
    const std::string jobs = Folder("jobs");
    std::vector<std::string> taken;
    for (int i = 0; i < 6; ++i) {
        const std::string folder = Folder("jobs" + std::to_string(i));
        const std::string prn = folder + "/print.prn";
        lwtest::WriteFile(prn, "x");
        const std::string name = "job " + std::to_string(i);
        setenv("XDG_RUNTIME_DIR", i % 2 == 0 ? first.c_str() : second.c_str(), 1);
        // To a printer that is not listed: every job taken stays listed.
        const QXMosa::HandOffAnswer answer =
            Ask(WriteJobFile(folder, prn, {{"DEVICE_URI", "USB9:NotListed"}, {"JOB_NAME", name}}));
        if (answer == QXMosa::HandOffAnswer::kTaken) {
            taken.push_back(name);
        }
    }
    setenv("XDG_RUNTIME_DIR", first.c_str(), 1);
    EXPECT_EQ(taken.size(), secondRuns ? 6u : 3u);
    Kill(a);
    if (secondRuns) {
        Kill(b);
    } else {
        const lwtest::RunResult end = b.Finish();
        EXPECT_NE(end.exitCode, 0);
        EXPECT_NE(end.err.find("job list"), std::string::npos) << end.err;
    }

    lwtest::ChildProcess restarted;
    ASSERT_TRUE(StartSpooler(restarted));
    std::string listed;
    for (const SpoolerJob& job : Saved()) {
        listed += job.at("JOB_NAME") + ",";
    }
    std::string expected;
    for (const std::string& name : taken) {
        expected += name + ",";
    }
    EXPECT_EQ(listed, expected);
}

TEST_F(SpoolerProcess, ADamagedSavedListIsMovedAsideAndPrintingGoesOn)
{
    // A sound list of one job to a printer that is not listed, as a spooler writes it.
    lwtest::WriteFile(dir.File("sound.prn"), "x");
    const std::string sound =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist "
        "version=\"1.0\">\n<dict>\n\t<key>JOB_LIST_KEY</key>\n"
        "\t<array>\n\t\t<dict>\n\t\t\t<key>JOB_NAME</key>\n\t\t\t<string>old</string>\n\t\t\t<key>STATUS</"
        "key>\n"
        "\t\t\t<string>PRINTER_UNKNOWN</string>\n\t\t</dict>\n\t</array>\n\t<key>JOB_LIST_JOURNAL</key>\n"
        "\t<string>4</string>\n</dict>\n</plist>\n";
    std::string big = sound;
    big.insert(big.rfind("</dict>"),
               "\t<key>PAD</key>\n\t<string>" + std::string(KPrint::kMaxListReadBytes, 'p') + "</string>\n");
    struct Case
    {
        const char* name;
        std::string bytes; // the list's bytes; empty for a named pipe
    } cases[] = {
        {"cut in half", sound.substr(0, sound.size() / 2)},
        {"garbage", "\x7f"
                    "ELF garbage \xff\xfe"},
        {"fifo", ""},
        {"over 80 MB", big},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseFolders(std::string("damaged-") + c.name);
        if (c.bytes.empty()) {
            ASSERT_EQ(mkfifo(ListFile().c_str(), 0600), 0);
        } else {
            lwtest::WriteFile(ListFile(), c.bytes);
        }
        const std::string jobs = Folder(std::string("damaged-") + c.name + "-jobs");
        const std::string prn = jobs + "/print.prn";
        const std::string mark = std::string("[damaged list ") + c.name + "]";
        lwtest::WriteFile(prn, mark + Pattern(1500, 23));
        lwtest::ChildProcess spooler;
        ASSERT_TRUE(StartSpooler(spooler));
        // The next hand-off is taken and prints.
        EXPECT_EQ(KnppTaking("1", prn, "1", "1"), "0,SendPrintfile\n");
        ASSERT_TRUE(WaitUntil([&]() { return !Exists(prn); })) << SavedStatuses();
        // The damaged file is kept under its new name beside the list, as it was.
        const std::string aside = config + "/Loomwright Spooler.damaged-1.plist";
        if (c.bytes.empty()) {
            struct stat info;
            EXPECT_TRUE(lstat(aside.c_str(), &info) == 0 && S_ISFIFO(info.st_mode));
        } else {
            EXPECT_TRUE(SameBytes(lwtest::ReadFile(aside), c.bytes));
        }
        ASSERT_TRUE(spooler.Signal(SIGTERM));
        const lwtest::RunResult end = spooler.Finish();
        EXPECT_EQ(end.exitCode, 0);
        // Said once, with both names.
        EXPECT_EQ(knpptest::Count(end.err, aside), 1) << end.err;
        EXPECT_EQ(knpptest::Count(end.err, ListFile()), 1) << end.err;
        EXPECT_EQ(knpptest::Count(printer->Data(), mark), 1);
        EXPECT_EQ(SavedStatuses(), "");
    }
}

TEST_F(SpoolerProcess, AHandOffTheSpoolerCannotTakeIsAnsweredSeventeenOrTheJobIsListed)
{
    // Each refusal, the asker waiting for the answer all along: a hand-off answered 17 never prints
    // (also after a restart) and its job file is never deleted by the spooler; one answered 0 prints
    // once. A take not kept after the claim meets a put-back rename that fails (EIO) in its folder or
    // not.
    enum class Reason { kBound, kUnkept, kUnreadable, kUnmovable };
    struct Row
    {
        const char* name;
        Reason reason;
        bool renameFails; // in the job file's folder, once it is claimed
        bool taken;
    };
    const Row rows[] = {
        {"bound exceeded", Reason::kBound, false, false},
        {"take not kept", Reason::kUnkept, false, false},
        {"take not kept, put-back fails", Reason::kUnkept, true, true},
        {"unreadable list", Reason::kUnreadable, false, true},
        {"unreadable list not moved", Reason::kUnmovable, false, false},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string name = "refusal" + std::to_string(n++);
        UseFolders(name);
        const std::string jobs = Folder(name + "-jobs");
        const std::string prn = jobs + "/print.prn";
        const std::string mark = std::string("[") + row.name + "]";
        lwtest::WriteFile(prn, mark + Pattern(1200, n));
        std::string rules;
        if (row.reason == Reason::kUnreadable || row.reason == Reason::kUnmovable) {
            lwtest::WriteFile(ListFile(), "garbage");
        }
        if (row.reason == Reason::kUnmovable) {
            rules += "E calls=renameat2,rename prefix=" + config + "/\n";
        }
        SpoolerJob more;
        if (row.reason == Reason::kBound) {
            more["NOTE"] = FillCloseToTheBound(name);
        }
        FailWith(rules);
        lwtest::ChildProcess spooler;
        ASSERT_TRUE(
            StartSpoolerAs(spooler, Start::kFailingWrites, row.reason == Reason::kUnkept ? "claimed" : ""));
        const std::string jobFile = WriteJobFile(jobs, prn, more);
        std::future<bool> answer = HandOff(jobFile);
        if (row.reason == Reason::kUnkept) {
            // Claimed (and the claim kept); from here on no write to the config folder works.
            ASSERT_TRUE(Stopped(spooler));
            FailWith(rules + "E calls=write,fdatasync,fsync,ftruncate,rename prefix=" + config + "/\n" +
                     (row.renameFails ? "E calls=renameat2 prefix=" + jobs + "/\n" : ""));
            ASSERT_TRUE(spooler.Signal(SIGCONT));
        }
        const bool taken = answer.get();
        EXPECT_EQ(taken, row.taken);
        // A job file that could not go back is held under the spooler's name until its jobs are kept.
        EXPECT_EQ(ClaimedFiles(jobs).empty(), !row.renameFails) << ClaimedFiles(jobs);
        EXPECT_FALSE(Exists(jobFile));
        FailWith("");
        // Going on with room, then restarted: only a job taken prints, once.
        if (taken) {
            EXPECT_TRUE(WaitUntil([&]() { return !Exists(prn); })) << SavedStatuses();
        }
        SpoolerServedEarlierRequests();
        Kill(spooler);
        lwtest::ChildProcess restarted;
        ASSERT_TRUE(StartSpooler(restarted));
        SpoolerServedEarlierRequests();
        if (taken) {
            EXPECT_TRUE(WaitUntil([&]() { return !Exists(prn); })) << SavedStatuses();
        } else {
            WaitIdle();
            EXPECT_TRUE(Exists(prn));
        }
        EXPECT_EQ(knpptest::Count(printer->Data(), mark), taken ? 1 : 0);
        Kill(restarted);
    }
}

// The spooler held right after its claim until the hand-off's own wait is over, listening or started
// by the hand-off, for each refusal a claim may meet: answered 17, the job never prints and its job
// file is gone; answered 0, it prints once (or is listed) and its job file is never back.
TEST_F(SpoolerProcess, ASpoolerHeldAfterItsClaimNeverAnswersZeroForAJobItPutsBack)
{
    enum class Reason { kUnkept, kBound, kLackingKey };
    const struct
    {
        const char* name;
        Reason reason;
    } reasons[] = {{"take not kept", Reason::kUnkept},
                   {"take does not fit", Reason::kBound},
                   {"job file lacking a key", Reason::kLackingKey}};
    int n = 0;
    for (const auto& reason : reasons) {
        for (bool started : {false, true}) {
            SCOPED_TRACE(std::string(reason.name) + (started ? ", started by the hand-off" : ", listening"));
            const std::string name = "held" + std::to_string(n++);
            UseFolders(name);
            const std::string jobs = Folder(name + "-jobs");
            const std::string prn = jobs + "/print.prn";
            const std::string mark = "[held " + std::to_string(n) + "]";
            lwtest::WriteFile(prn, mark + Pattern(900, n));
            SpoolerJob more = {{"JOB_NAME", mark}};
            if (reason.reason == Reason::kBound) {
                more["NOTE"] = FillCloseToTheBound(name);
            }
            const std::string jobFile = WriteJobFile(jobs, prn, more);
            if (reason.reason == Reason::kLackingKey) {
                SpoolerJob job;
                ASSERT_TRUE(KPrint::ReadJobFile(jobFile, job));
                job.erase("WIO_PATH");
                ASSERT_TRUE(KPrint::NodeFromJob(job).WriteFile(jobFile));
            }
            // Stopped at its claim, with writes to its config folder failing once the test says so.
            FailWith("");
            const std::vector<std::pair<std::string, std::string>> env = {
                {"LW_SPOOLER_STOP_AT", "claimed"},
                {"LD_PRELOAD", LW_FAILING_WRITES},
                {"LW_FAIL_PREFIX", config + "/"},
                {"LW_FAIL_SWITCH", FailSwitch()},
                {"LW_FAIL_LOG", FailLog()},
                {"ASAN_OPTIONS", std::string(std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "") +
                                     ":verify_asan_link_order=0"}};
            lwtest::ChildProcess spooler;
            std::future<bool> answer;
            pid_t pid = 0;
            if (started) {
                // The hand-off starts the spooler, which takes this process's environment. Detached,
                // it becomes this process's child once its first parent is gone (a subreaper): so its
                // end can be told as a child's is.
                ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
                std::vector<std::pair<std::string, const char*>> before;
                for (const auto& item : env) {
                    const char* value = std::getenv(item.first.c_str());
                    before.emplace_back(item.first, value != nullptr ? strdup(value) : nullptr);
                    setenv(item.first.c_str(), item.second.c_str(), 1);
                }
                answer = HandOffWithinTheWait(jobFile);
                // Listening at last, also when the hand-off gave up first (a loaded machine).
                WaitUntil([&]() { return SpoolerPid() > 0; });
                for (const auto& item : before) {
                    if (item.second != nullptr) {
                        setenv(item.first.c_str(), item.second, 1);
                        free(const_cast<char*>(item.second));
                    } else {
                        unsetenv(item.first.c_str());
                    }
                }
                pid = SpoolerPid();
            } else {
                for (const auto& item : env) {
                    spooler.SetEnv(item.first, item.second);
                }
                ASSERT_TRUE(StartSpooler(spooler));
                pid = spooler.Pid();
                answer = HandOffWithinTheWait(jobFile);
            }
            ASSERT_GT(pid, 0);
            // Held at its claim, writes fail from then on; the hand-off's wait ends meanwhile.
            WaitUntil([&]() { return ProcessState(pid) == 'T' || Ready(answer); });
            bool held = ProcessState(pid) == 'T';
            const std::string failing =
                "E calls=write,fdatasync,fsync,ftruncate,rename prefix=" + config + "/\n";
            if (held) {
                FailWith(failing);
            }
            const bool taken = answer.get();
            // A hand-off that gave up finding its job file claimed (a loaded machine) answers before the
            // spooler stops at its claim: it stops all the same.
            if (!held && taken) {
                held = WaitUntil([&]() { return ProcessState(pid) == 'T'; });
                if (held) {
                    FailWith(failing);
                }
            }
            if (held) {
                EXPECT_TRUE(lwtest::SignalPid(pid, SIGCONT));
            }
            SCOPED_TRACE(std::string(held ? "held" : "not held") +
                         (taken ? ", answered 0" : ", answered 17"));
            // The spooler goes on; once it can keep its list again, what it holds prints.
            SpoolerServedEarlierRequests();
            FailWith("");
            if (taken) {
                EXPECT_TRUE(WaitUntil([&]() { return !Exists(prn); })) << SavedStatuses();
            }
            WaitIdle();
            // How the spooler ended (on its own before the kill, or by it), and what it said where
            // that can be read: reported on a failure, whoever started it.
            std::string ending;
            if (started) {
                const bool before = ProcessEnded(pid);
                lwtest::SignalPid(pid, SIGKILL);
                int status = 0;
                pid_t reaped;
                while ((reaped = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
                }
                ending =
                    "the spooler the hand-off started " + std::string(before ? "had ended" : "was killed");
                if (reaped != pid) {
                    ending += "; its end cannot be told (" + std::string(std::strerror(errno)) + ")";
                } else if (WIFEXITED(status)) {
                    ending += ": exit " + std::to_string(WEXITSTATUS(status));
                } else if (WIFSIGNALED(status)) {
                    ending += ": signal " + std::to_string(WTERMSIG(status));
                }
                ending += "; its standard error went to /dev/null";
                prctl(PR_SET_CHILD_SUBREAPER, 0);
            } else {
                const bool before = ProcessEnded(spooler.Pid());
                const lwtest::RunResult end = Kill(spooler);
                ending = "the spooler " + std::string(before ? "had ended" : "was killed") + ": exit " +
                         std::to_string(end.exitCode) + ", signal " + std::to_string(end.termSignal) +
                         "; standard error:\n" + end.err;
            }
            EXPECT_EQ(ListedAfterARestart().find(mark), std::string::npos);
            const int printed = knpptest::Count(printer->Data(), mark);
            EXPECT_EQ(printed, taken ? 1 : 0);
            EXPECT_FALSE(Exists(jobFile)) << (taken ? "answered 0 and back" : "answered 17, not withdrawn");
            EXPECT_EQ(ClaimedFiles(jobs), "");
            if (HasFailure()) {
                std::printf("%s\n", ending.c_str());
                std::fflush(stdout);
            }
        }
    }
}

TEST_F(SpoolerProcess, ARecoveredIntakeWhoseJobsCannotBeKeptIsTakenInOnceTheyCanBe)
{
    // Killed right after it claimed the job file: KNPP counts the job as taken.
    const std::string jobs = Folder("jobs");
    const std::string prn = jobs + "/print.prn";
    const std::string mark = "[recovered intake]";
    lwtest::WriteFile(prn, mark + Pattern(2000, 24));
    lwtest::ChildProcess spooler;
    ASSERT_TRUE(StartSpoolerAs(spooler, Start::kPlain, "claimed"));
    const std::unique_ptr<lwtest::ChildProcess> knpp = KnppToAClaim(spooler, prn, "1", true);
    ASSERT_TRUE(Stopped(spooler));
    Kill(spooler);
    ASSERT_EQ(knpp->Finish().out, "0,SendPrintfile\n");
    // Restarted, the journal's "take" record and the list written after it fail once each: the
    // intake stays open and is tried again; the job prints once and its job file is gone.
    FailWith("E count=2");
    lwtest::ChildProcess restarted;
    ASSERT_TRUE(StartSpoolerAs(restarted, Start::kFailingWrites));
    ASSERT_TRUE(WaitUntil([&]() { return !Exists(prn); })) << SavedStatuses();
    EXPECT_EQ(knpptest::Count(lwtest::ReadFile(FailLog()), " write "), 2);
    EXPECT_EQ(knpptest::Count(printer->Data(), mark), 1);
    EXPECT_FALSE(Exists(jobs + "/spooler_jobfile.plist"));
    EXPECT_EQ(ClaimedFiles(jobs), "");
    FailWith("");
    ASSERT_TRUE(restarted.Signal(SIGTERM));
    EXPECT_EQ(restarted.Finish().exitCode, 0);
    lwtest::ChildProcess again;
    ASSERT_TRUE(StartSpooler(again));
    SpoolerServedEarlierRequests();
    EXPECT_EQ(knpptest::Count(printer->Data(), mark), 1);
    EXPECT_EQ(SavedStatuses(), "");
}

TEST_F(SpoolerProcess, AFirstJournalRecordWhoseSyncFailsHidesNoLaterChange)
{
    // On a fresh config folder the first record ("claim") is written, its sync fails and it cannot
    // be cut back: two hand-offs to a printer that is not listed are taken, then the spooler is killed.
    FailWith("E calls=fdatasync count=1\nE calls=ftruncate count=2");
    lwtest::ChildProcess spooler;
    ASSERT_TRUE(StartSpoolerAs(spooler, Start::kFailingWrites));
    std::vector<std::string> names;
    for (int i = 0; i < 2; ++i) {
        const std::string jobs = Folder("first" + std::to_string(i));
        lwtest::WriteFile(jobs + "/print.prn", "x");
        const std::string name = "first " + std::to_string(i);
        ASSERT_EQ(Ask(WriteJobFile(jobs, jobs + "/print.prn",
                                   {{"DEVICE_URI", "USB9:NotListed"}, {"JOB_NAME", name}})),
                  QXMosa::HandOffAnswer::kTaken);
        names.push_back(name);
    }
    SpoolerServedEarlierRequests();
    EXPECT_GE(knpptest::Count(lwtest::ReadFile(FailLog()), " fdatasync "), 1);
    Kill(spooler);
    FailWith("");
    // Restarted, both are listed once each.
    EXPECT_EQ(ListedAfterARestart(), "first 0,first 1,");
}

TEST_F(SpoolerProcess, AListRenamedIntoPlaceWhoseFolderCannotBeSyncedCountsAsWritten)
{
    // Every change is written whole (no journal can be used: opening one syncs the folder), and
    // the folder's sync after the list's rename fails: the list read back holds the job, so the
    // hand-off is answered 0.
    FailWith("E calls=fsync exact=" + config + "\n");
    lwtest::ChildProcess spooler;
    ASSERT_TRUE(StartSpoolerAs(spooler, Start::kFailingWrites));
    const std::string jobs = Folder("jobs");
    lwtest::WriteFile(jobs + "/print.prn", "x");
    const bool taken = HandOff(WriteJobFile(jobs, jobs + "/print.prn",
                                            {{"DEVICE_URI", "USB9:NotListed"}, {"JOB_NAME", "synced"}}))
                           .get();
    EXPECT_TRUE(taken);
    EXPECT_GE(knpptest::Count(lwtest::ReadFile(FailLog()), " fsync "), 1);
    Kill(spooler);
    FailWith("");
    EXPECT_EQ(ListedAfterARestart(), taken ? "synced," : "");
}

TEST_F(SpoolerProcess, ALockPathThatCannotBeLockedEndsTheSpoolerAsASecondOneDoes)
{
    const std::string lock = config + "/Loomwright Spooler.lock";
    for (const char* kind : {"folder", "link"}) {
        SCOPED_TRACE(kind);
        if (std::string(kind) == "folder") {
            ASSERT_EQ(mkdir(lock.c_str(), 0700), 0);
        } else {
            ASSERT_EQ(rmdir(lock.c_str()), 0);
            ASSERT_EQ(symlink(dir.File("elsewhere").c_str(), lock.c_str()), 0);
        }
        // Started by hand: it says so once and ends.
        const lwtest::RunResult run = lwtest::RunProgram(Program(), "");
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(knpptest::Count(run.err, "cannot lock the job list"), 1) << run.err;
        // Started by a hand-off: answered 17, and the job never prints.
        const std::string jobs = Folder(std::string("lock-") + kind);
        const std::string prn = jobs + "/print.prn";
        lwtest::WriteFile(prn, "[lock]");
        EXPECT_EQ(Knpp(Word("1", prn, "1", "1")), "17,SendPrintfile\n");
        EXPECT_EQ(SpoolerPid(), 0);
        EXPECT_TRUE(Exists(prn));
        EXPECT_EQ(printer->Data(), "");
    }
}

// The spooler stalls right before its claim's rename (stopped there once) until the hand-off that
// asked has given up and withdrawn its job file; the next hand-off from the folder writes its own job
// file meanwhile. That file goes back to its name and its own request takes it; where it cannot go
// back it is taken in, and its own request is answered as taken; a file in the withdrawn one's inode
// is told apart by what it holds. Each hand-off answered 0 prints once, one answered 17 never, and no
// job file the spooler did not take is deleted by it.
TEST_F(SpoolerProcess, AClaimThatLandsAfterItsAskerGaveUpTakesNoOtherHandOffsJob)
{
    enum class Next { kPutBackWorks, kPutBackFails, kSameInode };
    const struct
    {
        const char* name;
        Next next;
    } rows[] = {{"put-back works", Next::kPutBackWorks},
                {"put-back fails", Next::kPutBackFails},
                {"the next job file in the withdrawn one's inode", Next::kSameInode}};
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string name = "late" + std::to_string(n++);
        UseFolders(name);
        const std::string jobs = Folder(name + "-jobs");
        // The first rename in the job folder is the claim's: the spooler stops right before it. The
        // put-back's rename after it fails where the row says so.
        std::string rules = "S count=1 calls=renameat2 prefix=" + jobs + "/\n";
        if (row.next == Next::kPutBackFails) {
            rules += "E skip=1 calls=renameat2 prefix=" + jobs + "/\n";
        }
        FailWith(rules);
        lwtest::ChildProcess spooler;
        ASSERT_TRUE(StartSpoolerAs(spooler, Start::kFailingWrites));
        const std::string markA = "[late " + std::to_string(n) + " A]",
                          markB = "[late " + std::to_string(n) + " B]";
        const std::string prnA = jobs + "/a.prn", prnB = jobs + "/b.prn";
        lwtest::WriteFile(prnA, markA + Pattern(700, n));
        lwtest::WriteFile(prnB, markB + Pattern(800, n));
        const std::string tokenA = QXMosa::NewHandOffToken(), tokenB = QXMosa::NewHandOffToken();
        ASSERT_EQ(tokenA.size(), 32u);
        const std::string jobFile =
            WriteJobFile(jobs, prnA, {{"JOB_NAME", markA}, {QXMosa::kHandOffTokenKey, tokenA}});
        const std::string keep = jobs + "/keep";
        // A: the wait, in virtual time, ends once the spooler is held before its rename.
        bool held = false;
        bool takenA = true;
        {
            knpptest::FakeClock clock;
            clock.SetHook([&](long long) {
                if (!held) {
                    held = Stopped(spooler);
                    if (row.next == Next::kSameInode) {
                        // The withdrawn file's inode lives on under another name.
                        EXPECT_EQ(link(jobFile.c_str(), keep.c_str()), 0);
                    }
                }
            });
            takenA = QXMosa::HandOffJobFile(jobFile, dir.File("no-spooler.app"),
                                            clock.Now() + QXMosa::kHandOffWait, tokenA);
        }
        ASSERT_TRUE(held) << HowItEnded(spooler);
        EXPECT_FALSE(takenA);
        EXPECT_FALSE(Exists(jobFile)); // withdrawn
        // B: the next hand-off from the folder writes its job file and asks.
        SpoolerJob b = {{"LAYERS", "1"},
                        {"DEVICE_URI", "USB1:VP"},
                        {"PRIN_FILE_PATH", prnB},
                        {"STATUS_INFO_PATH", jobs + "/StatusInfo.txt"},
                        {"JOB_NAME", markB},
                        {"COPIES", "1"},
                        {"SYNC", "1"},
                        {"WIO_PATH", module + "WIO/WIOP.plugin"},
                        {QXMosa::kHandOffTokenKey, tokenB}};
        if (row.next == Next::kSameInode) {
            struct stat before, after;
            ASSERT_EQ(stat(keep.c_str(), &before), 0);
            ASSERT_TRUE(KPrint::NodeFromJob(b).WriteFile(jobs + "/b.plist"));
            lwtest::WriteFile(keep, lwtest::ReadFile(jobs + "/b.plist"));
            ASSERT_EQ(std::remove((jobs + "/b.plist").c_str()), 0);
            ASSERT_EQ(rename(keep.c_str(), jobFile.c_str()), 0);
            ASSERT_EQ(stat(jobFile.c_str(), &after), 0);
            ASSERT_EQ(after.st_ino, before.st_ino);
        } else {
            ASSERT_TRUE(KPrint::NodeFromJob(b).WriteFile(jobFile));
        }
        std::future<QXMosa::HandOffAnswer> answerB = std::async(std::launch::async, [jobFile, tokenB]() {
            return QXMosa::RequestOpen(jobFile, kPatient, tokenB);
        });
        ASSERT_TRUE(spooler.Signal(SIGCONT));
        const QXMosa::HandOffAnswer b0 = answerB.get();
        // A refusal leaves the job file under its name for its asker, which withdraws it.
        if (b0 == QXMosa::HandOffAnswer::kRefused) {
            EXPECT_TRUE(Exists(jobFile)) << "refused, and its job file deleted";
            std::remove(jobFile.c_str());
        }
        const bool takenB = b0 == QXMosa::HandOffAnswer::kTaken;
        EXPECT_TRUE(takenB) << static_cast<int>(b0);
        if (takenB) {
            EXPECT_TRUE(WaitUntil([&]() { return !Exists(prnB); })) << SavedStatuses();
        }
        WaitIdle();
        Kill(spooler);
        FailWith("");
        const std::string listed = ListedAfterARestart();
        const std::string data = printer->Data();
        EXPECT_EQ(knpptest::Count(data, markA), 0);
        EXPECT_EQ(listed.find(markA), std::string::npos);
        EXPECT_EQ(knpptest::Count(data, markB), takenB ? 1 : 0);
        EXPECT_EQ(listed.find(markB), std::string::npos);
        EXPECT_TRUE(Exists(prnA));
        EXPECT_EQ(ClaimedFiles(jobs), "");
    }
}

// A spooler killed or failing inside an intake, restarted: the list and the printer are as the
// answers say. Killed between the claim's record and its rename (answered 17: nothing is listed);
// a claim whose rename failed and whose end could not be kept either (17: nothing is listed); killed
// right after a take that folded the journal, before the claimed file went (0: the job prints once
// and the claimed file goes); killed while the claimed file of a job taken in and printed could not
// be removed (0: it printed once, and the claimed file goes).
TEST_F(SpoolerProcess, ARestartAfterAnIntakeCutShortListsAndPrintsAsTheAnswersSay)
{
    enum class Cut { kBeforeTheRename, kClaimAndSettleFail, kFoldAfterTheTake, kClaimedFileStays };
    const struct
    {
        const char* name;
        Cut cut;
        bool taken;
    } rows[] = {{"killed between the claim and its rename", Cut::kBeforeTheRename, false},
                {"the claim's rename and its settle fail", Cut::kClaimAndSettleFail, false},
                {"killed after a take the journal folded at", Cut::kFoldAfterTheTake, true},
                {"killed while the claimed file cannot be removed", Cut::kClaimedFileStays, true}};
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string name = "cut" + std::to_string(n++);
        UseFolders(name);
        const std::string jobs = Folder(name + "-jobs");
        const std::string prn = jobs + "/print.prn";
        const std::string mark = "[cut " + std::to_string(n) + "]";
        lwtest::WriteFile(prn, mark + Pattern(900, n));
        // A job file with a key long enough that its take's record passes the journal's fold size.
        SpoolerJob more = {{"JOB_NAME", mark}};
        if (row.cut == Cut::kFoldAfterTheTake) {
            more["NOTE"] = std::string(300000, 'n');
        }
        const std::string jobFile = WriteJobFile(jobs, prn, more);
        std::string rules = "S count=1 calls=renameat2 prefix=" + jobs + "/\n";
        if (row.cut == Cut::kFoldAfterTheTake) {
            rules = "N calls=none";
        } else if (row.cut == Cut::kClaimedFileStays) {
            rules = "E calls=unlink prefix=" + jobs + "/.spooler_jobfile.\n";
        }
        FailWith(rules);
        lwtest::ChildProcess spooler;
        ASSERT_TRUE(
            StartSpoolerAs(spooler, Start::kFailingWrites, row.cut == Cut::kFoldAfterTheTake ? "saved" : ""));
        std::future<bool> answer = HandOff(jobFile, false);
        bool taken = false;
        if (row.cut == Cut::kClaimedFileStays) {
            // Taken and printed; its claimed file stays while it cannot be removed.
            taken = answer.get();
            EXPECT_TRUE(WaitUntil([&]() { return !Exists(prn); })) << SavedStatuses();
            WaitIdle();
            EXPECT_EQ(knpptest::Count(printer->Data(), mark), 1);
            EXPECT_NE(ClaimedFiles(jobs), "");
            Kill(spooler);
        } else {
            ASSERT_TRUE(Stopped(spooler)) << HowItEnded(spooler);
            if (row.cut == Cut::kClaimAndSettleFail) {
                // Its claim's record is kept; its rename fails, and so does every write of the end.
                FailWith("E calls=renameat2 prefix=" + jobs +
                         "/\nE calls=write,fdatasync,fsync,ftruncate,rename prefix=" + config + "/\n");
                ASSERT_TRUE(spooler.Signal(SIGCONT));
                taken = answer.get();
                EXPECT_GE(knpptest::Count(lwtest::ReadFile(FailLog()), " renameat2 EIO "), 1);
                Kill(spooler);
            } else {
                Kill(spooler);
                taken = answer.get();
            }
        }
        EXPECT_EQ(taken, row.taken);
        FailWith("");
        // Restarted with room.
        lwtest::ChildProcess restarted;
        ASSERT_TRUE(StartSpooler(restarted));
        SpoolerServedEarlierRequests();
        if (taken) {
            EXPECT_TRUE(WaitUntil([&]() { return !Exists(prn); })) << SavedStatuses();
        }
        WaitIdle();
        EXPECT_EQ(SavedStatuses(), "");
        EXPECT_EQ(knpptest::Count(printer->Data(), mark), taken ? 1 : 0);
        EXPECT_EQ(Exists(prn), !taken);
        EXPECT_EQ(ClaimedFiles(jobs), "");
        EXPECT_FALSE(Exists(jobFile));
        Kill(restarted);
    }
}

// KNPP's job file reaches its name, and the folder's sync after the rename fails: the hand-off
// answers 17, so the job file is withdrawn, and no spooler ever takes it.
TEST_F(SpoolerProcess, AJobFileKnppAnswersSeventeenForIsWithdrawnWhateverStepFailed)
{
    lwtest::ChildProcess spooler;
    ASSERT_TRUE(StartSpooler(spooler));
    const std::string jobs = Folder("jobs");
    const std::string prn = jobs + "/print.prn";
    lwtest::WriteFile(prn, "[synced]");
    FailWith("E calls=fsync exact=" + jobs + "\n");
    const char* asan = std::getenv("ASAN_OPTIONS");
    const lwtest::RunResult knpp = lwtest::RunProgram(
        module + "KNPP", Word("1", prn, "1", "1"), {}, lwtest::HangSeconds(),
        {{"LD_PRELOAD", LW_FAILING_WRITES},
         {"LW_FAIL_SWITCH", FailSwitch()},
         {"LW_FAIL_LOG", FailLog()},
         {"ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0"}});
    EXPECT_EQ(knpp.out, "17,SendPrintfile\n");
    EXPECT_GE(knpptest::Count(lwtest::ReadFile(FailLog()), " fsync EIO " + jobs), 1);
    FailWith("");
    EXPECT_FALSE(Exists(jobs + "/spooler_jobfile.plist"));
    SpoolerServedEarlierRequests();
    EXPECT_EQ(SavedStatuses(), "");
    EXPECT_EQ(printer->Data(), "");
    EXPECT_TRUE(Exists(prn));
}

// Temporary files of the job file's and the status file's writes that killed processes left in a
// folder go when the folder is next used: by a hand-off (under the folder's lock, which every job
// file's write holds, a job file's at any age) and by a job's start. Only regular files of the exact
// names, never links or what they point at, and no status file's a writer may be using (changed
// within the last minutes).
TEST_F(SpoolerProcess, LeftoverTemporaryFilesGoWhenTheirFolderIsNextUsed)
{
    lwtest::ChildProcess spooler;
    ASSERT_TRUE(StartSpooler(spooler));
    const std::string outside = dir.File("outside");
    lwtest::WriteFile(outside, "kept");
    struct Entry
    {
        const char* name;
        const char* kind; // "file", "link", "folder"
        bool old;
        bool removed;
    };
    const Entry entries[] = {
        {".spooler_jobfile.plist.abcdefghij.tmp", "file", true, true},
        {".spooler_jobfile.plist.klmnopqrst.tmp", "file", false, true},
        {".StatusInfo.txt.0123456789.tmp", "file", true, true},
        {".StatusInfo.txt.9876543210.tmp", "file", false, false},
        {".StatusInfo.txt.linklinkli.tmp", "link", true, false},
        {".StatusInfo.txt.folderfold.tmp", "folder", true, false},
        {".StatusInfo.txt.short.tmp", "file", true, false},
        {".StatusInfo.txt.ABCDEFGHIJ.tmp", "file", true, false},
        {".print.prn.abcdefghij.tmp", "file", true, false},
        {"StatusInfo.txt.abcdefghij.tmp", "file", true, false},
    };
    const auto lay = [&](const std::string& folder) {
        for (const Entry& entry : entries) {
            const std::string path = folder + "/" + entry.name;
            const std::string kind = entry.kind;
            if (kind == "file") {
                lwtest::WriteFile(path, "left");
            } else if (kind == "link") {
                ASSERT_EQ(symlink(outside.c_str(), path.c_str()), 0);
            } else {
                ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
            }
            if (entry.old) {
                const timespec times[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
                ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
            }
        }
    };
    const auto check = [&](const std::string& folder, bool jobFileOnesRemoved) {
        for (const Entry& entry : entries) {
            const bool jobFile = std::string(entry.name).find("spooler_jobfile") != std::string::npos;
            const bool removed = jobFile && !entry.old ? jobFileOnesRemoved : entry.removed;
            EXPECT_EQ(Exists(folder + "/" + entry.name), !removed) << entry.name;
        }
        EXPECT_EQ(lwtest::ReadFile(outside), "kept");
    };
    // A hand-off from KNPP.
    const std::string handOff = Folder("hand-off");
    lay(handOff);
    lwtest::WriteFile(handOff + "/print.prn", "[hand-off]");
    EXPECT_EQ(KnppTaking("1", handOff + "/print.prn", "1", "1"), "0,SendPrintfile\n");
    check(handOff, true);
    // A job's start: its job file handed over directly.
    const std::string started = Folder("started");
    lay(started);
    lwtest::WriteFile(started + "/print.prn", "[started]");
    EXPECT_EQ(Ask(WriteJobFile(started, started + "/print.prn")), QXMosa::HandOffAnswer::kTaken);
    ASSERT_TRUE(WaitUntil([&]() { return !Exists(started + "/print.prn"); })) << SavedStatuses();
    check(started, false);
    EXPECT_TRUE(WaitUntil([&]() { return printer->Data() == "[hand-off][started]"; })) << printer->Data();
}

// The stop switch's values against every point the spooler reaches in one run (a fold, the switch
// to the spare journal, a claim, a take, and the fold of a clean end): it stops at exactly the points
// its value names whole, each checked while it is stopped there, and at no other.
TEST_F(SpoolerProcess, TheStopSwitchStopsAtExactlyThePointsItNames)
{
    const char* const values[] = {"claimed", "saved",  "folded", "spare",          "s",      "c",
                                  "f",       "sav",    "spare ", "claimed ",       " saved", "Claimed",
                                  "folde",   "spared", "savedx", "claimed\tsaved", ""};
    int n = 0;
    for (const char* value : values) {
        SCOPED_TRACE(std::string("\"") + value + "\"");
        const std::string name = "switch" + std::to_string(n++);
        UseFolders(name);
        // The first journal cannot be used: the first change folds the list and moves to the spare one.
        ASSERT_EQ(mkdir(JournalFile().c_str(), 0700), 0);
        const std::string spare = config + "/Loomwright Spooler.spare.journal";
        const std::string jobs = Folder(name + "-jobs");
        lwtest::WriteFile(jobs + "/print.prn", "x");
        // To a printer that is not listed: the job stays listed and nothing runs at the end.
        const std::string jobFile =
            WriteJobFile(jobs, jobs + "/print.prn", {{"DEVICE_URI", "USB9:NotListed"}});
        lwtest::ChildProcess spooler;
        ASSERT_TRUE(StartSpoolerAs(spooler, Start::kPlain, value));
        // Which point the stopped spooler is at, from what it has left on disk.
        const auto where = [&]() -> std::string {
            const bool named = Exists(jobFile), claimed = !ClaimedFiles(jobs).empty();
            if (named) {
                return Exists(spare) ? "spare" : "folded";
            }
            if (claimed) {
                return Saved().empty() ? "claimed" : "saved";
            }
            return "folded";
        };
        std::string stops;
        const auto follow = [&](const std::function<bool()>& over) {
            for (;;) {
                ASSERT_TRUE(WaitUntil([&]() { return ProcessState(spooler.Pid()) == 'T' || over(); }));
                if (ProcessState(spooler.Pid()) != 'T') {
                    return;
                }
                stops += where() + " ";
                ASSERT_TRUE(spooler.Signal(SIGCONT));
                ASSERT_TRUE(WaitUntil([&]() { return ProcessState(spooler.Pid()) != 'T'; }));
            }
        };
        std::future<QXMosa::HandOffAnswer> answer =
            std::async(std::launch::async, [jobFile]() { return Ask(jobFile); });
        follow([&]() { return Ready(answer); });
        EXPECT_EQ(answer.get(), QXMosa::HandOffAnswer::kTaken);
        ASSERT_TRUE(WaitUntil([&]() { return SavedStatuses() == "PRINTER_UNKNOWN"; })) << SavedStatuses();
        SpoolerServedEarlierRequests();
        ASSERT_TRUE(spooler.Signal(SIGTERM));
        follow([&]() { return ProcessEnded(spooler.Pid()); });
        EXPECT_EQ(spooler.Finish().exitCode, 0);
        std::string expected;
        for (const char* point : {"folded", "spare", "claimed", "saved", "folded"}) {
            expected += std::string(value) == point ? std::string(point) + " " : "";
        }
        EXPECT_EQ(stops, expected);
    }
}

// Seeded rounds: random hand-offs (several at once) of single and split print files with random
// copies, some to a printer that is not listed (those stay listed), some too large for a list filled
// close to its bound (refused), random failures (ENOSPC, EIO) of writes, syncs, truncations and
// renames in the config folder and of the claim's and put-back's renames in the job folders, and
// kill -9 at a random moment or at a chosen point: in an intake, inside a fold or a switch to the
// spare journal. In some rounds no spooler runs and the hand-offs start it themselves (with the same
// failures and stop points). The restart's recovery (its takes, settles, folds and spare switch)
// meets failures of its own and may be killed in turn, before a last restart with room. In some
// rounds the spooler stalls before its first claim's rename until the hand-offs' own waits are over,
// and the next hand-off from that folder writes its job file meanwhile. Then every job answered 0 is
// printed or listed once per copy (never printed more often), every job answered 17 neither, no
// job is listed without its name and no claimed file is left. LW_SPOOLER_CRASH_SEEDS=<n> runs n seeds instead
// of the suite's fixed ones; LW_SPOOLER_SOAK_SECONDS=<s> runs seeds until s seconds have passed and prints
// the soak's figures.
TEST_F(SpoolerProcess, SeededCrashesWithFailingRecoveryNeverLoseOrDoubleAJob)
{
    std::vector<unsigned> seeds = {11u, 12u, 13u};
    if (const char* more = std::getenv("LW_SPOOLER_CRASH_SEEDS")) {
        seeds.clear();
        for (unsigned i = 1; i <= static_cast<unsigned>(std::atoi(more)); ++i) {
            seeds.push_back(1000u + i);
        }
    }
    const char* soakSeconds = std::getenv("LW_SPOOLER_SOAK_SECONDS");
    const auto soakEnd =
        std::chrono::steady_clock::now() + std::chrono::seconds(soakSeconds ? std::atoi(soakSeconds) : 0);
    struct Sent
    {
        std::string mark, prn;
        int copies;    // copies the printer may receive at most
        bool answered; // answered 0
    };
    std::vector<Sent> handOffs;
    // A spooler of the module that lives on where none should (a test's own start would forward to
    // it): killed, said and counted.
    int stragglers = 0;
    auto StraggledOn = [](const char* where, const std::string& killed) {
        if (killed.empty()) {
            return 0;
        }
        std::printf("before the %s, a spooler lived on: %s\n", where, killed.c_str());
        return 1;
    };
    int folder = 0, rounds = 0, kills = 0, lost = 0, doubled = 0, printedRefused = 0, answeredZero = 0,
        printedTotal = 0, started = 0, stalls = 0, listedTotal = 0, nameless = 0, claimedLeft = 0, made = 0;
    std::vector<std::string> seedFolders;
    // The config folder's writes, syncs, truncations and renames, and the claim and put-back renames
    // in the job folders, fail at random.
    auto randomRules = [&](std::mt19937& random) {
        return "R" + std::to_string(random() % 40) +
               " calls=write,fdatasync,ftruncate,rename prefix=" + config + "/\nR" +
               std::to_string(random() % 25) + " calls=renameat2 prefix=" + dir.File("crash") + "\n";
    };
    // The rules that bring a fold to the point (the first journal's writes fail, and for the spare
    // switch its truncations too), besides random ones.
    auto pointRules = [&](std::mt19937& random, const std::string& point) {
        if (point == "folded") {
            return "E count=1 prefix=" + JournalFile() + "\n" + randomRules(random);
        }
        if (point == "spare") {
            return "E calls=write,ftruncate prefix=" + JournalFile() + "\n" + randomRules(random);
        }
        return randomRules(random);
    };
    // Each failure the failing disk made is a line of its log, each stall too.
    const auto figures = [&]() {
        const std::string log = lwtest::ReadFile(FailLog());
        const int stopped = knpptest::Count(log, " STOP ");
        return std::to_string(rounds) + " rounds (" + std::to_string(started) +
               " with the spooler started by the hand-offs), " + std::to_string(kills) + " kills, " +
               std::to_string(stalls) + " stalls past the hand-offs' wait (" + std::to_string(stopped) +
               " stops), " + std::to_string(knpptest::Count(log, "\n") - stopped) + " injected failures, " +
               std::to_string(made) + " hand-offs, " + std::to_string(answeredZero) + " answered 0, " +
               std::to_string(made - answeredZero) + " answered 17, " + std::to_string(printedTotal) +
               " copies printed, " + std::to_string(listedTotal) + " listed, " + std::to_string(lost) +
               " lost, " + std::to_string(doubled) + " doubled, " + std::to_string(printedRefused) +
               " answered 17 and printed or listed, " + std::to_string(nameless) + " nameless rows, " +
               std::to_string(claimedLeft) + " claimed files left";
    };
    for (unsigned index = 0; index < seeds.size() || std::chrono::steady_clock::now() < soakEnd; ++index) {
        const unsigned seed = index < seeds.size() ? seeds[index] : 100000u + index;
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        // Each seed keeps a list of its own; in some, filled close to its bound.
        UseFolders("crash-seed" + std::to_string(index));
        const bool full = random() % 3 == 0;
        const std::string note = full ? FillCloseToTheBound("crash-fill" + std::to_string(index)) : "";
        for (int round = 0; round < 4; ++round) {
            SCOPED_TRACE(round);
            ++rounds;
            const char* points[] = {"", "", "claimed", "saved", "folded", "spare"};
            const std::string stopAt = points[random() % 6];
            // A stall before the first claim's rename in a job folder, past the hand-offs' wait.
            const bool stall = random() % 2 == 0;
            FailWith(
                (stall ? "S count=1 calls=renameat2 prefix=" + dir.File("crash") + "\n" : std::string()) +
                pointRules(random, stopAt));
            const std::string failSeed = std::to_string(seed * 100 + static_cast<unsigned>(round));
            // Started here, or by the hand-offs (which hand it this process's environment).
            const bool byHandOff = random() % 2 == 0;
            started += byHandOff;
            lwtest::ChildProcess spooler;
            std::vector<std::pair<std::string, char*>> environment;
            if (byHandOff) {
                const char* asan = std::getenv("ASAN_OPTIONS");
                const std::vector<std::pair<std::string, std::string>> env = {
                    {"LW_SPOOLER_STOP_AT", stopAt},
                    {"LD_PRELOAD", LW_FAILING_WRITES},
                    {"LW_FAIL_PREFIX", config + "/"},
                    {"LW_FAIL_SWITCH", FailSwitch()},
                    {"LW_FAIL_LOG", FailLog()},
                    {"LW_FAIL_SEED", failSeed},
                    {"ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0"}};
                for (const auto& item : env) {
                    const char* value = std::getenv(item.first.c_str());
                    environment.emplace_back(item.first, value != nullptr ? strdup(value) : nullptr);
                    setenv(item.first.c_str(), item.second.c_str(), 1);
                }
            } else {
                spooler.SetEnv("LW_FAIL_SEED", failSeed);
                ASSERT_TRUE(StartSpoolerAs(spooler, Start::kFailingWrites, stopAt));
            }
            const int count = 1 + static_cast<int>(random() % 4);
            std::vector<std::future<bool>> answers;
            std::vector<std::size_t> asked;
            for (int i = 0; i < count; ++i) {
                Sent handOff;
                const std::string jobs = Folder("crash" + std::to_string(folder++));
                seedFolders.push_back(jobs);
                handOff.mark = "[crash " + std::to_string(folder) + "]";
                const bool split = random() % 4 == 0;
                const int copies = 1 + static_cast<int>(random() % 3);
                const bool unlisted = random() % 4 == 0;
                handOff.prn = jobs + "/print.prn";
                const std::string bytes = handOff.mark + Pattern(300 + random() % 3000, folder);
                SpoolerJob more = {{"JOB_NAME", handOff.mark},
                                   {QXMosa::kHandOffTokenKey, QXMosa::NewHandOffToken()}};
                if (split) {
                    // One job whose header carries the mark.
                    lwtest::WriteFile(jobs + "/print_header.prn", bytes);
                    lwtest::WriteFile(jobs + "/print_body_0.prn", Pattern(500, folder));
                    lwtest::WriteFile(jobs + "/print_footer.prn", "F");
                    more["LAYERS"] = "3";
                    handOff.copies = 1;
                } else {
                    lwtest::WriteFile(handOff.prn, bytes);
                    handOff.copies = copies;
                }
                if (unlisted) {
                    more["DEVICE_URI"] = "USB9:NotListed";
                }
                if (full && random() % 3 == 0) {
                    more["NOTE"] = note; // past the bound: refused
                }
                const std::string jobFile = WriteJobFile(jobs, handOff.prn, more, copies);
                answers.push_back(byHandOff || stall ? HandOffWithinTheWait(jobFile, byHandOff)
                                                     : HandOff(jobFile, false));
                asked.push_back(handOffs.size());
                handOffs.push_back(handOff);
                ++made;
            }
            auto allAnswered = [&]() {
                for (const std::future<bool>& answer : answers) {
                    if (!Ready(answer)) {
                        return false;
                    }
                }
                return true;
            };
            pid_t pid = spooler.Pid();
            if (byHandOff) {
                WaitUntil([&]() { return SpoolerPid() > 0 || allAnswered(); });
                pid = SpoolerPid();
            }
            // Stalled before a claim's rename: once the hand-offs have given up, the next hand-off from
            // that folder writes its job file under the same name, and the spooler goes on.
            const auto stalledAt = [&]() {
                const std::string log = lwtest::ReadFile(FailLog());
                const std::string mark = std::to_string(pid) + " renameat2 STOP ";
                const std::size_t at = log.rfind("\n" + mark);
                if (pid <= 0 || ProcessState(pid) != 'T' || at == std::string::npos) {
                    return std::string();
                }
                const std::size_t start = at + 1 + mark.size();
                return log.substr(start, log.find('\n', start) - start);
            };
            if (stall) {
                WaitUntil([&]() { return !stalledAt().empty() || allAnswered(); });
            }
            const std::string stalledFile = stall ? stalledAt() : std::string();
            if (!stalledFile.empty()) {
                ++stalls;
                WaitUntil(allAnswered);
                Sent retry;
                const std::string jobs = stalledFile.substr(0, stalledFile.rfind('/'));
                retry.mark = "[crash retry " + std::to_string(folder) + "]";
                retry.prn = jobs + "/retry.prn";
                retry.copies = 1;
                lwtest::WriteFile(retry.prn, retry.mark + Pattern(400, folder));
                const std::string jobFile = WriteJobFile(
                    jobs, retry.prn,
                    {{"JOB_NAME", retry.mark}, {QXMosa::kHandOffTokenKey, QXMosa::NewHandOffToken()}});
                answers.push_back(HandOffWithinTheWait(jobFile, byHandOff));
                asked.push_back(handOffs.size());
                handOffs.push_back(retry);
                ++made;
                lwtest::SignalPid(pid, SIGCONT);
            }
            if (stopAt.empty()) {
                // Killed at a random moment, hand-offs in flight or not.
                std::this_thread::sleep_for(std::chrono::milliseconds(random() % 400));
            } else {
                // Stopped at the point (or, when the failures kept it from there, once the hand-offs
                // are answered).
                WaitUntil([&]() { return (pid > 0 && ProcessState(pid) == 'T') || allAnswered(); });
            }
            std::string firstErr;
            if (byHandOff) {
                KillStartedSpoolers();
            } else {
                firstErr = Kill(spooler).err;
            }
            ++kills;
            std::string trace =
                std::string(byHandOff ? "started by the hand-offs, " : "") +
                (stall ? "stalled " + (stalledFile.empty() ? std::string("nowhere") : stalledFile) + ", "
                       : std::string()) +
                "stop " + stopAt + ":\n" + firstErr;
            for (std::size_t i = 0; i < answers.size(); ++i) {
                handOffs[asked[i]].answered = answers[i].get();
                answeredZero += handOffs[asked[i]].answered;
                trace += handOffs[asked[i]].mark + (handOffs[asked[i]].answered ? " 0\n" : " 17\n");
            }
            // A spooler a hand-off started late is gone too, and the environment is as it was.
            if (byHandOff) {
                KillStartedSpoolers();
                for (const auto& item : environment) {
                    if (item.second != nullptr) {
                        setenv(item.first.c_str(), item.second, 1);
                        free(item.second);
                    } else {
                        unsetenv(item.first.c_str());
                    }
                }
            }

            // Restarted with failures in its recovery; killed at a random moment or inside a fold.
            if (random() % 2 == 0) {
                const std::string recoveryStop = points[random() % 6];
                FailWith(pointRules(random,
                                    recoveryStop == "folded" || recoveryStop == "spare" ? recoveryStop : ""));
                stragglers += StraggledOn("recovery", KillStartedSpoolers());
                lwtest::ChildProcess recovering;
                recovering.SetEnv("LW_FAIL_SEED",
                                  std::to_string(seed * 100 + 50 + static_cast<unsigned>(round)));
                ASSERT_TRUE(
                    StartSpoolerAs(recovering, Start::kFailingWrites,
                                   recoveryStop == "folded" || recoveryStop == "spare" ? recoveryStop : ""));
                if (random() % 2 == 0) {
                    WaitUntil([&]() { return ProcessState(recovering.Pid()) == 'T'; },
                              static_cast<int>(1 + random() % 4));
                }
                trace += "recovery stop " + recoveryStop + ":\n" + Kill(recovering).err;
                ++kills;
            }
            FailWith("");

            // Restarted with room: what was taken in and not printed prints or stays listed.
            stragglers += StraggledOn("restart", KillStartedSpoolers());
            lwtest::ChildProcess restarted;
            if (!StartSpooler(restarted)) {
                // Who listens instead, which of this module's spoolers live, what the restart said.
                std::string seen = std::string("start: ") + std::strerror(errno);
                seen += "; listening: " + std::to_string(SpoolerPid());
                for (const pid_t pid : RunningSpoolers()) {
                    seen +=
                        "; spooler " + std::to_string(pid) + " state " + std::string(1, ProcessState(pid));
                }
                for (const std::string& name : lwtest::ListFolder(runtime + "/loomwright")) {
                    seen += "; run/" + name;
                }
                seen += "; restart " + std::to_string(restarted.Pid()) + ":\n";
                seen += Kill(restarted).err;
                FAIL() << seen << trace;
            }
            SpoolerServedEarlierRequests();
            WaitIdle();
            SpoolerServedEarlierRequests();
            // Read once the spooler is gone: a list read while it folds its journal could see the
            // folded list beside the journal begun after it.
            trace += "restart:\n" + Kill(restarted).err;
            const std::vector<SpoolerJob> saved = Saved();
            auto listedOf = [&](const Sent& handOff) {
                int listed = 0;
                for (const SpoolerJob& job : saved) {
                    listed += job.count("PRIN_FILE_PATH") != 0 && job.at("PRIN_FILE_PATH") == handOff.prn;
                }
                return listed;
            };
            // The printer stand-in may still be writing out the last bytes it was sent.
            std::string data;
            WaitUntil([&]() {
                data = printer->Data();
                for (const Sent& handOff : handOffs) {
                    if (handOff.answered &&
                        knpptest::Count(data, handOff.mark) + listedOf(handOff) < handOff.copies) {
                        return false;
                    }
                }
                return true;
            });
            for (const SpoolerJob& job : saved) {
                const bool named = job.count("JOB_NAME") != 0 && !job.at("JOB_NAME").empty();
                EXPECT_TRUE(named) << "a job listed without its name\n" << trace;
                nameless += round == 3 && !named;
            }
            for (const Sent& handOff : handOffs) {
                const int listed = listedOf(handOff);
                const int printed = knpptest::Count(data, handOff.mark);
                EXPECT_LE(printed, handOff.copies) << handOff.mark << "\n" << trace;
                if (handOff.answered) {
                    EXPECT_GE(printed + listed, handOff.copies) << handOff.mark << "\n" << trace;
                } else {
                    EXPECT_EQ(printed + listed, 0) << handOff.mark << "\n" << trace;
                }
                if (round == 3) {
                    printedTotal += printed;
                    listedTotal += listed;
                    doubled += printed > handOff.copies;
                    lost += handOff.answered && printed + listed < handOff.copies;
                    printedRefused += !handOff.answered && printed + listed > 0;
                }
            }
            if (round == 3) {
                for (const std::string& jobs : seedFolders) {
                    const std::string left = ClaimedFiles(jobs);
                    EXPECT_EQ(left, "") << jobs << "\n" << trace;
                    claimedLeft += knpptest::Count(left, ".claimed");
                }
                seedFolders.clear();
                handOffs.clear();
            }
        }
        if (soakSeconds != nullptr) {
            std::printf("soak so far: %d stragglers, %s\n", stragglers, figures().c_str());
            std::fflush(stdout);
        }
    }
    std::printf("soak: %s\n", figures().c_str());
    RecordProperty("rounds", rounds);
    RecordProperty("kills", kills);
    RecordProperty("stalls", stalls);
    RecordProperty("hand_offs", made);
}

} // namespace
