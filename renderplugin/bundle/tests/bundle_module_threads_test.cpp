// The bundle with the module's own tone and weave libraries on the paths the other bundle tests drive
// through the library doubles: what a double answers in place of the library is answered here by the
// library itself.
#include "BundleRun.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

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

} // namespace
