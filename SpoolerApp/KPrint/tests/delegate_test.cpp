// The delegate with fakes for every port: intake, buttons, the status mapping, finishing and the
// next job, the guard timers on a virtual clock, shared print files, crash recovery.
#include "JobFiles.h"
#include "KPrintAppDelegate.h"
#include "KPrintFakes.h"
#include "SpoolerHandOff.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <random>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace kprinttest;
using KPrint::KPrintAppDelegate;

bool Exists(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

class Delegate : public ::testing::Test
{
protected:
    Delegate()
    {
        strings.Set("DATE_FORMAT", "yyyy-MM-dd HH:mm:ss");
        strings.Set("PREPARE", "Waiting");
        prn = dir.File("job.prn");
        lwtest::WriteFile(prn, "print data");
        setenv("TZ", "UTC", 1);
        tzset();
        Rebuild();
    }
    void Rebuild()
    {
        delegate.reset(new KPrintAppDelegate(ports, strings));
        delegate->AwakeFromNib();
    }
    SpoolerJob Base(const std::string& layers, const std::string& copies) const
    {
        return {{"LAYERS", layers},      {"DEVICE_URI", "USB1:VP"},
                {"PRIN_FILE_PATH", prn}, {"STATUS_INFO_PATH", dir.File("StatusInfo.txt")},
                {"JOB_NAME", "Job"},     {"COPIES", copies},
                {"SYNC", "1"},           {"WIO_PATH", "/m/WIO/WIOP.plugin"}};
    }
    std::string JobFile(const SpoolerJob& job)
    {
        const std::string path = dir.File("spooler_jobfile.plist");
        EXPECT_TRUE(KPrint::NodeFromJob(job).WriteFile(path));
        return path;
    }
    bool Open(const SpoolerJob& job) { return delegate->OpenFile(JobFile(job)); }
    // The running job's thread ends with the answer; the hand-back runs.
    void Finish(int result = 0, long status = 0, long statusErr = 0)
    {
        spooler.answers.push_back({result, status, statusErr});
        ASSERT_EQ(threads.RunAll(), 1);
        ASSERT_EQ(loop.RunPosted(), 1);
        ExpectStored();
    }
    std::string Statuses()
    {
        std::string out;
        for (const KPrint::JobRef& job : delegate->JobList()) {
            out += (out.empty() ? "" : " ") + (*job)["STATUS"];
        }
        return out;
    }
    // The saved list equals the list.
    void ExpectStored()
    {
        std::vector<SpoolerJob> jobs;
        for (const KPrint::JobRef& job : delegate->JobList()) {
            jobs.push_back(*job);
        }
        EXPECT_EQ(store.jobs, jobs);
    }
    // The spooler dies right after it claimed the job file of job, its intake left open; the job
    // file's path.
    std::string ClaimedByASpoolerThatDied(const SpoolerJob& job)
    {
        struct Crash
        {
        };
        ports.checkpoint = [](const char* reached) {
            if (std::string(reached) == "claimed") {
                throw Crash();
            }
        };
        Rebuild();
        const std::string jobFile = JobFile(job);
        EXPECT_THROW(delegate->OpenFile(jobFile), Crash);
        ports.checkpoint = nullptr;
        return jobFile;
    }
    std::vector<std::string> ClaimedFiles() const
    {
        std::vector<std::string> claimed;
        for (const std::string& name : lwtest::ListFolder(dir.Path())) {
            if (name.find(".claimed") != std::string::npos) {
                claimed.push_back(name);
            }
        }
        return claimed;
    }
    void Select(long row)
    {
        view.selected = row;
        delegate->SelectionDidChange();
    }

    lwtest::TempDir dir;
    std::string prn;
    FakePorts fakes;
    FakeView& view = fakes.view;
    FakeLoop& loop = fakes.loop;
    FakePower& power = fakes.power;
    FakeSpooler& spooler = fakes.spooler;
    FakeThreads& threads = fakes.threads;
    FakeDate& date = fakes.date;
    MemoryStore& store = fakes.store;
    KPrint::Ports ports = fakes.Ports();
    KPrint::StringTable strings;
    std::unique_ptr<KPrintAppDelegate> delegate;
};

TEST(StatusMapping, KeysByResultPrinterStatusAndErrorCode)
{
    struct Case
    {
        long long r, s, e;
        const char* key; // "" for none
    } cases[] = {
        {0, 9, 9, "DONE"},
        {-6, 2, 3, "CANCELED"},
        {-3, 0, 0, "CANCELED"},
        {-9, 0, 26, "PRINTER_INK_COVER_OPEN"},
        {-3, 2, 99, "PRINTER_BUSY"},
        {-3, 4, 0, "PRINTER_UNKNOWN"},
        {-9, 0, 3, "PRINTER_UNKNOWN"},
        {-9, 0, 61, "PRINTER_CARTRIDGE"},
        {-3, -1, 0, ""},
        {-9, 0, -1, ""},
        {-9, -1, -1, ""},
        {-1, 0, 0, "INVALID_JOB"},
        {-2, 2, 0, "INVALID_JOB"},
        {1, 0, 0, "INVALID_JOB"},
        {-5, 0, 0, "INVALID_JOB"},
        {-9, 3, 0, "PRINTER_WAIT"},
        {-9, 5, 0, "PRINTER_NOTPRINT"},
        {-9, 6, 0, "PRINTER_INKDRYING"},
        {-9, 7, 0, "PRINTER_CLEANING"},
        {-9, 15, 0, "PRINTER_INIT"},
        {-9, 0, 1, "PRINTER_OTHER_IF"},
        {-9, 0, 2, "PRINTER_FT_COVER"},
        {-9, 0, 5, "PRINTER_CARTRIDGE"},
        {-9, 0, 7, "PRINTER_PANEL"},
        {-9, 0, 16, "PRINTER_WASTE_INK_BOTTLE"},
        {-9, 0, 60, "PRINTER_WASTE_INK_BOTTLE"},
        {-9, 0, 24, "PRINTER_PLATEN_HEIGHT"},
        {-9, 0, 36, "PRINTER_COMMAND"},
        {-9, 0, 41, "PRINTER_PLATEN_POSITION"},
        {-9, 0, 65, "PRINTER_MAINTENANCE_REQ"},
        {-9, 0, 80, "PRINTER_USB_MEMORY"},
        {-9, 0, 81, "PRINTER_HEAD_CLEANING_SET"},
        {-9, 0, 82, "PRINTER_HEAD_CLEANING_SET"},
        {-9, 0, 83, "PRINTER_UNKNOWN"},
        {-3, 1, 0, "PRINTER_UNKNOWN"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KPrintAppDelegate::JobStatusWithBSErr(c.r, c.s, c.e), c.key)
            << c.r << "," << c.s << "," << c.e;
    }
}

TEST(Numbers, ReadAsLeadingDecimalIntegers)
{
    struct Case
    {
        const char* text;
        long long value;
    } cases[] = {{"3", 3},
                 {"  12x", 12},
                 {"-4", -4},
                 {"+7", 7},
                 {"abc", 0},
                 {"", 0},
                 {"\t\n5", 5},
                 {"- 5", 0},
                 {"007", 7},
                 {"99999999999999999999999", LLONG_MAX},
                 {"-99999999999999999999999", LLONG_MIN}};
    for (const Case& c : cases) {
        EXPECT_EQ(KPrint::ReadInteger(c.text), c.value) << c.text;
    }
}

TEST_F(Delegate, IntakeMakesJobsFromTheJobFile)
{
    struct Case
    {
        const char* layers;
        const char* copies;
        bool answer;
        const char* statuses;
        bool fileKept;
    } cases[] = {
        {"3", "2", true, "PRINTING", false},
        {"1", "3", true, "PRINTING PREPARE PREPARE", false},
        {"0", "0", true, "", false},
        {"none", "0", true, "", false},
        {"1", "-2", true, "", false},
        {"1", "10000", false, "", true},
        {"4", "10000", false, "", true},
        {"1002", "1", true, "PRINTING", false}, // a header, 1000 bodies and a footer
        {"1003", "1", false, "", true},         // more print files than a job may name
        {"2147483647", "1", false, "", true},
    };
    for (const Case& c : cases) {
        store.jobs.clear();
        Rebuild();
        const std::string path = JobFile(Base(c.layers, c.copies));
        EXPECT_EQ(delegate->OpenFile(path), c.answer) << c.layers << "/" << c.copies;
        EXPECT_EQ(Statuses(), c.statuses) << c.layers << "/" << c.copies;
        EXPECT_EQ(Exists(path), c.fileKept) << c.layers << "/" << c.copies;
        for (const KPrint::JobRef& job : delegate->JobList()) {
            EXPECT_EQ((*job)["COPIES"], c.copies);
        }
        ExpectStored();
        threads.bodies.clear();
        spooler.created.clear();
    }
}

TEST_F(Delegate, IntakeRefusesIncompleteOrUnreadableJobFiles)
{
    // Each required key missing: refused, kept, nothing queued.
    for (const char* key : {"LAYERS", "DEVICE_URI", "PRIN_FILE_PATH", "JOB_NAME", "WIO_PATH", "COPIES"}) {
        SpoolerJob job = Base("1", "1");
        job.erase(key);
        const std::string path = JobFile(job);
        EXPECT_FALSE(delegate->OpenFile(path)) << key;
        EXPECT_TRUE(Exists(path)) << key;
    }
    const std::string bad = dir.File("bad.plist");
    struct Case
    {
        const char* content;
    } files[] = {{"not a property list"},
                 {"<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>x</string></array></plist>"},
                 {""}};
    for (const Case& c : files) {
        lwtest::WriteFile(bad, c.content);
        EXPECT_FALSE(delegate->OpenFile(bad)) << c.content;
        EXPECT_TRUE(Exists(bad));
    }
    // A link to a job file, a folder, a relative path and a missing file are no job files.
    const std::string real = JobFile(Base("1", "1"));
    const std::string link = dir.File("link.plist");
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
    EXPECT_FALSE(delegate->OpenFile(link));
    EXPECT_TRUE(Exists(real));
    EXPECT_FALSE(delegate->OpenFile(dir.Path()));
    EXPECT_FALSE(delegate->OpenFile("spooler_jobfile.plist"));
    EXPECT_FALSE(delegate->OpenFile(dir.File("missing.plist")));
    // A refused job file goes back under its name, and nothing else is left in its folder.
    const std::string refused = JobFile(Base("1", "10000"));
    EXPECT_FALSE(delegate->OpenFile(refused));
    EXPECT_TRUE(Exists(refused));
    for (const std::string& name : lwtest::ListFolder(dir.Path())) {
        EXPECT_EQ(name.find("claimed"), std::string::npos) << name;
    }
    // A file too large to be a job file.
    lwtest::WriteFile(bad, std::string(KPrint::kMaxJobFileBytes + 1, ' '));
    EXPECT_FALSE(delegate->OpenFile(bad));
    EXPECT_TRUE(delegate->JobList().empty());
    EXPECT_TRUE(spooler.created.empty());
}

TEST_F(Delegate, ExtraKeysTravelAndMissingStatusPathIsFormedFromThePrintFile)
{
    SpoolerJob job = Base("1", "2");
    job.erase("STATUS_INFO_PATH");
    job.erase("SYNC");
    job["EXTRA"] = "kept";
    ASSERT_TRUE(Open(job));
    ASSERT_EQ(spooler.created.size(), 1u);
    EXPECT_EQ(spooler.created[0].statusInfoPath, dir.Path() + "/StatusInfo.txt");
    EXPECT_EQ(spooler.created[0].deviceUri, "USB1:VP");
    EXPECT_EQ(spooler.created[0].prnPath, prn);
    for (const SpoolerJob& saved : store.jobs) {
        EXPECT_EQ(saved.at("EXTRA"), "kept");
        EXPECT_EQ(saved.count("STATUS_INFO_PATH"), 0u);
    }
    EXPECT_EQ(store.jobs[0].at("PRINT_DATE"), "2023-11-14 22:13:20");
    EXPECT_EQ(store.jobs[1].count("PRINT_DATE"), 0u);
    // No SYNC: a false sync flag; numbers as read.
    Finish();
    ASSERT_EQ(spooler.printed.size(), 1u);
    EXPECT_FALSE(spooler.printed[0].sync);
    EXPECT_EQ(spooler.printed[0].copies, 2);
    EXPECT_EQ(spooler.printed[0].layers, 1);
}

TEST_F(Delegate, ButtonsFollowSelectionAndJobState)
{
    // Rows: 0 running, 1 waiting, 2 kept with a printer key.
    store.jobs = {Base("1", "1"), Base("1", "1")};
    store.jobs[0]["STATUS"] = "PREPARE";
    store.jobs[1]["STATUS"] = "PRINTER_BUSY";
    Rebuild();
    EXPECT_EQ(view.Buttons(), "---");
    Select(1);
    EXPECT_EQ(view.Buttons(), "P-R"); // listed with a printer key, nothing running
    Select(0);
    EXPECT_EQ(view.Buttons(), "P-R");
    ASSERT_TRUE(Open(Base("1", "1")));
    EXPECT_EQ(Statuses(), "PREPARE PRINTER_BUSY PRINTING");
    struct Case
    {
        long row;
        const char* buttons;
    } cases[] = {{-1, "---"}, {0, "--R"}, {1, "--R"}, {2, "-C-"}};
    for (const Case& c : cases) {
        Select(c.row);
        EXPECT_EQ(view.Buttons(), c.buttons) << c.row;
    }
    // Cancel with no row selected does nothing; with the running row it asks the spooler.
    Select(-1);
    delegate->ActCancel();
    EXPECT_EQ(spooler.cancels, 0);
    Select(0);
    delegate->ActCancel(); // a waiting row is not the running job
    EXPECT_EQ(spooler.cancels, 0);
    Select(2);
    delegate->ActCancel();
    EXPECT_EQ(spooler.cancels, 1);
    EXPECT_EQ(Statuses(), "PREPARE PRINTER_BUSY CANCELING");
    EXPECT_EQ(view.Buttons(), "---");
    ExpectStored();
    // Remove and Print do nothing on the job being cancelled.
    delegate->ActRemove();
    delegate->ActPrint();
    EXPECT_EQ(delegate->JobList().size(), 3u);
    EXPECT_FALSE(delegate->WindowShouldClose());
    EXPECT_FALSE(delegate->ShouldTerminate());
    // Print completes anyway: DONE, and the first waiting job starts.
    Finish(0);
    EXPECT_EQ(Statuses(), "PRINTING PRINTER_BUSY");
    EXPECT_TRUE(Exists(prn));
}

TEST_F(Delegate, FinishingRemovesDoneJobsAndStartsTheFirstWaitingOne)
{
    ASSERT_TRUE(Open(Base("1", "3")));
    EXPECT_EQ(Statuses(), "PRINTING PREPARE PREPARE");
    Finish(0);
    EXPECT_EQ(Statuses(), "PRINTING PREPARE");
    EXPECT_TRUE(Exists(prn)); // still named by the other two
    Finish(-6);
    EXPECT_EQ(Statuses(), "PRINTING");
    EXPECT_TRUE(Exists(prn));
    Finish(-3, 0, 0); // the printer's own cancel
    EXPECT_EQ(Statuses(), "");
    EXPECT_FALSE(Exists(prn)); // the last copy takes the print file with it
    EXPECT_FALSE(delegate->IsRunning());
    EXPECT_FALSE(delegate->GetInExecution());
    EXPECT_EQ(spooler.live, 0);
    EXPECT_EQ(spooler.printed.size(), 3u);
}

TEST_F(Delegate, AJobKeptWithAPrinterKeyHoldsTheQueueUntilPrintIsPressed)
{
    ASSERT_TRUE(Open(Base("1", "2")));
    Finish(-9, 2, 0);
    EXPECT_EQ(Statuses(), "PRINTER_BUSY PREPARE");
    EXPECT_FALSE(delegate->GetInExecution());
    EXPECT_TRUE(threads.bodies.empty());
    EXPECT_TRUE(Exists(prn));
    Select(0);
    EXPECT_EQ(view.Buttons(), "P-R");
    const std::string firstDate = (*delegate->JobList()[0])["PRINT_DATE"];
    date.now += 3600;
    delegate->ActPrint();
    EXPECT_EQ(Statuses(), "PRINTING PREPARE");
    EXPECT_NE((*delegate->JobList()[0])["PRINT_DATE"], firstDate);
    ExpectStored();
    // A channel that cannot be opened: no key, so "PRINTER_UNKNOWN".
    Finish(-3, -1, -1);
    EXPECT_EQ(Statuses(), "PRINTER_UNKNOWN PREPARE");
}

TEST_F(Delegate, AJobFileArrivingWhilePrintingWaitsAndStartsInListOrder)
{
    store.jobs = {Base("1", "1"), Base("1", "1")};
    store.jobs[0]["STATUS"] = "PREPARE";
    store.jobs[0]["JOB_NAME"] = "saved one";
    store.jobs[1]["STATUS"] = "PREPARE";
    Rebuild();
    EXPECT_TRUE(threads.bodies.empty()); // saved jobs do not start by themselves
    SpoolerJob other = Base("1", "1");
    other["PRIN_FILE_PATH"] = dir.File("other.prn");
    ASSERT_TRUE(Open(other)); // starts at once, ahead of the saved ones
    EXPECT_EQ(Statuses(), "PREPARE PREPARE PRINTING");
    ASSERT_TRUE(Open(Base("3", "1")));
    EXPECT_EQ(Statuses(), "PREPARE PREPARE PRINTING PREPARE");
    Finish(0);
    EXPECT_EQ(Statuses(), "PRINTING PREPARE PREPARE");
    EXPECT_EQ(spooler.created.back().jobName, "saved one");
    EXPECT_EQ((*delegate->JobList()[0])["JOB_NAME"], "saved one");
}

TEST_F(Delegate, FailedStartsLeaveTheJobListedAndTheSpoolerIdle)
{
    spooler.createResult = -1;
    ASSERT_TRUE(Open(Base("1", "2")));
    // Each copy tried in turn, each refused.
    EXPECT_EQ(Statuses(), "INVALID_JOB INVALID_JOB");
    EXPECT_FALSE(delegate->GetInExecution());
    spooler.createResult = 0;
    spooler.nullHandle = true;
    Select(0);
    delegate->ActPrint();
    EXPECT_EQ(Statuses(), "PRINTER_UNKNOWN INVALID_JOB");
    // No thread: the job object goes, nothing runs, Print works again.
    spooler.nullHandle = false;
    threads.fail = true;
    delegate->ActPrint();
    EXPECT_EQ(Statuses(), "PRINTER_UNKNOWN INVALID_JOB");
    EXPECT_FALSE(delegate->IsRunning());
    EXPECT_FALSE(delegate->GetInExecution());
    EXPECT_EQ(spooler.live, 0);
    EXPECT_EQ(view.Buttons(), "P-R");
    EXPECT_TRUE(delegate->ShouldTerminate());
    ExpectStored();
    threads.fail = false;
    delegate->ActPrint();
    EXPECT_TRUE(delegate->IsRunning());
    Finish(0);
    EXPECT_EQ(Statuses(), "INVALID_JOB");
}

TEST_F(Delegate, WhatTheSavedListCannotKeepIsNotDoneAndIsTriedAgainLater)
{
    // A claim that cannot be kept is not made: the job file stays, nothing is queued.
    store.full = true;
    const std::string jobFile = JobFile(Base("1", "2"));
    EXPECT_FALSE(delegate->OpenFile(jobFile));
    EXPECT_TRUE(Exists(jobFile));
    EXPECT_EQ(Statuses(), "");
    store.full = false;

    // Taken in, the jobs' start cannot be kept: nothing is sent until it can be.
    ASSERT_TRUE(delegate->OpenFile(jobFile));
    EXPECT_EQ(Statuses(), "PRINTING PREPARE");
    spooler.answers.push_back({0, 0, 0});
    ASSERT_EQ(threads.RunAll(), 1);
    store.full = true;
    ASSERT_EQ(loop.RunPosted(), 1);
    // The first job's removal and the next one's start are not kept: it stays listed, the next
    // one waits, and the print file stays.
    EXPECT_EQ(Statuses(), "DONE PREPARE");
    EXPECT_TRUE(threads.bodies.empty()); // nothing sent
    EXPECT_TRUE(Exists(prn));
    loop.Advance(30);
    EXPECT_EQ(Statuses(), "DONE PREPARE");
    EXPECT_TRUE(threads.bodies.empty());
    // With room again, a later attempt catches up: the removal, then the start.
    store.full = false;
    loop.Advance(KPrint::kRetryInterval);
    EXPECT_EQ(Statuses(), "PRINTING");
    EXPECT_EQ(threads.bodies.size(), 1u);
    ExpectStored();
    Finish();
    EXPECT_EQ(Statuses(), "");
    EXPECT_FALSE(Exists(prn));
    loop.Advance(60);
    EXPECT_TRUE(threads.bodies.empty());
}

TEST_F(Delegate, GuardTimersTickEvery29SecondsUntilTheGuardGoesOff)
{
    ASSERT_TRUE(Open(Base("1", "2")));
    EXPECT_TRUE(power.held);
    EXPECT_EQ(loop.LiveTimers(), 1);
    loop.Advance(28.9);
    EXPECT_EQ(power.holds, 1);
    loop.Advance(0.1);
    EXPECT_EQ(power.holds, 2);
    Finish(0); // the second job starts: a timer of its own
    EXPECT_EQ(loop.LiveTimers(), 2);
    loop.Advance(29.0 * 2);
    EXPECT_EQ(power.holds, 2 + 1 + 2 + 2); // the second start, then two timers twice
    Finish(0);
    EXPECT_FALSE(delegate->GetInExecution());
    EXPECT_TRUE(power.held); // released at the next tick, not before
    loop.Advance(29.0);
    EXPECT_FALSE(power.held);
    EXPECT_EQ(loop.LiveTimers(), 0);
    EXPECT_EQ(power.holds, 7);
}

TEST_F(Delegate, RemoveDeletesOnlyTheLastNameOfARegularPrintFile)
{
    const std::string target = dir.File("target.prn");
    lwtest::WriteFile(target, "x");
    const std::string link = dir.File("link.prn");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    const std::string folder = dir.File("folder.prn");
    mkdir(folder.c_str(), 0700);
    lwtest::WriteFile(folder + "/inside", "x");
    struct Case
    {
        std::string path;
        std::string gone;
        std::string stays;
    } cases[] = {
        {link, link, target},             // the link goes, not what it points at
        {folder, "", folder + "/inside"}, // never a folder
        {"target.prn", "", target},       // never a relative path
        {dir.File("missing.prn"), "", target},
    };
    for (const Case& c : cases) {
        store.jobs = {Base("1", "1"), Base("1", "1")};
        for (SpoolerJob& job : store.jobs) {
            job["STATUS"] = "PRINTER_BUSY";
            job["PRIN_FILE_PATH"] = c.path;
        }
        Rebuild();
        Select(0);
        delegate->ActRemove();
        if (!c.gone.empty()) {
            EXPECT_TRUE(Exists(c.gone)) << "kept while another job names it: " << c.path;
        }
        delegate->ActRemove();
        EXPECT_TRUE(delegate->JobList().empty());
        ExpectStored();
        if (!c.gone.empty()) {
            EXPECT_FALSE(Exists(c.gone)) << c.path;
        }
        EXPECT_TRUE(Exists(c.stays)) << c.path;
    }
}

TEST_F(Delegate, AJobRunningAtACrashComesBackUnknownWithItsPrintFile)
{
    const std::string statusFile = dir.File("StatusInfo.txt");
    ASSERT_TRUE(Open(Base("1", "2")));
    lwtest::WriteFile(statusFile, "3,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0");
    ExpectStored();
    const std::vector<SpoolerJob> atCrash = store.jobs;
    EXPECT_EQ(atCrash[0].at("STATUS"), "PRINTING");
    // A new delegate over what was saved; the old one's thread never comes back.
    threads.bodies.clear();
    const std::size_t created = spooler.created.size();
    Rebuild();
    EXPECT_EQ(Statuses(), "PRINTER_UNKNOWN PREPARE");
    EXPECT_EQ(store.jobs[0].at("STATUS"), "PRINTER_UNKNOWN");
    EXPECT_EQ(store.jobs[0].at("PRINT_DATE"), atCrash[0].at("PRINT_DATE"));
    EXPECT_TRUE(Exists(prn));
    EXPECT_FALSE(Exists(statusFile));
    EXPECT_EQ(spooler.created.size(), created);
    EXPECT_TRUE(threads.bodies.empty());
    // A cancelled job likewise; a status path the job may not name is left alone.
    store.jobs[0]["STATUS"] = "CANCELING";
    store.jobs[0]["STATUS_INFO_PATH"] = dir.File("elsewhere.txt");
    lwtest::WriteFile(dir.File("elsewhere.txt"), "x");
    Rebuild();
    EXPECT_EQ(Statuses(), "PRINTER_UNKNOWN PREPARE");
    EXPECT_TRUE(Exists(dir.File("elsewhere.txt")));
}

TEST_F(Delegate, AnIntakeCutShortIsFinishedOnceByTheNextStart)
{
    struct Crash
    {
    };
    for (const char* point : {"claimed", "saved"}) {
        SCOPED_TRACE(point);
        store.jobs.clear();
        // The spooler dies at the point: right after the claim, or once the jobs are kept.
        ports.checkpoint = [point](const char* reached) {
            if (std::string(point) == reached) {
                throw Crash();
            }
        };
        Rebuild();
        const std::string jobFile = JobFile(Base("1", "2"));
        EXPECT_THROW(delegate->OpenFile(jobFile), Crash);
        EXPECT_FALSE(Exists(jobFile));
        EXPECT_EQ(store.jobs.size(), std::string(point) == "saved" ? 2u : 0u);
        // The next start takes the job in, or starts what was kept: once, and the claimed file goes.
        ports.checkpoint = nullptr;
        const std::size_t created = spooler.created.size();
        Rebuild();
        EXPECT_EQ(Statuses(), "PRINTING PREPARE");
        EXPECT_EQ(spooler.created.size(), created + 1);
        ExpectStored();
        for (const std::string& name : lwtest::ListFolder(dir.Path())) {
            EXPECT_EQ(name.find(".claimed"), std::string::npos) << name;
        }
        EXPECT_TRUE(fakes.store.Unfinished().empty());
        // A further start finds nothing left to finish.
        threads.bodies.clear();
        Rebuild();
        EXPECT_EQ(Statuses(), "PRINTER_UNKNOWN PREPARE");
        EXPECT_EQ(spooler.created.size(), created + 1);
    }
}

TEST_F(Delegate, AnIntakeWhoseJobsCannotBeKeptAtAStartStaysOpenAndIsTakenInLater)
{
    const std::string jobFile = ClaimedByASpoolerThatDied(Base("1", "2"));
    // The next start cannot keep the jobs: no one waits for an answer, so the job file is not put
    // back; it stays claimed and is tried again every few seconds.
    ports.checkpoint = nullptr;
    store.full = true;
    Rebuild();
    EXPECT_EQ(Statuses(), "");
    EXPECT_FALSE(Exists(jobFile));
    ASSERT_EQ(store.Unfinished().size(), 1u);
    EXPECT_TRUE(Exists(store.Unfinished()[0].claimed));
    loop.Advance(30);
    EXPECT_EQ(Statuses(), "");
    EXPECT_FALSE(Exists(jobFile));
    // Once they can be kept, they are taken in once and start; the claimed file goes.
    store.full = false;
    loop.Advance(KPrint::kRetryInterval);
    EXPECT_EQ(Statuses(), "PRINTING PREPARE");
    EXPECT_TRUE(store.Unfinished().empty());
    ExpectStored();
    for (const std::string& name : lwtest::ListFolder(dir.Path())) {
        EXPECT_EQ(name.find(".claimed"), std::string::npos) << name;
    }
    loop.Advance(30);
    EXPECT_EQ(Statuses(), "PRINTING PREPARE");
}

TEST_F(Delegate, AJobFileWhoseJobsCannotBeKeptAndWhichCannotGoBackIsHeldAndTakenInLater)
{
    // Once it is claimed, a newer job file takes its name and nothing can be kept.
    const std::string jobFile = JobFile(Base("1", "1"));
    ports.checkpoint = [&](const char* reached) {
        if (std::string(reached) == "claimed") {
            lwtest::WriteFile(jobFile, "newer");
            store.full = true;
        }
    };
    Rebuild();
    EXPECT_TRUE(delegate->OpenFile(jobFile));
    EXPECT_EQ(lwtest::ReadFile(jobFile), "newer");
    EXPECT_EQ(Statuses(), "");
    store.full = false;
    loop.Advance(KPrint::kRetryInterval);
    EXPECT_EQ(Statuses(), "PRINTING");
    EXPECT_EQ(lwtest::ReadFile(jobFile), "newer");
    EXPECT_TRUE(store.Unfinished().empty());
}

TEST_F(Delegate, AJobFileRefusedAfterItsClaimGoesBackOnlyWhileItsAskerWaits)
{
    // The jobs cannot be kept once the job file is claimed. Its asker waits all along, gives up
    // while the claim is under way (it may have found the file claimed and answered 0), or takes
    // the file away the moment it is back under its name.
    enum class Asker { kWaits, kGivesUp, kWithdraws };
    const struct
    {
        const char* name;
        Asker asker;
        bool answer; // what the spooler answers
        bool held;   // it holds the job file and lists its jobs once they can be kept
    } cases[] = {
        {"waits", Asker::kWaits, false, false},
        {"gives up", Asker::kGivesUp, true, true},
        {"withdraws once it is back", Asker::kWithdraws, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store.jobs.clear();
        store.full = false;
        loop.timers.clear(); // the retries of the delegate before
        const std::string jobFile = JobFile(Base("1", "1"));
        bool claimed = false;
        ports.checkpoint = [&](const char* reached) {
            if (std::string(reached) == "claimed") {
                claimed = true;
                store.full = true;
            }
        };
        Rebuild();
        const bool answer = delegate->OpenFile(jobFile, [&]() {
            if (claimed && c.asker == Asker::kWithdraws && Exists(jobFile)) {
                std::remove(jobFile.c_str());
            }
            return !claimed || c.asker == Asker::kWaits;
        });
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(Exists(jobFile), c.asker == Asker::kWaits);
        EXPECT_EQ(ClaimedFiles().size(), c.held ? 1u : 0u);
        store.full = false;
        loop.Advance(KPrint::kRetryInterval);
        EXPECT_EQ(Statuses(), c.held ? "PRINTING" : "");
        EXPECT_TRUE(store.Unfinished().empty());
        EXPECT_TRUE(ClaimedFiles().empty());
        threads.bodies.clear();
    }
}

TEST_F(Delegate, AJobFileIsReadBeforeItsClaimAndANewerOneUnderItsNameGoesBack)
{
    // Refusals found in the job file come before its claim: it stays, and nothing is claimed.
    store.full = false;
    SpoolerJob lacking = Base("1", "1");
    lacking.erase("WIO_PATH");
    for (const SpoolerJob& job : {lacking, Base("1", "10000")}) {
        const std::string jobFile = JobFile(job);
        int claims = 0;
        store.onKeep = [&](const std::vector<std::string>& record) { claims += record[0] == "claim"; };
        EXPECT_FALSE(delegate->OpenFile(jobFile, []() { return true; }));
        EXPECT_EQ(claims, 0);
        EXPECT_TRUE(Exists(jobFile));
    }
    // A newer job file takes the name between the read and the claim (its own hand-off under way):
    // it goes back under the name for that hand-off, and the job read is not taken.
    const std::string jobFile = JobFile(Base("1", "1"));
    SpoolerJob newer = Base("1", "1");
    newer["JOB_NAME"] = "Newer";
    store.onKeep = [&](const std::vector<std::string>& record) {
        if (record[0] == "claim") {
            KPrint::NodeFromJob(newer).WriteFile(jobFile);
        }
    };
    EXPECT_FALSE(delegate->OpenFile(jobFile, []() { return true; }));
    store.onKeep = nullptr;
    EXPECT_EQ(Statuses(), "");
    SpoolerJob back;
    ASSERT_TRUE(KPrint::ReadJobFile(jobFile, back));
    EXPECT_EQ(back["JOB_NAME"], "Newer");
    EXPECT_TRUE(store.Unfinished().empty());
    // Its own hand-off takes it.
    EXPECT_TRUE(delegate->OpenFile(jobFile, []() { return true; }));
    ASSERT_EQ(delegate->JobList().size(), 1u);
    EXPECT_EQ((*delegate->JobList()[0])["JOB_NAME"], "Newer");
}

TEST_F(Delegate, AClaimTellsItsAskersJobFileByItsTokenAndTakesAnotherInOnlyAsThatOnesJob)
{
    // Each hand-off's job file holds its token, and its request names it.
    SpoolerJob a = Base("1", "1"), b = Base("1", "1"), c = Base("1", "1");
    a["JOB_NAME"] = "A";
    b["JOB_NAME"] = "B";
    c["JOB_NAME"] = "C";
    const std::string tokenA = QXMosa::NewHandOffToken(), tokenB = QXMosa::NewHandOffToken(),
                      tokenC = QXMosa::NewHandOffToken();
    a[QXMosa::kHandOffTokenKey] = tokenA;
    b[QXMosa::kHandOffTokenKey] = tokenB;
    c[QXMosa::kHandOffTokenKey] = tokenC;
    const auto waits = []() { return true; };
    // A request whose token the job file at the name does not hold claims nothing.
    const std::string jobFile = JobFile(b);
    int claims = 0;
    store.onKeep = [&](const std::vector<std::string>& record) { claims += record[0] == "claim"; };
    EXPECT_FALSE(delegate->OpenFile(jobFile, waits, tokenA));
    EXPECT_EQ(claims, 0);
    EXPECT_TRUE(Exists(jobFile));
    // A's job file is read; B's takes the name before the claim's rename; once it is claimed, C's
    // takes the name, so B's cannot go back: it is taken in as B's job, and A's request is refused.
    JobFile(a);
    store.onKeep = [&](const std::vector<std::string>& record) {
        if (record[0] == "claim") {
            KPrint::NodeFromJob(b).WriteFile(jobFile);
        }
    };
    bool once = false;
    ports.checkpoint = [&](const char* reached) {
        if (std::string(reached) == "claimed" && !once) {
            once = true;
            KPrint::NodeFromJob(c).WriteFile(jobFile);
        }
    };
    Rebuild();
    EXPECT_FALSE(delegate->OpenFile(jobFile, waits, tokenA));
    store.onKeep = nullptr;
    ASSERT_EQ(delegate->JobList().size(), 1u);
    EXPECT_EQ((*delegate->JobList()[0])["JOB_NAME"], "B");
    // B's own request: taken. C's job file stays at the name for its own.
    EXPECT_TRUE(delegate->OpenFile(jobFile, waits, tokenB));
    SpoolerJob atName;
    ASSERT_TRUE(KPrint::ReadJobFile(jobFile, atName));
    EXPECT_EQ(atName["JOB_NAME"], "C");
    EXPECT_TRUE(delegate->OpenFile(jobFile, waits, tokenC));
    ASSERT_EQ(delegate->JobList().size(), 2u);
    EXPECT_EQ((*delegate->JobList()[1])["JOB_NAME"], "C");
    EXPECT_FALSE(Exists(jobFile));
    EXPECT_TRUE(store.Unfinished().empty());
    for (const std::string& name : lwtest::ListFolder(dir.Path())) {
        EXPECT_EQ(name.find(".claimed"), std::string::npos) << name;
    }
    // A's request again: nothing of A's is at the name or held.
    EXPECT_FALSE(delegate->OpenFile(jobFile, waits, tokenA));
}

TEST_F(Delegate, AClaimedFileThatIsNoJobFileWhenTakenInAtAStartIsListedAsInvalid)
{
    // Killed right after its claim; the claimed file then lacks a key. No one can hear a refusal
    // any more (the hand-off may have answered 0): it is listed as an invalid job, never started.
    const std::string jobFile = ClaimedByASpoolerThatDied(Base("1", "2"));
    ASSERT_EQ(store.Unfinished().size(), 1u);
    SpoolerJob lacking = Base("1", "2");
    lacking.erase("DEVICE_URI");
    ASSERT_TRUE(KPrint::NodeFromJob(lacking).WriteFile(store.Unfinished()[0].claimed));
    ports.checkpoint = nullptr;
    Rebuild();
    EXPECT_EQ(Statuses(), "INVALID_JOB");
    EXPECT_TRUE(spooler.created.empty());
    EXPECT_TRUE(store.Unfinished().empty());
    EXPECT_FALSE(Exists(jobFile));
    ExpectStored();
    for (const std::string& name : lwtest::ListFolder(dir.Path())) {
        EXPECT_EQ(name.find(".claimed"), std::string::npos) << name;
    }
}

TEST_F(Delegate, AClaimNeverTakesOverANameClaimedAlready)
{
    // The next name this process would claim a job file under already holds another intake's
    // claimed file, and the saved list names that claim: neither is replaced or taken over.
    const std::string jobFile = JobFile(Base("1", "1"));
    const std::string last = KPrint::ClaimedName(jobFile);
    const std::size_t dash = last.rfind('-');
    ASSERT_NE(dash, std::string::npos);
    const std::string next =
        last.substr(0, dash + 1) + std::to_string(std::stoul(last.substr(dash + 1)) + 1) + ".claimed";
    ASSERT_TRUE(KPrint::IsClaimedName(next, jobFile));
    const std::string other = dir.File("other.plist");
    lwtest::WriteFile(next, "another intake's job file");
    ASSERT_TRUE(store.Claim(next, other));
    EXPECT_FALSE(delegate->OpenFile(jobFile, []() { return true; }));
    EXPECT_EQ(lwtest::ReadFile(next), "another intake's job file");
    ASSERT_EQ(store.Unfinished().size(), 1u);
    EXPECT_EQ(store.Unfinished()[0].original, other);
    EXPECT_TRUE(Exists(jobFile));
    // The same with the claim not in the list: the file at the name is not replaced.
    std::remove(next.c_str());
    ASSERT_TRUE(store.Settle(next));
    const std::string after = KPrint::ClaimedName(jobFile);
    const std::size_t at = after.rfind('-');
    const std::string third =
        after.substr(0, at + 1) + std::to_string(std::stoul(after.substr(at + 1)) + 1) + ".claimed";
    lwtest::WriteFile(third, "a claimed file the list does not name");
    EXPECT_FALSE(delegate->OpenFile(jobFile, []() { return true; }));
    EXPECT_EQ(lwtest::ReadFile(third), "a claimed file the list does not name");
    EXPECT_TRUE(Exists(jobFile));
    EXPECT_TRUE(store.Unfinished().empty());
    EXPECT_EQ(Statuses(), "");
    // The claim after them takes the job in.
    EXPECT_TRUE(delegate->OpenFile(jobFile, []() { return true; }));
    EXPECT_EQ(Statuses(), "PRINTING");
}

TEST_F(Delegate, ASavedListMovedAsideIsShownAboveTheTable)
{
    EXPECT_EQ(view.notice, "");
    EXPECT_EQ(delegate->Notice(), "");
    strings.Set("LIST_SET_ASIDE", "The list was kept as %@.");
    store.aside = "/c/Loomwright Spooler.damaged-1.plist";
    Rebuild();
    EXPECT_EQ(view.notice, "The list was kept as /c/Loomwright Spooler.damaged-1.plist.");
    EXPECT_EQ(delegate->Notice(), view.notice);
    // Printing goes on.
    ASSERT_TRUE(Open(Base("1", "1")));
    EXPECT_EQ(Statuses(), "PRINTING");
}

TEST(JobFiles, AClaimedJobFileGoesBackUnderItsNameAndIsNeverDeleted)
{
    lwtest::TempDir dir;
    const std::string original = dir.File("spooler_jobfile.plist");
    const std::string claimed = dir.File(".spooler_jobfile.1.claimed");
    struct Case
    {
        const char* name;
        bool claimedThere, originalTaken;
        bool back; // ReturnJobFile's answer
    } cases[] = {
        {"put back", true, false, true},
        {"name taken by a newer job file", true, true, false},
        {"nothing to put back", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(original.c_str());
        std::remove(claimed.c_str());
        if (c.claimedThere) {
            lwtest::WriteFile(claimed, "claimed");
        }
        if (c.originalTaken) {
            lwtest::WriteFile(original, "newer");
        }
        EXPECT_EQ(KPrint::ReturnJobFile(claimed, original), c.back);
        // Nothing is lost: the claimed file is back, or still there beside the newer one.
        EXPECT_EQ(lwtest::ReadFile(original), c.originalTaken ? "newer" : c.claimedThere ? "claimed" : "");
        EXPECT_EQ(Exists(claimed), c.claimedThere && c.originalTaken);
    }
    // Claiming never replaces a file at the claimed name.
    lwtest::WriteFile(original, "job");
    lwtest::WriteFile(claimed, "another spooler's claim");
    EXPECT_FALSE(KPrint::ClaimJobFile(original, claimed));
    EXPECT_EQ(lwtest::ReadFile(claimed), "another spooler's claim");
    EXPECT_EQ(lwtest::ReadFile(original), "job");
    std::remove(claimed.c_str());
    // Each claim of a process takes a name of its own, of the form a saved claim may name; names
    // of earlier spoolers (their process number, and a claim number after the first) still are.
    lwtest::WriteFile(original, "job");
    const std::string first = KPrint::ClaimedName(original), second = KPrint::ClaimedName(original);
    EXPECT_NE(first, second);
    EXPECT_TRUE(KPrint::IsClaimedName(first, original));
    EXPECT_TRUE(KPrint::IsClaimedName(second, original));
    EXPECT_TRUE(KPrint::IsClaimedName(dir.File(".spooler_jobfile.123.claimed"), original));
    EXPECT_TRUE(KPrint::IsClaimedName(dir.File(".spooler_jobfile.123-4.claimed"), original));
    EXPECT_FALSE(KPrint::IsClaimedName(dir.File(".spooler_jobfile.12G-4.claimed"), original));
    EXPECT_FALSE(KPrint::IsClaimedName(dir.File(".spooler_jobfile.1-.claimed"), original));
    EXPECT_FALSE(KPrint::IsClaimedName(dir.File(".spooler_jobfile.-1.claimed"), original));
}

// The name of a first claim in a process of its own, which is process 1 of a process numbering of
// its own (as in a sandbox); empty when no such numbering can be had here.
std::string FirstClaimAsProcessOne(const std::string& original)
{
    int pipes[2];
    if (pipe(pipes) != 0) {
        return std::string();
    }
    const pid_t helper = fork();
    if (helper < 0) {
        close(pipes[0]);
        close(pipes[1]);
        return std::string();
    }
    if (helper == 0) {
        close(pipes[0]);
        if (unshare(CLONE_NEWPID) != 0) {
            _exit(1);
        }
        const pid_t first = fork();
        if (first < 0) {
            _exit(1);
        }
        if (first == 0) {
            const std::string name = getpid() == 1 ? KPrint::ClaimedName(original) : std::string();
            const ssize_t written = write(pipes[1], name.data(), name.size());
            _exit(written == static_cast<ssize_t>(name.size()) ? 0 : 1);
        }
        int status = 0;
        waitpid(first, &status, 0);
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
    }
    close(pipes[1]);
    std::string name;
    char buffer[512];
    ssize_t n;
    while ((n = read(pipes[0], buffer, sizeof buffer)) > 0) {
        name.append(buffer, static_cast<std::size_t>(n));
    }
    close(pipes[0]);
    int status = 0;
    waitpid(helper, &status, 0);
    return name;
}

TEST(JobFiles, ClaimNamesDifferAcrossProcessesOfTheSameNumber)
{
    lwtest::TempDir dir;
    const std::string original = dir.File("spooler_jobfile.plist");
    lwtest::WriteFile(original, "job");
    const std::string first = FirstClaimAsProcessOne(original), second = FirstClaimAsProcessOne(original);
    if (first.empty() || second.empty()) {
        GTEST_SKIP() << "no process numbering of its own can be made here";
    }
    EXPECT_TRUE(KPrint::IsClaimedName(first, original));
    EXPECT_NE(first, second);
}

// A view that keeps rows of its own by the delegate's row notifications, as the window does.
struct RowsView : KPrint::JobView
{
    void ReloadData() override
    {
        rows.clear();
        for (long row = 0; row < delegate->NumberOfRows(); ++row) {
            rows.push_back(Row(row));
        }
    }
    void RowsInserted(long first, long count) override
    {
        for (long row = first; row < first + count; ++row) {
            rows.insert(rows.begin() + row, Row(row));
        }
    }
    void RowRemoved(long row) override { rows.erase(rows.begin() + row); }
    void RowChanged(long row) override { rows.at(static_cast<std::size_t>(row)) = Row(row); }
    long SelectedRow() override { return selected; }
    void SetButtonsEnabled(bool, bool, bool) override {}
    std::string Row(long row) const
    {
        std::string text;
        for (const KPrint::JobColumn& column : KPrint::kJobColumns) {
            text += delegate->ObjectValue(column.identifier, row) + "|";
        }
        return text;
    }
    KPrintAppDelegate* delegate = nullptr;
    std::vector<std::string> rows;
    long selected = -1;
};

// Seeded random intakes, finishes, selections and buttons: the rows a view keeps by the
// notifications, and the saved list kept by its records, equal the list after every step.
TEST_F(Delegate, RowsAndSavedListFollowEveryChangeOfTheList)
{
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        store.jobs.clear();
        RowsView rows;
        KPrint::Ports withRows = ports;
        withRows.view = &rows;
        delegate.reset(new KPrintAppDelegate(withRows, strings));
        rows.delegate = delegate.get();
        delegate->AwakeFromNib();
        for (int step = 0; step < 120; ++step) {
            switch (random() % 6) {
            case 0: {
                const std::string file = dir.File("p" + std::to_string(step) + ".prn");
                lwtest::WriteFile(file, "x");
                SpoolerJob job = Base(random() % 4 == 0 ? "3" : "1", std::to_string(random() % 3));
                job["PRIN_FILE_PATH"] = file;
                job["JOB_NAME"] = "J" + std::to_string(step);
                EXPECT_TRUE(Open(job));
                break;
            }
            case 1:
                if (!threads.bodies.empty()) {
                    static const FakeSpooler::Answer kAnswers[] = {
                        {0, 0, 0}, {-6, 0, 0}, {-9, 2, 0}, {-3, -1, -1}};
                    spooler.answers.push_back(kAnswers[random() % 4]);
                    threads.RunAll();
                    loop.RunPosted();
                }
                break;
            case 2:
                rows.selected = static_cast<long>(random() % (delegate->JobList().size() + 1)) - 1;
                delegate->SelectionDidChange();
                break;
            case 3:
                delegate->ActPrint();
                break;
            case 4:
                delegate->ActCancel();
                break;
            case 5:
                delegate->ActRemove();
                break;
            }
            std::vector<std::string> expected;
            for (long row = 0; row < delegate->NumberOfRows(); ++row) {
                expected.push_back(rows.Row(row));
            }
            ASSERT_EQ(rows.rows, expected) << "step " << step;
            ExpectStored();
        }
        threads.bodies.clear();
    }
}

TEST_F(Delegate, TableShowsLocalisedStatusAndStoredValues)
{
    ASSERT_TRUE(Open(Base("1", "2")));
    EXPECT_EQ(delegate->NumberOfRows(), 2);
    EXPECT_EQ(delegate->ObjectValue("STATUS", 0), "PRINTING"); // no text: the key itself
    EXPECT_EQ(delegate->ObjectValue("STATUS", 1), "Waiting");
    EXPECT_EQ(delegate->ObjectValue("JOB_NAME", 1), "Job");
    EXPECT_EQ(delegate->ObjectValue("DEVICE_URI", 1), "USB1:VP");
    EXPECT_EQ(delegate->ObjectValue("PRINT_DATE", 1), "");
    EXPECT_EQ(delegate->ObjectValue("PRINT_DATE", 0), "2023-11-14 22:13:20");
    EXPECT_EQ(delegate->ObjectValue("JOB_NAME", 2), "");
    EXPECT_EQ(delegate->ObjectValue("JOB_NAME", -1), "");
}

} // namespace
