// Size checks shared by the loaders: every size taken from a file is checked in 64-bit
// arithmetic before it is used to allocate or to index.
#pragma once

#include <cstdint>

namespace CI {
namespace detail {

// Largest band buffer a loader allocates; larger requests fail instead of exhausting memory.
constexpr uint64_t kMaxBandBytes = uint64_t(1) << 32;

// a * b when both are non-negative and the product stays within limit; false otherwise.
inline bool CheckedProduct(int64_t a, int64_t b, uint64_t limit, uint64_t& out)
{
    if (a < 0 || b < 0)
        return false;
    if (a == 0 || b == 0) {
        out = 0;
        return true;
    }
    if (static_cast<uint64_t>(a) > limit / static_cast<uint64_t>(b))
        return false;
    out = static_cast<uint64_t>(a) * static_cast<uint64_t>(b);
    return true;
}

// Clips a band request to the image: rows 0 means up to the last row. Returns the row count,
// 0 when the request lies outside the image.
inline long ClipBand(long firstRow, long rows, long height)
{
    if (firstRow < 0 || height <= 0 || firstRow >= height || rows < 0)
        return 0;
    long n = rows == 0 ? height : rows;
    if (n > height - firstRow)
        n = height - firstRow;
    return n;
}

} // namespace detail
} // namespace CI
