// The render plug-in bundle with this tone library (and the weave double) on every print mode of
// the sample model: halftoned planes delivered for every line; ordered dither gives the same planes
// for any number of tone workers.
#include "../../../renderplugin/bundle/tests/BundleRun.h"

#include <gtest/gtest.h>

namespace {

// An RGBA page (channel group 50: R, G, B and alpha) converted to all inks of the mode (group 100).
struct RgbaPage {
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

// The planes of one page of `im` in `mode` with `threads` tone workers; 0 or the first failing code.
int PrintPage(const TestImage& im, int mode, int threads, Planes* got)
{
    BundleRun run(threads, false, BundleRun::kModuleLibrary, "libQXRN_WL04R.so");
    if (!run.bundle)
        return -1;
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
    if (int rc = run.api.StartPage(run.handle, &page.base, 1, &page.info, 1, &page.conv)) {
        int main = 0, detail = 0;
        char* text = nullptr;
        run.api.GetErrDetails(run.handle, &main, &detail, &text);
        std::fprintf(stderr, "start page: %x %x %s\n", main, detail, text ? text : "");
        return rc;
    }
    if (int rc = SendBands(run, im, {13, 40, 7})) {
        int main = 0, detail = 0;
        char* text = nullptr;
        run.api.GetErrDetails(run.handle, &main, &detail, &text);
        std::fprintf(stderr, "band: %x %x %s\n", main, detail, text ? text : "");
        return rc;
    }
    if (int rc = run.api.EndPage(run.handle, 1))
        return rc;
    return run.api.EndJob(run.handle);
}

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
    for (int mode : {0, 1, 2, 3, 4, 5, 100000001}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        Planes got;
        ASSERT_EQ(0, PrintPage(im, mode, 2, &got));
        ASSERT_FALSE(got.layers.empty());
        for (const auto& layer : got.layers)
            EXPECT_EQ(static_cast<size_t>(im.height), layer.second.size());
        EXPECT_GT(Dots(got), 1000u);
    }
}

TEST(ToneBundle, OrderedDitherIsTheSameForAnyWorkerCount)
{
    const TestImage im(120, 96);
    for (int mode : {0, 2, 4}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        Planes one;
        ASSERT_EQ(0, PrintPage(im, mode, 1, &one));
        for (int threads = 2; threads <= 16; ++threads) {
            Planes got;
            ASSERT_EQ(0, PrintPage(im, mode, threads, &got)) << threads;
            EXPECT_TRUE(got.layers == one.layers) << threads << " workers";
        }
    }
}

} // namespace
