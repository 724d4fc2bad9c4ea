// Pass masks: which dots of a raster line a nozzle prints in a pass. Generated offset tables, fixed
// masks, mask patterns of the four kinds, the mask selection table, reading positions, the mask
// choice per nozzle line and the masking of a line.
#pragma once

#include "Mle.h"
#include "resource/Rsc.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace wl {

enum : std::int32_t {
    ICM_ERR_SELECTION_RECORD = 26,
    ICM_ERR_SELECTION_TABLE = 27,
    ICM_ERR_FIXED_MASK = 34,
    ICM_ERR_LEVEL_PATTERN = 36,
    ICM_ERR_CUMULATIVE_PATTERN = 38,
    ICM_ERR_THRESHOLD_PATTERN = 48,
    ICM_ERR_OFFSET_1B = 49,
    ICM_ERR_OFFSET_2B = 50,
    ICM_ERR_PERMUTATION = 51,
    ICM_ERR_BITMAP_ROWS = 75,
    ICM_ERR_BITMAP_PATTERN = 76,
    ICM_ERR_READING_TABLE = 77,
    ICM_ERR_RECORDS = 78,
    ICM_ERR_FIXED_KIND = 91,
    // A mask entry that names a threshold matrix or bitmap the resource does not hold, or whose
    // matrix has no rows.
    ICM_ERR_MASK_ENTRY = 92,
};

// Kind bits of a mask entry's flag word.
enum : std::uint16_t {
    ICM_MASK_LEVEL = 0x0003,      // level rotation (bit 0 one-byte, bit 1 two-byte offsets)
    ICM_MASK_CUMULATIVE = 0x000C, // cumulative rotation (bit 2 one-byte, bit 3 two-byte)
    ICM_MASK_FIXED = 0x0030,      // fixed mask
    ICM_MASK_THRESHOLD = 0x0040,
    ICM_MASK_BITMAP = 0x0200,
    ICM_MASK_PATTERN = 0x024F,    // any pattern kind
    ICM_MASK_READ_FIXED = 0x2000, // reading start shifted by the nozzle row's offset
    ICM_MASK_READ_PASS = 0x8000,  // reading start shifted by the pass number's offset
};

// The mask patterns of one mask entry.
struct ICMS_DIS_POL_MASK
{
    std::int16_t entry = -1;     // mask entry, -1 free
    std::int32_t width = 0;      // bytes per row
    std::int32_t height = -1;    // rows per group, -1 until built
    std::int32_t group_size = 0; // width x height
    std::vector<std::uint8_t> a; // A pattern (row groups back to back)
    std::vector<std::uint8_t> b; // B pattern
};

// The mask selection table: mask entry per row (mask group) and column (ink), -1 none.
struct ICMS_CRPM_INFO
{
    std::int16_t rows = 0;
    std::int16_t columns = 0;
    std::int16_t extra = 0;          // extra records for transition patterns
    std::vector<std::int16_t> table; // rows x columns
};

// Reading offsets of the current nozzle line and the reading table (one byte per head and group).
struct ICMS_POLMASK_READINGPOSITION
{
    std::int16_t first_pass = 0;     // first mask, by pass
    std::int16_t first_fixed = 0;    // first mask, fixed
    std::int16_t second_pass = 0;    // second mask, by pass
    std::int16_t second_fixed = 0;   // second mask, fixed
    std::int16_t rows = 0;           // heads
    std::int16_t columns = 0;        // ink groups
    std::vector<std::uint8_t> table; // rows x columns bytes
};

// The masking operation a nozzle line takes.
enum : std::uint8_t { ICM_MASKING_NONE = 0, ICM_MASKING_POL = 1, ICM_MASKING_POLPOL = 2 };

struct ICMS_POLMASK_WORK
{
    std::int16_t fixed_kind = 0;                // 0 none, 1 fixed masks
    const std::int16_t* fixed_levels = nullptr; // the fixed entry's level list
    std::int16_t complement = 0;                // complement of the first level
    std::int32_t record_num = 0;
    std::vector<ICMS_DIS_POL_MASK> records;
    std::unique_ptr<ICMS_CRPM_INFO> selection;
    std::int16_t mask_row = 0; // row group of the current ink
    ICMS_POLMASK_READINGPOSITION reading;
    bool has_reading_table = false;
    std::uint8_t reading_flag = 0; // an entry reads with an offset
    const std::uint8_t* first_mask = nullptr;
    const std::uint8_t* second_mask = nullptr;
    std::int32_t first_width = 0;
    std::int32_t second_width = 0;
    std::int16_t first_start = 0;
    std::int16_t second_start = 0;
    // Fixed A and B masks (one word per overlap plane), kept beside the work in the main record.
    std::vector<std::uint32_t> fixed_a;
    std::vector<std::uint32_t> fixed_b;
    std::uint8_t masking = ICM_MASKING_NONE; // current operation
    // Generated tables (used when the resource has none).
    std::vector<std::uint8_t> offset_1b;
    std::vector<std::uint8_t> offset_2b;
    std::vector<std::uint8_t> permutation; // the resource's reading permutation, else generated
};

// The page facts the masks need.
struct ICMS_POLMASK_PAGE
{
    bool per_ink = false;                      // one selection column per page ink (function bit 7)
    bool layers = false;                       // codes from the layer ink table (function bit 6)
    std::int16_t ink_num = 0;                  // page inks
    const std::uint8_t* ink_codes = nullptr;   // page ink codes
    std::int16_t group_num = 0;                // ink groups (reading-table columns)
    const std::uint8_t* group_codes = nullptr; // code of each group (head 0's of each group's heads)
    std::int16_t group_code_step = 1;          // group_codes entries per group
    const std::int16_t* group_ink = nullptr;   // a page ink of each group (for its offset rank)
    std::int16_t group_ink_step = 1;           // group_ink entries per group (its members)
    std::int16_t head_num = 0;                 // heads (reading-table rows)
};

// Generated tables.
std::int32_t ICM_Alloc_OffsetTable_1B(std::vector<std::uint8_t>* out);
std::int32_t ICM_Alloc_OffsetTable_2B(std::vector<std::uint8_t>* out);
std::int32_t ICM_Alloc_ReadingPermutation(std::vector<std::uint8_t>* out);

// Fixed masks at job start, and their shift by a page origin's sub-byte pixel offset.
std::int32_t ICM_Alloc_POLMaskWork(ICMS_POLMASK_WORK* work, const ICMS_RESOURCE* icm);
void ICM_ShiftPOLMaskPattern(ICMS_POLMASK_WORK* work, const ICMS_RESOURCE* icm, std::int32_t pixelOffset,
                             std::int32_t repeat);

// Job-start build and page-start rebuild of the selection table and patterns.
std::int32_t ICM_Alloc_POLMaskPattern(ICMS_POLMASK_WORK* work, const ICMS_RESOURCE* icm,
                                      MLE_INSTANCE_DEF* mle, const ICMS_POLMASK_PAGE* page);
std::int32_t ICM_ReAlloc_POLMaskPattern(ICMS_POLMASK_WORK* work, const ICMS_RESOURCE* icm,
                                        MLE_INSTANCE_DEF* mle, const ICMS_POLMASK_PAGE* page);
std::int32_t ICM_Alloc_CRPMTable(ICMS_POLMASK_WORK* work, const ICMS_RESOURCE* icm, MLE_INSTANCE_DEF* mle,
                                 const ICMS_POLMASK_PAGE* page);
std::int32_t ICM_Alloc_DisPOLMask(ICMS_POLMASK_WORK* work, const ICMS_RESOURCE* icm, MLE_INSTANCE_DEF* mle);
std::int32_t ICM_SetInfo_FtransPOLMask(ICMS_POLMASK_WORK* work, const ICMS_RESOURCE* icm,
                                       MLE_INSTANCE_DEF* mle);
std::int16_t ICM_Find_POLMaskPattern(const ICMS_POLMASK_WORK* work, const ICMS_RESOURCE* icm,
                                     std::int16_t entry, std::int16_t passes);
// old: records of the previous build whose patterns may be taken over (null at job start).
std::int32_t ICM_Make_POLMaskPattern(ICMS_POLMASK_WORK* work, const ICMS_RESOURCE* icm, MLE_INSTANCE_DEF* mle,
                                     std::vector<ICMS_DIS_POL_MASK>* old);
void ICM_Free_POLMaskWork(ICMS_POLMASK_WORK* work);

// Pattern helpers.
std::int16_t ICM_Get_DisPOLMaskPatternHeight(std::int16_t unit, std::int16_t cap, std::int16_t length,
                                             const std::uint8_t* table);
void d_mask(std::int16_t bitLength, std::int32_t row, std::int32_t pixels, std::int32_t passes,
            std::int32_t threshold, std::int32_t rowLength, std::int32_t rows, std::int32_t rowStep,
            const std::uint8_t* matrix, std::uint8_t* a, std::uint8_t* b);
void ICM_Expand_BitFlagTwice(std::uint8_t x, std::uint8_t* first, std::uint8_t* second);

// Reading positions: pass < 0 counts back from the permutation's end. Result in bytes.
std::int32_t ICM_GetReadingPosition(const std::uint8_t* permutation, std::int32_t length,
                                    const ICMS_POLMASK_READINGPOSITION* reading, std::int16_t group,
                                    std::int16_t row, std::int32_t pass);
void ICM_SetReadingPositionPOLMaskInfo(ICMS_POLMASK_WORK* work, MLE_INSTANCE_DEF* mle, std::int16_t group,
                                       std::int16_t row);

// Mask choice for head nozzle first + i of the nozzle information: returns the masking operation;
// column is the ink's selection column, x the line's left edge in buffer bytes, plane the fixed
// mask's overlap plane, repeat the raster buffer's repeat number.
std::uint8_t ICM_SetMaskInfo(ICMS_POLMASK_WORK* work, const ICMS_RESOURCE* icm, const MLES_NOZZLE_INFO* info,
                             std::int32_t i, std::int16_t column, std::int32_t x, std::int32_t plane,
                             std::int32_t repeat);
// The same for a nozzle inside one of the nozzle information's overlap ranges (after ICM_SetMaskInfo).
std::uint8_t ICM_SetMaskInfo_ol(ICMS_POLMASK_WORK* work, const ICMS_RESOURCE* icm,
                                const MLES_NOZZLE_INFO* info, std::int32_t i, std::int16_t column,
                                std::int32_t x, std::int32_t plane, std::int32_t repeat);

// out[j] &= mask[(start + j) mod width] for the n bytes of out; nothing without a mask.
void ICM_AndMask(std::uint8_t* out, std::int32_t n, const std::uint8_t* mask, std::int32_t width,
                 std::int32_t start);

// out[j] = mask[(start + j) mod width] for the n bytes of out (ICM_AndMask on bytes all set); all set
// without a mask.
void ICM_CopyMask(std::uint8_t* out, std::int32_t n, const std::uint8_t* mask, std::int32_t width,
                  std::int32_t start);

// Masking a line of n bytes into out.
void ICM_Masking_RasterData_pol(const std::uint8_t* src, std::int32_t n, const ICMS_POLMASK_WORK* work,
                                std::uint8_t* out);
void ICM_Masking_RasterData_polpol(const std::uint8_t* src, std::int32_t n, const ICMS_POLMASK_WORK* work,
                                   std::uint8_t* out);
void ICM_Masking_RasterData_similar4color1(const std::uint8_t* src, std::int32_t n,
                                           const ICMS_POLMASK_WORK* work, std::uint8_t* out);
void ICM_Masking_RasterData_similar4color2(const std::uint8_t* src, std::int32_t n,
                                           const ICMS_POLMASK_WORK* work, std::uint8_t* out);
void ICM_Masking_RasterData_similar4color3(const std::uint8_t* src, std::int32_t n,
                                           const ICMS_POLMASK_WORK* work, std::uint8_t* out);

} // namespace wl
