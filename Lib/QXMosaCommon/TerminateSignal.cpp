// The process-wide cancel flag, and the test-only pause at a cancel point.
#include "TerminateSignal.h"

#include "SafeFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

std::atomic<int> TERMINATE_SIGNAL{0};

namespace QXMosa {

namespace detail {
std::atomic<bool> gCancelPauseArmed{false};
} // namespace detail

namespace {

// The armed pause: its command and point, and the pipe the signal handler wakes it through. Set
// once before the first command; the write end is only read by the handler.
std::string gPauseCommand;
std::string gPausePoint;
std::string gRunning;
int gWakeRead = -1;
volatile std::sig_atomic_t gWakeWrite = -1;

} // namespace

void RaiseTerminate()
{
    TERMINATE_SIGNAL = 1;
    const int fd = gWakeWrite;
    if (fd >= 0) {
        const int saved = errno;
        const char byte = 1;
        // Non-blocking: a full pipe already holds a wake-up.
        (void)!::write(fd, &byte, 1);
        errno = saved;
    }
}

void ArmCancelPause(const char* setting)
{
    if (setting == nullptr || gWakeRead >= 0)
        return;
    const std::string text = setting;
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size())
        return;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return;
    ::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK);
    gPauseCommand = text.substr(0, colon);
    gPausePoint = text.substr(colon + 1);
    gWakeRead = fds[0];
    gWakeWrite = fds[1];
    detail::gCancelPauseArmed.store(true, std::memory_order_relaxed);
}

void EnterCommand(const std::string& name)
{
    if (detail::gCancelPauseArmed.load(std::memory_order_relaxed))
        gRunning = name;
}

namespace detail {

void ReachCancelPoint(const char* point)
{
    if (gRunning != gPauseCommand || point == nullptr || gPausePoint != point)
        return;
    gCancelPauseArmed.store(false, std::memory_order_relaxed); // once
    if (TERMINATE_SIGNAL != 0)
        return;
    const std::string said = "paused at " + gPauseCommand + ":" + gPausePoint + "\n";
    SafeFile::WriteAll(STDERR_FILENO, said.data(), said.size());
    // A signal that comes after the check above still leaves its byte in the pipe.
    while (TERMINATE_SIGNAL == 0) {
        char byte;
        const ssize_t n = ::read(gWakeRead, &byte, 1);
        if (n == 0 || (n < 0 && errno != EINTR))
            return;
    }
}

} // namespace detail

} // namespace QXMosa
