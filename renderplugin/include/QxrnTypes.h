// Structures and error words of the render plug-in's function interface, shared with the
// tone and weave libraries that receive the page description.
#pragma once

#include <stdexcept>
#include <string>

extern "C" {

// Pixel rectangle; right and bottom are exclusive.
typedef struct tagQXRN_RECT
{
    int left;   // first column
    int top;    // first row
    int right;  // column after the last
    int bottom; // row after the last
} QXRN_RECT;

// One band: its rectangle in image pixels and the printable part relative to it.
typedef struct tagQXRN_AREA_INFO
{
    tagQXRN_RECT band_rect; // band extent in image pixels
    tagQXRN_RECT clip_rect; // printable part, relative to band_rect
} QXRN_AREA_INFO;

// One interleaved band bitmap per image.
typedef struct tagQXRN_BANDBMP_INFO
{
    unsigned char* p_bits;   // first byte of the band's first row
    int bytes_for_next_line; // row stride in bytes
    int area_info_index;     // the area this bitmap belongs to
} QXRN_BANDBMP_INFO;

// One band given as plane pointers per image.
typedef struct tagQXRN_BANDBMP_INFO_2
{
    unsigned char** pp_bits; // one plane pointer per data channel
    int bytes_for_next_line; // row stride in bytes
    int area_info_index;     // the area this bitmap belongs to
} QXRN_BANDBMP_INFO_2;

// One input image of a page.
typedef struct tagQXRN_IMAGE_INFO
{
    int image_res_x;          // horizontal resolution in dpi
    int image_res_y;          // vertical resolution in dpi
    int image_size_x;         // width in pixels
    int image_size_y;         // height in pixels
    int data_type;            // 1/-1 RGB, 2/-2 CMYK, 3/-3 ink direct, 4/-4 mono, 8 pre-halftoned
    int data_ch_num;          // number of channel codes
    int* p_data_ch_code;      // channel codes
    int bytes_for_next_pixel; // pixel stride in bytes (-1/-2: 1/2 bits for pre-halftoned input)
} QXRN_IMAGE_INFO;

// A parameter override for one conversion.
typedef struct tagQXRN_CUSTOM_PARAM
{
    int id;         // public value id
    int num;        // number of values
    int* the_value; // the values
} QXRN_CUSTOM_PARAM;

// One colour conversion.
typedef struct tagQXRN_CONVERT_INFO
{
    int image_index;                      // the image converted
    int out_ink_num;                      // number of output ink codes
    int* p_out_ink_code;                  // output inks (single codes or group codes)
    int color_reproduction;               // colour-reproduction intent
    int custom_param_num;                 // number of custom parameters
    tagQXRN_CUSTOM_PARAM* p_custom_param; // the custom parameters
} QXRN_CONVERT_INFO;

// One output layer of a page.
typedef struct tagQXRN_OUT_GROUP_INFO
{
    int out_ink_num;       // inks of the layer, 0 = all inks of the print mode
    int* p_out_ink_code;   // the layer's ink codes
    int use_conv_num;      // conversions feeding the layer
    int* p_use_conv_index; // indexes into the page's conversion array
} QXRN_OUT_GROUP_INFO;

// A colour-convert-channel selector.
typedef struct tagQXRN_COLOR_CONVERT_CH_INFO
{
    int image_index;                // the selector image (channel code 17)
    int color_conv_index_value_num; // number of (conversion, value) pairs
    int* p_conv_info_index;         // conversion indexes
    int* p_color_conv_ch_value;     // selector values 0-255
} QXRN_COLOR_CONVERT_CH_INFO;

// The page description.
typedef struct tagQXRN_BASE_INFO
{
    int paper_size_id;                                   // paper size id
    int paper_size_x;                                    // paper width in pixels
    int paper_size_y;                                    // paper height in pixels
    int out_group_info_num;                              // number of output layers, 0 = one with all inks
    tagQXRN_OUT_GROUP_INFO* p_out_group_info;            // the layers
    int color_conv_ch_info_num;                          // number of selectors
    tagQXRN_COLOR_CONVERT_CH_INFO* p_color_conv_ch_info; // the selectors
} QXRN_BASE_INFO;

// The caller's output callbacks, by spool type; each returns 0 for a failure.
// Types 0 and 1: printer command bytes (type 1 with the output phase).
typedef int (*QXRN_SPOOL_FUNC)(void* user, signed char* data, int length);
typedef int (*QXRN_SPOOL_FUNC_PHASE)(void* user, signed char* data, int length, int phase);
// Types 2 (ink amounts) and 3 (halftoned planes): one plane per ink of a band's layer.
typedef int (*QXRN_PLANE_FUNC)(void* user, signed char** pp_data, int ink_num, int* p_ink_order,
                               tagQXRN_RECT* p_data_rect, int bit_per_pixel, int bytes_for_next_line,
                               int layer_number);
}

// Main codes of the 32-bit error word (bits 24-31).
enum : int {
    QXRN_OK = 0,
    QXRN_ERR_SEQUENCE = 0x01000000,
    QXRN_ERR_BUFFER_SIZE = 0x02000000,
    QXRN_ERR_PARAM_OUTRANGE = 0x03000000,
    QXRN_ERR_PARAM_NOT_SUPPORT = 0x04000000,
    QXRN_ERR_FILE = 0x05000000,
    QXRN_ERR_FILE_OPEN = 0x06000000,
    QXRN_ERR_FILE_READ = 0x07000000,
    QXRN_ERR_FILE_WRITE = 0x08000000,
    QXRN_ERR_MEMORY = 0x09000000,
    QXRN_ERR_PARAM = 0x0A000000,
    QXRN_ERR_RESOURCE = 0x0C000000,
    QXRN_ERR_OUTPUT = 0x0D000000,
    QXRN_ERR_UNKNOWN = 0x7F000000,
};

// Source field of the error word (bits 16-23).
enum : int {
    QXRN_SRC_TONE = 0x00100000,
    QXRN_SRC_WEAVE = 0x00200000,
    QXRN_SRC_PMI = 0x00300000,
    QXRN_SRC_COMMAND = 0x00400000,
    QXRN_SRC_INI = 0x00500000,
    QXRN_SRC_TDFF = 0x00600000,
};

// The most bytes one parameter value holds: a command template renders every value whole, and a
// longer one is refused (QXRN_ERR_PARAM_OUTRANGE).
enum : int { QXRN_MAX_VALUE_BYTES = 16 << 20 };

inline int QxrnMainCode(int word)
{
    return static_cast<int>(static_cast<unsigned>(word) & 0xFF000000u);
}

// Internal exception of the render plug-in: a domain error carrying a full error word.
class QxrnException : public std::domain_error
{
public:
    QxrnException(int code, const std::string& what) : std::domain_error(what), m_code(code) {}
    int GetCode() const { return m_code; }

private:
    int m_code;
};
