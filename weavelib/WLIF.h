// The weave library's function interface: the page and band blocks, the callbacks through which it
// reads and writes the render plug-in's parameter table and hands back printer command bytes, and the
// four entry points that the render plug-in binds by name.
#pragma once

#include "QxrnHost.h"
#include "lw/Export.h"

extern "C" {

// Output callback: one chunk of printer command bytes; the low byte of the result is 0 on failure.
typedef int (*RASTER_OUT_FUNC)(void* param, const char* bytes, int length, char flag);

// The page description, filled before every WLIF_Initialize.
typedef struct WL_INIT_PARAM_ST
{
    void* m_getValueParam;             // parameter table, first argument of m_getValueFunc
    GET_VALUE_FUNC m_getValueFunc;     // parameter callback
    int leftMargin;                    // left margin in units of parameter 0x200 (0)
    int inkNum;                        // base inks per layer
    int* hr_inkCode;                   // the caller's ink codes, inkNum entries (traced only)
    signed char* ht_inkCode;           // halftone ink codes 0..31, inkNum entries
    RASTER_OUT_FUNC rasterOut;         // output callback
    void* rasterOutParam;              // first argument of rasterOut
    int m_repeatModeFlg;               // repeat-mode flag; a change restarts the job
    int ht_image_info_num;             // entries of p_image_info (traced only)
    int ht_conv_info_num;              // entries of p_conv_info (traced only)
    tagQXRN_BASE_INFO* p_base_info;    // paper size and layer count
    tagQXRN_IMAGE_INFO* p_image_info;  // entry 0: image resolution and size
    tagQXRN_CONVERT_INFO* p_conv_info; // traced only
    char* err_buf;                     // the caller's error-text area (not written)
    int err_buf_size;                  // its size
    CLog* log;                         // the caller's log: trace and error lines
} WL_INIT_PARAM_ST;

// One band of halftoned dot planes.
typedef struct WL_DO_PARAM_ST
{
    int inkNum;          // ink planes in the band (base inks x layers)
    int inkOffset;       // bytes from one plane to the next
    unsigned char* data; // plane 0, line 0; null with bPageEnd 1 ends the page
    int size;            // bytes of one line over all planes; size / inkNum is the line stride
    int htLineNum;       // lines in the band
    int startLine;       // page line of the band's first line
    int bPageEnd;        // 1 with data null: end of page
} WL_DO_PARAM_ST;

typedef int (*WLIF_INITIALIZE_FUNC)(void** handle, WL_INIT_PARAM_ST* param);
typedef int (*WLIF_DOWARPLACE_FUNC)(void* handle, WL_DO_PARAM_ST* band);
typedef int (*WLIF_MOVEDOWN_FUNC)(void* handle, int lines, int position);
typedef int (*WLIF_TERMINATE_FUNC)(void* handle, int flag);

} // extern "C"

LW_EXPORT int WLIF_Initialize(void** handle, WL_INIT_PARAM_ST* param);
LW_EXPORT int WLIF_DoWarpLace(void* handle, WL_DO_PARAM_ST* band);
LW_EXPORT int WLIF_MoveDown(void* handle, int lines, int position);
LW_EXPORT int WLIF_Terminate(void* handle, int flag);
