// The engine's function interface: instance creation with its copies of the job's descriptions,
// set values, job start and the page and line calls forwarded to the halftone controller.
#include "tnk/TnkApi.h"

#include "tnk/TnkColorKernels.h"
#include "tnk/TnkColorManager.h"
#include "tnk/TnkDevice.h"
#include "tnk/TnkHtControl.h"
#include "tnk/TnkLutColor.h"
#include "tnk/TnkReadController.h"

namespace {
const char kDutyMarker[] = "DUTY_FACTOR_MODE";
} // namespace

// What a handle points to. The instance and what it allocates come from mem, so deleting that
// manager ends them together. The pointers from cm to device_data, apart from mem, are filled by
// BuildJob after its last step that can fail.
struct _TnkInstanceInfo
{
    _MemoryManageInfo* mem;
    _ColorManageInfo* cm;
    _HtControlInfo* ht_ctrl;
    _TnkDeviceImage* device_res; // device resource image (create mode bit 1)
    _TnkRHData* device_data;     // device data image (create mode bit 2)
    // Double gamma points found at job start. -1 stands for a value that is missing or, for the
    // LUT, differs from the print mode's.
    int dg_lut0, dg_lut255;
    int dg_sml[12][2];
    _PXCL2DataInfo* ht_data;
    _TNK_IMAGE_INFO image;
    _TNK_HALFTONE_INFO halftone;
    _TNK_OPTION_INFO option; // block pointers address the engine's own copies
    _TNK_CALLBACK_FUNC cb;
    int mode;
    // Collected by TNK_SetValue and handed to the builders at job start, which is why later
    // changes are refused.
    _SET_VALUE_PARAM_INFO values;
    // created is set at the end of TNK_CreateInstanceEx and started at the end of a successful
    // TNK_StartJob. Values can be set between the two; TNK_StartPage needs started.
    int created;
    int started;
};

namespace {

// Bytes of an option block as its own header gives them, or 0 when the header does not fit inside
// the caller's count, the form is refused or the length runs past the count.
uint32_t BlockSize(const uint8_t* p, uint32_t avail, int kind)
{
    // The minimum lengths are tested before the size call, so that it is not handed a header cut
    // short: form '0' needs 3 bytes, form ' ' needs 2, and the other kinds need 4.
    if (kind == 0) {
        if (avail < 1 || (p[0] == '0' && avail < 3) || (p[0] == ' ' && avail < 2))
            return 0;
    } else if (avail < 4) {
        return 0;
    }
    const uint32_t n = TNKGetOptionBlockSize(p, kind);
    // The copy later reads n bytes from the caller, so n must not exceed avail: a header giving 40
    // with a count of 32 is refused. For the other kinds, a length below the 4 header bytes is
    // refused as well.
    if (n == 0 || n > avail || (kind != 0 && n < 4))
        return 0;
    return n;
}

// The engine's copy of one option block; false when the caller's block is refused or memory runs out.
bool CopyBlock(_TnkInstanceInfo* in, const uint8_t*& p, uint32_t& size, int kind)
{
    // An absent block is valid. Its size is forced to 0, so pointer and size agree whatever count
    // the caller gave.
    if (!p) {
        size = 0;
        return true;
    }
    const uint32_t n = BlockSize(p, size, kind);
    if (n == 0)
        return false;
    auto* copy = static_cast<uint8_t*>(TNKAllocMem(in->mem, n));
    if (!copy)
        return false;
    in->cb.memcpy_func(copy, p, n);
    // From here the option fields describe the engine's copy. The size becomes the header's
    // length, not the caller's count: a count of 64 with a header giving 40 ends as 40.
    p = copy;
    size = n;
    return true;
}

// Clears the pointer even when the release reports an error, so the same block is not released
// twice. A null pointer counts as success.
int FreeBlock(_TnkInstanceInfo* in, const uint8_t*& p)
{
    if (!p)
        return 0;
    const int r = TNKFreeMem(in->mem, const_cast<uint8_t*>(p));
    p = nullptr;
    return r;
}

// Reads exactly 12 ints from value, without a range check. The return value 0 is passed on as the
// result of TNK_SetValue.
int Set12(int (&dst)[12], const void* value)
{
    const int* v = static_cast<const int*>(value);
    for (int i = 0; i < 12; ++i)
        dst[i] = v[i];
    return 0;
}

// Kinds 256 and 257, entry by entry: the output positions of colour codes 1 and 2 (pos, -1 none) take
// a limit of 0..255, every other entry must be 0; the entries before a refused one stay stored. The
// kernels guard the inks at LUT positions 0 and 2 only: a limit stored for a colour elsewhere in the
// LUT is never read, and the print is the one without it.
int SetPatternDither(int (&dst)[12], const void* value, const int (&pos)[2], int rangeCode, int otherCode)
{
    const int* v = static_cast<const int*>(value);
    for (int i = 0; i < 12; ++i) {
        if (i == pos[0] || i == pos[1]) {
            // The unsigned cast covers both bounds in one test: -1 becomes 4294967295 and is
            // refused like 256.
            if (static_cast<uint32_t>(v[i]) > 255)
                return rangeCode;
        } else if (v[i] != 0) {
            // With pos {0, 2}, the values 200, 5, 180 stop here at entry 1, after dst[0] has
            // already become 200.
            return otherCode;
        }
        dst[i] = v[i];
    }
    return 0;
}

// Kinds 1280 and 1281: the bytes copied into engine memory.
int SetAdditionalLut(_TnkInstanceInfo* in, int slot, const void* value, int failCode)
{
    const auto* info = static_cast<const _TNK_ADDITIONAL_LUT_INFO*>(value);
    if ((in->mode & TNK_CREATE_DEVICE_DATA) == 0) {
        TNKSetErrorInfo(20401);
        return failCode;
    }
    // calib_mdf[1] must already pass this check, and TNK_CALIB_OTHER_MDF_1 is the kind that writes
    // it, so the order of the TNK_SetValue calls matters.
    if (TNKCheckPXCL2LutSlcDutyFactorParam(in->values.calib_mdf[1], kDutyMarker) != 0) {
        TNKSetErrorInfo(20402);
        return failCode;
    }
    if (!info->data || info->length <= 0)
        return failCode;
    auto* copy = static_cast<uint8_t*>(TNKAllocMem(in->mem, static_cast<uint32_t>(info->length)));
    if (!copy)
        return failCode;
    in->cb.memcpy_func(copy, info->data, static_cast<size_t>(info->length));
    // The old copy is released after the new one exists, so a failed allocation keeps the LUT set
    // before.
    _TnkAdditionalLutCopy& dst = in->values.additional[slot];
    if (dst.data)
        TNKFreeMem(in->mem, dst.data);
    dst.data = copy;
    dst.length = info->length;
    return 0;
}

// Job start from step 3 on; the read controller is left to the caller.
int BuildJob(_TnkInstanceInfo* in, _ResourceReadInfo* rc)
{
    if (TNKFindPrintMode(rc, &in->halftone, &in->option) != 0)
        return 20205;
    // The index's ink-set number names the ink set, not a colour code: reported as black's code it
    // would repeat cyan's code (ink set 1) or name no ink at all (34), so black keeps its code 0.
    if (TNKGetBlackInkCode(rc) == -1)
        return 20205;
    _ColorManageInfo* cm = TNKCreateClrMgr(in->halftone.output_type, in->halftone.bit_per_color, 0, in->mem);
    if (!cm) {
        TNKSetErrorInfo(9012);
        return 20205;
    }
    if (TNKReadAllResource(rc, cm) != 0)
        return 20205;
    _HtControlInfo* ctl = nullptr;
    // The device resource image needs the controller too, because its request is read from it. A
    // job with device data alone runs without one.
    if (in->mode & (TNK_CREATE_HALFTONE | TNK_CREATE_DEVICE_RES)) {
        ctl = TNKCreateHtController(&in->image, &in->halftone, &in->option, &in->values, cm, in->mem);
        if (!ctl)
            return 20206;
    }
    _PXCL2DataInfo* set = nullptr;
    if (in->mode & TNK_CREATE_HALFTONE) {
        _TnkHtRequest req;
        if (TNKGetHtCtrlRequest(ctl, &req) != 0)
            return 20207;
        set = TNKCreatePXCL2Data(rc, &req, &in->halftone, &in->option, &in->values, &in->cb, cm, in->mem,
                                 kDutyMarker);
        if (!set)
            return 20207;
    }
    // The device images, kept in the instance until it is deleted.
    _TnkDeviceImage* deviceRes = nullptr;
    _TnkRHData* deviceData = nullptr;
    if (in->mode & TNK_CREATE_DEVICE_RES) {
        _TnkHtRequest req;
        // The short circuit matters: req must be filled before TNKCreatePXCL3Data reads it, and
        // deviceRes is assigned inside the condition.
        if (TNKGetHtCtrlRequest(ctl, &req) != 0 ||
            !(deviceRes = TNKCreatePXCL3Data(rc, &req, &in->halftone, &in->option, in->values.calib_mdf,
                                             &in->cb, cm, in->mem, kDutyMarker)))
            return 20208;
    }
    if ((in->mode & TNK_CREATE_DEVICE_DATA) &&
        !(deviceData = TNKCreateRHData(rc, &in->halftone, &in->option, &in->values, &in->cb, cm, in->mem,
                                       kDutyMarker)))
        return 20209;
    // Without halftoning the controller served just to supply the request, so it is released and
    // ht_ctrl becomes null. With halftoning it receives the data set and, for types 5 and 6, a
    // further setup step.
    if (!(in->mode & TNK_CREATE_HALFTONE)) {
        if (ctl && TNKFreeMem(in->mem, ctl) != 0)
            return 20212;
        ctl = nullptr;
    } else {
        if (TNKSetResourceData(ctl, set, cm, in->mem) != 0)
            return 20210;
        if ((in->halftone.ht_type == 5 || in->halftone.ht_type == 6) &&
            TNKSetHybridED(ctl, &in->image, &in->halftone, &in->option, cm, in->mem) != 0)
            return 20211;
    }
    // Nothing below returns an error, so the instance receives either all results or none.
    in->cm = cm;
    in->ht_ctrl = ctl;
    in->ht_data = set;
    in->device_res = deviceRes;
    in->device_data = deviceData;

    // Double gamma: the LUT's points when they agree with the print mode's, the SML pairs per colour.
    const _LutResParseInfo* lut = TNKGetLutParser(rc, 0);
    const bool colour = in->halftone.output_type != 0;
    // A nonzero output_type selects the colour getters, zero the mono ones. Without a LUT parser
    // the value is -1.
    const int a = lut ? (colour ? TNKGetLutColorDblGamma0(lut) : TNKGetLutMonoDblGamma0(lut)) : -1;
    const int b = lut ? (colour ? TNKGetLutColorDblGamma255(lut) : TNKGetLutMonoDblGamma255(lut)) : -1;
    // If the LUT and the print mode both give 10, 10 is kept; if the print mode gives 12, the
    // result is -1 and TNK_GetDoubleGamma answers 1504.
    in->dg_lut0 = a == TNKGetDblGamma0(rc, 0) ? a : -1;
    in->dg_lut255 = b == TNKGetDblGamma255(rc, 0) ? b : -1;
    for (auto& pair : in->dg_sml)
        pair[0] = pair[1] = -1;
    const _SmlResParseInfo* sml = TNKGetSmlParser(rc, 0, 0);
    const int n = TNKGetOutputColorNum(cm);
    if (sml && n >= 1 && n <= 12)
        for (int i = 0; i < n; ++i) {
            // The SML is asked by colour code, but the pair is stored by output position, the
            // index TNK_GetDoubleGamma uses.
            const int code = TNKGetOutputColorCode(cm, i);
            in->dg_sml[i][0] = TNKGetSmlDoubleGamma0(sml, code);
            in->dg_sml[i][1] = TNKGetSmlDoubleGamma255(sml, code);
        }
    return 0;
}

} // namespace

extern "C" {

int TNK_GetDefaultValue(_TNK_OPTION_INFO* option)
{
    if (!option)
        return 101;
    TNKSetDefaultOption(option);
    return 0;
}

// Checks the callbacks, then copies the descriptions into a new instance. Once the arguments are
// accepted, *out is null until the last step, so a failed call leaves no handle behind.
int TNK_CreateInstanceEx(TNK_HANDLE* out, const _TNK_IMAGE_INFO* image, const _TNK_HALFTONE_INFO* halftone,
                         const _TNK_OPTION_INFO* option, const _TNK_CALLBACK_FUNC* cb, int mode)
{
    if (!out || !image || !halftone || !cb)
        return 20001;
    *out = nullptr;
    if (!cb->memcpy_func || !cb->memset_func || !cb->memcmp_func || !cb->strcpy_func || !cb->strcmp_func ||
        !cb->strncmp_func || !cb->strlen_func || !cb->atoi_func) {
        TNKSetErrorInfo(9021);
        return 20002;
    }
    _MemoryManageInfo* mem = TNKCreateMemMgr(cb->calloc_func, cb->free_func);
    if (!mem) {
        TNKSetErrorInfo(9022);
        return 20003;
    }
    // The instance lives in the memory of the manager it owns. Until it exists, a failure has to
    // delete the manager directly.
    auto* in = static_cast<_TnkInstanceInfo*>(TNKAllocMem(mem, sizeof(_TnkInstanceInfo)));
    if (!in) {
        TNKDeleteMemMgr(mem);
        return 20004;
    }
    in->mem = mem;
    in->image = *image;
    in->halftone = *halftone;
    in->cb = *cb;
    in->mode = mode;
    if (option)
        in->option = *option;
    else
        TNKSetDefaultOption(&in->option);
    _TNK_OPTION_INFO& o = in->option;
    // The struct assignment above copied just the pointers of the three blocks. They are replaced
    // by engine copies here, so the caller's blocks are not needed after the call.
    if (!CopyBlock(in, o.printer_id, o.printer_id_size, 0) ||
        !CopyBlock(in, o.calib_table, o.calib_table_size, 1) ||
        !CopyBlock(in, o.user_spec_color, o.user_spec_color_size, 2)) {
        TNKDeleteMemMgr(mem); // frees the copies made so far with the instance
        return 20005;
    }
    in->dg_lut0 = in->dg_lut255 = -1;
    for (auto& pair : in->dg_sml)
        pair[0] = pair[1] = -1;
    // Must follow the option setup, because it is given the instance's own options.
    TNKInitSetValueParam(&in->values, &in->option);
    in->created = 1;
    *out = in;
    return 0;
}

// Stores one value for the coming job; kind decides how value is read, from a single int to 12
// ints or a struct. It is accepted after creation and before a successful start.
int TNK_SetValue(TNK_HANDLE in, int kind, const void* value)
{
    if (!in)
        return 20101;
    if (!value)
        return 20102;
    // A temporary colour manager, built for every kind, which tells the output positions of colour
    // codes 1 and 2 for this output type. It is released again before the kinds are handled.
    _ColorManageInfo* cm = TNKCreateClrMgr(in->halftone.output_type, in->halftone.bit_per_color, 0, in->mem);
    if (!cm)
        return 20116;
    const int pc[2] = {TNKGetOutputColorOrder(cm, 1), TNKGetOutputColorOrder(cm, 2)};
    TNKFreeMem(in->mem, cm);
    if (!in->created)
        return 20104;
    if (in->started)
        return 20105;
    _SET_VALUE_PARAM_INFO& v = in->values;
    switch (kind) {
    case TNK_PATTERN_DITHER_UPPER:
        return SetPatternDither(v.pd_upper[0], value, pc, 20112, 20117);
    case TNK_PATTERN_DITHER_UPPER_OTHER:
        return SetPatternDither(v.pd_upper[1], value, pc, 20113, 20118);
    case TNK_UNDER_WHITE: {
        const int flag = *static_cast<const int*>(value);
        if (flag < 0 || flag > 1)
            return 20114;
        // Switching it on requires input type 4; switching it off is accepted for any input type.
        if (flag == 1 && in->image.input_type != 4)
            return 20115;
        v.under_white = flag;
        return 0;
    }
    case TNK_CALIB_MDF:
        // A result of 0 means the array already passes the marker check, and such an array is not
        // overwritten.
        if (TNKCheckPXCL2LutSlcDutyFactorParam(v.calib_mdf[0], kDutyMarker) == 0)
            return 20107;
        return Set12(v.calib_mdf[0], value);
    case TNK_CALIB_OTHER_MDF_1:
        if (TNKCheckPXCL2LutSlcDutyFactorParam(v.calib_mdf[1], kDutyMarker) == 0)
            return 20108;
        return Set12(v.calib_mdf[1], value);
    case TNK_LUT_ADJUST_W_PRINT_OUTPUT:
        // The three w_print setters report success as nonzero, the reverse of this interface,
        // hence the swapped result.
        return TNKSetColorCvtWPrintOutputInfo(&v.w_print, static_cast<const _TNK_W_PRINT_OUTPUT_INFO*>(value))
                   ? 0
                   : 20109;
    case TNK_LUT_ADJUST_W_PRINT_CALC_W:
        return TNKSetColorCvtWPrintWInfo(&v.w_print, static_cast<const _TNK_W_PRINT_W_INFO*>(value)) ? 0
                                                                                                     : 20110;
    case TNK_LUT_ADJUST_W_PRINT_REDUCTION_INK:
        return TNKSetColorCvtWPrintReductionInfo(
                   &v.w_print, static_cast<const _TNK_W_PRINT_REDUCTION_INFO*>(value), in->mem)
                   ? 0
                   : 20111;
    case TNK_ADDITIONAL_LUT:
        return SetAdditionalLut(in, 0, value, 20116);
    case TNK_ADDITIONAL_LUT_OTHER:
        return SetAdditionalLut(in, 1, value, 20117);
    default:
        return 20106;
    }
}

// Builds the job once per instance. started is set last, so a failed start leaves the page calls
// refused by TNK_StartPage.
int TNK_StartJob(TNK_HANDLE in)
{
    if (!in)
        return 20201;
    if (!in->created)
        return 20203;
    if (in->started)
        return 20204;
    // The w_print values arrive through separate calls, so they are checked together here, before
    // any resource is read.
    if (!TNKCheckColorCvtWPrintParam(&in->values.w_print))
        return 20217;
    _ResourceReadInfo* rc = TNKCreateResReadController(&in->cb, in->mem);
    if (!rc)
        return 20205;
    const int r = BuildJob(in, rc);
    // The read controller hands every resource back to the provider, also after a failed step.
    const int d = TNKDeleteResReadController(rc);
    // The build error takes precedence: a failure to delete the read controller is reported as
    // 20213 when the build itself succeeded.
    if (r != 0)
        return r;
    if (d != 0)
        return 20213;
    _TNK_OPTION_INFO& o = in->option;
    // The copied option blocks are released once the job is built, and the sizes are then zeroed
    // to match the null pointers.
    if (FreeBlock(in, o.printer_id) != 0)
        return 20214;
    if (FreeBlock(in, o.calib_table) != 0)
        return 20215;
    if (FreeBlock(in, o.user_spec_color) != 0)
        return 20216;
    o.printer_id_size = o.calib_table_size = o.user_spec_color_size = 0;
    in->started = 1;
    return 0;
}

int TNK_StartPage(TNK_HANDLE in, const int* ht_switch)
{
    if (!in)
        return 601;
    if (!in->started)
        return 603;
    return TNKStartPage(in->ht_ctrl, ht_switch, in->mem) != 0 ? 602 : 0;
}

int TNK_Halftone(TNK_HANDLE in, uint8_t* const* output, int* generate, const void* const* input,
                 const uint8_t* const* intent, int h_size, int h_offset, int v_size, int v_position)
{
    if (!in)
        return 701;
    // Any nonzero controller result becomes 702, so the caller does not see which step failed.
    return TNKHalftone(in->ht_ctrl, output, generate, input, intent, h_size, h_offset, v_size, v_position) !=
                   0
               ? 702
               : 0;
}

int TNK_ConvertColor(TNK_HANDLE in, uint8_t* const* output, int* out_start, int* out_length,
                     const void* const* input, const uint8_t* const* intent, int h_size, int h_offset,
                     int v_size, int v_position)
{
    if (!in)
        return 801;
    return TNKConvertColor(in->ht_ctrl, output, out_start, out_length, input, intent, h_size, h_offset,
                           v_size, v_position) != 0
               ? 802
               : 0;
}

int TNK_EndPage(TNK_HANDLE in)
{
    if (!in)
        return 901;
    return TNKEndPage(in->ht_ctrl) != 0 ? 902 : 0;
}

int TNK_EndJob(TNK_HANDLE in)
{
    // Checks the handle and nothing else. The job's memory stays and started remains set;
    // TNK_DeleteInstance releases them.
    return in ? 0 : 20301;
}

// Frees the instance along with its manager, so the handle and the pointers obtained through the
// getters below are invalid afterwards. A null handle is ignored.
void TNK_DeleteInstance(TNK_HANDLE in)
{
    if (in)
        TNKDeleteMemMgr(in->mem);
}

// Returns the number of codes written, or 0 on failure. The buffer needs room for up to 12
// entries. A code of 255 ends the call with 0, though earlier entries have been written by then.
int TNK_GetOutputColorOrder(TNK_HANDLE in, signed char* buffer)
{
    if (!in || !buffer || !in->started || !in->cm)
        return 0;
    const int n = TNKGetRealOutputColorNum(in->cm);
    if (n <= 0 || n > 12)
        return 0;
    for (int i = 0; i < n; ++i) {
        const int code = TNKGetRealOutputColorCode(in->cm, i);
        if (code == 255)
            return 0;
        buffer[i] = static_cast<signed char>(code);
    }
    return n;
}

// The outputs are filled before the values are compared, so codes 1504 to 1507 still deliver them.
// Both SML arrays need one entry per output colour.
int TNK_GetDoubleGamma(TNK_HANDLE in, int* dg_lut0, int* dg_lut255, int* dg_sml0, int* dg_sml255)
{
    if (!in)
        return 1501;
    if (!in->started)
        return 1508;
    if (!dg_lut0 || !dg_lut255 || !dg_sml0 || !dg_sml255)
        return 1502;
    *dg_lut0 = in->dg_lut0;
    *dg_lut255 = in->dg_lut255;
    const int n = TNKGetOutputColorNum(in->cm);
    if (n < 1 || n > 12)
        return 1503;
    for (int i = 0; i < n; ++i) {
        dg_sml0[i] = in->dg_sml[i][0];
        dg_sml255[i] = in->dg_sml[i][1];
    }
    if (in->dg_lut0 == -1 || in->dg_lut255 == -1)
        return 1504;
    for (int i = 0; i < n; ++i)
        if (dg_sml0[i] == -1 || dg_sml255[i] == -1)
            return 1505;
    // The earlier tests have ruled out -1, so this compares real points: inks at 10, 10, 12 give
    // 1506. Once all inks agree, comparing the LUT with ink 0 is enough.
    for (int i = 1; i < n; ++i)
        if (dg_sml0[i] != dg_sml0[0] || dg_sml255[i] != dg_sml255[0])
            return 1506;
    if (in->dg_lut0 != dg_sml0[0] || in->dg_lut255 != dg_sml255[0])
        return 1507;
    return 0;
}

int TNK_GetErrorInfo(const char** text)
{
    return TNKGetErrorInfo(text);
}

} // extern "C"

const _HtControlInfo* TNKGetJobHtController(TNK_HANDLE in)
{
    // Null before the job has started, and also afterwards when the mode had no halftone bit.
    return in && in->started ? in->ht_ctrl : nullptr;
}

const _TnkDeviceImage* TNKGetDeviceResImageForTest(TNK_HANDLE in)
{
    return in ? in->device_res : nullptr;
}

const _TnkRHData* TNKGetDeviceDataImageForTest(TNK_HANDLE in)
{
    return in ? in->device_data : nullptr;
}
