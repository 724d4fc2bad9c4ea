// Area colours (span flood fill and whole-image selection) and mask dilation.
#include "edit/AreaColor.h"
#include "edit/ImageShaper.h"
#include "support/AreaWalk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;
using CI::AreaColor;

// White RGB (or RGBA) image with red disks of radius 5 at the given centres.
Bytes Disks(long w, long h, int channels, std::vector<std::pair<int, int>> centres, unsigned char alpha = 255)
{
    // Every byte starts at 255, so the background is white and opaque; alpha is then overwritten
    // for the whole image, disks included.
    Bytes img(static_cast<size_t>(w * h * channels), 255);
    for (long y = 0; y < h; ++y)
        for (long x = 0; x < w; ++x) {
            unsigned char* p = &img[static_cast<size_t>((y * w + x) * channels)];
            if (channels == 4)
                p[3] = alpha;
            // The edge belongs to the disk: offsets (5,0) and (3,4) give exactly 25 and are red,
            // (4,4) gives 32 and stays white.
            for (auto c : centres)
                if ((x - c.first) * (x - c.first) + (y - c.second) * (y - c.second) <= 25) {
                    p[0] = 250; // a red that the range around the seed must still catch
                    p[1] = 5;
                    p[2] = 0;
                }
        }
    return img;
}

AreaColor::tag_AreaColorInfo Area(int type, bool closed, long x, long y, int range)
{
    // The range is symmetric, so 10 allows each channel to differ by -10 to +10 and 0 asks for an
    // exact match.
    AreaColor::tag_AreaColorInfo a;
    a.type = static_cast<AreaColor::AREA_COLOR_TYPE_tag>(type);
    a.closed = closed;
    a.x = x;
    a.y = y;
    a.rangeMaxR = a.rangeMaxG = a.rangeMaxB = range;
    a.rangeMinR = a.rangeMinG = a.rangeMinB = -range;
    // Three different values make a swapped channel order visible in the expected pixels.
    a.transR = 10;
    a.transG = 20;
    a.transB = 30;
    return a;
}

int Count(const Bytes& plane, unsigned char v)
{
    int n = 0;
    for (unsigned char b : plane)
        n += b == v;
    return n;
}

TEST(AreaColor, ClosedAndWholeSelectionIntoPlanes)
{
    const long w = 40, h = 30;
    Bytes img = Disks(w, h, 3, {{10, 10}, {30, 20}});
    // Repeats the distance test of Disks around the origin, giving 81 pixels. Both disks lie fully
    // inside the image and do not touch, so two make 162 and the white background 1200 - 162 =
    // 1038.
    int diskPixels = 0;
    for (int y = -5; y <= 5; ++y)
        for (int x = -5; x <= 5; ++x)
            diskPixels += x * x + y * y <= 25;

    // A seed outside the image is not an error: the call returns true, paints nothing and reports
    // colour 0. With x = width the plain index would land on the first pixel of row 1, so an empty
    // plane proves that the seed does not wrap. The colour before painting is packed as 0xRRGGBB:
    // 250, 5, 0 becomes 0xFA0500.
    struct
    {
        const char* name;
        AreaColor::tag_AreaColorInfo area;
        int painted; // pixels of value 255 in the plane
        bool result;
        unsigned before;
    } cases[] = {
        {"closed: only the seed's disk", Area(1, true, 10, 10, 10), diskPixels, true, 0xFA0500},
        {"whole: every red pixel", Area(1, false, 10, 10, 10), 2 * diskPixels, true, 0xFA0500},
        {"closed on the white background", Area(1, true, 0, 0, 0), int(w * h) - 2 * diskPixels, true,
         0xFFFFFF},
        {"seed at x = width", Area(1, true, w, 0, 10), 0, true, 0},
        {"seed below the image", Area(1, true, 0, h, 10), 0, true, 0},
        {"range 0 from another white seed", Area(1, true, 20, 0, 0), int(w * h) - 2 * diskPixels, true,
         0xFFFFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The constructor gets the same band height as WriteAreaColor; here one band covers the
        // whole image, so one call completes the selection.
        AreaColor ac(c.area, h);
        Bytes plane(static_cast<size_t>(w * h), 0);
        EXPECT_EQ(c.result, ac.WriteAreaColor(img.data(), plane.data(), w, h, 3, 1, 0, h));
        EXPECT_EQ(c.painted, Count(plane, 255));
        EXPECT_EQ(c.before, ac.GetBeforeColor());
    }
}

TEST(AreaColor, PaintTypesAndAlpha)
{
    const long w = 20, h = 20;
    Bytes img = Disks(w, h, 4, {{10, 10}});
    // Transparent into RGBA: alpha cleared, colours stay.
    {
        // Starting from a copy of the source shows which bytes the transparent type leaves alone:
        // the disk keeps 250, 5, 0 and only its alpha drops to 0.
        Bytes dst = img;
        AreaColor ac(Area(0, true, 10, 10, 10), h);
        ASSERT_TRUE(ac.WriteAreaColor(img.data(), dst.data(), w, h, 4, 4, 0, h));
        const unsigned char* p = &dst[(10 * w + 10) * 4];
        EXPECT_EQ((Bytes{250, 5, 0, 0}), Bytes(p, p + 4));
        EXPECT_EQ(255, dst[3]); // background untouched
    }
    // Colour into RGBA and RGB, white into a plane.
    struct
    {
        // The result depends on type and target together. A one-channel target takes 255 for
        // white, 0 for transparent and the first colour component, 10, for colour; transparent
        // into RGB has no alpha to clear and comes out white.
        int type, channels;
        Bytes expect;
    } paints[] = {{2, 4, {10, 20, 30, 255}}, {2, 3, {10, 20, 30}}, {2, 1, {10}},           {1, 1, {255}},
                  {1, 3, {255, 255, 255}},   {0, 1, {0}},          {0, 3, {255, 255, 255}}};
    for (const auto& pc : paints) {
        SCOPED_TRACE(std::to_string(pc.type) + "/" + std::to_string(pc.channels));
        // The filler 77 occurs in none of the expected pixels, so an unpainted disk fails the
        // comparison and an overpainted corner shows up in dst[0].
        Bytes dst(static_cast<size_t>(w * h * pc.channels), 77);
        AreaColor ac(Area(pc.type, true, 10, 10, 10), h);
        ASSERT_TRUE(ac.WriteAreaColor(img.data(), dst.data(), w, h, 4, pc.channels, 0, h));
        const unsigned char* p = &dst[static_cast<size_t>((10 * w + 10) * pc.channels)];
        EXPECT_EQ(pc.expect, Bytes(p, p + pc.channels));
        EXPECT_EQ(77, dst[0]);
    }
    // Source pixels with alpha 0 are never painted.
    Bytes clear = Disks(w, h, 4, {{10, 10}}, 0);
    Bytes plane(static_cast<size_t>(w * h), 0);
    // The selection is not closed and the disk colours match the seed exactly, so alpha alone
    // keeps these pixels out.
    AreaColor ac(Area(1, false, 10, 10, 10), h);
    ASSERT_TRUE(ac.WriteAreaColor(clear.data(), plane.data(), w, h, 4, 1, 0, h));
    EXPECT_EQ(0, Count(plane, 255));
    // The result is a position in the list, not a type value: the colour entry stands first and
    // gives 0, the white one second and gives 1, and an empty list gives -1.
    EXPECT_EQ(
        0, AreaColor::GetTypeIndex({Area(2, true, 0, 0, 0), Area(1, true, 0, 0, 0)}, AreaColor::AREA_COLOR));
    EXPECT_EQ(
        1, AreaColor::GetTypeIndex({Area(2, true, 0, 0, 0), Area(1, true, 0, 0, 0)}, AreaColor::AREA_WHITE));
    EXPECT_EQ(-1, AreaColor::GetTypeIndex({}, AreaColor::AREA_WHITE));
}

TEST(AreaColor, BandsCarrySpansAcrossEdges)
{
    // A U-shaped red region spanning two bands: the fill must reach both arms from one seed.
    const long w = 12, h = 12, band = 6;
    Bytes img(static_cast<size_t>(w * h * 3), 255);
    auto red = [&](long x, long y) {
        unsigned char* p = &img[static_cast<size_t>((y * w + x) * 3)];
        p[0] = 255;
        p[1] = p[2] = 0;
    };
    for (long y = 0; y < h; ++y) {
        red(2, y);
        red(9, y);
    }
    // The arms join only in the last row, which lies in the second band. From the seed at the top
    // of the left arm, the upper part of the right arm can be reached only by going down and then
    // back into the first band.
    for (long x = 2; x <= 9; ++x)
        red(x, 11);
    Bytes whole(static_cast<size_t>(w * h), 0);
    AreaColor one(Area(1, true, 2, 0, 0), h);
    ASSERT_TRUE(one.WriteAreaColor(img.data(), whole.data(), w, h, 3, 1, 0, h));
    // Two arms of 12 pixels plus the 6 pixels between them in row 11, x = 3 to 8.
    EXPECT_EQ(12 + 12 + 6, Count(whole, 255));

    Bytes banded(static_cast<size_t>(w * h), 0);
    AreaColor ac(Area(1, true, 2, 0, 0), band);
    // The first band is started by hand; after that GetNextY names the row of the next band to
    // visit until nothing is left. The same object and the same plane must serve the whole walk,
    // and the buffers passed are those of the full image, not of the band.
    ASSERT_TRUE(ac.WriteAreaColor(img.data(), banded.data(), w, h, 3, 1, 0, band));
    long next = -1;
    // Caps the walk at 10 further calls, so a fill that keeps bouncing between bands ends the loop
    // instead of hanging the test.
    int guard = 0;
    while (ac.GetNextY(next) && guard++ < 10)
        if (!ac.WriteAreaColor(img.data(), banded.data(), w, h, 3, 1, next, band))
            break;
    EXPECT_EQ(whole, banded);
}

// Band by band, the walk ends and selects what the one-band walk selects: a square outline whose
// region crosses a band edge twice (carried from band to band for ever when each band call only knows
// its own mask), and seeded random images of few colours, closed and whole selections, at band
// heights 1, 2, 4 and the whole image.
TEST(AreaColor, BandWiseWalkEndsAndSelectsWhatTheOneBandWalkSelects)
{
    std::vector<std::pair<std::string, areawalk::Case>> cases;
    areawalk::Case outline;
    outline.width = outline.height = 8;
    outline.image.assign(8 * 8 * 3, 255);
    // Draws a one-pixel black frame of 20 pixels from (1,1) to (6,6). With bands of 4 both
    // vertical sides cross the edge between rows 3 and 4.
    for (long y = 1; y <= 6; ++y)
        for (long x = 1; x <= 6; ++x)
            if (x == 1 || x == 6 || y == 1 || y == 6)
                std::fill_n(&outline.image[static_cast<size_t>((y * 8 + x) * 3)], 3, 0);
    outline.area.type = AreaColor::AREA_WHITE;
    outline.area.x = outline.area.y = 1;
    cases.emplace_back("square outline", outline);
    for (uint32_t seed = 1; seed <= 400; ++seed) {
        // The generator is fixed, so a failing case can be repeated from the seed in its name.
        // Unsigned overflow wraps by definition, and the top 8 bits are returned because the low
        // bits of such a generator repeat after short periods.
        uint32_t state = seed * 2654435761u;
        auto next = [&state] {
            state = state * 1664525u + 1013904223u;
            return state >> 24;
        };
        cases.emplace_back("seed " + std::to_string(seed), areawalk::MakeCase(next, 20));
    }
    for (const auto& named : cases) {
        const areawalk::Case& c = named.second;
        // A band as high as the image is the reference, and it counts as one only if it finished
        // in a single call.
        const areawalk::Walk whole = areawalk::RunWalk(c, c.height);
        ASSERT_TRUE(whole.ended) << named.first;
        ASSERT_EQ(1, whole.calls) << named.first;
        for (long band : {1L, 2L, 4L}) {
            const areawalk::Walk banded = areawalk::RunWalk(c, band);
            // An unfinished walk leaves a partial plane, so ending is asserted before the planes
            // are compared.
            ASSERT_TRUE(banded.ended)
                << named.first << ", bands of " << band << ": " << banded.calls << " calls";
            EXPECT_EQ(whole.plane, banded.plane) << named.first << ", bands of " << band;
        }
    }
}

TEST(ImageShaper, CircleTable)
{
    using P = std::vector<std::pair<int, int>>;
    EXPECT_EQ(P{}, CI::ImageShaper::GetCirclePos(1));
    // The second number counts down from the radius to 1, and the first never shrinks. This fits
    // the radius 2 shape drawn in the next test: two rows from the centre the half-width is 1, so
    // 3 pixels, and one row away it is 2, so 5 pixels.
    EXPECT_EQ((P{{1, 2}, {2, 1}}), CI::ImageShaper::GetCirclePos(2));
    EXPECT_EQ((P{{1, 5}, {2, 4}, {3, 3}, {4, 2}, {5, 1}}), CI::ImageShaper::GetCirclePos(5));
    EXPECT_EQ((P{{2, 10}, {3, 9}, {5, 8}, {6, 7}, {7, 6}, {8, 5}, {8, 4}, {9, 3}, {10, 2}, {10, 1}}),
              CI::ImageShaper::GetCirclePos(10));
}

std::string Render(const Bytes& img, long w, long x0, long y0, long x1, long y1)
{
    std::string s;
    // Both corners are inclusive: 6 to 14 gives the 9 x 9 window centred on pixel (10,10).
    for (long y = y0; y <= y1; ++y) {
        for (long x = x0; x <= x1; ++x)
            s += img[static_cast<size_t>(y * w + x)] ? '#' : '.';
        s += '\n';
    }
    return s;
}

TEST(ImageShaper, DilationShapes)
{
    struct
    {
        const char* name;
        int radius;
        long bandRows;
        std::string expect; // the 9 x 9 window around the single target pixel
    } cases[] = {
        {"cross, radius 1", 1, 21,
         ".........\n.........\n.........\n....#....\n...###...\n....#....\n.........\n.........\n........."
         "\n"},
        {"rounded, radius 2", 2, 21,
         ".........\n.........\n...###...\n..#####..\n..#####..\n..#####..\n...###...\n.........\n........."
         "\n"},
        {"rounded, radius 2, bands of 4", 2, 4,
         ".........\n.........\n...###...\n..#####..\n..#####..\n..#####..\n...###...\n.........\n........."
         "\n"},
        {"radius 0", 0, 21,
         ".........\n.........\n.........\n.........\n....#....\n.........\n.........\n.........\n........."
         "\n"},
    };
    const long w = 21, h = 21;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes src(static_cast<size_t>(w * h), 0);
        src[10 * w + 10] = 255;
        Bytes dst = src;
        CI::ImageShaper shaper;
        ASSERT_TRUE(shaper.Initialize(w, h, 255, c.radius, 255, c.bandRows));
        long band = 0;
        // ShapeImage moves band on to the next first row itself. The end is reported as -1 or as
        // the image height, so the loop has to check for both.
        while (band >= 0 && band < h)
            ASSERT_TRUE(shaper.ShapeImage(src.data(), dst.data(), band));
        // Once the bands are through, IsRemaining supplies in y where work is left and Remainder
        // completes it in the output alone.
        long y = 0;
        while (shaper.IsRemaining(y))
            ASSERT_TRUE(shaper.Remainder(dst.data(), y));
        EXPECT_EQ(c.expect, Render(dst, w, 6, 6, 14, 14));
        // The border strip of width r is filled.
        for (long x = 0; x < w; ++x)
            for (long k = 0; k < c.radius; ++k) {
                // With radius 2 this covers rows 0, 1, 19 and 20 and columns 0 and 1, well away
                // from the rendered window; with radius 0 nothing is checked.
                EXPECT_EQ(255, dst[static_cast<size_t>(k * w + x)]);
                EXPECT_EQ(255, dst[static_cast<size_t>((h - 1 - k) * w + x)]);
                EXPECT_EQ(255, dst[static_cast<size_t>(x * w + k)]);
            }
    }
}

TEST(ImageShaper, InitializeRefusals)
{
    // The width must exceed twice the radius: for radius 3, 6 is refused and 7 accepted. A band
    // needs at least one row and may equal the height, 20, but not exceed it.
    struct
    {
        long w, h;
        int r;
        long band;
        bool ok;
    } cases[] = {{6, 20, 3, 20, false},   {7, 20, 3, 20, true},  {0, 20, 1, 20, false},
                 {20, 20, -1, 20, false}, {20, 20, 1, 0, false}, {20, 20, 1, 21, false},
                 {20, 20, 1, 20, true}};
    for (const auto& c : cases) {
        CI::ImageShaper s;
        EXPECT_EQ(c.ok, s.Initialize(c.w, c.h, 255, c.r, 255, c.band)) << c.w << "x" << c.h << " r" << c.r;
    }
    CI::ImageShaper s;
    ASSERT_TRUE(s.Initialize(10, 10, 255, 1, 255, 10));
    long y = 0;
    EXPECT_FALSE(s.ShapeImage(nullptr, nullptr, y));
    Bytes img(100, 0), out(100, 0);
    // The refused call above received y by reference, so it is set again before the valid one.
    y = 0;
    ASSERT_TRUE(s.ShapeImage(img.data(), out.data(), y));
    EXPECT_EQ(10, y); // equal to the height: returned unchanged
    CI::ImageShaper b;
    ASSERT_TRUE(b.Initialize(10, 10, 255, 1, 255, 4));
    // A band of 4 from row 8 would reach row 12, past the height of 10, and is answered with -1;
    // the band above ended exactly at the height and gave 10.
    y = 8;
    ASSERT_TRUE(b.ShapeImage(img.data(), out.data(), y));
    EXPECT_EQ(-1, y);
}

} // namespace
