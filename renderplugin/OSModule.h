// Loading of the tone and weave libraries by path, with the plug-in bundle's Contents/Libraries
// folder as fallback, and their entry points bound by name.
#pragma once

#include "HTIF.h"
#include "WLIF.h"

#include <string>

class COSModuleBase
{
public:
    // The path is copied; a relative path is never opened as such (only its file name, from the
    // bundle's library folder).
    explicit COSModuleBase(const char* path);
    virtual ~COSModuleBase();
    COSModuleBase(const COSModuleBase&) = delete;
    COSModuleBase& operator=(const COSModuleBase&) = delete;

    // 0 loaded and bound, -1 the library did not load, -2 a required entry point is missing.
    virtual int Open() = 0;

    void* Load();
    void* GetAPIPointer(const char* name) const;
    // Path of the image holding the plug-in's code (handle null only), empty when unknown.
    static std::string GetModuleFileName(const void* handle);
    // <bundle>/Contents/Libraries for the plug-in's executable, empty when unknown.
    static std::string GetLibraryPath();
    const std::string& GetPath() const { return m_path; }
    void* GetHandle() const { return m_handle; }

private:
    void* m_handle = nullptr; // dlopen result
    std::string m_path;       // configured library path
};

class CHTModule : public COSModuleBase
{
public:
    using COSModuleBase::COSModuleBase;
    int Open() override;

    int Initialize(void** h, HT_INIT_PARAM_ST* p) { return m_Initialize(h, p); }
    int StartPage(void* h, void* sw) { return m_StartPage(h, static_cast<int*>(sw)); }
    int GetInkBufferSize(void* h, unsigned* s, int l, int i) { return m_GetInkBufferSize(h, s, l, i); }
    int GetOutputBufferSize(void* h, unsigned* s, int l, int i) { return m_GetOutputBufferSize(h, s, l, i); }
    int SetVPosition(void* h, int l) { return m_SetVPosition(h, l); }
    int GetUnprocessedLineNum(void* h, int* l) { return m_GetUnprocessedLineNum(h, l); }
    int DoConvertColor(void* h, HT_DO_PARAM_ST* p, HT_DO_OUTPUT_ST* o) { return m_DoConvertColor(h, p, o); }
    int DoHalftone(void* h, HT_DO_PARAM_ST* p, HT_DO_OUTPUT_ST* o) { return m_DoHalftone(h, p, o); }
    int Remaind(void* h, HT_DO_OUTPUT_ST* o) { return m_Remaind(h, o); }
    int EndPage(void* h) { return m_EndPage(h); }
    int Terminate(void* h, HT_TERM_PARAM_ST* p) { return m_Terminate(h, p); }
    int GetOutBufSizeInHtBuf(void* h, int* s, int* l) { return m_GetOutBufSizeInHtBuf(h, s, l); }
    int GetProcessLine(void* h, int* l) { return m_GetProcessLine(h, l); }
    int GetInkOrder(void* h, int* n, signed char** o) { return m_GetInkOrder(h, n, o); }
    int GetMsshtInfo(void* h, int* m, int* n) { return m_GetMsshtInfo(h, m, n); }

private:
    HTIF_INITIALIZE m_Initialize = nullptr;
    HTIF_STARTPAGE m_StartPage = nullptr;
    HTIF_GETINKBUFFERSIZE m_GetInkBufferSize = nullptr;
    HTIF_GETOUTPUTBUFFERSIZE m_GetOutputBufferSize = nullptr;
    HTIF_GETVPOSITION m_GetVPosition = nullptr;
    HTIF_SETVPOSITION m_SetVPosition = nullptr;
    HTIF_GETUNPROCESSEDLINENUM m_GetUnprocessedLineNum = nullptr;
    HTIF_DOCONVERTCOLOR m_DoConvertColor = nullptr;
    HTIF_DOHALFTONE m_DoHalftone = nullptr;
    HTIF_REMAIND m_Remaind = nullptr;
    HTIF_ENDPAGE m_EndPage = nullptr;
    HTIF_TERMINATE m_Terminate = nullptr;
    HTIF_REINITCHECK m_ReInitCheck = nullptr;
    HTIF_GETDOUBLEGAMMA m_GetDoubleGamma = nullptr;
    HTIF_GETOUTBUFSIZEINHTBUF m_GetOutBufSizeInHtBuf = nullptr;
    HTIF_GETPROCESSLINE m_GetProcessLine = nullptr;
    HTIF_GETINKORDER m_GetInkOrder = nullptr;
    HTIF_GETMSSHTINFO m_GetMsshtInfo = nullptr;
};

class CIRACModule : public COSModuleBase
{
public:
    using COSModuleBase::COSModuleBase;
    int Open() override;

    int Initialize(void** h, WL_INIT_PARAM_ST* p) { return m_Initialize(h, p); }
    int DoWarpLace(void* h, WL_DO_PARAM_ST* p) { return m_DoWarpLace(h, p); }
    int Terminate(void* h, int mode) { return m_Terminate(h, mode); }

private:
    WLIF_INITIALIZE m_Initialize = nullptr;
    WLIF_DOWARPLACE m_DoWarpLace = nullptr;
    WLIF_MOVEDOWN m_MoveDown = nullptr;
    WLIF_TERMINATE m_Terminate = nullptr;
};
