// printf-style formatting into a string, for trace entries and page-image descriptions.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

inline std::string TraceFmt(const char* format, ...) __attribute__((format(printf, 1, 2)));

inline std::string TraceFmt(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0)
        std::vsnprintf(&out[0], out.size() + 1, format, again);
    va_end(again);
    return out;
}

// Appends the value part of a SetValue/GetValue trace entry: "\t p_value = " and the values of the given
// type (texts bounded by count; byte arrays as "%02X ", other types as "%d "), 16 per row, at most 10 rows.
// The parameter set and the instance's trace log both write their value entries through this.
void TraceValues(std::string& out, const void* value, int count, int value_type);
