// LUT colour data: adjustment, duty, double gamma, rebuild onto the fixed grids, slices, user table.
#include "tnk/TnkLutColor.h"

#include "tnk/TnkIntermediate.h"
#include "tnk/TnkLutMctp.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

// The three grids rise strictly from 0 to 255. TNKGetPreTable depends on this: its search stops at
// 255 and its divisor, the gap between neighbours, is never zero.
const int kGrid3D64[64] = {0,   5,   10,  15,  20,  24,  28,  32,  37,  41,  45,  49,  54,  58,  62,  66,
                           71,  75,  79,  83,  88,  92,  96,  100, 105, 109, 113, 117, 122, 126, 130, 134,
                           139, 143, 147, 151, 156, 160, 164, 168, 173, 177, 181, 185, 190, 194, 198, 202,
                           207, 211, 215, 219, 223, 227, 231, 234, 237, 240, 243, 246, 249, 251, 253, 255};
const int kGrid3D32[32] = {0,   8,   17,  26,  35,  44,  53,  62,  71,  80,  89,  98,  107, 116, 125, 134,
                           143, 152, 161, 170, 179, 188, 197, 206, 215, 224, 233, 239, 244, 248, 252, 255};
const int kGrid4D32[32] = {0,   4,   9,   15,  21,  28,  36,  44,  53,  61,  70,  78,  87,  95,  104, 112,
                           121, 129, 138, 146, 155, 164, 173, 182, 191, 200, 209, 218, 227, 236, 245, 255};

// Nearest integer to 5000 ln p for the primes 2..509.
const int kLogTable[97] = {
    3466,  5493,  8047,  9730,  11989, 12825, 14166, 14722, 15677, 16836, 17170, 18055, 18568, 18806,
    19251, 19851, 20388, 20554, 21023, 21313, 21452, 21847, 22094, 22443, 22874, 23076, 23174, 23364,
    23457, 23637, 24221, 24376, 24600, 24672, 25020, 25086, 25281, 25469, 25590, 25766, 25937, 25992,
    26261, 26313, 26416, 26467, 26759, 27036, 27125, 27169, 27255, 27382, 27424, 27627, 27745, 27861,
    27974, 28011, 28120, 28192, 28227, 28401, 28634, 28699, 28731, 28795, 29011, 29100, 29247, 29275,
    29332, 29417, 29527, 29608, 29688, 29740, 29818, 29920, 29970, 30069, 30189, 30213, 30331, 30354,
    30422, 30468, 30535, 30623, 30667, 30689, 30732, 30859, 30941, 30982, 31063, 31103, 31162};
// In the same order as the first nine entries of kLogTable, so one index serves both.
const int kSmallPrimes[9] = {2, 3, 5, 7, 11, 13, 17, 19, 23};

// Duty factors have 10 fraction bits, 1024 being 1.0, so the accepted range runs from 1/8 to 8.
constexpr int kDutyMin = 128, kDutyMax = 8192;
// Largest a - b whose products stay inside 32 bits in the double-gamma tables.
constexpr int kDblGammaSpan = 6450;

// Takes 64 bits so that the cubic products of the curves arrive whole and are cut only here.
int Clamp255(int64_t v)
{
    return static_cast<int>(std::min<int64_t>(255, std::max<int64_t>(0, v)));
}

// Passes on the result of the check: 0 for a usable factor, 1 for no valid block, 2 for a factor
// out of range. In the last two cases the duty stays at the neutral 1024.
int DutyOf(const int* multi_duty, const char* marker, int* duty)
{
    *duty = 1024;
    int rc = TNKCheckDutyFactorParam(multi_duty, marker);
    if (rc == 0)
        *duty = multi_duty[4];
    return rc;
}

uint8_t DutyByte(int duty, int v)
{
    // Adding 512 rounds to nearest: duty 1536 on 101 gives 155648 >> 10 = 152.
    int64_t x = static_cast<int64_t>(duty) * v + 512;
    return static_cast<uint8_t>(Clamp255(x >> 10));
}

const uint32_t* Enc(const int* enc)
{
    return reinterpret_cast<const uint32_t*>(enc);
}

// Axes 0-2 by falling fraction, equal fractions in axis order (the tetrahedron of a node); no allocation.
void OrderByFraction(const int* f, int* order)
{
    // Swaps happen only on a strictly larger fraction, which keeps ties in axis order: fractions
    // 10, 40, 40 give the order 1, 2, 0.
    order[0] = 0;
    order[1] = 1;
    order[2] = 2;
    if (f[1] > f[0])
        std::swap(order[0], order[1]);
    if (f[2] > f[order[1]]) {
        order[2] = order[1];
        order[1] = 2;
        if (f[2] > f[order[0]])
            std::swap(order[0], order[1]);
    }
}

size_t Power(int g, int d)
{
    size_t n = 1;
    for (int i = 0; i < d; ++i)
        n *= static_cast<size_t>(g);
    return n;
}

} // namespace

// Bends the curve with a straight part and a cubic part that meet with about equal value and
// slope. br must stay well inside -100..100, since 100 - br and br + 100 are divisors;
// TNKAdjustColor limits it to -50..50.
void TNKAdjustBrightnessCurve(int* t, int br)
{
    if (br > 0) {
        // q is the slope in percent, k the joint and c the cubic's factor. For br = 50 they are
        // 200, 64 and 118: below 64 the value doubles, and above it the cubic eases towards 256,
        // which is clamped to 255.
        int64_t q = 10000 / (100 - br);
        int64_t k = ((300 - q) * 256) / (2 * q);
        int64_t c = (q * 65536) / (3 * (k - 256) * (k - 256));
        for (int i = 0; i < 256; ++i) {
            int64_t v = t[i];
            t[i] = Clamp255(i < k ? v * q / 100 : (v - 256) * (v - 256) * (v - 256) * c / 6553600 + 256);
        }
    } else if (br < 0) {
        // The mirrored case, with the cubic at the dark end. For br = -50 the joint is 192; above
        // it the line is 2v - 256, so 192 gives 128.
        int64_t q = 10000 / (br + 100);
        int64_t k = (768 * q - 76800) / (2 * q);
        // The guard avoids a division by zero; with k at 0 no index takes the cubic branch.
        int64_t c = k ? (q * 65536) / (3 * k * k) : 0;
        for (int i = 0; i < 256; ++i) {
            int64_t v = t[i];
            t[i] = Clamp255(i < k ? v * v * v * c / 6553600 : (q * v + (100 - q) * 256) / 100);
        }
    }
}

// Negative contrast pulls values towards 128: at -50, 0 becomes 64, 128 stays and 255 becomes 191.
// Positive contrast uses a cubic toe, a steep line through 128 and a cubic shoulder.
void TNKAdjustContrastCurve(int* t, int co)
{
    if (co < 0) {
        for (int i = 0; i < 256; ++i)
            t[i] = Clamp255((static_cast<int64_t>(co + 100) * t[i] - 128 * co) / 100);
    } else if (co > 0) {
        // For co = 50 the slope q is 200 and the joints k1 and k2 are 96 and 160; the line between
        // them is 2v - 128, giving 64 and 192 at the joints.
        int64_t q = 10000 / (100 - co);
        int64_t k1 = (384 * q - 38400) / (2 * q);
        int64_t c1 = k1 ? (q * 65536) / (3 * k1 * k1) : 0;
        int64_t k2 = (128 * q + 38400) / (2 * q);
        int64_t c2 = k2 != 256 ? (q * 65536) / (3 * (k2 - 256) * (k2 - 256)) : 0;
        for (int i = 0; i < 256; ++i) {
            int64_t v = t[i];
            int64_t r;
            if (i < k1)
                r = v * v * v * c1 / 6553600;
            else if (i < k2)
                r = (q * v + (100 - q) * 128) / 100;
            else
                r = (v - 256) * (v - 256) * (v - 256) * c2 / 6553600 + 256;
            t[i] = Clamp255(r);
        }
    }
}

// Fills g with the map that takes a table of gamma e to gamma d. Equal gammas or a non-positive e
// leave the identity, and so do the end entries 0 and 255 in every case.
void TNKGetGammaMap(int* g, int d, int e)
{
    for (int i = 0; i < 256; ++i)
        g[i] = i;
    if (d == e || e <= 0)
        return;
    // The ratio d / e with 11 fraction bits, cut to whole percent first: 220 over 180 gives 122
    // percent, or 2498.
    int64_t o = ((static_cast<int64_t>(d) * 100 / e) * 2048) / 100;
    for (int i = 1; i < 255; ++i) {
        // The power curve is solved in logarithms, with integers only. The search stops at the
        // first odd c whose scaled logarithm passes the target for i.
        int64_t rhs = o * LogInteger(i);
        int c = 1;
        // c stays odd and ends at 511, the largest argument LogInteger takes, so c / 2 covers
        // 0..255 in single steps.
        while (c < 511 && 2048 * static_cast<int64_t>(LogInteger(c)) + 27706 * o - 63855256 <= rhs)
            c += 2;
        g[i] = std::min(255, std::max(0, c / 2));
    }
}

namespace {

// Curve of steps 2-4: brightness, contrast, strength and gamma, smoothing.
void MakeCurve(int* t, const _TNK_COLOR_ADJUST_INFO& adj, int strength, const int* gmap)
{
    // The table has to start as the identity because both adjustments rewrite it in place.
    for (int i = 0; i < 256; ++i)
        t[i] = i;
    TNKAdjustBrightnessCurve(t, adj.brightness);
    TNKAdjustContrastCurve(t, adj.contrast);
    // Gamma enters as the offset gmap[i] - i, so an identity map adds nothing.
    for (int i = 0; i < 256; ++i)
        t[i] = Clamp255(static_cast<int64_t>(t[i]) + strength + gmap[i] - i);
    // Smooths in place, so t[i - 1] is already smoothed when it is used. The ends are kept, and an
    // identity curve comes out unchanged.
    for (int i = 1; i < 255; ++i)
        t[i] = (t[i - 1] + t[i] + t[i + 1]) / 3;
}

// Cell of a coordinate on the resource grid: the first index u >= 1 with grid[u] >= x.
int CellOf(const int* grid, int g, int x)
{
    // The result lies in 1..g-1, so u - 1 is a valid lower node; a value beyond the grid gets the
    // last cell. The grid needs at least two nodes.
    int u = 1;
    while (u < g - 1 && grid[u] < x)
        ++u;
    return u;
}

// Tetrahedral interpolation on the resource grid at input values x[3], byte nodes.
void Tetra3(const _InternalLutInfo& lut, const uint8_t* nodes, const int* x, uint8_t* out)
{
    const int g = lut.grid_num, n = lut.ink_num;
    // A single node has no cell to interpolate in, so its inks are the answer everywhere.
    if (g < 2) {
        std::memcpy(out, nodes, static_cast<size_t>(n));
        return;
    }
    int lo[3], f[3];
    int K = 0;
    for (int a = 0; a < 3; ++a) {
        int u = CellOf(lut.grid, g, x[a]);
        lo[a] = u - 1;
        int width = lut.grid[u] - lut.grid[u - 1];
        // Values outside the cell are held at its edges, so the table is never extrapolated.
        int off = std::max(0, std::min(x[a] - lut.grid[u - 1], width));
        if (a == 0) {
            K = width;
            f[0] = off;
        } else {
            // Offsets on axes 1 and 2 are rescaled to the width K of axis 0, so that the three can
            // be compared and weighted together: offset 5 in a cell 20 wide becomes 10 when K is
            // 40.
            f[a] = width > 0 ? static_cast<int>(static_cast<uint32_t>(K) * static_cast<uint32_t>(off) /
                                                static_cast<uint32_t>(width))
                             : 0;
        }
    }
    if (K <= 0) { // a zero-width cell: the lower corner
        size_t at = ((static_cast<size_t>(lo[0]) * g + lo[1]) * g + lo[2]) * n;
        std::memcpy(out, nodes + at, static_cast<size_t>(n));
        return;
    }
    int order[3];
    OrderByFraction(f, order);
    int idx[3] = {lo[0], lo[1], lo[2]};
    size_t corner[4];
    corner[0] = (static_cast<size_t>(idx[0]) * g + idx[1]) * g + idx[2];
    // Walks from the low corner to the opposite one, one axis at a time by falling fraction; the
    // four nodes passed are the corners of the tetrahedron.
    for (int s = 0; s < 3; ++s) {
        ++idx[order[s]];
        corner[s + 1] = (static_cast<size_t>(idx[0]) * g + idx[1]) * g + idx[2];
    }
    // The weights are not negative and sum to K: with K = 40 and fractions 30, 10, 5 they are 10,
    // 20, 5, 5. This needs the order found above.
    int w[4] = {K - f[order[0]], f[order[0]] - f[order[1]], f[order[1]] - f[order[2]], f[order[2]]};
    for (int i = 0; i < n; ++i) {
        uint32_t sum = 0;
        for (int s = 0; s < 4; ++s)
            sum += static_cast<uint32_t>(w[s]) * nodes[corner[s] * n + i];
        out[i] = static_cast<uint8_t>(sum / static_cast<uint32_t>(K));
    }
}

// Axis coordinate on the resource grid: cell and fraction in 1/128.
void Coord(const int* grid_index, int last, int v, int* cell, int* frac)
{
    // The index has 7 fraction bits: 300 means cell 2, fraction 44. At or past the last node the
    // result is the last cell with the full fraction 128, so the upper neighbour is still a real
    // node.
    int k = grid_index[v];
    if (last > 0 && k >= 128 * last) {
        *cell = last - 1;
        *frac = 128;
    } else {
        *cell = k >> 7;
        *frac = k & 127;
    }
}

// The rebuild's arithmetic over the decoded resource nodes, for N inks (a template argument, so that
// the per-ink loops unroll). Encoding and packing are those of TNKEncodeDoubleGamma and
// TNKRearrangeLut, done inline: every node of the table passes through them.
template <int N> struct Rebuilder
{
    // Inks are packed four to a word, so 7 inks take 2 words.
    static constexpr int kWords = (N + 3) / 4;
    // Held by reference, like the tables behind the pointers below; all of them must outlive the
    // rebuilder.
    const _InternalLutInfo& lut;
    const uint32_t* decoded; // dec of every node byte, laid out as lut.nodes
    const uint32_t* enc;
    const int* grid_index;
    int last;
    size_t step[4]; // node stride of each axis

    Rebuilder(const _InternalLutInfo& l, const uint32_t* decodedNodes, const int* e, const int* index)
        : lut(l), decoded(decodedNodes), enc(Enc(e)), grid_index(index), last(l.grid_num - 1)
    {
        // Strides count nodes, not bytes, with the last axis varying fastest: a 17-step
        // three-input grid gives 289, 17, 1. The fourth stride is then 1 and goes unused.
        for (int a = 0; a < 4; ++a) {
            step[a] = 1;
            for (int b = lut.dim - 1; b > a; --b)
                step[a] *= static_cast<size_t>(lut.grid_num);
        }
    }

    // Step to the upper neighbour, or 0 at the last node, which keeps a one-node grid on its own
    // node.
    size_t Next(int cell) const { return cell < lut.grid_num - 1 ? 1 : 0; }

    // The value is capped first because the encoder works on 16-bit input.
    uint32_t Encode(uint32_t v) const { return TNKEncodeDoubleGammaIn16(enc, v > 65535 ? 65535 : v); }

    // Tetrahedron of axes 0-2 from the cells and fractions: corner node offsets and weights.
    void Corners(const int* cell, const int* frac, size_t* corner, uint32_t* w) const
    {
        int order[3];
        OrderByFraction(frac, order);
        // The low corner comes first; each further corner adds one axis step, largest fraction
        // first.
        corner[0] = cell[0] * step[0] + cell[1] * step[1] + cell[2] * step[2];
        for (int s = 0; s < 3; ++s)
            corner[s + 1] = corner[s] + Next(cell[order[s]]) * step[order[s]];
        // The weights sum to 128: fractions 100, 60, 20 give 28, 40, 40, 20. Callers take that
        // factor out again by shifting.
        w[0] = static_cast<uint32_t>(128 - frac[order[0]]);
        w[1] = static_cast<uint32_t>(frac[order[0]] - frac[order[1]]);
        w[2] = static_cast<uint32_t>(frac[order[1]] - frac[order[2]]);
        w[3] = static_cast<uint32_t>(frac[order[2]]);
    }

    // Unshifted tetrahedral sums of count consecutive node words from node offset plus; out[count].
    void Sums(const size_t* corner, const uint32_t* w, size_t plus, size_t count, uint32_t* out) const
    {
        // The offset plus counts nodes along the last axis and moves all four corners alike. With
        // a count of several nodes, one call covers a whole run, which is how the four-input
        // rebuild uses it.
        const uint32_t* p0 = decoded + (corner[0] + plus) * N;
        const uint32_t* p1 = decoded + (corner[1] + plus) * N;
        const uint32_t* p2 = decoded + (corner[2] + plus) * N;
        const uint32_t* p3 = decoded + (corner[3] + plus) * N;
        for (size_t k = 0; k < count; ++k)
            out[k] = w[0] * p0[k] + w[1] * p1[k] + w[2] * p2[k] + w[3] * p3[k];
    }

    // Three inputs over the target values r: the table in node order; the clear ink of the last node
    // 0 when clear_ink is not -1.
    void Rebuild3D(const int* r, int G, uint32_t* out, int clear_ink) const
    {
        // All axes share the same target values, so each value is located once rather than once
        // per node. The arrays match the largest G, 64.
        int cell[64], frac[64];
        for (int c = 0; c < G; ++c)
            Coord(grid_index, last, r[c], &cell[c], &frac[c]);
        uint32_t sums[N], inks[N];
        uint32_t* node = out;
        for (int c0 = 0; c0 < G; ++c0)
            for (int c1 = 0; c1 < G; ++c1)
                for (int c2 = 0; c2 < G; ++c2, node += kWords) {
                    const int cc[3] = {cell[c0], cell[c1], cell[c2]}, f[3] = {frac[c0], frac[c1], frac[c2]};
                    size_t corner[4];
                    uint32_t w[4];
                    Corners(cc, f, corner, w);
                    Sums(corner, w, 0, N, sums);
                    // The shift by 7 removes the weight sum of 128 before encoding.
                    for (int i = 0; i < N; ++i)
                        inks[i] = Encode(sums[i] >> 7);
                    if (clear_ink >= 0 && c0 == G - 1 && c1 == G - 1 && c2 == G - 1)
                        inks[clear_ink] = 0;
                    TNKPackLutNode(node, inks, N);
                }
    }

    // Four inputs over the target values r (after the duty). Axis 3 is the last, so the nodes of one
    // axis-0-2 corner along it lie together: the sums of the axis-3 nodes from the lowest to the
    // highest a target value falls beside are taken once per axis-0-2 node, in one run. False when
    // the grid index points past the grid.
    bool Rebuild4D(const int* r, int G, uint32_t* out, int clear_ink) const
    {
        int cell[64], frac[64];
        int64_t excess[64];
        size_t lower[64], upper[64]; // per target value: where its two axis-3 nodes' sums start in row
        int first = last, end = 0;   // axis-3 nodes in use: [first, end]
        bool over = false;           // some target value above 255
        for (int c = 0; c < G; ++c) {
            const int v = std::min(r[c], 255);
            // Targets can exceed 255 when the duty is above 1.0. They are looked up at 255, and
            // the overshoot is kept squared for the ink boost below: 275 gives 400.
            excess[c] = r[c] > 255 ? static_cast<int64_t>(r[c] - 255) * (r[c] - 255) : 0;
            over = over || excess[c] > 0;
            Coord(grid_index, last, v, &cell[c], &frac[c]);
            first = std::min(first, cell[c]);
            end = std::max(end, cell[c] + static_cast<int>(Next(cell[c])));
        }
        first = std::min(first, end);
        for (int c = 0; c < G; ++c) {
            // Offsets are relative to the first node in use, because row holds only the run from
            // first to end.
            lower[c] = static_cast<size_t>(cell[c] - first) * N;
            upper[c] = static_cast<size_t>(cell[c] + static_cast<int>(Next(cell[c])) - first) * N;
        }
        const size_t span = static_cast<size_t>(end - first + 1) * N;
        // Room for 32 axis-3 nodes of 12 inks, the largest table the readers accept.
        uint32_t row[32 * 12];
        // Must come before any Sums call, which would otherwise read past the nodes or write past
        // row.
        if (end > last || span > std::size(row))
            return false;
        uint32_t inks[N];
        uint32_t* node = out;
        for (int c0 = 0; c0 < G; ++c0)
            for (int c1 = 0; c1 < G; ++c1)
                for (int c2 = 0; c2 < G; ++c2) {
                    const int cc[3] = {cell[c0], cell[c1], cell[c2]}, f[3] = {frac[c0], frac[c1], frac[c2]};
                    size_t corner[4];
                    uint32_t w[4];
                    Corners(cc, f, corner, w);
                    // One run of sums serves all G values of c3, so the inner loop only blends two
                    // entries per ink.
                    Sums(corner, w, static_cast<size_t>(first), span, row);
                    const int64_t partial = excess[c0] + excess[c1] + excess[c2];
                    for (int c3 = 0; c3 < G; ++c3, node += kWords) {
                        const uint32_t* tlo = row + lower[c3];
                        const uint32_t* thi = row + upper[c3];
                        const uint64_t f3 = static_cast<uint64_t>(frac[c3]);
                        for (int i = 0; i < N; ++i) {
                            // The sums carry a factor of 128 from the tetrahedron and this blend
                            // adds another, hence the shift by 14. The products are 64-bit to
                            // leave headroom.
                            const uint64_t v = (thi[i] * f3 + tlo[i] * (128 - f3)) >> 14;
                            inks[i] = Encode(static_cast<uint32_t>(std::min<uint64_t>(v, 65535)));
                        }
                        const int64_t sq = over ? partial + excess[c3] : 0;
                        if (sq > 0) {
                            const uint64_t sum = static_cast<uint64_t>(sq);
                            // Integer Newton iteration for the square root, rounded down; it
                            // starts at or above the root and stops when the estimate no longer
                            // falls.
                            uint64_t q = sum;
                            for (uint64_t next = (q + sum / q) / 2; next < q; next = (q + sum / q) / 2)
                                q = next;
                            // Scales inks by 1 + q / 255, where q is the length of the overshoot
                            // over the four axes: a squared overshoot of 2601 gives q = 51 and
                            // turns ink 100 into 120. All inks are boosted in a four-ink table,
                            // otherwise only positions 0, 2, 4 and 5.
                            for (int i = 0; i < N; ++i)
                                if (N == 4 || i == 0 || i == 2 || i == 4 || i == 5)
                                    inks[i] = static_cast<uint32_t>(std::min<uint64_t>(
                                        255, static_cast<uint64_t>(inks[i]) * (q + 255) / 255));
                        }
                        // The four-input table clears its all-zero node, where the three-input one
                        // clears the all-maximum node.
                        if (clear_ink >= 0 && c0 == 0 && c1 == 0 && c2 == 0 && c3 == 0)
                            inks[clear_ink] = 0;
                        TNKPackLutNode(node, inks, N);
                    }
                }
        return true;
    }
};

// The table of n inks rebuilt into out by the rebuilder of that ink count (1..12).
template <int N>
bool RebuildNodes(const _InternalLutInfo& lut, const uint32_t* decoded, const int* enc, const int* grid_index,
                  const int* r, int G, uint32_t* out, int clear_ink)
{
    const Rebuilder<N> rb(lut, decoded, enc, grid_index);
    // Any dimension other than 4 takes the three-input path, so the dimension must already be
    // known to be 3 or 4.
    if (lut.dim == 4)
        return rb.Rebuild4D(r, G, out, clear_ink);
    rb.Rebuild3D(r, G, out, clear_ink);
    return true;
}

using RebuildNodesFunc = bool (*)(const _InternalLutInfo&, const uint32_t*, const int*, const int*,
                                  const int*, int, uint32_t*, int);
// Indexed by ink count minus one. RebuiltWords rejects counts outside 1..12 before this table is
// used.
constexpr RebuildNodesFunc kRebuildNodes[12] = {
    RebuildNodes<1>, RebuildNodes<2>, RebuildNodes<3>, RebuildNodes<4>,  RebuildNodes<5>,  RebuildNodes<6>,
    RebuildNodes<7>, RebuildNodes<8>, RebuildNodes<9>, RebuildNodes<10>, RebuildNodes<11>, RebuildNodes<12>,
};

// Splits the flag in two: the return value is the mode handed to the node readers, and wp_clear
// asks for clearing at rebuild time. Flag 5 sets both, flag 3 only wp_clear, and flags 1, 2 and 4
// only the mode.
int ClearModeOf(int clear_flag, int* wp_clear)
{
    *wp_clear = clear_flag == 3 || clear_flag == 5;
    switch (clear_flag) {
    case 1:
    case 2:
        return 1;
    case 4:
    case 5:
        return 2;
    default:
        return 0;
    }
}

// Pointers are nulled after release, so a second call does nothing.
void FreeInternal(_InternalLutInfo& lut, _GrayLutInfo* gray, _MemoryManageInfo* mem)
{
    if (lut.nodes)
        TNKFreeMem(mem, lut.nodes);
    lut.nodes = nullptr;
    if (gray && gray->nodes)
        TNKFreeMem(mem, gray->nodes);
    if (gray)
        gray->nodes = nullptr;
}

// Common failure exit of TNKCreatePXCL2LutColorData: releases whatever has been built and returns
// null, so callers can return its result directly. Detail 0 leaves the error information alone.
// diag is passed apart because the record owns it only after success.
_PXCL2LutColorDataInfo* Fail(int detail, _InternalLutInfo& lut, _GrayLutInfo* gray, uint8_t* diag,
                             _PXCL2LutColorDataInfo* rec, _MemoryManageInfo* mem)
{
    if (detail)
        TNKSetErrorInfo(detail);
    FreeInternal(lut, gray, mem);
    if (diag)
        TNKFreeMem(mem, diag);
    if (rec)
        TNKDeletePXCL2LutColorData(rec, mem);
    return nullptr;
}

// Reads the colour table into lut (ink sets other than 0); 0 or a detail code (-1 without one).
int ReadColorTable(const _LutResParseInfo* p, int n, const _ColorManageInfo* cm, int mode,
                   _InternalLutInfo& lut, _MemoryManageInfo* mem)
{
    // Ink count and order must equal the manager's LUT list, because nodes are addressed by
    // position from here on.
    if (TNKGetLutColorInkNum(p) != n)
        return 6351;
    for (int k = 0; k < n; ++k)
        if (TNKGetLutColorInkCode(p, k) != TNKGetLutColorCode(cm, k))
            return 6352;
    int dim = TNKGetLutColorDimension(p);
    if (dim != 3 && dim != 4)
        return 6353;
    int g = TNKGetLutColorGridNum(p);
    // The limit of 32 also bounds the row buffer of the four-input rebuild.
    if (g < 1 || g > 32)
        return 6354;
    lut.dim = dim;
    lut.grid_num = g;
    size_t count = Power(g, dim);
    // The largest case, 32^4 nodes of 12 inks, is 12582912 bytes and fits the 32-bit size.
    lut.nodes = static_cast<uint8_t*>(TNKAllocMem(mem, static_cast<uint32_t>(count * n)));
    if (!lut.nodes)
        return -1;
    if (TNKGetLutColorNodes(p, mode, lut.clear_ink, lut.nodes) != 0)
        return -1;
    // A negative grid position means the reader failed, which is reported without a detail code.
    for (int i = 0; i < g; ++i)
        if ((lut.grid[i] = TNKGetLutColorGridPos(p, i)) < 0)
            return -1;
    return 0;
}

// The monochrome table on the gray diagonal of a g x g x g table.
int ReadMonoTable(const _LutResParseInfo* p, int n, _InternalLutInfo& lut, _MemoryManageInfo* mem)
{
    // Returns like ReadColorTable: 0, a positive detail code, or -1 for a failure without one.
    if (!p || p->mlut_values != n)
        return 6356;
    // Every ink entry of the monochrome table must carry code 0.
    for (int k = 0; k < n; ++k)
        if (TNKGetLutMonoInkCode(p, k) != 0)
            return 6357;
    if (TNKGetLutMonoDimension(p) != 1)
        return 6358;
    int g = TNKGetLutMonoGridNum(p);
    if (g < 1 || g > 32)
        return 6359;
    lut.dim = 3;
    lut.grid_num = g;
    lut.nodes = static_cast<uint8_t*>(TNKAllocMem(mem, static_cast<uint32_t>(Power(g, 3) * n)));
    if (!lut.nodes)
        return -1;
    for (int i = 0; i < g; ++i) {
        // Gray step i goes to node (i, i, i): with g = 17, step 2 is node 2 * 289 + 2 * 17 + 2 =
        // 614.
        if (TNKGetLutMonoLut(p, i, lut.nodes + ((static_cast<size_t>(i) * g + i) * g + i) * n) != 0)
            return -1;
        if ((lut.grid[i] = TNKGetLutMonoGridPos(p, i)) < 0)
            return -1;
    }
    return 0;
}

// Same scheme as the colour reader, but on one axis of up to 64 steps and with the nodes kept as
// ints.
int ReadGrayTable(const _LutResParseInfo* p, int n, const _ColorManageInfo* cm, int mode, _GrayLutInfo& gray,
                  _MemoryManageInfo* mem)
{
    if (TNKGetLut16GrayInkNum(p) != n)
        return 6360;
    for (int k = 0; k < n; ++k)
        if (TNKGetLut16GrayInkCode(p, k) != TNKGetLutColorCode(cm, k))
            return 6361;
    if (TNKGetLut16GrayDimension(p) != 1)
        return 6362;
    int g = TNKGetLut16GrayGridNum(p);
    if (g < 1 || g > 64)
        return 6363;
    // Only tables scaled to 255 are accepted, since the values are later mixed with byte inks and
    // used as indexes into the decode table.
    if (TNKGetLut16GrayMaxValue(p) != 255)
        return 6364;
    int gamma = TNKGetLut16GrayGamma(p);
    if (gamma < 50 || gamma > 300)
        return 6365;
    gray.grid_num = g;
    gray.ink_num = n;
    gray.gamma = gamma;
    gray.nodes = static_cast<int*>(TNKAllocMem(mem, static_cast<uint32_t>(sizeof(int) * g * n)));
    if (!gray.nodes)
        return -1;
    for (int i = 0; i < g; ++i) {
        if (TNKGetLut16GrayLut(p, i, mode, gray.clear_ink, gray.nodes + static_cast<size_t>(i) * n) != 0)
            return -1;
        if ((gray.grid[i] = TNKGetLut16GrayGridPos(p, i)) < 0)
            return -1;
    }
    return 0;
}

// Guards the 32-bit arithmetic of both gamma tables. At the widest span, 6450 * 8160 / 100 =
// 526320, and times 8160 that is 4294771200, just below 2^32. b of at least 2 keeps the divisor
// above zero.
bool ValidPair(int a, int b)
{
    return a >= 0 && b >= 2 && a >= b && a - b <= kDblGammaSpan;
}

} // namespace

int TNKGetLutUnitSizeU32(int n)
{
    return (n + 3) / 4;
}

// Returns the word count even when nothing is packed, so it can also be used to ask for the size.
int TNKRearrangeLut(uint32_t* out, const int* inks, int n)
{
    if (n > 0 && out && inks)
        TNKPackLutNode(out, inks, n);
    return (n + 3) / 4;
}

// Maps each input value to a position on the source grid with 7 fraction bits, the form Coord
// takes apart. With nodes at 0 and 16, x = 4 gives (4 * 128 + 8) / 16 = 32, a quarter of the cell.
int TNKGetSrcLutGridPosIndex(int* out, int g, const int* grid)
{
    if (!out || !grid)
        return 1;
    for (int x = 0; x < 257; ++x)
        out[x] = 0;
    // With a single node every input stays at position 0.
    if (g < 2)
        return 0;
    const int last = g - 1;
    for (int i = 0; i < last; ++i) {
        int w = grid[i + 1] - grid[i];
        // Repeated or falling grid positions are skipped, since the cell width is a divisor below.
        if (w <= 0)
            continue;
        for (int x = std::max(0, grid[i]); x < grid[i + 1] && x < 256; ++x)
            out[x] = 128 * i + ((x - grid[i]) * 128 + w / 2) / w;
    }
    // From the last node on, the position is exactly that node; this also fills the extra entry
    // 256.
    for (int x = std::max(0, grid[last]); x < 257; ++x)
        out[x] = 128 * last;
    return 0;
}

// type is the number of inputs, and only the listed pairs of type and size exist; others return 1
// and leave out untouched. out must hold G ints.
int TNKGetRebuildGridPos(int* out, int G, int type)
{
    if (!out)
        return 1;
    const int* src = nullptr;
    if (type == 4 && G == 32)
        src = kGrid4D32;
    else if (type == 3 && G == 64)
        src = kGrid3D64;
    else if (type == 3 && G == 32)
        src = kGrid3D32;
    else if (type == 1 && G == 256) {
        for (int i = 0; i < 256; ++i)
            out[i] = i;
        return 0;
    } else
        return 1;
    std::memcpy(out, src, sizeof(int) * G);
    return 0;
}

int TNKGetPreTable(int* out, int G, int type)
{
    int r[64];
    // Type 1 is refused before the grid is fetched, because its 256 entries would not fit r.
    if (!out || type == 1 || TNKGetRebuildGridPos(r, G, type) != 0)
        return 1;
    int i = 0;
    for (int j = 0; j < 256; ++j) {
        // The last grid value is 255, so the search ends inside the grid. r[0] is 0, so i is at
        // least 1 whenever the interpolation reads r[i - 1].
        while (r[i] < j)
            ++i;
        out[j] = r[i] == j ? 256 * i : 256 * i - (256 * (r[i] - j)) / (r[i] - r[i - 1]);
    }
    return 0;
}

// Decodes an ink byte to a linear value. The divisor moves from one set by a at 0 to one set by b
// at 255, along the square of the distance from 255. With b = 100 the divisor at 255 is 8160 and
// the entry is 65280.
int TNKGetDbgDecTable(int* table, int a, int b)
{
    if (!table || !ValidPair(a, b))
        return 1;
    // Unsigned arithmetic is fine because ValidPair has ensured a >= b.
    const uint32_t ab = static_cast<uint32_t>(a - b);
    const uint32_t base = (static_cast<uint32_t>(b) * 8160) / 100;
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t w = 32 * (255 - i);
        uint32_t den = (ab * w / 100) * w / 8160 + base;
        table[i] = static_cast<int>((i * 2088960) / den);
    }
    return 0;
}

// Inverse of the decode table, found by search: for each linear level j * 256 it stores the
// smallest step s, in 1/32 of an ink unit, whose decoded value reaches that level.
int TNKGetDbgEncTable(int* table, int a, int b)
{
    if (!table || !ValidPair(a, b))
        return 1;
    const uint32_t ab = static_cast<uint32_t>(a - b);
    const uint32_t base = (static_cast<uint32_t>(b) * 8160) / 100;
    // The value decoded at the last step, 8160. Capping the targets there keeps them reachable: b
    // = 200 gives a base of 16320 and a cap of 32640.
    const uint32_t cap = 532684800u / base;
    uint32_t s = 0, v = 0;
    for (uint32_t j = 0; j < 256; ++j) {
        uint32_t target = std::min(j * 65280 / 255, cap);
        // The targets never fall, so s and v carry on from one entry to the next and the whole
        // table takes at most 8160 steps.
        while (v < target) {
            if (++s > 8160)
                return 1;
            uint32_t w = 8160 - s;
            v = (s * 65280) / ((ab * w / 100) * w / 8160 + base);
        }
        table[j] = static_cast<int>(s);
    }
    // Repeats the last entry so that entry 255 also has an upper neighbour.
    table[256] = table[255];
    return 0;
}

// Adds the logarithms of the prime factors: 12 = 2 * 2 * 3 gives 3466 + 3466 + 5493 = 12425.
// Arguments outside 1..511 give 0, the same as 1 does.
int LogInteger(int x)
{
    if (x < 1 || x > 511)
        return 0;
    int sum = 0;
    for (int k = 0; k < 9; ++k)
        while (x % kSmallPrimes[k] == 0) {
            x /= kSmallPrimes[k];
            sum += kLogTable[k];
        }
    if (x > 1) // one prime 29..509 remains
        for (int k = 9, p = 29; k < 97; ++p) {
            bool prime = true;
            for (int q : kSmallPrimes)
                prime = prime && p % q != 0;
            if (!prime)
                continue;
            if (p == x)
                return sum + kLogTable[k];
            // composites above 23 with no factor up to 23 start at 841: every odd survivor below is prime
            ++k;
        }
    return sum;
}

// The block is a 16-byte marker, the factor in int 4, and ints 5 to 11 all -1. Returns 1 when that
// shape is missing and 2 when the shape is right but the factor is out of range; callers treat 1
// as "no duty" and 2 as an error.
int TNKCheckDutyFactorParam(const int* multi_duty, const char* marker)
{
    // The length test comes before the comparison, so no byte past a short marker is read.
    if (!multi_duty || !marker || std::strlen(marker) < 16 || std::memcmp(multi_duty, marker, 16) != 0)
        return 1;
    for (int i = 5; i < 12; ++i)
        if (multi_duty[i] != -1)
            return 1;
    return multi_duty[4] < kDutyMin || multi_duty[4] > kDutyMax ? 2 : 0;
}

int TNKCheckPXCL2LutColorDataDutyFactorParam(const int* multi_duty, const char* marker)
{
    return TNKCheckDutyFactorParam(multi_duty, marker);
}

int TNKCheckPXCL2LutSlcDutyFactorParam(const int* multi_duty, const char* marker)
{
    return TNKCheckDutyFactorParam(multi_duty, marker);
}

// Applies the user's adjustments by resampling: each node gets the inks the original table gives
// at the adjusted input. Options are checked before any node changes, and 1 means failure.
int TNKAdjustColor(_InternalLutInfo* lut, _GrayLutInfo* gray, const _TNK_OPTION_INFO* option, int mono,
                   _MemoryManageInfo* mem)
{
    if (!lut || !option || !lut->nodes)
        return 1;
    // Four-input tables are left as they are and count as success, even before the option ranges
    // are looked at.
    if (lut->dim != 3)
        return 0;
    const _TNK_COLOR_ADJUST_INFO& adj = option->color_adj;
    // The limit of 50 also keeps the divisors 100 - br and 100 - co of the curves above zero.
    for (int v :
         {adj.brightness, adj.contrast, adj.saturation, adj.r_strength, adj.g_strength, adj.b_strength})
        if (v < -50 || v > 50) {
            TNKSetErrorInfo(9031);
            return 1;
        }
    // -1 stands for the table's own gamma; below it makes both arguments equal, so the gamma map
    // is the identity.
    if (adj.gamma != -1 && (adj.gamma < 50 || adj.gamma > 300)) {
        TNKSetErrorInfo(9032);
        return 1;
    }
    // A monochrome table holds data only for equal inputs, so options that treat channels
    // differently are refused.
    if (mono && (adj.saturation || adj.r_strength || adj.g_strength || adj.b_strength)) {
        TNKSetErrorInfo(9033);
        return 1;
    }
    int gmap[256], t[3][256];
    TNKGetGammaMap(gmap, adj.gamma == -1 ? lut->gamma : adj.gamma, lut->gamma);
    const int strengths[3] = {adj.r_strength, adj.g_strength, adj.b_strength};
    for (int c = 0; c < 3; ++c)
        MakeCurve(t[c], adj, strengths[c], gmap);

    const int g = lut->grid_num, n = lut->ink_num;
    const size_t bytes = Power(g, 3) * n;
    auto* src = static_cast<uint8_t*>(TNKAllocMem(mem, static_cast<uint32_t>(bytes)));
    if (!src)
        return 1;
    // Nodes are overwritten while others are still to be computed, so the interpolation reads from
    // this copy.
    std::memcpy(src, lut->nodes, bytes);
    const int s = adj.saturation;
    for (int i = 0; i < g; ++i)
        for (int j = 0; j < g; ++j)
            for (int k = 0; k < g; ++k) {
                // The two end corners keep their inks whatever the adjustment.
                if ((i == 0 && j == 0 && k == 0) || (i == g - 1 && j == g - 1 && k == g - 1))
                    continue;
                int x[3] = {lut->grid[i], lut->grid[j], lut->grid[k]};
                // Saturation skips inputs with three equal channels, which have no colour to
                // stretch.
                if (s != 0 && !(x[0] == x[1] && x[1] == x[2])) {
                    int m = 0;
                    // Finds the smallest channel, the lowest index winning a tie; it stays fixed
                    // while the other two move relative to it.
                    for (int c = 1; c < 3; ++c)
                        if (x[c] < x[m])
                            m = c;
                    // The factor is in percent and weaker when channel 2 is the smallest:
                    // saturation 50 gives 140 there and 150 otherwise. With smallest 20 and
                    // another channel 100, factor 150 moves the 100 to 140.
                    int f = m == 2 ? 100 + s * 80 / 100 : 100 + s;
                    for (int c = 0; c < 3; ++c)
                        if (c != m)
                            x[c] = std::min(255, x[m] + (x[c] - x[m]) * f / 100);
                }
                for (int c = 0; c < 3; ++c)
                    x[c] = t[c][std::max(0, std::min(255, x[c]))];
                Tetra3(*lut, src, x, lut->nodes + ((static_cast<size_t>(i) * g + j) * g + k) * n);
            }
    TNKFreeMem(mem, src);

    // The gray table follows the same curve but with strength 0, as it has no separate channels.
    // One with fewer than two steps is left alone.
    if (gray && gray->nodes && gray->grid_num >= 2) {
        int gg[256], tg[256];
        TNKGetGammaMap(gg, adj.gamma == -1 ? gray->gamma : adj.gamma, gray->gamma);
        MakeCurve(tg, adj, 0, gg);
        const int gn = gray->ink_num;
        const size_t count = static_cast<size_t>(gray->grid_num) * gn;
        auto* orig = static_cast<int*>(TNKAllocMem(mem, static_cast<uint32_t>(sizeof(int) * count)));
        if (!orig)
            return 1;
        std::memcpy(orig, gray->nodes, sizeof(int) * count);
        // The first and last steps keep their values, like the end corners of the colour table.
        for (int p = 1; p < gray->grid_num - 1; ++p) {
            int x = tg[std::max(0, std::min(255, gray->grid[p]))];
            int u = CellOf(gray->grid, gray->grid_num, x);
            int lo = gray->grid[u - 1], hi = gray->grid[u];
            // Holds the input inside its cell, so neither weight below can be negative.
            x = std::max(lo, std::min(hi, x));
            for (int ink = 0; ink < gn; ++ink) {
                int64_t a = orig[static_cast<size_t>(u - 1) * gn + ink],
                        b = orig[static_cast<size_t>(u) * gn + ink];
                // Linear blend in 64 bits: between 10 at 32 and 50 at 64, input 40 gives (10 * 24
                // + 50 * 8) / 32 = 20. A cell without width takes the lower node.
                gray->nodes[static_cast<size_t>(p) * gn + ink] =
                    hi > lo ? static_cast<int>((a * (hi - x) + b * (x - lo)) / (hi - lo))
                            : static_cast<int>(a);
            }
        }
        TNKFreeMem(mem, orig);
    }
    return 0;
}

// Succeeds without changes when no duty block is present; only a factor out of range fails.
int TNKAdjustDuty(_InternalLutInfo* lut, _GrayLutInfo* gray, const int* multi_duty, const char* marker)
{
    if (!lut)
        return 1;
    int duty;
    int rc = DutyOf(multi_duty, marker, &duty);
    lut->duty = 1024;
    if (rc == 2)
        return 1;
    if (duty == 1024)
        return 0;
    // A four-input table only records the factor. RebuildInto applies it to the grid values
    // instead, so that inputs pushed past 255 can still raise the ink.
    if (lut->dim == 4) {
        lut->duty = duty;
        return 0;
    }
    const size_t bytes = Power(lut->grid_num, 3) * lut->ink_num;
    // A three-input table is scaled at once, every ink byte being rounded and clamped to 255.
    // Calling this twice would scale it twice.
    for (size_t i = 0; i < bytes; ++i)
        lut->nodes[i] = DutyByte(duty, lut->nodes[i]);
    if (gray && gray->nodes)
        for (size_t i = 0; i < static_cast<size_t>(gray->grid_num) * gray->ink_num; ++i)
            gray->nodes[i] = DutyByte(duty, gray->nodes[i]);
    return 0;
}

// Scales the table in place, so callers pass a copy of their own. A missing duty block leaves it
// unchanged and succeeds.
int TNKAdjsutDutyAdditionalLUT(_PXCL2AdditionalLut* extra, const int* multi_duty, const char* marker)
{
    if (!extra || !extra->data)
        return 1;
    int duty;
    if (DutyOf(multi_duty, marker, &duty) == 2)
        return 1;
    if (duty != 1024)
        for (int i = 0; i < extra->length; ++i)
            extra->data[i] = DutyByte(duty, extra->data[i]);
    return 0;
}

namespace {

// The words of the table TNKRebuildLut makes of lut at grid G, or 0 when it makes none.
size_t RebuiltWords(const _InternalLutInfo* lut, const int* dec, const int* enc, const int* grid_index, int G,
                    int* r)
{
    // Also fills r with the target grid values, which hold only when the result is not 0. The size
    // limits checked here are what the rebuilder's fixed arrays and function table depend on.
    if (!lut || !lut->nodes || !dec || !enc || !grid_index || lut->ink_num < 1 || lut->ink_num > 12 ||
        TNKGetRebuildGridPos(r, G, lut->dim) != 0 || lut->grid_num < 1 ||
        lut->grid_num > static_cast<int>(std::size(lut->grid)))
        return 0;
    return Power(G, lut->dim) * static_cast<size_t>(TNKGetLutUnitSizeU32(lut->ink_num));
}

// Fills out (RebuiltWords words) with the table rebuilt at the target values r (a 4D table scales
// them by the duty in place); false when the gray table the diagonal needs is unusable.
bool RebuildInto(const _InternalLutInfo* lut, const _GrayLutInfo* gray, const int* dec, const int* enc,
                 const int* grid_index, int G, int* r, uint32_t* out, uint8_t* gray_diag,
                 _MemoryManageInfo* mem)
{
    // The caller must have passed the RebuiltWords check, since none of the arguments are checked
    // again here.
    const int n = lut->ink_num, words = TNKGetLutUnitSizeU32(n);
    // The sums read every source byte through dec many times over: decode each once.
    const size_t bytes = Power(lut->grid_num, lut->dim) * static_cast<size_t>(n);
    const TnkTempArray<uint32_t> decoded(mem, bytes);
    if (!decoded)
        return false;
    for (size_t k = 0; k < bytes; ++k)
        decoded[k] = static_cast<uint32_t>(dec[lut->nodes[k]]);
    // -1 turns clearing off, so the rebuilder needs to test only one value.
    const int clear = lut->wp_clear == 1 && lut->clear_ink >= 0 && lut->clear_ink < n ? lut->clear_ink : -1;
    // Duty 2048 turns target 200 into 400; Rebuild4D looks that up at 255 and boosts the inks for
    // the rest.
    if (lut->dim == 4 && lut->duty != 1024)
        for (int i = 0; i < G; ++i)
            r[i] = (lut->duty * r[i] + 512) >> 10;
    // Must run before the gray step, which overwrites the diagonal nodes of the finished table.
    if (!kRebuildNodes[n - 1](*lut, decoded.get(), enc, grid_index, r, G, out, clear))
        return false;
    if (lut->dim == 3) {
        int inks[12];
        if (gray && gray_diag) {
            if (gray->ink_num < 1 || !gray->nodes || gray->grid_num < 1)
                return false;
            // Inks the gray table lacks stay 0. The diagonal copy uses the padded row width of
            // whole words.
            const int gn = std::min(gray->ink_num, n), stride = words * 4;
            const bool gclear = gray->wp_clear == 1 && gray->clear_ink >= 0 && gray->clear_ink < gn;
            for (int v = 0; v < G; ++v) {
                const int x = r[v];
                // Finds the first gray step at or above the target, or the last step if there is
                // none.
                int u = 0;
                while (u < gray->grid_num - 1 && gray->grid[u] < x)
                    ++u;
                const int b = gray->grid[u];
                for (int i = 0; i < n; ++i)
                    inks[i] = 0;
                int diag[12] = {0};
                for (int i = 0; i < gn; ++i) {
                    // An exact hit, or a target at or before the first step, takes the stored inks
                    // directly and skips the decode and encode round trip.
                    if (b == x || u == 0) {
                        inks[i] = gray->nodes[static_cast<size_t>(u) * gray->ink_num + i];
                        diag[i] = inks[i];
                    } else {
                        const int a = gray->grid[u - 1];
                        int lower = Clamp255(gray->nodes[static_cast<size_t>(u - 1) * gray->ink_num + i]);
                        int upper = Clamp255(gray->nodes[static_cast<size_t>(u) * gray->ink_num + i]);
                        // Blends decoded values, not ink bytes, and encodes afterwards, as the
                        // rebuild does: 1000 at a = 10 and 3000 at b = 20 give 2000 for x = 15.
                        uint64_t mix = (static_cast<uint64_t>(dec[lower]) * static_cast<uint32_t>(b - x) +
                                        static_cast<uint64_t>(dec[upper]) * static_cast<uint32_t>(x - a)) *
                                       128 / static_cast<uint32_t>(b - a);
                        inks[i] = static_cast<int>(TNKEncodeDoubleGamma(
                            Enc(enc), static_cast<uint32_t>(std::min<uint64_t>(mix >> 7, 65535))));
                        diag[i] = inks[i];
                    }
                }
                if (gclear && v == G - 1)
                    inks[gray->clear_ink] = 0;
                // Node (v, v, v) of the rebuilt table, in words.
                const size_t at = ((static_cast<size_t>(v) * G + v) * G + v) * words;
                TNKRearrangeLut(out + at, inks, n);
                for (int i = 0; i < gn; ++i)
                    gray_diag[static_cast<size_t>(v) * stride + i] =
                        static_cast<uint8_t>(b == x || u == 0 ? diag[i] : inks[i]);
            }
        }
    }
    return true;
}

} // namespace

// Returns a new table that the caller must free, or null. gray and gray_diag may be null, and then
// the diagonal keeps its interpolated inks.
uint32_t* TNKRebuildLut(const _InternalLutInfo* lut, const _GrayLutInfo* gray, const int* dec, const int* enc,
                        const int* grid_index, int G, _MemoryManageInfo* mem, uint8_t* gray_diag)
{
    int r[64];
    const size_t words = RebuiltWords(lut, dec, enc, grid_index, G, r);
    if (words == 0)
        return nullptr;
    auto* out = static_cast<uint32_t*>(TNKAllocMem(mem, static_cast<uint32_t>(words * 4)));
    if (!out)
        return nullptr;
    if (!RebuildInto(lut, gray, dec, enc, grid_index, G, r, out, gray_diag, mem)) {
        TNKFreeMem(mem, out);
        return nullptr;
    }
    return out;
}

// Builds the whole colour record in a fixed order: read the source tables, adjust colour, apply
// the duty, make the gamma tables, then rebuild onto the target grid. Each step works on the
// result of the one before. Once the tables are being read, every failure goes through Fail.
_PXCL2LutColorDataInfo* TNKCreatePXCL2LutColorData(const _LutResParseInfo* parser, int dim, int G,
                                                   int ink_set, int intent_type,
                                                   const _TNK_OPTION_INFO* option, const int* multi_duty,
                                                   const char* marker, int clear_flag,
                                                   const _ColorManageInfo* cm, _MemoryManageInfo* mem)
{
    _InternalLutInfo lut{};
    _GrayLutInfo grayInfo{};
    _GrayLutInfo* gray = nullptr;
    uint8_t* diag = nullptr;
    if (!parser || !option || !cm || !mem)
        return nullptr;
    int wp = 0;
    const int mode = ClearModeOf(clear_flag, &wp);
    const int n = TNKGetLutColorNum(cm);
    if (n < 1 || n > 12)
        return nullptr;
    lut.ink_num = n;
    lut.wp_clear = wp;
    // The clear ink's position in the LUT list, or -1 when the ink set has none.
    lut.clear_ink = TNKGetLutColorOrder(cm, TNK_COLOR_CLEAR);
    lut.duty = 1024;
    for (int& v : lut.grid)
        v = -1;

    int rc =
        ink_set != 0 ? ReadColorTable(parser, n, cm, mode, lut, mem) : ReadMonoTable(parser, n, lut, mem);
    // A positive code is reported as the error detail; -1 releases everything without setting one.
    if (rc != 0)
        return Fail(rc > 0 ? rc : 0, lut, gray, diag, nullptr, mem);
    lut.gamma = TNKGetLutGamma(parser);
    if (lut.gamma == -1)
        return Fail(0, lut, gray, diag, nullptr, mem);
    if (lut.gamma < 50 || lut.gamma > 300)
        return Fail(6355, lut, gray, diag, nullptr, mem);

    const _TNK_COLOR_ADJUST_INFO& adj = option->color_adj;
    // The separate gray table is used only for three-input colour without channel strengths, which
    // would give neutral inputs a tint that a one-axis table cannot hold. Intent type 4 does
    // without it as well.
    if (ink_set != 0 && lut.dim == 3 && intent_type != 4 && adj.r_strength == 0 && adj.g_strength == 0 &&
        adj.b_strength == 0 && TNKGetLut16GrayDimension(parser) != -1) {
        grayInfo.wp_clear = wp;
        grayInfo.clear_ink = lut.clear_ink;
        for (int& v : grayInfo.grid)
            v = -1;
        gray = &grayInfo;
        rc = ReadGrayTable(parser, n, cm, mode, grayInfo, mem);
        if (rc != 0)
            return Fail(rc > 0 ? rc : 0, lut, gray, diag, nullptr, mem);
        // One row per target step, padded to whole words: 7 inks at G = 32 take 8 * 32 = 256
        // bytes.
        diag =
            static_cast<uint8_t*>(TNKAllocMem(mem, static_cast<uint32_t>(TNKGetLutUnitSizeU32(n) * 4 * G)));
        if (!diag)
            return Fail(0, lut, gray, diag, nullptr, mem);
    }
    // The resource decides the dimension; a caller who asked for another gets an error, not a
    // conversion.
    if (dim != lut.dim)
        return Fail(6366, lut, gray, diag, nullptr, mem);
    // Both calls change the tables in place. Colour goes first, so the duty scales the inks that
    // were resampled.
    if (TNKAdjustColor(&lut, gray, option, ink_set == 0, mem) != 0 ||
        TNKAdjustDuty(&lut, gray, multi_duty, marker) != 0)
        return Fail(0, lut, gray, diag, nullptr, mem);

    auto* rec = static_cast<_PXCL2LutColorDataInfo*>(TNKAllocMem(mem, sizeof(_PXCL2LutColorDataInfo)));
    if (!rec)
        return Fail(0, lut, gray, diag, nullptr, mem);
    rec->dim = lut.dim;
    rec->grid = G;
    rec->ink_num = n;
    rec->src_grid = lut.grid_num;
    const int a = ink_set != 0 ? TNKGetLutColorDblGamma0(parser) : TNKGetLutMonoDblGamma0(parser);
    const int b = ink_set != 0 ? TNKGetLutColorDblGamma255(parser) : TNKGetLutMonoDblGamma255(parser);
    if (a == -1)
        return Fail(6367, lut, gray, diag, rec, mem);
    if (b == -1)
        return Fail(6368, lut, gray, diag, rec, mem);
    // With both values present, a b below 2 is blamed on b and any other bad pair on a.
    if (TNKGetDbgDecTable(rec->dec_table, a, b) != 0 || TNKGetDbgEncTable(rec->enc_table, a, b) != 0)
        return Fail(b < 2 ? 6368 : 6367, lut, gray, diag, rec, mem);

    const int words = TNKGetLutUnitSizeU32(n);
    const size_t nodes = Power(lut.grid_num, lut.dim);
    // The record keeps the adjusted source nodes as well, each padded to whole words.
    rec->src_nodes = static_cast<uint8_t*>(TNKAllocMem(mem, static_cast<uint32_t>(nodes * words * 4)));
    if (!rec->src_nodes)
        return Fail(0, lut, gray, diag, rec, mem);
    // When the ink count is a multiple of four there is no padding, and one copy does it all.
    if (words * 4 == n) {
        std::memcpy(rec->src_nodes, lut.nodes, nodes * n);
    } else {
        for (size_t i = 0; i < nodes; ++i)
            for (int b = 0; b < n; ++b)
                rec->src_nodes[i * words * 4 + b] = lut.nodes[i * n + b];
    }
    // Has to be filled before the rebuild below, which finds its cells through it; the two gamma
    // tables are needed there too.
    TNKGetSrcLutGridPosIndex(rec->grid_index, lut.grid_num, lut.grid);
    if (TNKGetPreTable(rec->pre_table, G, lut.dim) != 0)
        return Fail(0, lut, gray, diag, rec, mem);
    rec->nodes = TNKRebuildLut(&lut, gray, rec->dec_table, rec->enc_table, rec->grid_index, G, mem, diag);
    if (!rec->nodes)
        return Fail(0, lut, gray, diag, rec, mem);
    // Ownership moves to the record only now. Setting it earlier would let Fail release the same
    // buffer twice.
    rec->gray_diag = diag;
    FreeInternal(lut, gray, mem);
    return rec;
}

// Releases the record with everything it owns. A failure on one of its buffers is returned in
// preference to the result for the record itself.
int TNKDeletePXCL2LutColorData(_PXCL2LutColorDataInfo* rec, _MemoryManageInfo* mem)
{
    if (!rec) {
        TNKSetErrorInfo(6301);
        return 6301;
    }
    int rc = 0;
    for (void* p : {static_cast<void*>(rec->nodes), static_cast<void*>(rec->src_nodes),
                    static_cast<void*>(rec->gray_diag)})
        if (p && !rc)
            rc = TNKFreeMem(mem, p);
    if (rec->additional) {
        if (rec->additional->data)
            TNKFreeMem(mem, rec->additional->data);
        TNKFreeMem(mem, rec->additional);
    }
    int last = TNKFreeMem(mem, rec);
    return rc ? rc : last;
}

// Makes a record that carries just the decode and encode tables; no nodes are read or rebuilt.
_PXCL2LutColorDataInfo* TNKCreatePXCL2LutColorDataOnlyDbg(const _LutResParseInfo* parser, int color,
                                                          _MemoryManageInfo* mem)
{
    if (!parser)
        return nullptr;
    const int a = color ? TNKGetLutColorDblGamma0(parser) : TNKGetLutMonoDblGamma0(parser);
    const int b = color ? TNKGetLutColorDblGamma255(parser) : TNKGetLutMonoDblGamma255(parser);
    if (a == -1 || b == -1) {
        TNKSetErrorInfo(a == -1 ? 6367 : 6368);
        return nullptr;
    }
    auto* rec = static_cast<_PXCL2LutColorDataInfo*>(TNKAllocMem(mem, sizeof(_PXCL2LutColorDataInfo)));
    if (!rec)
        return nullptr;
    if (TNKGetDbgDecTable(rec->dec_table, a, b) != 0 || TNKGetDbgEncTable(rec->enc_table, a, b) != 0) {
        TNKSetErrorInfo(b < 2 ? 6368 : 6367);
        TNKFreeMem(mem, rec);
        return nullptr;
    }
    return rec;
}

// Builds the record that fits the type and wraps it with that type, which is the only thing that
// later tells what the untyped pointer holds. The slice owns the record.
_PXCL2LutSlcInfo* TNKCreatePXCL2LutSlc(const _LutResParseInfo* parser, int type, int G,
                                       int /*grid_info_type*/, const _TNK_HALFTONE_INFO* ht,
                                       const _TNK_OPTION_INFO* option, const char* marker, int clear_flag,
                                       const _ColorManageInfo* cm, _MemoryManageInfo* mem)
{
    if (!ht || !option)
        return nullptr;
    void* rec = nullptr;
    if (type == TNK_LUT_TYPE_MCTP)
        rec = TNKCreatePXCL2LutMCTPData(parser, 1, G, ht->intent_type, &option->mctp_adj, cm, mem);
    else if (type == TNK_LUT_TYPE_3D || type == TNK_LUT_TYPE_4D)
        rec = TNKCreatePXCL2LutColorData(parser, type, G, ht->output_type, ht->intent_type, option,
                                         option->multi_duty, marker, clear_flag, cm, mem);
    if (!rec)
        return nullptr;
    auto* slc = static_cast<_PXCL2LutSlcInfo*>(TNKAllocMem(mem, sizeof(_PXCL2LutSlcInfo)));
    // The record has no owner yet, so it is released here with the deleter of its own type.
    if (!slc) {
        if (type == TNK_LUT_TYPE_MCTP)
            TNKDeletePXCL2LutMCTPData(static_cast<_PXCL2LutMCTPDataInfo*>(rec), mem);
        else
            TNKDeletePXCL2LutColorData(static_cast<_PXCL2LutColorDataInfo*>(rec), mem);
        return nullptr;
    }
    slc->record = rec;
    slc->type = type;
    return slc;
}

// The type picks the deleter, so it must still be the one set at creation. An unknown type returns
// 6202 before anything is released.
int TNKDeletePXCL2LutSlc(_PXCL2LutSlcInfo* slc, _MemoryManageInfo* mem)
{
    if (!slc) {
        TNKSetErrorInfo(6201);
        return 6201;
    }
    int rc;
    if (slc->type == TNK_LUT_TYPE_MCTP)
        rc = TNKDeletePXCL2LutMCTPData(static_cast<_PXCL2LutMCTPDataInfo*>(slc->record), mem);
    else if (slc->type == TNK_LUT_TYPE_3D || slc->type == TNK_LUT_TYPE_4D)
        rc = TNKDeletePXCL2LutColorData(static_cast<_PXCL2LutColorDataInfo*>(slc->record), mem);
    else {
        TNKSetErrorInfo(6202);
        return 6202;
    }
    // The slice goes last, because its record pointer is needed above; an error from the record
    // takes precedence.
    int last = TNKFreeMem(mem, slc);
    return rc ? rc : last;
}

_PXCL2LutSlcInfo* TNKCreatePXCL2LutSlcOnlyDbg(const _LutResParseInfo* parser, int cvt_mode,
                                              const _TNK_HALFTONE_INFO* ht, _MemoryManageInfo* mem)
{
    if (!ht || (cvt_mode != 1 && cvt_mode != 2 && cvt_mode != 5))
        return nullptr;
    _PXCL2LutColorDataInfo* rec = TNKCreatePXCL2LutColorDataOnlyDbg(parser, ht->output_type != 0, mem);
    if (!rec)
        return nullptr;
    auto* slc = static_cast<_PXCL2LutSlcInfo*>(TNKAllocMem(mem, sizeof(_PXCL2LutSlcInfo)));
    if (!slc) {
        TNKDeletePXCL2LutColorData(rec, mem);
        return nullptr;
    }
    slc->record = rec;
    // Typed as three-input so that the gamma table getters below, which go through ColorOf, accept
    // it.
    slc->type = TNK_LUT_TYPE_3D;
    return slc;
}

namespace {
// Gate for the cast from the untyped record: only the two colour types pass, and a null slice or
// any other type gives null.
_PXCL2LutColorDataInfo* ColorOf(const _PXCL2LutSlcInfo* slc)
{
    return slc && (slc->type == TNK_LUT_TYPE_3D || slc->type == TNK_LUT_TYPE_4D)
               ? static_cast<_PXCL2LutColorDataInfo*>(slc->record)
               : nullptr;
}
} // namespace

_PXCL2LutColorDataInfo* TNKGetPXCL2Lut3DColor(const _PXCL2LutSlcInfo* slc)
{
    return slc && slc->type == TNK_LUT_TYPE_3D ? ColorOf(slc) : nullptr;
}

_PXCL2LutColorDataInfo* TNKGetPXCL2Lut4DColor(const _PXCL2LutSlcInfo* slc)
{
    return slc && slc->type == TNK_LUT_TYPE_4D ? ColorOf(slc) : nullptr;
}

void* TNKGetPXCL2LutMCTP(const _PXCL2LutSlcInfo* slc)
{
    return slc && slc->type == TNK_LUT_TYPE_MCTP ? slc->record : nullptr;
}

// Points into the record, so it is valid only as long as the slice lives.
const int* TNKGetPXCL2LutDbgDecTable(const _PXCL2LutSlcInfo* slc)
{
    _PXCL2LutColorDataInfo* rec = ColorOf(slc);
    return rec ? rec->dec_table : nullptr;
}

const int* TNKGetPXCL2LutDbgEncTable(const _PXCL2LutSlcInfo* slc)
{
    _PXCL2LutColorDataInfo* rec = ColorOf(slc);
    return rec ? rec->enc_table : nullptr;
}

const int* TNKGetPXCL2LutGridPosTable(const _PXCL2LutSlcInfo* slc)
{
    _PXCL2LutColorDataInfo* rec = ColorOf(slc);
    return rec ? rec->grid_index : nullptr;
}

// Returns 1 on success and 0 on failure, the opposite of the copy function below. ink must be
// 0..11.
int TNKSetPXCL2LUTSlcPatternDitherUpperValue(_PXCL2LutSlcInfo* slc, int value, int ink)
{
    _PXCL2LutColorDataInfo* rec = ColorOf(slc);
    if (!rec || ink < 0 || ink >= 12)
        return 0;
    rec->pd_upper[ink] = value;
    return 1;
}

_PXCL2AdditionalLut* TNK8SetPXCL2LutColorCopyAdditionalLUT(const _PXCL2AdditionalLut* extra, int per_ink,
                                                           const int* multi_duty, const char* marker,
                                                           const _ColorManageInfo* cm, _MemoryManageInfo* mem)
{
    if (!extra || !extra->data || !cm)
        return nullptr;
    // The length must be exactly per_ink entries for each LUT ink: 256 each for 7 inks is 1792.
    // The product is taken in 64 bits so that it cannot wrap into a match.
    if (per_ink < 0 ||
        static_cast<int64_t>(extra->length) != static_cast<int64_t>(per_ink) * TNKGetLutColorNum(cm) ||
        extra->length <= 0) {
        TNKSetErrorInfo(20403);
        return nullptr;
    }
    auto* copy = static_cast<_PXCL2AdditionalLut*>(TNKAllocMem(mem, sizeof(_PXCL2AdditionalLut)));
    if (!copy)
        return nullptr;
    copy->data = static_cast<uint8_t*>(TNKAllocMem(mem, static_cast<uint32_t>(extra->length)));
    copy->length = extra->length;
    // The comma expression copies the data only when the buffer exists and then applies the duty
    // to the copy, leaving the caller's table as it was. Either failure ends in the same clean-up.
    if (!copy->data || (std::memcpy(copy->data, extra->data, static_cast<size_t>(extra->length)),
                        TNKAdjsutDutyAdditionalLUT(copy, multi_duty, marker) != 0)) {
        if (copy->data)
            TNKFreeMem(mem, copy->data);
        TNKFreeMem(mem, copy);
        return nullptr;
    }
    return copy;
}

// Returns 0 on success and 1 on failure. The slice takes over the copy, so the caller keeps
// ownership of extra.
int TNK8SetPXCL2LutSlcCopyAdditionalLUT(_PXCL2LutSlcInfo* slc, const _PXCL2AdditionalLut* extra, int per_ink,
                                        const int* multi_duty, const char* marker, const _ColorManageInfo* cm,
                                        _MemoryManageInfo* mem)
{
    _PXCL2LutColorDataInfo* rec = ColorOf(slc);
    if (!rec)
        return 1;
    _PXCL2AdditionalLut* copy =
        TNK8SetPXCL2LutColorCopyAdditionalLUT(extra, per_ink, multi_duty, marker, cm, mem);
    if (!copy)
        return 1;
    // The old table is released only after the new copy is complete, so a failed call leaves the
    // slice as it was.
    if (rec->additional) {
        TNKFreeMem(mem, rec->additional->data);
        TNKFreeMem(mem, rec->additional);
    }
    rec->additional = copy;
    return 0;
}

// Packs the 256 user colours into node words in LUT ink order. The caller frees the result.
uint32_t* TNKCreatePXCL2LutUserData(const uint8_t* block, uint32_t size, int clear_flag,
                                    const _ColorManageInfo* cm, _MemoryManageInfo* mem)
{
    _UserLutParseInfo user = TNKCreateUserLutParser(block, size);
    const int n = TNKGetLutColorNum(cm);
    if (!user.entries || n < 1 || n > 12)
        return nullptr;
    const int clear = TNKGetLutColorOrder(cm, TNK_COLOR_CLEAR);
    // The block must have been made for the same number of inks, because its columns are taken by
    // position.
    if (user.ink_num != n) {
        TNKSetErrorInfo(6551);
        return nullptr;
    }
    const int words = TNKGetLutUnitSizeU32(n);
    auto* out = static_cast<uint32_t*>(TNKAllocMem(mem, static_cast<uint32_t>(256 * words * 4)));
    if (!out)
        return nullptr;
    int inks[12];
    // Stops at the first entry that does not deliver exactly n inks.
    for (int i = 0; i < 256 && TNKGetUserLutData(&user, i, inks) == n; ++i) {
        if (clear >= 0 && clear < n) {
            // Flag 2 removes the clear ink from every colour, while 4 and 5 keep nothing but the
            // clear ink. Other flags, or a set without that ink, leave the colours as read.
            if (clear_flag == 2)
                inks[clear] = 0;
            else if (clear_flag == 4 || clear_flag == 5)
                for (int k = 0; k < n; ++k)
                    if (k != clear)
                        inks[k] = 0;
        }
        TNKRearrangeLut(out + static_cast<size_t>(i) * words, inks, n);
    }
    return out;
}
