// ICC profile header facts and the device-link test.
#include "color/ProfileHeader.h"

#include "SafeFile.h"

#include <lcms2.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Reads an ICC profile into memory, takes the colour space, connection space, channel counts and
// description from its header and tags, and keeps them as plain members. Open does all the reading
// and releases the file and the lcms handle before it returns, so the getters work from the stored
// values and Close has nothing to release. Colour spaces are stored as ICC signatures and turned
// into small codes only when asked for, and the device-link test builds on such a code.
CProfileHeader::CProfileHeader()
{
    m_description[0] = '\0';
}

CProfileHeader::~CProfileHeader() = default;

// On success the caller owns *data and must release it with free. On a failure after the argument
// check the outputs are null and 0.
bool CProfileHeader::ReadProfileToMemory(const char* path, void** data, int* size)
{
    if (!path || !data || !size)
        return false;
    *data = nullptr;
    *size = 0;
    FILE* f = QXMosa::SafeFile::OpenInputStream(path);
    if (!f)
        return false;
    struct stat st;
    // An empty file or one beyond the profile size limit is refused.
    if (fstat(fileno(f), &st) != 0 || st.st_size <= 0 || st.st_size > kMaxProfileBytes) {
        std::fclose(f);
        return false;
    }
    size_t n = static_cast<size_t>(st.st_size);
    void* buf = std::malloc(n);
    if (!buf) {
        std::fclose(f);
        return false;
    }
    size_t got = std::fread(buf, 1, n, f);
    std::fclose(f);
    // A short read, for instance of a file that shrank after fstat, counts as failure, so a
    // partial profile is not returned.
    if (got != n) {
        std::free(buf);
        return false;
    }
    *data = buf;
    *size = static_cast<int>(n);
    return true;
}

bool CProfileHeader::Open(const char* path)
{
    void* data = nullptr;
    int size = 0;
    // If reading or parsing fails, the members keep the values of an earlier Open.
    if (!ReadProfileToMemory(path, &data, &size))
        return false;
    cmsHPROFILE h = cmsOpenProfileFromMem(data, static_cast<cmsUInt32Number>(size));
    if (!h) {
        std::free(data);
        return false;
    }
    m_colorSpace = cmsGetColorSpace(h);
    m_channel = static_cast<int>(cmsChannelsOf(cmsGetColorSpace(h)));
    m_pcs = cmsGetPCS(h);
    m_pcsChannel = static_cast<int>(cmsChannelsOf(cmsGetPCS(h)));
    m_description[0] = '\0';
    if (cmsIsTag(h, cmsSigProfileDescriptionTag)) {
        cmsUInt32Number n = cmsGetProfileInfoASCII(h, cmsInfoDescription, cmsNoLanguage, cmsNoCountry,
                                                   m_description, sizeof m_description);
        // A return of 0 means no text was obtained, so the description is emptied; without the tag
        // it is empty too.
        if (n == 0)
            m_description[0] = '\0';
        m_description[sizeof m_description - 1] = '\0';
    }
    cmsCloseProfile(h);
    // The bytes are freed only after the handle opened on them is closed.
    std::free(data);
    return true;
}

bool CProfileHeader::Close()
{
    return true;
}

// RGB gives 5 and CMYK 9, for example; a signature outside the table gives -1.
int CProfileHeader::ReplaceColorSpace(int signature) const
{
    static const struct
    {
        uint32_t sig;
        int code;
    } table[] = {
        {cmsSigXYZData, 0}, {cmsSigLabData, 1},  {cmsSigLuvData, 2},  {cmsSigYCbCrData, 3},
        {cmsSigYxyData, 4}, {cmsSigRgbData, 5},  {cmsSigGrayData, 6}, {cmsSigHsvData, 7},
        {cmsSigHlsData, 8}, {cmsSigCmykData, 9}, {cmsSigCmyData, 10},
    };
    for (const auto& e : table)
        if (e.sig == static_cast<uint32_t>(signature))
            return e.code;
    return -1;
}

int CProfileHeader::GetColorSpace() const
{
    return ReplaceColorSpace(static_cast<int>(m_colorSpace));
}
int CProfileHeader::GetChannel() const
{
    return m_channel;
}
int CProfileHeader::GetPCS() const
{
    return ReplaceColorSpace(static_cast<int>(m_pcs));
}
int CProfileHeader::GetPCSChannel() const
{
    return m_pcsChannel;
}
bool CProfileHeader::IsDLP() const
{
    // A device link has its output device space in the PCS field, so a link ending in CMYK passes
    // 9 to IsPCS, where a Lab profile passes 1.
    return !IsPCS(GetPCS());
}
const char* CProfileHeader::GetDescription() const
{
    return m_description;
}

bool CProfileHeader::IsDLP(const char* path)
{
    CProfileHeader header;
    // False also covers a file that cannot be read or parsed, so it does not prove an ordinary
    // profile.
    if (!header.Open(path))
        return false;
    return header.IsDLP();
}
