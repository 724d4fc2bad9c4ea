// The band stages: the image loader that feeds every chain, the geometry stages that place the design
// on the platen, and the image-only and TIFF output stages.
#pragma once

#include "ImageLoader.h"
#include "io/PngLoader.h"
#include "io/TiffWriter.h"
#include "pipeline/PlaneSupport.h"
#include "pipeline/PrintExtention.h"
#include "pipeline/PrintProcess.h"

#include <memory>
#include <string>
#include <vector>

namespace CI {

// Opens every input (PNG or TIFF by extension), checks channels against the plane kind and that every
// plane has the first one's size, and reads each band of the current layer's planes into their buffers.
class Plugin_ImageLoader : public IPrintExtention
{
public:
    ~Plugin_ImageLoader() override;
    VIREO_ERR_CODE PrePrint(tag_PrintParam& param) override;
    VIREO_ERR_CODE DoPrint(tag_PrintParam& param, unsigned long band) override;
    VIREO_ERR_CODE PostPrint(tag_PrintParam& param) override;
    VIREO_ERR_CODE Finalize();

private:
    // Copies of the rows the last band read beyond its band lines.
    struct Cached
    {
        int64_t first = -1;
        int64_t rows = 0;
        std::vector<unsigned char> bytes;
    };
    std::vector<std::unique_ptr<MImageLoader>> loaders_;
    std::vector<Cached> cached_; // one per loader
};

// Mirrors and turns every input image into a job-private copy next to the temporary path (or in /tmp/),
// points the entries at the copies and removes them when the job ends; callers' files stay untouched.
class Plugin_ImageRotate : public IPrintExtention
{
public:
    ~Plugin_ImageRotate() override;
    VIREO_ERR_CODE PrePrint(tag_PrintParam& param) override;
    VIREO_ERR_CODE DoPrint(tag_PrintParam&, unsigned long) override { return KnipErr::kOK; }
    VIREO_ERR_CODE PostPrint(tag_PrintParam&) override { return KnipErr::kOK; }

private:
    VIREO_ERR_CODE Rotate(tag_PrintParam& param, tag_ImageFile& entry, int angle, bool mirrorX, bool mirrorY);
    std::vector<std::string> copies_;
};

// Nearest-neighbour resizing of each band to "resizeWidth" x "resizeHeight".
class Plugin_ImageResizer : public IPrintExtention
{
public:
    VIREO_ERR_CODE PrePrint(tag_PrintParam& param) override;
    VIREO_ERR_CODE DoPrint(tag_PrintParam& param, unsigned long band) override;
    VIREO_ERR_CODE PostPrint(tag_PrintParam&) override { return KnipErr::kOK; }

private:
    int64_t sourceRows_ = 0; // S: source rows so far
    int64_t outputRows_ = 0; // T: output rows so far
};

// Clips each band to the part of the image on the platen and records the platen position.
class Plugin_ImageClipper : public IPrintExtention
{
public:
    VIREO_ERR_CODE PrePrint(tag_PrintParam& param) override;
    VIREO_ERR_CODE DoPrint(tag_PrintParam& param, unsigned long band) override;
    VIREO_ERR_CODE PostPrint(tag_PrintParam&) override { return KnipErr::kOK; }

private:
    int64_t rows_ = 0;
};

// Blanks the masks and the design white where the platen image is opaque.
class Plugin_PlatenMask : public IPrintExtention
{
public:
    VIREO_ERR_CODE PrePrint(tag_PrintParam& param) override;
    VIREO_ERR_CODE DoPrint(tag_PrintParam& param, unsigned long band) override;
    VIREO_ERR_CODE PostPrint(tag_PrintParam& param) override;

private:
    CPngLoader loader_;
    int64_t row_ = 0; // current platen row
};

// Image-only output: colour rows with special colours and the colour mask applied, as RGBA PNG.
class Plugin_PngWriter : public IOutPrintLayers, public IReportsPostPrint
{
public:
    VIREO_ERR_CODE PrePrint(tag_PrintParam& param) override;
    VIREO_ERR_CODE DoPrint(tag_PrintParam& param, unsigned long band) override;
    // Finishes the file; 10 when it cannot be finished (rows missing, write failure).
    VIREO_ERR_CODE PostPrint(tag_PrintParam& param) override;
    VIREO_ERR_CODE StartLayerPrint(tag_PrintParam&) override { return KnipErr::kOK; }
    VIREO_ERR_CODE EndLayerPrint(tag_PrintParam&) override { return KnipErr::kOK; }

private:
    plane::PngOutput output_;
    std::vector<unsigned char> row_;
    unsigned long nextBand_ = 0;
};

// The first plane of each band as RGB TIFF (no job creates it).
class Plugin_TiffWriter : public IOutPrintLayers
{
public:
    VIREO_ERR_CODE PrePrint(tag_PrintParam& param) override;
    VIREO_ERR_CODE DoPrint(tag_PrintParam& param, unsigned long band) override;
    VIREO_ERR_CODE PostPrint(tag_PrintParam& param) override;
    VIREO_ERR_CODE StartLayerPrint(tag_PrintParam&) override { return KnipErr::kOK; }
    VIREO_ERR_CODE EndLayerPrint(tag_PrintParam&) override { return KnipErr::kOK; }

private:
    QXMosa::SafeFile::Output file_;
    CTiffWriter writer_;
    TImageInfo info_;
    std::vector<unsigned char> row_;
    long rowsWritten_ = 0;
    bool open_ = false;
};

} // namespace CI
