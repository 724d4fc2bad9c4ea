// JPEG loader on libjpeg. Fatal errors, and the warnings for data that ends early, longjmp back
// into small guarded functions that hold no C++ objects; no message is printed.
#include "io/JpegLoader.h"

#include "SafeFile.h"

#include "io/BandLimits.h"
#include "io/JpegMarkers.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include <jerror.h>

namespace CI {

namespace detail {

struct JpegErrorManager
{
    jpeg_error_mgr pub; // must stay first: the library sees only this part
    jmp_buf jump;
    bool endTolerated; // the file may end without its EOI marker (single Huffman scan)
    bool endSeen;      // the file has ended
};

// The decompressor, its error manager and the open file.
struct JpegDecoder
{
    jpeg_decompress_struct cinfo;
    JpegErrorManager err;
    jpeg_progress_mgr progress; // stops files with too many scans
    std::FILE* file;
    bool created;    // cinfo holds a decompressor
    bool headerRead; // header read and decompression started
};

} // namespace detail

namespace {

using detail::JpegDecoder;

// Memory the library may use for whole-image buffers (progressive and multi-scan files).
const long kMaxDecoderMemory = 1L << 30;
// Most scans a file may have: real progressive files use about ten; a file that repeats a scan
// thousands of times would keep the decoder busy for minutes.
const int kMaxScans = 100;

void ErrorExit(j_common_ptr cinfo)
{
    auto* err = reinterpret_cast<detail::JpegErrorManager*>(cinfo->err);
    longjmp(err->jump, 1);
}

// Called by the library while it reads the input: past the scan limit the file is refused.
void LimitScans(j_common_ptr cinfo)
{
    if (cinfo->is_decompressor && reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxScans)
        ErrorExit(cinfo);
}

// Warnings are counted silently; data that ends early ends the operation like an error, so a
// truncated file is not delivered padded with invented rows. A single Huffman scan may lack only
// its EOI marker: there the end of the file counts once the decoder needs bits that are missing.
// Multi-scan and arithmetic-coded files give no such sign, so for them any early end is an error.
// A scan whose data stops at a marker while rows are still due (a frame header claiming more rows
// than the scan holds) is refused the same way.
void EmitMessage(j_common_ptr cinfo, int level)
{
    if (level >= 0)
        return;
    auto* err = reinterpret_cast<detail::JpegErrorManager*>(cinfo->err);
    err->pub.num_warnings++;
    if (err->pub.msg_code == JWRN_JPEG_EOF) {
        err->endSeen = true;
        if (!err->endTolerated)
            ErrorExit(cinfo);
    } else if (err->pub.msg_code == JWRN_HIT_MARKER) {
        ErrorExit(cinfo);
    }
}

void OutputMessage(j_common_ptr) {}

void InstallErrorManager(JpegDecoder* d)
{
    d->cinfo.err = jpeg_std_error(&d->err.pub);
    d->err.pub.error_exit = ErrorExit;
    d->err.pub.emit_message = EmitMessage;
    d->err.pub.output_message = OutputMessage;
    d->err.endTolerated = false;
    d->err.endSeen = false;
}

bool StartsWithSoi(std::FILE* f)
{
    unsigned char soi[2];
    bool ok = std::fread(soi, 1, 2, f) == 2 && soi[0] == 0xFF && soi[1] == 0xD8;
    return std::fseek(f, 0, SEEK_SET) == 0 && ok;
}

// Creates the decompressor on the open file, reads the header and starts decompression.
bool StartGuarded(JpegDecoder* d)
{
    if (setjmp(d->err.jump))
        return false;
    if (!d->created) {
        jpeg_create_decompress(&d->cinfo);
        d->created = true;
        d->cinfo.mem->max_memory_to_use = kMaxDecoderMemory;
    }
    d->progress.progress_monitor = LimitScans;
    d->cinfo.progress = &d->progress;
    jpeg_stdio_src(&d->cinfo, d->file);
    for (int m = 0; m < 16; ++m)
        jpeg_save_markers(&d->cinfo, JPEG_APP0 + m, 0xFFFF);
    if (!StartsWithSoi(d->file))
        return false;
    if (jpeg_read_header(&d->cinfo, TRUE) != JPEG_HEADER_OK)
        return false;
    if (!jpeg_start_decompress(&d->cinfo))
        return false;
    d->err.endTolerated =
        !d->cinfo.progressive_mode && !d->cinfo.arith_code && !jpeg_has_multiple_scans(&d->cinfo);
    d->headerRead = true;
    return true;
}

// Ends or abandons the running decompression and destroys the decompressor.
void DestroyGuarded(JpegDecoder* d)
{
    if (!d->created)
        return;
    if (!setjmp(d->err.jump)) {
        if (d->headerRead && d->cinfo.output_scanline == d->cinfo.output_height)
            jpeg_finish_decompress(&d->cinfo);
    }
    jpeg_destroy_decompress(&d->cinfo);
    d->created = false;
    d->headerRead = false;
}

// Decodes skip rows into scan, then rows rows straight into out at lineSize intervals (a decoded
// row is exactly lineSize bytes).
bool ReadRowsGuarded(JpegDecoder* d, unsigned char* scan, long skip, unsigned char* out, long rows,
                     size_t lineSize)
{
    if (setjmp(d->err.jump))
        return false;
    JSAMPROW row = scan;
    for (long i = 0; i < skip; ++i) {
        if (jpeg_read_scanlines(&d->cinfo, &row, 1) != 1)
            return false;
    }
    for (long i = 0; i < rows; ++i) {
        row = out + static_cast<size_t>(i) * lineSize;
        if (jpeg_read_scanlines(&d->cinfo, &row, 1) != 1)
            return false;
    }
    return true;
}

} // namespace

CJpegLoader::CJpegLoader()
    : info(new (std::nothrow) TImageInfo), type(new (std::nothrow) TImageType),
      data(new (std::nothrow) CImageData)
{
    decoder = static_cast<JpegDecoder*>(std::calloc(1, sizeof(JpegDecoder)));
}

CJpegLoader::~CJpegLoader()
{
    Close();
    std::free(decoder);
    delete info;
    delete data;
    delete type;
    delete[] iccProfile;
}

bool CJpegLoader::Open(std::string const& path)
{
    Close();
    if (!decoder)
        return false;
    if (info)
        info->isInfo = false;
    nextRow = 0;
    InstallErrorManager(decoder);
    decoder->file = QXMosa::SafeFile::OpenInputStream(path.c_str());
    if (!decoder->file)
        return false;
    if (!StartGuarded(decoder)) {
        DestroyGuarded(decoder);
        return false;
    }
    if (info) {
        info->width = static_cast<long>(decoder->cinfo.output_width);
        info->height = static_cast<long>(decoder->cinfo.output_height);
        info->channelNum = decoder->cinfo.output_components;
        info->lineSize = info->channelNum * info->width;
    }
    return true;
}

bool CJpegLoader::Close()
{
    if (decoder) {
        DestroyGuarded(decoder);
        if (decoder->file) {
            std::fclose(decoder->file);
            decoder->file = nullptr;
        }
    }
    return true;
}

TImageType* CJpegLoader::GetImgType()
{
    return type;
}

TImageInfo* CJpegLoader::GetImgInfo()
{
    if (!info)
        return nullptr;
    if (info->isInfo)
        return info;
    return LoadInfo() ? info : nullptr;
}

CImageData* CJpegLoader::GetImgData(long firstRow, long rows)
{
    if (!data)
        return nullptr;
    return LoadData(firstRow, rows) ? data : nullptr;
}

unsigned char* CJpegLoader::GetICCProfile()
{
    return iccProfile;
}

int CJpegLoader::GetProfileSize()
{
    return profileSize;
}

bool CJpegLoader::LoadInfo()
{
    if (!decoder || !decoder->file || !decoder->headerRead || !info)
        return false;
    jpeg_decompress_struct& cinfo = decoder->cinfo;
    HandleEXIF(&cinfo);
    double resX = cinfo.X_density, resY = cinfo.Y_density;
    if (cinfo.density_unit == 2) {
        resX *= 2.54;
        resY *= 2.54;
    }
    int imageType = -1;
    switch (cinfo.out_color_space) {
    case JCS_CMYK:
        imageType = CMYK;
        break;
    case JCS_RGB:
        imageType = RGB;
        break;
    case JCS_GRAYSCALE:
        imageType = GRAY;
        break;
    default:
        break;
    }
    int expectedChannels = imageType == CMYK ? 4 : imageType == RGB ? 3 : 1;

    JOCTET* profile = nullptr;
    unsigned int length = 0;
    if (!read_icc_profile(&cinfo, &profile, &length) || length > static_cast<unsigned>(INT32_MAX))
        length = 0;
    // A rewind reads the same profile again: the copy handed out stays valid (and in place).
    bool same = iccProfile && length == static_cast<unsigned>(profileSize) &&
                std::memcmp(iccProfile, profile, length) == 0;
    if (!same) {
        delete[] iccProfile;
        iccProfile = length > 0 ? new (std::nothrow) unsigned char[length] : nullptr;
        profileSize = iccProfile ? static_cast<int>(length) : 0;
        if (iccProfile)
            std::memcpy(iccProfile, profile, length);
    }
    std::free(profile);
    if (imageType < 0 || cinfo.output_components != expectedChannels)
        return false;

    info->width = static_cast<long>(cinfo.output_width);
    info->height = static_cast<long>(cinfo.output_height);
    info->resX = resX;
    info->resY = resY;
    info->channelNum = cinfo.output_components;
    info->bitsPerSample = 8;
    info->lineSize = info->width * info->channelNum;
    info->type = imageType;
    info->isInfo = true;
    return true;
}

bool CJpegLoader::ReInit()
{
    if (!decoder || !decoder->file || !decoder->headerRead)
        return false;
    DestroyGuarded(decoder);
    nextRow = 0;
    if (info)
        info->isInfo = false;
    if (std::fseek(decoder->file, 0, SEEK_SET) != 0)
        return false;
    InstallErrorManager(decoder);
    if (!StartGuarded(decoder)) {
        DestroyGuarded(decoder);
        return false;
    }
    return LoadInfo();
}

bool CJpegLoader::LoadData(long firstRow, long rows)
{
    if (!info || !data || !info->isInfo || !decoder || !decoder->headerRead)
        return false;
    data->isData = false;
    if (firstRow < nextRow && !ReInit())
        return false;
    long n = detail::ClipBand(firstRow, rows, info->height);
    if (n <= 0)
        return false;
    long stride = ((info->width + 3) / 4 * 4) * info->channelNum;
    uint64_t bytes = 0;
    if (!detail::CheckedProduct(n, stride, detail::kMaxBandBytes, bytes))
        return false;
    data->FreeImgBuf();
    std::unique_ptr<unsigned char[]> out(new (std::nothrow) unsigned char[static_cast<size_t>(bytes)]);
    std::unique_ptr<unsigned char[]> scan(new (std::nothrow) unsigned char[static_cast<size_t>(stride) + 1]);
    if (!out || !scan)
        return false;
    // The rows fill the first n x lineSize bytes; the filler after them is zero.
    size_t used = static_cast<size_t>(n) * static_cast<size_t>(info->lineSize);
    std::memset(out.get() + used, 0, static_cast<size_t>(bytes) - used);
    if (!ReadRowsGuarded(decoder, scan.get(), firstRow - nextRow, out.get(), n,
                         static_cast<size_t>(info->lineSize))) {
        // The decompressor cannot go on after an error: the next band starts again.
        nextRow = info->height;
        return false;
    }
    if (info->type == CMYK) {
        unsigned char* p = out.get();
        for (uint64_t i = 0; i < bytes; ++i)
            p[i] = static_cast<unsigned char>(255 - p[i]);
    }
    data->AdoptImgBuf(out.release(), static_cast<unsigned long>(bytes));
    data->isData = true;
    nextRow = firstRow + n;
    return true;
}

} // namespace CI
