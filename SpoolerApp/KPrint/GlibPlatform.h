// The spooler's ports on Linux: a GLib main context, a print thread at fixed priority, the
// spooling functions, the system clock and a logind sleep inhibitor.
#pragma once

#include "SpoolerPorts.h"

#include <gio/gio.h>
#include <glib.h>

#include <deque>
#include <map>
#include <mutex>

namespace KPrint {

// Calls and timers on one GLib main context (the default one unless given). Posted calls wait in
// a queue under a mutex, and one source of the loop, carrying nothing, runs them: the print
// thread's hand-off is ordered by that mutex, not only by the context's own lock, which thread
// checkers cannot see. The repeating timers share one source, woken for the earliest of them: a
// context walks all its sources at every turn of the loop, and thousands of jobs each start a
// timer of their own.
class GlibMainLoop : public MainLoop
{
public:
    explicit GlibMainLoop(GMainContext* context = nullptr);
    ~GlibMainLoop() override;
    GlibMainLoop(const GlibMainLoop&) = delete;
    GlibMainLoop& operator=(const GlibMainLoop&) = delete;

    // From any thread.
    void PostToMain(std::function<void()> call) override;
    // On the loop's thread, as the timers and LiveTimers.
    void AddRepeatingTimer(double seconds, std::function<bool()> tick) override;
    // The timers that have not stopped yet.
    std::size_t LiveTimers() const { return timers_.size(); }

private:
    struct Timer
    {
        gint64 intervalUs;
        std::function<bool()> tick;
    };
    static gboolean DispatchPosted(GSource* source, GSourceFunc, gpointer);
    static gboolean DispatchTimers(GSource* source, GSourceFunc, gpointer);
    static GSourceFuncs postFuncs_;
    static GSourceFuncs timerFuncs_;
    // A source on the context whose dispatch gets this loop.
    GSource* NewSource(GSourceFuncs* funcs);
    void RunPosted();
    void RunDueTimers();
    void Rearm();

    GMainContext* context_;
    GSource* const postSource_;                // ready while calls wait; lives as long as the loop
    std::mutex postLock_;                      // guards posted_
    std::deque<std::function<void()>> posted_; // in the order they were posted
    GSource* timerSource_ = nullptr;           // ready at the earliest due time; made at the first timer
    std::multimap<gint64, Timer> timers_;      // by due time (monotonic microseconds), then by age
};

// A detached thread under SCHED_FIFO at priority 50; with default scheduling where that policy
// is refused (ordinary users).
class PrintThreadStarter : public ThreadStarter
{
public:
    bool Start(std::function<void()> body) override;
    // Whether the last thread got the fixed priority.
    bool LastWasRealtime() const { return lastRealtime_; }

private:
    bool lastRealtime_ = false;
};

class PrinterSpoolerBackend : public SpoolerBackend
{
public:
    int Create(void** handle, const std::string& deviceUri, const std::string& prnPath,
               const std::string& jobName, const std::string& statusInfoPath) override;
    int Print(void* handle, int copies, int layers, bool sync, long* status, long* statusErr) override;
    int Cancel(void* handle) override;
    int Delete(void* handle) override;
};

class SystemDateClock : public DateClock
{
public:
    std::time_t Now() override { return std::time(nullptr); }
};

// A "sleep:idle" inhibitor from logind on the system bus, held as its file descriptor; without a
// bus or logind it does nothing. Taking it never waits: the connection and the call run on the
// thread's main context, each within a time limit, and a job prints whether or not the inhibitor
// comes. An attempt that fails is reported once on standard error.
class LogindSleepGuard : public PowerGuard
{
public:
    // How long the connection (with the bus's Hello), and then the call, may take.
    static const int kBusTimeoutMs = 5000;

    explicit LogindSleepGuard(int busTimeoutMs = kBusTimeoutMs) : busTimeoutMs_(busTimeoutMs) {}
    ~LogindSleepGuard() override { Release(); }
    LogindSleepGuard(const LogindSleepGuard&) = delete;
    LogindSleepGuard& operator=(const LogindSleepGuard&) = delete;

    // Starts an attempt unless the inhibitor is held, an attempt is under way, or the last one
    // failed less than a guard interval ago.
    void Hold() override;
    // Closes the inhibitor and drops an attempt under way (a late inhibitor is closed at once).
    void Release() override;
    bool Held() const { return fd_ >= 0; }
    bool Pending() const { return attempt_ != nullptr; }

private:
    struct Attempt;
    static void OnConnected(GDBusConnection* bus, const char* why, void* data);
    static void OnInhibited(GObject* source, GAsyncResult* result, gpointer data);
    void Failed(const char* why);

    int busTimeoutMs_;
    int fd_ = -1;
    Attempt* attempt_ = nullptr; // the attempt under way, owned by its callbacks
    bool reported_ = false;      // a failure was reported since the inhibitor was last held
    gint64 retryAt_ = 0;         // no new attempt before this (monotonic microseconds)
};

} // namespace KPrint
