// Print-mode index document: typed queries over the TDFF layout of print modes, items, convert
// tables and parameter definitions. Every value is size-checked against its type before it is read.
#include "PmIndex.h"
#include "PmIndexUtil.h"
#include "QxrnGuard.h"

#include "ZOD2Common/OSFile.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <new>
#include <type_traits>

using pmi::Find;
using pmi::Path;

namespace {

// Largest single value accepted from an index file.
constexpr uint64_t kMaxValueBytes = 256u << 20;

// Rounds up to the next multiple of 8 by adding 7 and clearing the low three bits: 13 becomes 20,
// then 16, while 8 stays 8 and 0 stays 0.
size_t Align8(size_t n)
{
    return (n + 7) & ~size_t(7);
}

// Both signednesses pass because values are moved as raw 32-bit patterns into int32_t. An unsigned
// 0xFFFFFFFF therefore reads as -1, and callers that need bits or codes, such as GetCountry and
// GetModelCode, cast it back to unsigned.
bool IsIntType(uint32_t type)
{
    return type == TDFF_TYPE_UINT32 || type == TDFF_TYPE_SINT32;
}

// Exactly one 32-bit integer; more values: buffer too small; another element type: bad content.
TDFF_ERR_CODE EntryOne(const CEntryData& e, int32_t* value)
{
    // The empty case is tested before the type, so an entry with no values reports
    // TDFF_ERR_NOTSUPPORT whatever its type. GetPmItemEntryPoint and PackEntries depend on that
    // code to tell "no value here" from bad content.
    if (e.m_ulCount == 0)
        return TDFF_ERR_NOTSUPPORT;
    if (!IsIntType(e.m_ulType))
        return TDFF_ERR_FILE;
    if (e.m_ulCount > 1)
        return TDFF_ERR_INSUFFICENT_BUFFER;
    std::memcpy(value, e.m_pValue, 4);
    return 0;
}

// Reads a whole integer list. An entry with no values gives an empty list and success, even if its
// type is not an integer; with values present, a non-integer type is TDFF_ERR_FILE and `out` stays
// empty.
TDFF_ERR_CODE EntryInts(const CEntryData& e, std::vector<int32_t>& out)
{
    out.clear();
    if (e.m_ulCount == 0)
        return 0;
    if (!IsIntType(e.m_ulType))
        return TDFF_ERR_FILE;
    out.resize(e.m_ulCount);
    std::memcpy(out.data(), e.m_pValue, size_t(e.m_ulCount) * 4);
    return 0;
}

// Copies an entry's value into a caller's buffer of `capacity` elements of the entry's type.
TDFF_ERR_CODE CopyOut(const CEntryData& e, unsigned* type, unsigned* count, void* buffer, unsigned capacity)
{
    *type = e.m_ulType;
    *count = e.m_ulCount;
    // Type and count are already stored at this point, so a caller can pass a null buffer, get
    // TDFF_ERR_INSUFFICENT_BUFFER, and size its buffer from them. With no values the buffer is not
    // touched and may be null.
    if (e.m_ulCount == 0)
        return 0;
    if (!buffer || capacity < e.m_ulCount)
        return TDFF_ERR_INSUFFICENT_BUFFER;
    // The capacity test counts elements while the copy counts bytes: three 32-bit values need a
    // capacity of 3 and copy 12 bytes.
    std::memcpy(buffer, e.m_pValue, e.m_ulByteSize);
    return 0;
}

// Places variable parts of a record, 8-byte aligned, in the caller's data area.
class Packer
{
public:
    // A null `data` turns the packer into a measuring pass: Put writes nothing and returns null,
    // but Used grows exactly as in a real pass. `data` must have room for the measured total,
    // since Put does no bounds check, and must itself be 8-byte aligned for the parts to be
    // aligned.
    explicit Packer(unsigned char* data) : m_data(data) {}
    // Appends one part and returns where it was placed, or null when measuring. With `terminate` a
    // zero byte is added after the source bytes, so a 5-byte name takes 6 bytes and moves the next
    // part on by 8.
    void* Put(const void* src, size_t bytes, bool terminate = false)
    {
        size_t total = bytes + (terminate ? 1 : 0);
        void* at = nullptr;
        if (m_data) {
            at = m_data + m_used;
            if (bytes)
                std::memcpy(at, src, bytes);
            if (terminate)
                static_cast<char*>(at)[bytes] = '\0';
        }
        // The advance happens in both passes, whether or not anything was written. If it depended
        // on `m_data`, the measured size and the packed size would differ and the second pass
        // could run past the caller's buffer.
        m_used += Align8(total);
        return at;
    }
    size_t Used() const { return m_used; }

private:
    unsigned char* m_data;
    size_t m_used = 0;
};

// Rows hold tag, type and count, and the search in GetPmTagInfo goes from the top and stops at the
// row with tag -1, so new rows belong before it. The first match wins; 0x600 stands in two rows
// with equal values, so its answer does not depend on which one is found.
const PMI_TAG_INFO kTagTable[] = {
    {0x40000001, 51, 0}, {0x40000002, 3, 2},  {0x40000003, 5, 1},  {0x40000004, 5, 1},  {0x40000005, 61, 1},
    {0x40000006, 61, 1}, {0x40000007, 71, 0}, {0x40000008, 71, 0}, {0x40000009, 51, 0}, {0x4000000a, 71, 0},
    {0x40000015, 71, 0}, {0x40000016, 71, 0}, {0x40000017, 71, 0}, {0x40000018, 71, 0}, {0x40000019, 71, 0},
    {0x4000001f, 71, 0}, {0x40000020, 71, 0}, {0x40000021, 71, 0}, {0x40001001, 71, 0}, {0x40001002, 71, 0},
    {0x40001003, 71, 0}, {0x40001004, 71, 0}, {0x4000100a, 6, 0},  {0x4000100b, 6, 0},  {0x4000100c, 6, 0},
    {0x400011f4, 71, 0}, {0x40003001, 6, 1},  {0x40003002, 5, 1},  {0x300, 5, 1},       {0x301, 6, 1},
    {0x302, 6, 1},       {0x303, 6, 1},       {0x304, 6, 1},       {0x600, 6, 1},       {0x305, 6, 1},
    {0x306, 6, 1},       {0x40003064, 6, 1},  {0x40003065, 6, 1},  {0x40003066, 6, 1},  {0x40003050, 61, 1},
    {0x40003051, 61, 1}, {0x317, 6, 1},       {0x318, 6, 1},       {0x319, 6, 1},       {0x31a, 6, 1},
    {0x416, 6, 1},       {0x417, 6, 1},       {0x90c, 6, 1},       {0x324, 6, 1},       {0x325, 6, 1},
    {0x326, 6, 1},       {0x327, 6, 1},       {0x328, 6, 1},       {0x329, 6, 1},       {0x32a, 6, 1},
    {0x206, 6, 0},       {0x312, 6, 0},       {0x617, 6, 1},       {0x600, 6, 1},       {0x616, 6, 1},
    {0x61e, 6, 1},       {0x61f, 6, 1},       {0x618, 6, 1},       {0x620, 6, 1},       {0x619, 6, 1},
    {0x61b, 6, 1},       {0x621, 6, 0},       {0x61a, 6, 1},       {0x612, 6, 1},       {0x613, 6, 0},
    {0x637, 6, 0},       {0x638, 6, 1},       {0x639, 6, 1},       {0x63a, 6, 1},       {0x614, 6, 0},
    {0x623, 6, 0},       {0x622, 6, 0},       {0x63d, 6, 1},       {0x63e, 6, 0},       {0x63f, 6, 0},
    {0x640, 6, 1},       {0x641, 6, 1},       {0x642, 6, 1},       {0x643, 6, 1},       {0x644, 6, 0},
    {0x645, 6, 0},       {0x646, 6, 1},       {0x647, 6, 1},       {0x648, 1, 0},       {0x704, 6, 1},
    {0x705, 6, 1},       {0x706, 6, 1},       {0x707, 6, 1},       {0x708, 6, 1},       {0x70a, 6, 1},
    {0x70b, 6, 1},       {0x70c, 6, 1},       {0x70d, 6, 1},       {0x70e, 6, 1},       {0x70f, 6, 1},
    {0x710, 6, 1},       {0x711, 6, 1},       {0x712, 6, 1},       {0x700, 6, 1},       {0x701, 6, 1},
    {0x703, 6, 1},       {0x307, 6, 1},       {0x702, 6, 1},       {0x709, 6, 1},       {0x419, 6, 1},
    {0x713, 6, 1},       {0x714, 6, 1},       {-1, 0, 0},
};

} // namespace

const PMI_TAG_INFO* CPmIndexTdff::TagTable()
{
    return kTagTable;
}

// The country starts with every bit set, so until a country is selected ListModes drops only modes
// whose own country bits are zero.
CPmIndexTdff::CPmIndexTdff() : m_country(0xFFFFFFFFu)
{
    Clear();
}

CPmIndexTdff::~CPmIndexTdff() = default;

// Drops everything that was derived from the loaded document. The remembered entry points refer to
// positions in `m_doc`, so they must go whenever its content is replaced. `m_country` is left
// alone: it keeps its last selection until a load finds a country entry or SelectCountry is
// called.
void CPmIndexTdff::Clear()
{
    m_doc.Clear();
    m_docSize = 0;
    m_locatedMode = m_locatedHt = m_locatedMc = m_locatedIr = -1;
    m_modePoint = m_htPoint = m_mcPoint = m_irPoint = ENTRY_POINT();
    m_htLocated = m_mcLocated = m_irLocated = false;
    m_pidPoints.clear();
    m_customPoints.clear();
}

// Reads one value in two steps: the first call asks only for type and count, the second fills a
// buffer sized from them. `path` must end with -1 and is resolved from `point` when one is given,
// otherwise from the root of the document. Most typed getters here end in this method, so its size
// checks cover them as well.
TDFF_ERR_CODE CPmIndexTdff::ReadEntry(const int32_t* path, ENTRY_POINT* point, CEntryData& entry)
{
    return PmiGuarded([&]() -> TDFF_ERR_CODE {
        uint32_t type = 0, count = 0;
        TDFF_ERR_CODE rc = m_doc.GetValue(path, &type, &count, nullptr, 0, point);
        // With no buffer, TDFF_ERR_INSUFFICENT_BUFFER is the expected answer for an entry that has
        // values, so it counts as success of the size query. Other errors end the read.
        if (rc != 0 && rc != TDFF_ERR_INSUFFICENT_BUFFER)
            return rc;
        int32_t tag = -1;
        // The entry is labelled with the last tag before the -1 end mark; an empty path leaves the
        // label at -1.
        for (const int32_t* p = path; *p != -1; ++p)
            tag = *p;
        // The product is formed in 64 bits, because a 32-bit count times the element size could
        // wrap and pass the limits. A value may be neither above 256 MiB nor larger than the
        // document that holds it, and a type of size zero may not claim any values. All this is
        // settled before SetInfo is asked for memory.
        uint64_t bytes = uint64_t(count) * CDirectoryEntry::GetTypeSize(type);
        if (bytes > kMaxValueBytes || bytes > m_docSize ||
            (count > 0 && CDirectoryEntry::GetTypeSize(type) == 0))
            return TDFF_ERR_FILE;
        // Success with a capacity of 0 means there was nothing to copy, so the entry is set up as
        // empty and the second read is skipped.
        if (rc == 0)
            count = 0;
        rc = entry.SetInfo(tag, type, count);
        if (rc || count == 0)
            return rc;
        uint32_t type2 = 0, count2 = 0;
        rc = m_doc.GetValue(path, &type2, &count2, entry.m_pValue, count, point);
        // The buffer was sized from the first answer, so a second answer with another type or
        // count would leave type, count and bytes out of step; it is refused as bad content.
        if (rc == 0 && (type2 != type || count2 != count))
            return TDFF_ERR_FILE;
        return rc;
    });
}

// Counts the entries of a directory and refuses a count the document could not hold at 16 bytes an
// entry. A document of 1000 bytes allows 62 entries (992 bytes) but not 63 (1008). Loops and
// buffers sized from this count are thus bounded by the document size. `count` is written only on
// success.
TDFF_ERR_CODE CPmIndexTdff::EntryCount(const int32_t* path, ENTRY_POINT* point, uint32_t* count)
{
    uint32_t n = 0;
    TDFF_ERR_CODE rc = m_doc.GetEntryCount(path, &n, point);
    if (rc)
        return rc;
    if (uint64_t(n) * 16 > m_docSize)
        return TDFF_ERR_FILE;
    *count = n;
    return 0;
}

// Reads all entries of a directory at once. On failure the list is emptied, so callers never see
// part of a directory.
TDFF_ERR_CODE CPmIndexTdff::ReadAll(const int32_t* path, ENTRY_POINT* point, std::vector<CEntryData>& entries)
{
    TDFF_ERR_CODE rc = PmiGuarded([&] { return m_doc.GetValueAll(path, entries, point); });
    if (rc)
        entries.clear();
    return rc;
}

TDFF_ERR_CODE CPmIndexTdff::Load(const char* path, int edit)
{
    Clear();
    TDFF_ERR_CODE rc = m_doc.Load(path, edit);
    if (rc)
        return rc;
    // The size must be known before GetCountry runs: ReadEntry compares each value with
    // `m_docSize`, and the 0 left by Clear would make it reject any value that is not empty.
    m_docSize = COSFile::GetLength(path);
    // A document without a readable country entry still loads; the country selected earlier then
    // stays in force.
    unsigned bits = 0;
    if (GetCountry(&bits) == 0)
        SelectCountry(bits);
    return 0;
}

TDFF_ERR_CODE CPmIndexTdff::Load(const unsigned char* data, unsigned size, int edit)
{
    Clear();
    if (!data || size == 0)
        return TDFF_ERR_PARAM;
    TDFF_ERR_CODE rc = m_doc.Load(data, size, edit);
    if (rc)
        return rc;
    // As in the load from a file, the size is set before the first ReadEntry call, which checks
    // against it.
    m_docSize = size;
    unsigned bits = 0;
    if (GetCountry(&bits) == 0)
        SelectCountry(bits);
    return 0;
}

TDFF_ERR_CODE CPmIndexTdff::Save(const char* path, unsigned short version)
{
    return m_doc.Save(path, version);
}

TDFF_ERR_CODE CPmIndexTdff::Save(unsigned char* buffer, unsigned capacity, unsigned* size,
                                 unsigned short version)
{
    return m_doc.Save(buffer, capacity, size, version);
}

// `size` carries the buffer capacity in and the stored length out. The length is written before
// the capacity is tested, so a first call with a null buffer tells the caller how much to
// allocate.
TDFF_ERR_CODE CPmIndexTdff::GetSignature(char* buffer, unsigned* size)
{
    if (!size)
        return TDFF_ERR_PARAM;
    CEntryData e;
    TDFF_ERR_CODE rc = ReadEntry(Path{PMI_SIGNATURE}, nullptr, e);
    if (rc)
        return rc;
    if (e.m_ulType != TDFF_TYPE_STR || e.m_ulCount == 0)
        return TDFF_ERR_FILE;
    unsigned capacity = *size;
    *size = e.m_ulCount;
    if (!buffer || capacity < e.m_ulCount)
        return TDFF_ERR_INSUFFICENT_BUFFER;
    std::memcpy(buffer, e.m_pValue, e.m_ulCount);
    // The last byte is overwritten with zero instead of adding one, so the result is terminated
    // even if the stored string is not, and never grows past the reported size.
    buffer[e.m_ulCount - 1] = '\0';
    return 0;
}

// Sets the mask that ListModes tests mode country bits against. It changes which modes are listed
// and hence the index positions used by EnumPmIndex, so positions obtained under another country
// no longer apply.
TDFF_ERR_CODE CPmIndexTdff::SelectCountry(unsigned bits)
{
    m_country = bits;
    return 0;
}

namespace {
// Shared step for single integers: ReadEntry checks the size, EntryOne checks type and count.
// `value` is written only on success, so callers can preset a default.
TDFF_ERR_CODE ReadOneFrom(CPmIndexTdff& r, const int32_t* path, ENTRY_POINT* point, int32_t* value)
{
    CEntryData e;
    TDFF_ERR_CODE rc = r.ReadEntry(path, point, e);
    return rc ? rc : EntryOne(e, value);
}
} // namespace

TDFF_ERR_CODE CPmIndexTdff::GetModelCode(unsigned* code)
{
    if (!code)
        return TDFF_ERR_PARAM;
    int32_t v = 0;
    TDFF_ERR_CODE rc = ReadOneFrom(*this, Path{PMI_MODEL_CODE}, nullptr, &v);
    if (rc == 0)
        *code = static_cast<unsigned>(v);
    return rc;
}

TDFF_ERR_CODE CPmIndexTdff::GetCountry(unsigned* bits)
{
    if (!bits)
        return TDFF_ERR_PARAM;
    int32_t v = 0;
    TDFF_ERR_CODE rc = ReadOneFrom(*this, Path{PMI_COUNTRY}, nullptr, &v);
    if (rc == 0)
        *bits = static_cast<unsigned>(v);
    return rc;
}

// The tag decides where the date is looked up: two tags sit at the root of the document and ignore
// `mode`, two sit in the directory of the given mode. Any other tag is a parameter error.
TDFF_ERR_CODE CPmIndexTdff::GetFileDate(int tag, VALUEDATE* date, int mode)
{
    if (!date)
        return TDFF_ERR_PARAM;
    CEntryData e;
    TDFF_ERR_CODE rc;
    if (tag == PMI_DATE1 || tag == PMI_DATE2)
        rc = ReadEntry(Path{tag}, nullptr, e);
    else if (tag == PMI_MODE_DATE1 || tag == PMI_MODE_DATE2)
        rc = ReadEntry(Path{PMI_PRINTMODE, PMI_MODES, mode, tag}, nullptr, e);
    else
        return TDFF_ERR_PARAM;
    if (rc)
        return rc;
    if (e.m_ulType != TDFF_TYPE_DATE || e.m_ulCount != 1)
        return TDFF_ERR_FILE;
    std::memcpy(date, e.m_pValue, sizeof(VALUEDATE));
    return 0;
}

// Counts the modes visible for the selected country, not the stored ones, by asking for positions
// until one fails. With five stored modes of which three match, position 3 fails and the result is
// 3. A read error also ends the count at that position, and an unreadable mode directory gives -1.
int CPmIndexTdff::GetPmIndexNum()
{
    uint32_t n = 0;
    if (EntryCount(Path{PMI_PRINTMODE, PMI_MODES}, nullptr, &n) != 0)
        return -1;
    int mode = 0;
    for (uint32_t i = 0; i < n; ++i)
        if (EnumPmIndex(static_cast<int>(i), &mode) != 0)
            return static_cast<int>(i);
    return static_cast<int>(n);
}

// Copies an integer list to the caller. `count` is set to the full length before the capacity
// test, so it also serves as a size query. An empty list succeeds even with null `ids`; a buffer
// that is too small receives nothing.
TDFF_ERR_CODE CPmIndexTdff::ReadIntList(const int32_t* path, int* ids, unsigned capacity, unsigned* count)
{
    if (!count)
        return TDFF_ERR_PARAM;
    CEntryData e;
    TDFF_ERR_CODE rc = ReadEntry(path, nullptr, e);
    if (rc)
        return rc;
    std::vector<int32_t> values;
    rc = EntryInts(e, values);
    if (rc)
        return rc;
    *count = static_cast<unsigned>(values.size());
    if (values.empty())
        return 0;
    if (!ids || capacity < values.size())
        return TDFF_ERR_INSUFFICENT_BUFFER;
    std::copy(values.begin(), values.end(), ids);
    return 0;
}

TDFF_ERR_CODE CPmIndexTdff::EnumPublicPmItem(int* ids, unsigned capacity, unsigned* count)
{
    return ReadIntList(Path{PMI_PRINTMODE, PMI_PUBLIC_ITEMS}, ids, capacity, count);
}

TDFF_ERR_CODE CPmIndexTdff::EnumPmItem(int* ids, unsigned capacity, unsigned* count)
{
    return ReadIntList(Path{PMI_PRINTMODE, PMI_ITEMS}, ids, capacity, count);
}

TDFF_ERR_CODE CPmIndexTdff::EnumMcItemforAddMedia(int* ids, unsigned capacity, unsigned* count)
{
    return ReadIntList(Path{PMI_PRINTMODE, PMI_ADDMEDIA_ITEMS}, ids, capacity, count);
}

// Collects the tags of the modes that fit the selected country, in stored order. A negative
// `stopAfter` lists them all; otherwise the scan ends once position `stopAfter` exists, so asking
// for position 2 stops after the third match. On an error `modes` may hold the ones found before
// it.
TDFF_ERR_CODE CPmIndexTdff::ListModes(std::vector<int>& modes, int stopAfter)
{
    modes.clear();
    uint32_t n = 0;
    Path dir{PMI_PRINTMODE, PMI_MODES};
    TDFF_ERR_CODE rc = EntryCount(dir, nullptr, &n);
    if (rc)
        return rc;
    // Each mode is read by its position in the remembered mode directory: one pass over the data.
    ENTRY_POINT point;
    rc = m_doc.GetEntryPoint(dir, &point);
    if (rc)
        return rc;
    std::vector<CEntryData> entries;
    for (uint32_t i = 0; i < n; ++i) {
        int32_t tag = 0;
        uint32_t type = 0;
        // The empty path addresses the remembered mode directory itself, and `i` is a position in
        // it, not a mode tag; the tag comes back in `tag`.
        rc = m_doc.EnumTag(Path{}, static_cast<int32_t>(i), &tag, &type, nullptr, &point);
        if (rc)
            return rc;
        if (tag < 0)
            return TDFF_ERR_UNKNOWN;
        if (type != TDFF_TYPE_OFFSET)
            return TDFF_ERR_FILE;
        rc = m_doc.GetValueAll(static_cast<int32_t>(i), entries, &point);
        if (rc)
            return rc;
        int32_t bits = 0;
        const CEntryData* country = Find(entries, PMI_MODE_COUNTRY);
        // Only a readable single country value with no bit in common hides a mode: bits 6 against
        // country 1 give 0 and the mode is skipped, against country 2 they give 2 and it stays. A
        // mode whose country entry is absent, empty or not one integer is kept.
        if (country && EntryOne(*country, &bits) == 0 && (static_cast<unsigned>(bits) & m_country) == 0)
            continue;
        modes.push_back(tag);
        if (stopAfter >= 0 && static_cast<int>(modes.size()) > stopAfter)
            break;
    }
    return 0;
}

// Turns a position among the visible modes into a mode tag. A negative index makes ListModes scan
// everything and is then refused here, as is an index past the last visible mode.
TDFF_ERR_CODE CPmIndexTdff::EnumPmIndex(int index, int* mode)
{
    if (!mode)
        return TDFF_ERR_PARAM;
    return PmiGuarded([&]() -> TDFF_ERR_CODE {
        std::vector<int> modes;
        TDFF_ERR_CODE rc = ListModes(modes, index);
        if (rc)
            return rc;
        if (index < 0 || static_cast<size_t>(index) >= modes.size())
            return TDFF_ERR_PARAM;
        *mode = modes[static_cast<size_t>(index)];
        return 0;
    });
}

// Uses the remembered entry point when the mode is the located one, which saves walking the path
// from the root; otherwise it reads by full path and leaves the located mode unchanged.
TDFF_ERR_CODE CPmIndexTdff::GetIndexSub(int mode, int tag, int* value)
{
    if (mode == m_locatedMode)
        return ReadOneFrom(*this, Path{tag}, &m_modePoint, value);
    return ReadOneFrom(*this, Path{PMI_PRINTMODE, PMI_MODES, mode, tag}, nullptr, value);
}

TDFF_ERR_CODE CPmIndexTdff::GetHtIndex(int mode, int* index)
{
    return index ? GetIndexSub(mode, PMI_HT_INDEX, index) : TDFF_ERR_PARAM;
}

TDFF_ERR_CODE CPmIndexTdff::GetIrIndex(int mode, int* index)
{
    return index ? GetIndexSub(mode, PMI_IR_INDEX, index) : TDFF_ERR_PARAM;
}

TDFF_ERR_CODE CPmIndexTdff::GetMcIndex(int mode, int* index)
{
    return index ? GetIndexSub(mode, PMI_MC_INDEX, index) : TDFF_ERR_PARAM;
}

// Remembers where the mode's directory is and where the directories it points to by index are, so
// repeated item queries on one mode skip these lookups.
TDFF_ERR_CODE CPmIndexTdff::GetPmItemEntryPoint(int mode)
{
    if (mode == m_locatedMode)
        return 0;
    // The located mode is invalidated first and set again only after every lookup succeeded. If an
    // error leaves the loop half way, the points are a mix of two modes, and this keeps the next
    // call from using them.
    m_locatedMode = -1;
    TDFF_ERR_CODE rc = m_doc.GetEntryPoint(Path{PMI_PRINTMODE, PMI_MODES, mode}, &m_modePoint);
    if (rc)
        return rc;
    // A mode without an index entry has no such item; its directory is never taken from the
    // previously located mode.
    struct
    {
        int32_t tag;
        int32_t dir;
        ENTRY_POINT* point;
        bool* located;
        int* index;
    } items[] = {{PMI_HT_INDEX, PMI_HALFTONE, &m_htPoint, &m_htLocated, &m_locatedHt},
                 {PMI_MC_INDEX, PMI_MEDIA, &m_mcPoint, &m_mcLocated, &m_locatedMc},
                 {PMI_IR_INDEX, PMI_WEAVE, &m_irPoint, &m_irLocated, &m_locatedIr}};
    for (auto& item : items) {
        int32_t index = 0;
        rc = ReadOneFrom(*this, Path{PMI_PRINTMODE, PMI_MODES, mode, item.tag}, nullptr, &index);
        // A missing or empty index entry is normal and counts as index 0, that is, no such
        // directory for this mode. Other errors abort the whole lookup.
        if (rc == TDFF_ERR_NOTSUPPORT) {
            index = 0;
        } else if (rc) {
            return rc;
        }
        *item.located = false;
        *item.index = -1;
        // Only an index above zero is followed. The flag and the remembered index were reset just
        // before, so a failed or skipped lookup leaves this item marked as not located.
        if (index > 0) {
            rc = m_doc.GetEntryPoint(Path{PMI_PRINTMODE, item.dir, index}, item.point);
            if (rc)
                return rc;
            *item.located = true;
            *item.index = index;
        }
    }
    m_locatedMode = mode;
    return 0;
}

// Joins the checked read and the copy to the caller for all item queries. If the read fails, type
// and count keep their old values; if only the buffer is too small, they are already set.
TDFF_ERR_CODE CPmIndexTdff::ItemFrom(const int32_t* path, ENTRY_POINT* point, unsigned* type, unsigned* count,
                                     void* buffer, unsigned capacity)
{
    CEntryData e;
    TDFF_ERR_CODE rc = ReadEntry(path, point, e);
    if (rc)
        return rc;
    return CopyOut(e, type, count, buffer, capacity);
}

// Looks for the item in the mode's own directory first, then in its PMI_HALFTONE directory, then
// in its PMI_MEDIA directory, so a value stored with the mode overrides the shared ones.
TDFF_ERR_CODE CPmIndexTdff::GetPmItemInfo(int mode, int item, unsigned* type, unsigned* count, void* buffer,
                                          unsigned capacity)
{
    if (!type || !count)
        return TDFF_ERR_PARAM;
    TDFF_ERR_CODE rc = GetPmItemEntryPoint(mode);
    if (rc)
        return rc;
    rc = ItemFrom(Path{item}, &m_modePoint, type, count, buffer, capacity);
    // Only TDFF_ERR_NOTSUPPORT moves the search on. A value that exists but does not fit the
    // buffer must end it, or the caller would be given a different value from the next directory.
    if (rc == TDFF_ERR_NOTSUPPORT && m_htLocated)
        rc = ItemFrom(Path{item}, &m_htPoint, type, count, buffer, capacity);
    if (rc == TDFF_ERR_NOTSUPPORT && m_mcLocated)
        rc = ItemFrom(Path{item}, &m_mcPoint, type, count, buffer, capacity);
    return rc;
}

// Reads by full path, so it does not disturb the located mode that GetPmItemInfo relies on.
TDFF_ERR_CODE CPmIndexTdff::GetHtItemInfo(int h, int item, unsigned* type, unsigned* count, void* buffer,
                                          unsigned capacity)
{
    if (!type || !count)
        return TDFF_ERR_PARAM;
    return ItemFrom(Path{PMI_PRINTMODE, PMI_HALFTONE, h, item}, nullptr, type, count, buffer, capacity);
}

TDFF_ERR_CODE CPmIndexTdff::GetMcItemInfo(int c, int item, unsigned* type, unsigned* count, void* buffer,
                                          unsigned capacity)
{
    if (!type || !count)
        return TDFF_ERR_PARAM;
    return ItemFrom(Path{PMI_PRINTMODE, PMI_MEDIA, c, item}, nullptr, type, count, buffer, capacity);
}

// Goes through the mode's PMI_HT_INDEX value to the directory it names and returns the intent list
// found there; the list is not stored with the mode itself.
TDFF_ERR_CODE CPmIndexTdff::GetSupportIntent(int mode, int* intents, unsigned capacity, unsigned* count)
{
    if (!count)
        return TDFF_ERR_PARAM;
    int h = 0;
    TDFF_ERR_CODE rc = GetHtIndex(mode, &h);
    if (rc)
        return rc;
    return ReadIntList(Path{PMI_PRINTMODE, PMI_HALFTONE, h, PMI_ITEM_INTENTS}, intents, capacity, count);
}

// Finds the mode's PMI_WEAVE directory, then walks the rows under `key`, each a pair of threshold
// and unit. The first row whose threshold is not above `limit` wins, so row order matters: with
// rows (600, 2) and (300, 1) and a limit of 400, the first is passed over and the result is 1.
TDFF_ERR_CODE CPmIndexTdff::GetUnitNo(int mode, unsigned key, unsigned limit, unsigned* unit)
{
    if (!unit)
        return TDFF_ERR_PARAM;
    int w = -1;
    TDFF_ERR_CODE rc = GetIrIndex(mode, &w);
    if (rc)
        return rc;
    if (w < 0)
        return TDFF_ERR_NOTSUPPORT;
    Path dir{PMI_PRINTMODE, PMI_WEAVE, w, static_cast<int32_t>(key)};
    uint32_t n = 0;
    rc = EntryCount(dir, nullptr, &n);
    if (rc)
        return rc;
    // Rows are addressed by tags counted from 1, not by position from 0. A row that cannot be read
    // is skipped so that later rows still get their chance.
    for (uint32_t i = 1; i <= n; ++i) {
        CEntryData e;
        rc = ReadEntry(Path{PMI_PRINTMODE, PMI_WEAVE, w, static_cast<int32_t>(key), static_cast<int32_t>(i)},
                       nullptr, e);
        if (rc)
            continue;
        std::vector<int32_t> v;
        rc = EntryInts(e, v);
        // The threshold is compared as unsigned, so a stored -1 becomes 4294967295 and matches
        // only a limit of that same value.
        if (rc == 0 && v.size() >= 2 && static_cast<unsigned>(v[0]) <= limit) {
            *unit = static_cast<unsigned>(v[1]);
            return 0;
        }
    }
    // `rc` holds the status of the last row tried, so an error there is reported; rows that were
    // readable but did not match, or no rows at all, give TDFF_ERR_NOTSUPPORT.
    return rc ? rc : TDFF_ERR_NOTSUPPORT;
}

// The caller's path must end with -1, as ReadEntry walks it up to that mark.
TDFF_ERR_CODE CPmIndexTdff::GetValue(const int* path, unsigned* type, unsigned* count, void* buffer,
                                     unsigned capacity)
{
    if (!path || !type || !count)
        return TDFF_ERR_PARAM;
    return ItemFrom(path, nullptr, type, count, buffer, capacity);
}

TDFF_ERR_CODE CPmIndexTdff::GetDirectoryEntry(const int* path, CDirectoryEntry** entry)
{
    return m_doc.GetDirectoryEntry(path, entry);
}

// On failure `count` is set to 0 along with the error code, unlike the list queries, which leave
// it alone when the read fails.
TDFF_ERR_CODE CPmIndexTdff::GetConvertTableNum(unsigned* count)
{
    if (!count)
        return TDFF_ERR_PARAM;
    uint32_t n = 0;
    TDFF_ERR_CODE rc = EntryCount(Path{PMI_CONVTABLE}, nullptr, &n);
    *count = n;
    return rc;
}

// `table` is the table's tag, as returned by GetConvertTableTag, whereas GetConvertInfo takes a
// position.
TDFF_ERR_CODE CPmIndexTdff::GetConvertInfoNum(int table, unsigned* count)
{
    if (!count)
        return TDFF_ERR_PARAM;
    uint32_t n = 0;
    TDFF_ERR_CODE rc = EntryCount(Path{PMI_CONVTABLE, table}, nullptr, &n);
    *count = n;
    return rc;
}

TDFF_ERR_CODE CPmIndexTdff::GetConvertTableTag(int index, int* tag)
{
    if (!tag)
        return TDFF_ERR_PARAM;
    return m_doc.EnumTag(Path{PMI_CONVTABLE}, index, tag, nullptr, nullptr, nullptr);
}

TDFF_ERR_CODE CPmIndexTdff::GetConvertInfoTag(int tableTag, int index, int* tag)
{
    if (!tag)
        return TDFF_ERR_PARAM;
    return m_doc.EnumTag(Path{PMI_CONVTABLE, tableTag}, index, tag, nullptr, nullptr, nullptr);
}

namespace {
// Turns each entry of a rule into an element whose id is the entry's tag and whose values are its
// integers. An entry with no values becomes an element with an empty list; a non-integer entry
// fails the whole conversion.
TDFF_ERR_CODE ToElements(const std::vector<CEntryData>& entries, std::vector<CONVERT_ELEMENT>& out)
{
    out.clear();
    for (const CEntryData& e : entries) {
        CONVERT_ELEMENT element;
        element.id = static_cast<uint32_t>(e.m_lTag);
        TDFF_ERR_CODE rc = EntryInts(e, element.values);
        if (rc)
            return rc;
        out.push_back(std::move(element));
    }
    return 0;
}
} // namespace

// Both `table` and `index` are positions. They are first translated to the tags of the table and
// of the rule, which then form the paths to the rule's conditions and results. Each step runs only
// if the ones before it succeeded, so after an error `info` may hold conditions without results.
TDFF_ERR_CODE CPmIndexTdff::GetConvertInfo(int table, int index, CONVERTTABLE_INFO* info)
{
    if (!info)
        return TDFF_ERR_PARAM;
    return PmiGuarded([&] {
        info->conditions.clear();
        info->results.clear();
        int tableTag = 0, ruleTag = 0;
        TDFF_ERR_CODE rc = GetConvertTableTag(table, &tableTag);
        if (!rc)
            rc = GetConvertInfoTag(tableTag, index, &ruleTag);
        std::vector<CEntryData> entries;
        if (!rc)
            rc = ReadAll(Path{PMI_CONVTABLE, tableTag, ruleTag, PMI_COND}, nullptr, entries);
        if (!rc)
            rc = ToElements(entries, info->conditions);
        if (!rc)
            rc = ReadAll(Path{PMI_CONVTABLE, tableTag, ruleTag, PMI_RESULT}, nullptr, entries);
        if (!rc)
            rc = ToElements(entries, info->results);
        return rc;
    });
}

// Lists the tags found in a directory, as opposed to ReadIntList, which reads a list stored as one
// value. The number is reported before the buffer is tested. Null `ids` gives
// TDFF_ERR_INSUFFICENT_BUFFER even for an empty directory.
TDFF_ERR_CODE CPmIndexTdff::ListTags(const int32_t* dir, int* ids, unsigned capacity, unsigned* count)
{
    if (!count)
        return TDFF_ERR_PARAM;
    uint32_t n = 0;
    TDFF_ERR_CODE rc = EntryCount(dir, nullptr, &n);
    if (rc)
        return rc;
    *count = n;
    if (!ids || capacity < n)
        return TDFF_ERR_INSUFFICENT_BUFFER;
    for (uint32_t i = 0; i < n; ++i) {
        rc = m_doc.EnumTag(dir, static_cast<int32_t>(i), &ids[i], nullptr, nullptr, nullptr);
        if (rc)
            return rc;
    }
    return 0;
}

TDFF_ERR_CODE CPmIndexTdff::EnumParamID(int* ids, unsigned capacity, unsigned* count)
{
    return ListTags(Path{PMI_PARAMINFO, PMI_PARAM_DEFS}, ids, capacity, count);
}

TDFF_ERR_CODE CPmIndexTdff::EnumCustomParamID(int mode, int* ids, unsigned capacity, unsigned* count)
{
    return ListTags(Path{PMI_PARAMINFO, PMI_PARAM_OVERRIDES, mode}, ids, capacity, count);
}

namespace {

// Fields read as exactly one value, by tag: the checks of an override or a definition, and a
// definition's type, access and public id.
template <class Record> int32_t* OneValueField(Record& r, int32_t tag)
{
    // These fields exist only in a definition. The branch is dropped at compile time for an
    // override, where the same tags end in the null result below and PackEntries then ignores
    // them.
    if constexpr (std::is_same<Record, PARAMID_INFO>::value) {
        if (tag == PMI_DEF_TYPE)
            return &r.type;
        if (tag == PMI_DEF_ACCESS)
            return &r.access;
        if (tag == PMI_DEF_PUBLIC_ID)
            return &r.publicId;
    }
    switch (tag) {
    case PMI_DEF_CHECK:
        return &r.checkKind;
    case PMI_DEF_COUNT_CHECK:
        return &r.countCheckKind;
    case PMI_DEF_EMPTY:
        return &r.emptyAllowed;
    default:
        return nullptr;
    }
}

// Fills a definition or an override from the entries of its directory, packing the lists, the
// name (definitions only) and the default into `pack`. Other tags are ignored.
template <class Record>
TDFF_ERR_CODE PackEntries(const std::vector<CEntryData>& entries, Record& r, Packer& pack,
                          bool* countCheckRead)
{
    std::vector<int32_t> ints;
    for (const CEntryData& e : entries) {
        if (int32_t* field = OneValueField(r, e.m_lTag)) {
            int32_t one = 0;
            TDFF_ERR_CODE rc = EntryOne(e, &one);
            if (rc == TDFF_ERR_NOTSUPPORT) // an entry with no value leaves the field alone
                continue;
            if (rc)
                return rc;
            *field = one;
            // Set only when the entry really held a value. PackParamInfo uses the flag to tell a
            // stored count check of 0 from one that was never given.
            if (e.m_lTag == PMI_DEF_COUNT_CHECK)
                *countCheckRead = true;
            continue;
        }
        switch (e.m_lTag) {
        case PMI_DEF_RANGES:
        case PMI_DEF_COUNT_RANGES:
        case PMI_DEF_ALLOWED: {
            TDFF_ERR_CODE rc = EntryInts(e, ints);
            if (rc)
                return rc;
            // Ranges are pairs, so an odd trailing value is dropped: five values give 5 / 2 * 2 =
            // 4, that is two ranges. DefinitionEntries refuses odd lists beforehand, so this
            // rounding takes effect for overrides only. The list of allowed values is kept whole.
            size_t n = e.m_lTag == PMI_DEF_ALLOWED ? ints.size() : ints.size() / 2 * 2;
            int32_t* at = n ? static_cast<int32_t*>(pack.Put(ints.data(), n * 4)) : nullptr;
            if (e.m_lTag == PMI_DEF_RANGES) {
                r.ranges = at;
                r.rangeNum = static_cast<int32_t>(n / 2);
            } else if (e.m_lTag == PMI_DEF_COUNT_RANGES) {
                r.countRanges = at;
                r.countRangeNum = static_cast<int32_t>(n / 2);
            } else {
                r.allowed = at;
                r.allowedNum = static_cast<int32_t>(n);
            }
            break;
        }
        case PMI_DEF_NAME:
            if constexpr (std::is_same<Record, PARAMID_INFO>::value) {
                if (e.m_ulType != TDFF_TYPE_STR)
                    return TDFF_ERR_FILE;
                // The extra zero byte guarantees a terminated name whether or not the stored
                // string has its own.
                r.name = static_cast<char*>(pack.Put(e.m_pValue, e.m_ulByteSize, true));
            }
            break;
        case PMI_DEF_DEFAULT:
            // A default may have any value type, but an offset entry stands for a directory and
            // has no value to copy. An empty default is stored as count 0, type 0 and a null
            // pointer.
            if (e.m_ulType == TDFF_TYPE_OFFSET)
                return TDFF_ERR_FILE;
            r.defaultNum = static_cast<int32_t>(e.m_ulCount);
            r.defaultType = e.m_ulCount ? e.m_ulType : 0;
            r.defaultValue = e.m_ulCount ? pack.Put(e.m_pValue, e.m_ulByteSize) : nullptr;
            break;
        default:
            break;
        }
    }
    return 0;
}

} // namespace

// Builds one definition record with its variable parts in `data`. With a null `record` it only
// computes `needed`; a second call with the same entries must then give the same size. The record
// is filled in a local copy and handed over at the end, so an error leaves the caller's record
// untouched.
TDFF_ERR_CODE CPmIndexTdff::PackParamInfo(uint32_t id, const std::vector<CEntryData>& entries,
                                          PARAMID_INFO* record, unsigned char* data, size_t* needed)
{
    PARAMID_INFO r{};
    r.paramId = id;
    // The public id entry is optional, so this value stands unless PackEntries finds one.
    r.publicId = PMI_PUBLIC_ID_FIXED;
    bool countCheckRead = false;
    Packer pack(record ? data : nullptr);
    TDFF_ERR_CODE rc = PackEntries(entries, r, pack, &countCheckRead);
    if (rc)
        return rc;
    // Without a count check, whether an empty value is allowed follows from the type: a negative
    // type such as -1 allows it, zero or above does not. This has to wait until all entries are
    // read, because the type may come in any order.
    if (!countCheckRead) {
        r.countCheckKind = 0;
        r.emptyAllowed = r.type < 0 ? 1 : 0;
    }
    *needed = sizeof(PARAMID_INFO) + pack.Used();
    if (record)
        *record = r;
    return 0;
}

// Works like PackParamInfo, but an override may hold just some of the entries, so the record also
// says which parts it replaces.
TDFF_ERR_CODE CPmIndexTdff::PackCustomParamInfo(uint32_t id, const std::vector<CEntryData>& entries,
                                                CUSTOM_PARAMID_INFO* record, unsigned char* data,
                                                size_t* needed)
{
    CUSTOM_PARAMID_INFO r{};
    r.paramId = id;
    bool countCheckRead = false;
    Packer pack(record ? data : nullptr);
    TDFF_ERR_CODE rc = PackEntries(entries, r, pack, &countCheckRead);
    if (rc)
        return rc;
    // The flags come from the kinds and from the default's count, never from the pointers, which
    // are null while measuring; both passes thus reach the same result.
    r.hasValueCheck = r.checkKind != 0;
    r.hasCountCheck = r.countCheckKind != 0;
    r.hasDefault = r.defaultNum != 0;
    // A check of kind 0 is no override, so its lists are blanked to keep them from being applied.
    // Their bytes stay in the data area and in the size, which keeps measuring and packing equal.
    if (!r.hasValueCheck) {
        r.checkKind = r.rangeNum = r.allowedNum = 0;
        r.ranges = r.allowed = nullptr;
    }
    if (!r.hasCountCheck) {
        r.countCheckKind = r.countRangeNum = r.emptyAllowed = 0;
        r.countRanges = nullptr;
    }
    *needed = sizeof(CUSTOM_PARAMID_INFO) + pack.Used();
    if (record)
        *record = r;
    return 0;
}

// Looks up a definition's directory once and remembers it until Clear. Failed lookups are not
// remembered and are tried again next time. The mode slot is -1 because definitions do not belong
// to a mode.
TDFF_ERR_CODE CPmIndexTdff::GetPidEntryPoint(int id, ENTRY_POINT* point)
{
    for (const PidPoint& p : m_pidPoints)
        if (p.id == id) {
            *point = p.point;
            return 0;
        }
    TDFF_ERR_CODE rc = m_doc.GetEntryPoint(Path{PMI_PARAMINFO, PMI_PARAM_DEFS, id}, point);
    if (rc == 0)
        m_pidPoints.push_back({-1, id, *point});
    return rc;
}

// Same scheme as GetPidEntryPoint, but the match needs both mode and id, since one parameter can
// be overridden differently in several modes.
TDFF_ERR_CODE CPmIndexTdff::GetCustomPidEntryPoint(int mode, int id, ENTRY_POINT* point)
{
    for (const PidPoint& p : m_customPoints)
        if (p.id == id && p.mode == mode) {
            *point = p.point;
            return 0;
        }
    TDFF_ERR_CODE rc = m_doc.GetEntryPoint(Path{PMI_PARAMINFO, PMI_PARAM_OVERRIDES, mode, id}, point);
    if (rc == 0)
        m_customPoints.push_back({mode, id, *point});
    return rc;
}

// Reads a definition and makes sure it is complete before it is packed. The public id is not
// required; a missing required entry gives TDFF_ERR_NOTSUPPORT and an odd range list
// TDFF_ERR_FILE.
TDFF_ERR_CODE CPmIndexTdff::DefinitionEntries(int id, std::vector<CEntryData>& entries)
{
    ENTRY_POINT point;
    TDFF_ERR_CODE rc = GetPidEntryPoint(id, &point);
    if (!rc)
        rc = ReadAll(Path{}, &point, entries);
    if (rc)
        return rc;
    // The base reader requires the whole definition; the count check is optional as a group.
    for (int32_t tag : {PMI_DEF_TYPE, PMI_DEF_ACCESS, PMI_DEF_CHECK, PMI_DEF_RANGES, PMI_DEF_ALLOWED,
                        PMI_DEF_NAME, PMI_DEF_DEFAULT})
        if (!Find(entries, tag))
            return TDFF_ERR_NOTSUPPORT;
    // This runs before the group test below, so an odd count-range list is refused even when the
    // count check would have been dropped anyway.
    for (int32_t tag : {PMI_DEF_RANGES, PMI_DEF_COUNT_RANGES})
        if (const CEntryData* e = Find(entries, tag))
            if (e->m_ulCount % 2)
                return TDFF_ERR_FILE;
    // The three count entries are valid only together. If one is missing, the others are removed,
    // PackEntries never sees a count check, and PackParamInfo falls back to its rule based on the
    // type.
    if (!Find(entries, PMI_DEF_COUNT_CHECK) || !Find(entries, PMI_DEF_COUNT_RANGES) ||
        !Find(entries, PMI_DEF_EMPTY)) {
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [](const CEntryData& e) {
                                         return e.m_lTag == PMI_DEF_COUNT_CHECK ||
                                                e.m_lTag == PMI_DEF_COUNT_RANGES || e.m_lTag == PMI_DEF_EMPTY;
                                     }),
                      entries.end());
    }
    return 0;
}

TDFF_ERR_CODE CPmIndexTdff::GetParamIDInfo(int id, PARAMID_INFO* record, unsigned* size)
{
    if (!size)
        return TDFF_ERR_PARAM;
    return PmiGuarded([&] {
        std::vector<CEntryData> entries;
        TDFF_ERR_CODE rc = DefinitionEntries(id, entries);
        return rc ? rc : pmi::PackOne(id, entries, &PackParamInfo, record, size);
    });
}

TDFF_ERR_CODE CPmIndexTdff::EnumParamIDInfo(PARAMID_INFO* records, unsigned* count, unsigned* size)
{
    if (!count || !size)
        return TDFF_ERR_PARAM;
    // Collects the checked entries of every listed definition first and packs afterwards.
    // PackParamInfo can be passed as a plain function pointer because it is static and works only
    // on the entries it is given.
    return PmiGuarded([&] {
        std::vector<pmi::Entries> list;
        TDFF_ERR_CODE rc = pmi::ReadListed(
            [&](int* ids, unsigned capacity, unsigned* n) { return EnumParamID(ids, capacity, n); },
            [&](unsigned, int id, std::vector<CEntryData>& entries) {
                return DefinitionEntries(id, entries);
            },
            list);
        return rc ? rc : pmi::PackAll(list, &PackParamInfo, records, count, size);
    });
}

// Unlike a definition, an override has no required entries; whatever is missing stays zero in the
// record and so leaves its flag unset.
TDFF_ERR_CODE CPmIndexTdff::OverrideEntries(int mode, int id, std::vector<CEntryData>& entries)
{
    ENTRY_POINT point;
    TDFF_ERR_CODE rc = GetCustomPidEntryPoint(mode, id, &point);
    return rc ? rc : ReadAll(Path{}, &point, entries);
}

TDFF_ERR_CODE CPmIndexTdff::GetCustomParamIDInfo(int mode, int id, CUSTOM_PARAMID_INFO* record,
                                                 unsigned* size)
{
    if (!size)
        return TDFF_ERR_PARAM;
    return PmiGuarded([&] {
        std::vector<CEntryData> entries;
        TDFF_ERR_CODE rc = OverrideEntries(mode, id, entries);
        return rc ? rc : pmi::PackOne(id, entries, &PackCustomParamInfo, record, size);
    });
}

TDFF_ERR_CODE CPmIndexTdff::EnumCustomParamIDInfo(int mode, CUSTOM_PARAMID_INFO* records, unsigned* count,
                                                  unsigned* size)
{
    if (!count || !size)
        return TDFF_ERR_PARAM;
    return PmiGuarded([&] {
        std::vector<pmi::Entries> list;
        TDFF_ERR_CODE rc =
            pmi::ReadListed([&](int* ids, unsigned capacity,
                                unsigned* n) { return EnumCustomParamID(mode, ids, capacity, n); },
                            [&](unsigned, int id, std::vector<CEntryData>& entries) {
                                return OverrideEntries(mode, id, entries);
                            },
                            list);
        return rc ? rc : pmi::PackAll(list, &PackCustomParamInfo, records, count, size);
    });
}

namespace {
// Writes the fields shared by definitions and overrides below `base`, which must come without the
// -1 end mark. The first error stops all later writes, but fields already written stay in the
// document.
TDFF_ERR_CODE WriteFields(CTdffData& doc, std::vector<int32_t> base, const int32_t* ranges, int rangeNum,
                          const int32_t* countRanges, int countRangeNum, const int32_t* allowed,
                          int allowedNum, std::initializer_list<std::pair<int32_t, int32_t>> scalars,
                          const void* def, int defNum, unsigned defType)
{
    // Returns a fresh path each time, base plus tag plus -1. The vector is a temporary that lives
    // until the end of the SetValue call, so its data pointer is valid there and must not be kept.
    auto path = [&](int32_t tag) {
        std::vector<int32_t> p = base;
        p.push_back(tag);
        p.push_back(-1);
        return p;
    };
    TDFF_ERR_CODE rc = 0;
    for (const auto& s : scalars)
        if (!rc)
            rc = doc.SetValue(path(s.first).data(), TDFF_TYPE_SINT32, 1, &s.second);
    // The record counts ranges as pairs while the document counts integers, hence the doubling:
    // three ranges write six values. Empty lists write nothing at all.
    if (!rc && rangeNum > 0)
        rc = doc.SetValue(path(PMI_DEF_RANGES).data(), TDFF_TYPE_SINT32, 2 * rangeNum, ranges);
    if (!rc && countRangeNum > 0)
        rc =
            doc.SetValue(path(PMI_DEF_COUNT_RANGES).data(), TDFF_TYPE_SINT32, 2 * countRangeNum, countRanges);
    if (!rc && allowedNum > 0)
        rc = doc.SetValue(path(PMI_DEF_ALLOWED).data(), TDFF_TYPE_SINT32, allowedNum, allowed);
    if (!rc && defNum > 0 && def)
        rc = doc.SetValue(path(PMI_DEF_DEFAULT).data(), defType, defNum, def);
    return rc;
}
} // namespace

// With exactly one record the `id` argument names the parameter; with several, `id` is ignored and
// each record's own paramId is used. `defaultType` applies to the defaults of all records, not the
// type stored in each record. An error leaves the records before it written.
TDFF_ERR_CODE CPmIndexTdff::SetParamIDInfo(int id, const PARAMID_INFO* records, unsigned n,
                                           unsigned defaultType)
{
    if (!records)
        return TDFF_ERR_PARAM;
    for (unsigned i = 0; i < n; ++i) {
        const PARAMID_INFO& r = records[i];
        int32_t pid = n == 1 ? id : static_cast<int32_t>(r.paramId);
        std::vector<int32_t> base = {PMI_PARAMINFO, PMI_PARAM_DEFS, pid};
        TDFF_ERR_CODE rc = WriteFields(m_doc, base, r.ranges, r.rangeNum, r.countRanges, r.countRangeNum,
                                       r.allowed, r.allowedNum,
                                       {{PMI_DEF_TYPE, r.type},
                                        {PMI_DEF_ACCESS, r.access},
                                        {PMI_DEF_CHECK, r.checkKind},
                                        {PMI_DEF_COUNT_CHECK, r.countCheckKind},
                                        {PMI_DEF_EMPTY, r.emptyAllowed},
                                        {PMI_DEF_PUBLIC_ID, r.publicId}},
                                       r.defaultValue, r.defaultNum, defaultType);
        if (!rc && r.name) {
            std::vector<int32_t> p = {PMI_PARAMINFO, PMI_PARAM_DEFS, pid, PMI_DEF_NAME, -1};
            rc = m_doc.SetValue(p.data(), TDFF_TYPE_STR, 0, r.name);
        }
        if (rc)
            return rc;
    }
    return 0;
}

// Follows the same id rule as SetParamIDInfo, within the given mode. The hasValueCheck,
// hasCountCheck and hasDefault flags are not stored, since PackCustomParamInfo derives them again
// when reading.
TDFF_ERR_CODE CPmIndexTdff::SetCustomParamIDInfo(int mode, int id, const CUSTOM_PARAMID_INFO* records,
                                                 unsigned n, unsigned defaultType)
{
    if (!records)
        return TDFF_ERR_PARAM;
    for (unsigned i = 0; i < n; ++i) {
        const CUSTOM_PARAMID_INFO& r = records[i];
        int32_t pid = n == 1 ? id : static_cast<int32_t>(r.paramId);
        std::vector<int32_t> base = {PMI_PARAMINFO, PMI_PARAM_OVERRIDES, mode, pid};
        TDFF_ERR_CODE rc = WriteFields(m_doc, base, r.ranges, r.rangeNum, r.countRanges, r.countRangeNum,
                                       r.allowed, r.allowedNum,
                                       {{PMI_DEF_CHECK, r.checkKind},
                                        {PMI_DEF_COUNT_CHECK, r.countCheckKind},
                                        {PMI_DEF_EMPTY, r.emptyAllowed}},
                                       r.defaultValue, r.defaultNum, defaultType);
        if (rc)
            return rc;
    }
    return 0;
}

// `item` is used as a tag in the mode's own directory, with no fallback to other directories as in
// GetPmItemInfo. The full path keeps the located mode unchanged.
TDFF_ERR_CODE CPmIndexTdff::GetMWPrintColorType(int mode, int item, int* value)
{
    if (!value)
        return TDFF_ERR_PARAM;
    return ReadOneFrom(*this, Path{PMI_PRINTMODE, PMI_MODES, mode, item}, nullptr, value);
}

// Answers from the fixed table alone, so it works without a loaded document. Either output may be
// null if the caller does not need it.
TDFF_ERR_CODE CPmIndexTdff::GetPmTagInfo(int tag, unsigned* type, unsigned* count)
{
    for (const PMI_TAG_INFO* row = kTagTable; row->tag != -1; ++row) {
        if (row->tag == tag) {
            if (type)
                *type = row->type;
            if (count)
                *count = row->count;
            return 0;
        }
    }
    return 0;
}
