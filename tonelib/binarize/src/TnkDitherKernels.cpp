// Ordered-dither kernels: one template over sample type, output depth and zero skip, their two tables,
// the per-job dither record and the edge-byte merge.
#include <algorithm>

#include "TnkMatrixWalk.h"
#include "tnk/TnkBinarize.h"

using tnk_detail::DotBit;
using tnk_detail::MatrixWalk;

namespace {

// The level-table grade of a sample: shifted onto the table's scale; a sample beyond the table takes
// its last grade.
template <typename S, int Shift, uint32_t Last>
inline uint32_t Grade(S v) {
    if constexpr (sizeof(S) == 1 && Shift == 0 && Last >= 255) {
        return v;
    } else {
        return std::min<uint32_t>(uint32_t(v) << Shift, Last);
    }
}

// Shift and Last: 0 and 255 for tables of 256 grades; MCTP direct tables hold one grade per 16-bit
// amount (8-bit samples shifted by 8).
template <typename S, int Bits, bool ZeroSkip, int Shift = 0, uint32_t Last = TNK_LEVEL_GRADES - 1>
void DitherLine(uint8_t* out, void* reserved, const void* inLine, const uint8_t*, const uint32_t* const* levels,
                const _PXCL2DthDataSingleInfo* m, const int* off, int startX, int count, int vPosition) {
    constexpr int P = Bits == 1 ? 8 : 4;
    const S* in = static_cast<const S*>(inLine);
    const uint32_t* L = levels[0];
    const int b0 = startX / P;
    const int b1 = (startX + count + P - 1) / P;
    const uint8_t saved = out[b0];
    if (b0 < b1) {
        MatrixWalk walk(m, int64_t(b0) * P + off[0], int64_t(vPosition) + off[1]);
        for (int b = b0; b < b1; ++b) {
            unsigned byte = 0;
            for (int g = 0; g < P / 4; ++g) {
                const S* s = in + b * P + g * 4;
                const uint16_t* t = walk.Next4();
                if (ZeroSkip && (s[0] | s[1] | s[2] | s[3]) == 0) continue;
                unsigned group = 0;
                for (int k = 0; k < 4; ++k) {
                    const uint32_t v = Grade<S, Shift, Last>(s[k]);
                    if constexpr (Bits == 1) {
                        group = group << 1 | DotBit(t[k], L[v]);
                    } else {
                        const uint32_t* l3 = L + 3 * v;
                        group = group << 2 | (DotBit(t[k], l3[0]) + DotBit(t[k], l3[1]) + DotBit(t[k], l3[2]));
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
template <int P>
void Fraction(uint8_t* out, uint8_t saved, int startX, int count) {
    constexpr int bits = 8 / P;
    const int k = startX % P;
    if (k != 0) {
        const unsigned m = 0xFFu >> (bits * k);
        uint8_t& b = out[startX / P];
        b = static_cast<uint8_t>((saved & ~m) | (b & m));
    }
    const int e = (startX + count) % P;
    if (e != 0) out[(startX + count) / P] &= static_cast<uint8_t>((0xFF00u >> (bits * e)) & 0xFFu);
}

template <typename S>
int RunDither(const _BinarizeDitherInfo* rec, DitherKernel kernel, uint8_t* out, void* reserved, const S* in,
              const uint8_t* intent, int startX, int count, const _PXCL2DthDataSingleInfo* matrix, const int* offset,
              const uint32_t* const* levelSources, int vPosition) {
    if (rec == nullptr) return 1;
    if (out == nullptr || in == nullptr) return 0;
    if (matrix == nullptr || offset == nullptr || levelSources == nullptr) return 1;
    if (levelSources[0] == nullptr || levelSources[1] == nullptr) return 1;
    if (kernel == nullptr) return 1;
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

void TNKBinarizeFraction1Bit(uint8_t* out, void*, uint8_t saved, int startX, int count) {
    Fraction<8>(out, saved, startX, count);
}

void TNKBinarizeFraction2Bit(uint8_t* out, void*, uint8_t saved, int startX, int count) {
    Fraction<4>(out, saved, startX, count);
}

const DitherFuncRow* TNKGetDitherFuncTable(int mode) {
    static const struct {
        int mode;
        const DitherFuncRow* table;
    } kByMode[] = {{4, MCTPDitherFuncTable}, {6, MCTPDirectDitherFuncTable}, {-1, DitherFuncTable}};
    int i = 0;
    while (kByMode[i].mode != -1 && kByMode[i].mode != mode) ++i;
    return kByMode[i].table;
}

_BinarizeDitherInfo* TNKCreateBinarizeDither(int mode, int elementSize, int bitPerColor, _MemoryManageInfo* mem) {
    auto* rec = static_cast<_BinarizeDitherInfo*>(TNKAllocMem(mem, sizeof(_BinarizeDitherInfo)));
    if (rec == nullptr) return nullptr;
    const DitherFuncRow* table = TNKGetDitherFuncTable(mode);
    for (int i = 0; i < 3; ++i) {
        if (table[i].bit_per_color != bitPerColor) continue;
        rec->kernel8 = elementSize == 1 ? table[i].in8 : nullptr;
        rec->kernel16 = elementSize == 2 ? table[i].in16 : nullptr;
    }
    if (rec->kernel8 == nullptr && rec->kernel16 == nullptr) return nullptr;
    rec->element_size = elementSize;
    rec->mode = mode;
    return rec;
}

int TNKBinarizeDither(const _BinarizeDitherInfo* rec, uint8_t* out, void* reserved, const uint8_t* in,
                      const uint8_t* intent, int startX, int count, const _PXCL2DthDataSingleInfo* matrix,
                      const int* offset, const uint32_t* const* levelSources, int vPosition) {
    return RunDither(rec, rec ? rec->kernel8 : nullptr, out, reserved, in, intent, startX, count, matrix, offset,
                     levelSources, vPosition);
}

int TNKBinarizeDither16bit(const _BinarizeDitherInfo* rec, uint8_t* out, void* reserved, const uint16_t* in,
                           const uint8_t* intent, int startX, int count, const _PXCL2DthDataSingleInfo* matrix,
                           const int* offset, const uint32_t* const* levelSources, int vPosition) {
    return RunDither(rec, rec ? rec->kernel16 : nullptr, out, reserved, in, intent, startX, count, matrix, offset,
                     levelSources, vPosition);
}

int TNKGetBnrzDitherDthThreshAddition(const _BinarizeDitherInfo* rec) {
    return rec ? TNK_DTH_THRESH_ADDITION : 0;
}

int TNKGetBnrzDitheMode(const _BinarizeDitherInfo* rec) { return rec ? rec->mode : -1; }

bool TNKCheckBinarizeMatrix(const _PXCL2DthDataSingleInfo* m) {
    if (m == nullptr || m->data == nullptr || m->data_bytes != 2) return false;
    if (m->width < 4 || m->height < 1 || m->shift_h < 0 || m->shift_v < 0 || m->shift_v >= m->height) return false;
    if (m->row < m->width + 3) return false;
    if (int64_t(m->height) * m->row > m->count || int64_t(m->height) * m->row > (int64_t(1) << 30)) return false;
    const auto* t = static_cast<const uint16_t*>(m->data);
    const int n = m->height * m->row;
    for (int i = 0; i < n; ++i) {
        if (t[i] < TNK_DTH_THRESH_ADDITION || t[i] > TNK_DTH_THRESH_ADDITION + 4095) return false;
    }
    return true;
}
