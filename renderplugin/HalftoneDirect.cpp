// Bit placement of pre-halftoned band planes.
#include "HalftoneDirect.h"

#include <cstdint>
#include <cstring>

// Places ready-made 1- or 2-bit planes into an output buffer, shifted right by some pixels and
// clipped to a rectangle. Initialize must run first, since its bit depth and masks drive the later
// shifts and divisions. AssignHalftoneDirectData works out the clip's byte layout once, matches
// output inks to input planes by code, then has ShiftCopyHalftoneDataOneLine copy each row for
// each head.
void CHalftoneDirect::Initialize(int bits, char* error_area, int error_size)
{
    m_bits = bits;
    m_error = error_area;
    m_errorSize = error_size;
    if (bits != 1 && bits != 2)
        return;
    std::memset(m_mask, 0, sizeof m_mask);
    for (int p = 0; p < 8; p += bits) {
        // Entry p keeps the top p bits, entry 8 + p the low 8 - p bits; p = 2 gives 0xC0 and 0x3F.
        m_mask[p] = static_cast<unsigned char>((0xFF << (8 - p)) & 0xFF);
        m_mask[8 + p] = static_cast<unsigned char>(0xFF >> p);
    }
    m_mask[0] = 0;
}

int CHalftoneDirect::GetHorizontalClipInformation(int left, int width, HORIZONTAL_CLIP_INFO* info) const
{
    if (!info)
        return QXRN_ERR_PARAM;
    const int b = m_bits;
    std::memset(info, 0, sizeof *info);
    const int64_t leftBits = static_cast<int64_t>(left) * b;
    info->firstByte = static_cast<int>(leftBits / 8);
    const int r = static_cast<int>(leftBits % 8);
    info->leftMask = 0xFF;
    if (r > 0) {
        info->leftPartial = 1;
        info->leftMask = static_cast<unsigned char>(0xFF >> r);
    }
    const int e = static_cast<int>((static_cast<int64_t>(left) + width) * b % 8);
    info->rightMask = 0xFF;
    if (e > 0) {
        info->rightPartial = 1;
        info->rightMask = static_cast<unsigned char>((0xFF << (8 - e)) & 0xFF);
    }
    // Subtracts the 8 - r head bits and e tail bits, leaving whole bytes. At 1 bit, left 3 and
    // width 10 give r = 3, e = 5, m = 0: two partial bytes, nothing between.
    int64_t m = static_cast<int64_t>(width) * b - 8 + r - e;
    if (r == 0)
        m += 8;
    // Both edges fall in one byte, so the masks are combined: left 2, width 3 at 1 bit gives 0x3F
    // & 0xF8 = 0x38.
    if (m < 0) {
        info->middleCount = -1;
        info->leftMask = static_cast<unsigned char>(info->leftMask & info->rightMask);
        info->rightMask = info->leftMask;
    } else {
        info->middleCount = static_cast<int>(m / 8);
    }
    return 0;
}

int CHalftoneDirect::ShiftCopyHalftoneDataOneLine(const unsigned char* src, int x_shift, unsigned char* dst,
                                                  const HORIZONTAL_CLIP_INFO& info) const
{
    if (!src || !dst)
        return QXRN_ERR_PARAM;
    const int perByte = 8 / m_bits;
    const int p = m_bits * (x_shift % perByte);
    // Source pixel 0 lands on destination pixel x_shift: whole bytes of the shift move the source
    // pointer back, p holds the remaining bits.
    const unsigned char* s = src + (info.firstByte - x_shift / perByte);
    unsigned char* d = dst + info.firstByte;
    auto take = [&](const unsigned char* at) -> unsigned char {
        if (p == 0)
            return *at;
        // The row's first byte has no left neighbour, so zeros are shifted in.
        const unsigned char prev = at > src ? at[-1] : 0;
        return static_cast<unsigned char>(((*at >> p) & m_mask[8 + p]) | ((prev << (8 - p)) & m_mask[p]));
    };
    if (info.middleCount == -1) {
        // The clip lies inside one byte.
        *d = static_cast<unsigned char>(info.leftMask & take(s));
        return 0;
    }
    if (info.leftPartial) {
        *d = static_cast<unsigned char>(info.leftMask & take(s));
        ++d;
        ++s;
    }
    for (int i = 0; i < info.middleCount; ++i, ++d, ++s)
        *d = take(s);
    if (info.rightPartial)
        *d = static_cast<unsigned char>(info.rightMask & take(s));
    return 0;
}

const unsigned char* CHalftoneDirect::GetSrcPointer(const unsigned char** planes, int index, int line,
                                                    int bpl)
{
    return planes ? planes[index] + static_cast<int64_t>(line) * bpl : nullptr;
}

unsigned char* CHalftoneDirect::GetDestPointer(unsigned char* dst, int ink, int head, int line, int head_inks,
                                               int line_bytes, int ink_offset)
{
    if (!dst)
        return nullptr;
    // Within a line, heads follow one another, each head_inks planes long; head 1, ink 2 with 4
    // inks and offset 100 starts at byte 600.
    return dst + static_cast<int64_t>(head) * head_inks * ink_offset +
           static_cast<int64_t>(line) * line_bytes + static_cast<int64_t>(ink) * ink_offset;
}

int CHalftoneDirectLFP::AssignHalftoneDirectData(const unsigned char** planes, unsigned char* dst,
                                                 const int* in_codes, int in_count, int x_shift, int, int,
                                                 int, int bpl, int line_bytes, int ink_offset, int heads,
                                                 const tagQXRN_RECT& clip, const int* out_codes,
                                                 int out_count)
{
    // A clip starting left of x_shift would put the source pointer before its row.
    if (!planes || !dst || !in_codes || !out_codes || clip.left < x_shift || clip.right < clip.left)
        return QXRN_ERR_PARAM;
    HORIZONTAL_CLIP_INFO info;
    GetHorizontalClipInformation(clip.left, clip.right - clip.left, &info);
    for (int i = 0; i < out_count; ++i) {
        int e = -1;
        for (int k = 0; k < in_count && e < 0; ++k)
            if (in_codes[k] == out_codes[i])
                e = k;
        // An output ink without a plane is skipped, leaving its destination bytes untouched.
        if (e < 0 || !planes[e])
            continue;
        for (int j = 0; j < heads; ++j)
            for (int y = clip.top; y < clip.bottom; ++y) {
                // Row 0 of both buffers corresponds to clip.top, and every head receives the same
                // plane rows.
                const unsigned char* s = GetSrcPointer(planes, e, y - clip.top, bpl);
                unsigned char* d = GetDestPointer(dst, i, j, y - clip.top, in_count, line_bytes, ink_offset);
                if (int rc = ShiftCopyHalftoneDataOneLine(s, x_shift, d, info))
                    return rc;
            }
    }
    return 0;
}
