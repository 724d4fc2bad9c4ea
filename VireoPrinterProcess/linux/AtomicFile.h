// Files that readers must never see half written: written to a temporary file beside them and
// renamed into place.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace QXMosa {

// Writes the bytes to a fresh temporary file in path's folder, syncs it and renames it over path
// (a link at path is replaced, never followed). False, with path untouched, on any failure and when
// path names a folder, named pipe or device.
bool ReplaceFile(const std::string& path, const char* data, std::size_t length);

// Takes the next piece of a file's bytes; false when it could not be written.
using ByteSink = std::function<bool(const char* data, std::size_t length)>;
// ReplaceFile with the bytes that write hands to its sink, piece by piece: a long file needs no copy
// of itself in memory. False, with path untouched, when write or the file fails.
bool ReplaceFileWith(const std::string& path, const std::function<bool(const ByteSink&)>& write);

} // namespace QXMosa
