// Cases for the colour-conversion kernel tests: generated line pairs, LUT sets with a user table,
// and one kernel call's rows.
#pragma once

#include "KernelFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <tuple>

namespace cctest {

// Edges: one channel a pixel moves by a limit's step; Dark: mostly 0, some 1 and 2.
enum class Data { Walk, Flat, Steps, Edges, Dark };
enum Intents { kNone, kSets, kAll, kKeep }; // kAll adds user colours, kKeep the keep bits

struct Case
{
    const char* name;
    int h, es, po; // po 0: interleaved
    int sx, ex;
    bool doubled;
    Intents intents;
    Data data;
    uint32_t seed;
};

// Steps that sit on the block and history limits.
constexpr int kSteps[] = {0, 0, 0, 8, -8, 9, -9, 20, -20, 21, -21, 25, -25, 26, -26, 3, -3};
constexpr int kEdgeSteps[] = {0, 8, -8, 9, -9, 20, -20, 21, -21, 25, -26};
constexpr uint8_t kIntentSet[] = {0, 1, 2, 3, 0x05, 0x09, 0x0D, 0x10, 0x11};
constexpr uint8_t kIntentAll[] = {0, 1, 2, 3, 4, 5, 0x10, 0x11, 0x14, 1, 0};
constexpr uint8_t kIntentKeep[] = {0, 1, 4, 8, 0x10, 0x11, 0x14, 0, 0, 1};

inline LinePair MakeLines(int D, const Case& c, int width, uint32_t salt)
{
    std::mt19937 rng(c.seed ^ salt ^ static_cast<uint32_t>(width * 7919 + D));
    LinePair in;
    in.D = D;
    in.es = c.es;
    in.po = c.po == 0 ? D : 1;
    in.width = width;
    in.doubled = c.doubled;
    for (int l = 0; l < 2; ++l) {
        int v[4];
        for (int ch = 0; ch < D; ++ch)
            v[ch] = static_cast<int>(rng() % 256);
        for (int ch = 0; ch < D; ++ch)
            in.s[l][ch].resize(static_cast<size_t>(width));
        for (int k = 0; k < width; ++k) {
            const int edge = static_cast<int>(rng() % static_cast<uint32_t>(D));
            const int edgeStep = kEdgeSteps[rng() % (sizeof kEdgeSteps / sizeof kEdgeSteps[0])];
            for (int ch = 0; ch < D; ++ch) {
                if (c.data == Data::Edges && ch == edge)
                    v[ch] = std::min(255, std::max(0, v[ch] + edgeStep));
                if (c.data == Data::Dark)
                    v[ch] = rng() % 4 == 0 ? static_cast<int>(rng() % 3) : 0;
                if (c.data == Data::Walk)
                    v[ch] = static_cast<int>(
                        rng() % 4 == 0 ? rng() % 256 : (v[ch] + static_cast<int>(rng() % 9) - 4 + 256) % 256);
                else if (c.data == Data::Steps)
                    v[ch] = std::min(255,
                                     std::max(0, v[ch] + kSteps[rng() % (sizeof kSteps / sizeof kSteps[0])]));
                // Line 1 follows line 0 closely, so that both smooth and detailed blocks occur.
                int s = v[ch];
                if (l == 1) {
                    const int w =
                        static_cast<int>(in.s[0][ch][static_cast<size_t>(k)]) / (c.es == 2 ? 256 : 1);
                    const bool same =
                        c.data == Data::Flat || (c.data == Data::Edges && (ch != edge || rng() % 4 != 0));
                    s = same ? w
                             : std::min(255,
                                        std::max(0, w + kSteps[rng() % (sizeof kSteps / sizeof kSteps[0])]));
                    if (c.data == Data::Dark)
                        s = rng() % 2 ? w : v[ch];
                }
                in.s[l][ch][static_cast<size_t>(k)] =
                    static_cast<uint16_t>(c.es == 2 ? s * 256 + static_cast<int>(rng() % 256) : s);
            }
        }
        if (c.intents != kNone) {
            in.intent[l].resize(static_cast<size_t>(width));
            for (auto& b : in.intent[l])
                b = c.intents == kSets   ? kIntentSet[rng() % sizeof kIntentSet]
                    : c.intents == kKeep ? kIntentKeep[rng() % sizeof kIntentKeep]
                                         : kIntentAll[rng() % sizeof kIntentAll];
            if (c.data == Data::Flat)
                for (auto& b : in.intent[l])
                    b = in.intent[l][0];
        }
    }
    in.Lay();
    return in;
}

inline std::vector<std::vector<long long>> Rules(int D, int N, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<std::vector<long long>> r(static_cast<size_t>(N));
    for (auto& row : r) {
        for (int c = 0; c <= D; ++c)
            row.push_back(static_cast<long long>(rng() % 23) - 7);
        row[static_cast<size_t>(D)] = static_cast<long long>(rng() % 256);
    }
    return r;
}

// Two LUT sets and a user table per channel and ink count, built once.
struct Luts
{
    KernelLut set[2];
    std::vector<uint32_t> user;
};

// Four-input LUTs take up to 12 MB a set: only the sets of one channel and ink count stay built.
inline const Luts& LutsFor(int D, int N, int dgB = 100)
{
    static std::map<std::tuple<int, int, int>, std::unique_ptr<Luts>> cache;
    if (!cache.empty() && (std::get<0>(cache.begin()->first) != D || std::get<1>(cache.begin()->first) != N))
        cache.clear();
    auto& slot = cache[{D, N, dgB}];
    if (!slot) {
        slot = std::make_unique<Luts>();
        EXPECT_TRUE(slot->set[0].Build(D, N, Rules(D, N, 11u * N + D), 100, dgB));
        EXPECT_TRUE(slot->set[1].Build(D, N, Rules(D, N, 977u * N + D), 100, dgB));
        std::mt19937 rng(5u * N);
        slot->user.resize(static_cast<size_t>(256 * WordsOf(N)));
        std::vector<int> inks(static_cast<size_t>(N));
        for (int u = 0; u < 256; ++u) {
            for (int& v : inks)
                v = static_cast<int>(rng() % 256);
            TNKRearrangeLut(&slot->user[static_cast<size_t>(u * WordsOf(N))], inks.data(), N);
        }
    }
    return *slot;
}

// The LUT records of a call with the pattern-dither upper values of inks 0 and 2 of set 0, then of
// set 1 (none: left as built).
struct CallLuts
{
    _PXCL2LutColorDataInfo set[2];
    CallLuts(const Luts& luts, const int* upper) : set{luts.set[0].rec, luts.set[1].rec}
    {
        for (int k = 0; upper && k < 2; ++k) {
            set[k].pd_upper[0] = upper[2 * k];
            set[k].pd_upper[2] = upper[2 * k + 1];
        }
    }
};

// Ink rows (both lines, ink after ink) and intent rows of one call on a fresh intermediate record
// with the given clear position.
inline std::vector<uint8_t> Rows(ColorCvtClrFunc fn, int N, const LinePair& in, const void* table, int h,
                                 int sx, int ex, uint32_t seed, const Luts& luts, const int* upper = nullptr,
                                 int clear = -1)
{
    Mem mem = NewMem();
    _IntermediateInfo* rec = NewIntermediate(mem.get(), N, in.width * h, in.WithIntent(), clear);
    CallLuts sets(luts, upper);
    Call call;
    call.luts[0] = &sets.set[0];
    call.luts[1] = &sets.set[1];
    call.table = table;
    call.seed = seed;
    call.h = h;
    call.sx = sx;
    call.ex = ex;
    call.Run(fn, rec, in);
    const size_t bytes = static_cast<size_t>(N + (in.WithIntent() ? 1 : 0)) * 2 * rec->row_width;
    return std::vector<uint8_t>(rec->ink_rows, rec->ink_rows + bytes);
}

inline const _ColorCvtClrFuncTable* Row(const _ColorCvtClrFuncTable* t, int N)
{
    for (; t->color_num != -1; ++t)
        if (t->color_num == N)
            return t;
    return nullptr;
}

} // namespace cctest
