// The pass-weave core through the module interface on kit-written models: every dot printed once
// on its own raster, overlap planes that add up to the line, record sizes that change nothing, the
// argument and state codes, value kinds, and damaged models refused with codes.
#include "Irac.h"
#include "passweave/Icm.h"
#include "passweave/Rbm.h"

#include "PassWeaveKit.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>

namespace {

using wltest::ModelSpec;
using wltest::PassWeaveJob;

std::vector<std::uint8_t> RandomPage(std::int32_t lines, int inks, std::int32_t hSize, unsigned seed,
                                     int blankEvery = 5)
{
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> page(static_cast<std::size_t>(lines) * inks * hSize);
    for (std::int32_t l = 0; l < lines; ++l) {
        for (int i = 0; i < inks; ++i) {
            if (blankEvery && rng() % blankEvery == 0)
                continue; // a blank line of this ink
            std::uint8_t* in = page.data() + (static_cast<std::size_t>(l) * inks + i) * hSize;
            const std::int32_t from = static_cast<std::int32_t>(rng() % hSize);
            const std::int32_t to = from + static_cast<std::int32_t>(rng() % (hSize - from)) + 1;
            for (std::int32_t x = from; x < to; ++x)
                in[x] = static_cast<std::uint8_t>(rng());
        }
    }
    return page;
}

// Input dots shifted right by the page's left offset.
std::map<int, std::map<std::int32_t, std::vector<int>>>
Shifted(std::map<int, std::map<std::int32_t, std::vector<int>>> dots, std::int32_t left)
{
    for (auto& [colour, rows] : dots)
        for (auto& [raster, row] : rows)
            row.insert(row.begin(), static_cast<std::size_t>(left), 0);
    return dots;
}

struct WeaveCase
{
    const char* name;
    ModelSpec model;
    std::int32_t hSize;
    std::int32_t lines;
    std::int32_t left;
    std::int32_t fullFrom = 0; // rasters above it get fewer passes than the overlap: their dots a subset
};

ModelSpec Plain(int bits, int nozzles, int pitch, const std::string& feeds, const std::string& ranges,
                int headHeight)
{
    ModelSpec m;
    m.bits = bits;
    m.nozzles = nozzles;
    m.pitch = pitch;
    m.feeds = feeds;
    m.ranges = ranges;
    m.headHeight = headHeight;
    return m;
}

// The raster-header and packing forms: the command section's run-length parameter and flags.
ModelSpec Packing(const std::string& commandExtra)
{
    ModelSpec m = Plain(1, 8, 2, "[1, 15]", "[[0, 8], [0, 8]]", 16);
    m.commandExtra = commandExtra;
    return m;
}

// Each raster below the first passes is printed by `overlap` consecutive passes whose first head value
// (the plane, from 1) runs through 1..overlap.
ModelSpec Overlap(int bits, int e, int overlap, int nozzles, int feed)
{
    ModelSpec m;
    m.bits = bits;
    m.repeatBase = e;
    m.overlap = overlap;
    m.nozzles = nozzles;
    m.pitch = 1;
    m.feeds = "[" + std::to_string(feed) + "]";
    m.ranges = "[[0, " + std::to_string(nozzles) + "]]";
    std::string list = "[";
    for (int p = 1; p <= overlap; ++p)
        list += (p > 1 ? ", " : "") + std::to_string(p);
    m.layerExtra = ", \"list_1\": " + list + "]";
    m.headHeight = 2 * nozzles;
    return m;
}

const std::vector<int> kColours = {0, 1, 2, 3};
const std::vector<std::int8_t> kCodes = {0, 1, 2, 3};

void ExpectWeave(const WeaveCase& c, int inks, int repeat)
{
    SCOPED_TRACE(c.name);
    PassWeaveJob job(wltest::BuildModel(wltest::ModelJson(c.model)), c.hSize, c.lines,
                     static_cast<std::int16_t>(inks));
    ASSERT_EQ(job.code, 0);
    const std::vector<std::uint8_t> page = RandomPage(c.lines, inks, c.hSize, 11);
    ASSERT_EQ(job.Page(page, std::vector<std::int8_t>(kCodes.begin(), kCodes.begin() + inks), 1, c.left), 0);
    const wltest::PrintedPage printed = wltest::ReadPassWeave(job.rec.chunks, 0, c.model.pitch, repeat);
    EXPECT_TRUE(printed.errors.empty()) << printed.errors.front();
    EXPECT_EQ(printed.twice, 0);
    EXPECT_GT(printed.blocks, 0);
    for (std::int32_t w : printed.widths)
        EXPECT_EQ(w % 2, 0) << "a block width is even";
    auto want = Shifted(wltest::InputDots(page, inks, c.hSize, c.model.bits, kColours), c.left);
    auto got = wltest::Trimmed(printed);
    for (auto& [colour, rows] : got) {
        for (auto it = rows.begin(); it != rows.end() && it->first < c.fullFrom;) {
            const std::vector<int>& in = want[colour][it->first];
            for (std::size_t x = 0; x < it->second.size(); ++x)
                EXPECT_TRUE(x < in.size() && (it->second[x] & ~in[x]) == 0)
                    << "raster " << it->first << " x " << x;
            it = rows.erase(it);
        }
    }
    for (auto& [colour, rows] : want)
        rows.erase(rows.begin(), rows.lower_bound(c.fullFrom));
    for (auto it = want.begin(); it != want.end();)
        it = it->second.empty() ? want.erase(it) : std::next(it);
    for (auto it = got.begin(); it != got.end();)
        it = it->second.empty() ? got.erase(it) : std::next(it);
    EXPECT_EQ(got, want);
}

// Without overlap every dot of every ink is printed exactly once, on its own raster.
TEST(WeaveCore, EveryDotOnceOnItsRaster)
{
    const WeaveCase cases[] = {
        {"1 bit, pitch 2, feeds 1 and 15", Plain(1, 8, 2, "[1, 15]", "[[0, 8], [0, 8]]", 16), 12, 70, 0},
        {"2 bits, pitch 2", Plain(2, 8, 2, "[1, 15]", "[[0, 8], [0, 8]]", 16), 9, 41, 0},
        {"left offset 5", Plain(1, 8, 2, "[1, 15]", "[[0, 8], [0, 8]]", 16), 7, 33, 5},
        {"2 bits, left offset 21", Plain(2, 8, 2, "[1, 15]", "[[0, 8], [0, 8]]", 16), 6, 20, 21},
        {"pitch 1, feed 8", Plain(1, 8, 1, "[8]", "[[0, 8]]", 8), 5, 30, 0},
        {"pitch 4, 16 nozzles", Plain(1, 16, 4, "[1, 1, 1, 61]", "[[0, 16], [0, 16], [0, 16], [0, 16]]", 64),
         4, 150, 3},
        {"packed lines", Packing(", \"rle_param\": 2"), 12, 50, 0},
        {"packed lines, minimum run 1", Packing(", \"rle_param\": -1"), 12, 50, 9},
        {"long headers without a line buffer", Packing(", \"command_flags\": 4"), 12, 50, 0},
        {"packed blocks without a line buffer", Packing(", \"rle_param\": 1, \"command_flags\": 4"), 12, 50,
         2},
    };
    for (const WeaveCase& c : cases)
        ExpectWeave(c, 3, 1);
}

// With overlap the planes of a raster's passes add up to the line, and no dot is printed twice.
TEST(WeaveCore, OverlapPlanesAddUpToTheLine)
{
    const struct
    {
        WeaveCase weave;
        int repeat;
    } cases[] = {
        {{"overlap 2", Overlap(1, 1, 2, 8, 4), 9, 37, 0, 4}, 1},
        {{"overlap 2, 2 bits", Overlap(2, 1, 2, 8, 4), 9, 37, 0, 4}, 1},
        {{"overlap 4", Overlap(1, 1, 4, 8, 2), 11, 29, 0, 6}, 1},
        {{"overlap 2, repeat 2", Overlap(1, 2, 2, 8, 4), 10, 25, 0, 4}, 2},
        {{"overlap 4, repeat 2", Overlap(1, 2, 4, 8, 2), 10, 25, 0, 6}, 2},
        {{"overlap 4, repeat 4", Overlap(1, 4, 4, 8, 2), 12, 25, 0, 6}, 4},
    };
    for (const auto& c : cases)
        ExpectWeave(c.weave, 2, c.repeat);
}

// Overlap planes place every input pixel x at the page origin + x, once, for each of the nine pairs of
// repeat factor e and plane count l, both bit lengths and origins 0-7 (inside the first byte and, for
// e of 2 and more, the first alignment unit): single pixels at every place of a line, then sparse lines.
// One nozzle prints each raster in l passes, one per plane. With more planes than the repeat factor
// the plane tables moved a plane's pixels by the repeat factor's share of the origin alone, so at an
// origin that is not a multiple of l pixels landed on other columns (even and odd ones swapped at
// 1 x 2), some twice, some never.
TEST(WeaveCore, OverlapPlanesPlaceEveryPixelAtItsColumn)
{
    const int forms[][2] = {{1, 1}, {1, 2}, {1, 4}, {2, 2}, {2, 4}, {2, 8}, {4, 4}, {8, 8}, {16, 16}};
    const std::int32_t hSize = 3;
    for (int bits : {1, 2}) {
        const int perByte = 8 / bits;
        // Line x holds the single pixel x (of every value with 2-bit dots), then sparse lines.
        std::vector<std::uint8_t> page;
        for (int x = 0; x < hSize * perByte; ++x) {
            std::vector<std::uint8_t> line(hSize);
            line[static_cast<std::size_t>(x / perByte)] =
                static_cast<std::uint8_t>((1 + x % (bits == 1 ? 1 : 3)) << (8 - bits * (x % perByte + 1)));
            page.insert(page.end(), line.begin(), line.end());
        }
        std::mt19937 rng(static_cast<unsigned>(bits));
        for (int k = 0; k < 8; ++k)
            for (std::int32_t b = 0; b < hSize; ++b)
                page.push_back(static_cast<std::uint8_t>(rng() & rng() & rng() & 0x7F));
        const auto lines = static_cast<std::int32_t>(page.size() / hSize);
        for (const auto& form : forms) {
            const int e = form[0], l = form[1];
            ModelSpec m;
            m.bits = bits;
            m.nozzles = 1;
            m.headHeight = 1;
            m.inkCodes = "[0]";
            m.corePairs = "[[0, 0]]";
            wltest::WithPlanes(m, e, l, 1);
            const wltest::ModelResources res = wltest::BuildModel(wltest::ModelJson(m));
            for (std::int32_t origin = 0; origin < 8; ++origin) {
                SCOPED_TRACE(testing::Message()
                             << bits << "-bit, e " << e << ", l " << l << ", origin " << origin);
                PassWeaveJob job(res, hSize, lines, 1);
                ASSERT_EQ(job.code, 0);
                ASSERT_EQ(job.Page(page, {0}, 1, origin), 0);
                const wltest::PrintedPage printed = wltest::ReadPassWeave(job.rec.chunks, 0, 1, e);
                EXPECT_TRUE(printed.errors.empty());
                EXPECT_EQ(printed.twice, 0);
                EXPECT_EQ(wltest::DotDifferences(
                              wltest::Trimmed(printed),
                              Shifted(wltest::InputDots(page, 1, hSize, bits, kColours), origin)),
                          "");
            }
        }
    }
}

// Records of one or two lines give the same bytes.
TEST(WeaveCore, RecordSizeChangesNothing)
{
    for (const ModelSpec& m : {Plain(1, 8, 2, "[1, 15]", "[[0, 8], [0, 8]]", 16), Overlap(2, 1, 2, 8, 4)}) {
        const std::vector<std::uint8_t> page = RandomPage(31, 2, 6, 3);
        wltest::Bytes out[2];
        for (int perRecord : {1, 2}) {
            PassWeaveJob job(wltest::BuildModel(wltest::ModelJson(m)), 6, 31, 2);
            ASSERT_EQ(job.code, 0);
            ASSERT_EQ(job.Page(page, {0, 1}, perRecord), 0);
            out[perRecord - 1] = job.rec.All();
        }
        EXPECT_FALSE(out[0].empty());
        EXPECT_EQ(out[0], out[1]);
    }
}

// An empty page prints nothing after its initialisation: no block and no move but zero moves; a page of
// two pages in one job prints both.
TEST(WeaveCore, EmptyPageSendsNoBlock)
{
    PassWeaveJob job(wltest::BuildModel(wltest::ModelJson(Plain(1, 8, 2, "[1, 15]", "[[0, 8], [0, 8]]", 16))),
                     4, 40, 1);
    ASSERT_EQ(job.code, 0);
    ASSERT_EQ(job.Page(std::vector<std::uint8_t>(40 * 4), {0}), 0);
    const wltest::PrintedPage empty = wltest::ReadPassWeave(job.rec.chunks, 0, 2, 1);
    EXPECT_EQ(empty.blocks, 0);
    EXPECT_TRUE(empty.errors.empty());
    for (const wltest::Chunk& c : job.rec.chunks) {
        const bool move = c.bytes.size() == 9 && c.bytes[2] == 0x76;
        if (move) {
            EXPECT_EQ(wltest::Le32(c.bytes, 5), 0);
        }
    }
    // The job goes on with a page that prints.
    job.rec.chunks.clear();
    const std::vector<std::uint8_t> page = RandomPage(40, 1, 4, 9);
    ASSERT_EQ(job.Page(page, {0}), 0);
    const wltest::PrintedPage printed = wltest::ReadPassWeave(job.rec.chunks, 0, 2, 1);
    EXPECT_EQ(wltest::Trimmed(printed), wltest::InputDots(page, 1, 4, 1, kColours));
}

// A model whose head height (8) is shorter than a pass's span (8 nozzles at pitch 2: 15 rasters) prints
// every raster once: the engine waits for and keeps the lines a pass spans (such a page used to fail
// with 408, a code no caller is given for a model, or print another line's dots).
TEST(WeaveCore, RingShorterThanThePassIsWidened)
{
    PassWeaveJob job(wltest::BuildModel(wltest::ModelJson(Plain(1, 8, 2, "[1, 15]", "[[0, 8], [0, 8]]", 8))),
                     4, 40, 1);
    ASSERT_EQ(job.code, 0);
    EXPECT_EQ(static_cast<wl::ICM_INSTANCE_DEF*>(job.engine)->rbm->ring_length, 15);
    const std::vector<std::uint8_t> page = RandomPage(40, 1, 4, 5, 0);
    ASSERT_EQ(job.Page(page, {0}), 0);
    const wltest::PrintedPage printed = wltest::ReadPassWeave(job.rec.chunks, 0, 2, 1);
    EXPECT_EQ(printed.twice, 0);
    EXPECT_EQ(wltest::Trimmed(printed), wltest::InputDots(page, 1, 4, 1, kColours));
}

TEST(WeaveCore, InterfaceCodes)
{
    const wltest::ModelResources res = wltest::BuildModel(wltest::ModelJson(ModelSpec{}));
    struct Case
    {
        const char* name;
        std::int32_t instruction;
        std::int32_t code;
    };
    const Case cases[] = {
        {"band transform with no-draw", 12, IRAC_ERR_ARGUMENT},
        {"logic engine without the band transform", 0x10, IRAC_ERR_ARGUMENT},
        {"no-draw needs table slots this platform leaves empty", 4, wl::ICM_ERR_TABLE_ENTRY},
        {"pass weave", 0, 0},
    };
    for (const Case& c : cases) {
        PassWeaveJob job(res, 4, 20, 1, c.instruction);
        EXPECT_EQ(job.code, c.code) << c.name;
        EXPECT_EQ(job.engine != nullptr, c.code == 0) << c.name;
    }
    PassWeaveJob job(res, 4, 20, 1);
    ASSERT_EQ(job.code, 0);
    std::uint8_t byte = 0;
    IRACS_LAYERS_INKCODE layers{};
    EXPECT_EQ(IRAC_GetValue(job.engine, IRAC_GET_LAYERS_INKCODE, &layers), IRAC_ERR_LAYERS_ON_CORE);
    EXPECT_EQ(IRAC_GetValue(job.engine, 50, &byte), IRAC_ERR_GET_VALUE);
    std::int32_t bits = 1;
    EXPECT_EQ(IRAC_SetValue(job.engine, IRAC_SET_BITLEN, &bits), IRAC_ERR_SET_KIND);
    EXPECT_EQ(IRAC_SetValue(job.engine, IRAC_SET_ESCI_FORM, &byte), IRAC_ERR_SET_KIND);
    EXPECT_EQ(IRAC_SetValue(job.engine, 7, &bits), IRAC_ERR_SET_VALUE);
}

// The job's argument checks, each in its order.
TEST(WeaveCore, JobArgumentCodes)
{
    const wltest::ModelResources res = wltest::BuildModel(wltest::ModelJson(ModelSpec{}));
    struct Case
    {
        const char* name;
        void (*change)(IRACS_IDENTIFIER&, IRACS_PRINTDATA_INFO&, IRACS_OPTION&, QXF_COMMON&);
        std::int32_t code;
    };
    const Case cases[] = {
        {"paper source 5", [](auto& id, auto&, auto&, auto&) { id.paper_source = 5; }, wl::ICM_ERR_JOB_VALUE},
        {"paper source -1", [](auto& id, auto&, auto&, auto&) { id.paper_source = -1; },
         wl::ICM_ERR_JOB_VALUE},
        {"length 0", [](auto&, auto& p, auto&, auto&) { p.length = 0; }, wl::ICM_ERR_JOB_VALUE},
        {"33 inks", [](auto&, auto& p, auto&, auto&) { p.ink_num = 33; }, wl::ICM_ERR_JOB_VALUE},
        {"h_size 0", [](auto&, auto& p, auto&, auto&) { p.h_size = 0; }, wl::ICM_ERR_JOB_VALUE},
        {"correction 128", [](auto&, auto&, auto& o, auto&) { o.correction = 128; }, wl::ICM_ERR_JOB_VALUE},
        {"shift 17", [](auto&, auto&, auto& o, auto&) { o.p_shift[0] = 17; }, wl::ICM_ERR_SHIFT},
        {"no shift table", [](auto&, auto&, auto& o, auto&) { o.p_shift = nullptr; }, wl::ICM_ERR_NULL},
        {"no memmove", [](auto&, auto&, auto&, auto& t) { t.IRAC_QXF_memmove = nullptr; },
         wl::ICM_ERR_TABLE_ENTRY},
        {"unknown unit", [](auto& id, auto&, auto&, auto&) { id.unit_no = 9; }, wl::RSC_ERR_NO_UNIT},
    };
    for (const Case& c : cases) {
        wltest::ModelProvider provider;
        provider.res = res;
        QXF_COMMON table = provider.Table();
        IRACS_IDENTIFIER id{0, 0};
        IRACS_PRINTDATA_INFO print{4, 20, 1};
        std::int8_t shift[1] = {0};
        IRACS_OPTION option{0, shift, 0};
        IRACS_VALUE value{};
        c.change(id, print, option, table);
        IRAC_ENGINE* engine = nullptr;
        EXPECT_EQ(IRAC_StartJob(&engine, &id, &print, &option, &value, &table), c.code) << c.name;
        EXPECT_EQ(engine, nullptr) << c.name;
        EXPECT_TRUE(provider.out.empty()) << c.name;
    }
    wltest::ModelProvider provider;
    provider.res = res;
    IRACS_IDENTIFIER id{0, 0};
    IRACS_PRINTDATA_INFO print{4, 20, 1};
    std::int8_t shift[1] = {0};
    IRACS_OPTION option{0, shift, 0};
    IRACS_VALUE value{};
    IRAC_ENGINE* engine = nullptr;
    EXPECT_EQ(IRAC_StartJob(&engine, &id, &print, &option, &value, nullptr), wl::ICM_ERR_NO_TABLE);
}

// Skips that leave no line or more lines than the page has refuse the page, not the job.
TEST(WeaveCore, PageSkipsOutsideThePageAreRefused)
{
    struct Case
    {
        const char* name;
        const char* skips;
        std::int32_t code;
    };
    const Case cases[] = {
        {"none", R"("top_skip": [0], "bottom_skip": [0])", 0},
        {"both inside the page", R"("top_skip": [3], "bottom_skip": [4])", 0},
        {"whole page skipped", R"("top_skip": [10], "bottom_skip": [10])", wl::ICM_ERR_JOB_VALUE},
        {"negative top", R"("top_skip": [-1], "bottom_skip": [0])", wl::ICM_ERR_JOB_VALUE},
        {"negative bottom", R"("top_skip": [0], "bottom_skip": [-2000000000])", wl::ICM_ERR_JOB_VALUE},
    };
    for (const Case& c : cases) {
        std::string model = wltest::ModelJson(ModelSpec{});
        const std::string plain = R"("top_skip": [0], "bottom_skip": [0])";
        model.replace(model.find(plain), plain.size(), c.skips);
        PassWeaveJob job(wltest::BuildModel(model), 4, 20, 1);
        ASSERT_EQ(job.code, 0) << c.name;
        std::int8_t codes[1] = {0};
        EXPECT_EQ(IRAC_StartPage(job.engine, 0, codes), c.code) << c.name;
        if (c.code == 0) {
            EXPECT_EQ(IRAC_EndPage(job.engine), 0) << c.name;
        }
    }
}

// Line and page codes and the states they leave; the page end after a failed draw returns its code.
TEST(WeaveCore, PageFlowCodes)
{
    const wltest::ModelResources res = wltest::BuildModel(wltest::ModelJson(ModelSpec{}));
    std::vector<std::uint8_t> line(8, 0x81);
    std::uint8_t* ptr = line.data();
    std::int8_t codes[2] = {0, 1};
    {
        PassWeaveJob job(res, 4, 20, 2);
        ASSERT_EQ(job.code, 0);
        IRACS_RASTERDATA r{&ptr, 4, 1, 0};
        EXPECT_EQ(IRAC_DrawData(job.engine, &r), wl::ICM_ERR_DRAW_STATE);
        EXPECT_EQ(IRAC_EndPage(job.engine), wl::ICM_ERR_END_STATE);
        std::int8_t unknown[2] = {0, 9};
        EXPECT_EQ(IRAC_StartPage(job.engine, 0, unknown), wl::ICM_ERR_CORE_PAIR);
        EXPECT_EQ(IRAC_StartPage(job.engine, 0, codes), wl::ICM_ERR_START_STATE); // failed: state 4
    }
    {
        PassWeaveJob job(res, 4, 20, 2);
        EXPECT_EQ(IRAC_StartPage(job.engine, -1, codes), wl::ICM_ERR_PAGE_ARGUMENT);
    }
    struct Case
    {
        const char* name;
        IRACS_RASTERDATA second;
        std::int32_t code;
    };
    const Case cases[] = {
        {"position before the next line", {&ptr, 4, 1, 4}, wl::ICM_ERR_RASTER},
        {"three lines", {&ptr, 4, 3, 6}, wl::ICM_ERR_RASTER},
        {"no line buffers", {nullptr, 4, 1, 6}, wl::ICM_ERR_RASTER},
        {"inks overlapping", {&ptr, 3, 1, 6}, wl::ICM_ERR_RASTER},
    };
    for (const Case& c : cases) {
        PassWeaveJob job(res, 4, 20, 2);
        ASSERT_EQ(IRAC_StartPage(job.engine, 0, codes), 0);
        IRACS_RASTERDATA first{&ptr, 4, 1, 4};
        ASSERT_EQ(IRAC_DrawData(job.engine, &first), 0);
        IRACS_RASTERDATA second = c.second;
        EXPECT_EQ(IRAC_DrawData(job.engine, &second), c.code) << c.name;
        EXPECT_EQ(IRAC_DrawData(job.engine, &first), wl::ICM_ERR_DRAW_STATE) << c.name;
        EXPECT_EQ(IRAC_EndPage(job.engine), c.code) << c.name;
        EXPECT_EQ(IRAC_StartPage(job.engine, 0, codes), wl::ICM_ERR_START_STATE) << c.name;
    }
    {
        PassWeaveJob job(res, 4, 20, 2);
        ASSERT_EQ(IRAC_StartPage(job.engine, 0, codes), 0);
        IRACS_RASTERDATA last{&ptr, 4, 1, 19};
        ASSERT_EQ(IRAC_DrawData(job.engine, &last), 0);
        IRACS_RASTERDATA past{&ptr, 4, 1, 20};
        EXPECT_EQ(IRAC_DrawData(job.engine, &past), wl::ICM_ERR_RASTER);
    }
}

TEST(WeaveCore, ValueKinds)
{
    ModelSpec m;
    m.commandExtra = R"(, "dot_size": 33)";
    PassWeaveJob job(wltest::BuildModel(wltest::ModelJson(m)), 4, 40, 1);
    ASSERT_EQ(job.code, 0);
    std::uint32_t unit = 0;
    EXPECT_EQ(IRAC_SetValue(job.engine, IRAC_SET_UNITRASTER, &unit), wl::ICM_ERR_UNIT_RASTER);
    unit = 4;
    EXPECT_EQ(IRAC_SetValue(job.engine, IRAC_SET_UNITRASTER, &unit), 0);
    std::uint8_t dot = 0;
    EXPECT_EQ(IRAC_GetValue(job.engine, IRAC_GET_DOTSIZE, &dot), 0);
    EXPECT_EQ(dot, 33);
    IRACS_PXCL_COLORCODE colours{0, nullptr, 0};
    EXPECT_EQ(IRAC_GetValue(job.engine, IRAC_GET_COLORCODE, &colours), wl::ICM_ERR_COLOUR_ARRAY);
    std::int32_t length = 30;
    EXPECT_EQ(IRAC_SetValue(job.engine, IRAC_SET_LENGTH, &length), wl::ICM_ERR_SET_STATE);
    IRACS_LFP_INIT_INFO lfp{};
    EXPECT_EQ(IRAC_GetValue(job.engine, IRAC_GET_LFP_STARTPAGE, &lfp), wl::ICM_ERR_VALUE_STATE);

    std::int8_t codes[1] = {0};
    ASSERT_EQ(IRAC_StartPage(job.engine, 0, codes), 0);
    EXPECT_EQ(IRAC_GetValue(job.engine, IRAC_GET_LFP_STARTPAGE, &lfp), 0);
    std::vector<std::uint8_t> line(4, 0xFF);
    std::uint8_t* ptr = line.data();
    for (std::int32_t l = 0; l < 20; ++l) {
        IRACS_RASTERDATA r{&ptr, 4, 1, l};
        ASSERT_EQ(IRAC_DrawData(job.engine, &r), 0);
    }
    // Passes are drawn now.
    EXPECT_EQ(IRAC_GetValue(job.engine, IRAC_GET_LFP_STARTPAGE, &lfp), wl::ICM_ERR_PASS_DRAWN);
    EXPECT_EQ(IRAC_SetValue(job.engine, IRAC_SET_LENGTH, &length), wl::ICM_ERR_SET_STATE);
    EXPECT_EQ(IRAC_EndPage(job.engine), 0);
}

// Damaged model resources through the whole engine: every truncation and a sweep of byte changes end
// in a code or a page, never a crash, an endless walk or a resource kept.
TEST(WeaveCore, DamagedModelsThroughTheEngine)
{
    const wltest::ModelResources good = wltest::BuildModel(wltest::ModelJson(ModelSpec{}));
    const wltest::ModelBytes& bytes = good.at(IRAC_RESOURCE_MODEL);
    const std::vector<std::uint8_t> page = RandomPage(12, 1, 4, 2);
    auto run = [&](wltest::ModelBytes b) {
        wltest::ModelResources res{{IRAC_RESOURCE_MODEL, std::move(b)}};
        PassWeaveJob job(res, 4, 12, 1);
        if (job.code != 0) {
            EXPECT_TRUE(job.engine == nullptr);
            return job.code;
        }
        return job.Page(page, {0});
    };
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        const std::int32_t code =
            run(wltest::ModelBytes(bytes.begin(), bytes.begin() + static_cast<long>(n)));
        EXPECT_NE(code, 0) << "truncated to " << n;
    }
    std::mt19937 rng(1);
    const std::uint8_t values[] = {0x00, 0xFF, 0x80, 0x01};
    for (std::size_t at = 16; at < bytes.size(); ++at) {
        for (std::uint8_t v : values) {
            wltest::ModelBytes b = bytes;
            b[at] = v;
            const std::int32_t code = run(b);
            EXPECT_GE(code, 0) << at;
        }
    }
}

} // namespace

namespace {

// Similar four colours: four page inks matching the first four unit inks print nothing while the
// schedule runs through the page; any other set of inks is refused at page start.
TEST(WeaveCore, SimilarFourColoursPrintNothing)
{
    ModelSpec m;
    m.unitExtra = R"(, "source_flags": [2048], "ink_pair_table": [0, 1, 1, 1, 2, 1, 3, 1])";
    const wltest::ModelResources res = wltest::BuildModel(wltest::ModelJson(m));
    {
        PassWeaveJob job(res, 4, 40, 4);
        ASSERT_EQ(job.code, 0);
        const std::vector<std::uint8_t> page = RandomPage(40, 4, 4, 8);
        ASSERT_EQ(job.Page(page, {2, 0, 3, 1}), 0);
        EXPECT_EQ(wltest::ReadPassWeave(job.rec.chunks, 0, 2, 1).blocks, 0);
        // The reordered ink table still matches the next page.
        job.rec.chunks.clear();
        ASSERT_EQ(job.Page(page, {0, 1, 2, 3}), 0);
        EXPECT_EQ(wltest::ReadPassWeave(job.rec.chunks, 0, 2, 1).blocks, 0);
    }
    PassWeaveJob two(res, 4, 40, 2);
    ASSERT_EQ(two.code, 0);
    EXPECT_EQ(two.Page(RandomPage(40, 2, 4, 8), {0, 1}), wl::ICM_ERR_SIMILAR);
}

} // namespace

namespace {

// Split heads: each head block goes out as interleaved row blocks with the nozzle row table's
// colours; a row whose colour is 255 is not sent at all.
TEST(WeaveCore, SplitHeadsPrintRowBlocks)
{
    ModelSpec m = Plain(1, 8, 2, "[1, 15]", "[[0, 8], [0, 8]]", 32); // 8 nozzles, 2 rows: 16 lines per block
    m.unitExtra = R"(, "source_flags": [512], "nozzle_row_table": {"kind": 1, "row_count": 2,
                   "rows": [10, 11, 20, 255, 30, 31, 40, 41]})";
    PassWeaveJob job(wltest::BuildModel(wltest::ModelJson(m)), 5, 70, 2);
    ASSERT_EQ(job.code, 0);
    const std::vector<std::uint8_t> page = RandomPage(70, 2, 5, 21);
    ASSERT_EQ(job.Page(page, {0, 1}), 0);
    const std::map<int, wltest::SubBlock> split = {{10, {0, 0, 2}}, {11, {0, 1, 2}}, {20, {1, 0, 2}}};
    const wltest::PrintedPage printed = wltest::ReadPassWeave(job.rec.chunks, 0, 2, 1, split);
    EXPECT_TRUE(printed.errors.empty());
    EXPECT_EQ(printed.twice, 0);
    auto want = wltest::InputDots(page, 2, 5, 1, kColours);
    auto got = wltest::Trimmed(printed);
    EXPECT_EQ(got[0], want[0]);
    // Ink 1 prints only with its even nozzles: rasters 0-1, 4-5, ... of every pass pair.
    for (const auto& [raster, row] : got[1])
        EXPECT_EQ(want[1][raster], row) << raster;
    for (const auto& [raster, row] : want[1]) {
        const bool evenNozzle = (raster / 2) % 2 == 0; // nozzle n prints raster 2n or 2n + 1
        EXPECT_EQ(got[1].count(raster) != 0, evenNozzle) << raster;
    }
    EXPECT_EQ(got.count(255), 0u);
}

} // namespace

namespace {

// Blank skipping jumps the schedule over blank stretches (logic 2 at the next line with data) where that
// saves passes: the dots printed stay the page's, each once; a jump that saves none is declined and the
// page sends the stream of the page without the switch.
TEST(WeaveCore, BlankSkippingPrintsTheSameDots)
{
    ModelSpec m = Plain(1, 8, 2, "[1, 15]", "[[0, 8], [0, 8]]", 16);
    m.unitExtra = R"(, "source_flags": [1], "unit_values": [0, 16], "logic_ids": [[1, -1, 1, -1]])";
    for (unsigned seed : {4u, 5u}) {
        std::vector<std::uint8_t> page = RandomPage(160, 1, 4, seed, 0);
        // Blank stretches of 40 and 23 lines.
        std::fill(page.begin() + 20 * 4, page.begin() + 60 * 4, std::uint8_t{0});
        std::fill(page.begin() + 100 * 4, page.begin() + 123 * 4, std::uint8_t{0});
        PassWeaveJob job(wltest::BuildModel(wltest::ModelJson(m)), 4, 160, 1);
        ASSERT_EQ(job.code, 0);
        ASSERT_EQ(job.Page(page, {0}), 0);
        const wltest::PrintedPage printed = wltest::ReadPassWeave(job.rec.chunks, 0, 2, 1);
        EXPECT_TRUE(printed.errors.empty());
        EXPECT_EQ(printed.twice, 0);
        EXPECT_EQ(wltest::Trimmed(printed), wltest::InputDots(page, 1, 4, 1, kColours));
        // The same page without the switch moves through every pass: a jump taken draws fewer.
        ModelSpec plain = m;
        plain.unitExtra = R"(, "unit_values": [0, 16], "logic_ids": [[1, -1, 1, -1]])";
        PassWeaveJob every(wltest::BuildModel(wltest::ModelJson(plain)), 4, 160, 1);
        ASSERT_EQ(every.Page(page, {0}), 0);
        const wltest::PrintedPage all = wltest::ReadPassWeave(every.rec.chunks, 0, 2, 1);
        EXPECT_EQ(wltest::Trimmed(all), wltest::Trimmed(printed));
        const auto* icm = static_cast<const wl::ICM_INSTANCE_DEF*>(job.engine);
        if (icm->main.steps.taken[wl::ICM_STEP_JUMP] > 0)
            EXPECT_LT(printed.moves.size(), all.moves.size());
        else
            EXPECT_EQ(every.rec.All(), job.rec.All());
    }
}

} // namespace

namespace {

// A footer logic with a null pass: an empty page sends nothing but the null pass's zero move, and a
// page with data still prints every dot once.
TEST(WeaveCore, NullPassesSendZeroMoves)
{
    ModelSpec m;
    m.logic = R"("nozzle_pitch": 1, "pattern_a": [[8], [0], [0], [0]], "null_passes": [[2, 0]], "layers": [
        {"kind": 1, "start": 0, "end": -9, "feeds": [8], "ranges": [[0, 8]]},
        {"kind": 5, "start": 0, "end": 100000, "feeds": [8], "ranges": [[0, 8]]},
        {"kind": 2, "start": -8, "end": -1, "feeds": [2], "ranges": [[0, 8]]}])";
    const wltest::ModelResources res = wltest::BuildModel(wltest::ModelJson(m));
    PassWeaveJob job(res, 4, 40, 1);
    ASSERT_EQ(job.code, 0);
    ASSERT_EQ(job.Page(std::vector<std::uint8_t>(40 * 4), {0}), 0);
    const wltest::PrintedPage empty = wltest::ReadPassWeave(job.rec.chunks, 0, 1, 1);
    EXPECT_EQ(empty.blocks, 0);
    EXPECT_EQ(empty.nullMoves, 1);

    job.rec.chunks.clear();
    const std::vector<std::uint8_t> page = RandomPage(40, 1, 4, 12, 0);
    ASSERT_EQ(job.Page(page, {0}), 0);
    const wltest::PrintedPage printed = wltest::ReadPassWeave(job.rec.chunks, 0, 1, 1);
    EXPECT_EQ(printed.nullMoves, 1);
    EXPECT_EQ(printed.twice, 0);
    EXPECT_EQ(wltest::Trimmed(printed), wltest::InputDots(page, 1, 4, 1, kColours));
}

} // namespace

namespace {

// Continuous paper: lines past the page length grow the page by whole lengths and the schedule is
// rebuilt before the next pass; every dot is printed once.
TEST(WeaveCore, ContinuousPaperGrowsThePage)
{
    ModelSpec m = Plain(1, 8, 2, "[1, 15]", "[[0, 8], [0, 8]]", 16);
    m.unitExtra = R"(, "paper_sources": [3])";
    const std::vector<std::uint8_t> page = RandomPage(100, 1, 4, 31);
    PassWeaveJob job(wltest::BuildModel(wltest::ModelJson(m)), 4, 40, 1, 0, 3);
    ASSERT_EQ(job.code, 0);
    ASSERT_EQ(job.Page(page, {0}), 0);
    const wltest::PrintedPage printed = wltest::ReadPassWeave(job.rec.chunks, 0, 2, 1);
    EXPECT_TRUE(printed.errors.empty());
    EXPECT_EQ(printed.twice, 0);
    EXPECT_EQ(wltest::Trimmed(printed), wltest::InputDots(page, 1, 4, 1, kColours));
    // Other paper sources end the page at its length.
    ModelSpec sheet = Plain(1, 8, 2, "[1, 15]", "[[0, 8], [0, 8]]", 16);
    PassWeaveJob cut(wltest::BuildModel(wltest::ModelJson(sheet)), 4, 40, 1);
    EXPECT_EQ(cut.Page(page, {0}), wl::ICM_ERR_RASTER);
}

} // namespace
