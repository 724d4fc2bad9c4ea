// Blank skipping: the schedule jumps past blank lines to the next line with data, or passes over passes
// that print nothing, where the step's check lets the page take it.
#include "StepDetail.h"

#include <algorithm>
#include <climits>
#include <iterator>
#include <type_traits>
#include <vector>

namespace wl {
namespace detail {
namespace {

// Whether a schedule restarted at another pass prints its rasters at the horizontal places the passes
// it replaces would: the cycle table's place offsets do not change from one cycle entry to the next.
bool CycleKeepsPlaces(const ICMS_MAIN_INFO& m)
{
    if (!Has(m, ICM_FN_HCYCLE) || !m.functions.hcycle)
        return true;
    const ICMS_CYCLE_TABLE& c = m.resource->cycle_table;
    const std::size_t l = static_cast<std::size_t>(std::max<std::int16_t>(m.resource->overlap_num, 1));
    for (std::size_t i = l; i < c.second.size(); ++i)
        if (c.second[i] != c.second[i % l])
            return false;
    return true;
}

// Restart lines a jump tries above the line with data, at most.
constexpr std::size_t kJumpLines = 10;

// The passes the trials of a page's jumps add, at most: a base and a share of each line in. A trial on
// continuous paper judges the page to its end, so trials at every few lines cost the square of the page;
// past the bound a jump is declined untried until the lines in catch up with the work done.
constexpr std::int64_t kJumpWalkBase = 32768;
constexpr std::int64_t kJumpWalkPerLine = 16;
// The work left below which no jump is tried: a trial cut short pays nothing, and each sets up its walk
// at a cost that grows with the schedule.
constexpr std::int64_t kJumpWalkLeast = 2048;

std::int64_t JumpWalkBound(const ICMS_MAIN_INFO& m)
{
    return kJumpWalkBase + kJumpWalkPerLine * std::int64_t{std::max(m.buffered, 0)};
}

// Counts the passes the trials add while blank skipping tries a jump; they end unsound past the bound.
class JumpWork
{
public:
    explicit JumpWork(ICMS_STEP_LEDGER& l, std::int64_t bound) : l_(l), from_(l.walked)
    {
        l_.walk_limit = from_ + std::max<std::int64_t>(bound - l_.jump_walked, 0);
        l_.walk_cut = false;
    }
    ~JumpWork()
    {
        l_.jump_walked += l_.walked - from_;
        l_.walk_limit = INT64_MAX;
        l_.walk_cut = false;
    }
    JumpWork(const JumpWork&) = delete;
    JumpWork& operator=(const JumpWork&) = delete;

private:
    ICMS_STEP_LEDGER& l_;
    const std::int64_t from_;
};

// A value's bytes into a key: only of types whose every byte is a value's (no padding, which a copy
// leaves unspecified and would make equal states compare unequal).
template <class T> void Put(std::vector<std::uint8_t>& key, const T& value)
{
    static_assert(std::has_unique_object_representations_v<T>, "a key's value holds no padding");
    const auto* b = reinterpret_cast<const std::uint8_t*>(&value);
    key.insert(key.end(), b, b + sizeof value);
}

// What a restart's count reads besides its line: the page's lines in and known, the schedule and head
// as they stand, the switch's state and the counts it is judged against. A logic drawing several passes
// a line checks a jump at each of them, mostly with none of this changed.
std::vector<std::uint8_t> JumpKey(ICM_INSTANCE_DEF* icm, const ICMS_STEP_PASSES& declined)
{
    const ICMS_MAIN_INFO& m = icm->main;
    const ICMS_FUNCTION_INFO& f = m.functions;
    const QxcEncoder& enc = *icm->encoder;
    std::vector<std::uint8_t> key;
    key.reserve(192);
    const std::int32_t values[] = {
        m.vpos,      m.buffered,    UnknownFrom(m), m.printable,         m.scheduled,       m.state,
        m.extended,  m.end_of_page, declined.end,   enc.Moved() ? 1 : 0, enc.CurrentVPos(), f.current,
        SwitchCut(m)};
    Put(key, values);
    Put(key, m.ledger.restarts);
    // The restart replaces the schedule in use, whose pass is not read; nor is the switch period's count,
    // which a restart starts again.
    const MLES_LOGIC_STATE logic = MLE_GetLogicState(icm->mle);
    const std::int32_t schedule[] = {logic.slot, logic.shift, logic.length, logic.first, logic.end};
    Put(key, schedule);
    if (f.head_switch) {
        const ICMS_HEAD_SWITCH& hs = *f.head_switch;
        const std::int64_t switching[] = {hs.period,          hs.ink,
                                          hs.upper,           hs.added,
                                          hs.head_offset,     hs.normal_max_feed,
                                          hs.mono_lead,       hs.phase,
                                          hs.printed_to,      hs.column_gains,
                                          hs.cycle_lines[0],  hs.cycle_lines[1],
                                          hs.cycle_passes[0], hs.cycle_passes[1],
                                          hs.colour_shift};
        Put(key, switching);
    }
    Put(key, f.ranges[0]);
    Put(key, f.ranges[1]);
    if (f.auto_bottom) {
        const std::int32_t bottom[] = {f.auto_bottom->active, f.auto_bottom->start, f.auto_bottom->length};
        Put(key, bottom);
    }
    return key;
}

// What a restart's soundness trial reads besides what its count reads (the jump key): the drawn passes'
// pieces (their era) and the masks' state as the passes drawn left it.
std::vector<std::uint8_t> UnsoundKey(const ICM_INSTANCE_DEF* icm, const std::vector<std::uint8_t>& jumpKey)
{
    const ICMS_MAIN_INFO& m = icm->main;
    const ICMS_POLMASK_WORK& w = m.masks;
    std::vector<std::uint8_t> key = jumpKey;
    Put(key, m.ledger.drawn_era);
    const std::int32_t values[] = {w.mask_row,
                                   w.reading.first_pass,
                                   w.reading.first_fixed,
                                   w.reading.second_pass,
                                   w.reading.second_fixed,
                                   w.masking,
                                   w.first_width,
                                   w.second_width,
                                   w.first_start,
                                   w.second_start};
    Put(key, values);
    Put(key, w.first_mask);
    Put(key, w.second_mask);
    const ICMS_FUNCTION_INFO& f = m.functions;
    if (Has(m, ICM_FN_HCYCLE) && f.hcycle) {
        Put(key, f.hcycle->index);
        Put(key, f.hcycle->passes);
    }
    return key;
}

// The passes the schedule in use draws from its current pass on (ICM_StepPasses), kept from the count at
// the pass before where that pass printed nothing (the drawn pieces' era the same) and nothing else the
// count reads has changed (the jump key's state); the current pass's head table is built again, as
// counting does.
std::int32_t DeclinedPasses(ICM_INSTANCE_DEF* icm, const ICMS_STEP_PLAN& plan, ICMS_STEP_PASSES* declined)
{
    ICMS_MAIN_INFO& m = icm->main;
    ICMS_STEP_LEDGER& l = m.ledger;
    const ICMS_HEAD_SWITCH* hs = Has(m, ICM_FN_HEAD_SWITCH) ? m.functions.head_switch : nullptr;
    std::vector<std::uint8_t> key = JumpKey(icm, ICMS_STEP_PASSES{});
    Put(key, l.drawn_era);
    const std::int64_t at[] = {m.pass, m.schedule_pass, MLE_GetLogicState(icm->mle).pass,
                               hs ? hs->passes : 0};
    bool next = key == l.declined_key;
    for (std::size_t k = 0; next && k < std::size(at); ++k)
        next = at[k] == l.declined_at[k] + 1;
    std::copy(std::begin(at), std::end(at), std::begin(l.declined_at));
    if (next) {
        declined->printing = l.declined_printing;
        declined->before = l.declined_before;
        declined->end = l.declined_end;
        return MLE_IsPastLastPass(icm->mle) ? 0 : MLE_MakeHeadTable(icm->mle);
    }
    const std::int32_t code = ICM_StepPasses(icm, plan, declined);
    l.declined_key.clear();
    if (code == 0 && !l.walk_cut) {
        l.declined_key = std::move(key);
        l.declined_printing = declined->printing;
        l.declined_before = declined->before;
        l.declined_end = declined->end;
    }
    return code;
}

// Whether the trial of a restart at `line` found it unsound while the state it read stands.
bool KeptUnsound(const ICMS_STEP_LEDGER& l, std::int32_t line)
{
    return std::find(l.unsound_lines.begin(), l.unsound_lines.end(), line) != l.unsound_lines.end();
}

// The count kept for a restart at `line`: true with it in *taken.
bool KeptCount(const ICMS_STEP_LEDGER& l, std::int32_t line, ICMS_STEP_PASSES* taken)
{
    const std::vector<std::int32_t>& kept = l.jump_counts;
    for (std::size_t i = 0; i + 4 <= kept.size(); i += 4)
        if (kept[i] == line) {
            taken->printing = kept[i + 1];
            taken->before = kept[i + 2];
            taken->end = kept[i + 3];
            return true;
        }
    return false;
}

// The passes a restart at `line` draws (ICM_StepPasses), counted once while the page's state as the
// count reads it (the ledger's jump key) stays the same; a count kept leaves the current pass's head table
// built again, as counting does.
std::int32_t CountRestart(ICM_INSTANCE_DEF* icm, std::int32_t line, const ICMS_STEP_PLAN& plan,
                          ICMS_STEP_PASSES* taken)
{
    if (KeptCount(icm->main.ledger, line, taken))
        return MLE_IsPastLastPass(icm->mle) ? 0 : MLE_MakeHeadTable(icm->mle);
    const std::int32_t code = ICM_StepPasses(icm, plan, taken);
    if (code == 0 && !icm->main.ledger.walk_cut)
        icm->main.ledger.jump_counts.insert(icm->main.ledger.jump_counts.end(),
                                            {line, taken->printing, taken->before, taken->end});
    return code;
}

// The line from which a jump's counts leave passes out (ICMS_STEP_PLAN::count_before): on an open
// continuous page, the first the sheet's end sections may print.
std::int32_t JumpCountBefore(ICM_INSTANCE_DEF* icm)
{
    const ICMS_MAIN_INFO& m = icm->main;
    if (!ContinuousPageOpen(m))
        return INT32_MAX;
    return Clamp32(std::int64_t{m.printable} - ICM_LedgerTail(icm));
}

// Whether a jump pays however the page ends: to its end as it stands, and over the passes placed above the
// count line (on an open continuous page that grows, its end and the passes printing it move on; those
// before the sheet's end sections are drawn wherever it ends), and wherever the page's data ends past the
// lines in: the passes placed above that line print it, and a restart whose passes stand at another phase
// of the feed cycle may need more of them there than declining. Over the near lines (a feed cycle's length
// at least, mostly) it draws no more above each.
bool JumpPays(const ICMS_STEP_PASSES& taken, const ICMS_STEP_PASSES& declined)
{
    if (!ICM_StepPays(taken, declined) || taken.before < 0 || taken.before >= declined.before)
        return false;
    for (std::size_t j = 0; j < taken.before_near.size(); ++j)
        if (taken.before_near[j] < 0 || taken.before_near[j] > declined.before_near[j])
            return false;
    return true;
}

// Whether the schedule in use pays against `declined` whatever its passes print: it has fewer passes from its
// current one to its end than declining prints (a count of them is no more than that).
bool PaysUncounted(ICM_INSTANCE_DEF* icm, const ICMS_STEP_PASSES& declined)
{
    const std::int64_t passes = std::int64_t{MLE_GetPassCount(icm->mle)} - MLE_GetLogicState(icm->mle).pass;
    return declined.printing >= 0 && passes >= 0 && passes < declined.printing;
}

// The end of the passes of the schedule in use, from its current one on, that stand less than a margin past
// it (where the schedule places them; one it does not place ends them). Counted before a trial judged early,
// the rasters they read tell where the passes to come stand at least (StepTrial::Lows): a pass further down
// prints no raster above the first pass's place.
std::int32_t NearPasses(ICM_INSTANCE_DEF* icm)
{
    MLE_INSTANCE_DEF* mle = icm->mle;
    const std::int32_t first = MLE_GetLogicState(mle).pass, count = MLE_GetPassCount(mle);
    std::int32_t at = 0;
    if (first < 0 || first >= count || MLE_PassPosition(mle, first, &at) != 0)
        return first;
    const std::int64_t near = std::int64_t{at} + icm->main.ledger.margin;
    std::int32_t end = first + 1;
    for (std::int32_t v = 0; end < count && MLE_PassPosition(mle, end, &v) == 0 && v < near; ++end) {
    }
    return end;
}

// Blank skipping's jump to the line with data the window found (further down by the blank lines every
// other ink's offset allows), or to a line above it (every line within the head's span less the logic's
// largest feed, where a restart's passes sharing rasters print nothing but blank lines, and lines 1, 2,
// 4, ... above): the first of them from which the restarted logic (slot 2) prints every raster with data
// once together with the passes drawn, never moving the paper back, and in fewer passes than the schedule
// in use would over the rasters the jump changes; the schedule moves on there. None: the jump is declined
// and the pass prints normally.
std::int32_t BlankJump(ICM_INSTANCE_DEF* icm, std::int32_t from, std::int32_t found, std::int32_t most,
                       bool* skipped)
{
    ICMS_MAIN_INFO& m = icm->main;
    ICMS_BLANK_SKIP* bs = m.functions.blank_skip;
    ICMS_HEAD_SWITCH* hs = Has(m, ICM_FN_HEAD_SWITCH) ? m.functions.head_switch : nullptr;
    bs->state = 0;
    // While the monochrome column prints, the passes are the switch's; a horizontal cycle whose places
    // change would print the restarted passes elsewhere. Past the bound on the page's jump work the jump is
    // not tried.
    if ((hs && hs->phase >= 3) || !CycleKeepsPlaces(m) ||
        m.ledger.jump_walked + kJumpWalkLeast > JumpWalkBound(m) || ICM_StepAllowanceSpent(icm)) {
        ICM_CountStep(icm, ICM_STEP_JUMP, false);
        return 0;
    }
    const JumpWork work(m.ledger, JumpWalkBound(m));
    const StepSpend spend(icm, true);
    // On an open continuous page the passes that print the sheet's end section are counted apart: the page
    // may grow, its end and the passes printing it moving on, and a saving only there with them.
    ICMS_STEP_PLAN plan;
    plan.count_before = JumpCountBefore(icm);
    // The page's data may end at any line past those in (the lines not in taken to have data up to there):
    // the passes placed above each of the lines just past them are counted too.
    plan.count_near = m.buffered;
    // The passes the schedule in use draws declining the jump.
    ICMS_STEP_PASSES declined;
    if (std::int32_t code = DeclinedPasses(icm, plan, &declined))
        return code;
    // A monochrome stretch found ahead whose lines up to the window are blank is given up: colour
    // printing goes on past it (restored when no jump is taken). One with data stays the column's.
    ICMS_SWITCH_RANGE& range = m.functions.ranges[m.functions.current];
    const ICMS_SWITCH_RANGE kept = range;
    const bool pending = hs && hs->phase == 2;
    auto restore = [&] {
        if (!pending)
            return;
        hs->phase = 2;
        range = kept;
        MLE_SetNotPrintRaster(icm->mle, -1, SwitchCut(m));
    };
    if (pending) {
        if (RBM_SearchNextRaster(icm->rbm, range.found, from - range.found) >= 0) {
            ICM_CountStep(icm, ICM_STEP_JUMP, false);
            return 0;
        }
        hs->phase = 1;
        range = {0, INT32_MAX, 0, range.start, 0};
        MLE_SetNotPrintRaster(icm->mle, -1, m.printable);
    }
    // No restart can pay where the units left to print need as many passes as declining draws: none is
    // built or counted.
    if (!pending && ICM_NoRestartPays(icm, declined)) {
        ICM_CountStep(icm, ICM_STEP_JUMP, false);
        return 0;
    }
    std::int32_t jump = found;
    if (found != from && most < 0) {
        std::int32_t extra = std::min(-most, bs->target - found);
        for (std::int16_t ink = 0; ink < m.print_data.ink_num; ++ink) {
            const std::int32_t o = MLE_GetOffsetNozzle(icm->mle, ink);
            extra = std::min(extra, RBM_CountBlankRaster(icm->rbm, found + o, extra, ink));
        }
        jump = found + std::max(extra, 0);
    }
    std::vector<std::int32_t> lines = {jump};
    if (found != jump)
        lines.push_back(found);
    const std::int64_t shared =
        std::int64_t{MLE_GetPassSpan(icm->mle)} - std::max<std::int32_t>(MLE_GetNormalMaxFeed(icm->mle), 1);
    auto add = [&](std::int64_t d) {
        const std::int64_t line = std::int64_t{found} - d;
        if (d > 0 && line > m.vpos && lines.size() < kJumpLines &&
            std::find(lines.begin(), lines.end(), line) == lines.end())
            lines.push_back(static_cast<std::int32_t>(line));
    };
    add(shared);
    add(shared + 1);
    for (std::int64_t d = 1; found - d > m.vpos && lines.size() < kJumpLines; d *= 2)
        add(d);
    for (std::int64_t d = shared - 1; d > 0 && lines.size() < kJumpLines; --d)
        add(d);
    const MLES_LOGIC_STATE before = MLE_GetLogicState(icm->mle);
    const std::vector<std::uint8_t> key = JumpKey(icm, declined);
    ICMS_STEP_LEDGER& l = m.ledger;
    if (l.jump_key != key) {
        l.jump_key = key;
        l.jump_counts.clear();
    }
    const std::vector<std::uint8_t> unsoundKey = UnsoundKey(icm, key);
    if (l.unsound_key != unsoundKey) {
        l.unsound_key = unsoundKey;
        l.unsound_lines.clear();
    }
    const std::int32_t at = m.vpos;
    plan.floor = at;
    plan.first_alone = true; // most restarts tried are unsound at their first pass
    // A restart is built from the page and its line alone, not from the schedule in use: that is built
    // again as it was once, after the restarts tried. Once one has been tried, a restart whose kept count
    // cannot pay, or whose trial found it unsound, is passed over without being built (where the current
    // pass's head table of the schedule in use stands alone, so that building it again leaves it as it is).
    const bool alone = !MLE_IsPastLastPass(icm->mle) && MLE_TablesStandAlone(icm->mle);
    bool resumed = false, tried = false;
    for (std::int32_t line : lines) {
        if (resumed) {
            ICMS_STEP_PASSES kept;
            if (KeptUnsound(l, line) || (KeptCount(l, line, &kept) && !JumpPays(kept, declined)))
                continue;
        }
        std::int32_t position = 0;
        tried = true;
        std::int32_t code = MLE_ChangeWarpLaceLogic(icm->mle, MLEE_LOGIC_2, line, &position);
        // Past the page's allowance no restart is tried further.
        if (code == 0 && ICM_StepOverspent(icm))
            break;
        if (code == 0) {
            const std::int32_t passes = hs ? hs->passes : 0;
            if (hs)
                hs->passes = 0; // the switch period counts the new schedule's passes
            bool sound = false;
            // The passes counted first: a jump that cannot pay is not judged. One with fewer passes than
            // declining prints pays whatever they print: its trial counts them, the passes near its first
            // counted before it (so that the trial, judged early, ends at its first passes where they are
            // unsound). The trial reads the counts of the passes after its first alone (where the passes to
            // come stand): the first is not counted.
            ICMS_STEP_PASSES taken;
            taken.end = declined.end;
            const bool pays = PaysUncounted(icm, declined);
            if (!pays) {
                code = CountRestart(icm, line, plan, &taken);
            } else if (const std::int32_t first = MLE_GetLogicState(icm->mle).pass, near = NearPasses(icm);
                       near > first + 1 && !KeptUnsound(l, line)) {
                ICMS_STEP_PASSES counted;
                code = ICM_StepPasses(icm, plan, &counted, near, first + 1);
            }
            if (code == 0 && (pays || JumpPays(taken, declined)) && !KeptUnsound(l, line)) {
                taken.end = declined.end;
                code = ICM_StepIsSound(icm, plan, &sound, &taken, true);
                if (code == 0 && !sound && !l.walk_cut)
                    l.unsound_lines.push_back(line);
            }
            if (code == 0 && sound && JumpPays(taken, declined) && ICM_AutoLowerWaitFits(icm)) {
                m.vpos = position;
                m.schedule_pass = 0;
                ArcFollow(icm);
                ICM_Updata_Bufferingarea(icm);
                bs->state = -1;
                *skipped = true;
                ICM_CountStep(icm, ICM_STEP_JUMP, true);
                return 0;
            }
            if (hs)
                hs->passes = passes;
        }
        if (code != 0 && !ScheduleRefused(code))
            return code;
        resumed = alone;
    }
    if (tried) {
        if (std::int32_t code = MLE_ResumeLogic(icm->mle, before, &m.vpos))
            return code;
    }
    restore();
    ICM_CountStep(icm, ICM_STEP_JUMP, false);
    return 0;
}

} // namespace

std::int32_t BlankSkip(ICM_INSTANCE_DEF* icm, bool* skipped)
{
    ICMS_MAIN_INFO& m = icm->main;
    const ICMS_RESOURCE& r = *m.resource;
    ICMS_BLANK_SKIP* bs = m.functions.blank_skip;
    *skipped = false;
    if (!Has(m, ICM_FN_BLANK_SKIP) || !bs || !bs->active)
        return 0;
    const StepSpend spend(icm, false);
    const std::int32_t period = std::max<std::int16_t>(r.mir_entry_num, 1);
    std::int32_t start = 0;
    bool fresh = false;
    if (bs->state <= 0) {
        if (m.schedule_pass % period != 0)
            return 0;
        if (bs->state == -1) {
            bs->state = 0;
            return 0;
        }
        start = Clamp32(std::int64_t{m.vpos} + r.unit_value_1);
        bs->target = Clamp32(std::int64_t{m.vpos} + r.unit_value_2);
        fresh = true;
    } else {
        start = bs->state;
    }
    if ((bs->footer_known && bs->target >= bs->footer_top) || bs->target >= m.printable - 1) {
        bs->active = 0;
        bs->state = 0;
        return 0;
    }
    const std::int32_t most = MLE_GetOffsetNozzleMax(icm->mle);
    const std::int32_t end = std::min(bs->target, Clamp32(std::int64_t{m.buffered} - 1 + most));
    if (fresh && most < 0) {
        for (std::int16_t ink = 0; ink < m.print_data.ink_num; ++ink) {
            const std::int32_t o = MLE_GetOffsetNozzle(icm->mle, ink);
            const std::int32_t from = std::max(start + o, 0);
            const std::int32_t span = start - from;
            if (span > 0 && RBM_CountBlankRaster(icm->rbm, from, span, ink) < span) {
                bs->state = 0;
                return 0;
            }
        }
    }
    // A window that starts before the pass (unit_value_1 below 0) reaches lines the passes drawn so far
    // have printed: a jump back there would print them again, so the search starts at the pass.
    const std::int32_t from = std::max(start, m.vpos);
    const std::int32_t found = RBM_SearchNextRaster(icm->rbm, from, end - from + 1);
    if (found == from && fresh)
        return 0; // prints normally
    if (found >= 0)
        return BlankJump(icm, from, found, most, skipped);
    // Nothing to print in the window so far: advance without printing. Only a pass known to print
    // nothing for any ink (every line it reads in the ring, and blank) is passed over; the first that
    // prints, or reads a line not in yet, is drawn.
    std::uint8_t endFlag = 0;
    bool advanced = false;
    const ICMS_HEAD_SWITCH* hs = Has(m, ICM_FN_HEAD_SWITCH) ? m.functions.head_switch : nullptr;
    const std::int64_t span = std::int64_t{r.unit_value_2} - r.unit_value_1;
    do {
        // A switch found ahead cuts these passes at its line, so they look blank past it: the passes
        // near it are drawn, and the switch comes when due.
        const ICMS_SWITCH_RANGE& range = m.functions.ranges[m.functions.current];
        if (hs && (hs->phase == 2 || hs->phase == 4) && m.vpos + span >= range.found)
            break;
        // While the monochrome column prints, the colour search, and once the colour line is found the
        // return to colour, run at every switch period's first pass: such a pass is not passed over
        // unsearched (a return left for a later period finds none sound once the column has run out).
        if (hs && hs->phase >= 3 && hs->passes % std::max<std::int16_t>(hs->period, 1) == 0)
            break;
        // A pass passed over is one drawn blank: it waits for its lines as a drawn one does (the passes
        // waiting for the auto-bottom choice, the page's end).
        if (advanced) {
            ICM_Updata_Bufferingarea(icm);
            if (m.buffered < m.needed)
                break;
        }
        // Nor is a pass at which the auto-bottom choice is made: the lower schedule takes over from the
        // passes drawn so far, and one passed over past where it draws differently would leave it rasters
        // no pass prints (the choice would then be given up).
        if (AutoBottomChoiceNow(icm))
            break;
        bool blank = true;
        if (std::int32_t code = PassIsBlank(icm, &blank))
            return code;
        if (!blank)
            break;
        if (std::int32_t code = MLE_Next(icm->mle, &m.vpos, &endFlag))
            return code;
        ++m.pass;
        ++m.schedule_pass;
        if (hs)
            ++m.functions.head_switch->passes;
        CycleStep(icm);
        advanced = true;
    } while (end >= bs->target && m.schedule_pass % period != 0 && !endFlag);
    if (!advanced) {
        bs->state = 0;
        return 0; // prints normally
    }
    ICM_CountStep(icm, ICM_STEP_ADVANCE, true);
    m.end_of_page = endFlag;
    ArcFollow(icm);
    ICM_Updata_Bufferingarea(icm);
    bs->state = m.schedule_pass % period == 0 ? 0 : end + 1;
    *skipped = true;
    return 0;
}

} // namespace detail
} // namespace wl
