// Hybrid error diffusion: one kernel template over output depth, dot set and spread geometry, the
// kernel tables of both families, and the per-colour record with its error rows and level tables.
#include <cstring>
#include <utility>

#include "TnkEdSpread.h"
#include "TnkMatrixWalk.h"
#include "tnk/TnkBinarize.h"

using namespace tnk_detail;

namespace {

// Turns a line of 8-bit samples into 1-bit or 2-bit dot codes by combining a dither matrix with
// error diffusion, and manages the error rows this needs. TNKCreateBinarizeHybridED picks a kernel
// by dot set, resolution ratio and output depth, then prepares two error rows and two threshold
// tables. For each line the caller gets a row from TNKGetHybridEDErrorBuffer, passes it to
// TNKBinarizeHybridED and records the line with TNKSetHybridEDVPostion, which decides whether the
// next request continues the row or reseeds it. One row serves both lines: cells behind the
// current pixel already hold the next line's error, cells ahead still hold this line's.
enum DotSet { kSML = 0, kML = 1, kL = 2 };
// The values index kEdSpreads, so their order must match that array. In the function tables ratio
// classes 1 to 4 pair with geometries 0 to 3, and the all-error-diffusion tables use 4 for class
// 1.
enum Geometry { kGeo1x1 = 0, kGeo2x1 = 1, kGeo4x1 = 2, kGeo1x2 = 3, kGeoAllEd1x1 = 4 };

// The six error cells nearest the pixel: w0..w3 next line x-2..x+1, w4, w5 this line x+1, x+2.
struct Window
{
    // Kept in locals while the window slides, so a cell reaches the row only when it leaves on the
    // left.
    int w0 = 0, w1 = 0, w2 = 0, w3 = 0, w4 = 0, w5 = 0;
};

// n/32 of e as arithmetic shifts of the set bits of n; n is a constant of the spread table.
template <int N> inline int Share(const int q[4])
{
    // Each shift rounds down by itself, so the sum can fall short of the exact share. For N = 6
    // and e = 100 it is 12 + 6 = 18, where 6/32 would be 18.75. Negative errors round away from
    // zero.
    return ((N & 8) ? q[0] : 0) + ((N & 4) ? q[1] : 0) + ((N & 2) ? q[2] : 0) + ((N & 1) ? q[3] : 0);
}

template <int Geo, int C> struct ClassOf
{
    static constexpr EdClassSpread s = kEdSpreads[Geo]->cls[C];
};

// Next-line cells x - 15 .. x - 3 straight into the row.
template <int Geo, int C, size_t... I>
inline void FarNext(const int q[4], int* err, int x, std::index_sequence<I...>)
{
    constexpr EdClassSpread s = ClassOf<Geo, C>::s;
    ((s.next[I] ? (void)(err[x + static_cast<int>(I) - 15] += Share<s.next[I]>(q)) : (void)0), ...);
}

// This-line cells x + 3 .. x + 15 straight into the row.
template <int Geo, int C, size_t... I>
inline void FarThis(const int q[4], int* err, int x, std::index_sequence<I...>)
{
    constexpr EdClassSpread s = ClassOf<Geo, C>::s;
    ((s.cur[I + 3] ? (void)(err[x + static_cast<int>(I) + 3] += Share<s.cur[I + 3]>(q)) : (void)0), ...);
}

// Divides the error e of pixel x among its neighbours: six cells through the window, the rest
// directly in the row. The row must therefore have 15 valid cells on either side of the processed
// pixels.
template <int Geo, int C> inline void Spread(int e, int* err, int x, Window& w)
{
    constexpr EdClassSpread s = ClassOf<Geo, C>::s;
    const int q[4] = {e >> 2, e >> 3, e >> 4, e >> 5};
    FarNext<Geo, C>(q, err, x, std::make_index_sequence<13>());
    w.w0 += Share<s.next[13]>(q);
    w.w1 += Share<s.next[14]>(q);
    w.w2 += Share<s.next[15]>(q);
    // Assigned, not added: cell x + 1 of the next line has just entered the window, and w3 still
    // holds the value already moved to w2. Adding would count that error twice.
    w.w3 = Share<s.next[16]>(q);
    w.w4 += Share<s.cur[1]>(q);
    w.w5 += Share<s.cur[2]>(q);
    FarThis<Geo, C>(q, err, x, std::make_index_sequence<13>());
}

// Processes pixels start to start + count - 1 of one line. err points at the cell of pixel 0, not
// at the start of the allocation, and thr holds two 256-entry tables back to back. start must not
// be negative, since x % P indexes the thresholds.
template <int Bits, int Set, int Geo>
void EdLine(uint8_t* out, void*, const uint8_t* samples, const uint8_t*, int* err,
            const uint32_t* const* levels, const _PXCL2DthDataSingleInfo* m, const int* off, const int* thr,
            int start, int count, int nozzle)
{
    constexpr int P = Bits == 1 ? 8 : 4;
    if (count <= 0)
        return;
    const uint32_t* L = levels[0];
    // The walk begins at the first pixel of the byte that holds start, so that k = x % P picks the
    // right threshold. With P = 8 and start = 13 it begins at column 8 + off[0], and the first
    // threshold used is t[5].
    MatrixWalk walk(m, int64_t(start / P) * P + off[0], int64_t(nozzle) + off[1]);
    uint16_t t[P];
    // Copies the thresholds of one output byte in groups of four, since the second group may come
    // from another stored row.
    auto load = [&] {
        for (int g = 0; g < P; g += 4)
            std::memcpy(t + g, walk.Next4(), 4 * sizeof(uint16_t));
    };
    load();
    Window w;
    w.w4 = err[start];
    w.w5 = err[start + 1];
    unsigned byte = 0;
    const int end = start + count;
    for (int x = start; x < end; ++x) {
        const int k = x % P;
        if (k == 0 && x != start)
            load();
        // Replaces this line's used-up error with the next line's sum. It must come before Spread,
        // which adds further shares to this same cell at d = -3. For the first pixel it stores 0.
        err[x - 3] = w.w0;
        int e = w.w4;
        w.w0 = w.w1;
        w.w1 = w.w2;
        w.w2 = w.w3;
        w.w4 = w.w5;
        // By now the earlier pixels have added all their shares of distance 3 or more to this
        // cell; those of distance 2 and 1 still follow in the window.
        w.w5 = err[x + 2];

        const uint32_t s = samples[x];
        const uint32_t tk = t[k];
        uint32_t H;
        unsigned code = 0;
        bool placed = false;
        int table = 0;
        if constexpr (Bits == 1) {
            H = L[s];
            // The matrix does not place the dot here, it only selects the threshold table: table 1
            // when the level lies above the matrix threshold.
            table = static_cast<int>(DotBit(tk, H));
        } else {
            // Three levels per sample, and c counts those above the matrix threshold.
            const uint32_t* l3 = L + 3 * s;
            // The set number selects the level to diffuse, and set + 1 is the code of the dot that
            // diffusion places.
            H = l3[Set];
            const unsigned c = DotBit(tk, l3[0]) + DotBit(tk, l3[1]) + DotBit(tk, l3[2]);
            // A count above the set's own code is taken straight from the matrix. For kSML, c = 3
            // gives code 3 at once, while c = 1 only selects table 1 and leaves the decision to
            // the error.
            if (s != 0 && Set == kSML && c >= 2) {
                code = c;
            } else if (s != 0 && Set == kML && c == 3) {
                code = 3;
            } else {
                table = (s != 0 && c == static_cast<unsigned>(Set) + 1) ? 1 : 0;
            }
            placed = code != 0;
        }
        // Levels below 8 count as no coverage. The table index (A + 32) >> 6 stays within 255 only
        // while H is below 4088: H = 4080 gives A = 16320 and index 255.
        const int A = H < 8 ? 0 : static_cast<int>(4 * H);
        e += A;
        if (!placed && thr[table * 256 + ((A + 32) >> 6)] < e) {
            placed = true;
            code = Bits == 1 ? 1u : static_cast<unsigned>(Set) + 1;
        }
        // A dot from the matrix and a dot from diffusion cost the same full amount, whatever their
        // code, so the surplus is taken back from the neighbours.
        if (placed)
            e -= TNK_ED_FULL_DOT;
        byte |= code << (Bits == 1 ? 7 - k : 6 - 2 * k);
        // The first pixel sits in the highest bits. The byte is stored whole, so pixels of the
        // first and last byte that lie outside the range become 0.
        if (k == P - 1 || x == end - 1) {
            out[x / P] = static_cast<uint8_t>(byte);
            byte = 0;
        }

        // B is the distance to the nearer end, empty or full, and a dot is expected from the
        // middle upwards. A rare event near an end, a lone dot or a lone gap, spreads wider the
        // smaller B is: A = 400 with a dot gives B = 400 and class 3, A = 16000 without one gives
        // B = 320 and class 2.
        const bool expected = A >= 8192;
        const int B = expected ? TNK_ED_FULL_DOT - A : A;
        if (B == 0) {
            Spread<Geo, kClass0>(e, err, x, w);
        } else if (B >= 577) {
            Spread<Geo, kClass4>(e, err, x, w);
        } else if (placed == expected) {
            Spread<Geo, kClassF0>(e, err, x, w);
        } else if (B >= 321) {
            Spread<Geo, kClass3>(e, err, x, w);
        } else if (B >= 129) {
            Spread<Geo, kClass2>(e, err, x, w);
        } else {
            Spread<Geo, kClass1>(e, err, x, w);
        }
    }
    // Flushes the last three next-line cells. The share for pixel end, in w3, is dropped, so that
    // cell keeps this line's value.
    err[end - 3] = w.w0;
    err[end - 2] = w.w1;
    err[end - 1] = w.w2;
}

// Names the instantiation for a table row; all share one signature, so a record can hold any of
// them.
template <int Bits, int Set, int Geo> constexpr HybridEDKernel K = EdLine<Bits, Set, Geo>;

// Level-table breakpoints {x, value}; entries are the interpolated values times 64.
constexpr int kBreakX[12] = {0, 1, 16, 126, 127, 160, 192, 200, 224, 245, 254, 255};
// Row 0 applies where the matrix does not favour a dot, row 1 where it does. The negative entries
// of row 1 let a dot through despite a large debt: -255 becomes a threshold of -16320.
constexpr int kBreakY[2][12] = {
    {255, 0, 16, 159, 160, 203, 245, 255, 199, 214, 239, 0},
    {-255, -255, -255, -255, -255, -255, -127, -95, 0, 0, 0, 0},
};

// Interpolates linearly between breakpoints, rounding to the nearest integer before scaling by 64.
// For j = 8 in the first row the segment is 1 to 16, n = 16 * 7 = 112, and (112 + 7) / 15 = 7 is
// stored as 448.
void FillLevelTable(const int* y, int* out)
{
    int m = 1;
    for (int j = 0; j < 256; ++j) {
        while (m < 11 && kBreakX[m] < j)
            ++m;
        const int x0 = kBreakX[m - 1], x1 = kBreakX[m];
        const int d = x1 - x0;
        const int n = y[m - 1] * (x1 - j) + y[m] * (j - x0);
        // Integer division truncates towards zero, so the half must carry the sign of n to round
        // negative values correctly.
        const int h = n > 0 ? d / 2 : -(d / 2);
        out[j] = ((n + h) / d) * 64;
    }
}

// Finds the lowest of the first three dot columns with a non-zero rate in at least one grade.
// Returns false, leaving *set untouched, when the row is unusable or those columns are all zero.
bool DotSetOf(const _PXCL2SmlDataEveryColorInfo* row, int* set)
{
    if (row == nullptr || row->rate == nullptr || row->dot_num < 1 || row->grad_num < 1)
        return false;
    const int D = row->dot_num;
    for (int k = 0; k < 3 && k < D; ++k) {
        for (int g = 0; g < row->grad_num; ++g) {
            if (row->rate[g * D + k] != 0) {
                *set = k;
                return true;
            }
        }
    }
    return false;
}

// The table must end with a row of ratio_class 0, which stops the search. The result points into
// the table itself.
const HybridEDKernel* FindKernel(const HybridEDFuncRow* table, int set, int cls, bool matchSet)
{
    for (const HybridEDFuncRow* r = table; r->ratio_class != 0; ++r) {
        if (r->ratio_class == cls && (!matchSet || r->dot_set == set))
            return &r->kernel;
    }
    return nullptr;
}

} // namespace

// clang-format off
const HybridEDFuncRow HybridEDFuncTableOut2bit[13] = {
    {0, 1, K<2, kSML, kGeo1x1>, "TNKBinarizeHybridEDIn8BitOut2Bit_1x1_SML"},
    {0, 2, K<2, kSML, kGeo2x1>, "TNKBinarizeHybridEDIn8BitOut2Bit_2x1_SML"},
    {0, 3, K<2, kSML, kGeo4x1>, "TNKBinarizeHybridEDIn8BitOut2Bit_4x1_SML"},
    {0, 4, K<2, kSML, kGeo1x2>, "TNKBinarizeHybridEDIn8BitOut2Bit_1x2_SML"},
    {1, 1, K<2, kML, kGeo1x1>, "TNKBinarizeHybridEDIn8BitOut2Bit_1x1_ML"},
    {1, 2, K<2, kML, kGeo2x1>, "TNKBinarizeHybridEDIn8BitOut2Bit_2x1_ML"},
    {1, 3, K<2, kML, kGeo4x1>, "TNKBinarizeHybridEDIn8BitOut2Bit_4x1_ML"},
    {1, 4, K<2, kML, kGeo1x2>, "TNKBinarizeHybridEDIn8BitOut2Bit_1x2_ML"},
    {2, 1, K<2, kL, kGeo1x1>, "TNKBinarizeHybridEDIn8BitOut2Bit_1x1_L"},
    {2, 2, K<2, kL, kGeo2x1>, "TNKBinarizeHybridEDIn8BitOut2Bit_2x1_L"},
    {2, 3, K<2, kL, kGeo4x1>, "TNKBinarizeHybridEDIn8BitOut2Bit_4x1_L"},
    {2, 4, K<2, kL, kGeo1x2>, "TNKBinarizeHybridEDIn8BitOut2Bit_1x2_L"},
    {2, 0, nullptr, nullptr},
};
// Every row carries dot_set 0 and the 1-bit kernel ignores its set, so the lookup must not compare
// sets here.
const HybridEDFuncRow HybridEDFuncTableOut1bit[5] = {
    {0, 1, K<1, kSML, kGeo1x1>, "TNKBinarizeHybridEDIn8BitOut1Bit_1x1"},
    {0, 2, K<1, kSML, kGeo2x1>, "TNKBinarizeHybridEDIn8BitOut1Bit_2x1"},
    {0, 3, K<1, kSML, kGeo4x1>, "TNKBinarizeHybridEDIn8BitOut1Bit_4x1"},
    {0, 4, K<1, kSML, kGeo1x2>, "TNKBinarizeHybridEDIn8BitOut1Bit_1x2"},
    {0, 0, nullptr, nullptr},
};
// The 2x1, 4x1 and 1x2 members are the hybrid ones; the 1x1 members have their own weights.
const HybridEDFuncRow HybridEDAllEDOnlyFuncTableOut2bit[13] = {
    {0, 1, K<2, kSML, kGeoAllEd1x1>, "TNKBinarizeHybridEDAllEDOnlyIn8BitOut2Bit_1x1_SML"},
    {0, 2, K<2, kSML, kGeo2x1>, "TNKBinarizeHybridEDAllEDOnlyIn8BitOut2Bit_2x1_SML"},
    {0, 3, K<2, kSML, kGeo4x1>, "TNKBinarizeHybridEDAllEDOnlyIn8BitOut2Bit_4x1_SML"},
    {0, 4, K<2, kSML, kGeo1x2>, "TNKBinarizeHybridEDAllEDOnlyIn8BitOut2Bit_1x2_SML"},
    {1, 1, K<2, kML, kGeoAllEd1x1>, "TNKBinarizeHybridEDAllEDOnlyIn8BitOut2Bit_1x1_ML"},
    {1, 2, K<2, kML, kGeo2x1>, "TNKBinarizeHybridEDAllEDOnlyIn8BitOut2Bit_2x1_ML"},
    {1, 3, K<2, kML, kGeo4x1>, "TNKBinarizeHybridEDAllEDOnlyIn8BitOut2Bit_4x1_ML"},
    {1, 4, K<2, kML, kGeo1x2>, "TNKBinarizeHybridEDAllEDOnlyIn8BitOut2Bit_1x2_ML"},
    {2, 1, K<2, kL, kGeoAllEd1x1>, "TNKBinarizeHybridEDAllEDOnlyIn8BitOut2Bit_1x1_L"},
    {2, 2, K<2, kL, kGeo2x1>, "TNKBinarizeHybridEDAllEDOnlyIn8BitOut2Bit_2x1_L"},
    {2, 3, K<2, kL, kGeo4x1>, "TNKBinarizeHybridEDAllEDOnlyIn8BitOut2Bit_4x1_L"},
    {2, 4, K<2, kL, kGeo1x2>, "TNKBinarizeHybridEDAllEDOnlyIn8BitOut2Bit_1x2_L"},
    {2, 0, nullptr, nullptr},
};
const HybridEDFuncRow HybridEDAllEDOnlyFuncTableOut1bit[5] = {
    {0, 1, K<1, kSML, kGeoAllEd1x1>, "TNKBinarizeHybridEDAllEDOnlyIn8BitOut1Bit_1x1"},
    {0, 2, K<1, kSML, kGeo2x1>, "TNKBinarizeHybridEDAllEDOnlyIn8BitOut1Bit_2x1"},
    {0, 3, K<1, kSML, kGeo4x1>, "TNKBinarizeHybridEDAllEDOnlyIn8BitOut1Bit_4x1"},
    {0, 4, K<1, kSML, kGeo1x2>, "TNKBinarizeHybridEDAllEDOnlyIn8BitOut1Bit_1x2"},
    {0, 0, nullptr, nullptr},
};
// clang-format on

int TNKGetHybridEDRatioClass(int h, int v)
{
    if (h < 1 || v < 1)
        return 0;
    // Quotients are truncated, so inexact ratios are accepted: 1200 by 500 gives 2. A quotient of
    // 3, for example, has no class and yields 0.
    if (h > v) {
        if (h / v == 2)
            return 2;
        if (h / v == 4)
            return 3;
        return 0;
    }
    if (v / h == 1)
        return 1;
    if (v / h == 2)
        return 4;
    return 0;
}

void TNKMakeHybridEDLevelTables(int table0[256], int table1[256])
{
    FillLevelTable(kBreakY[0], table0);
    FillLevelTable(kBreakY[1], table1);
}

// Fills the row with +16 or -16, one random bit per cell, and steps to a new word after every 32
// cells. The same generator state, position and colour matter only for the first word; the later
// ones follow from it.
void TNKSeedHybridEDRow(int* row, int length, _RandNumInfo* rnd, int position, int colour)
{
    uint32_t w = TNKGetRandNum(rnd, static_cast<uint32_t>(position) + static_cast<uint32_t>(colour) * 1031u);
    for (int i = 0; i < length; ++i) {
        const int b = i % 32;
        if (b == 0 && i != 0)
            w = w * 69069u + 62003u;
        row[i] = ((w >> b) & 1u) ? 16 : -16;
    }
}

_BinarizeHybridEDInfo* TNKCreateBinarizeHybridED(int, int hRes, int vRes, int mode, int sampleSize,
                                                 int bitPerColor, int htType, int colour,
                                                 const _PXCL2SmlDataEveryColorInfo* const base[2][2],
                                                 const _IntermediateInfo* interm, _RandNumInfo* rnd,
                                                 _MemoryManageInfo* mem)
{
    auto* rec = static_cast<_BinarizeHybridEDInfo*>(TNKAllocMem(mem, sizeof(_BinarizeHybridEDInfo)));
    if (rec == nullptr)
        return nullptr;
    const int cls = TNKGetHybridEDRatioClass(hRes, vRes);
    if (cls == 0 || base == nullptr)
        return nullptr;
    // The smallest set among the four rows wins, so sets 2, 1, 2, 2 give 1. One unusable row makes
    // creation fail.
    int set = 2;
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 2; ++j) {
            int s = 0;
            if (!DotSetOf(base[i][j], &s))
                return nullptr;
            if (s < set)
                set = s;
        }
    }
    if (mode == 4 || mode == 6)
        return nullptr;
    // The kernels read 8-bit samples only.
    if (sampleSize != 1)
        return nullptr;
    // Stays null for depths other than 1 and 2, which the check below turns into a failure.
    const HybridEDKernel* k = nullptr;
    if (bitPerColor == 2) {
        k = FindKernel(htType == 6 ? HybridEDFuncTableOut2bit : HybridEDAllEDOnlyFuncTableOut2bit, set, cls,
                       true);
    } else if (bitPerColor == 1) {
        k = FindKernel(htType == 6 ? HybridEDFuncTableOut1bit : HybridEDAllEDOnlyFuncTableOut1bit, set, cls,
                       false);
    }
    if (k == nullptr || interm == nullptr || rnd == nullptr)
        return nullptr;
    rec->kernel = *k;
    const int width = TNKGet1Color1LinePixelSize(interm);
    // The upper limit keeps the row size in bytes within 32 bits: 2^26 cells of four bytes are
    // 2^28.
    if (width <= 0 || width > (1 << 26))
        return nullptr;
    auto* eb = static_cast<_HybridEDErrorBuffInfo*>(TNKAllocMem(mem, sizeof(_HybridEDErrorBuffInfo)));
    if (eb == nullptr)
        return nullptr;
    eb->length = width + 2 * TNK_ED_MARGIN;
    for (int r = 0; r < 2; ++r) {
        eb->rows[r] = static_cast<int*>(TNKAllocMem(mem, static_cast<uint32_t>(eb->length) * sizeof(int)));
        if (eb->rows[r] == nullptr)
            return nullptr;
    }
    eb->current = 0;
    eb->heads = 1;
    eb->colour = colour;
    rec->err = eb;
    // Only the current row is seeded; TNKSwitchHybridEDErrorBuff fills the other one when the
    // number of heads rises.
    TNKSeedHybridEDRow(eb->rows[0], eb->length, rnd, 0, colour);
    TNKMakeHybridEDLevelTables(rec->level[0], rec->level[1]);
    rec->last_v = -1;
    return rec;
}

int TNKSetHybridEDErrorBuffInitialValue(_BinarizeHybridEDInfo* rec, _RandNumInfo* rnd, int position)
{
    if (rec == nullptr || rec->err == nullptr || rnd == nullptr)
        return 1;
    _HybridEDErrorBuffInfo* eb = rec->err;
    if (eb->current != 0 && eb->current != 1)
        return 1;
    TNKSeedHybridEDRow(eb->rows[eb->current], eb->length, rnd, position, eb->colour);
    return 0;
}

// Returns the cell of pixel 0, past the left margin: head 0 gets the current row, head 1 the
// other. A line that does not follow last_v reseeds the current row, whichever head is asked for.
// last_v itself is not changed here.
int* TNKGetHybridEDErrorBuffer(_BinarizeHybridEDInfo* rec, _RandNumInfo* rnd, int v, int head)
{
    if (rec == nullptr || rec->err == nullptr || head < 0 || head > 1)
        return nullptr;
    _HybridEDErrorBuffInfo* eb = rec->err;
    if (eb->current != 0 && eb->current != 1)
        return nullptr;
    // Widened to 64 bits so that last_v + 1 cannot overflow.
    if (int64_t(v) != int64_t(rec->last_v) + 1 && TNKSetHybridEDErrorBuffInitialValue(rec, rnd, v) != 0) {
        return nullptr;
    }
    return eb->rows[eb->current ^ head] + TNK_ED_MARGIN;
}

// Call when the number of heads changes between lines. Going up derives the second row from the
// current one; going down makes the second row current, so its error carries on.
int TNKSwitchHybridEDErrorBuff(_BinarizeHybridEDInfo* rec, int heads)
{
    if (rec == nullptr || rec->err == nullptr || heads > 2)
        return 1;
    _HybridEDErrorBuffInfo* eb = rec->err;
    if (eb->current != 0 && eb->current != 1)
        return 1;
    int* cur = eb->rows[eb->current];
    int* other = eb->rows[eb->current ^ 1];
    if (heads > eb->heads) {
        for (int i = 0; i < eb->length; ++i) {
            // Negative and zero errors are copied, positive ones are reversed at a fifth of their
            // size: 100 becomes -20.
            other[i] = cur[i] <= 0 ? cur[i] : static_cast<int>(int64_t(cur[i]) * -20 / 100);
        }
    } else if (heads < eb->heads) {
        eb->current ^= 1;
    }
    eb->heads = heads;
    return 0;
}

int TNKSetHybridEDVPostion(_BinarizeHybridEDInfo* rec, int v)
{
    if (rec == nullptr)
        return 1;
    rec->last_v = v;
    return 0;
}

// Runs the chosen kernel on one line; err must come from TNKGetHybridEDErrorBuffer. Missing setup
// returns 1, but a null out, in or err returns 0 with nothing written.
int TNKBinarizeHybridED(const _BinarizeHybridEDInfo* rec, uint8_t* out, void* reserved, const uint8_t* in,
                        const uint8_t* intent, int* err, int start, int count,
                        const _PXCL2DthDataSingleInfo* matrix, const int* offset,
                        const uint32_t* const* levelSources, int nozzle)
{
    if (rec == nullptr)
        return 1;
    if (out == nullptr || in == nullptr || err == nullptr)
        return 0;
    if (matrix == nullptr || offset == nullptr || levelSources == nullptr)
        return 1;
    if (levelSources[0] == nullptr || levelSources[1] == nullptr || rec->kernel == nullptr)
        return 1;
    const uint32_t* levels[2] = {levelSources[0], levelSources[1]};
    // Passes both level tables as one array; the kernel reaches the second by adding 256. nozzle
    // selects the matrix row.
    rec->kernel(out, reserved, in, intent, err, levels, matrix, offset, &rec->level[0][0], start, count,
                nozzle);
    return 0;
}
