// The module interface of the weave engines: the IRACS_ records, the platform function table through
// which the modules take memory, output and resources, the module code ranges and the IRAC_ calls.
#pragma once

#include <cstdint>

// Engine kinds, stored in the first byte of an engine instance.
enum : std::uint8_t { IRAC_KIND_PASSWEAVE = 0, IRAC_KIND_BAND = 1 };

// Instruction word of the job options.
enum : std::int32_t {
    IRAC_INSTRUCTION_PASSWEAVE_OFF = 4,
    IRAC_INSTRUCTION_BAND = 8,
    IRAC_INSTRUCTION_LOGIC = 0x10,
};

// Value kinds of IRAC_GetValue / IRAC_SetValue.
enum : std::int32_t {
    IRAC_GET_BRS_STARTJOB = 0,
    IRAC_GET_BRS_STARTPAGE = 1,
    IRAC_GET_LFP_STARTPAGE = 2,
    IRAC_GET_MIR = 3,
    IRAC_GET_COLORCODE = 4,
    IRAC_GET_DOTSIZE = 5,
    IRAC_GET_MINIMUM_LENGTH = 6,
    IRAC_GET_SWITCHING_POSITION = 7,
    IRAC_GET_USE_HEAD = 8,
    IRAC_GET_PREBUFF_RASTER = 9,
    IRAC_GET_LAYERS_INKCODE = 100,
    IRAC_SET_UNITRASTER = 0,
    IRAC_SET_LENGTH = 1,
    IRAC_SET_BITLEN = 2,
    IRAC_SET_ESCI_FORM = 100,
};

// Resource ids of the weave resource file.
enum : std::int32_t { IRAC_RESOURCE_MODEL = 256, IRAC_RESOURCE_BAND = 768 };

struct IRACS_IDENTIFIER
{
    std::uint8_t unit_no;      // unit number (0)
    std::int32_t paper_source; // paper source (0)
};

struct IRACS_PRINTDATA_INFO
{
    std::int32_t h_size;  // bytes of one raster line of one ink plane
    std::int32_t length;  // page length in raster lines
    std::int16_t ink_num; // ink planes
};

struct IRACS_OPTION
{
    std::int16_t correction;  // 0
    std::int8_t* p_shift;     // one shift value per ink plane, all 0
    std::int32_t instruction; // flag word: 8 band transform
};

struct IRACS_VALUE
{
    std::int16_t offarea_top;    // written at job start
    std::int16_t offarea_bottom; // written at job start
};

struct IRACS_RASTERDATA
{
    std::uint8_t** p_buffers;     // one line pointer per line of the record
    std::int32_t next_ink_offset; // bytes from one ink plane to the next
    std::int16_t v_size;          // lines in the record
    std::int32_t v_position;      // page line of the first line
};

struct IRACS_LAYERS_INKCODE
{
    std::int32_t in_layer_num;      // layers
    std::int32_t in_base_ink_num;   // base inks per layer
    std::int8_t* p_in_base_ink;     // base codes 0..31
    std::int16_t in_layers_ink_num; // length of the result list
    std::int8_t* p_out_layers_ink;  // layered codes, layer-major
};

// Answers of the zero-margin value kinds 0 and 1.
struct ZEROS_IRAC_INFO
{
    std::int32_t CorrectLowerPosition; // rasters; INT32 maximum: none
    std::int32_t StartRaster;          // first raster of the page
    std::int32_t PositioningGap;       // rasters
    std::uint8_t Upper;                // a zero-margin top part exists
    std::uint8_t Lower;                // a zero-margin bottom part exists
    std::uint8_t AutoLower;            // an auto-lower logic exists
};

// Answer of kind 7: the halftone mask switching positions.
struct IRACS_SWITCHING_POSITION
{
    std::int32_t num;                   // 2
    std::int32_t* p_switching_position; // start and end, owned by the engine
};

// Answer of kind 8: which heads the model uses.
struct IRACS_USE_HEAD
{
    std::int32_t num;       // bytes
    std::uint8_t* p_enable; // one byte per head, owned by the model resource
};

// Answer of kind 2: the page-start values of the long-format paper path.
struct IRACS_LFP_INIT_INFO
{
    std::int32_t top_skip;
    std::int32_t bottom_skip;
    std::int32_t nozzle_end_position;
    std::int32_t head_offset; // current position less the head top position
    std::int32_t extended;    // 1 when function bit 14 is on
};

// Answer of kind 4: the printer colour codes of the unit. The caller sets the array and its room.
struct IRACS_PXCL_COLORCODE
{
    std::int16_t num;          // codes (written)
    std::uint8_t* p_colorcode; // caller's array
    std::int16_t room;         // bytes the array holds
};

// The platform function table: 19 slots in this order.
struct QXF_COMMON
{
    void* (*IRAC_QXF_malloc)(std::uint32_t size);
    void* (*IRAC_QXF_realloc)(void* p, std::uint32_t size);
    void (*IRAC_QXF_free)(void* p);
    void* (*IRAC_QXF_memcpy)(void* dst, const void* src, std::uint32_t n);
    void* (*IRAC_QXF_memmove)(void* dst, const void* src, std::uint32_t n);
    void* (*IRAC_QXF_memset)(void* p, std::int8_t value, std::uint32_t n);
    std::int32_t (*IRAC_QXF_memsearch)(const void* p, std::int32_t n);
    std::int32_t (*IRAC_QXF_memrsearch)(const void* p, std::int32_t n);
    std::int8_t (*IRAC_QXF_SendData)(void* context, const void* bytes, std::int32_t length, std::int8_t flag);
    void* sendDataContext; // the controller's raster-out record
    // Resource bytes by id and their size; null when the context is null or the resource is missing.
    void* (*IRAC_QXF_GetResource)(void* context, std::int32_t id, std::int32_t* size);
    void* resourceContext; // the resource provider (model resource module)
    void (*IRAC_QXF_FreeResource)(void* context, void* p);
    void (*IRAC_QXF_DebugLog)(const char* format, ...);
    void* unused[4];
    void* strResourceContext; // the resource provider (band-transform resource module)
};

// The decompressor's view of the platform table.
struct IRACS_DECOMPRESS_INFO
{
    void* (*malloc)(std::uint32_t size);
    void (*free)(void* p);
    void* (*memcpy)(void* dst, const void* src, std::uint32_t n);
    void* (*memset)(void* p, std::int8_t value, std::uint32_t n);
};

// An engine instance; its first byte is the engine kind.
struct IRAC_ENGINE
{
    std::uint8_t kind;
};

// Module codes (0 success).
enum : std::int32_t {
    IRAC_ERR_START_PAGE_NULL = 1,
    IRAC_ERR_END_PAGE_NULL = 2,
    IRAC_ERR_DRAW_NULL = 3,
    IRAC_ERR_SET_VALUE = 20,
    IRAC_ERR_GET_VALUE = 22,
    IRAC_ERR_VALUE_STATE = 55,
    IRAC_ERR_SET_STATE = 59,
    IRAC_ERR_UNIT_RASTER = 81,
    IRAC_ERR_LENGTH = 82,
    IRAC_ERR_ARGUMENT = 801,
    IRAC_ERR_GET_KIND = 803,
    IRAC_ERR_SET_KIND = 804,
    IRAC_ERR_ENGINE_KIND = 805,
    IRAC_ERR_LAYERS_ON_CORE = 806,
};

// The name the controller logs for a module code's range.
const char* IracModuleName(std::int32_t code);

std::int32_t IRAC_StartJob(IRAC_ENGINE** out, IRACS_IDENTIFIER* identifier, IRACS_PRINTDATA_INFO* printData,
                           IRACS_OPTION* option, IRACS_VALUE* value, QXF_COMMON* table);
void IRAC_EndJob(IRAC_ENGINE* engine);
std::int32_t IRAC_StartPage(IRAC_ENGINE* engine, std::int32_t leftOffset, std::int8_t* inkCodes);
std::int32_t IRAC_EndPage(IRAC_ENGINE* engine);
std::int32_t IRAC_DrawData(IRAC_ENGINE* engine, IRACS_RASTERDATA* raster);
std::int32_t IRAC_GetValue(IRAC_ENGINE* engine, std::int32_t kind, void* answer);
std::int32_t IRAC_SetValue(IRAC_ENGINE* engine, std::int32_t kind, void* value);

// Decompressor of the model resource.
std::int32_t IRAC_GetResourceDataSize(const std::uint8_t* bytes, std::uint32_t size, std::uint32_t* out);
std::int32_t IRAC_DecompressResource(const std::uint8_t* src, std::uint32_t srcSize, std::uint8_t* dst,
                                     std::uint32_t dstSize, const void* idCode,
                                     const IRACS_DECOMPRESS_INFO* info);
