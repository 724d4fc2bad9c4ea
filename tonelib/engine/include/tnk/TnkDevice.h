// Device images of a job: the self-describing chunk image ("slut") for a device that converts and
// screens itself, and the RH header record with its blocks for a device-side halftoning unit. Both
// are written in two passes over one writer: a size pass without output, then the write pass.
#pragma once

#include "tnk/TnkApi.h"
#include "tnk/TnkHtData.h"

// Cursor of the two-pass writers. In the size pass `pos` is null and only the byte counts add up;
// in the write pass nothing is written past `end`, and a write that would pass it sets `overflow`.
struct _TnkWriteCursor
{
    uint8_t* pos; // next byte to write, null while only counting
    uint8_t* end; // end of the buffer
    int overflow; // a write did not fit
};

// Write 4, 2, 1 bytes little-endian or n zero bytes and advance; each returns its byte count.
uint32_t TNKWriteLe4Byte(_TnkWriteCursor* c, uint32_t v);
uint32_t TNKWriteLe2Byte(_TnkWriteCursor* c, uint32_t v);
uint32_t TNKWrite1Byte(_TnkWriteCursor* c, uint32_t v);
uint32_t TNKWrite0(_TnkWriteCursor* c, uint32_t n);
void TNKWriteLe2ByteCore(uint8_t* at, uint32_t v);
// The 8-byte chunk header {tag, length} at `at` (nothing when null); returns 8.
uint32_t TNKWriteSlutHeader(uint8_t* at, uint32_t tag, uint32_t length);
// Padding to the next multiple of 4 and of 2.
uint32_t TNKGetBurySizeAlign4(uint32_t size);
uint32_t TNKGetBurySizeAlign2(uint32_t size);

// One chunk: reserves the header, writes the payload through `payload` (a callable taking the cursor
// and returning the payload's byte count, or -1 when it cannot be written), pads the payload with
// zeros to a multiple of 4 and writes the header with the padded length in front. Returns the
// chunk's byte count, or -1.
template <typename Payload> int64_t TNKWriteSlutChunk(_TnkWriteCursor* c, uint32_t tag, Payload payload)
{
    uint8_t* head = c->pos;
    TNKWrite0(c, 8);
    const int64_t body = payload(c);
    if (body < 0 || body > 0x7FFFFFF0)
        return -1;
    const uint32_t pad = TNKGetBurySizeAlign4(static_cast<uint32_t>(body));
    TNKWrite0(c, pad);
    if (head && !c->overflow)
        TNKWriteSlutHeader(head, tag, static_cast<uint32_t>(body) + pad);
    return 8 + body + pad;
}

// A finished image kept in the instance's memory until the instance is deleted.
struct _TnkDeviceImage
{
    uint8_t* data;   // image bytes
    uint32_t length; // byte count
};

// Detail codes of the refusals these builders add to the ones of the parts they call.
constexpr int TNK_SLUT_ERR_LUT_INKS = 7153;   // LUT colour count differs from the output colour count
constexpr int TNK_SLUT_ERR_MCTP_GRID = 7154;  // MCTP table of fewer than 256 tones
constexpr int TNK_SLUT_ERR_TWO_PASSES = 7155; // the write pass differs from the size pass
constexpr int TNK_RH_ERR_LUT_SHAPE = 7215;    // LUT colour count or resource grid the blocks cannot hold
constexpr int TNK_RH_ERR_TWO_PASSES = 7216;   // a block's write pass differs from its size pass

// ---- Chunk image ------------------------------------------------------------------------------

// The image of the job's data; null with the failing part's detail (7151/7152 for the duty block).
// `calib` holds the two calibration duty sets (value kinds 768 and 769).
_TnkDeviceImage* TNKCreatePXCL3Data(const _ResourceReadInfo* rc, const _TnkHtRequest* req,
                                    const _TNK_HALFTONE_INFO* ht, const _TNK_OPTION_INFO* option,
                                    const int (*calib)[12], const _TNK_CALLBACK_FUNC* cb,
                                    const _ColorManageInfo* cm, _MemoryManageInfo* mem, const char* marker);
int TNKDeletePXCL3Data(_TnkDeviceImage* image, _MemoryManageInfo* mem);
// Assembles the image from a working set (slices, SML and order-2 dither managers); writes only when
// `out` holds a buffer. Returns the byte count, 0 on failure.
uint32_t CreateSlutResource(_TnkWriteCursor* out, const _PXCL2DataInfo* set, const _ResourceReadInfo* rc,
                            int G, const _ColorManageInfo* cm, int ink_set, int bit_per_color, int lut_type,
                            TNK_MEMCPY_FUNC copy);
// Chunk tags of an output colour code: SML, dither offset, dither index of area 0 (areas 1 and 2
// follow); false for a code without tags.
bool TNKGetSlutTags(int code, uint32_t* sml, uint32_t* offset, uint32_t* index0);

// ---- RH header record -------------------------------------------------------------------------

constexpr int TNK_RH_INKS = 8;

// A byte block of the RH image (16-bit values little-endian).
struct _TnkRHBlock
{
    uint8_t* data; // null when absent
    uint32_t size;
};

struct _TnkRHUbecParam
{
    uint16_t block_w, block_h; // cells of a block
    uint16_t blocks_h;         // blocks across
    uint16_t blocks_v;         // blocks down
    uint16_t shift_h, shift_v;
    uint16_t encode_num; // E
    uint16_t post_num;   // P
    uint8_t cells;       // block_w x block_h
};

struct _TnkRHHeader
{
    uint16_t ink_num;                     // P
    int16_t dither_x_offset[TNK_RH_INKS]; // per halftone plane
    uint8_t ink_flag[TNK_RH_INKS];        // 0xFF for error-diffusion jobs
    uint8_t lut_set_num;
    _TnkRHBlock pre_pos;            // LUT set 0's pre table (256 x 16-bit)
    _TnkRHBlock calib[TNK_RH_INKS]; // per output ink
    uint16_t grid_num;              // 64, or 256 for MCTP
    _TnkRHBlock pre_lut[2], additional[2], gray[2], encode[2], decode[2], grid_pos[2], lut[2], mctp_ramp[2];
    // Dither.
    uint8_t matrix_num;
    uint8_t matrix_of_plane[TNK_RH_INKS];
    uint16_t matrix_w[4], matrix_h[4], matrix_shift_h[4];
    _TnkRHBlock mask[4];
    // SML: table number per output ink and LUT set, one dot-rate block per number.
    uint8_t sml_num;
    uint8_t sml_of_ink[2][TNK_RH_INKS];
    uint8_t sml_rate_flag[TNK_RH_INKS];
    _TnkRHBlock dot_rate[TNK_RH_INKS];
    // UBEC.
    uint8_t ubec_num;
    _TnkRHUbecParam ubec[4];
    _TnkRHBlock ubec_encode[4], ubec_pre_decode[4], ubec_post_decode[4], ubec_order[4];
};

struct _TnkRHDescriptor
{
    int zero;
    uint8_t output_codes[TNK_RH_INKS];
    int dg0, dg255; // double gamma of the resource LUT
    int lut_dim;    // dimension of the resource LUT
    int grid_num;   // 64
    uint8_t lut_codes[TNK_RH_INKS];
    int ink_num;
    int duty[TNK_RH_INKS];
};

struct _TnkRHData
{
    _TnkRHHeader header;
    _TnkRHDescriptor descriptor;
    uint32_t size; // all blocks plus 600
};

// `values` holds the calibration duty sets and the additional LUTs (value kinds 1280/1281).
_TnkRHData* TNKCreateRHData(const _ResourceReadInfo* rc, const _TNK_HALFTONE_INFO* ht,
                            const _TNK_OPTION_INFO* option, const _SET_VALUE_PARAM_INFO* values,
                            const _TNK_CALLBACK_FUNC* cb, const _ColorManageInfo* cm, _MemoryManageInfo* mem,
                            const char* marker);
int TNKDeleteRHData(_TnkRHData* data, _MemoryManageInfo* mem);
// Dot-rate classification of one table of `levels` x 3 rates (0-3).
int TNKCheckSMLDotRate(const int* rates, int levels, int form);

// The images a job start kept in the instance (null when not built); for tests and tools only, since
// no engine operation returns them.
const _TnkDeviceImage* TNKGetDeviceResImageForTest(TNK_HANDLE in);
const _TnkRHData* TNKGetDeviceDataImageForTest(TNK_HANDLE in);
