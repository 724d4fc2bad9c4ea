// TDFF directories: the common interface, the lazy read-only reader and the editable in-memory tree.
#pragma once

#include "tdff/DirectoryEntry.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CDataFileDirectoryEdit;

// A remembered directory, filled by GetEntryPoint; valid only with the document and directory kind that
// filled it. The read-only reader uses the position, the editable tree the directory.
struct ENTRY_POINT
{
    uint32_t ulPosition = 0;                      // absolute position of the directory (read-only reader)
    CDataFileDirectoryEdit* pDirectory = nullptr; // directory of the tree (editable tree)
};

// Tag paths are arrays of signed 32-bit tags ended by -1; the first matching entry wins in every directory.
class CDataFileDirectory
{
public:
    // edit 1: a new, empty editable tree; otherwise a read-only reader of path. Null for a null path
    // (read-only) or no memory. The caller owns the result.
    static CDataFileDirectory* NewDataFileDirectory(const char* path, int32_t edit);
    // The same over a private copy of size bytes of buffer (read-only); null also for a null buffer or size
    // 0.
    static CDataFileDirectory* NewDataFileDirectory(const void* buffer, uint32_t size, int32_t edit);

    virtual ~CDataFileDirectory() = default;
    virtual TDFF_ERR_CODE Load(CTdffAccess* access) = 0;
    virtual TDFF_ERR_CODE Save(CTdffAccess* access) = 0;
    virtual TDFF_ERR_CODE GetDirectoryEntry(const int32_t* path, CDirectoryEntry** entry,
                                            ENTRY_POINT* point) = 0;
    virtual TDFF_ERR_CODE SetDirectoryEntry(const int32_t* path, const CDirectoryEntry* entry) = 0;
    virtual TDFF_ERR_CODE DeleteDirectoryEntry(const int32_t* path) = 0;
    virtual TDFF_ERR_CODE MoveDirectoryEntry(const int32_t* path, int32_t from, int32_t to) = 0;
    virtual TDFF_ERR_CODE SortDirectoryEntry(const int32_t* path, int32_t descending) = 0;
    virtual TDFF_ERR_CODE GetValueAll(const int32_t* path, std::vector<CEntryData>& values,
                                      ENTRY_POINT* point) = 0;
    virtual TDFF_ERR_CODE GetValueAll(int32_t index, std::vector<CEntryData>& values, ENTRY_POINT* point) = 0;
    virtual TDFF_ERR_CODE GetValue(const int32_t* path, uint32_t* type, uint32_t* count, void* buffer,
                                   uint32_t length, ENTRY_POINT* point) = 0;
    virtual TDFF_ERR_CODE SetValue(const int32_t* path, uint32_t type, uint32_t count, const void* bytes) = 0;
    virtual TDFF_ERR_CODE GetSize(uint32_t* size) = 0;
    virtual TDFF_ERR_CODE EnumTag(const int32_t* path, int32_t index, int32_t* tag, uint32_t* type,
                                  uint32_t* count, ENTRY_POINT* point) = 0;
    virtual TDFF_ERR_CODE GetEntryCount(const int32_t* path, uint32_t* count, ENTRY_POINT* point) = 0;
    virtual TDFF_ERR_CODE GetEntryPoint(const int32_t* path, ENTRY_POINT* point) = 0;
    virtual void Clear() = 0;
};

// Lazy reader: keeps a path or a private copy and walks the data afresh for every query. Edits are refused.
class CDataFileDirectoryRead : public CDataFileDirectory
{
public:
    CDataFileDirectoryRead() = default;
    ~CDataFileDirectoryRead() override;

    TDFF_ERR_CODE Load(CTdffAccess* access) override;
    TDFF_ERR_CODE Save(CTdffAccess* access) override;
    TDFF_ERR_CODE GetDirectoryEntry(const int32_t* path, CDirectoryEntry** entry,
                                    ENTRY_POINT* point) override;
    TDFF_ERR_CODE SetDirectoryEntry(const int32_t* path, const CDirectoryEntry* entry) override;
    TDFF_ERR_CODE DeleteDirectoryEntry(const int32_t* path) override;
    TDFF_ERR_CODE MoveDirectoryEntry(const int32_t* path, int32_t from, int32_t to) override;
    TDFF_ERR_CODE SortDirectoryEntry(const int32_t* path, int32_t descending) override;
    TDFF_ERR_CODE GetValueAll(const int32_t* path, std::vector<CEntryData>& values,
                              ENTRY_POINT* point) override;
    TDFF_ERR_CODE GetValueAll(int32_t index, std::vector<CEntryData>& values, ENTRY_POINT* point) override;
    TDFF_ERR_CODE GetValue(const int32_t* path, uint32_t* type, uint32_t* count, void* buffer,
                           uint32_t length, ENTRY_POINT* point) override;
    TDFF_ERR_CODE SetValue(const int32_t* path, uint32_t type, uint32_t count, const void* bytes) override;
    TDFF_ERR_CODE GetSize(uint32_t* size) override;
    TDFF_ERR_CODE EnumTag(const int32_t* path, int32_t index, int32_t* tag, uint32_t* type, uint32_t* count,
                          ENTRY_POINT* point) override;
    TDFF_ERR_CODE GetEntryCount(const int32_t* path, uint32_t* count, ENTRY_POINT* point) override;
    TDFF_ERR_CODE GetEntryPoint(const int32_t* path, ENTRY_POINT* point) override;
    void Clear() override;

    // File mode: queries open path; a null path gives TDFF_ERR_PARAM.
    TDFF_ERR_CODE SetFilename(const char* path);
    // Buffer mode: queries read a private copy of the bytes.
    TDFF_ERR_CODE SetBuffer(const void* bytes, uint32_t length);

private:
    // Opens the access of one query, byte order taken and positioned at the entry point or the root.
    TDFF_ERR_CODE OpenAccess(CTdffAccess** access, const ENTRY_POINT* point) const;

    int32_t m_lBufferMode = 0;   // 1 after SetBuffer, 0 after SetFilename
    uint8_t* m_pCopy = nullptr;  // private copy (Mem_Alloc), none in file mode
    uint32_t m_ulCopyLength = 0; // its length
    std::string m_strPath;       // path given to SetFilename
};

// Whole tree in memory: load, query, edit, sort and save.
class CDataFileDirectoryEdit : public CDataFileDirectory
{
public:
    CDataFileDirectoryEdit() = default;
    ~CDataFileDirectoryEdit() override;
    CDataFileDirectoryEdit(const CDataFileDirectoryEdit&) = delete;
    CDataFileDirectoryEdit& operator=(const CDataFileDirectoryEdit&) = delete;

    // Reads the directory at the access's position, merging into the entries present.
    TDFF_ERR_CODE Load(CTdffAccess* access) override;
    // Writes this directory at the access's position in the writer's layout.
    TDFF_ERR_CODE Save(CTdffAccess* access) override;
    // The live entry named by path (owned by the tree).
    TDFF_ERR_CODE GetDirectoryEntry(const int32_t* path, CDirectoryEntry** entry,
                                    ENTRY_POINT* point) override;
    // Puts a copy of entry into the directory reached by path, creating missing directories.
    TDFF_ERR_CODE SetDirectoryEntry(const int32_t* path, const CDirectoryEntry* entry) override;
    TDFF_ERR_CODE DeleteDirectoryEntry(const int32_t* path) override;
    TDFF_ERR_CODE MoveDirectoryEntry(const int32_t* path, int32_t from, int32_t to) override;
    TDFF_ERR_CODE SortDirectoryEntry(const int32_t* path, int32_t descending) override;
    // Not available on the editable tree: TDFF_ERR_NOTSUPPORT.
    TDFF_ERR_CODE GetValueAll(const int32_t* path, std::vector<CEntryData>& values,
                              ENTRY_POINT* point) override;
    TDFF_ERR_CODE GetValueAll(int32_t index, std::vector<CEntryData>& values, ENTRY_POINT* point) override;
    TDFF_ERR_CODE GetValue(const int32_t* path, uint32_t* type, uint32_t* count, void* buffer,
                           uint32_t length, ENTRY_POINT* point) override;
    // Sets one entry's value, creating it and missing directories.
    TDFF_ERR_CODE SetValue(const int32_t* path, uint32_t type, uint32_t count, const void* bytes) override;
    // The byte size Save writes.
    TDFF_ERR_CODE GetSize(uint32_t* size) override;
    TDFF_ERR_CODE EnumTag(const int32_t* path, int32_t index, int32_t* tag, uint32_t* type, uint32_t* count,
                          ENTRY_POINT* point) override;
    TDFF_ERR_CODE GetEntryCount(const int32_t* path, uint32_t* count, ENTRY_POINT* point) override;
    TDFF_ERR_CODE GetEntryPoint(const int32_t* path, ENTRY_POINT* point) override;
    void Clear() override;

    // The live entry at a position of this directory.
    virtual TDFF_ERR_CODE GetDirectoryEntry(int32_t index, CDirectoryEntry** entry);

    // The first entry with tag and its position.
    TDFF_ERR_CODE FindDirectoryEntry(int32_t tag, CDirectoryEntry** entry, uint32_t* index) const;

private:
    struct LoadGuard;
    TDFF_ERR_CODE LoadDirectory(CTdffAccess* access, LoadGuard& guard);
    TDFF_ERR_CODE LoadValue(CTdffAccess* access, CDirectoryEntry* entry, uint32_t type, uint32_t count,
                            uint64_t dirStart, LoadGuard& guard);
    TDFF_ERR_CODE SaveDirectory(CTdffAccess* access);
    uint64_t SizeOf() const;
    CDataFileDirectoryEdit* WalkToDirectory(const int32_t* path, CDataFileDirectoryEdit* start) const;
    CDirectoryEntry* WalkToEntry(const int32_t* path, CDataFileDirectoryEdit* start, uint32_t* index,
                                 CDataFileDirectoryEdit** parent) const;
    CDataFileDirectoryEdit* StartOf(ENTRY_POINT* point);
    void SetValueAt(const int32_t* path, uint32_t type, uint32_t count, const void* bytes);

    std::vector<CDirectoryEntry*> m_vEntries; // owned entries in list order
};
