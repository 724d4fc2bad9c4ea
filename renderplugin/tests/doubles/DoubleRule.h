// The tone double's colour and dot rule: an ink amount depends only on the pixel's samples and
// the ink code, a dot only on the amount and the output position. Tests apply the same rule to a
// whole image to predict the plug-in's output.
#pragma once

#include <cstdint>

// Ink amount of ink `code` for one pixel of `nch` samples with channel codes `codes`.
inline int TdAmount(const unsigned char* samples, int nch, const int* codes, int code)
{
    for (int j = 0; j < nch; ++j)
        if (codes[j] == code)
            return samples[j];
    unsigned sum = static_cast<unsigned>(code) * 29u;
    for (int j = 0; j < nch; ++j)
        sum += samples[j] * static_cast<unsigned>(2 * j + 3);
    return static_cast<int>(sum & 255u);
}

// Threshold of output pixel (x, y) for ink `code`.
inline unsigned TdThreshold(int x, int y, int code)
{
    uint32_t h = static_cast<uint32_t>(x) * 0x9E3779B1u ^ static_cast<uint32_t>(y) * 0x85EBCA77u ^
                 static_cast<uint32_t>(code) * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h & 255u;
}

// Dot value (0/1 at 1 bit, 0-3 at 2 bits).
inline int TdDot(int amount, int x, int y, int code, int bits)
{
    const unsigned t = TdThreshold(x, y, code);
    if (bits == 1)
        return static_cast<unsigned>(amount) > t ? 1 : 0;
    return static_cast<int>((static_cast<unsigned>(amount) * 3u + t) / 256u);
}

// Stores a dot into a packed line (most significant pixel first).
inline void TdPut(unsigned char* line, int x, int bits, int dot)
{
    if (bits == 1)
        line[x >> 3] |= static_cast<unsigned char>(dot << (7 - (x & 7)));
    else
        line[x >> 2] |= static_cast<unsigned char>(dot << (6 - 2 * (x & 3)));
}

inline int TdLineBytes(int width, int bits)
{
    return static_cast<int>((static_cast<int64_t>(width) * bits + 7) / 8);
}
