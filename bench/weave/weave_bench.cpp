// A 03R-sized page: 5 ink planes of 5760 bytes (46080 one-bit dots), 2000 lines at dither density,
// sent through the weave library's interface with the band transform (L = 128, packing with minimum
// run 2), beside libtiff packing the same planes with PackBits into memory in the same run. The
// counter heap_MiB is the heap the library holds while the page runs (malloc's in-use bytes).
// BM_BandPacker times the band transform's packing alone: the library's packer, each line packed
// once, beside the plain scalar packer run twice per line (estimate, then pack), the former form.
#include "Api.h"
#include "PackRunReference.h"
#include "PageParams.h"
#include "band/Encoder.h"

#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr int kPlanes = 5;
constexpr int kLineBytes = 5760;
constexpr int kLines = 2000;
constexpr int kBand = 64; // lines per WLIF_DoWarpLace call

// Plane-major page: plane p, line y at (p * kLines + y) * kLineBytes. About a quarter of the dots set,
// clustered like a dither of smooth tones, with blank margins and blank stretches.
const std::vector<std::uint8_t>& Page()
{
    static const std::vector<std::uint8_t> page = [] {
        std::vector<std::uint8_t> p(static_cast<std::size_t>(kPlanes) * kLines * kLineBytes, 0);
        std::mt19937 rng(3);
        for (int plane = 0; plane < kPlanes; ++plane) {
            for (int y = 0; y < kLines; ++y) {
                if ((y / 150 + plane) % 7 == 0)
                    continue;
                std::uint8_t* line = &p[(static_cast<std::size_t>(plane) * kLines + y) * kLineBytes];
                for (int x = 300; x < kLineBytes - 300; ++x) {
                    const unsigned level = (x / 64 + y / 32 + plane * 3) % 8; // 0..7 of 8 dots
                    std::uint8_t b = 0;
                    for (int bit = 0; bit < 8; ++bit)
                        if (rng() % 8 < level / 2)
                            b |= static_cast<std::uint8_t>(1u << bit);
                    line[x] = b;
                }
            }
        }
        return p;
    }();
    return page;
}

struct Output
{
    std::size_t bytes = 0;
    static int Out(void* self, const char*, int length, char)
    {
        static_cast<Output*>(self)->bytes += static_cast<std::size_t>(length);
        return 1;
    }
};

std::string ResourceFile()
{
    static const std::string path = [] {
        std::string p = "/tmp/weave_bench_" + std::to_string(getpid()) + ".tdf";
        if (!wltest::WriteWeaveResourceFile(
                p, {{768, wltest::BandTable(128, 2, {0, 1, 2, 3, 16}, {2, 1, 4, 0, 9})}}))
            throw std::runtime_error("cannot write the weave resource");
        return p;
    }();
    return path;
}

void BM_WeavePage(benchmark::State& state)
{
    const auto& page = Page();
    wltest::PageParams params(ResourceFile(), 1);
    tagQXRN_IMAGE_INFO image{720, 720, kLineBytes * 8, kLines, 8, 0, nullptr, -1};
    tagQXRN_BASE_INFO base{0, kLineBytes * 8, kLines, 1, nullptr, 0, nullptr};
    int hr[kPlanes] = {200, 201, 202, 203, 218};
    signed char ht[kPlanes] = {0, 1, 2, 3, 16};
    Output out;
    WL_INIT_PARAM_ST init{};
    init.m_getValueParam = &params;
    init.m_getValueFunc = wltest::PageParams::Get;
    init.inkNum = kPlanes;
    init.hr_inkCode = hr;
    init.ht_inkCode = ht;
    init.rasterOut = Output::Out;
    init.rasterOutParam = &out;
    init.ht_base_info = &base;
    init.ht_image_info = &image;
    std::vector<std::uint8_t> band(static_cast<std::size_t>(kPlanes) * kBand * kLineBytes);
    double heap = 0;
    for (auto _ : state) {
        const std::size_t before = mallinfo2().uordblks;
        void* handle = nullptr;
        if (wl::ApiInitialize(&handle, &init) != 0) {
            state.SkipWithError("WLIF_Initialize failed");
            return;
        }
        for (int y = 0; y < kLines; y += kBand) {
            const int n = std::min(kBand, kLines - y);
            state.PauseTiming();
            for (int p = 0; p < kPlanes; ++p)
                std::memcpy(&band[static_cast<std::size_t>(p) * n * kLineBytes],
                            &page[(static_cast<std::size_t>(p) * kLines + y) * kLineBytes],
                            static_cast<std::size_t>(n) * kLineBytes);
            state.ResumeTiming();
            WL_DO_PARAM_ST b{kPlanes, n * kLineBytes, band.data(), kPlanes * kLineBytes, n, y, 0};
            if (wl::ApiDoWarpLace(handle, &b) != 0) {
                state.SkipWithError("WLIF_DoWarpLace failed");
                return;
            }
        }
        heap = static_cast<double>(mallinfo2().uordblks - before) / (1 << 20);
        WL_DO_PARAM_ST end{0, 0, nullptr, 0, 1, 0, 1};
        wl::ApiDoWarpLace(handle, &end);
        wl::ApiTerminate(handle, 1);
    }
    state.counters["out_MiB"] = static_cast<double>(out.bytes) / state.iterations() / (1 << 20);
    state.counters["heap_MiB"] = heap;
    state.counters["plane_MiB"] = static_cast<double>(kLines) * kLineBytes / (1 << 20);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(page.size()));
}

// Every plane's bands of 128 lines, each line trimmed to the page's dotted bytes [300, 5460) and
// packed with minimum run 2 as the band transform does, blank lines as zero runs; a band goes raw
// when its packed size passes its raw size. Arg 0: the plain scalar packer estimates each line, then
// packs it (the former form, blank lines copied as zero runs); arg 1: the library's packer, each line
// once. packed_MiB: the bytes the packed bands hold, the same for both.
void BM_BandPacker(benchmark::State& state)
{
    constexpr int kBandLines = 128;
    constexpr int kFrom = 300;
    constexpr int kWidth = kLineBytes - 2 * kFrom;
    const bool once = state.range(0) != 0;
    const auto& page = Page();
    QXF_COMMON table{};
    table.IRAC_QXF_malloc = [](std::uint32_t n) { return std::malloc(n); };
    table.IRAC_QXF_free = [](void* p) { std::free(p); };
    wl::QxcEncoder* enc = nullptr;
    if (wl::QxcEncoder::CreateForStm(&table, 2, &enc) != 0 ||
        enc->StartPageForStm(kWidth + 2, kBandLines) != 0) {
        state.SkipWithError("no encoder");
        return;
    }
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(kWidth + 2) * kBandLines);
    // A blank line's packing, as the former form wrote it without packing.
    const std::vector<std::uint8_t> zeros(kWidth, 0);
    std::vector<std::uint8_t> zeroPacked(static_cast<std::size_t>(kWidth));
    zeroPacked.resize(static_cast<std::size_t>(
        wltest::ReferencePackRun(zeros.data(), kWidth, 2, true, zeroPacked.data(), zeroPacked.size())));
    std::size_t packedBytes = 0;
    for (auto _ : state) {
        packedBytes = 0;
        for (int p = 0; p < kPlanes; ++p) {
            for (int y0 = 0; y0 < kLines; y0 += kBandLines) {
                const int n = std::min(kBandLines, kLines - y0);
                auto lineAt = [&](int t) {
                    return &page[(static_cast<std::size_t>(p) * kLines + static_cast<std::size_t>(y0 + t)) *
                                     kLineBytes +
                                 kFrom];
                };
                auto blank = [&](int t) { return (((y0 + t) / 150 + p) % 7) == 0; };
                const std::int64_t bound = std::int64_t{kWidth} * n;
                std::int64_t size = 0;
                if (once) {
                    enc->DropPacked();
                    int t = 0;
                    for (; t < n; ++t) {
                        const std::int32_t k = blank(t) ? enc->EncodeNullRaster(kWidth, bound - size)
                                                        : enc->EncodeRaster(lineAt(t), kWidth, bound - size);
                        if (k < 0)
                            break;
                        size += k;
                    }
                    if (t < n)
                        size = 0;
                } else {
                    for (int t = 0; t < n; ++t)
                        size += wltest::ReferencePackRun(lineAt(t), kWidth, 2, true, nullptr, 0);
                    if (size <= bound) {
                        std::size_t fill = 0;
                        for (int t = 0; t < n; ++t) {
                            if (blank(t)) {
                                std::memcpy(buffer.data() + fill, zeroPacked.data(), zeroPacked.size());
                                fill += zeroPacked.size();
                            } else {
                                fill += static_cast<std::size_t>(wltest::ReferencePackRun(
                                    lineAt(t), kWidth, 2, true, buffer.data() + fill, buffer.size() - fill));
                            }
                        }
                        benchmark::DoNotOptimize(buffer.data());
                    } else {
                        size = 0;
                    }
                }
                packedBytes += static_cast<std::size_t>(size);
            }
        }
    }
    wl::QxcEncoder::Destroy(enc);
    state.counters["packed_MiB"] = static_cast<double>(packedBytes) / (1 << 20);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kPlanes * kLines * kWidth);
}

// libtiff's PackBits over the same planes: separate planes, 128-line strips, written to memory.
struct MemoryFile
{
    std::vector<std::uint8_t> bytes;
    toff_t pos = 0;
    static tsize_t Read(thandle_t, tdata_t, tsize_t) { return 0; }
    static tsize_t Write(thandle_t h, tdata_t data, tsize_t n)
    {
        auto& f = *static_cast<MemoryFile*>(h);
        if (f.bytes.size() < f.pos + static_cast<toff_t>(n))
            f.bytes.resize(f.pos + static_cast<toff_t>(n));
        std::memcpy(&f.bytes[f.pos], data, static_cast<std::size_t>(n));
        f.pos += static_cast<toff_t>(n);
        return n;
    }
    static toff_t Seek(thandle_t h, toff_t off, int whence)
    {
        auto& f = *static_cast<MemoryFile*>(h);
        f.pos = whence == SEEK_SET ? off : whence == SEEK_CUR ? f.pos + off : f.bytes.size() + off;
        return f.pos;
    }
    static int Close(thandle_t) { return 0; }
    static toff_t Size(thandle_t h) { return static_cast<MemoryFile*>(h)->bytes.size(); }
    static int Map(thandle_t, tdata_t*, toff_t*) { return 0; }
    static void Unmap(thandle_t, tdata_t, toff_t) {}
};

void BM_TiffPackBits(benchmark::State& state)
{
    const auto& page = Page();
    std::size_t packed = 0;
    for (auto _ : state) {
        MemoryFile file;
        file.bytes.reserve(page.size() / 2);
        TIFF* tif = TIFFClientOpen("mem", "w", &file, MemoryFile::Read, MemoryFile::Write, MemoryFile::Seek,
                                   MemoryFile::Close, MemoryFile::Size, MemoryFile::Map, MemoryFile::Unmap);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kLineBytes * 8);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kLines);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, kPlanes);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_SEPARATE);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
        TIFFSetField(tif, TIFFTAG_INKSET, INKSET_MULTIINK);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_PACKBITS);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 128);
        const int strips = (kLines + 127) / 128;
        for (int p = 0; p < kPlanes; ++p) {
            for (int s = 0; s < strips; ++s) {
                const int rows = std::min(128, kLines - s * 128);
                auto* data = const_cast<std::uint8_t*>(
                    &page[(static_cast<std::size_t>(p) * kLines + static_cast<std::size_t>(s) * 128) *
                          kLineBytes]);
                TIFFWriteEncodedStrip(tif, static_cast<std::uint32_t>(p * strips + s), data,
                                      static_cast<tmsize_t>(rows) * kLineBytes);
            }
        }
        TIFFClose(tif);
        packed = file.bytes.size();
    }
    state.counters["out_MiB"] = static_cast<double>(packed) / (1 << 20);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(page.size()));
}

BENCHMARK(BM_TiffPackBits)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WeavePage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BandPacker)->Arg(0)->Arg(1)->ArgName("once")->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
