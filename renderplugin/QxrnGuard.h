// The plug-in's guarded calls: one place that turns exceptions into results. A thrown exception
// that carries a code gives that code, running out of memory the memory code, anything else the
// unknown code. Entry points and cleanup-on-failure blocks run their body through one of these.
#pragma once

#include "QxrnTypes.h"
#include "lw/Guard.h"
#include "tdff/TdffError.h"

#include <utility>

// Plug-in calls that return an error word.
inline constexpr lw::GuardCodes<int> kQxrnGuardCodes{QXRN_ERR_MEMORY, QXRN_ERR_UNKNOWN};
// Print-mode index readers, which return TDFF codes.
inline constexpr lw::GuardCodes<TDFF_ERR_CODE> kPmiGuardCodes{TDFF_ERR_ALLOC_MEM, TDFF_ERR_UNKNOWN};

// body() returns an error word; a QxrnException gives its word. *threw as for lw::Guarded.
template <class Body> int QxrnGuarded(Body&& body, bool* threw = nullptr) noexcept
{
    return lw::Guarded<int, QxrnException>(kQxrnGuardCodes, std::forward<Body>(body), threw);
}

// body() returns a TDFF code; a TdffException gives its code. *threw as for lw::Guarded.
template <class Body> TDFF_ERR_CODE PmiGuarded(Body&& body, bool* threw = nullptr) noexcept
{
    return lw::Guarded<TDFF_ERR_CODE, TdffException>(kPmiGuardCodes, std::forward<Body>(body), threw);
}
