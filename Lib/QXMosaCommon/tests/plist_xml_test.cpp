// The XML property-list reader and writer against libplist: the writer's bytes are libplist's for
// the same value, the reader reads libplist's text back to that value and every markup form libplist
// takes to what libplist reads in it, and text that libplist reads oddly or not at all is refused.
#include "PlistRead.h"
#include "PlistTrees.h"
#include "PlistXml.h"
#include "XmlDepth.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>

namespace {

using QXMosa::PlistValue;

// Elements, keys and nesting, in that order: 4194304 elements and 65536 keys leave ample room, so
// a test that doesn't pass its own bounds meets only the nesting limit.
const QXMosa::PlistBounds kWide{1u << 22, 1u << 16, QXMosa::kMaxXmlNesting};

// Reads the whole document; false when the reader refuses it.
bool ReadAll(const std::string& text, PlistValue& value, const QXMosa::PlistBounds& bounds = kWide)
{
    QXMosa::PlistXmlReader reader(text.data(), text.size(), bounds);
    // The order matters: Next moves to the root value, Read takes it whole, and Finish checks what
    // follows it. Without Finish, text after the root or a missing end of the plist element would
    // go unnoticed.
    return reader.Next() && reader.Read(value) && reader.Finish();
}

// What libplist's guarded reader makes of the text, written back by libplist; empty when it reads
// nothing.
std::string LibplistRewritten(const std::string& text)
{
    // The largest possible element count switches off the guarded reader's own element bound, so
    // an empty result means that the text itself was refused.
    plist_t tree =
        QXMosa::ParsePlist(text.data(), text.size(), nullptr, std::numeric_limits<std::size_t>::max());
    const std::string written = lwtest::LibplistXml(tree);
    QXMosa::FreePlist(tree);
    return written;
}

std::string Document(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body + "</plist>";
}

// Takes the raw 64 bits, so a negative number is passed as its two's complement pattern. The wide
// flag is kept beside them, because the bits alone don't tell which of two numbers is meant.
PlistValue Integer(uint64_t bits, bool wide = false)
{
    PlistValue value = PlistValue::OfType(PlistValue::kInteger);
    value.integer = bits;
    value.wide = wide;
    return value;
}

// Serves reals and dates alike: a date is held in the same field, as seconds.
PlistValue Real(PlistValue::Type type, double real)
{
    PlistValue value = PlistValue::OfType(type);
    value.real = real;
    return value;
}

// Serves strings and data alike, as both keep their bytes in the text field.
PlistValue Text(PlistValue::Type type, const std::string& text)
{
    PlistValue value = PlistValue::OfType(type);
    value.text = text;
    return value;
}

} // namespace

// Every value passes three checks: our writer gives libplist's bytes, our reader accepts that
// text, and the value read equals the one started from. The last one catches a loss that both
// writers would hide by writing the same text.
TEST(PlistXml, WritesWhatLibplistWritesAndReadsItBack)
{
    // Fixed edge values, one of each kind at every depth the data layout changes with, then seeded
    // random trees of every kind.
    std::vector<PlistValue> values;
    PlistValue edges = PlistValue::OfType(PlistValue::kArray);
    for (uint64_t bits : {uint64_t(0), ~uint64_t(0), uint64_t(1) << 63, (uint64_t(1) << 63) - 1})
        edges.items.push_back(Integer(bits));
    // The same bit patterns as above, now with wide set: all bits set, and the top bit alone. The
    // flag has to survive writing and reading for the values to come back equal.
    edges.items.push_back(Integer(~uint64_t(0), true));
    edges.items.push_back(Integer(uint64_t(1) << 63, true));
    // Both zeros, the smallest subnormal, NaN and the infinities are where printing and parsing
    // reals tend to go wrong. The NaN also asks something of PlistValue's comparison: it must
    // count as equal to itself, which == on doubles denies.
    for (double real : {0.0, -0.0, 0.1, 1.0, 1e300, 1e-300, 5e-324, std::numeric_limits<double>::quiet_NaN(),
                        std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()})
        edges.items.push_back(Real(PlistValue::kReal, real));
    // Dates count from the start of 2001, and 978307200 is the distance in seconds from 1970 to
    // there. The two differences are therefore the first second of year 1000 and the last of year
    // 9999, the ends of the range the reader takes; -1 is the last second of 2000.
    for (double seconds : {0.0, -1.0, -30610224000.0 - 978307200.0, 253402300799.0 - 978307200.0, 3e9})
        edges.items.push_back(Real(PlistValue::kDate, seconds));
    edges.items.push_back(Text(PlistValue::kString, ""));
    edges.items.push_back(Text(PlistValue::kString, "a&b<c>d\"e'f\tg\r\nh]]>\x01\x7F\xC3\xA9\xFF"));
    edges.items.push_back(PlistValue::OfType(PlistValue::kArray));
    edges.items.push_back(PlistValue::Dict());
    values.push_back(edges);
    // Wraps an empty array in twelve dictionaries, from the inside out, so that data is written at
    // a different indentation in each.
    PlistValue deep = PlistValue::OfType(PlistValue::kArray);
    for (int level = 0; level < 12; ++level) {
        std::string bytes;
        // Lengths run from 100 bytes in the innermost dictionary to 111 in the outermost, so every
        // base64 ending occurs: 100 leaves one byte over and needs two padding signs, 101 needs
        // one, 102 none. As 37 is odd, no byte repeats within a block.
        for (int i = 0; i < 100 + level; ++i)
            bytes += static_cast<char>(i * 37 + level);
        PlistValue wrapper = PlistValue::Dict();
        wrapper.Set("data", Text(PlistValue::kData, bytes));
        wrapper.Set("empty", Text(PlistValue::kData, ""));
        wrapper.Set("next", deep);
        deep = wrapper;
    }
    values.push_back(deep);
    values.push_back(Text(PlistValue::kData, std::string(200, '\x5A')));
    values.push_back(Text(PlistValue::kString, "a lone string"));
    // Seed n lands at index n + 3, after the four fixed values, so a failure at "value 10" comes
    // from seed 7. Adding a fixed value shifts that.
    for (unsigned seed = 1; seed <= 300; ++seed) {
        std::mt19937 random(seed);
        values.push_back(lwtest::RandomPlistValue(random, 4));
    }
    for (std::size_t i = 0; i < values.size(); ++i) {
        plist_t tree = lwtest::ToLibplist(values[i]);
        const std::string theirs = lwtest::LibplistXml(tree);
        plist_free(tree);
        const std::string ours = QXMosa::PlistXmlDocument(values[i]);
        ASSERT_EQ(ours, theirs) << "value " << i;
        PlistValue back;
        // Reads libplist's text rather than ours; the assertion above has already shown them
        // equal.
        ASSERT_TRUE(ReadAll(theirs, back)) << "value " << i;
        EXPECT_TRUE(back == values[i]) << "value " << i;
    }
}

// Each body runs under each prolog. The two readers are compared by the text written from their
// results, so different spellings of one value count as equal.
TEST(PlistXml, ReadsEveryMarkupFormAsLibplistReadsIt)
{
    // Every body must be accepted by both readers. Some entries sit right on a limit:
    // 18446744073709551615 is the largest integer taken and -9223372036854775808 the smallest. In
    // "QR==" the second letter carries bits beyond the one whole byte, and the result must still
    // match libplist's. For the key met again, too, libplist's result decides.
    const char* const kBodies[] = {
        // Entities and character references, CDATA sections and comments in text.
        "<string>a&amp;b&lt;c&gt;d&quot;e&apos;f&#65;&#x42;&#X43;&#00068;&#x1F600;&#128;&#xD800;</string>",
        "<string><![CDATA[x<y&z]]>z<!-- gone -->w</string>",
        "<dict><key>k&amp;&#x41;</key><string>v</string></dict>",
        "<string>raw > and ]]> and \x01\xFF bytes\r\n</string>",
        // Empty elements and white space around the texts that are no strings.
        "<array><string/><integer/><real/><date/><data/><true></true><false> </false><array/><dict/></array>",
        "<array><integer></integer><real></real><date></date><data></data></array>",
        "<array><integer> </integer><real>\n</real><date> </date><data>\t</data><string> </string></array>",
        "<array><integer> -5 </integer><integer>+7</integer><integer>-0</integer>"
        "<integer>\n\t42\n</integer></array>",
        "<array><integer>9223372036854775807</integer><integer>9223372036854775808</integer>"
        "<integer>18446744073709551615</integer><integer>-9223372036854775808</integer></array>",
        "<array><real> -2.5 </real><real>1.5e3</real><real>.5</real><real>5.</real><real>1E-5</real>"
        "<real>nan</real><real>+infinity</real><real>-infinity</real><real>-0</real><real>1e400</real>"
        "<real>1e-400</real></array>",
        "<array><date> 2004-11-29T21:33:09Z </date><date>1000-01-01T00:00:00Z</date>"
        "<date>9999-12-31T23:59:59Z</date><date>2000-02-29T12:00:00Z</date></array>",
        "<array><data>\n\tAAEC\n\tAw==\n\t</data><data>A A = =</data><data>QUJD</data>"
        "<data>QR==</data></array>",
        // Markup between elements, attributes, a key met again.
        "<!-- c --><?pi x?><dict>\n <!-- c --> <key>a</key> <?pi ?> <string>1</string><key>b</key>"
        "<true/><key>a</key><string>2</string></dict><!-- after -->",
        "<dict attr=\"x > y\" other = \"\"><key >a</key ><string >x</string ></dict >",
        "<dict><key></key><string>empty key</string></dict>",
    };
    // The second and third prologs hold ">" or "]>" inside quotes, where it must not end the
    // declaration; otherwise the rest of it would be taken for stray text.
    const std::string prologs[] = {
        "",
        "<?xml version=\"1.0\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"a>b\">\n",
        "<!DOCTYPE plist [ <!ELEMENT plist ANY> \"]>\" ]>\n<!-- before -->\n",
        // A byte-order mark, as some editors write one, is stepped over as the guarded reader does.
        "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n",
    };
    for (const char* body : kBodies) {
        for (const std::string& prolog : prologs) {
            // The blank lines after the end tag are part of the test: white space may follow the
            // plist element, while other text there is refused.
            const std::string text = prolog + "<plist version=\"1.0\">" + body + "</plist>\n\n";
            PlistValue value;
            ASSERT_TRUE(ReadAll(text, value)) << text;
            const std::string theirs = LibplistRewritten(text);
            // Shows that libplist really reads the body, so a body it refuses is reported as such
            // and not as a difference between the writers.
            ASSERT_FALSE(theirs.empty()) << text;
            EXPECT_EQ(QXMosa::PlistXmlDocument(value), theirs) << text;
        }
    }
}

// Only our reader is asked here. That libplist misreads or refuses these texts isn't checked, so
// it has to be established separately before a case is added.
TEST(PlistXml, RefusesTextLibplistReadsOddlyOrNotAtAll)
{
    struct Case
    {
        const char* what;
        std::string text;
    };
    // Several cases lie one step past a form accepted in the test above: 18446744073709551616 is 2
    // to the 64th, 0999 is the year before 1000, and 29 February exists in 2000 but not in 2001.
    // The octal-looking 010 could mean 8 or 10, so it is refused instead of picking one. Cases not
    // built with Document alone concern the plist element itself or what follows it.
    const Case cases[] = {
        {"an octal-looking integer", Document("<integer>010</integer>")},
        {"a hexadecimal integer", Document("<integer>0x10</integer>")},
        {"an integer with text after it", Document("<integer>5 x</integer>")},
        {"a blank after the sign", Document("<integer>- 5</integer>")},
        {"a sign alone", Document("<integer>-</integer>")},
        {"an integer past 64 bits", Document("<integer>18446744073709551616</integer>")},
        {"a negative integer past the signed range", Document("<integer>-9223372036854775809</integer>")},
        {"an entity in an integer", Document("<integer>&#49;</integer>")},
        {"a hexadecimal real", Document("<real>0x1p3</real>")},
        {"a real with a comma", Document("<real>1,5</real>")},
        {"a real with no digits", Document("<real>e5</real>")},
        {"an unsigned infinity", Document("<real>inf</real>")},
        {"a date without its time", Document("<date>2004-11-29</date>")},
        {"a date without Z", Document("<date>2004-11-29T21:33:09</date>")},
        {"a date with a fraction", Document("<date>2004-11-29T21:33:09.5Z</date>")},
        {"a date before year 1000", Document("<date>0999-01-01T00:00:00Z</date>")},
        {"a day past the month", Document("<date>2001-02-29T00:00:00Z</date>")},
        {"second 60", Document("<date>2000-02-29T23:59:60Z</date>")},
        {"a garbage date", Document("<date>garbage</date>")},
        {"base64 without padding", Document("<data>QQ</data>")},
        {"padding inside base64", Document("<data>AA=A</data>")},
        {"no base64", Document("<data>!!!!</data>")},
        {"an entity in data", Document("<data>AA&amp;==</data>")},
        {"text inside true", Document("<true>x</true>")},
        {"a key after a key", Document("<dict><key>a</key><key>b</key></dict>")},
        {"a key without its value", Document("<dict><key>a</key></dict>")},
        {"a value without its key", Document("<dict><string>x</string></dict>")},
        {"an empty key element", Document("<dict><key/><string>x</string></dict>")},
        {"a key in an array", Document("<array><key>a</key></array>")},
        {"text between elements", Document("<array><string>a</string> x <string>b</string></array>")},
        {"an unknown element", Document("<array><foo/></array>")},
        {"an element inside a string", Document("<string>a<b/>c</string>")},
        {"a second root", Document("<array/><array/>")},
        {"a mismatched end", Document("<array></dict>")},
        {"an unknown entity", Document("<string>&unknown;</string>")},
        {"an entity without its semicolon", Document("<string>a &amp b</string>")},
        {"an upper-case entity", Document("<string>&AMP;</string>")},
        {"a bare ampersand", Document("<string>a & b</string>")},
        {"character 0", Document("<string>&#0;</string>")},
        {"a character past Unicode", Document("<string>&#x110000;</string>")},
        {"a NUL byte", Document(std::string("<string>a\0b</string>", 19))},
        {"a single-quoted attribute", Document("<string a='b>c'>x</string>")},
        {"no plist element", "<?xml version=\"1.0\"?><dict/>"},
        {"an empty plist element", "<plist/>"},
        {"no end", "<plist><array>"},
        {"no plist end", "<plist><array/>"},
        {"text after the end", Document("<array/>") + "trailing"},
        {"a comment never closed", Document("<array/><!-- ")},
        {"nothing", ""},
    };
    for (const Case& c : cases) {
        PlistValue value;
        // Any of the three steps in ReadAll may be the one that refuses. Text after the end, for
        // instance, comes after a complete root value and is left for Finish to find.
        EXPECT_FALSE(ReadAll(c.text, value)) << c.what;
    }
}

TEST(PlistXml, BoundsItemsKeysAndNesting)
{
    // Elements, keys included: a dictionary of n keys with their values holds 2n + 1.
    const auto dict = [](int keys) {
        // For 50 keys this makes 50 keys, 50 values and the dictionary, 101 elements. The plist
        // element isn't counted here, whereas ParsePlist's bound includes it, so the two limits
        // differ by one for the same text.
        std::string body = "<dict>";
        for (int i = 0; i < keys; ++i)
            body += "<key>k" + std::to_string(i) + "</key><true/>";
        return Document(body + "</dict>");
    };
    PlistValue value;
    EXPECT_TRUE(ReadAll(dict(50), value, {101, 50, 64}));
    // Only the values are items; the keys count towards the bound but add no entries here.
    EXPECT_EQ(value.items.size(), 50u);
    EXPECT_FALSE(ReadAll(dict(50), value, {100, 50, 64}));
    // 51 keys make 103 elements, far below 1000, so only the key bound can be what refuses this.
    EXPECT_FALSE(ReadAll(dict(51), value, {1000, 50, 64}));
    // Nesting counts the plist element and the leaves, as the guard before libplist does.
    const auto nested = [](int arrays) {
        std::string body;
        for (int i = 0; i < arrays; ++i)
            body += "<array>";
        // The string is a level of its own: with the plist element, n arrays nest n + 2 deep.
        body += "<string>x</string>";
        for (int i = 0; i < arrays; ++i)
            body += "</array>";
        return Document(body);
    };
    // 62 arrays give 64 levels, the last depth accepted, and 63 give 65. The 200000 case shows
    // that hostile depth is refused like any other, in agreement with the guard.
    for (int arrays : {1, 61, 62, 63, 200000}) {
        const std::string text = nested(arrays);
        EXPECT_EQ(ReadAll(text, value), QXMosa::XmlNestingWithin(text.data(), text.size())) << arrays;
    }
    // The loop above proves only that reader and guard agree. These two lines fix the limit
    // itself, which both could otherwise miss together.
    EXPECT_TRUE(ReadAll(nested(62), value));
    EXPECT_FALSE(ReadAll(nested(63), value));
}

// Walks the document as a cursor: Next moves to the following value at the current level, Enter
// goes inside the current container, and a false Next ends that level so the outer loop can go on.
TEST(PlistXml, ReadsOneValueAtATime)
{
    const std::string text =
        Document("<dict><key>skip</key><array><dict><key>x</key><array><true/></array></dict>"
                 "</array><key>list</key><array><string>a</string><dict/><string>b</string>"
                 "</array><key>n</key><integer>3</integer></dict>");
    QXMosa::PlistXmlReader reader(text.data(), text.size(), kWide);
    ASSERT_TRUE(reader.Next());
    ASSERT_EQ(reader.Type(), PlistValue::kDict);
    reader.Enter();
    std::string seen;
    // The array under "skip" is never entered, yet the next call lands on "list" and not on
    // something within it.
    while (reader.Next()) {
        seen += reader.Key() + ":";
        if (reader.Key() != "list")
            continue; // passed over whole, entered or not
        reader.Enter();
        // The empty dictionary is left unentered and gives "?", and the string after it still
        // follows. When this loop ends, the reader is back in the outer dictionary, and its next
        // value is "n".
        while (reader.Next())
            seen += reader.Type() == PlistValue::kString ? reader.Value().text : "?";
        seen += ";";
    }
    // The loop's end alone doesn't tell a complete document from a damaged one; Finish does.
    EXPECT_TRUE(reader.Finish());
    EXPECT_EQ(seen, "skip:list:a?b;n:");
    // A reader that stops early still checks the document to its end.
    QXMosa::PlistXmlReader early(text.data(), text.size(), kWide);
    // Only the root has been reached, neither entered nor read, so Finish has the whole content
    // still to check.
    ASSERT_TRUE(early.Next());
    EXPECT_TRUE(early.Finish());
    // Nine characters are the closing plist tag and the ">" before it, so the text breaks off
    // inside the dictionary's end tag. The start is intact, so Next still succeeds and the damage
    // appears only in Finish, which also leaves Failed set.
    const std::string cut = text.substr(0, text.size() - 9);
    QXMosa::PlistXmlReader damaged(cut.data(), cut.size(), kWide);
    ASSERT_TRUE(damaged.Next());
    EXPECT_FALSE(damaged.Finish());
    EXPECT_TRUE(damaged.Failed());
}
