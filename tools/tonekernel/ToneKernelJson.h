// JSON field readers of the kernel cases: every number is checked against its range.
#pragma once

#include <picojson.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace tonekernel {

using picojson::array;
using picojson::object;
using picojson::value;

// Reads whole numbers from picojson objects and turns number arrays back into JSON. Int and List
// accept a field only if it is present, has the right type and lies within the caller's bounds,
// both included; otherwise they throw Refused with the key in its text. Array goes the other way
// for the results.
constexpr int kMaxPixels = 1 << 22; // longest line a case may give

// A case the tool refuses; its text becomes the case's "error".
struct Refused : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

inline int Int(const object& o, const char* key, int lo, int hi)
{
    auto it = o.find(key);
    if (it == o.end() || !it->second.is<double>())
        throw Refused(std::string("missing number: ") + key);
    const double d = it->second.get<double>();
    if (d != static_cast<double>(static_cast<long long>(d)) || d < lo || d > hi) {
        throw Refused(std::string("out of range: ") + key);
    }
    return static_cast<int>(d);
}

// Only the greatest length is checked, so an empty list passes and callers must test the least
// length themselves. T has to hold everything from lo to hi, since values are cast to it
// unchecked.
template <typename T>
inline std::vector<T> List(const object& o, const char* key, long long lo, long long hi,
                           size_t maxSize = kMaxPixels + 64)
{
    auto it = o.find(key);
    if (it == o.end() || !it->second.is<array>())
        throw Refused(std::string("missing list: ") + key);
    const array& a = it->second.get<array>();
    if (a.size() > maxSize)
        throw Refused(std::string("too long: ") + key);
    std::vector<T> out;
    out.reserve(a.size());
    for (const value& v : a) {
        if (!v.is<double>())
            throw Refused(std::string("not a number in ") + key);
        const double d = v.get<double>();
        if (d != static_cast<double>(static_cast<long long>(d)) || d < lo || d > hi) {
            throw Refused(std::string("value out of range in ") + key);
        }
        out.push_back(static_cast<T>(d));
    }
    return out;
}

// A double holds every 32-bit integer exactly, so levels and ink amounts lose nothing.
template <typename T> inline value Array(const T* p, size_t n)
{
    array a;
    a.reserve(n);
    for (size_t i = 0; i < n; ++i)
        a.emplace_back(static_cast<double>(p[i]));
    return value(a);
}

} // namespace tonekernel
