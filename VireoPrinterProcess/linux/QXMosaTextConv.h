// Text conversion between Shift JIS (the Windows code page 932 form), UTF-8 and UTF-16.
#pragma once

#include <string>

namespace QXMosa {

// Every source is taken up to its first zero element. A source that is empty or not valid in its
// encoding, or holds a character the target lacks, gives an empty result. Wide strings hold one
// UTF-16 code unit per element.
class TextConv
{
public:
    static std::string MultiByteToUTF8(const std::string& text);
    static std::wstring MultiByteToUTF16(const std::string& text);
    static std::string UTF8ToMultiByte(const std::string& text);
    static std::wstring UTF8ToUTF16(const std::string& text);
    static std::string UTF16ToMultiByte(const std::wstring& text);
    static std::string UTF16ToUTF8(const std::wstring& text);
};

} // namespace QXMosa
