// The spooler hand-off's socket, folder and peer checks, with the waits in virtual time.
#include "FakeClock.h"
#include "KnppTestSupport.h"
#include "PrinterSpooler.h"
#include "SpoolerHandOff.h"
#include "Wait.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using QXMosa::HandOffAnswer;

class HandOff : public ::testing::Test
{
protected:
    HandOff()
    {
        runtime = dir.File("runtime");
        mkdir(runtime.c_str(), 0700);
        record = dir.File("record");
        mkdir(record.c_str(), 0700);
        jobs = dir.File("jobs");
        mkdir(jobs.c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
    ~HandOff() override { unsetenv("XDG_RUNTIME_DIR"); }
    bool Listen(const std::string& mode)
    {
        return spooler.Start(LW_SPOOLER_STANDIN, {"--listen", mode, "--dir", record}) &&
               spooler.WaitForOutput("ready\n");
    }
    int Execute(const std::string& prn)
    {
        return QXMosa::IPrinterSpooler::ExecuteSpooler("Job", prn.c_str(), "USB1:VP", "1", "1", "1");
    }
    bool JobFileThere() const
    {
        struct stat info;
        return lstat((jobs + "/spooler_jobfile.plist").c_str(), &info) == 0;
    }

    lwtest::TempDir dir;
    std::string runtime, record, jobs;
    lwtest::ChildProcess spooler;
};

TEST_F(HandOff, SocketPlace)
{
    EXPECT_EQ(QXMosa::SpoolerSocketPath(), runtime + "/loomwright/spooler.sock");
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(QXMosa::SpoolerSocketPath(), "/tmp/loomwright-" + std::to_string(getuid()) + "/spooler.sock");
    setenv("XDG_RUNTIME_DIR", "relative", 1);
    EXPECT_EQ(QXMosa::SpoolerSocketFolder(), "/tmp/loomwright-" + std::to_string(getuid()));
}

TEST_F(HandOff, AnswersOfTheSpooler)
{
    // Nobody listens: the spooler must be started.
    EXPECT_EQ(QXMosa::RequestOpen(jobs + "/x"), HandOffAnswer::kNoListener);
    ASSERT_TRUE(Listen("silent"));
    knpptest::FakeClock clock;
    // Connected, no answer: the wait passes in virtual time, then the job counts as not taken.
    EXPECT_EQ(QXMosa::RequestOpen(jobs + "/a b,%.plist"), HandOffAnswer::kNoAnswer);
    EXPECT_GE(clock.NowMs(), QXMosa::kHandOffWait.count());
    EXPECT_EQ(Execute(jobs + "/print.prn"), QXMosa::kSpoolNotTaken);
    EXPECT_FALSE(JobFileThere()); // withdrawn
    const std::string expected = "open " + jobs + "/a b,%.plist\nopen " + jobs + "/spooler_jobfile.plist\n";
    // The stand-in notes each request once it has read it.
    std::string log;
    lwtest::WaitUntil([&]() {
        log = lwtest::ReadFile(record + "/requests.log");
        return log == expected;
    });
    EXPECT_EQ(log, expected);
}

TEST_F(HandOff, SocketFolderMustBePrivate)
{
    ASSERT_TRUE(Listen("yes"));
    const std::string folder = runtime + "/loomwright";
    ASSERT_EQ(chmod(folder.c_str(), 0750), 0);
    EXPECT_EQ(QXMosa::RequestOpen(jobs + "/x"), HandOffAnswer::kRefused);
    EXPECT_EQ(Execute(jobs + "/print.prn"), QXMosa::kSpoolNotTaken);
    EXPECT_FALSE(JobFileThere());
    ASSERT_EQ(chmod(folder.c_str(), 0700), 0);
    // A link in place of the folder is refused even when it leads to a private folder.
    const std::string real = runtime + "/real";
    ASSERT_EQ(rename(folder.c_str(), real.c_str()), 0);
    ASSERT_EQ(symlink(real.c_str(), folder.c_str()), 0);
    EXPECT_EQ(QXMosa::RequestOpen(jobs + "/x"), HandOffAnswer::kRefused);
    EXPECT_EQ(lwtest::ReadFile(record + "/requests.log"), "");
    ASSERT_EQ(unlink(folder.c_str()), 0);
    ASSERT_EQ(rename(real.c_str(), folder.c_str()), 0);
    EXPECT_EQ(Execute(jobs + "/print.prn"), QXMosa::kSpoolOK);
    EXPECT_FALSE(JobFileThere());
}

TEST_F(HandOff, JobFilesThatCannotBeWritten)
{
    ASSERT_TRUE(Listen("yes"));
    EXPECT_EQ(Execute("print.prn"), QXMosa::kSpoolJobFileFailed);
    EXPECT_EQ(Execute(jobs + "/missing/print.prn"), QXMosa::kSpoolJobFileFailed);
    EXPECT_EQ(Execute(jobs + "/\xc3\x28.prn"), QXMosa::kSpoolJobFileFailed);
    EXPECT_EQ(QXMosa::IPrinterSpooler::ExecuteSpooler("\xed\xa0\x80", (jobs + "/p.prn").c_str(), "U", "1",
                                                      "1", "1"),
              QXMosa::kSpoolJobFileFailed);
    EXPECT_EQ(QXMosa::IPrinterSpooler::ExecuteSpooler(nullptr, (jobs + "/p.prn").c_str(), "U", "1", "1", "1"),
              QXMosa::kSpoolJobFileFailed);
    EXPECT_FALSE(JobFileThere());
    EXPECT_EQ(lwtest::ReadFile(record + "/requests.log"), "");
    // Valid multi-byte names are fine.
    EXPECT_EQ(QXMosa::IPrinterSpooler::ExecuteSpooler("\xe5\x8d\xb0\xe5\x88\xb7",
                                                      (jobs + "/\xc3\xa9.prn").c_str(), "U", "1", "1", "1"),
              QXMosa::kSpoolOK);
}

TEST_F(HandOff, ListenerTakesRequestsOnlyFromItsOwnUser)
{
    const int listener = QXMosa::ListenSpoolerSocket();
    ASSERT_GE(listener, 0);
    struct stat info;
    ASSERT_EQ(stat((runtime + "/loomwright").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // A well-formed request from this user.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        _exit(QXMosa::RequestOpen("/some/where/job file.plist") == HandOffAnswer::kTaken ? 0 : 1);
    }
    int connection = -1;
    std::string jobFile;
    ASSERT_TRUE(QXMosa::AcceptOpenRequest(listener, &connection, jobFile));
    EXPECT_EQ(jobFile, "/some/where/job file.plist");
    QXMosa::AnswerRequest(connection, true);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    close(listener);

    if (getuid() != 0) {
        return; // only root can act as another user here
    }
    // Another user's peer (on a socket it can reach) is turned away before anything is read.
    const std::string open = dir.File("open");
    mkdir(open.c_str(), 0777);
    chmod(open.c_str(), 0777);
    chmod(dir.Path().c_str(), 0755);
    const int other = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const std::string path = open + "/s.sock";
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(other, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    chmod(path.c_str(), 0777);
    ASSERT_EQ(listen(other, 1), 0);
    const pid_t stranger = fork();
    ASSERT_GE(stranger, 0);
    if (stranger == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) {
            _exit(2);
        }
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            _exit(3);
        }
        // The listener may close before the request is even sent; it must never answer.
        const char request[] = "open %2Fetc%2Fpasswd\n";
        send(fd, request, sizeof request - 1, MSG_NOSIGNAL);
        char answer[8];
        _exit(recv(fd, answer, sizeof answer, 0) <= 0 ? 0 : 4);
    }
    EXPECT_FALSE(QXMosa::AcceptOpenRequest(other, &connection, jobFile));
    EXPECT_EQ(connection, -1);
    waitpid(stranger, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << WEXITSTATUS(status);
    close(other);
}

TEST_F(HandOff, AJobFileClaimedBeforeTheWaitEndsWasTaken)
{
    ASSERT_TRUE(Listen("silent"));
    // The spooler renames the job file to a name of its own at the last moment of the wait and
    // answers too late: the hand-off cannot withdraw it and counts it as taken.
    struct Case
    {
        long long claimAtMs; // -1: never
        bool taken;
    } cases[] = {{QXMosa::kHandOffWait.count() - 20, true}, {-1, false}};
    for (const Case& c : cases) {
        const std::string jobFile = jobs + "/spooler_jobfile.plist";
        const std::string claimed = jobs + "/.spooler_jobfile.1.claimed";
        lwtest::WriteFile(jobFile, "job");
        knpptest::FakeClock clock;
        clock.SetHook([&](long long now) {
            if (c.claimAtMs >= 0 && now >= c.claimAtMs && !lwtest::ReadFile(jobFile).empty()) {
                rename(jobFile.c_str(), claimed.c_str());
            }
        });
        EXPECT_EQ(QXMosa::HandOffJobFile(jobFile, dir.File("no.app")), c.taken) << c.claimAtMs;
        EXPECT_FALSE(JobFileThere()) << c.claimAtMs;
        EXPECT_EQ(lwtest::ReadFile(claimed), c.taken ? "job" : "") << c.claimAtMs;
        std::remove(claimed.c_str());
    }
}

// The stand-in spooler, asked for a job file that holds another hand-off's token (or no dictionary), claims
// it, finds it is not the asker's and puts it back, byte for byte, answering "no"; the asker's own request
// takes it and records it.
TEST_F(HandOff, StandInTakesOnlyTheAskersOwnJobFile)
{
    ASSERT_TRUE(Listen("yes"));
    const std::string jobFile = jobs + "/spooler_jobfile.plist";
    const std::string token = QXMosa::NewHandOffToken(), other = QXMosa::NewHandOffToken();
    const std::string job = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>" +
                            std::string(QXMosa::kHandOffTokenKey) + "</key><string>" + token +
                            "</string></dict></plist>\n";
    for (const std::string& held : {job, std::string("job")}) {
        lwtest::WriteFile(jobFile, held);
        EXPECT_EQ(QXMosa::RequestOpen(jobFile, QXMosa::kHandOffWait, other), HandOffAnswer::kRefused);
        EXPECT_EQ(lwtest::ReadFile(jobFile), held);
        EXPECT_EQ(lwtest::ListFolder(jobs), std::vector<std::string>{"spooler_jobfile.plist"});
    }
    EXPECT_EQ(lwtest::ListFolder(record), std::vector<std::string>{"requests.log"});
    lwtest::WriteFile(jobFile, job);
    EXPECT_EQ(QXMosa::RequestOpen(jobFile, QXMosa::kHandOffWait, token), HandOffAnswer::kTaken);
    EXPECT_FALSE(JobFileThere());
    EXPECT_TRUE(lwtest::ListFolder(jobs).empty());
    EXPECT_EQ(lwtest::ReadFile(record + "/job-1.plist"), job);
}

TEST_F(HandOff, AJobFileRefusedIsNeverTakenWhateverBecameOfIt)
{
    // The spooler claims the job file and answers "no": it put the file back, or could not (it
    // stays under the spooler's name). Either way the job was not taken, and a file put back is
    // withdrawn.
    for (bool putBack : {true, false}) {
        SCOPED_TRACE(putBack);
        const std::string jobFile = jobs + "/spooler_jobfile.plist";
        const std::string claimed = jobs + "/.spooler_jobfile.1.claimed";
        lwtest::WriteFile(jobFile, "job");
        const int listener = QXMosa::ListenSpoolerSocket();
        ASSERT_GE(listener, 0);
        std::thread spooler([&]() {
            int connection = -1;
            std::string requested;
            if (QXMosa::AcceptOpenRequest(listener, &connection, requested)) {
                rename(requested.c_str(), claimed.c_str());
                if (putBack) {
                    rename(claimed.c_str(), requested.c_str());
                }
                QXMosa::AnswerRequest(connection, false);
            }
        });
        EXPECT_FALSE(QXMosa::HandOffJobFile(jobFile, dir.File("no.app")));
        spooler.join();
        close(listener);
        EXPECT_FALSE(JobFileThere());
        EXPECT_EQ(lwtest::ReadFile(claimed), putBack ? "" : "job");
        std::remove(claimed.c_str());
    }
}

// Connections queued on a listener that never accepts, until its backlog refuses more.
std::vector<int> FillBacklog(const std::string& path)
{
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    std::vector<int> queued;
    for (int i = 0; i < 256; ++i) {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(fd);
            break;
        }
        queued.push_back(fd);
    }
    return queued;
}

TEST_F(HandOff, ASpoolerTooBusyToConnectIsNoAnswerWithinTheOneWait)
{
    // A spooler that takes no connection (stopped, or hung): once its backlog is full a blocking
    // connect would wait for it without end. Connecting and the answer share the one wait.
    struct Case
    {
        long long acceptAtMs; // the spooler takes one queued connection then (-1: never)
    } cases[] = {{-1}, {QXMosa::kHandOffWait.count() / 2}, {QXMosa::kHandOffWait.count() - 100}};
    for (const Case& c : cases) {
        const int listener = QXMosa::ListenSpoolerSocket();
        ASSERT_GE(listener, 0);
        std::vector<int> queued = FillBacklog(QXMosa::SpoolerSocketPath());
        ASSERT_FALSE(queued.empty());
        EXPECT_TRUE(QXMosa::SpoolerListens());
        const std::string jobFile = jobs + "/spooler_jobfile.plist";
        lwtest::WriteFile(jobFile, "job");
        knpptest::FakeClock clock;
        bool accepted = false;
        clock.SetHook([&](long long now) {
            if (c.acceptAtMs >= 0 && now >= c.acceptAtMs && !accepted) {
                accepted = true;
                const int fd = accept(listener, nullptr, nullptr);
                if (fd >= 0) {
                    queued.push_back(fd);
                }
            }
        });
        EXPECT_FALSE(QXMosa::HandOffJobFile(jobFile, dir.File("no.app"))) << c.acceptAtMs;
        EXPECT_GE(clock.NowMs(), QXMosa::kHandOffWait.count()) << c.acceptAtMs;
        EXPECT_LE(clock.NowMs(), QXMosa::kHandOffWait.count() + 100) << c.acceptAtMs;
        EXPECT_FALSE(JobFileThere()) << c.acceptAtMs; // withdrawn: it never prints
        for (int fd : queued) {
            close(fd);
        }
        close(listener);
    }
    // Nothing listens any more: no spooler to wait for.
    EXPECT_FALSE(QXMosa::SpoolerListens());
    EXPECT_EQ(QXMosa::RequestOpen(jobs + "/x"), HandOffAnswer::kNoListener);
}

TEST_F(HandOff, HandOffsFromOneFolderTakeTurns)
{
    knpptest::FakeClock clock;
    QXMosa::FolderLock first;
    ASSERT_TRUE(first.Acquire(jobs, clock.Now()));
    // Another process waits for its turn until the end of its wait, then gives up.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        knpptest::FakeClock own;
        QXMosa::FolderLock second;
        const bool got = second.Acquire(jobs, own.Now() + QXMosa::kHandOffWait);
        _exit(!got && own.NowMs() >= QXMosa::kHandOffWait.count() ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Its turn comes once the first lets go; a folder elsewhere never waits.
    const pid_t other = fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        QXMosa::FolderLock elsewhere;
        _exit(elsewhere.Acquire(record, QXMosa::SpoolClock::Current().Now()) ? 0 : 1);
    }
    waitpid(other, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    first.Release();
    QXMosa::FolderLock again;
    EXPECT_TRUE(again.Acquire(jobs, clock.Now()));
    // A folder that cannot be opened is not locked: writing the job file there fails on its own.
    QXMosa::FolderLock missing;
    EXPECT_TRUE(missing.Acquire(jobs + "/missing", clock.Now()));
}

// The stand-in opens its records as the printer process opens its own files: a named pipe in place of
// its request log takes no line and holds up no hand-off.
TEST_F(HandOff, ANamedPipeAtTheStandInsLogHoldsUpNoHandOff)
{
    ASSERT_TRUE(lwtest::MakeFifo(record + "/requests.log"));
    ASSERT_TRUE(Listen("yes"));
    EXPECT_EQ(Execute(jobs + "/print.prn"), QXMosa::kSpoolOK);
    EXPECT_FALSE(JobFileThere());
    EXPECT_NE(lwtest::ReadFile(record + "/job-1.plist"), "");
}

} // namespace
