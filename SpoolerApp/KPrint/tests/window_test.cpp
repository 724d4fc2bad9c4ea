// The job window under a virtual X display (Xvfb): it opens with its columns, buttons and the
// saved rows; a click on a row and on Remove removes that job and its print file. Screenshots go to
// build/screenshots/. Skipped only where Xvfb, xdotool or ImageMagick's import is missing.
#include "ChildProcess.h"
#include "JobFiles.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <sys/stat.h>
#include <thread>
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
        ASSERT_TRUE(xvfb.WaitForOutput("\n", 60));
        display = ":" + xvfb.Output().substr(0, xvfb.Output().find('\n'));
        module = lwtest::CopyModuleDir(LW_MODULE_DIR, dir.File("module"), {"Loomwright Spooler.app"});
        config = dir.File("config");
        mkdir(config.c_str(), 0700);
        const std::string runtime = dir.File("run");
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
        return lwtest::RunProgram(program, "", args, 60, env);
    }
    bool Screenshot(const std::string& name)
    {
        const std::string folder = LW_SCREENSHOT_DIR;
        mkdir(folder.c_str(), 0755);
        return Tool("/usr/bin/import", {"-window", "root", folder + "/" + name}).exitCode == 0 &&
               lwtest::ReadFile(folder + "/" + name).compare(1, 3, "PNG") == 0;
    }
    // Clicks at a point of the window.
    void Click(const std::string& window, int x, int y)
    {
        EXPECT_EQ(Tool("/usr/bin/xdotool",
                       {"mousemove", "--window", window, std::to_string(x), std::to_string(y), "click", "1"})
                      .exitCode,
                  0);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    std::string SavedNames() const
    {
        std::string names;
        for (const KPrint::SpoolerJob& job :
             KPrint::JobsFromNode(QXMosa::PlistNode::ReadFile(config + "/Loomwright Spooler.plist")
                                      .Get(KPrint::kJobListKey))) {
            names += job.at("JOB_NAME") + ";";
        }
        return names;
    }

    lwtest::TempDir dir;
    lwtest::ChildProcess xvfb;
    std::string display, module, config;
    std::vector<std::pair<std::string, std::string>> env;
};

TEST_F(JobWindowOnXvfb, ShowsTheSavedJobsAndRemovesTheSelectedOne)
{
    const std::string kept = dir.File("kept.prn"), waiting = dir.File("waiting.prn");
    lwtest::WriteFile(kept, "kept");
    lwtest::WriteFile(waiting, "waiting");
    const std::vector<KPrint::SpoolerJob> saved = {
        {{"JOB_NAME", "T-shirt front"},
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
    for (const auto& item : env) {
        spooler.SetEnv(item.first, item.second);
    }
    ASSERT_TRUE(spooler.Start(module + "Loomwright Spooler.app/Contents/MacOS/Loomwright Spooler"));
    const lwtest::RunResult found =
        Tool("/usr/bin/xdotool", {"search", "--sync", "--onlyvisible", "--name", "^Loomwright Spooler$"});
    ASSERT_EQ(found.exitCode, 0) << found.err;
    const std::string window = found.out.substr(0, found.out.find('\n'));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(Screenshot("spooler-window.png"));

    // The first row, then Remove (the third of the buttons along the top).
    Click(window, 200, 82);
    EXPECT_TRUE(Screenshot("spooler-selected.png"));
    Click(window, 600, 22);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (SavedNames() != "Tote bag;" && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(SavedNames(), "Tote bag;");
    EXPECT_FALSE(Exists(kept));
    EXPECT_TRUE(Exists(waiting));
    EXPECT_TRUE(Screenshot("spooler-removed.png"));

    ASSERT_TRUE(spooler.Signal(SIGTERM));
    EXPECT_EQ(spooler.Finish(60).exitCode, 0);
}

} // namespace
