// Weave library double: the WLIF_* contract with a readable raster format. It writes fixed values
// where the weave library writes its page values back, sends one chunk per band line (v-position,
// inks, line bytes, the lines) and one at page end (see DoubleControl.h).
#include "DoubleCore.h"
#include "WLIF.h"
#include "lw/Export.h"

#include <cstring>
#include <new>
#include <vector>

namespace {

// Plays the weave library behind the WLIF_* exports. Initialize makes or reuses a controller,
// stores the raster callback in it and writes fixed values through the caller's value function;
// DoWarpLace then turns a band into chunks that go out through Send, and Terminate frees the
// controller. The entry points share g_core, which logs calls, can make a call return early with a
// code from Hit, and counts live controllers. A handle has to come from Initialize before the
// other calls can use it.
TdCore<TD_WL_ENTRIES> g_core;

constexpr int kErrParam = 0x0A000000;
constexpr int kErrMemory = 0x09000000;
constexpr int kErrModule = 0x7F200000;

struct WeaveController
{
    RASTER_OUT_FUNC out = nullptr;
    void* outParam = nullptr;
    int lines = 0; // lines of the running page
};

// The values the weave library computes at page start: one int into 2319 and 2320, (value, 1)
// into the raster-header parameters.
void WriteBack(GET_VALUE_FUNC fn, void* table)
{
    static const int kSingle[] = {2319, 2320};
    static const int kPairs[] = {2324, 2325, 2327, 2329, 2330, 2331, 2332, 2333, 2334, 2335, 2336, 2339};
    for (int id : kSingle) {
        void* p = nullptr;
        int size = 0, type = 0;
        // Writes only where the lookup reports at least one value of four bytes: 2319 gets 1440
        // and 2320 gets 720.
        if (fn(table, id, &p, &size, &type) >= 1 && p && size == 4)
            *static_cast<int*>(p) = id == 2319 ? 1440 : 720;
    }
    for (int id : kPairs) {
        void* p = nullptr;
        int size = 0, type = 0;
        // Two values are required because both slots are written; id 2324, for example, becomes
        // the pair (240, 1).
        if (fn(table, id, &p, &size, &type) >= 2 && p && size == 4) {
            static_cast<int*>(p)[0] = (id - 2300) * 10;
            static_cast<int*>(p)[1] = 1;
        }
    }
}

[[maybe_unused]] void Put32(std::vector<char>& b, size_t at, int v)
{
    // Low byte first whatever the host's byte order, so 0x0102 is stored as 02 01 00 00. The
    // unsigned cast keeps the shift well defined for negative values.
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<size_t>(i)] = static_cast<char>((static_cast<unsigned>(v) >> (8 * i)) & 0xFF);
}

[[maybe_unused]] int Send(WeaveController& w, const std::vector<char>& chunk)
{
    const int rc = w.out(w.outParam, chunk.data(), static_cast<int>(chunk.size()), 1);
    // Only the low byte of the callback's result counts, so a return of 0x100 is a failure too.
    return (rc & 0xFF) != 0 ? 0 : (kErrModule | 0x12D);
}

} // namespace

LW_EXPORT int QXRN_WL04R_Control(int op, int a, int b, int c, void* out)
{
    return g_core.Control(op, a, b, c, out);
}

LW_EXPORT int WLIF_Initialize(void** handle, WL_INIT_PARAM_ST* param)
{
    if (!handle || !param || !param->m_getValueFunc || !param->rasterOut)
        return kErrParam;
    g_core.Log(g_core.Call(TD_WL_INITIALIZE, *handle));
    WeaveController* w = static_cast<WeaveController*>(*handle);
    // A non-null handle is reused and not counted again, so *handle must be null or a live
    // controller on entry.
    if (!w) {
        w = new (std::nothrow) WeaveController;
        if (!w)
            return kErrMemory;
        ++g_core.live;
    }
    if (int code = g_core.Hit(TD_WL_INITIALIZE)) {
        // A reused controller is deleted here as well; nulling the handle keeps the caller from
        // terminating it a second time.
        delete w;
        --g_core.live;
        *handle = nullptr;
        return code;
    }
    w->out = param->rasterOut;
    w->outParam = param->rasterOutParam;
    w->lines = 0;
    WriteBack(param->m_getValueFunc, param->m_getValueParam);
    *handle = w;
    return 0;
}

LW_EXPORT int WLIF_DoWarpLace(void* handle, WL_DO_PARAM_ST* param)
{
    if (!handle)
        return kErrParam;
    if (!param)
        return kErrModule | 0x321;
    WeaveController& w = *static_cast<WeaveController*>(handle);
    TdCall call = g_core.Call(TD_WL_DOWARPLACE, handle);
    call.a[0] = param->startLine;
    call.a[1] = param->lineNum;
    call.a[2] = param->bPageEnd;
    g_core.Log(call);
    if (int code = g_core.Hit(TD_WL_DOWARPLACE))
        return code;
    // Page end without data sends the number of lines delivered since the last reset. A call that
    // carries data is handled as a band even when bPageEnd is set.
    if (param->bPageEnd && !param->data) {
        std::vector<char> chunk(6);
        chunk[0] = 'W';
        chunk[1] = 'E';
        Put32(chunk, 2, w.lines);
        // Reset before sending, so the next page starts at zero even if the callback refuses this
        // chunk.
        w.lines = 0;
        return Send(w, chunk);
    }
    // inkNum is tested before the modulo, which would otherwise divide by zero.
    if (!param->data || param->inkNum < 1 || param->size < 0 || param->size % param->inkNum != 0 ||
        param->lineNum < 0)
        return kErrModule | 0x322;
    // size spans one line of all inks: 24 bytes with 4 inks gives 6 bytes per ink.
    const int lineBytes = param->size / param->inkNum;
    std::vector<char> chunk(kWeaveLineHead +
                            static_cast<size_t>(lineBytes) * static_cast<size_t>(param->inkNum));
    for (int i = 0; i < param->lineNum; ++i) {
        chunk[0] = 'W';
        chunk[1] = 'L';
        Put32(chunk, 2, param->startLine + i);
        chunk[6] = static_cast<char>(param->inkNum & 0xFF);
        chunk[7] = static_cast<char>((param->inkNum >> 8) & 0xFF);
        Put32(chunk, 8, lineBytes);
        for (int k = 0; k < param->inkNum; ++k)
            std::memcpy(chunk.data() + kWeaveLineHead +
                            static_cast<size_t>(k) * static_cast<size_t>(lineBytes),
                        param->data + static_cast<int64_t>(i) * lineBytes +
                            static_cast<int64_t>(k) * param->inkOffset,
                        static_cast<size_t>(lineBytes));
        // The first refused line ends the band, and w.lines counts delivered lines only.
        if (int rc = Send(w, chunk))
            return rc;
        ++w.lines;
    }
    return 0;
}

LW_EXPORT int WLIF_MoveDown(void* handle, int, int)
{
    return handle ? 0 : kErrParam;
}

LW_EXPORT int WLIF_Terminate(void* handle, int)
{
    if (!handle)
        return kErrParam;
    g_core.Log(g_core.Call(TD_WL_TERMINATE, handle));
    delete static_cast<WeaveController*>(handle);
    --g_core.live;
    return 0;
}
