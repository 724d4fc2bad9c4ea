// File helpers and the PNG, JPEG, TIFF and BMP fixture writers.
#include "support/Fixtures.h"

#include "TestFiles.h"
#include "io/JpegMarkers.h"

#include <png.h>
#include <tiffio.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <stdexcept>

namespace fixtures {

// Builds the image files that tests read, and takes some of them apart again. The Write functions
// turn a spec into a PNG, JPEG or TIFF through the format's own library, while MakeBmp, MakeIcc
// and the record builders lay out the bytes by hand. Pattern and Gradient supply repeatable
// content. The WithSize functions take a finished file by value and change only the dimensions in
// its header, leaving the stored pixels as they were, so the two can disagree. Failures to create
// a file are thrown as std::runtime_error.
Bytes ReadFile(std::string const& path)
{
    const std::string data = lwtest::ReadFile(path);
    return Bytes(data.begin(), data.end());
}

void WriteFile(std::string const& path, Bytes const& bytes)
{
    if (!lwtest::WriteFile(path, std::string(bytes.begin(), bytes.end())))
        throw std::runtime_error("cannot write " + path);
}

// A linear congruential generator in wrapping 32-bit arithmetic, so a seed gives the same bytes on
// each platform. Seed 0 starts at x = 1, steps to 1103527590, and bits 16 to 23 of that give 198
// as the first byte.
Bytes Pattern(size_t n, uint32_t seed)
{
    Bytes b(n);
    uint32_t x = seed * 2654435761u + 1;
    for (auto& v : b) {
        x = x * 1103515245u + 12345u;
        // The low bits of such a generator repeat after very few steps, so the byte is taken from
        // higher up.
        v = static_cast<unsigned char>(x >> 16);
    }
    return b;
}

// Needs a size of at least 132, the 128-byte header plus the tag count, and a space of four
// characters, padded with blanks if shorter. Numbers are stored big-endian, as ICC requires. The
// bytes after 132 stay pattern data seeded with the size.
Bytes MakeIcc(size_t size, char const* space)
{
    Bytes b = Pattern(size, static_cast<uint32_t>(size));
    auto put32 = [&](size_t at, uint32_t v) {
        b[at] = static_cast<unsigned char>(v >> 24);
        b[at + 1] = static_cast<unsigned char>(v >> 16);
        b[at + 2] = static_cast<unsigned char>(v >> 8);
        b[at + 3] = static_cast<unsigned char>(v);
    };
    auto put4 = [&](size_t at, char const* s) { std::memcpy(&b[at], s, 4); };
    // Clears the pattern from the header, so that fields not set below read as zero.
    std::fill(b.begin(), b.begin() + 132, 0);
    put32(0, static_cast<uint32_t>(size));
    put32(8, 0x02100000);
    put4(12, "mntr");
    put4(16, space);
    put4(20, "XYZ ");
    put4(36, "acsp");
    put32(68, 0x0000F6D6);
    put32(72, 0x00010000);
    put32(76, 0x0000D32D);
    put32(128, 0); // no tags
    return b;
}

// Bits per row rounded up to whole bytes: 10 grey pixels of 1 bit give (10 + 7) / 8 = 2. Palette
// images take the default of one sample per pixel.
size_t PngRowBytes(PngSpec const& s)
{
    int channels = 1;
    switch (s.colorType) {
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        channels = 2;
        break;
    case PNG_COLOR_TYPE_RGB:
        channels = 3;
        break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        channels = 4;
        break;
    default:
        break;
    }
    return (static_cast<size_t>(s.width) * channels * s.bitDepth + 7) / 8;
}

// libpng does not allow its error handler to return. Throwing leaves the png call instead;
// ReadPngFacts turns that into false, WritePng lets it reach its caller.
static void ThrowError(png_structp, png_const_charp msg)
{
    throw std::runtime_error(msg);
}

static void IgnoreWarning(png_structp, png_const_charp) {}

// The samples must be packed as PNG stores them, rows of PngRowBytes bytes with no gap between
// them, since no packing or byte-swapping transform is set.
void WritePng(std::string const& path, PngSpec const& s)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        throw std::runtime_error("cannot create " + path);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, ThrowError, IgnoreWarning);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, s.width, s.height, s.bitDepth, s.colorType,
                 s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> pal;
    // Takes complete triples only: 7 palette bytes give 2 colours and the last byte is dropped.
    for (size_t i = 0; i + 2 < s.palette.size(); i += 3)
        pal.push_back(png_color{s.palette[i], s.palette[i + 1], s.palette[i + 2]});
    if (!pal.empty())
        png_set_PLTE(png, info, pal.data(), static_cast<int>(pal.size()));
    // The two forms of transparency: a list of alphas for palette entries, or below, a single grey
    // or RGB value that counts as transparent.
    if (!s.trnsAlpha.empty())
        png_set_tRNS(png, info, s.trnsAlpha.data(), static_cast<int>(s.trnsAlpha.size()), nullptr);
    if (s.trnsKey) {
        png_color_16 key{};
        key.gray = s.trnsGray;
        key.red = s.trnsRgb[0];
        key.green = s.trnsRgb[1];
        key.blue = s.trnsRgb[2];
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    if (s.ppmX || s.ppmY)
        png_set_pHYs(png, info, s.ppmX, s.ppmY, PNG_RESOLUTION_METER);
    if (!s.icc.empty())
        png_set_iCCP(png, info, "test", PNG_COMPRESSION_TYPE_BASE, s.icc.data(),
                     static_cast<png_uint_32>(s.icc.size()));
    // Writes the chunks that precede the pixels, so the palette, transparency, resolution and
    // profile must be set before this.
    png_write_info(png, info);
    size_t rowBytes = PngRowBytes(s);
    std::vector<png_bytep> rows(s.height);
    for (uint32_t y = 0; y < s.height; ++y)
        rows[y] = const_cast<png_bytep>(s.samples.data() + y * rowBytes);
    // Takes all rows at once because an Adam7 image goes over them several times; this call runs
    // those passes itself.
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

// Returns false if the file cannot be opened or libpng reports an error; out may then be partly
// filled. The pixels come in the file's own layout, as no transform is requested.
bool ReadPngFacts(std::string const& path, PngFacts& out)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, ThrowError, IgnoreWarning);
    png_infop info = png_create_info_struct(png);
    bool ok = true;
    try {
        png_init_io(png, f);
        png_read_info(png, info);
        int interlace = 0;
        png_get_IHDR(png, info, &out.width, &out.height, &out.bitDepth, &out.colorType, &interlace, nullptr,
                     nullptr);
        int unit = 0;
        out.hasPhys = png_get_pHYs(png, info, &out.ppmX, &out.ppmY, &unit) != 0;
        out.hasIccp = png_get_valid(png, info, PNG_INFO_iCCP) != 0;
        size_t rowBytes = png_get_rowbytes(png, info);
        out.pixels.assign(rowBytes * out.height, 0);
        for (uint32_t y = 0; y < out.height; ++y)
            png_read_row(png, out.pixels.data() + y * rowBytes, nullptr);
        // Reads on to the end chunk, so a file cut off after its pixels also gives false.
        png_read_end(png, nullptr);
    } catch (std::exception const&) {
        ok = false;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return ok;
}

// Interleaved samples that rise with x and y at a different rate per channel. The sum is taken
// modulo 256, halved and raised by 60, so values stay within 60 to 187. With width 4 and height 1,
// x = 2 in channel 1 gives 255 + 40 = 295, then 39, 19 and finally 79.
Bytes Gradient(uint32_t width, uint32_t height, int channels)
{
    Bytes b(static_cast<size_t>(width) * height * channels);
    size_t i = 0;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c)
                b[i++] = static_cast<unsigned char>((x * (c + 1) * 255 / (width ? width : 1) +
                                                     y * 255 / (height ? height : 1) / (c + 1) + c * 40) %
                                                        256 / 2 +
                                                    60);
    return b;
}

// libjpeg's own error_exit ends the process, and a replacement must not return either, so the
// formatted message is thrown.
static void JpegThrow(j_common_ptr cinfo)
{
    char msg[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, msg);
    throw std::runtime_error(msg);
}

void WriteJpeg(std::string const& path, JpegSpec const& s)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        throw std::runtime_error("cannot create " + path);
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    err.error_exit = JpegThrow;
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = s.width;
    cinfo.image_height = s.height;
    cinfo.input_components = s.components;
    cinfo.in_color_space = s.components == 1 ? JCS_GRAYSCALE : s.components == 4 ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 100, TRUE);
    // For RGB input the defaults set above halve the chroma resolution; factors of 1 keep each
    // component at full size. This has to follow jpeg_set_defaults, which would overwrite it.
    for (int c = 0; c < cinfo.num_components; ++c) {
        cinfo.comp_info[c].h_samp_factor = 1;
        cinfo.comp_info[c].v_samp_factor = 1;
    }
    if (s.progressive)
        jpeg_simple_progression(&cinfo);
    std::vector<jpeg_scan_info> scans;
    // One scan holds the first coefficient of all components, then each of the other 63
    // coefficients gets a scan per component: 1 + 3 * 63 = 190 scans for three components. This
    // replaces the script set by progressive.
    if (s.scanPerCoefficient) {
        jpeg_scan_info dc = {};
        dc.comps_in_scan = cinfo.num_components;
        for (int c = 0; c < cinfo.num_components; ++c)
            dc.component_index[c] = c;
        scans.push_back(dc);
        for (int c = 0; c < cinfo.num_components; ++c)
            for (int k = 1; k < 64; ++k) {
                jpeg_scan_info ac = {};
                // A progressive scan of coefficients other than the first may hold only one
                // component.
                ac.comps_in_scan = 1;
                ac.component_index[0] = c;
                ac.Ss = ac.Se = k;
                scans.push_back(ac);
            }
        // The pointer is taken after the last push_back, which could move the array, and the
        // vector must live until compression finishes.
        cinfo.scan_info = scans.data();
        cinfo.num_scans = static_cast<int>(scans.size());
    }
    cinfo.write_JFIF_header = s.jfif ? TRUE : FALSE;
    cinfo.density_unit = static_cast<UINT8>(s.densityUnit);
    cinfo.X_density = s.xDensity;
    cinfo.Y_density = s.yDensity;
    jpeg_start_compress(&cinfo, TRUE);
    // libjpeg accepts extra markers only between jpeg_start_compress and the first scanline; the
    // profile goes in the same place.
    for (auto const& m : s.markers)
        jpeg_write_marker(&cinfo, m.first, m.second.data(), static_cast<unsigned>(m.second.size()));
    if (!s.icc.empty())
        CI::write_icc_profile(&cinfo, s.icc.data(), static_cast<unsigned>(s.icc.size()));
    size_t rowBytes = static_cast<size_t>(s.width) * s.components;
    // jpeg_write_scanlines advances next_scanline itself, which is what ends the loop.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(s.samples.data() + cinfo.next_scanline * rowBytes);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(f);
}

// Rounded up to whole bytes: 3 pixels of 3 samples at 4 bits are 36 bits, so 5 bytes.
size_t TiffScanlineBytes(TiffSpec const& s)
{
    return (static_cast<size_t>(s.width) * s.samplesPerPixel * s.bitsPerSample + 7) / 8;
}

// The tag order matters: libtiff uses the sample layout set first to check or size later fields,
// and a codec's own tags exist only once its compression is set.
void WriteTiff(std::string const& path, TiffSpec const& s)
{
    // The "l" forces little-endian output on any host, which FindTiffEntry and TiffWithSize depend
    // on.
    TIFF* tif = TIFFOpen(path.c_str(), "wl");
    if (!tif)
        throw std::runtime_error("cannot create " + path);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, s.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, s.height);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, s.samplesPerPixel);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, s.bitsPerSample);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, s.photometric);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, s.compression);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, s.planar);
    if (s.fillOrder)
        TIFFSetField(tif, TIFFTAG_FILLORDER, s.fillOrder);
    if (s.resolution) {
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, s.xRes);
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, s.yRes);
    }
    if (s.resUnit)
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, s.resUnit);
    if (!s.colorMap.empty()) {
        // Three equal runs, red, green, then blue. libtiff reads 2 to the power of bitsPerSample
        // values from each, so an 8-bit image needs 768 in all.
        size_t n = s.colorMap.size() / 3;
        TIFFSetField(tif, TIFFTAG_COLORMAP, s.colorMap.data(), s.colorMap.data() + n,
                     s.colorMap.data() + 2 * n);
    }
    if (!s.extraSamples.empty())
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, static_cast<uint16_t>(s.extraSamples.size()),
                     s.extraSamples.data());
    if (!s.icc.empty())
        TIFFSetField(tif, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(s.icc.size()), s.icc.data());
    bool jpegRgb = s.photometric == PHOTOMETRIC_YCBCR && s.compression == COMPRESSION_JPEG;
    if (s.photometric == PHOTOMETRIC_YCBCR)
        TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, s.ycbcrSub[0], s.ycbcrSub[1]);
    if (jpegRgb) {
        TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 100);
        // Lets the samples be given as RGB while the file stores YCbCr; the codec converts, which
        // is why a line is then width * 3 bytes.
        TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    }
    size_t line = jpegRgb ? static_cast<size_t>(s.width) * 3 : TiffScanlineBytes(s);
    if (s.tileSize) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, s.tileSize);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, s.tileSize);
        // Tiles are copied pixel by pixel, so a pixel must fill a whole number of bytes here.
        size_t pixelBytes = s.samplesPerPixel * s.bitsPerSample / 8;
        Bytes tile(static_cast<size_t>(s.tileSize) * s.tileSize * pixelBytes);
        for (uint32_t ty = 0; ty < s.height; ty += s.tileSize)
            for (uint32_t tx = 0; tx < s.width; tx += s.tileSize) {
                // The buffer is reused, and tiles at the right and bottom edges are only partly
                // covered. With width 20 and tiles of 16, the second tile gets 4 columns and the
                // rest stays zero.
                std::fill(tile.begin(), tile.end(), 0);
                for (uint32_t y = 0; y < s.tileSize && ty + y < s.height; ++y)
                    for (uint32_t x = 0; x < s.tileSize && tx + x < s.width; ++x)
                        std::memcpy(&tile[(y * s.tileSize + x) * pixelBytes],
                                    &s.samples[(ty + y) * line + (tx + x) * pixelBytes], pixelBytes);
                TIFFWriteTile(tif, tile.data(), tx, ty, 0, 0);
            }
    } else {
        // Zero rows per strip means libtiff's default, which is worked out from the tags set
        // above.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP,
                     s.rowsPerStrip ? s.rowsPerStrip : TIFFDefaultStripSize(tif, 0));
        for (uint32_t y = 0; y < s.height; ++y) {
            if (TIFFWriteScanline(tif, const_cast<unsigned char*>(s.samples.data() + y * line), y, 0) < 0)
                throw std::runtime_error("TIFFWriteScanline failed");
        }
    }
    TIFFClose(tif);
}

// Returns the offset of the tag's 12-byte entry in the first directory. Zero means not found,
// which is unambiguous because the file header lies there. With the directory at 8, the second
// entry is at 8 + 2 + 12 = 22.
size_t FindTiffEntry(Bytes const& f, uint16_t tag)
{
    auto u16 = [&](size_t at) { return static_cast<uint32_t>(f[at] | f[at + 1] << 8); };
    auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    if (f.size() < 8)
        return 0;
    size_t ifd = u32(4);
    if (ifd + 2 > f.size())
        return 0;
    uint32_t count = u16(ifd);
    // Stops at the last entry that lies wholly inside the file, whatever count the directory
    // claims.
    for (uint32_t i = 0; i < count && ifd + 2 + 12 * (i + 1) <= f.size(); ++i) {
        size_t entry = ifd + 2 + 12 * i;
        if (u16(entry) == tag)
            return entry;
    }
    return 0;
}

// Overwrites bytes in place, so at + 1 must lie within b; Put16 and Put32 append instead.
void PutLe16(Bytes& b, size_t at, uint16_t v)
{
    b[at] = static_cast<unsigned char>(v);
    b[at + 1] = static_cast<unsigned char>(v >> 8);
}

void PutLe32(Bytes& b, size_t at, uint32_t v)
{
    PutLe16(b, at, static_cast<uint16_t>(v));
    PutLe16(b, at + 2, static_cast<uint16_t>(v >> 16));
}

namespace {

void Put16(Bytes& b, uint32_t v)
{
    b.push_back(v & 0xFF);
    b.push_back(v >> 8 & 0xFF);
}

void Put32(Bytes& b, uint32_t v)
{
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

void PutBe32(Bytes& d, size_t at, uint32_t v)
{
    d[at] = static_cast<unsigned char>(v >> 24);
    d[at + 1] = static_cast<unsigned char>(v >> 16);
    d[at + 2] = static_cast<unsigned char>(v >> 8);
    d[at + 3] = static_cast<unsigned char>(v);
}

} // namespace

// Lays out the 14-byte file header, the info header, optional masks, the palette and then the rows
// as given. Nothing is padded or checked against the dimensions, so the caller supplies rows
// already aligned. Negative dimensions keep their two's complement bits; BMP takes a negative
// height as top-down.
Bytes MakeBmp(BmpSpec const& s)
{
    Bytes info;
    Put32(info, s.infoSize);
    Put32(info, static_cast<uint32_t>(s.width));
    Put32(info, static_cast<uint32_t>(s.height));
    Put16(info, 1);
    Put16(info, static_cast<uint32_t>(s.depth));
    Put32(info, s.compression);
    Put32(info, static_cast<uint32_t>(s.rows.size()));
    Put32(info, static_cast<uint32_t>(s.ppmX));
    Put32(info, static_cast<uint32_t>(s.ppmY));
    Put32(info, static_cast<uint32_t>(s.palette.size()));
    Put32(info, 0);
    // The fields above make 40 bytes. A larger infoSize is filled up with zeros, 84 of them for
    // 124; a smaller one changes only the size field.
    info.resize(s.infoSize >= 40 ? s.infoSize : info.size(), 0);
    if (s.masks)
        for (uint32_t m : s.mask)
            Put32(info, m);
    for (uint32_t c : s.palette)
        Put32(info, c);
    // By default the rows start right after the palette: a 40-byte header and 256 colours give 14
    // + 40 + 1024 = 1078. An override changes only this field, not where the rows are put.
    uint32_t offset = s.offsetOverride >= 0 ? static_cast<uint32_t>(s.offsetOverride)
                                            : 14 + static_cast<uint32_t>(info.size());
    Bytes file = {'B', 'M'};
    Put32(file, 14 + static_cast<uint32_t>(info.size() + s.rows.size()));
    Put32(file, 0);
    Put32(file, offset);
    file.insert(file.end(), info.begin(), info.end());
    file.insert(file.end(), s.rows.begin(), s.rows.end());
    return file;
}

// Needs a file that starts with the signature and IHDR, at least 33 bytes. The checksum at 29
// covers the 4-byte chunk type and 13 data bytes from offset 12, so it is computed after both
// sizes are in place.
Bytes PngWithSize(Bytes d, uint32_t width, uint32_t height)
{
    PutBe32(d, 16, width);
    PutBe32(d, 20, height);
    PutBe32(d, 29, static_cast<uint32_t>(crc32(crc32(0, nullptr, 0), d.data() + 12, 17))); // IHDR stays valid
    return d;
}

// Finds the baseline frame marker by looking at raw bytes after the two-byte start marker.
// Progressive files use another marker, so they normally give 0 and JpegWithSize returns them
// unchanged.
size_t JpegFrame(Bytes const& d)
{
    for (size_t i = 2; i + 1 < d.size(); ++i)
        if (d[i] == 0xFF && d[i + 1] == 0xC0)
            return i;
    return 0;
}

Bytes JpegWithSize(Bytes d, uint32_t width, uint32_t height)
{
    size_t sof = JpegFrame(d);
    if (sof == 0)
        return d;
    // Marker, segment length and precision take 5 bytes, then come height and width, 16 bits each.
    // Larger values lose their upper bits: 70000 is stored as 4464.
    d[sof + 5] = static_cast<unsigned char>(height >> 8);
    d[sof + 6] = static_cast<unsigned char>(height);
    d[sof + 7] = static_cast<unsigned char>(width >> 8);
    d[sof + 8] = static_cast<unsigned char>(width);
    return d;
}

// Expects a little-endian file that has both tags. In an entry the type is at offset 2 and the
// value at offset 8.
Bytes TiffWithSize(Bytes d, uint32_t width, uint32_t height)
{
    // Written as LONG entries so that any value fits.
    for (auto tag :
         {std::make_pair(TIFFTAG_IMAGEWIDTH, width), std::make_pair(TIFFTAG_IMAGELENGTH, height)}) {
        size_t entry = FindTiffEntry(d, static_cast<uint16_t>(tag.first));
        PutLe16(d, entry + 2, TIFF_LONG);
        PutLe32(d, entry + 8, tag.second);
    }
    return d;
}

Bytes BmpWithSize(Bytes d, uint32_t width, uint32_t height)
{
    // The info header starts at 14 and opens with its own 4-byte size, which puts width at 18 and
    // height at 22.
    PutLe32(d, 18, width);
    PutLe32(d, 22, height);
    return d;
}

namespace {

void PutU32(Bytes& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

} // namespace

// Two numbered sections, each with a length before its content. bDelta falsifies only the second
// length: a 10-byte thumb and 5 bytes of text give 4 + 10 + 5 = 19, or 16 with a delta of -3,
// while the same bytes are written.
Bytes ThumbnailBlock(Bytes const& panel, Bytes const& thumb, std::string const& text, int64_t bDelta)
{
    Bytes b;
    PutU32(b, 1);
    PutU32(b, static_cast<uint32_t>(panel.size()));
    b.insert(b.end(), panel.begin(), panel.end());
    PutU32(b, 2);
    PutU32(b, static_cast<uint32_t>(int64_t(4 + thumb.size() + text.size()) + bDelta));
    PutU32(b, static_cast<uint32_t>(thumb.size()));
    b.insert(b.end(), thumb.begin(), thumb.end());
    b.insert(b.end(), text.begin(), text.end());
    return b;
}

// Name and data each follow their own 32-bit little-endian length, with no terminator or padding,
// so either may be empty.
Bytes KnrRecord(std::string const& name, Bytes const& data)
{
    Bytes b;
    PutU32(b, static_cast<uint32_t>(name.size()));
    b.insert(b.end(), name.begin(), name.end());
    PutU32(b, static_cast<uint32_t>(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

} // namespace fixtures
