// The spooler's ports on Linux: a GLib main context, a print thread at fixed priority, the
// spooling functions, the system clock and a logind sleep inhibitor.
#pragma once

#include "SpoolerPorts.h"

#include <gio/gio.h>
#include <glib.h>

namespace KPrint {

// Calls and timers as sources on one GLib main context (the default one unless given).
class GlibMainLoop : public MainLoop
{
public:
    explicit GlibMainLoop(GMainContext* context = nullptr) : context_(context) {}
    void PostToMain(std::function<void()> call) override;
    void AddRepeatingTimer(double seconds, std::function<bool()> tick) override;

private:
    GMainContext* context_;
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
// bus or logind it does nothing.
class LogindSleepGuard : public PowerGuard
{
public:
    ~LogindSleepGuard() override { Release(); }
    void Hold() override;
    void Release() override;
    bool Held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

} // namespace KPrint
