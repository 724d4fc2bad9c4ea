// The spooling functions against a virtual printer, with minutes of pauses passing in virtual
// time; Print runs beside the plug-in's status thread (run under ThreadSanitizer).
#include "FakeClock.h"
#include "KnppTestSupport.h"
#include "PrinterSpooler.h"
#include "Wait.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using knpptest::FakeClock;
using knpptest::Installation;
using QXMosa::IPrinterSpooler;

std::string Pattern(std::size_t n, int seed)
{
    std::string bytes(n, '\0');
    for (std::size_t i = 0; i < n; ++i) {
        bytes[i] = static_cast<char>((i * 7 + seed * 31 + i / 253) & 0xFF);
    }
    return bytes;
}

bool Exists(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

void Append(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
}

const char* const kInitialText = "3,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0";

class Spooling : public ::testing::Test
{
protected:
    void Start(const std::string& state = std::string(), unsigned long fileSizeLimit = 0)
    {
        printer = &install.AddPrinter("vp", "name=VP\n" + state, false, fileSizeLimit);
        ASSERT_TRUE(printer->Started());
        UseReplyTimeoutFor(state);
        folder = install.Folder("job");
        prn = folder + "/job.prn";
        statusFile = folder + "/StatusInfo.txt";
    }
    void SetState(const std::string& state)
    {
        printer->SetState("name=VP\n" + state);
        UseReplyTimeoutFor(state);
    }
    // Replies time out fast only while the printer stays silent: an answering printer on a busy
    // machine is never taken for a silent one. The plug-in reads the list as a job opens; the list is
    // written only when its timeout changes.
    void UseReplyTimeoutFor(const std::string& state)
    {
        const int timeoutMs = state.find("silent=1") != std::string::npos ? knpptest::kQuietTimeoutMs
                                                                          : knpptest::kReplyTimeoutMs;
        if (timeoutMs != replyTimeoutMs) {
            install.WriteList({{"USB1", printer->Address()}}, 50, timeoutMs);
            replyTimeoutMs = timeoutMs;
        }
    }
    // A job object for the print file (status file beside it unless given).
    void* Create(const std::string& path, const std::string& status = std::string(),
                 const std::string& id = "USB1:VP")
    {
        void* handle = nullptr;
        EXPECT_EQ(IPrinterSpooler::Create(&handle, id.c_str(), path.c_str(), "Job",
                                          (status.empty() ? statusFile : status).c_str()),
                  0);
        EXPECT_NE(handle, nullptr);
        IPrinterSpooler::SetModuleDir(handle, install.ModuleDir().c_str());
        return handle;
    }
    // Runs one job; the bytes the printer received during it in *sent.
    int Run(int copies, int layers, bool sync, std::string* sent = nullptr, long* status = nullptr,
            long* statusErr = nullptr, const std::string& path = std::string())
    {
        void* handle = Create(path.empty() ? prn : path);
        job = handle;
        const std::size_t before = printer->Data().size();
        const int result = IPrinterSpooler::Print(handle, copies, layers, sync, status, statusErr);
        job = nullptr;
        EXPECT_EQ(IPrinterSpooler::Delete(handle), 0);
        if (sent != nullptr) {
            *sent = printer->Data().substr(before);
        }
        return result;
    }
    std::string Part(const std::string& suffix) const { return folder + "/job" + suffix; }

    Installation install;
    FakeClock clock;
    knpptest::VirtualPrinter* printer = nullptr;
    std::string folder, prn, statusFile;
    int replyTimeoutMs = 0; // of the list written last
    void* job = nullptr;    // the job being printed, for hooks
};

TEST(SpoolingNames, PartFilesAreCutWithinTheFileName)
{
    struct Case
    {
        const char* path;
        int n;
        std::vector<std::string> names;
    } cases[] = {
        {"/a/job.prn",
         2,
         {"/a/job_header.prn", "/a/job_body_0.prn", "/a/job_body_1.prn", "/a/job_footer.prn"}},
        {"/a/job.x.prn", 0, {"/a/job.x_header.prn", "/a/job.x_footer.prn"}},
        {"/a/job", -3, {"/a/job_header.prn", "/a/job_footer.prn"}},
        {"/a.dir/job", 1, {"/a.dir/job_header.prn", "/a.dir/job_body_0.prn", "/a.dir/job_footer.prn"}},
        {"job.prn", 1, {"job_header.prn", "job_body_0.prn", "job_footer.prn"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QXMosa::divPrnFileName(c.path, c.n), c.names) << c.path;
    }
    EXPECT_EQ(QXMosa::StatusInfoPathFor("/a/b/job.prn"), "/a/b/StatusInfo.txt");
    EXPECT_EQ(QXMosa::StatusInfoPathFor("/job.prn"), "//StatusInfo.txt");
    EXPECT_EQ(QXMosa::StatusInfoPathFor("job.prn"), "/StatusInfo.txt");
    EXPECT_EQ(QXMosa::PrintFileFolder("/a//b/"), "/a");
}

TEST(SpoolingHandles, NullHandlesAndPointers)
{
    EXPECT_EQ(IPrinterSpooler::Create(nullptr, "a", "b", "c", "d"), -1);
    void* handle = reinterpret_cast<void*>(1);
    EXPECT_EQ(IPrinterSpooler::Create(&handle, "a", nullptr, "c", "d"), -1);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(IPrinterSpooler::Print(nullptr, 1, 1, true, nullptr, nullptr), -1);
    EXPECT_EQ(IPrinterSpooler::Cancel(nullptr), -1);
    EXPECT_EQ(IPrinterSpooler::Delete(nullptr), -1);
}

TEST_F(Spooling, FilesGoOutInOrderAndWhole)
{
    Start();
    const std::string single = Pattern(200000, 1), header = Pattern(100, 2), body0 = Pattern(65536, 3),
                      body1 = Pattern(131073, 4), footer = Pattern(5, 5);
    lwtest::WriteFile(prn, single);
    lwtest::WriteFile(Part("_header.prn"), header);
    lwtest::WriteFile(Part("_body_0.prn"), body0);
    lwtest::WriteFile(Part("_body_1.prn"), body1);
    lwtest::WriteFile(Part("_footer.prn"), footer);
    struct Case
    {
        int copies, layers;
        bool sync;
        std::string sent;
    } cases[] = {
        {3, 1, false, single},
        {3, 0, true, single},
        {2, -1, false, single},
        {3, 2, true, header + footer},
        {2, 4, true, header + body0 + body1 + body0 + body1 + footer},
        {2, 4, false, header + body0 + body1 + body0 + body1 + footer},
        {0, 4, false, header + footer},
        {1, 3, false, header + body0 + footer},
    };
    for (const Case& c : cases) {
        std::string sent;
        EXPECT_EQ(Run(c.copies, c.layers, c.sync, &sent), 0) << c.layers << " " << c.copies;
        EXPECT_TRUE(sent == c.sent) << c.layers << " " << c.copies << ": " << sent.size() << " bytes";
        EXPECT_FALSE(Exists(statusFile));
    }
}

TEST_F(Spooling, GrowingFilesInVirtualTime)
{
    Start();
    struct Case
    {
        const char* what;
        std::string start;                                     // the file at the first attempt ("-": missing)
        std::vector<std::pair<long long, std::string>> growth; // bytes appended once the time is reached
        int result;
        long long endMs;
        std::size_t sent;
    } cases[] = {
        {"complete 131072 bytes: one pause, a pass that finds nothing",
         Pattern(131072, 1),
         {},
         0,
         10000,
         131072},
        {"created after 45 s: attempts at 0, 20, 40 fail, 60 sends",
         "-",
         {{45000, Pattern(1000, 2)}},
         0,
         70000,
         1000},
        {"grows during the pause", Pattern(100, 3), {{10000, Pattern(70000, 4)}}, 0, 20000, 70100},
        {"empty at first, then data", "", {{25000, Pattern(10, 5)}}, 0, 50000, 10},
        {"never created: given up at 630 s", "-", {}, -5, 630000, 0},
        {"empty for good: given up at 630 s", "", {}, -5, 630000, 0},
    };
    // The body of a split job; its header and footer ("H", "F") each cost one pause after their
    // byte, so the body's own time starts at 10 s.
    const std::string body = Part("_body_0.prn");
    lwtest::WriteFile(Part("_header.prn"), "H");
    lwtest::WriteFile(Part("_footer.prn"), "F");
    for (const Case& c : cases) {
        FakeClock local;
        std::remove(body.c_str());
        if (c.start != "-") {
            lwtest::WriteFile(body, c.start);
        }
        std::size_t next = 0;
        local.SetHook([&](long long now) {
            while (next < c.growth.size() && now - 10000 >= c.growth[next].first) {
                Append(body, c.growth[next++].second);
            }
        });
        std::string sent;
        EXPECT_EQ(Run(1, 3, false, &sent), c.result) << c.what;
        EXPECT_EQ(local.NowMs() - (c.result == 0 ? 20000 : 10000), c.endMs) << c.what;
        EXPECT_EQ(sent.size(), c.sent + (c.result == 0 ? 2 : 1)) << c.what;
    }
}

TEST_F(Spooling, CompleteFilesMustAllBeThereAndStayWhole)
{
    Start("take=0\n");
    lwtest::WriteFile(Part("_header.prn"), "H");
    lwtest::WriteFile(Part("_footer.prn"), "F");
    SetState("");
    // A missing body with complete files: nothing at all is sent.
    std::string sent;
    EXPECT_EQ(Run(1, 3, true, &sent), -5);
    EXPECT_EQ(sent, "");
    EXPECT_FALSE(Exists(statusFile));
    EXPECT_EQ(Run(1, 1, true, &sent), -5);
    // A file that shrinks while it is sent ends without waiting for bytes that never come.
    lwtest::WriteFile(prn, Pattern(200000, 1));
    SetState("take=0\n");
    clock.SetHook([&](long long) {
        truncate(prn.c_str(), 0);
        SetState("");
    });
    EXPECT_EQ(Run(1, 1, true, &sent), -5);
    EXPECT_TRUE(sent == Pattern(65536, 1)) << sent.size() << " bytes";
}

TEST_F(Spooling, CancelPoints)
{
    Start();
    lwtest::WriteFile(prn, Pattern(200000, 1));
    lwtest::WriteFile(Part("_header.prn"), Pattern(1000, 2));
    lwtest::WriteFile(Part("_footer.prn"), Pattern(1000, 3));
    // Cancel before Print: nothing happens at all.
    const std::string requests = printer->Requests();
    void* handle = Create(prn);
    EXPECT_EQ(IPrinterSpooler::Cancel(handle), 0);
    EXPECT_EQ(IPrinterSpooler::Print(handle, 1, 1, true, nullptr, nullptr), -6);
    EXPECT_EQ(IPrinterSpooler::Delete(handle), 0);
    EXPECT_EQ(printer->Requests(), requests);
    EXPECT_FALSE(Exists(statusFile));

    struct Case
    {
        const char* what;
        int layers;
        bool sync;
        bool stall;        // the printer takes nothing until the hook runs
        int cancelAtSleep; // the hook's call that cancels
        std::size_t sent;
        long long endMs;
        bool unstall; // the printer takes data again at the cancel
    } cases[] = {
        {"while a complete file is sent: the chunk in flight goes out", 1, true, true, 1, 65536, -1, true},
        {"during the pause after the header's pass", 3, false, false, 1, 1000, 10000, true},
        {"while the missing body is retried", 3, false, false, 4, 1000, 40000, true},
        // A printer that takes nothing is waited for until the request ends the job.
        {"while the printer takes nothing", 1, true, true, 3, 0, 1 + 2 + 4, false},
        {"while a growing file's chunk stalls", 3, false, true, 2, 0, 1 + 2, false},
    };
    for (const Case& c : cases) {
        FakeClock local;
        if (c.stall) {
            SetState("take=0\n");
        }
        int calls = 0;
        local.SetHook([&](long long) {
            if (++calls == c.cancelAtSleep) {
                EXPECT_TRUE(Exists(statusFile)) << c.what;
                IPrinterSpooler::Cancel(job);
                if (c.unstall) {
                    SetState("");
                }
            }
        });
        std::string sent;
        EXPECT_EQ(Run(1, c.layers, c.sync, &sent), -6) << c.what;
        EXPECT_EQ(sent.size(), c.sent) << c.what;
        if (c.endMs >= 0) {
            EXPECT_EQ(local.NowMs(), c.endMs) << c.what;
        }
        EXPECT_FALSE(Exists(statusFile)) << c.what;
        SetState("");
    }
    // Cancel on the last chunk of the last file: every byte went out, still -6.
    lwtest::WriteFile(prn, Pattern(5000, 4));
    SetState("take=0\n");
    clock.SetHook([&](long long) {
        IPrinterSpooler::Cancel(job);
        SetState("");
    });
    std::string sent;
    EXPECT_EQ(Run(1, 1, true, &sent), -6);
    EXPECT_TRUE(sent == Pattern(5000, 4)) << sent.size() << " bytes";
}

// The system's clock, installed while it lives, that notes each sleep a thread asks for before it
// sleeps it: a test sees a thread reach its pause, and counts the pauses after a cancel, without
// measuring time.
class WatchedClock : public QXMosa::SpoolClock
{
public:
    WatchedClock() : previous_(&Current())
    {
        Install(nullptr);
        system_ = &Current();
        Install(this);
    }
    ~WatchedClock() override { Install(previous_); }
    Duration Now() override { return system_->Now(); }
    bool Sleep(Duration duration, const std::atomic<bool>* stop) override
    {
        {
            std::lock_guard<std::mutex> guard(lock_);
            sleeps_.emplace_back(std::this_thread::get_id(), duration);
        }
        return system_->Sleep(duration, stop);
    }
    // The sleeps the thread has asked for since the first `from` of all threads', of at least
    // `least`.
    int Sleeps(std::thread::id thread, Duration least, std::size_t from = 0)
    {
        std::lock_guard<std::mutex> guard(lock_);
        int n = 0;
        for (std::size_t i = from; i < sleeps_.size(); ++i) {
            n += sleeps_[i].first == thread && sleeps_[i].second >= least;
        }
        return n;
    }
    std::size_t Mark()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return sleeps_.size();
    }

private:
    SpoolClock* previous_;
    SpoolClock* system_ = nullptr;
    std::mutex lock_;
    std::vector<std::pair<std::thread::id, Duration>> sleeps_;
};

TEST_F(Spooling, CancelFromAnotherThreadEndsARealPause)
{
    Start();
    WatchedClock real; // real time: the missing header would take 630 s
    void* handle = Create(prn);
    int result = 0;
    std::thread print([&]() { result = IPrinterSpooler::Print(handle, 1, 3, false, nullptr, nullptr); });
    const std::thread::id printing = print.get_id();
    // The print thread has begun its pause for the missing header.
    EXPECT_TRUE(lwtest::WaitUntil([&]() { return real.Sleeps(printing, std::chrono::seconds(1)) > 0; }));
    EXPECT_EQ(IPrinterSpooler::Cancel(handle), 0);
    print.join();
    EXPECT_EQ(result, -6);
    // The cancel ended that pause: no other began.
    EXPECT_EQ(real.Sleeps(printing, std::chrono::seconds(1)), 1);
    EXPECT_EQ(IPrinterSpooler::Delete(handle), 0);
}

TEST_F(Spooling, CancelEndsAStallAtOnceInRealTime)
{
    Start("take=0\n");
    WatchedClock real; // a printer that takes nothing is waited for until the cancel
    lwtest::WriteFile(prn, Pattern(100000, 5));
    void* handle = Create(prn);
    int result = 0;
    std::thread print([&]() { result = IPrinterSpooler::Print(handle, 1, 1, true, nullptr, nullptr); });
    const std::thread::id printing = print.get_id();
    // Stalled: the printer takes nothing, and the pauses between the retries have grown to their
    // longest (200 ms).
    EXPECT_TRUE(
        lwtest::WaitUntil([&]() { return real.Sleeps(printing, std::chrono::milliseconds(200)) > 0; }));
    const std::size_t cancelled = real.Mark();
    EXPECT_EQ(IPrinterSpooler::Cancel(handle), 0);
    print.join();
    // The cancel ended the job: no more than the pause under way at the cancel and one begun just
    // before it.
    EXPECT_LE(real.Sleeps(printing, std::chrono::milliseconds(0), cancelled), 2);
    EXPECT_EQ(result, -6);
    EXPECT_EQ(IPrinterSpooler::Delete(handle), 0);
    EXPECT_FALSE(Exists(statusFile));
    EXPECT_EQ(printer->Data(), "");
}

// A printer that pauses (cleaning: it takes nothing) for longer than a minute, measured on the
// channel's own clock: the job waits, and once the printer takes again every byte goes out once.
// Only the job's cancel or a printer that is gone ends the wait.
TEST_F(Spooling, APrinterThatTakesNothingForMinutesGetsTheWholeJobOnce)
{
    Start();
    // 302,014 bytes: a header of 1,005, bodies of 200,000 and 100,000 and a footer of 1,009.
    const std::string header = Pattern(1005, 1), body0 = Pattern(200000, 2), body1 = Pattern(100000, 3),
                      footer = Pattern(1009, 4);
    lwtest::WriteFile(Part("_header.prn"), header);
    lwtest::WriteFile(Part("_body_0.prn"), body0);
    lwtest::WriteFile(Part("_body_1.prn"), body1);
    lwtest::WriteFile(Part("_footer.prn"), footer);
    const std::string whole = header + body0 + body1 + footer;
    const long long kPauseMs = 80000;
    struct Case
    {
        const char* what;
        bool sync;
        bool pausedAtStart; // else the printer pauses at the growing-file writer's first pause,
                            // once the header's pass is sent
        bool gone;          // the printer goes away during the pause instead of taking again
        int result;
    } cases[] = {
        {"complete files, paused as the job starts", true, true, false, 0},
        {"growing files, paused after the header", false, false, false, 0},
        {"complete files, the printer gone during the pause", true, true, true, -9},
    };
    for (const Case& c : cases) {
        FakeClock local;
        SetState(c.pausedAtStart ? "state=cleaning\ntake=0\n" : "");
        long long pausedAt = c.pausedAtStart ? 0 : -1, endedAt = -1;
        std::string stalled;
        local.SetHook([&](long long now) {
            if (pausedAt < 0) {
                SetState("state=cleaning\ntake=0\n");
                pausedAt = now;
            } else if (endedAt < 0 && now - pausedAt >= kPauseMs) {
                endedAt = now;
                stalled = printer->Requests();
                if (c.gone) {
                    printer->Stop();
                } else {
                    SetState("");
                }
            }
        });
        long status = 77, statusErr = 77;
        const std::size_t before = printer->Data().size();
        void* handle = Create(prn);
        EXPECT_EQ(IPrinterSpooler::Print(handle, 1, 4, c.sync, &status, &statusErr), c.result) << c.what;
        EXPECT_EQ(IPrinterSpooler::Delete(handle), 0);
        // The pause was waited out on the clock, and the printer was asked again and again meanwhile.
        EXPECT_GE(endedAt - pausedAt, kPauseMs) << c.what;
        EXPECT_GT(knpptest::Count(stalled, " 0\n"), 10) << c.what;
        EXPECT_FALSE(Exists(statusFile)) << c.what;
        if (c.gone) {
            break;
        }
        const std::string sent = printer->Data().substr(before);
        EXPECT_TRUE(sent == whole) << c.what << ": " << sent.size() << " bytes";
        EXPECT_EQ(status, 77) << c.what;
    }
}

TEST_F(Spooling, FailuresReportThePrintersCodes)
{
    Start("status=3\nerror=5\ndrop_after=1000\n");
    lwtest::WriteFile(prn, Pattern(200000, 1));
    long status = 77, statusErr = 77;
    std::string sent;
    EXPECT_EQ(Run(1, 1, true, &sent, &status, &statusErr), -9);
    EXPECT_TRUE(sent == Pattern(1000, 1)) << sent.size() << " bytes";
    EXPECT_EQ(status, 3);
    EXPECT_EQ(statusErr, 5);
    EXPECT_FALSE(Exists(statusFile));

    // No answer to be had: -1 for both.
    SetState("silent=1\ndrop_after=1000\n");
    status = statusErr = 77;
    EXPECT_EQ(Run(1, 1, true, &sent, &status, &statusErr), -9);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(statusErr, -1);

    // No channel: -3, both -1, no status file.
    void* handle = Create(prn, std::string(), "USB9:Nobody");
    status = statusErr = 77;
    EXPECT_EQ(IPrinterSpooler::Print(handle, 1, 1, true, &status, &statusErr), -3);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(statusErr, -1);
    EXPECT_FALSE(Exists(statusFile));
    IPrinterSpooler::Delete(handle);

    // Other results leave the out-parameters alone.
    SetState("");
    status = statusErr = 77;
    EXPECT_EQ(Run(1, 1, true, &sent, &status, &statusErr), 0);
    EXPECT_EQ(status, 77);
    EXPECT_EQ(statusErr, 77);
}

TEST_F(Spooling, APrinterThatCannotRecordWhatItIsSentFailsTheJob)
{
    // A file-size limit of 61,440 bytes on the printer: its buffer fails within the print file, and
    // it goes on.
    Start("", 61440);
    const std::string bytes = Pattern(200000, 6);
    lwtest::WriteFile(prn, bytes);
    std::string sent;
    EXPECT_EQ(Run(1, 1, true, &sent), -9);
    EXPECT_LE(sent.size(), 61440u);
    EXPECT_TRUE(sent == bytes.substr(0, sent.size()));
    EXPECT_NE(printer->Requests().find("drop unrecorded\n"), std::string::npos) << printer->Requests();
    EXPECT_FALSE(Exists(statusFile));
    // The printer goes on: it answers the next job, and fails it too while its buffer stays full.
    lwtest::WriteFile(prn, Pattern(1000, 7));
    const std::size_t before = printer->Requests().size();
    EXPECT_EQ(Run(1, 1, true, &sent), -9);
    EXPECT_EQ(sent, "");
    EXPECT_GT(printer->Requests().size(), before);
}

std::string ReadText(const std::string& path)
{
    return lwtest::ReadFile(path);
}

// Waits (real time) until the status file's text satisfies the test; the plug-in's thread writes it.
template <class Test> bool WaitForText(const std::string& path, Test test)
{
    return lwtest::WaitUntil([&]() { return test(ReadText(path)); });
}

TEST_F(Spooling, StatusFileFollowsThePrinterUntilACancel)
{
    Start("silent=1\n");
    lwtest::WriteFile(Part("_header.prn"), "H");
    lwtest::WriteFile(Part("_footer.prn"), "F");
    // A silent printer: the initial text stays, without a final comma.
    std::string seen;
    clock.SetHook([&](long long) { seen = ReadText(statusFile); });
    EXPECT_EQ(Run(0, 2, false), 0);
    EXPECT_EQ(seen, kInitialText);

    // An answering printer: each answer rewrites the file with its status list; after a cancel the
    // file keeps its last text while answers go on.
    SetState("serial=SERIAL0001\n");
    const std::string first = "4,0,0,200,5,1,100,2,100,3,100,4,100,10,100,0,SERIAL0001,";
    std::string kept;
    clock.SetHook([&](long long) {
        if (!kept.empty()) {
            return;
        }
        EXPECT_TRUE(WaitForText(statusFile, [&](const std::string& t) { return t == first; }));
        IPrinterSpooler::Cancel(job);
        SetState("serial=SERIAL0002\n");
        // Two status requests later the plug-in has had an answer with the new serial.
        const int asked = knpptest::Count(printer->Requests(), "S\n");
        EXPECT_TRUE(
            lwtest::WaitUntil([&]() { return knpptest::Count(printer->Requests(), "S\n") >= asked + 2; }));
        kept = ReadText(statusFile);
    });
    EXPECT_EQ(Run(0, 2, false), -6);
    EXPECT_EQ(kept, first);
    EXPECT_FALSE(Exists(statusFile));
}

TEST_F(Spooling, StatusFileOnlyBesideThePrintFileAndNeverThroughALink)
{
    Start();
    lwtest::WriteFile(prn, "data");
    const std::string other = install.Folder("other");
    struct Case
    {
        const char* what;
        std::string path;
    } cases[] = {
        {"another name", folder + "/notes.txt"},
        {"another folder", other + "/StatusInfo.txt"},
        {"a relative path", "StatusInfo.txt"},
    };
    for (const Case& c : cases) {
        lwtest::WriteFile(c.path, "keep");
        void* handle = Create(prn, c.path);
        EXPECT_EQ(IPrinterSpooler::Print(handle, 1, 1, true, nullptr, nullptr), 0) << c.what;
        IPrinterSpooler::Delete(handle);
        EXPECT_EQ(ReadText(c.path), "keep") << c.what;
        std::remove(c.path.c_str());
    }
    // A link at the status path is neither followed nor removed.
    const std::string victim = other + "/victim";
    lwtest::WriteFile(victim, "keep");
    ASSERT_EQ(symlink(victim.c_str(), statusFile.c_str()), 0);
    EXPECT_EQ(Run(1, 1, true), 0);
    EXPECT_EQ(ReadText(victim), "keep");
    EXPECT_TRUE(Exists(statusFile));
}

} // namespace
