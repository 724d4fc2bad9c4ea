// The chunk image ("slut") of a job: LUT, grid, dot-size tables with their corrections, dither
// matrices with their per-ink assignment and offsets, each as {tag, length, padded payload}.
#include "tnk/TnkDevice.h"

#include "tnk/TnkLutMctp.h"

#include <algorithm>

namespace {

// The tag depends on the LUT kind and, for three-input LUTs, on the intent: set 0 goes out under
// 0x10, set 1 under 0x11. The MCTP and four-input kinds have one tag each, which is enough because
// a second intent is accepted further down just with three-input LUTs.
constexpr uint32_t kTagLut3D0 = 0x10, kTagLut3D1 = 0x11, kTagLutMctp = 0x20, kTagLut4D = 0x30;
// kTagMatrix0 is a base: matrix k of the list is written under 0x40010 + k, so the fourth and last
// possible one gets 0x40013.
constexpr uint32_t kTagGrid = 0x20001, kTagDitherHeader = 0x40000, kTagMatrix0 = 0x40010;
// kSlutAreas is both the largest area count accepted and the number of areas that get index
// chunks, even when the dither data has fewer.
constexpr int kMaxMatrices = 4, kSlutAreas = 3;

// {colour code, SML tag, dither-offset tag, dither-index tag of area 0}; codes 0 and 12 share ids.
const uint32_t kSlutTags[][4] = {
    {1, 0x10001, 0x50001, 0x40110},  {2, 0x10002, 0x50002, 0x40120},  {3, 0x10003, 0x50003, 0x40130},
    {12, 0x10004, 0x50004, 0x40140}, {4, 0x10005, 0x50005, 0x40150},  {5, 0x10006, 0x50006, 0x40160},
    {7, 0x10007, 0x50007, 0x40170},  {11, 0x10008, 0x50008, 0x40180}, {14, 0x10009, 0x50009, 0x40190},
    {15, 0x1000A, 0x5000A, 0x401A0}, {9, 0x1000B, 0x5000B, 0x401B0},  {13, 0x1000C, 0x5000C, 0x401C0},
    {0, 0x10004, 0x50004, 0x40140},  {21, 0x1000D, 0x5000D, 0x401D0},
};

// Writes the LUT of one intent and returns the chunk's byte count, or -1 when the slice holds no
// usable table. An MCTP record is looked for first; without one, slc->type decides between the
// three-input and the four-input record. Both payload forms start with 16 bytes: 4 for the leading
// 1, then 1 for the ink count, 1 for ink_set, 2 for the grid and 8 zeros.
int64_t LutChunk(_TnkWriteCursor* c, const _PXCL2LutSlcInfo* slc, int set, int n, int ink_set)
{
    if (const auto* m = static_cast<const _PXCL2LutMCTPDataInfo*>(TNKGetPXCL2LutMCTP(slc))) {
        // The loop below reads entries 0 to 255 without another check, hence the minimum grid. The
        // ink count must match because n is the stride of the table; a mismatch is reported ahead
        // of a missing table or a short grid.
        if (!m->table || m->grid < 256 || m->ink_num != n) {
            TNKSetErrorInfo(m->ink_num != n ? TNK_SLUT_ERR_LUT_INKS : TNK_SLUT_ERR_MCTP_GRID);
            return -1;
        }
        return TNKWriteSlutChunk(c, kTagLutMctp, [&](_TnkWriteCursor* w) -> int64_t {
            int64_t s = TNKWriteLe4Byte(w, 1) + TNKWrite1Byte(w, n) + TNKWrite1Byte(w, ink_set) +
                        TNKWriteLe2Byte(w, 256) + TNKWrite0(w, 8);
            // Values are grouped by entry, then by ink: with n = 4, ink 2 of entry 10 is
            // table[42]. The payload comes to 16 + 512 * n bytes, 2064 for four inks.
            for (int t = 0; t < 256; ++t)
                for (int i = 0; i < n; ++i)
                    s += TNKWriteLe2Byte(w, static_cast<uint32_t>(m->table[t * n + i]));
            return s;
        });
    }
    const _PXCL2LutColorDataInfo* rec =
        slc ? (slc->type == TNK_LUT_TYPE_3D ? TNKGetPXCL2Lut3DColor(slc) : TNKGetPXCL2Lut4DColor(slc))
            : nullptr;
    if (!rec || !rec->nodes)
        return -1;
    if (rec->ink_num != n) {
        TNKSetErrorInfo(TNK_SLUT_ERR_LUT_INKS);
        return -1;
    }
    const uint32_t tag = rec->dim == 4 ? kTagLut4D : set == 0 ? kTagLut3D0 : kTagLut3D1;
    const int words = TNKGetLutUnitSizeU32(n);
    // The node count is the grid size to the power of dim: 17 with three inputs gives 4913.
    int64_t nodes = 1;
    for (int k = 0; k < rec->dim; ++k)
        nodes *= rec->grid;
    return TNKWriteSlutChunk(c, tag, [&](_TnkWriteCursor* w) -> int64_t {
        int64_t s = TNKWriteLe4Byte(w, 1) + TNKWrite1Byte(w, n) + TNKWrite1Byte(w, ink_set) +
                    TNKWriteLe2Byte(w, rec->grid) + TNKWrite0(w, 8);
        // The size pass skips the walk and adds one byte per ink and node. This sum must stay
        // equal to what the loop below writes, or the two passes disagree and the image is
        // refused.
        if (!w->pos)
            return s + nodes * n;
        // Inks are not in byte order inside a packed word: positions 0, 1, 2, 3 sit at bits 0, 16,
        // 8 and 24. Ink 5 is therefore packed[1] shifted right by 16. The output is in plain ink
        // order, without the word's bytes beyond ink n - 1.
        static const int kShift[4] = {0, 16, 8, 24};
        for (int64_t node = 0; node < nodes; ++node) {
            const uint32_t* packed = rec->nodes + node * words;
            for (int i = 0; i < n; ++i)
                s += TNKWrite1Byte(w, (packed[i / 4] >> kShift[i % 4]) & 0xFF);
        }
        return s;
    });
}

// Writes the grid positions, one byte each, after a 4-byte 1 and a 2-byte count, so 6 + G payload
// bytes. The positions are rebuilt from G and the LUT type, not read from the LUT record.
int64_t GridChunk(_TnkWriteCursor* c, int G, int lut_type)
{
    int grid[256];
    const int type = lut_type == TNK_LUT_TYPE_MCTP ? 1 : lut_type;
    if (TNKGetRebuildGridPos(grid, G, type) != 0)
        return -1;
    return TNKWriteSlutChunk(c, kTagGrid, [&](_TnkWriteCursor* w) -> int64_t {
        int64_t s = TNKWriteLe4Byte(w, 1) + TNKWriteLe2Byte(w, G);
        for (int i = 0; i < G; ++i)
            s += TNKWrite1Byte(w, grid[i]);
        return s;
    });
}

// One output ink's dot-size table in format 2, with the correction block and the index table.
int64_t SmlChunk(_TnkWriteCursor* c, uint32_t tag, int o, const _PXCL2SmlDataEveryColorInfo& col,
                 const _PXCL2SmlDataMgrInfo* mgr, const _ResourceReadInfo* rc, const _ColorManageInfo* cm,
                 int ink_set, int bit_per_color)
{
    const int L = col.dot_num, N = col.grad_num, code = TNKGetOutputColorCode(cm, o);
    // L is capped by the six rows of pos, and N must fit the 16-bit field it is written to.
    if (L < 1 || L > 6 || N < 1 || N > 0xFFFF || !col.rate)
        return -1;
    const _CfgResParseInfo* cfg = TNKGetCfgRateParser(rc, 0);
    // Without a matching correction mode the correction and rate blocks are left out and their
    // header offsets stay 0.
    const uint8_t* mode = TNKSearchCorrectMode(cfg, ink_set, bit_per_color, TNKGetMicroStr(rc, 0),
                                               TNKGetInkSetStr(rc, 0), rc->strncmpf);
    const int S = mode ? TNKGetIdPosSize(cfg) : 0;
    int pos[6][5] = {};
    int F = 0;
    // pos[k][0] is used as the number of positions of dot size k, which follow from pos[k][1] on.
    // F, the largest of these numbers, becomes the common row length of the correction block.
    for (int k = 0; mode && k < L; ++k) {
        TNKGetCorrectOffset(pos[k], mode, o, k, S, cm);
        F = std::max(F, pos[k][0]);
    }
    int index[256];
    bool identity = true;
    if (TNKGetSDMSmlIndexTable(index, mgr, code) != 0)
        return -1;
    // The index table is left out, with indexAt at 0, when entry j is 256 * j throughout, e.g.
    // 0x8000 for j = 128.
    for (int j = 0; j < 256; ++j)
        identity = identity && index[j] == 256 * j;

    // Offsets count from the start of the payload and are fixed before writing, because the header
    // holding them comes first: 12 fixed bytes, four 4-byte offsets, then a 2-byte weight per dot
    // size. With L = 3 and N = 256 the table starts at 34 and ends at 34 + 1536 = 1570.
    const int64_t table = 12 + 16 + 2 * L;
    const int64_t correct = table + 2 * static_cast<int64_t>(N) * L;
    int64_t rates = 0, indexAt = 0, end = correct;
    // Continuing that example with F = 2 and S = 2, the correction block runs from 1570 to 1584,
    // and the rates from there to 1610. One-byte positions can leave an odd end: F = 1 and S = 1
    // give 1575, so a pad byte moves the rates to 1576.
    if (mode) {
        end += 2 + static_cast<int64_t>(L) * F * S;
        end += TNKGetBurySizeAlign2(static_cast<uint32_t>(end));
        rates = end;
        end += 2 + 8 * L;
    }
    if (!identity) {
        indexAt = end;
        end += 4 + 512;
    }
    return TNKWriteSlutChunk(c, tag, [&](_TnkWriteCursor* w) -> int64_t {
        int64_t s = TNKWriteLe4Byte(w, 2) + TNKWrite1Byte(w, L) + TNKWrite1Byte(w, 2) + TNKWrite1Byte(w, 0) +
                    TNKWrite0(w, 1) + TNKWriteLe2Byte(w, 4080) + TNKWriteLe2Byte(w, N);
        s += TNKWriteLe4Byte(w, static_cast<uint32_t>(table)) +
             TNKWriteLe4Byte(w, mode ? static_cast<uint32_t>(correct) : 0) +
             TNKWriteLe4Byte(w, static_cast<uint32_t>(rates)) +
             TNKWriteLe4Byte(w, static_cast<uint32_t>(indexAt));
        for (int k = 0; k < L; ++k)
            s += TNKWriteLe2Byte(w, static_cast<uint32_t>(col.weight[k] * 10));
        if (!w->pos)
            s += 2 * static_cast<int64_t>(N) * L;
        else
            for (int64_t i = 0; i < static_cast<int64_t>(N) * L; ++i)
                s += TNKWriteLe2Byte(w, static_cast<uint32_t>(col.rate[i]));
        if (mode) {
            s += TNKWrite1Byte(w, F) + TNKWrite1Byte(w, S);
            for (int k = 0; k < L; ++k)
                for (int e = 0; e < F; ++e) {
                    // Dot sizes with fewer than F positions are filled up with 0xFFFF, cut to 0xFF
                    // in the one-byte form, so that the rows keep equal length.
                    const uint32_t v = e < pos[k][0] ? static_cast<uint32_t>(pos[k][1 + e]) : 0xFFFFu;
                    s += S == 2 ? TNKWriteLe2Byte(w, v) : TNKWrite1Byte(w, v);
                }
            // s is the payload size so far, so its parity yields the same pad byte as the one
            // counted into end.
            s += TNKWrite0(w, TNKGetBurySizeAlign2(static_cast<uint32_t>(s)));
            s += TNKWriteLe2Byte(w, 1);
            for (int k = 0; k < L; ++k) {
                int pt[4] = {0, 128, 255, 128};
                // A failed lookup puts the default points back, so that whatever the call left in
                // pt is not written.
                if (TNKGetRateData2Point(TNKGetRateParser(rc, 0), pt, code, k) != 0) {
                    pt[0] = 0, pt[1] = 128, pt[2] = 255, pt[3] = 128;
                }
                for (int v : pt)
                    s += TNKWriteLe2Byte(w, static_cast<uint32_t>(v));
            }
        }
        if (!identity) {
            s += TNKWriteLe2Byte(w, 256) + TNKWrite1Byte(w, 16) + TNKWrite1Byte(w, 0);
            for (int j = 0; j < 256; ++j)
                s += TNKWriteLe2Byte(w, static_cast<uint32_t>(index[j]));
        }
        // The header offsets were worked out apart from the writes. If the sum differs from end,
        // they would point at the wrong blocks, so the chunk fails instead.
        return s == end ? s : -1;
    });
}

// Dither header, matrices and per-area matrix indexes, then area 0's offsets.
int64_t DitherChunks(_TnkWriteCursor* c, const _PXCL2DthDataMgrInfo* m, const _ColorManageInfo* cm)
{
    // Six areas of twelve colours are the most the list call can return.
    _PXCL2DthDataSingleInfo* list[72] = {};
    const int count = TNKGetPXCL2DthSingleInfoDataList(m, list);
    const int areas = TNKGetPXCL2DthAreaNum(m), n = TNKGetOutputColorNum(cm);
    // List positions become the matrix numbers stored in the index chunks, so the list has to
    // account for the manager's full count of distinct records.
    if (count < 1 || count > kMaxMatrices || count != TNKGetPXCL2DthDataNum(m) || areas < 1 ||
        areas > kSlutAreas)
        return -1;
    int64_t total = TNKWriteSlutChunk(c, kTagDitherHeader, [&](_TnkWriteCursor* w) -> int64_t {
        return TNKWriteLe4Byte(w, 1) + TNKWrite1Byte(w, count) + TNKWrite0(w, 3);
    });
    for (int k = 0; k < count && total >= 0; ++k) {
        const _PXCL2DthDataSingleInfo* d = list[k];
        // Refuses matrices whose rows were widened, as the order-1 layout can do: the payload
        // states width and height but no separate row length.
        if (d->count != d->width * d->height)
            return -1;
        int64_t s = TNKWriteSlutChunk(c, kTagMatrix0 + k, [&](_TnkWriteCursor* w) -> int64_t {
            int64_t b = TNKWriteLe4Byte(w, 1) + TNKWriteLe2Byte(w, d->width) + TNKWriteLe2Byte(w, d->height) +
                        TNKWrite1Byte(w, 1);
            if (d->shift_h != 0 && d->shift_v == 0)
                b += TNKWrite1Byte(w, 2) + TNKWriteLe2Byte(w, d->shift_h);
            else if (d->shift_h == 0)
                b += TNKWrite1Byte(w, 1) + TNKWriteLe2Byte(w, d->shift_v);
            b += TNKWrite0(w, 4);
            // Thresholds go out in storage order. For the row-pair data built below that is column
            // 0 of rows 0 and 1, then column 1 of rows 0 and 1, and so on.
            for (int i = 0; i < d->count; ++i)
                b += TNKWriteLe2Byte(w, static_cast<uint32_t>(TNKGetPXCL2DthValue(d, i)));
            return b;
        });
        total = s < 0 ? -1 : total + s;
    }
    // Areas the data lacks repeat area 0: with two areas, a = 2 looks up area 0 again. The area is
    // added to the ink's tag, so colour code 1 uses 0x40110, 0x40111 and 0x40112.
    for (int a = 0; a < kSlutAreas && total >= 0; ++a)
        for (int o = 0; o < n && total >= 0; ++o) {
            uint32_t smlTag, offTag, indexTag;
            const int at = TNKSherchPXCL2DthSingleInfoData(m, list, count, a < areas ? a : 0, o);
            if (!TNKGetSlutTags(TNKGetOutputColorCode(cm, o), &smlTag, &offTag, &indexTag) || at < 0)
                return -1;
            total += TNKWriteSlutChunk(c, indexTag + a, [&](_TnkWriteCursor* w) -> int64_t {
                return TNKWriteLe4Byte(w, 1) + TNKWrite1Byte(w, at) + TNKWrite0(w, 3);
            });
        }
    for (int o = 0; o < n && total >= 0; ++o) {
        uint32_t smlTag, offTag, indexTag;
        const int* off = TNKGetPXCL2DthDataMgrDthOffSingleInfo(m, 0, o);
        if (!off || !TNKGetSlutTags(TNKGetOutputColorCode(cm, o), &smlTag, &offTag, &indexTag))
            return -1;
        total += TNKWriteSlutChunk(c, offTag, [&](_TnkWriteCursor* w) -> int64_t {
            return TNKWriteLe4Byte(w, 1) + TNKWriteLe2Byte(w, static_cast<uint32_t>(off[0])) +
                   TNKWriteLe2Byte(w, static_cast<uint32_t>(off[1]));
        });
    }
    return total;
}

// Common exit for failures once the set exists: it deletes the set, so the caller must not touch
// it afterwards. A detail of 0 leaves an error recorded deeper down in place. The image and its
// bytes are not covered and have to be freed before the call.
_TnkDeviceImage* Fail(int detail, _PXCL2DataInfo* set, _MemoryManageInfo* mem)
{
    if (detail)
        TNKSetErrorInfo(detail);
    TNKDeletePXCL2Data(set, mem);
    return nullptr;
}

} // namespace

// Leaves the outputs unset for an unknown code, so callers must check the result before using
// them.
bool TNKGetSlutTags(int code, uint32_t* sml, uint32_t* offset, uint32_t* index0)
{
    for (const auto& row : kSlutTags)
        if (static_cast<int>(row[0]) == code) {
            *sml = row[1], *offset = row[2], *index0 = row[3];
            return true;
        }
    return false;
}

// Writes the LUTs, grid, dot-size tables, dither data and end header in that order and returns the
// byte count, or 0 on failure. Without out, a local cursor with a null position makes the writers
// count and store nothing. Sizing and writing thus run the same code, and their results agree as
// long as the input does not change in between.
uint32_t CreateSlutResource(_TnkWriteCursor* out, const _PXCL2DataInfo* set, const _ResourceReadInfo* rc,
                            int G, const _ColorManageInfo* cm, int ink_set, int bit_per_color, int lut_type,
                            TNK_MEMCPY_FUNC /*copy*/)
{
    _TnkWriteCursor counter{nullptr, nullptr, 0};
    _TnkWriteCursor* c = out ? out : &counter;
    const int n = TNKGetOutputColorNum(cm), intents = TNKGetIntentNum(rc);
    if (!set || !rc || !cm || n < 1 || n > 12 || !set->lut[0] || !set->sml[0] || !set->dth[0])
        return 0;
    int64_t total = 0;
    for (int i = 0; i < intents && total >= 0; ++i) {
        // A missing second LUT is skipped, not an error. A failing chunk turns total to -1, and
        // the checks on total then keep later chunks from being written.
        if (!set->lut[i])
            continue;
        const int64_t s = LutChunk(c, set->lut[i], i, n, ink_set);
        total = s < 0 ? -1 : total + s;
    }
    if (total >= 0) {
        const int64_t s = GridChunk(c, G, lut_type);
        total = s < 0 ? -1 : total + s;
    }
    const _PXCL2SmlDataInfo* sml = TNKGetSDMOrgSmlTable(set->sml[0]);
    const _PXCL2SmlMCTPDataInfo* mctp = TNKGetSDMOrgMCTPSmlTable(set->sml[0]);
    if (!sml || (lut_type == TNK_LUT_TYPE_MCTP && !mctp) || sml->color_num != n)
        return 0;
    for (int o = 0; o < n && total >= 0; ++o) {
        uint32_t smlTag, offTag, indexTag;
        if (!TNKGetSlutTags(TNKGetOutputColorCode(cm, o), &smlTag, &offTag, &indexTag))
            return 0;
        const _PXCL2SmlDataEveryColorInfo& col =
            lut_type == TNK_LUT_TYPE_MCTP ? mctp->color[o] : sml->color[o];
        const int64_t s = SmlChunk(c, smlTag, o, col, set->sml[0], rc, cm, ink_set, bit_per_color);
        total = s < 0 ? -1 : total + s;
    }
    if (total >= 0) {
        const int64_t s = DitherChunks(c, set->dth[0], cm);
        total = s < 0 ? -1 : total + s;
    }
    if (total < 0)
        return 0;
    total += TNKWrite0(c, 8); // the end header {0, 0}
    // A short buffer shows in overflow and not in the count, because the writers return their size
    // whether or not they stored anything.
    return total > 0xFFFFFFF0 || c->overflow ? 0 : static_cast<uint32_t>(total);
}

_TnkDeviceImage* TNKCreatePXCL3Data(const _ResourceReadInfo* rc, const _TnkHtRequest* req,
                                    const _TNK_HALFTONE_INFO* ht, const _TNK_OPTION_INFO* option,
                                    const int (*calib)[12], const _TNK_CALLBACK_FUNC* cb,
                                    const _ColorManageInfo* cm, _MemoryManageInfo* mem, const char* marker)
{
    if (!rc || !req || !ht || !option || !calib || !cb || !cm || !mem)
        return nullptr;
    // Slots of the set are tested later without having been assigned in every case, so this relies
    // on TNKAllocMem returning zeroed memory.
    auto* set = static_cast<_PXCL2DataInfo*>(TNKAllocMem(mem, sizeof(_PXCL2DataInfo)));
    if (!set)
        return nullptr;
    // 1. Calibration sets carrying a duty-factor block are not applied; the option must then hold one.
    bool applyCalib = false;
    const int duty = TNKCheckCalibDutySets(calib, option->multi_duty, cm, marker, &applyCalib);
    if (duty != 0)
        return Fail(duty == 2 ? 7152 : 7151, set, mem);
    // 2. One or two intents through a LUT; two only with three-input LUTs.
    const int intents = TNKGetIntentNum(rc);
    if ((intents != 1 && intents != 2) || !req->use_lut || (intents == 2 && req->lut_type != TNK_LUT_TYPE_3D))
        return Fail(0, set, mem);
    // The second intent differs from the first just in its intent type. Working on copies leaves
    // the caller's ht unchanged.
    _TNK_HALFTONE_INFO hts[2] = {*ht, *ht};
    hts[1].intent_type = option->intchg_intent_type;
    const int clear[2] = {option->clear_flag, option->intchg_clear_flag};
    // 3. LUT slices.
    for (int i = 0; i < intents; ++i)
        if (const _LutResParseInfo* lut = TNKGetLutParser(rc, i))
            set->lut[i] = TNKCreatePXCL2LutSlc(lut, req->lut_type, req->lut_grid, req->grid_info_type,
                                               &hts[i], option, marker, clear[i], cm, mem);
    // A second LUT that is absent or could not be built is tolerated; the first is required.
    if (!set->lut[0])
        return Fail(0, set, mem);
    // 4. SML data managers; MCTP rates expanded to 512 levels.
    if (TNKCreateSmlDataMgrs(set, rc, intents, req->sml_grade, 1, hts, option, applyCalib ? calib : nullptr,
                             cm, mem) != 0 ||
        !set->sml[0])
        return Fail(0, set, mem);
    for (_PXCL2SmlDataMgrInfo* m : {set->sml[0], set->sml[1], set->sml2[0], set->sml2[1]})
        if (m && req->lut_type == TNK_LUT_TYPE_MCTP && TNKPXCL2SmlMCTPExpandDotRate(m->sml, m->mctp) != 0)
            return Fail(0, set, mem);
    // 5. Dither data in row pairs, without addition.
    if (!req->use_dither)
        return Fail(0, set, mem);
    // Row pairs store exactly width * height cells, which DitherChunks demands.
    const _TnkDthLayout order2{2, 0, 2, 2, 1, 1};
    for (int i = 0; i < intents; ++i)
        if (TNKGetDthResMgr(rc, i))
            set->dth[i] = TNKCreatePXCL2DthDataMgr(rc, i, &order2, cm, mem);
    // This gives -1 when no manager was made and 0 when the manager is empty, so one test covers
    // both.
    const int areas = TNKGetPXCL2DthAreaNum(set->dth[0]);
    if (areas < 1)
        return Fail(0, set, mem);
    for (int a = 0; a < areas; ++a)
        for (int o = 0; o < TNKGetOutputColorNum(cm); ++o)
            if (!TNKGetPXCL2DthDataMgrDthSingleInfo(set->dth[0], a, o) ||
                !TNKGetPXCL2DthDataMgrDthOffSingleInfo(set->dth[0], a, o))
                return Fail(0, set, mem);
    // 6. Size pass, then the write pass into the image; both must agree.
    const uint32_t size = CreateSlutResource(nullptr, set, rc, req->lut_grid, cm, ht->output_type,
                                             ht->bit_per_color, req->lut_type, cb->memcpy_func);
    if (size == 0)
        return Fail(0, set, mem);
    auto* image = static_cast<_TnkDeviceImage*>(TNKAllocMem(mem, sizeof(_TnkDeviceImage)));
    uint8_t* bytes = image ? static_cast<uint8_t*>(TNKAllocMem(mem, size)) : nullptr;
    if (!bytes) {
        if (image)
            TNKFreeMem(mem, image);
        return Fail(0, set, mem);
    }
    // The end pointer bounds the write pass: a write that does not fit sets overflow and turns the
    // result into 0 instead of running past the allocation.
    _TnkWriteCursor cursor{bytes, bytes + size, 0};
    const uint32_t written = CreateSlutResource(&cursor, set, rc, req->lut_grid, cm, ht->output_type,
                                                ht->bit_per_color, req->lut_type, cb->memcpy_func);
    if (written != size || cursor.pos != bytes + size) {
        TNKFreeMem(mem, bytes);
        TNKFreeMem(mem, image);
        return Fail(TNK_SLUT_ERR_TWO_PASSES, set, mem);
    }
    // 7. The working set goes; the image stays.
    TNKDeletePXCL2Data(set, mem);
    // The image holds written bytes and no pointers into the deleted set. It now belongs to the
    // caller, who releases it with TNKDeletePXCL3Data and the same mem.
    image->data = bytes;
    image->length = size;
    return image;
}

// Frees the bytes before the structure that holds their address. A null image returns 1; otherwise
// the result is that of the last free.
int TNKDeletePXCL3Data(_TnkDeviceImage* image, _MemoryManageInfo* mem)
{
    if (!image)
        return 1;
    if (image->data)
        TNKFreeMem(mem, image->data);
    return TNKFreeMem(mem, image);
}
