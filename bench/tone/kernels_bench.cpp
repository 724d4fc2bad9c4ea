// Printer pixels per second of the 5-ink three- and four-input kernels at an expansion of 2, for
// distinct line pairs (block kernel) and doubled lines (doubled-line kernel), beside the scalar
// reference model. "--count <case> <pairs>" converts that many line pairs of one case for callgrind.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "KernelReference.h"

namespace {

using namespace cctest;

constexpr int kInks = 5;
constexpr int kH = 2;
constexpr int kPixels = 2100; // 4200 printer pixels a line

struct Job
{
    int D;
    bool doubled;
    KernelLut lut;
    LinePair in;
    Mem mem = NewMem();
    _IntermediateInfo* rec;
    ColorCvtClrFunc fn;

    Job(int d, bool dbl) : D(d), doubled(dbl)
    {
        std::vector<std::vector<long long>> rules;
        for (int j = 0; j < kInks; ++j) {
            std::vector<long long> r(static_cast<size_t>(D + 1), 0);
            r[static_cast<size_t>(j % D)] = 3 + j;
            r[static_cast<size_t>(D)] = 17 * j;
            rules.push_back(r);
        }
        lut.Build(D, kInks, rules);
        in.D = D;
        in.po = D;
        in.width = kPixels;
        in.doubled = doubled;
        // Design-like lines: gradients with a fine texture, flat shapes and hard edges.
        for (int l = 0; l < 2; ++l)
            for (int c = 0; c < D; ++c) {
                in.s[l][c].resize(kPixels);
                for (int x = 0; x < kPixels; ++x) {
                    const int texture = ((x * 7) ^ (l * 13 + c * 5)) & 7;
                    const bool shape = (x / 300) % 3 == 0;
                    in.s[l][c][static_cast<size_t>(x)] = static_cast<uint16_t>(
                        shape ? 60 + 40 * c : (x * 255 / kPixels + 50 * c + texture) % 256);
                }
            }
        in.Lay();
        rec = NewIntermediate(mem.get(), kInks, kPixels * kH, false);
        const _ColorCvtClrFuncTable* t = D == 3 ? Color3DFuncTable : Color4DFuncTable;
        while (t->color_num != kInks)
            ++t;
        fn = doubled ? t->expand_h2nxv2 : t->normal;
    }

    void Kernel(uint32_t seed)
    {
        Call call;
        call.luts[0] = call.luts[1] = &lut.rec;
        call.seed = seed;
        call.h = kH;
        call.ex = kPixels;
        call.Run(fn, rec, in);
    }

    void Reference(uint32_t seed, RefRows& out) const
    {
        KernelReference ref;
        ref.D = D;
        ref.N = kInks;
        ref.form = doubled ? Form::Expand : Form::Normal;
        ref.luts[0] = ref.luts[1] = &lut.rec;
        ref.Run(in, seed, kH, 0, kPixels, out, false);
    }

    // Printer pixels of a pair: two lines (a doubled pair prints its one row twice).
    int64_t PrinterPixels() const { return static_cast<int64_t>(kPixels) * kH * 2; }
};

void BM_Kernel(benchmark::State& state)
{
    Job job(static_cast<int>(state.range(0)), state.range(1) != 0);
    uint32_t seed = 1;
    for (auto _ : state) {
        job.Kernel(seed++);
        benchmark::DoNotOptimize(job.rec->ink_rows[0]);
    }
    state.SetItemsProcessed(state.iterations() * job.PrinterPixels());
}

void BM_Reference(benchmark::State& state)
{
    Job job(static_cast<int>(state.range(0)), state.range(1) != 0);
    RefRows out;
    out.Reset(kInks, job.rec->row_width);
    uint32_t seed = 1;
    for (auto _ : state) {
        job.Reference(seed++, out);
        benchmark::DoNotOptimize(out.ink[0][0][0]);
    }
    state.SetItemsProcessed(state.iterations() * job.PrinterPixels());
}

BENCHMARK(BM_Kernel)->ArgNames({"D", "doubled"})->Args({3, 0})->Args({3, 1})->Args({4, 0})->Args({4, 1});
BENCHMARK(BM_Reference)->ArgNames({"D", "doubled"})->Args({3, 0})->Args({3, 1})->Args({4, 0})->Args({4, 1});

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--count") == 0) {
        // Cases: 3n, 3d, 4n, 4d (channels, then n distinct lines or d doubled).
        const std::string c = argv[2];
        const int pairs = std::atoi(argv[3]);
        if (c.size() != 2 || (c[0] != '3' && c[0] != '4') || (c[1] != 'n' && c[1] != 'd') || pairs < 0)
            return 2;
        Job job(c[0] - '0', c[1] == 'd');
        for (int i = 0; i < pairs; ++i)
            job.Kernel(static_cast<uint32_t>(i));
        std::printf("%d\n", job.rec->ink_rows[0]);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
