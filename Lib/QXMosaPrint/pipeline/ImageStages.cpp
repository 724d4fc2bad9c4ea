// Image loader, image-only PNG output and TIFF output.
#include "pipeline/ImageStages.h"
#include "JsonParameter.h"

#include <algorithm>
#include <cstring>

namespace CI {

namespace {

// The last plane of the current layer of one of the kinds; null when none.
IPrintExtention::tag_ImageFile* LastPlane(IPrintExtention::tag_PrintParam& param,
                                          std::initializer_list<int32_t> kinds)
{
    // Later matches overwrite earlier ones, so with planes {0, 2, 3} where 0 and 3 have a wanted
    // kind, entry 3 is returned. The pointer refers into param.inputs and holds only while that
    // vector is not resized.
    IPrintExtention::tag_ImageFile* found = nullptr;
    if (!param.currentLayer)
        return nullptr;
    for (int32_t index : param.currentLayer->planes) {
        // Plane indexes that are negative or beyond the inputs are skipped here, whereas
        // Plugin_ImageLoader::DoPrint fails the band on them.
        if (index < 0 || static_cast<size_t>(index) >= param.inputs.size())
            continue;
        IPrintExtention::tag_ImageFile& entry = param.inputs[static_cast<size_t>(index)];
        if (std::find(kinds.begin(), kinds.end(), entry.kind) != kinds.end())
            found = &entry;
    }
    return found;
}

} // namespace

Plugin_ImageLoader::~Plugin_ImageLoader()
{
    Finalize();
}

// Runs from PrePrint, PostPrint and the destructor. Repeating it is harmless, because after the
// first call both vectors are empty and the loop has nothing to close.
VIREO_ERR_CODE Plugin_ImageLoader::Finalize()
{
    for (auto& loader : loaders_)
        loader->Close();
    loaders_.clear();
    cached_.clear();
    return KnipErr::kOK;
}

// Loaders opened here stay open for the whole job, and a failed return leaves those opened so far
// to the next Finalize. The sizes, resolutions and channel counts written into the entries replace
// whatever they held.
VIREO_ERR_CODE Plugin_ImageLoader::PrePrint(tag_PrintParam& param)
{
    if (!param.params)
        return KnipErr::kNoJob;
    Finalize();
    for (tag_ImageFile& entry : param.inputs) {
        if (!plane::IsInputFile(entry.path))
            return KnipErr::kOpenFailed;
        std::unique_ptr<MImageLoader> loader = plane::LoaderFor(entry.path);
        if (!loader)
            return KnipErr::kUnsupportedImage;
        // loaders_ and cached_ grow together, one element per input in input order, so a plane
        // index addresses the same image in inputs, loaders_ and cached_. DoPrint relies on this.
        loaders_.push_back(std::move(loader));
        cached_.emplace_back();
        const uint64_t channels = plane::PlaneChannels(entry.kind);
        if (channels == 0)
            return KnipErr::kUnsupportedImage;
        if (VIREO_ERR_CODE code = plane::OpenPlaneImage(*loaders_.back(), entry.path, channels))
            return code;
        const TImageInfo* info = loaders_.back()->GetImgInfo();
        entry.width = info->width;
        entry.height = info->height;
        // A resolution of 0 in the file means it carries none, so the job's source resolution is
        // used. X and Y fall back independently.
        entry.resX = static_cast<int64_t>(info->resX != 0 ? info->resX : param.params->srcResX());
        entry.resY = static_cast<int64_t>(info->resY != 0 ? info->resY : param.params->srcResY());
        entry.channels = static_cast<uint64_t>(info->channelNum);
        entry.size = static_cast<uint64_t>(info->lineSize) * static_cast<uint64_t>(info->height);
        // Swapping with an empty vector releases the old memory, which clear() would keep. DoPrint
        // allocates the band buffer when it first needs it.
        std::vector<unsigned char>().swap(entry.buffer);
        // The planes of a job are made from one image: another size cannot be composed with it.
        if (entry.width != param.inputs.front().width || entry.height != param.inputs.front().height)
            return KnipErr::kUnsupportedImage;
    }
    return KnipErr::kOK;
}

// Fills the buffer of each plane in the current layer with one band plus, where the image has one,
// the row that follows it. Later stages must take the valid row count from bandLines and extraRow,
// as a buffer is never shrunk and may be larger than its contents.
VIREO_ERR_CODE Plugin_ImageLoader::DoPrint(tag_PrintParam& param, unsigned long band)
{
    if (!param.currentLayer || param.inputs.empty())
        return KnipErr::kOK;
    int64_t offset = param.srcOffsetY;
    const int64_t outHeight = param.outputs.empty() ? 0 : param.outputs.front().height;
    // srcOffsetY counts output rows and is scaled to source rows when the heights differ: offset
    // 100 with 500 source rows and 1000 output rows becomes 50. The product is formed in 128 bits
    // so that it cannot overflow before the division.
    if (offset > 0 && outHeight > 0 && param.inputs.front().height != outHeight)
        offset =
            static_cast<int64_t>(static_cast<__int128>(offset) * param.inputs.front().height / outHeight);
    const int64_t bandHeight = param.bandHeight;
    // With bandHeight 256, band 2 and offset 50, the band starts at source row 562. The 128-bit
    // sum is tested against the image height below, before it is narrowed to 64 bits.
    const __int128 first = static_cast<__int128>(bandHeight) * band + offset;
    for (int32_t index : param.currentLayer->planes) {
        if (index < 0 || static_cast<size_t>(index) >= loaders_.size())
            return KnipErr::kOpenFailed;
        tag_ImageFile& entry = param.inputs[static_cast<size_t>(index)];
        MImageLoader& loader = *loaders_[static_cast<size_t>(index)];
        const TImageInfo* info = loader.GetImgInfo();
        if (first < 0 || first >= entry.height || !info || info->lineSize <= 0)
            return KnipErr::kOpenFailed;
        const size_t line = static_cast<size_t>(info->lineSize);
        // Asks for one row beyond the band, limited by the end of the image. With 600 rows and
        // bandHeight 256, band 0 wants 257 rows, and band 2, starting at row 512, wants 88.
        const int64_t want = std::min<int64_t>(bandHeight + 1, entry.height - static_cast<int64_t>(first));
        // Scaled far down, one band maps to very many source rows: no more than a loader delivers.
        uint64_t bandBytes = 0;
        if (!plane::BufferBytes(want, static_cast<int64_t>(line), 1, bandBytes))
            return KnipErr::kNoMemory;
        // The rows the last band read beyond its own (its extra row) are kept aside, so the loader is
        // only ever asked for rows past those it has decoded and never starts the file again.
        Cached& cached = cached_[static_cast<size_t>(index)];
        if (entry.buffer.size() < static_cast<size_t>(want) * line)
            entry.buffer.resize(static_cast<size_t>(want) * line);
        int64_t kept = 0;
        if (static_cast<int64_t>(first) >= cached.first &&
            static_cast<int64_t>(first) < cached.first + cached.rows) {
            // After band 0 of height 256 the cache holds row 256 alone. Band 1 starts there, so
            // one row is copied and the loader is asked for the 256 rows from row 257 on.
            kept = std::min<int64_t>(cached.first + cached.rows - static_cast<int64_t>(first), want);
            std::memcpy(entry.buffer.data(),
                        cached.bytes.data() + static_cast<size_t>(first - cached.first) * line,
                        static_cast<size_t>(kept) * line);
        }
        int64_t rows = kept;
        if (want > kept) {
            CImageData* data =
                loader.GetImgData(static_cast<long>(first + kept), static_cast<long>(want - kept));
            if (!data || !data->buffer)
                return KnipErr::kUnsupportedImage; // opened, but its rows cannot be read
            // The loader may deliver fewer rows than requested. Whole lines are counted and capped
            // at the request, so the copy stays within the sized buffer and a partial last line is
            // dropped.
            const size_t got =
                std::min<size_t>(static_cast<size_t>(data->length / line), static_cast<size_t>(want - kept));
            std::memcpy(entry.buffer.data() + static_cast<size_t>(kept) * line, data->buffer, got * line);
            rows += static_cast<int64_t>(got);
        }
        // Later stages work on the band in place: keep a copy of the rows the next band starts with.
        cached.first = static_cast<int64_t>(first) + std::min(bandHeight, rows);
        cached.rows = static_cast<int64_t>(first) + rows - cached.first;
        cached.bytes.assign(entry.buffer.data() + static_cast<size_t>(rows - cached.rows) * line,
                            entry.buffer.data() + static_cast<size_t>(rows) * line);
        // Only a full band plus its extra row sets extraRow, and that row is not counted in
        // bandLines. A last band that exactly fills bandHeight has no row after it, so it gets
        // extraRow 0 and bandLines equal to bandHeight.
        if (rows == bandHeight + 1) {
            param.extraRow = 1;
            param.bandLines = bandHeight;
        } else {
            param.extraRow = 0;
            param.bandLines = rows;
        }
    }
    return KnipErr::kOK;
}

VIREO_ERR_CODE Plugin_ImageLoader::PostPrint(tag_PrintParam&)
{
    return Finalize();
}

VIREO_ERR_CODE Plugin_PngWriter::PrePrint(tag_PrintParam& param)
{
    if (!param.currentOutput || param.inputs.empty())
        return KnipErr::kOutputOpen;
    uint64_t bytes = 0;
    if (!plane::BufferBytes(1, param.width, 4, bytes))
        return KnipErr::kNoMemory;
    // One RGBA row, with a spare byte that keeps the vector non-empty.
    row_.assign(static_cast<size_t>(bytes) + 1, 0);
    TImageInfo info(static_cast<long>(param.width), static_cast<long>(param.height), 4);
    info.SetBitsPerSample(8);
    info.SetType(RGBA);
    info.SetResX(static_cast<double>(param.inputs.front().resX));
    info.SetResY(static_cast<double>(param.inputs.front().resY));
    // Must come before Open, so that an output path naming one of the caller's files is refused
    // before anything is opened for writing.
    if (plane::NamesCallerFile(param, param.currentOutput->path))
        return KnipErr::kBadRequest;
    const VIREO_ERR_CODE code = output_.Open(param.currentOutput->path, info);
    // kOpenFailed is what the image loader returns for inputs, so a failure to open the output is
    // reported under its own code.
    return code == KnipErr::kOpenFailed ? VIREO_ERR_CODE(KnipErr::kOutputOpen) : code;
}

// Composes each pixel in a fixed order: colour first, special colour over it, mask last. The work
// is done in row_, so the plane buffers stay unchanged for other stages.
VIREO_ERR_CODE Plugin_PngWriter::DoPrint(tag_PrintParam& param, unsigned long band)
{
    // Several layers can pass the same band, but its rows may be written only once. nextBand_
    // advances only after a four-channel colour plane is found, so a layer without one leaves the
    // band to a later layer.
    if (band < nextBand_)
        return KnipErr::kOK;
    tag_ImageFile* colour = LastPlane(param, {FILE_TYPE_COLOR, FILE_TYPE_CMYK});
    tag_ImageFile* special = LastPlane(param, {FILE_TYPE_SPECIAL_COLOR});
    tag_ImageFile* mask = LastPlane(param, {FILE_TYPE_COLOR_MASK});
    if (!colour || colour->channels != 4)
        return KnipErr::kOK;
    nextBand_ = band + 1;
    const size_t width = static_cast<size_t>(param.width);
    // A negative bandLines counts as zero here; cast directly to size_t it would turn into a huge
    // count.
    const size_t pixels = width * static_cast<size_t>(std::max<int64_t>(0, param.bandLines));
    if (colour->buffer.size() < pixels * 4 || (special && special->buffer.size() < pixels * 4) ||
        (mask && mask->buffer.size() < pixels))
        return KnipErr::kUnsupportedImage;
    for (int64_t i = 0; i < param.bandLines; ++i) {
        const size_t at = static_cast<size_t>(i) * width;
        std::memcpy(row_.data(), colour->buffer.data() + at * 4, width * 4);
        for (size_t j = 0; j < width; ++j) {
            unsigned char* p = row_.data() + j * 4;
            // Special colour replaces the pixel only where it is fully opaque. An alpha of 254 or
            // less leaves the colour image showing, without blending.
            if (special && special->channels == 4 && special->buffer[(at + j) * 4 + 3] == 255)
                std::memcpy(p, special->buffer.data() + (at + j) * 4, 4);
            // Applied after the special colour, so a masked pixel ends as transparent white (255,
            // 255, 255, 0) even where a special colour was set. Every nonzero mask value, 254
            // included, keeps the pixel.
            if (mask && mask->buffer[at + j] == 0) {
                p[0] = p[1] = p[2] = 255;
                p[3] = 0;
            }
        }
        if (!output_.WriteRow(row_.data()))
            return KnipErr::kWriteFailed;
    }
    return KnipErr::kOK;
}

VIREO_ERR_CODE Plugin_PngWriter::PostPrint(tag_PrintParam& param)
{
    // A cancelled job keeps the rows it made; the rest of the image is transparent.
    return output_.IsOpen() ? output_.Commit(param.cancelled) : VIREO_ERR_CODE(KnipErr::kOK);
}

VIREO_ERR_CODE Plugin_TiffWriter::PrePrint(tag_PrintParam& param)
{
    if (!param.currentOutput)
        return KnipErr::kPluginLoad;
    const tag_ImageFile& out = *param.currentOutput;
    uint64_t bytes = 0;
    if (!plane::BufferBytes(1, out.width, 3, bytes))
        return KnipErr::kNoMemory;
    row_.assign(static_cast<size_t>(bytes) + 1, 0);
    info_ = TImageInfo(static_cast<long>(out.width), static_cast<long>(out.height), 3);
    info_.SetBitsPerSample(8);
    info_.SetType(RGB);
    info_.SetResX(static_cast<double>(out.resX));
    info_.SetResY(static_cast<double>(out.resY));
    if (plane::NamesCallerFile(param, out.path))
        return KnipErr::kBadRequest;
    // The TIFF is written to the temporary path of file_, so file_ has to be opened first. If
    // either step fails, Abandon drops the attempt and open_ stays false, which makes PostPrint do
    // nothing.
    if (!file_.Open(out.path.c_str()) || !writer_.Open(file_.TempPath())) {
        file_.Abandon();
        return KnipErr::kPluginLoad;
    }
    open_ = true;
    // The writer receives the address of info_, which is a member and therefore outlives this
    // call. It has to be set before WriteInfo, which takes no arguments.
    writer_.SetImgInfo(&info_);
    return writer_.WriteInfo() ? VIREO_ERR_CODE(KnipErr::kOK) : VIREO_ERR_CODE(KnipErr::kWriteFailed);
}

VIREO_ERR_CODE Plugin_TiffWriter::DoPrint(tag_PrintParam& param, unsigned long)
{
    if (!param.currentLayer || param.currentLayer->planes.empty() || !param.currentOutput)
        return KnipErr::kOK;
    const tag_ImageFile& plane = param.inputs[static_cast<size_t>(param.currentLayer->planes.front())];
    const size_t width = static_cast<size_t>(param.currentOutput->width);
    const size_t channels = static_cast<size_t>(plane.channels);
    // The buffer is measured against the output width, since that is the row stride used below. A
    // plane with too few bytes is refused instead of being read past its end.
    if (channels == 0 || plane.buffer.size() < width * channels * static_cast<size_t>(param.bandLines))
        return KnipErr::kNoMemory;
    for (int64_t i = 0; i < param.bandLines; ++i) {
        // R, G, B of each pixel (gray repeated); alpha and further samples dropped.
        const unsigned char* src = plane.buffer.data() + static_cast<size_t>(i) * width * channels;
        for (size_t j = 0; j < width; ++j) {
            // With four channels, pixel 2 copies src[8] to src[10] into row_[6] to row_[8]. With
            // one or two channels the first sample is used three times.
            for (size_t c = 0; c < 3; ++c)
                row_[j * 3 + c] = src[j * channels + (channels >= 3 ? c : 0)];
        }
        if (!writer_.WriteLineData(row_.data(), rowsWritten_, 0))
            return KnipErr::kWriteFailed;
        // Counts rows over the whole job, not per band, because the writer is given the row's
        // position in the image. Bands must therefore arrive from top to bottom.
        ++rowsWritten_;
    }
    return KnipErr::kOK;
}

VIREO_ERR_CODE Plugin_TiffWriter::PostPrint(tag_PrintParam&)
{
    if (!open_)
        return KnipErr::kOK;
    open_ = false;
    // The writer must be closed before Commit, so that the temporary file is complete when it is
    // handed over. A failed close abandons it.
    if (!writer_.Close()) {
        file_.Abandon();
        return KnipErr::kWriteFailed;
    }
    return file_.Commit() ? VIREO_ERR_CODE(KnipErr::kOK) : VIREO_ERR_CODE(KnipErr::kWriteFailed);
}

} // namespace CI
