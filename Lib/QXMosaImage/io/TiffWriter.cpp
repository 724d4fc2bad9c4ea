// TIFF writer on libtiff.
#include "io/TiffWriter.h"

#include "io/BandLimits.h"
#include "io/LibraryMessages.h"

#include <tiffio.h>
#include <unistd.h>

namespace CI {

CTiffWriter::~CTiffWriter()
{
    // A writer dropped without an explicit Close still finishes its file here: a complete image is
    // committed, an incomplete one abandoned. The outcome is lost, so callers who need it must
    // call Close themselves.
    Close();
}

bool CTiffWriter::Open(std::string const& path)
{
    // An earlier file has to be finished before the counter is reset, because Close compares
    // rowsWritten with rowsExpected to decide whether that file is kept.
    Close();
    detail::SilenceTiff();
    rowsWritten = 0;
    if (!out.Open(path.c_str()))
        return false;
    // libtiff closes what it is given: it gets its own descriptor of the temporary file.
    const int fd = ::dup(out.Descriptor());
    if (fd >= 0)
        handle = TIFFFdOpen(fd, path.c_str(), "wb");
    // On failure libtiff has not taken over the duplicate, so it is closed here; on success it
    // belongs to the handle and TIFFClose closes it.
    if (!handle) {
        if (fd >= 0)
            ::close(fd);
        out.Abandon();
    }
    return handle != nullptr;
}

bool CTiffWriter::Close()
{
    if (!handle)
        return true;
    // TIFFClose returns nothing, so flushing first is the way to learn that pending data or the
    // directory could not be written.
    bool ok = TIFFFlush(handle) == 1;
    if (rowsWritten < rowsExpected)
        ok = false;
    // Without a successful WriteInfo, rowsExpected is 0: Close can then return true, yet the
    // temporary file is abandoned and path stays untouched.
    const bool complete = ok && rowsExpected > 0;
    rowsExpected = 0;
    TIFFClose(handle);
    handle = nullptr;
    // The file replaces an older one only when complete.
    if (!complete) {
        out.Abandon();
        return ok;
    }
    return out.Commit();
}

bool CTiffWriter::Write()
{
    return WriteInfo() && WriteData();
}

bool CTiffWriter::SetImgType(TImageType* t)
{
    type = t;
    return true;
}

bool CTiffWriter::SetImgInfo(TImageInfo* i)
{
    info = i;
    return true;
}

bool CTiffWriter::SetImgData(CImageData* d)
{
    data = d;
    return true;
}

TImageType* CTiffWriter::GetImgType()
{
    return type;
}

TImageInfo* CTiffWriter::GetImgInfo()
{
    return info;
}

CImageData* CTiffWriter::GetImgData()
{
    return data;
}

int CTiffWriter::TiffTagPhotoMetoric()
{
    // A missing info counts as 0 channels and ends up as separated, like 2, 4 or more channels.
    int channels = info ? info->channelNum : 0;
    if (channels == 1)
        return PHOTOMETRIC_MINISWHITE;
    if (channels == 3)
        return PHOTOMETRIC_RGB;
    return PHOTOMETRIC_SEPARATED;
}

bool CTiffWriter::WriteInfo()
{
    // Samples per pixel is a 16-bit tag, hence the 0xFFFF limit; the size limits keep the casts to
    // uint32_t below lossless.
    if (!handle || !info || info->width < 1 || info->height < 1 || info->width > INT32_MAX ||
        info->height > INT32_MAX || info->channelNum < 1 || info->channelNum > 0xFFFF)
        return false;
    bool ok = TIFFSetField(handle, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(info->width)) &&
              TIFFSetField(handle, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(info->height)) &&
              TIFFSetField(handle, TIFFTAG_BITSPERSAMPLE, 8) &&
              TIFFSetField(handle, TIFFTAG_SAMPLESPERPIXEL, info->channelNum) &&
              TIFFSetField(handle, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(info->height)) &&
              TIFFSetField(handle, TIFFTAG_COMPRESSION, COMPRESSION_LZW) &&
              TIFFSetField(handle, TIFFTAG_PHOTOMETRIC, TiffTagPhotoMetoric()) &&
              TIFFSetField(handle, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
              TIFFSetField(handle, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH) &&
              TIFFSetField(handle, TIFFTAG_XRESOLUTION, 360.0f) &&
              TIFFSetField(handle, TIFFTAG_YRESOLUTION, 360.0f) &&
              TIFFSetField(handle, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) &&
              TIFFSetField(handle, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
    // This replaces the provisional strip height set above. It must come before the first
    // scanline, since libtiff fixes the strip layout once writing starts.
    if (!ok || !TIFFSetField(handle, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(handle, 8)))
        return false;
    rowsExpected = info->height;
    return true;
}

bool CTiffWriter::WriteLineData(void* row, long rowIndex, long)
{
    if (!handle || !info || !row || rowIndex < 0 || rowIndex >= info->height)
        return false;
    if (TIFFWriteScanline(handle, row, static_cast<uint32_t>(rowIndex), 0) < 0)
        return false;
    // Only rows libtiff accepted are counted, so one failed row leaves the count short and makes
    // Close abandon the file.
    ++rowsWritten;
    return true;
}

bool CTiffWriter::WriteData(void* row, long rowIndex, long unused)
{
    return WriteLineData(row, rowIndex, unused);
}

bool CTiffWriter::WriteData()
{
    // Rows may be padded but not short: 10 pixels of 3 channels need a lineSize of at least 30.
    if (!handle || !info || !data || !data->buffer || info->lineSize < info->width * info->channelNum)
        return false;
    uint64_t need = 0;
    if (!detail::CheckedProduct(info->height, info->lineSize, UINT64_MAX, need) || data->length < need)
        return false;
    for (long y = 0; y < info->height; ++y) {
        if (!WriteLineData(data->buffer + static_cast<size_t>(y) * info->lineSize, y, 0))
            return false;
    }
    return true;
}

} // namespace CI
