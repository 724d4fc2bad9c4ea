// Strings-file reader and date patterns.
#include "StringTable.h"

#include "JobFiles.h"

#include <lw/ByteOrderMark.h>

namespace KPrint {

namespace {

// Reads quoted key and text pairs into a map and turns date patterns into strftime formats.
// Parsing moves one shared index through the text: the helpers advance it past blanks, comments
// and quoted texts, and a broken entry costs only itself because the loop resumes after the next
// semicolon or line end. Loading a file adds a size limit in front of that parser. Date formatting
// is separate: it translates the pattern first, then lets strftime fill in the local time.
const std::size_t kMaxStringsFile = 1u << 20;

void SkipBlanksAndComments(const std::string& text, std::size_t& i)
{
    while (i < text.size()) {
        if (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r') {
            ++i;
        } else if (text.compare(i, 2, "//") == 0) {
            const std::size_t end = text.find('\n', i);
            i = end == std::string::npos ? text.size() : end + 1;
        } else if (text.compare(i, 2, "/*") == 0) {
            const std::size_t end = text.find("*/", i + 2);
            i = end == std::string::npos ? text.size() : end + 2;
        } else {
            return;
        }
    }
}

// A quoted text with \" \\ \n \t escapes; false when it is not one.
bool QuotedText(const std::string& text, std::size_t& i, std::string& out)
{
    // Without an opening quote the index stays put, so the caller can recover from this spot; on
    // success it ends just behind the closing quote.
    if (i >= text.size() || text[i] != '"') {
        return false;
    }
    out.clear();
    for (++i; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"') {
            ++i;
            return true;
        }
        if (c == '\\' && i + 1 < text.size()) {
            c = text[++i];
            c = c == 'n' ? '\n' : c == 't' ? '\t' : c;
        }
        out += c;
    }
    return false;
}

// One run of a pattern letter and its strftime conversion.
struct DateField
{
    char letter;
    std::size_t minimum; // the run length from which this row applies
    const char* conversion;
};

// Longest runs first within each letter.
const DateField kDateFields[] = {
    {'y', 3, "%Y"}, {'y', 2, "%y"}, {'y', 1, "%Y"}, {'M', 4, "%B"}, {'M', 3, "%b"}, {'M', 1, "%m"},
    {'d', 1, "%d"}, {'E', 4, "%A"}, {'E', 1, "%a"}, {'H', 1, "%H"}, {'k', 1, "%H"}, {'h', 1, "%I"},
    {'K', 1, "%I"}, {'m', 1, "%M"}, {'s', 1, "%S"}, {'a', 1, "%p"}, {'z', 1, "%Z"}, {'Z', 1, "%z"},
};

} // namespace

StringTable StringTable::Parse(const std::string& text)
{
    StringTable table;
    std::size_t i = lw::ByteOrderMarkLength(text.data(), text.size());
    while (i < text.size()) {
        SkipBlanksAndComments(text, i);
        if (i >= text.size()) {
            break;
        }
        std::string key, value;
        bool ok = QuotedText(text, i, key);
        SkipBlanksAndComments(text, i);
        ok = ok && i < text.size() && text[i] == '=';
        if (ok) {
            ++i;
            SkipBlanksAndComments(text, i);
            ok = QuotedText(text, i, value);
            SkipBlanksAndComments(text, i);
            ok = ok && i < text.size() && text[i] == ';';
        }
        if (ok) {
            // A key that occurs twice keeps its last text.
            table.texts_[key] = value;
            ++i;
        } else {
            // Skip to the end of the broken entry.
            const std::size_t end = text.find_first_of(";\n", i);
            // Moving past the found character makes every failed round advance, so the loop ends
            // even on garbage.
            i = end == std::string::npos ? text.size() : end + 1;
        }
    }
    return table;
}

StringTable StringTable::Load(const std::string& path)
{
    std::string text;
    // One byte more than the limit is asked for, so an oversized file shows by its length and
    // yields an empty table, not a truncated one.
    if (!ReadFileStart(path, kMaxStringsFile + 1, text) || text.size() > kMaxStringsFile) {
        return StringTable();
    }
    return Parse(text);
}

std::string StringTable::Localized(const std::string& key) const
{
    const auto found = texts_.find(key);
    return found == texts_.end() ? key : found->second;
}

std::string StrftimeFormat(const std::string& pattern)
{
    std::string out;
    for (std::size_t i = 0; i < pattern.size();) {
        const char c = pattern[i];
        if (c == '\'') {
            // Quoted literal; '' is a quote.
            if (i + 1 < pattern.size() && pattern[i + 1] == '\'') {
                out += '\'';
                i += 2;
                continue;
            }
            for (++i; i < pattern.size(); ++i) {
                if (pattern[i] == '\'') {
                    if (i + 1 < pattern.size() && pattern[i + 1] == '\'') {
                        out += '\'';
                        ++i;
                        continue;
                    }
                    break;
                }
                // A percent sign is doubled because strftime would otherwise read it as the start
                // of a conversion.
                out += pattern[i] == '%' ? std::string("%%") : std::string(1, pattern[i]);
            }
            // Steps over the closing quote; if the quote was never closed, the index passes the
            // end and the outer loop stops.
            ++i;
            continue;
        }
        std::size_t run = 1;
        while (i + run < pattern.size() && pattern[i + run] == c) {
            ++run;
        }
        const char* conversion = nullptr;
        for (const DateField& field : kDateFields) {
            // The first fitting row wins, hence the row order: "MM" has run 2, misses the rows for
            // 4 and 3 and takes "%m", while "yyyy" takes "%Y".
            if (field.letter == c && run >= field.minimum) {
                conversion = field.conversion;
                break;
            }
        }
        if (conversion != nullptr) {
            out += conversion;
        } else {
            for (std::size_t k = 0; k < run; ++k) {
                out += c == '%' ? std::string("%%") : std::string(1, c);
            }
        }
        i += run;
    }
    return out;
}

std::string FormatDate(std::time_t t, const std::string& pattern)
{
    const std::string format = StrftimeFormat(pattern);
    if (format.empty()) {
        return std::string();
    }
    std::tm local = {};
    localtime_r(&t, &local);
    char buffer[512];
    const std::size_t n = std::strftime(buffer, sizeof buffer, format.c_str(), &local);
    // strftime returns 0 when the result does not fit the buffer, whose contents are then
    // unspecified; building from n gives an empty string in that case.
    return std::string(buffer, n);
}

} // namespace KPrint
