// The display-profile lookup against a stand-in colour daemon on a private message bus.
#include "PrivateBus.h"
#include "TestFiles.h"
#include "color/ProfileHeader.h"
#include "support/ColorDaemon.h"
#include "support/Fixtures.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Starts a private message bus, points the system bus address at it and checks what
// CmmMgr::GetSystemMonitorProfile returns for several sets of daemon answers. Each case starts its
// own daemon, asks once and stops it before the next begins. The environment variable is put back
// at the end.
TEST(MonitorProfile, AsksTheColourDaemonOnTheSystemBus)
{
    lwtest::TempDir dir;
    lwtest::PrivateBus bus;
    if (!bus.Start(dir.File("bus")))
        GTEST_SKIP() << "no message bus daemon on this machine";
    const char* old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    // The text is copied because setenv may invalidate the pointer from getenv; after this, old
    // only tells whether the variable was set.
    const std::string saved = old ? old : "";
    setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address.c_str(), 1);

    struct
    {
        const char* name;
        lwtest::ColorDaemonAnswers answers;
        bool found;
        std::string path;
    } cases[] = {
        {"first display's default profile",
         {{{"/usr/share/color/icc/colord/sRGB.icc", "/x.icc"}}},
         true,
         "/usr/share/color/icc/colord/sRGB.icc"},
        {"a display without profiles is passed over", {{{}, {"/p/second.icc"}}}, true, "/p/second.icc"},
        {"no display", {{}}, false, "unchanged"},
        {"relative file names are refused", {{{"relative.icc"}}}, false, "unchanged"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lwtest::ColorDaemon daemon;
        ASSERT_TRUE(daemon.Start(bus.address, c.answers));
        // This marker shows whether a failed lookup touched its output: cases that find nothing
        // expect it back as it was.
        std::string path = "unchanged";
        EXPECT_EQ(c.found, CmmMgr::GetSystemMonitorProfile(&path));
        EXPECT_EQ(c.path, path);
        daemon.Stop();
    }
    // The bus without a colour daemon on it: no profile.
    std::string path = "unchanged";
    // The daemons of the loop are stopped by now, but the bus itself still runs.
    EXPECT_FALSE(CmmMgr::GetSystemMonitorProfile(&path));
    if (old)
        setenv("DBUS_SYSTEM_BUS_ADDRESS", saved.c_str(), 1);
    else
        unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

} // namespace
