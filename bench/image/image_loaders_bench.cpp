// Reads a 4200 x 4800 RGBA PNG and a JPEG of the same size in bands of 128 rows through the
// loaders, and decodes the same files whole with libpng and libjpeg directly; prints each
// loader's time as a multiple of its library's time from the same run.
#include "io/JpegLoader.h"
#include "io/PngLoader.h"

#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// 4800 rows are 37 full bands and a last one that starts at row 4736 with 64 rows left.
const uint32_t kWidth = 4200, kHeight = 4800;
const long kBand = 128;

// Design-like content: smooth gradients with a fine texture and hard-edged shapes.
void FillRow(uint32_t y, int channels, std::vector<unsigned char>& row)
{
    for (uint32_t x = 0; x < kWidth; ++x) {
        // The texture stays in 0 to 15, so the XOR into the first channel below changes only its
        // low four bits.
        unsigned texture = ((x * 7) ^ (y * 13)) & 15;
        // Squares of 300 pixels; one in three along each row and column is a flat shape.
        bool shape = ((x / 300) + (y / 300)) % 3 == 0;
        unsigned char* p = &row[static_cast<size_t>(x) * channels];
        p[0] = static_cast<unsigned char>((x * 255 / kWidth) ^ texture);
        p[1] = static_cast<unsigned char>(shape ? 200 : (y * 255 / kHeight) + texture);
        // Diagonal stripes 40 pixels wide in steps of 16; the cast wraps them, so x + y = 640
        // gives 256 and starts again at 0.
        p[2] = static_cast<unsigned char>(((x + y) / 40) * 16);
        // Only the PNG has a fourth channel: opaque inside shapes, 128 to 143 elsewhere.
        if (channels == 4)
            p[3] = static_cast<unsigned char>(shape ? 255 : 128 + texture);
    }
}

// The two test images in a temporary folder of their own, written by the constructor and removed
// with the folder by the destructor.
struct Inputs
{
    std::string dir;
    std::string png;
    std::string jpeg;

    Inputs()
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "image_bench_XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs the string's writable buffer,
        // and dir is taken from it afterwards.
        if (!mkdtemp(tmpl.data()))
            throw std::runtime_error("mkdtemp");
        dir = tmpl;
        png = dir + "/design.png";
        jpeg = dir + "/design.jpg";
        WritePng();
        WriteJpeg();
    }
    ~Inputs()
    {
        // With an error code a failed removal is ignored; an exception leaving the destructor
        // would end the program.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    void WritePng()
    {
        std::FILE* f = std::fopen(png.c_str(), "wb");
        png_structp w = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop i = png_create_info_struct(w);
        png_init_io(w, f);
        // Without interlacing each row is written once, from top to bottom, as the loop below
        // does.
        png_set_IHDR(w, i, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(w, i);
        std::vector<unsigned char> row(static_cast<size_t>(kWidth) * 4);
        for (uint32_t y = 0; y < kHeight; ++y) {
            FillRow(y, 4, row);
            png_write_row(w, row.data());
        }
        png_write_end(w, i);
        png_destroy_write_struct(&w, &i);
        std::fclose(f);
    }

    void WriteJpeg()
    {
        std::FILE* f = std::fopen(jpeg.c_str(), "wb");
        jpeg_compress_struct c;
        jpeg_error_mgr e;
        // The error handler has to be set before jpeg_create_compress, which already reports
        // through it.
        c.err = jpeg_std_error(&e);
        jpeg_create_compress(&c);
        jpeg_stdio_dest(&c, f);
        c.image_width = kWidth;
        c.image_height = kHeight;
        c.input_components = 3;
        c.in_color_space = JCS_RGB;
        // The defaults depend on in_color_space, so that is set first; the quality comes after,
        // since this call would reset it.
        jpeg_set_defaults(&c);
        jpeg_set_quality(&c, 90, TRUE);
        jpeg_start_compress(&c, TRUE);
        std::vector<unsigned char> row(static_cast<size_t>(kWidth) * 3);
        for (uint32_t y = 0; y < kHeight; ++y) {
            FillRow(y, 3, row);
            JSAMPROW r = row.data();
            jpeg_write_scanlines(&c, &r, 1);
        }
        jpeg_finish_compress(&c);
        jpeg_destroy_compress(&c);
        std::fclose(f);
    }
};

// Built on the first call and kept until the program exits, so all benchmarks read the same files.
Inputs& Files()
{
    static Inputs inputs;
    return inputs;
}

// Times the whole cycle of open, header, bands from top to bottom and close, with a new loader per
// iteration so that nothing carries over. A failure skips the benchmark, and its time then never
// reaches the comparison.
template <typename Loader> void LoaderBands(benchmark::State& state, std::string const& path)
{
    for (auto _ : state) {
        Loader loader;
        if (!loader.Open(path)) {
            state.SkipWithError("open failed");
            return;
        }
        CI::TImageInfo* info = loader.GetImgInfo();
        if (!info) {
            state.SkipWithError("no header");
            return;
        }
        // The height comes from the file's header; the last request may ask for more rows than
        // remain.
        for (long row = 0; row < info->height; row += kBand) {
            CI::CImageData* band = loader.GetImgData(row, kBand);
            if (!band) {
                state.SkipWithError("band failed");
                return;
            }
            benchmark::DoNotOptimize(band->buffer);
        }
        loader.Close();
    }
    // Items are pixels, 20,160,000 per iteration. The 64-bit iteration count comes first, so the
    // product is computed in 64 bits.
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void BM_PngLoaderBands(benchmark::State& state)
{
    LoaderBands<CI::CPngLoader>(state, Files().png);
}

// The baseline for the PNG loader. The image buffer and row table are allocated outside the timed
// loop, while opening the file and reading its header are timed, as they are for the loader.
void BM_LibpngFullDecode(benchmark::State& state)
{
    std::vector<unsigned char> image(static_cast<size_t>(kWidth) * kHeight * 4);
    std::vector<png_bytep> rows(kHeight);
    // png_read_image wants one pointer per row; the rows lie without gaps, so row 2 starts at byte
    // 33,600. The 4 bytes per pixel hold because WritePng writes 8-bit RGBA and no transformation
    // is requested.
    for (uint32_t y = 0; y < kHeight; ++y)
        rows[y] = image.data() + static_cast<size_t>(y) * kWidth * 4;
    for (auto _ : state) {
        std::FILE* f = std::fopen(Files().png.c_str(), "rb");
        png_structp r = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop i = png_create_info_struct(r);
        png_init_io(r, f);
        png_read_info(r, i);
        png_read_image(r, rows.data());
        png_read_end(r, nullptr);
        png_destroy_read_struct(&r, &i, nullptr);
        std::fclose(f);
        benchmark::DoNotOptimize(image.data());
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void BM_JpegLoaderBands(benchmark::State& state)
{
    LoaderBands<CI::CJpegLoader>(state, Files().jpeg);
}

// The baseline for the JPEG loader, with 3 bytes per pixel since the file has no alpha.
void BM_LibjpegFullDecode(benchmark::State& state)
{
    std::vector<unsigned char> image(static_cast<size_t>(kWidth) * kHeight * 3);
    for (auto _ : state) {
        std::FILE* f = std::fopen(Files().jpeg.c_str(), "rb");
        jpeg_decompress_struct d;
        jpeg_error_mgr e;
        d.err = jpeg_std_error(&e);
        jpeg_create_decompress(&d);
        jpeg_stdio_src(&d, f);
        jpeg_read_header(&d, TRUE);
        jpeg_start_decompress(&d);
        // jpeg_read_scanlines advances output_scanline, which therefore serves as both loop
        // counter and destination row.
        while (d.output_scanline < d.output_height) {
            JSAMPROW r = image.data() + static_cast<size_t>(d.output_scanline) * kWidth * 3;
            jpeg_read_scanlines(&d, &r, 1);
        }
        // libjpeg accepts this call only once all scanlines have been read.
        jpeg_finish_decompress(&d);
        jpeg_destroy_decompress(&d);
        std::fclose(f);
        benchmark::DoNotOptimize(image.data());
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

// main looks results up by these function names, so a renamed benchmark must be renamed there too.
BENCHMARK(BM_PngLoaderBands)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibpngFullDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegLoaderBands)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibjpegFullDecode)->Unit(benchmark::kMillisecond);

// Console output as usual, keeping each benchmark's mean time for the comparison lines.
class ComparingReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(std::vector<Run> const& runs) override
    {
        for (auto const& run : runs) {
            // Failed runs and aggregates such as mean or median are left out. With repetitions the
            // last one stays, as each overwrites the entry of the same name.
            if (!run.error_occurred && run.run_type == Run::RT_Iteration)
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
        // The base class still prints the usual table.
        ConsoleReporter::ReportRuns(runs);
    }
    // Prints the loader's time divided by the library's: 300 ms against 200 ms gives 1.50. The ms
    // label relies on the benchmarks being registered in milliseconds, because the stored times
    // are in each run's own unit.
    void Compare(std::string const& loader, std::string const& library) const
    {
        auto a = times.find(loader), b = times.find(library);
        // A benchmark that was filtered out or failed has no entry, and then no line is printed.
        if (a == times.end() || b == times.end() || b->second <= 0)
            return;
        std::printf("%s: %.2f x %s (%.1f ms vs %.1f ms)\n", loader.c_str(), a->second / b->second,
                    library.c_str(), a->second, b->second);
    }

private:
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Writes the images before any benchmark starts, so their creation is not timed.
    Files();
    ComparingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.Compare("BM_PngLoaderBands", "BM_LibpngFullDecode");
    reporter.Compare("BM_JpegLoaderBands", "BM_LibjpegFullDecode");
    benchmark::Shutdown();
    return 0;
}
