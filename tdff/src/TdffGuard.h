// Library glue: raise a code inside an operation, turn whatever was raised into the operation's result.
#pragma once

#include "lw/Guard.h"
#include "tdff/TdffError.h"

#include <utility>

namespace tdff_detail {

[[noreturn]] inline void Throw(TDFF_ERR_CODE code)
{
    throw TdffException(code);
}

inline void Check(TDFF_ERR_CODE code)
{
    if (code != 0)
        throw TdffException(code);
}

// What a guarded operation returns for no memory and for anything it does not recognise.
inline constexpr lw::GuardCodes<TDFF_ERR_CODE> kGuardCodes{TDFF_ERR_ALLOC_MEM, TDFF_ERR_UNKNOWN};

// Runs body; a TdffException becomes its code, no memory TDFF_ERR_ALLOC_MEM, anything else TDFF_ERR_UNKNOWN.
template <class F> TDFF_ERR_CODE Guard(F&& body) noexcept
{
    return lw::Guarded<TDFF_ERR_CODE, TdffException>(kGuardCodes, std::forward<F>(body));
}

} // namespace tdff_detail
