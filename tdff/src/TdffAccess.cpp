// Byte access over files and memory, and the typed conversions on top of it.
#include "tdff/TdffAccess.h"

#include "TdffGuard.h"
#include "ZOD2Common/OSFile.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

using tdff_detail::Guard;
using tdff_detail::Throw;

namespace {

bool BigEndian(uint16_t word)
{
    return word == TDFF_BIG_ENDIAN;
}

// Reads n numbers in one block and converts them in place from the file's byte order.
template <class T> TDFF_ERR_CODE ReadNumbers(CTdffAccess* a, T* values, uint32_t n)
{
    // A null array is an error even when n is 0; ReadValue, by contrast, accepts a count of 0
    // before it looks at the buffer.
    return Guard([&]() -> TDFF_ERR_CODE {
        if (values == nullptr)
            Throw(TDFF_ERR_PARAM);
        if (n == 0)
            return 0;
        // 64 bits, since n * 4 passes the 32-bit range from n = 0x40000000 on.
        const uint64_t bytes = uint64_t(n) * sizeof(T);
        if (bytes > 0xFFFFFFFFull)
            return a->CheckRange(0, bytes); // fails like any access past the end
        if (TDFF_ERR_CODE rc = a->Read(values, static_cast<uint32_t>(bytes)))
            return rc;
        const bool big = BigEndian(a->GetEndian());
        auto* b = reinterpret_cast<uint8_t*>(values);
        for (uint32_t i = 0; i < n; ++i, b += sizeof(T)) {
            uint32_t v = 0;
            // v collects the most significant byte first, so the index runs forwards for
            // big-endian data and backwards for little-endian. The whole number is in v before its
            // bytes are overwritten.
            for (size_t k = 0; k < sizeof(T); ++k)
                v = v << 8 | b[big ? k : sizeof(T) - 1 - k];
            const T host = static_cast<T>(v);
            // Copied bytewise, so the array needs no particular alignment.
            std::memcpy(b, &host, sizeof(T));
        }
        return 0;
    });
}

// Writes n numbers one at a time in the file's byte order.
template <class T> TDFF_ERR_CODE WriteNumbers(CTdffAccess* a, const T* values, uint32_t n)
{
    return Guard([&]() -> TDFF_ERR_CODE {
        if (values == nullptr)
            Throw(TDFF_ERR_PARAM);
        const bool big = BigEndian(a->GetEndian());
        for (uint32_t i = 0; i < n; ++i) {
            T v;
            std::memcpy(&v, reinterpret_cast<const uint8_t*>(values) + uint64_t(sizeof(T)) * i, sizeof(T));
            uint8_t b[sizeof(T)];
            // k = 0 is the least significant byte. For the 16-bit value 0x0102, 0x02 goes to b[0]
            // in little-endian order and to b[1] in big-endian order.
            for (size_t k = 0; k < sizeof(T); ++k)
                b[big ? sizeof(T) - 1 - k : k] = static_cast<uint8_t>(v >> (8 * k));
            if (TDFF_ERR_CODE rc = a->Write(b, sizeof(T)))
                return rc;
        }
        return 0;
    });
}

} // namespace

// ---- factories ----

CTdffAccess* CTdffAccess::Open(const char* path, int mode, uint16_t word)
{
    if (path == nullptr)
        return nullptr;
    auto* access = new (std::nothrow) CTdffFile();
    if (access == nullptr)
        return nullptr;
    if (access->Open(path, mode) == 0)
        access->SetEndian(word);
    return access;
}

// Works on the caller's buffer directly, which must outlive the access. A size of 0 still gives an
// object, but a closed one whose reads and writes fail.
CTdffAccess* CTdffAccess::Open(void* buffer, uint32_t size, int mode, uint16_t word)
{
    if (buffer == nullptr)
        return nullptr;
    auto* access = new (std::nothrow) CTdffMemory();
    if (access == nullptr)
        return nullptr;
    if (access->Open(buffer, size, mode) == 0)
        access->SetEndian(word);
    return access;
}

// Deleting gives no way to report a failed final write. Code that must know calls the member Close
// first, as the file version of CTdffData::Save does.
void CTdffAccess::Close(CTdffAccess* access)
{
    delete access;
}

// ---- typed transfers ----

TDFF_ERR_CODE CTdffAccess::ReadInt8(void* bytes, uint32_t n)
{
    return Guard([&] {
        if (bytes == nullptr)
            Throw(TDFF_ERR_PARAM);
        return n == 0 ? 0 : Read(bytes, n);
    });
}

TDFF_ERR_CODE CTdffAccess::WriteInt8(const void* bytes, uint32_t n)
{
    return Guard([&] {
        if (bytes == nullptr)
            Throw(TDFF_ERR_PARAM);
        return n == 0 ? 0 : Write(bytes, n);
    });
}

TDFF_ERR_CODE CTdffAccess::ReadInt16(uint16_t* values, uint32_t n)
{
    return ReadNumbers(this, values, n);
}

TDFF_ERR_CODE CTdffAccess::WriteInt16(const uint16_t* values, uint32_t n)
{
    return WriteNumbers(this, values, n);
}

TDFF_ERR_CODE CTdffAccess::ReadInt32(uint32_t* values, uint32_t n)
{
    return ReadNumbers(this, values, n);
}

TDFF_ERR_CODE CTdffAccess::WriteInt32(const uint32_t* values, uint32_t n)
{
    return WriteNumbers(this, values, n);
}

// Text is stored with every byte inverted except the last, which is kept as it is. For n = 3,
// stored bytes 9E 9D 00 come back as "ab" with its terminator.
TDFF_ERR_CODE CTdffAccess::ReadStr(char* bytes, uint32_t n)
{
    return Guard([&]() -> TDFF_ERR_CODE {
        if (bytes == nullptr)
            Throw(TDFF_ERR_PARAM);
        if (n == 0)
            return 0;
        if (TDFF_ERR_CODE rc = Read(bytes, n))
            return rc;
        // Written as i + 1 < n to leave out the last byte without computing n - 1.
        for (uint32_t i = 0; i + 1 < n; ++i)
            bytes[i] = static_cast<char>(~static_cast<unsigned char>(bytes[i]));
        return 0;
    });
}

// Mirror of ReadStr. n includes the terminator, and the last byte is stored as 0 whatever the
// caller had there, so "abc" with n = 3 is stored as "ab".
TDFF_ERR_CODE CTdffAccess::WriteStr(const char* bytes, uint32_t n)
{
    return Guard([&]() -> TDFF_ERR_CODE {
        if (bytes == nullptr)
            Throw(TDFF_ERR_PARAM);
        if (n == 0)
            return 0;
        // The inversion works on a copy because the caller's text is const.
        std::vector<unsigned char> scratch(bytes, bytes + n);
        for (uint32_t i = 0; i + 1 < n; ++i)
            scratch[i] = static_cast<unsigned char>(~scratch[i]);
        scratch[n - 1] = 0;
        return Write(scratch.data(), n);
    });
}

// Handles exactly one date, number by number, so each part is converted from the file's byte
// order. A failure midway leaves the earlier parts filled in.
TDFF_ERR_CODE CTdffAccess::ReadDate(VALUEDATE* date, uint32_t n)
{
    return Guard([&]() -> TDFF_ERR_CODE {
        if (date == nullptr || n != 1)
            Throw(TDFF_ERR_PARAM);
        for (auto& v : date->usValue)
            if (TDFF_ERR_CODE rc = ReadInt16(&v, 1))
                return rc;
        return 0;
    });
}

TDFF_ERR_CODE CTdffAccess::WriteDate(const VALUEDATE* date, uint32_t n)
{
    return Guard([&]() -> TDFF_ERR_CODE {
        if (date == nullptr || n != 1)
            Throw(TDFF_ERR_PARAM);
        for (const auto& v : date->usValue)
            if (TDFF_ERR_CODE rc = WriteInt16(&v, 1))
                return rc;
        return 0;
    });
}

// Picks the transfer that fits the type. count is in elements, and buffer must have room for count
// elements of that type. A count of 0 succeeds before the type is looked at, even for an unknown
// type.
TDFF_ERR_CODE CTdffAccess::ReadValue(void* buffer, uint32_t type, uint32_t count)
{
    if (count == 0)
        return 0;
    if (buffer == nullptr)
        return TDFF_ERR_PARAM;
    switch (type) {
    case TDFF_TYPE_UINT8:
    case TDFF_TYPE_SINT8:
    // A nested directory travels as raw bytes here, with no byte order conversion.
    case TDFF_TYPE_OFFSET:
    case TDFF_TYPE_UNDEFINE:
        return ReadInt8(buffer, count);
    case TDFF_TYPE_UINT16:
    case TDFF_TYPE_SINT16:
        return ReadInt16(static_cast<uint16_t*>(buffer), count);
    case TDFF_TYPE_UINT32:
    case TDFF_TYPE_SINT32:
        return ReadInt32(static_cast<uint32_t*>(buffer), count);
    case TDFF_TYPE_URATIONAL32:
    case TDFF_TYPE_SRATIONAL32:
        // A rational is two 32-bit numbers. Without this test 0x80000000 * 2 would wrap to 0 and
        // read nothing yet report success; CheckRange turns it into the access's own range error.
        if (count > 0x7FFFFFFFu)
            return CheckRange(0, uint64_t(count) * 8);
        return ReadInt32(static_cast<uint32_t*>(buffer), count * 2);
    case TDFF_TYPE_STR:
        return ReadStr(static_cast<char*>(buffer), count);
    case TDFF_TYPE_DATE:
        return count < 2 ? ReadDate(static_cast<VALUEDATE*>(buffer), count) : TDFF_ERR_PARAM;
    default:
        return TDFF_ERR_PARAM;
    }
}

TDFF_ERR_CODE CTdffAccess::WriteValue(const void* buffer, uint32_t type, uint32_t count)
{
    if (count == 0)
        return 0;
    if (buffer == nullptr)
        return TDFF_ERR_PARAM;
    switch (type) {
    case TDFF_TYPE_UINT8:
    case TDFF_TYPE_SINT8:
    case TDFF_TYPE_OFFSET:
    case TDFF_TYPE_UNDEFINE:
        return WriteInt8(buffer, count);
    case TDFF_TYPE_UINT16:
    case TDFF_TYPE_SINT16:
        return WriteInt16(static_cast<const uint16_t*>(buffer), count);
    case TDFF_TYPE_UINT32:
    case TDFF_TYPE_SINT32:
        return WriteInt32(static_cast<const uint32_t*>(buffer), count);
    case TDFF_TYPE_URATIONAL32:
    case TDFF_TYPE_SRATIONAL32:
        // Keeps count * 2 within 32 bits, as in ReadValue, but reports a parameter error since
        // there is no range to check.
        if (count > 0x7FFFFFFFu)
            return TDFF_ERR_PARAM;
        return WriteInt32(static_cast<const uint32_t*>(buffer), count * 2);
    case TDFF_TYPE_STR:
        return WriteStr(static_cast<const char*>(buffer), count);
    case TDFF_TYPE_DATE:
        return count < 2 ? WriteDate(static_cast<const VALUEDATE*>(buffer), count) : TDFF_ERR_PARAM;
    default:
        return TDFF_ERR_PARAM;
    }
}

// A null pointer does not skip its field in the stream: nothing is read and the position stays
// put. Only trailing fields can therefore be left out. With a null value, the access stops 12
// bytes in, right at the value field.
TDFF_ERR_CODE CTdffAccess::ReadEntry(int32_t* tag, uint32_t* type, uint32_t* count, uint32_t* value)
{
    uint32_t* fields[4] = {reinterpret_cast<uint32_t*>(tag), type, count, value};
    for (uint32_t* f : fields)
        if (f != nullptr)
            if (TDFF_ERR_CODE rc = ReadInt32(f, 1))
                return rc;
    return 0;
}

// Writes 12 bytes, or 16 with a value. With a null value the position is left at the value field
// for the caller to fill.
TDFF_ERR_CODE CTdffAccess::WriteEntry(int32_t tag, uint32_t type, uint32_t count, const uint32_t* value)
{
    uint32_t head[3] = {static_cast<uint32_t>(tag), type, count};
    if (TDFF_ERR_CODE rc = WriteInt32(head, 3))
        return rc;
    return value != nullptr ? WriteInt32(value, 1) : 0;
}

// ---- file access ----

CTdffFile::CTdffFile() = default;
// Defined here because destroying m_pFile needs the full COSFile type.
CTdffFile::~CTdffFile() = default;

TDFF_ERR_CODE CTdffFile::Open(const char* path, int mode)
{
    return Guard([&]() -> TDFF_ERR_CODE {
        if (path == nullptr)
            Throw(TDFF_ERR_PARAM);
        Close();
        // The path is copied to a member first, so the pointer given to COSFile does not depend on
        // the caller's string.
        m_strPath = path;
        m_pFile.reset(new (std::nothrow) COSFile(m_strPath.c_str(), static_cast<int8_t>(mode)));
        if (!m_pFile)
            Throw(TDFF_ERR_ALLOC_MEM);
        if (!m_pFile->Open()) {
            // Dropping the object keeps IsOpen false after a failed open.
            m_pFile.reset();
            Throw(TDFF_ERR_FILE_OPEN);
        }
        // The length is measured by seeking to the end, and the position is then put back. If the
        // seek fails, the length stays 0 and CheckRange refuses any nonempty range.
        m_ullLength = 0;
        int64_t here = m_pFile->Tell();
        if (m_pFile->Seek(0, SEEK_END) == 0) {
            int64_t end = m_pFile->Tell();
            m_ullLength = end > 0 ? uint64_t(end) : 0;
        }
        m_pFile->Seek(here < 0 ? 0 : here, SEEK_SET);
        return 0;
    });
}

// The object is dropped even when closing fails, so the error is reported once and a second call
// returns 0.
TDFF_ERR_CODE CTdffFile::Close()
{
    // Buffered bytes reach the file only here; a failure then is a failed write.
    int rc = m_pFile ? m_pFile->Close() : 0;
    m_pFile.reset();
    m_ullLength = 0;
    return rc == 0 ? 0 : TDFF_ERR_FILE_WRITE;
}

int CTdffFile::IsOpen() const
{
    return m_pFile && m_pFile->IsOpen() ? 1 : 0;
}

TDFF_ERR_CODE CTdffFile::Read(void* bytes, uint32_t n)
{
    if (!IsOpen())
        return TDFF_ERR_FILE_OPEN;
    if (n == 0)
        return 0;
    return m_pFile->Read(bytes, n) > 0 ? 0 : TDFF_ERR_FILE_READ;
}

TDFF_ERR_CODE CTdffFile::Write(const void* bytes, uint32_t n)
{
    if (!IsOpen())
        return TDFF_ERR_FILE_OPEN;
    if (n == 0)
        return 0;
    if (m_pFile->Write(bytes, n) == 0)
        return TDFF_ERR_FILE_WRITE;
    int64_t end = m_pFile->Tell();
    // Overwriting bytes inside the file leaves the length alone; only a write that ends beyond it
    // makes it grow. CheckRange relies on this value.
    if (end > 0 && uint64_t(end) > m_ullLength)
        m_ullLength = uint64_t(end);
    return 0;
}

TDFF_ERR_CODE CTdffFile::Seek(uint32_t position)
{
    if (!IsOpen())
        return TDFF_ERR_FILE_OPEN;
    return m_pFile->Seek(position, SEEK_SET) == 0 ? 0 : TDFF_ERR_FILE;
}

int64_t CTdffFile::Tell()
{
    return IsOpen() ? m_pFile->Tell() : -1;
}

// Checks a range without moving the position. The position is compared first so that the
// subtraction can't wrap, and no sum is formed that could overflow. An empty range exactly at the
// end passes.
TDFF_ERR_CODE CTdffFile::CheckRange(uint64_t position, uint64_t length) const
{
    if (!IsOpen())
        return TDFF_ERR_FILE_OPEN;
    if (length > 0xFFFFFFFFull || position > m_ullLength || length > m_ullLength - position)
        return TDFF_ERR_FILE_READ;
    return 0;
}

// ---- memory access ----

TDFF_ERR_CODE CTdffMemory::Open(void* buffer, uint32_t size, int mode)
{
    // Resets the position too, so a reopened access starts at 0, and a rejected buffer leaves it
    // closed.
    Close();
    if (buffer == nullptr || size == 0)
        return TDFF_ERR_PARAM;
    m_cMode = static_cast<uint8_t>(mode);
    m_pBuffer = static_cast<uint8_t*>(buffer);
    m_ulSize = size;
    return 0;
}

// Only forgets the buffer; its memory belongs to whoever passed it in.
TDFF_ERR_CODE CTdffMemory::Close()
{
    m_pBuffer = nullptr;
    m_ulSize = 0;
    m_ulPosition = 0;
    return 0;
}

// All or nothing: if n bytes are not available, nothing is copied and the position stays where it
// was. On a closed access even n = 0 fails, unlike a read of 0 bytes from an open file.
TDFF_ERR_CODE CTdffMemory::Read(void* bytes, uint32_t n)
{
    if (CheckRange(m_ulPosition, n) != 0 || (n > 0 && bytes == nullptr))
        return TDFF_ERR_MEMORY_ACCESS;
    if (n > 0)
        std::memcpy(bytes, m_pBuffer + m_ulPosition, n);
    // Can't overflow, as CheckRange has shown that the sum is at most m_ulSize.
    m_ulPosition += n;
    return 0;
}

// The buffer never grows, so a write that would pass its end fails whole. Callers size it
// beforehand, as CTdffData::Save does.
TDFF_ERR_CODE CTdffMemory::Write(const void* bytes, uint32_t n)
{
    if (CheckRange(m_ulPosition, n) != 0 || (n > 0 && bytes == nullptr))
        return TDFF_ERR_MEMORY_ACCESS;
    if (n > 0)
        std::memcpy(m_pBuffer + m_ulPosition, bytes, n);
    m_ulPosition += n;
    return 0;
}

TDFF_ERR_CODE CTdffMemory::Seek(uint32_t position)
{
    // The position just past the last byte is allowed, so a transfer may end there.
    if (position > m_ulSize)
        return TDFF_ERR_MEMORY_ACCESS;
    m_ulPosition = position;
    return 0;
}

TDFF_ERR_CODE CTdffMemory::CheckRange(uint64_t position, uint64_t length) const
{
    // With 32 bytes and position 28, a length of 4 passes and 5 fails.
    if (m_pBuffer == nullptr || position > m_ulSize || length > m_ulSize - position)
        return TDFF_ERR_MEMORY_ACCESS;
    return 0;
}
