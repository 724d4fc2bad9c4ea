// An independent model of the LUT colour data: the double-gamma tables, the colour adjustment on
// the resource table and the rebuild onto the fixed grids, written from the formulas alone. It
// shares no code with the engine and reads the resource only through the parser's accessors.
#pragma once

#include "tnk/TnkLut.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace lutref {

using U = uint32_t;
using V = std::vector<int64_t>;

// The divisor falls from about 81.6 * a at tone 0 to 81.6 * b at tone 255, where the squared part
// vanishes. With a = b = 100 it stays 8160 and d[i] = 256 * i. The arithmetic is unsigned, so a
// must not be below b, and b must be above 0.
inline std::vector<U> Decode(U a, U b)
{
    std::vector<U> d(256);
    U base = b * 8160 / 100;
    for (U i = 0; i < 256; ++i) {
        U w = (255 - i) * 32;
        d[i] = i * 2088960 / ((a - b) * w / 100 * w / 8160 + base);
    }
    return d;
}

// Inverts Decode by search: e[j] is the smallest s, in 1/32 tone steps, whose decoded value
// reaches 256 * j. s carries over between entries because the target does not fall.
inline std::vector<U> Encode(U a, U b)
{
    std::vector<U> e(257);
    // cap is the decoded value at s = 8160, the top tone; a higher target would push s past 8160
    // and wrap 8160 - s.
    U base = b * 8160 / 100, cap = 532684800 / base, s = 0, v = 0;
    for (U j = 0; j < 256; ++j) {
        U target = std::min<U>(65280 * j / 255, cap);
        for (; v < target;) {
            ++s;
            U w = 8160 - s;
            v = s * 65280 / ((a - b) * w / 100 * w / 8160 + base);
        }
        e[j] = s;
    }
    // Lets EncodeValue read entry x / 256 + 1 when x / 256 is 255.
    e[256] = e[255];
    return e;
}

// Interpolates, then rounds 1/32 steps to a whole tone. For a = b = 100, x = 384 lies halfway
// between 32 and 64: (48 + 16) >> 5 = 2.
inline int EncodeValue(const std::vector<U>& e, U x)
{
    if (x > 0xFFFF)
        x = 0xFFFF;
    U lo = e[x / 256], hi = e[x / 256 + 1];
    return static_cast<int>((lo + ((hi - lo) * (x % 256) >> 8) + 16) >> 5);
}

inline int64_t Cl(int64_t v)
{
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

// Rounds 5000 * ln(p) per prime factor, not once for x: 8 gives 3 * 3466 = 10398, though 5000 *
// ln(8) rounds to 10397. An x of 1 or less gives 0.
inline int Log5000(int x)
{
    int sum = 0;
    for (int p = 2; x > 1; ++p)
        for (; x % p == 0; x /= p)
            sum += static_cast<int>(std::lround(5000.0 * std::log(static_cast<double>(p))));
    return sum;
}

// Curve of one channel: brightness, contrast, then strength and gamma, then the running smoothing.
inline std::vector<int> Curve(int br, int co, int strength, int d, int e)
{
    V t(256);
    for (int i = 0; i < 256; ++i)
        t[i] = i;
    if (br != 0) {
        // Slope in percent: br = 20 gives 125. A br of 100 or -100 would divide by zero.
        int64_t q = br > 0 ? 10000 / (100 - br) : 10000 / (100 + br);
        for (int i = 0; i < 256; ++i) {
            if (br > 0) {
                // A line up to k, then a cubic towards 256 whose factor c makes the slopes agree
                // at k. For br = 20, k = 179 and c = 460; there the line gives 223 and the cubic
                // 224.
                int64_t k = (300 - q) * 256 / (2 * q), c = q * 65536 / (3 * (k - 256) * (k - 256));
                t[i] =
                    i < k ? t[i] * q / 100 : (t[i] - 256) * (t[i] - 256) * (t[i] - 256) * c / 6553600 + 256;
            } else {
                int64_t k = (768 * q - 76800) / (2 * q), c = q * 65536 / (3 * k * k);
                t[i] = i < k ? t[i] * t[i] * t[i] * c / 6553600 : (q * t[i] + (100 - q) * 256) / 100;
            }
            t[i] = Cl(t[i]);
        }
    }
    // Pulls values towards 128: co = -50 turns 0 into 64 and 255 into 191.
    if (co < 0)
        for (auto& v : t)
            v = Cl(((co + 100) * v - 128 * co) / 100);
    if (co > 0) {
        int64_t q = 10000 / (100 - co);
        // A line of slope q through 128 between two cubics that flatten towards the ends: co = 50
        // gives q = 200, k1 = 96, k2 = 160.
        int64_t k1 = (384 * q - 38400) / (2 * q), c1 = q * 65536 / (3 * k1 * k1);
        int64_t k2 = (128 * q + 38400) / (2 * q), c2 = q * 65536 / (3 * (k2 - 256) * (k2 - 256));
        for (int i = 0; i < 256; ++i) {
            int64_t x = t[i];
            t[i] = Cl(i < k1   ? x * x * x * c1 / 6553600
                      : i < k2 ? (q * x + (100 - q) * 128) / 100
                               : (x - 256) * (x - 256) * (x - 256) * c2 / 6553600 + 256);
        }
    }
    std::vector<int> g(256);
    for (int i = 0; i < 256; ++i)
        g[i] = i;
    if (d != e) {
        // The ratio d / e, cut to whole percent, in 1/2048 units: 180 over 220 gives 81, then
        // 1658.
        int64_t o = d * 100 / e * 2048 / 100;
        for (int i = 1; i < 255; ++i) {
            int c = 1;
            // c takes odd values, so c / 2 is the first level whose upper half step passes the
            // power curve. 27706 equals Log5000(255), which ties the curve to the top end.
            while (c < 511 && !(2048 * Log5000(c) + 27706 * o - 63855256 > o * Log5000(i)))
                c += 2;
            g[i] = static_cast<int>(Cl(c / 2));
        }
    }
    for (int i = 0; i < 256; ++i)
        t[i] = Cl(t[i] + strength + g[i] - i);
    // Must run upwards in place: t[i - 1] is already smoothed, t[i + 1] is not. Both ends keep
    // their values, and an identity curve stays unchanged.
    for (int i = 1; i < 255; ++i)
        t[i] = (t[i - 1] + t[i] + t[i + 1]) / 3;
    return std::vector<int>(t.begin(), t.end());
}

struct Table
{
    int dim = 0, g = 0, n = 0;
    std::vector<int> grid;
    std::vector<uint8_t> nodes; // node-major, n bytes each
    // The first axis varies slowest. With g = 17 and n = 6, node {1, 2, 3} is index 326, and its
    // ink 2 is byte 1958.
    uint8_t at(const int* c, int ink) const
    {
        size_t idx = 0;
        for (int k = 0; k < dim; ++k)
            idx = idx * g + c[k];
        return nodes[idx * n + ink];
    }
};

inline Table Read(const _LutResParseInfo* p)
{
    Table t;
    t.dim = TNKGetLutColorDimension(p);
    t.g = TNKGetLutColorGridNum(p);
    t.n = TNKGetLutColorInkNum(p);
    for (int i = 0; i < t.g; ++i)
        t.grid.push_back(TNKGetLutColorGridPos(p, i));
    size_t count = 1;
    for (int k = 0; k < t.dim; ++k)
        count *= t.g;
    t.nodes.resize(count * t.n);
    for (size_t i = 0; i < count; ++i) {
        // Splits i with the last axis fastest, the order Table::at relies on.
        int c[4];
        size_t r = i;
        for (int k = t.dim - 1; k >= 0; --k) {
            c[k] = static_cast<int>(r % t.g);
            r /= t.g;
        }
        if (t.dim == 3)
            TNKGetLutColor3dLut(p, c[0], c[1], c[2], 0, -1, &t.nodes[i * t.n]);
        else
            TNKGetLutColor4dLut(p, c[0], c[1], c[2], c[3], 0, -1, &t.nodes[i * t.n]);
    }
    return t;
}

// The defaults change nothing: gamma -1 keeps the table's own gamma and duty 1024 is a factor of
// one. r, g and b are the per-channel strengths given to Curve.
struct Adjust
{
    int gamma = -1, brightness = 0, contrast = 0, saturation = 0, r = 0, g = 0, b = 0;
    int duty = 1024;
};

// The adjusted 3D resource table: curves, saturation, tetrahedral re-sampling, then the duty.
inline Table Adjusted(const Table& in, int lutGamma, const Adjust& a)
{
    // Results go to a copy, because later nodes still interpolate between unadjusted neighbours in
    // the input.
    Table out = in;
    if (in.dim == 3) {
        int d = a.gamma == -1 ? lutGamma : a.gamma;
        std::vector<int> curve[3] = {Curve(a.brightness, a.contrast, a.r, d, lutGamma),
                                     Curve(a.brightness, a.contrast, a.g, d, lutGamma),
                                     Curve(a.brightness, a.contrast, a.b, d, lutGamma)};
        for (int i = 0; i < in.g; ++i)
            for (int j = 0; j < in.g; ++j)
                for (int k = 0; k < in.g; ++k) {
                    // The two end corners skip curves and saturation, but the duty below still
                    // scales them.
                    if ((i | j | k) == 0 || (i == in.g - 1 && j == in.g - 1 && k == in.g - 1))
                        continue;
                    int x[3] = {in.grid[i], in.grid[j], in.grid[k]};
                    if (a.saturation && !(x[0] == x[1] && x[1] == x[2])) {
                        // m is the smallest channel, which stays put while the others move away
                        // from it. Saturation 50 turns {100, 40, 60} into {130, 40, 70}.
                        int m = x[0] <= x[1] && x[0] <= x[2] ? 0 : x[1] <= x[2] ? 1 : 2;
                        int f = 100 + (m == 2 ? a.saturation * 80 / 100 : a.saturation);
                        for (int c = 0; c < 3; ++c)
                            if (c != m)
                                x[c] = std::min(255, x[m] + (x[c] - x[m]) * f / 100);
                    }
                    int lo[3], f[3], K = 0;
                    for (int c = 0; c < 3; ++c) {
                        x[c] = curve[c][x[c]];
                        int u = 1;
                        // A value on a grid point takes the cell below it with a full fraction, so
                        // lo + 1 stays inside the table. The last grid position must not be below
                        // the curve's output.
                        while (in.grid[u] < x[c])
                            ++u;
                        lo[c] = u - 1;
                        int w = in.grid[u] - in.grid[u - 1];
                        if (c == 0)
                            K = w;
                        // Rescales to axis 0's cell width K so that fractions from cells of
                        // unequal width compare; axis 0 must therefore come first.
                        f[c] = c == 0 ? x[0] - in.grid[u - 1]
                                      : static_cast<int>(U(K) * U(x[c] - in.grid[u - 1]) / U(w));
                    }
                    int o[3] = {0, 1, 2};
                    // Stepping along the largest fraction first picks the tetrahedron; the four
                    // corner weights add up to K.
                    std::stable_sort(o, o + 3, [&](int p, int q) { return f[p] > f[q]; });
                    int c0[3] = {lo[0], lo[1], lo[2]}, c1[3], c2[3], c3[3];
                    std::copy(c0, c0 + 3, c1);
                    c1[o[0]]++;
                    std::copy(c1, c1 + 3, c2);
                    c2[o[1]]++;
                    std::copy(c2, c2 + 3, c3);
                    c3[o[2]]++;
                    for (int ink = 0; ink < in.n; ++ink)
                        out.nodes[((size_t(i) * in.g + j) * in.g + k) * in.n + ink] = static_cast<uint8_t>(
                            (U(K - f[o[0]]) * in.at(c0, ink) + U(f[o[0]] - f[o[1]]) * in.at(c1, ink) +
                             U(f[o[1]] - f[o[2]]) * in.at(c2, ink) + U(f[o[2]]) * in.at(c3, ink)) /
                            U(K));
                }
        // Rounds to nearest: duty 512 turns 101 into 51. A 4D table leaves here unchanged, as
        // Rebuild applies its duty to the inputs.
        if (a.duty != 1024)
            for (auto& v : out.nodes)
                v = static_cast<uint8_t>(std::min<int64_t>(255, (int64_t(a.duty) * v + 512) >> 10));
    }
    return out;
}

// The rebuilt table as packed words, G points per axis at the given input values.
inline std::vector<U> Rebuild(const Table& t, const std::vector<int>& target, int duty, U da, U db)
{
    std::vector<U> dec = Decode(da, db), enc = Encode(da, db);
    int last = t.g - 1;
    auto coord = [&](int x, int& cell, int& frac) {
        // The top input takes the last cell at full weight, which keeps the search below from
        // running off the grid.
        if (x >= 255) {
            cell = last - 1;
            frac = 128;
            return;
        }
        int i = 0;
        while (t.grid[i + 1] <= x)
            ++i;
        int w = t.grid[i + 1] - t.grid[i];
        // Position in 1/128 cells, rounded: x = 20 in a cell from 16 to 32 at i = 1 gives k = 160,
        // so cell 1, fraction 32.
        int k = 128 * i + ((x - t.grid[i]) * 128 + w / 2) / w;
        cell = k >> 7;
        frac = k & 127;
    };
    // Tetrahedral sum of axes 0-2 at cells c, fractions f, with axis 3 fixed to c3 (4D only).
    auto tetra = [&](const int* c, const int* f, int c3, int ink) {
        int o[3] = {0, 1, 2};
        std::stable_sort(o, o + 3, [&](int p, int q) { return f[p] > f[q]; });
        int p[4] = {c[0], c[1], c[2], c3};
        U w[4] = {U(128 - f[o[0]]), U(f[o[0]] - f[o[1]]), U(f[o[1]] - f[o[2]]), U(f[o[2]])};
        // Mixes decoded values, not stored bytes; the weights total 128.
        U sum = w[0] * dec[t.at(p, ink)];
        for (int s = 0; s < 3; ++s) {
            p[o[s]]++;
            sum += w[s + 1] * dec[t.at(p, ink)];
        }
        return sum;
    };
    const int G = static_cast<int>(target.size()), words = (t.n + 3) / 4;
    // Inks 1 and 2 swap byte places within a word; with six inks, ink 5 sits at bit 16 of the
    // second word.
    const int shift[4] = {0, 16, 8, 24};
    size_t total = 1;
    for (int k = 0; k < t.dim; ++k)
        total *= G;
    std::vector<U> out(total * words, 0);
    for (size_t node = 0; node < total; ++node) {
        int in[4];
        size_t r = node;
        for (int k = t.dim - 1; k >= 0; --k) {
            in[k] = target[r % G];
            r /= G;
        }
        int64_t over = 0;
        bool above = false;
        if (t.dim == 4)
            for (int k = 0; k < 4; ++k) {
                in[k] = (duty * in[k] + 512) >> 10;
                if (in[k] > 255) {
                    over += int64_t(in[k] - 255) * (in[k] - 255);
                    in[k] = 255;
                    above = true;
                }
            }
        // Corrects the floating-point root to the exact integer floor. Excesses of 3 and 4 give
        // over = 25 and q = 5.
        int64_t q = static_cast<int64_t>(std::sqrt(static_cast<double>(over)));
        while (q * q > over)
            --q;
        while ((q + 1) * (q + 1) <= over)
            ++q;
        int c[4], f[4];
        for (int k = 0; k < t.dim; ++k)
            coord(in[k], c[k], f[k]);
        for (int ink = 0; ink < t.n; ++ink) {
            int v;
            if (t.dim == 3)
                v = EncodeValue(enc, tetra(c, f, 0, ink) >> 7);
            else {
                // The fourth axis blends two sums that each carry a factor of 128, hence the shift
                // by 14.
                uint64_t lo = tetra(c, f, c[3], ink), hi = tetra(c, f, c[3] + 1, ink);
                v = EncodeValue(enc, static_cast<U>((hi * f[3] + lo * (128 - f[3])) >> 14));
                // Clipped excess returns as extra ink on these positions: q = 5 raises 200 to 203.
                if (above && (t.n == 4 || ink == 0 || ink == 2 || ink == 4 || ink == 5))
                    v = static_cast<int>(std::min<int64_t>(255, int64_t(v) * (q + 255) / 255));
            }
            out[node * words + ink / 4] |= U(v & 255) << shift[ink % 4];
        }
    }
    return out;
}

} // namespace lutref
