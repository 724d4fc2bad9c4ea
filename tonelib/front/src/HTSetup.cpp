// Tone context set-up: the block and parameter intake that fills the engine's description blocks,
// the re-initialisation check, white print, colour control, spot colours and the CCC state.
#include "HTModuleController.h"

#include "htres/HTCallbacks.h"
#include "tnk/TnkColorKernels.h"
#include "tnk/TnkHtData.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace htf {

namespace {

// Detail number of the engine's last error, printed beside the result code in the trace messages.
int ErrorDetail()
{
    return TNK_GetErrorInfo(nullptr);
}

// Custom parameter ids a conversion may carry. CheckCustomIds refuses a conversion with any id
// outside this list.
constexpr int kCustomIds[] = {601, 602, 603, 604, 605, 606, 607, 613, 615, 619, 616, 617};
// Colour adjustment: member, custom id, parameter id.
struct AdjustParam
{
    // Pointer to member, so that one loop can fill or compare every adjustment field.
    int _TNK_COLOR_ADJUST_INFO::*member;
    int custom;
    int param;
};
// Shared by SetupOptionParamater, which stores these values, and Differs, which compares them. An
// entry added here is therefore covered by both.
constexpr AdjustParam kAdjust[] = {
    {&_TNK_COLOR_ADJUST_INFO::gamma, 607, 1543},      {&_TNK_COLOR_ADJUST_INFO::brightness, 601, 1537},
    {&_TNK_COLOR_ADJUST_INFO::contrast, 602, 1538},   {&_TNK_COLOR_ADJUST_INFO::saturation, 603, 1539},
    {&_TNK_COLOR_ADJUST_INFO::r_strength, 604, 1540}, {&_TNK_COLOR_ADJUST_INFO::g_strength, 605, 1541},
    {&_TNK_COLOR_ADJUST_INFO::b_strength, 606, 1542},
};
// White-print parameters compared by the re-initialisation check.
constexpr int kWhitePrintIds[] = {1597, 1046, 1598, 1599, 1600, 1601, 1602, 1603, 1604, 1605, 1606, 1607};

// 2^28 bytes. SetupGeometry and InitializeCCC test their 64-bit sizes against it before these are
// used as buffer sizes.
constexpr int64_t kMaxLineBytes = int64_t(1) << 28; // input or output bytes of one line

// In these modes the output is ink amounts rather than dots: SetupInitializeParamater then uses no
// horizontal expansion and 8 output bits, and SetupGeometry counts whole bytes per pixel.
bool IsInkAmountMode(int mode)
{
    return mode == 1 || mode == HTIF_MODE_INK_AMOUNT;
}

// Output bits of a bit_per_color value (34: two-bit codes of ordered dither).
int BitsOf(int bitPerColor)
{
    return bitPerColor == 34 ? 2 : bitPerColor;
}

// Image data types the context knows: RGB, CMYK, ink-direct and monochrome, each also with 16-bit
// samples (the negative types), 7, and pre-halftoned input (8).
bool KnownDataType(int type)
{
    // Used just to choose between two trace messages when GetInputType fails; it doesn't decide
    // whether the type is accepted.
    return (type >= -4 && type <= 4 && type != 0) || type == 7 || type == 8;
}

} // namespace

CHTModuleController::CHTModuleController()
{
    m_tnk.SetDebugLog(&m_trace);
}

// The instance goes first because its callback table was built on the resource provider that
// ReleaseResources destroys.
CHTModuleController::~CHTModuleController()
{
    DeleteInstance();
    ReleaseResources();
}

void CHTModuleController::SetLog(CLog* log)
{
    m_log = log;
    m_trace.SetLogPtr(log);
}

// Traces the message, if there is one, and hands the code back, so that a caller can report and
// return in one statement. A null message gives the code alone.
int CHTModuleController::Fail(int code, const char* message)
{
    if (message) {
        std::snprintf(m_message, sizeof m_message, "%s", message);
        m_trace.DumpErrSTR(m_message);
    }
    return code;
}

// The format must take two ints, the engine result and the error detail, in that order. The result
// is merged into the low bits of the returned code: result 5 gives 0x7f100005.
int CHTModuleController::FailEngine(int result, const char* format)
{
    std::snprintf(m_message, sizeof m_message, format, result, ErrorDetail());
    m_trace.DumpErrSTR(m_message);
    return HT_ERR_ENGINE | result;
}

// Finds the conversion selected by ht_conv_index and the image it refers to. Both outputs are
// written on success alone, and they point into the caller's block, so they must not be kept after
// the call; the Copy methods take what has to last. Other images of the block are not checked here
// but in CopyImageInfoToMember.
int CHTModuleController::Conversion(const HT_INIT_PARAM_ST& p, const tagQXRN_CONVERT_INFO** conv,
                                    const tagQXRN_IMAGE_INFO** image)
{
    // The index must lie below the conversion count, which also rules out an empty conversion
    // list. The upper limit of 200 conversions lets every valid index fit the low byte that
    // CccCopy keeps.
    if (!p.ht_conv_info || !p.ht_image_info || p.ht_conv_index < 0 || p.ht_conv_index >= p.ht_conv_info_num ||
        p.ht_image_info_num < 1 || p.ht_image_info_num > kMaxImages || p.ht_conv_info_num > kMaxImages)
        return HT_ERR_PARAM;
    const tagQXRN_CONVERT_INFO& c = p.ht_conv_info[p.ht_conv_index];
    // An ink count of at most kMaxCodes is what lets CopyConvInfoToMember copy into its fixed
    // array without another test. A null list is accepted when its count is 0.
    if (c.image_index < 0 || c.image_index >= p.ht_image_info_num || c.out_ink_num < 0 ||
        c.out_ink_num > kMaxCodes || (c.out_ink_num > 0 && !c.p_out_ink_code) || c.custom_param_num < 0 ||
        (c.custom_param_num > 0 && !c.p_custom_param))
        return HT_ERR_PARAM;
    const tagQXRN_IMAGE_INFO& im = p.ht_image_info[c.image_index];
    if (im.data_ch_num < 0 || im.data_ch_num > kMaxCodes || (im.data_ch_num > 0 && !im.p_data_ch_code) ||
        im.image_size_x < 1)
        return HT_ERR_PARAM;
    *conv = &c;
    *image = &im;
    return HT_OK;
}

// Picks the parameter that holds the engine's input type from the data type and channel count,
// then reads it. Type 4 has no parameter and gives 0. An unfit type or channel count returns
// HT_ERR_INPUT, while a parameter that is absent returns HT_ERR_PARAM.
int CHTModuleController::GetInputType(const ParamSource& src, int dataType, int channels, int* out) const
{
    int id = 0;
    // A 16-bit type (-1 to -4) takes the input type of its 8-bit form: the samples reach the engine as
    // bytes.
    switch (dataType >= -4 && dataType <= -1 ? -dataType : dataType) {
    case 1:
        // RGB data is told apart by its channel count, four or three, and each has its own
        // parameter.
        if (channels == 4)
            id = 1574;
        else if (channels == 3)
            id = 1575;
        else
            return HT_ERR_INPUT;
        break;
    case 2:
        // Four or five channels share one parameter.
        if (channels != 4 && channels != 5)
            return HT_ERR_INPUT;
        id = 1573;
        break;
    case 3:
    case 7:
    case 8:
        id = 1577;
        break;
    case 4:
        *out = 0;
        return HT_OK;
    default:
        return HT_ERR_INPUT;
    }
    if (!src.Int(id, out))
        return HT_ERR_PARAM;
    return HT_OK;
}

// A custom parameter of the conversion takes precedence over the plug-in's general parameter of
// the same meaning. The view returned points at the caller's live data, so its contents must be
// copied to be kept.
ParamView CHTModuleController::GetHtIDValue(const tagQXRN_CONVERT_INFO& conv, const ParamSource& src,
                                            int customId, int paramId)
{
    // Searched from the end, so the last of several entries with the same id wins.
    for (int i = conv.custom_param_num - 1; i >= 0; --i) {
        const tagQXRN_CUSTOM_PARAM& cp = conv.p_custom_param[i];
        if (cp.id != customId)
            continue;
        ParamView v;
        // A matching entry without a value still ends the search and returns an absent view: it
        // hides the general parameter instead of falling back to it.
        if (cp.num > 0 && cp.the_value) {
            v.data = cp.the_value;
            v.count = cp.num;
            v.size = 4;
            v.type = QXRN_TYPE_SINT32_ARRAY;
        }
        return v;
    }
    return src.Get(paramId);
}

// Reads the ink and channel lists and notes whether the image has an intent plane. It runs on
// every Initialize, even when the instance is kept, and must come before SetupInitializeParamater,
// which needs m_intentPlane and, for the duties, the printer ink list.
int CHTModuleController::SetupDataChannelInfo(const HT_INIT_PARAM_ST& p, const ParamSource& src)
{
    const tagQXRN_CONVERT_INFO* conv = nullptr;
    const tagQXRN_IMAGE_INFO* im = nullptr;
    if (int rc = Conversion(p, &conv, &im))
        return rc;
    m_intentPlane = false;
    // Channel code 3 marks the intent plane. It decides the intent offset and whether spot colours
    // reach the engine.
    for (int i = 0; i < im->data_ch_num; ++i)
        if (im->p_data_ch_code[i] == 3)
            m_intentPlane = true;

    m_prtInkCount = src.Ints(786, m_prtInks, kMaxCodes);
    if (m_prtInkCount < 0)
        return HT_ERR_PARAM;
    if (m_prtInkCount == 0)
        return Fail(HT_ERR_INKS, "HT: GetValue(INKSET_ALL(prt)) inkcode can't get\n");
    m_srcInkCount = src.Ints(518, m_srcInks, kMaxCodes);
    if (m_srcInkCount < 0)
        return HT_ERR_PARAM;
    if (m_srcInkCount == 0)
        return Fail(HT_ERR_INKS, "HT: GetValue(INKSET_ALL(src)) inkcode can't get\n");
    const ParamView out = src.Get(1596);
    if (out.present() && out.count > kMaxCodes)
        return HT_ERR_PARAM;
    // Without an output list of its own, the output has as many inks as the printer list.
    m_outInkCount = out.present() ? out.count : m_prtInkCount;
    // The engine writes one plane per printer ink: the output list must be the printer list's size.
    if (m_outInkCount != m_prtInkCount)
        return HT_ERR_INKS;
    m_trace.SetInkNum(m_prtInkCount, m_srcInkCount);

    // The channel codes of an RGB or CMYK image, 16-bit samples or not.
    if (im->data_type == 2 || im->data_type == -2) {
        m_chCodeCount = src.Ints(516, m_chCodes, kMaxCodes);
        if (m_chCodeCount < 0)
            return HT_ERR_PARAM;
        if (m_chCodeCount == 0)
            return Fail(HT_ERR_INKS, "HT: GetValue(CMYKSET_ALL) inkcode can't get\n");
    } else if (im->data_type == 1 || im->data_type == -1) {
        int codes[kMaxCodes];
        const int n = src.Ints(517, codes, kMaxCodes);
        if (n < 0)
            return HT_ERR_PARAM;
        if (n == 0)
            return Fail(HT_ERR_INKS, "HT: GetValue(RGBSET_ALL) inkcode can't get\n");
        m_chCodeCount = 0;
        // Code 3 is left out, so m_chCodes holds colour channels alone: the list 0, 1, 2, 3 is
        // kept as 0, 1, 2.
        for (int i = 0; i < n; ++i)
            if (codes[i] != 3)
                m_chCodes[m_chCodeCount++] = codes[i];
    } else {
        // The remaining data types use the source ink list as their channel codes.
        std::copy(m_srcInks, m_srcInks + m_srcInkCount, m_chCodes);
        m_chCodeCount = m_srcInkCount;
    }
    return HT_OK;
}

// Starts from an empty key so that nothing of an earlier read survives. The number is required; an
// absent path or folder is kept as absent, which compares unequal to an empty text.
int CHTModuleController::ReadResourceKey(const ParamSource& src, ResourceKey* key)
{
    *key = ResourceKey{};
    if (!src.Int(258, &key->number))
        return HT_ERR_PARAM;
    // Texts longer than a path may be are refused rather than cut.
    if (!src.Text(264, &key->path) || !src.Text(1042, &key->folder))
        return HT_ERR_PARAM;
    return HT_OK;
}

// Replaces the provider. Initialize deletes the engine instance before calling this, because the
// instance was built with callbacks on the old provider.
int CHTModuleController::InitializeResource(const ResourceKey& key)
{
    ReleaseResources();
    // Stored before the provider starts, so that the text pointers passed below refer to the
    // member's strings and not to the caller's key.
    m_resourceKey = key;
    m_resource = std::make_unique<CHTResourceController>();
    // An absent path or folder reaches the provider as none, which it refuses.
    if (int rc = m_resource->Initialize(m_resourceKey.number, TextOrNull(m_resourceKey.path),
                                        TextOrNull(m_resourceKey.folder))) {
        // With no provider left behind, the next Initialize tries again even if its key is the
        // same.
        m_resource.reset();
        return Fail(rc, "HT: resource initialize error\n");
    }
    return HT_OK;
}

// Fills the image, halftone, option and callback blocks from which the instance is created. The
// provider must already exist. Differs later compares a new request with these same blocks, so a
// value added here needs a matching test there.
int CHTModuleController::SetupInitializeParamater(const HT_INIT_PARAM_ST& p, const ParamSource& src)
{
    const tagQXRN_CONVERT_INFO* conv = nullptr;
    const tagQXRN_IMAGE_INFO* im = nullptr;
    if (int rc = Conversion(p, &conv, &im))
        return rc;
    m_inputChNum = im->data_ch_num;
    int values[6];
    // The order here fixes the meaning of values below: horizontal and vertical resolution, output
    // type, media type, halftone type, bits per colour. All six are required. Differs lists the
    // same ids in another order, paired with its own field list.
    const int ids[6] = {1566, 1567, 1569, 1559, 1536, 1568};
    for (int i = 0; i < 6; ++i)
        if (!src.Int(ids[i], &values[i]))
            return HT_ERR_PARAM;
    // Cleared so that no field of an earlier instance carries over.
    m_halftone = _TNK_HALFTONE_INFO{};
    m_halftone.h_resolution = values[0];
    m_halftone.v_resolution = values[1];
    int inputType = 0;
    if (int rc = GetInputType(src, im->data_type, im->data_ch_num, &inputType))
        return Fail(rc,
                    KnownDataType(im->data_type) ? "HT: input type error\n" : "HT: input type is wrong\n");
    m_image = _TNK_IMAGE_INFO{};
    m_image.input_type = inputType;
    m_image.element_size = 1;
    // A 16-bit sample takes two bytes: its pixels lie at least that far apart.
    if (im->data_type != 8 &&
        (im->bytes_for_next_pixel < (im->data_type < 0 ? 2 : 1) || im->bytes_for_next_pixel > 4 * kMaxCodes))
        return HT_ERR_PARAM;
    m_image.pixel_offset = im->data_type == 8 ? 1 : im->bytes_for_next_pixel;
    // The intent offset is one pixel distance when the plane exists, and 0 otherwise.
    m_image.intent_offset = m_intentPlane ? m_image.pixel_offset : 0;
    m_image.h_size_max = im->image_size_x;
    m_width = im->image_size_x;

    m_halftone.output_type = values[2];
    m_halftone.media_type = values[3];
    m_halftone.intent_type = conv->color_reproduction;
    m_halftone.cm_sub_type = p.cmm_subtype_proper;
    m_halftone.ht_type = values[4];
    m_halftone.bit_per_color = values[5];
    m_halftone.ht_sub_type = 0;
    m_halftone.v_expansion = 1;
    if (IsInkAmountMode(m_htMode)) {
        m_halftone.h_expansion = 1;
        m_outBits = 8;
    } else {
        const int r = im->image_res_x;
        if (r < 1)
            return HT_ERR_RANGE;
        // The ratio is taken in tenths to keep one decimal in integer arithmetic. Printing at 600
        // from a 300 image gives 20 and so an expansion of 2; a 660 image gives 9 and is refused,
        // as the output would be coarser than the input.
        const int64_t ratio = static_cast<int64_t>(m_halftone.h_resolution) * 10 / r;
        if (ratio <= 9)
            return Fail(HT_ERR_RANGE, "HT: input resolution error\n");
        // The expansion ends up between 1 and 8. A ratio of 89 tenths still passes as 8, and 90
        // does not.
        if (ratio / 10 > 8)
            return HT_ERR_RANGE;
        m_halftone.h_expansion = static_cast<int>(ratio / 10);
        m_outBits = BitsOf(m_halftone.bit_per_color);
        // SetupGeometry packs dots by this width, and just one or two bits per dot are supported.
        if (m_outBits != 1 && m_outBits != 2)
            return HT_ERR_RANGE;
    }
    if (int rc = SetupOptionParamater(p, src))
        return rc;
    // The table is built on the provider's raw pointer. For that reason each place that drops the
    // provider deletes the instance first.
    m_callbacks = HTMakeCallbackTable(m_resource.get());
    return HT_OK;
}

// Initialize also calls this directly, so the ids are checked even when an existing instance is
// reused and SetupOptionParamater doesn't run. It expects a conversion that has passed Conversion.
int CHTModuleController::CheckCustomIds(const tagQXRN_CONVERT_INFO& conv)
{
    for (int i = 0; i < conv.custom_param_num; ++i)
        if (std::find(std::begin(kCustomIds), std::end(kCustomIds), conv.p_custom_param[i].id) ==
            std::end(kCustomIds))
            return Fail(HT_ERR_RANGE, "HT: CUSTOM_PARAM ID error\n");
    return HT_OK;
}

// Builds the engine's option block. The conversion is indexed without a test here because
// SetupInitializeParamater has already validated the block.
int CHTModuleController::SetupOptionParamater(const HT_INIT_PARAM_ST& p, const ParamSource& src)
{
    const tagQXRN_CONVERT_INFO& conv = p.ht_conv_info[p.ht_conv_index];
    if (int rc = CheckCustomIds(conv))
        return rc;
    // Must come first: the defaults fill the block, and the steps below overwrite the parts for
    // which the caller gives values.
    if (int rc = m_tnk.GetDefaultValue(&m_option))
        return Fail(HT_ERR_ENGINE | rc, "HT: Can't get default value\n");
    for (const AdjustParam& a : kAdjust) {
        const ParamView v = GetHtIDValue(conv, src, a.custom, a.param);
        // Each of the seven adjustments is required, either as a custom parameter or as a general
        // one.
        if (!v.present())
            return Fail(HT_ERR_RANGE, "HT: color control parameter error\n");
        m_option.color_adj.*a.member = v.at(0);
    }
    if (int rc = SetupColorControl(p, src))
        return rc;
    return SetupSpotColorTable(src);
}

// Copies the printer id, calibration table and ink duties into members, then points the option
// block at the copies. The copies also outlive the call as the reference against which Differs
// checks the next request.
int CHTModuleController::SetupColorControl(const HT_INIT_PARAM_ST& p, const ParamSource& src)
{
    const tagQXRN_CONVERT_INFO& conv = p.ht_conv_info[p.ht_conv_index];
    // Printer id and calibration table: byte blocks handed to the engine, which copies them.
    struct Bytes
    {
        int custom, param;
        ColorControl* item;
        std::vector<uint8_t>* bytes;
        // Members of the option block that receive the address and byte length of the copy.
        const uint8_t* _TNK_OPTION_INFO::*member;
        uint32_t _TNK_OPTION_INFO::*size;
    };
    const Bytes blocks[] = {{613, 1549, &m_printerId, &m_printerIdBytes, &_TNK_OPTION_INFO::printer_id,
                             &_TNK_OPTION_INFO::printer_id_size},
                            {615, 1585, &m_calib, &m_calibBytes, &_TNK_OPTION_INFO::calib_table,
                             &_TNK_OPTION_INFO::calib_table_size}};
    for (const Bytes& b : blocks) {
        const ParamView v = GetHtIDValue(conv, src, b.custom, b.param);
        // An absent item is kept as a count of 0, so that a later block that brings it back differs.
        b.item->count = 0;
        b.item->values.clear();
        b.bytes->clear();
        if (!v.present())
            continue;
        const int64_t n = v.bytes();
        // The limit is 2^26 bytes, which also keeps the length within the 32-bit size field. With
        // four-byte elements, 20,000,000 of them make 80,000,000 bytes and are refused.
        if (n > (int64_t(1) << 26))
            return Fail(HT_ERR_PARAM, "HT: color control parameter error\n");
        b.bytes->assign(static_cast<const uint8_t*>(v.data), static_cast<const uint8_t*>(v.data) + n);
        b.item->count = v.count;
        b.item->values.resize(static_cast<size_t>(v.count));
        // One-byte elements are kept as 0 to 255 whatever their declared type, so a byte that at()
        // reads as -1 is stored as 255.
        for (int i = 0; i < v.count; ++i)
            b.item->values[static_cast<size_t>(i)] = v.at(i) & (v.size == 1 ? 0xFF : ~0);
        m_option.*b.member = b.bytes->data();
        m_option.*b.size = static_cast<uint32_t>(n);
        if (b.param == 1585)
            m_trace.DumpBinaryFile("_CB", b.bytes->data(), static_cast<int>(b.bytes->size()));
    }
    // Per-ink duty: 1555 (custom 619), for a white-ink image scaled by 1572.
    ParamView duty = GetHtIDValue(conv, src, 619, 1555);
    ParamView white;
    int count = duty.present() ? duty.count : 0;
    // For a white-ink image the white list sets the count and the duty list merely scales it.
    // Without a white list there are no duties at all, even if 1555 is present.
    if (p.ht_input_img_is_white == 1) {
        white = src.Get(1572);
        count = white.present() ? white.count : 0;
    }
    if (count > kMaxCodes)
        return Fail(HT_ERR_PARAM, "HT: color control parameter error\n");
    m_duty.count = 0;
    m_duty.values.clear();
    if (count > 0) {
        m_duty.count = count;
        m_duty.values.assign(static_cast<size_t>(count), 0);
        // Walks the printer ink list alongside the duties, passing over negative codes. With
        // printer inks 4, -1, 6 and duties 100, 200, the first goes to position 0 and the second
        // to position 2.
        int slot = 0;
        for (int j = 0; j < count; ++j) {
            int64_t v;
            // 1024 stands for a factor of one: white 512 with duty 2048 gives 1024. A duty list
            // shorter than the white list reads as 0 past its end, which makes those products 0.
            if (p.ht_input_img_is_white == 1)
                v = duty.present() ? static_cast<int64_t>(white.at(j)) * duty.at(j) / 1024 : white.at(j);
            else
                v = duty.at(j);
            // Clamped to 0 to 4096 before it is stored. Differs applies the same formula and
            // clamp, and the two must stay alike or an unchanged request would look changed.
            v = std::min<int64_t>(std::max<int64_t>(v, 0), 4096);
            m_duty.values[static_cast<size_t>(j)] = static_cast<int>(v);
            // Stored at the printer-ink position of the j-th non-negative code.
            while (slot < m_prtInkCount && m_prtInks[slot] < 0)
                ++slot;
            // All duties are kept in m_duty for comparison, but just those whose position lies
            // within the ink list and the first kMaxDuty places reach the engine.
            if (slot < m_prtInkCount && slot < kMaxDuty)
                m_option.multi_duty[slot] = static_cast<int>(v);
            ++slot;
        }
    }
    return HT_OK;
}

// Keeps a copy of the spot colour table whether or not it can be used, so that Differs can tell
// when the caller's table changes.
int CHTModuleController::SetupSpotColorTable(const ParamSource& src)
{
    m_spot.clear();
    m_hasSpot = false;
    const ParamView v = src.Get(1587);
    if (v.present()) {
        const int64_t n = v.bytes();
        if (n > (int64_t(1) << 26))
            return Fail(HT_ERR_MEMORY, "HT: spot color table error\n");
        m_spot.assign(static_cast<const uint8_t*>(v.data), static_cast<const uint8_t*>(v.data) + n);
        m_hasSpot = true;
        m_trace.DumpBinaryFile("_USC", m_spot.data(), static_cast<int>(m_spot.size()));
    }
    // The table is handed over just when the image has an intent plane; otherwise the engine gets
    // a null pointer and size 0.
    m_option.user_spec_color = m_intentPlane && m_hasSpot ? m_spot.data() : nullptr;
    m_option.user_spec_color_size = m_option.user_spec_color ? static_cast<uint32_t>(m_spot.size()) : 0;
    return HT_OK;
}

// Flattens the white-print parameters into one list that can be compared as a whole. Because each
// count comes before its values, an absent parameter adds a 0 and two values 5 and 7 add 2, 5, 7,
// so values moving from one parameter to another still show up.
std::vector<int> CHTModuleController::ReadWhitePrint(const ParamSource& src) const
{
    // Each parameter as its count followed by its values.
    std::vector<int> all;
    for (int id : kWhitePrintIds) {
        const ParamView v = src.Get(id);
        all.push_back(v.present() ? v.count : 0);
        // At most kMaxDuty values are recorded for a parameter, though its full count is.
        for (int i = 0; v.present() && i < v.count && i < kMaxDuty; ++i)
            all.push_back(v.at(i));
    }
    return all;
}

// Sends the white-print settings to a freshly created instance. It must run between creating the
// instance and StartJob, since the job start is when the engine reads them.
int CHTModuleController::SetupReductionInkMode(const ParamSource& src)
{
    // Recorded before the on/off test, so that switching white print on later is seen as a
    // difference.
    m_whitePrint = ReadWhitePrint(src);
    int on = 0;
    if (!src.Int(1597, &on) || on != 1)
        return HT_OK;
    _TNK_W_PRINT_OUTPUT_INFO output{};
    int kind = 0;
    // Kind 2 stays 2, kind 1 becomes 0, and any other kind or an absent parameter becomes 1.
    output.type = src.Int(1046, &kind) ? (kind == 2 ? 2 : kind == 1 ? 0 : 1) : 1;

    // The engine's unsigned fields take the parameters' bits: negative values are refused there.
    auto copy = [](const int* from, int n, uint32_t* to) {
        for (int i = 0; i < n; ++i)
            to[i] = static_cast<uint32_t>(from[i]);
    };
    _TNK_W_PRINT_W_INFO w{};
    int rates[kMaxDuty] = {}, mins[kMaxDuty] = {}, wMaxValue = 0, wMinValue = 0;
    const int nRate = src.Ints(1598, rates, kMaxDuty);
    const int nMin = src.Ints(1599, mins, kMaxDuty);
    if (nRate < 0 || nMin < 0)
        return HT_ERR_PARAM;
    copy(rates, nRate, w.reduction_rate);
    copy(mins, nMin, w.reduction_w_min);
    const bool wMax = src.Int(1600, &wMaxValue), wMin = src.Int(1601, &wMinValue),
               rate = src.Int(1602, &w.rate);
    w.w_max = static_cast<uint32_t>(wMaxValue);
    w.w_min = static_cast<uint32_t>(wMinValue);
    // The second block is sent just when all five of its parameters are there; a partial set is
    // left out without an error.
    const bool complete = nRate > 0 && nMin > 0 && wMax && wMin && rate;

    _TNK_W_PRINT_REDUCTION_INFO red{};
    int targets[4] = {}, ranges[4] = {};
    const int nTarget = src.Ints(1604, targets, 4);
    const int nRange = src.Ints(1605, ranges, 4);
    if (nTarget < 0 || nRange < 0)
        return HT_ERR_PARAM;
    copy(targets, nTarget, red.target_color);
    copy(ranges, nRange, red.range_color);
    // Ink reduction needs both the target colours and their ranges. The three parameters read next
    // are optional and keep the block's zero values when absent.
    const bool reduction = nTarget > 0 && nRange > 0;
    if (reduction) {
        src.Int(1603, &red.dimension);
        src.Int(1606, &red.reduction_color_idx);
        src.Int(1607, &red.reduction_white_idx);
        // Fetched once and then kept for later instances, until ReleaseResources gives it back.
        if (!m_reduction) {
            uint32_t size = 0;
            m_reduction = m_resource ? m_resource->GetResource(HTRES_DIR_REDUCTION, 0, &size) : nullptr;
            m_reductionSize = size;
            // A count byte c, the 4 header bytes and c curves of 256 16-bit entries.
            if (m_reduction && (size < 5 || m_reduction[0] == 0 || size < 5u + 512u * m_reduction[0])) {
                m_resource->ReleaseResource(m_reduction);
                m_reduction = nullptr;
            }
            if (!m_reduction)
                return HT_ERR_UNEXPECTED;
        }
        red.reduction_table = m_reduction;
        red.reduction_table_size = m_reductionSize;
    }
    struct Value
    {
        int kind;
        void* block;
        bool send;
    };
    // The output block is sent whenever white print is on, the other two under their own
    // conditions.
    const Value values[] = {{1024, &output, true}, {1025, &w, complete}, {1026, &red, reduction}};
    for (const Value& v : values) {
        if (!v.send)
            continue;
        if (int rc = m_tnk.SetValue(m_instance, v.kind, v.block)) {
            std::snprintf(m_message, sizeof m_message, "HT: Halftone Module SetValue(%d) Error(%d:%d)\n",
                          v.kind, rc, ErrorDetail());
            m_trace.DumpErrSTR(m_message);
            return HT_ERR_ENGINE | rc;
        }
    }
    return HT_OK;
}

// m_jobStarted is set on success alone, which lets EndJob be called at any time.
int CHTModuleController::StartJob()
{
    if (int rc = m_tnk.StartJob(m_instance))
        return FailEngine(rc, "HT: Halftone Module StartJob Error(%d:%d)\n");
    m_jobStarted = true;
    return HT_OK;
}

void CHTModuleController::EndJob()
{
    if (!m_jobStarted)
        return;
    if (int rc = m_tnk.EndJob(m_instance))
        FailEngine(rc, "HT: Halftone Module EndJob Error(%d:%d)\n");
    else
        m_jobStarted = false;
}

// Does nothing without an instance, so it can be called again freely. The running job is ended
// before the instance is deleted.
void CHTModuleController::DeleteInstance()
{
    if (!m_instance)
        return;
    EndJob();
    m_tnk.DeleteInstance(m_instance);
    m_instance = nullptr;
    m_jobStarted = false;
    // The colour order stays: a pre-halftoned conversion releases its instance right after fetching
    // it, and the caller still asks for the order to lay out its planes.
}

// The reduction table belongs to the provider and must be returned to it before the provider is
// destroyed. InitializeResource, Terminate and the destructor all rely on this order.
void CHTModuleController::ReleaseResources()
{
    if (m_reduction && m_resource)
        m_resource->ReleaseResource(m_reduction);
    m_reduction = nullptr;
    m_resource.reset();
}

// Keeps what the line path and the CCC set-up need of the conversion. It must precede
// CopyImageInfoToMember, which uses m_convImage, and InitializeCCC, which uses m_convIndex.
int CHTModuleController::CopyConvInfoToMember(const HT_INIT_PARAM_ST& p)
{
    const tagQXRN_CONVERT_INFO* conv = nullptr;
    const tagQXRN_IMAGE_INFO* im = nullptr;
    if (int rc = Conversion(p, &conv, &im))
        return rc;
    m_convNum = p.ht_conv_info_num;
    m_convIndex = p.ht_conv_index;
    m_convImage = conv->image_index;
    m_convInkNum = conv->out_ink_num;
    std::copy(conv->p_out_ink_code, conv->p_out_ink_code + conv->out_ink_num, m_convInks);
    m_colorReproduction = conv->color_reproduction;
    m_customParamNum = conv->custom_param_num;
    return HT_OK;
}

int CHTModuleController::CopyImageInfoToMember(const HT_INIT_PARAM_ST& p)
{
    // Sized once for all images. Each entry will point into itself, so the vector must not be
    // grown or its entries copied elsewhere afterwards.
    m_images.assign(static_cast<size_t>(p.ht_image_info_num), ImageCopy{});
    for (int i = 0; i < p.ht_image_info_num; ++i) {
        const tagQXRN_IMAGE_INFO& src = p.ht_image_info[i];
        // Conversion checked just the selected image; here each one is checked before its codes
        // are copied into the fixed array.
        if (src.data_ch_num < 0 || src.data_ch_num > kMaxCodes ||
            (src.data_ch_num > 0 && !src.p_data_ch_code))
            return HT_ERR_PARAM;
        ImageCopy& dst = m_images[static_cast<size_t>(i)];
        dst.info = src;
        std::copy(src.p_data_ch_code, src.p_data_ch_code + src.data_ch_num, dst.codes);
        // The struct copy above still holds the caller's pointer; it is redirected to the entry's
        // own codes so that nothing depends on the caller's memory later.
        dst.info.p_data_ch_code = dst.codes;
    }
    m_dataType = m_images[static_cast<size_t>(m_convImage)].info.data_type;
    return HT_OK;
}

// Copies the CCC entries and decides whether any of them concerns this conversion; if none does,
// m_ccc stays false and no mask buffers are set up. It has to run after SetupGeometry and both
// Copy methods, whose line sizes, images and conversion index it uses.
int CHTModuleController::InitializeCCC(const HT_INIT_PARAM_ST& p, const ParamSource& src)
{
    m_ccc = false;
    m_cccEntries.clear();
    // Stored even when the entries are then ignored, because Differs compares the count first.
    m_cccCount = p.ht_ccc_info_num;
    if (m_htMode == 1 || m_cccCount <= 0)
        return HT_OK;
    if (m_cccCount > kMaxCcc || !p.ht_ccc_info)
        return HT_ERR_PARAM;
    m_cccEntries.assign(static_cast<size_t>(m_cccCount), CccCopy{});
    for (int e = 0; e < m_cccCount; ++e) {
        const tagQXRN_COLOR_CONVERT_CH_INFO& c = p.ht_ccc_info[e];
        if (c.color_conv_index_value_num < 0 || c.color_conv_index_value_num > kMaxCcc ||
            (c.color_conv_index_value_num > 0 && (!c.p_conv_info_index || !c.p_color_conv_ch_value)))
            return HT_ERR_PARAM;
        CccCopy& d = m_cccEntries[static_cast<size_t>(e)];
        d.image = c.image_index;
        d.count = c.color_conv_index_value_num;
        for (int i = 0; i < d.count; ++i) {
            d.conv[i] = c.p_conv_info_index[i] & 0xFF;
            d.value[i] = c.p_color_conv_ch_value[i] & 0xFF;
            // The full index is compared here, not the low byte that was kept.
            if (c.p_conv_info_index[i] == m_convIndex)
                m_ccc = true;
        }
    }
    if (!m_ccc)
        return HT_OK;
    m_cccResX = 0;
    m_cccResY = 0;
    // Absent resolutions stay 0, and a horizontal one below 1 is refused further down.
    src.Int(770, &m_cccResX);
    src.Int(771, &m_cccResY);
    if (!p.ht_base_info || p.ht_base_info->color_conv_ch_info_num < 1 ||
        !p.ht_base_info->p_color_conv_ch_info)
        return HT_ERR_PARAM;
    m_cccImage = p.ht_base_info->p_color_conv_ch_info[0].image_index;
    if (m_cccImage < 0 || m_cccImage >= static_cast<int>(m_images.size()))
        return HT_ERR_PARAM;
    const tagQXRN_IMAGE_INFO& cim = m_images[static_cast<size_t>(m_cccImage)].info;
    if (cim.image_size_x < 1 || cim.image_res_x < 1 || m_cccResX < 1)
        return HT_ERR_PARAM;
    m_cccWidth = cim.image_size_x;
    // Map and mask are sized from the CCC image and the conversion's own line bytes (see MaskCcc).
    const int64_t f = std::max<int64_t>(1, m_cccResX / cim.image_res_x);
    const int64_t mapInts = 2 * static_cast<int64_t>(m_cccWidth) * f;
    const int64_t lineInts = 2 * static_cast<int64_t>(std::max(m_cccWidth, m_width)) * m_cccCount;
    // Room for two lines of one ink, taking the larger of the packed output line and one line of
    // whole samples.
    const int64_t maskBytes = 2 * std::max<int64_t>(m_outBplPerInk, m_width * int64_t(m_sampleBytes));
    if (mapInts > kMaxLineBytes || lineInts > kMaxLineBytes || maskBytes > kMaxLineBytes)
        return Fail(HT_ERR_CCC_MEMORY, "HT: color convert channel memory alloc error\n");
    // A failed allocation becomes a result code here, so that this exception doesn't leave the
    // set-up.
    try {
        m_cccMap.assign(static_cast<size_t>(mapInts + kCccMapSlack), 0);
        m_cccMask.assign(static_cast<size_t>(maskBytes), 0);
    } catch (const std::bad_alloc&) {
        return Fail(HT_ERR_CCC_MEMORY, "HT: color convert channel memory alloc error\n");
    }
    return HT_OK;
}

// Derives the output line sizes from the image and halftone blocks, so those must be filled, by
// this call or by the one that built the kept instance.
int CHTModuleController::SetupGeometry()
{
    m_buffered = 0;
    // Monochrome-tone conversion delivers its ink amounts as 16-bit values.
    _TnkHtRequest request{};
    // Two bytes are used when three things hold: an ink-amount mode, a successful request lookup
    // and conversion mode 4. Otherwise a sample is one byte.
    m_sampleBytes = IsInkAmountMode(m_htMode) &&
                            TNKGetHtRequest(m_image.input_type, m_halftone.intent_type, &request) == 0 &&
                            request.cvt_mode == 4
                        ? 2
                        : 1;
    const int64_t w = m_width;
    // Dots are packed and rounded up to whole bytes: 1001 pixels at 2 bits with expansion 1 make
    // 2002 bits, so 251 bytes. Ink amounts take m_sampleBytes for each pixel.
    m_outBplPerInk = IsInkAmountMode(m_htMode)
                         ? w * m_sampleBytes
                         : (static_cast<int64_t>(m_outBits) * w * m_halftone.h_expansion + 7) >> 3;
    m_outBpl = m_outBplPerInk * m_outInkCount;
    if (m_outBpl > kMaxLineBytes || m_inBpl > kMaxLineBytes)
        return HT_ERR_PARAM;
    return HT_OK;
}

// Tells whether the kept instance can serve this request by comparing it with the blocks and
// copies made when the instance was built. A block that can't be read counts as different, so
// Initialize goes through the set-up and reports the error there.
bool CHTModuleController::Differs(const HT_INIT_PARAM_ST& p, const ParamSource& src)
{
    const tagQXRN_CONVERT_INFO* conv = nullptr;
    const tagQXRN_IMAGE_INFO* im = nullptr;
    if (Conversion(p, &conv, &im))
        return true;
    // Halftone parameters.
    const int ids[] = {1566, 1567, 1559, 1536, 1569, 1568};
    // Paired by position with the ids above; both lists must be changed together.
    int* const kept[] = {&m_halftone.h_resolution, &m_halftone.v_resolution, &m_halftone.media_type,
                         &m_halftone.ht_type,      &m_halftone.output_type,  &m_halftone.bit_per_color};
    for (size_t i = 0; i < 6; ++i) {
        int v = 0;
        if (!src.Int(ids[i], &v) || v != *kept[i])
            return true;
    }
    if (conv->color_reproduction != m_halftone.intent_type || p.cmm_subtype_proper != m_halftone.cm_sub_type)
        return true;
    if (im->image_res_x < 1)
        return true;
    const bool inkAmount = IsInkAmountMode(p.ht_mode);
    // Compared with the mode the instance was built for, since m_htMode may already hold the new
    // one. Switching between the two ink-amount modes doesn't by itself call for a new instance.
    if (inkAmount != IsInkAmountMode(m_htModeBuilt))
        return true;
    // Repeats the set-up's calculation, rounding included, so that equal inputs give equal
    // expansions. The image resolution was checked above to avoid dividing by zero.
    const int64_t expansion =
        inkAmount ? 1 : static_cast<int64_t>(m_halftone.h_resolution) * 10 / im->image_res_x / 10;
    if (expansion != m_halftone.h_expansion)
        return true;
    // Image parameters.
    int inputType = 0;
    // The pixel distance is compared in the form the set-up stored it, with 1 for type 8.
    if (im->data_ch_num != m_inputChNum || GetInputType(src, im->data_type, im->data_ch_num, &inputType) ||
        inputType != m_image.input_type || im->image_size_x != m_image.h_size_max ||
        (im->data_type == 8 ? 1 : im->bytes_for_next_pixel) != m_image.pixel_offset)
        return true;
    // Resource choice and white print (the instance reads both at its job start).
    ResourceKey key;
    if (ReadResourceKey(src, &key) || !(key == m_resourceKey) || ReadWhitePrint(src) != m_whitePrint)
        return true;
    // Colour adjustment.
    for (const AdjustParam& a : kAdjust) {
        const ParamView v = GetHtIDValue(*conv, src, a.custom, a.param);
        if (!v.present()) {
            Fail(0, "HT: color control parameter error\n");
            break;
        }
        if (v.at(0) != m_option.color_adj.*a.member)
            return true;
    }
    // Colour control: the blocks and the duty as they would be kept, counts included, so that an item
    // that goes away or comes back differs.
    const struct
    {
        int custom, param;
        const ColorControl* item;
        const std::vector<uint8_t>* bytes;
    } blocks[] = {{613, 1549, &m_printerId, &m_printerIdBytes}, {615, 1585, &m_calib, &m_calibBytes}};
    for (const auto& b : blocks) {
        const ParamView v = GetHtIDValue(*conv, src, b.custom, b.param);
        if ((v.present() ? v.count : 0) != b.item->count)
            return true;
        // Lengths are compared first, so memcmp reads no more than either block holds.
        if (v.present() && (v.bytes() != static_cast<int64_t>(b.bytes->size()) ||
                            std::memcmp(v.data, b.bytes->data(), b.bytes->size()) != 0))
            return true;
    }
    {
        const ParamView duty = GetHtIDValue(*conv, src, 619, 1555);
        const ParamView white = p.ht_input_img_is_white == 1 ? src.Get(1572) : ParamView{};
        const int count = p.ht_input_img_is_white == 1 ? (white.present() ? white.count : 0)
                                                       : (duty.present() ? duty.count : 0);
        if (count != m_duty.count)
            return true;
        if (count > 0) {
            for (int j = 0; j < count; ++j) {
                // Same scaling and clamping as in SetupColorControl, since m_duty holds the
                // results and not the raw parameters.
                int64_t v = p.ht_input_img_is_white == 1
                                ? (duty.present() ? static_cast<int64_t>(white.at(j)) * duty.at(j) / 1024
                                                  : white.at(j))
                                : duty.at(j);
                v = std::min<int64_t>(std::max<int64_t>(v, 0), 4096);
                if (v != m_duty.values[static_cast<size_t>(j)])
                    return true;
            }
        }
    }
    // CCC entries.
    if (p.ht_ccc_info_num != m_cccCount)
        return true;
    if (p.ht_ccc_info_num > 0 && m_htMode != 1) {
        if (!p.ht_ccc_info || static_cast<int>(m_cccEntries.size()) != p.ht_ccc_info_num)
            return true;
        for (int e = 0; e < p.ht_ccc_info_num; ++e) {
            const tagQXRN_COLOR_CONVERT_CH_INFO& c = p.ht_ccc_info[e];
            const CccCopy& k = m_cccEntries[static_cast<size_t>(e)];
            // Counts must match before the loop below runs, so it reads just as many of the
            // caller's elements as were kept.
            if (c.image_index != k.image || c.color_conv_index_value_num != k.count ||
                (k.count > 0 && (!c.p_color_conv_ch_value || !c.p_conv_info_index)))
                return true;
            for (int i = 0; i < k.count && i < kMaxCcc; ++i)
                if ((c.p_color_conv_ch_value[i] & 0xFF) != k.value[i] ||
                    (c.p_conv_info_index[i] & 0xFF) != k.conv[i])
                    return true;
        }
    }
    // Spot colours.
    const ParamView spot = src.Get(1587);
    // A table that has gone away is a difference too, as is one that appears or changes.
    if (!spot.present() && m_hasSpot)
        return true;
    if (spot.present() && (!m_hasSpot || spot.bytes() != static_cast<int64_t>(m_spot.size()) ||
                           std::memcmp(spot.data, m_spot.data(), m_spot.size()) != 0))
        return true;
    return false;
}

// Answers whether Initialize would have to build a new instance, without touching the present one.
int CHTModuleController::ReInitCheck(HT_INIT_PARAM_ST* param, int* need)
{
    // Set before any check, so a caller that gets an error code still reads that re-initialisation
    // is needed.
    if (need)
        *need = 1;
    if (!param || !need)
        return HT_ERR_PARAM;
    ParamSource src(param->m_getValueFunc, param->m_getValueParam);
    if (!src.valid())
        return HT_ERR_PARAM;
    *need = (!m_instance || Differs(*param, src)) ? 1 : 0;
    return HT_OK;
}

// Prepares the context for one conversion and reuses the engine instance where it can. The lists,
// geometry and copies are refreshed on every call, while the engine blocks, white print and job
// start belong to a new instance. The order matters: ink lists, then provider, then instance, then
// geometry, then copies, then CCC.
int CHTModuleController::Initialize(HT_INIT_PARAM_ST* param)
{
    if (!param)
        return HT_ERR_PARAM;
    ParamSource src(param->m_getValueFunc, param->m_getValueParam);
    if (!src.valid())
        return HT_ERR_PARAM;
    m_htMode = param->ht_mode;
    // Compared before anything else is refreshed, while the members still describe the existing
    // instance.
    if (m_instance && Differs(*param, src))
        DeleteInstance();
    if (int rc = SetupDataChannelInfo(*param, src))
        return rc;
    // A kept instance does not hide an unknown custom id of this call's conversion.
    if (int rc = CheckCustomIds(param->ht_conv_info[param->ht_conv_index]))
        return rc;
    // A changed resource number, path or folder needs a new provider, and so a new instance.
    ResourceKey key;
    if (int rc = ReadResourceKey(src, &key))
        return rc;
    if (!m_resource || !(key == m_resourceKey)) {
        // The old instance must be gone before InitializeResource destroys the provider behind its
        // callbacks.
        DeleteInstance();
        if (int rc = InitializeResource(key))
            return rc;
    }
    if (!m_instance) {
        if (int rc = SetupInitializeParamater(*param, src))
            return rc;
        // Created through a local handle, so m_instance stays null if creation fails.
        TNK_HANDLE instance = nullptr;
        if (int rc = m_tnk.CreateInstanceEx(&instance, &m_image, &m_halftone, &m_option, &m_callbacks, 1))
            return FailEngine(rc, "HT: Halftone Module Initialize Error(%d:%d)\n");
        m_instance = instance;
        m_htModeBuilt = m_htMode;
        if (int rc = SetupReductionInkMode(src))
            return rc;
        if (int rc = StartJob())
            return rc;
        m_colorCount = m_tnk.GetOutputColorOrder(m_instance, m_colorOrder);
        // The caller's planes follow the printer ink list; the engine writes one per colour.
        if (m_colorCount <= 0 || m_colorCount != m_outInkCount)
            return HT_ERR_INKS;
    }
    const tagQXRN_CONVERT_INFO* conv = nullptr;
    const tagQXRN_IMAGE_INFO* im = nullptr;
    if (int rc = Conversion(*param, &conv, &im))
        return rc;
    // A pixel distance that covers all channels means they lie side by side; a smaller one means
    // separate planes. For 1000 pixels of three channels, a distance of 4 gives 4000 bytes per
    // line, and a distance of 1 gives 3 planes of 1000 bytes, 3000 together.
    m_interleaved = im->bytes_for_next_pixel >= im->data_ch_num;
    m_inBpl = static_cast<int64_t>(std::max(im->bytes_for_next_pixel, 1)) *
              (m_interleaved ? 1 : im->data_ch_num) * m_width;
    if (int rc = SetupGeometry())
        return rc;
    // Pre-halftoned input needs the instance just for its colour order, so engine and provider are
    // released here and the conversion copies are skipped. The next Initialize builds both anew.
    if (im->data_type == 8) {
        DeleteInstance();
        ReleaseResources();
        return HT_OK;
    }
    if (int rc = CopyConvInfoToMember(*param))
        return rc;
    if (int rc = CopyImageInfoToMember(*param))
        return rc;
    // Maps each output ink of the conversion to its position in the printer list. With printer
    // inks 5, 7, 9 and conversion inks 9, 5 the map is 2, 0. An ink the printer list lacks is an
    // error.
    for (int k = 0; k < m_convInkNum; ++k) {
        const int* at = std::find(m_prtInks, m_prtInks + m_prtInkCount, m_convInks[k]);
        if (at == m_prtInks + m_prtInkCount)
            return HT_ERR_PARAM;
        m_outInkMap[k] = static_cast<int>(at - m_prtInks);
    }
    return InitializeCCC(*param, src);
}

void CHTModuleController::Terminate()
{
    DeleteInstance();
    ReleaseResources();
}

// Fills one pair of values per engine colour, so count must equal the number that Initialize
// obtained. Without an instance, as after pre-halftoned input, it returns HT_OK and leaves both
// arrays untouched.
int CHTModuleController::GetDoubleGamma(int count, int* dg0, int* dg255)
{
    if (count != m_colorCount)
        return HT_ERR_RANGE;
    if (!dg0 || !dg255)
        return HT_ERR_PARAM;
    if (!m_instance)
        return HT_OK;
    int lut0 = -1, lut255 = -1;
    int sml0[kMaxColors], sml255[kMaxColors];
    const int rc = m_tnk.GetDoubleGamma(m_instance, &lut0, &lut255, sml0, sml255);
    std::copy(sml0, sml0 + count, dg0);
    std::copy(sml255, sml255 + count, dg255);
    for (int i = 0; i < count; ++i)
        if (dg0[i] < 1 || dg255[i] < 1)
            return rc ? (HT_ERR_ENGINE | rc) : HT_OK;
    return HT_OK;
}

// Hands out a pointer to the context's own array, not a copy: it stays owned by the context, and a
// later Initialize can change its contents.
int CHTModuleController::GetInkOrder(int* count, signed char** order)
{
    if (!count || !order)
        return HT_ERR_PARAM;
    *count = m_colorCount;
    *order = m_colorOrder;
    return HT_OK;
}

} // namespace htf
