/*
 * Renders a job's colour preview, white preview and panel as PNG files. The two previews share
 * PreviewLoop: ChainBands runs the plug-in chain for a band, a callback composes RGBA pixels from
 * the plane buffers, and the rows go to a PngOutput. The panel has a loop of its own, because its
 * chain may deliver a different number of rows per band than was asked for. All of them
 * communicate through the print parameter: the input entries' buffers, bandHeight, bandLines and
 * currentOutput. The stages chosen in ImportPlugins have to match the entries added in
 * SetInputFile.
 */
#include "pipeline/PreviewJobs.h"

#include "JsonParameter.h"
#include "TerminateSignal.h"
#include "edit/ImageEditer.h"
#include "io/BandLoop.h"
#include "pipeline/ImageStages.h"
#include "pipeline/PlaneSupport.h"

#include <algorithm>
#include <cstring>

namespace CI {

namespace {

using Param = IPrintExtention::tag_PrintParam;
using Entry = IPrintExtention::tag_ImageFile;

// The bands of a job's chain: each Fetch runs the chain for the next band and hands out the colour
// entry's rows. A chain failure is kept in code.
class ChainBands final : public BandSource
{
public:
    ChainBands(PrintProcess& job, Param& param) : job_(job), param_(param) {}

    bool Fetch(int64_t firstRow, int64_t rows, Band& band) override
    {
        // Goes in as the number of rows wanted and comes back as the number the chain delivered.
        param_.bandLines = rows;
        // The qualified call bypasses virtual dispatch. A plain DoPrint would enter the preview's
        // own override, which started this loop, and recurse.
        code = job_.PrintProcess::DoPrint(param_, index_++);
        if (code != KnipErr::kOK)
            return false;
        if (param_.bandLines != rows) {
            code = KnipErr::kOpenFailed; // the chain delivered fewer rows than the image has
            return false;
        }
        // Not tested for a negative index, since PreviewLoop refuses a job without a colour entry
        // before it creates this source.
        const int32_t colour = job_.GetImageIndex(param_, IPrintExtention::FILE_TYPE_COLOR, 0);
        const Entry& entry = param_.inputs[static_cast<size_t>(colour)];
        // A job that does not read the colour plane makes its rows in the output entry's buffer.
        std::vector<unsigned char>& rowsOf = entry.buffer.empty() && param_.currentOutput
                                                 ? param_.currentOutput->buffer
                                                 : param_.inputs[static_cast<size_t>(colour)].buffer;
        band.firstRow = firstRow;
        band.rows = rows;
        band.stride = band.rowBytes = entry.width * 4;
        // Points into the entry's or the output's own buffer, so the callback can change the
        // pixels in place. The pointer holds only until the next Fetch, when the chain may resize
        // the buffer.
        band.data = rowsOf.data();
        band.length = rowsOf.size();
        return true;
    }

    // Kept beside the false result so that PreviewLoop can return the chain's own error.
    VIREO_ERR_CODE code = KnipErr::kOK;

private:
    PrintProcess& job_;
    Param& param_;
    unsigned long index_ = 0;
};

// Band pointer of an input of kind, null when the job has no such input.
unsigned char* BandOf(PrintProcess& job, Param& param, int32_t kind)
{
    // Looked up anew for each band, because the chain may reallocate the buffers between bands.
    const int32_t index = job.GetImageIndex(param, kind, 0);
    return index < 0 ? nullptr : param.inputs[static_cast<size_t>(index)].buffer.data();
}

// Opens the preview file for the output entry: 7 without one, 5 when it names an input, 17 when it
// cannot be created.
VIREO_ERR_CODE OpenPreview(Param& param, plane::PngOutput& output, const TImageInfo& info)
{
    if (!param.currentOutput)
        return KnipErr::kUnexpected;
    // No entry is skipped, so the preview can overwrite neither a source nor one of the planes.
    if (plane::NamesCallerFile(param, param.currentOutput->path))
        return KnipErr::kBadRequest;
    return output.Open(param.currentOutput->path, info);
}

TImageInfo PreviewInfo(const Entry& colour)
{
    TImageInfo info(static_cast<long>(colour.width), static_cast<long>(colour.height), 4);
    info.SetBitsPerSample(8);
    info.SetType(RGBA);
    info.SetResX(static_cast<double>(colour.resX));
    info.SetResY(static_cast<double>(colour.resY));
    return info;
}

// Makes the preview rows of a band and points rows at them.
using PreviewBand = std::function<VIREO_ERR_CODE(const Band& band, const unsigned char*& rows)>;

// The preview loop: bands of the colour entry's height through the chain, perBand on each, rows
// written; a raised cancel flag ends the job with 0 and no file.
VIREO_ERR_CODE PreviewLoop(PrintProcess& job, Param& param, const PreviewBand& perBand)
{
    const int32_t colour = job.GetImageIndex(param, IPrintExtention::FILE_TYPE_COLOR, 0);
    if (colour < 0 || !param.params)
        return KnipErr::kBadRequest;
    const Entry& entry = param.inputs[static_cast<size_t>(colour)];
    // Both previews add the colour entry first, so the front entry is the colour image.
    const int64_t height = param.inputs.front().height;
    plane::PngOutput output;
    if (VIREO_ERR_CODE code = OpenPreview(param, output, PreviewInfo(entry)))
        return code;
    // Written back to the parameter so that the chain and the loop work with one band size: 128
    // with a height of 50 becomes 50, and a height of 0 still gives 1.
    param.bandHeight = std::max<int64_t>(1, std::min(param.bandHeight, height));
    ChainBands bands(job, param);
    BandLoopOptions options;
    options.bandRows = param.bandHeight;
    const size_t rowBytes = static_cast<size_t>(entry.width) * 4;
    const BandLoopResult r = RunBandLoop(bands, height, options, [&](const Band& band) -> VIREO_ERR_CODE {
        // The callback may point rows at a buffer of its own; if it does not, the band's data is
        // written, including changes made in place.
        const unsigned char* rows = band.data;
        if (VIREO_ERR_CODE code = perBand(band, rows))
            return code;
        for (int64_t i = 0; i < band.rows; ++i) {
            if (!output.WriteRow(rows + static_cast<size_t>(i) * rowBytes))
                return KnipErr::kWriteFailed;
        }
        return KnipErr::kOK;
    });
    switch (r.end) {
    case BandEnd::kDone:
        return output.Commit();
    // Returning without Commit drops the temporary file, and the caller learns of the cancellation
    // from the flag, not from the code.
    case BandEnd::kCancelled:
        param.cancelled = true;
        return KnipErr::kOK;
    case BandEnd::kFailed:
        return r.code;
    default:
        // A chain error recorded by Fetch comes first; kOpenFailed covers a loop that stopped
        // without one.
        return bands.code != KnipErr::kOK ? bands.code : VIREO_ERR_CODE(KnipErr::kOpenFailed);
    }
}

// Used for both the stage list and the entry list, so the design-white stage runs exactly when
// there is an entry for it to fill.
bool WantsDesignWhite(const JsonParameter& job)
{
    return job.designWhite() || job.monoWhite() || plane::HasArea(job, AreaColor::AREA_WHITE);
}

} // namespace

VIREO_ERR_CODE PreviewJob::PrePrint(tag_PrintParam& param)
{
    // The base class runs its own PrePrint only after Initialize has succeeded.
    const VIREO_ERR_CODE code = Initialize(param);
    return code != KnipErr::kOK ? code : PrintProcess::PrePrint(param);
}

VIREO_ERR_CODE PreviewJob::SetOutputFile(tag_PrintParam& param)
{
    tag_ImageFile out;
    out.kind = FILE_TYPE_OUTPUT;
    out.path = param.params->dstPath();
    param.outputs.push_back(std::move(out));
    // Points into the outputs vector, so adding another output later could leave the pointer
    // dangling.
    param.currentOutput = &param.outputs.back();
    return KnipErr::kOK;
}

VIREO_ERR_CODE PreviewJob::InitializeJob(tag_PrintParam& param)
{
    const int64_t band = param.params->bandHeight();
    // A missing or negative band height becomes 128; any positive value is taken as it is.
    param.bandHeight = param.bandLines = band < 1 ? 128 : band;
    // The layer is copied here. SetInputFile has to fill layer_ before this point, as later
    // changes to it do not reach the parameter.
    param.layers.push_back(layer_);
    param.currentLayer = &param.layers.back();
    return KnipErr::kOK;
}

// Returns an index and not a pointer, since a later push_back may move the entries. An entry added
// without a path waits for its plane stage, because MakePlane takes a path already present as a
// supplied plane.
int32_t PreviewJob::AddInput(tag_PrintParam& param, int32_t kind, const std::string& path)
{
    tag_ImageFile entry;
    entry.kind = kind;
    entry.path = path;
    param.inputs.push_back(std::move(entry));
    return static_cast<int32_t>(param.inputs.size() - 1);
}

// Colour preview.

VIREO_ERR_CODE Plugin_PreviewColor::ImportPlugins(tag_PrintParam& param)
{
    if (!param.params)
        return KnipErr::kNoJob;
    // Colour management stands ahead of the plane stages: they open the file the colour entry
    // names when they run, and that should be the converted image.
    ImportPlugin(new Plugin_ColorManagement);
    ImportPlugin(new Plugin_MaskMaker);
    ImportPlugin(new Plugin_DesignWhite);
    // The same test in SetInputFile adds the special-colour entry; a stage without its entry has
    // nowhere to put its plane.
    if (plane::HasArea(*param.params, AreaColor::AREA_COLOR))
        ImportPlugin(new Plugin_SpecColor);
    ImportPlugin(new Plugin_ImageLoader);
    return KnipErr::kOK;
}

VIREO_ERR_CODE Plugin_PreviewColor::SetInputFile(tag_PrintParam& param)
{
    // The colour entry must come first, as PreviewLoop takes the image height from the front of
    // the inputs.
    std::vector<int32_t> planes{AddInput(param, FILE_TYPE_COLOR, param.params->srcPath())};
    if (plane::HasArea(*param.params, AreaColor::AREA_COLOR))
        planes.push_back(AddInput(param, FILE_TYPE_SPECIAL_COLOR));
    planes.push_back(AddInput(param, FILE_TYPE_DESIGN_WHITE));
    planes.push_back(AddInput(param, FILE_TYPE_COLOR_MASK));
    param.colorPreview = true;
    layer_.planes = planes;
    return KnipErr::kOK;
}

VIREO_ERR_CODE Plugin_PreviewColor::DoPrint(tag_PrintParam& param, unsigned long)
{
    if (!param.params)
        return KnipErr::kNoJob;
    const JsonParameter& job = *param.params;
    const bool monoWhite = job.monoWhite(), underWhite = job.underWhite();
    const bool showWhite = job.whiteLayerNum() >= 1;
    const bool special = GetImageIndex(param, FILE_TYPE_SPECIAL_COLOR, 0) >= 0;
    return PreviewLoop(*this, param, [&](const Band& band, const unsigned char*&) -> VIREO_ERR_CODE {
        // The band points at a buffer owned by the parameter, which is not const, so writing
        // through it is allowed. The result stays in place and the rows argument is left alone.
        unsigned char* colour = const_cast<unsigned char*>(band.data);
        unsigned char* spec = special ? BandOf(*this, param, FILE_TYPE_SPECIAL_COLOR) : nullptr;
        const unsigned char* mask = BandOf(*this, param, FILE_TYPE_COLOR_MASK);
        const unsigned char* white = BandOf(*this, param, FILE_TYPE_DESIGN_WHITE);
        const int64_t pixels = band.rows * band.rowBytes / 4;
        const long len = static_cast<long>(pixels * 4);
        // With under white only the colour rows are converted, by RestoreAlphaBlending. Without
        // it, both the colour and the special-colour rows go through WhiteToTranslucent. Mono
        // white keeps the pixels as loaded.
        if (!monoWhite) {
            const bool ok = underWhite ? CImageEditer::RestoreAlphaBlending(colour, len)
                                       : CImageEditer::WhiteToTranslucent(colour, len) &&
                                             (!spec || CImageEditer::WhiteToTranslucent(spec, len));
            if (!ok)
                return KnipErr::kBadRequest;
        }
        for (int64_t j = 0; j < pixels; ++j) {
            unsigned char* p = colour + j * 4;
            // Mask value 254 marks a special-colour area, whose pixel replaces the colour pixel
            // together with its alpha; 255 keeps the colour pixel.
            if (spec && mask[j] == 254)
                std::memcpy(p, spec + j * 4, 4);
            // Without ink the pixel becomes pure white with the design white as its alpha: an
            // amount of 200 gives 255, 255, 255, 200. If the job prints no white layer the pixel
            // is fully transparent. This follows the alpha conversion, which would otherwise alter
            // these pixels.
            if (mask[j] == 0) {
                p[0] = p[1] = p[2] = 255;
                p[3] = showWhite ? white[j] : 0;
            }
        }
        return KnipErr::kOK;
    });
}

// White preview.

VIREO_ERR_CODE Plugin_PreviewWhite::ImportPlugins(tag_PrintParam& param)
{
    if (!param.params)
        return KnipErr::kNoJob;
    const JsonParameter& job = *param.params;
    ImportPlugin(new Plugin_ColorManagement);
    // The under-white plane is cut by a mask, and the stage picked here has to make the mask kind
    // that SetInputFile adds and DoPrint reads.
    if (job.underWhite()) {
        if (job.underShapeWidth() < 1)
            ImportPlugin(new Plugin_MaskMaker);
        else
            ImportPlugin(new Plugin_ImageShaper);
    }
    if (WantsDesignWhite(job))
        ImportPlugin(new Plugin_DesignWhite);
    if (job.underWhite())
        ImportPlugin(new Plugin_UnderWhite(renderer_));
    ImportPlugin(new Plugin_ImageLoader);
    return KnipErr::kOK;
}

VIREO_ERR_CODE Plugin_PreviewWhite::SetInputFile(tag_PrintParam& param)
{
    const JsonParameter& job = *param.params;
    // The colour entry is not put into planes. It serves as the source of the plane stages and
    // gives the size and resolution, while the preview's pixels are made in the output entry's
    // buffer.
    AddInput(param, FILE_TYPE_COLOR, job.srcPath());
    std::vector<int32_t> planes;
    if (WantsDesignWhite(job)) {
        planes.push_back(AddInput(param, FILE_TYPE_DESIGN_WHITE));
        param.designWhiteUsed = true;
    }
    if (job.underWhite()) {
        planes.push_back(AddInput(param, FILE_TYPE_UNDER_WHITE));
        planes.push_back(
            AddInput(param, job.underShapeWidth() > 0 ? FILE_TYPE_UNDER_MASK : FILE_TYPE_COLOR_MASK));
        param.underWhiteUsed = true;
    }
    // These values reach DoPrint through the copy of the layer that InitializeJob makes.
    layer_.planes = planes;
    layer_.designWhite = param.designWhiteUsed;
    layer_.underWhite = param.underWhiteUsed;
    layer_.printMode = job.printModeWhite();
    return KnipErr::kOK;
}

VIREO_ERR_CODE Plugin_PreviewWhite::DoPrint(tag_PrintParam& param, unsigned long)
{
    if (!param.params || !param.currentLayer)
        return KnipErr::kNoJob;
    const bool design = param.currentLayer->designWhite, under = param.currentLayer->underWhite;
    const int32_t maskKind =
        param.params->underShapeWidth() >= 1 ? FILE_TYPE_UNDER_MASK : FILE_TYPE_COLOR_MASK;
    const int32_t colour = GetImageIndex(param, FILE_TYPE_COLOR, 0);
    if (colour < 0 || !param.currentOutput)
        return KnipErr::kUnexpected;
    uint64_t bytes = 0;
    // PreviewLoop limits its bands to the same height, so one buffer of this size holds every
    // band.
    const int64_t bandRows = std::min(param.bandHeight, param.inputs[static_cast<size_t>(colour)].height);
    if (!plane::BufferBytes(bandRows, param.inputs[static_cast<size_t>(colour)].width, 4, bytes))
        return KnipErr::kNoMemory;
    std::vector<unsigned char>& rows = param.currentOutput->buffer;
    // Filled before the loop starts, because ChainBands hands out this buffer as the band's data
    // when the colour entry has none.
    rows.assign(static_cast<size_t>(bytes), 255);
    return PreviewLoop(*this, param, [&](const Band& band, const unsigned char*&) -> VIREO_ERR_CODE {
        const int64_t pixels = band.rows * band.rowBytes / 4;
        const unsigned char* white = design ? BandOf(*this, param, FILE_TYPE_DESIGN_WHITE) : nullptr;
        const unsigned char* uw = under ? BandOf(*this, param, FILE_TYPE_UNDER_WHITE) : nullptr;
        const unsigned char* mask = under ? BandOf(*this, param, maskKind) : nullptr;
        // Sets colour and alpha to 255 for the rows of this band; the loop below then replaces
        // only the alpha, so the white ink shows as opacity.
        std::fill(rows.begin(), rows.begin() + pixels * 4, 255);
        for (int64_t j = 0; j < pixels; ++j) {
            unsigned char a = 0;
            if (under)
                a = static_cast<unsigned char>(mask[j] & uw[j]);
            if (design)
                a = std::max(a, white[j]);
            rows[static_cast<size_t>(j * 4 + 3)] = a;
        }
        return KnipErr::kOK;
    });
}

// Panel.

VIREO_ERR_CODE Plugin_Panel::ImportPlugins(tag_PrintParam& param)
{
    if (!param.params)
        return KnipErr::kNoJob;
    ImportPlugin(new Plugin_ImageRotate);
    ImportPlugin(new Plugin_ImageLoader);
    // Resizing needs both target sizes; with one of them at 0 the image goes to the clipper in its
    // own size.
    if (param.params->resizeWidth() > 0 && param.params->resizeHeight() > 0)
        ImportPlugin(new Plugin_ImageResizer);
    ImportPlugin(new Plugin_ImageClipper);
    return KnipErr::kOK;
}

VIREO_ERR_CODE Plugin_Panel::SetInputFile(tag_PrintParam& param)
{
    layer_.planes = {AddInput(param, FILE_TYPE_COLOR, param.params->srcPath())};
    layer_.colorImage = param.colorImageUsed = true;
    return KnipErr::kOK;
}

VIREO_ERR_CODE Plugin_Panel::DoPrint(tag_PrintParam& param)
{
    if (!param.params)
        return KnipErr::kNoJob;
    // The printed area lies inside the panel, or its rows would be copied past the panel's row.
    if (param.posX < 0 || param.posY < 0 || param.width > kWidth || param.height > kHeight ||
        param.posX > kWidth - param.width || param.posY > kHeight - param.height)
        return KnipErr::kBadRequest;
    TImageInfo info(kWidth, kHeight, 3);
    info.SetBitsPerSample(8);
    info.SetType(RGB);
    if (!param.inputs.empty()) {
        info.SetResX(static_cast<double>(param.inputs.front().resX));
        info.SetResY(static_cast<double>(param.inputs.front().resY));
    }
    plane::PngOutput output;
    if (VIREO_ERR_CODE code = OpenPreview(param, output, info))
        return code;
    // Packed as red, green, blue from the high byte down: 0x336699 gives 51, 102 and 153.
    const uint32_t bg = param.params->backgroundColor();
    const unsigned char r = (bg >> 16) & 0xFF, g = (bg >> 8) & 0xFF, b = bg & 0xFF;
    std::vector<unsigned char> row(static_cast<size_t>(kWidth) * 3);
    auto fill = [&] {
        for (size_t i = 0; i < row.size(); i += 3)
            row[i] = r, row[i + 1] = g, row[i + 2] = b;
    };
    auto writeRows = [&](int64_t n) {
        for (int64_t i = 0; i < n; ++i) {
            if (!output.WriteRow(row.data()))
                return false;
        }
        return true;
    };
    // The posY rows above the printed area are plain background.
    fill();
    if (!writeRows(param.posY))
        return KnipErr::kWriteFailed;
    const int64_t height = param.height, width = param.width, x = param.posX;
    const int32_t colour = GetImageIndex(param, FILE_TYPE_COLOR, 0);
    // Runs until all rows of the printed area are written, however they are spread over the bands.
    // An empty band raises band but not done.
    for (int64_t done = 0, band = 0; done < height; ++band) {
        // Each band starts whole: an empty band before it leaves no row count that stops the chain.
        param.bandLines = param.bandHeight;
        if (VIREO_ERR_CODE code = PrintProcess::DoPrint(param, static_cast<unsigned long>(band)))
            return code;
        const int64_t lines = param.bandLines;
        // Ends a chain that delivers too many rows or keeps returning empty bands after the inputs
        // are used up.
        if (!plane::BandAdvances(lines, height - done, static_cast<unsigned long>(band), param.inputs))
            return KnipErr::kOpenFailed;
        std::vector<unsigned char>& buffer = param.inputs[static_cast<size_t>(colour)].buffer;
        // The row copy below relies on this: 10 lines of 200 pixels need 8000 bytes.
        if (lines > 0 && buffer.size() < static_cast<size_t>(lines * width * 4))
            return KnipErr::kUnsupportedImage;
        // Blends the pixels with the background first, since the panel has no alpha channel and
        // the copy below drops the fourth byte.
        if (lines > 0 && !CImageEditer::AlphaBlendingRGBX_BG(
                             buffer.data(), static_cast<long>(lines * width * 4), r, g, b, nullptr))
            return KnipErr::kBadRequest;
        for (int64_t i = 0; i < lines; ++i) {
            const unsigned char* src = buffer.data() + i * width * 4;
            // Only the columns from x to x + width are overwritten, so the background to the left
            // and right stays from fill.
            for (int64_t j = 0; j < width; ++j)
                std::memcpy(row.data() + (x + j) * 3, src + j * 4, 3);
            if (!output.WriteRow(row.data()))
                return KnipErr::kWriteFailed;
        }
        done += lines;
        // Asked after each band, the last one included. Leaving without Commit keeps an existing
        // panel file untouched.
        if (QXMosa::IsTerminateRequested("band")) {
            param.cancelled = true;
            return KnipErr::kOK;
        }
    }
    // The row still holds the last image line, so it is reset before the lower margin. With posY
    // rows above and height rows of image, the remainder brings the total to exactly kHeight,
    // which Commit requires.
    fill();
    if (!writeRows(kHeight - param.posY - height))
        return KnipErr::kWriteFailed;
    return output.Commit();
}

} // namespace CI
