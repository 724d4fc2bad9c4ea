// The binarize controller and the every-colour binarizer: per-job mode choice, data attachment, page
// switch positions and error-row reset, and the line driver over colours and heads.
#pragma once

#include "tnk/TnkBinarize.h"
#include "tnk/TnkBinarizeRuntime.h"
#include "tnk/TnkHtData.h"
#include "tnk/TnkTypes.h"

// Takes a job from halftone settings to packed dot planes. A controller wraps one every-colour
// record, which holds the mode of each colour, the shared dither record, the hybrid records and
// the runtime tables; calls on the controller are checked and passed on to it. The order is
// create, attach the data set, build the hybrid records if the job uses error diffusion, set the
// switch positions, then binarize lines. Hybrid building follows attachment because it reads the
// SML tables attached there.
struct _BinarizeEveryColorInfo
{
    // Indices at or past the job's halftone colour count hold 0, and the line driver fails if it
    // meets a 0 below that count.
    int mode[12];                      // per halftone index: 1 dither, 2 hybrid, 0 none
    _BinarizeDitherInfo* dither;       // the job's dither record
    _BinarizeHybridEDInfo* hybrid[12]; // per halftone index, hybrid colours only
    _RuntimeDitherInfo* runtime_dither;
    _RuntimeSmlInfo* runtime_sml;
    // Kept as a pointer, not a copy, so the colour manager must outlive this record.
    const _ColorManageInfo* cm;
    _DataShiftInfo* data_shift;
    // 1 means one level per grade in the SML tables; the driver treats other values as three.
    int bit_per_color; // 1, 2 or 34
};

// Operations return 1 and queries 0 when type does not hold the expected value.
struct _BinarizeControlInfo
{
    int type; // 1
    _BinarizeEveryColorInfo* every;
};

struct HybridEdModeRow
{
    int output_type; // -1 ends the table
    // Only used to fill mode; the lookup reads mode alone.
    int n;           // halftone indices below n are binarized by error diffusion
    int mode[12];
};
// 44 output types and the end row. Numbers are not contiguous (11 has no row), so search by
// output_type, never index by it.
extern const HybridEdModeRow hybridEdMode[45];

// 0 accepts the type, 1 rejects it.
int TNKCheckHtType(int htType);
int TNKGetBinarizeMode(int outputType, int htType, int index);

_BinarizeEveryColorInfo* TNKCreateBinarizeEveryColor(int htType, int outputType, int hRes, int vRes,
                                                     int bitPerColor, int mode, int sampleSize,
                                                     const _ColorManageInfo* cm, _MemoryManageInfo* mem);
int TNKSetBinarizeEveryColorData(_BinarizeEveryColorInfo* rec, const _PXCL2DataInfo* set,
                                 const _ColorManageInfo* cm, _MemoryManageInfo* mem);
int TNKCreateBinarizeEveryColorHybridED(_BinarizeEveryColorInfo* rec, int outputType, int hRes, int vRes,
                                        int mode, int sampleSize, int bitPerColor, int htType,
                                        const _IntermediateInfo* interm, _RandNumInfo* rnd,
                                        _MemoryManageInfo* mem);
// operation 0 creates the switch record, 1 resets it. Returns 0 on success.
int TNKSetBnrzEvrClrSwitchPos(_BinarizeEveryColorInfo* rec, const int* positions, int operation,
                              _MemoryManageInfo* mem);
// planes is ordered by head, then line, then halftone colour; v is the position of the first line.
int TNKBinarizeEveryColor(_BinarizeEveryColorInfo* rec, _IntermediateInfo* interm, _RandNumInfo* rnd,
                          uint8_t* const* planes, int* generate, int lineCount, int v, const void* mctpLut);
int TNKResetErrorBufferBinarizeEveryColor(_BinarizeEveryColorInfo* rec, _RandNumInfo* rnd);
int TNKGetBnrzEvrClrDthThreshAddition(const _BinarizeEveryColorInfo* rec);
int TNKGetBnrzEvrClrUsingUBECTable(const _BinarizeEveryColorInfo* rec);
int TNKGetBnrzEvrClrDthDataType(const _BinarizeEveryColorInfo* rec);

_BinarizeControlInfo* TNKCreateBinarizeController(const _TNK_HALFTONE_INFO* ht,
                                                  const _TNK_OPTION_INFO* option, int mode, int lineWidth,
                                                  int sampleSize, const _ColorManageInfo* cm,
                                                  _MemoryManageInfo* mem);
int TNKSetBinarizeData(_BinarizeControlInfo* ctl, const _PXCL2DataInfo* set, const _ColorManageInfo* cm,
                       _MemoryManageInfo* mem);
int TNKSetHybridEDBinarize(_BinarizeControlInfo* ctl, const _TNK_HALFTONE_INFO* ht, int mode, int sampleSize,
                           const _ColorManageInfo* cm, const _IntermediateInfo* interm, _RandNumInfo* rnd,
                           _MemoryManageInfo* mem);
int TNKSetHtSwitchPos(_BinarizeControlInfo* ctl, const int* positions, int operation, _MemoryManageInfo* mem);
int TNKResetBnrzErrorBuffer(_BinarizeControlInfo* ctl, _RandNumInfo* rnd);
int TNKBinarize(_BinarizeControlInfo* ctl, _IntermediateInfo* interm, _RandNumInfo* rnd,
                uint8_t* const* planes, int* generate, int lineCount, int v, const void* mctpLut);

int TNKGetBnrzSmlGradNum(const _BinarizeControlInfo* ctl);
int TNKIfUseDth(const _BinarizeControlInfo* ctl);
int TNKGetBnrzDthOrder(const _BinarizeControlInfo* ctl);
int TNKGetBnrzDthThreshAddition(const _BinarizeControlInfo* ctl);
int TNKGetBnrzDthDataBytes(const _BinarizeControlInfo* ctl);
int TNKGetBnrzDthDataType(const _BinarizeControlInfo* ctl);
int TNKGetBnrzDthThreshUpdatePixel(const _BinarizeControlInfo* ctl);
int TNKIfUseUBEC(const _BinarizeControlInfo* ctl);
int TNKGetBnrzUBECBlockSize(const _BinarizeControlInfo* ctl);
int TNKGetBnrzUBECEncodeStep(const _BinarizeControlInfo* ctl);
int TNKIfExecUBECSmlCalib(const _BinarizeControlInfo* ctl);
int TNKGetBnrzUBECTableType(const _BinarizeControlInfo* ctl);
