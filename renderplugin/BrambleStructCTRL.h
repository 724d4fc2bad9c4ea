// The page keeper of a render instance: checks a page description against the print mode's
// capabilities, expands group channel and ink codes and keeps deep copies for the page's bands.
#pragma once

#include "QxrnTypes.h"

#include <memory>
#include <vector>

class CPRTInfoSet;
class CPrintModeControl;

constexpr int QXRN_INK_NUM_MAX = 20;
constexpr int QXRN_IMAGE_MAX = 200;
constexpr int QXRN_CONV_MAX = 200;
constexpr int QXRN_OUT_GROUP_MAX = 3;

// A kept output group.
struct ST_KEPT_GROUP
{
    int inkNum = 0;                     // expanded ink codes
    int inkCode[QXRN_INK_NUM_MAX] = {}; // the codes
    int convNum = 0;                    // conversions feeding the group
    int convIndex[QXRN_CONV_MAX] = {};  // their indexes
};

// An ink set read from the table (negative entries dropped).
struct ST_INKSET
{
    int num = 0;
    int code[QXRN_INK_NUM_MAX] = {};
    int Find(int c) const
    {
        for (int i = 0; i < num; ++i)
            if (code[i] == c)
                return i;
        return -1;
    }
};

class CBrambleStructCTRL
{
public:
    CBrambleStructCTRL();
    virtual ~CBrambleStructCTRL();

    void SetPrtInfoSet(CPRTInfoSet* set) { m_set = set; }
    void SetPrintModeControl(CPrintModeControl* control) { m_control = control; }
    void SetOutputMode(int mode) { m_outputMode = mode; }

    int CopyAPIStParams(tagQXRN_BASE_INFO* base, int image_num, tagQXRN_IMAGE_INFO* images, int conv_num,
                        tagQXRN_CONVERT_INFO* convs);
    int GetOKEInfo();
    void FreeCustomParam();

    const char* GetMessage() const { return m_message; }
    void ClearMessage() { m_message[0] = '\0'; }

    // The kept page.
    tagQXRN_BASE_INFO* GetBaseInfo() { return &m_base; }
    int GetImageNum() const { return m_imageNum; }
    tagQXRN_IMAGE_INFO* GetImageInfo() { return m_images; }
    int GetConvNum() const { return m_convNum; }
    tagQXRN_CONVERT_INFO* GetConvInfo() { return m_convs; }
    int GetGroupNum() const { return m_groupNum; }
    const ST_KEPT_GROUP& GetGroup(int g) const { return m_groups[g]; }
    int InkUse(int g, int k) const { return m_inkUse[g][k]; }
    const ST_INKSET& AllInks() const { return m_all; }
    const ST_INKSET& PrintModeInks() const { return m_modeInks; }
    int IsTintedWhite(int conv) const { return m_tinted[conv]; }
    int IsHalftoneDirect() const { return m_direct; }
    int GetOutputMode() const { return m_outputMode; }
    int IsInkAmountMode() const { return m_inkAmountOn; }
    int GetInkAmountMode() const { return m_inkAmountMode; }
    int GetSkipCount() const { return m_skip; }
    const std::vector<int>& SupportedTypes() const { return m_types1; }
    int GetCccImageNum() const { return m_cccNum; }
    int GetAreaMax() const { return m_areaMax; }
    // Planes per image after expansion.
    int GetPlaneNum(int image) const { return m_images[image].data_ch_num; }
    // Counts of the current band call.
    void SetBandCounts(int areas, int bitmaps)
    {
        m_bandAreas = areas;
        m_bandBitmaps = bitmaps;
    }

private:
    int Fail(int code, const char* format, ...) __attribute__((format(printf, 3, 4)));
    int ReadInkSet(int id, ST_INKSET& set, const char* name, bool mayBeEmpty);
    int ReadLimit(int id, int* value, const char* cantGet, const char* below, int minimum);
    // A list limit: cantGet (or, when null, below with count 0) when it cannot be read, below when it
    // counts fewer than 1 value, none when its values are missing.
    int ReadList(int id, std::vector<int>& list, const char* cantGet, const char* below, const char* none);
    int CheckImageInfo(tagQXRN_IMAGE_INFO* images, int n);
    int CheckValueOfImageInfo(tagQXRN_IMAGE_INFO* images, int i, bool& typeFromSecond);
    int CheckValueBetweenImageInfo(tagQXRN_IMAGE_INFO* images, int n);
    int CopyImageInfo(tagQXRN_IMAGE_INFO* images, int n);
    int CheckConvInfo(tagQXRN_CONVERT_INFO* convs, int n);
    int CopyConvInfo(tagQXRN_CONVERT_INFO* convs, int n);
    int CheckBaseInfo(tagQXRN_BASE_INFO* base, int n);
    int CopyBaseInfo(tagQXRN_BASE_INFO* base);
    int CopyCustomParam(int i, tagQXRN_CUSTOM_PARAM* params, int count);
    // Appends expanded codes to dest (skipping repeats); the count written, or -1 (message set).
    int CopyInkCode(const int* codes, int count, int* dest, int capacity);

    CPRTInfoSet* m_set = nullptr;
    CPrintModeControl* m_control = nullptr;
    tagQXRN_BASE_INFO m_base{};
    ST_KEPT_GROUP m_groups[QXRN_OUT_GROUP_MAX];
    tagQXRN_OUT_GROUP_INFO m_groupInfo[QXRN_OUT_GROUP_MAX]{};
    int m_groupNum = 0;
    int m_inkUse[QXRN_OUT_GROUP_MAX][QXRN_INK_NUM_MAX] = {};
    int m_cccNum = 0;
    int m_cccList[QXRN_IMAGE_MAX];
    int m_imageNum = 0;
    tagQXRN_IMAGE_INFO m_images[QXRN_IMAGE_MAX]{};
    int m_imageCodes[QXRN_IMAGE_MAX][QXRN_INK_NUM_MAX] = {};
    int m_convNum = 0;
    tagQXRN_CONVERT_INFO m_convs[QXRN_CONV_MAX]{};
    int m_convCodes[QXRN_CONV_MAX][QXRN_INK_NUM_MAX] = {};
    // Custom parameter copies per conversion and the value arrays allocated here.
    std::vector<std::unique_ptr<tagQXRN_CUSTOM_PARAM[]>> m_custom;
    std::vector<std::unique_ptr<int[]>> m_customValues;
    // Capabilities.
    int m_groupMax = 0, m_imageMax = 0, m_cccMax = 0, m_convMax = 0, m_areaMax = 0;
    std::vector<int> m_inkCodes; // 284
    std::vector<int> m_types1;   // 285
    std::vector<int> m_types2;   // 298
    std::vector<int> m_chCounts; // 286
    std::vector<int> m_chCodes;  // 287
    ST_INKSET m_all, m_color, m_tintedWhite, m_srcAll, m_srcColor, m_modeInks;
    int m_tinted[QXRN_CONV_MAX] = {};
    int m_direct = 0;
    int m_outputMode = 0;
    int m_inkAmountOn = 0, m_inkAmountMode = 0, m_skip = 0;
    int m_bandAreas = 0, m_bandBitmaps = 0;
    char m_message[2048];
};
