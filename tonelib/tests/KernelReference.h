// A plain scalar model of the colour-conversion kernels, written from their description: channel
// and ink counts at run time, one ink at a time, no lanes. Tests and benchmarks compare the kernel
// tables against it.
#pragma once

#include "KernelFixture.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace cctest {

// Works out one pixel at a time what a colour-conversion kernel should leave in its ink and intent
// rows. Run walks the output two positions at a time, draws one noise state per pair, looks the
// inks up as a smooth block or as separate pixels, then hands them to Put. Ink history, the
// pattern cache and the noise carry over from pair to pair, so the order of the pairs affects the
// result. The caller sets the public fields and calls RefRows::Reset before Run, which does not
// size the rows itself.
enum class Form { Normal, Expand };
// The bits combine. kRefUser needs `user` set, kRefWp needs `wp`, and kRefPd reads inks 0 and 2,
// so N must be at least 3.
enum Variant : unsigned { kRefPlain = 0, kRefUser = 1, kRefWp = 2, kRefPd = 4, kRefUw = 8 };

// What a call leaves in the rows: [line][ink][position] and [line][position] for the intents.
struct RefRows
{
    int N = 0, width = 0;
    std::vector<std::vector<uint8_t>> ink[2];
    std::vector<uint8_t> intent[2];
    // Output positions, not input pixels. A range of odd length also fills one position past
    // written_end when the row is wide enough.
    int written_start = 0, written_end = 0;
    void Reset(int n, int w)
    {
        N = n;
        width = w;
        for (int l = 0; l < 2; ++l) {
            ink[l].assign(static_cast<size_t>(n), std::vector<uint8_t>(static_cast<size_t>(w), 0));
            intent[l].assign(static_cast<size_t>(w), 0);
        }
    }
};

struct RefPixel
{
    int s[4];
    int intent;
};

// The noise of one call: a fresh offset at positions with bit 1 clear, its top bit flipped next.
struct RefNoise
{
    uint32_t x, kept;
    // The seed fills `kept` as well, because a call may start at a position with bit 1 set, such
    // as 2, and then uses `kept` before any fresh draw.
    explicit RefNoise(uint32_t seed) : x(seed), kept((seed >> 24) & 0xFE) {}
    // Offsets are even, 0 to 254. A top byte of 0x35 gives 52 at position 0 and, half the range
    // away, 180 at position 2.
    uint32_t Offset(int pos)
    {
        if ((pos & 2) == 0) {
            kept = (x >> 24) & 0xFE;
            return kept;
        }
        return kept ^ 0x80;
    }
    // Relies on unsigned wrap-around at 32 bits. Run steps it once per pair, after everything in
    // the pair has used the same x.
    void Next() { x = x * 69069u + 62003u; }
};

// Holds settings only: Run is const and keeps its running state in locals, so one object can serve
// several calls. The pointers are borrowed and must outlive those calls.
class KernelReference
{
public:
    int D = 3, N = 4;
    unsigned variant = kRefPlain;
    Form form = Form::Normal;
    // Intents choose between the two sets for nodes and ink curves, but grid positions come from
    // set 0's pre_table for both.
    const _PXCL2LutColorDataInfo* luts[2] = {};
    const uint32_t* user = nullptr;
    const _TNK_COLOR_CVT_W_PRINT_PARAM* wp = nullptr;
    int clear = -1; // clear position of the intermediate record (under-white)

    // Converts in.s over [sx, ex) into out, as the kernel would into an intermediate in v-expansion
    // when in.doubled (line 1 lands in line 0's rows).
    void Run(const LinePair& in, uint32_t seed, int h, int sx, int ex, RefRows& out, bool withIntent) const
    {
        const int start = sx * h, end = ex * h;
        out.written_start = start;
        out.written_end = end;
        RefNoise noise(seed);
        bool valid = false;
        std::vector<int> hist(static_cast<size_t>(N), 0);
        RefPixel hp{};
        int hset = 0;
        Pattern pat;
        pat.offset = D == 3 ? 192 : 64;
        // A clear position outside the inks becomes -1, which turns the clearing step off.
        const int cp = clear >= 0 && clear < N ? clear : -1;
        for (int i = start; i < end; i += 2) {
            const uint32_t d = noise.Offset(i);
            const uint32_t x = noise.x;
            if (form == Form::Expand) {
                const RefPixel p = Pixel(in, 0, i / h);
                const int set = SetOf(p.intent);
                std::vector<int> r = Diagonal(p.s, set, d, x, SmoothNodes(), Max3(p.s));
                if (valid && set == hset && Near(p, hp))
                    Smooth(r, hist, (x >> 20) & 1);
                // The history still holds the previous pair: the pattern cache serves the same pixel.
                const bool hit = valid && set == hset && Same(p.s, hp.s);
                // Stored after smoothing but before Guard and the clear step, so pattern amounts
                // and a cleared ink never leak into the next pair's average.
                hist = r;
                hp = p;
                hset = set;
                valid = true;
                if (variant & kRefPd)
                    Guard(r, p.s, set, hit, pat);
                if (cp >= 0 && Empty(p.s, p.intent))
                    r[static_cast<size_t>(cp)] = 0;
                Put(out, 0, i, r, in.doubled);
                Put(out, 0, i + 1, r, in.doubled);
                if (withIntent) {
                    out.intent[0][static_cast<size_t>(i)] = static_cast<uint8_t>(p.intent);
                    out.intent[0][static_cast<size_t>(i) + 1] = static_cast<uint8_t>(p.intent);
                }
            } else {
                const int ka = i / h;
                // The second position takes the next pixel only if it lies in the range and
                // crosses a pixel boundary. With h 1 and end 5, the pair at 4 uses pixel 4 twice
                // and never reads pixel 5.
                const bool two = i + 1 < end && (i + 1) / h != ka;
                const int kb = two ? ka + 1 : ka;
                const RefPixel p00 = Pixel(in, 0, ka), p01 = Pixel(in, 0, kb);
                const RefPixel p10 = Pixel(in, 1, ka), p11 = Pixel(in, 1, kb);
                bool detailed = false;
                // Three of the pixel pairs are compared, and one channel is enough: a difference
                // of 25 keeps the block smooth, 26 makes it detailed.
                for (int c = 0; c < D; ++c)
                    if (std::abs(p00.s[c] - p11.s[c]) > 25 || std::abs(p01.s[c] - p00.s[c]) > 25 ||
                        std::abs(p01.s[c] - p10.s[c]) > 25)
                        detailed = true;
                // A smooth block gets a single lookup from one set, so pixels that disagree on the
                // set must be looked up separately.
                const int set = SetOf(p00.intent);
                if (SetOf(p01.intent) != set || SetOf(p10.intent) != set || SetOf(p11.intent) != set)
                    detailed = true;
                // A user colour is indexed by its pixel's own sample, which averaging would
                // destroy.
                if ((variant & kRefUser) && ((p00.intent | p01.intent | p10.intent | p11.intent) & 4))
                    detailed = true;
                if (detailed) {
                    const RefPixel* px[4] = {&p00, &p01, &p10, &p11};
                    for (int q = 0; q < 4; ++q) {
                        std::vector<int> r = Detail(*px[q], d, x);
                        if (cp >= 0 && Empty(px[q]->s, px[q]->intent))
                            r[static_cast<size_t>(cp)] = 0;
                        Put(out, q / 2, i + q % 2, r, in.doubled);
                    }
                    // The next smooth block starts without history, and Guard has to build its
                    // amounts again.
                    valid = false;
                    pat.valid = false;
                } else {
                    // The noise decides the rounding: samples 10, 10, 10 and 11 sum to 41, which
                    // gives 10 for added values 0 to 2 and 11 for 3.
                    int a[4] = {};
                    for (int c = 0; c < D; ++c)
                        a[c] =
                            (p00.s[c] + p01.s[c] + p10.s[c] + p11.s[c] + static_cast<int>((x >> 23) & 3)) >>
                            2;
                    std::vector<int> r = Diagonal(a, set, d, x, SmoothNodes(), Max3(a));
                    if (valid && set == hset && Near(p00, hp))
                        Smooth(r, hist, (x >> 20) & 1);
                    // The cache serves averages equal to the previous block's first pixel; the
                    // three-input user form asks instead that the block's own first pixel equal them.
                    const bool ownPixel = D == 3 && (variant & kRefUser);
                    // `valid` need not be tested here: whenever it is false, pat.valid is false
                    // too, and Guard rebuilds anyway.
                    const bool hit = set == hset && Same(a, ownPixel ? p00.s : hp.s);
                    hist = r;
                    hp = p00;
                    hset = set;
                    valid = true;
                    if (variant & kRefPd)
                        Guard(r, a, set, hit, pat);
                    // The test uses the averages, so a block with a few very dark samples can
                    // still count as empty if they round to 0.
                    if (cp >= 0 && Empty(a, p00.intent))
                        r[static_cast<size_t>(cp)] = 0;
                    for (int q = 0; q < 4; ++q)
                        Put(out, q / 2, i + q % 2, r, in.doubled);
                }
                if (withIntent) {
                    const RefPixel* px[4] = {&p00, &p01, &p10, &p11};
                    for (int q = 0; q < 4; ++q) {
                        const int line = in.doubled ? 0 : q / 2;
                        out.intent[static_cast<size_t>(line)][static_cast<size_t>(i + q % 2)] =
                            static_cast<uint8_t>(px[q]->intent);
                    }
                }
            }
            noise.Next();
        }
    }

private:
    // The pattern-dither state of a call: the offset and the cached inks 0 and 2.
    struct Pattern
    {
        int offset = 0;
        bool valid = false;
        int ink0 = 0, ink2 = 0;
    };

    bool Same(const int* a, const int* b) const
    {
        for (int c = 0; c < D; ++c)
            if (a[c] != b[c])
                return false;
        return true;
    }

    // Either bit of 0x14 in the intent keeps the ink: an all-zero pixel with intent 1 is empty,
    // one with 0x11 is not.
    bool Empty(const int* s, int intent) const
    {
        if (intent & 0x14)
            return false;
        for (int c = 0; c < D; ++c)
            if (s[c] != 0)
                return false;
        return true;
    }

    // Inks 0 and 2 of r from 1 to their set's upper value take the pattern lookup's amounts: K
    // nodes at pre[t] + offset + 256 k / K, their plain mean, made again unless the cache serves.
    void Guard(std::vector<int>& r, const int* t, int set, bool hit, Pattern& pat) const
    {
        const int* upper = luts[set]->pd_upper;
        // An ink at 0 is left alone, so the pattern never adds an ink that was absent. An upper
        // value of 0 switches the guard off for that ink.
        const bool g0 = r[0] >= 1 && r[0] <= upper[0];
        const bool g2 = r[2] >= 1 && r[2] <= upper[2];
        if (!g0 && !g2) {
            pat.valid = false;
            return;
        }
        // Both inks are made even if only one is in range, since a later hit may need the other.
        if (!pat.valid || !hit) {
            const int K = SmoothNodes();
            // The offset shrinks at every rebuild and is not restored within the call: 192 becomes
            // 96, 48, 24 for three inputs, 64 becomes 16, 4, 1 for four. One rebuild more or less
            // therefore changes later results.
            pat.offset /= K;
            int sum0 = 0, sum2 = 0;
            for (int k = 0; k < K; ++k) {
                int g[4];
                for (int c = 0; c < D; ++c)
                    g[c] = (luts[0]->pre_table[t[c]] + pat.offset + 256 * k / K) / 256;
                sum0 += NodeInk(set, g, 0);
                sum2 += NodeInk(set, g, 2);
            }
            pat.ink0 = sum0 / K;
            pat.ink2 = sum2 / K;
            pat.valid = true;
        }
        if (g0)
            r[0] = pat.ink0;
        if (g2)
            r[2] = pat.ink2;
    }

    int SmoothNodes() const { return D == 3 ? 2 : 4; }
    int DetailNodes() const { return D == 3 ? 1 : 2; }
    // Only the two low bits count: 0x05 and 0x11 select set 1, while 3 selects set 0.
    static int SetOf(int intent) { return (intent & 3) == 1 ? 1 : 0; }

    // With four inputs the fourth channel is left out; the value is compared with the white step's
    // range limit.
    int Max3(const int* s) const { return std::max(s[0], std::max(s[1], s[2])); }

    bool Near(const RefPixel& p, const RefPixel& h) const
    {
        // Limits are inclusive and wider for channel 2: a change of 20 there still allows
        // smoothing, 21 does not.
        static const int kLimit[4] = {8, 8, 20, 8};
        for (int c = 0; c < D; ++c)
            if (std::abs(p.s[c] - h.s[c]) > kLimit[c])
                return false;
        return true;
    }

    RefPixel Pixel(const LinePair& in, int line, int k) const
    {
        const int l = in.doubled ? 0 : line;
        RefPixel p{};
        for (int c = 0; c < D; ++c) {
            const int v = in.s[l][c][static_cast<size_t>(k)];
            // 16-bit samples keep their high byte only, so 0x12FF becomes 0x12.
            p.s[c] = in.es == 2 ? v / 256 : v;
        }
        p.intent = in.WithIntent() ? in.intent[l][static_cast<size_t>(k)] : 0;
        return p;
    }

    // The first channel is the most significant: on the 64 grid, node 1, 2, 3 has index (1 x 64 +
    // 2) x 64 + 3 = 4227.
    int NodeInk(int set, const int* g, int j) const
    {
        const int G = GridOf(D);
        long idx = 0;
        for (int c = 0; c < D; ++c)
            idx = idx * G + g[c];
        // Inks 1 and 2 trade byte places within a word, matching the order in which
        // KernelLut::Build packs them.
        static const int kShift[4] = {0, 16, 8, 24};
        const uint32_t w =
            luts[set]->nodes[static_cast<size_t>(idx) * WordsOf(N) + static_cast<size_t>(j / 4)];
        return static_cast<int>((w >> kShift[j % 4]) & 255);
    }

    // K nodes on the diagonal at offsets 256 t / K, each through the white step when it is on, then
    // their mean with its rounding bits.
    std::vector<int> Diagonal(const int* s, int set, uint32_t d, uint32_t x, int K, int m) const
    {
        const int shift = K == 1 ? 0 : (K == 2 ? 1 : 2);
        // Dividing by K keeps noise plus step below one grid cell: with K 4 the most is 63 + 192 =
        // 255.
        const int e = static_cast<int>(d) / K;
        std::vector<int> sum(static_cast<size_t>(N), 0);
        for (int t = 0; t < K; ++t) {
            int g[4];
            for (int c = 0; c < D; ++c)
                g[c] = (luts[0]->pre_table[s[c]] + e + 256 * t / K) / 256;
            std::vector<int> node(static_cast<size_t>(N));
            for (int j = 0; j < N; ++j)
                node[static_cast<size_t>(j)] = NodeInk(set, g, j);
            if ((variant & kRefWp) && wp->value[TNK_WP_FLAGS] != 0)
                node = White(node, set, m);
            for (int j = 0; j < N; ++j)
                sum[static_cast<size_t>(j)] += node[static_cast<size_t>(j)];
        }
        // Yields 0 to K - 1, so the mean rounds up at random: nodes 10 and 11 give 10 or 11
        // depending on one bit.
        const int r = K == 1 ? 0 : static_cast<int>((x >> (23 - shift)) % static_cast<uint32_t>(K));
        for (int& v : sum)
            v = (v + r) / K;
        return sum;
    }

    std::vector<int> Detail(const RefPixel& p, uint32_t d, uint32_t x) const
    {
        // User colours bypass the LUT, the noise and the white step; the last channel is the row
        // number in the user table.
        if ((variant & kRefUser) && (p.intent & 4)) {
            static const int kShift[4] = {0, 16, 8, 24};
            std::vector<int> r(static_cast<size_t>(N));
            const int u = p.s[D - 1];
            for (int j = 0; j < N; ++j)
                r[static_cast<size_t>(j)] =
                    static_cast<int>((user[u * WordsOf(N) + j / 4] >> kShift[j % 4]) & 255);
            return r;
        }
        return Diagonal(p.s, SetOf(p.intent), d, x, DetailNodes(), Max3(p.s));
    }

    // The history is itself a smoothed result, so older pairs fade by half each time. Inks 10 and
    // 13 give 11, or 12 with the round bit set.
    void Smooth(std::vector<int>& r, const std::vector<int>& h, uint32_t round) const
    {
        for (int j = 0; j < N; ++j)
            r[static_cast<size_t>(j)] =
                (r[static_cast<size_t>(j)] + h[static_cast<size_t>(j)] + static_cast<int>(round)) / 2;
    }

    // White generation and reduction of one node, 64-bit arithmetic, encoder input at most 65535.
    std::vector<int> White(const std::vector<int>& b, int set, int m) const
    {
        const int* v = wp->value;
        const int wi = v[TNK_WP_WHITE_INK];
        std::vector<uint64_t> a(static_cast<size_t>(N));
        for (int j = 0; j < N; ++j)
            a[static_cast<size_t>(j)] =
                static_cast<uint32_t>(luts[set]->dec_table[b[static_cast<size_t>(j)]]);
        const int flags = v[TNK_WP_FLAGS];
        if (flags & 1) {
            // Each ink's share is capped before it is added, and the white ink counts with its own
            // rate and cap.
            uint64_t sum = 0;
            for (int j = 0; j < N; ++j)
                sum += std::min<uint64_t>(
                    static_cast<uint64_t>(static_cast<uint32_t>(v[TNK_WP_REDUCTION_RATE + j])) *
                        a[static_cast<size_t>(j)],
                    static_cast<uint32_t>(v[TNK_WP_REDUCTION_W_MIN + j]));
            const uint64_t wmax = static_cast<uint32_t>(v[TNK_WP_W_MAX]),
                           wmin = static_cast<uint32_t>(v[TNK_WP_W_MIN]);
            // Signed on purpose: with a maximum of 100 and a sum of 300 the difference is -200 and
            // the minimum wins, where unsigned arithmetic would wrap to a huge white.
            const uint64_t base = std::max<int64_t>(static_cast<int64_t>(wmax) - static_cast<int64_t>(sum),
                                                    static_cast<int64_t>(wmin));
            uint64_t white = base * static_cast<uint32_t>(v[TNK_WP_RATE]);
            // The lower limit is applied last, so it wins if the two limits cross.
            white = std::min<uint64_t>(white, static_cast<uint32_t>(v[TNK_WP_UPPER_LIMIT]));
            white = std::max<uint64_t>(white, static_cast<uint32_t>(v[TNK_WP_LOWER_LIMIT]));
            // Replaces the white amount from the LUT; a rate of 4096 stands for 1.
            a[static_cast<size_t>(wi)] = (white + 2048) / 4096;
        }
        const int limit = v[TNK_WP_RANGE_LIMIT];
        if ((flags & 2) && m <= limit) {
            // With a limit of 0 and m 0 both factors stay 0, which clears every ink and avoids the
            // division.
            uint64_t fc = 0, fw = 0;
            if (limit > 0) {
                // Scales m to a curve index of 0 to 255, rounded to nearest: limit 51 and m 10
                // give 50, m 51 gives 255.
                const int k = (255 * m + limit / 2) / limit;
                fc = static_cast<uint32_t>(wp->color_curve[k]);
                fw = static_cast<uint32_t>(wp->white_curve[k]);
            }
            for (int j = 0; j < N; ++j)
                a[static_cast<size_t>(j)] = ((j == wi ? fw : fc) * a[static_cast<size_t>(j)] + 2048) / 4096;
        }
        std::vector<int> e(static_cast<size_t>(N));
        const int* t = luts[set]->enc_table;
        for (int j = 0; j < N; ++j) {
            // The cap keeps k at 255 or less, so t[k + 1] reaches entry 256 at most. Entries 320
            // and 352 with f 128 give 336, which rounds to level 11.
            const int64_t lin = static_cast<int64_t>(std::min<uint64_t>(a[static_cast<size_t>(j)], 65535));
            const int64_t k = lin / 256, f = lin % 256;
            e[static_cast<size_t>(j)] = static_cast<int>((t[k] + ((t[k + 1] - t[k]) * f) / 256 + 16) / 32);
        }
        return e;
    }

    void Put(RefRows& out, int line, int pos, const std::vector<int>& r, bool doubled) const
    {
        // Drops the second half of a last pair that runs past the row.
        if (pos >= out.width)
            return;
        const size_t l = doubled ? 0 : static_cast<size_t>(line);
        std::vector<int> v = r;
        // Type 1 drops the white ink, 0 keeps only white, 2 keeps all, and other types leave the
        // rows untouched. Filtering a copy at this late point lets history and smoothing work on
        // the full ink set.
        if (variant & kRefWp) {
            const int type = wp->value[TNK_WP_TYPE], wi = wp->value[TNK_WP_WHITE_INK];
            if (type == 1) {
                v[static_cast<size_t>(wi)] = 0;
            } else if (type == 0) {
                for (int j = 0; j < N; ++j)
                    if (j != wi)
                        v[static_cast<size_t>(j)] = 0;
            } else if (type != 2) {
                return;
            }
        }
        for (int j = 0; j < N; ++j)
            out.ink[l][static_cast<size_t>(j)][static_cast<size_t>(pos)] =
                static_cast<uint8_t>(v[static_cast<size_t>(j)]);
    }
};

} // namespace cctest
