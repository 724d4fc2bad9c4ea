// Renaming a file without replacing one at the new name: a claim or a put-back never overwrites a
// file another side has placed there meanwhile.
#pragma once

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lw {

// Renames from to to unless something is there already; false, with errno set, when it could not
// (EEXIST: to is taken).
inline bool RenameNoReplace(const char* from, const char* to)
{
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the no-replace rename: a hard link cannot replace either.
    if (::link(from, to) == 0) {
        ::unlink(from);
        return true;
    }
    if (errno == EEXIST || errno == ENOENT)
        return false;
    // Nor hard links: a plain rename, when nothing is there.
    struct stat info;
    if (::lstat(to, &info) == 0) {
        errno = EEXIST;
        return false;
    }
    return std::rename(from, to) == 0;
}

} // namespace lw
