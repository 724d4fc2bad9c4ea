// Ini reader: sections in brackets, key = value items, "//" comments; every query re-reads the file.
//
//   char path[1024];
//   int threads = CConfigurationFileReader::GetConfigurationInt(ini, nullptr, "HT_ThreadNum", 1);
//   CConfigurationFileReader::GetConfigurationFullPath(ini, nullptr, "PM", path, sizeof path, "");
#pragma once

#include <cstdint>
#include <list>
#include <string>

// Load results.
constexpr uint32_t CFG_ERR_PARAM = 0x04000000;  // null path
constexpr uint32_t CFG_ERR_OPEN = 0x06000000;   // the file cannot be opened for reading
constexpr uint32_t CFG_ERR_MEMORY = 0x09000000; // a section object cannot be created

class CCFGSectionInfo
{
public:
    CCFGSectionInfo(int32_t index, std::string name) : m_lIndex(index), m_strName(std::move(name)) {}
    virtual ~CCFGSectionInfo() = default;

    int32_t m_lFlag = 1;   // always 1
    int32_t m_lIndex;      // 0 for the implicit first section, then 1, 2, ... in file order
    std::string m_strName; // text between the brackets; empty for the implicit section
};

class CCFGItemInfo
{
public:
    CCFGItemInfo(int32_t section, std::string key, std::string value)
        : m_lSection(section), m_strKey(std::move(key)), m_strValue(std::move(value))
    {
    }
    virtual ~CCFGItemInfo() = default;

    int32_t m_lFlag = 1;    // always 1
    int32_t m_lSection;     // index of the section it belongs to
    std::string m_strKey;   // key ("NOKEY<n>" for keyless lines)
    std::string m_strValue; // value (the whole trimmed line for keyless lines)
};

class CConfigurationFileReader
{
public:
    CConfigurationFileReader() = default;
    virtual ~CConfigurationFileReader();
    CConfigurationFileReader(const CConfigurationFileReader&) = delete;
    CConfigurationFileReader& operator=(const CConfigurationFileReader&) = delete;

    // Parses the file into sections and items: 0, or one of the CFG_ERR_ codes.
    uint32_t Load(const char* path);
    // The first item with key in the first section named section (null: the unnamed one) that has it.
    const CCFGItemInfo* FindItemInfo(const char* section, const char* key) const;
    // Copies the value (or the default) into output within size; returns the characters copied.
    int32_t GetConfigurationString(const char* section, const char* key, char* output, int32_t size,
                                   const char* defaultText) const;

    // Each loads the ini file afresh and answers one question.
    static int32_t GetConfigurationString(const char* iniPath, const char* section, const char* key,
                                          char* output, int32_t size, const char* defaultText);
    // Leading digits of the value; the default when there is no value.
    static int32_t GetConfigurationInt(const char* iniPath, const char* section, const char* key,
                                       int32_t defaultValue);
    // The value as a path; values starting "./", "../" or "." are resolved against the ini file's folder.
    static int32_t GetConfigurationFullPath(const char* iniPath, const char* section, const char* key,
                                            char* output, int32_t size, const char* defaultText);

    const std::list<CCFGSectionInfo*>& Sections() const { return m_lstSections; }
    const std::list<CCFGItemInfo*>& Items() const { return m_lstItems; }
    const std::list<CCFGItemInfo*>& KeylessItems() const { return m_lstNoKey; }

private:
    void Free();

    std::list<CCFGSectionInfo*> m_lstSections; // owned, file order
    std::list<CCFGItemInfo*> m_lstItems;       // owned key items, file order
    std::list<CCFGItemInfo*> m_lstNoKey;       // owned keyless lines, file order
};
