// The process-wide cancel flag that termination signals raise and long band loops poll.
#pragma once

#include <atomic>

// 1 once a termination signal arrived during the running command; the command server clears it
// when the next command starts. An atomic, not a volatile sig_atomic_t: the signal may be taken on
// any thread of the process (the render plug-in's workers among them) while the command's own
// thread polls; lock-free, so the handler may set it.
extern std::atomic<int> TERMINATE_SIGNAL;
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler sets the cancel flag");

namespace QXMosa {
inline bool IsTerminateRequested()
{
    return TERMINATE_SIGNAL != 0;
}
} // namespace QXMosa
