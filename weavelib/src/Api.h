// The four interface calls on a controller handle; the exports wrap each in the exception guard.
#pragma once

#include "WLIF.h"

namespace wl {

int ApiInitialize(void** handle, WL_INIT_PARAM_ST* param);
int ApiDoWarpLace(void* handle, WL_DO_PARAM_ST* band);
int ApiMoveDown(void* handle, int lines, int position);
int ApiTerminate(void* handle, int flag);

} // namespace wl
