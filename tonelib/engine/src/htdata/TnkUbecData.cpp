// UBEC data: combination tables, rank packing, level boundaries per block and their thinning.
#include "tnk/TnkUbecData.h"

#include "tnk/TnkIntermediate.h"

#include <cstring>
#include <initializer_list>

namespace {

// Builds, for the one dither area, a record per halftone colour that maps 256 input levels of each
// block to a small set of dot combinations. Creation runs from the manager through the per-colour
// loop to BuildRecord, which counts thresholds below the rates, notes where the combination
// changes and thins those boundaries to E entries. Combination numbers index the post-decode
// table, so that table and its companion must be filled before any block is processed. Colours may
// share a record, so deletion goes by distinct pointer.
constexpr int kLevels = 256;

// Accepts a partly built record: pointers left null by a failed allocation are skipped, and the
// record itself goes last because the pointers are read from it.
void FreeRecord(_PXCL2UBECDataSingleInfo* r, _MemoryManageInfo* mem)
{
    if (!r)
        return;
    for (void* p : {static_cast<void*>(r->encode), static_cast<void*>(r->pre_decode),
                    static_cast<void*>(r->post_decode), static_cast<void*>(r->order)})
        if (p)
            TNKFreeMem(mem, p);
    TNKFreeMem(mem, r);
}

constexpr int kMaxCells = 16; // cells of a block

// Ranks at or after `from` whose threshold lies below `rate` (M thresholds ascending by rank).
int Below(const int* t, int M, int from, int rate)
{
    // A threshold equal to the rate is not counted. With thresholds 10, 20, 30, 40 and rate 25 the
    // result is 2 from rank 0 and 0 from rank 2.
    int k = from;
    while (k < M && t[k] < rate)
        ++k;
    return k - from;
}

_PXCL2UBECDataSingleInfo* BuildRecord(const _PXCL2DthDataUBECSingleInfo& u,
                                      const _PXCL2SmlDataEveryColorInfo& rec, int step, const int* dec,
                                      const int* enc, _MemoryManageInfo* mem)
{
    const int M = u.block_w * u.block_h;
    if (M != 8 && M != 16)
        return nullptr;
    // E is the number of entries per block; a step outside 1 to 3 gives 0 and is refused below.
    const int E = step == 3 ? 64 : step == 2 ? 32 : step == 1 ? (M == 8 ? 32 : 64) : 0;
    // P must hold each way to share M cells among three dot codes and empty: 165 for 8 cells, 969
    // for 16.
    const int P = M == 8 ? 256 : 1024;
    const int blocks = u.blocks_h * u.blocks_v;
    // The level loop reads rates up to index 255 of each dot, hence the lower bound on grad_num.
    if (!E || blocks <= 0 || (rec.dot_num != 1 && rec.dot_num != 3) || rec.grad_num < kLevels)
        return nullptr;
    auto* r = static_cast<_PXCL2UBECDataSingleInfo*>(TNKAllocMem(mem, sizeof(_PXCL2UBECDataSingleInfo)));
    if (!r)
        return nullptr;
    r->block_w = u.block_w;
    r->block_h = u.block_h;
    r->blocks_h = u.blocks_h;
    r->blocks_v = u.blocks_v;
    r->shift_h = u.shift_h;
    r->shift_v = u.shift_v;
    r->P = P;
    r->E = E;
    r->encode = static_cast<uint8_t*>(TNKAllocMem(mem, static_cast<uint32_t>(blocks * E)));
    r->pre_decode = static_cast<uint16_t*>(TNKAllocMem(mem, static_cast<uint32_t>(blocks * E * 2)));
    r->post_decode = static_cast<uint32_t*>(TNKAllocMem(mem, static_cast<uint32_t>(P * 4)));
    r->order = static_cast<uint8_t*>(TNKAllocMem(mem, static_cast<uint32_t>(blocks * 8)));
    const TnkTempArray<int> companion(mem, static_cast<size_t>((M + 1) * (M + 1) * (M + 1)));
    if (!r->encode || !r->pre_decode || !r->post_decode || !r->order || !companion ||
        CreatePostDecodeTable(M, P, r->post_decode, companion.get()) < 0) {
        FreeRecord(r, mem);
        return nullptr;
    }
    const int d = rec.dot_num;
    int t[kMaxCells], ranks[kMaxCells];
    // Entry m: boundary m with the combination in force up to it; one per level at most, and the last.
    int levels[kLevels + 1], combos[kLevels + 1];
    for (int b = 0; b < blocks; ++b) {
        bool seen[kMaxCells] = {};
        for (int c = 0; c < M; ++c) {
            // The ranks of a block must be a permutation of 0 to M - 1; a repeat or an outlier
            // discards the whole record.
            const int rank = u.order[b * M + c];
            if (rank < 0 || rank >= M || seen[rank]) {
                FreeRecord(r, mem);
                return nullptr;
            }
            seen[rank] = true;
            ranks[c] = rank;
            // Cell c of a block view holds the threshold of rank c.
            t[c] = u.thresh[b * M + c];
        }
        CreateOrderTable(ranks, M, r->order + b * 8);
        int count = 0;
        combos[0] = 0;
        int prevKey = 0, prevSum = 0;
        for (int v = 1; v < kLevels; ++v) {
            int key, sum, combo;
            if (d == 1) {
                const int n = Below(t, M, 0, rec.rate[v]);
                key = sum = n;
                combo = companion[n];
            } else {
                // The three dots take ranks in turn, each starting where the previous one stopped,
                // so no cell is counted twice and W + X + Y never exceeds M.
                const int W = Below(t, M, 0, rec.rate[3 * v + 2]);
                const int X = Below(t, M, W, rec.rate[3 * v + 1]);
                const int Y = Below(t, M, W + X, rec.rate[3 * v]);
                // Each count is at most 16 and fits 5 bits, so comparing keys compares W first,
                // then X, then Y.
                key = W << 10 | X << 5 | Y;
                sum = W + X + Y;
                combo = companion[Y + (M + 1) * (X + (M + 1) * W)];
            }
            // A new boundary needs a higher key without fewer dots in total. Going from W, X, Y =
            // 0, 0, 5 to 1, 0, 2 raises the key but drops the sum from 5 to 3, so the old
            // combination stays in force.
            if (key > prevKey && sum >= prevSum) {
                // The old combination ends one level earlier. If the first change comes at v = 10,
                // entry 0 becomes level 9 with combination 0, and the new one waits in entry 1 for
                // its own end.
                levels[count] = v - 1;
                combos[++count] = combo;
                prevKey = key;
                prevSum = sum;
            }
        }
        // Closes the last open combination, so every level up to 255 falls under some entry.
        levels[count++] = 255;
        if (count > E)
            count = ThinOutPreDecodeAndEncodeTable(levels, combos, count - 1, E, dec, enc);
        for (int m = 0; m < count; ++m) {
            r->encode[b * E + m] = static_cast<uint8_t>(levels[m]);
            r->pre_decode[b * E + m] = static_cast<uint16_t>(combos[m]);
        }
    }
    return r;
}

} // namespace

// Numbers each triple with l + k + j <= M in loop order and returns how many there are, or -1 when
// P is too small. The companion maps a triple to its number: for M = 8, l = 0, k = 2, j = 0 sits
// at index 18 and holds 17. Triples over M keep 0.
int CreatePostDecodeTable(int M, int P, uint32_t* post, int* companion)
{
    if (!post || !companion || M < 1 || M > 16)
        return -1;
    const int side = M + 1;
    std::memset(post, 0, sizeof(uint32_t) * static_cast<size_t>(P));
    std::memset(companion, 0, sizeof(int) * static_cast<size_t>(side * side * side));
    int i = 0;
    for (int j = 0; j <= M; ++j)
        for (int k = 0; k <= M; ++k)
            for (int l = 0; l <= M; ++l) {
                if (l + k + j > M)
                    continue;
                if (i >= P)
                    return -1;
                // Two bits per cell; what is shifted in last ends lowest, so code 3 takes the
                // lowest ranks. One of each gives binary 011011, or 27.
                uint32_t code = 0;
                for (int s = 0; s < l; ++s)
                    code = code << 2 | 1;
                for (int s = 0; s < k; ++s)
                    code = code << 2 | 2;
                for (int s = 0; s < j; ++s)
                    code = code << 2 | 3;
                companion[l + side * (k + side * j)] = i;
                post[i++] = code;
            }
    return i;
}

int CreateOrderTable(const int* ranks, int M, uint8_t* out)
{
    if (!ranks || !out || (M != 8 && M != 16))
        return 1;
    const int bits = M == 16 ? 4 : 3;
    // Sixteen ranks of 4 bits fill all 64 bits, so the shift needs the wide type; eight ranks of 3
    // bits leave the last five bytes zero. For M = 16, ranks 5 and 2 in cells 0 and 1 make the
    // first byte 0x25.
    uint64_t packed = 0;
    for (int c = 0; c < M; ++c)
        packed |= static_cast<uint64_t>(ranks[c] & ((1 << bits) - 1)) << (c * bits);
    for (int k = 0; k < 8; ++k)
        out[k] = static_cast<uint8_t>(packed >> (8 * k));
    return 0;
}

int ThinOutPreDecodeAndEncodeTable(int* levels, int* combos, int count, int E, const int* dec, const int* enc)
{
    // E below 2 would give a target of 0, which the loop could never reach, since a single entry
    // stays one entry.
    if (!levels || !combos || !dec || !enc || E < 2 || count < 0)
        return 0;
    // The closing entry (levels[count]) stays last; the others merge until E - 1 remain.
    const int target = E - 1;
    int size = count;
    while (size > target) {
        // Merges only as many pairs as needed, at the high end. For size 100 and target 63, the
        // first 26 stay and the other 74 become 37. Above twice the target a full round halves
        // everything first.
        const int copied = size <= 2 * target ? 2 * target - size : 0;
        int out = copied;
        for (int in = copied; in < size; in += 2, ++out) {
            if (in + 1 >= size) { // an odd one out of a full round stays as it is
                levels[out] = levels[in];
                combos[out] = combos[in];
                continue;
            }
            const int a = levels[in], b = levels[in + 1];
            // The merged level is the rounded mean of the two decoded values, encoded again, not
            // the mean of the levels themselves.
            const uint32_t sum =
                static_cast<uint32_t>(dec[a & 255]) + static_cast<uint32_t>(dec[b & 255]) + 1;
            levels[out] =
                static_cast<int>(TNKEncodeDoubleGamma(reinterpret_cast<const uint32_t*>(enc), sum >> 1));
            // The pair keeps the combination of its lower entry. Writing in place works because
            // out never passes in.
            combos[out] = combos[in];
        }
        size = out;
    }
    levels[size] = levels[count];
    combos[size] = combos[count];
    return size + 1;
}

_PXCL2UBECDataInfo* TNKCreatePXCL2UBECData(const _PXCL2LutSlcInfo* slc, const _PXCL2SmlDataMgrInfo* sml,
                                           const _PXCL2DthDataMgrInfo* dth, int area, int step, int calib,
                                           int table_type, int* distinct, const _ColorManageInfo* cm,
                                           _MemoryManageInfo* mem)
{
    const int n = TNKGetHalftoneColorNum(cm);
    if (!sml || !dth || n < 1 || n > 12 || area < 0 || area > 1 || table_type != 1)
        return nullptr;
    const int* dec = TNKGetPXCL2LutDbgDecTable(slc);
    const int* enc = TNKGetPXCL2LutDbgEncTable(slc);
    if (!dec || !enc) {
        TNKSetErrorInfo(7651);
        return nullptr;
    }
    auto* d = static_cast<_PXCL2UBECDataInfo*>(TNKAllocMem(mem, sizeof(_PXCL2UBECDataInfo)));
    if (!d)
        return nullptr;
    const _PXCL2UBECDataSingleInfo* owner[12] = {};
    const _PXCL2DthDataUBECSingleInfo* used[12] = {};
    int orders[12];
    bool ok = true;
    for (int h = 0; h < n && ok; ++h) {
        const int code = TNKGetHalftoneColorCode(cm, h);
        const int o = TNKGetOutputColorOrder(cm, code);
        orders[h] = o;
        _PXCL2SmlDataEveryColorInfo rec{};
        const _PXCL2DthDataUBECSingleInfo* u = TNKGetPXCL2DthDataMgrUBECSingleInfo(dth, area, o);
        if (!u || TNKCopySDMSmlDataEveryColor(sml, &rec, o, mem) != 0) {
            ok = false;
            break;
        }
        used[h] = u;
        // The order matters: a calibration table, if asked for, replaces the rates before they are
        // completed and split. The first failing step skips the rest.
        ok = (calib != 1 || TNKGetSDMSmlTable(rec.rate, sml, code) == 0) &&
             TNKAddRatePXCL2SmlDataEveryColor(&rec) == 0 &&
             TNKSplitPXCL2SmlDataEveryColor(&rec, TNKIsV6UpperColor(cm, code)) == 0;
        // An earlier colour's record is reused when both the dither data and the original dot data
        // match. The test on d->rec[h] relies on TNKAllocMem returning zeroed memory, as does the
        // cleanup after a failure.
        for (int e = 0; ok && e < h && !d->rec[h]; ++e)
            if (used[e] == u &&
                TNKCheckSamePXCL2SmlDataEveryColor(TNKGetSDMOrgSmlTable(sml), orders[e], o) == 0)
                d->rec[h] = const_cast<_PXCL2UBECDataSingleInfo*>(owner[e]);
        if (ok && !d->rec[h]) {
            d->rec[h] = BuildRecord(*u, rec, step, dec, enc, mem);
            owner[h] = d->rec[h];
            ok = d->rec[h] != nullptr;
            // Counts built records only, not reused ones.
            if (ok && distinct)
                ++*distinct;
        } else
            owner[h] = d->rec[h];
        TNKFreePXCL2SmlDataEveryColor(&rec, mem);
    }
    if (!ok) {
        TNKDeletePXCL2UBECData(d, mem);
        return nullptr;
    }
    return d;
}

int TNKDeletePXCL2UBECData(_PXCL2UBECDataInfo* d, _MemoryManageInfo* mem)
{
    if (!d)
        return 1;
    for (int h = 0; h < 12; ++h) {
        // A shared record is freed at its first slot and skipped at later ones; freeing it per
        // slot would release it twice.
        bool seen = false;
        for (int e = 0; e < h; ++e)
            seen = seen || (d->rec[h] && d->rec[e] == d->rec[h]);
        if (!seen)
            FreeRecord(d->rec[h], mem);
    }
    return TNKFreeMem(mem, d);
}

_PXCL2UBECDataMgrInfo* TNKCreatePXCL2UBECDataMgr(const _PXCL2LutSlcInfo* slc, const _PXCL2SmlDataMgrInfo* sml,
                                                 const _PXCL2DthDataMgrInfo* dth, int step, int calib,
                                                 int table_type, const _ColorManageInfo* cm,
                                                 _MemoryManageInfo* mem)
{
    if (TNKGetPXCL2DthAreaNum(dth) != 1) {
        TNKSetErrorInfo(7551);
        return nullptr;
    }
    auto* m = static_cast<_PXCL2UBECDataMgrInfo*>(TNKAllocMem(mem, sizeof(_PXCL2UBECDataMgrInfo)));
    if (!m)
        return nullptr;
    m->area_num = 1;
    // data_num is incremented, not assigned, so it must start at zero from the allocation.
    m->table[0] = TNKCreatePXCL2UBECData(slc, sml, dth, 0, step, calib, table_type, &m->data_num, cm, mem);
    if (!m->table[0]) {
        TNKFreeMem(mem, m);
        return nullptr;
    }
    return m;
}

int TNKDeletePXCL2UBECDataMgr(_PXCL2UBECDataMgrInfo* m, _MemoryManageInfo* mem)
{
    if (!m)
        return 1;
    for (auto* t : m->table)
        if (t)
            TNKDeletePXCL2UBECData(t, mem);
    return TNKFreeMem(mem, m);
}

_PXCL2UBECDataInfo* TNKGetPXCL2UBECDataMgrUBECInfo(const _PXCL2UBECDataMgrInfo* m, int area)
{
    // The single table answers for any non-negative area number.
    return m && m->area_num == 1 && area >= 0 ? m->table[0] : nullptr;
}
