// Bounded word reading for the command servers.
#include "CommandWord.h"

#include <cerrno>
#include <iostream>
#include <streambuf>
#include <unistd.h>

namespace QXMosa {

namespace {

bool IsBlank(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads a descriptor through a buffer of its own; a read error counts as the end of input.
class DescriptorBuffer : public std::streambuf
{
public:
    explicit DescriptorBuffer(int fd) : fd_(fd) {}

protected:
    int_type underflow() override
    {
        if (gptr() < egptr())
            return traits_type::to_int_type(*gptr());
        ssize_t got;
        do
            got = ::read(fd_, buffer_, sizeof buffer_);
        while (got < 0 && errno == EINTR);
        if (got <= 0)
            return traits_type::eof();
        setg(buffer_, buffer_, buffer_ + got);
        // Converting through to_int_type keeps a 0xFF byte distinct from end of input.
        return traits_type::to_int_type(*gptr());
    }

private:
    int fd_;
    char buffer_[65536];
};

} // namespace

bool ReadCommandWord(std::istream& in, std::string& word, bool& tooLong, std::size_t limit)
{
    word.clear();
    tooLong = false;
    // The word is taken straight from the stream buffer, which bypasses the flush that >> would
    // do.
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
    // Bytes gather in a small block appended whole: a long word costs no call per byte.
    char block[4096];
    std::size_t held = 0, kept = 0;
    while (!Traits::eq_int_type(c, Traits::eof()) && !IsBlank(c)) {
        // kept counts the whole word, held only the current block. With limit 5000, 4096 bytes are
        // appended here and 904 after the loop; byte 5001 sets tooLong, and the rest is still
        // consumed so that the next call starts at a new word.
        if (kept < limit) {
            block[held++] = Traits::to_char_type(c);
            ++kept;
            if (held == sizeof block) {
                word.append(block, held);
                held = 0;
            }
        } else {
            tooLong = true;
        }
        c = buffer->snextc();
    }
    word.append(block, held);
    // A last word without a trailing blank still counts: this call returns true, and the next
    // finds the stream no longer good and returns false.
    if (Traits::eq_int_type(c, Traits::eof()))
        in.setstate(std::ios::eofbit);
    if (tooLong) {
        const std::size_t comma = word.find(',');
        // Swapping with a fresh string releases the long word's storage, which assigning or
        // clearing could keep.
        std::string(comma == std::string::npos ? std::string() : word.substr(0, comma)).swap(word);
    }
    return true;
}

std::istream& StandardInput()
{
    // Static, so bytes read ahead survive between calls; anything else reading descriptor 0 would
    // miss them. The buffer is declared first because the stream points to it and must be
    // destroyed before it.
    static DescriptorBuffer buffer(STDIN_FILENO);
    static std::istream in(&buffer);
    in.tie(&std::cout);
    return in;
}

} // namespace QXMosa
