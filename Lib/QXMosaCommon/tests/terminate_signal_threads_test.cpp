// The cancel flag raised by a termination signal that another thread than the polling one takes
// (run under ThreadSanitizer).
#include "TerminateSignal.h"
#include "Wait.h"

#include <gtest/gtest.h>

#include <csignal>
#include <pthread.h>
#include <thread>

namespace {

// The command servers' handler: all it does is raise the flag.
extern "C" void RaiseCancelFlag(int)
{
    QXMosa::RaiseTerminate();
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
    EXPECT_TRUE(lwtest::WaitUntil([]() { return QXMosa::IsTerminateRequested("band"); }));
    worker.join();
    sigaction(SIGUSR1, &before, nullptr);
    TERMINATE_SIGNAL = 0;
}

} // namespace
