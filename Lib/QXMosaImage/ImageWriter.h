// The interface through which image files are written, whole or row by row.
#pragma once

#include "ImageModel.h"

#include <string>

namespace CI {

// A writer keeps the three pointers it is given and owns none of them.
class MImageWriter
{
public:
    virtual ~MImageWriter() = default;
    virtual bool Open(std::string const& path) = 0;
    virtual bool Close() = 0;
    // Header and whole image from the kept data.
    virtual bool Write() = 0;
    virtual bool SetImgType(TImageType* t) = 0;
    virtual bool SetImgInfo(TImageInfo* i) = 0;
    virtual bool SetImgData(CImageData* d) = 0;
    virtual TImageType* GetImgType() = 0;
    virtual TImageInfo* GetImgInfo() = 0;
    virtual CImageData* GetImgData() = 0;
};

} // namespace CI
