/*
 * Builds small test pictures, stores and reloads them as PNG, and supplies a print job that
 * handles images only. Design gives repeatable pixels, WritePng saves them as a job's input, and
 * Turn computes a rotated picture without the pipeline, to hold against what ReadPng loads.
 * ImageOnlyJob's overrides fill the shared param with plug-ins, inputs, output and layers. Layers
 * then walks those layers band by band, so it needs the band height and layer list from
 * InitializeJob and a height already in param. Scratch folders are kept in a process-wide list and
 * cleared at exit.
 */
#include "PipelineFixtures.h"

#include "ImageModel.h"
#include "JsonParameter.h"
#include "io/PngWriter.h"
#include "pipeline/ImageStages.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <png.h>
#include <stdexcept>
#include <unistd.h>

namespace pipetest {

namespace {
std::vector<std::string>& FoldersToRemove()
{
    static std::vector<std::string> folders;
    return folders;
}
} // namespace

std::string FolderRemovedAtExit(const std::string& prefix, const std::string& parent)
{
    // mkdtemp overwrites the six X characters in place, so name holds the real path afterwards.
    std::string name = parent + "/" + prefix + ".XXXXXX";
    if (!::mkdtemp(&name[0]))
        std::abort();
    // Registers the handler once, while the list is still empty. This call also constructs the
    // static list before atexit runs, so at exit the handler runs before the list is destroyed.
    if (FoldersToRemove().empty())
        std::atexit([] {
            for (const std::string& f : FoldersToRemove()) {
                // rmdir accepts only an empty folder, so the contents go first.
                EmptyFolder(f, {});
                ::rmdir(f.c_str());
            }
        });
    FoldersToRemove().push_back(name);
    return name;
}

// Works one level deep, and a folder that cannot be opened is silently skipped.
void EmptyFolder(const std::string& folder, const std::vector<std::string>& keep)
{
    if (DIR* d = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != ".." && std::find(keep.begin(), keep.end(), name) == keep.end())
                std::remove((folder + "/" + name).c_str());
        }
        ::closedir(d);
    }
}

Image MakeImage(int64_t width, int64_t height, int channels, unsigned char fill)
{
    Image image;
    image.width = width;
    image.height = height;
    image.channels = channels;
    image.px.assign(static_cast<size_t>(width * height * channels), fill);
    return image;
}

Image Design(int64_t width, int64_t height, uint32_t seed)
{
    Image image = MakeImage(width, height, 4);
    // The product wraps modulo 2^32. Adding 1 makes seed 0 start from 1, because the xorshift
    // steps below would turn a zero state into zeros forever.
    uint32_t s = seed * 2654435761u + 1;
    auto next = [&s] {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    };
    for (int64_t i = 0; i < width * height; ++i) {
        unsigned char* p = image.px.data() + i * 4;
        const uint32_t r = next();
        // Remainder 0 gives white, 1 transparent, 2 a random alpha and 3 to 5 opaque. The cases
        // draw different numbers of values, so an extra next() in one changes all later pixels for
        // the same seed.
        switch (r % 6) {
        case 0: // pure white, any alpha
            p[0] = p[1] = p[2] = 255;
            p[3] = static_cast<unsigned char>(next());
            break;
        case 1: // transparent
            // Colour stays nonzero under alpha 0, so code that ignores alpha gives a visible
            // difference.
            p[0] = static_cast<unsigned char>(next()), p[1] = 0, p[2] = 9, p[3] = 0;
            break;
        default:
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<unsigned char>(next());
            p[3] = (r % 6 == 2) ? static_cast<unsigned char>(next()) : 255;
        }
    }
    return image;
}

Image Turn(const Image& s, int angle, bool mirrorX, bool mirrorY)
{
    const bool across = angle == 90 || angle == 270;
    Image out = MakeImage(across ? s.height : s.width, across ? s.width : s.height, s.channels);
    const int64_t w = s.width, h = s.height;
    for (int64_t y = 0; y < out.height; ++y)
        for (int64_t x = 0; x < out.width; ++x) {
            // Works backwards from each output pixel to its source. For a 3x2 source at 90, output
            // (0,0) reads (0,1), the bottom left corner. Mirroring the source coordinate last
            // equals mirroring the picture before turning it; with mirrorX the same pixel reads
            // (2,1).
            int64_t sx = x, sy = y;
            if (angle == 90)
                sx = y, sy = h - 1 - x;
            else if (angle == 180)
                sx = w - 1 - x, sy = h - 1 - y;
            else if (angle == 270)
                sx = w - 1 - y, sy = x;
            if (mirrorX)
                sx = w - 1 - sx;
            if (mirrorY)
                sy = h - 1 - sy;
            std::copy(s.At(sx, sy), s.At(sx, sy) + s.channels, out.At(x, y));
        }
    return out;
}

void WritePng(const std::string& path, const Image& image, double dpi)
{
    CI::TImageInfo info(static_cast<long>(image.width), static_cast<long>(image.height), image.channels);
    info.SetBitsPerSample(8);
    info.SetType(image.channels == 4 ? CI::RGBA : image.channels == 3 ? CI::RGB : CI::GRAY);
    info.SetResX(dpi);
    info.SetResY(dpi);
    CI::CPngWriter writer;
    if (!writer.Open(path))
        throw std::runtime_error("cannot create " + path);
    writer.SetImgInfo(&info);
    if (!writer.WriteInfo())
        throw std::runtime_error("cannot write " + path);
    for (int64_t y = 0; y < image.height; ++y)
        writer.WriteLineData(const_cast<unsigned char*>(image.At(0, y)));
    if (!writer.Close())
        throw std::runtime_error("cannot finish " + path);
}

bool ReadPng(const std::string& path, Image& image, int channels)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str()))
        return false;
    const int stored = PNG_IMAGE_SAMPLE_CHANNELS(png.format);
    // The linear flag marks 16-bit samples, which would not fit the 8-bit Image. Until this check
    // passes, the caller's image is untouched.
    if (stored != channels || (png.format & PNG_FORMAT_FLAG_LINEAR)) {
        png_image_free(&png);
        return false;
    }
    image = MakeImage(png.width, png.height, channels);
    // png.format is left as the header set it, so the channel count stays as checked. Stride 0
    // means tightly packed rows, matching Image.
    const bool ok = png_image_finish_read(&png, nullptr, image.px.data(), 0, nullptr) != 0;
    png_image_free(&png);
    return ok;
}

std::string Str(const std::string& text)
{
    std::string out = "\"";
    for (char c : text) {
        // Only quotes and backslashes are escaped; other characters pass through unchanged.
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string Job(const std::vector<std::pair<std::string, std::string>>& members)
{
    std::string out = "{";
    // A size above 1 means a member already follows the brace, so a comma is due. The pair dpi and
    // 300 gives {"dpi":300}; text values must go through Str first.
    for (const auto& m : members)
        out += (out.size() > 1 ? "," : "") + Str(m.first) + ":" + m.second;
    return out + "}";
}

using Param = CI::IPrintExtention::tag_PrintParam;

VIREO_ERR_CODE ImageOnlyJob::PrePrint(Param& param)
{
    const VIREO_ERR_CODE code = Initialize(param);
    // A nonzero code from Initialize is returned before the base PrePrint runs.
    return code ? code : CI::PrintProcess::PrePrint(param);
}

VIREO_ERR_CODE ImageOnlyJob::ImportPlugins(Param& param)
{
    ImportPlugin(new CI::Plugin_ImageRotate);
    ImportPlugin(new CI::Plugin_ImageLoader);
    ImportPlugin(new CI::Plugin_ImageResizer);
    ImportPlugin(new CI::Plugin_ImageClipper);
    if (!param.params->platenImagePath().empty())
        ImportPlugin(new CI::Plugin_PlatenMask);
    ImportPlugin(new CI::Plugin_PngWriter);
    return 0;
}

VIREO_ERR_CODE ImageOnlyJob::SetInputFile(Param& param)
{
    // The order must match the plane indices in InitializeJob: 0 and 1 form the first layer, 2 the
    // second. Paths beyond the third are ignored.
    const int32_t kinds[] = {FILE_TYPE_COLOR, FILE_TYPE_COLOR_MASK, FILE_TYPE_DESIGN_WHITE};
    for (size_t i = 0; i < planes_.size() && i < 3; ++i) {
        param.inputs.emplace_back();
        param.inputs.back().kind = kinds[i];
        param.inputs.back().path = planes_[i];
    }
    return 0;
}

VIREO_ERR_CODE ImageOnlyJob::SetOutputFile(Param& param)
{
    param.outputs.emplace_back();
    param.outputs.back().kind = FILE_TYPE_OUTPUT;
    param.outputs.back().path = param.params->dstPath();
    // Points at the entry inside outputs, so that entry must stay in place while it is used.
    param.currentOutput = &param.outputs.back();
    return 0;
}

VIREO_ERR_CODE ImageOnlyJob::InitializeJob(Param& param)
{
    const int64_t band = param.params->bandHeight();
    param.bandHeight = band < 1 ? 128 : band;
    param.layers.resize(2);
    param.layers[0].planes = {0, 1};
    param.layers[1].planes = {2};
    return 0;
}

VIREO_ERR_CODE ImageOnlyJob::Layers(Param& param)
{
    for (auto& layer : param.layers) {
        param.currentLayer = &layer;
        for (int64_t rows = 0, band = 0; rows < param.height; ++band) {
            // Reset before each band because DoPrint may lower it. With height 300 and bands of
            // 128, rows goes 128, 256, then 300 if the last band reports 44.
            param.bandLines = param.bandHeight;
            if (VIREO_ERR_CODE code = CI::PrintProcess::DoPrint(param, static_cast<unsigned long>(band)))
                return code;
            // Without this exit, a band of no lines would leave rows unchanged and the loop would
            // never end.
            if (param.bandLines <= 0)
                return KnipErr::kOpenFailed;
            rows += param.bandLines;
        }
    }
    return 0;
}

} // namespace pipetest
