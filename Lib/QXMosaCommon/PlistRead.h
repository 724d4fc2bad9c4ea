// The one guarded way in for property lists read from files.
#pragma once

#include <plist/plist.h>

#include <cstddef>
#include <string>

namespace QXMosa {

// The largest property-list file read by default.
constexpr std::size_t kMaxPlistBytes = 16u << 20;
// The most elements (keys and values) of a property list read by default: libplist takes some
// microseconds for each, so a file of many tiny ones would hold its reader up for seconds.
constexpr std::size_t kMaxPlistItems = 1u << 16;

// Parses an XML property list (a leading UTF-8 byte-order mark is stepped over). Null for a binary
// list, text nested deeper than kMaxXmlNesting or holding more than maxItems elements, or text that
// does not parse. The tree comes rebuilt from its text: a key ends at its first NUL byte, a string
// holding one is left out (and leftOut, when given, tells whether any was). The caller frees the tree
// with FreePlist.
plist_t ParsePlist(const char* text, std::size_t size, bool* leftOut = nullptr,
                   std::size_t maxItems = kMaxPlistItems);

// ParsePlist of a file of at most maxBytes; null when the file is missing, empty, larger or unreadable.
plist_t ReadPlistFile(const std::string& path, std::size_t maxBytes = kMaxPlistBytes, bool* leftOut = nullptr,
                      std::size_t maxItems = kMaxPlistItems);

// The whole text of a property-list file of at most maxBytes (a regular file, opened without
// blocking); false when the file is missing, empty, larger or unreadable.
bool ReadPlistText(const std::string& path, std::size_t maxBytes, std::string& text);

// Frees a tree of any depth without recursing once per level.
void FreePlist(plist_t root);

} // namespace QXMosa
