// Property-list values as libplist trees, and random ones.
#include "PlistTrees.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>

namespace lwtest {

namespace {

// A node libplist makes only by parsing: an integer above the signed range, a date outside the
// 32-bit seconds of plist_new_date.
plist_t Parsed(const std::string& element)
{
    // The element goes in without escaping, so callers may pass only text that is already valid
    // markup, here digits or a formatted date.
    const std::string text = "<plist>" + element + "</plist>";
    plist_t node = nullptr;
    plist_from_xml(text.data(), static_cast<uint32_t>(text.size()), &node);
    return node;
}

// Seconds since 2001 as UTC time in the date form.
std::string DateText(double seconds)
{
    // The constant is the time from 1970 to 2001: 31 years with 8 leap days are 11323 days of
    // 86400 seconds. The cast drops a fraction of a second.
    const time_t t = static_cast<time_t>(seconds) + 978307200;
    struct tm parts;
    char text[32] = {0};
    gmtime_r(&t, &parts);
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// Joins up to most pieces, not bytes: with most 12 the text can reach 108 bytes, as the longest
// piece has 9. No piece holds a null byte, which ToLibplist needs, since it passes texts and keys
// as C strings that would end there.
std::string RandomText(std::mt19937& random, std::size_t most)
{
    static const char* const kPieces[] = {"&",
                                          "<",
                                          ">",
                                          "\"",
                                          "'",
                                          "]]>",
                                          "&amp;",
                                          "\t",
                                          "\r\n",
                                          " ",
                                          "\xC3\xA9",
                                          "\xE2\x82\xAC",
                                          "\xF0\x9F\x98\x80",
                                          "\x01",
                                          "\x7F",
                                          "\xFF",
                                          "a",
                                          "Z",
                                          "0",
                                          "/",
                                          "%41",
                                          "<!--",
                                          "<![CDATA["};
    std::string text;
    const std::size_t n = random() % (most + 1);
    for (std::size_t i = 0; i < n; ++i)
        text += kPieces[random() % (sizeof kPieces / sizeof kPieces[0])];
    return text;
}

} // namespace

// Builds the tree from the leaves up by calling itself for each item. A container takes over the
// nodes put into it, so freeing the root frees them too and they must not be freed singly. A type
// outside the switch gives null.
plist_t ToLibplist(const QXMosa::PlistValue& value)
{
    using QXMosa::PlistValue;
    switch (value.type) {
    case PlistValue::kString:
        return plist_new_string(value.text.c_str());
    // The same number can become two kinds of node: wide sends it through the XML parser,
    // otherwise plist_new_uint makes it.
    case PlistValue::kInteger:
        return value.wide ? Parsed("<integer>" + std::to_string(value.integer) + "</integer>")
                          : plist_new_uint(value.integer);
    case PlistValue::kReal:
        return plist_new_real(value.real);
    case PlistValue::kBoolean:
        return plist_new_bool(value.boolean ? 1 : 0);
    case PlistValue::kDate:
        // The bound lies below 2147483647, the largest int32_t, so the cast cannot overflow. A
        // date 3e9 seconds after 2001 does not fit and goes through its text form instead.
        if (std::fabs(value.real) < 2e9)
            return plist_new_date(static_cast<int32_t>(value.real), 0);
        return Parsed("<date>" + DateText(value.real) + "</date>");
    case PlistValue::kData:
        // Passed with its length, so null bytes inside the data are kept, unlike in strings.
        return plist_new_data(value.text.data(), value.text.size());
    case PlistValue::kArray: {
        plist_t array = plist_new_array();
        for (const PlistValue& item : value.items)
            plist_array_append_item(array, ToLibplist(item));
        return array;
    }
    case PlistValue::kDict: {
        // keys and items run in parallel: keys must have at least as many entries as items, as the
        // loop counts items only.
        plist_t dict = plist_new_dict();
        for (std::size_t i = 0; i < value.items.size(); ++i)
            plist_dict_set_item(dict, value.keys[i].c_str(), ToLibplist(value.items[i]));
        return dict;
    }
    }
    return nullptr;
}

std::string LibplistXml(plist_t tree)
{
    if (tree == nullptr)
        return std::string();
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(tree, &xml, &length);
    // The text is copied before libplist's buffer is freed below; the tree itself stays the
    // caller's.
    const std::string text = xml != nullptr ? std::string(xml, length) : std::string();
    plist_to_xml_free(xml);
    return text;
}

// Draws with the generator and % alone, without the library's distributions, so a seed repeats its
// values in the same build. Adding or removing a draw changes every value that follows from that
// seed.
QXMosa::PlistValue RandomPlistValue(std::mt19937& random, int depth)
{
    using QXMosa::PlistValue;
    // At depth 0 only the first six types can be drawn, which ends the recursion. This needs the
    // enum to number the two containers last, as 6 and 7.
    const int kinds = depth > 0 ? 8 : 6;
    PlistValue value = PlistValue::OfType(static_cast<PlistValue::Type>(random() % kinds));
    switch (value.type) {
    case PlistValue::kString:
        value.text = RandomText(random, 12);
        break;
    case PlistValue::kInteger: {
        // The largest signed 64-bit value; top + 1 is the first that fits only the unsigned range.
        const uint64_t top = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
        const uint64_t kEdges[] = {0, 1, ~uint64_t(0), top, top + 1, top + 2, ~uint64_t(0) - 1, 8, 10};
        const uint64_t wide = (static_cast<uint64_t>(random()) << 32) | random();
        // One draw in three takes all 64 bits from two 32-bit numbers; the others pick an edge
        // case, which random bits would almost never hit.
        value.integer = random() % 3 == 0 ? wide : kEdges[random() % (sizeof kEdges / sizeof kEdges[0])];
        // Values above the signed range come from text libplist reads as such; others as signed.
        value.wide = value.integer > top && random() % 2 == 0;
        break;
    }
    case PlistValue::kReal: {
        const double kEdges[] = {0.0,
                                 -0.0,
                                 0.1,
                                 1.0,
                                 -2.5,
                                 1e300,
                                 -1e-300,
                                 5e-324,
                                 123456789.125,
                                 std::numeric_limits<double>::quiet_NaN(),
                                 std::numeric_limits<double>::infinity(),
                                 -std::numeric_limits<double>::infinity(),
                                 std::numeric_limits<double>::max()};
        if (random() % 2 == 0) {
            value.real = kEdges[random() % (sizeof kEdges / sizeof kEdges[0])];
        } else {
            const uint64_t bits = (static_cast<uint64_t>(random()) << 32) | random();
            // Copying raw bits reaches every double, subnormal numbers and NaNs among them, and
            // spreads the draws evenly over the exponents instead of crowding them at large
            // values.
            std::memcpy(&value.real, &bits, sizeof bits);
        }
        break;
    }
    case PlistValue::kBoolean:
        value.boolean = random() % 2 == 0;
        break;
    case PlistValue::kDate: {
        // Whole seconds from 1000-01-01 to 9999-12-31, counted from 2001.
        const long long first = -30610224000LL - 978307200LL, last = 253402300799LL - 978307200LL;
        // The range holds span + 1 seconds with both ends, so the remainder runs from 0 to span
        // and first + draw never passes last. All of these are far below 2^53, so the double holds
        // them exactly.
        const long long span = last - first;
        const long long draw = static_cast<long long>((static_cast<uint64_t>(random()) << 32 | random()) %
                                                      static_cast<uint64_t>(span + 1));
        // The start of 2001 with the second on either side, both ends of the range, and the start
        // of 1970. The 6 in the next line must match the number of entries.
        const long long kEdges[] = {0, -1, 1, first, last, -978307200LL};
        value.real = static_cast<double>(random() % 2 == 0 ? first + draw : kEdges[random() % 6]);
        break;
    }
    case PlistValue::kData:
        // The length, 0 to 199, is drawn once when the loop starts; the bytes may have any value,
        // null included.
        for (std::size_t n = random() % 200; n > 0; --n)
            value.text += static_cast<char>(random() & 0xFF);
        break;
    case PlistValue::kArray:
    case PlistValue::kDict:
        for (std::size_t n = random() % 5; n > 0; --n) {
            // The key ends in its index, 0 to 3, so two keys of one dictionary differ even when
            // their random texts are equal, and no key is empty. In a libplist dictionary a
            // repeated key would replace the earlier item.
            if (value.type == PlistValue::kDict)
                value.keys.push_back(RandomText(random, 4) + std::to_string(value.keys.size()));
            value.items.push_back(RandomPlistValue(random, depth - 1));
        }
        break;
    }
    return value;
}

} // namespace lwtest
