// Tone resource providers over the TDFF reader.
#include "htres/HTResource.h"

#include "tdff/TdffData.h"

#include <new>
#include <sys/stat.h>

namespace {

// Serves tone resources by id, opening and parsing the file anew for each read or size query. The
// controller picks a provider by resource number, and the engine's callbacks reach that provider
// through it. The regular provider reads one file; the custom-media provider first looks the id up
// in a list taken from the override file at Initialize, then reads from that file or from the
// regular one. Both end in the same two static readers, so buffers from either are allocated and
// freed alike. Initialize must come first, as it stores the paths and the id list.
bool LoadFile(CTdffData& doc, const char* path)
{
    return path && doc.Load(path, 0) == TDFF_ERR_SUCCESS;
}

// An entry holds at most the file's bytes: a declared count beyond them is damage, not a size to allocate.
bool FitsFile(const char* path, uint32_t count)
{
    struct stat st;
    return ::stat(path, &st) == 0 && static_cast<uint64_t>(count) <= static_cast<uint64_t>(st.st_size);
}

} // namespace

// ---- Regular provider -------------------------------------------------------------------------

uint8_t* CHTResourceRegular::ReadEntry(const char* path, int32_t directory, int32_t id, uint32_t* size)
{
    if (!size)
        return nullptr;
    try {
        CTdffData doc;
        if (!LoadFile(doc, path))
            return nullptr;
        const int32_t tags[] = {directory, id, -1};
        uint32_t type = 0, count = 0;
        // With no buffer this call only asks for type and count, so the insufficient-buffer answer
        // is as good as success here.
        TDFF_ERR_CODE rc = doc.GetValue(tags, &type, &count, nullptr, 0, nullptr);
        if (rc != TDFF_ERR_SUCCESS && rc != TDFF_ERR_INSUFFICENT_BUFFER)
            return nullptr;
        // Counts are elements: only byte entries give their byte count.
        if (CDirectoryEntry::GetTypeSize(type) != 1 || !FitsFile(path, count))
            return nullptr;
        // An empty entry gets a one-byte buffer, so its result is non-null with a size of 0,
        // unlike the null of a failure.
        auto* bytes = new uint8_t[count ? count : 1];
        uint32_t got = count;
        // The second read must deliver exactly the count announced by the first; otherwise the
        // buffer is dropped and *size stays untouched.
        if (doc.GetValue(tags, &type, &got, bytes, count, nullptr) != TDFF_ERR_SUCCESS || got != count) {
            delete[] bytes;
            return nullptr;
        }
        *size = count;
        return bytes;
    } catch (...) {
        // Exceptions, a failed allocation included, end here as null and do not reach the engine
        // through the callback.
        return nullptr;
    }
}

int32_t CHTResourceRegular::SizeEntry(const char* path, int32_t id, uint32_t* size)
{
    if (!size)
        return HTRES_ERR_PARAM;
    try {
        CTdffData doc;
        if (!LoadFile(doc, path))
            return HTRES_ERR_RESOURCE;
        const int32_t tags[] = {HTRES_DIR_RESOURCES, id, -1};
        uint32_t type = 0, count = 0;
        TDFF_ERR_CODE rc = doc.GetValue(tags, &type, &count, nullptr, 0, nullptr);
        // Applies the same one-byte type rule as ReadEntry, so the count can be reported as a byte
        // size.
        if ((rc != TDFF_ERR_SUCCESS && rc != TDFF_ERR_INSUFFICENT_BUFFER) ||
            CDirectoryEntry::GetTypeSize(type) != 1)
            return HTRES_ERR_RESOURCE;
        *size = count;
        return HTRES_OK;
    } catch (...) {
        return HTRES_ERR_UNEXPECTED;
    }
}

int32_t CHTResourceRegular::Initialize(const char* path, const char* /*folder*/)
{
    if (!path)
        return HTRES_ERR_PARAM;
    m_path = path;
    return HTRES_OK;
}

uint8_t* CHTResourceRegular::GetResource(int32_t id, uint32_t* size)
{
    return GetResource(HTRES_DIR_RESOURCES, id, size);
}

uint8_t* CHTResourceRegular::GetResource(int32_t directory, int32_t id, uint32_t* size)
{
    // An empty path is passed as null, which LoadFile refuses without calling the reader.
    // Initialize accepts an empty path, so the failure shows only at the first read.
    return ReadEntry(m_path.empty() ? nullptr : m_path.c_str(), directory, id, size);
}

void CHTResourceRegular::ReleaseResource(uint8_t* bytes)
{
    delete[] bytes;
}

int32_t CHTResourceRegular::GetResourceSize(int32_t id, uint32_t* size)
{
    return SizeEntry(m_path.empty() ? nullptr : m_path.c_str(), id, size);
}

// ---- Custom-media override -------------------------------------------------------------------

int32_t CAddMediaInfo::Initialize(const char* folder, int32_t number)
{
    if (!folder)
        return HTRES_ERR_PARAM;
    try {
        m_number = number;
        m_pathCtrl.Initialize(folder);
        std::string path;
        if (!m_pathCtrl.GetFilePath(number, 1, path) || path.size() > HTRES_MAX_PATH)
            return HTRES_ERR_RESOURCE;
        m_path = path;
        // The object is reused when the controller is initialised again, so ids from an earlier
        // override file must go before the new list is read.
        m_count = 0;
        for (int32_t& id : m_ids)
            id = -1;
        CTdffData doc;
        if (!LoadFile(doc, m_path.c_str()))
            return HTRES_ERR_RESOURCE;
        const int32_t dir[] = {HTRES_DIR_RESOURCES, -1};
        uint32_t n = 0;
        TDFF_ERR_CODE rc = doc.GetEntryCount(dir, &n, nullptr);
        // This answer counts as an override that replaces nothing: the list stays empty and every
        // id comes from the regular file.
        if (rc == TDFF_ERR_NOTSUPPORT)
            return HTRES_OK;
        // m_ids has ten slots, so a file with eleven entries is refused as a whole, not cut short.
        if (rc != TDFF_ERR_SUCCESS || n > HTRES_MAX_REPLACED)
            return HTRES_ERR_RESOURCE;
        for (uint32_t i = 0; i < n; ++i) {
            int32_t tag = 0;
            uint32_t type = 0, count = 0;
            rc = doc.EnumTag(dir, static_cast<int32_t>(i), &tag, &type, &count, nullptr);
            // The reader's own code is returned here, so callers can see values outside the HTRES
            // set.
            if (rc != TDFF_ERR_SUCCESS)
                return static_cast<int32_t>(rc);
            m_ids[i] = tag;
            m_count = static_cast<int>(i) + 1;
        }
        return HTRES_OK;
    } catch (const std::bad_alloc&) {
        return HTRES_ERR_NO_MEMORY;
    } catch (...) {
        return HTRES_ERR_UNEXPECTED;
    }
}

int CAddMediaInfo::IsReplaceID(int32_t id) const
{
    // The search stops at m_count, so the -1 in unused slots never matches a requested id.
    for (int i = 0; i < m_count; ++i)
        if (m_ids[i] == id)
            return 1;
    return 0;
}

int32_t CHTResourceAddMedia::Initialize(const char* path, const char* folder)
{
    if (!path || !folder)
        return HTRES_ERR_PARAM;
    m_folder = folder;
    int32_t rc = m_regular.Initialize(path, folder);
    if (rc != HTRES_OK)
        return rc;
    // The override file is opened here, so a missing one fails the set-up, whereas the regular
    // path is only stored.
    rc = m_info.Initialize(m_folder, m_number);
    if (rc != HTRES_OK)
        return rc;
    m_count = m_info.GetNumReplaceResource();
    return HTRES_OK;
}

uint8_t* CHTResourceAddMedia::GetResource(int32_t id, uint32_t* size)
{
    return GetResource(HTRES_DIR_RESOURCES, id, size);
}

uint8_t* CHTResourceAddMedia::GetResource(int32_t directory, int32_t id, uint32_t* size)
{
    if (!size)
        return nullptr;
    // The id alone picks the file, whatever the directory. A replaced id that cannot be read from
    // the override file gives null; there is no second try in the regular file.
    if (m_info.IsReplaceID(id))
        return CHTResourceRegular::ReadEntry(m_info.GetAddMediaRosourcePath(), directory, id, size);
    return m_regular.GetResource(directory, id, size);
}

void CHTResourceAddMedia::ReleaseResource(uint8_t* bytes)
{
    // Buffers from both files come from the new[] in ReadEntry, so one delete[] fits either
    // source.
    delete[] bytes;
}

int32_t CHTResourceAddMedia::GetResourceSize(int32_t id, uint32_t* size)
{
    // Must choose the file as GetResource does, or the size would describe another file's entry.
    if (m_info.IsReplaceID(id))
        return CHTResourceRegular::SizeEntry(m_info.GetAddMediaRosourcePath(), id, size);
    return m_regular.GetResourceSize(id, size);
}

// ---- Controller ---------------------------------------------------------------------------------

CHTResourceController::~CHTResourceController()
{
    // m_active only points at one of these two objects, so it is not deleted itself.
    delete m_regular;
    delete m_addMedia;
}

int32_t CHTResourceController::Initialize(int32_t number, const char* path, const char* folder)
{
    if (!path)
        return HTRES_ERR_PARAM;
    // The limit itself is still regular: 100000000 takes the first file only, 100000001 is custom
    // media.
    if (number > HTRES_CUSTOM_MEDIA_FIRST) {
        // The number has to be in place before Initialize below, which derives the override file's
        // name from it.
        if (!m_addMedia)
            m_addMedia = new (std::nothrow) CHTResourceAddMedia(number);
        else
            m_addMedia->SetNumber(number);
        m_active = m_addMedia;
    } else {
        if (!m_regular)
            m_regular = new (std::nothrow) CHTResourceRegular;
        m_active = m_regular;
    }
    if (!m_active)
        return HTRES_ERR_NO_MEMORY;
    return m_active->Initialize(path, folder);
}

uint8_t* CHTResourceController::GetResource(int32_t directory, int32_t id, uint32_t* size)
{
    return m_active ? m_active->GetResource(directory, id, size) : nullptr;
}

void CHTResourceController::ReleaseResource(uint8_t* bytes)
{
    // Release goes to the provider active now, which may not be the one that made the buffer; both
    // free the same way.
    if (m_active)
        m_active->ReleaseResource(bytes);
}

void* QxhtGetResource(void* user, uint32_t* size, int32_t id, int32_t /*kind*/)
{
    auto* ctrl = static_cast<CHTResourceController*>(user);
    if (!ctrl || !ctrl->Active())
        return nullptr;
    // The kind is ignored: the engine's requests go to the HTRES_DIR_RESOURCES directory.
    return ctrl->Active()->GetResource(id, size);
}

void QxhtFreeResource(void* user, void* bytes)
{
    auto* ctrl = static_cast<CHTResourceController*>(user);
    if (ctrl)
        ctrl->ReleaseResource(static_cast<uint8_t*>(bytes));
}
