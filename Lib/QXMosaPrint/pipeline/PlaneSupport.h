// What the plane stages share: plane file names from the job's temporary path, the colour image as a
// band source, and PNG output written to a temporary file and renamed into place when complete.
#pragma once

#include "ImageModel.h"
#include "SafeFile.h"
#include "edit/AreaColor.h"
#include "io/PngLoader.h"
#include "io/PngWriter.h"
#include "pipeline/PrintExtention.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class JsonParameter;

namespace CI {
namespace plane {

// The plane file for tmpPath: the suffix replaces a final ".png" or ".PNG" of the file name. Empty
// for a tmpPath without one (the stages answer 17 as for none).
std::string PlanePath(const std::string& tmpPath, const std::string& suffix);

// True when path names (same device and inode) one of the job's caller files: the sources, the platen
// image or an input entry other than skip. Such a file is never written by a stage.
bool NamesCallerFile(const IPrintExtention::tag_PrintParam& param, const std::string& path,
                     int skipIndex = -1);

// Bytes of rows x width x channels, or false when that does not fit in a buffer the job may allocate.
bool BufferBytes(int64_t rows, int64_t width, int64_t channels, uint64_t& bytes);

// True when a band that gave lines output rows, with rowsLeft rows of the printed area still to come,
// lets the band loop go on. A band without output rows is normal when the design is scaled down (its
// source rows all fall between two output rows); empty bands past the inputs' rows (every band reads
// at least one source row) or more rows than are left would never end the loop.
bool BandAdvances(int64_t lines, int64_t rowsLeft, unsigned long band,
                  const std::vector<IPrintExtention::tag_ImageFile>& inputs);

// True when path is a regular file that opens for reading (a named pipe or device would hang a reader
// or feed it endlessly).
bool IsInputFile(const std::string& path);
// Samples a pixel of a plane kind has: 4 (RGBA) for the colour image, the special colour and the
// ink-colour image, 1 (gray) for the masks and white planes; 0 for a kind no stage reads.
uint64_t PlaneChannels(int32_t kind);
// Opens a job's image file for a stage: 17 when it is not a regular file that opens (missing, a pipe,
// a device, a folder), 18 when it opens but the loader cannot read it or it has no size. With
// channels 4 or 1 it must also be 8-bit RGBA or gray, rows packed (a CMYK or 16-bit image: 18).
VIREO_ERR_CODE OpenPlaneImage(MImageLoader& loader, const std::string& path, uint64_t channels);

// The loader of a job's image file, chosen by its extension in any case: PNG for ".png", TIFF for
// ".tif" and ".tiff"; null for any other (the image loader stage refuses those).
std::unique_ptr<MImageLoader> LoaderFor(const std::string& path);
// LoaderFor, with PNG for any other extension: the stages that read whole images (the colour source,
// the rotation) have always read such a file as PNG.
std::unique_ptr<MImageLoader> WholeImageLoader(const std::string& path);

// A PNG written row by row to a temporary file next to its path; Commit renames it into place, an
// uncommitted one is removed, so a reader of the old file never sees a partial one. Every image the
// print pipeline writes (planes, previews, the panel, the image-only output, a turned design's copy)
// goes through it: a write that fails in any of the writer's buffers is a failed write (10), never an
// image that cannot be read.
class PngOutput
{
public:
    PngOutput() = default;
    PngOutput(const PngOutput&) = delete;
    PngOutput& operator=(const PngOutput&) = delete;

    // 17 when the temporary file cannot be created, 10 when the header cannot be written.
    VIREO_ERR_CODE Open(const std::string& path, const TImageInfo& info);
    // False when the row cannot be written (the caller answers 10); every later row is then refused.
    bool WriteRow(const unsigned char* row);
    // Finishes the file and renames it into place; 10 when that fails. A cut image (a cancelled
    // job) is finished with transparent rows up to its height; otherwise missing rows fail.
    VIREO_ERR_CODE Commit(bool cut = false);
    // Drops the file; the destination stays as it was.
    void Abandon();
    bool IsOpen() const { return file_.IsOpen(); }

private:
    QXMosa::SafeFile::Output file_; // declared first: the writer closes before the file goes
    CPngWriter writer_;
    TImageInfo info_;
    long rows_ = 0;
};

// The colour image (first input of kind 50), PNG or TIFF by its extension: 5 without a colour entry or
// path, else what OpenPlaneImage answers for 8-bit RGBA.
struct ColourSource
{
    std::unique_ptr<MImageLoader> loader;
    TImageInfo info;
    std::vector<unsigned char> icc; // embedded profile, empty when none
    std::string path;
};
VIREO_ERR_CODE OpenColour(const IPrintExtention::tag_PrintParam& param, const IPrintExtention& stage,
                          ColourSource& source);

// How a plane stage makes its plane.
struct PlaneSpec
{
    int32_t kind = 0;        // the entry it fills
    const char* suffix = ""; // file suffix
    int channels = 1;        // of the plane (1 gray, 4 RGBA)
    bool whole = false;      // one band of the whole image (area searches); else bands
    bool skipWhenSupplied = true;
    VIREO_ERR_CODE noData = KnipErr::kUnsupportedImage; // the colour rows cannot be read
};

// One band of a plane stage: the colour rows (RGBA, the stage may change them) and the plane rows to
// fill (width x channels bytes a row, zeroed); whole-image stages get one band of every row.
struct PlaneRows
{
    unsigned char* rgba = nullptr;
    unsigned char* out = nullptr;
    int64_t width = 0;
    int64_t height = 0; // of the image
    int64_t firstRow = 0;
    int64_t rows = 0;
    int64_t Pixels() const { return width * rows; }
};
using PlaneBand = std::function<VIREO_ERR_CODE(const PlaneRows&)>;

// The common course of a plane stage: skip rule, colour image, plane name into the entry, bands of
// the colour image through perBand, rows written, file renamed into place. Results as the stages'
// tables: 0, 5, 17, 18, 6, 10 or perBand's code. before, when given, runs once the colour image is
// open and before any band (its code ends the stage).
VIREO_ERR_CODE MakePlane(IPrintExtention::tag_PrintParam& param, const IPrintExtention& stage,
                         const PlaneSpec& spec, const PlaneBand& perBand,
                         const std::function<VIREO_ERR_CODE(ColourSource&)>& before = nullptr);

// The area entries of the job with their seed points moved to the working image's resolution.
std::vector<AreaColor::tag_AreaColorInfo> ScaledAreas(const JsonParameter& job);
// True when an entry of that type exists.
bool HasArea(const JsonParameter& job, int type);
// Paints one area over the whole image (one band); 5 when refused.
VIREO_ERR_CODE PaintArea(const AreaColor::tag_AreaColorInfo& area, const unsigned char* src,
                         unsigned char* dst, int64_t width, int64_t height, int dstChannels,
                         uint64_t* seedColour = nullptr);

// One byte per pixel from RGBA pixels through an in-place operation of the pixel library (RgbxToMask,
// RgbxToWhite), run on small copies so the pixels stay as they are. False when op refuses.
template <typename Op> bool PixelPlane(const unsigned char* rgba, int64_t pixels, unsigned char* out, Op op)
{
    constexpr int64_t kChunk = 1024;
    unsigned char scratch[kChunk * 4];
    for (int64_t at = 0; at < pixels; at += kChunk) {
        const int64_t n = std::min(kChunk, pixels - at);
        std::copy(rgba + at * 4, rgba + (at + n) * 4, scratch);
        if (!op(scratch, static_cast<long>(n * 4)))
            return false;
        std::copy(scratch, scratch + n, out + at);
    }
    return true;
}

// A 256-entry table from a text lookup-table file; 17 when the file cannot be read.
VIREO_ERR_CODE ReadLut(const std::string& path, unsigned char table[256]);

} // namespace plane
} // namespace CI
