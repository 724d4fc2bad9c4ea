// Test support: a dither matrix laid out as the kernels read it (thresholds + 8192, each stored row
// continued by the first columns of tile row (r + vertical shift) mod H).
#pragma once

#include <cstdint>
#include <vector>

#include "tnk/TnkBinarize.h"

namespace bnztest {

struct Matrix
{
    std::vector<uint16_t> stored;
    _PXCL2DthDataSingleInfo info{};

    // t: W x H resource thresholds, row-major; stride 0 takes W + 3.
    Matrix(int W, int H, int sh, int sv, const std::vector<int>& t, int stride = 0)
    {
        const int S = stride > 0 ? stride : W + 3;
        stored.resize(static_cast<size_t>(S) * H);
        for (int r = 0; r < H; ++r) {
            for (int c = 0; c < S; ++c) {
                const int rr = c < W ? r : (r + sv) % H;
                const int cc = c < W ? c : (c - W) % W;
                stored[static_cast<size_t>(r) * S + c] =
                    static_cast<uint16_t>(t[rr * W + cc] + TNK_DTH_THRESH_ADDITION);
            }
        }
        info.width = W;
        info.height = H;
        info.shift_h = sh;
        info.shift_v = sv;
        info.data = stored.data();
        info.row = S;
        info.data_bytes = 2;
        info.order = 1;
        info.count = S * H;
    }
    Matrix(const Matrix&) = delete;
    Matrix& operator=(const Matrix&) = delete;
};

} // namespace bnztest
