// PNG loader: 8-bit, non-interlaced rows as GRAY, GRAY_ALPHA, RGB or RGBA, decoded sequentially.
#pragma once

#include "ImageLoader.h"

#include <cstdio>

struct png_struct_def;
struct png_info_def;

namespace CI {

// Rows are decoded once on an ascending walk; a band that starts above the next undecoded row
// rewinds the file and decodes again from row 0. Palette and tRNS are expanded, 16-bit samples
// keep their high byte, bit depths below 8 are expanded to one byte per sample.
class CPngLoader : public MImageLoader
{
public:
    CPngLoader();
    CPngLoader(CPngLoader const&) = delete;
    CPngLoader& operator=(CPngLoader const&) = delete;
    ~CPngLoader() override;

    // Opens path and checks the 8-byte PNG signature; the file stays open either way until Close.
    bool Open(std::string const& path) override;
    bool Close() override;
    TImageType* GetImgType() override;
    TImageInfo* GetImgInfo() override;
    CImageData* GetImgData(long firstRow, long rows) override;
    // The iCCP profile as read by the last header read, inside libpng's memory: valid until Close
    // or until a band above the next undecoded row rewinds and reads the header again.
    unsigned char* GetICCProfile() override;
    int GetProfileSize() override;

protected:
    // Rewinds to the start of the file and reads the header again.
    virtual bool ReInit();
    virtual bool LoadInfo();
    virtual bool LoadData(long firstRow, long rows);

private:
    void DestroyReader();

    TImageInfo* info = nullptr;
    TImageType* type = nullptr;
    CImageData* data = nullptr;
    std::FILE* file = nullptr;
    png_struct_def* reader = nullptr;
    png_info_def* header = nullptr;
    long nextRow = 0;                    // first row not yet decoded
    unsigned char* iccProfile = nullptr; // inside libpng's memory
    int profileSize = 0;
};

} // namespace CI
