// Binarization kernels: ordered dither and hybrid error diffusion of one ink line into packed 1- or 2-bit
// dot codes, their kernel tables and the per-job records that choose and feed them.
#pragma once

#include <cstdint>

#include "tnk/TnkDthData.h"
#include "tnk/TnkIntermediate.h"
#include "tnk/TnkMemory.h"
#include "tnk/TnkSmlData.h"

// Threshold and level scale: full value 4080; stored thresholds carry this addition.
constexpr int TNK_DTH_THRESH_ADDITION = 8192;
constexpr int TNK_LEVEL_FULL = 4080;
constexpr int TNK_LEVEL_GRADES = 256;      // grades a level table holds (three levels each for 2-bit output)
constexpr int TNK_LEVEL_GRADES_16 = 65535; // grades of an MCTP direct level table: one per 16-bit amount
constexpr int TNK_ED_FULL_DOT = 16320;
constexpr int TNK_ED_MARGIN = 30; // error-row cells on either side of the line

// levels: two level tables (LUT sets 0 and 1); only the first is read. in: 8- or 16-bit samples.
using DitherKernel = void (*)(uint8_t* out, void* reserved, const void* in, const uint8_t* intent,
                              const uint32_t* const* levels, const _PXCL2DthDataSingleInfo* matrix,
                              const int* offset, int startX, int count, int vPosition);

struct _BinarizeDitherInfo
{
    int mode;              // colour-conversion mode of the job
    int element_size;      // bytes per ink sample, 1 or 2
    DitherKernel kernel8;  // set for element size 1
    DitherKernel kernel16; // set for element size 2
};

struct DitherFuncRow
{
    int bit_per_color; // 1, 2 or 34; -1 ends the table
    DitherKernel in8;  // 8-bit samples
    DitherKernel in16; // 16-bit samples
    const char* name8; // kernel names, for tools and tests
    const char* name16;
};
extern const DitherFuncRow DitherFuncTable[4];
extern const DitherFuncRow MCTPDitherFuncTable[4];
// MCTP direct (mode 6): the level table is spread over 16-bit amounts, so 8-bit samples index it
// shifted by 8 and 16-bit samples whole, up to its last grade.
extern const DitherFuncRow MCTPDirectDitherFuncTable[4];
// The table of a colour-conversion mode: MCTP (4), MCTP direct (6) or the plain table.
const DitherFuncRow* TNKGetDitherFuncTable(int mode);

_BinarizeDitherInfo* TNKCreateBinarizeDither(int mode, int elementSize, int bitPerColor,
                                             _MemoryManageInfo* mem);
// levelSources: the colour's two level tables. 0 done or nothing to write, 1 a missing argument.
int TNKBinarizeDither(const _BinarizeDitherInfo* rec, uint8_t* out, void* reserved, const uint8_t* in,
                      const uint8_t* intent, int startX, int count, const _PXCL2DthDataSingleInfo* matrix,
                      const int* offset, const uint32_t* const* levelSources, int vPosition);
int TNKBinarizeDither16bit(const _BinarizeDitherInfo* rec, uint8_t* out, void* reserved, const uint16_t* in,
                           const uint8_t* intent, int startX, int count,
                           const _PXCL2DthDataSingleInfo* matrix, const int* offset,
                           const uint32_t* const* levelSources, int vPosition);
int TNKGetBnrzDitherDthThreshAddition(const _BinarizeDitherInfo* rec);
int TNKGetBnrzDitheMode(const _BinarizeDitherInfo* rec);
void TNKBinarizeFraction1Bit(uint8_t* out, void* reserved, uint8_t saved, int startX, int count);
void TNKBinarizeFraction2Bit(uint8_t* out, void* reserved, uint8_t saved, int startX, int count);

// A matrix the kernels can walk without leaving it: 2-byte thresholds of at most 4095 + the addition,
// width >= 4, vertical shift < height, shifts >= 0, stride >= width + 3 and every stored row present.
bool TNKCheckBinarizeMatrix(const _PXCL2DthDataSingleInfo* m);

// err: cell 30 of the error row; thr: level tables 0 and 1 of the hybrid record (512 ints).
using HybridEDKernel = void (*)(uint8_t* out, void* reserved, const uint8_t* samples, const uint8_t* intent,
                                int* err, const uint32_t* const* levels,
                                const _PXCL2DthDataSingleInfo* matrix, const int* offset, const int* thr,
                                int start, int count, int nozzle);

struct HybridEDFuncRow
{
    int dot_set;     // 0 SML, 1 ML, 2 L
    int ratio_class; // 1 1x1, 2 2x1, 3 4x1, 4 1x2; 0 ends the table
    HybridEDKernel kernel;
    const char* name;
};
extern const HybridEDFuncRow HybridEDFuncTableOut2bit[13];
extern const HybridEDFuncRow HybridEDFuncTableOut1bit[5];
extern const HybridEDFuncRow HybridEDAllEDOnlyFuncTableOut2bit[13];
extern const HybridEDFuncRow HybridEDAllEDOnlyFuncTableOut1bit[5];

struct _HybridEDErrorBuffInfo
{
    int* rows[2]; // two rows of length ints
    int length;   // line width + 60
    int current;  // 0 or 1
    int heads;    // heads that printed the colour in the last line
    int colour;   // colour code, part of the random seed
};

struct _BinarizeHybridEDInfo
{
    _HybridEDErrorBuffInfo* err;
    int level[2][256]; // table 0: dither says no dot; table 1: dither says dot
    HybridEDKernel kernel;
    int last_v; // line position of the last binarized line, -1 at creation
};

// Ratio class of a resolution pair: 1 1x1, 2 2x1, 3 4x1, 4 1x2, 0 none.
int TNKGetHybridEDRatioClass(int hRes, int vRes);
// Level tables 0 and 1 from their breakpoints.
void TNKMakeHybridEDLevelTables(int table0[256], int table1[256]);
// Fills the L cells of row with +-16 from the random words seeded with position + colour x 1031.
void TNKSeedHybridEDRow(int* row, int length, _RandNumInfo* rnd, int position, int colour);
_BinarizeHybridEDInfo* TNKCreateBinarizeHybridED(int outputType, int hRes, int vRes, int mode, int sampleSize,
                                                 int bitPerColor, int htType, int colour,
                                                 const _PXCL2SmlDataEveryColorInfo* const base[2][2],
                                                 const _IntermediateInfo* interm, _RandNumInfo* rnd,
                                                 _MemoryManageInfo* mem);
int* TNKGetHybridEDErrorBuffer(_BinarizeHybridEDInfo* rec, _RandNumInfo* rnd, int v, int head);
int TNKSwitchHybridEDErrorBuff(_BinarizeHybridEDInfo* rec, int heads);
int TNKSetHybridEDVPostion(_BinarizeHybridEDInfo* rec, int v);
int TNKSetHybridEDErrorBuffInitialValue(_BinarizeHybridEDInfo* rec, _RandNumInfo* rnd, int position);
int TNKBinarizeHybridED(const _BinarizeHybridEDInfo* rec, uint8_t* out, void* reserved, const uint8_t* in,
                        const uint8_t* intent, int* err, int start, int count,
                        const _PXCL2DthDataSingleInfo* matrix, const int* offset,
                        const uint32_t* const* levelSources, int nozzle);
