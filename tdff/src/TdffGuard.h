// Library glue: raise a code inside an operation, turn whatever was raised into the operation's result.
#pragma once

#include "tdff/TdffError.h"

#include <new>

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

// Runs body; a TdffException becomes its code, no memory TDFF_ERR_ALLOC_MEM, anything else TDFF_ERR_UNKNOWN.
template <class F> TDFF_ERR_CODE Guard(F&& body) noexcept
{
    try {
        return static_cast<TDFF_ERR_CODE>(body());
    } catch (const TdffException& e) {
        return e.GetCode();
    } catch (const std::bad_alloc&) {
        return TDFF_ERR_ALLOC_MEM;
    } catch (...) {
        return TDFF_ERR_UNKNOWN;
    }
}

} // namespace tdff_detail
