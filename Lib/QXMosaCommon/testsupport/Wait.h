// Waiting in tests for what another process or thread makes true: a line read, a file that
// appears, a process that ends, a state a program reports. A wait ends on the event; its bound
// only stops a hang, far above any run on a loaded machine or under the sanitizers, and never
// measures how fast anything is.
#pragma once

#include <functional>

namespace lwtest {

// Seconds after which a wait on a peer counts as a hang (within the suite's 300 s per test).
const int kHangSeconds = 240;

// The seconds a wait of `seconds` that stops a hang takes at most: four times as many under the
// sanitizers, whose programs run several times slower (the suite's limit per test grows with them).
// Every bound that stops a hang goes through it, the test support's and the tests' own.
constexpr int HangSeconds(int seconds = kHangSeconds)
{
#ifdef LW_SANITIZED
    return seconds * 4;
#else
    return seconds;
#endif
}

// Polls until the condition holds; false when it still does not after HangSeconds(seconds) (a hang).
bool WaitUntil(const std::function<bool()>& condition, int seconds = kHangSeconds);

} // namespace lwtest
