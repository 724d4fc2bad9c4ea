// The job's colour manager: output, LUT, reported and halftone ink lists of an ink set, per-ink dot
// numbers and dither-offset orders, from the constant colour tables.
#pragma once

#include "tnk/TnkMemory.h"

struct _ColorManageInfo
{
    const int* output_list; // BaseOutputTable row after its key: count, then codes
    int dot_num[12];        // per output ink, 0 beyond the count
    int dth_off_order[12];  // per output ink, -1 beyond the count
    int real_num;           // inks reported to the caller
    int real_code[12];      // -1 beyond the count
    int halftone_num;       // halftone planes
    int halftone_code[12];  // -1 beyond the count
    const int* lut_list;    // LutTable row after its key: count, then codes
};

_ColorManageInfo* TNKCreateClrMgr(int inkSet, int bitPerColor, int blackInkCode, _MemoryManageInfo* mgr);
int TNKGetOutputColorNum(const _ColorManageInfo* cm);
int TNKGetOutputColorCode(const _ColorManageInfo* cm, int index);
int TNKGetOutputColorOrder(const _ColorManageInfo* cm, int code);
int TNKGetOutputDotNum(const _ColorManageInfo* cm, int index);
int TNKGetOutputDthOffOrder(const _ColorManageInfo* cm, int index);
int TNKGetOutputColorOrderByDthOff(const _ColorManageInfo* cm, int order);
int TNKGetLutColorNum(const _ColorManageInfo* cm);
int TNKGetLutColorCode(const _ColorManageInfo* cm, int index);
int TNKGetLutColorOrder(const _ColorManageInfo* cm, int code);
int TNKGetRealOutputColorNum(const _ColorManageInfo* cm);
int TNKGetRealOutputColorCode(const _ColorManageInfo* cm, int index);
int TNKGetHalftoneColorNum(const _ColorManageInfo* cm);
int TNKGetHalftoneColorCode(const _ColorManageInfo* cm, int index);
int TNKGetHalftoneColorOrder(const _ColorManageInfo* cm, int code);
int TNKIsV6UpperColor(const _ColorManageInfo* cm, int code);
int TNKGetOutputColorOrderByHalftoneIndex(const _ColorManageInfo* cm, int index);

// Rows of the static colour tables without their key (count, then 12 codes); null when absent.
const int* TNKGetBaseOutputTable(int inkSet);
const int* TNKGetLutTable(int inkSet);
const int* TNKGetSpecialOutputTable(int inkSet);
const int* TNKGetSpecialHalftoneTable(int inkSet);
// Special dot-size row for (ink set, bit_per_color): count, then 12 dot numbers; null when absent.
const int* TNKGetSpecialDotTable(int inkSet, int bitPerColor);
