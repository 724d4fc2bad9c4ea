// The names a built shared object exports, read from its dynamic symbol table.
#pragma once

#include <string>
#include <vector>

namespace lwtest {

// The defined global and weak symbols of the 64-bit little-endian ELF file's dynamic symbol table,
// sorted, each with its kind ("func", "object" or "other"). False, with the reason in why, when the
// file cannot be read or is not such an ELF file.
struct ElfExport
{
    std::string name;
    std::string kind;
    bool operator==(const ElfExport& o) const { return name == o.name && kind == o.kind; }
};
bool ReadElfExports(const std::string& path, std::vector<ElfExport>* out, std::string* why);
// The same names, sorted, each but a function's followed by its kind in brackets ("name (object)"), for
// comparing with a list of function names.
bool ReadElfFunctionNames(const std::string& path, std::vector<std::string>* names, std::string* why);

} // namespace lwtest
