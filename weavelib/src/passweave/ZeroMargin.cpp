// Zero-margin answers and position rounding.
#include "ZeroMargin.h"

#include <algorithm>
#include <climits>

namespace wl {

// Rounds to the nearest multiple of `unitRaster`, a tie going up: with unit 4, 9 gives 8, 10 gives
// 12 and -10 gives -8. Unit 0 rounds odd positions up to even instead.
std::int32_t RoundPosition(std::uint32_t unitRaster, std::int32_t position)
{
    // INT32_MAX passes through unchanged; it is odd, so the unit 0 branch would overflow on adding
    // 1.
    if (position == INT32_MAX)
        return position;
    if (unitRaster == 0)
        return position % 2 != 0 ? position + 1 : position;
    const std::int64_t u = unitRaster;
    const std::int64_t p = std::int64_t{position} + u / 2;
    // The double modulo keeps the remainder non-negative, so positions below zero round down to a
    // multiple too, not towards zero.
    const std::int64_t r = p - (((p % u) + u) % u);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(r, INT32_MIN, INT32_MAX));
}

void ZeroMarginStartJob(MLE_INSTANCE_DEF* mle, std::int32_t startRaster, ZEROS_IRAC_INFO* out)
{
    out->Upper = static_cast<std::uint8_t>(MLE_BRSUpper(mle));
    out->Lower = static_cast<std::uint8_t>(MLE_BRSLower(mle));
    out->AutoLower = static_cast<std::uint8_t>(MLE_BRSAutoLower(mle));
    // Automatic lower handling implies the lower flag, even where the engine reports it as 0.
    if (out->AutoLower && out->Lower == 0)
        out->Lower = 1;
    out->StartRaster = startRaster;
    out->CorrectLowerPosition = 0;
    out->PositioningGap = 0;
}

std::int32_t ZeroMarginStartPage(MLE_INSTANCE_DEF* mle, std::int32_t startRaster, std::uint32_t unitRaster,
                                 ZEROS_IRAC_INFO* out)
{
    // Sets the flags and zeroes both positions first, so a failed query below leaves them at 0.
    ZeroMarginStartJob(mle, startRaster, out);
    std::int32_t position = 0;
    std::int32_t gap = 0;
    std::int32_t code = 0;
    if (MLE_IsBRSCalculationMethod(mle)) {
        code = MLE_BRSCorrectLowerPosition(mle, &position);
        if (code == 0)
            code = MLE_BRSPositioningGap(mle, &gap);
    } else {
        std::int32_t first = 0;
        code = MLE_GetHTMaskSwitchingPosition(mle, &first, &position);
    }
    // The head table is rebuilt even after a failed query, whose code then takes precedence over
    // the rebuild's.
    const std::int32_t rebuild = MLE_MakeHeadTable(mle);
    if (code != 0)
        return code;
    out->CorrectLowerPosition = RoundPosition(unitRaster, position);
    out->PositioningGap = gap;
    return rebuild;
}

std::int32_t ZeroMarginSwitching(MLE_INSTANCE_DEF* mle, std::uint32_t unitRaster, std::int32_t positions[2])
{
    const std::int32_t code = MLE_GetHTMaskSwitchingPosition(mle, &positions[0], &positions[1]);
    const std::int32_t rebuild = MLE_MakeHeadTable(mle);
    if (code != 0)
        return code;
    // Without a unit only the second position is rounded, to even, and only with BRS on.
    if (unitRaster != 0) {
        positions[0] = RoundPosition(unitRaster, positions[0]);
        positions[1] = RoundPosition(unitRaster, positions[1]);
    } else if (MLE_BRS(mle)) {
        positions[1] = RoundPosition(0, positions[1]);
    }
    return rebuild;
}

} // namespace wl
