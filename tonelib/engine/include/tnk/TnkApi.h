// The TNK engine's function interface: one opaque instance per tone context, created with the
// job's descriptions and the caller's callback table, configured with set values, started once,
// then driven page by page with line-pair calls, and deleted with everything it built.
#pragma once

#include "tnk/TnkTypes.h"

// Opaque engine instance.
struct _TnkInstanceInfo;
typedef _TnkInstanceInfo* TNK_HANDLE;

// Create-mode bits.
enum : int {
    TNK_CREATE_HALFTONE = 1,    // build the halftone data set (the tone context always passes this)
    TNK_CREATE_DEVICE_RES = 2,  // build the device resource image
    TNK_CREATE_DEVICE_DATA = 4, // build the device data image
};

// Value kinds of TNK_SetValue.
enum : int {
    TNK_PATTERN_DITHER_UPPER = 256,              // int[12]
    TNK_PATTERN_DITHER_UPPER_OTHER = 257,        // int[12]
    TNK_UNDER_WHITE = 258,                       // int
    TNK_CALIB_MDF = 768,                         // int[12]
    TNK_CALIB_OTHER_MDF_1 = 769,                 // int[12]
    TNK_LUT_ADJUST_W_PRINT_OUTPUT = 1024,        // _TNK_W_PRINT_OUTPUT_INFO
    TNK_LUT_ADJUST_W_PRINT_CALC_W = 1025,        // _TNK_W_PRINT_W_INFO
    TNK_LUT_ADJUST_W_PRINT_REDUCTION_INK = 1026, // _TNK_W_PRINT_REDUCTION_INFO
    TNK_ADDITIONAL_LUT = 1280,                   // _TNK_ADDITIONAL_LUT_INFO for slot 0
    TNK_ADDITIONAL_LUT_OTHER = 1281,             // the same for slot 1
};

// Value of kinds 1280 and 1281: the bytes are copied into engine memory.
struct _TNK_ADDITIONAL_LUT_INFO
{
    int length;
    const uint8_t* data;
};

extern "C" {

// Fills the option defaults; 0, or 101 for null.
int TNK_GetDefaultValue(_TNK_OPTION_INFO* option);
// 0 or 20001-20005; *out is null unless the result is 0. A null option block means the defaults.
int TNK_CreateInstanceEx(TNK_HANDLE* out, const _TNK_IMAGE_INFO* image, const _TNK_HALFTONE_INFO* halftone,
                         const _TNK_OPTION_INFO* option, const _TNK_CALLBACK_FUNC* callbacks, int mode);
// 0 or 20101-20118; values can be set only between creation and job start.
int TNK_SetValue(TNK_HANDLE instance, int kind, const void* value);
// 0 or 20201-20217.
int TNK_StartJob(TNK_HANDLE instance);
// 0 or 601-603; ht_switch may be null.
int TNK_StartPage(TNK_HANDLE instance, const int* ht_switch);
// One line pair converted and binarized into the output planes (plane l x colours + c); 0 or 701-702.
int TNK_Halftone(TNK_HANDLE instance, uint8_t* const* output, int* generate, const void* const* input,
                 const uint8_t* const* intent, int h_size, int h_offset, int v_size, int v_position);
// One line pair converted only; the ink amounts are copied into the output planes (line l, ink i
// at l x inks + i) and the written area (start, length in bytes) stored; 0 or 801-802.
int TNK_ConvertColor(TNK_HANDLE instance, uint8_t* const* output, int* out_start, int* out_length,
                     const void* const* input, const uint8_t* const* intent, int h_size, int h_offset,
                     int v_size, int v_position);
// 0 or 901-902.
int TNK_EndPage(TNK_HANDLE instance);
// 0, or 20301 for null.
int TNK_EndJob(TNK_HANDLE instance);
// Frees the instance and every block of its job; null does nothing.
void TNK_DeleteInstance(TNK_HANDLE instance);
// The output colour codes into buffer (at least 12); the count, or 0.
int TNK_GetOutputColorOrder(TNK_HANDLE instance, signed char* buffer);
// The LUT double-gamma points and the per-colour SML pairs (arrays of at least 12); 0 or 1501-1508.
int TNK_GetDoubleGamma(TNK_HANDLE instance, int* dg_lut0, int* dg_lut255, int* dg_sml0, int* dg_sml255);
// The process-wide error detail.
int TNK_GetErrorInfo(const char** text);
}

struct _HtControlInfo;
// The started job's halftone controller, or null: for tests and tools that look at its tables.
const _HtControlInfo* TNKGetJobHtController(TNK_HANDLE instance);
