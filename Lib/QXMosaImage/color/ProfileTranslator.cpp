// ICC colour transforms over lcms2.
#include "color/ProfileTranslator.h"

#include "QXMosaFile.h"
#include "color/ProfileHeader.h"

#include <lcms2.h>

#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

namespace CI {

// Defined here because the header only forward-declares it, which keeps lcms2 types away from the
// header's users. Each handle is owned by this struct's translator, and null marks an empty place;
// CreateTransform picks its kind of transform by which places are filled.
struct ProfileTranslator::State
{
    cmsHPROFILE source = nullptr;
    cmsHPROFILE proof = nullptr;
    cmsHPROFILE output = nullptr;
    cmsHTRANSFORM transform = nullptr;
};

namespace {

// One text per thread, so a failure in one job's thread does not overwrite another's message. It
// is not cleared on success: read it only after a call has failed.
thread_local std::string g_lastError;

void KeepLcmsMessage(cmsContext, cmsUInt32Number, const char* text)
{
    // Building a std::string from a null pointer is undefined, hence the fallback.
    g_lastError = text ? text : "";
}

// lcms2 prints nothing by default; keep its messages so failures can be explained.
void InstallLogHandler()
{
    // The lcms2 handler is global to the process, so the first translator built installs it for
    // all of them.
    static std::once_flag once;
    std::call_once(once, [] { cmsSetLogErrorHandler(KeepLcmsMessage); });
}

void Close(cmsHPROFILE& h)
{
    if (h) {
        cmsCloseProfile(h);
        h = nullptr;
    }
}

// Takes ownership of h. The old handle is closed first, so h must not be the handle already in
// place; a null h just empties the place.
void Replace(cmsHPROFILE& place, cmsHPROFILE h)
{
    Close(place);
    place = h;
}

cmsHPROFILE FromMemory(const void* bytes, int size)
{
    if (!bytes || size <= 0)
        return nullptr;
    return cmsOpenProfileFromMem(bytes, static_cast<cmsUInt32Number>(size));
}

// Read through the non-blocking input opener: a named pipe or device in place of a profile is refused
// at once instead of hanging the job in the library's own open.
cmsHPROFILE FromFile(const char* path)
{
    if (!path || !*path)
        return nullptr;
    std::vector<unsigned char> bytes;
    if (!ProfileTranslator::ReadProfileAndDecryptIfNeeded(path, bytes) || bytes.empty())
        return nullptr;
    // lcms2 copies the block when it opens a profile from memory, so the handle outlives the local
    // vector. The size fits an int because the reader refuses files above kMaxProfileBytes.
    return FromMemory(bytes.data(), static_cast<int>(bytes.size()));
}

} // namespace

// A failed allocation leaves m_state null instead of throwing; the methods that use it test for
// that first.
ProfileTranslator::ProfileTranslator() : m_state(new (std::nothrow) State)
{
    InstallLogHandler();
}

ProfileTranslator::~ProfileTranslator()
{
    if (m_state) {
        DeleteTransform();
        CloseProfile();
        delete m_state;
    }
}

unsigned int ProfileTranslator::ColorFormat(int code)
{
    switch (code) {
    case COLOR_FORMAT_GRAY_8:
        return TYPE_GRAY_8;
    case COLOR_FORMAT_GRAY_16:
        return TYPE_GRAY_16;
    case COLOR_FORMAT_RGB_8:
        return TYPE_RGB_8;
    case COLOR_FORMAT_RGB_16:
        return TYPE_RGB_16;
    case COLOR_FORMAT_CMYK_8:
        return TYPE_CMYK_8;
    case COLOR_FORMAT_CMYK_16:
        return TYPE_CMYK_16;
    case COLOR_FORMAT_GRAYA_8:
        return TYPE_GRAYA_8;
    case COLOR_FORMAT_RGBA_8:
        return TYPE_RGBA_8;
    case COLOR_FORMAT_5CH_8:
        return TYPE_CMYK5_8;
    default:
        // An unknown code is treated as 8-bit CMYK, four bytes per pixel, so the caller's buffers
        // must be laid out that way.
        return TYPE_CMYK_8;
    }
}

std::string ProfileTranslator::LastError()
{
    return g_lastError;
}

bool ProfileTranslator::OpenProfile(const char* source, const char* output, const char* proof)
{
    if (!m_state)
        return false;
    // Both places are replaced even when a file fails to open, so a failed call leaves no earlier
    // source or output behind.
    Replace(m_state->source, FromFile(source));
    Replace(m_state->output, FromFile(output));
    if (proof && *proof)
        Replace(m_state->proof, FromFile(proof));
    return m_state->source && m_state->output;
}

bool ProfileTranslator::OpenProfile(const void* sourceBytes, int sourceSize, const char* output,
                                    const char* proof)
{
    if (!m_state)
        return false;
    Replace(m_state->source, FromMemory(sourceBytes, sourceSize));
    Replace(m_state->output, FromFile(output));
    if (proof && *proof)
        Replace(m_state->proof, FromFile(proof));
    return m_state->source && m_state->output;
}

bool ProfileTranslator::OpenProfile(const void* sourceBytes, int sourceSize, const void* outputBytes,
                                    int outputSize, const void* proofBytes, int proofSize)
{
    if (!m_state)
        return false;
    // Unlike the overloads that take paths, a null pointer or zero size here keeps the profile
    // already in that place.
    if (sourceBytes && sourceSize)
        Replace(m_state->source, FromMemory(sourceBytes, sourceSize));
    if (outputBytes && outputSize)
        Replace(m_state->output, FromMemory(outputBytes, outputSize));
    if (proofBytes && proofSize)
        Replace(m_state->proof, FromMemory(proofBytes, proofSize));
    return m_state->source && m_state->output;
}

bool ProfileTranslator::OpenProfile(const void* linkBytes, int linkSize)
{
    if (!m_state)
        return false;
    if (linkBytes && linkSize)
        Replace(m_state->source, FromMemory(linkBytes, linkSize));
    // With the output empty, CreateTransform takes its single-profile branch, which a device link
    // needs.
    Close(m_state->output);
    Close(m_state->proof);
    return m_state->source != nullptr;
}

bool ProfileTranslator::CreateTransform(tag_COLOR_FORMAT in, tag_COLOR_FORMAT out, tag_E_INTENT intent)
{
    if (!m_state)
        return false;
    // The old transform goes first, so after a failure DoTransform refuses to run instead of using
    // outdated profiles.
    DeleteTransform();
    int i = static_cast<int>(intent);
    // Values outside 0 to 3, such as 4 or -1, become relative colorimetric.
    cmsUInt32Number ri = (i >= 0 && i <= 3) ? static_cast<cmsUInt32Number>(i) : INTENT_RELATIVE_COLORIMETRIC;
    if (!m_state->source)
        return false;
    // No copy-alpha flag is set, so lcms2 leaves extra channels in the output buffer unwritten;
    // callers carry alpha over themselves.
    const cmsUInt32Number flags = cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOCACHE;
    const cmsUInt32Number fin = ColorFormat(in);
    const cmsUInt32Number fout = ColorFormat(out);
    if (m_state->proof && m_state->output) {
        // Sent through the proof device and on to the output.
        cmsHPROFILE chain[4] = {m_state->source, m_state->proof, m_state->proof, m_state->output};
        // The proof profile appears twice because lcms2 goes into its device space with the first
        // entry and back out with the second.
        m_state->transform = cmsCreateMultiprofileTransform(chain, 4, fin, fout, ri, flags);
    } else if (m_state->output) {
        m_state->transform = cmsCreateTransform(m_state->source, fin, m_state->output, fout, ri, flags);
    } else {
        // A null output makes lcms2 use the source alone. The caller's intent is not used here.
        m_state->transform = cmsCreateTransform(m_state->source, fin, nullptr, fout, INTENT_PERCEPTUAL, 0);
    }
    return m_state->transform != nullptr;
}

bool ProfileTranslator::DoTransform(const void* in, void* out, long pixels)
{
    // The count is checked before the cast to 32 bits: 4294967297 pixels would otherwise wrap to
    // 1. Zero pixels is accepted and converts nothing.
    if (!m_state || !m_state->transform || !in || !out || pixels < 0 ||
        static_cast<unsigned long>(pixels) > UINT32_MAX)
        return false;
    cmsDoTransform(m_state->transform, in, out, static_cast<cmsUInt32Number>(pixels));
    return true;
}

// False only means there was nothing to delete. Clearing the pointer makes repeated calls
// harmless, so the destructor can run after an owner's own cleanup.
bool ProfileTranslator::DeleteTransform()
{
    if (!m_state || !m_state->transform)
        return false;
    cmsDeleteTransform(m_state->transform);
    m_state->transform = nullptr;
    return true;
}

bool ProfileTranslator::CloseProfile()
{
    if (!m_state)
        return true;
    Close(m_state->source);
    Close(m_state->output);
    Close(m_state->proof);
    return true;
}

// Bytes are returned exactly as stored in the file.
bool ProfileTranslator::ReadProfileAndDecryptIfNeeded(const std::string& path,
                                                      std::vector<unsigned char>& bytes)
{
    QXMosaFileIn f;
    if (!f.Open(path.c_str()))
        return false;
    const unsigned long size = f.GetSize();
    // Checked before the resize, so an oversized file costs no memory.
    if (size > static_cast<unsigned long>(kMaxProfileBytes))
        return false;
    bytes.resize(size);
    // An empty file counts as a successful read with no bytes; FromFile turns that case down
    // itself. A short read fails, although bytes has already been resized.
    return size == 0 || (f.Read(reinterpret_cast<char*>(bytes.data()), size) && f.ReadSize() == long(size));
}

} // namespace CI
