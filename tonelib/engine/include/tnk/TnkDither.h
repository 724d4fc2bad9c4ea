// Dither resources: the switch resource (dither ids per area and colour), plain and UBEC threshold
// matrices, the start-offset resource, and the per-intent manager over them.
#pragma once

#include "tnk/TnkColorManager.h"
#include "tnk/TnkResource.h"

// Holds pointers to const bytes instead of decoded ids, so the bytes behind them must stay
// readable for as long as ids are looked up here. The array has room for six areas, the same bound
// as the manager's first parser index.
struct _DthSwcParseInfo
{
    int color_num;
    int area_num;
    const uint8_t* area[6]; // per area: one 16-bit id per colour
};

// One record serves both matrix forms, and type decides which fields have meaning: bits belongs to
// plain matrices, cells to UBEC ones. Check type before choosing a threshold getter.
struct _DthResParseInfo
{
    const uint8_t* data; // thresholds (plain) or cells (UBEC)
    int max_thresh;
    int width, height;
    int shift_h, shift_v;
    int type;  // 0 plain, 1 UBEC
    int bits;  // 16 or 12 (plain)
    int cells; // cells per block (UBEC)
    int block_w, block_h, block_num;
};

struct _DthOffParseInfo
{
    int color_num;
    // At 6 bytes per colour, the entry of colour 2 starts at byte 12.
    const uint8_t* table; // 6 bytes per colour
};

struct _DthResManageInfo
{
    int area_num;                    // 1-6
    // The second index is the dither-offset order, not the output ink position; the colour
    // manager's dth_off_order translates, giving -1 beyond the ink count, which must not be used
    // as an index. Because slots may share a parser, clean-up has to release each distinct pointer
    // once, not once per slot.
    _DthResParseInfo* parser[6][12]; // by area and dither-offset order; equal ids share one
    _DthOffParseInfo* offset;
    // Kept by pointer, so the colour manager has to outlive this record's use of it.
    const _ColorManageInfo* cm;
};

_DthSwcParseInfo* TNKCreateDthSwcResParser(const uint8_t* res, uint32_t size, TNK_STRNCMP_FUNC strncmpf,
                                           _MemoryManageInfo* mgr);
int TNKGetDthSwcResAreaNum(const _DthSwcParseInfo* p);
int TNKGetDthResNo(const _DthSwcParseInfo* p, int area, int colour);
int TNKDeleteDthSwcResParser(_DthSwcParseInfo* p, _MemoryManageInfo* mgr);

_DthResParseInfo* TNKCreateDthResParser(const uint8_t* res, uint32_t size, TNK_STRNCMP_FUNC strncmpf,
                                        _MemoryManageInfo* mgr);
int TNKDeleteDthResParser(_DthResParseInfo* p, _MemoryManageInfo* mgr);
int TNKGetDthResType(const _DthResParseInfo* p);
int TNKGetDthSizeH(const _DthResParseInfo* p);
int TNKGetDthSizeV(const _DthResParseInfo* p);
int TNKGetDthShiftH(const _DthResParseInfo* p);
int TNKGetDthShiftV(const _DthResParseInfo* p);
int TNKGetDthThresh(const _DthResParseInfo* p, int x, int y);
// UBEC cells are addressed by block and cell within the block, where a plain matrix takes x and y.
int TNKGetDthUBECThresh(const _DthResParseInfo* p, int block, int cell);
int TNKGetDthUBECOrder(const _DthResParseInfo* p, int block, int cell);
int TNKGetDthUBECBlockNum(const _DthResParseInfo* p);
int TNKGetDthUBECBlockNumH(const _DthResParseInfo* p);
int TNKGetDthUBECBlockNumV(const _DthResParseInfo* p);
int TNKGetDthUBECBlockSizeH(const _DthResParseInfo* p);
int TNKGetDthUBECBlockSizeV(const _DthResParseInfo* p);

_DthOffParseInfo* TNKCreateDthOffResParser(const uint8_t* res, uint32_t size, TNK_STRNCMP_FUNC strncmpf,
                                           _MemoryManageInfo* mgr);
int TNKDeleteDthOffResParser(_DthOffParseInfo* p, _MemoryManageInfo* mgr);
// The matrix size comes from the caller because the offset record stores no dimensions. The
// manager holds both the matrices and the offsets, so its own offset getters need no such
// argument.
int TNKGetDthOffsetH(const _DthOffParseInfo* p, int area, int colour, int matrixSize);
int TNKGetDthOffsetV(const _DthOffParseInfo* p, int area, int colour, int matrixSize);

// The manager keeps matrix parsers and offsets but no switch record, so dither ids cannot be read
// back from it later.
_DthResManageInfo* TNKCreateDthResMgr(int ubecDither, int ubecVinfo, const _ColorManageInfo* cm,
                                      TNK_STRNCMP_FUNC strncmpf, _ResMgrInfo* res, _MemoryManageInfo* mgr);
int TNKDeleteDthResMgr(_DthResManageInfo* m, _MemoryManageInfo* mgr);
int TNKGetDthResAreaNum(const _DthResManageInfo* m);
int TNKGetDthResMgrSizeH(const _DthResManageInfo* m, int area, int colour);
int TNKGetDthResMgrSizeV(const _DthResManageInfo* m, int area, int colour);
int TNKGetDthResMgrShiftH(const _DthResManageInfo* m, int area, int colour);
int TNKGetDthResMgrShiftV(const _DthResManageInfo* m, int area, int colour);
int TNKGetDthResMgrUBECBlockNum(const _DthResManageInfo* m, int area, int colour);
int TNKGetDthResMgrUBECBlockNumH(const _DthResManageInfo* m, int area, int colour);
int TNKGetDthResMgrUBECBlockNumV(const _DthResManageInfo* m, int area, int colour);
int TNKGetDthResMgrUBECBlockSizeH(const _DthResManageInfo* m, int area, int colour);
int TNKGetDthResMgrUBECBlockSizeV(const _DthResManageInfo* m, int area, int colour);
int TNKGetDthResMgrOffsetH(const _DthResManageInfo* m, int area, int colour);
int TNKGetDthResMgrOffsetV(const _DthResManageInfo* m, int area, int colour);
int TNKGetDthResMgrThresh(const _DthResManageInfo* m, int area, int colour, int x, int y);
int TNKGetDthResMgrUBECThresh(const _DthResManageInfo* m, int area, int colour, int block, int cell, int bw,
                              int bh, int* order);
// Takes two full area and colour pairs, so matrices can be compared across areas as well as
// between colours of one area.
int TNKIsSameDth(const _DthResManageInfo* m, int areaA, int colourI, int areaB, int colourJ);
