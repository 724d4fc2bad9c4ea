// The application's string table ("KEY" = "text"; lines of Localizable.strings) and the date
// pattern behind "DATE_FORMAT".
#pragma once

#include <ctime>
#include <map>
#include <string>

namespace KPrint {

class StringTable
{
public:
    // Parses the text of a strings file (after a UTF-8 byte-order mark, if any); entries that do not
    // parse are skipped.
    static StringTable Parse(const std::string& text);
    // Reads a strings file (bounded, regular files only); empty table when it cannot be read.
    static StringTable Load(const std::string& path);

    // The text of key; a key without a text shows as itself.
    std::string Localized(const std::string& key) const;
    void Set(const std::string& key, const std::string& text) { texts_[key] = text; }
    std::size_t Size() const { return texts_.size(); }

private:
    std::map<std::string, std::string> texts_;
};

// Turns a date pattern of the "yyyy/MM/dd HH:mm:ss" kind into a strftime format: pattern letters
// become conversions, quoted text ('...', '' for a quote) and other characters stay literal.
std::string StrftimeFormat(const std::string& pattern);
// The local time t in the date pattern.
std::string FormatDate(std::time_t t, const std::string& pattern);

} // namespace KPrint
