// Page-description checks and copies.
#include "BrambleStructCTRL.h"

#include "ParamRead.h"
#include "PrintModeControl.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <new>

namespace {
bool Contains(const std::vector<int>& list, int v)
{
    return std::find(list.begin(), list.end(), v) != list.end();
}
// Turns a percentage into a fixed-point factor where 1024 stands for 100 %. Adding 0.5 before
// floor rounds to the nearest step: 50 gives 512, 100 gives 1024, and 33 gives 337.92, which
// becomes 338.
int Percent1024(int v)
{
    return static_cast<int>(std::floor(v * 1024.0 / 100.0 + 0.5));
}
} // namespace

// Wires the pointer members of the internal image, conversion and group structures to arrays
// inside this object. The copy steps then fill those arrays in place, so the caller's code lists
// are not needed once a copy has succeeded.
CBrambleStructCTRL::CBrambleStructCTRL()
{
    m_message[0] = '\0';
    // -1 marks an unused slot. Real entries are image indexes, which start at 0.
    std::fill(std::begin(m_cccList), std::end(m_cccList), -1);
    for (int i = 0; i < QXRN_IMAGE_MAX; ++i)
        m_images[i].p_data_ch_code = m_imageCodes[i];
    for (int i = 0; i < QXRN_CONV_MAX; ++i)
        m_convs[i].p_out_ink_code = m_convCodes[i];
    for (int g = 0; g < QXRN_OUT_GROUP_MAX; ++g) {
        m_groupInfo[g].p_out_ink_code = m_groups[g].inkCode;
        m_groupInfo[g].p_use_conv_index = m_groups[g].convIndex;
    }
    m_base.p_out_group_info = m_groupInfo;
}

CBrambleStructCTRL::~CBrambleStructCTRL()
{
    FreeCustomParam();
}

// Formats the text into m_message and hands the code straight back, so a check can report and
// leave in one return statement. vsnprintf cuts text that does not fit and still terminates it. A
// later failure overwrites an earlier text.
int CBrambleStructCTRL::Fail(int code, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vsnprintf(m_message, sizeof m_message, format, args);
    va_end(args);
    return code;
}

// Releases the parameter arrays first and then the value arrays that their the_value pointers may
// refer to. Pointers taken from either list are invalid afterwards.
void CBrambleStructCTRL::FreeCustomParam()
{
    m_custom.clear();
    m_customValues.clear();
}

// Checks the caller's page description and builds the internal copy. The order matters: GetOKEInfo
// loads the limits and ink sets that each later step reads, CheckImageInfo fills the list that
// CheckBaseInfo searches, and each copy relies on the bounds proved by the check before it. The
// first nonzero code stops the chain, and members written up to then keep their new values.
int CBrambleStructCTRL::CopyAPIStParams(tagQXRN_BASE_INFO* base, int image_num, tagQXRN_IMAGE_INFO* images,
                                        int conv_num, tagQXRN_CONVERT_INFO* convs)
{
    // Clears the text of the previous call, so a refusal that sets no text of its own does not
    // show an old one.
    m_message[0] = '\0';
    if (!base || !images || !convs)
        return QXRN_ERR_PARAM;
    if (!m_set)
        return Fail(QXRN_ERR_PARAM_NOT_SUPPORT, "(HSCtrl)CPRTInfoSet is QX_NULL\n");
    // Both counts are stored before they are checked. CheckConvInfo compares image indexes with
    // m_imageNum, and CopyBaseInfo uses m_convNum to build the default group.
    m_imageNum = image_num;
    m_convNum = conv_num;
    int rc = GetOKEInfo();
    if (!rc)
        rc = CheckImageInfo(images, image_num);
    if (!rc)
        rc = CopyImageInfo(images, image_num);
    if (!rc)
        rc = CheckConvInfo(convs, conv_num);
    if (!rc)
        rc = CopyConvInfo(convs, conv_num);
    if (!rc)
        rc = CheckBaseInfo(base, conv_num);
    if (!rc)
        rc = CopyBaseInfo(base);
    if (rc)
        return rc;
    // Flags each conversion whose source image asks for channel code 102. The caller's images are
    // read here because in m_images that code has already been replaced by the inks of
    // m_tintedWhite. CheckConvInfo has proved that image_index is in range.
    for (int c = 0; c < conv_num; ++c) {
        const tagQXRN_IMAGE_INFO& im = images[convs[c].image_index];
        m_tinted[c] = 0;
        for (int j = 0; j < im.data_ch_num; ++j)
            if (im.p_data_ch_code[j] == 102)
                m_tinted[c] = 1;
    }
    return 0;
}

// Loads one ink set and drops negative entries, so {200, -1, 201} is stored as two inks. More
// usable inks than the fixed array holds is an error, not a cut. An empty result is accepted only
// where mayBeEmpty says so.
int CBrambleStructCTRL::ReadInkSet(int id, ST_INKSET& set, const char* name, bool mayBeEmpty)
{
    std::vector<int> v;
    int rc = ReadParamInts(m_set, id, v);
    if (rc)
        return Fail(rc, "GetValue(%s) inkcode can't get\n", name);
    set.num = 0;
    for (int c : v) {
        if (c < 0)
            continue;
        if (set.num >= QXRN_INK_NUM_MAX)
            return Fail(QXRN_ERR_PARAM, "GetValue(%s) inkcode_num (%d) > QXRN_INK_NUM_MAX (need rebuild)\n",
                        name, static_cast<int>(v.size()));
        set.code[set.num++] = c;
    }
    if (set.num == 0 && !mayBeEmpty)
        return Fail(QXRN_ERR_RESOURCE, "GetValue(%s) inkcode_num = 0\n", name);
    return 0;
}

// Reads one integer limit and refuses it below the minimum. The below text is used as a format and
// needs exactly one %d for the value read, whereas cantGet is printed as plain text. A failed read
// is reported as out of range whatever code the reader returned.
int CBrambleStructCTRL::ReadLimit(int id, int* value, const char* cantGet, const char* below, int minimum)
{
    if (ReadParamInt(m_set, id, value))
        return Fail(QXRN_ERR_PARAM_OUTRANGE, "%s", cantGet);
    if (*value < minimum)
        return Fail(QXRN_ERR_PARAM_OUTRANGE, below, *value);
    return 0;
}

// Reads a list in two steps, first the number of entries and then the values, so that a missing
// count, a count below 1 and missing values get different texts. The below text must hold one %d
// for the count. When cantGet is null, a failed count read ends in the below text with 0.
int CBrambleStructCTRL::ReadList(int id, std::vector<int>& list, const char* cantGet, const char* below,
                                 const char* none)
{
    list.clear();
    int count = 0;
    if (!m_set || m_set->GetValueNum(id, &count, 0) != 0) {
        if (cantGet)
            return Fail(QXRN_ERR_PARAM_OUTRANGE, "%s", cantGet);
        count = 0; // a list without a read-failure text reports its count
    }
    if (count < 1)
        return Fail(QXRN_ERR_PARAM_OUTRANGE, below, count);
    if (ReadParamInts(m_set, id, list) || list.empty())
        return Fail(QXRN_ERR_PARAM_NOT_SUPPORT, "%s", none);
    return 0;
}

// Reloads the limits, supported values and ink sets from m_set on every call, so the checks follow
// the current print settings. Once rc is nonzero the remaining reads in the chain are skipped. The
// later checks rely on what is enforced here, for instance that m_all holds at least one ink.
int CBrambleStructCTRL::GetOKEInfo()
{
    int rc = ReadInkSet(786, m_all, "INKSET_ALL", false);
    if (!rc)
        rc = ReadInkSet(787, m_color, "INKSET_COLOR", false);
    // This is the one ink set that may be empty. Code 102 then expands to no inks at all.
    if (!rc)
        rc = ReadInkSet(789, m_tintedWhite, "INKSET_TINTED_WHITE", true);
    if (!rc)
        rc = ReadInkSet(518, m_srcAll, "INKSET_ALL(src)", false);
    if (!rc)
        rc = ReadInkSet(519, m_srcColor, "INKSET_COLOR(src)", false);
    if (!rc)
        rc = ReadLimit(280, &m_groupMax, "GetValue(out_group_info_max num) can't get\n",
                       "GetValue(out_group_info_max num) (%d) < 1\n", 1);
    if (!rc)
        rc = ReadList(284, m_inkCodes, "GetValue(support_ink_code num) can't get\n",
                      "GetValue(support_ink_code num) (%d) < 1\n", "GetValue(support_ink_code) = QX_NULL\n");
    if (!rc)
        rc = ReadLimit(278, &m_imageMax, "GetValue(support_image_info_max num) can't get\n",
                       "GetValue(support_image_info_max) (%d) < 1\n", 1);
    // The minimum is 0 here, not 1, so a setting may allow no images with channel code 17.
    if (!rc)
        rc = ReadLimit(281, &m_cccMax, "GetValue(support_color_convert_channel_info_max num) can't get\n",
                       "GetValue(support_color_convert_channel_info_max) (%d) < 0\n", 0);
    if (!rc)
        rc = ReadLimit(279, &m_convMax, "GetValue(support_conv_info_max) can't get\n",
                       "GetValue(support_conv_info_max) (%d) < 1\n", 1);
    if (!rc)
        rc = ReadLimit(282, &m_areaMax, "GetValue(support_area_info_max) can't get\n",
                       "GetValue(support_area_info_max) (%d) < 1\n", 1);
    if (!rc)
        rc = ReadList(285, m_types1, nullptr, "GetValue(support_input_data_type num) (%d) < 1\n",
                      "GetValue(support_input_data_type) = NULL\n");
    // The second type list is optional: a failed read leaves it empty, and then only the types in
    // m_types1 are accepted.
    if (!rc && ReadParamInts(m_set, 298, m_types2))
        m_types2.clear();
    if (!rc)
        rc = ReadList(286, m_chCounts, nullptr, "GetValue(support_input_data_ch num) (%d) < 1\n",
                      "GetValue(support_input_data_ch) = NULL\n");
    if (!rc)
        rc = ReadList(287, m_chCodes, nullptr, "GetValue(support_input_data_ch) (%d) < 1\n",
                      "GetValue(support_input_data_ch) = NULL\n");
    if (rc)
        return rc;
    int mode = 0;
    if (ReadParamInt(m_set, 1299, &mode))
        return Fail(QXRN_ERR_UNKNOWN, "GetValue(QXIDS32_J_INKAMOUNT_CALC_MODE) can't get.\n");
    // Modes 1 and 2 both switch the calculation on, but only mode 2 reads a skip count. Mode 1
    // therefore keeps m_skip at 0 and the image sizes are copied unchanged.
    m_inkAmountOn = mode == 1 || mode == 2;
    m_inkAmountMode = mode;
    m_skip = 0;
    if (mode == 2 && ReadParamInt(m_set, 1300, &m_skip))
        return Fail(QXRN_ERR_UNKNOWN, "GetValue(QXIDS32_J_INKAMOUNT_SKIP_PIXEL) can't get.\n");
    if (m_skip < 0)
        m_skip = 0;
    // The print mode's own ink set, else the output ink set.
    m_modeInks.num = 0;
    int pm = 0, n = 0;
    int codes[QXRN_INK_NUM_MAX];
    // The print mode's set is used only if the control object exists, the mode can be read, the
    // query succeeds and it reports at least one ink. Any other outcome falls through to parameter
    // 1596.
    if (m_control && ReadParamInt(m_set, 258, &pm) == 0 &&
        m_control->GetPmInfoValue(pm, 786, codes, QXRN_INK_NUM_MAX, &n) == 0 && n > 0) {
        // The second bound keeps the loop inside codes even if the reported count is larger than
        // the capacity passed in.
        for (int i = 0; i < n && i < QXRN_INK_NUM_MAX; ++i)
            m_modeInks.code[m_modeInks.num++] = codes[i];
    } else {
        std::vector<int> v;
        // The result of this read is not checked, so m_modeInks can end up empty without failing
        // the call.
        ReadParamInts(m_set, 1596, v);
        for (size_t i = 0; i < v.size() && i < QXRN_INK_NUM_MAX; ++i)
            m_modeInks.code[m_modeInks.num++] = v[i];
    }
    return 0;
}

// Checks the image list as a whole, then each image, then the images against each other. It also
// sets m_direct and collects the indexes of images with channel code 17 in m_cccList, which
// CheckBaseInfo needs later.
int CBrambleStructCTRL::CheckImageInfo(tagQXRN_IMAGE_INFO* images, int n)
{
    if (n < 1)
        return Fail(QXRN_ERR_PARAM_OUTRANGE, "image_info_num(%d) >= 1\n", n);
    // Images with channel code 17 come on top of the normal image limit: with m_imageMax 4 and
    // m_cccMax 1, five images pass and six fail. The sum is taken in 64 bits so that two large
    // limits cannot overflow.
    if (static_cast<int64_t>(n) > static_cast<int64_t>(m_imageMax) + m_cccMax)
        return Fail(QXRN_ERR_PARAM_OUTRANGE, "image_info_num (%d) > support_image_index_max (%d)\n", n,
                    m_imageMax);
    if (n > QXRN_IMAGE_MAX)
        return Fail(QXRN_ERR_PARAM, "image_info_num (%d) > %d (need rebuild)\n", n, QXRN_IMAGE_MAX);
    // One image of type 8 makes the whole page direct, and then each image must have that type.
    // The scan runs over the full list first, so the position of the first type 8 image does not
    // matter.
    m_direct = 0;
    for (int i = 0; i < n; ++i)
        if (images[i].data_type == 8)
            m_direct = 1;
    if (m_direct) {
        for (int i = 0; i < n; ++i)
            if (images[i].data_type != 8)
                return Fail(QXRN_ERR_PARAM_NOT_SUPPORT,
                            "IMAGE_INFO[%d] data_type is not QXRN_HALFTONE_DIRECT\n", i);
        // Only image 0 is compared with the printer's bit depth and resolution.
        // CheckValueBetweenImageInfo later requires the other images to have the same resolution
        // and size as image 0, which is its reference on a direct page.
        int bits = 0, rx = 0, ry = 0;
        if (ReadParamInt(m_set, 1568, &bits))
            return Fail(QXRN_ERR_UNKNOWN, "Can't get IDS32_H_PRT_BIT_P_COLOR value\n");
        // The pixel step is a negative marker for packed data: depth 2 needs -2 and depth 1 needs
        // -1. For other depths no marker is demanded at this point.
        if (bits == 2 && images[0].bytes_for_next_pixel != -2)
            return Fail(QXRN_ERR_PARAM_OUTRANGE,
                        "IMAGE_INFO[0] bytes_for_next_pixel(%d) != QXRN_HALFTONE_2BIT_PER_PIXEL\n",
                        images[0].bytes_for_next_pixel);
        if (bits == 1 && images[0].bytes_for_next_pixel != -1)
            return Fail(QXRN_ERR_PARAM_OUTRANGE,
                        "IMAGE_INFO[0] bytes_for_next_pixel(%d) != QXRN_HALFTONE_1BIT_PER_PIXEL\n",
                        images[0].bytes_for_next_pixel);
        if (ReadParamInt(m_set, 770, &rx))
            return Fail(QXRN_ERR_UNKNOWN, "Can't get QXIDS32_PRT_RES_X value\n");
        if (ReadParamInt(m_set, 771, &ry))
            return Fail(QXRN_ERR_UNKNOWN, "Can't get QXIDS32_PRT_RES_y value\n");
        if (images[0].image_res_x != rx || images[0].image_res_y != ry)
            return Fail(QXRN_ERR_PARAM_OUTRANGE, "Resolution of IMAGE_INFO[0] (%dx%d) is not supported\n",
                        images[0].image_res_x, images[0].image_res_y);
        if (images[0].image_size_x <= 0)
            return Fail(QXRN_ERR_PARAM_OUTRANGE, "IMAGE_INFO[0] image_size_x (%d) <= 0\n",
                        images[0].image_size_x);
        if (images[0].image_size_y <= 0)
            return Fail(QXRN_ERR_PARAM_OUTRANGE, "IMAGE_INFO[0] image_size_y (%d) <= 0\n",
                        images[0].image_size_y);
    }
    // The list is rebuilt from scratch, so indexes from an earlier page do not survive.
    m_cccNum = 0;
    std::fill(std::begin(m_cccList), std::end(m_cccList), -1);
    for (int i = 0; i < n; ++i) {
        // An image without channels is passed over here and refused by CheckValueOfImageInfo
        // below. For the rest, the null test in this loop is what lets that method read
        // p_data_ch_code without testing it again.
        if (images[i].data_ch_num < 1)
            continue;
        if (!images[i].p_data_ch_code)
            return Fail(QXRN_ERR_PARAM_NOT_SUPPORT, "IMAGE_INFO[%d].p_data_ch_code = QX_NULL\n", i);
        const int chs = std::min(images[i].data_ch_num, QXRN_INK_NUM_MAX);
        for (int j = 0; j < chs; ++j) {
            if (images[i].p_data_ch_code[j] != 17)
                continue;
            // Code 17 must be the image's only channel. The break after storing the index means
            // that an image is listed at most once.
            if (images[i].data_ch_num > 1)
                return Fail(QXRN_ERR_PARAM_NOT_SUPPORT,
                            "IMAGE_INFO[%d].data_ch_num of color_convert_channel_info > 1\n", i);
            m_cccList[m_cccNum++] = i;
            break;
        }
    }
    // A page needs more than a single image with code 17, because that image alone brings no
    // picture data to convert.
    if (n == 1 && m_cccNum == 1)
        return Fail(QXRN_ERR_PARAM_NOT_SUPPORT, "(not support)image_info_num = 1, ccc only\n");
    if (m_cccNum > m_cccMax)
        return Fail(QXRN_ERR_PARAM_OUTRANGE, "ccc_num (%d) > %d\n", m_cccNum, m_cccMax);
    // Carried from image to image by CheckValueOfImageInfo to enforce the order of data types.
    bool second = false;
    for (int i = 0; i < n; ++i)
        if (int rc = CheckValueOfImageInfo(images, i, second))
            return rc;
    return CheckValueBetweenImageInfo(images, n);
}

// Checks the fields of one image against fixed rules and the supported lists. The channel count is
// bounded first because the loop below uses it to index the code array. The caller must have ruled
// out a null p_data_ch_code and must pass the images in ascending order, since typeFromSecond
// remembers what came before.
int CBrambleStructCTRL::CheckValueOfImageInfo(tagQXRN_IMAGE_INFO* images, int i, bool& typeFromSecond)
{
    const tagQXRN_IMAGE_INFO& im = images[i];
    if (im.data_ch_num > QXRN_INK_NUM_MAX)
        return Fail(QXRN_ERR_PARAM, "IMAGE_INFO[%d] data_ch_num (%d) > QXRN_INK_NUM_MAX  (need rebuild)\n", i,
                    im.data_ch_num);
    if (im.data_ch_num < 1)
        return Fail(QXRN_ERR_PARAM_OUTRANGE, "IMAGE_INFO[%d] data_ch_num (%d) < 1 \n", i, im.data_ch_num);
    for (int j = 0; j < im.data_ch_num; ++j) {
        if (!Contains(m_chCodes, im.p_data_ch_code[j]))
            return Fail(QXRN_ERR_PARAM_NOT_SUPPORT,
                        "IMAGE_INFO[%d] p_data_ch_code (Not found support value)\n", i);
        // Compares each code with those before it, so a repeated code is refused at its second
        // place. This covers the raw codes only, not the inks that a group code stands for.
        for (int k = 0; k < j; ++k)
            if (im.p_data_ch_code[k] == im.p_data_ch_code[j])
                return Fail(QXRN_ERR_PARAM_NOT_SUPPORT,
                            "IMAGE_INFO[%d] p_data_ch_code (%d). The same value is set.\n", i,
                            im.p_data_ch_code[j]);
    }
    if (im.image_res_x <= 0)
        return Fail(QXRN_ERR_PARAM_OUTRANGE, "IMAGE_INFO[%d] image_res_x (%d) <= 0\n", i, im.image_res_x);
    if (im.image_res_y <= 0)
        return Fail(QXRN_ERR_PARAM_OUTRANGE, "IMAGE_INFO[%d] image_res_y (%d) <= 0\n", i, im.image_res_y);
    if (im.image_size_x <= 0)
        return Fail(QXRN_ERR_PARAM_OUTRANGE, "IMAGE_INFO[%d] image_size_x (%d) <= 0\n", i, im.image_size_x);
    if (im.image_size_y <= 0)
        return Fail(QXRN_ERR_PARAM_OUTRANGE, "IMAGE_INFO[%d] image_size_y (%d) <= 0\n", i, im.image_size_y);
    // A step of 0 would never advance to the next pixel. Negative steps are markers reserved for
    // type 8, where only -1 and -2 pass.
    if (im.bytes_for_next_pixel == 0)
        return Fail(QXRN_ERR_PARAM_OUTRANGE, "IMAGE_INFO[%d] bytes_for_next_pixel (%d)\n", i,
                    im.bytes_for_next_pixel);
    if (im.bytes_for_next_pixel < 0 && im.data_type != 8)
        return Fail(QXRN_ERR_PARAM_OUTRANGE, "IMAGE_INFO[%d] bytes_for_next_pixel (%d) < 0\n", i,
                    im.bytes_for_next_pixel);
    if (im.bytes_for_next_pixel < -2)
        return Fail(QXRN_ERR_PARAM_OUTRANGE,
                    "IMAGE_INFO[%d] bytes_for_next_pixel (%d) < QXRN_HALFTONE_2BIT_PER_PIXEL\n", i,
                    im.bytes_for_next_pixel);
    bool resOk = false;
    // Type 8 must match one exact resolution, given by parameters 1566 and 1567. Other types are
    // looked up in a list of allowed pairs.
    if (im.data_type == 8) {
        int hx = 0, hy = 0;
        resOk = ReadParamInt(m_set, 1566, &hx) == 0 && ReadParamInt(m_set, 1567, &hy) == 0 &&
                hx == im.image_res_x && hy == im.image_res_y;
    } else {
        std::vector<int> res;
        // The list holds x and y alternately: {360, 360, 720, 720} allows 360x360 and 720x720 but
        // not 360x720. If it cannot be read, is empty or has an odd length, the fallback accepts
        // 360 and 720 in any combination.
        if (ReadParamInts(m_set, 297, res) || res.empty() || res.size() % 2 != 0) {
            resOk = (im.image_res_x == 360 || im.image_res_x == 720) &&
                    (im.image_res_y == 360 || im.image_res_y == 720);
        } else {
            for (size_t k = 0; k + 1 < res.size(); k += 2)
                if (res[k] == im.image_res_x && res[k + 1] == im.image_res_y)
                    resOk = true;
        }
    }
    if (!resOk)
        return Fail(QXRN_ERR_PARAM_OUTRANGE, "Resolution of IMAGE_INFO[%d] (%dx%d) is not supported\n", i,
                    im.image_res_x, im.image_res_y);
    // Images with a type from m_types1 must come before those whose type is found only in
    // m_types2. Once a type of the second kind has been seen, a return to the first is an order
    // error. A type present in both lists counts as the first kind.
    if (Contains(m_types1, im.data_type)) {
        if (typeFromSecond)
            return Fail(QXRN_ERR_PARAM_NOT_SUPPORT, "IMAGE_INFO[%d] data_type ( order error )\n", i);
    } else if (Contains(m_types2, im.data_type)) {
        typeFromSecond = true;
    } else {
        return Fail(QXRN_ERR_PARAM_NOT_SUPPORT, "IMAGE_INFO[%d] data_type (Not found support value)\n", i);
    }
    // Type 8 is refused in output mode 2 even if the lists allow it. No text is set, so m_message
    // stays empty for this case.
    if (m_outputMode == 2 && im.data_type == 8)
        return QXRN_ERR_PARAM_NOT_SUPPORT;
    if (!Contains(m_chCounts, im.data_ch_num))
        return Fail(QXRN_ERR_PARAM_NOT_SUPPORT, "IMAGE_INFO[%d] data_ch_num (Not found support value)\n", i);
    return 0;
}

// Compares the images with one reference image. Type 7 images follow the print resolution in x, so
// they get a scaled width test, while other images must equal the reference in resolution and
// size. CheckValueOfImageInfo must have run first: it guarantees the positive resolution used as a
// divisor below.
int CBrambleStructCTRL::CheckValueBetweenImageInfo(tagQXRN_IMAGE_INFO* images, int n)
{
    int prtX = 0;
    if (int rc = ReadParamInt(m_set, 770, &prtX))
        return Fail(rc, "Can't get QXIDS32_PRT_RES_X value\n");
    // The reference is the first image that is not type 7. If each image is type 7, image 0 takes
    // the role.
    int r = 0;
    while (r < n && images[r].data_type == 7)
        ++r;
    if (r == n)
        r = 0;
    const tagQXRN_IMAGE_INFO& ref = images[r];
    for (int k = 0; k < n; ++k) {
        if (k == r)
            continue;
        const tagQXRN_IMAGE_INFO& im = images[k];
        if (im.data_type == 7) {
            if (im.image_res_x != prtX)
                return Fail(QXRN_ERR_PARAM_OUTRANGE,
                            "QXIDS32_PRT_RES_X value (%d) != IMAGE_INFO[%d].image_res_x (%d)\n", prtX, k,
                            im.image_res_x);
            if (im.image_res_y != ref.image_res_y)
                return Fail(QXRN_ERR_PARAM_OUTRANGE,
                            "IMAGE_INFO[%d].image_res_y (%d) != IMAGE_INFO[%d].image_res_y (%d)\n", k,
                            im.image_res_y, r, ref.image_res_y);
            // Width the reference image would have at the print resolution. With prtX 720 and a
            // reference of 1000 pixels at 360, it is 2000. The division drops fractions: 1001
            // pixels at 720 with prtX 360 give 500. The product is formed in 64 bits to avoid
            // overflow.
            const int64_t want = static_cast<int64_t>(prtX) * ref.image_size_x / ref.image_res_x;
            if (im.image_size_x != want)
                return Fail(
                    QXRN_ERR_PARAM_OUTRANGE,
                    "output image_size_x of IMAGE_INFO[%d] (%d) != IMAGE_INFO[%d].image_size_x (%d)\n", r,
                    static_cast<int>(want), k, im.image_size_x);
            // Leaves out the equality tests below, which a scaled image would fail. The height of
            // a type 7 image is not compared.
            continue;
        }
        if (im.image_res_x != ref.image_res_x)
            return Fail(QXRN_ERR_PARAM_OUTRANGE,
                        "IMAGE_INFO[%d].image_res_x  (%d) != IMAGE_INFO[%d].image_res_x (%d)\n", k,
                        im.image_res_x, r, ref.image_res_x);
        if (im.image_res_y != ref.image_res_y)
            return Fail(QXRN_ERR_PARAM_OUTRANGE,
                        "IMAGE_INFO[%d].image_res_y  (%d) != IMAGE_INFO[%d].image_res_y (%d)\n", k,
                        im.image_res_y, r, ref.image_res_y);
        if (im.image_size_x != ref.image_size_x)
            return Fail(QXRN_ERR_PARAM_OUTRANGE,
                        "IMAGE_INFO[%d].image_size_x (%d) != IMAGE_INFO[%d].image_size_x (%d)\n", k,
                        im.image_size_x, r, ref.image_size_x);
        if (im.image_size_y != ref.image_size_y)
            return Fail(QXRN_ERR_PARAM_OUTRANGE,
                        "IMAGE_INFO[%d].image_size_y (%d) != IMAGE_INFO[%d].image_size_y (%d)\n", k,
                        im.image_size_y, r, ref.image_size_y);
    }
    return 0;
}

// Fills m_images with plain channel lists by expanding the caller's group codes, and scales the
// sizes when pixels are skipped. The caller's structures are not changed. Each data type accepts
// its own codes, so a code that passed the supported list can still be refused here.
int CBrambleStructCTRL::CopyImageInfo(tagQXRN_IMAGE_INFO* images, int n)
{
    // In output modes 2 and 3 the group codes 100 and 101 expand to the source ink sets, otherwise
    // to the output sets. CopyInkCode makes the same choice, which keeps image channels and output
    // inks consistent.
    const bool planes = m_outputMode == 2 || m_outputMode == 3;
    const ST_INKSET& all = planes ? m_srcAll : m_all;
    const ST_INKSET& color = planes ? m_srcColor : m_color;
    for (int i = 0; i < n; ++i) {
        const tagQXRN_IMAGE_INFO& in = images[i];
        tagQXRN_IMAGE_INFO& out = m_images[i];
        int* codes = m_imageCodes[i];
        int num = 0;
        // Appends one code and returns false when the array is full, so that the ink loops below
        // stop and report an error instead of writing past the end.
        auto push = [&](int c) {
            if (num >= QXRN_INK_NUM_MAX)
                return false;
            codes[num++] = c;
            return true;
        };
        switch (in.data_type) {
        case 1:
        case -1:
            if (in.data_ch_num != 1 || in.p_data_ch_code[0] != 50)
                return Fail(QXRN_ERR_PARAM_NOT_SUPPORT,
                            "(Not support) RGB IMAGE_INFO[%d] data_ch_num (%d), p_data_ch_code (%d)\n", i,
                            in.data_ch_num, in.p_data_ch_code[0]);
            for (int c : {0, 1, 2, 3})
                push(c);
            break;
        case 2:
        case -2:
            // Code 52 gives the same four channels as code 51 plus channel 3 at the end, so the
            // copy has five channels instead of four.
            if (in.data_ch_num == 1 && in.p_data_ch_code[0] == 52) {
                for (int c : {4, 5, 6, 7, 3})
                    push(c);
            } else if (in.data_ch_num == 1 && in.p_data_ch_code[0] == 51) {
                for (int c : {4, 5, 6, 7})
                    push(c);
            } else {
                return Fail(QXRN_ERR_PARAM_NOT_SUPPORT,
                            "(Not support) CMYK IMAGE_INFO[%d] data_ch_num (%d), p_data_ch_code (%d)\n", i,
                            in.data_ch_num, in.p_data_ch_code[0]);
            }
            break;
        case 3:
        case -3:
        case 8:
            if (in.data_ch_num > QXRN_INK_NUM_MAX)
                return Fail(QXRN_ERR_PARAM_NOT_SUPPORT,
                            "(Not support)InkDirect IMAGE_INFO[%d] data_ch_num (%d)\n", i, in.data_ch_num);
            // Expands the codes in the caller's order, which fixes the channel order of the copy.
            // With four colour inks and one tinted white, {101, 102} becomes five channels. Unlike
            // CopyInkCode, this loop keeps an ink that is produced twice, since each entry
            // describes a channel of the image data.
            for (int j = 0; j < in.data_ch_num; ++j) {
                const int c = in.p_data_ch_code[j];
                bool ok = true;
                if (c == 100) {
                    for (int k = 0; k < all.num && ok; ++k)
                        ok = push(all.code[k]);
                } else if (c == 101) {
                    for (int k = 0; k < color.num && ok; ++k)
                        ok = push(color.code[k]);
                } else if (c == 102) {
                    for (int k = 0; k < m_tintedWhite.num && ok; ++k)
                        ok = push(m_tintedWhite.code[k]);
                } else if (c >= 200 && c <= 250) {
                    ok = push(c);
                } else {
                    return Fail(QXRN_ERR_PARAM_NOT_SUPPORT,
                                "(Not support)InkDirect IMAGE_INFO[%d] p_data_ch_code (%d)\n", i, c);
                }
                if (!ok)
                    return Fail(QXRN_ERR_PARAM, "IMAGE_INFO[%d] channels expand past %d (need rebuild)\n", i,
                                QXRN_INK_NUM_MAX);
            }
            break;
        case 4:
        case -4:
            // Code 17 is refused for type -4 but passes for type 4. As the other cases refuse it
            // too, an image with code 17 can only be of type 4.
            if (in.data_type == -4 && in.data_ch_num >= 1 && in.p_data_ch_code[0] == 17)
                return Fail(QXRN_ERR_PARAM_NOT_SUPPORT,
                            "(Not support)Mono16 IMAGE_INFO[%d] data_ch_code (%d) <- Group Parameter)\n", i,
                            in.p_data_ch_code[0]);
            if (in.data_ch_num != 1)
                return Fail(QXRN_ERR_PARAM_NOT_SUPPORT,
                            "(Not support)Mono IMAGE_INFO[%d] data_ch_num (%d) = 1\n", i, in.data_ch_num);
            if (in.p_data_ch_code[0] == 50 || in.p_data_ch_code[0] == 51 ||
                (in.p_data_ch_code[0] >= 100 && in.p_data_ch_code[0] <= 102))
                return Fail(QXRN_ERR_PARAM_NOT_SUPPORT,
                            "(Not support)Mono IMAGE_INFO[%d] data_ch_code (%d) <- Group Parameter)\n", i,
                            in.p_data_ch_code[0]);
            push(in.p_data_ch_code[0]);
            break;
        // Reached by a type that passed the supported lists but has no expansion above.
        default:
            return Fail(QXRN_ERR_PARAM_NOT_SUPPORT, "IMAGE_INFO[%d] data_type (%d) (Unkown)\n", i,
                        in.data_type);
        }
        out.data_ch_num = num;
        out.p_data_ch_code = codes;
        out.image_res_x = in.image_res_x;
        out.image_res_y = in.image_res_y;
        out.data_type = in.data_type;
        // With skipping on, one pixel out of m_skip + 1 is used in each direction. Adding 0.9999
        // rounds a partial step up: with m_skip 3, a width of 1001 gives 250.25 and becomes 251,
        // while 1000 stays at 250. The pixel step grows by the same factor, so 3 bytes become 12.
        if (m_inkAmountOn && m_skip > 0) {
            const int f = m_skip + 1;
            out.image_size_x = static_cast<int>(in.image_size_x / static_cast<double>(f) + 0.9999);
            out.image_size_y = static_cast<int>(in.image_size_y / static_cast<double>(f) + 0.9999);
            out.bytes_for_next_pixel = f * in.bytes_for_next_pixel;
        } else {
            out.image_size_x = in.image_size_x;
            out.image_size_y = in.image_size_y;
            out.bytes_for_next_pixel = in.bytes_for_next_pixel;
        }
    }
    return 0;
}

// Checks each conversion before anything is copied. Later code indexes images by image_index and
// reads the ink and parameter arrays without testing them again, so the range and null tests here
// must stay ahead of CopyConvInfo.
int CBrambleStructCTRL::CheckConvInfo(tagQXRN_CONVERT_INFO* convs, int n)
{
    if (n > m_convMax)
        return Fail(QXRN_ERR_PARAM_OUTRANGE, "conv_info_num (%d) < support_conv_index_max(%d)\n", m_convMax,
                    n);
    if (n < 1)
        return Fail(QXRN_ERR_PARAM_OUTRANGE, "conv_info_num (%d) < 1\n", n);
    if (n > QXRN_CONV_MAX)
        return Fail(QXRN_ERR_PARAM, "conv_info_num (%d) > %d (need rebuild)\n", n, QXRN_CONV_MAX);
    for (int i = 0; i < n; ++i) {
        const tagQXRN_CONVERT_INFO& c = convs[i];
        if (c.image_index < 0)
            return Fail(QXRN_ERR_PARAM_OUTRANGE, "CONV_INFO image_index (%d) < 0\n", c.image_index);
        if (c.image_index > m_imageMax)
            return Fail(QXRN_ERR_PARAM_OUTRANGE,
                        "CONV_INFO image_index (%d) > support image index max (%d)\n", c.image_index,
                        m_imageMax);
        // The index must lie within the images of this page, not just within the supported
        // maximum. With two images only 0 and 1 pass.
        if (c.image_index >= m_imageNum)
            return Fail(QXRN_ERR_PARAM_OUTRANGE, "CONV_INFO image_index (%d) => image_info_num(%d)\n",
                        c.image_index, m_imageNum);
        // At least one ink must be named, so a conversion cannot use the empty list that
        // CopyInkCode would expand to the whole set. Output groups may do so.
        if (c.out_ink_num < 1 || c.out_ink_num > m_all.num)
            return Fail(QXRN_ERR_PARAM_OUTRANGE, "CONV_INFO out_ink_num (%d)  (not support)\n",
                        c.out_ink_num);
        if (c.out_ink_num > QXRN_INK_NUM_MAX)
            return Fail(QXRN_ERR_PARAM, "CONV_INFO[%d] out_ink_num < %d (need rebuild)\n", i,
                        QXRN_INK_NUM_MAX);
        if (!c.p_out_ink_code)
            return Fail(QXRN_ERR_PARAM_NOT_SUPPORT, "CONV_INFO[%d] out_ink_code == NULL\n", i);
        for (int k = 0; k < c.out_ink_num; ++k)
            if (!Contains(m_inkCodes, c.p_out_ink_code[k]))
                return Fail(QXRN_ERR_PARAM_OUTRANGE, "CONV_INFO[%d] out_ink_code (%d)\n", i,
                            c.p_out_ink_code[k]);
        if (m_set->CheckIntentValue(c.color_reproduction))
            return Fail(QXRN_ERR_PARAM_OUTRANGE,
                        "CONV_INFO[%d] color_reproduction (%d) is not supported by current PMI.\n", i,
                        c.color_reproduction);
        if (c.custom_param_num < 0)
            return Fail(QXRN_ERR_PARAM_OUTRANGE, "CONV_INFO[%d] custom_pram_num < 0]\n", i);
        if (c.custom_param_num > 0 && !c.p_custom_param)
            return Fail(QXRN_ERR_PARAM_NOT_SUPPORT, "CONV_INFO[%d] p_custom_param = NULL\n", i);
        // A count above 0 and a non-null value pointer are required for each parameter.
        // CopyCustomParam depends on this when it reads the_value[0].
        for (int j = 0; j < c.custom_param_num; ++j) {
            const tagQXRN_CUSTOM_PARAM& p = c.p_custom_param[j];
            if (p.num <= 0)
                return Fail(QXRN_ERR_PARAM_OUTRANGE, "CONV_INFO[%d] p_custom_param[%d].num <= 0\n", i, j);
            if (!p.the_value)
                return Fail(QXRN_ERR_PARAM_NOT_SUPPORT, "CONV_INFO[%d] p_custom_param[%d].the_value = NULL\n",
                            i, j);
            // The caller's id is translated only to validate the values. The translated id is not
            // kept, and CopyCustomParam works on the caller's id.
            int id = 0;
            if (int rc = m_set->ConvertParamID(p.id, &id))
                return Fail(rc, "CONV_INFO[%d] p_custom_param[%d].param_id is not supported \n", i, j);
            if (int rc = m_set->CheckValue(id, p.the_value, p.num))
                return Fail(rc, "CONV_INFO[%d] p_custom_param[%d] is invalid \n", i, j);
        }
    }
    return 0;
}

// Expands ink codes into dest without repeats and returns how many were written. It returns -1 for
// an unknown code and -2 when dest is full, with the text already in m_message; callers turn these
// into error codes. If 210 belongs to the colour set, {101, 210} stores it once. After a failure
// dest may be partly filled.
int CBrambleStructCTRL::CopyInkCode(const int* codes, int count, int* dest, int capacity)
{
    const bool planes = m_outputMode == 2 || m_outputMode == 3;
    const ST_INKSET& all = planes ? m_srcAll : m_all;
    const ST_INKSET& color = planes ? m_srcColor : m_color;
    int n = 0;
    auto add = [&](int c) {
        // The search for a repeat comes before the capacity test, so a code already stored still
        // succeeds when dest is full.
        for (int k = 0; k < n; ++k)
            if (dest[k] == c)
                return true;
        if (n >= capacity)
            return false;
        dest[n++] = c;
        return true;
    };
    // No list means all inks. The result of add can be ignored because ReadInkSet limits each set
    // to QXRN_INK_NUM_MAX, the capacity that the callers pass.
    if (!codes || count == 0) {
        for (int k = 0; k < all.num; ++k)
            add(all.code[k]);
        return n;
    }
    for (int i = 0; i < count; ++i) {
        const int c = codes[i];
        bool ok = true;
        if (c == 100) {
            for (int k = 0; k < all.num && ok; ++k)
                ok = add(all.code[k]);
        } else if (c == 101) {
            for (int k = 0; k < color.num && ok; ++k)
                ok = add(color.code[k]);
        } else if (c == 102) {
            for (int k = 0; k < m_tintedWhite.num && ok; ++k)
                ok = add(m_tintedWhite.code[k]);
        } else if (c >= 200 && c <= 250) {
            ok = add(c);
        } else {
            Fail(QXRN_ERR_PARAM_OUTRANGE, "p_out_ink_code (%d)   (not support)\n", c);
            return -1;
        }
        if (!ok) {
            Fail(QXRN_ERR_PARAM, "p_out_ink_code expands past %d (need rebuild)\n", capacity);
            return -2;
        }
    }
    return n;
}

// Copies the custom parameters of conversion i. Ids 624 to 627 are rewritten as id 619 with
// factors on the 1024 scale. Other entries are copied as they are, so their the_value still points
// to the caller's array, which must stay alive as long as the copy is used.
int CBrambleStructCTRL::CopyCustomParam(int i, tagQXRN_CUSTOM_PARAM* params, int count)
{
    // The nothrow form returns null when memory runs out, which is then reported as an error code
    // and not as an exception.
    std::unique_ptr<tagQXRN_CUSTOM_PARAM[]> copy(new (std::nothrow)
                                                     tagQXRN_CUSTOM_PARAM[static_cast<size_t>(count)]);
    if (!copy)
        return Fail(QXRN_ERR_MEMORY,
                    "Memory allocation error for QXRN_CUSTOM_PARAM of conv_info[%d] (%dbytes)\n", i,
                    16 * count);
    for (int j = 0; j < count; ++j) {
        const tagQXRN_CUSTOM_PARAM& p = params[j];
        copy[j] = p;
        if (p.id < 624 || p.id > 627)
            continue;
        // Id 624 brings its own list of percentages and keeps its length. The other three bring
        // one percentage that is spread over each ink of m_all.
        const int n = p.id == 624 ? p.num : m_all.num;
        std::unique_ptr<int[]> values(new (std::nothrow) int[static_cast<size_t>(n > 0 ? n : 1)]);
        if (!values)
            return Fail(QXRN_ERR_MEMORY,
                        "Memory allocation error for QXRN_CUSTOM_PARAM[%d] of conv_info[%d] (%dbytes)\n", j,
                        i, 4 * n);
        if (p.id == 624) {
            for (int k = 0; k < n; ++k)
                values[k] = Percent1024(p.the_value[k]);
        } else {
            const int v = Percent1024(p.the_value[0]);
            for (int k = 0; k < n; ++k) {
                const int code = m_all.code[k];
                // Id 625 applies to the inks of the colour set, 626 to ink 218 and 627 to ink 219.
                // Inks that are not addressed get 1024, which leaves them at 100 %. For id 626
                // with the value 50, ink 218 gets 512 and the others 1024.
                const bool hit = p.id == 625 ? m_color.Find(code) >= 0 : code == (p.id == 626 ? 218 : 219);
                values[k] = hit ? v : 1024;
            }
        }
        copy[j].id = 619;
        copy[j].num = n;
        copy[j].the_value = values.get();
        // Moving the owner into the list does not move the array itself, so the pointer just
        // stored in copy[j] stays valid until FreeCustomParam.
        m_customValues.push_back(std::move(values));
    }
    m_custom.push_back(std::move(copy));
    // The conversion is linked only after the whole list is complete, so an early return does not
    // leave it pointing at a freed array.
    m_convs[i].p_custom_param = m_custom.back().get();
    return 0;
}

// Builds m_convs from the checked conversions. Parameter copies of the previous page are released
// first, because m_custom and m_customValues would otherwise grow with each call.
int CBrambleStructCTRL::CopyConvInfo(tagQXRN_CONVERT_INFO* convs, int n)
{
    FreeCustomParam();
    for (int i = 0; i < n; ++i) {
        tagQXRN_CONVERT_INFO& out = m_convs[i];
        out.image_index = convs[i].image_index;
        out.color_reproduction = convs[i].color_reproduction;
        out.custom_param_num = convs[i].custom_param_num;
        out.p_out_ink_code = m_convCodes[i];
        const int k =
            CopyInkCode(convs[i].p_out_ink_code, convs[i].out_ink_num, m_convCodes[i], QXRN_INK_NUM_MAX);
        if (k < 0)
            return k == -1 ? QXRN_ERR_PARAM_OUTRANGE : QXRN_ERR_PARAM;
        out.out_ink_num = k;
        // Cleared before the optional copy, so a conversion without custom parameters does not
        // keep a pointer from the previous page.
        out.p_custom_param = nullptr;
        if (out.custom_param_num > 0) {
            if (int rc = CopyCustomParam(i, convs[i].p_custom_param, out.custom_param_num)) {
                // Also drops value arrays that CopyCustomParam had already stored before it
                // failed, together with the copies of earlier conversions.
                FreeCustomParam();
                return rc;
            }
        }
    }
    return 0;
}

// Checks paper size, output groups and the entries for images with code 17, where n is the number
// of conversions on this page. It must run after CheckImageInfo, which fills m_cccList, and before
// CopyBaseInfo, which copies the group arrays without further bounds tests.
int CBrambleStructCTRL::CheckBaseInfo(tagQXRN_BASE_INFO* base, int n)
{
    if (base->paper_size_id < 0)
        return Fail(QXRN_ERR_PARAM_OUTRANGE, "BASE_INFO paper_size_id (%d) < 0]\n", base->paper_size_id);
    if (base->paper_size_x < 1)
        return Fail(QXRN_ERR_PARAM_OUTRANGE, "BASE_INFO paper_size_x(%d) < 1\n", base->paper_size_x);
    if (base->paper_size_y < 1)
        return Fail(QXRN_ERR_PARAM_OUTRANGE, "BASE_INFO paper_size_y(%d) < 1\n", base->paper_size_y);
    const int groups = base->out_group_info_num;
    if (groups < 0)
        return Fail(QXRN_ERR_PARAM_OUTRANGE, "out_group_info_num (%d) < 0\n", groups);
    if (groups >= 4)
        return Fail(QXRN_ERR_PARAM_OUTRANGE,
                    "out_group_info_num (%d) > max out_group_info num (need rebuild)\n", groups);
    if (groups > m_groupMax)
        return Fail(QXRN_ERR_PARAM_OUTRANGE, "out_group_info_num (%d) < %d\n", groups, m_groupMax);
    // The number of groups must equal the head split, and no groups counts as one. A split of 2
    // needs exactly two groups, while a split of 1 takes either none or one.
    int split = 1;
    ReadParamInt(m_set, 791, &split);
    if ((groups == 0 ? 1 : groups) != split)
        return Fail(QXRN_ERR_PARAM_OUTRANGE, "OUTGROUP num(%d) != head split num(%d)\n", groups, split);
    if (groups > 0) {
        if (!base->p_out_group_info)
            return Fail(QXRN_ERR_PARAM_NOT_SUPPORT, "BASE_INFO out_group_info_num(%d) = QX_NULL\n", groups);
        for (int i = 0; i < groups; ++i) {
            const tagQXRN_OUT_GROUP_INFO& g = base->p_out_group_info[i];
            if (g.out_ink_num < 0)
                return Fail(QXRN_ERR_PARAM_OUTRANGE, "OUTGROUP[%d].out_ink_num (%d) < 0\n", i, g.out_ink_num);
            if (g.out_ink_num > QXRN_INK_NUM_MAX)
                return Fail(QXRN_ERR_PARAM, "OUTGROUP[%d].out_ink_num (%d) > %d (need rebuild)\n", i,
                            g.out_ink_num, QXRN_INK_NUM_MAX);
            if (g.out_ink_num > m_all.num)
                return Fail(QXRN_ERR_PARAM_OUTRANGE, "OUTGROUP[%d] out_ink_num (%d) > ALL inkset num (%d)\n",
                            i, g.out_ink_num, m_all.num);
            // A group may leave its ink list out by giving a count of 0. CopyInkCode then assigns
            // it the whole ink set.
            if (g.out_ink_num > 0 && !g.p_out_ink_code)
                return Fail(QXRN_ERR_PARAM_NOT_SUPPORT, "OUTGROUP[%d] p_out_ink_code = QX_NULL\n", i);
            for (int k = 0; k < g.out_ink_num; ++k)
                if (!Contains(m_inkCodes, g.p_out_ink_code[k]))
                    return Fail(QXRN_ERR_PARAM_OUTRANGE,
                                "OUTGROUP[%d] out_ink_code (%d) (Not found support value)\n", i,
                                g.p_out_ink_code[k]);
            if (g.use_conv_num < 1)
                return Fail(QXRN_ERR_PARAM_OUTRANGE, "OUTGROUP[%d] use_conv_num (%d) < 1\n", i,
                            g.use_conv_num);
            // The convIndex array is filled with this many entries in CopyBaseInfo, so the limit
            // protects that copy.
            if (g.use_conv_num > QXRN_CONV_MAX)
                return Fail(QXRN_ERR_PARAM_OUTRANGE, "OUTGROUP[%d] use_conv_num (%d) > %d (need rebuild)\n",
                            i, g.use_conv_num, QXRN_CONV_MAX);
            if (!g.p_use_conv_index)
                return Fail(QXRN_ERR_PARAM_NOT_SUPPORT, "OUTGROUP[%d] p_use_conv_index = QX_NULL\n", i);
            for (int k = 0; k < g.use_conv_num; ++k) {
                if (g.p_use_conv_index[k] < 0)
                    return Fail(QXRN_ERR_PARAM_OUTRANGE, "OUTGROUP[%d] p_use_conv_index[%d] (%d) < 0\n", i, k,
                                g.p_use_conv_index[k]);
                if (g.p_use_conv_index[k] >= n)
                    return Fail(QXRN_ERR_PARAM_OUTRANGE,
                                "OUTGROUP[%d].use_conv_index[%d] (%d) => conv_info num (%d)\n", i, k,
                                g.p_use_conv_index[k], n);
            }
        }
    }
    const int ccc = base->color_conv_ch_info_num;
    if (ccc > m_cccMax)
        return Fail(QXRN_ERR_PARAM_OUTRANGE, "ccc_info_num (%d) > support CCC max(%d)\n", ccc, m_cccMax);
    if (ccc < 0)
        return Fail(QXRN_ERR_PARAM_OUTRANGE, "CCC num (%d) < 0\n", ccc);
    if (ccc > QXRN_IMAGE_MAX)
        return Fail(QXRN_ERR_PARAM_OUTRANGE, "CCC num (%d) < %d (need rebuild)\n", ccc, QXRN_IMAGE_MAX);
    if (ccc == 0)
        return 0;
    if (!base->p_color_conv_ch_info)
        return Fail(QXRN_ERR_PARAM_NOT_SUPPORT, "CCC num (%d) = QX_NULL\n", ccc);
    for (int j = 0; j < ccc; ++j) {
        const tagQXRN_COLOR_CONVERT_CH_INFO& s = base->p_color_conv_ch_info[j];
        // The entry must refer to an image that CheckImageInfo found to have code 17. Only the
        // first m_cccNum slots are searched, so the -1 in unused slots cannot match a negative
        // index.
        bool known = false;
        for (int k = 0; k < m_cccNum; ++k)
            known |= m_cccList[k] == s.image_index;
        if (!known)
            return Fail(QXRN_ERR_PARAM_OUTRANGE,
                        "CCC[%d] image_index (%d) is not include ccc data. ccc file index is (%d)\n", j,
                        s.image_index, m_cccNum > 0 ? m_cccList[0] : -1);
        if (s.color_conv_index_value_num < 1)
            return Fail(QXRN_ERR_PARAM_OUTRANGE, "CCC[%d] color_conv_index_value_num (%d) < 1\n", j,
                        s.color_conv_index_value_num);
        if (s.color_conv_index_value_num > m_convMax)
            return Fail(QXRN_ERR_PARAM_OUTRANGE,
                        "CCC[%d] color_conv_index_value_num (%d) < support conv index max(%d)\n", j,
                        s.color_conv_index_value_num, m_convMax);
        if (!s.p_conv_info_index)
            return Fail(QXRN_ERR_PARAM_NOT_SUPPORT, "CCC[%d]  p_conv_info_index = QX_NULL\n", j);
        if (!s.p_color_conv_ch_value)
            return Fail(QXRN_ERR_PARAM_NOT_SUPPORT, "CCC[%d] p_color_conv_ch_value = QX_NULL\n", j);
        for (int k = 0; k < s.color_conv_index_value_num; ++k) {
            if (s.p_conv_info_index[k] < 0)
                return Fail(QXRN_ERR_PARAM_OUTRANGE, "CCC[%d]  p_conv_info_index[%d] (%d) < 0\n", j, k,
                            s.p_conv_info_index[k]);
            if (s.p_conv_info_index[k] >= m_convMax)
                return Fail(
                    QXRN_ERR_PARAM_OUTRANGE,
                    "CCC[%d] p_color_conv_ch_info p_conv_info_index[%d] (%d) < support conv_index_max(%d)\n",
                    j, k, s.p_conv_info_index[k], m_convMax);
            // The channel values must fit an unsigned 8-bit sample, from 0 to 255.
            if (s.p_color_conv_ch_value[k] < 0)
                return Fail(QXRN_ERR_PARAM_OUTRANGE, "CCC[%d] p_color_conv_ch_value < 0\n", j);
            if (s.p_color_conv_ch_value[k] > 255)
                return Fail(QXRN_ERR_PARAM_OUTRANGE, "CCC[%d] p_color_conv_ch_value > 255\n", j);
        }
    }
    return 0;
}

// Fills m_base and the group tables, and creates a default group if the caller gave none. The
// group lists are copied into this object.
int CBrambleStructCTRL::CopyBaseInfo(tagQXRN_BASE_INFO* base)
{
    m_base.paper_size_id = base->paper_size_id;
    m_base.paper_size_x = base->paper_size_x;
    m_base.paper_size_y = base->paper_size_y;
    m_base.color_conv_ch_info_num = base->color_conv_ch_info_num;
    // Only the pointer is taken over here, so the caller's array must remain valid for as long as
    // m_base is used.
    m_base.p_color_conv_ch_info = base->p_color_conv_ch_info;
    m_base.p_out_group_info = m_groupInfo;
    if (base->out_group_info_num > 0) {
        m_groupNum = base->out_group_info_num;
        for (int g = 0; g < m_groupNum; ++g) {
            const tagQXRN_OUT_GROUP_INFO& in = base->p_out_group_info[g];
            const int k =
                CopyInkCode(in.p_out_ink_code, in.out_ink_num, m_groups[g].inkCode, QXRN_INK_NUM_MAX);
            if (k < 0)
                return k == -1 ? QXRN_ERR_PARAM_OUTRANGE : QXRN_ERR_PARAM;
            m_groups[g].inkNum = k;
            m_groups[g].convNum = in.use_conv_num;
            std::copy(in.p_use_conv_index, in.p_use_conv_index + in.use_conv_num, m_groups[g].convIndex);
        }
    } else {
        // Without groups, one group prints all inks with all conversions. For three conversions
        // its index list is 0, 1, 2.
        m_groupNum = 1;
        m_groups[0].inkNum = CopyInkCode(nullptr, 0, m_groups[0].inkCode, QXRN_INK_NUM_MAX);
        m_groups[0].convNum = m_convNum;
        for (int c = 0; c < m_convNum; ++c)
            m_groups[0].convIndex[c] = c;
    }
    m_base.out_group_info_num = m_groupNum;
    // Publishes the finished lists through m_groupInfo and marks in m_inkUse which inks each group
    // prints. The flags are indexed by position in m_all, not by ink code: with m_all {200, 201,
    // 202} and a group {202, 200}, the row starts 1, 0, 1. The full row is cleared first so that
    // flags of an earlier page do not remain.
    for (int g = 0; g < m_groupNum; ++g) {
        m_groupInfo[g].out_ink_num = m_groups[g].inkNum;
        m_groupInfo[g].p_out_ink_code = m_groups[g].inkCode;
        m_groupInfo[g].use_conv_num = m_groups[g].convNum;
        m_groupInfo[g].p_use_conv_index = m_groups[g].convIndex;
        for (int k = 0; k < QXRN_INK_NUM_MAX; ++k)
            m_inkUse[g][k] = 0;
        for (int k = 0; k < m_all.num; ++k)
            for (int j = 0; j < m_groups[g].inkNum; ++j)
                if (m_groups[g].inkCode[j] == m_all.code[k])
                    m_inkUse[g][k] = 1;
    }
    return 0;
}
