// LUT resource (the index record's CMM-ID): colour, mono, 16-bit gray and monochrome-tone tables in
// tagged chunks. The parser checks every chunk against the resource size and points into it.
#pragma once

#include "tnk/TnkMemory.h"

struct _MctpRange
{
    int lower, upper;
};
struct _MctpToneIndex
{
    int value[4];
};
struct _MctpIncleaseAndDecreaseRate
{
    int rate[6];
};

struct _LutResParseInfo
{
    // clut
    int clut_dim, clut_slots, clut_byte6, clut_grid, clut_ink_num;
    const uint8_t *clut_codes, *clut_pos, *clut_nodes;
    // mlut
    int mlut_dim, mlut_values, mlut_byte6, mlut_grid;
    const uint8_t *mlut_pos, *mlut_data;
    // egry
    int egry_dim, egry_unit, egry_byte6, egry_grid, egry_gamma, egry_max, egry_ink_num;
    const uint8_t *egry_codes, *egry_pos, *egry_data;
    // cdbg, mdbg, gama (-1 when absent)
    int cdbg0, cdbg255, mdbg0, mdbg255, gama;
    // mctp with inkd and ctcn
    int mctp_total_duty, mctp_dim, mctp_slots, mctp_grid, mctp_gamma, mctp_max, mctp_ink_num;
    const uint8_t *mctp_codes, *mctp_pos, *mctp_data;
    int ctcn_num, ctcn_rate_mode, ctcn_values;
    _MctpRange range[3];                   // A, B, C
    _MctpToneIndex tone[5];                // tone indexes 1..5
    _MctpIncleaseAndDecreaseRate rates[5]; // their rates
};

// User colour table block: {ink count, entry count, entries}.
struct _UserLutParseInfo
{
    int ink_num;
    int entry_num;
    const uint8_t* entries;
};

_LutResParseInfo* TNKCreateLutResParser(const uint8_t* res, uint32_t size, TNK_STRNCMP_FUNC strncmpf,
                                        TNK_ATOI_FUNC atoif, TNK_MEMCMP_FUNC memcmpf, _MemoryManageInfo* mgr);
int TNKDeleteLutResParser(_LutResParseInfo* p, _MemoryManageInfo* mgr);

int TNKGetLutColorDimension(const _LutResParseInfo* p);
int TNKGetLutColorGridNum(const _LutResParseInfo* p);
int TNKGetLutColorInkCode(const _LutResParseInfo* p, int k);
int TNKGetLutColorInkNum(const _LutResParseInfo* p);
int TNKGetLutColorGridPos(const _LutResParseInfo* p, int i);
int TNKGetLutColor3dLut(const _LutResParseInfo* p, int a, int b, int c, int mode, int k, uint8_t* out);
int TNKGetLutColor4dLut(const _LutResParseInfo* p, int a, int b, int c, int d, int mode, int k, uint8_t* out);
// Every node of the colour table in node order, as TNKGetLutColor3dLut/4dLut give them one by one
// (ink-count bytes each); 0, or -1 without a table or with a bad mode.
int TNKGetLutColorNodes(const _LutResParseInfo* p, int mode, int k, uint8_t* out);

int TNKGetLutMonoDimension(const _LutResParseInfo* p);
int TNKGetLutMonoGridNum(const _LutResParseInfo* p);
int TNKGetLutMonoInkCode(const _LutResParseInfo* p, int k);
int TNKGetLutMonoInkNum(const _LutResParseInfo* p);
int TNKGetLutMonoGridPos(const _LutResParseInfo* p, int i);
int TNKGetLutMonoLut(const _LutResParseInfo* p, int i, uint8_t* out);

int TNKGetLut16GrayDimension(const _LutResParseInfo* p);
int TNKGetLut16GrayUnitSize(const _LutResParseInfo* p);
int TNKGetLut16GrayGridNum(const _LutResParseInfo* p);
int TNKGetLut16GrayGamma(const _LutResParseInfo* p);
int TNKGetLut16GrayMaxValue(const _LutResParseInfo* p);
int TNKGetLut16GrayInkCode(const _LutResParseInfo* p, int k);
int TNKGetLut16GrayInkNum(const _LutResParseInfo* p);
int TNKGetLut16GrayGridPos(const _LutResParseInfo* p, int i);
int TNKGetLut16GrayLut(const _LutResParseInfo* p, int i, int mode, int k, int* out);

int TNKGetLutColorDblGamma0(const _LutResParseInfo* p);
int TNKGetLutColorDblGamma255(const _LutResParseInfo* p);
int TNKGetLutMonoDblGamma0(const _LutResParseInfo* p);
int TNKGetLutMonoDblGamma255(const _LutResParseInfo* p);
int TNKGetLutGamma(const _LutResParseInfo* p);

int TNKGetLutMCTPGamma(const _LutResParseInfo* p);
int TNKGetLutMCTPDimension(const _LutResParseInfo* p);
int TNKGetLutMCTPGridNum(const _LutResParseInfo* p);
int TNKGetLutMCTPInkCode(const _LutResParseInfo* p, int k);
int TNKGetLutMCTPGridPos(const _LutResParseInfo* p, int i);
int TNKGetLutMCTPInkNum(const _LutResParseInfo* p);
int TNKGetLutMCTPLut(const _LutResParseInfo* p, int i, uint16_t* out);
int TNKGetLutMCTPTotalInkDuty(const _LutResParseInfo* p);
int TNKGetLutMCTPMaxValue(const _LutResParseInfo* p);
int TNKGetLutMCTPCtcnNum(const _LutResParseInfo* p);
int TNKGetLutMCTPCtcnIncAndDecRate(const _LutResParseInfo* p);
// Three tone sets and three rate sets of six ints each.
int TNKGetLutMCTPColorControlParam(const _LutResParseInfo* p, int* tone0, int* tone1, int* tone2, int* rate0,
                                   int* rate1, int* rate2);

// block: the user colour option; size: its byte count as the caller knows it.
_UserLutParseInfo TNKCreateUserLutParser(const uint8_t* block, uint32_t size);
int TNKGetUserLutData(const _UserLutParseInfo* user, int i, int* out);
