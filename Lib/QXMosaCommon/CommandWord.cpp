// Bounded word reading for the command servers.
#include "CommandWord.h"

#include <ostream>

namespace QXMosa {

namespace {

bool IsBlank(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

bool ReadCommandWord(std::istream& in, std::string& word, bool& tooLong, std::size_t limit)
{
    word.clear();
    tooLong = false;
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
    if (tooLong)
        std::string().swap(word);
    return true;
}

} // namespace QXMosa
