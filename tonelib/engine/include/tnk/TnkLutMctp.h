// Monochrome-tone (MCTP) table: one amount per ink for every tone 0..255, with the job's tone curve,
// tint and total-ink limit applied.
#pragma once

#include "tnk/TnkColorManager.h"
#include "tnk/TnkLut.h"

struct _PXCL2LutMCTPDataInfo
{
    int* table;  // grid x n entries, tone t ink i at t * n + i
    int grid;    // 256
    int ink_num; // n
};

// Working form during the build.
struct _MctpWorkInfo
{
    int* table;
    int grid;
    int grid_pos[256];
    int ink_num;
    int adjust;
    int gamma;
    int total_duty;
    int max_value;
    int ctcn_num;
    int rate_unit;
    int pos[3][6];
    int rate[3][6];
    int ink_of_code[5]; // LUT positions of codes 1, 4, 2, 5, 3; -1 absent
};

_PXCL2LutMCTPDataInfo* TNKCreatePXCL2LutMCTPData(const _LutResParseInfo* parser, int adjust, int grid,
                                                 int intent_type, const _TNK_MCTP_ADJUST_INFO* adj,
                                                 const _ColorManageInfo* cm, _MemoryManageInfo* mem);
int TNKDeletePXCL2LutMCTPData(_PXCL2LutMCTPDataInfo* rec, _MemoryManageInfo* mem);
int TNKAdjustColorMCTP(_MctpWorkInfo* w, const _TNK_MCTP_ADJUST_INFO* adj, _MemoryManageInfo* mem);
void mctp_sort(int* pos, int* rate);
