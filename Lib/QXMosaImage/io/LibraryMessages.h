// Message handlers for libpng and libtiff that print nothing: standard output carries only the
// command replies, and a failure reaches the caller as a false or null result instead.
#pragma once

#include <png.h>

namespace CI {
namespace detail {

// libpng: an error jumps back to the setjmp of the guarded caller; warnings are dropped.
void PngErrorJump(png_structp png, png_const_charp message);
void PngIgnoreWarning(png_structp png, png_const_charp message);

// libtiff: installs error and warning handlers that print nothing (they are process-wide).
void SilenceTiff();

} // namespace detail
} // namespace CI
