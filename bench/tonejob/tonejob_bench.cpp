// Job start cost of the halftone data set: the sample model's five-ink mode with its 3D intent
// (64^3 x 5 inks) and its 4D intent (32^4 x 5 inks), each beside a memcpy of the rebuilt table.
#include "htres/HTCallbacks.h"
#include "htres/HTResource.h"
#include "tnk/TnkHtData.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

const std::string kFile = std::string(LW_MODULE_DIR) + "03R/QXRN_JAR_03R.tdf"; // the provider keeps the path

// The destructor body runs before the members are destroyed, so `ctrl`, which the callback table
// was made from, is still alive while `rc` and `mem` are released.
struct Job
{
    CHTResourceController ctrl;
    _TNK_CALLBACK_FUNC cb{};
    _MemoryManageInfo* mem = nullptr;
    _ResourceReadInfo* rc = nullptr;
    _ColorManageInfo* cm = nullptr;
    _TNK_HALFTONE_INFO ht{};
    _TNK_OPTION_INFO option{};
    _SET_VALUE_PARAM_INFO values{};
    _TnkHtRequest req{};

    // Each step feeds the next: the controller gives the callbacks, these the memory manager, both
    // the reader, and the print mode must be found before the black ink code is asked for. On
    // false the job may be half open, which the destructor copes with.
    bool Open(int intent)
    {
        if (ctrl.Initialize(0, kFile.c_str(), nullptr) != 0)
            return false;
        cb = HTMakeCallbackTable(&ctrl);
        mem = TNKCreateMemMgr(cb.calloc_func, cb.free_func);
        ht = _TNK_HALFTONE_INFO{34, 1, intent, 0, 3, 720, 720, 2, 0, 1, 1};
        TNKSetDefaultOption(&option);
        TNKInitSetValueParam(&values, &option);
        rc = TNKCreateResReadController(&cb, mem);
        if (!rc || TNKFindPrintMode(rc, &ht, &option) != 0)
            return false;
        cm = TNKCreateClrMgr(34, 2, TNKGetBlackInkCode(rc), mem);
        return cm && TNKReadAllResource(rc, cm) == 0 &&
               TNKGetHtRequest(intent == 1 ? 4 : 3, intent, &req) == 0;
    }
    // The reader was created with `mem`, so it goes first; either is null if Open stopped early.
    ~Job()
    {
        if (rc)
            TNKDeleteResReadController(rc);
        if (mem)
            TNKDeleteMemMgr(mem);
    }
};

void BuildSet(benchmark::State& state)
{
    // Opened once outside the loop, so reading the resources is not timed.
    Job job;
    if (!job.Open(static_cast<int>(state.range(0)))) {
        state.SkipWithError("the sample model's job cannot be read");
        return;
    }
    for (auto _ : state) {
        _PXCL2DataInfo* set = TNKCreatePXCL2Data(job.rc, &job.req, &job.ht, &job.option, &job.values, &job.cb,
                                                 job.cm, job.mem, "DUTY_FACTOR_MODE");
        if (!set) {
            state.SkipWithError("the set cannot be built");
            return;
        }
        benchmark::DoNotOptimize(set->lut[0]);
        // Deleting is part of the timed work and keeps sets from piling up across iterations.
        TNKDeletePXCL2Data(set, job.mem);
    }
}

// The same bytes as the rebuilt table: 64^3 or 32^4 nodes of two words.
void CopyTable(benchmark::State& state)
{
    // Intent 1: 1,048,576 nodes * 8 = 8,388,608 bytes; intent 0: 262,144 * 8 = 2,097,152.
    const size_t bytes = (state.range(0) == 1 ? 32u * 32 * 32 * 32 : 64u * 64 * 64) * 2 * 4;
    // Both buffers are written here, so first-touch page faults stay out of the timing.
    std::vector<char> from(bytes, 1), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        // Makes the copied bytes count as observed, so the memcpy cannot be dropped.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

} // namespace

BENCHMARK(BuildSet)->Arg(0)->Arg(1)->ArgName("intent")->Unit(benchmark::kMillisecond);
BENCHMARK(CopyTable)->Arg(0)->Arg(1)->ArgName("intent")->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
