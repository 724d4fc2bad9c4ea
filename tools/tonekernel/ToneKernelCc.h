// Colour-conversion kernel cases ("op":"cc"): a row of one of the kernel tables run over one line
// pair, with LUTs, user recipes and white-print values built from the case.
#pragma once

#include "ToneKernelJson.h"

namespace tonekernel {

// {"ink": [line][ink], "it": [line] or null, "area": [start, end]}; throws Refused.
object ColorConvertCase(const object& o);

} // namespace tonekernel
