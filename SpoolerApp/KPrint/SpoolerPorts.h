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
    // The rows follow each change of the list, at a cost that does not grow with it; a view that
    // keeps no rows of its own reloads. The selected row stays the row at the same index.
    virtual void RowsInserted(long first, long count)
    {
        (void)first;
        (void)count;
        ReloadData();
    }
    virtual void RowRemoved(long row)
    {
        (void)row;
        ReloadData();
    }
    virtual void RowChanged(long row)
    {
        (void)row;
        ReloadData();
    }
    // The selected row, or -1.
    virtual long SelectedRow() = 0;
    virtual void SetButtonsEnabled(bool print, bool cancel, bool remove) = 0;
    // A message for the user above the table (empty: none).
    virtual void ShowNotice(const std::string& text) { (void)text; }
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

// A job file whose intake a run began and did not finish: the run ended between claiming the
// file and removing it.
struct UnfinishedIntake
{
    std::string claimed;    // the job file under the spooler's own name
    std::string original;   // its name before the claim, where a refused file goes back
    bool taken = false;     // its jobs joined the list; removing the file and starting them are left
    std::vector<long> jobs; // list positions of the jobs it added
};

// The saved job list. Each change is kept before the call returns, in a time that does not grow
// with the list, so a spooler that dies leaves the list as it stood; false, with nothing changed,
// when the change could not be kept.
class JobStore
{
public:
    virtual ~JobStore() = default;
    // The saved list; Unfinished() then names the intakes the last run left half done.
    virtual std::vector<SpoolerJob> Load() = 0;
    virtual std::vector<UnfinishedIntake> Unfinished() const = 0;
    // The whole list, replacing what is saved (at a clean end).
    virtual bool Save(const std::vector<SpoolerJob>& jobs) = 0;
    // An intake: the job file at original is about to be claimed under the name claimed ...
    virtual bool Claim(const std::string& claimed, const std::string& original) = 0;
    // Whether a take of count copies of job would fit the list (before its job file is claimed).
    virtual bool Fits(const SpoolerJob& job, long long count) = 0;
    // ... it was taken in: count jobs, each a copy of job, join the end of the list ...
    virtual bool Take(const std::string& claimed, const SpoolerJob& job, long long count) = 0;
    // ... and the claimed file is gone (removed once taken in, or put back when refused).
    virtual bool Settle(const std::string& claimed) = 0;
    // The keys of values set on the job at index.
    virtual bool Set(long index, const SpoolerJob& values) = 0;
    // The job at index leaves the list.
    virtual bool Remove(long index) = 0;
    // False when Load found a saved list it could neither read nor move aside: it is left as it
    // is, no change is kept, and the next Load reads it again.
    virtual bool ListReadable() const { return true; }
    // Where Load moved a saved list it could not read (a new list was started); empty when it
    // moved none.
    virtual std::string SetAsidePath() const { return std::string(); }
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
    // Test hook: called with "claimed" right after a job file is claimed and with "saved" once its
    // jobs are kept, before the claimed file goes. Unset in normal runs.
    std::function<void(const char* point)> checkpoint;
};

} // namespace KPrint
