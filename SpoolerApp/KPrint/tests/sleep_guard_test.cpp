// The sleep guard against a logind stand-in on a private message bus: a "sleep:idle" inhibitor is
// taken at a job's start and closed at the first guard tick after the guard went off.
#include "GlibPlatform.h"
#include "JobFiles.h"
#include "KPrintAppDelegate.h"
#include "KPrintFakes.h"
#include "KnppTestSupport.h"
#include "PrivateBus.h"
#include "SpoolerTestSupport.h"
#include "TestFiles.h"
#include "Wait.h"

#include <gio/gunixfdlist.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace kprinttest;

// Runs the thread's main context (where the guard's attempts complete) until the condition holds;
// false only after a hang's time.
bool PumpUntil(const std::function<bool()>& done)
{
    const gint64 end = g_get_monotonic_time() + lwtest::HangSeconds() * G_USEC_PER_SEC;
    while (!done()) {
        if (g_get_monotonic_time() > end) {
            return false;
        }
        if (!g_main_context_iteration(nullptr, FALSE)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    return true;
}

const char* const kManagerXml =
    "<node><interface name='org.freedesktop.login1.Manager'>"
    "<method name='Inhibit'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='s' direction='in'/><arg type='s' direction='in'/>"
    "<arg type='h' direction='out'/></method></interface></node>";

// logind's Inhibit on the bus, in a thread of its own. Each inhibitor is a pipe: the caller gets
// the write end; the stand-in sees the inhibitor closed when the read end reports a hang-up.
class LogindStandIn
{
public:
    bool Start(const std::string& address)
    {
        std::promise<bool> ready;
        std::future<bool> started = ready.get_future();
        worker_ = std::thread([this, address, &ready]() { Run(address, ready); });
        return started.get();
    }
    ~LogindStandIn()
    {
        if (worker_.joinable()) {
            g_main_loop_quit(loop_);
            worker_.join();
        }
        for (const Inhibitor& i : inhibitors_) {
            close(i.readEnd);
        }
    }
    // "what who why mode" of each Inhibit call.
    std::vector<std::string> Calls()
    {
        std::lock_guard<std::mutex> guard(lock_);
        std::vector<std::string> calls;
        for (const Inhibitor& i : inhibitors_) {
            calls.push_back(i.call);
        }
        return calls;
    }
    // Inhibitors whose holder has not closed them, once the count is `expected` (or after a hang's
    // time): the bus library may drop its own copy of a descriptor on its worker thread a little
    // after the holder.
    int OpenSettled(int expected)
    {
        PumpUntil([&]() { return Open() == expected; });
        return Open();
    }
    // Inhibitors whose holder has not closed them.
    int Open()
    {
        std::lock_guard<std::mutex> guard(lock_);
        int open = 0;
        for (const Inhibitor& i : inhibitors_) {
            pollfd p = {i.readEnd, POLLIN, 0};
            open += poll(&p, 1, 0) == 0;
        }
        return open;
    }

private:
    struct Inhibitor
    {
        std::string call;
        int readEnd;
    };

    static void OnCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                       GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data)
    {
        LogindStandIn& self = *static_cast<LogindStandIn*>(data);
        const gchar *what, *who, *why, *mode;
        g_variant_get(parameters, "(&s&s&s&s)", &what, &who, &why, &mode);
        int ends[2];
        if (pipe(ends) != 0) {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed",
                                                       "pipe");
            return;
        }
        {
            std::lock_guard<std::mutex> guard(self.lock_);
            self.inhibitors_.push_back({std::string(what) + " " + who + " " + why + " " + mode, ends[0]});
        }
        GUnixFDList* fds = g_unix_fd_list_new();
        const gint index = g_unix_fd_list_append(fds, ends[1], nullptr);
        close(ends[1]);
        g_dbus_method_invocation_return_value_with_unix_fd_list(invocation, g_variant_new("(h)", index), fds);
        g_object_unref(fds);
    }

    void Run(const std::string& address, std::promise<bool>& ready)
    {
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        loop_ = g_main_loop_new(context, FALSE);
        GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        bool ok = bus != nullptr;
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kManagerXml, nullptr);
        static const GDBusInterfaceVTable vtable = {OnCall, nullptr, nullptr, {nullptr}};
        ok = ok && g_dbus_connection_register_object(bus, "/org/freedesktop/login1", node->interfaces[0],
                                                     &vtable, this, nullptr, nullptr) > 0;
        if (ok) {
            GVariant* reply = g_dbus_connection_call_sync(
                bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                g_variant_new("(su)", "org.freedesktop.login1", 4u), G_VARIANT_TYPE("(u)"),
                G_DBUS_CALL_FLAGS_NONE, lwtest::HangSeconds() * 1000, nullptr, nullptr);
            ok = reply != nullptr;
            if (reply != nullptr) {
                g_variant_unref(reply);
            }
        }
        ready.set_value(ok);
        if (ok) {
            g_main_loop_run(loop_);
        }
        if (bus != nullptr) {
            g_dbus_connection_close_sync(bus, nullptr, nullptr);
            g_object_unref(bus);
        }
        g_dbus_node_info_unref(node);
        g_main_context_pop_thread_default(context);
        g_main_loop_unref(loop_);
        g_main_context_unref(context);
    }

    std::thread worker_;
    GMainLoop* loop_ = nullptr;
    std::mutex lock_;
    std::vector<Inhibitor> inhibitors_;
};

// The guard gives up on a bus that does not answer within its limit; over the stand-in it waits
// as long as a hang takes, so that only the answer ends its attempt.
const int kPatientMs = lwtest::HangSeconds() * 1000;

class SleepGuard : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!bus.Start(dir.File("bus"))) {
            GTEST_SKIP() << "no message bus daemon on this machine";
        }
        setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address.c_str(), 1);
        ASSERT_TRUE(logind.Start(bus.address));
    }
    lwtest::TempDir dir;
    lwtest::PrivateBus bus;
    LogindStandIn logind;
};

TEST_F(SleepGuard, TakesOneSleepIdleInhibitorAndClosesIt)
{
    KPrint::LogindSleepGuard guard(kPatientMs);
    guard.Hold();
    // Taking it never waits: the answer comes through the main loop.
    EXPECT_TRUE(guard.Pending());
    ASSERT_TRUE(PumpUntil([&]() { return guard.Held(); }));
    EXPECT_FALSE(guard.Pending());
    guard.Hold();
    EXPECT_EQ(logind.Calls(),
              (std::vector<std::string>{"sleep:idle Loomwright Spooler Print jobs are being sent block"}));
    EXPECT_EQ(logind.OpenSettled(1), 1);
    guard.Release();
    EXPECT_FALSE(guard.Held());
    EXPECT_EQ(logind.OpenSettled(0), 0);
}

TEST_F(SleepGuard, FollowsTheJobsAndLetsGoAtTheFirstTickAfterTheLastOne)
{
    FakePorts fakes;
    FakeLoop& loop = fakes.loop;
    FakeThreads& threads = fakes.threads;
    KPrint::LogindSleepGuard power(kPatientMs);
    KPrint::Ports ports = fakes.Ports();
    ports.power = &power;
    KPrint::StringTable strings;
    KPrint::KPrintAppDelegate delegate(ports, strings);
    delegate.AwakeFromNib();

    const KPrint::SpoolerJob job = {
        {"LAYERS", "1"},   {"DEVICE_URI", "USB1:VP"}, {"PRIN_FILE_PATH", dir.File("p.prn")},
        {"JOB_NAME", "J"}, {"COPIES", "2"},           {"WIO_PATH", "w"}};
    ASSERT_TRUE(KPrint::NodeFromJob(job).WriteFile(dir.File("spooler_jobfile.plist")));
    ASSERT_TRUE(delegate.OpenFile(dir.File("spooler_jobfile.plist")));
    EXPECT_EQ(logind.OpenSettled(1), 1);
    for (int i = 0; i < 2; ++i) {
        threads.RunAll();
        loop.RunPosted();
        loop.Advance(29.0);
    }
    // The guard went off with the last job; its first tick after that closed the inhibitor.
    EXPECT_FALSE(delegate.GetInExecution());
    EXPECT_EQ(logind.OpenSettled(0), 0);
    EXPECT_EQ(logind.Calls().size(), 1u);
    EXPECT_EQ(loop.LiveTimers(), 0);
}

TEST_F(SleepGuard, ALetGoWhileTheAnswerIsUnderWayLeavesNoInhibitor)
{
    KPrint::LogindSleepGuard guard(kPatientMs);
    guard.Hold();
    ASSERT_TRUE(PumpUntil([&]() { return logind.Calls().size() == 1; }));
    guard.Release();
    EXPECT_FALSE(guard.Pending());
    EXPECT_EQ(logind.OpenSettled(0), 0);
    EXPECT_FALSE(guard.Held());
}

TEST(SleepGuardWithoutBus, DoesNothingAndSaysSoOnceAndAsksAgainOnlyAfterAnInterval)
{
    lwtest::TempDir dir;
    setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + dir.File("none")).c_str(), 1);
    KPrint::LogindSleepGuard guard;
    ::testing::internal::CaptureStderr();
    guard.Hold();
    ASSERT_TRUE(PumpUntil([&]() { return !guard.Pending(); }));
    EXPECT_FALSE(guard.Held());
    // Asked again within the guard's interval (every job start asks): no new attempt.
    guard.Hold();
    EXPECT_FALSE(guard.Pending());
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(knpptest::Count(said, "no sleep inhibitor"), 1) << said;
    guard.Release();
}

TEST(SleepGuardOnASilentBus, NeverWaitsAndGivesUpAtItsTimeLimit)
{
    // A bus that takes the connection and never says a word.
    lwtest::TempDir dir;
    const std::string path = dir.File("silent");
    const kprinttest::SilentListener silent(path);
    ASSERT_TRUE(silent.Listening());
    setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + path).c_str(), 1);
    KPrint::LogindSleepGuard guard(200);
    // An attempt dropped while it waits leaves nothing behind.
    guard.Hold();
    EXPECT_TRUE(guard.Pending());
    guard.Release();
    EXPECT_FALSE(guard.Pending());
    // One left to run gives up at its time limit.
    ::testing::internal::CaptureStderr();
    guard.Hold();
    EXPECT_TRUE(guard.Pending());
    ASSERT_TRUE(PumpUntil([&]() { return !guard.Pending(); }));
    EXPECT_FALSE(guard.Held());
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("no sleep inhibitor"), std::string::npos);
}

TEST(SleepGuardOnASilentBus, GivesUpAtItsTimeLimitAlsoWhenOnlyTheHelloGoesUnanswered)
{
    // A bus that goes through the authentication and then never answers, not even the bus's Hello.
    lwtest::TempDir dir;
    lwtest::MuteBus bus;
    ASSERT_TRUE(bus.Start(dir.File("mute"), lwtest::MuteBus::kAfterAuthentication));
    setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address.c_str(), 1);
    KPrint::LogindSleepGuard guard(200);
    ::testing::internal::CaptureStderr();
    guard.Hold();
    EXPECT_TRUE(guard.Pending());
    const bool settled = PumpUntil([&]() { return !guard.Pending(); });
    const std::string said = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(settled);
    EXPECT_FALSE(guard.Held());
    EXPECT_NE(said.find("no sleep inhibitor"), std::string::npos) << said;
}

} // namespace
