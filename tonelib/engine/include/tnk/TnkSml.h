// Dot-size resources: SML (dot sizes, weights and rates per level), rate (two-point correction
// lines), configuration 991 (correction-id positions), and the caller's calibration table and
// correction-id blocks. Every parser takes the byte count and checks each offset against it.
#pragma once

#include "tnk/TnkColorManager.h"
#include "tnk/TnkMemory.h"

struct _SmlColorInfo
{
    const uint8_t* rates; // rate values of every dot size and level
    int max_value;
    int rate_size;    // bytes per rate value (2)
    int grad_num;     // levels
    int dot_num;      // dot sizes, at most 6
    int weight[6];    // ink weight of each size (stored / 10)
    int dbg0, dbg255; // double gamma
};

struct _SmlResParseInfo
{
    int color_num;
    int code[12]; // -1 beyond the count
    _SmlColorInfo color[12];
};

struct _RateParseInfo
{
    const uint8_t* res;
    uint32_t size;
    int entry_num;
    int columns;
};

struct _CfgResParseInfo
{
    const uint8_t* res;
    uint32_t size;
    int pos_size; // 2 for version 3, 1 for version 2
    uint32_t weave_list, inkset_list, mode_table;
};

struct _ClbTblParseInfo
{
    const uint8_t* block; // null on failure
    int table_num;
};

struct _CrctIdParseInfo
{
    int id_num;
    const uint8_t* ids;
};

_SmlResParseInfo* TNKCreateSmlResParser(const uint8_t* res, uint32_t size, TNK_STRNCMP_FUNC strncmpf,
                                        _MemoryManageInfo* mgr);
int TNKDeleteSmlResParser(_SmlResParseInfo* p, _MemoryManageInfo* mgr);
int TNKGetSmlGradNum(const _SmlResParseInfo* p, int code);
int TNKGetSmlMaxValue(const _SmlResParseInfo* p, int code);
int TNKGetSmlDotNum(const _SmlResParseInfo* p, int code);
int TNKGetSmlDotWeight(const _SmlResParseInfo* p, int code, int k);
int TNKGetSmlGenerateRate(const _SmlResParseInfo* p, int code, int k, int level);
int TNKGetSmlDoubleGamma0(const _SmlResParseInfo* p, int code);
int TNKGetSmlDoubleGamma255(const _SmlResParseInfo* p, int code);
// Offset held by entry `number` of the index table at `table` (kind, count, entry size, entries); 0 outside.
uint32_t GetIndexTableDataOffset(const uint8_t* table, int number);

_RateParseInfo* TNKCreateRateResParser(const uint8_t* res, uint32_t size, TNK_STRNCMP_FUNC strncmpf,
                                       _MemoryManageInfo* mgr);
int TNKDeleteRateResParser(_RateParseInfo* p, _MemoryManageInfo* mgr);
int TNKGetCorrectValue(const _RateParseInfo* p, int code, int column, int v);
int TNKGetRateData2Point(const _RateParseInfo* p, int* out, int code, int column);

_CfgResParseInfo* TNKCreateCfgResParser(const uint8_t* res, uint32_t size, TNK_STRNCMP_FUNC strncmpf,
                                        _MemoryManageInfo* mgr);
int TNKDeleteCfgResParser(_CfgResParseInfo* p, _MemoryManageInfo* mgr);
int TNKGetIdPosSize(const _CfgResParseInfo* p);
const uint8_t* TNKSearchCorrectMode(const _CfgResParseInfo* p, int outputType, int bits, const char* weave,
                                    const char* inkSet, TNK_STRNCMP_FUNC strncmpf);
// out: count, then up to 4 positions.
void TNKGetCorrectOffset(int* out, const uint8_t* record, int colour, int dotIndex, int posSize,
                         const _ColorManageInfo* cm);

_ClbTblParseInfo TNKCreateClbTblParser(const uint8_t* block, uint32_t size);
const uint8_t* TNKSearchCalibTable(const _ClbTblParseInfo* p, int code);
int TNKGetCalibData(const uint8_t* table, int i);

_CrctIdParseInfo TNKCreateCrctIdParser(const uint8_t* block, uint32_t size);
int TNKIsCrctIdAllZero(const _CrctIdParseInfo* p);
int TNKGetCrctId(const _CrctIdParseInfo* p, int position);
