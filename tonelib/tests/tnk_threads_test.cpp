// The error detail is shared by engine instances on several threads: the first code stays.
#include "tnk/TnkMemory.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(TnkErrorInfoThreads, ConcurrentSettersKeepOneOfTheirCodes)
{
    for (int round = 0; round < 50; ++round) {
        // Clearing reopens the detail for a first code; without it, later rounds would keep the
        // code of round 0.
        TNKSetErrorInfo(0);
        std::vector<std::thread> threads;
        for (int t = 1; t <= 8; ++t)
            threads.emplace_back([t] {
                // Each thread starts with t x 1000 and sets its other codes after that, so
                // whichever thread wins, the stored code is a multiple of 1000.
                for (int i = 0; i < 100; ++i) {
                    TNKSetErrorInfo(t * 1000 + i);
                    TNKGetErrorInfo(nullptr);
                }
            });
        for (auto& th : threads)
            th.join();
        int code = TNKGetErrorInfo(nullptr);
        EXPECT_EQ(0, code % 1000) << "only a thread's first code can win";
        EXPECT_GE(code, 1000);
        TNKSetErrorInfo(code + 1);
        EXPECT_EQ(code, TNKGetErrorInfo(nullptr));
    }
    TNKSetErrorInfo(0);
}
