// The interface through which every image file is read: header first, then bands of rows.
#pragma once

#include "ImageModel.h"

#include <string>

namespace CI {

// Loaders own the TImageInfo, CImageData and TImageType they return. A band from GetImgData is
// rows x lineSize bytes of consecutive rows from firstRow, top row first (JPEG pads it, TIFF palette
// and YCbCr images are expanded; see each loader); it stays valid until the next GetImgData.
// No operation throws: failures are false or null.
class MImageLoader
{
public:
    virtual ~MImageLoader() = default;
    // Opens path; true when the file opened and is recognised.
    virtual bool Open(std::string const& path) = 0;
    // Releases the file; always true.
    virtual bool Close() = 0;
    virtual TImageType* GetImgType() = 0;
    // The header, read on first use; null on failure.
    virtual TImageInfo* GetImgInfo() = 0;
    // The band of rows from firstRow (rows 0: up to the last row; clipped at the last row); null on failure.
    virtual CImageData* GetImgData(long firstRow, long rows) = 0;
    // The embedded ICC profile, null when there is none.
    virtual unsigned char* GetICCProfile() = 0;
    virtual int GetProfileSize() = 0;
};

} // namespace CI
