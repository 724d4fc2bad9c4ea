// Documents built, loaded, queried and saved on several threads at once share nothing but constant data.
#include "tdff/TdffData.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Builds a document from nothing but the seed, so equal seeds must give equal bytes on any thread.
// Odd seeds are saved big-endian, which mixes both byte orders among the running threads. An empty
// result stands for a failure.
std::vector<uint8_t> BuildAndSave(int seed)
{
    CTdffData doc;
    if (doc.Load(CTdffData::EmptyImage(), CTdffData::kEmptyImageSize, 1) != 0)
        return {};
    for (int32_t i = 0; i < 20; ++i) {
        const int32_t path[] = {0x40000007, i % 4, i, -1};
        const uint32_t v[3] = {uint32_t(seed), uint32_t(i), 7};
        if (doc.SetValue(path, TDFF_TYPE_UINT32, 3, v) != 0)
            return {};
    }
    uint32_t needed = 0;
    doc.Save(nullptr, 0, &needed, seed % 2 ? TDFF_BIG_ENDIAN : 0);
    std::vector<uint8_t> out(needed, 0);
    if (doc.Save(out.data(), needed, &needed, seed % 2 ? TDFF_BIG_ENDIAN : 0) != 0)
        return {};
    return out;
}

// The expected bytes are computed on one thread before any other starts and are only read
// afterwards, so they need no lock.
TEST(TdffThreads, DocumentsOnManyThreadsAgreeWithOneThread)
{
    const int kThreads = 8;
    std::vector<std::vector<uint8_t>> expected;
    for (int t = 0; t < kThreads; ++t)
        expected.push_back(BuildAndSave(t));
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The index t is captured by value because the loop goes on changing it while the thread
        // runs.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                std::vector<uint8_t> bytes = BuildAndSave(t);
                // The check for empty is needed because a build that fails everywhere would
                // otherwise match its equally empty expectation.
                if (bytes.empty() || bytes != expected[size_t(t)])
                    ++mismatches;
                CTdffData doc;
                // The last value written has i = 19 and 19 % 4 = 3, so this path must give {seed,
                // 19, 7}. Odd rounds load for editing, even ones read-only.
                const int32_t path[] = {0x40000007, 3, 19, -1};
                uint32_t type = 0, count = 0, v[3] = {};
                if (doc.Load(bytes.data(), uint32_t(bytes.size()), round % 2) != 0 ||
                    doc.GetValue(path, &type, &count, v, 3, nullptr) != 0 || v[0] != uint32_t(t) ||
                    v[1] != 19 || CDirectoryEntry::GetTypeSize(type) != 4)
                    ++mismatches;
            }
        });
    }
    // Joining comes before the count is read and before the captured locals go away; destroying a
    // thread that is still joinable would end the program.
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(mismatches.load(), 0);
}

} // namespace
