// Markup skipped as the property-list parser skips it, shared by the nesting guard and the XML
// property-list reader: end marks searched for with or without passing over double-quoted text (the
// parser takes no other quotes).
#pragma once

#include <cstddef>
#include <cstring>

namespace QXMosa {
namespace detail {

class XmlScanner
{
public:
    XmlScanner(const char* text, std::size_t size) : text_(text), size_(size) {}

    bool StartsAt(std::size_t at, const char* what) const
    {
        const std::size_t n = std::strlen(what);
        return at <= size_ && size_ - at >= n && std::memcmp(text_ + at, what, n) == 0;
    }

    // The position just past the first end at or after from; with quoted, double-quoted text is passed
    // over whole. kNone when absent.
    std::size_t Past(std::size_t from, const char* end, bool quoted) const
    {
        const std::size_t n = std::strlen(end);
        for (std::size_t i = from; i < size_; ++i) {
            if (quoted && text_[i] == '"') {
                i = ClosingQuote(i);
                if (i >= size_)
                    return kNone;
                continue;
            }
            if (!quoted) {
                // Only the first character is searched for, then compared whole.
                const void* first = std::memchr(text_ + i, end[0], size_ - i);
                if (first == nullptr)
                    return kNone;
                i = static_cast<std::size_t>(static_cast<const char*>(first) - text_);
            }
            if (StartsAt(i, end))
                return i + n;
        }
        return kNone;
    }

    // The first of the characters at or after from outside double-quoted text; kNone when absent.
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

    // Past a DOCTYPE whose "<!DOCTYPE" ends at from: its first '>', or with an internal subset the
    // "]>" after its '['. kNone when it never ends.
    std::size_t PastDoctype(std::size_t from) const
    {
        const std::size_t mark = FirstOf(from, "[>");
        if (mark == kNone)
            return kNone;
        return text_[mark] == '>' ? mark + 1 : Past(mark + 1, "]>", true);
    }

    // Past the comment, processing instruction or (with doctype) document type that starts at at, as
    // the parser passes over them; at itself when none starts there, kNone when it never ends. The
    // parser looks for an instruction's end from its '?' on: "<?>" is a whole one.
    std::size_t PastMarkup(std::size_t at, bool doctype) const
    {
        if (StartsAt(at, "<?"))
            return Past(at + 1, "?>", true);
        if (StartsAt(at, "<!--"))
            return Past(at + 4, "-->", false);
        if (doctype && StartsAt(at, "<!DOCTYPE"))
            return PastDoctype(at + 9);
        return at;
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

} // namespace detail
} // namespace QXMosa
