// The XML property-list reader and writer. The reader takes the markup libplist's parser takes
// (declaration, document type, comments and processing instructions between elements, entities,
// character references, CDATA sections and comments in text, attributes in double quotes) and the
// values' texts in the forms libplist writes, with white space around them; each value means what
// libplist makes of it. The writer follows libplist's layout: one element a line, a tab per level,
// data in base64 lines whose indentation and width follow the level.
#include "PlistXml.h"

#include "XmlScan.h"

#include <lw/ByteOrderMark.h>

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <locale.h>
#include <unordered_map>

namespace QXMosa {

namespace {

using Scanner = detail::XmlScanner;

// Seconds from 1970-01-01 to 2001-01-01, where property-list dates count from.
constexpr long long kDateEpoch = 978307200;

// Base64Digit and AppendData both take a character's position here as its six-bit value, so the
// order of the characters is part of the format.
const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The four characters XML counts as white space, whatever the locale; a form feed or a vertical
// tab is ordinary text.
bool IsSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// ASCII only: a byte of 0x80 or above ends a name, and StartTag then refuses the tag because no
// white space, "/" or ">" follows.
bool IsNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c) || c == '_' || c == ':' ||
           c == '.' || c == '-';
}

// The text without white space at either end.
std::string Trimmed(const std::string& text)
{
    std::size_t first = 0, last = text.size();
    while (first < last && IsSpace(text[first]))
        ++first;
    while (last > first && IsSpace(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

// Looks at the half-open range [from, to). An empty range is false, which is how ParseInteger
// refuses a lone "-" or "+".
bool AllDigits(const std::string& text, std::size_t from, std::size_t to)
{
    if (from >= to)
        return false;
    for (std::size_t i = from; i < to; ++i) {
        if (!IsDigit(text[i]))
            return false;
    }
    return true;
}

// An integer as libplist writes it: an optional sign and decimal digits, no leading zero (libplist
// reads those in octal), within 64 bits; a negative one no lower than the signed range.
bool ParseInteger(const std::string& text, PlistValue& value)
{
    const std::string number = Trimmed(text);
    // An element that is self-closed or holds nothing but white space reads as 0.
    if (number.empty()) {
        value.integer = 0;
        value.wide = false;
        return true;
    }
    const bool negative = number[0] == '-';
    const std::size_t first = number[0] == '-' || number[0] == '+' ? 1 : 0;
    // AllDigits has to come first: it proves that number[first] exists. "0" and "-0" pass, "007"
    // does not.
    if (!AllDigits(number, first, number.size()) || (number[first] == '0' && number.size() > first + 1))
        return false;
    uint64_t magnitude = 0;
    // The range holds digits alone by now, so what can still fail here is a magnitude beyond 64
    // bits, such as 18446744073709551616.
    const auto result = std::from_chars(number.data() + first, number.data() + number.size(), magnitude);
    if (result.ec != std::errc() || result.ptr != number.data() + number.size())
        return false;
    const uint64_t signedTop = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    // The lowest signed value has a magnitude one above the highest: -9223372036854775808 passes
    // and -9223372036854775809 does not.
    if (negative && magnitude > signedTop + 1)
        return false;
    // A negative number is kept as its two's complement bits: -1 becomes 2^64 - 1. The number
    // 18446744073709551615 has the same bits, and wide is what tells the two apart, both in
    // operator== and in the writer.
    value.integer = negative ? 0 - magnitude : magnitude;
    value.wide = !negative && magnitude > signedTop;
    return true;
}

// The C locale, for reading reals whatever locale the program runs in.
locale_t CLocale()
{
    // Created at the first call and kept for the life of the program. newlocale can fail and give
    // 0, which ParseReal tests before using it.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return c;
}

// A real in decimal notation, or libplist's "nan", "+infinity" and "-infinity"; read as the C library
// reads it.
bool ParseReal(const std::string& text, PlistValue& value)
{
    const std::string number = Trimmed(text);
    if (number.empty()) {
        value.real = 0;
        return true;
    }
    if (number == "nan") {
        value.real = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    if (number == "+infinity" || number == "-infinity") {
        value.real = (number[0] == '-' ? -1 : 1) * std::numeric_limits<double>::infinity();
        return true;
    }
    // The form is checked by hand before strtod_l sees the text, because that function would also
    // take hexadecimal numbers, "inf" and other spellings of infinity and NaN.
    std::size_t i = number[0] == '-' || number[0] == '+' ? 1 : 0;
    const std::size_t whole = i;
    while (i < number.size() && IsDigit(number[i]))
        ++i;
    bool digits = i > whole;
    if (i < number.size() && number[i] == '.') {
        const std::size_t fraction = ++i;
        while (i < number.size() && IsDigit(number[i]))
            ++i;
        // Digits on one side of the point are enough: "5." and ".5" pass, a lone "." does not.
        digits = digits || i > fraction;
    }
    if (!digits)
        return false;
    if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
        ++i;
        if (i < number.size() && (number[i] == '-' || number[i] == '+'))
            ++i;
        // An exponent needs a digit of its own: "1e5" and "1e-5" pass, "1e" and "1e+" fail.
        const std::size_t exponent = i;
        while (i < number.size() && IsDigit(number[i]))
            ++i;
        if (i == exponent)
            return false;
    }
    // Anything left after the number is refused here; strtod_l would stop in front of it without
    // complaint.
    if (i != number.size() || CLocale() == static_cast<locale_t>(0))
        return false;
    // A number too large for a double, such as 1e999, comes back as infinity and still counts as
    // read.
    value.real = strtod_l(number.c_str(), nullptr, CLocale());
    return true;
}

// month must be 1 to 12, as it indexes the table. ParseDate tests the month before it calls this.
int DaysInMonth(int year, int month)
{
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// Days from 1970-01-01 to the date (proleptic Gregorian calendar).
long long DaysFromCivil(long long year, long long month, long long day)
{
    // Years are counted from March, so that a leap day falls at the end of its year: January and
    // February belong to the year before.
    year -= month <= 2 ? 1 : 0;
    // Division truncates toward zero, so a negative year is shifted by 399 first to land in the
    // era below it.
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const long long yearOfEra = year - era * 400;
    // With March as month 0, (153 * m + 2) / 5 gives the days before month m: 31 for April (m =
    // 1), 61 for May (m = 2).
    const long long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
    // For 2001-01-01 the year is 2000, the era 5 and the day of the era 306: 730485 + 306 - 719468
    // = 11323 days, which times 86400 is kDateEpoch.
    return era * 146097 + dayOfEra - 719468;
}

// A date as libplist writes it, "YYYY-MM-DDTHH:MM:SSZ", with a year of four digits from 1000 on (an
// earlier one is written back with fewer digits, which no reader takes). libplist reads an element
// without text as 2001-01-01 and one whose text is blank as 1970-01-01.
bool ParseDate(const std::string& text, bool empty, PlistValue& value)
{
    const std::string date = Trimmed(text);
    if (date.empty()) {
        // empty is set for a self-closed element. The value counts seconds from 2001, so 0 is
        // 2001-01-01 and -kDateEpoch is 1970-01-01.
        value.real = empty ? 0 : static_cast<double>(-kDateEpoch);
        return true;
    }
    // Each "d" stands for one digit, and the other characters must match exactly. sizeof counts
    // the closing NUL, hence the - 1 below, which leaves 20 characters.
    static const char kForm[] = "dddd-dd-ddTdd:dd:ddZ";
    if (date.size() != sizeof kForm - 1)
        return false;
    for (std::size_t i = 0; i < date.size(); ++i) {
        if (kForm[i] == 'd' ? !IsDigit(date[i]) : date[i] != kForm[i])
            return false;
    }
    const auto field = [&date](std::size_t at, std::size_t n) {
        // The form check has left nothing but digits in each field, so atoi meets no sign or
        // blank, and it reads "08" as decimal 8.
        return std::atoi(date.substr(at, n).c_str());
    };
    const int year = field(0, 4), month = field(5, 2), day = field(8, 2);
    const int hour = field(11, 2), minute = field(14, 2), second = field(17, 2);
    // The month's range is tested ahead of DaysInMonth, which relies on it. A leap second written
    // as 60 is refused.
    if (year < 1000 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 ||
        minute > 59 || second > 59)
        return false;
    // The day count is a long long, so the whole sum is computed in 64 bits. 2001-01-02T00:00:00Z
    // gives 978393600, less kDateEpoch 86400.
    const long long seconds = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    value.real = static_cast<double>(seconds - kDateEpoch);
    return true;
}

int Base64Digit(char c)
{
    // strchr also finds the closing NUL of the alphabet and would give 64 for a NUL character, so
    // that one is ruled out first. "=" is not in the alphabet and gives -1.
    const char* at = c != '\0' ? std::strchr(kBase64, c) : nullptr;
    return at != nullptr ? static_cast<int>(at - kBase64) : -1;
}

// Base64 with white space anywhere: whole groups of four, padding only at the end.
bool ParseData(const std::string& text, PlistValue& value)
{
    // White space is dropped before the grouping, so a line break may fall inside a group of four.
    // Text without any digits gives empty data and succeeds.
    std::string digits;
    digits.reserve(text.size());
    for (char c : text) {
        if (!IsSpace(c))
            digits += c;
    }
    value.text.clear();
    if (digits.size() % 4 != 0)
        return false;
    for (std::size_t group = 0; group < digits.size(); group += 4) {
        const bool last = group + 4 == digits.size();
        int d[4];
        int padding = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = digits[group + static_cast<std::size_t>(k)];
            // "=" counts as padding only in the third or fourth place of the last group; anywhere
            // else it falls to Base64Digit, which refuses it.
            if (c == '=' && last && k >= 2) {
                ++padding;
                // Once padding has begun, a digit in the same group is an error: "TQ=A" fails.
                d[k] = 0;
            } else if (padding > 0 || (d[k] = Base64Digit(c)) < 0) {
                return false;
            }
        }
        // Four digits of six bits make 24 bits, or three bytes; each "=" takes one byte away.
        // "TWFu" is 19, 22, 5, 46 and gives "Man"; "TQ==" is 19, 16 and gives "M".
        const unsigned bits = static_cast<unsigned>(d[0] << 18 | d[1] << 12 | d[2] << 6 | d[3]);
        value.text += static_cast<char>(bits >> 16);
        if (padding < 2)
            value.text += static_cast<char>((bits >> 8) & 0xFF);
        if (padding < 1)
            value.text += static_cast<char>(bits & 0xFF);
    }
    return true;
}

// Appends one code point as one to four bytes: 0x20AC becomes E2 82 AC. The last branch expects at
// most 0x10FFFF, which AppendEntity has checked.
void AppendUtf8(std::string& out, uint32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// The character an entity or a character reference between '&' and ';' stands for.
bool AppendEntity(std::string& out, const char* name, std::size_t length)
{
    // name points into the middle of the text and has no closing NUL, so it is compared by length
    // and bytes. Upper and lower case differ: "AMP" is unknown.
    static const struct
    {
        const char* name;
        char c;
    } kNamed[] = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    for (const auto& named : kNamed) {
        if (length == std::strlen(named.name) && std::memcmp(name, named.name, length) == 0) {
            out += named.c;
            return true;
        }
    }
    if (length < 2 || name[0] != '#')
        return false;
    // "#65" and "#x41" both give "A".
    const bool hex = name[1] == 'x' || name[1] == 'X';
    const char* digits = name + (hex ? 2 : 1);
    const char* end = name + length;
    uint32_t code = 0;
    const auto result = std::from_chars(digits, end, code, hex ? 16 : 10);
    // Besides malformed digits this refuses "#x" without digits and code 0. With raw NUL bytes
    // refused by the constructor, no string or key read here can hold a NUL.
    if (digits == end || result.ec != std::errc() || result.ptr != end || code == 0 || code > 0x10FFFF)
        return false;
    AppendUtf8(out, code);
    return true;
}

struct TagType
{
    const char* name;
    PlistValue::Type type;
};
// Read in both directions: ValueStart looks up a type by name, TagName a name by type. "true" and
// "false" share a type, so the name is not recoverable from it; Scalar takes the boolean from the
// tag name, and AppendPlistXml writes it without TagName.
const TagType kTagTypes[] = {
    {"string", PlistValue::kString}, {"integer", PlistValue::kInteger}, {"real", PlistValue::kReal},
    {"true", PlistValue::kBoolean},  {"false", PlistValue::kBoolean},   {"date", PlistValue::kDate},
    {"data", PlistValue::kData},     {"array", PlistValue::kArray},     {"dict", PlistValue::kDict},
};

const char* TagName(PlistValue::Type type)
{
    for (const TagType& tag : kTagTypes) {
        if (tag.type == type)
            return tag.name;
    }
    return "";
}

} // namespace

PlistValue PlistValue::OfType(Type type)
{
    PlistValue value;
    value.type = type;
    return value;
}

// keys and items run in parallel, item i belonging to key i. The pointer goes into items, so
// adding or removing an entry can leave it dangling.
const PlistValue* PlistValue::Find(const std::string& key) const
{
    const auto found = std::find(keys.begin(), keys.end(), key);
    return found == keys.end() ? nullptr : &items[static_cast<std::size_t>(found - keys.begin())];
}

// A key that is already there keeps its place and gets the new value; a new one goes to the end,
// so the order of insertion is the order of writing.
void PlistValue::Set(const std::string& key, PlistValue value)
{
    const auto found = std::find(keys.begin(), keys.end(), key);
    if (found != keys.end()) {
        items[static_cast<std::size_t>(found - keys.begin())] = std::move(value);
        return;
    }
    keys.push_back(key);
    items.push_back(std::move(value));
}

void PlistValue::Remove(const std::string& key)
{
    const auto found = std::find(keys.begin(), keys.end(), key);
    if (found != keys.end()) {
        // The item goes first, because erasing from keys invalidates found, from which the item's
        // position is computed.
        items.erase(items.begin() + (found - keys.begin()));
        keys.erase(found);
    }
}

// Compares only the field that belongs to the type. Two NaNs count as equal, unlike with plain ==,
// and dictionaries must hold their keys in the same order. Containers compare their items by
// recursion.
bool operator==(const PlistValue& a, const PlistValue& b)
{
    if (a.type != b.type)
        return false;
    switch (a.type) {
    case PlistValue::kString:
    case PlistValue::kData:
        return a.text == b.text;
    case PlistValue::kInteger:
        return a.integer == b.integer && a.wide == b.wide;
    case PlistValue::kReal:
    case PlistValue::kDate:
        return a.real == b.real || (std::isnan(a.real) && std::isnan(b.real));
    case PlistValue::kBoolean:
        return a.boolean == b.boolean;
    case PlistValue::kArray:
    case PlistValue::kDict:
        return a.keys == b.keys && a.items == b.items;
    }
    return false;
}

// The text is not copied: text_ points into the caller's buffer, which has to outlive the reader.
PlistXmlReader::PlistXmlReader(const char* text, std::size_t size, const PlistBounds& bounds)
    : text_(text + lw::ByteOrderMarkLength(text, size)), size_(size - lw::ByteOrderMarkLength(text, size)),
      bounds_(bounds)
{
    // The parameters are moved past the byte-order mark too, so that the checks below see the same
    // text as the reader.
    text = text_;
    size = size_;
    // No XML text holds a NUL byte.
    failed_ = text == nullptr || size == 0 || std::memchr(text, 0, size) != nullptr;
}

// Failure is final: Step returns false from then on. Dropping pending_ keeps Next and Finish from
// entering a container after it. It returns false so that a caller can fail and return in one
// statement.
bool PlistXmlReader::Fail()
{
    failed_ = true;
    pending_ = false;
    return false;
}

// True when a value was met, with its key in key_ inside a dictionary. False at the end of the
// innermost open container, after the root, or on failure. A container that the caller neither
// entered nor read is skipped whole first.
bool PlistXmlReader::Next()
{
    if (pending_)
        SkipPending();
    return Step();
}

// Enters the container and steps until the stack of open ones is back at its old depth, without
// recursion. Skipped values are still parsed and counted, so a malformed value or an exceeded
// bound inside fails the reader.
void PlistXmlReader::SkipPending()
{
    const std::size_t depth = open_.size();
    Enter();
    while (!failed_ && open_.size() > depth) {
        if (Step() && pending_)
            Enter();
    }
}

// Valid only while a container has been met and not yet entered; at any other time it fails the
// reader. A self-closed container is marked closed in its frame, so the next Step ends it without
// looking for an end tag.
void PlistXmlReader::Enter()
{
    if (!pending_) {
        Fail();
        return;
    }
    pending_ = false;
    open_.push_back(Frame{value_.type == PlistValue::kDict, pendingEmpty_, 0});
}

bool PlistXmlReader::Step()
{
    if (failed_)
        return false;
    // The head of the document is read at the first step, so a bad one shows up there and not in
    // the constructor.
    if (!started_) {
        started_ = true;
        if (!Prolog())
            return Fail();
    }
    if (open_.empty()) {
        // A document has one root: with nothing open and the root met, there is no further value,
        // and this is no failure.
        if (rootMet_)
            return false;
        rootMet_ = true;
        SkipMisc();
        return ValueStart();
    }
    if (open_.back().closed) {
        open_.pop_back();
        return false;
    }
    SkipMisc();
    // EndTag is false both when no end tag stands here and when a wrong one does. The wrong one
    // has set failed_, which the next test looks at before anything else is read.
    if (EndTag(open_.back().dict ? "dict" : "array")) {
        open_.pop_back();
        return false;
    }
    if (failed_ || (open_.back().dict && !KeyElement()))
        return Fail();
    SkipMisc();
    return ValueStart();
}

// The document must open with a plist element that is not self-closed. name_ and empty are looked
// at only after StartTag has filled them.
bool PlistXmlReader::Prolog()
{
    bool empty = false;
    return SkipMisc(true) && StartTag(name_, empty) && name_ == "plist" && !empty;
}

// White space and markup can alternate, so both are stepped over in turn until a round finds no
// markup and PastMarkup gives back the position it was handed.
bool PlistXmlReader::SkipMisc(bool prolog)
{
    const Scanner scan(text_, size_);
    while (!failed_) {
        while (at_ < size_ && IsSpace(text_[at_]))
            ++at_;
        const std::size_t next = scan.PastMarkup(at_, prolog);
        if (next == at_)
            return true;
        if (next == Scanner::kNone)
            return Fail();
        at_ = next;
    }
    return false;
}

// at_ and empty change only on success. A false return does not set failed_ by itself; the callers
// turn it into a failure.
bool PlistXmlReader::StartTag(std::string& name, bool& empty)
{
    if (at_ >= size_ || text_[at_] != '<')
        return false;
    std::size_t i = at_ + 1;
    const std::size_t first = i;
    while (i < size_ && IsNameChar(text_[i]))
        ++i;
    if (i == first)
        return false;
    name.assign(text_ + first, i - first);
    // Attributes are passed over: each a name, '=' and a value in double quotes.
    for (;;) {
        // Remembers where the name or the last attribute ended: when the next attribute begins at
        // that very place, no white space separates them and the tag is refused.
        const std::size_t blank = i;
        while (i < size_ && IsSpace(text_[i]))
            ++i;
        if (i >= size_)
            return false;
        if (text_[i] == '>' || (text_[i] == '/' && i + 1 < size_ && text_[i + 1] == '>')) {
            empty = text_[i] == '/';
            at_ = i + (empty ? 2 : 1);
            return true;
        }
        const std::size_t attribute = i;
        while (i < size_ && IsNameChar(text_[i]))
            ++i;
        if (i == attribute || attribute == blank)
            return false;
        while (i < size_ && IsSpace(text_[i]))
            ++i;
        if (i >= size_ || text_[i] != '=')
            return false;
        ++i;
        while (i < size_ && IsSpace(text_[i]))
            ++i;
        if (i >= size_ || text_[i] != '"')
            return false;
        // The search goes straight to the closing quote, so a ">" inside a value does not end the
        // tag.
        const void* close = std::memchr(text_ + i + 1, '"', size_ - i - 1);
        if (close == nullptr)
            return false;
        i = static_cast<std::size_t>(static_cast<const char*>(close) - text_) + 1;
    }
}

// Three outcomes: true with at_ past the tag; false without failure when no end tag stands here;
// false with failure when one stands here but is malformed or has another name.
bool PlistXmlReader::EndTag(const char* name)
{
    if (at_ + 1 >= size_ || text_[at_] != '<' || text_[at_ + 1] != '/')
        return false;
    const std::size_t n = std::strlen(name);
    std::size_t i = at_ + 2;
    // The character after the name is tested as well, otherwise "dict" would match the start of
    // "dictionary".
    if (size_ - i < n || std::memcmp(text_ + i, name, n) != 0 || (i + n < size_ && IsNameChar(text_[i + n])))
        return Fail();
    i += n;
    while (i < size_ && IsSpace(text_[i]))
        ++i;
    if (i >= size_ || text_[i] != '>')
        return Fail();
    at_ = i + 1;
    return true;
}

bool PlistXmlReader::ValueStart()
{
    bool empty = false;
    if (failed_ || !StartTag(name_, empty))
        return Fail();
    const TagType* tag = nullptr;
    for (const TagType& candidate : kTagTypes) {
        if (name_ == candidate.name)
            tag = &candidate;
    }
    // The 2 stands for the plist element and the value itself, so the root is at level 2 and a
    // value directly inside it at level 3. items_ counts keys as well, which KeyElement adds.
    if (tag == nullptr || ++items_ > bounds_.items ||
        open_.size() + 2 > static_cast<std::size_t>(bounds_.nesting))
        return Fail();
    value_.type = tag->type;
    // A container is only announced here. The caller goes on with Enter or Read, or lets Next or
    // Finish skip it.
    if (tag->type == PlistValue::kArray || tag->type == PlistValue::kDict) {
        pending_ = true;
        pendingEmpty_ = empty;
        return true;
    }
    return Scalar(name_, empty) || Fail();
}

// Takes a key with its text and leaves at_ in front of its value. Repeated keys count toward the
// bound on keys too, and a self-closed key is refused.
bool PlistXmlReader::KeyElement()
{
    bool empty = false;
    Frame& dict = open_.back();
    return StartTag(name_, empty) && name_ == "key" && !empty && ++items_ <= bounds_.items &&
           ++dict.keys <= bounds_.keys && open_.size() + 2 <= static_cast<std::size_t>(bounds_.nesting) &&
           Text("key", key_);
}

// Collects text up to the element's end tag, joining plain runs, decoded references and CDATA
// content. White space is kept as it stands, unlike in the values read by Plain and trimmed
// afterwards.
bool PlistXmlReader::Text(const char* name, std::string& out)
{
    const Scanner scan(text_, size_);
    out.clear();
    for (;;) {
        std::size_t i = at_;
        while (i < size_ && text_[i] != '<' && text_[i] != '&')
            ++i;
        out.append(text_ + at_, i - at_);
        at_ = i;
        if (at_ >= size_)
            return false;
        if (text_[at_] == '&') {
            // The semicolon must be among the 16 bytes that start with "&". This bounds the
            // search, so a text full of bare "&" is not scanned to its end for each.
            const void* semicolon = std::memchr(text_ + at_, ';', std::min<std::size_t>(size_ - at_, 16));
            if (semicolon == nullptr)
                return false;
            const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(semicolon) - text_);
            if (!AppendEntity(out, text_ + at_ + 1, end - at_ - 1))
                return false;
            at_ = end + 1;
        } else if (scan.StartsAt(at_, "<!--")) {
            // The search starts after the four opening characters, so that their dashes cannot
            // serve as part of the closing mark.
            const std::size_t next = scan.Past(at_ + 4, "-->", false);
            if (next == Scanner::kNone)
                return false;
            at_ = next;
        } else if (scan.StartsAt(at_, "<![CDATA[")) {
            const std::size_t next = scan.Past(at_ + 9, "]]>", false);
            if (next == Scanner::kNone)
                return false;
            // next lies past the three closing characters, and the opening takes nine. For the
            // content "a&b" in a section starting at 0, next is 15 and the length 15 - 3 - 9 = 3.
            out.append(text_ + at_ + 9, next - 3 - (at_ + 9));
            at_ = next;
        } else {
            // Any other "<" must begin this element's end tag; a nested element makes EndTag
            // return false, and the callers fail.
            return EndTag(name);
        }
    }
}

// For values other than strings: one run of text and the end tag. A reference is refused here,
// while a comment or a CDATA section stops the run and is refused by EndTag.
bool PlistXmlReader::Plain(const char* name, bool empty, std::string& out)
{
    out.clear();
    if (empty)
        return true;
    std::size_t i = at_;
    while (i < size_ && text_[i] != '<' && text_[i] != '&')
        ++i;
    if (i >= size_ || text_[i] == '&')
        return false;
    out.assign(text_ + at_, i - at_);
    at_ = i;
    return EndTag(name);
}

// value_ is reused from value to value and only the field of the current type is set, so the
// others may still hold something from an earlier value. Look at type before any field.
bool PlistXmlReader::Scalar(const std::string& name, bool empty)
{
    switch (value_.type) {
    case PlistValue::kString:
        value_.text.clear();
        return empty || Text("string", value_.text);
    case PlistValue::kBoolean:
        value_.boolean = name == "true";
        return Plain(name.c_str(), empty, plain_) && Trimmed(plain_).empty();
    case PlistValue::kInteger:
        return Plain("integer", empty, plain_) && ParseInteger(plain_, value_);
    case PlistValue::kReal:
        return Plain("real", empty, plain_) && ParseReal(plain_, value_);
    case PlistValue::kDate:
        return Plain("date", empty, plain_) && ParseDate(plain_, empty, value_);
    case PlistValue::kData:
        return Plain("data", empty, plain_) && ParseData(plain_, value_);
    default:
        return false;
    }
}

// Takes the value that Next has just met, with everything in it. A scalar is moved out of value_,
// so it can be taken once. When a container fails halfway, value is left partly filled.
bool PlistXmlReader::Read(PlistValue& value)
{
    if (failed_)
        return false;
    if (!pending_) {
        value = std::move(value_);
        return true;
    }
    value = PlistValue::OfType(value_.type);
    // The containers being filled, each with an index of its keys once it holds a few (libplist
    // gives a key met again its new value in the old place).
    struct Level
    {
        PlistValue* value;
        std::unordered_map<std::string, std::size_t> index;
    };
    // One level for each container open above depth, the innermost last. A level's pointer leads
    // into its parent's items, which do not grow until the level is popped, so the pointer holds.
    std::vector<Level> levels{{&value, {}}};
    const std::size_t depth = open_.size();
    Enter();
    while (!failed_ && open_.size() > depth) {
        if (!Step()) {
            // Step returned false without failing, so it has closed the innermost container and
            // the matching level goes as well.
            if (!failed_)
                levels.pop_back();
            continue;
        }
        Level& level = levels.back();
        PlistValue& into = *level.value;
        PlistValue* slot = nullptr;
        if (into.type == PlistValue::kDict) {
            std::size_t at = into.keys.size();
            // Below 16 keys a linear search will do. The first key met after that builds the index
            // from the keys so far, and from then on it is kept up with each new key.
            if (level.index.empty() && into.keys.size() < 16) {
                at = static_cast<std::size_t>(std::find(into.keys.begin(), into.keys.end(), key_) -
                                              into.keys.begin());
            } else {
                if (level.index.empty()) {
                    for (std::size_t k = 0; k < into.keys.size(); ++k)
                        level.index.emplace(into.keys[k], k);
                }
                // emplace leaves an existing entry alone: a repeated key gives its old position, a
                // new one gives keys.size(), which the test below takes as the sign to append.
                const auto found = level.index.emplace(key_, into.keys.size());
                at = found.first->second;
            }
            if (at == into.keys.size()) {
                into.keys.push_back(key_);
                into.items.emplace_back();
            }
            slot = &into.items[at];
        } else {
            into.items.emplace_back();
            slot = &into.items.back();
        }
        if (pending_) {
            *slot = PlistValue::OfType(value_.type);
            Enter();
            // Growing levels can move its elements, so the reference level must not be used after
            // this.
            levels.push_back(Level{slot, {}});
        } else {
            *slot = std::move(value_);
        }
    }
    return !failed_;
}

// Skips whatever is still open, then requires the plist end tag and nothing but white space and
// markup up to the last byte. Call it once: a second call finds no end tag and fails. Before any
// root was met it returns false.
bool PlistXmlReader::Finish()
{
    if (pending_)
        SkipPending();
    while (!failed_ && !open_.empty()) {
        if (Step() && pending_)
            Enter();
    }
    if (failed_ || !rootMet_)
        return false;
    return (SkipMisc() && EndTag("plist") && SkipMisc() && at_ == size_) || Fail();
}

// Head and tail enclose one root value, which PlistXmlDocument writes at depth 0, without a tab,
// although it lies inside the plist element.
const char* const kPlistXmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                  "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                                  "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                                  "<plist version=\"1.0\">\n";
const char* const kPlistXmlTail = "</plist>\n";

namespace {

// A text element: its text up to a NUL byte (where libplist's strings end), '&', '<' and '>' as
// entities.
void AppendTextElement(std::string& out, const char* tag, const std::string& text, int depth)
{
    out.append(static_cast<std::size_t>(depth), '\t');
    out += '<';
    out += tag;
    out += '>';
    const std::size_t end = std::min(text.size(), std::strlen(text.c_str()));
    std::size_t from = 0;
    // Runs without special characters are appended in one piece; from marks the start of the run
    // not yet written.
    for (std::size_t i = 0; i < end; ++i) {
        const char c = text[i];
        if (c == '&' || c == '<' || c == '>') {
            out.append(text, from, i - from);
            out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : "&gt;";
            from = i + 1;
        }
    }
    out.append(text, from, end - from);
    out += "</";
    out += tag;
    out += ">\n";
}

// content goes out unescaped, so it must hold no "&" or "<". The callers pass numbers and dates
// only.
void AppendPlainElement(std::string& out, const char* tag, const char* content, int depth)
{
    out.append(static_cast<std::size_t>(depth), '\t');
    out += '<';
    out += tag;
    out += '>';
    out += content;
    out += "</";
    out += tag;
    out += ">\n";
}

// libplist's real: "nan", "+infinity", "-infinity", "0.0" for zero, else 17 significant digits as
// printf's %g gives them.
std::string RealText(double real)
{
    if (std::isnan(real))
        return "nan";
    if (std::isinf(real))
        return real > 0 ? "+infinity" : "-infinity";
    // Negative zero compares equal to 0 and is written "0.0" too, so its sign is lost.
    if (real == 0)
        return "0.0";
    char buffer[64];
    // to_chars ignores the locale, so the decimal point stays a point. 17 significant digits are
    // enough to read the same double back: 0.1 is written as 0.10000000000000001.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, real, std::chars_format::general, 17);
    return std::string(buffer, result.ptr);
}

// libplist's date: the whole seconds as UTC time, "YYYY-MM-DDTHH:MM:SSZ"; empty when it cannot be
// written so.
std::string DateText(double real)
{
    // Written as a negated comparison so that NaN is caught as well. The bound also keeps the
    // conversion to long long within range.
    if (!(std::fabs(real) < 1e15))
        return std::string();
    // The conversion drops the fraction toward zero: 0.9 and -0.9 both become
    // 2001-01-01T00:00:00Z.
    const time_t seconds = static_cast<time_t>(static_cast<long long>(real) + kDateEpoch);
    struct tm parts;
    char buffer[24] = {0};
    if (gmtime_r(&seconds, &parts) == nullptr)
        return std::string();
    // strftime returns 0 when the text does not fit the buffer, and the result is then empty.
    const std::size_t n = std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return std::string(buffer, n);
}

void AppendData(std::string& out, const std::string& bytes, int depth)
{
    out.append(static_cast<std::size_t>(depth), '\t');
    out += "<data>\n";
    // Lines are indented no deeper than eight tabs and hold up to 76 characters less eight per tab.
    const int indent = std::min(depth, 8);
    // Four characters carry three bytes: 57 bytes a line at depth 0, 51 at depth 1, 9 from depth 8
    // on. The count is a multiple of three, so padding can arise only at the very end of the data,
    // where ParseData accepts it.
    const std::size_t perLine = static_cast<std::size_t>(((76 - (indent << 3)) >> 2) * 3);
    for (std::size_t at = 0; at < bytes.size(); at += perLine) {
        out.append(static_cast<std::size_t>(indent), '\t');
        const std::size_t end = std::min(bytes.size(), at + perLine);
        for (std::size_t i = at; i < end; i += 3) {
            const std::size_t n = std::min<std::size_t>(3, end - i);
            // The cast to unsigned char keeps a byte of 0x80 or above from being sign-extended
            // over the other bits.
            unsigned bits = static_cast<unsigned char>(bytes[i]) << 16;
            if (n > 1)
                bits |= static_cast<unsigned char>(bytes[i + 1]) << 8;
            if (n > 2)
                bits |= static_cast<unsigned char>(bytes[i + 2]);
            out += kBase64[(bits >> 18) & 63];
            out += kBase64[(bits >> 12) & 63];
            out += n > 1 ? kBase64[(bits >> 6) & 63] : '=';
            out += n > 2 ? kBase64[bits & 63] : '=';
        }
        out += '\n';
    }
    out.append(static_cast<std::size_t>(depth), '\t');
    out += "</data>\n";
}

} // namespace

void AppendPlistXmlKey(std::string& out, const std::string& key, int depth)
{
    AppendTextElement(out, "key", key, depth);
}

void AppendPlistXmlString(std::string& out, const std::string& text, int depth)
{
    AppendTextElement(out, "string", text, depth);
}

// Recurses once per level of containers, so a tree built by other means than the reader, whose
// bounds limit nesting, needs a sensible depth of its own.
void AppendPlistXml(std::string& out, const PlistValue& value, int depth)
{
    switch (value.type) {
    case PlistValue::kString:
        AppendTextElement(out, "string", value.text, depth);
        return;
    case PlistValue::kInteger:
        // wide chooses between the two readings of the same 64 bits: all ones is
        // 18446744073709551615 with it and -1 without. The temporary string lives until the call
        // has returned, so its c_str() holds that long.
        AppendPlainElement(out, "integer",
                           value.wide ? std::to_string(value.integer).c_str()
                                      : std::to_string(static_cast<int64_t>(value.integer)).c_str(),
                           depth);
        return;
    case PlistValue::kReal:
        AppendPlainElement(out, "real", RealText(value.real).c_str(), depth);
        return;
    case PlistValue::kDate:
        AppendPlainElement(out, "date", DateText(value.real).c_str(), depth);
        return;
    case PlistValue::kBoolean:
        out.append(static_cast<std::size_t>(depth), '\t');
        out += value.boolean ? "<true/>\n" : "<false/>\n";
        return;
    case PlistValue::kData:
        AppendData(out, value.text, depth);
        return;
    case PlistValue::kArray:
    case PlistValue::kDict:
        break;
    }
    const char* tag = TagName(value.type);
    out.append(static_cast<std::size_t>(depth), '\t');
    // A container without items is written as one self-closed element, which the reader takes back
    // through the closed mark in its frame.
    if (value.items.empty()) {
        out += '<';
        out += tag;
        out += "/>\n";
        return;
    }
    out += '<';
    out += tag;
    out += ">\n";
    for (std::size_t i = 0; i < value.items.size(); ++i) {
        // An item without a key of its own gets an empty one, so that keys and values still
        // alternate as KeyElement expects.
        if (value.type == PlistValue::kDict)
            AppendPlistXmlKey(out, i < value.keys.size() ? value.keys[i] : std::string(), depth + 1);
        AppendPlistXml(out, value.items[i], depth + 1);
    }
    out.append(static_cast<std::size_t>(depth), '\t');
    out += "</";
    out += tag;
    out += ">\n";
}

std::string PlistXmlDocument(const PlistValue& root)
{
    std::string out = kPlistXmlHead;
    AppendPlistXml(out, root, 0);
    return out + kPlistXmlTail;
}

} // namespace QXMosa
