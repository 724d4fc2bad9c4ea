// Element nesting of XML text, counted without building anything.
//
// The markup is skipped as the property-list parser skips it: comments and CDATA sections to their
// end marks, processing instructions and tags to their end marks outside double-quoted text (the
// parser takes no other quotes), a DOCTYPE with an internal subset to its closing "]>". Whatever the
// parser passes over is never counted, and a stray end tag never takes the count below zero.
#include "XmlDepth.h"

#include <cstring>

namespace QXMosa {

namespace {

class Scanner
{
public:
    Scanner(const char* text, std::size_t size) : text_(text), size_(size) {}

    bool StartsAt(std::size_t at, const char* what) const
    {
        const std::size_t n = std::strlen(what);
        return at <= size_ && size_ - at >= n && std::memcmp(text_ + at, what, n) == 0;
    }

    // The position just past the first end at or after from; with quoted, double-quoted text is passed
    // over whole. Past the size when absent.
    std::size_t Past(std::size_t from, const char* end, bool quoted) const
    {
        for (std::size_t i = from; i < size_; ++i) {
            if (quoted && text_[i] == '"') {
                i = ClosingQuote(i);
                if (i >= size_)
                    return kNone;
                continue;
            }
            if (StartsAt(i, end))
                return i + std::strlen(end);
        }
        return kNone;
    }

    // The first of the characters at or after from outside double-quoted text.
    std::size_t FirstOf(std::size_t from, const char* chars) const
    {
        for (std::size_t i = from; i < size_; ++i) {
            if (text_[i] == '"') {
                i = ClosingQuote(i);
                if (i >= size_)
                    return kNone;
            } else if (std::strchr(chars, text_[i]) != nullptr && text_[i] != '\0') {
                return i;
            }
        }
        return kNone;
    }

    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

private:
    std::size_t ClosingQuote(std::size_t open) const
    {
        const void* close = std::memchr(text_ + open + 1, '"', size_ - open - 1);
        return close ? static_cast<std::size_t>(static_cast<const char*>(close) - text_) : kNone;
    }

    const char* text_;
    std::size_t size_;
};

} // namespace

bool XmlNestingWithin(const char* text, std::size_t size, int limit)
{
    if (!text)
        return size == 0;
    const Scanner scan(text, size);
    int depth = 0;
    std::size_t i = 0;
    while (i < size) {
        if (text[i] != '<') {
            ++i;
            continue;
        }
        std::size_t next;
        if (scan.StartsAt(i, "<!--")) {
            next = scan.Past(i + 4, "-->", false);
        } else if (scan.StartsAt(i, "<![CDATA[")) {
            next = scan.Past(i + 9, "]]>", false);
        } else if (scan.StartsAt(i, "<?")) {
            next = scan.Past(i + 2, "?>", true);
        } else if (scan.StartsAt(i, "<!DOCTYPE")) {
            // Ends at its first '>', or with an internal subset at the "]>" after its '['.
            const std::size_t mark = scan.FirstOf(i + 9, "[>");
            if (mark == Scanner::kNone)
                return false;
            next = text[mark] == '>' ? mark + 1 : scan.Past(mark + 1, "]>", true);
        } else {
            // A tag (or another declaration): its end is the next '>' outside double quotes.
            const std::size_t end = scan.FirstOf(i + 1, ">");
            if (end == Scanner::kNone)
                return false;
            next = end + 1;
            if (text[i + 1] == '/') {
                if (depth > 0)
                    --depth;
            } else if (text[i + 1] != '!' && text[end - 1] != '/' && ++depth > limit) {
                return false;
            }
        }
        if (next == Scanner::kNone || next > size)
            return false;
        i = next;
    }
    return true;
}

} // namespace QXMosa
