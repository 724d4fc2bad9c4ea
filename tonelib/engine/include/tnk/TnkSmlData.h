// Dot-size (SML) data of a job: per output colour the dot rates of every level and the dot weights,
// the ink weight curves corrected for the printer (calibration table or correction ids), duty and
// BRS scaling, and the corrected dot-rate tables the binarizer reads.
#pragma once

#include "tnk/TnkReadController.h"

// One colour: g levels, d dot sizes, rate of size k at level l in rate[l * d + k] (4080 = all pixels).
struct _PXCL2SmlDataEveryColorInfo
{
    int grad_num;
    int dot_num;
    int weight[6];
    int* rate;
};

// The SML table: one entry per output colour in output order, zero beyond the count.
struct _PXCL2SmlDataInfo
{
    int color_num;
    _PXCL2SmlDataEveryColorInfo color[12];
};

constexpr int TNK_SML_TABLE_BASE = 1; // the uncorrected curve
constexpr int TNK_SML_TABLE_2 = 2;
constexpr int TNK_SML_TABLE_3 = 3;

struct _PXCL2SmlCorrectDataEveryColorInfo
{
    int* table[3]; // tables 1, 2, 3 of g ints
    int src;       // 2 or 3
    int dst;       // 2 or 3
};

struct _PXCL2SmlCorrectDataInfo
{
    _PXCL2SmlCorrectDataEveryColorInfo color[12];
    int check_flags; // bit 0 a base curve decreases, bit 1 a base value reaches 0x400000
    int grad_num;
    const _PXCL2SmlDataInfo* sml;
    const _ColorManageInfo* cm;
};

// Monochrome-tone SML table: gradation 512 (with a LUT) or 65535 per colour.
struct _PXCL2SmlMCTPDataInfo
{
    int color_num;
    _PXCL2SmlDataEveryColorInfo color[12];
};

struct _PXCL2SmlDataMgrInfo
{
    _PXCL2SmlDataInfo* sml;
    _PXCL2SmlCorrectDataInfo* correct;
    _PXCL2SmlMCTPDataInfo* mctp; // null unless intent_type is 7
};

// A caller's byte block with its size.
struct _TnkByteBlock
{
    const uint8_t* data;
    uint32_t size;
};

// Fixed-point index over n entries: entry x >> s, fraction x & (2^s - 1), s = 16 - bit length of n - 1.
int TNKGetSmlIndexShift(int n);
int Interpolation(const int* v, int n, int x);
int GetSmlIndex(const int* v, int n, int a, int hint);
// sum_k weight[k] x rate[l][k] x factor[k] / 65536 per level; factors in 16.16.
int MakeInkWeightTable(const _PXCL2SmlDataEveryColorInfo* rec, const int* factors, int* out);

_PXCL2SmlDataInfo* TNKCreatePXCL2SmlData(const _SmlResParseInfo* parser, int expected_g,
                                         const _ColorManageInfo* cm, _MemoryManageInfo* mem);
int TNKDeletePXCL2SmlData(_PXCL2SmlDataInfo* sml, _MemoryManageInfo* mem);
int TNKCheckCoordinationPXCL2Sml(const _PXCL2SmlDataInfo* a, const _PXCL2SmlDataInfo* b);
int TNKCopyPXCL2SmlDataEveryColor(const _PXCL2SmlDataInfo* sml, _PXCL2SmlDataEveryColorInfo* out, int colour,
                                  _MemoryManageInfo* mem);
int TNKSplitPXCL2SmlDataEveryColor(_PXCL2SmlDataEveryColorInfo* rec, int flag);
int TNKAddRatePXCL2SmlDataEveryColor(_PXCL2SmlDataEveryColorInfo* rec);
int TNKCheckSamePXCL2SmlDataEveryColor(const _PXCL2SmlDataInfo* sml, int a, int b);
int TNKCopyPXCL2SmlDotRate(const _PXCL2SmlDataEveryColorInfo* from, _PXCL2SmlDataEveryColorInfo* to);
int TNKResetPXCL2SmlDot(const _PXCL2SmlDataInfo* sml, _PXCL2SmlDataEveryColorInfo* rec, int colour);

_PXCL2SmlCorrectDataInfo*
TNKCreatePXCL2SmlCorrectData(const _PXCL2SmlDataInfo* sml, const _TnkByteBlock* calib,
                             const _TnkByteBlock* printer_id, const _CfgResParseInfo* cfg, const char* micro,
                             const char* ink_set, int output_type, int bit_per_color,
                             TNK_STRNCMP_FUNC strncmpf, const _RateParseInfo* rate,
                             const _ColorManageInfo* cm, _MemoryManageInfo* mem);
int TNKDeletePXCL2SmlCorrectData(_PXCL2SmlCorrectDataInfo* c, _MemoryManageInfo* mem);
int TNKControlInkWeightPXCL2SmlByRate(_PXCL2SmlCorrectDataInfo* c, const int* duty);
int TNKControlInkWeightPXCL2SmlByIndex(_PXCL2SmlCorrectDataInfo* c, const int* curve, int code);
int TNKPrepareFinalWeightTable(_PXCL2SmlCorrectDataInfo* c);
int TNKSetBrsExcutedInkWeight(_PXCL2SmlCorrectDataInfo* c, const int* curve, int code);
int TNKGetSmlIndexTable(int* out, const _PXCL2SmlCorrectDataInfo* c, int code);
// out: g x d rates of the colour, corrected.
int TNKGetSmlTable(int* out, const _PXCL2SmlCorrectDataInfo* c, int code);
int TNKCheckMDFParam(const int* duty, const _ColorManageInfo* cm);
int TNK8CheckPXCL2SmlMDFParam(const int* duty, const _ColorManageInfo* cm);

_PXCL2SmlMCTPDataInfo* TNKCreatePXCL2SmlMCTPData(const _PXCL2SmlDataInfo* sml, int lut_flag,
                                                 _MemoryManageInfo* mem);
int TNKDeletePXCL2SmlMCTPData(_PXCL2SmlMCTPDataInfo* m, _MemoryManageInfo* mem);
// Merges LUT values (rows of `step` entries, entry `index`) into the MCTP table's colour.
int TNKGetPXCL2SmlMCTPMergeLut(const _PXCL2SmlDataEveryColorInfo* rec, int colour, const uint16_t* rows,
                               int index, int step, _PXCL2SmlMCTPDataInfo* mctp);
int TNKGetPXCL2SmlMCTPExpand(const _PXCL2SmlDataEveryColorInfo* rec, int colour, _PXCL2SmlMCTPDataInfo* mctp);
int TNKPXCL2SmlMCTPExpandDotRate(const _PXCL2SmlDataInfo* sml, _PXCL2SmlMCTPDataInfo* mctp);

_PXCL2SmlDataMgrInfo* TNKCreatePXCL2SmlDataMgr(const _ResourceReadInfo* rc, int intent, int kind,
                                               int expected_g, int lut_flag, const _TNK_HALFTONE_INFO* ht,
                                               const _TnkByteBlock* calib, const _TnkByteBlock* printer_id,
                                               const _ColorManageInfo* cm, _MemoryManageInfo* mem,
                                               int* result);
int TNKDeletePXCL2SmlDataMgr(_PXCL2SmlDataMgrInfo* m, _MemoryManageInfo* mem);
int TNKExecMultyDutyFactor(_PXCL2SmlDataMgrInfo* m, const int* duty);
int TNKExecBrs(_PXCL2SmlDataMgrInfo* m, const int* curve, int code);
int TNKGetSDMSmlIndexTable(int* out, const _PXCL2SmlDataMgrInfo* m, int code);
int TNKGetSDMSmlTable(int* out, const _PXCL2SmlDataMgrInfo* m, int code);
int TNKPrepareEveryLineCorrection(_PXCL2SmlDataMgrInfo* m);
int TNKCheckSDMCoordinationSml(const _PXCL2SmlDataMgrInfo* a, const _PXCL2SmlDataMgrInfo* b);
const _PXCL2SmlDataInfo* TNKGetSDMOrgSmlTable(const _PXCL2SmlDataMgrInfo* m);
const _PXCL2SmlMCTPDataInfo* TNKGetSDMOrgMCTPSmlTable(const _PXCL2SmlDataMgrInfo* m);
int TNKCopySDMSmlDataEveryColor(const _PXCL2SmlDataMgrInfo* m, _PXCL2SmlDataEveryColorInfo* out, int colour,
                                _MemoryManageInfo* mem);
int TNKResetPXCL2SmlMgrDot(const _PXCL2SmlDataMgrInfo* m, _PXCL2SmlDataEveryColorInfo* rec, int colour);
// A copy of the manager's MCTP row of the colour (shape and rates).
int TNKCopySDMSmlMCTPDataEveryColor(const _PXCL2SmlDataMgrInfo* m, _PXCL2SmlDataEveryColorInfo* out,
                                    int colour, _MemoryManageInfo* mem);
// Merges a tone table (tones x step ints, the colour's amount at entry `index` of each row) into the
// manager's MCTP row of the colour: row t gets rec's rates at the tone's 16-bit amount.
int TNKMergeLutInSml(const _PXCL2SmlDataMgrInfo* m, const _PXCL2SmlDataEveryColorInfo* rec, const int* table,
                     int tones, int colour, int step, int index);
// Expands rec's levels onto the manager's MCTP row of the colour (256 steps per level).
int TNKExpandMCTPDrtSml(const _PXCL2SmlDataMgrInfo* m, const _PXCL2SmlDataEveryColorInfo* rec, int colour);
int TNKCalibPatternDitherUpperValue(const _PXCL2SmlDataMgrInfo* m, int upper, int order, int code,
                                    const _ColorManageInfo* cm, _MemoryManageInfo* mem);
// Frees a record's rate array.
void TNKFreePXCL2SmlDataEveryColor(_PXCL2SmlDataEveryColorInfo* rec, _MemoryManageInfo* mem);
