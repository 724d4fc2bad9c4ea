// JPEG loader: 8-bit GRAY, RGB or CMYK rows band by band, ICC profile from APP2 markers,
// resolution from the JFIF density after an EXIF resolution has replaced it.
#pragma once

#include "ImageLoader.h"

namespace CI {

namespace detail {
struct JpegDecoder;
}

// Rows are decoded sequentially; a band above the next undecoded row restarts decompression.
// A band holds n rows packed at lineSize, in a buffer of n x (width rounded up to 4) x channels
// bytes (the tail is filler). CMYK is delivered with 0 meaning no ink. A file that ends before
// the rows asked for fails the band.
class CJpegLoader : public MImageLoader
{
public:
    CJpegLoader();
    CJpegLoader(CJpegLoader const&) = delete;
    CJpegLoader& operator=(CJpegLoader const&) = delete;
    ~CJpegLoader() override;

    // Opens path, reads the header and starts decompression.
    bool Open(std::string const& path) override;
    bool Close() override;
    TImageType* GetImgType() override;
    TImageInfo* GetImgInfo() override;
    CImageData* GetImgData(long firstRow, long rows) override;
    // The loader's copy of the assembled profile; valid until the loader is destroyed.
    unsigned char* GetICCProfile() override;
    int GetProfileSize() override;

protected:
    virtual bool ReInit();
    virtual bool LoadData(long firstRow, long rows);
    virtual bool LoadInfo();

private:
    TImageInfo* info = nullptr;
    TImageType* type = nullptr;
    CImageData* data = nullptr;
    detail::JpegDecoder* decoder = nullptr;
    long nextRow = 0; // first row not yet decoded
    unsigned char* iccProfile = nullptr;
    int profileSize = 0;
};

} // namespace CI
