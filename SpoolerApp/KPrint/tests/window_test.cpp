// The job window under a virtual X display (Xvfb): it opens with its columns, buttons and the
// saved rows; a click on a row and on Remove removes that job and its print file. Through the real
// spooler and a virtual printer: Cancel on a stalled job, Print again after a busy printer, and the
// window's close request while printing and when idle. Screenshots go to build/screenshots/.
// Skipped only where Xvfb, xdotool or ImageMagick's import is missing.
#include "ChildProcess.h"
#include "JobFiles.h"
#include "JobStore.h"
#include "KnppTestSupport.h"
#include "SpoolerHandOff.h"
#include "SpoolerTestSupport.h"
#include "TestFiles.h"
#include "Wait.h"
#include "XWindowClose.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool Exists(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

bool Executable(const char* path)
{
    return access(path, X_OK) == 0;
}

using lwtest::WaitUntil;

// Where the window's controls are, relative to the window: the three buttons along the top and
// the table's first row below them.
const int kButtonsY = 22;
const int kPrintX = 120, kCancelX = 360, kRemoveX = 600;
const int kFirstRowX = 200, kFirstRowY = 82;

class JobWindowOnXvfb : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!Executable("/usr/bin/Xvfb") || !Executable("/usr/bin/xdotool") ||
            !Executable("/usr/bin/import")) {
            GTEST_SKIP() << "Xvfb, xdotool or import is not installed";
        }
        // The server names its display on standard output.
        ASSERT_TRUE(xvfb.Start("/usr/bin/Xvfb",
                               {"-displayfd", "1", "-screen", "0", "800x480x24", "-nolisten", "tcp"}));
        ASSERT_TRUE(xvfb.WaitForOutput("\n"));
        display = ":" + xvfb.Output().substr(0, xvfb.Output().find('\n'));
        module = lwtest::CopyModuleDir(LW_MODULE_DIR, dir.File("module"), {"Loomwright Spooler.app", "WIO"});
        config = dir.File("config");
        mkdir(config.c_str(), 0700);
        runtime = dir.File("run");
        mkdir(runtime.c_str(), 0700);
        env = {{"DISPLAY", display},
               {"XDG_CONFIG_HOME", config},
               {"XDG_RUNTIME_DIR", runtime},
               {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + dir.File("no-bus")},
               {"GTK_A11Y", "none"},
               {"NO_AT_BRIDGE", "1"},
               {"LSAN_OPTIONS", "suppressions=" LW_SPOOLER_LSAN}};
    }
    void TearDown() override
    {
        if (xvfb.Pid() > 0) {
            xvfb.Signal(SIGTERM);
        }
    }
    lwtest::RunResult Tool(const std::string& program, const std::vector<std::string>& args)
    {
        return lwtest::RunProgram(program, "", args, lwtest::kHangSeconds, env);
    }
    // Whether the window shows more than its background: drawn at least once.
    bool Drawn() const
    {
        const std::string pixels = kprinttest::WindowPixels(display, std::stoul(window));
        for (std::size_t i = 4; i < pixels.size(); ++i) {
            if (pixels[i] != pixels[i % 4]) {
                return true;
            }
        }
        return false;
    }
    bool Screenshot(const std::string& name)
    {
        const std::string folder = LW_SCREENSHOT_DIR;
        mkdir(folder.c_str(), 0755);
        return Tool("/usr/bin/import", {"-window", "root", folder + "/" + name}).exitCode == 0 &&
               lwtest::ReadFile(folder + "/" + name).compare(1, 3, "PNG") == 0;
    }
    // Clicks at a point of the window, and waits until the window shows what the click did (a
    // row selected or removed, a button pressed).
    void Click(const std::string& window, int x, int y)
    {
        const std::string before = kprinttest::WindowPixels(display, std::stoul(window));
        EXPECT_EQ(Tool("/usr/bin/xdotool",
                       {"mousemove", "--window", window, std::to_string(x), std::to_string(y), "click", "1"})
                      .exitCode,
                  0);
        EXPECT_TRUE(WaitUntil([&]() {
            return kprinttest::WindowPixels(display, std::stoul(window)) != before;
        })) << "the click at "
            << x << "," << y << " changed nothing";
    }
    // The saved list as another process reads it, names and statuses.
    std::string SavedNames() const
    {
        std::string names;
        for (const KPrint::SpoolerJob& job : KPrint::DefaultsJobStore::Read()) {
            names += job.at("JOB_NAME") + ";";
        }
        return names;
    }
    std::string SavedStatuses() const
    {
        std::string statuses;
        for (const KPrint::SpoolerJob& job : KPrint::DefaultsJobStore::Read()) {
            statuses += job.at("STATUS") + ";";
        }
        return statuses;
    }
    // Starts the spooler on the display (with the job file, when one is given) and finds its window.
    bool StartSpooler(lwtest::ChildProcess& spooler, const std::string& jobFile = std::string())
    {
        for (const auto& item : env) {
            spooler.SetEnv(item.first, item.second);
        }
        const std::vector<std::string> args =
            jobFile.empty() ? std::vector<std::string>{} : std::vector<std::string>{jobFile};
        const std::vector<std::string> search = {"search", "--onlyvisible", "--name", "^Loomwright Spooler$"};
        // The window of a spooler run before is gone first (the display closes it after the process ends).
        if (!WaitUntil([&]() { return Tool("/usr/bin/xdotool", search).out.empty(); })) {
            return false;
        }
        if (!spooler.Start(module + "Loomwright Spooler.app/Contents/MacOS/Loomwright Spooler", args)) {
            return false;
        }
        // Visible, then drawn. A search that meets a window going away while it reads the windows fails
        // at once: it is made again.
        std::vector<std::string> wait = search;
        wait.insert(wait.begin() + 1, "--sync");
        return WaitUntil([&]() {
                   const lwtest::RunResult found = Tool("/usr/bin/xdotool", wait);
                   window = found.out.substr(0, found.out.find('\n'));
                   return found.exitCode == 0 && !window.empty();
               }) &&
               WaitUntil([&]() { return Drawn(); });
    }

    lwtest::TempDir dir;
    lwtest::ChildProcess xvfb;
    std::string display, module, config, runtime, window;
    std::vector<std::pair<std::string, std::string>> env;
};

TEST_F(JobWindowOnXvfb, ShowsTheSavedJobsAndRemovesTheSelectedOne)
{
    const std::string kept = dir.File("kept.prn"), waiting = dir.File("waiting.prn");
    lwtest::WriteFile(kept, "kept");
    lwtest::WriteFile(waiting, "waiting");
    const std::vector<KPrint::SpoolerJob> saved = {
        // A name that is no UTF-8 text shows with replacement marks, without the toolkit's warnings.
        {{"JOB_NAME", "T-shirt \xff\xfe front \xe2\x82"},
         {"DEVICE_URI", "USB1:VP"},
         {"PRIN_FILE_PATH", kept},
         {"STATUS", "PRINTER_BUSY"},
         {"PRINT_DATE", "2026/12/13 09:30:00"},
         {"LAYERS", "1"},
         {"COPIES", "1"}},
        {{"JOB_NAME", "Tote bag"},
         {"DEVICE_URI", "USB1:VP"},
         {"PRIN_FILE_PATH", waiting},
         {"STATUS", "PREPARE"},
         {"LAYERS", "1"},
         {"COPIES", "1"}},
    };
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    ASSERT_TRUE(KPrint::DefaultsJobStore().Save(saved));

    lwtest::ChildProcess spooler;
    ASSERT_TRUE(StartSpooler(spooler));
    EXPECT_TRUE(Screenshot("spooler-window.png"));

    // The first row, then Remove (the third of the buttons along the top).
    Click(window, kFirstRowX, kFirstRowY);
    EXPECT_TRUE(Screenshot("spooler-selected.png"));
    Click(window, kRemoveX, kButtonsY);
    WaitUntil([&]() { return SavedNames() == "Tote bag;"; });
    EXPECT_EQ(SavedNames(), "Tote bag;");
    EXPECT_FALSE(Exists(kept));
    EXPECT_TRUE(Exists(waiting));
    EXPECT_TRUE(Screenshot("spooler-removed.png"));

    ASSERT_TRUE(spooler.Signal(SIGTERM));
    const lwtest::RunResult end = spooler.Finish();
    EXPECT_EQ(end.exitCode, 0);
    EXPECT_EQ(end.err.find("WARNING"), std::string::npos) << end.err;
    EXPECT_EQ(end.err.find("UTF-8"), std::string::npos) << end.err;
}

TEST_F(JobWindowOnXvfb, ShowsWhereASavedListThatCouldNotBeReadWasKept)
{
    // Started over a damaged list, then again over the new one: only the first shows the notice.
    lwtest::WriteFile(config + "/Loomwright Spooler.plist", "damaged");
    std::string shots[2];
    for (int run = 0; run < 2; ++run) {
        lwtest::ChildProcess spooler;
        ASSERT_TRUE(StartSpooler(spooler));
        shots[run] = dir.File("notice" + std::to_string(run) + ".png");
        ASSERT_EQ(Tool("/usr/bin/import", {"-window", window, shots[run]}).exitCode, 0);
        if (run == 0) {
            EXPECT_TRUE(Screenshot("spooler-list-set-aside.png"));
        }
        ASSERT_TRUE(spooler.Signal(SIGTERM));
        const lwtest::RunResult end = spooler.Finish();
        EXPECT_EQ(end.exitCode, 0);
        EXPECT_EQ(end.err.find("damaged-1") != std::string::npos, run == 0) << end.err;
        EXPECT_EQ(end.err.find("the print files of its jobs were left where they are") != std::string::npos,
                  run == 0)
            << end.err;
    }
    EXPECT_EQ(lwtest::ReadFile(config + "/Loomwright Spooler.damaged-1.plist"), "damaged");
    // The windows differ in more than a few pixels: the notice's text, and the table below it.
    const lwtest::RunResult compared =
        Tool("/usr/bin/compare", {"-metric", "AE", shots[0], shots[1], "null:"});
    EXPECT_GT(std::atol(compared.err.c_str()), 500) << compared.err;
}

// The window over the real spooler and a virtual printer.
struct WindowCase
{
    const char* name;
    const char* printer; // the virtual printer's state when the job starts
    enum Action {
        kCancel,             // the stalled job's row, then Cancel
        kPrintAgain,         // the job ends with the printer's key; printer ready, row, Print
        kCloseWhilePrinting, // refused while the job runs; once it is done the window closes
        kCloseWhenIdle,      // a saved job waits; the window closes and the list is saved
    } action;
};

class WindowWithPrinter : public JobWindowOnXvfb, public ::testing::WithParamInterface<WindowCase>
{
protected:
    void SetUp() override
    {
        JobWindowOnXvfb::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        const std::string records = dir.File("printer");
        mkdir(records.c_str(), 0700);
        printer.reset(new knpptest::VirtualPrinter(records, std::string("name=VP\n") + GetParam().printer));
        ASSERT_TRUE(printer->Started());
        lwtest::WriteFile(module + "SupportPrinterList.xml",
                          knpptest::PrinterListXml({{"USB1", printer->Address()}}, 50));
        jobs = dir.File("jobs");
        mkdir(jobs.c_str(), 0700);
        prn = jobs + "/print.prn";
        bytes.assign(300000, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            bytes[i] = static_cast<char>((i * 31 + i / 997) & 0xFF);
        }
        lwtest::WriteFile(prn, bytes);
    }
    // A job file for one copy of the print file, as KNPP writes it.
    std::string JobFile() const
    {
        const KPrint::SpoolerJob job = {
            {"LAYERS", "1"},         {"DEVICE_URI", "USB1:VP"},
            {"PRIN_FILE_PATH", prn}, {"STATUS_INFO_PATH", jobs + "/StatusInfo.txt"},
            {"JOB_NAME", "Shirt"},   {"COPIES", "1"},
            {"SYNC", "1"},           {"WIO_PATH", module + "WIO/WIOP.plugin"}};
        const std::string path = jobs + "/spooler_jobfile.plist";
        EXPECT_TRUE(KPrint::NodeFromJob(job).WriteFile(path));
        return path;
    }
    bool Gone(const std::string& path) const
    {
        struct stat info;
        return lstat(path.c_str(), &info) != 0;
    }

    std::unique_ptr<knpptest::VirtualPrinter> printer;
    std::string jobs, prn, bytes;
};

TEST_P(WindowWithPrinter, DrivesTheJobThroughTheRealSpooler)
{
    const WindowCase& c = GetParam();
    const std::string shot = std::string("spooler-") + c.name;
    lwtest::ChildProcess spooler;
    if (c.action == WindowCase::kCloseWhenIdle) {
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        KPrint::SpoolerJob kept = {{"JOB_NAME", "Kept"},    {"DEVICE_URI", "USB1:VP"},
                                   {"PRIN_FILE_PATH", prn}, {"STATUS", "PRINTER_BUSY"},
                                   {"LAYERS", "1"},         {"COPIES", "1"}};
        ASSERT_TRUE(KPrint::DefaultsJobStore().Save({kept}));
        ASSERT_TRUE(StartSpooler(spooler));
    } else {
        ASSERT_TRUE(StartSpooler(spooler, JobFile()));
    }
    // This process reads the saved list and asks the spooler as the spooler's user does.
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);

    switch (c.action) {
    case WindowCase::kCancel:
        // The printer takes nothing: the job stays in the middle of sending, its status file there.
        ASSERT_TRUE(
            WaitUntil([&]() { return SavedStatuses() == "PRINTING;" && !Gone(jobs + "/StatusInfo.txt"); }));
        Click(window, kFirstRowX, kFirstRowY);
        EXPECT_TRUE(Screenshot(shot + "-printing.png"));
        Click(window, kCancelX, kButtonsY);
        EXPECT_TRUE(WaitUntil([&]() {
            return SavedNames().empty() && Gone(prn) && Gone(jobs + "/StatusInfo.txt");
        })) << SavedStatuses();
        break;
    case WindowCase::kPrintAgain:
        // Busy, the printer drops the data after 1000 bytes: the row reads busy and stays listed.
        ASSERT_TRUE(WaitUntil([&]() { return SavedStatuses() == "PRINTER_BUSY;"; })) << SavedStatuses();
        EXPECT_FALSE(Gone(prn));
        EXPECT_EQ(printer->Data(), bytes.substr(0, 1000));
        EXPECT_TRUE(Screenshot(shot + "-busy.png"));
        printer->SetState("name=VP\nstate=ready\n");
        Click(window, kFirstRowX, kFirstRowY);
        Click(window, kPrintX, kButtonsY);
        ASSERT_TRUE(WaitUntil([&]() { return Gone(prn) && SavedNames().empty(); })) << SavedStatuses();
        EXPECT_EQ(printer->Data(), bytes.substr(0, 1000) + bytes);
        break;
    case WindowCase::kCloseWhilePrinting:
        ASSERT_TRUE(WaitUntil([&]() { return SavedStatuses() == "PRINTING;"; }));
        ASSERT_TRUE(kprinttest::RequestWindowClose(display, std::stoul(window)));
        // Refused: the spooler stays. Its answer to a later request comes after it has handled the
        // close request, which reached it first. Once the printer takes the job it ends; idle, the
        // next close request ends the spooler.
        EXPECT_EQ(QXMosa::RequestOpen(jobs + "/no-such-job.plist"), QXMosa::HandOffAnswer::kRefused);
        EXPECT_EQ(SavedStatuses(), "PRINTING;");
        EXPECT_TRUE(Screenshot(shot + ".png"));
        printer->SetState("name=VP\nstate=ready\n");
        ASSERT_TRUE(WaitUntil([&]() { return Gone(prn); })) << SavedStatuses();
        EXPECT_EQ(printer->Data(), bytes);
        ASSERT_TRUE(WaitUntil([&]() { return SavedNames().empty(); }));
        ASSERT_TRUE(kprinttest::RequestWindowClose(display, std::stoul(window)));
        break;
    case WindowCase::kCloseWhenIdle:
        EXPECT_TRUE(Screenshot(shot + ".png"));
        ASSERT_TRUE(kprinttest::RequestWindowClose(display, std::stoul(window)));
        break;
    }

    if (c.action == WindowCase::kCloseWhilePrinting || c.action == WindowCase::kCloseWhenIdle) {
        const lwtest::RunResult end = spooler.Finish();
        EXPECT_FALSE(end.timedOut);
        EXPECT_EQ(end.exitCode, 0);
        // The list is saved whole: in the user defaults, with nothing left in the journal.
        const std::vector<KPrint::SpoolerJob> saved = KPrint::JobsFromNode(
            QXMosa::PlistNode::ReadFile(config + "/Loomwright Spooler.plist").Get(KPrint::kJobListKey));
        EXPECT_EQ(saved, KPrint::DefaultsJobStore::Read());
        EXPECT_EQ(lwtest::ReadFile(config + "/Loomwright Spooler.journal"), "");
        EXPECT_EQ(saved.size(), c.action == WindowCase::kCloseWhenIdle ? 1u : 0u);
    } else {
        ASSERT_TRUE(spooler.Signal(SIGTERM));
        EXPECT_EQ(spooler.Finish().exitCode, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowWithPrinter,
    ::testing::Values(WindowCase{"cancel", "take=0\n", WindowCase::kCancel},
                      WindowCase{"busy", "state=busy\ndrop_after=1000\n", WindowCase::kPrintAgain},
                      WindowCase{"close-printing", "take=0\n", WindowCase::kCloseWhilePrinting},
                      WindowCase{"close-idle", "", WindowCase::kCloseWhenIdle}),
    [](const ::testing::TestParamInfo<WindowCase>& info) {
        std::string name = info.param.name;
        for (char& ch : name) {
            ch = ch == '-' ? '_' : ch;
        }
        return name;
    });

} // namespace
