// GLib sources for calls and timers, the print thread, the spooling functions and logind.
#include "GlibPlatform.h"

#include "KPrintAppDelegate.h"
#include "PrinterSpooler.h"
#include "SystemBus.h"

#include <gio/gunixfdlist.h>

#include <cerrno>
#include <memory>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

namespace KPrint {

namespace {

const int kPrintThreadPriority = 50;

void* ThreadBody(void* data)
{
    std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(data));
    (*body)();
    return nullptr;
}

} // namespace

// A source of the loop's own: no callback; its owner is its data.
struct OwnedSource
{
    GSource base;
    GlibMainLoop* owner;
};

GSourceFuncs GlibMainLoop::postFuncs_ = {nullptr, nullptr, DispatchPosted, nullptr, nullptr, nullptr};
GSourceFuncs GlibMainLoop::timerFuncs_ = {nullptr, nullptr, DispatchTimers, nullptr, nullptr, nullptr};

GlibMainLoop::GlibMainLoop(GMainContext* context) : context_(context), postSource_(NewSource(&postFuncs_)) {}

GSource* GlibMainLoop::NewSource(GSourceFuncs* funcs)
{
    GSource* source = g_source_new(funcs, sizeof(OwnedSource));
    reinterpret_cast<OwnedSource*>(source)->owner = this;
    g_source_attach(source, context_);
    return source;
}

GlibMainLoop::~GlibMainLoop()
{
    g_source_destroy(postSource_);
    g_source_unref(postSource_);
    if (timerSource_ != nullptr) {
        g_source_destroy(timerSource_);
        g_source_unref(timerSource_);
    }
}

void GlibMainLoop::PostToMain(std::function<void()> call)
{
    {
        std::lock_guard<std::mutex> guard(postLock_);
        posted_.push_back(std::move(call));
    }
    // Always through the source, so that a call made on the main thread also runs later. The
    // source only wakes the loop: the call itself went through the mutex.
    g_source_set_ready_time(postSource_, 0);
}

gboolean GlibMainLoop::DispatchPosted(GSource* source, GSourceFunc, gpointer)
{
    reinterpret_cast<OwnedSource*>(source)->owner->RunPosted();
    return G_SOURCE_CONTINUE;
}

void GlibMainLoop::RunPosted()
{
    // Unready before the queue is taken: a call posted from here on readies it again.
    g_source_set_ready_time(postSource_, -1);
    std::deque<std::function<void()>> calls;
    {
        std::lock_guard<std::mutex> guard(postLock_);
        calls.swap(posted_);
    }
    // Calls these post run at a later turn.
    for (std::function<void()>& call : calls) {
        call();
    }
}

void GlibMainLoop::AddRepeatingTimer(double seconds, std::function<bool()> tick)
{
    if (timerSource_ == nullptr) {
        timerSource_ = NewSource(&timerFuncs_);
    }
    const gint64 interval = static_cast<gint64>(seconds * G_USEC_PER_SEC);
    timers_.emplace(g_get_monotonic_time() + interval, Timer{interval, std::move(tick)});
    Rearm();
}

gboolean GlibMainLoop::DispatchTimers(GSource* source, GSourceFunc, gpointer)
{
    reinterpret_cast<OwnedSource*>(source)->owner->RunDueTimers();
    return G_SOURCE_CONTINUE;
}

void GlibMainLoop::RunDueTimers()
{
    const gint64 now = g_source_get_time(timerSource_);
    // Only the timers due now: those a tick adds or moves on wait for a later turn.
    std::multimap<gint64, Timer> due;
    while (!timers_.empty() && timers_.begin()->first <= now) {
        due.insert(due.end(), std::move(*timers_.begin()));
        timers_.erase(timers_.begin());
    }
    for (auto& item : due) {
        if (item.second.tick()) {
            const gint64 next = item.first + item.second.intervalUs;
            timers_.emplace(next > now ? next : now + item.second.intervalUs, std::move(item.second));
        }
    }
    Rearm();
}

void GlibMainLoop::Rearm()
{
    g_source_set_ready_time(timerSource_, timers_.empty() ? -1 : timers_.begin()->first);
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

// One attempt at the inhibitor. Its callbacks own it; the guard only points at it while it waits
// for the outcome, and cuts the link (owner null) when it lets go earlier.
struct LogindSleepGuard::Attempt
{
    LogindSleepGuard* owner;
    GCancellable* cancel = g_cancellable_new();
    GDBusConnection* bus = nullptr;

    explicit Attempt(LogindSleepGuard* guard) : owner(guard) {}
    ~Attempt()
    {
        // Closed without waiting: a bus that stops answering must not hold up the main loop.
        lw::CloseSystemBus(bus);
        g_object_unref(cancel);
    }
};

void LogindSleepGuard::Hold()
{
    if (fd_ >= 0 || attempt_ != nullptr || g_get_monotonic_time() < retryAt_) {
        return;
    }
    attempt_ = new Attempt(this);
    // A connection of its own: the shared one would end the process when the bus goes away.
    lw::OpenSystemBusAsync(busTimeoutMs_, attempt_->cancel, OnConnected, attempt_);
}

void LogindSleepGuard::OnConnected(GDBusConnection* bus, const char* why, void* data)
{
    std::unique_ptr<Attempt> attempt(static_cast<Attempt*>(data));
    attempt->bus = bus;
    if (attempt->owner == nullptr) {
        return;
    }
    if (bus == nullptr) {
        LogindSleepGuard* owner = attempt->owner;
        owner->attempt_ = nullptr;
        owner->Failed(why != nullptr ? why : "no connection");
        return;
    }
    GCancellable* cancel = attempt->cancel;
    const int timeout = attempt->owner->busTimeoutMs_;
    g_dbus_connection_call_with_unix_fd_list(
        bus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit",
        g_variant_new("(ssss)", "sleep:idle", "Loomwright Spooler", "Print jobs are being sent", "block"),
        G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, timeout, nullptr, cancel, OnInhibited,
        attempt.release());
}

void LogindSleepGuard::OnInhibited(GObject* source, GAsyncResult* result, gpointer data)
{
    std::unique_ptr<Attempt> attempt(static_cast<Attempt*>(data));
    GUnixFDList* fds = nullptr;
    GError* error = nullptr;
    GVariant* reply =
        g_dbus_connection_call_with_unix_fd_list_finish(G_DBUS_CONNECTION(source), &fds, result, &error);
    int fd = -1;
    if (reply != nullptr && fds != nullptr) {
        gint32 index = -1;
        g_variant_get(reply, "(h)", &index);
        fd = g_unix_fd_list_get(fds, index, nullptr);
    }
    if (reply != nullptr) {
        g_variant_unref(reply);
    }
    if (fds != nullptr) {
        g_object_unref(fds);
    }
    LogindSleepGuard* owner = attempt->owner;
    if (owner == nullptr) {
        // Let go of before the answer came: the inhibitor is not wanted any more.
        if (fd >= 0) {
            close(fd);
        }
    } else {
        owner->attempt_ = nullptr;
        if (fd >= 0) {
            owner->fd_ = fd;
            owner->reported_ = false;
        } else {
            owner->Failed(error != nullptr ? error->message : "no inhibitor in the answer");
        }
    }
    g_clear_error(&error);
}

void LogindSleepGuard::Failed(const char* why)
{
    // Every job start and guard tick asks again; a bus that failed is asked once per interval.
    retryAt_ = g_get_monotonic_time() + static_cast<gint64>(kStandbyInterval * G_USEC_PER_SEC);
    if (!reported_) {
        g_printerr("Loomwright Spooler: no sleep inhibitor from logind (%s); jobs print all the same\n", why);
        reported_ = true;
    }
}

void LogindSleepGuard::Release()
{
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
    if (attempt_ != nullptr) {
        attempt_->owner = nullptr;
        g_cancellable_cancel(attempt_->cancel);
        attempt_ = nullptr;
    }
}

} // namespace KPrint
