// Printer pixels per second of HTIF_DoHalftone over a 4200-printer-pixel band of the sample model,
// for an ordered-dither mode (2: 1440 x 720, 2 bits, 4 inks) and an error-diffusion mode (5: 1440 x
// 720, 2 bits, 5 inks with white print), beside the tone library's test stand-in on the same band; the
// ordered-dither band also as 16-bit samples (high bytes the 8-bit band's).
// "--count <mode> <lines>" halftones that many lines of one mode through the library for callgrind.
#include <benchmark/benchmark.h>

#include "HtifModel.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

using namespace htiftest;

constexpr int kPrinterPixels = 4200; // a line at 1440 dpi from a 2100-pixel image at 720 dpi
constexpr int kImageWidth = 2100;
constexpr int kLines = 64;

const std::string kStandIn = std::string(LW_BINARY_DIR) + "/testdoubles/libQXRN_DU17V.so";

// One context of `mode` over a design-like band, run page by page.
struct Band
{
    HtifApi api;
    ModelTable model;
    ParamView params;
    Page page;
    void* handle = nullptr;
    std::vector<uint8_t> buffer;
    std::vector<uint8_t> wide; // the band's 16-bit samples, when it has them
    int expansion = 2;

    bool Open(const std::string& library, int mode, int lines, bool sixteenBit = false)
    {
        if (!api.Open(library) || model.Load(mode))
            return false;
        params.table = &model.table;
        page.Make(kImageWidth, std::max(lines, 2), 1, 720, model.Ints(786), 0, [](int x, int y, uint8_t* px) {
            const int texture = ((x * 7) ^ (y * 13)) & 7;
            const bool shape = (x / 300) % 3 == 0;
            px[0] = static_cast<uint8_t>(shape ? 60 : x * 255 / kImageWidth + texture);
            px[1] = static_cast<uint8_t>(shape ? 100 : (x * 3 + 40) % 256);
            px[2] = static_cast<uint8_t>(shape ? 140 : 255 - x * 255 / kImageWidth);
            px[3] = 255;
        });
        if (sixteenBit) {
            wide.resize(page.pixels.size() * 2);
            for (size_t i = 0; i < page.pixels.size(); ++i) {
                const auto v = static_cast<uint16_t>(page.pixels[i] << 8 | (i * 37 & 0xFF));
                std::memcpy(&wide[2 * i], &v, 2);
            }
            page.image.data_type = -1;
            page.image.bytes_for_next_pixel = 2 * page.channels;
        }
        HT_INIT_PARAM_ST block = InitBlock(params, page);
        if (api.Initialize(&handle, &block))
            return false;
        unsigned size = 0;
        if (api.GetOutputBufferSize(handle, &size, 2, 0))
            return false;
        buffer.assign(size, 0);
        return true;
    }
    ~Band()
    {
        HT_TERM_PARAM_ST term{};
        if (handle)
            api.Terminate(handle, &term);
    }
    // Halftones `lines` lines; the lines written.
    int Run(int lines)
    {
        api.StartPage(handle, nullptr);
        api.SetVPosition(handle, 0);
        HT_DO_PARAM_ST p = BandBlock(page, 0, lines, 1, {0, 0, kImageWidth, lines}, expansion);
        if (!wide.empty()) {
            for (int c = 0; c < page.channels; ++c)
                p.inputData[c] = wide.data() + 2 * c;
            p.bpl = 2 * page.width * page.channels;
        }
        int written = 0;
        for (;;) {
            HT_DO_OUTPUT_ST out{};
            out.outputData = buffer.data();
            out.bufferHeight = 2;
            if (api.DoHalftone(handle, &p, &out) || out.outputLineNum == 0)
                break;
            written += out.outputLineNum;
        }
        api.EndPage(handle);
        return written;
    }
};

void Halftone(benchmark::State& state, const std::string& library, int mode, bool sixteenBit = false)
{
    Band band;
    if (!band.Open(library, mode, kLines, sixteenBit)) {
        state.SkipWithError("the band could not be set up");
        return;
    }
    int64_t lines = 0;
    for (auto _ : state)
        lines += band.Run(kLines);
    state.counters["printer_pixels_per_s"] =
        benchmark::Counter(static_cast<double>(lines) * kPrinterPixels, benchmark::Counter::kIsRate);
}

void DitherMode(benchmark::State& state)
{
    Halftone(state, kLibrary, 2);
}
void DitherModeSixteenBit(benchmark::State& state)
{
    Halftone(state, kLibrary, 2, true);
}
void DitherStandIn(benchmark::State& state)
{
    Halftone(state, kStandIn, 2);
}
void DiffusionMode(benchmark::State& state)
{
    Halftone(state, kLibrary, 5);
}
void DiffusionStandIn(benchmark::State& state)
{
    Halftone(state, kStandIn, 5);
}

} // namespace

BENCHMARK(DitherMode)->Unit(benchmark::kMillisecond);
BENCHMARK(DitherModeSixteenBit)->Unit(benchmark::kMillisecond);
BENCHMARK(DitherStandIn)->Unit(benchmark::kMillisecond);
BENCHMARK(DiffusionMode)->Unit(benchmark::kMillisecond);
BENCHMARK(DiffusionStandIn)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--count") == 0) {
        Band band;
        const int lines = std::atoi(argv[3]);
        if (!band.Open(kLibrary, std::atoi(argv[2]), lines))
            return 1;
        if (lines > 0)
            std::printf("%d lines\n", band.Run(lines));
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
