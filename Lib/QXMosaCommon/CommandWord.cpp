// Bounded word reading for the command servers.
#include "CommandWord.h"

#include <limits>
#include <locale>
#include <ostream>

namespace QXMosa {

namespace {

// What ends a word past the limit is skipped in pieces of this many bytes.
const std::streamsize kSkipPiece = 1 << 16;

bool IsBlank(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A character at a time: for a stream whose locale may class other characters as blanks.
bool ReadByCharacter(std::istream& in, std::string& word, bool& tooLong, std::size_t limit)
{
    if (in.tie())
        in.tie()->flush();
    std::streambuf* buffer = in.rdbuf();
    if (!in.good() || !buffer) {
        in.setstate(std::ios::failbit);
        return false;
    }
    using Traits = std::char_traits<char>;
    Traits::int_type c = buffer->sgetc();
    while (!Traits::eq_int_type(c, Traits::eof()) && IsBlank(c))
        c = buffer->snextc();
    if (Traits::eq_int_type(c, Traits::eof())) {
        in.setstate(std::ios::eofbit | std::ios::failbit);
        return false;
    }
    while (!Traits::eq_int_type(c, Traits::eof()) && !IsBlank(c)) {
        if (word.size() < limit)
            word.push_back(Traits::to_char_type(c));
        else
            tooLong = true;
        c = buffer->snextc();
    }
    if (Traits::eq_int_type(c, Traits::eof()))
        in.setstate(std::ios::eofbit);
    return true;
}

// The standard extraction: in the classic locale it skips and stops at the same blanks and flushes
// the tied stream first, and it takes what the stream holds in bulk. Up to one byte past the limit
// is kept, to tell a word of the limit's length from a longer one.
bool ReadExtracted(std::istream& in, std::string& word, bool& tooLong, std::size_t limit)
{
    if (!in.good()) {
        // As a character at a time: the tied stream is flushed all the same.
        if (in.tie())
            in.tie()->flush();
        in.setstate(std::ios::failbit);
        return false;
    }
    const std::size_t most = static_cast<std::size_t>(std::numeric_limits<std::streamsize>::max());
    in.width(static_cast<std::streamsize>(limit < most ? limit + 1 : most));
    if (!(in >> word))
        return false;
    if (word.size() <= limit)
        return true;
    tooLong = true;
    std::string piece;
    using Traits = std::char_traits<char>;
    while (!in.eof()) {
        const Traits::int_type c = in.rdbuf()->sgetc();
        if (Traits::eq_int_type(c, Traits::eof())) {
            in.setstate(std::ios::eofbit);
            break;
        }
        if (IsBlank(c))
            break;
        in.width(kSkipPiece);
        in >> piece;
    }
    return true;
}

} // namespace

bool ReadCommandWord(std::istream& in, std::string& word, bool& tooLong, std::size_t limit)
{
    word.clear();
    tooLong = false;
    const bool read = in.getloc() == std::locale::classic() ? ReadExtracted(in, word, tooLong, limit)
                                                            : ReadByCharacter(in, word, tooLong, limit);
    if (tooLong)
        std::string().swap(word);
    return read;
}

} // namespace QXMosa
