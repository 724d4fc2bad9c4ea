// The system's steady clock; waits wake in short slices to notice a stop request.
#include "SpoolClock.h"

#include <algorithm>
#include <thread>

namespace QXMosa {

namespace {

// Supplies the default time source and the switch that replaces it. Waits and readings both use
// the steady clock, so setting the system time does not disturb them. Current reads the installed
// pointer afresh on each call.
class SystemClock : public SpoolClock
{
public:
    Duration Now() override
    {
        return std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now().time_since_epoch());
    }
    bool Sleep(Duration duration, const std::atomic<bool>* stop) override
    {
        const std::chrono::steady_clock::time_point end = std::chrono::steady_clock::now() + duration;
        for (;;) {
            // Tested before the time, so a stop already set returns false even for a zero
            // duration.
            if (stop != nullptr && stop->load()) {
                return false;
            }
            const std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
            if (now >= end) {
                return true;
            }
            // A 50 ms wait sleeps about 20, 20 and 10 ms.
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(end - now, kSlice));
        }
    }

private:
    static constexpr std::chrono::milliseconds kSlice{20};
};

SystemClock gSystemClock;
std::atomic<SpoolClock*> gInstalled{nullptr};

} // namespace

SpoolClock& SpoolClock::Current()
{
    SpoolClock* installed = gInstalled.load();
    return installed != nullptr ? *installed : gSystemClock;
}

void SpoolClock::Install(SpoolClock* clock)
{
    gInstalled.store(clock);
}

} // namespace QXMosa
