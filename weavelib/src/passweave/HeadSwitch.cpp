// Head switching: the search for monochrome stretches and colour lines at every switch period, the
// switch to the monochrome column and back to colour, and a planned switch judged again when the page
// grows, ends or its colour line comes in.
#include "SwitchPlan.h"

#include <algorithm>
#include <climits>

namespace wl {
namespace detail {
namespace {

// The passes the trials of a page's switches to the column add, at most: a base and a share of each line
// in, and for a stretch weighed afresh also a share of each of the page's passes (ICM_StepWorkPasses),
// whichever is less. A trial pass costs a fraction of a drawn pass (an eighth on a small model, less on a
// wide one), so a page whose switches are declined costs a bounded multiple of the steps-off page, however
// short. Past the bound a stretch is printed in colour untried until the page catches up with the work done.
// A bet put off at its cut is planned again within the first bound alone: declined there, it stands with its
// cut made, which can cost a pass.
constexpr std::int64_t kSwitchWalkBase = 4096;
constexpr std::int64_t kSwitchWalkPerLine = 1;
constexpr std::int64_t kSwitchWalkPerPass = 32;

bool SwitchWorkSpent(const ICMS_MAIN_INFO& m, bool replan)
{
    const std::int64_t lines = kSwitchWalkBase + kSwitchWalkPerLine * std::int64_t{std::max(m.buffered, 0)};
    return m.ledger.switch_walked >
           (replan ? lines : std::min(lines, kSwitchWalkPerPass * ICM_StepWorkPasses(m)));
}

// Counts the passes the trials add while a switch to the column is weighed.
class SwitchWork
{
public:
    explicit SwitchWork(ICMS_STEP_LEDGER& l) : l_(l), from_(l.walked) {}
    ~SwitchWork() { l_.switch_walked += l_.walked - from_; }
    SwitchWork(const SwitchWork&) = delete;
    SwitchWork& operator=(const SwitchWork&) = delete;

private:
    ICMS_STEP_LEDGER& l_;
    const std::int64_t from_;
};

// Whether the schedule in use has run out: its pass lies past the last one (no pass to look at).
bool RanOut(ICM_INSTANCE_DEF* icm)
{
    return MLE_GetLogicState(icm->mle).pass >= MLE_GetPassCount(icm->mle);
}

// Switches the schedule to monochrome (logic 1) or colour (logic 0) printing from page line `at`, its
// passes printing from line `from` (at or below it); the passes before printed every line with data
// above that.
std::int32_t HeadSwitchTo(ICM_INSTANCE_DEF* icm, bool toMono, std::int32_t at, std::int32_t from)
{
    ICMS_MAIN_INFO& m = icm->main;
    ICMS_HEAD_SWITCH* hs = m.functions.head_switch;
    const ICMS_RESOURCE& r = *m.resource;
    if (toMono)
        NoteColourShift(icm);
    MLE_SetNotPrintRaster(icm->mle, from, m.printable);
    if (std::int32_t code =
            MLE_ChangeWarpLaceLogic(icm->mle, toMono ? MLEE_LOGIC_1 : MLEE_LOGIC_NORMAL, at, &m.vpos))
        return code;
    m.schedule_pass = 0;
    // The new schedule's own end: the old one may have ended on its last pass.
    m.end_of_page = MLE_IsPastLastPass(icm->mle) ? 1 : 0;
    hs->phase = toMono ? 3 : 1;
    if (!toMono)
        hs->promise_pass = -1;
    QxcEncoder& enc = *icm->encoder;
    if (std::int32_t code = enc.SendColorMonoSelection(toMono ? 1 : 2))
        return code;
    enc.ChangeCurrentHeadPos(toMono ? -hs->head_offset : hs->head_offset);
    hs->printed_to = std::max(hs->printed_to, from);
    hs->period = std::max<std::int16_t>(toMono ? r.switch_record.passes : r.mir_entry_num, 1);
    m.functions.ranges[m.functions.current].end = INT32_MAX;
    m.functions.ranges[m.functions.current].back_pass = -1;
    m.functions.current = static_cast<std::int16_t>(1 - m.functions.current);
    m.functions.ranges[m.functions.current].back_pass = -1;
    hs->passes = 0;
    ICM_Updata_Bufferingarea(icm);
    return 0;
}

// Switches back to colour at line `at`, printing from line `from`. A colour logic that leaves the rest
// of the page too short for its layers from there is placed further up, as far as the head allows: its
// passes print from the same line (the colour passes before printed every colour line above it). *ended:
// the column had printed the page to its end, which ends with it (no return made).
std::int32_t ColourBack(ICM_INSTANCE_DEF* icm, std::int32_t at, std::int32_t from, bool* ended)
{
    ICMS_MAIN_INFO& m = icm->main;
    const ICMS_HEAD_SWITCH& hs = *m.functions.head_switch;
    const MLES_LOGIC_STATE column = MLE_GetLogicState(icm->mle);
    std::int32_t code = HeadSwitchTo(icm, false, at, from);
    const std::int64_t lowest =
        std::max<std::int64_t>(std::int64_t{icm->encoder->CurrentVPos()} + hs.head_offset, 0);
    for (std::int64_t up = std::int64_t{at} - 1; code == MLE_ERR_PAGE_SHORT && up >= lowest; --up)
        code = HeadSwitchTo(icm, false, static_cast<std::int32_t>(up), from);
    // The column's passes drawn printed the page to its end and no line can come: colour has nothing left
    // to print, and the page ends with the column (a colour logic too long for no lines is no fault).
    if (code == MLE_ERR_PAGE_SHORT && from >= m.printable && !LinesToCome(m)) {
        MLE_SetNotPrintRaster(icm->mle, from, m.printable);
        code = MLE_ResumeLogic(icm->mle, column, &m.vpos);
        m.end_of_page = 1;
        *ended = true;
    }
    return code;
}

// Whether the monochrome logic fits the rest of the page from line f: one built from there that leaves
// the page too short for its layers would fail the page at the switch, after the colour passes had been
// cut at the stretch. Whether colour can come back from it is the handover's trial (FindHandover). The
// schedule in use is built again.
std::int32_t MonoFits(ICM_INSTANCE_DEF* icm, std::int32_t f, bool* fits)
{
    const MLES_LOGIC_STATE before = MLE_GetLogicState(icm->mle);
    std::int32_t position = 0;
    const std::int32_t code = MLE_ChangeWarpLaceLogic(icm->mle, MLEE_LOGIC_1, f, &position);
    if (code != 0 && code != MLE_ERR_PAGE_SHORT)
        return code;
    *fits = code == 0;
    return MLE_ResumeLogic(icm->mle, before, &icm->main.vpos);
}

// Whether the column could print `lines` of a stretch in a pass fewer than colour printing: the passes its
// feed cycle saves over them (before what the switch and the handover back cost) come to one at least.
bool ColumnCanSave(const ICMS_HEAD_SWITCH& hs, std::int64_t lines)
{
    if (!hs.column_gains)
        return false;
    const std::int64_t colour = hs.cycle_lines[0], column = hs.cycle_lines[1];
    return lines * (std::int64_t{hs.cycle_passes[0]} * column - std::int64_t{hs.cycle_passes[1]} * colour) >=
           colour * column;
}

// Whether a switch counted as dear as colour printing, its colour line taken at the first line not in, can
// still win on the stretch running on: on an open continuous page the stretch can run on any length; on a
// page of known length, only where the column could save a pass over the whole rest of the page from `f`.
bool BetCanWin(const ICMS_MAIN_INFO& m, const ICMS_HEAD_SWITCH& hs, std::int32_t f)
{
    return ContinuousPageOpen(m) || ColumnCanSave(hs, std::int64_t{m.printable} - f);
}

// The switch to monochrome is due once the colour passes are past the stretch by its column's offset,
// at the switch period.
bool MonoDue(const ICMS_MAIN_INFO& m, const ICMS_HEAD_SWITCH& hs)
{
    return hs.phase == 2 && m.vpos >= m.functions.ranges[m.functions.current].end &&
           hs.passes % std::max<std::int16_t>(m.resource->switch_record.passes, 1) == 0;
}

// The colour line that ends a planned switch's stretch (-1 while none is in), looked for from the stretch's
// first line (the column's, less the lead: `seen`) as when the switch was planned.
struct PlannedColour
{
    std::int32_t line = -1;
    std::int32_t seen = INT32_MAX;
};

PlannedColour LookForColour(ICM_INSTANCE_DEF* icm)
{
    const ICMS_MAIN_INFO& m = icm->main;
    PlannedColour c;
    c.seen = Clamp32(std::int64_t{m.functions.ranges[m.functions.current].found} -
                     m.functions.head_switch->mono_lead);
    c.line = RBM_SearchNextColorRaster(icm->rbm, c.seen, m.buffered - c.seen);
    return c;
}

// The return to colour the column keeps ready (ICMS_HEAD_SWITCH::promise_*).
void KeepPromise(ICMS_HEAD_SWITCH& hs, const Handover& h, std::int32_t line)
{
    hs.promise_pass = h.pass;
    hs.promise_at = h.ret.at;
    hs.promise_from = h.ret.from;
    hs.promise_line = line;
}

// Whether a return is kept ready (one is needed: a colour line can come).
bool PromiseHeld(const ICMS_HEAD_SWITCH& hs)
{
    return hs.promise_pass >= 0 && hs.promise_pass != INT32_MAX;
}

// The switch to the monochrome column planned at the stretch: checked again against the passes drawn
// (the plan was checked when the stretch was found; the colour passes since have been cut at it, so the
// page can only go on with the column), and taken only with a return to colour ready, judged with the
// lines in now: the colour line where it is in, else taken at the first line not in. Without one the plan
// is dropped where colour printing can go on; where it cannot, the plan's own return is kept.
std::int32_t ToMono(ICM_INSTANCE_DEF* icm)
{
    ICMS_MAIN_INFO& m = icm->main;
    ICMS_HEAD_SWITCH& hs = *m.functions.head_switch;
    ICMS_SWITCH_RANGE& cur = m.functions.ranges[m.functions.current];
    bool sound = false;
    if (std::int32_t code = MonoSound(icm, cur.at, cur.found, &sound))
        return code;
    Handover promise{hs.promise_pass, {hs.promise_at, hs.promise_from}};
    std::int32_t line = hs.promise_line;
    // A page without colour inks has no colour line to come: the column needs no return.
    if (sound && m.colour_inks == 0)
        promise.pass = INT32_MAX;
    else if (sound) {
        Prelude now;
        now.kind = 3;
        now.at = cur.at;
        now.from = cur.found;
        now.search = m.functions.ranges[1 - m.functions.current].start;
        Handover h;
        bool any = false;
        const std::int32_t colour = LookForColour(icm).line;
        // Past the page's step-work allowance the plan's own return, in phase with colour printing on, is
        // kept without a look for another.
        if (promise.pass < 0 || !ICM_StepAllowanceSpent(icm) || !InPhase(icm, promise.ret.at))
            if (std::int32_t code = FindHandover(icm, now, colour, &h, &any))
                return code;
        if (any) {
            promise = h;
            line = colour >= 0 ? colour : m.buffered;
        }
        // None with the lines in now: the plan's own return stands (its cut lies above the lines come in
        // since, which colour prints whatever they hold).
        sound = any || promise.pass >= 0;
    }
    if (sound) {
        ICM_CountStep(icm, ICM_STEP_MONO, true);
    } else {
        bool dropped = false;
        if (std::int32_t code = DropMonoPlan(icm, &dropped))
            return code;
        if (dropped)
            return 0;
        ICM_CountForced(icm, ICM_STEP_MONO);
    }
    if (std::int32_t code = HeadSwitchTo(icm, true, cur.at, cur.found))
        return code;
    KeepPromise(hs, promise, line);
    ArcFollow(icm);
    return 0;
}

// The passes the switch at `at` (the stretch from `f`), the colour line not in yet, draws where no colour
// line comes: the column handed over at the page end. Where no handover there is counted (no colour restart
// so near the page end prints whole), the column ends the page, making no return: its passes to the page end
// are counted. *sound: the switch judged sound so.
std::int32_t PassesToPageEnd(ICM_INSTANCE_DEF* icm, std::int32_t at, std::int32_t f, std::int32_t due,
                             std::int32_t search, std::int32_t seen, SharedColourCut* share, bool* sound,
                             ICMS_STEP_PASSES* take)
{
    if (std::int32_t code = MonoPlanSound(icm, at, f, due, -1, search, sound, take, icm->main.printable,
                                          nullptr, seen, nullptr, share);
        code || !*sound || take->printing >= 0)
        return code;
    return ColumnToPageEnd(icm, at, f, due, sound, take);
}

// Whether the switch at `at` (the stretch from `f`), the colour line not in yet, draws no more passes than
// colour printing on where no colour line comes (PassesToPageEnd). Not sound so judged, it is left to the
// plan's own judgement (*pays true).
std::int32_t ColumnToPageEndPays(ICM_INSTANCE_DEF* icm, std::int32_t at, std::int32_t f, std::int32_t due,
                                 std::int32_t search, std::int32_t seen, SharedColourCut* share, bool* pays)
{
    *pays = true;
    bool sound = false;
    ICMS_STEP_PASSES take;
    if (std::int32_t code = PassesToPageEnd(icm, at, f, due, search, seen, share, &sound, &take))
        return code;
    if (!sound || take.printing < 0)
        return 0;
    ICMS_STEP_PASSES declined;
    declined.end = take.end;
    if (std::int32_t code = ICM_StepPasses(icm, ICMS_STEP_PLAN{}, &declined))
        return code;
    *pays = declined.printing < 0 || take.printing <= declined.printing;
    return 0;
}

// The page taken to end with the lines in (those not in blank, as once it has ended) while a count is made;
// its state goes back as the count ends, whatever it answers.
struct EndedFor
{
    explicit EndedFor(ICMS_MAIN_INFO& page) : m(page) { m.state = ICM_JOB; }
    ~EndedFor() { m.state = state; }
    EndedFor(const EndedFor&) = delete;
    EndedFor& operator=(const EndedFor&) = delete;
    ICMS_MAIN_INFO& m;
    const std::int32_t state = m.state;
};

// ColumnToPageEndPays with the page ending with the lines in.
std::int32_t ColumnToEndWithLinesInPays(ICM_INSTANCE_DEF* icm, std::int32_t at, std::int32_t f,
                                        std::int32_t due, std::int32_t search, std::int32_t seen, bool* pays)
{
    const EndedFor ended(icm->main);
    return ColumnToPageEndPays(icm, at, f, due, search, seen, nullptr, pays);
}

// Whether the switch at `at` (the stretch from `f`), colour handed back at the colour line `colour` (in),
// draws no more passes than colour printing on with the page ending on the lines in (those not in blank).
// Not sound so judged, it is left to the plan's own judgement (*pays true).
std::int32_t PlanWithLinesInPays(ICM_INSTANCE_DEF* icm, std::int32_t at, std::int32_t f, std::int32_t due,
                                 std::int32_t colour, std::int32_t search, std::int32_t seen, bool* pays)
{
    const EndedFor ended(icm->main);
    *pays = true;
    bool sound = false;
    ICMS_STEP_PASSES take;
    if (std::int32_t code =
            MonoPlanSound(icm, at, f, due, colour, search, &sound, &take, colour, nullptr, seen);
        code || !sound || take.printing < 0)
        return code;
    ICMS_STEP_PASSES declined;
    declined.end = take.end;
    if (std::int32_t code = ICM_StepPasses(icm, ICMS_STEP_PLAN{}, &declined))
        return code;
    *pays = declined.printing < 0 || take.printing <= declined.printing;
    return 0;
}

// While the monochrome column prints, at its period's passes: colour comes back at the colour line once
// the line lies within the window the next passes print (k < 1), or earlier (at the colour line, or
// before one is seen) when at the column's next period no return to colour would be sound any more. The
// first return the check lets the page take now is taken; none: the column prints on. With `must` (the
// column's schedule has run out) the colour line's own restart is made regardless.
std::int32_t ToColour(ICM_INSTANCE_DEF* icm, bool due, bool must, bool* switched)
{
    ICMS_MAIN_INFO& m = icm->main;
    const ICMS_HEAD_SWITCH& hs = *m.functions.head_switch;
    const ICMS_SWITCH_RANGE& cur = m.functions.ranges[m.functions.current];
    const std::int32_t known = hs.phase == 4 ? cur.found : -1;
    *switched = false;
    const std::int32_t current = MLE_GetLogicState(icm->mle).pass;
    Return ret{0, 0};
    bool any = false;
    // A handover planned when the colour line came in: colour comes back once the column's passes that
    // print are drawn (those past them print nothing), at the switch period.
    if (hs.phase == 4 && cur.back_pass >= 0) {
        if (current < cur.back_pass && !must) {
            // A pass drawn below the handover's place would leave colour to move the paper back (the page
            // grown since the handover was planned draws more column passes before its pass): where the
            // column's pass prints nothing more, colour comes back before it.
            if (std::int64_t{cur.back_at} >= std::int64_t{m.vpos} + hs.head_offset)
                return 0;
            std::int32_t first = INT32_MAX, last = INT32_MIN;
            const std::int32_t code = RanOut(icm) ? 0 : PassRasters(icm, current, &first, &last);
            if (std::int32_t built = RanOut(icm) ? 0 : MLE_MakeHeadTable(icm->mle); code || built)
                return code ? code : built;
            if (last != INT32_MIN)
                return 0;
        }
        *switched = true;
        ICM_CountStep(icm, ICM_STEP_COLOUR, true);
        if (std::int32_t code = HeadSwitchTo(icm, false, cur.back_at, cur.back_from))
            return code;
        ArcFollow(icm);
        return 0;
    }
    // Before the colour line is in, the column prints on: colour is handed over when it comes in.
    if (known < 0 && !must && hs.column_gains)
        return 0;
    if (!due && !must) {
        const std::int32_t total = MLE_GetPassCount(icm->mle);
        const std::int32_t period = std::max<std::int16_t>(hs.period, 1);
        std::int32_t next = current + 1;
        while (next < total && (hs.passes + next - current) % period != 0)
            ++next;
        // The column's schedule ends before its next period: no later return; colour comes back now
        // where it soundly can, else the page-end switch takes over.
        if (next < total) {
            Prelude prelude;
            prelude.kind = 1;
            prelude.until = next;
            if (std::int32_t code = SoundReturn(icm, prelude, known, INT64_MIN, &ret, &any))
                return code;
            if (any)
                return 0; // the column prints on
        }
    }
    ret = Return{INT32_MIN, INT32_MIN};
    if (std::int32_t code = SoundReturn(icm, Prelude{}, known, INT64_MIN, &ret, &any))
        return code;
    if (any && ret.at == INT32_MIN)
        return 0; // no colour line can come: the column prints to the page end
    if (any) {
        *switched = true;
        ICM_CountStep(icm, ICM_STEP_COLOUR, true);
        if (std::int32_t code = HeadSwitchTo(icm, false, ret.at, ret.from))
            return code;
        ArcFollow(icm);
        return 0;
    }
    if (!must)
        return 0;
    *switched = true;
    ICM_CountForced(icm, ICM_STEP_COLOUR);
    const std::int32_t restart = std::min(known >= 0 ? known : m.vpos, m.vpos);
    std::int32_t past = restart;
    bool ready = true;
    if (std::int32_t code = ColourRestart(icm, restart, &past, &ready))
        return code;
    bool ended = false;
    if (std::int32_t code = ColourBack(icm, restart, past, &ended))
        return code;
    // The column ended the page: no return was made.
    if (ended)
        --m.steps.forced[ICM_STEP_COLOUR];
    ArcFollow(icm);
    return 0;
}

// Whether the schedule in use has run out with a switch under way (planned, or the column's return to
// colour pending): it is made now, whenever the schedule ran out (a pass drawn or passed over), as the
// page's rest would be lost with it.
bool RunOutWithSwitch(const ICMS_MAIN_INFO& m, const ICMS_HEAD_SWITCH& hs)
{
    return m.end_of_page && (hs.phase == 2 || hs.phase == 4);
}

// The switch to the column due or planned, or the return to colour (made regardless when no return is
// sound).
std::int32_t SwitchNow(ICM_INSTANCE_DEF* icm)
{
    if (icm->main.functions.head_switch->phase == 2)
        return ToMono(icm);
    bool switched = false;
    return ToColour(icm, true, true, &switched);
}

// Whether the cut of the switch under way changes the schedule's current pass: uncut, the pass would print
// a raster at or past it. *past: the line past the last raster it would print.
std::int32_t CutChangesPass(ICM_INSTANCE_DEF* icm, bool* changes, std::int32_t* past)
{
    ICMS_MAIN_INFO& m = icm->main;
    const std::int32_t cut = SwitchCut(m);
    *changes = false;
    *past = INT32_MIN;
    if (RanOut(icm))
        return 0;
    std::int32_t first = INT32_MAX, last = INT32_MIN;
    MLE_SetNotPrintRaster(icm->mle, -1, m.printable);
    const std::int32_t code = PassRasters(icm, MLE_GetLogicState(icm->mle).pass, &first, &last);
    MLE_SetNotPrintRaster(icm->mle, -1, cut);
    const std::int32_t built = MLE_MakeHeadTable(icm->mle);
    *changes = last != INT32_MIN && last >= cut;
    *past = last == INT32_MIN ? INT32_MIN : Clamp32(std::int64_t{last} + 1);
    return code ? code : built;
}

// A planned switch and the counts as they stand, to go back to.
struct PlanKept
{
    ICMS_HEAD_SWITCH hs;
    ICMS_SWITCH_RANGE ranges[2];
    ICMS_STEP_COUNTS steps;
    std::int64_t page_steps, restarts;
};

PlanKept KeepPlan(const ICMS_MAIN_INFO& m)
{
    return {*m.functions.head_switch,
            {m.functions.ranges[0], m.functions.ranges[1]},
            m.steps,
            m.ledger.page_steps,
            m.ledger.restarts};
}

void RestorePlan(ICM_INSTANCE_DEF* icm, const PlanKept& kept)
{
    ICMS_MAIN_INFO& m = icm->main;
    *m.functions.head_switch = kept.hs;
    m.functions.ranges[0] = kept.ranges[0];
    m.functions.ranges[1] = kept.ranges[1];
    m.steps = kept.steps;
    m.ledger.page_steps = kept.page_steps;
    m.ledger.restarts = kept.restarts;
    MLE_SetNotPrintRaster(icm->mle, -1, SwitchCut(m));
}

// The column's look for the colour line that ends its stretch: from where its last look ended (the lines
// above were colour-free) or the pass, whichever is further down, to the lines in. None found: the next
// look goes on from the lines in.
std::int32_t ColumnLook(ICM_INSTANCE_DEF* icm)
{
    ICMS_MAIN_INFO& m = icm->main;
    ICMS_SWITCH_RANGE& cur = m.functions.ranges[m.functions.current];
    const std::int32_t from = std::max(cur.start, m.vpos);
    const std::int32_t f = RBM_SearchNextColorRaster(icm->rbm, from, m.buffered - from);
    if (f < 0)
        cur.start = std::max(cur.start, m.buffered);
    return f;
}

// Whether the schedule's pass in use prints a raster at or past `line` (a pass prints within the ledger's
// margin of its position).
std::int32_t PrintsPast(ICM_INSTANCE_DEF* icm, std::int32_t line, bool* past)
{
    const ICMS_MAIN_INFO& m = icm->main;
    *past = false;
    if (m.ledger.on && std::int64_t{m.vpos} + m.ledger.margin < line)
        return 0;
    if (RanOut(icm))
        return 0;
    std::int32_t top = INT32_MAX, bottom = INT32_MIN;
    const std::int32_t code = PassRasters(icm, MLE_GetLogicState(icm->mle).pass, &top, &bottom);
    const std::int32_t built = MLE_MakeHeadTable(icm->mle);
    *past = bottom >= line;
    return code ? code : built;
}

// Colour handed over from the column as `h` has it, the column stopped at line `line` (the colour line,
// or where the return kept ready was judged with it): its passes print nothing past the cut, and colour
// comes back at the period.
void HandOver(ICM_INSTANCE_DEF* icm, std::int32_t line, const Handover& h)
{
    ICMS_MAIN_INFO& m = icm->main;
    ICMS_SWITCH_RANGE& cur = m.functions.ranges[m.functions.current];
    ICMS_SWITCH_RANGE& other = m.functions.ranges[1 - m.functions.current];
    cur.flag = 0;
    cur.found = line;
    other.start = line;
    cur.back_pass = h.pass >= 0 && h.pass != INT32_MAX ? h.pass : -1;
    cur.back_at = h.ret.at;
    cur.back_from = h.ret.from;
    m.functions.head_switch->phase = 4;
    MLE_SetNotPrintRaster(icm->mle, -1, SwitchCut(m));
}

// The return kept ready, as a handover (pass -1: none).
Handover Promised(const ICMS_HEAD_SWITCH& hs)
{
    return {hs.promise_pass == INT32_MAX ? -1 : hs.promise_pass, {hs.promise_at, hs.promise_from}};
}

// The colour line `f` seen by the column: colour is handed over from it (its passes cut where colour
// restarted where the head then stands prints every raster once). None found: the return kept ready is
// taken (its cut lies above the colour line), else the column is cut at the colour line.
std::int32_t ColourSeen(ICM_INSTANCE_DEF* icm, std::int32_t f)
{
    Handover h;
    bool any = false;
    // Past the page's step-work allowance the return kept ready is taken without a look for another, where
    // colour restarted there prints in phase with colour printing on.
    const ICMS_HEAD_SWITCH& hs = *icm->main.functions.head_switch;
    if (!(PromiseHeld(hs) && ICM_StepAllowanceSpent(icm) && InPhase(icm, hs.promise_at)))
        if (std::int32_t code = FindHandover(icm, Prelude{}, f, &h, &any))
            return code;
    if (!any)
        h = Promised(hs);
    HandOver(icm, f, h);
    return 0;
}

// The return kept ready is judged again before the column's pass in use prints past its cut: a handover
// from here with the colour line at the first line not in takes its place. Where none is sound, or the
// one found stops the column at this pass already, colour is handed over now.
std::int32_t HoldPromise(ICM_INSTANCE_DEF* icm)
{
    ICMS_MAIN_INFO& m = icm->main;
    ICMS_HEAD_SWITCH& hs = *m.functions.head_switch;
    if (!PromiseHeld(hs))
        return 0;
    bool past = false;
    if (std::int32_t code = PrintsPast(icm, hs.promise_from, &past); code || !past)
        return code;
    Handover h;
    bool any = false;
    // Past the page's step-work allowance one in phase with colour printing on is not judged again: colour
    // is handed over now.
    if (!ICM_StepAllowanceSpent(icm) || !InPhase(icm, hs.promise_at))
        if (std::int32_t code = FindHandover(icm, Prelude{}, -1, &h, &any, nullptr, nullptr, true, false))
            return code;
    if (any && h.pass == INT32_MAX) {
        KeepPromise(hs, h, m.buffered);
        return 0;
    }
    if (any) {
        if (std::int32_t code = PrintsPast(icm, h.ret.from, &past))
            return code;
        if (!past) {
            KeepPromise(hs, h, m.buffered);
            return 0;
        }
    } else {
        h = Promised(hs);
    }
    HandOver(icm, h.ret.from, h);
    return 0;
}

// Before each pass the column draws: the colour line looked for over the lines come in since the last
// look. Between the looks at the switch period (the column's returns come at it), one is handed over now
// only where waiting for the next look could cost the return: a pass before it prints at or past the line
// (the pass in use does, or is the schedule's last), that look starts past the line, or the pass in use
// prints past the return kept ready. With no colour line in, the return kept ready is held.
std::int32_t ColumnPass(ICM_INSTANCE_DEF* icm, bool look)
{
    ICMS_MAIN_INFO& m = icm->main;
    const ICMS_HEAD_SWITCH& hs = *m.functions.head_switch;
    const std::int32_t f = ColumnLook(icm);
    if (f < 0)
        return HoldPromise(icm);
    bool now = look;
    const std::int32_t current = MLE_GetLogicState(icm->mle).pass;
    const std::int32_t total = MLE_GetPassCount(icm->mle);
    const std::int32_t next = current + (hs.period - hs.passes % hs.period);
    if (!now && next >= total)
        now = true;
    if (!now) {
        std::int32_t v = 0;
        const std::int32_t code = MLE_DescribePass(icm->mle, next, &v);
        if (std::int32_t built = MLE_MakeHeadTable(icm->mle); code || built)
            return code ? code : built;
        now = v > f;
    }
    if (!now)
        if (std::int32_t code = PrintsPast(icm, f, &now))
            return code;
    if (!now && PromiseHeld(hs))
        if (std::int32_t code = PrintsPast(icm, hs.promise_from, &now))
            return code;
    return now ? ColourSeen(icm, f) : 0;
}

} // namespace

std::int32_t SwitchCut(const ICMS_MAIN_INFO& m)
{
    const ICMS_HEAD_SWITCH* hs = Has(m, ICM_FN_HEAD_SWITCH) ? m.functions.head_switch : nullptr;
    const ICMS_SWITCH_RANGE& cur = m.functions.ranges[m.functions.current];
    if (!hs || (hs->phase != 2 && hs->phase != 4))
        return m.printable;
    return hs->phase == 4 && cur.back_pass >= 0 ? cur.back_from : cur.found;
}

namespace {

// HeadSwitchBefore; with `replan`, planned again at once past a bet put off at its cut (WeighBetAtCut): the
// bet is weighed there as it was planned, with no bound from the page's rest (one refused here leaves the
// bet put off standing with its cut made, dearer than a new one).
std::int32_t SwitchBefore(ICM_INSTANCE_DEF* icm, bool* switched, bool replan)
{
    ICMS_MAIN_INFO& m = icm->main;
    ICMS_HEAD_SWITCH* hs = m.functions.head_switch;
    *switched = false;
    if (!Has(m, ICM_FN_HEAD_SWITCH) || !hs)
        return 0;
    const ICMS_RESOURCE& r = *m.resource;
    const ICMS_SWITCH_RECORD& sw = r.switch_record;
    ICMS_SWITCH_RANGE& cur = m.functions.ranges[m.functions.current];
    // Reached without a drawn pass (blank skipping advanced the schedule): the switch due, or one under
    // way whose schedule the advance ran out (the drawing loop ends with it), made before the period's
    // gate.
    if (MonoDue(m, *hs) || RunOutWithSwitch(m, *hs)) {
        *switched = true;
        return SwitchNow(icm);
    }
    if (hs->phase == 3 && hs->period > 0 && hs->passes % hs->period != 0)
        if (std::int32_t code = ColumnPass(icm, false))
            return code;
    if (hs->period <= 0 || hs->passes % hs->period != 0)
        return 0;
    ICMS_SWITCH_RANGE& other = m.functions.ranges[1 - m.functions.current];
    // The first value brings the colour restart forward (k), but the search and the restart start at
    // the pass: lines between it and the pass plus a positive first value are printed by no monochrome
    // pass yet, and a colour line among them would be lost.
    const std::int32_t first = std::max(sw.values[0], 0);
    if (hs->phase == 1) {
        const std::int32_t from =
            std::max({cur.start, m.vpos, Clamp32(std::int64_t{m.vpos} + r.unit_value_1)});
        const std::int32_t found = RBM_SearchNextMonoRaster(icm->rbm, from, m.buffered - from);
        if (found < 0)
            return 0;
        // An ink placed further up than the monochrome ink keeps the colour passes running below the
        // monochrome column's first pass from the stretch's start: the column starts that much later,
        // the colour passes printing the lines between (colour-free in the stretch), and the paper
        // never moves back.
        const std::int32_t f = Clamp32(std::int64_t{found} + hs->mono_lead);
        // The colour line that ends the stretch; past the buffered lines it is not known yet, unless no
        // line with data can come.
        std::int32_t colour = RBM_SearchNextColorRaster(icm->rbm, found, m.buffered - found);
        const bool known = colour >= 0;
        if (colour < 0)
            colour = LinesToCome(m) ? m.buffered : INT32_MAX;
        // A column that feeds no further a pass than colour prints the stretch in as many passes, as it
        // does a stretch too short for its feed to save one or a blank one (its passes send nothing either
        // way): the switch cannot pay, and colour printing goes on over the stretch, sending nothing of a
        // switch. A stretch whose colour line is not in yet may run on: it is weighed below.
        const bool data = RBM_SearchNextRaster(icm->rbm, found, std::min(colour, m.buffered) - found) >= 0;
        // Past the bound on the page's switch work the switch is not weighed either.
        if (!hs->column_gains || !data || (known && !ColumnCanSave(*hs, std::int64_t{colour} - f)) ||
            SwitchWorkSpent(m, replan) || (!replan && ICM_StepAllowanceSpent(icm))) {
            ICM_CountStep(icm, ICM_STEP_MONO, false);
            cur.start = known ? colour : std::max(m.buffered, cur.start);
            return 0;
        }
        // Colour prints on until its passes are past the stretch by the column's offset, and by the
        // largest ink offset: the passes that print an ink placed that far above the pass print its
        // lines up to the stretch.
        const std::int32_t due = Clamp32(std::int64_t{found} + r.unit_value_1 +
                                         std::max(sw.values[2], -MLE_GetOffsetNozzleMax(icm->mle)));
        // The column's logic restarts at the stretch, or further up (its first passes print nothing
        // above the stretch): the first place whose switch the check lets the page take. Colour comes back
        // handed over from the column (FindHandover); the switch is planned only where the passes it draws,
        // up to where colour printing has taken over again, are fewer than colour printing would draw.
        const SwitchWork work(m.ledger);
        // A stretch is cut, and printed in colour, once the page's step work passes its allowance (a bet
        // planned again so is dropped for colour uncut: WeighBetAtCut).
        const StepSpend spend(icm, true);
        std::int32_t at = INT32_MIN;
        // `again`: the plan declined only for the column's count to the page end; the stretch is planned
        // again at the next period with more lines in (its colour line may come in, and pay).
        bool fits = true, tried = false, again = false;
        const std::int64_t span = std::max<std::int64_t>(std::int64_t{r.unit_value_2} - r.unit_value_1, 1);
        // A switch that would print from no further down than the last one (the colour passes since
        // printed nothing) moves the page walk no further: it is not taken, so the walk ends.
        const bool onward = f > hs->printed_to;
        Handover promise;
        // The places share the colour passes drawn before the switch is due (from `f`, until `due`).
        SharedColourCut share;
        for (std::int64_t d = 0; onward && !tried && d <= span && fits && !m.ledger.walk_cut;
             d = d ? 2 * d : 1) {
            const std::int32_t line = Clamp32(f - d);
            if (std::int32_t code = MonoFits(icm, line, &fits))
                return code;
            bool sound = false;
            ICMS_STEP_PASSES take;
            const std::int32_t payColour = known ? colour : -1;
            if (fits) {
                if (std::int32_t code = MonoPlanSound(icm, line, f, due, known ? colour : -1,
                                                      Clamp32(std::int64_t{found} + hs->upper), &sound, &take,
                                                      payColour, nullptr, found, &promise, &share))
                    return code;
            }
            if (!sound)
                continue;
            // The first sound place is the plan's: it is taken where it pays.
            tried = true;
            ICMS_STEP_PASSES declined;
            declined.end = take.end;
            if (std::int32_t code = ICM_StepPasses(icm, ICMS_STEP_PLAN{}, &declined))
                return code;
            // Colour not in yet taken to come back at the first line not in, a switch that costs no pass
            // there saves some over a longer stretch. With no line to come the count is the page's own: a
            // switch that saves none there has nothing to win (taken, the column ending the page can
            // draw a pass more than counted); nor where the rest of the page is too short for the column
            // to save a pass.
            const bool more = colour != INT32_MAX && (replan || BetCanWin(m, *hs, f));
            if (ICM_StepPays(take, declined) ||
                (!known && more && take.printing >= 0 && take.printing == declined.printing))
                at = line;
            // Such a bet is lost where no line with data comes. On a page of known length whose lines still
            // to come are too few for the column to save a pass over them it is made only where, the page
            // ending with the lines in, the column printing to its end draws no more passes than colour
            // printing either (else the stretch is looked at again from the same line with more lines in).
            if (at == line && !known && !ICM_StepPays(take, declined) && !ContinuousPageOpen(m) &&
                !ColumnCanSave(*hs, std::int64_t{m.printable} - m.buffered)) {
                bool pays = false;
                if (std::int32_t code = ColumnToEndWithLinesInPays(
                        icm, line, f, due, Clamp32(std::int64_t{found} + hs->upper), found, &pays))
                    return code;
                if (!pays) {
                    at = INT32_MIN;
                    again = true;
                }
            }
            // Its colour line in, the plan counted the lines still to come as having data: where they come
            // blank or partly so, its saving can turn into a pass more (colour handed back out of phase with
            // colour printing on running into the page's end), and once the colour passes are cut at the
            // stretch, weighing it again when every line is in can no longer help. It is taken only where,
            // the page ending on the lines in, it draws no more passes than colour printing on either (else
            // the stretch is looked at again from the same line with more lines in).
            if (at == line && known && LinesToCome(m)) {
                bool pays = false;
                if (std::int32_t code = PlanWithLinesInPays(
                        icm, line, f, due, colour, Clamp32(std::int64_t{found} + hs->upper), found, &pays))
                    return code;
                if (!pays) {
                    at = INT32_MIN;
                    again = true;
                }
            }
            // The colour line taken at the first line not in is not the worst case for the plan on a page
            // of known length: with no colour line to come the column prints to the page end, through its
            // own end section (a footer's short feeds can draw many passes more than colour's). The plan
            // is taken only where that costs no pass more than colour printing either.
            if (!replan && at == line && !known && !ContinuousPageOpen(m) && m.buffered < m.printable) {
                bool whole = false;
                if (std::int32_t code = ColumnToPageEndPays(
                        icm, line, f, due, Clamp32(std::int64_t{found} + hs->upper), found, &share, &whole))
                    return code;
                if (!whole) {
                    at = INT32_MIN;
                    again = true;
                }
            }
        }
        if (m.ledger.walk_cut) {
            at = INT32_MIN;
            again = false;
        }
        if (at == INT32_MIN) {
            // Colour printing, which prints the monochrome ink too, goes on over the stretch (a stretch
            // whose end is not in yet is looked at again once more lines are); where the monochrome logic
            // leaves the rest of the page too short for its layers, on to the page end: a later stretch
            // leaves even less of the page. One declined for the column's count to the page end alone is
            // looked at again from the same line.
            ICM_CountStep(icm, ICM_STEP_MONO, false);
            if (!again)
                cur.start = !fits ? INT32_MAX : known ? colour : std::max(m.buffered, cur.start);
            return 0;
        }
        KeepPromise(*hs, promise, known ? colour : m.buffered);
        ICM_NoteJudgedLines(m);
        cur.flag = !known ? 2 : LinesToCome(m) ? 4 : 1;
        cur.back_pass = -1;
        cur.end = due;
        cur.found = f;
        cur.at = at;
        other.start = Clamp32(std::int64_t{found} + hs->upper);
        hs->phase = 2;
        MLE_SetNotPrintRaster(icm->mle, -1, SwitchCut(m));
    } else if (hs->phase == 3) {
        if (std::int32_t code = ColumnPass(icm, true))
            return code;
    }
    // A switch found while the old schedule has run out (blank skipping advanced it to its end) is
    // taken now: its passes print nothing past the found line.
    if (RunOutWithSwitch(m, *hs)) {
        *switched = true;
        return SwitchNow(icm);
    }
    if (hs->phase < 3)
        return 0;
    const std::int64_t span = std::int64_t{r.unit_value_2} - r.unit_value_1;
    const bool due = hs->phase == 4 && (span <= 0 || (std::int64_t{cur.found} - m.vpos - first) / span < 1);
    return ToColour(icm, due, m.end_of_page != 0, switched);
}

} // namespace

std::int32_t HeadSwitchBefore(ICM_INSTANCE_DEF* icm, bool* switched)
{
    // Each entry's work, the promise-keeping of a step taken too, counts toward the page's step work.
    const StepSpend spend(icm, false);
    return SwitchBefore(icm, switched, false);
}

std::int32_t HandoverAfterGrowth(ICM_INSTANCE_DEF* icm)
{
    const StepSpend spend(icm, false);
    ICMS_MAIN_INFO& m = icm->main;
    const ICMS_HEAD_SWITCH* hs = Has(m, ICM_FN_HEAD_SWITCH) ? m.functions.head_switch : nullptr;
    if (!hs || hs->phase != 4 || m.functions.ranges[m.functions.current].back_pass < 0)
        return 0;
    // Kept where none of the column's passes before its pass stands below its place.
    const ICMS_SWITCH_RANGE& cur = m.functions.ranges[m.functions.current];
    const std::int32_t until = std::min(cur.back_pass, MLE_GetPassCount(icm->mle));
    bool stranded = false;
    for (std::int32_t p = MLE_GetLogicState(icm->mle).pass; p < until && !stranded; ++p) {
        std::int32_t v = 0;
        if (std::int32_t code = MLE_DescribePass(icm->mle, p, &v))
            return code;
        stranded = std::int64_t{cur.back_at} < std::int64_t{v} + hs->head_offset;
    }
    if (!RanOut(icm))
        if (std::int32_t code = MLE_MakeHeadTable(icm->mle))
            return code;
    if (!stranded)
        return 0;
    Handover h;
    bool any = false;
    const std::int32_t line = cur.found;
    if (std::int32_t code = FindHandover(icm, Prelude{}, line, &h, &any))
        return code;
    if (any)
        HandOver(icm, line, h);
    return 0;
}

std::int32_t HeadSwitchHoldRing(ICM_INSTANCE_DEF* icm, bool* switched)
{
    const StepSpend spend(icm, false);
    ICMS_MAIN_INFO& m = icm->main;
    ICMS_HEAD_SWITCH* hs = Has(m, ICM_FN_HEAD_SWITCH) ? m.functions.head_switch : nullptr;
    *switched = false;
    if (!hs || hs->phase != 4 || !icm->rbm)
        return 0;
    const ICMS_SWITCH_RANGE& cur = m.functions.ranges[m.functions.current];
    if (cur.back_pass < 0 ||
        std::int64_t{m.buffered} - icm->rbm->ring_length < std::min(m.vpos, cur.back_from))
        return 0;
    return ToColour(icm, true, true, switched);
}

std::int32_t HeadSwitchAfter(ICM_INSTANCE_DEF* icm)
{
    const StepSpend spend(icm, false);
    ICMS_MAIN_INFO& m = icm->main;
    ICMS_HEAD_SWITCH* hs = m.functions.head_switch;
    if (!Has(m, ICM_FN_HEAD_SWITCH) || !hs)
        return 0;
    ++hs->passes;
    if (!MonoDue(m, *hs) && !RunOutWithSwitch(m, *hs))
        return 0;
    return SwitchNow(icm);
}

namespace {

// The planned switch weighed with the page taken to end on the lines in (those not in blank). Its colour
// line not in, on a page whose lines still to come are too few for the column to save a pass over them, its
// saving can lie in them alone, which may come blank. Its colour line in, its saving lies in the stretch,
// in: one that shows only with the lines not in taken to have data lies in the phase of the colour passes
// after the handover, and where the page's data ends a few lines on, a restart out of phase with colour
// printing on can draw more passes there. Where the plan, colour handed back at `colour` (-1: none comes,
// the passes to the page end: PassesToPageEnd), then draws more passes than colour printing going on uncut,
// or, its colour line in and colour restarted out of phase (in the handover counted so, or the one kept
// ready), saves fewer than a feed cycle of colour's draws, it is dropped for colour uncut (*dropped): as the
// steps-off page prints, whatever comes. With no colour line, on an open continuous page, the stretch can
// run on any length: the plan stands.
std::int32_t DropWhereLinesInEndThePage(ICM_INSTANCE_DEF* icm, std::int32_t colour, std::int32_t seen,
                                        bool* dropped)
{
    ICMS_MAIN_INFO& m = icm->main;
    const ICMS_HEAD_SWITCH& hs = *m.functions.head_switch;
    *dropped = false;
    if (!LinesToCome(m) || (colour < 0 && ContinuousPageOpen(m)) ||
        (colour < 0 && ColumnCanSave(hs, std::int64_t{m.printable} - m.buffered)))
        return 0;
    bool dearer = false;
    {
        const EndedFor ended(m);
        const ICMS_SWITCH_RANGE& cur = m.functions.ranges[m.functions.current];
        const std::int32_t search = m.functions.ranges[1 - m.functions.current].start;
        bool sound = false;
        ICMS_STEP_PASSES take;
        Handover back;
        if (std::int32_t code = colour >= 0 ? MonoPlanSound(icm, cur.at, cur.found, cur.end, colour, search,
                                                            &sound, &take, colour, nullptr, seen, &back)
                                            : PassesToPageEnd(icm, cur.at, cur.found, cur.end, search, seen,
                                                              nullptr, &sound, &take);
            code || !sound)
            return code;
        ICMS_STEP_PASSES uncut;
        uncut.end = take.end;
        if (std::int32_t code = UncutPasses(icm, &uncut))
            return code;
        // Colour restarted out of phase with colour printing on can draw, as the page's data ends past the
        // lines in, up to a feed cycle's passes more than it does with the page ending on them.
        const bool outOfPhase = colour >= 0 && (!InPhase(icm, back.ret.at) || !InPhase(icm, hs.promise_at));
        const std::int64_t least = outOfPhase ? std::max<std::int64_t>(hs.cycle_passes[0], 1) : 0;
        dearer = ICM_StepPays(uncut, take) || (outOfPhase && take.printing >= 0 && uncut.printing >= 0 &&
                                               std::int64_t{uncut.printing} - take.printing < least);
    }
    return dearer ? DropPlanUncut(icm, dropped) : 0;
}

// JudgePlanAgain with the plan's colour line as found with the lines in as they stand (LookForColour; none
// given: looked for here).
std::int32_t JudgePlanAgainAt(ICM_INSTANCE_DEF* icm, bool* moved, bool weigh, std::int32_t again,
                              bool* putOff, const PlannedColour* found)
{
    ICMS_MAIN_INFO& m = icm->main;
    ICMS_HEAD_SWITCH* hs = Has(m, ICM_FN_HEAD_SWITCH) ? m.functions.head_switch : nullptr;
    if (!hs || hs->phase != 2)
        return 0;
    // Past the page's step-work allowance a plan is not judged again where colour can go on uncut (its cut
    // has changed no pass drawn): it is dropped so, as the steps-off page prints.
    if (again == INT32_MIN && ICM_StepAllowanceSpent(icm)) {
        bool uncut = false;
        if (std::int32_t code = DropPlanUncut(icm, &uncut); code || uncut) {
            *moved = *moved || uncut;
            return code;
        }
    }
    const ICMS_SWITCH_RANGE& cur = m.functions.ranges[m.functions.current];
    const PlannedColour planned = found ? *found : LookForColour(icm);
    const std::int32_t colour = planned.line;
    // To be put off, a plan whose colour line is not in is weighed with the line at the first line not in.
    const std::int32_t payColour = again != INT32_MIN && colour < 0 ? m.buffered : colour;
    bool sound = false, pays = false;
    ICMS_STEP_PASSES take;
    Handover promise;
    const std::int32_t search = m.functions.ranges[1 - m.functions.current].start;
    std::int32_t line = colour >= 0 ? colour : m.buffered;
    std::int32_t code =
        MonoPlanSound(icm, cur.at, cur.found, cur.end, colour, search, &sound, weigh ? &take : nullptr,
                      payColour, again != INT32_MIN ? &pays : nullptr, planned.seen, &promise);
    // Not sound with the colour line where it stands now, a plan whose return was kept ready at a line
    // above it is judged with the colour line there: colour coming back from that line prints the lines
    // after it whatever they hold. Dropped instead, the colour passes cut at its stretch would be printed
    // again.
    if (code == 0 && !sound && again == INT32_MIN && PromiseHeld(*hs) && hs->promise_line < line) {
        line = hs->promise_line;
        code = MonoPlanSound(icm, cur.at, cur.found, cur.end, line, search, &sound, weigh ? &take : nullptr,
                             line, nullptr, INT32_MAX, &promise);
    }
    if (code == 0 && sound)
        KeepPromise(*hs, promise, line);
    if (code || (sound && !weigh))
        return code;
    // Weighed to be put off, a plan the trial does not find sound stands: it is judged again when its colour
    // line comes in or its switch is due, as it would be if not put off. So does one that draws fewer passes
    // than colour printing going on uncut.
    if (again != INT32_MIN && (!sound || pays))
        return 0;
    // Weighed again (the colour line in, or no line to come), the plan stays only where it draws fewer passes
    // than colour printing going on where it is dropped.
    bool dropped = false;
    if (again == INT32_MIN && sound)
        if (std::int32_t code = DropWhereLinesInEndThePage(icm, colour, planned.seen, &dropped);
            code || dropped) {
            *moved = *moved || dropped;
            return code;
        }
    if (std::int32_t code = DropMonoPlan(icm, &dropped, sound ? &take : nullptr, again))
        return code;
    *moved = *moved || dropped;
    if (putOff)
        *putOff = dropped && again != INT32_MIN;
    return 0;
}

} // namespace

std::int32_t JudgePlanAgain(ICM_INSTANCE_DEF* icm, bool* moved, bool weigh, std::int32_t again, bool* putOff)
{
    return JudgePlanAgainAt(icm, moved, weigh, again, putOff, nullptr);
}

std::int32_t JudgePlanAfterGrowth(ICM_INSTANCE_DEF* icm, bool* moved)
{
    const StepSpend spend(icm, false);
    ICMS_MAIN_INFO& m = icm->main;
    const ICMS_HEAD_SWITCH* hs = Has(m, ICM_FN_HEAD_SWITCH) ? m.functions.head_switch : nullptr;
    if (!hs || hs->phase != 2)
        return 0;
    const PlannedColour colour = LookForColour(icm);
    return JudgePlanAgainAt(icm, moved, colour.line >= 0, INT32_MIN, nullptr, &colour);
}

namespace {

// A plan kept before its colour line was in is a bet on its stretch running on. Before the first pass its
// cut changes, while dropping it leaves the colour passes as they are with the switch off, it is weighed
// with the colour line at the first line not in (the worst case for it): where it does not draw fewer
// passes there than colour printing on, it is put off, planned again at once past that pass's rasters on
// the same terms (the colour line may come in before the cut costs a pass). Where no plan is made there,
// the plan stands and its cut is made, unless the lines in hold no data past that pass's rasters.
std::int32_t WeighBetAtCut(ICM_INSTANCE_DEF* icm, bool* moved, const PlannedColour& colour)
{
    ICMS_MAIN_INFO& m = icm->main;
    ICMS_SWITCH_RANGE& cur = m.functions.ranges[m.functions.current];
    bool changes = false;
    std::int32_t past = INT32_MIN;
    if (std::int32_t code = CutChangesPass(icm, &changes, &past); code || !changes)
        return code;
    // Past the page's step-work allowance the bet is not weighed again: colour goes on uncut where that is
    // sound (its cut has changed no pass yet: dropping it costs none).
    if (ICM_StepAllowanceSpent(icm)) {
        bool uncut = false;
        if (std::int32_t code = DropPlanUncut(icm, &uncut); code || uncut) {
            *moved = *moved || uncut;
            return code;
        }
    }
    // The bet is held to the terms it was made on (SwitchBefore) with the lines in now; where it no longer
    // holds, colour goes on uncut (dropping the plan costs no pass here).
    bool uncut = false;
    if (std::int32_t code = DropWhereLinesInEndThePage(icm, -1, colour.seen, &uncut); code || uncut) {
        *moved = *moved || uncut;
        return code;
    }
    cur.flag = 3;
    const PlanKept kept = KeepPlan(m);
    bool dropped = false, putOff = false;
    const std::int32_t again = std::max(past, Clamp32(std::int64_t{cur.found} + 1));
    // The cut's look leaves the lines in and the plan's stretch as they were: so is its colour line.
    if (std::int32_t code = JudgePlanAgainAt(icm, &dropped, true, again, &putOff, &colour))
        return code;
    if (!putOff) {
        *moved = *moved || dropped;
        return 0;
    }
    bool switched = false;
    if (std::int32_t code = SwitchBefore(icm, &switched, true))
        return code;
    // With no plan made past the cut pass the plan stands, its cut made, unless the lines in hold no data
    // past that pass's rasters: the column then has nothing in to save a pass on, while the rasters of its
    // stretch the cut pass leaves cost it a pass colour prints them in uncut. Colour goes on uncut there; a
    // stretch with data further down is planned afresh as its lines come in.
    // So too where the planning again was cut for the page's step work: colour goes on uncut, as put off.
    if (switched || m.functions.head_switch->phase == 2 || ICM_StepAllowanceSpent(icm) ||
        (again < m.buffered && RBM_SearchNextRaster(icm->rbm, again, m.buffered - again) < 0))
        *moved = true;
    else
        RestorePlan(icm, kept);
    return 0;
}

} // namespace

std::int32_t PlanAgainAtColour(ICM_INSTANCE_DEF* icm, bool* moved)
{
    const StepSpend spend(icm, false);
    ICMS_MAIN_INFO& m = icm->main;
    const ICMS_HEAD_SWITCH* hs = Has(m, ICM_FN_HEAD_SWITCH) ? m.functions.head_switch : nullptr;
    ICMS_SWITCH_RANGE& cur = m.functions.ranges[m.functions.current];
    if (!hs || hs->phase != 2 || (cur.flag != 2 && cur.flag != 3 && cur.flag != 4))
        return 0;
    // A plan made with its colour line in but lines still to come counted those lines as having data;
    // where they come blank or partly so, its saving can turn into a pass more (colour restarted out of phase
    // running into its end section). Once every line is in the count is the page's own: the plan is weighed
    // again then, as one whose colour line comes in.
    if (cur.flag == 4) {
        if (LinesToCome(m))
            return 0;
        cur.flag = 1;
        return JudgePlanAgainAt(icm, moved, true, INT32_MIN, nullptr, nullptr);
    }
    const PlannedColour colour = LookForColour(icm);
    if (colour.line < 0 && LinesToCome(m))
        return cur.flag == 2 ? WeighBetAtCut(icm, moved, colour) : 0;
    // Once the colour line is in, or no line with data can come, the plan stays only where it draws fewer
    // passes than colour printing going on.
    cur.flag = 1;
    return JudgePlanAgainAt(icm, moved, true, INT32_MIN, nullptr, &colour);
}

} // namespace detail

std::int32_t ICM_PlanAtPageEnd(ICM_INSTANCE_DEF* icm)
{
    const StepSpend spend(icm, false);
    bool moved = false;
    return detail::JudgePlanAgain(icm, &moved);
}

} // namespace wl
