// The process-wide cancel flag that termination signals raise and long band loops poll.
#pragma once

#include <csignal>

// 1 once a termination signal arrived during the running command; the command server clears it
// when the next command starts.
extern volatile std::sig_atomic_t TERMINATE_SIGNAL;

namespace QXMosa {
inline bool IsTerminateRequested()
{
    return TERMINATE_SIGNAL != 0;
}
} // namespace QXMosa
