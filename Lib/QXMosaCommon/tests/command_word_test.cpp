// The command servers' word reader: blanks, the length bound, the end of input, the tied stream.
#include "CommandWord.h"

#include <gtest/gtest.h>

#include <locale>
#include <sstream>
#include <vector>

namespace {

// Every word of the input as the reader gives it: "(long)" for one past the limit; and the stream's
// state after the last read.
std::string Words(std::istream& in, std::size_t limit)
{
    std::string words;
    std::string word = "stale";
    bool tooLong = true;
    while (QXMosa::ReadCommandWord(in, word, tooLong, limit)) {
        words += (tooLong ? (word.empty() ? "(long)" : "(long, kept)") : word) + "|";
        word = "stale";
    }
    EXPECT_TRUE(word.empty()) << "a failed read leaves no word";
    return words + (in.eof() ? "eof" : "") + (in.fail() ? "+fail" : "");
}

// A locale that also takes commas for blanks: the reader keeps to its own six blanks whatever the
// stream's locale says.
struct CommaBlank : std::ctype<char>
{
    CommaBlank() : std::ctype<char>(Table()) {}
    static const mask* Table()
    {
        static std::vector<mask> table(classic_table(), classic_table() + table_size);
        table[static_cast<unsigned char>(',')] |= space;
        return table.data();
    }
};

TEST(CommandWord, SplitsAtTheSixBlanksKeepsToTheBoundAndReadsPastLongWords)
{
    struct Case
    {
        const char* input;
        std::size_t limit;
        const char* words;
    } cases[] = {
        {"", 4, "eof+fail"},
        {" \t\n\v\f\r", 4, "eof+fail"},
        {"ab cd", 4, "ab|cd|eof+fail"},
        {"\v\fab\r\ncd\t", 4, "ab|cd|eof+fail"},
        {"a,b%20+c\x01\xff d", 16, "a,b%20+c\x01\xff|d|eof+fail"},
        // At the bound a word is kept; one byte more and it is read to its end but not kept.
        {"abcd efgh", 4, "abcd|efgh|eof+fail"},
        {"abcde fg", 4, "(long)|fg|eof+fail"},
        {"abcdefghij\nk", 4, "(long)|k|eof+fail"},
        {"abcdefghij", 4, "(long)|eof+fail"},
        {"x abcde", 4, "x|(long)|eof+fail"},
        {"ab", 0, "(long)|eof+fail"},
    };
    for (const Case& c : cases) {
        std::istringstream classic(c.input);
        EXPECT_EQ(Words(classic, c.limit), c.words) << c.input << " (classic locale)";
        std::istringstream other(c.input);
        other.imbue(std::locale(std::locale::classic(), new CommaBlank));
        EXPECT_EQ(Words(other, c.limit), c.words) << c.input << " (comma-blank locale)";
    }
}

TEST(CommandWord, ALongWordIsSkippedInPiecesWithoutKeepingIt)
{
    // Far past the bound and past the reader's skipping piece: the next word still comes whole.
    const std::string input = std::string(300000, 'x') + " next " + std::string(70000, 'y');
    std::istringstream in(input);
    EXPECT_EQ(Words(in, 1000), "(long)|next|(long)|eof+fail");
}

// Counts the flushes of the stream the input is tied to.
struct FlushCount : std::streambuf
{
    int sync() override
    {
        ++flushes;
        return 0;
    }
    int flushes = 0;
};

TEST(CommandWord, TheTiedStreamIsFlushedBeforeEachRead)
{
    FlushCount count;
    std::ostream out(&count);
    std::istringstream in("a b");
    in.tie(&out);
    std::string word;
    bool tooLong = false;
    ASSERT_TRUE(QXMosa::ReadCommandWord(in, word, tooLong, 8));
    EXPECT_EQ(count.flushes, 1);
    ASSERT_TRUE(QXMosa::ReadCommandWord(in, word, tooLong, 8));
    EXPECT_EQ(count.flushes, 2);
    EXPECT_FALSE(QXMosa::ReadCommandWord(in, word, tooLong, 8));
    EXPECT_EQ(count.flushes, 3);
    // A stream already failed reads nothing.
    std::istringstream failed("a");
    failed.setstate(std::ios::badbit);
    EXPECT_FALSE(QXMosa::ReadCommandWord(failed, word, tooLong, 8));
    EXPECT_TRUE(failed.fail());
}

} // namespace
