// The two walks every kernel is made of: blocks of two lines by two positions (the Normal forms)
// and one-line doubled pairs (the ExpandH2NxV2 forms), over D channels, N inks and the variant
// flags: user colours, white print, the pattern-dither guard and the under-white clear.
#pragma once

#include "TnkKernelCore.h"
#include "TnkKernels.h"

namespace tnkcc {

// One pixel of a block: channel values and intent byte.
template <int D> struct Px
{
    int s[D];
    uint8_t intent;
};

template <int D, typename T> struct Reader
{
    const T* ch[2][D];
    const uint8_t* it[2];
    int po, io;
    TNK_KERNEL_INLINE void Get(int line, long k, Px<D>& p) const
    {
        for (int c = 0; c < D; ++c) {
            const T v = ch[line][c][k * po];
            p.s[c] = sizeof(T) == 1 ? v : (v >> 8);
        }
        p.intent = it[line][k * io];
    }
};

template <int D> inline void MaxOf(const int* s, int& m)
{
    m = s[0];
    for (int c = 1; c < D; ++c)
        m = s[c] > m ? s[c] : m;
}

template <int D, int N, unsigned F> struct Context
{
    const int* pre;
    const uint32_t* nodes[2];
    const _PXCL2LutColorDataInfo* luts[2];
    const uint32_t* user;
    WpParams wp;
    bool white;      // white step on (Wp kernels with flags)
    int clear;       // ink the under-white step clears, -1 none
    int upper[2][2]; // pattern-dither upper values of inks 0 and 2, per LUT set
    int pattern;     // pattern offset, shrinking with every pattern lookup
    bool cached;     // the pattern cache holds inks 0 and 2 of the last pattern lookup
    uint32_t cache0, cache2;
    // White steps already taken in this call, by node, LUT set and reduction value: the step is a
    // function of these alone while the call lasts. Direct-mapped; a key of all ones is empty.
    static constexpr int kMemoLog = (F & kWp) != 0 ? 8 : 0;
    uint64_t memoKey[1 << kMemoLog];
    uint32_t memo[1 << kMemoLog][InkShape<N>::W];
};

// The white step of node idx of LUT set `set` at reduction value m, taken once per call and key.
// mk is m where the step reads it, else -1 (any m gives the same step).
template <int D, int N, unsigned F>
TNK_KERNEL_INLINE const uint32_t* WhiteNode(Context<D, N, F>& cx, int set, uint32_t idx, int m, int mk)
{
    static_assert(D * DimTraits<D>::kGridBits < 24, "node index, set and value share the key");
    constexpr int kLog = Context<D, N, F>::kMemoLog;
    const uint32_t mv = static_cast<uint32_t>(mk);
    const uint64_t key = idx | (static_cast<uint64_t>(set) << 24) | (static_cast<uint64_t>(mv) << 32);
    const uint32_t slot =
        ((idx + (mv << 9) + (static_cast<uint32_t>(set) << 17)) * 0x9E3779B1u) >> (32 - kLog);
    uint32_t* w = cx.memo[slot];
    if (__builtin_expect(cx.memoKey[slot] != key, 0)) {
        WhiteStep<N>(cx.wp, cx.luts[set], cx.nodes[set] + static_cast<size_t>(idx) * InkShape<N>::W, m, w);
        cx.memoKey[slot] = key;
    }
    return w;
}

// The pattern-dither guard on a final result r of LUT set `set`, looked up from t: amounts of inks
// 0 and 2 from 1 to their upper value are replaced by those of the noise-free pattern lookup, made
// unless the cache is valid and `hit` holds. r itself stays as it is for the history.
template <int D, int N, unsigned F>
TNK_KERNEL_INLINE Lanes<N> Guard(Context<D, N, F>& cx, const Lanes<N>& r, const int* t, int set, bool hit)
{
    static_assert(N >= 3, "the guard needs inks 0 and 2");
    constexpr int KL = DimTraits<D>::kSmoothLog;
    Lanes<N> out = r;
    const int q0 = static_cast<int>(r.v[0] & 0xFF), q2 = static_cast<int>(r.v[1] & 0xFF);
    const bool g0 = q0 >= 1 && q0 <= cx.upper[set][0];
    const bool g2 = q2 >= 1 && q2 <= cx.upper[set][1];
    if (!g0 && !g2) {
        cx.cached = false;
        return out;
    }
    if (!cx.cached || !hit) {
        cx.pattern >>= KL;
        Lanes<N> p;
        LookupAt<D, N, KL>(cx.pre, cx.nodes[set], t, cx.pattern, 0, p);
        cx.cache0 = p.v[0] & 0xFF;
        cx.cache2 = p.v[1] & 0xFF;
        cx.cached = true;
    }
    if (g0)
        out.v[0] = (out.v[0] & ~0xFFu) | cx.cache0;
    if (g2)
        out.v[1] = (out.v[1] & ~0xFFu) | cx.cache2;
    return out;
}

// A sample is empty for the under-white clear when its channel values are 0 and its intent keeps
// nothing (neither a user colour nor the keep bit).
template <int D> TNK_KERNEL_INLINE bool Empty(const int* s, uint8_t intent)
{
    int v = intent & (INTENT_USER_COLOR | INTENT_KEEP_UNDER_WHITE);
    for (int c = 0; c < D; ++c)
        v |= s[c];
    return v == 0;
}

// The under-white clear of one result about to be written.
template <int D, int N, unsigned F>
TNK_KERNEL_INLINE void Clear(const Context<D, N, F>& cx, const int* s, uint8_t intent, Lanes<N>& r)
{
    if constexpr ((F & kUw) != 0) {
        if (cx.clear >= 0 && Empty<D>(s, intent))
            r.v[cx.clear >> 1] &= ~(0xFFu << (16 * (cx.clear & 1)));
    } else {
        (void)cx, (void)s, (void)intent, (void)r;
    }
}

// The clear position of the call: -1 without the under-white step, and for a position that is no
// ink of the call.
template <int N, unsigned F> inline int ClearPosition(const _IntermediateInfo* rec)
{
    if constexpr ((F & kUw) == 0) {
        (void)rec;
        return -1;
    } else {
        const int pos = TNKGetIntermClearPos(rec);
        return pos >= 0 && pos < N ? pos : -1;
    }
}

// 2^KL-node lookup; in the white-print kernels each node passes the white step first.
template <int D, int N, unsigned F, int KL>
TNK_KERNEL_INLINE void Convert(Context<D, N, F>& cx, const int* s, int set, uint32_t d, uint32_t x, int m,
                               Lanes<N>& out)
{
    if constexpr ((F & kWp) != 0) {
        if (cx.white) {
            int base[D];
            const int e = static_cast<int>(d >> KL);
            for (int c = 0; c < D; ++c)
                base[c] = cx.pre[s[c]] + e;
            const int mk = (cx.wp.flags & 2) != 0 && m <= cx.wp.range_limit ? m : -1;
            uint32_t acc[InkShape<N>::L] = {};
            for (int t = 0; t < (1 << KL); ++t)
                AddWordLanes<N>(WhiteNode(cx, set, NodeIndex<D>(base, t << (8 - KL)), m, mk), acc);
            const uint32_t r = KL == 0 ? 0 : ((x >> (23 - KL)) & ((1u << KL) - 1)) * kLaneOne;
            for (int j = 0; j < InkShape<N>::L; ++j)
                out.v[j] = ((acc[j] + r) >> KL) & kLaneMask;
            return;
        }
    }
    (void)m;
    Lookup<D, N, KL>(cx.pre, cx.nodes[set], s, d, x, out);
}

// A detailed sample: its user entry, or its own lookup in its own LUT set.
template <int D, int N, unsigned F>
TNK_KERNEL_INLINE void Sample(Context<D, N, F>& cx, const Px<D>& p, uint32_t d, uint32_t x, Lanes<N>& out)
{
    if constexpr ((F & kUser) != 0) {
        if (p.intent & INTENT_USER_COLOR) {
            WordsToLanes<N>(cx.user + static_cast<size_t>(p.s[D - 1]) * InkShape<N>::W, out);
            return;
        }
    }
    int m = 0;
    if constexpr ((F & kWp) != 0)
        MaxOf<D>(p.s, m);
    Convert<D, N, F, DimTraits<D>::kDetailLog>(cx, p.s, Set1(p.intent), d, x, m, out);
}

template <int D, int N, unsigned F>
inline void Setup(Context<D, N, F>& cx, const _PXCL2LutColorDataInfo* const* lut_set, const void* table,
                  int clear)
{
    cx.clear = clear;
    for (int set = 0; set < 2; ++set) {
        cx.upper[set][0] = (F & kPd) ? lut_set[set]->pd_upper[0] : 0;
        cx.upper[set][1] = (F & kPd) ? lut_set[set]->pd_upper[2] : 0;
    }
    cx.pattern = DimTraits<D>::kPatternStart;
    cx.cached = false;
    cx.cache0 = cx.cache2 = 0;
    cx.pre = lut_set[0]->pre_table;
    cx.luts[0] = lut_set[0];
    cx.luts[1] = lut_set[1];
    cx.nodes[0] = lut_set[0]->nodes;
    cx.nodes[1] = lut_set[1]->nodes;
    cx.user = static_cast<const uint32_t*>(table);
    cx.white = false;
    if constexpr ((F & kWp) != 0) {
        cx.wp.Load(static_cast<const _TNK_COLOR_CVT_W_PRINT_PARAM*>(table));
        if (cx.wp.white < 0 || cx.wp.white >= N) {
            cx.wp.flags = 0; // no white ink to generate or keep: write nothing
            cx.wp.type = -1;
        }
        cx.white = cx.wp.flags != 0;
        for (uint64_t& k : cx.memoKey)
            k = ~uint64_t{0};
    }
}

template <int D, typename T>
inline void Bind(Reader<D, T>& rd, const _InputDataType* in, const uint8_t** intents, int lines, int po,
                 int io)
{
    for (int l = 0; l < lines; ++l) {
        for (int c = 0; c < D; ++c)
            rd.ch[l][c] = static_cast<const T*>(in->lines[l * D + c]);
        rd.it[l] = intents[l];
    }
    rd.po = po;
    rd.io = io;
}

template <int D, typename T>
inline void Release(const Reader<D, T>& rd, const _InputDataType* in, const uint8_t** intents, int lines,
                    long k)
{
    for (int l = 0; l < lines; ++l) {
        for (int c = 0; c < D; ++c)
            in->lines[l * D + c] = rd.ch[l][c] + k * rd.po;
        intents[l] = rd.it[l] + k * rd.io;
    }
}

template <int D, int N, unsigned F, typename T>
void NormalWalk(const _PXCL2LutColorDataInfo* const* lut_set, const void* table, _IntermediateInfo* rec,
                uint32_t seed, int po, int h, const _InputDataType* in, const uint8_t** intents, int io,
                int sx, int ex)
{
    using Tr = DimTraits<D>;
    Rows<N> rows;
    rows.Fetch(rec, 2);
    const int start = sx * h, end = ex * h;
    TNKSetWritingArea(rec, start, end);
    const int clear = ClearPosition<N, F>(rec);
    Reader<D, T> rd;
    Bind(rd, in, intents, 2, po, io);
    if (start >= end) {
        Release(rd, in, intents, 2, sx);
        return;
    }
    Context<D, N, F> cx;
    Setup(cx, lut_set, table, clear);
    const WpParams* wp = &cx.wp;
    Noise nz(seed);
    long cur = sx;
    int left = h;
    const int step = h == 1 ? 2 : 1;
    bool valid = false; // smooth history
    Lanes<N> hist{};
    int hs[D] = {};
    int hset = 0;
    bool heldHistory = false; // the history's pixel is the held pixel (set after a read)
    // A smooth block: the two-node (or four-node) lookup of the block's averages, averaged with the
    // history while the block's first pixel stays near the history's; then the guard, whose cache
    // serves a block whose averages equal the history's pixel (the three-input user form: whose
    // first pixel equals its own averages), and the clear. r receives what is written.
    auto smooth = [&](const int* a, const Px<D>& tl, int set, uint32_t d, Lanes<N>& r) TNK_KERNEL_LAMBDA {
        bool hit = set == hset;
        if constexpr ((F & kPd) != 0) {
            constexpr bool ownPixel = D == 3 && (F & kUser) != 0;
            for (int c = 0; c < D; ++c)
                hit &= a[c] == (ownPixel ? tl.s[c] : hs[c]);
        }
        int m = 0;
        if constexpr ((F & kWp) != 0)
            MaxOf<D>(a, m);
        Convert<D, N, F, Tr::kSmoothLog>(cx, a, set, d, nz.x, m, r);
        if (valid && heldHistory) {
            Average(r, hist, nz.HistoryRound()); // the history's own pixel
        } else {
            if (valid && hset == set) {
                bool near = true;
                for (int c = 0; c < D; ++c)
                    near &= Abs(tl.s[c] - hs[c]) <= Tr::kHistory[c];
                if (near)
                    Average(r, hist, nz.HistoryRound());
            }
            for (int c = 0; c < D; ++c)
                hs[c] = tl.s[c];
            hset = set;
            valid = true;
            heldHistory = true;
        }
        hist = r;
        if constexpr ((F & kPd) != 0)
            r = Guard(cx, r, a, set, hit);
        Clear(cx, a, tl.intent, r);
    };
    // A detailed sample, cleared when empty.
    auto sample = [&](const Px<D>& p, uint32_t d, Lanes<N>& r) {
        Sample(cx, p, d, nz.x, r);
        Clear(cx, p.s, p.intent, r);
    };
    // The two lines' pixels at `held`, read once for every block showing them, and whether they
    // differ enough for a detailed block (known once a one-pixel block has compared them).
    long held = -1;
    Px<D> tl{}, bl{};
    bool compared = false, apart = false;
    for (int pos = start; pos < end; pos += 2) {
        const uint32_t d = nz.Offset(pos);
        const bool column = left > 1 || pos == end - 1;
        const long here = cur;
        if (here != held) {
            rd.Get(0, cur, tl);
            rd.Get(1, cur, bl);
            held = here;
            compared = false;
            heldHistory = false;
        }
        left -= 2;
        if (left <= 0) {
            cur += step;
            left += step * h;
        }
        const int set = Set1(tl.intent);
        Lanes<N> r;
        if (column) {
            // Both positions show one pixel: only the two lines are compared.
            if (!compared) {
                apart = Set1(bl.intent) != set;
                for (int c = 0; c < D; ++c)
                    apart |= Apart(tl.s[c], bl.s[c]);
                if constexpr ((F & kUser) != 0)
                    apart |= ((tl.intent | bl.intent) & INTENT_USER_COLOR) != 0;
                compared = true;
            }
            if (apart) {
                sample(tl, d, r);
                WritePair<N, F>(rows.ink[0], pos, r, wp);
                sample(bl, d, r);
                WritePair<N, F>(rows.ink[1], pos, r, wp);
                valid = false;
                cx.cached = false;
            } else {
                int a[D];
                const int sr = static_cast<int>(nz.SumRound());
                for (int c = 0; c < D; ++c)
                    a[c] = (2 * (tl.s[c] + bl.s[c]) + sr) >> 2;
                smooth(a, tl, set, d, r);
                WriteBlock<N, F>(rows.ink[0], rows.ink[1], pos, r, wp);
            }
            if (rows.withIntent) {
                rows.intent[0][pos] = rows.intent[0][pos + 1] = tl.intent;
                rows.intent[1][pos] = rows.intent[1][pos + 1] = bl.intent;
            }
        } else {
            Px<D> tr, br;
            rd.Get(0, here + 1, tr);
            rd.Get(1, here + 1, br);
            bool detail = Set1(tr.intent) != set || Set1(bl.intent) != set || Set1(br.intent) != set;
            for (int c = 0; c < D; ++c)
                detail |= Apart(tl.s[c], br.s[c]) || Apart(tr.s[c], tl.s[c]) || Apart(tr.s[c], bl.s[c]);
            if constexpr ((F & kUser) != 0)
                detail |= ((tl.intent | tr.intent | bl.intent | br.intent) & INTENT_USER_COLOR) != 0;
            if (detail) {
                sample(tl, d, r);
                WriteOne<N, F>(rows.ink[0], pos, r, wp);
                sample(tr, d, r);
                WriteOne<N, F>(rows.ink[0], pos + 1, r, wp);
                sample(bl, d, r);
                WriteOne<N, F>(rows.ink[1], pos, r, wp);
                sample(br, d, r);
                WriteOne<N, F>(rows.ink[1], pos + 1, r, wp);
                valid = false;
                cx.cached = false;
            } else {
                int a[D];
                const int sr = static_cast<int>(nz.SumRound());
                for (int c = 0; c < D; ++c)
                    a[c] = (tl.s[c] + tr.s[c] + bl.s[c] + br.s[c] + sr) >> 2;
                smooth(a, tl, set, d, r);
                WriteBlock<N, F>(rows.ink[0], rows.ink[1], pos, r, wp);
            }
            if (rows.withIntent) {
                rows.intent[0][pos] = tl.intent;
                rows.intent[0][pos + 1] = tr.intent;
                rows.intent[1][pos] = bl.intent;
                rows.intent[1][pos + 1] = br.intent;
            }
        }
        nz.Step();
    }
    Release(rd, in, intents, 2, cur);
}

template <int D, int N, unsigned F, typename T>
void ExpandWalk(const _PXCL2LutColorDataInfo* const* lut_set, const void* table, _IntermediateInfo* rec,
                uint32_t seed, int po, int h, const _InputDataType* in, const uint8_t** intents, int io,
                int sx, int ex)
{
    using Tr = DimTraits<D>;
    Rows<N> rows;
    rows.Fetch(rec, 1);
    TNKSetWritingArea(rec, sx * h, ex * h);
    const int clear = ClearPosition<N, F>(rec);
    Reader<D, T> rd;
    Bind(rd, in, intents, 1, po, io);
    if (sx * h >= ex * h) {
        Release(rd, in, intents, 1, sx);
        return;
    }
    Context<D, N, F> cx;
    Setup(cx, lut_set, table, clear);
    Noise nz(seed);
    bool valid = false;
    Lanes<N> hist{};
    int hs[D] = {};
    int hset = 0;
    for (long k = sx; k < ex; ++k) {
        Px<D> p;
        rd.Get(0, k, p);
        const int set = Set1(p.intent);
        int m = 0;
        if constexpr ((F & kWp) != 0)
            MaxOf<D>(p.s, m);
        bool near = valid && hset == set;
        for (int c = 0; c < D && near; ++c)
            near = Abs(p.s[c] - hs[c]) <= Tr::kHistory[c];
        // The pattern cache serves a pair that shows the previous pair's pixel in its LUT set.
        bool hit = hset == set;
        for (int c = 0; c < D; ++c)
            hit &= p.s[c] == hs[c];
        for (int i = 0; i < h; i += 2) {
            const int pos = static_cast<int>(k) * h + i;
            const uint32_t d = nz.Offset(pos);
            Lanes<N> r;
            Convert<D, N, F, Tr::kSmoothLog>(cx, p.s, set, d, nz.x, m, r);
            if (near)
                Average(r, hist, nz.HistoryRound());
            hist = r;
            near = true; // later pairs of the pixel meet the history
            if constexpr ((F & kPd) != 0) {
                r = Guard(cx, r, p.s, set, hit);
                hit = true;
            }
            Clear(cx, p.s, p.intent, r);
            WritePair<N, F>(rows.ink[0], pos, r, &cx.wp);
            if (rows.withIntent) {
                rows.intent[0][pos] = p.intent;
                rows.intent[0][pos + 1] = p.intent;
            }
            nz.Step();
        }
        for (int c = 0; c < D; ++c)
            hs[c] = p.s[c];
        hset = set;
        valid = true;
    }
    Release(rd, in, intents, 1, ex);
}

} // namespace tnkcc

// The kernels: element size chosen once per call.
template <int D, int N, unsigned F>
void TNKColorConvertNormal(const _PXCL2LutColorDataInfo* const* lut_set, const void* table,
                           _IntermediateInfo* rec, uint32_t seed, int po, int es, int h,
                           const _InputDataType* in, const uint8_t** intents, int io, int sx, int ex)
{
    static_assert((F & tnkcc::kWp) == 0 || D == 3, "white print has three-input kernels only");
    static_assert((F & tnkcc::kUw) == 0 || D == 4, "under-white has four-input kernels only");
    static_assert((F & tnkcc::kWp) == 0 || (F & (tnkcc::kPd | tnkcc::kUw)) == 0, "white print stands alone");
    if (es == 2)
        tnkcc::NormalWalk<D, N, F, uint16_t>(lut_set, table, rec, seed, po, h, in, intents, io, sx, ex);
    else
        tnkcc::NormalWalk<D, N, F, uint8_t>(lut_set, table, rec, seed, po, h, in, intents, io, sx, ex);
}

template <int D, int N, unsigned F>
void TNKColorConvertExpandH2NxV2(const _PXCL2LutColorDataInfo* const* lut_set, const void* table,
                                 _IntermediateInfo* rec, uint32_t seed, int po, int es, int h,
                                 const _InputDataType* in, const uint8_t** intents, int io, int sx, int ex)
{
    static_assert((F & tnkcc::kUser) == 0, "the user-colour kernels have no doubled-line form");
    static_assert((F & tnkcc::kWp) == 0 || D == 3, "white print has three-input kernels only");
    if (es == 2)
        tnkcc::ExpandWalk<D, N, F, uint16_t>(lut_set, table, rec, seed, po, h, in, intents, io, sx, ex);
    else
        tnkcc::ExpandWalk<D, N, F, uint8_t>(lut_set, table, rec, seed, po, h, in, intents, io, sx, ex);
}
