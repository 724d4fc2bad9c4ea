// Jobs of every spool type, repeat mode, continuous pages, 360-dpi, 16-bit and pre-halftoned input.
#include "BundleRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>

namespace {

// Runs whole jobs through the plug-in's API and compares what the receiver callbacks collected
// with lines computed from the same input. A job goes from Create through job and page start,
// bands and page end; RgbPage::Begin covers the two starts, and tests that need a call between
// them spell the steps out. The receiver given to Create has to fit the spool type: 0 fills a
// plain string, 1 a Received, 2 and 3 a Planes. Receivers are declared before the BundleRun so
// that they are destroyed after it. Worker counts and band heights vary, and the expected lines
// depend on neither.
const std::vector<int> kInks = {200, 201, 202, 203};

// Sends one image through two otherwise equal jobs, 50 rows in bands of 20, 20 and 10, and expects
// the byte stream of type 0 to equal the bytes gathered from the type 1 records.
TEST(BundleSpool, TypeZeroBytesEqualTypeOneRecords)
{
    TestImage im(48, 50);
    std::string type0;
    Received type1;
    for (int type : {0, 1}) {
        BundleRun run(3); // deleted within the loop body, before the receivers
        ASSERT_EQ(type == 0 ? run.Create(0, reinterpret_cast<void*>(&ReceiveType0), &type0)
                            : run.Create(1, reinterpret_cast<void*>(&ReceiveType1), &type1),
                  0);
        RgbPage page(im.width, im.height);
        ASSERT_EQ(page.Begin(run), 0);
        ASSERT_EQ(SendBands(run, im, {20}), 0);
        ASSERT_EQ(run.api.EndPage(run.handle, 1), 0);
        ASSERT_EQ(run.api.EndJob(run.handle), 0);
        // Deletes inside the loop so that whatever the instance delivers on deletion is in both
        // results before they are compared.
        ASSERT_EQ(run.Delete(), 0);
    }
    // Two empty results would compare equal, so an empty stream has to fail first.
    EXPECT_FALSE(type0.empty());
    EXPECT_EQ(type0, type1.all);
}

// Repeat mode opens after the job start and before the first page, and closes before the job end.
// Each layer is a full page of its own with the same image, and the receiver must see three
// separate pages with identical lines.
TEST(BundleSpool, RepeatModeOverThreeLayers)
{
    TestImage im(40, 30);
    Received got;
    BundleRun run(2);
    ASSERT_EQ(run.Create(1, reinterpret_cast<void*>(&ReceiveType1), &got), 0);
    int mode = 0;
    ASSERT_EQ(run.api.SetValue(run.handle, 102, &mode, 1), 0);
    ASSERT_EQ(run.api.StartJob(run.handle), 0);
    ASSERT_EQ(run.api.StartRepeatMode(run.handle), 0);
    RgbPage page(im.width, im.height);
    for (int layer = 0; layer < 3; ++layer) {
        // DoRepeat goes between layers, so three layers take two calls, before the second and the
        // third.
        if (layer > 0) {
            ASSERT_EQ(run.api.DoRepeat(run.handle), 0);
        }
        ASSERT_EQ(page.StartPage(run), 0);
        ASSERT_EQ(SendBands(run, im, {7}), 0);
        ASSERT_EQ(run.api.EndPage(run.handle, 1), 0);
    }
    ASSERT_EQ(run.api.EndRepeatMode(run.handle), 0);
    ASSERT_EQ(run.api.EndJob(run.handle), 0);
    ASSERT_EQ(got.pages.size(), 3u);
    for (const auto& lines : got.pages) {
        ASSERT_EQ(lines.size(), 30u);
        for (int y = 0; y < im.height; ++y)
            EXPECT_EQ(lines.at(y), ExpectedLine(im, y, kInks, 1));
    }
    EXPECT_NE(std::find(got.phases.begin(), got.phases.end(), 200), got.phases.end());
}

// With parameter 777 at 1 or at 2, set before the job starts, two pages sent one after the other
// must reach the receiver as a single page of 2 * 31 = 62 lines. If the second StartPage opened a
// new page there, the page count would be 2.
TEST(BundleSpool, ContinuousPagesRunOnInOneWeavePage)
{
    TestImage im(40, 31);
    for (int banner : {1, 2}) {
        Received got;
        BundleRun run(2);
        ASSERT_EQ(run.Create(1, reinterpret_cast<void*>(&ReceiveType1), &got), 0);
        int mode = 0;
        ASSERT_EQ(run.api.SetValue(run.handle, 102, &mode, 1), 0);
        ASSERT_EQ(run.api.PrvSetValue(run.handle, 777, &banner, 1), 0);
        ASSERT_EQ(run.api.StartJob(run.handle), 0);
        RgbPage page(im.width, im.height);
        for (int p = 0; p < 2; ++p) {
            SCOPED_TRACE(p);
            ASSERT_EQ(page.StartPage(run), 0);
            ASSERT_EQ(SendBands(run, im, {16}), 0);
            ASSERT_EQ(run.api.EndPage(run.handle, 1), 0);
        }
        ASSERT_EQ(run.api.EndJob(run.handle), 0);
        ASSERT_EQ(got.pages.size(), 1u) << banner;
        ASSERT_EQ(got.pages[0].size(), 62u) << banner;
        // The second page's lines follow the first's; the tone rule sees their run position.
        EXPECT_EQ(got.pages[0].at(0), ExpectedLine(im, 0, kInks, 1));
        // Lines are keyed from 0, so 61 is the last line of the second page, which begins at key
        // 31. Only its presence is checked, not its bytes.
        EXPECT_EQ(got.pages[0].count(61), 1u);
    }
}

TEST(BundleSpool, HalfResolutionImageDoublesItsLines)
{
    TestImage im(30, 21);
    Received got;
    BundleRun run(4);
    ASSERT_EQ(run.Create(1, reinterpret_cast<void*>(&ReceiveType1), &got), 0);
    RgbPage page(im.width, im.height, 360);
    ASSERT_EQ(page.Begin(run), 0);
    ASSERT_EQ(SendBands(run, im, {10}), 0);
    ASSERT_EQ(run.api.EndPage(run.handle, 1), 0);
    ASSERT_EQ(got.pages.size(), 1u);
    EXPECT_EQ(got.pages[0].size(), 42u); // yExpand 2
    // Output pixel x of line y takes input pixel x / 2 of input line y / 2.
    TestImage wide(60, 42);
    for (int y = 0; y < 42; ++y)
        for (int x = 0; x < 60; ++x)
            std::memcpy(&wide.pixels[(static_cast<size_t>(y) * 60 + x) * 4],
                        &im.pixels[(static_cast<size_t>(y / 2) * 30 + x / 2) * 4], 4);
    for (int y = 0; y < 42; ++y)
        EXPECT_EQ(got.pages[0].at(y), ExpectedLine(wide, y, kInks, 1)) << y;
}

TEST(BundleSpool, SixteenBitInputOfWholeSamplesEqualsEightBit)
{
    TestImage im(33, 40);
    std::vector<unsigned char> wide(im.pixels.size() * 2);
    for (size_t i = 0; i < im.pixels.size(); ++i) {
        // Multiplying by 257 puts the same byte in both halves of the sample: 0xAB becomes 0xABAB
        // and 255 becomes 65535. The full range is covered, and the byte order of the copy makes
        // no difference.
        const uint16_t v = static_cast<uint16_t>(im.pixels[i] * 257);
        std::memcpy(&wide[i * 2], &v, 2);
    }
    for (int threads : {1, 3}) {
        Received got;
        BundleRun run(threads);
        ASSERT_EQ(run.Create(1, reinterpret_cast<void*>(&ReceiveType1), &got), 0);
        RgbPage page(im.width, im.height, 720, -1, 8);
        ASSERT_EQ(page.Begin(run), 0);
        // A pixel is four samples of two bytes, so a row of 33 pixels is 264 bytes, twice the
        // stride of the 8-bit image.
        ASSERT_EQ(SendBands(run, wide.data(), im.width, im.height, im.width * 8, {17}), 0);
        ASSERT_EQ(run.api.EndPage(run.handle, 1), 0);
        ASSERT_EQ(got.pages.size(), 1u);
        ASSERT_EQ(got.pages[0].size(), 40u);
        for (int y = 0; y < im.height; ++y)
            EXPECT_EQ(got.pages[0].at(y), ExpectedLine(im, y, kInks, 1)) << y;
    }
}

TEST(BundleSpool, PreHalftonedPlanesArePlacedAsGiven)
{
    // A width of 45 needs (45 + 7) / 8 = 6 bytes a line, which leaves three spare bits in the last
    // byte. The width is deliberately no multiple of 8.
    const int w = 45, h = 37, lineBytes = (w + 7) / 8;
    std::vector<std::vector<unsigned char>> planes(
        4, std::vector<unsigned char>(static_cast<size_t>(lineBytes) * h));
    uint32_t x = 7;
    for (auto& p : planes)
        for (unsigned char& b : p) {
            // A fixed seed and wrapping 32-bit arithmetic give the same pattern on every run. The
            // top byte is used because the low bits of such a generator repeat after short
            // periods.
            x = x * 69069u + 1u;
            b = static_cast<unsigned char>(x >> 24);
        }
    // For 45 pixels the mask is 0xFF << 3, cut to 0xF8: the leftmost pixel is the high bit, so the
    // three low bits are the spare ones. Without this the comparison would demand random bits
    // beyond the edge.
    for (auto& p : planes) // bits past the width are not printed
        for (int y = 0; y < h; ++y)
            p[static_cast<size_t>(y) * lineBytes + lineBytes - 1] &=
                static_cast<unsigned char>(0xFF << (8 * lineBytes - w));
    std::string reference;
    for (int threads : {1, 4}) {
        Received got;
        BundleRun run(threads);
        ASSERT_EQ(run.Create(1, reinterpret_cast<void*>(&ReceiveType1), &got), 0);
        int mode = 0;
        ASSERT_EQ(run.api.SetValue(run.handle, 102, &mode, 1), 0);
        ASSERT_EQ(run.api.StartJob(run.handle), 0);
        int codes[4] = {200, 201, 202, 203};
        int outInks = 100;
        tagQXRN_IMAGE_INFO info = {720, 720, w, h, 8, 4, codes, -1};
        tagQXRN_CONVERT_INFO conv = {0, 1, &outInks, 12, 0, nullptr};
        tagQXRN_BASE_INFO base = {0, w, h, 0, nullptr, 0, nullptr};
        ASSERT_EQ(run.api.StartPage(run.handle, &base, 1, &info, 1, &conv), 0);
        // The bands start at 0, 16 and 32, and the last holds the remaining 5 rows. The plane
        // pointers move along with the band, so the source rectangle starts at row 0 each time
        // while the page rectangle starts at top.
        for (int top = 0; top < h; top += 16) {
            const int rows = std::min(16, h - top);
            unsigned char* pp[4];
            for (int k = 0; k < 4; ++k)
                pp[k] = planes[static_cast<size_t>(k)].data() + static_cast<size_t>(top) * lineBytes;
            tagQXRN_AREA_INFO area = {{0, top, w, top + rows}, {0, 0, w, rows}};
            tagQXRN_BANDBMP_INFO_2 bmp = {pp, lineBytes, 0};
            ASSERT_EQ(run.api.BandOut2(run.handle, 1, &area, 1, &bmp, 0), 0);
        }
        ASSERT_EQ(run.api.EndPage(run.handle, 1), 0);
        ASSERT_EQ(got.pages.size(), 1u);
        ASSERT_EQ(got.pages[0].size(), static_cast<size_t>(h));
        for (int y = 0; y < h; ++y) {
            // A received line is the four planes' rows joined in ink order, here 4 * 6 = 24 bytes.
            std::string want;
            for (int k = 0; k < 4; ++k)
                want.append(reinterpret_cast<const char*>(planes[static_cast<size_t>(k)].data()) +
                                static_cast<size_t>(y) * lineBytes,
                            static_cast<size_t>(lineBytes));
            EXPECT_EQ(got.pages[0].at(y), want) << threads << " workers, line " << y;
        }
    }
}

TEST(BundleSpool, HalftonedPlanesForTypeThree)
{
    TestImage im(50, 40);
    Planes got;
    BundleRun run(2);
    ASSERT_EQ(run.Create(3, reinterpret_cast<void*>(&ReceivePlanes), &got), 0);
    RgbPage page(im.width, im.height);
    ASSERT_EQ(page.Begin(run, 4), 0); // its inks include White, as the plane callbacks' source set does
    ASSERT_EQ(SendBands(run, im, {13}), 0);
    ASSERT_EQ(run.api.EndPage(run.handle, 1), 0);
    ASSERT_EQ(run.api.EndJob(run.handle), 0);
    EXPECT_EQ(got.bits, 2);
    // Checked before the lines, because the ink list received is also what the expected lines are
    // built from.
    ASSERT_EQ(got.inks[0], (std::vector<int>{200, 201, 202, 203, 218}));
    ASSERT_EQ(got.layers[0].size(), 40u);
    for (int y = 0; y < im.height; ++y)
        EXPECT_EQ(got.layers[0].at(y), ExpectedLine(im, y, got.inks[0], 2)) << y;
}

TEST(BundleSpool, LayerInkOutsideTheBandsInksIsRefused)
{
    // Mode 0 halftones four inks while the page's layer names White too: the page is refused, no plane
    // is delivered (the model's source ink list is the mode's printer inks, so the band always has them).
    TestImage im(20, 8);
    Planes got;
    BundleRun run(1);
    ASSERT_EQ(run.Create(3, reinterpret_cast<void*>(&ReceivePlanes), &got), 0);
    RgbPage page(im.width, im.height);
    int layerInks[] = {200, 201, 202, 203, 218}, layerConv = 0;
    tagQXRN_OUT_GROUP_INFO layer = {5, layerInks, 1, &layerConv};
    page.base.out_group_info_num = 1;
    page.base.p_out_group_info = &layer;
    // The refusal comes from the page start, so no band is sent.
    EXPECT_EQ(page.Begin(run), 0x03000000);
    EXPECT_EQ(got.calls, 0);
}

TEST(BundleSpool, InkAmountPlanesInTheUnderWhiteOrder)
{
    TestImage im(36, 29);
    Planes got;
    BundleRun run(3);
    ASSERT_EQ(run.Create(2, reinterpret_cast<void*>(&ReceivePlanes), &got), 0);
    RgbPage page(im.width, im.height);
    ASSERT_EQ(page.Begin(run, 4), 0); // white under colour
    ASSERT_EQ(SendBands(run, im, {16}), 0);
    ASSERT_EQ(run.api.EndPage(run.handle, 1), 0);
    // The page is already closed, so a second EndPage must return an error and not succeed
    // quietly.
    EXPECT_EQ(run.api.EndPage(run.handle, 1), 0x01000000);
    EXPECT_EQ(got.bits, 8);
    ASSERT_EQ(got.inks[0], (std::vector<int>{200, 201, 202, 203, 218}));
    ASSERT_EQ(got.layers[0].size(), 29u);
    for (int y = 0; y < im.height; ++y)
        EXPECT_EQ(got.layers[0].at(y), ExpectedAmounts(im, y, got.inks[0])) << y;
    // The instance is deleted without a job end.
}

TEST(BundleSpool, TwoLayersEachGetTheirOwnInks)
{
    // White under colour as two output groups of one page (a model with split heads): layer 0 is
    // White from conversion 0, layer 1 the colour inks from conversion 1.
    TestImage im(30, 26);
    Planes got;
    BundleRun run(3);
    ASSERT_EQ(run.Create(2, reinterpret_cast<void*>(&ReceivePlanes), &got), 0);
    int mode = 4, two = 2;
    ASSERT_EQ(run.api.SetValue(run.handle, 102, &mode, 1), 0);
    ASSERT_EQ(run.api.PrvSetValue(run.handle, 791, &two, 1), 0);
    ASSERT_EQ(run.api.StartJob(run.handle), 0);
    int code = 50, white = 218, colour = 101;
    tagQXRN_IMAGE_INFO info = {720, 720, im.width, im.height, 1, 1, &code, 4};
    // Each group names its conversion by index into this array through use0 and use1, so the order
    // here matters. The colour conversion names the one code 101, yet its layer is received as the
    // four inks 200 to 203.
    tagQXRN_CONVERT_INFO convs[2] = {{0, 1, &white, 12, 0, nullptr}, {0, 1, &colour, 12, 0, nullptr}};
    int use0[1] = {0}, use1[1] = {1};
    tagQXRN_OUT_GROUP_INFO groups[2] = {{1, &white, 1, use0}, {1, &colour, 1, use1}};
    tagQXRN_BASE_INFO base = {0, im.width, im.height, 2, groups, 0, nullptr};
    ASSERT_EQ(run.api.StartPage(run.handle, &base, 1, &info, 2, convs), 0);
    ASSERT_EQ(SendBands(run, im, {16}), 0);
    ASSERT_EQ(run.api.EndPage(run.handle, 1), 0);
    ASSERT_EQ(got.inks.size(), 2u);
    EXPECT_EQ(got.inks[0], (std::vector<int>{218}));
    EXPECT_EQ(got.inks[1], (std::vector<int>{200, 201, 202, 203}));
    for (int y = 0; y < im.height; ++y) {
        EXPECT_EQ(got.layers[0].at(y), ExpectedAmounts(im, y, {218})) << y;
        EXPECT_EQ(got.layers[1].at(y), ExpectedAmounts(im, y, {200, 201, 202, 203})) << y;
    }
}

// Runs two jobs at once with different worker counts and band heights, 20 and 24 rows, over one
// image that both only read. Each has its own receiver, and the pages must come out equal.
TEST(BundleSpool, TwoInstancesOnTwoThreads)
{
    TestImage im(40, 64);
    Received ga, gb; // outlive the instances, which call back when deleted
    BundleRun a(2), b(3);
    std::thread ta([&] {
        // A failed ASSERT here leaves only the lambda, not the test. The page counts checked after
        // the joins then stop the test before pages[0] is read.
        ASSERT_EQ(a.Create(1, reinterpret_cast<void*>(&ReceiveType1), &ga), 0);
        RgbPage page(im.width, im.height);
        page.Begin(a);
        SendBands(a, im, {20});
        a.api.EndPage(a.handle, 1);
        a.api.EndJob(a.handle);
    });
    std::thread tb([&] {
        ASSERT_EQ(b.Create(1, reinterpret_cast<void*>(&ReceiveType1), &gb), 0);
        RgbPage page(im.width, im.height);
        page.Begin(b);
        SendBands(b, im, {24});
        b.api.EndPage(b.handle, 1);
        b.api.EndJob(b.handle);
    });
    // Both threads have to finish before the receivers are read, since the jobs fill them while
    // running.
    ta.join();
    tb.join();
    ASSERT_EQ(ga.pages.size(), 1u);
    ASSERT_EQ(gb.pages.size(), 1u);
    EXPECT_EQ(ga.pages[0], gb.pages[0]);
    EXPECT_EQ(ga.pages[0].size(), 64u);
}

} // namespace
