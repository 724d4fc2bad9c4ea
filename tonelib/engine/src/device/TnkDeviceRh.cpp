// The RH header record of a job: LUT, pre-LUT, gray, double-gamma and grid blocks per LUT set, dither
// masks, dot-rate and calibration tables, UBEC tables, and the descriptor. Every block is written in
// two passes (size, then allocate and write) and both must agree.
#include "tnk/TnkDevice.h"

#include "tnk/TnkLutMctp.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <iterator>

namespace {

// kMaxMatrices and kMaxUbec bound the numbered tables in the header. FreeBlocks walks those slots
// with a literal 4, so a change here must be made there too.
constexpr int kRhGrid = 64, kMctpGrid = 256, kPreLutGrid = 17, kMaxMatrices = 4, kMaxUbec = 4;
// Counts of 2 and 3 are missing on purpose of the check in TNKCreateRHData, which refuses them
// with 7211.
constexpr int kSupportInkNum[] = {1, 4, 5, 6, 7, 8};
constexpr int kMaskWidths[] = {16, 32, 128, 256, 512, 1024};

// The job's working data and the record being filled.
struct RhBuild
{
    // The inputs are borrowed. Only set and out belong to the build: Fail deletes both, while
    // success deletes set and hands out to the caller.
    const _ResourceReadInfo* rc;
    const _ColorManageInfo* cm;
    _MemoryManageInfo* mem;
    _PXCL2DataInfo* set; // slices, SML, dither and UBEC managers per LUT set
    _TnkRHData* out;
    // P is the number of output inks and Q is P rounded up to a multiple of 4, the bytes a LUT
    // node takes. sets is 1 or 2.
    int P, Q, sets;
    bool mctp;
    int a[TNK_RH_INKS]; // LUT position of each output ink, j beyond P
    // Maps a halftone plane to its output ink. Dither data is stored by plane but looked up by
    // ink, so both numberings are needed.
    int plane_ink[TNK_RH_INKS];
    int planes;
};

// Runs the same fill twice, first to count and then to write into memory of exactly that size.
// fill must therefore give the same result on both runs. The block is assigned only on success, so
// a failed call leaves nothing in the header to release.
template <typename Fill> bool MakeBlock(RhBuild& b, _TnkRHBlock* block, Fill fill)
{
    // The null position marks the counting pass; the node writers test it to return their size
    // without walking the table.
    _TnkWriteCursor counter{nullptr, nullptr, 0};
    const int64_t size = fill(&counter);
    // A fill reports failure with a negative size. An empty block is also refused, so optional
    // data has to be tested before this call.
    if (size <= 0 || size > 0x7FFFFFF0)
        return false;
    auto* data = static_cast<uint8_t*>(TNKAllocMem(b.mem, static_cast<uint32_t>(size)));
    if (!data)
        return false;
    _TnkWriteCursor w{data, data + size, 0};
    // The returned size, the overflow flag and the final position must agree with the first pass.
    // Otherwise the memory is freed and the mismatch gets its own error code.
    if (fill(&w) != size || w.overflow || w.pos != data + size) {
        TNKFreeMem(b.mem, data);
        TNKSetErrorInfo(TNK_RH_ERR_TWO_PASSES);
        return false;
    }
    block->data = data;
    block->size = static_cast<uint32_t>(size);
    // Keeps the running total of the record, which TNKCreateRHData starts at 600 before the first
    // block is made.
    b.out->size += block->size;
    return true;
}

// n values of an array, each through one writer (1, 2 or 4 bytes little-endian).
template <typename T>
int64_t WriteArray(_TnkWriteCursor* c, const T* v, int64_t n, uint32_t (*write)(_TnkWriteCursor*, uint32_t))
{
    // The values are read in the counting pass as well, so v must be valid for n entries both
    // times. With n = 0 the result is 0, which MakeBlock treats as a failure.
    int64_t s = 0;
    for (int64_t i = 0; i < n; ++i)
        s += write(c, static_cast<uint32_t>(v[i]));
    return s;
}

int64_t Write16s(_TnkWriteCursor* c, const int* v, int n)
{
    return WriteArray(c, v, n, TNKWriteLe2Byte);
}

// Nodes of Q bytes in output order: byte j is LUT ink a[j] of the node.
int64_t TNKGetRHLut(_TnkWriteCursor* c, const RhBuild& b, const _PXCL2LutColorDataInfo* rec)
{
    // Inks are not in byte order inside a packed word: the second lies at bit 16 and the third at
    // bit 8. LUT ink 5, for example, is in word 1 (5 / 4) at shift 16 (5 % 4 = 1).
    static const int kShift[4] = {0, 16, 8, 24};
    const int64_t nodes = static_cast<int64_t>(kRhGrid) * kRhGrid * kRhGrid;
    // The shortcut must equal what the loop writes, one byte for each of Q inks per node. With Q =
    // 8 that is 262144 x 8 = 2097152 bytes.
    if (!c->pos)
        return nodes * b.Q;
    const int words = b.Q / 4;
    int64_t s = 0;
    for (int64_t node = 0; node < nodes; ++node)
        for (int j = 0; j < b.Q; ++j)
            s += TNKWrite1Byte(c, (rec->nodes[node * words + b.a[j] / 4] >> kShift[b.a[j] % 4]) & 0xFF);
    return s;
}

// Unpacked nodes (ink i at byte i of Q): the adjusted resource table or the gray diagonal.
int64_t ByteNodes(_TnkWriteCursor* c, const RhBuild& b, const uint8_t* nodes, int64_t count)
{
    // Same counting shortcut as for the packed table; count is given by the caller, because the
    // resource table and the gray diagonal differ in length.
    if (!c->pos)
        return count * b.Q;
    int64_t s = 0;
    for (int64_t node = 0; node < count; ++node)
        for (int j = 0; j < b.Q; ++j)
            s += TNKWrite1Byte(c, nodes[node * b.Q + b.a[j]]);
    return s;
}

// Writes 64 two-byte entries. Each grid index is split at bit 7, the low seven bits going to the
// low byte and the rest to the high byte: 300 gives 2 and 44, stored as 556.
int64_t TNKGetRHLutGridPosTable(_TnkWriteCursor* c, const _PXCL2LutColorDataInfo* rec)
{
    int r[kRhGrid];
    // The -1 reaches MakeBlock in the counting pass, so nothing has been allocated yet.
    if (TNKGetRebuildGridPos(r, kRhGrid, 3) != 0)
        return -1;
    int64_t s = 0;
    for (int v : r) {
        const int g = rec->grid_index[v];
        s += TNKWriteLe2Byte(c, static_cast<uint32_t>(((g >> 7) << 8) | (g & 127)));
    }
    return s;
}

// The low 16 bits of each entry.
int64_t TNKGetRHLutEncTable(_TnkWriteCursor* c, const _PXCL2LutColorDataInfo* rec)
{
    // The encode table has 257 entries, one more than the decode table, and takes 514 bytes.
    return Write16s(c, rec->enc_table, 257);
}

// An identity ramp of 256 bytes: entry i holds i.
int64_t TNKGetRHLutMCTP(_TnkWriteCursor* c)
{
    int64_t s = 0;
    for (int i = 0; i < 256; ++i)
        s += TNKWrite1Byte(c, i);
    return s;
}

// The size is tested first, so memcmp is not called for two empty blocks, whose data pointers may
// be null.
bool SameBlock(const _TnkRHBlock& x, const _TnkRHBlock& y)
{
    return x.size == y.size && (!x.size || std::memcmp(x.data, y.data, x.size) == 0);
}

// Step 5: the LUT blocks of every set.
int LutBlocks(RhBuild& b, const _TNK_HALFTONE_INFO& ht)
{
    // As in the other block steps, 0 means success, a positive value is an error code that Fail
    // records, and -1 is a failure without a code of its own. Blocks made before a failure stay in
    // the header, where Fail finds them.
    _TnkRHHeader& h = b.out->header;
    for (int i = 0; i < b.sets; ++i) {
        if (!b.set->lut[i])
            continue;
        // For monochrome tone no colour LUT goes into the record. The tone table only has to
        // exist, and a ramp is written unless output_type is 0.
        if (b.mctp) {
            if (!TNKGetPXCL2LutMCTP(b.set->lut[i]))
                return 7802;
            if (ht.output_type != 0 &&
                !MakeBlock(b, &h.mctp_ramp[i], [](_TnkWriteCursor* c) { return TNKGetRHLutMCTP(c); }))
                return -1;
            continue;
        }
        const _PXCL2LutColorDataInfo* rec = TNKGetPXCL2Lut3DColor(b.set->lut[i]);
        // TNKGetRHLut walks 64 x 64 x 64 nodes without looking at the record's grid, so a table of
        // another size must be stopped here.
        if (!rec || !rec->nodes || rec->grid != kRhGrid)
            return 7801;
        // The writers take their node stride from P, not from the record, so the ink counts must
        // match. The source table must likewise have the 17 points that the pre-LUT loop assumes.
        if (rec->ink_num != b.P || rec->src_grid != kPreLutGrid || !rec->src_nodes)
            return TNK_RH_ERR_LUT_SHAPE;
        // The chain stops at the first block that fails. The gray diagonal and the additional LUT
        // are optional: when they are absent their terms are true and their blocks stay empty.
        const bool ok =
            MakeBlock(b, &h.lut[i], [&](_TnkWriteCursor* c) { return TNKGetRHLut(c, b, rec); }) &&
            MakeBlock(b, &h.pre_lut[i],
                      [&](_TnkWriteCursor* c) {
                          // The source table has 17 x 17 x 17 = 4913 nodes.
                          return ByteNodes(c, b, rec->src_nodes, kPreLutGrid * kPreLutGrid * kPreLutGrid);
                      }) &&
            (!rec->gray_diag ||
             MakeBlock(b, &h.gray[i],
                       [&](_TnkWriteCursor* c) { return ByteNodes(c, b, rec->gray_diag, kRhGrid); })) &&
            MakeBlock(b, &h.grid_pos[i],
                      [&](_TnkWriteCursor* c) { return TNKGetRHLutGridPosTable(c, rec); }) &&
            MakeBlock(b, &h.encode[i], [&](_TnkWriteCursor* c) { return TNKGetRHLutEncTable(c, rec); }) &&
            MakeBlock(b, &h.decode[i],
                      [&](_TnkWriteCursor* c) { return Write16s(c, rec->dec_table, 256); }) &&
            (!rec->additional || !rec->additional->data ||
             MakeBlock(b, &h.additional[i], [&](_TnkWriteCursor* c) {
                 return WriteArray(c, rec->additional->data, rec->additional->length, TNKWrite1Byte);
             }));
        if (!ok)
            return -1;
        // The header has a single pre_pos block for both sets, and it is taken from set 0.
        if (i == 0 &&
            !MakeBlock(b, &h.pre_pos, [&](_TnkWriteCursor* c) { return Write16s(c, rec->pre_table, 256); }))
            return -1;
    }
    // With two colour sets the decode and grid position tables must be byte for byte the same; a
    // difference rejects the job.
    if (b.sets == 2 && b.set->lut[1] && !b.mctp &&
        (!SameBlock(h.decode[0], h.decode[1]) || !SameBlock(h.grid_pos[0], h.grid_pos[1])))
        return -1;
    return 0;
}

// Step 6: offsets and matrices of area 0 of LUT set 0.
int DitherBlocks(RhBuild& b)
{
    // Planes that point to the same matrix record share one mask block. Matrices are numbered by
    // first use: planes using A, B, A, C get 0, 1, 0, 2. The first loop assigns the numbers, the
    // second checks and writes each matrix once.
    _TnkRHHeader& h = b.out->header;
    const _PXCL2DthDataSingleInfo* matrices[kMaxMatrices] = {};
    int count = 0;
    for (int p = 0; p < b.planes; ++p) {
        const int o = b.plane_ink[p];
        const int* off = TNKGetPXCL2DthDataMgrDthOffSingleInfo(b.set->dth[0], 0, o);
        const _PXCL2DthDataSingleInfo* d = TNKGetPXCL2DthDataMgrDthSingleInfo(b.set->dth[0], 0, o);
        if (!off || !d)
            return 7214;
        // The header stores a horizontal offset only, so a vertical one cannot be expressed and is
        // refused.
        if (off[1] != 0)
            return 7701;
        h.dither_x_offset[p] = static_cast<int16_t>(off[0]);
        int k = 0;
        // Compares pointers, not contents: two records with equal values count as two matrices.
        while (k < count && matrices[k] != d)
            ++k;
        if (k == count) {
            // Tested before the append, so a fifth distinct matrix gives 7702 and cannot run past
            // the array.
            if (count == kMaxMatrices)
                return 7702;
            matrices[count++] = d;
        }
        h.matrix_of_plane[p] = static_cast<uint8_t>(k);
    }
    for (int k = 0; k < count; ++k) {
        const _PXCL2DthDataSingleInfo* d = matrices[k];
        if (std::find(std::begin(kMaskWidths), std::end(kMaskWidths), d->width) == std::end(kMaskWidths))
            return 7703;
        if (d->height < 1 || d->height > 1024)
            return 7704;
        if (d->shift_v != 0)
            return 7705;
        // Up to four matrices are allowed, but they must share the width, height and horizontal
        // shift of the first.
        if (d->width != matrices[0]->width || d->height != matrices[0]->height ||
            d->shift_h != matrices[0]->shift_h)
            return 7706;
        // Rows must be packed without padding and the count must be exact, because the mask is
        // written as one run of count values. A 128 x 128 matrix gives 16384 values, or 32768
        // bytes.
        if (d->row != d->width || d->count != d->width * d->height)
            return 7214;
        h.matrix_w[k] = static_cast<uint16_t>(d->width);
        h.matrix_h[k] = static_cast<uint16_t>(d->height);
        h.matrix_shift_h[k] = static_cast<uint16_t>(d->shift_h);
        if (!MakeBlock(b, &h.mask[k], [&](_TnkWriteCursor* c) -> int64_t {
                int64_t s = 0;
                for (int i = 0; i < d->count; ++i)
                    s += TNKWriteLe2Byte(c, static_cast<uint32_t>(TNKGetPXCL2DthValue(d, i)));
                return s;
            }))
            return 7214;
    }
    h.matrix_num = static_cast<uint8_t>(count);
    return 0;
}

// One SML table as the device reads it: levels x (1 or 3) rates, a copy in the instance's memory
// (a monochrome-tone row is merged again for the next LUT set).
struct RhSml
{
    int levels = 0, dots = 0;
    int* rates = nullptr;
    // Equal levels and dots are established first, so memcmp reads the same number of rates from
    // both sides.
    bool operator==(const RhSml& o) const
    {
        return levels == o.levels && dots == o.dots &&
               std::memcmp(rates, o.rates, sizeof(int) * static_cast<size_t>(levels) * dots) == 0;
    }
};

// The tables SmlBlocks collects; their rates are released with it.
struct RhSmlTables
{
    // Owns the rates of the collected tables and of the candidate under test. Through the
    // destructor the early returns in SmlBlocks need no clean-up of their own.
    _MemoryManageInfo* mem;
    RhSml table[TNK_RH_INKS];
    int count = 0;
    RhSml candidate;
    ~RhSmlTables()
    {
        for (int k = 0; k < count; ++k)
            TNKFreeMem(mem, table[k].rates);
        TNKFreeMem(mem, candidate.rates);
    }
};

bool CopyRates(_MemoryManageInfo* mem, const int* rates, int levels, int dots, RhSml* out)
{
    const size_t count = static_cast<size_t>(levels) * static_cast<size_t>(dots);
    // Negative inputs become huge in the size_t product, but the sign tests reject them. The limit
    // keeps the byte size, with 32 bytes to spare, inside the 32-bit argument of TNKAllocMem.
    if (levels < 0 || dots < 0 || count > (UINT32_MAX - 32) / sizeof(int))
        return false;
    out->rates = static_cast<int*>(TNKAllocMem(mem, static_cast<uint32_t>(sizeof(int) * count)));
    if (!out->rates)
        return false;
    std::memcpy(out->rates, rates, sizeof(int) * count);
    out->levels = levels;
    out->dots = dots;
    return true;
}

// Fetches the table of one output ink in one LUT set as a copy that the caller must free. Colour
// jobs copy the rates directly; monochrome tone first merges them with the ink's tone curve.
bool SmlOf(const RhBuild& b, int set, int o, RhSml* out)
{
    const _PXCL2SmlDataInfo* sml = TNKGetSDMOrgSmlTable(b.set->sml[set]);
    if (!sml || o >= sml->color_num)
        return false;
    const _PXCL2SmlDataEveryColorInfo& col = sml->color[o];
    // Only one or three rates per level can be laid out in the dot-rate block.
    if ((col.dot_num != 1 && col.dot_num != 3) || !col.rate)
        return false;
    if (!b.mctp)
        return CopyRates(b.mem, col.rate, col.grad_num, col.dot_num, out);
    // Monochrome tone: the SML levels looked up through the tone table of the ink (16-bit amounts,
    // level x 256, as the ink-amount copy delivers them).
    const auto* lut = static_cast<const _PXCL2LutMCTPDataInfo*>(TNKGetPXCL2LutMCTP(b.set->lut[set]));
    // The tone table is ordered by LUT ink, so the output ink is translated through its colour
    // code into a column.
    const int n = lut ? lut->ink_num : 0, pos = TNKGetLutColorOrder(b.cm, TNKGetOutputColorCode(b.cm, o));
    _PXCL2SmlMCTPDataInfo* mctp = b.set->sml[set]->mctp;
    if (!lut || pos < 0 || pos >= n || !mctp || col.grad_num > kMctpGrid)
        return false;
    // Takes the ink's column from the table, where tone t is at t * n + pos, and clamps it to 16
    // bits: -5 becomes 0 and 70000 becomes 65535 instead of wrapping.
    uint16_t rows[kMctpGrid];
    for (int t = 0; t < kMctpGrid; ++t)
        rows[t] = static_cast<uint16_t>(std::min(0xFFFF, std::max(0, lut->table[t * n + pos])));
    if (TNKGetPXCL2SmlMCTPMergeLut(&col, o, rows, 0, 1, mctp) != 0)
        return false;
    // The number of levels comes from the merged row, the number of dots from the original one.
    return CopyRates(b.mem, mctp->color[o].rate, mctp->color[o].grad_num, col.dot_num, out);
}

// Step 7: numbered SML tables with their dot-rate blocks, and the calibration blocks.
int SmlBlocks(RhBuild& b)
{
    _TnkRHHeader& h = b.out->header;
    RhSmlTables tables{b.mem, {}, 0, {}};
    // 0xFF means that no table is assigned. It remains for inks without a halftone plane and for a
    // set without SML data.
    std::memset(h.sml_of_ink, 0xFF, sizeof h.sml_of_ink);
    for (int set = 0; set < b.sets; ++set) {
        if (!b.set->sml[set])
            continue;
        for (int p = 0; p < b.planes; ++p) {
            RhSml& t = tables.candidate;
            if (!SmlOf(b, set, b.plane_ink[p], &t))
                return -1;
            // Tables are matched by content, so inks and LUT sets with equal rates share one
            // number. An index equal to the count means the table is new.
            int k = static_cast<int>(std::find(tables.table, tables.table + tables.count, t) - tables.table);
            if (k == tables.count) {
                if (tables.count == TNK_RH_INKS)
                    return 7901;
                // The table takes over the candidate's memory; a duplicate is freed instead.
                tables.table[tables.count++] = t;
            } else {
                TNKFreeMem(b.mem, t.rates);
            }
            // The candidate must be emptied in both cases, or the destructor would free the same
            // rates a second time.
            t = RhSml{};
            // Indexed by output ink, unlike matrix_of_plane, which is indexed by plane.
            h.sml_of_ink[set][b.plane_ink[p]] = static_cast<uint8_t>(k);
        }
    }
    for (int k = 0; k < tables.count; ++k) {
        const RhSml& t = tables.table[k];
        h.sml_rate_flag[k] = static_cast<uint8_t>(TNKCheckSMLDotRate(t.rates, t.levels, t.dots));
        // The block always has three values per level. A table with one rate repeats it three
        // times, so 256 levels take 256 x 3 x 2 = 1536 bytes in either form.
        if (!MakeBlock(b, &h.dot_rate[k], [&](_TnkWriteCursor* c) -> int64_t {
                int64_t s = 0;
                for (int l = 0; l < t.levels; ++l)
                    for (int e = 0; e < 3; ++e)
                        s += TNKWriteLe2Byte(
                            c, static_cast<uint32_t>(t.rates[l * t.dots + (t.dots == 3 ? e : 0)]));
                return s;
            }))
            return -1;
    }
    h.sml_num = static_cast<uint8_t>(tables.count);
    const _PXCL2SmlDataInfo* sml = TNKGetSDMOrgSmlTable(b.set->sml[0]);
    // Calibration runs over the output inks, not the planes, and uses the SML data of set 0 alone.
    for (int o = 0; o < b.P; ++o) {
        int table[256];
        if (b.mctp) {
            // Monochrome tone uses a straight line from 0 to 4080 and needs no SML lookup.
            for (int i = 0; i < 256; ++i)
                table[i] = i * 16;
        } else if (!sml || sml->color[o].grad_num != 256 ||
                   TNKGetSDMSmlIndexTable(table, b.set->sml[0], TNKGetOutputColorCode(b.cm, o)) != 0) {
            return -1;
        } else {
            // Divides by 16 with rounding to nearest: 39 gives 2 and 40 gives 3.
            for (int& v : table)
                v = (v + 8) >> 4;
        }
        if (!MakeBlock(b, &h.calib[o], [&](_TnkWriteCursor* c) { return Write16s(c, table, 256); }))
            return -1;
    }
    return 0;
}

// Step 8: the UBEC tables of area 0 of LUT set 0.
int UbecBlocks(RhBuild& b)
{
    _TnkRHHeader& h = b.out->header;
    const _PXCL2UBECDataInfo* info = TNKGetPXCL2UBECDataMgrUBECInfo(b.set->ubec[0], 0);
    // Having no UBEC data is normal and not an error; the step then leaves the header untouched.
    if (!info)
        return 0;
    const _PXCL2UBECDataSingleInfo* recs[kMaxUbec] = {};
    int count = 0;
    for (int p = 0; p < b.planes; ++p) {
        const _PXCL2UBECDataSingleInfo* r = info->rec[p];
        if (!r)
            return -1;
        // Planes may share a record. As with the dither matrices, it is found by pointer and
        // written once.
        if (std::find(recs, recs + count, r) != recs + count)
            continue;
        if (count == kMaxUbec)
            return 8501;
        recs[count++] = r;
    }
    for (int k = 0; k < count; ++k) {
        const _PXCL2UBECDataSingleInfo* r = recs[k];
        const int blocks = r->blocks_h * r->blocks_v, cells = r->block_w * r->block_h;
        // The number of blocks must be a power of two from 8 to 512. 16 x 8 = 128 passes; 12 x 8 =
        // 96 fails because 96 & 95 is 64.
        if (blocks < 8 || blocks > 512 || (blocks & (blocks - 1)))
            return 8502;
        if (r->blocks_h > 256)
            return 8503;
        h.ubec[k] = _TnkRHUbecParam{static_cast<uint16_t>(r->block_w),  static_cast<uint16_t>(r->block_h),
                                    static_cast<uint16_t>(r->blocks_h), static_cast<uint16_t>(r->blocks_v),
                                    static_cast<uint16_t>(r->shift_h),  static_cast<uint16_t>(r->shift_v),
                                    static_cast<uint16_t>(r->E),        static_cast<uint16_t>(r->P),
                                    static_cast<uint8_t>(cells)};
        // The encode and pre-decode tables both have blocks x E entries, of one and two bytes. The
        // product is taken in 64 bits, and MakeBlock refuses it if the size becomes too large.
        const int64_t entries = static_cast<int64_t>(blocks) * r->E;
        const bool ok =
            MakeBlock(b, &h.ubec_encode[k],
                      [&](_TnkWriteCursor* c) { return WriteArray(c, r->encode, entries, TNKWrite1Byte); }) &&
            MakeBlock(
                b, &h.ubec_pre_decode[k],
                [&](_TnkWriteCursor* c) { return WriteArray(c, r->pre_decode, entries, TNKWriteLe2Byte); }) &&
            MakeBlock(
                b, &h.ubec_post_decode[k],
                [&](_TnkWriteCursor* c) { return WriteArray(c, r->post_decode, r->P, TNKWriteLe4Byte); }) &&
            MakeBlock(b, &h.ubec_order[k], [&](_TnkWriteCursor* c) {
                // The order table has 8 bytes for each block, whatever E is.
                return WriteArray(c, r->order, int64_t(blocks) * 8, TNKWrite1Byte);
            });
        if (!ok)
            return -1;
    }
    h.ubec_num = static_cast<uint8_t>(count);
    return 0;
}

// Serves both a failed build and TNKDeleteRHData, so it must cope with a partly filled header.
// Slots that were not filled have to be null, and a block added to the header needs a line here as
// well.
void FreeBlocks(_TnkRHData* d, _MemoryManageInfo* mem)
{
    _TnkRHHeader& h = d->header;
    // Clearing the slot after the release makes a second pass over the same header harmless.
    auto release = [mem](_TnkRHBlock* x) {
        if (x->data) {
            TNKFreeMem(mem, x->data);
            *x = _TnkRHBlock{nullptr, 0};
        }
    };
    release(&h.pre_pos);
    for (int i = 0; i < 2; ++i)
        for (_TnkRHBlock* x : {&h.pre_lut[i], &h.additional[i], &h.gray[i], &h.encode[i], &h.decode[i],
                               &h.grid_pos[i], &h.lut[i], &h.mctp_ramp[i]})
            release(x);
    for (int i = 0; i < TNK_RH_INKS; ++i)
        for (_TnkRHBlock* x : {&h.calib[i], &h.dot_rate[i]})
            release(x);
    for (int i = 0; i < 4; ++i)
        for (_TnkRHBlock* x :
             {&h.mask[i], &h.ubec_encode[i], &h.ubec_pre_decode[i], &h.ubec_post_decode[i], &h.ubec_order[i]})
            release(x);
}

// Common exit of TNKCreateRHData. Only a positive detail is recorded; 0 and -1 leave the error
// information as a failing callee may have set it. The blocks go before the record that holds
// their pointers.
_TnkRHData* Fail(int detail, RhBuild& b)
{
    if (detail > 0)
        TNKSetErrorInfo(detail);
    if (b.out) {
        FreeBlocks(b.out, b.mem);
        TNKFreeMem(b.mem, b.out);
    }
    TNKDeletePXCL2Data(b.set, b.mem);
    return nullptr;
}

} // namespace

// Classifies a table by totals over its levels, not level by level. For a single level, rates 4,
// 2, 2 give 1, rates 4, 4, 2 give 2 and rates 2, 2, 2 give 3. Null rates, a form other than 3 and
// totals of zero give 0.
int TNKCheckSMLDotRate(const int* rates, int levels, int form)
{
    if (!rates || form != 3)
        return 0;
    int64_t d12 = 0, d01 = 0, s2 = 0;
    for (int l = 0; l < levels; ++l) {
        const int* r = rates + 3 * l;
        d12 += r[1] - r[2];
        d01 += r[0] - r[1];
        s2 += r[2];
    }
    if (d12 == 0 && d01 == 0 && s2 == 0)
        return 0;
    if (d12 == 0 && d01 == 0)
        return 3;
    // d01 and d12 are not both zero here, so the result is 2 only when the first two rates agree
    // in total and the third differs.
    return d01 != 0 || d12 == 0 ? 1 : 2;
}

// Builds the record in numbered steps, where later ones rely on the checks of earlier ones. The
// caller owns the result and releases it with TNKDeleteRHData. On failure the result is null and
// nothing of the build is kept.
_TnkRHData* TNKCreateRHData(const _ResourceReadInfo* rc, const _TNK_HALFTONE_INFO* ht,
                            const _TNK_OPTION_INFO* option, const _SET_VALUE_PARAM_INFO* values,
                            const _TNK_CALLBACK_FUNC* cb, const _ColorManageInfo* cm, _MemoryManageInfo* mem,
                            const char* marker)
{
    if (!rc || !ht || !option || !values || !cb || !cm || !mem)
        return nullptr;
    RhBuild b{rc, cm, mem, nullptr, nullptr, 0, 0, 0, false, {}, {}, 0};
    b.set = static_cast<_PXCL2DataInfo*>(TNKAllocMem(mem, sizeof(_PXCL2DataInfo)));
    b.out = static_cast<_TnkRHData*>(TNKAllocMem(mem, sizeof(_TnkRHData)));
    if (!b.set || !b.out)
        return Fail(0, b);
    // 1. Calibration sets, else a duty-factor block; one or two intents.
    bool applyCalib = false;
    // Result 2 is reported as 7253 and any other failure as 7251. applyCalib decides in step 3
    // whether the calibration data reaches the SML tables.
    const int duty = TNKCheckCalibDutySets(values->calib_mdf, option->multi_duty, cm, marker, &applyCalib);
    if (duty != 0)
        return Fail(duty == 2 ? 7253 : 7251, b);
    b.sets = TNKGetIntentNum(rc);
    if (b.sets != 1 && b.sets != 2)
        return Fail(7253, b);
    // Each LUT set gets its own copy of the halftone settings; the second differs only in its
    // intent type.
    _TNK_HALFTONE_INFO hts[2] = {*ht, *ht};
    hts[1].intent_type = option->intchg_intent_type;
    const int clear[2] = {option->clear_flag, option->intchg_clear_flag};
    // The intent type of the job itself, that is of set 0, decides the mode for the whole record.
    b.mctp = ht->intent_type == 7;
    b.P = TNKGetOutputColorNum(cm);
    if (ht->output_type == 0 && b.P != 1)
        return Fail(0, b);

    // 2. LUT slices: the 64-point table, or the 256-tone MCTP table; the additional LUTs.
    for (int i = 0; i < b.sets; ++i) {
        const _LutResParseInfo* lut = TNKGetLutParser(rc, i);
        // A set without a LUT resource is skipped here. That is acceptable only for the second
        // one, since lut[0] is required after the loop.
        if (!lut)
            continue;
        const bool mctp = hts[i].intent_type == 7;
        b.set->lut[i] =
            TNKCreatePXCL2LutSlc(lut, mctp ? TNK_LUT_TYPE_MCTP : TNK_LUT_TYPE_3D, mctp ? kMctpGrid : kRhGrid,
                                 1, &hts[i], option, marker, clear[i], cm, mem);
        if (!b.set->lut[i])
            return Fail(0, b);
        const _TnkAdditionalLutCopy& extra = values->additional[i];
        // An additional LUT goes only with a colour table, and missing or empty data means there
        // is none.
        if (!mctp && extra.data && extra.length > 0) {
            const _PXCL2AdditionalLut copy{extra.data, extra.length};
            if (TNK8SetPXCL2LutSlcCopyAdditionalLUT(b.set->lut[i], &copy, kRhGrid, option->multi_duty, marker,
                                                    cm, mem) != 0)
                return Fail(0, b);
        }
    }
    if (!b.set->lut[0])
        return Fail(b.mctp ? 7802 : 7801, b);

    // 3. SML, dither and UBEC data per set.
    if (TNKCreateSmlDataMgrs(b.set, rc, b.sets, 256, 1, hts, option, applyCalib ? values->calib_mdf : nullptr,
                             cm, mem) != 0 ||
        !b.set->sml[0])
        return Fail(0, b);
    // The third value asks for two data bytes, matching the two-byte values DitherBlocks writes.
    // The last one, the data type, is 1 for monochrome tone and 3 otherwise.
    const _TnkDthLayout layout{1, 0, 2, 0, 1, b.mctp ? 1 : 3};
    b.planes = TNKGetHalftoneColorNum(cm);
    for (int i = 0; i < b.sets; ++i) {
        if (!TNKGetDthResMgr(rc, i))
            continue;
        if (!(b.set->dth[i] = TNKCreatePXCL2DthDataMgr(rc, i, &layout, cm, mem)))
            return Fail(0, b);
        // UBEC tables only where the dither resources are UBEC matrices.
        bool ubec = !b.mctp && b.set->sml[i] && b.planes > 0 && TNKGetPXCL2DthAreaNum(b.set->dth[i]) == 1;
        // A single plane without a UBEC record switches UBEC off for the set, and the loop ends
        // there.
        for (int p = 0; ubec && p < b.planes; ++p)
            ubec = TNKGetPXCL2DthDataMgrUBECSingleInfo(
                       b.set->dth[i], 0, TNKGetOutputColorOrderByHalftoneIndex(cm, p)) != nullptr;
        if (ubec && !(b.set->ubec[i] = TNKCreatePXCL2UBECDataMgr(b.set->lut[i], b.set->sml[i], b.set->dth[i],
                                                                 1, 0, 1, cm, mem)))
            return Fail(0, b);
    }
    const int areas = TNKGetPXCL2DthAreaNum(b.set->dth[0]);
    if (areas < 1)
        return Fail(0, b);
    // An offset is required for each ink in each area. A missing matrix is tolerated at this point
    // only if set 0 has UBEC data.
    for (int a = 0; a < areas; ++a)
        for (int o = 0; o < b.P; ++o)
            if ((!TNKGetPXCL2DthDataMgrDthSingleInfo(b.set->dth[0], a, o) && !b.set->ubec[0]) ||
                !TNKGetPXCL2DthDataMgrDthOffSingleInfo(b.set->dth[0], a, o))
                return Fail(0, b);

    // 4. Inks: at most 8, LUT positions inside, a supported count; halftone planes to output inks.
    if (b.P < 1 || b.P > TNK_RH_INKS || b.planes < 1 || b.planes > TNK_RH_INKS)
        return Fail(7201, b);
    for (int o = 0; o < b.P; ++o) {
        const int pos = TNKGetLutColorOrder(cm, TNKGetOutputColorCode(cm, o));
        // The position becomes a byte index into a LUT node, so it must lie within the P inks.
        if (pos < 0 || pos >= b.P)
            return Fail(7201, b);
        b.a[o] = pos;
    }
    if (std::find(std::begin(kSupportInkNum), std::end(kSupportInkNum), b.P) == std::end(kSupportInkNum))
        return Fail(7211, b);
    // Nodes are stored in whole 32-bit words: 1 ink takes 4 bytes and 6 inks take 8.
    b.Q = (b.P + 3) / 4 * 4;
    // The padding bytes map to themselves. With 6 inks, bytes 6 and 7 of a node come from
    // positions 6 and 7, so the node loops need no special case.
    for (int j = b.P; j < TNK_RH_INKS; ++j)
        b.a[j] = j;
    for (int p = 0; p < b.planes; ++p)
        if ((b.plane_ink[p] = TNKGetOutputColorOrderByHalftoneIndex(cm, p)) < 0)
            return Fail(7201, b);
    _TnkRHHeader& h = b.out->header;
    h.ink_num = static_cast<uint16_t>(b.P);
    std::memset(h.ink_flag, ht->ht_type == 5 || ht->ht_type == 6 ? 0xFF : 0, sizeof h.ink_flag);
    // Depends on the LUT that was built, not on the number of intents: two intents without a
    // second LUT count as one set.
    h.lut_set_num = static_cast<uint8_t>(b.set->lut[1] ? 2 : 1);
    h.grid_num = static_cast<uint16_t>(b.mctp ? kMctpGrid : kRhGrid);
    // The fixed share of the total; it must be set before step 5, where MakeBlock starts adding to
    // it.
    b.out->size = 600;

    // 5. LUT blocks (MCTP: P of 6 or 8).
    if (b.mctp && b.P != 6 && b.P != 8)
        return Fail(7213, b);
    // The steps are chained through r: once one fails the rest are skipped, and its code reaches
    // Fail.
    int r = LutBlocks(b, *ht);
    // 6-8. Dither, SML and UBEC.
    if (r == 0)
        r = DitherBlocks(b);
    if (r == 0)
        r = SmlBlocks(b);
    if (r == 0)
        r = UbecBlocks(b);
    if (r != 0)
        return Fail(r, b);

    // 9. Descriptor.
    _TnkRHDescriptor& d = b.out->descriptor;
    // Not null here, because lut[0] was required above and is built only from this parser.
    const _LutResParseInfo* lut = TNKGetLutParser(rc, 0);
    d.dg0 = ht->output_type != 0 ? TNKGetLutColorDblGamma0(lut) : TNKGetLutMonoDblGamma0(lut);
    d.dg255 = ht->output_type != 0 ? TNKGetLutColorDblGamma255(lut) : TNKGetLutMonoDblGamma255(lut);
    d.lut_dim = ht->output_type != 0 ? TNKGetLutColorDimension(lut) : TNKGetLutMonoDimension(lut);
    d.grid_num = kRhGrid;
    d.ink_num = b.P;
    for (int o = 0; o < TNK_RH_INKS; ++o) {
        // Entries beyond the ink count get 1024 instead of a value from the option.
        d.duty[o] = o < b.P ? option->multi_duty[o] : 1024;
        if (o >= b.P)
            continue;
        const int code = TNKGetOutputColorCode(cm, o), lutCode = TNKGetLutColorCode(cm, o);
        // The working data has not been deleted yet, so Fail can still release both it and the
        // record.
        if (code < 0 || lutCode < 0)
            return Fail(0, b);
        d.output_codes[o] = static_cast<uint8_t>(code);
        d.lut_codes[o] = static_cast<uint8_t>(lutCode);
    }
    // The working data goes; the record and its blocks stay.
    TNKDeletePXCL2Data(b.set, mem);
    return b.out;
}

// Frees the blocks first, because their pointers are inside the record. Null data gives 1;
// otherwise the result is that of the final free.
int TNKDeleteRHData(_TnkRHData* data, _MemoryManageInfo* mem)
{
    if (!data)
        return 1;
    FreeBlocks(data, mem);
    return TNKFreeMem(mem, data);
}
