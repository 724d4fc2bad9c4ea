// Element nesting and element count of XML text, counted without building anything.
//
// The markup is skipped as the property-list parser skips it: comments and CDATA sections to their
// end marks, processing instructions and tags to their end marks outside double-quoted text (the
// parser takes no other quotes), a DOCTYPE with an internal subset to its closing "]>". Whatever the
// parser passes over is never counted, and a stray end tag never takes the count below zero.
#include "XmlDepth.h"

#include "XmlScan.h"

namespace QXMosa {

bool XmlNestingWithin(const char* text, std::size_t size, int limit, std::size_t maxElements)
{
    if (!text)
        return size == 0;
    const detail::XmlScanner scan(text, size);
    std::size_t elements = 0;
    int depth = 0;
    std::size_t i = 0;
    while (i < size) {
        if (text[i] != '<') {
            ++i;
            continue;
        }
        std::size_t next = scan.PastMarkup(i, true);
        if (scan.StartsAt(i, "<![CDATA[")) {
            next = scan.Past(i + 9, "]]>", false);
        } else if (next == i) {
            // A tag (or another declaration): its end is the next '>' outside double quotes.
            const std::size_t end = scan.FirstOf(i + 1, ">");
            if (end == detail::XmlScanner::kNone)
                return false;
            next = end + 1;
            if (text[i + 1] == '/') {
                if (depth > 0)
                    --depth;
            } else if (text[i + 1] != '!' &&
                       (++elements > maxElements || (text[end - 1] != '/' && ++depth > limit))) {
                return false;
            }
        }
        if (next == detail::XmlScanner::kNone || next > size)
            return false;
        i = next;
    }
    return true;
}

} // namespace QXMosa
