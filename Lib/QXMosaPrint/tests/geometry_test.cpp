// Geometry stages, the image loader and the output stages: the resizer's band arithmetic, rotation into
// private copies, the image-only chain on two layers, the panel, the TIFF output.
#include "JsonParameter.h"
#include "PipelineFixtures.h"
#include "TestFiles.h"
#include "pipeline/ImageStages.h"
#include "pipeline/PreviewJobs.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <tiffio.h>

namespace {

using namespace pipetest;
using CI::IPrintExtention;
using Param = IPrintExtention::tag_PrintParam;

// Names in a folder.
std::vector<std::string> Listing(const std::string& path)
{
    std::vector<std::string> names;
    // A folder that can't be opened gives an empty list rather than an error.
    if (DIR* d = ::opendir(path.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..")
                names.push_back(n);
        }
        ::closedir(d);
    }
    // readdir returns names in no fixed order, so they are sorted to let callers compare against a
    // literal list.
    std::sort(names.begin(), names.end());
    return names;
}

// A job block with one mask plane of width x height in one layer, for the resizer alone.
void ResizerBlock(Param& param, const std::string& job, int64_t width, int64_t height, int64_t band)
{
    // ASSERT_EQ needs a void function and leaves only this helper when it fails, so the calling
    // test would carry on with a half-filled block.
    param.params.reset(new JsonParameter);
    ASSERT_EQ(0, param.params->Parse(job));
    param.inputs.resize(1);
    param.inputs[0].kind = IPrintExtention::FILE_TYPE_COLOR_MASK;
    param.inputs[0].path = "plane";
    param.inputs[0].width = width;
    param.inputs[0].height = height;
    param.inputs[0].channels = 1;
    param.outputs.resize(1);
    param.layers.resize(1);
    // Planes holds indexes into param.inputs, here the single mask plane.
    param.layers[0].planes = {0};
    // This points into param.layers, so the vector must not be resized after this line.
    param.currentLayer = &param.layers[0];
    param.bandHeight = band;
}

TEST(Resizer, BandsOfTheRescaledHeightYieldTheRequestedRows)
{
    // 1000 rows to 500 with band height 128: bands of 256 source rows give 128 rows; the last 232 rows
    // give 116 plus what is still missing.
    Param param;
    ResizerBlock(param, "{\"resizeWidth\":10,\"resizeHeight\":500}", 10, 1000, 128);
    param.height = 500;
    CI::Plugin_ImageResizer resizer;
    ASSERT_EQ(0, resizer.PrePrint(param));
    // The band height now counts source rows: 128 x 1000 / 500 = 256.
    EXPECT_EQ(256, param.bandHeight);
    EXPECT_EQ(10, param.outputs[0].width);
    EXPECT_EQ(500, param.outputs[0].height);
    // Three bands of 256 take 768 of the 1000 source rows and leave 232. The outputs add up to the
    // requested height: 3 x 128 + 116 = 500.
    const int64_t in[] = {256, 256, 256, 232}, out[] = {128, 128, 128, 116};
    for (int run = 0; run < 2; ++run) { // band 0 starts the counters again
        for (unsigned long band = 0; band < 4; ++band) {
            // The buffer has one more 10-byte row than the band holds.
            param.inputs[0].buffer.assign(static_cast<size_t>(in[band] * 10 + 10), 255);
            // bandLines works both ways: it carries the source rows in and the rescaled rows out,
            // so it has to be set again before each band.
            param.bandLines = in[band];
            ASSERT_EQ(0, resizer.DoPrint(param, band));
            EXPECT_EQ(out[band], param.bandLines) << "band " << band;
        }
    }
    // Another resizer keeps its own counters: upscaling 3 rows to 7 with one-row bands.
    Param up;
    ResizerBlock(up, "{\"resizeWidth\":2,\"resizeHeight\":7}", 2, 3, 1);
    up.height = 7;
    CI::Plugin_ImageResizer second;
    ASSERT_EQ(0, second.PrePrint(up));
    EXPECT_EQ(1, up.bandHeight) << "a rescaled band height of 0 rows is kept at 1";
    // 7 rows from 3 is no whole ratio, so the bands can't all yield the same count. The test asks
    // only that each band yields something and that the sum is exact.
    int64_t total = 0;
    for (unsigned long band = 0; band < 3; ++band) {
        // Four bytes are two rows of width 2: the band's own row and one spare.
        up.inputs[0].buffer.assign(4, 1);
        up.bandLines = 1;
        ASSERT_EQ(0, second.DoPrint(up, band));
        EXPECT_GT(up.bandLines, 0);
        total += up.bandLines;
    }
    EXPECT_EQ(7, total);
    // A zero output size is refused before any band (the resolution branch: 360 x 0 / 300).
    Param zero;
    ResizerBlock(zero, "{\"resizeWidth\":10,\"resizeHeight\":0}", 10, 5, 128);
    zero.outputs[0].resY = 300;
    EXPECT_EQ(KnipErr::kBadRequest, CI::Plugin_ImageResizer().PrePrint(zero));
}

class Geometry : public ::testing::Test
{
protected:
    void SetUp() override
    {
        design = Design(16, 12, 3);
        mask = MakeImage(16, 12, 1);
        // The product is a multiple of 5 only when i is, so every fifth pixel is 0. The width of
        // 16 isn't a multiple of 5, which shifts the zeros from row to row and makes a misplaced
        // offset show up.
        for (size_t i = 0; i < mask.px.size(); ++i)
            mask.px[i] = (i * 7 % 5) ? 255 : 0;
        platen = MakeImage(20, 20, 4, 0);
        for (int64_t y = 0; y < 20; ++y)
            for (int64_t x = 0; x < 20; ++x)
                platen.At(x, y)[3] = ((x + y) % 4 == 0) ? 255 : 254;
        WritePng(dir.File("design.png"), design);
        WritePng(dir.File("mask.png"), mask);
        WritePng(dir.File("white.png"), MakeImage(16, 12, 1, 200));
        WritePng(dir.File("platen.png"), platen);
    }

    // Extra is appended after the standard keys and must start with a comma. Tests that pass a key
    // already present, such as an angle of 45, count on the later value taking effect.
    std::string ImageOnly(int64_t band, const std::string& extra = "")
    {
        return "{\"srcPath\":" + Str(dir.File("design.png")) + ",\"dstPath\":" + Str(dir.File("out.png")) +
               ",\"tmpPath\":" + Str(dir.File("work.png")) +
               ",\"angle\":90,\"resizeWidth\":16,\"resizeHeight\":12,\"platenWidth\":20,\"platenHeight\":20,"
               "\"imagePosX\":10,\"imagePosY\":-3,\"bandHeight\":" +
               std::to_string(band) + ",\"platenImagePath\":" + Str(dir.File("platen.png")) + extra + "}";
    }

    // An empty list stands for the usual three planes, with the design first, then the mask and
    // the white plane. Failure tests pass their own list to swap a single file.
    VIREO_ERR_CODE RunImageOnly(const std::string& text, std::vector<std::string> planes = {})
    {
        if (planes.empty())
            planes = {dir.File("design.png"), dir.File("mask.png"), dir.File("white.png")};
        ImageOnlyJob job(planes);
        Param param;
        param.jobText = text;
        return RunJob(job, param, [&] { return job.Layers(param); });
    }

    lwtest::TempDir dir;
    Image design, mask, platen;
};

TEST_F(Geometry, ImageOnlyChainOnTwoLayersMatchesTheFormulas)
{
    // Turned 90: 12 x 16; placed at x 10 - 12 = -2, y -3: 10 x 13 printed from offset (2, 3) at (0, 0).
    const Image turned = Turn(design, 90, false, false), turnedMask = Turn(mask, 90, false, false);
    Image expect = MakeImage(10, 13, 4);
    for (int64_t i = 0; i < 13; ++i)
        for (int64_t j = 0; j < 10; ++j) {
            // The shift of 2 columns and 3 rows skips the part of the turned design that lies left
            // of and above the platen. The output pixel (0, 0) comes from (2, 3).
            const unsigned char* src = turned.At(j + 2, i + 3);
            unsigned char* p = expect.At(j, i);
            std::copy(src, src + 4, p);
            // The platen is read without the shift because printing starts at its corner, while
            // the mask moves with the design.
            const bool blank = platen.At(j, i)[3] == 255 || turnedMask.At(j + 2, i + 3)[0] == 0;
            if (blank)
                p[0] = p[1] = p[2] = 255, p[3] = 0;
        }
    const std::string designBytes = lwtest::ReadFile(dir.File("design.png"));
    // The result must not depend on how the rows are cut: single rows, bands of 7 that don't
    // divide the height evenly, and bands larger than the whole image.
    for (int64_t band : {1, 7, 128, 100}) {
        ASSERT_EQ(0, RunImageOnly(ImageOnly(band))) << "band " << band;
        Image got;
        ASSERT_TRUE(ReadPng(dir.File("out.png"), got, 4));
        ASSERT_EQ(10, got.width);
        ASSERT_EQ(13, got.height);
        EXPECT_EQ(expect.px, got.px) << "band " << band;
    }
    // The caller's files are never rewritten and the private copies are gone.
    EXPECT_EQ(designBytes, lwtest::ReadFile(dir.File("design.png")));
    // The list has no work.png, the name given as tmpPath.
    EXPECT_EQ((std::vector<std::string>{"design.png", "mask.png", "out.png", "platen.png", "white.png"}),
              Listing(dir.Path()));
}

TEST_F(Geometry, RotationAndMirroring)
{
    // A negative scale asks for mirroring on that axis, and its size is 1 throughout. No case is
    // angle 0 with both scales positive, so each one has something to change and must point the
    // input at a new file.
    struct Case
    {
        int angle;
        double sx, sy;
    } cases[] = {{0, -1, 1}, {0, 1, -1}, {0, -1, -1}, {90, -1, 1}, {180, 1, 1}, {270, 1, -1}};
    for (const Case& c : cases) {
        Image img = Design(3, 2, 5);
        for (auto& v : img.px)
            v |= 1; // no transparency: the output keeps every byte
        for (size_t i = 3; i < img.px.size(); i += 4)
            img.px[i] = 255;
        WritePng(dir.File("small.png"), img);
        Param param;
        param.params.reset(new JsonParameter);
        ASSERT_EQ(0, param.params->Parse("{\"angle\":" + std::to_string(c.angle) + ",\"scaleX\":" +
                                         std::to_string(c.sx) + ",\"scaleY\":" + std::to_string(c.sy) +
                                         ",\"tmpPath\":" + Str(dir.File("t.png")) + "}"));
        param.inputs.resize(1);
        // The scope ends the life of the rotate stage. The copy can be read only inside it, and
        // the check after the scope relies on the path in param still naming the removed file.
        param.inputs[0].path = dir.File("small.png");
        {
            CI::Plugin_ImageRotate rotate;
            ASSERT_EQ(0, rotate.PrePrint(param));
            EXPECT_NE(dir.File("small.png"), param.inputs[0].path);
            Image got;
            ASSERT_TRUE(ReadPng(param.inputs[0].path, got, 4));
            EXPECT_EQ(Turn(img, c.angle, c.sx < 0, c.sy < 0).px, got.px)
                << c.angle << " " << c.sx << " " << c.sy;
        }
        Image again;
        ASSERT_TRUE(ReadPng(dir.File("small.png"), again, 4));
        EXPECT_EQ(img.px, again.px) << "the source is untouched";
        EXPECT_NE(0, ::access(param.inputs[0].path.c_str(), F_OK)) << "the copy is removed with the stage";
    }
    // 3 x 2 turned 90: 2 x 3 and its top-left pixel is the source's bottom-left.
    const Image s = Design(3, 2, 9);
    // This checks the Turn helper on its own, since the expected images above are built with it.
    const Image t = Turn(s, 90, false, false);
    EXPECT_EQ(2, t.width);
    EXPECT_TRUE(std::equal(s.At(0, 1), s.At(0, 1) + 4, t.At(0, 0)));
}

TEST_F(Geometry, FailuresOfTheChain)
{
    // A layer plane of another size, an angle of 45, a short platen image, a non-PNG platen.
    WritePng(dir.File("small_mask.png"), MakeImage(8, 12, 1, 255));
    // The mask is 8 pixels wide against the design's 16, with the height equal, so the width alone
    // must be enough to refuse it.
    EXPECT_EQ(KnipErr::kUnsupportedImage,
              RunImageOnly(ImageOnly(7),
                           {dir.File("design.png"), dir.File("small_mask.png"), dir.File("white.png")}));
    EXPECT_EQ(KnipErr::kValueRejected, RunImageOnly(ImageOnly(7, ",\"angle\":45")));
    // The platen image has 10 rows where the job states a platen height of 20.
    WritePng(dir.File("short.png"), MakeImage(20, 10, 4, 255));
    EXPECT_EQ(KnipErr::kUnsupportedImage,
              RunImageOnly(ImageOnly(7, ",\"platenImagePath\":" + Str(dir.File("short.png")))));
    // A platen image with one channel has no alpha to read.
    WritePng(dir.File("gray_platen.png"), MakeImage(20, 20, 1, 255));
    EXPECT_EQ(KnipErr::kUnsupportedImage,
              RunImageOnly(ImageOnly(7, ",\"platenImagePath\":" + Str(dir.File("gray_platen.png")))));
    EXPECT_EQ(KnipErr::kOpenFailed,
              RunImageOnly(ImageOnly(7, ",\"platenImagePath\":" + Str(dir.File("none.png")))));
    // With the turned width of 12, the left edge falls at 40 - 12 = 28, beyond the 20 columns of
    // the platen, so nothing is left to print.
    EXPECT_EQ(KnipErr::kBadRequest, RunImageOnly(ImageOnly(7, ",\"imagePosX\":40")));
    // Bands that stop before the printed height: the unfinished image is reported, not replaced.
    {
        ImageOnlyJob job({dir.File("design.png"), dir.File("mask.png"), dir.File("white.png")});
        Param param;
        param.jobText = ImageOnly(7);
        // The lambda reports success without running a single band, so the error has to come from
        // finishing the output.
        EXPECT_EQ(KnipErr::kWriteFailed, RunJob(job, param, [] { return VIREO_ERR_CODE(0); }));
    }
    // The copy keeps the PNG content and changes only the ending of the name.
    ASSERT_TRUE(lwtest::CopyTree(dir.File("design.png"), dir.File("design.jpg")));
    EXPECT_EQ(KnipErr::kUnsupportedImage,
              RunImageOnly(ImageOnly(7, ",\"angle\":0"),
                           {dir.File("design.jpg"), dir.File("mask.png"), dir.File("white.png")}));
}

// Reuses the design and the folder of Geometry, but runs the panel job with a platen of 140 x 168,
// the size of the panel image. The background 16711680 is 0xFF0000, read back below as red 255,
// green 0, blue 0. Extra comes last and can override the platen size.
class Panel : public Geometry
{
protected:
    VIREO_ERR_CODE Run(const std::string& extra)
    {
        CI::Plugin_Panel job;
        Param param;
        param.jobText = "{\"srcPath\":" + Str(dir.File("design.png")) +
                        ",\"dstPath\":" + Str(dir.File("panel.png")) +
                        ",\"tmpPath\":" + Str(dir.File("work.png")) +
                        ",\"platenWidth\":140,\"platenHeight\":168,\"bgColor\":16711680" + extra + "}";
        return RunJob(job, param, [&] { return job.DoPrint(param); });
    }
};

TEST_F(Panel, DesignOnTheBackgroundColour)
{
    // The design (opaque here) at (30, 40), resized to 32 x 24.
    for (size_t i = 3; i < design.px.size(); i += 4)
        design.px[i] = 255;
    WritePng(dir.File("design.png"), design);
    for (int band : {1, 5, 500}) {
        ASSERT_EQ(
            0,
            Run(",\"resizeWidth\":32,\"resizeHeight\":24,\"imagePosX\":30,\"imagePosY\":40,\"bandHeight\":" +
                std::to_string(band)));
        Image got;
        ASSERT_TRUE(ReadPng(dir.File("panel.png"), got, 3));
        ASSERT_EQ(140, got.width);
        ASSERT_EQ(168, got.height);
        for (int64_t y = 0; y < 168; ++y)
            for (int64_t x = 0; x < 140; ++x) {
                const unsigned char* p = got.At(x, y);
                // The design covers columns 30 to 61 and rows 40 to 63, as 30 + 32 = 62 and 40 +
                // 24 = 64 are already outside.
                if (x >= 30 && x < 62 && y >= 40 && y < 64) {
                    // Doubling repeats each source pixel in a 2 x 2 block, so halving the offset
                    // finds it: x = 61 gives 31 / 2 = 15, the last design column.
                    const unsigned char* s = design.At((x - 30) / 2, (y - 40) / 2);
                    ASSERT_TRUE(std::equal(s, s + 3, p)) << x << "," << y << " band " << band;
                } else {
                    ASSERT_TRUE(p[0] == 255 && p[1] == 0 && p[2] == 0) << x << "," << y;
                }
            }
    }
    // Upscaling far beyond the band height still ends: 16 x 12 to 128 x 96 in one-row bands.
    EXPECT_EQ(0, Run(",\"resizeWidth\":128,\"resizeHeight\":96,\"bandHeight\":1"));
}

TEST_F(Panel, PlacementOutsideThePanelAndBadValues)
{
    const std::string size = ",\"resizeWidth\":32,\"resizeHeight\":24";
    // The design touches both far edges exactly, 108 + 32 = 140 and 144 + 24 = 168, which is still
    // allowed.
    EXPECT_EQ(0, Run(size + ",\"imagePosX\":108,\"imagePosY\":144"));
    // Inside the platen but past the panel's edge: clipped on a larger platen, refused by the panel.
    EXPECT_EQ(KnipErr::kBadRequest, Run(size + ",\"platenWidth\":400,\"imagePosX\":120"));
    EXPECT_EQ(KnipErr::kBadRequest, Run(size + ",\"platenHeight\":400,\"imagePosY\":150"));
    // One row more than the panel holds, starting at the top, is enough for a refusal.
    EXPECT_EQ(KnipErr::kBadRequest, Run(",\"resizeWidth\":10,\"resizeHeight\":169,\"platenHeight\":400"));
    EXPECT_EQ(KnipErr::kValueRejected, Run(size + ",\"angle\":45"));
    EXPECT_EQ(KnipErr::kBadRequest, Run("")) << "without a resize the output has no size";
    // Band rows of a width no buffer can hold: out of memory before the allocation.
    EXPECT_EQ(KnipErr::kNoMemory, Run(",\"resizeWidth\":1000000000000,\"resizeHeight\":12"));
    // Refused runs may not leave work.png behind. The panel.png in the list is owed to the
    // accepted run at the start.
    EXPECT_EQ((std::vector<std::string>{"design.png", "mask.png", "panel.png", "platen.png", "white.png"}),
              Listing(dir.Path()));
}

TEST_F(Geometry, TiffOutputWritesTheFirstPlaneAsRgb)
{
    // The smallest job that joins the loader to the TIFF writer: one colour input, one output, and
    // one layer made of plane 0. The overrides supply what the jobs under test elsewhere set up
    // themselves.
    struct TiffJob : CI::PrintProcess
    {
        VIREO_ERR_CODE ImportPlugins(Param&) override
        {
            ImportPlugin(new CI::Plugin_ImageLoader);
            ImportPlugin(new CI::Plugin_TiffWriter);
            return 0;
        }
        VIREO_ERR_CODE SetInputFile(Param& p) override
        {
            p.inputs.emplace_back();
            p.inputs.back().kind = FILE_TYPE_COLOR;
            p.inputs.back().path = p.params->srcPath();
            return 0;
        }
        VIREO_ERR_CODE SetOutputFile(Param& p) override
        {
            p.outputs.emplace_back();
            p.outputs.back().path = p.params->dstPath();
            p.outputs.back().width = 16;
            p.outputs.back().height = 12;
            p.outputs.back().resX = p.outputs.back().resY = 300;
            // This points into p.outputs, so no further output may be added after it.
            p.currentOutput = &p.outputs.back();
            return 0;
        }
        VIREO_ERR_CODE InitializeJob(Param& p) override
        {
            // Bands of 5 don't divide the 12 rows, so the third band is a partial one.
            p.bandHeight = 5;
            p.layers.resize(1);
            p.layers[0].planes = {0};
            p.currentLayer = &p.layers[0];
            return 0;
        }
    } job;
    Param param;
    param.jobText =
        "{\"srcPath\":" + Str(dir.File("design.png")) + ",\"dstPath\":" + Str(dir.File("out.tif")) + "}";
    ASSERT_EQ(0, job.Initialize(param));
    ASSERT_EQ(0, RunJob(job, param, [&] {
                  for (unsigned long band = 0, rows = 0; rows < 12; ++band) {
                      // A stage may change bandLines, so it is set to the full band before each
                      // call and read back afterwards to count the rows done. The loop would not
                      // end if bands kept reporting 0 rows.
                      param.bandLines = param.bandHeight;
                      if (VIREO_ERR_CODE code = job.DoPrint(param, band))
                          return code;
                      rows += static_cast<unsigned long>(param.bandLines);
                  }
                  return VIREO_ERR_CODE(0);
              }));
    // Read back with libtiff itself.
    TIFF* tiff = TIFFOpen(dir.File("out.tif").c_str(), "r");
    ASSERT_TRUE(tiff);
    uint32_t width = 0, height = 0;
    // TIFFGetField takes its results through variable arguments, so the compiler can't check them:
    // the sample count needs a 16-bit variable and the two sizes 32-bit ones.
    uint16_t samples = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    EXPECT_EQ(16u, width);
    EXPECT_EQ(12u, height);
    EXPECT_EQ(3, samples);
    // libtiff gives the row size from the opened file, here 16 pixels x 3 samples = 48 bytes.
    std::vector<unsigned char> row(static_cast<size_t>(TIFFScanlineSize(tiff)));
    for (uint32_t y = 0; y < height; ++y) {
        ASSERT_EQ(1, TIFFReadScanline(tiff, row.data(), y, 0));
        for (int64_t x = 0; x < 16; ++x)
            ASSERT_TRUE(std::equal(design.At(x, y), design.At(x, y) + 3, row.data() + x * 3))
                << x << "," << y;
    }
    TIFFClose(tiff);
}

} // namespace
