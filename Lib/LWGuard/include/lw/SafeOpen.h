// Opening a named file without blocking: a named pipe, device or folder in place of a file is refused
// at once instead of hanging the reader or writer. Shared by KNIP's side, the data-file side and the
// test programs that run inside or beside them (the stand-ins, the virtual printer).
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lw {

// Opens path with flags (an access mode and O_CREAT, O_TRUNC, O_APPEND, O_NOFOLLOW as the caller
// needs) without blocking in open(), and keeps it only when it is a regular file; the descriptor is
// blocking again and close-on-exec. -1 otherwise (EINVAL for a special file or folder).
inline int OpenFile(const char* path, int flags, mode_t mode = 0644)
{
    if (!path || !*path) {
        errno = ENOENT;
        return -1;
    }
    int fd;
    do
        fd = ::open(path, flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, mode);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    const int now = ::fcntl(fd, F_GETFL);
    if (now < 0 || ::fcntl(fd, F_SETFL, now & ~O_NONBLOCK) != 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

// Opens path read-only without blocking in open() and keeps it only when it is a regular file; the
// descriptor is blocking again and close-on-exec. -1 when the path cannot be opened or names
// anything but a regular file (errno tells why; EINVAL for a special file or folder).
inline int OpenInput(const char* path)
{
    return OpenFile(path, O_RDONLY);
}

// True when path is a regular file that opens for reading (checked before handing a path to a
// library that opens it itself, such as the dynamic loader).
inline bool IsInputFile(const char* path)
{
    const int fd = OpenInput(path);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// The same as a binary stdio stream; null on failure.
inline std::FILE* OpenInputStream(const char* path)
{
    const int fd = OpenInput(path);
    if (fd < 0)
        return nullptr;
    std::FILE* f = ::fdopen(fd, "rb");
    if (!f)
        ::close(fd);
    return f;
}

// Writes size bytes of data to the regular file at path, made (mode 0644) when missing: appended with
// how O_APPEND, in place of its content with O_TRUNC. A link at the path is not followed, and a named
// pipe, device or folder there is refused at once. False when the file cannot be opened or not every
// byte was written (errno tells why).
inline bool WriteToFile(const char* path, const void* data, std::size_t size, int how = O_APPEND)
{
    const int fd = OpenFile(path, O_WRONLY | O_CREAT | O_NOFOLLOW | how);
    if (fd < 0)
        return false;
    const char* at = static_cast<const char*>(data);
    bool written = true;
    while (size > 0) {
        const ssize_t n = ::write(fd, at, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            written = false;
            if (n == 0)
                errno = ENOSPC;
            break;
        }
        at += n;
        size -= static_cast<std::size_t>(n);
    }
    const int saved = errno;
    if (::close(fd) != 0 && written)
        return false;
    errno = saved;
    return written;
}

} // namespace lw
