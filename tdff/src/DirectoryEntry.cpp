// Live TDFF entries (element storage per class, nested directories) and the CEntryData snapshot.
#include "tdff/DirectoryEntry.h"

#include "TdffGuard.h"
#include "ZOD2Common/MemStr.h"
#include "tdff/DataFileDirectory.h"

#include <cstring>
#include <new>

using tdff_detail::Guard;
using tdff_detail::Throw;

namespace {

// Types whose values StoreElements puts in a separate block whatever their size. The byte test in
// InEntry would otherwise treat an empty rational or date (0 bytes) as inline.
bool AlwaysArray(uint32_t type)
{
    return type == TDFF_TYPE_URATIONAL32 || type == TDFF_TYPE_SRATIONAL32 || type == TDFF_TYPE_DATE;
}

// A block for bytes bytes; sizes past what Mem_Alloc takes count as no memory.
void* AllocBytes(uint64_t bytes)
{
    // The size goes to Mem_Alloc as int32_t, so a larger value would turn negative in the cast.
    // Both this case and a null result leave through Throw, which is why callers run inside Guard
    // and never test for null.
    if (bytes > 0x7FFFFFFFull)
        Throw(TDFF_ERR_ALLOC_MEM);
    void* p = Mem_Alloc(static_cast<int32_t>(bytes));
    if (p == nullptr)
        Throw(TDFF_ERR_ALLOC_MEM);
    return p;
}

} // namespace

// ---- CDirectoryEntry ----

CDirectoryEntry* CDirectoryEntry::NewDirectoryEntry(int32_t tag, uint32_t type)
{
    // A constructor that throws, out of memory for instance, ends up as a null result here, the
    // same as an unknown type. Callers have one failure to test for.
    try {
        switch (type) {
        case TDFF_TYPE_UINT8:
            return new CDirectoryEntryUINT8(tag);
        case TDFF_TYPE_SINT8:
            return new CDirectoryEntrySINT8(tag);
        case TDFF_TYPE_UINT16:
            return new CDirectoryEntryUINT16(tag);
        case TDFF_TYPE_SINT16:
            return new CDirectoryEntrySINT16(tag);
        case TDFF_TYPE_UINT32:
            return new CDirectoryEntryUINT32(tag);
        case TDFF_TYPE_SINT32:
            return new CDirectoryEntrySINT32(tag);
        case TDFF_TYPE_URATIONAL32:
            return new CDirectoryEntryURATIONAL32(tag);
        case TDFF_TYPE_SRATIONAL32:
            return new CDirectoryEntrySRATIONAL32(tag);
        case TDFF_TYPE_STR:
            return new CDirectoryEntrySTR(tag);
        case TDFF_TYPE_DATE:
            return new CDirectoryEntryDATE(tag);
        case TDFF_TYPE_OFFSET: {
            auto* e = new CDirectoryEntryOFFSET(tag);
            // The OFFSET constructor can't report that its nested directory was not created, so
            // the factory checks for it and never hands out an entry without one.
            if (e->GetDirectory() == nullptr) {
                delete e;
                return nullptr;
            }
            return e;
        }
        case TDFF_TYPE_UNDEFINE:
            return new CDirectoryEntryUNDEFINE(tag);
        default:
            return nullptr;
        }
    } catch (...) {
        return nullptr;
    }
}

// Returns 0 for types the table does not cover. The element size of an entry and the byte count in
// CEntryData::SetInfo both depend on it.
uint32_t CDirectoryEntry::GetTypeSize(uint32_t type)
{
    return type < 100 ? g_ulTypeSizeTable[type] : 0;
}

// A type with no known size gets element size 1, so its count is then a count of bytes and size
// products never collapse to zero.
CDirectoryEntry::CDirectoryEntry(int32_t tag, uint32_t type)
    : m_lTag(tag), m_ulType(type), m_ulElementSize(GetTypeSize(type) != 0 ? GetTypeSize(type) : 1)
{
}

CDirectoryEntry::~CDirectoryEntry()
{
    Free();
}

uint32_t CDirectoryEntry::GetCount() const
{
    return m_ulCount;
}

TDFF_ERR_CODE CDirectoryEntry::GetSize(uint32_t* elementSize, uint32_t* count) const
{
    if (elementSize == nullptr || count == nullptr)
        return TDFF_ERR_PARAM;
    if (IsDFDOffset())
        return TDFF_ERR_NOTSUPPORT;
    *elementSize = m_ulElementSize;
    *count = m_ulCount;
    return 0;
}

// Decides where n elements live: up to 4 bytes go in m_abInline, more go in the block at m_pData.
// With 2-byte elements, n = 2 gives 4 bytes and stays inline, while n = 3 gives 6 and needs a
// block. The product is taken in 64 bits so that a huge n can't wrap round to a small size.
bool CDirectoryEntry::InEntry(uint32_t n) const
{
    return !IsDFDOffset() && !AlwaysArray(m_ulType) && uint64_t(n) * m_ulElementSize <= 4;
}

// Storage is worked out from m_ulCount each time, so the count and the place the bytes were put
// must always change together. The result can be null for an empty entry of an always-array type.
const void* CDirectoryEntry::Elements() const
{
    return InEntry(m_ulCount) ? static_cast<const void*>(m_abInline) : m_pData;
}

TDFF_ERR_CODE CDirectoryEntry::GetOffset(void** reference) const
{
    if (reference == nullptr)
        return TDFF_ERR_PARAM;
    *reference = const_cast<void*>(IsDFDOffset() ? m_pData : Elements());
    return 0;
}

// Takes over the pointer given. A nested directory is later destroyed with delete, and an element
// block is released with Mem_Free, so the block has to come from the matching allocator. The count
// is not touched, so the block must already hold m_ulCount elements.
TDFF_ERR_CODE CDirectoryEntry::SetOffset(void* reference)
{
    if (reference == nullptr)
        return TDFF_ERR_PARAM;
    if (IsDFDOffset()) {
        // Setting the same pointer again must not destroy the object that is about to be kept.
        if (m_pData != nullptr && m_pData != reference)
            delete static_cast<CDataFileDirectoryEdit*>(m_pData);
        m_pData = reference;
        return 0;
    }
    // Inline values have no block to replace, so the pointer is refused and stays with the caller.
    if (InEntry(m_ulCount))
        return TDFF_ERR_NOTSUPPORT;
    if (m_pData != reference)
        Free();
    m_pData = reference;
    return 0;
}

// Releases only element blocks. For a nested directory m_pData is a C++ object, which Mem_Free
// must not receive; SetOffset and the OFFSET destructor delete it instead.
void CDirectoryEntry::Free()
{
    if (IsDFDOffset())
        return;
    Mem_Free(m_pData);
    m_pData = nullptr;
}

// length counts elements, not bytes: three 2-byte elements need length >= 3 and a buffer of 6
// bytes. A null buffer passes with nothing copied, so callers reject it first where it matters.
TDFF_ERR_CODE CDirectoryEntry::CopyOut(void* buffer, uint32_t length) const
{
    if (length < m_ulCount)
        return TDFF_ERR_INSUFFICENT_BUFFER;
    uint64_t bytes = uint64_t(m_ulCount) * m_ulElementSize;
    if (bytes > 0 && buffer != nullptr && Elements() != nullptr)
        std::memcpy(buffer, Elements(), static_cast<size_t>(bytes));
    return 0;
}

// Replaces the elements with a copy of n from source. The new bytes are secured before the old
// storage is freed, so a failed allocation leaves the entry as it was, and source may point into
// the entry's own storage.
TDFF_ERR_CODE CDirectoryEntry::StoreElements(const void* source, uint32_t n)
{
    return Guard([&]() -> TDFF_ERR_CODE {
        uint64_t bytes = uint64_t(n) * m_ulElementSize;
        if (InEntry(n)) {
            // Unused tail bytes become zero: one 2-byte value leaves the last two bytes of
            // m_abInline at 0.
            uint8_t scratch[4] = {0, 0, 0, 0};
            if (bytes > 0)
                std::memcpy(scratch, source, static_cast<size_t>(bytes));
            Free();
            std::memcpy(m_abInline, scratch, 4);
        } else {
            void* block = bytes > 0 ? AllocBytes(bytes) : nullptr;
            if (bytes > 0)
                std::memcpy(block, source, static_cast<size_t>(bytes));
            Free();
            m_pData = block;
        }
        // Set last, because InEntry(m_ulCount) must describe the storage just filled.
        m_ulCount = n;
        return 0;
    });
}

TDFF_ERR_CODE CDirectoryEntry::GetWide(void* buffer, uint32_t length) const
{
    if (buffer == nullptr)
        return length == 0 ? 0 : TDFF_ERR_PARAM;
    return CopyOut(buffer, length);
}

// A null source with n = 0 succeeds and leaves the stored values alone, whereas
// CDirectoryEntryUINT8::SetData empties the entry for the same arguments.
TDFF_ERR_CODE CDirectoryEntry::SetWide(const void* source, uint32_t n)
{
    if (source == nullptr)
        return n == 0 ? 0 : TDFF_ERR_PARAM;
    return StoreElements(source, n);
}

// ---- 8-bit classes and text ----

TDFF_ERR_CODE CDirectoryEntryUINT8::GetData(void* buffer, uint32_t length) const
{
    if (buffer == nullptr && length != 0)
        return TDFF_ERR_PARAM;
    return CopyOut(buffer, length);
}

TDFF_ERR_CODE CDirectoryEntryUINT8::SetData(const void* source, uint32_t n)
{
    if (source == nullptr && n != 0)
        return TDFF_ERR_PARAM;
    if (source == nullptr) {
        Free();
        m_ulCount = 0;
        return 0;
    }
    return StoreElements(source, n);
}

// With n = 0 the length is measured and the terminator counted, so "ab" is stored as 3 bytes. A
// nonzero n is taken as given.
TDFF_ERR_CODE CDirectoryEntrySTR::SetData(const void* source, uint32_t n)
{
    if (n == 0) {
        if (source == nullptr)
            return 0;
        n = static_cast<uint32_t>(strnlen(static_cast<const char*>(source), 0x7FFFFFFE)) + 1;
    }
    return CDirectoryEntryUINT8::SetData(source, n);
}

// ---- nested directory ----

CDirectoryEntryOFFSET::CDirectoryEntryOFFSET(int32_t tag) : CDirectoryEntry(tag, TDFF_TYPE_OFFSET)
{
    // Stands as the count if the directory can't be created or measured.
    m_ulCount = 4;
    auto* dir = new (std::nothrow) CDataFileDirectoryEdit();
    uint32_t size = 0;
    if (dir != nullptr && dir->GetSize(&size) == 0 && SetOffset(dir) == 0)
        m_ulCount = size;
    else
        delete dir;
}

CDirectoryEntryOFFSET::~CDirectoryEntryOFFSET()
{
    delete GetDirectory();
    // The base destructor calls Free afterwards, so it must not find a pointer to the deleted
    // directory.
    m_pData = nullptr;
}

// The count of a nested directory is its size in bytes. It is asked for afresh on each call
// because the directory can be edited without this entry knowing.
uint32_t CDirectoryEntryOFFSET::GetCount() const
{
    uint32_t size = 0;
    if (GetDirectory() == nullptr || GetDirectory()->GetSize(&size) != 0)
        size = 4;
    m_ulCount = size;
    return size;
}

// Serialises the nested directory into buffer, starting at position 0 with byte order word 0,
// whatever order the whole document uses. SetData reads back with the same word, so the two must
// stay in step.
TDFF_ERR_CODE CDirectoryEntryOFFSET::GetData(void* buffer, uint32_t length) const
{
    if (buffer == nullptr || GetDirectory() == nullptr)
        return TDFF_ERR_PARAM;
    uint32_t size = 0;
    if (TDFF_ERR_CODE rc = GetDirectory()->GetSize(&size))
        return rc;
    m_ulCount = size;
    if (length < size)
        return TDFF_ERR_INSUFFICENT_BUFFER;
    CTdffAccess* access = CTdffAccess::Open(buffer, length, 7, 0);
    if (access == nullptr)
        return TDFF_ERR_ALLOC_MEM;
    TDFF_ERR_CODE rc = GetDirectory()->Save(access);
    CTdffAccess::Close(access);
    return rc;
}

TDFF_ERR_CODE CDirectoryEntryOFFSET::SetData(const void* source, uint32_t n)
{
    if (source == nullptr || GetDirectory() == nullptr)
        return TDFF_ERR_PARAM;
    CTdffAccess* access = CTdffAccess::Open(const_cast<void*>(source), n, 6, 0);
    if (access == nullptr)
        return TDFF_ERR_ALLOC_MEM;
    TDFF_ERR_CODE rc = GetDirectory()->Load(access);
    CTdffAccess::Close(access);
    if (rc == 0)
        m_ulCount = n;
    return rc;
}

// ---- CEntryData ----

CEntryData::CEntryData(const CEntryData& other)
{
    *this = other;
}

// Gives a deep copy. If the allocation fails, the result is an empty snapshot with count and byte
// size 0 rather than an error.
CEntryData& CEntryData::operator=(const CEntryData& other)
{
    // Without this test the value would be freed before it was copied.
    if (this == &other)
        return *this;
    Mem_Free(m_pValue);
    // SetInfo frees m_pValue again, so the pointer has to be null by then.
    m_pValue = nullptr;
    m_ulCount = 0;
    m_ulByteSize = 0;
    if (SetInfo(other.m_lTag, other.m_ulType, other.m_ulCount) != 0) {
        m_ulCount = 0;
        m_ulByteSize = 0;
        return *this;
    }
    if (m_ulByteSize > 0 && other.m_pValue != nullptr)
        std::memcpy(m_pValue, other.m_pValue, m_ulByteSize);
    return *this;
}

CEntryData::~CEntryData()
{
    Mem_Free(m_pValue);
}

// Sizes the snapshot for count values. The new block is obtained before the old one is freed, so a
// failure changes nothing. A type of size 0 gets no block but still records its count.
TDFF_ERR_CODE CEntryData::SetInfo(int32_t tag, uint32_t type, uint32_t count)
{
    return Guard([&]() -> TDFF_ERR_CODE {
        uint64_t bytes = uint64_t(count) * CDirectoryEntry::GetTypeSize(type);
        uint8_t* p = bytes > 0 ? static_cast<uint8_t*>(AllocBytes(bytes)) : nullptr;
        if (p != nullptr)
            std::memset(p, 0, static_cast<size_t>(bytes)); // a failed read never leaves stale bytes
        Mem_Free(m_pValue);
        m_pValue = p;
        m_lTag = tag;
        m_ulType = type;
        m_ulCount = count;
        m_ulByteSize = static_cast<uint32_t>(bytes);
        return 0;
    });
}

// length counts elements, so the buffer must hold length times the type's size. A length of 0
// succeeds without copying, even when values exist.
TDFF_ERR_CODE CEntryData::GetValue(void* buffer, uint32_t length) const
{
    if (length == 0)
        return 0;
    if (buffer == nullptr || length < m_ulCount)
        return TDFF_ERR_INSUFFICENT_BUFFER;
    if (m_ulByteSize > 0 && m_pValue != nullptr)
        std::memcpy(buffer, m_pValue, m_ulByteSize);
    return 0;
}
