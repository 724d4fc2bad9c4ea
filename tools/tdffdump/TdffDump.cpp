// Prints a TDFF tree: tag in hex, type name, count and value; texts decoded, raw bytes as a length and a
// hex prefix, nested directories indented under their entry.
#include "TdffDump.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Elements shown per numeric or raw-byte entry, and characters per text, before the rest is summarised.
constexpr uint32_t kShownElements = 16;
// Counts characters before escaping, so the printed text can be longer than this.
constexpr uint32_t kShownText = 200;

// TDFF_TYPE_OFFSET prints as DIR because its entry leads to a nested directory. An unlisted type
// prints as a question mark, so the dump carries on past it.
const char* TypeName(uint32_t type)
{
    switch (type) {
    case TDFF_TYPE_UINT8:
        return "UINT8";
    case TDFF_TYPE_SINT8:
        return "SINT8";
    case TDFF_TYPE_UINT16:
        return "UINT16";
    case TDFF_TYPE_SINT16:
        return "SINT16";
    case TDFF_TYPE_UINT32:
        return "UINT32";
    case TDFF_TYPE_SINT32:
        return "SINT32";
    case TDFF_TYPE_URATIONAL32:
        return "URATIONAL32";
    case TDFF_TYPE_SRATIONAL32:
        return "SRATIONAL32";
    case TDFF_TYPE_STR:
        return "STR";
    case TDFF_TYPE_DATE:
        return "DATE";
    case TDFF_TYPE_OFFSET:
        return "DIR";
    case TDFF_TYPE_UNDEFINE:
        return "UNDEFINE";
    default:
        return "?";
    }
}

// width is a minimum, filled with zeros: Hex(10, 2) gives 0A and Hex(0x10, 8) gives 00000010. It
// must stay below 16 to fit buf.
std::string Hex(uint32_t v, int width)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*X", width, v);
    return buf;
}

std::string Quoted(const char* text, uint32_t count)
{
    std::string s = "\"";
    // Stops at the first NUL but never looks past count, so a text stored without a terminator is
    // not overrun.
    uint32_t n = static_cast<uint32_t>(strnlen(text, count));
    for (uint32_t i = 0; i < n && i < kShownText; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // The backslash is escaped as well, so a printed \x0A always stands for a byte and not for
        // those four characters.
        if (c == '"' || c == '\\')
            s += std::string("\\") + char(c);
        else if (c < 0x20 || c >= 0x7F)
            s += "\\x" + Hex(c, 2);
        else
            s += char(c);
    }
    // The dots stand outside the closing quote, which tells a cut text from one that really ends
    // in dots; exactly 200 characters count as complete.
    s += n > kShownText ? "\"..." : "\"";
    return s;
}

// Reads count elements of perElement values each; 2 prints a pair as a/b, as for rationals. bytes
// must hold count * perElement values of type T.
template <class T> std::string Numbers(const std::vector<uint8_t>& bytes, uint32_t count, uint32_t perElement)
{
    std::string s;
    uint32_t shown = count < kShownElements ? count : kShownElements;
    for (uint32_t i = 0; i < shown; ++i) {
        if (perElement == 2) {
            T a, b;
            // memcpy reads a T out of the byte buffer without relying on its alignment. For a
            // 4-byte T, pair i starts at byte 8 * i and its second half 4 bytes later.
            std::memcpy(&a, &bytes[2 * sizeof(T) * i], sizeof(T));
            std::memcpy(&b, &bytes[2 * sizeof(T) * i + sizeof(T)], sizeof(T));
            s += (i ? " " : "") + std::to_string(a) + "/" + std::to_string(b);
        } else {
            T v;
            std::memcpy(&v, &bytes[sizeof(T) * i], sizeof(T));
            s += (i ? " " : "") + std::to_string(v);
        }
    }
    if (count > shown)
        s += " ... (" + std::to_string(count) + " in all)";
    return s;
}

// Reads the entry's data into a buffer and formats it by type. An empty result means a count of 0,
// while a failed read gives a visible marker and the dump goes on.
std::string Value(CDirectoryEntry* e)
{
    const uint32_t count = e->GetCount();
    if (count == 0)
        return "";
    const uint32_t type = e->GetType();
    // The cast widens count first, so the product is not computed in 32 bits.
    std::vector<uint8_t> bytes(size_t(count) * CDirectoryEntry::GetTypeSize(type));
    if (e->GetData(bytes.data(), count) != 0)
        return "<unreadable>";
    switch (type) {
    case TDFF_TYPE_UINT8:
        return Numbers<uint8_t>(bytes, count, 1);
    case TDFF_TYPE_SINT8:
        return Numbers<int8_t>(bytes, count, 1);
    case TDFF_TYPE_UINT16:
        return Numbers<uint16_t>(bytes, count, 1);
    case TDFF_TYPE_SINT16:
        return Numbers<int16_t>(bytes, count, 1);
    case TDFF_TYPE_UINT32:
        return Numbers<uint32_t>(bytes, count, 1);
    case TDFF_TYPE_SINT32:
        return Numbers<int32_t>(bytes, count, 1);
    case TDFF_TYPE_URATIONAL32:
        return Numbers<uint32_t>(bytes, count, 2);
    case TDFF_TYPE_SRATIONAL32:
        return Numbers<int32_t>(bytes, count, 2);
    case TDFF_TYPE_STR:
        return Quoted(reinterpret_cast<const char*>(bytes.data()), count);
    case TDFF_TYPE_DATE:
        // A date is six 16-bit numbers, and the limit of 16 applies to those: three dates show 16
        // numbers, then "... (18 in all)".
        return Numbers<uint16_t>(bytes, 6 * count, 1);
    default: {
        std::string s = std::to_string(count) + " bytes:";
        for (uint32_t i = 0; i < count && i < kShownElements; ++i)
            s += " " + Hex(bytes[i], 2);
        if (count > kShownElements)
            s += " ...";
        return s;
    }
    }
}

// Prints entries in index order until GetDirectoryEntry returns an error code, which is how the
// end is found. Each depth indents by two spaces.
void DumpDirectory(CDataFileDirectoryEdit* dir, int depth, std::ostream& out)
{
    CDirectoryEntry* e = nullptr;
    for (int32_t i = 0; dir->GetDirectoryEntry(i, &e) == 0; ++i) {
        out << std::string(size_t(depth) * 2, ' ') << "0x" << Hex(uint32_t(e->GetTag()), 8) << ' '
            << TypeName(e->GetType()) << ' ' << e->GetCount();
        // Directories must be caught before Value is called: the cast below is valid only for
        // them, and their content is printed by the recursion, one level deeper.
        if (e->IsDFDOffset()) {
            out << '\n';
            DumpDirectory(static_cast<CDirectoryEntryOFFSET*>(e)->GetDirectory(), depth + 1, out);
            continue;
        }
        // An empty value also drops the separating space, so the line ends right after the count.
        std::string v = Value(e);
        out << (v.empty() ? "" : " ") << v << '\n';
    }
}

} // namespace

void DumpTdffDocument(CTdffData& doc, std::ostream& out)
{
    out << "TDFF " << int(doc.GetMajorVersion()) << '.' << int(doc.GetMinorVersion())
        << (doc.GetEndian() == TDFF_BIG_ENDIAN ? " big-endian" : " little-endian") << '\n';
    // The tree is printed only if the root is an editable directory; otherwise the header line is
    // all that appears.
    auto* tree = dynamic_cast<CDataFileDirectoryEdit*>(doc.GetDirectory());
    if (tree != nullptr)
        DumpDirectory(tree, 0, out);
}

TDFF_ERR_CODE DumpTdffFile(const char* path, std::ostream& out)
{
    CTdffData doc;
    TDFF_ERR_CODE rc = doc.Load(path, 1);
    // Nothing reaches out when the load fails, so the caller can report the code alone.
    if (rc == 0)
        DumpTdffDocument(doc, out);
    return rc;
}
