// Colour-conversion kernels: the one kernel type, the thirteen kernel tables the controller picks
// from, and the white-print parameter block's value handlers.
#pragma once

#include <cstdint>

#include "tnk/TnkHtData.h"
#include "tnk/TnkIntermediate.h"

// Channel lines of one line pair: line 0 channels 0..D-1, then line 1 channels 0..D-1. Each points
// at pixel 0 of its line (bytes for 8-bit samples, host-order 16-bit words for 16-bit samples); the
// kernel advances the pointers in place.
struct _InputDataType
{
    const void** lines;
};

// One kernel per ink count and variant; converts one span of one line pair into the intermediate's
// ink and intent rows. Checks nothing: the controller keeps every precondition.
typedef void (*ColorCvtClrFunc)(const _PXCL2LutColorDataInfo* const* lut_set, // LUT set 0 and set 1
                                const void* user_table,            // user table, or the white-print block
                                _IntermediateInfo* intermediate,   // receives ink rows, intents, range
                                uint32_t rand_seed,                // start of the noise state
                                int pixel_offset,                  // samples between neighbouring pixels
                                int element_size,                  // 1: 8-bit samples, 2: 16-bit samples
                                int h_expansion,                   // output positions per input pixel
                                const _InputDataType* input_lines, // channel lines, advanced in place
                                const uint8_t** intent_lines,      // intent bytes of line 0 and 1, advanced
                                int intent_offset,                 // bytes between intents; 0 without a plane
                                int start_x,                       // first input pixel of the span
                                int end_x);                        // input pixel after the span

// One row of a kernel table; ink count -1 ends the table.
struct _ColorCvtClrFuncTable
{
    int color_num;                 // output ink count of the row
    ColorCvtClrFunc expand_h2nxv2; // kernel of vertically doubled pairs at an even expansion
    ColorCvtClrFunc normal;        // kernel of every other pair
    ColorCvtClrFunc reserved;      // taken for an expansion of 65537 and above; null in every row
};

// Three-input tables: rows 1, 4-10, 12 and the end row.
extern const _ColorCvtClrFuncTable* const Color3DFuncTable;
extern const _ColorCvtClrFuncTable* const Color3DPatternDFuncTable;
extern const _ColorCvtClrFuncTable* const Color3DWprintFuncTable;
extern const _ColorCvtClrFuncTable* const Color3DUserSpecFuncTable;
extern const _ColorCvtClrFuncTable* const Color3DUserSpecPatternDFuncTable;
// Four-input tables: rows 4-10, 12 and the end row.
extern const _ColorCvtClrFuncTable* const Color4DFuncTable;
extern const _ColorCvtClrFuncTable* const Color4DPatternDFuncTable;
extern const _ColorCvtClrFuncTable* const Color4DUnderWhiteFuncTable;
extern const _ColorCvtClrFuncTable* const Color4DUnderWhitePatternDFuncTable;
extern const _ColorCvtClrFuncTable* const Color4DUserSpecFuncTable;
extern const _ColorCvtClrFuncTable* const Color4DUserSpecPatternDFuncTable;
extern const _ColorCvtClrFuncTable* const Color4DUserSpecUnderWhiteFuncTable;
extern const _ColorCvtClrFuncTable* const Color4DUserSpecUnderWhitePatternDFuncTable;

// Grid points per axis of the rebuilt three- and four-input LUTs.
int TNKGetColorCvt3DLutGridNumCore();
int TNKGetColorCvt4DLutGridNumCore();

// Positions in the white-print block's 41 ints.
enum : int {
    TNK_WP_TYPE = 0,             // output type: -1 none, 0 white only, 1 colour only, 2 both
    TNK_WP_FLAGS = 1,            // bit 0 white generation, bit 1 ink reduction
    TNK_WP_WHITE_INK = 2,        // LUT position of the white ink
    TNK_WP_REDUCTION_RATE = 3,   // 12 per-ink weights, 4096 = 1.0
    TNK_WP_REDUCTION_W_MIN = 15, // 12 per-ink caps of the weighted amount, x 256
    TNK_WP_W_MAX = 27,           // base white amount, x 256
    TNK_WP_W_MIN = 28,           // least white amount, x 256
    TNK_WP_UPPER_LIMIT = 29,     // w_max x 256 x rate, capped at 0xFF00000
    TNK_WP_LOWER_LIMIT = 30,     // w_min x 256 x rate, capped at 0xFF00000
    TNK_WP_RATE = 31,            // white multiplier 0..16
    TNK_WP_TARGET_COLOR = 32,    // 3 channel targets, then 0
    TNK_WP_RANGE_COLOR = 36,     // 3 channel ranges, then 0
    TNK_WP_RANGE_LIMIT = 40,     // largest range: reduction applies at or below it
};

// Value of kind 1024.
struct _TNK_W_PRINT_OUTPUT_INFO
{
    int32_t type; // 0 white only, 1 colour only, 2 both
};

// Value of kind 1025; amounts on the 8-bit scale with 12 fraction bits (1044480 = 255.0).
struct _TNK_W_PRINT_W_INFO
{
    uint32_t reduction_rate[12];  // per LUT ink weight, at most 32768
    uint32_t reduction_w_min[12]; // per LUT ink cap, at most 1044480
    uint32_t w_max;               // at most 1044480
    uint32_t w_min;               // 0..w_max
    int32_t rate;                 // 0..16
};

// Value of kind 1026.
struct _TNK_W_PRINT_REDUCTION_INFO
{
    int32_t dimension;              // must be 3
    uint32_t target_color[4];       // channels 0..2, each 0..255
    uint32_t range_color[4];        // channels 0..2, each 0..255
    int32_t reduction_color_idx;    // curve of the colour inks
    int32_t reduction_white_idx;    // curve of the white ink
    const uint8_t* reduction_table; // count, entries (256), entry size (2), precision (12), curves
    uint32_t reduction_table_size;  // bytes readable at reduction_table
};

// Defaults: type -1, flags 0, every weight, cap and colour -1, limits 0, curves null.
void TNKSetTNKColorCvtWPrintParamDefaultValue(_TNK_COLOR_CVT_W_PRINT_PARAM* block);
// 1 stored, 0 refused (earlier fields stay stored, as the checks run in field order).
int TNKSetColorCvtWPrintOutputInfo(_TNK_COLOR_CVT_W_PRINT_PARAM* block, const _TNK_W_PRINT_OUTPUT_INFO* info);
int TNKSetColorCvtWPrintWInfo(_TNK_COLOR_CVT_W_PRINT_PARAM* block, const _TNK_W_PRINT_W_INFO* info);
int TNKSetColorCvtWPrintReductionInfo(_TNK_COLOR_CVT_W_PRINT_PARAM* block,
                                      const _TNK_W_PRINT_REDUCTION_INFO* info, _MemoryManageInfo* mem);
// 1 consistent (data a colour-only job cannot use is dropped), 0 refused.
int TNKCheckColorCvtWPrintParam(_TNK_COLOR_CVT_W_PRINT_PARAM* block);
