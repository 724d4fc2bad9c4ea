// UBEC data: block halftone tables per halftone colour (level boundaries, dot combinations reached,
// cell patterns of the combinations and packed cell ranks).
#pragma once

#include "tnk/TnkDthData.h"
#include "tnk/TnkLutColor.h"
#include "tnk/TnkSmlData.h"

struct _PXCL2UBECDataSingleInfo
{
    uint8_t* encode;       // per block E level boundaries
    uint16_t* pre_decode;  // per block E combination indexes
    uint32_t* post_decode; // P cell-pattern codes
    uint8_t* order;        // per block 8 bytes of packed ranks
    int block_w, block_h, blocks_h, blocks_v;
    int shift_h, shift_v;
    int P, E;
};

struct _PXCL2UBECDataInfo
{
    _PXCL2UBECDataSingleInfo* rec[12]; // by halftone colour
};

struct _PXCL2UBECDataMgrInfo
{
    int area_num;
    int data_num;
    _PXCL2UBECDataInfo* table[6];
};

// Codes of every combination of small, medium and large dots on M cells into post (P entries) and
// its index into companion ((M + 1)^3 entries); returns the number of combinations, -1 when P is short.
int CreatePostDecodeTable(int M, int P, uint32_t* post, int* companion);
// Ranks of a block's M cells packed little-endian into 8 bytes.
int CreateOrderTable(const int* ranks, int M, uint8_t* out);
// Thins count boundary entries plus the closing 255 (levels and combinations) to at most E entries,
// merging neighbours pairwise in rounds; returns the entries kept.
int ThinOutPreDecodeAndEncodeTable(int* levels, int* combos, int count, int E, const int* dec,
                                   const int* enc);

_PXCL2UBECDataInfo* TNKCreatePXCL2UBECData(const _PXCL2LutSlcInfo* slc, const _PXCL2SmlDataMgrInfo* sml,
                                           const _PXCL2DthDataMgrInfo* dth, int area, int step, int calib,
                                           int table_type, int* distinct, const _ColorManageInfo* cm,
                                           _MemoryManageInfo* mem);
int TNKDeletePXCL2UBECData(_PXCL2UBECDataInfo* d, _MemoryManageInfo* mem);
_PXCL2UBECDataMgrInfo* TNKCreatePXCL2UBECDataMgr(const _PXCL2LutSlcInfo* slc, const _PXCL2SmlDataMgrInfo* sml,
                                                 const _PXCL2DthDataMgrInfo* dth, int step, int calib,
                                                 int table_type, const _ColorManageInfo* cm,
                                                 _MemoryManageInfo* mem);
int TNKDeletePXCL2UBECDataMgr(_PXCL2UBECDataMgrInfo* m, _MemoryManageInfo* mem);
_PXCL2UBECDataInfo* TNKGetPXCL2UBECDataMgrUBECInfo(const _PXCL2UBECDataMgrInfo* m, int area);
