// Fuzz target: the first byte picks a resource parser or option block parser, the rest is its
// input; every parser refuses bad input and its accessors stay inside the bytes.
#include "tnk/TnkDither.h"
#include "tnk/TnkIndex.h"
#include "tnk/TnkLut.h"
#include "tnk/TnkSml.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
// The parsers take their C library functions as pointers; these wrappers pass each call straight
// on.
void* Calloc(size_t n, size_t s)
{
    return std::calloc(n, s);
}
void Free(void* p)
{
    std::free(p);
}
int Strncmp(const char* a, const char* b, size_t n)
{
    return std::strncmp(a, b, n);
}
int Strcmp(const char* a, const char* b)
{
    return std::strcmp(a, b);
}
char* Strcpy(char* d, const char* s)
{
    return std::strcpy(d, s);
}
size_t Strlen(const char* s)
{
    return std::strlen(s);
}
int Atoi(const char* s)
{
    return std::atoi(s);
}
int Memcmp(const void* a, const void* b, size_t n)
{
    return std::memcmp(a, b, n);
}

// Reads each kind of table the parser reports, with grid positions taken from the parser's own
// counts. A count of zero skips that loop.
void Lut(const uint8_t* b, uint32_t n, _MemoryManageInfo* m)
{
    _LutResParseInfo* p = TNKCreateLutResParser(b, n, Strncmp, Atoi, Memcmp, m);
    if (!p)
        return;
    uint8_t out[256];
    int ints[256];
    uint16_t words[256];
    const int g = TNKGetLutColorGridNum(p);
    // The coordinates run against each other but stay below g: with g = 17 and i = 3 the 3D lookup
    // gets 3, 13 and 1. The comma makes both lookups one loop body.
    for (int i = 0; i < g; i += 3)
        TNKGetLutColor3dLut(p, i, g - 1 - i, i / 2, i % 3, 1, out),
            TNKGetLutColor4dLut(p, i, 0, g - 1, i, 0, 0, out);
    for (int i = 0; i < TNKGetLutMonoGridNum(p); ++i)
        TNKGetLutMonoLut(p, i, out);
    for (int i = 0; i < TNKGetLut16GrayGridNum(p); ++i)
        TNKGetLut16GrayLut(p, i, 0, 0, ints);
    for (int i = 0; i < TNKGetLutMCTPGridNum(p); ++i)
        TNKGetLutMCTPLut(p, i, words);
    int t[3][6], r[3][6];
    TNKGetLutMCTPColorControlParam(p, t[0], t[1], t[2], r[0], r[1], r[2]);
}

// Steps of 17 touch both ends of a 256-level table, 0 and 255, in 16 calls. A refused input leaves
// p null, which ends the outer loop before p is read.
void Sml(const uint8_t* b, uint32_t n, _MemoryManageInfo* m)
{
    _SmlResParseInfo* p = TNKCreateSmlResParser(b, n, Strncmp, m);
    for (int c = 0; p && c < p->color_num; ++c)
        for (int k = 0; k < 6; ++k)
            for (int l = 0; l < TNKGetSmlGradNum(p, p->code[c]); l += 17)
                TNKGetSmlGenerateRate(p, p->code[c], k, l);
}

// Codes start at -1 so that a negative one is tried too. The mask keeps the level within 0 to 255:
// code -1 gives -13 & 255 = 243, code 19 gives 247.
void Rate(const uint8_t* b, uint32_t n, _MemoryManageInfo* m)
{
    _RateParseInfo* p = TNKCreateRateResParser(b, n, Strncmp, m);
    for (int code = -1; p && code < 20; ++code)
        for (int col = 0; col < 4; ++col)
            TNKGetCorrectValue(p, code, col, code * 13 & 255);
}

// Tries 40 type numbers against one fixed resolution and mode text. Offsets are read only from a
// record the search returned, so a null rec skips the inner loop.
void Cfg(const uint8_t* b, uint32_t n, _MemoryManageInfo* m)
{
    _CfgResParseInfo* p = TNKCreateCfgResParser(b, n, Strncmp, m);
    _ColorManageInfo* cm = TNKCreateClrMgr(1, 2, 0, m);
    for (int type = 0; p && type < 40; ++type) {
        const uint8_t* rec = TNKSearchCorrectMode(p, type, 2, "W720", "1", Strncmp);
        int out[5];
        for (int c = 0; rec && c < 4; ++c)
            TNKGetCorrectOffset(out, rec, c, 1, TNKGetIdPosSize(p), cm);
    }
}

// Reads the same bytes as three dither formats in turn, each result checked for null by itself.
// The limit of 64 bounds the run time when the input declares a huge matrix: 1000 by 1000 costs
// 4096 lookups, not a million.
void Dither(const uint8_t* b, uint32_t n, _MemoryManageInfo* m)
{
    _DthResParseInfo* p = TNKCreateDthResParser(b, n, Strncmp, m);
    for (int y = 0; p && y < TNKGetDthSizeV(p) && y < 64; ++y)
        for (int x = 0; x < TNKGetDthSizeH(p) && x < 64; ++x)
            TNKGetDthThresh(p, x, y);
    for (int k = 0; p && k < TNKGetDthUBECBlockNum(p) && k < 64; ++k)
        for (int c = 0; c < 16; ++c)
            TNKGetDthUBECThresh(p, k, c), TNKGetDthUBECOrder(p, k, c);
    _DthSwcParseInfo* s = TNKCreateDthSwcResParser(b, n, Strncmp, m);
    for (int a = 0; s && a < s->area_num; ++a)
        for (int c = 0; c < s->color_num; ++c)
            TNKGetDthResNo(s, a, c);
    _DthOffParseInfo* o = TNKCreateDthOffResParser(b, n, Strncmp, m);
    for (int c = 0; o && c < 13; ++c)
        TNKGetDthOffsetH(o, 0, c, 64), TNKGetDthOffsetV(o, 0, c, 64);
}

// The text has no terminator added after its n bytes, so the parser has to go by the length. The
// index info is requested only after a print mode has matched.
void Index(const uint8_t* b, uint32_t n, _MemoryManageInfo* m)
{
    _IndexResParseInfo* p =
        TNKCreateIndexResParser(reinterpret_cast<const char*>(b), n, m, Strcmp, Strcpy, Atoi, Strlen);
    _TNK_HALFTONE_INFO ht{1, 1, 0, 0, 3, 720, 720, 1, 0, 1, 1};
    if (p && TNKGetMatchedPrintMode(p, &ht) > 0)
        TNKCreateIndexInfo(p, &ht, 1, m, Strcpy, Atoi);
}

// These parsers return their state by value and need no memory manager; the unnamed parameter
// keeps the signature that kParsers requires.
void Options(const uint8_t* b, uint32_t n, _MemoryManageInfo*)
{
    _UserLutParseInfo u = TNKCreateUserLutParser(b, n);
    int out[12];
    for (int i = 0; i < u.entry_num; ++i)
        TNKGetUserLutData(&u, i, out);
    _ClbTblParseInfo c = TNKCreateClbTblParser(b, n);
    // A null block skips the search altogether, and a code without a table is passed over, so
    // TNKGetCalibData gets only tables that were found.
    for (int code = 0; c.block && code < 16; ++code)
        if (const uint8_t* t = TNKSearchCalibTable(&c, code))
            for (int i = 0; i < 256; ++i)
                TNKGetCalibData(t, i);
    _CrctIdParseInfo ids = TNKCreateCrctIdParser(b, n);
    TNKIsCrctIdAllZero(&ids);
    for (int i = 0; i < ids.id_num; ++i)
        TNKGetCrctId(&ids, i);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    // The order is part of the input format: byte 0 modulo 7 picks the entry, so 9 runs Sml.
    // Adding or moving an entry changes which parser a saved input reaches.
    static void (*const kParsers[])(const uint8_t*, uint32_t,
                                    _MemoryManageInfo*) = {Index, Lut, Sml, Rate, Cfg, Dither, Options};
    std::vector<uint8_t> bytes(data + 1, data + size); // exactly the input: over-reads are caught
    _MemoryManageInfo* m = TNKCreateMemMgr(Calloc, Free);
    // An input of one byte leaves the vector empty, so the parser gets length 0 and a pointer that
    // may be null.
    kParsers[data[0] % (sizeof kParsers / sizeof kParsers[0])](bytes.data(),
                                                               static_cast<uint32_t>(bytes.size()), m);
    TNKDeleteMemMgr(m);
    TNKSetErrorInfo(0);
    return 0;
}
