// Value part of the SetValue/GetValue trace entries.
#include "TraceFormat.h"

#include "QxrnHost.h"

#include <algorithm>
#include <cstring>

namespace {

const int kRowValues = 16;
const int kMaxRows = 10;

} // namespace

void TraceValues(std::string& out, const void* value, int count, int value_type)
{
    if (value_type == QXRN_TYPE_STR) {
        const char* text = static_cast<const char*>(value);
        if (!text) {
            out += "\t p_value = NULL\n";
            return;
        }
        // The text is bounded by the value count, never read past it.
        out += "\t p_value = ";
        out.append(text, strnlen(text, static_cast<size_t>(std::max(count, 0))));
        out += "\n";
        return;
    }
    if (!value || count <= 0) {
        out += "\t p_value = NULL\n";
        return;
    }
    // Ints for int and boolean values; one byte per element for the byte types.
    const unsigned char* bytes = static_cast<const unsigned char*>(value);
    const bool byteElements = value_type == QXRN_TYPE_UINT8_ARRAY || value_type == QXRN_TYPE_BYTE_ARRAY2;
    out += "\t p_value = ";
    const int shown = std::min(count, kRowValues * kMaxRows);
    for (int i = 0; i < shown; ++i) {
        if (i > 0 && i % kRowValues == 0)
            out += "\n\t\t\t ";
        if (value_type == QXRN_TYPE_UINT8_ARRAY) {
            out += TraceFmt("%02X ", bytes[i]);
        } else if (byteElements) {
            out += TraceFmt("%d ", bytes[i]);
        } else {
            int v;
            std::memcpy(&v, bytes + sizeof v * static_cast<size_t>(i), sizeof v);
            out += TraceFmt("%d ", v);
        }
    }
    out += "\n";
    if (count > shown)
        out += "\t\t\t ...(more data exist)\n";
}
