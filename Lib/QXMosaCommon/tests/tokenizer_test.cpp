// Command words, the tokenizer and percent coding of command tokens.
#include "CommandWord.h"
#include "StringTokenizer.h"
#include "TCreateMap.h"
#include "URLDecoder.h"
#include "URLEncoder.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <vector>

using QXMosa::StringTokenizer;

namespace {

// Takes the tokenizer by reference and drains it, so the caller's object has no tokens left
// afterwards; the first test relies on that for its checks past the end.
std::vector<std::string> AllTokens(StringTokenizer& t)
{
    std::vector<std::string> out;
    while (t.hasMoreTokens())
        out.push_back(t.nextToken());
    return out;
}

} // namespace

TEST(StringTokenizer, SplitsAndCountsLikeTheCommandServersNeed)
{
    struct Case
    {
        const char* text;
        const char* delimiter;
        std::vector<std::string> tokens;
    };
    // A delimiter at the very end adds no empty token, while leading and doubled ones do: "a,,"
    // gives "a" and "", and "," gives a single "". A longer delimiter matches only as a whole, so
    // "x::::y::" splits into "x", "" and "y", and "a:b" stays one token.
    const Case cases[] = {
        {"a,b", ",", {"a", "b"}}, {"a,,b", ",", {"a", "", "b"}},
        {",a", ",", {"", "a"}},   {"a,", ",", {"a"}},
        {"a,,", ",", {"a", ""}},  {",", ",", {""}},
        {",,", ",", {"", ""}},    {"", ",", {}},
        {"abc", ",", {"abc"}},    {"a::b", "::", {"a", "b"}},
        {"a:b", "::", {"a:b"}},   {"x::::y::", "::", {"x", "", "y"}},
    };
    for (const Case& c : cases) {
        StringTokenizer t(c.text, c.delimiter);
        // Counted before AllTokens, because the count covers only the tokens still to come and is
        // 0 once they are taken.
        EXPECT_EQ(static_cast<int>(c.tokens.size()), t.countTokens()) << c.text;
        EXPECT_EQ(c.tokens, AllTokens(t)) << c.text;
        // Past the end the result is "", the same as a real empty token, so only hasMoreTokens
        // tells the two apart.
        EXPECT_EQ("", t.nextToken()) << "after the last token of " << c.text;
        EXPECT_EQ(0, t.countTokens());
    }
}

TEST(StringTokenizer, KeepsBinaryTextAndSupportsSetCopyAndRemainder)
{
    // The length is given because a plain literal would end at the NUL: a, NUL, b, comma and 0xFF
    // make 5 bytes.
    const std::string binary("a\0b,\xff", 5);
    StringTokenizer t(binary, ",");
    EXPECT_EQ(std::string("a\0b", 3), t.nextToken());
    EXPECT_EQ("\xff", t.nextToken());

    t.set("a,b,c", ",");
    t.nextToken();
    // Assigned after one token has been taken, to show that the copy carries the current position
    // and then moves on its own: t advances to "c" while the copy still holds "b,c".
    StringTokenizer copy;
    copy = t;
    t.nextToken();
    EXPECT_EQ("c", t.getString());
    EXPECT_EQ("b,c", copy.getString());
    EXPECT_EQ(2, copy.countTokens());
    EXPECT_EQ("b,c", copy.getString()) << "countTokens must not consume";

    // An empty delimiter gives no tokens at all rather than the whole text as one, yet getString
    // still returns the text.
    StringTokenizer empty("a,b", "");
    EXPECT_FALSE(empty.hasMoreTokens());
    EXPECT_EQ(0, empty.countTokens());
    EXPECT_EQ("", empty.nextToken());
    EXPECT_EQ("a,b", empty.getString());
}

TEST(URLDecoder, DecodesEscapesPlusAndStopsAtNul)
{
    struct Case
    {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"%41", "A"},
        {"%2c", ","},
        {"%2C", ","},
        {"+", " "},
        {"%2B", "+"},
        {"%e3%81%82", "\xE3\x81\x82"},
        {"ab%00cd", "ab"},
        {"x%4", "x\x04"},
        {"", ""},
        {"\xC3\xA9+x", "\xC3\xA9 x"},
        {"%7B%22a%22%3A%201%7D", "{\"a\": 1}"},
        {"%", "%"},       // no digits: the escape yields "%"
        {"a%zzb", "a%b"}, // malformed escape still consumes three characters
        {"%-1", "\xFF"},  // read like "%x": sign allowed, low eight bits kept
        {"% a", "\x0A"},  // white space skipped
        {"100%", "100%"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.out, URLDecoder::decode(c.in)) << c.in;
    EXPECT_EQ("", URLDecoder::decode(static_cast<const char*>(nullptr)));
    // Six bytes with a raw NUL in third place: decoding ends there just as it does at "%00", so
    // the "%41" behind it never becomes "A".
    EXPECT_EQ("ab", URLDecoder::decode(std::string("ab\0%41", 6)));
}

TEST(URLEncoder, EncodesEveryByteAndRoundTrips)
{
    EXPECT_EQ("%41%2C", URLEncoder::encode("A,"));
    EXPECT_EQ("", URLEncoder::encode(""));
    EXPECT_EQ("", URLEncoder::encode(static_cast<const char*>(nullptr)));
    // A blank becomes "%20", never "+", and 0xFF must give two digits even where char is signed
    // and would widen to a negative number.
    EXPECT_EQ("%FF%20%2B", URLEncoder::encode("\xff +"));
    std::string all;
    // Starts at 1 because the decoder stops at "%00", so a zero byte could not survive the round
    // trip.
    for (int b = 1; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    const std::string encoded = URLEncoder::encode(all);
    EXPECT_EQ(all.size() * 3, encoded.size());
    // No comma or white space is left in the encoded text, so it can stand as one token within a
    // command word.
    EXPECT_EQ(std::string::npos, encoded.find_first_of(", +\t\n"));
    EXPECT_EQ(all, URLDecoder::decode(encoded));
}

TEST(TCreateMap, BuildsMapAndLaterPairReplacesEarlier)
{
    const std::map<std::string, int> m = QXMosa::TCreateMap<std::string, int>("a", 1)("b", 2)("a", 3);
    EXPECT_EQ((std::map<std::string, int>{{"a", 3}, {"b", 2}}), m);
}

// Words up to the limit are kept whole; a longer one is read to its end and keeps only its first token
// (or nothing when no "," lies within the limit), and the next word is read as usual.
TEST(CommandWord, KeepsWordsUpToTheLimitAndTheNameOfALongerOne)
{
    // With a limit of 7, "ab,cdef" just fits. "ab,cdefg" has 8 characters and shrinks to "ab"; in
    // "abcdefgh,x" the comma is the ninth character, so nothing is kept; in "abcdef,x" it is the
    // seventh and still counts.
    std::istringstream in("  ab,cdef\tab,cdefg\nabcdefgh,x\r\nabcdef,x   ,y\f");
    const struct
    {
        const char* word;
        bool tooLong;
    } expected[] = {{"ab,cdef", false}, {"ab", true}, {"", true}, {"abcdef", true}, {",y", false}};
    std::string word = "stale";
    bool tooLong = false;
    for (const auto& e : expected) {
        // True means that a word was read, not that it has text: the third word comes back empty
        // with tooLong set.
        ASSERT_TRUE(QXMosa::ReadCommandWord(in, word, tooLong, 7)) << e.word;
        EXPECT_EQ(e.word, word);
        EXPECT_EQ(e.tooLong, tooLong) << e.word;
    }
    // Only the form feed is left, and white space alone is not a word.
    EXPECT_FALSE(QXMosa::ReadCommandWord(in, word, tooLong, 7));
    EXPECT_TRUE(in.eof());
    // A long word that ends the input.
    std::istringstream last("ab,cdefgh");
    ASSERT_TRUE(QXMosa::ReadCommandWord(last, word, tooLong, 7));
    EXPECT_EQ("ab", word);
    EXPECT_TRUE(tooLong);
    EXPECT_FALSE(QXMosa::ReadCommandWord(last, word, tooLong, 7));
}
