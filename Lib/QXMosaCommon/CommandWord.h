// Reading the command servers' input: blank-separated words of bounded length.
#pragma once

#include <cstddef>
#include <istream>
#include <string>

namespace QXMosa {

// The longest command word the servers take, far above any job text.
constexpr std::size_t kMaxCommandWordBytes = std::size_t(64) << 20;

// Reads the next blank-separated word as `in >> word` does (a tied output stream is flushed first).
// False at the end of input. A word longer than limit is read to its end but not kept, in no more
// memory than limit: tooLong is then true and word holds only its first token (the text before its
// first ","), or nothing when no "," lies within the limit. The servers answer such a word by its
// command name.
bool ReadCommandWord(std::istream& in, std::string& word, bool& tooLong,
                     std::size_t limit = kMaxCommandWordBytes);

// Standard input as the servers read it: a buffer of its own over descriptor 0 (std::cin goes through C
// stdio a byte at a time), tied to std::cout so that pending replies are flushed before each read.
std::istream& StandardInput();

} // namespace QXMosa
