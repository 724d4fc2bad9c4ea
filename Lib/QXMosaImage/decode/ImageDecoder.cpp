// Image analysis and decoding to the working RGBA PNG: loader choice, fitting, format conversion,
// colour management, band by band.
#include "decode/ImageDecoder.h"

#include "JsonParameter.h"
#include "SafeFile.h"
#include "StdUtil.h"
#include "color/ProfileHeader.h"
#include "color/ProfileTranslator.h"
#include "edit/ImageEditer.h"
#include "io/BandLimits.h"
#include "io/BandLoop.h"
#include "io/BmpLoader.h"
#include "io/JpegLoader.h"
#include "io/PngLoader.h"
#include "io/PngWriter.h"
#include "io/TiffLoader.h"
#include "lw/Guard.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <unistd.h>
#include <vector>

namespace CI {

namespace {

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

// The output size: the wanted one, or (0 or less) the source fitted into the platen.
int FitOutput(JsonParameter& job, long srcW, long srcH, long& outW, long& outH)
{
    if (outW <= 0 || outH <= 0) {
        const int64_t pw = job.platenWidth(), ph = job.platenHeight();
        if (pw < 1 || ph < 1)
            return KnipErr::kBadRequest;
        outW = srcW;
        outH = srcH;
        if (srcW > pw || srcH > ph) {
            double s = std::min(double(pw) / double(srcW), double(ph) / double(srcH));
            outW = static_cast<long>(double(srcW) * s);
            outH = static_cast<long>(double(srcH) * s);
            // A side fitted to nothing (a 1000 x 1 design on a 100 x 100 platen) is a size the PNG
            // header refuses: the answer of a PNG library error, before any file is touched.
            if (outW <= 0 || outH <= 0)
                return KnipErr::kUnsupportedImage;
        }
    }
    if (outW <= 0 || outH <= 0)
        return KnipErr::kBadRequest;
    // A PNG row count or width beyond this cannot be written; it also keeps the size arithmetic of the
    // working buffers in range.
    if (outW > kMaxSide || outH > kMaxSide)
        return KnipErr::kWriteFailed;
    return KnipErr::kOK;
}

struct CmmDeleter
{
    void operator()(ProfileTranslator* t) const
    {
        t->DeleteTransform();
        t->CloseProfile();
        delete t;
    }
};

// One decode's band work: the source band is copied into a working buffer, then six steps turn it into
// 8-bit RGBA output rows and the last writes them.
class DecodeSteps
{
public:
    DecodeSteps(const TImageInfo& info, const Layout& layout, int64_t outW, int64_t outH, int64_t bandRows,
                bool opaque, ProfileTranslator* cmm, CPngWriter& writer)
        : type_(info.type), layout_(layout), srcW_(info.width), srcH_(info.height), outW_(outW), outH_(outH),
          bandRows_(bandRows), alphaType_(HasAlpha(info.type)), opaque_(opaque), cmm_(cmm), writer_(writer)
    {
        steps_ = {
            [this](WorkBand& b) { return ReduceDepth(b); }, [this](WorkBand& b) { return Resize(b); },
            [this](WorkBand& b) { return Convert(b); },     [this](WorkBand& b) { return AddAlpha(b); },
            [this](WorkBand& b) { return ToRgb(b); },       [this](WorkBand& b) { return FillOpaque(b); },
            [this](WorkBand& b) { return Write(b); },
        };
    }

    // The most source rows per band (at most wanted) for which the loader's band, the working buffer and
    // the colour-conversion buffer each stay within the band budget; 0 when not even one row fits.
    static int64_t FitBandRows(int64_t wanted, const Layout& layout, int64_t srcW, int64_t srcH, int64_t outW,
                               int64_t outH, bool converts)
    {
        const uint64_t budget = detail::kBandBudgetBytes;
        const int64_t width = std::max(srcW, outW);
        const uint64_t workRow = uint64_t(WorkRowBytes(layout, srcW, outW));
        int64_t b = std::min(wanted, srcH);
        while (b > 0) {
            const uint64_t rows = uint64_t(WorkRows(b, srcW, srcH, outW, outH));
            const double need = std::max({double(b) * double(layout.stride), double(rows) * double(workRow),
                                          converts ? double(rows + 1) * double(width) * 7 : 0.0});
            if (need <= double(budget))
                break;
            const int64_t smaller = static_cast<int64_t>(double(b) * double(budget) / need);
            b = smaller < b ? smaller : b - 1;
        }
        return b;
    }

    // One working buffer for every band and step: the widest row of any step times the most rows.
    // False when it would exceed the band budget.
    bool Allocate()
    {
        rows_ = WorkRows(bandRows_, srcW_, srcH_, outW_, outH_);
        width_ = std::max<int64_t>(srcW_, outW_);
        const int64_t rowBytes = WorkRowBytes(layout_, srcW_, outW_);
        if (rowBytes <= 0 || uint64_t(rowBytes) > detail::kBandBudgetBytes / uint64_t(rows_))
            return false;
        buf_.resize(static_cast<size_t>(rows_ * rowBytes));
        return true;
    }

    // The per-band callback of the band loop.
    VIREO_ERR_CODE Run(const Band& band)
    {
        for (int64_t r = 0; r < band.rows; ++r)
            std::memcpy(buf_.data() + r * layout_.rowBytes, band.data + r * band.stride,
                        static_cast<size_t>(layout_.rowBytes));
        WorkBand work;
        work.data = buf_.data();
        work.firstRow = band.firstRow;
        work.rows = band.rows;
        work.width = srcW_;
        work.lineSize = layout_.rowBytes;
        work.bytesPerPixel = int64_t(layout_.samples) * std::max(1, layout_.bits / 8);
        return RunSteps(steps_, work);
    }

private:
    bool resize() const { return outW_ != srcW_ || outH_ != srcH_; }
    // Rows of the working buffer for bands of bandRows source rows: resizing may make more.
    static int64_t WorkRows(int64_t bandRows, int64_t srcW, int64_t srcH, int64_t outW, int64_t outH)
    {
        const bool resizes = outW != srcW || outH != srcH;
        return std::max<int64_t>(bandRows, resizes ? bandRows * outH / srcH + 2 : bandRows);
    }
    // Bytes of one working row: the widest pixel any step makes, at the wider of the two widths.
    static int64_t WorkRowBytes(const Layout& layout, int64_t srcW, int64_t outW)
    {
        const int64_t pixel = std::max<int64_t>(
            {int64_t(layout.samples) * std::max(1, layout.bits / 8), int64_t(layout.samples) + 1, 4});
        return std::max<int64_t>(std::max(srcW, outW) * pixel, layout.rowBytes);
    }
    static int64_t Pixels(const WorkBand& b) { return b.rows * b.width; }

    // 16-bit samples to 8 bits, packed 1-bit gray to one byte per pixel.
    VIREO_ERR_CODE ReduceDepth(WorkBand& b)
    {
        if (layout_.bits == 16) {
            if (!CImageEditer::Bits16to8(b.data, 16, static_cast<long>(b.rows * b.lineSize)))
                return KnipErr::kProfileFailed;
            b.lineSize /= 2;
        } else if (layout_.bits == 1) {
            if (!CImageEditer::MonoToGray(b.data, static_cast<long>(srcW_), static_cast<long>(b.rows),
                                          static_cast<long>(b.rows * b.lineSize)))
                return KnipErr::kProfileFailed;
            b.lineSize = srcW_;
        }
        b.bytesPerPixel = layout_.samples;
        return KnipErr::kOK;
    }

    // The band's share of the output rows: the running total keeps the sum of all bands at outH.
    VIREO_ERR_CODE Resize(WorkBand& b)
    {
        if (!resize())
            return KnipErr::kOK;
        int64_t m = b.rows * outH_ / srcH_;
        total_ += m;
        if (total_ < (b.firstRow + b.rows) * outH_ / srcH_) {
            ++m;
            ++total_;
        }
        if (m > 0 && !CImageEditer::Resize(static_cast<long>(srcW_), static_cast<long>(b.rows),
                                           static_cast<long>(outW_), static_cast<long>(m),
                                           static_cast<long>(b.bytesPerPixel), b.data, false))
            return KnipErr::kWriteFailed;
        b.rows = m; // 0: a band that contributes no output row
        b.width = outW_;
        b.lineSize = outW_ * b.bytesPerPixel;
        return KnipErr::kOK;
    }

    // Colour management: colour channels are converted as one run; alpha bytes are carried over unchanged.
    VIREO_ERR_CODE Convert(WorkBand& b)
    {
        if (!cmm_)
            return KnipErr::kOK;
        if (conv_.empty())
            conv_.resize(static_cast<size_t>((rows_ + 1) * width_ * 7));
        const int64_t pixels = Pixels(b), bpp = b.bytesPerPixel;
        const int64_t colour = (type_ == CMYK || type_ == CMYK_ALPHA) ? 4 : 3;
        unsigned char* p = b.data;
        unsigned char* in = p;
        unsigned char* rgb = conv_.data() + pixels * colour;
        if (alphaType_) {
            in = conv_.data();
            for (int64_t i = 0; i < pixels; ++i)
                std::memcpy(in + i * colour, p + i * bpp, static_cast<size_t>(colour));
        }
        if (!cmm_->DoTransform(in, rgb, static_cast<long>(pixels)))
            return KnipErr::kWriteFailed;
        if (alphaType_) {
            // bpp >= 4: pixel i's alpha lies beyond the bytes written for pixels up to i.
            for (int64_t i = 0; i < pixels; ++i) {
                unsigned char a = p[i * bpp + bpp - 1];
                std::memcpy(p + i * 4, rgb + i * 3, 3);
                p[i * 4 + 3] = a;
            }
            b.bytesPerPixel = 4;
        } else {
            std::memcpy(p, rgb, static_cast<size_t>(pixels * 3));
            b.bytesPerPixel = 3;
        }
        return KnipErr::kOK;
    }

    VIREO_ERR_CODE AddAlpha(WorkBand& b)
    {
        if (alphaType_)
            return KnipErr::kOK;
        if (!CImageEditer::AddAlphaCh(b.data, static_cast<long>(b.bytesPerPixel),
                                      static_cast<long>(Pixels(b) * b.bytesPerPixel)))
            return KnipErr::kWriteFailed;
        ++b.bytesPerPixel;
        return KnipErr::kOK;
    }

    // Without colour management gray and CMYK become RGB by formula.
    VIREO_ERR_CODE ToRgb(WorkBand& b)
    {
        if (!cmm_) {
            const long length = static_cast<long>(Pixels(b) * b.bytesPerPixel);
            if (type_ == GRAY || type_ == GRAY_ALPHA) {
                if (!CImageEditer::GrayToRGB(b.data, 1, 1, length))
                    return KnipErr::kWriteFailed;
            } else if (type_ == CMYK || type_ == CMYK_ALPHA) {
                if (!CImageEditer::CMYKToRGB(b.data, 1, 1, length))
                    return KnipErr::kWriteFailed;
            }
        }
        b.bytesPerPixel = 4;
        b.lineSize = 4 * b.width;
        return KnipErr::kOK;
    }

    // A source whose alpha is 0 everywhere is written opaque.
    VIREO_ERR_CODE FillOpaque(WorkBand& b)
    {
        if (opaque_)
            ImageDecoder::FillAlpha(b.data, static_cast<long>(Pixels(b) * 4), 4);
        return KnipErr::kOK;
    }

    VIREO_ERR_CODE Write(WorkBand& b)
    {
        for (int64_t r = 0; r < b.rows; ++r)
            if (!writer_.WriteLineData(b.data + r * b.lineSize))
                return KnipErr::kWriteFailed;
        return KnipErr::kOK;
    }

    const int type_;
    const Layout layout_;
    const int64_t srcW_, srcH_, outW_, outH_, bandRows_;
    const bool alphaType_, opaque_;
    ProfileTranslator* const cmm_;
    CPngWriter& writer_;
    std::vector<BandStep> steps_;
    int64_t rows_ = 0, width_ = 0; // working buffer size in rows and pixels
    int64_t total_ = 0;            // output rows produced so far while resizing
    std::vector<unsigned char> buf_;
    std::vector<unsigned char> conv_; // colour conversion, allocated at the first converted band
};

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
        return KnipErr::kUnsupportedImage;
    // 17 only for a file that cannot be opened; one that opens but does not read as an image is 18.
    const int fd = QXMosa::SafeFile::OpenInput(path.c_str());
    if (fd < 0)
        return KnipErr::kOpenFailed;
    ::close(fd);
    if (!loader->Open(path) || !loader->GetImgInfo())
        return KnipErr::kUnsupportedImage;
    return KnipErr::kOK;
}

int ImageDecoder::AnalyzeImage(const std::string& path, long& width, long& height, double& resX, double& resY,
                               bool& hasAlpha)
{
    const int code = lw::Guarded(KnipErr::kGuardCodes, [&] {
        const int opened = OpenSource(path);
        if (opened == KnipErr::kOK) {
            const TImageInfo* info = loader->GetImgInfo();
            width = info->width;
            height = info->height;
            resX = info->resX;
            resY = info->resY;
            hasAlpha = HasAlpha(info->type);
        }
        return opened;
    });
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
    const int64_t width = info->width;
    LoaderBands bands(*loader, layout.rowBytes, layout.stride);
    BandLoopOptions options;
    options.bandRows = detail::RowsWithin(512, uint64_t(layout.stride));
    // A cancel ends the scan (the source then counts as not blank) as it ends the decode after it.
    if (options.bandRows < 1)
        return false;
    const BandLoopResult result = RunBandLoop(bands, info->height, options, [&](const Band& band) {
        for (int64_t r = 0; r < band.rows; ++r) {
            const unsigned char* p = band.data + r * band.stride + pixelBytes - bytesPerSample;
            for (int64_t x = 0; x < width; ++x, p += pixelBytes)
                for (int b = 0; b < bytesPerSample; ++b)
                    if (p[b])
                        return kStopBands;
        }
        return VIREO_ERR_CODE(KnipErr::kOK);
    });
    return result.end == BandEnd::kDone;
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
        return KnipErr::kNoJob;
    const int code = lw::Guarded(KnipErr::kGuardCodes, [&] {
        return DecodeSource(job, outW, outH, srcW, srcH, hasAlpha, sourceKind, imageType);
    });
    Finalize();
    return code;
}

int ImageDecoder::DecodeSource(JsonParameter* job, long& outW, long& outH, long& srcW, long& srcH,
                               bool& hasAlpha, int& sourceKind, int& imageType)
{
    const std::string src = job->srcPath();
    const std::string dst = job->dstPath();
    // One file under two names ("a/./b", links) is still one file.
    if (src == dst || QXMosa::SafeFile::SameFile(src.c_str(), dst.c_str()))
        return KnipErr::kBadRequest;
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
        if (source == dst || QXMosa::SafeFile::SameFile(source.c_str(), dst.c_str()))
            return KnipErr::kBadRequest;
        const int code = DecodeKnr(job, srcW, srcH, hasAlpha);
        if (code != KnipErr::kOK || cancelled)
            return code; // a cancelled unpacking decodes nothing
    }
    return Decode(job, source, outW, outH, srcW, srcH, hasAlpha, imageType);
}

int ImageDecoder::OpenOutput(JsonParameter* job, const TImageInfo& source, long outW, long outH)
{
    writer = new CPngWriter;
    if (!writer->Open(job->dstPath()))
        return KnipErr::kOpenFailed;
    TImageInfo& out = outInfo;
    out = TImageInfo();
    out.width = outW;
    out.height = outH;
    out.resX = double(outW) * source.resX / double(source.width);
    out.resY = double(outH) * source.resY / double(source.height);
    out.type = RGBA;
    out.channelNum = 4;
    out.bitsPerSample = 8;
    out.lineSize = 4 * outW;
    out.isInfo = true;
    if ((source.type == RGB || source.type == RGBA) && loader->GetICCProfile())
        writer->SetICCProfile(loader->GetICCProfile(), loader->GetProfileSize());
    if (!writer->SetImgInfo(&out) || !writer->WriteInfo())
        return KnipErr::kWriteFailed;
    return KnipErr::kOK;
}

int ImageDecoder::Decode(JsonParameter* job, const std::string& source, long& outW, long& outH, long& srcW,
                         long& srcH, bool& hasAlpha, int& imageType)
{
    int code = OpenSource(source);
    if (code != KnipErr::kOK)
        return code;
    const TImageInfo info = *loader->GetImgInfo();
    srcW = info.width;
    srcH = info.height;
    imageType = info.type;
    Layout layout;
    if (!DeliveredLayout(info, layout))
        return KnipErr::kUnsupportedImage;

    hasAlpha = HasAlpha(info.type);
    const bool opaque = hasAlpha && CheckBlankAlpha();

    code = FitOutput(*job, srcW, srcH, outW, outH);
    if (code != KnipErr::kOK)
        return code;

    std::unique_ptr<ProfileTranslator, CmmDeleter> cmm(CreateCMM(job, imageType));

    int64_t bandRows = job->bandHeight();
    if (bandRows < 1)
        bandRows = 128;
    // Wide images get fewer rows per band so that no buffer outgrows the band budget.
    bandRows = DecodeSteps::FitBandRows(bandRows, layout, srcW, srcH, outW, outH, cmm != nullptr);
    if (bandRows < 1)
        return KnipErr::kNoMemory;

    code = OpenOutput(job, info, outW, outH);
    if (code != KnipErr::kOK)
        return code;

    DecodeSteps steps(info, layout, outW, outH, bandRows, opaque, cmm.get(), *writer);
    if (!steps.Allocate())
        return KnipErr::kNoMemory;
    LoaderBands bands(*loader, layout.rowBytes, layout.stride);
    BandLoopOptions options;
    options.bandRows = bandRows;
    const BandLoopResult result =
        RunBandLoop(bands, srcH, options, [&steps](const Band& band) { return steps.Run(band); });
    switch (result.end) {
    case BandEnd::kDone:
        break;
    case BandEnd::kCancelled:
        writer->KeepWhenIncomplete();
        return KnipErr::kOK; // the PNG keeps the rows written so far
    case BandEnd::kFailed:
        return result.code;
    case BandEnd::kBadBand:
        return KnipErr::kUnsupportedImage; // the source's rows cannot be read
    case BandEnd::kStopped:
        return KnipErr::kWriteFailed;
    }
    // Every row is written: a stream that cannot be finished is a failed write.
    if (!writer->Close())
        return KnipErr::kWriteFailed;
    return KnipErr::kOK;
}

} // namespace CI
