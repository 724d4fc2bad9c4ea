// The model resource module: reads resource 256 (single or split form) for one unit and paper
// source into the four records the pass-weave modules read.
#pragma once

#include "Irac.h"

#include <cstdint>
#include <vector>

namespace wl {

enum : std::int32_t {
    RSC_ERR_INSTANCE = 101,
    RSC_ERR_RECORD = 102,
    RSC_ERR_NO_MODEL = 103,
    RSC_ERR_COMPRESSED = 105,
    RSC_ERR_NO_SUBRESOURCE = 106,
    // A read past the resource's end, a negative count, a count past its room or an entry whose
    // declared size differs from its fields.
    RSC_ERR_DAMAGED = 107,
    // A value the engine divides by (or walks with) is zero or out of range.
    RSC_ERR_DIVISOR = 108,
    RSC_ERR_RATES = 112,
    RSC_ERR_FLAG_TABLE = 115,
    RSC_ERR_NOZZLES = 116,
    RSC_ERR_OVERLAP = 117,
    RSC_ERR_CORE_TABLE = 122,
    RSC_ERR_CYCLE = 135,
    RSC_ERR_INK_CODES = 136,
    RSC_ERR_INK_OFFSETS = 137,
    RSC_ERR_LOGIC_LIST = 140,
    RSC_ERR_INK_PAIR = 141,
    RSC_ERR_UNIT_BYTES = 150,
    RSC_ERR_ENTRIES = 151,
    RSC_ERR_LAYER_INK = 152,
    RSC_ERR_MASK_INDEX = 153,
    RSC_ERR_ENTRY_RECORD = 154,
    RSC_ERR_HEAD_BYTES = 159,
    RSC_ERR_NOZZLE_ROWS = 162,
    RSC_ERR_SWITCH = 163,
    RSC_ERR_OFFAREA = 164,
    RSC_ERR_NO_UNIT = 165,
    RSC_ERR_PAPER_SOURCE = 166,
    RSC_ERR_LOGICS = 172,
    RSC_ERR_LAYERS = 173,
    RSC_ERR_LOGIC_TABLES = 174,
    RSC_ERR_LAYER_ARRAYS = 175,
    RSC_ERR_NO_LOGIC = 176,
    RSC_ERR_NULL_PASS = 177,
    RSC_ERR_REMAP = 183,
    RSC_ERR_NO_COMMAND = 184,
    RSC_ERR_HEADER = 190,
    RSC_ERR_SERIAL = 196,
};

// Logic slots of a unit entry: 0 normal printing, 1-3 the other logics.
constexpr int kLogicSlots = 4;

struct MLES_HEAD_INFO
{
    std::int16_t head_num;                        // heads
    std::vector<std::int16_t> nozzle_num;         // nozzles of each head (times the row count)
    std::vector<std::int16_t> overlap_nozzle_num; // overlap between head i and i+1
};

struct MLES_NULL_PASS_INFO
{
    std::int32_t count;                // entries
    std::vector<std::int16_t> kinds;   // null-pass kind of each entry
    std::vector<std::int32_t> numbers; // null-pass number of each entry
    std::int32_t kind10_count;         // entries of kind 10
    std::int32_t other_count;          // entries of any other kind
    // The numbers of the entries of kind 10 and of kind 2, ascending, each once.
    std::vector<std::int32_t> kind10_numbers, kind2_numbers;
};

struct MLES_NOZZLE_RANGE
{
    std::int16_t first; // first nozzle of the step (1-based)
    std::int16_t last;  // last nozzle of the step
};

struct MLES_LAYER
{
    std::int16_t kind;                           // layer kind
    std::int32_t start_position;                 // rasters
    std::int32_t end_position;                   // rasters
    std::int16_t step_num;                       // steps of one cycle
    std::vector<std::int16_t> feed;              // feed after each step (rasters)
    std::vector<MLES_NOZZLE_RANGE> nozzle_range; // nozzles used by each step
    std::int16_t list_1_num;
    std::vector<std::int16_t> list_1;
    std::int16_t list_2_num;
    std::vector<std::int16_t> list_2;
    std::int16_t pol_flag;            // POL numbers present
    std::vector<std::int16_t> pol_no; // POL number of each step
};

struct MLES_PATTERN
{
    std::int16_t length;                 // elements of each table
    std::vector<std::int16_t> tables[4]; // pattern C uses three
};

struct MLES_LOGIC_RESOURCE
{
    std::int32_t id;           // logic id in the resource
    std::int16_t nozzle_pitch; // rasters between adjacent nozzles
    std::int16_t start_offset; // rasters
    std::int32_t layer_num;
    std::vector<MLES_LAYER> layers;
    std::int16_t offset_table_num;
    std::vector<std::int16_t> offset_table;
    std::uint16_t logic_flags;
    std::uint16_t zero_margin_flags;
    MLES_NULL_PASS_INFO null_pass_info;
    std::int16_t extra_value_1;
    std::int16_t extra_value_2;
    MLES_PATTERN pattern_a;
    MLES_PATTERN pattern_b;
    MLES_PATTERN pattern_c;
};

struct RSCS_LAYER_INK_TABLE
{
    std::int16_t value;                 // first i16 of the table
    std::int16_t count;                 // n
    std::vector<std::uint8_t> head_ink; // head ink code of each entry
    std::vector<std::uint8_t> colour;   // colour code of each entry
    std::vector<std::int16_t> layer;    // layer number of each entry
};

struct MLES_RESOURCE
{
    std::int16_t ink_num;
    std::vector<std::uint8_t> ink_code;
    std::int16_t logic_index[kLogicSlots]; // position in the logic table, -1 none
    std::int16_t logic_num;
    std::vector<MLES_LOGIC_RESOURCE> logics;
    MLES_HEAD_INFO head;
    std::vector<std::int16_t> ink_position_rate;
    std::int16_t offarea_top_length;
    std::int16_t offarea_bottom_length;
    std::vector<std::int16_t> ink_nozzle_offset; // rasters, one per ink
    std::int16_t length_unit;
    std::int16_t v_resolution;
    std::int16_t mir_entry_num;
    std::int32_t head_top_position;
    std::int16_t source_mode;
    std::uint8_t ink_correction;
    std::uint8_t ink_pair_enable;
    std::int32_t bottom_length;
    std::int32_t auto_bottom_range;
    const RSCS_LAYER_INK_TABLE* layer_ink_table; // null when absent
    std::uint8_t dummy_pass_enable;
    std::uint8_t dummy_pass_mode;
    std::int32_t unit_flags;
    std::uint16_t source_flags;
    std::int32_t switching_position;
    std::int32_t switching_method;
    std::int32_t switching_offset;
    std::int32_t minimum_length;
    std::int32_t prebuffer_position;
};

struct ICMS_ENTRY
{
    std::uint16_t flags;
    std::int16_t n;
    std::vector<std::int16_t> values; // n values when (flags & 0x420C) is 0
    std::int16_t word_40;             // flags 0x40: {i16, u8, u8}
    std::uint8_t bytes_40[2];
    std::int16_t words_4000[3]; // flags 0x4000
    std::int16_t word_200;      // flags 0x200: {i16, u8}
    std::uint8_t byte_200;
};

struct ICMS_MATRIX
{
    std::int16_t row_length; // bytes per row
    std::int16_t row_count;
    std::vector<std::uint8_t> bytes;
};

struct ICMS_CYCLE_TABLE
{
    std::int16_t head;
    std::int16_t m;
    std::vector<std::int16_t> first;  // m values
    std::vector<std::int16_t> second; // m x overlap count values
};

struct ICMS_SWITCH_RECORD
{
    std::int32_t values[3];
    std::int16_t passes; // switching happens on multiples of this pass count
    std::int16_t q;
    std::vector<std::uint8_t> bytes;
};

struct ICMS_NOZZLE_ROW_TABLE
{
    std::uint8_t kind;
    std::int16_t row_count;
    std::vector<std::uint8_t> rows; // heads x inks x row count bytes
};

struct ICMS_OFFAREA_TABLE
{
    std::int16_t value;
    std::int16_t count;
    std::vector<std::int16_t> entries;
};

struct ICMS_RESOURCE
{
    std::int16_t repeat_base;
    std::int16_t v_resolution;
    std::int16_t bit_length;
    std::int16_t mir_entry_num;
    std::int16_t length_unit;
    std::int32_t top_skip;
    std::int32_t bottom_skip;
    const MLES_HEAD_INFO* head_info; // the logic-engine record's head section
    std::int16_t entry_num;
    std::vector<ICMS_ENTRY> entries;
    std::vector<std::int32_t> word_table_1, word_table_2, word_table_3;
    std::vector<std::uint8_t> byte_table_1, byte_table_2, byte_table_3, byte_table_4, byte_table_5;
    std::vector<ICMS_MATRIX> matrix_table_1, matrix_table_2;
    std::int16_t unit_byte_num;
    std::vector<std::uint8_t> unit_bytes;
    bool has_cycle_table, has_switch_record, has_nozzle_row_table, has_offarea_table;
    ICMS_CYCLE_TABLE cycle_table;
    ICMS_SWITCH_RECORD switch_record;
    ICMS_NOZZLE_ROW_TABLE nozzle_row_table;
    ICMS_OFFAREA_TABLE offarea_table;
    std::int32_t unit_value_1;
    std::int32_t unit_value_2;
    std::vector<std::uint8_t> ink_pair_table; // 8 bytes when present
    std::int16_t ink_num;
    std::vector<std::uint8_t> ink_code_table;
    std::uint8_t no_compress_buffer;
    std::int32_t head_height;
    std::int16_t core_pair_num;
    std::vector<std::uint8_t> core_pair_first;
    std::vector<std::uint8_t> core_pair_second;
    std::uint16_t source_flags;
    std::int16_t overlap_num;
    const RSCS_LAYER_INK_TABLE* layer_ink_table; // null when absent
    std::int16_t mask_group_num;
    std::vector<std::int16_t> mask_index_table;
    std::int32_t head_byte_num;
    std::vector<std::uint8_t> head_bytes;
};

struct QXCS_COLOUR_REMAP
{
    std::int16_t count;
    std::vector<std::uint8_t> from;
    std::vector<std::uint8_t> to;
};

constexpr int kInitBytes = 256;

struct QXCS_RESOURCE
{
    std::uint8_t dot_size;
    std::uint8_t print_method;
    std::int16_t init_byte_num;
    std::uint8_t init_bytes[kInitBytes];
    std::int16_t base_resolution;
    std::int16_t h_resolution;
    std::int16_t v_resolution;
    std::int8_t rle_param;
    std::uint8_t bit_length;
    const QXCS_COLOUR_REMAP* colour_remap; // null when absent
    std::uint16_t command_flags;
};

struct RBMS_RESOURCE
{
    std::int16_t repeat_base;
    std::int16_t bit_length;
    std::int16_t overlap_num;
    std::int16_t repeat_div;
};

struct RSCS_WORKAREA;
typedef RSCS_WORKAREA RSC_INSTANCE_DEF;

// Builds the records for identifier's unit and paper source; bit 2 (4) of instruction is the
// no-buffering flag. Every resource is fetched with its size and every read is bounded by it.
std::int32_t RSC_Constructor(RSC_INSTANCE_DEF** out, IRACS_IDENTIFIER* identifier, QXF_COMMON* common,
                             std::int32_t instruction);
void RSC_Destructor(RSC_INSTANCE_DEF* instance);
std::int32_t RSC_GetICMResourceData(RSC_INSTANCE_DEF* instance, ICMS_RESOURCE** out);
std::int32_t RSC_GetMLEResourceData(RSC_INSTANCE_DEF* instance, MLES_RESOURCE** out);
std::int32_t RSC_GetESCResourceData(RSC_INSTANCE_DEF* instance, QXCS_RESOURCE** out);
std::int32_t RSC_GetRBMResourceData(RSC_INSTANCE_DEF* instance, RBMS_RESOURCE** out);
std::int32_t RSC_isPXCLBufferingResourceEnabled(RSC_INSTANCE_DEF* instance);

} // namespace wl
