// Job text parsing over picojson and the typed key accessors.
#include "JsonParameter.h"

#include "QXMosaFile.h"
#include "VireoErrCode.h"

#include <picojson.h>

#include <cmath>
#include <limits>

namespace JsonParam {
// Holds the parsed job text as one picojson document and answers every key accessor by looking its
// key up in that document's top-level object at the time of the call. Parse replaces the document,
// so later reads see the new job, and values already returned are separate copies. The accessors
// generated from JobKeys.def go through Read, which applies the rule of the key's kind; the list
// keys have their own readers. A value of the wrong JSON type is not reported: it reads as zero,
// false or an empty string, or as the default for a resolution.
#define LW_JOB_KEY(CONSTANT, key, accessor, kind, dflt) const char* const CONSTANT = key;
#define LW_JOB_LIST_KEY(CONSTANT, key) const char* const CONSTANT = key;
#include "JobKeys.def"

// Both macros expand to the bare constant, so plain keys and list keys stay interleaved exactly as
// JobKeys.def lists them.
const char* const ALL_KEYS[] = {
#define LW_JOB_KEY(CONSTANT, key, accessor, kind, dflt) CONSTANT,
#define LW_JOB_LIST_KEY(CONSTANT, key) CONSTANT,
#include "JobKeys.def"
};
const int KEY_COUNT = static_cast<int>(sizeof(ALL_KEYS) / sizeof(ALL_KEYS[0]));
} // namespace JsonParam

// Defined in this file so that the header needs only a forward declaration and its users do not
// pull in picojson.
struct JobParam
{
    picojson::value document; // null until a parse
};

namespace {

// Truncation toward zero into 64 bits without undefined behaviour: out-of-range values saturate,
// non-finite values give 0. Narrower integers then take the low bits, as a plain conversion would.
int64_t TruncToInt64(double v)
{
    // NaN fails both range comparisons below and would reach the cast, which is undefined for it,
    // so it has to leave here.
    if (!std::isfinite(v))
        return 0;
    v = std::trunc(v);
    // The literal rounds to 2^63 as a double, the first value that no longer fits; hence >= and
    // not >.
    if (v >= 9223372036854775807.0)
        return std::numeric_limits<int64_t>::max();
    if (v <= -9223372036854775808.0)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(v);
}

int32_t TruncToInt32(double v)
{
    // Keeps the low 32 bits: 4294967297 gives 1, and 1e30 saturates to the 64-bit maximum first
    // and so gives -1.
    return static_cast<int32_t>(static_cast<uint32_t>(TruncToInt64(v)));
}

const picojson::object* TopObject(const JobParam& p)
{
    // A null document or a top-level array has no keys, so every lookup then behaves as if the key
    // were absent.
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
    // The pointer leads into the document and dies with the next Parse. A key holding JSON null
    // still gives a pointer, not nullptr.
    return it == o->end() ? nullptr : &it->second;
}

// One key by the reading rules of its kind. Only a key whose default is not zero pays for the presence
// test: for the others an absent or null key reads as zero anyway.
template <JsonParam::Kind K>
JsonParam::ValueOf<K> Read(const JsonParameter& j, const char* key, const JsonParam::ValueOf<K>& absent)
{
    using JsonParam::Kind;
    // With a default of 100, a missing key and a null both give 100, while a key holding the wrong
    // type passes this test and is read as zero.
    if (!(absent == JsonParam::ValueOf<K>()) && !j.ExistParam(key))
        return absent;
    if constexpr (K == Kind::Text) {
        return j.GetString(key);
    } else if constexpr (K == Kind::Bool) {
        return j.GetBool(key);
    } else if constexpr (K == Kind::Int32) {
        return TruncToInt32(j.GetNumber(key));
    } else if constexpr (K == Kind::Int64) {
        return TruncToInt64(j.GetNumber(key));
    } else if constexpr (K == Kind::UInt32) {
        // Goes through 64 bits so that -1 becomes 4294967295 and 3000000000 keeps its value.
        return static_cast<uint32_t>(TruncToInt64(j.GetNumber(key)));
    } else if constexpr (K == Kind::Float) {
        return j.GetNumber(key);
    } else if constexpr (K == Kind::WholeFloat) {
        const double v = j.GetNumber(key);
        // Stays in double, so 1e300 comes through whole where the Int64 kind would saturate.
        return std::isfinite(v) ? std::trunc(v) : 0.0;
    } else {
        static_assert(K == Kind::Resolution, "every kind has a reading rule");
        const int32_t v = TruncToInt32(j.GetNumber(key));
        // Tested after truncation: 0.5 becomes 0 and gives the default, as does a value that is
        // not a number.
        return v > 0 ? v : absent;
    }
}

bool EndsWith(const std::string& text, const char* tail)
{
    const std::size_t n = std::char_traits<char>::length(tail);
    // The size test comes first because text.size() - n would wrap around for a text shorter than
    // the tail.
    return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

// A path or profile path with a NUL inside: the system would open the name before the NUL, so two
// names that compare different could be one file. Such a job is refused.
bool HoldsCutPath(const JobParam& p)
{
    const picojson::object* o = TopObject(p);
    if (!o)
        return false;
    // The key's ending decides, so a new key ending in Path or Profile that holds a string is
    // covered without a change here.
    for (const auto& member : *o)
        if ((EndsWith(member.first, "Path") || EndsWith(member.first, "Profile")) &&
            member.second.is<std::string>() &&
            member.second.get<std::string>().find('\0') != std::string::npos)
            return true;
    return false;
}

} // namespace

JsonParameter::JsonParameter() : m_param(new JobParam) {}

// Defaulted here and not in the header, because unique_ptr must see the complete JobParam to
// delete it.
JsonParameter::~JsonParameter() = default;

// Scans once without recursion, so the depth of the text costs no stack. It does not check that
// brackets match: [[1]] gives 2, and {"a":"[["} gives 1 because strings are skipped.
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
                // Returns limit + 1 at once, which is enough for the caller's comparison and
                // spares the rest of a long text.
                if (deepest > limit)
                    return deepest;
            }
        } else if (c == ']' || c == '}') {
            // Stray closing brackets must not push the count below zero, or they would hide the
            // depth of what follows: ]][ still gives 1.
            if (depth > 0)
                --depth;
        }
    }
    return deepest;
}

int JsonParameter::Parse(const std::string& text)
{
    // Cleared first, so a refused text does not leave the previous job's values readable.
    m_param->document = picojson::value();
    if (text.empty())
        return KnipErr::kBadRequest;
    // picojson recurses once per nesting level: bound it so a crafted job cannot exhaust the stack.
    if (NestingDepth(text, JsonParam::MAX_NESTING) > JsonParam::MAX_NESTING)
        return KnipErr::kBadRequest;
    try {
        std::string err;
        // The message in err is not consulted; the type of what ended up in the document decides
        // the result below.
        picojson::parse(m_param->document, text.begin(), text.end(), &err);
    } catch (const std::bad_alloc&) {
        // bad_alloc is also a std::exception, so this handler has to stand before the next one;
        // running out of memory is passed on, not taken for a bad job.
        throw;
    } catch (const std::exception&) {
        // picojson refuses out-of-range numbers by throwing; what was read before stays, as for a break-off.
    }
    if (HoldsCutPath(*m_param)) {
        m_param->document = picojson::value();
        return KnipErr::kBadRequest;
    }
    // A top-level array is accepted too, although the accessors look in an object and so return
    // their defaults for it.
    if (m_param->document.is<picojson::object>() || m_param->document.is<picojson::array>())
        return KnipErr::kOK;
    return KnipErr::kBadRequest;
}

int JsonParameter::ParseFile(const std::string& path)
{
    // The document is left alone here: values from an earlier Parse stay readable.
    if (path.empty())
        return KnipErr::kOK;
    QXMosaFileIn file;
    if (!file.Open(path.c_str()))
        return KnipErr::kOpenFailed;
    const unsigned long size = file.GetSize();
    // Checked before the string is allocated, so a huge file costs no memory. A file of exactly
    // the limit still passes.
    if (size > JsonParam::MAX_TEXT_BYTES)
        return KnipErr::kBadRequest;
    std::string text(size, '\0');
    // A short read counts as a failure, so a cut-off job is not parsed. An empty file skips the
    // read and is refused by Parse.
    if (size > 0 && (!file.Read(&text[0], size) || file.ReadSize() != static_cast<long>(size)))
        return KnipErr::kOpenFailed;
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
    // Whole numbers above 2^53 may already be rounded: 9007199254740993 comes back as
    // 9007199254740992.
    return v->get<double>();
}

bool JsonParameter::GetBool(const std::string& key) const
{
    // There is no conversion: 1 or "true" reads as false.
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
    // Looks one level down and accepts strings only; a number or nested object under the member
    // gives an empty string.
    if (it == o.end() || !it->second.is<std::string>())
        return std::string();
    return it->second.get<std::string>();
}

// Writes one accessor body per plain key. The default may be a temporary bound to Read's
// reference; that is sound because Read returns by value.
#define LW_JOB_KEY(CONSTANT, key, accessor, kind, dflt)                                                      \
    JsonParam::ValueOf<JsonParam::Kind::kind> JsonParameter::accessor() const                                \
    {                                                                                                        \
        return Read<JsonParam::Kind::kind>(*this, JsonParam::CONSTANT, dflt);                                \
    }
#include "JobKeys.def"

std::vector<std::string> JsonParameter::srcPathArray() const
{
    std::vector<std::string> out;
    const picojson::value* v = Find(*m_param, JsonParam::SRC_PATH);
    if (v && v->is<picojson::array>()) {
        // A non-string entry becomes an empty string instead of being dropped, so positions still
        // match those of srcTypeArray.
        for (const picojson::value& e : v->get<picojson::array>())
            out.push_back(e.is<std::string>() ? e.get<std::string>() : std::string());
        return out;
    }
    // A single value is given as a list of one. An absent key gives one empty string, whereas an
    // empty array gives an empty list.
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
    // -1 marks an empty array; an absent or non-numeric key gives 0 through the list of one.
    return all.empty() ? -1 : all.front();
}

std::size_t JsonParameter::areaColorCount() const
{
    const picojson::value* v = Find(*m_param, JsonParam::AREA_COLOR_INFO);
    return v && v->is<picojson::array>() ? v->get<picojson::array>().size() : 0;
}

// Builds the list anew on each call, so callers in a loop should keep the result. Entries that are
// not objects are added with the starting values, which keeps the length equal to areaColorCount.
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
            // Leaves its target untouched and returns false when the key is missing or not a
            // number, so each field below keeps its starting value and the shared d is not used
            // stale.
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
            // Keeps the low 8 bits and does not clamp: 256 becomes 0 and 300 becomes 44.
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
    // As unsigned, a negative mode becomes a large number outside both ranges, which are 300140 to
    // 300144 and 300240 to 300244.
    uint32_t mode = static_cast<uint32_t>(printModeColor());
    return (mode >= 300140u && mode < 300145u) || (mode >= 300240u && mode < 300245u);
}
