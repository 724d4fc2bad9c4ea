// LUT resource parser and accessors; user colour table block.
#include "tnk/TnkLut.h"

#include "TnkBytes.h"

#include <cstring>
#include <initializer_list>

namespace {

using tnk::detail::Reader;

// The values index kTags and the offset and present arrays of TNKCreateLutResParser, so the order
// here must follow the tag table.
enum Chunk { kClut, kMlut, kEgry, kCdbg, kMdbg, kGama, kEncd, kInkd, kMctp, kCtcn, kChunks };
// Maximum value by selector (egry and mctp byte 11 / 12).
const int kMaxValue[4] = {4080, 4095, 255, 65280};
const char kTags[kChunks][5] = {"clut", "mlut", "egry", "cdbg", "mdbg",
                                "gama", "encd", "inkd", "mctp", "ctcn"};

// Detail 0 fails without touching the error info. The result is -1 in both cases, so a parser can
// return the call directly.
int Fail(int detail)
{
    if (detail)
        TNKSetErrorInfo(detail);
    return -1;
}

// Grid positions: first 0, last 255, strictly rising (a repeated position divides by zero later).
bool GridOk(const uint8_t* pos, int n)
{
    // The count is tested first, so an empty grid never reads pos[n - 1].
    if (n < 2 || pos[0] != 0 || pos[n - 1] != 255)
        return false;
    for (int i = 1; i < n; ++i)
        if (pos[i] <= pos[i - 1])
            return false;
    return true;
}

// Code 255 ends the list: 1, 2, 3, 255 gives 3, and a list without 255 counts in full. Slots after
// the end still take up space in each node, so strides use the slot count and not this number.
int InkCount(const uint8_t* codes, int n)
{
    int e = 0;
    while (e < n && codes[e] != 255)
        ++e;
    return e;
}

// After the 7 header bytes come one grid count per axis, the ink codes, one position list per axis
// and then the nodes. The fields are stored only after all checks pass. The tables are not copied
// but pointed to in the resource, which must therefore outlive the parser.
int ParseClut(_LutResParseInfo& p, Reader r, TNK_MEMCMP_FUNC memcmpf)
{
    if (!r.Has(0, 8))
        return Fail(0);
    int d = r.U8(4);
    if (d != 3 && d != 4)
        return Fail(4454);
    int n = r.U8(5);
    if (!r.Has(7, d))
        return Fail(0);
    int g = r.U8(7);
    for (int i = 1; i < d; ++i)
        if (static_cast<int>(r.U8(7 + i)) != g)
            return Fail(4455);
    // With 3 axes, 4 slots and grid 17, the positions start at 7 + 3 + 4 = 14, the nodes at 14 +
    // 51 = 65, and the nodes take 4 * 17 * 17 * 17 = 19652 bytes. The sums are 64-bit because a
    // 4-axis table with large counts exceeds 32 bits.
    uint64_t pos = 7 + d + static_cast<uint64_t>(n);
    uint64_t nodes = pos + static_cast<uint64_t>(g) * d;
    uint64_t nodeBytes = static_cast<uint64_t>(n);
    for (int i = 0; i < d; ++i)
        nodeBytes *= g;
    if (n == 0 || g == 0 || !r.Has(nodes, nodeBytes))
        return Fail(0);
    // All axes must repeat the positions of the first, because only that one list is kept and it
    // serves every axis.
    for (int i = 1; i < d; ++i)
        if (memcmpf(r.At(pos), r.At(pos + static_cast<uint64_t>(g) * i), g) != 0)
            return Fail(4456);
    if (!GridOk(r.At(pos), g))
        return Fail(4457);
    p.clut_dim = d;
    p.clut_slots = n;
    p.clut_byte6 = r.U8(6);
    p.clut_grid = g;
    p.clut_codes = r.At(7 + d);
    p.clut_ink_num = InkCount(p.clut_codes, n);
    p.clut_pos = r.At(pos);
    p.clut_nodes = r.At(nodes);
    return 0;
}

int ParseMlut(_LutResParseInfo& p, Reader r)
{
    if (!r.Has(0, 8))
        return Fail(0);
    int v = r.U8(5), m = r.U8(7);
    // The grid positions take m bytes and are followed by v one-byte values for each position. A
    // grid count of 0 passes this size check but is refused by GridOk.
    if (!r.Has(8, m + static_cast<uint64_t>(m) * v))
        return Fail(0);
    if (!GridOk(r.At(8), m))
        return Fail(4458);
    p.mlut_dim = r.U8(4);
    p.mlut_values = v;
    p.mlut_byte6 = r.U8(6);
    p.mlut_grid = m;
    p.mlut_pos = r.At(8);
    p.mlut_data = r.At(8 + m);
    return 0;
}

int ParseEgry(_LutResParseInfo& p, Reader r)
{
    if (!r.Has(0, 14))
        return Fail(0);
    int sel = r.U8(11);
    // The selector indexes kMaxValue, so it must be checked before the lookup below.
    if (sel > 3)
        return Fail(4459);
    int u = r.U8(5), m = r.U8(7);
    // The 14 header bytes are followed by u ink codes, m positions and m * u two-byte values. With
    // u = 4 and m = 17 that is 4 + 17 + 136 = 157 bytes.
    if (!r.Has(14, u + static_cast<uint64_t>(m) + 2ull * m * u))
        return Fail(0);
    if (!GridOk(r.At(14 + u), m))
        return Fail(4460);
    p.egry_dim = r.U8(4);
    p.egry_unit = u;
    p.egry_byte6 = r.U8(6);
    p.egry_grid = m;
    p.egry_gamma = r.S16(8);
    p.egry_max = kMaxValue[sel];
    p.egry_codes = r.At(14);
    p.egry_ink_num = InkCount(p.egry_codes, u);
    p.egry_pos = r.At(14 + u);
    p.egry_data = r.At(14 + u + m);
    return 0;
}

int ParseInkd(_LutResParseInfo& p, Reader r)
{
    if (!r.Has(0, 6))
        return Fail(0);
    int c = r.U8(5);
    // The c codes are followed by c two-byte values, three bytes per entry in total.
    if (c == 0 || !r.Has(6, 3ull * c))
        return Fail(0);
    for (int i = 0; i < c; ++i)
        if (r.U8(6 + i) == 20) {
            // Only the value that belongs to code 20 is kept. With three codes 1, 20, 3 the match
            // is i = 1 and its value is at 6 + 3 + 2 = 11. A list without code 20 fails the parse.
            p.mctp_total_duty = r.S16(6 + c + 2 * i);
            return 0;
        }
    return Fail(0);
}

int ParseMctp(_LutResParseInfo& p, Reader r)
{
    if (!r.Has(0, 15))
        return Fail(0);
    if (r.U8(4) != 1)
        return Fail(4459);
    int c = r.U8(5), g = r.S16(7), gamma = r.S16(9), sel = r.U8(12);
    // The grid count is signed: zero or negative counts are refused.
    if (c > 12 || g <= 0 || gamma < 1 || sel > 3)
        return Fail(0);
    // The 15 header bytes are followed by c ink codes, g positions and g * c two-byte values. The
    // limit of 12 slots also bounds what TNKGetLutMCTPLut writes for one position.
    if (!r.Has(15, c + static_cast<uint64_t>(g) + 2ull * g * c))
        return Fail(0);
    p.mctp_dim = 1;
    p.mctp_slots = c;
    p.mctp_grid = g;
    p.mctp_gamma = gamma;
    p.mctp_max = kMaxValue[sel];
    p.mctp_codes = r.At(15);
    p.mctp_ink_num = InkCount(p.mctp_codes, c);
    p.mctp_pos = r.At(15 + c);
    p.mctp_data = r.At(15 + c + g);
    return 0;
}

int ParseCtcn(_LutResParseInfo& p, Reader r)
{
    if (!r.Has(0, 8))
        return Fail(0);
    int k = r.U8(4);
    // After 8 header bytes come k kind bytes, three ranges of 4 bytes, k tone blocks of 8 bytes
    // and k rate blocks of 12 bytes. For k = 5 the ranges start at 13, the tones at 25 and the
    // rates at 65.
    if (r.U8(6) != 4 || !r.Has(8, k + 12 + 8ull * k + 12ull * k))
        return Fail(0);
    p.ctcn_num = k;
    p.ctcn_values = 4;
    p.ctcn_rate_mode = r.U8(7);
    for (int i = 0; i < 3; ++i) {
        p.range[i].upper = r.S16(8 + k + 4 * i);
        p.range[i].lower = r.S16(8 + k + 4 * i + 2);
        // Only the range -75 to 75 is accepted, so all three ranges hold the same limits after a
        // successful parse.
        if (p.range[i].upper != 75 || p.range[i].lower != -75)
            return Fail(0);
    }
    for (int e = 0; e < k; ++e) {
        int kind = r.U8(8 + e);
        // These kinds are passed over without reading their tone and rate blocks. Of the rest only
        // 1 to 5 are accepted; kind 6, for example, fails the whole resource.
        if (kind == 0 || (kind >= 7 && kind <= 16) || kind == 20 || kind == 21)
            continue;
        if (kind < 1 || kind > 5)
            return Fail(0);
        // Kinds 1 and 4 share range 0, 2 and 5 share range 1, and 3 uses range 2.
        // TNKGetLutMCTPColorControlParam pairs tones and ranges in the same way, so the two must
        // change together. If a kind occurs twice, the later entry overwrites the earlier one.
        const _MctpRange& range = p.range[(kind - 1) % 3];
        for (int v = 0; v < 4; ++v) {
            int value = r.S16(20 + k + 8 * e + 2 * v);
            if (value < range.lower || value > range.upper)
                return Fail(0);
            p.tone[kind - 1].value[v] = value;
        }
        for (int v = 0; v < 6; ++v)
            p.rates[kind - 1].rate[v] = r.S16(20 + 9 * k + 12 * e + 2 * v);
        // In rate modes 1 and 2 the third rate must be 0; other modes accept any value there.
        if ((p.ctcn_rate_mode == 1 || p.ctcn_rate_mode == 2) && p.rates[kind - 1].rate[2] != 0)
            return Fail(0);
    }
    return 0;
}

bool Has(const _LutResParseInfo* p, const uint8_t* table)
{
    return p && table;
}

// Copies the ink bytes of a node with the three modes: all, all but slot k, slot k only.
int CopyNode(const uint8_t* node, int e, int mode, int k, uint8_t* out)
{
    if (!out || mode < 0 || mode > 2)
        return -1;
    if (mode == 0) {
        // A count of 0 or less copies nothing; a negative one would turn into a huge size in the
        // cast.
        if (e > 0)
            std::memcpy(out, node, static_cast<size_t>(e));
        return 0;
    }
    for (int i = 0; i < e; ++i)
        out[i] = (mode == 0 || (mode == 1 && i != k) || (mode == 2 && i == k)) ? node[i] : 0;
    return 0;
}

} // namespace

// The header and the chunk directory are read first, then each chunk that is present is parsed
// into one allocated block. A missing chunk is accepted unless another one needs it, and any
// failure releases the block and returns null.
_LutResParseInfo* TNKCreateLutResParser(const uint8_t* res, uint32_t size, TNK_STRNCMP_FUNC strncmpf,
                                        TNK_ATOI_FUNC atoif, TNK_MEMCMP_FUNC memcmpf, _MemoryManageInfo* mgr)
{
    if (!res || !strncmpf || !atoif || !memcmpf)
        return nullptr;
    Reader r{res, size};
    if (!r.Has(0, 24) || strncmpf(reinterpret_cast<const char*>(res), "QX", 2) != 0) {
        TNKSetErrorInfo(4451);
        return nullptr;
    }
    // The four version characters have no NUL in the resource, so they are copied and terminated
    // before the conversion.
    char version[5] = {static_cast<char>(res[16]), static_cast<char>(res[17]), static_cast<char>(res[18]),
                       static_cast<char>(res[19]), 0};
    if (atoif(version) != 5100) {
        TNKSetErrorInfo(4452);
        return nullptr;
    }
    uint32_t entries = r.U32(20);
    // The product is formed in 64 bits. In 32 bits, 0x20000000 entries of 8 bytes would wrap to 0
    // and pass the check.
    if (!r.Has(24, 8ull * entries))
        return nullptr;
    uint32_t offset[kChunks] = {};
    bool present[kChunks] = {};
    // Each directory entry is a four-character tag and an offset from the start of the resource.
    // Unknown tags are skipped without looking at their offset.
    for (uint32_t i = 0; i < entries; ++i) {
        const char* tag = reinterpret_cast<const char*>(res + 24 + 8 * static_cast<uint64_t>(i));
        uint32_t at = r.U32(24 + 8 * static_cast<uint64_t>(i) + 4);
        for (int c = 0; c < kChunks; ++c) {
            if (strncmpf(tag, kTags[c], 4) != 0)
                continue;
            // A known chunk placed past the end: the resource is cut short.
            if (!r.Has(at, 4))
                return nullptr;
            // The chunk must repeat its tag at the target; if not, the entry is ignored and the
            // chunk counts as absent. When a tag is listed more than once, the last entry that
            // passes is used.
            if (strncmpf(reinterpret_cast<const char*>(res + at), kTags[c], 4) == 0) {
                offset[c] = at;
                present[c] = true;
            }
        }
    }
    auto* p = static_cast<_LutResParseInfo*>(TNKAllocMem(mgr, sizeof(_LutResParseInfo)));
    if (!p)
        return nullptr;
    // The number fields start at -1, the value the accessors give for missing data. Without a cdbg
    // chunk, for example, TNKGetLutColorDblGamma0 hands out this -1 unchanged.
    p->clut_dim = p->clut_slots = p->clut_byte6 = p->clut_grid = p->clut_ink_num = -1;
    p->mlut_dim = p->mlut_values = p->mlut_byte6 = p->mlut_grid = -1;
    p->egry_dim = p->egry_unit = p->egry_byte6 = p->egry_grid = p->egry_gamma = p->egry_max =
        p->egry_ink_num = -1;
    p->cdbg0 = p->cdbg255 = p->mdbg0 = p->mdbg255 = p->gama = -1;
    p->mctp_total_duty = p->mctp_dim = p->mctp_slots = p->mctp_grid = p->mctp_gamma = p->mctp_max = -1;
    p->mctp_ink_num = p->ctcn_num = p->ctcn_rate_mode = p->ctcn_values = -1;

    // A chunk reader runs from the chunk to the end of the resource, so its checks guard the
    // resource and not the length of the chunk. It may be made only for a present chunk, whose
    // offset was checked above, so the subtraction cannot wrap.
    auto sub = [&](int c) { return Reader{res + offset[c], size - offset[c]}; };
    // Parsing stops at the first chunk that fails, so the error number of that chunk is the one
    // left behind.
    bool ok = (!present[kClut] || ParseClut(*p, sub(kClut), memcmpf) == 0) &&
              (!present[kMlut] || ParseMlut(*p, sub(kMlut)) == 0) &&
              (!present[kEgry] || ParseEgry(*p, sub(kEgry)) == 0);
    for (int c : {kCdbg, kMdbg}) {
        if (!ok || !present[c])
            continue;
        Reader cr = sub(c);
        if (!cr.Has(0, 8)) {
            ok = false;
            break;
        }
        (c == kCdbg ? p->cdbg0 : p->mdbg0) = cr.S16(4);
        (c == kCdbg ? p->cdbg255 : p->mdbg255) = cr.S16(6);
    }
    if (ok && present[kGama]) {
        Reader gr = sub(kGama);
        if (gr.Has(0, 6))
            p->gama = gr.S16(4);
        else
            ok = false;
    }
    // An mctp chunk requires an inkd chunk, while ctcn is optional beside it. Without mctp,
    // neither inkd nor ctcn is parsed.
    if (ok && present[kMctp]) {
        ok = present[kInkd] && ParseInkd(*p, sub(kInkd)) == 0 && ParseMctp(*p, sub(kMctp)) == 0 &&
             (!present[kCtcn] || ParseCtcn(*p, sub(kCtcn)) == 0);
    }
    // The gamma inside the egry chunk must equal the separate gama value, but only when both
    // chunks are present.
    if (ok && present[kEgry] && present[kGama] && p->egry_gamma != p->gama) {
        TNKSetErrorInfo(4453);
        ok = false;
    }
    if (!ok) {
        TNKFreeMem(mgr, p);
        return nullptr;
    }
    return p;
}

int TNKDeleteLutResParser(_LutResParseInfo* p, _MemoryManageInfo* mgr)
{
    // One free is enough, since the tables belong to the caller's resource.
    return p ? TNKFreeMem(mgr, p) : 4401;
}

int TNKGetLutColorDimension(const _LutResParseInfo* p)
{
    // The inner test keeps a null parser from being dereferenced before Has can reject it.
    return Has(p, p ? p->clut_nodes : nullptr) ? p->clut_dim : -1;
}
int TNKGetLutColorGridNum(const _LutResParseInfo* p)
{
    return Has(p, p ? p->clut_nodes : nullptr) ? p->clut_grid : -1;
}
int TNKGetLutColorInkNum(const _LutResParseInfo* p)
{
    return Has(p, p ? p->clut_nodes : nullptr) ? p->clut_ink_num : -1;
}

int TNKGetLutColorInkCode(const _LutResParseInfo* p, int k)
{
    // The limit is the slot count and not the ink count, so the 255 that ends the list and the
    // codes after it can be read too.
    return p && p->clut_codes && k >= 0 && k < p->clut_slots ? p->clut_codes[k] : -1;
}

int TNKGetLutColorGridPos(const _LutResParseInfo* p, int i)
{
    return p && p->clut_pos && i >= 0 && i < p->clut_grid ? p->clut_pos[i] : -1;
}

// The last axis varies fastest. With grid 17 and position 1, 2, 3 the node is (1 * 17 + 2) * 17 +
// 3 = 326, and with 4 slots it starts at byte 1304. The output receives one byte per ink, not per
// slot.
int TNKGetLutColor3dLut(const _LutResParseInfo* p, int a, int b, int c, int mode, int k, uint8_t* out)
{
    if (!p || !p->clut_nodes || p->clut_dim != 3)
        return -1;
    const int g = p->clut_grid;
    if (a < 0 || a >= g || b < 0 || b >= g || c < 0 || c >= g)
        return -1;
    size_t node = (static_cast<size_t>(a) * g + b) * g + c;
    return CopyNode(p->clut_nodes + node * p->clut_slots, p->clut_ink_num, mode, k, out);
}

int TNKGetLutColor4dLut(const _LutResParseInfo* p, int a, int b, int c, int d, int mode, int k, uint8_t* out)
{
    if (!p || !p->clut_nodes || p->clut_dim != 4)
        return -1;
    const int g = p->clut_grid;
    if (a < 0 || a >= g || b < 0 || b >= g || c < 0 || c >= g || d < 0 || d >= g)
        return -1;
    // This is the 3-axis formula with one more step. With grid 9 the position 1, 0, 0, 2 is node 9
    // * 9 * 9 + 2 = 731.
    size_t node = ((static_cast<size_t>(a) * g + b) * g + c) * g + d;
    return CopyNode(p->clut_nodes + node * p->clut_slots, p->clut_ink_num, mode, k, out);
}

int TNKGetLutMonoDimension(const _LutResParseInfo* p)
{
    return p && p->mlut_data ? p->mlut_dim : -1;
}
int TNKGetLutMonoGridNum(const _LutResParseInfo* p)
{
    return p && p->mlut_data ? p->mlut_grid : -1;
}
int TNKGetLutMonoInkCode(const _LutResParseInfo* p, int k)
{
    // ParseMlut reads no ink codes, so every valid index gives code 0. The ink number below is
    // fixed at 1 in the same way.
    return p && p->mlut_data && k >= 0 && k < p->mlut_values ? 0 : -1;
}
int TNKGetLutMonoInkNum(const _LutResParseInfo* p)
{
    return p && p->mlut_data && p->mlut_values > 0 ? 1 : -1;
}

int TNKGetLutMonoGridPos(const _LutResParseInfo* p, int i)
{
    return p && p->mlut_pos && i >= 0 && i < p->mlut_grid ? p->mlut_pos[i] : -1;
}

// The output needs room for mlut_values bytes, the full row of the position.
int TNKGetLutMonoLut(const _LutResParseInfo* p, int i, uint8_t* out)
{
    if (!p || !p->mlut_data || !out || i < 0 || i >= p->mlut_grid)
        return -1;
    for (int v = 0; v < p->mlut_values; ++v)
        out[v] = p->mlut_data[static_cast<size_t>(i) * p->mlut_values + v];
    return 0;
}

int TNKGetLut16GrayDimension(const _LutResParseInfo* p)
{
    return p && p->egry_data ? p->egry_dim : -1;
}
int TNKGetLut16GrayUnitSize(const _LutResParseInfo* p)
{
    return p && p->egry_data ? p->egry_unit : -1;
}
int TNKGetLut16GrayGridNum(const _LutResParseInfo* p)
{
    return p && p->egry_data ? p->egry_grid : -1;
}
int TNKGetLut16GrayGamma(const _LutResParseInfo* p)
{
    return p && p->egry_data ? p->egry_gamma : -1;
}
int TNKGetLut16GrayMaxValue(const _LutResParseInfo* p)
{
    return p && p->egry_data ? p->egry_max : -1;
}
int TNKGetLut16GrayInkNum(const _LutResParseInfo* p)
{
    return p && p->egry_data ? p->egry_ink_num : -1;
}

int TNKGetLut16GrayInkCode(const _LutResParseInfo* p, int k)
{
    return p && p->egry_codes && k >= 0 && k < p->egry_unit ? p->egry_codes[k] : -1;
}

int TNKGetLut16GrayGridPos(const _LutResParseInfo* p, int i)
{
    return p && p->egry_pos && i >= 0 && i < p->egry_grid ? p->egry_pos[i] : -1;
}

// The ink count is also held against the slots of the colour table. Without a clut chunk
// clut_slots is -1, so the call returns -1 even when the gray table itself is present.
int TNKGetLut16GrayLut(const _LutResParseInfo* p, int i, int mode, int k, int* out)
{
    if (!p || !p->egry_data || !out || i < 0 || i >= p->egry_grid || mode < 0 || mode > 2 ||
        p->egry_ink_num > p->clut_slots)
        return -1;
    const uint8_t* node = p->egry_data + 2 * static_cast<size_t>(i) * p->egry_unit;
    for (int s = 0; s < p->egry_ink_num; ++s) {
        // The values are signed 16-bit with the low byte first: bytes 0xF0, 0x0F give 0x0FF0 =
        // 4080. The cast to int16_t keeps the sign when the high bit is set.
        int v = static_cast<int16_t>(node[2 * s] | (node[2 * s + 1] << 8));
        out[s] = (mode == 0 || (mode == 1 && s != k) || (mode == 2 && s == k)) ? v : 0;
    }
    return 0;
}

int TNKGetLutColorDblGamma0(const _LutResParseInfo* p)
{
    return p ? p->cdbg0 : -1;
}
int TNKGetLutColorDblGamma255(const _LutResParseInfo* p)
{
    return p ? p->cdbg255 : -1;
}
int TNKGetLutMonoDblGamma0(const _LutResParseInfo* p)
{
    return p ? p->mdbg0 : -1;
}
int TNKGetLutMonoDblGamma255(const _LutResParseInfo* p)
{
    return p ? p->mdbg255 : -1;
}
int TNKGetLutGamma(const _LutResParseInfo* p)
{
    return p ? p->gama : -1;
}

int TNKGetLutMCTPGamma(const _LutResParseInfo* p)
{
    return p && p->mctp_data ? p->mctp_gamma : -1;
}
int TNKGetLutMCTPDimension(const _LutResParseInfo* p)
{
    return p && p->mctp_data ? p->mctp_dim : -1;
}
int TNKGetLutMCTPGridNum(const _LutResParseInfo* p)
{
    return p && p->mctp_data ? p->mctp_grid : -1;
}
int TNKGetLutMCTPInkNum(const _LutResParseInfo* p)
{
    return p && p->mctp_data ? p->mctp_ink_num : -1;
}

int TNKGetLutMCTPInkCode(const _LutResParseInfo* p, int k)
{
    return p && p->mctp_codes && k >= 0 && k < p->mctp_slots ? p->mctp_codes[k] : -1;
}

int TNKGetLutMCTPGridPos(const _LutResParseInfo* p, int i)
{
    return p && p->mctp_pos && i >= 0 && i < p->mctp_grid ? p->mctp_pos[i] : -1;
}

int TNKGetLutMCTPLut(const _LutResParseInfo* p, int i, uint16_t* out)
{
    if (!p || !p->mctp_data || !out || p->mctp_dim != 1 || i < 0 || i >= p->mctp_grid)
        return -1;
    // The whole row is written, one value for each slot including those after code 255, and the
    // values are unsigned, unlike those of TNKGetLut16GrayLut.
    const uint8_t* node = p->mctp_data + 2 * static_cast<size_t>(i) * p->mctp_slots;
    for (int s = 0; s < p->mctp_slots; ++s)
        out[s] = static_cast<uint16_t>(node[2 * s] | (node[2 * s + 1] << 8));
    return 0;
}

int TNKGetLutMCTPTotalInkDuty(const _LutResParseInfo* p)
{
    // A stored value of 0 or below is reported as -1, just like missing data.
    return p && p->mctp_total_duty > 0 ? p->mctp_total_duty : -1;
}
int TNKGetLutMCTPMaxValue(const _LutResParseInfo* p)
{
    return p && p->mctp_max > 0 ? p->mctp_max : -1;
}
int TNKGetLutMCTPCtcnNum(const _LutResParseInfo* p)
{
    return p && p->ctcn_num > 0 ? p->ctcn_num : -1;
}

int TNKGetLutMCTPCtcnIncAndDecRate(const _LutResParseInfo* p)
{
    return p && p->ctcn_rate_mode >= -1 ? p->ctcn_rate_mode : -1;
}

// Each of the six outputs receives six ints, so the caller must provide that much room. Nothing is
// written when the call returns -1.
int TNKGetLutMCTPColorControlParam(const _LutResParseInfo* p, int* tone0, int* tone1, int* tone2, int* rate0,
                                   int* rate1, int* rate2)
{
    if (!p || !p->mctp_data || !tone0 || !tone1 || !tone2 || !rate0 || !rate1 || !rate2)
        return -1;
    int fourFive = 0;
    for (int k = 0; k < p->mctp_slots; ++k)
        fourFive += (p->mctp_codes[k] == 4 || p->mctp_codes[k] == 5);
    // Slots with code 4 or 5 must number none or two. A single one is refused, because it would
    // leave the choice between the two tone pairs open.
    if (fourFive != 0 && fourFive != 2)
        return -1;
    const int first = fourFive == 2 ? 3 : 0; // tone index 4 and 5, else 1 and 2
    int* tones[3] = {tone0, tone1, tone2};
    int* rates[3] = {rate0, rate1, rate2};
    // The third output is always tone index 2. The first two are indexes 0 and 1, or 3 and 4 when
    // codes 4 and 5 are in use.
    const int index[3] = {first, first + 1, 2};
    const int range[3] = {0, 1, 2};
    for (int s = 0; s < 3; ++s) {
        const _MctpToneIndex& t = p->tone[index[s]];
        const _MctpIncleaseAndDecreaseRate& r = p->rates[index[s]];
        // The stored order is rearranged for the caller. Tone values 10, 20, 30, 40 come out as
        // 30, 10, 40, 20, followed by the limits -75 and 75. Rates 1 to 6 come out as 5, 3, 6, 4,
        // 2, 1, so each rate stands at the same place as its tone value or limit.
        const int tv[6] = {t.value[2],
                           t.value[0],
                           t.value[3],
                           t.value[1],
                           p->range[range[s]].lower,
                           p->range[range[s]].upper};
        const int rv[6] = {r.rate[4], r.rate[2], r.rate[5], r.rate[3], r.rate[1], r.rate[0]};
        for (int i = 0; i < 6; ++i) {
            tones[s][i] = tv[i];
            rates[s][i] = rv[i];
        }
    }
    return 0;
}

// The result is returned by value and owns nothing; entries points into the block, which must stay
// alive while it is used. On failure ink_num and entry_num are 0 and entries is null. Only a bad
// entry count sets an error number.
_UserLutParseInfo TNKCreateUserLutParser(const uint8_t* block, uint32_t size)
{
    _UserLutParseInfo u{0, 0, nullptr};
    if (!block || size < 4)
        return u;
    int inks = block[0];
    // The count is read as signed with the low byte first, so values from 0x8000 up turn negative
    // and are refused below.
    int entries = static_cast<int16_t>(block[2] | (block[3] << 8));
    if (inks < 1 || inks > 12)
        return u;
    if (entries < 1 || entries > 256) {
        TNKSetErrorInfo(5451);
        return u;
    }
    // The entries follow 4 header bytes, one byte per ink. With 4 inks and 256 entries the block
    // must have at least 1028 bytes.
    if (4 + static_cast<uint64_t>(inks) * entries > size)
        return u;
    u.ink_num = inks;
    u.entry_num = entries;
    u.entries = block + 4;
    return u;
}

// The return value is the number of ints written, and failure is 0 here, not -1 as in the
// accessors above.
int TNKGetUserLutData(const _UserLutParseInfo* user, int i, int* out)
{
    if (!user || !user->entries || !out || i < 0 || i >= user->entry_num)
        return 0;
    for (int k = 0; k < user->ink_num; ++k)
        out[k] = user->entries[static_cast<size_t>(i) * user->ink_num + k];
    return user->ink_num;
}

// All nodes are written in stored order, last axis fastest, and packed to the ink count. A table
// of grid 17 with 3 axes and 3 inks in 4 slots fills 4913 * 3 = 14739 bytes of the output.
int TNKGetLutColorNodes(const _LutResParseInfo* p, int mode, int k, uint8_t* out)
{
    if (!p || !p->clut_nodes || (p->clut_dim != 3 && p->clut_dim != 4) || !out || mode < 0 || mode > 2)
        return -1;
    size_t count = 1;
    for (int a = 0; a < p->clut_dim; ++a)
        count *= static_cast<size_t>(p->clut_grid);
    const size_t e = static_cast<size_t>(p->clut_ink_num), slots = static_cast<size_t>(p->clut_slots);
    // With no unused slots the stored table already has the packed layout, so one copy replaces
    // the loop over the nodes.
    if (mode == 0 && e == slots) {
        std::memcpy(out, p->clut_nodes, count * e);
        return 0;
    }
    for (size_t i = 0; i < count; ++i)
        CopyNode(p->clut_nodes + i * slots, p->clut_ink_num, mode, k, out + i * e);
    return 0;
}
