// "TranslateColor" and "CreateWhitePreview" (design white) through KNIP on a 4200 x 4800 and a
// 4200 x 2400 RGBA design at 300 dpi, sRGB to Adobe RGB, beside ImageMagick's convert reading the
// design, converting it the same way and writing the RGBA image and a gray plane, in the same run.
// Each run is a child process, so its peak resident memory is its own (counter peak_MiB).
#include "BenchSupport.h"
#include "URLEncoder.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const long kWidth = 4200;
const char* const kSRGB = "/usr/share/color/icc/colord/sRGB.icc";
const char* const kAdobe = "/usr/share/color/icc/colord/AdobeRGB1998.icc";

struct Inputs
{
    std::string dir = bench::MakeFolder("pipeline_bench");
    Inputs()
    {
        for (long height : {4800L, 2400L})
            bench::WriteDesign(Design(height), kWidth, height, true);
    }
    ~Inputs()
    {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string Design(long height) const { return dir + "/design" + std::to_string(height) + ".png"; }
};

Inputs& In()
{
    static Inputs inputs;
    return inputs;
}

// Runs program with args (standard input from the file input when given, output discarded) in a child
// process per iteration.
void Run(benchmark::State& state, const std::vector<std::string>& args, const std::string& input, long height)
{
    bench::Measure(
        state,
        [&] {
            if (!input.empty()) {
                int fd = open(input.c_str(), O_RDONLY);
                if (fd < 0 || dup2(fd, 0) < 0)
                    return 126;
            }
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            std::vector<char*> argv;
            for (const std::string& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            return 127;
        },
        double(kWidth) * height);
}

// KNIP answering one command (the word in a file, so KNIP reads it as the controlling application writes it).
void Knip(benchmark::State& state, const char* command, const std::string& extra)
{
    const long height = state.range(0);
    const std::string& dir = In().dir;
    const std::string job = "{\"srcPath\":\"" + In().Design(height) + "\",\"dstPath\":\"" + dir +
                            "/preview.png\",\"tmpPath\":\"" + dir + "/work.png\",\"inputProfile\":\"" +
                            kSRGB + "\",\"outputProfile\":\"" + kAdobe + "\"" + extra + "}";
    const std::string word = dir + "/word.txt";
    FILE* f = std::fopen(word.c_str(), "w");
    if (!f)
        throw std::runtime_error("cannot write the command");
    std::fprintf(f, "%s,%s\n", command, URLEncoder::encode(job).c_str());
    std::fclose(f);
    Run(state, {LW_KNIP}, word, height);
}

// convert: the same read and conversion; the RGBA image and its alpha as a gray plane.
void Convert(benchmark::State& state)
{
    const long height = state.range(0);
    const std::string& dir = In().dir;
    Run(state,
        {"/usr/bin/convert",
         In().Design(height),
         "-profile",
         kSRGB,
         "-intent",
         "Perceptual",
         "-black-point-compensation",
         "-profile",
         kAdobe,
         "-define",
         "png:compression-level=1",
         "(",
         "+clone",
         "-alpha",
         "extract",
         "-write",
         "PNG8:" + dir + "/peer_gray.png",
         "+delete",
         ")",
         "PNG32:" + dir + "/peer.png"},
        std::string(), height);
}

void BM_Knip_TranslateColor(benchmark::State& s)
{
    Knip(s, "TranslateColor", ",\"designWhite\":true,\"whiteLayerNum\":1");
}
void BM_Knip_CreateWhitePreview(benchmark::State& s)
{
    Knip(s, "CreateWhitePreview", ",\"designWhite\":true");
}
void BM_Convert_Peer(benchmark::State& s)
{
    Convert(s);
}

BENCHMARK(BM_Knip_TranslateColor)
    ->Arg(4800)
    ->Arg(2400)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_Knip_CreateWhitePreview)
    ->Arg(4800)
    ->Arg(2400)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_Convert_Peer)
    ->Arg(4800)
    ->Arg(2400)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace

BENCHMARK_MAIN();
