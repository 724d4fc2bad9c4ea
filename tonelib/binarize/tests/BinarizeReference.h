// Plain per-pixel models of the binarization kernels: thresholds from the unpadded tile, spreads as
// (cell, n/32) lists written in the notation of the weight tables, no window and no byte walk.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace bnztest {

// Level tables: 1-bit one level per grade, 2-bit running sums L0 >= L1 >= L2; base > 0 lifts L[0].
inline std::vector<uint32_t> RandomLevels(std::mt19937& rng, int bits, uint32_t base, int grades = 256)
{
    std::vector<uint32_t> L(static_cast<size_t>(bits == 1 ? grades : 3 * grades));
    const int step = grades / 256 ? grades / 256 : 1;
    for (int v = 0; v < grades; ++v) {
        const uint32_t top = std::min<uint32_t>(4080, base + v / step * 16 + rng() % 16);
        if (bits == 1) {
            L[v] = top;
        } else {
            const uint32_t l1 = rng() % (top + 1), l2 = rng() % (l1 + 1);
            L[3 * v] = top;
            L[3 * v + 1] = l1;
            L[3 * v + 2] = l2;
        }
    }
    return L;
}

struct Tile
{
    int W, H, sh, sv;
    std::vector<int> t; // resource thresholds, row-major
};

// Threshold of pixel x for a line whose first byte (P pixels) holds pixel start.
inline int RefThreshold(const Tile& m, const int off[2], int P, int start, int x, int v)
{
    const int64_t b0 = start / P;
    const int64_t X0 = b0 * P + off[0];
    const int64_t Y = int64_t(v) + off[1];
    const int64_t c0 = (X0 + (Y / m.H) * m.sh) % m.W;
    const int64_t r0 = (Y + (X0 / m.W) * m.sv) % m.H;
    const int64_t group = (x - b0 * P) / 4;
    int64_t col = c0 + 4 * group;
    int64_t row = (r0 + (col / m.W) * m.sv) % m.H;
    col = col % m.W + x % 4;
    if (col >= m.W) {
        col -= m.W;
        row = (row + m.sv) % m.H;
    }
    return m.t[static_cast<size_t>(row * m.W + col)];
}

inline unsigned GetCode(const std::vector<uint8_t>& out, int bits, int x)
{
    const int P = 8 / bits;
    return (out[x / P] >> (8 - bits * (x % P + 1))) & ((1u << bits) - 1);
}

inline void PutCode(std::vector<uint8_t>& out, int bits, int x, unsigned code)
{
    const int P = 8 / bits;
    const int sh = 8 - bits * (x % P + 1);
    const unsigned mask = ((1u << bits) - 1) << sh;
    out[x / P] = static_cast<uint8_t>((out[x / P] & ~mask) | (code << sh));
}

// Ordered dither: pixels before start in its byte keep their codes, the rest of the last byte is cleared.
// A sample addresses grade min(sample << shift, last).
inline void RefDither(std::vector<uint8_t>& out, int bits, bool zeroSkip,
                      const std::vector<uint32_t>& samples, const std::vector<uint32_t>& L, const Tile& m,
                      const int off[2], int start, int count, int v, int shift = 0, uint32_t last = 255)
{
    const int P = 8 / bits;
    const int b0 = start / P, b1 = (start + count + P - 1) / P;
    for (int x = b0 * P; x < b1 * P; ++x) {
        unsigned code = 0;
        if (x >= start && x < start + count) {
            const int g = x - x % 4;
            const bool empty =
                samples[g] == 0 && samples[g + 1] == 0 && samples[g + 2] == 0 && samples[g + 3] == 0;
            if (!(zeroSkip && empty)) {
                const int T = RefThreshold(m, off, P, start, x, v);
                const uint32_t s = std::min<uint32_t>(samples[x] << shift, last);
                if (bits == 1) {
                    code = L[s] > uint32_t(T);
                } else {
                    for (int j = 0; j < 3; ++j)
                        code += L[3 * s + j] > uint32_t(T);
                }
            }
        } else if (x < start) {
            continue;
        }
        PutCode(out, bits, x, code);
    }
}

// One class of a spread: next-line and this-line (offset, n/32) pairs.
struct RefClass
{
    std::vector<std::pair<int, int>> next, cur;
};

// "N-4..N-1 3, N0 4 | C1 4, C2..C4 3": ranges of next-line (N) and this-line (C) pixels with n/32 each.
inline RefClass ParseClass(const std::string& text)
{
    RefClass c;
    std::string t = text;
    for (char& ch : t)
        ch = ch == '|' ? ',' : ch;
    std::stringstream all(t);
    std::string item;
    while (std::getline(all, item, ',')) {
        std::stringstream is(item);
        std::string cells;
        int n = 0;
        is >> cells >> n;
        const bool next = cells[0] == 'N';
        int from = 0, to = 0;
        const size_t dots = cells.find("..");
        from = std::stoi(cells.substr(1, dots == std::string::npos ? std::string::npos : dots - 1));
        to = dots == std::string::npos ? from : std::stoi(cells.substr(dots + 3));
        for (int d = from; d <= to; ++d)
            (next ? c.next : c.cur).push_back({d, n});
    }
    return c;
}

// Classes in the order 0, 4, F0, 3, 2, 1.
using RefSpread = std::vector<RefClass>;

inline int RefShare(int e, int n)
{
    int w = 0;
    for (int b = 3; b >= 0; --b) {
        if (n & (1 << b))
            w += e >> (5 - b);
    }
    return w;
}

struct EdCase
{
    int bits, set; // set: 0 SML, 1 ML, 2 L
    const RefSpread* spread;
};

// Hybrid error diffusion of one line on a full error row (pixel x at cell 30 + x).
inline void RefEd(std::vector<uint8_t>& out, std::vector<int>& row, const EdCase& k,
                  const std::vector<uint8_t>& s, const std::vector<uint32_t>& L, const int* thr,
                  const Tile& m, const int off[2], int start, int count, int v)
{
    if (count <= 0)
        return;
    const int P = 8 / k.bits;
    const int M = 30;
    const std::vector<int> orig = row;
    std::vector<int> cur = row, nxt(row.size(), 0), direct(row.size(), 0);
    const int last = start + count - 1;
    for (int x = start; x <= last; ++x) {
        const int T = RefThreshold(m, off, P, start, x, v);
        int e = cur[M + x];
        unsigned code = 0;
        bool placed = false;
        int table = 0;
        uint32_t H;
        if (k.bits == 1) {
            H = L[s[x]];
            table = H > uint32_t(T);
        } else {
            int c = 0;
            for (int j = 0; j < 3; ++j)
                c += L[3 * s[x] + j] > uint32_t(T);
            H = L[3 * s[x] + k.set];
            if (s[x] != 0 && k.set == 0 && c >= 2) {
                code = c;
            } else if (s[x] != 0 && k.set == 1 && c == 3) {
                code = 3;
            } else {
                table = s[x] != 0 && c == k.set + 1;
            }
            placed = code != 0;
        }
        const int A = H < 8 ? 0 : int(4 * H);
        e += A;
        if (!placed && thr[table * 256 + (A + 32) / 64] < e) {
            placed = true;
            code = k.bits == 1 ? 1 : k.set + 1;
        }
        if (placed)
            e -= 16320;
        PutCode(out, k.bits, x, code);
        const bool expected = A >= 8192;
        const int B = expected ? 16320 - A : A;
        int cls;
        if (B == 0)
            cls = 0;
        else if (B >= 577)
            cls = 1;
        else if (placed == expected)
            cls = 2;
        else if (B >= 321)
            cls = 3;
        else if (B >= 129)
            cls = 4;
        else
            cls = 5;
        const RefClass& c = (*k.spread)[cls];
        for (auto [d, n] : c.next)
            nxt[M + x + d] += RefShare(e, n);
        for (auto [d, n] : c.cur) {
            cur[M + x + d] += RefShare(e, n);
            if (d >= 3)
                direct[M + x + d] += RefShare(e, n);
        }
    }
    for (int i = 0; i < int(row.size()); ++i) {
        const int x = i - M;
        if (x < start - 3)
            row[i] = orig[i] + nxt[i];
        else if (x <= last)
            row[i] = nxt[i];
        else
            row[i] = orig[i] + direct[i];
    }
    // Bytes of the range are written whole: bits outside the range are 0.
    for (int x = (start / P) * P; x < start; ++x)
        PutCode(out, k.bits, x, 0);
    for (int x = last + 1; x % P != 0; ++x)
        PutCode(out, k.bits, x, 0);
}

} // namespace bnztest
