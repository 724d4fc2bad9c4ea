// The time source of every wait in the printer process and the spooling functions: the spooling
// pauses and retries, the hand-off wait and the channel's pauses while a printer takes nothing.
// Tests put in a clock of their own so that minutes of waiting pass in virtual time.
#pragma once

#include <atomic>
#include <chrono>

namespace QXMosa {

class SpoolClock
{
public:
    typedef std::chrono::milliseconds Duration;

    virtual ~SpoolClock() = default;
    // Time since an arbitrary start; only differences count.
    virtual Duration Now() = 0;
    // Waits for the duration, or less when *stop becomes true; false when stopped early.
    virtual bool Sleep(Duration duration, const std::atomic<bool>* stop = nullptr) = 0;

    // The clock in use: the system's steady clock unless a test installed another.
    static SpoolClock& Current();
    // Installs a clock (null: back to the system's); the caller keeps it alive while installed.
    static void Install(SpoolClock* clock);
};

} // namespace QXMosa
