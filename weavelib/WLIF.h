// Function interface of the weave library: turns halftoned band lines into printer raster commands
// handed back through RASTER_OUT_FUNC, and writes its page values into the render plug-in's table.
#pragma once

#include "QxrnHost.h"

extern "C" {

// Output of raster command bytes: context, bytes, length, flag; the low byte of the result is
// non-zero on success.
typedef int (*RASTER_OUT_FUNC)(void* context, const char* data, int length, char flag);

// Page set-up, given at every page start.
typedef struct
{
    void* m_getValueParam;              // host parameter table
    GET_VALUE_FUNC m_getValueFunc;      // parameter callback
    int leftMargin;                     // 0
    int inkNum;                         // inks of the page
    int* hr_inkCode;                    // their codes
    signed char* ht_inkCode;            // the tone engine's order byte of each
    RASTER_OUT_FUNC rasterOut;          // output of raster command bytes
    void* rasterOutParam;               // its context
    int m_repeatModeFlg;                // repeat mode is on
    int ht_image_info_num;              // images of the page
    int ht_conv_info_num;               // conversions of the page
    tagQXRN_BASE_INFO* ht_base_info;    // page description
    tagQXRN_IMAGE_INFO* ht_image_info;  // images
    tagQXRN_CONVERT_INFO* ht_conv_info; // conversions
    char* errStr;                       // error text area
    int errStrSize;                     // its size (2048)
    CLog* log;                          // host diagnostic log
} WL_INIT_PARAM_ST;

// One band of halftoned lines.
typedef struct
{
    int inkNum;          // inks of all layers
    int inkOffset;       // bytes from one ink's lines to the next ink's
    unsigned char* data; // first line; null for a page end without data
    int size;            // line bytes of all inks
    int lineNum;         // lines
    int startLine;       // output line of the first line
    int bPageEnd;        // 1: end the page
} WL_DO_PARAM_ST;

typedef int (*WLIF_INITIALIZE)(void** handle, WL_INIT_PARAM_ST* param);
typedef int (*WLIF_DOWARPLACE)(void* handle, WL_DO_PARAM_ST* param);
typedef int (*WLIF_MOVEDOWN)(void* handle, int lines, int mode);
typedef int (*WLIF_TERMINATE)(void* handle, int mode);

int WLIF_Initialize(void** handle, WL_INIT_PARAM_ST* param);
int WLIF_DoWarpLace(void* handle, WL_DO_PARAM_ST* param);
int WLIF_MoveDown(void* handle, int lines, int mode);
int WLIF_Terminate(void* handle, int mode);
}
