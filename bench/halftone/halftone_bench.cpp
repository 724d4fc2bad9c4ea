// Band halftoning through the render plug-in bundle with the library doubles: QXRN_BandOut of
// 256-line bands of a 4200-pixel 720-dpi RGB image at 1 and 2 bits, for 1-16 workers. The 1-worker
// runs are the baseline measured in the same run.
#include "OSDepended.h"
#include "QxrnTypes.h"
#include "TestFiles.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// A page is kBands bands of kBand lines, so 8 x 256 = 2048 lines.
constexpr int kWidth = 4200, kBand = 256, kBands = 8;

// Output callback passed to create; it drops the data, so no file writing enters the measured
// time.
int Discard(void*, signed char*, int)
{
    return 1;
}

// Holds one private copy of the module folder, the library loaded from it and the instance. The
// constructor only loads and looks up functions; the caller fills handle through create. dir is
// declared first, so it is destroyed last, after the destructor body has unloaded the library.
struct Bundle
{
    lwtest::TempDir dir;
    std::string folder;
    void* lib = nullptr;
    void* handle = nullptr;
    int (*create)(void**, char*, int, void*, void*) = nullptr;
    int (*del)(void*) = nullptr;
    int (*startJob)(void*) = nullptr;
    int (*endJob)(void*) = nullptr;
    int (*startPage)(void*, tagQXRN_BASE_INFO*, int, tagQXRN_IMAGE_INFO*, int,
                     tagQXRN_CONVERT_INFO*) = nullptr;
    int (*endPage)(void*, int) = nullptr;
    int (*bandOut)(void*, int, tagQXRN_AREA_INFO*, int, tagQXRN_BANDBMP_INFO*) = nullptr;
    int (*setValue)(void*, int, void*, int) = nullptr;

    explicit Bundle(int workers)
    {
        const std::string root = lwtest::CopyModuleDir(LW_MODULE_DIR, dir.Path(), {"03R"});
        folder = root + "03R/";
        for (const char* f : {"libQXRN_DU17V.so", "libQXRN_WL04R.so"})
            lwtest::CopyTree(std::string(LW_BINARY_DIR) + "/testdoubles/" + f, folder + f);
        // The worker count reaches the bundle only through this ini file, so it has to be written
        // before create is given the file's path.
        lwtest::SetIniValue(folder + "QXRN_MODULE_MACUB.ini", "HT_ThreadNum", std::to_string(workers));
        lib = GetLibraryHandleforName((folder + "QXRN_KG03R.plugin").c_str());
        auto f = [&](const char* n) { return GetFunctionPointerForName(lib, n); };
        create = reinterpret_cast<decltype(create)>(f("QXRN_CreateInstance2"));
        del = reinterpret_cast<decltype(del)>(f("QXRN_DeleteInstance"));
        startJob = reinterpret_cast<decltype(startJob)>(f("QXRN_StartJob"));
        endJob = reinterpret_cast<decltype(endJob)>(f("QXRN_EndJob"));
        startPage = reinterpret_cast<decltype(startPage)>(f("QXRN_StartPage"));
        endPage = reinterpret_cast<decltype(endPage)>(f("QXRN_EndPage"));
        bandOut = reinterpret_cast<decltype(bandOut)>(f("QXRN_BandOut"));
        setValue = reinterpret_cast<decltype(setValue)>(f("QXRN_SetValue"));
    }
    ~Bundle()
    {
        // The instance goes first, because del is code inside the library that is unloaded next.
        if (handle)
            del(handle);
        if (lib)
            FinalaizeLibrary(lib);
    }
};

void BM_BandOut(benchmark::State& state)
{
    const int workers = static_cast<int>(state.range(0));
    int mode = state.range(1) == 1 ? 0 : 1; // 1 bit or 2 bits
    Bundle b(workers);
    std::string ini = b.folder + "QXRN_MODULE_MACUB.ini";
    // The order matters: create fills the handle that setValue and startJob use, and the mode is
    // set before the job starts. A nonzero result from one of them stops the chain.
    if (!b.lib || b.create(&b.handle, &ini[0], 0, reinterpret_cast<void*>(&Discard), nullptr) ||
        b.setValue(b.handle, 102, &mode, 1) || b.startJob(b.handle)) {
        state.SkipWithError("the bundle did not start");
        return;
    }
    std::vector<unsigned char> pixels(static_cast<size_t>(kWidth) * kBand * 4);
    // Repeatable noise from a fixed seed, the same for each worker count. The arithmetic wraps at
    // 32 bits and the top byte is used: x = 1 gives 131072, so the first byte is 0.
    uint32_t x = 1;
    for (unsigned char& p : pixels) {
        x = x * 69069u + 62003u;
        p = static_cast<unsigned char>(x >> 24);
    }
    int code = 50, inks = 100;
    tagQXRN_IMAGE_INFO image = {720, 720, kWidth, kBand * kBands, 1, 1, &code, 4};
    tagQXRN_CONVERT_INFO conv = {0, 1, &inks, 12, 0, nullptr};
    tagQXRN_BASE_INFO base = {0, kWidth, kBand * kBands, 0, nullptr, 0, nullptr};
    // Starting at the page's end makes the first iteration open a page.
    int band = kBands;
    for (auto _ : state) {
        if (band == kBands) {
            state.PauseTiming();
            b.endPage(b.handle, 1); // refused before the first page
            b.startPage(b.handle, &base, 1, &image, 1, &conv);
            band = 0;
            state.ResumeTiming();
        }
        tagQXRN_AREA_INFO area = {{0, band * kBand, kWidth, (band + 1) * kBand}, {0, 0, kWidth, kBand}};
        tagQXRN_BANDBMP_INFO bmp = {pixels.data(), kWidth * 4, 0};
        if (b.bandOut(b.handle, 1, &area, 1, &bmp)) {
            state.SkipWithError("band refused");
            break;
        }
        ++band;
    }
    // The loop can stop in the middle of a page, so page and job are closed here, before Bundle
    // deletes the instance.
    b.endPage(b.handle, 1);
    b.endJob(b.handle);
    // An item is one line, so the rate reads as lines per second.
    state.SetItemsProcessed(state.iterations() * kBand);
    state.counters["workers"] = workers;
}

} // namespace

// Wall time is used because the main thread's CPU time would leave out work done on other threads.
BENCHMARK(BM_BandOut)
    ->ArgsProduct({{1, 2, 3, 4, 8, 16}, {1, 2}})
    ->ArgNames({"workers", "bits"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
