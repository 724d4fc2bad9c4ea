// Function interface of the tone library: colour conversion and halftoning of band lines, one tone
// context per handle. The render plug-in fills the set-up and per-call blocks; the library fills
// the output block and reads the render plug-in's parameters through GET_VALUE_FUNC.
#pragma once

#include "QxrnHost.h"

#define HTIF_INK_NUM_MAX 20 // planes and inks per block

// Tone modes of HT_INIT_PARAM_ST::ht_mode.
#define HTIF_MODE_HALFTONE 3            // colour conversion and binarization
#define HTIF_MODE_INK_AMOUNT 0x10000001 // colour conversion only (8-bit ink amounts)

extern "C" {

// Set-up of one tone context (one conversion of a page, one worker).
typedef struct
{
    void* m_getValueParam;                      // host parameter table, first argument of the callback
    GET_VALUE_FUNC m_getValueFunc;              // parameter callback
    int reserved0;                              // 0
    int reserved1[4];                           // -1 each
    int reserved2;                              // 0
    int ht_image_info_num;                      // images of the page
    int ht_conv_info_num;                       // conversions of the page
    tagQXRN_BASE_INFO* ht_base_info;            // page description
    tagQXRN_IMAGE_INFO* ht_image_info;          // images
    tagQXRN_CONVERT_INFO* ht_conv_info;         // conversions
    int ht_conv_index;                          // the conversion this context serves
    int ht_ccc_info_num;                        // colour-convert-channel selectors
    tagQXRN_COLOR_CONVERT_CH_INFO* ht_ccc_info; // the selectors
    int ht_input_img_is_white;                  // the image lists channel code 102
    int cmm_subtype_proper;                     // layer sub-type of the conversion
    char* ht_err_str;                           // the context's 2048-byte error text area
    CLog* ht_log;                               // host diagnostic log
    int ht_mode;                                // HTIF_MODE_*
} HT_INIT_PARAM_ST;

// One band slice of one conversion.
typedef struct
{
    unsigned char* inputData[HTIF_INK_NUM_MAX]; // plane pointers at the slice's first line
    int inputChNum;                             // planes
    int bpl;                                    // bytes per input line
    int h_data_size;                            // band width in output pixels
    int width;                                  // band width in output pixels
    int height;                                 // input lines of the slice
    int xOffset;                                // band left in image pixels
    int yOffset;                                // first input line of the slice (absolute)
    int yExpand;                                // output lines per input line
    tagQXRN_RECT clipRect;                      // printable part, absolute input pixels and lines
    int cccNum;                                 // selector planes
    int ccc_yOffset;                            // band top of the selector planes
    tagQXRN_BANDBMP_INFO_2* cccBandBmp;         // selector band bitmaps
} HT_DO_PARAM_ST;

// Output of one call: planes of one ink each, inkOffset bytes apart.
typedef struct
{
    unsigned char* outputData;     // set by the caller
    int bufferHeight;              // set by the caller; 0 is taken as 2
    int outputLineNum;             // lines written
    int outputHeadNum;             // heads (1)
    int outputLineSize;            // bytes of one line of all inks
    int vPos;                      // output line of the first line written
    int inkNum;                    // inks written
    int inkCode[HTIF_INK_NUM_MAX]; // their codes
    int inkOffset;                 // bytes from one ink's plane to the next
} HT_DO_OUTPUT_ST;

// Termination block: passed zeroed, not read.
typedef struct
{
    int reserved;
} HT_TERM_PARAM_ST;

typedef int (*HTIF_INITIALIZE)(void** handle, HT_INIT_PARAM_ST* param);
typedef int (*HTIF_STARTPAGE)(void* handle, int* sw);
typedef int (*HTIF_GETINKBUFFERSIZE)(void* handle, unsigned* size, int lines, int inks);
typedef int (*HTIF_GETOUTPUTBUFFERSIZE)(void* handle, unsigned* size, int lines, int inks);
typedef int (*HTIF_GETVPOSITION)(void* handle, int* line);
typedef int (*HTIF_SETVPOSITION)(void* handle, int line);
typedef int (*HTIF_GETUNPROCESSEDLINENUM)(void* handle, int* lines);
typedef int (*HTIF_DOCONVERTCOLOR)(void* handle, HT_DO_PARAM_ST* param, HT_DO_OUTPUT_ST* out);
typedef int (*HTIF_DOHALFTONE)(void* handle, HT_DO_PARAM_ST* param, HT_DO_OUTPUT_ST* out);
typedef int (*HTIF_REMAIND)(void* handle, HT_DO_OUTPUT_ST* out);
typedef int (*HTIF_ENDPAGE)(void* handle);
typedef int (*HTIF_TERMINATE)(void* handle, HT_TERM_PARAM_ST* param);
typedef int (*HTIF_REINITCHECK)(void* handle, HT_INIT_PARAM_ST* param, int* need);
typedef int (*HTIF_GETDOUBLEGAMMA)(void* handle, int count, int* dg0, int* dg255);
typedef int (*HTIF_GETOUTBUFSIZEINHTBUF)(void* handle, int* size, int* lines);
typedef int (*HTIF_GETPROCESSLINE)(void* handle, int* lines);
typedef int (*HTIF_GETINKORDER)(void* handle, int* ink_num, signed char** order);
typedef int (*HTIF_GETMSSHTINFO)(void* handle, int* mssht, int* head_num);

int HTIF_Initialize(void** handle, HT_INIT_PARAM_ST* param);
int HTIF_StartPage(void* handle, int* sw);
int HTIF_GetInkBufferSize(void* handle, unsigned* size, int lines, int inks);
int HTIF_GetOutputBufferSize(void* handle, unsigned* size, int lines, int inks);
int HTIF_GetVPosition(void* handle, int* line);
int HTIF_SetVPosition(void* handle, int line);
int HTIF_GetUnprocessedLineNum(void* handle, int* lines);
int HTIF_DoConvertColor(void* handle, HT_DO_PARAM_ST* param, HT_DO_OUTPUT_ST* out);
int HTIF_DoHalftone(void* handle, HT_DO_PARAM_ST* param, HT_DO_OUTPUT_ST* out);
int HTIF_Remaind(void* handle, HT_DO_OUTPUT_ST* out);
int HTIF_EndPage(void* handle);
int HTIF_Terminate(void* handle, HT_TERM_PARAM_ST* param);
int HTIF_ReInitCheck(void* handle, HT_INIT_PARAM_ST* param, int* need);
int HTIF_GetDoubleGamma(void* handle, int count, int* dg0, int* dg255);
int HTIF_GetOutBufSizeInHtBuf(void* handle, int* size, int* lines);
int HTIF_GetProcessLine(void* handle, int* lines);
int HTIF_GetInkOrder(void* handle, int* ink_num, signed char** order);
int HTIF_GetMsshtInfo(void* handle, int* mssht, int* head_num);
}
