// The pass-scheduling engine: construction with the head geometry, page ink layout, schedules of the
// logic slots, pass stepping and the nozzle information of the current pass.
#include "Mle.h"
#include "ScheduleDetail.h"

#include "lw/Guard.h"

#include <algorithm>
#include <climits>
#include <numeric>

namespace wl {

using namespace sched;

namespace {

const MLES_LOGIC_RESOURCE* FirstLogic(const MLES_RESOURCE& r)
{
    return r.logics.empty() ? nullptr : &r.logics.front();
}

std::int32_t FirstPitch(const MLES_RESOURCE& r)
{
    const MLES_LOGIC_RESOURCE* l = FirstLogic(r);
    return l ? l->nozzle_pitch : 1;
}

int InkIndex(const MLES_RESOURCE& r, std::uint8_t code)
{
    for (std::size_t i = 0; i < r.ink_code.size(); ++i)
        if (r.ink_code[i] == code)
            return static_cast<int>(i);
    return -1;
}

// The correction shift of resource ink i (0 without ink correction).
std::int32_t CorrectionShift(const MLES_WORKAREA& w, int i)
{
    const MLES_RESOURCE& r = *w.resource;
    const std::int32_t c = w.option.correction;
    if (!r.ink_correction || c == 0 || r.ink_position_rate.empty())
        return 0;
    std::int32_t wmax = 0;
    const auto n = std::min<std::size_t>(static_cast<std::size_t>(std::max<int>(r.ink_num, 0)),
                                         r.ink_position_rate.size());
    for (std::size_t k = 0; k < n; ++k)
        wmax = std::max<std::int32_t>(wmax, r.ink_position_rate[k]);
    if (wmax <= 0)
        return 0;
    const std::int32_t rate = static_cast<std::size_t>(i) < r.ink_position_rate.size()
                                  ? r.ink_position_rate[static_cast<std::size_t>(i)]
                                  : wmax;
    const std::int64_t X =
        static_cast<std::int64_t>((wmax - rate) * static_cast<std::int64_t>(c) * 10 / wmax) * r.v_resolution;
    const auto t = static_cast<std::int16_t>(c > 0 ? X / 25400 + 5 : X / 25400 - 5);
    return t / 10;
}

} // namespace

std::int32_t MLE_Constructor(MLE_INSTANCE_DEF** out, IRACS_OPTION* option, QXF_COMMON* common,
                             RSC_INSTANCE_DEF* rsc)
{
    if (!out)
        return MLE_ERR_INSTANCE;
    *out = nullptr;
    if (!option || !common || !rsc)
        return MLE_ERR_ARGUMENT;
    return lw::Guarded<std::int32_t>({MLE_ERR_INSTANCE, MLE_ERR_INSTANCE}, [&]() -> std::int32_t {
        std::unique_ptr<MLES_WORKAREA> w(new MLES_WORKAREA());
        w->option = *option;
        w->common = *common;
        MLES_RESOURCE* res = nullptr;
        RSC_GetMLEResourceData(rsc, &res);
        if (!res || res->head.head_num <= 0 ||
            res->head.nozzle_num.size() != static_cast<std::size_t>(res->head.head_num))
            return MLE_ERR_HEAD_TABLE;
        w->resource = res;
        const int heads = res->head.head_num;
        // The head's nozzles size its geometry arrays and every pass's per-nozzle arrays.
        std::int64_t nozzles = 0;
        for (std::int16_t n : res->head.nozzle_num)
            nozzles += std::max<std::int16_t>(n, 0);
        sched::ModelCount(nozzles, sched::kMaxHeadRasters, MLE_ERR_HEAD_GEOMETRY);
        w->head.heads.assign(static_cast<std::size_t>(heads), MLES_HEAD{});
        w->head.head_value.assign(static_cast<std::size_t>(heads), 0);
        w->head.head_start.assign(static_cast<std::size_t>(heads), 0);
        if (heads >= 2) {
            if (res->head.overlap_nozzle_num.size() + 1 != static_cast<std::size_t>(heads))
                return MLE_ERR_HEAD_GEOMETRY;
            w->head.overlap_buffers.resize(static_cast<std::size_t>(heads - 1));
            w->head.overlap_ranges.resize(static_cast<std::size_t>(heads - 1));
            for (int i = 0; i + 1 < heads; ++i) {
                const auto k = static_cast<std::size_t>(i);
                const std::int32_t n = res->head.nozzle_num[k];
                const std::int32_t ov = res->head.overlap_nozzle_num[k];
                if (ov < 0 || ov > n)
                    return MLE_ERR_HEAD_GEOMETRY;
                w->head.head_start[k + 1] = w->head.head_start[k] + n - ov;
                if (ov > 0) {
                    w->head.overlap_ranges[k] = {w->head.head_start[k + 1], w->head.head_start[k] + n};
                    w->head.overlap_buffers[k].assign(static_cast<std::size_t>(ov), 0);
                }
            }
        }
        *out = w.release();
        return 0;
    });
}

void MLE_Destructor(MLE_INSTANCE_DEF* mle)
{
    delete mle;
}

std::int32_t MLE_StartPage(MLE_INSTANCE_DEF* mle, std::int32_t length, std::int16_t inkNum,
                           const std::uint8_t* inkCodes, std::int16_t, std::int32_t* headTop)
{
    if (!mle || inkNum < 0 || inkNum > kMleMaxInks || (inkNum > 0 && !inkCodes))
        return MLE_ERR_ARGUMENT;
    MLES_WORKAREA& w = *mle;
    const MLES_RESOURCE& r = *w.resource;
    w.auto_bottom_end = 0;
    w.auto_lower.valid = false;
    w.logic_copies.clear();
    w.kept_schedules.clear();
    w.built_inputs.clear();
    w.aside_schedules.clear();
    w.built.valid = false;
    w.head_of.valid = false;
    w.pass = 0;
    w.layout = MLES_OFFSET{};
    w.schedule = MLES_WL_LOGIC{};
    w.scheduled = false;
    w.page = false;
    w.described_head = -1;
    w.schedule.page_length = length;
    w.schedule.printable_end = length;
    w.schedule.printable_first = 0;
    MLES_OFFSET& o = w.layout;
    o.page_ink_num = inkNum;
    const RSCS_LAYER_INK_TABLE* t = (r.source_flags & 0x40) ? r.layer_ink_table : nullptr;
    for (int i = 0; i < inkNum; ++i) {
        std::uint8_t head = inkCodes[i];
        std::int16_t layer = 0;
        if (t) {
            int at = -1;
            for (int k = 0; k < t->count && at < 0; ++k)
                if (t->colour[static_cast<std::size_t>(k)] == inkCodes[i])
                    at = k;
            if (at < 0)
                return MLE_ERR_NO_HEAD_INK;
            head = t->head_ink[static_cast<std::size_t>(at)];
            layer = t->layer[static_cast<std::size_t>(at)];
        }
        int d = -1;
        for (int k = 0; t && k < o.distinct_num && d < 0; ++k)
            if (o.head_ink[k] == head)
                d = k;
        if (d < 0) {
            d = o.distinct_num++;
            o.head_ink[d] = head;
        }
        o.distinct_of[i] = static_cast<std::int16_t>(d);
        o.layer[i] = layer;
    }
    std::int32_t resOffset[kMleMaxInks] = {};
    std::int32_t largest = INT32_MIN, smallest = INT32_MAX;
    for (int d = 0; d < o.distinct_num; ++d) {
        const int at = InkIndex(r, o.head_ink[d]);
        if (at < 0 || static_cast<std::size_t>(at) >= r.ink_nozzle_offset.size())
            return MLE_ERR_NO_HEAD_INK;
        resOffset[d] = r.ink_nozzle_offset[static_cast<std::size_t>(at)];
        std::int32_t off = -resOffset[d];
        o.min_negated = static_cast<std::int16_t>(std::min<std::int32_t>(o.min_negated, off));
        off += CorrectionShift(w, at);
        o.offset[d] = static_cast<std::int16_t>(off);
        if (off > largest) {
            largest = off;
            o.max_index = static_cast<std::int16_t>(d);
        }
        if (off < smallest) {
            smallest = off;
            o.min_index = static_cast<std::int16_t>(d);
        }
    }
    for (int d = 0; d < o.distinct_num; ++d)
        o.offset[d] = static_cast<std::int16_t>(o.offset[d] - largest);
    if (inkNum > 1) {
        const std::int32_t pitch = FirstPitch(r);
        std::int32_t hi = INT32_MIN, lo = INT32_MAX;
        for (int i = 0; i < inkNum; ++i) {
            const std::int32_t pos = o.layer[i] * pitch + o.offset[o.distinct_of[i]];
            if (pos > hi) {
                hi = pos;
                o.top_ink = static_cast<std::int16_t>(i);
            }
            if (pos < lo) {
                lo = pos;
                o.bottom_ink = static_cast<std::int16_t>(i);
            }
        }
    }
    for (int d = 0; d < o.distinct_num; ++d) {
        std::int16_t rank = 0;
        for (int k = 0; k < o.distinct_num; ++k) {
            bool lower = resOffset[k] < resOffset[d];
            for (int m = 0; lower && m < k; ++m)
                if (resOffset[m] == resOffset[k])
                    lower = false;
            rank = static_cast<std::int16_t>(rank + (lower ? 1 : 0));
        }
        o.rank[d] = rank;
    }
    w.page = true;
    if (headTop)
        *headTop = MLE_GetHeadTopPosition(mle);
    return 0;
}

std::int32_t MLE_GetHeadTopPosition(MLE_INSTANCE_DEF* mle)
{
    if (!mle)
        return 0;
    const MLES_WORKAREA& w = *mle;
    const MLES_RESOURCE& r = *w.resource;
    const MLES_OFFSET& o = w.layout;
    std::int32_t pos = r.head_top_position;
    if (r.source_mode != 7)
        return pos;
    const RSCS_LAYER_INK_TABLE* t = (r.source_flags & 0x40) ? r.layer_ink_table : nullptr;
    if (!t)
        return pos + o.min_negated - o.offset[o.min_index];
    const std::int32_t pitch = FirstPitch(r);
    std::int32_t best = 0;
    for (int k = 0; k < t->count; ++k) {
        const int at = InkIndex(r, t->head_ink[static_cast<std::size_t>(k)]);
        const std::int32_t off = at >= 0 && static_cast<std::size_t>(at) < r.ink_nozzle_offset.size()
                                     ? r.ink_nozzle_offset[static_cast<std::size_t>(at)]
                                     : 0;
        best = std::max(best, t->layer[static_cast<std::size_t>(k)] * pitch - off);
    }
    return pos + best - o.layer[o.top_ink] * pitch - o.offset[o.distinct_of[o.top_ink]];
}

namespace {

// Frees the schedule; the page length and printable range stay.
void ResetSchedule(MLES_WORKAREA& w)
{
    MLES_WL_LOGIC fresh;
    fresh.page_length = w.schedule.page_length;
    fresh.printable_first = w.schedule.printable_first;
    fresh.printable_end = w.schedule.printable_end;
    w.schedule = std::move(fresh);
    w.built.valid = false;
    w.scheduled = false;
    w.described_head = -1;
}

void AddToStarts(MLES_WL_LOGIC& s, std::int32_t value)
{
    for (MLES_LAYER_WORK& y : s.layers)
        if (y.start_position >= 0) {
            y.start_position += value;
            y.from_top = true;
        }
}

// The schedule of logic idx as its build starts: the logic copied, its layers copied into the layer
// work, every other field as a fresh schedule has it.
const MLES_WL_LOGIC& LogicCopy(MLES_WORKAREA& w, std::int16_t idx)
{
    const MLES_RESOURCE& r = *w.resource;
    if (w.logic_copies.size() != r.logics.size())
        w.logic_copies.resize(r.logics.size());
    auto& c = w.logic_copies[static_cast<std::size_t>(idx)];
    if (!c.made) {
        MLES_WL_LOGIC& s = c.schedule;
        s = MLES_WL_LOGIC{};
        s.logic = &r.logics[static_cast<std::size_t>(idx)];
        s.layers.reserve(s.logic->layers.size());
        for (const MLES_LAYER& y : s.logic->layers) {
            MLES_LAYER_WORK copy;
            static_cast<MLES_LAYER&>(copy) = y;
            s.layers.push_back(std::move(copy));
        }
        c.made = true;
    }
    return c.schedule;
}

std::int32_t Total(const MLES_WL_LOGIC& s)
{
    std::int32_t t = 0;
    for (std::int32_t c : s.count)
        t += c;
    return t;
}

using ScheduleInputs = MLES_WORKAREA::ScheduleInputs;
using KeptSchedule = MLES_WORKAREA::KeptSchedule;

// The memory a kept schedule takes: its vectors' elements and their allocations.
std::size_t ScheduleBytes(const MLES_WL_LOGIC& s)
{
    std::size_t n = sizeof(KeptSchedule);
    auto add = [&](const auto& v) { n += v.size() * sizeof(v[0]) + 2 * sizeof(void*); };
    add(s.ftrans);
    add(s.footer);
    add(s.delta);
    add(s.dummy.values);
    add(s.dummy.cut);
    add(s.layers);
    for (const MLES_LAYER_WORK& y : s.layers) {
        add(y.feed);
        add(y.nozzle_range);
        add(y.list_1);
        add(y.list_2);
        add(y.pol_no);
    }
    return n;
}

// The fewest passes of a schedule kept (a build walks its passes; a copy costs its layers and tables
// whatever the passes: a short schedule is built again as cheaply), the most schedules kept over a page,
// the most memory they take together (a long page's footer and fixed-transport tables can be large: such
// a schedule is built each time), and the builds whose inputs are looked up for a second coming.
constexpr std::int32_t kKeptPasses = 64;
constexpr std::size_t kKeptSchedules = 16;
constexpr std::size_t kKeptScheduleBytes = std::size_t{16} << 20;
constexpr std::size_t kBuiltInputs = 64;
// The most schedules moved aside, and the most memory one may take (a larger one is not kept aside).
constexpr std::size_t kAsideSchedules = 8;
constexpr std::size_t kAsideScheduleBytes = kKeptScheduleBytes / kAsideSchedules;

// The schedule of inputs `in` as its build left it, where it is in use or aside: one aside is moved back
// into use (the one in use moved aside in its place, where it is as built); false where there is none.
bool TakeAside(MLES_WORKAREA& w, const ScheduleInputs& in, std::uint64_t build)
{
    MLES_WL_LOGIC& s = w.schedule;
    bool found = w.built.valid && w.built.inputs == in;
    for (auto a = w.aside_schedules.begin(); !found && a != w.aside_schedules.end(); ++a) {
        if (!a->built.valid || !(a->built.inputs == in))
            continue;
        std::swap(s, a->schedule);
        std::swap(w.built, a->built);
        a->used = build;
        found = true;
    }
    if (found) {
        s.page_length = in.length;
        s.printable_first = in.first;
        s.printable_end = in.end;
        s.passes_walked = in.walked;
        s.dummy.kept_end = w.built.kept_end;
        s.dummy.kept_step = w.built.kept_step;
    }
    return found;
}

// Before a build into the storage of the schedule in use: the schedule moved aside where it is as built,
// into the place of the least recently used one, whose storage the build takes.
void PutAside(MLES_WORKAREA& w, std::uint64_t build)
{
    if (!w.built.valid)
        return;
    w.built.valid = false;
    if (ScheduleBytes(w.schedule) > kAsideScheduleBytes)
        return;
    std::vector<MLES_WORKAREA::AsideSchedule>& aside = w.aside_schedules;
    const std::int32_t code = lw::Guarded<std::int32_t>({1, 1}, [&] {
        if (aside.size() < kAsideSchedules)
            aside.emplace_back();
        return 0;
    });
    if (code || aside.empty())
        return;
    MLES_WORKAREA::AsideSchedule& to = *std::min_element(
        aside.begin(), aside.end(), [](const auto& a, const auto& b) { return a.used < b.used; });
    std::swap(w.schedule, to.schedule);
    to.built = w.built;
    to.built.valid = true;
    to.used = build;
}

// After a build from `in` (its number `build`): keeps the schedule where the same inputs were built
// before, in the storage of the least recently taken one where the count or the memory would pass the
// bounds; else notes the inputs.
void KeepSchedule(MLES_WORKAREA& w, const ScheduleInputs& in, std::uint64_t build)
{
    if (Total(w.schedule) < kKeptPasses)
        return;
    std::vector<ScheduleInputs>& built = w.built_inputs;
    if (std::find(built.begin(), built.end(), in) == built.end()) {
        if (built.size() < kBuiltInputs)
            built.push_back(in);
        else
            built[static_cast<std::size_t>(build % kBuiltInputs)] = in;
        return;
    }
    std::vector<KeptSchedule>& kept = w.kept_schedules;
    const std::size_t bytes = ScheduleBytes(w.schedule);
    if (bytes > kKeptScheduleBytes)
        return;
    std::size_t total = bytes;
    for (const KeptSchedule& k : kept)
        total += k.bytes;
    auto oldest = [&] {
        return std::min_element(kept.begin(), kept.end(),
                                [](const KeptSchedule& a, const KeptSchedule& b) { return a.used < b.used; });
    };
    while (kept.size() > 1 && (kept.size() > kKeptSchedules || total > kKeptScheduleBytes)) {
        const auto o = oldest();
        total -= o->bytes;
        kept.erase(o);
    }
    const std::int32_t code = lw::Guarded<std::int32_t>({1, 1}, [&] {
        KeptSchedule& to =
            kept.size() < kKeptSchedules && total <= kKeptScheduleBytes ? kept.emplace_back() : *oldest();
        to.inputs = in;
        to.used = build;
        to.bytes = 0;
        to.schedule = w.schedule;
        to.bytes = bytes;
        return 0;
    });
    if (code)
        kept.clear();
}

// Builds the slot's logic for the page length and printable range in use, its start positions moved by
// shift when shifted: a schedule built from the same inputs before during the page is copied, else the
// logic is copied and built; either into the storage of the schedule in use.
std::int32_t BuildSchedule(MLES_WORKAREA& w, std::int16_t slot, bool shifted, std::int32_t shift)
{
    const MLES_RESOURCE& r = *w.resource;
    const std::int16_t idx = r.logic_index[slot < 0 ? 0 : slot];
    if (idx < 0 || idx >= static_cast<std::int16_t>(r.logics.size())) {
        ResetSchedule(w);
        return MLE_ERR_NO_LOGIC;
    }
    MLES_WL_LOGIC& s = w.schedule;
    const std::int32_t length = s.page_length, first = s.printable_first, end = s.printable_end;
    w.scheduled = false;
    w.described_head = -1;
    ScheduleInputs in;
    in.logic = idx;
    in.shifted = shifted;
    in.shift = shifted ? shift : 0;
    in.length = length;
    in.first = first;
    in.end = end;
    in.walked = w.passes_walked;
    const std::uint64_t build = ++w.schedule_builds;
    if (TakeAside(w, in, build)) {
        SizeHeadArrays(s, r, w.head);
        w.scheduled = true;
        return 0;
    }
    PutAside(w, build);
    for (KeptSchedule& k : w.kept_schedules) {
        if (!(k.inputs == in))
            continue;
        const std::int32_t code = lw::Guarded<std::int32_t>({MLE_ERR_LAYER_COPY, MLE_ERR_LAYER_COPY}, [&] {
            s = k.schedule;
            SizeHeadArrays(s, r, w.head);
            return 0;
        });
        if (code) {
            w.kept_schedules.clear();
            ResetSchedule(w);
            return code;
        }
        k.used = build;
        w.scheduled = true;
        w.built = {true, in, s.dummy.kept_end, s.dummy.kept_step};
        return 0;
    }
    std::int32_t code = lw::Guarded<std::int32_t>({MLE_ERR_LAYER_COPY, MLE_ERR_LAYER_COPY}, [&] {
        s = LogicCopy(w, idx);
        return 0;
    });
    if (code) {
        w.logic_copies.clear();
        ResetSchedule(w);
        return code;
    }
    s.page_length = length;
    s.printable_first = first;
    s.printable_end = end;
    if (shifted)
        AddToStarts(s, shift);
    s.passes_walked = w.passes_walked;
    s.build_work = 0;
    code = CreateSchedule(&s, &w.common, length, &w.layout, &w.head, &r, 1);
    w.build_work += s.build_work;
    if (code)
        return code;
    w.scheduled = true;
    w.built = {true, in, s.dummy.kept_end, s.dummy.kept_step};
    KeepSchedule(w, in, build);
    return 0;
}

// The table of the pass in the head: made, or kept where the head holds it already and the pass's
// section gets the same table whatever table came before (counted as made alike).
bool HeadTable(MLES_WORKAREA& w, std::int32_t pass)
{
    w.described_head = -1;
    if (w.head_of.valid && w.head_of.build == w.schedule_builds && w.head_of.pass == pass && w.scheduled) {
        i64 q = 0;
        if (TableStandsAlone(w.schedule, SectionOfPass(w.schedule, pass, &q))) {
            ++w.head_tables;
            return true;
        }
    }
    const bool made = MakeHeadTable(&w, pass);
    w.head_of = {made, w.schedule_builds, pass};
    return made;
}

// The schedule in use, its head and slot put back after a look at other schedules: the schedule is no
// longer taken as its build's, nor the head's table as the one HeadTable noted.
void PutBack(MLES_WORKAREA& w, const MLES_WL_LOGIC& saved, const MLES_VIRTUAL_HEAD& head, std::int16_t slot)
{
    w.schedule = saved;
    w.built.valid = false;
    w.head = head;
    w.head_of.valid = false;
    w.slot = slot;
    w.scheduled = true;
    w.described_head = -1;
}

// Builds the slot's logic with the logic shift: added to the start positions for slots 0 to 2, and
// for the auto-lower slot when positive.
std::int32_t BuildShifted(MLES_WORKAREA& w, std::int16_t slot)
{
    w.slot = slot;
    return BuildSchedule(w, slot,
                         (slot >= 0 && slot <= 2) || (slot == MLEE_LOGIC_AUTO_LOWER && w.logic_shift > 0),
                         w.logic_shift);
}

} // namespace

std::int32_t MLE_CreateSchedulingTable(MLE_INSTANCE_DEF* mle, std::int16_t slot, std::int32_t* vpos)
{
    if (!mle || !mle->page || slot < 0 || slot > 3)
        return MLE_ERR_ARGUMENT;
    MLES_WORKAREA& w = *mle;
    w.slot = slot;
    w.logic_shift = 0;
    const std::int32_t code = BuildSchedule(w, slot, false, 0);
    if (code)
        return code;
    if (!HeadTable(w, w.pass))
        return MLE_ERR_CREATE;
    w.vpos = w.head.position;
    for (const MLES_LAYER_WORK& y : w.schedule.layers) {
        if (y.kind == 0 || y.kind == 1) {
            w.vpos = y.start_position;
            break;
        }
    }
    if (vpos)
        *vpos = w.vpos;
    return 0;
}

std::int32_t MLE_ChangeWarpLaceLogic(MLE_INSTANCE_DEF* mle, std::int16_t slot, std::int32_t value,
                                     std::int32_t* vpos)
{
    if (!mle || !mle->page || slot < -1 || slot > 3)
        return MLE_ERR_ARGUMENT;
    MLES_WORKAREA& w = *mle;
    if (slot == MLEE_LOGIC_AUTO_LOWER)
        w.schedule.page_length = w.auto_bottom_end;
    else if (slot == MLEE_LOGIC_LENGTH)
        w.schedule.page_length = w.schedule.printable_end = value;
    if (slot >= 0 && slot <= 2) {
        w.logic_shift = value;
        w.pass = 0;
    }
    // A new length rebuilds the logic in use with its shift: a page that grows after a jump keeps
    // the jumped schedule's positions.
    if (std::int32_t code = BuildShifted(w, slot == MLEE_LOGIC_LENGTH ? w.slot : slot))
        return code;
    // The auto-lower schedule is shorter when its range ends inside the page; it may end before the pass the
    // page has reached: no pass is left to build, the position stays and the next MLE_Next ends the page.
    if (slot == MLEE_LOGIC_AUTO_LOWER && w.pass > Total(w.schedule) - 1) {
        if (vpos)
            *vpos = w.vpos;
        return 0;
    }
    if (!HeadTable(w, w.pass))
        return MLE_ERR_CHANGE;
    w.vpos = w.head.position;
    if (vpos)
        *vpos = w.vpos;
    return 0;
}

namespace {

// What a pass prints: its place and the nozzles it uses, with their layers and masks.
struct PassPrint
{
    std::int32_t position, first, last, base;
    std::vector<MLES_HEAD> heads;
    std::vector<std::int16_t> pol;
    std::vector<std::uint8_t> state;
    bool operator==(const PassPrint& o) const
    {
        if (position != o.position || first != o.first || last != o.last || base != o.base ||
            heads.size() != o.heads.size() || pol != o.pol || state != o.state)
            return false;
        for (std::size_t i = 0; i < heads.size(); ++i)
            if (heads[i].value_1 != o.heads[i].value_1 || heads[i].value_2 != o.heads[i].value_2 ||
                heads[i].first != o.heads[i].first || heads[i].last != o.heads[i].last)
                return false;
        return true;
    }
};

PassPrint HeadPrint(const MLES_VIRTUAL_HEAD& h)
{
    return {h.position, h.first_in_use, h.last_in_use, h.nozzle_base, h.heads, h.pol, h.state};
}

// The memory a kept pass takes, its three allocations' overhead with it.
std::size_t PrintBytes(const PassPrint& p)
{
    return sizeof(PassPrint) + 3 * 2 * sizeof(void*) + p.heads.size() * sizeof(MLES_HEAD) +
           p.pol.size() * sizeof(std::int16_t) + p.state.size();
}

// The most the passes of a schedule kept for a comparison with another may take: a tall head over many
// passes would take gigabytes (tens of thousands of passes of thousands of nozzles).
constexpr std::size_t kKeptPassBytes = std::size_t{64} << 20;

// A schedule's passes from `first` on, each table built after the one before, kept for a comparison with
// another schedule's: those past the budget are not kept but built again in turn from the table of the
// last kept one, with the schedule noted before the other is built.
class KeptPasses
{
public:
    explicit KeptPasses(std::int32_t first) : first_(first) {}
    void Add(const MLES_VIRTUAL_HEAD& h)
    {
        if (bytes_ > kKeptPassBytes)
            return;
        kept_.push_back(HeadPrint(h));
        bytes_ += PrintBytes(kept_.back());
        if (bytes_ > kKeptPassBytes)
            head_ = h;
    }
    void KeepSchedule(const MLES_WL_LOGIC& s)
    {
        if (bytes_ > kKeptPassBytes)
            schedule_ = s;
    }
    // Pass p (taken in turn past the kept ones), w holding the other schedule.
    const PassPrint& At(MLES_WORKAREA& w, std::int32_t p)
    {
        const std::int64_t k = std::int64_t{p} - first_;
        if (k < static_cast<std::int64_t>(kept_.size()))
            return kept_[static_cast<std::size_t>(k)];
        if (p == againPass_)
            return again_;
        againPass_ = p;
        std::swap(w.schedule, schedule_);
        std::swap(w.head, head_);
        w.head_of.valid = false;
        const bool scheduled = w.scheduled;
        w.scheduled = true;
        HeadTable(w, p);
        again_ = HeadPrint(w.head);
        w.scheduled = scheduled;
        std::swap(w.schedule, schedule_);
        std::swap(w.head, head_);
        w.head_of.valid = false;
        return again_;
    }

private:
    std::int32_t first_;
    std::vector<PassPrint> kept_;
    std::size_t bytes_ = 0;
    MLES_VIRTUAL_HEAD head_;
    MLES_WL_LOGIC schedule_;
    PassPrint again_;
    std::int32_t againPass_ = -1;
};

} // namespace

std::int32_t MLE_GetAutoLowerDivergence(MLE_INSTANCE_DEF* mle, std::int32_t* pass, std::int32_t* top)
{
    if (!mle || !pass || !top || !mle->page || !mle->scheduled)
        return MLE_ERR_ARGUMENT;
    MLES_WORKAREA& w = *mle;
    auto& c = w.auto_lower;
    if (!(c.valid && c.slot == w.slot && c.shift == w.logic_shift && c.length == w.schedule.page_length &&
          c.end == w.auto_bottom_end)) {
        const MLES_WL_LOGIC saved = w.schedule;
        const MLES_VIRTUAL_HEAD savedHead = w.head;
        const std::int16_t slot = w.slot;
        // The schedule in use's passes, then the lower one's compared with them in turn.
        KeptPasses now(0);
        std::int32_t built = 0;
        for (const std::int32_t total = Total(w.schedule); built < total && HeadTable(w, built); ++built)
            now.Add(w.head);
        now.KeepSchedule(saved);
        w.schedule.page_length = w.auto_bottom_end;
        const std::int32_t lowerTotal = BuildShifted(w, MLEE_LOGIC_AUTO_LOWER) == 0 ? Total(w.schedule) : 0;
        // The lower schedule's passes up to the first that fails.
        std::int32_t p = 0;
        bool lower = false;
        for (;; ++p) {
            lower = p < lowerTotal && HeadTable(w, p);
            if (!lower || p >= built || !(now.At(w, p) == HeadPrint(w.head)))
                break;
        }
        c = {true, slot, w.logic_shift, saved.page_length, w.auto_bottom_end, INT32_MAX, INT32_MAX};
        if (p < built || lower) {
            c.pass = p;
            std::int64_t at = INT64_MAX;
            if (p < built)
                at = now.At(w, p).position;
            if (lower)
                at = std::min<std::int64_t>(at, w.head.position);
            c.top = static_cast<std::int32_t>(
                std::clamp<std::int64_t>(at + w.layout.offset[w.layout.min_index], INT32_MIN, INT32_MAX));
        }
        PutBack(w, saved, savedHead, slot);
    }
    *pass = c.pass;
    *top = c.top;
    return 0;
}

std::int32_t MLE_SameStartAtLengths(MLE_INSTANCE_DEF* mle, std::int32_t shorter, std::int32_t longer,
                                    std::uint8_t* same)
{
    if (!mle || !same || !mle->page || !mle->scheduled)
        return MLE_ERR_ARGUMENT;
    MLES_WORKAREA& w = *mle;
    const MLES_WL_LOGIC saved = w.schedule;
    const MLES_VIRTUAL_HEAD savedHead = w.head;
    const std::int16_t slot = w.slot;
    const std::int32_t from = w.pass;
    // The shorter schedule's passes from the one in use up to its end section, then the longer one's
    // compared with them until the first that differs.
    KeptPasses passes(from);
    std::int32_t count = 0;
    bool equal = false;
    w.schedule.page_length = w.schedule.printable_end = shorter;
    if (BuildShifted(w, slot) == 0) {
        const MLES_WL_LOGIC& s = w.schedule;
        const std::int32_t end = std::min(s.count[MLE_C0] + s.count[MLE_C1] + s.count[MLE_C2], Total(s));
        equal = true;
        for (std::int32_t p = from; equal && p < end; ++p, ++count) {
            equal = HeadTable(w, p);
            passes.Add(w.head);
        }
        passes.KeepSchedule(w.schedule);
        w.schedule.page_length = w.schedule.printable_end = longer;
        equal = equal && BuildShifted(w, slot) == 0 && from + std::int64_t{count} <= Total(w.schedule);
        for (std::int32_t p = from; equal && p < from + count; ++p)
            equal = HeadTable(w, p) && passes.At(w, p) == HeadPrint(w.head);
    }
    PutBack(w, saved, savedHead, slot);
    *same = equal ? 1 : 0;
    return 0;
}

MLES_LOGIC_STATE MLE_GetLogicState(const MLE_INSTANCE_DEF* mle)
{
    if (!mle)
        return MLES_LOGIC_STATE{};
    const MLES_WL_LOGIC& s = mle->schedule;
    return MLES_LOGIC_STATE{mle->slot,     mle->logic_shift,  mle->pass,
                            s.page_length, s.printable_first, s.printable_end};
}

std::int32_t MLE_ResumeLogic(MLE_INSTANCE_DEF* mle, const MLES_LOGIC_STATE& state, std::int32_t* vpos)
{
    if (!mle || !mle->page || state.slot < 0 || state.slot > 3)
        return MLE_ERR_ARGUMENT;
    MLES_WORKAREA& w = *mle;
    w.logic_shift = state.shift;
    if (state.length > 0) {
        w.schedule.page_length = state.length;
        w.schedule.printable_first = state.first;
        w.schedule.printable_end = state.end;
    }
    if (std::int32_t code = BuildShifted(w, state.slot))
        return code;
    w.pass = state.pass;
    if (w.pass <= Total(w.schedule) - 1) {
        if (!HeadTable(w, w.pass))
            return MLE_ERR_CHANGE;
        w.vpos = w.head.position;
    }
    if (vpos)
        *vpos = w.vpos;
    return 0;
}

std::unique_ptr<MLE_INSTANCE_DEF> MLE_PageApart(const MLE_INSTANCE_DEF* mle, const MLES_LOGIC_STATE& at)
{
    if (!mle || !mle->page)
        return nullptr;
    std::unique_ptr<MLE_INSTANCE_DEF> apart;
    const std::int32_t code = lw::Guarded<std::int32_t>({1, 1}, [&] {
        apart.reset(new MLES_WORKAREA());
        MLES_WORKAREA& w = *apart;
        w.option = mle->option;
        w.common = mle->common;
        w.resource = mle->resource;
        w.auto_bottom_end = mle->auto_bottom_end;
        w.layout = mle->layout;
        w.page = true;
        w.passes_walked = mle->passes_walked;
        // The geometry (head starts, overlaps); the per-nozzle arrays are sized and cleared by a build.
        w.head = mle->head;
        w.schedule.page_length = at.length;
        w.schedule.printable_first = at.first;
        w.schedule.printable_end = at.end;
        return 0;
    });
    if (code)
        apart.reset();
    return apart;
}

std::int32_t MLE_GetStartSectionPasses(MLE_INSTANCE_DEF* mle)
{
    if (!mle || !mle->scheduled)
        return 0;
    const MLES_WL_LOGIC& s = mle->schedule;
    return s.count[MLE_C0] + s.count[MLE_C1];
}

namespace {

// The normal passes whose tables the end sections decide, as a count of the last ones: those sharing
// rasters with the second normal passes (their nozzles reach its first pass), whose anchor moves with the
// page's length. A page that grows draws them otherwise: they end the page with the end sections.
std::int32_t NormalPassesEndingPage(const MLES_WL_LOGIC& s, std::int32_t* top)
{
    *top = INT32_MAX;
    const MLES_LAYER_WORK* n = LayerAt(s, s.k1);
    if (s.count[MLE_C3] <= 0 || !n || n->step_num <= 0)
        return 0;
    const i64 reach = static_cast<i64>(s.max_nozzle) * s.logic->nozzle_pitch;
    std::int32_t passes = 0;
    for (i64 q = s.count[MLE_C2] - 1; q >= 0; --q, ++passes) {
        const i64 at = WalkPos(*n, n->start_position, q);
        if (at + reach <= s.section_start[MLE_C3])
            break;
        *top = static_cast<std::int32_t>(std::clamp<i64>(at, INT32_MIN, INT32_MAX));
    }
    return passes;
}

std::int32_t EndSectionTop(const MLES_WL_LOGIC& s)
{
    std::int32_t top = INT32_MAX;
    for (int c = MLE_C3; c < MLE_SECTIONS; ++c)
        if (s.count[c] > 0)
            top = std::min(top, s.section_start[c]);
    std::int32_t normal = INT32_MAX;
    NormalPassesEndingPage(s, &normal);
    return std::min(top, normal);
}

} // namespace

std::int32_t MLE_IsEndSectionPass(MLE_INSTANCE_DEF* mle)
{
    if (!mle || !mle->scheduled)
        return 0;
    const MLES_WL_LOGIC& s = mle->schedule;
    std::int32_t top = 0;
    const std::int32_t normal = NormalPassesEndingPage(s, &top);
    return mle->pass >= s.count[MLE_C0] + s.count[MLE_C1] + s.count[MLE_C2] - normal ? 1 : 0;
}

namespace {

std::int64_t PatternCycle(const MLES_PATTERN& p)
{
    std::int64_t sum = 0;
    for (std::int16_t v : p.tables[0])
        sum += v;
    return sum;
}

} // namespace

std::int32_t MLE_GetEndSectionSpan(MLE_INSTANCE_DEF* mle, std::int32_t* span)
{
    if (!mle || !span || !mle->scheduled)
        return MLE_ERR_ARGUMENT;
    MLES_WORKAREA& w = *mle;
    *span = 0;
    if (EndSectionTop(w.schedule) == INT32_MAX)
        return 0;
    // The anchors repeat once the length has run through the patterns' cycles together (the least common
    // multiple of their cycles: one pattern's anchor may take its largest span at a length another's
    // does not); every length of that period is tried, up to 256, since a jump shifts the layers as much as
    // growth lengthens the page.
    const MLES_LOGIC_RESOURCE& l = *w.schedule.logic;
    std::int64_t cycle = 1;
    for (const MLES_PATTERN* p : {&l.pattern_a, &l.pattern_b, &l.pattern_c})
        if (const std::int64_t c = PatternCycle(*p); c > 0)
            cycle = std::min<std::int64_t>(std::lcm(cycle, c), 256);
    const std::int32_t length = w.schedule.page_length, first = w.schedule.printable_first,
                       end = w.schedule.printable_end, pass = w.pass;
    std::int64_t most = 0;
    for (std::int64_t k = 0; k < cycle; ++k) {
        const std::int64_t l = length + k;
        if (l > INT32_MAX / 4)
            break;
        w.schedule.page_length = w.schedule.printable_end = static_cast<std::int32_t>(l);
        if (BuildShifted(w, w.slot) != 0)
            continue;
        const std::int32_t top = EndSectionTop(w.schedule);
        if (top != INT32_MAX)
            most = std::max(most, l - top);
    }
    w.schedule.page_length = length;
    w.schedule.printable_first = first;
    w.schedule.printable_end = end;
    if (std::int32_t code = BuildShifted(w, w.slot))
        return code;
    w.pass = pass;
    if (w.pass <= Total(w.schedule) - 1 && !HeadTable(w, w.pass))
        return MLE_ERR_MAKE;
    *span = static_cast<std::int32_t>(std::min<std::int64_t>(most, INT32_MAX / 4));
    return 0;
}

std::int32_t MLE_IsPastLastPass(MLE_INSTANCE_DEF* mle)
{
    return mle && mle->scheduled && mle->pass > Total(mle->schedule) - 1 ? 1 : 0;
}

std::int32_t MLE_ReCreateSchedulingTable(MLE_INSTANCE_DEF* mle, std::int32_t length)
{
    if (!mle || !mle->page)
        return MLE_ERR_ARGUMENT;
    MLES_WORKAREA& w = *mle;
    w.schedule.page_length = w.schedule.printable_end = length;
    const std::int32_t code = BuildSchedule(w, 0, false, 0);
    if (code)
        return code;
    if (!HeadTable(w, w.pass))
        return MLE_ERR_RECREATE;
    w.vpos = w.head.position;
    return 0;
}

std::int32_t MLE_EndPage(MLE_INSTANCE_DEF* mle)
{
    if (!mle)
        return MLE_ERR_ARGUMENT;
    mle->schedule = MLES_WL_LOGIC{};
    mle->built.valid = false;
    mle->head_of.valid = false;
    mle->aside_schedules.clear();
    mle->logic_copies.clear();
    mle->kept_schedules.clear();
    mle->built_inputs.clear();
    mle->scheduled = false;
    mle->page = false;
    std::fill(mle->head.index.begin(), mle->head.index.end(), 0);
    mle->head.index.clear();
    mle->head.head.clear();
    mle->head.pol.clear();
    mle->head.state.clear();
    mle->described_head = -1;
    return 0;
}

std::int32_t MLE_Next(MLE_INSTANCE_DEF* mle, std::int32_t* vpos, std::uint8_t* end)
{
    if (!mle || !mle->scheduled)
        return MLE_ERR_ARGUMENT;
    MLES_WORKAREA& w = *mle;
    const std::int32_t last = Total(w.schedule) - 1;
    if (w.pass <= last)
        ++w.pass;
    if (w.pass > last) {
        if (end)
            *end = 1;
        if (vpos)
            *vpos = w.vpos;
        return 0;
    }
    if (end)
        *end = 0;
    if (!HeadTable(w, w.pass))
        return MLE_ERR_NEXT;
    w.vpos = w.head.position;
    if (vpos)
        *vpos = w.vpos;
    return 0;
}

std::int32_t MLE_MakeHeadTable(MLE_INSTANCE_DEF* mle)
{
    if (!mle || !mle->scheduled)
        return MLE_ERR_ARGUMENT;
    return HeadTable(*mle, mle->pass) ? 0 : MLE_ERR_MAKE;
}

std::int32_t MLE_DescribePass(MLE_INSTANCE_DEF* mle, std::int32_t pass, std::int32_t* vpos)
{
    if (!mle || !mle->scheduled || pass < 0 || pass > Total(mle->schedule) - 1)
        return MLE_ERR_ARGUMENT;
    if (!HeadTable(*mle, pass))
        return MLE_ERR_MAKE;
    if (vpos)
        *vpos = mle->head.position;
    return 0;
}

std::int32_t MLE_GetPassCount(MLE_INSTANCE_DEF* mle)
{
    return mle && mle->scheduled ? Total(mle->schedule) : 0;
}

void MLE_SetPassesWalked(MLE_INSTANCE_DEF* mle, bool walked)
{
    if (mle)
        mle->passes_walked = walked;
}

namespace {

// The position of pass p of sections c0 to c3, false elsewhere.
bool PassPosition(const MLES_WL_LOGIC& s, i64 p, i64* pos)
{
    i64 q = 0;
    const MLES_LAYER_WORK* y = PlacingLayer(s, SectionOfPass(s, p, &q));
    if (!y || p < 0)
        return false;
    *pos = WalkPos(*y, y->start_position, q);
    return true;
}

} // namespace

std::int32_t MLE_PassesAbove(MLE_INSTANCE_DEF* mle, std::int32_t counted, std::int32_t* count)
{
    if (!mle || !count || !mle->scheduled)
        return MLE_ERR_ARGUMENT;
    *count = 0;
    const MLES_WORKAREA& w = *mle;
    const MLES_WL_LOGIC& s = w.schedule;
    const i64 total = Total(s);
    if (w.passes_walked || s.passes_walked || w.pass < 0 || w.pass >= total - 1)
        return 0;
    // A pass none of whose nozzles lands on the printable range prints nothing.
    const i64 P = s.logic->nozzle_pitch;
    const i64 nozzles = PassNozzles(s, w.head, w.resource->head);
    if (w.layout.page_ink_num <= 0 || P <= 0)
        return 0;
    i64 lead = INT64_MIN;
    for (std::int16_t i = 0; i < w.layout.page_ink_num; ++i)
        lead = std::max<i64>(lead, w.layout.offset[w.layout.distinct_of[i]]);
    // A start pass whose next pass covers its lower nozzles prints from its upper ones alone: none of
    // those landing on the printable range, its table is not built (a tall head over small feeds places
    // a head's reach of such passes above the page, each table walking as many).
    i64 layers = 0;
    for (std::int16_t i = 0; i < w.layout.page_ink_num; ++i)
        layers = std::max<i64>(layers, w.layout.layer[static_cast<std::size_t>(i)]);
    // The pass landed on gets its table without the tables of the passes passed over: so that it gets the
    // one it got after them, the start passes are passed over so only where every later section's table
    // stands alone.
    bool alone = true;
    for (int c = MLE_C1; c < MLE_SECTIONS; ++c)
        alone = alone && (s.count[c] == 0 || TableStandsAlone(s, c));
    auto misses = [&](i64 pass, i64 pos) {
        if (MissesRasters(w.layout, pos, P, nozzles, s.printable_first, s.printable_end))
            return true;
        if (!alone)
            return false;
        const i64 end = PrintingNozzleEnd(w, pass);
        return end >= 0 && MissesRasters(w.layout, pos, P, std::min(nozzles, end + layers), s.printable_first,
                                         s.printable_end);
    };
    // Passes before this lie wholly above the page.
    const i64 below = static_cast<i64>(s.printable_first) - lead - (nozzles - 1) * P;
    const bool repeating = (s.logic->logic_flags & 0x100) != 0;
    // Null passes come after the normal sections; a pass follows those passed over.
    const i64 normal =
        static_cast<i64>(s.count[MLE_C0]) + s.count[MLE_C1] + s.count[MLE_C2] + s.count[MLE_C3];
    const i64 limit = std::min<i64>(total - 1, w.pass + normal - counted);
    i64 p = w.pass, q = 0;
    for (int c = SectionOfPass(s, p, &q); c <= MLE_C3 && p < limit; ++c, q = 0) {
        const MLES_LAYER_WORK* y = PlacingLayer(s, c);
        if (s.count[c] == 0)
            continue;
        if (!y || (repeating && c != MLE_C2))
            break;
        const i64 end = std::min<i64>(s.count[c], q + limit - p);
        // Whole cycles wholly above the page at once, then pass by pass (a head's reach of passes at most
        // a call) while the passes print nothing.
        const i64 upTo = std::min<i64>(FirstPassFrom(*y, y->start_position, below), end);
        if (upTo > q) {
            p += upTo - q;
            q = upTo;
        }
        i64 pos = WalkPos(*y, y->start_position, q);
        for (i64 k = 0; q < end && k < kMaxReachPasses && misses(p, pos); ++k, ++q, ++p)
            pos += FeedAt(*y, y->phase + q);
        if (q < s.count[c])
            break;
    }
    *count = static_cast<std::int32_t>(std::max<i64>(p - w.pass, 0));
    return 0;
}

std::int32_t MLE_PassOver(MLE_INSTANCE_DEF* mle, std::int32_t n, std::int32_t* vpos)
{
    if (!mle || !mle->scheduled || n < 0 || std::int64_t{mle->pass} + n > Total(mle->schedule) - 1)
        return MLE_ERR_ARGUMENT;
    MLES_WORKAREA& w = *mle;
    w.pass += n;
    if (!HeadTable(w, w.pass))
        return MLE_ERR_NEXT;
    w.vpos = w.head.position;
    if (vpos)
        *vpos = w.vpos;
    return 0;
}

std::int32_t MLE_PassPosition(MLE_INSTANCE_DEF* mle, std::int32_t pass, std::int32_t* vpos)
{
    i64 pos = 0;
    if (!mle || !vpos || !mle->scheduled || !PassPosition(mle->schedule, pass, &pos))
        return MLE_ERR_ARGUMENT;
    *vpos = static_cast<std::int32_t>(pos);
    return 0;
}

void MLE_PassPositions(MLE_INSTANCE_DEF* mle, std::int32_t first, std::int32_t end, std::int64_t* out)
{
    if (!out || end <= first)
        return;
    std::fill(out, out + (end - first), INT64_MIN);
    if (!mle || !mle->scheduled)
        return;
    const MLES_WL_LOGIC& s = mle->schedule;
    // q: the pass's index in its section; r, f: q and the layer's phase plus q, each modulo its steps.
    i64 q = 0, pos = 0, r = 0, f = 0;
    int c = MLE_SECTIONS;
    const MLES_LAYER_WORK* y = nullptr;
    for (std::int32_t p = std::max(first, 0); p < end; ++p) {
        // A section's passes in turn; its first, or one past its last, is looked up.
        if (p == std::max(first, 0) || c >= MLE_SECTIONS || q + 1 >= s.count[c]) {
            c = SectionOfPass(s, p, &q);
            y = PlacingLayer(s, c);
            if (!y)
                continue;
            pos = WalkPos(*y, y->start_position, q);
            if (y->step_num > 0) {
                r = Mod(q, y->step_num);
                f = Mod(y->phase + q, y->step_num);
            }
        } else {
            ++q;
            if (!y)
                continue;
            if (y->step_num <= 0) {
                pos = WalkPos(*y, y->start_position, q);
            } else {
                // Within a cycle of the layer's steps a pass lies its step's feed past the one before
                // (WalkPos).
                const i64 feed = y->feed[static_cast<std::size_t>(f)];
                r = r + 1 == y->step_num ? 0 : r + 1;
                f = f + 1 == y->step_num ? 0 : f + 1;
                pos = r == 0 ? WalkPos(*y, y->start_position, q) : pos + feed;
            }
        }
        out[p - first] = static_cast<std::int32_t>(pos);
    }
}

std::int32_t MLE_SectionRest(MLE_INSTANCE_DEF* mle, std::int32_t pass)
{
    if (!mle || !mle->scheduled || pass < 0)
        return 0;
    i64 q = 0;
    const int c = SectionOfPass(mle->schedule, pass, &q);
    return c <= MLE_C3 ? static_cast<std::int32_t>(mle->schedule.count[c] - q) : 0;
}

std::int32_t MLE_MoveSum(MLE_INSTANCE_DEF* mle, std::int32_t pass, std::int32_t n, std::int32_t mul,
                         std::int32_t div, std::int64_t* sum)
{
    if (!mle || !sum || !mle->scheduled || pass < 0 || n < 0 || div <= 0 || n >= MLE_SectionRest(mle, pass))
        return MLE_ERR_ARGUMENT;
    const MLES_WL_LOGIC& s = mle->schedule;
    i64 q = 0;
    const MLES_LAYER_WORK& y = *PlacingLayer(s, SectionOfPass(s, pass, &q));
    // Pass q + k + 1 lies its step's feed (q + k) past pass q + k: whole cycles of steps, then the rest.
    auto part = [&](i64 step) { return static_cast<i64>(FeedAt(y, y.phase + step)) * mul / div; };
    i64 cycle = 0;
    for (int k = 0; k < y.step_num; ++k)
        cycle += part(k);
    const i64 rounds = n / y.step_num;
    i64 total = rounds * cycle;
    for (i64 k = q + rounds * y.step_num; k < q + n; ++k)
        total += part(k);
    *sum = total;
    return 0;
}

std::int32_t MLE_GetVPos(MLE_INSTANCE_DEF* mle)
{
    return mle ? mle->vpos : 0;
}

std::int32_t MLE_GetNozzleInfo(MLE_INSTANCE_DEF* mle, std::int16_t head, std::int16_t ink,
                               MLES_NOZZLE_INFO** out)
{
    if (!mle || !out || !mle->scheduled || head < 0 || head >= mle->resource->head.head_num || ink < 0 ||
        ink >= mle->layout.page_ink_num)
        return MLE_ERR_ARGUMENT;
    MLES_WORKAREA& w = *mle;
    const MLES_VIRTUAL_HEAD& vh = w.head;
    const MLES_RESOURCE& r = *w.resource;
    const MLES_WL_LOGIC& s = w.schedule;
    const auto h = static_cast<std::size_t>(head);
    const int heads = r.head.head_num;
    const std::int64_t P = s.logic->nozzle_pitch;
    const std::int64_t n = r.head.nozzle_num[h];
    const std::int64_t st = vh.head_start[h];
    const std::int64_t base =
        static_cast<std::int64_t>(w.layout.offset[w.layout.distinct_of[ink]]) + vh.position;
    const std::int64_t layer = w.layout.layer[ink];
    const std::int64_t usableStart = head == 0 ? 0 : vh.heads[h].first;
    const std::int64_t usableEnd = heads == 1 ? n : head == heads - 1 ? st + n : vh.heads[h + 1].last;
    auto clampNozzle = [&](std::int64_t v) { return std::max<std::int64_t>(0, std::min(v, usableEnd)); };
    // The first nozzle whose raster lies x or more past the base (x / P rounded up), clamped to the usable
    // ones: no division where the clamp decides it (x not past the base, or past the last usable nozzle's).
    auto nozzleFrom = [&](std::int64_t x) {
        if (P > 0 && x <= 0)
            return std::int64_t{0};
        if (P > 0 && usableEnd >= 0 && x > (usableEnd - 1) * P)
            return usableEnd;
        return clampNozzle((x + P - 1) / P);
    };
    const std::int64_t lowest = nozzleFrom(s.printable_first - base);
    const std::int64_t highest = nozzleFrom(s.printable_end - base);
    const std::int64_t lo = std::max<std::int64_t>(layer + vh.nozzle_base + vh.first_in_use, lowest);
    const std::int64_t hi = std::min<std::int64_t>(layer + vh.nozzle_base + vh.last_in_use, highest);
    // Each field written once (the information is asked for every member ink of every block walked).
    MLES_NOZZLE_INFO& info = w.nozzle_info;
    info.raster_step = static_cast<std::int32_t>(P);
    info.raster_top = static_cast<std::int32_t>(st * P + base);
    std::int32_t first = 0, end = 0;
    std::size_t k = 0;
    if (lo < usableEnd && usableStart < hi && lo < hi) {
        first = static_cast<std::int32_t>(std::max<std::int64_t>(std::max(lo, usableStart) - st, 0));
        end = static_cast<std::int32_t>(std::max<std::int64_t>(0, std::min(hi - st, n)));
        if (end > first) {
            const std::int64_t k0 = st + first - layer - vh.nozzle_base;
            const std::int64_t k1 = st + end - layer - vh.nozzle_base;
            if (k0 >= 0 && k1 <= static_cast<std::int64_t>(vh.state.size()))
                k = static_cast<std::size_t>(k0);
            else
                first = end = 0;
        } else {
            first = end = 0;
        }
    }
    info.first = first;
    info.end = end;
    if (end > first) {
        info.index = vh.index.data() + k;
        info.head = vh.head.data() + k;
        info.pol = vh.pol.data() + k;
        info.state = vh.state.data() + k;
    } else {
        info.index = nullptr;
        info.head = nullptr;
        info.pol = nullptr;
        info.state = nullptr;
    }
    // The overlap ranges with the heads above and below.
    auto range = [&](std::size_t j) {
        const MLES_RANGE& g = vh.overlap_ranges[j];
        return vh.overlap_buffers[j].empty()
                   ? MLES_OVERLAP_INFO{}
                   : MLES_OVERLAP_INFO{static_cast<std::int32_t>(g.start - st),
                                       static_cast<std::int32_t>(g.end - st), vh.overlap_buffers[j].data()};
    };
    info.upper = head > 0 ? range(h - 1) : MLES_OVERLAP_INFO{};
    info.lower = head + 1 < heads ? range(h) : MLES_OVERLAP_INFO{};
    const MLES_HEAD& e = vh.heads[h];
    info.value_1 = e.value_1;
    info.value_2 = e.value_2;
    info.head_value = vh.head_value[h];
    info.parity = vh.parity;
    info.dummy_present = s.dummy.present;
    info.dummy_span = s.dummy.present ? s.dummy.span : 0;
    info.dummy_kind = s.dummy.present ? s.dummy.kind : 2;
    w.described_head = head;
    *out = &info;
    return 0;
}

std::int32_t MLE_GetPOLPassNo(MLE_INSTANCE_DEF* mle, std::int32_t* first, std::int32_t* second)
{
    if (!mle)
        return MLE_ERR_ARGUMENT;
    if (first)
        *first = mle->head.pol_pass_no[0];
    if (second)
        *second = mle->head.pol_pass_no[1];
    return 0;
}

std::int32_t MLE_HeadNozzles(const MLES_RESOURCE& r)
{
    std::int32_t h = 0;
    for (std::size_t i = 0; i < r.head.nozzle_num.size(); ++i) {
        h += r.head.nozzle_num[i];
        if (i > 0 && i - 1 < r.head.overlap_nozzle_num.size())
            h -= r.head.overlap_nozzle_num[i - 1];
    }
    return h;
}

std::int32_t MLE_GetHeadheight(MLE_INSTANCE_DEF* mle)
{
    if (!mle)
        return 0;
    const MLES_RESOURCE& r = *mle->resource;
    std::int32_t hi = 0, lo = 0;
    for (std::size_t i = 0; i < r.ink_nozzle_offset.size(); ++i) {
        const std::int32_t shift = -r.ink_nozzle_offset[i] + CorrectionShift(*mle, static_cast<int>(i));
        hi = std::max(hi, shift);
        lo = std::min(lo, shift);
    }
    return hi + 1 - lo + FirstPitch(r) * (MLE_HeadNozzles(r) - 1);
}

std::int32_t MLE_GetPassSpan(MLE_INSTANCE_DEF* mle)
{
    if (!mle)
        return 0;
    const MLES_RESOURCE& r = *mle->resource;
    std::int64_t pitch = FirstPitch(r);
    for (const MLES_LOGIC_RESOURCE& l : r.logics)
        pitch = std::max<std::int64_t>(pitch, l.nozzle_pitch);
    const std::int64_t first = FirstPitch(r);
    const std::int64_t span =
        MLE_GetHeadheight(mle) + (pitch - first) * std::max<std::int64_t>(MLE_HeadNozzles(r) - 1, 0);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(span, 0, INT32_MAX / 4));
}

std::int32_t MLE_GetOffsetNozzleMax(MLE_INSTANCE_DEF* mle)
{
    return mle ? mle->layout.offset[mle->layout.min_index] : 0;
}

std::int32_t MLE_GetOffsetNozzle(MLE_INSTANCE_DEF* mle, std::int16_t ink)
{
    if (!mle || ink < 0 || ink >= mle->layout.page_ink_num)
        return 0;
    return mle->layout.offset[mle->layout.distinct_of[ink]];
}

std::int32_t MLE_GetIndexNozzle(MLE_INSTANCE_DEF* mle, std::int16_t ink)
{
    if (!mle || ink < 0 || ink >= mle->layout.page_ink_num)
        return 0;
    return mle->layout.rank[mle->layout.distinct_of[ink]];
}

std::int32_t MLE_GetUpperColumnIndex(MLE_INSTANCE_DEF* mle)
{
    return mle ? mle->layout.max_index : 0;
}

std::int16_t MLE_GetUpperColumnInk(MLE_INSTANCE_DEF* mle)
{
    if (!mle)
        return 0;
    const MLES_OFFSET& o = mle->layout;
    for (std::int16_t i = 0; i < o.page_ink_num; ++i)
        if (o.distinct_of[i] == o.max_index)
            return i;
    return o.max_index;
}

std::int32_t MLE_GetNormalMaxFeed(MLE_INSTANCE_DEF* mle)
{
    if (!mle)
        return 0;
    for (const MLES_LAYER_WORK& y : mle->schedule.layers) {
        if (Role(y) != 1)
            continue;
        if (y.feed.empty())
            return 0;
        return *std::max_element(y.feed.begin(), y.feed.end());
    }
    return 0;
}

std::int32_t MLE_GetNozzleOffsetPXCL(MLE_INSTANCE_DEF* mle, std::uint8_t code)
{
    if (!mle)
        return 0;
    const int at = InkIndex(*mle->resource, code);
    if (at < 0 || static_cast<std::size_t>(at) >= mle->resource->ink_nozzle_offset.size())
        return 0;
    return mle->resource->ink_nozzle_offset[static_cast<std::size_t>(at)];
}

std::int32_t MLE_SetNotPrintRaster(MLE_INSTANCE_DEF* mle, std::int32_t first, std::int32_t end)
{
    if (!mle)
        return MLE_ERR_ARGUMENT;
    if (first >= 0)
        mle->schedule.printable_first = first;
    if (end >= 0)
        mle->schedule.printable_end = end;
    return 0;
}

std::int32_t MLE_GetNozzleEndPosition(MLE_INSTANCE_DEF* mle)
{
    if (!mle || !mle->page)
        return 0;
    const MLES_WORKAREA& w = *mle;
    const MLES_RESOURCE& r = *w.resource;
    const MLES_VIRTUAL_HEAD& vh = w.head;
    const int lastHead = r.head.head_num - 1;
    std::int64_t last = vh.head_start[static_cast<std::size_t>(lastHead)] +
                        r.head.nozzle_num[static_cast<std::size_t>(lastHead)];
    if (vh.first_in_use != vh.last_in_use)
        last =
            std::min<std::int64_t>(last, vh.last_in_use + w.layout.layer[w.layout.top_ink] + vh.nozzle_base);
    const std::int64_t P = w.scheduled ? w.schedule.logic->nozzle_pitch : FirstPitch(r);
    const std::int64_t pos =
        w.layout.offset[w.layout.distinct_of[w.layout.top_ink]] + vh.position + (last - 1) * P;
    return static_cast<std::int32_t>(
        std::max<std::int64_t>(0, std::min<std::int64_t>(pos, w.schedule.page_length - 1)));
}

std::int32_t MLE_FindPOLIndex(MLE_INSTANCE_DEF* mle, std::int16_t pol)
{
    if (!mle)
        return 0;
    for (const MLES_LOGIC_RESOURCE& l : mle->resource->logics)
        for (const MLES_LAYER& y : l.layers)
            if (y.pol_flag && std::find(y.pol_no.begin(), y.pol_no.end(), pol) != y.pol_no.end())
                return 1;
    return 0;
}

namespace {
bool Ftrans(const MLES_WORKAREA* w)
{
    return w && w->scheduled && w->schedule.has_ftrans && (w->schedule.logic->logic_flags & 0x10);
}
} // namespace

std::int32_t MLE_GetFtransCalcPOL(MLE_INSTANCE_DEF* mle, std::int16_t pol)
{
    if (!Ftrans(mle))
        return 0;
    for (const MLES_FTRANS_ENTRY& e : mle->schedule.ftrans)
        if (e.pol == pol)
            return e.last - e.split_2;
    return 0;
}

std::int32_t MLE_GetFtransCalcPassNum(MLE_INSTANCE_DEF* mle)
{
    return Ftrans(mle) ? mle->schedule.count[MLE_C4] : 0;
}

std::int32_t MLE_GetFtransCalcPOLIndex(MLE_INSTANCE_DEF* mle)
{
    return Ftrans(mle) && !mle->schedule.ftrans.empty() ? mle->schedule.ftrans.front().pol : -1;
}

std::int32_t MLE_SetFtransCalcPOLIndex(MLE_INSTANCE_DEF* mle, std::int16_t pol)
{
    if (!Ftrans(mle))
        return 0;
    std::vector<MLES_FTRANS_ENTRY>& t = mle->schedule.ftrans;
    // The schedule differs from its build from here on.
    if (t.size() > 1)
        mle->built.valid = mle->head_of.valid = false;
    for (std::size_t i = 1; i < t.size(); ++i)
        t[i].pol = static_cast<std::int16_t>(pol + static_cast<std::int32_t>(i) - 1);
    return 0;
}

std::int32_t MLE_GetPXCLColorCode(MLE_INSTANCE_DEF* mle, std::int16_t* count, std::uint8_t* codes,
                                  std::int16_t room)
{
    if (!mle || !count || (room > 0 && !codes))
        return MLE_ERR_ARGUMENT;
    const MLES_RESOURCE& r = *mle->resource;
    const RSCS_LAYER_INK_TABLE* t = (r.source_flags & 0x40) ? r.layer_ink_table : nullptr;
    std::vector<std::uint8_t> out;
    if (t) {
        for (std::uint8_t c : t->colour)
            if (c != 0xFF)
                out.push_back(c);
    } else {
        out = r.ink_code;
    }
    *count = static_cast<std::int16_t>(out.size());
    for (std::size_t i = 0; i < out.size() && static_cast<std::int64_t>(i) < room; ++i)
        codes[i] = out[i];
    return 0;
}

std::int32_t MLE_GetMinLength(MLE_INSTANCE_DEF* mle, std::int32_t* length)
{
    if (!mle || !length)
        return MLE_ERR_ARGUMENT;
    *length = mle->resource->minimum_length;
    return *length == 0 ? MLE_ERR_MIN_LENGTH : 0;
}

std::int32_t MLE_GetPreBuffringRasterPos(MLE_INSTANCE_DEF* mle, std::int32_t* position)
{
    if (!mle || !position)
        return MLE_ERR_ARGUMENT;
    *position = mle->resource->prebuffer_position;
    return *position < -1 ? MLE_ERR_PREBUFFER : 0;
}

bool MLE_HasNullPasses(MLE_INSTANCE_DEF* mle)
{
    if (!mle || !mle->scheduled)
        return false;
    const MLES_NULL_PASS_INFO& n = mle->schedule.logic->null_pass_info;
    return !n.kinds.empty() && !n.numbers.empty();
}

std::int32_t MLE_NullPassesBefore(MLE_INSTANCE_DEF* mle, std::int32_t pass)
{
    if (!mle || !mle->scheduled || pass < 0)
        return 0;
    const MLES_WL_LOGIC& s = mle->schedule;
    const MLES_NULL_PASS_INFO& n = s.logic->null_pass_info;
    if (n.kinds.empty() || n.numbers.empty())
        return 0;
    // The places among the drawn passes (null passes included) that hold a null pass, in order: those of
    // kind 10 within the body's, then those of kind 2 within the end's. Pass `pass` stands at place
    // pass + (null places before it).
    const std::int64_t starts =
        std::int64_t{s.count[MLE_C0]} + s.count[MLE_C1] + s.count[MLE_C2] + s.count[MLE_C3];
    const std::int64_t body = std::int64_t{s.count[MLE_C4]} + n.kind10_count;
    const std::int64_t end = std::int64_t{s.count[MLE_C5]} + n.other_count;
    std::int32_t before = 0;
    // Counts the places base + number (number below `within`) up to the first past the pass; false there.
    auto count = [&](const std::vector<std::int32_t>& numbers, std::int64_t base, std::int64_t within) {
        for (const std::int32_t number : numbers) {
            if (number < 0)
                continue;
            if (number >= within)
                return true;
            if (base + number > std::int64_t{pass} + before)
                return false;
            ++before;
        }
        return true;
    };
    if (count(n.kind10_numbers, starts, body))
        count(n.kind2_numbers, starts + body, end);
    return before;
}

bool MLE_TablesStandAlone(const MLE_INSTANCE_DEF* mle)
{
    if (!mle || !mle->scheduled)
        return false;
    const MLES_WL_LOGIC& s = mle->schedule;
    for (int c = MLE_C0; c < MLE_SECTIONS; ++c)
        if (s.count[c] != 0 && !TableStandsAlone(s, c))
            return false;
    return true;
}

std::int32_t MLE_IsInsertNullPass(MLE_INSTANCE_DEF* mle, std::int32_t pass)
{
    if (!mle || !mle->scheduled)
        return 0;
    const MLES_WL_LOGIC& s = mle->schedule;
    const MLES_NULL_PASS_INFO& n = s.logic->null_pass_info;
    std::int64_t r = static_cast<std::int64_t>(pass) - s.count[MLE_C0] - s.count[MLE_C1] - s.count[MLE_C2] -
                     s.count[MLE_C3];
    if (r < 0)
        return 0;
    auto listed = [&](bool kind10, std::int64_t number) {
        const std::vector<std::int32_t>& numbers = kind10 ? n.kind10_numbers : n.kind2_numbers;
        return std::binary_search(numbers.begin(), numbers.end(), number,
                                  [](std::int64_t a, std::int64_t b) { return a < b; });
    };
    const std::int64_t first = static_cast<std::int64_t>(s.count[MLE_C4]) + n.kind10_count;
    if (r < first)
        return listed(true, r) ? 1 : 0;
    r -= first;
    if (r < static_cast<std::int64_t>(s.count[MLE_C5]) + n.other_count)
        return listed(false, r) ? 1 : 0;
    return 0;
}

} // namespace wl
