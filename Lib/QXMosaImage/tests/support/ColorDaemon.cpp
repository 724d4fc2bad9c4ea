// A stand-in colour daemon on a private message bus, for tests.
#include "ColorDaemon.h"

#include <gio/gio.h>

#include <future>

namespace lwtest {

namespace {

// Serves a fixed list of displays and their profile files over D-Bus under the colour manager's
// name. Start stores the answers, launches Serve on a worker thread and blocks until Serve reports
// through a promise whether the name request and setup went through. Serve registers one object
// per device and per profile, then runs a main loop in which OnCall and OnProperty answer from the
// shared list, telling objects apart by the paths that DevicePath and ProfilePath build. Stop
// quits that loop and joins the thread; the list is read without a lock, so it must not change
// while the thread runs.
const char* const kIntrospection = R"(<node>
  <interface name="org.freedesktop.ColorManager">
    <method name="GetDevicesByKind"><arg name="kind" type="s" direction="in"/>
      <arg name="devices" type="ao" direction="out"/></method>
  </interface>
  <interface name="org.freedesktop.ColorManager.Device"><property name="Profiles" type="ao" access="read"/></interface>
  <interface name="org.freedesktop.ColorManager.Profile"><property name="Filename" type="s" access="read"/></interface>
</node>)";

std::string DevicePath(size_t i)
{
    return "/org/freedesktop/ColorManager/devices/d" + std::to_string(i);
}
// The underscore keeps the two indexes apart: without it, display 1 profile 11 and display 11
// profile 1 would share the path p111.
std::string ProfilePath(size_t i, size_t j)
{
    return "/org/freedesktop/ColorManager/profiles/p" + std::to_string(i) + "_" + std::to_string(j);
}

void OnCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
            GDBusMethodInvocation* invocation, gpointer data)
{
    const ColorDaemonAnswers* d = static_cast<const ColorDaemonAnswers*>(data);
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE("ao"));
    // The requested kind is not looked at, so any kind gets all the displays, in list order.
    if (g_strcmp0(method, "GetDevicesByKind") == 0)
        for (size_t i = 0; i < d->displays.size(); ++i)
            g_variant_builder_add(&b, "o", DevicePath(i).c_str());
    // The "(ao)" format consumes the builder, so it needs no separate clearing; an empty list is
    // still a valid reply.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ao)", &b));
}

// Finds the object by rebuilding each path and comparing. With displays {{a, b}, {c}}, Profiles of
// d1 gives the single path p1_0, and Filename of p1_0 gives c.
GVariant* OnProperty(GDBusConnection*, const gchar*, const gchar* object, const gchar*, const gchar* name,
                     GError**, gpointer data)
{
    const ColorDaemonAnswers* d = static_cast<const ColorDaemonAnswers*>(data);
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

} // namespace

bool ColorDaemon::Start(const std::string& address, const ColorDaemonAnswers& answers)
{
    // Copied before the thread exists, because the callbacks later read this member and not the
    // caller's object.
    answers_ = answers;
    std::promise<bool> ready;
    std::future<bool> started = ready.get_future();
    // The address is captured by value since the thread outlives this call; the promise can be
    // captured by reference because Start waits on its future below.
    worker_ = std::thread([this, address, &ready] { Serve(address, &ready); });
    const bool ok = started.get();
    if (!ok) {
        worker_.join(); // the serving thread has freed its loop
        loop_ = nullptr;
    }
    return ok;
}

// Can be called again, or without a successful Start: a null loop and a thread that is not
// joinable are both skipped.
void ColorDaemon::Stop()
{
    if (loop_)
        g_main_loop_quit(loop_);
    if (worker_.joinable())
        worker_.join();
    loop_ = nullptr; // freed by the serving thread
}

void ColorDaemon::Serve(const std::string& address, void* promise)
{
    std::promise<bool>& ready = *static_cast<std::promise<bool>*>(promise);
    GMainContext* context = g_main_context_new();
    // GDBus delivers calls on registered objects to the context that is the thread's default at
    // registration. Pushing this one first makes both callbacks run in the loop below.
    g_main_context_push_thread_default(context);
    loop_ = g_main_loop_new(context, FALSE);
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
        // The interface indexes follow the order in the introspection XML: manager, device,
        // profile. Reordering the XML means changing them here.
        g_dbus_connection_register_object(bus, "/org/freedesktop/ColorManager", node->interfaces[0], &vtable,
                                          &answers_, nullptr, nullptr);
        for (size_t i = 0; i < answers_.displays.size(); ++i) {
            g_dbus_connection_register_object(bus, DevicePath(i).c_str(), node->interfaces[1], &vtable,
                                              &answers_, nullptr, nullptr);
            for (size_t j = 0; j < answers_.displays[i].size(); ++j)
                g_dbus_connection_register_object(bus, ProfilePath(i, j).c_str(), node->interfaces[2],
                                                  &vtable, &answers_, nullptr, nullptr);
        }
    }
    // Signalled only once the objects are registered and loop_ is set, so after a successful Start
    // a client finds the whole tree and Stop sees the loop.
    ready.set_value(ok);
    if (ok)
        g_main_loop_run(loop_);
    if (node)
        g_dbus_node_info_unref(node);
    if (bus) {
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
    }
    g_main_context_pop_thread_default(context);
    g_main_loop_unref(loop_);
    g_main_context_unref(context);
}

} // namespace lwtest
