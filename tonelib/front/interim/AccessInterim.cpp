// Untraced engine access and a silent trace writer, built only while the engine's access library
// is absent from the tree; error messages still reach the log object.
#include "htaccess/TNKAccess.h"

#include "CLog.h"

#include <cstring>

// Starts without a log object, so error text handed to DumpErrSTR is dropped until SetLogPtr
// supplies one.
CHTDebugLog::CHTDebugLog() : m_log(nullptr), m_printerInkNum(0), m_sourceInkNum(0), m_depth(0)
{
    // A zero in the first byte makes each buffer a valid empty string; the bytes behind it stay
    // unset.
    m_baseName[0] = m_path[0] = m_line[0] = 0;
}
// Keeps the bare pointer and never deletes it here, so the log must outlive its use by DumpErrSTR.
void CHTDebugLog::SetLogPtr(CLog* log) { m_log = log; }
void CHTDebugLog::DumpErrSTR(const char* text)
{
    if (m_log)
        m_log->DumpErrSTR(text, nullptr);
}
void CHTDebugLog::SetInkNum(int p, int s) { m_printerInkNum = p; m_sourceInkNum = s; }
// A constant, in step with the empty DumpAPI_ bodies below: setting a log does not turn tracing
// on.
bool CHTDebugLog::IsTracing() const { return false; }
// From here to DumpBinaryFile the bodies are empty and read none of their pointers. The exported
// calls hand over output pointers unchecked, even after a failed call, so a body that reads them
// has to test for null first.
void CHTDebugLog::DumpAPI_Initialize(const HT_INIT_PARAM_ST*) {}
void CHTDebugLog::DumpAPI_StartPage(const int*) {}
void CHTDebugLog::DumpAPI_GetInkBufferSize(int, int) {}
void CHTDebugLog::DumpAPI_GetOutputBufferSize(int, int) {}
void CHTDebugLog::DumpAPI_GetProcessLine() {}
void CHTDebugLog::DumpAPI_GetInkOrder() {}
void CHTDebugLog::DumpAPI_GetVPosition() {}
void CHTDebugLog::DumpAPI_SetVPosition(int) {}
void CHTDebugLog::DumpAPI_GetUnprocessedLineNum() {}
void CHTDebugLog::DumpAPI_DoConvertColor(const HT_DO_PARAM_ST*) {}
void CHTDebugLog::DumpAPI_DoHalftone(const HT_DO_PARAM_ST*) {}
void CHTDebugLog::DumpAPI_Remaind() {}
void CHTDebugLog::DumpAPI_EndPage() {}
void CHTDebugLog::DumpAPI_Terminate() {}
void CHTDebugLog::DumpAPI_ReInitCheck() {}
void CHTDebugLog::DumpAPI_GetDoubleGamma() {}
void CHTDebugLog::DumpAPI_GetOutBufSizeInHtBuf() {}
void CHTDebugLog::DumpAPI_GetMsshtInfo() {}
void CHTDebugLog::DumpAPI_GetInkBufferSizeEnd(const unsigned*) {}
void CHTDebugLog::DumpAPI_GetOutputBufferSizeEnd(const unsigned*) {}
void CHTDebugLog::DumpAPI_GetProcessLineEnd(const int*) {}
void CHTDebugLog::DumpAPI_GetInkOrderEnd(const int*, signed char* const*) {}
void CHTDebugLog::DumpAPI_GetVPositionEnd(const int*) {}
void CHTDebugLog::DumpAPI_GetUnprocessedLineNumEnd(const int*) {}
void CHTDebugLog::DumpAPI_DoConvertColorEnd(const HT_DO_OUTPUT_ST*) {}
void CHTDebugLog::DumpAPI_DoHalftoneEnd(const HT_DO_OUTPUT_ST*) {}
void CHTDebugLog::DumpAPI_RemaindEnd(const HT_DO_OUTPUT_ST*) {}
void CHTDebugLog::DumpAPI_ReInitCheckEnd(const int*) {}
void CHTDebugLog::DumpAPI_GetDoubleGammaEnd(const int*, const int*) {}
void CHTDebugLog::DumpAPI_GetOutBufSizeInHtBufEnd(const int*, const int*) {}
void CHTDebugLog::DumpAPI_GetMsshtInfoEnd(const int*, const int*) {}
void CHTDebugLog::DumpAPI_ReturnCode(int) {}
void CHTDebugLog::DumpAPI_ReturnCode(int, int) {}
void CHTDebugLog::DumpAPI_ReturnCode() {}
void CHTDebugLog::DumpBinaryFile(const char*, const void*, int) {}

// This and the wrappers below forward to the TNK_ function of the same name with arguments and
// return code unchanged; CopyInkAount and Result do their work here.
int CTNKAccess::GetDefaultValue(_TNK_OPTION_INFO* o) { return TNK_GetDefaultValue(o); }
int CTNKAccess::CreateInstanceEx(TNK_HANDLE* out, const _TNK_IMAGE_INFO* i, const _TNK_HALFTONE_INFO* h,
                                 const _TNK_OPTION_INFO* o, const _TNK_CALLBACK_FUNC* c, int mode)
{
    return TNK_CreateInstanceEx(out, i, h, o, c, mode);
}
int CTNKAccess::SetValue(TNK_HANDLE inst, int kind, const void* v) { return TNK_SetValue(inst, kind, v); }
int CTNKAccess::StartJob(TNK_HANDLE inst) { return TNK_StartJob(inst); }
int CTNKAccess::StartPage(TNK_HANDLE inst, const int* sw) { return TNK_StartPage(inst, sw); }
int CTNKAccess::Halftone(TNK_HANDLE inst, uint8_t* const* out, int* gen, const void* const* in,
                         const uint8_t* const* intent, int hs, int ho, int vs, int vp)
{
    return TNK_Halftone(inst, out, gen, in, intent, hs, ho, vs, vp);
}
int CTNKAccess::ConvertColor(TNK_HANDLE inst, uint8_t* const* out, int* s, int* l, const void* const* in,
                             const uint8_t* const* intent, int hs, int ho, int vs, int vp)
{
    return TNK_ConvertColor(inst, out, s, l, in, intent, hs, ho, vs, vp);
}
int CTNKAccess::EndPage(TNK_HANDLE inst) { return TNK_EndPage(inst); }
int CTNKAccess::EndJob(TNK_HANDLE inst) { return TNK_EndJob(inst); }
void CTNKAccess::DeleteInstance(TNK_HANDLE inst) { TNK_DeleteInstance(inst); }
int CTNKAccess::GetOutputColorOrder(TNK_HANDLE inst, signed char* b) { return TNK_GetOutputColorOrder(inst, b); }
int CTNKAccess::GetDoubleGamma(TNK_HANDLE inst, int* a, int* b, int* c, int* d)
{
    return TNK_GetDoubleGamma(inst, a, b, c, d);
}
int CTNKAccess::GetErrorInfo(const char** text) { return TNK_GetErrorInfo(text); }
// Packs one byte out of every step input bytes into each output row. With step 4 and width 3,
// bytes 0, 4 and 8 of in[k] become bytes 0, 1 and 2 of out[k]. Width counts samples, so each
// output row needs width bytes.
void CTNKAccess::CopyInkAount(uint8_t* const* out, const uint8_t* const* in, int slots, int width, int step)
{
    for (int k = 0; k < slots; ++k) {
        // A null output slot belongs to an ink the caller does not want; BuildOutputTable leaves
        // such slots null.
        if (!out[k])
            continue;
        // Cleared before the input is tested, so a slot without input yields zero amounts instead
        // of stale bytes.
        std::memset(out[k], 0, static_cast<size_t>(width));
        if (!in[k])
            continue;
        // The cast comes before the multiplication, so the input index is formed in size_t and not
        // in int.
        for (int x = 0; x < width; ++x)
            out[k][x] = in[k][static_cast<size_t>(x) * step];
    }
}
int CTNKAccess::Result(int code) { return code; }
