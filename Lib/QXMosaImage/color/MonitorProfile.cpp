// The main display's ICC profile, asked of the colour daemon (colord) over the system bus.
#include "color/ProfileHeader.h"

#include <gio/gio.h>

namespace {

const char* const kService = "org.freedesktop.ColorManager";
const char* const kManagerPath = "/org/freedesktop/ColorManager";
const int kTimeoutMs = 3000;

// One method call; the reply or null. The error is dropped: every failure means "no profile".
GVariant* Call(GDBusConnection* bus, const char* object, const char* iface, const char* method,
               GVariant* args, const char* replyType)
{
    GError* error = nullptr;
    GVariant* reply =
        g_dbus_connection_call_sync(bus, kService, object, iface, method, args, G_VARIANT_TYPE(replyType),
                                    G_DBUS_CALL_FLAGS_NO_AUTO_START, kTimeoutMs, nullptr, &error);
    if (error)
        g_error_free(error);
    return reply;
}

// A property of an object of the daemon, unwrapped from its variant; null when absent or of another type.
GVariant* Property(GDBusConnection* bus, const char* object, const char* iface, const char* name,
                   const char* type)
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
bool DeviceProfile(GDBusConnection* bus, const char* device, std::string& out)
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
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
    if (!address) {
        if (error)
            g_error_free(error);
        return false;
    }
    // A private connection: nothing lingers in the process after the lookup.
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    if (!bus) {
        if (error)
            g_error_free(error);
        return false;
    }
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
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    return found;
}
