/*
 * Makes the plane PNGs of a print job from its colour image. MakePlane is the common course:
 * OpenColour opens the source, PlanePath and NamesCallerFile settle where the plane may go, and
 * the source's rows pass band by band through the stage's callback into a PngOutput. The finished
 * file appears under its name only through Commit, so each early return leaves the destination as
 * it was. The job's input entries are the state shared with the stages, and MakePlane puts the
 * plane's path into the entry before any row is written.
 */
#include "pipeline/PlaneSupport.h"

#include "JsonParameter.h"
#include "SafeFile.h"
#include "StdUtil.h"
#include "io/BandLimits.h"
#include "io/BandLoop.h"
#include "io/TiffLoader.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace CI {
namespace plane {

using Param = IPrintExtention::tag_PrintParam;

// For "/tmp/job.png" and "_cMask.png" the result is "/tmp/job_cMask.png". The comparison is exact,
// so ".Png" counts as no PNG name and gives the empty string.
std::string PlanePath(const std::string& tmpPath, const std::string& suffix)
{
    // Only a final extension of the file name is replaced: a ".png" inside a folder name or in the
    // middle of the name never moves the plane out of the folder or cuts the name.
    static const std::string kExt[] = {".png", ".PNG"};
    // Start of the file name within the path. The extension has to fit into what follows it; a
    // path ending in a slash leaves length 0 and matches nothing.
    const std::size_t name = tmpPath.rfind('/') == std::string::npos ? 0 : tmpPath.rfind('/') + 1;
    for (const std::string& ext : kExt) {
        if (tmpPath.size() - name >= ext.size() &&
            tmpPath.compare(tmpPath.size() - ext.size(), ext.size(), ext) == 0)
            return tmpPath.substr(0, tmpPath.size() - ext.size()) + suffix;
    }
    return std::string(); // not a PNG name: a device or other file would get the planes' names
}

namespace {

bool SameFile(const std::string& a, const std::string& b)
{
    // Two empty paths do not count as one file, so entries whose plane has not been made yet never
    // block a write.
    return !a.empty() && !b.empty() && QXMosa::SafeFile::SameFile(a.c_str(), b.c_str());
}

} // namespace

bool BandAdvances(int64_t lines, int64_t rowsLeft, unsigned long band,
                  const std::vector<IPrintExtention::tag_ImageFile>& inputs)
{
    if (lines < 0 || lines > rowsLeft)
        return false;
    if (lines > 0)
        return true;
    // The tallest input limits how long empty bands are accepted: with 100 source rows an empty
    // band 99 still passes and an empty band 100 ends the job. Starting at 0 keeps a negative
    // height from becoming a huge unsigned limit.
    int64_t sourceRows = 0;
    for (const IPrintExtention::tag_ImageFile& entry : inputs)
        sourceRows = std::max(sourceRows, entry.height);
    return static_cast<uint64_t>(band) < static_cast<uint64_t>(std::max<int64_t>(sourceRows, 0));
}

bool IsInputFile(const std::string& path)
{
    // The descriptor is only a probe and is closed at once; the loader opens the path by itself
    // afterwards.
    const int fd = QXMosa::SafeFile::OpenInput(path.c_str());
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

uint64_t PlaneChannels(int32_t kind)
{
    // The result serves as the channels argument of OpenPlaneImage, where 0 switches the sample
    // check off.
    switch (kind) {
    case IPrintExtention::FILE_TYPE_COLOR:
    case IPrintExtention::FILE_TYPE_SPECIAL_COLOR:
    case IPrintExtention::FILE_TYPE_INK_COLOR:
        return 4;
    case IPrintExtention::FILE_TYPE_COLOR_MASK:
    case IPrintExtention::FILE_TYPE_UNDER_MASK:
    case IPrintExtention::FILE_TYPE_DESIGN_WHITE:
    case IPrintExtention::FILE_TYPE_UNDER_WHITE:
        return 1;
    default:
        return 0;
    }
}

VIREO_ERR_CODE OpenPlaneImage(MImageLoader& loader, const std::string& path, uint64_t channels)
{
    // Tested before the loader runs, so that a missing file is reported as 17 and only an
    // unreadable image as 18.
    if (!IsInputFile(path))
        return KnipErr::kOpenFailed;
    if (!loader.Open(path))
        return KnipErr::kUnsupportedImage; // a file, but not an image this loader reads
    const TImageInfo* info = loader.GetImgInfo();
    if (!info || info->width <= 0 || info->height <= 0)
        return KnipErr::kUnsupportedImage;
    if (channels == 0)
        return KnipErr::kOK;
    // The samples must mean what the stages take them for: a CMYK image also has four 8-bit samples.
    const bool rgba = info->type == RGBA || info->type == INDEXED_ALPHA; // palette delivered as RGBA
    const bool gray = info->type == GRAY;
    // Besides type and depth the row length must be exact: an RGBA image 100 pixels wide needs a
    // lineSize of 400. The stages step through rows by width x channels and would drift on padded
    // ones. A channel count other than 1 or 4 is refused here.
    if (info->bitsPerSample != 8 || static_cast<uint64_t>(info->channelNum) != channels ||
        !(channels == 4 ? rgba : channels == 1 && gray) ||
        info->lineSize != info->width * static_cast<long>(channels))
        return KnipErr::kUnsupportedImage;
    return KnipErr::kOK;
}

namespace {

// One row of the loader table; make returns a new loader that the caller owns.
struct StageFormat
{
    const char* extension; // lower case
    MImageLoader* (*make)();
};

// The formats a job's image files may have, by extension.
const StageFormat kStageFormats[] = {
    {".png", [] { return static_cast<MImageLoader*>(new CPngLoader); }},
    {".tif", [] { return static_cast<MImageLoader*>(new CTiffLoader); }},
    {".tiff", [] { return static_cast<MImageLoader*>(new CTiffLoader); }},
};

} // namespace

std::unique_ptr<MImageLoader> LoaderFor(const std::string& path)
{
    std::string ext = QXMosa::StdUtil::GetExtension(path);
    // The cast to unsigned char is needed because tolower is undefined for negative char values,
    // which bytes of non-ASCII names can be.
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const StageFormat& format : kStageFormats) {
        if (ext == format.extension)
            return std::unique_ptr<MImageLoader>(format.make());
    }
    return nullptr;
}

std::unique_ptr<MImageLoader> WholeImageLoader(const std::string& path)
{
    std::unique_ptr<MImageLoader> loader = LoaderFor(path);
    if (!loader)
        loader.reset(new CPngLoader);
    return loader;
}

bool NamesCallerFile(const Param& param, const std::string& path, int skipIndex)
{
    if (path.empty())
        return false;
    if (param.params) {
        for (const std::string& src : param.params->srcPathArray()) {
            if (SameFile(path, src))
                return true;
        }
        if (SameFile(path, param.params->platenImagePath()))
            return true;
    }
    // The default skipIndex of -1 equals no index, so every entry is compared.
    for (size_t i = 0; i < param.inputs.size(); ++i) {
        if (static_cast<int>(i) != skipIndex && SameFile(path, param.inputs[i].path))
            return true;
    }
    return false;
}

bool BufferBytes(int64_t rows, int64_t width, int64_t channels, uint64_t& bytes)
{
    uint64_t rowBytes = 0;
    // The row size is checked first, so the second product starts from a factor already within the
    // limit. Use bytes only when the result is true.
    return detail::CheckedProduct(width, channels, detail::kMaxBandBytes, rowBytes) &&
           detail::CheckedProduct(rows, static_cast<int64_t>(rowBytes), detail::kMaxBandBytes, bytes);
}

VIREO_ERR_CODE PngOutput::Open(const std::string& path, const TImageInfo& info)
{
    // Drops whatever an earlier Open left behind, so one object can be used for several files.
    Abandon();
    // The writer is handed a pointer to this member copy, which lives as long as the writer does;
    // the caller's info may go away after Open.
    info_ = info;
    if (!file_.Open(path.c_str()) || !writer_.Open(file_.TempPath())) {
        file_.Abandon();
        return KnipErr::kOpenFailed;
    }
    rows_ = 0;
    writer_.SetImgInfo(&info_);
    if (!writer_.WriteInfo())
        return KnipErr::kWriteFailed;
    return KnipErr::kOK;
}

bool PngOutput::WriteRow(const unsigned char* row)
{
    if (!file_.IsOpen() || !writer_.WriteLineData(const_cast<unsigned char*>(row)))
        return false;
    // Counts accepted rows only; Commit compares the count with the height.
    ++rows_;
    return true;
}

VIREO_ERR_CODE PngOutput::Commit(bool cut)
{
    if (!file_.IsOpen())
        return KnipErr::kWriteFailed;
    // Has to be set before Close, which is where the writer finishes the image.
    if (cut)
        writer_.KeepWhenIncomplete();
    // An image with rows missing is never put in place (the writer accepts one without any row).
    if ((!cut && rows_ != info_.height) || !writer_.Close()) {
        file_.Abandon();
        return KnipErr::kWriteFailed;
    }
    // The rename comes after Close has succeeded, when the writer has passed on all it held.
    return file_.Commit() ? VIREO_ERR_CODE(KnipErr::kOK) : VIREO_ERR_CODE(KnipErr::kWriteFailed);
}

void PngOutput::Abandon()
{
    // The writer lets go of the temporary file before the file is removed.
    writer_.Close();
    file_.Abandon();
}

VIREO_ERR_CODE OpenColour(const Param& param, const IPrintExtention& stage, ColourSource& source)
{
    const int32_t index = stage.GetImageIndex(param, IPrintExtention::FILE_TYPE_COLOR, 0);
    if (index < 0 || param.inputs[static_cast<size_t>(index)].path.empty())
        return KnipErr::kBadRequest;
    // Copied, because MakePlane may overwrite the entry's path while this source is still being
    // read, as it does when the plane is the colour image itself.
    source.path = param.inputs[static_cast<size_t>(index)].path;
    source.loader = WholeImageLoader(source.path);
    // The working image: 8-bit RGBA, rows packed.
    if (VIREO_ERR_CODE code = OpenPlaneImage(*source.loader, source.path, 4))
        return code;
    const TImageInfo* info = source.loader->GetImgInfo();
    source.info = *info;
    if (const unsigned char* icc = source.loader->GetICCProfile()) {
        // The profile bytes are copied too, so source.icc does not depend on the loader's memory.
        const int size = source.loader->GetProfileSize();
        if (size > 0)
            source.icc.assign(icc, icc + size);
    }
    return KnipErr::kOK;
}

VIREO_ERR_CODE MakePlane(Param& param, const IPrintExtention& stage, const PlaneSpec& spec,
                         const PlaneBand& perBand, const std::function<VIREO_ERR_CODE(ColourSource&)>& before)
{
    const int32_t target = stage.GetImageIndex(param, spec.kind, 0);
    // A plane that already has a path is taken as supplied, and the stage succeeds without looking
    // at the job or the colour image.
    if (spec.skipWhenSupplied && target >= 0 && !param.inputs[static_cast<size_t>(target)].path.empty())
        return KnipErr::kOK;
    if (!param.params)
        return KnipErr::kNoJob;
    ColourSource source;
    VIREO_ERR_CODE code = OpenColour(param, stage, source);
    if (code != KnipErr::kOK)
        return code;
    if (target < 0)
        return KnipErr::kBadRequest;
    const std::string path = PlanePath(param.params->tmpPath(), spec.suffix);
    if (path.empty())
        return KnipErr::kOpenFailed;
    // An entry's own old file may be replaced by its new plane. For the colour kind that file is
    // the image being read, so -1 puts it under the check as well.
    if (NamesCallerFile(param, path, spec.kind == IPrintExtention::FILE_TYPE_COLOR ? -1 : target))
        return KnipErr::kBadRequest;
    // From here on the entry names the plane, even if a later step fails. Reading is not affected,
    // since source was opened before.
    param.inputs[static_cast<size_t>(target)].path = path;
    if (before && (code = before(source)) != KnipErr::kOK)
        return code;

    const TImageInfo& in = source.info;
    // A height of 300 with a bandHeight of 128 gives bands of 128, 128 and 44 rows; a bandHeight
    // of 0 is raised to 1. A whole-image stage needs buffers for the full height, so a large image
    // can end with kNoMemory here.
    const int64_t width = in.width, height = in.height;
    const int64_t bandRows =
        spec.whole ? height : std::min<int64_t>(height, std::max<int64_t>(1, param.bandHeight));
    uint64_t srcBytes = 0, outBytes = 0;
    if (!BufferBytes(bandRows, width, 4, srcBytes) || !BufferBytes(bandRows, width, spec.channels, outBytes))
        return KnipErr::kNoMemory;
    std::vector<unsigned char> work(static_cast<size_t>(srcBytes));
    std::vector<unsigned char> out(static_cast<size_t>(outBytes));

    TImageInfo outInfo(width, height, spec.channels);
    outInfo.SetBitsPerSample(8);
    outInfo.SetType(spec.channels == 4 ? RGBA : GRAY);
    outInfo.SetResX(in.resX);
    outInfo.SetResY(in.resY);
    PngOutput output;
    if ((code = output.Open(path, outInfo)) != KnipErr::kOK)
        return code;

    LoaderBands bands(*source.loader, width * 4, width * 4);
    BandLoopOptions options;
    options.bandRows = bandRows;
    options.pollCancel = false;
    const int64_t outRow = width * spec.channels;
    const BandLoopResult r = RunBandLoop(bands, height, options, [&](const Band& band) -> VIREO_ERR_CODE {
        const size_t n = static_cast<size_t>(band.rows * width * 4);
        // The callback may change the pixels, so it gets a copy and not the band's own data. One
        // memcpy is enough because OpenColour accepts packed rows only.
        std::memcpy(work.data(), band.data, n);
        // out is reused between bands; without clearing, pixels the callback leaves alone would
        // show the previous band. Only the rows of this band are cleared, as the last one may be
        // shorter.
        std::fill(out.begin(), out.begin() + band.rows * outRow, 0);
        PlaneRows rows;
        rows.rgba = work.data();
        rows.out = out.data();
        rows.width = width;
        rows.height = height;
        rows.firstRow = band.firstRow;
        rows.rows = band.rows;
        const VIREO_ERR_CODE c = perBand(rows);
        if (c != KnipErr::kOK)
            return c;
        for (int64_t i = 0; i < band.rows; ++i) {
            if (!output.WriteRow(out.data() + i * outRow))
                return KnipErr::kWriteFailed;
        }
        return KnipErr::kOK;
    });
    switch (r.end) {
    case BandEnd::kDone:
        return output.Commit();
    case BandEnd::kFailed:
        return r.code;
    // The loop ended for want of colour rows, which each stage reports with its own code. As in
    // the failed case, output goes out of scope uncommitted.
    default:
        return spec.noData;
    }
}

std::vector<AreaColor::tag_AreaColorInfo> ScaledAreas(const JsonParameter& job)
{
    // A copy, so the job keeps its seeds in source resolution.
    std::vector<AreaColor::tag_AreaColorInfo> areas = job.areaColorInfo();
    const int64_t rx = job.realResX(), ry = job.realResY();
    const int64_t sx = job.srcResX(), sy = job.srcResY(); // never 0 (they read as absent then)
    for (auto& a : areas) {
        // Seeds far outside any image stay outside it; the products cannot overflow for them.
        auto scale = [](int64_t v, int64_t num, int64_t den) {
            // Multiplied before dividing to keep precision: a seed at 100 with 300 real and 150
            // source dpi moves to 200. The 128-bit product holds any two 64-bit factors, and the
            // quotient is cut towards zero.
            const __int128 r = static_cast<__int128>(v) * num / den;
            return r > INT64_MAX ? INT64_MAX : r < INT64_MIN ? INT64_MIN : static_cast<int64_t>(r);
        };
        a.x = scale(a.x, rx, sx);
        a.y = scale(a.y, ry, sy);
    }
    return areas;
}

bool HasArea(const JsonParameter& job, int type)
{
    for (const auto& a : job.areaColorInfo()) {
        if (a.type == type)
            return true;
    }
    return false;
}

VIREO_ERR_CODE PaintArea(const AreaColor::tag_AreaColorInfo& area, const unsigned char* src,
                         unsigned char* dst, int64_t width, int64_t height, int dstChannels,
                         uint64_t* seedColour)
{
    AreaColor painter(area, static_cast<long>(height));
    // The source is RGBA, hence 4 channels, and the row range 0 to height covers the whole image
    // in one call.
    if (!painter.WriteAreaColor(src, dst, static_cast<long>(width), static_cast<long>(height), 4, dstChannels,
                                0, static_cast<long>(height)))
        return KnipErr::kBadRequest;
    // Set on success only; after a refusal the caller's value is unchanged.
    if (seedColour)
        *seedColour = painter.GetBeforeColor();
    return KnipErr::kOK;
}

VIREO_ERR_CODE ReadLut(const std::string& path, unsigned char table[256])
{
    // Cleared first, so entries the file does not fill read as 0 and not as stale memory.
    std::memset(table, 0, 256);
    return QXMosa::StdUtil::GetLUT(path, table, 256) ? KnipErr::kOK : KnipErr::kOpenFailed;
}

} // namespace plane
} // namespace CI
