// Path pieces, formatting, file copy, time stamps and text lookup tables.
#include "StdUtil.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <memory>
#include <new>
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
    std::FILE* in = std::fopen(source.c_str(), "rb");
    std::FILE* out = std::fopen(destination.c_str(), "wb");
    if (!in || !out) {
        if (in)
            std::fclose(in);
        if (out)
            std::fclose(out);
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
    if (std::fclose(out) != 0)
        ok = false;
    return ok;
}

bool StdUtil::GetLUT(std::string path, unsigned char* table, int count)
{
    if (!table)
        return true;
    // A regular file only, opened without blocking (a named pipe or device is not a table).
    std::string text;
    bool readable = false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        struct stat st;
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            readable = true;
            // One line per entry: more than 64 bytes a line is never needed.
            const std::size_t limit = static_cast<std::size_t>(count > 0 ? count : 0) * 64 + 64;
            char chunk[4096];
            while (text.size() < limit) {
                const ssize_t n = ::read(fd, chunk, sizeof chunk);
                if (n < 0) {
                    readable = false;
                    break;
                }
                if (n == 0)
                    break;
                text.append(chunk, static_cast<std::size_t>(n));
            }
        }
        ::close(fd);
    }
    std::istringstream file(readable ? text : std::string());
    std::string line;
    for (int i = 0; i < count; ++i) {
        if (readable && file.eof())
            break;
        // Without a readable file every entry reads as 0.
        if (readable)
            std::getline(file, line);
        table[i] = static_cast<unsigned char>(std::strtol(line.c_str(), nullptr, 10) & 0xFF);
    }
    return readable;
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
    std::ifstream file(path.c_str());
    return file.is_open();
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
