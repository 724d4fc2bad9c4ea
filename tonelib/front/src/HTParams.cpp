// Parameter reads of the tone context.
#include "HTParams.h"

#include <cstring>

namespace htf {

// Reads element i whatever its stored width. Absent data, an index outside 0 to count - 1 and an
// unsupported element size all give 0, so callers can't tell these from a stored 0.
int ParamView::at(int i) const
{
    if (!data || i < 0 || i >= count)
        return 0;
    const auto* p = static_cast<const unsigned char*>(data);
    switch (size) {
    case 1:
        // Boolean, byte-array and text values widen unsigned, other one-byte types signed: the
        // byte 0xFF reads as 255 or as -1.
        return type == QXRN_TYPE_BOOL || type == QXRN_TYPE_UINT8_ARRAY || type == QXRN_TYPE_STR
                   ? p[i]
                   : static_cast<signed char>(p[i]);
    case 2: {
        int16_t v;
        // Copied bytewise because the caller's pointer need not be aligned for the element type.
        std::memcpy(&v, p + 2 * static_cast<size_t>(i), 2);
        return v;
    }
    case 4: {
        int32_t v;
        std::memcpy(&v, p + 4 * static_cast<size_t>(i), 4);
        return v;
    }
    default:
        return 0;
    }
}

int64_t ParamView::bytes() const
{
    if (!data || count <= 0 || size <= 0)
        return 0;
    // Widened before multiplying, so a large count can't overflow an int.
    return static_cast<int64_t>(count) * size;
}

ParamView ParamSource::Get(int id) const
{
    ParamView v;
    if (!valid())
        return v;
    void* value = nullptr;
    int size = 0, type = 0;
    const int count = m_fn(m_table, id, &value, &size, &type);
    if (!value || count <= 0)
        return v;
    v.data = value;
    v.count = count;
    v.size = size;
    v.type = type;
    return v;
}

bool ParamSource::Int(int id, int* value) const
{
    const ParamView v = Get(id);
    if (!v.present())
        return false;
    *value = v.at(0);
    return true;
}

int ParamSource::Ints(int id, int* out, int max) const
{
    const ParamView v = Get(id);
    if (!v.present())
        return 0;
    // Refused before anything is written, so out never holds part of a list.
    if (v.count > max)
        return -1;
    for (int i = 0; i < v.count; ++i)
        out[i] = v.at(i);
    return v.count;
}

bool ParamSource::Text(int id, std::optional<std::string>* out) const
{
    out->reset();
    const ParamView v = Get(id);
    if (!v.present())
        return true;
    const int64_t n = v.bytes();
    const char* s = static_cast<const char*>(v.data);
    // The search stops at the value's end, so an unterminated text is not overrun.
    const size_t len = strnlen(s, static_cast<size_t>(n));
    if (len > kMaxText)
        return false;
    out->emplace(s, len);
    return true;
}

} // namespace htf
