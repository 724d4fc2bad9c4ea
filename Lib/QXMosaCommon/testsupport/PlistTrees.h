// Property-list values for differential tests of the XML reader and writer: the same value as a
// libplist tree and in libplist's XML form, and seeded random values of every kind.
#pragma once

#include "PlistXml.h"

#include <plist/plist.h>

#include <random>
#include <string>

namespace lwtest {

// The value as a libplist tree (freed by the caller with plist_free).
plist_t ToLibplist(const QXMosa::PlistValue& value);
// libplist's XML form of a tree (empty for none).
std::string LibplistXml(plist_t tree);
// A value drawn from random: every kind, with the edge cases of each (texts with markup characters,
// control bytes and UTF-8; integers at both ends of the signed and unsigned ranges; reals that are
// zero, tiny, huge, not a number or infinite; dates from year 1000 to 9999; data of every line
// length); containers up to depth levels below it.
QXMosa::PlistValue RandomPlistValue(std::mt19937& random, int depth);

} // namespace lwtest
