// The TDFF document: header checks, load and save through an access, queries forwarded to the directory.
#include "tdff/TdffData.h"

#include "TdffGuard.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using tdff_detail::Guard;

namespace {

// Closes the access on every way out of a function, including early returns and exceptions. It may
// hold null, since deleting null does nothing.
struct AccessHolder
{
    CTdffAccess* access = nullptr;
    ~AccessHolder() { CTdffAccess::Close(access); }
};

// "TDFF", word 0, version 1.0 (minor first in little-endian order), root at 28, empty root directory.
const uint8_t kEmptyImage[CTdffData::kEmptyImageSize] = {
    'T', 'D', 'F', 'F', 0, 0, 0, 1, 28, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};

} // namespace

// The image has static storage and is kEmptyImageSize bytes long; callers must not free or change
// it.
const uint8_t* CTdffData::EmptyImage()
{
    return kEmptyImage;
}

CTdffData::CTdffData()
{
    std::memset(m_szSignature, 0, sizeof m_szSignature);
    m_abVersion[0] = 1;
    m_abVersion[1] = 0;
}

CTdffData::~CTdffData()
{
    Clear();
}

// Brings the document back to its state without a directory. m_lEdit is left alone, so each Load
// sets it afterwards.
void CTdffData::Clear()
{
    m_usEndian = 0;
    m_abVersion[0] = 1;
    m_abVersion[1] = 0;
    std::memset(m_szSignature, 0, sizeof m_szSignature);
    if (m_pDirectory != nullptr) {
        m_pDirectory->Clear();
        delete m_pDirectory;
        m_pDirectory = nullptr;
    }
}

// Reads the header and then the root directory. The access must be at its start, and m_pDirectory
// must already exist. The order matters: the word has to be handed to the access before the root
// offset is read, because ReadInt32 converts by it.
TDFF_ERR_CODE CTdffData::LoadFrom(CTdffAccess* a)
{
    char sig[4] = {0, 0, 0, 0};
    if (TDFF_ERR_CODE rc = a->Read(sig, 4))
        return rc;
    // Kept before the check, so the bytes found remain in m_szSignature even when they are
    // rejected.
    std::memcpy(m_szSignature, sig, 4);
    if (std::memcmp(sig, "TDFF", 4) != 0)
        return TDFF_ERR_FILE_READ;
    uint8_t word[2] = {0, 0};
    if (TDFF_ERR_CODE rc = a->Read(word, 2))
        return rc;
    // The word that selects the byte order is itself always read low byte first, since no order is
    // known yet.
    m_usEndian = static_cast<uint16_t>(word[0] | word[1] << 8);
    a->SetEndian(m_usEndian);
    uint8_t version[2] = {0, 0};
    if (TDFF_ERR_CODE rc = a->Read(version, 2))
        return rc;
    const bool big = m_usEndian == TDFF_BIG_ENDIAN;
    // The two version bytes act as one 16-bit number with the major part on top. Little-endian
    // bytes 00 01 give major 1, minor 0; big-endian files store 01 00 for the same version.
    m_abVersion[0] = big ? version[0] : version[1];
    m_abVersion[1] = big ? version[1] : version[0];
    uint32_t root = 0;
    if (TDFF_ERR_CODE rc = a->ReadInt32(&root, 1))
        return rc;
    if (a->Seek(root) != 0)
        return TDFF_ERR_UNKNOWN;
    return m_pDirectory->Load(a);
}

// The old content is dropped first, so a failed load does not bring it back. The directory is
// created before the file is opened because its kind depends on edit, and LoadFrom fills it.
TDFF_ERR_CODE CTdffData::Load(const char* path, int32_t edit)
{
    return Guard([&]() -> TDFF_ERR_CODE {
        Clear();
        m_lEdit = edit;
        if (path == nullptr)
            return TDFF_ERR_PARAM;
        m_pDirectory = CDataFileDirectory::NewDataFileDirectory(path, edit);
        if (m_pDirectory == nullptr)
            return TDFF_ERR_ALLOC_MEM;
        AccessHolder h;
        h.access = CTdffAccess::Open(path, 6, 0);
        if (h.access == nullptr)
            return TDFF_ERR_FILE_OPEN;
        // Open returns a non-null object even if the file could not be opened, so both tests are
        // needed.
        if (!h.access->IsOpen())
            return TDFF_ERR_FILE_OPEN;
        return LoadFrom(h.access);
    });
}

TDFF_ERR_CODE CTdffData::Load(const void* buffer, uint32_t size, int32_t edit)
{
    return Guard([&]() -> TDFF_ERR_CODE {
        Clear();
        m_lEdit = edit;
        m_pDirectory = CDataFileDirectory::NewDataFileDirectory(buffer, size, edit);
        // The factory returns null both for bad arguments and for lack of memory, so the arguments
        // are looked at again to choose the error.
        if (m_pDirectory == nullptr)
            return buffer == nullptr || size == 0 ? TDFF_ERR_PARAM : TDFF_ERR_ALLOC_MEM;
        AccessHolder h;
        h.access = CTdffAccess::Open(const_cast<void*>(buffer), size, 6, 0);
        if (h.access == nullptr)
            return TDFF_ERR_ALLOC_MEM;
        return LoadFrom(h.access);
    });
}

// Writes a 12-byte header and then the root directory at 28, the mirror of LoadFrom. The access
// must already be set to the same word as m_usEndian, or the root offset would be stored in
// another order than the header announces.
TDFF_ERR_CODE CTdffData::WriteTo(CTdffAccess* a)
{
    if (TDFF_ERR_CODE rc = a->Write("TDFF", 4))
        return rc;
    const uint8_t word[2] = {uint8_t(m_usEndian), uint8_t(m_usEndian >> 8)};
    if (TDFF_ERR_CODE rc = a->Write(word, 2))
        return rc;
    const bool big = m_usEndian == TDFF_BIG_ENDIAN;
    const uint8_t version[2] = {big ? m_abVersion[0] : m_abVersion[1], big ? m_abVersion[1] : m_abVersion[0]};
    if (TDFF_ERR_CODE rc = a->Write(version, 2))
        return rc;
    const uint32_t root = 28;
    if (TDFF_ERR_CODE rc = a->WriteInt32(&root, 1))
        return rc;
    if (a->Seek(28) != 0)
        return TDFF_ERR_UNKNOWN;
    return m_pDirectory->Save(a);
}

TDFF_ERR_CODE CTdffData::Save(const char* path, uint16_t word)
{
    return Guard([&]() -> TDFF_ERR_CODE {
        // Only a document loaded with edit == 1 can be saved.
        if (m_lEdit != 1 || m_pDirectory == nullptr)
            return TDFF_ERR_NOTSUPPORT;
        if (path == nullptr)
            return TDFF_ERR_PARAM;
        // A regular file (or a new one) is replaced only once the whole document is written, so a failed
        // save leaves the previous file as it was. Anything else (a device, a pipe) is written in place.
        struct stat st;
        // lstat does not follow a symbolic link, so a link is not seen as a regular file. It is
        // written through in place, and the link itself survives.
        bool exists = ::lstat(path, &st) == 0;
        // errno is meaningful only when lstat failed. Any failure other than a missing file leads
        // to writing in place, where opening the target reports the problem.
        bool replace = exists ? S_ISREG(st.st_mode) : errno == ENOENT;
        std::string target = path;
        std::string temp;
        if (replace) {
            // Shared by all saves in the process, so that parallel saves try different names; the
            // process id separates other processes.
            static std::atomic<unsigned> s_counter{0};
            for (int attempt = 0; attempt < 100 && temp.empty(); ++attempt) {
                // The temporary file sits beside the target because rename can't move a file to
                // another file system.
                std::string name =
                    target + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(s_counter++);
                // O_EXCL makes creation fail if the name exists, so no other file is overwritten.
                // Only that case is tried again with the next number; other errors end the loop.
                int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
                if (fd >= 0) {
                    ::close(fd);
                    temp = name;
                } else if (errno != EEXIST) {
                    break;
                }
            }
            if (temp.empty())
                return TDFF_ERR_FILE_OPEN;
            // The new file takes over the permission bits of the one it replaces, which rename
            // would otherwise lose.
            if (exists)
                ::chmod(temp.c_str(), st.st_mode & 07777);
        }
        // Deletes the temporary file on any failure. It is declared before the access holder, so
        // the access is closed first and the file removed after that. With an in-place write the
        // path is empty and nothing is removed.
        struct TempRemover
        {
            std::string path;
            ~TempRemover()
            {
                if (!path.empty())
                    ::unlink(path.c_str());
            }
        } remover{temp};

        AccessHolder h;
        h.access = CTdffAccess::Open(replace ? temp.c_str() : path, 7, 0);
        if (h.access == nullptr || !h.access->IsOpen())
            return TDFF_ERR_FILE_OPEN;
        m_usEndian = word;
        h.access->SetEndian(word);
        if (TDFF_ERR_CODE rc = WriteTo(h.access))
            return rc;
        // Must come before the rename: buffered bytes may only be written now, and a failure here
        // has to keep the old file in place.
        if (TDFF_ERR_CODE rc = h.access->Close())
            return rc;
        if (replace) {
            if (::rename(temp.c_str(), path) != 0)
                return TDFF_ERR_FILE_WRITE;
            // The temporary name is gone after the rename, so there is nothing left to remove.
            remover.path.clear();
        }
        return 0;
    });
}

// Can be called with a null buffer to learn the size: needed is filled in before the buffer is
// checked, and the call then returns TDFF_ERR_INSUFFICENT_BUFFER. For a directory of 100 bytes
// needed is 128, and a capacity of 127 is refused.
TDFF_ERR_CODE CTdffData::Save(void* buffer, uint32_t capacity, uint32_t* needed, uint16_t word)
{
    return Guard([&]() -> TDFF_ERR_CODE {
        if (m_lEdit != 1 || m_pDirectory == nullptr)
            return TDFF_ERR_NOTSUPPORT;
        if (needed == nullptr)
            return TDFF_ERR_PARAM;
        uint32_t size = 0;
        if (TDFF_ERR_CODE rc = m_pDirectory->GetSize(&size))
            return rc;
        // Keeps size + 28 from wrapping in 32 bits, which would report a tiny size for a huge
        // document.
        if (size > 0xFFFFFFFFu - 28)
            return TDFF_ERR_UNKNOWN;
        *needed = size + 28;
        if (buffer == nullptr || capacity < *needed)
            return TDFF_ERR_INSUFFICENT_BUFFER;
        AccessHolder h;
        h.access = CTdffAccess::Open(buffer, capacity, 7, 0);
        if (h.access == nullptr)
            return TDFF_ERR_ALLOC_MEM;
        m_usEndian = word;
        h.access->SetEndian(word);
        return WriteTo(h.access);
    });
}

// Like the other queries below, this is answered by the directory and returns TDFF_ERR_NOTSUPPORT
// until a load has created one.
TDFF_ERR_CODE CTdffData::GetValue(const int32_t* path, uint32_t* type, uint32_t* count, void* buffer,
                                  uint32_t length, ENTRY_POINT* point)
{
    if (m_pDirectory == nullptr)
        return TDFF_ERR_NOTSUPPORT;
    return m_pDirectory->GetValue(path, type, count, buffer, length, point);
}

TDFF_ERR_CODE CTdffData::GetValueAll(const int32_t* path, std::vector<CEntryData>& values, ENTRY_POINT* point)
{
    if (m_pDirectory == nullptr)
        return TDFF_ERR_NOTSUPPORT;
    return m_pDirectory->GetValueAll(path, values, point);
}

TDFF_ERR_CODE CTdffData::GetValueAll(int32_t index, std::vector<CEntryData>& values, ENTRY_POINT* point)
{
    if (m_pDirectory == nullptr)
        return TDFF_ERR_NOTSUPPORT;
    return m_pDirectory->GetValueAll(index, values, point);
}

TDFF_ERR_CODE CTdffData::EnumTag(const int32_t* path, int32_t index, int32_t* tag, uint32_t* type,
                                 uint32_t* count, ENTRY_POINT* point)
{
    if (m_pDirectory == nullptr)
        return TDFF_ERR_NOTSUPPORT;
    return m_pDirectory->EnumTag(path, index, tag, type, count, point);
}

TDFF_ERR_CODE CTdffData::GetEntryCount(const int32_t* path, uint32_t* count, ENTRY_POINT* point)
{
    if (m_pDirectory == nullptr)
        return TDFF_ERR_NOTSUPPORT;
    return m_pDirectory->GetEntryCount(path, count, point);
}

TDFF_ERR_CODE CTdffData::GetEntryPoint(const int32_t* path, ENTRY_POINT* point)
{
    if (m_pDirectory == nullptr)
        return TDFF_ERR_NOTSUPPORT;
    return m_pDirectory->GetEntryPoint(path, point);
}

// Limited to edit mode because it gives out an entry of the directory itself, through which the
// document can be changed.
TDFF_ERR_CODE CTdffData::GetDirectoryEntry(const int32_t* path, CDirectoryEntry** entry)
{
    if (m_lEdit != 1 || m_pDirectory == nullptr)
        return TDFF_ERR_NOTSUPPORT;
    return m_pDirectory->GetDirectoryEntry(path, entry, nullptr);
}

TDFF_ERR_CODE CTdffData::SetValue(const int32_t* path, uint32_t type, uint32_t count, const void* bytes)
{
    if (m_lEdit != 1 || m_pDirectory == nullptr)
        return TDFF_ERR_NOTSUPPORT;
    return m_pDirectory->SetValue(path, type, count, bytes);
}

// ---- directory factory ----

CDataFileDirectory* CDataFileDirectory::NewDataFileDirectory(const char* path, int32_t edit)
{
    // The editable directory is not given the path, as its content comes from the Load call that
    // follows. The reading one is told its source here, and is discarded if it can't accept it.
    if (edit == 1)
        return new (std::nothrow) CDataFileDirectoryEdit();
    auto* dir = new (std::nothrow) CDataFileDirectoryRead();
    if (dir != nullptr && dir->SetFilename(path) != 0) {
        delete dir;
        return nullptr;
    }
    return dir;
}

CDataFileDirectory* CDataFileDirectory::NewDataFileDirectory(const void* buffer, uint32_t size, int32_t edit)
{
    // Checked for both kinds, so a null result can mean bad arguments; Load sorts out which it
    // was.
    if (buffer == nullptr || size == 0)
        return nullptr;
    if (edit == 1)
        return new (std::nothrow) CDataFileDirectoryEdit();
    auto* dir = new (std::nothrow) CDataFileDirectoryRead();
    if (dir != nullptr && dir->SetBuffer(buffer, size) != 0) {
        delete dir;
        return nullptr;
    }
    return dir;
}
