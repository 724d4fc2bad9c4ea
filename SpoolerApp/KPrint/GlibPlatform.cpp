// GLib sources for calls and timers, the print thread, the spooling functions and logind.
#include "GlibPlatform.h"

#include "PrinterSpooler.h"

#include <gio/gunixfdlist.h>

#include <cerrno>
#include <memory>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

namespace KPrint {

namespace {

const int kPrintThreadPriority = 50;
const int kBusTimeoutMs = 5000;

gboolean RunCall(gpointer data)
{
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

gboolean RunTick(gpointer data)
{
    return (*static_cast<std::function<bool()>*>(data))() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

template <class F> void DeleteFunction(gpointer data)
{
    delete static_cast<F*>(data);
}

void* ThreadBody(void* data)
{
    std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(data));
    (*body)();
    return nullptr;
}

} // namespace

void GlibMainLoop::PostToMain(std::function<void()> call)
{
    // Always through a source, so that a call made on the main thread also runs later.
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, RunCall, new std::function<void()>(std::move(call)),
                          DeleteFunction<std::function<void()>>);
    g_source_attach(source, context_);
    g_source_unref(source);
}

void GlibMainLoop::AddRepeatingTimer(double seconds, std::function<bool()> tick)
{
    GSource* source = g_timeout_source_new(static_cast<guint>(seconds * 1000.0));
    g_source_set_callback(source, RunTick, new std::function<bool()>(std::move(tick)),
                          DeleteFunction<std::function<bool()>>);
    g_source_attach(source, context_);
    g_source_unref(source);
}

bool PrintThreadStarter::Start(std::function<void()> body)
{
    auto* data = new std::function<void()>(std::move(body));
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
    pthread_attr_setschedpolicy(&attr, SCHED_FIFO);
    sched_param param = {};
    param.sched_priority = kPrintThreadPriority;
    pthread_attr_setschedparam(&attr, &param);
    pthread_t thread;
    int started = pthread_create(&thread, &attr, ThreadBody, data);
    pthread_attr_destroy(&attr);
    lastRealtime_ = started == 0;
    if (started == EPERM) {
        pthread_attr_init(&attr);
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        started = pthread_create(&thread, &attr, ThreadBody, data);
        pthread_attr_destroy(&attr);
    }
    if (started != 0) {
        delete data;
        return false;
    }
    return true;
}

int PrinterSpoolerBackend::Create(void** handle, const std::string& deviceUri, const std::string& prnPath,
                                  const std::string& jobName, const std::string& statusInfoPath)
{
    return QXMosa::IPrinterSpooler::Create(handle, deviceUri.c_str(), prnPath.c_str(), jobName.c_str(),
                                           statusInfoPath.c_str());
}

int PrinterSpoolerBackend::Print(void* handle, int copies, int layers, bool sync, long* status,
                                 long* statusErr)
{
    return QXMosa::IPrinterSpooler::Print(handle, copies, layers, sync, status, statusErr);
}

int PrinterSpoolerBackend::Cancel(void* handle)
{
    return QXMosa::IPrinterSpooler::Cancel(handle);
}

int PrinterSpoolerBackend::Delete(void* handle)
{
    return QXMosa::IPrinterSpooler::Delete(handle);
}

void LogindSleepGuard::Hold()
{
    if (fd_ >= 0) {
        return;
    }
    // A connection of its own: the shared one would end the process when the bus goes away.
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
    GDBusConnection* bus =
        address == nullptr
            ? nullptr
            : g_dbus_connection_new_for_address_sync(
                  address,
                  static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                  nullptr, nullptr, &error);
    g_free(address);
    if (bus == nullptr) {
        g_clear_error(&error);
        return;
    }
    GUnixFDList* fds = nullptr;
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
        bus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit",
        g_variant_new("(ssss)", "sleep:idle", "Loomwright Spooler", "Print jobs are being sent", "block"),
        G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, kBusTimeoutMs, nullptr, &fds, nullptr,
        &error);
    if (reply != nullptr && fds != nullptr) {
        gint32 index = -1;
        g_variant_get(reply, "(h)", &index);
        fd_ = g_unix_fd_list_get(fds, index, nullptr);
    }
    if (reply != nullptr) {
        g_variant_unref(reply);
    }
    if (fds != nullptr) {
        g_object_unref(fds);
    }
    g_clear_error(&error);
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
}

void LogindSleepGuard::Release()
{
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
}

} // namespace KPrint
