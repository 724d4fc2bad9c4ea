// The tone library's exported entry points: each checks the handle, traces its arguments, makes one
// guarded call into the tone context, traces its outputs and result, and returns the result.
#include "HTModuleController.h"

#include "lw/Export.h"
#include "lw/Guard.h"

#include <new>

using htf::CHTModuleController;

namespace {

// Shared by every guard in this file, so the entry points agree on the codes reported for a failed
// operation.
constexpr lw::GuardCodes<int> kCodes{htf::HT_ERR_MEMORY, htf::HT_ERR_UNEXPECTED};

// An unchecked cast: the handle has to be one that HTIF_Initialize stored. Null stays null, which
// HTIF_Initialize uses to recognise a first call.
CHTModuleController* Context(void* handle)
{
    return static_cast<CHTModuleController*>(handle);
}

// One traced, guarded call: entry block, the operation, output block, result line.
template <class Entry, class Body, class Exit>
int Traced(CHTModuleController* c, Entry&& entry, Body&& body, Exit&& exit)
{
    // The trace is reached through the context, so the context must live until the return code is
    // traced. That is why callers delete it after Traced has returned, not inside the body.
    CHTDebugLog& t = c->Trace();
    entry(t);
    // The guard covers the body alone; entry and exit run outside it. The exit block runs whatever
    // the result, so it may be given output pointers that are null or were not written.
    const int rc = lw::Guarded<int, QxrnException>(kCodes, body);
    exit(t);
    t.DumpAPI_ReturnCode(rc);
    return rc;
}

// Exit block for calls that have no outputs to trace.
auto None = [](CHTDebugLog&) {};

} // namespace

// Creates a context when *handle is null and initializes the existing one again otherwise. Once
// the first check has passed, any failure ends with the context deleted and *handle null, even if
// the context existed before the call. Callers must therefore drop other copies of the handle
// after an error.
LW_EXPORT int HTIF_Initialize(void** handle, HT_INIT_PARAM_ST* param)
{
    if (!handle || !param)
        return htf::HT_ERR_PARAM;
    // The old value is read here, so the caller has to set *handle to null before the first call.
    CHTModuleController* c = Context(*handle);
    // Without its callback or table the block cannot be read, not even for the trace.
    if (!param->m_getValueFunc || !param->m_getValueParam) {
        // Deleting null does nothing, so this serves both a first call and a repeated one.
        lw::GuardedVoid<int>(kCodes, 0, [&] { delete c; });
        *handle = nullptr;
        return htf::HT_ERR_PARAM;
    }
    if (!c) {
        // The nothrow form turns a failed allocation into null. *handle was null already in this
        // branch, so it needs no reset.
        c = new (std::nothrow) CHTModuleController;
        if (!c)
            return htf::HT_ERR_MEMORY;
    }
    // Done ahead of the traced call, so the log is in place before the entry block and Initialize
    // run.
    c->SetLog(param->ht_log);
    const int rc = Traced(
        c, [&](CHTDebugLog& t) { t.DumpAPI_Initialize(param); }, [&] { return c->Initialize(param); }, None);
    // The handle is published only after success; a half-initialized context is removed here.
    if (rc) {
        lw::GuardedVoid<int>(kCodes, 0, [&] { delete c; });
        *handle = nullptr;
        return rc;
    }
    *handle = c;
    return 0;
}

LW_EXPORT int HTIF_StartPage(void* handle, int* sw)
{
    if (!handle)
        return htf::HT_ERR_PARAM;
    CHTModuleController* c = Context(handle);
    // The lambdas capture by reference, which holds because Traced runs them before it returns.
    return Traced(
        c, [&](CHTDebugLog& t) { t.DumpAPI_StartPage(sw); }, [&] { return c->StartPage(sw); }, None);
}

LW_EXPORT int HTIF_GetInkBufferSize(void* handle, unsigned* size, int lines, int inks)
{
    if (!handle)
        return htf::HT_ERR_PARAM;
    CHTModuleController* c = Context(handle);
    // A null size is not refused here: the context method returns HT_ERR_PARAM for it, and the
    // exit block still receives the null pointer. The same holds for the other size and position
    // queries.
    return Traced(
        c, [&](CHTDebugLog& t) { t.DumpAPI_GetInkBufferSize(lines, inks); },
        [&] { return c->GetInkBufferSize(size, lines, inks); },
        [&](CHTDebugLog& t) { t.DumpAPI_GetInkBufferSizeEnd(size); });
}

LW_EXPORT int HTIF_GetOutputBufferSize(void* handle, unsigned* size, int lines, int inks)
{
    if (!handle)
        return htf::HT_ERR_PARAM;
    CHTModuleController* c = Context(handle);
    return Traced(
        c, [&](CHTDebugLog& t) { t.DumpAPI_GetOutputBufferSize(lines, inks); },
        [&] { return c->GetOutputBufferSize(size, lines, inks); },
        [&](CHTDebugLog& t) { t.DumpAPI_GetOutputBufferSizeEnd(size); });
}

LW_EXPORT int HTIF_GetVPosition(void* handle, int* line)
{
    if (!handle)
        return htf::HT_ERR_PARAM;
    CHTModuleController* c = Context(handle);
    return Traced(
        c, [&](CHTDebugLog& t) { t.DumpAPI_GetVPosition(); }, [&] { return c->GetVPosition(line); },
        [&](CHTDebugLog& t) { t.DumpAPI_GetVPositionEnd(line); });
}

LW_EXPORT int HTIF_SetVPosition(void* handle, int line)
{
    if (!handle)
        return htf::HT_ERR_PARAM;
    CHTModuleController* c = Context(handle);
    return Traced(
        c, [&](CHTDebugLog& t) { t.DumpAPI_SetVPosition(line); }, [&] { return c->SetVPosition(line); },
        None);
}

LW_EXPORT int HTIF_GetUnprocessedLineNum(void* handle, int* lines)
{
    if (!handle)
        return htf::HT_ERR_PARAM;
    CHTModuleController* c = Context(handle);
    return Traced(
        c, [&](CHTDebugLog& t) { t.DumpAPI_GetUnprocessedLineNum(); },
        [&] { return c->GetUnprocessedLineNum(lines); },
        [&](CHTDebugLog& t) { t.DumpAPI_GetUnprocessedLineNumEnd(lines); });
}

LW_EXPORT int HTIF_DoConvertColor(void* handle, HT_DO_PARAM_ST* param, HT_DO_OUTPUT_ST* out)
{
    if (!handle)
        return htf::HT_ERR_PARAM;
    CHTModuleController* c = Context(handle);
    return Traced(
        c, [&](CHTDebugLog& t) { t.DumpAPI_DoConvertColor(param); },
        [&] { return c->DoConvertColor(param, out); },
        [&](CHTDebugLog& t) { t.DumpAPI_DoConvertColorEnd(out); });
}

LW_EXPORT int HTIF_DoHalftone(void* handle, HT_DO_PARAM_ST* param, HT_DO_OUTPUT_ST* out)
{
    if (!handle)
        return htf::HT_ERR_PARAM;
    CHTModuleController* c = Context(handle);
    // The false argument marks a normal band, for which DoHalftone insists on a parameter block.
    return Traced(
        c, [&](CHTDebugLog& t) { t.DumpAPI_DoHalftone(param); },
        [&] { return c->DoHalftone(param, out, false); },
        [&](CHTDebugLog& t) { t.DumpAPI_DoHalftoneEnd(out); });
}

LW_EXPORT int HTIF_Remaind(void* handle, HT_DO_OUTPUT_ST* out)
{
    if (!handle)
        return htf::HT_ERR_PARAM;
    CHTModuleController* c = Context(handle);
    // Shares DoHalftone with the band call: no parameter block and a true remainder flag make it
    // emit the lines still buffered. With nothing buffered it succeeds and reports zero lines.
    return Traced(
        c, [&](CHTDebugLog& t) { t.DumpAPI_Remaind(); }, [&] { return c->DoHalftone(nullptr, out, true); },
        [&](CHTDebugLog& t) { t.DumpAPI_RemaindEnd(out); });
}

LW_EXPORT int HTIF_EndPage(void* handle)
{
    if (!handle)
        return htf::HT_ERR_PARAM;
    CHTModuleController* c = Context(handle);
    return Traced(
        c, [&](CHTDebugLog& t) { t.DumpAPI_EndPage(); }, [&] { return c->EndPage(); }, None);
}

// Unlike the other entry points, a null handle counts as success. The context is deleted whatever
// its Terminate does, and 0 is returned. The handle arrives by value, so the caller's copy is not
// cleared and must not be used again.
LW_EXPORT int HTIF_Terminate(void* handle, HT_TERM_PARAM_ST*)
{
    if (!handle)
        return 0;
    CHTModuleController* c = Context(handle);
    // This reference points into the context, so the return line is traced before the delete.
    CHTDebugLog& t = c->Trace();
    t.DumpAPI_Terminate();
    lw::GuardedVoid<int>(kCodes, 0, [&] { c->Terminate(); });
    t.DumpAPI_ReturnCode();
    lw::GuardedVoid<int>(kCodes, 0, [&] { delete c; });
    return 0;
}

LW_EXPORT int HTIF_ReInitCheck(void* handle, HT_INIT_PARAM_ST* param, int* need)
{
    if (!handle)
        return htf::HT_ERR_PARAM;
    CHTModuleController* c = Context(handle);
    return Traced(
        c, [&](CHTDebugLog& t) { t.DumpAPI_ReInitCheck(); }, [&] { return c->ReInitCheck(param, need); },
        [&](CHTDebugLog& t) { t.DumpAPI_ReInitCheckEnd(need); });
}

LW_EXPORT int HTIF_GetDoubleGamma(void* handle, int count, int* dg0, int* dg255)
{
    if (!handle)
        return htf::HT_ERR_PARAM;
    CHTModuleController* c = Context(handle);
    return Traced(
        c, [&](CHTDebugLog& t) { t.DumpAPI_GetDoubleGamma(); },
        [&] { return c->GetDoubleGamma(count, dg0, dg255); },
        [&](CHTDebugLog& t) { t.DumpAPI_GetDoubleGammaEnd(dg0, dg255); });
}

LW_EXPORT int HTIF_GetOutBufSizeInHtBuf(void* handle, int* size, int* lines)
{
    if (!handle)
        return htf::HT_ERR_PARAM;
    CHTModuleController* c = Context(handle);
    return Traced(
        c, [&](CHTDebugLog& t) { t.DumpAPI_GetOutBufSizeInHtBuf(); },
        [&] { return c->GetOutBufSizeInHtBuf(size, lines); },
        [&](CHTDebugLog& t) { t.DumpAPI_GetOutBufSizeInHtBufEnd(size, lines); });
}

LW_EXPORT int HTIF_GetProcessLine(void* handle, int* lines)
{
    if (!handle)
        return htf::HT_ERR_PARAM;
    CHTModuleController* c = Context(handle);
    // Answered here without asking the context: 2 is the size of the line pair that Gather fills.
    // The explicit int return type lets the error constant and the literal 0 share one lambda.
    return Traced(
        c, [&](CHTDebugLog& t) { t.DumpAPI_GetProcessLine(); },
        [&]() -> int {
            if (!lines)
                return htf::HT_ERR_PARAM;
            *lines = 2;
            return 0;
        },
        [&](CHTDebugLog& t) { t.DumpAPI_GetProcessLineEnd(lines); });
}

LW_EXPORT int HTIF_GetInkOrder(void* handle, int* count, signed char** order)
{
    if (!handle)
        return htf::HT_ERR_PARAM;
    CHTModuleController* c = Context(handle);
    return Traced(
        c, [&](CHTDebugLog& t) { t.DumpAPI_GetInkOrder(); }, [&] { return c->GetInkOrder(count, order); },
        [&](CHTDebugLog& t) { t.DumpAPI_GetInkOrderEnd(count, order); });
}

LW_EXPORT int HTIF_GetMsshtInfo(void* handle, int* mssht, int* headNum)
{
    if (!handle)
        return htf::HT_ERR_PARAM;
    CHTModuleController* c = Context(handle);
    // Fixed answers again; the head count of 1 agrees with the outputHeadNum that the conversion
    // calls report. Both pointers are tested before either is written, so a refused call changes
    // nothing.
    return Traced(
        c, [&](CHTDebugLog& t) { t.DumpAPI_GetMsshtInfo(); },
        [&]() -> int {
            if (!mssht || !headNum)
                return htf::HT_ERR_PARAM;
            *mssht = 0;
            *headNum = 1;
            return 0;
        },
        [&](CHTDebugLog& t) { t.DumpAPI_GetMsshtInfoEnd(mssht, headNum); });
}
