// Job, page and line flow of the pass-weave core, its function switches, ink groups and value kinds.
#include "Icm.h"

#include "Platform.h"
#include "ZeroMargin.h"

#include <algorithm>
#include <climits>
#include <new>

namespace wl {
namespace {

// The longest ring a window may ask for.
constexpr std::int64_t kRingMaxLines = 1 << 20;

bool BitSet(std::int32_t word, std::int32_t bit)
{
    return (word & bit) != 0;
}

bool NoDraw(const ICMS_MAIN_INFO& m)
{
    return BitSet(m.option.instruction, IRAC_INSTRUCTION_PASSWEAVE_OFF);
}

bool TableComplete(const QXF_COMMON& t, bool noDraw)
{
    if (noDraw) {
        // The four slots after the debug-log slot are never set by this platform table.
        return t.IRAC_QXF_malloc && t.IRAC_QXF_free && t.IRAC_QXF_memcpy && t.IRAC_QXF_memset &&
               t.IRAC_QXF_GetResource && t.IRAC_QXF_FreeResource && t.unused[0] && t.unused[1] &&
               t.unused[2] && t.unused[3];
    }
    return t.IRAC_QXF_malloc && t.IRAC_QXF_realloc && t.IRAC_QXF_free && t.IRAC_QXF_memcpy &&
           t.IRAC_QXF_memmove && t.IRAC_QXF_memset && t.IRAC_QXF_memsearch && t.IRAC_QXF_memrsearch &&
           t.IRAC_QXF_SendData && t.IRAC_QXF_GetResource && t.IRAC_QXF_FreeResource;
}

template <class T> void FreeRecord(const QXF_COMMON& t, T*& p)
{
    t.IRAC_QXF_free(p);
    p = nullptr;
}

std::int16_t HeadCount(const ICMS_RESOURCE* r)
{
    return r->head_info ? r->head_info->head_num : 0;
}

bool SplitHeads(const ICMS_MAIN_INFO& m)
{
    return (m.functions.flags & ICM_FN_SPLIT_HEADS) && m.resource->has_nozzle_row_table;
}

// Lines the ring keeps: the head height, and the lines below the pass that the windows of blank
// skipping, head switching and auto bottom search (autoBottomStart: the range start, or INT32_MAX).
// With head switching the colour passes are drawn once head height less the column offset lines are
// in, so the lines an ink placed inkSpan rasters above the pass reads stay in the ring as well.
// A record of two lines is buffered before its draws.
constexpr std::int64_t kRingSlack = 2;

// With head switching the passes wait for lines further down than their own: the colour line ending a
// monochrome stretch is seen while colour can still come back before it (the column's offset, its next
// switch period's feeds and the head height it restarts within).
std::int64_t SwitchLookAhead(const ICMS_MAIN_INFO& m)
{
    const ICMS_FUNCTION_INFO& f = m.functions;
    if (!(f.flags & ICM_FN_HEAD_SWITCH) || !f.head_switch)
        return 0;
    const ICMS_RESOURCE& r = *m.resource;
    const std::int64_t periods = std::max<std::int64_t>({r.mir_entry_num, r.switch_record.passes, 1});
    return std::max<std::int64_t>(f.head_switch->head_offset, 0) +
           (periods + 1) * std::max<std::int64_t>(f.head_switch->normal_max_feed, 1) +
           std::max(r.head_height, 0);
}

// Lines above a pass's position that head switching reads while the pass waits: the searches start
// the record's first value from it, the monochrome column its head offset above.
std::int64_t SwitchLinesAbove(const ICMS_MAIN_INFO& m)
{
    const ICMS_FUNCTION_INFO& f = m.functions;
    if (!(f.flags & ICM_FN_HEAD_SWITCH) || !f.head_switch)
        return 0;
    const ICMS_SWITCH_RECORD& sw = m.resource->switch_record;
    return std::max<std::int64_t>({0, -std::int64_t{sw.values[0]}, std::int64_t{sw.values[2]}});
}

// Lines are numbered within the page, so a sheet never needs more than its length. Without steps: the
// lines the ring would take with blank skipping and head switching off.
std::int64_t RingLines(const ICMS_MAIN_INFO& m, std::int32_t headHeight, std::int32_t autoBottomStart,
                       std::int32_t inkSpan, std::int32_t endSpan, bool steps)
{
    const ICMS_RESOURCE& r = *m.resource;
    const ICMS_FUNCTION_INFO& f = m.functions;
    constexpr std::int64_t kSlack = kRingSlack;
    const bool switching = steps && (f.flags & ICM_FN_HEAD_SWITCH) && f.head_switch;
    std::int64_t lines = headHeight;
    if (steps && (f.flags & ICM_FN_BLANK_SKIP) && f.blank_skip)
        lines = std::max(lines, std::int64_t{headHeight} - r.unit_value_1 + kSlack);
    if (switching) {
        const ICMS_SWITCH_RECORD& sw = r.switch_record;
        // A switch found at a switch period's first pass is taken after the period's last pass: the
        // lines from the found stretch stay in the ring while the period's passes move on.
        const std::int64_t periods = std::max<std::int64_t>({r.mir_entry_num, sw.passes, 1});
        const std::int64_t head = headHeight + SwitchLookAhead(m) +
                                  (periods - 1) * std::max<std::int64_t>(f.head_switch->normal_max_feed, 0);
        lines = std::max({lines, head - sw.values[2] - r.unit_value_1 + kSlack, head - sw.values[0] + kSlack,
                          head - sw.values[2] + inkSpan + kSlack});
    }
    if ((f.flags & ICM_FN_AUTO_BOTTOM) && f.auto_bottom && autoBottomStart != INT32_MAX)
        lines = std::max(lines, std::int64_t{m.printable} - autoBottomStart +
                                    (switching ? SwitchLinesAbove(m) : 0) + kSlack);
    // On continuous paper the passes that end the page wait for its end with their lines buffered. A
    // switch to monochrome found in those lines restarts the column at the stretch, up to the column
    // offset (plus the search start) above the colour pass drawn last: those lines stay as well.
    if (m.identifier.paper_source == 3 && endSpan > 0) {
        std::int64_t restart = 0;
        if (switching)
            restart = std::max<std::int64_t>(0, std::int64_t{r.switch_record.values[2]} + r.unit_value_1);
        lines = std::max(lines, std::int64_t{endSpan} + 1 + inkSpan + restart + kSlack);
    }
    if (m.identifier.paper_source != 3)
        lines = std::min<std::int64_t>(lines, std::max(m.print_data.length, headHeight > 0 ? 1 : 0));
    return lines;
}

} // namespace

ICMS_POLMASK_PAGE ICM_MaskPage(const ICMS_MAIN_INFO& m)
{
    ICMS_POLMASK_PAGE page;
    page.per_ink = (m.functions.flags & ICM_FN_PER_INK_MASK) != 0;
    page.layers = (m.functions.flags & ICM_FN_LAYERS) != 0;
    page.ink_num = m.print_data.ink_num;
    page.ink_codes = m.ink_codes;
    page.group_num = m.group_num;
    page.group_codes = m.colour_codes;
    page.group_code_step = SplitHeads(m) ? 1 : std::max<std::int16_t>(m.heads, 1);
    page.group_ink = m.groups;
    page.group_ink_step = std::max<std::int16_t>(m.members, 1);
    page.head_num = m.heads;
    return page;
}

std::uint32_t ICM_GroupInks(const ICMS_MAIN_INFO& m, std::int16_t group)
{
    std::uint32_t bits = 0;
    for (std::int16_t k = 0; k < m.members; ++k) {
        const std::int16_t ink = m.groups[std::int64_t{group} * m.members + k];
        if (ink >= 0 && ink < 32)
            bits |= 1u << ink;
    }
    return bits;
}

namespace {

std::int32_t PageFail(ICM_INSTANCE_DEF* icm, std::int32_t code, bool endMle)
{
    if (endMle)
        MLE_EndPage(icm->mle);
    icm->main.state = ICM_FAILED;
    return code;
}

std::int32_t DrawFail(ICM_INSTANCE_DEF* icm, std::int32_t code)
{
    icm->main.state = ICM_DRAW_ERROR;
    if (icm->main.draw_error == 0)
        icm->main.draw_error = code;
    return code;
}

// Groups of the page inks by the layer ink table: the inks of one base (head) ink share a group whose
// code is that base code, so its blocks go out on the head ink that prints them, whichever of its inks
// the page lists first. A group has room for every page ink.
std::int32_t LayerGroups(ICM_INSTANCE_DEF* icm)
{
    ICMS_MAIN_INFO& m = icm->main;
    const QXF_COMMON& t = m.common;
    const RSCS_LAYER_INK_TABLE* layers = m.resource->layer_ink_table;
    if (!layers)
        return ICM_ERR_LAYER_INK;
    const std::int16_t n = m.print_data.ink_num;
    const std::size_t entries =
        std::min({static_cast<std::size_t>(std::max<std::int16_t>(layers->count, 0)), layers->head_ink.size(),
                  layers->colour.size(), layers->layer.size()});
    std::vector<std::uint8_t> base(static_cast<std::size_t>(n));
    std::vector<std::int16_t> priority(static_cast<std::size_t>(n));
    std::vector<std::uint8_t> bases; // distinct base codes in page order
    for (std::int16_t j = 0; j < n; ++j) {
        std::size_t e = 0;
        while (e < entries && layers->colour[e] != m.ink_codes[j])
            ++e;
        if (e == entries)
            return ICM_ERR_LAYER_INK;
        base[static_cast<std::size_t>(j)] = layers->head_ink[e];
        priority[static_cast<std::size_t>(j)] = layers->layer[e];
        if (std::find(bases.begin(), bases.end(), layers->head_ink[e]) == bases.end())
            bases.push_back(layers->head_ink[e]);
    }
    const auto d = static_cast<std::int16_t>(std::max<std::size_t>(bases.size(), 1));
    const std::int16_t members = n;
    FreeRecord(t, m.groups);
    FreeRecord(t, m.colour_codes);
    m.groups = TableAlloc<std::int16_t>(t, std::int64_t{d} * members);
    if (!m.groups)
        return ICM_ERR_GROUP_TABLE;
    std::fill(m.groups, m.groups + std::int64_t{d} * members, std::int16_t{-1});
    const std::int64_t heads = SplitHeads(m) ? 1 : std::max<std::int16_t>(m.heads, 1);
    m.colour_codes = TableAlloc<std::uint8_t>(t, d * heads, true);
    if (!m.colour_codes)
        return ICM_ERR_COLOUR_TABLE;
    m.members = members;
    m.colour_bytes = static_cast<std::int16_t>(d * heads);
    // Every head starts with the group's code; the rows of ink_code_table give later heads theirs.
    for (std::size_t g = 0; g < bases.size(); ++g)
        std::fill(m.colour_codes + g * heads, m.colour_codes + (g + 1) * heads, bases[g]);
    const auto groups = static_cast<std::int16_t>(bases.size());
    for (std::int16_t j = 0; j < n; ++j) {
        const auto g =
            std::find(bases.begin(), bases.end(), base[static_cast<std::size_t>(j)]) - bases.begin();
        std::int16_t* row = m.groups + g * members;
        *std::find(row, row + members, std::int16_t{-1}) = j;
    }
    m.group_num = groups;
    for (std::int16_t g = 0; g < groups; ++g) {
        std::int16_t* row = m.groups + std::int64_t{g} * members;
        // Stable exchange passes by ascending priority.
        for (bool swapped = true; swapped;) {
            swapped = false;
            for (std::int16_t k = 0; k + 1 < members && row[k + 1] >= 0; ++k) {
                if (priority[static_cast<std::size_t>(row[k])] >
                    priority[static_cast<std::size_t>(row[k + 1])]) {
                    std::swap(row[k], row[k + 1]);
                    swapped = true;
                }
            }
        }
    }
    return 0;
}

// Colour codes of the groups on heads after the first, from the rows of ink_code_table.
void HeadColourCodes(ICMS_MAIN_INFO& m)
{
    const ICMS_RESOURCE& r = *m.resource;
    const int heads = std::max<std::int16_t>(m.heads, 1);
    if (SplitHeads(m) || heads < 2 || r.ink_num <= 0)
        return;
    const std::size_t cols = static_cast<std::size_t>(r.ink_num);
    for (std::int16_t g = 0; g < m.group_num; ++g) {
        std::uint8_t* codes = m.colour_codes + std::int64_t{g} * heads;
        for (std::size_t c = 0; c < cols && c < r.ink_code_table.size(); ++c) {
            if (r.ink_code_table[c] != codes[0])
                continue;
            for (int k = 1; k < heads; ++k) {
                const std::size_t at = static_cast<std::size_t>(k) * cols + c;
                if (at < r.ink_code_table.size())
                    codes[k] = r.ink_code_table[at];
            }
            break;
        }
    }
}

// Similar four colours: the groups matching the first four ink_code_table entries take its slots in
// order; the resource's ink and pair tables stay reordered.
std::int32_t MatchSimilarFour(ICMS_MAIN_INFO& m)
{
    ICMS_RESOURCE& r = *m.resource;
    if (m.group_num < 1)
        return ICM_ERR_SIMILAR;
    if (r.ink_code_table.size() < 4)
        return ICM_ERR_SIMILAR;
    const int heads = SplitHeads(m) ? 1 : std::max<std::int16_t>(m.heads, 1);
    int slot = 0;
    m.matched_inks = 0;
    for (std::int16_t g = 0; g < m.group_num; ++g) {
        const std::uint8_t code = m.colour_codes[g * heads];
        for (int e = slot; e < 4; ++e) {
            if (r.ink_code_table[static_cast<std::size_t>(e)] != code)
                continue;
            if (slot >= 4)
                return ICM_ERR_SIMILAR;
            std::swap(r.ink_code_table[static_cast<std::size_t>(e)],
                      r.ink_code_table[static_cast<std::size_t>(slot)]);
            if (r.ink_pair_table.size() >= 8) {
                std::swap(r.ink_pair_table[2 * e], r.ink_pair_table[2 * slot]);
                std::swap(r.ink_pair_table[2 * e + 1], r.ink_pair_table[2 * slot + 1]);
            }
            m.matched_inks |= 1u << g;
            if (code == 0 && m.functions.similar4) {
                m.functions.similar4->ink = static_cast<std::int16_t>(slot);
                m.functions.similar4->flag =
                    r.ink_pair_table.size() >= 8 && r.ink_pair_table[2 * slot] == 0 ? 1 : 0;
            }
            ++slot;
            break;
        }
    }
    return slot == 4 ? 0 : ICM_ERR_SIMILAR;
}

// Head switching at page start: the switching group (the last one switch_record names), the colour mask
// and the head offset of the switching ink.
void StartHeadSwitch(ICM_INSTANCE_DEF* icm)
{
    ICMS_MAIN_INFO& m = icm->main;
    ICMS_HEAD_SWITCH& hs = *m.functions.head_switch;
    const ICMS_SWITCH_RECORD& sw = m.resource->switch_record;
    hs.phase = 1;
    m.switch_kept = ICMS_SWITCH_KEPT{};
    // The feed cycle's pass count: a model value below 1 counts as 1, as for blank skipping.
    hs.period = std::max<std::int16_t>(m.resource->mir_entry_num, 1);
    hs.upper = sw.values[1] - sw.values[0];
    hs.normal_max_feed = static_cast<std::int16_t>(MLE_GetNormalMaxFeed(icm->mle));
    hs.passes = 0;
    hs.printed_to = INT32_MIN;
    hs.colour_shift = INT64_MIN;
    hs.promise_pass = -1;
    // A stretch printed by the column takes fewer passes only where its logic feeds further a pass than
    // colour's (a column printing with colour's own feed draws as many passes, and the switch costs some).
    MLE_GetNormalFeedCycle(icm->mle, MLEE_LOGIC_NORMAL, &hs.cycle_lines[0], &hs.cycle_passes[0]);
    MLE_GetNormalFeedCycle(icm->mle, MLEE_LOGIC_1, &hs.cycle_lines[1], &hs.cycle_passes[1]);
    hs.column_gains = hs.cycle_passes[0] > 0 && hs.cycle_passes[1] > 0 && hs.cycle_lines[0] > 0 &&
                      hs.cycle_lines[1] * hs.cycle_passes[0] > hs.cycle_lines[0] * hs.cycle_passes[1];
    const int heads = SplitHeads(m) ? 1 : std::max<std::int16_t>(m.heads, 1);
    // The switching group: the last one the record names.
    hs.ink = 0;
    bool named = false;
    for (std::int16_t g = 0; g < m.group_num; ++g) {
        if (std::find(sw.bytes.begin(), sw.bytes.end(), m.colour_codes[g * heads]) != sw.bytes.end()) {
            hs.ink = g;
            named = true;
        }
    }
    // Only the switching group prints in the column, so every other group is colour, one the record
    // names too: its data in a stretch would be lost. The ring flags lines by page ink: every member of
    // a colour group (a layered group's layers are page inks of their own) marks a line as colour.
    m.colour_inks = 0;
    for (std::int16_t g = 0; g < m.group_num; ++g)
        if (!named || g != hs.ink)
            m.colour_inks |= ICM_GroupInks(m, g);
    const std::int16_t ink = m.groups[std::int64_t{hs.ink} * m.members];
    const ICMS_NOZZLE_ROW_TABLE& rows = m.resource->nozzle_row_table;
    if (SplitHeads(m) && !rows.rows.empty()) {
        // The switching group's first nozzle row code: its place among the unit's inks x row count.
        std::size_t place = 0;
        while (place < static_cast<std::size_t>(std::max<std::int16_t>(m.resource->ink_num, 0)) &&
               place < m.resource->ink_code_table.size() &&
               m.resource->ink_code_table[place] != m.colour_codes[hs.ink])
            ++place;
        const std::size_t at = place * static_cast<std::size_t>(std::max<std::int16_t>(rows.row_count, 1));
        // The row's offset counts from the page's smallest one, as the ink's own does: its distance from
        // the switching ink's offset, plus that ink's place above the smallest.
        const std::int32_t row =
            MLE_GetNozzleOffsetPXCL(icm->mle, at < rows.rows.size() ? rows.rows[at] : 255);
        hs.head_offset = sw.values[2] + row - MLE_GetNozzleOffsetPXCL(icm->mle, m.colour_codes[hs.ink]) -
                         MLE_GetOffsetNozzle(icm->mle, std::max<std::int16_t>(ink, 0));
    } else
        hs.head_offset = sw.values[2] - MLE_GetOffsetNozzle(icm->mle, std::max<std::int16_t>(ink, 0));
    hs.mono_lead = std::max(0, MLE_GetOffsetNozzle(icm->mle, std::max<std::int16_t>(ink, 0)) -
                                   MLE_GetOffsetNozzleMax(icm->mle));
}

// A schedule rebuilt during the page (grown on continuous paper, restarted by a head switch) may
// anchor its end passes short of the page end, as a page of that length would at page start: a raster
// with data that no pass of it prints fails the page rather than answering 0. The lines still in the
// ring are checked; while the monochrome column prints, only the switching group prints, from the
// upper column's nozzles. A raster the schedule's passes leave to those before a step (drawn before the
// switch or jump that restarted it) is printed where the passes drawn printed it whole.
std::int32_t CheckPageEnd(ICM_INSTANCE_DEF* icm)
{
    ICMS_MAIN_INFO& m = icm->main;
    const ICMS_HEAD_SWITCH* hs = (m.functions.flags & ICM_FN_HEAD_SWITCH) ? m.functions.head_switch : nullptr;
    const std::uint32_t mono = hs && hs->phase >= 3 ? ICM_GroupInks(m, hs->ink) : 0;
    const std::int32_t first = std::max(m.printable - m.resource->head_height, 0);
    std::vector<std::uint32_t> printed;
    if (std::int32_t code = MLE_PrintedInks(icm->mle, first, &printed, mono))
        return code;
    for (std::size_t k = 0; k < printed.size(); ++k) {
        for (std::int16_t ink = 0; ink < m.print_data.ink_num; ++ink) {
            const std::int32_t raster = first + static_cast<std::int32_t>(k);
            if (!(printed[k] >> ink & 1) && RBM_CountBlankRaster(icm->rbm, raster, 1, ink) == 0 &&
                !ICM_LedgerPrinted(icm, raster, ink)) {
                return MLE_ERR_PAGE_END;
            }
        }
    }
    return 0;
}

// Whether a ring of `ring` lines holds the auto-lower wait's lines from the divergence's top to the
// page end (`end`); with `switches`, also the lines a found switch still needs and those its searches
// read above.
bool WaitFits(ICM_INSTANCE_DEF* icm, bool switches, std::int32_t ring, std::int32_t end)
{
    const ICMS_MAIN_INFO& m = icm->main;
    const ICMS_FUNCTION_INFO& f = m.functions;
    if (!(f.flags & ICM_FN_AUTO_BOTTOM) || !f.auto_bottom || !f.auto_bottom->active)
        return true;
    std::int32_t wait = INT32_MAX, top = INT32_MAX;
    if (MLE_GetAutoLowerDivergence(icm->mle, &wait, &top) != 0)
        return false;
    std::int64_t above = 0;
    if (switches) {
        // A switch found ahead (to the column, or back to colour while it prints) cuts the passes at its
        // line: the lines from there stay in the ring until the switch's passes print them.
        const ICMS_HEAD_SWITCH* hs = (f.flags & ICM_FN_HEAD_SWITCH) ? f.head_switch : nullptr;
        if (hs && (hs->phase == 2 || hs->phase == 4))
            top = std::min(top, f.ranges[f.current].found);
        above = SwitchLinesAbove(m);
    }
    std::int64_t lines = std::int64_t{end} - top + above + kRingSlack;
    // Lines are numbered within the page: a sheet never needs more than its length (as the ring is sized).
    if (m.identifier.paper_source != 3)
        lines = std::min<std::int64_t>(lines, std::max(m.print_data.length, 1));
    return wait == INT32_MAX || lines <= ring;
}

} // namespace

bool ICM_AutoLowerWaitFits(ICM_INSTANCE_DEF* icm)
{
    return WaitFits(icm, true, icm->rbm->ring_length, icm->main.printable);
}

bool ICM_AutoBottomWaitHeld(ICM_INSTANCE_DEF* icm)
{
    const ICMS_MAIN_INFO& m = icm->main;
    // That page's wait is judged against the length its schedule is built for: the page may have grown
    // further (the switch searches read ahead) while the schedule has not followed yet.
    return ICM_AutoLowerWaitFits(icm) &&
           (m.ledger.page_steps > 0 || WaitFits(icm, false, m.plain_ring, m.scheduled));
}

bool ICM_AutoBottomDue(ICM_INSTANCE_DEF* icm)
{
    const ICMS_MAIN_INFO& m = icm->main;
    const std::int64_t own =
        std::int64_t{m.vpos} + m.resource->head_height + MLE_GetOffsetNozzleMax(icm->mle);
    if (own >= m.printable)
        return true;
    std::int32_t wait = INT32_MAX, top = 0;
    return MLE_GetAutoLowerDivergence(icm->mle, &wait, &top) == 0 && MLE_GetLogicState(icm->mle).pass >= wait;
}

std::int32_t ICM_OwnNeed(ICM_INSTANCE_DEF* icm, std::int32_t vpos, std::int32_t phase)
{
    const ICMS_MAIN_INFO& m = icm->main;
    const std::int32_t headHeight = m.resource->head_height;
    std::int64_t v = std::int64_t{vpos} + headHeight;
    if (m.functions.head_switch) {
        v += SwitchLookAhead(m);
        if (phase == 1 || phase == 2)
            v -= m.resource->switch_record.values[2];
    } else {
        v += MLE_GetOffsetNozzleMax(icm->mle);
    }
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

void ICM_Updata_Bufferingarea(ICM_INSTANCE_DEF* icm)
{
    ICMS_MAIN_INFO& m = icm->main;
    if (ICMS_HEAD_SWITCH* hs = m.functions.head_switch) {
        // The switch period's first pass sets the lines the searches need; a later pass of the period
        // further down than the head height (a feed cycle longer than one head) waits for its own lines.
        const std::int32_t own = ICM_OwnNeed(icm, m.vpos, hs->phase);
        if (hs->period > 0 && hs->passes % hs->period == 0)
            m.needed = own;
        else
            m.needed = std::max(m.needed, own);
    } else {
        m.needed = ICM_OwnNeed(icm, m.vpos, 0);
    }
    // While the auto-bottom choice is open, a pass the auto-lower schedule draws otherwise waits for the
    // page's last line (on continuous paper the sheet's), when the choice is made: drawn before, the
    // schedule taking over would print its rasters again or leave some out.
    // A schedule moved since page start (a restart at a switch) may diverge higher up than the ring
    // was sized for: the choice is then given up and the page keeps its own schedule, which prints
    // every line.
    // The choice is given up as well where the page with blank skipping and head switching off would give
    // it up (its ring, sized without their lines, no longer holding the wait on a grown page), while no
    // step has been taken: a page on which none is taken prints as it would with them off.
    ICMS_FUNCTION_INFO& f = m.functions;
    if ((f.flags & ICM_FN_AUTO_BOTTOM) && f.auto_bottom && f.auto_bottom->active) {
        std::int32_t wait = INT32_MAX, top = 0;
        if (!ICM_AutoBottomWaitHeld(icm))
            f.auto_bottom->active = 0;
        else if (MLE_GetAutoLowerDivergence(icm->mle, &wait, &top) == 0 &&
                 MLE_GetLogicState(icm->mle).pass >= wait)
            m.needed = std::max(m.needed, ContinuousPageOpen(m) ? m.scheduled + 1 : m.printable);
    }
    if (!ContinuousPageOpen(m))
        m.needed = std::min(m.needed, m.printable);
    else if (MLE_IsEndSectionPass(icm->mle))
        // The passes that end the page wait until its end is known: the next line grows the page and
        // rebuilds the schedule, or the page ends (a schedule built shorter than the lines read grows now).
        m.needed = std::max(m.needed, m.scheduled + 1);
}

std::int32_t ICM_StartJob(ICM_INSTANCE_DEF** out, IRACS_IDENTIFIER* identifier,
                          IRACS_PRINTDATA_INFO* printData, IRACS_OPTION* option, IRACS_VALUE* value,
                          QXF_COMMON* common)
{
    if (!out)
        return ICM_ERR_NULL;
    *out = nullptr;
    if (!identifier || !printData || !option || !option->p_shift || !value)
        return ICM_ERR_NULL;
    const bool noDraw = BitSet(option->instruction, IRAC_INSTRUCTION_PASSWEAVE_OFF);
    if (static_cast<std::uint32_t>(identifier->paper_source) > 4 || printData->length <= 0 ||
        printData->ink_num < 1 || printData->ink_num > 32 || option->correction < -128 ||
        option->correction > 127 || (printData->h_size <= 0 && !noDraw))
        return ICM_ERR_JOB_VALUE;
    for (int i = 0; i < printData->ink_num; ++i)
        if (option->p_shift[i] < -16 || option->p_shift[i] > 16)
            return ICM_ERR_SHIFT;
    if (!common)
        return ICM_ERR_NO_TABLE;
    if (!TableComplete(*common, noDraw))
        return ICM_ERR_TABLE_ENTRY;

    void* block = common->IRAC_QXF_malloc(sizeof(ICM_INSTANCE_DEF));
    if (!block)
        return ICM_ERR_INSTANCE;
    common->IRAC_QXF_memset(block, 0, sizeof(ICM_INSTANCE_DEF));
    auto* icm = new (block) ICM_INSTANCE_DEF();
    icm->kind = IRAC_KIND_PASSWEAVE;
    ICMS_MAIN_INFO& m = icm->main;
    m.state = ICM_JOB;
    m.identifier = *identifier;
    m.print_data = *printData;
    m.option = *option;
    std::copy(option->p_shift, option->p_shift + printData->ink_num, m.shift);
    m.option.p_shift = m.shift;
    m.common = *common;
    const QXF_COMMON& t = m.common;
    auto fail = [&](std::int32_t code) {
        ICM_EndJob(icm);
        return code;
    };

    if (std::int32_t code = RSC_Constructor(&icm->rsc, &m.identifier, &m.common, m.option.instruction))
        return fail(code);
    if (std::int32_t code = RSC_GetICMResourceData(icm->rsc, &m.resource))
        return fail(code);
    if (!m.resource)
        return fail(RSC_ERR_RECORD);
    m.functions.flags = m.resource->source_flags;
    std::int32_t headHeight = m.resource->head_height;
    bool headHeightFromMle = false;
    if (!noDraw) {
        if (BitSet(m.option.instruction, 2) && (m.functions.flags & ICM_FN_AUTO_BOTTOM)) {
            m.functions.flags &= static_cast<std::uint16_t>(~ICM_FN_AUTO_BOTTOM);
            headHeightFromMle = true;
        }
        ICMS_FUNCTION_INFO& f = m.functions;
        struct Record
        {
            std::uint16_t bit;
            void** slot;
            std::int64_t size;
            std::int32_t code;
        } records[] = {
            {ICM_FN_BLANK_SKIP, reinterpret_cast<void**>(&f.blank_skip), sizeof(ICMS_BLANK_SKIP), 45},
            {ICM_FN_HEAD_SWITCH, reinterpret_cast<void**>(&f.head_switch), sizeof(ICMS_HEAD_SWITCH), 44},
            {ICM_FN_AUTO_BOTTOM, reinterpret_cast<void**>(&f.auto_bottom), sizeof(ICMS_AUTO_BOTTOM), 43},
            {ICM_FN_HCYCLE, reinterpret_cast<void**>(&f.hcycle), sizeof(ICMS_HCYCLE), 42},
            {ICM_FN_ARC, reinterpret_cast<void**>(&f.arc), sizeof(ICMS_ARC), 41},
            {ICM_FN_SIMILAR4, reinterpret_cast<void**>(&f.similar4), sizeof(ICMS_SIMILAR4), 40},
        };
        for (Record& r : records) {
            if (!(f.flags & r.bit))
                continue;
            *r.slot = TableAlloc<std::uint8_t>(t, r.size, true);
            if (!*r.slot)
                return fail(r.code);
        }
        // Records without the tables they step through are switched off.
        if (f.hcycle && (!m.resource->has_cycle_table || m.resource->cycle_table.first.empty()))
            f.flags &= static_cast<std::uint16_t>(~ICM_FN_HCYCLE);
        if (f.arc && !m.resource->has_offarea_table)
            f.flags &= static_cast<std::uint16_t>(~ICM_FN_ARC);
        if (f.head_switch && !m.resource->has_switch_record)
            f.flags &= static_cast<std::uint16_t>(~ICM_FN_HEAD_SWITCH);
    }
    const std::int16_t inks = m.print_data.ink_num;
    m.heads = HeadCount(m.resource);
    m.ink_codes = TableAlloc<std::uint8_t>(t, inks, true);
    if (!m.ink_codes)
        return fail(ICM_ERR_INK_TABLE);
    if (!(m.functions.flags & ICM_FN_LAYERS)) {
        m.groups = TableAlloc<std::int16_t>(t, inks, true);
        if (!m.groups)
            return fail(ICM_ERR_GROUP_TABLE);
        const std::int64_t colourBytes =
            SplitHeads(m) ? inks : std::int64_t{inks} * std::max<std::int16_t>(m.heads, 1);
        m.colour_codes = TableAlloc<std::uint8_t>(t, colourBytes, true);
        if (!m.colour_codes)
            return fail(ICM_ERR_COLOUR_TABLE);
        m.members = 1;
        m.group_num = inks;
        m.colour_bytes = static_cast<std::int16_t>(colourBytes);
    }
    if (std::int32_t code = MLE_Constructor(&icm->mle, &m.option, &m.common, icm->rsc))
        return fail(code);
    if (headHeightFromMle)
        headHeight = MLE_GetHeadheight(icm->mle);
    // A pass reads the lines its nozzles span for every ink: a model's head height shorter than that
    // would have the pass drawn before its lines are in and the ring drop them while it reads.
    if (!noDraw)
        headHeight = std::max(headHeight, MLE_GetPassSpan(icm->mle));
    m.resource->head_height = headHeight;

    std::int16_t encoderLines = 1;
    if (m.resource->no_compress_buffer) {
        std::int32_t most = 0;
        if (m.resource->head_info)
            for (std::int16_t n : m.resource->head_info->nozzle_num)
                most = std::max<std::int32_t>(most, n);
        if (SplitHeads(m) && m.resource->nozzle_row_table.row_count > 0)
            most /= m.resource->nozzle_row_table.row_count;
        encoderLines = static_cast<std::int16_t>(std::clamp<std::int32_t>(most, 0, INT16_MAX));
    }
    if (std::int32_t code = ICM_Alloc_POLMaskWork(&m.masks, m.resource))
        return fail(code);
    const ICMS_POLMASK_PAGE page = ICM_MaskPage(m);
    if (std::int32_t code = ICM_Alloc_POLMaskPattern(&m.masks, m.resource, icm->mle, &page))
        return fail(code);
    if (!noDraw) {
        // A window no ring can hold is refused at page start.
        const std::int64_t lines = RingLines(m, headHeight, INT32_MAX, 0, 0, true);
        const auto ring = static_cast<std::int32_t>(lines > kRingMaxLines ? headHeight : lines);
        const std::int64_t plain = RingLines(m, headHeight, INT32_MAX, 0, 0, false);
        m.plain_ring = static_cast<std::int32_t>(plain > kRingMaxLines ? headHeight : plain);
        if (std::int32_t code =
                RBM_Constructor(&icm->rbm, &m.print_data, ring, icm->rsc, &m.line_bytes, &m.common))
            return fail(code);
        m.repeat = RBM_GetRepeatNum(icm->rbm);
        m.output_line = TableAlloc<std::uint8_t>(t, m.line_bytes + 2, true);
        if (!m.output_line)
            return fail(ICM_ERR_OUTPUT_LINE);
        m.zero_line = TableAlloc<std::uint8_t>(t, std::int64_t{m.repeat} * m.line_bytes + 2, true);
        if (!m.zero_line)
            return fail(ICM_ERR_ZERO_LINE);
    }
    if (std::int32_t code =
            QxcEncoder::Create(&m.common, icm->rsc, m.line_bytes + 1, encoderLines, &icm->encoder))
        return fail(code);

    const ICMS_RESOURCE& r = *m.resource;
    const std::int32_t unit = (m.functions.flags & ICM_FN_ARC) && !r.offarea_table.entries.empty()
                                  ? r.offarea_table.value
                                  : r.v_resolution;
    const std::int32_t top = r.head_info ? icm->mle->resource->offarea_top_length : 0;
    const std::int32_t bottom = r.head_info ? icm->mle->resource->offarea_bottom_length : 0;
    const std::int32_t lengthUnit = r.length_unit > 0 ? r.length_unit : 1;
    value->offarea_top = static_cast<std::int16_t>(std::int64_t{top} * unit / lengthUnit);
    value->offarea_bottom = static_cast<std::int16_t>(std::int64_t{bottom} * unit / lengthUnit);
    *out = icm;
    return 0;
}

void ICM_EndJob(ICM_INSTANCE_DEF* icm)
{
    if (!icm)
        return;
    ICMS_MAIN_INFO& m = icm->main;
    const QXF_COMMON t = m.common;
    QxcEncoder::Destroy(icm->encoder);
    RBM_Destructor(icm->rbm);
    MLE_Destructor(icm->mle);
    RSC_Destructor(icm->rsc);
    ICM_Free_POLMaskWork(&m.masks);
    FreeRecord(t, m.ink_codes);
    FreeRecord(t, m.groups);
    FreeRecord(t, m.colour_codes);
    FreeRecord(t, m.output_line);
    FreeRecord(t, m.zero_line);
    ICMS_FUNCTION_INFO& f = m.functions;
    FreeRecord(t, f.blank_skip);
    FreeRecord(t, f.head_switch);
    FreeRecord(t, f.auto_bottom);
    FreeRecord(t, f.hcycle);
    FreeRecord(t, f.arc);
    FreeRecord(t, f.similar4);
    icm->~ICM_INSTANCE_DEF();
    t.IRAC_QXF_free(icm);
}

std::int32_t ICM_StartPage(ICM_INSTANCE_DEF* icm, std::int32_t leftOffset, std::int8_t* inkCodes)
{
    ICMS_MAIN_INFO& m = icm->main;
    if (m.state != ICM_JOB)
        return ICM_ERR_START_STATE;
    m.state = ICM_PAGE;
    m.draw_error = 0;
    if (!inkCodes || leftOffset < 0)
        return PageFail(icm, ICM_ERR_PAGE_ARGUMENT, false);
    const ICMS_RESOURCE& r = *m.resource;
    const bool noDraw = NoDraw(m);
    // Keep the switches whose records exist.
    const std::uint16_t keep = m.functions.flags;
    m.functions.flags = r.source_flags;
    if (!(keep & ICM_FN_AUTO_BOTTOM))
        m.functions.flags &= static_cast<std::uint16_t>(~ICM_FN_AUTO_BOTTOM);
    for (std::uint16_t bit : {ICM_FN_HCYCLE, ICM_FN_ARC, ICM_FN_HEAD_SWITCH})
        if (!(keep & bit))
            m.functions.flags &= static_cast<std::uint16_t>(~bit);
    m.functions.tc = (m.functions.flags & ICM_FN_TC) != 0;

    const std::int16_t inks = m.print_data.ink_num;
    const std::size_t pairs = std::min({static_cast<std::size_t>(std::max<std::int16_t>(r.core_pair_num, 0)),
                                        r.core_pair_first.size(), r.core_pair_second.size()});
    for (std::int16_t j = 0; j < inks; ++j) {
        const auto code = static_cast<std::uint8_t>(inkCodes[j]);
        std::size_t k = 0;
        while (k < pairs && r.core_pair_first[k] != code)
            ++k;
        if (k == pairs)
            return PageFail(icm, ICM_ERR_CORE_PAIR, false);
        m.ink_codes[j] = r.core_pair_second[k];
    }
    if (m.functions.flags & ICM_FN_LAYERS) {
        if (std::int32_t code = LayerGroups(icm))
            return PageFail(icm, code, false);
    } else {
        const int heads = SplitHeads(m) ? 1 : std::max<std::int16_t>(m.heads, 1);
        for (std::int16_t j = 0; j < inks; ++j) {
            m.groups[j] = j;
            for (int k = 0; k < heads; ++k)
                m.colour_codes[j * heads + k] = m.ink_codes[j];
        }
        m.group_num = inks;
        m.members = 1;
    }
    HeadColourCodes(m);
    if (SplitHeads(m)) {
        // Each group's index among the unit's inks selects its nozzle row codes.
        for (std::int16_t g = 0; g < m.group_num; ++g) {
            bool found = false;
            for (std::int16_t c = 0; c < r.ink_num && c < static_cast<std::int16_t>(r.ink_code_table.size());
                 ++c)
                found = found || r.ink_code_table[static_cast<std::size_t>(c)] == m.colour_codes[g];
            if (!found)
                return PageFail(icm, ICM_ERR_NOZZLE_ROW, false);
        }
    }
    // A negative skip would print lines the page does not have.
    const std::int64_t printable = std::int64_t{m.print_data.length} - r.top_skip - r.bottom_skip;
    if (printable < 1 || r.top_skip < 0 || r.bottom_skip < 0)
        return PageFail(icm, ICM_ERR_JOB_VALUE, false);
    m.printable = static_cast<std::int32_t>(printable);
    m.buffered = 0;
    m.next_position = 0;
    m.pass = 0;
    m.schedule_pass = 0;
    m.extended = 0;
    m.end_of_page = 0;
    m.scheduled = m.printable;
    m.plain_lines = 0;
    m.growth.clear();
    m.functions.current = 0;
    for (ICMS_SWITCH_RANGE& range : m.functions.ranges)
        range = {0, INT32_MAX, 0, 0, 0};
    m.matched_inks = 0;
    if ((m.functions.flags & ICM_FN_SIMILAR4) && !noDraw) {
        if (std::int32_t code = MatchSimilarFour(m))
            return PageFail(icm, code, false);
    }

    std::int32_t start = 0;
    if (std::int32_t code = MLE_StartPage(icm->mle, m.printable, inks, m.ink_codes,
                                          static_cast<std::int16_t>(r.bit_length), &start))
        return PageFail(icm, code, false);
    m.page_start_vpos = start;
    {
        // The steps read the passes one by one, and so does a page that grows: else the drawing passes
        // over those standing wholly above the page at once.
        const ICMS_FUNCTION_INFO& f = m.functions;
        MLE_SetPassesWalked(icm->mle,
                            !noDraw && (f.head_switch || ((f.flags & ICM_FN_BLANK_SKIP) && f.blank_skip) ||
                                        ((f.flags & ICM_FN_AUTO_BOTTOM) && f.auto_bottom) ||
                                        m.identifier.paper_source == 3));
    }
    if (std::int32_t code = MLE_CreateSchedulingTable(icm->mle, MLEE_LOGIC_NORMAL, &m.vpos))
        return PageFail(icm, code, true);
    const ICMS_POLMASK_PAGE page = ICM_MaskPage(m);
    if (std::int32_t code = ICM_ReAlloc_POLMaskPattern(&m.masks, m.resource, icm->mle, &page))
        return PageFail(icm, code, true);

    if (!noDraw) {
        ICMS_FUNCTION_INFO& f = m.functions;
        if (f.hcycle)
            *f.hcycle = {};
        if ((f.flags & ICM_FN_AUTO_BOTTOM) && f.auto_bottom) {
            f.auto_bottom->active = 1;
            if (std::int32_t code =
                    MLE_GetAutoBottomRange(icm->mle, &f.auto_bottom->start, &f.auto_bottom->length))
                return PageFail(icm, code, true);
        }
        if ((f.flags & ICM_FN_BLANK_SKIP) && f.blank_skip) {
            f.blank_skip->active = 1;
            f.blank_skip->state = 0;
            if (std::int32_t code = MLE_GetFooterTopPosition(icm->mle, &f.blank_skip->footer_top,
                                                             &f.blank_skip->footer_known))
                return PageFail(icm, code, true);
            if (std::int32_t code = MLE_MakeHeadTable(icm->mle))
                return PageFail(icm, code, true);
        }
        std::int32_t monoRun = 0;
        if ((f.flags & ICM_FN_HEAD_SWITCH) && f.head_switch) {
            StartHeadSwitch(icm);
            monoRun = f.head_switch->upper;
        }
        // The auto-bottom window is known now: a ring too short for it is rebuilt longer, and a
        // window no ring can hold refuses the page.
        // The passes from the first one the auto-lower schedule draws otherwise wait for the page end,
        // their lines in the ring.
        std::int32_t autoStart = INT32_MAX;
        if ((f.flags & ICM_FN_AUTO_BOTTOM) && f.auto_bottom) {
            std::int32_t wait = INT32_MAX, top = INT32_MAX;
            if (std::int32_t code = MLE_GetAutoLowerDivergence(icm->mle, &wait, &top))
                return PageFail(icm, code, true);
            autoStart = std::min(f.auto_bottom->start, top);
        }
        std::int32_t endSpan = 0;
        if (m.identifier.paper_source == 3) {
            if (std::int32_t code = MLE_GetEndSectionSpan(icm->mle, &endSpan))
                return PageFail(icm, code, true);
        }
        const std::int32_t inkSpan = std::max(0, -MLE_GetOffsetNozzleMax(icm->mle));
        const std::int64_t lines = RingLines(m, r.head_height, autoStart, inkSpan, endSpan, true);
        if (lines > icm->rbm->ring_length && lines > kRingMaxLines)
            return PageFail(icm, RBM_ERR_RING, true);
        // The ring's storage is kept from page to page while it holds the lines.
        if (std::int32_t code = RBM_Reserve(icm->rbm, static_cast<std::int32_t>(lines)))
            return PageFail(icm, code, true);
        // The ring of the page with the switches off grows as this one does (within it: fewer lines).
        m.plain_ring = static_cast<std::int32_t>(std::max<std::int64_t>(
            m.plain_ring, RingLines(m, r.head_height, autoStart, inkSpan, endSpan, false)));
        std::int32_t q = 0;
        RBM_StartPage(icm->rbm, leftOffset, (f.flags & ICM_FN_SIMILAR4) ? 1 : 0,
                      static_cast<std::int32_t>(m.matched_inks), static_cast<std::int32_t>(m.colour_inks),
                      monoRun, &q);
        if (q != 0 && m.masks.fixed_kind == 1)
            ICM_ShiftPOLMaskPattern(&m.masks, m.resource, q, m.repeat);
        ICM_StartLedger(icm);
    }
    // Counted once the head-switch record holds its period: before that the count stays 0 and the
    // first pass would be drawn before its lines arrive.
    ICM_Updata_Bufferingarea(icm);
    icm->encoder->StartPage(start);
    if (noDraw) {
        icm->encoder->SetVPos(m.vpos);
        return 0;
    }
    if ((m.functions.flags & ICM_FN_ARC) && m.functions.arc) {
        m.functions.arc->count = 0;
        m.functions.arc->last = start;
        ICM_Calc_ARC_vpos(icm, m.vpos);
    }
    const bool tcNow = m.functions.tc && m.identifier.paper_source == 2 && BitSet(m.option.instruction, 1);
    if (tcNow)
        m.functions.tc = false;
    if (std::int32_t code = icm->encoder->SendInitializeCommand(m.vpos, tcNow))
        return PageFail(icm, code, true);
    return 0;
}

std::int32_t ICM_DrawData(ICM_INSTANCE_DEF* icm, IRACS_RASTERDATA* raster)
{
    ICMS_MAIN_INFO& m = icm->main;
    if (m.state != ICM_PAGE)
        return ICM_ERR_DRAW_STATE;
    if (NoDraw(m))
        return ICM_ERR_NO_DRAW;
    if (!raster)
        return DrawFail(icm, ICM_ERR_NO_RASTER);
    if (!raster->p_buffers || raster->v_size < 1 || raster->v_size > 2 ||
        raster->v_position < m.next_position || raster->next_ink_offset < 0)
        return DrawFail(icm, ICM_ERR_RASTER);
    for (int k = 0; k < raster->v_size; ++k)
        if (!raster->p_buffers[k])
            return DrawFail(icm, ICM_ERR_RASTER);
    // Each ink's h_size bytes must lie inside the line: the ink offset is at least h_size with
    // several inks.
    if (m.print_data.ink_num > 1 && raster->next_ink_offset < m.print_data.h_size)
        return DrawFail(icm, ICM_ERR_RASTER);
    const ICMS_RESOURCE& r = *m.resource;
    const std::int32_t top = r.top_skip;
    const std::int64_t last = std::int64_t{raster->v_position} + raster->v_size;
    if (m.identifier.paper_source == 3) {
        if (last - top > m.printable) {
            const std::int64_t n = std::int64_t{m.print_data.length} - r.top_skip - r.bottom_skip;
            const std::int64_t want = last - top;
            std::int64_t grown = n > 0 ? ((want + n - 1) / n) * n : want;
            if (grown > std::int64_t{INT32_MAX} - top)
                grown = std::int64_t{INT32_MAX} - top;
            if (grown < want)
                return DrawFail(icm, ICM_ERR_RASTER);
            m.printable = static_cast<std::int32_t>(grown);
            m.extended = 1;
            m.growth.push_back({m.buffered, m.printable});
            // The sheet's schedule may have drawn its last pass already (with head switching the
            // needed lines stay those of the switch period's first pass): the page goes on.
            m.end_of_page = 0;
        }
    } else if (m.next_position >= m.print_data.length) {
        return DrawFail(icm, ICM_ERR_RASTER);
    }
    const std::int64_t bottom = std::int64_t{top} + m.printable;
    auto inside = [&](std::int64_t line) { return line >= top && line < bottom; };
    for (std::int64_t line = m.next_position; line < raster->v_position; ++line) {
        if (!inside(line))
            continue;
        if (std::int32_t code = ICM_BeforeStore(icm))
            return DrawFail(icm, code);
        if (std::int32_t code = RBM_SetBlankRasterdata(icm->rbm, m.buffered))
            return DrawFail(icm, code);
        ICM_LedgerFeed(icm, m.buffered);
        ++m.buffered;
        if (std::int32_t code = ICM_Draw_Rasterdata(icm))
            return DrawFail(icm, code);
    }
    for (int k = 0; k < raster->v_size; ++k) {
        if (!inside(std::int64_t{raster->v_position} + k))
            continue;
        std::int32_t flags = 0;
        if (std::int32_t code = ICM_BeforeStore(icm))
            return DrawFail(icm, code);
        if (std::int32_t code = RBM_SetRasterdata(icm->rbm, m.buffered, raster->next_ink_offset,
                                                  raster->p_buffers[k], &flags))
            return DrawFail(icm, code);
        ICM_LedgerFeed(icm, m.buffered);
        ++m.buffered;
        if (m.functions.tc && flags != 0) {
            if (std::int32_t code = icm->encoder->SendTCCommand(m.vpos))
                return DrawFail(icm, code);
            m.functions.tc = false;
        }
        if (std::int32_t code = ICM_Draw_Rasterdata(icm))
            return DrawFail(icm, code);
    }
    m.next_position = static_cast<std::int32_t>(std::min<std::int64_t>(last, INT32_MAX));
    return 0;
}

std::int32_t ICM_EndPage(ICM_INSTANCE_DEF* icm)
{
    ICMS_MAIN_INFO& m = icm->main;
    if (m.state == ICM_DRAW_ERROR) {
        MLE_EndPage(icm->mle);
        m.state = ICM_FAILED;
        // The draw's own failure, not a success.
        return m.draw_error;
    }
    if (m.state != ICM_PAGE)
        return ICM_ERR_END_STATE;
    m.state = ICM_JOB;
    std::int32_t code = 0;
    if (!NoDraw(m)) {
        if (m.identifier.paper_source == 3)
            code = ICM_PlanAtPageEnd(icm);
        while (code == 0 && m.buffered < m.printable) {
            code = ICM_BeforeStore(icm);
            if (code == 0)
                code = RBM_SetBlankRasterdata(icm->rbm, m.buffered);
            ICM_LedgerFeed(icm, m.buffered);
            ++m.buffered;
            if (code == 0)
                code = ICM_Draw_Rasterdata(icm);
        }
        if (code == 0) {
            if (m.identifier.paper_source == 3)
                ICM_Updata_Bufferingarea(icm);
            code = ICM_Draw_Rasterdata(icm);
        }
        if (code == 0)
            code = CheckPageEnd(icm);
        if (code != 0)
            m.state = ICM_FAILED;
    }
    MLE_EndPage(icm->mle);
    return code;
}

std::int32_t ICM_GetValue(ICM_INSTANCE_DEF* icm, std::int32_t kind, void* answer)
{
    ICMS_MAIN_INFO& m = icm->main;
    const bool jobOrPage = m.state == ICM_JOB || m.state == ICM_PAGE;
    const bool page = m.state == ICM_PAGE;
    const bool blankSkip = (m.functions.flags & ICM_FN_BLANK_SKIP) != 0;
    switch (kind) {
    case IRAC_GET_BRS_STARTJOB:
    case IRAC_GET_BRS_STARTPAGE: {
        if (kind == IRAC_GET_BRS_STARTJOB ? !jobOrPage : !page)
            return ICM_ERR_VALUE_STATE;
        if (!MLE_BRS(icm->mle))
            return ICM_ERR_NO_ZERO_MARGIN;
        if (blankSkip)
            return ICM_ERR_BLANK_SKIP;
        auto* z = static_cast<ZEROS_IRAC_INFO*>(answer);
        const std::int32_t startRaster = m.identifier.paper_source == 2 ? m.resource->top_skip : 0;
        if (kind == IRAC_GET_BRS_STARTJOB) {
            ZeroMarginStartJob(icm->mle, startRaster, z);
            return 0;
        }
        return ZeroMarginStartPage(icm->mle, startRaster, m.unit_raster, z);
    }
    case IRAC_GET_LFP_STARTPAGE: {
        if (!page)
            return ICM_ERR_VALUE_STATE;
        if (m.pass > 0)
            return ICM_ERR_PASS_DRAWN;
        auto* l = static_cast<IRACS_LFP_INIT_INFO*>(answer);
        l->top_skip = m.resource->top_skip;
        l->bottom_skip = m.resource->bottom_skip;
        l->nozzle_end_position = MLE_GetNozzleEndPosition(icm->mle);
        l->head_offset = MLE_GetVPos(icm->mle) - MLE_GetHeadTopPosition(icm->mle);
        l->extended = (m.functions.flags & ICM_FN_LFP) ? 1 : 0;
        return 0;
    }
    case IRAC_GET_MIR: {
        if (!page)
            return ICM_ERR_VALUE_STATE;
        if (m.pass > 0)
            return ICM_ERR_PASS_DRAWN;
        IRACS_MIR* mir = nullptr;
        const std::int32_t code = MLE_GetMIR(icm->mle, &mir);
        const std::int32_t rebuild = MLE_MakeHeadTable(icm->mle);
        if (code != 0)
            return code;
        *static_cast<IRACS_MIR**>(answer) = mir;
        return rebuild;
    }
    case IRAC_GET_COLORCODE: {
        if (!jobOrPage)
            return ICM_ERR_VALUE_STATE;
        auto* c = static_cast<IRACS_PXCL_COLORCODE*>(answer);
        if (!c->p_colorcode)
            return ICM_ERR_COLOUR_ARRAY;
        return MLE_GetPXCLColorCode(icm->mle, &c->num, c->p_colorcode, c->room);
    }
    case IRAC_GET_DOTSIZE:
        if (!jobOrPage)
            return ICM_ERR_VALUE_STATE;
        if (!RSC_isPXCLBufferingResourceEnabled(icm->rsc))
            return ICM_ERR_NO_DOT_SIZE;
        *static_cast<std::uint8_t*>(answer) = icm->encoder->GetDotSize();
        return 0;
    case IRAC_GET_MINIMUM_LENGTH:
        if (!page)
            return ICM_ERR_VALUE_STATE;
        return MLE_GetMinLength(icm->mle, static_cast<std::int32_t*>(answer));
    case IRAC_GET_SWITCHING_POSITION: {
        if (!page)
            return ICM_ERR_VALUE_STATE;
        const std::int32_t code = ZeroMarginSwitching(icm->mle, m.unit_raster, m.switching);
        if (code != 0)
            return code;
        auto* s = static_cast<IRACS_SWITCHING_POSITION*>(answer);
        s->num = 2;
        s->p_switching_position = m.switching;
        return 0;
    }
    case IRAC_GET_USE_HEAD: {
        if (!jobOrPage)
            return ICM_ERR_VALUE_STATE;
        if (m.resource->head_byte_num <= 0 || m.resource->head_bytes.empty())
            return ICM_ERR_NO_USE_HEAD;
        auto* u = static_cast<IRACS_USE_HEAD*>(answer);
        u->num = static_cast<std::int32_t>(m.resource->head_bytes.size());
        u->p_enable = m.resource->head_bytes.data();
        return 0;
    }
    case IRAC_GET_PREBUFF_RASTER:
        if (!jobOrPage)
            return ICM_ERR_VALUE_STATE;
        return MLE_GetPreBuffringRasterPos(icm->mle, static_cast<std::int32_t*>(answer));
    default:
        return IRAC_ERR_GET_VALUE;
    }
}

std::int32_t ICM_SetValue(ICM_INSTANCE_DEF* icm, std::int32_t kind, void* value)
{
    ICMS_MAIN_INFO& m = icm->main;
    switch (kind) {
    case IRAC_SET_UNITRASTER: {
        if (m.state != ICM_JOB && m.state != ICM_PAGE)
            return ICM_ERR_SET_STATE;
        const std::uint32_t unit = *static_cast<std::uint32_t*>(value);
        if (unit == 0)
            return ICM_ERR_UNIT_RASTER;
        m.unit_raster = unit;
        return 0;
    }
    case IRAC_SET_LENGTH: {
        if (m.state != ICM_PAGE || m.pass > 0)
            return ICM_ERR_SET_STATE;
        const std::int32_t length = *static_cast<std::int32_t*>(value);
        std::int32_t minimum = 0;
        if (std::int32_t code = MLE_GetMinLength(icm->mle, &minimum))
            return code;
        if (length < minimum)
            return ICM_ERR_LENGTH;
        std::int32_t code = MLE_ReCreateSchedulingTable(icm->mle, length);
        if (code == 0) {
            m.printable = m.scheduled = length;
            m.vpos = MLE_GetVPos(icm->mle);
            const ICMS_POLMASK_PAGE page = ICM_MaskPage(m);
            code = ICM_ReAlloc_POLMaskPattern(&m.masks, m.resource, icm->mle, &page);
        }
        if (code != 0)
            return DrawFail(icm, code);
        ICM_Updata_Bufferingarea(icm);
        return 0;
    }
    default:
        return IRAC_ERR_SET_VALUE;
    }
}

} // namespace wl
