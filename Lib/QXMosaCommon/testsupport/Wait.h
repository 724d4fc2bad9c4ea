// Waiting in tests for what another process or thread makes true: a line read, a file that
// appears, a process that ends, a state a program reports. A wait ends on the event; its bound
// only stops a hang, far above any run on a loaded machine or under the sanitizers, and never
// measures how fast anything is.
#pragma once

#include <functional>

namespace lwtest {

// Seconds after which a wait on a peer counts as a hang (within the suite's 300 s per test).
const int kHangSeconds = 240;

// Polls until the condition holds; false when it still does not after the seconds (a hang).
bool WaitUntil(const std::function<bool()>& condition, int seconds = kHangSeconds);

} // namespace lwtest
