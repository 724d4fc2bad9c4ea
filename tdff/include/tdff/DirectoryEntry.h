// TDFF entries in memory: the live entries of an editable tree and the CEntryData snapshot.
#pragma once

#include "tdff/TdffAccess.h"

#include <cstdint>

class CDataFileDirectoryEdit;

// A live entry of an editable directory. Lengths and counts count elements, never bytes.
class CDirectoryEntry
{
public:
    // A new entry of the class for type with count 0 (4 for type 71); null for any other type code.
    static CDirectoryEntry* NewDirectoryEntry(int32_t tag, uint32_t type);
    // Element size of a type code; 0 for codes that are not types.
    static uint32_t GetTypeSize(uint32_t type);

    virtual ~CDirectoryEntry();
    CDirectoryEntry(const CDirectoryEntry&) = delete;
    CDirectoryEntry& operator=(const CDirectoryEntry&) = delete;

    int32_t GetTag() const { return m_lTag; }
    uint32_t GetType() const { return m_ulType; }
    // Element count; for type 71 the nested directory's byte size, recomputed.
    virtual uint32_t GetCount() const;
    // Copies the count elements into buffer (length = its capacity in elements).
    virtual TDFF_ERR_CODE GetData(void* buffer, uint32_t length) const = 0;
    // Replaces the elements with n elements from source.
    virtual TDFF_ERR_CODE SetData(const void* source, uint32_t n) = 0;

    // Element size and count; TDFF_ERR_NOTSUPPORT for type 71.
    TDFF_ERR_CODE GetSize(uint32_t* elementSize, uint32_t* count) const;
    bool IsDFDOffset() const { return m_ulType == TDFF_TYPE_OFFSET; }
    // count x element size exceeds 4 (the value lies outside the entry in a file).
    bool IsOffset() const { return IsOffset(m_ulCount); }
    bool IsOffset(uint32_t n) const { return uint64_t(n) * m_ulElementSize > 4; }
    // Where the elements live: the in-entry store, the owned array, or (type 71) the nested directory.
    TDFF_ERR_CODE GetOffset(void** reference) const;
    // Type 71: attaches the nested directory (owned). Array entries: adopts a Mem_Alloc block of count
    // elements in place of the array. Entries whose elements live in the entry: TDFF_ERR_NOTSUPPORT.
    TDFF_ERR_CODE SetOffset(void* reference);
    // Releases an owned element array (never the nested directory).
    void Free();

protected:
    CDirectoryEntry(int32_t tag, uint32_t type);
    // Element storage shared by the array-or-inline classes.
    bool InEntry(uint32_t n) const;
    const void* Elements() const;
    TDFF_ERR_CODE CopyOut(void* buffer, uint32_t length) const;
    TDFF_ERR_CODE StoreElements(const void* source, uint32_t n);
    // Element access of the 16-bit, 32-bit, rational and date classes.
    TDFF_ERR_CODE GetWide(void* buffer, uint32_t length) const;
    TDFF_ERR_CODE SetWide(const void* source, uint32_t n);

    int32_t m_lTag;                       // entry tag
    uint32_t m_ulType;                    // type code
    mutable uint32_t m_ulCount = 0;       // elements; type 71: nested directory size
    uint8_t m_abInline[4] = {0, 0, 0, 0}; // value of up to four bytes
    void* m_pData = nullptr;              // owned element array, or the nested directory for type 71
    uint32_t m_ulElementSize = 1;         // bytes per element
};

class CDirectoryEntryUINT8 : public CDirectoryEntry
{
public:
    explicit CDirectoryEntryUINT8(int32_t tag) : CDirectoryEntryUINT8(tag, TDFF_TYPE_UINT8) {}
    TDFF_ERR_CODE GetData(void* buffer, uint32_t length) const override;
    TDFF_ERR_CODE SetData(const void* source, uint32_t n) override;

protected:
    CDirectoryEntryUINT8(int32_t tag, uint32_t type) : CDirectoryEntry(tag, type) {}
};

class CDirectoryEntrySINT8 : public CDirectoryEntryUINT8
{
public:
    explicit CDirectoryEntrySINT8(int32_t tag) : CDirectoryEntryUINT8(tag, TDFF_TYPE_SINT8) {}

protected:
    CDirectoryEntrySINT8(int32_t tag, uint32_t type) : CDirectoryEntryUINT8(tag, type) {}
};

class CDirectoryEntrySTR : public CDirectoryEntrySINT8
{
public:
    explicit CDirectoryEntrySTR(int32_t tag) : CDirectoryEntrySINT8(tag, TDFF_TYPE_STR) {}
    // n = 0 with a text takes the text's length plus its NUL; n = 0 without one changes nothing.
    TDFF_ERR_CODE SetData(const void* source, uint32_t n) override;
};

class CDirectoryEntryUNDEFINE : public CDirectoryEntryUINT8
{
public:
    explicit CDirectoryEntryUNDEFINE(int32_t tag) : CDirectoryEntryUINT8(tag, TDFF_TYPE_UNDEFINE) {}
};

class CDirectoryEntryUINT16 : public CDirectoryEntry
{
public:
    explicit CDirectoryEntryUINT16(int32_t tag) : CDirectoryEntryUINT16(tag, TDFF_TYPE_UINT16) {}
    TDFF_ERR_CODE GetData(void* buffer, uint32_t length) const override { return GetWide(buffer, length); }
    TDFF_ERR_CODE SetData(const void* source, uint32_t n) override { return SetWide(source, n); }

protected:
    CDirectoryEntryUINT16(int32_t tag, uint32_t type) : CDirectoryEntry(tag, type) {}
};

class CDirectoryEntrySINT16 : public CDirectoryEntryUINT16
{
public:
    explicit CDirectoryEntrySINT16(int32_t tag) : CDirectoryEntryUINT16(tag, TDFF_TYPE_SINT16) {}
};

class CDirectoryEntryUINT32 : public CDirectoryEntry
{
public:
    explicit CDirectoryEntryUINT32(int32_t tag) : CDirectoryEntryUINT32(tag, TDFF_TYPE_UINT32) {}
    TDFF_ERR_CODE GetData(void* buffer, uint32_t length) const override { return GetWide(buffer, length); }
    TDFF_ERR_CODE SetData(const void* source, uint32_t n) override { return SetWide(source, n); }

protected:
    CDirectoryEntryUINT32(int32_t tag, uint32_t type) : CDirectoryEntry(tag, type) {}
};

class CDirectoryEntrySINT32 : public CDirectoryEntryUINT32
{
public:
    explicit CDirectoryEntrySINT32(int32_t tag) : CDirectoryEntryUINT32(tag, TDFF_TYPE_SINT32) {}
};

// Rationals and dates always keep their elements in an owned array.
class CDirectoryEntryURATIONAL32 : public CDirectoryEntry
{
public:
    explicit CDirectoryEntryURATIONAL32(int32_t tag) : CDirectoryEntryURATIONAL32(tag, TDFF_TYPE_URATIONAL32)
    {
    }
    TDFF_ERR_CODE GetData(void* buffer, uint32_t length) const override { return GetWide(buffer, length); }
    TDFF_ERR_CODE SetData(const void* source, uint32_t n) override { return SetWide(source, n); }

protected:
    CDirectoryEntryURATIONAL32(int32_t tag, uint32_t type) : CDirectoryEntry(tag, type) {}
};

class CDirectoryEntrySRATIONAL32 : public CDirectoryEntryURATIONAL32
{
public:
    explicit CDirectoryEntrySRATIONAL32(int32_t tag) : CDirectoryEntryURATIONAL32(tag, TDFF_TYPE_SRATIONAL32)
    {
    }
};

class CDirectoryEntryDATE : public CDirectoryEntry
{
public:
    explicit CDirectoryEntryDATE(int32_t tag) : CDirectoryEntry(tag, TDFF_TYPE_DATE) {}
    TDFF_ERR_CODE GetData(void* buffer, uint32_t length) const override { return GetWide(buffer, length); }
    TDFF_ERR_CODE SetData(const void* source, uint32_t n) override { return SetWide(source, n); }
};

// Type 71: owns a nested editable directory; the count is that directory's byte size.
class CDirectoryEntryOFFSET : public CDirectoryEntry
{
public:
    explicit CDirectoryEntryOFFSET(int32_t tag);
    ~CDirectoryEntryOFFSET() override;
    uint32_t GetCount() const override;
    // Serialises the nested directory into buffer (little-endian, offsets from the buffer's start).
    TDFF_ERR_CODE GetData(void* buffer, uint32_t length) const override;
    // Loads n bytes of a serialised directory into the nested directory, merging by tag.
    TDFF_ERR_CODE SetData(const void* source, uint32_t n) override;
    CDataFileDirectoryEdit* GetDirectory() const { return static_cast<CDataFileDirectoryEdit*>(m_pData); }
};

// A copyable snapshot of one entry: tag, type, count and the value bytes in host form.
class CEntryData
{
public:
    CEntryData() = default;
    CEntryData(const CEntryData& other);
    CEntryData& operator=(const CEntryData& other);
    virtual ~CEntryData();

    // Sets the fields and a fresh, uninitialised value area of count x element size bytes.
    TDFF_ERR_CODE SetInfo(int32_t tag, uint32_t type, uint32_t count);
    uint32_t GetByteSize() const { return m_ulByteSize; }
    // Value bytes; null when there are none.
    void* GetValuePtr() const { return m_pValue; }
    // Copies the value (length counts elements; 0 copies nothing and succeeds).
    TDFF_ERR_CODE GetValue(void* buffer, uint32_t length) const;
    CEntryData& Copy(const CEntryData& other) { return *this = other; }

    int32_t m_lTag = 0;          // entry tag
    uint32_t m_ulType = 99;      // type code
    uint32_t m_ulCount = 0;      // element count
    uint32_t m_ulByteSize = 0;   // count x element size
    uint8_t* m_pValue = nullptr; // owned value bytes (Mem_Alloc), host form
};
