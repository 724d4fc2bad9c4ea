// Image model shared by every image component: band/image description, owned pixel buffer,
// loader/writer type tag, colour replacement entry and the image type codes.
#pragma once

#include <cstdint>

// Integer result code of the command servers; thrown by value inside a command.
#include "VireoErrCode.h"

namespace CI {

// Image type codes (TImageInfo::type). Pixels are interleaved samples, rows top-down, no row padding.
enum ImageTypeCode : int {
    GRAY = 0,          // gray, 0 black
    GRAY_ALPHA = 1,    // gray, alpha
    RGB = 2,           // R, G, B
    RGBA = 3,          // R, G, B, A
    CMYK = 4,          // C, M, Y, K, 0 no ink
    CMYK_ALPHA = 5,    // C, M, Y, K, A
    INDEXED = 6,       // palette image, delivered expanded to R, G, B
    INDEXED_ALPHA = 7, // palette image with alpha, delivered expanded to R, G, B, A
    YCBCR = 9          // YCbCr image, delivered converted to R, G, B
};

// True exactly for the image types that carry an alpha channel (1, 3, 5, 7).
bool HasAlphaChannel(int type);

// Description of an image, or of a band of rows of it.
class TImageInfo
{
public:
    TImageInfo() = default;
    // width x height with channels samples per pixel; lineSize = channels x width, isInfo true.
    TImageInfo(long const& width, long const& height, long const& channels);
    TImageInfo(TImageInfo const&) = default;
    TImageInfo& operator=(TImageInfo const&) = default;
    virtual ~TImageInfo();

    void SetWidth(long const& v) { width = v; }
    void SetHeight(long const& v) { height = v; }
    void SetResX(double const& v) { resX = v; }
    void SetResY(double const& v) { resY = v; }
    void SetLineSize(long const& v) { lineSize = v; }
    void SetBitsPerSample(int const& v) { bitsPerSample = v; }
    void SetChannelNum(int const& v) { channelNum = v; }
    void SetType(int const& v) { type = v; }
    void SetIsInfo(bool const& v) { isInfo = v; }

    long width = 0;        // pixels per row
    long height = 0;       // rows of the image, or of the band the record describes
    double resX = 0;       // horizontal resolution in dots per inch, 0 when unknown
    double resY = 0;       // vertical resolution in dots per inch, 0 when unknown
    long lineSize = 0;     // bytes per row of the pixel data as delivered
    int bitsPerSample = 0; // bits of one delivered sample (1, 8 or 16)
    int channelNum = 0;    // samples per pixel
    int type = 0;          // image type code (ImageTypeCode)
    bool isInfo = false;   // the record has been filled
};

// One owned pixel buffer. The buffer is replaced only as a whole: SetImgBufSize, then SetImgBuf.
class CImageData
{
public:
    CImageData() = default;
    CImageData(CImageData const&) = delete;
    CImageData& operator=(CImageData const&) = delete;
    virtual ~CImageData();

    // Stores the byte count used by the next SetImgBuf / SetImgBufARGBToRGBA; no allocation.
    void SetImgBufSize(unsigned long const& len) { length = len; }
    // Replaces the buffer with a copy of length bytes of src; false when allocation fails.
    bool SetImgBuf(unsigned char const* src);
    // As SetImgBuf, reordering every 4-byte A,R,G,B pixel to R,G,B,A (length a multiple of 4).
    bool SetImgBufARGBToRGBA(unsigned char const* src);
    // Takes owned (allocated with new[]) as the buffer of len bytes, without a copy; the old buffer is freed.
    void AdoptImgBuf(unsigned char* owned, unsigned long len);
    // Frees the buffer (a loader does so before reading the next band, so two never coexist).
    void FreeImgBuf();
    void SetIsData(bool const& flag) { isData = flag; }

    unsigned char* buffer = nullptr; // owned pixel bytes, null until the first successful SetImgBuf
    unsigned long length = 0;        // byte count of the buffer (and of the next SetImgBuf)
    bool isData = false;             // the buffer holds the band last asked for (PNG, JPEG loaders)

private:
    bool Replace(unsigned char const* src, bool argbToRgba);
};

// Type object every loader returns and every writer keeps; it carries no information.
class TImageType
{
public:
    virtual ~TImageType();
};

// One colour replacement entry: pixel value to find and its replacement.
class TTableInfo
{
public:
    TTableInfo() = default;
    TTableInfo(TTableInfo const&) = delete;
    TTableInfo& operator=(TTableInfo const&) = delete;
    virtual ~TTableInfo();

    // Replace the array with a copy of n bytes (allocation failure throws std::bad_alloc).
    void SetSrcValue(unsigned char const* bytes, int n);
    void SetDstValue(unsigned char const* bytes, int n);
    void SetType(int const& v) { type = v; }

    unsigned char* srcValue = nullptr; // owned, the pixel value to find
    unsigned char* dstValue = nullptr; // owned, its replacement
    int srcLength = 0;                 // bytes of srcValue
    int dstLength = 0;                 // bytes of dstValue
    int type = -1;                     // stored, never interpreted
};

} // namespace CI
