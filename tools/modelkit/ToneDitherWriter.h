// Dither matrices given cell by cell, and the UBEC matrix (blocks of 8 or 16 cells, each cell with a
// threshold and a dot order) built from them.
#pragma once

#include "ModelKit.h"

#include <vector>

namespace modelkit {

// The member `thresholds` of r: width x height values 0..4079, row after row.
std::vector<int> GivenThresholds(const Node& r, int width, int height);

// A UBEC dither resource ("dither_ubec"): `width`, `height`, `block` [BW, BH] (4 x 4, 4 x 2 or 2 x 4),
// optional `shift` [H, V], and `thresholds` or, for a square power-of-two matrix, the row-pair ranks.
std::vector<unsigned char> BuildUbecDither(const Node& r);

// Threshold ranks of the kit's generated size x size matrices, whose ranks fill the rows in turn
// (ToneResourceWriter.cpp).
std::vector<int> GeneratedRanks(int size);

} // namespace modelkit
