// Shared machinery of the colour-conversion kernels: dimension traits, lanes of two inks, node
// lookups on the LUT diagonal, the per-call noise, the white step and the row writers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tnk/TnkColorKernels.h"
#include "tnk/TnkLutColor.h"

#define TNK_KERNEL_INLINE inline __attribute__((always_inline))
#define TNK_KERNEL_LAMBDA __attribute__((always_inline))

namespace tnkcc {

// Kernel variants: user colours, white print, the pattern-dither guard, the under-white clear.
enum : unsigned { kPlain = 0, kUser = 1, kWp = 2, kPd = 4, kUw = 8 };

template <int D> struct DimTraits;

template <> struct DimTraits<3>
{
    static constexpr int kGridBits = 6;            // 64 points per axis
    static constexpr int kHistory[3] = {8, 8, 20}; // history averaging limits per channel
    static constexpr int kDetailLog = 0;           // a detailed sample: one node
    static constexpr int kSmoothLog = 1;           // a smooth block or doubled pair: two nodes
    static constexpr int kPatternStart = 192;      // pattern offset, shifted by kSmoothLog per lookup
};

template <> struct DimTraits<4>
{
    static constexpr int kGridBits = 5; // 32 points per axis
    static constexpr int kHistory[4] = {8, 8, 20, 8};
    static constexpr int kDetailLog = 1; // two nodes
    static constexpr int kSmoothLog = 2; // four nodes
    static constexpr int kPatternStart = 64;
};

constexpr uint32_t kLaneMask = 0x00FF00FF;
constexpr uint32_t kLaneOne = 0x00010001;

template <int N> struct InkShape
{
    static constexpr int W = (N + 3) / 4; // words per node
    static constexpr int L = (N + 1) / 2; // lanes of two inks
};

template <int N> struct Lanes
{
    uint32_t v[InkShape<N>::L];
};

constexpr int kBlockLimit = 25; // samples further apart make a detailed block

inline bool Set1(uint8_t intent)
{
    return (intent & INTENT_LUT_SET_MASK) == INTENT_LUT_SET1;
}

inline int Abs(int v)
{
    return v < 0 ? -v : v;
}

// Two channel values further apart than the block limit, in one unsigned compare.
inline bool Apart(int a, int b)
{
    return static_cast<unsigned>(a - b + kBlockLimit) > 2u * kBlockLimit;
}

// Noise of one call: a fresh coordinate offset at positions with bit 1 clear, the same one with its
// top bit flipped at the next pair.
struct Noise
{
    uint32_t x;
    uint32_t kept;
    explicit Noise(uint32_t seed) : x(seed), kept((seed >> 24) & 0xFE) {}
    uint32_t Offset(int pos)
    {
        if ((pos & 2) == 0) {
            kept = (x >> 24) & 0xFE;
            return kept;
        }
        return kept ^ 0x80;
    }
    uint32_t SumRound() const { return (x >> 23) & 3; }
    uint32_t HistoryRound() const { return (x >> 20) & 1; }
    void Step() { x = x * 69069u + 62003u; }
};

template <int N> TNK_KERNEL_INLINE void WordsToLanes(const uint32_t* w, Lanes<N>& out)
{
    for (int j = 0; j < InkShape<N>::L; ++j)
        out.v[j] = (w[j >> 1] >> (8 * (j & 1))) & kLaneMask;
}

template <int N> TNK_KERNEL_INLINE void AddWordLanes(const uint32_t* w, uint32_t* acc)
{
    for (int j = 0; j < InkShape<N>::L; ++j)
        acc[j] += (w[j >> 1] >> (8 * (j & 1))) & kLaneMask;
}

// Index of the node under the coordinates base + t on every axis.
template <int D> TNK_KERNEL_INLINE uint32_t NodeIndex(const int* base, int t)
{
    uint32_t idx = 0;
    for (int c = 0; c < D; ++c)
        idx = (idx << DimTraits<D>::kGridBits) | static_cast<uint32_t>((base[c] + t) >> 8);
    return idx;
}

// First word of the node under the coordinates base + t on every axis.
template <int D, int N>
TNK_KERNEL_INLINE const uint32_t* NodeAt(const uint32_t* nodes, const int* base, int t)
{
    return nodes + static_cast<size_t>(NodeIndex<D>(base, t)) * InkShape<N>::W;
}

// Average of 2^KL nodes along the cell diagonal from the coordinates pre[s] + e, each lane plus
// round before the shift.
template <int D, int N, int KL>
TNK_KERNEL_INLINE void LookupAt(const int* pre, const uint32_t* nodes, const int* s, int e, uint32_t round,
                                Lanes<N>& out)
{
    int base[D];
    for (int c = 0; c < D; ++c)
        base[c] = pre[s[c]] + e;
    uint32_t acc[InkShape<N>::L] = {};
    for (int t = 0; t < (1 << KL); ++t)
        AddWordLanes<N>(NodeAt<D, N>(nodes, base, t << (8 - KL)), acc);
    for (int j = 0; j < InkShape<N>::L; ++j)
        out.v[j] = ((acc[j] + round) >> KL) & kLaneMask;
}

// The noisy lookup: offset d >> KL, rounding bits of x above the shift.
template <int D, int N, int KL>
TNK_KERNEL_INLINE void Lookup(const int* pre, const uint32_t* nodes, const int* s, uint32_t d, uint32_t x,
                              Lanes<N>& out)
{
    const uint32_t r = KL == 0 ? 0 : ((x >> (23 - KL)) & ((1u << KL) - 1)) * kLaneOne;
    LookupAt<D, N, KL>(pre, nodes, s, static_cast<int>(d >> KL), r, out);
}

template <int N> TNK_KERNEL_INLINE void Average(Lanes<N>& r, const Lanes<N>& h, uint32_t round)
{
    const uint32_t add = round * kLaneOne;
    for (int j = 0; j < InkShape<N>::L; ++j)
        r.v[j] = ((r.v[j] + h.v[j] + add) >> 1) & kLaneMask;
}

template <int N> TNK_KERNEL_INLINE uint8_t Ink(const Lanes<N>& r, int j)
{
    return static_cast<uint8_t>(r.v[j >> 1] >> (16 * (j & 1)));
}

// The white-print block unpacked once per call.
struct WpParams
{
    int type;
    int flags;
    int white;
    uint32_t rate[12];
    uint32_t cap[12];
    uint32_t w_max, w_min, upper, lower, mul;
    int range_limit;
    const int* color_curve;
    const int* white_curve;
    void Load(const _TNK_COLOR_CVT_W_PRINT_PARAM* b)
    {
        const int* v = b->value;
        type = v[TNK_WP_TYPE];
        flags = v[TNK_WP_FLAGS];
        white = v[TNK_WP_WHITE_INK];
        for (int j = 0; j < 12; ++j) {
            rate[j] = static_cast<uint32_t>(v[TNK_WP_REDUCTION_RATE + j]);
            cap[j] = static_cast<uint32_t>(v[TNK_WP_REDUCTION_W_MIN + j]);
        }
        w_max = static_cast<uint32_t>(v[TNK_WP_W_MAX]);
        w_min = static_cast<uint32_t>(v[TNK_WP_W_MIN]);
        upper = static_cast<uint32_t>(v[TNK_WP_UPPER_LIMIT]);
        lower = static_cast<uint32_t>(v[TNK_WP_LOWER_LIMIT]);
        mul = static_cast<uint32_t>(v[TNK_WP_RATE]);
        range_limit = v[TNK_WP_RANGE_LIMIT];
        color_curve = b->color_curve;
        white_curve = b->white_curve;
    }
};

// White generation and ink reduction of one node in LUT set lut, reduction value m; the result is
// packed like a node. Products run in 64 bits and amounts reach the encoder clamped to 65535, so
// unusual decode tables and curve factors above 1.0 cannot wrap or read past the encode table.
template <int N>
__attribute__((noinline)) void WhiteStep(const WpParams& p, const _PXCL2LutColorDataInfo* lut,
                                         const uint32_t* node, int m, uint32_t* out)
{
    static constexpr int kShift[4] = {0, 16, 8, 24};
    uint64_t a[N];
    for (int j = 0; j < N; ++j)
        a[j] = static_cast<uint32_t>(lut->dec_table[(node[j >> 2] >> kShift[j & 3]) & 0xFF]);
    if (p.flags & 1) {
        uint64_t sum = 0;
        for (int j = 0; j < N; ++j) {
            const uint64_t w = p.rate[j] * a[j];
            sum += w < p.cap[j] ? w : p.cap[j];
        }
        const uint64_t base = sum < static_cast<uint32_t>(p.w_max - p.w_min) ? p.w_max - sum : p.w_min;
        uint64_t v = p.mul * base;
        if (v > p.upper)
            v = p.upper;
        else if (v < p.lower)
            v = p.lower;
        a[p.white] = (v + 2048) >> 12;
    }
    if ((p.flags & 2) && m <= p.range_limit) {
        uint32_t fc = 0, fw = 0;
        if (p.range_limit != 0) {
            const int k = (255 * m + (p.range_limit >> 1)) / p.range_limit;
            fc = static_cast<uint32_t>(p.color_curve[k]);
            fw = static_cast<uint32_t>(p.white_curve[k]);
        }
        for (int j = 0; j < N; ++j)
            a[j] = ((j == p.white ? fw : fc) * a[j] + 2048) >> 12;
    }
    // Encoded and packed as TNKRearrangeLut packs a node, the shifts known from the ink count.
    const uint32_t* enc = reinterpret_cast<const uint32_t*>(lut->enc_table);
    uint32_t words[InkShape<N>::W] = {};
    for (int j = 0; j < N; ++j) {
        const uint32_t e = TNKEncodeDoubleGammaIn16(enc, a[j] > 65535 ? 65535u : static_cast<uint32_t>(a[j]));
        words[j >> 2] |= (e & 0xFF) << kShift[j & 3];
    }
    for (int w = 0; w < InkShape<N>::W; ++w)
        out[w] = words[w];
}

// Ink and intent rows of one call.
template <int N> struct Rows
{
    uint8_t* ink[2][N];
    uint8_t* intent[2];
    bool withIntent;
    void Fetch(_IntermediateInfo* rec, int lines)
    {
        for (int l = 0; l < lines; ++l) {
            for (int j = 0; j < N; ++j)
                ink[l][j] = TNKGetInkQuantityBuf(rec, j, static_cast<unsigned>(l));
            intent[l] = TNKGetIntentBuf(rec, static_cast<unsigned>(l));
        }
        withIntent = intent[0] != nullptr && (lines == 1 || intent[1] != nullptr);
    }
};

// Output inks of a white-print pair by output type: 2 all, 1 colour only, 0 white only, else none.
template <int N> TNK_KERNEL_INLINE bool ApplyOutputType(int type, int white, uint8_t* v)
{
    if (type == 1) {
        v[white] = 0;
    } else if (type == 0) {
        const uint8_t w = v[white];
        for (int j = 0; j < N; ++j)
            v[j] = 0;
        v[white] = w;
    } else if (type != 2) {
        return false;
    }
    return true;
}

template <int N, unsigned F> TNK_KERNEL_INLINE bool Unpack(const Lanes<N>& r, const WpParams* wp, uint8_t* v)
{
    for (int j = 0; j < N; ++j)
        v[j] = Ink(r, j);
    if constexpr ((F & kWp) != 0)
        return ApplyOutputType<N>(wp->type, wp->white, v);
    return true;
}

// One value per ink at positions pos and pos + 1 of one line.
template <int N, unsigned F>
TNK_KERNEL_INLINE void WritePair(uint8_t* const* ink, int pos, const Lanes<N>& r, const WpParams* wp)
{
    uint8_t v[N];
    if (!Unpack<N, F>(r, wp, v))
        return;
    for (int j = 0; j < N; ++j) {
        const uint16_t two = static_cast<uint16_t>(v[j] * 0x0101u);
        std::memcpy(ink[j] + pos, &two, 2);
    }
}

// One value per ink at positions pos and pos + 1 of both lines.
template <int N, unsigned F>
TNK_KERNEL_INLINE void WriteBlock(uint8_t* const* ink0, uint8_t* const* ink1, int pos, const Lanes<N>& r,
                                  const WpParams* wp)
{
    uint8_t v[N];
    if (!Unpack<N, F>(r, wp, v))
        return;
    for (int j = 0; j < N; ++j) {
        const uint16_t two = static_cast<uint16_t>(v[j] * 0x0101u);
        std::memcpy(ink0[j] + pos, &two, 2);
        std::memcpy(ink1[j] + pos, &two, 2);
    }
}

// One value per ink at one position of one line.
template <int N, unsigned F>
TNK_KERNEL_INLINE void WriteOne(uint8_t* const* ink, int pos, const Lanes<N>& r, const WpParams* wp)
{
    uint8_t v[N];
    if (!Unpack<N, F>(r, wp, v))
        return;
    for (int j = 0; j < N; ++j)
        ink[j][pos] = v[j];
}

} // namespace tnkcc
