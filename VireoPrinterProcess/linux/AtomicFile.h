// Files that readers must never see half written: written to a temporary file beside them and
// renamed into place.
#pragma once

#include <cstddef>
#include <string>

namespace QXMosa {

// Writes the bytes to a fresh temporary file in path's folder, syncs it and renames it over path
// (a link at path is replaced, never followed). False, with path untouched, on any failure and when
// path names a folder, named pipe or device.
bool ReplaceFile(const std::string& path, const char* data, std::size_t length);

} // namespace QXMosa
