// Handle rules of the interface: creation on the first page, destruction on failure and at the end.
#include "Api.h"

#include "Controller.h"

#include <new>

namespace wl {

int ApiInitialize(void** handle, WL_INIT_PARAM_ST* param)
{
    if (!handle)
        return WL_ERR_PARAM;
    auto* controller = static_cast<CIRACModuleController*>(*handle);
    // A null *handle marks the first page. Later pages pass the stored handle back, so the
    // controller keeps its running job and loaded resources between them.
    if (!controller) {
        controller = new (std::nothrow) CIRACModuleController;
        if (!controller)
            return WL_ERR_MEMORY;
        *handle = controller;
    }
    controller->Log().SetLogPtr(param ? param->log : nullptr);
    controller->Log().TraceInitialize(param);
    // This starting value is what gets reported when Initialize runs out of memory, since the
    // catch block sets nothing.
    int code = WL_ERR_MEMORY;
    try {
        code = controller->Initialize(param);
    } catch (const std::bad_alloc&) {
        // The failed page leaves no controller behind, as for any other failure.
    }
    // A failure on a later page also deletes the controller, ending its job through the
    // destructor. CheckJob and StartJob rely on this, as they can fail with members half updated.
    if (code != WL_OK) {
        delete controller;
        *handle = nullptr;
        return code;
    }
    controller->Log().TraceResult(code);
    return code;
}

int ApiDoWarpLace(void* handle, WL_DO_PARAM_ST* band)
{
    if (!handle)
        return WL_ERR_PARAM;
    auto* controller = static_cast<CIRACModuleController*>(handle);
    controller->Log().TraceDoWarpLace(band);
    const int code = controller->DoWarpLace(band);
    controller->Log().TraceResult(code);
    return code;
}

int ApiMoveDown(void* handle, int lines, int position)
{
    if (!handle)
        return WL_ERR_PARAM;
    auto* controller = static_cast<CIRACModuleController*>(handle);
    controller->Log().TraceEntry("[WLIF_MoveDown]\n");
    const int code = controller->MoveDown(lines, position);
    controller->Log().TraceResult(code);
    return code;
}

int ApiTerminate(void* handle, int /*flag*/)
{
    if (!handle)
        return WL_ERR_PARAM;
    auto* controller = static_cast<CIRACModuleController*>(handle);
    controller->Log().TraceEntry("[WLIF_Terminate]\n");
    const int code = controller->Terminate();
    controller->Log().TraceResult(code);
    // The result is traced first because the log belongs to the controller. The caller's handle
    // can't be used after this.
    delete controller;
    return code;
}

} // namespace wl
