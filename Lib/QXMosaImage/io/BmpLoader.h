// BMP loader: every accepted bitmap as 8-bit RGBA, any band in any order.
#pragma once

#include "ImageLoader.h"

class BMP;

namespace CI {

class CBmpLoader : public MImageLoader
{
public:
    CBmpLoader();
    CBmpLoader(CBmpLoader const&) = delete;
    CBmpLoader& operator=(CBmpLoader const&) = delete;
    ~CBmpLoader() override;

    // Turns the reader's messages off and reads the headers; true for an accepted bitmap.
    bool Open(std::string const& path) override;
    bool Close() override;
    TImageType* GetImgType() override;
    TImageInfo* GetImgInfo() override;
    CImageData* GetImgData(long firstRow, long rows) override;
    // Bitmaps carry no profile here.
    unsigned char* GetICCProfile() override;
    int GetProfileSize() override;

    // Nothing to do: any band can be read in any order.
    virtual bool ReInit();
    virtual bool LoadInfo();
    virtual bool LoadData(long firstRow, long rows);

private:
    TImageInfo* info = nullptr;
    TImageType* type = nullptr;
    CImageData* data = nullptr;
    BMP* reader = nullptr;
    long nextRow = 0; // the row after the last band delivered
    unsigned char* iccProfile = nullptr;
    int profileSize = 0;
};

} // namespace CI
