// The halftone controller: per job one random state, one intermediate record, one colour-conversion
// controller and one binarize controller, run in that order for every line pair; in ink-amount mode
// the converted amounts are copied out instead of binarized.
#pragma once

#include "tnk/TnkBinarizeControl.h"
#include "tnk/TnkColorCvt.h"

struct _HtControlInfo
{
    _RandNumInfo* rnd;
    _IntermediateInfo* interm;
    _ColorCvtControlInfo* cvt;
    _BinarizeControlInfo* bnrz;
};

_HtControlInfo* TNKCreateHtController(const _TNK_IMAGE_INFO* image, const _TNK_HALFTONE_INFO* halftone,
                                      const _TNK_OPTION_INFO* option, _SET_VALUE_PARAM_INFO* values,
                                      const _ColorManageInfo* cm, _MemoryManageInfo* mem);
int TNKSetHybridED(_HtControlInfo* ctl, const _TNK_IMAGE_INFO* image, const _TNK_HALFTONE_INFO* halftone,
                   const _TNK_OPTION_INFO* option, const _ColorManageInfo* cm, _MemoryManageInfo* mem);
int TNKSetResourceData(_HtControlInfo* ctl, const _PXCL2DataInfo* set, const _ColorManageInfo* cm,
                       _MemoryManageInfo* mem);
int TNKStartPage(_HtControlInfo* ctl, const int* sw, _MemoryManageInfo* mem);
int TNKHalftone(_HtControlInfo* ctl, uint8_t* const* output, int* generate, const void* const* input,
                const uint8_t* const* intent, int h_size, int h_offset, int v_size, int v_position);
int TNKConvertColor(_HtControlInfo* ctl, uint8_t* const* output, int* out_start, int* out_length,
                    const void* const* input, const uint8_t* const* intent, int h_size, int h_offset,
                    int v_size, int v_position);
int TNKEndPage(_HtControlInfo* ctl);

// What the job data must hold for this controller: LUT by conversion mode, dither and UBEC by the
// binarizer's queries. 1 for a null controller or output.
int TNKGetHtCtrlRequest(const _HtControlInfo* ctl, _TnkHtRequest* out);

int TNKNeedLut(const _HtControlInfo* ctl);
int TNKGetLutType(const _HtControlInfo* ctl);
int TNKIfLutType3D4D(const _HtControlInfo* ctl);
int TNKGetLutGridNum(const _HtControlInfo* ctl);
int TNKGetLutGridInfoType(const _HtControlInfo* ctl);
int TNKGetColorConvertMode(const _HtControlInfo* ctl);
int TNKGetHtCtrlSmlGradNum(const _HtControlInfo* ctl);
int TNKNeedDth(const _HtControlInfo* ctl);
int TNKGetDthOrder(const _HtControlInfo* ctl);
int TNKGetDthThreshAddition(const _HtControlInfo* ctl);
int TNKGetDthDataBytes(const _HtControlInfo* ctl);
int TNKGetDthDataType(const _HtControlInfo* ctl);
int TNKGetDthThreshUpdatePixel(const _HtControlInfo* ctl);
int TNKNeedUBEC(const _HtControlInfo* ctl);
int TNKGetUBECBlockSize(const _HtControlInfo* ctl);
int TNKGetUBECEncodeStep(const _HtControlInfo* ctl);
int TNKNeedUBECSmlCalib(const _HtControlInfo* ctl);
int TNKGetUBECTableType(const _HtControlInfo* ctl);
