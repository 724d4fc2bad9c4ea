// Decodes a 4200 x 4800 RGBA PNG design to the working RGBA PNG, once as it is and once resized to
// 2100 x 2400 and converted from sRGB to Adobe RGB, and has ImageMagick's convert do the same in the
// same run. Each run is a child process, so its peak resident memory is its own (counter peak_MiB).
#include "BenchSupport.h"
#include "JsonParameter.h"
#include "decode/ImageDecoder.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const long kWidth = 4200, kHeight = 4800;
const char* const kSRGB = "/usr/share/color/icc/colord/sRGB.icc";
const char* const kAdobe = "/usr/share/color/icc/colord/AdobeRGB1998.icc";

struct Inputs
{
    std::string dir = bench::MakeFolder("decoder_bench");
    std::string png = dir + "/design.png";
    Inputs() { bench::WriteDesign(png, kWidth, kHeight); }
    ~Inputs()
    {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

Inputs& In()
{
    static Inputs inputs;
    return inputs;
}

int Decode(bool managed)
{
    std::string job = "{\"srcPath\":\"" + In().png + "\",\"dstPath\":\"" + In().dir +
                      "/ours.png\",\"platenWidth\":10000,\"platenHeight\":10000";
    if (managed)
        job += std::string(",\"rgbDefaultProfile\":\"") + kSRGB + "\",\"outputProfile\":\"" + kAdobe + "\"";
    job += "}";
    JsonParameter params;
    if (params.Parse(job) != 0)
        return 1;
    long outW = managed ? kWidth / 2 : 0, outH = managed ? kHeight / 2 : 0, srcW = 0, srcH = 0;
    bool alpha = false;
    int kind = 0, type = 0;
    CI::ImageDecoder decoder;
    return decoder.DecodeImage(&params, outW, outH, srcW, srcH, alpha, kind, type) == 0 ? 0 : 1;
}

int Convert(bool managed)
{
    std::vector<std::string> args = {"convert", In().png};
    if (managed) {
        // Nearest neighbour and relative colorimetric with black-point compensation, as the decoder does.
        args.insert(args.end(), {"-profile", kSRGB, "-intent", "Relative", "-black-point-compensation",
                                 "-profile", kAdobe, "-filter", "point", "-resize",
                                 std::to_string(kWidth / 2) + "x" + std::to_string(kHeight / 2) + "!"});
    }
    args.insert(args.end(), {"-define", "png:compression-level=1", "PNG32:" + In().dir + "/peer.png"});
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // Debian's ImageMagick, as the benchmark script installs it.
    execv("/usr/bin/convert", argv.data());
    return 127;
}

void Run(benchmark::State& state, const std::function<int()>& work)
{
    In();
    bench::Measure(state, work, double(kWidth) * kHeight);
}

void BM_Decoder_AsItIs(benchmark::State& s)
{
    Run(s, [] { return Decode(false); });
}
void BM_Convert_AsItIs(benchmark::State& s)
{
    Run(s, [] { return Convert(false); });
}
void BM_Decoder_ResizedManaged(benchmark::State& s)
{
    Run(s, [] { return Decode(true); });
}
void BM_Convert_ResizedManaged(benchmark::State& s)
{
    Run(s, [] { return Convert(true); });
}

BENCHMARK(BM_Decoder_AsItIs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Convert_AsItIs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Decoder_ResizedManaged)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Convert_ResizedManaged)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
