// Lazy read-only directory: every query opens a fresh access and walks the tag path through the data.
#include "tdff/DataFileDirectory.h"

#include "TdffGuard.h"
#include "ZOD2Common/MemStr.h"

#include <cstring>
#include <new>

using tdff_detail::Guard;

namespace {

constexpr int32_t kEndOfPath = -1;

// Closes the query's access whatever the outcome.
struct AccessHolder
{
    CTdffAccess* access = nullptr;
    ~AccessHolder() { CTdffAccess::Close(access); }
};

// A 32-bit position from 64-bit arithmetic; false when it does not fit.
bool ToPosition(uint64_t value, uint32_t* position)
{
    if (value > 0xFFFFFFFFull)
        return false;
    *position = static_cast<uint32_t>(value);
    return true;
}

// Seeks to a position from 64-bit arithmetic; one past 32 bits fails like any seek past the end.
TDFF_ERR_CODE SeekTo(CTdffAccess* a, uint64_t position)
{
    uint32_t p;
    return ToPosition(position, &p) ? a->Seek(p) : a->CheckRange(position, 0);
}

// The start of the current directory; false for a negative position.
bool DirectoryStart(CTdffAccess* a, uint64_t* start)
{
    int64_t d = a->Tell();
    if (d < 0)
        return false;
    *start = static_cast<uint64_t>(d);
    return true;
}

// An entry found in a directory by its tag.
struct Found
{
    uint64_t dirStart = 0; // D
    uint32_t type = 0;
    uint32_t count = 0;
};

// Scans the directory at the access's position for the first entry with tag and reads its type and
// count, leaving the access on its value field. Scan failures give scanFailure (0: the access's code).
TDFF_ERR_CODE FindEntry(CTdffAccess* a, int32_t tag, Found* found, TDFF_ERR_CODE scanFailure)
{
    auto fail = [&](TDFF_ERR_CODE rc) { return rc != 0 && scanFailure != 0 ? scanFailure : rc; };
    uint64_t d;
    if (!DirectoryStart(a, &d))
        return TDFF_ERR_UNKNOWN;
    uint32_t n = 0;
    if (TDFF_ERR_CODE rc = a->ReadInt32(&n, 1))
        return fail(rc);
    if (n == 0)
        return TDFF_ERR_NOTSUPPORT;
    for (uint32_t i = 0; i < n; ++i) {
        if (TDFF_ERR_CODE rc = SeekTo(a, d + 4 + 16ull * i))
            return fail(rc);
        int32_t t = 0;
        if (TDFF_ERR_CODE rc = a->ReadEntry(&t, nullptr, nullptr, nullptr))
            return fail(rc);
        if (t != tag)
            continue;
        if (TDFF_ERR_CODE rc = a->ReadEntry(nullptr, &found->type, &found->count, nullptr))
            return fail(rc);
        found->dirStart = d;
        return 0;
    }
    return TDFF_ERR_NOTSUPPORT;
}

// Enters the nested directory of a found entry (access on its value field); or, with target, only
// reports its absolute position.
TDFF_ERR_CODE EnterNested(CTdffAccess* a, const Found& f, TDFF_ERR_CODE scanFailure,
                          uint32_t* target = nullptr)
{
    auto fail = [&](TDFF_ERR_CODE rc) { return rc != 0 && scanFailure != 0 ? scanFailure : rc; };
    if (f.type != TDFF_TYPE_OFFSET)
        return TDFF_ERR_PARAM;
    uint32_t offset = 0;
    if (TDFF_ERR_CODE rc = a->ReadInt32(&offset, 1))
        return fail(rc);
    if (target != nullptr)
        return ToPosition(f.dirStart + offset, target) ? 0 : fail(TDFF_ERR_UNKNOWN);
    return fail(SeekTo(a, f.dirStart + offset));
}

// Descends every component of a directory path.
TDFF_ERR_CODE DescendAll(CTdffAccess* a, const int32_t* path, TDFF_ERR_CODE scanFailure)
{
    for (; *path != kEndOfPath; ++path) {
        Found f;
        if (TDFF_ERR_CODE rc = FindEntry(a, *path, &f, scanFailure))
            return rc;
        if (TDFF_ERR_CODE rc = EnterNested(a, f, scanFailure))
            return rc;
    }
    return 0;
}

// Moves the access from an entry's value field to its value: out-of-line values (offset from dirStart)
// are checked against the data present before anything is allocated or read for them.
TDFF_ERR_CODE LocateValue(CTdffAccess* a, uint64_t dirStart, uint32_t type, uint32_t count)
{
    const uint64_t bytes = uint64_t(count) * CDirectoryEntry::GetTypeSize(type);
    if (bytes <= 4)
        return 0;
    uint32_t offset = 0;
    if (TDFF_ERR_CODE rc = a->ReadInt32(&offset, 1))
        return rc;
    if (TDFF_ERR_CODE rc = a->CheckRange(dirStart + offset, bytes))
        return rc;
    return SeekTo(a, dirStart + offset);
}

// A table of n entries of the directory at d must be present before its count is told or anything is
// sized by it (the last value field may end up to three bytes short).
TDFF_ERR_CODE CheckTable(CTdffAccess* a, uint64_t d, uint32_t n)
{
    return n > 0 ? a->CheckRange(d + 4, 16ull * n - 3) : 0;
}

// Reads the entry at index of the directory at the access's position, leaving the access on its value
// field; an index outside the directory gives outside.
TDFF_ERR_CODE ReadEntryAt(CTdffAccess* a, int32_t index, TDFF_ERR_CODE outside, int32_t* tag, Found* found)
{
    uint64_t d;
    if (!DirectoryStart(a, &d))
        return TDFF_ERR_UNKNOWN;
    uint32_t n = 0;
    if (TDFF_ERR_CODE rc = a->ReadInt32(&n, 1))
        return rc;
    if (index < 0 || uint32_t(index) >= n)
        return outside;
    if (TDFF_ERR_CODE rc = SeekTo(a, d + 4 + 16ull * uint32_t(index)))
        return rc;
    found->dirStart = d;
    return a->ReadEntry(tag, &found->type, &found->count, nullptr);
}

// Walks every component of an entry path but the last through nested directories and finds the last.
TDFF_ERR_CODE FindLast(CTdffAccess* a, const int32_t* path, Found* found)
{
    for (;; ++path) {
        if (TDFF_ERR_CODE rc = FindEntry(a, *path, found, TDFF_ERR_NOTSUPPORT))
            return rc;
        if (path[1] == kEndOfPath)
            return 0;
        if (TDFF_ERR_CODE rc = EnterNested(a, *found, TDFF_ERR_NOTSUPPORT))
            return rc;
    }
}

// Every entry of the directory at the access's position, as snapshots.
TDFF_ERR_CODE ReadAll(CTdffAccess* a, std::vector<CEntryData>& values)
{
    uint64_t d;
    if (!DirectoryStart(a, &d))
        return TDFF_ERR_UNKNOWN;
    uint32_t n = 0;
    if (TDFF_ERR_CODE rc = a->ReadInt32(&n, 1))
        return rc;
    if (TDFF_ERR_CODE rc = CheckTable(a, d, n))
        return rc;
    values.resize(n);
    // Values of one directory written by the writer never overlap; copies of one block shared by
    // many entries get some room, but cannot multiply the file into memory.
    uint64_t budget = 4 * a->GetLength() + 4096;
    for (uint32_t i = 0; i < n; ++i) {
        if (TDFF_ERR_CODE rc = SeekTo(a, d + 4 + 16ull * i))
            return rc;
        int32_t tag = 0;
        uint32_t type = 0, count = 0;
        if (TDFF_ERR_CODE rc = a->ReadEntry(&tag, &type, &count, nullptr))
            return rc;
        if (TDFF_ERR_CODE rc = LocateValue(a, d, type, count))
            return rc;
        const uint64_t bytes = uint64_t(count) * CDirectoryEntry::GetTypeSize(type);
        if (bytes > budget)
            return TDFF_ERR_UNKNOWN;
        budget -= bytes;
        if (TDFF_ERR_CODE rc = values[i].SetInfo(tag, type, count))
            return rc;
        if (TDFF_ERR_CODE rc = a->ReadValue(values[i].GetValuePtr(), type, count))
            return rc;
    }
    return 0;
}

// Positions the access at the starting directory: the entry point, or the root.
TDFF_ERR_CODE StartAt(CTdffAccess* a, const ENTRY_POINT* point)
{
    if (point != nullptr)
        return a->Seek(point->ulPosition) == 0 ? 0 : TDFF_ERR_UNKNOWN;
    if (a->Seek(8) != 0)
        return TDFF_ERR_UNKNOWN;
    uint32_t root = 0;
    if (TDFF_ERR_CODE rc = a->ReadInt32(&root, 1))
        return rc;
    return a->Seek(root) == 0 ? 0 : TDFF_ERR_UNKNOWN;
}

} // namespace

CDataFileDirectoryRead::~CDataFileDirectoryRead()
{
    Clear();
}

TDFF_ERR_CODE CDataFileDirectoryRead::SetFilename(const char* path)
{
    m_lBufferMode = 0;
    if (path == nullptr)
        return TDFF_ERR_PARAM;
    return Guard([&] {
        m_strPath = path;
        return 0;
    });
}

TDFF_ERR_CODE CDataFileDirectoryRead::SetBuffer(const void* bytes, uint32_t length)
{
    m_lBufferMode = 1;
    if (bytes == nullptr || length == 0)
        return TDFF_ERR_PARAM;
    void* copy = length <= 0x7FFFFFFFu ? Mem_Alloc(static_cast<int32_t>(length)) : nullptr;
    if (copy == nullptr)
        return TDFF_ERR_ALLOC_MEM;
    std::memcpy(copy, bytes, length);
    Clear();
    m_pCopy = static_cast<uint8_t*>(copy);
    m_ulCopyLength = length;
    return 0;
}

void CDataFileDirectoryRead::Clear()
{
    Mem_Free(m_pCopy);
    m_pCopy = nullptr;
    m_ulCopyLength = 0;
}

// Query frame: open an access, take the byte-order word and go to the starting directory.
TDFF_ERR_CODE CDataFileDirectoryRead::OpenAccess(CTdffAccess** access, const ENTRY_POINT* point) const
{
    if (m_lBufferMode == 1 && m_pCopy != nullptr)
        *access = CTdffAccess::Open(m_pCopy, m_ulCopyLength, 6, 0);
    else if (m_strPath.empty())
        return TDFF_ERR_PARAM;
    else
        *access = CTdffAccess::Open(m_strPath.c_str(), 6, 0);
    if (*access == nullptr)
        return TDFF_ERR_ALLOC_MEM;
    if (TDFF_ERR_CODE rc = (*access)->Seek(4))
        return rc;
    uint8_t word[2] = {0, 0};
    if (TDFF_ERR_CODE rc = (*access)->Read(word, 2))
        return rc;
    (*access)->SetEndian(static_cast<uint16_t>(word[0] | word[1] << 8));
    return StartAt(*access, point);
}

TDFF_ERR_CODE CDataFileDirectoryRead::Load(CTdffAccess*)
{
    return 0;
}

TDFF_ERR_CODE CDataFileDirectoryRead::Save(CTdffAccess*)
{
    return TDFF_ERR_NOTSUPPORT;
}

TDFF_ERR_CODE CDataFileDirectoryRead::GetDirectoryEntry(const int32_t*, CDirectoryEntry**, ENTRY_POINT*)
{
    return TDFF_ERR_NOTSUPPORT;
}

TDFF_ERR_CODE CDataFileDirectoryRead::SetDirectoryEntry(const int32_t*, const CDirectoryEntry*)
{
    return TDFF_ERR_NOTSUPPORT;
}

TDFF_ERR_CODE CDataFileDirectoryRead::DeleteDirectoryEntry(const int32_t*)
{
    return TDFF_ERR_NOTSUPPORT;
}

TDFF_ERR_CODE CDataFileDirectoryRead::MoveDirectoryEntry(const int32_t*, int32_t, int32_t)
{
    return TDFF_ERR_NOTSUPPORT;
}

TDFF_ERR_CODE CDataFileDirectoryRead::SortDirectoryEntry(const int32_t*, int32_t)
{
    return TDFF_ERR_NOTSUPPORT;
}

TDFF_ERR_CODE CDataFileDirectoryRead::SetValue(const int32_t*, uint32_t, uint32_t, const void*)
{
    return TDFF_ERR_NOTSUPPORT;
}

TDFF_ERR_CODE CDataFileDirectoryRead::GetSize(uint32_t*)
{
    return TDFF_ERR_NOTSUPPORT;
}

TDFF_ERR_CODE CDataFileDirectoryRead::GetValueAll(const int32_t* path, std::vector<CEntryData>& values,
                                                  ENTRY_POINT* point)
{
    return Guard([&]() -> TDFF_ERR_CODE {
        if (path == nullptr)
            return TDFF_ERR_PARAM;
        AccessHolder h;
        if (TDFF_ERR_CODE rc = OpenAccess(&h.access, point))
            return rc;
        if (TDFF_ERR_CODE rc = DescendAll(h.access, path, TDFF_ERR_NOTSUPPORT))
            return rc;
        return ReadAll(h.access, values);
    });
}

TDFF_ERR_CODE CDataFileDirectoryRead::GetValueAll(int32_t index, std::vector<CEntryData>& values,
                                                  ENTRY_POINT* point)
{
    return Guard([&]() -> TDFF_ERR_CODE {
        AccessHolder h;
        if (TDFF_ERR_CODE rc = OpenAccess(&h.access, point))
            return rc;
        CTdffAccess* a = h.access;
        int32_t tag = 0;
        Found f;
        if (TDFF_ERR_CODE rc = ReadEntryAt(a, index, TDFF_ERR_PARAM, &tag, &f))
            return rc;
        if (TDFF_ERR_CODE rc = EnterNested(a, f, 0))
            return rc;
        return ReadAll(a, values);
    });
}

TDFF_ERR_CODE CDataFileDirectoryRead::GetValue(const int32_t* path, uint32_t* type, uint32_t* count,
                                               void* buffer, uint32_t length, ENTRY_POINT* point)
{
    return Guard([&]() -> TDFF_ERR_CODE {
        if (path == nullptr || type == nullptr || count == nullptr || *path == kEndOfPath)
            return TDFF_ERR_PARAM;
        AccessHolder h;
        if (TDFF_ERR_CODE rc = OpenAccess(&h.access, point))
            return rc;
        CTdffAccess* a = h.access;
        Found f;
        if (TDFF_ERR_CODE rc = FindLast(a, path, &f))
            return rc;
        *type = f.type;
        *count = f.count;
        if (f.count == 0)
            return 0;
        // The value must be present before its count is told: callers size their buffers by it.
        if (TDFF_ERR_CODE rc = LocateValue(a, f.dirStart, f.type, f.count))
            return rc;
        if (buffer == nullptr || length < f.count)
            return TDFF_ERR_INSUFFICENT_BUFFER;
        return a->ReadValue(buffer, f.type, f.count);
    });
}

TDFF_ERR_CODE CDataFileDirectoryRead::EnumTag(const int32_t* path, int32_t index, int32_t* tag,
                                              uint32_t* type, uint32_t* count, ENTRY_POINT* point)
{
    return Guard([&]() -> TDFF_ERR_CODE {
        if (path == nullptr || tag == nullptr)
            return TDFF_ERR_PARAM;
        AccessHolder h;
        if (TDFF_ERR_CODE rc = OpenAccess(&h.access, point))
            return rc;
        CTdffAccess* a = h.access;
        if (TDFF_ERR_CODE rc = DescendAll(a, path, 0))
            return rc;
        int32_t t = 0;
        Found f;
        if (TDFF_ERR_CODE rc = ReadEntryAt(a, index, TDFF_ERR_NOTSUPPORT, &t, &f))
            return rc;
        *tag = t;
        if (type != nullptr)
            *type = f.type;
        if (count != nullptr)
            *count = f.count;
        return 0;
    });
}

TDFF_ERR_CODE CDataFileDirectoryRead::GetEntryCount(const int32_t* path, uint32_t* count, ENTRY_POINT* point)
{
    return Guard([&]() -> TDFF_ERR_CODE {
        if (path == nullptr || count == nullptr)
            return TDFF_ERR_PARAM;
        AccessHolder h;
        if (TDFF_ERR_CODE rc = OpenAccess(&h.access, point))
            return rc;
        if (TDFF_ERR_CODE rc = DescendAll(h.access, path, TDFF_ERR_NOTSUPPORT))
            return rc;
        uint64_t d;
        if (!DirectoryStart(h.access, &d))
            return TDFF_ERR_UNKNOWN;
        uint32_t n = 0;
        if (TDFF_ERR_CODE rc = h.access->ReadInt32(&n, 1))
            return rc;
        if (TDFF_ERR_CODE rc = CheckTable(h.access, d, n))
            return rc;
        *count = n;
        return 0;
    });
}

TDFF_ERR_CODE CDataFileDirectoryRead::GetEntryPoint(const int32_t* path, ENTRY_POINT* point)
{
    return Guard([&]() -> TDFF_ERR_CODE {
        if (path == nullptr || point == nullptr)
            return TDFF_ERR_PARAM;
        if (*path == kEndOfPath)
            return TDFF_ERR_NOTSUPPORT;
        AccessHolder h;
        if (TDFF_ERR_CODE rc = OpenAccess(&h.access, nullptr))
            return rc;
        CTdffAccess* a = h.access;
        Found f;
        if (TDFF_ERR_CODE rc = FindLast(a, path, &f))
            return rc;
        uint32_t target = 0;
        if (TDFF_ERR_CODE rc = EnterNested(a, f, TDFF_ERR_NOTSUPPORT, &target))
            return rc;
        point->ulPosition = target;
        point->pDirectory = nullptr;
        return 0;
    });
}
