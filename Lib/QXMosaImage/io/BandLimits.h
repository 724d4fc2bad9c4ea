// Size checks shared by the loaders: every size taken from a file is checked in 64-bit
// arithmetic before it is used to allocate or to index.
#pragma once

#include <cstdint>

namespace CI {
namespace detail {

// Largest band buffer a loader allocates; larger requests fail instead of exhausting memory.
constexpr uint64_t kMaxBandBytes = uint64_t(256) << 20;
// What one buffer of the decoder may hold: bands of wide images get fewer rows to stay within it.
constexpr uint64_t kBandBudgetBytes = uint64_t(64) << 20;

// Rows of rowBytes each that fit the budget, at most wanted; 0 when not even one row fits.
inline int64_t RowsWithin(int64_t wanted, uint64_t rowBytes, uint64_t budget = kBandBudgetBytes)
{
    if (wanted < 1 || rowBytes == 0)
        return wanted < 1 ? 0 : wanted;
    const uint64_t fit = budget / rowBytes;
    return fit < uint64_t(wanted) ? int64_t(fit) : wanted;
}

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
