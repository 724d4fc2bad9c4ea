// The head table of one pass: its position and, nozzle by nozzle, whether and how the nozzle prints,
// built by the layer builders that the pass's section and each layer's role select.
#include "Mle.h"
#include "ScheduleDetail.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>
#include <utility>

namespace wl {
namespace {

using namespace sched;

// The nozzles of a table whose state a walk over later passes changes once, each to a state the walk
// no longer acts on: Take(lo, hi, f) calls f(n) for each nozzle n of [lo, hi) whose state was
// `acted` and that no earlier Take took, and takes it. The next nozzle not taken is kept as a forest
// over the nozzles written (paths halved as they are followed), so a walk costs its passes and the
// nozzles it takes, not its passes times their ranges (a tall head's later passes each span it).
class Untaken
{
public:
    Untaken(const std::vector<std::uint8_t>& state, i64 nozzles, const MLES_RANGE& written,
            std::uint8_t actedFrom, std::uint8_t actedTo)
        : state_(state), acted_{actedFrom, actedTo}, from_(std::max<i64>(written.start, 0)),
          to_(std::max(from_,
                       std::min({static_cast<i64>(written.end), nozzles, static_cast<i64>(state.size())})))
    {
    }

    template <class F> void Take(i64 lo, i64 hi, F&& f)
    {
        lo = std::max(lo, from_);
        hi = std::min(hi, to_);
        if (lo >= hi)
            return;
        if (next_.empty()) {
            // Built at the first range a pass reaches: the states are those the table set so far.
            next_.resize(static_cast<std::size_t>(to_ - from_ + 1));
            for (i64 k = 0; k < to_ - from_; ++k) {
                const std::uint8_t v = state_[static_cast<std::size_t>(from_ + k)];
                next_[static_cast<std::size_t>(k)] = v >= acted_[0] && v <= acted_[1] ? k : k + 1;
            }
            next_[static_cast<std::size_t>(to_ - from_)] = to_ - from_;
        }
        for (i64 k = Find(lo - from_); k < hi - from_; k = Find(k + 1)) {
            next_[static_cast<std::size_t>(k)] = k + 1;
            f(from_ + k);
        }
    }

private:
    i64 Find(i64 k)
    {
        while (next_[static_cast<std::size_t>(k)] != k) {
            i64& up = next_[static_cast<std::size_t>(k)];
            up = next_[static_cast<std::size_t>(up)];
            k = up;
        }
        return k;
    }

    const std::vector<std::uint8_t>& state_;
    const std::uint8_t acted_[2];
    const i64 from_, to_;
    std::vector<i64> next_;
};

class HeadBuilder
{
public:
    HeadBuilder(MLES_WORKAREA& w)
        : s_(w.schedule), vh_(w.head), P_(w.schedule.logic->nozzle_pitch), max_(w.schedule.max_nozzle),
          heads_(static_cast<int>(w.head.heads.size()))
    {
    }

    bool Build(i64 p)
    {
        const i64 total = Total();
        if (p < 0 || p >= std::max<i64>(total, 1) || max_ <= 0 || P_ <= 0)
            return false;
        const bool repeating = (s_.logic->logic_flags & 0x100) != 0;
        i64 serving = p;
        const i64 u = s_.count[MLE_C0] + s_.count[MLE_C1];
        const i64 v = u + s_.count[MLE_C2];
        if (repeating) {
            const i64 M = std::max<i64>(1, MirEntries());
            if (p >= v)
                serving = Mod(p - u, M) + u;
            else if (p < u)
                serving = M + u - Mod(u - p, M);
        }
        Clear();
        const int section = SectionOf(serving, &q_);
        section_ = section;
        switch (section) {
        case MLE_C0:
            C0();
            break;
        case MLE_C1:
            C1();
            break;
        case MLE_C2:
            C2();
            break;
        case MLE_C3:
            C3();
            break;
        case MLE_C4:
            C4();
            break;
        case MLE_C5:
            C5();
            break;
        default:
            return false;
        }
        // Heads whose value is still 0 take head 0's.
        for (int h = 1; h < heads_; ++h)
            if (vh_.head_value[static_cast<std::size_t>(h)] == 0)
                vh_.head_value[static_cast<std::size_t>(h)] = vh_.head_value[0];
        // A repeated pass's POL pass numbers are its own (the serving pass's moved by the passes between),
        // and so is its mask side, taken from them.
        PolNumbers(section, p - serving);
        if (repeating) {
            if (serving != p) {
                i64 q = 0;
                const int own = SectionOf(p, &q);
                // The fixed-transport passes print normal passes' nozzles here, and the footer passes
                // after them continue the normal walk counting them: they stand on it too, not at the
                // fixed-transport layer's places (a feed of its own would print rasters twice or never).
                const MLES_LAYER_WORK* y = own == MLE_C4 ? nullptr : SectionLayer(own);
                const i64 real =
                    y ? WalkPos(*y, y->start_position, q)
                      : WalkPos(*LayerAt(s_, s_.k1),
                                s_.layers[static_cast<std::size_t>(s_.k1)].start_position, p - u);
                // The serving pass's nozzles print at the real position, which lies whole pitches
                // away. Its states are reused unshifted: shifting them by those pitches as well
                // would make the repeated pass print the serving pass's rasters again.
                if (Mod(vh_.position - real, P_) != 0)
                    return false;
                vh_.nozzle_base = 0;
                vh_.position = static_cast<std::int32_t>(real);
            }
        } else {
            Tighten();
        }
        return true;
    }

private:
    i64 Total() const
    {
        i64 t = 0;
        for (int c : s_.count)
            t += c;
        return t;
    }

    i64 MirEntries() const { return mir_; }

public:
    i64 mir_ = 1;

private:
    int SectionOf(i64 p, i64* q) const
    {
        for (int c = 0; c < MLE_SECTIONS; ++c) {
            if (p < s_.count[c]) {
                *q = p;
                return c;
            }
            p -= s_.count[c];
        }
        *q = p;
        return MLE_C5;
    }

    const MLES_LAYER_WORK* SectionLayer(int section) const
    {
        switch (section) {
        case MLE_C0:
            return LayerAt(s_, s_.k0);
        case MLE_C1:
            return LayerAt(s_, s_.k9);
        case MLE_C2:
            return LayerAt(s_, s_.k1);
        case MLE_C3:
            return LayerAt(s_, s_.k6);
        case MLE_C4:
            return LayerAt(s_, s_.k10);
        default:
            return nullptr;
        }
    }

    void Clear()
    {
        // Only the nozzles an earlier table set can differ from the cleared values: the per-nozzle
        // arrays are made cleared, and every table's write below notes its nozzles.
        ClearWrittenNozzles(vh_);
        std::fill(vh_.head_value.begin(), vh_.head_value.end(), 0);
        for (MLES_HEAD& h : vh_.heads)
            h = MLES_HEAD{};
        vh_.first_in_use = max_;
        vh_.last_in_use = 0;
        vh_.nozzle_base = 0;
        vh_.parity = 0;
        vh_.pol_pass_no[0] = vh_.pol_pass_no[1] = -1;
        for (auto& b : vh_.overlap_buffers)
            std::fill(b.begin(), b.end(), -1);
    }

    MLES_HEAD& HeadEntry(const MLES_LAYER& y)
    {
        const int h = std::min(std::max(HeadOf(y), 0), heads_ - 1);
        return vh_.heads[static_cast<std::size_t>(h)];
    }

    std::int16_t HeadNo(const MLES_LAYER& y) const { return static_cast<std::int16_t>(HeadOf(y)); }

    void Widen(i64 first, i64 last)
    {
        vh_.first_in_use =
            static_cast<std::int32_t>(std::max<i64>(0, std::min<i64>(vh_.first_in_use, first)));
        vh_.last_in_use =
            static_cast<std::int32_t>(std::min<i64>(max_, std::max<i64>(vh_.last_in_use, last)));
    }

    // Notes nozzles a to b (within the head) as written.
    void Written(i64 a, i64 b)
    {
        MLES_RANGE& w = vh_.written;
        w.start = static_cast<std::int32_t>(std::min<i64>(w.start, a));
        w.end = static_cast<std::int32_t>(std::max<i64>(w.end, b));
    }

    void Mark(i64 n, std::uint8_t state, i64 index, std::int16_t head, std::int16_t pol, bool setPol)
    {
        if (n < 0 || n >= max_)
            return;
        Written(n, n + 1);
        const auto k = static_cast<std::size_t>(n);
        vh_.state[k] = state;
        vh_.index[k] = static_cast<std::int32_t>(index);
        vh_.head[k] = head;
        if (setPol)
            vh_.pol[k] = pol;
    }

    // Mark over the nozzles from `from` to `to` (clipped to the head), indexed from `base`: whole
    // ranges are filled at once (a head of many nozzles marks thousands a pass).
    void MarkRange(i64 from, i64 to, std::uint8_t state, i64 base, std::int16_t head, std::int16_t pol,
                   bool setPol)
    {
        const i64 a = std::max<i64>(from, 0), b = std::min<i64>(to, max_);
        if (a >= b)
            return;
        Written(a, b);
        std::memset(vh_.state.data() + a, state, static_cast<std::size_t>(b - a));
        Fill(vh_.head.data() + a, b - a, head);
        if (setPol)
            Fill(vh_.pol.data() + a, b - a, pol);
        // Each nozzle's index n - base in 32 bits, counted on from the first: copied from the counts
        // where they run from 0 or more to a head's nozzles at most.
        if (a >= base && b - base <= max_) {
            const std::int32_t* counts = Counts(b - base).data() + (a - base);
            std::memcpy(vh_.index.data() + a, counts, static_cast<std::size_t>(b - a) * sizeof *counts);
            return;
        }
        auto v = static_cast<std::uint32_t>(a - base);
        for (std::int32_t *p = vh_.index.data() + a, *e = vh_.index.data() + b; p != e; ++p)
            *p = static_cast<std::int32_t>(v++);
    }

    // p[0..n) = v: a short run set in turn; a long one a few set, then copied onto the rest doubling.
    template <class T> static void Fill(T* p, i64 n, T v)
    {
        if (n <= 64) {
            for (i64 k = 0; k < n; ++k)
                p[k] = v;
            return;
        }
        const i64 first = std::min<i64>(n, 8);
        for (i64 k = 0; k < first; ++k)
            p[k] = v;
        for (i64 done = first; done < n; done += std::min(done, n - done))
            std::memcpy(p + done, p, static_cast<std::size_t>(std::min(done, n - done)) * sizeof(T));
    }

    std::uint8_t StateAt(i64 n) const
    {
        return n < 0 || n >= max_ ? 0 : vh_.state[static_cast<std::size_t>(n)];
    }
    void SetState(i64 n, std::uint8_t v)
    {
        if (n >= 0 && n < max_) {
            Written(n, n + 1);
            vh_.state[static_cast<std::size_t>(n)] = v;
        }
    }

    void CopyValues()
    {
        for (MLES_HEAD& h : vh_.heads) {
            h.value_1 = vh_.heads[0].value_1;
            h.value_2 = vh_.heads[0].value_2;
        }
    }

    // Walks y's passes (from its start) within reach of the current pass: f(j, pos, d) for every
    // pass on the pitch grid, d its distance in pitches (positive below the pass); in the walk's order
    // unless the caller's result does not depend on it.
    template <bool Ordered = true, class F>
    i64 Walk(const MLES_LAYER_WORK& y, i64 base, i64 limitPasses, F&& f, bool below = false)
    {
        WalkNear<Ordered>(
            y, base, vh_.position, max_, P_, limitPasses,
            [&](i64 j, i64 d) { f(j, vh_.position + d * P_, d); }, below);
        return 0;
    }

    // MakeLayerAppend.
    void Append(const MLES_LAYER_WORK& y, i64 q, std::uint8_t m)
    {
        const int step = StepOf(y, q);
        if (m == 1) {
            vh_.position = static_cast<std::int32_t>(WalkPos(y, y.start_position, q));
            MLES_HEAD& h = HeadEntry(y);
            h.value_1 = List1(y, q);
            h.value_2 = List2(y, q);
        }
        const MLES_NOZZLE_RANGE& r = RangeAt(y, step);
        if (r.first >= r.last)
            return;
        Widen(r.first, r.last);
        MarkRange(r.first, r.last, m, r.first, HeadNo(y), PolAt(y, step), y.pol_flag != 0);
        lastStep_ = step;
    }

    // MakeLayerUpdate: rasters that a later pass of the layer prints are left to it.
    void Update(const MLES_LAYER_WORK& y)
    {
        const std::int16_t v1 = HeadEntry(y).value_1;
        // Only nozzles this table wrote can print (state 1): the later passes' shifted ranges are
        // clipped to them, then merged, so each nozzle is visited once however many passes overlap.
        const i64 wFrom = std::max<i64>(vh_.written.start, 0);
        const i64 wTo = std::min<i64>(vh_.written.end, max_);
        if (wFrom >= wTo)
            return;
        // A run's ranges join into one where each meets the next; the others stay apart and are kept
        // for after the joined ones are known.
        std::vector<std::pair<i64, i64>>& spans = Spans();
        std::vector<ApartRanges>& apart = Apart();
        spans.clear();
        apart.clear();
        auto cover = [&](i64 a, i64 b) {
            const i64 from = std::max(a, wFrom), to = std::min(b, wTo);
            if (from < to)
                spans.emplace_back(from, to);
        };
        const auto lists = static_cast<i64>(y.list_1.size());
        WalkNearRuns(
            y, y.start_position, vh_.position, max_, P_, kMaxPasses,
            [&](i64 j, i64 d, i64 n, i64 dj, i64 dd) {
                const MLES_NOZZLE_RANGE& r = RangeAt(y, StepOf(y, j));
                const i64 a = r.first + d, b = r.last + d, width = r.last - r.first;
                if (width <= 0)
                    return;
                // Only the run's passes k = kLo..kHi reach the written nozzles.
                const i64 kLo = std::max<i64>(0, FloorDiv(wFrom - b, dd) + 1);
                const i64 kHi = std::min<i64>(n - 1, CeilDiv(wTo - a, dd) - 1);
                // List 1 repeats along the run every `every` passes: each place in that repeat is a
                // run of its own.
                const i64 every = lists == 0 ? 1 : lists / std::gcd(Mod(dj, lists), lists);
                for (i64 c = kLo; c <= kHi && c < kLo + every; ++c) {
                    if (List1(y, j + c * dj) != v1)
                        continue;
                    const i64 stride = dd * every, count = (kHi - c) / every + 1;
                    if (width >= stride)
                        cover(a + c * dd, b + c * dd + (count - 1) * stride);
                    else
                        apart.push_back({a + c * dd, b + c * dd, stride, count});
                }
            },
            true);
        std::sort(spans.begin(), spans.end());
        std::size_t joined = 0;
        for (std::size_t k = 0; k < spans.size(); ++k) {
            if (joined > 0 && spans[k].first <= spans[joined - 1].second)
                spans[joined - 1].second = std::max(spans[joined - 1].second, spans[k].second);
            else
                spans[joined++] = spans[k];
        }
        spans.resize(joined);
        // The apart ranges a joined range holds change nothing: each run skips them a stretch at a time.
        for (const ApartRanges& p : apart) {
            std::size_t u = 0;
            for (i64 k = 0; k < p.count;) {
                const i64 from = std::max(p.first + k * p.stride, wFrom);
                const i64 to = std::min(p.last + k * p.stride, wTo);
                while (u < joined && spans[u].second <= from)
                    ++u;
                if (u < joined && spans[u].first <= from && to <= spans[u].second) {
                    if (spans[u].second >= wTo)
                        break;
                    k = FloorDiv(spans[u].second - p.last, p.stride) + 1;
                    continue;
                }
                cover(p.first + k * p.stride, p.last + k * p.stride);
                ++k;
            }
        }
        std::sort(spans.begin(), spans.end());
        std::uint8_t* state = vh_.state.data();
        for (std::size_t k = 0; k < spans.size();) {
            const i64 from = spans[k].first;
            i64 to = spans[k].second;
            for (++k; k < spans.size() && spans[k].first <= to; ++k)
                to = std::max(to, spans[k].second);
            LeaveToLater(state, from, to);
        }
    }

    // States 1 from `from` to `to` become 0, 32 at a time: in each word, the bytes equal to 1 are
    // found as the zero bytes of the word xor 0x01 bytes, each marked in its top bit.
    static void LeaveToLater(std::uint8_t* state, i64 from, i64 to)
    {
        constexpr std::uint64_t kOnes = 0x0101010101010101u, kLow7 = 0x7f7f7f7f7f7f7f7fu;
        i64 n = from;
        auto clear = [&](std::uint64_t w) {
            const std::uint64_t x = w ^ kOnes;
            const std::uint64_t ones = ~(((x & kLow7) + kLow7) | x | kLow7);
            return w & ~((ones >> 7) * 0xff);
        };
        for (; n + 32 <= to; n += 32) {
            std::uint64_t w[4];
            std::memcpy(w, state + n, sizeof w);
            w[0] = clear(w[0]);
            w[1] = clear(w[1]);
            w[2] = clear(w[2]);
            w[3] = clear(w[3]);
            std::memcpy(state + n, w, sizeof w);
        }
        for (; n < to; ++n)
            if (state[n] == 1)
                state[n] = 0;
    }

    // 0, 1, 2 ... to n - 1 at least, kept from table to table of the thread: the indices of a marked
    // range are copied from it.
    static const std::vector<std::int32_t>& Counts(i64 n)
    {
        thread_local std::vector<std::int32_t> counts;
        if (static_cast<i64>(counts.size()) < n) {
            const auto from = static_cast<std::int32_t>(counts.size());
            counts.resize(static_cast<std::size_t>(n));
            std::iota(counts.begin() + from, counts.end(), from);
        }
        return counts;
    }

    // Ranges [first + k stride, last + k stride) for k < count, each apart from the next.
    struct ApartRanges
    {
        i64 first, last, stride, count;
    };

    // The covered ranges, kept from table to table of the thread: a fresh buffer each table is a fresh
    // allocation as often.
    static std::vector<std::pair<i64, i64>>& Spans()
    {
        thread_local std::vector<std::pair<i64, i64>> spans;
        return spans;
    }
    static std::vector<ApartRanges>& Apart()
    {
        thread_local std::vector<ApartRanges> apart;
        return apart;
    }

    // The covering passes of a walk taken last first, kept from table to table of the thread.
    struct Cover
    {
        i64 pass, first, last;
        int step;
    };
    static std::vector<Cover>& Covers()
    {
        thread_local std::vector<Cover> covers;
        return covers;
    }

    // Counts of printing nozzles up to each written nozzle, kept from table to table of the thread.
    static std::vector<std::int32_t>& Printing()
    {
        thread_local std::vector<std::int32_t> printing;
        return printing;
    }

    // MakeLayerPOL (m 2 or 3); strict: only steps strictly below the pass.
    bool Pol(const MLES_LAYER_WORK& y, std::uint8_t m, bool strict, i64 secondBias)
    {
        const std::int16_t v1 = HeadEntry(y).value_1;
        bool marked = false;
        i64 counter = 0;
        // A printing nozzle is marked by the first pass that covers it, and prints no more.
        Untaken open(vh_.state, max_, vh_.written, 1, 1);
        Walk(y, y.start_position, kMaxPasses, [&](i64 j, i64, i64 d) {
            if (List1(y, j) != v1 || (m != 2 && d <= 0) || (strict && d <= 0))
                return;
            const int step = StepOf(y, j);
            const MLES_NOZZLE_RANGE& r = RangeAt(y, step);
            open.Take(r.first + d, r.last + d, [&](i64 n) {
                Mark(n, m, n - (r.first + d), HeadNo(y), PolAt(y, step), true);
                marked = true;
                counter = j;
                lastStep_ = step;
            });
        });
        if (marked)
            vh_.pol_pass_no[m == 3 ? 1 : 0] = static_cast<std::int32_t>(counter - secondBias);
        return marked;
    }

    // MakePOLBaseNozzleNum.
    void PolBase(const MLES_LAYER_WORK& y)
    {
        const int h = std::min(std::max(HeadOf(y), 0), heads_ - 1);
        std::int16_t& v = vh_.head_value[static_cast<std::size_t>(h)];
        if (v == 0) {
            const MLES_NOZZLE_RANGE& r = RangeAt(y, lastStep_);
            v = static_cast<std::int16_t>(r.last - r.first);
        }
    }

    // MakeLayerFooterUpdate / MakeLayerWLSWUpdate / MakeLayerWLSWPOL / MakeLayerNormalUpdate over
    // another layer's passes: f(first, last, value 1, value 2, step, d, pass).
    template <bool Ordered = true, class F>
    void OtherPasses(const MLES_LAYER_WORK& y, bool footer, i64 limit, F&& f)
    {
        if (footer) {
            const i64 base = FooterFrom(s_, y);
            Walk<Ordered>(y, base, std::min<i64>(limit, static_cast<i64>(s_.footer.size())),
                          [&](i64 j, i64, i64 d) {
                              const MLES_FOOTER_ENTRY& e = s_.footer[static_cast<std::size_t>(j)];
                              f(e.first, e.last, e.value_1, e.value_2, StepOf(y, j), d, j);
                          });
        } else {
            Walk<Ordered>(y, y.start_position, limit, [&](i64 j, i64, i64 d) {
                const int step = StepOf(y, j);
                const MLES_NOZZLE_RANGE& r = RangeAt(y, step);
                f(r.first, r.last, List1(y, j), List2(y, j), step, d, j);
            });
        }
    }

    // Whether a pass of layer y standing d pitches from the current pass is the current pass itself:
    // only at its own place and only when y is the section's own layer (or one walked with it, the
    // second normal layer's overlap layers). A pass of another layer standing where the current one
    // stands is another pass over the same rasters, sharing them as a pass anywhere else on the grid does
    // (a second normal layer anchored on a period shorter than the normal layer's starts, at some page
    // lengths, where the last normal pass stands).
    bool OwnPass(const MLES_LAYER_WORK& y, i64 d) const
    {
        if (d != 0)
            return false;
        const int role = Role(y);
        switch (section_) {
        case MLE_C2:
            return role == 1 || role == 3 || role == 4;
        case MLE_C3:
            return role == 6 || role == 7 || role == 8;
        case MLE_C5:
            return role == 2;
        default:
            return true;
        }
    }

    void Exclude(const MLES_LAYER_WORK& y, bool footer, i64 limit, const MLES_HEAD& h)
    {
        // Every state it changes becomes 5 whichever pass changes it: the order does not matter.
        Untaken open(vh_.state, max_, vh_.written, 1, 3);
        OtherPasses<false>(y, footer, limit, [&](i64 first, i64 last, i64 v1, i64 v2, int, i64 d, i64) {
            if (OwnPass(y, d) || v1 != h.value_1 || v2 == h.value_2)
                return;
            open.Take(first + d, last + d, [&](i64 n) { SetState(n, 5); });
        });
    }

    void FooterUpdate(const MLES_LAYER_WORK& y) { Exclude(y, true, kMaxPasses, HeadEntry(y)); }
    void WlswUpdate(const MLES_LAYER_WORK& y) { Exclude(y, false, s_.count[MLE_C3], HeadEntry(y)); }

    void NormalUpdate(const MLES_LAYER_WORK& y)
    {
        if (s_.count[MLE_C3] <= 0)
            return;
        const MLES_HEAD& h = HeadEntry(y);
        // A nozzle is left to the first pass that covers it.
        Untaken open(vh_.state, max_, vh_.written, 1, 3);
        OtherPasses(y, false, kMaxPasses, [&](i64 first, i64 last, i64 v1, i64 v2, int, i64 d, i64) {
            if (OwnPass(y, d) || v1 != h.value_1)
                return;
            const std::uint8_t to = v2 == h.value_2 ? 0 : 5;
            open.Take(first + d, last + d, [&](i64 n) { SetState(n, to); });
        });
    }

    // Every nozzle not idle that a pass of y covers is marked, the last such pass's index and POL
    // number standing: the marks keep it not idle, so the passes are taken last first, each nozzle
    // once, through the nozzles not yet taken.
    void WlswPol(const MLES_LAYER_WORK& y, std::uint8_t m)
    {
        const MLES_HEAD h = HeadEntry(y);
        std::vector<Cover>& covers = Covers();
        covers.clear();
        OtherPasses<false>(y, false, s_.count[MLE_C3],
                           [&](i64 first, i64 last, i64 v1, i64 v2, int step, i64 d, i64 j) {
                               if (!OwnPass(y, d) && v1 == h.value_1 && v2 != h.value_2 && first < last)
                                   covers.push_back({j, first + d, last + d, step});
                           });
        std::sort(covers.begin(), covers.end(),
                  [](const Cover& a, const Cover& b) { return a.pass > b.pass; });
        Untaken open(vh_.state, max_, vh_.written, 1, 0xff);
        for (const Cover& c : covers)
            open.Take(c.first, c.last,
                      [&](i64 n) { Mark(n, m, n - c.first, HeadNo(y), PolAt(y, c.step), true); });
    }

    void WlswPolUpdate(std::uint8_t m)
    {
        for (i64 n = vh_.first_in_use; n < vh_.last_in_use; ++n)
            if (StateAt(n) == 5)
                SetState(n, m);
    }

    // MakeLayerPOLPriority: the passes of N whose shifted step range of y overlaps the nozzles in use mark
    // that range and clear the marks the other layer's range holds beside it, in turn (ApplyPriority).
    void PolPriority(const MLES_LAYER_WORK& y, std::uint8_t m)
    {
        const MLES_LAYER_WORK* n = LayerAt(s_, s_.k1);
        if (!n)
            return;
        const MLES_LAYER_WORK* other = LayerAt(s_, m == 2 ? s_.k4 : s_.k3);
        const std::int16_t v1 = HeadEntry(y).value_1;
        const i64 end = std::min<i64>(y.end_position, vh_.position + static_cast<i64>(max_ - 1) * P_);
        std::vector<PriorityPass>& passes = PriorityPasses();
        passes.clear();
        i64 counter = 0;
        const i64 j0 =
            FirstPassFrom(*n, n->start_position,
                          std::max<i64>(y.start_position, vh_.position - static_cast<i64>(max_) * P_));
        i64 pos = WalkPos(*n, n->start_position, j0);
        for (i64 j = j0; j < kMaxPasses && pos <= end; ++j) {
            const i64 d = (pos - vh_.position) / P_;
            const bool grid = Mod(pos - vh_.position, P_) == 0;
            if (pos >= y.start_position && grid && List1(y, j) == v1 && (m == 2 || pos > vh_.position)) {
                const int step = StepOf(y, j);
                const MLES_NOZZLE_RANGE& r = RangeAt(y, step);
                const i64 a = r.first + d, b = r.last + d;
                if (a < vh_.last_in_use && b > vh_.first_in_use && a < b) {
                    PriorityPass p{a, b, a, b, PolAt(y, step)};
                    if (other) {
                        const MLES_NOZZLE_RANGE& o = RangeAt(*other, StepOf(*other, j));
                        p.left = o.first + d;
                        p.right = o.last + d;
                    }
                    passes.push_back(p);
                    counter = j;
                }
            }
            pos += FeedAt(*n, n->phase + j);
        }
        if (passes.empty())
            return;
        const auto [lo, hi] =
            ApplyPriority(passes, m, HeadNo(y),
                          {vh_.state.data(), vh_.index.data(), vh_.head.data(), vh_.pol.data(), max_});
        if (lo < hi)
            Written(lo, hi);
        vh_.pol_pass_no[m == 2 ? 0 : 1] = static_cast<std::int32_t>(counter);
    }

    // The passes of a POL-priority walk, kept from table to table of the thread.
    static std::vector<PriorityPass>& PriorityPasses()
    {
        thread_local std::vector<PriorityPass> passes;
        return passes;
    }

    // MakeLayerPOLAppend.
    void PolAppend(const MLES_LAYER_WORK& y, std::uint8_t m)
    {
        if (vh_.position < y.start_position || vh_.position > y.end_position)
            return;
        const MLES_LAYER_WORK* n = LayerAt(s_, s_.k1);
        i64 before = 0;
        if (n) {
            before = FirstPassFrom(*n, n->start_position, y.start_position);
            i64 pos = WalkPos(*n, n->start_position, before);
            for (int k = 0; k <= 2 * n->step_num && pos < y.start_position; ++k, ++before)
                pos += FeedAt(*n, n->phase + before);
        }
        const int step = static_cast<int>(Mod(q_ - before + y.phase, y.step_num));
        const MLES_LAYER_WORK* other = LayerAt(s_, m == 3 ? s_.k4 : s_.k3);
        const MLES_NOZZLE_RANGE& r = RangeAt(y, step);
        const MLES_NOZZLE_RANGE o = other ? RangeAt(*other, StepOf(*other, q_)) : r;
        const std::int16_t pol = PolAt(y, step);
        const std::int16_t head = HeadNo(y);
        for (i64 k = r.first; k < o.first; ++k)
            Mark(k, m, k - r.first, head, pol, true);
        for (i64 k = o.first; k < r.first; ++k)
            Mark(k, 1, 0, head, -1, true);
        for (i64 k = std::max(r.first, o.first); k < r.last; ++k)
            Mark(k, m, k - r.first, head, pol, true);
        for (i64 k = r.last; k < o.last; ++k)
            Mark(k, 1, 0, head, -1, true);
    }

    // MakeLayerHeadsOLAppend / MakeLayerHeadsOLFooter.
    void HeadsOl(const MLES_LAYER_WORK& y, i64 q)
    {
        if (heads_ < 2)
            return;
        const int h = HeadOf(y);
        if (h <= 0 || h >= heads_)
            return;
        const int step = StepOf(y, q);
        const MLES_NOZZLE_RANGE& r = RangeAt(y, step);
        MLES_HEAD& e = vh_.heads[static_cast<std::size_t>(h)];
        e.value_1 = List1(y, q);
        e.value_2 = List2(y, q);
        e.first = r.first;
        e.last = r.last;
        const auto junction = static_cast<std::size_t>(h - 1);
        if (junction >= vh_.overlap_buffers.size() || vh_.overlap_buffers[junction].empty() ||
            r.first >= r.last)
            return;
        const MLES_RANGE& range = vh_.overlap_ranges[junction];
        std::vector<std::int16_t>& buf = vh_.overlap_buffers[junction];
        for (i64 n = r.first; n < r.last; ++n) {
            if (StateAt(n) == 0 || n < range.start || n >= range.end)
                continue;
            const auto k = static_cast<std::size_t>(n - range.start);
            if (k < buf.size())
                buf[k] = PolAt(y, step);
        }
    }

    // MakeLayerFooter.
    void Footer(const MLES_LAYER_WORK& y)
    {
        vh_.position = static_cast<std::int32_t>(WalkPos(y, FooterFrom(s_, y), q_));
        if (static_cast<std::size_t>(q_) >= s_.footer.size())
            return;
        const MLES_FOOTER_ENTRY& e = s_.footer[static_cast<std::size_t>(q_)];
        MLES_HEAD& h = HeadEntry(y);
        h.value_1 = e.value_1;
        h.value_2 = e.value_2;
        if (e.first >= e.last)
            return;
        Widen(e.first, e.last);
        for (i64 n = e.first; n < e.last; ++n)
            SetState(n, 1);
    }

    // MakeLayerFTransPOL. A covered nozzle prints the first part of a raster whose second part the
    // covering entry prints from its split on: it reads the mask row that part reads, its index counted
    // from the covering entry's split.
    void FtransPol(const MLES_LAYER_WORK& y)
    {
        const MLES_HEAD& h = HeadEntry(y);
        bool marked = false;
        i64 counter = 0;
        const std::vector<MLES_FTRANS_ENTRY>& f = s_.ftrans;
        std::size_t from = 0, to = f.size();
        // An entry marks only where its range, moved by its distance, lands on the head: with rising
        // positions those entries stand together, found by halving (a long fixed-transport section's
        // tables each walked every entry).
        if (s_.ftrans_rising) {
            const i64 above = vh_.position - static_cast<i64>(s_.ftrans_last) * P_;
            const i64 below = vh_.position + (max_ - static_cast<i64>(s_.ftrans_first)) * P_;
            from = static_cast<std::size_t>(
                std::partition_point(f.begin(), f.end(),
                                     [&](const MLES_FTRANS_ENTRY& t) { return t.position <= above; }) -
                f.begin());
            to =
                std::max(from, static_cast<std::size_t>(std::partition_point(f.begin(), f.end(),
                                                                             [&](const MLES_FTRANS_ENTRY& t) {
                                                                                 return t.position < below;
                                                                             }) -
                                                        f.begin()));
        }
        for (std::size_t j = from; j < to; ++j) {
            const MLES_FTRANS_ENTRY& t = f[j];
            const i64 diff = t.position - vh_.position;
            // A fixed-transport pass is not its own entry's later pass; a footer pass standing where the
            // last fixed-transport pass stands (a fixed-transport span ending at the footer's start) is.
            if (t.value_1 != h.value_1 || Mod(diff, P_) != 0 || (diff == 0 && section_ == MLE_C4))
                continue;
            const i64 d = diff / P_;
            for (i64 n = std::max<i64>(t.first + d, 0); n < std::min<i64>(t.last + d, max_); ++n) {
                if (StateAt(n) != 1)
                    continue;
                Mark(n, 2, n - (t.split_1 + d), HeadNo(y), PolAt(y, StepOf(y, static_cast<i64>(j))), true);
                marked = true;
                counter = static_cast<i64>(j);
            }
        }
        if (marked)
            vh_.pol_pass_no[0] = f[static_cast<std::size_t>(counter)].number;
    }

    template <class F> void EachLayer(F&& f)
    {
        for (const MLES_LAYER_WORK& y : s_.layers)
            f(y, Role(y));
    }

    void C0()
    {
        EachLayer([&](const MLES_LAYER_WORK& y, int role) {
            switch (role) {
            case 0:
                Append(y, q_, 1);
                Update(y);
                CopyValues();
                break;
            case 1:
            case 9:
                Update(y);
                break;
            case 3:
                if (Pol(y, 3, false, 0))
                    PolBase(y);
                break;
            case 11:
                if (Pol(y, 3, true, s_.count[MLE_C1]))
                    PolBase(y);
                break;
            case 13:
                PolPriority(y, 3);
                break;
            case 15:
                HeadsOl(y, q_);
                break;
            default:
                break;
            }
        });
    }

    void C1()
    {
        EachLayer([&](const MLES_LAYER_WORK& y, int role) {
            switch (role) {
            case 1:
                Update(y);
                break;
            case 3:
                if (Pol(y, 3, false, 0))
                    PolBase(y);
                break;
            case 9:
                Append(y, q_, 1);
                Update(y);
                CopyValues();
                break;
            case 11:
                Append(y, q_, 2);
                break;
            case 13:
                PolPriority(y, 3);
                break;
            case 18:
                HeadsOl(y, q_);
                break;
            default:
                break;
            }
        });
    }

    void C2()
    {
        EachLayer([&](const MLES_LAYER_WORK& y, int role) {
            switch (role) {
            case 1:
                Append(y, q_, 1);
                break;
            case 2:
                FooterUpdate(y);
                break;
            case 3:
                Append(y, q_, 2);
                break;
            case 4:
                Append(y, q_, 3);
                PolBase(y);
                break;
            case 6:
                WlswUpdate(y);
                break;
            case 7:
                WlswPol(y, 7);
                break;
            case 8:
                WlswPol(y, 6);
                break;
            case 13:
                PolAppend(y, 2);
                break;
            case 14:
                PolAppend(y, 3);
                break;
            case 16:
                HeadsOl(y, q_);
                break;
            default:
                break;
            }
        });
    }

    void C3()
    {
        EachLayer([&](const MLES_LAYER_WORK& y, int role) {
            if (role == 16)
                HeadsOl(y, q_);
            else if (role == 6) {
                Append(y, q_, 1);
                CopyValues();
            }
        });
        EachLayer([&](const MLES_LAYER_WORK& y, int role) {
            switch (role) {
            case 1:
            case 4:
                NormalUpdate(y);
                break;
            case 2:
                FooterUpdate(y);
                break;
            case 6:
                WlswUpdate(y);
                break;
            case 7:
                WlswPol(y, 7);
                break;
            case 8:
                WlswPol(y, 6);
                break;
            default:
                break;
            }
        });
        EachLayer([&](const MLES_LAYER_WORK&, int role) {
            if (role == 8)
                WlswPolUpdate(7);
            else if (role == 7)
                WlswPolUpdate(6);
        });
    }

    void C4()
    {
        // The fixed-transport pass sets the position and its printing nozzles before the overlap layers
        // look for them, wherever the model lists its layer.
        EachLayer([&](const MLES_LAYER_WORK& y, int role) {
            if (role == 10)
                FtransPass(y);
        });
        EachLayer([&](const MLES_LAYER_WORK& y, int role) {
            switch (role) {
            case 4:
                Pol(y, 2, false, 0);
                break;
            case 19:
                HeadsOl(y, q_);
                break;
            case 14:
                PolPriority(y, 2);
                break;
            case 10:
                FtransPol(y);
                break;
            default:
                break;
            }
        });
    }

    // A pass of section c4 from its fixed-transport entry.
    void FtransPass(const MLES_LAYER_WORK& y)
    {
        vh_.position = static_cast<std::int32_t>(WalkPos(y, y.start_position, q_));
        if (static_cast<std::size_t>(q_) >= s_.ftrans.size())
            return;
        const MLES_FTRANS_ENTRY& t = s_.ftrans[static_cast<std::size_t>(q_)];
        MLES_HEAD& h = HeadEntry(y);
        h.value_1 = t.value_1;
        h.value_2 = t.value_2;
        if (t.first >= t.last)
            return;
        Widen(t.first, t.last);
        bool second = false;
        for (i64 n = t.first; n < t.last; ++n) {
            if (n < t.split_1) {
                Mark(n, 1, n - t.first, HeadNo(y), t.pol, true);
            } else {
                Mark(n, 3, n - t.split_1, HeadNo(y), t.pol, true);
                second = true;
            }
        }
        if (second)
            vh_.pol_pass_no[1] = static_cast<std::int32_t>(s_.pol_repeat + t.number);
    }

    void C5()
    {
        if (s_.dummy.present) {
            // The footer layer's range comes first: the role-4 walk marks the nozzles it set printing,
            // wherever the model lists that layer.
            EachLayer([&](const MLES_LAYER_WORK& y, int role) {
                if (role == 2)
                    Footer(y);
            });
            EachLayer([&](const MLES_LAYER_WORK& y, int role) {
                switch (role) {
                case 17:
                    HeadsOl(y, q_);
                    break;
                case 4:
                    DummyPol(y);
                    break;
                default:
                    break;
                }
            });
            // The last fixed-transport passes' second parts lie on the footer pass as they do without the
            // record: it prints their first parts, not the whole rasters again.
            EachLayer([&](const MLES_LAYER_WORK& y, int role) {
                if (role == 10)
                    FtransPol(y);
            });
            // A marked pass leaves the rasters after its kept end to the next footer pass (the
            // schedule has found where that pass takes over).
            const auto q = static_cast<std::size_t>(q_);
            if (q < s_.dummy.values.size() && s_.dummy.values[q] && q < s_.dummy.cut.size() &&
                q < s_.footer.size()) {
                for (i64 n = s_.dummy.cut[q]; n < s_.footer[q].last; ++n)
                    SetState(n, 0);
            }
            return;
        }
        // As with the record: the footer layer sets the pass and its printing nozzles before the
        // overlap layers look for them, wherever the model lists it.
        EachLayer([&](const MLES_LAYER_WORK& y, int role) {
            if (role == 2)
                Footer(y);
        });
        EachLayer([&](const MLES_LAYER_WORK& y, int role) {
            switch (role) {
            case 4:
                Pol(y, 2, false, 0);
                break;
            case 10:
                FtransPol(y);
                break;
            case 14:
                PolPriority(y, 2);
                break;
            case 17:
                HeadsOl(y, q_);
                break;
            default:
                break;
            }
        });
        EachLayer([&](const MLES_LAYER_WORK& y, int role) {
            switch (role) {
            case 1:
                NormalUpdate(y);
                break;
            case 6:
                WlswUpdate(y);
                break;
            case 7:
                WlswPol(y, 7);
                break;
            case 8:
                WlswPol(y, 6);
                break;
            default:
                break;
            }
        });
    }

    // The role-4 layer of a footer pass with a dummy-pass record. As for the footer side of an
    // overlap without the record, every step on the pitch grid counts, also at or above the pass
    // (ranges clipped at nozzle 0): the last normal passes' second parts lie above the footer pass.
    void DummyPol(const MLES_LAYER_WORK& y)
    {
        if (static_cast<std::size_t>(q_) >= s_.footer.size())
            return;
        const MLES_FOOTER_ENTRY& e = s_.footer[static_cast<std::size_t>(q_)];
        const MLES_LAYER_WORK* F = LayerAt(s_, s_.k2);
        if (F)
            vh_.position = static_cast<std::int32_t>(WalkPos(*F, FooterFrom(s_, *F), q_));
        i64 coveredEnd = e.first;
        i64 stepLen = 0;
        // The printing nozzles stay printing: a pass acts where its range holds one (counted over the
        // nozzles written), and each takes the head and POL number of the last pass holding it.
        const i64 wFrom = std::max<i64>(vh_.written.start, 0), wTo = std::min<i64>(vh_.written.end, max_);
        std::vector<std::int32_t>& printing = Printing();
        printing.assign(static_cast<std::size_t>(std::max<i64>(wTo - wFrom, 0) + 1), 0);
        for (i64 n = wFrom; n < wTo; ++n)
            printing[static_cast<std::size_t>(n - wFrom + 1)] =
                printing[static_cast<std::size_t>(n - wFrom)] + (StateAt(n) == 1 ? 1 : 0);
        auto holds = [&](i64 a, i64 b) {
            a = std::max(a, wFrom);
            b = std::min(b, wTo);
            return a < b && printing[static_cast<std::size_t>(b - wFrom)] >
                                printing[static_cast<std::size_t>(a - wFrom)];
        };
        std::vector<Cover>& covers = Covers();
        covers.clear();
        Walk<false>(y, y.start_position, kMaxPasses, [&](i64 j, i64, i64 d) {
            const int step = StepOf(y, j);
            const MLES_NOZZLE_RANGE& r = RangeAt(y, step);
            if (holds(r.first + d, r.last + d))
                covers.push_back({j, r.first + d, r.last + d, step});
        });
        std::sort(covers.begin(), covers.end(),
                  [](const Cover& a, const Cover& b) { return a.pass > b.pass; });
        if (!covers.empty()) {
            const Cover& c = covers.front();
            const MLES_NOZZLE_RANGE& r = RangeAt(y, c.step);
            vh_.pol_pass_no[0] = vh_.pol_pass_no[1] = static_cast<std::int32_t>(c.pass);
            coveredEnd = std::min<i64>(c.last, max_);
            stepLen = r.last - r.first;
            s_.dummy.kept_end = static_cast<std::int32_t>(coveredEnd);
            s_.dummy.kept_step = c.step;
            lastStep_ = c.step;
        }
        Untaken open(vh_.state, max_, vh_.written, 1, 1);
        for (const Cover& c : covers)
            open.Take(c.first, c.last, [&](i64 n) {
                Mark(n, 1, vh_.index[static_cast<std::size_t>(n)], HeadNo(y), PolAt(y, c.step), true);
            });
        i64 k = 0;
        for (i64 n = e.first; n < coveredEnd; ++n, ++k)
            Mark(n, k < stepLen ? 2 : 3, k < stepLen ? k : k - stepLen, HeadNo(y),
                 vh_.pol[static_cast<std::size_t>(std::min<i64>(std::max<i64>(n, 0), max_ - 1))], true);
        PolBase(y);
    }

    void PolNumbers(int section, i64 shift)
    {
        const i64 R = std::max<i64>(s_.pol_repeat, 1);
        auto parity = [&](i64 n) {
            return static_cast<std::int16_t>(1 - Mod(Mod(n, R) + FloorDiv(n, R), 2));
        };
        if (section == MLE_C2) {
            const i64 q = q_ + shift;
            vh_.pol_pass_no[0] = static_cast<std::int32_t>(q);
            vh_.pol_pass_no[1] = static_cast<std::int32_t>(q + R);
            vh_.parity = static_cast<std::int16_t>(Mod(FloorDiv(q, R) + Mod(q, R), 2));
            return;
        }
        if (section == MLE_C1)
            vh_.pol_pass_no[0] = static_cast<std::int32_t>(q_ - s_.count[MLE_C1]);
        for (std::int32_t& n : vh_.pol_pass_no)
            if (n != -1)
                n = static_cast<std::int32_t>(n + shift);
        if (section <= MLE_C1) {
            if (vh_.pol_pass_no[1] != -1)
                vh_.parity = parity(vh_.pol_pass_no[1]);
        } else if (vh_.pol_pass_no[0] != -1) {
            vh_.parity = parity(vh_.pol_pass_no[0]);
            vh_.pol_pass_no[0] = static_cast<std::int32_t>(vh_.pol_pass_no[0] + R);
        } else if (section == MLE_C4 && vh_.pol_pass_no[1] != -1) {
            // A fixed-transport pass printing second parts alone takes the side of its own pass number, as
            // a normal pass does: the pass that prints their first parts takes the other side from it.
            const i64 n = vh_.pol_pass_no[1] - R;
            vh_.parity = static_cast<std::int16_t>(Mod(FloorDiv(n, R) + Mod(n, R), 2));
        }
    }

    // Tightens the nozzles in use to the nozzles that print.
    void Tighten()
    {
        i64 f = vh_.first_in_use, l = vh_.last_in_use;
        if (f >= l) {
            vh_.first_in_use = vh_.last_in_use;
            return;
        }
        // The states are scanned 32, then eight at a time over the runs of non-printing nozzles.
        const std::uint8_t* state = vh_.state.data();
        auto blank8 = [&](i64 at) {
            std::uint64_t v = 0;
            std::memcpy(&v, state + at, sizeof v);
            return v == 0;
        };
        auto blank32 = [&](i64 at) {
            std::uint64_t v[4] = {};
            std::memcpy(v, state + at, sizeof v);
            return (v[0] | v[1] | v[2] | v[3]) == 0;
        };
        i64 k = f;
        while (k + 32 <= l && blank32(k))
            k += 32;
        while (k + 8 <= l && blank8(k))
            k += 8;
        while (k < l && state[k] == 0)
            ++k;
        if (k == l) {
            vh_.first_in_use = vh_.last_in_use;
            return;
        }
        if (k == f)
            while (f > 0 && StateAt(f - 1) != 0)
                --f;
        else
            f = k;
        i64 j = l;
        while (j - 32 >= f && blank32(j - 32))
            j -= 32;
        while (j - 8 >= f && blank8(j - 8))
            j -= 8;
        while (j > f && state[j - 1] == 0)
            --j;
        if (j == l)
            while (j < max_ && StateAt(j) != 0)
                ++j;
        vh_.first_in_use = static_cast<std::int32_t>(f);
        vh_.last_in_use = static_cast<std::int32_t>(j);
    }

    MLES_WL_LOGIC& s_;
    MLES_VIRTUAL_HEAD& vh_;
    const i64 P_;
    const i64 max_;
    const int heads_;
    i64 q_ = 0;
    int section_ = 0;
    int lastStep_ = 0;
};

} // namespace

void SummariseFtrans(MLES_WL_LOGIC& s)
{
    s.ftrans_rising = true;
    s.ftrans_first = INT16_MAX;
    s.ftrans_last = INT16_MIN;
    for (std::size_t j = 0; j < s.ftrans.size(); ++j) {
        const MLES_FTRANS_ENTRY& t = s.ftrans[j];
        s.ftrans_rising = s.ftrans_rising && (j == 0 || s.ftrans[j - 1].position <= t.position);
        if (t.first < t.last) {
            s.ftrans_first = std::min<std::int32_t>(s.ftrans_first, t.first);
            s.ftrans_last = std::max<std::int32_t>(s.ftrans_last, t.last);
        }
    }
}

bool TableStandsAlone(const MLES_WL_LOGIC& s, int section)
{
    if (s.logic->logic_flags & 0x100)
        return false;
    // The layer that places the pass, and the roles that read the position or act on printing nozzles
    // before it in the layers' order (their work then depends on the table built before).
    auto bit = [](int role) { return std::uint32_t{1} << role; };
    int placing = 2; // the footer layer, placing in a round of its own before the others
    std::uint32_t before = 0;
    switch (section) {
    case MLE_C0:
        placing = 0;
        break;
    case MLE_C1:
        placing = 9;
        before = bit(13);
        break;
    case MLE_C2:
        placing = 1;
        before = bit(2) | bit(6) | bit(7) | bit(8) | bit(13) | bit(14);
        break;
    case MLE_C3:
        placing = 6; // likewise in a round of its own
        break;
    case MLE_C4:
        placing = 10; // likewise
        break;
    default:
        break;
    }
    for (const MLES_LAYER_WORK& y : s.layers) {
        const int role = Role(y);
        if (role == placing)
            return true;
        if (role >= 0 && role < 32 && (before & bit(role)))
            return false;
    }
    return false;
}

std::int64_t PrintingNozzleEnd(const MLES_WORKAREA& work, std::int64_t pass)
{
    constexpr int kGridSearch = 64;
    const MLES_WL_LOGIC& s = work.schedule;
    const i64 P = s.logic->nozzle_pitch, max = s.max_nozzle;
    if (!work.scheduled || P <= 0 || max <= 0 || (s.logic->logic_flags & 0x100) || pass < 0 ||
        pass >= s.count[MLE_C0])
        return -1;
    // A start pass: its start layer marks its step's range and leaves the rasters a later pass of that
    // layer covers to it; the other layers there only leave rasters to later passes or mark nozzles
    // already printing, save the priority layer.
    const MLES_LAYER_WORK* y = nullptr;
    for (const MLES_LAYER_WORK& x : s.layers) {
        const int role = Role(x);
        if (role == 13 || (role == 0 && y))
            return -1;
        if (role == 0)
            y = &x;
    }
    if (!y || y->step_num <= 0)
        return -1;
    // With no feed moving up (and the cycle moving down), the walk over the passes below meets the next one:
    // the passes below are the later passes that stand further down.
    i64 cycle = 0, lowest = INT64_MAX; // lowest: the least first nozzle of a step's range
    for (int k = 0; k < y->step_num; ++k) {
        const i64 feed = FeedAt(*y, y->phase + k);
        if (feed < 0)
            return -1;
        cycle += feed;
        lowest = std::min<i64>(lowest, RangeAt(*y, k).first);
    }
    if (cycle <= 0)
        return -1;
    const MLES_NOZZLE_RANGE& r = RangeAt(*y, StepOf(*y, pass));
    const i64 a = std::max<i64>(r.first, 0), b = std::min<i64>(r.last, max);
    if (a >= b)
        return 0;
    // The later passes below the pass on its pitch grid that it leaves rasters to (of its list-1 value; a
    // few feeds on at most; a pass a zero feed leaves where it stands takes none): the nozzles from the
    // lowest their shifted ranges cover on to the range's end without a gap print nothing.
    const i64 pos = WalkPos(*y, y->start_position, pass);
    const i64 reachEnd = std::min<i64>(y->end_position, pos + max * P);
    const std::int16_t value = List1(*y, pass);
    std::array<std::pair<i64, i64>, kGridSearch> covered; // (range end, range start), nozzles of the pass
    std::size_t found = 0;
    i64 next = pos, j = pass;
    for (int k = 0; k < kGridSearch; ++k) {
        next += FeedAt(*y, y->phase + j++);
        // A pass further down than the range's end covers none of it.
        if (j >= kMaxPasses || next > reachEnd || (next - pos) / P + lowest >= b)
            break;
        if (next == pos || Mod(next - pos, P) != 0 || List1(*y, j) != value)
            continue;
        const i64 d = (next - pos) / P;
        const MLES_NOZZLE_RANGE& n = RangeAt(*y, StepOf(*y, j));
        const i64 from = std::min<i64>(n.first + d, max), to = std::min<i64>(n.last + d, max);
        if (from < to)
            covered[found++] = {to, from};
        // One reaching the range's end: those further down would cover the nozzles it leaves at most.
        if (from < to && to >= b)
            break;
    }
    // Taken by their ends from the furthest: each that reaches the uncovered part's end moves it up.
    std::sort(covered.begin(), covered.begin() + static_cast<std::ptrdiff_t>(found),
              [](const auto& x, const auto& z) { return x.first > z.first; });
    i64 end = b;
    for (std::size_t k = 0; k < found && covered[k].first >= end; ++k)
        end = std::min(end, covered[k].second);
    return std::max(end, a);
}

bool MakeHeadTable(MLES_WORKAREA* work, std::int32_t pass)
{
    if (!work)
        return false;
    // The head no longer holds the table HeadTable noted (this one notes its own).
    work->head_of.valid = false;
    if (!work->scheduled)
        return false;
    ++work->head_tables;
    HeadBuilder b(*work);
    b.mir_ = work->resource ? work->resource->mir_entry_num : 1;
    return b.Build(pass);
}

} // namespace wl
