// Reading the command servers' input: blank-separated words of bounded length.
#pragma once

#include <cstddef>
#include <istream>
#include <string>

namespace QXMosa {

// The longest command word the servers take, far above any job text.
constexpr std::size_t kMaxCommandWordBytes = std::size_t(64) << 20;

// Reads the next blank-separated word as `in >> word` does (a tied output stream is flushed first).
// False at the end of input. A word longer than limit is read to its end but not kept: word is then
// empty and tooLong true.
bool ReadCommandWord(std::istream& in, std::string& word, bool& tooLong,
                     std::size_t limit = kMaxCommandWordBytes);

} // namespace QXMosa
