// Image analysis and decoding to the working RGBA PNG: loader choice, fitting, format conversion,
// colour management, band by band.
#include "decode/ImageDecoder.h"

#include "JsonParameter.h"
#include "StdUtil.h"
#include "TerminateSignal.h"
#include "color/ProfileHeader.h"
#include "color/ProfileTranslator.h"
#include "edit/ImageEditer.h"
#include "io/BmpLoader.h"
#include "io/JpegLoader.h"
#include "io/PngLoader.h"
#include "io/PngWriter.h"
#include "io/TiffLoader.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace CI {

namespace {

// Largest working buffer of one band; a larger need is an allocation failure (6).
constexpr uint64_t kMaxWorkBytes = uint64_t(1) << 33;
// Largest output width or height.
constexpr long kMaxSide = 1L << 30;

struct LoaderKind
{
    const char* prefix; // the lower-cased extension begins with it
    MImageLoader* (*make)();
};

// Extension to loader, tested in this order.
const LoaderKind kLoaders[] = {
    {".tif", [] { return static_cast<MImageLoader*>(new CTiffLoader); }},
    {".png", [] { return static_cast<MImageLoader*>(new CPngLoader); }},
    {".jpg", [] { return static_cast<MImageLoader*>(new CJpegLoader); }},
    {".jpeg", [] { return static_cast<MImageLoader*>(new CJpegLoader); }},
    {".bmp", [] { return static_cast<MImageLoader*>(new CBmpLoader); }},
};

std::string LowerExtension(const std::string& path)
{
    std::string ext = QXMosa::StdUtil::GetExtension(path);
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

bool BeginsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

MImageLoader* MakeLoader(const std::string& path)
{
    std::string ext = LowerExtension(path);
    if (ext.size() < 4)
        return nullptr;
    for (const LoaderKind& k : kLoaders)
        if (BeginsWith(ext, k.prefix))
            return k.make();
    return nullptr;
}

bool HasAlpha(int type)
{
    return type == GRAY_ALPHA || type == RGBA || type == CMYK_ALPHA || type == INDEXED_ALPHA;
}

// How the loader delivers a band's rows: bytes per row in the band, the stride between rows, and
// samples per pixel with their byte size (bits 1: packed gray).
struct Layout
{
    int64_t rowBytes = 0;
    int64_t stride = 0;
    int samples = 0;
    int bits = 8;
};

// Refuses what no conversion step handles: gray of 2 or 4 bits, packed pixels with more than one
// sample, palette or YCbCr data that the loader did not expand to 8-bit R,G,B(,A).
bool DeliveredLayout(const TImageInfo& info, Layout& out)
{
    if (info.width <= 0 || info.height <= 0 || info.channelNum <= 0 || info.channelNum > 8)
        return false;
    const int64_t w = info.width;
    out.bits = info.bitsPerSample;
    if (info.type == INDEXED || info.type == INDEXED_ALPHA || info.type == YCBCR) {
        if (info.bitsPerSample != 8)
            return false;
        out.samples = info.type == INDEXED_ALPHA ? 4 : 3;
        out.rowBytes = out.stride = w * out.samples;
        return true;
    }
    out.samples = info.channelNum;
    if (info.bitsPerSample == 1) {
        if (info.channelNum != 1)
            return false;
        out.rowBytes = (w + 7) / 8;
    } else if (info.bitsPerSample == 8 || info.bitsPerSample == 16) {
        out.rowBytes = w * info.channelNum * (info.bitsPerSample / 8);
    } else {
        return false;
    }
    out.stride = info.lineSize;
    return out.stride >= out.rowBytes;
}

} // namespace

ImageDecoder::ImageDecoder() = default;

ImageDecoder::~ImageDecoder()
{
    Finalize();
}

void ImageDecoder::Finalize()
{
    if (loader) {
        loader->Close();
        delete loader;
        loader = nullptr;
    }
    if (writer) {
        writer->Close();
        delete writer;
        writer = nullptr;
    }
}

int ImageDecoder::OpenSource(const std::string& path)
{
    Finalize();
    loader = MakeLoader(path);
    if (!loader)
        return 18;
    if (!loader->Open(path))
        return 17;
    if (!loader->GetImgInfo())
        return 18;
    return 0;
}

int ImageDecoder::AnalyzeImage(const std::string& path, long& width, long& height, double& resX, double& resY,
                               bool& hasAlpha)
{
    int code = 0;
    try {
        code = OpenSource(path);
        if (code == 0) {
            const TImageInfo* info = loader->GetImgInfo();
            width = info->width;
            height = info->height;
            resX = info->resX;
            resY = info->resY;
            hasAlpha = HasAlpha(info->type);
        }
    } catch (const std::bad_alloc&) {
        code = 6;
    } catch (...) {
        code = 7;
    }
    Finalize();
    return code;
}

void ImageDecoder::FillAlpha(unsigned char* bytes, long length, long step)
{
    if (!bytes || step <= 0)
        return;
    for (long i = step - 1; i < length; i += step)
        bytes[i] = 255;
}

bool ImageDecoder::ReadProfileToMemory(const char* path, void** data, int* size)
{
    CProfileHeader reader;
    return reader.ReadProfileToMemory(path, data, size);
}

int ImageDecoder::DecryptICCProfile(const char* path, tag_ProfileOnMemory* profile)
{
    if (!path || !profile)
        return -1;
    void* data = nullptr;
    int size = 0;
    if (!ReadProfileToMemory(path, &data, &size))
        return -3;
    profile->data = data;
    profile->size = size;
    profile->notOwned = false;
    return -4;
}

bool ImageDecoder::CheckBlankAlpha()
{
    if (!loader)
        return false;
    const TImageInfo* info = loader->GetImgInfo();
    Layout layout;
    if (!info || !DeliveredLayout(*info, layout) || layout.bits == 1)
        return false;
    const int bytesPerSample = layout.bits / 8;
    const int64_t pixelBytes = int64_t(layout.samples) * bytesPerSample;
    const long height = info->height;
    for (long row = 0; row < height; row += 512) {
        const long n = std::min(512L, height - row);
        const CImageData* band = loader->GetImgData(row, n);
        if (!band || !band->buffer || band->length < uint64_t((n - 1) * layout.stride + layout.rowBytes))
            return false;
        for (long r = 0; r < n; ++r) {
            const unsigned char* p = band->buffer + r * layout.stride + pixelBytes - bytesPerSample;
            for (int64_t x = 0; x < info->width; ++x, p += pixelBytes)
                for (int b = 0; b < bytesPerSample; ++b)
                    if (p[b])
                        return false;
        }
    }
    return true;
}

ProfileTranslator* ImageDecoder::CreateCMM(JsonParameter* job, int& imageType)
{
    if (!job || !loader || imageType < RGB || imageType > INDEXED_ALPHA)
        return nullptr; // gray images and YCbCr are never colour-managed
    const bool cmyk = imageType == CMYK || imageType == CMYK_ALPHA;

    tag_ProfileOnMemory source, output, proof;
    auto release = [](tag_ProfileOnMemory& p) {
        if (!p.notOwned)
            std::free(p.data);
        p.data = nullptr;
    };
    ProfileTranslator* cmm = nullptr;
    do {
        if (loader->GetICCProfile() && loader->GetProfileSize() > 0) {
            source.data = loader->GetICCProfile();
            source.size = loader->GetProfileSize();
            source.notOwned = true;
        } else {
            std::string path = cmyk ? job->srcProfilePath() : job->RGBDefaultProfilePath();
            if (cmyk && path.empty())
                path = job->cmykDefaultOutputProfile();
            if (path.empty() || DecryptICCProfile(path.c_str(), &source) != -4)
                break;
        }
        std::string outPath = job->dstProfilePath();
        if (outPath.empty() || DecryptICCProfile(outPath.c_str(), &output) != -4)
            break;
        cmm = new (std::nothrow) ProfileTranslator;
        if (!cmm)
            break;
        const unsigned char* o = static_cast<const unsigned char*>(output.data);
        const bool link = output.size >= 16 && std::memcmp(o + 12, "link", 4) == 0;
        bool opened;
        if (link) {
            opened = cmm->OpenProfile(output.data, output.size);
        } else {
            std::string proofPath = job->proofProfilePath();
            if (!proofPath.empty() && DecryptICCProfile(proofPath.c_str(), &proof) != -4) {
                opened = false;
            } else {
                opened = cmm->OpenProfile(source.data, source.size, output.data, output.size, proof.data,
                                          proof.size);
            }
        }
        if (!opened || !cmm->CreateTransform(cmyk ? COLOR_FORMAT_CMYK_8 : COLOR_FORMAT_RGB_8,
                                             COLOR_FORMAT_RGB_8, INTENT_RELATIVE_)) {
            cmm->CloseProfile();
            delete cmm;
            cmm = nullptr;
        }
    } while (false);
    release(source);
    release(output);
    release(proof);
    return cmm;
}

int ImageDecoder::DecodeImage(JsonParameter* job, long& outW, long& outH, long& srcW, long& srcH,
                              bool& hasAlpha, int& sourceKind, int& imageType)
{
    if (!job)
        return 15;
    try {
        const std::string src = job->srcPath();
        const std::string dst = job->dstPath();
        if (src == dst)
            return 5;
        const std::string ext = LowerExtension(src);
        sourceKind = SOURCE_IMAGE;
        if (ext.size() >= 4 && BeginsWith(ext, ".prn")) {
            sourceKind = SOURCE_PRINT_FILE;
            return DecodePrn(job, srcW, srcH, hasAlpha);
        }
        std::string source = src;
        if (ext.size() >= 4 && BeginsWith(ext, ".knr")) {
            sourceKind = SOURCE_PROJECT;
            source = job->tmpPath();
            // The unpacked thumbnail is read while the output is written: they must be two files.
            if (source == dst)
                return 5;
            int code = DecodeKnr(job, srcW, srcH, hasAlpha);
            if (code != 0)
                return code;
        }
        int code = Decode(job, source, outW, outH, srcW, srcH, hasAlpha, imageType);
        Finalize();
        return code;
    } catch (const std::bad_alloc&) {
        Finalize();
        return 6;
    } catch (VIREO_ERR_CODE code) {
        Finalize();
        return code;
    } catch (...) {
        Finalize();
        return 7;
    }
}

int ImageDecoder::Decode(JsonParameter* job, const std::string& source, long& outW, long& outH, long& srcW,
                         long& srcH, bool& hasAlpha, int& imageType)
{
    int code = OpenSource(source);
    if (code != 0)
        return code;
    const TImageInfo info = *loader->GetImgInfo();
    srcW = info.width;
    srcH = info.height;
    imageType = info.type;
    Layout layout;
    if (!DeliveredLayout(info, layout))
        return 18;

    const bool alphaType = HasAlpha(info.type);
    hasAlpha = alphaType;
    const bool opaque = alphaType && CheckBlankAlpha();

    if (outW <= 0 || outH <= 0) {
        const int64_t pw = job->platenWidth(), ph = job->platenHeight();
        if (pw < 1 || ph < 1)
            return 5;
        outW = srcW;
        outH = srcH;
        if (srcW > pw || srcH > ph) {
            double s = std::min(double(pw) / double(srcW), double(ph) / double(srcH));
            outW = static_cast<long>(double(srcW) * s);
            outH = static_cast<long>(double(srcH) * s);
        }
    }
    if (outW <= 0 || outH <= 0)
        return 5;
    // A PNG row count or width beyond this cannot be written; it also keeps the size arithmetic below in
    // range.
    if (outW > kMaxSide || outH > kMaxSide)
        return 10;

    ProfileTranslator* cmm = CreateCMM(job, imageType);
    struct CmmGuard
    {
        ProfileTranslator*& t;
        ~CmmGuard()
        {
            if (t) {
                t->DeleteTransform();
                t->CloseProfile();
                delete t;
            }
        }
    } guard{cmm};

    int64_t bandRows = job->bandHeight();
    if (bandRows < 1)
        bandRows = 128;
    bandRows = std::min<int64_t>(bandRows, srcH);

    writer = new CPngWriter;
    if (!writer->Open(job->dstPath()))
        return 17;
    TImageInfo& out = outInfo;
    out = TImageInfo();
    out.width = outW;
    out.height = outH;
    out.resX = double(outW) * info.resX / double(srcW);
    out.resY = double(outH) * info.resY / double(srcH);
    out.type = RGBA;
    out.channelNum = 4;
    out.bitsPerSample = 8;
    out.lineSize = 4 * outW;
    out.isInfo = true;
    if ((info.type == RGB || info.type == RGBA) && loader->GetICCProfile())
        writer->SetICCProfile(loader->GetICCProfile(), loader->GetProfileSize());
    if (!writer->SetImgInfo(&out) || !writer->WriteInfo())
        return 10;

    // One working buffer for every band and step: the widest row of any step times the most rows.
    const bool resize = outW != srcW || outH != srcH;
    const int64_t maxOutRows = resize ? bandRows * outH / srcH + 2 : bandRows;
    const int64_t rows = std::max<int64_t>(bandRows, maxOutRows);
    const int64_t width = std::max<int64_t>(srcW, outW);
    const int64_t pixel = std::max<int64_t>(
        {int64_t(layout.samples) * std::max(1, layout.bits / 8), int64_t(layout.samples) + 1, 4});
    const int64_t rowBytes = std::max<int64_t>(width * pixel, layout.rowBytes);
    if (rowBytes <= 0 || uint64_t(rowBytes) > kMaxWorkBytes / uint64_t(rows))
        return 6;
    std::vector<unsigned char> buf(static_cast<size_t>(rows * rowBytes));
    std::vector<unsigned char> conv; // colour conversion, allocated at the first converted band

    for (int64_t row = 0; row < srcH; row += bandRows) {
        int64_t n = std::min(bandRows, int64_t(srcH) - row);
        const CImageData* band = loader->GetImgData(static_cast<long>(row), static_cast<long>(n));
        if (!band || !band->buffer || band->length < uint64_t((n - 1) * layout.stride + layout.rowBytes))
            return 10;
        for (int64_t r = 0; r < n; ++r)
            std::memcpy(buf.data() + r * layout.rowBytes, band->buffer + r * layout.stride,
                        static_cast<size_t>(layout.rowBytes));
        unsigned char* p = buf.data();
        int64_t lineSize = layout.rowBytes;
        int64_t bpp = layout.samples;

        if (layout.bits == 16) {
            if (!CImageEditer::Bits16to8(p, 16, static_cast<long>(n * lineSize)))
                return 23;
            lineSize /= 2;
        } else if (layout.bits == 1) {
            if (!CImageEditer::MonoToGray(p, srcW, static_cast<long>(n), static_cast<long>(n * lineSize)))
                return 23;
            lineSize = srcW;
        }
        int64_t bandWidth = srcW;
        if (resize) {
            int64_t m = n * outH / srcH;
            total += m;
            if (total < (row + n) * outH / srcH) {
                ++m;
                ++total;
            }
            if (m > 0 && !CImageEditer::Resize(srcW, static_cast<long>(n), outW, static_cast<long>(m),
                                               static_cast<long>(bpp), p, false))
                return 10;
            n = m;
            bandWidth = outW;
        }
        if (n == 0)
            continue; // a band that contributes no output row
        const int64_t pixels = n * bandWidth;
        if (cmm) {
            if (conv.empty())
                conv.resize(static_cast<size_t>((rows + 1) * width * 7));
            // Colour channels are converted as one run; alpha bytes are carried over unchanged.
            const int64_t colour = (info.type == CMYK || info.type == CMYK_ALPHA) ? 4 : 3;
            unsigned char* in = p;
            unsigned char* rgb = conv.data() + pixels * colour;
            if (alphaType) {
                in = conv.data();
                for (int64_t i = 0; i < pixels; ++i)
                    std::memcpy(in + i * colour, p + i * bpp, static_cast<size_t>(colour));
            }
            if (!cmm->DoTransform(in, rgb, static_cast<long>(pixels)))
                return 10;
            if (alphaType) {
                // bpp >= 4: pixel i's alpha lies beyond the bytes written for pixels up to i.
                for (int64_t i = 0; i < pixels; ++i) {
                    unsigned char a = p[i * bpp + bpp - 1];
                    std::memcpy(p + i * 4, rgb + i * 3, 3);
                    p[i * 4 + 3] = a;
                }
                bpp = 4;
            } else {
                std::memcpy(p, rgb, static_cast<size_t>(pixels * 3));
                bpp = 3;
            }
        }
        if (!alphaType) {
            if (!CImageEditer::AddAlphaCh(p, static_cast<long>(bpp), static_cast<long>(pixels * bpp)))
                return 10;
            ++bpp;
        }
        if (!cmm) {
            if (info.type == GRAY || info.type == GRAY_ALPHA) {
                if (!CImageEditer::GrayToRGB(p, 1, 1, static_cast<long>(pixels * bpp)))
                    return 10;
            } else if (info.type == CMYK || info.type == CMYK_ALPHA) {
                if (!CImageEditer::CMYKToRGB(p, 1, 1, static_cast<long>(pixels * bpp)))
                    return 10;
            }
        }
        lineSize = 4 * bandWidth;
        if (opaque)
            FillAlpha(p, static_cast<long>(pixels * 4), 4);
        for (int64_t r = 0; r < n; ++r)
            if (!writer->WriteLineData(p + r * lineSize))
                return 10;
        if (QXMosa::IsTerminateRequested())
            return 0; // cancelled: the PNG keeps the rows written so far
    }
    // Every row is written: a stream that cannot be finished is a failed write.
    if (!writer->Close())
        return 10;
    return 0;
}

} // namespace CI
