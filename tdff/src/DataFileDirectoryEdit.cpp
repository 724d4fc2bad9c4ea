// Editable directory tree: load with merging, path walks, edits, sort and the writer's layout.
#include "tdff/DataFileDirectory.h"

#include "TdffGuard.h"
#include "ZOD2Common/MemStr.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

using tdff_detail::Check;
using tdff_detail::Guard;
using tdff_detail::Throw;

namespace {

// A path is an array of tags closed by this value, so no path can name an entry whose tag is -1,
// and FindDirectoryEntry refuses it as an argument.
constexpr int32_t kEndOfPath = -1;
// Nesting deeper than any data file uses; bounds recursion on damaged files.
constexpr size_t kMaxDepth = 128;

// Narrows a 64-bit sum to a file position: 0xFFFFFFFF still passes, 0x100000000 raises
// TDFF_ERR_UNKNOWN. It throws instead of returning a code, so it may be used only beneath a Guard.
uint32_t Position32(uint64_t value)
{
    if (value > 0xFFFFFFFFull)
        Throw(TDFF_ERR_UNKNOWN);
    return static_cast<uint32_t>(value);
}

// Turns an entry into the directory below it, raising TDFF_ERR_PARAM for a plain value. The type
// test has to come first, because the static_cast is valid only for offset entries.
CDataFileDirectoryEdit* Nested(CDirectoryEntry* e)
{
    if (!e->IsDFDOffset())
        Throw(TDFF_ERR_PARAM);
    auto* dir = static_cast<CDirectoryEntryOFFSET*>(e)->GetDirectory();
    if (dir == nullptr)
        Throw(TDFF_ERR_PARAM);
    return dir;
}

// Pairs Mem_Alloc with Mem_Free in a unique_ptr, so early returns and exceptions release the block
// too.
struct FreeBlock
{
    void operator()(void* p) const { Mem_Free(p); }
};

} // namespace

// What one load may still do: damaged files may not loop, recurse without end or inflate without bound.
struct CDataFileDirectoryEdit::LoadGuard
{
    // Holds only the chain currently open, not every directory visited: two sibling entries may
    // share one nested block, while an offset back to an ancestor is refused. Its length is also
    // the nesting depth.
    std::vector<uint64_t> ancestors; // starts of the directories being loaded
    // Shared by the whole recursion and never refunded. Each table entry costs 16, and each value
    // stored outside its entry costs its byte size.
    uint64_t budget = 0;             // bytes of entries and values the load may still materialise
};

// The directory owns its entries through raw pointers, so they have to be deleted here.
CDataFileDirectoryEdit::~CDataFileDirectoryEdit()
{
    Clear();
}

// Pointers handed out earlier by GetDirectoryEntry dangle after this call. The emptied vector
// makes a second call harmless.
void CDataFileDirectoryEdit::Clear()
{
    for (CDirectoryEntry* e : m_vEntries)
        delete e;
    m_vEntries.clear();
}

// Linear search that returns the first match and leaves the outputs untouched on failure. Callers
// rely on the two failure codes being distinct: SetValueAt and SetDirectoryEntry take
// TDFF_ERR_NOTSUPPORT as "missing, create it", and pass TDFF_ERR_PARAM on as an error.
TDFF_ERR_CODE CDataFileDirectoryEdit::FindDirectoryEntry(int32_t tag, CDirectoryEntry** entry,
                                                         uint32_t* index) const
{
    if (tag == kEndOfPath || entry == nullptr)
        return TDFF_ERR_PARAM;
    for (size_t i = 0; i < m_vEntries.size(); ++i) {
        if (m_vEntries[i]->GetTag() == tag) {
            *entry = m_vEntries[i];
            if (index != nullptr)
                *index = static_cast<uint32_t>(i);
            return 0;
        }
    }
    return TDFF_ERR_NOTSUPPORT;
}

// ---- load ----

TDFF_ERR_CODE CDataFileDirectoryEdit::Load(CTdffAccess* access)
{
    // Loading starts at the access's current position and does not clear the tree first, so
    // entries already present are merged with those read. After a failure, the entries loaded so
    // far remain.
    return Guard([&]() -> TDFF_ERR_CODE {
        if (access == nullptr)
            return TDFF_ERR_PARAM;
        // One guard serves the whole tree. With 1000 bytes of data the budget is 4 * 1000 + 4096 =
        // 8096 bytes.
        LoadGuard guard;
        // A file written by the writer materialises no more than its own size; shared blocks in
        // hand-made files get some room, copies without end do not.
        guard.budget = 4 * access->GetLength() + 4096;
        return LoadDirectory(access, guard);
    });
}

TDFF_ERR_CODE CDataFileDirectoryEdit::LoadDirectory(CTdffAccess* access, LoadGuard& guard)
{
    int64_t pos = access->Tell();
    if (pos < 0)
        return TDFF_ERR_UNKNOWN;
    uint64_t d = static_cast<uint64_t>(pos);
    // With 128 directories already open, the next level down is refused, which bounds the
    // recursion even when no position repeats.
    if (guard.ancestors.size() >= kMaxDepth ||
        std::find(guard.ancestors.begin(), guard.ancestors.end(), d) != guard.ancestors.end())
        return TDFF_ERR_UNKNOWN; // a nested offset leads back into a directory being loaded
    uint32_t n = 0;
    if (TDFF_ERR_CODE rc = access->ReadInt32(&n, 1))
        return rc;
    if (n == 0)
        return 0;
    // The last entry needs only its 12 bytes of tag, type and count plus one value byte, hence the
    // 3 subtracted: two entries require 29 bytes, not 32. Checking first makes a damaged count
    // fail before the loop starts.
    if (TDFF_ERR_CODE rc = access->CheckRange(d + 4, 16ull * n - 3))
        return rc;
    if (16ull * n > guard.budget)
        return TDFF_ERR_UNKNOWN;
    guard.budget -= 16ull * n;

    guard.ancestors.push_back(d);
    // Removes this directory from the chain on every way out, including exceptions from Position32
    // or Nested. It is declared after the push, so a push that throws is not followed by a pop.
    struct Pop
    {
        std::vector<uint64_t>& v;
        ~Pop() { v.pop_back(); }
    } pop{guard.ancestors};

    for (uint32_t i = 0; i < n; ++i) {
        // LoadValue may leave the access inside a value block or a nested directory, so each entry
        // is sought afresh from the directory start.
        if (TDFF_ERR_CODE rc = access->Seek(Position32(d + 4 + 16ull * i)))
            return rc;
        int32_t tag = 0;
        uint32_t type = 0, count = 0;
        if (TDFF_ERR_CODE rc = access->ReadEntry(&tag, &type, &count, nullptr))
            return rc;
        CDirectoryEntry* existing = nullptr;
        uint32_t at = 0;
        bool found = FindDirectoryEntry(tag, &existing, &at) == 0;
        // For a repeated offset entry this merges the second directory's entries into the first
        // one's; for other types the new elements are set on the existing entry.
        if (found && existing->GetType() == type) {
            if (TDFF_ERR_CODE rc = LoadValue(access, existing, type, count, d, guard))
                return rc;
            continue;
        }
        // A repeated tag of another type replaces the earlier entry in its place: the later value wins,
        // as it does between repeats of one type.
        std::unique_ptr<CDirectoryEntry> created(CDirectoryEntry::NewDirectoryEntry(tag, type));
        if (!created)
            return TDFF_ERR_ALLOC_MEM;
        if (TDFF_ERR_CODE rc = LoadValue(access, created.get(), type, count, d, guard))
            return rc;
        // The earlier entry is deleted only now that its replacement has loaded, so a failed read
        // leaves it intact. Reusing the slot keeps the order of entries.
        if (found) {
            delete m_vEntries[at];
            m_vEntries[at] = created.release();
        } else {
            // Ownership is released only after push_back succeeds; if growing the vector throws,
            // the unique_ptr still frees the entry.
            m_vEntries.push_back(created.get());
            created.release();
        }
    }
    return 0;
}

// Expects the access on the entry's value field, which holds either the value itself or an offset
// to it.
TDFF_ERR_CODE CDataFileDirectoryEdit::LoadValue(CTdffAccess* access, CDirectoryEntry* entry, uint32_t type,
                                                uint32_t count, uint64_t dirStart, LoadGuard& guard)
{
    // Offsets count from the start of the directory holding the entry, not from the start of the
    // data: in a directory at 100, offset 36 leads to 136. LoadDirectory then takes 136 as the
    // base for its own offsets.
    if (type == TDFF_TYPE_OFFSET) {
        uint32_t offset = 0;
        if (TDFF_ERR_CODE rc = access->ReadInt32(&offset, 1))
            return rc;
        if (TDFF_ERR_CODE rc = access->Seek(Position32(dirStart + offset)))
            return rc;
        return Nested(entry)->LoadDirectory(access, guard);
    }
    // The product is taken in 64 bits so a large count cannot wrap. Up to 4 bytes sit in the value
    // field itself: two 2-byte elements do, three (6 bytes) are stored elsewhere.
    uint64_t bytes = uint64_t(count) * CDirectoryEntry::GetTypeSize(type);
    if (bytes > 4) {
        uint32_t offset = 0;
        if (TDFF_ERR_CODE rc = access->ReadInt32(&offset, 1))
            return rc;
        // Presence of the data and the budget are both tested before allocating, so a damaged
        // count cannot request memory for bytes that do not exist.
        if (TDFF_ERR_CODE rc = access->CheckRange(dirStart + offset, bytes))
            return rc;
        if (bytes > guard.budget)
            return TDFF_ERR_UNKNOWN;
        guard.budget -= bytes;
        // Mem_Alloc takes a signed 32-bit size, so a larger value would turn negative in the cast.
        if (bytes > 0x7FFFFFFFull)
            return TDFF_ERR_ALLOC_MEM;
        std::unique_ptr<void, FreeBlock> block(Mem_Alloc(static_cast<int32_t>(bytes)));
        if (!block)
            return TDFF_ERR_ALLOC_MEM;
        if (TDFF_ERR_CODE rc = access->Seek(Position32(dirStart + offset)))
            return rc;
        if (TDFF_ERR_CODE rc = access->ReadValue(block.get(), type, count))
            return rc;
        // The block is freed as soon as this returns, so it serves only for the duration of the
        // call.
        return entry->SetData(block.get(), count);
    }
    if (count == 0)
        return 0;
    // Only the bytes in use are read, not the whole field, which lets a last entry with a
    // shortened field load.
    uint8_t scratch[4] = {0, 0, 0, 0};
    if (TDFF_ERR_CODE rc = access->ReadValue(scratch, type, count))
        return rc;
    return entry->SetData(scratch, count);
}

// ---- save ----

uint64_t CDataFileDirectoryEdit::SizeOf() const
{
    // Computes what SaveDirectory writes, and the two must stay in step. One entry with three
    // 4-byte elements and one with a single 2-byte element give 4 + 32 + 12 = 48; the short value
    // is already covered by its table entry.
    uint64_t size = 4 + 16ull * m_vEntries.size();
    for (const CDirectoryEntry* e : m_vEntries) {
        if (e->IsDFDOffset()) {
            // An empty nested directory still adds 4 bytes for its count.
            size += static_cast<const CDirectoryEntryOFFSET*>(e)->GetDirectory()->SizeOf();
        } else {
            uint64_t bytes = uint64_t(e->GetCount()) * CDirectoryEntry::GetTypeSize(e->GetType());
            if (bytes > 4)
                size += bytes;
        }
    }
    return size;
}

TDFF_ERR_CODE CDataFileDirectoryEdit::GetSize(uint32_t* size)
{
    if (size == nullptr)
        return TDFF_ERR_PARAM;
    // Runs without a Guard, so the 32-bit limit is tested here instead of through the throwing
    // Position32.
    uint64_t s = SizeOf();
    if (s > 0xFFFFFFFFull)
        return TDFF_ERR_UNKNOWN;
    *size = static_cast<uint32_t>(s);
    return 0;
}

TDFF_ERR_CODE CDataFileDirectoryEdit::Save(CTdffAccess* access)
{
    // Writing begins at the access's current position. Stored offsets are relative to their
    // directory, so they do not depend on where that is.
    return Guard([&]() -> TDFF_ERR_CODE {
        if (access == nullptr)
            return TDFF_ERR_PARAM;
        return SaveDirectory(access);
    });
}

// Writes the count, then the table, with the larger values and nested directories following in
// entry order. For each of those it jumps ahead to write the block, then returns to fill in the
// offset.
TDFF_ERR_CODE CDataFileDirectoryEdit::SaveDirectory(CTdffAccess* access)
{
    int64_t pos = access->Tell();
    if (pos < 0)
        return TDFF_ERR_UNKNOWN;
    uint64_t d = static_cast<uint64_t>(pos);
    uint32_t n = static_cast<uint32_t>(m_vEntries.size());
    if (TDFF_ERR_CODE rc = access->WriteInt32(&n, 1))
        return rc;
    if (n == 0)
        return 0;
    // Distance from the directory start to the first block. With two entries it is 36; if the
    // first value takes 12 bytes, the next block gets offset 48.
    const uint64_t table = 4 + 16ull * n;
    uint64_t placed = 0; // bytes already placed after the table
    for (CDirectoryEntry* e : m_vEntries) {
        uint32_t count = e->GetCount();
        if (TDFF_ERR_CODE rc = access->WriteEntry(e->GetTag(), e->GetType(), count, nullptr))
            return rc;
        // WriteEntry leaves the access on the value field, whose position is kept for the return
        // from the block.
        int64_t field = access->Tell();
        if (field < 0)
            return TDFF_ERR_UNKNOWN;
        uint64_t bytes = uint64_t(count) * CDirectoryEntry::GetTypeSize(e->GetType());
        if (e->IsDFDOffset() || bytes > 4) {
            uint32_t offset = Position32(table + placed);
            if (TDFF_ERR_CODE rc = access->Seek(Position32(d + table + placed)))
                return rc;
            if (e->IsDFDOffset()) {
                CDataFileDirectoryEdit* nested = Nested(e);
                // An offset entry's count and type size do not give the size of the tree below it,
                // so it is computed. It must equal what the nested SaveDirectory writes, or the
                // next block would overlap this one or leave a gap.
                bytes = nested->SizeOf();
                if (bytes == 0)
                    return TDFF_ERR_UNKNOWN;
                if (TDFF_ERR_CODE rc = nested->SaveDirectory(access))
                    return rc;
            } else {
                void* elements = nullptr;
                Check(e->GetOffset(&elements));
                if (TDFF_ERR_CODE rc = access->WriteValue(elements, e->GetType(), count))
                    return rc;
            }
            // Writing the 4-byte offset leaves the access exactly at the next table entry, so the
            // loop needs no seek before WriteEntry.
            if (TDFF_ERR_CODE rc = access->Seek(Position32(uint64_t(field))))
                return rc;
            if (TDFF_ERR_CODE rc = access->WriteInt32(&offset, 1))
                return rc;
            placed += bytes;
        } else {
            if (count > 0) {
                uint8_t scratch[8] = {0, 0, 0, 0, 0, 0, 0, 0};
                Check(e->GetData(scratch, count));
                if (TDFF_ERR_CODE rc = access->WriteValue(scratch, e->GetType(), count))
                    return rc;
            } else {
                // With no elements there is nothing to write as a value, so the field is filled
                // with zero.
                uint32_t zero = 0;
                if (TDFF_ERR_CODE rc = access->WriteInt32(&zero, 1))
                    return rc;
            }
            // A short value's field is not written to its end.
            if (TDFF_ERR_CODE rc = access->Seek(Position32(uint64_t(field) + 4)))
                return rc;
        }
    }
    // The access ends just past the last block, at the directory start plus SizeOf(), not at the
    // end of the table.
    return access->Seek(Position32(d + table + placed));
}

// ---- walks ----

CDataFileDirectoryEdit* CDataFileDirectoryEdit::StartOf(ENTRY_POINT* point)
{
    // No entry point means the walk begins at this directory. Only pDirectory is used here, so a
    // point filled by CDataFileDirectoryRead, which sets it to null, is refused.
    if (point == nullptr)
        return this;
    if (point->pDirectory == nullptr)
        Throw(TDFF_ERR_PARAM);
    return point->pDirectory;
}

// Every component must be a directory. An empty path is valid and yields start itself, unlike in
// WalkToEntry.
CDataFileDirectoryEdit* CDataFileDirectoryEdit::WalkToDirectory(const int32_t* path,
                                                                CDataFileDirectoryEdit* start) const
{
    if (path == nullptr)
        Throw(TDFF_ERR_PARAM);
    CDataFileDirectoryEdit* dir = start;
    for (; *path != kEndOfPath; ++path) {
        CDirectoryEntry* e = nullptr;
        Check(dir->FindDirectoryEntry(*path, &e, nullptr));
        dir = Nested(e);
    }
    return dir;
}

// The last component may be any kind of entry, so the loop looks one tag ahead before descending.
// For {10, 20, -1} it finds 10, enters it, finds 20, sees the end and reports 10's directory as
// parent. A missing tag raises TDFF_ERR_NOTSUPPORT, a plain value midway TDFF_ERR_PARAM.
CDirectoryEntry* CDataFileDirectoryEdit::WalkToEntry(const int32_t* path, CDataFileDirectoryEdit* start,
                                                     uint32_t* index, CDataFileDirectoryEdit** parent) const
{
    if (path == nullptr || *path == kEndOfPath)
        Throw(TDFF_ERR_PARAM);
    CDataFileDirectoryEdit* dir = start;
    for (;; ++path) {
        CDirectoryEntry* e = nullptr;
        uint32_t at = 0;
        Check(dir->FindDirectoryEntry(*path, &e, &at));
        if (path[1] == kEndOfPath) {
            if (index != nullptr)
                *index = at;
            if (parent != nullptr)
                *parent = dir;
            return e;
        }
        dir = Nested(e);
    }
}

// ---- queries ----

TDFF_ERR_CODE CDataFileDirectoryEdit::GetDirectoryEntry(const int32_t* path, CDirectoryEntry** entry,
                                                        ENTRY_POINT* point)
{
    // The caller receives the tree's own entry, not a copy: it must not delete it, nor use it
    // after the entry is removed.
    return Guard([&]() -> TDFF_ERR_CODE {
        if (entry == nullptr)
            return TDFF_ERR_PARAM;
        *entry = WalkToEntry(path, StartOf(point), nullptr, nullptr);
        return 0;
    });
}

TDFF_ERR_CODE CDataFileDirectoryEdit::GetDirectoryEntry(int32_t index, CDirectoryEntry** entry)
{
    if (entry == nullptr)
        return TDFF_ERR_PARAM;
    // A negative index and one past the end give different codes; callers stepping through entries
    // can take TDFF_ERR_NOTSUPPORT as the end.
    if (index < 0)
        return TDFF_ERR_UNKNOWN;
    if (uint32_t(index) >= m_vEntries.size())
        return TDFF_ERR_NOTSUPPORT;
    *entry = m_vEntries[uint32_t(index)];
    return 0;
}

// The editable tree gives no snapshots; its contents can be listed with EnumTag and fetched with
// GetValue.
TDFF_ERR_CODE CDataFileDirectoryEdit::GetValueAll(const int32_t*, std::vector<CEntryData>&, ENTRY_POINT*)
{
    return TDFF_ERR_NOTSUPPORT;
}

TDFF_ERR_CODE CDataFileDirectoryEdit::GetValueAll(int32_t, std::vector<CEntryData>&, ENTRY_POINT*)
{
    return TDFF_ERR_NOTSUPPORT;
}

TDFF_ERR_CODE CDataFileDirectoryEdit::GetValue(const int32_t* path, uint32_t* type, uint32_t* count,
                                               void* buffer, uint32_t length, ENTRY_POINT* point)
{
    return Guard([&]() -> TDFF_ERR_CODE {
        if (path == nullptr || type == nullptr || count == nullptr)
            return TDFF_ERR_PARAM;
        *type = 0;
        *count = 0;
        // Type and count are set before the buffer is looked at, so a first call with a null
        // buffer tells the caller what to allocate for a second. If the walk fails, both stay 0.
        CDirectoryEntry* e = WalkToEntry(path, StartOf(point), nullptr, nullptr);
        *type = e->GetType();
        *count = e->GetCount();
        if (*count == 0)
            return 0;
        if (buffer == nullptr || length == 0)
            return TDFF_ERR_INSUFFICENT_BUFFER;
        return e->GetData(buffer, length);
    });
}

TDFF_ERR_CODE CDataFileDirectoryEdit::EnumTag(const int32_t* path, int32_t index, int32_t* tag,
                                              uint32_t* type, uint32_t* count, ENTRY_POINT* point)
{
    return Guard([&]() -> TDFF_ERR_CODE {
        if (path == nullptr || tag == nullptr)
            return TDFF_ERR_PARAM;
        CDataFileDirectoryEdit* dir = StartOf(point);
        // An empty path lists the starting directory itself; it is tested here because WalkToEntry
        // rejects it.
        if (*path != kEndOfPath)
            dir = Nested(WalkToEntry(path, dir, nullptr, nullptr));
        // Callers can count the index up from 0 until this code ends the listing.
        if (index < 0 || uint32_t(index) >= dir->m_vEntries.size())
            return TDFF_ERR_NOTSUPPORT;
        CDirectoryEntry* e = dir->m_vEntries[uint32_t(index)];
        *tag = e->GetTag();
        if (type != nullptr)
            *type = e->GetType();
        if (count != nullptr)
            *count = e->GetCount();
        return 0;
    });
}

TDFF_ERR_CODE CDataFileDirectoryEdit::GetEntryCount(const int32_t* path, uint32_t* count, ENTRY_POINT* point)
{
    return Guard([&]() -> TDFF_ERR_CODE {
        if (path == nullptr || count == nullptr)
            return TDFF_ERR_PARAM;
        CDataFileDirectoryEdit* dir = StartOf(point);
        if (*path != kEndOfPath)
            dir = Nested(WalkToEntry(path, dir, nullptr, nullptr));
        *count = static_cast<uint32_t>(dir->m_vEntries.size());
        return 0;
    });
}

TDFF_ERR_CODE CDataFileDirectoryEdit::GetEntryPoint(const int32_t* path, ENTRY_POINT* point)
{
    return Guard([&]() -> TDFF_ERR_CODE {
        if (point == nullptr)
            return TDFF_ERR_PARAM;
        // The path is always taken from this directory and must not be empty. The point keeps a
        // raw pointer into the tree, so it must not be used after an entry on that path is
        // deleted.
        CDataFileDirectoryEdit* dir = Nested(WalkToEntry(path, this, nullptr, nullptr));
        point->ulPosition = 0;
        point->pDirectory = dir;
        return 0;
    });
}

// ---- edits ----

void CDataFileDirectoryEdit::SetValueAt(const int32_t* path, uint32_t type, uint32_t count, const void* bytes)
{
    // Handles one path component per call and attaches a new entry only after everything below it
    // succeeded. For {5, 7, -1} with neither present, 5 is made as a detached directory, 7 is made
    // and filled inside it, and 5 joins the tree last. On failure the unique_ptr discards the
    // unfinished branch.
    const bool last = path[1] == kEndOfPath;
    CDirectoryEntry* e = nullptr;
    std::unique_ptr<CDirectoryEntry> created;
    TDFF_ERR_CODE rc = FindDirectoryEntry(*path, &e, nullptr);
    if (rc == TDFF_ERR_NOTSUPPORT) {
        created.reset(CDirectoryEntry::NewDirectoryEntry(*path, last ? type : TDFF_TYPE_OFFSET));
        if (!created)
            Throw(TDFF_ERR_UNKNOWN);
        e = created.get();
    } else {
        Check(rc);
    }
    if (last) {
        // An existing entry never changes type here; to store another type, the entry has to be
        // deleted first.
        if (e->GetType() != type)
            Throw(TDFF_ERR_PARAM);
        Check(e->SetData(bytes, count));
    } else {
        Nested(e)->SetValueAt(path + 1, type, count, bytes);
    }
    if (created) {
        m_vEntries.push_back(created.get());
        created.release();
    }
}

TDFF_ERR_CODE CDataFileDirectoryEdit::SetValue(const int32_t* path, uint32_t type, uint32_t count,
                                               const void* bytes)
{
    return Guard([&]() -> TDFF_ERR_CODE {
        // Null bytes are accepted only together with a count of 0, which sets an empty value.
        if (path == nullptr || *path == kEndOfPath || (bytes == nullptr && count != 0))
            return TDFF_ERR_PARAM;
        SetValueAt(path, type, count, bytes);
        return 0;
    });
}

TDFF_ERR_CODE CDataFileDirectoryEdit::SetDirectoryEntry(const int32_t* path, const CDirectoryEntry* entry)
{
    return Guard([&]() -> TDFF_ERR_CODE {
        if (path == nullptr || entry == nullptr)
            return TDFF_ERR_PARAM;
        // The path names the directory to receive the entry; the tag comes from the entry itself.
        // Missing directories join the tree during the walk, so they remain if a later step fails.
        CDataFileDirectoryEdit* dir = this;
        for (; *path != kEndOfPath; ++path) {
            CDirectoryEntry* e = nullptr;
            TDFF_ERR_CODE rc = dir->FindDirectoryEntry(*path, &e, nullptr);
            if (rc == TDFF_ERR_NOTSUPPORT) {
                e = CDirectoryEntry::NewDirectoryEntry(*path, TDFF_TYPE_OFFSET);
                if (e == nullptr)
                    return TDFF_ERR_ALLOC_MEM;
                dir->m_vEntries.push_back(e);
            } else {
                Check(rc);
            }
            dir = Nested(e);
        }
        const int32_t tag = entry->GetTag();
        const uint32_t type = entry->GetType();
        const uint32_t count = entry->GetCount();
        CDirectoryEntry* existing = nullptr;
        bool found = dir->FindDirectoryEntry(tag, &existing, nullptr) == 0;
        // An existing entry of another type reads the elements with its own size: give it that many
        // bytes (zero-filled past the copied ones) so it never reads past the copy.
        uint64_t size = CDirectoryEntry::GetTypeSize(type);
        if (found)
            size = std::max<uint64_t>(size, CDirectoryEntry::GetTypeSize(existing->GetType()));
        // Three 2-byte elements meant for an existing 4-byte type need 3 * 4 = 12 bytes here, not
        // 6.
        uint64_t bytes = uint64_t(count) * size;
        if (bytes > 0x7FFFFFFFull)
            return TDFF_ERR_ALLOC_MEM;
        // At least 8 bytes are requested, so a count of 0 still yields a real block and a null
        // result means only that memory ran out.
        std::unique_ptr<void, FreeBlock> block(Mem_Alloc(static_cast<int32_t>(bytes > 8 ? bytes : 8)));
        if (!block)
            return TDFF_ERR_ALLOC_MEM;
        std::memset(block.get(), 0, static_cast<size_t>(bytes > 8 ? bytes : 8));
        if (count > 0)
            Check(entry->GetData(block.get(), count));
        // The existing entry keeps its type and its place in the order; only its data is replaced.
        if (found)
            return existing->SetData(block.get(), count);
        std::unique_ptr<CDirectoryEntry> created(CDirectoryEntry::NewDirectoryEntry(tag, type));
        if (!created)
            return TDFF_ERR_ALLOC_MEM;
        Check(created->SetData(block.get(), count));
        dir->m_vEntries.push_back(created.get());
        created.release();
        return 0;
    });
}

TDFF_ERR_CODE CDataFileDirectoryEdit::DeleteDirectoryEntry(const int32_t* path)
{
    return Guard([&]() -> TDFF_ERR_CODE {
        uint32_t at = 0;
        CDataFileDirectoryEdit* parent = nullptr;
        CDirectoryEntry* e = WalkToEntry(path, this, &at, &parent);
        // The pointer leaves the vector before the entry is deleted, so the tree never holds a
        // dangling one. The index is still valid because nothing changed since the walk.
        parent->m_vEntries.erase(parent->m_vEntries.begin() + at);
        delete e;
        return 0;
    });
}

TDFF_ERR_CODE CDataFileDirectoryEdit::MoveDirectoryEntry(const int32_t* path, int32_t from, int32_t to)
{
    return Guard([&]() -> TDFF_ERR_CODE {
        CDataFileDirectoryEdit* dir = WalkToDirectory(path, this);
        auto& v = dir->m_vEntries;
        if (to < 0 || uint32_t(to) >= v.size())
            return TDFF_ERR_PARAM;
        if (from < 0 || uint32_t(from) >= v.size())
            return TDFF_ERR_UNKNOWN;
        CDirectoryEntry* e = v[uint32_t(from)];
        // The target index refers to the order after removal: moving 0 to 2 in A B C D gives B C
        // D, then B C A D. The insertion reuses the capacity freed by the erase, so it cannot fail
        // for lack of memory and lose the entry.
        v.erase(v.begin() + from);
        v.insert(v.begin() + to, e);
        return 0;
    });
}

TDFF_ERR_CODE CDataFileDirectoryEdit::SortDirectoryEntry(const int32_t* path, int32_t descending)
{
    return Guard([&]() -> TDFF_ERR_CODE {
        // Reorders only the named directory, not those nested in it. Tags compare as signed
        // numbers, and the stable sort keeps entries with equal tags in their current order in
        // both directions. Indices obtained earlier may then refer to other entries.
        CDataFileDirectoryEdit* dir = WalkToDirectory(path, this);
        auto& v = dir->m_vEntries;
        if (descending == 0)
            std::stable_sort(v.begin(), v.end(), [](const CDirectoryEntry* a, const CDirectoryEntry* b) {
                return a->GetTag() < b->GetTag();
            });
        else
            std::stable_sort(v.begin(), v.end(), [](const CDirectoryEntry* a, const CDirectoryEntry* b) {
                return a->GetTag() > b->GetTag();
            });
        return 0;
    });
}
