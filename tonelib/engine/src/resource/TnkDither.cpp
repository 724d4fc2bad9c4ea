// Dither switch, plain and UBEC matrices, dither offsets and the dither resource manager.
#include "tnk/TnkDither.h"

#include "TnkBytes.h"

namespace {

using tnk::detail::Reader;

// Parses four kinds of dither resource, told apart by the signature in bytes 4 to 7, and answers
// threshold, shift and offset queries. The parsers check sizes and fields up front, then keep
// pointers into the resource bytes, which must outlive them. TNKCreateDthResMgr ties them
// together: a switch resource names a matrix for each area and colour, equal numbers share one
// parser, and an offset table completes the set. Manager queries go through ParserOf, which maps a
// colour to its slot by way of the colour manager.
bool Sig(const Reader& r, const uint8_t (&sig)[4])
{
    // Input too short to hold the signature counts as a mismatch.
    if (!r.Has(4, 4))
        return false;
    for (int i = 0; i < 4; ++i)
        if (r.U8(4 + i) != sig[i])
            return false;
    return true;
}

// Records a detail code and returns a typed null, so a parser can reject a field in one statement.
// Code 0 is skipped because passing it on would clear the stored error.
template <class T> T* Fail(int detail)
{
    if (detail)
        TNKSetErrorInfo(detail);
    return nullptr;
}

const uint8_t kSwitchSig[4] = {0xFC, 0xF9, 0x2E, 0xB8};
const uint8_t kPlainSig[4] = {0xCF, 0xF9, 0x2E, 0x47};
const uint8_t kUbecSig[4] = {0xE7, 0xCB, 0x0D, 0x1E};
const uint8_t kOffsetSig[4] = {0xE7, 0xCB, 0x0D, 0xFF};

// Reads cell a from 16-bit or packed 12-bit data. Packed, two cells share three bytes: for 12 34
// 56 hex, cell 0 is 412 hex, and cell 1 starts at byte 1 and takes the upper 12 bits, 563 hex.
int PlainCell(const _DthResParseInfo* p, uint64_t a)
{
    if (p->bits == 16)
        return p->data[2 * a] | (p->data[2 * a + 1] << 8);
    const uint8_t* v = p->data + a * 3 / 2;
    int word = v[0] | (v[1] << 8);
    return ((a & 1) ? word >> 4 : word) & 0xFFF;
}

// Reads the plain layout with its 28-byte header. A refused field sets a detail code; data that is
// too short, a threshold out of range or a failed allocation returns null without one.
_DthResParseInfo* ParsePlain(const Reader& r, _MemoryManageInfo* mgr)
{
    if (!r.Has(0, 28))
        return nullptr;
    if (r.U8(8) != 3 || r.U8(9) != 3)
        return Fail<_DthResParseInfo>(4952);
    if (r.U32(16) != 4080)
        return Fail<_DthResParseInfo>(4953);
    const int w = static_cast<int>(r.U16(12)), h = static_cast<int>(r.U16(14));
    if (w == 0 || h == 0)
        return Fail<_DthResParseInfo>(4954);
    const unsigned dir = r.U8(26);
    if (dir > 1)
        return Fail<_DthResParseInfo>(4955);
    const unsigned p0 = r.U8(22), p1 = r.U8(23);
    const int bits = (p0 == 2 && p1 == 0) ? 16 : (p0 == 1 && p1 == 4) ? 12 : 0;
    if (!bits)
        return Fail<_DthResParseInfo>(4956);
    if (r.U8(27) != 0)
        return Fail<_DthResParseInfo>(4957);
    const uint64_t cells = static_cast<uint64_t>(w) * h;
    // PlainCell reads two bytes even for a packed cell, so the length is the last cell's offset
    // plus 2. Three cells need 2 * 3 / 2 + 2 = 5 bytes.
    const uint64_t bytes = bits == 16 ? 2 * cells : (cells - 1) * 3 / 2 + 2;
    const uint32_t data = r.U16(10);
    if (!r.Has(data, bytes))
        return nullptr;
    auto* p = static_cast<_DthResParseInfo*>(TNKAllocMem(mgr, sizeof(_DthResParseInfo)));
    if (!p)
        return nullptr;
    // Points into the resource, which is not copied.
    p->data = r.At(data);
    p->bits = bits;
    // Thresholds above 4095 would break the dot test on bit 12.
    for (uint64_t a = 0; a < cells; ++a)
        if (PlainCell(p, a) > 4095) {
            TNKFreeMem(mgr, p);
            return nullptr;
        }
    p->max_thresh = 4080;
    p->width = w;
    p->height = h;
    // There is one shift word; the direction byte decides whether it is horizontal (1) or vertical
    // (0).
    p->shift_h = dir == 1 ? static_cast<int>(r.U16(24)) : 0;
    p->shift_v = dir == 0 ? static_cast<int>(r.U16(24)) : 0;
    p->type = 0;
    // Block fields are 0 for a plain matrix, so code that divides by them has to test type first.
    p->cells = p->block_w = p->block_h = p->block_num = 0;
    return p;
}

// Reads the block layout with its 72-byte header. The field checks come before the range check, so
// a wrong field is reported by its own code.
_DthResParseInfo* ParseUbec(const Reader& r, _MemoryManageInfo* mgr)
{
    if (!r.Has(0, 72))
        return nullptr;
    if (r.U32(8) != 2)
        return Fail<_DthResParseInfo>(4952);
    const uint32_t data = r.U32(12);
    // Adds in 64 bits, so a huge length field cannot wrap round to a matching offset.
    if (static_cast<uint64_t>(data) != static_cast<uint64_t>(r.U32(68)) + 72)
        return Fail<_DthResParseInfo>(4980);
    if (r.U32(40) != 4080)
        return Fail<_DthResParseInfo>(4981);
    const int32_t w = r.S32(32), h = r.S32(36), cells = r.S32(16), bw = r.S32(20), bh = r.S32(24);
    if (w < 1 || h < 1)
        return Fail<_DthResParseInfo>(4982);
    if (cells != 16 && cells != 8)
        return Fail<_DthResParseInfo>(4984);
    // The block shape must agree with the cell count: 16 is 4 by 4, 8 is 4 by 2 or 2 by 4. After
    // this, cells equals bw * bh.
    if (bw < 1 || bh < 1 || bw > 4 || bh > 4 ||
        !((cells == 16 && bw == 4 && bh == 4) ||
          (cells == 8 && ((bw == 4 && bh == 2) || (bw == 2 && bh == 4)))))
        return Fail<_DthResParseInfo>(4983);
    if (w % bw)
        return Fail<_DthResParseInfo>(4985);
    if (h % bh)
        return Fail<_DthResParseInfo>(4986);
    // The division is exact because both sides were just found to be whole multiples of the block.
    const uint64_t blocks = static_cast<uint64_t>(w) * h / (bw * bh);
    if (r.U32(28) != blocks)
        return Fail<_DthResParseInfo>(4987);
    const int32_t sh = r.S32(52), sv = r.S32(56);
    // A matrix may shift along one axis, not both.
    if (sh > 0 && sv > 0)
        return Fail<_DthResParseInfo>(4988);
    // Negative shifts move the matrix backwards past its origin: refused with the shift's code.
    if (sh < 0 || sh % bw)
        return Fail<_DthResParseInfo>(4989);
    if (sv < 0 || sv % bh)
        return Fail<_DthResParseInfo>(4990);
    if (r.U32(60) != 0)
        return Fail<_DthResParseInfo>(4991);
    // The resource size is 32 bits and a block takes at least 16 bytes, so passing this check also
    // keeps the block count within int for the cast below.
    if (!r.Has(data, blocks * cells * 2))
        return nullptr;
    // A dot order names a cell of its own block.
    for (uint64_t c = 0; c < blocks * cells; ++c)
        if ((r.U16(data + 2 * c) >> 12) >= static_cast<unsigned>(cells))
            return nullptr;
    auto* p = static_cast<_DthResParseInfo*>(TNKAllocMem(mgr, sizeof(_DthResParseInfo)));
    if (!p)
        return nullptr;
    p->data = r.At(data);
    p->max_thresh = 4080;
    p->width = w;
    p->height = h;
    p->shift_h = sh;
    p->shift_v = sv;
    p->type = 1;
    p->bits = 16;
    p->cells = cells;
    p->block_w = bw;
    p->block_h = bh;
    p->block_num = static_cast<int>(blocks);
    return p;
}

// Computes one offset from a six-byte colour entry, three bytes for each direction, selected by
// at. The bytes are numerator, denominator and an added constant: 1, 4, 2 with matrix size 256
// gives 256 * 1 / 4 + 2 = 66. Failure returns -1.
int Offset(const _DthOffParseInfo* p, int colour, int matrixSize, int at)
{
    if (!p)
        return -1;
    if (colour < 0 || colour >= p->color_num) {
        TNKSetErrorInfo(5053);
        return -1;
    }
    const uint8_t* e = p->table + 6 * static_cast<size_t>(colour) + at;
    // A zero denominator is refused here, ahead of the division.
    if (e[1] == 0) {
        TNKSetErrorInfo(5054);
        return -1;
    }
    // Multiplying before dividing keeps the fraction; 1 / 4 on its own would truncate to 0.
    return matrixSize * e[0] / e[1] + e[2];
}

// Returns a borrowed parser, or null for a bad area, an unknown colour or an empty slot. The order
// is checked against 12 because it indexes the parser array directly.
const _DthResParseInfo* ParserOf(const _DthResManageInfo* m, int area, int colour)
{
    if (!m || area < 0 || area >= m->area_num)
        return nullptr;
    int order = TNKGetOutputDthOffOrder(m->cm, colour);
    if (order < 0 || order >= 12)
        return nullptr;
    return m->parser[area][order];
}

} // namespace

// ---- Switch -----------------------------------------------------------------------------------

_DthSwcParseInfo* TNKCreateDthSwcResParser(const uint8_t* res, uint32_t size, TNK_STRNCMP_FUNC strncmpf,
                                           _MemoryManageInfo* mgr)
{
    Reader r{res, size};
    if (!res || !strncmpf || !Sig(r, kSwitchSig))
        return Fail<_DthSwcParseInfo>(5151);
    if (!r.Has(0, 16))
        return nullptr;
    const unsigned layout = r.U8(8), colours = r.U8(9);
    if (layout != 1 && layout != 2)
        return Fail<_DthSwcParseInfo>(5152);
    if (colours > 12)
        return Fail<_DthSwcParseInfo>(5155);
    // Layout 1 has a single area whose numbers start at byte 16. Layout 2 gives an area count and
    // a list of 32-bit offsets from byte 16 on.
    const unsigned areas = layout == 1 ? 1 : r.U8(10);
    // Six is also the number of area rows that the manager's id table holds.
    if (areas > 6)
        return Fail<_DthSwcParseInfo>(5156);
    if (!r.Has(16, 4ull * (layout == 2 ? areas : 0)))
        return nullptr;
    auto* p = static_cast<_DthSwcParseInfo*>(TNKAllocMem(mgr, sizeof(_DthSwcParseInfo)));
    if (!p)
        return nullptr;
    p->color_num = static_cast<int>(colours);
    p->area_num = static_cast<int>(areas);
    for (unsigned a = 0; a < areas; ++a) {
        uint32_t at = layout == 1 ? 16 : r.U32(16 + 4 * a);
        // An area needs two bytes per colour, so TNKGetDthResNo can read any accepted index
        // without a further range check.
        if (!r.Has(at, 2ull * colours)) {
            TNKFreeMem(mgr, p);
            return nullptr;
        }
        p->area[a] = r.At(at);
    }
    return p;
}

int TNKGetDthSwcResAreaNum(const _DthSwcParseInfo* p)
{
    return p ? p->area_num : 0;
}

// Returns a 16-bit resource number, 0 to 65535, so -1 is free to signal a bad area or colour.
int TNKGetDthResNo(const _DthSwcParseInfo* p, int area, int colour)
{
    if (!p || area < 0 || area >= p->area_num) {
        TNKSetErrorInfo(5154);
        return -1;
    }
    if (colour < 0 || colour >= p->color_num) {
        TNKSetErrorInfo(5153);
        return -1;
    }
    return p->area[area][2 * colour] | (p->area[area][2 * colour + 1] << 8);
}

int TNKDeleteDthSwcResParser(_DthSwcParseInfo* p, _MemoryManageInfo* mgr)
{
    return p ? TNKFreeMem(mgr, p) : 5101;
}

// ---- Dither matrices ----------------------------------------------------------------------------

_DthResParseInfo* TNKCreateDthResParser(const uint8_t* res, uint32_t size, TNK_STRNCMP_FUNC strncmpf,
                                        _MemoryManageInfo* mgr)
{
    Reader r{res, size};
    if (!res || !strncmpf)
        return nullptr;
    // The signature picks the layout; if neither matches, the detail is 4951.
    if (Sig(r, kPlainSig))
        return ParsePlain(r, mgr);
    if (Sig(r, kUbecSig))
        return ParseUbec(r, mgr);
    return Fail<_DthResParseInfo>(4951);
}

int TNKDeleteDthResParser(_DthResParseInfo* p, _MemoryManageInfo* mgr)
{
    return p ? TNKFreeMem(mgr, p) : 4901;
}
// 0 is a plain matrix, 1 a block matrix, and -1 means no parser.
int TNKGetDthResType(const _DthResParseInfo* p)
{
    return p ? p->type : -1;
}
int TNKGetDthSizeH(const _DthResParseInfo* p)
{
    return p ? p->width : -1;
}
int TNKGetDthSizeV(const _DthResParseInfo* p)
{
    return p ? p->height : -1;
}
int TNKGetDthShiftH(const _DthResParseInfo* p)
{
    return p ? p->shift_h : -1;
}
int TNKGetDthShiftV(const _DthResParseInfo* p)
{
    return p ? p->shift_v : -1;
}

// Coordinates must lie inside the matrix; they are not wrapped, so the caller has to fold page
// positions first.
int TNKGetDthThresh(const _DthResParseInfo* p, int x, int y)
{
    if (!p || p->type != 0 || x < 0 || y < 0 || x >= p->width || y >= p->height)
        return -1;
    return PlainCell(p, static_cast<uint64_t>(x) + static_cast<uint64_t>(y) * p->width);
}

// A stored word carries two values: 5ABC hex holds threshold ABC hex (2748) in the low 12 bits and
// order 5 in the top 4.
int TNKGetDthUBECThresh(const _DthResParseInfo* p, int block, int cell)
{
    if (!p || p->type != 1 || block < 0 || block >= p->block_num || cell < 0 || cell >= p->cells)
        return -1;
    const uint8_t* v = p->data + 2 * (static_cast<size_t>(block) * p->cells + cell);
    return (v[0] | (v[1] << 8)) & 0xFFF;
}

// The result is below the block's cell count, since ParseUbec refuses words with a larger order,
// and can serve as a cell index.
int TNKGetDthUBECOrder(const _DthResParseInfo* p, int block, int cell)
{
    if (!p || p->type != 1 || block < 0 || block >= p->block_num || cell < 0 || cell >= p->cells)
        return -1;
    const uint8_t* v = p->data + 2 * (static_cast<size_t>(block) * p->cells + cell);
    return (v[0] | (v[1] << 8)) >> 12;
}

int TNKGetDthUBECBlockNum(const _DthResParseInfo* p)
{
    return p && p->type == 1 ? p->block_num : -1;
}
// The type test comes first and shields the division from the zero block width of a plain matrix.
int TNKGetDthUBECBlockNumH(const _DthResParseInfo* p)
{
    return p && p->type == 1 ? p->width / p->block_w : -1;
}
int TNKGetDthUBECBlockNumV(const _DthResParseInfo* p)
{
    return p && p->type == 1 ? p->height / p->block_h : -1;
}
int TNKGetDthUBECBlockSizeH(const _DthResParseInfo* p)
{
    return p && p->type == 1 ? p->block_w : -1;
}
int TNKGetDthUBECBlockSizeV(const _DthResParseInfo* p)
{
    return p && p->type == 1 ? p->block_h : -1;
}

// ---- Offsets -----------------------------------------------------------------------------------

_DthOffParseInfo* TNKCreateDthOffResParser(const uint8_t* res, uint32_t size, TNK_STRNCMP_FUNC strncmpf,
                                           _MemoryManageInfo* mgr)
{
    Reader r{res, size};
    if (!res || !strncmpf || !Sig(r, kOffsetSig))
        return Fail<_DthOffParseInfo>(5051);
    if (!r.Has(0, 20))
        return nullptr;
    if (r.U32(8) != 1)
        return Fail<_DthOffParseInfo>(5052);
    const uint32_t table = r.U32(12), colours = r.U32(16);
    // An entry takes six bytes, and the whole table is checked here, so Offset needs to test just
    // the colour index.
    if (colours > 12 || !r.Has(table, 6ull * colours))
        return nullptr;
    auto* p = static_cast<_DthOffParseInfo*>(TNKAllocMem(mgr, sizeof(_DthOffParseInfo)));
    if (!p)
        return nullptr;
    p->color_num = static_cast<int>(colours);
    p->table = r.At(table);
    return p;
}

int TNKDeleteDthOffResParser(_DthOffParseInfo* p, _MemoryManageInfo* mgr)
{
    return p ? TNKFreeMem(mgr, p) : 5001;
}
int TNKGetDthOffsetH(const _DthOffParseInfo* p, int, int colour, int matrixSize)
{
    return Offset(p, colour, matrixSize, 0);
}
int TNKGetDthOffsetV(const _DthOffParseInfo* p, int, int colour, int matrixSize)
{
    return Offset(p, colour, matrixSize, 3);
}

// ---- Manager -------------------------------------------------------------------------------------

_DthResManageInfo* TNKCreateDthResMgr(int ubecDither, int ubecVinfo, const _ColorManageInfo* cm,
                                      TNK_STRNCMP_FUNC strncmpf, _ResMgrInfo* res, _MemoryManageInfo* mgr)
{
    const int colours = TNKGetOutputColorNum(cm);
    if (colours < 1 || colours > 12 || !strncmpf || !res)
        return nullptr;
    uint32_t size = 0;
    // The same id is tried first as a switch and later, if it does not parse as one, as a matrix.
    const uint8_t* sw = TNKGetResource(res, ubecDither, TNK_RES_DITHER_SWITCH, &size);
    if (!sw)
        return nullptr;
    int ids[6][12];
    int areas = 1;
    for (auto& row : ids)
        for (int& id : row)
            id = -1;
    if (_DthSwcParseInfo* swc = TNKCreateDthSwcResParser(sw, size, strncmpf, mgr)) {
        areas = swc->area_num;
        // A switch of layout 2 can parse with zero areas; the manager needs at least one.
        bool ok = areas >= 1;
        for (int a = 0; ok && a < areas; ++a)
            for (int o = 0; ok && o < colours; ++o) {
                // A switch with fewer colours than the output yields -1 for the surplus ones,
                // which fails the whole creation.
                ids[a][o] = TNKGetDthResNo(swc, a, o);
                ok = ids[a][o] >= 0;
            }
        TNKDeleteDthSwcResParser(swc, mgr);
        if (!ok)
            return nullptr;
    } else {
        // Without a usable switch there is one area, and its colours share the single matrix
        // ubecDither.
        for (int o = 0; o < colours; ++o)
            ids[0][o] = ubecDither;
    }
    // Since the first code is kept, the switch's code would otherwise hide the detail of a matrix
    // that fails later.
    TNKSetErrorInfo(0); // the failed switch test leaves no detail behind

    auto* m = static_cast<_DthResManageInfo*>(TNKAllocMem(mgr, sizeof(_DthResManageInfo)));
    if (!m)
        return nullptr;
    m->area_num = areas;
    m->cm = cm;
    m->offset = nullptr;
    // Clears the unused slots too, because ParserOf and TNKDeleteDthResMgr look at them.
    for (int a = 0; a < 6; ++a)
        for (int o = 0; o < 12; ++o)
            m->parser[a][o] = nullptr;
    for (int a = 0; a < areas; ++a)
        for (int o = 0; o < colours; ++o) {
            const int id = ids[a][o];
            if (id < 0)
                continue;
            const uint8_t* bytes = TNKGetResource(res, id, TNK_RES_DITHER, &size);
            if (!bytes)
                return nullptr;
            _DthResParseInfo* shared = nullptr;
            // Searches the slots already filled: the complete earlier areas, then this area up to
            // o. For ids 7, 7, 9 the first two slots share one parser and the third gets its own.
            for (int pa = 0; pa <= a && !shared; ++pa)
                for (int po = 0; po < (pa == a ? o : colours) && !shared; ++po)
                    if (ids[pa][po] == id)
                        shared = m->parser[pa][po];
            m->parser[a][o] = shared ? shared : TNKCreateDthResParser(bytes, size, strncmpf, mgr);
            if (!m->parser[a][o])
                return nullptr;
        }
    const uint8_t* off = TNKGetResource(res, ubecVinfo, TNK_RES_DITHER_OFFSET, &size);
    m->offset = off ? TNKCreateDthOffResParser(off, size, strncmpf, mgr) : nullptr;
    // The offset resource is mandatory; without it no manager is returned.
    if (!m->offset)
        return nullptr;
    return m;
}

// Frees the parsers, the offset table and the manager, and stops at the first error. The colour
// manager is borrowed and stays alive.
int TNKDeleteDthResMgr(_DthResManageInfo* m, _MemoryManageInfo* mgr)
{
    if (!m)
        return 4801;
    for (int a = 0; a < 6; ++a)
        for (int o = 0; o < 12; ++o) {
            _DthResParseInfo* p = m->parser[a][o];
            if (!p)
                continue;
            // Clears the slots that share this parser before it is freed, so the outer loop does
            // not reach it a second time.
            for (int a2 = 0; a2 < 6; ++a2)
                for (int o2 = 0; o2 < 12; ++o2)
                    if (m->parser[a2][o2] == p)
                        m->parser[a2][o2] = nullptr;
            int rc = TNKDeleteDthResParser(p, mgr);
            if (rc)
                return rc;
        }
    if (m->offset) {
        int rc = TNKDeleteDthOffResParser(m->offset, mgr);
        if (rc)
            return rc;
    }
    return TNKFreeMem(mgr, m);
}

int TNKGetDthResAreaNum(const _DthResManageInfo* m)
{
    return m ? m->area_num : -1;
}

// Generates getters that look up the parser for an area and colour and forward to the matching
// parser getter. An empty lookup gives -1, as does a block getter applied to a plain matrix.
#define TNK_DTH_MGR_VALUE(name, getter)                                                                      \
    int name(const _DthResManageInfo* m, int area, int colour)                                               \
    {                                                                                                        \
        const _DthResParseInfo* p = ParserOf(m, area, colour);                                               \
        return p ? getter(p) : -1;                                                                           \
    }
TNK_DTH_MGR_VALUE(TNKGetDthResMgrSizeH, TNKGetDthSizeH)
TNK_DTH_MGR_VALUE(TNKGetDthResMgrSizeV, TNKGetDthSizeV)
TNK_DTH_MGR_VALUE(TNKGetDthResMgrShiftH, TNKGetDthShiftH)
TNK_DTH_MGR_VALUE(TNKGetDthResMgrShiftV, TNKGetDthShiftV)
TNK_DTH_MGR_VALUE(TNKGetDthResMgrUBECBlockNum, TNKGetDthUBECBlockNum)
TNK_DTH_MGR_VALUE(TNKGetDthResMgrUBECBlockNumH, TNKGetDthUBECBlockNumH)
TNK_DTH_MGR_VALUE(TNKGetDthResMgrUBECBlockNumV, TNKGetDthUBECBlockNumV)
TNK_DTH_MGR_VALUE(TNKGetDthResMgrUBECBlockSizeH, TNKGetDthUBECBlockSizeH)
TNK_DTH_MGR_VALUE(TNKGetDthResMgrUBECBlockSizeV, TNKGetDthUBECBlockSizeV)
#undef TNK_DTH_MGR_VALUE

int TNKGetDthResMgrOffsetH(const _DthResManageInfo* m, int area, int colour)
{
    const _DthResParseInfo* p = ParserOf(m, area, colour);
    // The offset table is indexed by the same order as the parser slots. The fraction is taken of
    // the width here and of the height in the vertical counterpart.
    return p ? TNKGetDthOffsetH(m->offset, area, TNKGetOutputDthOffOrder(m->cm, colour), p->width) : -1;
}

int TNKGetDthResMgrOffsetV(const _DthResManageInfo* m, int area, int colour)
{
    const _DthResParseInfo* p = ParserOf(m, area, colour);
    return p ? TNKGetDthOffsetV(m->offset, area, TNKGetOutputDthOffOrder(m->cm, colour), p->height) : -1;
}

// Returns the threshold at a matrix position. A plain matrix needs x and y inside it; a block
// matrix wraps x but still needs y within its height.
int TNKGetDthResMgrThresh(const _DthResManageInfo* m, int area, int colour, int x, int y)
{
    const _DthResParseInfo* p = ParserOf(m, area, colour);
    if (!p || x < 0 || y < 0)
        return -1;
    if (p->type == 0)
        return TNKGetDthThresh(p, x, y);
    const int across = p->width / p->block_w;
    // With width 16 and 4 by 4 blocks, x = 18 and y = 5 give block 4 * 1 + 4 % 4 = 4, and cell 2 +
    // 4 * 1 = 6 inside it.
    const int block = across * (y / p->block_h) + (x / p->block_w) % across;
    // Block thresholds are looked up by dot order, not by position, so the cell's order is fetched
    // first and then used as the index.
    const int order = TNKGetDthUBECOrder(p, block, x % p->block_w + p->block_w * (y % p->block_h));
    return order < 0 ? -1 : TNKGetDthUBECThresh(p, block, order);
}

// Gives plain and block matrices one block view: the result is the threshold at index cell in dot
// order, and order, if wanted, receives the rank of the dot at position cell. On failure the
// result is -1 and order is left untouched.
int TNKGetDthResMgrUBECThresh(const _DthResManageInfo* m, int area, int colour, int block, int cell, int bw,
                              int bh, int* order)
{
    const _DthResParseInfo* p = ParserOf(m, area, colour);
    if (!p || bw < 1 || bh < 1 || bw > 4 || bh > 4 || cell < 0 || cell >= bw * bh || block < 0)
        return -1;
    if (p->type == 1) {
        // Stored blocks cannot be regrouped, so the caller's shape must equal the matrix's own.
        if (p->block_w != bw || p->block_h != bh)
            return -1;
        int t = TNKGetDthUBECThresh(p, block, cell);
        if (t >= 0 && order)
            *order = TNKGetDthUBECOrder(p, block, cell);
        return t;
    }
    if (p->width < bw || p->height < bh)
        return -1;
    // Columns beyond the last whole block are left out: width 10 with bw 4 gives two blocks, and
    // columns 8 and 9 belong to neither.
    const int across = p->width / bw;
    const int x0 = bw * (block % across), y0 = bh * (block / across);
    // Refuses a block that would reach past the bottom edge, so the reads below stay inside the
    // matrix.
    if (y0 + bh > p->height)
        return -1;
    // Sixteen entries suffice because bw and bh are at most 4.
    int values[16], sorted[16];
    const int n = bw * bh;
    for (int i = 0; i < n; ++i)
        values[i] = sorted[i] = TNKGetDthThresh(p, x0 + i % bw, y0 + i / bw);
    // Insertion sort into ascending order; values keeps the positions for the rank search.
    for (int i = 1; i < n; ++i)
        for (int j = i; j > 0 && sorted[j - 1] > sorted[j]; --j) {
            int t = sorted[j];
            sorted[j] = sorted[j - 1];
            sorted[j - 1] = t;
        }
    if (order) {
        *order = 0;
        // Ends because the value is in sorted, and equal thresholds get the first matching rank.
        // For 40, 10, 30, 10, cell 0 has rank 3 while the function returns sorted[0] = 10.
        while (sorted[*order] != values[cell])
            ++*order;
    }
    return sorted[cell];
}

// Compares parser pointers, which works because the manager shares one parser per resource id. Two
// ids with identical contents count as different, and a missing parser gives -1.
int TNKIsSameDth(const _DthResManageInfo* m, int areaA, int colourI, int areaB, int colourJ)
{
    const _DthResParseInfo* a = ParserOf(m, areaA, colourI);
    const _DthResParseInfo* b = ParserOf(m, areaB, colourJ);
    if (!a || !b)
        return -1;
    return a == b ? 1 : 0;
}
