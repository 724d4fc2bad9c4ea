// Builders for colour-conversion kernel cases: LUT records from per-ink linear rules, input line
// pairs, intermediate records and one kernel call as the controller makes it.
#pragma once

#include "tnk/TnkColorKernels.h"
#include "tnk/TnkLutColor.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace cctest {

inline int GridOf(int D)
{
    return D == 3 ? 64 : 32;
}
inline int WordsOf(int N)
{
    return (N + 3) / 4;
}

// One LUT set. Ink j of node g is (sum of a_c x g_c + b) & 255 for its rule [a_0 .. a_{D-1}, b].
struct KernelLut
{
    std::vector<uint32_t> nodes;
    _PXCL2LutColorDataInfo rec{};

    // rules: N rows of D + 1 ints; dg: the two double-gamma points. False when a table is refused.
    bool Build(int D, int N, const std::vector<std::vector<long long>>& rules, int dgA = 100, int dgB = 100)
    {
        if ((D != 3 && D != 4) || N < 1 || N > 12 || rules.size() != static_cast<size_t>(N))
            return false;
        for (const auto& r : rules)
            if (r.size() != static_cast<size_t>(D + 1))
                return false;
        const int G = GridOf(D), W = WordsOf(N);
        size_t count = 1;
        for (int c = 0; c < D; ++c)
            count *= static_cast<size_t>(G);
        nodes.assign(count * static_cast<size_t>(W), 0);
        static constexpr int kShift[4] = {0, 16, 8, 24};
        for (size_t idx = 0; idx < count; ++idx) {
            long long g[4] = {};
            size_t rest = idx;
            for (int c = D - 1; c >= 0; --c) {
                g[c] = static_cast<long long>(rest % static_cast<size_t>(G));
                rest /= static_cast<size_t>(G);
            }
            for (int j = 0; j < N; ++j) {
                long long v = rules[static_cast<size_t>(j)][static_cast<size_t>(D)];
                for (int c = 0; c < D; ++c)
                    v += rules[static_cast<size_t>(j)][static_cast<size_t>(c)] * g[c];
                nodes[idx * static_cast<size_t>(W) + static_cast<size_t>(j / 4)] |=
                    static_cast<uint32_t>(v & 255) << kShift[j % 4];
            }
        }
        rec = _PXCL2LutColorDataInfo{};
        rec.nodes = nodes.data();
        rec.dim = D;
        rec.grid = G;
        rec.ink_num = N;
        return TNKGetPreTable(rec.pre_table, G, D) == 0 && TNKGetDbgDecTable(rec.dec_table, dgA, dgB) == 0 &&
               TNKGetDbgEncTable(rec.enc_table, dgA, dgB) == 0;
    }
};

// Channel samples of one line pair: interleaved (stride D) or one plane per channel (stride 1);
// 8-bit or 16-bit; intents one byte per pixel or none.
struct LinePair
{
    int D = 3, es = 1, po = 3, width = 0;
    bool doubled = false;           // line 1 is line 0
    std::vector<uint16_t> s[2][4];  // samples as given, per line and channel
    std::vector<uint8_t> intent[2]; // empty: no intent plane
    std::vector<uint8_t> bytes[2];  // the laid-out lines
    std::vector<uint8_t> zero = {0};

    void Lay()
    {
        for (int l = 0; l < 2; ++l) {
            const size_t planeSamples = po == 1 ? static_cast<size_t>(width) : 0;
            bytes[l].assign(static_cast<size_t>(width) * D * es + 16, 0xA5);
            for (int c = 0; c < D; ++c)
                for (int k = 0; k < width; ++k) {
                    const size_t at = po == 1 ? c * planeSamples + k : static_cast<size_t>(k) * po + c;
                    const uint16_t v = s[l][c][static_cast<size_t>(k)];
                    if (es == 1)
                        bytes[l][at] = static_cast<uint8_t>(v);
                    else
                        std::memcpy(&bytes[l][at * 2], &v, 2);
                }
        }
    }
    const void* Channel(int line, int c) const
    {
        const int l = doubled ? 0 : line;
        const size_t at = po == 1 ? static_cast<size_t>(c) * width : static_cast<size_t>(c);
        return bytes[l].data() + at * es;
    }
    bool WithIntent() const { return !intent[0].empty(); }
    const uint8_t* Intent(int line) const
    {
        if (!WithIntent())
            return zero.data();
        return intent[doubled ? 0 : line].data();
    }
    int IntentOffset() const { return WithIntent() ? 1 : 0; }
};

struct MemDeleter
{
    void operator()(_MemoryManageInfo* m) const { TNKDeleteMemMgr(m); }
};
using Mem = std::unique_ptr<_MemoryManageInfo, MemDeleter>;
inline Mem NewMem()
{
    return Mem(
        TNKCreateMemMgr([](size_t n, size_t s) { return std::calloc(n, s); }, [](void* p) { std::free(p); }));
}

// An intermediate record for N inks and a line of width output positions.
inline _IntermediateInfo* NewIntermediate(_MemoryManageInfo* mem, int N, int width, bool withIntent,
                                          int clearPos = -1)
{
    static const int kNoDirect[12] = {};
    return TNKCreateIntermediateData(N, width, 1, withIntent ? 1 : 0, kNoDirect, clearPos, mem);
}

// One call as the controller makes it: the v-expansion flag, fresh pointer arrays.
struct Call
{
    const _PXCL2LutColorDataInfo* luts[2];
    const void* table = nullptr;
    uint32_t seed = 0;
    int h = 1, sx = 0, ex = 0;
    const void* lines[8] = {};
    const uint8_t* intents[2] = {};

    void Run(ColorCvtClrFunc fn, _IntermediateInfo* rec, const LinePair& in)
    {
        TNKSetVExpansion(rec, in.doubled ? 1 : 0);
        for (int l = 0; l < 2; ++l) {
            for (int c = 0; c < in.D; ++c)
                lines[l * in.D + c] = in.Channel(l, c);
            intents[l] = in.Intent(l);
        }
        _InputDataType desc{lines};
        fn(luts, table, rec, seed, in.po, in.es, h, &desc, intents, in.IntentOffset(), sx, ex);
    }
};

} // namespace cctest
