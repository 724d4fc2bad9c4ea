// The one guarded way in for property lists read from files.
#pragma once

#include <plist/plist.h>

#include <cstddef>
#include <string>

namespace QXMosa {

// The largest property-list file read by default.
constexpr std::size_t kMaxPlistBytes = 16u << 20;

// Parses an XML property list (a leading UTF-8 byte-order mark is stepped over). Null for a binary list, text
// nested deeper than kMaxXmlNesting, or text that does not parse. The tree comes rebuilt from its text: a key
// ends at its first NUL byte, a string holding one is left out (and leftOut, when given, tells whether any
// was). The caller frees the tree with FreePlist.
plist_t ParsePlist(const char* text, std::size_t size, bool* leftOut = nullptr);

// ParsePlist of a file of at most maxBytes; null when the file is missing, empty, larger or unreadable.
plist_t ReadPlistFile(const std::string& path, std::size_t maxBytes = kMaxPlistBytes,
                      bool* leftOut = nullptr);

// Frees a tree of any depth without recursing once per level.
void FreePlist(plist_t root);

} // namespace QXMosa
