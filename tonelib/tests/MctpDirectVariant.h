// A six-ink monochrome-tone variant of the sample model written by the model kit, and a plain model
// of how its direct jobs (colour-conversion mode 6) print: the amounts widened to the output, the
// levels spread over 16-bit amounts and the walk over the dither matrix.
#pragma once

#include "KitTone.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace tnktest {
namespace mctpdirect {

constexpr int kInks = 6;
constexpr int kLutOrder[kInks] = {1, 2, 3, 0, 16, 10}; // the LUT colour order of ink set 35
constexpr int kInkSet = 35, kMedia = 8, kIntent = 7;   // media M8, document type MONOTONE
constexpr int kSize = 8;                               // the dither matrix is 8 x 8
constexpr int kShiftH = 4;

// The matrix the variant holds, row after row: a scattered ramp with its eight lowest cells kept
// small, so that the smallest 16-bit amounts print too.
inline std::vector<int> Thresholds()
{
    std::vector<int> t;
    for (int i = 0; i < kSize * kSize; ++i) {
        const int k = (i * 37) % 64;
        t.push_back(k < 8 ? 2 * k : 64 * k);
    }
    return t;
}
// Start offsets by dither-offset order: x addend, y addend.
constexpr int kOffset[kInks][2] = {{0, 0}, {3, 1}, {5, 0}, {6, 2}, {9, 0}, {1, 7}};

inline std::string Ints(const std::vector<int>& v)
{
    std::string s;
    for (int x : v)
        s += (s.empty() ? "" : ", ") + std::to_string(x);
    return s;
}

// The variant: media M8, document type MONOTONE (intent 7), ink set 35, 720 dpi, 1 bit, dither.
inline std::string WriteVariant(KitTone& kit)
{
    kit.AddResource(R"({"id": 100, "kind": "lut", "ink_set": 35, "dim": 3, "grid": 17, "cdbg": [2200, 1800],
        "mdbg": [2200, 1800], "gama": 220,
        "mctp": {"inks": [1, 2, 3, 0, 16, 10], "grid": 256, "gamma": 100, "duty": 1000}})");
    kit.AddResource(R"({"id": 101, "kind": "sml", "colors": [1, 2, 3, 0, 16, 10], "dots": 1, "levels": 256,
        "weights": [100], "dbg": [2200, 1800]})");
    kit.AddResource(R"({"id": 102, "kind": "dither", "bits": 16, "size": 8, "shift": 4, "thresholds": [)" +
                    Ints(Thresholds()) + "]}");
    std::string offsets;
    for (const auto& o : kOffset)
        offsets += std::string(offsets.empty() ? "" : ", ") + "[0, 1, " + std::to_string(o[0]) + ", 0, 1, " +
                   std::to_string(o[1]) + "]";
    kit.AddResource(R"({"id": 103, "kind": "dither_offset", "offsets": [)" + offsets + "]}");
    kit.AddRecord(R"({"DocType": "MONOTONE", "CMM-ID": 100, "media": "M8", "Halftone": "DITHER", "H-RES": 720,
        "V-RES": 720, "OUT_BIT": 1, "ink_set": "35", "Micro": "W720", "SMB-ID": 101, "INK-ID": -1,
        "ubec_dither": 102, "ubec_vinfo": 103, "cDbG0": 2200, "cDbG255": 1800, "mDbg0": 2200, "mDbg255": 1800,
        "subType": [0, 1]})");
    return kit.Write();
}

// The kit's one-size dot rates: grade l lays l x 4080 / 255; with no calibration and every duty at
// 1024 they are the job's levels.
inline int Grade(int l)
{
    return l * 4080 / 255;
}
// Level of a 16-bit amount: 256 steps between neighbouring grades, rounded half away from zero;
// amounts from the last grade's on print as the last grade. An 8-bit amount v is the amount 256 v.
inline int Level16(int a)
{
    a = std::min(a, 65534);
    if (a >= 255 * 256)
        return Grade(255);
    const int e = a >> 8, j = a & 0xFF, diff = Grade(e + 1) - Grade(e);
    return Grade(e) + (diff >= 0 ? (diff * j + 128) / 256 : (diff * j - 128) / 256);
}

// The 1-bit plane of one ink on one printed line: `amounts` holds the line's input pixels, kInks
// 16-bit amounts each, in LUT colour order; `ink` is the ink's LUT position, `order` its
// dither-offset order, e the horizontal expansion and v the line's vertical position.
inline std::vector<uint8_t> ExpectedPlane(const std::vector<int>& amounts, int ink, int order, int e, int v,
                                          size_t bytes)
{
    static const std::vector<int> T = Thresholds();
    std::vector<uint8_t> plane(bytes, 0);
    const int pixels = static_cast<int>(amounts.size()) / kInks;
    const int Y = v + kOffset[order][1];
    for (int x = 0; x < pixels * e; ++x) {
        const int level = Level16(amounts[static_cast<size_t>((x / e) * kInks + ink)]);
        const int X = x + kOffset[order][0];
        const int col = (X + (Y / kSize) * kShiftH) % kSize, row = Y % kSize;
        if (level > T[static_cast<size_t>(row * kSize + col)])
            plane[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
    return plane;
}

} // namespace mctpdirect
} // namespace tnktest
