// Parameter table: storage, checks and the callback that hands live values to the libraries.
#include "PRTInfo.h"

#include "QxrnGuard.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <sys/stat.h>

namespace {

// Entries per category 0-9.
constexpr int kCategorySize[CPRTInfo::kCategories] = {0, 54, 19, 57, 55, 24, 99, 25, 11, 51};

// Smallest buffer given to an array on first use, so short values never move later.
int InitialCapacity(const ST_IDTABLE_ELEMENT& e, int count)
{
    // Works in elements, not bytes. A first value of 5 integers with no count range and no default
    // gets room for 32, and 5 bytes get room for 1024. The result is held to 1048576 elements
    // unless the value itself is longer.
    long long cap = count;
    if (e.countCheckKind == 1) {
        for (const ST_RANGE& r : e.countRanges)
            cap = std::max<long long>(cap, r.max);
    }
    cap = std::max<long long>(cap, e.defCount);
    cap = std::max<long long>(cap, e.type == QXRN_TYPE_SINT32_ARRAY ? 32 : 1024);
    // A count range from a damaged file must not reserve gigabytes.
    return static_cast<int>(std::min<long long>(cap, std::max(count, 1 << 20)));
}

bool IsRegularFile(const char* path)
{
    struct stat st;
    // stat follows symbolic links, so a link to a regular file passes while directories and
    // devices fail.
    return path && ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

CPRTInfo::~CPRTInfo()
{
    CleanIDTable();
}

int CPRTInfo::CategorySize(int category)
{
    return category >= 0 && category < kCategories ? kCategorySize[category] : 0;
}

// An ID holds its category above the low byte and its index in the low byte. 0x0135 is category 1,
// index 53, the last of 54 entries; 0x0136 is refused. Category 0 has no entries.
bool CPRTInfo::IsValidId(int id)
{
    if (id < 0)
        return false;
    int category = id >> 8;
    int index = id & 0xFF;
    return category >= 1 && category < kCategories && index < kCategorySize[category];
}

// Gives bytes per element. A result of 0 marks a type that cannot hold data, and SetPointer and
// ElementReferenceValue refuse on it.
int CPRTInfo::ElementSize(int type)
{
    switch (type) {
    case QXRN_TYPE_SINT32:
    case QXRN_TYPE_SINT32_ARRAY:
        return 4;
    case QXRN_TYPE_BOOL:
    case QXRN_TYPE_BYTE_ARRAY2:
    case QXRN_TYPE_UINT8_ARRAY:
    case QXRN_TYPE_STR:
        return 1;
    default:
        return 0;
    }
}

// Sets a buffer aside instead of freeing it, because pointers from GetValue may still be in use.
// The element lets go only after the list has accepted the buffer, and with capacity 0 the next
// non-empty store allocates afresh.
int CPRTInfo::Retire(ST_IDTABLE_ELEMENT& e)
{
    // Without memory to keep it, the element still holds its buffer.
    int rc = QxrnGuarded([&] {
        if (e.buffer)
            m_retired.emplace_back(e.buffer);
        return 0;
    });
    if (rc)
        return rc;
    e.buffer = nullptr;
    e.capacity = 0;
    return 0;
}

// Accepts only a range as long as the whole category, so category 1 takes 0x0100 to 0x0135. A
// second call clears the existing elements in place instead of allocating new ones.
int CPRTInfo::SetupParamIDCategory(int firstId, int endId)
{
    int category = firstId >> 8;
    int n = endId - firstId + 1;
    if (category < 1 || category >= kCategories || n != kCategorySize[category])
        return QXRN_ERR_UNKNOWN;
    if (!m_category[category]) {
        // Created once: element addresses (and so scalar value pointers) stay fixed.
        m_category[category].reset(new (std::nothrow) ST_IDTABLE_ELEMENT[n]);
        if (!m_category[category])
            return QXRN_ERR_MEMORY;
    } else {
        for (int i = 0; i < n; ++i) {
            // Must come before the assignment below, which would overwrite the only pointer to the
            // buffer.
            int rc = Retire(m_category[category][i]);
            if (rc)
                return rc;
            m_category[category][i] = ST_IDTABLE_ELEMENT();
        }
    }
    // A non-zero count is what makes the category visible to GetTableElementPtr, so it is set
    // last.
    m_count[category] = n;
    return 0;
}

int CPRTInfo::SetupParamIDTable()
{
    for (int c = 1; c < kCategories; ++c) {
        int first = c << 8;
        int rc = SetupParamIDCategory(first, first + kCategorySize[c] - 1);
        if (rc)
            return rc;
    }
    return 0;
}

// Empties the table but keeps the element arrays allocated, so scalar addresses remain valid
// memory. With the counts at 0, lookups fail until the categories are set up again.
void CPRTInfo::CleanIDTable()
{
    for (int c = 0; c < kCategories; ++c) {
        if (!m_category[c])
            continue;
        for (int i = 0; i < kCategorySize[c]; ++i) {
            ST_IDTABLE_ELEMENT& e = m_category[c][i];
            // The libraries may still hold the pointer; keep it until the table goes.
            if (e.buffer && Retire(e) != 0) {
                // The retired list could not take the buffer, so it is freed here; the reset below
                // would otherwise leak it.
                delete[] e.buffer;
                e.buffer = nullptr;
            }
            e = ST_IDTABLE_ELEMENT();
        }
        m_count[c] = 0;
    }
}

// Gives null for an invalid ID, a category not yet set up and one that has been cleaned, so
// callers need just one test.
ST_IDTABLE_ELEMENT* CPRTInfo::GetTableElementPtr(int id)
{
    if (!IsValidId(id))
        return nullptr;
    int category = id >> 8;
    if (!m_category[category] || m_count[category] == 0)
        return nullptr;
    return &m_category[category][id & 0xFF];
}

void CPRTInfo::ResetStorage(ST_IDTABLE_ELEMENT& e)
{
    if (e.type == QXRN_TYPE_SINT32 || e.type == QXRN_TYPE_BOOL) {
        e.value = &e.scalar;
        e.count = 1;
    } else {
        // The buffer stays attached (empty) so a pointer handed out earlier stays valid.
        e.value = e.buffer;
        e.count = 0;
    }
}

int CPRTInfo::GetType(int id, int* type)
{
    if (!type)
        return QXRN_ERR_PARAM;
    ST_IDTABLE_ELEMENT* e = GetTableElementPtr(id);
    if (!e)
        return QXRN_ERR_PARAM_OUTRANGE;
    *type = e->type;
    return 0;
}

// Access limits apply to public callers only; with isPublic 0 every existing element can be read.
const ST_IDTABLE_ELEMENT* CPRTInfo::Readable(int id, int isPublic)
{
    const ST_IDTABLE_ELEMENT* e = GetTableElementPtr(id);
    return e && !(isPublic && e->access >= QXRN_ACCESS_WRITE_ONLY) ? e : nullptr;
}

// Hands out a pointer to the live storage, not a copy, so later writes show through it. An empty
// value gives null and still returns 0, so check the pointer as well as the result.
int CPRTInfo::GetValue(int id, void** value, int isPublic)
{
    if (!value)
        return QXRN_ERR_PARAM;
    const ST_IDTABLE_ELEMENT* e = Readable(id, isPublic);
    if (!e)
        return QXRN_ERR_PARAM_OUTRANGE;
    *value = e->count > 0 ? e->value : nullptr;
    return 0;
}

int CPRTInfo::GetValueNum(int id, int* count, int isPublic)
{
    if (!count)
        return QXRN_ERR_PARAM;
    const ST_IDTABLE_ELEMENT* e = Readable(id, isPublic);
    if (!e)
        return QXRN_ERR_PARAM_OUTRANGE;
    *count = e->count;
    return 0;
}

// Meant for two calls: a null buffer yields the needed count, then a second call copies. Counts
// are elements, so 10 integers need a count of 10 and 40 bytes. A count that is too small copies
// nothing and writes back the needed one.
int CPRTInfo::GetValueWriteBack(int id, void* buffer, int* count, int isPublic)
{
    if (!count)
        return QXRN_ERR_PARAM_NOT_SUPPORT;
    const ST_IDTABLE_ELEMENT* e = Readable(id, isPublic);
    if (!e || *count < 0)
        return QXRN_ERR_PARAM_OUTRANGE;
    if (!buffer) {
        *count = e->count;
        return e->count > 0 ? QXRN_ERR_BUFFER_SIZE : 0;
    }
    if (*count < e->count) {
        *count = e->count;
        return QXRN_ERR_BUFFER_SIZE;
    }
    switch (e->type) {
    case QXRN_TYPE_SINT32:
    case QXRN_TYPE_BOOL:
        // BOOL is copied as a full int too, so the buffer needs four bytes for either type.
        std::memcpy(buffer, &e->scalar, sizeof(int));
        *count = 1;
        return 0;
    case QXRN_TYPE_SINT32_ARRAY:
        if (e->count > 0)
            std::memcpy(buffer, e->value, static_cast<size_t>(e->count) * 4);
        *count = e->count;
        return 0;
    case QXRN_TYPE_UINT8_ARRAY:
    case QXRN_TYPE_STR:
        if (e->count > 0)
            std::memcpy(buffer, e->value, static_cast<size_t>(e->count));
        *count = e->count;
        return 0;
    default:
        return QXRN_ERR_UNKNOWN;
    }
}

// Ranges include both ends and a value needs to fit only one of them; an empty range or list
// refuses everything. A file check makes no sense for a number and is reported as an error.
int CPRTInfo::CheckScalar(const ST_IDTABLE_ELEMENT& e, int value) const
{
    switch (e.checkKind) {
    case QXRN_CHECK_RANGE:
        for (const ST_RANGE& r : e.ranges)
            if (value >= r.min && value <= r.max)
                return 0;
        return QXRN_ERR_PARAM_OUTRANGE;
    case QXRN_CHECK_LIST:
        for (int v : e.allowed)
            if (v == value)
                return 0;
        return QXRN_ERR_PARAM_OUTRANGE;
    case QXRN_CHECK_FILE:
        return QXRN_ERR_UNKNOWN;
    default:
        return 0;
    }
}

// Tests run from cheap to costly: emptiness, total size, element count, then content. The size
// product is computed in 64 bits, so a huge count cannot wrap and slip under the limit.
int CPRTInfo::CheckArray(const ST_IDTABLE_ELEMENT& e, const void* values, int count) const
{
    if (count < 0)
        return QXRN_ERR_PARAM_OUTRANGE;
    if (!values || count == 0)
        return e.emptyAllowed ? 0 : QXRN_ERR_PARAM_OUTRANGE;
    // A command template renders a value whole: a value longer than that is refused, never cut.
    if (static_cast<long long>(count) * ElementSize(e.type) > QXRN_MAX_VALUE_BYTES)
        return QXRN_ERR_PARAM_OUTRANGE;
    if (e.countCheckKind == 1) {
        // One matching range is enough, but a count check without any ranges refuses each
        // non-empty value.
        bool inRange = false;
        for (const ST_RANGE& r : e.countRanges)
            inRange = inRange || (count >= r.min && count <= r.max);
        if (!inRange)
            return QXRN_ERR_PARAM_OUTRANGE;
    }
    if (e.type == QXRN_TYPE_STR) {
        // The terminator is looked for first: nothing reads past the given count.
        const char* text = static_cast<const char*>(values);
        // The count must include the terminator: "abc" passes with 4 and is refused with 3. This
        // also lets the file check below treat the text as a C string.
        if (!std::memchr(text, 0, static_cast<size_t>(count)))
            return QXRN_ERR_PARAM_OUTRANGE;
        if (e.checkKind == QXRN_CHECK_FILE)
            return IsRegularFile(text) ? 0 : QXRN_ERR_FILE_OPEN;
    }
    if (e.checkKind != QXRN_CHECK_RANGE && e.checkKind != QXRN_CHECK_LIST) {
        if (e.checkKind == QXRN_CHECK_FILE && e.type != QXRN_TYPE_STR)
            return QXRN_ERR_UNKNOWN;
        return 0;
    }
    // For strings the loop covers the terminator and whatever follows it within the count, so a
    // range or list for text must admit 0.
    for (int i = 0; i < count; ++i) {
        int v;
        // Copied bytewise because the caller's data may not be aligned for int. Further down,
        // UINT8 data is read unsigned and text signed: byte 0xE9 is checked as 233 in the first
        // case and as -23 in the second.
        if (e.type == QXRN_TYPE_SINT32_ARRAY)
            std::memcpy(&v, static_cast<const unsigned char*>(values) + 4 * static_cast<size_t>(i), 4);
        else if (e.type == QXRN_TYPE_UINT8_ARRAY)
            v = static_cast<const unsigned char*>(values)[i];
        else
            v = static_cast<const signed char*>(values)[i];
        int rc = CheckScalar(e, v);
        if (rc)
            return rc;
    }
    return 0;
}

// Stores without checking; callers validate first where needed. Data is copied into the live
// buffer whenever it fits, so pointers handed out earlier see the new value.
int CPRTInfo::StoreArray(ST_IDTABLE_ELEMENT& e, const void* values, int count)
{
    if (!values || count <= 0) {
        e.value = e.buffer;
        e.count = 0;
        return 0;
    }
    const int size = ElementSize(e.type);
    if (count > e.capacity) {
        // Growth at least doubles, to keep the number of retired buffers low. From capacity 1024,
        // a count of 1500 gives 2048 and a count of 5000 gives 5000. The INT_MAX / 4 bound keeps
        // the doubled figure within int.
        int capacity = e.buffer
                           ? std::max<long long>(count, std::min<long long>(2LL * e.capacity, INT_MAX / 4))
                           : InitialCapacity(e, count);
        unsigned char* grown = new (std::nothrow) unsigned char[static_cast<size_t>(capacity) * size];
        if (!grown) {
            // After a failed allocation the element reads as empty rather than showing its old
            // value as if it were the new one.
            e.count = 0;
            return QXRN_ERR_MEMORY;
        }
        std::memset(grown, 0, static_cast<size_t>(capacity) * size);
        // The old buffer is retired, not freed, so values may point into it and still be copied
        // below.
        int rc = Retire(e);
        if (rc) {
            delete[] grown;
            e.count = 0;
            return rc;
        }
        e.buffer = grown;
        e.capacity = capacity;
    }
    // memmove, because the caller may pass a pointer into this same buffer, as obtained from
    // GetValue.
    std::memmove(e.buffer, values, static_cast<size_t>(count) * size);
    e.value = e.buffer;
    e.count = count;
    return 0;
}

// Checks without storing. Scalars need a count of exactly 1 and are read as a four-byte int, BOOL
// included.
int CPRTInfo::CheckValue(int id, const void* values, int count)
{
    ST_IDTABLE_ELEMENT* e = GetTableElementPtr(id);
    if (!e)
        return QXRN_ERR_PARAM_OUTRANGE;
    switch (e->type) {
    case QXRN_TYPE_SINT32:
    case QXRN_TYPE_BOOL: {
        if (!values || count == 0)
            return QXRN_ERR_PARAM_NOT_SUPPORT;
        if (count != 1)
            return QXRN_ERR_PARAM_OUTRANGE;
        int v;
        std::memcpy(&v, values, sizeof v);
        return CheckScalar(*e, v);
    }
    case QXRN_TYPE_SINT32_ARRAY:
    case QXRN_TYPE_UINT8_ARRAY:
    case QXRN_TYPE_STR:
        return CheckArray(*e, values, count);
    default:
        return QXRN_ERR_UNKNOWN;
    }
}

// Access and value are checked before anything is written, so a refused value leaves the old one
// in place. Public callers may write PUBLIC and WRITE_ONLY elements.
int CPRTInfo::SetValue(int id, const void* values, int count, int isPublic)
{
    ST_IDTABLE_ELEMENT* e = GetTableElementPtr(id);
    if (!e)
        return QXRN_ERR_PARAM_OUTRANGE;
    if (isPublic && e->access != QXRN_ACCESS_PUBLIC && e->access != QXRN_ACCESS_WRITE_ONLY)
        return QXRN_ERR_PARAM_OUTRANGE;
    int rc = CheckValue(id, values, count);
    if (rc)
        return rc;
    switch (e->type) {
    case QXRN_TYPE_SINT32: {
        std::memcpy(&e->scalar, values, sizeof(int));
        e->value = &e->scalar;
        e->count = 1;
        return 0;
    }
    case QXRN_TYPE_BOOL: {
        int v;
        std::memcpy(&v, values, sizeof v);
        // Any non-zero input becomes 1, so 7 is stored as 1. The check above saw the 7, so a list
        // of 0 and 1 would already have refused it.
        e->scalar = v != 0 ? 1 : 0;
        e->value = &e->scalar;
        e->count = 1;
        return 0;
    }
    default:
        return StoreArray(*e, values, count);
    }
}

// Sets only the default; the live value changes when ResetValue is called. The bytes are not
// checked against the element's ranges. The old default is dropped first, so a failure leaves
// none, and null or a count of 0 or less simply clears it.
int CPRTInfo::SetDefaultValue(int id, const void* values, int count)
{
    ST_IDTABLE_ELEMENT* e = GetTableElementPtr(id);
    if (!e)
        return QXRN_ERR_PARAM_OUTRANGE;
    e->def.clear();
    e->defCount = 0;
    if (!values || count <= 0)
        return 0;
    size_t bytes;
    switch (e->type) {
    case QXRN_TYPE_SINT32:
    case QXRN_TYPE_BOOL:
    case QXRN_TYPE_SINT32_ARRAY:
        // BOOL defaults also take four bytes, matching the int that ResetValue reads back.
        bytes = static_cast<size_t>(count) * 4;
        break;
    case QXRN_TYPE_UINT8_ARRAY:
    case QXRN_TYPE_STR:
        bytes = static_cast<size_t>(count);
        break;
    default:
        return QXRN_ERR_UNKNOWN;
    }
    if (bytes > static_cast<size_t>(QXRN_MAX_VALUE_BYTES))
        return QXRN_ERR_PARAM_OUTRANGE;
    int rc = QxrnGuarded([&] {
        const unsigned char* p = static_cast<const unsigned char*>(values);
        e->def.assign(p, p + bytes);
        return 0;
    });
    if (rc)
        return rc;
    // Set only once the bytes are stored, so a positive count guarantees that def holds that many
    // elements.
    e->defCount = count;
    return 0;
}

// Restores the default without running CheckValue. A scalar without a default is refused and keeps
// its value, while an array without one becomes empty.
int CPRTInfo::ResetValue(int id, int isPublic)
{
    ST_IDTABLE_ELEMENT* e = GetTableElementPtr(id);
    if (!e)
        return QXRN_ERR_PARAM_OUTRANGE;
    if (isPublic && e->access != QXRN_ACCESS_PUBLIC && e->access != QXRN_ACCESS_WRITE_ONLY)
        return QXRN_ERR_PARAM_OUTRANGE;
    switch (e->type) {
    case QXRN_TYPE_SINT32:
    case QXRN_TYPE_BOOL: {
        if (e->defCount < 1)
            return QXRN_ERR_PARAM_NOT_SUPPORT;
        int v;
        std::memcpy(&v, e->def.data(), sizeof v);
        e->scalar = e->type == QXRN_TYPE_BOOL ? (v != 0 ? 1 : 0) : v;
        e->value = &e->scalar;
        e->count = 1;
        return 0;
    }
    case QXRN_TYPE_SINT32_ARRAY:
    case QXRN_TYPE_UINT8_ARRAY:
    case QXRN_TYPE_STR:
        return StoreArray(*e, e->defCount > 0 ? e->def.data() : nullptr, e->defCount);
    default:
        return QXRN_ERR_UNKNOWN;
    }
}

// Reports the outer limits of all ranges and hides gaps: 1 to 5 and 10 to 20 give 1 and 20,
// although a range check would refuse 7.
int CPRTInfo::GetMinMaxValue(int id, int* minimum, int* maximum)
{
    if (!minimum || !maximum)
        return QXRN_ERR_PARAM;
    ST_IDTABLE_ELEMENT* e = GetTableElementPtr(id);
    if (!e)
        return QXRN_ERR_PARAM_OUTRANGE;
    if ((e->type != QXRN_TYPE_SINT32 && e->type != QXRN_TYPE_SINT32_ARRAY) || e->ranges.empty())
        return QXRN_ERR_PARAM_NOT_SUPPORT;
    int lo = e->ranges[0].min, hi = e->ranges[0].max;
    for (const ST_RANGE& r : e->ranges) {
        lo = std::min(lo, r.min);
        hi = std::max(hi, r.max);
    }
    *minimum = lo;
    *maximum = hi;
    return 0;
}

// Takes over a buffer allocated with new[]; size counts elements. Once the first test has passed,
// the buffer is adopted or freed on every path, so the caller must not touch it again. After a
// negative size it still belongs to the caller. The contents are not checked.
int CPRTInfo::SetPointer(int id, unsigned char* buffer, int size)
{
    if (size < 0 || !buffer)
        return QXRN_ERR_PARAM;
    ST_IDTABLE_ELEMENT* e = GetTableElementPtr(id);
    if (!e) {
        delete[] buffer;
        return QXRN_ERR_PARAM_OUTRANGE;
    }
    const int elem = ElementSize(e->type);
    if (e->type == QXRN_TYPE_SINT32 || e->type == QXRN_TYPE_BOOL || elem == 0) {
        delete[] buffer;
        return QXRN_ERR_RESOURCE;
    }
    if (size <= e->capacity) {
        // Same or smaller table (the usual case at every page): the live buffer stays in place.
        if (size > 0)
            std::memcpy(e->buffer, buffer, static_cast<size_t>(size) * elem);
        delete[] buffer;
    } else {
        // A larger table is adopted as it is, without a copy, so the value pointer changes here.
        // Readers of the old pointer keep the retired buffer with the old data.
        int rc = Retire(*e);
        if (rc) {
            delete[] buffer;
            return rc;
        }
        e->buffer = buffer;
        e->capacity = size;
    }
    e->value = e->buffer;
    e->count = size;
    return 0;
}

// Lets a library look up a live value through an opaque table pointer. It returns the element
// count, or 0 when there is no value: three integers give size 4 and a return of 3. Type and size
// are filled in even for an empty value.
int CPRTInfo::ElementReferenceValue(void* table, int id, void** value, int* size, int* type)
{
    if (!table || !value || !size || !type)
        return 0;
    *size = 0;
    *value = nullptr;
    *type = 0;
    CPRTInfo* self = static_cast<CPRTInfo*>(table);
    ST_IDTABLE_ELEMENT* e = self->GetTableElementPtr(id);
    if (!e)
        return 0;
    const int elem = ElementSize(e->type);
    if (elem == 0)
        return 0;
    *type = e->type;
    *size = elem;
    int count = 0;
    // Reads with isPublic 0, so elements closed to public readers are available to the libraries.
    if (self->GetValueNum(id, &count, 0) != 0 || count <= 0)
        return 0;
    void* p = nullptr;
    self->GetValue(id, &p, 0);
    *value = p;
    return count;
}

// Raw 1024 stands for 100 percent, and adding 0.5 rounds non-negative values to nearest: 512 gives
// 50 and 1000 gives 98.
int CPRTInfo::ConvertMdfRaw2Ratio(int raw)
{
    return static_cast<int>(static_cast<double>(raw) * 100.0 / 1024.0 + 0.5);
}

// Raw steps are finer than percent steps, so a non-negative ratio survives the round trip: 33
// gives 338, which converts back to 33. A raw value may not: 1000 becomes 98 and then 1004.
int CPRTInfo::ConvertMdfRatio2Raw(int ratio)
{
    return static_cast<int>(static_cast<double>(ratio) * 1024.0 / 100.0 + 0.5);
}

// Replaces the text in out with one line per element, skipping those whose paramId is 0. An
// unknown type ends the dump with an error, leaving the text built so far.
int CPRTInfo::DumpIDTable(std::string& out, int withNames)
{
    out = "[ParamID]\n";
    char line[256];
    for (int c = 1; c < kCategories; ++c) {
        if (!m_category[c])
            continue;
        for (int i = 0; i < m_count[c]; ++i) {
            const ST_IDTABLE_ELEMENT& e = m_category[c][i];
            if (e.paramId == 0)
                continue;
            std::snprintf(line, sizeof line, "%4x ", static_cast<unsigned>(e.paramId));
            out += line;
            if (withNames) {
                size_t len = std::strlen(e.name);
                out += e.name;
                // Pads names to 36 columns so the types line up; a longer name still gets one
                // space.
                out.append(len < 36 ? 36 - len : 1, ' ');
            }
            switch (e.type) {
            case QXRN_TYPE_SINT32:
                std::snprintf(line, sizeof line, "[SINT32  ] %d", e.scalar);
                out += line;
                break;
            case QXRN_TYPE_BOOL:
                out += "[BOOL    ] ";
                out += e.scalar == 1 ? "QX_TRUE" : "QX_FALSE";
                break;
            case QXRN_TYPE_STR:
                out += "[STR*    ] ";
                // Stops at the terminator or at the stored count, whichever comes first.
                if (e.count > 0)
                    out.append(static_cast<const char*>(e.value),
                               strnlen(static_cast<const char*>(e.value), static_cast<size_t>(e.count)));
                break;
            case QXRN_TYPE_UINT8_ARRAY: {
                out += "[UINT08* ] ";
                const unsigned char* p = static_cast<const unsigned char*>(e.value);
                for (int k = 0; k < std::min(e.count, 32); ++k) {
                    std::snprintf(line, sizeof line, "%02x ", p[k]);
                    out += line;
                }
                // Only the first 32 bytes are printed, so the total count is added for longer
                // data.
                if (e.count > 32) {
                    std::snprintf(line, sizeof line, "... more data exist* [%d]", e.count);
                    out += line;
                }
                break;
            }
            case QXRN_TYPE_SINT32_ARRAY: {
                out += "[SINT32* ] ";
                for (int k = 0; k < e.count; ++k) {
                    int v;
                    std::memcpy(&v, static_cast<const unsigned char*>(e.value) + 4 * static_cast<size_t>(k),
                                4);
                    std::snprintf(line, sizeof line, "%i ", v);
                    out += line;
                }
                break;
            }
            default:
                return QXRN_ERR_UNKNOWN;
            }
            out += "\n";
        }
    }
    return 0;
}

int CPRTInfo::DumpIDTable(CLog* log, const char* path, int withNames)
{
    if (!log || !path || !*path)
        return QXRN_ERR_FILE_OPEN;
    std::string text;
    int rc = DumpIDTable(text, withNames);
    // Written even when the dump stopped early, so the log shows how far it got; the error is
    // still returned.
    log->DumpSTR(path, text.c_str(), 0);
    return rc;
}
