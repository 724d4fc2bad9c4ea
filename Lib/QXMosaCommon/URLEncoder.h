// Percent encoding of every byte, so the result is always one token of one command word.
#pragma once

#include <string>

class URLEncoder
{
public:
    URLEncoder() = default;
    // Every byte up to the first 0x00 as "%" and two upper-case hex digits.
    static std::string encode(const std::string& text);
    // A null pointer gives the empty text.
    static std::string encode(const char* text);
};
