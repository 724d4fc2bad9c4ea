// Reads the dynamic symbol table of a 64-bit ELF file with bounds checks on every offset.
#include "ElfExports.h"

#include <algorithm>
#include <cstring>
#include <elf.h>
#include <fstream>

namespace lwtest {

namespace {

// A range of the file, checked before it is read.
bool Fits(const std::string& file, uint64_t offset, uint64_t size)
{
    // The sum of offset and size could wrap round, so size is compared with what is left after
    // offset; the first test keeps that subtraction from going below zero. In a file of 100 bytes,
    // offset 90 with size 20 fails, as 20 > 10.
    return offset <= file.size() && size <= file.size() - offset;
}

} // namespace

// Loads the whole file, then follows the section headers to the first dynamic symbol table and
// from there to its string table. A bad name found midway returns false with the earlier symbols
// still in out, unsorted, so the return value must be checked before out is used.
bool ReadElfExports(const std::string& path, std::vector<ElfExport>* out, std::string* why)
{
    out->clear();
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::string file(in ? static_cast<size_t>(std::max<std::streamoff>(0, in.tellg())) : 0, '\0');
    in.seekg(0);
    // A failed open or a short read leaves file empty, which the header check below then reports.
    if (!in.read(&file[0], static_cast<std::streamsize>(file.size())))
        file.clear();
    Elf64_Ehdr eh{};
    if (!Fits(file, 0, sizeof eh)) {
        *why = "not readable or too short: " + path;
        return false;
    }
    std::memcpy(&eh, file.data(), sizeof eh);
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64 ||
        eh.e_ident[EI_DATA] != ELFDATA2LSB || eh.e_shentsize != sizeof(Elf64_Shdr)) {
        *why = "not a 64-bit little-endian ELF file: " + path;
        return false;
    }
    if (!Fits(file, eh.e_shoff, uint64_t(eh.e_shnum) * sizeof(Elf64_Shdr))) {
        *why = "section headers outside the file";
        return false;
    }
    // Does no check of its own: i must be below e_shnum, which the test above has shown to lie
    // inside the file. It copies the header because its offset in the buffer need not be aligned
    // for the struct.
    auto section = [&](unsigned i) {
        Elf64_Shdr sh{};
        std::memcpy(&sh, file.data() + eh.e_shoff + uint64_t(i) * sizeof sh, sizeof sh);
        return sh;
    };
    for (unsigned i = 0; i < eh.e_shnum; ++i) {
        const Elf64_Shdr sym = section(i);
        if (sym.sh_type != SHT_DYNSYM)
            continue;
        // sh_link is the index of the string table's section, so it is checked before section()
        // uses it. The entry size must match the struct, as the loop below steps by it.
        if (sym.sh_link >= eh.e_shnum || sym.sh_entsize != sizeof(Elf64_Sym) ||
            !Fits(file, sym.sh_offset, sym.sh_size)) {
            *why = "dynamic symbol table outside the file";
            return false;
        }
        const Elf64_Shdr str = section(sym.sh_link);
        if (!Fits(file, str.sh_offset, str.sh_size)) {
            *why = "dynamic string table outside the file";
            return false;
        }
        for (uint64_t k = 0; k < sym.sh_size / sizeof(Elf64_Sym); ++k) {
            Elf64_Sym s{};
            std::memcpy(&s, file.data() + sym.sh_offset + k * sizeof s, sizeof s);
            const unsigned bind = ELF64_ST_BIND(s.st_info), type = ELF64_ST_TYPE(s.st_info);
            const unsigned visibility = ELF64_ST_VISIBILITY(s.st_other);
            // Leaves out symbols the file only imports, local ones, and those whose visibility
            // hides them from other objects.
            if (s.st_shndx == SHN_UNDEF || (bind != STB_GLOBAL && bind != STB_WEAK) ||
                (visibility != STV_DEFAULT && visibility != STV_PROTECTED))
                continue;
            // At least one byte of the table must remain at the name, or the length given to
            // strnlen would be zero or wrap round.
            if (s.st_name >= str.sh_size) {
                *why = "symbol name outside the string table";
                return false;
            }
            const char* name = file.data() + str.sh_offset + s.st_name;
            // A name without a terminator ends with the string table instead of running on into
            // the file.
            const size_t length = strnlen(name, str.sh_size - s.st_name);
            out->push_back({std::string(name, length), type == STT_FUNC     ? "func"
                                                       : type == STT_OBJECT ? "object"
                                                                            : "other"});
        }
        // Compares names alone, so entries with the same name come in no fixed order.
        std::sort(out->begin(), out->end(),
                  [](const ElfExport& a, const ElfExport& b) { return a.name < b.name; });
        return true;
    }
    *why = "no dynamic symbol table: " + path;
    return false;
}

bool ReadElfFunctionNames(const std::string& path, std::vector<std::string>* names, std::string* why)
{
    std::vector<ElfExport> exports;
    names->clear();
    if (!ReadElfExports(path, &exports, why))
        return false;
    for (const ElfExport& e : exports)
        names->push_back(e.kind == "func" ? e.name : e.name + " (" + e.kind + ")");
    return true;
}

} // namespace lwtest
