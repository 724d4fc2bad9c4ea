/*
 * Converts one short text between Shift JIS, UTF-8 and UTF-16 in all six directions, then checks
 * damaged and zero-containing sources. A source that cannot be converted must give an empty
 * result, and a source ends at its first zero.
 */
#include "QXMosaTextConv.h"

#include <gtest/gtest.h>

namespace {

using QXMosa::TextConv;

// "Aあ漢～" in each encoding (the wave dash as code page 932 maps 0x8160).
const std::string kSjis = "A\x82\xA0\x8A\xBF\x81\x60";
const std::string kUtf8 = "A\xE3\x81\x82\xE6\xBC\xA2\xEF\xBD\x9E";
// Each element holds one UTF-16 unit, even where wchar_t is wider than 16 bits.
const std::wstring kUtf16 = {L'A', 0x3042, 0x6F22, 0xFF5E};

TEST(TextConv, ConvertsEveryDirection)
{
    EXPECT_EQ(TextConv::MultiByteToUTF8(kSjis), kUtf8);
    EXPECT_EQ(TextConv::MultiByteToUTF16(kSjis), kUtf16);
    EXPECT_EQ(TextConv::UTF8ToMultiByte(kUtf8), kSjis);
    EXPECT_EQ(TextConv::UTF8ToUTF16(kUtf8), kUtf16);
    EXPECT_EQ(TextConv::UTF16ToMultiByte(kUtf16), kSjis);
    EXPECT_EQ(TextConv::UTF16ToUTF8(kUtf16), kUtf8);
    // Outside the basic plane: a surrogate pair, one unit per element.
    const std::wstring pair = {0xD83D, 0xDE00};
    // 0x1F600 - 0x10000 is 0xF600; its upper ten bits 0x3D give 0xD83D, its lower ten 0x200 give
    // 0xDE00.
    EXPECT_EQ(TextConv::UTF8ToUTF16("\xF0\x9F\x98\x80"), pair);
    EXPECT_EQ(TextConv::UTF16ToUTF8(pair), "\xF0\x9F\x98\x80");
}

// One bad sequence empties the whole result: "A\xC3" loses its valid A too.
TEST(TextConv, BadOrEmptySourcesGiveEmptyResults)
{
    struct Case
    {
        const char* what;
        std::string result;
    } cases[] = {
        {"empty", TextConv::UTF8ToMultiByte("")},
        {"invalid UTF-8", TextConv::UTF8ToMultiByte("A\xC3")},
        {"overlong UTF-8", TextConv::UTF8ToMultiByte("\xC0\xAF")},
        {"cut Shift JIS lead byte", TextConv::MultiByteToUTF8("A\x82")},
        {"character Shift JIS lacks", TextConv::UTF8ToMultiByte("\xF0\x9F\x98\x80")},
        {"lone surrogate", TextConv::UTF16ToUTF8(std::wstring(1, 0xD800))},
        {"unit above 0xFFFF", TextConv::UTF16ToUTF8(std::wstring(1, static_cast<wchar_t>(0x1F600)))},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.result, "") << c.what;
    }
    // Kept out of the table because its result is a wide string.
    EXPECT_EQ(TextConv::MultiByteToUTF16(std::string("\x82", 1)), L"");
}

TEST(TextConv, SourcesEndAtTheirFirstZero)
{
    // The explicit length keeps the zero and the CD behind it in the source.
    EXPECT_EQ(TextConv::UTF8ToMultiByte(std::string("AB\0CD", 5)), "AB");
    EXPECT_EQ(TextConv::MultiByteToUTF8(std::string("\0AB", 3)), "");
    // UTF-16 text is read to its first zero unit, not its first zero byte.
    EXPECT_EQ(TextConv::UTF16ToUTF8(std::wstring(L"AB\0C", 4)), "AB");
    EXPECT_EQ(TextConv::UTF16ToMultiByte(L"AB"), "AB");
}

} // namespace
