// Percent decoding of one command token ("%hh" escapes, "+" as a blank).
#pragma once

#include <string>

class URLDecoder
{
public:
    URLDecoder() = default;
    // Decodes up to the text's first 0x00 byte; the result ends at a decoded 0x00 byte.
    static std::string decode(const std::string& text);
    // A null pointer gives the empty text.
    static std::string decode(const char* text);
};
