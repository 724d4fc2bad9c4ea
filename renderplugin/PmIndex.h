// Print-mode index: the records handed to the parameter set, the document reader, its cached
// form and the pair of main and custom-media indexes.
#pragma once

#include "PmIndexUtil.h"
#include "tdff/TdffData.h"

#include <cstdint>
#include <vector>

// Format tags of the print-mode index.
enum : int32_t {
    PMI_SIGNATURE = 0x40000001,
    PMI_VERSION = 0x40000002,
    PMI_MODEL_CODE = 0x40000003,
    PMI_COUNTRY = 0x40000004,
    PMI_DATE1 = 0x40000005,
    PMI_DATE2 = 0x40000006,
    PMI_PRINTMODE = 0x40000007,
    PMI_CONVTABLE = 0x40000008,
    PMI_TEXT = 0x40000009,
    PMI_PARAMINFO = 0x4000000a,
    PMI_MODES = 0x40001001,
    PMI_HALFTONE = 0x40001002,
    PMI_WEAVE = 0x40001003,
    PMI_MEDIA = 0x40001004,
    PMI_PUBLIC_ITEMS = 0x4000100a,
    PMI_ITEMS = 0x4000100b,
    PMI_ADDMEDIA_ITEMS = 0x4000100c,
    PMI_PARAM_DEFS = 0x400011f4,
    PMI_PARAM_OVERRIDES = 0x400011f5,
    PMI_BASE_MODE = 0x40003001,
    PMI_MODE_COUNTRY = 0x40003002,
    PMI_HT_INDEX = 0x40003064,
    PMI_IR_INDEX = 0x40003065,
    PMI_MC_INDEX = 0x40003066,
    PMI_MODE_DATE1 = 0x40003050,
    PMI_MODE_DATE2 = 0x40003051,
    PMI_COND = 0x400032bc,
    PMI_RESULT = 0x400032bd,
    PMI_DEF_TYPE = 0x40003258,
    PMI_DEF_ACCESS = 0x40003259,
    PMI_DEF_CHECK = 0x4000325a,
    PMI_DEF_RANGES = 0x4000325b,
    PMI_DEF_ALLOWED = 0x4000325c,
    PMI_DEF_DEFAULT = 0x4000325d,
    PMI_DEF_NAME = 0x4000325e,
    PMI_DEF_COUNT_CHECK = 0x4000325f,
    PMI_DEF_COUNT_RANGES = 0x40003260,
    PMI_DEF_EMPTY = 0x40003261,
    PMI_DEF_PUBLIC_ID = 0x40003262,
};

// Print-mode numbers above this belong to the custom-media index.
constexpr int32_t PMI_CUSTOM_MODE_BASE = 99999999;
// The intent list of a halftone item.
constexpr int32_t PMI_ITEM_INTENTS = 1570;
// Public id of a definition that takes it from the fixed table of old ids.
constexpr int32_t PMI_PUBLIC_ID_FIXED = -9999;

// One parameter definition. The variable parts point into the caller's buffer, after the records.
struct PARAMID_INFO
{
    uint32_t paramId;       // internal parameter id
    int32_t publicId;       // public id; -9999: from the fixed table
    int32_t type;           // value type (1, 2, -1, -2, -3, -4)
    int32_t access;         // access level
    int32_t checkKind;      // value-check kind
    int32_t* ranges;        // pairs {minimum, maximum}; null when none
    int32_t rangeNum;       // number of pairs
    int32_t* allowed;       // allowed values; null when none
    int32_t allowedNum;     // number of allowed values
    int32_t countCheckKind; // 1: count ranges apply
    int32_t* countRanges;   // pairs {minimum, maximum}; null when none
    int32_t countRangeNum;  // number of pairs
    int32_t emptyAllowed;   // non-zero: may be set empty
    char* name;             // terminated name; null when none
    int32_t defaultNum;     // default element count
    void* defaultValue;     // default bytes in host form; null when none
    uint32_t defaultType;   // TDFF type code of the default (0 when none)
};

// One per-mode override of a parameter definition.
struct CUSTOM_PARAMID_INFO
{
    uint32_t paramId;       // internal parameter id
    int32_t hasValueCheck;  // 1: the value check below replaces the definition's
    int32_t checkKind;      // value-check kind
    int32_t* ranges;        // pairs {minimum, maximum}
    int32_t rangeNum;       // number of pairs
    int32_t* allowed;       // allowed values
    int32_t allowedNum;     // number of allowed values
    int32_t hasCountCheck;  // 1: the count check below replaces the definition's
    int32_t countCheckKind; // count-check kind
    int32_t* countRanges;   // pairs {minimum, maximum}
    int32_t countRangeNum;  // number of pairs
    int32_t emptyAllowed;   // non-zero: may be set empty
    int32_t hasDefault;     // 1: the default below replaces the definition's
    int32_t defaultNum;     // default element count
    void* defaultValue;     // default bytes in host form
    uint32_t defaultType;   // TDFF type code of the default (0 when none)
};

// One item value of a print mode: 32-bit words (a text occupies the start of its words).
struct PRINTMODE_INFO
{
    int32_t id;      // internal parameter id
    int32_t* values; // the values; null when there are none
    int32_t count;   // element count (bytes with the NUL for a text)
    uint32_t type;   // TDFF type code of the item (5, 6 or 51)
};

// One condition or result of a convert-table rule.
struct CONVERT_ELEMENT
{
    uint32_t id;                 // internal parameter id
    std::vector<int32_t> values; // the values
};

// One rule of a convert table.
struct CONVERTTABLE_INFO
{
    std::vector<CONVERT_ELEMENT> conditions; // all must hold (a -1 ends a condition's values)
    std::vector<CONVERT_ELEMENT> results;    // values to set
};

typedef std::vector<std::vector<CONVERTTABLE_INFO>> CONVERT_TABLES;

// Row of the constant tag table.
struct PMI_TAG_INFO
{
    int32_t tag;    // tag
    uint32_t type;  // TDFF type
    uint32_t count; // count, 0 = any
};

// The print-mode index document: typed queries over one TDFF document.
class CPmIndexTdff
{
public:
    CPmIndexTdff();
    virtual ~CPmIndexTdff();
    CPmIndexTdff(const CPmIndexTdff&) = delete;
    CPmIndexTdff& operator=(const CPmIndexTdff&) = delete;

    virtual TDFF_ERR_CODE Load(const char* path, int edit);
    virtual TDFF_ERR_CODE Load(const unsigned char* data, unsigned size, int edit);
    virtual TDFF_ERR_CODE Save(const char* path, unsigned short version);
    virtual TDFF_ERR_CODE Save(unsigned char* buffer, unsigned capacity, unsigned* size,
                               unsigned short version);
    virtual TDFF_ERR_CODE GetSignature(char* buffer, unsigned* size);
    virtual TDFF_ERR_CODE SelectCountry(unsigned bits);
    virtual TDFF_ERR_CODE GetModelCode(unsigned* code);
    virtual TDFF_ERR_CODE GetFileDate(int tag, VALUEDATE* date, int mode);
    virtual TDFF_ERR_CODE GetCountry(unsigned* bits);
    virtual int GetPmIndexNum();
    virtual TDFF_ERR_CODE EnumPublicPmItem(int* ids, unsigned capacity, unsigned* count);
    virtual TDFF_ERR_CODE EnumPmItem(int* ids, unsigned capacity, unsigned* count);
    virtual TDFF_ERR_CODE EnumMcItemforAddMedia(int* ids, unsigned capacity, unsigned* count);
    virtual TDFF_ERR_CODE EnumPmIndex(int index, int* mode);
    virtual TDFF_ERR_CODE GetPmItemInfo(int mode, int item, unsigned* type, unsigned* count, void* buffer,
                                        unsigned capacity);
    virtual TDFF_ERR_CODE GetHtItemInfo(int h, int item, unsigned* type, unsigned* count, void* buffer,
                                        unsigned capacity);
    virtual TDFF_ERR_CODE GetMcItemInfo(int c, int item, unsigned* type, unsigned* count, void* buffer,
                                        unsigned capacity);
    virtual TDFF_ERR_CODE GetSupportIntent(int mode, int* intents, unsigned capacity, unsigned* count);
    virtual TDFF_ERR_CODE GetUnitNo(int mode, unsigned key, unsigned limit, unsigned* unit);
    virtual TDFF_ERR_CODE GetValue(const int* path, unsigned* type, unsigned* count, void* buffer,
                                   unsigned capacity);
    virtual TDFF_ERR_CODE GetDirectoryEntry(const int* path, CDirectoryEntry** entry);
    virtual TDFF_ERR_CODE GetConvertTableNum(unsigned* count);
    virtual TDFF_ERR_CODE GetConvertInfoNum(int table, unsigned* count);
    virtual TDFF_ERR_CODE GetConvertInfo(int table, int index, CONVERTTABLE_INFO* info);
    virtual TDFF_ERR_CODE GetConvertTableTag(int index, int* tag);
    virtual TDFF_ERR_CODE GetConvertInfoTag(int tableTag, int index, int* tag);
    virtual TDFF_ERR_CODE GetHtIndex(int mode, int* index);
    virtual TDFF_ERR_CODE GetIrIndex(int mode, int* index);
    virtual TDFF_ERR_CODE GetMcIndex(int mode, int* index);
    virtual TDFF_ERR_CODE EnumParamID(int* ids, unsigned capacity, unsigned* count);
    virtual TDFF_ERR_CODE EnumParamIDInfo(PARAMID_INFO* records, unsigned* count, unsigned* size);
    virtual TDFF_ERR_CODE GetParamIDInfo(int id, PARAMID_INFO* record, unsigned* size);
    virtual TDFF_ERR_CODE SetParamIDInfo(int id, const PARAMID_INFO* records, unsigned n,
                                         unsigned defaultType);
    virtual TDFF_ERR_CODE EnumCustomParamID(int mode, int* ids, unsigned capacity, unsigned* count);
    virtual TDFF_ERR_CODE EnumCustomParamIDInfo(int mode, CUSTOM_PARAMID_INFO* records, unsigned* count,
                                                unsigned* size);
    virtual TDFF_ERR_CODE GetCustomParamIDInfo(int mode, int id, CUSTOM_PARAMID_INFO* record, unsigned* size);
    virtual TDFF_ERR_CODE SetCustomParamIDInfo(int mode, int id, const CUSTOM_PARAMID_INFO* records,
                                               unsigned n, unsigned defaultType);
    virtual TDFF_ERR_CODE GetMWPrintColorType(int mode, int item, int* value);
    virtual void Clear();
    virtual TDFF_ERR_CODE GetPmTagInfo(int tag, unsigned* type, unsigned* count);

    // Reads the entry named by `path` (from `point` or the root) with its type, count and bytes;
    // the size is asked first so no value is read into a buffer of another element type.
    TDFF_ERR_CODE ReadEntry(const int32_t* path, ENTRY_POINT* point, CEntryData& entry);
    // The entry count of the directory named by `path`, refused (0x1000) when the document is too
    // small to hold that many entries, so no count from a damaged file sizes a buffer.
    TDFF_ERR_CODE EntryCount(const int32_t* path, ENTRY_POINT* point, uint32_t* count);
    // All entries of the directory named by `path`.
    TDFF_ERR_CODE ReadAll(const int32_t* path, ENTRY_POINT* point, std::vector<CEntryData>& entries);

    // Packs one definition from the entries of its directory into `record` and `data`; with a null
    // record only *needed is computed.
    static TDFF_ERR_CODE PackParamInfo(uint32_t id, const std::vector<CEntryData>& entries,
                                       PARAMID_INFO* record, unsigned char* data, size_t* needed);
    static TDFF_ERR_CODE PackCustomParamInfo(uint32_t id, const std::vector<CEntryData>& entries,
                                             CUSTOM_PARAMID_INFO* record, unsigned char* data,
                                             size_t* needed);
    static const PMI_TAG_INFO* TagTable();

protected:
    TDFF_ERR_CODE GetPmItemEntryPoint(int mode);
    // The country-filtered mode numbers in directory order (stopping after index `stopAfter`
    // when it is 0 or more).
    TDFF_ERR_CODE ListModes(std::vector<int>& modes, int stopAfter);
    TDFF_ERR_CODE GetIndexSub(int mode, int tag, int* value);
    TDFF_ERR_CODE GetPidEntryPoint(int id, ENTRY_POINT* point);
    TDFF_ERR_CODE GetCustomPidEntryPoint(int mode, int id, ENTRY_POINT* point);
    // The entries of a definition, complete as the base reader requires (0x3200 when one is
    // missing); without a full count check the count-check entries are dropped.
    TDFF_ERR_CODE DefinitionEntries(int id, std::vector<CEntryData>& entries);
    // The entries of the override of `id` in `mode`.
    TDFF_ERR_CODE OverrideEntries(int mode, int id, std::vector<CEntryData>& entries);
    TDFF_ERR_CODE ReadIntList(const int32_t* path, int* ids, unsigned capacity, unsigned* count);
    // The entry tags of the directory `dir` in order; *count is set, a null or short list gives 0x3100.
    TDFF_ERR_CODE ListTags(const int32_t* dir, int* ids, unsigned capacity, unsigned* count);
    TDFF_ERR_CODE ItemFrom(const int32_t* path, ENTRY_POINT* point, unsigned* type, unsigned* count,
                           void* buffer, unsigned capacity);

    CTdffData m_doc;         // the loaded document
    uint64_t m_docSize = 0;  // bytes of the loaded file or image
    unsigned m_country;      // selected country bits
    int m_locatedMode;       // mode whose directories are located, -1: none
    int m_locatedHt;         // halftone index of the located mode, -1: none
    int m_locatedMc;         // media index of the located mode, -1: none
    int m_locatedIr;         // weave index of the located mode, -1: none
    ENTRY_POINT m_modePoint; // {0x40000007, 0x40001001, mode}
    ENTRY_POINT m_htPoint;   // the mode's halftone item
    ENTRY_POINT m_mcPoint;   // the mode's media item
    ENTRY_POINT m_irPoint;   // the mode's weave item
    bool m_htLocated;        // m_htPoint is set
    bool m_mcLocated;        // m_mcPoint is set
    bool m_irLocated;        // m_irPoint is set
    struct PidPoint
    {
        int mode;          // print mode (overrides) or -1 (definitions)
        int id;            // internal parameter id
        ENTRY_POINT point; // its directory
    };
    std::vector<PidPoint> m_pidPoints;    // definition entry points
    std::vector<PidPoint> m_customPoints; // override entry points
};

// The cached reader: values of the asked mode, definitions, overrides and convert tables in memory.
class CPmiResourceReader : public CPmIndexTdff
{
public:
    CPmiResourceReader();

    TDFF_ERR_CODE EnumPmIndex(int index, int* mode) override;
    TDFF_ERR_CODE GetPmItemInfo(int mode, int item, unsigned* type, unsigned* count, void* buffer,
                                unsigned capacity) override;
    TDFF_ERR_CODE EnumParamIDInfo(PARAMID_INFO* records, unsigned* count, unsigned* size) override;
    TDFF_ERR_CODE GetParamIDInfo(int id, PARAMID_INFO* record, unsigned* size) override;
    TDFF_ERR_CODE EnumCustomParamIDInfo(int mode, CUSTOM_PARAMID_INFO* records, unsigned* count,
                                        unsigned* size) override;
    TDFF_ERR_CODE GetCustomParamIDInfo(int mode, int id, CUSTOM_PARAMID_INFO* record,
                                       unsigned* size) override;
    void Clear() override;
    virtual TDFF_ERR_CODE EnumConvInfo(CONVERT_TABLES& tables);

private:
    typedef pmi::Entries ENTRY_INFO; // a definition's or override's entries
    struct CONV_ENTRY_INFO
    {
        int tag;                            // rule tag
        std::vector<CEntryData> conditions; // condition entries
        std::vector<CEntryData> results;    // result entries
    };
    TDFF_ERR_CODE LoadPmiInfo(int mode);
    // Fill the definition cache, or the override cache for `mode`, unless it holds them already.
    TDFF_ERR_CODE LoadParamIDInfo();
    TDFF_ERR_CODE LoadCustomParamIDInfo(int mode);
    TDFF_ERR_CODE LoadConvTableInfo();

    bool m_modesListed;                               // listed-modes cache filled
    std::vector<int> m_modes;                         // country-filtered modes
    int m_valuesMode;                                 // mode of the located values, -1: none
    std::vector<CEntryData> m_modeEntries;            // its mode directory
    int m_valuesHt;                                   // its halftone index, -1: none
    std::vector<CEntryData> m_htEntries;              // its halftone item
    int m_valuesMc;                                   // its media index, -1: none
    std::vector<CEntryData> m_mcEntries;              // its media item
    bool m_paramsLoaded;                              // definition cache filled
    std::vector<ENTRY_INFO> m_params;                 // definitions in directory order
    int m_customMode;                                 // mode of the override cache, -1: none
    std::vector<ENTRY_INFO> m_custom;                 // overrides of that mode
    bool m_convLoaded;                                // convert-table cache filled
    std::vector<std::vector<CONV_ENTRY_INFO>> m_conv; // per table, per rule
};

// The main index and the custom-media index; custom modes inherit from main modes.
class CPMIndexTable
{
public:
    TDFF_ERR_CODE LoadPmIndex(const unsigned char* main, unsigned mainSize, const unsigned char* custom,
                              unsigned customSize);
    TDFF_ERR_CODE LoadPmIndex(const char* mainPath, const char* customPath);
    TDFF_ERR_CODE ClearQxmcPmIndex();
    TDFF_ERR_CODE GetSignature(char* buffer, unsigned* size);
    int GetPrintIndexNum();
    TDFF_ERR_CODE EnumPublicPmItem(int* ids, unsigned capacity, unsigned* count);
    TDFF_ERR_CODE EnumPmItem(int* ids, unsigned capacity, unsigned* count);
    TDFF_ERR_CODE EnumPmIndex(int index, int* mode);
    TDFF_ERR_CODE GetPmItemInfo(int mode, int item, unsigned* type, unsigned* count, void* buffer,
                                unsigned capacity);
    static int ExistPmItem(CPmIndexTdff* reader, int mode, int item);
    TDFF_ERR_CODE GetSupportIntent(int mode, int* intents, unsigned capacity, unsigned* count);
    TDFF_ERR_CODE EnumConvInfo(CONVERT_TABLES& tables);
    TDFF_ERR_CODE EnumParamIDInfo(PARAMID_INFO* records, unsigned* count, unsigned* size);
    TDFF_ERR_CODE EnumCustomParamIDInfo(int mode, CUSTOM_PARAMID_INFO* records, unsigned* count,
                                        unsigned* size);

private:
    TDFF_ERR_CODE CheckModels();
    TDFF_ERR_CODE BaseMode(int mode, int* base);

    CPmiResourceReader m_main;   // main index ("PMID")
    CPmiResourceReader m_custom; // custom-media index ("QXMI")
};
