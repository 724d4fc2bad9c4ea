// BMP loader over the band reader: RGBA bands, top row first.
#include "io/BmpLoader.h"

#include "io/BandLimits.h"
#include "io/BmpReader.h"

#include <memory>
#include <new>

namespace CI {

// Turns the pixel rows that BMP decodes into packed RGBA bytes, held in one CImageData that the
// loader owns and hands out on each call. After Open, GetImgInfo must succeed before GetImgData,
// because LoadData takes height, width and line size from the filled info and refuses without it.
// The constructor's allocations can each yield null, so methods test these pointers before they
// dereference them.
CBmpLoader::CBmpLoader()
    : info(new (std::nothrow) TImageInfo), type(new (std::nothrow) TImageType),
      data(new (std::nothrow) CImageData), reader(new (std::nothrow) BMP)
{
}

CBmpLoader::~CBmpLoader()
{
    Close();
    delete reader;
    delete info;
    delete data;
    delete type;
}

bool CBmpLoader::Open(std::string const& path)
{
    if (!reader)
        return false;
    SetBmpWarningsOff();
    // Info from an earlier bitmap must not outlive a new Open; GetImgInfo loads it again once
    // isInfo is false.
    if (info)
        info->isInfo = false;
    nextRow = 0;
    return reader->ReadFromFile(path.c_str());
}

bool CBmpLoader::Close()
{
    if (reader)
        reader->Close();
    return true;
}

TImageType* CBmpLoader::GetImgType()
{
    return type;
}

TImageInfo* CBmpLoader::GetImgInfo()
{
    if (!info)
        return nullptr;
    if (!info->isInfo && !LoadInfo())
        return nullptr;
    return info;
}

CImageData* CBmpLoader::GetImgData(long firstRow, long rows)
{
    if (!data)
        return nullptr;
    return LoadData(firstRow, rows) ? data : nullptr;
}

unsigned char* CBmpLoader::GetICCProfile()
{
    return iccProfile;
}

int CBmpLoader::GetProfileSize()
{
    return profileSize;
}

bool CBmpLoader::ReInit()
{
    return true;
}

bool CBmpLoader::LoadInfo()
{
    if (!info || !reader || reader->TellWidth() < 1 || reader->TellHeight() < 1)
        return false;
    info->width = reader->TellWidth();
    info->height = reader->TellHeight();
    info->resX = reader->TellHorizontalDPI();
    info->resY = reader->TellVerticalDPI();
    info->bitsPerSample = 8;
    info->channelNum = 4;
    info->type = RGBA;
    info->lineSize = info->width * 4;
    info->isInfo = true;
    return true;
}

bool CBmpLoader::LoadData(long firstRow, long rows)
{
    if (!info || !data || !reader || !info->isInfo)
        return false;
    long count = detail::ClipBand(firstRow, rows, info->height);
    if (count <= 0)
        return false;
    uint64_t bytes = 0;
    // At width 10000 a row takes 40000 bytes, so the 256 MiB limit admits 6710 rows; a larger
    // request fails before any pixel is read.
    if (!detail::CheckedProduct(count, info->lineSize, detail::kMaxBandBytes, bytes))
        return false;
    data->FreeImgBuf();
    // The rows stay the reader's property and its next band overwrites them, hence the copy below.
    RGBApixel** band = reader->GetPixel(firstRow, count);
    if (!band)
        return false;
    std::unique_ptr<unsigned char[]> out(new (std::nothrow) unsigned char[static_cast<size_t>(bytes)]);
    if (!out)
        return false;
    unsigned char* dst = out.get();
    for (long r = 0; r < count; ++r) {
        RGBApixel const* src = band[r];
        for (long x = 0; x < info->width; ++x) {
            *dst++ = src[x].Red;
            *dst++ = src[x].Green;
            *dst++ = src[x].Blue;
            *dst++ = src[x].Alpha;
        }
    }
    // release() ends out's ownership, so from here the buffer belongs to data.
    data->AdoptImgBuf(out.release(), static_cast<unsigned long>(bytes));
    nextRow = firstRow + count;
    return true;
}

} // namespace CI
