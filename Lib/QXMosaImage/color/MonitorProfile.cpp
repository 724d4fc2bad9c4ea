// The main display's ICC profile, asked of the colour daemon (colord) over the system bus.
#include "color/ProfileHeader.h"

#include "SystemBus.h"

#include <gio/gio.h>

namespace {

const char* const kService = "org.freedesktop.ColorManager";
const char* const kManagerPath = "/org/freedesktop/ColorManager";
// The whole lookup, from the connection to the last answer.
const int kTimeoutMs = 5000;

// The bus and the end of the lookup's time.
struct Bus
{
    GDBusConnection* connection;
    gint64 deadline;
};

// One method call within the time left; the reply or null. The error is dropped: every failure
// means "no profile".
GVariant* Call(const Bus& bus, const char* object, const char* iface, const char* method, GVariant* args,
               const char* replyType)
{
    const int left = lw::RemainingMs(bus.deadline);
    if (left <= 0) {
        g_variant_unref(g_variant_ref_sink(args));
        return nullptr;
    }
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus.connection, kService, object, iface, method, args,
                                                  G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                  left, nullptr, &error);
    if (error)
        g_error_free(error);
    return reply;
}

// A property of an object of the daemon, unwrapped from its variant; null when absent or of another type.
GVariant* Property(const Bus& bus, const char* object, const char* iface, const char* name, const char* type)
{
    GVariant* reply = Call(bus, object, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", iface, name), "(v)");
    if (!reply)
        return nullptr;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    g_variant_unref(reply);
    if (value && !g_variant_is_of_type(value, G_VARIANT_TYPE(type))) {
        g_variant_unref(value);
        value = nullptr;
    }
    return value;
}

// The first profile file of a display device: its "Profiles" list holds the default profile first.
bool DeviceProfile(const Bus& bus, const char* device, std::string& out)
{
    GVariant* profiles = Property(bus, device, "org.freedesktop.ColorManager.Device", "Profiles", "ao");
    if (!profiles)
        return false;
    bool found = false;
    if (g_variant_n_children(profiles) > 0) {
        const char* profile = nullptr;
        g_variant_get_child(profiles, 0, "&o", &profile);
        GVariant* file = Property(bus, profile, "org.freedesktop.ColorManager.Profile", "Filename", "s");
        if (file) {
            const char* name = g_variant_get_string(file, nullptr);
            // Only an absolute path is a usable answer.
            if (name && name[0] == '/') {
                out = name;
                found = true;
            }
            g_variant_unref(file);
        }
    }
    g_variant_unref(profiles);
    return found;
}

} // namespace

bool CmmMgr::GetSystemMonitorProfile(std::string* path)
{
    if (!path)
        return false;
    const gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(kTimeoutMs) * 1000;
    // A private connection: nothing lingers in the process after the lookup.
    GDBusConnection* connection = lw::OpenSystemBus(kTimeoutMs, nullptr);
    if (!connection)
        return false;
    const Bus bus{connection, deadline};
    bool found = false;
    GVariant* devices =
        Call(bus, kManagerPath, kService, "GetDevicesByKind", g_variant_new("(s)", "display"), "(ao)");
    if (devices) {
        GVariant* list = g_variant_get_child_value(devices, 0);
        std::string file;
        for (gsize i = 0; i < g_variant_n_children(list) && !found; ++i) {
            const char* device = nullptr;
            g_variant_get_child(list, i, "&o", &device);
            found = DeviceProfile(bus, device, file);
        }
        g_variant_unref(list);
        g_variant_unref(devices);
        if (found)
            *path = file;
    }
    lw::CloseSystemBus(connection);
    return found;
}
