// Internals the pass drawing and the time-saving step files (blank skipping, head switching, auto
// bottom and page growth) share: small helpers, the drawing's blank test and horizontal cycle, and the
// step decisions the drawing loop makes before and after a pass.
#pragma once

#include "Icm.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace wl {
namespace detail {

inline std::int32_t Clamp32(std::int64_t v)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

inline bool Has(const ICMS_MAIN_INFO& m, std::uint16_t bit)
{
    return (m.functions.flags & bit) != 0;
}

// The arc amount of a schedule position reached without a drawn pass (jump, advance, rebuilt
// schedule): the next pass's move must carry it.
inline void ArcFollow(ICM_INSTANCE_DEF* icm)
{
    const ICMS_MAIN_INFO& m = icm->main;
    if (Has(m, ICM_FN_ARC) && m.functions.arc && m.vpos != m.functions.arc->last)
        ICM_Calc_ARC_vpos(icm, m.vpos);
}

// Codes of a schedule the scheduling engine cannot build from a line (the page too short for the logic
// from there, and the like): a step to it is declined, the page is not refused.
inline bool ScheduleRefused(std::int32_t code)
{
    return code == MLE_ERR_PAGE_SHORT || code == MLE_ERR_PATTERN || code == MLE_ERR_FOOTER_SPAN ||
           code == MLE_ERR_LOGIC || code == MLE_ERR_NO_DUMMY || code == MLE_ERR_CHANGE;
}

// Pass drawing (PassDraw.cpp).

// Whether the current pass prints nothing: every block it would send is blank. A pass that reads a line
// the ring does not hold (not in yet) is not known to be blank.
std::int32_t PassIsBlank(ICM_INSTANCE_DEF* icm, bool* blank);

// The horizontal cycle moves on by one pass of the schedule, drawn or passed over.
void CycleStep(ICM_INSTANCE_DEF* icm);

// Blank skipping (BlankSkip.cpp).

// Blank skipping; *skipped when the schedule jumped or advanced without printing.
std::int32_t BlankSkip(ICM_INSTANCE_DEF* icm, bool* skipped);

// Head switching (HeadSwitch.cpp).

// Head switching before a pass, at every switch period: searches for the next monochrome stretch
// (phase 1) or colour line (phase 3), and while the column prints sees to colour coming back. Both
// searches start at the pass at the earliest: lines above it are printed.
std::int32_t HeadSwitchBefore(ICM_INSTANCE_DEF* icm, bool* switched);

// The line the passes in use stop printing at while a switch is under way (phase 2: the planned switch's
// stretch; phase 4: the handover's cut, or the colour line where no handover was found); the page's end
// otherwise.
std::int32_t SwitchCut(const ICMS_MAIN_INFO& m);

// Head switching after a pass: the switch to monochrome when due (right away, before the ring takes
// the lines the next colour pass needs), or as soon as the old schedule has run out with a switch
// found (its passes print nothing past the found line, so the page's last lines would be lost).
std::int32_t HeadSwitchAfter(ICM_INSTANCE_DEF* icm);

// While the column prints towards a handover, before the ring takes the next line: where that line would
// drop one the column or the handover's colour passes still need (the column waits for lines further down,
// as at the passes that end continuous paper), colour is handed over now.
std::int32_t HeadSwitchHoldRing(ICM_INSTANCE_DEF* icm, bool* switched);

// A handover planned before the page grew counted the sheet's column passes: it is planned again with the
// grown page's (a pass the sheet did not draw before it may stand below its place).
std::int32_t HandoverAfterGrowth(ICM_INSTANCE_DEF* icm);

// A switch to the column planned while continuous paper was open was judged with the page as it stood:
// when the page grows, the grown page's schedule replaces the sheet's end passes; when it ends, the
// lines past its end that the plan's passes were to wait for never come (a column placed further down by
// an ink's lead starts past them, the colour passes cut there reading lines the page does not have). The
// plan is judged again then and, no longer sound, dropped now, while the colour passes can still print
// the stretch (when due it could only be forced). With `weigh` it is dropped as well where it no longer
// draws fewer passes than colour printing on. With `again` as well, a plan whose colour line is not in is
// weighed with the line at the first line not in, and where it does not draw fewer passes there it is put
// off (*putOff) where colour printing goes on uncut: dropped, the stretch looked for again from line `again`.
std::int32_t JudgePlanAgain(ICM_INSTANCE_DEF* icm, bool* moved, bool weigh = false,
                            std::int32_t again = INT32_MIN, bool* putOff = nullptr);

// JudgePlanAgain as the page grows: a plan whose colour line is in was weighed with the sheet's end passes,
// which the grown page's schedule replaces (its saving may have lain in them alone); it is weighed again
// against the grown page. One whose colour line is not in is judged only.
std::int32_t JudgePlanAfterGrowth(ICM_INSTANCE_DEF* icm, bool* moved);

// A switch planned before its stretch's colour line was in was judged with colour taken to come back at the
// first line not in yet: where the colour line does come in, no return may be sound (before the column's
// first line, where the colour passes print it), and it was taken where it cost no pass there (the stretch
// may run on). The plan is judged and weighed again, once, when that line is in (or no line with data can
// come), before the next pass is drawn, and dropped when no longer sound or no longer saving passes. Before
// that, at the first pass its cut changes, it is weighed once at its worst case and put off where it does not
// pay there and a plan is made again past that pass. One planned with its colour line in while lines were
// still to come (counted as having data) is weighed again, once, when every line is in.
std::int32_t PlanAgainAtColour(ICM_INSTANCE_DEF* icm, bool* moved);

// Auto bottom and page growth (PageEnd.cpp).

// Auto bottom: past the printable lines, the schedule ends with logic 3 when only the range has data.
std::int32_t AutoBottom(ICM_INSTANCE_DEF* icm);
// Whether the auto-bottom choice is made at the current pass (AutoBottom acts on it): the record active,
// the page's lines in and the choice due.
bool AutoBottomChoiceNow(ICM_INSTANCE_DEF* icm);

// Head switching reads lines further ahead than the page with the switches off, so continuous paper
// grows sooner; its schedule (whose end passes stand where the length puts them) is rebuilt at the
// switch-off page's passes and lengths while no step has been taken: a page on which none is taken sends
// that page's stream.
bool FollowsPlainGrowth(const ICMS_MAIN_INFO& m);

// The lines the switch-off page has read when it draws the pass in use: those it read for the passes
// before, or those the pass waits for (its own, or the line after the schedule's end where the passes
// ending the page or the auto-bottom wait wait for the end, or the schedule has run out).
std::int64_t PlainRead(ICM_INSTANCE_DEF* icm);

// Whether the switch-off page, having read `read` lines, has read past the lines the caller gave: it
// draws the pass once the page has ended.
bool PlainPastGiven(const ICMS_MAIN_INFO& m, std::int64_t read);

// The length the switch-off page's schedule has when it draws the pass in use, having read `read` lines:
// the length the page had grown to by then, the whole page's once it read past the lines the caller gave.
std::int32_t PlainLength(const ICMS_MAIN_INFO& m, std::int64_t read);

// Page extended (continuous paper): the schedule is rebuilt for the new length before anything reads
// it (a blank test or search on the sheet's schedule stops at the sheet's end); *moved when the
// position moved on. A length short of the page's leaves the growth pending.
std::int32_t Extend(ICM_INSTANCE_DEF* icm, std::int32_t length, bool* moved);

} // namespace detail
} // namespace wl
