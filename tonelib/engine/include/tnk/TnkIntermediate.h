// The intermediate record: ink amounts and intent codes of one line pair, handed from the colour
// converters to the binarizer, reached only through these accessors.
#pragma once

#include "tnk/TnkMemory.h"

struct _IntermediateInfo
{
    int ink_num;            // ink rows per line, 1..12
    int row_width;          // pixels per row, a multiple of 8 beyond the requested width
    int sample_size;        // bytes per ink sample, 1 or 2
    uint8_t* ink_rows;      // one block holding every row
    uint8_t* intent_rows;   // two intent rows inside that block, or null
    int written_start;      // first written pixel
    int written_end;        // end of the written pixels (exclusive)
    int doubled;            // 1: the pair is one line doubled
    int row_valid[12][2];   // per ink and line: 1 when the row holds data
    int direct_ink_off[12]; // per ink: the direct converter writes 0
    int clear_pos;          // ink the under-white kernels clear, or -1
};

_IntermediateInfo* TNKCreateIntermediateData(int inkNum, int width, int sampleSize, int withIntent,
                                             const int* directInkOff, int clearPos, _MemoryManageInfo* mgr);
int TNKSetWritingArea(_IntermediateInfo* rec, int start, int end);
int TNKSetVExpansion(_IntermediateInfo* rec, unsigned flag);
int TNKSetValidInput(_IntermediateInfo* rec, const void* const* input, int lineNum);
uint8_t* TNKGetInkQuantityBuf(_IntermediateInfo* rec, int ink, unsigned line);
uint16_t* TNKGetInkQuantityBuf16(_IntermediateInfo* rec, int ink, unsigned line);
uint8_t* TNKGetIntentBuf(_IntermediateInfo* rec, unsigned line);
int TNKGetWrittenArea(const _IntermediateInfo* rec, int* start, int* length);
int TNKGet1Color1LinePixelSize(const _IntermediateInfo* rec);
int TNKGetInkNum(const _IntermediateInfo* rec);
int TNKGetInkElementSize(const _IntermediateInfo* rec);
int TNKGetInkDirectInkOffFlag(const _IntermediateInfo* rec, int ink);
int TNKGetIntermClearPos(const _IntermediateInfo* rec);
// 257-entry table interpolated at value (clamped to 65535), divided by 32 with rounding.
uint32_t TNKEncodeDoubleGamma(const uint32_t* table, uint32_t value);
// The same for a value of at most 65535, inline for the kernels.
inline uint32_t TNKEncodeDoubleGammaIn16(const uint32_t* table, uint32_t value)
{
    const uint32_t k = value >> 8, f = value & 255;
    const uint32_t t0 = table[k], t1 = table[k + 1];
    return (t0 + (((t1 - t0) * f) >> 8) + 16) >> 5;
}
