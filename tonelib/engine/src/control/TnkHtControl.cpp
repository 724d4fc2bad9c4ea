// The halftone controller: set-up of the job's converter, binarizer and intermediate record, and
// the line-pair calls.
#include "tnk/TnkHtControl.h"

#include "tnk/TnkColorManager.h"

#include <cstring>

namespace {

// Direct-ink-off flags per LUT ink from the option's clear_flag; false when the value needs LUT input.
bool DirectInkOff(int clearFlag, int inputType, const _ColorManageInfo* cm, int* flags, int* clearPos)
{
    *clearPos = TNKGetLutColorOrder(cm, TNK_COLOR_CLEAR);
    // The position is read before the count is capped, and the caller keeps it for the
    // intermediate record even when no flag is set.
    int n = TNKGetLutColorNum(cm);
    // The caller's flag array holds 12 entries, so a larger ink count is cut to keep the loops and
    // the index below inside it.
    if (n > 12)
        n = 12;
    switch (clearFlag) {
    // Value 2 flags the clear ink alone. A position outside 0 to n-1 leaves the flags at zero and
    // still counts as accepted.
    case 2:
        if (*clearPos >= 0 && *clearPos < n)
            flags[*clearPos] = 1;
        return true;
    // Value 4 is the reverse of 2: with n = 5 and the clear ink at 4 the flags become 1, 1, 1, 1,
    // 0. If the clear position matches no index, the n inks are flagged without exception.
    case 4:
        for (int i = 0; i < n; ++i)
            flags[i] = i == *clearPos ? 0 : 1;
        return true;
    // These three values set no flags. They pass only with input types 3 and 4; any other input
    // type makes the creation fail.
    case 1:
    case 3:
    case 5:
        return inputType == 3 || inputType == 4;
    default:
        return true;
    }
}

} // namespace

// Builds the parts in order of dependence: the converter comes first because its mode and sample
// size shape the binarizer and the intermediate record. The result is null as soon as one part
// cannot be made.
_HtControlInfo* TNKCreateHtController(const _TNK_IMAGE_INFO* image, const _TNK_HALFTONE_INFO* halftone,
                                      const _TNK_OPTION_INFO* option, _SET_VALUE_PARAM_INFO* values,
                                      const _ColorManageInfo* cm, _MemoryManageInfo* mem)
{
    if (!image || !halftone || !cm || !option)
        return nullptr;
    int flags[12] = {};
    int clearPos = -1;
    if (!DirectInkOff(option->clear_flag, image->input_type, cm, flags, &clearPos))
        return nullptr;
    _ColorCvtControlInfo* cvt = TNKCreateColorCvtController(image, halftone, values, cm, mem);
    if (!cvt)
        return nullptr;
    // Mode and element size are asked of the converter and not worked out again from the job, so
    // that the parts made below agree with it on the sample format.
    const int mode = TNKGeColorCvtMode(cvt);
    const int sample = TNKGetInkQuantityElementSize(cvt);
    if (sample == 0)
        return nullptr;
    // The converter admits only expansions 1, 2, 4 and 8.
    const int64_t width = static_cast<int64_t>(image->h_size_max) * halftone->h_expansion;
    // The product is taken in 64 bits because it can exceed an int: 0x40000000 pixels at expansion
    // 8 give 2^33. The test makes the later casts to int lossless at the upper end.
    if (width > INT32_MAX)
        return nullptr;
    _BinarizeControlInfo* bnrz =
        TNKCreateBinarizeController(halftone, option, mode, static_cast<int>(width), sample, cm, mem);
    if (!bnrz)
        return nullptr;
    const int inks = TNKGetOutputColorNum(cm);
    if (inks == 0)
        return nullptr;
    // The intermediate record is sized for the expanded width, not the input width. A positive
    // intent_offset is reduced to a 0 or 1 switch.
    _IntermediateInfo* interm = TNKCreateIntermediateData(
        inks, static_cast<int>(width), sample, image->intent_offset > 0 ? 1 : 0, flags, clearPos, mem);
    if (!interm)
        return nullptr;
    _RandNumInfo* rnd = TNKCreateRandNum(mem);
    auto* ctl = static_cast<_HtControlInfo*>(TNKAllocMem(mem, sizeof(_HtControlInfo)));
    if (!rnd || !ctl)
        return nullptr;
    // The controller is only these four pointers; the page and line calls reach their state
    // through them, so they are set after both allocations are known to have worked.
    ctl->rnd = rnd;
    ctl->interm = interm;
    ctl->cvt = cvt;
    ctl->bnrz = bnrz;
    return ctl;
}

// Hands the binarizer what it needs for hybrid operation, including the shared intermediate record
// and random numbers. A null controller gives 8201, another missing input 1, and a zero sample
// size or a refusal by the binarizer 8200.
int TNKSetHybridED(_HtControlInfo* ctl, const _TNK_IMAGE_INFO* image, const _TNK_HALFTONE_INFO* halftone,
                   const _TNK_OPTION_INFO* option, const _ColorManageInfo* cm, _MemoryManageInfo* mem)
{
    (void)option;
    if (!ctl)
        return 8201;
    if (!image || !halftone || !cm)
        return 1;
    const int sample = TNKGetInkQuantityElementSize(ctl->cvt);
    if (sample == 0 || TNKSetHybridEDBinarize(ctl->bnrz, halftone, TNKGeColorCvtMode(ctl->cvt), sample, cm,
                                              ctl->interm, ctl->rnd, mem) != 0)
        return 8200;
    return 0;
}

// Passes one resource set to the converter and then to the binarizer. On 8223 the converter has
// already accepted its data, so the two halves may then hold different sets.
int TNKSetResourceData(_HtControlInfo* ctl, const _PXCL2DataInfo* set, const _ColorManageInfo* cm,
                       _MemoryManageInfo* mem)
{
    if (!ctl)
        return 8221;
    if (TNKSetColorCvtData(ctl->cvt, set, cm) != 0)
        return 8222;
    if (TNKSetBinarizeData(ctl->bnrz, set, cm, mem) != 0)
        return 8223;
    return 0;
}

// Prepares the binarizer for a page: the switch position first, then the error buffer, which is
// reset with the controller's random numbers. The two steps have separate codes, 8242 and 8243.
int TNKStartPage(_HtControlInfo* ctl, const int* sw, _MemoryManageInfo* mem)
{
    if (!ctl)
        return 8241;
    if (TNKSetHtSwitchPos(ctl->bnrz, sw, 0, mem) != 0)
        return 8242;
    if (TNKResetBnrzErrorBuffer(ctl->bnrz, ctl->rnd) != 0)
        return 8243;
    return 0;
}

// Runs the two stages over the same lines: the converter fills the intermediate record, then the
// binarizer turns it into output. The order is fixed, since the record is the only path for pixel
// data between them.
int TNKHalftone(_HtControlInfo* ctl, uint8_t* const* output, int* generate, const void* const* input,
                const uint8_t* const* intent, int h_size, int h_offset, int v_size, int v_position)
{
    if (!ctl)
        return 8251;
    // A width of zero passes this test. v_size is not tested here and reaches both stages as
    // given.
    if (h_size < 0 || h_offset < 0 || v_position < 0)
        return 8252;
    if (TNKColorConvert(ctl->cvt, ctl->interm, ctl->rnd, input, intent, h_size, h_offset, v_size,
                        v_position) != 0)
        return 8253;
    // In MCTP mode the record carries tones and not ink amounts, so the binarizer also gets the
    // tone table. In other modes it gets null.
    const void* mctp = TNKGeColorCvtMode(ctl->cvt) == TNK_CVT_MCTP ? TNKGetMCTPLutInfo(ctl->cvt, 0) : nullptr;
    if (TNKBinarize(ctl->bnrz, ctl->interm, ctl->rnd, output, generate, v_size, v_position, mctp) != 0)
        return 8254;
    return 0;
}

// Stops after colour conversion and delivers ink amounts instead of dots. The output array is
// ordered line by line: with 4 inks, ink 2 of the second line is output[6]. The written range
// comes back in bytes, so its unit differs between the two branches.
int TNKConvertColor(_HtControlInfo* ctl, uint8_t* const* output, int* out_start, int* out_length,
                    const void* const* input, const uint8_t* const* intent, int h_size, int h_offset,
                    int v_size, int v_position)
{
    if (!ctl)
        return 8261;
    if (h_size < 0 || h_offset < 0 || v_position < 0)
        return 8262;
    // Only one-byte samples are admitted, because below a pixel index serves directly as a byte
    // index into the rows.
    if (TNKIfUseLut(ctl->cvt) != 1 || TNKGetInkQuantityElementSize(ctl->cvt) != 1)
        return 8263;
    if (TNKColorConvert(ctl->cvt, ctl->interm, ctl->rnd, input, intent, h_size, h_offset, v_size,
                        v_position) != 0)
        return 8264;
    const int inks = TNKGetInkNum(ctl->interm);
    int start = 0, length = 0;
    if (!output || !out_start || !out_length || inks == 0 ||
        TNKGetWrittenArea(ctl->interm, &start, &length) != 0)
        return 8265;
    // Any v_size other than 1 is handled as a line pair, so the caller then needs 2 x inks output
    // entries.
    const int lines = v_size == 1 ? 1 : 2;
    if (TNKGeColorCvtMode(ctl->cvt) != TNK_CVT_MCTP) {
        for (int l = 0; l < lines; ++l)
            for (int i = 0; i < inks; ++i) {
                // Pixels keep their position: start 10 and length 100 fill bytes 10 to 109 of the
                // plane. A null row or plane is skipped, which lets a caller leave out inks.
                const uint8_t* row = TNKGetInkQuantityBuf(ctl->interm, i, static_cast<unsigned>(l));
                uint8_t* plane = output[l * inks + i];
                if (row && plane)
                    std::memcpy(plane + start, row + start, static_cast<size_t>(length));
            }
        *out_start = start;
        *out_length = length;
        return 0;
    }
    // Monochrome tone: 16-bit amounts per tone and ink, two bytes a pixel.
    const _PXCL2LutMCTPDataInfo* lut = TNKGetMCTPLutInfo(ctl->cvt, 0);
    // The loop below does not check its index, so the table must have 256 tones for a byte-sized
    // tone, and its row length must equal the ink count.
    if (!lut || !lut->table || lut->grid != 256 || lut->ink_num != inks)
        return 8265;
    for (int l = 0; l < lines; ++l) {
        // Plane 0 of the record holds the tone of the line, and the output inks are derived from
        // this one row.
        const uint8_t* tone = TNKGetInkQuantityBuf(ctl->interm, 0, static_cast<unsigned>(l));
        if (!tone)
            continue;
        for (int i = 0; i < inks; ++i) {
            uint8_t* plane = output[l * inks + i];
            if (!plane)
                continue;
            for (int x = start; x < start + length; ++x) {
                // The table has one row per tone: tone 3 with 6 inks and i = 2 reads entry 20. An
                // amount of 0x1234 is stored low byte first, as 0x34, 0x12, and pixel 10 lands at
                // bytes 20 and 21.
                const uint32_t v = static_cast<uint32_t>(lut->table[tone[x] * inks + i]);
                plane[2 * x] = static_cast<uint8_t>(v & 0xFF);
                plane[2 * x + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
            }
        }
    }
    *out_start = 2 * start;
    *out_length = 2 * length;
    return 0;
}

int TNKEndPage(_HtControlInfo* ctl)
{
    (void)ctl;
    return 0;
}

// Collects in one record what the job's resources must look like, by asking the getters below. The
// record is cleared first, so nothing from an earlier use remains.
int TNKGetHtCtrlRequest(const _HtControlInfo* ctl, _TnkHtRequest* out)
{
    if (!ctl || !out)
        return 1;
    *out = _TnkHtRequest{};
    out->use_lut = TNKNeedLut(ctl);
    out->lut_type = TNKGetLutType(ctl);
    out->lut_grid = TNKGetLutGridNum(ctl);
    out->grid_info_type = TNKGetLutGridInfoType(ctl);
    out->cvt_mode = TNKGetColorConvertMode(ctl);
    out->sml_grade = TNKGetHtCtrlSmlGradNum(ctl);
    out->use_dither = TNKNeedDth(ctl);
    // Filled by position, so the order of these calls must follow the member order of
    // _TnkDthLayout. The UBEC block size sits between the update pixel and the data type.
    out->dither = _TnkDthLayout{TNKGetDthOrder(ctl),      TNKGetDthThreshAddition(ctl),
                                TNKGetDthDataBytes(ctl),  TNKGetDthThreshUpdatePixel(ctl),
                                TNKGetUBECBlockSize(ctl), TNKGetDthDataType(ctl)};
    out->use_ubec = TNKNeedUBEC(ctl);
    out->ubec_step = TNKGetUBECEncodeStep(ctl);
    out->ubec_sml_calib = TNKNeedUBECSmlCalib(ctl);
    out->ubec_table_type = TNKGetUBECTableType(ctl);
    return 0;
}

// This and the getters that follow forward to the converter or the binarizer and accept a null
// controller, for which most of them answer 0.
int TNKNeedLut(const _HtControlInfo* ctl)
{
    return ctl ? TNKIfUseLut(ctl->cvt) : 0;
}
int TNKGetLutType(const _HtControlInfo* ctl)
{
    return ctl ? TNKGetColorCvtLutType(ctl->cvt) : 0;
}
// Needs no null test of its own, since a null controller yields type 0, which is neither 3 nor 4.
int TNKIfLutType3D4D(const _HtControlInfo* ctl)
{
    const int t = TNKGetLutType(ctl);
    return t == 3 || t == 4 ? 1 : 0;
}
int TNKGetLutGridNum(const _HtControlInfo* ctl)
{
    return ctl ? TNKGetColorCvtLutGridNum(ctl->cvt) : 0;
}
int TNKGetLutGridInfoType(const _HtControlInfo* ctl)
{
    return ctl ? TNKGetColorCvtLutGridInfoType(ctl->cvt) : 0;
}
// A null controller gives -1 here and not 0, so callers can tell it apart from mode 0.
int TNKGetColorConvertMode(const _HtControlInfo* ctl)
{
    return ctl ? TNKGeColorCvtMode(ctl->cvt) : -1;
}
// From here on the answers come from the binarizer and no longer from the converter.
int TNKGetHtCtrlSmlGradNum(const _HtControlInfo* ctl)
{
    return ctl ? TNKGetBnrzSmlGradNum(ctl->bnrz) : 0;
}
int TNKNeedDth(const _HtControlInfo* ctl)
{
    return ctl ? TNKIfUseDth(ctl->bnrz) : 0;
}
int TNKGetDthOrder(const _HtControlInfo* ctl)
{
    return ctl ? TNKGetBnrzDthOrder(ctl->bnrz) : 0;
}
int TNKGetDthThreshAddition(const _HtControlInfo* ctl)
{
    return ctl ? TNKGetBnrzDthThreshAddition(ctl->bnrz) : 0;
}
int TNKGetDthDataBytes(const _HtControlInfo* ctl)
{
    return ctl ? TNKGetBnrzDthDataBytes(ctl->bnrz) : 0;
}
int TNKGetDthDataType(const _HtControlInfo* ctl)
{
    return ctl ? TNKGetBnrzDthDataType(ctl->bnrz) : 0;
}
int TNKGetDthThreshUpdatePixel(const _HtControlInfo* ctl)
{
    return ctl ? TNKGetBnrzDthThreshUpdatePixel(ctl->bnrz) : 0;
}
int TNKNeedUBEC(const _HtControlInfo* ctl)
{
    return ctl ? TNKIfUseUBEC(ctl->bnrz) : 0;
}
int TNKGetUBECBlockSize(const _HtControlInfo* ctl)
{
    return ctl ? TNKGetBnrzUBECBlockSize(ctl->bnrz) : 0;
}
int TNKGetUBECEncodeStep(const _HtControlInfo* ctl)
{
    return ctl ? TNKGetBnrzUBECEncodeStep(ctl->bnrz) : 0;
}
int TNKNeedUBECSmlCalib(const _HtControlInfo* ctl)
{
    return ctl ? TNKIfExecUBECSmlCalib(ctl->bnrz) : 0;
}
int TNKGetUBECTableType(const _HtControlInfo* ctl)
{
    return ctl ? TNKGetBnrzUBECTableType(ctl->bnrz) : 0;
}
