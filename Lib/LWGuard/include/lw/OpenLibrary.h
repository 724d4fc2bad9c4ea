// Handing a named library to the dynamic loader: the loader's own open would wait for good on a named
// pipe, so only a regular file that opens for reading is handed on.
#pragma once

#include <lw/SafeOpen.h>

#include <dlfcn.h>

namespace lw {

// dlopen(path, mode) when path names a regular file that opens for reading; null otherwise, at once
// (a named pipe, device, folder, missing file or empty path).
inline void* OpenLibrary(const char* path, int mode)
{
    return IsInputFile(path) ? ::dlopen(path, mode) : nullptr;
}

} // namespace lw
