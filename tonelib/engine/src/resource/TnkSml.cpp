// SML, rate and configuration resources; calibration table and correction-id blocks.
#include "tnk/TnkSml.h"

#include "TnkBytes.h"

#include <climits>

namespace {

using tnk::detail::Reader;

// Parses the SML, rate and configuration resources, the calibration table and the correction-id
// block, and answers lookups in them. Each create function checks signature, version and the
// offsets it will follow, so that the lookups can read with few or no further checks. The parsers
// copy little: they keep pointers into the caller's bytes, which must outlive them. The SML, rate
// and configuration parsers are allocated and have a delete function, while the calibration and
// correction-id ones are returned by value and are empty on failure. Many refusals leave a detail
// code through TNKSetErrorInfo; plain bounds failures mostly do not.
template <class T> T* Fail(int detail)
{
    if (detail)
        TNKSetErrorInfo(detail);
    return nullptr;
}

// A null parser ends the loop at once, so the getters built on this need no null test of their
// own. If a code occurs twice, the first entry wins.
const _SmlColorInfo* SmlColor(const _SmlResParseInfo* p, int code)
{
    for (int i = 0; p && i < p->color_num; ++i)
        if (p->code[i] == code)
            return &p->color[i];
    return nullptr;
}

bool Signature(const Reader& r, uint64_t at, const uint8_t* sig, int n, TNK_STRNCMP_FUNC strncmpf)
{
    // Byte signatures may hold zero bytes, which strncmp would stop at: compare each byte.
    (void)strncmpf;
    if (!r.Has(at, n))
        return false;
    for (int i = 0; i < n; ++i)
        if (r.U8(at + i) != sig[i])
            return false;
    return true;
}

} // namespace

// A table is a 3-byte header (kind, entry count, entry size) followed by its entries, each
// starting with a little-endian offset. Entry 2 of a table with 4-byte entries is read from bytes
// 11 to 14. The result 0 means no such entry or no table, and callers treat it as an error.
uint32_t GetIndexTableDataOffset(const uint8_t* table, int number)
{
    if (!table || number < 0 || number >= table[1])
        return 0;
    const uint8_t* e = table + 3 + static_cast<size_t>(number) * table[2];
    return e[0] | (e[1] << 8) | (e[2] << 16) | (static_cast<uint32_t>(e[3]) << 24);
}

// ---- SML --------------------------------------------------------------------------------------

_SmlResParseInfo* TNKCreateSmlResParser(const uint8_t* res, uint32_t size, TNK_STRNCMP_FUNC strncmpf,
                                        _MemoryManageInfo* mgr)
{
    static const uint8_t kSig[4] = {0xFB, 0x69, 0xF7, 0xDC};
    if (!res || !strncmpf)
        return nullptr;
    Reader r{res, size};
    if (!Signature(r, 4, kSig, 4, strncmpf))
        return Fail<_SmlResParseInfo>(4551);
    if (!r.Has(0, 18))
        return nullptr;
    if (r.U32(8) != 5)
        return Fail<_SmlResParseInfo>(4552);
    const uint32_t dir = r.U32(12);
    const int levels = static_cast<int>(r.U16(16));
    // A directory without tables is refused here, as nothing could be looked up in it.
    if (!r.Has(dir, 1) || r.U8(dir) == 0)
        return nullptr;
    const uint8_t* tables[4] = {};
    uint64_t at = dir + 1;
    for (unsigned t = 0, n = r.U8(dir); t < n; ++t) {
        if (!r.Has(at, 3))
            return nullptr;
        unsigned kind = r.U8(at), count = r.U8(at + 1), esize = r.U8(at + 2);
        if (kind > 5)
            return nullptr;
        // Entries hold a 4-byte offset; colour entries a code byte before it.
        if (count && esize < (kind == 0 ? 5u : 4u))
            return nullptr;
        if (!r.Has(at + 3, static_cast<uint64_t>(count) * esize))
            return nullptr;
        // Kinds 0 to 3 are the ones used below, and the first table of each kind counts. Kinds 4
        // and 5 are checked for size and then passed over.
        if (kind < 4 && !tables[kind])
            tables[kind] = r.At(at);
        // Tables follow one another without gaps, so the next header lies right after the last
        // entry.
        at += 3 + static_cast<uint64_t>(count) * esize;
    }
    // The upper limit matches the 12 code slots of the parser, so the loops below cannot run past
    // them.
    if (!tables[0] || tables[0][1] < 1 || tables[0][1] > 12)
        return nullptr;
    auto* p = static_cast<_SmlResParseInfo*>(TNKAllocMem(mgr, sizeof(_SmlResParseInfo)));
    if (!p)
        return nullptr;
    const int colours = tables[0][1];
    p->color_num = colours;
    for (int i = 0; i < 12; ++i)
        p->code[i] = -1;
    const int esize0 = tables[0][2];
    for (int c = 0; c < colours; ++c) {
        const uint8_t* e = tables[0] + 3 + static_cast<size_t>(c) * esize0;
        p->code[c] = e[0];
        uint32_t desc = e[1] | (e[2] << 8) | (e[3] << 16) | (static_cast<uint32_t>(e[4]) << 24);
        if (desc == 0 || !r.Has(desc, 2)) {
            TNKFreeMem(mgr, p);
            return nullptr;
        }
        // The lookups form a chain: colour entry to descriptor, descriptor to set, set to the dot
        // and double-gamma blocks. Once detail is set, the later steps are skipped, so the code
        // reported is that of the first broken link.
        int detail = 0;
        if (r.U8(desc + 1) != 255)
            detail = 4553;
        uint32_t set = detail ? 0 : GetIndexTableDataOffset(tables[3], r.U8(desc));
        if (!detail && (set == 0 || !r.Has(set, 6)))
            detail = 4555;
        uint32_t dot = detail ? 0 : GetIndexTableDataOffset(tables[1], r.U8(set + 2));
        if (!detail && (dot == 0 || !r.Has(dot, 4)))
            detail = 4556;
        uint32_t dg = detail ? 0 : GetIndexTableDataOffset(tables[2], r.U8(set + 4));
        if (!detail && (dg == 0 || !r.Has(dg, 5)))
            detail = 4557;
        // The set and the dot block must agree on the dot count, and 6 is the number of weight
        // slots. The rate reader relies on this count for its bounds.
        if (!detail && (r.U8(set + 3) != r.U8(dot + 3) || r.U8(dot + 3) > 6))
            detail = 4554;
        const int dots = detail ? 0 : static_cast<int>(r.U8(dot + 3));
        // Rates are unsigned 16-bit values: an element size other than 2 would overlap them.
        const bool fits =
            !detail && r.U8(dot) == 2 && r.Has(dot + 4, 6ull * dots) && r.Has(set + 6, 2ull * levels * dots);
        if (!fits) {
            if (detail)
                TNKSetErrorInfo(detail);
            TNKFreeMem(mgr, p);
            return nullptr;
        }
        _SmlColorInfo& ci = p->color[c];
        ci.rates = r.At(set + 6);
        ci.rate_size = 2;
        ci.max_value = static_cast<int>(r.U16(dot + 1));
        ci.grad_num = levels;
        ci.dot_num = dots;
        // Stored weights are divided by 10 with the fraction dropped, so 57 becomes 5. Slots past
        // the dot count get 0.
        for (int k = 0; k < 6; ++k)
            ci.weight[k] = k < dots ? r.S16(dot + 4 + 6 * k) / 10 : 0;
        ci.dbg0 = static_cast<int>(r.U16(dg + 1));
        ci.dbg255 = static_cast<int>(r.U16(dg + 3));
    }
    return p;
}

int TNKDeleteSmlResParser(_SmlResParseInfo* p, _MemoryManageInfo* mgr)
{
    return p ? TNKFreeMem(mgr, p) : 4501;
}

int TNKGetSmlGradNum(const _SmlResParseInfo* p, int code)
{
    const _SmlColorInfo* c = SmlColor(p, code);
    return c ? c->grad_num : 0;
}

// For an unknown colour this, like the grade and dot counts, gives 0, while the double-gamma
// getters give -1.
int TNKGetSmlMaxValue(const _SmlResParseInfo* p, int code)
{
    const _SmlColorInfo* c = SmlColor(p, code);
    return c ? c->max_value : 0;
}

int TNKGetSmlDotNum(const _SmlResParseInfo* p, int code)
{
    const _SmlColorInfo* c = SmlColor(p, code);
    return c ? c->dot_num : 0;
}

int TNKGetSmlDotWeight(const _SmlResParseInfo* p, int code, int k)
{
    const _SmlColorInfo* c = SmlColor(p, code);
    return c && k >= 0 && k < c->dot_num ? c->weight[k] : 0;
}

// The rates lie dot by dot, each with grad_num levels. With 256 levels, dot 1 at level 3 is
// element 259, which starts at byte 518. Failure is -1 because 0 is a possible rate.
int TNKGetSmlGenerateRate(const _SmlResParseInfo* p, int code, int k, int level)
{
    const _SmlColorInfo* c = SmlColor(p, code);
    if (!c || k < 0 || k >= c->dot_num || level < 0 || level >= c->grad_num)
        return -1;
    const uint8_t* v =
        c->rates + (static_cast<size_t>(level) + static_cast<size_t>(k) * c->grad_num) * c->rate_size;
    return v[0] | (v[1] << 8);
}

int TNKGetSmlDoubleGamma0(const _SmlResParseInfo* p, int code)
{
    const _SmlColorInfo* c = SmlColor(p, code);
    return c ? c->dbg0 : -1;
}

int TNKGetSmlDoubleGamma255(const _SmlResParseInfo* p, int code)
{
    const _SmlColorInfo* c = SmlColor(p, code);
    return c ? c->dbg255 : -1;
}

// ---- Rate -------------------------------------------------------------------------------------

_RateParseInfo* TNKCreateRateResParser(const uint8_t* res, uint32_t size, TNK_STRNCMP_FUNC strncmpf,
                                       _MemoryManageInfo* mgr)
{
    static const uint8_t kSig[8] = {0xA9, 0x81, 0x55, 0x27, 0x40, 0xAA, 0x35, 0x4A};
    if (!res || !strncmpf)
        return nullptr;
    Reader r{res, size};
    if (!Signature(r, 0, kSig, 8, strncmpf))
        return Fail<_RateParseInfo>(4651);
    if (!r.Has(0, 32))
        return nullptr;
    if (r.U16(8) != 1)
        return Fail<_RateParseInfo>(4652);
    if (r.U8(20) != 1)
        return Fail<_RateParseInfo>(4653);
    const int entries = r.U8(18), columns = r.U8(19);
    // An entry is a 16-bit code followed by one 16-bit offset per column. With 3 columns the
    // stride is 8, so entry 2 starts at 32 + 16 = 48 and its column 1 offset is at 52.
    const uint64_t stride = 2 + 2ull * columns;
    if (!r.Has(32, stride * entries))
        return nullptr;
    // Every two-point record lies inside the resource (offsets are signed: negative ones are refused).
    for (int e = 0; e < entries; ++e)
        for (int c = 0; c < columns; ++c) {
            int off = r.S16(32 + stride * e + 2 + 2 * c);
            if (off < 0 || !r.Has(static_cast<uint64_t>(off), 8))
                return nullptr;
        }
    auto* p = static_cast<_RateParseInfo*>(TNKAllocMem(mgr, sizeof(_RateParseInfo)));
    if (!p)
        return nullptr;
    // The parser refers to res instead of copying it, so those bytes must stay in place as long as
    // it is used.
    p->res = res;
    p->size = size;
    p->entry_num = entries;
    p->columns = columns;
    return p;
}

int TNKDeleteRateResParser(_RateParseInfo* p, _MemoryManageInfo* mgr)
{
    return p ? TNKFreeMem(mgr, p) : 4601;
}

// Writes the four numbers x0, y0, x1, y1, so out needs room for four ints. Returns 0 on success
// and 1 on failure; an unknown code fails without a detail, a bad column sets 4654.
int TNKGetRateData2Point(const _RateParseInfo* p, int* out, int code, int column)
{
    if (!p || !out)
        return 1;
    Reader r{p->res, p->size};
    const uint64_t stride = 2 + 2ull * p->columns;
    for (int e = 0; e < p->entry_num; ++e) {
        if (r.S16(32 + stride * e) != code)
            continue;
        // Tested inside the loop, so a bad column is only reported for a code that exists. The
        // first entry with the code decides the result.
        if (column < 0 || column >= p->columns) {
            TNKSetErrorInfo(4654);
            return 1;
        }
        uint64_t rec = static_cast<uint64_t>(r.S16(32 + stride * e + 2 + 2 * column));
        for (int i = 0; i < 4; ++i)
            out[i] = r.S16(rec + 2 * i);
        return 0;
    }
    return 1;
}

// Draws a straight line through the two points and reads it at v, scaled by 256 and raised by
// 0x8000. With points (0, 0) and (255, 510), v = 100 gives 200 * 256 + 32768 = 83968. A v outside
// x0 to x1 is extrapolated along the same line.
int TNKGetCorrectValue(const _RateParseInfo* p, int code, int column, int v)
{
    int pt[4];
    if (v < 0 || v > 255 || TNKGetRateData2Point(p, pt, code, column) != 0)
        return -1;
    const int64_t x0 = pt[0], y0 = pt[1], x1 = pt[2], y1 = pt[3];
    // Two points with the same x give no slope and would divide by zero.
    if (x0 == x1) {
        TNKSetErrorInfo(4655);
        return -1;
    }
    // 64-bit arithmetic: the 16-bit points can push the 32-bit products past their range.
    int64_t value = (((v - x0) * y1 + (x1 - v) * y0) * 256) / (x1 - x0) + 0x8000;
    // Clamping comes before the cast, so a steep line ends at the limit of int instead of losing
    // its high bits.
    if (value > INT32_MAX)
        value = INT32_MAX;
    if (value < INT32_MIN)
        value = INT32_MIN;
    return static_cast<int>(value);
}

// ---- Configuration 991 ------------------------------------------------------------------------

namespace {

// Checks a name list inside the resource and its duplicates.
bool NameListOk(const Reader& r, uint32_t at, int dupDetail, TNK_STRNCMP_FUNC strncmpf)
{
    if (!r.Has(at, 1))
        return false;
    const unsigned n = r.U8(at);
    // The count is a single byte, so at most 255 starts are stored here.
    uint64_t starts[256];
    uint64_t p = at + 1;
    for (unsigned i = 0; i < n; ++i) {
        // A name is a length byte, its characters and a number byte, so the check covers the
        // length plus one. A 2-character name takes 4 bytes, which is the step of 2 + 2 below.
        if (!r.Has(p, 1) || !r.Has(p + 1, r.U8(p) + 1ull))
            return false;
        starts[i] = p;
        p += 2 + r.U8(p);
    }
    for (unsigned i = 0; i < n; ++i)
        for (unsigned j = i + 1; j < n; ++j) {
            unsigned li = r.U8(starts[i]);
            // Only names of equal length are compared, so one name may be the beginning of another
            // without counting as a duplicate.
            if (li == r.U8(starts[j]) &&
                strncmpf(reinterpret_cast<const char*>(r.At(starts[i] + 1)),
                         reinterpret_cast<const char*>(r.At(starts[j] + 1)), li) == 0) {
                TNKSetErrorInfo(dupDetail);
                return false;
            }
        }
    return true;
}

// Number of the first name that begins the text, -1 when none.
int NameNumber(const Reader& r, uint32_t at, const char* text, TNK_STRNCMP_FUNC strncmpf)
{
    if (!text)
        return -1;
    uint64_t p = at + 1;
    for (unsigned i = 0, n = r.U8(at); i < n; ++i) {
        unsigned len = r.U8(p);
        if (strncmpf(reinterpret_cast<const char*>(r.At(p + 1)), text, len) == 0)
            return static_cast<int>(r.U8(p + 1 + len));
        p += 2 + len;
    }
    return -1;
}

} // namespace

_CfgResParseInfo* TNKCreateCfgResParser(const uint8_t* res, uint32_t size, TNK_STRNCMP_FUNC strncmpf,
                                        _MemoryManageInfo* mgr)
{
    if (!res || !strncmpf)
        return nullptr;
    Reader r{res, size};
    if (!r.Has(0, 4) || strncmpf(reinterpret_cast<const char*>(res), "HL<c", 4) != 0)
        return Fail<_CfgResParseInfo>(4751);
    if (!r.Has(0, 28))
        return nullptr;
    const unsigned version = r.U16(8);
    if (version != 3 && version != 2)
        return Fail<_CfgResParseInfo>(4752);
    // The version decides the width of a position: two bytes in version 3, one byte in version 2.
    // TNKGetIdPosSize hands it on for TNKGetCorrectOffset.
    const int posSize = version == 3 ? 2 : 1;
    const uint32_t weave = r.U32(16), inkset = r.U32(20), modes = r.U32(24);
    if (!NameListOk(r, weave, 4753, strncmpf) || !NameListOk(r, inkset, 4754, strncmpf))
        return nullptr;
    if (!r.Has(modes, 1) || !r.Has(modes + 1, 8ull * r.U8(modes)))
        return nullptr;
    const unsigned n = r.U8(modes);
    for (unsigned i = 0; i < n; ++i) {
        const uint64_t e = modes + 1 + 8ull * i;
        // The first four bytes of an entry are its whole search key, so comparing them as one
        // 32-bit number finds duplicates.
        for (unsigned j = i + 1; j < n; ++j)
            if (r.U32(e) == r.U32(modes + 1 + 8ull * j)) {
                TNKSetErrorInfo(4755);
                return nullptr;
            }
        // The position record lies inside the resource.
        const uint32_t rec = r.U32(e + 4);
        // A record is a column count, a per-column count and then the positions. With 4 columns of
        // 2 positions in version 3 it takes 2 + 4 * 2 * 2 = 18 bytes.
        if (!r.Has(rec, 2) || !r.Has(rec + 2, static_cast<uint64_t>(r.U8(rec)) * r.U8(rec + 1) * posSize))
            return nullptr;
    }
    auto* p = static_cast<_CfgResParseInfo*>(TNKAllocMem(mgr, sizeof(_CfgResParseInfo)));
    if (!p)
        return nullptr;
    p->res = res;
    p->size = size;
    p->pos_size = posSize;
    p->weave_list = weave;
    p->inkset_list = inkset;
    p->mode_table = modes;
    return p;
}

int TNKDeleteCfgResParser(_CfgResParseInfo* p, _MemoryManageInfo* mgr)
{
    return p ? TNKFreeMem(mgr, p) : 4701;
}

int TNKGetIdPosSize(const _CfgResParseInfo* p)
{
    return p ? p->pos_size : 0;
}

// Returns the position record of the first mode entry that fits, as a pointer into the resource. A
// 255 in the weave or ink field fits any name, so an entry with 255 hides a more exact one placed
// after it.
const uint8_t* TNKSearchCorrectMode(const _CfgResParseInfo* p, int outputType, int bits, const char* weave,
                                    const char* inkSet, TNK_STRNCMP_FUNC strncmpf)
{
    if (!p || !strncmpf)
        return nullptr;
    Reader r{p->res, p->size};
    // A name that is not in the list gives -1, which no stored byte can equal, so such a mode fits
    // only through the 255 wildcard.
    const int weaveNo = NameNumber(r, p->weave_list, weave, strncmpf);
    const int inkNo = NameNumber(r, p->inkset_list, inkSet, strncmpf);
    for (unsigned i = 0, n = r.U8(p->mode_table); i < n; ++i) {
        const uint64_t e = p->mode_table + 1 + 8ull * i;
        const int w = static_cast<int>(r.U8(e + 2)), k = static_cast<int>(r.U8(e + 3));
        if (static_cast<int>(r.U8(e)) == outputType && static_cast<int>(r.U8(e + 1)) == bits &&
            (w == 255 || w == weaveNo) && (k == 255 || k == inkNo))
            return r.At(r.U32(e + 4));
    }
    return nullptr;
}

// Fills out[0] with the number of positions and the following elements with the positions, so out
// needs room for five ints. On any failure after the first check the count stays 0.
void TNKGetCorrectOffset(int* out, const uint8_t* record, int colour, int dotIndex, int posSize,
                         const _ColorManageInfo* cm)
{
    if (!out)
        return;
    out[0] = 0;
    if (!record || !cm || (posSize != 1 && posSize != 2))
        return;
    const int columns = record[0], perColumn = record[1];
    // The limit of 4 bounds how many elements of out are written.
    if (perColumn < 1 || perColumn > 4) {
        TNKSetErrorInfo(4756);
        return;
    }
    const int order = TNKGetOutputDthOffOrder(cm, colour);
    const int dots = TNKGetOutputDotNum(cm, colour);
    if (order < 0 || dotIndex < 0 || dotIndex >= dots)
        return;
    // Columns run through the dots of the colours in offset order. For a colour at order 2, with 3
    // and 2 dots before it, dot 1 is in column 1 + 3 + 2 = 6.
    int column = dotIndex;
    for (int o = 0; o < order; ++o) {
        // A colour without dots ahead of this one makes the column uncertain, so the call ends
        // with no positions.
        int before = TNKGetOutputDotNum(cm, TNKGetOutputColorOrderByDthOff(cm, o));
        if (before == 0)
            return;
        column += before;
    }
    if (column >= columns) {
        TNKSetErrorInfo(4757);
        return;
    }
    for (int i = 0; i < perColumn; ++i) {
        const uint8_t* v = record + 2 + (static_cast<size_t>(column) * perColumn + i) * posSize;
        int value = posSize == 2 ? (v[0] | (v[1] << 8)) : v[0];
        // The highest value of the width marks an unused place. It is skipped and the rest are
        // packed together, so an index in out need not match the place in the record.
        if (value == (posSize == 2 ? 0xFFFF : 0xFF))
            continue;
        out[1 + out[0]++] = value;
    }
}

// ---- Calibration table and correction ids -----------------------------------------------------

_ClbTblParseInfo TNKCreateClbTblParser(const uint8_t* block, uint32_t size)
{
    _ClbTblParseInfo p{nullptr, 0};
    Reader r{block, size};
    if (!block || !r.Has(0, 32))
        return p;
    const uint32_t total = r.U32(0);
    int detail = 0;
    // The checks stop at the first mismatch, so the table count is known to be 1 to 12 before it
    // enters the size check. Four tables need at least 128 + 4 * 512 = 2176 bytes.
    if (r.U16(8) != 400)
        detail = 5251;
    else if (r.U32(16) != 256)
        detail = 5252;
    else if (r.U32(20) != 12)
        detail = 5253;
    else if (r.U32(24) < 1 || r.U32(24) > 12)
        detail = 5254;
    else if (total < 128 + 512ull * r.U32(24) || total > size)
        detail = 5255;
    if (detail) {
        TNKSetErrorInfo(detail);
        return p;
    }
    const int count = static_cast<int>(r.U32(24));
    // This reader ends at the declared length, so a table in the bytes after it is refused even
    // when the buffer goes on.
    Reader t{block, total};
    for (int i = 0; i < count; ++i) {
        int32_t off = t.S32(32 + 8ull * i);
        if (off < 0 || !t.Has(static_cast<uint64_t>(off), 512)) {
            TNKSetErrorInfo(5255);
            return p;
        }
    }
    // Filled in only after all the checks, so a refused block comes back with a null pointer and
    // no tables.
    p.block = block;
    p.table_num = count;
    return p;
}

// The directory holds pairs of offset and code. The offsets were checked at creation, so the
// returned pointer has 512 readable bytes, which is 256 values for TNKGetCalibData.
const uint8_t* TNKSearchCalibTable(const _ClbTblParseInfo* p, int code)
{
    if (!p || !p->block)
        return nullptr;
    Reader r{p->block, 32 + 8ull * p->table_num};
    for (int i = 0; i < p->table_num; ++i)
        if (r.S32(32 + 8ull * i + 4) == code)
            return p->block + r.S32(32 + 8ull * i);
    return nullptr;
}

// Reads a signed little-endian 16-bit value and multiplies it by 16: bytes 10 00 (hex) give 256,
// and FF FF gives -16. Since real results are multiples of 16, the -1 for bad input cannot be
// mistaken for one.
int TNKGetCalibData(const uint8_t* table, int i)
{
    if (!table || i < 0 || i > 255)
        return -1;
    return static_cast<int16_t>(table[2 * i] | (table[2 * i + 1] << 8)) * 16;
}

_CrctIdParseInfo TNKCreateCrctIdParser(const uint8_t* block, uint32_t size)
{
    _CrctIdParseInfo p{0, nullptr};
    Reader r{block, size};
    if (!block || !r.Has(0, 2))
        return p;
    unsigned length = 0, start = 0;
    // The first character chooses the width of the length field: two bytes with the ids from
    // offset 4, or one byte with the ids from offset 3.
    if (block[0] == '0') {
        if (!r.Has(0, 3))
            return p;
        length = r.U16(1);
        start = 4;
    } else if (block[0] == ' ') {
        length = r.U8(1);
        start = 3;
    } else {
        return p;
    }
    // The length counts one byte more than there are ids, so 1 means none at all and 0 would wrap
    // in the subtraction below. A one-byte length of 5 gives 4 ids, at offsets 3 to 6.
    if (length <= 1) {
        TNKSetErrorInfo(5351);
        return p;
    }
    if (!r.Has(start, length - 1))
        return p;
    p.id_num = static_cast<int>(length - 1);
    p.ids = block + start;
    return p;
}

// Gives -1 for a null parser, 0 if some id is not zero and 1 otherwise. A parser without ids, as
// returned after a failed create, also counts as all zero.
int TNKIsCrctIdAllZero(const _CrctIdParseInfo* p)
{
    if (!p)
        return -1;
    for (int i = 0; i < p->id_num; ++i)
        if (p->ids[i] != 0)
            return 0;
    return 1;
}

// Ids are bytes from 0 to 255, so -1 clearly marks a bad position or an empty parser.
int TNKGetCrctId(const _CrctIdParseInfo* p, int position)
{
    return p && p->ids && position >= 0 && position < p->id_num ? p->ids[position] : -1;
}
