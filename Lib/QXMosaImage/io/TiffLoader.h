// TIFF loader: gray (1, 8, 16 bits), RGB(A), palette, CMYK(+alpha) and YCbCr strip images read
// by scanline, so bands may be asked for in any order.
#pragma once

#include "ImageLoader.h"

#include <cstdint>
#include <vector>

struct tiff;

namespace CI {

// Bands hold the file's scanlines (samples in machine byte order) with these corrections:
// MinIsWhite data is inverted so 0 means black, associated alpha is un-premultiplied (RGBA),
// 8-bit palette images are expanded to R,G,B(,A) and YCbCr is converted to R,G,B; the
// description keeps the file's samples per pixel, bits per sample and scanline size, except that
// YCbCr reports lineSize width x 3. Resolution tags are required; FillOrder 2, tiled and planar
// images are refused.
class CTiffLoader : public MImageLoader
{
public:
    CTiffLoader();
    CTiffLoader(CTiffLoader const&) = delete;
    CTiffLoader& operator=(CTiffLoader const&) = delete;
    ~CTiffLoader() override;

    // Silences libtiff's (process-wide) messages and opens path; true when a handle was obtained.
    bool Open(std::string const& path) override;
    bool Close() override;
    TImageType* GetImgType() override;
    TImageInfo* GetImgInfo() override;
    // rows must be at least 1.
    CImageData* GetImgData(long firstRow, long rows) override;
    // The ICC profile tag's bytes; valid until Close.
    unsigned char* GetICCProfile() override;
    int GetProfileSize() override;

    // Fills out with rows x width x 3 bytes of R,G,B for rows from firstRow of a YCbCr image.
    bool ReadYCbCrToRGB(tiff* handle, long width, long height, long firstRow, long rows, unsigned char* out);
    // 16 when any of the first n entries of the three maps exceeds 255, else 8.
    int GetMapBit(int n, uint16_t const* red, uint16_t const* green, uint16_t const* blue);

protected:
    virtual bool LoadInfo();
    virtual bool LoadData(long firstRow, long rows);

private:
    bool ReadScanlines(long firstRow, long n, unsigned char* out);

    TImageInfo* info = nullptr;
    TImageType* type = nullptr;
    CImageData* data = nullptr;
    tiff* handle = nullptr;
    uint16_t const* redMap = nullptr; // 8-bit colour map (copies below)
    uint16_t const* greenMap = nullptr;
    uint16_t const* blueMap = nullptr;
    unsigned char* iccProfile = nullptr; // owned by libtiff
    uint32_t profileSize = 0;
    std::vector<uint16_t> maps; // red, green, blue: 256 entries each
    long nextScanline = -1;     // row after the last scanline read, -1 when unknown
    // YCbCr rows decoded ahead as R,G,B: rows ycbcrFirst .. ycbcrFirst + ycbcrRows - 1.
    std::vector<unsigned char> ycbcrCache;
    long ycbcrFirst = -1;
    long ycbcrRows = 0;
};

} // namespace CI
