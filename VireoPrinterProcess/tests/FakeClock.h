// A virtual clock for the spooling and hand-off waits: every sleep passes at once, advances the
// virtual time and runs the test's hook with the new time (to grow files, cancel, change a
// printer).
#pragma once

#include "SpoolClock.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace knpptest {

class FakeClock : public QXMosa::SpoolClock
{
public:
    typedef std::function<void(long long nowMs)> Hook;

    // Installed while it lives; the clock before it comes back afterwards.
    FakeClock() : previous_(&Current()) { Install(this); }
    ~FakeClock() override { Install(previous_); }

    Duration Now() override { return Duration(now_.load()); }
    bool Sleep(Duration duration, const std::atomic<bool>* stop) override
    {
        if (stop != nullptr && stop->load()) {
            return false;
        }
        const long long now = now_ += duration.count();
        Hook hook;
        {
            std::lock_guard<std::mutex> guard(lock_);
            sleeps_.push_back(duration.count());
            hook = hook_;
        }
        if (hook) {
            hook(now);
        }
        // Real threads (the plug-in's, a peer process) still get to run.
        std::this_thread::yield();
        return stop == nullptr || !stop->load();
    }

    void SetHook(Hook hook)
    {
        std::lock_guard<std::mutex> guard(lock_);
        hook_ = std::move(hook);
    }
    long long NowMs() const { return now_.load(); }
    // Sleeps of the given length so far.
    int Count(long long ms)
    {
        std::lock_guard<std::mutex> guard(lock_);
        int n = 0;
        for (long long s : sleeps_) {
            n += s == ms;
        }
        return n;
    }

private:
    SpoolClock* previous_;
    std::atomic<long long> now_{0};
    std::mutex lock_;
    std::vector<long long> sleeps_;
    Hook hook_;
};

} // namespace knpptest
