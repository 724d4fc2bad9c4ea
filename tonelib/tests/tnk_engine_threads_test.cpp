// Engine instances on several threads at once, each with its own provider: every thread's planes
// equal those of the same job run alone (ThreadSanitizer in CI).
#include "EngineJob.h"

#include <thread>

using namespace tnktest;

namespace {

// The planes of eight line pairs of one print mode, all in one byte string; empty on a failure.
std::vector<uint8_t> RunJob(int mode)
{
    std::vector<uint8_t> out;
    _MemoryManageInfo* mem = TNKCreateMemMgr(Calloc, Free);
    {
        JobResources res(mem);
        EngineJob job(res.cb, kPrintModes[mode], 0, 40);
        job.ht.h_expansion = kPrintModes[mode].hres / 720;
        if (!res.ok || job.Start() != 0 || TNK_StartPage(job.h, nullptr) != 0) {
            TNKDeleteMemMgr(mem);
            return out;
        }
        Lines in(3, 40, 16);
        for (int l = 0; l < 16; ++l)
            for (int x = 0; x < 40; ++x)
                in.Fill(l, x, {(x * 7 + l * 13) % 256, (x * 3 + 90) % 256, (255 - x * 5 - l) & 255});
        std::vector<std::vector<uint8_t>> planes;
        for (int pair = 0; pair < 8; ++pair) {
            if (job.Halftone(in.Table(2 * pair, 2), 2, 2 * pair, &planes) != 0) {
                out.clear();
                break;
            }
            for (const auto& p : planes)
                out.insert(out.end(), p.begin(), p.end());
        }
    }
    TNKDeleteMemMgr(mem);
    return out;
}

} // namespace

TEST(EngineThreads, InstancesOnEightThreadsMatchOneAlone)
{
    std::vector<std::vector<uint8_t>> alone;
    for (int m = 0; m < 6; ++m) {
        alone.push_back(RunJob(m));
        ASSERT_FALSE(alone.back().empty()) << m;
    }
    std::vector<std::vector<uint8_t>> got(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t, &got] { got[static_cast<size_t>(t)] = RunJob(t % 6); });
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(alone[static_cast<size_t>(t % 6)], got[static_cast<size_t>(t)]) << t;
}
