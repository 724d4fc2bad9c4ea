// "DecodeImage" and "AnalyzeImage": design analysis and decoding to the working RGBA PNG.
#include "ImagingProcess.h"

#include "commands/CommandSupport.h"
#include "decode/ImageDecoder.h"

#include <algorithm>
#include <iostream>

namespace {

VIREO_ERR_CODE Decode(JsonParameter& job)
{
    long width = 0, height = 0;
    double resX = 0, resY = 0;
    bool alpha = false;
    CI::ImageDecoder decoder;
    decoder.AnalyzeImage(job.srcPath(), width, height, resX, resY, alpha); // zeros when it cannot analyse
    // srcResX/srcResY are never 0 or below (they count as absent), so the divisions below are sound.
    if (resX < 72)
        resX = job.srcResX();
    if (resY < 72)
        resY = job.srcResY();
    long outW = static_cast<long>(std::min<int64_t>(job.resizeWidth(), width));
    long outH = static_cast<long>(std::min<int64_t>(job.resizeHeight(), height));
    long srcW = 0, srcH = 0;
    int kind = 0, type = 0;
    const VIREO_ERR_CODE code = decoder.DecodeImage(&job, outW, outH, srcW, srcH, alpha, kind, type);
    if (code == KnipErr::kOK) {
        // Multiplied first: a whole quotient stays whole (360 x 13 / 360 is 13, not 12.999...).
        srcW = static_cast<long>(job.srcResX() * double(srcW) / resX);
        srcH = static_cast<long>(job.srcResY() * double(srcH) / resY);
    }
    if (width != 0 && height != 0) {
        resX = double(outW) * resX / double(width);
        resY = double(outH) * resY / double(height);
    }
    std::ostream& out = knip::Out();
    out << code << ",DecodeImage," << kind << ',' << srcW << ',' << srcH << ',' << outW << ',' << outH << ','
        << (alpha ? 1 : 0) << ',' << resX << ',' << resY << ',' << type << ',';
    knip::EndLine();
    return code;
}

VIREO_ERR_CODE Analyze(JsonParameter& job)
{
    long width = 0, height = 0;
    double resX = 0, resY = 0;
    bool alpha = false;
    CI::ImageDecoder decoder;
    const VIREO_ERR_CODE code = decoder.AnalyzeImage(job.srcPath(), width, height, resX, resY, alpha);
    if (code != KnipErr::kOK)
        width = height = 0, resX = resY = 0, alpha = false;
    std::ostream& out = knip::Out();
    out << code << ",AnalyzeImage," << width << ',' << height << ',';
    // From here on every floating field of the process prints with one decimal.
    out << std::fixed;
    out.precision(1);
    out << resX << ',' << resY << ',' << std::dec << (alpha ? 1 : 0);
    knip::EndLine();
    return code;
}

} // namespace

VIREO_ERR_CODE ImagingProcess::DecodeImage(std::vector<std::string>& args)
{
    return commands::JobCommand(args, ",DecodeImage", Decode);
}

VIREO_ERR_CODE ImagingProcess::AnalyzeImage(std::vector<std::string>& args)
{
    return commands::JobCommand(args, ",AnalyzeImage", Analyze);
}
