// The JSON job text of a KNIP command: parsed once, read through one typed accessor per key.
#pragma once

#include "edit/AreaColor.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace JsonParam {
// How a key's value is read. Every kind but Text and Bool reads a JSON number.
enum class Kind {
    Text,       // the string; "" when the value is not a string
    Bool,       // the boolean; false when the value is not a boolean
    Int32,      // truncated toward zero to 32 bits; 0 when the value is not a number
    Int64,      // truncated toward zero to 64 bits
    UInt32,     // truncated toward zero, taken as unsigned 32 bits
    Float,      // the number as it stands
    WholeFloat, // the number with its fraction cut off
    Resolution, // as Int32, but 0 or below reads as the default, so callers can divide by it
};

template <Kind> struct KindTraits;
// clang-format off
template <> struct KindTraits<Kind::Text> { using Value = std::string; };
template <> struct KindTraits<Kind::Bool> { using Value = bool; };
template <> struct KindTraits<Kind::Int32> { using Value = int32_t; };
template <> struct KindTraits<Kind::Int64> { using Value = int64_t; };
template <> struct KindTraits<Kind::UInt32> { using Value = uint32_t; };
template <> struct KindTraits<Kind::Float> { using Value = double; };
template <> struct KindTraits<Kind::WholeFloat> { using Value = double; };
template <> struct KindTraits<Kind::Resolution> { using Value = int32_t; };
// clang-format on
// The type an accessor of the kind returns.
template <Kind K> using ValueOf = typename KindTraits<K>::Value;

// The key texts, one constant per key (JobKeys.def).
#define LW_JOB_KEY(CONSTANT, key, accessor, kind, dflt) extern const char* const CONSTANT;
#define LW_JOB_LIST_KEY(CONSTANT, key) extern const char* const CONSTANT;
#include "JobKeys.def"

// Every key, in the order of JobKeys.def (92 texts).
extern const char* const ALL_KEYS[];
extern const int KEY_COUNT;

// Deepest nesting of arrays and objects a job text may have; deeper texts are refused before parsing.
constexpr int MAX_NESTING = 64;
// Most "areaColorInfo" entries a job may have: each costs a pass over the whole image, so a job with
// more is refused with 5.
constexpr std::size_t MAX_AREA_COLORS = 100;
// Largest job-text file ParseFile reads (far above any job); a larger one is refused with 5.
constexpr unsigned long MAX_TEXT_BYTES = 64ul << 20;
} // namespace JsonParam

struct JobParam;

class JsonParameter
{
public:
    JsonParameter();
    virtual ~JsonParameter();
    JsonParameter(const JsonParameter&) = delete;
    JsonParameter& operator=(const JsonParameter&) = delete;

    // KnipErr::kOK when the text's top level is an object or array; kBadRequest for an empty, unparsable
    // or too deeply nested text.
    int Parse(const std::string& text);
    // File form: kOK for an empty path, kOpenFailed when the file cannot be read, otherwise as Parse(text).
    int ParseFile(const std::string& path);

    // Generic readers (top-level object).
    std::string GetString(const std::string& key) const;
    double GetNumber(const std::string& key) const;
    bool GetBool(const std::string& key) const;
    bool ExistParam(const std::string& key) const;
    std::string GetObject(const std::string& key, const std::string& member) const;

    // One accessor per key of JobKeys.def, named there and typed by its kind. An absent or null key
    // reads as the listed default; a present key of another JSON type reads as zero, false or "".
#define LW_JOB_KEY(CONSTANT, key, accessor, kind, dflt)                                                      \
    JsonParam::ValueOf<JsonParam::Kind::kind> accessor() const;
#include "JobKeys.def"

    // List keys
    std::vector<std::string> srcPathArray() const;
    std::string srcPath() const;
    std::vector<int32_t> srcTypeArray() const;
    int32_t srcType() const;
    std::vector<CI::AreaColor::tag_AreaColorInfo> areaColorInfo() const;
    // The number of "areaColorInfo" entries (0 when the key holds no array).
    std::size_t areaColorCount() const;

    // True for the colour print modes that print the design white in the colour pass.
    bool IsColorWhiteAtOnce() const;

    // Deepest nesting of arrays/objects in text (strings skipped); stops counting past limit.
    static int NestingDepth(const std::string& text, int limit);

private:
    std::unique_ptr<JobParam> m_param;
};
