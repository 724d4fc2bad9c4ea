// Trials of head-switch plans: the colour passes cut at a stretch and the monochrome column's passes,
// the returns to colour tried after them, each judged against the passes drawn; and a plan dropped for
// colour printing where the page can no longer take it.
#include "SwitchPlan.h"

#include <algorithm>
#include <array>
#include <climits>
#include <optional>
#include <vector>

namespace wl {
namespace detail {
namespace {

// The schedule, position, head-switch phase and colour shift noted at the switch to the column a trial
// leaves as they were.
struct Kept
{
    MLES_LOGIC_STATE logic;
    std::int32_t vpos;
    std::int32_t phase;
    std::int64_t colourShift;
};

Kept Keep(ICM_INSTANCE_DEF* icm)
{
    const ICMS_HEAD_SWITCH& hs = *icm->main.functions.head_switch;
    return {MLE_GetLogicState(icm->mle), icm->main.vpos, hs.phase, hs.colour_shift};
}

std::int32_t Restore(ICM_INSTANCE_DEF* icm, const Kept& k)
{
    icm->main.functions.head_switch->phase = k.phase;
    icm->main.functions.head_switch->colour_shift = k.colourShift;
    std::int32_t vpos = 0;
    const std::int32_t code = MLE_ResumeLogic(icm->mle, k.logic, &vpos);
    icm->main.vpos = k.vpos;
    return code;
}

// The switch period of the column (monochrome) or of colour printing.
std::int32_t SwitchPeriod(const ICMS_MAIN_INFO& m, bool mono)
{
    const ICMS_RESOURCE& r = *m.resource;
    return std::max<std::int16_t>(mono ? r.switch_record.passes : r.mir_entry_num, 1);
}

// Moves the engine's schedule to the logic of the column (monochrome), colour's shift noted as the switch
// notes it, or of colour restarted at line `at`, its passes printing from line `from`, in its phase; *built
// false when the logic cannot be built there.
std::int32_t RestartFor(ICM_INSTANCE_DEF* icm, bool toMono, std::int32_t at, std::int32_t from, bool* built)
{
    ICMS_MAIN_INFO& m = icm->main;
    *built = false;
    // A step cut for the page's work builds nothing more: the trial ends as if the logic could not be.
    if (ICM_StepOverspent(icm))
        return 0;
    if (toMono)
        NoteColourShift(icm);
    MLE_SetNotPrintRaster(icm->mle, from, m.printable);
    std::int32_t position = 0;
    const std::int32_t code =
        MLE_ChangeWarpLaceLogic(icm->mle, toMono ? MLEE_LOGIC_1 : MLEE_LOGIC_NORMAL, at, &position);
    if (code)
        return ScheduleRefused(code) ? 0 : code;
    *built = true;
    m.functions.head_switch->phase = toMono ? 3 : 1;
    return 0;
}

// The passes of that logic added to the trial, its last.
std::int32_t TrialRestart(ICM_INSTANCE_DEF* icm, StepTrial& trial, bool toMono, std::int32_t at,
                          std::int32_t from, bool* built)
{
    const ICMS_HEAD_SWITCH& hs = *icm->main.functions.head_switch;
    if (std::int32_t code = RestartFor(icm, toMono, at, from, built); code || !*built)
        return code;
    trial.LastSchedule();
    return trial.Passes(0, INT32_MAX, hs.phase, SwitchPeriod(icm->main, toMono), 0,
                        toMono ? -hs.head_offset : hs.head_offset, INT32_MIN);
}

// The colour passes of the schedule in use, cut at the stretch from `from`, drawn until the switch to the
// column is due (the first of them at or past `due` at the switch period is not drawn), added to the trial;
// *added: how many.
std::int32_t ColourUntilDue(ICM_INSTANCE_DEF* icm, StepTrial& trial, std::int32_t from, std::int32_t due,
                            std::int32_t* added)
{
    const ICMS_HEAD_SWITCH& hs = *icm->main.functions.head_switch;
    MLE_SetNotPrintRaster(icm->mle, -1, from);
    const std::int32_t current = MLE_GetLogicState(icm->mle).pass;
    const std::int32_t total = MLE_GetPassCount(icm->mle);
    const std::int32_t period = SwitchPeriod(icm->main, true);
    std::int32_t until = total;
    for (std::int32_t p = current + 1; p < total && until == total; ++p) {
        std::int32_t v = 0;
        if (std::int32_t code = MLE_DescribePass(icm->mle, p, &v))
            return code;
        if (v >= due && (hs.passes + p - current) % period == 0)
            until = p;
    }
    *added = until - current;
    return trial.Passes(current, until, 2, hs.period, hs.passes, 0, INT32_MIN);
}

// Where a trial starting now takes the head to stand (StepTrial::Head).
std::int64_t HeadNow(ICM_INSTANCE_DEF* icm)
{
    const QxcEncoder& enc = *icm->encoder;
    return enc.Moved() || MLE_HasNullPasses(icm->mle) ? std::int64_t{enc.CurrentVPos()} : INT64_MIN;
}

// What a trial of the switch to the column or of a handover from it reads of the engine besides the
// passes drawn and the lines in, as the engine will stand once the passes of the schedule in use up to the
// trial's have been drawn (`ahead` of them from now, no line read meanwhile): the logic then in use, where
// the head then stands (HeadNow's terms) and the restarts counted by then; the page, the ring's lines,
// the switch's fixed facts, the masks' row group and reading positions (the masks each line takes are set
// for it) and the horizontal cycle as they stand.
std::vector<std::int64_t> TrialKey(ICM_INSTANCE_DEF* icm, const MLES_LOGIC_STATE& logic, std::int64_t ahead,
                                   std::int64_t head, std::int64_t restarts)
{
    const ICMS_MAIN_INFO& m = icm->main;
    const ICMS_HEAD_SWITCH& hs = *m.functions.head_switch;
    const ICMS_POLMASK_WORK& w = m.masks;
    std::vector<std::int64_t> key = {m.pass + ahead,
                                     m.buffered,
                                     m.printable,
                                     m.scheduled,
                                     m.extended,
                                     m.state,
                                     m.identifier.paper_source,
                                     logic.slot,
                                     logic.shift,
                                     logic.pass,
                                     logic.length,
                                     logic.first,
                                     logic.end,
                                     head,
                                     restarts,
                                     hs.ink,
                                     hs.head_offset,
                                     hs.mono_lead,
                                     w.mask_row,
                                     w.reading.first_pass,
                                     w.reading.first_fixed,
                                     w.reading.second_pass,
                                     w.reading.second_fixed};
    if (Has(m, ICM_FN_HCYCLE) && m.functions.hcycle) {
        key.push_back(m.functions.hcycle->index);
        key.push_back(m.functions.hcycle->passes);
    }
    return key;
}

// The key of a switch to the column at `at`, printing from `from` (TrialKey's, the switch period's count
// of passes too).
std::vector<std::int64_t> SwitchKey(ICM_INSTANCE_DEF* icm, const MLES_LOGIC_STATE& logic, std::int64_t ahead,
                                    std::int64_t head, std::int32_t at, std::int32_t from)
{
    const ICMS_MAIN_INFO& m = icm->main;
    std::vector<std::int64_t> key = TrialKey(icm, logic, ahead, head, m.ledger.restarts);
    key.insert(key.end(), {m.schedule_pass + ahead, m.functions.head_switch->passes + ahead, at, from});
    return key;
}

// The key of the handovers from the column (its logic `logic` in use, `done` of its switch period's passes
// drawn) at the colour line `line`, colour's shift `shift` (ColourShift). The handovers cut the column's
// passes at the colour line or above: where the logic's passes stop printing past it does not count.
std::vector<std::int64_t> HandoverKey(ICM_INSTANCE_DEF* icm, MLES_LOGIC_STATE logic, std::int64_t ahead,
                                      std::int64_t head, std::int64_t restarts, std::int64_t done,
                                      std::int32_t line, std::int64_t shift)
{
    logic.end = std::min(logic.end, line);
    std::vector<std::int64_t> key = TrialKey(icm, logic, ahead, head, restarts);
    key.insert(key.end(), {done, line, shift, icm->main.functions.head_switch->phase});
    return key;
}

// Lines around a restart in which its passes and those before it meet: beyond them each is printed by the
// restarted logic alone, as anywhere else on the page.
std::int64_t MeetingLines(ICM_INSTANCE_DEF* icm)
{
    const ICMS_MAIN_INFO& m = icm->main;
    const std::int64_t span = std::int64_t{m.resource->unit_value_2} - m.resource->unit_value_1;
    return 2 * (std::int64_t{MLE_GetHeadheight(icm->mle)} +
                std::abs(std::int64_t{m.functions.head_switch->head_offset})) +
           std::max<std::int64_t>(span, 0) + 2 * m.resource->head_height;
}

// The returns to colour to try at the colour line `colour` from the column's pass `passes` (at vpos):
// restarted at the pass's line or the colour line, whichever comes first, further down up to the colour
// line, further up as far as `lowest`, or where the head stands (`stands`, in the colour logic's terms)
// and below; each printing from its line, from past
// the rasters the column's passes printed beyond it, or from as far up as the inks placed above the pass
// reach.
std::int32_t ReturnsToTry(ICM_INSTANCE_DEF* icm, std::int32_t colour, std::int32_t vpos, std::int32_t passes,
                          std::int64_t lowest, std::int64_t stands, std::vector<Return>* out)
{
    out->clear();
    const std::int32_t restart = std::min(colour, vpos);
    std::vector<std::int32_t> lines = {restart};
    const std::int64_t reach = MeetingLines(icm);
    for (std::int64_t d = 1; restart - d >= lowest && d <= reach; d *= 2)
        lines.push_back(static_cast<std::int32_t>(restart - d));
    for (std::int64_t x = std::int64_t{restart} + 1; x <= colour && x - restart <= reach && lines.size() < 40;
         ++x)
        lines.push_back(static_cast<std::int32_t>(x));
    // Where the head stands in the colour logic's terms, and further down towards the colour line: a
    // colour logic restarted above it would move the paper back.
    for (std::int64_t d = 0; stands > restart && stands + d <= colour && d <= reach; d = d ? 2 * d : 1)
        if (std::find(lines.begin(), lines.end(), stands + d) == lines.end())
            lines.push_back(static_cast<std::int32_t>(stands + d));
    const std::int32_t spread = std::max(0, -MLE_GetOffsetNozzleMax(icm->mle));
    for (std::int32_t at : lines) {
        std::int32_t past = at;
        bool ready = true;
        if (std::int32_t code = ColourRestart(icm, at, &past, &ready, passes))
            return code;
        for (std::int32_t from : {past, at, at - spread}) {
            const bool seen = std::any_of(out->begin(), out->end(),
                                          [&](const Return& r) { return r.at == at && r.from == from; });
            if (!seen)
                out->push_back({at, from});
        }
    }
    return 0;
}

// The switch to the column a prelude of kind 2 plays after the colour passes: the column's schedule in use
// (*end: its first pass; *ok false when it cannot be built), cut at a colour line already in.
std::int32_t PlayColumn(ICM_INSTANCE_DEF* icm, const Prelude& p, bool* ok, std::int32_t* end)
{
    if (std::int32_t code = RestartFor(icm, true, p.at, p.from, ok); code || !*ok)
        return code;
    // The column's first pass looks for the colour line from the search start (or the pass) and cuts the
    // column's passes there: a colour line already in is cut at from the first.
    if (p.search != INT32_MAX && MLE_GetPassCount(icm->mle) > 0) {
        std::int32_t v = 0;
        if (std::int32_t code = MLE_DescribePass(icm->mle, 0, &v))
            return code;
        const ICMS_MAIN_INFO& m = icm->main;
        const std::int32_t from = std::max(p.search, v);
        // The colour line looked for from a line at or above `from` is the first at or past it too where it
        // lies there (or none is in).
        const bool known = p.seen <= from && (p.colour < 0 || p.colour >= from);
        const std::int32_t colour =
            known ? p.colour : RBM_SearchNextColorRaster(icm->rbm, from, m.buffered - from);
        if (colour >= 0)
            MLE_SetNotPrintRaster(icm->mle, -1, colour);
    }
    *end = 0;
    return 0;
}

// Plays the prelude; *end: the pass of the schedule it leaves in use that comes next; *colour (when given):
// the colour passes a prelude of kind 2 draws before the switch.
std::int32_t Play(ICM_INSTANCE_DEF* icm, StepTrial& trial, const Prelude& p, bool* ok, std::int32_t* end,
                  std::int32_t* colour = nullptr)
{
    const ICMS_HEAD_SWITCH& hs = *icm->main.functions.head_switch;
    *ok = true;
    *end = MLE_GetLogicState(icm->mle).pass;
    if (p.kind == 1) {
        *end = p.until;
        return trial.Passes(MLE_GetLogicState(icm->mle).pass, p.until, hs.phase, hs.period, hs.passes, 0,
                            INT32_MIN);
    }
    if (p.kind < 2)
        return 0;
    if (p.kind == 3)
        return PlayColumn(icm, p, ok, end);
    std::int32_t added = 0;
    if (std::int32_t code = ColourUntilDue(icm, trial, p.from, p.due, &added))
        return code;
    if (colour)
        *colour = added;
    return PlayColumn(icm, p, ok, end);
}

// Colour printing's logic restarted at line `at`, its passes printing from line `from`, added to the trial
// (the column not switched to: the head stays).
std::int32_t TrialColour(ICM_INSTANCE_DEF* icm, StepTrial& trial, std::int32_t at, std::int32_t from,
                         bool* built)
{
    if (std::int32_t code = RestartFor(icm, false, at, from, built); code || !*built)
        return code;
    return trial.Passes(0, INT32_MAX, 1, SwitchPeriod(icm->main, false), 0, 0, INT32_MIN);
}

// A sink that asks nothing of a pass's lines: the pass's reach alone.
struct ReachOnly : ICMS_PIECE_SINK
{
    bool Wants(std::int32_t, std::int16_t, std::int16_t) override { return false; }
    void Piece(std::int32_t, std::int16_t, std::int16_t, const std::uint8_t*) override {}
    bool Blank(std::int32_t, std::int32_t, std::int16_t, std::int16_t) override { return true; }
};

// Handovers tried back from the last column pass above the colour line, and colour restarts tried from
// where the head stands.
constexpr std::size_t kHandoverPasses = 4;
constexpr std::size_t kHandoverLines = 6;

// A handover's trial after the prelude (played into `trial`, leaving the column's pass `first` next): the
// column's passes from `first` before `pass`, cut at `cut`. *stands: where the head then stands in colour's
// terms (INT64_MIN: not placed). With `from` (past `first`), the trial holds the passes before it already.
std::int32_t HandoverColumn(ICM_INSTANCE_DEF* icm, StepTrial& trial, const Prelude& prelude,
                            std::int32_t first, std::int32_t pass, std::int32_t cut, std::int64_t* stands,
                            std::int32_t from = -1)
{
    ICMS_MAIN_INFO& m = icm->main;
    const ICMS_HEAD_SWITCH& hs = *m.functions.head_switch;
    from = std::max(from, first);
    MLE_SetNotPrintRaster(icm->mle, -1, cut);
    const std::int32_t code = trial.Passes(
        from, pass, hs.phase, SwitchPeriod(m, true), (prelude.kind == 0 ? hs.passes : 0) + from - first,
        prelude.kind >= 2 && from == first ? -hs.head_offset : 0, INT32_MIN);
    const std::int64_t head = trial.Head();
    *stands = head == INT64_MIN ? INT64_MIN : head + hs.head_offset;
    return code;
}

// Colour comes back at the first switch period at or past the column's pass `pass`: the column's passes up
// to it, printing nothing, have read their lines in. *ok false where that cannot be known: past the column's
// schedule colour comes back as the page ends, all of it read in, but an open continuous page may grow
// first (its lines are not known).
std::int32_t HandoverRead(ICM_INSTANCE_DEF* icm, StepTrial& trial, const Prelude& prelude, std::int32_t first,
                          std::int32_t pass, bool* ok)
{
    ICMS_MAIN_INFO& m = icm->main;
    const ICMS_HEAD_SWITCH& hs = *m.functions.head_switch;
    const std::int32_t period = SwitchPeriod(m, true);
    const std::int32_t done = prelude.kind == 0 ? hs.passes : 0;
    std::int32_t due = pass;
    while ((done + due - first) % period != 0)
        ++due;
    // The column's passes up to it are drawn, and the null passes among them sent.
    trial.NullPasses(pass, due);
    std::int32_t v = 0;
    if (due < MLE_GetPassCount(icm->mle)) {
        const std::int32_t code = MLE_DescribePass(icm->mle, due, &v);
        if (code == 0)
            trial.ReadFor(v, hs.phase);
        return code;
    }
    if (ContinuousPageOpen(m))
        *ok = false;
    else
        trial.ReadFor(INT32_MAX / 2, hs.phase);
    return 0;
}

// Colour restarted at `at`, printing from `cut`, after the handover's column passes: *sound with the colour
// inks taken to be blank on the lines not in yet up to the colour line `colour`.
std::int32_t HandoverColour(ICM_INSTANCE_DEF* icm, StepTrial& trial, std::int32_t cut, std::int32_t at,
                            std::int32_t colour, bool* sound, std::int32_t* printing, std::int32_t* end)
{
    ICMS_MAIN_INFO& m = icm->main;
    bool built = false;
    const std::int32_t code = TrialRestart(icm, trial, false, at, cut, &built);
    *sound = code == 0 && built &&
             trial.Judge(~ICM_GroupInks(m, m.functions.head_switch->ink), m.buffered, colour);
    if (printing)
        *printing = trial.Printing();
    if (end)
        *end = trial.End();
    return code;
}

// One handover's trial whole, from the prelude on, judged to its end: the column's passes from `first` before
// `pass` cut at `cut`, then colour restarted at `at` printing from `cut`.
std::int32_t TryHandover(ICM_INSTANCE_DEF* icm, const Prelude& prelude, std::int32_t pass, std::int32_t cut,
                         std::int32_t at, std::int32_t colour, bool* sound, std::int32_t* printing,
                         std::int32_t* end)
{
    *sound = false;
    const Kept kept = Keep(icm);
    StepTrial trial(icm);
    bool ok = true;
    std::int32_t first = 0;
    std::int64_t stands = INT64_MIN;
    std::int32_t code = Play(icm, trial, prelude, &ok, &first);
    if (code == 0 && ok)
        code = HandoverColumn(icm, trial, prelude, first, pass, cut, &stands);
    if (code == 0 && ok) {
        code = HandoverRead(icm, trial, prelude, first, pass, &ok);
        if (code == 0 && ok) {
            code = HandoverColour(icm, trial, cut, at, colour, sound, printing, end);
        } else {
            if (printing)
                *printing = trial.Printing();
            if (end)
                *end = trial.End();
        }
    }
    const std::int32_t restored = Restore(icm, kept);
    return code ? code : restored;
}

// A trial and the engine's schedule as they stood, to try several futures from.
struct Fork
{
    StepTrial::Saved trial;
    Kept engine;
    std::int32_t colour = 0;  // the colour passes of the schedule in use the trial drew before the fork
    std::uint64_t resets = 0; // the ledger's unit_resets when it was saved
    std::int64_t walked = 0;  // the passes the trial added drawing those colour passes
};

Fork Save(ICM_INSTANCE_DEF* icm, StepTrial& trial)
{
    Fork fork{trial.Save(), Keep(icm)};
    fork.resets = icm->main.ledger.unit_resets;
    return fork;
}

} // namespace

struct SharedColourCut::Cut
{
    Fork fork;
    std::int32_t from, due;
    std::int64_t walked; // the passes the trial added drawing them
};

SharedColourCut::SharedColourCut() = default;
SharedColourCut::~SharedColourCut() = default;

namespace {

// Whether a trial may go on from the fork: no trial made since has emptied the units it marked.
bool Stands(const ICM_INSTANCE_DEF* icm, const Fork& fork)
{
    return fork.resets == icm->main.ledger.unit_resets;
}

std::int32_t Back(ICM_INSTANCE_DEF* icm, StepTrial& trial, const Fork& fork)
{
    trial.Restore(fork.trial);
    return Restore(icm, fork.engine);
}
} // namespace

std::int32_t PassRasters(ICM_INSTANCE_DEF* icm, std::int32_t p, std::int32_t* first, std::int32_t* last)
{
    // Past the schedule's last pass (run out): no pass, no raster.
    if (p < 0 || p >= MLE_GetPassCount(icm->mle)) {
        *first = INT32_MAX;
        *last = INT32_MIN;
        return 0;
    }
    std::int32_t v = 0;
    if (std::int32_t code = MLE_DescribePass(icm->mle, p, &v))
        return code;
    ReachOnly sink;
    ICMS_PASS_REACH reach;
    const std::int32_t code = ICM_PassReach(icm, sink, &reach);
    *first = reach.least;
    *last = reach.most;
    return code;
}

std::int32_t ColourRestart(ICM_INSTANCE_DEF* icm, std::int32_t from, std::int32_t* restart, bool* ready,
                           std::int32_t passes)
{
    ICMS_MAIN_INFO& m = icm->main;
    const ICMS_HEAD_SWITCH& hs = *m.functions.head_switch;
    *restart = from;
    *ready = true;
    std::uint32_t mono = 0;
    std::vector<std::int16_t> inks;
    for (std::int16_t k = 0; k < m.members; ++k) {
        const std::int16_t ink = m.groups[std::int64_t{hs.ink} * m.members + k];
        if (ink >= 0 && ink < 32) {
            mono |= 1u << ink;
            inks.push_back(ink);
        }
    }
    std::vector<std::uint32_t> printed;
    if (std::int32_t code = MLE_PrintedInks(icm->mle, from, &printed, mono,
                                            passes < 0 ? MLE_GetLogicState(icm->mle).pass : passes))
        return code;
    std::size_t reach = printed.size();
    while (reach > 0 && !(printed[reach - 1] & mono))
        --reach;
    for (std::size_t k = 0; k < reach && *ready; ++k) {
        if (printed[k] & mono)
            continue;
        const auto line = static_cast<std::int32_t>(from + static_cast<std::int64_t>(k));
        for (std::int16_t ink : inks)
            *ready = *ready && RBM_CountBlankRaster(icm->rbm, line, 1, ink) != 0;
    }
    *restart = Clamp32(std::int64_t{from} + static_cast<std::int64_t>(reach));
    return 0;
}

std::int32_t SoundReturn(ICM_INSTANCE_DEF* icm, const Prelude& prelude, std::int32_t known,
                         std::int64_t lowest, Return* found, bool* any)
{
    ICMS_MAIN_INFO& m = icm->main;
    const ICMS_HEAD_SWITCH& hs = *m.functions.head_switch;
    *any = false;
    // The returns to try where the prelude leaves the column: the colour line found, or the first line
    // not in yet by then.
    std::vector<Return> returns;
    std::int32_t colour = 0;
    {
        const Kept kept = Keep(icm);
        StepTrial scratch(icm);
        bool ok = true;
        // The column's pass the return is tried at: past those the prelude drew.
        std::int32_t at = 0;
        std::int32_t code = Play(icm, scratch, prelude, &ok, &at);
        std::int32_t v = 0;
        if (code == 0 && ok && at < MLE_GetPassCount(icm->mle))
            code = MLE_DescribePass(icm->mle, at, &v);
        else
            ok = false;
        if (code == 0 && ok) {
            // A colour line not seen yet may be the first line not in.
            colour = known >= 0 ? known : m.buffered;
            // No colour line can come once no line with data can: none is needed.
            if (known < 0 && !LinesToCome(m))
                *any = true;
            else {
                // The head after the prelude, in the colour logic's terms.
                const std::int64_t head = scratch.Head();
                const std::int64_t stands = head == INT64_MIN ? INT64_MIN : head + hs.head_offset;
                code =
                    ReturnsToTry(icm, colour, prelude.kind == 0 ? m.vpos : v, at, lowest, stands, &returns);
            }
        }
        const std::int32_t restored = Restore(icm, kept);
        if (code || restored)
            return code ? code : restored;
        if (!ok || *any)
            return 0;
    }
    // Every return plays the prelude: each is tried from a copy of the trial as it leaves it, judged only
    // for whether it is sound.
    const Kept kept = Keep(icm);
    StepTrial trial(icm);
    trial.JudgeEarly(~ICM_GroupInks(m, hs.ink), m.buffered, colour);
    bool ok = true;
    std::int32_t end = 0;
    std::int32_t code = Play(icm, trial, prelude, &ok, &end);
    // Tried at a later pass of the column: the lines read in for that pass are in by then.
    if (code == 0 && ok && prelude.kind != 0 && end < MLE_GetPassCount(icm->mle)) {
        std::int32_t v = 0;
        if ((code = MLE_DescribePass(icm->mle, end, &v)) == 0)
            trial.ReadFor(v, hs.phase);
    }
    const Fork played = Save(icm, trial);
    for (std::size_t k = 0; code == 0 && ok && k < returns.size(); ++k) {
        bool built = false;
        code = TrialRestart(icm, trial, false, returns[k].at, returns[k].from, &built);
        const bool sound = code == 0 && built && trial.Judge(~ICM_GroupInks(m, hs.ink), m.buffered, colour);
        if (code || (code = Back(icm, trial, played)))
            break;
        if (sound) {
            *found = returns[k];
            *any = true;
            break;
        }
    }
    const std::int32_t restored = Restore(icm, kept);
    return code ? code : restored;
}

std::int64_t ColourShift(ICM_INSTANCE_DEF* icm)
{
    const ICMS_HEAD_SWITCH& hs = *icm->main.functions.head_switch;
    if (hs.phase >= 3)
        return hs.colour_shift;
    const MLES_LOGIC_STATE state = MLE_GetLogicState(icm->mle);
    return state.slot == MLEE_LOGIC_NORMAL ? state.shift : INT64_MIN;
}

void NoteColourShift(ICM_INSTANCE_DEF* icm)
{
    icm->main.functions.head_switch->colour_shift = ColourShift(icm);
}

namespace {

// Handovers kept (the latest few).
constexpr std::size_t kKeptHandovers = 4;

void KeepHandover(ICM_INSTANCE_DEF* icm, std::vector<std::int64_t>&& key, const Handover& found)
{
    std::vector<ICMS_SWITCH_KEPT::Handover>& kept = icm->main.switch_kept.handovers;
    if (kept.size() >= kKeptHandovers)
        kept.erase(kept.begin());
    kept.push_back({std::move(key), found.pass, found.ret.at, found.ret.from});
}

// The handover kept under `key`: false where none is, or where a trial could not be made now.
bool KeptHandover(ICM_INSTANCE_DEF* icm, const std::vector<std::int64_t>& key, Handover* found)
{
    const ICMS_MAIN_INFO& m = icm->main;
    if (!m.ledger.on || m.ledger.restarts >= ICM_StepBound(m))
        return false;
    for (const ICMS_SWITCH_KEPT::Handover& h : m.switch_kept.handovers)
        if (h.key == key) {
            *found = {h.pass, {h.at, h.from}};
            return true;
        }
    return false;
}

// The key of the handovers at `line` from the column in use, as it stands (TrialKey).
std::vector<std::int64_t> ColumnKey(ICM_INSTANCE_DEF* icm, std::int32_t line)
{
    const ICMS_MAIN_INFO& m = icm->main;
    return HandoverKey(icm, MLE_GetLogicState(icm->mle), 0, HeadNow(icm), m.ledger.restarts,
                       m.functions.head_switch->passes, line, ColourShift(icm));
}

// The key of the handovers at `line` a trial judges after the colour passes of a prelude of kind 2 (`colour`
// of them) and the switch played into it, as the engine will stand when the column's first pass is next
// (TrialKey); empty where the head is not placed.
std::vector<std::int64_t> PlayedKey(ICM_INSTANCE_DEF* icm, const StepTrial& trial, std::int32_t colour,
                                    std::int32_t line)
{
    const ICMS_MAIN_INFO& m = icm->main;
    const ICMS_HEAD_SWITCH& hs = *m.functions.head_switch;
    const MLES_LOGIC_STATE logic = MLE_GetLogicState(icm->mle);
    if (trial.Head() == INT64_MIN || logic.pass != 0)
        return {};
    // The switch is counted, and moves the head to the column's terms.
    return HandoverKey(icm, logic, colour, trial.Head() - hs.head_offset, m.ledger.restarts + 1, 0, line,
                       ColourShift(icm));
}

// Whether one of the colour restarts at `lines` from index `from` on, after a handover's column passes (the
// trial as `column` holds them), printing from `cut`, may be sound in fewer passes than `bound`: each is
// counted, not judged (a sound one prints the passes its count gives; one whose count does not end is not
// sound). A count that meets an engine code answers true: the trials judged meet it alike.
std::int32_t MayPrintFewer(ICM_INSTANCE_DEF* icm, StepTrial& trial, const Fork& column, std::int32_t cut,
                           const std::vector<std::int32_t>& lines, std::size_t from, std::int32_t bound,
                           bool* fewer)
{
    *fewer = false;
    for (std::size_t i = from; i < lines.size() && !*fewer; ++i) {
        trial.CountOnly();
        bool built = false;
        const std::int32_t code = TrialRestart(icm, trial, false, lines[i], cut, &built);
        const std::int32_t printing = built ? trial.Printing() : -1;
        if (std::int32_t back = Back(icm, trial, column))
            return back;
        *fewer = code != 0 || (printing >= 0 && printing < bound);
    }
    return 0;
}

// Whether every colour restart at `cut` after a handover's column passes (the trial as they leave it, the
// head then standing at `stands` in colour's terms) is unsound, before any is tried: colour's printing
// passes stand at or below the head (a trial fails where one stands above it), so none prints a raster
// above the head plus the least ink offset (MLE_GetOffsetNozzleMax: the page's ink placed furthest up; each
// ink's other nozzles and heads lie further down); where the cut raster lies above that and lacks pieces as
// Judge takes them (the colour line `colour`), no restart can complete it.
bool RestartsCannotPrintCut(ICM_INSTANCE_DEF* icm, const StepTrial& trial, std::int32_t cut,
                            std::int64_t stands, std::int32_t colour)
{
    ICMS_MAIN_INFO& m = icm->main;
    if (stands == INT64_MIN || !icm->mle->page || icm->mle->layout.page_ink_num <= 0 ||
        stands + MLE_GetOffsetNozzleMax(icm->mle) <= cut)
        return false;
    return trial.Unprinted(cut, ~ICM_GroupInks(m, m.functions.head_switch->ink), m.buffered, colour);
}

// Colour restarts after a handover's column passes found unsound whatever the colour line
// (StepTrial::UnsoundAnyEnd), by the column's pass, its cut and the restart's line (INT32_MIN: every
// restart tried at that cut): the searches of one plan at other colour lines play the same passes before
// them.
struct UnsoundRestarts
{
    std::vector<std::array<std::int32_t, 3>> restarts;
    // The restart tried last failed at its cut whatever the colour line (HandoverColourAt's hint).
    bool atCut = false;
};

// A colour restart at `at` tried after a handover's column passes.
struct RestartTried
{
    bool sound = false;
    std::int32_t at = 0, printing = -1, end = 0;
};

// HandoverColour for the restart t->at from the trial as `column` holds it (the trial and the engine stand
// so). With `quick` (the restart tried before it failed at its cut whatever the colour line, as most after
// it do), it is made first with the pieces of the rasters up to the cut alone (StepTrial::PiecesTo): where
// that leaves it undecided, it is made again whole, its walk counted once.
std::int32_t HandoverColourAt(ICM_INSTANCE_DEF* icm, StepTrial& trial, const Fork& column, std::int32_t cut,
                              std::int32_t line, bool quick, RestartTried* t)
{
    ICMS_STEP_LEDGER& l = icm->main.ledger;
    if (quick && l.walk_limit == INT64_MAX && cut < INT32_MAX / 2) {
        const std::int64_t walked = l.walked;
        trial.PiecesTo(cut);
        const std::int32_t code =
            HandoverColour(icm, trial, cut, t->at, line, &t->sound, &t->printing, &t->end);
        if (code == 0 && !trial.Undecided())
            return 0;
        l.walked = walked;
        if (std::int32_t back = Back(icm, trial, column))
            return back;
    }
    return HandoverColour(icm, trial, cut, t->at, line, &t->sound, &t->printing, &t->end);
}

// FindHandover's search, the prelude played into `trial` (code and *ok as Play left them, the column's pass
// `first` next); the engine goes back to `kept` as it ends. Without `none`, `printing` and `end` are left as
// the last restart tried left them (not judged whole, a trial judged early ending where it fails) where no
// handover is sound.
std::int32_t Handovers(ICM_INSTANCE_DEF* icm, const Prelude& prelude, std::int32_t line, const Kept& kept,
                       StepTrial& trial, std::int32_t code, bool ok, std::int32_t first, Handover* found,
                       bool* any, std::int32_t* printing, std::int32_t* end, bool none,
                       std::vector<std::int64_t>* key, bool best = true, CutsTried* tries = nullptr,
                       UnsoundRestarts* unsound = nullptr)
{
    ICMS_MAIN_INFO& m = icm->main;
    // The column's passes the prelude leaves and the first raster each prints, up to the first that prints
    // nothing above the colour line.
    std::vector<std::pair<std::int32_t, std::int32_t>> cuts; // pass, the line it is cut at
    std::vector<std::int32_t> bottoms; // the last raster each prints, as the prelude cuts it
    const Fork played = Save(icm, trial);
    const std::int32_t total = MLE_GetPassCount(icm->mle);
    const std::int32_t reachEnd = MLE_GetLogicState(icm->mle).end;
    for (std::int32_t p = first; code == 0 && ok && p <= total; ++p) {
        std::int32_t top = INT32_MAX, bottom = INT32_MIN;
        if (p < total && (code = PassRasters(icm, p, &top, &bottom)))
            break;
        cuts.emplace_back(p, std::min(top, line));
        bottoms.push_back(bottom);
        if (top >= line)
            break;
    }
    const std::int64_t shift = ColourShift(icm);
    const std::int64_t cycle = m.functions.head_switch->cycle_lines[0];
    bool last = false; // a handover was tried
    std::pair<std::int32_t, std::int32_t> tried{0, 0};
    const std::size_t from = cuts.size() > kHandoverPasses ? cuts.size() - kHandoverPasses : 0;
    // Tried from the last cut back, the search ends at the first sound one: where that and every cut
    // before it hand over with the column printing nothing past `tries->past`, those are tried apart.
    std::size_t lowest = from, upper = cuts.size();
    if (tries && tries->past != INT32_MIN) {
        while (lowest < cuts.size() && (cuts[lowest].first <= 0 || cuts[lowest].second <= tries->past))
            ++lowest;
        tries->left = !tries->nothing && lowest > from;
        if (tries->nothing) {
            upper = lowest;
            lowest = from;
        }
    }
    // The column's passes that print nothing at or below the least cut tried are drawn alike at every cut
    // (a cut only keeps a pass's nozzle lines off the rasters from it on): where each pass's table stands
    // alone, they are added once and each cut's trial goes on from them.
    std::int32_t shared = first, least = INT32_MAX, most = INT32_MIN, known = INT32_MIN;
    for (std::size_t k = from; k < cuts.size(); ++k) {
        least = std::min(least, cuts[k].second);
        most = std::max(most, cuts[k].second);
    }
    if (code == 0 && ok && from < cuts.size() && MLE_TablesStandAlone(icm->mle)) {
        while (reachEnd >= most && shared < cuts[from].first &&
               bottoms[static_cast<std::size_t>(shared - first)] < least)
            ++shared;
    }
    // Those passes added (the cuts at the schedule's end are tried first, from the prelude).
    std::optional<Fork> prefix;
    // Past them, the passes before the next cut to try that print nothing at or below it are drawn alike at
    // this cut and that one: the trial as they leave it (`stage`, the passes before `staged` added) is where
    // the next cut's goes on from.
    const bool stages =
        code == 0 && ok && from < cuts.size() && reachEnd >= most && MLE_TablesStandAlone(icm->mle);
    std::optional<Fork> stage;
    std::int32_t staged = first;
    // The restart tried last failed at its cut whatever the colour line (HandoverColourAt).
    bool atCut = unsound && unsound->atCut;
    // A search cut for the page's work (ICM_StepOverspent) tries nothing more.
    for (std::size_t k = upper; code == 0 && ok && !*any && !ICM_StepOverspent(icm) && k-- > lowest;) {
        const auto [pass, cut] = cuts[k];
        // Every restart at the cut found unsound whatever the colour line: the cut is not tried again (the
        // next goes on from the passes shared, or from the prelude).
        const bool memo = unsound && !printing && !end;
        const std::array<std::int32_t, 3> whole{pass, cut, INT32_MIN};
        if (memo &&
            std::find(unsound->restarts.begin(), unsound->restarts.end(), whole) != unsound->restarts.end()) {
            stage.reset();
            continue;
        }
        std::int64_t stands = INT64_MIN;
        bool read = true;
        const bool forked = shared > first && pass < total;
        const bool onStage = stage && pass < total;
        if ((code = Back(icm, trial, onStage ? *stage : forked && prefix ? *prefix : played)))
            break;
        if (!onStage && forked && !prefix) {
            if ((code = HandoverColumn(icm, trial, prelude, first, shared, least, &stands)))
                break;
            prefix.emplace(Save(icm, trial));
        }
        const std::int32_t start = onStage ? staged : forked ? shared : first;
        stage.reset();
        if (stages && k > lowest && pass < total) {
            // The passes from the first drawn afresh at the next cut (past the shared ones) up to its pass,
            // while each prints nothing at or below it.
            const auto [nextPass, nextCut] = cuts[k - 1];
            std::int32_t end = shared > first ? shared : first;
            while (end < nextPass && bottoms[static_cast<std::size_t>(end - first)] < nextCut)
                ++end;
            if (end > start) {
                if ((code = HandoverColumn(icm, trial, prelude, first, end, cut, &stands, start)))
                    break;
                stage.emplace(Save(icm, trial));
                staged = end;
            }
        }
        if ((code = HandoverColumn(icm, trial, prelude, first, pass, cut, &stands, stage ? staged : start)))
            break;
        // Colour restarts where the head stands after the column's last pass, or below it towards the cut;
        // first where its passes are those colour printing on would draw (a feed cycle's lines away from its
        // logic's shift before the switch), the nearest at or below where the head stands.
        std::vector<std::int32_t> lines;
        const std::int64_t base = stands == INT64_MIN ? cut : stands;
        bool inPhase = false;
        if (shift != INT64_MIN && cycle > 0) {
            const std::int64_t in = ((shift - base) % cycle + cycle) % cycle;
            inPhase = base + in <= std::max<std::int64_t>(cut, base);
            if (inPhase)
                lines.push_back(Clamp32(base + in));
        }
        for (std::int64_t d = 0;
             lines.size() < kHandoverLines && base + d <= std::max<std::int64_t>(cut, base);
             d = d ? 2 * d : 1)
            if (std::find(lines.begin(), lines.end(), base + d) == lines.end())
                lines.push_back(Clamp32(base + d));
        if (stands != INT64_MIN && std::find(lines.begin(), lines.end(), cut) == lines.end() && cut > stands)
            lines.push_back(cut);
        if ((code = HandoverRead(icm, trial, prelude, first, pass, &read)))
            break;
        // Colour restarted at the cut prints nothing above it: those rasters are judged once here (one the
        // passes so far leave unprinted fails every restart alike, and none is tried in full).
        // The rasters above the least cut tried hold the same pieces at every cut (the column's later passes
        // print none of them): those found printed once at one cut are not judged again at the next.
        known = std::max(known, std::min(trial.NoneAbove(cut, known), reachEnd >= most ? least : INT32_MIN));
        const Fork column = Save(icm, trial);
        // The restart in phase with colour printing on is taken where it prints in no more passes than
        // the first other sound one: past the handover its passes are those colour printing on draws.
        RestartTried phased, other;
        bool anyEnd = read; // every restart tried unsound whatever the colour line
        // Every restart at the cut unsound before any is tried (RestartsCannotPrintCut): none is tried, and
        // they are found unsound whatever the colour line where the bound holds with the colour inks not
        // judged to the page end. Only where the search leaves no restart's count or end.
        const bool bounded =
            read && !printing && !end && RestartsCannotPrintCut(icm, trial, cut, stands, line);
        if (bounded) {
            const bool anyLine = RestartsCannotPrintCut(icm, trial, cut, stands, INT32_MAX);
            anyEnd = anyLine;
            atCut = anyLine;
            if (unsound)
                unsound->atCut = atCut;
        }
        for (std::size_t i = 0; !bounded && i < lines.size() && !other.sound && !ICM_StepOverspent(icm);
             ++i) {
            last = true;
            tried = {static_cast<std::int32_t>(k), lines[i]};
            RestartTried t;
            t.at = lines[i];
            // Found unsound at another colour line whatever the line: not tried again (the trial and the
            // engine stand as `column` left them).
            const std::array<std::int32_t, 3> restart{pass, cut, t.at};
            if (read && memo &&
                std::find(unsound->restarts.begin(), unsound->restarts.end(), restart) !=
                    unsound->restarts.end()) {
                (inPhase && i == 0 ? phased : other) = t;
                continue;
            }
            // Restarted where the head stands below the cut, colour's passes stand below the rasters from
            // the cut, which a trial judged early by where its passes stand judges only at the schedule's
            // end. Counted first, the ledger holds each pass's reach: the trial judges those rasters once
            // its passes leave them, ending there where one is not printed once. A code the count meets
            // is met by the trial too (or not reached where it ends first).
            if (read && stands != INT64_MIN && stands > cut) {
                trial.CountOnly();
                bool built = false;
                static_cast<void>(TrialRestart(icm, trial, false, t.at, cut, &built));
                if ((code = Back(icm, trial, column)))
                    break;
            }
            if (read && (code = HandoverColourAt(icm, trial, column, cut, line, atCut, &t)))
                break;
            const bool failsAnyEnd = read && !t.sound && trial.UnsoundAnyEnd();
            if (read)
                atCut = failsAnyEnd;
            if (read && unsound)
                unsound->atCut = atCut;
            if (unsound && failsAnyEnd)
                unsound->restarts.push_back(restart);
            else
                anyEnd = false;
            if (!read) {
                t.printing = trial.Printing();
                t.end = trial.End();
            }
            if (printing)
                *printing = t.printing;
            if (end)
                *end = t.end;
            // A sound one out of phase ends the search (one is taken): its trial is not taken back, the
            // engine going back to `kept` as the search ends.
            if ((!t.sound || (inPhase && i == 0)) && (code = Back(icm, trial, column)))
                break;
            (inPhase && i == 0 ? phased : other) = t;
            // The restart in phase with colour printing on is sound: another is taken only where it prints
            // in fewer passes, and none is judged where none can.
            if (inPhase && i == 0 && phased.sound && read) {
                if (!best)
                    break;
                bool fewer = false;
                if ((code = MayPrintFewer(icm, trial, column, cut, lines, 1, phased.printing, &fewer)) ||
                    !fewer)
                    break;
            }
        }
        if (code)
            break;
        if (anyEnd && unsound)
            unsound->restarts.push_back(whole);
        const RestartTried* taken = phased.sound && (!other.sound || phased.printing <= other.printing)
                                        ? &phased
                                    : other.sound ? &other
                                                  : nullptr;
        if (taken) {
            *found = {pass, {taken->at, cut}};
            *any = true;
            if (printing)
                *printing = taken->printing;
            if (end)
                *end = taken->end;
        }
    }
    const std::int32_t restored = Restore(icm, kept);
    if (code || restored)
        return code ? code : restored;
    if (*any && key && !key->empty())
        KeepHandover(icm, std::move(*key), *found);
    // None is sound: the passes and the judged end of the last one tried, judged whole.
    if (!*any && last && none && (printing || end)) {
        bool sound = false;
        const auto [pass, cut] = cuts[static_cast<std::size_t>(tried.first)];
        return TryHandover(icm, prelude, pass, cut, tried.second, line, &sound, printing, end);
    }
    return 0;
}

} // namespace

std::int32_t FindHandover(ICM_INSTANCE_DEF* icm, const Prelude& prelude, std::int32_t colour, Handover* found,
                          bool* any, std::int32_t* printing, std::int32_t* end, bool none, bool best,
                          CutsTried* cuts)
{
    ICMS_MAIN_INFO& m = icm->main;
    *any = false;
    const std::int32_t line = colour >= 0 ? colour : m.buffered;
    // No colour line can come once no line with data can: the column prints to the page end.
    if (colour < 0 && !LinesToCome(m)) {
        *any = true;
        found->pass = INT32_MAX;
        return 0;
    }
    // From the column in use, a handover judged with everything it reads as it stands now is kept (a
    // plan's trial judged it ahead).
    std::vector<std::int64_t> key;
    if (prelude.kind == 0) {
        key = ColumnKey(icm, line);
        if (!printing && !end && KeptHandover(icm, key, found)) {
            *any = true;
            return 0;
        }
    }
    // Every handover plays the prelude, and those at one column pass its passes before it: each is tried
    // from a copy of the trial as they leave it, judged only for whether it is sound.
    const Kept kept = Keep(icm);
    StepTrial trial(icm);
    trial.JudgeEarly(~ICM_GroupInks(m, m.functions.head_switch->ink), m.buffered, line);
    bool ok = true;
    std::int32_t first = 0, drawn = 0;
    std::int32_t code = Play(icm, trial, prelude, &ok, &first, &drawn);
    if (code == 0 && ok && prelude.kind >= 2)
        key = PlayedKey(icm, trial, drawn, line);
    return Handovers(icm, prelude, line, kept, trial, code, ok, first, found, any, printing, end, none, &key,
                     best, cuts);
}

// The switch to the column, tried alone: the colour passes cut at the stretch until it is due, then the
// column's passes, print every raster of the monochrome inks once together with those drawn, and every
// colour raster above the stretch.
// `cut` receives the trial and the engine as the colour passes leave them. Without `alone` the column's
// passes are not tried (*sound true once `cut` is set). With `share`, the colour passes are drawn once for
// the places of a stretch: a cut kept there for the same stretch (`from`, `due`) that still stands is gone
// on from (the engine and the ledger's drawn passes stand as they did), else the one drawn here is kept.
std::int32_t SwitchInSound(ICM_INSTANCE_DEF* icm, std::int32_t at, std::int32_t from, std::int32_t due,
                           bool* sound, std::int32_t* printing, std::int32_t* end, std::optional<Fork>* cut,
                           bool alone = true, SharedColourCut* share = nullptr)
{
    ICMS_MAIN_INFO& m = icm->main;
    const ICMS_HEAD_SWITCH& hs = *m.functions.head_switch;
    const Kept kept = Keep(icm);
    // Shared only while no walk limit is set (the trial drawing them again would walk as far): the walk is
    // counted as drawn again, so the page's bounds on its trials' work stand as they were.
    const bool unlimited = m.ledger.walk_limit == INT64_MAX;
    const SharedColourCut::Cut* shared = share && share->cut && unlimited && share->cut->from == from &&
                                                 share->cut->due == due && Stands(icm, share->cut->fork)
                                             ? share->cut.get()
                                             : nullptr;
    const std::int64_t walkedFrom = m.ledger.walked;
    StepTrial trial = shared ? shared->fork.trial.trial : StepTrial(icm);
    bool built = false;
    std::int32_t colour = 0;
    std::int32_t code = 0;
    if (shared) {
        // The engine as the colour passes left it, their cut at the stretch too.
        MLE_SetNotPrintRaster(icm->mle, -1, from);
        code = Back(icm, trial, shared->fork);
        colour = shared->fork.colour;
        m.ledger.walked += shared->walked;
        ICM_StepOverspent(icm);
    } else {
        trial.JudgeEarly(~ICM_GroupInks(m, hs.ink), from);
        code = ColourUntilDue(icm, trial, from, due, &colour);
    }
    // The switch is due once the colour passes are drawn: judged sound, it is kept under what the column's
    // trial reads then (MonoSound).
    std::vector<std::int64_t> key;
    if (code == 0) {
        cut->emplace(shared ? shared->fork : Save(icm, trial));
        (*cut)->colour = colour;
        (*cut)->walked = shared ? shared->walked : m.ledger.walked - walkedFrom;
        if (share && !shared && unlimited)
            share->cut.reset(new SharedColourCut::Cut{**cut, from, due, m.ledger.walked - walkedFrom});
        MLES_LOGIC_STATE then = kept.logic;
        then.pass += colour;
        key = SwitchKey(icm, then, colour, trial.Head(), at, from);
    }
    if (!alone) {
        *sound = code == 0;
        const std::int32_t restored = Restore(icm, kept);
        return code ? code : restored;
    }
    if (code == 0)
        code = TrialRestart(icm, trial, true, at, from, &built);
    *sound = code == 0 && built && trial.Judge(~ICM_GroupInks(m, hs.ink), from);
    if (*sound)
        m.switch_kept.mono = std::move(key);
    if (printing)
        *printing = trial.Printing();
    if (end)
        *end = trial.End();
    const std::int32_t restored = Restore(icm, kept);
    return code ? code : restored;
}

namespace {

// FindHandover after the prelude's switch (of kind 2) was tried alone (SwitchInSound): its trial as the
// colour passes left it (`cut`) goes on as the handover's where it judges those passes alike, else the
// prelude is played afresh. The engine as `kept` (before the switch's trial) when it ends. Where no handover
// is sound the plan is not, and `printing` and `end` are not read: the last one tried is not judged whole.
// With `counted`, the colour passes gone on from count as walked again (as the prelude played afresh walks
// them): only while no walk limit is set.
std::int32_t HandoverAfterSwitch(ICM_INSTANCE_DEF* icm, const Prelude& prelude, std::int32_t colour,
                                 const Kept& kept, const std::optional<Fork>& cut, Handover* found, bool* any,
                                 std::int32_t* printing, std::int32_t* end, bool counted = false,
                                 CutsTried* cuts = nullptr, UnsoundRestarts* unsound = nullptr)
{
    ICMS_MAIN_INFO& m = icm->main;
    if (cut && Stands(icm, *cut) && (!counted || m.ledger.walk_limit == INT64_MAX) &&
        (colour >= 0 || LinesToCome(m))) {
        *any = false;
        const std::int32_t line = colour >= 0 ? colour : m.buffered;
        StepTrial trial = cut->trial.trial;
        if (Back(icm, trial, *cut) == 0 &&
            trial.JudgeEarlyAgain(~ICM_GroupInks(m, m.functions.head_switch->ink), m.buffered, line)) {
            bool ok = true;
            std::int32_t first = MLE_GetLogicState(icm->mle).pass;
            const std::int32_t code = PlayColumn(icm, prelude, &ok, &first);
            std::vector<std::int64_t> key;
            if (code == 0 && ok)
                key = PlayedKey(icm, trial, cut->colour, line);
            if (counted) {
                m.ledger.walked += cut->walked;
                ICM_StepOverspent(icm);
            }
            return Handovers(icm, prelude, line, kept, trial, code, ok, first, found, any, printing, end,
                             false, &key, true, cuts, unsound);
        }
        if (std::int32_t code = Restore(icm, kept))
            return code;
    }
    return FindHandover(icm, prelude, colour, found, any, printing, end, false, true, cuts);
}

std::int32_t Uncut(ICM_INSTANCE_DEF* icm, bool* sound, ICMS_STEP_PASSES* passes);

// MonoPlanSound's handover from the column once the switch's trial has drawn the colour passes (`cut`; the
// engine as `kept` before it): *sound and the passes where one is sound.
std::int32_t PlanHandover(ICM_INSTANCE_DEF* icm, std::int32_t at, std::int32_t from, std::int32_t due,
                          std::int32_t colour, std::int32_t search, bool* sound, std::int32_t* take,
                          std::int32_t* end, std::int32_t payColour, std::int32_t seen, const Kept& kept,
                          const std::optional<Fork>& cut, Handover* promise, bool* atCut);

} // namespace

std::int32_t MonoPlanSound(ICM_INSTANCE_DEF* icm, std::int32_t at, std::int32_t from, std::int32_t due,
                           std::int32_t colour, std::int32_t search, bool* sound, ICMS_STEP_PASSES* passes,
                           std::int32_t payColour, bool* paysUncut, std::int32_t seen, Handover* promise,
                           SharedColourCut* share)
{
    std::int32_t* take = passes ? &passes->printing : nullptr;
    std::int32_t* end = passes ? &passes->end : nullptr;
    *sound = false;
    // Weighed against colour printing uncut, the switch alone is judged last: only where the plan does not
    // draw fewer passes.
    const bool later = paysUncut && passes;
    if (paysUncut)
        *paysUncut = false;
    const Kept kept = Keep(icm);
    std::optional<Fork> cut;
    if (std::int32_t code = SwitchInSound(icm, at, from, due, sound, take, end, &cut, !later, share);
        code || !*sound)
        return code;
    const std::int32_t code = PlanHandover(icm, at, from, due, colour, search, sound, take, end, payColour,
                                           seen, kept, cut, promise, share ? &share->atCut : nullptr);
    if (!later || (code == 0 && !*sound))
        return code;
    if (code == 0) {
        ICMS_STEP_PASSES uncut;
        uncut.end = passes->end;
        if (std::int32_t counted = Uncut(icm, nullptr, &uncut))
            return counted;
        *paysUncut = ICM_StepPays(*passes, uncut);
        if (*paysUncut)
            return 0;
    }
    // The switch alone, judged as the plan's trial judges it first: its verdict and code stand before the
    // handover's.
    const bool handed = *sound;
    if (std::int32_t alone = SwitchInSound(icm, at, from, due, sound, nullptr, nullptr, &cut);
        alone || !*sound)
        return alone;
    *sound = handed;
    return code;
}

namespace {

// Whether the column, switched to at the stretch from line `from`, prints nothing before the handover `h`
// (handed over at its first pass, or cut at the stretch's line).
bool PrintsNothing(const Handover& h, std::int32_t from)
{
    return h.pass != INT32_MAX && (h.pass <= 0 || h.ret.from <= from);
}

std::int32_t PlanHandover(ICM_INSTANCE_DEF* icm, std::int32_t at, std::int32_t from, std::int32_t due,
                          std::int32_t colour, std::int32_t search, bool* sound, std::int32_t* take,
                          std::int32_t* end, std::int32_t payColour, std::int32_t seen, const Kept& kept,
                          const std::optional<Fork>& cut, Handover* promise, bool* atCut)
{
    Prelude prelude;
    prelude.kind = 2;
    prelude.at = at;
    prelude.from = from;
    prelude.due = due;
    prelude.search = search;
    if (seen != INT32_MAX) {
        prelude.seen = seen;
        prelude.colour = colour;
    }
    // No colour line to come: the column prints to the page end, as the switch's own trial has it.
    // Before the colour line is in, colour must be able to come back once the column has printed: a
    // handover only at the column's first pass (the column printing nothing) leaves none for a colour line
    // further down, and the column would print on to its schedule's end. The colour line is taken to come
    // a feed cycle of the column or two further down. Each goes on from the switch's trial as the colour
    // passes left it, where that still stands. At the first line not in, the cuts before the last ones that
    // hand over printing nothing past the stretch are tried first: where none of them is sound, those
    // further down are looked for before the last ones, which are tried only where one is found (the plan
    // is not sound otherwise, whatever they give).
    const bool ahead = colour < 0;
    CutsTried tries;
    if (ahead)
        tries.past = from;
    Handover h;
    UnsoundRestarts unsound;
    unsound.atCut = atCut && *atCut;
    // The hint goes on to the plan of the stretch's next place however this one ends.
    struct Hint
    {
        bool* to;
        const UnsoundRestarts& from;
        ~Hint()
        {
            if (to)
                *to = from.atCut;
        }
    } hint{atCut, unsound};
    if (std::int32_t code = HandoverAfterSwitch(icm, prelude, colour, kept, cut, &h, sound, take, end, false,
                                                &tries, &unsound))
        return code;
    if (ahead && (*sound ? PrintsNothing(h, from) : tries.left)) {
        const bool printsNothing = *sound;
        const ICMS_HEAD_SWITCH& hs = *icm->main.functions.head_switch;
        const std::int64_t cycle = std::max<std::int64_t>(hs.cycle_lines[1], 1);
        CutsTried further;
        further.past = from;
        bool found = false;
        for (std::int64_t k = 1; k <= 2 && !found; ++k) {
            Handover later;
            bool any = false;
            if (std::int32_t code =
                    HandoverAfterSwitch(icm, prelude, Clamp32(icm->main.buffered + k * cycle), kept, cut,
                                        &later, &any, nullptr, nullptr, true, &further, &unsound))
                return code;
            found = any && !PrintsNothing(later, from);
        }
        *sound = found && printsNothing;
        if (found && !printsNothing) {
            tries.nothing = true;
            if (std::int32_t code = HandoverAfterSwitch(icm, prelude, colour, kept, cut, &h, sound, take, end,
                                                        false, &tries, &unsound))
                return code;
        }
    }
    if (promise && *sound)
        *promise = h;
    if (!*sound || payColour == colour)
        return 0;
    // A colour line not in yet was looked for at the first line not in: the search above weighed that one.
    if (colour < 0 && payColour == icm->main.buffered && LinesToCome(icm->main))
        return 0;
    bool any = false;
    return FindHandover(icm, prelude, payColour, &h, &any, take, end);
}

} // namespace

std::int32_t MonoSound(ICM_INSTANCE_DEF* icm, std::int32_t at, std::int32_t from, bool* sound)
{
    ICMS_MAIN_INFO& m = icm->main;
    const ICMS_HEAD_SWITCH& hs = *m.functions.head_switch;
    *sound = false;
    // A plan's trial judged this switch sound with everything it reads as it stands now (SwitchInSound).
    if (!m.switch_kept.mono.empty() &&
        m.switch_kept.mono == SwitchKey(icm, MLE_GetLogicState(icm->mle), 0, HeadNow(icm), at, from)) {
        *sound = true;
        return 0;
    }
    const Kept kept = Keep(icm);
    StepTrial trial(icm);
    trial.JudgeEarly(~ICM_GroupInks(m, hs.ink), from);
    bool built = false;
    const std::int32_t code = TrialRestart(icm, trial, true, at, from, &built);
    if (code == 0 && built)
        *sound = trial.Judge(~ICM_GroupInks(m, hs.ink), from);
    const std::int32_t restored = Restore(icm, kept);
    return code ? code : restored;
}

namespace {

// How colour printing goes on where a planned switch is dropped: its passes uncut, or its logic restarted
// at `at`, printing from `from`.
struct Drop
{
    bool found = false;
    bool uncut = false;
    std::int32_t at = 0, from = 0;
};

// Colour printing going on uncut where a planned switch is dropped: judged for whether it may take over
// (*sound, the trial judged early) or, without `sound`, its passes counted only; `passes` as ICM_StepIsSound
// and ICM_StepPasses give them.
std::int32_t Uncut(ICM_INSTANCE_DEF* icm, bool* sound, ICMS_STEP_PASSES* passes)
{
    ICMS_MAIN_INFO& m = icm->main;
    const std::int32_t f = m.functions.ranges[m.functions.current].found;
    const Kept kept = Keep(icm);
    MLE_SetNotPrintRaster(icm->mle, -1, m.printable);
    m.functions.head_switch->phase = 1;
    const std::int32_t code = sound ? ICM_StepIsSound(icm, ICMS_STEP_PLAN{}, sound, passes, true)
                                    : ICM_StepPasses(icm, ICMS_STEP_PLAN{}, passes);
    MLE_SetNotPrintRaster(icm->mle, -1, f);
    const std::int32_t restored = Restore(icm, kept);
    return code ? code : restored;
}

// Colour printing's logic restarted as `d` has it where a planned switch is dropped, over the rasters above
// `end` at least: judged for whether it may take over (*sound, the trial judged early; `passes`, when given,
// receives its passes where it may) or, without `sound`, its passes counted only (-1: the logic cannot be
// built there, or its passes stop short of its end).
std::int32_t Restarted(ICM_INSTANCE_DEF* icm, const Drop& d, std::int32_t end, bool* sound,
                       ICMS_STEP_PASSES* passes)
{
    const Kept kept = Keep(icm);
    // Only counted, the trial's cover units are not set up.
    StepTrial trial(icm, !sound);
    if (passes)
        trial.JudgeTo(end);
    // Judged early, the restart is the trial's only schedule: a raster is judged once none of its passes to
    // come can print it.
    if (sound) {
        trial.JudgeEarly();
        trial.LastSchedule();
    } else {
        trial.CountOnly();
    }
    bool built = false;
    const std::int32_t code = TrialColour(icm, trial, d.at, d.from, &built);
    const bool sounded = code == 0 && built && sound && trial.Judge();
    if (sound)
        *sound = sounded;
    if (passes && (sounded || !sound)) {
        passes->printing = built ? trial.Printing() : -1;
        passes->end = trial.End();
    }
    const std::int32_t restored = Restore(icm, kept);
    return code ? code : restored;
}

// Whether colour printing's logic restarted as `d` has it may count to its end: its first pass stands no
// higher than the head (a pass above it moves the paper back, and the count ends there). Only a guess for
// which trial to make first: the engine is left as it was whatever it meets.
bool MayCount(ICM_INSTANCE_DEF* icm, const Drop& d)
{
    const Kept kept = Keep(icm);
    bool built = false;
    std::int32_t v = 0;
    const bool may = RestartFor(icm, false, d.at, d.from, &built) == 0 && built &&
                     MLE_GetPassCount(icm->mle) > 0 && MLE_PassPosition(icm->mle, 0, &v) == 0;
    const std::int64_t head = HeadNow(icm);
    static_cast<void>(Restore(icm, kept));
    return may && (head == INT64_MIN || v >= head);
}

// The first way colour printing can go on where a planned switch is dropped (DropMonoPlan's), and the passes
// it draws when `passes` is given (over the rasters above passes->end at least). With `uncutOnly`, only its
// passes uncut are tried. With `keep` (the passes the plan draws; `passes` given), a restart drawing more
// passes than the plan leaves it standing whether or not it is sound (a sound trial draws the passes counted,
// and a schedule whose count does not reach its end is not sound): such a restart is judged only where a
// later one counts to its end, or may (MayCount: then before that one is counted), and none found then
// (*drop not found) the plan stands. With none held, a restart is judged without its count where the next
// may count to its end: it would be judged then whatever its count. Judged sound, a dearer one leaves the
// plan standing as not judging it would.
std::int32_t FindDrop(ICM_INSTANCE_DEF* icm, Drop* drop, ICMS_STEP_PASSES* passes, bool uncutOnly,
                      const ICMS_STEP_PASSES* keep = nullptr)
{
    const std::int32_t f = icm->main.functions.ranges[icm->main.functions.current].found;
    *drop = Drop{};
    bool sound = false;
    if (std::int32_t code = Uncut(icm, &sound, passes))
        return code;
    if (sound) {
        drop->found = drop->uncut = true;
        return 0;
    }
    if (uncutOnly)
        return 0;
    const std::int64_t reach = MeetingLines(icm);
    std::vector<std::int32_t> lines = {f};
    for (std::int64_t d = 1; f - d >= 0 && d <= reach; d *= 2)
        lines.push_back(static_cast<std::int32_t>(f - d));
    // At the stretch's line both restarts are one: tried once.
    std::vector<Drop> tries;
    for (std::int32_t at : lines) {
        tries.push_back({true, false, at, f});
        if (at != f)
            tries.push_back({true, false, at, at});
    }
    const bool weigh = keep && passes && keep->printing >= 0;
    const std::int32_t end = passes ? passes->end : INT32_MIN;
    // A restart counted dearer than the plan, not judged yet; `looked`: whether a later one was looked at
    // for whether it may count to its end since.
    std::optional<Drop> held;
    bool looked = false;
    auto judge = [&](const Drop& d) {
        const std::int32_t code = Restarted(icm, d, end, &sound, passes);
        if (code == 0 && sound)
            *drop = d;
        return code;
    };
    // MayCount of tries[k] (false past the last), each looked at once.
    std::size_t mayAt = SIZE_MAX;
    bool may = false;
    auto mayCount = [&](std::size_t k) {
        if (k >= tries.size())
            return false;
        if (mayAt != k) {
            mayAt = k;
            may = MayCount(icm, tries[k]);
        }
        return may;
    };
    for (std::size_t k = 0; k < tries.size(); ++k) {
        const Drop& d = tries[k];
        bool dearer = false;
        if (weigh) {
            // The one held is judged before this one is counted where this one may count to its end: a
            // sound one held ends the search, and this one's count is not needed.
            if (held && !looked) {
                looked = true;
                if (mayCount(k)) {
                    if (std::int32_t code = judge(*held); code || drop->found)
                        return code;
                    held.reset();
                }
            }
            // With none held, this one is judged whatever its count where the next may count to its end (a
            // dearer one held would be judged then): its count is not made.
            if (!held && mayCount(k + 1)) {
                if (std::int32_t code = judge(d); code || drop->found)
                    return code;
                continue;
            }
            ICMS_STEP_PASSES counted;
            if (Restarted(icm, d, end, nullptr, &counted) == 0) {
                if (counted.printing < 0)
                    continue;
                dearer = ICM_StepPays(*keep, counted);
            }
            // The one held is judged before a later one that could drop the plan, and once a later one
            // counts to its end (more counts would cost about what its trial does): that one is held
            // then.
            if (held) {
                if (std::int32_t code = judge(*held); code || drop->found)
                    return code;
                held.reset();
            }
            if (dearer) {
                held = d;
                looked = false;
                continue;
            }
        }
        if (std::int32_t code = judge(d); code || drop->found)
            return code;
    }
    return 0;
}

// The page goes on as the drop has it; the stretch is looked for again from line `again` (INT32_MIN: past
// the lines in).
std::int32_t ApplyDrop(ICM_INSTANCE_DEF* icm, const Drop& drop, std::int32_t again)
{
    ICMS_MAIN_INFO& m = icm->main;
    ICMS_HEAD_SWITCH& hs = *m.functions.head_switch;
    ICMS_SWITCH_RANGE& cur = m.functions.ranges[m.functions.current];
    const std::int32_t f = cur.found;
    if (!drop.uncut) {
        MLE_SetNotPrintRaster(icm->mle, drop.from, m.printable);
        if (std::int32_t code = MLE_ChangeWarpLaceLogic(icm->mle, MLEE_LOGIC_NORMAL, drop.at, &m.vpos))
            return code;
        m.schedule_pass = 0;
        m.end_of_page = MLE_IsPastLastPass(icm->mle) ? 1 : 0;
        hs.period = static_cast<std::int16_t>(SwitchPeriod(m, false));
        hs.passes = 0;
    } else {
        MLE_SetNotPrintRaster(icm->mle, -1, m.printable);
    }
    hs.phase = 1;
    hs.printed_to = std::max(hs.printed_to, f);
    // The stretch is looked for again past the lines in (a later plan starts further down).
    cur = {0, INT32_MAX, 0, again != INT32_MIN ? again : std::max(m.buffered, f + 1), 0};
    ICM_CountStep(icm, ICM_STEP_MONO, false);
    if (!drop.uncut) {
        ICM_CountStep(icm, ICM_STEP_COLOUR, true);
        ICM_Updata_Bufferingarea(icm);
        ArcFollow(icm);
    }
    return 0;
}

} // namespace

// Whether colour's logic restarted at line `at` draws the passes colour printing on draws from there: it
// lies a whole number of its feed cycles from the shift colour prints with.
bool InPhase(ICM_INSTANCE_DEF* icm, std::int32_t at)
{
    const std::int64_t shift = ColourShift(icm);
    const std::int64_t cycle = icm->main.functions.head_switch->cycle_lines[0];
    return shift != INT64_MIN && cycle > 0 && (at - shift) % cycle == 0;
}

std::int32_t ColumnToPageEnd(ICM_INSTANCE_DEF* icm, std::int32_t at, std::int32_t from, std::int32_t due,
                             bool* sound, ICMS_STEP_PASSES* passes)
{
    std::optional<Fork> cut;
    return SwitchInSound(icm, at, from, due, sound, &passes->printing, &passes->end, &cut);
}

std::int32_t UncutPasses(ICM_INSTANCE_DEF* icm, ICMS_STEP_PASSES* passes)
{
    return Uncut(icm, nullptr, passes);
}

std::int32_t DropPlanUncut(ICM_INSTANCE_DEF* icm, bool* dropped)
{
    *dropped = false;
    bool sound = false;
    if (std::int32_t code = Uncut(icm, &sound, nullptr); code || !sound)
        return code;
    Drop drop;
    drop.found = drop.uncut = true;
    *dropped = true;
    return ApplyDrop(icm, drop, INT32_MIN);
}

std::int32_t DropMonoPlan(ICM_INSTANCE_DEF* icm, bool* dropped, ICMS_STEP_PASSES* keep, std::int32_t again)
{
    Drop drop;
    ICMS_STEP_PASSES declined;
    if (keep)
        declined.end = keep->end;
    *dropped = false;
    // Put off (`again`), the plan stays unless colour printing goes on uncut: no restart is looked for.
    // Weighed, a plan that draws fewer passes than colour printing uncut counts stays whether or not that is
    // sound (a sound trial draws the passes counted): it is not judged.
    if (keep && again != INT32_MIN) {
        ICMS_STEP_PASSES uncut;
        uncut.end = keep->end;
        if (std::int32_t code = Uncut(icm, nullptr, &uncut); code || ICM_StepPays(*keep, uncut))
            return code;
    }
    if (std::int32_t code = FindDrop(icm, &drop, keep ? &declined : nullptr, again != INT32_MIN, keep);
        code || !drop.found)
        return code;
    // Weighed: the plan stays only where it draws fewer passes than colour printing going on this way, or as
    // few where that restarts colour out of phase with colour printing on (the colour passes cut at the
    // stretch are swept again a pass apart from those the page with the switches off draws).
    if (keep &&
        (ICM_StepPays(*keep, declined) || (!drop.uncut && keep->printing >= 0 &&
                                           keep->printing == declined.printing && !InPhase(icm, drop.at))))
        return 0;
    if (again != INT32_MIN && !drop.uncut)
        return 0;
    *dropped = true;
    return ApplyDrop(icm, drop, again);
}

} // namespace detail
} // namespace wl
