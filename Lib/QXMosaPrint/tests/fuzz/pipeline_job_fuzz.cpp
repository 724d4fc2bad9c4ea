// Fuzz target: a job text's geometry, band height, white and area values driving the colour preview,
// the white preview, the panel and the image-only chain on a fixed 16 x 12 design. Paths are fixed;
// sizes are bounded so one run stays small.
#include "JsonParameter.h"
#include "PipelineFixtures.h"
#include "pipeline/PreviewJobs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using namespace pipetest;
using Param = CI::IPrintExtention::tag_PrintParam;

// Builds the input files on the first call only, inside the initialiser of a static, and hands
// later runs the same path. The files must therefore stay unchanged by the jobs, which write to
// out.png and t.png instead.
const std::string& Folder()
{
    static const std::string folder = [] {
        // In memory where it can be: every job commits its files with fsync.
        struct stat shm;
        const bool inMemory =
            ::stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode) && ::access("/dev/shm", W_OK) == 0;
        const std::string path = FolderRemovedAtExit("pipeline_fuzz", inMemory ? "/dev/shm" : "/tmp");
        WritePng(path + "/design.png", Design(16, 12, 11));
        // Every third pixel is 0 and the rest 255, so 64 of the 192 mask pixels are off and both
        // cases turn up in each row.
        Image mask = MakeImage(16, 12, 1, 255);
        for (size_t i = 0; i < mask.px.size(); i += 3)
            mask.px[i] = 0;
        WritePng(path + "/mask.png", mask);
        WritePng(path + "/white.png", MakeImage(16, 12, 1, 128));
        // The step of 28 bytes is seven RGBA pixels. As 140 is a multiple of 7, the opaque pixels
        // line up as columns 0, 7, 14 and so on, with alpha 0 between them.
        Image platen = MakeImage(140, 168, 4, 0);
        for (size_t i = 3; i < platen.px.size(); i += 28)
            platen.px[i] = 255;
        WritePng(path + "/platen.png", platen);
        return path;
    }();
    return folder;
}

// Clamps before the cast, because converting a double outside the range of long long is undefined.
// The fraction is cut towards zero, and a NaN ends up as the bound since std::min keeps its first
// argument when the comparison fails.
std::string Num(double v, double bound)
{
    return std::to_string(static_cast<long long>(std::max(-bound, std::min(bound, v))));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    JsonParameter in;
    if (in.Parse(std::string(reinterpret_cast<const char*>(data), size)) != 0)
        return 0;
    const std::string& dir = Folder();
    // The array is rebuilt as text from the parsed entries. A length above 1 means an entry
    // already follows the bracket, so a comma is due; with no entries the result is [].
    std::string areas = "[";
    for (const auto& a : in.areaColorInfo()) {
        if (areas.size() > 1)
            areas += ",";
        areas += "{\"transType\":" + std::to_string(static_cast<int>(a.type)) +
                 ",\"clickedX\":" + Num(double(a.x), 1e6) + ",\"clickedY\":" + Num(double(a.y), 1e6) +
                 ",\"transR\":" + std::to_string(a.transR) + ",\"rangeMaxR\":" + std::to_string(a.rangeMaxR) +
                 ",\"rangeMinG\":" + std::to_string(a.rangeMinG) + "}";
    }
    areas += "]";
    const double g = 160; // largest size a run may ask for: ten times the design
    // Numbers go in as bare text and only paths are quoted through Str. The input decides whether
    // a platen image is used, but not which file it is.
    const std::string job = Job({
        {"srcPath", Str(dir + "/design.png")},
        {"dstPath", Str(dir + "/out.png")},
        {"tmpPath", Str(dir + "/t.png")},
        {"platenImagePath", Str(in.platenImagePath().empty() ? std::string() : dir + "/platen.png")},
        {"angle", std::to_string(in.angle())},
        {"scaleX", std::to_string(in.scaleX())},
        {"scaleY", std::to_string(in.scaleY())},
        {"resizeWidth", Num(double(in.resizeWidth()), g)},
        {"resizeHeight", Num(double(in.resizeHeight()), g)},
        {"imagePosX", Num(double(in.imagePosX()), 1e9)},
        {"imagePosY", Num(double(in.imagePosY()), 1e9)},
        {"platenWidth", Num(double(in.platenWidth()), 1e9)},
        {"platenHeight", Num(double(in.platenHeight()), 1e9)},
        {"bandHeight", Num(double(in.bandHeight()), 1e9)},
        {"underShapeWidth", std::to_string(in.underShapeWidth())},
        {"designWhite", in.designWhite() ? "true" : "false"},
        {"monoWhite", in.monoWhite() ? "true" : "false"},
        {"underWhite", in.underWhite() ? "true" : "false"},
        {"imageOnly", in.imageOnly() ? "true" : "false"},
        {"whiteLayerNum", std::to_string(in.whiteLayerNum())},
        {"realResX", std::to_string(in.realResX())},
        {"srcResY", std::to_string(in.srcResY())},
        {"gammaWhite", std::to_string(in.gammaWhite())},
        {"saturation", std::to_string(in.saturation())},
        {"bgColor", std::to_string(in.backgroundColor())},
        {"areaColorInfo", areas},
    });
    {
        // Each job sits in its own scope, so the job and its Param are gone before the next one
        // works with the same output and temporary names. Result codes are dropped, as a refused
        // job is a normal outcome here.
        CI::Plugin_PreviewColor colour;
        Param param;
        param.jobText = job;
        RunJob(colour, param, [&] { return colour.DoPrint(param, 0); });
    }
    {
        CI::Plugin_PreviewWhite white;
        Param param;
        param.jobText = job;
        RunJob(white, param, [&] { return white.DoPrint(param, 0); });
    }
    {
        CI::Plugin_Panel panel;
        Param param;
        param.jobText = job;
        RunJob(panel, param, [&] { return panel.DoPrint(param); });
    }
    {
        ImageOnlyJob imageOnly({dir + "/design.png", dir + "/mask.png", dir + "/white.png"});
        Param param;
        param.jobText = job;
        RunJob(imageOnly, param, [&] { return imageOnly.Layers(param); });
    }
    return 0;
}
