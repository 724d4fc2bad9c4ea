// Where the page's schedule ends: the auto-bottom choice of the auto-lower schedule, and continuous
// paper's growth (the schedule rebuilt at the longer length, at the switch-off page's lengths while no
// step has been taken).
#include "StepDetail.h"

#include <algorithm>
#include <climits>

namespace wl {
namespace detail {

namespace {

// With the auto-lower schedule in use, whether the schedule it would replace (`own`) draws fewer passes
// to the page end: counted over the same rasters, the lines not in yet taken to have data. The auto-lower
// schedule stays in use.
std::int32_t OwnScheduleDrawsFewer(ICM_INSTANCE_DEF* icm, const MLES_LOGIC_STATE& own, bool* fewer)
{
    ICMS_MAIN_INFO& m = icm->main;
    *fewer = false;
    ICMS_STEP_PASSES lower;
    if (std::int32_t code = ICM_StepPasses(icm, ICMS_STEP_PLAN{}, &lower))
        return code;
    const MLES_LOGIC_STATE chosen = MLE_GetLogicState(icm->mle);
    const std::int32_t at = m.vpos;
    ICMS_STEP_PASSES kept;
    kept.end = lower.end;
    std::int32_t code = MLE_ResumeLogic(icm->mle, own, &m.vpos);
    if (code == 0)
        code = ICM_StepPasses(icm, ICMS_STEP_PLAN{}, &kept);
    const std::int32_t back = MLE_ResumeLogic(icm->mle, chosen, &m.vpos);
    m.vpos = at;
    if (code || back)
        return code ? code : back;
    *fewer = ICM_StepPays(kept, lower);
    return 0;
}

} // namespace

bool AutoBottomChoiceNow(ICM_INSTANCE_DEF* icm)
{
    const ICMS_MAIN_INFO& m = icm->main;
    const ICMS_AUTO_BOTTOM* ab = m.functions.auto_bottom;
    // On continuous paper the sheet's last line is not the page's: a line after it grows the page. The
    // choice waits for the page's end, else the auto-lower schedule would print the sheet's end and the
    // grown page's schedule take over from its passes.
    return ab && ab->active && m.buffered >= m.printable && ICM_AutoBottomDue(icm) && !ContinuousPageOpen(m);
}

std::int32_t AutoBottom(ICM_INSTANCE_DEF* icm)
{
    ICMS_MAIN_INFO& m = icm->main;
    ICMS_AUTO_BOTTOM* ab = m.functions.auto_bottom;
    if (!AutoBottomChoiceNow(icm))
        return 0;
    // Continuous paper may have grown since the wait's fit was judged: the choice is given up where the
    // grown page's wait is not held, as the page with the switches off gives it up.
    ab->active = 0;
    // The lines are searched as the ring holds them; while no step has been taken, as the page with the
    // switches off holds them (its ring, sized without the steps' lines, may have dropped lines this one
    // holds): a page on which no step is taken chooses as that page does.
    const std::int32_t held =
        Clamp32(std::int64_t{m.buffered} - (m.ledger.page_steps > 0 ? icm->rbm->ring_length : m.plain_ring));
    const std::int32_t end = Clamp32(std::int64_t{ab->start} + ab->length);
    const auto search = [&](std::int32_t from, std::int32_t to) {
        from = std::max(from, held);
        return to > from && RBM_SearchNextRaster(icm->rbm, from, to - from) >= 0;
    };
    const bool after = search(end, m.buffered);
    const bool inside = search(ab->start, std::min(end, m.buffered));
    if (after || !inside)
        return 0;
    if (m.functions.blank_skip)
        m.functions.blank_skip->active = 0;
    const MLES_LOGIC_STATE before = MLE_GetLogicState(icm->mle);
    if (std::int32_t code = MLE_ChangeWarpLaceLogic(icm->mle, MLEE_LOGIC_AUTO_LOWER, 0, &m.vpos)) {
        // After steps the page's schedule may stand where no auto-lower schedule can be built from (a
        // jump restarted it further down): the page keeps its own, which prints every line.
        if (m.ledger.on && m.ledger.page_steps > 0 && ScheduleRefused(code))
            return MLE_ResumeLogic(icm->mle, before, &m.vpos);
        return code;
    }
    // On a page where steps were taken (blank skipping, head switching), or with a switch to the column
    // planned (the passes are cut at its stretch), the auto-lower schedule takes over only where it prints
    // every raster with data once together with the passes drawn, and in no more passes than the schedule
    // in use draws to the page end (the steps were weighed with that schedule's passes, the column's after
    // a switch): else the page keeps its own schedule.
    const ICMS_HEAD_SWITCH* hs = Has(m, ICM_FN_HEAD_SWITCH) ? m.functions.head_switch : nullptr;
    if (m.ledger.on && (m.ledger.page_steps > 0 || (hs && hs->phase >= 2))) {
        bool sound = false;
        if (std::int32_t code = ICM_StepIsSound(icm, ICMS_STEP_PLAN{}, &sound, nullptr, true))
            return code;
        bool fewer = false;
        if (sound)
            if (std::int32_t code = OwnScheduleDrawsFewer(icm, before, &fewer))
                return code;
        if (!sound || fewer)
            return MLE_ResumeLogic(icm->mle, before, &m.vpos);
    }
    ArcFollow(icm);
    // A range that ends inside the page gives a shorter schedule: when the passes drawn already reach
    // past its last pass, they printed every line up to its end and the page is done.
    if (MLE_IsPastLastPass(icm->mle))
        m.end_of_page = 1;
    ICM_Updata_Bufferingarea(icm);
    return 0;
}

bool FollowsPlainGrowth(const ICMS_MAIN_INFO& m)
{
    return m.identifier.paper_source == 3 && Has(m, ICM_FN_HEAD_SWITCH) && m.functions.head_switch &&
           m.ledger.page_steps == 0;
}

std::int64_t PlainRead(ICM_INSTANCE_DEF* icm)
{
    ICMS_MAIN_INFO& m = icm->main;
    const std::int64_t after = std::int64_t{m.scheduled} + 1;
    std::int64_t need = std::int64_t{m.vpos} + m.resource->head_height + MLE_GetOffsetNozzleMax(icm->mle);
    const ICMS_AUTO_BOTTOM* ab = m.functions.auto_bottom;
    std::int32_t due = INT32_MAX, top = 0;
    if (Has(m, ICM_FN_AUTO_BOTTOM) && ab && ab->active &&
        MLE_GetAutoLowerDivergence(icm->mle, &due, &top) == 0 && MLE_GetLogicState(icm->mle).pass >= due)
        need = std::max(need, after);
    if (MLE_IsEndSectionPass(icm->mle) || MLE_IsPastLastPass(icm->mle) || m.end_of_page)
        need = std::max(need, after);
    return std::max<std::int64_t>(m.plain_lines, need);
}

bool PlainPastGiven(const ICMS_MAIN_INFO& m, std::int64_t read)
{
    return !ContinuousPageOpen(m) && read > std::int64_t{m.next_position} - m.resource->top_skip;
}

std::int32_t PlainLength(const ICMS_MAIN_INFO& m, std::int64_t read)
{
    if (PlainPastGiven(m, read))
        return m.printable;
    std::int32_t length = m.scheduled;
    for (const ICMS_GROWTH& g : m.growth)
        if (g.read < read)
            length = std::max(length, g.length);
    return std::min(length, m.printable);
}

std::int32_t Extend(ICM_INSTANCE_DEF* icm, std::int32_t length, bool* moved)
{
    ICMS_MAIN_INFO& m = icm->main;
    *moved = false;
    m.extended = length < m.printable ? 1 : 0;
    m.scheduled = length;
    // The growths the schedule has taken in are done with.
    std::size_t done = 0;
    while (done < m.growth.size() && m.growth[done].length <= length)
        ++done;
    m.growth.erase(m.growth.begin(), m.growth.begin() + static_cast<std::ptrdiff_t>(done));
    std::int32_t position = 0;
    if (std::int32_t code = MLE_ChangeWarpLaceLogic(icm->mle, MLEE_LOGIC_LENGTH, length, &position))
        return code;
    // The longer schedule's own end: the sheet's may have ended on its last pass (the page goes on
    // while a growth is pending).
    m.end_of_page = MLE_IsPastLastPass(icm->mle) && !m.extended ? 1 : 0;
    // A switch under way before the page grew still stops these passes where it did: a handover's at its
    // cut (the column's passes past it print nothing, colour printing from there).
    const ICMS_HEAD_SWITCH* hs = Has(m, ICM_FN_HEAD_SWITCH) ? m.functions.head_switch : nullptr;
    if (hs && (hs->phase == 2 || hs->phase == 4))
        MLE_SetNotPrintRaster(icm->mle, -1, SwitchCut(m));
    const ICMS_POLMASK_PAGE page = ICM_MaskPage(m);
    if (std::int32_t code = ICM_ReAlloc_POLMaskPattern(&m.masks, m.resource, icm->mle, &page))
        return code;
    if (position < m.vpos)
        return ICM_ERR_EXTENSION;
    if (position > m.vpos) {
        *moved = true;
        m.vpos = position;
        ArcFollow(icm);
    }
    // The pass waits for the lines the grown page's schedule gives it (a pass left to the auto-bottom
    // choice waits for the grown page's end, as it waited for the sheet's).
    ICM_Updata_Bufferingarea(icm);
    if (std::int32_t code = HandoverAfterGrowth(icm))
        return code;
    return JudgePlanAfterGrowth(icm, moved);
}

} // namespace detail
} // namespace wl
