// The raster buffer: the nine masking forms against a pixel-level reference, the worked examples,
// blank counts, searches, held-line checks and refused geometries.
#include "passweave/PassMask.h"
#include "passweave/Rbm.h"
#include "resource/Rsc.h"

#include "ModelTestKit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

using wltest::ModelSpec;

// A raster buffer over a kit-written model.
struct Buffer
{
    wltest::ModelProvider provider;
    QXF_COMMON table{};
    IRACS_PRINTDATA_INFO print{};
    wl::RSC_INSTANCE_DEF* rsc = nullptr;
    wl::RBM_INSTANCE_DEF* rbm = nullptr;
    std::int32_t width = 0;
    std::int32_t code = -1;

    Buffer(const ModelSpec& m, std::int32_t hSize, std::int16_t inks, std::int32_t ring, bool dirty = false)
    {
        provider.res = wltest::BuildModel(wltest::ModelJson(m));
        table = provider.Table();
        // Storage that comes dirty shows a missed clear.
        if (dirty)
            table.IRAC_QXF_malloc = [](std::uint32_t size) -> void* {
                void* p = std::malloc(size);
                if (p)
                    std::memset(p, 0xA5, size);
                return p;
            };
        IRACS_IDENTIFIER id{0, 0};
        print = {hSize, 1000, inks};
        code = wl::RSC_Constructor(&rsc, &id, &table, 0);
        if (code == 0)
            code = wl::RBM_Constructor(&rbm, &print, ring, rsc, &width, &table);
    }
    ~Buffer()
    {
        wl::RBM_Destructor(rbm);
        wl::RSC_Destructor(rsc);
    }
    std::int32_t Start(std::int32_t origin)
    {
        std::int32_t q = -1;
        EXPECT_EQ(wl::RBM_StartPage(rbm, origin, 0, 0, 1, 3, &q), 0);
        return q;
    }
    std::vector<std::uint8_t> Plane(std::int32_t line, int ink, int plane)
    {
        const std::uint8_t* p = nullptr;
        EXPECT_EQ(wl::RBM_GetRasterdata(rbm, line, static_cast<std::int16_t>(ink),
                                        static_cast<std::int16_t>(plane), &p),
                  0);
        return p ? std::vector<std::uint8_t>(p, p + width) : std::vector<std::uint8_t>();
    }
};

ModelSpec Form(int f, int e, int l)
{
    ModelSpec m;
    m.bits = f;
    m.repeatBase = e;
    m.overlap = l;
    return m;
}

int PixelAt(const std::vector<std::uint8_t>& line, std::int64_t x, int f)
{
    const std::int64_t perByte = 8 / f;
    if (x < 0 || x / perByte >= static_cast<std::int64_t>(line.size()))
        return 0;
    const int shift = 8 - f * static_cast<int>(x % perByte + 1);
    return (line[x / perByte] >> shift) & (f == 1 ? 1 : 3);
}

TEST(WeaveRasterBuffer, WorkedExamples)
{
    struct Case
    {
        int f, e, l, origin;
        std::vector<std::uint8_t> input;
        int plane;
        std::vector<std::uint8_t> expected; // the plane line's first bytes
        std::int32_t q, aligned;
    };
    const Case cases[] = {
        {1, 1, 1, 3, {0xFF, 0x81}, 0, {0x1F, 0xF0, 0x20}, 3, 0},
        {2, 1, 1, 21, {0xE4}, 0, {0x00, 0x39, 0x00}, 1, 16},
        {1, 1, 2, 0, {0xFF, 0x0F}, 0, {0xAA, 0x0A, 0x00}, 0, 0},
        {1, 1, 2, 0, {0xFF, 0x0F}, 1, {0xAA, 0x0A, 0x00}, 0, 0},
        {1, 1, 2, 0, {0x55}, 1, {0xAA, 0x00}, 0, 0},
        {1, 2, 2, 0, {0xAA, 0x55}, 0, {0xF0, 0x00}, 0, 0},
        {1, 2, 2, 0, {0xAA, 0x55}, 1, {0x0F, 0x00}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "f " << c.f << " e " << c.e << " l " << c.l << " plane " << c.plane);
        Buffer b(Form(c.f, c.e, c.l), static_cast<std::int32_t>(c.input.size()), 1, 4);
        ASSERT_EQ(b.code, 0);
        EXPECT_EQ(b.Start(c.origin), c.q);
        EXPECT_EQ(wl::RBM_GetLeftOffset(b.rbm), c.aligned);
        std::int32_t flags = -1;
        ASSERT_EQ(wl::RBM_SetRasterdata(b.rbm, 0, 0, c.input.data(), &flags), 0);
        EXPECT_EQ(flags, 1);
        const std::vector<std::uint8_t> plane = b.Plane(0, 0, c.plane);
        ASSERT_GE(plane.size(), c.expected.size());
        EXPECT_EQ(
            std::vector<std::uint8_t>(plane.begin(), plane.begin() + static_cast<long>(c.expected.size())),
            c.expected);
    }
}

void SetPixel(std::vector<std::uint8_t>& line, std::int64_t x, int f, int v)
{
    const std::int64_t perByte = 8 / f;
    const int shift = 8 - f * static_cast<int>(x % perByte + 1);
    line.at(static_cast<std::size_t>(x / perByte)) |= static_cast<std::uint8_t>(v << shift);
}

// The plane lines of one input line, pixel by pixel: input pixel i prints at column c = x1 + i from
// the aligned origin; plane p holds the columns c with c mod l = p, its pixel k printing at column
// p + k x e (the pass drawing places plane p's block p pixels right of the origin, every pixel e apart).
std::vector<std::vector<std::uint8_t>> ReferencePlanes(const std::vector<std::uint8_t>& input, int f, int e,
                                                       int l, std::int32_t x1, std::int32_t width)
{
    std::vector<std::vector<std::uint8_t>> planes(static_cast<std::size_t>(l),
                                                  std::vector<std::uint8_t>(static_cast<std::size_t>(width)));
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(input.size()) * 8 / f; ++i) {
        const int value = PixelAt(input, i, f);
        const std::int64_t c = x1 + i;
        const int p = static_cast<int>(c % l);
        if (value)
            SetPixel(planes[static_cast<std::size_t>(p)], (c - p) / e, f, value);
    }
    return planes;
}

// Every form at both bit lengths and many origins against the pixel reference; the blank counts are
// the plane line's zero bytes at both ends.
TEST(WeaveRasterBuffer, EveryFormMatchesThePixelReference)
{
    const int forms[][2] = {{1, 1}, {1, 2}, {1, 4}, {2, 2}, {2, 4}, {2, 8}, {4, 4}, {8, 8}, {16, 16}};
    std::mt19937 rng(7);
    for (int f : {1, 2}) {
        for (const auto& form : forms) {
            const int e = form[0], l = form[1];
            const std::int32_t h = 1 + static_cast<std::int32_t>(rng() % 37);
            Buffer b(Form(f, e, l), h, 2, 3);
            ASSERT_EQ(b.code, 0) << f << " " << e << " " << l;
            for (int trial = 0; trial < 8; ++trial) {
                const std::int32_t origin = static_cast<std::int32_t>(rng() % 300);
                SCOPED_TRACE(testing::Message()
                             << "f " << f << " e " << e << " l " << l << " origin " << origin);
                const std::int32_t q = b.Start(origin);
                const std::int32_t x1 = origin - wl::RBM_GetLeftOffset(b.rbm);
                EXPECT_EQ(x1, origin % (f * f * e * 8 / f));
                EXPECT_EQ(q, x1 % (8 / f));
                std::vector<std::uint8_t> line(static_cast<std::size_t>(2 * h));
                for (auto& byte : line)
                    byte = rng() % 3 ? static_cast<std::uint8_t>(rng()) : 0;
                line[static_cast<std::size_t>(h) + rng() % h] |= 1; // ink 1 has data
                std::int32_t flags = 0;
                ASSERT_EQ(wl::RBM_SetRasterdata(b.rbm, 5 + trial, h, line.data(), &flags), 0);
                for (int ink = 0; ink < 2; ++ink) {
                    std::vector<std::uint8_t> input(line.begin() + ink * h, line.begin() + (ink + 1) * h);
                    bool any = false;
                    for (auto byte : input)
                        any = any || byte != 0;
                    ASSERT_EQ((flags >> ink) & 1, any ? 1 : 0);
                    if (!any)
                        continue;
                    const auto want = ReferencePlanes(input, f, e, l, x1, b.width);
                    for (int p = 0; p < l; ++p) {
                        const std::vector<std::uint8_t> plane = b.Plane(5 + trial, ink, p);
                        ASSERT_EQ(plane, want[static_cast<std::size_t>(p)])
                            << "ink " << ink << " plane " << p;
                        std::int32_t lead = 0, trail = 0, printed = -1;
                        ASSERT_EQ(wl::RBM_GetSpacesize(b.rbm, 5 + trial, static_cast<std::int16_t>(ink),
                                                       static_cast<std::int16_t>(p), &lead, &trail, &printed),
                                  0);
                        std::int32_t wantLead = 0, wantTrail = 0;
                        while (wantLead < b.width && plane[static_cast<std::size_t>(wantLead)] == 0)
                            ++wantLead;
                        while (wantTrail < b.width &&
                               plane[static_cast<std::size_t>(b.width - 1 - wantTrail)] == 0)
                            ++wantTrail;
                        EXPECT_EQ(lead, wantLead);
                        EXPECT_EQ(trail, wantTrail);
                        EXPECT_EQ(printed, wantLead < b.width ? 1 : 0);
                    }
                }
            }
        }
    }
}

// The fixed mask of each plane moves with the plane's pixels at a sub-byte origin: the mask bit that
// covers an input pixel is the one that covers it at origin 0, for every form and bit length.
TEST(WeaveRasterBuffer, FixedMasksMoveWithTheirPlanes)
{
    const int forms[][2] = {{1, 1}, {1, 2}, {1, 4}, {2, 2}, {2, 4}, {2, 8}, {4, 4}, {8, 8}, {16, 16}};
    for (int f : {1, 2}) {
        for (const auto& form : forms) {
            const int e = form[0], l = form[1];
            const std::int32_t h = 2 * e;
            Buffer b(Form(f, e, l), h, 1, 2);
            ASSERT_EQ(b.code, 0);
            wl::ICMS_RESOURCE icm{};
            icm.overlap_num = static_cast<std::int16_t>(l);
            icm.bit_length = static_cast<std::int16_t>(f);
            icm.entries = {wl::ICMS_ENTRY{}};
            icm.entries[0].flags = 0x10;
            icm.entries[0].n = 1;
            icm.entries[0].values = {0x1D}; // no rotation of it equals another
            icm.entry_num = 1;
            // The mask bit over input pixel i at sub-byte origin q.
            auto maskBit = [&](std::int32_t q, std::int64_t i) {
                b.Start(q);
                wl::ICMS_POLMASK_WORK w;
                EXPECT_EQ(wl::ICM_Alloc_POLMaskWork(&w, &icm), 0);
                wl::ICM_ShiftPOLMaskPattern(&w, &icm, q, e);
                std::vector<std::uint8_t> line(static_cast<std::size_t>(h));
                SetPixel(line, i, f, f == 1 ? 1 : 3);
                EXPECT_EQ(wl::RBM_SetRasterdata(b.rbm, 0, h, line.data(), nullptr), 0);
                for (int p = 0; p < l; ++p) {
                    const std::vector<std::uint8_t> plane = b.Plane(0, 0, p);
                    for (std::int64_t k = 0; k < static_cast<std::int64_t>(plane.size()) * 8 / f; ++k)
                        if (PixelAt(plane, k, f))
                            return PixelAt(std::vector<std::uint8_t>{static_cast<std::uint8_t>(w.fixed_a[p])},
                                           k % (8 / f), f);
                }
                ADD_FAILURE() << "pixel " << i << " in no plane";
                return -1;
            };
            for (std::int32_t q = 1; q < 8 / f; ++q)
                for (std::int64_t i = 0; i < std::int64_t{h} * 8 / f; ++i)
                    ASSERT_EQ(maskBit(q, i), maskBit(0, i))
                        << "f " << f << " e " << e << " l " << l << " origin " << q << " pixel " << i;
        }
    }
}

TEST(WeaveRasterBuffer, RefusedGeometries)
{
    struct Case
    {
        ModelSpec model;
        std::int32_t hSize;
        std::int32_t ring;
        std::int32_t code;
    };
    ModelSpec twoBitEight = Form(2, 8, 8);
    const Case cases[] = {
        {Form(1, 4, 2), 8, 4, wl::RBM_ERR_FORM},
        {Form(1, 2, 1), 8, 4, wl::RBM_ERR_FORM},
        {Form(1, 1, 1), 8, 0, wl::RBM_ERR_GEOMETRY},
        {Form(1, 1, 1), 0, 4, wl::RBM_ERR_GEOMETRY},
        {twoBitEight, 8, 4, 0},
    };
    for (const Case& c : cases) {
        Buffer b(c.model, c.hSize, 1, c.ring);
        EXPECT_EQ(b.code, c.code) << c.model.bits << " " << c.model.repeatBase << " " << c.model.overlap;
        EXPECT_EQ(b.code == 0, b.rbm != nullptr);
    }
}

// The byte after a stored plane line (a block of odd width may read it) reads as in a ring cleared at page
// start: zero where the page has not stored in the slot it belongs to (an earlier page's data there gone),
// this page's data where it has (after the ring's last slot: the next plane's first).
TEST(WeaveRasterBuffer, TheByteAfterAStoredLineReadsAsInAClearedRing)
{
    // One bit a pixel, two planes: at origin 0 a line's data starts at its plane lines' first byte.
    Buffer b(Form(1, 1, 2), 4, 1, 4, true);
    ASSERT_EQ(b.code, 0);
    const std::uint8_t full[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    auto store = [&](std::int32_t line) {
        std::int32_t flags = 0;
        ASSERT_EQ(wl::RBM_SetRasterdata(b.rbm, line, 4, full, &flags), 0);
        ASSERT_EQ(flags, 1);
    };
    b.Start(0);
    for (std::int32_t line = 0; line < 4; ++line)
        store(line);
    ASSERT_NE(b.Plane(1, 0, 0)[0], 0);
    b.Start(0);
    store(4);
    const std::uint8_t* ring = b.rbm->rings[0];
    const std::int64_t g = b.width, stride = b.rbm->plane_stride;
    for (int plane = 0; plane < 2; ++plane)
        EXPECT_EQ(ring[plane * stride + g], 0) << plane;
    const std::vector<std::uint8_t> first = b.Plane(4, 0, 1);
    ASSERT_NE(first[0], 0);
    store(7);
    EXPECT_EQ(ring[4 * g], first[0]);
    EXPECT_EQ(b.Plane(4, 0, 1), first);
}

// A ring taken uncleared (cleared at the first page), or grown between pages, reads back what a ring built at
// that length from the start reads: every line it holds, its planes clear past the data (an earlier page's
// data at another origin gone); a shorter ring asked for keeps the longer, one past the geometry is refused
// and the ring kept. A page at the origin of the one before reads as it would alone.
TEST(WeaveRasterBuffer, RingClearedAtFirstPageOrGrownReadsAsBuilt)
{
    // Two bits a pixel: origin 13 lies three bytes in.
    const ModelSpec form = Form(2, 1, 2);
    Buffer grown(form, 4, 2, 4, true), fresh(form, 4, 2, 12);
    ASSERT_EQ(grown.code, 0);
    ASSERT_EQ(fresh.code, 0);
    EXPECT_EQ(grown.rbm->ring_length, 4);
    auto page = [](Buffer& b, std::int32_t origin, std::int32_t lines, std::uint8_t byte) {
        b.Start(origin);
        for (std::int32_t line = 0; line < lines; ++line) {
            std::uint8_t data[8] = {};
            data[(line % 2) * 4 + line % 4] = static_cast<std::uint8_t>(byte + line);
            if (line % 3 == 2)
                data[3] = 0xFF;
            std::int32_t flags = 0;
            ASSERT_EQ(wl::RBM_SetRasterdata(b.rbm, line, 4, data, &flags), 0);
        }
    };
    // The first page: cleared at its start, four lines held, read as from a ring cleared when built.
    Buffer four(form, 4, 2, 4);
    ASSERT_EQ(four.code, 0);
    page(grown, 13, 6, 0xF1);
    page(four, 13, 6, 0xF1);
    for (std::int32_t line = 2; line < 6; ++line)
        for (int ink = 0; ink < 2; ++ink)
            for (int plane = 0; plane < 2; ++plane)
                EXPECT_EQ(grown.Plane(line, ink, plane), four.Plane(line, ink, plane)) << line;
    const std::uint8_t* p = nullptr;
    EXPECT_EQ(wl::RBM_GetRasterdata(grown.rbm, 1, 0, 0, &p), wl::RBM_ERR_NOT_HELD);
    EXPECT_EQ(wl::RBM_GetRasterdata(grown.rbm, 2, 0, 0, &p), 0);
    EXPECT_EQ(wl::RBM_Reserve(grown.rbm, 3), 0);
    EXPECT_EQ(grown.rbm->ring_length, 4);
    ASSERT_EQ(wl::RBM_Reserve(grown.rbm, 12), 0);
    EXPECT_EQ(grown.rbm->ring_length, 12);
    page(fresh, 13, 6, 0xF1);
    page(grown, 0, 12, 0x11);
    page(fresh, 0, 12, 0x11);
    EXPECT_EQ(wl::RBM_Reserve(grown.rbm, INT32_MAX), wl::RBM_ERR_GEOMETRY);
    EXPECT_EQ(grown.rbm->ring_length, 12);
    auto same = [](Buffer& a, Buffer& b) {
        for (std::int32_t line = 0; line < 12; ++line)
            for (int ink = 0; ink < 2; ++ink)
                for (int plane = 0; plane < 2; ++plane)
                    EXPECT_EQ(a.Plane(line, ink, plane), b.Plane(line, ink, plane))
                        << line << " " << ink << " " << plane;
    };
    same(grown, fresh);
    // A page at the origin of the page before reads as that page alone would.
    Buffer once(form, 4, 2, 12);
    ASSERT_EQ(once.code, 0);
    page(grown, 0, 12, 0x45);
    page(once, 0, 12, 0x45);
    same(grown, once);
}

// A line is read back only while the ring holds it; a blank line has no data; searches and counts read
// the flag words.
TEST(WeaveRasterBuffer, HeldLinesSearchesAndCounts)
{
    Buffer b(Form(1, 1, 1), 4, 2, 8);
    ASSERT_EQ(b.code, 0);
    b.Start(0);
    // Line n: ink 0 (colour, mask 1) on lines listed, ink 1 elsewhere.
    const std::vector<int> colour = {1, 0, 0, 1, 0, 0, 0};
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(wl::RBM_SetBlankRasterdata(b.rbm, i), 0);
    for (int i = 0; i < static_cast<int>(colour.size()); ++i) {
        std::uint8_t line[8] = {};
        line[colour[static_cast<std::size_t>(i)] ? 0 : 4] = 0x80;
        std::int32_t flags = 0;
        ASSERT_EQ(wl::RBM_SetRasterdata(b.rbm, 10 + i, 4, line, &flags), 0);
        EXPECT_EQ(flags, colour[static_cast<std::size_t>(i)] ? 1 : 2);
    }
    // The ring of 8 now holds lines 9..16.
    const std::uint8_t* p = nullptr;
    EXPECT_EQ(wl::RBM_GetRasterdata(b.rbm, 8, 0, 0, &p), wl::RBM_ERR_NOT_HELD);
    EXPECT_EQ(wl::RBM_GetRasterdata(b.rbm, 17, 0, 0, &p), wl::RBM_ERR_NOT_HELD);
    EXPECT_EQ(wl::RBM_GetRasterdata(b.rbm, -1, 0, 0, &p), wl::RBM_ERR_NOT_HELD);
    EXPECT_EQ(wl::RBM_GetRasterdata(b.rbm, 9, 0, 0, &p), 0);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(wl::RBM_GetRasterdata(b.rbm, 10, 0, 0, &p), 0);
    EXPECT_NE(p, nullptr);
    std::int32_t lead = -7, trail = -7, printed = -1;
    EXPECT_EQ(wl::RBM_GetSpacesize(b.rbm, 11, 0, 0, &lead, &trail, &printed), 0);
    EXPECT_EQ(printed, 0);
    EXPECT_EQ(lead, -7); // untouched
    EXPECT_EQ(wl::RBM_GetSpacesize(b.rbm, 2, 0, 0, &lead, &trail, &printed), wl::RBM_ERR_NOT_HELD);

    struct Search
    {
        std::int32_t (*fn)(const wl::RBM_INSTANCE_DEF*, std::int32_t, std::int32_t);
        std::int32_t first, count, expected;
    };
    const Search searches[] = {
        {wl::RBM_SearchNextMonoRaster, 10, 7, 14},
        {wl::RBM_SearchNextMonoRaster, 10, 6, -1},
        {wl::RBM_SearchNextColorRaster, 11, 6, 13},
        {wl::RBM_SearchNextColorRaster, 14, 3, -1},
        {wl::RBM_SearchNextRaster, 9, 8, 10},
        {wl::RBM_SearchNextRaster, 9, 1, -1},
        {wl::RBM_SearchNextRaster, 10, 0, -1},
        {wl::RBM_SearchNextRaster, 2, 3, -1}, // no longer held: blank
    };
    for (const Search& s : searches)
        EXPECT_EQ(s.fn(b.rbm, s.first, s.count), s.expected) << s.first << " " << s.count;
    EXPECT_EQ(wl::RBM_CountBlankRaster(b.rbm, 11, 10, 0), 2);
    EXPECT_EQ(wl::RBM_CountBlankRaster(b.rbm, 11, 0, 0), 0);
    EXPECT_EQ(wl::RBM_CountBlankRaster(b.rbm, 9, 3, 1), 2);

    // A new page forgets every line.
    b.Start(0);
    EXPECT_EQ(wl::RBM_GetRasterdata(b.rbm, 10, 0, 0, &p), wl::RBM_ERR_NOT_HELD);
}

// The range and slot reads the step checks use give what the per-line reads give: a line range is blank
// for an ink only where the ring holds every line and none has the ink's data (read for one ink, or by a
// scan for several), and a held line's slot reads each ink and plane as the blank counts do.
TEST(WeaveRasterBuffer, RangeAndSlotReadsAgreeWithLineReads)
{
    constexpr int kInks = 3, kSize = 4, kRing = 8;
    std::mt19937 rng(66);
    for (int trial = 0; trial < 20; ++trial) {
        Buffer b(Form(1, 1, 2), kSize, kInks, kRing);
        ASSERT_EQ(b.code, 0);
        b.Start(0);
        const int lines = 6 + static_cast<int>(rng() % 12);
        for (int line = 0; line < lines; ++line) {
            if (rng() % 3 == 0) {
                ASSERT_EQ(wl::RBM_SetBlankRasterdata(b.rbm, line), 0);
                continue;
            }
            std::vector<std::uint8_t> data(kInks * kSize, 0);
            for (std::uint8_t& byte : data)
                byte = rng() % 4 == 0 ? static_cast<std::uint8_t>(rng()) : 0;
            std::int32_t flags = 0;
            ASSERT_EQ(wl::RBM_SetRasterdata(b.rbm, line, kSize, data.data(), &flags), 0);
        }
        for (std::int16_t ink = 0; ink < kInks; ++ink) {
            for (std::int16_t plane = 0; plane < 2; ++plane) {
                for (int line = -2; line < lines + 2; ++line) {
                    std::int32_t lead = 0, trail = 0, printed = 0;
                    const std::int32_t code =
                        wl::RBM_GetSpacesize(b.rbm, line, ink, plane, &lead, &trail, &printed);
                    const std::int32_t slot = wl::RBM_HeldSlot(b.rbm, line);
                    ASSERT_EQ(slot >= 0, code == 0) << line;
                    if (slot >= 0) {
                        EXPECT_EQ(wl::RBM_SlotPrinted(b.rbm, slot, ink, plane), printed != 0) << line;
                    }
                }
                for (int first = -2; first < lines + 2; ++first) {
                    for (int last = first; last < lines + 2; ++last) {
                        bool none = true;
                        for (int line = first; line <= last && none; ++line) {
                            const std::uint8_t* p = nullptr;
                            none = wl::RBM_GetRasterdata(b.rbm, line, ink, plane, &p) == 0 && !p;
                        }
                        const bool blank = wl::RBM_InkBlank(b.rbm, ink, plane, first, last);
                        EXPECT_EQ(blank, none) << first << " " << last;
                        for (int line = first; blank && line <= last; ++line) {
                            std::int32_t lead = 0, trail = 0, printed = 1;
                            EXPECT_EQ(wl::RBM_GetSpacesize(b.rbm, line, ink, plane, &lead, &trail, &printed),
                                      0);
                            EXPECT_EQ(printed, 0) << line;
                        }
                    }
                }
            }
        }
        // A scan of a range answers every ink and plane asked of it, in any order and again, as RBM_InkBlank
        // does; one of another range starts afresh.
        wl::RBM_LINES_SCAN scan;
        for (int first = -2; first < lines + 2; ++first) {
            for (int last = first - 1; last < lines + 2; ++last) {
                for (int ask = 0; ask < 3 * kInks; ++ask) {
                    const auto ink = static_cast<std::int16_t>(rng() % (kInks + 1));
                    const auto plane = static_cast<std::int16_t>(rng() % 3);
                    EXPECT_EQ(wl::RBM_ScanInkBlank(b.rbm, scan, ink, plane, first, last),
                              wl::RBM_InkBlank(b.rbm, ink, plane, first, last))
                        << first << " " << last << " ink " << ink << " plane " << plane;
                }
            }
        }
        EXPECT_FALSE(
            wl::RBM_ScanInkBlank(b.rbm, scan, std::int16_t{wl::kRbmMaxInks}, 0, lines - 1, lines - 1));
        // Inks and planes outside the buffer's are never blank (their lines are not held for them).
        EXPECT_FALSE(wl::RBM_InkBlank(b.rbm, std::int16_t{wl::kRbmMaxInks}, 0, lines - 1, lines - 1));
        EXPECT_FALSE(wl::RBM_InkBlank(b.rbm, 0, 2, lines - 1, lines - 1));
    }
}

TEST(WeaveRasterBuffer, RasterTopAndWidth)
{
    Buffer b(Form(2, 1, 1), 10, 1, 2);
    ASSERT_EQ(b.code, 0);
    b.Start(21); // sub-byte origin
    EXPECT_EQ(b.width, 15);
    EXPECT_EQ(wl::RBM_CalcRasterTop(b.rbm, 6), 4);
    EXPECT_EQ(wl::RBM_CalcRasterTop(b.rbm, 8), 8);
    std::int32_t start = -1, width = -1;
    EXPECT_EQ(wl::RBM_CalcRasterGraphicsWidth(b.rbm, 4, 3, &start, &width), 0);
    EXPECT_EQ(start, 4);
    EXPECT_EQ(width, 15 + 1 - 3 - 4);
    EXPECT_EQ(wl::RBM_CalcRasterGraphicsWidth(b.rbm, 8, 9, &start, &width), wl::RBM_ERR_WIDTH);
}

} // namespace
