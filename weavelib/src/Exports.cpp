// The library's exported entry points: one guarded call each, the integer result.
#include "Api.h"
#include "Controller.h"

#include "lw/Export.h"
#include "lw/Guard.h"

namespace {
// Forwards the four entry points to the wl::Api functions through lw::Guarded, all with this one
// pair of codes. The calls that take an existing handle answer null with WL_ERR_PARAM before
// anything is forwarded.
constexpr lw::GuardCodes<int> kCodes{wl::WL_ERR_MEMORY, wl::WL_ERR_CHECK};
}

// Takes the address of a handle, not a handle; both pointers reach ApiInitialize as passed.
LW_EXPORT int WLIF_Initialize(void** handle, WL_INIT_PARAM_ST* param)
{
    return lw::Guarded<int>(kCodes, [&] { return wl::ApiInitialize(handle, param); });
}

LW_EXPORT int WLIF_DoWarpLace(void* handle, WL_DO_PARAM_ST* band)
{
    if (!handle)
        return wl::WL_ERR_PARAM;
    return lw::Guarded<int>(kCodes, [&] { return wl::ApiDoWarpLace(handle, band); });
}

LW_EXPORT int WLIF_MoveDown(void* handle, int lines, int position)
{
    if (!handle)
        return wl::WL_ERR_PARAM;
    return lw::Guarded<int>(kCodes, [&] { return wl::ApiMoveDown(handle, lines, position); });
}

LW_EXPORT int WLIF_Terminate(void* handle, int flag)
{
    if (!handle)
        return wl::WL_ERR_PARAM;
    return lw::Guarded<int>(kCodes, [&] { return wl::ApiTerminate(handle, flag); });
}
