// The shape of an exported C entry point of a bundle or shared library: C linkage, default
// visibility (everything else is hidden). Its body checks the handle, then makes one guarded call
// into a C++ object (lw/Guard.h).
#pragma once

#ifdef __cplusplus
#define LW_EXPORT extern "C" __attribute__((visibility("default")))
#else
#define LW_EXPORT __attribute__((visibility("default")))
#endif
