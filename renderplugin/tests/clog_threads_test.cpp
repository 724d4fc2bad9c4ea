// Diagnostic log under concurrent error lines from several workers (also run under ThreadSanitizer).
#include "CLog.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

// Eight threads write 50 distinct error lines each through one CLog, and the file is then read
// back. Odd-numbered lines pass a shared mutex and even ones pass null, so calls with and without
// the caller's lock overlap.
TEST(CLogThreads, ConcurrentErrorLinesStayWhole)
{
    lwtest::TempDir dir;
    CLog log;
    std::vector<char> folder(dir.Path().c_str(), dir.Path().c_str() + dir.Path().size() + 1);
    ASSERT_EQ(log.SetDataPath(folder.data()), 1);
    std::mutex band;
    const int kWorkers = 8, kLines = 50;
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&, w] {
            for (int i = 0; i < kLines; ++i) {
                std::string line = "worker " + std::to_string(w) + " line " + std::to_string(i) + "\n";
                log.DumpErrSTR(line.c_str(), (i % 2) ? &band : nullptr);
            }
        });
    }
    // Joining before the file is opened ensures that no writer is still running.
    for (auto& t : workers)
        t.join();
    std::ifstream in(log.GetErrLogPath());
    std::set<std::string> lines;
    std::string line;
    while (std::getline(in, line))
        lines.insert(line);
    // The texts are unique, so 8 x 50 whole lines give 400 set entries.
    EXPECT_EQ(lines.size(), static_cast<size_t>(kWorkers * kLines));
    EXPECT_EQ(std::string(log.GetErrMessagePointer()).rfind("worker ", 0), 0u);
}
