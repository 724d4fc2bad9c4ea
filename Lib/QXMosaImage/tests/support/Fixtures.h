// Test fixtures for the image library: file helpers and writers that build
// PNG, JPEG, TIFF and BMP inputs straight through the libraries (or by hand for BMP).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fixtures {

using Bytes = std::vector<unsigned char>;

// Byte-vector forms of the shared file helpers; WriteFile throws when the file cannot be written.
Bytes ReadFile(std::string const& path);
void WriteFile(std::string const& path, Bytes const& bytes);

// A PNG as libpng writes it. samples: rows of packed samples in PNG layout (big-endian 16-bit,
// bit depths below 8 packed most significant bits first).
struct PngSpec
{
    uint32_t width = 0;
    uint32_t height = 0;
    int colorType = 0;
    int bitDepth = 8;
    bool interlaced = false;
    Bytes samples;                   // height rows of rowBytes each
    Bytes palette;                   // R, G, B triples for colour type 3
    Bytes trnsAlpha;                 // palette alphas (colour type 3)
    bool trnsKey = false;            // gray / RGB transparent colour
    uint16_t trnsGray = 0;           // key for gray
    uint16_t trnsRgb[3] = {0, 0, 0}; // key for RGB
    uint32_t ppmX = 0, ppmY = 0;     // pHYs in pixels per metre (written when either is non-zero)
    Bytes icc;                       // iCCP profile
};
size_t PngRowBytes(PngSpec const& s);
void WritePng(std::string const& path, PngSpec const& s);

// Header values of a PNG as libpng reads them back.
struct PngFacts
{
    uint32_t width = 0, height = 0;
    int colorType = -1, bitDepth = 0;
    bool hasPhys = false;
    uint32_t ppmX = 0, ppmY = 0;
    bool hasIccp = false;
    Bytes pixels; // rows of rowBytes, untransformed
};
bool ReadPngFacts(std::string const& path, PngFacts& out);

// A JPEG as libjpeg writes it (quality 100, no chroma subsampling). components 1 gray,
// 3 RGB (stored as YCbCr), 4 CMYK (Adobe marker; the samples are stored as given).
struct JpegSpec
{
    uint32_t width = 0;
    uint32_t height = 0;
    int components = 3;
    Bytes samples; // interleaved, width x components per row
    bool progressive = false;
    bool scanPerCoefficient =
        false; // progressive, one scan per AC coefficient and component: 1 + 63 x components scans
    bool jfif = true;
    int densityUnit = 0;
    uint16_t xDensity = 1, yDensity = 1;
    std::vector<std::pair<int, Bytes>> markers; // written in order after the header: marker code, data
    Bytes icc;                                  // written as ICC_PROFILE markers by the loader's writer
};
void WriteJpeg(std::string const& path, JpegSpec const& s);

// A TIFF as libtiff writes it (classic, little-endian). samples: rows in scanline layout
// (16-bit samples in machine order); for JPEG-compressed YCbCr, R,G,B rows that libtiff converts.
struct TiffSpec
{
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t samplesPerPixel = 1;
    uint16_t bitsPerSample = 8;
    uint16_t photometric = 1;
    uint16_t compression = 1;
    uint16_t planar = 1;
    uint16_t fillOrder = 0;    // 0: tag not written
    uint32_t tileSize = 0;     // tiled when non-zero
    uint32_t rowsPerStrip = 0; // 0: libtiff's default
    bool resolution = true;    // write XResolution, YResolution
    float xRes = 300, yRes = 300;
    uint16_t resUnit = 2;           // 0: tag not written
    std::vector<uint16_t> colorMap; // red, green, blue, 2^bits entries each
    std::vector<uint16_t> extraSamples;
    uint16_t ycbcrSub[2] = {1, 1};
    Bytes icc;
    Bytes samples;
};
size_t TiffScanlineBytes(TiffSpec const& s);
void WriteTiff(std::string const& path, TiffSpec const& s);

// Classic little-endian TIFF: the first directory's entry for tag, its byte offset in the file
// (0 when absent); patching helpers for damaged-file tests.
size_t FindTiffEntry(Bytes const& file, uint16_t tag);
void PutLe16(Bytes& b, size_t at, uint16_t v);
void PutLe32(Bytes& b, size_t at, uint32_t v);

// A print file's thumbnail block, as the container and print-file readers take it: tag 1, the panel's
// length and bytes, tag 2, B (4 + thumbnail + text, plus bDelta), the thumbnail's length P, the
// thumbnail and the job text.
Bytes ThumbnailBlock(Bytes const& panel, Bytes const& thumb, std::string const& text, int64_t bDelta = 0);
// One record of a ".knr" container after its block: name length, name, data length, data.
Bytes KnrRecord(std::string const& name, Bytes const& data);

// A BMP file built byte by byte (little-endian), so that every header field can state anything.
struct BmpSpec
{
    int32_t width = 0;
    int32_t height = 0; // negative: top-down
    int depth = 24;
    uint32_t compression = 0;
    uint32_t infoSize = 40;
    std::vector<uint32_t> palette; // 0x00RRGGBB entries written
    bool masks = false;
    uint32_t mask[3] = {0, 0, 0};
    int32_t ppmX = 2835, ppmY = 2835;
    Bytes rows;                  // stored rows in file order, each padded to a multiple of 4
    int64_t offsetOverride = -1; // pixel offset written instead of the true one
};
Bytes MakeBmp(BmpSpec const& s);

// The undamaged file with its header stating another width and height; every other byte kept (the PNG
// header's CRC is recomputed, TIFF sizes are written as LONG so that any value fits).
Bytes PngWithSize(Bytes file, uint32_t width, uint32_t height);
Bytes JpegWithSize(Bytes file, uint32_t width, uint32_t height);
Bytes TiffWithSize(Bytes file, uint32_t width, uint32_t height);
Bytes BmpWithSize(Bytes file, uint32_t width, uint32_t height);
// Offset of a baseline JPEG's SOF0 marker, 0 when there is none.
size_t JpegFrame(Bytes const& file);

// Smooth deterministic samples (gradients), which survive JPEG compression within a few levels.
Bytes Gradient(uint32_t width, uint32_t height, int channels);

// Deterministic pseudo-random bytes.
Bytes Pattern(size_t n, uint32_t seed);

// An ICC profile of size bytes (at least 132) with a well-formed header for the colour space
// ("RGB ", "GRAY", "CMYK"), no tags, the rest filled with pattern bytes.
Bytes MakeIcc(size_t size, char const* space);

} // namespace fixtures
