// Text conversion through iconv; one conversion descriptor per call.
#include "QXMosaTextConv.h"

#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <vector>

namespace QXMosa {
namespace {

// Each public conversion cuts its source at the first zero and passes the bytes to
// ConvertEncoding, which works between two of the encodings named here. Wide strings travel as
// bytes: UnitsToBytes packs them before a conversion and BytesToUnits unpacks them after one. The
// calls share no state, and a failed conversion returns the same empty result as an empty source.
const char* const kMultiByte = "CP932";
const char* const kUTF8 = "UTF-8";
// The byte order is named so that iconv writes no byte-order mark and the bytes match the shifts
// in UnitsToBytes and BytesToUnits.
const char* const kUTF16 = "UTF-16LE";

// The whole text converted, without byte-order mark or terminator; empty on any failure.
std::string ConvertEncoding(const std::string& bytes, const char* from, const char* to)
{
    if (bytes.empty()) {
        return std::string();
    }
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return std::string();
    }
    // A starting size only: 3 source bytes get 28 bytes of room, and the loop doubles it when
    // iconv runs out.
    std::vector<char> out(bytes.size() * 4 + 16);
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    std::size_t done = 0;
    bool ok = true;
    for (;;) {
        char* next = out.data() + done;
        std::size_t outLeft = out.size() - done;
        std::size_t r = in != nullptr ? iconv(cd, &in, &inLeft, &next, &outLeft)
                                      : iconv(cd, nullptr, nullptr, &next, &outLeft);
        // Kept as an offset because the resize below may move the buffer; iconv itself advances in
        // and inLeft, so the next round resumes where it stopped.
        done = static_cast<std::size_t>(next - out.data());
        if (r != static_cast<std::size_t>(-1)) {
            if (in == nullptr) {
                break;
            }
            in = nullptr; // flush any pending shift state
            continue;
        }
        // Only a full buffer is worth another round; an invalid or cut-off sequence drops the
        // whole text, including what was already converted.
        if (errno != E2BIG) {
            ok = false;
            break;
        }
        out.resize(out.size() * 2);
    }
    iconv_close(cd);
    return ok ? std::string(out.data(), done) : std::string();
}

std::string UpToZero(const std::string& text)
{
    return text.substr(0, text.find('\0'));
}

// UTF-16 little-endian bytes of the units before the first zero; false for a value above 0xFFFF.
bool UnitsToBytes(const std::wstring& text, std::string& bytes)
{
    bytes.clear();
    for (wchar_t unit : text) {
        if (unit == 0) {
            break;
        }
        // A wide character such as 0x1F600 is refused, not split into a surrogate pair.
        if (static_cast<unsigned long>(unit) > 0xFFFF) {
            return false;
        }
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>((unit >> 8) & 0xFF);
    }
    return true;
}

std::wstring BytesToUnits(const std::string& bytes)
{
    std::wstring units;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        // The bytes 0x42 0x30 give 0x3042; without the unsigned casts a byte from 0x80 up would be
        // sign-extended and spoil the unit.
        wchar_t unit = static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        if (unit == 0) {
            break;
        }
        units += unit;
    }
    return units;
}

} // namespace

std::string TextConv::MultiByteToUTF8(const std::string& text)
{
    return ConvertEncoding(UpToZero(text), kMultiByte, kUTF8);
}

std::wstring TextConv::MultiByteToUTF16(const std::string& text)
{
    return BytesToUnits(ConvertEncoding(UpToZero(text), kMultiByte, kUTF16));
}

std::string TextConv::UTF8ToMultiByte(const std::string& text)
{
    return ConvertEncoding(UpToZero(text), kUTF8, kMultiByte);
}

std::wstring TextConv::UTF8ToUTF16(const std::string& text)
{
    return BytesToUnits(ConvertEncoding(UpToZero(text), kUTF8, kUTF16));
}

std::string TextConv::UTF16ToMultiByte(const std::wstring& text)
{
    std::string bytes;
    return UnitsToBytes(text, bytes) ? ConvertEncoding(bytes, kUTF16, kMultiByte) : std::string();
}

std::string TextConv::UTF16ToUTF8(const std::wstring& text)
{
    std::string bytes;
    return UnitsToBytes(text, bytes) ? ConvertEncoding(bytes, kUTF16, kUTF8) : std::string();
}

} // namespace QXMosa
