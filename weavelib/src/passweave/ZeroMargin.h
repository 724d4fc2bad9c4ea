// Zero-margin answers of the scheduling engine, given by the pass-weave core and by the band
// transform with the logic engine.
#pragma once

#include "Irac.h"
#include "Mle.h"

#include <cstdint>

namespace wl {

// The rounding of positions by the unit raster: the nearest multiple of it; without one (0) an odd
// position is raised by 1. INT32 maximum (no position) stays.
std::int32_t RoundPosition(std::uint32_t unitRaster, std::int32_t position);

// Upper, Lower (1 when only AutoLower is set), AutoLower and the start raster.
void ZeroMarginStartJob(MLE_INSTANCE_DEF* mle, std::int32_t startRaster, ZEROS_IRAC_INFO* out);
// The start-job values and the corrected lower position (rounded) with the positioning gap; the
// engine's head table is rebuilt for the current pass afterwards.
std::int32_t ZeroMarginStartPage(MLE_INSTANCE_DEF* mle, std::int32_t startRaster, std::uint32_t unitRaster,
                                 ZEROS_IRAC_INFO* out);
// Both halftone mask switching positions, rounded (without a unit raster only the end, and only
// with the zero-margin mode on).
std::int32_t ZeroMarginSwitching(MLE_INSTANCE_DEF* mle, std::uint32_t unitRaster, std::int32_t positions[2]);

} // namespace wl
