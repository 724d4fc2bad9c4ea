// Dither data of a job: the threshold matrices laid out for the ordered-dither kernels (plain) and
// for block halftoning (UBEC), per area and output colour, with their start offsets.
#pragma once

#include "tnk/TnkReadController.h"

// Plain record: `row` values per matrix row, H rows (order 1) or H / 2 row pairs of 2W values (order 2).
struct _PXCL2DthDataSingleInfo
{
    int width, height;
    int shift_h, shift_v; // shift_v is stored modulo the height
    void* data;           // uint16_t (2 data bytes) or int32_t (4) values in stored order
    int row;              // R
    int data_bytes;       // 2 or 4
    int order;            // 1 or 2
    int count;            // values stored
};

struct _PXCL2DthDataUBECSingleInfo
{
    int block_w, block_h;
    int blocks_h, blocks_v;
    int shift_h, shift_v;
    int* thresh; // per block, cells x + BW * y
    int* order;
};

struct _PXCL2DthDataInfo
{
    _PXCL2DthDataSingleInfo* plain[12];
    _PXCL2DthDataUBECSingleInfo* ubec[12];
};

struct _PXCL2DthOffDataInfo
{
    int offset[12][2]; // {horizontal, vertical}
};

struct _PXCL2DthDataMgrInfo
{
    int area_num;
    int data_num; // distinct data built
    _PXCL2DthDataInfo* dth[6];
    _PXCL2DthOffDataInfo* off[6];
};

// Layout settings the halftone controller asks for.
struct _TnkDthLayout
{
    int order;      // 1 or 2
    int addition;   // added to every threshold
    int data_bytes; // 2 or 4
    int update;     // threshold update pixels
    int ubec_block; // 1 resource blocks, 2 4x4, 3 4x2, 4 2x4
    int data_type;  // 1 plain, 2 UBEC, 3 both
};

_PXCL2DthDataMgrInfo* TNKCreatePXCL2DthDataMgr(const _ResourceReadInfo* rc, int intent,
                                               const _TnkDthLayout* layout, const _ColorManageInfo* cm,
                                               _MemoryManageInfo* mem);
int TNKDeletePXCL2DthDataMgr(_PXCL2DthDataMgrInfo* m, _MemoryManageInfo* mem);
_PXCL2DthDataInfo* TNKCreatePXCL2DthData(const _DthResManageInfo* res, _PXCL2DthDataInfo* const* earlier,
                                         int area, const _TnkDthLayout* layout, int* distinct,
                                         const _ColorManageInfo* cm, _MemoryManageInfo* mem);
int TNKDeletePXCL2DthData(_PXCL2DthDataInfo* d, _MemoryManageInfo* mem);
_PXCL2DthOffDataInfo* TNKCreatePXCL2DthOffData(const _DthResManageInfo* res, int area,
                                               const _ColorManageInfo* cm, _MemoryManageInfo* mem);
int TNKDeletePXCL2DthOffData(_PXCL2DthOffDataInfo* d, _MemoryManageInfo* mem);
const int* TNKGetDthOffSingle(const _PXCL2DthOffDataInfo* d, int colour);
int TNKGetPXCL2DthAreaNum(const _PXCL2DthDataMgrInfo* m);
int TNKGetPXCL2DthDataNum(const _PXCL2DthDataMgrInfo* m);
_PXCL2DthDataInfo* TNKGetPXCL2DthDataMgrDthInfo(const _PXCL2DthDataMgrInfo* m, int area);
_PXCL2DthOffDataInfo* TNKGetPXCL2DthDataMgrDthOffInfo(const _PXCL2DthDataMgrInfo* m, int area);
_PXCL2DthDataSingleInfo* TNKGetPXCL2DthDataMgrDthSingleInfo(const _PXCL2DthDataMgrInfo* m, int area,
                                                            int colour);
_PXCL2DthDataUBECSingleInfo* TNKGetPXCL2DthDataMgrUBECSingleInfo(const _PXCL2DthDataMgrInfo* m, int area,
                                                                 int colour);
const int* TNKGetPXCL2DthDataMgrDthOffSingleInfo(const _PXCL2DthDataMgrInfo* m, int area, int colour);
_PXCL2DthDataSingleInfo* TNKGetPXCL2DthDataSingleInfo(const _PXCL2DthDataInfo* d, int colour);
_PXCL2DthDataUBECSingleInfo* TNKGetPXCL2DthDataUBECSingleInfo(const _PXCL2DthDataInfo* d, int colour);
// Each distinct plain record once, area by area and colour by colour; returns how many (list of 72).
int TNKGetPXCL2DthSingleInfoDataList(const _PXCL2DthDataMgrInfo* m, _PXCL2DthDataSingleInfo** list);
int TNKSherchPXCL2DthSingleInfoData(const _PXCL2DthDataMgrInfo* m, _PXCL2DthDataSingleInfo* const* list,
                                    int len, int area, int colour);
// Stored value i of a plain record.
int TNKGetPXCL2DthValue(const _PXCL2DthDataSingleInfo* d, int i);
