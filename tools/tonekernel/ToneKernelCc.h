// Colour-conversion kernel cases ("op":"cc"): a row of one of the kernel tables run over one line
// pair, with LUTs, user recipes and white-print values built from the case; "upper" (two sets of
// 12 pattern-dither upper values) and "clear" (the clear position) for the pattern-dither and
// under-white tables.
#pragma once

#include "ToneKernelJson.h"

namespace tonekernel {

// {"ink": [line][ink], "it": [line] or null, "area": [start, end]}; throws Refused.
object ColorConvertCase(const object& o);

} // namespace tonekernel
