// The colour-conversion controller: picks the job's conversion mode (three- or four-input LUT,
// monochrome tone, direct, monochrome-tone direct) and its converter once, then converts each line
// pair into the intermediate record. Also the monochrome-tone and direct converters.
#pragma once

#include "tnk/TnkColorKernels.h"
#include "tnk/TnkHtData.h"
#include "tnk/TnkIntermediate.h"
#include "tnk/TnkLutMctp.h"

// What every converter keeps of the image info, with the horizontal expansion.
struct _ColorCvtImageInfo
{
    int pixel_offset, element_size, intent_offset, h_size_max, e;
};

// Converter of the three- and four-input LUT modes.
struct _ColorCvtInfo
{
    ColorCvtClrFunc plain[2]; // 0 distinct lines, 1 a doubled line
    ColorCvtClrFunc user[2];
    ColorCvtClrFunc wprint[2]; // three-input white print only
    const _PXCL2LutColorDataInfo* lut[2];
    const uint32_t* user_lut;
    _ColorCvtImageInfo image;
    _TNK_COLOR_CVT_W_PRINT_PARAM wp;
    int channels; // 3 or 4
};
struct _ColorCvtMCTPInfo;
struct _ColorCvtDirectInfo;

// Conversion modes.
enum : int {
    TNK_CVT_3D = 1,
    TNK_CVT_4D = 2,
    TNK_CVT_MCTP = 4,
    TNK_CVT_DIRECT = 5,
    TNK_CVT_MCTP_DIRECT = 6,
};

// Error detail of a LUT-mode controller refused because the ink set's LUT and output ink counts
// differ (ink sets 25, 26 and 28).
constexpr int TNK_CVT_ERR_INK_COUNTS = 9004;

struct _ColorCvtControlInfo
{
    int mode;
    void* converter; // _ColorCvtInfo, _ColorCvtMCTPInfo or _ColorCvtDirectInfo by mode
};

// The mode of an input type and intent type; 0 when none fits.
int TNKGetColorCvtModeOf(int input_type, int intent_type);

_ColorCvtControlInfo* TNKCreateColorCvtController(const _TNK_IMAGE_INFO* image,
                                                  const _TNK_HALFTONE_INFO* halftone,
                                                  _SET_VALUE_PARAM_INFO* values, const _ColorManageInfo* cm,
                                                  _MemoryManageInfo* mem);
int TNKSetColorCvtData(_ColorCvtControlInfo* ctl, const _PXCL2DataInfo* set, const _ColorManageInfo* cm);
// 0, or 1 leaving the intermediate record as it was.
int TNKColorConvert(_ColorCvtControlInfo* ctl, _IntermediateInfo* interm, _RandNumInfo* rnd,
                    const void* const* input, const uint8_t* const* intent, int h_size, int h_offset,
                    int v_size, int v_position);

int TNKIfUseLut(const _ColorCvtControlInfo* ctl);
int TNKGetColorCvtLutType(const _ColorCvtControlInfo* ctl);
int TNKGetColorCvtLutGridNum(const _ColorCvtControlInfo* ctl);
int TNKGetColorCvtLutGridInfoType(const _ColorCvtControlInfo* ctl);
int TNKGetInkQuantityElementSize(const _ColorCvtControlInfo* ctl);
int TNKGeColorCvtMode(const _ColorCvtControlInfo* ctl);
const _PXCL2LutMCTPDataInfo* TNKGetMCTPLutInfo(const _ColorCvtControlInfo* ctl, int set);
const int* TNKGetMCTPLutData(const _ColorCvtControlInfo* ctl, int set);
int TNKGetColorCvt3DLutGridNum(const _ColorCvtInfo* cvt);
int TNKGetColorCvt4DLutGridNum(const _ColorCvtInfo* cvt);

// Monochrome tone: one tone index per pixel, (30 c0 + 59 c1 + 11 c2) / 100 of the samples' high bytes.
_ColorCvtMCTPInfo* TNKCreateColorCvtMCTP(const _TNK_IMAGE_INFO* image, int e, const _ColorManageInfo* cm,
                                         _MemoryManageInfo* mem);
int TNKSetColorCvtMCTPData(_ColorCvtMCTPInfo* rec, const _PXCL2DataInfo* set);
int TNKColorConvertMCTP(_ColorCvtMCTPInfo* rec, _IntermediateInfo* interm, _RandNumInfo* rnd,
                        const void* const* input, const uint8_t* const* intent, int h_size, int h_offset,
                        int v_size, int v_position);
const _PXCL2LutMCTPDataInfo* TNKGetColorCvtMCTPLutInfo(const _ColorCvtMCTPInfo* rec, int set);
const int* TNKGetColorCvtMCTPLUTData(const _ColorCvtMCTPInfo* rec, int set);

// Direct: the inks' samples replicated to the output resolution.
_ColorCvtDirectInfo* TNKCreateColorCvtDirect(const _TNK_IMAGE_INFO* image, int e, const _ColorManageInfo* cm,
                                             _MemoryManageInfo* mem);
_ColorCvtDirectInfo* TNKCreateColorCvtDirectMCTP(const _TNK_IMAGE_INFO* image, int e,
                                                 const _ColorManageInfo* cm, _MemoryManageInfo* mem);
int TNKColorConvertDirect(_ColorCvtDirectInfo* rec, _IntermediateInfo* interm, _RandNumInfo* rnd,
                          const void* const* input, const uint8_t* const* intent, int h_size, int h_offset,
                          int v_size);
int TNKGetColorCvtDirectElementSize(const _ColorCvtDirectInfo* rec);
int TNKGetColorCvtDirectColorNum(const _ColorCvtDirectInfo* rec);
