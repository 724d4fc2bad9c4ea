// Fuzz target: a job text's layer counts, print modes, white and split flags, band height and
// placement driving "CreatePrintFile" and "CalcInkAmount" on an 8 x 6 design, through the recording
// render plug-in bundle (installed once beside this program as printer "FZREC"). Every listed source
// kind other than the design takes a ready plane of its kind (one byte a pixel for masks and white,
// RGBA for special colour and ink colour). Paths are fixed; sizes are bounded so one run stays small.
#include "JsonParameter.h"
#include "PipelineFixtures.h"
#include "StdUtil.h"
#include "TestFiles.h"
#include "render/PrintJob.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <iostream>
#include <string>

namespace {

using namespace pipetest;
using Param = CI::IPrintExtention::tag_PrintParam;

const std::string& Folder()
{
    static const std::string folder = [] {
        const std::string path = FolderRemovedAtExit("print_job_fuzz");
        WritePng(path + "/design.png", Design(8, 6, 13), 360);
        Image gray = MakeImage(8, 6, 1);
        for (size_t i = 0; i < gray.px.size(); ++i)
            gray.px[i] = static_cast<unsigned char>(i % 3 == 0 ? 0 : i % 3 == 1 ? 254 : 255);
        WritePng(path + "/plane.png", gray, 360);
        WritePng(path + "/ink.png", Design(8, 6, 29), 360);
        std::string lut;
        for (int i = 0; i < 256; ++i)
            lut += std::to_string(i) + "\n";
        lwtest::WriteFile(path + "/lut.txt", lut);
        const std::string printer = QXMosa::StdUtil::GetModuleDir() + "FZREC/";
        if (!lwtest::CopyTree(std::string(LW_BINARY_DIR) + "/test-bundles/QXRN_KGREC.plugin",
                              printer + "QXRN_KGFZREC.plugin") ||
            !lwtest::WriteFile(printer + "QXRN_MODULE_MACUB.ini", "HT_ThreadNum=1\n"))
            std::abort();
        // libFuzzer keeps the coverage counters of every instrumented object it has seen: the bundle
        // stays loaded after each job unloads it.
        dlopen((printer + "QXRN_KGFZREC.plugin/Contents/MacOS/QXRN_VIREC").c_str(),
               RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        // The progress lines go nowhere.
        std::cout.setstate(std::ios::badbit);
        return path;
    }();
    return folder;
}

std::string Num(double v, double lo, double hi)
{
    return std::to_string(static_cast<long long>(std::max(lo, std::min(hi, v))));
}

std::string Bool(bool b)
{
    return b ? "true" : "false";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    JsonParameter in;
    if (in.Parse(std::string(reinterpret_cast<const char*>(data), size)) != 0)
        return 0;
    const std::string& dir = Folder();
    std::string types = "[", paths = "[";
    for (int32_t t : in.srcTypeArray()) {
        const char* file = t == 50 ? "design.png" : t == 11 || t == 101 ? "ink.png" : "plane.png";
        types += (types.size() > 1 ? "," : "") + std::to_string(t);
        paths += (paths.size() > 1 ? "," : "") + Str(dir + "/" + file);
    }
    types += "]";
    paths += "]";
    // The destination's name keeps its own ending, so split names meet every form of it.
    std::string dst = in.dstPath();
    dst = dst.substr(dst.find_last_of('/') + 1);
    if (dst.empty() || dst.size() > 40 || dst == "." || dst == ".." || dst == "design.png" ||
        dst == "plane.png" || dst == "ink.png" || dst == "lut.txt")
        dst = "out.prn";
    const std::string job = Job({
        {"printerCode", Str("FZREC")},
        {"srcPath", paths},
        {"srcType", types},
        {"dstPath", Str(dir + "/" + dst)},
        {"tmpPath", Str(dir + "/t.png")},
        {"alphaWhiteLutPath", Str(dir + "/lut.txt")},
        {"alphaColorLutPath", Str(dir + "/lut.txt")},
        {"printModeColor", std::to_string(in.printModeColor())},
        {"printModeWhite", std::to_string(in.printModeWhite())},
        {"colorLayerNum", Num(in.colorLayerNum(), -2, 6)},
        {"whiteLayerNum", Num(in.whiteLayerNum(), -2, 6)},
        {"resizeWidth", Num(double(in.resizeWidth()), -10, 64)},
        {"resizeHeight", Num(double(in.resizeHeight()), -10, 64)},
        {"imagePosX", Num(double(in.imagePosX()), -1e9, 1e9)},
        {"imagePosY", Num(double(in.imagePosY()), -1e9, 1e9)},
        {"platenWidth", Num(double(in.platenWidth()), -1e9, 1e9)},
        {"platenHeight", Num(double(in.platenHeight()), -1e9, 1e9)},
        {"bandHeight", Num(double(in.bandHeight()), -1e9, 1e9)},
        {"underShapeWidth", Num(in.underShapeWidth(), -5, 5)},
        {"designWhite", Bool(in.designWhite())},
        {"monoWhite", Bool(in.monoWhite())},
        {"underWhite", Bool(in.underWhite())},
        {"translucent", Bool(in.translucent())},
        {"reverseLayer", Bool(in.reverseLayer())},
        {"yellowSeparation", Bool(in.yellowSeparation())},
        {"fileDevide", Bool(in.fileDevide())},
        {"imageOnly", Bool(in.imageOnly())},
        {"dryingTime", Num(in.pageWait(), -5, 5)},
        {"dutyDesignW", Num(in.dutyDesignW(), -200, 1000)},
        {"dutyUnderW", Num(in.dutyUnderW(), -200, 1000)},
    });
    for (bool inkAmounts : {false, true}) {
        Param param;
        CI::Plugin_Tamarind print;
        param.jobText = job;
        param.inkAmountMode = inkAmounts;
        print.CreatePrintFileFromImage(param);
    }
    EmptyFolder(dir, {"design.png", "plane.png", "ink.png", "lut.txt"});
    return 0;
}
