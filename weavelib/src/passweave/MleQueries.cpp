// Queries of the pass-scheduling engine that build head tables of other passes: footer top,
// auto-bottom range, zero-margin answers, halftone mask switching and the MIR list.
#include "Mle.h"
#include "ScheduleDetail.h"

#include "lw/Guard.h"

#include <algorithm>
#include <climits>

namespace wl {

using namespace sched;

namespace {

// Adding up the counts of the sections ahead of it gives the index of a section's first pass, as
// passes are numbered through all sections in order. With counts 3, 2 and 10 in the first three
// entries, section 2 starts at pass 5; asked for MLE_SECTIONS it gives the total.
std::int32_t Before(const MLES_WL_LOGIC& s, int section)
{
    std::int32_t t = 0;
    for (int c = 0; c < section; ++c)
        t += s.count[c];
    return t;
}

// An index that is negative or past the logic list means an empty slot and gives null. The slot
// number itself is not checked here, so callers pass a constant or test the range 0 to 3 first.
// The result points into r.logics and lasts only while that vector is not resized.
const MLES_LOGIC_RESOURCE* Slot(const MLES_RESOURCE& r, int slot)
{
    const std::int16_t i = r.logic_index[slot];
    return i < 0 || i >= static_cast<std::int16_t>(r.logics.size()) ? nullptr
                                                                    : &r.logics[static_cast<std::size_t>(i)];
}

// Accepts null, so the result of Slot can be passed straight in. The kind is compared as it
// stands, not folded by 20 as MLE_SharesRasters does.
bool HasKind(const MLES_LOGIC_RESOURCE* l, int kind)
{
    if (!l)
        return false;
    for (const MLES_LAYER& y : l->layers)
        if (y.kind == kind)
            return true;
    return false;
}

// Raster of head 0's nozzle 0 for page ink `ink` in pass p.
bool HeadZeroRaster(MLES_WORKAREA& w, std::int32_t p, std::int16_t ink, std::int32_t* out)
{
    // The nozzle query takes no pass number, so the head table has to be built for p first. That
    // leaves w.head describing p, whatever pass it described before.
    if (!MakeHeadTable(&w, p))
        return false;
    MLES_NOZZLE_INFO* info = nullptr;
    if (MLE_GetNozzleInfo(&w, 0, ink, &info) != 0)
        return false;
    *out = info->raster_top;
    return true;
}

// The position is returned even when the table could not be built, so callers test ok before using
// it. Each call rebuilds w.head, which is why the position is handed back by value: two passes can
// then be compared.
std::int32_t PassPosition(MLES_WORKAREA& w, std::int32_t p, bool* ok)
{
    *ok = MakeHeadTable(&w, p);
    return w.head.position;
}

} // namespace

// The footer top is the head position of the first pass in section MLE_C5. A schedule without such
// passes is no error: it returns 0 with present left at 0, so callers must read present before
// position.
std::int32_t MLE_GetFooterTopPosition(MLE_INSTANCE_DEF* mle, std::int32_t* position, std::uint8_t* present)
{
    if (!mle || !position || !present || !mle->scheduled)
        return MLE_ERR_ARGUMENT;
    const MLES_WL_LOGIC& s = mle->schedule;
    *position = 0;
    *present = 0;
    if (s.count[MLE_C5] == 0)
        return 0;
    if (!MakeHeadTable(mle, Before(s, MLE_C5)))
        return MLE_ERR_FOOTER_TOP;
    *position = mle->head.position;
    *present = 1;
    return 0;
}

// Fills one ink mask per raster from first to the last printable one, bit i standing for page ink
// i, by walking the passes below `passes` from the last upwards. A nonzero column replaces the ink
// bits: its own bits are set wherever the upper column's nozzles print.
std::int32_t MLE_PrintedInks(MLE_INSTANCE_DEF* mle, std::int32_t first, std::vector<std::uint32_t>* printed,
                             std::uint32_t column, std::int32_t passes)
{
    if (!mle || !printed || !mle->scheduled)
        return MLE_ERR_ARGUMENT;
    MLES_WORKAREA& w = *mle;
    const MLES_WL_LOGIC& s = w.schedule;
    const MLES_OFFSET& o = w.layout;
    const i64 last = static_cast<i64>(s.printable_end) - 1;
    const std::int32_t total = Before(s, MLE_SECTIONS);
    // A negative pass count counts no pass and one beyond the schedule counts them all, so the
    // walk never asks for a pass outside the schedule.
    const std::int32_t counted = std::min(total, std::max(passes, 0));
    // Shifting a 32-bit value by 32 is undefined, hence the separate case. Four inks give the mask
    // 0xF.
    const std::uint32_t all = o.page_ink_num >= 32 ? 0xFFFFFFFFu : (1u << o.page_ink_num) - 1;
    // Entry 0 stands for raster first: with first 100 and printable_end 104 there are four
    // entries. When first lies past the last raster the list is empty and the walk below does not
    // run.
    printed->assign(static_cast<std::size_t>(std::max<i64>(last - first + 1, 0)), 0);
    // Rasters above the schedule's own start or printable range belong to the passes before it.
    const i64 own = std::max<i64>(w.logic_shift, s.printable_first);
    for (i64 r = first; r <= last && r < own; ++r)
        (*printed)[static_cast<std::size_t>(r - first)] = all;
    // A pass prints no raster further than its position plus the head's reach: offsets are not positive.
    std::int32_t layers = 0;
    for (std::int16_t i = 0; i < o.page_ink_num; ++i)
        layers = std::max<std::int32_t>(layers, o.layer[static_cast<std::size_t>(i)]);
    // The furthest distance in rasters from a pass's position to a raster it can print. With
    // max_nozzle 180, a largest layer of 4 and a pitch of 2 it is 368.
    const i64 reach = (static_cast<i64>(s.max_nozzle) + layers) * s.logic->nozzle_pitch;
    // The footer starts up to the inks' spread above the normal passes' end (it moves up by the
    // smallest offset): a pass that far and a head's span further up may be followed by lower ones.
    const i64 lag = reach + std::max<i64>(0, -static_cast<i64>(o.offset[o.min_index]));
    // A normal pass none of whose nozzles lands on the rasters asked about prints none of them: its head
    // table is not built (a head's reach of such passes around a short page's end, each walking a head's
    // reach of passes at a large pitch).
    const i64 nozzles = PassNozzles(s, w.head, w.resource->head);
    // Once every raster asked about holds every ink a pass can add, the passes further up change
    // nothing: a head's reach of them above a short page is not built. Only a repeated pass's table can
    // fail where another's was built, so the walk stops early elsewhere; and only where the current pass's
    // table, built again last, stands alone (it gets the one it got after the whole walk).
    const std::uint32_t adds = column != 0 ? column : all;
    i64 q = 0;
    // When set, the walk neither stops early for filled rasters nor skips passes by their printing
    // nozzle end, so that tables depending on other passes' tables come out as after a full walk.
    const bool whole = (s.logic->logic_flags & 0x100) != 0 ||
                       (w.pass <= total - 1 && !TableStandsAlone(s, SectionOfPass(s, w.pass, &q)));
    // Counts the rasters that still lack an ink a pass could add. Those prefilled above as printed
    // by earlier passes are not among them.
    std::size_t open = 0;
    for (std::uint32_t v : *printed)
        open += (v & adds) != adds ? 1 : 0;
    for (std::int32_t p = counted - 1; p >= 0 && !printed->empty(); --p) {
        if (i64 pos = 0; PlacedPass(s, p, &pos)) {
            // This ends the walk instead of skipping one pass, since the passes further up cannot
            // reach first either. With reach 368, lag 400 and first 5000, a pass at 4200 gives
            // 4968 and stops it.
            if (pos + reach + lag < first)
                break;
            if (MissesRasters(o, pos, s.logic->nozzle_pitch, nozzles, first, last + 1))
                continue;
            // Nor does a start pass whose next pass leaves it upper nozzles alone landing elsewhere.
            const i64 end = whole ? -1 : PrintingNozzleEnd(w, p);
            if (end >= 0 && MissesRasters(o, pos, s.logic->nozzle_pitch, std::min(nozzles, end + layers),
                                          first, last + 1))
                continue;
        }
        if (!MakeHeadTable(&w, p))
            return MLE_ERR_MAKE;
        w.described_head = -1;
        if (w.head.position + reach + lag < first)
            break;
        for (std::int16_t h = 0; h < w.resource->head.head_num; ++h) {
            for (std::int16_t i = 0; i < o.page_ink_num && i < 32; ++i) {
                // The column's inks print from the upper column's nozzles.
                const bool upper = column != 0;
                // The nozzles asked for do not depend on i when a column is given, so one round
                // per head is enough.
                if (upper && i > 0)
                    break;
                MLES_NOZZLE_INFO* info = nullptr;
                const std::int16_t asked = upper ? MLE_GetUpperColumnInk(&w) : i;
                if (MLE_GetNozzleInfo(&w, h, asked, &info) != 0 || !info->state || info->raster_step <= 0)
                    continue;
                for (std::int32_t n = info->first; n < info->end; ++n) {
                    // Nozzle n is numbered from the head's start, while the state array starts at
                    // info->first. With raster_top 100, step 2 and first 3, the first nozzle
                    // looked at prints raster 106 and its state is entry 0.
                    const i64 r =
                        static_cast<i64>(info->raster_top) + static_cast<i64>(n) * info->raster_step;
                    if (r < first || r > last || info->state[n - info->first] == 0)
                        continue;
                    std::uint32_t& v = (*printed)[static_cast<std::size_t>(r - first)];
                    // Taken before the new bits go in, so that a raster lowers the open count
                    // once, at the moment it becomes full, however many passes print it
                    // afterwards.
                    const bool was = (v & adds) != adds;
                    v |= upper ? column : 1u << i;
                    open -= was && (v & adds) == adds ? 1 : 0;
                }
            }
        }
        if (open == 0 && !whole)
            break;
    }
    // The walk leaves w.head on some other pass, so the current pass's table is built again for
    // whoever reads it next. A current pass already beyond the last one has no table to restore.
    if (w.pass <= total - 1 && !MakeHeadTable(&w, w.pass))
        return MLE_ERR_MAKE;
    w.described_head = -1;
    return 0;
}

// Asks MLE_PrintedInks about the last printable raster alone, and answers 1 when every page ink is
// set there. A raster lacking even one ink counts as not reached.
std::int32_t MLE_ReachesPageEnd(MLE_INSTANCE_DEF* mle, std::uint8_t* reaches)
{
    if (!mle || !reaches || !mle->scheduled)
        return MLE_ERR_ARGUMENT;
    *reaches = 0;
    const MLES_OFFSET& o = mle->layout;
    std::vector<std::uint32_t> printed;
    if (std::int32_t code = MLE_PrintedInks(mle, mle->schedule.printable_end - 1, &printed, 0))
        return code;
    const std::uint32_t all = o.page_ink_num >= 32 ? 0xFFFFFFFFu : (1u << o.page_ink_num) - 1;
    *reaches = !printed.empty() && printed.front() == all ? 1 : 0;
    return 0;
}

// Finds the pass from which the bottom range starts and measures to the bottom end, which is also
// kept in w.auto_bottom_end. The reported start includes the smallest ink offset, but the length
// is measured from the position before that offset is added.
std::int32_t MLE_GetAutoBottomRange(MLE_INSTANCE_DEF* mle, std::int32_t* start, std::int32_t* length)
{
    if (!mle || !start || !length || !mle->scheduled)
        return MLE_ERR_ARGUMENT;
    MLES_WORKAREA& w = *mle;
    const MLES_RESOURCE& r = *w.resource;
    const MLES_WL_LOGIC& s = w.schedule;
    // The unit divides the bottom length below, so zero or less is refused. At resolution 600 and
    // unit 254, a bottom length of 10 becomes 24 lines and one of -10 becomes -23.
    if (r.length_unit <= 0)
        return MLE_ERR_ARGUMENT;
    // The bottom length may be negative: it rounds up on both sides of 0.
    const i64 end =
        CeilDiv(static_cast<i64>(r.v_resolution) * r.bottom_length, r.length_unit) + s.page_length;
    // A range of 0 means it is derived from the kind 2 layers of slot 3: their largest start minus
    // their smallest end, the latter taken as at most 0. Starts 40 and 60 with ends -20 and 10 add
    // 80 lines to end.
    if (r.auto_bottom_range == 0) {
        const MLES_LOGIC_RESOURCE* l3 = Slot(r, 3);
        if (!l3)
            return MLE_ERR_NO_LOGIC;
        i64 largest = -32768, smallest = 0;
        for (const MLES_LAYER& y : l3->layers) {
            if (y.kind != 2)
                continue;
            largest = std::max<i64>(largest, y.start_position);
            smallest = std::min<i64>(smallest, y.end_position);
        }
        w.auto_bottom_end = static_cast<std::int32_t>(largest + end - smallest);
    } else {
        w.auto_bottom_end = static_cast<std::int32_t>(r.auto_bottom_range + end);
    }
    // The loop has no break, so the last matching layer wins when several are present.
    const MLES_LAYER_WORK* y = nullptr;
    for (const MLES_LAYER_WORK& x : s.layers)
        if (x.kind == 1 || x.kind == 3 || x.kind == 6)
            y = &x;
    if (!y)
        return MLE_ERR_AUTO_BOTTOM_LAYER;
    const i64 P = s.logic->nozzle_pitch;
    i64 pos = 0;
    if (!(r.unit_flags & 2)) {
        // The pass whose head (its nozzles, not the inks' spread) ends at the end: the limit is the
        // head's span above it.
        const i64 limit = end - (i64{MLE_HeadNozzles(r)} - 1) * P;
        // A limit above the layer's first pass would make the cycle count below negative or cut to
        // 0, so the case is refused before the division.
        if (limit < y->start_position)
            return MLE_ERR_AUTO_BOTTOM_START;
        // Whole cycles are jumped by division and only the rest is walked feed by feed, to the
        // first pass at or past the limit. With start 0, four feeds of 25 and limit 6642, k is 66,
        // pos begins at 6600 and two feeds lead to 6650, making walked 266.
        const i64 k = (limit - y->start_position) / y->cycle_length;
        pos = y->start_position + k * y->cycle_length;
        i64 walked = k * y->step_num;
        int step = StepOf(*y, 0);
        // The guard allows at most step_num + 1 feeds, so a layer whose feeds do not add up to its
        // cycle length cannot keep the loop running.
        for (i64 guard = 0; pos < limit && guard <= y->step_num; ++guard, ++walked) {
            pos += FeedAt(*y, step);
            step = static_cast<int>(Mod(step + 1, y->step_num));
        }
        // Moves from the head's position to the raster of the first nozzle in the range this step
        // uses.
        pos += P * RangeAt(*y, step).first;
        // walked is a pass index counted from the layer's first pass, so it must stay below the
        // section's count: a value of 266 needs at least 267 passes. Kind 6 is counted in MLE_C3,
        // the other two kinds in MLE_C2.
        const i64 passes = y->kind == 6 ? s.count[MLE_C3] : s.count[MLE_C2];
        if (walked >= passes)
            return MLE_ERR_AUTO_BOTTOM_PASSES;
    } else {
        pos = y->start_position + P * RangeAt(*y, y->phase).first;
    }
    *start = static_cast<std::int32_t>(w.layout.offset[w.layout.min_index] + pos);
    *length = static_cast<std::int32_t>(w.auto_bottom_end - pos);
    return 0;
}

// Reads the resource alone, so it can be asked before a schedule exists. A null instance and an
// empty slot 0 both answer 0.
std::int32_t MLE_BRS(MLE_INSTANCE_DEF* mle)
{
    const MLES_LOGIC_RESOURCE* l = mle ? Slot(*mle->resource, 0) : nullptr;
    return l && (l->zero_margin_flags & 0x8000) ? 1 : 0;
}

std::int32_t MLE_SharesRasters(MLE_INSTANCE_DEF* mle, std::int16_t slot)
{
    if (!mle || slot < 0 || slot > 3)
        return 0;
    const MLES_LOGIC_RESOURCE* l = Slot(*mle->resource, slot);
    if (!l)
        return 0;
    for (const MLES_LAYER& y : l->layers) {
        // Kinds that differ by a multiple of 20 share a role, so kind 24 is treated as kind 4.
        const int role = y.kind % 20;
        if (role == 3 || role == 4 || role == 7 || role == 8 || role == 11 || role == 13 || role == 14)
            return 1;
    }
    return 0;
}

std::int32_t MLE_BRSUpper(MLE_INSTANCE_DEF* mle)
{
    return mle && HasKind(Slot(*mle->resource, 0), 0) ? 1 : 0;
}

std::int32_t MLE_BRSLower(MLE_INSTANCE_DEF* mle)
{
    return mle && HasKind(Slot(*mle->resource, 0), 2) ? 1 : 0;
}

// A filled slot 3 is enough for a yes; its layers are not looked at.
std::int32_t MLE_BRSAutoLower(MLE_INSTANCE_DEF* mle)
{
    return mle && Slot(*mle->resource, 3) ? 1 : 0;
}

std::int32_t MLE_IsBRSCalculationMethod(MLE_INSTANCE_DEF* mle)
{
    return mle && mle->resource->switching_method == 1 ? 1 : 0;
}

// Compares where the pass after the normal ones stands with where one more regular feed would have
// put it. Positions 1000 and 1040 with a feed of 60 give a gap of 20. A negative gap is still
// stored, but the call returns MLE_ERR_GAP.
std::int32_t MLE_BRSPositioningGap(MLE_INSTANCE_DEF* mle, std::int32_t* gap)
{
    if (!mle || !gap || !mle->scheduled)
        return MLE_ERR_ARGUMENT;
    MLES_WORKAREA& w = *mle;
    const MLES_RESOURCE& r = *w.resource;
    const MLES_WL_LOGIC& s = w.schedule;
    const MLES_LOGIC_RESOURCE* first = r.logics.empty() ? nullptr : &r.logics.front();
    const MLES_LOGIC_RESOURCE* l0 = Slot(r, 0);
    *gap = 0;
    // Outside this one combination of sections, flags and slots there is no gap to report, and the
    // answer is 0 with success.
    if (s.count[MLE_C3] != 0 || !first || (first->zero_margin_flags & 1) || !l0 || !(l0->logic_flags & 1) ||
        Slot(r, 3))
        return 0;
    const std::int32_t c0 = s.count[MLE_C0], c2 = s.count[MLE_C2];
    bool ok1 = false, ok2 = false;
    const std::int32_t a = PassPosition(w, c0 + c2 - 1, &ok1);
    const std::int32_t b = PassPosition(w, c0 + c2, &ok2);
    if (!ok1 || !ok2)
        return MLE_ERR_GAP_HEAD_TABLE;
    i64 feed = 0;
    for (const MLES_LAYER_WORK& y : s.layers) {
        if (Role(y) == 1) {
            feed = FeedAt(y, y.phase + c2);
            break;
        }
    }
    *gap = static_cast<std::int32_t>(a - b + feed);
    return *gap < 0 ? MLE_ERR_GAP : 0;
}

// Without MLE_C3 passes the answer comes from the pass around the end of the normal section,
// otherwise from the start of that section's last feed cycle. In both cases it is the raster of
// head 0's nozzle 0 for the bottom ink. A position of 0 with success also covers the cases where
// nothing needs correcting.
std::int32_t MLE_BRSCorrectLowerPosition(MLE_INSTANCE_DEF* mle, std::int32_t* position)
{
    if (!mle || !position || !mle->scheduled)
        return MLE_ERR_ARGUMENT;
    MLES_WORKAREA& w = *mle;
    const MLES_RESOURCE& r = *w.resource;
    const MLES_WL_LOGIC& s = w.schedule;
    const MLES_LOGIC_RESOURCE* first = r.logics.empty() ? nullptr : &r.logics.front();
    const MLES_LOGIC_RESOURCE* l0 = Slot(r, 0);
    const int bit0 = l0 && (l0->logic_flags & 1) ? 1 : 0;
    const std::int16_t ink = w.layout.bottom_ink;
    *position = 0;
    if (s.count[MLE_C3] == 0) {
        if (s.count[MLE_C4] > 0)
            return MLE_ERR_LOWER_FTRANS;
        if ((first && (first->zero_margin_flags & 1)) || Slot(r, 3) || s.count[MLE_C5] == 0)
            return 0;
        // Bit 0 selects the pass after the normal ones instead of the last normal one, and the
        // raster is then moved up by one. With counts 3, 0 and 10 that is pass 13 with the bit and
        // pass 12 without it.
        const std::int32_t p = s.count[MLE_C0] + s.count[MLE_C1] + s.count[MLE_C2] + bit0 - 1;
        if (!HeadZeroRaster(w, p, ink, position))
            return MLE_ERR_LOWER_HEAD_TABLE;
        *position -= bit0;
        return 0;
    }
    const MLES_LAYER_WORK* second = s.layers.size() > 1 ? &s.layers[1] : nullptr;
    const i64 steps = second ? second->step_num : 1;
    const std::int32_t c2 = s.count[MLE_C2];
    // Goes back from the last normal pass to the first pass of its feed cycle. With 3 passes in
    // MLE_C0, 10 in MLE_C2 and 4 steps, Mod(9, 4) is 1 and the pass is 11. Without a second layer
    // steps is 1 and the last pass itself is taken.
    const auto p = static_cast<std::int32_t>(s.count[MLE_C0] - 1 + c2 - Mod(c2 - 1, steps));
    if (!HeadZeroRaster(w, p, ink, position))
        return MLE_ERR_LOWER_HEAD_TABLE;
    return 0;
}

std::int32_t MLE_GetHTMaskSwitchingPosition(MLE_INSTANCE_DEF* mle, std::int32_t* start, std::int32_t* end)
{
    if (!mle || !start || !end)
        return MLE_ERR_ARGUMENT;
    MLES_WORKAREA& w = *mle;
    const MLES_RESOURCE& r = *w.resource;
    if (r.switching_position < 0)
        return MLE_ERR_SWITCH_POSITION;
    *start = r.switching_position;
    // Method -1 has no end to the switch, and is answered before the schedule is tested because it
    // needs none.
    if (r.switching_method == -1) {
        *end = INT32_MAX;
        return 0;
    }
    if (!w.scheduled)
        return MLE_ERR_ARGUMENT;
    const MLES_WL_LOGIC& s = w.schedule;
    if (!MakeHeadTable(&w, s.count[MLE_C0] + s.count[MLE_C1] + s.count[MLE_C2]))
        return MLE_ERR_SWITCH_HEAD_TABLE;
    for (std::int16_t h = 0; h < r.head.head_num; ++h) {
        MLES_NOZZLE_INFO* info = nullptr;
        if (MLE_GetNozzleInfo(&w, h, w.layout.bottom_ink, &info) != 0)
            return MLE_ERR_SWITCH_HEAD_TABLE;
        // The first head with any nozzle for the bottom ink decides the end. With raster_top 5000,
        // pitch 2, first nozzle 10 and offset 8 the switch ends at 5028.
        if (info->end > info->first) {
            *end = r.switching_offset + info->raster_top + s.logic->nozzle_pitch * info->first;
            return 0;
        }
    }
    return MLE_ERR_SWITCH_NO_NOZZLE;
}

namespace {

// Refills one process: value i is the feed of the layer at step (phase - 1 + i + skip), a null pass
// giving 0 without advancing the step.
void Fill(IRACS_MIR_PROCESS& m, const MLES_LAYER_WORK* y, std::int32_t passes, i64 skip,
          const MLES_WORKAREA& w, std::int32_t firstPass)
{
    m.count = std::min<std::int32_t>(passes, static_cast<std::int32_t>(m.values.size()));
    // The buffer may be longer than this fill and hold values of an earlier call, so all of it is
    // cleared, not just the first count entries.
    std::fill(m.values.begin(), m.values.end(), 0);
    i64 step = (y ? y->phase : 0) - 1 + skip;
    for (std::int32_t i = 0; i < m.count; ++i) {
        // A null pass takes a place in the list but uses up no feed. With phase 2, no skip and a
        // null pass at i = 1, the values are the feed of step 1, then 0, then the feed of step 2.
        if (MLE_IsInsertNullPass(const_cast<MLES_WORKAREA*>(&w), firstPass + i)) {
            m.values[static_cast<std::size_t>(i)] = 0;
            continue;
        }
        m.values[static_cast<std::size_t>(i)] = y ? FeedAt(*y, step) : 0;
        ++step;
    }
}

} // namespace

// Plans one process per section in use, sizes the reused buffers, fills them, then adds the feeds
// that lead from one section into another. The list belongs to the instance and is overwritten by
// the next call, so callers must not free it; out is set only on success.
std::int32_t MLE_GetMIR(MLE_INSTANCE_DEF* mle, IRACS_MIR** out)
{
    if (!mle || !out || !mle->scheduled)
        return MLE_ERR_ARGUMENT;
    MLES_WORKAREA& w = *mle;
    const MLES_RESOURCE& r = *w.resource;
    const MLES_WL_LOGIC& s = w.schedule;
    // A feed cycle's pass count below 1 counts as 1, as for the passes themselves.
    const std::int32_t M = std::max<std::int32_t>(r.mir_entry_num, 1);
    const bool bit2 = (s.logic->logic_flags & 4) != 0;
    const std::int32_t k10 = s.logic->null_pass_info.kind10_count,
                       other = s.logic->null_pass_info.other_count;
    // room is the number of values the buffer must hold, passes the number of passes in the
    // section. They differ where a transition feed or inserted null passes need extra places.
    struct Plan
    {
        int kind;
        int section;
        std::int32_t room;
        std::int32_t passes;
    };
    std::vector<Plan> plan;
    // The extra place is for the feed into the first normal pass, which is appended to whichever
    // process comes right before the normal one. That is this process only when MLE_C1 is empty.
    if (s.count[MLE_C0] > 0)
        plan.push_back({1, MLE_C0, M + (bit2 && s.count[MLE_C1] == 0 ? 1 : 0), s.count[MLE_C0]});
    if (s.count[MLE_C1] > 0)
        plan.push_back({2, MLE_C1, M + (bit2 ? 1 : 0), s.count[MLE_C1]});
    // The normal process is listed even with no passes, so the list is never empty.
    plan.push_back({3, MLE_C2, M, s.count[MLE_C2]});
    if (s.count[MLE_C4] > 0)
        plan.push_back({5, MLE_C4, k10 > 0 ? s.count[MLE_C4] + k10 : M, s.count[MLE_C4]});
    if (s.count[MLE_C5] > 0)
        plan.push_back({6, MLE_C5, other > 0 ? s.count[MLE_C5] + other : M, s.count[MLE_C5]});
    const std::int32_t code = lw::Guarded<std::int32_t>({MLE_ERR_MIR, MLE_ERR_MIR}, [&] {
        if (!w.mir)
            w.mir.reset(new IRACS_MIR());
        IRACS_MIR& m = *w.mir;
        m.processes.resize(plan.size());
        for (std::size_t i = 0; i < plan.size(); ++i) {
            m.processes[i].kind = plan[i].kind;
            // Buffers grow but are not shrunk between calls, so the number of valid values is
            // count, not the vector's size.
            if (m.processes[i].values.size() < static_cast<std::size_t>(std::max(plan[i].room, 0)))
                m.processes[i].values.resize(static_cast<std::size_t>(plan[i].room));
        }
        m.num = static_cast<std::int32_t>(plan.size());
        return 0;
    });
    if (code)
        return code;
    IRACS_MIR& m = *w.mir;
    m.mark_kind = m.mark_pass = m.mark_feed = 0;
    // Indexed by section number below, so the order must follow the section constants.
    const MLES_LAYER_WORK* layers[MLE_SECTIONS] = {LayerAt(s, s.k0), LayerAt(s, s.k9),  LayerAt(s, s.k1),
                                                   LayerAt(s, s.k6), LayerAt(s, s.k10), LayerAt(s, s.k2)};
    for (std::size_t i = 0; i < plan.size(); ++i) {
        const Plan& p = plan[i];
        std::int32_t passes = p.passes;
        // With inserted null passes the section takes more places than it has printing passes, so
        // the fill runs over the whole room and Fill writes 0 at each null pass.
        if ((p.kind == 5 && k10 > 0) || (p.kind == 6 && other > 0))
            passes = p.room;
        // With bit 2 set the feed into the first normal pass goes to the end of the previous
        // process, so the normal values start one step later.
        Fill(m.processes[i], layers[p.section], passes, p.kind == 3 && bit2 ? 1 : 0, w, Before(s, p.section));
    }
    const std::int32_t firstNormal = Before(s, MLE_C2);
    if (bit2 && firstNormal > 0 && plan.size() > 1 && plan[0].kind != 3) {
        bool ok1 = false, ok2 = false;
        const std::int32_t a = PassPosition(w, firstNormal - 1, &ok1);
        const std::int32_t b = PassPosition(w, firstNormal, &ok2);
        if (!ok1 || !ok2)
            return MLE_ERR_MIR_HEAD_TABLE;
        for (std::size_t i = 0; i + 1 < plan.size(); ++i) {
            if (plan[i + 1].kind != 3)
                continue;
            IRACS_MIR_PROCESS& prev = m.processes[i];
            // The measured distance is appended, not a table feed, because the two passes belong
            // to different layers. Three passes in a buffer of nine put it at index 3 and raise
            // count to 4; a full buffer leaves it out.
            if (static_cast<std::size_t>(prev.count) < prev.values.size())
                prev.values[static_cast<std::size_t>(prev.count++)] = b - a;
        }
    }
    // Records the first pass of a section and the measured feed into it. Pass 0 has no pass before
    // it, so its feed is 0.
    auto mark = [&](int kind, std::int32_t pass) -> bool {
        bool ok1 = false, ok2 = false;
        const std::int32_t a = pass > 0 ? PassPosition(w, pass - 1, &ok1) : 0;
        const std::int32_t b = PassPosition(w, pass, &ok2);
        if ((pass > 0 && !ok1) || !ok2)
            return false;
        m.mark_kind = kind;
        m.mark_pass = pass;
        m.mark_feed = pass > 0 ? b - a : 0;
        return true;
    };
    if ((s.logic->logic_flags & 2) && s.count[MLE_C4] > 0 && !mark(5, Before(s, MLE_C4)))
        return MLE_ERR_MIR_HEAD_TABLE;
    // There is a single mark, so when both conditions hold this one replaces the mark set just
    // above.
    if ((s.logic->logic_flags & 1) && s.count[MLE_C5] > 0 && !mark(6, Before(s, MLE_C5)))
        return MLE_ERR_MIR_HEAD_TABLE;
    *out = &m;
    return 0;
}

// Sums the feeds of one cycle from the slot's first layer with role 1. An empty slot, or one
// without such a layer, gives 0 lines and 0 passes with success.
std::int32_t MLE_GetNormalFeedCycle(MLE_INSTANCE_DEF* mle, std::int16_t slot, std::int64_t* lines,
                                    std::int32_t* passes)
{
    if (!mle || !lines || !passes || slot < 0 || slot > 3)
        return MLE_ERR_ARGUMENT;
    *lines = 0;
    *passes = 0;
    const MLES_LOGIC_RESOURCE* l = Slot(*mle->resource, slot);
    if (!l)
        return 0;
    for (const MLES_LAYER& y : l->layers) {
        if (Role(y) != 1)
            continue;
        // Bounded by the feeds actually listed, and a negative step count is taken as 0. With
        // step_num 4 but three feeds of 25, the result is 75 lines in 3 passes.
        const std::size_t steps =
            std::min(static_cast<std::size_t>(std::max<std::int16_t>(y.step_num, 0)), y.feed.size());
        for (std::size_t i = 0; i < steps; ++i)
            *lines += y.feed[i];
        *passes = static_cast<std::int32_t>(steps);
        break;
    }
    return 0;
}

} // namespace wl
