// Job text parsing over picojson and the typed key accessors.
#include "JsonParameter.h"

#include <picojson.h>
#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>

namespace JsonParam {
const char* const PRINTER_CODE = "printerCode";
const char* const DST_PATH = "dstPath";
const char* const TMP_PATH = "tmpPath";
const char* const JSON_PATH = "jsonPath";
const char* const THUMBNAIL_PATH = "thumbnailPath";
const char* const PANEL_PATH = "panelPath";
const char* const ALPHA_COLOR_LUT_PATH = "alphaColorLutPath";
const char* const ALPHA_WHITE_LUT_PATH = "alphaWhiteLutPath";
const char* const JOB_NAME = "jobName";
const char* const USER_NAME = "userName";
const char* const DRV_INFO = "drvInfo";
const char* const OS_INFO = "osInfo";
const char* const MEDIA_INFO = "mediaInfo";
const char* const HOST_NAME = "hostName";
const char* const INPUT_PROFILE = "inputProfile";
const char* const PROOF_PROFILE = "proofProfile";
const char* const OUTPUT_PROFILE = "outputProfile";
const char* const RGB_DEFAULT_PROFILE = "rgbDefaultProfile";
const char* const CMYK_DEFAULT_OUTPUT_PROFILE = "cmykDefaultOutputProfile";
const char* const PLATEN_IMAGE_PATH = "platenImagePath";
const char* const COMPOSE_WORK_PATH = "composeWorkPath";
const char* const BEFORE_SRC_PATH = "beforeSrcPath";
const char* const AFTER_SRC_PATH = "afterSrcPath";
const char* const DESIGN_WHITE = "designWhite";
const char* const MONO_WHITE = "monoWhite";
const char* const UNDER_WHITE = "underWhite";
const char* const TRANSLUCENT = "translucent";
const char* const DOUBLE_STRIKE_COLOR = "doubleStrikeColor";
const char* const UNI_D = "uniD";
const char* const USB_STORAGE = "usbStorage";
const char* const YELLOW_SEPARATION = "yellowSeparation";
const char* const REVERSE_LAYER = "reverseLayer";
const char* const FILE_DEVIDE = "fileDevide";
const char* const MONITOR_PROFILE = "monitorProfile";
const char* const CMKY_IMAGE = "cmkyImage";
const char* const IMAGE_ONLY = "imageOnly";
const char* const NEIGHBOR_AREA = "neighborArea";
const char* const SRC_RES_X = "srcResX";
const char* const SRC_RES_Y = "srcResY";
const char* const REAL_RES_X = "realResX";
const char* const REAL_RES_Y = "realResY";
const char* const COPIES = "copies";
const char* const GAMMA = "gamma";
const char* const GAMMA_WHITE = "gammaWhite";
const char* const TRANS_TYPE = "transType";
const char* const BAND_HEIGHT = "bandHeight";
const char* const CLICKED_X = "clickedX";
const char* const CLICKED_Y = "clickedY";
const char* const PLATEN_WIDTH = "platenWidth";
const char* const PLATEN_HEIGHT = "platenHeight";
const char* const PLATEN_TYPE = "platenType";
const char* const IMAGE_POS_X = "imagePosX";
const char* const IMAGE_POS_Y = "imagePosY";
const char* const RESIZE_WIDTH = "resizeWidth";
const char* const RESIZE_HEIGHT = "resizeHeight";
const char* const ANGLE = "angle";
const char* const PRINT_MODE_COLOR = "printModeColor";
const char* const PRINT_MODE_WHITE = "printModeWhite";
const char* const COLOR_LAYER_NUM = "colorLayerNum";
const char* const WHITE_LAYER_NUM = "whiteLayerNum";
const char* const UNDER_SHAPE_WIDTH = "underShapeWidth";
const char* const HUE = "hue";
const char* const SATURATION = "saturation";
const char* const LIGHTNESS = "lightness";
const char* const CONTRAST = "contrast";
const char* const RED_ADJ = "redAdj";
const char* const GREEN_ADJ = "greenAdj";
const char* const BLUE_ADJ = "blueAdj";
const char* const PLATEN_FRAME_COLOR = "platenFrameColor";
const char* const TRANS_R = "transR";
const char* const TRANS_G = "transG";
const char* const TRANS_B = "transB";
const char* const RANGE_MAX_R = "rangeMaxR";
const char* const RANGE_MAX_G = "rangeMaxG";
const char* const RANGE_MAX_B = "rangeMaxB";
const char* const RANGE_MIN_R = "rangeMinR";
const char* const RANGE_MIN_G = "rangeMinG";
const char* const RANGE_MIN_B = "rangeMinB";
const char* const BG_COLOR = "bgColor";
const char* const RENDERING_INTENT = "renderingIntent";
const char* const DRYING_TIME = "dryingTime";
const char* const SCALE_X = "scaleX";
const char* const SCALE_Y = "scaleY";
const char* const DUTY_Y = "dutyY";
const char* const DUTY_K = "dutyK";
const char* const DUTY_DESIGN_W = "dutyDesignW";
const char* const DUTY_UNDER_W = "dutyUnderW";
const char* const DUTY_C = "dutyC";
const char* const DUTY_M = "dutyM";
const char* const SRC_PATH = "srcPath";
const char* const SRC_TYPE = "srcType";
const char* const AREA_COLOR_INFO = "areaColorInfo";

const char* const ALL_KEYS[] = {PRINTER_CODE,
                                DST_PATH,
                                TMP_PATH,
                                JSON_PATH,
                                THUMBNAIL_PATH,
                                PANEL_PATH,
                                ALPHA_COLOR_LUT_PATH,
                                ALPHA_WHITE_LUT_PATH,
                                JOB_NAME,
                                USER_NAME,
                                DRV_INFO,
                                OS_INFO,
                                MEDIA_INFO,
                                HOST_NAME,
                                INPUT_PROFILE,
                                PROOF_PROFILE,
                                OUTPUT_PROFILE,
                                RGB_DEFAULT_PROFILE,
                                CMYK_DEFAULT_OUTPUT_PROFILE,
                                PLATEN_IMAGE_PATH,
                                COMPOSE_WORK_PATH,
                                BEFORE_SRC_PATH,
                                AFTER_SRC_PATH,
                                DESIGN_WHITE,
                                MONO_WHITE,
                                UNDER_WHITE,
                                TRANSLUCENT,
                                DOUBLE_STRIKE_COLOR,
                                UNI_D,
                                USB_STORAGE,
                                YELLOW_SEPARATION,
                                REVERSE_LAYER,
                                FILE_DEVIDE,
                                MONITOR_PROFILE,
                                CMKY_IMAGE,
                                IMAGE_ONLY,
                                NEIGHBOR_AREA,
                                SRC_RES_X,
                                SRC_RES_Y,
                                REAL_RES_X,
                                REAL_RES_Y,
                                COPIES,
                                GAMMA,
                                GAMMA_WHITE,
                                TRANS_TYPE,
                                BAND_HEIGHT,
                                CLICKED_X,
                                CLICKED_Y,
                                PLATEN_WIDTH,
                                PLATEN_HEIGHT,
                                PLATEN_TYPE,
                                IMAGE_POS_X,
                                IMAGE_POS_Y,
                                RESIZE_WIDTH,
                                RESIZE_HEIGHT,
                                ANGLE,
                                PRINT_MODE_COLOR,
                                PRINT_MODE_WHITE,
                                COLOR_LAYER_NUM,
                                WHITE_LAYER_NUM,
                                UNDER_SHAPE_WIDTH,
                                HUE,
                                SATURATION,
                                LIGHTNESS,
                                CONTRAST,
                                RED_ADJ,
                                GREEN_ADJ,
                                BLUE_ADJ,
                                PLATEN_FRAME_COLOR,
                                TRANS_R,
                                TRANS_G,
                                TRANS_B,
                                RANGE_MAX_R,
                                RANGE_MAX_G,
                                RANGE_MAX_B,
                                RANGE_MIN_R,
                                RANGE_MIN_G,
                                RANGE_MIN_B,
                                BG_COLOR,
                                RENDERING_INTENT,
                                DRYING_TIME,
                                SCALE_X,
                                SCALE_Y,
                                DUTY_Y,
                                DUTY_K,
                                DUTY_DESIGN_W,
                                DUTY_UNDER_W,
                                DUTY_C,
                                DUTY_M,
                                SRC_PATH,
                                SRC_TYPE,
                                AREA_COLOR_INFO};
const int KEY_COUNT = static_cast<int>(sizeof(ALL_KEYS) / sizeof(ALL_KEYS[0]));
} // namespace JsonParam

struct JobParam
{
    picojson::value document; // null until a parse
    std::ifstream file;       // used by the file form of Parse only
};

namespace {

// Truncation toward zero into 64 bits without undefined behaviour: out-of-range values saturate,
// non-finite values give 0. Narrower integers then take the low bits, as a plain conversion would.
int64_t TruncToInt64(double v)
{
    if (!std::isfinite(v))
        return 0;
    v = std::trunc(v);
    if (v >= 9223372036854775807.0)
        return std::numeric_limits<int64_t>::max();
    if (v <= -9223372036854775808.0)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(v);
}

int32_t TruncToInt32(double v)
{
    return static_cast<int32_t>(static_cast<uint32_t>(TruncToInt64(v)));
}

const picojson::object* TopObject(const JobParam& p)
{
    if (!p.document.is<picojson::object>())
        return nullptr;
    return &p.document.get<picojson::object>();
}

const picojson::value* Find(const JobParam& p, const std::string& key)
{
    const picojson::object* o = TopObject(p);
    if (!o)
        return nullptr;
    auto it = o->find(key);
    return it == o->end() ? nullptr : &it->second;
}

} // namespace

JsonParameter::JsonParameter() : m_param(new JobParam) {}

JsonParameter::~JsonParameter() = default;

int JsonParameter::NestingDepth(const std::string& text, int limit)
{
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i; // the escaped character cannot end the string
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > deepest) {
                deepest = depth;
                if (deepest > limit)
                    return deepest;
            }
        } else if (c == ']' || c == '}') {
            if (depth > 0)
                --depth;
        }
    }
    return deepest;
}

int JsonParameter::Parse(const std::string& text)
{
    m_param->document = picojson::value();
    if (text.empty())
        return 5;
    // picojson recurses once per nesting level: bound it so a crafted job cannot exhaust the stack.
    if (NestingDepth(text, JsonParam::MAX_NESTING) > JsonParam::MAX_NESTING)
        return 5;
    try {
        std::string err;
        picojson::parse(m_param->document, text.begin(), text.end(), &err);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        // picojson refuses out-of-range numbers by throwing; what was read before stays, as for a break-off.
    }
    if (m_param->document.is<picojson::object>() || m_param->document.is<picojson::array>())
        return 0;
    return 5;
}

int JsonParameter::ParseFile(const std::string& path)
{
    if (path.empty())
        return 0;
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return 17;
    m_param->file.open(path, std::ios::in | std::ios::binary);
    if (!m_param->file.is_open())
        return 17;
    std::string text((std::istreambuf_iterator<char>(m_param->file)), std::istreambuf_iterator<char>());
    bool bad = m_param->file.bad();
    m_param->file.close();
    if (bad)
        return 17;
    return Parse(text);
}

std::string JsonParameter::GetString(const std::string& key) const
{
    const picojson::value* v = Find(*m_param, key);
    if (!v || !v->is<std::string>())
        return std::string();
    return v->get<std::string>();
}

double JsonParameter::GetNumber(const std::string& key) const
{
    const picojson::value* v = Find(*m_param, key);
    if (!v || !v->is<double>())
        return 0.0;
    return v->get<double>();
}

bool JsonParameter::GetBool(const std::string& key) const
{
    const picojson::value* v = Find(*m_param, key);
    if (!v || !v->is<bool>())
        return false;
    return v->get<bool>();
}

bool JsonParameter::ExistParam(const std::string& key) const
{
    const picojson::value* v = Find(*m_param, key);
    return v && !v->is<picojson::null>();
}

std::string JsonParameter::GetObject(const std::string& key, const std::string& member) const
{
    const picojson::value* v = Find(*m_param, key);
    if (!v || !v->is<picojson::object>())
        return std::string();
    const picojson::object& o = v->get<picojson::object>();
    auto it = o.find(member);
    if (it == o.end() || !it->second.is<std::string>())
        return std::string();
    return it->second.get<std::string>();
}

int32_t JsonParameter::Int32Or(const char* key, int32_t absent) const
{
    if (!ExistParam(key))
        return absent;
    return TruncToInt32(GetNumber(key));
}

#define LW_TEXT(name, key)                                                                                   \
    std::string JsonParameter::name() const                                                                  \
    {                                                                                                        \
        return GetString(key);                                                                               \
    }
#define LW_BOOL(name, key)                                                                                   \
    bool JsonParameter::name() const                                                                         \
    {                                                                                                        \
        return GetBool(key);                                                                                 \
    }
#define LW_I32(name, key)                                                                                    \
    int32_t JsonParameter::name() const                                                                      \
    {                                                                                                        \
        return TruncToInt32(GetNumber(key));                                                                 \
    }
#define LW_I64(name, key)                                                                                    \
    int64_t JsonParameter::name() const                                                                      \
    {                                                                                                        \
        return TruncToInt64(GetNumber(key));                                                                 \
    }
#define LW_I32_OR(name, key, absent)                                                                         \
    int32_t JsonParameter::name() const                                                                      \
    {                                                                                                        \
        return Int32Or(key, absent);                                                                         \
    }
#define LW_RES(name, key)                                                                                    \
    int32_t JsonParameter::name() const                                                                      \
    {                                                                                                        \
        const int32_t v = Int32Or(key, 360);                                                                 \
        return v > 0 ? v : 360;                                                                              \
    }
#define LW_DBL(name, key)                                                                                    \
    double JsonParameter::name() const                                                                       \
    {                                                                                                        \
        return GetNumber(key);                                                                               \
    }

LW_TEXT(printerCode, JsonParam::PRINTER_CODE)
LW_TEXT(dstPath, JsonParam::DST_PATH)
LW_TEXT(tmpPath, JsonParam::TMP_PATH)
LW_TEXT(jsonPath, JsonParam::JSON_PATH)
LW_TEXT(thumbnailPath, JsonParam::THUMBNAIL_PATH)
LW_TEXT(panelPath, JsonParam::PANEL_PATH)
LW_TEXT(alphaColorLutPath, JsonParam::ALPHA_COLOR_LUT_PATH)
LW_TEXT(alphaWhiteLutPath, JsonParam::ALPHA_WHITE_LUT_PATH)
LW_TEXT(jobName, JsonParam::JOB_NAME)
LW_TEXT(userName, JsonParam::USER_NAME)
LW_TEXT(drvInfo, JsonParam::DRV_INFO)
LW_TEXT(osInfo, JsonParam::OS_INFO)
LW_TEXT(mediaInfo, JsonParam::MEDIA_INFO)
LW_TEXT(hostName, JsonParam::HOST_NAME)
LW_TEXT(srcProfilePath, JsonParam::INPUT_PROFILE)
LW_TEXT(proofProfilePath, JsonParam::PROOF_PROFILE)
LW_TEXT(dstProfilePath, JsonParam::OUTPUT_PROFILE)
LW_TEXT(RGBDefaultProfilePath, JsonParam::RGB_DEFAULT_PROFILE)
LW_TEXT(cmykDefaultOutputProfile, JsonParam::CMYK_DEFAULT_OUTPUT_PROFILE)
LW_TEXT(platenImagePath, JsonParam::PLATEN_IMAGE_PATH)
LW_TEXT(compseWorkPath, JsonParam::COMPOSE_WORK_PATH)
LW_TEXT(beforeSrcPath, JsonParam::BEFORE_SRC_PATH)
LW_TEXT(afterSrcPath, JsonParam::AFTER_SRC_PATH)

LW_BOOL(designWhite, JsonParam::DESIGN_WHITE)
LW_BOOL(monoWhite, JsonParam::MONO_WHITE)
LW_BOOL(underWhite, JsonParam::UNDER_WHITE)
LW_BOOL(translucent, JsonParam::TRANSLUCENT)
LW_BOOL(doubleStrikeColor, JsonParam::DOUBLE_STRIKE_COLOR)
LW_BOOL(uniD, JsonParam::UNI_D)
LW_BOOL(usbStorage, JsonParam::USB_STORAGE)
LW_BOOL(yellowSeparation, JsonParam::YELLOW_SEPARATION)
LW_BOOL(reverseLayer, JsonParam::REVERSE_LAYER)
LW_BOOL(fileDevide, JsonParam::FILE_DEVIDE)
LW_BOOL(monitorProfile, JsonParam::MONITOR_PROFILE)
LW_BOOL(cmkyImage, JsonParam::CMKY_IMAGE)
LW_BOOL(imageOnly, JsonParam::IMAGE_ONLY)

bool JsonParameter::neighborArea() const
{
    return ExistParam(JsonParam::NEIGHBOR_AREA) ? GetBool(JsonParam::NEIGHBOR_AREA) : true;
}

// A resolution of 0 or below reads as absent, so callers can divide by it.
LW_RES(srcResX, JsonParam::SRC_RES_X)
LW_RES(srcResY, JsonParam::SRC_RES_Y)

LW_I32_OR(realResX, JsonParam::REAL_RES_X, 360)
LW_I32_OR(realResY, JsonParam::REAL_RES_Y, 360)
LW_I32_OR(copies, JsonParam::COPIES, 1)
LW_I32_OR(gamma, JsonParam::GAMMA, 220)
LW_I32_OR(gammaWhite, JsonParam::GAMMA_WHITE, 180)
LW_I32_OR(transType, JsonParam::TRANS_TYPE, 2)

LW_I64(bandHeight, JsonParam::BAND_HEIGHT)
LW_I64(clickedX, JsonParam::CLICKED_X)
LW_I64(clickedY, JsonParam::CLICKED_Y)
LW_I64(platenWidth, JsonParam::PLATEN_WIDTH)
LW_I64(platenHeight, JsonParam::PLATEN_HEIGHT)
LW_I64(platenType, JsonParam::PLATEN_TYPE)
LW_I64(imagePosX, JsonParam::IMAGE_POS_X)
LW_I64(imagePosY, JsonParam::IMAGE_POS_Y)
LW_I64(resizeWidth, JsonParam::RESIZE_WIDTH)
LW_I64(resizeHeight, JsonParam::RESIZE_HEIGHT)

LW_I32(angle, JsonParam::ANGLE)
LW_I32(printModeColor, JsonParam::PRINT_MODE_COLOR)
LW_I32(printModeWhite, JsonParam::PRINT_MODE_WHITE)
LW_I32(colorLayerNum, JsonParam::COLOR_LAYER_NUM)
LW_I32(whiteLayerNum, JsonParam::WHITE_LAYER_NUM)
LW_I32(underShapeWidth, JsonParam::UNDER_SHAPE_WIDTH)
LW_I32(hue, JsonParam::HUE)
LW_I32(saturation, JsonParam::SATURATION)
LW_I32(lightness, JsonParam::LIGHTNESS)
LW_I32(contrast, JsonParam::CONTRAST)
LW_I32(redAdj, JsonParam::RED_ADJ)
LW_I32(greenAdj, JsonParam::GREEN_ADJ)
LW_I32(blueAdj, JsonParam::BLUE_ADJ)
LW_I32(platenFrameColor, JsonParam::PLATEN_FRAME_COLOR)
LW_I32(transR, JsonParam::TRANS_R)
LW_I32(transG, JsonParam::TRANS_G)
LW_I32(transB, JsonParam::TRANS_B)
LW_I32(rangeMaxR, JsonParam::RANGE_MAX_R)
LW_I32(rangeMaxG, JsonParam::RANGE_MAX_G)
LW_I32(rangeMaxB, JsonParam::RANGE_MAX_B)
LW_I32(rangeMinR, JsonParam::RANGE_MIN_R)
LW_I32(rangeMinG, JsonParam::RANGE_MIN_G)
LW_I32(rangeMinB, JsonParam::RANGE_MIN_B)
LW_I32(pageWait, JsonParam::DRYING_TIME)

uint32_t JsonParameter::backgroundColor() const
{
    return static_cast<uint32_t>(TruncToInt64(GetNumber(JsonParam::BG_COLOR)));
}

uint32_t JsonParameter::renderingIntent() const
{
    return static_cast<uint32_t>(TruncToInt64(GetNumber(JsonParam::RENDERING_INTENT)));
}

LW_DBL(scaleX, JsonParam::SCALE_X)
LW_DBL(scaleY, JsonParam::SCALE_Y)
LW_DBL(dutyY, JsonParam::DUTY_Y)
LW_DBL(dutyK, JsonParam::DUTY_K)
LW_DBL(dutyDesignW, JsonParam::DUTY_DESIGN_W)
LW_DBL(dutyUnderW, JsonParam::DUTY_UNDER_W)

double JsonParameter::dutyC() const
{
    double v = GetNumber(JsonParam::DUTY_C);
    return std::isfinite(v) ? std::trunc(v) : 0.0;
}

double JsonParameter::dutyM() const
{
    double v = GetNumber(JsonParam::DUTY_M);
    return std::isfinite(v) ? std::trunc(v) : 0.0;
}

#undef LW_TEXT
#undef LW_BOOL
#undef LW_I32
#undef LW_I64
#undef LW_I32_OR
#undef LW_RES
#undef LW_DBL

std::vector<std::string> JsonParameter::srcPathArray() const
{
    std::vector<std::string> out;
    const picojson::value* v = Find(*m_param, JsonParam::SRC_PATH);
    if (v && v->is<picojson::array>()) {
        for (const picojson::value& e : v->get<picojson::array>())
            out.push_back(e.is<std::string>() ? e.get<std::string>() : std::string());
        return out;
    }
    out.push_back(GetString(JsonParam::SRC_PATH));
    return out;
}

std::string JsonParameter::srcPath() const
{
    std::vector<std::string> all = srcPathArray();
    return all.empty() ? std::string() : all.front();
}

std::vector<int32_t> JsonParameter::srcTypeArray() const
{
    std::vector<int32_t> out;
    const picojson::value* v = Find(*m_param, JsonParam::SRC_TYPE);
    if (v && v->is<picojson::array>()) {
        for (const picojson::value& e : v->get<picojson::array>())
            out.push_back(e.is<double>() ? TruncToInt32(e.get<double>()) : 0);
        return out;
    }
    out.push_back(TruncToInt32(GetNumber(JsonParam::SRC_TYPE)));
    return out;
}

int32_t JsonParameter::srcType() const
{
    std::vector<int32_t> all = srcTypeArray();
    return all.empty() ? -1 : all.front();
}

std::vector<CI::AreaColor::tag_AreaColorInfo> JsonParameter::areaColorInfo() const
{
    std::vector<CI::AreaColor::tag_AreaColorInfo> out;
    const picojson::value* v = Find(*m_param, JsonParam::AREA_COLOR_INFO);
    if (!v || !v->is<picojson::array>())
        return out;
    for (const picojson::value& e : v->get<picojson::array>()) {
        CI::AreaColor::tag_AreaColorInfo info;
        info.type = static_cast<CI::AreaColor::AREA_COLOR_TYPE_tag>(3);
        info.closed = true;
        if (e.is<picojson::object>()) {
            const picojson::object& o = e.get<picojson::object>();
            auto num = [&o](const char* key, double& out) {
                auto it = o.find(key);
                if (it == o.end() || !it->second.is<double>())
                    return false;
                out = it->second.get<double>();
                return true;
            };
            double d = 0;
            if (num(JsonParam::CLICKED_X, d))
                info.x = TruncToInt64(d);
            if (num(JsonParam::CLICKED_Y, d))
                info.y = TruncToInt64(d);
            if (num(JsonParam::TRANS_TYPE, d))
                info.type = static_cast<CI::AreaColor::AREA_COLOR_TYPE_tag>(TruncToInt32(d));
            auto it = o.find(JsonParam::NEIGHBOR_AREA);
            if (it != o.end() && it->second.is<bool>())
                info.closed = it->second.get<bool>();
            if (num(JsonParam::TRANS_R, d))
                info.transR = static_cast<uint8_t>(TruncToInt64(d));
            if (num(JsonParam::TRANS_G, d))
                info.transG = static_cast<uint8_t>(TruncToInt64(d));
            if (num(JsonParam::TRANS_B, d))
                info.transB = static_cast<uint8_t>(TruncToInt64(d));
            if (num(JsonParam::RANGE_MAX_R, d))
                info.rangeMaxR = TruncToInt32(d);
            if (num(JsonParam::RANGE_MAX_G, d))
                info.rangeMaxG = TruncToInt32(d);
            if (num(JsonParam::RANGE_MAX_B, d))
                info.rangeMaxB = TruncToInt32(d);
            if (num(JsonParam::RANGE_MIN_R, d))
                info.rangeMinR = TruncToInt32(d);
            if (num(JsonParam::RANGE_MIN_G, d))
                info.rangeMinG = TruncToInt32(d);
            if (num(JsonParam::RANGE_MIN_B, d))
                info.rangeMinB = TruncToInt32(d);
        }
        out.push_back(info);
    }
    return out;
}

bool JsonParameter::IsColorWhiteAtOnce() const
{
    uint32_t mode = static_cast<uint32_t>(printModeColor());
    return (mode >= 300140u && mode < 300145u) || (mode >= 300240u && mode < 300245u);
}
