// Sequential byte access to a TDFF file or memory image, with byte-order conversion.
#pragma once

#include "tdff/TdffError.h"

#include <cstdint>
#include <memory>
#include <string>

class COSFile;

// Type codes and their element sizes.
enum : uint32_t {
    TDFF_TYPE_UINT8 = 1,
    TDFF_TYPE_SINT8 = 2,
    TDFF_TYPE_UINT16 = 3,
    TDFF_TYPE_SINT16 = 4,
    TDFF_TYPE_UINT32 = 5,
    TDFF_TYPE_SINT32 = 6,
    TDFF_TYPE_URATIONAL32 = 25,
    TDFF_TYPE_SRATIONAL32 = 26,
    TDFF_TYPE_STR = 51,
    TDFF_TYPE_DATE = 61,
    TDFF_TYPE_OFFSET = 71,
    TDFF_TYPE_UNDEFINE = 99,
};

// Element size by type code (0 for codes that are not types). Constant: safe to read from any thread.
extern const uint32_t g_ulTypeSizeTable[100];

// Byte-order word that selects big-endian numbers; any other word means little-endian.
constexpr uint16_t TDFF_BIG_ENDIAN = 0x1111;

// One date element: six unsigned 16-bit numbers.
struct VALUEDATE
{
    uint16_t usValue[6];
};

// The value-or-offset field of an entry.
struct VALUEOFFSET
{
    uint32_t ulValue;
};

class CTdffAccess
{
public:
    // File access on path with a COSFile mode (6 "rb", 7 "wb"). Null only for a null path or no memory;
    // a file that does not open gives an access whose first read or write fails with TDFF_ERR_FILE_OPEN.
    static CTdffAccess* Open(const char* path, int mode, uint16_t word);
    // Memory access over size bytes of a caller's buffer (not owned). Null for a null buffer or no memory.
    static CTdffAccess* Open(void* buffer, uint32_t size, int mode, uint16_t word);
    // Destroys an access (closing its file); accepts null.
    static void Close(CTdffAccess* access);

    virtual ~CTdffAccess() = default;
    virtual TDFF_ERR_CODE Close() = 0;
    virtual int IsOpen() const = 0;
    virtual TDFF_ERR_CODE Read(void* bytes, uint32_t n) = 0;
    virtual TDFF_ERR_CODE Write(const void* bytes, uint32_t n) = 0;
    virtual TDFF_ERR_CODE Seek(uint32_t position) = 0;
    // Current position; -1 for a file access that is not open.
    virtual int64_t Tell() = 0;
    // 0 when length bytes at position lie inside the data that can be read, else this access's
    // past-the-end code. Lets readers check sizes taken from the data before allocating for them.
    virtual TDFF_ERR_CODE CheckRange(uint64_t position, uint64_t length) const = 0;
    // Bytes present: the buffer size, or the file's length.
    virtual uint64_t GetLength() const = 0;

    void SetEndian(uint16_t word) { m_usEndian = word; }
    uint16_t GetEndian() const { return m_usEndian; }

    TDFF_ERR_CODE ReadInt8(void* bytes, uint32_t n);
    TDFF_ERR_CODE WriteInt8(const void* bytes, uint32_t n);
    TDFF_ERR_CODE ReadInt16(uint16_t* values, uint32_t n);
    TDFF_ERR_CODE WriteInt16(const uint16_t* values, uint32_t n);
    TDFF_ERR_CODE ReadInt32(uint32_t* values, uint32_t n);
    TDFF_ERR_CODE WriteInt32(const uint32_t* values, uint32_t n);
    // n bytes including the NUL; all but the last are stored complemented.
    TDFF_ERR_CODE ReadStr(char* bytes, uint32_t n);
    TDFF_ERR_CODE WriteStr(const char* bytes, uint32_t n);
    // Exactly one date (n must be 1).
    TDFF_ERR_CODE ReadDate(VALUEDATE* date, uint32_t n);
    TDFF_ERR_CODE WriteDate(const VALUEDATE* date, uint32_t n);
    // count elements of a type code, converted between file and host form.
    TDFF_ERR_CODE ReadValue(void* buffer, uint32_t type, uint32_t count);
    TDFF_ERR_CODE WriteValue(const void* buffer, uint32_t type, uint32_t count);
    // Entry fields; a null pointer skips (does not read) that field.
    TDFF_ERR_CODE ReadEntry(int32_t* tag, uint32_t* type, uint32_t* count, uint32_t* value);
    // Writes tag, type and count, and the value field only when value is given.
    TDFF_ERR_CODE WriteEntry(int32_t tag, uint32_t type, uint32_t count, const uint32_t* value);

protected:
    CTdffAccess() = default;

private:
    uint16_t m_usEndian = 0; // byte-order word
};

class CTdffFile : public CTdffAccess
{
public:
    CTdffFile();
    ~CTdffFile() override;
    TDFF_ERR_CODE Open(const char* path, int mode);
    TDFF_ERR_CODE Close() override;
    int IsOpen() const override;
    // Accepts a short read; only a read that delivers nothing fails.
    TDFF_ERR_CODE Read(void* bytes, uint32_t n) override;
    TDFF_ERR_CODE Write(const void* bytes, uint32_t n) override;
    TDFF_ERR_CODE Seek(uint32_t position) override;
    int64_t Tell() override;
    TDFF_ERR_CODE CheckRange(uint64_t position, uint64_t length) const override;
    uint64_t GetLength() const override { return m_ullLength; }

private:
    std::unique_ptr<COSFile> m_pFile; // open file, null while closed
    std::string m_strPath;            // the path COSFile refers to
    uint64_t m_ullLength = 0;         // file length when opened
};

class CTdffMemory : public CTdffAccess
{
public:
    CTdffMemory() = default;
    TDFF_ERR_CODE Open(void* buffer, uint32_t size, int mode);
    TDFF_ERR_CODE Close() override;
    int IsOpen() const override { return m_pBuffer != nullptr; }
    TDFF_ERR_CODE Read(void* bytes, uint32_t n) override;
    TDFF_ERR_CODE Write(const void* bytes, uint32_t n) override;
    TDFF_ERR_CODE Seek(uint32_t position) override;
    int64_t Tell() override { return m_ulPosition; }
    TDFF_ERR_CODE CheckRange(uint64_t position, uint64_t length) const override;
    uint64_t GetLength() const override { return m_ulSize; }

private:
    uint8_t m_cMode = 0;          // open mode, recorded only
    uint8_t* m_pBuffer = nullptr; // caller's buffer, not owned
    uint32_t m_ulSize = 0;        // its size in bytes
    uint32_t m_ulPosition = 0;    // current position
};
