// Path pieces, formatting, file copy, time stamps and text lookup tables.
#include "StdUtil.h"

#include "SafeFile.h"
#include "TerminateSignal.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <new>
#include <unistd.h>
#include <vector>

namespace QXMosa {

std::string StdUtil::GetModuleDir()
{
    std::string dir;
    StdUtilMac::GetModuleDirMac(dir);
    return dir;
}

std::string StdUtil::GetExtension(const std::string& path)
{
    const std::size_t dot = path.rfind('.');
    return dot == std::string::npos ? std::string() : path.substr(dot);
}

std::string StdUtil::Format(const char* format, ...)
{
    if (!format)
        return std::string();
    char buffer[5000];
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int needed = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    std::string out;
    if (needed < 0) {
        va_end(again);
        return out;
    }
    if (static_cast<std::size_t>(needed) < sizeof buffer) {
        out.assign(buffer, static_cast<std::size_t>(needed));
    } else {
        // Longer than the fixed buffer: format again into a buffer of the right size.
        std::vector<char> big(static_cast<std::size_t>(needed) + 1);
        std::vsnprintf(big.data(), big.size(), format, again);
        out.assign(big.data(), static_cast<std::size_t>(needed));
    }
    va_end(again);
    // The text ends at its first 0x00 byte (a "%c" of 0).
    const std::size_t nul = out.find('\0');
    if (nul != std::string::npos)
        out.resize(nul);
    return out;
}

bool StdUtil::FileCopy(const std::string& source, const std::string& destination)
{
    // The copy lands under its name only when complete; a copy onto its own source is refused.
    std::FILE* in = QXMosa::SafeFile::OpenInputStream(source.c_str());
    if (!in)
        return false;
    QXMosa::SafeFile::Output target;
    std::FILE* out = nullptr;
    if (QXMosa::SafeFile::SameFile(fileno(in), destination.c_str()) || !target.Open(destination.c_str()) ||
        !(out = target.Stream())) {
        std::fclose(in);
        return false;
    }
    bool ok = true;
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[1048576]);
    if (!buffer) {
        ok = false;
    } else {
        for (;;) {
            const std::size_t got = std::fread(buffer.get(), 1, 1048576, in);
            if (got > 0 && std::fwrite(buffer.get(), 1, got, out) != got) {
                ok = false; // full disk: the copy is incomplete
                break;
            }
            if (got < 1048576) {
                if (std::ferror(in))
                    ok = false; // a read error ends the copy instead of looping
                break;
            }
        }
    }
    std::fclose(in);
    return ok && target.Commit();
}

namespace {

// The bytes of a lookup-table file, read one by one up to StdUtil::kMaxLutBytes (the stream is this
// thread's alone, hence the unlocked reads). It stops early, for good, when the bytes run past that
// bound or a termination signal asks the command to stop; it polls the cancel flag before every line
// and every 4,096 bytes.
class LutBytes
{
public:
    static constexpr int kStop = -2;

    explicit LutBytes(std::FILE* in) : in_(in) {}

    int Next()
    {
        if (stopped_)
            return kStop;
        const int c = getc_unlocked(in_);
        if (c == EOF)
            return EOF;
        if (++read_ > StdUtil::kMaxLutBytes) {
            refused_ = stopped_ = true;
            return kStop;
        }
        if (read_ % 4096 == 0 && Cancelled())
            return kStop;
        return c;
    }
    // True when a termination signal stops the read here.
    bool Cancelled()
    {
        if (!stopped_ && QXMosa::IsTerminateRequested("read"))
            stopped_ = true;
        return stopped_ && !refused_;
    }
    bool Stopped() const { return stopped_; }
    bool Refused() const { return refused_; }

private:
    std::FILE* in_;
    long read_ = 0;
    bool stopped_ = false;
    bool refused_ = false;
};

// Reads one line of a lookup-table file as strtol reads its text (blanks, a sign, decimal digits;
// past the long range it keeps the range's end) and consumes the line with its line feed. Nothing
// after the leading number is kept, so a line costs no memory. False when the line ended at the end
// of the file or the read stopped.
bool ReadLutLine(LutBytes& in, long& value)
{
    int c;
    do
        c = in.Next();
    while (c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r');
    const bool negative = c == '-';
    if (c == '-' || c == '+')
        c = in.Next();
    unsigned long magnitude = 0;
    const unsigned long limit = negative ? 0UL - static_cast<unsigned long>(LONG_MIN) : LONG_MAX;
    for (; c >= '0' && c <= '9'; c = in.Next()) {
        const unsigned long digit = static_cast<unsigned long>(c - '0');
        magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
    }
    value = negative ? static_cast<long>(0UL - magnitude) : static_cast<long>(magnitude);
    while (c >= 0 && c != '\n')
        c = in.Next();
    return c == '\n';
}

} // namespace

bool StdUtil::GetLUT(std::string path, unsigned char* table, int count)
{
    if (!table)
        return true;
    // A regular file only (SafeFile); without one nothing is read and every entry is 0.
    std::FILE* in = QXMosa::SafeFile::OpenInputStream(path.c_str());
    if (!in) {
        std::fill(table, table + std::max(count, 0), 0);
        return false; // the caller reports the table as unreadable
    }
    LutBytes bytes(in);
    long value = 0;
    bool more = true;
    for (int i = 0; i < count && more && !bytes.Cancelled(); ++i) {
        more = ReadLutLine(bytes, value);
        if (bytes.Stopped())
            break; // the entry's line was not read whole
        table[i] = static_cast<unsigned char>(value & 0xFF);
    }
    std::fclose(in);
    if (bytes.Refused()) {
        std::fill(table, table + count, 0);
        return false;
    }
    return true;
}

std::string& StdUtil::StringReplace(std::string& text, const char* search, const char* replacement)
{
    if (!search || !replacement || text.empty() || *search == '\0')
        return text;
    const std::string from(search);
    const std::string to(replacement);
    if (from == to)
        return text;
    std::size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        pos += to.size();
    }
    return text;
}

bool StdUtil::IsFile(const std::string& path)
{
    const int fd = QXMosa::SafeFile::OpenInput(path.c_str());
    if (fd >= 0)
        ::close(fd);
    return fd >= 0;
}

namespace {
std::size_t SeparatorPos(const std::string& path)
{
    const std::size_t backslash = path.rfind('\\');
    return backslash != std::string::npos ? backslash : path.rfind('/');
}

std::string TimeFormat(const char* format)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (!localtime_r(&now, &local))
        return std::string();
    char buffer[32];
    const std::size_t n = std::strftime(buffer, sizeof buffer, format, &local);
    return std::string(buffer, n);
}
} // namespace

std::string StdUtil::GetFileName(const std::string& path)
{
    const std::size_t sep = SeparatorPos(path);
    return sep == std::string::npos ? path : path.substr(sep + 1);
}

std::string StdUtil::GetCurrentPath(const std::string& path)
{
    const std::size_t sep = SeparatorPos(path);
    return sep == std::string::npos ? path : path.substr(0, sep + 1);
}

std::string StdUtil::NormalizationPath(const std::string& path)
{
    if (!path.empty() && (path.back() == '/' || path.back() == '\\'))
        return path.substr(0, path.size() - 1);
    return path;
}

std::string StdUtil::RenameExt(const std::string& newExtension, const std::string& path)
{
    const std::size_t dot = path.rfind('.');
    return (dot == std::string::npos ? path : path.substr(0, dot)) + newExtension;
}

bool StdUtil::IsTag(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

std::string StdUtil::DateStr()
{
    return TimeFormat("%Y%m%d");
}

std::string StdUtil::TimeStr()
{
    return TimeFormat("%H%M%S");
}

std::string StdUtil::DateTimeStr()
{
    return TimeFormat("%Y%m%d%H%M%S");
}

} // namespace QXMosa
