// The ledger of the rasters drawn passes printed, and the check of a time-saving step against it.
#include "StepCheck.h"

#include "CoverSink.h"
#include "Icm.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <numeric>

namespace wl {
namespace {

// Most bytes the cover units of one page may take (the ledger, and the scratch of a check).
constexpr std::int64_t kCoverBytes = std::int64_t{64} << 20;
// A unit takes two bytes at least: a record's entry holds its index in 28 bits.
static_assert(kCoverBytes / 2 <= std::int64_t{1} << 28);
// Longest common period of the masks that covers are summed over.
constexpr std::int32_t kCoverPeriod = 256;
// The passes of a schedule whose counts the ledger keeps, at most.
constexpr std::int32_t kCountedPasses = 1 << 17;
// The schedules whose counted passes the ledger keeps: the schedule in use and a jump's restarts.
constexpr std::size_t kCountedSchedules = 12;
// The walks to a schedule's end the ledger keeps, at most: from every pass, or on a longer schedule from
// every stride-th (a count then walks up to a stride further before it meets one kept).
constexpr std::int32_t kCountedRests = 1 << 15;
// The passes to a schedule's end past which a trial is not judged early: where the passes to come stand is
// walked once a trial, and on a longer schedule that walk costs more than judging early saves.
constexpr std::int32_t kEarlyPasses = 512;

// Most restarts of the schedule (jumps, switches) one page takes: a jump restarts further down, a switch
// to the column prints from further down than the last one and each return to colour follows one, so a
// page never needs more; past it every step is declined. Advances are not counted: they pass over the
// schedule's own passes, and a logic printing each raster in many passes takes many of them a line.
std::int64_t StepBound(const ICMS_MAIN_INFO& m)
{
    return 4 * (std::int64_t{m.printable} + 64);
}

// Or-s a word of cover into the unit's bytes; the bits the two had in common (the bits still unset
// or-ed into *unset).
template <class Word> Word OrWord(std::uint8_t* bytes, const std::uint8_t* cover, std::uint64_t* unset)
{
    Word a = 0, b = 0;
    std::memcpy(&a, bytes, sizeof a);
    std::memcpy(&b, cover, sizeof b);
    const Word common = a & b;
    a |= b;
    *unset |= static_cast<Word>(~a);
    std::memcpy(bytes, &a, sizeof a);
    return common;
}

// Whether every byte of the cover is set (the unit's dots all printed).
bool AllSet(const std::uint8_t* bytes, std::int32_t width)
{
    if (width == 4) { // the fixed masks' word, the common period
        std::uint32_t word = 0;
        std::memcpy(&word, bytes, sizeof word);
        return word == ~std::uint32_t{0};
    }
    std::int32_t k = 0;
    for (; k + 8 <= width; k += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes + k, sizeof word);
        if (word != ~std::uint64_t{0})
            return false;
    }
    for (; k < width; ++k)
        if (bytes[k] != 0xFF)
            return false;
    return true;
}

// The units of these counts (a plane at least).
std::int64_t UnitCount(std::int32_t lines, std::int16_t inks, std::int16_t planes)
{
    return std::int64_t{std::max(lines, 0)} * std::max<std::int16_t>(inks, 0) *
           std::max<std::int16_t>(planes, 1);
}

} // namespace

bool CoverUnits::Fits(std::int32_t lines, std::int16_t inks, std::int16_t planes, std::int32_t width)
{
    return lines > 0 && inks > 0 && UnitCount(lines, inks, planes) * (std::max(width, 1) + 1) <= kCoverBytes;
}

bool CoverUnits::Reset(std::int32_t lines, std::int16_t inks, std::int16_t planes, std::int32_t width,
                       bool ring)
{
    const std::int64_t units = UnitCount(lines, inks, planes);
    recording_ = false;
    undoUsed_ = 0;
    undoBytes_.clear();
    if (!Fits(lines, inks, planes, width)) {
        lines_ = 0;
        return false;
    }
    // Flags of the same count of the linear form are clear past those of the rasters touched since they were
    // last cleared.
    if (!ring_ && !ring && flags_.size() == static_cast<std::size_t>(units)) {
        const std::int64_t stride = Stride(); // the units as they were
        const std::int64_t lo =
            std::clamp<std::int64_t>((std::int64_t{touchedFrom_} - first_) * stride, 0, units);
        const std::int64_t hi =
            std::clamp<std::int64_t>((std::int64_t{touchedTo_} + 1 - first_) * stride, lo, units);
        std::fill(flags_.begin() + lo, flags_.begin() + hi, std::uint8_t{0});
    } else {
        flags_.assign(static_cast<std::size_t>(units), 0);
    }
    touchedFrom_ = INT32_MAX;
    touchedTo_ = INT32_MIN;
    lines_ = lines;
    inks_ = inks;
    planes_ = std::max<std::int16_t>(planes, 1);
    width_ = std::max(width, 1);
    ring_ = ring;
    first_ = 0;
    // A unit's bytes are set by its first piece.
    bytes_.Grow(static_cast<std::size_t>(units * width_), 0);
    tags_.assign(ring ? static_cast<std::size_t>(lines) : 0, -1);
    return true;
}

void CoverUnits::Reserve(std::int32_t lines, std::int16_t inks, std::int16_t planes, std::int32_t width)
{
    if (!Fits(lines, inks, planes, width))
        return;
    const auto units = static_cast<std::size_t>(UnitCount(lines, inks, planes));
    flags_.reserve(units);
    stamps_.reserve(units);
    bytes_.Grow(units * static_cast<std::size_t>(std::max(width, 1)), 0);
}

void CoverUnits::Take(std::int32_t raster)
{
    if (!ring_ || lines_ <= 0 || raster < 0)
        return;
    const std::int64_t slot = raster % lines_;
    tags_[static_cast<std::size_t>(slot)] = raster;
    const std::int64_t n = Stride();
    std::uint8_t* flags = flags_.data() + slot * n;
    // A slot's few flags (one line fed at a time) cleared by two words that may overlap, without a call.
    const std::uint64_t zero = 0;
    if (n >= 8 && n <= 16) {
        std::memcpy(flags, &zero, 8);
        std::memcpy(flags + n - 8, &zero, 8);
    } else if (n >= 4 && n < 8) {
        std::memcpy(flags, &zero, 4);
        std::memcpy(flags + n - 4, &zero, 4);
    } else {
        std::fill(flags, flags + n, std::uint8_t{0});
    }
}

void CoverUnits::NewEra()
{
    if (++era_ == 0) {
        std::fill(stamps_.begin(), stamps_.end(), 0u);
        era_ = 1;
    }
}

void CoverUnits::RecordAll(std::int64_t u)
{
    stamps_[static_cast<std::size_t>(u)] = era_;
    const std::uint8_t f = flags_[static_cast<std::size_t>(u)];
    if (undoUsed_ == undo_.size())
        undo_.Grow(std::max<std::size_t>(2 * undo_.size(), 256), undoUsed_);
    undo_.data()[undoUsed_++] = Entry(u, f);
    if (f & kPiece) {
        const std::uint8_t* bytes = bytes_.data() + u * width_;
        undoBytes_.insert(undoBytes_.end(), bytes, bytes + width_);
    }
}

void CoverUnits::AddAt(std::int64_t u, const std::uint8_t* cover)
{
    std::uint8_t& f = flags_[static_cast<std::size_t>(u)];
    std::uint8_t* bytes = bytes_.data() + u * width_;
    if (!(f & kPiece)) {
        // The unit's first piece: its cover as it is (nothing covered twice).
        f |= kPiece;
        if (cover && width_ == 4) // the fixed masks' word, the common period
            std::memcpy(bytes, cover, 4);
        else if (cover)
            std::memcpy(bytes, cover, static_cast<std::size_t>(width_));
        if (cover && AllSet(bytes, width_))
            f |= kFull;
        if (!cover) {
            std::fill(bytes, bytes + width_, std::uint8_t{0});
            f |= kUnsummed;
        }
        return;
    }
    if (!cover) {
        f |= kUnsummed;
        return;
    }
    // Eight bytes at a time, then four (the cover is scratch apart from the units).
    std::uint64_t twice = 0, unset = 0;
    std::int32_t k = 0;
    for (; k + 8 <= width_; k += 8)
        twice |= OrWord<std::uint64_t>(bytes + k, cover + k, &unset);
    if (k + 4 <= width_) {
        twice |= OrWord<std::uint32_t>(bytes + k, cover + k, &unset);
        k += 4;
    }
    for (; k < width_; ++k) {
        twice |= bytes[k] & cover[k];
        bytes[k] |= cover[k];
        unset |= static_cast<std::uint8_t>(~bytes[k]);
    }
    if (twice)
        f |= kTwice;
    if (!unset)
        f |= kFull;
}

std::size_t CoverUnits::Mark()
{
    // Stamps are read only while recording (units never marked, the ledger's, need none). Those of an
    // earlier era never match a later one: they are kept as they are.
    if (stamps_.size() < flags_.size())
        stamps_.resize(flags_.size(), 0);
    recording_ = true;
    NewEra();
    return undoUsed_;
}

void CoverUnits::Rewind(std::size_t mark)
{
    // The record and the flags in locals: the flags' stores would have them read again for each entry.
    const std::uint32_t* const undo = undo_.data();
    std::uint8_t* const flags = flags_.data();
    std::size_t used = undoUsed_;
    while (used > mark) {
        const std::uint32_t entry = undo[--used];
        const std::size_t u = entry >> 4;
        const auto f = static_cast<std::uint8_t>(entry & 15);
        flags[u] = f;
        if (f & kPiece) {
            std::copy(undoBytes_.end() - width_, undoBytes_.end(), bytes_.data() + u * width_);
            undoBytes_.resize(undoBytes_.size() - static_cast<std::size_t>(width_));
        }
    }
    undoUsed_ = used;
    // A unit changed from here on is recorded again: its record past the mark is gone.
    NewEra();
}

bool CoverUnits::Complete(std::int32_t raster, std::int16_t ink, std::int16_t plane,
                          const CoverUnits* base) const
{
    return CompleteUnit(Unit(raster, ink, plane), base, base ? base->Unit(raster, ink, plane) : -1);
}

bool CoverUnits::Whole(std::int64_t u, std::int64_t n) const
{
    // Eight units at a time.
    constexpr std::uint8_t kWhole = kPiece | kFull;
    constexpr std::uint64_t kWholes = 0x0101010101010101ull * kWhole;
    const std::uint8_t* f = flags_.data() + u;
    std::int64_t k = 0;
    for (; k + 8 <= n; k += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, f + k, sizeof word);
        if (word != kWholes)
            return false;
    }
    for (; k < n; ++k)
        if (f[k] != kWhole)
            return false;
    return true;
}

bool CoverUnits::CompleteBoth(std::int64_t u, const CoverUnits& base, std::int64_t b) const
{
    const std::uint8_t f = flags_[static_cast<std::size_t>(u)];
    const std::uint8_t g = base.flags_[static_cast<std::size_t>(b)];
    if (((f | g) & ~kFull) != kPiece)
        return false;
    const std::uint8_t* bytes = bytes_.data() + u * width_;
    const std::uint8_t* other = base.bytes_.data() + b * width_;
    for (std::int32_t k = 0; k < width_; ++k)
        if ((bytes[k] & other[k]) || (bytes[k] | other[k]) != 0xFF)
            return false;
    return true;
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

// The lines of a pass with data, for its reach alone (CoverSink's test).
struct HasData : ICMS_PIECE_SINK
{
    const CoverSink& into;
    // A pass's inks read the same lines: each is read once for all of them (the ring does not change while a
    // pass's reach is worked out).
    RBM_LINES_SCAN scan;
    explicit HasData(const CoverSink& i) : into(i) {}
    bool Wants(std::int32_t raster, std::int16_t ink, std::int16_t plane) override
    {
        return into.Data(raster, ink, plane);
    }
    bool Blank(std::int32_t lo, std::int32_t hi, std::int16_t ink, std::int16_t plane) override
    {
        return into.NoData(lo, hi, ink, plane, scan);
    }
    void Piece(std::int32_t, std::int16_t, std::int16_t, const std::uint8_t*) override {}
};

std::int16_t Planes(const ICMS_MAIN_INFO& m)
{
    return std::max<std::int16_t>(m.resource->overlap_num, 1);
}

} // namespace

namespace {

// Most lines of a judgement's bounds.
constexpr std::int64_t kLedgerMost = INT32_MAX / 16;

// The most lines from the start of its end sections to the page end of each logic slots 0 to 2 name
// (MLE_GetEndSectionSpan), each built unshifted on the workarea; its schedule is left as the last one's.
std::int64_t SlotsEndSpan(MLE_INSTANCE_DEF* mle)
{
    std::int64_t endSpan = 0;
    const std::int16_t* logics = mle->resource ? mle->resource->logic_index : nullptr;
    for (std::int16_t slot = MLEE_LOGIC_NORMAL; slot <= MLEE_LOGIC_2; ++slot) {
        // A slot whose logic an earlier slot names builds the same schedules (a slot reads its logic alone).
        if (logics && std::find(logics + MLEE_LOGIC_NORMAL, logics + slot, logics[slot]) != logics + slot)
            continue;
        std::int32_t position = 0, span = 0;
        if (MLE_ChangeWarpLaceLogic(mle, slot, 0, &position) == 0 && MLE_GetEndSectionSpan(mle, &span) == 0)
            endSpan = std::max<std::int64_t>(endSpan, span);
    }
    return endSpan;
}

// A trial's units hold the rasters from a ring's length above the lines in to four reaches past them (the
// end passes' span further where it judges the page whole): room for them is taken once the span is known
// (before, for a margin's), so the page's trials take no new storage as their windows widen.
void ReserveTrials(ICM_INSTANCE_DEF* icm)
{
    const ICMS_MAIN_INFO& m = icm->main;
    ICMS_STEP_LEDGER& l = icm->main.ledger;
    const std::int64_t tail = l.tail_known ? l.tail : l.margin;
    const std::int64_t most = std::min<std::int64_t>(
        std::int64_t{icm->rbm->ring_length} + 4 * std::int64_t{l.reach} + tail, std::max(m.printable, 1));
    l.planned.Reserve(static_cast<std::int32_t>(most), m.print_data.ink_num, Planes(m), l.drawn.Width());
    ++l.unit_resets;
}

// The end sections' span known: the ledger's tail.
void SetTail(ICM_INSTANCE_DEF* icm, std::int64_t endSpan)
{
    ICMS_STEP_LEDGER& l = icm->main.ledger;
    l.tail = static_cast<std::int32_t>(std::min(endSpan + l.tail_margin, kLedgerMost));
    l.tail_known = true;
    ReserveTrials(icm);
}

} // namespace

void ICM_StartLedger(ICM_INSTANCE_DEF* icm)
{
    ICMS_MAIN_INFO& m = icm->main;
    ICMS_STEP_LEDGER& l = m.ledger;
    l.page_steps = 0;
    l.restarts = 0;
    l.walked = 0;
    l.jump_walked = 0;
    l.switch_walked = 0;
    l.drawn_passes = 0;
    l.start_passes = std::max(MLE_GetPassCount(icm->mle), 0);
    l.head_height = std::max(MLE_GetHeadheight(icm->mle), 0);
    l.walk_limit = INT64_MAX;
    l.walk_cut = false;
    l.spent = 0;
    l.spend_limit = INT64_MAX;
    l.scopes = 0;
    l.jump_key.clear();
    l.jump_counts.clear();
    ++l.drawn_era;
    l.unsound_key.clear();
    l.unsound_lines.clear();
    l.declined_key.clear();
    l.counted.clear();
    l.counts = 0;
    const ICMS_FUNCTION_INFO& f = m.functions;
    const bool wanted =
        ((f.flags & ICM_FN_BLANK_SKIP) && f.blank_skip) || ((f.flags & ICM_FN_HEAD_SWITCH) && f.head_switch);
    l.on = false;
    if (!wanted || !icm->rbm)
        return;
    const std::int32_t period = CoverPeriod(m.masks);
    l.period = period;
    l.cover.assign(static_cast<std::size_t>(std::max(period, 1)), 0);
    // Reset leaves every unit without a piece and every slot without a raster.
    l.on = l.drawn.Reset(icm->rbm->ring_length, m.print_data.ink_num, Planes(m), std::max(period, 1), true);
    // The bounds of a judgement: a pass prints within its span, its inks' spread and the column's offset of
    // its position; a restart's passes meet those before it within such a margin past the lines in (the
    // search window's span further for a jump), past the start sections of its logic (the trial widens for
    // those).
    std::int64_t spread = 0;
    for (std::int16_t ink = 0; ink < m.print_data.ink_num; ++ink)
        spread = std::max<std::int64_t>(spread, std::abs(std::int64_t{MLE_GetOffsetNozzle(icm->mle, ink)}));
    const ICMS_HEAD_SWITCH* hs = (f.flags & ICM_FN_HEAD_SWITCH) ? f.head_switch : nullptr;
    const std::int64_t margin =
        std::int64_t{MLE_GetPassSpan(icm->mle)} + spread + (hs ? std::abs(std::int64_t{hs->head_offset}) : 0);
    const std::int64_t window =
        std::max<std::int64_t>(std::int64_t{m.resource->unit_value_2} - m.resource->unit_value_1, 0);
    l.margin = static_cast<std::int32_t>(std::min(margin, kLedgerMost));
    l.reach = static_cast<std::int32_t>(std::min(margin + window, kLedgerMost));
    // The passes ending the page: the end sections of every logic a step may restart (their anchors move
    // with the page's length and a restart's shift). Worked out where a trial's window first falls short
    // of the page end, apart from the engine's schedule, for the page as it starts. Where a table of the
    // schedule in use may depend on the one built before it, they are worked out now on the engine's own
    // schedule (it is then built again as it was, its table after those the spans built).
    const MLES_LOGIC_STATE before = MLE_GetLogicState(icm->mle);
    l.tail_at[0] = before.length;
    l.tail_at[1] = before.first;
    l.tail_at[2] = before.end;
    l.tail_margin = margin;
    l.tail_known = false;
    if (!MLE_TablesStandAlone(icm->mle)) {
        SetTail(icm, SlotsEndSpan(icm->mle));
        std::int32_t vpos = 0;
        if (MLE_ResumeLogic(icm->mle, before, &vpos) != 0)
            l.on = false;
        return;
    }
    ReserveTrials(icm);
}

bool ICM_EndWithinTail(ICM_INSTANCE_DEF* icm, std::int64_t room)
{
    const ICMS_MAIN_INFO& m = icm->main;
    const ICMS_STEP_LEDGER& l = m.ledger;
    // The tail is the end sections' span past the pass margin it was set up with: where the margin alone
    // reaches the page end, the span is not worked out.
    const std::int64_t least = l.tail_known ? l.tail : std::min<std::int64_t>(l.tail_margin, kLedgerMost);
    return room + least >= m.printable || room + ICM_LedgerTail(icm) >= m.printable;
}

std::int32_t ICM_LedgerTail(ICM_INSTANCE_DEF* icm)
{
    ICMS_STEP_LEDGER& l = icm->main.ledger;
    if (!l.tail_known) {
        MLES_LOGIC_STATE at = MLE_GetLogicState(icm->mle);
        at.length = l.tail_at[0];
        at.first = l.tail_at[1];
        at.end = l.tail_at[2];
        const std::unique_ptr<MLE_INSTANCE_DEF> apart = MLE_PageApart(icm->mle, at);
        // Without room for that, a trial judges the page whole.
        SetTail(icm, apart ? SlotsEndSpan(apart.get()) : kLedgerMost);
    }
    return l.tail;
}

void ICM_LedgerFeed(ICM_INSTANCE_DEF* icm, std::int32_t line)
{
    ICMS_STEP_LEDGER& l = icm->main.ledger;
    if (l.on) {
        l.drawn.Take(line);
        ++l.drawn_era;
    }
}

std::int32_t ICM_LedgerDraw(ICM_INSTANCE_DEF* icm)
{
    ICMS_STEP_LEDGER& l = icm->main.ledger;
    if (!l.on)
        return 0;
    ++l.drawn_passes;
    CoverSink sink(&l.drawn, icm->rbm, icm->main);
    const std::int32_t code = ICM_PassPieces(icm, l.period, l.cover.data(), sink);
    // A pass that prints nothing adds no piece.
    if (sink.prints || code)
        ++l.drawn_era;
    return code;
}

std::int64_t ICM_StepWorkPasses(const ICMS_MAIN_INFO& m)
{
    return std::max(m.ledger.drawn_passes, m.ledger.start_passes);
}

namespace {
// Step work is counted in units of about a quarter microsecond, as fitted over the generator's models:
// - a trial pass: a unit, and one more a kTrialNozzles nozzles of the head;
// - a schedule built: kStepBuildUnits, and a unit a kBuildWorkPerUnit entries its dummy table's searches
//   look at;
// - the covers whose masks are worked out (masks reading by head work out every line's): a unit a
//   kCoversPerUnit covers and a kCoverBytesPerUnit bytes.
// The page with the steps off costs kOffBase, and a 64th of kOffPerPass64 (and of kOffPerPassNozzle64 a
// nozzle) a pass drawn and of kOffPerInkLine64 a line of one ink read.
constexpr std::int64_t kTrialNozzles = 56;
constexpr std::int64_t kStepBuildUnits = 9;
constexpr std::uint64_t kBuildWorkPerUnit = 4;
constexpr std::uint64_t kCoversPerUnit = 2;
constexpr std::uint64_t kCoverBytesPerUnit = 128;
constexpr std::int64_t kOffBase = 56;
constexpr std::int64_t kOffPerPass64 = 288;
constexpr std::int64_t kOffPerPassNozzle64 = 1;
constexpr std::int64_t kOffPerInkLine64 = 17;
// The step work a page may do: this many times what it costs with the steps off. A page whose steps' search
// needs more prints as with them off from where it ran out: a plan not yet cutting a pass is dropped for
// colour uncut, and a switch taken hands colour back at the return it holds (ICM_StepAllowanceSpent).
constexpr std::int64_t kStepAllowance = 8;

// Whether the step under way has spent past its limit (none set: never).
bool PastSpendLimit(const ICM_INSTANCE_DEF* icm)
{
    const ICMS_STEP_LEDGER& l = icm->main.ledger;
    return l.spend_limit != INT64_MAX && ICM_StepSpent(icm) > l.spend_limit;
}
} // namespace

std::int64_t ICM_StepSpent(const ICM_INSTANCE_DEF* icm)
{
    const ICMS_STEP_LEDGER& l = icm->main.ledger;
    if (l.scopes <= 0)
        return l.spent;
    const std::int64_t passes = l.walked - l.scope_walked;
    const std::int64_t builds = static_cast<std::int64_t>(
        std::min<std::uint64_t>(icm->mle->schedule_builds - l.scope_builds, INT32_MAX));
    const auto buildWork = static_cast<std::int64_t>(
        std::min<std::uint64_t>((icm->mle->build_work - l.scope_build_work) / kBuildWorkPerUnit, INT32_MAX));
    const std::uint64_t covers = l.cover_works - l.scope_cover_works,
                        bytes = l.cover_bytes - l.scope_cover_bytes;
    const auto coverUnits = static_cast<std::int64_t>(
        std::min<std::uint64_t>(covers / kCoversPerUnit + bytes / kCoverBytesPerUnit, INT32_MAX));
    return l.spent + passes + passes * l.head_height / kTrialNozzles + kStepBuildUnits * builds + buildWork +
           coverUnits;
}

std::int64_t ICM_StepAllowance(const ICM_INSTANCE_DEF* icm)
{
    const ICMS_MAIN_INFO& m = icm->main;
    // The page's lines are all read, whatever the steps do: those of its sheet at least.
    const std::int64_t lines = std::max<std::int64_t>(std::max(m.buffered, m.printable), 0);
    const std::int64_t inkLines = lines * std::max<std::int16_t>(m.print_data.ink_num, 1);
    const std::int64_t perPass = kOffPerPass64 + kOffPerPassNozzle64 * m.ledger.head_height;
    const std::int64_t off = kOffBase + (ICM_StepWorkPasses(m) * perPass + kOffPerInkLine64 * inkLines) / 64;
    return off * kStepAllowance;
}

bool ICM_StepAllowanceSpent(const ICM_INSTANCE_DEF* icm)
{
    return ICM_StepSpent(icm) >= ICM_StepAllowance(icm);
}

bool ICM_StepOverspent(ICM_INSTANCE_DEF* icm)
{
    ICMS_STEP_LEDGER& l = icm->main.ledger;
    if (PastSpendLimit(icm))
        l.walk_cut = true;
    return l.walk_cut;
}

StepSpend::StepSpend(ICM_INSTANCE_DEF* icm, bool limited) : icm_(icm)
{
    ICMS_STEP_LEDGER& l = icm->main.ledger;
    outer_ = l.scopes++ == 0;
    if (outer_) {
        l.scope_walked = l.walked;
        l.scope_builds = icm->mle->schedule_builds;
        l.scope_build_work = icm->mle->build_work;
        l.scope_cover_works = l.cover_works;
        l.scope_cover_bytes = l.cover_bytes;
    }
    if (limited && l.spend_limit == INT64_MAX) {
        limited_ = true;
        l.spend_limit = ICM_StepAllowance(icm);
        l.walk_cut = false;
    }
}

StepSpend::~StepSpend()
{
    ICMS_STEP_LEDGER& l = icm_->main.ledger;
    if (outer_)
        l.spent = ICM_StepSpent(icm_);
    --l.scopes;
    if (limited_) {
        l.spend_limit = INT64_MAX;
        l.walk_cut = false;
    }
}

bool ICM_LedgerPrinted(const ICM_INSTANCE_DEF* icm, std::int32_t raster, std::int16_t ink)
{
    const ICMS_STEP_LEDGER& l = icm->main.ledger;
    if (!l.on || RBM_HeldSlot(icm->rbm, raster) < 0)
        return false;
    for (std::int16_t plane = 0; plane < Planes(icm->main); ++plane) {
        std::int32_t lead = 0, trail = 0, printed = 0;
        if (RBM_GetSpacesize(icm->rbm, raster, ink, plane, &lead, &trail, &printed) != 0)
            return false;
        if (printed && !l.drawn.Complete(raster, ink, plane))
            return false;
    }
    return true;
}

StepTrial::StepTrial(ICM_INSTANCE_DEF* icm, bool counting) : icm_(icm), counting_(counting)
{
    ICMS_MAIN_INFO& m = icm->main;
    ICMS_STEP_LEDGER& l = m.ledger;
    if (!l.on || l.restarts >= StepBound(m)) {
        ok_ = false;
        return;
    }
    const std::int32_t ring = icm->rbm->ring_length;
    // Rasters more than a pass's margin above the head and the pass are final: no pass to come prints them
    // (a pass never stands above the head, and prints within its margin).
    const QxcEncoder& enc = *icm->encoder;
    const std::int64_t placed = std::min<std::int64_t>(m.vpos, enc.Moved() ? enc.CurrentVPos() : m.vpos);
    lo_ = static_cast<std::int32_t>(std::clamp<std::int64_t>(placed - 2 * std::int64_t{l.margin},
                                                             std::max(m.buffered - ring, 0), m.buffered));
    // The rasters a step changes lie above the lines in and within the reach past them (further where
    // the restarted logic's start sections run on); the page's last rasters, which the schedule's end
    // passes print, are judged apart. A page whose end lies within that is judged whole.
    const std::int64_t room = std::int64_t{std::max(m.buffered, lo_)} + 4 * std::int64_t{l.reach};
    // The tail is asked for only where the page end lies past the room.
    whole_ = room >= m.printable || ContinuousPageOpen(m) || ICM_EndWithinTail(icm, room);
    room_ = whole_ ? std::max(m.printable, lo_) : static_cast<std::int32_t>(room);
    hi_ = whole_ ? room_ : static_cast<std::int32_t>(std::int64_t{m.buffered} + l.reach);
    ends_ = whole_ ? INT32_MAX : m.printable - l.tail;
    // A count takes no piece: its units are not set up, only whether they would fit.
    const std::int32_t lines = std::max(room_ - lo_, 1), endLines = m.printable - ends_;
    const std::int16_t inks = m.print_data.ink_num;
    if (!counting)
        ++l.unit_resets;
    if (counting ? !CoverUnits::Fits(lines, inks, Planes(m), l.drawn.Width()) ||
                       (!whole_ && !CoverUnits::Fits(endLines, inks, Planes(m), l.drawn.Width()))
                 : !l.planned.Reset(lines, inks, Planes(m), l.drawn.Width(), false) ||
                       (!whole_ && !l.ends.Reset(endLines, inks, Planes(m), l.drawn.Width(), false))) {
        ok_ = false;
        return;
    }
    if (!counting) {
        l.planned.Place(lo_);
        if (!whole_)
            l.ends.Place(ends_);
    }
    // The drawn passes' pieces of the lines in are judged with the trial's (not copied).
    base_ = std::min(m.buffered, room_);
    judged_ = lo_;
    // A null pass sends a zero move where the head stands: after it the head counts as placed, and the
    // first pass that prints may not stand above it. Before the head has moved, a schedule with null passes
    // may send one before its first printing pass: the head is taken as placed already.
    head_ = enc.Moved() || MLE_HasNullPasses(icm->mle) ? std::int64_t{enc.CurrentVPos()} : INT64_MIN;
    drawAt_ = m.buffered;
}

void StepTrial::JudgeTo(std::int32_t line)
{
    if (ok_ && line > hi_)
        hi_ = std::min(line, room_);
    if (ok_ && !whole_ && line > room_)
        ok_ = false;
}

std::int32_t StepTrial::Printing() const
{
    return ended_ && !cut_ ? printing_ + skipped_ + nulls_ : -1;
}

std::int32_t StepTrial::Before() const
{
    return ended_ && !cut_ ? printing_ - beyond_ + skipped_ : -1;
}

ICMS_NEAR_COUNTS StepTrial::BeforeNear() const
{
    ICMS_NEAR_COUNTS before;
    std::int32_t at = ended_ && !cut_ ? printing_ - farBeyond_ : -1;
    for (std::size_t j = before.size(); j-- > 0;) {
        if (at >= 0)
            at -= near_[j];
        before[j] = at;
    }
    return before;
}

namespace {

// The ledger's counted passes of the schedule in use (null: none kept, or its passes cannot be kept:
// tables that do not stand alone, past the last pass, too many passes), taken for it with `take` (the least
// recently counted schedule's giving way).
ICMS_STEP_LEDGER::CountedSchedule* CountedOf(ICM_INSTANCE_DEF* icm, bool take)
{
    ICMS_MAIN_INFO& m = icm->main;
    ICMS_STEP_LEDGER& l = m.ledger;
    MLE_INSTANCE_DEF* mle = icm->mle;
    const std::int32_t count = MLE_GetPassCount(mle);
    // A pass described out of turn gets the table it gets in turn only where tables stand alone; past the
    // last pass the count leaves the last one described as it stands.
    if (!l.on || count <= 0 || count > kCountedPasses || MLE_IsPastLastPass(mle) ||
        !MLE_TablesStandAlone(mle))
        return nullptr;
    const MLES_LOGIC_STATE s = MLE_GetLogicState(mle);
    const ICMS_HEAD_SWITCH* hs = (m.functions.flags & ICM_FN_HEAD_SWITCH) ? m.functions.head_switch : nullptr;
    const std::int32_t key[] = {s.slot, s.shift,    s.length,           s.first,         s.end, m.printable,
                                count,  hs ? 1 : 0, hs ? hs->phase : 0, hs ? hs->ink : 0};
    ICMS_STEP_LEDGER::CountedSchedule* at = nullptr;
    for (ICMS_STEP_LEDGER::CountedSchedule& c : l.counted)
        if (std::equal(std::begin(key), std::end(key), c.key.begin(), c.key.end()))
            at = &c;
    if (!at && take) {
        if (l.counted.size() < kCountedSchedules) {
            at = &l.counted.emplace_back();
        } else {
            at = &*std::min_element(l.counted.begin(), l.counted.end(),
                                    [](const auto& a, const auto& b) { return a.used < b.used; });
        }
        at->key.assign(std::begin(key), std::end(key));
        at->passes.assign(static_cast<std::size_t>(count), ICMS_STEP_LEDGER::CountedPass{});
        at->rest_key.clear();
        at->rests.clear();
        at->lows.clear();
    }
    return at;
}

} // namespace

void StepTrial::CountedPasses()
{
    counted_ = nullptr;
    // A trial that keeps the reach of its passes keeps them where the schedule's counted passes are kept
    // already (it takes no other schedule's place).
    schedule_ = counting_ ? CountedOf(icm_, true) : keepsReach_ ? CountedOf(icm_, false) : nullptr;
    if (!schedule_ || !counting_)
        return;
    schedule_->used = ++icm_->main.ledger.counts;
    counted_ = &schedule_->passes;
}

bool StepTrial::Counted(std::int32_t p, std::int32_t* v, ICMS_PASS_REACH* reach) const
{
    const ICMS_MAIN_INFO& m = icm_->main;
    const auto& c = (*counted_)[static_cast<std::size_t>(p)];
    if (!c.kept)
        return false;
    const std::int32_t buffered = m.buffered, unknown = UnknownFrom(m);
    // Whether the pass prints reads its lines' data: it holds while each line reads alike, not in yet
    // past both counts' unknown lines (taken to have data), or in at the count and held still. Where the
    // pass reads a line not known now, it prints (its last line read is asked first, and has data).
    bool holds = buffered == c.buffered && unknown == c.unknown;
    bool prints = c.prints;
    if (!holds && c.least <= c.most) {
        if (c.least >= std::max(unknown, c.unknown)) {
            holds = true;
        } else if (c.most >= unknown) {
            holds = true;
            prints = true;
        } else if (buffered >= c.buffered && c.most < c.buffered && c.most < unknown &&
                   std::int64_t{c.most} - c.least < icm_->rbm->ring_length) {
            // The ring holds each of the lines (RBM_HeldSlot), their slots counted on from the first's.
            const RBM_INSTANCE_DEF& rbm = *icm_->rbm;
            holds = c.least >= 0 && rbm.ring_length > 0 && rbm.held;
            for (std::int32_t r = c.least, slot = holds ? r % rbm.ring_length : 0; holds && r <= c.most;
                 ++r, slot = slot + 1 == rbm.ring_length ? 0 : slot + 1)
                holds = rbm.held[slot] == r;
        }
    }
    if (!holds)
        return false;
    *v = c.vpos;
    reach->least = c.least;
    reach->most = c.most;
    reach->prints = prints;
    return true;
}

bool StepTrial::Add(std::int32_t p, std::int32_t v, std::int32_t phase, bool first, std::int32_t* code,
                    const ICMS_PASS_REACH* kept)
{
    ICMS_MAIN_INFO& m = icm_->main;
    ICMS_STEP_LEDGER& l = m.ledger;
    // Past the work left to the step the trial ends unsound, its walk neither counted nor kept.
    if (++l.walked > l.walk_limit || PastSpendLimit(icm_)) {
        cut_ = true;
        l.walk_cut = true;
        ok_ = false;
        return true;
    }
    const std::int32_t ring = icm_->rbm->ring_length;
    const std::int32_t own = ICM_OwnNeed(icm_, v, phase);
    need_ = first ? own : std::max<std::int64_t>(need_, own);
    drawAt_ = std::max(drawAt_, need_);
    if (!ContinuousPageOpen(m))
        drawAt_ = std::min<std::int64_t>(drawAt_, m.printable);
    CoverSink sink(&l.planned, icm_->rbm, m, whole_ ? nullptr : &l.ends);
    if (counting_) {
        // Counting takes no piece: the pass's reach and whether it prints, without a walk of every line.
        ICMS_PASS_REACH reach;
        if (kept) {
            reach = *kept;
            m.masks.mask_row = (*counted_)[static_cast<std::size_t>(p)].mask_row;
        } else {
            HasData data(sink);
            if ((*code = ICM_PassReach(icm_, data, &reach)))
                return false;
            if (counted_) {
                // A pass counted again reads as far up as it did (its table the same).
                if (!(*counted_)[static_cast<std::size_t>(p)].kept)
                    schedule_->lows.clear();
                (*counted_)[static_cast<std::size_t>(p)] = {
                    v,   reach.least, reach.most, m.buffered, UnknownFrom(m), m.masks.mask_row, reach.prints,
                    true};
            }
        }
        sink.least = reach.least;
        sink.most = reach.most;
        sink.prints = reach.prints;
        addedLeast_ = reach.least;
    } else if (firstAlone_ && (firstAlone_ = false, FailsFirst(v))) {
        // The pass prints (it has pieces of those rasters): the trial ends unsound, the rest of the pass not
        // walked (the head and the count as the whole pass leaves them).
        head_ = std::max<std::int64_t>(head_, v);
        ++printing_;
        CountBeyond(v);
        ok_ = false;
        return true;
    } else if (piecesTo_ != INT32_MAX && (sink.unknown > piecesTo_ || sink.unknown == sink.buffered)) {
        // PiecesTo: the pass's reach as a count reads it, its pieces of the rasters up to the line alone
        // (its lines further down taken as blank). Lines not known (from the first not in) up to the line
        // are read as lines the ring does not hold: as having data.
        ICMS_PASS_REACH reach;
        HasData data(sink);
        if ((*code = ICM_PassReach(icm_, data, &reach)))
            return false;
        CoverSink part(&l.planned, icm_->rbm, m, whole_ ? nullptr : &l.ends);
        part.buffered = part.unknown > piecesTo_ ? std::min(part.buffered, piecesTo_ + 1) : piecesTo_ + 1;
        part.unknown = INT32_MAX;
        if ((*code = ICM_PassPieces(icm_, l.period, l.cover.data(), part)))
            return false;
        sink.least = reach.least;
        sink.most = reach.most;
        sink.prints = reach.prints;
        if (keepsReach_ && schedule_)
            KeepReach(p, v, sink.least, sink.most, sink.prints);
    } else if ((*code = ICM_PassPieces(icm_, l.period, l.cover.data(), sink))) {
        return false;
    } else if (keepsReach_ && schedule_) {
        KeepReach(p, v, sink.least, sink.most, sink.prints);
    }
    // A pass that prints moves the head to its place: never back.
    if (sink.prints) {
        if (v < head_)
            ok_ = false, anyEnd_ = true;
        head_ = std::max<std::int64_t>(head_, v);
        ++printing_;
        CountBeyond(v);
    }
    // A pass that prints stands no higher than the head, and prints no raster more than a margin above its
    // place (a column change moves the head's terms by the column's offset, within the margin): the
    // rasters further up are final.
    if (early_ && ok_ && head_ != INT64_MIN) {
        const std::int64_t offset =
            m.functions.head_switch ? std::abs(std::int64_t{m.functions.head_switch->head_offset}) : 0;
        const auto final = static_cast<std::int32_t>(
            std::clamp<std::int64_t>(head_ - l.margin - offset, judged_, std::max(hi_, judged_)));
        JudgeEarlyTo(judged_, final);
    }
    // The pass reads its lines while the ring holds them.
    if (sink.least <= sink.most && (sink.least < drawAt_ - ring || sink.most >= drawAt_))
        ok_ = false, anyEnd_ = true;
    return true;
}

std::int32_t StepTrial::AddEnd(std::int32_t p, std::int32_t phase, bool* added, std::int32_t first,
                               const std::vector<std::int64_t>& lows)
{
    const ICMS_STEP_LEDGER& l = icm_->main.ledger;
    MLE_INSTANCE_DEF* mle = icm_->mle;
    const std::int32_t total = MLE_GetPassCount(mle);
    *added = false;
    // The first of the passes that reach the page's last rasters: walked back from the schedule's end while
    // the passes stand within a margin of them (positions never fall on a sound page).
    std::int32_t from = total;
    for (std::int32_t v = 0; from - 1 > p; --from) {
        const auto* c = counted_ ? &(*counted_)[static_cast<std::size_t>(from - 1)] : nullptr;
        // Where a pass stands does not read the lines, nor its head table where the schedule places it.
        if (c && c->kept) {
            v = c->vpos;
        } else if (MLE_PassPosition(mle, from - 1, &v) != 0) {
            if (std::int32_t code = MLE_DescribePass(mle, from - 1, &v))
                return code;
        }
        if (std::int64_t{v} + 2 * std::int64_t{l.margin} < ends_)
            break;
    }
    if (from - 1 <= p)
        return 0; // the end passes follow on: the caller adds them
    *added = true;
    // The passes between print as the schedule does anywhere (the lines past those in are taken to have
    // data). Once the page has ended the lines not in are blank: standing a margin past the window (past
    // the lines in), those passes print none of the lines in, and send nothing.
    if (LinesToCome(icm_->main))
        skipped_ += from - p - 1;
    // The ring holds the lines those passes read as they come: each waits for its own.
    need_ = 0;
    drawAt_ = 0;
    for (std::int32_t q = from, code = 0; ok_ && q < total; ++q) {
        std::int32_t v = 0;
        ICMS_PASS_REACH reach;
        const bool kept = counted_ && Counted(q, &v, &reach);
        if ((!kept && (code = MLE_DescribePass(mle, q, &v))) ||
            !Add(q, v, phase, q == from, &code, kept ? &reach : nullptr))
            return code;
        JudgeBefore(q, first, lows);
    }
    ended_ = true;
    return 0;
}

std::int32_t StepTrial::Passes(std::int32_t first, std::int32_t end, std::int32_t phase, std::int32_t period,
                               std::int32_t done, std::int32_t headChange, std::int32_t floor)
{
    if (!ok_)
        return 0;
    const ICMS_STEP_LEDGER& l = icm_->main.ledger;
    MLE_INSTANCE_DEF* mle = icm_->mle;
    const std::int32_t count = MLE_GetPassCount(mle);
    const std::int32_t total = std::min(count, end);
    // A schedule added to its end may stop once its passes lie past the window (positions never falling)
    // and its start sections are behind it; its end passes are added apart.
    const bool toEnd = end >= count;
    const std::int32_t settled = first + MLE_GetStartSectionPasses(mle) + 1;
    period = std::max(period, 1);
    if (head_ != INT64_MIN)
        head_ += headChange;
    std::int32_t code = 0;
    std::int64_t last = INT64_MIN;
    bool falls = false, follows = false;
    CountedPasses();
    // The trial's last schedule judged early: where its passes to come stand.
    const std::vector<std::int64_t> lows =
        last_ && early_ && toEnd && !counting_ ? Lows(first) : std::vector<std::int64_t>{};
    firstLows_ = &lows;
    // A counting trial judged whole walks each pass alike from the same state on to the schedule's end
    // while what the walk reads is the same: the passes it counts and the state it ends in are kept.
    const ICMS_MAIN_INFO& m = icm_->main;
    const bool rests = counted_ && whole_ && toEnd && total == count;
    const std::int32_t stride = count / kCountedRests + 1;
    std::vector<std::pair<std::int32_t, ICMS_STEP_LEDGER::CountedRest>> walked;
    // Lines at or past the first not known read as not in, whatever the lines in: a walk kept from a pass
    // whose passes all read such lines holds with other lines in (Deep).
    const std::int32_t unknown = UnknownFrom(m);
    std::int32_t restLeast = INT32_MAX; // a kept walk taken: the least raster its passes read
    std::int32_t restPlacedLeast = INT32_MAX, restPlacedMost = INT32_MIN; // ... and where they are placed
    if (rests) {
        const std::int32_t align = ((done - first) % period + period) % period;
        const std::int32_t key[] = {m.printable,
                                    ContinuousPageOpen(m) ? 1 : 0,
                                    ICM_OwnNeed(icm_, 0, phase),
                                    phase,
                                    period,
                                    align,
                                    icm_->rbm->ring_length,
                                    countBefore_};
        const std::int32_t lines[] = {m.buffered, unknown};
        ICMS_STEP_LEDGER::CountedSchedule& c = *schedule_;
        if (!std::equal(std::begin(key), std::end(key), c.rest_key.begin(), c.rest_key.end())) {
            c.rest_key.assign(std::begin(key), std::end(key));
            ++c.era;
            c.lines_key.clear();
        }
        if (!std::equal(std::begin(lines), std::end(lines), c.lines_key.begin(), c.lines_key.end())) {
            c.lines_key.assign(std::begin(lines), std::end(lines));
            ++c.lines_era;
        }
        const auto kept = static_cast<std::size_t>(count / stride + 1);
        if (c.rests.size() != kept)
            c.rests.assign(kept, ICMS_STEP_LEDGER::CountedRest{});
    }
    for (std::int32_t p = first; ok_ && p < total; ++p) {
        if (rests && p > first && p % stride == 0) {
            const ICMS_STEP_LEDGER::CountedRest& r = schedule_->rests[static_cast<std::size_t>(p / stride)];
            const bool lines = r.lines_era == schedule_->lines_era || (r.deep && r.least >= unknown);
            const std::int64_t nearEnd = std::int64_t{countNear_} + kCountLinesNear;
            const bool far = r.placed_least >= nearEnd, above = r.placed_most < countNear_;
            if (r.era == schedule_->era && r.era != 0 && lines && r.head == head_ && r.need == need_ &&
                r.draw_at == drawAt_ && (far || above)) {
                printing_ += r.printing;
                beyond_ += r.beyond;
                farBeyond_ += far ? r.printing : 0;
                ok_ = r.ok;
                head_ = r.head_end;
                need_ = r.need_end;
                drawAt_ = r.draw_at_end;
                icm_->main.masks.mask_row = r.mask_row;
                restLeast = r.least;
                restPlacedLeast = r.placed_least;
                restPlacedMost = r.placed_most;
                break;
            }
            ICMS_STEP_LEDGER::CountedRest w;
            w.head = head_;
            w.need = need_;
            w.draw_at = drawAt_;
            w.printing = printing_;
            w.beyond = beyond_;
            walked.emplace_back(p, w);
        }
        std::int32_t v = 0;
        ICMS_PASS_REACH reach;
        const bool kept = counted_ && Counted(p, &v, &reach);
        if (!kept && (code = MLE_DescribePass(mle, p, &v)))
            break;
        if (p == first && v <= floor)
            ok_ = false, anyEnd_ = true;
        falls = falls || v < last;
        last = v;
        addedLeast_ = INT32_MAX;
        const std::int32_t printed = printing_;
        if (!Add(p, v, phase, (done + p - first) % period == 0, &code, kept ? &reach : nullptr))
            break;
        // The least raster of the passes from the last walk kept on.
        if (rests && !walked.empty())
            walked.back().second.least = std::min(walked.back().second.least, addedLeast_);
        if (rests && !walked.empty() && printing_ != printed) {
            ICMS_STEP_LEDGER::CountedRest& w = walked.back().second;
            w.placed_least = std::min(w.placed_least, v);
            w.placed_most = std::max(w.placed_most, v);
        }
        JudgeBefore(p, first, lows);
        if (whole_ || !toEnd || falls || follows)
            continue;
        // The start sections' passes widen the window: the restart meets the passes before it past them.
        if (p < settled)
            JudgeTo(static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{v} + l.reach, INT32_MAX)));
        if (p + 1 >= settled && std::int64_t{v} >= std::int64_t{hi_} + l.margin) {
            bool added = false;
            if ((code = AddEnd(p, phase, &added, first, lows)) || added)
                break;
            follows = true;
        }
    }
    firstLows_ = nullptr;
    if (rests && !code && !cut_) {
        // Each walk's least raster: its own passes' and those of the walks after it (the kept walk's at its
        // end).
        std::int32_t least = restLeast, placedLeast = restPlacedLeast, placedMost = restPlacedMost;
        for (auto at = walked.rbegin(); at != walked.rend(); ++at) {
            auto& [p, w] = *at;
            least = std::min(least, w.least);
            w.least = least;
            placedLeast = std::min(placedLeast, w.placed_least);
            placedMost = std::max(placedMost, w.placed_most);
            w.placed_least = placedLeast;
            w.placed_most = placedMost;
            w.deep = least >= unknown;
            w.printing = printing_ - w.printing;
            w.beyond = beyond_ - w.beyond;
            w.ok = ok_;
            w.head_end = head_;
            w.need_end = need_;
            w.draw_at_end = drawAt_;
            w.mask_row = icm_->main.masks.mask_row;
            w.era = schedule_->era;
            w.lines_era = schedule_->lines_era;
            schedule_->rests[static_cast<std::size_t>(p / stride)] = w;
        }
    }
    if (toEnd && !code)
        ended_ = ended_ || ok_;
    if (code)
        ok_ = false;
    // The null passes the schedule sends among those added: the page counts each as a pass.
    if (ok_)
        NullPasses(first, total);
    return code;
}

void StepTrial::NullPasses(std::int32_t first, std::int32_t end)
{
    end = std::min(end, MLE_GetPassCount(icm_->mle));
    if (end > first)
        nulls_ += MLE_NullPassesBefore(icm_->mle, end - 1) - MLE_NullPassesBefore(icm_->mle, first - 1);
}

std::vector<std::int64_t> StepTrial::Lows(std::int32_t first) const
{
    MLE_INSTANCE_DEF* mle = icm_->mle;
    const std::int32_t count = MLE_GetPassCount(mle);
    if (first < 0 || first >= count || count - first > kEarlyPasses)
        return {};
    // A pass the ledger has counted (its table the same) prints no raster above the least it reads: judged
    // as one placed no higher than that raster plus the margin. A counted schedule keeps what it worked out.
    ICMS_STEP_LEDGER::CountedSchedule* counted = CountedOf(icm_, false);
    if (counted && !counted->lows.empty() && counted->lows_from <= first) {
        const auto from = counted->lows.begin() + (first - counted->lows_from);
        std::vector<std::int64_t> lows;
        if (*from != INT64_MIN)
            lows.assign(from, counted->lows.end());
        return lows;
    }
    const std::int64_t margin = icm_->main.ledger.margin;
    // lows[k]: the least place of passes first + k on; past the last pass none comes (INT64_MAX). One neither
    // placed nor counted leaves the passes before it unknown (INT64_MIN), and none is judged by them.
    std::vector<std::int64_t> lows(static_cast<std::size_t>(count - first) + 1, INT64_MAX);
    std::vector<std::int64_t> placed(static_cast<std::size_t>(count - first));
    MLE_PassPositions(mle, first, count, placed.data());
    for (std::int32_t q = count; q-- > first;) {
        std::int64_t at = placed[static_cast<std::size_t>(q - first)];
        if (counted) {
            const ICMS_STEP_LEDGER::CountedPass& c = counted->passes[static_cast<std::size_t>(q)];
            if (c.kept)
                at = std::max(at, std::int64_t{c.least} + margin);
        }
        const auto k = static_cast<std::size_t>(q - first);
        if (at == INT64_MIN) {
            std::fill(lows.begin(), lows.begin() + static_cast<std::ptrdiff_t>(k) + 1, INT64_MIN);
            break;
        }
        lows[k] = std::min<std::int64_t>(lows[k + 1], at);
    }
    if (counted) {
        counted->lows = lows;
        counted->lows_from = first;
    }
    if (lows.front() == INT64_MIN)
        lows.clear();
    return lows;
}

void StepTrial::KeepReach(std::int32_t p, std::int32_t v, std::int32_t least, std::int32_t most, bool prints)
{
    const ICMS_MAIN_INFO& m = icm_->main;
    ICMS_STEP_LEDGER::CountedPass& c = schedule_->passes[static_cast<std::size_t>(p)];
    if (!c.kept)
        schedule_->lows.clear();
    c = {v, least, most, m.buffered, UnknownFrom(m), m.masks.mask_row, prints, true};
}

bool StepTrial::FailsFirst(std::int32_t v)
{
    // A pass that prints nothing adds no piece. The passes after the first stand at lows[1] at least.
    if (!ok_ || !early_ || !last_ || counting_ || printing_ > 0 || !firstLows_ || firstLows_->size() < 2 ||
        (*firstLows_)[1] == INT64_MAX)
        return false;
    const std::int64_t next = (*firstLows_)[1];
    ICMS_MAIN_INFO& m = icm_->main;
    ICMS_STEP_LEDGER& l = m.ledger;
    // Where the pass prints, JudgeBefore judges the rasters a margin above where the head and the passes to
    // come stand at least (the head at the pass's place or below it: one above it fails the trial anyway);
    // here only lines in and known.
    const std::int64_t stands = std::max({head_, std::int64_t{v}, next});
    const std::int32_t top = std::max(hi_, judged_);
    const std::int32_t to =
        std::min({static_cast<std::int32_t>(std::clamp<std::int64_t>(stands - l.margin, judged_, top)),
                  m.buffered, UnknownFrom(m)});
    if (to <= judged_)
        return false;
    // The pass's pieces of the rasters above `to` alone: its lines further down are taken as blank.
    CoverSink sink(&l.planned, icm_->rbm, m);
    sink.buffered = to;
    sink.unknown = INT32_MAX;
    const bool fails = ICM_PassPieces(icm_, l.period, l.cover.data(), sink) == 0 && sink.prints &&
                       !Printed(l.planned, true, judged_, to, earlyInks_, earlyFrom_, earlyTo_);
    if (!fails) {
        // Emptied again (the units' dimensions as the trial set them up).
        const std::int32_t lines = std::max(room_ - lo_, 1);
        ++l.unit_resets;
        l.planned.Reset(lines, m.print_data.ink_num, Planes(m), l.drawn.Width(), false);
        l.planned.Place(lo_);
    }
    return fails;
}

void StepTrial::JudgeBefore(std::int32_t p, std::int32_t first, const std::vector<std::int64_t>& lows)
{
    const auto next = static_cast<std::size_t>(std::int64_t{p} + 1 - first);
    if (!ok_ || !early_ || head_ == INT64_MIN || next >= lows.size())
        return;
    // A pass to come that prints stands no higher than the head (else the trial fails) nor than the least
    // place of those to come, and prints no raster more than a margin above its place; with no schedule
    // after this one, no column change moves those terms. None to come: every raster is final.
    const std::int64_t stands = std::max(head_, lows[next]);
    const std::int32_t top = std::max(hi_, judged_);
    const std::int32_t final = stands == INT64_MAX ? top
                                                   : static_cast<std::int32_t>(std::clamp<std::int64_t>(
                                                         stands - icm_->main.ledger.margin, judged_, top));
    if (final > judged_)
        JudgeEarlyTo(judged_, final);
}

void StepTrial::JudgeEarlyTo(std::int32_t from, std::int32_t to)
{
    // PiecesTo: the rasters past its line lack pieces. One up to the line not printed once whatever the
    // range's end fails the whole trial here alike (the rasters past it judged or not).
    if (to > piecesTo_) {
        const std::int32_t upTo = piecesTo_ + 1;
        if (from < upTo &&
            !Printed(icm_->main.ledger.planned, true, from, upTo, earlyInks_, earlyFrom_, INT32_MAX)) {
            ok_ = false;
            anyEnd_ = true;
            judged_ = to;
        } else {
            ok_ = false;
            undecided_ = true;
        }
        return;
    }
    if (!Printed(icm_->main.ledger.planned, true, from, to, earlyInks_, earlyFrom_, earlyTo_)) {
        ok_ = false;
        anyEnd_ = FailsAbove(icm_->main.ledger.planned, true, from, to, earlyInks_, earlyFrom_);
    }
    judged_ = to;
}

bool StepTrial::FailsAbove(const CoverUnits& units, bool drawn, std::int32_t from, std::int32_t to,
                           std::uint32_t unprintedInks, std::int32_t unprintedFrom) const
{
    // Not judged from `unprintedFrom` to the page end, those inks fail on those rasters with the range
    // ending anywhere (a range reaching less far judges more).
    return !Printed(units, drawn, from, to, unprintedInks, unprintedFrom, INT32_MAX);
}

void StepTrial::ReadFor(std::int32_t vpos, std::int32_t phase)
{
    const ICMS_MAIN_INFO& m = icm_->main;
    need_ = ICM_OwnNeed(icm_, vpos, phase);
    drawAt_ = std::max(drawAt_, need_);
    if (!ContinuousPageOpen(m))
        drawAt_ = std::min<std::int64_t>(drawAt_, m.printable);
}

bool StepTrial::Printed(const CoverUnits& units, bool drawn, std::int32_t from, std::int32_t to,
                        std::uint32_t unprintedInks, std::int32_t unprintedFrom,
                        std::int32_t unprintedTo) const
{
    const ICMS_MAIN_INFO& m = icm_->main;
    const RBM_INSTANCE_DEF* rbm = icm_->rbm;
    const std::int16_t planes = Planes(m);
    const std::int16_t inks = m.print_data.ink_num;
    const std::int32_t unknown = UnknownFrom(m), buffered = m.buffered;
    // The inks and planes judged lie within the raster buffer's: a line the ring holds is read from its slot.
    const bool slotTest = planes <= rbm->planes && inks <= kRbmMaxInks;
    const std::uint32_t pageInks = inks >= 32 ? ~std::uint32_t{0} : (std::uint32_t{1} << inks) - 1;
    // Whether every ink and plane judged lies within the units' in the page's order (a unit is then its
    // raster's first plus ink x planes + plane).
    auto fits = [&](const CoverUnits& c) {
        return inks > 0 &&
               c.Member(static_cast<std::int16_t>(inks - 1), static_cast<std::int16_t>(planes - 1)) ==
                   std::int64_t{inks - 1} * planes + planes - 1;
    };
    const CoverUnits& drawnUnits = m.ledger.drawn;
    const bool unitsFit = fits(units), drawnFit = drawn && fits(drawnUnits);
    // The unit of an ink and plane in the slot `at` of c (-1: none).
    auto unit = [&](const CoverUnits& c, bool fit, std::int64_t at, std::int16_t ink, std::int16_t plane) {
        if (at < 0)
            return std::int64_t{-1};
        if (fit)
            return at * c.Stride() + std::int64_t{ink} * planes + plane;
        const std::int64_t member = c.Member(ink, plane);
        return member < 0 ? -1 : at * c.Stride() + member;
    };
    // Raster r not read from a ring slot: each ink and plane judged (a line in that the ring does not hold
    // is not known to be blank).
    auto judged = [&](std::int32_t r, const CoverUnits* base, std::uint32_t unprinted) {
        const std::int64_t at = units.Slot(r), baseAt = base ? base->Slot(r) : -1;
        if (r >= buffered && at >= 0 && unitsFit && (!base || baseAt < 0 || drawnFit)) {
            // Every unit in the page's order, counted from the raster's first.
            const std::int64_t row = at * units.Stride();
            const std::int64_t baseRow = base && baseAt >= 0 ? baseAt * base->Stride() : -1;
            for (std::int16_t ink = 0; ink < inks; ++ink) {
                if (ink < 32 && (unprinted >> ink & 1))
                    continue;
                const std::int64_t member = std::int64_t{ink} * planes;
                for (std::int16_t plane = 0; plane < planes; ++plane)
                    if (!units.CompleteUnit(row + member + plane, base,
                                            baseRow < 0 ? -1 : baseRow + member + plane))
                        return false;
            }
            return true;
        }
        for (std::int16_t ink = 0; ink < inks; ++ink) {
            if (ink < 32 && (unprinted >> ink & 1))
                continue;
            for (std::int16_t plane = 0; plane < planes; ++plane) {
                if (r < buffered) {
                    std::int32_t lead = 0, trail = 0, printed = 0;
                    if (RBM_GetSpacesize(rbm, r, ink, plane, &lead, &trail, &printed) == 0 && !printed)
                        continue;
                }
                if (!units.CompleteUnit(unit(units, unitsFit, at, ink, plane), base,
                                        base ? unit(*base, drawnFit, baseAt, ink, plane) : -1))
                    return false;
            }
        }
        return true;
    };
    const std::int32_t ring = rbm->ring_length, width = rbm->line_width;
    // In stretches over which whether a raster is in, the drawn passes' pieces taken with it and the inks
    // not judged stay the same.
    for (std::int32_t r = from; r < to;) {
        // Lines not in yet but known (the page has ended) are blank.
        if (r >= buffered && r < unknown) {
            r = std::min(unknown, to);
            continue;
        }
        std::int32_t end = to;
        for (const std::int32_t at : {buffered, base_, unprintedFrom, unprintedTo})
            if (at > r && at < end)
                end = at;
        const CoverUnits* base = drawn && r < base_ ? &drawnUnits : nullptr;
        const std::uint32_t unprinted = r >= unprintedFrom && r < unprintedTo ? unprintedInks : 0;
        // Rasters not in yet with every ink judged, none with the drawn passes' pieces: their units follow
        // on from the first's, each printed by one piece alone.
        if (r >= buffered && !base && !(unprinted & pageInks) && unitsFit && !units.Ring() &&
            r >= units.First() && std::int64_t{end} - units.First() <= units.Lines()) {
            if (!units.Whole((std::int64_t{r} - units.First()) * units.Stride(),
                             (std::int64_t{end} - r) * units.Stride()))
                return false;
            r = end;
            continue;
        }
        // The same with inks not judged: the units of those judged, eight at a time (a raster's last units
        // near the units' end judged one by one).
        const std::int64_t stride = units.Stride();
        if (r >= buffered && !base && unitsFit && !units.Ring() && r >= units.First() &&
            std::int64_t{end} - units.First() <= units.Lines() && stride <= 8 && inks <= 32) {
            std::uint64_t mask = 0;
            for (std::uint32_t w = pageInks & ~unprinted; w != 0; w &= w - 1)
                for (std::int64_t k = 0; k < planes; ++k)
                    mask |= std::uint64_t{0xFF} << (8 * (__builtin_ctz(w) * planes + k));
            const std::uint64_t whole = CoverUnits::WholeWord(mask);
            const std::uint8_t* flags = units.Flags();
            for (std::int64_t row = (std::int64_t{r} - units.First()) * stride; r < end; ++r, row += stride)
                if (row + 8 <= units.Units() ? !CoverUnits::WholeIn(flags + row, mask, whole)
                                             : !judged(r, nullptr, unprinted))
                    return false;
            continue;
        }
        if (r >= buffered || !slotTest || r < 0) {
            for (; r < end; ++r)
                if (!judged(r, base, unprinted))
                    return false;
            continue;
        }
        // Lines in that the ring holds: only the inks with data on the line are judged (a line with none is
        // blank for every ink), those lines passed over first.
        const std::uint32_t inkMask = pageInks & ~unprinted;
        // Where the units fit the page and hold the stretch's rasters, a raster's units count on from the
        // stretch's first row; the drawn passes' ring of the ring's length shares its slots.
        const bool rows = unitsFit && !units.Ring() && r >= units.First() &&
                          std::int64_t{r} - units.First() < units.Lines() && (!base || drawnFit);
        if (rows)
            end = static_cast<std::int32_t>(
                std::min<std::int64_t>(end, std::int64_t{units.First()} + units.Lines()));
        const bool baseSlots = base && base->Ring() && base->Lines() == ring;
        const std::int64_t baseStride = base ? base->Stride() : 0;
        std::int64_t row = (std::int64_t{r} - units.First()) * stride;
        // Up to eight units a raster: the bytes of the units of the inks with data (`masked`), worked out
        // again where those inks change.
        const bool words = rows && stride <= 8 && (!base || baseStride <= 8);
        std::uint32_t masked = 0;
        std::uint64_t mask = 0, whole = 0, bare = 0;
        // A raster's units of the inks with data, one by one (a plane prints where its leading blank ends
        // within the line).
        auto each = [&](std::int32_t slot, std::int64_t row, std::uint32_t with, std::int64_t baseRow) {
            for (; with != 0; with &= with - 1) {
                const auto ink = static_cast<std::int16_t>(__builtin_ctz(with));
                const std::int32_t* leading = rbm->leading[ink] + slot;
                const std::int64_t member = std::int64_t{ink} * planes;
                for (std::int16_t plane = 0; plane < planes; ++plane)
                    if (leading[std::int64_t{plane} * ring] < width &&
                        !units.CompleteUnit(row + member + plane, base,
                                            baseRow < 0 ? -1 : baseRow + member + plane))
                        return false;
            }
            return true;
        };
        if (words && (!base || baseSlots)) {
            // Each unit of the inks with data printed whole by its piece alone, none of the drawn passes'
            // beside it: every one judged is complete. The flags read eight units at a time, where eight
            // lie within the units.
            const std::uint8_t* flags = units.Flags();
            const std::uint8_t* baseFlags = base ? base->Flags() : nullptr;
            const std::int64_t rowsTo = units.Units() - 8, baseRowsTo = base ? base->Units() - 8 : -1;
            const std::int32_t* held = rbm->held;
            const std::uint32_t* inked = rbm->flags;
            // The rasters in runs that stay short of the ring's end (a raster's slot counting on with it),
            // the drawn passes' units looked at only where there are any.
            auto scan = [&](auto withBase) {
                constexpr bool kBase = decltype(withBase)::value;
                while (r < end) {
                    std::int32_t slot = r % ring;
                    const auto stop =
                        static_cast<std::int32_t>(std::min<std::int64_t>(end, std::int64_t{r} + ring - slot));
                    for (; r < stop; ++r, ++slot, row += stride) {
                        if (held[slot] != r) {
                            if (!judged(r, base, unprinted))
                                return false;
                            continue;
                        }
                        const std::uint32_t with = inked[slot] & inkMask;
                        if (!with)
                            continue;
                        std::int64_t baseRow = -1;
                        if constexpr (kBase)
                            baseRow = base->Tag(slot) == r ? slot * baseStride : -1;
                        if (with != masked) {
                            masked = with;
                            mask = 0;
                            for (std::uint32_t w = with; w != 0; w &= w - 1)
                                for (std::int64_t k = 0; k < planes; ++k)
                                    mask |= std::uint64_t{0xFF} << (8 * (__builtin_ctz(w) * planes + k));
                            whole = CoverUnits::WholeWord(mask);
                            bare = CoverUnits::BareWord(mask);
                        }
                        if (row <= rowsTo && CoverUnits::WholeIn(flags + row, mask, whole) &&
                            (baseRow < 0 ||
                             (baseRow <= baseRowsTo && CoverUnits::BareIn(baseFlags + baseRow, bare))))
                            continue;
                        if (!each(slot, row, with, baseRow))
                            return false;
                    }
                }
                return true;
            };
            if (!(base ? scan(std::true_type{}) : scan(std::false_type{})))
                return false;
            continue;
        }
        for (std::int32_t slot = r % ring; r < end;
             ++r, row += stride, slot = slot + 1 == ring ? 0 : slot + 1) {
            if (rbm->held[slot] != r) {
                if (!judged(r, base, unprinted))
                    return false;
                continue;
            }
            std::uint32_t with = rbm->flags[slot] & inkMask;
            if (!with)
                continue;
            if (rows) {
                const std::int64_t baseAt = !base       ? -1
                                            : baseSlots ? (base->Tag(slot) == r ? slot : -1)
                                                        : base->Slot(r);
                const std::int64_t baseRow = baseAt < 0 ? -1 : baseAt * baseStride;
                if (!each(slot, row, with, baseRow))
                    return false;
                continue;
            }
            const std::int64_t at = units.Slot(r), baseAt = base ? base->Slot(r) : -1;
            for (; with != 0; with &= with - 1) {
                const auto ink = static_cast<std::int16_t>(__builtin_ctz(with));
                // The ink has data on the line: a plane prints where its leading blank ends within it.
                const std::int32_t* leading = rbm->leading[ink] + slot;
                for (std::int16_t plane = 0; plane < planes; ++plane)
                    if (leading[std::int64_t{plane} * ring] < width &&
                        !units.CompleteUnit(unit(units, unitsFit, at, ink, plane), base,
                                            base ? unit(*base, drawnFit, baseAt, ink, plane) : -1))
                        return false;
            }
        }
    }
    return true;
}

bool StepTrial::Judge(std::uint32_t unprintedInks, std::int32_t unprintedFrom, std::int32_t unprintedTo)
{
    // A page judged in two windows needs a schedule added to its end: the rasters between are its own.
    if (!ok_ || counting_ || (!whole_ && !ended_))
        return false;
    // PiecesTo: the judgement did not reach its line early.
    if (piecesTo_ != INT32_MAX) {
        ok_ = false;
        undecided_ = true;
        return false;
    }
    const ICMS_STEP_LEDGER& l = icm_->main.ledger;
    // Rasters judged early with the same unprinted inks are not judged again.
    const bool same =
        early_ && unprintedInks == earlyInks_ && unprintedFrom == earlyFrom_ && unprintedTo == earlyTo_;
    const std::int32_t from = same ? judged_ : lo_;
    if (!Printed(l.planned, true, from, hi_, unprintedInks, unprintedFrom, unprintedTo)) {
        anyEnd_ = FailsAbove(l.planned, true, from, hi_, unprintedInks, unprintedFrom);
        return false;
    }
    if (whole_ ||
        Printed(l.ends, false, ends_, icm_->main.printable, unprintedInks, unprintedFrom, unprintedTo))
        return true;
    anyEnd_ = FailsAbove(l.ends, false, ends_, icm_->main.printable, unprintedInks, unprintedFrom);
    return false;
}

void StepTrial::JudgeEarly(std::uint32_t unprintedInks, std::int32_t unprintedFrom, std::int32_t unprintedTo)
{
    early_ = true;
    earlyInks_ = unprintedInks;
    earlyFrom_ = unprintedFrom;
    earlyTo_ = unprintedTo;
}

bool StepTrial::JudgeEarlyAgain(std::uint32_t unprintedInks, std::int32_t unprintedFrom,
                                std::int32_t unprintedTo)
{
    JudgeEarly(unprintedInks, unprintedFrom, unprintedTo);
    if (ok_ &&
        !Printed(icm_->main.ledger.planned, true, lo_, judged_, unprintedInks, unprintedFrom, unprintedTo))
        ok_ = false;
    return ok_;
}

bool StepTrial::Unprinted(std::int32_t line, std::uint32_t unprintedInks, std::int32_t unprintedFrom,
                          std::int32_t unprintedTo) const
{
    if (line < lo_ || line >= hi_ || line >= ends_ || line == INT32_MAX)
        return false;
    return !Printed(icm_->main.ledger.planned, true, line, line + 1, unprintedInks, unprintedFrom,
                    unprintedTo);
}

std::int32_t StepTrial::NoneAbove(std::int32_t line, std::int32_t known)
{
    if (!ok_ || !early_)
        return INT32_MIN;
    const std::int32_t to = std::clamp(line, judged_, std::max(hi_, judged_));
    JudgeEarlyTo(std::clamp(known, judged_, to), to);
    return ok_ ? judged_ : INT32_MIN;
}

StepTrial::Saved StepTrial::Save()
{
    ICMS_STEP_LEDGER& l = icm_->main.ledger;
    return Saved{*this, l.planned.Mark(), whole_ ? 0 : l.ends.Mark()};
}

void StepTrial::Restore(const Saved& saved)
{
    ICMS_STEP_LEDGER& l = icm_->main.ledger;
    *this = saved.trial;
    l.planned.Rewind(saved.planned);
    if (!whole_)
        l.ends.Rewind(saved.ends);
}

namespace {

// The trial of the schedule in use from its current pass on: judged whole, judged only for whether it is
// sound (early), or not judged (counting its passes only).
enum class TrialKind { Whole, Sound, Count };

std::int32_t TrialOfSchedule(ICM_INSTANCE_DEF* icm, const ICMS_STEP_PLAN& plan, TrialKind kind, bool* sound,
                             ICMS_STEP_PASSES* passes, std::int32_t end = INT32_MAX,
                             std::int32_t from = INT32_MIN)
{
    ICMS_MAIN_INFO& m = icm->main;
    const ICMS_HEAD_SWITCH* hs = (m.functions.flags & ICM_FN_HEAD_SWITCH) ? m.functions.head_switch : nullptr;
    StepTrial trial(icm, kind == TrialKind::Count);
    if (passes)
        trial.JudgeTo(passes->end);
    trial.CountBefore(plan.count_before);
    trial.CountNear(plan.count_near);
    // Judged early, the schedule is the trial's only one: a raster is judged once none of its passes to come
    // can print it (an unsound one ends sooner; where sound, its passes are counted alike).
    if (kind == TrialKind::Sound) {
        trial.JudgeEarly(plan.unprinted_inks, plan.unprinted_from);
        trial.LastSchedule();
        if (plan.first_alone) {
            trial.FirstAlone();
            trial.KeepsReach();
        }
    }
    const std::int32_t code =
        trial.Passes(std::max(MLE_GetLogicState(icm->mle).pass, from), end, hs ? hs->phase : 0,
                     hs ? hs->period : 1, hs && passes ? hs->passes : 0, plan.head_change, plan.floor);
    const std::int32_t rebuilt = MLE_IsPastLastPass(icm->mle) ? 0 : MLE_MakeHeadTable(icm->mle);
    if (code || rebuilt)
        return code ? code : rebuilt;
    if (sound)
        *sound = trial.Judge(plan.unprinted_inks, plan.unprinted_from);
    if (passes) {
        passes->printing = trial.Printing();
        passes->before = trial.Before();
        passes->before_near = trial.BeforeNear();
        passes->end = trial.End();
    }
    return 0;
}

} // namespace

std::int32_t ICM_StepIsSound(ICM_INSTANCE_DEF* icm, const ICMS_STEP_PLAN& plan, bool* sound,
                             ICMS_STEP_PASSES* passes, bool early)
{
    return TrialOfSchedule(icm, plan, early ? TrialKind::Sound : TrialKind::Whole, sound, passes);
}

std::int32_t ICM_StepPasses(ICM_INSTANCE_DEF* icm, const ICMS_STEP_PLAN& plan, ICMS_STEP_PASSES* passes,
                            std::int32_t end, std::int32_t from)
{
    return TrialOfSchedule(icm, plan, TrialKind::Count, nullptr, passes, end, from);
}

bool ICM_StepPays(const ICMS_STEP_PASSES& taken, const ICMS_STEP_PASSES& declined)
{
    return taken.printing >= 0 && declined.printing >= 0 && taken.printing < declined.printing;
}

bool ICM_NoRestartPays(ICM_INSTANCE_DEF* icm, const ICMS_STEP_PASSES& declined)
{
    // Declining counted no passes: no step pays against it.
    if (declined.printing < 0)
        return true;
    const ICMS_MAIN_INFO& m = icm->main;
    const ICMS_STEP_LEDGER& l = m.ledger;
    const MLES_HEAD_INFO* heads = m.resource->head_info;
    if (!l.on || !heads)
        return false;
    // The most nozzle lines a pass prints: every nozzle of every head, for each member ink of each group.
    std::int64_t nozzles = 0;
    for (const std::int32_t n : heads->nozzle_num)
        nozzles += std::max(n, 0);
    const std::int64_t lines =
        nozzles * std::max<std::int64_t>(m.group_num, 0) * std::max<std::int64_t>(m.members, 1);
    if (lines <= 0 || lines > INT32_MAX)
        return false;
    // The units the passes fewer than declining print at most.
    const std::int64_t most = lines * (std::int64_t{declined.printing} - 1);
    // The rasters every trial judges (StepTrial): from its first to the page end, where it judges the page
    // whole.
    const QxcEncoder& enc = *icm->encoder;
    const std::int32_t ring = icm->rbm->ring_length;
    const std::int64_t placed = std::min<std::int64_t>(m.vpos, enc.Moved() ? enc.CurrentVPos() : m.vpos);
    const std::int64_t from = std::clamp<std::int64_t>(placed - 2 * std::int64_t{l.margin},
                                                       std::max(m.buffered - ring, 0), m.buffered);
    // Only where the trials judge the page whole (their walks reach the page end; elsewhere they stop a
    // reach past the lines in) is the bound worth its read of the lines.
    const std::int64_t room = std::max<std::int64_t>(m.buffered, from) + 4 * std::int64_t{l.reach};
    if (!ContinuousPageOpen(m) && room < m.printable && !ICM_EndWithinTail(icm, room))
        return false;
    const std::int64_t to = m.printable;
    const std::int16_t inks = m.print_data.ink_num, planes = Planes(m);
    // Units enough to hold them even were every one of them to be printed: the lines are not read.
    if (to <= from || (to - from) * inks * planes <= most)
        return false;
    const std::int32_t unknown = UnknownFrom(m);
    // Lines not known: every ink and plane has data, and no drawn pass has printed them.
    std::int64_t units = 0;
    if (const std::int64_t bottom = std::max<std::int64_t>(unknown, from); bottom < to)
        units += (to - bottom) * inks * planes;
    const CoverSink sink(nullptr, icm->rbm, m);
    const std::int64_t in = std::min<std::int64_t>({to, m.buffered, unknown});
    for (std::int64_t r = from; r < in && units <= most; ++r)
        for (std::int16_t ink = 0; ink < inks; ++ink)
            for (std::int16_t plane = 0; plane < planes; ++plane)
                if (l.drawn.HeldBare(static_cast<std::int32_t>(r), ink, plane) &&
                    sink.Data(static_cast<std::int32_t>(r), ink, plane))
                    ++units;
    return units > most;
}

std::int64_t ICM_StepBound(const ICMS_MAIN_INFO& m)
{
    return StepBound(m);
}

void ICM_CountStep(ICM_INSTANCE_DEF* icm, int kind, bool taken)
{
    ICMS_MAIN_INFO& m = icm->main;
    if (taken) {
        ++m.steps.taken[kind];
        ++m.ledger.page_steps;
        if (kind != ICM_STEP_ADVANCE) {
            ++m.ledger.restarts;
            ICM_NoteJudgedLines(m);
        }
    } else {
        ++m.steps.declined[kind];
    }
}

void ICM_CountForced(ICM_INSTANCE_DEF* icm, int kind)
{
    ++icm->main.steps.forced[kind];
    ++icm->main.ledger.page_steps;
    ++icm->main.ledger.restarts;
    ICM_NoteJudgedLines(icm->main);
}

void ICM_NoteJudgedLines(ICMS_MAIN_INFO& m)
{
    const std::int32_t unknown = UnknownFrom(m);
    m.steps.unknown_from =
        m.steps.unknown_from == INT32_MIN ? unknown : std::min(m.steps.unknown_from, unknown);
}

} // namespace wl
