// Substring tokenizer and percent coding of command tokens.
#include "StringTokenizer.h"

#include "URLDecoder.h"
#include "URLEncoder.h"

#include <new>

namespace QXMosa {

// Cuts a text into tokens at a delimiter string, and converts single tokens to and from percent
// escapes. The tokenizer keeps only the unread rest of its text: nextToken shortens it, while
// hasMoreTokens and countTokens look without changing it. The two codec classes hold no state, and
// their std::string forms hand on to the pointer forms, so both stop at the first zero byte.
// Encoding escapes each byte before that, so decoding the result restores them.
StringTokenizer::StringTokenizer(const std::string& text, const char* delimiter)
{
    set(text, delimiter);
}

void StringTokenizer::set(const std::string& text, const char* delimiter)
{
    text_ = text;
    // A null delimiter becomes the empty one, after which hasMoreTokens is false and nothing is
    // handed out.
    delimiter_ = delimiter ? delimiter : "";
}

bool StringTokenizer::hasMoreTokens() const
{
    return !text_.empty() && !delimiter_.empty();
}

std::string StringTokenizer::nextToken()
{
    // An empty result can also be a real token, so callers tell the end by hasMoreTokens: "a,,b"
    // at "," gives "a", "" and "b".
    if (!hasMoreTokens())
        return std::string();
    const std::size_t at = text_.find(delimiter_);
    if (at == std::string::npos) {
        std::string token;
        // No delimiter is left, so the whole rest is the last token; the swap empties text_, which
        // ends the sequence.
        token.swap(text_);
        return token;
    }
    std::string token = text_.substr(0, at);
    text_.erase(0, at + delimiter_.size());
    return token;
}

int StringTokenizer::countTokens() const
{
    // An empty delimiter would be found at pos itself each time, and the walk below would never
    // advance.
    if (delimiter_.empty())
        return 0;
    int count = 0;
    std::size_t pos = 0;
    // Same walk as nextToken over a copy, without copying the tokens.
    while (pos < text_.size()) {
        const std::size_t at = text_.find(delimiter_, pos);
        ++count;
        if (at == std::string::npos)
            break;
        pos = at + delimiter_.size();
    }
    return count;
}

} // namespace QXMosa

namespace {

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The byte that "%x" conversion of the (at most two) escape characters gives: white space skipped,
// optional sign, optional 0x prefix, hex digits. Without any digit the escape yields "%" itself.
unsigned char EscapeByte(const char* s, std::size_t n)
{
    std::size_t i = 0;
    while (i < n && IsBlank(s[i]))
        ++i;
    bool negative = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    if (i + 1 < n && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X') && i + 2 < n &&
        HexDigit(s[i + 2]) >= 0)
        i += 2;
    unsigned value = 0;
    bool any = false;
    for (; i < n && HexDigit(s[i]) >= 0; ++i) {
        value = value * 16 + static_cast<unsigned>(HexDigit(s[i]));
        any = true;
    }
    if (!any)
        return '%';
    // Unsigned wrap-around: "-1" gives 0xFF after the mask below.
    if (negative)
        value = 0u - value;
    return static_cast<unsigned char>(value & 0xFF);
}

} // namespace

std::string URLDecoder::decode(const std::string& text)
{
    return decode(text.c_str());
}

std::string URLDecoder::decode(const char* text)
{
    if (!text)
        return std::string();
    std::string out;
    try {
        const std::size_t length = std::char_traits<char>::length(text);
        out.reserve(length + 1);
        std::size_t i = 0;
        while (i < length) {
            const char c = text[i];
            if (c == '%') {
                const std::size_t left = length - (i + 1);
                const std::size_t take = left < 2 ? left : 2;
                const unsigned char byte = EscapeByte(text + i + 1, take);
                if (byte == 0)
                    break;
                out.push_back(static_cast<char>(byte));
                // Three positions are passed even when the escape is short or has no digit: "%zz"
                // becomes "%", and a final "%4" becomes the byte 4 and moves i beyond length,
                // which ends the loop.
                i += 3;
            } else {
                out.push_back(c == '+' ? ' ' : c);
                ++i;
            }
        }
    } catch (const std::bad_alloc&) {
        return std::string();
    }
    return out;
}

std::string URLEncoder::encode(const std::string& text)
{
    return encode(text.c_str());
}

std::string URLEncoder::encode(const char* text)
{
    if (!text)
        return std::string();
    static const char kHex[] = "0123456789ABCDEF";
    const std::size_t length = std::char_traits<char>::length(text);
    std::string out;
    out.reserve(length * 3);
    for (std::size_t i = 0; i < length; ++i) {
        // Where char is signed, a byte from 0x80 up would be negative and index outside kHex
        // without this cast.
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        out.push_back('%');
        out.push_back(kHex[byte >> 4]);
        out.push_back(kHex[byte & 0x0F]);
    }
    return out;
}
