// Dither data: plain and UBEC records per area and colour, offsets, and the per-intent manager.
#include "tnk/TnkDthData.h"

#include <cstring>

namespace {

// With twelve colours per area, this limits a manager to 72 record slots.
constexpr int kMaxAreas = 6;
constexpr int kMinOrder1Width = 4; // the order-1 kernels read four cells at a time

// Accepts null and records without data, so the builder can call it after a failed data
// allocation.
void FreePlain(_PXCL2DthDataSingleInfo* p, _MemoryManageInfo* mem)
{
    if (!p)
        return;
    if (p->data)
        TNKFreeMem(mem, p->data);
    TNKFreeMem(mem, p);
}

void FreeUbec(_PXCL2DthDataUBECSingleInfo* u, _MemoryManageInfo* mem)
{
    if (!u)
        return;
    if (u->thresh)
        TNKFreeMem(mem, u->thresh);
    if (u->order)
        TNKFreeMem(mem, u->order);
    TNKFreeMem(mem, u);
}

// The 2-byte form keeps the low 16 bits of v. The index is not checked, so callers must stay below
// count.
void Store(_PXCL2DthDataSingleInfo* p, int i, int v)
{
    if (p->data_bytes == 4)
        static_cast<int32_t*>(p->data)[i] = v;
    else
        static_cast<uint16_t*>(p->data)[i] = static_cast<uint16_t>(v);
}

// Copies the matrix of one area and colour into a flat array. Order 1 keeps whole rows, possibly
// widened to R cells; order 2 interleaves two rows at a time. A bad size or layout, a failed
// allocation or a negative threshold gives null, with the partial record freed. Otherwise the
// caller owns the result.
_PXCL2DthDataSingleInfo* BuildPlain(const _DthResManageInfo* res, int area, int o, const _TnkDthLayout& l,
                                    _MemoryManageInfo* mem)
{
    const int W = TNKGetDthResMgrSizeH(res, area, o), H = TNKGetDthResMgrSizeV(res, area, o);
    if (W <= 0 || H <= 0 || (l.data_bytes != 2 && l.data_bytes != 4))
        return nullptr;
    int R;
    if (l.order == 2) {
        // The order-2 loop takes rows in pairs, so an odd height would make it ask for a row past
        // the matrix.
        if (W % 2 || H % 2) {
            TNKSetErrorInfo(6951);
            return nullptr;
        }
        R = W;
    } else if (l.order == 1) {
        if (W < kMinOrder1Width)
            return nullptr;
        // Widens the row by up to update cells and rounds down to an even length: W = 17 and
        // update = 4 give 21, then 20, so three cells are appended to each row.
        R = l.update < 2 ? W : (W + l.update) & ~1;
        // The appended cells come from columns 0 to R - W - 1, so there may not be more of them
        // than the row has. W = 5 and update = 8 give R = 12 and a tail of 7, which is refused.
        if (R - W > W)
            return nullptr;
    } else
        return nullptr;
    auto* p = static_cast<_PXCL2DthDataSingleInfo*>(TNKAllocMem(mem, sizeof(_PXCL2DthDataSingleInfo)));
    if (!p)
        return nullptr;
    p->width = W;
    p->height = H;
    p->shift_h = TNKGetDthResMgrShiftH(res, area, o);
    const int sv = TNKGetDthResMgrShiftV(res, area, o);
    // Brings the shift into 0 to H - 1, since % keeps a negative sign: -3 with H = 16 becomes -3 +
    // 16 = 13. The tail loop below needs this to get a valid row number.
    p->shift_v = ((sv % H) + H) % H;
    p->row = R;
    p->data_bytes = l.data_bytes;
    p->order = l.order;
    p->count = l.order == 1 ? R * H : W * H;
    p->data = TNKAllocMem(mem, static_cast<uint32_t>(static_cast<uint64_t>(p->count) * l.data_bytes));
    if (!p->data) {
        FreePlain(p, mem);
        return nullptr;
    }
    auto value = [&](int x, int y, int* out) {
        // The sign is tested on the threshold as read, before the addition, so that a positive
        // addition cannot hide a failed read.
        int t = TNKGetDthResMgrThresh(res, area, o, x, y);
        *out = t + l.addition;
        return t >= 0;
    };
    int i = 0, v = 0;
    if (l.order == 1) {
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x, ++i) {
                if (!value(x, y, &v))
                    return FreePlain(p, mem), nullptr;
                Store(p, i, v);
            }
            // The tail continues into the matrix's next repeat on the right, which is offset by
            // shift_v rows: with H = 16 and shift_v = 4, row 14 is extended with the first cells
            // of row 2.
            for (int x = 0; x < R - W; ++x, ++i) {
                if (!value(x, (y + p->shift_v) % H, &v))
                    return FreePlain(p, mem), nullptr;
                Store(p, i, v);
            }
        }
    } else {
        // Each column gives its upper cell, then its lower one, so column x of row y + r lands at
        // y * W + 2 * x + r. With W = 8, column 3 of row 5 is at 32 + 6 + 1 = 39.
        for (int y = 0; y < H; y += 2)
            for (int x = 0; x < W; ++x)
                for (int r = 0; r < 2; ++r, ++i) {
                    if (!value(x, y + r, &v))
                        return FreePlain(p, mem), nullptr;
                    Store(p, i, v);
                }
    }
    return p;
}

// Cuts one matrix into blocks and keeps a threshold and an order value per cell in two parallel
// arrays, both indexed by b * cells + c. With 4 x 4 blocks, cell 5 of block 2 is at 37. A negative
// threshold discards the whole record.
_PXCL2DthDataUBECSingleInfo* BuildUbec(const _DthResManageInfo* res, int area, int o, const _TnkDthLayout& l,
                                       _MemoryManageInfo* mem)
{
    if (l.data_bytes != 2)
        return nullptr;
    int bw, bh;
    switch (l.ubec_block) {
    case 1:
        bw = TNKGetDthResMgrUBECBlockSizeH(res, area, o);
        bh = TNKGetDthResMgrUBECBlockSizeV(res, area, o);
        break;
    case 2:
        bw = 4;
        bh = 4;
        break;
    case 3:
        bw = 4;
        bh = 2;
        break;
    case 4:
        bw = 2;
        bh = 4;
        break;
    default:
        return nullptr;
    }
    const int W = TNKGetDthResMgrSizeH(res, area, o), H = TNKGetDthResMgrSizeV(res, area, o);
    if (bw <= 0 || bh <= 0 || W < bw || H < bh)
        return nullptr;
    auto* u =
        static_cast<_PXCL2DthDataUBECSingleInfo*>(TNKAllocMem(mem, sizeof(_PXCL2DthDataUBECSingleInfo)));
    if (!u)
        return nullptr;
    u->block_w = bw;
    u->block_h = bh;
    // Whole blocks count and the remainder is dropped: a width of 18 with blocks 4 wide gives 4
    // blocks and leaves 2 columns out. The size check above guarantees at least one block in each
    // direction.
    u->blocks_h = W / bw;
    u->blocks_v = H / bh;
    u->shift_h = TNKGetDthResMgrShiftH(res, area, o);
    u->shift_v = TNKGetDthResMgrShiftV(res, area, o);
    const int blocks = u->blocks_h * u->blocks_v, cells = bw * bh;
    const uint32_t bytes = static_cast<uint32_t>(sizeof(int) * static_cast<uint64_t>(blocks) * cells);
    u->thresh = static_cast<int*>(TNKAllocMem(mem, bytes));
    u->order = static_cast<int*>(TNKAllocMem(mem, bytes));
    if (!u->thresh || !u->order) {
        FreeUbec(u, mem);
        return nullptr;
    }
    for (int b = 0; b < blocks; ++b)
        for (int c = 0; c < cells; ++c) {
            int order = 0;
            int t = TNKGetDthResMgrUBECThresh(res, area, o, b, c, bw, bh, &order);
            if (t < 0) {
                FreeUbec(u, mem);
                return nullptr;
            }
            u->thresh[b * cells + c] = t;
            u->order[b * cells + c] = order;
        }
    return u;
}

// With a single area, area numbers from 0 up are all accepted, because that area then serves them
// all. An empty manager fails here.
bool InRange(const _PXCL2DthDataMgrInfo* m, int area)
{
    return m && m->area_num > 0 && (m->area_num == 1 ? area >= 0 : area >= 0 && area < m->area_num);
}

// Call this after InRange, which has checked m and the area.
int AreaOf(const _PXCL2DthDataMgrInfo* m, int area)
{
    return m->area_num == 1 ? 0 : area;
}

} // namespace

// Builds the record table of one area, reusing a record where TNKIsSameDth reports two matrices as
// the same. A match in an earlier area gives a borrowed pointer that stays owned by that area; a
// match within this area gives two colours one record. If distinct is given, it goes up once per
// colour built anew and not for shared ones.
_PXCL2DthDataInfo* TNKCreatePXCL2DthData(const _DthResManageInfo* res, _PXCL2DthDataInfo* const* earlier,
                                         int area, const _TnkDthLayout* layout, int* distinct,
                                         const _ColorManageInfo* cm, _MemoryManageInfo* mem)
{
    const int n = TNKGetOutputColorNum(cm);
    if (!res || !layout || n < 1 || n > 12 || area < 0 || area > kMaxAreas ||
        area > TNKGetDthResAreaNum(res) || layout->data_type < 1 || layout->data_type > 3 ||
        (area > 0 && !earlier))
        return nullptr;
    auto* d = static_cast<_PXCL2DthDataInfo*>(TNKAllocMem(mem, sizeof(_PXCL2DthDataInfo)));
    if (!d)
        return nullptr;
    bool fromEarlier[12] = {false};
    for (int o = 0; o < n; ++o) {
        bool shared = false;
        // Earlier areas are searched first, over all n colours. In the area itself just colours 0
        // to o - 1 are compared, as the later ones have no records yet.
        for (int a = 0; a <= area && !shared; ++a) {
            const _PXCL2DthDataInfo* t = a == area ? d : earlier[a];
            const int upto = a == area ? o : n;
            for (int j = 0; j < upto && t && !shared; ++j)
                if (TNKIsSameDth(res, area, o, a, j) == 1) {
                    d->plain[o] = t->plain[j];
                    d->ubec[o] = t->ubec[j];
                    shared = true;
                    fromEarlier[o] = a < area;
                }
        }
        if (shared)
            continue;
        if (layout->data_type & 1)
            d->plain[o] = BuildPlain(res, area, o, *layout, mem);
        if (layout->data_type & 2)
            d->ubec[o] = BuildUbec(res, area, o, *layout, mem);
        // When both kinds are asked for, one is enough: a matrix of odd width is refused by the
        // order-2 plain layout but may still have a UBEC record.
        const bool ok = layout->data_type == 3
                            ? (d->plain[o] || d->ubec[o])
                            : (layout->data_type == 1 ? d->plain[o] != nullptr : d->ubec[o] != nullptr);
        if (!ok) {
            // Borrowed records are taken out before the table is deleted; otherwise the earlier
            // areas would be left pointing at freed memory.
            for (int j = 0; j < o; ++j)
                if (fromEarlier[j])
                    d->plain[j] = nullptr, d->ubec[j] = nullptr;
            TNKDeletePXCL2DthData(d, mem);
            return nullptr;
        }
        if (distinct)
            ++*distinct;
    }
    return d;
}

// Frees the table and its records, each record once even if several colours point to it: a slot is
// passed over when a lower colour holds the same address. The test compares addresses and does not
// read the freed records. Pointers borrowed from other areas must have been cleared beforehand.
int TNKDeletePXCL2DthData(_PXCL2DthDataInfo* d, _MemoryManageInfo* mem)
{
    if (!d) {
        TNKSetErrorInfo(6901);
        return 6901;
    }
    for (int o = 0; o < 12; ++o) {
        bool seen = false;
        for (int j = 0; j < o; ++j)
            seen = seen || (d->plain[o] && d->plain[j] == d->plain[o]);
        if (!seen)
            FreePlain(d->plain[o], mem);
        seen = false;
        for (int j = 0; j < o; ++j)
            seen = seen || (d->ubec[o] && d->ubec[j] == d->ubec[o]);
        if (!seen)
            FreeUbec(d->ubec[o], mem);
    }
    return TNKFreeMem(mem, d);
}

_PXCL2DthOffDataInfo* TNKCreatePXCL2DthOffData(const _DthResManageInfo* res, int area,
                                               const _ColorManageInfo* cm, _MemoryManageInfo* mem)
{
    const int n = TNKGetOutputColorNum(cm);
    if (!res || n < 1 || n > 12 || area < 0 || area > kMaxAreas || area > TNKGetDthResAreaNum(res))
        return nullptr;
    auto* d = static_cast<_PXCL2DthOffDataInfo*>(TNKAllocMem(mem, sizeof(_PXCL2DthOffDataInfo)));
    if (!d)
        return nullptr;
    for (int o = 0; o < n; ++o) {
        d->offset[o][0] = TNKGetDthResMgrOffsetH(res, area, o);
        d->offset[o][1] = TNKGetDthResMgrOffsetV(res, area, o);
        // A value of -1 in either direction counts as a failed read and discards the whole table,
        // so -1 cannot be used as an offset.
        if (d->offset[o][0] == -1 || d->offset[o][1] == -1) {
            TNKFreeMem(mem, d);
            return nullptr;
        }
    }
    return d;
}

int TNKDeletePXCL2DthOffData(_PXCL2DthOffDataInfo* d, _MemoryManageInfo* mem)
{
    if (!d) {
        TNKSetErrorInfo(7001);
        return 7001;
    }
    return TNKFreeMem(mem, d);
}

// Returns the address of the horizontal and vertical pair inside d, valid until d is deleted.
const int* TNKGetDthOffSingle(const _PXCL2DthOffDataInfo* d, int colour)
{
    return d && colour >= 0 && colour < 12 ? d->offset[colour] : nullptr;
}

// Builds the areas from 0 upwards, because each may borrow records from those before it; m->dth
// itself is passed as the list of earlier areas. data_num adds up the records built anew over all
// areas.
_PXCL2DthDataMgrInfo* TNKCreatePXCL2DthDataMgr(const _ResourceReadInfo* rc, int intent,
                                               const _TnkDthLayout* layout, const _ColorManageInfo* cm,
                                               _MemoryManageInfo* mem)
{
    if (!rc || !layout)
        return nullptr;
    auto* m = static_cast<_PXCL2DthDataMgrInfo*>(TNKAllocMem(mem, sizeof(_PXCL2DthDataMgrInfo)));
    if (!m)
        return nullptr;
    // An intent without dither data gives an empty manager instead of null. Its area_num of 0 then
    // makes the area getters return null.
    const _DthResManageInfo* res = TNKGetDthResMgr(rc, intent);
    if (!res)
        return m;
    const int areas = TNKGetDthResAreaNum(res);
    if (areas < 1 || areas > kMaxAreas) {
        TNKFreeMem(mem, m);
        return nullptr;
    }
    m->area_num = areas;
    for (int a = 0; a < areas; ++a) {
        m->dth[a] = TNKCreatePXCL2DthData(res, m->dth, a, layout, &m->data_num, cm, mem);
        m->off[a] = TNKCreatePXCL2DthOffData(res, a, cm, mem);
        // One of the two tables may exist here without the other; the delete call skips whichever
        // is missing.
        if (!m->dth[a] || !m->off[a]) {
            TNKDeletePXCL2DthDataMgr(m, mem);
            return nullptr;
        }
    }
    return m;
}

int TNKDeletePXCL2DthDataMgr(_PXCL2DthDataMgrInfo* m, _MemoryManageInfo* mem)
{
    if (!m) {
        TNKSetErrorInfo(7311);
        return 7311;
    }
    // Records shared with earlier areas belong to the earlier area: clear them before its table goes.
    for (int a = kMaxAreas - 1; a >= 0; --a) {
        if (!m->dth[a])
            continue;
        // Going from the last area down keeps the lower tables alive for this comparison. If area
        // 2 shares a record with area 0, its pointer is cleared here and the record is freed when
        // area 0's turn comes.
        for (int o = 0; o < 12; ++o)
            for (int b = 0; b < a; ++b)
                for (int j = 0; m->dth[b] && j < 12; ++j) {
                    if (m->dth[a]->plain[o] && m->dth[a]->plain[o] == m->dth[b]->plain[j])
                        m->dth[a]->plain[o] = nullptr;
                    if (m->dth[a]->ubec[o] && m->dth[a]->ubec[o] == m->dth[b]->ubec[j])
                        m->dth[a]->ubec[o] = nullptr;
                }
        TNKDeletePXCL2DthData(m->dth[a], mem);
    }
    for (auto* off : m->off)
        if (off)
            TNKDeletePXCL2DthOffData(off, mem);
    return TNKFreeMem(mem, m);
}

int TNKGetPXCL2DthAreaNum(const _PXCL2DthDataMgrInfo* m)
{
    return m ? m->area_num : -1;
}
// Shared matrices count once, so this can be far below areas times colours.
int TNKGetPXCL2DthDataNum(const _PXCL2DthDataMgrInfo* m)
{
    return m ? m->data_num : -1;
}

_PXCL2DthDataInfo* TNKGetPXCL2DthDataMgrDthInfo(const _PXCL2DthDataMgrInfo* m, int area)
{
    return InRange(m, area) ? m->dth[AreaOf(m, area)] : nullptr;
}

_PXCL2DthOffDataInfo* TNKGetPXCL2DthDataMgrDthOffInfo(const _PXCL2DthDataMgrInfo* m, int area)
{
    return InRange(m, area) ? m->off[AreaOf(m, area)] : nullptr;
}

_PXCL2DthDataSingleInfo* TNKGetPXCL2DthDataSingleInfo(const _PXCL2DthDataInfo* d, int colour)
{
    return d && colour >= 0 && colour < 12 ? d->plain[colour] : nullptr;
}

_PXCL2DthDataUBECSingleInfo* TNKGetPXCL2DthDataUBECSingleInfo(const _PXCL2DthDataInfo* d, int colour)
{
    return d && colour >= 0 && colour < 12 ? d->ubec[colour] : nullptr;
}

// A null manager, an area out of range and a bad colour all end in null, since each getter passes
// the null of the one before it on.
_PXCL2DthDataSingleInfo* TNKGetPXCL2DthDataMgrDthSingleInfo(const _PXCL2DthDataMgrInfo* m, int area,
                                                            int colour)
{
    return TNKGetPXCL2DthDataSingleInfo(TNKGetPXCL2DthDataMgrDthInfo(m, area), colour);
}

_PXCL2DthDataUBECSingleInfo* TNKGetPXCL2DthDataMgrUBECSingleInfo(const _PXCL2DthDataMgrInfo* m, int area,
                                                                 int colour)
{
    return TNKGetPXCL2DthDataUBECSingleInfo(TNKGetPXCL2DthDataMgrDthInfo(m, area), colour);
}

const int* TNKGetPXCL2DthDataMgrDthOffSingleInfo(const _PXCL2DthDataMgrInfo* m, int area, int colour)
{
    return TNKGetDthOffSingle(TNKGetPXCL2DthDataMgrDthOffInfo(m, area), colour);
}

// Collects the distinct plain records by area, then by colour, and leaves UBEC records out. The
// caller provides room for up to 12 pointers per area. The resulting order matters, since
// positions in the list serve as matrix numbers.
int TNKGetPXCL2DthSingleInfoDataList(const _PXCL2DthDataMgrInfo* m, _PXCL2DthDataSingleInfo** list)
{
    if (!m || !list)
        return 0;
    int count = 0;
    for (int a = 0; a < m->area_num; ++a)
        for (int o = 0; o < 12 && m->dth[a]; ++o) {
            _PXCL2DthDataSingleInfo* p = m->dth[a]->plain[o];
            bool seen = !p;
            for (int i = 0; i < count && !seen; ++i)
                seen = list[i] == p;
            if (!seen)
                list[count++] = p;
        }
    return count;
}

// Matches by address, so the list must come from the same manager. A record that was found implies
// that m is not null, which the loop relies on when it reads data_num.
int TNKSherchPXCL2DthSingleInfoData(const _PXCL2DthDataMgrInfo* m, _PXCL2DthDataSingleInfo* const* list,
                                    int len, int area, int colour)
{
    _PXCL2DthDataSingleInfo* p = TNKGetPXCL2DthDataMgrDthSingleInfo(m, area, colour);
    if (!p || !list)
        return -1;
    for (int i = 0; i < len && i < m->data_num; ++i)
        if (list[i] == p)
            return i;
    return -1;
}

// The index is a position in storage order, not a row and column. Indexes outside the data give
// -1. Two-byte cells read back as 0 to 65535, four-byte cells with their sign.
int TNKGetPXCL2DthValue(const _PXCL2DthDataSingleInfo* d, int i)
{
    if (!d || !d->data || i < 0 || i >= d->count)
        return -1;
    return d->data_bytes == 4 ? static_cast<const int32_t*>(d->data)[i]
                              : static_cast<const uint16_t*>(d->data)[i];
}
