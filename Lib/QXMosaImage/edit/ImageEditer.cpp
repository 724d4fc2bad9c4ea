// Pixel editing: compositing, plane extraction, resizing and the decoder's sample-format conversions.
#include "edit/ImageEditer.h"

#include "ImageModel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace CI {

namespace {

// Rewrites pixel buffers in place, with no state kept between calls. Arguments are checked first,
// and a refused call returns false with the buffer unchanged. Conversions that shrink pixels walk
// forwards and those that widen them walk backwards, so unread input survives; resizing, bit
// unpacking and table replacement build a second buffer and copy it back. The methods can't see
// the buffer's capacity, so the caller must provide room for the larger of input and output.
bool RgbxLength(const unsigned char* buf, long len)
{
    return buf && len > 0 && len % 4 == 0;
}

unsigned char Alpha(unsigned char a, const unsigned char* lut)
{
    return lut ? lut[a] : a;
}

bool IsWhite(const unsigned char* p)
{
    return p[0] == 255 && p[1] == 255 && p[2] == 255;
}

// Source index for destination index i: floor(i / (dst / src)), the quotient in double precision.
long NearestIndex(long i, long src, long dst)
{
    if (src == 1)
        return 0;
    // Enlarging 2 to 4 gives ratio 2, so indices 0..3 read 0, 0, 1, 1; shrinking 4 to 2 gives
    // ratio 0.5 and reads 0 and 2.
    double ratio = static_cast<double>(dst) / static_cast<double>(src);
    long s = static_cast<long>(std::floor(static_cast<double>(i) / ratio));
    return std::min(std::max(s, 0L), src - 1);
}

} // namespace

// Blends over white by scaling each channel's distance from 255: value 0 at alpha 128 becomes 127.
// Alpha itself stays, so a second call would blend again.
bool CImageEditer::AlphaBlendingRGBX(unsigned char* buf, long len, const unsigned char* lut)
{
    if (!RgbxLength(buf, len))
        return false;
    for (long i = 0; i < len; i += 4) {
        double a = Alpha(buf[i + 3], lut);
        for (int c = 0; c < 3; ++c)
            buf[i + c] = static_cast<unsigned char>(255.0 - (255.0 - buf[i + c]) * a / 255.0);
    }
    return true;
}

// The same blend over a chosen background, in truncating integers: 200 over 100 at alpha 128 gives
// 38300 / 255 = 150.
bool CImageEditer::AlphaBlendingRGBX_BG(unsigned char* buf, long len, unsigned char r, unsigned char g,
                                        unsigned char b, const unsigned char* lut)
{
    if (!RgbxLength(buf, len))
        return false;
    const int bg[3] = {r, g, b};
    for (long i = 0; i < len; i += 4) {
        int a = Alpha(buf[i + 3], lut);
        for (int c = 0; c < 3; ++c)
            buf[i + c] = static_cast<unsigned char>((buf[i + c] * a + (255 - a) * bg[c]) / 255);
    }
    return true;
}

// Splits each pixel into a share of white and a remaining colour, so that blending the result over
// white comes close to the old look. Gray 128 gives w = 32, alpha 223 and colour 109.
bool CImageEditer::WhiteToTranslucent(unsigned char* buf, long len)
{
    if (!RgbxLength(buf, len))
        return false;
    for (long i = 0; i < len; i += 4) {
        unsigned char* p = buf + i;
        if (p[3] == 0)
            continue;
        int w = p[0] * p[1] * p[2] / 65025;
        p[3] = static_cast<unsigned char>(255 - w);
        // w is at most the smallest channel, which keeps the result within 0..255. Pure white has
        // w = 255 and is left out because the divisor would be 0.
        if (w < 255)
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<unsigned char>(((p[c] + 255 - w) * 255 - 65025) / (255 - w));
    }
    return true;
}

// Undoes a blend over white: 127 at alpha 128 returns to 0. Alpha 0 is skipped because it is the
// divisor.
bool CImageEditer::RestoreAlphaBlending(unsigned char* buf, long len)
{
    if (!RgbxLength(buf, len))
        return false;
    for (long i = 0; i < len; i += 4) {
        unsigned char* p = buf + i;
        int a = p[3];
        if (a == 0 || a == 255)
            continue;
        for (int c = 0; c < 3; ++c) {
            int v = 255 - (255 - p[c]) * 255 / a;
            // A colour darker than its alpha permits falls below 0, as 0 at alpha 128 gives -253.
            p[c] = static_cast<unsigned char>(std::min(255, std::max(0, v)));
        }
    }
    return true;
}

// Makes selected pixels opaque. With both flags off, white pixels and those with alpha 0 keep
// their alpha; first lifts the exemption for white, second the one for alpha 0.
bool CImageEditer::RemoveAlpha(unsigned char* buf, long len, bool first, bool second)
{
    if (!RgbxLength(buf, len))
        return false;
    for (long i = 0; i < len; i += 4) {
        unsigned char* p = buf + i;
        bool set;
        if (first && second)
            set = true;
        else if (first)
            set = p[3] != 0;
        else if (second)
            set = !IsWhite(p);
        else
            set = !IsWhite(p) && p[3] != 0;
        if (set)
            p[3] = 255;
    }
    return true;
}

// Writes byte i after reading the pixel at i * step, so packing in place never destroys unread
// pixels. byLuma takes precedence over whiteOnly, and with neither flag the plane is all zero.
bool CImageEditer::RgbxToWhite(unsigned char* buf, long step, long len, bool whiteOnly, bool byLuma)
{
    if (!buf || step < 4 || len <= 0)
        return false;
    long n = len / step;
    for (long i = 0; i < n; ++i) {
        const unsigned char* p = buf + i * step;
        int a = p[3];
        int out = 0;
        if (byLuma)
            out = a * ((299 * p[0] + 587 * p[1] + 114 * p[2]) / 1000) / 255;
        else if (whiteOnly)
            out = IsWhite(p) ? a : 0;
        buf[i] = static_cast<unsigned char>(out);
    }
    return true;
}

bool CImageEditer::RgbxToMask(unsigned char* buf, long step, long len, unsigned char fill, bool byAlpha,
                              bool byWhite)
{
    if (!buf || step < 4 || len <= 0)
        return false;
    long n = len / step;
    for (long i = 0; i < n; ++i) {
        const unsigned char* p = buf + i * step;
        bool none = (byAlpha && p[3] == 0) || (byWhite && IsWhite(p));
        buf[i] = none ? 0 : fill;
    }
    return true;
}

bool CImageEditer::Resize(long srcW, long srcH, long dstW, long dstH, long bytesPerPixel, unsigned char* buf,
                          bool)
{
    // An empty source counts as done and leaves the buffer alone, even when the target size is
    // invalid.
    if (srcW == 0 || srcH == 0)
        return true;
    if (!buf || srcW < 0 || srcH < 0 || dstW <= 0 || dstH <= 0 || bytesPerPixel <= 0)
        return false;
    std::vector<long> columns(static_cast<size_t>(dstW));
    for (long j = 0; j < dstW; ++j)
        columns[static_cast<size_t>(j)] = NearestIndex(j, srcW, dstW);
    const size_t bpp = static_cast<size_t>(bytesPerPixel);
    // A separate output is needed because enlarging would overwrite source rows that are still to
    // be read.
    std::vector<unsigned char> out(static_cast<size_t>(dstW) * static_cast<size_t>(dstH) * bpp);
    unsigned char* o = out.data();
    const size_t rowBytes = static_cast<size_t>(dstW) * bpp;
    const unsigned char* last = nullptr;
    for (long i = 0; i < dstH; ++i) {
        const unsigned char* row = buf + static_cast<size_t>(NearestIndex(i, srcH, dstH)) * srcW * bpp;
        if (row == last) {
            // The same source row as the row before: a copy of it.
            std::memcpy(o, o - rowBytes, rowBytes);
            o += rowBytes;
            continue;
        }
        last = row;
        const long* column = columns.data();
        if (bpp == 4) {
            for (long j = 0; j < dstW; ++j, o += 4)
                std::memcpy(o, row + static_cast<size_t>(column[j]) * 4, 4);
        } else if (bpp == 1) {
            for (long j = 0; j < dstW; ++j)
                *o++ = row[column[j]];
        } else {
            for (long j = 0; j < dstW; ++j, o += bpp)
                std::memcpy(o, row + static_cast<size_t>(column[j]) * bpp, bpp);
        }
    }
    std::memcpy(buf, out.data(), out.size());
    return true;
}

bool CImageEditer::ResizeMask(long srcW, long srcH, long dstW, long dstH, unsigned char* buf, bool unused)
{
    return Resize(srcW, srcH, dstW, dstH, 1, buf, unused);
}

bool CImageEditer::ResizeMaskWithArea(long srcW, long srcH, long dstW, long dstH, unsigned char* buf,
                                      bool unused)
{
    return ResizeMask(srcW, srcH, dstW, dstH, buf, unused);
}

// 65535 / 257 = 255, so full scale maps to full scale, and the division truncates. Samples are
// read in the machine's own byte order, and a trailing odd byte is ignored.
bool CImageEditer::Bits16to8(unsigned char* buf, int, long len)
{
    if (!buf || len < 0)
        return false;
    long n = len / 2;
    for (long i = 0; i < n; ++i) {
        uint16_t v;
        std::memcpy(&v, buf + 2 * i, 2);
        buf[i] = static_cast<unsigned char>(v / 257);
    }
    return true;
}

bool CImageEditer::MonoToGray(unsigned char* buf, long width, long rows, long)
{
    if (!buf || width <= 0 || rows < 0)
        return false;
    // Rows start on a byte: width 10 takes 2 bytes, and column 9 is bit 0x40 of the second.
    const long packed = (width + 7) / 8;
    std::vector<unsigned char> out(static_cast<size_t>(width) * static_cast<size_t>(rows));
    for (long r = 0; r < rows; ++r) {
        const unsigned char* in = buf + r * packed;
        unsigned char* o = out.data() + r * width;
        for (long x = 0; x < width; ++x)
            o[x] = (in[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
    }
    std::memcpy(buf, out.data(), out.size());
    return true;
}

bool CImageEditer::AddAlphaCh(unsigned char* buf, long bpp, long len)
{
    if (!buf || bpp <= 0 || len < 0)
        return false;
    long n = len / bpp;
    // Backwards, so the widening works in place.
    for (long i = n - 1; i >= 0; --i) {
        // Near the start the old and new places overlap (at bpp 3, pixel 1 moves from offset 3 to
        // 4), so memmove is required.
        std::memmove(buf + i * (bpp + 1), buf + i * bpp, static_cast<size_t>(bpp));
        buf[i * (bpp + 1) + bpp] = 255;
    }
    return true;
}

// Walks from the last pixel backwards because the output is wider. The buffer needs room for 3 *
// len bytes without an extra sample and 2 * len with one.
bool CImageEditer::GrayToRGB(unsigned char* buf, int bytesPerSample, int extraSamples, long len)
{
    if (!buf || bytesPerSample != 1 || extraSamples < 0 || extraSamples > 1 || len < 0)
        return false;
    const long in = 1 + extraSamples;
    const long out = 3 + extraSamples;
    long n = len / in;
    for (long i = n - 1; i >= 0; --i) {
        unsigned char g = buf[i * in];
        unsigned char a = extraSamples ? buf[i * in + 1] : 0;
        unsigned char* o = buf + i * out;
        o[0] = o[1] = o[2] = g;
        if (extraSamples)
            o[3] = a;
    }
    return true;
}

// Output pixels are one byte shorter than input pixels, so the forward walk overwrites only what
// it has read.
bool CImageEditer::CMYKToRGB(unsigned char* buf, int bytesPerSample, int extraSamples, long len)
{
    if (!buf || bytesPerSample != 1 || extraSamples < 0 || extraSamples > 1 || len < 0)
        return false;
    const long in = 4 + extraSamples;
    const long out = 3 + extraSamples;
    long n = len / in;
    for (long i = 0; i < n; ++i) {
        const unsigned char* p = buf + i * in;
        double k = p[3] / 255.0;
        unsigned char rgb[3];
        // Black takes its share first and the ink acts on what is left; at k = 1 the sum is 1 and
        // the channel 0 whatever the ink.
        for (int c = 0; c < 3; ++c)
            rgb[c] = static_cast<unsigned char>((1.0 - std::min(1.0, p[c] / 255.0 * (1.0 - k) + k)) * 255.0);
        unsigned char a = extraSamples ? p[4] : 0;
        unsigned char* o = buf + i * out;
        o[0] = rgb[0];
        o[1] = rgb[1];
        o[2] = rgb[2];
        if (extraSamples)
            o[3] = a;
    }
    return true;
}

// Replaces whole pixels by exact byte comparison. When dstLength exceeds srcLength, the caller's
// buffer must have room for n * dstLen bytes.
bool CImageEditer::TransTableColor(unsigned char* buf, const std::vector<TTableInfo*>& table,
                                   const unsigned char* defaultColour, long len)
{
    if (!buf || table.empty() || !table.front() || len < 0)
        return false;
    // The first entry fixes both pixel sizes; longer values in later entries count only by their
    // leading bytes.
    const int srcLen = table.front()->srcLength;
    const int dstLen = table.front()->dstLength;
    if (srcLen <= 0 || dstLen <= 0)
        return false;
    for (const TTableInfo* e : table)
        if (!e || !e->srcValue || !e->dstValue || e->srcLength < srcLen || e->dstLength < dstLen)
            return false;
    long n = len / srcLen;
    std::vector<unsigned char> out(static_cast<size_t>(n) * static_cast<size_t>(dstLen));
    for (long i = 0; i < n; ++i) {
        const unsigned char* p = buf + i * srcLen;
        unsigned char* o = out.data() + i * dstLen;
        const unsigned char* pick = nullptr;
        // With duplicate source values the earliest entry wins.
        for (const TTableInfo* e : table)
            if (std::memcmp(p, e->srcValue, static_cast<size_t>(srcLen)) == 0) {
                pick = e->dstValue;
                break;
            }
        if (!pick)
            pick = defaultColour;
        if (pick)
            std::memcpy(o, pick, static_cast<size_t>(dstLen));
        else // no default: the pixel stays (as far as the output pixel size allows)
            for (int b = 0; b < dstLen; ++b)
                o[b] = b < srcLen ? p[b] : 0;
    }
    std::memcpy(buf, out.data(), out.size());
    return true;
}

} // namespace CI
