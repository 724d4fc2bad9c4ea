// The colour-conversion controller: mode choice, the LUT converters' kernel choice from the kernel
// tables, data attachment and the per-line-pair call.
#include "TnkColorCvtLines.h"

#include "tnk/TnkColorCvt.h"
#include "tnk/TnkColorKernels.h"
#include "tnk/TnkColorManager.h"

namespace {

// Maps the engine input and intent types to one of five conversion modes and keeps that mode's
// converter behind an untyped pointer, so the stored mode decides how later calls cast it. The
// controller is created first, then the tables are attached, then lines are converted; the 3D and
// 4D modes refuse to convert until LUT set 0 is attached. Their kernels are chosen at creation,
// leaving only a slot lookup per call. The LUT queries answer from a constant table of mode
// properties.
bool DirectInput(int t)
{
    // The type less 100 is the ink count, which creation checks against the converter: 101 is one
    // ink, 104 to 110 are four to ten, 112 is twelve. 102, 103 and 111 are refused.
    return t == 101 || (t >= 104 && t <= 110) || t == 112;
}

// Fixed properties of a mode. A lut_type of 0 marks a mode without a LUT, and TNKIfUseLut and
// TNKGetInkQuantityElementSize depend on that.
struct ModeRow
{
    int mode, lut_type, grid, grid_info_type;
};
constexpr ModeRow kModes[] = {
    {TNK_CVT_3D, 3, 64, 1},    {TNK_CVT_4D, 4, 32, 1},         {TNK_CVT_MCTP, 17, 256, 1},
    {TNK_CVT_DIRECT, 0, 0, 0}, {TNK_CVT_MCTP_DIRECT, 0, 0, 0},
};

// Null for a null controller or a mode without a row; the queries below turn that into 0.
const ModeRow* RowOf(const _ColorCvtControlInfo* ctl)
{
    if (!ctl)
        return nullptr;
    for (const ModeRow& r : kModes)
        if (r.mode == ctl->mode)
            return &r;
    return nullptr;
}

// The pair of the row for n inks: Normal for distinct lines, ExpandH2NxV2 for a doubled line at an
// even expansion. False when no row fits or a kernel is missing.
bool TakePair(const _ColorCvtClrFuncTable* table, int n, int e, ColorCvtClrFunc* pair, int rows = -1)
{
    // A negative rows leaves the -1 terminator as the only end of the scan.
    for (int k = 0; table[k].color_num != -1 && (rows < 0 || k < rows); ++k) {
        if (table[k].color_num != n)
            continue;
        pair[0] = table[k].normal;
        // ConvertLut indexes the pair with pair.v. With e = 1 both slots hold the normal kernel;
        // with 2, 4 or 8 slot 1 holds the expanding one.
        pair[1] = e % 2 == 0 ? table[k].expand_h2nxv2 : table[k].normal;
        // The first row for n decides: if a kernel is null there, later rows are not tried.
        return pair[0] && pair[1];
    }
    return false;
}

// One upper value within 1 to 255 is enough to switch to the pattern-dither tables; 0, negative
// values and values above 255 count as unset.
bool PatternDither(const _SET_VALUE_PARAM_INFO* values)
{
    for (const auto& set : values->pd_upper)
        for (int v : set)
            if (v >= 1 && v <= 255)
                return true;
    return false;
}

_ColorCvtInfo* CreateLut(int channels, const _TNK_IMAGE_INFO* image, int e, _SET_VALUE_PARAM_INFO* values,
                         const _ColorManageInfo* cm, _MemoryManageInfo* mem)
{
    const bool pd = PatternDither(values);
    // The block arrives zeroed, and ConvertLut relies on it: kernel slots not filled below stay
    // null, which is how it recognises W print.
    auto* rec = static_cast<_ColorCvtInfo*>(TNKAllocMem(mem, sizeof(_ColorCvtInfo)));
    const int n = TNKGetOutputColorNum(cm);
    if (!rec || n == 0)
        return nullptr;
    // Every kernel of a row reads n inks from each LUT node and user entry, which hold the LUT ink
    // count: an ink set whose counts differ would be read past its tables.
    if (TNKGetLutColorNum(cm) != n) {
        TNKSetErrorInfo(TNK_CVT_ERR_INK_COUNTS);
        return nullptr;
    }
    if (channels == 4) {
        const bool uw = values->under_white != 0;
        const _ColorCvtClrFuncTable* plain =
            uw ? (pd ? Color4DUnderWhitePatternDFuncTable : Color4DUnderWhiteFuncTable)
               : (pd ? Color4DPatternDFuncTable : Color4DFuncTable);
        const _ColorCvtClrFuncTable* user =
            uw ? (pd ? Color4DUserSpecUnderWhitePatternDFuncTable : Color4DUserSpecUnderWhiteFuncTable)
               : (pd ? Color4DUserSpecPatternDFuncTable : Color4DUserSpecFuncTable);
        // Both pairs are needed now because the user colour table is attached only later, so an
        // ink count missing from either table fails creation.
        if (!TakePair(plain, n, e, rec->plain) || !TakePair(user, n, e, rec->user))
            return nullptr;
    } else {
        const _ColorCvtClrFuncTable* user = pd ? Color3DUserSpecPatternDFuncTable : Color3DUserSpecFuncTable;
        // Type -1 means no W print. Otherwise plain stays null and only the wprint pair is filled,
        // whether or not pattern dither is set.
        if (values->w_print.value[TNK_WP_TYPE] == -1) {
            if (!TakePair(pd ? Color3DPatternDFuncTable : Color3DFuncTable, n, e, rec->plain))
                return nullptr;
        } else {
            if (!TakePair(Color3DWprintFuncTable, n, e, rec->wprint, 9))
                return nullptr;
            const int w = TNKGetLutColorOrder(cm, TNK_COLOR_W);
            if (w < 0 || w >= 12)
                return nullptr;
            // Changes the caller's values: W's position is recorded and its own rate and minimum
            // entries are cleared. This must come before the copy into rec->wp, which is what the
            // kernels receive.
            values->w_print.value[TNK_WP_WHITE_INK] = w;
            values->w_print.value[TNK_WP_REDUCTION_RATE + w] = 0;
            values->w_print.value[TNK_WP_REDUCTION_W_MIN + w] = 0;
        }
        if (!TakePair(user, n, e, rec->user))
            return nullptr;
    }
    rec->image = tnkcvt::ImageFields(image, e);
    rec->wp = values->w_print;
    rec->channels = channels;
    return rec;
}

// Converts one line pair, returning 0 when the kernel ran and 1 when a precondition failed. A null
// lut[0] means no data has been attached yet.
int ConvertLut(_ColorCvtInfo* rec, _IntermediateInfo* interm, _RandNumInfo* rnd, const void* const* input,
               const uint8_t* const* intent, int h_size, int h_offset, int v_size, int v_position)
{
    if (!rec || !interm || !rnd || !rec->lut[0])
        return 1;
    tnkcvt::LinePair pair;
    if (!pair.Take(rec->channels, input, intent, rec->image.intent_offset != 0, h_size, h_offset, v_size,
                   rec->image.h_size_max, true, true, true))
        return 1;
    if (TNKSetVExpansion(interm, pair.v) != 0)
        return 1;
    // Both lines of a pair share a seed input: positions 6 and 7 both give 3.
    const uint32_t seed = TNKGetRandNum(rnd, static_cast<uint32_t>(v_position / 2));
    // User kernels need both an intent plane and a user table; with either missing, the plain
    // slots are used. When both are present they also take precedence over W print.
    const ColorCvtClrFunc* kernels = rec->image.intent_offset != 0 && rec->user_lut ? rec->user : rec->plain;
    ColorCvtClrFunc kernel = kernels[pair.v];
    const void* second = rec->user_lut;
    // For three channels a null plain kernel can only mean W print, since CreateLut fails
    // otherwise. The kernel's untyped second argument must change with it, from the user table to
    // the W-print values.
    if (!kernel && rec->channels == 3) {
        kernel = rec->wprint[pair.v];
        second = &rec->wp;
    }
    if (!kernel)
        return 1;
    _InputDataType desc{pair.lines};
    const _ColorCvtImageInfo& im = rec->image;
    kernel(rec->lut, second, interm, seed, im.pixel_offset, im.element_size, im.e, &desc, pair.intent,
           im.intent_offset, h_offset, h_offset + h_size);
    return 0;
}

} // namespace

// Returns 0 for unsupported combinations, such as four channels with intent type 7. Type 104 gives
// the direct mode, or its monochrome-tone variant with intent 7.
int TNKGetColorCvtModeOf(int input_type, int intent_type)
{
    const bool mctp = intent_type == 7;
    if (input_type == 3)
        return mctp ? TNK_CVT_MCTP : TNK_CVT_3D;
    if (input_type == 4)
        return mctp ? 0 : TNK_CVT_4D;
    if (DirectInput(input_type))
        return mctp ? TNK_CVT_MCTP_DIRECT : TNK_CVT_DIRECT;
    return 0;
}

// Returns null on any failure. Bad image fields, expansion, mode or direct ink count also record a
// 9000-range code, while null arguments record none here. In W-print mode the values block is
// modified.
_ColorCvtControlInfo* TNKCreateColorCvtController(const _TNK_IMAGE_INFO* image,
                                                  const _TNK_HALFTONE_INFO* halftone,
                                                  _SET_VALUE_PARAM_INFO* values, const _ColorManageInfo* cm,
                                                  _MemoryManageInfo* mem)
{
    if (!image || !halftone || !cm || !values)
        return nullptr;
    if (image->pixel_offset < 0 || image->intent_offset < 0 || image->h_size_max < 0 ||
        (image->element_size != 1 && image->element_size != 2)) {
        TNKSetErrorInfo(9001);
        return nullptr;
    }
    const int e = halftone->h_expansion;
    if (e != 1 && e != 2 && e != 4 && e != 8) {
        TNKSetErrorInfo(9011);
        return nullptr;
    }
    const int mode = TNKGetColorCvtModeOf(image->input_type, halftone->intent_type);
    if (mode == 0) {
        TNKSetErrorInfo(9002);
        return nullptr;
    }
    auto* ctl = static_cast<_ColorCvtControlInfo*>(TNKAllocMem(mem, sizeof(_ColorCvtControlInfo)));
    if (!ctl)
        return nullptr;
    // The mode also fixes the converter's concrete type, so this and the switch below must agree
    // with the casts in the later calls.
    ctl->mode = mode;
    switch (mode) {
    case TNK_CVT_3D:
    case TNK_CVT_4D:
        ctl->converter = CreateLut(mode == TNK_CVT_3D ? 3 : 4, image, e, values, cm, mem);
        break;
    case TNK_CVT_MCTP:
        ctl->converter = TNKCreateColorCvtMCTP(image, e, cm, mem);
        break;
    case TNK_CVT_DIRECT:
        ctl->converter = TNKCreateColorCvtDirect(image, e, cm, mem);
        break;
    // Only the direct monochrome-tone mode gets here, as mode 0 has already been rejected.
    default:
        ctl->converter = TNKCreateColorCvtDirectMCTP(image, e, cm, mem);
        break;
    }
    if (!ctl->converter)
        return nullptr;
    // Input type 106, for example, requires a converter with six inks.
    if ((mode == TNK_CVT_DIRECT || mode == TNK_CVT_MCTP_DIRECT) &&
        TNKGetColorCvtDirectColorNum(static_cast<_ColorCvtDirectInfo*>(ctl->converter)) !=
            image->input_type - 100) {
        TNKSetErrorInfo(9003);
        return nullptr;
    }
    return ctl;
}

// Returns 0 on success and 1 on failure. For 3D and 4D the table pointers are stored without
// copying, so the tables must outlive the conversions that use them.
int TNKSetColorCvtData(_ColorCvtControlInfo* ctl, const _PXCL2DataInfo* set, const _ColorManageInfo* cm)
{
    (void)cm;
    if (!ctl || !ctl->converter)
        return 1;
    switch (ctl->mode) {
    case TNK_CVT_3D:
    case TNK_CVT_4D: {
        auto* rec = static_cast<_ColorCvtInfo*>(ctl->converter);
        auto get = ctl->mode == TNK_CVT_3D ? TNKGetLut3DData : TNKGetLut4DData;
        const _PXCL2LutColorDataInfo* lut0 = get(set, 0);
        // Set 0 is mandatory; returning here leaves the previously attached pointers unchanged.
        if (!lut0)
            return 1;
        const _PXCL2LutColorDataInfo* lut1 = get(set, 1);
        rec->lut[0] = lut0;
        // Kernels receive both entries as an array, so a missing set 1 falls back to set 0 instead
        // of leaving a null.
        rec->lut[1] = lut1 ? lut1 : lut0;
        // May be null, in which case ConvertLut never picks the user kernels.
        rec->user_lut = TNKGetLutUserData(set);
        return 0;
    }
    case TNK_CVT_MCTP:
        return TNKSetColorCvtMCTPData(static_cast<_ColorCvtMCTPInfo*>(ctl->converter), set);
    case TNK_CVT_DIRECT:
    case TNK_CVT_MCTP_DIRECT:
        return 0;
    default:
        return 1;
    }
}

// Dispatches by mode. The line position goes only to the LUT-based converters; the direct one does
// not take it.
int TNKColorConvert(_ColorCvtControlInfo* ctl, _IntermediateInfo* interm, _RandNumInfo* rnd,
                    const void* const* input, const uint8_t* const* intent, int h_size, int h_offset,
                    int v_size, int v_position)
{
    if (!ctl)
        return 1;
    switch (ctl->mode) {
    case TNK_CVT_3D:
    case TNK_CVT_4D:
        return ConvertLut(static_cast<_ColorCvtInfo*>(ctl->converter), interm, rnd, input, intent, h_size,
                          h_offset, v_size, v_position);
    case TNK_CVT_MCTP:
        return TNKColorConvertMCTP(static_cast<_ColorCvtMCTPInfo*>(ctl->converter), interm, rnd, input,
                                   intent, h_size, h_offset, v_size, v_position);
    case TNK_CVT_DIRECT:
    case TNK_CVT_MCTP_DIRECT:
        return TNKColorConvertDirect(static_cast<_ColorCvtDirectInfo*>(ctl->converter), interm, rnd, input,
                                     intent, h_size, h_offset, v_size);
    default:
        return 1;
    }
}

int TNKIfUseLut(const _ColorCvtControlInfo* ctl)
{
    const ModeRow* r = RowOf(ctl);
    return r && r->lut_type != 0 ? 1 : 0;
}
int TNKGetColorCvtLutType(const _ColorCvtControlInfo* ctl)
{
    const ModeRow* r = RowOf(ctl);
    return r ? r->lut_type : 0;
}
int TNKGetColorCvtLutGridNum(const _ColorCvtControlInfo* ctl)
{
    const ModeRow* r = RowOf(ctl);
    return r ? r->grid : 0;
}
int TNKGetColorCvtLutGridInfoType(const _ColorCvtControlInfo* ctl)
{
    const ModeRow* r = RowOf(ctl);
    return r ? r->grid_info_type : 0;
}
int TNKGetInkQuantityElementSize(const _ColorCvtControlInfo* ctl)
{
    const ModeRow* r = RowOf(ctl);
    if (!r)
        return 0;
    if (r->lut_type != 0)
        return 1;
    // The cast holds because the only rows with lut_type 0 are the two direct modes; a new mode
    // without a LUT would need the same converter type.
    return TNKGetColorCvtDirectElementSize(static_cast<const _ColorCvtDirectInfo*>(ctl->converter));
}
// Null gives -1, distinct from the 0 that TNKGetColorCvtModeOf uses for an unsupported
// combination.
int TNKGeColorCvtMode(const _ColorCvtControlInfo* ctl)
{
    return ctl ? ctl->mode : -1;
}

const _PXCL2LutMCTPDataInfo* TNKGetMCTPLutInfo(const _ColorCvtControlInfo* ctl, int set)
{
    // The mode test protects the cast below, since other modes keep a different record type behind
    // the pointer.
    if (!ctl || ctl->mode != TNK_CVT_MCTP)
        return nullptr;
    return TNKGetColorCvtMCTPLutInfo(static_cast<const _ColorCvtMCTPInfo*>(ctl->converter), set);
}
const int* TNKGetMCTPLutData(const _ColorCvtControlInfo* ctl, int set)
{
    if (!ctl || ctl->mode != TNK_CVT_MCTP)
        return nullptr;
    return TNKGetColorCvtMCTPLUTData(static_cast<const _ColorCvtMCTPInfo*>(ctl->converter), set);
}
// Takes the converter, not the controller, and only tests it for null: the channel count is not
// checked, so a four-channel record gets the 3D grid number too.
int TNKGetColorCvt3DLutGridNum(const _ColorCvtInfo* cvt)
{
    return cvt ? TNKGetColorCvt3DLutGridNumCore() : 0;
}
int TNKGetColorCvt4DLutGridNum(const _ColorCvtInfo* cvt)
{
    return cvt ? TNKGetColorCvt4DLutGridNumCore() : 0;
}
