// The JSON job text of a KNIP command: parsed once, read through one typed accessor per key.
#pragma once

#include "edit/AreaColor.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace JsonParam {
// Text keys
extern const char* const PRINTER_CODE;
extern const char* const DST_PATH;
extern const char* const TMP_PATH;
extern const char* const JSON_PATH;
extern const char* const THUMBNAIL_PATH;
extern const char* const PANEL_PATH;
extern const char* const ALPHA_COLOR_LUT_PATH;
extern const char* const ALPHA_WHITE_LUT_PATH;
extern const char* const JOB_NAME;
extern const char* const USER_NAME;
extern const char* const DRV_INFO;
extern const char* const OS_INFO;
extern const char* const MEDIA_INFO;
extern const char* const HOST_NAME;
extern const char* const INPUT_PROFILE;
extern const char* const PROOF_PROFILE;
extern const char* const OUTPUT_PROFILE;
extern const char* const RGB_DEFAULT_PROFILE;
extern const char* const CMYK_DEFAULT_OUTPUT_PROFILE;
extern const char* const PLATEN_IMAGE_PATH;
extern const char* const COMPOSE_WORK_PATH;
extern const char* const BEFORE_SRC_PATH;
extern const char* const AFTER_SRC_PATH;
// Boolean keys
extern const char* const DESIGN_WHITE;
extern const char* const MONO_WHITE;
extern const char* const UNDER_WHITE;
extern const char* const TRANSLUCENT;
extern const char* const DOUBLE_STRIKE_COLOR;
extern const char* const UNI_D;
extern const char* const USB_STORAGE;
extern const char* const YELLOW_SEPARATION;
extern const char* const REVERSE_LAYER;
extern const char* const FILE_DEVIDE;
extern const char* const MONITOR_PROFILE;
extern const char* const CMKY_IMAGE;
extern const char* const IMAGE_ONLY;
extern const char* const NEIGHBOR_AREA;
// Number keys
extern const char* const SRC_RES_X;
extern const char* const SRC_RES_Y;
extern const char* const REAL_RES_X;
extern const char* const REAL_RES_Y;
extern const char* const COPIES;
extern const char* const GAMMA;
extern const char* const GAMMA_WHITE;
extern const char* const TRANS_TYPE;
extern const char* const BAND_HEIGHT;
extern const char* const CLICKED_X;
extern const char* const CLICKED_Y;
extern const char* const PLATEN_WIDTH;
extern const char* const PLATEN_HEIGHT;
extern const char* const PLATEN_TYPE;
extern const char* const IMAGE_POS_X;
extern const char* const IMAGE_POS_Y;
extern const char* const RESIZE_WIDTH;
extern const char* const RESIZE_HEIGHT;
extern const char* const ANGLE;
extern const char* const PRINT_MODE_COLOR;
extern const char* const PRINT_MODE_WHITE;
extern const char* const COLOR_LAYER_NUM;
extern const char* const WHITE_LAYER_NUM;
extern const char* const UNDER_SHAPE_WIDTH;
extern const char* const HUE;
extern const char* const SATURATION;
extern const char* const LIGHTNESS;
extern const char* const CONTRAST;
extern const char* const RED_ADJ;
extern const char* const GREEN_ADJ;
extern const char* const BLUE_ADJ;
extern const char* const PLATEN_FRAME_COLOR;
extern const char* const TRANS_R;
extern const char* const TRANS_G;
extern const char* const TRANS_B;
extern const char* const RANGE_MAX_R;
extern const char* const RANGE_MAX_G;
extern const char* const RANGE_MAX_B;
extern const char* const RANGE_MIN_R;
extern const char* const RANGE_MIN_G;
extern const char* const RANGE_MIN_B;
extern const char* const BG_COLOR;
extern const char* const RENDERING_INTENT;
extern const char* const DRYING_TIME;
extern const char* const SCALE_X;
extern const char* const SCALE_Y;
extern const char* const DUTY_Y;
extern const char* const DUTY_K;
extern const char* const DUTY_DESIGN_W;
extern const char* const DUTY_UNDER_W;
extern const char* const DUTY_C;
extern const char* const DUTY_M;
// Array keys
extern const char* const SRC_PATH;
extern const char* const SRC_TYPE;
extern const char* const AREA_COLOR_INFO;

// Every key, in the order above (92 texts).
extern const char* const ALL_KEYS[];
extern const int KEY_COUNT;

// Deepest nesting of arrays and objects a job text may have; deeper texts are refused before parsing.
constexpr int MAX_NESTING = 64;
} // namespace JsonParam

struct JobParam;

class JsonParameter
{
public:
    JsonParameter();
    virtual ~JsonParameter();
    JsonParameter(const JsonParameter&) = delete;
    JsonParameter& operator=(const JsonParameter&) = delete;

    // 0 when the text's top level is an object or array; 5 for an empty, unparsable or too deeply nested
    // text.
    int Parse(const std::string& text);
    // File form: 0 for an empty path, 17 when the file cannot be read, otherwise as Parse(text).
    int ParseFile(const std::string& path);

    // Generic readers (top-level object).
    std::string GetString(const std::string& key) const;
    double GetNumber(const std::string& key) const;
    bool GetBool(const std::string& key) const;
    bool ExistParam(const std::string& key) const;
    std::string GetObject(const std::string& key, const std::string& member) const;

    // Text keys
    std::string printerCode() const;
    std::string dstPath() const;
    std::string tmpPath() const;
    std::string jsonPath() const;
    std::string thumbnailPath() const;
    std::string panelPath() const;
    std::string alphaColorLutPath() const;
    std::string alphaWhiteLutPath() const;
    std::string jobName() const;
    std::string userName() const;
    std::string drvInfo() const;
    std::string osInfo() const;
    std::string mediaInfo() const;
    std::string hostName() const;
    std::string srcProfilePath() const;
    std::string proofProfilePath() const;
    std::string dstProfilePath() const;
    std::string RGBDefaultProfilePath() const;
    std::string cmykDefaultOutputProfile() const;
    std::string platenImagePath() const;
    std::string compseWorkPath() const;
    std::string beforeSrcPath() const;
    std::string afterSrcPath() const;

    // Boolean keys
    bool designWhite() const;
    bool monoWhite() const;
    bool underWhite() const;
    bool translucent() const;
    bool doubleStrikeColor() const;
    bool uniD() const;
    bool usbStorage() const;
    bool yellowSeparation() const;
    bool reverseLayer() const;
    bool fileDevide() const;
    bool monitorProfile() const;
    bool cmkyImage() const;
    bool imageOnly() const;
    bool neighborArea() const;

    // Number keys. srcResX/srcResY of 0 or below count as absent (360), so callers can divide by them.
    int32_t srcResX() const;
    int32_t srcResY() const;
    int32_t realResX() const;
    int32_t realResY() const;
    int32_t copies() const;
    int32_t gamma() const;
    int32_t gammaWhite() const;
    int32_t transType() const;
    int64_t bandHeight() const;
    int64_t clickedX() const;
    int64_t clickedY() const;
    int64_t platenWidth() const;
    int64_t platenHeight() const;
    int64_t platenType() const;
    int64_t imagePosX() const;
    int64_t imagePosY() const;
    int64_t resizeWidth() const;
    int64_t resizeHeight() const;
    int32_t angle() const;
    int32_t printModeColor() const;
    int32_t printModeWhite() const;
    int32_t colorLayerNum() const;
    int32_t whiteLayerNum() const;
    int32_t underShapeWidth() const;
    int32_t hue() const;
    int32_t saturation() const;
    int32_t lightness() const;
    int32_t contrast() const;
    int32_t redAdj() const;
    int32_t greenAdj() const;
    int32_t blueAdj() const;
    int32_t platenFrameColor() const;
    int32_t transR() const;
    int32_t transG() const;
    int32_t transB() const;
    int32_t rangeMaxR() const;
    int32_t rangeMaxG() const;
    int32_t rangeMaxB() const;
    int32_t rangeMinR() const;
    int32_t rangeMinG() const;
    int32_t rangeMinB() const;
    uint32_t backgroundColor() const;
    uint32_t renderingIntent() const;
    int32_t pageWait() const;
    double scaleX() const;
    double scaleY() const;
    double dutyY() const;
    double dutyK() const;
    double dutyDesignW() const;
    double dutyUnderW() const;
    double dutyC() const;
    double dutyM() const;

    // Array keys
    std::vector<std::string> srcPathArray() const;
    std::string srcPath() const;
    std::vector<int32_t> srcTypeArray() const;
    int32_t srcType() const;
    std::vector<CI::AreaColor::tag_AreaColorInfo> areaColorInfo() const;

    // True for the colour print modes that print the design white in the colour pass.
    bool IsColorWhiteAtOnce() const;

    // Deepest nesting of arrays/objects in text (strings skipped); stops counting past limit.
    static int NestingDepth(const std::string& text, int limit);

private:
    int32_t Int32Or(const char* key, int32_t absent) const;
    std::unique_ptr<JobParam> m_param;
};
