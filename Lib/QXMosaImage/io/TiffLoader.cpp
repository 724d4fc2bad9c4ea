// TIFF loader on libtiff: header checks, scanline bands, palette expansion, MinIsWhite inversion,
// un-premultiplied alpha and YCbCr through libtiff's RGBA reader.
#include "io/TiffLoader.h"

#include "SafeFile.h"

#include "io/BandLimits.h"
#include "io/LibraryMessages.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <unistd.h>

namespace CI {

namespace {

// Largest single allocation libtiff may make for one file (strip buffers, tag arrays).
const tmsize_t kMaxLibraryAlloc = tmsize_t(1) << 30;
// YCbCr rows decoded ahead of the band asked for (as 32-bit pixels while decoding).
const uint64_t kYCbCrCacheBytes = uint64_t(64) << 20;

// The sample count decides whether there is an alpha channel: RGB with 3 samples is RGB, with 4
// RGBA, and with 5 it is refused by -1. LoadInfo turns -1 into a failed header read.
int TypeFor(uint16_t photometric, uint16_t samples)
{
    switch (photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
        return samples == 1 ? GRAY : samples == 2 ? GRAY_ALPHA : -1;
    case PHOTOMETRIC_RGB:
        return samples == 3 ? RGB : samples == 4 ? RGBA : -1;
    case PHOTOMETRIC_PALETTE:
        return samples == 1 ? INDEXED : samples == 2 ? INDEXED_ALPHA : -1;
    case PHOTOMETRIC_SEPARATED:
        return samples == 4 ? CMYK : samples == 5 ? CMYK_ALPHA : -1;
    case PHOTOMETRIC_YCBCR:
        return samples == 3 ? YCBCR : -1;
    default:
        return -1;
    }
}

// Divides colour by alpha and scales to full, 255 or 65535 depending on T: colour 64 at alpha 128
// gives 64 * 255 / 128 = 127. The largest product, 65535 * 65535, still fits 32 bits.
template <typename T> void Unpremultiply(unsigned char* bytes, size_t pixels, uint32_t full)
{
    for (size_t p = 0; p < pixels; ++p) {
        T px[4];
        // Copied through a local array because the byte buffer promises no alignment for 16-bit
        // samples.
        std::memcpy(px, bytes + p * sizeof(px), sizeof(px));
        uint32_t a = px[3];
        // Zero alpha gives black and avoids the division. Limiting the colour to alpha keeps the
        // result within full: colour 200 at alpha 128 counts as 128 and gives 255.
        for (int c = 0; c < 3; ++c)
            px[c] = a == 0 ? 0 : static_cast<T>(std::min<uint32_t>(a, px[c]) * full / a);
        std::memcpy(bytes + p * sizeof(px), px, sizeof(px));
    }
}

} // namespace

// Failed allocations leave null pointers, which the loading methods test before use.
CTiffLoader::CTiffLoader()
    : info(new (std::nothrow) TImageInfo), type(new (std::nothrow) TImageType),
      data(new (std::nothrow) CImageData)
{
}

CTiffLoader::~CTiffLoader()
{
    Close();
    delete info;
    delete data;
    delete type;
}

bool CTiffLoader::Open(std::string const& path)
{
    Close();
    detail::SilenceTiff();
    if (info)
        info->isInfo = false;
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options)
        return false;
    // Has to be set before opening, because the limit is handed over with the open call.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxLibraryAlloc);
    // Never mapped ("m"): a file cut short while it is read would kill the process with SIGBUS.
    const int fd = QXMosa::SafeFile::OpenInput(path.c_str());
    if (fd >= 0)
        handle = TIFFFdOpenExt(fd, path.c_str(), "rm", options);
    // libtiff takes over the descriptor only when opening succeeds, and TIFFClose then closes it.
    // After a failure it still belongs to this method.
    if (fd >= 0 && !handle)
        ::close(fd);
    TIFFOpenOptionsFree(options);
    return handle != nullptr;
}

bool CTiffLoader::Close()
{
    if (handle) {
        TIFFClose(handle);
        handle = nullptr;
    }
    // No row has this number, so the next band starts from the top of its strip.
    nextScanline = -1;
    ycbcrFirst = -1;
    ycbcrRows = 0;
    // Swapping with an empty vector gives the memory back, which clear would not do.
    std::vector<unsigned char>().swap(ycbcrCache);
    redMap = greenMap = blueMap = nullptr;
    // The profile lies in memory that TIFFClose has just released.
    iccProfile = nullptr;
    profileSize = 0;
    return true;
}

TImageType* CTiffLoader::GetImgType()
{
    return type;
}

TImageInfo* CTiffLoader::GetImgInfo()
{
    if (!info)
        return nullptr;
    if (info->isInfo)
        return info;
    return LoadInfo() ? info : nullptr;
}

CImageData* CTiffLoader::GetImgData(long firstRow, long rows)
{
    if (!data)
        return nullptr;
    // A band marked as loaded is returned as it is, whatever rows are asked for; decoding happens
    // only while the flag is off.
    if (data->isData)
        return data;
    return LoadData(firstRow, rows) ? data : nullptr;
}

unsigned char* CTiffLoader::GetICCProfile()
{
    return iccProfile;
}

int CTiffLoader::GetProfileSize()
{
    return static_cast<int>(profileSize);
}

// Colour maps are 16-bit by the TIFF standard, but some files store 8-bit values in them. One
// entry above 255 in any of the three channels makes the whole map count as 16-bit.
int CTiffLoader::GetMapBit(int n, uint16_t const* red, uint16_t const* green, uint16_t const* blue)
{
    for (int i = 0; i < n; ++i) {
        if (red[i] > 255 || green[i] > 255 || blue[i] > 255)
            return 16;
    }
    return 8;
}

bool CTiffLoader::LoadInfo()
{
    if (!handle || !info)
        return false;
    uint16_t fillOrder = FILLORDER_MSB2LSB;
    if (TIFFGetFieldDefaulted(handle, TIFFTAG_FILLORDER, &fillOrder) && fillOrder == FILLORDER_LSB2MSB)
        return false;
    uint32_t width = 0, height = 0;
    float xRes = 0, yRes = 0;
    uint16_t unit = 0;
    // These tags are read without defaults, so a file that lacks its resolution or the unit is
    // refused.
    if (!TIFFGetField(handle, TIFFTAG_IMAGELENGTH, &height) ||
        !TIFFGetField(handle, TIFFTAG_IMAGEWIDTH, &width) ||
        !TIFFGetField(handle, TIFFTAG_XRESOLUTION, &xRes) ||
        !TIFFGetField(handle, TIFFTAG_YRESOLUTION, &yRes) ||
        !TIFFGetField(handle, TIFFTAG_RESOLUTIONUNIT, &unit))
        return false;
    // Turns dots per centimetre into dots per inch: 118 becomes about 299.7.
    if (unit == RESUNIT_CENTIMETER) {
        xRes *= 2.54f;
        yRes *= 2.54f;
    }
    uint16_t samples = 0, bits = 0;
    if (!TIFFGetField(handle, TIFFTAG_SAMPLESPERPIXEL, &samples) ||
        !TIFFGetField(handle, TIFFTAG_BITSPERSAMPLE, &bits))
        return false;
    // Only strip images in one plane can be read by scanline; float samples are not images here.
    uint16_t planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT;
    // The defaults apply when the tags are absent. Separate planes are harmless with a single
    // sample, as there is only one plane.
    TIFFGetFieldDefaulted(handle, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(handle, TIFFTAG_SAMPLEFORMAT, &format);
    if (TIFFIsTiled(handle) || (planar != PLANARCONFIG_CONTIG && samples > 1) ||
        format == SAMPLEFORMAT_IEEEFP)
        return false;
    uint64_t scanline = TIFFScanlineSize64(handle);
    // The upper bounds let line size and height be held in signed 32-bit values, so the casts to
    // long below lose nothing.
    if (scanline < 1 || scanline > static_cast<uint64_t>(INT32_MAX) || width < 1 || height < 1 ||
        height > static_cast<uint32_t>(INT32_MAX))
        return false;
    uint16_t photometric = 0;
    if (!TIFFGetField(handle, TIFFTAG_PHOTOMETRIC, &photometric))
        return false;
    int imageType = TypeFor(photometric, samples);
    if (imageType < 0)
        return false;
    // Delivered sample sizes: 1 bit only for gray, 8 bits for palette and YCbCr, else 8 or 16.
    bool palette = imageType == INDEXED || imageType == INDEXED_ALPHA;
    if (bits == 1 ? imageType != GRAY
                  : (bits != 8 && bits != 16) || ((palette || imageType == YCBCR) && bits != 8))
        return false;

    // For palette images this stays the stored line of indices, while LoadData delivers 3 or 4
    // bytes per pixel. A caller must not step through expanded rows with it.
    long lineSize = static_cast<long>(scanline);
    if (palette) {
        uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
        if (!TIFFGetField(handle, TIFFTAG_COLORMAP, &red, &green, &blue) || !red || !green || !blue)
            return false;
        try {
            // Copied because libtiff owns the originals and the scaling below overwrites values.
            // Only 8-bit palettes get this far, so each channel has 256 entries; they lie in order
            // red, green, blue.
            maps.assign(red, red + 256);
            maps.insert(maps.end(), green, green + 256);
            maps.insert(maps.end(), blue, blue + 256);
        } catch (std::bad_alloc const&) {
            return false;
        }
        // A 16-bit map (any entry above 255) is brought to 8 bits; an 8-bit one is kept.
        if (GetMapBit(256, maps.data(), maps.data() + 256, maps.data() + 512) == 16) {
            // 65535 / 257 is exactly 255, so the full 16-bit range maps onto the full 8-bit one;
            // 32896 becomes 128.
            for (auto& v : maps)
                v = static_cast<uint16_t>(v / 257);
        }
        // Set only after the last insert, which may move the vector's storage.
        redMap = maps.data();
        greenMap = maps.data() + 256;
        blueMap = maps.data() + 512;
    }
    if (imageType == YCBCR) {
        char message[1024];
        // Asks in advance whether the RGBA reader can handle the file, so that an unsupported one
        // fails with the header and not at the first band.
        if (!TIFFRGBAImageOK(handle, message))
            return false;
        // The stored scanline may hold subsampled chroma, so the size of the delivered RGB row
        // replaces it.
        lineSize = static_cast<long>(width) * 3;
    }
    uint32_t iccCount = 0;
    void* icc = nullptr;
    // The profile is optional; one that is empty or too large for GetProfileSize's int is ignored.
    if (TIFFGetField(handle, TIFFTAG_ICCPROFILE, &iccCount, &icc) && icc && iccCount > 0 &&
        iccCount <= static_cast<uint32_t>(INT32_MAX)) {
        iccProfile = static_cast<unsigned char*>(icc);
        profileSize = iccCount;
    }
    info->height = static_cast<long>(height);
    info->width = static_cast<long>(width);
    info->resX = xRes;
    info->resY = yRes;
    info->bitsPerSample = bits;
    info->channelNum = imageType == YCBCR ? 3 : samples;
    info->type = imageType;
    info->lineSize = lineSize;
    // Set last, so a description is reported as valid only when every check has passed.
    info->isInfo = true;
    return true;
}

// Consecutive bands continue the decoder where it stopped, and other bands pay for the rows
// between the strip's start and their own first row. It needs info->lineSize to be the stored
// scanline size, which holds for every type except YCbCr.
bool CTiffLoader::ReadScanlines(long firstRow, long n, unsigned char* out)
{
    // Most codecs cannot seek inside a strip: unless the band continues the last one read,
    // decode from the start of its strip and discard the rows before it.
    long start = firstRow;
    if (firstRow != nextScanline) {
        uint32_t rowsPerStrip = 0;
        TIFFGetFieldDefaulted(handle, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        // The tag's default is the largest 32-bit value and means a single strip, so anything
        // above the height counts as the whole image.
        long strip = rowsPerStrip == 0 || rowsPerStrip > static_cast<uint32_t>(info->height)
                         ? info->height
                         : static_cast<long>(rowsPerStrip);
        // With 16 rows per strip, a band at row 37 starts at 32 and discards rows 32 to 36.
        start = firstRow - firstRow % strip;
    }
    // Invalid until the band is complete, so that a failed read is never taken for a position to
    // continue from.
    nextScanline = -1;
    std::unique_ptr<unsigned char[]> skip;
    if (start < firstRow) {
        // One row is enough, since each discarded row overwrites the last.
        skip.reset(new (std::nothrow) unsigned char[static_cast<size_t>(info->lineSize)]);
        if (!skip)
            return false;
    }
    for (long row = start; row < firstRow; ++row) {
        if (TIFFReadScanline(handle, skip.get(), static_cast<uint32_t>(row), 0) < 0)
            return false;
    }
    for (long i = 0; i < n; ++i) {
        if (TIFFReadScanline(handle, out + static_cast<size_t>(i) * info->lineSize,
                             static_cast<uint32_t>(firstRow + i), 0) < 0)
            return false;
    }
    nextScanline = firstRow + n;
    return true;
}

bool CTiffLoader::ReadYCbCrToRGB(tiff* tif, long width, long height, long firstRow, long rows,
                                 unsigned char* out)
{
    if (!tif || width < 1 || firstRow < 0 || rows < 1 || firstRow + rows > height)
        return false;
    const size_t rgbLine = static_cast<size_t>(width) * 3;
    // The cache serves only a band that lies wholly inside its window. Empty, it starts at -1 with
    // 0 rows, so this test fails for any valid band.
    if (firstRow < ycbcrFirst || firstRow + rows > ycbcrFirst + ycbcrRows) {
        // libtiff decodes a strip from its top for every call: decode a window of many bands at once
        // (up to the cache budget) so that each row is decoded about once, not once per band.
        uint16_t hsub = 1, vsub = 1;
        TIFFGetFieldDefaulted(tif, TIFFTAG_YCBCRSUBSAMPLING, &hsub, &vsub);
        // A vertical factor outside 1 to 4 is replaced by 4, which is also a multiple of the
        // smaller usual factors 1 and 2.
        const long block = vsub >= 1 && vsub <= 4 ? vsub : 4;
        const long start = firstRow - firstRow % block; // chroma blocks stay whole
        // A width of 4096 takes 16384 bytes per row and gives 4096 rows. Very wide images may give
        // 0, and the next line then falls back to the band itself.
        const long budgetRows = static_cast<long>(kYCbCrCacheBytes / (static_cast<uint64_t>(width) * 4));
        // The window reaches at least the end of the band and at most the end of the image. For
        // height 10000, a band of 100 at row 5001, factor 2 and a budget of 4096, start is 5000
        // and count is min(5000, max(101, 4096)) = 4096.
        const long count = std::min(height - start, std::max(firstRow + rows - start, budgetRows));
        uint64_t rasterBytes = 0;
        if (!detail::CheckedProduct(static_cast<uint64_t>(width) * 4, count, detail::kMaxBandBytes,
                                    rasterBytes))
            return false;
        // The old window is given up before its bytes are overwritten; a failure further down
        // would otherwise leave the cache claiming rows it no longer holds.
        ycbcrFirst = -1;
        ycbcrRows = 0;
        try {
            ycbcrCache.resize(static_cast<size_t>(rasterBytes));
        } catch (const std::bad_alloc&) {
            return false;
        }
        char message[1024];
        TIFFRGBAImage img;
        // The 0 asks libtiff to carry on after read errors in the image data instead of stopping
        // at the first.
        if (!TIFFRGBAImageBegin(&img, tif, 0, message))
            return false;
        // Rows as stored, first row at the top of the raster.
        img.req_orientation = img.orientation;
        img.row_offset = static_cast<int>(start);
        uint32_t* raster = reinterpret_cast<uint32_t*>(ycbcrCache.data());
        int ok = TIFFRGBAImageGet(&img, raster, static_cast<uint32_t>(width), static_cast<uint32_t>(count));
        // Comes before the result is checked so that the image state is released in both cases.
        TIFFRGBAImageEnd(&img);
        if (!ok)
            return false;
        // Packed to R,G,B in place: each pixel moves to an offset no later than its own.
        unsigned char* rgb = ycbcrCache.data();
        const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(count);
        // The order has to be ascending: pixel 1 is read from bytes 4 to 7 and written to 3 to 5,
        // which touches only pixels already read. The copy in v is needed because pixel 0
        // overwrites its own bytes.
        for (size_t i = 0; i < pixels; ++i) {
            const uint32_t v = raster[i];
            rgb[3 * i] = static_cast<unsigned char>(TIFFGetR(v));
            rgb[3 * i + 1] = static_cast<unsigned char>(TIFFGetG(v));
            rgb[3 * i + 2] = static_cast<unsigned char>(TIFFGetB(v));
        }
        // Recorded only once the pixels are packed, and with the aligned start instead of
        // firstRow, so the offset below is right: row 5001 in a window from 5000 lies one RGB line
        // in.
        ycbcrFirst = start;
        ycbcrRows = count;
    }
    std::memcpy(out, ycbcrCache.data() + static_cast<size_t>(firstRow - ycbcrFirst) * rgbLine,
                static_cast<size_t>(rows) * rgbLine);
    return true;
}

// Reads the raw band, then divides out alpha, inverts MinIsWhite gray and expands the palette, and
// finally hands the buffer to data. GetImgInfo must have succeeded before, because types, sizes
// and colour maps come from there.
bool CTiffLoader::LoadData(long firstRow, long rows)
{
    if (!handle || !info || !data || !info->isInfo || rows < 1)
        return false;
    long n = detail::ClipBand(firstRow, rows, info->height);
    if (n <= 0)
        return false;
    bool palette = info->type == INDEXED || info->type == INDEXED_ALPHA;
    bool ycbcr = info->type == YCBCR;
    uint16_t photometric = 0;
    TIFFGetFieldDefaulted(handle, TIFFTAG_PHOTOMETRIC, &photometric);
    uint16_t extraCount = 0;
    uint16_t* extra = nullptr;
    // Only RGBA whose first extra sample is marked as associated alpha is converted; other alpha
    // is delivered as stored.
    bool associated = TIFFGetFieldDefaulted(handle, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) &&
                      extraCount > 0 && extra && extra[0] == EXTRASAMPLE_ASSOCALPHA &&
                      info->channelNum == 4 && info->type == RGBA;

    uint64_t readBytes = 0;
    long readLine = ycbcr ? info->width * 3 : info->lineSize;
    if (!detail::CheckedProduct(n, readLine, detail::kMaxBandBytes, readBytes) || readBytes == 0)
        return false;
    data->FreeImgBuf();
    // Held by a unique_ptr so that each early return below frees it.
    std::unique_ptr<unsigned char[]> band(new (std::nothrow) unsigned char[static_cast<size_t>(readBytes)]);
    if (!band)
        return false;
    bool ok = ycbcr ? ReadYCbCrToRGB(handle, info->width, info->height, firstRow, n, band.get())
                    : ReadScanlines(firstRow, n, band.get());
    if (!ok)
        return false;

    if (associated) {
        size_t pixels = static_cast<size_t>(n) * info->width;
        if (info->bitsPerSample == 8)
            Unpremultiply<uint8_t>(band.get(), pixels, 255);
        else if (info->bitsPerSample == 16)
            Unpremultiply<uint16_t>(band.get(), pixels, 65535);
        else
            return false;
    }
    if (photometric == PHOTOMETRIC_MINISWHITE) {
        // Gray samples are inverted so that 0 means black at any depth; alpha stays as it is.
        unsigned char* p = band.get();
        // Inverting byte by byte works at any depth: eight 1-bit pixels 0x0F become 0xF0, and the
        // 16-bit sample 0x1234 becomes 0xEDCB, which is 65535 minus it, with no borrow between
        // bytes.
        if (info->channelNum == 1) {
            for (uint64_t i = 0; i < readBytes; ++i)
                p[i] = static_cast<unsigned char>(255 - p[i]);
        } else {
            // Only 8 or 16 bits occur with two channels, so this is 1 or 2. For 16-bit samples,
            // pixel 3 has its gray in bytes 12 and 13, which are inverted, and its alpha in 14 and
            // 15, which are left alone.
            size_t sample = info->bitsPerSample / 8;
            size_t pixels = static_cast<size_t>(n) * info->width;
            for (size_t px = 0; px < pixels; ++px)
                for (size_t b = 0; b < sample; ++b)
                    p[px * 2 * sample + b] = static_cast<unsigned char>(255 - p[px * 2 * sample + b]);
        }
    }
    uint64_t resultBytes = readBytes;
    std::unique_ptr<unsigned char[]> expanded;
    if (palette) {
        int in = info->type == INDEXED_ALPHA ? 2 : 1;
        int outPixel = in == 2 ? 4 : 3;
        // The expanded band needs its own check because it is larger than the one read: 100 pixels
        // with alpha grow from 200 to 400 bytes a row.
        if (!detail::CheckedProduct(n, info->width * outPixel, detail::kMaxBandBytes, resultBytes))
            return false;
        expanded.reset(new (std::nothrow) unsigned char[static_cast<size_t>(resultBytes)]);
        if (!expanded)
            return false;
        for (long r = 0; r < n; ++r) {
            // Source rows are lineSize apart, expanded rows width times outPixel without padding.
            unsigned char const* src = band.get() + static_cast<size_t>(r) * info->lineSize;
            unsigned char* dst = expanded.get() + static_cast<size_t>(r) * info->width * outPixel;
            for (long x = 0; x < info->width; ++x) {
                // An 8-bit index cannot pass 255, so it stays inside the 256 entries of each map.
                unsigned index = src[x * in];
                // LoadInfo has brought the entries to 8 bits, so the cast drops nothing.
                dst[0] = static_cast<unsigned char>(redMap[index]);
                dst[1] = static_cast<unsigned char>(greenMap[index]);
                dst[2] = static_cast<unsigned char>(blueMap[index]);
                if (in == 2)
                    dst[3] = src[x * in + 1];
                dst += outPixel;
            }
        }
    }
    // Ownership of the delivered buffer moves to data. When the palette was expanded, the band of
    // indices is freed on return.
    data->AdoptImgBuf(expanded ? expanded.release() : band.release(),
                      static_cast<unsigned long>(resultBytes));
    return true;
}

} // namespace CI
