// The render plug-in bundle with this tone library (and the weave double) on every print mode of
// the sample model: halftoned planes delivered for every line; ordered dither gives the same planes
// for any number of tone workers.
#include "../../../renderplugin/bundle/tests/BundleRun.h"

#include <gtest/gtest.h>

namespace {

// An RGBA page (channel group 50: R, G, B and alpha) converted to all inks of the mode (group 100).
struct RgbaPage
{
    int codes[1] = {50};
    int outInks = 100;
    tagQXRN_IMAGE_INFO info{};
    tagQXRN_CONVERT_INFO conv{};
    tagQXRN_BASE_INFO base{};
    RgbaPage(int w, int h)
    {
        info = {720, 720, w, h, 1, 1, codes, 4};
        conv = {0, 1, &outInks, 0, 0, nullptr};
        base = {0, w, h, 0, nullptr, 0, nullptr};
    }
};

// One page of `im` in `mode` through a created instance; 0 or the first failing code.
int PrintPage(BundleRun& run, const TestImage& im, int mode, Planes* got)
{
    if (int rc = run.Create(3, reinterpret_cast<void*>(&ReceivePlanes), got))
        return rc;
    if (mode > 100000000) {
        std::string folder = run.folder + "media";
        if (int rc = run.api.SetValue(run.handle, 418, &folder[0], static_cast<int>(folder.size() + 1)))
            return rc;
    }
    RgbaPage page(im.width, im.height);
    if (int rc = run.api.SetValue(run.handle, 102, &mode, 1))
        return rc;
    if (int rc = run.api.StartJob(run.handle))
        return rc;
    if (int rc = run.api.StartPage(run.handle, &page.base, 1, &page.info, 1, &page.conv))
        return rc;
    if (int rc = SendBands(run, im, {13, 40, 7}))
        return rc;
    if (int rc = run.api.EndPage(run.handle, 1))
        return rc;
    if (int rc = run.api.EndJob(run.handle))
        return rc;
    return run.Delete();
}

// The module's own tone library with the weave double.
struct ToneRun : BundleRun
{
    ToneRun() : BundleRun(1, false, BundleRun::kModuleLibrary, "libQXRN_WL04R.so") {}
};

size_t Dots(const Planes& p)
{
    size_t n = 0;
    for (const auto& layer : p.layers)
        for (const auto& line : layer.second)
            for (char c : line.second)
                n += static_cast<size_t>(__builtin_popcount(static_cast<unsigned char>(c)));
    return n;
}

TEST(ToneBundle, EveryModePrintsEveryLine)
{
    const TestImage im(90, 75);
    ToneRun run;
    ASSERT_NE(nullptr, run.bundle);
    run.SetWorkers(2);
    for (int mode : {0, 1, 2, 3, 4, 5, 100000001}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        Planes got;
        ASSERT_EQ(0, PrintPage(run, im, mode, &got));
        ASSERT_FALSE(got.layers.empty());
        for (const auto& layer : got.layers)
            EXPECT_EQ(static_cast<size_t>(im.height), layer.second.size());
        EXPECT_GT(Dots(got), 1000u);
    }
}

TEST(ToneBundle, OrderedDitherIsTheSameForAnyWorkerCount)
{
    const TestImage im(48, 64);
    ToneRun run;
    ASSERT_NE(nullptr, run.bundle);
    // Every worker count on mode 0; the 2-bit and white modes at a few (each worker builds its tables).
    const std::vector<int> all = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, some = {3, 16};
    for (int mode : {0, 2, 4}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        Planes one;
        run.SetWorkers(1);
        ASSERT_EQ(0, PrintPage(run, im, mode, &one));
        for (int threads : mode == 0 ? all : some) {
            Planes got;
            run.SetWorkers(threads);
            ASSERT_EQ(0, PrintPage(run, im, mode, &got)) << threads;
            EXPECT_TRUE(got.layers == one.layers) << threads << " workers";
        }
    }
}

} // namespace
