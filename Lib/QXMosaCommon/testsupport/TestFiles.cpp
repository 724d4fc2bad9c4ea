// Temporary folders and file helpers for tests.
#include "TestFiles.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace lwtest {

// Gives tests folders that vanish by themselves, fills them with copied trees or module entries,
// reads and edits small files there, and caps file sizes to provoke write errors. CopyTree,
// CopyModuleDir and WriteFile report failure through their result, while the constructors of the
// two guard classes throw. CopyModuleDir hands the whole folder to CopyTree when no entries are
// named, and SetIniValue chains ReadFile, an edit in memory and WriteFile.
TempDir::TempDir()
{
    char pattern[] = "/tmp/lwtestXXXXXX";
    // mkdtemp writes the unique name over the six X, so pattern must be a writable array.
    const char* made = ::mkdtemp(pattern);
    if (!made)
        throw std::runtime_error("cannot create a temporary folder");
    path_ = made;
}

TempDir::~TempDir()
{
    // With an error code a failed removal does not throw out of the destructor; the leftovers stay
    // in /tmp.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

bool CopyTree(const std::string& from, const std::string& to)
{
    std::error_code ec;
    if (fs::is_regular_file(from, ec)) {
        // copy_file creates no folders, so the parent must exist first.
        fs::create_directories(fs::path(to).parent_path(), ec);
        fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
        return !ec;
    }
    fs::create_directories(to, ec);
    if (ec)
        return false;
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    return !ec;
}

std::string CopyModuleDir(const std::string& moduleDir, const std::string& to,
                          const std::vector<std::string>& entries)
{
    std::string dest = to;
    if (dest.empty() || dest.back() != '/')
        dest += '/';
    if (entries.empty())
        return CopyTree(moduleDir, dest) ? dest : std::string();
    std::error_code ec;
    fs::create_directories(dest, ec);
    if (ec)
        return std::string();
    for (const std::string& entry : entries) {
        const fs::path src = fs::path(moduleDir) / entry;
        const fs::path dst = fs::path(dest) / entry;
        // An entry such as "a/b.txt" needs dest/a before it can be copied.
        fs::create_directories(dst.parent_path(), ec);
        fs::copy(src, dst, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
        if (ec)
            return std::string();
    }
    return dest;
}

bool WriteFile(const std::string& path, const std::string& data)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    out.close(); // a failed flush on close is a failed write
    return !out.fail();
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool SetIniValue(const std::string& path, const std::string& key, const std::string& value)
{
    std::string ini = ReadFile(path);
    const std::string start = key + "=";
    size_t at = 0;
    // A key on the first line has no newline before it; elsewhere the newline is part of the
    // search, so "key=" does not match inside "xkey=". A missing file reads as empty text and ends
    // in false.
    if (ini.compare(0, start.size(), start) != 0) {
        at = ini.find('\n' + start);
        if (at == std::string::npos)
            return false;
        ++at;
    }
    const size_t end = ini.find('\n', at);
    // In "a=1\nkey=2\n" the newline is found at 3, so at is 4 and end is 9: the five characters
    // "key=2" are replaced and the newline stays.
    ini.replace(at, (end == std::string::npos ? ini.size() : end) - at, start + value);
    return WriteFile(path, ini);
}

bool MakeFifo(const std::string& path)
{
    return ::mkfifo(path.c_str(), 0600) == 0;
}

std::vector<std::string> ListFolder(const std::string& path)
{
    std::vector<std::string> names;
    std::error_code ec;
    // A folder that cannot be opened gives an empty list, the same as an empty folder.
    for (const auto& entry : fs::directory_iterator(path, ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

FileSizeLimit::FileSizeLimit(unsigned long bytes, bool ignoreSignal)
{
    struct rlimit lim;
    ::getrlimit(RLIMIT_FSIZE, &lim);
    oldSoft_ = lim.rlim_cur;
    // Only the soft limit drops; the hard limit stays, so an unprivileged process can raise the
    // soft one again.
    lim.rlim_cur = bytes;
    if (::setrlimit(RLIMIT_FSIZE, &lim) != 0)
        throw std::runtime_error("cannot limit the file size");
    oldHandler_ = std::signal(SIGXFSZ, ignoreSignal ? SIG_IGN : SIG_DFL);
}

FileSizeLimit::~FileSizeLimit()
{
    struct rlimit lim;
    ::getrlimit(RLIMIT_FSIZE, &lim);
    lim.rlim_cur = oldSoft_;
    ::setrlimit(RLIMIT_FSIZE, &lim);
    std::signal(SIGXFSZ, oldHandler_);
}

} // namespace lwtest
