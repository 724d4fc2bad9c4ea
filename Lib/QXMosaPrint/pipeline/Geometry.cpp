// Rotation and mirroring, resizing, clipping and the platen mask.
#include "JsonParameter.h"
#include "edit/AreaColor.h"
#include "edit/ImageEditer.h"
#include "io/PngLoader.h"
#include "lw/Guard.h"
#include "pipeline/ImageStages.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace CI {

namespace {

// Turns, scales and cuts the job's images and blanks the masks where the platen image is opaque.
// Rotation happens wholly in PrePrint, by pointing each input at a turned copy of its file. The
// other stages plan in PrePrint and work on band buffers in DoPrint: the resizer sets the output
// size, the clipper derives the printed rectangle from it, and the platen mask checks its image
// against that rectangle. They pass results on through param, where bandLines changes from source
// rows to output rows on the way. Row counters restart at band 0, so bands must come in order.
bool IsPlane(int32_t kind, std::initializer_list<int32_t> kinds)
{
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// The folder for job-private files: the temporary path's folder, else /tmp/.
std::string PrivateFolder(const std::string& tmpPath)
{
    const std::size_t slash = tmpPath.rfind('/');
    if (slash == std::string::npos)
        return "/tmp/";
    // Keeps the slash, so a file name can be appended directly: /a/b.png gives /a/.
    return tmpPath.substr(0, slash + 1);
}

} // namespace

Plugin_ImageRotate::~Plugin_ImageRotate()
{
    // The inputs' paths name these copies, so the stage object has to outlive everything that
    // reads them.
    for (const std::string& copy : copies_)
        std::remove(copy.c_str());
}

VIREO_ERR_CODE Plugin_ImageRotate::PrePrint(tag_PrintParam& param)
{
    if (!param.params)
        return KnipErr::kNoJob;
    const int angle = param.params->angle();
    if (angle != 0 && angle != 90 && angle != 180 && angle != 270)
        return KnipErr::kValueRejected;
    // Only the sign counts here: -1 and -2 both mirror, and the size of the factor is not applied.
    const bool mirrorX = param.params->scaleX() < 0, mirrorY = param.params->scaleY() < 0;
    // With nothing to turn, the inputs keep their own paths and no copy is made.
    if (angle == 0 && !mirrorX && !mirrorY)
        return KnipErr::kOK;
    VIREO_ERR_CODE result = KnipErr::kOK;
    for (tag_ImageFile& entry : param.inputs) {
        const VIREO_ERR_CODE code =
            lw::Guarded(KnipErr::kGuardCodes, [&] { return Rotate(param, entry, angle, mirrorX, mirrorY); });
        // A write failure is remembered and returned at the end, while any other failure stops the
        // loop at once.
        if (code == KnipErr::kWriteFailed)
            result = code; // the other files are still turned
        else if (code != KnipErr::kOK)
            return code;
    }
    return result;
}

VIREO_ERR_CODE Plugin_ImageRotate::Rotate(tag_PrintParam& param, tag_ImageFile& entry, int angle,
                                          bool mirrorX, bool mirrorY)
{
    const std::unique_ptr<MImageLoader> loader = plane::WholeImageLoader(entry.path);
    // A plane kind's own layout is checked; any other image is turned as it is (the loader stage
    // refuses such a kind).
    if (VIREO_ERR_CODE code = plane::OpenPlaneImage(*loader, entry.path, plane::PlaneChannels(entry.kind)))
        return code;
    const TImageInfo* in = loader->GetImgInfo();
    const TImageInfo source = *in;
    // The whole image is fetched at once because, in a quarter turn, one output row takes a pixel
    // from every source row.
    const CImageData* data = loader->GetImgData(0, source.height);
    const int64_t w = source.width, h = source.height;
    // Bytes per pixel: 8 bits and 4 channels give 4. A single 1-bit channel gives 0 and is refused
    // below, as its pixels cannot be copied bytewise.
    const int64_t bpp = static_cast<int64_t>(source.bitsPerSample) * source.channelNum / 8;
    // These tests keep every read of the copy loop inside the buffer. lineSize may exceed w * bpp,
    // since rows can carry padding.
    if (!data || !data->buffer || bpp <= 0 || source.lineSize < w * bpp ||
        data->length < static_cast<unsigned long>(source.lineSize) * static_cast<unsigned long>(h))
        return KnipErr::kUnsupportedImage;
    const bool turned = angle == 90 || angle == 270;
    const int64_t outW = turned ? h : w, outH = turned ? w : h;

    // A private copy, created exclusively: never a file of the caller.
    std::string pattern = PrivateFolder(param.params->tmpPath()) + ".rotate.XXXXXX.png";
    // mkstemps writes the chosen name into its argument, so it needs a writable, NUL-terminated
    // buffer.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // The 4 is the length of ".png", which has to stay behind the replaced X characters.
    const int fd = ::mkstemps(name.data(), 4);
    if (fd < 0)
        return KnipErr::kOpenFailed;
    ::close(fd);
    // Recorded as soon as the file exists, so the destructor removes it even when a later step
    // fails.
    copies_.emplace_back(name.data());
    const std::string& copy = copies_.back();

    TImageInfo out = source;
    out.SetWidth(static_cast<long>(outW));
    out.SetHeight(static_cast<long>(outH));
    out.SetLineSize(static_cast<long>(outW * bpp));
    plane::PngOutput output;
    VIREO_ERR_CODE result = output.Open(copy, out);
    if (result != KnipErr::kOK)
        return result;
    std::vector<unsigned char> row(static_cast<size_t>(outW * bpp));
    const unsigned char* pixels = data->buffer;
    for (int64_t y = 0; y < outH; ++y) {
        // Works backwards: for each output pixel it finds the source pixel to copy, so no output
        // pixel is left unset.
        for (int64_t x = 0; x < outW; ++x) {
            int64_t sx, sy; // pixel of the mirrored source
            switch (angle) {
            case 90:
                // A clockwise quarter turn: with a 3 by 2 source, output pixel (0, 0) comes from
                // (0, 1), the bottom left corner.
                sx = y, sy = h - 1 - x;
                break;
            case 180:
                sx = w - 1 - x, sy = h - 1 - y;
                break;
            case 270:
                // The opposite quarter turn: with the same 3 by 2 source, output pixel (0, 0)
                // comes from (2, 0), the top right corner.
                sx = w - 1 - y, sy = x;
                break;
            default:
                sx = x, sy = y;
                break;
            }
            // Applied to the source position, so the image is in effect mirrored first and turned
            // afterwards. With w = 3, column 0 is read from column 2.
            if (mirrorX)
                sx = w - 1 - sx;
            if (mirrorY)
                sy = h - 1 - sy;
            std::memcpy(row.data() + x * bpp, pixels + sy * source.lineSize + sx * bpp,
                        static_cast<size_t>(bpp));
        }
        // A failed row does not end the loop; the failure is kept in result, and Commit may
        // replace it with its own code.
        if (!output.WriteRow(row.data()))
            result = KnipErr::kWriteFailed;
    }
    if (VIREO_ERR_CODE code = output.Commit())
        result = code;
    entry.path = copy;
    return result;
}

VIREO_ERR_CODE Plugin_ImageResizer::PrePrint(tag_PrintParam& param)
{
    if (!param.params || param.inputs.empty() || param.outputs.empty())
        return KnipErr::kBadRequest;
    const JsonParameter& job = *param.params;
    tag_ImageFile& output = param.outputs.front();
    int64_t W = param.inputs.front().width, H = param.inputs.front().height;
    const int angle = job.angle();
    if (angle == 90 || angle == 270) {
        if (job.resizeWidth() > 0)
            H = job.resizeWidth();
        if (job.resizeHeight() > 0)
            W = job.resizeHeight();
    } else {
        if (job.resizeWidth() > 0)
            W = job.resizeWidth();
        if (job.resizeHeight() > 0)
            H = job.resizeHeight();
    }
    // Replaces the width chosen above. With srcResX 300, resizeWidth 720 and resX 144 it gives 300
    // * (720 / 144) = 1500; a resizeWidth of 0 gives 0 and is refused below.
    if (output.resX > 72)
        W = static_cast<int64_t>(job.srcResX() * (static_cast<double>(job.resizeWidth()) / output.resX));
    if (output.resY > 72)
        H = static_cast<int64_t>(job.srcResY() * (static_cast<double>(job.resizeHeight()) / output.resY));
    output.width = W;
    output.height = H;
    // Also guards the division by H that follows.
    if (W <= 0 || H <= 0)
        return KnipErr::kBadRequest; // zero resize
    // Source rows per band so that a band yields about the band height in output rows; at least one
    // row, at most the image.
    const int64_t h = param.inputs.front().height;
    // With 1000 source rows, H = 500 and a band height of 100, a band reads 200 source rows, which
    // shrink to 100. The 128-bit product cannot overflow.
    const __int128 rescaled = static_cast<__int128>(h) * param.bandHeight / H;
    param.bandHeight =
        static_cast<int64_t>(std::max<__int128>(1, std::min<__int128>(rescaled, std::max<int64_t>(h, 1))));
    return KnipErr::kOK;
}

VIREO_ERR_CODE Plugin_ImageResizer::DoPrint(tag_PrintParam& param, unsigned long band)
{
    // The running totals carry rounding from band to band and would be wrong for a job that does
    // not start at band 0.
    if (band == 0)
        sourceRows_ = outputRows_ = 0;
    const int64_t W = param.outputs.empty() ? 0 : param.outputs.front().width;
    const int64_t H = param.outputs.empty() ? 0 : param.outputs.front().height;
    if (W <= 0 || H <= 0)
        return KnipErr::kBadRequest;
    if (!param.currentLayer || param.currentLayer->planes.empty())
        return KnipErr::kOK;
    const tag_ImageFile& first = param.inputs[static_cast<size_t>(param.currentLayer->planes.front())];
    // Only the first plane of the layer is compared, and its size also sets the scale for the
    // others.
    if (first.width == W && first.height == H)
        return KnipErr::kOK;
    const int64_t h = first.height, n = param.bandLines;
    if (h <= 0)
        return KnipErr::kUnsupportedImage;
    sourceRows_ += n;
    // The band's share of output rows, rounded down; the remainder is made up by the correction
    // below.
    __int128 f = static_cast<__int128>(H) * n / h;
    // Enough output rows that they reach back to every source row read so far.
    const __int128 need =
        (static_cast<__int128>(sourceRows_) * H + h - 1) / h; // smallest T + f with (T+f)h/H >= S
    // Example with 3 source rows scaled to 10, one per band: the first band has f = 3, which
    // reaches back to row 0 only, so it is raised to 4. The next two bands stay at 3, and the
    // total is 10.
    if ((outputRows_ + f) * static_cast<__int128>(h) / H < sourceRows_)
        f = need - outputRows_;
    // A band shorter than bandHeight is taken as the last one and filled up to the printed height,
    // so rounding leaves no missing rows at the bottom.
    if (n < param.bandHeight && outputRows_ + f < param.height)
        f = param.height - outputRows_;
    if (f < 0)
        f = 0;
    // Worked out once, ahead of the loop, because areaColorInfo builds its whole list on each
    // call.
    const bool areas = param.params && !param.params->monoWhite() &&
                       AreaColor::GetTypeIndex(param.params->areaColorInfo(), AreaColor::AREA_COLOR) >= 0;
    for (int32_t index : param.currentLayer->planes) {
        tag_ImageFile& entry = param.inputs[static_cast<size_t>(index)];
        if (entry.path.empty())
            continue;
        uint64_t bytes = 0, inBytes = 0;
        // The INT64_MAX test must stand first: the next operand narrows f to 64 bits, and || stops
        // before it when f is too large.
        if (f > INT64_MAX ||
            !plane::BufferBytes(static_cast<int64_t>(f), W, static_cast<int64_t>(entry.channels), bytes) ||
            !plane::BufferBytes(n, entry.width, static_cast<int64_t>(entry.channels), inBytes))
            return KnipErr::kNoMemory;
        // Scaling happens inside this buffer, so it must hold the larger of input and output; it
        // grows here for an enlargement and is not shrunk.
        if (entry.buffer.size() < bytes)
            entry.buffer.resize(static_cast<size_t>(bytes));
        if (entry.buffer.size() < inBytes)
            return KnipErr::kUnsupportedImage;
        const long fl = static_cast<long>(f);
        bool ok;
        if (entry.kind == FILE_TYPE_COLOR_MASK || entry.kind == FILE_TYPE_UNDER_MASK)
            ok = areas
                     ? CImageEditer::ResizeMaskWithArea(static_cast<long>(entry.width), static_cast<long>(n),
                                                        static_cast<long>(W), fl, entry.buffer.data(), false)
                     : CImageEditer::ResizeMask(static_cast<long>(entry.width), static_cast<long>(n),
                                                static_cast<long>(W), fl, entry.buffer.data(), false);
        else
            ok = CImageEditer::Resize(static_cast<long>(entry.width), static_cast<long>(n),
                                      static_cast<long>(W), fl, static_cast<long>(entry.channels),
                                      entry.buffer.data(), false);
        // A band that yields no output rows may fail to scale without ending the job.
        if (!ok && fl > 0)
            return KnipErr::kNoMemory;
    }
    outputRows_ += static_cast<int64_t>(f);
    // From here on bandLines counts output rows, which is what the clipper and the platen mask
    // expect.
    param.bandLines = static_cast<int64_t>(f);
    return KnipErr::kOK;
}

VIREO_ERR_CODE Plugin_ImageClipper::PrePrint(tag_PrintParam& param)
{
    if (!param.params || param.outputs.empty())
        return KnipErr::kBadRequest;
    const JsonParameter& job = *param.params;
    const int64_t W = param.outputs.front().width, H = param.outputs.front().height;
    const int64_t PW = job.platenWidth(), PH = job.platenHeight();
    // Computed wide: positions and sizes come from the job text, and a position may be INT64_MIN.
    __int128 x = job.imagePosX(), y = job.imagePosY();
    const int angle = job.angle();
    // Moves the position to the top left corner of the turned image. At 180 degrees, position
    // (500, 400) with a 200 by 100 image becomes (300, 300).
    if (angle == 90 || angle == 180)
        x -= W;
    if (angle == 180 || angle == 270)
        y -= H;
    // Length of the overlap of image and platen on one axis. Size 200 on platen 300 gives 150 at
    // -50, 100 at 200, and 0 at 400, where the plain result would be -100.
    auto span = [](int64_t size, int64_t platen, __int128 at) {
        const __int128 v = std::min<__int128>(static_cast<__int128>(size) - std::max<__int128>(0, -at),
                                              static_cast<__int128>(platen) - std::max<__int128>(0, at));
        return v <= 0 ? int64_t(0) : static_cast<int64_t>(std::min<__int128>(v, INT64_MAX));
    };
    param.width = span(W, PW, x);
    param.height = span(H, PH, y);
    if (param.width <= 0 || param.height <= 0)
        return KnipErr::kBadRequest; // nothing on the platen
    // Some of the design lies on the platen: the offsets are below its size, the positions below the
    // platen's.
    param.srcOffsetX = x < 0 ? static_cast<int64_t>(-x) : 0;
    param.srcOffsetY = y < 0 ? static_cast<int64_t>(-y) : 0;
    // A negative position is split: at x = -50 the first 50 columns of the image are skipped and
    // printing starts at platen column 0.
    param.posX = x < 0 ? 0 : static_cast<int64_t>(x);
    param.posY = y < 0 ? 0 : static_cast<int64_t>(y);
    return KnipErr::kOK;
}

VIREO_ERR_CODE Plugin_ImageClipper::DoPrint(tag_PrintParam& param, unsigned long band)
{
    if (band == 0)
        rows_ = 0;
    int64_t n = std::max<int64_t>(0, param.bandLines);
    // Cuts the last band to the printed height: with height 100, 95 rows done and 10 offered, 5
    // remain. Later bands get 0.
    if (rows_ + n > param.height)
        n = std::max<int64_t>(0, param.height - rows_);
    param.bandLines = n;
    rows_ += n;
    if (!param.currentLayer || param.outputs.empty())
        return KnipErr::kOK;
    const size_t W = static_cast<size_t>(param.outputs.front().width);
    const size_t pw = static_cast<size_t>(param.width), sx = static_cast<size_t>(param.srcOffsetX);
    for (int32_t index : param.currentLayer->planes) {
        tag_ImageFile& entry = param.inputs[static_cast<size_t>(index)];
        const size_t ch = static_cast<size_t>(entry.channels);
        // Both tests protect the moves below: the buffer must hold n full rows, and the cut must
        // end within a row.
        if (entry.buffer.size() < static_cast<size_t>(n) * W * ch || sx + pw > W)
            return KnipErr::kUnsupportedImage;
        // Packs the rows to the printed width in place. Each target lies at or before its source,
        // so going from the top down overwrites no row still to be moved; memmove is needed
        // because the two ranges can overlap.
        for (size_t i = 0; i < static_cast<size_t>(n); ++i)
            std::memmove(entry.buffer.data() + i * pw * ch, entry.buffer.data() + (i * W + sx) * ch, pw * ch);
    }
    return KnipErr::kOK;
}

VIREO_ERR_CODE Plugin_PlatenMask::PrePrint(tag_PrintParam& param)
{
    if (!param.params)
        return KnipErr::kNoJob;
    // 8-bit RGBA covering the printed area, or it cannot be read where the stage looks.
    if (VIREO_ERR_CODE code = plane::OpenPlaneImage(loader_, param.params->platenImagePath(), 4))
        return code;
    const TImageInfo* info = loader_.GetImgInfo();
    // Added in 128 bits, so a large position cannot wrap around and pass the test.
    if (static_cast<__int128>(param.posX) + param.width > info->width ||
        static_cast<__int128>(param.posY) + param.height > info->height)
        return KnipErr::kUnsupportedImage;
    return KnipErr::kOK;
}

VIREO_ERR_CODE Plugin_PlatenMask::DoPrint(tag_PrintParam& param, unsigned long band)
{
    // The platen image covers the whole platen, so reading starts at the row where the print
    // begins.
    if (band == 0)
        row_ = param.posY;
    const int64_t n = param.bandLines;
    if (n <= 0 || !param.currentLayer)
        return KnipErr::kOK;
    const CImageData* data = loader_.GetImgData(static_cast<long>(row_), static_cast<long>(n));
    const TImageInfo* info = loader_.GetImgInfo();
    if (!data || !data->buffer || !info ||
        data->length < static_cast<unsigned long>(n) * static_cast<unsigned long>(info->lineSize))
        return KnipErr::kUnsupportedImage;
    const size_t pw = static_cast<size_t>(param.width), px = static_cast<size_t>(param.posX);
    for (int32_t index : param.currentLayer->planes) {
        tag_ImageFile& entry = param.inputs[static_cast<size_t>(index)];
        // These planes are indexed below with one byte per pixel; others, such as the colour
        // plane, are left as they are.
        if (!IsPlane(entry.kind, {FILE_TYPE_COLOR_MASK, FILE_TYPE_UNDER_MASK, FILE_TYPE_DESIGN_WHITE}))
            continue;
        if (entry.buffer.size() < static_cast<size_t>(n) * pw)
            return KnipErr::kUnsupportedImage;
        for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
            const unsigned char* platen = data->buffer + i * static_cast<size_t>(info->lineSize);
            for (size_t j = 0; j < pw; ++j) {
                // Only full opacity blanks a pixel; an alpha of 254 leaves it. With posX = 10, the
                // first pixel tests byte (10 + 0) * 4 + 3 = 43 of the platen row.
                if (platen[(px + j) * 4 + 3] == 255)
                    entry.buffer[i * pw + j] = 0;
            }
        }
    }
    // Advanced after all planes are done, because each plane of the layer uses the same platen
    // rows.
    row_ += n;
    return KnipErr::kOK;
}

VIREO_ERR_CODE Plugin_PlatenMask::PostPrint(tag_PrintParam&)
{
    // The loader stays open from PrePrint through all bands, so it can be closed only here.
    loader_.Close();
    return KnipErr::kOK;
}

} // namespace CI
