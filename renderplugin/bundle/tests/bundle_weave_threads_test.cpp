// The module's own weave library inside the bundle, with the tone double or the module's tone library:
// pre-halftoned pages go in, and the command stream is read back as the printer reads it.
#include "BundleRun.h"
#include "PrinterStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;
using lwtest::PrinterStream;
using lwtest::ReadPrinterStream;

// The sample model's data: the printer colour code of each ink on layer one (its ink table), the
// raster-header base and the written-back unit base (2880 while neither printer resolution exceeds
// 1440). Length parameters are in 1/720 inch.
const std::map<int, int> kColourOf = {{200, 2}, {201, 1}, {202, 4}, {203, 0}};
constexpr int kHeaderBase = 14400;
constexpr int kUnitBase = 2880;

Bytes Le32(int32_t a)
{
    const auto u = static_cast<uint32_t>(a);
    return {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8),
            static_cast<unsigned char>(u >> 16), static_cast<unsigned char>(u >> 24)};
}

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Dot planes of one ink per plane, with blank lines, a band region where only one ink prints, runs
// that pack and, in the last band of the last ink, full-width noise that does not; bits past the
// width are clear.
std::vector<Bytes> MakePlanes(int width, int height, int bits, int inks)
{
    const int lineBytes = (width * bits + 7) / 8;
    const int tailBits = lineBytes * 8 - width * bits;
    std::vector<Bytes> planes(static_cast<std::size_t>(inks),
                              Bytes(static_cast<std::size_t>(lineBytes) * height, 0));
    uint32_t seed = 99;
    auto next = [&seed] {
        seed = seed * 69069u + 12345u;
        return seed >> 8;
    };
    for (int k = 0; k < inks; ++k)
        for (int y = 0; y < height; ++y) {
            const bool noise = k == inks - 1 && y >= 128;
            if (!noise && (y % 5 == 3 || (y >= 64 && y < 128 && k != 1)))
                continue;
            unsigned char* line =
                &planes[static_cast<std::size_t>(k)][static_cast<std::size_t>(y) * lineBytes];
            const int start = noise ? 0 : static_cast<int>(next() % static_cast<uint32_t>(lineBytes));
            const int count =
                noise ? lineBytes : 1 + static_cast<int>(next() % static_cast<uint32_t>(lineBytes - start));
            const auto fill = static_cast<unsigned char>(next() | 1);
            for (int i = start; i < start + count; ++i)
                line[i] = k % 2 == 0 ? fill : static_cast<unsigned char>(next());
            line[lineBytes - 1] &= static_cast<unsigned char>(0xFF << tailBits);
        }
    return planes;
}

struct WeaveCase
{
    const char* name;
    int mode; // print mode of the sample model
    int resX; // its printer (and here image) horizontal resolution
    int bits; // its bits per dot
    int threads;
    std::vector<int> bandHeights;
    int top;            // top offset (parameter 515), in 1/720 inch
    int bidirectional;  // parameter 774
    unsigned char byte; // parameter 2305
    unsigned char form; // raster-header form (parameter 814)
    int paperX, paperY;
    const char* tone = "libQXRN_DU17V.so"; // the tone double, or BundleRun::kModuleLibrary
};

void PrintTo(const WeaveCase& c, std::ostream* os)
{
    *os << c.name;
}

class BundleWeave : public ::testing::TestWithParam<WeaveCase>
{
};

TEST_P(BundleWeave, PreHalftonedPageThroughTheRealLibrary)
{
    const WeaveCase& c = GetParam();
    const int w = 301, h = 150, lineBytes = (w * c.bits + 7) / 8;
    const std::vector<int> inks = {200, 201, 202, 203};
    const std::vector<Bytes> planes = MakePlanes(w, h, c.bits, 4);

    std::string stream;
    BundleRun run(c.threads, false, c.tone, BundleRun::kModuleLibrary);
    ASSERT_NE(run.bundle, nullptr);
    ASSERT_EQ(run.Create(0, reinterpret_cast<void*>(&ReceiveType0), &stream), 0);
    int mode = c.mode;
    ASSERT_EQ(run.api.SetValue(run.handle, 102, &mode, 1), 0);
    int top = c.top, bidirectional = c.bidirectional;
    unsigned char byte = c.byte, form = c.form;
    ASSERT_EQ(run.api.PrvSetValue(run.handle, 515, &top, 1), 0);
    ASSERT_EQ(run.api.PrvSetValue(run.handle, 774, &bidirectional, 1), 0);
    ASSERT_EQ(run.api.PrvSetValue(run.handle, 2305, &byte, 1), 0);
    ASSERT_EQ(run.api.PrvSetValue(run.handle, 814, &form, 1), 0);
    ASSERT_EQ(run.api.StartJob(run.handle), 0);
    int codes[4] = {200, 201, 202, 203};
    int outInks = 100;
    tagQXRN_IMAGE_INFO info = {c.resX, 720, w, h, 8, 4, codes, -c.bits};
    tagQXRN_CONVERT_INFO conv = {0, 1, &outInks, 12, 0, nullptr};
    tagQXRN_BASE_INFO base = {0, c.paperX, c.paperY, 0, nullptr, 0, nullptr};
    ASSERT_EQ(run.api.StartPage(run.handle, &base, 1, &info, 1, &conv), 0);
    int top0 = 0;
    for (std::size_t i = 0; top0 < h; ++i) {
        const int rows = std::min(c.bandHeights[i % c.bandHeights.size()], h - top0);
        unsigned char* pp[4];
        for (int k = 0; k < 4; ++k)
            pp[k] = const_cast<unsigned char*>(planes[static_cast<std::size_t>(k)].data()) +
                    static_cast<std::size_t>(top0) * lineBytes;
        tagQXRN_AREA_INFO area = {{0, top0, w, top0 + rows}, {0, 0, w, rows}};
        tagQXRN_BANDBMP_INFO_2 bmp = {pp, lineBytes, 0};
        ASSERT_EQ(run.api.BandOut2(run.handle, 1, &area, 1, &bmp, 0), 0) << "band at " << top0;
        top0 += rows;
    }
    ASSERT_EQ(run.api.EndPage(run.handle, 1), 0);
    // The raster-header base values the library wrote back beside the templates' values.
    int baseX = 0, baseY = 0, n = 1;
    ASSERT_EQ(run.api.PrvGetValue(run.handle, 2319, &baseX, &n), 0);
    n = 1;
    ASSERT_EQ(run.api.PrvGetValue(run.handle, 2320, &baseY, &n), 0);
    EXPECT_EQ(baseX, kHeaderBase / c.resX);
    EXPECT_EQ(baseY, kHeaderBase / 720);
    ASSERT_EQ(run.api.EndJob(run.handle), 0);
    ASSERT_EQ(run.Delete(), 0);

    const PrinterStream got = ReadPrinterStream(stream, c.bits);
    ASSERT_EQ(got.error, "");

    // (a) The page set-up and page start carry the library's values for this page.
    const struct
    {
        unsigned char op;
        Bytes payload;
    } pageStart[] = {
        {'U', {static_cast<unsigned char>(kUnitBase & 0xFF), static_cast<unsigned char>(kUnitBase >> 8)}},
        {'S', Concat({Le32(c.paperX), Le32(c.paperY)})},
        {'M', Concat({Le32(c.top), Le32(c.paperY - c.top), Le32(c.paperY - 2 * c.top)})},
        {'P', {static_cast<unsigned char>(c.bidirectional == 0 ? 1 : 0), c.byte}},
    };
    for (const auto& want : pageStart) {
        const PrinterStream::Command* cmd = got.Find('L', want.op);
        ASSERT_NE(cmd, nullptr) << "ESC L " << want.op;
        EXPECT_EQ(cmd->payload, want.payload) << "ESC L " << want.op;
        EXPECT_LT(cmd - got.commands.data(), static_cast<long>(got.commandsBeforeRaster))
            << "ESC L " << want.op;
    }

    // (b) The raster commands rebuild exactly the input dots, in the model's colour codes and the
    // chosen header form, packed where that pays and raw elsewhere.
    ASSERT_FALSE(got.headerModes.empty());
    const int packed = c.form ? 5 : 1, raw = c.form ? 4 : 0;
    EXPECT_GT(got.headerModes.count(packed), 0u);
    EXPECT_GT(got.headerModes.count(raw), 0u);
    EXPECT_EQ(got.headerModes.size(), 2u);
    for (const auto& [colour, lines] : got.dots) {
        bool known = false;
        for (const auto& [ink, code] : kColourOf)
            known |= code == colour;
        EXPECT_TRUE(known) << "colour " << colour;
        for (const auto& [y, bytes] : lines) {
            EXPECT_TRUE(y >= 0 && y < h) << "colour " << colour << " line " << y;
            for (std::size_t i = static_cast<std::size_t>(lineBytes); i < bytes.size(); ++i)
                EXPECT_EQ(bytes[i], 0) << "colour " << colour << " line " << y << " byte " << i;
        }
    }
    for (std::size_t k = 0; k < inks.size(); ++k) {
        const int colour = kColourOf.at(inks[k]);
        const auto plane = got.dots.find(colour);
        for (int y = 0; y < h; ++y) {
            const auto* in = &planes[k][static_cast<std::size_t>(y) * lineBytes];
            Bytes want(in, in + lineBytes), line(static_cast<std::size_t>(lineBytes), 0);
            if (plane != got.dots.end())
                if (const auto at = plane->second.find(y); at != plane->second.end())
                    std::copy(at->second.begin(),
                              at->second.begin() +
                                  std::min<long>(lineBytes, static_cast<long>(at->second.size())),
                              line.begin());
            EXPECT_EQ(line, want) << "ink " << inks[k] << " line " << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pages, BundleWeave,
    ::testing::Values(WeaveCase{"Mode0ShortHeaders", 0, 720, 1, 1, {16}, 0, 1, 1, 0, 5040, 5760},
                      WeaveCase{
                          "Mode2LongHeadersTopOffset", 2, 1440, 2, 4, {7, 64, 33}, 120, 0, 3, 1, 4320, 5040},
                      WeaveCase{"Mode1TwoWorkers", 1, 720, 2, 2, {100}, 36, 1, 2, 0, 3000, 4000},
                      // The module's tone library too: it answers the ink order of a page it does not
                      // halftone.
                      WeaveCase{"Mode2ModuleToneLibrary",
                                2,
                                1440,
                                2,
                                3,
                                {40},
                                0,
                                1,
                                0,
                                0,
                                4320,
                                5040,
                                BundleRun::kModuleLibrary}),
    [](const ::testing::TestParamInfo<WeaveCase>& i) { return std::string(i.param.name); });

} // namespace
