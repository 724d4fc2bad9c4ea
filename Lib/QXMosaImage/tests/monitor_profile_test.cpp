// The display-profile lookup against a stand-in colour daemon on a private message bus.
#include "PrivateBus.h"
#include "TestFiles.h"
#include "color/ProfileHeader.h"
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

const char* const kIntrospection = R"(<node>
  <interface name="org.freedesktop.ColorManager">
    <method name="GetDevicesByKind"><arg name="kind" type="s" direction="in"/>
      <arg name="devices" type="ao" direction="out"/></method>
  </interface>
  <interface name="org.freedesktop.ColorManager.Device"><property name="Profiles" type="ao" access="read"/></interface>
  <interface name="org.freedesktop.ColorManager.Profile"><property name="Filename" type="s" access="read"/></interface>
</node>)";

// What the stand-in daemon answers: display devices in order, each with its profile files.
struct Daemon
{
    std::vector<std::vector<std::string>> displays;
};

std::string DevicePath(size_t i)
{
    return "/org/freedesktop/ColorManager/devices/d" + std::to_string(i);
}
std::string ProfilePath(size_t i, size_t j)
{
    return "/org/freedesktop/ColorManager/profiles/p" + std::to_string(i) + "_" + std::to_string(j);
}

void OnCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
            GDBusMethodInvocation* invocation, gpointer data)
{
    const Daemon* d = static_cast<const Daemon*>(data);
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("ao"));
    if (g_strcmp0(method, "GetDevicesByKind") == 0)
        for (size_t i = 0; i < d->displays.size(); ++i)
            g_variant_builder_add(&b, "o", DevicePath(i).c_str());
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ao)", &b));
}

GVariant* OnProperty(GDBusConnection*, const gchar*, const gchar* object, const gchar*, const gchar* name,
                     GError**, gpointer data)
{
    const Daemon* d = static_cast<const Daemon*>(data);
    for (size_t i = 0; i < d->displays.size(); ++i) {
        if (object == DevicePath(i) && g_strcmp0(name, "Profiles") == 0) {
            GVariantBuilder b;
            g_variant_builder_init(&b, G_VARIANT_TYPE("ao"));
            for (size_t j = 0; j < d->displays[i].size(); ++j)
                g_variant_builder_add(&b, "o", ProfilePath(i, j).c_str());
            return g_variant_builder_end(&b);
        }
        for (size_t j = 0; j < d->displays[i].size(); ++j)
            if (object == ProfilePath(i, j))
                return g_variant_new_string(d->displays[i][j].c_str());
    }
    return nullptr;
}

// Serves the daemon's objects on its own thread and main context until Stop.
class StandInDaemon
{
public:
    bool Start(const std::string& address, const Daemon& answers)
    {
        daemon = answers;
        std::promise<bool> ready;
        std::future<bool> started = ready.get_future();
        worker = std::thread([this, address, &ready] { Serve(address, ready); });
        return started.get();
    }
    void Stop()
    {
        if (loop)
            g_main_loop_quit(loop);
        if (worker.joinable())
            worker.join();
        loop = nullptr; // freed by the serving thread
    }
    ~StandInDaemon() { Stop(); }

private:
    void Serve(const std::string& address, std::promise<bool>& ready)
    {
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        loop = g_main_loop_new(context, FALSE);
        GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
        bool ok = bus && node;
        if (ok) {
            GVariant* owned = g_dbus_connection_call_sync(
                bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                g_variant_new("(su)", "org.freedesktop.ColorManager", 4u), G_VARIANT_TYPE("(u)"),
                G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
            ok = owned != nullptr;
            if (owned)
                g_variant_unref(owned);
        }
        static const GDBusInterfaceVTable vtable = {OnCall, OnProperty, nullptr, {}};
        if (ok) {
            g_dbus_connection_register_object(bus, "/org/freedesktop/ColorManager", node->interfaces[0],
                                              &vtable, &daemon, nullptr, nullptr);
            for (size_t i = 0; i < daemon.displays.size(); ++i) {
                g_dbus_connection_register_object(bus, DevicePath(i).c_str(), node->interfaces[1], &vtable,
                                                  &daemon, nullptr, nullptr);
                for (size_t j = 0; j < daemon.displays[i].size(); ++j)
                    g_dbus_connection_register_object(bus, ProfilePath(i, j).c_str(), node->interfaces[2],
                                                      &vtable, &daemon, nullptr, nullptr);
            }
        }
        ready.set_value(ok);
        if (ok)
            g_main_loop_run(loop);
        if (node)
            g_dbus_node_info_unref(node);
        if (bus) {
            g_dbus_connection_close_sync(bus, nullptr, nullptr);
            g_object_unref(bus);
        }
        g_main_context_pop_thread_default(context);
        g_main_loop_unref(loop);
        g_main_context_unref(context);
    }

    Daemon daemon;
    std::thread worker;
    GMainLoop* loop = nullptr;
};

TEST(MonitorProfile, AsksTheColourDaemonOnTheSystemBus)
{
    lwtest::TempDir dir;
    lwtest::PrivateBus bus;
    if (!bus.Start(dir.File("bus")))
        GTEST_SKIP() << "no message bus daemon on this machine";
    const char* old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    const std::string saved = old ? old : "";
    setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address.c_str(), 1);

    struct
    {
        const char* name;
        Daemon answers;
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
        StandInDaemon daemon;
        ASSERT_TRUE(daemon.Start(bus.address, c.answers));
        std::string path = "unchanged";
        EXPECT_EQ(c.found, CmmMgr::GetSystemMonitorProfile(&path));
        EXPECT_EQ(c.path, path);
        daemon.Stop();
    }
    // The bus without a colour daemon on it: no profile.
    std::string path = "unchanged";
    EXPECT_FALSE(CmmMgr::GetSystemMonitorProfile(&path));
    if (old)
        setenv("DBUS_SYSTEM_BUS_ADDRESS", saved.c_str(), 1);
    else
        unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

} // namespace
