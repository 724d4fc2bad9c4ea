// Silent message handlers for libpng and libtiff.
#include "io/LibraryMessages.h"

#include <tiffio.h>

#include <cstdarg>

namespace CI {
namespace detail {

namespace {

void TiffSilent(const char*, const char*, va_list) {}

} // namespace

void PngErrorJump(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void PngIgnoreWarning(png_structp, png_const_charp) {}

void SilenceTiff()
{
    TIFFSetErrorHandler(TiffSilent);
    TIFFSetWarningHandler(TiffSilent);
}

} // namespace detail
} // namespace CI
