// Image model: description record, owned pixel buffer, colour replacement entry.
#include "ImageModel.h"

#include <cstring>
#include <new>

namespace CI {

// Holds the image records that loaders and writers exchange, and manages the memory behind them.
// CImageData takes pixels either by copy, where the length set beforehand tells Replace how much
// to read, or by adoption of a finished buffer. TTableInfo keeps two independent byte arrays, both
// filled through ReplaceArray.
bool HasAlphaChannel(int type)
{
    return type == GRAY_ALPHA || type == RGBA || type == CMYK_ALPHA || type == INDEXED_ALPHA;
}

// Assumes one byte per sample: 100 pixels of 3 channels give a lineSize of 300. Other depths need
// SetLineSize; bitsPerSample and type stay 0.
TImageInfo::TImageInfo(long const& w, long const& h, long const& channels)
    : width(w), height(h), lineSize(channels * w), channelNum(static_cast<int>(channels)), isInfo(true)
{
}

TImageInfo::~TImageInfo() = default;

CImageData::~CImageData()
{
    delete[] buffer;
}

bool CImageData::Replace(unsigned char const* src, bool argbToRgba)
{
    // The old buffer goes first, so src must not point into it, and after a failure buffer is null
    // while length keeps its value.
    delete[] buffer;
    buffer = nullptr;
    if (!src && length > 0)
        return false;
    // A zero length still yields a (non-null) empty buffer.
    unsigned char* fresh = new (std::nothrow) unsigned char[length > 0 ? length : 1];
    if (!fresh)
        return false;
    if (length > 0) {
        if (!argbToRgba) {
            std::memcpy(fresh, src, length);
        } else {
            // Bytes 10 20 30 40 become 20 30 40 10. With length 10, whole is 8 and the last two
            // bytes are copied unchanged.
            unsigned long whole = length - length % 4;
            for (unsigned long i = 0; i < whole; i += 4) {
                fresh[i] = src[i + 1];
                fresh[i + 1] = src[i + 2];
                fresh[i + 2] = src[i + 3];
                fresh[i + 3] = src[i];
            }
            std::memcpy(fresh + whole, src + whole, length - whole);
        }
    }
    buffer = fresh;
    return true;
}

void CImageData::AdoptImgBuf(unsigned char* owned, unsigned long len)
{
    delete[] buffer;
    buffer = owned;
    length = owned ? len : 0;
}

void CImageData::FreeImgBuf()
{
    // length is kept, so a following SetImgBuf still copies that many bytes.
    delete[] buffer;
    buffer = nullptr;
}

bool CImageData::SetImgBuf(unsigned char const* src)
{
    return Replace(src, false);
}

bool CImageData::SetImgBufARGBToRGBA(unsigned char const* src)
{
    return Replace(src, true);
}

TImageType::~TImageType() = default;

TTableInfo::~TTableInfo()
{
    delete[] srcValue;
    delete[] dstValue;
}

static void ReplaceArray(unsigned char*& array, int& arrayLength, unsigned char const* bytes, int n)
{
    size_t count = n > 0 ? static_cast<size_t>(n) : 0;
    // Allocating and copying before the delete keeps the old array intact if new throws, and lets
    // bytes point into it. With n of 0 or less the array is non-null and its length 0.
    unsigned char* fresh = new unsigned char[count > 0 ? count : 1];
    if (count > 0)
        std::memcpy(fresh, bytes, count);
    delete[] array;
    array = fresh;
    arrayLength = static_cast<int>(count);
}

void TTableInfo::SetSrcValue(unsigned char const* bytes, int n)
{
    ReplaceArray(srcValue, srcLength, bytes, n);
}

void TTableInfo::SetDstValue(unsigned char const* bytes, int n)
{
    ReplaceArray(dstValue, dstLength, bytes, n);
}

} // namespace CI
