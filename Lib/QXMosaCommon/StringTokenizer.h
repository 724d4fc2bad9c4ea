// Splits a text at every occurrence of a delimiter string; empty tokens are kept.
#pragma once

#include <string>

namespace QXMosa {

class StringTokenizer
{
public:
    StringTokenizer() = default;
    StringTokenizer(const std::string& text, const char* delimiter);

    // Replaces text and delimiter; the rest of the old text is dropped.
    void set(const std::string& text, const char* delimiter);
    std::string getString() const { return text_; }

    // True while text and delimiter are both non-empty.
    bool hasMoreTokens() const;
    // The text up to the next delimiter; consumes it and that delimiter.
    std::string nextToken();
    // How many tokens nextToken would still hand out; the tokenizer is unchanged.
    int countTokens() const;

private:
    std::string text_;      // the part not yet handed out
    std::string delimiter_; // matched as a whole substring; empty splits nothing
};

} // namespace QXMosa
