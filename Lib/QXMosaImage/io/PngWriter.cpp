// PNG writer on libpng: compression level 1, all filters, 128 KiB compression buffer.
#include "io/PngWriter.h"

#include "io/BandLimits.h"
#include "io/LibraryMessages.h"

#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <memory>
#include <new>

namespace CI {

namespace {

const VIREO_ERR_CODE kWriteFailed = 18;

png_uint_32 PixelsPerMetre(double dpi)
{
    double ppm = dpi / 25.4 * 1000;
    if (!(ppm > 0))
        return 0;
    if (ppm >= 4294967295.0)
        return 0xFFFFFFFFu;
    return static_cast<png_uint_32>(ppm);
}

struct PngHeaderOut
{
    png_uint_32 width;
    png_uint_32 height;
    int depth;
    int colorType;
    png_uint_32 ppmX;
    png_uint_32 ppmY;
};

bool WriteHeaderGuarded(png_structp png, png_infop hdr, std::FILE* f, PngHeaderOut const* h,
                        png_size_t* rowBytes)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_compression_buffer_size(png, 0x20000);
    png_init_io(png, f);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, hdr, h->width, h->height, h->depth, h->colorType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_pHYs(png, hdr, h->ppmX, h->ppmY, PNG_RESOLUTION_METER);
    png_write_info(png, hdr);
    *rowBytes = png_get_rowbytes(png, hdr);
    return true;
}

bool WriteRowsGuarded(png_structp png, unsigned char const* rows, long count, size_t lineSize)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    for (long i = 0; i < count; ++i)
        png_write_row(png, rows + static_cast<size_t>(i) * lineSize);
    return true;
}

bool WriteEndGuarded(png_structp png, png_infop hdr)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_write_end(png, hdr);
    return true;
}

} // namespace

CPngWriter::~CPngWriter()
{
    Close();
}

void CPngWriter::DestroyWriter()
{
    if (writer || header) {
        png_structp png = writer;
        png_infop hdr = header;
        png_destroy_write_struct(&png, hdr ? &hdr : nullptr);
    }
    writer = nullptr;
    header = nullptr;
}

bool CPngWriter::Open(std::string const& path)
{
    Close();
    rowsWritten = false;
    rowCount = 0;
    keepIncomplete = false;
    file = out.Open(path.c_str()) ? out.Stream() : nullptr;
    if (!file)
        out.Abandon();
    return file != nullptr;
}

bool CPngWriter::Close()
{
    bool ok = true;
    if (writer && header) {
        if (rowsWritten) {
            if (rowCount < rowsExpected)
                ok = false;
            if (!WriteEndGuarded(writer, header))
                ok = false;
        }
    }
    const bool complete = ok && rowsExpected > 0 && rowCount >= rowsExpected;
    DestroyWriter();
    if (file) {
        // The file replaces an older one only when complete (or when told to keep what it has).
        if (complete || keepIncomplete)
            ok = out.Commit() && ok;
        else
            out.Abandon();
        file = nullptr;
    }
    keepIncomplete = false;
    rowsWritten = false;
    rowCount = 0;
    rowsExpected = 0;
    return ok;
}

void CPngWriter::KeepWhenIncomplete()
{
    keepIncomplete = true;
}

bool CPngWriter::Write()
{
    return WriteInfo() && WriteData();
}

bool CPngWriter::SetImgType(TImageType* t)
{
    type = t;
    return true;
}

bool CPngWriter::SetImgInfo(TImageInfo* i)
{
    info = i;
    return true;
}

bool CPngWriter::SetImgData(CImageData* d)
{
    data = d;
    return true;
}

TImageType* CPngWriter::GetImgType()
{
    return type;
}

TImageInfo* CPngWriter::GetImgInfo()
{
    return info;
}

CImageData* CPngWriter::GetImgData()
{
    return data;
}

bool CPngWriter::SetICCProfile(void const* bytes, int size)
{
    iccProfile = bytes;
    profileSize = size;
    return true;
}

bool CPngWriter::WriteInfo()
{
    if (!info || !file)
        return false;
    if (!writer) {
        writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, detail::PngErrorJump,
                                         detail::PngIgnoreWarning);
        if (!writer)
            return false;
    }
    if (!header) {
        header = png_create_info_struct(writer);
        if (!header)
            return false;
    }
    static const int kColorTypes[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                      PNG_COLOR_TYPE_RGB_ALPHA};
    if (info->type < GRAY || info->type > RGBA)
        return false;
    // Sizes libpng cannot hold are library errors, as for any other header value it refuses.
    if (info->width <= 0 || info->height <= 0 || info->width > INT32_MAX || info->height > INT32_MAX)
        throw VIREO_ERR_CODE(kWriteFailed);
    // A row of lineSize bytes must hold what libpng reads for one row.
    uint64_t rowBits = 0;
    if (info->bitsPerSample > 0 &&
        detail::CheckedProduct(info->width, int64_t(info->type + 1) * info->bitsPerSample, UINT64_MAX / 2,
                               rowBits) &&
        (info->lineSize < 0 || static_cast<uint64_t>(info->lineSize) < (rowBits + 7) / 8))
        return false;
    PngHeaderOut h{static_cast<png_uint_32>(info->width),
                   static_cast<png_uint_32>(info->height),
                   info->bitsPerSample,
                   kColorTypes[info->type],
                   PixelsPerMetre(info->resX),
                   PixelsPerMetre(info->resY)};
    png_size_t rowBytes = 0;
    if (!WriteHeaderGuarded(writer, header, file, &h, &rowBytes))
        throw VIREO_ERR_CODE(kWriteFailed);
    rowsExpected = info->height;
    return true;
}

bool CPngWriter::WriteLineData(void* row)
{
    if (!writer || !header || !info || !row || rowCount >= info->height)
        return false;
    if (!WriteRowsGuarded(writer, static_cast<unsigned char const*>(row), 1,
                          static_cast<size_t>(info->lineSize)))
        throw VIREO_ERR_CODE(kWriteFailed);
    rowsWritten = true;
    ++rowCount;
    return true;
}

bool CPngWriter::WriteData()
{
    if (!writer || !header || !info || !data || !data->buffer)
        return false;
    uint64_t need = 0;
    if (rowCount != 0 || !detail::CheckedProduct(info->height, info->lineSize, UINT64_MAX, need) ||
        data->length < need)
        return false;
    if (!WriteRowsGuarded(writer, data->buffer, info->height, static_cast<size_t>(info->lineSize)))
        throw VIREO_ERR_CODE(kWriteFailed);
    rowsWritten = true;
    rowCount = info->height;
    return true;
}

} // namespace CI
