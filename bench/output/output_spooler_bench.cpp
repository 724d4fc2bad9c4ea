// Printer command chunks through the output spooler: the ring buffer with its output thread beside
// direct delivery on the calling thread, with a consumer that writes each chunk to a file.
#include "OutputSpooler.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

namespace {

int WriteChunk(void* user, signed char* data, int length)
{
    return std::fwrite(data, 1, static_cast<size_t>(length), static_cast<std::FILE*>(user)) ==
           static_cast<size_t>(length);
}

// One band of raster chunks per iteration, then the flush that ends every band call.
void Spool(benchmark::State& state, int ring_mib)
{
    const int chunk = static_cast<int>(state.range(0));
    const int chunks = (1 << 20) / chunk; // 1 MiB per band
    std::vector<signed char> data(static_cast<size_t>(chunk));
    for (int i = 0; i < chunk; ++i)
        data[static_cast<size_t>(i)] = static_cast<signed char>(i * 7);
    std::FILE* sink = std::tmpfile();
    COutputSpooler spooler(0, reinterpret_cast<void*>(&WriteChunk), sink);
    int size = ring_mib;
    if (spooler.Start(&size) != 0) {
        state.SkipWithError("ring could not start");
        return;
    }
    for (auto _ : state) {
        spooler.SetEnterApiMaker();
        for (int i = 0; i < chunks; ++i)
            COutputSpooler::SpoolOut(&spooler, reinterpret_cast<const char*>(data.data()), chunk, 0);
        if (!spooler.Flush())
            state.SkipWithError("flush failed");
        std::rewind(sink);
    }
    spooler.End();
    std::fclose(sink);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * chunks * chunk);
}

void BM_Direct(benchmark::State& state)
{
    Spool(state, 0);
}

void BM_Ring4MiB(benchmark::State& state)
{
    Spool(state, 4);
}

BENCHMARK(BM_Direct)->Arg(64)->Arg(1024)->Arg(16384);
BENCHMARK(BM_Ring4MiB)->Arg(64)->Arg(1024)->Arg(16384);

} // namespace

BENCHMARK_MAIN();
