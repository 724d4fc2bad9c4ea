// The band transform: collects a page's dot lines into bands of L lines per ink plane, trims blank
// bytes at both ends and emits each band plane by plane as raster commands.
#pragma once

#include "Encoder.h"
#include "Irac.h"
#include "passweave/Mle.h"
#include "resource/Rsc.h"
#include "resource/StrResource.h"

#include <cstdint>

namespace wl {

enum : std::int32_t {
    STM_ERR_MEMORY = 601,
    STM_ERR_NULL = 602,
    STM_ERR_JOB_VALUE = 603,
    STM_ERR_COLOUR_LIST = 604,
    STM_ERR_PLANE_TABLES = 605,
    STM_ERR_MASK_TABLE = 606,
    STM_ERR_PAGE_ARGUMENT = 609,
    STM_ERR_BIT_LENGTH = 610,
    STM_ERR_COLOUR = 611,
    STM_ERR_TABLE_NULL = 612,
    STM_ERR_TABLE_ENTRY = 614,
    STM_ERR_RECORD_NULL = 615,
    STM_ERR_RECORD = 616,
    STM_ERR_WIDTH = 617,
    STM_ERR_DRAW_STATE = 618,
    STM_ERR_PAGE_STATE = 621,
    STM_ERR_END_STATE = 623,
    STM_ERR_PAGE_BUFFERS = 625,
    STM_ERR_NO_HEAD = 630,
    STM_ERR_NO_LOGIC = 631,
    STM_ERR_LAYER_COUNT = 632,
    STM_ERR_INK_COUNT = 633,
    STM_ERR_LIST_NULL = 634,
    STM_ERR_BASE_CODE = 635,
    STM_ERR_FORM = 636,
};

// States of a job.
enum : std::int32_t { STM_JOB = 1, STM_PAGE = 2, STM_DRAW_ERROR = 3, STM_PAGE_ERROR = 4 };

constexpr int kMaxPlanes = 32;

struct StmInstance : IRAC_ENGINE
{
    IRACS_IDENTIFIER identifier;
    IRACS_PRINTDATA_INFO printData;
    std::int32_t instruction;
    QXF_COMMON table;
    std::int32_t state;
    std::int32_t bitLength; // 0 until set
    std::int8_t form;       // raster-header form: 0 short, 1 long
    std::uint32_t unitRaster;
    std::int32_t setLength;
    // Fixed at the first page.
    bool pageBuffers;
    std::int32_t pad;       // P
    std::int32_t lineBytes; // S
    std::int32_t bandBytes; // B
    // Per page.
    std::int32_t origin; // O
    std::int32_t byteOffset;
    std::int32_t bitShift;
    std::uint8_t* colours; // printer colour code per plane
    std::uint8_t* bands[kMaxPlanes];
    std::int32_t* starts[kMaxPlanes];
    std::int32_t* trails[kMaxPlanes];
    std::uint32_t* masks; // bit j: plane j has data in that band line
    std::uint8_t* blank;  // S zero bytes
    std::int32_t linesTaken;
    std::int32_t bandStart;
    std::int32_t drawError; // code of the draw that failed the page
    StrResource* str;
    QxcEncoder* encoder;
    // With instruction 0x10: the model resource, its core record and the logic engine.
    RSC_INSTANCE_DEF* rsc;
    ICMS_RESOURCE* core;
    MLE_INSTANCE_DEF* mle;
    IRACS_OPTION option;
    std::int8_t shift[kMaxPlanes];
    bool schedule;             // the logic engine's page is open
    std::int32_t switching[2]; // answer of SWITCHING_POSITION
};

std::int32_t STM_Constructor(StmInstance** out, IRACS_IDENTIFIER* identifier, IRACS_PRINTDATA_INFO* printData,
                             IRACS_OPTION* option, IRACS_VALUE* value, QXF_COMMON* table);
void STM_Destructor(StmInstance* stm);
std::int32_t STM_StartPage(StmInstance* stm, std::int32_t leftOffset, std::int8_t* inkCodes);
std::int32_t STM_DrawRasterData(StmInstance* stm, IRACS_RASTERDATA* raster);
std::int32_t STM_EndPage(StmInstance* stm);
std::int32_t STM_GetValue(StmInstance* stm, std::int32_t kind, void* answer);
std::int32_t STM_SetValue(StmInstance* stm, std::int32_t kind, void* value);

} // namespace wl
