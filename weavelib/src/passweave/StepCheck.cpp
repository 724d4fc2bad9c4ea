// The ledger of the rasters drawn passes printed, and the check of a time-saving step against it.
#include "StepCheck.h"

#include "Icm.h"

#include <algorithm>
#include <climits>
#include <numeric>

namespace wl {
namespace {

enum : std::uint8_t { kPiece = 1, kTwice = 2, kUnsummed = 4 };

// Most bytes the cover units of one page may take (the ledger, and the scratch of a check).
constexpr std::int64_t kCoverBytes = std::int64_t{64} << 20;
// Longest common period of the masks that covers are summed over.
constexpr std::int32_t kCoverPeriod = 256;

// Most restarts of the schedule (jumps, switches) one page takes: a jump restarts further down, a switch
// to the column prints from further down than the last one and each return to colour follows one, so a
// page never needs more; past it every step is declined. Advances are not counted: they pass over the
// schedule's own passes, and a logic printing each raster in many passes takes many of them a line.
std::int64_t StepBound(const ICMS_MAIN_INFO& m)
{
    return 4 * (std::int64_t{m.printable} + 64);
}

} // namespace

bool CoverUnits::Reset(std::int32_t lines, std::int16_t inks, std::int16_t planes, std::int32_t width,
                       bool ring)
{
    const std::int64_t units = std::int64_t{std::max(lines, 0)} * std::max<std::int16_t>(inks, 0) *
                               std::max<std::int16_t>(planes, 1);
    if (lines <= 0 || inks <= 0 || units * (std::max(width, 1) + 1) > kCoverBytes) {
        lines_ = 0;
        return false;
    }
    lines_ = lines;
    inks_ = inks;
    planes_ = std::max<std::int16_t>(planes, 1);
    width_ = std::max(width, 1);
    ring_ = ring;
    first_ = 0;
    flags_.assign(static_cast<std::size_t>(units), 0);
    bytes_.assign(static_cast<std::size_t>(units * width_), 0);
    tags_.assign(ring ? static_cast<std::size_t>(lines) : 0, -1);
    return true;
}

void CoverUnits::Clear()
{
    std::fill(flags_.begin(), flags_.end(), std::uint8_t{0});
    std::fill(tags_.begin(), tags_.end(), -1);
}

bool CoverUnits::Holds(std::int32_t raster) const
{
    if (lines_ <= 0 || raster < 0)
        return false;
    if (ring_)
        return tags_[static_cast<std::size_t>(raster % lines_)] == raster;
    return raster >= first_ && raster - first_ < lines_;
}

std::int64_t CoverUnits::Unit(std::int32_t raster, std::int16_t ink, std::int16_t plane) const
{
    if (!Holds(raster) || ink < 0 || ink >= inks_ || plane < 0 || plane >= planes_)
        return -1;
    const std::int64_t slot = ring_ ? raster % lines_ : raster - first_;
    return (slot * inks_ + ink) * planes_ + plane;
}

void CoverUnits::Take(std::int32_t raster)
{
    if (!ring_ || lines_ <= 0 || raster < 0)
        return;
    const std::int64_t slot = raster % lines_;
    tags_[static_cast<std::size_t>(slot)] = raster;
    const std::int64_t from = slot * inks_ * planes_;
    std::fill(flags_.begin() + from, flags_.begin() + from + inks_ * planes_, std::uint8_t{0});
}

void CoverUnits::Add(std::int32_t raster, std::int16_t ink, std::int16_t plane, const std::uint8_t* cover)
{
    const std::int64_t u = Unit(raster, ink, plane);
    if (u < 0)
        return;
    std::uint8_t& f = flags_[static_cast<std::size_t>(u)];
    std::uint8_t* bytes = bytes_.data() + u * width_;
    if (!(f & kPiece))
        std::fill(bytes, bytes + width_, std::uint8_t{0});
    f |= kPiece;
    if (!cover) {
        f |= kUnsummed;
        return;
    }
    for (std::int32_t k = 0; k < width_; ++k) {
        if (bytes[k] & cover[k])
            f |= kTwice;
        bytes[k] |= cover[k];
    }
}

void CoverUnits::CopyFrom(const CoverUnits& other, std::int32_t raster)
{
    for (std::int16_t ink = 0; ink < inks_; ++ink) {
        for (std::int16_t plane = 0; plane < planes_; ++plane) {
            const std::int64_t to = Unit(raster, ink, plane);
            const std::int64_t from = other.Unit(raster, ink, plane);
            if (to < 0)
                continue;
            flags_[static_cast<std::size_t>(to)] =
                from < 0 ? 0 : other.flags_[static_cast<std::size_t>(from)];
            if (from >= 0 && (flags_[static_cast<std::size_t>(to)] & kPiece))
                std::copy_n(other.bytes_.data() + from * width_, width_, bytes_.data() + to * width_);
        }
    }
}

bool CoverUnits::Complete(std::int32_t raster, std::int16_t ink, std::int16_t plane) const
{
    const std::int64_t u = Unit(raster, ink, plane);
    if (u < 0)
        return false;
    const std::uint8_t f = flags_[static_cast<std::size_t>(u)];
    if (f != kPiece)
        return false;
    const std::uint8_t* bytes = bytes_.data() + u * width_;
    return std::all_of(bytes, bytes + width_, [](std::uint8_t b) { return b == 0xFF; });
}

namespace {

// The period every mask the page may use repeats after: the fixed masks' word and every pattern's row
// width; 0 when that is longer than covers are summed over.
std::int32_t CoverPeriod(const ICMS_POLMASK_WORK& w)
{
    std::int64_t period = 4;
    for (const ICMS_DIS_POL_MASK& r : w.records) {
        if (r.width <= 0)
            continue;
        period = std::lcm<std::int64_t>(period, r.width);
        if (period > kCoverPeriod)
            return 0;
    }
    return static_cast<std::int32_t>(period);
}

struct Into : ICMS_PIECE_SINK
{
    CoverUnits* units;
    const RBM_INSTANCE_DEF* rbm = nullptr; // with it: whether the pass may print a dot
    std::int32_t buffered = 0;
    std::int32_t least = INT32_MAX, most = INT32_MIN; // rasters the pass reads
    bool prints = false;
    explicit Into(CoverUnits* u, const RBM_INSTANCE_DEF* r = nullptr, std::int32_t b = 0)
        : units(u), rbm(r), buffered(b)
    {
    }
    void Piece(std::int32_t raster, std::int16_t ink, std::int16_t plane, const std::uint8_t* cover) override
    {
        least = std::min(least, raster);
        most = std::max(most, raster);
        units->Add(raster, ink, plane, cover);
        if (rbm && !prints) {
            std::int32_t lead = 0, trail = 0, printed = 1;
            prints = raster >= buffered ||
                     RBM_GetSpacesize(rbm, raster, ink, plane, &lead, &trail, &printed) != 0 || printed;
        }
    }
};

std::int16_t Planes(const ICMS_MAIN_INFO& m)
{
    return std::max<std::int16_t>(m.resource->overlap_num, 1);
}

} // namespace

void ICM_StartLedger(ICM_INSTANCE_DEF* icm)
{
    ICMS_MAIN_INFO& m = icm->main;
    ICMS_STEP_LEDGER& l = m.ledger;
    l.page_steps = 0;
    l.restarts = 0;
    const ICMS_FUNCTION_INFO& f = m.functions;
    const bool wanted =
        ((f.flags & ICM_FN_BLANK_SKIP) && f.blank_skip) || ((f.flags & ICM_FN_HEAD_SWITCH) && f.head_switch);
    l.on = false;
    if (!wanted || !icm->rbm)
        return;
    const std::int32_t period = CoverPeriod(m.masks);
    l.period = period;
    l.cover.assign(static_cast<std::size_t>(std::max(period, 1)), 0);
    l.on = l.drawn.Reset(icm->rbm->ring_length, m.print_data.ink_num, Planes(m), std::max(period, 1), true);
    if (l.on)
        l.drawn.Clear();
}

void ICM_LedgerFeed(ICM_INSTANCE_DEF* icm, std::int32_t line)
{
    ICMS_STEP_LEDGER& l = icm->main.ledger;
    if (l.on)
        l.drawn.Take(line);
}

std::int32_t ICM_LedgerDraw(ICM_INSTANCE_DEF* icm)
{
    ICMS_STEP_LEDGER& l = icm->main.ledger;
    if (!l.on)
        return 0;
    Into sink(&l.drawn);
    return ICM_PassPieces(icm, l.period, l.cover.data(), sink);
}

StepTrial::StepTrial(ICM_INSTANCE_DEF* icm) : icm_(icm)
{
    ICMS_MAIN_INFO& m = icm->main;
    ICMS_STEP_LEDGER& l = m.ledger;
    if (!l.on || l.restarts >= StepBound(m)) {
        ok_ = false;
        return;
    }
    const std::int32_t ring = icm->rbm->ring_length;
    lo_ = std::max(m.buffered - ring, 0);
    hi_ = std::max(m.printable, lo_);
    if (!l.planned.Reset(std::max(hi_ - lo_, 1), m.print_data.ink_num, Planes(m), l.drawn.Width(), false)) {
        ok_ = false;
        return;
    }
    l.planned.Place(lo_);
    for (std::int32_t r = lo_; r < std::min(m.buffered, hi_); ++r)
        l.planned.CopyFrom(l.drawn, r);
    const QxcEncoder& enc = *icm->encoder;
    // A null pass sends a zero move where the head stands: after it the head counts as placed, and the
    // first pass that prints may not stand above it. Before the head has moved, a schedule with null passes
    // may send one before its first printing pass: the head is taken as placed already.
    head_ = enc.Moved() || MLE_HasNullPasses(icm->mle) ? std::int64_t{enc.CurrentVPos()} : INT64_MIN;
    drawAt_ = m.buffered;
}

std::int32_t StepTrial::Passes(std::int32_t first, std::int32_t end, std::int32_t phase, std::int32_t period,
                               std::int32_t done, std::int32_t headChange, std::int32_t floor)
{
    if (!ok_)
        return 0;
    ICMS_MAIN_INFO& m = icm_->main;
    ICMS_STEP_LEDGER& l = m.ledger;
    MLE_INSTANCE_DEF* mle = icm_->mle;
    const std::int32_t ring = icm_->rbm->ring_length;
    const std::int32_t total = std::min(MLE_GetPassCount(mle), end);
    period = std::max(period, 1);
    if (head_ != INT64_MIN)
        head_ += headChange;
    std::int32_t code = 0;
    for (std::int32_t p = first; ok_ && p < total; ++p) {
        std::int32_t v = 0;
        if ((code = MLE_DescribePass(mle, p, &v)))
            break;
        if (p == first && v <= floor)
            ok_ = false;
        const std::int32_t own = ICM_OwnNeed(icm_, v, phase);
        need_ = (done + p - first) % period == 0 ? own : std::max<std::int64_t>(need_, own);
        drawAt_ = std::max(drawAt_, need_);
        if (!ContinuousPageOpen(m))
            drawAt_ = std::min<std::int64_t>(drawAt_, m.printable);
        Into sink(&l.planned, icm_->rbm, m.buffered);
        if ((code = ICM_PassPieces(icm_, l.period, l.cover.data(), sink)))
            break;
        // A pass that prints moves the head to its place: never back.
        if (sink.prints) {
            if (v < head_)
                ok_ = false;
            head_ = std::max<std::int64_t>(head_, v);
        }
        // The pass reads its lines while the ring holds them.
        if (sink.least <= sink.most && (sink.least < drawAt_ - ring || sink.most >= drawAt_))
            ok_ = false;
    }
    if (code)
        ok_ = false;
    return code;
}

void StepTrial::ReadFor(std::int32_t vpos, std::int32_t phase)
{
    const ICMS_MAIN_INFO& m = icm_->main;
    need_ = ICM_OwnNeed(icm_, vpos, phase);
    drawAt_ = std::max(drawAt_, need_);
    if (!ContinuousPageOpen(m))
        drawAt_ = std::min<std::int64_t>(drawAt_, m.printable);
}

bool StepTrial::Judge(std::uint32_t unprintedInks, std::int32_t unprintedFrom, std::int32_t unprintedTo)
{
    if (!ok_)
        return false;
    ICMS_MAIN_INFO& m = icm_->main;
    const CoverUnits& planned = m.ledger.planned;
    // Every raster with data (or not in yet) printed once per ink and plane.
    const std::int16_t planes = Planes(m);
    for (std::int32_t r = lo_; r < hi_; ++r) {
        for (std::int16_t ink = 0; ink < m.print_data.ink_num; ++ink) {
            if (r >= unprintedFrom && r < unprintedTo && ink < 32 && (unprintedInks >> ink & 1))
                continue;
            for (std::int16_t plane = 0; plane < planes; ++plane) {
                if (r < m.buffered) {
                    std::int32_t lead = 0, trail = 0, printed = 0;
                    if (RBM_GetSpacesize(icm_->rbm, r, ink, plane, &lead, &trail, &printed) == 0 && !printed)
                        continue;
                }
                if (!planned.Complete(r, ink, plane))
                    return false;
            }
        }
    }
    return true;
}

std::int32_t ICM_StepIsSound(ICM_INSTANCE_DEF* icm, const ICMS_STEP_PLAN& plan, bool* sound)
{
    ICMS_MAIN_INFO& m = icm->main;
    const ICMS_HEAD_SWITCH* hs = (m.functions.flags & ICM_FN_HEAD_SWITCH) ? m.functions.head_switch : nullptr;
    StepTrial trial(icm);
    const std::int32_t code = trial.Passes(MLE_GetLogicState(icm->mle).pass, INT32_MAX, hs ? hs->phase : 0,
                                           hs ? hs->period : 1, 0, plan.head_change, plan.floor);
    const std::int32_t rebuilt = MLE_IsPastLastPass(icm->mle) ? 0 : MLE_MakeHeadTable(icm->mle);
    if (code || rebuilt)
        return code ? code : rebuilt;
    *sound = trial.Judge(plan.unprinted_inks, plan.unprinted_from);
    return 0;
}

void ICM_CountStep(ICM_INSTANCE_DEF* icm, int kind, bool taken)
{
    ICMS_MAIN_INFO& m = icm->main;
    if (taken) {
        ++m.steps.taken[kind];
        ++m.ledger.page_steps;
        if (kind != ICM_STEP_ADVANCE)
            ++m.ledger.restarts;
    } else {
        ++m.steps.declined[kind];
    }
}

void ICM_CountForced(ICM_INSTANCE_DEF* icm, int kind)
{
    ++icm->main.steps.forced[kind];
    ++icm->main.ledger.page_steps;
    ++icm->main.ledger.restarts;
}

} // namespace wl
