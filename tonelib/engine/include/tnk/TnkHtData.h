// The halftone data set of a job: per intent the LUT slice, primary and secondary SML data managers,
// dither data manager and UBEC data manager, plus the user colour table; and the values the
// engine's caller sets before a job.
#pragma once

#include "tnk/TnkDthData.h"
#include "tnk/TnkLutColor.h"
#include "tnk/TnkSmlData.h"
#include "tnk/TnkUbecData.h"

// White-print parameters: 41 ints, then the colour and white reduction curves (256 ints each).
struct _TNK_COLOR_CVT_W_PRINT_PARAM
{
    int value[41];
    int* color_curve;
    int* white_curve;
};

struct _TnkAdditionalLutCopy
{
    int length;
    uint8_t* data;
};

// Values set through the engine's set-value call.
struct _SET_VALUE_PARAM_INFO
{
    int calib_mdf[2][12]; // kinds 768 and 769: per output colour duty, 1024 = 100 %
    _TNK_COLOR_CVT_W_PRINT_PARAM w_print;
    int pd_upper[2][12]; // kinds 256 and 257: pattern-dither upper per halftone colour, 0 none
    int under_white;     // kind 258
    _TnkAdditionalLutCopy additional[2]; // kinds 1280 and 1281
};

// What the halftone controller asks of the data: LUT by conversion mode, dither and UBEC by the
// binarizer's queries.
struct _TnkHtRequest
{
    int use_lut;
    int lut_type; // 3, 4, 17
    int lut_grid; // 64, 32, 256
    int grid_info_type;
    int cvt_mode;  // 1, 2, 4, 5, 6
    int sml_grade; // expected SML gradation count
    int use_dither;
    _TnkDthLayout dither;
    int use_ubec;
    int ubec_step;
    int ubec_sml_calib;
    int ubec_table_type;
};

// The option defaults: no colour or tone adjustment, duty 1024, no blocks, no second intent.
void TNKSetDefaultOption(_TNK_OPTION_INFO* option);
// Set values as an instance starts them: both calibration duty sets from the option's multi_duty,
// no pattern-dither limits, the white-print defaults.
void TNKInitSetValueParam(_SET_VALUE_PARAM_INFO* values, const _TNK_OPTION_INFO* option);

// The calibration duty sets (kinds 768 and 769) apply when both hold at most 4096 for every output
// colour (*apply); otherwise the option's multi_duty must be a duty-factor block. 0, or the answer of
// TNKCheckDutyFactorParam: 1 not such a block, 2 a duty outside 128..8192.
int TNKCheckCalibDutySets(const int (*calib)[12], const int* multi_duty, const _ColorManageInfo* cm,
                          const char* marker, bool* apply);

// The request of a job with this input type and intent type; 1 when no conversion mode fits.
int TNKGetHtRequest(int input_type, int intent_type, _TnkHtRequest* out);

struct _PXCL2DataInfo
{
    _PXCL2LutSlcInfo* lut[2];
    _PXCL2SmlDataMgrInfo* sml[2];
    _PXCL2SmlDataMgrInfo* sml2[2];
    _PXCL2DthDataMgrInfo* dth[2];
    _PXCL2UBECDataMgrInfo* ubec[2];
    uint32_t* user; // packed user colour table, or null
};

// Byte count of an option data block as its own header gives it (0 for null or a refused form).
uint32_t TNKGetOptionBlockSize(const uint8_t* block,
                               int kind); // kind 0 printer_id, 1 calib_table, 2 user_spec_color

_PXCL2DataInfo* TNKCreatePXCL2Data(const _ResourceReadInfo* rc, const _TnkHtRequest* req,
                                   const _TNK_HALFTONE_INFO* ht, const _TNK_OPTION_INFO* option,
                                   const _SET_VALUE_PARAM_INFO* values, const _TNK_CALLBACK_FUNC* cb,
                                   const _ColorManageInfo* cm, _MemoryManageInfo* mem, const char* marker);
int TNKDeletePXCL2Data(_PXCL2DataInfo* set, _MemoryManageInfo* mem);
// Primary and secondary SML data managers of each intent (halftone info hts[i]) into the set, with
// the option's calibration table and correction ids, and the calibration duty sets applied when
// `calib` is given. 0, or 1 when a manager reports an error or a duty set cannot be applied.
int TNKCreateSmlDataMgrs(_PXCL2DataInfo* set, const _ResourceReadInfo* rc, int intents, int grade,
                         int lut_flag, const _TNK_HALFTONE_INFO* hts, const _TNK_OPTION_INFO* option,
                         const int (*calib)[12], const _ColorManageInfo* cm, _MemoryManageInfo* mem);
_PXCL2LutColorDataInfo* TNKGetLut3DData(const _PXCL2DataInfo* set, int intent);
_PXCL2LutColorDataInfo* TNKGetLut4DData(const _PXCL2DataInfo* set, int intent);
void* TNKGetLutMCTPData(const _PXCL2DataInfo* set, int intent);
_PXCL2SmlDataMgrInfo* TNKGetSmlDataMgr(const _PXCL2DataInfo* set, int intent, int kind);
_PXCL2DthDataMgrInfo* TNKGetDthDataMgr(const _PXCL2DataInfo* set, int intent);
const uint32_t* TNKGetLutUserData(const _PXCL2DataInfo* set);
int TNKCheckCoordinationSml(const _PXCL2DataInfo* set, int intent);
