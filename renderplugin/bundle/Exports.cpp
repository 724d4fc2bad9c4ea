// The 26 exported entry points of the render plug-in bundle: check the handle, one guarded call
// into the instance, the main code of the result.
#include "BrambleHandle.h"
#include "QxrnGuard.h"
#include "lw/Export.h"

#include <new>

namespace {

// Fills whichever trace hook of Checked a call has no use for. Calls that trace only afterwards
// must name it, since the earlier hook comes first in the argument list.
void NoTrace(CBrambleHandle&) {}

// A checked entry point: the call's trace record before the operation (or after it, for calls
// that fill caller buffers), the operation, the return-code record.
template <class Body, class Before = void (*)(CBrambleHandle&), class After = void (*)(CBrambleHandle&)>
int Checked(void* handle, Body&& body, Before before = NoTrace, After after = NoTrace)
{
    // Without an instance there is neither a log nor a place for error details, so a null handle
    // leaves no trace at all.
    if (!handle)
        return QXRN_ERR_PARAM_NOT_SUPPORT;
    CBrambleHandle* h = static_cast<CBrambleHandle*>(handle);
    h->BeginCall();
    // The guard covers both trace hooks as well as the operation. If before throws, the operation
    // never runs and the call returns the exception's code.
    const int rc = h->Finish(QxrnGuarded([&] {
        before(*h);
        const int code = body(*h);
        // Runs for failing codes too, so a size query that answers 0x02000000 still gets its
        // record. The code waits in a local meanwhile.
        after(*h);
        return code;
    }));
    // A guard of its own, its result dropped: trouble while writing this record cannot change the
    // rc already decided.
    QxrnGuarded([&] {
        h->Log().DumpAPI_ReturnCode(rc);
        return 0;
    });
    return rc;
}

// A Prv entry: the operation and the kept error fields, without any trace record.
template <class Body> int Untraced(void* handle, bool clearMessage, Body&& body)
{
    if (!handle)
        return QXRN_ERR_PARAM_NOT_SUPPORT;
    CBrambleHandle* h = static_cast<CBrambleHandle*>(handle);
    // BeginCall drops the kept message. Entries that pass false leave the text of an earlier call
    // readable, while Finish below still replaces source and detail.
    if (clearMessage)
        h->BeginCall();
    return h->Finish(QxrnGuarded([&] { return body(*h); }));
}
} // namespace

// The callback travels as void* because its signature depends on spool_type: type 0 gets bytes and
// a length, type 1 a phase as well, types 2 and 3 ink planes. *pp_handle is written only on full
// success.
LW_EXPORT int QXRN_CreateInstance2(void** pp_handle, char* ini, int spool_type, void* callback, void* user)
{
    if (!pp_handle)
        return QXRN_ERR_PARAM_NOT_SUPPORT;
    // The nothrow form reports failed allocation as a null pointer, which the next test turns into
    // the memory code.
    CBrambleHandle* h = new (std::nothrow) CBrambleHandle;
    if (!h)
        return QXRN_ERR_MEMORY;
    const int rc = QxrnGuarded([&] { return h->CreateInstance2(ini, spool_type, callback, user); });
    if (rc) {
        // Creation failed: everything built so far goes, the caller's handle stays as it was.
        QxrnGuarded([&] {
            delete h;
            return 0;
        });
        // The instance that would keep the details is gone by now, so the word is reduced to its
        // main code directly instead of through Finish.
        return QxrnMainCode(rc);
    }
    h->Finish(0);
    // Creation is traced only after it succeeded, because the log is reached through the instance.
    // A failure while tracing does not undo the creation.
    QxrnGuarded([&] {
        h->Log().DumpAPI_CreateInstance2(ini, spool_type);
        h->Log().DumpAPI_ReturnCode(0);
        return 0;
    });
    *pp_handle = h;
    return 0;
}

LW_EXPORT int QXRN_CreateInstance(void** pp_handle, char* ini, QXRN_SPOOL_FUNC callback, void* user)
{
    // Type 0 is the spool type whose callback takes no phase, which fits QXRN_SPOOL_FUNC here.
    return QXRN_CreateInstance2(pp_handle, ini, 0, reinterpret_cast<void*>(callback), user);
}

// Deletes in three guarded steps: delete phase, return-code record, release. Each has its own
// guard, so a failure in one does not keep the next from running. The delete phase may still send
// data, so the caller's callback and user data must live until this returns.
LW_EXPORT int QXRN_DeleteInstance(void* handle)
{
    if (!handle)
        return QXRN_ERR_PARAM_NOT_SUPPORT;
    CBrambleHandle* h = static_cast<CBrambleHandle*>(handle);
    const int rc = QxrnGuarded([&] {
        h->Log().DumpAPI_DeleteInstance();
        return h->DeleteInstance();
    });
    // Must come before the delete, since the log belongs to the instance.
    QxrnGuarded([&] {
        h->Log().DumpAPI_ReturnCode(QxrnMainCode(rc));
        return 0;
    });
    // The instance is freed whatever the delete phase gave; the caller forgets the handle.
    QxrnGuarded([&] {
        delete h;
        return 0;
    });
    return QxrnMainCode(rc);
}

LW_EXPORT int QXRN_StartJob(void* handle)
{
    return Checked(
        handle, [](CBrambleHandle& h) { return h.StartJob(); },
        [](CBrambleHandle& h) { h.Log().DumpAPI_StartJob(); });
}

LW_EXPORT int QXRN_EndJob(void* handle)
{
    return Checked(
        handle, [](CBrambleHandle& h) { return h.EndJob(); },
        [](CBrambleHandle& h) { h.Log().DumpAPI_EndJob(); });
}

LW_EXPORT int QXRN_StartPage(void* handle, tagQXRN_BASE_INFO* base, int image_num, tagQXRN_IMAGE_INFO* images,
                             int conv_num, tagQXRN_CONVERT_INFO* convs)
{
    return Checked(
        handle, [&](CBrambleHandle& h) { return h.StartPage(base, image_num, images, conv_num, convs); },
        [&](CBrambleHandle& h) { h.Log().DumpAPI_StartPage(base, image_num, images, conv_num, convs); });
}

LW_EXPORT int QXRN_EndPage(void* handle, int terminate)
{
    return Checked(
        handle, [&](CBrambleHandle& h) { return h.EndPage(terminate); },
        [&](CBrambleHandle& h) { h.Log().DumpAPI_EndPage(terminate); });
}

LW_EXPORT int QXRN_BandOut(void* handle, int area_num, tagQXRN_AREA_INFO* areas, int bmp_num,
                           tagQXRN_BANDBMP_INFO* bmps)
{
    return Checked(
        handle, [&](CBrambleHandle& h) { return h.BandOut1(area_num, areas, bmp_num, bmps); },
        [&](CBrambleHandle& h) { h.Log().DumpAPI_BandOut(area_num, areas, bmp_num, bmps); });
}

LW_EXPORT int QXRN_BandOut2(void* handle, int area_num, tagQXRN_AREA_INFO* areas, int bmp_num,
                            tagQXRN_BANDBMP_INFO_2* bmps, unsigned flags)
{
    return Checked(
        handle, [&](CBrambleHandle& h) { return h.BandOut2(area_num, areas, bmp_num, bmps, flags); },
        [&](CBrambleHandle& h) {
            // The page's image list goes along because a band of this kind brings only plane
            // pointers, and the trace needs the page's channels to know how many to list.
            h.Log().DumpAPI_BandOut2(area_num, areas, bmp_num, bmps, h.Page().GetImageNum(),
                                     h.Page().GetImageInfo());
        });
}

LW_EXPORT int QXRN_HtBandOutIA(void* handle, int area_num, tagQXRN_AREA_INFO* areas, int bmp_num,
                               tagQXRN_BANDBMP_INFO_2* bmps, unsigned flags)
{
    return Checked(
        handle, [&](CBrambleHandle& h) { return h.HtBandOutIA(area_num, areas, bmp_num, bmps, flags); },
        [&](CBrambleHandle& h) {
            h.Log().DumpAPI_HtBandOutIA(area_num, areas, bmp_num, bmps, h.Page().GetImageNum(),
                                        h.Page().GetImageInfo());
        });
}

LW_EXPORT int QXRN_GetValue(void* handle, int param_id, void* value, int* value_num)
{
    // Taken before the call, because the operation overwrites *value_num with the real count. A
    // size query with 0 for a single value leaves 1 there, and the trace needs both numbers.
    const int capacity = value_num ? *value_num : 0;
    return Checked(
        handle, [&](CBrambleHandle& h) { return h.GetValueWriteBack(param_id, value, value_num); }, NoTrace,
        [&](CBrambleHandle& h) { h.TraceGetValue(param_id, value, capacity, value_num); });
}

LW_EXPORT int QXRN_SetValue(void* handle, int param_id, void* value, int value_num)
{
    return Checked(
        handle, [&](CBrambleHandle& h) { return h.SetValue(param_id, value, value_num); },
        [&](CBrambleHandle& h) { h.TraceSetValue(param_id, value, value_num); });
}

LW_EXPORT int QXRN_EnumPmIndex(void* handle, int* pm_index, int* data_num)
{
    return Checked(
        handle, [&](CBrambleHandle& h) { return h.EnumPmIndex(pm_index, data_num); }, NoTrace,
        [&](CBrambleHandle& h) { h.Log().DumpAPI_EnumPmIndex(pm_index, data_num); });
}

LW_EXPORT int QXRN_EnumPmInfoID(void* handle, int* param_id, int* data_num)
{
    return Checked(
        handle, [&](CBrambleHandle& h) { return h.EnumPmInfoID(param_id, data_num); }, NoTrace,
        [&](CBrambleHandle& h) { h.Log().DumpAPI_EnumPmInfoID(param_id, data_num); });
}

LW_EXPORT int QXRN_GetPmInfoValue(void* handle, int pmindex, int param_id, void* value, int* value_num)
{
    // Saved for the same reason as in QXRN_GetValue: afterwards *value_num may hold the count
    // needed instead of the room the caller gave.
    const int capacity = value_num ? *value_num : 0;
    return Checked(
        handle, [&](CBrambleHandle& h) { return h.GetPmInfoValue(pmindex, param_id, value, value_num); },
        NoTrace,
        [&](CBrambleHandle& h) { h.TraceGetPmInfoValue(pmindex, param_id, value, capacity, value_num); });
}

LW_EXPORT int QXRN_StartRepeatMode(void* handle)
{
    return Checked(
        handle, [](CBrambleHandle& h) { return h.StartRepeatMode(); },
        [](CBrambleHandle& h) { h.Log().DumpAPI_StartRepeatMode(); });
}

LW_EXPORT int QXRN_DoRepeat(void* handle)
{
    return Checked(
        handle, [](CBrambleHandle& h) { return h.DoRepeat(); },
        [](CBrambleHandle& h) { h.Log().DumpAPI_DoRepeat(); });
}

LW_EXPORT int QXRN_EndRepeatMode(void* handle)
{
    return Checked(
        handle, [](CBrambleHandle& h) { return h.EndRepeatMode(); },
        [](CBrambleHandle& h) { h.Log().DumpAPI_EndRepeatMode(); });
}

// Bypasses both wrappers: their BeginCall and Finish would replace the very fields to be read.
// Reading twice therefore gives the same details, and the query itself is not traced.
LW_EXPORT int QXRN_GetErrDetails(void* handle, int* source, int* detail, char** message)
{
    if (!handle)
        return QXRN_ERR_PARAM_NOT_SUPPORT;
    return static_cast<CBrambleHandle*>(handle)->GetErrDetails(source, detail, message);
}

LW_EXPORT int QXRN_PrvGetValue(void* handle, int id, void* value, int* value_num)
{
    return Untraced(handle, true,
                    [&](CBrambleHandle& h) { return h.PrvGetValueWriteBack(id, value, value_num); });
}

LW_EXPORT int QXRN_PrvSetValue(void* handle, int id, void* value, int value_num)
{
    return Untraced(handle, true, [&](CBrambleHandle& h) { return h.PrvSetValue(id, value, value_num); });
}

// Keeps the previous message but sets its own source and detail, as the false argument asks of
// Untraced.
LW_EXPORT int QXRN_PrvPrepareReqResource(void* handle)
{
    return Untraced(handle, false, [](CBrambleHandle& h) { return h.PrepareReqResource(); });
}

LW_EXPORT int QXRN_PrvReqResourece(void* handle, int index, unsigned char* buffer, int* size)
{
    return Untraced(handle, false, [&](CBrambleHandle& h) { return h.ReqResourece(index, buffer, size); });
}

// Takes no handle and so cannot alter any instance: the details of the call before it stay
// readable.
LW_EXPORT int QXRN_SetOutputBufferIA()
{
    return QXRN_ERR_PARAM_NOT_SUPPORT;
}

LW_EXPORT int QXRN_GetNozzleNoIA()
{
    return QXRN_ERR_PARAM_NOT_SUPPORT;
}

LW_EXPORT int QXRN_NozzleDataOutIA()
{
    return QXRN_ERR_PARAM_NOT_SUPPORT;
}
