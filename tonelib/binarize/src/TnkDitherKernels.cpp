// Ordered-dither kernels: one template over sample type, output depth and zero skip, their two tables,
// the per-job dither record and the edge-byte merge.
#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "TnkMatrixWalk.h"
#include "tnk/TnkBinarize.h"

using tnk_detail::DotBit;
using tnk_detail::MatrixWalk;

namespace {

// The level-table grade of a sample: shifted onto the table's scale; a sample beyond the table takes
// its last grade.
template <typename S, int Shift, uint32_t Last> inline uint32_t Grade(S v)
{
    if constexpr (sizeof(S) == 1 && Shift == 0 && Last >= 255) {
        return v;
    } else {
        return std::min<uint32_t>(uint32_t(v) << Shift, Last);
    }
}

#if defined(__SSE2__)
// Bit order of a byte reversed: the first pixel of a 1-bit byte is its top bit.
struct ReversedBits
{
    uint8_t v[256];
    constexpr ReversedBits() : v()
    {
        for (int i = 0; i < 256; ++i) {
            int r = 0;
            for (int b = 0; b < 8; ++b)
                r |= ((i >> b) & 1) << (7 - b);
            v[i] = static_cast<uint8_t>(r);
        }
    }
};
constexpr ReversedBits kReversed;

// Bit k set when sample k of the sixteen at s is zero.
template <typename S> inline unsigned ZeroMask16(const S* s)
{
    const __m128i zero = _mm_setzero_si128();
    if constexpr (sizeof(S) == 1) {
        return unsigned(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)), zero)));
    } else {
        const __m128i a = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)), zero);
        const __m128i b = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 8)), zero);
        return unsigned(_mm_movemask_epi8(_mm_packs_epi16(a, b)));
    }
}

// Low 16 bits of the levels at grade index g[k] * stride + i for eight samples, lane k.
inline __m128i Levels8(const uint32_t* L, const uint32_t* g, int stride, int i)
{
    return _mm_setr_epi16(short(L[g[0] * stride + i]), short(L[g[1] * stride + i]),
                          short(L[g[2] * stride + i]), short(L[g[3] * stride + i]),
                          short(L[g[4] * stride + i]), short(L[g[5] * stride + i]),
                          short(L[g[6] * stride + i]), short(L[g[7] * stride + i]));
}

// The three levels of each of the first `grades` grades of a 2-bit level table in one word, low 16 bits
// each: one load a pixel instead of three.
inline void PackLevels(uint64_t* packed, const uint32_t* L, int grades)
{
    for (int g = 0; g < grades; ++g)
        packed[g] = uint64_t(L[3 * g] & 0xFFFFu) | uint64_t(L[3 * g + 1] & 0xFFFFu) << 16 |
                    uint64_t(L[3 * g + 2] & 0xFFFFu) << 32;
}

// Levels 0, 1 and 2 of eight samples of grades g from the packed table, sample k in lane k.
inline void PackedLevels8(const uint64_t* packed, const uint32_t* g, __m128i* level)
{
    auto pair = [&](int a, int b) {
        return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(packed + g[a])),
                                  _mm_loadl_epi64(reinterpret_cast<const __m128i*>(packed + g[b])));
    };
    const __m128i a = pair(0, 4), b = pair(1, 5), c = pair(2, 6), d = pair(3, 7);
    const __m128i t0 = _mm_unpacklo_epi16(a, b), t1 = _mm_unpackhi_epi16(a, b); // samples 0,1 / 4,5
    const __m128i t2 = _mm_unpacklo_epi16(c, d), t3 = _mm_unpackhi_epi16(c, d); // samples 2,3 / 6,7
    const __m128i u0 = _mm_unpacklo_epi32(t0, t2), u1 = _mm_unpackhi_epi32(t0, t2);
    const __m128i u2 = _mm_unpacklo_epi32(t1, t3), u3 = _mm_unpackhi_epi32(t1, t3);
    level[0] = _mm_unpacklo_epi64(u0, u2);
    level[1] = _mm_unpackhi_epi64(u0, u2);
    level[2] = _mm_unpacklo_epi64(u1, u3);
}

// Bit 12 of threshold - level as all ones or zero per lane; bit 12 of the 16-bit difference is
// that of the 32-bit one.
inline __m128i DotMask(__m128i t, __m128i level)
{
    return _mm_srai_epi16(_mm_slli_epi16(_mm_sub_epi16(t, level), 3), 15);
}

// Sixteen pixels from the thresholds t: two 1-bit bytes or four 2-bit bytes at o; groups of four
// zero samples stay 0 under the zero skip. packed: the 2-bit levels packed by PackLevels, or null.
template <typename S, int Bits, bool ZeroSkip, int Shift, uint32_t Last>
inline void Dither16(uint8_t* o, const S* s, const uint16_t* t, const uint32_t* L, const uint64_t* packed)
{
    unsigned zeroGroups = 0; // bit 4g set when group g is skipped
    if constexpr (ZeroSkip) {
        const unsigned z = ZeroMask16(s);
        if (z == 0xFFFF) {
            std::memset(o, 0, Bits == 1 ? 2 : 4);
            return;
        }
        zeroGroups = z & (z >> 1) & (z >> 2) & (z >> 3) & 0x1111u;
    }
    uint32_t g[16];
    for (int k = 0; k < 16; ++k)
        g[k] = Grade<S, Shift, Last>(s[k]);
    const __m128i t0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t));
    const __m128i t1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + 8));
    if constexpr (Bits == 1) {
        const __m128i d0 = DotMask(t0, Levels8(L, g, 1, 0));
        const __m128i d1 = DotMask(t1, Levels8(L, g + 8, 1, 0));
        unsigned dots = unsigned(_mm_movemask_epi8(_mm_packs_epi16(d0, d1)));
        dots &= ~(zeroGroups * 0xFu);
        o[0] = kReversed.v[dots & 0xFF];
        o[1] = kReversed.v[dots >> 8];
    } else {
        // Dots per pixel 0-3, then four 2-bit codes per byte, the first pixel on top.
        __m128i c0 = _mm_setzero_si128(), c1 = _mm_setzero_si128();
        if (packed) {
            __m128i l0[3], l1[3];
            PackedLevels8(packed, g, l0);
            PackedLevels8(packed, g + 8, l1);
            for (int i = 0; i < 3; ++i) {
                c0 = _mm_sub_epi16(c0, DotMask(t0, l0[i]));
                c1 = _mm_sub_epi16(c1, DotMask(t1, l1[i]));
            }
        } else {
            for (int i = 0; i < 3; ++i) {
                c0 = _mm_sub_epi16(c0, DotMask(t0, Levels8(L, g, 3, i)));
                c1 = _mm_sub_epi16(c1, DotMask(t1, Levels8(L, g + 8, 3, i)));
            }
        }
        const __m128i w = _mm_setr_epi16(64, 16, 4, 1, 64, 16, 4, 1);
        __m128i p0 = _mm_madd_epi16(c0, w), p1 = _mm_madd_epi16(c1, w);
        p0 = _mm_add_epi32(p0, _mm_srli_epi64(p0, 32)); // bytes in 32-bit lanes 0 and 2
        p1 = _mm_add_epi32(p1, _mm_srli_epi64(p1, 32));
        const __m128i b = _mm_unpacklo_epi64(_mm_shuffle_epi32(p0, _MM_SHUFFLE(3, 1, 2, 0)),
                                             _mm_shuffle_epi32(p1, _MM_SHUFFLE(3, 1, 2, 0)));
        const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(b, b), _mm_setzero_si128());
        uint32_t bytes = uint32_t(_mm_cvtsi128_si32(packed));
        if constexpr (ZeroSkip) {
            uint32_t keep = 0xFFFFFFFFu;
            for (int j = 0; j < 4; ++j)
                if (zeroGroups & (1u << (4 * j)))
                    keep &= ~(0xFFu << (8 * j));
            bytes &= keep;
        }
        std::memcpy(o, &bytes, 4);
    }
}
#endif

// Pixels from which a line packs its 2-bit levels: the packing costs about one pass over the table.
constexpr int kPackedMinPixels = TNK_LEVEL_GRADES;

// Shift and Last: 0 and 255 for tables of 256 grades; MCTP direct tables hold one grade per 16-bit
// amount (8-bit samples shifted by 8).
template <typename S, int Bits, bool ZeroSkip, int Shift = 0, uint32_t Last = TNK_LEVEL_GRADES - 1>
void DitherLine(uint8_t* out, void* reserved, const void* inLine, const uint8_t*,
                const uint32_t* const* levels, const _PXCL2DthDataSingleInfo* m, const int* off, int startX,
                int count, int vPosition)
{
    constexpr int P = Bits == 1 ? 8 : 4;
    const S* in = static_cast<const S*>(inLine);
    const uint32_t* L = levels[0];
    const int b0 = startX / P;
    const int b1 = (startX + count + P - 1) / P;
    const uint8_t saved = out[b0];
#if defined(__SSE2__)
    // 2-bit levels of a 256-grade table packed once per line long enough to repay the packing.
    [[maybe_unused]] uint64_t packedLevels[TNK_LEVEL_GRADES];
    const uint64_t* packed = nullptr;
    if constexpr (Bits == 2 && Last < uint32_t(TNK_LEVEL_GRADES)) {
        if (count >= kPackedMinPixels) {
            PackLevels(packedLevels, L, int(Last) + 1);
            packed = packedLevels;
        }
    }
#endif
    if (b0 < b1) {
        MatrixWalk walk(m, int64_t(b0) * P + off[0], int64_t(vPosition) + off[1]);
        for (int b = b0; b < b1; ++b) {
#if defined(__SSE2__)
            // Sixteen pixels at a time where their thresholds lie in one stored row.
            constexpr int kBytes16 = 16 / P;
            if (b + kBytes16 <= b1 && walk.Has16()) {
                Dither16<S, Bits, ZeroSkip, Shift, Last>(out + b, in + b * P, walk.Next16(), L, packed);
                b += kBytes16 - 1;
                continue;
            }
#endif
            unsigned byte = 0;
            for (int g = 0; g < P / 4; ++g) {
                const S* s = in + b * P + g * 4;
                const uint16_t* t = walk.Next4();
                if (ZeroSkip && (s[0] | s[1] | s[2] | s[3]) == 0)
                    continue;
                unsigned group = 0;
                for (int k = 0; k < 4; ++k) {
                    const uint32_t v = Grade<S, Shift, Last>(s[k]);
                    if constexpr (Bits == 1) {
                        group = group << 1 | DotBit(t[k], L[v]);
                    } else {
                        const uint32_t* l3 = L + 3 * v;
                        group =
                            group << 2 | (DotBit(t[k], l3[0]) + DotBit(t[k], l3[1]) + DotBit(t[k], l3[2]));
                    }
                }
                byte |= Bits == 1 ? group << (4 * (1 - g)) : group;
            }
            out[b] = static_cast<uint8_t>(byte);
        }
    }
    if constexpr (Bits == 1) {
        TNKBinarizeFraction1Bit(out, reserved, saved, startX, count);
    } else {
        TNKBinarizeFraction2Bit(out, reserved, saved, startX, count);
    }
}

// Pixels per byte P, bits per pixel 8 / P.
template <int P> void Fraction(uint8_t* out, uint8_t saved, int startX, int count)
{
    constexpr int bits = 8 / P;
    const int k = startX % P;
    if (k != 0) {
        const unsigned m = 0xFFu >> (bits * k);
        uint8_t& b = out[startX / P];
        b = static_cast<uint8_t>((saved & ~m) | (b & m));
    }
    const int e = (startX + count) % P;
    if (e != 0)
        out[(startX + count) / P] &= static_cast<uint8_t>((0xFF00u >> (bits * e)) & 0xFFu);
}

template <typename S>
int RunDither(const _BinarizeDitherInfo* rec, DitherKernel kernel, uint8_t* out, void* reserved, const S* in,
              const uint8_t* intent, int startX, int count, const _PXCL2DthDataSingleInfo* matrix,
              const int* offset, const uint32_t* const* levelSources, int vPosition)
{
    if (rec == nullptr)
        return 1;
    if (out == nullptr || in == nullptr)
        return 0;
    if (matrix == nullptr || offset == nullptr || levelSources == nullptr)
        return 1;
    if (levelSources[0] == nullptr || levelSources[1] == nullptr)
        return 1;
    if (kernel == nullptr)
        return 1;
    const uint32_t* levels[2] = {levelSources[0], levelSources[1]};
    kernel(out, reserved, in, intent, levels, matrix, offset, startX, count, vPosition);
    return 0;
}

} // namespace

// clang-format off
const DitherFuncRow DitherFuncTable[4] = {
    {1,  DitherLine<uint8_t, 1, true>, DitherLine<uint16_t, 1, true>, "TNKBinarizeDitherIn8BitOut1Bit", "TNKBinarizeDitherIn16BitOut1Bit"},
    {2,  DitherLine<uint8_t, 2, true>, DitherLine<uint16_t, 2, true>, "TNKBinarizeDitherIn8BitOut2Bit", "TNKBinarizeDitherIn16BitOut2Bit"},
    {34, DitherLine<uint8_t, 2, true>, DitherLine<uint16_t, 2, true>, "TNKBinarizeDitherIn8BitOut2Bit", "TNKBinarizeDitherIn16BitOut2Bit"},
    {-1, nullptr, nullptr, nullptr, nullptr},
};
const DitherFuncRow MCTPDitherFuncTable[4] = {
    {1,  DitherLine<uint8_t, 1, false>, DitherLine<uint16_t, 1, true>, "TNKBinarizeMCTPDitherIn8BitOut1Bit", "TNKBinarizeDitherIn16BitOut1Bit"},
    {2,  DitherLine<uint8_t, 2, false>, DitherLine<uint16_t, 2, true>, "TNKBinarizeMCTPDitherIn8BitOut2Bit", "TNKBinarizeDitherIn16BitOut2Bit"},
    {34, DitherLine<uint8_t, 2, false>, DitherLine<uint16_t, 2, true>, "TNKBinarizeMCTPDitherIn8BitOut2Bit", "TNKBinarizeDitherIn16BitOut2Bit"},
    {-1, nullptr, nullptr, nullptr, nullptr},
};
constexpr uint32_t kDirectLast = TNK_LEVEL_GRADES_16 - 1;
const DitherFuncRow MCTPDirectDitherFuncTable[4] = {
    {1,  DitherLine<uint8_t, 1, false, 8, kDirectLast>, DitherLine<uint16_t, 1, true, 0, kDirectLast>, "TNKBinarizeMCTPDirectDitherIn8BitOut1Bit", "TNKBinarizeMCTPDirectDitherIn16BitOut1Bit"},
    {2,  DitherLine<uint8_t, 2, false, 8, kDirectLast>, DitherLine<uint16_t, 2, true, 0, kDirectLast>, "TNKBinarizeMCTPDirectDitherIn8BitOut2Bit", "TNKBinarizeMCTPDirectDitherIn16BitOut2Bit"},
    {34, DitherLine<uint8_t, 2, false, 8, kDirectLast>, DitherLine<uint16_t, 2, true, 0, kDirectLast>, "TNKBinarizeMCTPDirectDitherIn8BitOut2Bit", "TNKBinarizeMCTPDirectDitherIn16BitOut2Bit"},
    {-1, nullptr, nullptr, nullptr, nullptr},
};
// clang-format on

void TNKBinarizeFraction1Bit(uint8_t* out, void*, uint8_t saved, int startX, int count)
{
    Fraction<8>(out, saved, startX, count);
}

void TNKBinarizeFraction2Bit(uint8_t* out, void*, uint8_t saved, int startX, int count)
{
    Fraction<4>(out, saved, startX, count);
}

const DitherFuncRow* TNKGetDitherFuncTable(int mode)
{
    static const struct
    {
        int mode;
        const DitherFuncRow* table;
    } kByMode[] = {{4, MCTPDitherFuncTable}, {6, MCTPDirectDitherFuncTable}, {-1, DitherFuncTable}};
    int i = 0;
    while (kByMode[i].mode != -1 && kByMode[i].mode != mode)
        ++i;
    return kByMode[i].table;
}

_BinarizeDitherInfo* TNKCreateBinarizeDither(int mode, int elementSize, int bitPerColor,
                                             _MemoryManageInfo* mem)
{
    auto* rec = static_cast<_BinarizeDitherInfo*>(TNKAllocMem(mem, sizeof(_BinarizeDitherInfo)));
    if (rec == nullptr)
        return nullptr;
    const DitherFuncRow* table = TNKGetDitherFuncTable(mode);
    for (int i = 0; i < 3; ++i) {
        if (table[i].bit_per_color != bitPerColor)
            continue;
        rec->kernel8 = elementSize == 1 ? table[i].in8 : nullptr;
        rec->kernel16 = elementSize == 2 ? table[i].in16 : nullptr;
    }
    if (rec->kernel8 == nullptr && rec->kernel16 == nullptr)
        return nullptr;
    rec->element_size = elementSize;
    rec->mode = mode;
    return rec;
}

int TNKBinarizeDither(const _BinarizeDitherInfo* rec, uint8_t* out, void* reserved, const uint8_t* in,
                      const uint8_t* intent, int startX, int count, const _PXCL2DthDataSingleInfo* matrix,
                      const int* offset, const uint32_t* const* levelSources, int vPosition)
{
    return RunDither(rec, rec ? rec->kernel8 : nullptr, out, reserved, in, intent, startX, count, matrix,
                     offset, levelSources, vPosition);
}

int TNKBinarizeDither16bit(const _BinarizeDitherInfo* rec, uint8_t* out, void* reserved, const uint16_t* in,
                           const uint8_t* intent, int startX, int count,
                           const _PXCL2DthDataSingleInfo* matrix, const int* offset,
                           const uint32_t* const* levelSources, int vPosition)
{
    return RunDither(rec, rec ? rec->kernel16 : nullptr, out, reserved, in, intent, startX, count, matrix,
                     offset, levelSources, vPosition);
}

int TNKGetBnrzDitherDthThreshAddition(const _BinarizeDitherInfo* rec)
{
    return rec ? TNK_DTH_THRESH_ADDITION : 0;
}

int TNKGetBnrzDitheMode(const _BinarizeDitherInfo* rec)
{
    return rec ? rec->mode : -1;
}

bool TNKCheckBinarizeMatrix(const _PXCL2DthDataSingleInfo* m)
{
    if (m == nullptr || m->data == nullptr || m->data_bytes != 2)
        return false;
    if (m->width < 4 || m->height < 1 || m->shift_h < 0 || m->shift_v < 0 || m->shift_v >= m->height)
        return false;
    if (m->row < m->width + 3)
        return false;
    if (int64_t(m->height) * m->row > m->count || int64_t(m->height) * m->row > (int64_t(1) << 30))
        return false;
    const auto* t = static_cast<const uint16_t*>(m->data);
    const int n = m->height * m->row;
    for (int i = 0; i < n; ++i) {
        if (t[i] < TNK_DTH_THRESH_ADDITION || t[i] > TNK_DTH_THRESH_ADDITION + 4095)
            return false;
    }
    return true;
}
