// Text and XML lists written by some editors start with a UTF-8 byte-order mark. It is no part of the
// list's first line or element: every reader of such a list steps over it here.
#pragma once

#include <cstddef>
#include <cstring>

namespace lw {

// 3 when text starts with the UTF-8 byte-order mark EF BB BF, else 0.
inline std::size_t ByteOrderMarkLength(const char* text, std::size_t size)
{
    return text != nullptr && size >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
}

} // namespace lw
