// The read controller: finds the print mode's record(s) in the index resource and parses the
// resources they name, per intent; the data builders take the parsers from here.
#pragma once

#include "tnk/TnkDither.h"
#include "tnk/TnkIndex.h"
#include "tnk/TnkLut.h"
#include "tnk/TnkResource.h"
#include "tnk/TnkSml.h"

struct _ResourceReadInfo
{
    _ResMgrInfo* res;          // resource cache
    _IndexResParseInfo* index; // index parser
    int intent_num;            // 1 or 2
    _IndexInfo* info[2];       // per intent
    _LutResParseInfo* lut[2];
    _SmlResParseInfo* sml[2];  // primary
    _SmlResParseInfo* sml2[2]; // secondary, null when none
    _RateParseInfo* rate[2];   // null when none
    _DthResManageInfo* dither[2];
    _CfgResParseInfo* cfg; // resource 991, null when absent
    TNK_STRNCMP_FUNC strncmpf;
    TNK_STRCMP_FUNC strcmpf;
    TNK_ATOI_FUNC atoif;
    TNK_STRCPY_FUNC strcpyf;
    TNK_MEMCMP_FUNC memcmpf;
    TNK_STRLEN_FUNC strlenf;
    _MemoryManageInfo* mem;
};

// Whether the second intent may use another resource of the kind: 1, 0, or -1 for an unknown kind.
int TNKCheckSwitchResource(int kind);

_ResourceReadInfo* TNKCreateResReadController(const _TNK_CALLBACK_FUNC* cb, _MemoryManageInfo* mem);
int TNKFindPrintMode(_ResourceReadInfo* c, const _TNK_HALFTONE_INFO* ht, const _TNK_OPTION_INFO* option);
int TNKReadAllResource(_ResourceReadInfo* c, const _ColorManageInfo* cm);
int TNKDeleteResReadController(_ResourceReadInfo* c);
int TNKGetIntentNum(const _ResourceReadInfo* c);
_LutResParseInfo* TNKGetLutParser(const _ResourceReadInfo* c, int intent);
_RateParseInfo* TNKGetRateParser(const _ResourceReadInfo* c, int intent);
_DthResManageInfo* TNKGetDthResMgr(const _ResourceReadInfo* c, int intent);
_SmlResParseInfo* TNKGetSmlParser(const _ResourceReadInfo* c, int intent, int which);
_CfgResParseInfo* TNKGetCfgRateParser(const _ResourceReadInfo* c, int intent);
const char* TNKGetInkSetStr(const _ResourceReadInfo* c, int intent);
const char* TNKGetMicroStr(const _ResourceReadInfo* c, int intent);
int TNKGetDblGamma0(const _ResourceReadInfo* c, int intent);
int TNKGetDblGamma255(const _ResourceReadInfo* c, int intent);
int TNKGetBlackInkCode(const _ResourceReadInfo* c);
