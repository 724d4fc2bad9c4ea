// Fakes for the spooler's ports: a window, a main loop with a virtual clock, the power guard, the
// spooling functions, the thread starter, the date clock and the saved list.
#pragma once

#include "JobStore.h"
#include "KPrintAppDelegate.h"
#include "Wait.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace kprinttest {

using KPrint::SpoolerJob;

struct FakeView : KPrint::JobView
{
    void ReloadData() override { ++reloads; }
    long SelectedRow() override { return selected; }
    void SetButtonsEnabled(bool p, bool c, bool r) override
    {
        print = p;
        cancel = c;
        remove = r;
    }
    void ShowNotice(const std::string& text) override { notice = text; }
    std::string Buttons() const
    {
        return std::string(print ? "P" : "-") + (cancel ? "C" : "-") + (remove ? "R" : "-");
    }
    long selected = -1;
    bool print = true, cancel = true, remove = true;
    int reloads = 0;
    std::string notice;
};

// Posted calls wait in a queue (thread-safe); timers fire as the virtual time advances.
struct FakeLoop : KPrint::MainLoop
{
    struct Timer
    {
        double interval;
        double next;
        std::function<bool()> tick;
        bool alive;
    };
    void PostToMain(std::function<void()> call) override
    {
        std::lock_guard<std::mutex> guard(lock);
        posted.push_back(std::move(call));
        arrived.notify_all();
    }
    void AddRepeatingTimer(double seconds, std::function<bool()> tick) override
    {
        timers.push_back({seconds, now + seconds, std::move(tick), true});
    }
    // Runs the calls posted so far; their number.
    int RunPosted()
    {
        std::deque<std::function<void()>> calls;
        {
            std::lock_guard<std::mutex> guard(lock);
            calls.swap(posted);
        }
        for (auto& call : calls) {
            call();
        }
        return static_cast<int>(calls.size());
    }
    // Waits (for a real thread) until a call is posted; false only after a hang's time.
    bool WaitPosted()
    {
        std::unique_lock<std::mutex> guard(lock);
        return arrived.wait_for(guard, std::chrono::seconds(lwtest::HangSeconds()),
                                [this]() { return !posted.empty(); });
    }
    void Advance(double seconds)
    {
        const double end = now + seconds;
        for (;;) {
            Timer* due = nullptr;
            for (Timer& t : timers) {
                if (t.alive && t.next <= end && (due == nullptr || t.next < due->next)) {
                    due = &t;
                }
            }
            if (due == nullptr) {
                break;
            }
            now = due->next;
            due->next += due->interval;
            due->alive = due->tick();
        }
        now = end;
    }
    int LiveTimers() const
    {
        int n = 0;
        for (const Timer& t : timers) {
            n += t.alive;
        }
        return n;
    }
    std::mutex lock;
    std::condition_variable arrived;
    std::deque<std::function<void()>> posted;
    std::deque<Timer> timers; // a tick may add a timer: the one ticking stays where it is
    double now = 0;
};

struct FakePower : KPrint::PowerGuard
{
    void Hold() override
    {
        ++holds;
        held = true;
    }
    void Release() override
    {
        ++releases;
        held = false;
    }
    bool held = false;
    int holds = 0;
    int releases = 0;
};

// Print answers what the test queued (DONE when nothing is queued).
struct FakeSpooler : KPrint::SpoolerBackend
{
    struct Answer
    {
        int result;
        long status;
        long statusErr;
    };
    struct Created
    {
        std::string deviceUri, prnPath, jobName, statusInfoPath;
    };
    int Create(void** handle, const std::string& deviceUri, const std::string& prnPath,
               const std::string& jobName, const std::string& statusInfoPath) override
    {
        created.push_back({deviceUri, prnPath, jobName, statusInfoPath});
        *handle = nullptr;
        if (createResult == 0 && !nullHandle) {
            int* object = new int(static_cast<int>(created.size()));
            objects.insert(object);
            *handle = object;
            ++live;
        }
        return createResult;
    }
    int Print(void* handle, int copies, int layers, bool sync, long* status, long* statusErr) override
    {
        Answer answer{0, 0, 0};
        {
            std::lock_guard<std::mutex> guard(lock);
            printed.push_back({*static_cast<int*>(handle), copies, layers, sync});
            if (!answers.empty()) {
                answer = answers.front();
                answers.pop_front();
            }
        }
        *status = answer.status;
        *statusErr = answer.statusErr;
        return answer.result;
    }
    int Cancel(void* handle) override
    {
        cancels += handle != nullptr;
        return 0;
    }
    int Delete(void* handle) override
    {
        if (handle == nullptr) {
            return -1;
        }
        objects.erase(static_cast<int*>(handle));
        delete static_cast<int*>(handle);
        --live;
        ++deletes;
        return 0;
    }
    // Job objects of jobs that a test left running.
    ~FakeSpooler() override
    {
        for (int* object : objects) {
            delete object;
        }
    }
    struct Printed
    {
        int handle, copies, layers;
        bool sync;
    };
    std::mutex lock;
    std::deque<Answer> answers;
    std::vector<Created> created;
    std::vector<Printed> printed;
    int createResult = 0;
    bool nullHandle = false;
    int cancels = 0;
    int deletes = 0;
    int live = 0;
    std::set<int*> objects;
};

// Thread bodies wait until the test runs them (on the test's thread).
struct FakeThreads : KPrint::ThreadStarter
{
    bool Start(std::function<void()> body) override
    {
        if (fail) {
            return false;
        }
        bodies.push_back(std::move(body));
        return true;
    }
    int RunAll()
    {
        std::vector<std::function<void()>> run;
        run.swap(bodies);
        for (auto& body : run) {
            body();
        }
        return static_cast<int>(run.size());
    }
    std::vector<std::function<void()>> bodies;
    bool fail = false;
};

struct FakeDate : KPrint::DateClock
{
    std::time_t Now() override { return now; }
    std::time_t now = 1700000000;
};

// The saved list in memory, changed by the same records as the journal's.
struct MemoryStore : KPrint::RecordingJobStore
{
    std::vector<SpoolerJob> Load() override { return jobs; }
    bool Save(const std::vector<SpoolerJob>& list) override
    {
        jobs = list;
        ++saves;
        return true;
    }
    bool Keep(const std::vector<std::string>& record) override
    {
        ++saves;
        if (onKeep) {
            onKeep(record);
        }
        return !full;
    }
    std::string SetAsidePath() const override { return aside; }
    std::vector<SpoolerJob>& jobs = state_.jobs;
    std::string aside; // where Load says it moved a list it could not read
    int saves = 0;
    bool full = false;                                           // no change can be kept
    std::function<void(const std::vector<std::string>&)> onKeep; // runs as each change is kept
};

// Every fake, and ports over them; a test swaps in a real port where it needs one.
struct FakePorts
{
    KPrint::Ports Ports(bool withView = true)
    {
        KPrint::Ports ports;
        ports.view = withView ? &view : nullptr;
        ports.loop = &loop;
        ports.power = &power;
        ports.spooler = &spooler;
        ports.threads = &threads;
        ports.clock = &date;
        ports.store = &store;
        return ports;
    }
    FakeView view;
    FakeLoop loop;
    FakePower power;
    FakeSpooler spooler;
    FakeThreads threads;
    FakeDate date;
    MemoryStore store;
};

} // namespace kprinttest
