// The tests' one wait for a condition another process or thread makes true.
#include "Wait.h"

#include <chrono>
#include <thread>

namespace lwtest {

bool WaitUntil(const std::function<bool()>& condition, int seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(HangSeconds(seconds));
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace lwtest
