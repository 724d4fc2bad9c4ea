// Walk helpers shared by schedule construction, the head tables and the scheduling engine.
#pragma once

#include "Schedule.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <numeric>
#include <utility>
#include <vector>

namespace wl {
namespace sched {

using i64 = std::int64_t;

// Most passes a section may count: positions and pass numbers stay far inside 32 bits.
constexpr i64 kMaxPasses = 1 << 24;
// Most passes of one layer within a head's reach of a pass, and most walk steps of the head tables
// of the passes around a page's edges.
constexpr i64 kMaxReachPasses = 1 << 14;
constexpr i64 kMaxEdgeWork = i64{1} << 28;
// Most rasters the nozzles of all heads span (nozzles x pitch): the per-nozzle arrays of a pass.
constexpr i64 kMaxHeadRasters = 1 << 20;

// A count the model gives that sizes the schedule's work or memory: refused with `code` (the logic's
// own code by default) past `most`, so no model makes a page cost more than those bounds.
inline i64 ModelCount(i64 n, i64 most, std::int32_t code = MLE_ERR_LOGIC)
{
    if (n > most)
        throw code;
    return n;
}

inline i64 Mod(i64 a, i64 m)
{
    const i64 r = a % m;
    return r < 0 ? r + m : r;
}

inline i64 FloorDiv(i64 a, i64 m)
{
    return (a - Mod(a, m)) / m;
}

// a / m rounded up, for m > 0 and a of either sign.
inline i64 CeilDiv(i64 a, i64 m)
{
    return -FloorDiv(-a, m);
}

inline int Role(const MLES_LAYER& y)
{
    return y.kind % 20;
}

inline int HeadOf(const MLES_LAYER& y)
{
    return y.kind / 20;
}

// Element i of a list, cyclic; an empty list reads 0.
inline std::int16_t ListAt(const std::vector<std::int16_t>& l, i64 i)
{
    return l.empty() ? 0 : l[static_cast<std::size_t>(Mod(i, static_cast<i64>(l.size())))];
}

inline int StepOf(const MLES_LAYER_WORK& y, i64 j)
{
    return static_cast<int>(Mod(y.phase + j, y.step_num));
}

inline const MLES_NOZZLE_RANGE& RangeAt(const MLES_LAYER& y, i64 step)
{
    return y.nozzle_range[static_cast<std::size_t>(Mod(step, y.step_num))];
}

inline std::int16_t FeedAt(const MLES_LAYER& y, i64 step)
{
    return y.feed[static_cast<std::size_t>(Mod(step, y.step_num))];
}

// Sum of k feeds from step `from`, cyclic: whole cycles of the steps, then the rest.
inline i64 FeedSum(const MLES_LAYER& y, i64 from, i64 k)
{
    if (k <= 0 || y.step_num <= 0)
        return 0;
    const i64 rounds = k / y.step_num;
    i64 s = 0;
    if (rounds > 0) {
        for (std::int16_t f : y.feed)
            s += f;
        s *= rounds;
    }
    for (i64 i = rounds * y.step_num; i < k; ++i)
        s += FeedAt(y, from + i);
    return s;
}

// Position of pass j of the layer's walk from its phase, the first pass at base.
inline i64 WalkPos(const MLES_LAYER_WORK& y, i64 base, i64 j)
{
    const i64 q = FloorDiv(j, y.step_num);
    return base + q * y.cycle_length + FeedSum(y, y.phase, j - q * y.step_num);
}

// First pass of the walk from base that can lie at or after minPos: every earlier pass lies before it.
inline i64 FirstPassFrom(const MLES_LAYER_WORK& y, i64 base, i64 minPos)
{
    i64 maxPrefix = 0, run = 0;
    for (int k = 0; k < y.step_num; ++k) {
        run += FeedAt(y, y.phase + k);
        maxPrefix = run > maxPrefix ? run : maxPrefix;
    }
    const i64 v = minPos - base - maxPrefix;
    if (v <= 0 || y.cycle_length <= 0)
        return 0;
    return (v / y.cycle_length) * y.step_num;
}

// Number of passes of the walk from base that can lie before maxPos: later ones all lie at or past it.
inline i64 PassesBefore(const MLES_LAYER_WORK& y, i64 base, i64 maxPos)
{
    i64 minPrefix = 0, run = 0;
    for (int k = 0; k < y.step_num; ++k) {
        run += FeedAt(y, y.phase + k);
        minPrefix = run < minPrefix ? run : minPrefix;
    }
    if (y.cycle_length <= 0)
        return 0;
    const i64 v = maxPos - base - minPrefix;
    const i64 cycles = v <= 0 ? 0 : (v + y.cycle_length - 1) / y.cycle_length;
    return (cycles + 1) * y.step_num;
}

// The inverse of a modulo m (a and m coprime; 0 for m = 1).
inline i64 Inverse(i64 a, i64 m)
{
    i64 r0 = m, r1 = a, t0 = 0, t1 = 1;
    while (r1 != 0) {
        const i64 q = r0 / r1, r = r0 - q * r1, t = t0 - q * t1;
        r0 = r1;
        r1 = r;
        t0 = t1;
        t1 = t;
    }
    return Mod(t0, m);
}

// Walks y's passes (the first at base) within reach of a pass at pos whose nozzles run to maxNozzle at
// pitch P, as runs: g(j, d, n, dj, dd) for the n passes j + k dj (k < n) on the pass's pitch grid, d + k dd
// their distances in pitches (positive below the pass), up to the walk's first pass past the reach (or
// `limit`). The walk's pass q x steps + r lies q feed cycles and its step's prefix on: the passes of a step
// on the pass's grid form one class of q modulo P / gcd(cycle, P), so each step's passes are one run (dj
// whole cycles of steps: a run's passes share their step; dd > 0), found at work of the steps, not of the
// passes within reach. With `below`, only the passes below the pass (d > 0).
template <class G>
void WalkNearRuns(const MLES_LAYER_WORK& y, i64 base, i64 pos, i64 maxNozzle, i64 P, i64 limit, G&& g,
                  bool below = false)
{
    const i64 reachEnd = std::min<i64>(y.end_position, pos + maxNozzle * P);
    const i64 reachStart = pos - maxNozzle * P;
    const i64 j0 = FirstPassFrom(y, base, reachStart);
    const i64 steps = y.step_num;
    i64 cycle = 0;
    for (i64 r = 0; r < steps; ++r)
        cycle += FeedAt(y, y.phase + r);
    if (cycle <= 0 || P <= 0) {
        i64 at = WalkPos(y, base, j0);
        for (i64 j = j0; j < limit && at <= reachEnd; ++j) {
            if (at >= reachStart && Mod(at - pos, P) == 0 && (!below || at > pos))
                g(j, (at - pos) / P, i64{1}, steps, i64{1});
            at += FeedAt(y, y.phase + j);
        }
        return;
    }
    // Pass q x steps + r (from j0 on, as the feeds add up from there) lies at origin + q x cycle + pre(r).
    std::vector<i64> pre(static_cast<std::size_t>(steps) + 1, 0);
    for (i64 r = 0; r < steps; ++r)
        pre[static_cast<std::size_t>(r + 1)] = pre[static_cast<std::size_t>(r)] + FeedAt(y, y.phase + r);
    const i64 q0 = FloorDiv(j0, steps), r0 = j0 - q0 * steps;
    const i64 origin = WalkPos(y, base, j0) - q0 * cycle - pre[static_cast<std::size_t>(r0)];
    auto first = [&](i64 r) { return CeilDiv(j0 - r, steps); }; // first q of step r from j0 on
    // The walk ends at its first pass past the reach's end.
    i64 end = limit;
    for (i64 r = 0; r < steps; ++r) {
        const i64 q =
            std::max(first(r), FloorDiv(reachEnd - origin - pre[static_cast<std::size_t>(r)], cycle) + 1);
        end = std::min(end, q * steps + r);
    }
    const i64 g0 = std::gcd(Mod(cycle, P), P), period = P / g0;
    const i64 inverse = Inverse(Mod(cycle / g0, period), period);
    for (i64 r = 0; r < steps; ++r) {
        const i64 at = origin + pre[static_cast<std::size_t>(r)];
        const i64 need = Mod(pos - at, P); // q x cycle must be this modulo P
        if (need % g0 != 0)
            continue;
        const i64 qc = Mod((need / g0) % period * inverse, period);
        const i64 lo = std::max({first(r), CeilDiv(reachStart - at, cycle),
                                 below ? FloorDiv(pos - at, cycle) + 1 : std::numeric_limits<i64>::min()});
        const i64 hi = FloorDiv(end - 1 - r, steps);
        const i64 q = lo + Mod(qc - lo, period);
        if (q <= hi)
            g(q * steps + r, (at + q * cycle - pos) / P, (hi - q) / period + 1, period * steps, cycle / g0);
    }
}

// WalkNearRuns pass by pass: f(j, d), in the walk's order. Unordered, the passes come run by run: for a
// caller whose sum does not depend on the order, the sort is left out.
template <bool Ordered = true, class F>
void WalkNear(const MLES_LAYER_WORK& y, i64 base, i64 pos, i64 maxNozzle, i64 P, i64 limit, F&& f,
              bool below = false)
{
    if constexpr (Ordered) {
        std::vector<std::pair<i64, i64>> found; // (pass, distance in pitches)
        WalkNearRuns(
            y, base, pos, maxNozzle, P, limit,
            [&](i64 j, i64 d, i64 n, i64 dj, i64 dd) {
                for (i64 k = 0; k < n; ++k)
                    found.emplace_back(j + k * dj, d + k * dd);
            },
            below);
        std::sort(found.begin(), found.end());
        for (const auto& [j, d] : found)
            f(j, d);
    } else {
        WalkNearRuns(
            y, base, pos, maxNozzle, P, limit,
            [&](i64 j, i64 d, i64 n, i64 dj, i64 dd) {
                for (i64 k = 0; k < n; ++k)
                    f(j + k * dj, d + k * dd);
            },
            below);
    }
}

// The dummy table: entry i + j count is dummy layer i's entry of the pass base + j (j < passes), every
// layer's pass standing where the first one's, D, does.
struct DummyTable
{
    std::vector<MLES_FOOTER_ENTRY>& entries;
    std::vector<std::uint8_t>& searched; // scratch: the nozzles of a pass whose search can find an entry
    std::uint64_t& work;                 // the entries looked at, counted on
    const MLES_LAYER_WORK* D;
    i64 count, passes, base, P, maxNozzle;

    // Nozzle of a pass at pos that reaches raster (rounded up).
    i64 NozzleAt(i64 raster, i64 pos) const { return FloorDiv(raster - pos + P - 1, P); }

    // Finds the dummy entry that prints raster; -1 when none before the dummy layer's end. The dummy
    // passes continue the normal passes on their own grid, whatever the ink offsets: shifted by the
    // smallest ink offset as the footer passes are, they would hand the footer rasters the last normal
    // passes print already.
    i64 Search(i64 raster, i64 endRaster, i64 value, i64* outPass)
    {
        if (!D || count <= 0)
            return -1;
        for (int depth = 0; depth < 4096; ++depth) {
            bool again = false;
            // Only passes from a head's span above the raster down to the raster can print it.
            const i64 from =
                std::max<i64>(0, FirstPassFrom(*D, D->start_position, raster - maxNozzle * P) - base);
            for (i64 j = from; j < passes && !again; ++j) {
                const i64 pos = WalkPos(*D, D->start_position, base + j);
                if (pos > D->end_position)
                    return -1;
                if (pos > raster)
                    break;
                work += static_cast<std::uint64_t>(count);
                for (i64 i = 0; i < count; ++i) {
                    MLES_FOOTER_ENTRY& e = entries[static_cast<std::size_t>(i + j * count)];
                    if (e.first == e.last || (value != 0 && e.value_1 != value) ||
                        e.first * P + pos != raster)
                        continue;
                    *outPass = j;
                    const i64 endNozzle = NozzleAt(endRaster, pos);
                    if (e.last < endNozzle) {
                        e.first = e.last;
                        raster = e.last * P + pos;
                        again = true;
                        break;
                    }
                    e.first = static_cast<std::int16_t>(std::max<i64>(endNozzle, e.first));
                    return i + j * count;
                }
            }
            if (!again)
                return -1;
        }
        return -1;
    }

    // Search for the nozzles first to last of a pass at pos in turn (rasters nz P + pos) up to the first
    // that finds its entry (*outNozzle). A search finds nothing and changes nothing unless an entry of
    // its value has its first nozzle on the raster within the passes up to it: those entries are found
    // first in one walk over the passes that reach the nozzles, and only their nozzles searched. A
    // search that finds nothing empties entries only, so the nozzles left out still find nothing.
    i64 SearchFirst(i64 pos, i64 first, i64 last, i64 endRaster, i64 value, i64* outPass, i64* outNozzle)
    {
        if (!D || count <= 0 || first >= last)
            return -1;
        const i64 low = first * P + pos, high = (last - 1) * P + pos;
        searched.assign(static_cast<std::size_t>(last - first), 0);
        const i64 from = std::max<i64>(0, FirstPassFrom(*D, D->start_position, low - maxNozzle * P) - base);
        i64 at = WalkPos(*D, D->start_position, base + from);
        for (i64 j = from; j < passes; at += FeedAt(*D, D->phase + base + j), ++j) {
            if (at > D->end_position || at > high)
                break;
            work += static_cast<std::uint64_t>(count);
            for (i64 i = 0; i < count; ++i) {
                const MLES_FOOTER_ENTRY& e = entries[static_cast<std::size_t>(i + j * count)];
                const i64 key = e.first * P + at;
                if (e.first == e.last || (value != 0 && e.value_1 != value) || key < low || key > high ||
                    Mod(key - pos, P) != 0)
                    continue;
                searched[static_cast<std::size_t>((key - pos) / P - first)] = 1;
            }
        }
        for (i64 nz = first; nz < last; ++nz) {
            if (!searched[static_cast<std::size_t>(nz - first)])
                continue;
            const i64 found = Search(nz * P + pos, endRaster, value, outPass);
            if (found >= 0) {
                *outNozzle = nz;
                return found;
            }
        }
        return -1;
    }
};

// A pass of a POL-priority walk over a table's nozzles: it marks [first, last) (index from first, its
// POL number), then clears the nozzles of state 2 in [left, first) and of state 3 in [last, right).
struct PriorityPass
{
    i64 first, last, left, right;
    std::int16_t pol;
};

// A head table's nozzle arrays, `nozzles` long.
struct PriorityTable
{
    std::uint8_t* state;
    std::int32_t* index;
    std::int16_t* head;
    std::int16_t* pol;
    i64 nozzles;
};

// Applies `passes` as if in turn, the marks of state m and head `head`, a cleared nozzle taking state 0,
// index 0, head 0 and POL -1; returns the nozzles written, [lo, hi). Each nozzle's last mark stands
// unless a later pass clears its state m, and a nozzle no pass marks keeps its state 2 (3) unless any
// pass clears state 2 (3) there: the passes are taken last first through the nozzles not yet taken, once
// for the marks and once each for the clears of states 2 and 3, so the walk costs its passes and the
// nozzles they reach, not its passes times their ranges.
inline std::pair<i64, i64> ApplyPriority(const std::vector<PriorityPass>& passes, std::uint8_t m,
                                         std::int16_t head, const PriorityTable& t)
{
    auto clip = [&](i64 a, i64 b) {
        return std::make_pair(std::max<i64>(a, 0), std::min<i64>(b, t.nozzles));
    };
    i64 lo = t.nozzles, hi = 0;
    for (const PriorityPass& p : passes)
        for (const auto& [a, b] : {clip(p.first, p.last), clip(p.left, p.first), clip(p.last, p.right)})
            if (a < b) {
                lo = std::min(lo, a);
                hi = std::max(hi, b);
            }
    if (lo >= hi)
        return {0, 0};
    const auto span = static_cast<std::size_t>(hi - lo);
    // Per nozzle, the last pass marking it and the last clearing states 2 and 3 there (-1: none).
    thread_local std::vector<i64> owner[3], next;
    // A clear of a state neither the marks set nor any nozzle held before changes nothing: not walked.
    const bool clears[3] = {true, m == 2 || std::find(t.state + lo, t.state + hi, 2) != t.state + hi,
                            m == 3 || std::find(t.state + lo, t.state + hi, 3) != t.state + hi};
    for (int w = 0; w < 3; ++w) {
        owner[w].assign(span, -1);
        if (!clears[w])
            continue;
        next.resize(span + 1);
        for (std::size_t k = 0; k <= span; ++k)
            next[k] = static_cast<i64>(k);
        auto find = [&](i64 k) {
            while (next[static_cast<std::size_t>(k)] != k) {
                i64& up = next[static_cast<std::size_t>(k)];
                up = next[static_cast<std::size_t>(up)];
                k = up;
            }
            return k;
        };
        for (auto i = static_cast<i64>(passes.size()) - 1; i >= 0; --i) {
            const PriorityPass& p = passes[static_cast<std::size_t>(i)];
            const auto [a, b] = w == 0   ? clip(p.first, p.last)
                                : w == 1 ? clip(p.left, p.first)
                                         : clip(p.last, p.right);
            for (i64 k = a < b ? find(a - lo) : 0; a < b && k < b - lo; k = find(k + 1)) {
                owner[w][static_cast<std::size_t>(k)] = i;
                next[static_cast<std::size_t>(k)] = k + 1;
            }
        }
    }
    i64 wLo = t.nozzles, wHi = 0;
    for (i64 n = lo; n < hi; ++n) {
        const auto k = static_cast<std::size_t>(n - lo);
        const i64 mark = owner[0][k], clear2 = owner[1][k], clear3 = owner[2][k];
        bool cleared;
        if (mark >= 0) {
            cleared = (m == 2 && clear2 > mark) || (m == 3 && clear3 > mark);
            if (!cleared) {
                const PriorityPass& p = passes[static_cast<std::size_t>(mark)];
                t.state[n] = m;
                t.index[n] = static_cast<std::int32_t>(n - p.first);
                t.head[n] = head;
                t.pol[n] = p.pol;
            }
        } else {
            cleared = (t.state[n] == 2 && clear2 >= 0) || (t.state[n] == 3 && clear3 >= 0);
        }
        if (cleared) {
            t.state[n] = 0;
            t.index[n] = 0;
            t.head[n] = 0;
            t.pol[n] = -1;
        }
        if (mark >= 0 || cleared) {
            wLo = std::min(wLo, n);
            wHi = std::max(wHi, n + 1);
        }
    }
    return {wLo, std::max(wLo, wHi)};
}

inline std::int16_t List1(const MLES_LAYER_WORK& y, i64 j)
{
    return ListAt(y.list_1, y.list_1_phase + j);
}

inline std::int16_t List2(const MLES_LAYER_WORK& y, i64 j)
{
    return ListAt(y.list_2, y.list_2_phase + j);
}

inline std::int16_t PolAt(const MLES_LAYER& y, i64 step)
{
    return y.pol_no.empty() ? -1 : y.pol_no[static_cast<std::size_t>(Mod(step, y.step_num))];
}

inline const MLES_LAYER_WORK* LayerAt(const MLES_WL_LOGIC& s, std::int32_t i)
{
    return i < 0 ? nullptr : &s.layers[static_cast<std::size_t>(i)];
}

// Where the walk of footer layer F starts: its start moved by the footer shift.
inline i64 FooterFrom(const MLES_WL_LOGIC& s, const MLES_LAYER_WORK& F)
{
    return static_cast<i64>(F.start_position) + s.footer_shift;
}

// The layer that places the passes of section c0 to c3: the last one whose role appends the pass (state 1)
// there. Null elsewhere.
inline const MLES_LAYER_WORK* PlacingLayer(const MLES_WL_LOGIC& s, int section)
{
    static const int kRoles[] = {0, 9, 1, 6};
    const MLES_LAYER_WORK* y = nullptr;
    if (section >= MLE_C0 && section <= MLE_C3)
        for (const MLES_LAYER_WORK& x : s.layers)
            if (Role(x) == kRoles[section])
                y = &x;
    return y;
}

// Section of pass p (MLE_SECTIONS past the last) and its number within it.
inline int SectionOfPass(const MLES_WL_LOGIC& s, i64 p, i64* q)
{
    int c = 0;
    for (; c < MLE_SECTIONS && p >= s.count[c]; ++c)
        p -= s.count[c];
    *q = p;
    return c;
}

// The position of pass p of sections c0 to c3 without its head table (in the repeating form of c2 alone,
// whose passes serve themselves); false elsewhere.
inline bool PlacedPass(const MLES_WL_LOGIC& s, i64 p, i64* pos)
{
    i64 q = 0;
    const int c = SectionOfPass(s, p, &q);
    const MLES_LAYER_WORK* y = PlacingLayer(s, c);
    if (!y || p < 0 || ((s.logic->logic_flags & 0x100) && c != MLE_C2))
        return false;
    *pos = WalkPos(*y, y->start_position, q);
    return true;
}

// The nozzles of the whole head a pass may print from (the heads' nozzles, or the step ranges' where they
// reach further).
inline i64 PassNozzles(const MLES_WL_LOGIC& s, const MLES_VIRTUAL_HEAD& vh, const MLES_HEAD_INFO& heads)
{
    i64 n = s.max_nozzle;
    if (!vh.head_start.empty() && !heads.nozzle_num.empty())
        n = std::max<i64>(n, static_cast<i64>(vh.head_start.back()) + heads.nozzle_num.back());
    return n;
}

// Whether a pass at pos places no nozzle of any page ink on rasters [first, end): ink i's `nozzles` nozzles
// land from pos plus its offset on, a pitch apart. Such a pass prints none of them.
inline bool MissesRasters(const MLES_OFFSET& o, i64 pos, i64 pitch, i64 nozzles, i64 first, i64 end)
{
    for (std::int16_t i = 0; i < o.page_ink_num; ++i) {
        const i64 top = pos + o.offset[o.distinct_of[i]];
        const i64 n = std::max<i64>(CeilDiv(first - top, pitch), 0);
        if (n < nozzles && top + n * pitch < end)
            return false;
    }
    return true;
}

} // namespace sched
} // namespace wl
