// Engine creation blocks, the caller's callback table and the codes the engine parts share.
#pragma once

#include <cstddef>
#include <cstdint>

// Input description of a job.
struct _TNK_IMAGE_INFO
{
    int input_type;    // engine input type (3 three channels, 4 four channels, 101.. direct)
    int element_size;  // bytes per sample, always 1
    int pixel_offset;  // bytes from one pixel to the next in an input line
    int intent_offset; // pixel_offset with an intent plane, else 0
    int h_size_max;    // pixels per line
};

// Print-mode settings of a job; the first eight select the index record.
struct _TNK_HALFTONE_INFO
{
    int output_type;   // ink set
    int media_type;    // media index
    int intent_type;   // document type (colour reproduction)
    int cm_sub_type;   // colour-management sub-type
    int ht_type;       // 3 ordered dither, 5/6 hybrid error diffusion
    int h_resolution;  // output resolution, horizontal
    int v_resolution;  // output resolution, vertical
    int bit_per_color; // 1, 2 or 34
    int ht_sub_type;   // always 0
    int h_expansion;   // horizontal replication of input pixels
    int v_expansion;   // always 1
};

struct _TNK_COLOR_ADJUST_INFO
{
    int gamma;      // -1 none
    int brightness; // 0 none
    int contrast;
    int saturation;
    int r_strength;
    int g_strength;
    int b_strength;
};

struct _TNK_MCTP_ADJUST_INFO
{
    int circle_x;
    int circle_y;
    int mono_gamma; // 220 default
    int mono_brightness;
    int mono_contrast;
    int shadow_tonality;
    int highlight_tonality;
    int max_od;
    int highlight_point;
};

// Optional job settings; the byte blocks are copied by the engine at creation.
struct _TNK_OPTION_INFO
{
    _TNK_COLOR_ADJUST_INFO color_adj; // colour adjustment
    _TNK_MCTP_ADJUST_INFO mctp_adj;   // monochrome-tone adjustment
    const uint8_t* printer_id;        // correction-id block or null
    const uint8_t* calib_table;       // calibration table block or null
    int multi_duty[12];               // per-ink duty, 1024 = 100 %
    const uint8_t* user_spec_color;   // user colour table block or null
    int clear_flag;                   // LUT set 0 clears the clear ink
    int intchg_intent_type;           // second intent, -1 none
    int intchg_clear_flag;            // LUT set 1 clears the clear ink, -1 none
    // Bytes the caller holds behind each block pointer (the parameter's element count). The engine
    // copies a block only when the length in its own header fits inside this count.
    uint32_t printer_id_size;
    uint32_t calib_table_size;
    uint32_t user_spec_color_size;
};

typedef void* (*TNK_CALLOC_FUNC)(size_t count, size_t size);
typedef void (*TNK_FREE_FUNC)(void* p);
typedef void* (*TNK_GETRES_FUNC)(void* user, uint32_t* size, int32_t id, int32_t kind);
typedef void (*TNK_FREERES_FUNC)(void* user, void* bytes);
typedef void* (*TNK_MEMCPY_FUNC)(void* dst, const void* src, size_t n);
typedef void* (*TNK_MEMSET_FUNC)(void* p, int value, size_t n);
typedef int (*TNK_MEMCMP_FUNC)(const void* a, const void* b, size_t n);
typedef char* (*TNK_STRCPY_FUNC)(char* dst, const char* src);
typedef int (*TNK_STRCMP_FUNC)(const char* a, const char* b);
typedef int (*TNK_STRNCMP_FUNC)(const char* a, const char* b, size_t n);
typedef size_t (*TNK_STRLEN_FUNC)(const char* s);
typedef int (*TNK_ATOI_FUNC)(const char* s);

// The caller's services: the engine takes memory, resources and string functions only from here.
struct _TNK_CALLBACK_FUNC
{
    TNK_CALLOC_FUNC calloc_func;   // zero-filling allocation (count, size)
    TNK_FREE_FUNC free_func;       // release
    TNK_GETRES_FUNC getres_func;   // resource bytes by id, or null
    TNK_FREERES_FUNC freeres_func; // hands resource bytes back
    void* user;                    // handed to the two resource slots
    TNK_MEMCPY_FUNC memcpy_func;
    TNK_MEMSET_FUNC memset_func;
    TNK_MEMCMP_FUNC memcmp_func;
    TNK_STRCPY_FUNC strcpy_func;
    TNK_STRCMP_FUNC strcmp_func;
    TNK_STRNCMP_FUNC strncmp_func;
    TNK_STRLEN_FUNC strlen_func;
    TNK_ATOI_FUNC atoi_func;
};

// Intent codes, one byte per pixel.
enum : uint8_t {
    INTENT_LUT_SET1 = 0x01,         // low two bits equal to 1: LUT set 1
    INTENT_USER_COLOR = 0x04,       // user colour
    INTENT_KEEP_UNDER_WHITE = 0x10, // keep the under-white ink of an empty pixel
};
constexpr uint8_t INTENT_LUT_SET_MASK = 0x03;

// Colour codes with engine roles.
constexpr int TNK_COLOR_CLEAR = 10; // the clear ink
constexpr int TNK_COLOR_W = 16;     // the W ink of white print

// Resource kinds handed to the get-resource callback.
enum TnkResourceKind : int32_t {
    TNK_RES_INDEX = 0,
    TNK_RES_LUT = 1,
    TNK_RES_SML = 2,
    TNK_RES_RATE = 3,
    TNK_RES_CONFIG = 4,
    TNK_RES_DITHER_SWITCH = 5,
    TNK_RES_DITHER = 6,
    TNK_RES_DITHER_OFFSET = 7,
};
