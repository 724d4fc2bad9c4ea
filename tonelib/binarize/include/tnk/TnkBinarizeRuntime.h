// Runtime state of the binarizer: the page's dither areas, the per-line working SML tables with their
// cache, and the data-shift record (one head per colour, nozzle number = line, rate 255).
#pragma once

#include "tnk/TnkColorManager.h"
#include "tnk/TnkDthData.h"
#include "tnk/TnkMemory.h"
#include "tnk/TnkSmlData.h"

struct _DthSwitchInfo
{
    int count; // switch positions
    int* pos;  // ascending line positions; area of line v = positions not greater than v
};

struct _RuntimeDitherInfo
{
    _PXCL2DthDataMgrInfo* mgr; // dither data manager of LUT set 0
    _DthSwitchInfo* sw;        // the page's switch positions, null until the first page
};

struct _RuntimeSmlInfo
{
    const void* brs[2];                           // BRS source: always null here
    _PXCL2SmlDataMgrInfo* mgr[2][2];              // [LUT set][kind]
    _PXCL2SmlDataEveryColorInfo work[2][12];      // working SML table per LUT set and halftone index
    _PXCL2SmlDataEveryColorInfo mctp_work[2][12]; // MCTP work tables (mode 6)
    struct
    {
        int kind, rate;
    } cache[2][12]; // kind and rate the working table was last built with; -1, -1 at creation
};

#pragma pack(push, 1)
struct _DataShiftEntry
{
    uint16_t nozzle[2]; // nozzle number per head; 0xFFFF: the head does not print
    uint8_t rate[2];    // SML rate per head
};
#pragma pack(pop)

struct _DataShiftInfo
{
    int row[12]; // row index per output colour
    int line_factor;
    int last_line;
    int entry_size;       // bytes per entry; 0 in the default state
    const uint8_t* table; // entries
    _DataShiftEntry def;  // the default entry {0, 0xFFFF, 255, 0}
};

_RuntimeDitherInfo* TNKCreateRuntimeDither(_MemoryManageInfo* mem);
int TNKSetDthMgr(_RuntimeDitherInfo* rd, _PXCL2DthDataMgrInfo* mgr);
_PXCL2DthDataSingleInfo* TNKGetDthDataSingleInfo(const _RuntimeDitherInfo* rd, int v, int order);
const int* TNKGetDthOffDataSingleInfo(const _RuntimeDitherInfo* rd, int v, int order);
int TNKGetDthArea(const _RuntimeDitherInfo* rd, int v);
// positions: count, then count line positions; may be null. 1 success, 0 failure.
int TNKCreatDthSwitchInfo(_RuntimeDitherInfo* rd, const int* positions, _MemoryManageInfo* mem);
int TNKResetDthSwitchInfo(_RuntimeDitherInfo* rd, const int* positions);

_RuntimeSmlInfo* TNKCreateRuntimeSml(const void* const* brs, _MemoryManageInfo* mem);
int TNKSetSmlData(_RuntimeSmlInfo* rs, _PXCL2SmlDataMgrInfo* mgr, int set, int kind, int mode,
                  const _ColorManageInfo* cm, _MemoryManageInfo* mem);
int TNKBrsGetCorrection(const _RuntimeSmlInfo* rs, int n, const int* list);
int TNKPrepareEveryLineSml(_RuntimeSmlInfo* rs, int set, int kind);
int TNKCorrectBrs(_RuntimeSmlInfo* rs, int code, int nozzle, int set, int kind);
// levelsPerSample: 1 for 1-bit output, 3 for 2-bit; the table must hold 256 grades of that many levels in
// 0..4080.
_PXCL2SmlDataEveryColorInfo* TNKGetRnrzSmlTable(_RuntimeSmlInfo* rs, int code, int set, int kind, int rate,
                                                int mode, const void* mctpLut, const _ColorManageInfo* cm,
                                                int levelsPerSample);
const _PXCL2SmlDataEveryColorInfo* TNKGetRnrzOrgSmlTable(const _RuntimeSmlInfo* rs, int code, int set,
                                                         int kind, const _ColorManageInfo* cm);

_DataShiftInfo* TNKCreateDataShift(const void* const* source, const _ColorManageInfo* cm,
                                   _MemoryManageInfo* mem);
int TNKSetDataShiftDataShift(_DataShiftInfo* ds, const void* const* source);
int TNKDataShiftGetCorrection(const _DataShiftInfo* ds, int v);
int TNKGetUseHeadNum(const _DataShiftInfo* ds, int v, int order);
int TNKGetUseSmlRate(const _DataShiftInfo* ds, int v, int order, int head);
int TNKGetUseNozzleNumber(const _DataShiftInfo* ds, int v, int order, int head);
int TNKIsDataShiftCorrection(const _DataShiftInfo* ds);
