// Walk over a tiled dither matrix four thresholds at a time, the column advanced by addition.
#pragma once

#include <cstdint>

#include "tnk/TnkDthData.h"

namespace tnk_detail {

class MatrixWalk
{
public:
    // X, Y: matrix position of the first group (pixel position plus the dither offset), both >= 0.
    MatrixWalk(const _PXCL2DthDataSingleInfo* m, int64_t X, int64_t Y)
        : data_(static_cast<const uint16_t*>(m->data)), w_(m->width), step_(m->shift_v * m->row),
          span_(m->height * m->row)
    {
        col_ = static_cast<int>((X + (Y / m->height) * m->shift_h) % w_);
        base_ = static_cast<int>(((Y + (X / w_) * m->shift_v) % m->height) * m->row);
    }
    // Four consecutive stored thresholds at the current column; then the column moves on by 4.
    const uint16_t* Next4()
    {
        const uint16_t* p = data_ + base_ + col_;
        col_ += 4;
        if (col_ >= w_) {
            col_ -= w_;
            base_ += step_;
            if (base_ >= span_)
                base_ -= span_;
        }
        return p;
    }
    // Whether the next sixteen thresholds lie in one stored row (no move to the next row before the
    // fourth group), and those sixteen: the same thresholds four calls of Next4 give.
    bool Has16() const { return col_ + 12 < w_; }
    const uint16_t* Next16()
    {
        const uint16_t* p = data_ + base_ + col_;
        col_ += 16;
        if (col_ >= w_) {
            col_ -= w_;
            base_ += step_;
            if (base_ >= span_)
                base_ -= span_;
        }
        return p;
    }

private:
    const uint16_t* data_;
    int w_, step_, span_;
    int col_ = 0, base_ = 0;
};

// Bit 12 of (stored threshold - level): 1 when the level lies above the threshold.
inline uint32_t DotBit(uint32_t t, uint32_t level)
{
    return ((t - level) >> 12) & 1u;
}

} // namespace tnk_detail
