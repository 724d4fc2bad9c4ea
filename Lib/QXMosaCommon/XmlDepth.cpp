// Element nesting of XML text, counted without building anything.
#include "XmlDepth.h"

#include <cstring>

namespace QXMosa {

namespace {

// The position just past the first occurrence of end at or after from; size when absent.
std::size_t Past(const char* text, std::size_t size, std::size_t from, const char* end)
{
    const std::size_t n = std::strlen(end);
    for (std::size_t i = from; i + n <= size; ++i)
        if (std::memcmp(text + i, end, n) == 0)
            return i + n;
    return size + 1;
}

bool StartsAt(const char* text, std::size_t size, std::size_t at, const char* what)
{
    const std::size_t n = std::strlen(what);
    return at + n <= size && std::memcmp(text + at, what, n) == 0;
}

} // namespace

bool XmlNestingWithin(const char* text, std::size_t size, int limit)
{
    if (!text)
        return size == 0;
    int depth = 0;
    std::size_t i = 0;
    while (i < size) {
        if (text[i] != '<') {
            ++i;
            continue;
        }
        std::size_t next;
        if (StartsAt(text, size, i, "<!--"))
            next = Past(text, size, i + 4, "-->");
        else if (StartsAt(text, size, i, "<![CDATA["))
            next = Past(text, size, i + 9, "]]>");
        else if (StartsAt(text, size, i, "<?"))
            next = Past(text, size, i + 2, "?>");
        else {
            // A tag: its end is the next '>' outside quotes.
            char quote = 0;
            next = size + 1;
            for (std::size_t j = i + 1; j < size; ++j) {
                if (quote) {
                    if (text[j] == quote)
                        quote = 0;
                } else if (text[j] == '"' || text[j] == '\'') {
                    quote = text[j];
                } else if (text[j] == '>') {
                    next = j + 1;
                    break;
                }
            }
            if (next > size)
                return false;
            if (text[i + 1] == '/')
                --depth;
            else if (text[i + 1] != '!' && text[next - 2] != '/' && ++depth > limit)
                return false;
        }
        if (next > size)
            return false;
        i = next;
    }
    return true;
}

} // namespace QXMosa
