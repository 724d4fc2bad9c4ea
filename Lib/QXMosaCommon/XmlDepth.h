// Bounds on element nesting and on the number of elements, checked on XML text before a recursive
// parser sees it.
#pragma once

#include <cstddef>

namespace QXMosa {

// The deepest element nesting a property list of this system may hold.
constexpr int kMaxXmlNesting = 64;

// True when no element of the text lies more than limit elements deep, and the text holds no more than
// maxElements elements. Comments, processing instructions, declarations and CDATA sections are skipped;
// a markup that never ends counts as too deep.
bool XmlNestingWithin(const char* text, std::size_t size, int limit = kMaxXmlNesting,
                      std::size_t maxElements = static_cast<std::size_t>(-1));

} // namespace QXMosa
