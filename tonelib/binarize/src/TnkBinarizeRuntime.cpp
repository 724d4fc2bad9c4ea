// Runtime dither areas, working SML tables with their cache, and the default data-shift record.
#include <cstring>

#include "tnk/TnkBinarize.h"
#include "tnk/TnkBinarizeRuntime.h"
#include "tnk/TnkLutMctp.h"

namespace {

// Keeps the state behind line-by-line dithering: the dither area a line falls in, the level tables
// corrected for a colour and rate, and the head and nozzle used for a line. A manager must be
// attached to the dither record before switch positions are given, because their number is checked
// against the manager's areas. TNKSetSmlData fills the working level tables, which
// TNKGetRnrzSmlTable then corrects in place and reuses while kind and rate stay the same. The
// data-shift getters all go through one bounds-checked entry lookup.
constexpr int kErrSwitchCount = 8301;
constexpr int kErrSwitchOrder = 8302;
constexpr int kErrSwitchReplace = 8303;
constexpr int kErrDataShiftLine = 10105;

// More positions than the manager has areas for (a single-area manager answers for every area).
bool TooManyPositions(const _RuntimeDitherInfo* rd, int count)
{
    // N positions split the lines into N + 1 areas, so a manager with 4 areas accepts at most 3
    // positions. Without a manager the -1 makes even a count of 0 too many.
    const int areas = rd->mgr ? TNKGetPXCL2DthAreaNum(rd->mgr) : -1;
    return areas != 1 && count > areas - 1;
}

// Copies positions in order; stops at a negative first position or a descent.
bool CopyPositions(int* to, const int* from, int count)
{
    for (int i = 0; i < count; ++i) {
        // Equal neighbours pass: 10, 10, 30 is accepted, and the area between the two tens then
        // holds no line.
        if ((i == 0 && from[i] < 0) || (i > 0 && from[i] < to[i - 1])) {
            TNKSetErrorInfo(kErrSwitchOrder);
            return false;
        }
        to[i] = from[i];
    }
    return true;
}

// Finds the entry for a line and colour order, or sets the error and returns null when either is
// out of range.
const _DataShiftEntry* Entry(const _DataShiftInfo* ds, int v, int order)
{
    if (ds == nullptr || v < 0 || v > ds->last_line || order < 0 || order >= 12) {
        TNKSetErrorInfo(kErrDataShiftLine);
        return nullptr;
    }
    // Entry size 0 marks the default record, whose single entry answers for every line and order.
    if (ds->entry_size == 0)
        return &ds->def;
    const int64_t at =
        int64_t(v) * ds->entry_size * ds->line_factor + int64_t(ds->row[order]) * ds->entry_size;
    return reinterpret_cast<const _DataShiftEntry*>(ds->table + at);
}

void SetDefault(_DataShiftInfo* ds)
{
    std::memset(ds->row, 0, sizeof ds->row);
    ds->line_factor = 0;
    // The largest int, so the upper bound check passes for every line.
    ds->last_line = 2147483647;
    ds->entry_size = 0;
    ds->def = {{0, 0xFFFF}, {255, 0}};
    // Points into the record itself, so a bytewise copy of the record would still refer to the
    // original's entry. Being non-null, it also lets TNKIsDataShiftCorrection answer 0 instead of
    // -1.
    ds->table = reinterpret_cast<const uint8_t*>(&ds->def);
}

} // namespace

_RuntimeDitherInfo* TNKCreateRuntimeDither(_MemoryManageInfo* mem)
{
    return static_cast<_RuntimeDitherInfo*>(TNKAllocMem(mem, sizeof(_RuntimeDitherInfo)));
}

// Returns 0 on success, unlike the switch functions below, which return 1. The manager pointer is
// stored as given and may be null; the single-info getters then return null.
int TNKSetDthMgr(_RuntimeDitherInfo* rd, _PXCL2DthDataMgrInfo* mgr)
{
    if (rd == nullptr)
        return 1;
    rd->mgr = mgr;
    return 0;
}

int TNKGetDthArea(const _RuntimeDitherInfo* rd, int v)
{
    if (rd == nullptr || rd->sw == nullptr)
        return 0;
    int area = 0;
    while (area < rd->sw->count && rd->sw->pos[area] <= v)
        ++area;
    return area;
}

// A single-area manager accepts any number of positions, so the area is forced to 0 here rather
// than running past its only one. Callers must have checked the manager for null.
static int ManagerArea(const _RuntimeDitherInfo* rd, int v)
{
    return TNKGetPXCL2DthAreaNum(rd->mgr) == 1 ? 0 : TNKGetDthArea(rd, v);
}

_PXCL2DthDataSingleInfo* TNKGetDthDataSingleInfo(const _RuntimeDitherInfo* rd, int v, int order)
{
    if (rd == nullptr || rd->mgr == nullptr)
        return nullptr;
    return TNKGetPXCL2DthDataMgrDthSingleInfo(rd->mgr, ManagerArea(rd, v), order);
}

// Picks the area exactly as TNKGetDthDataSingleInfo does, so the offsets belong to the matrix
// returned for the same line.
const int* TNKGetDthOffDataSingleInfo(const _RuntimeDitherInfo* rd, int v, int order)
{
    if (rd == nullptr || rd->mgr == nullptr)
        return nullptr;
    return TNKGetPXCL2DthDataMgrDthOffSingleInfo(rd->mgr, ManagerArea(rd, v), order);
}

// Takes positions as a count followed by that many values, and returns 1 on success, 0 on failure.
// A null list is a success that leaves the current switch record as it is.
int TNKCreatDthSwitchInfo(_RuntimeDitherInfo* rd, const int* positions, _MemoryManageInfo* mem)
{
    if (rd == nullptr)
        return 0;
    if (positions == nullptr)
        return 1;
    const int count = positions[0];
    if (count < 0)
        return 0;
    if (TooManyPositions(rd, count)) {
        TNKSetErrorInfo(kErrSwitchCount);
        return 0;
    }
    auto* sw = static_cast<_DthSwitchInfo*>(TNKAllocMem(mem, sizeof(_DthSwitchInfo)));
    if (sw == nullptr)
        return 0;
    // At least one int is requested, so a count of 0 never asks for an empty block and null still
    // means failure.
    sw->pos = static_cast<int*>(TNKAllocMem(mem, static_cast<uint32_t>(count > 0 ? count : 1) * sizeof(int)));
    if (sw->pos == nullptr)
        return 0;
    sw->count = count;
    if (!CopyPositions(sw->pos, positions + 1, count))
        return 0;
    // Attached only once fully filled, so a failed call leaves the earlier record in use.
    rd->sw = sw;
    return 1;
}

int TNKResetDthSwitchInfo(_RuntimeDitherInfo* rd, const int* positions)
{
    if (rd == nullptr)
        return 0;
    // No record and no list means nothing to do, which counts as success; having just one of the
    // two is a failure.
    if (rd->sw == nullptr && positions == nullptr)
        return 1;
    if (rd->sw == nullptr || positions == nullptr)
        return 0;
    // The new values go into the array sized at creation, so their count must match exactly.
    if (positions[0] != rd->sw->count) {
        TNKSetErrorInfo(kErrSwitchReplace);
        return 0;
    }
    // Checked again because TNKSetDthMgr may have attached a manager with fewer areas since
    // creation.
    if (TooManyPositions(rd, positions[0])) {
        TNKSetErrorInfo(kErrSwitchCount);
        return 0;
    }
    return CopyPositions(rd->sw->pos, positions + 1, rd->sw->count) ? 1 : 0;
}

_RuntimeSmlInfo* TNKCreateRuntimeSml(const void* const* brs, _MemoryManageInfo* mem)
{
    // A non-null pointer in either of the two slots is refused; a null list or two null slots are
    // accepted.
    if (brs != nullptr && (brs[0] != nullptr || brs[1] != nullptr))
        return nullptr;
    auto* rs = static_cast<_RuntimeSmlInfo*>(TNKAllocMem(mem, sizeof(_RuntimeSmlInfo)));
    if (rs == nullptr)
        return nullptr;
    for (auto& set : rs->cache) {
        // Valid kinds are 0 and 1 and valid rates 0 to 255, so -1 can't match a request and the
        // first one always builds the table.
        for (auto& c : set)
            c = {-1, -1};
    }
    return rs;
}

int TNKSetSmlData(_RuntimeSmlInfo* rs, _PXCL2SmlDataMgrInfo* mgr, int set, int kind, int mode,
                  const _ColorManageInfo* cm, _MemoryManageInfo* mem)
{
    if (rs == nullptr || kind < 0 || kind > 1 || set < 0 || set > 1)
        return 1;
    rs->mgr[set][kind] = mgr;
    const int n = TNKGetHalftoneColorNum(cm);
    if (n <= 0 || n > 12)
        return 1;
    for (int i = 0; i < n; ++i) {
        // Working slots are numbered by halftone index i, while the manager's rows are numbered by
        // output order c. TNKGetRnrzSmlTable keeps the same split with f and e.
        const int c = TNKGetOutputColorOrderByHalftoneIndex(cm, i);
        // MCTP direct: the working table takes the MCTP row's shape, the plain row goes to the MCTP work
        // table.
        if (mode == 6) {
            if (TNKCopySDMSmlMCTPDataEveryColor(mgr, &rs->work[set][i], c, mem) != 0)
                return 1;
            if (TNKCopySDMSmlDataEveryColor(mgr, &rs->mctp_work[set][i], c, mem) != 0)
                return 1;
        } else if (TNKCopySDMSmlDataEveryColor(mgr, &rs->work[set][i], c, mem) != 0) {
            return 1;
        }
    }
    return 0;
}

int TNKBrsGetCorrection(const _RuntimeSmlInfo* rs, int, const int*)
{
    return rs == nullptr || rs->brs[0] != nullptr || rs->brs[1] != nullptr ? 1 : 0;
}

int TNKPrepareEveryLineSml(_RuntimeSmlInfo* rs, int set, int kind)
{
    if (rs == nullptr || kind < 0 || kind > 1 || set < 0 || set > 1)
        return 1;
    return TNKPrepareEveryLineCorrection(rs->mgr[set][kind]) != 0 ? 1 : 0;
}

int TNKCorrectBrs(_RuntimeSmlInfo* rs, int, int, int, int)
{
    return rs == nullptr ? 1 : 0;
}

// Builds the level table for one colour in steps: reset the dots, load the levels, scale them by
// rate, apply the tone step of modes 4 and 6, then add and split dots and check the result.
// Returns null when a step fails. The result is the shared working table of that set and colour,
// so a later call with another kind or rate overwrites it.
_PXCL2SmlDataEveryColorInfo* TNKGetRnrzSmlTable(_RuntimeSmlInfo* rs, int code, int set, int kind, int rate,
                                                int mode, const void* mctpLut, const _ColorManageInfo* cm,
                                                int levelsPerSample)
{
    if (rs == nullptr || kind < 0 || kind > 1 || set < 0 || set > 1 || rate < 0 || rate > 255)
        return nullptr;
    const int e = TNKGetOutputColorOrder(cm, code);
    const int f = TNKGetHalftoneColorOrder(cm, code);
    const int K = TNKGetLutColorNum(cm), g = TNKGetLutColorOrder(cm, code);
    if (e < 0 || e >= 12 || f < 0 || f >= 12)
        return nullptr;
    const int upper = TNKIsV6UpperColor(cm, code);
    _PXCL2SmlDataEveryColorInfo* T = &rs->work[set][f];
    _PXCL2SmlDataEveryColorInfo* W = &rs->mctp_work[set][f];
    if (rs->cache[set][f].kind == kind && rs->cache[set][f].rate == rate)
        return T;
    const _PXCL2SmlDataMgrInfo* mgr = rs->mgr[set][kind];
    if (T->rate == nullptr || TNKResetPXCL2SmlMgrDot(mgr, T, e) != 0)
        return nullptr;
    // The corrected levels: into the MCTP work table for MCTP direct, else into the working table.
    _PXCL2SmlDataEveryColorInfo* levels = mode == 6 ? W : T;
    if (levels->rate == nullptr || TNKGetSDMSmlTable(levels->rate, mgr, code) != 0)
        return nullptr;
    // Rate 255 means full strength and needs no scaling. Otherwise the division truncates: at rate
    // 128 a level of 4080 becomes 2048 and a level of 100 becomes 50.
    if (rate != 255) {
        const int n = levels->dot_num * levels->grad_num;
        for (int i = 0; i < n; ++i) {
            levels->rate[i] = static_cast<int>(static_cast<uint32_t>(levels->rate[i]) * rate / 255u);
        }
    }
    // Monochrome tone: the levels looked up through the tone table (mode 4) or spread over 16-bit
    // amounts (mode 6) in the manager's MCTP row, whose rates the working table then takes.
    if (mode == 4 || mode == 6) {
        const auto* lut = static_cast<const _PXCL2LutMCTPDataInfo*>(mctpLut);
        const _PXCL2SmlMCTPDataInfo* mctp = TNKGetSDMOrgMCTPSmlTable(mgr);
        if (mctp == nullptr)
            return nullptr;
        // The tone table must have been made for the same number of inks as the colour setup,
        // since K is passed on to the merge.
        if (mode == 4 && (lut == nullptr || lut->ink_num != K ||
                          TNKMergeLutInSml(mgr, T, lut->table, lut->grid, e, K, g) != 0)) {
            return nullptr;
        }
        if (mode == 6 && TNKExpandMCTPDrtSml(mgr, W, e) != 0)
            return nullptr;
        if (TNKCopyPXCL2SmlDotRate(&mctp->color[e], T) != 0)
            return nullptr;
    }
    if ((T->dot_num == 3 || T->dot_num == 5) && TNKAddRatePXCL2SmlDataEveryColor(T) != 0)
        return nullptr;
    if (TNKSplitPXCL2SmlDataEveryColor(T, upper) != 0)
        return nullptr;
    // The kernels index at least 256 grades (every 16-bit amount in mode 6) and turn a level into a
    // threshold-table index: levels stay in 0..4080.
    const int grades = mode == 6 ? TNK_LEVEL_GRADES_16 : TNK_LEVEL_GRADES;
    // Tested after the add and split steps, so it describes the table as the caller receives it.
    // The grade count may be larger than needed, but the levels per grade must match exactly.
    if (T->grad_num < grades || T->dot_num != levelsPerSample)
        return nullptr;
    // Only the grades that can be indexed are checked: 3 levels over 256 grades make 768 values.
    for (int i = 0; i < T->dot_num * grades; ++i) {
        if (T->rate[i] < 0 || T->rate[i] > TNK_LEVEL_FULL)
            return nullptr;
    }
    // Recorded last, so a new kind and rate pair is stored only for a table that passed every
    // check.
    rs->cache[set][f] = {kind, rate};
    return T;
}

// Returns the manager's own row, without rate or tone correction and without touching the cache;
// it is therefore indexed by output order, not halftone order.
const _PXCL2SmlDataEveryColorInfo* TNKGetRnrzOrgSmlTable(const _RuntimeSmlInfo* rs, int code, int set,
                                                         int kind, const _ColorManageInfo* cm)
{
    if (rs == nullptr || set < 0 || set > 1 || kind < 0 || kind > 1)
        return nullptr;
    const _PXCL2SmlDataInfo* sml = TNKGetSDMOrgSmlTable(rs->mgr[set][kind]);
    const int e = TNKGetOutputColorOrder(cm, code);
    if (sml == nullptr || e < 0 || e >= 12)
        return nullptr;
    return &sml->color[e];
}

_DataShiftInfo* TNKCreateDataShift(const void* const* source, const _ColorManageInfo*, _MemoryManageInfo* mem)
{
    auto* ds = static_cast<_DataShiftInfo*>(TNKAllocMem(mem, sizeof(_DataShiftInfo)));
    if (ds == nullptr || TNKSetDataShiftDataShift(ds, source) != 0)
        return nullptr;
    return ds;
}

int TNKSetDataShiftDataShift(_DataShiftInfo* ds, const void* const* source)
{
    // Refuses a source only when both of its first two pointers are set; anything else installs
    // the default record.
    if (ds == nullptr || (source != nullptr && source[0] != nullptr && source[1] != nullptr))
        return 1;
    SetDefault(ds);
    return 0;
}

// Returns 0 for a line inside the record's range and 1 otherwise, without setting the error code.
int TNKDataShiftGetCorrection(const _DataShiftInfo* ds, int v)
{
    return ds == nullptr || v < 0 || v > ds->last_line ? 1 : 0;
}

int TNKGetUseHeadNum(const _DataShiftInfo* ds, int v, int order)
{
    const _DataShiftEntry* e = Entry(ds, v, order);
    // 0xFFFF marks an unused head. The first slot decides whether there is any head at all, so the
    // second is looked at only when the first is in use.
    if (e == nullptr || e->nozzle[0] == 0xFFFF)
        return 0;
    return e->nozzle[1] == 0xFFFF ? 1 : 2;
}

int TNKGetUseSmlRate(const _DataShiftInfo* ds, int v, int order, int head)
{
    const _DataShiftEntry* e = Entry(ds, v, order);
    if (e == nullptr || head < 0 || head > 1 || e->nozzle[head] == 0xFFFF)
        return 0;
    return e->rate[head];
}

int TNKGetUseNozzleNumber(const _DataShiftInfo* ds, int v, int order, int head)
{
    const _DataShiftEntry* e = Entry(ds, v, order);
    if (e == nullptr || head < 0 || head > 1 || e->nozzle[head] == 0xFFFF)
        return -1;
    // In the default record the nozzle number is the line number itself; the stored value only
    // tells whether the head is in use.
    return ds->entry_size == 0 ? v : e->nozzle[head];
}

// Three results: 1 when the record has a table of entries, 0 for the default record, -1 when the
// record is null or unusable.
int TNKIsDataShiftCorrection(const _DataShiftInfo* ds)
{
    if (ds == nullptr)
        return -1;
    if (ds->last_line < 0) {
        TNKSetErrorInfo(kErrDataShiftLine);
        return -1;
    }
    if (ds->table == nullptr)
        return -1;
    return ds->entry_size == 0 ? 0 : 1;
}
