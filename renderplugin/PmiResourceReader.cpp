// Cached print-mode index reader and the pair of main and custom-media indexes.
#include "PmIndex.h"
#include "PmIndexUtil.h"
#include "QxrnGuard.h"

#include <cstring>
#include <new>

using pmi::Find;
using pmi::Path;

// Keeps the parts of a print-mode index that have been read in memory, so that repeated queries
// need not walk the document again. Each loading step drops or bypasses its old cache, reads, and
// sets its marker last; the query methods run that step first and then copy or pack from the
// cache. The second class joins a main index with a custom-media index under one interface. Modes
// above PMI_CUSTOM_MODE_BASE are looked up in the custom index and fall back to the main-index
// mode named by their PMI_BASE_MODE entry. A custom index is accepted only beside a main index
// with the same model code.
CPmiResourceReader::CPmiResourceReader()
{
    Clear();
}

// Resets the base reader and then each cache together with its marker. A marker left set over an
// emptied cache would make the next query answer from nothing instead of reading again.
void CPmiResourceReader::Clear()
{
    CPmIndexTdff::Clear();
    m_modesListed = false;
    m_modes.clear();
    // -1 means that no mode is cached.
    m_valuesMode = m_valuesHt = m_valuesMc = -1;
    m_modeEntries.clear();
    m_htEntries.clear();
    m_mcEntries.clear();
    m_paramsLoaded = false;
    m_params.clear();
    m_customMode = -1;
    m_custom.clear();
    m_convLoaded = false;
    m_conv.clear();
}

// Answers from a mode list that is read once. A failed ListModes is remembered as an empty list,
// so later calls return TDFF_ERR_UNKNOWN without trying again until Clear.
TDFF_ERR_CODE CPmiResourceReader::EnumPmIndex(int index, int* mode)
{
    if (!mode)
        return TDFF_ERR_PARAM;
    if (!m_modesListed) {
        TDFF_ERR_CODE rc = PmiGuarded([&] {
            std::vector<int> modes;
            if (ListModes(modes, -1) != 0)
                modes.clear();
            // The list and its flag change together, after the listing has ended.
            m_modes.swap(modes);
            m_modesListed = true;
            return 0;
        });
        if (rc)
            return rc;
    }
    if (m_modes.empty())
        return TDFF_ERR_UNKNOWN;
    // With three modes, 0 to 2 are valid, while 3 or -1 gives TDFF_ERR_PARAM; an empty list was
    // already answered with a different code.
    if (index < 0 || static_cast<size_t>(index) >= m_modes.size())
        return TDFF_ERR_PARAM;
    *mode = m_modes[static_cast<size_t>(index)];
    return 0;
}

// Caches one mode at a time: its own entries and those of the two further directories that
// GetPmItemEntryPoint located for it.
TDFF_ERR_CODE CPmiResourceReader::LoadPmiInfo(int mode)
{
    // A mode whose own directory turned out empty does not count as cached and is read again on
    // each call.
    if (m_valuesMode == mode && !m_modeEntries.empty())
        return 0;
    // The previous mode is dropped before any step that can fail, so an error cannot leave its
    // values to be found by a later lookup.
    m_valuesMode = m_valuesHt = m_valuesMc = -1;
    m_modeEntries.clear();
    m_htEntries.clear();
    m_mcEntries.clear();
    TDFF_ERR_CODE rc = GetPmItemEntryPoint(mode);
    if (rc)
        return rc;
    // A zero return is not enough: the located points are read only if they belong to the mode
    // asked for.
    if (m_locatedMode != mode)
        return TDFF_ERR_UNKNOWN;
    // The empty path holds just the closing -1, so the read starts and ends at the located point
    // itself.
    rc = ReadAll(Path{}, &m_modePoint, m_modeEntries);
    // This directory and the next are optional. When one was not located its list stays empty and
    // the load still succeeds.
    if (!rc && m_htLocated) {
        rc = ReadAll(Path{}, &m_htPoint, m_htEntries);
        m_valuesHt = m_locatedHt;
    }
    if (!rc && m_mcLocated) {
        rc = ReadAll(Path{}, &m_mcPoint, m_mcEntries);
        m_valuesMc = m_locatedMc;
    }
    // A partial load is undone, so the three lists describe one mode completely or hold nothing.
    if (rc) {
        m_modeEntries.clear();
        m_htEntries.clear();
        m_mcEntries.clear();
        m_valuesHt = m_valuesMc = -1;
        return rc;
    }
    // Set last, because this is what makes the cache count as valid.
    m_valuesMode = mode;
    return 0;
}

// Looks the item up through the cached lists and reports type and count as soon as it is found,
// even if the buffer is then too small. `capacity` counts values, not bytes: BaseMode passes 1 for
// a single int32_t.
TDFF_ERR_CODE CPmiResourceReader::GetPmItemInfo(int mode, int item, unsigned* type, unsigned* count,
                                                void* buffer, unsigned capacity)
{
    if (!type || !count)
        return TDFF_ERR_PARAM;
    TDFF_ERR_CODE rc = LoadPmiInfo(mode);
    if (rc)
        return rc;
    // The order decides which value wins: the mode's own entry hides one with the same tag in the
    // two later lists.
    const CEntryData* e = Find(m_modeEntries, item);
    if (!e)
        e = Find(m_htEntries, item);
    if (!e)
        e = Find(m_mcEntries, item);
    if (!e)
        return TDFF_ERR_NOTSUPPORT;
    *type = e->m_ulType;
    *count = e->m_ulCount;
    if (buffer && capacity >= e->m_ulCount) {
        // An entry without bytes is not copied, since memcpy needs valid pointers even for a
        // length of zero.
        if (e->m_ulByteSize)
            std::memcpy(buffer, e->m_pValue, e->m_ulByteSize);
        return 0;
    }
    // An entry with no values needs no second call, so the size query itself succeeds. ExistPmItem
    // relies on this answer together with a count of 0.
    if (!buffer && e->m_ulCount == 0)
        return 0;
    return TDFF_ERR_INSUFFICENT_BUFFER;
}

// Reads all parameter definitions once. After a failure the flag stays false and the next call
// tries again.
TDFF_ERR_CODE CPmiResourceReader::LoadParamIDInfo()
{
    if (m_paramsLoaded)
        return 0;
    // The cache is replaced only when everything was read.
    return PmiGuarded([&] {
        // Definitions are read by position in the remembered directory: one pass over the data.
        ENTRY_POINT point;
        // The directory is located only for position 0 and `point` is reused afterwards. This
        // needs ReadListed to call in ascending order from 0, and EnumParamID to list ids in
        // directory order.
        auto read = [&](unsigned i, int, std::vector<CEntryData>& entries) {
            TDFF_ERR_CODE rc = i > 0 ? 0 : m_doc.GetEntryPoint(Path{PMI_PARAMINFO, PMI_PARAM_DEFS}, &point);
            return rc ? rc : m_doc.GetValueAll(static_cast<int32_t>(i), entries, &point);
        };
        TDFF_ERR_CODE rc = pmi::ReadListed(
            [&](int* ids, unsigned capacity, unsigned* n) { return EnumParamID(ids, capacity, n); }, read,
            m_params);
        m_paramsLoaded = rc == 0;
        return rc;
    });
}

// Both outputs are required even for a size query, because PackAll reads *size as the capacity and
// then writes both.
TDFF_ERR_CODE CPmiResourceReader::EnumParamIDInfo(PARAMID_INFO* records, unsigned* count, unsigned* size)
{
    if (!count || !size)
        return TDFF_ERR_PARAM;
    TDFF_ERR_CODE rc = LoadParamIDInfo();
    return rc ? rc : pmi::PackAll(m_params, &PackParamInfo, records, count, size);
}

// A return of 0 does not prove that the id exists: with a record given, an unknown id also returns
// 0 and sets *size to 0, so callers must look at *size.
TDFF_ERR_CODE CPmiResourceReader::GetParamIDInfo(int id, PARAMID_INFO* record, unsigned* size)
{
    if (!size)
        return TDFF_ERR_PARAM;
    TDFF_ERR_CODE rc = LoadParamIDInfo();
    return rc ? rc : pmi::PackListed(m_params, id, &PackParamInfo, record, size);
}

// Caches the overrides of one mode. Unlike LoadPmiInfo, a mode that was read and has no overrides
// counts as cached.
TDFF_ERR_CODE CPmiResourceReader::LoadCustomParamIDInfo(int mode)
{
    if (m_customMode == mode)
        return 0;
    // ReadListed leaves its output untouched on failure, so the old mode's overrides have to be
    // removed here.
    m_customMode = -1;
    m_custom.clear();
    return PmiGuarded([&] {
        TDFF_ERR_CODE rc = pmi::ReadListed(
            [&](int* ids, unsigned capacity, unsigned* n) {
                return EnumCustomParamID(mode, ids, capacity, n);
            },
            [&](unsigned, int id, std::vector<CEntryData>& entries) {
                // Overrides are addressed by mode and id, not by position, so the index argument
                // is unused.
                return ReadAll(Path{PMI_PARAMINFO, PMI_PARAM_OVERRIDES, mode, id}, nullptr, entries);
            },
            m_custom);
        // The code goes back unchanged: CPMIndexTable takes TDFF_ERR_NOTSUPPORT as the sign to try
        // the base mode.
        if (rc == 0)
            m_customMode = mode;
        return rc;
    });
}

TDFF_ERR_CODE CPmiResourceReader::EnumCustomParamIDInfo(int mode, CUSTOM_PARAMID_INFO* records,
                                                        unsigned* count, unsigned* size)
{
    if (!count || !size)
        return TDFF_ERR_PARAM;
    TDFF_ERR_CODE rc = LoadCustomParamIDInfo(mode);
    return rc ? rc : pmi::PackAll(m_custom, &PackCustomParamInfo, records, count, size);
}

TDFF_ERR_CODE CPmiResourceReader::GetCustomParamIDInfo(int mode, int id, CUSTOM_PARAMID_INFO* record,
                                                       unsigned* size)
{
    if (!size)
        return TDFF_ERR_PARAM;
    TDFF_ERR_CODE rc = LoadCustomParamIDInfo(mode);
    return rc ? rc : pmi::PackListed(m_custom, id, &PackCustomParamInfo, record, size);
}

// Builds all conversion tables in a local vector and swaps them in at the end, so a failure at any
// rule leaves the cache empty and unloaded.
TDFF_ERR_CODE CPmiResourceReader::LoadConvTableInfo()
{
    m_conv.clear();
    m_convLoaded = false;
    return PmiGuarded([&]() -> TDFF_ERR_CODE {
        unsigned n = 0;
        TDFF_ERR_CODE rc = GetConvertTableNum(&n);
        if (rc)
            return rc;
        std::vector<std::vector<CONV_ENTRY_INFO>> tables(n);
        for (unsigned i = 0; i < n; ++i) {
            const int32_t table = static_cast<int32_t>(i);
            uint32_t rules = 0;
            rc = EntryCount(Path{PMI_CONVTABLE, table}, nullptr, &rules);
            if (rc)
                return rc;
            tables[i].resize(rules);
            for (uint32_t r = 0; r < rules; ++r) {
                CONV_ENTRY_INFO& rule = tables[i][r];
                // Rules are found by position but their contents by tag, so the tag comes first.
                // If position 0 of table 2 has tag 7, its conditions are read under PMI_CONVTABLE,
                // 2, 7, PMI_COND.
                rc = m_doc.EnumTag(Path{PMI_CONVTABLE, table}, static_cast<int32_t>(r), &rule.tag, nullptr,
                                   nullptr, nullptr);
                if (!rc)
                    rc = ReadAll(Path{PMI_CONVTABLE, table, rule.tag, PMI_COND}, nullptr, rule.conditions);
                if (!rc)
                    rc = ReadAll(Path{PMI_CONVTABLE, table, rule.tag, PMI_RESULT}, nullptr, rule.results);
                if (rc)
                    return rc;
            }
        }
        m_conv.swap(tables);
        m_convLoaded = true;
        return 0;
    });
}

// Converts the cached rules into the caller's tables. These are emptied at the start and again on
// failure, so the caller sees all tables or none.
TDFF_ERR_CODE CPmiResourceReader::EnumConvInfo(CONVERT_TABLES& tables)
{
    tables.clear();
    if (!m_convLoaded) {
        TDFF_ERR_CODE rc = LoadConvTableInfo();
        if (rc)
            return rc;
    }
    TDFF_ERR_CODE rc = PmiGuarded([&]() -> TDFF_ERR_CODE {
        auto convert = [](const std::vector<CEntryData>& entries, std::vector<CONVERT_ELEMENT>& out) {
            for (const CEntryData& e : entries) {
                // Values are copied below as 4-byte units, so other types are refused; an entry
                // without values passes whatever its type is.
                if (e.m_ulCount && e.m_ulType != TDFF_TYPE_SINT32 && e.m_ulType != TDFF_TYPE_UINT32)
                    return TDFF_ERR_FILE;
                CONVERT_ELEMENT element;
                element.id = static_cast<uint32_t>(e.m_lTag);
                element.values.resize(e.m_ulCount);
                if (e.m_ulCount)
                    std::memcpy(element.values.data(), e.m_pValue, size_t(e.m_ulCount) * 4);
                out.push_back(std::move(element));
            }
            return TDFF_ERR_CODE(0);
        };
        // Sized for all tables at once, so a table without rules keeps its place and the indexes
        // match the cache.
        tables.resize(m_conv.size());
        for (size_t t = 0; t < m_conv.size(); ++t) {
            for (const CONV_ENTRY_INFO& rule : m_conv[t]) {
                CONVERTTABLE_INFO info;
                TDFF_ERR_CODE rc = convert(rule.conditions, info.conditions);
                if (!rc)
                    rc = convert(rule.results, info.results);
                if (rc)
                    return rc;
                tables[t].push_back(std::move(info));
            }
        }
        return 0;
    });
    if (rc)
        tables.clear();
    return rc;
}

// ---- the pair ----

TDFF_ERR_CODE CPMIndexTable::CheckModels()
{
    // The custom index is dropped when either model code cannot be read or the two differ. The
    // main index stays loaded in both cases.
    unsigned mainCode = 0, customCode = 0;
    if (m_main.GetModelCode(&mainCode) != 0 || m_custom.GetModelCode(&customCode) != 0) {
        m_custom.Clear();
        return TDFF_ERR_FILE_READ;
    }
    if (mainCode != customCode) {
        m_custom.Clear();
        return TDFF_ERR_FILE;
    }
    return 0;
}

// A null `main` keeps the main index already loaded, which lets a custom index be added later. A
// main index that fails to load returns before the custom one is touched.
TDFF_ERR_CODE CPMIndexTable::LoadPmIndex(const unsigned char* main, unsigned mainSize,
                                         const unsigned char* custom, unsigned customSize)
{
    if (main) {
        TDFF_ERR_CODE rc = m_main.Load(main, mainSize, 0);
        if (rc)
            return rc;
    }
    if (!custom)
        return 0;
    TDFF_ERR_CODE rc = m_custom.Load(custom, customSize, 0);
    // Whatever a failed load left behind is cleared, so it cannot be queried as a custom index.
    if (rc) {
        m_custom.Clear();
        return rc;
    }
    return CheckModels();
}

// The same steps and the same null handling as the memory variant, with the data taken from files.
TDFF_ERR_CODE CPMIndexTable::LoadPmIndex(const char* mainPath, const char* customPath)
{
    if (mainPath) {
        TDFF_ERR_CODE rc = m_main.Load(mainPath, 0);
        if (rc)
            return rc;
    }
    if (!customPath)
        return 0;
    TDFF_ERR_CODE rc = m_custom.Load(customPath, 0);
    if (rc) {
        m_custom.Clear();
        return rc;
    }
    return CheckModels();
}

TDFF_ERR_CODE CPMIndexTable::ClearQxmcPmIndex()
{
    m_custom.Clear();
    return 0;
}

TDFF_ERR_CODE CPMIndexTable::GetSignature(char* buffer, unsigned* size)
{
    return m_main.GetSignature(buffer, size);
}

// A negative count is taken as 0: 5 main modes and -1 from the custom index give 5.
int CPMIndexTable::GetPrintIndexNum()
{
    int main = m_main.GetPmIndexNum();
    int custom = m_custom.GetPmIndexNum();
    return (main > 0 ? main : 0) + (custom > 0 ? custom : 0);
}

TDFF_ERR_CODE CPMIndexTable::EnumPublicPmItem(int* ids, unsigned capacity, unsigned* count)
{
    return m_main.EnumPublicPmItem(ids, capacity, count);
}

TDFF_ERR_CODE CPMIndexTable::EnumPmItem(int* ids, unsigned capacity, unsigned* count)
{
    return m_main.EnumPmItem(ids, capacity, count);
}

// Numbers both indexes in one run, main modes first. With 5 main modes, index 6 is custom index 1.
TDFF_ERR_CODE CPMIndexTable::EnumPmIndex(int index, int* mode)
{
    int n = m_main.GetPmIndexNum();
    // A negative count left as it is would shift the custom numbering: with -1, index 0 would ask
    // for custom index 1.
    if (n < 0)
        n = 0;
    if (index < n)
        return m_main.EnumPmIndex(index, mode);
    return m_custom.EnumPmIndex(index - n, mode);
}

// Probes without a buffer. An item with values answers TDFF_ERR_INSUFFICENT_BUFFER and one without
// values answers 0 with count 0; other results count as absent.
int CPMIndexTable::ExistPmItem(CPmIndexTdff* reader, int mode, int item)
{
    if (!reader)
        return 0;
    unsigned type = 0, count = 0;
    TDFF_ERR_CODE rc = reader->GetPmItemInfo(mode, item, &type, &count, nullptr, 0);
    return rc == TDFF_ERR_INSUFFICENT_BUFFER || (rc == 0 && count == 0) ? 1 : 0;
}

// Reads the main-index mode that a custom mode builds on. *base is written only on success.
TDFF_ERR_CODE CPMIndexTable::BaseMode(int mode, int* base)
{
    unsigned type = 0, count = 0;
    int32_t value = 0;
    TDFF_ERR_CODE rc = m_custom.GetPmItemInfo(mode, PMI_BASE_MODE, &type, &count, &value, 1);
    if (rc)
        return rc;
    // An entry with no values also returns 0 above and leaves `value` at 0, so the count has to be
    // checked as well.
    if ((type != TDFF_TYPE_SINT32 && type != TDFF_TYPE_UINT32) || count != 1)
        return TDFF_ERR_FILE;
    *base = value;
    return 0;
}

TDFF_ERR_CODE CPMIndexTable::GetPmItemInfo(int mode, int item, unsigned* type, unsigned* count, void* buffer,
                                           unsigned capacity)
{
    if (mode <= PMI_CUSTOM_MODE_BASE)
        return m_main.GetPmItemInfo(mode, item, type, count, buffer, capacity);
    // Probing first keeps a short buffer apart from an absent item: an item present here reports
    // its own size need and does not fall through to the base mode.
    if (ExistPmItem(&m_custom, mode, item))
        return m_custom.GetPmItemInfo(mode, item, type, count, buffer, capacity);
    int base = 0;
    TDFF_ERR_CODE rc = BaseMode(mode, &base);
    if (rc)
        return rc;
    // A custom mode names a main-index mode; a chain back into custom modes is refused.
    if (base > PMI_CUSTOM_MODE_BASE)
        return TDFF_ERR_FILE;
    return m_main.GetPmItemInfo(base, item, type, count, buffer, capacity);
}

// Follows the same route as GetPmItemInfo, with PMI_ITEM_INTENTS deciding whether the custom mode
// answers for itself.
TDFF_ERR_CODE CPMIndexTable::GetSupportIntent(int mode, int* intents, unsigned capacity, unsigned* count)
{
    if (mode <= PMI_CUSTOM_MODE_BASE)
        return m_main.GetSupportIntent(mode, intents, capacity, count);
    if (ExistPmItem(&m_custom, mode, PMI_ITEM_INTENTS))
        return m_custom.GetSupportIntent(mode, intents, capacity, count);
    int base = 0;
    TDFF_ERR_CODE rc = BaseMode(mode, &base);
    if (rc)
        return rc;
    if (base > PMI_CUSTOM_MODE_BASE)
        return TDFF_ERR_FILE;
    return m_main.GetSupportIntent(base, intents, capacity, count);
}

TDFF_ERR_CODE CPMIndexTable::EnumConvInfo(CONVERT_TABLES& tables)
{
    return m_main.EnumConvInfo(tables);
}

TDFF_ERR_CODE CPMIndexTable::EnumParamIDInfo(PARAMID_INFO* records, unsigned* count, unsigned* size)
{
    return m_main.EnumParamIDInfo(records, count, size);
}

TDFF_ERR_CODE CPMIndexTable::EnumCustomParamIDInfo(int mode, CUSTOM_PARAMID_INFO* records, unsigned* count,
                                                   unsigned* size)
{
    if (mode <= PMI_CUSTOM_MODE_BASE)
        return m_main.EnumCustomParamIDInfo(mode, records, count, size);
    TDFF_ERR_CODE rc = m_custom.EnumCustomParamIDInfo(mode, records, count, size);
    // Only TDFF_ERR_NOTSUPPORT leads to the base mode. A size answer or a successful empty list is
    // final.
    if (rc != TDFF_ERR_NOTSUPPORT)
        return rc;
    int base = 0;
    rc = BaseMode(mode, &base);
    if (rc)
        return rc;
    if (base > PMI_CUSTOM_MODE_BASE)
        return TDFF_ERR_FILE;
    return m_main.EnumCustomParamIDInfo(base, records, count, size);
}
