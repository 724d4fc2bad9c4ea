// What the tone and weave libraries use of the render plug-in: the parameter callback with its
// id and value-type conventions, and the diagnostic log object lent to them.
#pragma once

#include "CLog.h"
#include "QxrnTypes.h"

// Parameter id: (category << 8) | index.
typedef int PARAM_ID;

inline constexpr PARAM_ID QxrnParamId(int category, int index)
{
    return (category << 8) | index;
}

// Value types of a parameter as the callback reports them.
enum : int {
    QXRN_TYPE_SINT32 = 1,        // one int, element size 4
    QXRN_TYPE_BOOL = 2,          // one boolean read through its first byte, element size 1
    QXRN_TYPE_SINT32_ARRAY = -1, // ints, element size 4
    QXRN_TYPE_BYTE_ARRAY2 = -2,  // bytes (known to the callback only)
    QXRN_TYPE_UINT8_ARRAY = -3,  // bytes
    QXRN_TYPE_STR = -4,          // bytes holding a terminated text
};

// The parameter callback: points *value at the live value of `id` in `table`, writes the element
// size and value type, and returns the element count (0 when the parameter is absent or empty).
// Writing through *value changes the parameter in place.
typedef int (*GET_VALUE_FUNC)(void* table, int id, void** value, int* size, int* type);
