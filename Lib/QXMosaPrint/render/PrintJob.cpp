/*
 * Turns a parsed job into a plugin chain, input and output lists and a stack of layers, then
 * prints the stack layer by layer, each in bands. The param object carries the state between the
 * steps: layers hold indexes into its inputs, while currentLayer and currentOutput point into its
 * vectors. Which plugin makes a plane, which input holds it and which layer uses it are decided in
 * separate methods from the same job keys, so a change to one condition means checking the others.
 * Reprinting an existing print file runs no chain: it is a checked copy with a short patch.
 */
#include "render/PrintJob.h"

#include "JsonParameter.h"
#include "SafeFile.h"
#include "StdUtil.h"
#include "TerminateSignal.h"
#include "pipeline/ImageStages.h"
#include "pipeline/PlaneStages.h"
#include "pipeline/PlaneSupport.h"
#include "render/HalfToner.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iostream>
#include <new>
#include <sys/stat.h>

namespace CI {

namespace {

using Param = IPrintExtention::tag_PrintParam;
using Layer = IPrintExtention::tag_LayerParam;

bool Lists(const std::vector<int32_t>& types, int32_t kind)
{
    return std::find(types.begin(), types.end(), kind) != types.end();
}

// ImportPlugins, SetInputFile and StackWhiteLayer share this test, so the plugin, the input entry
// and the layer for design white are asked for under the same condition. Mono white counts as
// design white here, and so does a single white area without the designWhite key.
bool WantsDesignWhite(const JsonParameter& job)
{
    return job.designWhite() || job.monoWhite() || plane::HasArea(job, AreaColor::AREA_WHITE);
}

// The page description has four image slots and three conversions.
constexpr size_t kMaxPlanes = 4;

} // namespace

std::string Plugin_Tamarind::PartName(const std::string& dstPath, const std::string& suffix)
{
    static const std::string kExt = ".prn";
    // The comparison is case-sensitive, unlike IsPrintFile: "job.PRN" yields an empty string. The
    // size test comes first because the subtraction in the compare would wrap around for a path
    // shorter than four characters.
    if (dstPath.size() < kExt.size() || dstPath.compare(dstPath.size() - kExt.size(), kExt.size(), kExt) != 0)
        return std::string();
    // "/a/job.prn" with "_header.prn" becomes "/a/job_header.prn". A path that is just ".prn" with
    // an empty suffix also gives an empty string, so SetOutputFile refuses it as well.
    return dstPath.substr(0, dstPath.size() - kExt.size()) + suffix;
}

bool Plugin_Tamarind::IsPrintFile(const std::string& srcPath)
{
    std::string ext = QXMosa::StdUtil::GetExtension(srcPath);
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
    // plain char can hold for bytes above 0x7F.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext.find(".prn") != std::string::npos;
}

// Builds the chain from the job keys, with the writer added last. Plugins that derive planes from
// the colour image are added only when the job lists a colour source.
VIREO_ERR_CODE Plugin_Tamarind::ImportPlugins(Param& param)
{
    if (!param.params)
        return KnipErr::kNoJob;
    const JsonParameter& job = *param.params;
    const std::vector<int32_t> types = job.srcTypeArray();
    const bool white = job.printModeWhite() > 0;
    if (Lists(types, FILE_TYPE_COLOR)) {
        ImportPlugin(new (std::nothrow) Plugin_ColorManagement);
        // A mono white job makes no colour mask and no special colour plane; SetInputFile leaves
        // out the same two inputs.
        if (!job.monoWhite())
            ImportPlugin(new (std::nothrow) Plugin_MaskMaker);
        // Matches the shaped case of the under mask in SetInputFile: white mode, under white, a
        // positive shape width and a colour source.
        if (white && job.underWhite() && job.underShapeWidth() > 0)
            ImportPlugin(new (std::nothrow) Plugin_ImageShaper);
        if (white && WantsDesignWhite(job))
            ImportPlugin(new (std::nothrow) Plugin_DesignWhite);
        if (job.underWhite() && job.translucent())
            ImportPlugin(new (std::nothrow) Plugin_UnderWhite(&HTMWhite::Make));
        if (plane::HasArea(job, AreaColor::AREA_COLOR) && !job.monoWhite())
            ImportPlugin(new (std::nothrow) Plugin_SpecColor);
    }
    ImportPlugin(new (std::nothrow) Plugin_ImageRotate);
    ImportPlugin(new (std::nothrow) Plugin_ImageLoader);
    // Both sides must be positive; a job that gives only a width or only a height is not resized.
    if (job.resizeWidth() > 0 && job.resizeHeight() > 0)
        ImportPlugin(new (std::nothrow) Plugin_ImageResizer);
    ImportPlugin(new (std::nothrow) Plugin_ImageClipper);
    if (!job.platenImagePath().empty())
        ImportPlugin(new (std::nothrow) Plugin_PlatenMask);
    // The cast on the first branch gives both branches the common type IOutPrintLayers*; two
    // unrelated plugin pointers would not compile in one conditional expression.
    IOutPrintLayers* writer = job.imageOnly()
                                  ? static_cast<IOutPrintLayers*>(new (std::nothrow) Plugin_PngWriter)
                                  : new (std::nothrow) Plugin_HalfToner;
    // Tested here because DoPrint calls through writer_ directly for the start and end of each
    // layer.
    if (!writer)
        return KnipErr::kNoMemory;
    ImportPlugin(writer);
    writer_ = writer;
    return KnipErr::kOK;
}

// Appends an input entry and pairs it with a path by position: a kind found at index 1 of srcType
// takes index 1 of srcPath. If a kind is listed twice, the first one wins. A kind the job does not
// list, or one with no path at its position, is still added, with its path left unset.
VIREO_ERR_CODE Plugin_Tamarind::AddImageFile(Param& param, int32_t kind)
{
    tag_ImageFile entry;
    entry.kind = kind;
    const std::vector<int32_t> types = param.params->srcTypeArray();
    const std::vector<std::string> paths = param.params->srcPathArray();
    const auto at = std::find(types.begin(), types.end(), kind);
    if (at != types.end() && static_cast<size_t>(at - types.begin()) < paths.size())
        entry.path = paths[static_cast<size_t>(at - types.begin())];
    param.inputs.push_back(std::move(entry));
    return KnipErr::kOK;
}

// Registers the planes that the layers look up later by kind through GetImageIndex. A plane
// missing here cannot be part of any layer, so this has to run before InitializeJob.
VIREO_ERR_CODE Plugin_Tamarind::SetInputFile(Param& param)
{
    const JsonParameter& job = *param.params;
    const std::vector<int32_t> types = job.srcTypeArray();
    if (Lists(types, FILE_TYPE_COLOR)) {
        AddImageFile(param, FILE_TYPE_COLOR);
        if (!job.monoWhite()) {
            if (plane::HasArea(job, AreaColor::AREA_COLOR))
                AddImageFile(param, FILE_TYPE_SPECIAL_COLOR);
            AddImageFile(param, FILE_TYPE_COLOR_MASK);
        }
    }
    if (Lists(types, FILE_TYPE_INK_COLOR))
        AddImageFile(param, FILE_TYPE_INK_COLOR);
    if (job.printModeWhite() > 0) {
        if (WantsDesignWhite(job))
            AddImageFile(param, FILE_TYPE_DESIGN_WHITE);
        if (job.underWhite()) {
            // The under-white plane is present in two cases: a translucent job, or one whose
            // caller supplies it. Otherwise StackWhiteLayer falls back to the colour plane.
            if (job.translucent() || Lists(types, FILE_TYPE_UNDER_WHITE))
                AddImageFile(param, FILE_TYPE_UNDER_WHITE);
            // The mask comes either from shaping the colour image, which needs a colour source and
            // a positive width, or from a file the caller lists.
            if ((job.underShapeWidth() > 0 && Lists(types, FILE_TYPE_COLOR)) ||
                Lists(types, FILE_TYPE_UNDER_MASK))
                AddImageFile(param, FILE_TYPE_UNDER_MASK);
        }
    }
    return KnipErr::kOK;
}

VIREO_ERR_CODE Plugin_Tamarind::SetOutputFile(Param& param)
{
    const JsonParameter& job = *param.params;
    const std::string dst = job.dstPath();
    auto add = [&](const std::string& path) {
        tag_ImageFile out;
        out.kind = FILE_TYPE_OUTPUT;
        out.path = path;
        param.outputs.push_back(std::move(out));
    };
    // An image-only job has one output even when fileDevide is set, since the split parts are
    // pieces of a print file.
    if (!job.fileDevide() || job.imageOnly()) {
        add(dst);
    } else {
        if (PartName(dst, "").empty())
            return KnipErr::kUnexpected;
        // One operand is widened before the addition, so two large 32-bit counts cannot overflow;
        // 2147483647 + 1 is then refused by the range test instead of wrapping to a negative
        // number.
        const int64_t bodies = int64_t(job.colorLayerNum()) + job.whiteLayerNum();
        if (bodies < 1 || bodies > 1000)
            return KnipErr::kBadRequest;
        // The list order is header, bodies, footer. Two colour layers and one white layer give
        // five outputs: the header, _body_0 to _body_2, and the footer.
        add(PartName(dst, "_header.prn"));
        for (int64_t i = 0; i < bodies; ++i)
            add(PartName(dst, "_body_" + std::to_string(i) + ".prn"));
        add(PartName(dst, "_footer.prn"));
    }
    // Taken only after the last push_back, because growth of the vector would move its elements
    // and leave the pointer dangling.
    param.currentOutput = &param.outputs.front();
    return KnipErr::kOK;
}

// Builds one white layer and appends it whiteLayerNum times. Planes go in a fixed order: design
// white, under white or colour, special colour, then a mask. That is four at the most, which is
// exactly kMaxPlanes. A white mode without any white source adds no layer and is not an error
// here.
VIREO_ERR_CODE Plugin_Tamarind::StackWhiteLayer(Param& param)
{
    const JsonParameter& job = *param.params;
    Layer layer;
    layer.printMode = job.printModeWhite();
    const bool design = WantsDesignWhite(job);
    // Appends the input's index to the layer and tells whether the kind was found, so the callers
    // below can chain fallbacks.
    auto add = [&](int32_t kind) {
        const int32_t index = GetImageIndex(param, kind, 0);
        if (index >= 0)
            layer.planes.push_back(index);
        return index >= 0;
    };
    if (design) {
        if (!add(FILE_TYPE_DESIGN_WHITE))
            return KnipErr::kBadRequest;
        layer.designWhite = param.designWhiteUsed = true;
    }
    if (job.underWhite()) {
        layer.underWhite = param.underWhiteUsed = true;
        // Without an under-white plane the layer takes the colour image as the source for its
        // white; the colorImage flag records that choice.
        if (!add(FILE_TYPE_UNDER_WHITE)) {
            if (!add(FILE_TYPE_COLOR))
                return KnipErr::kBadRequest; // nothing to put white under
            layer.colorImage = param.colorImageUsed = true;
        }
        if (add(FILE_TYPE_SPECIAL_COLOR))
            layer.specialColor = param.specialUnderWhiteUsed = true;
        // A mask is required unless the caller supplied its own under-white plane. The under mask
        // is tried first, then the colour mask; when neither is among the inputs the job is
        // refused.
        if (!add(FILE_TYPE_UNDER_MASK) && !Lists(job.srcTypeArray(), FILE_TYPE_UNDER_WHITE)) {
            if (!add(FILE_TYPE_COLOR_MASK))
                return KnipErr::kBadRequest;
        }
    }
    if (!design && !job.underWhite())
        return KnipErr::kOK;
    for (int32_t i = 0; i < job.whiteLayerNum(); ++i)
        param.layers.push_back(layer);
    return KnipErr::kOK;
}

// Stacks the layers in print order and checks the whole stack. It reads param.inputs for the plane
// indexes and param.outputs for the overwrite check, so both lists must be filled first.
VIREO_ERR_CODE Plugin_Tamarind::InitializeJob(Param& param)
{
    const JsonParameter& job = *param.params;
    const int64_t band = job.bandHeight();
    // An absent bandHeight reads as 0 and so becomes 128 rows, as does a negative value. The band
    // loop relies on a height of at least 1.
    param.bandHeight = param.bandLines = band < 1 ? 128 : band;
    // Checked before the counts are used as loop bounds below, which keeps the stack at no more
    // than 200 layers.
    if (job.colorLayerNum() < 0 || job.whiteLayerNum() < 0 || job.colorLayerNum() > 100 ||
        job.whiteLayerNum() > 100)
        return KnipErr::kBadRequest;
    const bool white = job.printModeWhite() > 0;
    // White goes under the colour by default, so it is stacked first; reverseLayer moves the same
    // layers behind the colour ones.
    if (white && !job.reverseLayer()) {
        if (VIREO_ERR_CODE code = StackWhiteLayer(param))
            return code;
    }
    if (job.printModeColor() > 0) {
        Layer layer;
        layer.printMode = job.printModeColor();
        auto add = [&](int32_t kind) {
            const int32_t index = GetImageIndex(param, kind, 0);
            if (index >= 0)
                layer.planes.push_back(index);
            return index >= 0;
        };
        // The mode is tested first because add has a side effect: in another mode the design white
        // plane must not enter the colour layer.
        if (job.IsColorWhiteAtOnce() && add(FILE_TYPE_DESIGN_WHITE)) {
            layer.colorWhiteAtOnce = layer.designWhite = param.designWhiteUsed = true;
        }
        if (add(FILE_TYPE_COLOR))
            layer.colorImage = param.colorImageUsed = true;
        if (add(FILE_TYPE_SPECIAL_COLOR))
            layer.specialColor = true;
        if (add(FILE_TYPE_INK_COLOR))
            layer.inkColorImage = true;
        // The result is ignored on purpose: a colour layer may go without a mask, as in a mono
        // white job.
        add(FILE_TYPE_COLOR_MASK);
        int32_t copies = job.colorLayerNum();
        // The yellow layer takes the place of one copy instead of adding one. With three colour
        // layers the stack gets one yellow layer and two marked afterYellow.
        if (job.yellowSeparation() && copies > 0) {
            Layer yellow = layer;
            yellow.yellowLayer = true;
            param.layers.push_back(yellow);
            layer.afterYellow = true;
            --copies;
        }
        for (int32_t i = 0; i < copies; ++i)
            param.layers.push_back(layer);
    }
    if (white && job.reverseLayer()) {
        if (VIREO_ERR_CODE code = StackWhiteLayer(param))
            return code;
    }
    // What the render page can carry, checked before any file opens.
    if (param.layers.empty())
        return KnipErr::kBadRequest;
    // A colour layer can collect five planes (design white, colour, special colour, ink colour and
    // mask), one more than the page can hold, so the limit is tested for each layer.
    for (const Layer& layer : param.layers) {
        if (layer.planes.size() > kMaxPlanes || layer.planes.empty())
            return KnipErr::kBadRequest;
        // The limit on conversions belongs to the render page, so it does not apply to image-only
        // jobs.
        if (!job.imageOnly() && Plugin_HalfToner::ConvertCount(layer) > 3)
            return KnipErr::kBadRequest;
    }
    // A split job writes one body per layer it asks for ("colorLayerNum" + "whiteLayerNum"), the
    // parts a caller sends. Layers that print no page (white layers without a white mode or a white
    // source, colour layers without a colour mode) leave their bodies empty, as a cancel does with
    // the bodies it did not reach: the job prints what the same job unsplit prints.
    if (job.fileDevide() && !job.imageOnly() &&
        param.layers.size() >
            static_cast<size_t>(job.colorLayerNum()) + static_cast<size_t>(job.whiteLayerNum()))
        return KnipErr::kBadRequest;
    if (param.inkAmountMode && job.imageOnly())
        return KnipErr::kBadRequest;
    // No output may overwrite a file the job reads.
    for (const tag_ImageFile& out : param.outputs) {
        if (!param.inkAmountMode && plane::NamesCallerFile(param, out.path))
            return KnipErr::kBadRequest;
    }
    // The stack is final by now. A later push_back could move the layers and leave this pointer
    // dangling.
    param.currentLayer = &param.layers.front();
    return KnipErr::kOK;
}

VIREO_ERR_CODE Plugin_Tamarind::PrePrint(Param& param)
{
    const VIREO_ERR_CODE code = Initialize(param);
    return code != KnipErr::kOK ? code : PrintProcess::PrePrint(param);
}

VIREO_ERR_CODE Plugin_Tamarind::DoPrint(Param& param, unsigned long)
{
    if (param.layers.empty() || !writer_)
        return KnipErr::kOK;
    try {
        const int64_t height = param.height;
        // Progress runs over the whole stack. Two layers of 300 rows make 600: the first band of
        // 128 rows reports 21, and the end of the first layer reports 50.
        const int64_t total = static_cast<int64_t>(param.layers.size()) * height;
        int64_t done = 0;
        // A cancel seen while the planes were made (the under-white plane may then be short) ends the
        // job before its first page.
        if (QXMosa::IsTerminateRequested("page")) {
            param.cancelled = true;
            return KnipErr::kOK;
        }
        for (size_t l = 0; l < param.layers.size(); ++l) {
            param.currentLayer = &param.layers[l];
            if (VIREO_ERR_CODE code = writer_->StartLayerPrint(param))
                return code;
            int64_t rows = 0;
            for (unsigned long band = 0; height > 0 && rows < height; ++band) {
                // Set afresh for each band, since the chain may change it. With 300 rows and a
                // band height of 128 the bands are 128, 128 and 44 rows.
                param.bandLines = std::min(param.bandHeight, height - rows);
                if (VIREO_ERR_CODE code = PrintProcess::DoPrint(param, band))
                    return code;
                // Read back after the chain has run, because the stages decide how many rows the
                // band really holds. BandAdvances then judges that count, so a band that brings
                // nothing cannot keep the loop running unnoticed.
                const int64_t lines = param.bandLines;
                if (!plane::BandAdvances(lines, height - rows, band, param.inputs))
                    return KnipErr::kOpenFailed;
                done += lines;
                rows += lines;
                if (lines > 0)
                    std::cout << KnipErr::kProgress << ",CreatePrintFile,"
                              << (total > 0 ? done * 100 / total : 100) << '\n'
                              << std::flush;
                if (QXMosa::IsTerminateRequested("progress")) {
                    param.cancelled = true;
                    // Leaves only the band loop. The layer that was started still gets its
                    // EndLayerPrint, and the test after it stops the remaining layers.
                    break;
                }
            }
            if (VIREO_ERR_CODE code = writer_->EndLayerPrint(param))
                return code;
            if (param.cancelled)
                break;
        }
        // A cancelled job also returns kOK; callers tell it apart by param.cancelled.
        return KnipErr::kOK;
    } catch (...) {
        Finalize(param);
        return KnipErr::kChainFailed;
    }
}

VIREO_ERR_CODE Plugin_Tamarind::PostPrint(Param& param)
{
    return PrintProcess::PostPrint(param);
}

VIREO_ERR_CODE Plugin_Tamarind::CreatePrintFileFromImage(Param& param)
{
    return RunJob(*this, param, [&] { return DoPrint(param, 0); });
}

namespace {

// Size and modification time down to the nanosecond, so a rewrite within the same second that
// keeps the size can still be noticed.
bool SameState(const struct stat& a, const struct stat& b)
{
    return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// The reprint mark: the three bytes after the first 'D' 'N' 0x05 of a print file become 0x00 0x00 0x01,
// applied to the bytes of a copy as they pass.
class ReprintMark
{
public:
    void Apply(unsigned char* bytes, size_t n)
    {
        // Both counters are members, so a mark or its patch may be split between two chunks. Once
        // three patch bytes are written the loop stops at once, and later marks stay as they are.
        for (size_t i = 0; i < n && patched_ < 3; ++i) {
            if (patched_ >= 0) {
                bytes[i] = kPatch[patched_++];
            } else if (bytes[i] == kMark[matched_]) {
                if (++matched_ == 3)
                    patched_ = 0;
            } else {
                // The byte that breaks a match may itself begin the mark: in 'D' 'D' 'N' 0x05 the
                // second 'D' restarts the count at 1. No longer fallback is needed, because 'D'
                // occurs only at the front of the mark.
                matched_ = bytes[i] == 'D' ? 1 : 0;
            }
        }
    }
    // The patch bytes that fall past the end of the copy (a mark at its very end): they lengthen it.
    const unsigned char* Rest(size_t& n) const
    {
        // If the mark ends two bytes before the end of the copy, patched_ is 2, n is 1 and the
        // rest is the single byte 0x01. Without a mark n is 0 and nothing is appended.
        n = patched_ < 0 ? 0 : static_cast<size_t>(3 - patched_);
        return kPatch + (3 - n);
    }

private:
    static constexpr unsigned char kMark[3] = {'D', 'N', 0x05};
    static constexpr unsigned char kPatch[3] = {0x00, 0x00, 0x01};
    int matched_ = 0;  // bytes of the mark seen so far
    int patched_ = -1; // patch bytes written since the mark, -1 before it
};

// Copies the print file src to dst with the reprint mark through a temporary file that replaces dst
// only when complete, so dst never holds a cut or unmarked copy. A source that changes while it is
// copied (cut short or grown) fails the copy: the bytes copied must be the size the source had when
// it was opened, and its size and modification time must not have moved. The cancel flag is polled
// before each MiB (cancel point "read"): a cancelled copy sets cancelled and leaves dst as it was.
bool CopyPrintFile(const std::string& src, const std::string& dst, bool& cancelled)
{
    std::FILE* in = QXMosa::SafeFile::OpenInputStream(src.c_str());
    if (!in)
        return false;
    struct stat before;
    bool ok = ::fstat(::fileno(in), &before) == 0;
    QXMosa::SafeFile::Output out;
    std::FILE* f = ok && out.Open(dst.c_str()) ? out.Stream() : nullptr;
    ok = f != nullptr;
    std::vector<unsigned char> chunk(1 << 20);
    ReprintMark mark;
    int64_t copied = 0;
    while (ok) {
        if (QXMosa::IsTerminateRequested("read")) {
            cancelled = true;
            break;
        }
        const size_t n = std::fread(chunk.data(), 1, chunk.size(), in);
        // A zero count means either the end of the file or a read error; the ferror test after the
        // loop separates them.
        if (n == 0)
            break;
        copied += static_cast<int64_t>(n);
        mark.Apply(chunk.data(), n);
        ok = std::fwrite(chunk.data(), 1, n, f) == n;
    }
    struct stat after;
    // The order matters: before is read only if the first fstat worked, and the second fstat needs
    // the stream still open. The sum of bytes is compared before the patch tail is written, since
    // the tail is not part of the source.
    ok = ok && !cancelled && !std::ferror(in) && copied == static_cast<int64_t>(before.st_size) &&
         ::fstat(::fileno(in), &after) == 0 && SameState(before, after);
    std::fclose(in);
    size_t rest = 0;
    const unsigned char* tail = mark.Rest(rest);
    ok = ok && std::fwrite(tail, 1, rest, f) == rest;
    // A cancel counts as success here but skips Commit, which is what leaves dst untouched.
    return cancelled || (ok && out.Commit());
}

} // namespace

// Parses the job text into fresh parameters and copies srcPath to dstPath. Source and destination
// must differ, or the marked copy would replace its own source.
VIREO_ERR_CODE Plugin_Tamarind::CreatePrintFileFromPrn(Param& param)
{
    param.params.reset(new (std::nothrow) JsonParameter);
    if (!param.params)
        return KnipErr::kNoMemory;
    if (VIREO_ERR_CODE code = param.params->Parse(param.jobText))
        return code;
    const std::string src = param.params->srcPath(), dst = param.params->dstPath();
    if (dst.empty() || QXMosa::SafeFile::SameFile(src.c_str(), dst.c_str()))
        return KnipErr::kBadRequest;
    bool cancelled = false;
    if (!CopyPrintFile(src, dst, cancelled))
        return KnipErr::kPluginCall;
    // A cancelled reprint answers as a cancelled print job; it has written nothing.
    param.cancelled = cancelled;
    return KnipErr::kOK;
}

} // namespace CI
