// Helpers shared by the print-mode index readers: tag paths written inline and entry lookup.
#pragma once

#include "tdff/TdffData.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace pmi {

// A tag path of up to seven tags, ended by -1: Path{PMI_PRINTMODE, PMI_MODES, mode}.
struct Path
{
    int32_t tags[8];
    Path(std::initializer_list<int32_t> list)
    {
        size_t n = 0;
        for (int32_t t : list)
            if (n < 7)
                tags[n++] = t;
        tags[n] = -1;
    }
    operator const int32_t*() const { return tags; }
};

// The first entry with `tag`, or null.
inline const CEntryData* Find(const std::vector<CEntryData>& entries, int32_t tag)
{
    for (const CEntryData& e : entries)
        if (e.m_lTag == tag)
            return &e;
    return nullptr;
}

// The entries of one definition or override directory.
struct Entries
{
    int id;                          // internal parameter id
    std::vector<CEntryData> entries; // entries of its directory
};

// The entries of every id a directory lists, asked size first: list(nullptr, 0, &n) answers 0x3100
// with the number of ids (0: nothing listed, `out` emptied), list(ids, n, &n) fills them, then
// read(i, id, entries) reads the entries of the i-th id. `out` is replaced only when all was read.
template <class List, class Read>
TDFF_ERR_CODE ReadListed(List&& list, Read&& read, std::vector<Entries>& out)
{
    unsigned n = 0;
    TDFF_ERR_CODE rc = list(nullptr, 0u, &n);
    if (rc != TDFF_ERR_INSUFFICENT_BUFFER) {
        if (rc == 0)
            out.clear();
        return rc;
    }
    std::vector<int> ids(n);
    rc = list(ids.data(), n, &n);
    if (rc)
        return rc;
    std::vector<Entries> items(std::min<size_t>(n, ids.size()));
    for (unsigned i = 0; i < items.size(); ++i) {
        items[i].id = ids[i];
        rc = read(i, ids[i], items[i].entries);
        if (rc)
            return rc;
    }
    out.swap(items);
    return 0;
}

// Packs one definition or override from its entries (CPmIndexTdff::PackParamInfo and
// PackCustomParamInfo).
template <class Record>
using PackFunc = TDFF_ERR_CODE (*)(uint32_t, const std::vector<CEntryData>&, Record*, unsigned char*,
                                   size_t*);

// All of `list` as fixed records followed by one data area holding each record's parts in turn.
// Without records, or with *size below the need, *size receives the need (0x3100, or 0 for an
// empty list); *count receives the number of records.
template <class Record, class List>
TDFF_ERR_CODE PackAll(const List& list, PackFunc<Record> pack, Record* records, unsigned* count,
                      unsigned* size)
{
    size_t total = 0;
    for (const auto& p : list) {
        size_t s = 0;
        TDFF_ERR_CODE rc = pack(static_cast<uint32_t>(p.id), p.entries, nullptr, nullptr, &s);
        if (rc)
            return rc;
        total += s;
    }
    if (total > 0xFFFFFFFFu)
        return TDFF_ERR_FILE;
    *count = static_cast<unsigned>(list.size());
    const unsigned capacity = *size;
    *size = static_cast<unsigned>(total);
    if (!records || capacity < total)
        return list.empty() ? 0 : TDFF_ERR_INSUFFICENT_BUFFER;
    unsigned char* data = reinterpret_cast<unsigned char*>(records + list.size());
    size_t i = 0;
    for (const auto& p : list) {
        size_t used = 0;
        TDFF_ERR_CODE rc = pack(static_cast<uint32_t>(p.id), p.entries, &records[i++], data, &used);
        if (rc)
            return rc;
        data += used - sizeof(Record);
    }
    return 0;
}

// One record of `entries` followed by its parts; the size contract as for PackAll.
template <class Record>
TDFF_ERR_CODE PackOne(int id, const std::vector<CEntryData>& entries, PackFunc<Record> pack, Record* record,
                      unsigned* size)
{
    size_t needed = 0;
    TDFF_ERR_CODE rc = pack(static_cast<uint32_t>(id), entries, nullptr, nullptr, &needed);
    if (rc)
        return rc;
    const unsigned capacity = *size;
    *size = static_cast<unsigned>(needed);
    if (!record || capacity < needed)
        return TDFF_ERR_INSUFFICENT_BUFFER;
    return pack(static_cast<uint32_t>(id), entries, record, reinterpret_cast<unsigned char*>(record + 1),
                &needed);
}

// The record of `id` from a list of entries (PackOne); an id the list lacks packs to nothing:
// *size 0, and 0x3100 when no record was given.
template <class Record, class List>
TDFF_ERR_CODE PackListed(const List& list, int id, PackFunc<Record> pack, Record* record, unsigned* size)
{
    for (const auto& p : list)
        if (p.id == id)
            return PackOne(id, p.entries, pack, record, size);
    *size = 0;
    return record ? 0 : TDFF_ERR_INSUFFICENT_BUFFER;
}

} // namespace pmi
