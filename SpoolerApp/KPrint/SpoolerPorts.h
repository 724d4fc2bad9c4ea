// What the spooler's logic needs from the world, as small interfaces: the window, the main loop,
// the power manager, the spooling functions, the print thread, the clock and the saved list. The
// application fills them with GLib, GTK and the printer code; tests fill them with fakes.
#pragma once

#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace KPrint {

// One entry of the job list: every key of its job file plus "STATUS" and "PRINT_DATE".
typedef std::map<std::string, std::string> SpoolerJob;
// Jobs are told apart by identity, so the list holds shared records.
typedef std::shared_ptr<SpoolerJob> JobRef;

// The job window: a table over the delegate's rows and the Print, Cancel and Remove buttons.
class JobView
{
public:
    virtual ~JobView() = default;
    virtual void ReloadData() = 0;
    // The selected row, or -1.
    virtual long SelectedRow() = 0;
    virtual void SetButtonsEnabled(bool print, bool cancel, bool remove) = 0;
};

class MainLoop
{
public:
    virtual ~MainLoop() = default;
    // Runs call on the main thread later; callable from any thread.
    virtual void PostToMain(std::function<void()> call) = 0;
    // A repeating timer on the main thread; it stops once tick answers false.
    virtual void AddRepeatingTimer(double seconds, std::function<bool()> tick) = 0;
};

// Keeps the machine from sleeping: Hold takes the guard when it is not held, Release gives it up.
class PowerGuard
{
public:
    virtual ~PowerGuard() = default;
    virtual void Hold() = 0;
    virtual void Release() = 0;
};

// The spooling functions (results and out-values as the printer code gives them).
class SpoolerBackend
{
public:
    virtual ~SpoolerBackend() = default;
    virtual int Create(void** handle, const std::string& deviceUri, const std::string& prnPath,
                       const std::string& jobName, const std::string& statusInfoPath) = 0;
    virtual int Print(void* handle, int copies, int layers, bool sync, long* status, long* statusErr) = 0;
    virtual int Cancel(void* handle) = 0;
    virtual int Delete(void* handle) = 0;
};

// Starts the print thread; false when no thread could be made.
class ThreadStarter
{
public:
    virtual ~ThreadStarter() = default;
    virtual bool Start(std::function<void()> body) = 0;
};

class DateClock
{
public:
    virtual ~DateClock() = default;
    virtual std::time_t Now() = 0;
};

// The saved job list.
class JobStore
{
public:
    virtual ~JobStore() = default;
    virtual std::vector<SpoolerJob> Load() = 0;
    virtual bool Save(const std::vector<SpoolerJob>& jobs) = 0;
};

struct Ports
{
    JobView* view = nullptr; // may stay null until the window exists
    MainLoop* loop = nullptr;
    PowerGuard* power = nullptr;
    SpoolerBackend* spooler = nullptr;
    ThreadStarter* threads = nullptr;
    DateClock* clock = nullptr;
    JobStore* store = nullptr;
};

} // namespace KPrint
