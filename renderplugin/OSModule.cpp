// Library loading for the tone and weave bindings.
#include "OSModule.h"

#include <dlfcn.h>
#include <lw/OpenLibrary.h>

// Loads a library at run time and fills a table of function pointers from its exported names. Open
// in each derived class calls Load, which tries the configured absolute path and then the bundle's
// library folder, and binds the entry points. The forwarding methods call through the pointers
// without testing them, so they may be used only after Open has returned 0. The handle belongs to
// the object, and the pointers are invalid once the destructor has closed it.
COSModuleBase::COSModuleBase(const char* path) : m_path(path ? path : "") {}

COSModuleBase::~COSModuleBase()
{
    if (m_handle)
        dlclose(m_handle);
    m_handle = nullptr;
}

void* COSModuleBase::Load()
{
    // A repeated call returns the same handle, so the library is opened once and closed once.
    if (m_handle)
        return m_handle;
    if (m_path.empty())
        return nullptr;
    // Only an absolute path is opened as given: a relative one would be searched by the loader.
    if (m_path[0] == '/')
        m_handle = lw::OpenLibrary(m_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_handle)
        return m_handle;
    const std::string folder = GetLibraryPath();
    if (folder.empty())
        return nullptr;
    const size_t slash = m_path.rfind('/');
    // Keeps only the file name, along with its leading slash if there is one: both
    // "/opt/a/tone.dylib" and "tone.dylib" end up as folder + "/tone.dylib".
    const std::string candidate = folder + (slash == std::string::npos ? "/" + m_path : m_path.substr(slash));
    // RTLD_NOW makes unresolved symbols fail here and not at a later call; RTLD_LOCAL keeps the
    // library's symbols out of the lookup for libraries loaded afterwards.
    m_handle = lw::OpenLibrary(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    return m_handle;
}

void* COSModuleBase::GetAPIPointer(const char* name) const
{
    if (!m_handle || !name)
        return nullptr;
    return dlsym(m_handle, name);
}

std::string COSModuleBase::GetModuleFileName(const void* handle)
{
    // Only the plug-in's own image is ever asked for.
    if (handle)
        return std::string();
    Dl_info info{};
    // dladdr reports the image that contains the given address, so a function of this class leads
    // to the plug-in's file and not to the host program.
    if (dladdr(reinterpret_cast<void*>(&COSModuleBase::GetLibraryPath), &info) == 0 || !info.dli_fname)
        return std::string();
    return info.dli_fname;
}

std::string COSModuleBase::GetLibraryPath()
{
    std::string path = GetModuleFileName(nullptr);
    if (path.empty())
        return path;
    // Searches from the end, so an earlier folder of that name is not matched.
    // "/A.bundle/Contents/MacOS/A" is cut to "/A.bundle/Contents/" and becomes
    // "/A.bundle/Contents/Libraries".
    const size_t at = path.rfind("MacOS");
    if (at != std::string::npos)
        path.erase(at);
    return path + "Libraries";
}

namespace {
// The lookup is by name alone, so nothing checks that the slot's type fits the exported function;
// the declared types have to match the library. A missing name leaves the slot null.
template <class F> bool Bind(const COSModuleBase& m, F& slot, const char* name)
{
    slot = reinterpret_cast<F>(m.GetAPIPointer(name));
    return slot != nullptr;
}
} // namespace

int CHTModule::Open()
{
    if (!Load())
        return -1;
    // &= does not stop at the first failure, so every slot is looked up, and a single missing name
    // gives -2.
    bool ok = true;
    ok &= Bind(*this, m_Initialize, "HTIF_Initialize");
    ok &= Bind(*this, m_StartPage, "HTIF_StartPage");
    ok &= Bind(*this, m_GetInkBufferSize, "HTIF_GetInkBufferSize");
    ok &= Bind(*this, m_GetOutputBufferSize, "HTIF_GetOutputBufferSize");
    ok &= Bind(*this, m_GetVPosition, "HTIF_GetVPosition");
    ok &= Bind(*this, m_SetVPosition, "HTIF_SetVPosition");
    ok &= Bind(*this, m_GetUnprocessedLineNum, "HTIF_GetUnprocessedLineNum");
    ok &= Bind(*this, m_DoConvertColor, "HTIF_DoConvertColor");
    ok &= Bind(*this, m_DoHalftone, "HTIF_DoHalftone");
    ok &= Bind(*this, m_Remaind, "HTIF_Remaind");
    ok &= Bind(*this, m_EndPage, "HTIF_EndPage");
    ok &= Bind(*this, m_Terminate, "HTIF_Terminate");
    ok &= Bind(*this, m_ReInitCheck, "HTIF_ReInitCheck");
    ok &= Bind(*this, m_GetDoubleGamma, "HTIF_GetDoubleGamma");
    ok &= Bind(*this, m_GetOutBufSizeInHtBuf, "HTIF_GetOutBufSizeInHtBuf");
    ok &= Bind(*this, m_GetProcessLine, "HTIF_GetProcessLine");
    // Every page start asks for the ink order, so a library without it is refused here too.
    ok &= Bind(*this, m_GetInkOrder, "HTIF_GetInkOrder");
    ok &= Bind(*this, m_GetMsshtInfo, "HTIF_GetMsshtInfo");
    return ok ? 0 : -2;
}

int CIRACModule::Open()
{
    if (!Load())
        return -1;
    bool ok = true;
    ok &= Bind(*this, m_Initialize, "WLIF_Initialize");
    ok &= Bind(*this, m_DoWarpLace, "WLIF_DoWarpLace");
    ok &= Bind(*this, m_MoveDown, "WLIF_MoveDown");
    ok &= Bind(*this, m_Terminate, "WLIF_Terminate");
    // As with the tone library, -2 leaves the library loaded until the object is destroyed.
    return ok ? 0 : -2;
}
