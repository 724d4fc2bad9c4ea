// LUT colour data: the job's colour table rebuilt onto the kernels' fixed grid with the colour
// adjustment and duty factor applied, the double-gamma tables, the pre table, LUT slices and the
// packed user colour table.
#pragma once

#include "tnk/TnkColorManager.h"
#include "tnk/TnkLut.h"

// A copied extra table (device data image only).
struct _PXCL2AdditionalLut
{
    uint8_t* data;
    int length;
};

// What the conversion kernels read; one zero-filled block. The first four fields and the
// pattern-dither uppers are the kernels' contract.
struct _PXCL2LutColorDataInfo
{
    uint32_t* nodes;     // G^D packed nodes of ceil(n/4) words
    int pre_table[256];  // input value -> grid coordinate x 256
    int dec_table[256];  // node value -> linear amount
    int enc_table[257];  // linear amount -> node value x 32
    int grid_index[257]; // input value -> resource grid coordinate x 128
    uint8_t* src_nodes;  // adjusted resource table, nodes padded to ceil(n/4) x 4 bytes
    uint8_t* gray_diag;  // gray-axis inks per rebuilt grid point, or null
    int pd_upper[12];    // pattern-dither upper value per LUT ink, 0 none
    _PXCL2AdditionalLut* additional;
    // Shape of the tables above.
    int dim;      // 3 or 4
    int grid;     // G
    int ink_num;  // n
    int src_grid; // grid count of the resource table
};

// Working form of the resource table during the build.
struct _InternalLutInfo
{
    uint8_t* nodes; // g^D nodes of n bytes
    int grid_num;
    int grid[32]; // -1 after the last
    int ink_num;
    int dim;
    int gamma;
    int wp_clear;
    int clear_ink; // LUT position, -1 none
    int duty;      // 1/1024, applied by the 4D rebuild
};

// 16-bit gray table of a 3D resource table.
struct _GrayLutInfo
{
    int* nodes; // grid_num x ink_num
    int grid_num;
    int grid[64];
    int ink_num;
    int gamma;
    int wp_clear;
    int clear_ink;
};

enum : int { TNK_LUT_TYPE_3D = 3, TNK_LUT_TYPE_4D = 4, TNK_LUT_TYPE_MCTP = 17 };

struct _PXCL2LutSlcInfo
{
    void* record;
    int type; // 3, 4 or 17
};

int TNKGetLutUnitSizeU32(int n);
int TNKRearrangeLut(uint32_t* out, const int* inks, int n);

// The packing of TNKRearrangeLut, inline for the loops that pack every node of a table: the low byte
// of ink i at shift 0, 16, 8 or 24 (i mod 4) of word i / 4, over (n + 3) / 4 words.
template <typename T> inline void TNKPackLutNode(uint32_t* out, const T* inks, int n)
{
    static constexpr int kShift[4] = {0, 16, 8, 24};
    for (int w = 0, i = 0; i < n; ++w) {
        uint32_t word = 0;
        for (int j = 0; j < 4 && i < n; ++j, ++i)
            word |= (static_cast<uint32_t>(inks[i]) & 0xFF) << kShift[j];
        out[w] = word;
    }
}
int TNKGetSrcLutGridPosIndex(int* out, int g, const int* grid);
int TNKGetRebuildGridPos(int* out, int G, int type);
int TNKGetPreTable(int* out, int G, int type);
int TNKGetDbgDecTable(int* table, int a, int b);
int TNKGetDbgEncTable(int* table, int a, int b);
int LogInteger(int x);
// Curve stages of the colour adjustment, each result clamped to 0..255.
void TNKAdjustBrightnessCurve(int* t, int brightness);
void TNKAdjustContrastCurve(int* t, int contrast);
// 255.5 x (i / 255)^(d / e) in integer logarithms; the identity when d = e.
void TNKGetGammaMap(int* g, int d, int e);

// 0 valid block; 1 not a duty-factor block; 2 duty outside 128..8192.
int TNKCheckDutyFactorParam(const int* multi_duty, const char* marker);
int TNKCheckPXCL2LutColorDataDutyFactorParam(const int* multi_duty, const char* marker);
int TNKCheckPXCL2LutSlcDutyFactorParam(const int* multi_duty, const char* marker);

int TNKAdjustColor(_InternalLutInfo* lut, _GrayLutInfo* gray, const _TNK_OPTION_INFO* option, int mono,
                   _MemoryManageInfo* mem);
int TNKAdjustDuty(_InternalLutInfo* lut, _GrayLutInfo* gray, const int* multi_duty, const char* marker);
int TNKAdjsutDutyAdditionalLUT(_PXCL2AdditionalLut* extra, const int* multi_duty, const char* marker);

uint32_t* TNKRebuildLut(const _InternalLutInfo* lut, const _GrayLutInfo* gray, const int* dec, const int* enc,
                        const int* grid_index, int G, _MemoryManageInfo* mem, uint8_t* gray_diag);

_PXCL2LutColorDataInfo* TNKCreatePXCL2LutColorData(const _LutResParseInfo* parser, int dim, int G,
                                                   int ink_set, int intent_type,
                                                   const _TNK_OPTION_INFO* option, const int* multi_duty,
                                                   const char* marker, int clear_flag,
                                                   const _ColorManageInfo* cm, _MemoryManageInfo* mem);
int TNKDeletePXCL2LutColorData(_PXCL2LutColorDataInfo* rec, _MemoryManageInfo* mem);
_PXCL2LutColorDataInfo* TNKCreatePXCL2LutColorDataOnlyDbg(const _LutResParseInfo* parser, int color,
                                                          _MemoryManageInfo* mem);

_PXCL2LutSlcInfo* TNKCreatePXCL2LutSlc(const _LutResParseInfo* parser, int type, int G, int grid_info_type,
                                       const _TNK_HALFTONE_INFO* ht, const _TNK_OPTION_INFO* option,
                                       const char* marker, int clear_flag, const _ColorManageInfo* cm,
                                       _MemoryManageInfo* mem);
int TNKDeletePXCL2LutSlc(_PXCL2LutSlcInfo* slc, _MemoryManageInfo* mem);
_PXCL2LutSlcInfo* TNKCreatePXCL2LutSlcOnlyDbg(const _LutResParseInfo* parser, int cvt_mode,
                                              const _TNK_HALFTONE_INFO* ht, _MemoryManageInfo* mem);
_PXCL2LutColorDataInfo* TNKGetPXCL2Lut3DColor(const _PXCL2LutSlcInfo* slc);
_PXCL2LutColorDataInfo* TNKGetPXCL2Lut4DColor(const _PXCL2LutSlcInfo* slc);
void* TNKGetPXCL2LutMCTP(const _PXCL2LutSlcInfo* slc);
const int* TNKGetPXCL2LutDbgDecTable(const _PXCL2LutSlcInfo* slc);
const int* TNKGetPXCL2LutDbgEncTable(const _PXCL2LutSlcInfo* slc);
const int* TNKGetPXCL2LutGridPosTable(const _PXCL2LutSlcInfo* slc);
int TNKSetPXCL2LUTSlcPatternDitherUpperValue(_PXCL2LutSlcInfo* slc, int value, int ink);
int TNK8SetPXCL2LutSlcCopyAdditionalLUT(_PXCL2LutSlcInfo* slc, const _PXCL2AdditionalLut* extra, int per_ink,
                                        const int* multi_duty, const char* marker, const _ColorManageInfo* cm,
                                        _MemoryManageInfo* mem);
_PXCL2AdditionalLut* TNK8SetPXCL2LutColorCopyAdditionalLUT(const _PXCL2AdditionalLut* extra, int per_ink,
                                                           const int* multi_duty, const char* marker,
                                                           const _ColorManageInfo* cm,
                                                           _MemoryManageInfo* mem);

// 256 packed nodes of the user colour block; null on failure.
uint32_t* TNKCreatePXCL2LutUserData(const uint8_t* block, uint32_t size, int clear_flag,
                                    const _ColorManageInfo* cm, _MemoryManageInfo* mem);
