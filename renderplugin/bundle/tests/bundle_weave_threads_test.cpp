// The module's own weave library inside the bundle, with the tone double: pre-halftoned pages go in,
// and the command stream is read back as the printer reads it.
#include "BundleRun.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// The sample model's data: the printer colour code of each ink on layer one (its ink table), the
// unit of the length parameters, the raster-header base and the written-back unit base (2880 while
// neither printer resolution exceeds 1440).
const std::map<int, int> kColourOf = {{200, 2}, {201, 1}, {202, 4}, {203, 0}};
constexpr int kUnit = 720;
constexpr int kHeaderBase = 14400;
constexpr int kUnitBase = 2880;

// What the printer takes from the stream: every ESC L / ESC ( command in order, and the dots of each
// colour by page line as the raster commands place them.
struct PrinterStream
{
    struct Command
    {
        unsigned char intro; // 'L' or '('
        unsigned char op;
        Bytes payload;
    };
    std::vector<Command> commands;
    std::map<int, std::map<int, Bytes>> dots; // colour -> line -> bytes from dot 0
    std::size_t commandsBeforeRaster = 0;     // commands before the first raster header
    std::map<int, int> headerModes;           // raster-header mode -> count
    std::string error;                        // empty when the whole stream was understood

    const Command* Find(unsigned char intro, unsigned char op) const
    {
        for (const Command& c : commands)
            if (c.intro == intro && c.op == op)
                return &c;
        return nullptr;
    }
};

uint32_t Le(const std::string& s, std::size_t at, int n)
{
    uint32_t v = 0;
    for (int k = 0; k < n; ++k)
        v |= uint32_t{static_cast<unsigned char>(s[at + static_cast<std::size_t>(k)])} << (8 * k);
    return v;
}

// PackBits from s[at]: n bytes out; the bytes consumed, or 0 when the stream is malformed.
std::size_t Unpack(const std::string& s, std::size_t at, std::size_t n, Bytes& out)
{
    const std::size_t begin = at;
    out.clear();
    while (out.size() < n) {
        if (at >= s.size())
            return 0;
        const int c = static_cast<signed char>(s[at++]);
        if (c >= 0) {
            if (at + static_cast<std::size_t>(c) + 1 > s.size())
                return 0;
            out.insert(out.end(), s.begin() + static_cast<long>(at),
                       s.begin() + static_cast<long>(at) + c + 1);
            at += static_cast<std::size_t>(c) + 1;
        } else {
            if (c == -128 || at >= s.size())
                return 0;
            out.insert(out.end(), static_cast<std::size_t>(1 - c), static_cast<unsigned char>(s[at++]));
        }
    }
    return out.size() == n ? at - begin : 0;
}

PrinterStream ReadPrinterStream(const std::string& s, int bits)
{
    PrinterStream r;
    int v = 0, x = 0;
    std::size_t i = 0;
    auto fail = [&](const std::string& what) {
        r.error = what + " at byte " + std::to_string(i);
        return r;
    };
    while (i < s.size()) {
        const unsigned char b = static_cast<unsigned char>(s[i]);
        if (b == 0x00 || b == 0x0C) { // padding of the initialisation, form feed
            ++i;
        } else if (b == 0x0D) {
            x = 0;
            ++i;
        } else if (b != 0x1B || i + 1 >= s.size()) {
            return fail("unknown byte");
        } else if (s[i + 1] == 'L' || s[i + 1] == '(') {
            if (i + 5 > s.size())
                return fail("short command");
            const std::size_t n = Le(s, i + 3, 2);
            if (i + 5 + n > s.size())
                return fail("short payload");
            PrinterStream::Command c{
                static_cast<unsigned char>(s[i + 1]), static_cast<unsigned char>(s[i + 2]),
                Bytes(s.begin() + static_cast<long>(i + 5), s.begin() + static_cast<long>(i + 5 + n))};
            i += 5 + n;
            if (c.intro == '(' && c.op == 'v' && n == 4)
                v += static_cast<int32_t>(Le(s, i - 4, 4));
            else if (c.intro == '(' && c.op == '$' && n == 4)
                x = static_cast<int32_t>(Le(s, i - 4, 4));
            else if (c.intro == '(' && c.op == 'R') { // the thumbnail: a 32-bit length and its bytes follow
                if (i + 4 > s.size() || i + 4 + Le(s, i, 4) > s.size())
                    return fail("short thumbnail");
                i += 4 + Le(s, i, 4);
            } else if (c.intro == 'L' && c.op == 'J') { // job settings end in the low byte of their sum
                unsigned sum = 0;
                for (unsigned char p : c.payload)
                    sum += p;
                if (i >= s.size() || static_cast<unsigned char>(s[i]) != (sum & 0xFF))
                    return fail("job settings sum");
                ++i;
            }
            r.commands.push_back(std::move(c));
        } else if (s[i + 1] == 'i') {
            if (i + 9 > s.size())
                return fail("short raster header");
            const int colour = static_cast<unsigned char>(s[i + 2]);
            const int mode = static_cast<unsigned char>(s[i + 3]);
            const std::size_t width = Le(s, i + 5, 2), lines = Le(s, i + 7, 2);
            if (mode != 0 && mode != 1 && mode != 4 && mode != 5)
                return fail("raster mode " + std::to_string(mode));
            if (static_cast<unsigned char>(s[i + 4]) != bits)
                return fail("raster bits");
            const bool longForm = mode & 4;
            if (longForm && i + 14 > s.size())
                return fail("short long raster header");
            const std::size_t size = longForm ? Le(s, i + 10, 4) : 0;
            if (r.headerModes.empty())
                r.commandsBeforeRaster = r.commands.size();
            ++r.headerModes[mode];
            i += longForm ? 14 : 9;
            Bytes data;
            if (mode & 1) {
                const std::size_t used = Unpack(s, i, width * lines, data);
                if (used == 0 || (longForm && used != size))
                    return fail("bad packed data");
                i += used;
            } else {
                if ((longForm && size != width * lines) || i + width * lines > s.size())
                    return fail("bad raw data");
                data.assign(s.begin() + static_cast<long>(i),
                            s.begin() + static_cast<long>(i + width * lines));
                i += width * lines;
            }
            const std::size_t byteX = static_cast<std::size_t>(x) * static_cast<std::size_t>(bits) / 8;
            for (std::size_t t = 0; t < lines; ++t) {
                Bytes& line = r.dots[colour][v + static_cast<int>(t)];
                if (line.size() < byteX + width)
                    line.resize(byteX + width, 0);
                for (std::size_t k = 0; k < width; ++k)
                    line[byteX + k] |= data[t * width + k];
            }
        } else {
            return fail("unknown escape");
        }
    }
    return r;
}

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
    int top;            // top offset (parameter 515), in units of kUnit
    int bidirectional;  // parameter 774
    unsigned char byte; // parameter 2305
    unsigned char form; // raster-header form (parameter 814)
    int paperX, paperY;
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
    BundleRun run(c.threads, false, "libQXRN_DU17V.so", BundleRun::kModuleLibrary);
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
                      WeaveCase{"Mode1TwoWorkers", 1, 720, 2, 2, {100}, 36, 1, 2, 0, 3000, 4000}),
    [](const ::testing::TestParamInfo<WeaveCase>& i) { return std::string(i.param.name); });

} // namespace
