// What the benchmarks share: a private folder, a design-like RGBA PNG, and runs in a child process so
// each run's peak resident memory is its own.
#pragma once

#include "ImageModel.h"
#include "io/PngWriter.h"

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

namespace bench {

// A new folder under the temporary folder, named from prefix.
inline std::string MakeFolder(const std::string& prefix)
{
    std::string tmpl = (std::filesystem::temp_directory_path() / (prefix + "_XXXXXX")).string();
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp");
    return tmpl;
}

// Design-like content at 300 dpi: gradients with a fine texture, hard-edged shapes, partial
// transparency; with whiteShapes also pure white shapes.
inline void WriteDesign(const std::string& path, long width, long height, bool whiteShapes = false)
{
    CI::TImageInfo info(width, height, 4);
    info.SetType(CI::RGBA);
    info.SetBitsPerSample(8);
    info.SetResX(300.0);
    info.SetResY(300.0);
    CI::CPngWriter writer;
    if (!writer.Open(path))
        throw std::runtime_error("cannot write the input");
    writer.SetImgInfo(&info);
    writer.WriteInfo();
    std::vector<unsigned char> row(static_cast<size_t>(width) * 4);
    for (long y = 0; y < height; ++y) {
        for (long x = 0; x < width; ++x) {
            unsigned texture = ((x * 7) ^ (y * 13)) & 15;
            const long cell = ((x / 300) + (y / 300)) % 3;
            bool shape = cell == 0;
            unsigned char* p = &row[static_cast<size_t>(x) * 4];
            p[0] = static_cast<unsigned char>((x * 255 / width) ^ texture);
            p[1] = static_cast<unsigned char>(shape ? 200 : (y * 255 / height) + texture);
            p[2] = static_cast<unsigned char>(((x + y) / 40) * 16);
            p[3] = static_cast<unsigned char>(shape ? 255 : 128 + texture);
            if (whiteShapes && cell == 1 && (x / 150) % 2 == 0)
                p[0] = p[1] = p[2] = 255;
        }
        writer.WriteLineData(row.data());
    }
    writer.Close();
}

// Runs work in a child process (its result is the exit status); wall time and peak resident memory
// (KiB). False unless the child exited with 0.
inline bool InChild(const std::function<int()>& work, double& seconds, long& peakKiB)
{
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0)
        _exit(work());
    int status = 0;
    struct rusage usage
    {
    };
    if (wait4(pid, &status, 0, &usage) != pid)
        return false;
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    peakKiB = usage.ru_maxrss;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Each iteration runs work in a child process and counts its wall time; reports the last run's peak
// memory (peak_MiB) and the pixels handled per second.
inline void Measure(benchmark::State& state, const std::function<int()>& work, double pixels)
{
    long peak = 0;
    for (auto _ : state) {
        double seconds = 0;
        if (!InChild(work, seconds, peak)) {
            state.SkipWithError("the run failed (is ImageMagick installed?)");
            return;
        }
        state.SetIterationTime(seconds);
    }
    state.counters["peak_MiB"] = double(peak) / 1024.0;
    state.counters["Mpixel/s"] =
        benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

} // namespace bench
