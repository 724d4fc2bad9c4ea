// Halftone data set assembly and the halftone controller's request of a job.
#include "tnk/TnkHtData.h"

#include "tnk/TnkColorKernels.h"

namespace {

// Input types handled without a colour LUT. The range stops at 110, so 111 is refused while 112 is
// accepted.
bool DirectInput(int t)
{
    return t == 101 || (t >= 104 && t <= 110) || t == 112;
}

// Common exit of a failed build: it frees whatever the set already owns, which works because
// TNKDeletePXCL2Data skips null members. A detail of 0 leaves the error info as it is.
_PXCL2DataInfo* Fail(int detail, _PXCL2DataInfo* set, _MemoryManageInfo* mem)
{
    if (detail)
        TNKSetErrorInfo(detail);
    TNKDeletePXCL2Data(set, mem);
    return nullptr;
}

// A null pointer gives a block with null data and size 0. Otherwise the size comes from the
// block's own header, so p must point at readable header bytes.
_TnkByteBlock Block(const uint8_t* p, int kind)
{
    return _TnkByteBlock{p, TNKGetOptionBlockSize(p, kind)};
}

} // namespace

void TNKSetDefaultOption(_TNK_OPTION_INFO* o)
{
    if (!o)
        return;
    *o = _TNK_OPTION_INFO{};
    o->color_adj.gamma = -1;
    o->mctp_adj.mono_gamma = 220;
    // 1024 is the neutral duty: TNKControlInkWeightPXCL2SmlByRate computes (4 * src + 2) >> 2 for
    // it, which gives src back unchanged.
    for (int& d : o->multi_duty)
        d = 1024;
    // This value becomes the intent type of the second intent. As -1 differs from 7, that intent
    // gets no MCTP tables unless the caller sets it.
    o->intchg_intent_type = -1;
    o->intchg_clear_flag = -1;
}

// Copies the option's duties into both calibration sets, so the option must have its final duties
// before this call. With either pointer null nothing is written.
void TNKInitSetValueParam(_SET_VALUE_PARAM_INFO* v, const _TNK_OPTION_INFO* o)
{
    if (!v || !o)
        return;
    *v = _SET_VALUE_PARAM_INFO{};
    for (auto& set : v->calib_mdf)
        for (int i = 0; i < 12; ++i)
            set[i] = o->multi_duty[i];
    TNKSetTNKColorCvtWPrintParamDefaultValue(&v->w_print);
}

// Derives the job's request from the input type, with intent type 7 choosing the MCTP variant. The
// output is cleared before the types are checked, so a return of 1 leaves a cleared request. Input
// type 4 combined with intent type 7 matches no branch and is refused.
int TNKGetHtRequest(int input_type, int intent_type, _TnkHtRequest* out)
{
    if (!out)
        return 1;
    *out = _TnkHtRequest{};
    const bool mctp = intent_type == 7;
    if (input_type == 3) {
        out->cvt_mode = mctp ? 4 : 1;
        out->lut_type = mctp ? TNK_LUT_TYPE_MCTP : TNK_LUT_TYPE_3D;
        out->lut_grid = mctp ? 256 : 64;
    } else if (input_type == 4 && !mctp) {
        out->cvt_mode = 2;
        out->lut_type = TNK_LUT_TYPE_4D;
        out->lut_grid = 32;
    } else if (DirectInput(input_type)) {
        out->cvt_mode = mctp ? 6 : 5;
    } else
        return 1;
    // Direct inputs left lut_type at its cleared value, so both LUT fields follow from it and need
    // no branch of their own.
    out->use_lut = out->lut_type != 0;
    out->grid_info_type = out->use_lut ? 1 : 0;
    out->sml_grade = 256;
    out->use_dither = 1;
    out->dither = _TnkDthLayout{1, 8192, 2, 4, 1, 1};
    out->use_ubec = 0;
    out->ubec_step = 1;
    out->ubec_sml_calib = 0;
    out->ubec_table_type = 1;
    return 0;
}

// Creates the primary (kind 0) and secondary (kind 1) managers of the intents and applies the
// duties when calib is given. A null manager with result 0 means the resource has no such data and
// is accepted here; the caller decides whether it can do without.
int TNKCreateSmlDataMgrs(_PXCL2DataInfo* set, const _ResourceReadInfo* rc, int intents, int grade,
                         int lut_flag, const _TNK_HALFTONE_INFO* hts, const _TNK_OPTION_INFO* option,
                         const int (*calib)[12], const _ColorManageInfo* cm, _MemoryManageInfo* mem)
{
    const _TnkByteBlock table = Block(option->calib_table, 1), pid = Block(option->printer_id, 0);
    for (int kind = 0; kind < 2; ++kind)
        for (int i = 0; i < intents; ++i) {
            int result = 0;
            _PXCL2SmlDataMgrInfo* m =
                TNKCreatePXCL2SmlDataMgr(rc, i, kind, grade, lut_flag, &hts[i], table.data ? &table : nullptr,
                                         pid.data ? &pid : nullptr, cm, mem, &result);
            (kind ? set->sml2 : set->sml)[i] = m;
            if (result != 0 || (m && calib && TNKExecMultyDutyFactor(m, calib[i]) != 0))
                return 1;
        }
    return 0;
}

// The calibration sets count only when both are in range. If either fails, multi_duty is checked
// as a duty-factor block instead and that check's result is returned, with apply left false.
int TNKCheckCalibDutySets(const int (*calib)[12], const int* multi_duty, const _ColorManageInfo* cm,
                          const char* marker, bool* apply)
{
    *apply = TNKCheckMDFParam(calib[0], cm) == 0 && TNKCheckMDFParam(calib[1], cm) == 0;
    return *apply ? 0 : TNKCheckDutyFactorParam(multi_duty, marker);
}

// Reads a block's total size, header included, from its first bytes; an unknown kind or tag gives
// 0. For kind 0 a '0' tag is followed by a little-endian 16-bit length: bytes 0x10 0x01 give 3 +
// 272 = 275. For kind 2, an entry size of 3 and a count of 256 give 256 * 3 + 4 = 772.
uint32_t TNKGetOptionBlockSize(const uint8_t* b, int kind)
{
    if (!b)
        return 0;
    switch (kind) {
    case 0:
        if (b[0] == '0')
            return 3u + (b[1] | (b[2] << 8));
        return b[0] == ' ' ? 2u + b[1] : 0;
    case 1:
        return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
    case 2:
        return static_cast<uint32_t>(b[2] + 256 * b[3]) * b[0] + 4;
    default:
        return 0;
    }
}

// Builds the set in dependency order: UBEC data needs the LUT, SML and dither parts, and the
// pattern limits need LUT and SML. A failure after the allocation goes through Fail, so the caller
// gets a complete set or null, and releases it with TNKDeletePXCL2Data using the same memory
// manager.
_PXCL2DataInfo* TNKCreatePXCL2Data(const _ResourceReadInfo* rc, const _TnkHtRequest* req,
                                   const _TNK_HALFTONE_INFO* ht, const _TNK_OPTION_INFO* option,
                                   const _SET_VALUE_PARAM_INFO* values, const _TNK_CALLBACK_FUNC* cb,
                                   const _ColorManageInfo* cm, _MemoryManageInfo* mem, const char* marker)
{
    if (!rc || !req || !ht || !option || !values || !cb || !cm || !mem)
        return nullptr;
    // The later null tests and the cleanup rely on this block arriving zero-filled.
    auto* set = static_cast<_PXCL2DataInfo*>(TNKAllocMem(mem, sizeof(_PXCL2DataInfo)));
    if (!set)
        return nullptr;

    // 1. Calibration duty sets, else a duty-factor block in multi_duty.
    bool applyDuty = false;
    const int duty = TNKCheckCalibDutySets(values->calib_mdf, option->multi_duty, cm, marker, &applyDuty);
    if (duty != 0)
        return Fail(duty == 2 ? 6152 : 6151, set, mem);
    // 2. One or two intents.
    const int intents = TNKGetIntentNum(rc);
    // The per-intent arrays have two slots, so another count cannot be stored.
    if (intents != 1 && intents != 2)
        return Fail(0, set, mem);
    // The second intent shares the first one's halftone settings except for its intent type and
    // clear flag.
    _TNK_HALFTONE_INFO hts[2] = {*ht, *ht};
    hts[1].intent_type = option->intchg_intent_type;
    const int clear[2] = {option->clear_flag, option->intchg_clear_flag};

    // 3. LUT slices, user table, or double-gamma-only slices for UBEC.
    for (int i = 0; i < intents; ++i) {
        const _LutResParseInfo* lut = TNKGetLutParser(rc, i);
        if (!lut)
            continue;
        if (req->use_lut)
            set->lut[i] = TNKCreatePXCL2LutSlc(lut, req->lut_type, req->lut_grid, req->grid_info_type,
                                               &hts[i], option, marker, clear[i], cm, mem);
        else if (req->use_ubec)
            set->lut[i] = TNKCreatePXCL2LutSlcOnlyDbg(lut, req->cvt_mode, &hts[i], mem);
    }
    // Just the first intent's slice is mandatory; a missing second one is skipped again in step 7.
    if ((req->use_lut || req->use_ubec) && !set->lut[0])
        return Fail(0, set, mem);
    if (req->use_lut && option->user_spec_color) {
        _TnkByteBlock user = Block(option->user_spec_color, 2);
        if (!(set->user = TNKCreatePXCL2LutUserData(user.data, user.size, option->clear_flag, cm, mem)))
            return Fail(0, set, mem);
    }

    // 4. SML data managers, primary then secondary.
    if (TNKCreateSmlDataMgrs(set, rc, intents, req->sml_grade, req->use_lut, hts, option,
                             applyDuty ? values->calib_mdf : nullptr, cm, mem) != 0 ||
        !set->sml[0])
        return Fail(0, set, mem);

    // 5. Dither data.
    if (req->use_dither) {
        for (int i = 0; i < intents; ++i)
            set->dth[i] = TNKCreatePXCL2DthDataMgr(rc, i, &req->dither, cm, mem);
        if (!set->dth[0])
            return Fail(0, set, mem);
    }

    // 6. UBEC data (this engine's binarizer never asks for it).
    if (req->use_ubec) {
        for (int i = 0; i < intents; ++i)
            if (set->dth[i] && set->sml[i])
                set->ubec[i] =
                    TNKCreatePXCL2UBECDataMgr(set->lut[i], set->sml[i], set->dth[i], req->ubec_step,
                                              req->ubec_sml_calib, req->ubec_table_type, cm, mem);
        if (!set->ubec[0] || !TNKGetPXCL2UBECDataMgrUBECInfo(set->ubec[0], 0))
            return Fail(0, set, mem);
    }

    // 7. Pattern-dither limits, converted to corrected levels, at the colours' LUT positions.
    if (req->use_lut && (req->lut_type == TNK_LUT_TYPE_3D || req->lut_type == TNK_LUT_TYPE_4D))
        for (int i = 0; i < intents; ++i) {
            if (!set->lut[i] || !set->sml[i])
                continue;
            for (int h = 0; h < TNKGetHalftoneColorNum(cm); ++h) {
                const int code = TNKGetHalftoneColorCode(cm, h);
                // A negative order means the colour has no place in the LUT, so it has no limit to
                // set there.
                const int lutOrder = TNKGetLutColorOrder(cm, code);
                if (lutOrder < 0)
                    continue;
                int level = TNKCalibPatternDitherUpperValue(set->sml[i], values->pd_upper[i][h],
                                                            TNKGetOutputColorOrder(cm, code), code, cm, mem);
                // A failed conversion is fatal for a nonzero limit, while a limit of 0 is simply
                // stored as 0.
                if (level < 0 && values->pd_upper[i][h] != 0)
                    return Fail(0, set, mem);
                TNKSetPXCL2LUTSlcPatternDitherUpperValue(set->lut[i], level < 0 ? 0 : level, lutOrder);
            }
        }
    return set;
}

// Also used on half-built sets, hence the null test before each release. Both intents may share
// one LUT slice, so slot 1 is freed only when it differs from slot 0; otherwise the slice would be
// freed twice.
int TNKDeletePXCL2Data(_PXCL2DataInfo* set, _MemoryManageInfo* mem)
{
    if (!set)
        return 1;
    for (int i = 0; i < 2; ++i) {
        if (set->lut[i] && !(i == 1 && set->lut[1] == set->lut[0]))
            TNKDeletePXCL2LutSlc(set->lut[i], mem);
        if (set->sml[i])
            TNKDeletePXCL2SmlDataMgr(set->sml[i], mem);
        if (set->sml2[i])
            TNKDeletePXCL2SmlDataMgr(set->sml2[i], mem);
        if (set->dth[i])
            TNKDeletePXCL2DthDataMgr(set->dth[i], mem);
        if (set->ubec[i])
            TNKDeletePXCL2UBECDataMgr(set->ubec[i], mem);
    }
    if (set->user)
        TNKFreeMem(mem, set->user);
    return TNKFreeMem(mem, set);
}

// Gives null for a null set or an intent outside 0 to 1, so callers need to test just the result.
_PXCL2LutColorDataInfo* TNKGetLut3DData(const _PXCL2DataInfo* set, int intent)
{
    return set && intent >= 0 && intent < 2 ? TNKGetPXCL2Lut3DColor(set->lut[intent]) : nullptr;
}

_PXCL2LutColorDataInfo* TNKGetLut4DData(const _PXCL2DataInfo* set, int intent)
{
    return set && intent >= 0 && intent < 2 ? TNKGetPXCL2Lut4DColor(set->lut[intent]) : nullptr;
}

void* TNKGetLutMCTPData(const _PXCL2DataInfo* set, int intent)
{
    return set && intent >= 0 && intent < 2 ? TNKGetPXCL2LutMCTP(set->lut[intent]) : nullptr;
}

// Kind 0 selects the primary manager and kind 1 the secondary. The set keeps ownership of the
// returned manager, and null can also mean that the resource had no such data.
_PXCL2SmlDataMgrInfo* TNKGetSmlDataMgr(const _PXCL2DataInfo* set, int intent, int kind)
{
    if (!set || intent < 0 || intent > 1 || kind < 0 || kind > 1)
        return nullptr;
    return kind ? set->sml2[intent] : set->sml[intent];
}

_PXCL2DthDataMgrInfo* TNKGetDthDataMgr(const _PXCL2DataInfo* set, int intent)
{
    return set && intent >= 0 && intent < 2 ? set->dth[intent] : nullptr;
}

const uint32_t* TNKGetLutUserData(const _PXCL2DataInfo* set)
{
    return set ? set->user : nullptr;
}

// Without a secondary manager there is nothing to compare, which counts as a match (0). A
// secondary without a primary is a mismatch.
int TNKCheckCoordinationSml(const _PXCL2DataInfo* set, int intent)
{
    if (!set || intent < 0 || intent > 1)
        return 1;
    if (!set->sml2[intent])
        return 0;
    return TNKCheckSDMCoordinationSml(set->sml[intent], set->sml2[intent]);
}
