// Names of the TDFF result codes and the element-size table.
#include "tdff/TdffError.h"
#include "tdff/TdffAccess.h"

const char* TdffErrorName(TDFF_ERR_CODE code)
{
    static const struct
    {
        TDFF_ERR_CODE code;
        const char* name;
    } kNames[] = {
        {TDFF_ERR_SUCCESS, ""},
        {TDFF_ERR_FILE, "TDFF_ERR_FILE"},
        {TDFF_ERR_FILE_OPEN, "TDFF_ERR_FILE_OPEN"},
        {TDFF_ERR_FILE_READ, "TDFF_ERR_FILE_READ"},
        {TDFF_ERR_FILE_WRITE, "TDFF_ERR_FILE_WRITE"},
        {TDFF_ERR_ALLOC_MEM, "TDFF_ERR_ALLOC_MEM"},
        {TDFF_ERR_MEMORY_ACCESS, "TDFF_ERR_MEMORY_ACCESS"},
        {TDFF_ERR_PARAM, "TDFF_ERR_PARAM"},
        {TDFF_ERR_INSUFFICENT_BUFFER, "TDFF_ERR_INSUFFICENT_BUFFER"},
        {TDFF_ERR_NOTSUPPORT, "TDFF_ERR_NOTSUPPORT"},
        {TDFF_ERR_UNKNOWN, "TDFF_ERR_UNKNOWN"},
    };
    for (const auto& n : kNames)
        if (n.code == code)
            return n.name;
    return "TDFF_ERR_UNKNOWN";
}

// Constant-initialised, so no document ever writes it and threads never race on it.
const uint32_t g_ulTypeSizeTable[100] = {
    0, 1,  1, 2, 2, 4, 4, 0, 0, 0, // 1-6: 8-, 16-, 32-bit
    0, 0,  0, 0, 0, 0, 0, 0, 0, 0, //
    0, 0,  0, 0, 0, 8, 8, 0, 0, 0, // 25, 26: rationals
    0, 0,  0, 0, 0, 0, 0, 0, 0, 0, //
    0, 0,  0, 0, 0, 0, 0, 0, 0, 0, //
    0, 1,  0, 0, 0, 0, 0, 0, 0, 0, // 51: text
    0, 12, 0, 0, 0, 0, 0, 0, 0, 0, // 61: date
    0, 1,  0, 0, 0, 0, 0, 0, 0, 0, // 71: nested directory
    0, 0,  0, 0, 0, 0, 0, 0, 0, 0, //
    0, 0,  0, 0, 0, 0, 0, 0, 0, 1, // 99: raw bytes
};
