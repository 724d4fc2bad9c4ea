// Decodes a 4200 x 4800 RGBA PNG design to the working RGBA PNG, once as it is and once resized to
// 2100 x 2400 and converted from sRGB to Adobe RGB, and has ImageMagick's convert do the same in the
// same run. Each run is a child process, so its peak resident memory is its own (counter peak_MiB).
// Beside them: the peak memory of decoding very wide and very tall images (a 1,000,000-pixel-wide
// gray PNG, a 1-bit BMP 400,000 pixels wide, a 512 x 1,000,000 gray PNG), which the band budget bounds.
#include "BenchSupport.h"
#include "JsonParameter.h"
#include "decode/ImageDecoder.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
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

const long kWideW = 1000000, kWideH = 128; // gray PNG
const long kBmpW = 400000, kBmpH = 256;    // 1-bit BMP
const long kTallW = 512, kTallH = 1000000; // gray PNG

// Writes a w x h 8-bit PNG at 300 dpi (gray or RGBA), its rows from fill(y, row).
void WritePng(const std::string& path, long w, long h, bool rgba,
              const std::function<void(long, std::vector<unsigned char>&)>& fill)
{
    CI::TImageInfo info(w, h, rgba ? 4 : 1);
    info.SetType(rgba ? CI::RGBA : CI::GRAY);
    info.SetBitsPerSample(8);
    info.SetResX(300.0);
    info.SetResY(300.0);
    CI::CPngWriter writer;
    if (!writer.Open(path))
        throw std::runtime_error("cannot write " + path);
    writer.SetImgInfo(&info);
    writer.WriteInfo();
    std::vector<unsigned char> row(static_cast<size_t>(w) * (rgba ? 4 : 1));
    for (long y = 0; y < h; ++y) {
        fill(y, row);
        writer.WriteLineData(row.data());
    }
    if (!writer.Close())
        throw std::runtime_error("cannot finish " + path);
}

// A gray PNG of a diagonal line pattern.
void WriteGrayPng(const std::string& path, long w, long h)
{
    WritePng(path, w, h, false, [w](long y, std::vector<unsigned char>& row) {
        for (long x = 0; x < w; ++x)
            row[static_cast<size_t>(x)] = static_cast<unsigned char>((x + y) % 97 == 0 ? 0 : 240);
    });
}

// A bottom-up 1-bit BMP with a black and white palette and a stripe pattern.
void WriteMonoBmp(const std::string& path, long w, long h)
{
    const uint32_t rowBytes = static_cast<uint32_t>((w + 31) / 32 * 4);
    const uint32_t pixels = rowBytes * static_cast<uint32_t>(h);
    std::vector<unsigned char> b = {'B', 'M'};
    auto put = [&b](uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            b.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    put(62 + pixels, 4), put(0, 4), put(62, 4);
    put(40, 4), put(static_cast<uint32_t>(w), 4), put(static_cast<uint32_t>(h), 4), put(1, 2), put(1, 2);
    put(0, 4), put(pixels, 4), put(11811, 4), put(11811, 4), put(2, 4), put(0, 4), put(0, 4),
        put(0xFFFFFF, 4);
    for (long y = 0; y < h; ++y)
        for (uint32_t x = 0; x < rowBytes; ++x)
            b.push_back(static_cast<unsigned char>((x + static_cast<uint32_t>(y)) % 3 ? 0xF0 : 0x0F));
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(b.data(), 1, b.size(), f) != b.size() || std::fclose(f) != 0)
        throw std::runtime_error("cannot write " + path);
}

struct Inputs
{
    std::string dir = bench::MakeFolder("decoder_bench");
    std::string png = dir + "/design.png", wide = dir + "/wide.png", bmp = dir + "/wide.bmp",
                tall = dir + "/tall.png";
    Inputs()
    {
        bench::WriteDesign(png, kWidth, kHeight);
        WriteGrayPng(wide, kWideW, kWideH);
        WriteMonoBmp(bmp, kBmpW, kBmpH);
        WriteGrayPng(tall, kTallW, kTallH);
    }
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

// Decodes path (w x h) at its own size.
int DecodeAtSize(const std::string& path, long w, long h)
{
    JsonParameter params;
    if (params.Parse("{\"srcPath\":\"" + path + "\",\"dstPath\":\"" + In().dir + "/big_out.png\"}") != 0)
        return 1;
    long outW = w, outH = h, srcW = 0, srcH = 0;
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

void Run(benchmark::State& state, const std::function<int()>& work, double pixels = double(kWidth) * kHeight)
{
    In();
    bench::Measure(state, work, pixels);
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

void BM_Decoder_WidePng(benchmark::State& s)
{
    Run(
        s, [] { return DecodeAtSize(In().wide, kWideW, kWideH); }, double(kWideW) * kWideH);
}
void BM_Decoder_WideMonoBmp(benchmark::State& s)
{
    Run(
        s, [] { return DecodeAtSize(In().bmp, kBmpW, kBmpH); }, double(kBmpW) * kBmpH);
}
void BM_Decoder_TallPng(benchmark::State& s)
{
    Run(
        s, [] { return DecodeAtSize(In().tall, kTallW, kTallH); }, double(kTallW) * kTallH);
}

BENCHMARK(BM_Decoder_AsItIs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Convert_AsItIs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Decoder_ResizedManaged)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Convert_ResizedManaged)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Decoder_WidePng)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Decoder_WideMonoBmp)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Decoder_TallPng)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
