// The cancel flag raised by a termination signal that another thread than the polling one takes
// (run under ThreadSanitizer).
#include "TerminateSignal.h"

#include <gtest/gtest.h>

#include <csignal>
#include <pthread.h>
#include <thread>

namespace {

// What the command servers' handler does.
extern "C" void RaiseCancelFlag(int)
{
    TERMINATE_SIGNAL = 1;
}

TEST(TerminateSignal, ASignalTakenOnAnotherThreadReachesThePollingThread)
{
    struct sigaction action = {};
    struct sigaction before = {};
    action.sa_handler = RaiseCancelFlag;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &action, &before), 0);
    TERMINATE_SIGNAL = 0;
    // The worker takes the signal itself; nothing but the flag orders the handler's write before
    // the polls below, as when a render worker takes a SIGTERM meant for the server.
    std::thread worker([]() { pthread_kill(pthread_self(), SIGUSR1); });
    while (!QXMosa::IsTerminateRequested("band")) {
        std::this_thread::yield();
    }
    worker.join();
    EXPECT_TRUE(QXMosa::IsTerminateRequested("band"));
    sigaction(SIGUSR1, &before, nullptr);
    TERMINATE_SIGNAL = 0;
}

} // namespace
