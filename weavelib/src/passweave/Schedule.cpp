// Schedule construction: layer checks, anchoring to the page, moving ranges, layer parameters,
// section counts and the footer, dummy and fixed-transport tables.
#include "Schedule.h"
#include "ScheduleDetail.h"

#include "lw/Guard.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <numeric>
#include <set>

namespace wl {
namespace {

using namespace sched;

[[noreturn]] void Refuse(std::int32_t code)
{
    throw code;
}

// The sums of a pattern's walks.
struct PatternWalk
{
    i64 sum = 0;  // walked sum
    int stop = 0; // entry where the walk stopped
};

// Walks table t (cyclic or not) from entry `from` while the next entry fits into limit.
PatternWalk WalkTable(const std::vector<std::int16_t>& t, int from, i64 limit, bool cyclic)
{
    PatternWalk w;
    w.stop = from;
    const int n = static_cast<int>(t.size());
    if (n == 0)
        return w;
    // A cyclic walk of a positive cycle below its cycle ends within a few rounds; bound it anyway.
    const i64 cap = static_cast<i64>(n) * 64 + 64;
    for (i64 k = 0; k < cap; ++k) {
        if (!cyclic && w.stop >= n)
            return w;
        const i64 next = t[static_cast<std::size_t>(w.stop % n)];
        if (w.sum + next > limit)
            return w;
        w.sum += next;
        ++w.stop;
    }
    Refuse(MLE_ERR_PATTERN);
}

i64 Cycle(const MLES_PATTERN& p)
{
    i64 s = 0;
    for (std::int16_t v : p.tables[0])
        s += v;
    return s;
}

std::int16_t TableAt(const MLES_PATTERN& p, int table, i64 i)
{
    return ListAt(p.tables[table], i);
}

void NeedPattern(const MLES_PATTERN& p)
{
    if (p.length <= 0 || p.tables[0].empty() || Cycle(p) <= 0)
        Refuse(MLE_ERR_PATTERN);
}

// Walks of a cyclic table of positive sum that take entries while their running sum stays within a
// limit, each in work of the table's logarithm: prefix sums over two rounds of the table and a tree of
// their maxima find the first entry that would pass the limit.
class FittingWalk
{
public:
    explicit FittingWalk(const std::vector<std::int16_t>& t) : n_(static_cast<i64>(t.size()))
    {
        pre_.assign(static_cast<std::size_t>(2 * n_ + 1), 0);
        for (i64 i = 0; i < 2 * n_; ++i)
            pre_[static_cast<std::size_t>(i + 1)] =
                pre_[static_cast<std::size_t>(i)] + t[static_cast<std::size_t>(i % n_)];
        cycle_ = pre_[static_cast<std::size_t>(n_)];
        while (leaves_ < pre_.size())
            leaves_ *= 2;
        tree_.assign(2 * leaves_, INT64_MIN);
        std::copy(pre_.begin(), pre_.end(), tree_.begin() + static_cast<std::ptrdiff_t>(leaves_));
        for (std::size_t i = leaves_; i-- > 1;)
            tree_[i] = std::max(tree_[2 * i], tree_[2 * i + 1]);
    }

    // The entries taken from entry `from` on (cyclic) while their running sum stays within `limit`, at
    // most `most`: the first count whose sum passes it, less one.
    i64 Taken(i64 from, i64 limit, i64 most) const
    {
        const i64 r = Mod(from, n_);
        const i64 g = limit + pre_[static_cast<std::size_t>(r)];
        // Counts of q rounds and u entries (1 <= u <= n) sum to q x cycle + pre[r + u] - pre[r].
        const i64 top =
            Max(1, static_cast<std::size_t>(r + 1), static_cast<std::size_t>(r + n_), 0, leaves_ - 1);
        const i64 q = top > g ? 0 : (g - top) / cycle_ + 1;
        const i64 u = First(1, static_cast<std::size_t>(r + 1), static_cast<std::size_t>(r + n_),
                            g - q * cycle_, 0, leaves_ - 1);
        return std::min(q * n_ + (u - r) - 1, most);
    }

private:
    i64 Max(std::size_t node, std::size_t lo, std::size_t hi, std::size_t nl, std::size_t nr) const
    {
        if (hi < nl || nr < lo)
            return INT64_MIN;
        if (lo <= nl && nr <= hi)
            return tree_[node];
        const std::size_t mid = (nl + nr) / 2;
        return std::max(Max(2 * node, lo, hi, nl, mid), Max(2 * node + 1, lo, hi, mid + 1, nr));
    }

    // The first index of [lo, hi] whose prefix sum passes x (one exists).
    i64 First(std::size_t node, std::size_t lo, std::size_t hi, i64 x, std::size_t nl, std::size_t nr) const
    {
        if (hi < nl || nr < lo || tree_[node] <= x)
            return -1;
        if (nl == nr)
            return static_cast<i64>(nl);
        const std::size_t mid = (nl + nr) / 2;
        const i64 left = First(2 * node, lo, hi, x, nl, mid);
        return left >= 0 ? left : First(2 * node + 1, lo, hi, x, mid + 1, nr);
    }

    i64 n_;
    i64 cycle_ = 0;
    std::size_t leaves_ = 1;
    std::vector<i64> pre_;
    std::vector<i64> tree_;
};

// For each of n entries, the next later one with the same key among those `counted` accepts (n when
// none): a search for the next entry on the same pitch grid (and of the same value) goes there at once.
template <class Key, class Counted>
std::vector<std::size_t> NextWithKey(std::size_t n, Key key, Counted counted)
{
    std::vector<std::size_t> next(n, n);
    std::map<decltype(key(std::size_t{0})), std::size_t> seen;
    for (std::size_t i = n; i-- > 0;) {
        const auto k = key(i);
        if (const auto it = seen.find(k); it != seen.end())
            next[i] = it->second;
        if (counted(i))
            seen[k] = i;
    }
    return next;
}

} // namespace

void ClearWrittenNozzles(MLES_VIRTUAL_HEAD& head)
{
    auto clear = [&](auto& v, int byte) {
        const auto size = static_cast<i64>(v.size());
        const i64 a = std::min<i64>(std::max<i64>(head.written.start, 0), size);
        const i64 b = std::min<i64>(std::max<i64>(head.written.end, a), size);
        if (a < b)
            std::memset(v.data() + a, byte, static_cast<std::size_t>(b - a) * sizeof(v[0]));
    };
    clear(head.index, 0);
    clear(head.head, 0);
    clear(head.pol, 0xff);
    clear(head.state, 0);
    head.written = {INT32_MAX, 0};
}

void SizeHeadArrays(const MLES_WL_LOGIC& s, const MLES_RESOURCE& resource, MLES_VIRTUAL_HEAD& head)
{
    const auto n = static_cast<std::size_t>(std::max<std::int32_t>(s.max_nozzle, 1));
    if (head.index.size() == n && head.head.size() == n && head.pol.size() == n && head.state.size() == n) {
        // Only the nozzles a head table wrote since the last clear hold other values.
        ClearWrittenNozzles(head);
    } else {
        head.index.assign(n, 0);
        head.head.assign(n, 0);
        head.pol.assign(n, -1);
        head.state.assign(n, 0);
    }
    head.heads.assign(static_cast<std::size_t>(resource.head.head_num), MLES_HEAD{});
    head.head_value.assign(static_cast<std::size_t>(resource.head.head_num), 0);
}

namespace {

class Builder
{
public:
    Builder(MLES_WL_LOGIC& s, i64 page, const MLES_OFFSET& layout, MLES_VIRTUAL_HEAD& head,
            const MLES_RESOURCE& res, bool allocate)
        : s_(s), page_(page), layout_(layout), head_(head), res_(res), allocate_(allocate), l_(*s.logic),
          P_(s.logic->nozzle_pitch)
    {
    }

    void Run()
    {
        Check();
        Survey();
        TransportLayers();
        // The footer moves up by the smallest ink offset, except behind fixed-transport passes: those keep
        // the normal grid (their table is the dummy passes'), and a footer moved above their last pass
        // would move the paper back or print their rasters again. It runs on to the page end instead.
        const i64 m0 = s_.k10 >= 0 ? 0 : std::min<i64>(layout_.offset[layout_.min_index], 0);
        s_.m0 = static_cast<std::int32_t>(m0);
        s_.footer_shift = s_.m0;
        Anchor anchor = (l_.logic_flags & 0x40) ? AnchorAdjusted() : AnchorPlain();
        const bool fixedForm = (l_.logic_flags & 0x21) == 0x21 || ((l_.logic_flags & 0x40) && s_.k10 >= 0);
        MovingRange(anchor, fixedForm);
        TransportAtHandOver(fixedForm, anchor.fixedPhase);
        LayerParam(m0, anchor.fixedPhase, anchor.footerPhase);
        s_.footer_offset = static_cast<std::int32_t>(page_ - anchor.a);
        s_.footer_cycle = static_cast<std::int32_t>(anchor.d);
        DummyRecord();
        Sections(m0);
        RepeatingServed();
        DummyValues();
        Bound();
    }

private:
    struct Anchor
    {
        i64 a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
        i64 fixedPhase = 0, footerPhase = 0;
    };

    // Pattern B's shift f moves the fixed-transport layers (and the anchors that follow them) by f rasters.
    // Shifted down (f above 0) they would stand below the hand-over (TransportAtHandOver): they stay at it,
    // and so do the footer anchors of the fixed-transport forms, which take f as 0.
    static i64 TransportShift(i64 f) { return std::min<i64>(f, 0); }

    // The fixed-transport passes take the normal weave over where its next pass would stand (the
    // hand-over). Their table takes each dummy pass over from a nozzle that lands on its first raster, so
    // a first fixed-transport pass placed below the hand-over (a pattern B whose cycle is not the normal
    // feed's, or a shift down) leaves the rasters between to no pass: the fixed-transport layers move up
    // to the hand-over, their end with them where it moved with their start.
    void TransportAtHandOver(bool fixedForm, i64 fixedPhase)
    {
        const MLES_LAYER_WORK* n = N();
        if (s_.k10 < 0 || !n || n->end_position < n->start_position)
            return;
        const i64 passes = WalkCount(*n, n->start_position);
        const i64 handOver = WalkPos(*n, n->start_position, passes);
        const i64 last = WalkPos(*n, n->start_position, passes - 1);
        // Walked from the phase the layer parameters give it.
        MLES_LAYER_WORK K10 = s_.layers[static_cast<std::size_t>(s_.k10)];
        K10.phase = static_cast<std::int32_t>(Mod(fixedPhase, K10.step_num));
        const i64 start = K10.start_position;
        // Shifted up past the last normal pass, a fixed-transport pass that reaches the rasters the normal
        // passes leave would print them before that pass, from higher up (the paper fed back, rasters
        // printed by both): the layers move down to that pass. Passes up there that reach none print
        // nothing.
        const i64 down = start > handOver                                        ? start - handOver
                         : start < last && ReachesLeftRasters(K10, last, passes) ? start - last
                                                                                 : 0;
        if (down == 0)
            return;
        const bool tied = down < 0 && (l_.logic_flags & 0x22) == 0x22;
        for (MLES_LAYER_WORK& y : s_.layers) {
            if (y.kind != 10 && y.kind != 12)
                continue;
            y.start_position = Clamp32(y.start_position - down);
            if (fixedForm || tied)
                y.end_position = Clamp32(y.end_position - down);
            else if (down < 0)
                y.end_position = std::max(y.end_position, y.start_position);
        }
    }

    // The first raster a nozzle prints on the page for some page ink (counted as the pass position is).
    i64 PageTop() const
    {
        i64 lead = INT64_MIN;
        for (int i = 0; i < layout_.page_ink_num; ++i)
            lead = std::max<i64>(lead, layout_.offset[layout_.distinct_of[i]] +
                                           static_cast<i64>(layout_.layer[i]) * P_);
        return lead == INT64_MIN ? 0 : -lead;
    }

    // Whether a pass of the fixed-transport layer standing above `last` (the last normal pass, the
    // `passes`-th) reaches the first raster the dummy passes hold after the normal ones.
    bool ReachesLeftRasters(const MLES_LAYER_WORK& K10, i64 last, i64 passes) const
    {
        const MLES_LAYER_WORK* D = nullptr;
        for (const MLES_LAYER_WORK& y : s_.layers)
            if (!D && Role(y) == 5)
                D = &y;
        if (!D)
            return false;
        // Rasters above the page print nothing: a pass reaching only those is harmless.
        const i64 top = std::max(WalkPos(*D, D->start_position, passes) +
                                     static_cast<i64>(RangeAt(*D, StepOf(*D, passes)).first) * P_,
                                 PageTop());
        i64 reach = 0;
        for (const MLES_NOZZLE_RANGE& r : K10.nozzle_range)
            reach = std::max<i64>(reach, static_cast<i64>(r.last) - 1);
        // Only passes within a head's reach of that raster can reach it; a few cycles of them at most.
        const i64 from = FirstPassFrom(K10, K10.start_position, top - reach * P_);
        const i64 most = (reach * P_ / K10.cycle_length + 2) * K10.step_num;
        i64 pos = WalkPos(K10, K10.start_position, from);
        for (i64 j = from; j < from + most && pos < last; pos += FeedAt(K10, K10.phase + j), ++j) {
            const MLES_NOZZLE_RANGE& r = RangeAt(K10, StepOf(K10, j));
            if (r.first < r.last && pos + (static_cast<i64>(r.last) - 1) * P_ >= top)
                return true;
        }
        return false;
    }

    // The fixed-transport passes take the dummy rasters whole up to their entries' first split; the rest
    // stays with the dummy passes for a later pass, which takes it over from a nozzle that lands on its
    // first raster. A footer anchored below that raster (a fixed-transport span fixed against its own
    // start, or a footer placed past the fixed-transport walk) leaves the rasters between to no pass, and
    // a last entry's second part without its first: the footer layers move up so that their first pass
    // lands its first nozzle there, no higher than the last fixed-transport pass (its place at the most,
    // the footer pass then printing the first parts of that pass's second ones; else to the place the
    // next fixed-transport pass would take).
    void FooterAtTransportEnd()
    {
        const MLES_LAYER_WORK& K10 = s_.layers[static_cast<std::size_t>(s_.k10)];
        MLES_LAYER_WORK& F = s_.layers[static_cast<std::size_t>(s_.k2)];
        const i64 c4 = s_.count[MLE_C4];
        i64 left = INT64_MIN;
        for (const MLES_FTRANS_ENTRY& t : s_.ftrans)
            if (t.first < t.last)
                left = std::max<i64>(left, t.position + static_cast<i64>(t.split_1) * P_);
        // Where no fixed-transport pass prints (they stand where the normal passes end, reaching none of
        // the dummy passes' rasters), the footer takes the dummy passes over from their first raster.
        if (left == INT64_MIN)
            left = DummyTop();
        if (c4 <= 0 || left == INT64_MIN)
            return;
        const i64 last = WalkPos(K10, K10.start_position, c4 - 1);
        i64 to = left - static_cast<i64>(RangeAt(F, StepOf(F, 0)).first) * P_;
        if (to < last)
            to = last + FeedAt(K10, K10.phase + c4 - 1);
        const i64 up = FooterFrom(s_, F) - to;
        if (up <= 0)
            return;
        for (MLES_LAYER_WORK& y : s_.layers)
            if (y.kind == 2 || Role(y) == 17)
                y.start_position = Clamp32(y.start_position - up);
        // Walked from there, the footer still runs on to the page end.
        FooterToPageEnd();
        s_.count[MLE_C5] = static_cast<std::int32_t>(SectionPasses(F, FooterFrom(s_, F)));
        s_.section_start[MLE_C5] = static_cast<std::int32_t>(FooterFrom(s_, F));
        s_.footer.assign(static_cast<std::size_t>(s_.count[MLE_C5]), MLES_FOOTER_ENTRY{});
    }

    // The first raster the dummy passes still hold (INT64_MIN when they hold none).
    i64 DummyTop() const
    {
        if (dummies_.empty())
            return INT64_MIN;
        const MLES_LAYER_WORK& D = s_.layers[static_cast<std::size_t>(dummies_.front())];
        const auto count = static_cast<i64>(dummies_.size());
        const i64 base = s_.count[MLE_C2];
        i64 top = INT64_MAX;
        for (i64 j = 0; j < s_.dummy_pass_num; ++j) {
            const i64 pos = WalkPos(D, D.start_position, base + j);
            // A later pass holds no raster above its position: past the best found, none is higher.
            if (pos > D.end_position || pos >= top)
                break;
            for (i64 i = 0; i < count; ++i) {
                const MLES_FOOTER_ENTRY& e = dummy_[static_cast<std::size_t>(i + j * count)];
                if (e.first < e.last)
                    top = std::min<i64>(top, pos + static_cast<i64>(e.first) * P_);
            }
        }
        return top == INT64_MAX ? INT64_MIN : top;
    }

    // Refuses logics the walks cannot handle.
    void Check()
    {
        if (P_ <= 0)
            Refuse(MLE_ERR_LOGIC);
        i64 nozzles = 0;
        for (std::int16_t n : res_.head.nozzle_num)
            nozzles += n;
        for (MLES_LAYER_WORK& y : s_.layers) {
            // Kind 21 is a list source of the footer values, not a head's layer.
            if (y.kind < 0 || (y.kind != 21 && HeadOf(y) >= res_.head.head_num) || y.step_num <= 0 ||
                y.feed.size() != static_cast<std::size_t>(y.step_num) ||
                y.nozzle_range.size() != static_cast<std::size_t>(y.step_num))
                Refuse(MLE_ERR_LOGIC);
            i64 cycle = 0;
            for (std::int16_t f : y.feed)
                cycle += f;
            if (cycle <= 0)
                Refuse(MLE_ERR_PATTERN);
            y.cycle_length = static_cast<std::int32_t>(cycle);
            for (const MLES_NOZZLE_RANGE& r : y.nozzle_range)
                if (r.first < 0 || r.last < r.first || r.last > nozzles)
                    Refuse(MLE_ERR_LOGIC);
        }
        // A head spanning more than a million rasters is no head; refusing it keeps every walk short.
        ModelCount(P_ * nozzles, kMaxHeadRasters);
    }

    // A fixed-transport logic needs a footer layer: without one the rasters its passes leave to a later
    // pass go to none. Where the shared widths come from the overlap layers (flag 0x10, outside the
    // repeating form, which prints no fixed-transport table), it needs the second fixed-transport layer
    // too: its POL numbers mask the two parts of a shared raster, which without them both print whole.
    void TransportLayers() const
    {
        if (s_.k10 >= 0 && (s_.k2 < 0 || ((l_.logic_flags & 0x110) == 0x10 && s_.k12 < 0)))
            Refuse(MLE_ERR_LOGIC);
    }

    // Step 1: cycle lengths, max_nozzle, layers by kind, dummy layers.
    void Survey()
    {
        for (int& c : s_.count)
            c = 0;
        s_.max_nozzle = 0;
        s_.pol_repeat = 1;
        dummies_.clear();
        for (std::size_t i = 0; i < s_.layers.size(); ++i) {
            MLES_LAYER_WORK& y = s_.layers[i];
            y.phase = y.list_1_phase = y.list_2_phase = 0;
            for (const MLES_NOZZLE_RANGE& r : y.nozzle_range)
                s_.max_nozzle = std::max<std::int32_t>(s_.max_nozzle, r.last);
            const auto idx = static_cast<std::int32_t>(i);
            switch (y.kind) {
            case 0:
                s_.k0 = idx;
                break;
            case 9:
                s_.k9 = idx;
                break;
            case 1:
                s_.k1 = idx;
                break;
            case 21:
                s_.k21 = idx;
                break;
            case 3:
                s_.k3 = idx;
                break;
            case 4:
                s_.k4 = idx;
                break;
            case 6:
                s_.k6 = idx;
                break;
            case 7:
                s_.k7 = idx;
                break;
            case 10:
                s_.k10 = idx;
                break;
            case 12:
                s_.k12 = idx;
                break;
            case 2:
                s_.k2 = idx;
                break;
            default:
                break;
            }
        }
        // Step 2: the per-nozzle and per-head arrays.
        SizeHeadArrays(s_, res_, head_);
    }

    const MLES_LAYER_WORK* N() const { return LayerAt(s_, s_.k1); }
    i64 Start(std::int32_t k) const
    {
        return k < 0 ? 0 : s_.layers[static_cast<std::size_t>(k)].start_position;
    }

    // Step 4: anchoring without the adjusted footer.
    Anchor AnchorPlain()
    {
        Anchor r;
        const MLES_PATTERN& A = l_.pattern_a;
        const i64 sN = Start(s_.k1), sF = Start(s_.k2);
        const i64 L = (l_.logic_flags & 0x04) || !N() ? 0 : N()->feed.back();
        i64 x = 0, h = 0, phaseA = 0, bPrime = 0;
        // A logic whose layers never refer to the page end (no footer, K6 or K10 layer) needs no
        // anchor; it runs without pattern A.
        const bool needsAnchor = s_.k2 >= 0 || s_.k6 >= 0 || s_.k10 >= 0 || A.length > 0;
        if (!needsAnchor)
            return r;
        NeedPattern(A);
        const i64 cycA = Cycle(A);
        if (s_.k6 < 0 && s_.k10 < 0) {
            const i64 v = page_ - sN + sF + l_.start_offset;
            if (v < 0)
                Refuse(MLE_ERR_PAGE_SHORT);
            x = Mod(v, cycA);
        } else if (s_.k10 < 0) {
            const MLES_PATTERN& C = l_.pattern_c;
            const i64 cycC = Cycle(C) == 0 ? 1 : Cycle(C);
            if (cycC < 0)
                Refuse(MLE_ERR_PATTERN);
            const i64 sK6 = Start(s_.k6);
            const i64 v = L + page_ - sN + sK6 + l_.start_offset;
            if (v < 0)
                Refuse(MLE_ERR_PAGE_SHORT);
            r.d = Mod(v, cycC);
            const PatternWalk wc = WalkTable(C.tables[0], 0, r.d, false);
            r.e = wc.sum;
            i64 g = 0;
            for (int k = 0; k < wc.stop; ++k)
                g += TableAt(C, 1, k);
            const int i = wc.stop;
            r.f = i < static_cast<int>(C.tables[1].size()) ? C.tables[1][static_cast<std::size_t>(i)] : 0;
            r.fixedPhase =
                i < static_cast<int>(C.tables[2].size()) ? C.tables[2][static_cast<std::size_t>(i)] : 0;
            x = Mod(sF - sK6 + (r.d - r.e), cycA);
            const int from = i < static_cast<int>(C.tables[1].size()) ? i : 0;
            h = WalkTable(C.tables[1], from, x, true).sum;
            const i64 y = Mod(g + h, cycA);
            if (y > 0) {
                i64 sum = 0;
                while (sum < y && phaseA < static_cast<i64>(A.tables[0].size()) * 64) {
                    sum += TableAt(A, 0, phaseA);
                    ++phaseA;
                }
            } else {
                x = h = phaseA = 0;
            }
        } else {
            const MLES_PATTERN& B = l_.pattern_b;
            NeedPattern(B);
            const MLES_LAYER_WORK& K10 = s_.layers[static_cast<std::size_t>(s_.k10)];
            const i64 sK10 = K10.start_position;
            const i64 v = L + page_ - sN + sK10 + l_.start_offset;
            if (v < 0)
                Refuse(MLE_ERR_PAGE_SHORT);
            r.d = Mod(v, Cycle(B));
            const PatternWalk wb = WalkTable(B.tables[0], 0, r.d, true);
            r.e = wb.sum;
            const i64 rem = r.d - r.e;
            const int i = wb.stop;
            r.f = TableAt(B, 2, i) + (TableAt(B, 1, i) != 0 ? rem : 0);
            r.f = TransportShift(r.f);
            r.fixedPhase = Mod(TableAt(B, 3, i), K10.step_num);
            if (!(l_.logic_flags & 0x20)) {
                // K10's feeds from its last step up to the step before the fixed phase.
                // Each takes at most 4,096 entries (a table of zero entries would take them forever).
                const i64 steps = Mod(r.fixedPhase - (K10.step_num - 1), K10.step_num);
                const FittingWalk walk(A.tables[0]);
                i64 a = 0;
                for (i64 k = 0; k < steps; ++k)
                    a += walk.Taken(phaseA + a, FeedAt(K10, K10.step_num - 1 + k), 4096);
                phaseA = a;
                r.fixedPhase += 1;
                x = Mod(rem - sK10 + sF, cycA);
                h = 0;
            } else {
                x = r.d;
                phaseA = 0;
                h = 0;
                if (l_.logic_flags & 0x02) {
                    const i64 n = WalkCount(K10, K10.start_position);
                    bPrime = FeedSum(K10, r.fixedPhase + 1, n - r.fixedPhase - 1);
                    phaseA = Mod(n, K10.step_num);
                    r.fixedPhase += 1;
                    x = 0;
                }
            }
        }
        const PatternWalk wa = WalkTable(A.tables[0], static_cast<int>(Mod(phaseA, A.length)), x - h, true);
        r.b = wa.sum;
        const int i = wa.stop;
        r.c = TableAt(A, 2, i) + (TableAt(A, 1, i) != 0 ? x - r.b : 0);
        r.footerPhase = TableAt(A, 3, i);
        r.a = x - h;
        if ((l_.logic_flags & 0x22) == 0x22 && s_.k10 >= 0) {
            r.a = r.d - r.f - r.e;
            MLES_LAYER_WORK& K10 = s_.layers[static_cast<std::size_t>(s_.k10)];
            K10.end_position = K10.start_position;
            r.b = bPrime;
        }
        return r;
    }

    // Step 5: anchoring with the adjusted footer.
    Anchor AnchorAdjusted()
    {
        Anchor r;
        const MLES_LAYER_WORK* n = N();
        if (!n)
            Refuse(MLE_ERR_LOGIC);
        s_.delta.resize(static_cast<std::size_t>(n->step_num));
        for (int j = 0; j < n->step_num; ++j)
            s_.delta[static_cast<std::size_t>(j)] =
                static_cast<std::int16_t>(n->feed[static_cast<std::size_t>(j)] - l_.extra_value_1);
        const i64 D = static_cast<i64>(s_.delta.size());
        const MLES_PATTERN& A = l_.pattern_a;
        NeedPattern(A);
        const i64 cycA = Cycle(A);
        const i64 sN = n->start_position, sF = Start(s_.k2);
        i64 u = 0, ds = 0;
        if (s_.k10 < 0) {
            const i64 v = sF + page_ - sN + l_.start_offset;
            if (v < 0)
                Refuse(MLE_ERR_PAGE_SHORT);
            u = Mod(v, cycA);
        } else {
            const MLES_PATTERN& B = l_.pattern_b;
            NeedPattern(B);
            MLES_LAYER_WORK& K10 = s_.layers[static_cast<std::size_t>(s_.k10)];
            const i64 sK10 = K10.start_position;
            const i64 v = page_ - sN + l_.start_offset + sK10;
            if (v < 0)
                Refuse(MLE_ERR_PAGE_SHORT);
            r.d = Mod(v, Cycle(B));
            const PatternWalk wb = WalkTable(B.tables[0], 0, r.d, true);
            r.e = wb.sum;
            const int i = wb.stop;
            const i64 rem = TableAt(B, 1, i) == 0 ? 0 : r.d - r.e;
            r.fixedPhase = TableAt(B, 3, i);
            ds = DeltaStart(*n, r.e);
            for (MLES_LAYER_WORK& y : s_.layers) {
                if (y.kind != 10 && y.kind != 12)
                    continue;
                for (int j = 0; j < y.step_num; ++j) {
                    std::int16_t& f = y.feed[static_cast<std::size_t>(Mod(r.fixedPhase + j, y.step_num))];
                    f = static_cast<std::int16_t>(f + s_.delta[static_cast<std::size_t>(Mod(ds + j, D))]);
                }
            }
            r.f = TableAt(B, 2, i) + rem;
            r.f = TransportShift(r.f);
            const auto w =
                static_cast<std::int16_t>(FeedSum(K10, r.fixedPhase, std::max(l_.extra_value_2 - 1, 0)));
            if (w < 0)
                Refuse(MLE_ERR_FOOTER_SPAN);
            const i64 z = FeedSum(K10, 0, K10.step_num);
            for (MLES_LAYER_WORK& y : s_.layers) {
                if (y.kind == 10 || y.kind == 12 || Role(y) == 19) {
                    y.end_position = static_cast<std::int32_t>(y.start_position + w);
                    y.cycle_length = static_cast<std::int32_t>(z);
                }
            }
            if (z <= 0)
                Refuse(MLE_ERR_PATTERN);
            u = r.d - sK10 - r.f - w + sF;
        }
        const PatternWalk wa = WalkTable(A.tables[0], 0, u, true);
        r.b = wa.sum;
        const int i = wa.stop;
        r.c = TableAt(A, 2, i) + (TableAt(A, 1, i) != 0 ? u - r.b : 0);
        r.footerPhase = TableAt(A, 3, i);
        const i64 footStart = s_.k10 < 0 ? DeltaStart(*n, r.b) : Mod(l_.extra_value_2 + ds, D);
        for (MLES_LAYER_WORK& y : s_.layers) {
            if (y.kind != 2)
                continue;
            if (y.step_num % D != 0)
                Refuse(MLE_ERR_FOOTER_SPAN);
            for (int j = 0; j < y.step_num; ++j) {
                std::int16_t& f = y.feed[static_cast<std::size_t>(Mod(r.footerPhase + j, y.step_num))];
                f = static_cast<std::int16_t>(f + s_.delta[static_cast<std::size_t>(Mod(footStart + j, D))]);
            }
            const auto sum = static_cast<std::int16_t>(FeedSum(y, 0, y.step_num));
            if (sum <= 0)
                Refuse(MLE_ERR_FOOTER_SPAN);
            y.cycle_length = sum;
        }
        r.a = u;
        return r;
    }

    // The step after the one whose running sum of N's feeds first exceeds v, modulo the delta length.
    i64 DeltaStart(const MLES_LAYER_WORK& n, i64 v) const
    {
        i64 sum = 0;
        i64 k = 0;
        for (; k < n.step_num * 64 + 64; ++k) {
            sum += FeedAt(n, k);
            if (sum > v)
                break;
        }
        return Mod(k + 1, static_cast<i64>(s_.delta.size()));
    }

    // Refuses a logic whose head tables would take too long. Each head table walks every layer's
    // passes within a head's reach of the pass; a section walks at least those passes around the
    // page's edges, whatever the page's length.
    void Bound() const
    {
        const i64 reach = 2 * static_cast<i64>(s_.max_nozzle) * P_;
        // A pass draws a block per head and page ink besides its nozzles.
        i64 perPass = s_.max_nozzle + static_cast<i64>(res_.head.head_num) * layout_.page_ink_num, edge = 0;
        for (const MLES_LAYER_WORK& y : s_.layers) {
            const i64 walk =
                ModelCount((reach / std::max<i64>(y.cycle_length, 1) + 2) * y.step_num, kMaxReachPasses);
            perPass += walk;
            edge = std::max(edge, walk);
        }
        ModelCount(edge * perPass, kMaxEdgeWork);
    }

    // Step 6.
    void MovingRange(const Anchor& r, bool fixedForm)
    {
        const bool k6 = s_.k6 >= 0, k10 = s_.k10 >= 0;
        const i64 page = page_;
        for (MLES_LAYER_WORK& y : s_.layers) {
            const int k = y.kind;
            i64 start = y.start_position, end = y.end_position;
            const bool transport = k == 10 || k == 12;
            if (start >= 0 || y.from_top) {
                start -= l_.start_offset;
            } else if (k == 2) {
                start += page - r.a + r.b + r.c;
            } else if (fixedForm ? transport : (k == 6 || k == 7 || k == 8 || transport || (k == 5 && k6))) {
                start += page - r.d + r.e + r.f;
            } else {
                start += page - r.a;
            }
            if (end == 0) {
                end = page - 1;
            } else if (end > 0) {
                end -= l_.start_offset;
            } else if (k == 2) {
                end += page - r.a + r.b + r.c;
            } else if (fixedForm && transport) {
                end += page - r.d + r.e + r.f;
            } else if ((k == 1 || k == 3 || k == 4) && (fixedForm || k6 || k10)) {
                end += page - r.d + r.e;
            } else {
                end += page - r.a + r.b;
            }
            y.start_position = Clamp32(start);
            y.end_position = Clamp32(end);
        }
    }

    // The footer passes run on until the first nozzle of every ink has passed the page's last raster
    // when their walk up to the footer's end would stop short of it: an anchor that leaves the end
    // short (a page length the footer's feed does not divide, an ink placed above the pass position)
    // would leave the last rasters to no pass. Passes beyond what the page needs print nothing and are
    // dropped when the footer is recounted.
    void FooterToPageEnd()
    {
        const i64 P = P_;
        for (MLES_LAYER_WORK& y : s_.layers) {
            if (y.kind != 2 && Role(y) != 17)
                continue;
            const i64 from = FooterFrom(s_, y);
            if (y.end_position < from)
                continue; // the page is too short for the layer: refused when counted
            i64 last = 0;
            for (const MLES_NOZZLE_RANGE& r : y.nozzle_range)
                last = std::max<i64>(last, r.last);
            const i64 lastPos = WalkPos(y, from, WalkCount(y, from) - 1);
            if ((last - 1 + ReachLayer()) * P + lastPos + ReachOffset() >= page_ - 1)
                continue;
            y.end_position = Clamp32(page_ - 1 - ReachOffset() - std::min<i64>(ReachLayer(), 0) * P);
        }
    }

    static std::int32_t Clamp32(i64 v)
    {
        if (v > INT32_MAX / 2 || v < INT32_MIN / 2)
            Refuse(MLE_ERR_LOGIC);
        return static_cast<std::int32_t>(v);
    }

    // Passes of the layer's walk from `from` (from its phase) whose position stays at or below its end.
    i64 WalkCount(const MLES_LAYER_WORK& y, i64 from) const
    {
        if (y.end_position < from)
            Refuse(MLE_ERR_PAGE_SHORT);
        const i64 span = y.end_position - from;
        i64 n = ModelCount((span / y.cycle_length) * y.step_num, kMaxPasses);
        i64 pos = from + (span / y.cycle_length) * y.cycle_length;
        for (i64 k = 0; pos <= y.end_position && k <= 2 * y.step_num; ++k) {
            ++n;
            pos += FeedAt(y, y.phase + k);
        }
        return n;
    }

    // Step 7.
    void LayerParam(i64 m0, i64 fixedPhase, i64 footerPhase)
    {
        const bool k6 = s_.k6 >= 0;
        for (MLES_LAYER_WORK& y : s_.layers) {
            const int k = y.kind, role = Role(y);
            if (k == 10 || k == 12 || role == 19)
                y.phase = static_cast<std::int32_t>(Mod(fixedPhase, y.step_num));
            else if (k == 2 || role == 17)
                y.phase = static_cast<std::int32_t>(Mod(footerPhase, y.step_num));
            else if (k6 && k >= 5 && k <= 8)
                y.phase = static_cast<std::int32_t>(Mod(fixedPhase, y.step_num));
        }
        FooterToPageEnd();
        std::vector<std::int32_t> dummyLayers;
        for (std::size_t i = 0; i < s_.layers.size(); ++i) {
            MLES_LAYER_WORK& y = s_.layers[i];
            const int k = y.kind;
            int section = -1;
            switch (k) {
            case 0:
                section = MLE_C0;
                break;
            case 9:
                section = MLE_C1;
                break;
            case 1:
                section = MLE_C2;
                break;
            case 6:
                section = MLE_C3;
                break;
            case 10:
                section = MLE_C4;
                break;
            case 2:
                section = MLE_C5;
                break;
            default:
                break;
            }
            if (section >= 0) {
                const i64 from = y.start_position + (k == 2 ? m0 : 0);
                // Passes whose first nozzle lies past the page for every ink print nothing: a
                // section never runs past them.
                s_.count[section] = static_cast<std::int32_t>(SectionPasses(y, from));
                s_.section_start[section] = static_cast<std::int32_t>(from);
                if (s_.count[section] > 0 && !PassedOver(section))
                    NearPage(y, from);
            }
            if (k == 5)
                dummyLayers.push_back(static_cast<std::int32_t>(i));
        }
        // A footer that would stand above the passes before it starts lower (it keeps at least that
        // pass, and runs on to the page end as before), and is counted again.
        if (const i64 shift = FooterShift(m0); shift != m0) {
            s_.footer_shift = static_cast<std::int32_t>(shift);
            for (MLES_LAYER_WORK& y : s_.layers)
                if (y.kind == 2 || Role(y) == 17)
                    y.end_position = Clamp32(std::max<i64>(y.end_position, FooterFrom(s_, y)));
            FooterToPageEnd();
            for (const MLES_LAYER_WORK& y : s_.layers) {
                if (y.kind == 2) {
                    s_.count[MLE_C5] = static_cast<std::int32_t>(SectionPasses(y, FooterFrom(s_, y)));
                    s_.section_start[MLE_C5] = static_cast<std::int32_t>(FooterFrom(s_, y));
                }
            }
        }
        const MLES_LAYER_WORK* n = N();
        for (std::int32_t i : dummyLayers) {
            MLES_LAYER_WORK& y = s_.layers[static_cast<std::size_t>(i)];
            const i64 passes = WalkCount(y, y.start_position + m0);
            const i64 base = k6 ? s_.count[MLE_C3] : s_.count[MLE_C2];
            // The dummy table holds the passes from `base` on.
            NearPage(y, y.start_position, base);
            // Dummy passes beyond a head's span past the last position that prints the page for some
            // ink print no raster of it (an ink placed above the others keeps the footer passes, which
            // take their rasters from the dummy passes, going that much further).
            const i64 reach =
                FirstPassFrom(y, y.start_position, Beyond() + static_cast<i64>(s_.max_nozzle) * P_);
            s_.dummy_pass_num = static_cast<std::int32_t>(std::min(passes, reach + 2 * y.step_num) - base);
            if (k6 && n) {
                y.list_1_phase = ListPhase(n->list_1_phase + s_.count[MLE_C2], y.list_1);
                y.list_2_phase = ListPhase(n->list_2_phase + s_.count[MLE_C2], y.list_2);
            }
        }
        for (MLES_LAYER_WORK& y : s_.layers)
            if (Role(y) == 5 && allocate_)
                dummies_.push_back(static_cast<std::int32_t>(&y - s_.layers.data()));
        for (MLES_LAYER_WORK& y : s_.layers) {
            const int k = y.kind;
            if (Role(y) == 5)
                continue;
            if (k == 3)
                s_.pol_repeat = RepeatCount(y);
            if ((k == 6 || k == 7 || k == 8) && n) {
                y.list_1_phase = ListPhase(n->list_1_phase + s_.count[MLE_C2], y.list_1);
                y.list_2_phase = ListPhase(n->list_2_phase + s_.count[MLE_C2], y.list_2);
            }
            if (k == 14 && n) {
                const i64 own = WalkCount(y, y.start_position);
                y.start_position = Clamp32(WalkPos(*n, n->start_position, s_.count[MLE_C2] - own));
                y.end_position = Clamp32(WalkPos(*n, n->start_position, s_.count[MLE_C2] - 1));
            }
        }
    }

    // Passes standing wholly above the page print nothing and send nothing. The drawing passes over those
    // of the normal sections at once where no step reads them one by one (in the repeating form only the
    // normal section's, whose passes serve themselves).
    bool PassedOver(int section) const
    {
        if (s_.passes_walked || section > MLE_C3)
            return false;
        return section == MLE_C2 || !(l_.logic_flags & 0x100);
    }

    // The fixed-transport, footer and dummy tables hold an entry per pass, and the passes the drawing walks
    // one by one each cost a head table: a walk with more passes wholly above the page than a head's reach
    // of them (from pass `skip` on) is refused as a layer range lying above the page. A start tens of
    // millions of rasters above a page of a few lines would cost millions of passes that print nothing.
    void NearPage(const MLES_LAYER_WORK& y, i64 from, i64 skip = 0) const
    {
        // How far below a pass's position its first nozzle prints, at most over the page inks.
        auto leadOf = [&](int i) {
            return layout_.offset[layout_.distinct_of[i]] + static_cast<i64>(layout_.layer[i]) * P_;
        };
        i64 lead = leadOf(0);
        for (int i = 1; i < layout_.page_ink_num; ++i)
            lead = std::max(lead, leadOf(i));
        const i64 highest = -(lead + (static_cast<i64>(s_.max_nozzle) - 1) * P_);
        ModelCount(FirstPassFrom(y, from, highest) - skip, kMaxReachPasses, MLE_ERR_PAGE_SHORT);
    }

    // Passes of a section's layer walked from `from`, up to the first that reaches no raster of the page.
    i64 SectionPasses(const MLES_LAYER_WORK& y, i64 from) const
    {
        return std::min(WalkCount(y, from), PassesBefore(y, from, Beyond()));
    }

    // The footer walks from its start moved by the smallest ink offset m0. Its passes take their
    // rasters from the dummy passes, which continue the passes before it on their grid, so a footer
    // moved above the last of those passes would print after it from higher up and feed the paper
    // back: it then starts lower by whole pitches, at or below that pass (every raster it takes lies
    // below that pass's position).
    i64 FooterShift(i64 m0) const
    {
        if (s_.k2 < 0 || (l_.logic_flags & 0x100))
            return m0;
        const i64 from = s_.layers[static_cast<std::size_t>(s_.k2)].start_position + m0;
        const std::int32_t layerOf[] = {s_.k0, s_.k9, s_.k1, s_.k6, s_.k10};
        for (int c = MLE_C4; c >= MLE_C0; --c) {
            if (s_.count[c] <= 0 || layerOf[c] < 0)
                continue;
            const MLES_LAYER_WORK& y = s_.layers[static_cast<std::size_t>(layerOf[c])];
            const i64 last = WalkPos(y, y.start_position, s_.count[c] - 1);
            return last > from ? m0 + (last - from + P_ - 1) / P_ * P_ : m0;
        }
        return m0;
    }

    static std::int32_t ListPhase(i64 v, const std::vector<std::int16_t>& list)
    {
        return list.empty() ? 0 : static_cast<std::int32_t>(Mod(v, static_cast<i64>(list.size())));
    }

    // POL repeat count: the first step j >= 1 whose list_1 value is the first step's and whose feeds from the
    // phase sum to a multiple of the pitch (its raster phase); 1 when none does before the section pass
    // bound. Step j = q x steps + r sums to q x cycle + pre(r): a multiple of P for q in one class modulo
    // P / gcd(cycle, P), along which its list_1 element runs through one orbit of the list; each r walks its
    // orbit up to the first match or the best step found so far, so the search costs the steps times the
    // list's length at most, not times the pitch.
    std::int32_t RepeatCount(const MLES_LAYER_WORK& y) const
    {
        const std::int16_t v0 = List1(y, 0);
        const i64 steps = y.step_num, lists = std::max<i64>(1, static_cast<i64>(y.list_1.size()));
        const i64 g = std::gcd(Mod(y.cycle_length, P_), P_), period = P_ / g;
        const i64 inverse = Inverse(Mod(y.cycle_length / g, period), period);
        const i64 stride = period * steps, orbit = lists / std::gcd(Mod(stride, lists), lists);
        i64 best = kMaxPasses + 1, pre = 0;
        for (i64 r = 0; r < steps; pre += FeedAt(y, y.phase + r), ++r) {
            const i64 need = Mod(-pre, P_);
            if (need % g != 0)
                continue;
            const i64 q0 = Mod((need / g) % period * inverse, period);
            for (i64 t = 0; t <= orbit; ++t) {
                const i64 j = (q0 + t * period) * steps + r;
                if (j >= best)
                    break;
                if (j >= 1 && List1(y, j) == v0) {
                    best = j;
                    break;
                }
            }
        }
        return best <= kMaxPasses ? static_cast<std::int32_t>(best) : 1;
    }

    // Step 8.
    void DummyRecord()
    {
        MLES_DUMMY_PASS& r = s_.dummy;
        r = MLES_DUMMY_PASS{};
        if (res_.dummy_pass_enable != 1 || s_.layers.empty())
            return;
        r.present = 1;
        r.mode = res_.dummy_pass_mode;
        int q = 0;
        const MLES_LAYER_WORK* Q = &s_.layers.front();
        for (const MLES_LAYER_WORK& y : s_.layers) {
            if (Role(y) == 3) {
                ++q;
                Q = &y;
            }
        }
        q = std::max(q, 1);
        const i64 steps = std::max<i64>(res_.mir_entry_num / q, 1);
        const i64 S = FeedSum(*Q, 0, steps);
        const MLES_NOZZLE_RANGE& r0 = Q->nozzle_range[0];
        const auto v =
            static_cast<std::int16_t>((((r0.last - 1) * P_ + 1) - ((r0.first - 1) * P_ + 1 + S)) / P_);
        if (v <= 0) {
            r.lead = static_cast<std::int16_t>((r0.last - r0.first) + v);
            r.span = static_cast<std::int16_t>(-v);
            r.kind = 3;
        } else {
            r.lead = v;
            r.span = static_cast<std::int16_t>((r0.last - r0.first) - v);
            r.kind = 2;
        }
    }

    // A pass is kept while any page ink's first nozzle reaches the page: the ink with the lowest
    // layer position (the bottom ink) is the last to leave it. Testing the top ink instead would
    // drop the last rasters of every ink above it.
    i64 ReachOffset() const { return layout_.offset[layout_.distinct_of[layout_.bottom_ink]]; }
    i64 ReachLayer() const { return layout_.layer[layout_.bottom_ink]; }

    // The first position from which a pass prints no raster of the page for any ink.
    i64 Beyond() const { return page_ - ReachOffset() + std::max<i64>(0, -ReachLayer()) * P_ + 1; }

    // Whether pass p of layer y (whose ranges are read from `ranges`, or y's own) reaches the page.
    bool OnPage(const MLES_LAYER_WORK& y, const MLES_LAYER_WORK* ranges, i64 p) const
    {
        const MLES_LAYER_WORK& r = ranges ? *ranges : y;
        const i64 first = RangeAt(r, StepOf(y, p)).first;
        return (first + ReachLayer()) * P_ + WalkPos(y, y.start_position, p) + ReachOffset() < page_;
    }

    // Highest pass from `from` downward that reaches the page, plus one.
    i64 TrimDown(const MLES_LAYER_WORK& y, i64 from, const MLES_LAYER_WORK* r1,
                 const MLES_LAYER_WORK* r2) const
    {
        // Passes past the page cannot reach it: start the search below them.
        i64 minPrefix = 0, run = 0;
        for (int k = 0; k < y.step_num; ++k) {
            run += FeedAt(y, y.phase + k);
            minPrefix = std::min(minPrefix, run);
        }
        const i64 reach = page_ - ReachOffset() - y.start_position - minPrefix + static_cast<i64>(P_) * 0;
        const i64 bound = (std::max<i64>(reach, 0) / y.cycle_length + 2) * y.step_num;
        for (i64 p = std::min(from, bound); p >= 0; --p) {
            if (OnPage(y, r1, p) || (r2 && OnPage(y, r2, p)))
                return p + 1;
        }
        return 0;
    }

    // Step 9.
    void Sections(i64 m0)
    {
        MLES_LAYER_WORK* n = s_.k1 >= 0 ? &s_.layers[static_cast<std::size_t>(s_.k1)] : nullptr;
        int& c2 = s_.count[MLE_C2];
        int& c3 = s_.count[MLE_C3];
        int& c5 = s_.count[MLE_C5];
        if (c5 == 0) {
            if (c3 == 0 && c2 > 0 && n) {
                if (m0 != 0)
                    c2 = static_cast<std::int32_t>(WalkCount(*n, n->start_position + m0));
                const MLES_LAYER_WORK* k3 = LayerAt(s_, s_.k3);
                c2 = static_cast<std::int32_t>(TrimDown(*n, c2, k3, nullptr));
            } else if (c3 > 0) {
                MLES_LAYER_WORK& k6 = s_.layers[static_cast<std::size_t>(s_.k6)];
                // As the normal section: the passes counted from the start moved up by the smallest ink
                // offset, so that an ink placed above the others still reaches the page's last rasters.
                if (m0 != 0)
                    c3 = static_cast<std::int32_t>(WalkCount(k6, k6.start_position + m0));
                c3 = static_cast<std::int32_t>(TrimDown(k6, c3, LayerAt(s_, s_.k7), &k6));
            }
            return;
        }
        const int M = std::max<int>(res_.mir_entry_num, 1);
        if (l_.logic_flags & 0x100) {
            if (!n)
                return;
            // The passes after the normal section while a page ink's first nozzle reaches the page: a pass
            // standing past the page end still prints the last rasters of an ink placed above the others.
            const MLES_LAYER_WORK* k3 = LayerAt(s_, s_.k3);
            i64 count = 0;
            for (i64 p = c2; count < kMaxPasses && OnPage(*n, k3, p); ++p)
                ++count;
            c5 = static_cast<std::int32_t>(std::max<i64>(count - s_.count[MLE_C4], 0));
            return;
        }
        if (s_.dummy_pass_num <= 0)
            Refuse(MLE_ERR_NO_DUMMY);
        const MLES_LAYER_WORK& F = s_.layers[static_cast<std::size_t>(s_.k2)];

        s_.footer.assign(static_cast<std::size_t>(c5), MLES_FOOTER_ENTRY{});
        if (s_.k6 >= 0 && s_.k10 < 0) {
            MakeFooterTable(F, nullptr, c3, M);
            TrimFooter(F, M);
        } else if (s_.k6 < 0 && s_.k10 < 0 && s_.dummy.present) {
            MakeDummyHeadTable(c2);
            // Of the entries with value 1 = k (1 <= k <= M / P) the first P x (mode - 1) stay.
            std::vector<i64> seen(128, 0);
            for (MLES_FOOTER_ENTRY& e : dummy_) {
                if (e.value_1 < 1 || e.value_1 > M / P_)
                    continue;
                if (seen[static_cast<std::size_t>(e.value_1)]++ >= P_ * (s_.dummy.mode - 1))
                    e.first = e.last;
            }
            MatchFooter(F, c2);
        } else if (s_.k10 < 0) {
            MakeFooterTable(F, nullptr, c2, M);
        } else {
            FixedTransportTable(M);
            FooterAtTransportEnd();
            MakeFooterTable(F, &s_.layers[static_cast<std::size_t>(s_.k10)], c2, M);
        }
        dummy_.clear();
        // Recount: one past the last footer pass that is not empty and reaches the page.
        i64 last = -1;
        for (i64 p = 0; p < c5; ++p) {
            const MLES_FOOTER_ENTRY& e = s_.footer[static_cast<std::size_t>(p)];
            if (e.first == e.last)
                continue;
            const i64 pos = WalkPos(F, FooterFrom(s_, F), p) + ReachOffset();
            if ((e.first + ReachLayer()) * P_ + pos < page_)
                last = p;
        }
        c5 = static_cast<std::int32_t>(last + 1);
        s_.footer.resize(static_cast<std::size_t>(c5));
    }

    // In the repeating form the passes outside the normal section print the head tables of its first
    // mir_entry_num passes. A page whose normal section holds fewer (no more, with passes before it)
    // would serve some of them by passes that are no normal ones: they print their own section's nozzles
    // or none at the served places. The page is too short for the logic.
    void RepeatingServed() const
    {
        if (!(l_.logic_flags & 0x100))
            return;
        const i64 M = std::max<i64>(res_.mir_entry_num, 1);
        const i64 u = static_cast<i64>(s_.count[MLE_C0]) + s_.count[MLE_C1], c2 = s_.count[MLE_C2];
        const i64 after = static_cast<i64>(s_.count[MLE_C3]) + s_.count[MLE_C4] + s_.count[MLE_C5];
        if ((after > 0 && M > c2) || (u > 0 && (u >= M ? M >= c2 : M > c2)))
            Refuse(MLE_ERR_PAGE_SHORT);
    }

    // The dummy table: entry (i + j x count) for dummy pass j and dummy layer i.
    void MakeDummyHeadTable(i64 base)
    {
        const auto count = static_cast<i64>(dummies_.size());
        dummy_.assign(
            static_cast<std::size_t>(ModelCount(std::max<i64>(s_.dummy_pass_num, 0) * count, kMaxPasses)),
            MLES_FOOTER_ENTRY{});
        for (i64 j = 0; j < s_.dummy_pass_num; ++j) {
            for (i64 i = 0; i < count; ++i) {
                const MLES_LAYER_WORK& y =
                    s_.layers[static_cast<std::size_t>(dummies_[static_cast<std::size_t>(i)])];
                MLES_FOOTER_ENTRY& e = dummy_[static_cast<std::size_t>(i + j * count)];
                const MLES_NOZZLE_RANGE& r = RangeAt(y, y.phase + base + j);
                e.first = r.first;
                e.last = r.last;
                e.value_1 = static_cast<std::int8_t>(List1(y, base + j));
                e.value_2 = static_cast<std::int8_t>(List2(y, base + j));
            }
        }
    }

    // The dummy table searched from the passes after `base`.
    DummyTable Dummies(i64 base)
    {
        const MLES_LAYER_WORK* D =
            dummies_.empty() ? nullptr : &s_.layers[static_cast<std::size_t>(dummies_.front())];
        const auto count = static_cast<i64>(dummies_.size());
        return DummyTable{dummy_, searched_, s_.build_work, D, count, s_.dummy_pass_num,
                          base,   P_,        s_.max_nozzle};
    }

    // Value presetting of footer (or fixed-transport) entries from N's and the kind-21 layer's list_1.
    template <class Entry> void PresetValues(std::vector<Entry>& entries, int M)
    {
        const MLES_LAYER_WORK* n = N();
        const MLES_LAYER_WORK* k21 = LayerAt(s_, s_.k21);
        if (!n || entries.empty())
            return;
        const i64 c2 = s_.count[MLE_C2];
        const i64 base = n->list_1_phase + c2 + M - M / 2;
        const i64 q = M < 4 ? 1 : M / 4;
        const i64 blocks = std::max<i64>((M / 2) / q, 1);
        auto n1 = [&](i64 k) { return ListAt(n->list_1, base + k); };
        auto x1 = [&](i64 k) { return k21 ? ListAt(k21->list_1, base + k) : std::int16_t(0); };
        const i64 total = static_cast<i64>(entries.size());
        for (i64 i = 0; i < total; ++i) {
            const i64 k = i % std::max(M, 1);
            std::int16_t v = 0;
            if (l_.logic_flags & 0x8000) {
                v = k < blocks * q ? n1(k) : (k < 2 * blocks * q ? x1(k - blocks * q) : n1(k));
            } else {
                v = (k / q) % 2 == 0 ? n1(k) : x1(k);
            }
            entries[static_cast<std::size_t>(i)].value_1 = static_cast<std::int8_t>(v);
        }
    }

    void MakeFooterTable(const MLES_LAYER_WORK& F, const MLES_LAYER_WORK* FT, i64 base, int M)
    {
        MakeDummyHeadTable(base);
        const int c4 = s_.count[MLE_C4];
        if (N() && c4 < M && c4 == 0 && (l_.logic_flags & 0xC000))
            PresetValues(s_.footer, M);
        else if (N() && c4 >= M && l_.logic_flags >= 0x4000 && !s_.ftrans.empty())
            for (std::size_t i = 0; i < s_.footer.size(); ++i)
                s_.footer[i].value_1 =
                    s_.ftrans[static_cast<std::size_t>(static_cast<i64>(c4 + i) % M) % s_.ftrans.size()]
                        .value_1;
        if (c4 > 0 && FT) {
            for (const MLES_FTRANS_ENTRY& t : s_.ftrans) {
                i64 pass = 0, nz = 0;
                Dummies(base).SearchFirst(t.position, t.first, t.last, t.split_1 * P_ + t.position, t.value_1,
                                          &pass, &nz);
            }
        }
        MatchFooter(F, base);
    }

    // Every footer step takes the dummy entry that prints its first reachable nozzle.
    void MatchFooter(const MLES_LAYER_WORK& F, i64 base)
    {
        for (std::size_t e = 0; e < s_.footer.size(); ++e) {
            const auto j = static_cast<i64>(e);
            const i64 pos = WalkPos(F, FooterFrom(s_, F), j);
            if (pos > F.end_position)
                break;
            const MLES_NOZZLE_RANGE& r = RangeAt(F, StepOf(F, j));
            MLES_FOOTER_ENTRY& out = s_.footer[e];
            const std::int8_t wanted = out.value_1;
            out.first = out.last = 0;
            i64 pass = 0, nz = 0;
            const i64 found =
                Dummies(base).SearchFirst(pos, r.first, r.last, r.last * P_ + pos, wanted, &pass, &nz);
            if (found >= 0) {
                const MLES_FOOTER_ENTRY& d = dummy_[static_cast<std::size_t>(found)];
                out.first = static_cast<std::int16_t>(nz);
                out.last = r.last;
                out.value_1 = d.value_1;
                out.value_2 = d.value_2;
            }
        }
    }

    // Lowers the first nozzle of the first footer entry with value 1 = v1, value 2 != v2, a position on
    // raster's pitch grid and a non-empty range to the nozzle landing on raster (not below 0). Only the
    // entries before the first one past the footer's end count. The entries are indexed once by value 1
    // and pitch grid (an update lowers a first nozzle only: the keys and the printing entries stay), so an
    // update costs no walk of the footer.
    class FooterUpdates
    {
    public:
        FooterUpdates(Builder& b, const MLES_LAYER_WORK& F) : b_(b)
        {
            for (std::size_t e = 0; e < b.s_.footer.size(); ++e) {
                const i64 pos = WalkPos(F, FooterFrom(b.s_, F), static_cast<i64>(e));
                if (pos > F.end_position)
                    break;
                const MLES_FOOTER_ENTRY& t = b.s_.footer[e];
                if (t.first != t.last)
                    groups_[{t.value_1, Mod(pos, b.P_)}].push_back({e, pos, 0});
            }
            // Each entry's next one in its group with another value 2.
            for (auto& group : groups_) {
                std::vector<Member>& list = group.second;
                const auto v2 = [&](std::size_t i) { return b.s_.footer[list[i].entry].value_2; };
                for (std::size_t k = list.size(); k-- > 0;)
                    list[k].other = k + 1 == list.size() ? list.size()
                                    : v2(k + 1) != v2(k) ? k + 1
                                                         : list[k + 1].other;
            }
        }

        void Update(i64 raster, i64 v1, i64 v2)
        {
            if (v1 != static_cast<std::int8_t>(v1))
                return;
            const auto it = groups_.find({static_cast<std::int8_t>(v1), Mod(raster, b_.P_)});
            if (it == groups_.end())
                return;
            const std::vector<Member>& list = it->second;
            std::size_t k = 0;
            if (b_.s_.footer[list[0].entry].value_2 == v2)
                k = list[0].other;
            if (k == list.size())
                return;
            MLES_FOOTER_ENTRY& t = b_.s_.footer[list[k].entry];
            const i64 nz = std::max<i64>(FloorDiv(raster - list[k].pos, b_.P_), 0);
            if (nz < t.first)
                t.first = static_cast<std::int16_t>(nz);
        }

    private:
        struct Member
        {
            std::size_t entry;
            i64 pos;
            std::size_t other; // next member with another value 2
        };
        Builder& b_;
        std::map<std::pair<std::int8_t, i64>, std::vector<Member>> groups_;
    };

    // The footer of a second-normal logic gives back to its entries the rasters that neither the
    // normal passes reaching into it nor the second normal passes print.
    void TrimFooter(const MLES_LAYER_WORK& F, int M)
    {
        const MLES_LAYER_WORK* n = N();
        const MLES_LAYER_WORK& K6 = s_.layers[static_cast<std::size_t>(s_.k6)];
        const MLES_LAYER_WORK* k3 = s_.k3 >= 0 ? LayerAt(s_, s_.k3) : n;
        const MLES_LAYER_WORK* k4 = s_.k4 >= 0 ? LayerAt(s_, s_.k4) : n;
        const MLES_LAYER_WORK& k7 = s_.k7 >= 0 ? s_.layers[static_cast<std::size_t>(s_.k7)] : K6;
        const i64 c2 = s_.count[MLE_C2];
        const i64 c3 = s_.count[MLE_C3];
        if (s_.footer.empty())
            return;
        FooterUpdates updates(*this, F);
        // A raster past this lies above every footer entry's reach: no update can lower a nozzle.
        const i64 lastFooter = WalkPos(F, FooterFrom(s_, F), static_cast<i64>(s_.footer.size()) - 1);
        const i64 reach = std::max(lastFooter, FooterFrom(s_, F)) + static_cast<i64>(s_.max_nozzle) * P_;
        // Passes of N worth walking: later ones all lie past its end (or every footer entry's reach).
        auto nPassesTo = [](const MLES_LAYER_WORK& y, i64 maxPos) {
            return PassesBefore(y, y.start_position, maxPos);
        };
        const i64 nPasses =
            n ? std::min(nPassesTo(*n, std::min<i64>(n->end_position + 1, reach)), kMaxPasses) : 0;

        // Round 1: N passes whose kind-4 range reaches the footer start.
        if (n && k4) {
            i64 p = c2;
            while (p >= 0 && F.start_position <= (RangeAt(*k4, StepOf(*n, p)).last - 1) * P_ +
                                                     WalkPos(*n, n->start_position, p))
                --p;
            if (p < c2 && p >= 1) {
                // (list_1, grid) -> the list_2 values of the second normal passes. K6's values and grid
                // repeat within one period of its passes.
                const i64 period6 = static_cast<i64>(K6.step_num) *
                                    std::max<i64>(1, static_cast<i64>(K6.list_1.size())) *
                                    std::max<i64>(1, static_cast<i64>(K6.list_2.size())) * P_;
                std::map<std::pair<i64, i64>, std::set<i64>> k6Values;
                for (i64 j = 0; j < std::min(c3, period6); ++j)
                    k6Values[{List1(K6, j), Mod(WalkPos(K6, K6.start_position, j), P_)}].insert(List2(K6, j));
                for (i64 j = p + 1; j < nPasses; ++j) {
                    const i64 pos = WalkPos(*n, n->start_position, j);
                    if (pos > n->end_position)
                        continue;
                    const i64 v1 = List1(*n, j), v2 = List2(*n, j);
                    // A second normal pass with the same list_1 on the grid and another list_2.
                    const auto it = k6Values.find({v1, Mod(pos, P_)});
                    const bool served =
                        it != k6Values.end() && (it->second.size() > 1 || *it->second.begin() != v2);
                    if (!served)
                        updates.Update(RangeAt(*k3, StepOf(*n, j)).first * P_ + pos, v1, v2);
                }
            }
        }

        // Round 2: the second normal passes, when fewer than one mirror cycle.
        if (c3 >= M)
            return;
        // A match past the reach leaves the entries as they are, as does none; N's values and grid
        // repeat within `period` passes, so a search one period past the reach tells the two apart.
        i64 nAll = 0;
        if (n) {
            const i64 period = static_cast<i64>(n->step_num) *
                               std::max<i64>(1, static_cast<i64>(n->list_1.size())) *
                               std::max<i64>(1, static_cast<i64>(n->list_2.size())) * P_;
            nAll = std::min({PassesBefore(*n, n->start_position, n->end_position + 1),
                             nPassesTo(*n, reach) + period, kMaxPasses});
        }
        for (i64 j = 0; j < c3; ++j) {
            const i64 pos = WalkPos(K6, K6.start_position, j);
            const i64 v1 = List1(K6, j), v2 = List2(K6, j);
            i64 raster = RangeAt(k7, StepOf(K6, j)).first * P_ + pos;
            if (n && k4) {
                for (i64 q = FirstPassFrom(*n, n->start_position, pos + 1); q < nAll; ++q) {
                    const i64 np = WalkPos(*n, n->start_position, q);
                    if (np <= pos || np > n->end_position)
                        continue;
                    if (List1(*n, q) == v1 && List2(*n, q) != v2 && Mod(np - pos, P_) == 0) {
                        raster = std::max(raster, RangeAt(*k4, StepOf(*n, q)).last * P_ + np);
                        break;
                    }
                }
            }
            updates.Update(raster, v1, v2);
        }
    }

    // One past the last of a pass's nozzles first to last (the pass at pos, head value v1) that print the
    // first part of a raster whose second part a normal pass printed: the nozzles the overlap layers'
    // second-part ranges reach, as the head table marks them (first when none reaches a nozzle on the
    // page).
    i64 OwedFirstParts(i64 pos, i64 first, i64 last, i64 v1) const
    {
        // Those all above the page print nothing.
        const i64 onPage = std::max(first, CeilDiv(PageTop() - pos, P_));
        i64 end = first;
        for (const MLES_LAYER_WORK& y : s_.layers) {
            if (Role(y) != 4)
                continue;
            WalkNear(y, y.start_position, pos, s_.max_nozzle, P_, kMaxPasses, [&](i64 j, i64 d) {
                if (List1(y, j) != v1)
                    return;
                const MLES_NOZZLE_RANGE& r = RangeAt(y, StepOf(y, j));
                if (std::max<i64>(r.first + d, onPage) < std::min<i64>(r.last + d, last))
                    end = std::max<i64>(end, std::min<i64>(r.last + d, last));
            });
        }
        return end;
    }

    void FixedTransportTable(int M)
    {
        const MLES_LAYER_WORK& K10 = s_.layers[static_cast<std::size_t>(s_.k10)];
        const MLES_LAYER_WORK* k12 = LayerAt(s_, s_.k12);
        const MLES_LAYER_WORK* n = N();
        const i64 c2 = s_.count[MLE_C2];
        const i64 c4 = s_.count[MLE_C4];
        const i64 g =
            (l_.logic_flags & 0x10) && n ? K10.start_position - WalkPos(*n, n->start_position, c2 - 1) : 0;
        MakeDummyHeadTable(c2);
        s_.ftrans.assign(static_cast<std::size_t>(c4), MLES_FTRANS_ENTRY{});
        if (n && (l_.logic_flags & 0xC000))
            PresetValues(s_.ftrans, M);
        i64 prevW = 0;
        // Each entry's split as the overlap width gives it, before it moves past the first parts the entry
        // prints of the normal passes' second parts.
        std::vector<i64> widthSplit(static_cast<std::size_t>(c4), 0);
        for (i64 e = 0; e < c4; ++e) {
            MLES_FTRANS_ENTRY& t = s_.ftrans[static_cast<std::size_t>(e)];
            const i64 pos = WalkPos(K10, K10.start_position, e);
            const MLES_NOZZLE_RANGE& r = RangeAt(K10, StepOf(K10, e));
            t.position = static_cast<std::int32_t>(pos);
            t.first = t.last = r.last;
            t.split_1 = t.split_2 = r.last;
            i64 pass = 0, nz = 0;
            const i64 found =
                Dummies(c2).SearchFirst(pos, r.first, r.last, r.last * P_ + pos, t.value_1, &pass, &nz);
            if (found >= 0) {
                const MLES_FOOTER_ENTRY& d = dummy_[static_cast<std::size_t>(found)];
                i64 w = 0;
                if (!(l_.logic_flags & 0x10)) {
                    w = k12 ? RangeAt(*k12, Mod(e, k12->step_num)).last - nz : 0;
                } else {
                    const i64 feedBefore = n ? FeedAt(*n, StepOf(*n, c2 + pass) - 1) : 0;
                    const i64 quotient = ((P_ - 1 - g) + feedBefore) / P_;
                    if (e == 0) {
                        const MLES_LAYER_WORK* k4 = LayerAt(s_, s_.k4);
                        const i64 nstep = n ? StepOf(*n, c2 + pass) : 0;
                        const i64 other = k4 ? RangeAt(*k4, nstep).first : (n ? RangeAt(*n, nstep).last : 0);
                        w = r.last - other - quotient;
                    } else if ((l_.logic_flags & 0x02) || e < M - 1) {
                        const MLES_FTRANS_ENTRY& prev = s_.ftrans[static_cast<std::size_t>(e - 1)];
                        w = prev.last - prev.split_2 - quotient;
                    } else {
                        w = prevW;
                    }
                }
                w = std::max<i64>(w, 0);
                prevW = w;
                t.value_1 = d.value_1;
                t.value_2 = d.value_2;
                t.first = static_cast<std::int16_t>(nz);
                t.last = r.last;
                // The entry's own second part starts past the first parts it prints of the normal passes'
                // second parts: a raster in both would print in three parts.
                widthSplit[static_cast<std::size_t>(e)] = std::max<i64>(r.last - w, nz);
                const i64 split = std::max(widthSplit[static_cast<std::size_t>(e)],
                                           OwedFirstParts(pos, nz, r.last, d.value_1));
                t.split_1 = t.split_2 = static_cast<std::int16_t>(std::min<i64>(split, r.last));
                t.pol = (t.split_2 < t.last && k12) ? PolAt(*k12, Mod(e, k12->step_num)) : -1;
            }
        }
        // Each entry lowers the first nozzle of the next later one with its value 1 on its pitch grid. One
        // that prints nothing (it found no raster) has no part for the next to take: it lowers none, else
        // the next would print rasters the passes before it printed.
        const std::vector<std::size_t> next = NextWithKey(
            s_.ftrans.size(),
            [&](std::size_t i) {
                return std::make_pair(s_.ftrans[i].value_1, Mod(s_.ftrans[i].position, P_));
            },
            [](std::size_t) { return true; });
        for (std::size_t i = 0; i < s_.ftrans.size(); ++i) {
            if (next[i] == s_.ftrans.size())
                continue;
            const MLES_FTRANS_ENTRY& a = s_.ftrans[i];
            MLES_FTRANS_ENTRY& b = s_.ftrans[next[i]];
            const i64 k = (static_cast<i64>(b.position) - a.position) / P_;
            if (a.last - k >= 0 && a.first < a.last) {
                const i64 lowered = std::max<i64>(a.split_2 - k, 0);
                if (lowered < b.first)
                    b.first = static_cast<std::int16_t>(lowered);
            }
        }
        // An entry's second part, from its split on, is printed in part: the next entry on its grid with its
        // value prints the first part from its lowered first nozzle, and the footer the last entry's
        // (FooterAtTransportEnd). Where the next such entry stands past the split (the fixed-transport feeds
        // wider than the overlap the model gives), no pass would print the first part: the entry prints its
        // range whole. It keeps its POL number: the transition masks number the entries in order. The next
        // entry then prints no first part of it: its first nozzle lands past the range (one it reached
        // printed as a first part in both passes, twice in one mask part and never in the other).
        i64 left = INT64_MIN;
        for (const MLES_FTRANS_ENTRY& t : s_.ftrans)
            if (t.first < t.last)
                left = std::max<i64>(left, t.position + static_cast<i64>(t.split_1) * P_);
        // (The overlap width decides: an entry whose split moved past the first parts it owes still prints
        // whole where the width would leave no pass the first parts.)
        for (std::size_t i = 0; i < s_.ftrans.size(); ++i) {
            MLES_FTRANS_ENTRY& a = s_.ftrans[i];
            if (a.first >= a.last || widthSplit[i] >= a.last ||
                a.position + static_cast<i64>(a.split_1) * P_ == left)
                continue;
            if (next[i] < s_.ftrans.size() &&
                widthSplit[i] >= (s_.ftrans[next[i]].position - a.position) / P_)
                continue;
            a.split_1 = a.split_2 = a.last;
            if (next[i] < s_.ftrans.size()) {
                MLES_FTRANS_ENTRY& b = s_.ftrans[next[i]];
                const i64 past = static_cast<i64>(a.last) - (static_cast<i64>(b.position) - a.position) / P_;
                if (past > b.first)
                    b.first = static_cast<std::int16_t>(std::min<i64>(past, b.last));
            }
        }
        NumberFtrans();
        s_.has_ftrans = true;
        SummariseFtrans(s_);
    }

    // The mask side a pass numbered n takes for its second parts; the pass printing their first parts
    // takes the other one.
    i64 Side(i64 n) const
    {
        const i64 R = std::max<i64>(s_.pol_repeat, 1);
        return Mod(FloorDiv(n, R) + Mod(n, R), 2);
    }

    // The fixed-transport passes are numbered on from the normal ones, each pairing its second parts by its
    // number. A pass that also prints first parts of another pass's second parts takes the side other
    // than that pass's: where its number would give it the same side (a pass before it printing nothing,
    // standing above the last normal pass, or one numbered so), it takes the number that follows that
    // pass, and the passes pairing with it follow on from there.
    void NumberFtrans()
    {
        const i64 c2 = s_.count[MLE_C2], R = std::max<i64>(s_.pol_repeat, 1);
        bool priority = false;
        for (const MLES_LAYER_WORK& y : s_.layers)
            priority = priority || Role(y) == 14;
        bool rising = true;
        for (std::size_t e = 1; e < s_.ftrans.size(); ++e)
            rising = rising && s_.ftrans[e - 1].position <= s_.ftrans[e].position;
        for (std::size_t e = 0; e < s_.ftrans.size(); ++e) {
            MLES_FTRANS_ENTRY& t = s_.ftrans[e];
            t.number = static_cast<std::int32_t>(c2 + static_cast<i64>(e));
            // The priority overlap layers number first parts of their own.
            if (t.first >= t.split_1 || t.split_1 >= t.last || priority)
                continue;
            const i64 p = FirstPartsOf(e, rising);
            if (p != INT64_MIN && Side(p) == Side(t.number))
                t.number = static_cast<std::int32_t>(p + R);
        }
    }

    // The first POL pass number entry e's pass takes from the first parts it prints (INT64_MIN when it
    // prints none), as its head table marks them: its nozzles before the split print, and in the layers'
    // order the overlap layers' second-part ranges (each nozzle by the first normal pass covering it, the
    // number its walk's counter) and the other entries' ranges (the number theirs) mark those still
    // unmarked; the last layer that marks any gives the number.
    i64 FirstPartsOf(std::size_t e, bool rising) const
    {
        const MLES_FTRANS_ENTRY& t = s_.ftrans[e];
        // Only entries within a head's reach can reach its nozzles: with rising positions they stand
        // together (a long fixed-transport section would walk every entry for each).
        const std::vector<MLES_FTRANS_ENTRY>& f = s_.ftrans;
        std::size_t from = 0, to = f.size();
        if (rising) {
            const i64 reach = static_cast<i64>(s_.max_nozzle) * P_;
            auto at = [&](i64 v) {
                return static_cast<std::size_t>(
                    std::partition_point(f.begin(), f.end(),
                                         [&](const MLES_FTRANS_ENTRY& o) { return o.position < v; }) -
                    f.begin());
            };
            from = at(t.position - reach);
            to = std::max(from, at(t.position + reach + 1));
        }
        const i64 first = t.first, split = t.split_1;
        std::vector<std::uint8_t> marked(static_cast<std::size_t>(split - first), 0);
        auto take = [&](i64 lo, i64 hi) {
            bool any = false;
            for (i64 n = std::max(lo, first); n < std::min(hi, split); ++n) {
                std::uint8_t& m = marked[static_cast<std::size_t>(n - first)];
                any = any || !m;
                m = 1;
            }
            return any;
        };
        const int head = s_.k10 >= 0 ? HeadOf(s_.layers[static_cast<std::size_t>(s_.k10)]) : 0;
        i64 number = INT64_MIN;
        for (const MLES_LAYER_WORK& y : s_.layers) {
            const int role = Role(y);
            if (role == 4) {
                // Another head's entry holds no values yet.
                const i64 v1 = HeadOf(y) == head ? t.value_1 : 0;
                i64 counter = INT64_MIN;
                WalkNear(y, y.start_position, t.position, s_.max_nozzle, P_, kMaxPasses, [&](i64 j, i64 d) {
                    const MLES_NOZZLE_RANGE& r = RangeAt(y, StepOf(y, j));
                    if (List1(y, j) == v1 && take(r.first + d, r.last + d))
                        counter = j;
                });
                if (counter != INT64_MIN)
                    number = counter;
            } else if (role == 10) {
                i64 counter = INT64_MIN;
                for (std::size_t j = from; j < to; ++j) {
                    const MLES_FTRANS_ENTRY& o = f[j];
                    const i64 diff = static_cast<i64>(o.position) - t.position;
                    if (o.value_1 != t.value_1 || diff == 0 || Mod(diff, P_) != 0)
                        continue;
                    if (take(o.first + diff / P_, o.last + diff / P_))
                        counter = o.number;
                }
                if (counter != INT64_MIN)
                    number = counter;
            }
        }
        return number;
    }

    // Step 10.
    void DummyValues()
    {
        if (!s_.dummy.present)
            return;
        const MLES_LAYER_WORK* F = LayerAt(s_, s_.k2);
        s_.dummy.values.assign(s_.footer.size(), 0);
        if (!F)
            return;
        int V = 1;
        for (;; ++V) {
            bool any = false;
            for (const MLES_FOOTER_ENTRY& e : s_.footer)
                any = any || e.value_1 == V;
            if (!any || V > 127)
                break;
        }
        const int mode = std::max<int>(s_.dummy.mode, 1);
        // One counter per (raster phase, value 1) met: the pitch can be large, the footer entries are few.
        std::map<std::pair<i64, int>, int> counter;
        i64 pos = 0;
        for (std::size_t i = 0; i < s_.footer.size(); ++i) {
            const MLES_FOOTER_ENTRY& e = s_.footer[i];
            if (e.value_1 >= 1 && e.value_1 < V) {
                int& c = counter[{Mod(pos, P_), e.value_1}];
                c = c >= mode ? 0 : c + 1;
                if (c < mode - 1)
                    s_.dummy.values[i] = 1;
            }
            pos += FeedAt(*F, F->phase + static_cast<i64>(i));
        }
        HandOverMarked(*F);
    }

    // A marked footer pass prints only up to the end of its role-4 cover (the kept end). The rasters
    // after it were counted to that pass when the table was matched, so the next footer pass on its
    // pitch grid, which starts where they end, takes them over from its first nozzle down to the
    // highest it reaches; what it cannot reach, and everything when no such pass follows, the marked
    // pass keeps.
    void HandOverMarked(const MLES_LAYER_WORK& F)
    {
        const std::size_t n = s_.footer.size();
        s_.dummy.cut.assign(n, 0);
        auto at = [&](std::size_t e) { return WalkPos(F, FooterFrom(s_, F), static_cast<i64>(e)); };
        // The next footer pass on each pass's pitch grid that prints (lowering a first nozzle keeps a pass
        // printing).
        const std::vector<std::size_t> later = NextWithKey(
            n, [&](std::size_t e) { return Mod(at(e), P_); },
            [&](std::size_t e) { return s_.footer[e].first < s_.footer[e].last; });
        for (std::size_t e = 0; e < n; ++e) {
            const MLES_FOOTER_ENTRY& m = s_.footer[e];
            s_.dummy.cut[e] = m.last;
            if (!s_.dummy.values[e] || m.first >= m.last)
                continue;
            const i64 pos = at(e);
            i64 kept = m.first;
            for (const MLES_LAYER_WORK& y : s_.layers) {
                if (Role(y) != 4)
                    continue;
                WalkNear(y, y.start_position, pos, s_.max_nozzle, P_, kMaxPasses, [&](i64 j, i64 d) {
                    const MLES_NOZZLE_RANGE& r = RangeAt(y, StepOf(y, j));
                    if (std::max<i64>(r.first + d, m.first) < std::min<i64>(r.last + d, m.last))
                        kept = std::min<i64>(r.last + d, m.last);
                });
            }
            if (const std::size_t f = later[e]; f < n) {
                MLES_FOOTER_ENTRY& next = s_.footer[f];
                const i64 to = at(f);
                if (to + next.first * P_ == pos + m.last * P_) {
                    const i64 cut = std::max<i64>(kept, (to - pos) / P_);
                    if (cut < m.last) {
                        next.first = static_cast<std::int16_t>((pos - to) / P_ + cut);
                        s_.dummy.cut[e] = static_cast<std::int16_t>(cut);
                    }
                }
            }
        }
    }

    MLES_WL_LOGIC& s_;
    const i64 page_;
    const MLES_OFFSET& layout_;
    MLES_VIRTUAL_HEAD& head_;
    const MLES_RESOURCE& res_;
    const bool allocate_;
    const MLES_LOGIC_RESOURCE& l_;
    const i64 P_;
    std::vector<std::int32_t> dummies_;    // dummy-layer list
    std::vector<MLES_FOOTER_ENTRY> dummy_; // dummy table
    std::vector<std::uint8_t> searched_;   // scratch of the dummy table's searches
};

} // namespace

std::int32_t CreateSchedule(MLES_WL_LOGIC* s, QXF_COMMON* common, std::int32_t pageLength,
                            const MLES_OFFSET* layout, MLES_VIRTUAL_HEAD* head, const MLES_RESOURCE* resource,
                            int allocate)
{
    (void)common;
    if (!s || !layout || !head || !resource)
        return MLE_ERR_SCHEDULE_ALLOC;
    s->page_length = pageLength;
    return lw::Guarded<std::int32_t>({MLE_ERR_SCHEDULE_ALLOC, MLE_ERR_LOGIC}, [&] {
        Builder(*s, pageLength, *layout, *head, *resource, allocate != 0).Run();
        return 0;
    });
}

} // namespace wl
