// The process-wide cancel flag that termination signals raise and long band loops poll, and a
// test-only pause at those polls.
#pragma once

#include <atomic>
#include <csignal>
#include <string>

// 1 once a termination signal arrived during the running command; the command server clears it
// when the next command starts. An atomic, not a volatile sig_atomic_t: the signal may be taken on
// any thread of the process (the render plug-in's workers among them) while the command's own
// thread polls; lock-free, so the handler may set it.
extern std::atomic<int> TERMINATE_SIGNAL;
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler sets the cancel flag");

namespace QXMosa {

namespace detail {
// Set only while a test pause waits to be reached (never in normal use).
extern std::atomic<bool> gCancelPauseArmed;
void ReachCancelPoint(const char* point);
} // namespace detail

// Raises the cancel flag and wakes a paused command; async-signal-safe: all a signal handler does.
void RaiseTerminate();

// Test only. setting "<command>:<point>" (KNIP takes it from LW_KNIP_PAUSE_AT) arms one pause: the first
// time that command reaches that cancel point (the name a poll below gives), the process writes
// "paused at <command>:<point>" and a line end to standard error and waits, without a time limit and
// without polling, until a termination signal raises the cancel flag; the command then goes on and
// sees it there. A test so signals a command exactly at a point of its work however loaded the
// machine is. Null, empty or malformed: nothing is armed, and the polls cost one relaxed load.
void ArmCancelPause(const char* setting);
// The command that is starting, for an armed pause (called as each command starts).
void EnterCommand(const std::string& name);

// True when a termination signal asks the running command to stop; point names this cancel point
// for the test pause ("page", "progress", "band").
inline bool IsTerminateRequested(const char* point)
{
    if (detail::gCancelPauseArmed.load(std::memory_order_relaxed))
        detail::ReachCancelPoint(point);
    return TERMINATE_SIGNAL != 0;
}

} // namespace QXMosa
