// A plain scalar form of the run-length packing, byte by byte: what the library's packer must
// match byte for byte (tests), and the baseline its benchmark runs beside.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace wltest {

// Packs n bytes with minimum run m; plus: a literal starts with m bytes, else with the run at hand.
// With out null only counts; otherwise writes at most capacity bytes and returns -1 when the packing
// needs more. Returns the packed size.
inline std::int64_t ReferencePackRun(const std::uint8_t* in, std::int32_t n, int m, bool plus,
                                     std::uint8_t* out, std::size_t capacity)
{
    constexpr int kMaxRun = 128;
    std::size_t size = 0;
    const auto put = [&](std::uint8_t b) {
        if (out) {
            if (size >= capacity)
                return false;
            out[size] = b;
        }
        ++size;
        return true;
    };
    const auto runAt = [](const std::uint8_t* p, int limit) {
        int r = 1;
        while (r < limit && p[r] == p[0])
            ++r;
        return r;
    };
    const auto literal = [&](const std::uint8_t* p, int k) {
        if (!put(static_cast<std::uint8_t>(k - 1)))
            return false;
        for (int i = 0; i < k; ++i) {
            if (!put(p[i]))
                return false;
        }
        return true;
    };
    int pos = 0;
    int handed = 0; // run length handed on from the previous step, 0 = none
    while (n - pos >= m) {
        const int rem = n - pos;
        const int r = handed ? handed : runAt(in + pos, std::min(rem, kMaxRun));
        handed = 0;
        if (r >= m) {
            if (!put(static_cast<std::uint8_t>(1 - r)) || !put(in[pos]))
                return -1;
            pos += r;
            continue;
        }
        int k = plus ? m : r;
        while (k != rem) {
            const int r2 = runAt(in + pos + k, std::min(rem - k, kMaxRun));
            if (r2 >= m) {
                handed = r2;
                break;
            }
            k += r2;
            if (k >= kMaxRun) {
                handed = k - (kMaxRun - 1);
                k = kMaxRun - 1;
                break;
            }
        }
        if (!literal(in + pos, k))
            return -1;
        pos += k;
    }
    if (pos < n && !literal(in + pos, n - pos))
        return -1;
    return static_cast<std::int64_t>(size);
}

} // namespace wltest
