// The bundle with the module's own tone and weave libraries on the paths the other bundle tests drive
// through the library doubles: what a double answers in place of the library is answered here by the
// library itself.
#include "BundleRun.h"
#include "PrinterStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;
using Dots = std::map<int, std::map<int, Bytes>>; // colour -> line -> dots, as the printer reads them
using lwtest::PrinterStream;
using lwtest::ReadPrinterStream;

// The module's own tone and weave libraries.
struct ModuleRun : BundleRun
{
    explicit ModuleRun(int threads) : BundleRun(threads, false, kModuleLibrary, kModuleLibrary) {}
};

// Bit value of pixel x of a packed line (most significant pixel first).
int GetPixel(const unsigned char* line, int x, int bits)
{
    const int perByte = 8 / bits;
    const int shift = 8 - bits * (x % perByte + 1);
    return (line[x / perByte] >> shift) & ((1 << bits) - 1);
}

void PutPixel(unsigned char* line, int x, int bits, int v)
{
    const int perByte = 8 / bits;
    const int shift = 8 - bits * (x % perByte + 1);
    line[x / perByte] =
        static_cast<unsigned char>((line[x / perByte] & ~(((1 << bits) - 1) << shift)) | (v << shift));
}

// Dot planes of a pre-halftoned page: one plane per ink, every pixel set at random.
std::vector<Bytes> RandomPlanes(int width, int height, int bits, int inks)
{
    const int lineBytes = TdLineBytes(width, bits);
    std::vector<Bytes> planes(static_cast<size_t>(inks), Bytes(static_cast<size_t>(lineBytes) * height, 0));
    uint32_t seed = 4711;
    for (Bytes& p : planes)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                seed = seed * 69069u + 12345u;
                PutPixel(&p[static_cast<size_t>(y) * lineBytes], x, bits,
                         static_cast<int>(seed >> 29) & ((1 << bits) - 1));
            }
    return planes;
}

// A pre-halftoned page sent band by band: each band covers [bandLeft, bandLeft + bandWidth) of the page
// and prints its columns [clipLeft, clipRight) (relative to the band), all its rows.
struct DirectCase
{
    const char* name;
    int mode;    // print mode of the sample model
    int res;     // its horizontal printer resolution, the image's too
    int bits;    // its bits per dot
    int threads; // HT_ThreadNum
    int bandLeft, bandWidth, clipLeft, clipRight;
    std::vector<int> heights; // band heights, cycled
};

void PrintTo(const DirectCase& c, std::ostream* os)
{
    *os << c.name;
}

class ModuleDirect : public ::testing::TestWithParam<DirectCase>
{
};

// Every plane's dots come back in the plane callback at their page position, inside the clip only;
// an ink of the layer that no input plane carries stays blank.
TEST_P(ModuleDirect, PreHalftonedPlanesComeBackWhereTheyLie)
{
    const DirectCase& c = GetParam();
    const int w = 61, h = 37;
    const int lineBytes = TdLineBytes(w, c.bits);
    const std::vector<Bytes> planes = RandomPlanes(w, h, c.bits, 4);
    // The band's own planes: pixel 0 of a band line is page pixel bandLeft.
    const int bandBytes = TdLineBytes(c.bandWidth, c.bits);
    std::vector<Bytes> band(4, Bytes(static_cast<size_t>(bandBytes) * h, 0));
    for (int k = 0; k < 4; ++k)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < c.bandWidth; ++x)
                PutPixel(&band[static_cast<size_t>(k)][static_cast<size_t>(y) * bandBytes], x, c.bits,
                         GetPixel(&planes[static_cast<size_t>(k)][static_cast<size_t>(y) * lineBytes],
                                  c.bandLeft + x, c.bits));

    Planes got;
    ModuleRun run(c.threads);
    ASSERT_NE(run.bundle, nullptr);
    ASSERT_EQ(run.Create(3, reinterpret_cast<void*>(&ReceivePlanes), &got), 0);
    int mode = c.mode;
    ASSERT_EQ(run.api.SetValue(run.handle, 102, &mode, 1), 0);
    ASSERT_EQ(run.api.StartJob(run.handle), 0);
    int codes[4] = {200, 201, 202, 203};
    int outInks = 100;
    tagQXRN_IMAGE_INFO info = {c.res, 720, w, h, 8, 4, codes, -c.bits};
    tagQXRN_CONVERT_INFO conv = {0, 1, &outInks, 12, 0, nullptr};
    tagQXRN_BASE_INFO base = {0, w, h, 0, nullptr, 0, nullptr};
    ASSERT_EQ(run.api.StartPage(run.handle, &base, 1, &info, 1, &conv), 0);
    for (size_t i = 0, top = 0; top < static_cast<size_t>(h); ++i) {
        const int rows = std::min(c.heights[i % c.heights.size()], h - static_cast<int>(top));
        unsigned char* pp[4];
        for (int k = 0; k < 4; ++k)
            pp[k] = band[static_cast<size_t>(k)].data() + top * bandBytes;
        tagQXRN_AREA_INFO area = {
            {c.bandLeft, static_cast<int>(top), c.bandLeft + c.bandWidth, static_cast<int>(top) + rows},
            {c.clipLeft, 0, c.clipRight, rows}};
        tagQXRN_BANDBMP_INFO_2 bmp = {pp, bandBytes, 0};
        ASSERT_EQ(run.api.BandOut2(run.handle, 1, &area, 1, &bmp, 0), 0) << "band at " << top;
        top += static_cast<size_t>(rows);
    }
    ASSERT_EQ(run.api.EndPage(run.handle, 1), 0);
    ASSERT_EQ(run.api.EndJob(run.handle), 0);
    ASSERT_EQ(run.Delete(), 0);

    ASSERT_EQ(got.layers.size(), 1u);
    ASSERT_EQ(got.bits, c.bits);
    const std::vector<int>& inks = got.inks[0];
    ASSERT_GE(inks.size(), 4u);
    ASSERT_EQ(got.layers[0].size(), static_cast<size_t>(h));
    const int from = c.bandLeft + c.clipLeft, to = c.bandLeft + c.clipRight;
    for (const auto& [y, line] : got.layers[0]) {
        ASSERT_EQ(line.size() % inks.size(), 0u);
        const size_t outBytes = line.size() / inks.size();
        ASSERT_GE(outBytes, static_cast<size_t>(TdLineBytes(to, c.bits))) << "line " << y;
        for (size_t k = 0; k < inks.size(); ++k) {
            const auto* out = reinterpret_cast<const unsigned char*>(line.data()) + k * outBytes;
            const int plane = inks[k] >= 200 && inks[k] <= 203 ? inks[k] - 200 : -1;
            for (int x = 0; x < static_cast<int>(outBytes) * 8 / c.bits; ++x) {
                const int want =
                    plane >= 0 && x >= from && x < to
                        ? GetPixel(&planes[static_cast<size_t>(plane)][static_cast<size_t>(y) * lineBytes], x,
                                   c.bits)
                        : 0;
                ASSERT_EQ(GetPixel(out, x, c.bits), want)
                    << "ink " << inks[k] << " line " << y << " pixel " << x;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pages, ModuleDirect,
    ::testing::Values(DirectCase{"WholeLinesOneBit", 0, 720, 1, 1, 0, 61, 0, 61, {16}},
                      DirectCase{"ClippedOneBitFourWorkers", 0, 720, 1, 4, 0, 61, 3, 50, {37}},
                      DirectCase{"ShiftedBandOneBit", 0, 720, 1, 2, 5, 50, 2, 47, {9, 20}},
                      DirectCase{"ShiftedBandTwoBitsWithWhite", 4, 720, 2, 1, 3, 41, 0, 5, {16}},
                      DirectCase{"TwoBitsAtDoubleWidth", 2, 1440, 2, 3, 1, 58, 6, 57, {7, 64}}),
    [](const ::testing::TestParamInfo<DirectCase>& i) { return std::string(i.param.name); });

// ---- Halftoned pages through both module libraries ----------------------------------------------

// A page's output as the printer takes it: what the stream holds, read with the mode's bits per dot.
struct Printed
{
    int code = -1;      // the first failing call's code, else 0
    std::string stream; // spool type 0: every byte; type 1: every record's bytes in order
    Dots dots;          // the stream's dots
    int pages = 0;      // its form feeds
    std::string error;  // what the stream reader did not understand
};

void Read(Printed& p, int bits)
{
    const PrinterStream s = ReadPrinterStream(p.stream, bits);
    p.dots = s.dots;
    p.pages = s.pages;
    p.error = s.error;
}

int BitsOf(int mode)
{
    return mode == 0 || mode == 3 ? 1 : 2;
}

// An RGB page (or pages) through a module run with spool type 0: the print mode, then `before`, then
// `pages` between job start and job end; each returns the first failing code.
Printed PrintJob(int threads, int mode, const std::function<int(BundleRun&)>& pages,
                 const std::function<int(BundleRun&)>& before = nullptr)
{
    Printed p;
    ModuleRun run(threads);
    if (!run.bundle)
        return p;
    if ((p.code = run.Create(0, reinterpret_cast<void*>(&ReceiveType0), &p.stream)) != 0)
        return p;
    if ((p.code = run.api.SetValue(run.handle, 102, &mode, 1)) != 0 ||
        (before && (p.code = before(run)) != 0) || (p.code = run.api.StartJob(run.handle)) != 0 ||
        (p.code = pages(run)) != 0 || (p.code = run.api.EndJob(run.handle)) != 0 ||
        (p.code = run.Delete()) != 0)
        return p;
    Read(p, BitsOf(mode));
    return p;
}

// One page of `im` in bands of the given heights.
std::function<int(BundleRun&)> OnePage(const TestImage& im, const std::vector<int>& heights, int res = 720)
{
    return [&im, heights, res](BundleRun& run) {
        RgbPage page(im.width, im.height, res);
        if (int rc = page.StartPage(run))
            return rc;
        if (int rc = SendBands(run, im, heights))
            return rc;
        return run.api.EndPage(run.handle, 1);
    };
}

// Dots on every line of the page, none past it.
void ExpectWholePage(const Printed& p, int lines)
{
    EXPECT_EQ(p.code, 0);
    EXPECT_EQ(p.error, "");
    ASSERT_FALSE(p.dots.empty());
    std::set<int> seen;
    for (const auto& [colour, rows] : p.dots)
        for (const auto& [y, bytes] : rows) {
            EXPECT_TRUE(y >= 0 && y < lines) << "colour " << colour << " line " << y;
            for (unsigned char b : bytes)
                if (b) {
                    seen.insert(y);
                    break;
                }
        }
    EXPECT_EQ(seen.size(), static_cast<size_t>(lines));
}

// Spool types 0 and 1 carry the same bytes; the stream reads as whole pages of dots.
TEST(ModuleJob, TypeZeroBytesEqualTypeOneRecords)
{
    const TestImage im(48, 50);
    const Printed zero = PrintJob(3, 0, OnePage(im, {20}));
    ExpectWholePage(zero, im.height);
    EXPECT_EQ(zero.pages, 1);
    Received one;
    {
        ModuleRun run(3);
        ASSERT_EQ(run.Create(1, reinterpret_cast<void*>(&ReceiveType1), &one), 0);
        RgbPage page(im.width, im.height);
        ASSERT_EQ(page.Begin(run), 0);
        ASSERT_EQ(SendBands(run, im, {20}), 0);
        ASSERT_EQ(run.EndAll(), 0);
    }
    EXPECT_EQ(zero.stream, one.all);
    // Job commands at phase 100, page set-up at 210, the rest of the page at 220 and raster at 221.
    for (int phase : {100, 210, 220, 221})
        EXPECT_NE(std::find(one.phases.begin(), one.phases.end(), phase), one.phases.end()) << phase;
}

// Ordered dither prints the same dots for any worker count and band split, also with output groups;
// two instances on two threads print what one prints alone.
TEST(ModuleJob, SameDotsForEveryWorkerCountSplitAndInstance)
{
    const TestImage im(64, 131);
    const Printed reference = PrintJob(1, 0, OnePage(im, {131}));
    ExpectWholePage(reference, im.height);
    for (const std::vector<int>& split : {std::vector<int>{7}, {33, 5, 64}})
        for (int threads : {3, 16}) {
            const Printed p = PrintJob(threads, 0, OnePage(im, split));
            EXPECT_EQ(p.code, 0);
            EXPECT_TRUE(p.dots == reference.dots) << threads << " workers, band " << split[0];
        }
    // White under colour as two output groups of one page: the white layer and the colour layer.
    auto groups = [](BundleRun& run) {
        int two = 2;
        if (int rc = run.api.PrvSetValue(run.handle, 791, &two, 1))
            return rc;
        return run.api.PrvSetValue(run.handle, 280, &two, 1);
    };
    auto layers = [&im](const std::vector<int>& heights) {
        return [&im, heights](BundleRun& run) {
            int code = 50, white = 218, colour = 101;
            tagQXRN_IMAGE_INFO info = {720, 720, im.width, im.height, 1, 1, &code, 4};
            tagQXRN_CONVERT_INFO convs[2] = {{0, 1, &white, 12, 0, nullptr}, {0, 1, &colour, 12, 0, nullptr}};
            int use0[1] = {0}, use1[1] = {1};
            tagQXRN_OUT_GROUP_INFO g[2] = {{1, &white, 1, use0}, {1, &colour, 1, use1}};
            tagQXRN_BASE_INFO base = {0, im.width, im.height, 2, g, 0, nullptr};
            if (int rc = run.api.StartPage(run.handle, &base, 1, &info, 2, convs)) {
                char* m = nullptr;
                run.api.GetErrDetails(run.handle, nullptr, nullptr, &m);
                std::printf("%s", m ? m : "");
                return rc;
            }
            if (int rc = SendBands(run, im, heights))
                return rc;
            return run.api.EndPage(run.handle, 1);
        };
    };
    const Printed grouped = PrintJob(1, 4, layers({131}), groups);
    EXPECT_EQ(grouped.code, 0);
    EXPECT_EQ(grouped.error, "");
    EXPECT_GE(grouped.dots.size(), 5u); // white and the four colours
    for (int threads : {3}) {
        const Printed p = PrintJob(threads, 4, layers({16, 3}), groups);
        EXPECT_TRUE(p.dots == grouped.dots) << threads << " workers with output groups";
    }
    Printed a, b;
    std::thread ta([&] { a = PrintJob(2, 0, OnePage(im, {20})); });
    std::thread tb([&] { b = PrintJob(3, 0, OnePage(im, {24})); });
    ta.join();
    tb.join();
    EXPECT_TRUE(a.dots == reference.dots);
    EXPECT_TRUE(b.dots == reference.dots);
}

// Repeat mode prints each repeated layer as its own page, the dots of a lone page each time.
TEST(ModuleJob, RepeatModePrintsEveryLayerAsTheLonePage)
{
    const TestImage im(40, 30);
    const Printed lone = PrintJob(2, 0, OnePage(im, {7}));
    ExpectWholePage(lone, im.height);
    Printed repeated = PrintJob(2, 0, [&im](BundleRun& run) {
        if (int rc = run.api.StartRepeatMode(run.handle))
            return rc;
        for (int layer = 0; layer < 3; ++layer) {
            if (layer > 0)
                if (int rc = run.api.DoRepeat(run.handle))
                    return rc;
            if (int rc = OnePage(im, {7})(run))
                return rc;
        }
        return run.api.EndRepeatMode(run.handle);
    });
    ASSERT_EQ(repeated.code, 0);
    const PrinterStream s = ReadPrinterStream(repeated.stream, 1);
    ASSERT_EQ(s.error, "");
    ASSERT_EQ(s.pageDots.size(), 3u);
    for (const auto& page : s.pageDots)
        EXPECT_TRUE(page == lone.dots);
}

// Continuous pages (parameter 777: 1 and 2) run on in one weave page: the dots of the pages stacked
// (pages of whole line pairs: the engine converts lines in pairs, and a pair across two pages is
// another pair than the stacked image's).
TEST(ModuleJob, ContinuousPagesRunOnAsTheirStackedImage)
{
    const TestImage im(40, 30);
    TestImage stacked(40, 60);
    std::copy(im.pixels.begin(), im.pixels.end(), stacked.pixels.begin());
    std::copy(im.pixels.begin(), im.pixels.end(),
              stacked.pixels.begin() + static_cast<long>(im.pixels.size()));
    const Printed whole = PrintJob(2, 0, OnePage(stacked, {16}));
    ExpectWholePage(whole, 60);
    for (int banner : {1, 2}) {
        SCOPED_TRACE(banner);
        const Printed p = PrintJob(
            2, 0,
            [&im](BundleRun& run) {
                for (int page = 0; page < 2; ++page)
                    if (int rc = OnePage(im, {16})(run))
                        return rc;
                return 0;
            },
            [banner](BundleRun& run) {
                int b = banner;
                return run.api.PrvSetValue(run.handle, 777, &b, 1);
            });
        EXPECT_EQ(p.code, 0);
        EXPECT_EQ(p.error, "");
        EXPECT_TRUE(p.dots == whole.dots);
    }
}

// A 360-dpi image prints as the 720-dpi image of its doubled rows and columns; 16-bit samples of whole
// values (v x 257) print as their 8-bit values.
TEST(ModuleJob, HalfResolutionAndSixteenBitImagesPrintAsTheirEightBitFullImages)
{
    const TestImage half(30, 21);
    TestImage doubled(60, 42);
    for (int y = 0; y < 42; ++y)
        for (int x = 0; x < 60; ++x)
            std::memcpy(&doubled.pixels[(static_cast<size_t>(y) * 60 + x) * 4],
                        &half.pixels[(static_cast<size_t>(y / 2) * 30 + x / 2) * 4], 4);
    const Printed full = PrintJob(4, 0, OnePage(doubled, {20}));
    ExpectWholePage(full, 42);
    const Printed p = PrintJob(4, 0, OnePage(half, {10}, 360));
    EXPECT_EQ(p.code, 0);
    EXPECT_TRUE(p.dots == full.dots);

    const TestImage im(33, 40);
    std::vector<unsigned char> wide(im.pixels.size() * 2);
    for (size_t i = 0; i < im.pixels.size(); ++i) {
        const auto v = static_cast<uint16_t>(im.pixels[i] * 257);
        std::memcpy(&wide[i * 2], &v, 2);
    }
    const Printed eight = PrintJob(3, 0, OnePage(im, {17}));
    ExpectWholePage(eight, im.height);
    const Printed sixteen = PrintJob(3, 0, [&](BundleRun& run) {
        RgbPage page(im.width, im.height, 720, -1, 8);
        if (int rc = page.StartPage(run))
            return rc;
        if (int rc = SendBands(run, wide.data(), im.width, im.height, im.width * 8, {17}))
            return rc;
        return run.api.EndPage(run.handle, 1);
    });
    EXPECT_EQ(sixteen.code, 0);
    EXPECT_TRUE(sixteen.dots == eight.dots);
}

// The dot counters (parameter 516) count the dots the printer receives, per ink and dot size, and the
// ink amounts follow from them.
TEST(ModuleJob, DotCountersCountThePrintedDots)
{
    const TestImage im(24, 20);
    std::string stream;
    std::vector<uint64_t> counters(15, 0);
    std::vector<int> amounts(4, -1);
    {
        ModuleRun run(2);
        ASSERT_EQ(run.Create(0, reinterpret_cast<void*>(&ReceiveType0), &stream), 0);
        int count = 1, calc = 1;
        ASSERT_EQ(run.api.PrvSetValue(run.handle, 1295, &count, 1), 0);
        ASSERT_EQ(run.api.SetValue(run.handle, 515, &calc, 1), 0);
        RgbPage page(im.width, im.height);
        ASSERT_EQ(page.Begin(run, 1), 0); // 2 bits, error diffusion
        ASSERT_EQ(SendBands(run, im, {20}), 0);
        ASSERT_EQ(run.api.EndPage(run.handle, 1), 0);
        int n = 15 * 8;
        ASSERT_EQ(run.api.GetValue(run.handle, 516, counters.data(), &n), 0);
        EXPECT_EQ(n, 4 * 24);
        n = 4;
        ASSERT_EQ(run.api.PrvGetValue(run.handle, 1301, amounts.data(), &n), 0);
        ASSERT_EQ(run.api.EndJob(run.handle), 0);
        ASSERT_EQ(run.Delete(), 0);
    }
    const PrinterStream s = ReadPrinterStream(stream, 2);
    ASSERT_EQ(s.error, "");
    // The model's printer colour of each ink: 200 -> 2, 201 -> 1, 202 -> 4, 203 -> 0.
    const int colours[4] = {2, 1, 4, 0};
    std::vector<uint64_t> want(12, 0);
    for (int k = 0; k < 4; ++k) {
        const auto plane = s.dots.find(colours[k]);
        ASSERT_NE(plane, s.dots.end()) << k;
        for (const auto& [y, bytes] : plane->second)
            for (int x = 0; x < im.width && x / 4 < static_cast<int>(bytes.size()); ++x)
                if (const int v = GetPixel(bytes.data(), x, 2))
                    ++want[static_cast<size_t>(3 * k + v - 1)];
    }
    counters.resize(12);
    EXPECT_EQ(counters, want);
    for (int k = 0; k < 4; ++k)
        EXPECT_GT(want[static_cast<size_t>(3 * k)], 0u);
    EXPECT_EQ(amounts, (std::vector<int>{1, 1, 1, 1})); // small droplets: an amount of 1 per ink that printed
}

// Ink amounts (spool type 2) come for every line once, in the mode's ink order, the same for any worker
// count; as two output groups each layer gets its own inks, with the amounts of the one-group page.
TEST(ModuleJob, InkAmountPlanesForAnyWorkerCountAndPerLayer)
{
    const TestImage im(36, 29);
    auto amounts = [&im](int threads, bool twoLayers, Planes* got) {
        ModuleRun run(threads);
        if (int rc = run.Create(2, reinterpret_cast<void*>(&ReceivePlanes), got))
            return rc;
        int mode = 4, two = 2;
        if (int rc = run.api.SetValue(run.handle, 102, &mode, 1))
            return rc;
        if (twoLayers)
            if (int rc = run.api.PrvSetValue(run.handle, 791, &two, 1))
                return rc;
        if (int rc = run.api.StartJob(run.handle))
            return rc;
        int code = 50, white = 218, colour = 101, all = 100, use0[1] = {0}, use1[1] = {1};
        tagQXRN_IMAGE_INFO info = {720, 720, im.width, im.height, 1, 1, &code, 4};
        tagQXRN_CONVERT_INFO one = {0, 1, &all, 12, 0, nullptr};
        tagQXRN_CONVERT_INFO convs[2] = {{0, 1, &white, 12, 0, nullptr}, {0, 1, &colour, 12, 0, nullptr}};
        tagQXRN_OUT_GROUP_INFO groups[2] = {{1, &white, 1, use0}, {1, &colour, 1, use1}};
        tagQXRN_BASE_INFO base = {0, im.width, im.height, twoLayers ? 2 : 0, twoLayers ? groups : nullptr,
                                  0, nullptr};
        if (int rc =
                run.api.StartPage(run.handle, &base, 1, &info, twoLayers ? 2 : 1, twoLayers ? convs : &one))
            return rc;
        if (int rc = SendBands(run, im, {16}))
            return rc;
        return run.EndAll();
    };
    Planes one, three;
    ASSERT_EQ(amounts(1, false, &one), 0);
    ASSERT_EQ(amounts(3, false, &three), 0);
    EXPECT_EQ(one.bits, 8);
    ASSERT_EQ(one.inks.size(), 1u);
    EXPECT_EQ(one.inks[0], (std::vector<int>{200, 201, 202, 203, 218}));
    ASSERT_EQ(one.layers[0].size(), static_cast<size_t>(im.height));
    EXPECT_TRUE(one.layers == three.layers);
    Planes layered;
    ASSERT_EQ(amounts(3, true, &layered), 0);
    ASSERT_EQ(layered.inks.size(), 2u);
    EXPECT_EQ(layered.inks[0], (std::vector<int>{218}));
    EXPECT_EQ(layered.inks[1], (std::vector<int>{200, 201, 202, 203}));
    for (int y = 0; y < im.height; ++y) {
        const std::string& all = one.layers[0].at(y);
        const size_t w = all.size() / 5;
        EXPECT_EQ(layered.layers[0].at(y), all.substr(4 * w, w)) << y;
        EXPECT_EQ(layered.layers[1].at(y), all.substr(0, 4 * w)) << y;
    }
}

// With log level 4 the libraries trace into the instance's log folder, under its run's prefix; the
// libraries load from the bundle's library folder as well; a page whose inks lie outside the band's is
// refused before a plane is sent; a refusing caller fails the weave library's output with its source;
// deleted instances leave no thread.
TEST(ModuleJob, LogLibraryFolderRefusalsAndThreads)
{
    const int threadsBefore = CountThreadsBaseline();
    struct stat st
    {
    };
    const TestImage im(32, 40);
    if (stat("/tmp/qxrnlog", &st) != 0) {
        ModuleRun run(1);
        const std::string logs = run.dir.Path() + "/logs";
        ASSERT_EQ(mkdir(logs.c_str(), 0700), 0);
        const std::string ini = run.folder + "QXRN_MODULE_MACUB.ini";
        ASSERT_TRUE(lwtest::WriteFile(ini, lwtest::ReadFile(ini) + "OR=" + logs + "\n"));
        ASSERT_TRUE(lwtest::SetIniValue(ini, "LogLevel", "4"));
        Received got;
        ASSERT_EQ(run.Create(1, reinterpret_cast<void*>(&ReceiveType1), &got), 0);
        RgbPage page(im.width, im.height);
        ASSERT_EQ(page.Begin(run), 0);
        ASSERT_EQ(SendBands(run, im, {40}), 0);
        ASSERT_EQ(run.EndAll(), 0);
        std::string prefix, tone, weave;
        for (const std::string& name : lwtest::ListFolder(logs)) {
            if (name.size() > 7 && name.compare(name.size() - 7, 7, "API.log") == 0)
                prefix = name.substr(0, name.size() - 7);
            if (name.find("API_HT") != std::string::npos)
                tone = name;
            if (name.find("API_WL") != std::string::npos)
                weave = name;
        }
        ASSERT_FALSE(prefix.empty());
        EXPECT_EQ(tone.rfind(prefix, 0), 0u) << tone;
        EXPECT_EQ(weave.rfind(prefix, 0), 0u) << weave;
        EXPECT_NE(lwtest::ReadFile(logs + "/" + tone).find("[HTIF_DoHalftone]"), std::string::npos);
    }
    {
        Received got;
        BundleRun run(1, true, BundleRun::kModuleLibrary, BundleRun::kModuleLibrary);
        ASSERT_EQ(run.Create(1, reinterpret_cast<void*>(&ReceiveType1), &got), 0);
        RgbPage page(im.width, im.height);
        ASSERT_EQ(page.Begin(run), 0);
        ASSERT_EQ(SendBands(run, im, {40}), 0);
        ASSERT_EQ(run.EndAll(), 0);
        Printed p;
        p.code = 0;
        p.stream = got.all;
        Read(p, 1);
        ExpectWholePage(p, im.height);
    }
    {
        Planes got;
        ModuleRun run(1);
        ASSERT_EQ(run.Create(3, reinterpret_cast<void*>(&ReceivePlanes), &got), 0);
        RgbPage page(im.width, im.height);
        int layerInks[] = {200, 201, 202, 203, 218}, layerConv = 0;
        tagQXRN_OUT_GROUP_INFO layer = {5, layerInks, 1, &layerConv};
        page.base.out_group_info_num = 1;
        page.base.p_out_group_info = &layer;
        EXPECT_EQ(page.Begin(run), 0x03000000);
        EXPECT_EQ(got.calls, 0);
    }
    {
        // The library holds a small page until its end: the refusal comes at the page end.
        Received got;
        ModuleRun run(2);
        ASSERT_EQ(run.Create(1, reinterpret_cast<void*>(&ReceiveType1), &got), 0);
        RgbPage page(im.width, im.height);
        ASSERT_EQ(page.Begin(run), 0);
        got.failAfter = 3;
        ASSERT_EQ(SendBands(run, im, {40}), 0);
        EXPECT_EQ(run.api.EndPage(run.handle, 1), 0x7F000000);
        int source = 0;
        run.api.GetErrDetails(run.handle, &source, nullptr, nullptr);
        EXPECT_EQ(source, 0x00200000);
    }
    for (int i = 0; i < 3; ++i) {
        const Printed p = PrintJob(4, 0, OnePage(im, {32}));
        EXPECT_EQ(p.code, 0);
    }
    EXPECT_EQ(CountThreads(), threadsBefore);
}

// An ink-direct page's ink amounts are its samples, every ink its own channel; its halftoned page
// prints on every line. With the image-dump folder set, the colour-data and halftone page dumps hold
// what the plane callbacks received.
TEST(ModuleJob, InkDirectPagesAndPageDumps)
{
    struct stat st
    {
    };
    const TestImage im(36, 29); // four channels: the amounts of inks 200 to 203
    int codes[4] = {200, 201, 202, 203};
    const bool dumps = stat("/tmp/qxrnimg", &st) != 0;
    for (int type : {2, 3}) {
        SCOPED_TRACE("spool type " + std::to_string(type));
        Planes got;
        ModuleRun run(3);
        const std::string images = run.dir.Path() + "/images";
        ASSERT_EQ(mkdir(images.c_str(), 0700), 0);
        const std::string ini = run.folder + "QXRN_MODULE_MACUB.ini";
        ASSERT_TRUE(lwtest::WriteFile(ini, lwtest::ReadFile(ini) + "IB=" + images + "\n"));
        ASSERT_EQ(run.Create(type, reinterpret_cast<void*>(&ReceivePlanes), &got), 0);
        int mode = 0, outInks = 100;
        ASSERT_EQ(run.api.SetValue(run.handle, 102, &mode, 1), 0);
        ASSERT_EQ(run.api.StartJob(run.handle), 0);
        tagQXRN_IMAGE_INFO info = {720, 720, im.width, im.height, 3, 4, codes, 4};
        tagQXRN_CONVERT_INFO conv = {0, 1, &outInks, 12, 0, nullptr};
        tagQXRN_BASE_INFO base = {0, im.width, im.height, 0, nullptr, 0, nullptr};
        ASSERT_EQ(run.api.StartPage(run.handle, &base, 1, &info, 1, &conv), 0);
        ASSERT_EQ(SendBands(run, im, {16}), 0);
        ASSERT_EQ(run.api.EndPage(run.handle, 1), 0);
        ASSERT_EQ(run.api.EndJob(run.handle), 0);
        ASSERT_EQ(got.inks.size(), 1u);
        ASSERT_EQ(got.layers[0].size(), static_cast<size_t>(im.height));
        const std::vector<int>& inks = got.inks[0];
        std::string page;
        for (int y = 0; y < im.height; ++y) {
            const std::string& line = got.layers[0].at(y);
            page += line;
            if (type != 2)
                continue;
            ASSERT_EQ(line.size(), inks.size() * static_cast<size_t>(im.width));
            for (size_t k = 0; k < inks.size(); ++k)
                for (int x = 0; x < im.width; ++x) {
                    const int channel = inks[k] - 200;
                    const int want = channel >= 0 && channel < 4
                                         ? im.pixels[(static_cast<size_t>(y) * im.width + x) * 4 + channel]
                                         : 0;
                    ASSERT_EQ(static_cast<unsigned char>(line[k * im.width + x]), want)
                        << "ink " << inks[k] << " line " << y << " pixel " << x;
                }
        }
        if (!dumps)
            continue;
        std::string data;
        for (const std::string& name : lwtest::ListFolder(images))
            if (name.find(type == 2 ? "INK[0]" : "HT[0]") != std::string::npos && name.size() > 4 &&
                name.compare(name.size() - 4, 4, ".dat") == 0)
                data = lwtest::ReadFile(images + "/" + name);
        EXPECT_EQ(data.size(), page.size());
        EXPECT_TRUE(data == page) << "the dump differs from the callback's planes";
    }
}

} // namespace
