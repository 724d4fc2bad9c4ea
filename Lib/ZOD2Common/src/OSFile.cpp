// COSFile over stdio, and the file-status helpers.
#include "ZOD2Common/OSFile.h"

#include <lw/SafeOpen.h>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Gives files a numbered mode instead of a stdio text. The table row of a mode supplies the text
// for opening and the flags that Read and Write check on each call. Open and OpenNoFollow share
// OpenWith, which opens a descriptor first and then wraps it in a FILE. Until that has succeeded,
// reads, writes and puts return 0, and Tell and Seek return -1. The stream belongs to the COSFile
// object and is closed by Close, by the next open or by the destructor.
struct ModeInfo
{
    const char* text;
    bool read;
    bool write;
};

// Indexed by mode number; entry 0 is unused.
const ModeInfo kModes[16] = {
    {nullptr, false, false}, {"r", true, false},  {"w", false, true},  {"r+", true, true},
    {"w+", true, true},      {"a+", true, true},  {"rb", true, false}, {"wb", false, true},
    {"rb+", true, true},     {"wb+", true, true}, {"ab+", true, true}, {"rt", true, false},
    {"wt", false, true},     {"rt+", true, true}, {"wt+", true, true}, {"at+", true, true},
};

bool ValidMode(int mode)
{
    return mode >= 1 && mode <= 15;
}

// The stdio text of a valid mode. "t" is not a stdio letter on this platform: text and binary modes are
// the same.
std::string StdioMode(int mode)
{
    std::string text;
    // Takes out the "t" wherever it stands, so "rt+" becomes "r+".
    for (const char* c = kModes[mode].text; *c != '\0'; ++c)
        if (*c != 't')
            text.push_back(*c);
    return text;
}

FILE* AsFile(void* p)
{
    return static_cast<FILE*>(p);
}

} // namespace

// Nothing is opened or checked here; a null path or a mode outside 1 to 15 shows up as a 0 from
// the open call.
COSFile::COSFile(const char* path, int8_t mode) : m_cMode(mode), m_pszPath(path) {}

COSFile::~COSFile()
{
    Close();
}

namespace {

// open() flags of a stdio mode text.
int OpenFlags(std::string_view text)
{
    const bool plus = text.find('+') != std::string_view::npos;
    switch (text[0]) {
    case 'r':
        return plus ? O_RDWR : O_RDONLY;
    case 'w':
        return (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
    default: // 'a'
        return (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
    }
}

} // namespace

int COSFile::OpenWith(int extraFlags)
{
    if (m_pszPath == nullptr)
        return 0;
    // A second open on the same object would otherwise lose the earlier stream and its descriptor.
    // This runs before the mode check, so even a refused mode closes what was open.
    Close();
    if (!ValidMode(m_cMode))
        return 0;
    // Never blocking in open() and only regular files: a named pipe or device at a data, ini or log
    // name is refused at once.
    const int fd = lw::OpenFile(m_pszPath, OpenFlags(kModes[m_cMode].text) | extraFlags);
    if (fd < 0)
        return 0;
    // fdopen neither creates nor truncates; the flags from OpenFlags have done that already when
    // the descriptor was opened.
    m_pFile = ::fdopen(fd, StdioMode(m_cMode).c_str());
    // On success the FILE owns the descriptor. When fdopen fails it is still ours and would leak.
    if (m_pFile == nullptr)
        ::close(fd);
    return m_pFile != nullptr ? 1 : 0;
}

int COSFile::Open()
{
    return OpenWith(0);
}

int COSFile::OpenNoFollow()
{
    // With O_NOFOLLOW the open fails when the last part of the path is a symbolic link; links in
    // the folders before it are still followed.
    return OpenWith(O_NOFOLLOW);
}

int COSFile::Close()
{
    int rc = 0;
    if (m_pFile != nullptr) {
        // fclose writes out buffered data, so a -1 can mean that earlier writes did not reach the
        // file. The stream is gone even then, which is why the pointer is cleared in both cases.
        rc = std::fclose(AsFile(m_pFile)) == 0 ? 0 : -1;
        m_pFile = nullptr;
    }
    return rc;
}

uint32_t COSFile::Read(void* buffer, uint32_t n)
{
    if (buffer == nullptr || m_pFile == nullptr || !ValidMode(m_cMode) || !kModes[m_cMode].read)
        return 0;
    return static_cast<uint32_t>(std::fread(buffer, 1, n, AsFile(m_pFile)));
}

uint32_t COSFile::Write(const void* data, uint32_t n)
{
    if (data == nullptr || m_pFile == nullptr || !ValidMode(m_cMode) || !kModes[m_cMode].write)
        return 0;
    return static_cast<uint32_t>(std::fwrite(data, 1, n, AsFile(m_pFile)));
}

// Passes on the result of fputs, which is EOF on failure and not negative on success; 0 stands for
// null text or a file that is not open.
int COSFile::FilePuts(const char* text)
{
    if (text == nullptr || m_pFile == nullptr)
        return 0;
    return std::fputs(text, AsFile(m_pFile));
}

int64_t COSFile::Tell()
{
    if (m_pFile == nullptr)
        return -1;
    return static_cast<int64_t>(ftello(AsFile(m_pFile)));
}

int COSFile::Seek(int64_t offset, int origin)
{
    if (m_pFile == nullptr)
        return -1;
    return fseeko(AsFile(m_pFile), static_cast<off_t>(offset), origin);
}

uint32_t COSFile::GetLength(const char* path)
{
    if (path == nullptr)
        return 0;
    COSFile file(path, 6);
    // The length is the position after seeking to the end. A file that can't be opened gives 0,
    // just like an empty one.
    if (!file.Open() || file.Seek(0, SEEK_END) != 0)
        return 0;
    int64_t end = file.Tell();
    if (end < 0)
        return 0;
    // Lengths that do not fit in 32 bits are reported as the largest value instead of wrapping
    // round.
    return end > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<uint32_t>(end);
}

int IsFile(const char* path)
{
    struct stat st;
    // stat follows symbolic links, so a link to a regular file counts as a file.
    return path != nullptr && ::stat(path, &st) == 0 && S_ISREG(st.st_mode) ? 1 : 0;
}

int IsFolder(const char* path)
{
    struct stat st;
    return path != nullptr && ::stat(path, &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}
