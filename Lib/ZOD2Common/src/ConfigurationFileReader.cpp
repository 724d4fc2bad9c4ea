// Ini reader: line parsing into section and item objects, and the three one-question queries.
#include "ZOD2Common/ConfigurationFileReader.h"

#include "ZOD2Common/MemStr.h"
#include "ZOD2Common/OSFile.h"

#include <new>
#include <vector>

namespace {

// A line must end within this many characters; a longer one ends the reading.
constexpr size_t kMaxLine = 1024;

// Only blanks and tabs are cut, and blanks inside the text stay; a text of nothing else comes back
// empty, which Load takes as nothing to store.
std::string Trim(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return std::string();
    size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// The name of a section header: the first "[" ... "]" pair, taking the most recent "[" before a "]".
bool SectionName(const std::string& line, std::string* name)
{
    size_t open = std::string::npos;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '[') {
            // A later "[" replaces the earlier one, so "[a[b]" gives "b". A "]" before any "[" is
            // passed over: "ab]cd[sec]x" gives "sec".
            open = i;
        } else if (line[i] == ']' && open != std::string::npos) {
            *name = line.substr(open + 1, i - open - 1);
            return true;
        }
    }
    return false;
}

} // namespace

CConfigurationFileReader::~CConfigurationFileReader()
{
    Free();
}

// The three lists own their objects. Clearing them after the deletes lets Load call this again on
// the same reader and the destructor run after it.
void CConfigurationFileReader::Free()
{
    for (auto* s : m_lstSections)
        delete s;
    for (auto* i : m_lstItems)
        delete i;
    for (auto* i : m_lstNoKey)
        delete i;
    m_lstSections.clear();
    m_lstItems.clear();
    m_lstNoKey.clear();
}

// Returns 0 or a CFG_ERR code and fills the lists that FindItemInfo searches. A null path leaves
// the earlier content alone, while a file that can't be opened leaves the reader empty. Item
// pointers handed out before a reload are dead after it.
uint32_t CConfigurationFileReader::Load(const char* path)
{
    if (path == nullptr)
        return CFG_ERR_PARAM;
    Free();
    COSFile file(path, 6);
    if (!file.Open())
        return CFG_ERR_OPEN;

    int32_t sectionIndex = 0;
    int32_t keyless = 0;
    // Section 0 has an empty name and takes the items that stand before the first header, so a
    // lookup with a null or empty section name finds them.
    auto* first = new (std::nothrow) CCFGSectionInfo(0, std::string());
    if (first == nullptr)
        return CFG_ERR_MEMORY;
    m_lstSections.push_back(first);

    uint32_t result = 0;
    auto processLine = [&](std::string line) {
        // Lines of one character are dropped here, and so is the empty line that appears between
        // the "\r" and "\n" of a two-character line end.
        if (line.size() < 2)
            return;
        // The first "//" ends the line wherever it stands, also inside a value. It goes before the
        // trimming so that blanks in front of it are cut too.
        size_t comment = line.find("//");
        if (comment != std::string::npos)
            line.erase(comment);
        line = Trim(line);
        if (line.empty())
            return;
        std::string name;
        // The header test comes before the search for "=", so any line with a bracket pair opens a
        // section: "Key = [Weave]" starts section "Weave" and stores no item.
        if (SectionName(line, &name)) {
            auto* s = new (std::nothrow) CCFGSectionInfo(sectionIndex + 1, name);
            if (s == nullptr) {
                result = CFG_ERR_MEMORY;
                return;
            }
            // The index moves on only once the section object exists, so items always carry the
            // index of a section in the list.
            ++sectionIndex;
            m_lstSections.push_back(s);
            return;
        }
        size_t eq = line.find('=');
        std::string key = eq == std::string::npos ? std::string() : Trim(line.substr(0, eq));
        // A line without "=" and a line such as "=5" both have an empty key and go on to the
        // keyless list with their whole text as the value. "Empty=" has a key and is stored with
        // an empty value.
        if (!key.empty()) {
            if (auto* item = new (std::nothrow) CCFGItemInfo(sectionIndex, key, Trim(line.substr(eq + 1))))
                m_lstItems.push_back(item);
            return;
        }
        // The number runs through the whole file, not per section, and moves on only after an item
        // is stored, so the names NOKEY0, NOKEY1 and so on have no gaps.
        if (auto* item =
                new (std::nothrow) CCFGItemInfo(sectionIndex, "NOKEY" + std::to_string(keyless), line)) {
            m_lstNoKey.push_back(item);
            ++keyless;
        }
    };

    std::string line;
    char chunk[4096];
    uint32_t n;
    bool stop = false;
    while (!stop && result == 0 && (n = file.Read(chunk, sizeof chunk)) > 0) {
        for (uint32_t i = 0; i < n && result == 0; ++i) {
            char c = chunk[i];
            // Either character ends a line by itself, so files with "\n", "\r" or both are read
            // alike.
            if (c == '\n' || c == '\r') {
                processLine(line);
                line.clear();
            } else if (line.size() + 1 >= kMaxLine) {
                stop = true; // no line end within the limit: the rest of the file is ignored
                line.clear();
                break;
            } else {
                line.push_back(c);
            }
        }
    }
    // The last line may lack a line end, so what remains after the final chunk is parsed as well.
    if (!stop && result == 0 && !line.empty())
        processLine(line);
    return result;
}

const CCFGItemInfo* CConfigurationFileReader::FindItemInfo(const char* section, const char* key) const
{
    if (key == nullptr)
        return nullptr;
    const std::string wanted = section != nullptr ? section : "";
    // The search goes on after a section without the key, so several sections of the same name
    // answer as one. Within a section the first of duplicate keys wins, since items are kept in
    // file order.
    for (const CCFGSectionInfo* s : m_lstSections) {
        if (s->m_strName != wanted)
            continue;
        for (const CCFGItemInfo* item : m_lstItems)
            if (item->m_lSection == s->m_lIndex && item->m_strKey == key)
                return item;
    }
    return nullptr;
}

// Copies the value, or defaultText when the key is missing, and returns the length of what was
// stored. Bad arguments return 0 and leave output as it was. An empty value also gives 0, but with
// output set to an empty string.
int32_t CConfigurationFileReader::GetConfigurationString(const char* section, const char* key, char* output,
                                                         int32_t size, const char* defaultText) const
{
    if (key == nullptr || output == nullptr || size <= 0 || defaultText == nullptr)
        return 0;
    const CCFGItemInfo* item = FindItemInfo(section, key);
    Str_Strcpy(output, size, item != nullptr ? item->m_strValue.c_str() : defaultText);
    int32_t length = 0;
    // The length is taken from output, not from the item, so it counts the cut text: "first" with
    // size 4 stores "fir" and returns 3.
    return Str_GetLength(output, &length, 1025) == 0 ? length : 0;
}

int32_t CConfigurationFileReader::GetConfigurationString(const char* iniPath, const char* section,
                                                         const char* key, char* output, int32_t size,
                                                         const char* defaultText)
{
    if (iniPath == nullptr)
        return 0;
    CConfigurationFileReader reader;
    // The file is read anew on each call. When it can't be loaded, output is left untouched and
    // defaultText is not used.
    if (reader.Load(iniPath) != 0)
        return 0;
    return reader.GetConfigurationString(section, key, output, size, defaultText);
}

int32_t CConfigurationFileReader::GetConfigurationInt(const char* iniPath, const char* section,
                                                      const char* key, int32_t defaultValue)
{
    if (iniPath == nullptr || key == nullptr)
        return defaultValue;
    char text[kMaxLine];
    // The empty default makes a missing key and an empty value both measure 0, and both give
    // defaultValue. Text that is present but no number, such as "first", goes through Str_Atoi and
    // gives 0 instead.
    if (GetConfigurationString(iniPath, section, key, text, sizeof text, "") > 0)
        return Str_Atoi(text);
    return defaultValue;
}

int32_t CConfigurationFileReader::GetConfigurationFullPath(const char* iniPath, const char* section,
                                                           const char* key, char* output, int32_t size,
                                                           const char* defaultText)
{
    if (output == nullptr || size <= 0)
        return 0;
    // Cleared ahead of the other checks, so each later return of 0 before the final copy leaves an
    // empty string.
    output[0] = '\0';
    int32_t iniLength = 0;
    // The ini path must itself fit in size with its terminator; otherwise the call gives up before
    // reading the file.
    if (iniPath == nullptr || Str_GetLength(iniPath, &iniLength, size) != 0)
        return 0;
    std::vector<char> buffer(static_cast<size_t>(size));
    if (GetConfigurationString(iniPath, section, key, buffer.data(), size, defaultText) == 0)
        return 0;
    std::string value = buffer.data();
    // Only a leading quote triggers this, and then every quote in the value goes, not just the
    // outer pair.
    if (!value.empty() && value[0] == '"') {
        std::string unquoted;
        for (char c : value)
            if (c != '"')
                unquoted.push_back(c);
        value = unquoted;
    }

    std::string result;
    if (!value.empty() && value[0] == '.') {
        const std::string ini(iniPath, static_cast<size_t>(iniLength));
        size_t slash = ini.rfind('/');
        std::string folder = slash == std::string::npos ? ini : ini.substr(0, slash + 1);
        if (value.compare(0, 2, "./") == 0) {
            result = folder + value.substr(2);
        } else if (value.compare(0, 3, "../") == 0) {
            size_t levels = 0;
            // With the ini file at /A/B/C/m.ini and the value "../../res/w.tdf", levels is 2 and
            // rest is "res/w.tdf". The loop below meets the third "/" from the end right after
            // "A", so folder becomes "/A/" and the result "/A/res/w.tdf".
            for (size_t at = value.find("../"); at != std::string::npos; at = value.find("../", at + 3))
                ++levels;
            std::string rest = value.substr(value.rfind("./") + 2);
            // Cut after the (levels + 1)-th "/" from the end; the folder's own trailing "/" is the first.
            size_t seen = 0;
            size_t cut = std::string::npos;
            for (size_t i = folder.size(); i-- > 0;) {
                if (folder[i] == '/' && ++seen == levels + 1) {
                    cut = i;
                    break;
                }
            }
            // More levels than the folder has: it is cut after its first "/", so an absolute path
            // ends at the root and "../../../../../../up" gives "/up".
            if (cut == std::string::npos)
                cut = folder.find('/');
            folder = cut == std::string::npos ? std::string() : folder.substr(0, cut + 1);
            result = folder + rest;
        } else {
            // A dot that starts neither "./" nor "../" is just dropped and no folder is put in
            // front: ".hidden/c.bin" gives "hidden/c.bin".
            result = value.substr(1);
        }
    } else {
        if (value.size() > kMaxLine)
            return 0;
        result = value;
    }
    Str_Strcpy(output, size, result.c_str());
    int32_t length = 0;
    return Str_GetLength(output, &length, static_cast<int32_t>(kMaxLine)) == 0 ? length : 0;
}
