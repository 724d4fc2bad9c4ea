// Fuzz target: a job text through the parser and every accessor.
#include "JsonParameter.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {
// The two overloads let the key macro below add any accessor's result to one sum: text counts by
// its length, while integers and bools convert to double.
double Weigh(const std::string& v)
{
    return static_cast<double>(v.size());
}
double Weigh(double v)
{
    return v;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    JsonParameter job;
    if (job.Parse(std::string(reinterpret_cast<const char*>(data), size)) != 0)
        return 0;
    // Volatile keeps the compiler from dropping the sum, and with it the accessor calls that feed
    // it. A text that fails to parse never gets here.
    volatile double sink = 0;
    for (int i = 0; i < JsonParam::KEY_COUNT; ++i) {
        sink = sink + job.GetNumber(JsonParam::ALL_KEYS[i]) + job.GetString(JsonParam::ALL_KEYS[i]).size() +
               job.GetBool(JsonParam::ALL_KEYS[i]);
    }
#define LW_JOB_KEY(CONSTANT, key, accessor, kind, dflt) sink = sink + Weigh(job.accessor());
#include "JobKeys.def"
    sink = sink + job.srcType() + job.srcPath().size() + job.IsColorWhiteAtOnce();
    for (const std::string& s : job.srcPathArray())
        sink = sink + s.size();
    for (int32_t t : job.srcTypeArray())
        sink = sink + t;
    for (const auto& a : job.areaColorInfo())
        sink = sink + a.x + a.y + a.type + a.transR + a.rangeMinB;
    return 0;
}
