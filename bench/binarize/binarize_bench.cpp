// Printer pixels per second of ordered dither and hybrid error diffusion over 20160-pixel lines of five
// inks (gradients and flat areas), beside the per-pixel reference models and a plain Floyd-Steinberg loop.
// "--count <case> <lines>" runs one case for callgrind instead of the benchmarks.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BinarizeReference.h"
#include "MatrixBuilder.h"
#include "tnk/TnkBinarize.h"

namespace {

constexpr int kWidth = 20160;
constexpr int kInks = 5;

// Input and state for one benchmark run. The error rows are not cleared between lines, so each
// diffusion line starts from what the line before left, as on a real page.
struct Job
{
    // The thresholds are filled in by the constructor. The reference models read this tile while
    // the kernels read the Matrix built from the same values, so both work on equal thresholds.
    bnztest::Tile tile{64, 64, 7, 13, {}};
    std::unique_ptr<bnztest::Matrix> m;
    int off[2] = {3, 5};
    std::vector<uint32_t> L1, L2;
    std::vector<std::vector<uint8_t>> s;   // per ink
    std::vector<std::vector<int>> err;     // per ink, with margins
    std::vector<std::vector<uint8_t>> out; // per ink
    int thr[2][256];

    Job()
    {
        // The fixed seed gives the same thresholds, 0 to 4095, in every run, which keeps results
        // comparable.
        std::mt19937 rng(7);
        tile.t.resize(64 * 64);
        for (int& v : tile.t)
            v = static_cast<int>(rng() % 4096);
        m = std::make_unique<bnztest::Matrix>(64, 64, 7, 13, tile.t);
        L1.resize(256);
        L2.resize(768);
        // L1 has one level per pixel value, L2 three in a row: value 255 gives 4080 in L1 and
        // 4080, 2550, 1275 in L2.
        for (int v = 0; v < 256; ++v) {
            L1[v] = v * 16;
            L2[3 * v] = v * 16;
            L2[3 * v + 1] = v * 10;
            L2[3 * v + 2] = v * 5;
        }
        for (int i = 0; i < kInks; ++i) {
            std::vector<uint8_t> line(kWidth + 8);
            for (int x = 0; x < kWidth; ++x) {
                // Halves of gradient and of flat areas, different per ink.
                line[x] = static_cast<uint8_t>(x < kWidth / 2 ? (x * 255 / (kWidth / 2) + i * 40) % 256
                                                              : 30 + 50 * i);
            }
            s.push_back(line);
            // 30 spare ints on each side of the line; users of the row add 30 to reach pixel 0, so
            // writes slightly outside the line stay in the buffer.
            err.emplace_back(kWidth + 60, 0);
            // Sized for 2 bits per pixel, 5040 bytes plus 4 spare; 1-bit output fills only the
            // first 2520.
            out.emplace_back(kWidth / 4 + 4, 0);
        }
        TNKMakeHybridEDLevelTables(thr[0], thr[1]);
    }
};

// bits picks both the table row and the matching level table, 1 with L1 and anything else with L2;
// the two must change together.
void Dither(Job& j, int bits, int v)
{
    const DitherKernel k = DitherFuncTable[bits == 1 ? 0 : 1].in8;
    const uint32_t* levels[2] = {bits == 1 ? j.L1.data() : j.L2.data(), nullptr};
    for (int i = 0; i < kInks; ++i) {
        k(j.out[i].data(), nullptr, j.s[i].data(), nullptr, levels, &j.m->info, j.off, 0, kWidth, v);
    }
}

void Ed(Job& j, int cls, int v)
{
    // cls counts from 1, so class 1 is table row 0; 0 would index before the table.
    const HybridEDKernel k = HybridEDFuncTableOut2bit[cls - 1].kernel; // SML rows in ratio-class order
    const uint32_t* levels[2] = {j.L2.data(), nullptr};
    for (int i = 0; i < kInks; ++i) {
        k(j.out[i].data(), nullptr, j.s[i].data(), nullptr, j.err[i].data() + 30, levels, &j.m->info, j.off,
          &j.thr[0][0], 0, kWidth, v);
    }
}

// Floyd-Steinberg on the same levels, 1-bit, error in a next-line row.
void FloydSteinberg(Job& j)
{
    for (int i = 0; i < kInks; ++i) {
        // One row serves as both this line's incoming error and the next line's: e[x] is read
        // before pixel x + 1 overwrites it.
        int* e = j.err[i].data() + 30;
        uint8_t* o = j.out[i].data();
        int right = 0, below = 0, belowLeft = 0;
        // Dots are only ORed in below, so bits of the previous line must be cleared first.
        std::memset(o, 0, kWidth / 8);
        for (int x = 0; x < kWidth; ++x) {
            // Levels are scaled by 4, so full ink is 4080 * 4 = 16320 and the threshold 8160 is
            // half of it. Value 128 without carried error gives 8192: a dot is set and -8128 is
            // passed on, of which -3556 goes right.
            int val = static_cast<int>(j.L1[j.s[i][x]]) * 4 + e[x] + right;
            const bool dot = val > 8160;
            if (dot) {
                o[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
                val -= 16320;
            }
            right = val * 7 / 16;
            // At x = 0 this writes e[-1], which lies in the left margin. belowLeft already holds
            // the shares of the two pixels before, and it must be renewed before below is
            // overwritten.
            e[x - 1] = belowLeft + val * 3 / 16;
            belowLeft = below + val * 5 / 16;
            below = val / 16;
        }
        // The last pixel has no right neighbour to store its collected share, so it is written
        // here.
        e[kWidth - 1] = belowLeft;
    }
}

void RefDitherLine(Job& j, int bits, int v)
{
    const std::vector<uint32_t>& L = bits == 1 ? j.L1 : j.L2;
    for (int i = 0; i < kInks; ++i) {
        // The reference takes 32-bit samples, so this copy is part of the measured time.
        std::vector<uint32_t> s(j.s[i].begin(), j.s[i].end());
        bnztest::RefDither(j.out[i], bits, true, s, L, j.tile, j.off, 0, kWidth, v);
    }
}

void RefEdLine(Job& j, int v)
{
    // Static, so the class strings are parsed on the first call only and not for every line.
    static const bnztest::RefSpread spread = {
        bnztest::ParseClass("N-4 2, N-3 2, N-2 3, N-1 4, N0 4, N+1 3 | C1 4, C2 3, C3 2, C4 2"),
        bnztest::ParseClass("N-4..N-1 3, N0 4, N+1 3 | C1 4, C2..C4 3"),
        bnztest::ParseClass("N-4 2, N-3 2, N-2..N0 4, N+1 2 | C1..C3 4, C4 2"),
        bnztest::ParseClass("N-10..N-5 1, N-4..N+1 2 | C1..C4 2, C5..C10 1"),
        bnztest::ParseClass("N-12..N-3 1, N-2..N+1 2 | C1 2, C2 2, C3..C12 1"),
        bnztest::ParseClass("N-15..N0 1 | C1..C15 1"),
    };
    const bnztest::EdCase k{2, 0, &spread};
    for (int i = 0; i < kInks; ++i) {
        bnztest::RefEd(j.out[i], j.err[i], k, j.s[i], j.L2, &j.thr[0][0], j.tile, j.off, 0, kWidth, v);
    }
}

// Job is built before the timed loop, so its setup is not measured. v rises by one per iteration,
// so successive iterations act as successive lines. An iteration counts 20160 * 5 = 100800 pixels.
template <typename F> void Lines(benchmark::State& st, F f)
{
    Job j;
    int v = 0;
    for (auto _ : st) {
        f(j, v++);
        benchmark::DoNotOptimize(j.out[0].data());
    }
    st.SetItemsProcessed(st.iterations() * kWidth * kInks);
    st.counters["printer_px/s"] =
        benchmark::Counter(double(st.iterations()) * kWidth * kInks, benchmark::Counter::kIsRate);
}

void BM_Dither1Bit(benchmark::State& st)
{
    Lines(st, [](Job& j, int v) { Dither(j, 1, v); });
}
void BM_Dither2Bit(benchmark::State& st)
{
    Lines(st, [](Job& j, int v) { Dither(j, 2, v); });
}
void BM_RefDither2Bit(benchmark::State& st)
{
    Lines(st, [](Job& j, int v) { RefDitherLine(j, 2, v); });
}
void BM_HybridED_1x1(benchmark::State& st)
{
    Lines(st, [](Job& j, int v) { Ed(j, 1, v); });
}
void BM_HybridED_2x1(benchmark::State& st)
{
    Lines(st, [](Job& j, int v) { Ed(j, 2, v); });
}
void BM_RefHybridED_2x1(benchmark::State& st)
{
    Lines(st, [](Job& j, int v) { RefEdLine(j, v); });
}
void BM_FloydSteinberg(benchmark::State& st)
{
    Lines(st, [](Job& j, int) { FloydSteinberg(j); });
}

BENCHMARK(BM_Dither1Bit);
BENCHMARK(BM_Dither2Bit);
BENCHMARK(BM_RefDither2Bit);
BENCHMARK(BM_HybridED_1x1);
BENCHMARK(BM_HybridED_2x1);
BENCHMARK(BM_RefHybridED_2x1);
BENCHMARK(BM_FloydSteinberg);

} // namespace

int main(int argc, char** argv)
{
    // Needs exactly three arguments; otherwise the benchmarks run. Any case name not listed below
    // runs Floyd-Steinberg, a misspelled one included.
    if (argc == 4 && std::string(argv[1]) == "--count") {
        Job j;
        const std::string c = argv[2];
        const int lines = std::atoi(argv[3]);
        for (int v = 0; v < lines; ++v) {
            if (c == "dither1")
                Dither(j, 1, v);
            else if (c == "dither2")
                Dither(j, 2, v);
            else if (c == "ed1x1")
                Ed(j, 1, v);
            else if (c == "ed2x1")
                Ed(j, 2, v);
            else
                FloydSteinberg(j);
        }
        // Making the exit status depend on the output keeps the work from being optimized away; a
        // status of 1 does not mean failure.
        return j.out[0][0] == 0x5A ? 1 : 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
