// Pass schedules and the scheduling engine over kit-written logics: every raster printed once,
// anchoring and moving ranges, head tables, page ink layout, queries and refused logics.
#include "EngineFixture.h"
#include "PassWeaveCombination.h"
#include "passweave/Mle.h"
#include "passweave/Schedule.h"
#include "passweave/ScheduleDetail.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace weavetest;

std::string Logic(int pitch, const std::string& layers, const std::string& extra = "")
{
    return "\"nozzle_pitch\": " + std::to_string(pitch) + ", \"layers\": [" + layers + "]" + extra;
}

std::string Normal(const std::string& feeds, const std::string& ranges, const std::string& end = "100000",
                   const std::string& start = "0")
{
    return R"({"kind": 1, "start": )" + start + R"(, "end": )" + end + R"(, "feeds": )" + feeds +
           R"(, "ranges": )" + ranges + "}";
}

// Whether the engine took the model and scheduled a page of `lines`. A random logic the model reader or
// the schedule refuses is passed over; a fixed one fails the test.
bool Scheduled(Engine& e, bool random, std::int32_t lines, std::int32_t* vpos, const std::string& name)
{
    const bool woven = e.code == 0 && StartPage(e.mle, lines, vpos);
    EXPECT_TRUE(woven || random) << name << " (model answered " << e.code << ")";
    return woven;
}

// A logic of normal passes, pattern A and a footer section of its own feed.
const char* const kFooterLogic = R"("nozzle_pitch": 1, "pattern_a": [[8], [0], [0], [0]], "layers": [
        {"kind": 1, "start": 0, "end": -9, "feeds": [8], "ranges": [[0, 8]]},
        {"kind": 5, "start": 0, "end": 100000, "feeds": [8], "ranges": [[0, 8]]},
        {"kind": 2, "start": -8, "end": -1, "feeds": [3], "ranges": [[0, 8]]}])";

// `steps` seeded random nozzle ranges within a 64-nozzle head, as a logic lists them.
std::string RandomRanges(std::mt19937& rng, int steps)
{
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::string r = "[";
    for (int i = 0; i < steps; ++i) {
        const int first = pick(0, 63), last = pick(first, 64);
        r += std::string(i ? ", " : "") + "[" + std::to_string(first) + ", " + std::to_string(last) + "]";
    }
    return r + "]";
}

// Interleaved logics print every raster of the page exactly once, for every ink and page length.
TEST(WeaveSchedule, InterleavedLogicsPrintEveryRasterOnce)
{
    struct Case
    {
        const char* name;
        int pitch;
        std::string nozzles;
        std::string feeds;
        std::string ranges;
        std::string inks; // unit extra: codes and offsets
        std::vector<std::uint8_t> codes;
    };
    std::string r32 = "[[0, 32], [0, 32]]";
    const Case cases[] = {
        {"sample model: pitch 2, feeds 1 and 63", 2, "[32]", "[1, 63]", r32, "", {7}},
        {"pitch 4 of 8 nozzles", 4, "[8]", "[1, 1, 1, 29]", "[[0, 8], [0, 8], [0, 8], [0, 8]]", "", {7}},
        {"pitch 3 of 5 nozzles", 3, "[5]", "[1, 1, 13]", "[[0, 5], [0, 5], [0, 5]]", "", {7}},
        {"pitch 1, band feed", 1, "[8]", "[8]", "[[0, 8]]", "", {7}},
        {"two inks three nozzles apart",
         2,
         "[32]",
         "[1, 63]",
         r32,
         R"("ink_codes": [7, 9], "ink_nozzle_offsets": [0, 6])",
         {7, 9}},
        {"an ink below the top ink, listed first",
         2,
         "[32]",
         "[1, 63]",
         r32,
         R"("ink_codes": [7, 9], "ink_nozzle_offsets": [5, 0])",
         {9, 7}},
    };
    for (const Case& c : cases) {
        std::string model =
            EngineModel(Logic(c.pitch, Normal(c.feeds, c.ranges)), "", "\"nozzles\": " + c.nozzles);
        if (!c.inks.empty())
            model.replace(model.find(R"("ink_codes": [7])"), 16, c.inks);
        Engine e(model);
        ASSERT_EQ(e.code, 0) << c.name;
        for (std::int32_t length : {1, 2, 63, 64, 65, 1000}) {
            const Coverage cov = PageCoverage(e.mle, length, c.codes);
            ASSERT_EQ(cov.code, 0) << c.name << " length " << length;
            EXPECT_EQ(cov.outside, 0) << c.name << " length " << length;
            for (std::size_t ink = 0; ink < c.codes.size(); ++ink)
                for (std::int32_t r = 0; r < length; ++r)
                    ASSERT_EQ(cov.counts[ink][static_cast<std::size_t>(r)], 1)
                        << c.name << " length " << length << " ink " << ink << " raster " << r;
        }
    }
}

TEST(WeaveSchedule, PassPositionsFollowTheFeedsAndEndWithTheLastPass)
{
    Engine e(EngineModel(Logic(2, Normal("[1, 63]", "[[0, 32], [0, 32]]")), "", R"("nozzles": [32])"));
    ASSERT_EQ(e.code, 0);
    const Coverage cov = PageCoverage(e.mle, 200, {7});
    ASSERT_EQ(cov.code, 0);
    // Passes whose first nozzle still reaches the page: 0, 1, 64, 65, 128, 129, 192, 193.
    EXPECT_EQ(cov.positions, (std::vector<std::int32_t>{0, 1, 64, 65, 128, 129, 192, 193}));

    // At the last pass MLE_Next sets the end flag and keeps the position, also when called again.
    std::int32_t vpos = -1;
    ASSERT_TRUE(StartPage(e.mle, 3, &vpos));
    std::uint8_t end = 9;
    ASSERT_EQ(wl::MLE_Next(e.mle, &vpos, &end), 0);
    EXPECT_EQ(end, 0);
    EXPECT_EQ(vpos, 1);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(wl::MLE_Next(e.mle, &vpos, &end), 0);
        EXPECT_EQ(end, 1);
        EXPECT_EQ(vpos, 1);
        EXPECT_EQ(wl::MLE_GetVPos(e.mle), 1);
    }
    EXPECT_EQ(wl::MLE_EndPage(e.mle), 0);
}

TEST(WeaveSchedule, AnEmptyStepRangeMarksNoNozzleButSetsThePosition)
{
    Engine e(EngineModel(Logic(2, Normal("[1, 15]", "[[0, 8], [3, 3]]"))));
    ASSERT_EQ(e.code, 0);
    std::int32_t vpos = 0;
    std::uint8_t end = 0;
    ASSERT_TRUE(StartPage(e.mle, 100, &vpos));
    ASSERT_EQ(wl::MLE_Next(e.mle, &vpos, &end), 0);
    EXPECT_EQ(vpos, 1);
    wl::MLES_NOZZLE_INFO* info = nullptr;
    ASSERT_EQ(wl::MLE_GetNozzleInfo(e.mle, 0, 0, &info), 0);
    EXPECT_EQ(info->first, info->end);
    ASSERT_EQ(wl::MLE_Next(e.mle, &vpos, &end), 0);
    EXPECT_EQ(vpos, 16);
    ASSERT_EQ(wl::MLE_GetNozzleInfo(e.mle, 0, 0, &info), 0);
    EXPECT_EQ(info->first, 0);
    EXPECT_EQ(info->end, 8);
    EXPECT_EQ(info->raster_top, 16);
    EXPECT_EQ(info->raster_step, 2);
}

// A start pass's table leaves to the layer's later passes (below it on its pitch grid, within a head's
// reach, of its list-1 value) every raster they print: each table's printing nozzles are those of its
// step's range that no such pass covers, found here pass by pass. With a POL layer after it, each
// nozzle still printing that a pass of that layer below covers is marked by the first such pass.
// Ranges that join along the passes and ranges apart, zero feeds, list-1 values repeating along the
// passes, and seeded random logics.
TEST(WeaveSchedule, StartTablesLeaveToLaterPassesTheRastersTheyPrint)
{
    struct Case
    {
        std::string name;
        int pitch;
        std::string feeds, ranges, list1, polRanges;
    };
    std::vector<Case> cases = {
        {"a zero feed, a short range within the full one", 2, "[0, 15]", "[[0, 4], [0, 64]]", "[]",
         "[[0, 64], [0, 30]]"},
        {"short ranges apart, partly within joined ones", 1, "[1, 4]", "[[0, 20], [0, 2]]", "[]",
         "[[0, 64], [0, 64]]"},
        {"short ranges apart beside full ones", 1, "[3, 3]", "[[60, 62], [0, 64]]", "[]",
         "[[0, 64], [0, 8]]"},
        {"list 1 repeating every third pass", 3, "[2, 5]", "[[0, 40], [10, 12]]", "[1, 2, 1]",
         "[[5, 64], [0, 64]]"},
        {"moving ranges at pitch 4", 4, "[1, 9, 5]", "[[2, 30], [0, 12], [20, 64]]", "[3, 3, 4, 5]",
         "[[0, 64], [10, 50], [0, 20]]"},
    };
    std::mt19937 rng(6);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto ranges = [&](int steps) { return RandomRanges(rng, steps); };
    for (int k = 0; k < 60; ++k) {
        const int steps = pick(1, 3);
        std::string feeds = "[", list1 = "[";
        int cycle = 0;
        for (int i = 0; i < steps; ++i) {
            const int f = i + 1 == steps && cycle == 0 ? pick(1, 12) : pick(0, 12);
            cycle += f;
            feeds += (i ? ", " : "") + std::to_string(f);
        }
        for (int i = 0, n = pick(0, 3); i < n; ++i)
            list1 += (i ? ", " : "") + std::to_string(pick(1, 2));
        const std::string main = ranges(steps);
        cases.push_back(
            {"seed 6 logic " + std::to_string(k), pick(1, 4), feeds + "]", main, list1 + "]", ranges(steps)});
    }
    int checked = 0, bounded = 0;
    for (const Case& c : cases) {
        for (const bool pol : {false, true}) {
            const std::string layer = R"(, "start": -400, "end": 1000000, "feeds": )" + c.feeds +
                                      R"(, "list_1": )" + c.list1 + R"(, "ranges": )";
            const std::string logic =
                Logic(c.pitch, R"({"kind": 0)" + layer + c.ranges + "}" +
                                   (pol ? R"(, {"kind": 3)" + layer + c.polRanges + "}" : ""));
            const std::string name = c.name + (pol ? " with a POL layer" : "");
            Engine e(EngineModel(logic, "", R"("nozzles": [64])"));
            const bool random = c.name.rfind("seed", 0) == 0;
            if (random && e.code != 0)
                continue; // a random logic the schedule refuses
            ASSERT_EQ(e.code, 0) << name;
            std::int32_t vpos = 0;
            const bool started = StartPage(e.mle, 48, &vpos);
            if (random && !started)
                continue;
            ASSERT_TRUE(started) << name;
            ++checked;
            const wl::MLES_WL_LOGIC& s = e.mle->schedule;
            const std::int64_t P = s.logic->nozzle_pitch, max = s.max_nozzle;
            auto mod = [](std::int64_t a, std::int64_t m) { return (a % m + m) % m; };
            auto list1 = [&](const wl::MLES_LAYER_WORK& y, std::int64_t j) {
                return y.list_1.empty() ? 0 : y.list_1[mod(y.list_1_phase + j, y.list_1.size())];
            };
            auto range = [&](const wl::MLES_LAYER_WORK& y, std::int64_t j) {
                return y.nozzle_range[mod(y.phase + j, y.step_num)];
            };
            auto feed = [&](const wl::MLES_LAYER_WORK& y, std::int64_t j) {
                return y.feed[mod(y.phase + j, y.step_num)];
            };
            // f(j, d) for each pass of y below the one at pos on its pitch grid within a head's reach
            // with list-1 value v, in the walk's order.
            auto later = [&](const wl::MLES_LAYER_WORK& y, std::int64_t pos, int v, auto&& f) {
                const std::int64_t reachEnd = std::min<std::int64_t>(y.end_position, pos + max * P);
                std::int64_t at = y.start_position;
                for (std::int64_t j = 0; at <= reachEnd; at += feed(y, j++))
                    if (at > pos && (at - pos) % P == 0 && list1(y, j) == v)
                        f(j, (at - pos) / P);
            };
            const wl::MLES_LAYER_WORK& y = s.layers[0];
            ASSERT_GT(s.count[wl::MLE_C0], 2) << name;
            for (std::int32_t p = 0; p < s.count[wl::MLE_C0]; ++p) {
                ASSERT_TRUE(wl::MakeHeadTable(e.mle, p)) << name << " pass " << p;
                const wl::MLES_VIRTUAL_HEAD& h = e.mle->head;
                std::vector<std::uint8_t> want(h.state.size(), 0);
                std::vector<std::int32_t> index(h.state.size(), 0), got(h.state.size(), 0);
                for (std::int64_t z = range(y, p).first; z < range(y, p).last; ++z)
                    want[z] = 1;
                later(y, h.position, list1(y, p), [&](std::int64_t j, std::int64_t d) {
                    for (std::int64_t z = std::max<std::int64_t>(range(y, j).first + d, 0);
                         z < std::min<std::int64_t>(range(y, j).last + d, max); ++z)
                        want[z] = 0;
                });
                if (pol) {
                    const wl::MLES_LAYER_WORK& z = s.layers[1];
                    later(z, h.position, list1(y, p), [&](std::int64_t j, std::int64_t d) {
                        for (std::int64_t n = std::max<std::int64_t>(range(z, j).first + d, 0);
                             n < std::min<std::int64_t>(range(z, j).last + d, max); ++n) {
                            if (want[n] == 1) {
                                want[n] = 3;
                                index[n] = static_cast<std::int32_t>(n - (range(z, j).first + d));
                            }
                        }
                    });
                    for (std::size_t n = 0; n < got.size(); ++n)
                        got[n] = want[n] == 3 ? h.index[n] : 0;
                }
                ASSERT_EQ(h.state, want) << name << " pass " << p;
                ASSERT_EQ(got, index) << name << " pass " << p;
                // The end of the printing nozzles found without the table: none prints from it on.
                const std::int64_t end = wl::PrintingNozzleEnd(*e.mle, p);
                for (std::int64_t n = std::max<std::int64_t>(end, 0); end >= 0 && n < max; ++n)
                    ASSERT_EQ(h.state[n], 0) << name << " pass " << p << " nozzle " << n << " end " << end;
                bounded += end >= 0 && end < std::min<std::int64_t>(range(y, p).last, max);
            }
        }
    }
    EXPECT_GE(checked, 80);
    // Most start passes leave nozzles to later ones, those after a zero feed and those whose nearest pass
    // below is of another list-1 value too: the end found bounds them.
    EXPECT_GE(bounded, 9000);
}

// A head table clears only the nozzles the tables before it set: each table, built after the one before
// it, equals the same table built on freshly cleared per-nozzle arrays, across step ranges that widen,
// narrow and move, and later passes that cover part of a pass.
TEST(WeaveSchedule, TablesAfterWiderOnesMatchFreshlyClearedOnes)
{
    struct Case
    {
        const char* name;
        std::string logic;
    };
    const Case cases[] = {
        {"wide then empty", Logic(2, Normal("[1, 15]", "[[0, 8], [3, 3]]"))},
        {"moving ranges", Logic(2, Normal("[1, 9, 5]", "[[2, 30], [0, 12], [20, 32]]"))},
        {"overlapping passes", Logic(1, Normal("[4, 6]", "[[0, 32], [8, 24]]"))},
    };
    for (const Case& c : cases) {
        Engine e(EngineModel(c.logic, "", R"("nozzles": [32])"));
        ASSERT_EQ(e.code, 0) << c.name;
        std::int32_t vpos = 0;
        ASSERT_TRUE(StartPage(e.mle, 120, &vpos)) << c.name;
        const wl::MLES_WL_LOGIC& s = e.mle->schedule;
        std::int32_t total = 0;
        for (int n : s.count)
            total += n;
        ASSERT_GT(total, 3) << c.name;
        for (std::int32_t p = 0; p < total; ++p) {
            const wl::MLES_VIRTUAL_HEAD before = e.mle->head;
            const bool built = wl::MakeHeadTable(e.mle, p);
            const wl::MLES_VIRTUAL_HEAD after = e.mle->head;
            wl::MLES_VIRTUAL_HEAD fresh = before;
            fresh.index.assign(before.index.size(), 0);
            fresh.head.assign(before.head.size(), 0);
            fresh.pol.assign(before.pol.size(), -1);
            fresh.state.assign(before.state.size(), 0);
            fresh.written = {0, INT32_MAX};
            e.mle->head = fresh;
            EXPECT_EQ(wl::MakeHeadTable(e.mle, p), built) << c.name << " pass " << p;
            EXPECT_EQ(e.mle->head.state, after.state) << c.name << " pass " << p;
            EXPECT_EQ(e.mle->head.index, after.index) << c.name << " pass " << p;
            EXPECT_EQ(e.mle->head.head, after.head) << c.name << " pass " << p;
            EXPECT_EQ(e.mle->head.pol, after.pol) << c.name << " pass " << p;
            EXPECT_EQ(e.mle->head.first_in_use, after.first_in_use) << c.name << " pass " << p;
            EXPECT_EQ(e.mle->head.last_in_use, after.last_in_use) << c.name << " pass " << p;
            e.mle->head = after;
        }
    }
}

// Moving ranges: start offsets, end 0 as the page's last raster, negative ends counted from the
// anchor (pattern A of cycle 4 without footer layer: a = length mod 4, footer start 0).
TEST(WeaveSchedule, LayerEndsAreAnchoredToThePage)
{
    struct Case
    {
        const char* name;
        std::string start, end, extra;
        std::int32_t length;
        std::int32_t wantStart, wantEnd, wantFooterOffset;
    };
    const std::string patternA = R"(, "pattern_a": [[4], [0], [0], [0]])";
    const Case cases[] = {
        {"end 0 is the last raster", "0", "0", "", 103, 0, 102, 103},
        {"negative end from the page end", "0", "-10", "", 103, 0, 93, 103},
        {"start offset", "10", "500", R"(, "start_offset": 3)", 103, 7, 497, 103},
        {"anchor of pattern A", "0", "-10", patternA, 103, 0, 90, 100},
        {"anchor with start offset", "0", "-10", patternA + R"(, "start_offset": 2)", 103, -2, 92, 102},
    };
    for (const Case& c : cases) {
        Engine e(EngineModel(Logic(2, Normal("[1, 15]", "[[0, 8], [0, 8]]", c.end, c.start), c.extra)));
        ASSERT_EQ(e.code, 0) << c.name;
        std::int32_t vpos = 0;
        ASSERT_TRUE(StartPage(e.mle, c.length, &vpos)) << c.name;
        const wl::MLES_LAYER_WORK& y = e.mle->schedule.layers.at(0);
        EXPECT_EQ(y.start_position, c.wantStart) << c.name;
        EXPECT_EQ(y.end_position, c.wantEnd) << c.name;
        EXPECT_EQ(e.mle->schedule.footer_offset, c.wantFooterOffset) << c.name;
        EXPECT_EQ(vpos, c.wantStart) << c.name;
    }
}

// Page ink layout: offsets with the largest made 0, dense ranks, the top and bottom inks, and the
// correction shift rounding X / 254000 half away from zero.
TEST(WeaveSchedule, PageInkLayout)
{
    const std::string inks = R"("ink_codes": [1, 2, 3], "ink_nozzle_offsets": [4, 0, 4])";
    std::string model =
        EngineModel(Logic(2, Normal("[1, 15]", "[[0, 8], [0, 8]]")), R"(, "source_flags": [4096])",
                    R"("nozzles": [8], "ink_position_rates": [1, 2, 2])");
    model.replace(model.find(R"("ink_codes": [7])"), 16, inks);
    struct Case
    {
        std::int16_t correction;
        std::vector<std::uint8_t> codes;
        std::vector<std::int32_t> offsets, ranks;
        std::int32_t top, bottom, upper;
    };
    // Rate 1 against 2: X = (1 x c x 10 / 2) x 720; c = 100 gives 360000 -> 1, -100 -> -1, 200 -> 720000
    // -> 3.
    const Case cases[] = {
        {0, {1, 2, 3}, {-4, 0, -4}, {1, 0, 1}, 1, 0, 1},   {0, {2, 3}, {0, -4}, {0, 1}, 0, 1, 0},
        {100, {1, 2, 3}, {-3, 0, -4}, {1, 0, 1}, 1, 2, 1}, {-100, {1, 2, 3}, {-5, 0, -4}, {1, 0, 1}, 1, 0, 1},
        {200, {1, 2, 3}, {-1, 0, -4}, {1, 0, 1}, 1, 2, 1},
    };
    for (const Case& c : cases) {
        Engine e(model, c.correction);
        ASSERT_EQ(e.code, 0);
        std::int32_t top = 0;
        ASSERT_EQ(
            wl::MLE_StartPage(e.mle, 100, static_cast<std::int16_t>(c.codes.size()), c.codes.data(), 1, &top),
            0);
        std::vector<std::int32_t> offsets, ranks;
        for (std::int16_t i = 0; i < static_cast<std::int16_t>(c.codes.size()); ++i) {
            offsets.push_back(wl::MLE_GetOffsetNozzle(e.mle, i));
            ranks.push_back(wl::MLE_GetIndexNozzle(e.mle, i));
        }
        EXPECT_EQ(offsets, c.offsets) << "correction " << c.correction;
        EXPECT_EQ(ranks, c.ranks) << "correction " << c.correction;
        EXPECT_EQ(e.mle->layout.top_ink, c.top) << "correction " << c.correction;
        EXPECT_EQ(e.mle->layout.bottom_ink, c.bottom) << "correction " << c.correction;
        EXPECT_EQ(wl::MLE_GetUpperColumnIndex(e.mle), c.upper) << "correction " << c.correction;
    }
}

TEST(WeaveSchedule, LayerInkTableSharesHeadInks)
{
    const std::string unit =
        R"(, "source_flags": [64], "layer_ink_table": {"head_inks": [7, 7, 8], "colours": [20, 21, 22], "layers": [0, 3, 1]})";
    std::string model = EngineModel(Logic(2, Normal("[1, 15]", "[[0, 8], [0, 8]]")), unit);
    model.replace(model.find(R"("ink_codes": [7])"), 16,
                  R"("ink_codes": [7, 8], "ink_nozzle_offsets": [0, 2])");
    Engine e(model);
    ASSERT_EQ(e.code, 0);
    const std::uint8_t codes[] = {21, 20, 22};
    std::int32_t top = 0;
    ASSERT_EQ(wl::MLE_StartPage(e.mle, 100, 3, codes, 1, &top), 0);
    const wl::MLES_OFFSET& o = e.mle->layout;
    EXPECT_EQ(o.distinct_num, 2);
    EXPECT_EQ(o.distinct_of[0], o.distinct_of[1]);
    EXPECT_EQ(wl::MLE_GetOffsetNozzle(e.mle, 0), wl::MLE_GetOffsetNozzle(e.mle, 1));
    EXPECT_EQ(o.layer[0], 3);
    EXPECT_EQ(o.layer[1], 0);
    EXPECT_EQ(o.layer[2], 1);
    EXPECT_EQ(o.top_ink, 0); // layer 3 x pitch 2 + 0
    std::int16_t count = 0;
    std::uint8_t out[8] = {};
    ASSERT_EQ(wl::MLE_GetPXCLColorCode(e.mle, &count, out, 8), 0);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + 3), (std::vector<std::uint8_t>{20, 21, 22}));
    const std::uint8_t unknown = 99;
    EXPECT_EQ(wl::MLE_StartPage(e.mle, 100, 1, &unknown, 1, &top), wl::MLE_ERR_NO_HEAD_INK);
}

TEST(WeaveSchedule, QueriesWithoutFooterOrSwitching)
{
    Engine e(
        EngineModel(Logic(2, Normal("[1, 15]", "[[0, 8], [0, 8]]"), R"(, "null_passes": [[10, 0], [2, 1]])"),
                    R"(, "switching_position": [5], "switching_method": [-1], "minimum_length": [0])"));
    ASSERT_EQ(e.code, 0);
    std::int32_t vpos = 0, a = 0, b = 0;
    ASSERT_TRUE(StartPage(e.mle, 100, &vpos));
    std::uint8_t present = 9;
    EXPECT_EQ(wl::MLE_GetFooterTopPosition(e.mle, &a, &present), 0);
    EXPECT_EQ(present, 0);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(wl::MLE_GetHTMaskSwitchingPosition(e.mle, &a, &b), 0);
    EXPECT_EQ(a, 5);
    EXPECT_EQ(b, INT32_MAX);
    EXPECT_EQ(wl::MLE_GetMinLength(e.mle, &a), wl::MLE_ERR_MIN_LENGTH);
    for (std::int32_t p = 0; p < 8; ++p)
        EXPECT_EQ(wl::MLE_IsInsertNullPass(e.mle, p), 0) << p; // all passes lie in c2
    EXPECT_EQ(wl::MLE_GetNormalMaxFeed(e.mle), 15);
    EXPECT_EQ(wl::MLE_GetHeadheight(e.mle), 1 + 2 * 7);
    wl::IRACS_MIR* mir = nullptr;
    ASSERT_EQ(wl::MLE_GetMIR(e.mle, &mir), 0);
    ASSERT_EQ(mir->num, 1);
    EXPECT_EQ(mir->processes[0].kind, 3);
    ASSERT_EQ(mir->processes[0].count, 2);
    EXPECT_EQ(mir->processes[0].values[0], 15); // from phase - 1, cyclic
    EXPECT_EQ(mir->processes[0].values[1], 1);
}

TEST(WeaveSchedule, SlotsAndArgumentsOutsideTheEngineAreRefused)
{
    Engine e(EngineModel(Logic(2, Normal("[1, 15]", "[[0, 8], [0, 8]]"))));
    ASSERT_EQ(e.code, 0);
    const std::uint8_t code = 7;
    std::int32_t top = 0, vpos = 0;
    EXPECT_EQ(wl::MLE_CreateSchedulingTable(e.mle, 0, &vpos), wl::MLE_ERR_ARGUMENT); // no page
    ASSERT_EQ(wl::MLE_StartPage(e.mle, 100, 1, &code, 1, &top), 0);
    std::vector<std::uint8_t> many(33, 7);
    EXPECT_EQ(wl::MLE_StartPage(e.mle, 100, 33, many.data(), 1, &top), wl::MLE_ERR_ARGUMENT);
    ASSERT_EQ(wl::MLE_StartPage(e.mle, 100, 1, &code, 1, &top), 0);
    EXPECT_EQ(wl::MLE_CreateSchedulingTable(e.mle, 1, &vpos), wl::MLE_ERR_NO_LOGIC);
    EXPECT_EQ(wl::MLE_ChangeWarpLaceLogic(e.mle, 4, 0, &vpos), wl::MLE_ERR_ARGUMENT);
    EXPECT_EQ(wl::MLE_ChangeWarpLaceLogic(e.mle, -2, 0, &vpos), wl::MLE_ERR_ARGUMENT);
    ASSERT_EQ(wl::MLE_CreateSchedulingTable(e.mle, 0, &vpos), 0);
    wl::MLES_NOZZLE_INFO* info = nullptr;
    EXPECT_EQ(wl::MLE_GetNozzleInfo(e.mle, 1, 0, &info), wl::MLE_ERR_ARGUMENT);
    EXPECT_EQ(wl::MLE_GetNozzleInfo(e.mle, 0, 1, &info), wl::MLE_ERR_ARGUMENT);
    EXPECT_EQ(wl::MLE_GetNozzleInfo(e.mle, -1, 0, &info), wl::MLE_ERR_ARGUMENT);
    // Logic changes: slot 0 with a shift moves the start; -1 changes only the length.
    ASSERT_EQ(wl::MLE_ChangeWarpLaceLogic(e.mle, 0, 6, &vpos), 0);
    EXPECT_EQ(vpos, 6);
    ASSERT_EQ(wl::MLE_ChangeWarpLaceLogic(e.mle, -1, 40, &vpos), 0);
    EXPECT_EQ(e.mle->schedule.page_length, 40);
    ASSERT_EQ(wl::MLE_ReCreateSchedulingTable(e.mle, 60), 0);
    EXPECT_EQ(e.mle->schedule.page_length, 60);
}

// A logic restarted above the page top (a negative shift) starts there, not from the page end, and a page
// that grows keeps its passes where they were: the pass in use is not moved past the passes between.
TEST(WeaveSchedule, ShiftAboveThePageTopStaysAsThePageGrows)
{
    Engine e(EngineModel(Logic(2, Normal("[1, 15]", "[[0, 8], [0, 8]]"))));
    ASSERT_EQ(e.code, 0);
    const std::uint8_t code = 7;
    std::int32_t top = 0, vpos = 0;
    ASSERT_EQ(wl::MLE_StartPage(e.mle, 100, 1, &code, 1, &top), 0);
    ASSERT_EQ(wl::MLE_CreateSchedulingTable(e.mle, 0, &vpos), 0);
    ASSERT_EQ(wl::MLE_ChangeWarpLaceLogic(e.mle, 0, 6, &vpos), 0);
    const std::int32_t below = vpos;
    ASSERT_EQ(wl::MLE_ChangeWarpLaceLogic(e.mle, 0, -9, &vpos), 0);
    EXPECT_EQ(vpos, below - 15);
    std::vector<std::int32_t> before(4);
    for (std::int32_t p = 0; p < 4; ++p)
        ASSERT_EQ(wl::MLE_DescribePass(e.mle, p, &before[static_cast<std::size_t>(p)]), 0);
    ASSERT_EQ(wl::MLE_ChangeWarpLaceLogic(e.mle, -1, 140, &vpos), 0);
    EXPECT_EQ(vpos, below - 15);
    for (std::int32_t p = 0; p < 4; ++p) {
        std::int32_t v = 0;
        ASSERT_EQ(wl::MLE_DescribePass(e.mle, p, &v), 0);
        EXPECT_EQ(v, before[static_cast<std::size_t>(p)]) << "pass " << p;
    }
}

// Every pass's place and head table, pass 0 described first so a table that reads the one before sees
// the same in any engine.
std::vector<std::vector<std::int32_t>> DescribedPasses(wl::MLE_INSTANCE_DEF* mle)
{
    std::vector<std::vector<std::int32_t>> out;
    const std::int32_t total = wl::MLE_GetPassCount(mle);
    std::int32_t v = 0;
    EXPECT_EQ(wl::MLE_DescribePass(mle, 0, &v), 0);
    for (std::int32_t p = 0; p < total; ++p) {
        EXPECT_EQ(wl::MLE_DescribePass(mle, p, &v), 0) << "pass " << p;
        const wl::MLES_VIRTUAL_HEAD& h = mle->head;
        std::vector<std::int32_t> t = {v, h.first_in_use, h.last_in_use};
        t.insert(t.end(), h.state.begin(), h.state.end());
        t.insert(t.end(), h.index.begin(), h.index.end());
        t.insert(t.end(), h.pol.begin(), h.pol.end());
        out.push_back(std::move(t));
    }
    return out;
}

// The positions of a run of passes walked in one go are each pass's own, over logics of one and several
// sections, cycles of several feeds, and schedules shifted either way; a run may start anywhere.
TEST(WeaveSchedule, PassPositionsWalkedMatchEachPassOwn)
{
    const std::string footer = kFooterLogic;
    const struct
    {
        const char* name;
        std::string model;
        std::int32_t lines;
    } cases[] = {
        {"two feeds", EngineModel(Logic(2, Normal("[1, 15]", "[[0, 8], [0, 8]]"))), 600},
        {"four feeds of pitch 4",
         EngineModel(Logic(4, Normal("[1, 1, 1, 29]", "[[0, 8], [0, 8], [0, 8], [0, 8]]")), "",
                     R"("nozzles": [8])"),
         500},
        {"footer sections", EngineModel(footer), 300},
        {"fixed transport", EngineModel(wltest::TransportLogic(16, 0), "", R"("nozzles": [16])"), 200},
    };
    for (const auto& c : cases) {
        for (const std::int32_t shift : {0, 7, -5}) {
            SCOPED_TRACE(std::string(c.name) + ", shift " + std::to_string(shift));
            Engine e(c.model);
            ASSERT_EQ(e.code, 0);
            std::int32_t vpos = 0;
            ASSERT_TRUE(StartPage(e.mle, c.lines, &vpos));
            if (shift != 0) {
                ASSERT_EQ(wl::MLE_ChangeWarpLaceLogic(e.mle, 0, shift, &vpos), 0);
            }
            const std::int32_t total = wl::MLE_GetPassCount(e.mle);
            ASSERT_GT(total, 8);
            for (const std::int32_t first : {0, 1, total / 3, total - 1}) {
                std::vector<std::int64_t> walked(static_cast<std::size_t>(total + 2 - first));
                wl::MLE_PassPositions(e.mle, first, total + 2, walked.data());
                for (std::int32_t p = first; p < total + 2; ++p) {
                    std::int32_t v = 0;
                    const std::int64_t own = wl::MLE_PassPosition(e.mle, p, &v) == 0 ? v : INT64_MIN;
                    EXPECT_EQ(walked[static_cast<std::size_t>(p - first)], own)
                        << "pass " << p << " from " << first;
                }
            }
        }
    }
}

// Schedules built again and again from a few inputs (shift, page length, walk) as trials do, with
// tables described between, draw every pass as a fresh engine's single build from those inputs does.
TEST(WeaveSchedule, SchedulesBuiltAgainMatchFreshBuilds)
{
    const std::string model = EngineModel(Logic(2, Normal("[1, 15]", "[[0, 8], [0, 8]]")));
    Engine e(model);
    ASSERT_EQ(e.code, 0);
    std::int32_t vpos = 0;
    ASSERT_TRUE(StartPage(e.mle, 600, &vpos));
    std::mt19937 rng(1234);
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    const std::int32_t shifts[] = {-9, 0, 6, 13}, lengths[] = {600, 680};
    std::int32_t length = 600, shift = 0;
    bool walked = true;
    for (int round = 0; round < 40; ++round) {
        switch (pick(4)) {
        case 0:
            length = lengths[pick(2)];
            ASSERT_EQ(wl::MLE_ChangeWarpLaceLogic(e.mle, -1, length, &vpos), 0);
            break;
        case 1:
            walked = !walked;
            wl::MLE_SetPassesWalked(e.mle, walked);
            ASSERT_EQ(wl::MLE_ChangeWarpLaceLogic(e.mle, 0, shift, &vpos), 0);
            break;
        default:
            shift = shifts[pick(4)];
            ASSERT_EQ(wl::MLE_ChangeWarpLaceLogic(e.mle, 0, shift, &vpos), 0);
            break;
        }
        ASSERT_GE(wl::MLE_GetPassCount(e.mle), 64) << "round " << round;
        for (int k = 0; k < 3; ++k)
            ASSERT_EQ(wl::MLE_DescribePass(e.mle, pick(wl::MLE_GetPassCount(e.mle)), &vpos), 0);
        Engine fresh(model);
        std::int32_t freshVpos = 0;
        wl::MLE_SetPassesWalked(fresh.mle, walked);
        ASSERT_TRUE(StartPage(fresh.mle, length, &freshVpos));
        ASSERT_EQ(wl::MLE_ChangeWarpLaceLogic(fresh.mle, 0, shift, &freshVpos), 0);
        ASSERT_EQ(wl::MLE_GetPassCount(e.mle), wl::MLE_GetPassCount(fresh.mle)) << "round " << round;
        EXPECT_EQ(DescribedPasses(e.mle), DescribedPasses(fresh.mle)) << "round " << round;
    }
}

// A schedule put back in use without a build (a copy of it restored after other builds, its fixed-
// transport table changed by the caller) is not taken for the schedule of the last build's inputs: once
// more builds follow, asking for those inputs again draws every pass as a fresh engine's build does.
TEST(WeaveSchedule, SchedulesRestoredOrChangedAreNotTakenForBuiltOnes)
{
    using Step = std::function<std::int32_t(wl::MLE_INSTANCE_DEF*, std::int32_t*)>;
    auto change = [](std::int16_t slot, std::int32_t value) {
        return Step([=](wl::MLE_INSTANCE_DEF* mle, std::int32_t* vpos) {
            return wl::MLE_ChangeWarpLaceLogic(mle, slot, value, vpos);
        });
    };
    auto sameStart = [](std::int32_t shorter, std::int32_t longer) {
        return Step([=](wl::MLE_INSTANCE_DEF* mle, std::int32_t*) {
            std::uint8_t same = 2;
            return wl::MLE_SameStartAtLengths(mle, shorter, longer, &same);
        });
    };
    auto ftransIndex = Step([](wl::MLE_INSTANCE_DEF* mle, std::int32_t*) {
        EXPECT_GT(mle->schedule.ftrans.size(), 1u);
        return wl::MLE_SetFtransCalcPOLIndex(mle, 9);
    });
    const std::string plain = Logic(2, Normal("[1, 15]", "[[0, 8], [0, 8]]"));
    // Normal passes beside fixed-transport ones, whose mask groups the caller renumbers.
    const std::string transport = wltest::TransportLogic(16, 0);
    const struct
    {
        const char* name;
        std::string logic;
        std::int32_t page;
        std::vector<Step> steps;
        std::int32_t length, shift; // the inputs of the last build
    } cases[] = {
        {"compared at two lengths, then built at the longer",
         plain,
         600,
         {sameStart(600, 680), change(-1, 680), change(0, 6), change(0, 0)},
         680,
         0},
        {"fixed-transport table changed",
         transport,
         200,
         {change(0, 0), ftransIndex, change(0, 6), change(0, 0)},
         200,
         0},
    };
    for (const auto& c : cases) {
        const std::string model = EngineModel(c.logic, "", R"("nozzles": [16])");
        Engine e(model);
        ASSERT_EQ(e.code, 0) << c.name;
        std::int32_t vpos = 0;
        ASSERT_TRUE(StartPage(e.mle, c.page, &vpos)) << c.name;
        for (const Step& step : c.steps) {
            ASSERT_EQ(step(e.mle, &vpos), 0) << c.name;
            ASSERT_EQ(wl::MLE_DescribePass(e.mle, 0, &vpos), 0) << c.name;
        }
        Engine fresh(model);
        std::int32_t freshVpos = 0;
        ASSERT_TRUE(StartPage(fresh.mle, c.length, &freshVpos)) << c.name;
        ASSERT_EQ(wl::MLE_ChangeWarpLaceLogic(fresh.mle, 0, c.shift, &freshVpos), 0) << c.name;
        EXPECT_EQ(wl::MLE_GetPassCount(e.mle), wl::MLE_GetPassCount(fresh.mle)) << c.name;
        if (wl::MLE_GetPassCount(e.mle) == wl::MLE_GetPassCount(fresh.mle)) {
            EXPECT_EQ(DescribedPasses(e.mle), DescribedPasses(fresh.mle)) << c.name;
        }
        std::vector<std::int16_t> pols, freshPols;
        for (const wl::MLES_FTRANS_ENTRY& f : e.mle->schedule.ftrans)
            pols.push_back(f.pol);
        for (const wl::MLES_FTRANS_ENTRY& f : fresh.mle->schedule.ftrans)
            freshPols.push_back(f.pol);
        EXPECT_EQ(pols, freshPols) << c.name;
    }
}

// A pass described again after a query that made another pass's table in the head gets its own table
// again, not the one the head holds.
TEST(WeaveSchedule, PassDescribedAgainAfterQueriesGetsItsOwnTable)
{
    using Query = std::function<std::int32_t(wl::MLE_INSTANCE_DEF*)>;
    const std::string footer = kFooterLogic;
    const struct
    {
        const char* name;
        Query query;
    } cases[] = {
        {"footer top",
         [](wl::MLE_INSTANCE_DEF* mle) {
             std::int32_t position = 0;
             std::uint8_t present = 0;
             return wl::MLE_GetFooterTopPosition(mle, &position, &present);
         }},
    };
    auto table = [](wl::MLE_INSTANCE_DEF* mle, std::int32_t p) {
        std::int32_t v = 0;
        EXPECT_EQ(wl::MLE_DescribePass(mle, p, &v), 0) << "pass " << p;
        const wl::MLES_VIRTUAL_HEAD& h = mle->head;
        std::vector<std::int32_t> t = {v, h.first_in_use, h.last_in_use};
        t.insert(t.end(), h.state.begin(), h.state.end());
        t.insert(t.end(), h.index.begin(), h.index.end());
        return t;
    };
    for (const auto& c : cases) {
        Engine e(EngineModel(footer));
        ASSERT_EQ(e.code, 0) << c.name;
        std::int32_t vpos = 0;
        ASSERT_TRUE(StartPage(e.mle, 100, &vpos)) << c.name;
        const std::int32_t total = wl::MLE_GetPassCount(e.mle);
        ASSERT_GE(total, 8) << c.name;
        for (std::int32_t p = 0; p < total; p += 3) {
            const std::vector<std::int32_t> before = table(e.mle, p);
            ASSERT_EQ(c.query(e.mle), 0) << c.name;
            EXPECT_EQ(table(e.mle, p), before) << c.name << " pass " << p;
        }
    }
}

// Logics the schedule cannot walk are refused with a code, never followed into a hang or a
// division by zero.
TEST(WeaveSchedule, LogicsThatCannotBeWalkedAreRefused)
{
    wl::MLES_RESOURCE res{};
    res.head.head_num = 1;
    res.head.nozzle_num = {8};
    res.mir_entry_num = 2;
    auto layer = [](std::int16_t kind, std::int32_t start, std::int32_t end, std::vector<std::int16_t> feeds,
                    std::vector<wl::MLES_NOZZLE_RANGE> ranges) {
        wl::MLES_LAYER_WORK y;
        y.kind = kind;
        y.start_position = start;
        y.end_position = end;
        y.step_num = static_cast<std::int16_t>(feeds.size());
        y.feed = std::move(feeds);
        y.nozzle_range = std::move(ranges);
        y.list_1_num = y.list_2_num = y.pol_flag = 0;
        return y;
    };
    wl::MLES_PATTERN a4{};
    a4.length = 1;
    a4.tables[0] = {4};
    a4.tables[1] = a4.tables[2] = a4.tables[3] = {0};
    wl::MLES_PATTERN a0 = a4;
    a0.tables[0] = {0};
    struct Case
    {
        const char* name;
        std::vector<wl::MLES_LAYER_WORK> layers;
        std::int16_t pitch;
        wl::MLES_PATTERN a;
        std::int32_t page;
        std::int32_t code;
    };
    const wl::MLES_NOZZLE_RANGE all{0, 8};
    const Case cases[] = {
        {"good", {layer(1, 0, 1000, {1, 15}, {all, all})}, 2, {}, 100, 0},
        {"empty lists read as 0", {layer(1, 0, 1000, {8}, {all})}, 1, {}, 100, 0},
        {"cycle 0", {layer(1, 0, 1000, {0}, {all})}, 2, {}, 100, wl::MLE_ERR_PATTERN},
        {"negative cycle", {layer(1, 0, 1000, {3, -5}, {all, all})}, 2, {}, 100, wl::MLE_ERR_PATTERN},
        {"no steps", {layer(1, 0, 1000, {}, {})}, 2, {}, 100, wl::MLE_ERR_LOGIC},
        {"ranges shorter than the steps", {layer(1, 0, 1000, {1, 15}, {all})}, 2, {}, 100, wl::MLE_ERR_LOGIC},
        {"range past the head", {layer(1, 0, 1000, {8}, {{0, 9}})}, 1, {}, 100, wl::MLE_ERR_LOGIC},
        {"range reversed", {layer(1, 0, 1000, {8}, {{5, 4}})}, 1, {}, 100, wl::MLE_ERR_LOGIC},
        {"range below nozzle 0", {layer(1, 0, 1000, {8}, {{-1, 4}})}, 1, {}, 100, wl::MLE_ERR_LOGIC},
        {"layer of a second head", {layer(41, 0, 1000, {8}, {all})}, 1, {}, 100, wl::MLE_ERR_LOGIC},
        {"negative kind", {layer(-1, 0, 1000, {8}, {all})}, 1, {}, 100, wl::MLE_ERR_LOGIC},
        {"pitch 0", {layer(1, 0, 1000, {8}, {all})}, 0, {}, 100, wl::MLE_ERR_LOGIC},
        {"end before start", {layer(1, 100, 50, {8}, {all})}, 1, {}, 100, wl::MLE_ERR_PAGE_SHORT},
        {"countless passes", {layer(1, 0, INT32_MAX / 4, {1}, {all})}, 1, {}, 100, wl::MLE_ERR_LOGIC},
        {"footer without pattern A",
         {layer(1, 0, 1000, {8}, {all}), layer(2, 0, 1000, {8}, {all})},
         1,
         {},
         100,
         wl::MLE_ERR_PATTERN},
        {"pattern A of cycle 0",
         {layer(1, 0, 1000, {8}, {all}), layer(2, 0, 1000, {8}, {all})},
         1,
         a0,
         100,
         wl::MLE_ERR_PATTERN},
        {"page shorter than the normal start",
         {layer(1, 50, 1000, {8}, {all}), layer(2, 0, 1000, {8}, {all})},
         1,
         a4,
         10,
         wl::MLE_ERR_PAGE_SHORT},
        {"footer without dummy passes",
         {layer(1, 0, 1000, {8}, {all}), layer(2, 0, 1000, {8}, {all})},
         1,
         a4,
         100,
         wl::MLE_ERR_NO_DUMMY},
    };
    for (const Case& c : cases) {
        wl::MLES_LOGIC_RESOURCE logic{};
        logic.nozzle_pitch = c.pitch;
        logic.pattern_a = c.a;
        wl::MLES_WL_LOGIC s;
        s.logic = &logic;
        s.layers = c.layers;
        wl::MLES_OFFSET layout;
        layout.page_ink_num = 1;
        wl::MLES_VIRTUAL_HEAD head;
        EXPECT_EQ(wl::CreateSchedule(&s, nullptr, c.page, &layout, &head, &res, 1), c.code) << c.name;
    }
}

} // namespace

namespace {

using namespace weavetest;

// Every byte of a model with normal, POL, dummy and footer layers, set to 0, 0x7F, 0x80 and 0xFF in
// turn: a resource the model resource module accepts gives the engine codes of its own range on
// every call, never a crash, a hang or an out-of-range read.
TEST(WeaveSchedule, DamagedModelsGiveCodesNotCrashes)
{
    const std::string zeroMargin = R"("nozzle_pitch": 2, "logic_flags": 5, "zero_margin_flags": 32768,
        "null_passes": [[10, 0], [2, 1]], "pattern_a": [[16], [1], [0], [0]], "layers": [
        {"kind": 0, "start": 0, "end": 3, "feeds": [1, 1], "ranges": [[0, 4], [4, 8]], "list_1": [1, 2]},
        {"kind": 1, "start": 4, "end": -1, "feeds": [1, 15], "ranges": [[0, 8], [0, 8]], "list_1": [1, 2], "list_2": [0, 1]},
        {"kind": 3, "start": 4, "end": -1, "feeds": [1, 15], "ranges": [[0, 2], [0, 2]], "pol": [1, 1], "list_1": [1]},
        {"kind": 4, "start": 4, "end": -1, "feeds": [1, 15], "ranges": [[6, 8], [6, 8]], "pol": [1, 1]},
        {"kind": 5, "start": 4, "end": 100000, "feeds": [1, 15], "ranges": [[0, 8], [0, 8]], "list_1": [1, 2]},
        {"kind": 2, "start": -8, "end": -1, "feeds": [1, 3], "ranges": [[0, 4], [0, 4]], "list_1": [1, 2]}])";
    const std::string transport = R"("nozzle_pitch": 2, "logic_flags": 16433,
        "pattern_a": [[16], [1], [0], [0]], "pattern_b": [[16], [1], [2], [1]], "layers": [
        {"kind": 1, "start": 0, "end": -1, "feeds": [1, 15], "ranges": [[0, 8], [0, 8]], "list_1": [1, 2], "list_2": [0, 1]},
        {"kind": 4, "start": 0, "end": -1, "feeds": [1, 15], "ranges": [[6, 8], [6, 8]], "pol": [1, 1]},
        {"kind": 5, "start": 0, "end": 100000, "feeds": [1, 15], "ranges": [[0, 8], [0, 8]], "list_1": [1, 2]},
        {"kind": 10, "start": -20, "end": -9, "feeds": [1, 3], "ranges": [[0, 8], [0, 8]], "pol": [2, 3], "list_1": [1, 2]},
        {"kind": 12, "start": -20, "end": -9, "feeds": [1, 3], "ranges": [[0, 6], [0, 6]], "pol": [2, 3]},
        {"kind": 14, "start": 0, "end": 40, "feeds": [1, 15], "ranges": [[4, 8], [4, 8]], "pol": [4, 4], "list_1": [1, 2]},
        {"kind": 21, "start": 0, "end": 10, "feeds": [1], "ranges": [[0, 1]], "list_1": [2]},
        {"kind": 2, "start": -8, "end": -1, "feeds": [1, 3], "ranges": [[0, 4], [0, 4]], "list_1": [1, 2]}])";
    const std::string adjusted =
        R"("nozzle_pitch": 2, "logic_flags": 97, "extra_value_1": 1, "extra_value_2": 2,
        "pattern_a": [[16], [1], [0], [0]], "pattern_b": [[16], [1], [2], [1]], "pattern_c": [[16], [1], [0]], "layers": [
        {"kind": 1, "start": 0, "end": -1, "feeds": [1, 15], "ranges": [[0, 8], [0, 8]], "list_1": [1, 2], "list_2": [0, 1]},
        {"kind": 6, "start": -30, "end": -10, "feeds": [1, 7], "ranges": [[0, 8], [0, 8]], "list_1": [1, 2], "list_2": [1, 0]},
        {"kind": 7, "start": -30, "end": -10, "feeds": [1, 7], "ranges": [[0, 2], [0, 2]], "pol": [5, 5], "list_1": [1, 2]},
        {"kind": 8, "start": -30, "end": -10, "feeds": [1, 7], "ranges": [[6, 8], [6, 8]], "pol": [6, 6], "list_1": [1, 2]},
        {"kind": 10, "start": -20, "end": -9, "feeds": [1, 3], "ranges": [[0, 8], [0, 8]], "list_1": [1, 2]},
        {"kind": 5, "start": 0, "end": 100000, "feeds": [1, 15], "ranges": [[0, 8], [0, 8]], "list_1": [1, 2]},
        {"kind": 2, "start": -8, "end": -1, "feeds": [1, 3], "ranges": [[0, 4], [0, 4]], "list_1": [1, 2]}])";
    const std::string unit = R"(, "source_flags": [32], "dummy_pass_mode": 2, "auto_bottom_range": 0,
        "logic_ids": [[5, -1, -1, 5]], "minimum_length": [10], "switching_position": [3], "switching_method": [1])";
    for (const std::string& logic : {zeroMargin, transport, adjusted}) {
        std::string model = EngineModel(logic, unit);
        model.replace(model.find(R"("logic_ids": [[5]], )"), 20, "");
        const Resources good = Build(model);
        const Bytes& bytes = good.at(256);
        int accepted = 0;
        // The unchanged model first, then each damage.
        for (std::size_t at = 15; at < bytes.size(); ++at) {
            for (std::uint8_t v : {0x00, 0x7F, 0x80, 0xFF}) {
                Resources r = good;
                if (at == 15 && v != 0)
                    continue;
                if (at > 15)
                    r.at(256)[at] = v;
                Rsc rsc(r);
                if (rsc.code != 0)
                    continue;
                ++accepted;
                IRACS_OPTION option{};
                QXF_COMMON table{};
                wl::FillPlatformTable(table);
                wl::MLE_INSTANCE_DEF* mle = nullptr;
                const std::int32_t made = wl::MLE_Constructor(&mle, &option, &table, rsc.instance);
                if (made) {
                    EXPECT_TRUE(made >= 201 && made <= 300) << at << " " << int(v) << " code " << made;
                    continue;
                }
                auto ok = [&](std::int32_t code) {
                    EXPECT_TRUE(code == 0 || (code >= 201 && code <= 300))
                        << at << " " << int(v) << " code " << code;
                };
                for (std::int32_t length : {1, 40, 120}) {
                    const Coverage cov = PageCoverage(mle, length, {7});
                    ok(cov.code);
                    std::int32_t a = 0, b = 0;
                    std::uint8_t flag = 0;
                    const std::uint8_t code7 = 7;
                    if (wl::MLE_StartPage(mle, length, 1, &code7, 1, &a) != 0 ||
                        wl::MLE_CreateSchedulingTable(mle, 0, &a) != 0)
                        continue;
                    wl::IRACS_MIR* mir = nullptr;
                    ok(wl::MLE_GetMIR(mle, &mir));
                    ok(wl::MLE_GetFooterTopPosition(mle, &a, &flag));
                    ok(wl::MLE_GetAutoBottomRange(mle, &a, &b));
                    ok(wl::MLE_BRSPositioningGap(mle, &a));
                    ok(wl::MLE_BRSCorrectLowerPosition(mle, &a));
                    ok(wl::MLE_GetHTMaskSwitchingPosition(mle, &a, &b));
                    ok(wl::MLE_ChangeWarpLaceLogic(mle, 3, 0, &a));
                    ok(wl::MLE_ChangeWarpLaceLogic(mle, 0, 5, &a));
                    ok(wl::MLE_ReCreateSchedulingTable(mle, length + 7));
                    ok(wl::MLE_MakeHeadTable(mle));
                    ok(wl::MLE_EndPage(mle));
                }
                wl::MLE_Destructor(mle);
            }
        }
        EXPECT_GT(accepted, 100);
    }
}

} // namespace

namespace {

using namespace weavetest;

// The repeating form: passes past the normal section reuse the head tables of the first
// mir_entry_num normal passes at their own positions, and the page is still printed once.
TEST(WeaveSchedule, RepeatingFormReusesTheFirstPasses)
{
    const std::string logic =
        R"("nozzle_pitch": 2, "logic_flags": 256, "pattern_a": [[16], [0], [0], [0]], "layers": [
        {"kind": 1, "start": 0, "end": -16, "feeds": [1, 15], "ranges": [[0, 8], [0, 8]]},
        {"kind": 2, "start": -16, "end": -1, "feeds": [1, 15], "ranges": [[0, 8], [0, 8]]}])";
    Engine e(EngineModel(logic));
    ASSERT_EQ(e.code, 0);
    const Coverage cov = PageCoverage(e.mle, 100, {7});
    ASSERT_EQ(cov.code, 0);
    EXPECT_EQ(cov.positions,
              (std::vector<std::int32_t>{0, 1, 16, 17, 32, 33, 48, 49, 64, 65, 80, 81, 96, 97}));
    EXPECT_EQ(cov.outside, 0);
    for (std::int32_t r = 0; r < 100; ++r)
        ASSERT_EQ(cov.counts[0][static_cast<std::size_t>(r)], 1) << r;

    // An ink placed 20 rasters above the other: the passes after the normal section ran only while their
    // position lay before the page end, and the upper ink's last rasters (92-99) went to no pass. They run
    // while an ink's first nozzle reaches the page.
    std::string inks = EngineModel(logic);
    inks.replace(inks.find(R"("ink_codes": [7])"), 16,
                 R"("ink_codes": [7, 9], "ink_nozzle_offsets": [20, 0])");
    Engine two(inks);
    ASSERT_EQ(two.code, 0);
    const Coverage both = PageCoverage(two.mle, 100, {7, 9});
    ASSERT_EQ(both.code, 0);
    for (std::size_t ink = 0; ink < 2; ++ink)
        for (std::int32_t r = 0; r < 100; ++r)
            ASSERT_EQ(both.counts[ink][static_cast<std::size_t>(r)], 1) << "ink " << ink << " raster " << r;
}

} // namespace

namespace {

using namespace weavetest;

// A footer continues the normal weave from the dummy layer's passes: the first footer pass takes
// the dummy pass at the footer start, and footer passes whose nozzles all lie past the page end are
// dropped from the section.
TEST(WeaveSchedule, FooterPassesTakeTheDummyPassesAndStopAtThePageEnd)
{
    const std::string logic =
        R"("nozzle_pitch": 1, "pattern_a": [[8], [0], [0], [0]], "null_passes": [[2, 0]], "layers": [
        {"kind": 1, "start": 0, "end": -9, "feeds": [8], "ranges": [[0, 8]]},
        {"kind": 5, "start": 0, "end": 100000, "feeds": [8], "ranges": [[0, 8]]},
        {"kind": 2, "start": -8, "end": -1, "feeds": [2], "ranges": [[0, 8]]}])";
    Engine e(EngineModel(logic));
    ASSERT_EQ(e.code, 0);
    const Coverage cov = PageCoverage(e.mle, 40, {7});
    ASSERT_EQ(cov.code, 0);
    EXPECT_EQ(cov.positions, (std::vector<std::int32_t>{0, 8, 16, 24, 32}));
    EXPECT_EQ(cov.outside, 0);
    for (std::int32_t r = 0; r < 40; ++r)
        ASSERT_EQ(cov.counts[0][static_cast<std::size_t>(r)], 1) << r;

    std::int32_t vpos = 0;
    ASSERT_TRUE(StartPage(e.mle, 40, &vpos));
    const wl::MLES_WL_LOGIC& s = e.mle->schedule;
    EXPECT_EQ(s.count[wl::MLE_C2], 4);
    ASSERT_EQ(s.count[wl::MLE_C5], 1);
    EXPECT_EQ(s.footer.at(0).first, 0);
    EXPECT_EQ(s.footer.at(0).last, 8);
    std::uint8_t present = 0;
    ASSERT_EQ(wl::MLE_GetFooterTopPosition(e.mle, &vpos, &present), 0);
    EXPECT_EQ(present, 1);
    EXPECT_EQ(vpos, 32);
    ASSERT_EQ(wl::MLE_MakeHeadTable(e.mle), 0); // back to the current pass
    EXPECT_EQ(e.mle->head.position, 0);
    EXPECT_EQ(wl::MLE_BRSLower(e.mle), 1);
    EXPECT_EQ(wl::MLE_BRSUpper(e.mle), 0);

    // The footer's null pass 0 comes before its pass: pass 4 is null, 5 is not, normal passes never.
    EXPECT_EQ(wl::MLE_IsInsertNullPass(e.mle, 3), 0);
    EXPECT_EQ(wl::MLE_IsInsertNullPass(e.mle, 4), 1);
    EXPECT_EQ(wl::MLE_IsInsertNullPass(e.mle, 5), 0);
    wl::IRACS_MIR* mir = nullptr;
    ASSERT_EQ(wl::MLE_GetMIR(e.mle, &mir), 0);
    ASSERT_EQ(mir->num, 2);
    EXPECT_EQ(mir->processes[0].kind, 3);
    EXPECT_EQ(std::vector<std::int32_t>(mir->processes[0].values.begin(),
                                        mir->processes[0].values.begin() + mir->processes[0].count),
              (std::vector<std::int32_t>{8, 8}));
    EXPECT_EQ(mir->processes[1].kind, 6);
    EXPECT_EQ(std::vector<std::int32_t>(mir->processes[1].values.begin(),
                                        mir->processes[1].values.begin() + mir->processes[1].count),
              (std::vector<std::int32_t>{0, 2}));
}

// The null passes listed out of order, twice, with kinds that send none and numbers outside their
// section: each pass's count of null passes before it is the count of null slots the drawing meets
// before the pass, its counter moving over both.
TEST(WeaveSchedule, NullPassesBeforeAPassAreTheNullSlotsDrawnBeforeIt)
{
    const std::string logic = R"("nozzle_pitch": 1, "pattern_a": [[8], [0], [0], [0]],
        "null_passes": [[2, 3], [10, 7], [2, 0], [7, 1], [2, 3], [2, -2], [2, 1], [10, 40], [2, 0]], "layers": [
        {"kind": 1, "start": 0, "end": -25, "feeds": [8], "ranges": [[0, 8]]},
        {"kind": 5, "start": 0, "end": 100000, "feeds": [8], "ranges": [[0, 8]]},
        {"kind": 2, "start": -24, "end": -1, "feeds": [2], "ranges": [[0, 8]]}])";
    Engine e(EngineModel(logic));
    ASSERT_EQ(e.code, 0);
    std::int32_t vpos = 0;
    ASSERT_TRUE(StartPage(e.mle, 80, &vpos));
    const std::int32_t passes = wl::MLE_GetPassCount(e.mle);
    // The drawing's walk: a slot holds a null pass or the next pass.
    std::vector<std::int32_t> before;
    std::int32_t nulls = 0;
    for (std::int32_t slot = 0; static_cast<std::int32_t>(before.size()) < passes && slot < 4 * passes;
         ++slot) {
        if (wl::MLE_IsInsertNullPass(e.mle, slot))
            ++nulls;
        else
            before.push_back(nulls);
    }
    ASSERT_EQ(static_cast<std::int32_t>(before.size()), passes);
    for (std::int32_t p = 0; p < passes; ++p)
        EXPECT_EQ(wl::MLE_NullPassesBefore(e.mle, p), before[static_cast<std::size_t>(p)]) << p;
    EXPECT_EQ(wl::MLE_NullPassesBefore(e.mle, -1), 0);
    // The footer's null passes 0 and 1 come before its second pass, 3 before its third (7 normal passes
    // and 2 places of the body first, none of them null).
    EXPECT_EQ(before, (std::vector<std::int32_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 3, 3, 3, 3, 3}));
}

} // namespace

namespace {

using namespace weavetest;

// Overlap layers mark the shared rasters of consecutive passes as the first and the second part of
// an overlap: inside the page every raster is printed once plainly or twice as the two parts.
TEST(WeaveSchedule, OverlapLayersSplitSharedRasters)
{
    const std::string logic = R"("nozzle_pitch": 2, "layers": [
        {"kind": 1, "start": 0, "end": 100000, "feeds": [1, 13], "ranges": [[0, 8], [0, 8]]},
        {"kind": 3, "start": 0, "end": 100000, "feeds": [1, 13], "ranges": [[0, 1], [0, 1]], "pol": [0, 1]},
        {"kind": 4, "start": 0, "end": 100000, "feeds": [1, 13], "ranges": [[7, 8], [7, 8]], "pol": [0, 1]}])";
    Engine e(EngineModel(logic));
    ASSERT_EQ(e.code, 0);
    const std::int32_t length = 120;
    std::int32_t vpos = 0;
    ASSERT_TRUE(StartPage(e.mle, length, &vpos));
    std::vector<std::vector<int>> states(static_cast<std::size_t>(length));
    std::uint8_t end = 0;
    for (int guard = 0; !end && guard < 1000; ++guard) {
        wl::MLES_NOZZLE_INFO* info = nullptr;
        ASSERT_EQ(wl::MLE_GetNozzleInfo(e.mle, 0, 0, &info), 0);
        for (std::int32_t n = info->first; n < info->end; ++n) {
            const std::int32_t r = info->raster_top + n * info->raster_step;
            const int st = info->state[n - info->first];
            if (st && r >= 0 && r < length)
                states[static_cast<std::size_t>(r)].push_back(st);
            if (st == 2 || st == 3) {
                EXPECT_NE(info->pol[n - info->first], -1);
            }
        }
        ASSERT_EQ(wl::MLE_Next(e.mle, &vpos, &end), 0);
    }
    for (std::int32_t r = 16; r < length - 16; ++r) {
        std::vector<int> s = states[static_cast<std::size_t>(r)];
        std::sort(s.begin(), s.end());
        EXPECT_TRUE(s == std::vector<int>{1} || s == (std::vector<int>{2, 3})) << "raster " << r;
    }
    std::int32_t first = 0, second = 0;
    ASSERT_EQ(wl::MLE_GetPOLPassNo(e.mle, &first, &second), 0);
    EXPECT_EQ(second - first, e.mle->schedule.pol_repeat);
}

} // namespace

namespace {

using namespace weavetest;

// Auto-bottom range: the normal pass that reaches the limit (page end less the head's span in
// rasters), or the layer's first pass with unit flag bit 1.
TEST(WeaveSchedule, AutoBottomRange)
{
    struct Case
    {
        std::string unit;
        std::int32_t start, length, code;
    };
    const Case cases[] = {
        // end 100, 8 nozzles at pitch 2 span 14 rasters: limit 86; 80 + 1 + 15 = 96; auto-bottom end 110.
        {R"(, "auto_bottom_range": 10)", 96, 14, 0},
        {R"(, "auto_bottom_range": 10, "unit_flags": 2)", 0, 110, 0},
        // bottom length 36 units of 1/720 inch at 720 rasters per inch: end 136, limit 122, reached
        // at 128 after 16 passes, which the page's 14 normal passes do not hold.
        {R"(, "auto_bottom_range": 10)", -1, -1, wl::MLE_ERR_AUTO_BOTTOM_PASSES},
    };
    int i = 0;
    for (const Case& c : cases) {
        std::string model = EngineModel(Logic(2, Normal("[1, 15]", "[[0, 8], [0, 8]]")), c.unit);
        model.replace(model.find(R"("logic_ids": [[5]])"), 18, R"("logic_ids": [[5, -1, -1, -1]])");
        if (i++ == 2)
            model.replace(model.find(R"("length_unit": 720)"), 18,
                          R"("length_unit": 720, "bottom_length": 36)");
        Engine e(model);
        ASSERT_EQ(e.code, 0);
        std::int32_t vpos = 0, start = -1, length = -1;
        ASSERT_TRUE(StartPage(e.mle, 100, &vpos));
        EXPECT_EQ(wl::MLE_GetAutoBottomRange(e.mle, &start, &length), c.code) << c.unit;
        EXPECT_EQ(start, c.start) << c.unit;
        EXPECT_EQ(length, c.length) << c.unit;
    }
}

} // namespace

namespace {

using namespace weavetest;

// Zero-margin answers of a footer logic with logic flag bit 0: the positioning gap between the last
// normal pass and the first footer pass, the corrected lower position and the marked MIR list.
TEST(WeaveSchedule, ZeroMarginAnswersOfAFooterLogic)
{
    const std::string logic = R"("nozzle_pitch": 1, "logic_flags": 1, "zero_margin_flags": 32768,
        "pattern_a": [[8], [0], [0], [0]], "layers": [
        {"kind": 1, "start": 0, "end": -9, "feeds": [8], "ranges": [[0, 8]]},
        {"kind": 5, "start": 0, "end": 100000, "feeds": [8], "ranges": [[0, 8]]},
        {"kind": 2, "start": -8, "end": -1, "feeds": [2], "ranges": [[0, 8]]}])";
    Engine e(EngineModel(logic));
    ASSERT_EQ(e.code, 0);
    std::int32_t vpos = 0, gap = -1, lower = -1;
    ASSERT_TRUE(StartPage(e.mle, 40, &vpos));
    EXPECT_EQ(wl::MLE_BRS(e.mle), 1);
    // Last normal pass at 24, footer at 32, normal feed 8: gap 0; lower position 32 - 1.
    EXPECT_EQ(wl::MLE_BRSPositioningGap(e.mle, &gap), 0);
    EXPECT_EQ(gap, 0);
    EXPECT_EQ(wl::MLE_BRSCorrectLowerPosition(e.mle, &lower), 0);
    EXPECT_EQ(lower, 31);
    wl::IRACS_MIR* mir = nullptr;
    ASSERT_EQ(wl::MLE_GetMIR(e.mle, &mir), 0);
    EXPECT_EQ(mir->mark_kind, 6);
    EXPECT_EQ(mir->mark_pass, 4);
    EXPECT_EQ(mir->mark_feed, 8);
}

} // namespace

namespace {

using namespace weavetest;

// A zero-margin top layer steps down the page a raster at a time; each of its passes leaves to its
// later passes the rasters they print, so the page top is printed once before the normal passes.
TEST(WeaveSchedule, ZeroMarginTopPassesLeaveRastersToLaterOnes)
{
    const std::string logic = R"("nozzle_pitch": 1, "layers": [
        {"kind": 0, "start": 0, "end": 3, "feeds": [1], "ranges": [[0, 8]], "list_1": [1]},
        {"kind": 1, "start": 11, "end": 100000, "feeds": [8], "ranges": [[0, 8]]}])";
    Engine e(EngineModel(logic));
    ASSERT_EQ(e.code, 0);
    const Coverage cov = PageCoverage(e.mle, 40, {7});
    ASSERT_EQ(cov.code, 0);
    EXPECT_EQ(cov.positions, (std::vector<std::int32_t>{0, 1, 2, 3, 11, 19, 27, 35}));
    EXPECT_EQ(cov.outside, 0);
    for (std::int32_t r = 0; r < 40; ++r)
        ASSERT_EQ(cov.counts[0][static_cast<std::size_t>(r)], 1) << r;
    EXPECT_EQ(wl::MLE_BRSUpper(e.mle), 1);
}

} // namespace

namespace {

using namespace weavetest;

// Top layers running far past the page, heads far wider than their feeds and cycles of many
// zero feeds: the page is scheduled and walked, or the logic refused, without a long walk.
TEST(WeaveSchedule, LongTopLayersAndWideHeadsStayShort)
{
    auto layer = [](int start, const std::string& feeds, const std::string& ranges) {
        return R"({"kind": 0, "start": )" + std::to_string(start) + R"(, "end": 1000000, "feeds": )" + feeds +
               R"(, "ranges": )" + ranges + R"(, "list_1": [1]})";
    };
    const std::string zeros = "[1, 0, 0, 0, 0, 0, 0, 0]";
    std::string eight = "[";
    for (int i = 0; i < 8; ++i)
        eight += std::string(i ? ", " : "") + "[0, 8]";
    eight += "]";
    struct Case
    {
        const char* name;
        int pitch;
        int nozzles;
        std::string layer;
        std::int32_t code;
    };
    const Case cases[] = {
        {"top layer to a million", 1, 8, layer(0, "[1]", "[[0, 8]]"), 0},
        {"top layer from above the page", 2, 8, layer(-16, "[1]", "[[0, 8]]"), 0},
        {"zero feeds under a wide pitch", 100, 8, layer(-800, zeros, eight), 0},
        {"a wide head fed one raster a pass", 1, 30000, layer(-30000, "[1]", "[[0, 30000]]"),
         wl::MLE_ERR_LOGIC},
        {"a head of 3000 at pitch 4 fed one raster", 4, 3000, layer(0, "[1]", "[[0, 3000]]"),
         wl::MLE_ERR_LOGIC},
    };
    for (const Case& c : cases) {
        const std::string logic =
            R"("nozzle_pitch": )" + std::to_string(c.pitch) + R"(, "layers": [)" + c.layer + "]";
        Engine e(EngineModel(logic, "", R"("nozzles": [)" + std::to_string(c.nozzles) + "]"));
        ASSERT_EQ(e.code, 0) << c.name;
        const Coverage cov = PageCoverage(e.mle, 24, {7});
        EXPECT_EQ(cov.code, c.code) << c.name;
        EXPECT_EQ(cov.passes > 0, c.code == 0) << c.name;
    }
}

// Logics whose walk starts far above a 24-line page (a normal layer counted 67,108,864 rasters from the
// page end stood 8.4 million passes above it). Where the caller reads every pass one by one (the engine's
// default; the time-saving steps do), a start above the page within a head's reach of passes stays and a
// start further up is refused as a layer range lying above the page (246; it was 249, a code of the
// engine's own). Where the caller does not, the normal passes standing wholly above the page are passed
// over at once (MLE_PassesAbove, MLE_PassOver) and the rest print every raster once. A footer far above
// is refused either way: its table holds an entry per pass.
TEST(WeaveSchedule, WalksFarAboveThePage)
{
    // Normal passes of N nozzles fed N (each raster once), from `start` (counted from the page end when
    // negative) less the start offset, to the page end.
    auto normal = [](int N, int start, int offset) {
        return R"("nozzle_pitch": 1, "start_offset": )" + std::to_string(offset) +
               R"(, "layers": [{"kind": 1, "start": )" + std::to_string(start) + R"(, "end": 0, "feeds": [)" +
               std::to_string(N) + R"(], "ranges": [[0, )" + std::to_string(N) + "]]}]";
    };
    // Normal, dummy and footer passes of 8 nozzles fed 8, all counted from 67,108,864 rasters above the
    // page end: the footer starts a pass above the normal passes.
    const std::string footer = R"("nozzle_pitch": 1, "pattern_a": [[8], [0], [0], [0]], "layers": [
        {"kind": 1, "start": -67108864, "end": -9, "feeds": [8], "ranges": [[0, 8]]},
        {"kind": 5, "start": -67108864, "end": 100000, "feeds": [8], "ranges": [[0, 8]]},
        {"kind": 2, "start": -67108872, "end": -1, "feeds": [8], "ranges": [[0, 8]]}])";
    const struct
    {
        const char* name;
        int nozzles;
        std::string logic;
        bool walked;
        std::int32_t code;
    } cases[] = {
        {"counted from the page end, just above the page", 8, normal(8, -40, 0), true, 0},
        {"counted from the page end, far above the page", 8, normal(8, -67108864, 0), true,
         wl::MLE_ERR_PAGE_SHORT},
        {"counted from the page end, far above the page, passed over", 8, normal(8, -67108864, 0), false, 0},
        {"a start offset of a few passes", 1, normal(1, 0, 40), true, 0},
        {"a start offset of many passes", 1, normal(1, 0, 32767), true, wl::MLE_ERR_PAGE_SHORT},
        {"a start offset of many passes, passed over", 1, normal(1, 0, 32767), false, 0},
        {"a footer far above the page", 8, footer, true, wl::MLE_ERR_PAGE_SHORT},
        {"a footer far above the page, normal passes passed over", 8, footer, false, wl::MLE_ERR_PAGE_SHORT},
    };
    for (const auto& c : cases) {
        Engine e(EngineModel(c.logic, "", R"("nozzles": [)" + std::to_string(c.nozzles) + "]"));
        ASSERT_EQ(e.code, 0) << c.name;
        wl::MLE_SetPassesWalked(e.mle, c.walked);
        const Coverage cov = PageCoverage(e.mle, 24, {7}, true);
        EXPECT_EQ(cov.code, c.code) << c.name;
        if (c.code == 0) {
            EXPECT_EQ(cov.counts[0], std::vector<int>(24, 1)) << c.name;
            // Passed over up to a feed cycle or two above the page.
            if (!c.walked) {
                EXPECT_LE(cov.passes, 26) << c.name;
            }
        }
    }
}

// A tall head over small feeds: a start pass leaves to the next one every raster that pass covers, so
// the passes up to a head's reach above the page print from their upper nozzles alone, above it. Passed
// over without their tables being built, the page walks a few passes; walked, each one is drawn.
TEST(WeaveSchedule, TallHeadPassesAboveThePageArePassedOver)
{
    const struct
    {
        const char* name;
        int pitch;
        int nozzles;
        int feed;
        bool walked;
        int maxPasses;
    } cases[] = {
        {"2,000 nozzles at pitch 2 fed 7, passed over", 2, 2000, 7, false, 12},
        {"2,000 nozzles at pitch 1 fed 3, passed over", 1, 2000, 3, false, 12},
        {"1,500 nozzles at pitch 4 fed 9, passed over", 4, 1500, 9, false, 12},
        {"2,000 nozzles at pitch 2 fed 7, walked", 2, 2000, 7, true, 100000},
    };
    for (const auto& c : cases) {
        const std::string n = std::to_string(c.nozzles);
        const std::string logic =
            Logic(c.pitch, R"({"kind": 0, "start": -)" + std::to_string(3 * c.nozzles * c.pitch) +
                               R"(, "end": 1000000, "feeds": [)" + std::to_string(c.feed) +
                               R"(], "ranges": [[0, )" + n + R"(]], "list_1": [1]})");
        Engine e(EngineModel(logic, "", R"("nozzles": [)" + n + "]"));
        ASSERT_EQ(e.code, 0) << c.name;
        wl::MLE_SetPassesWalked(e.mle, c.walked);
        const Coverage cov = PageCoverage(e.mle, 24, {7}, true);
        ASSERT_EQ(cov.code, 0) << c.name;
        EXPECT_EQ(cov.counts[0], std::vector<int>(24, 1)) << c.name;
        EXPECT_LE(cov.passes, c.maxPasses) << c.name;
        if (c.walked) {
            EXPECT_GE(cov.passes, c.nozzles * c.pitch / c.feed) << c.name;
            continue;
        }
        EXPECT_LE(e.mle->head_tables, 2 * c.maxPasses) << c.name;
        // The page end's check of the rasters printed builds the tables of the passes that print them.
        std::int32_t top = 0, vpos = 0;
        const std::uint8_t code = 7;
        ASSERT_EQ(wl::MLE_StartPage(e.mle, 24, 1, &code, 1, &top), 0) << c.name;
        ASSERT_EQ(wl::MLE_CreateSchedulingTable(e.mle, 0, &vpos), 0) << c.name;
        const std::int64_t before = e.mle->head_tables;
        std::vector<std::uint32_t> printed;
        ASSERT_EQ(wl::MLE_PrintedInks(e.mle, 0, &printed, 0), 0) << c.name;
        EXPECT_EQ(printed, std::vector<std::uint32_t>(24, 1)) << c.name;
        EXPECT_LE(e.mle->head_tables - before, c.maxPasses) << c.name;
        EXPECT_EQ(wl::MLE_EndPage(e.mle), 0) << c.name;
    }
}

} // namespace

namespace {

using namespace weavetest;

// Two heads overlapping by two nozzles: head starts, the overlap range and its POL numbers from a
// head-overlap layer of head 1, and the nozzle information of each head.
TEST(WeaveSchedule, TwoHeadsShareTheirOverlap)
{
    const std::string logic = R"("nozzle_pitch": 1, "layers": [
        {"kind": 1, "start": 0, "end": 100000, "feeds": [14], "ranges": [[0, 14]]},
        {"kind": 36, "start": 0, "end": 100000, "feeds": [14], "ranges": [[6, 14]], "pol": [5]}])";
    Engine e(EngineModel(logic, "", R"("nozzles": [8, 8], "overlaps": [2])"));
    ASSERT_EQ(e.code, 0);
    EXPECT_EQ(e.mle->head.head_start, (std::vector<std::int32_t>{0, 6}));
    ASSERT_EQ(e.mle->head.overlap_ranges.size(), 1u);
    EXPECT_EQ(e.mle->head.overlap_ranges[0].start, 6);
    EXPECT_EQ(e.mle->head.overlap_ranges[0].end, 8);
    EXPECT_EQ(wl::MLE_GetHeadheight(e.mle), 1 + 13);

    std::int32_t vpos = 0;
    ASSERT_TRUE(StartPage(e.mle, 100, &vpos));
    wl::MLES_NOZZLE_INFO* info = nullptr;
    ASSERT_EQ(wl::MLE_GetNozzleInfo(e.mle, 0, 0, &info), 0);
    EXPECT_EQ(info->raster_top, 0);
    EXPECT_EQ(info->first, 0);
    EXPECT_EQ(info->end, 8);
    EXPECT_EQ(info->upper.pol, nullptr);
    ASSERT_NE(info->lower.pol, nullptr);
    EXPECT_EQ(info->lower.start, 6);
    EXPECT_EQ(info->lower.end, 8);
    EXPECT_EQ(info->lower.pol[0], 5);
    EXPECT_EQ(info->lower.pol[1], 5);
    ASSERT_EQ(wl::MLE_GetNozzleInfo(e.mle, 1, 0, &info), 0);
    EXPECT_EQ(info->raster_top, 6);
    EXPECT_EQ(info->first, 0);
    EXPECT_EQ(info->end, 8);
    ASSERT_NE(info->upper.pol, nullptr);
    EXPECT_EQ(info->upper.start, 0);
    EXPECT_EQ(info->upper.end, 2);
    EXPECT_EQ(info->lower.pol, nullptr);
}

} // namespace

namespace {

using namespace weavetest;

// A second-normal footer: the footer table's entries are matched to the dummy passes, then the
// entries whose rasters the normal passes past the footer start (through the kind-3 layer) or the
// second normal passes (through the kind-7 layer, raised to the kind-4 layer's end of the next
// normal pass of the same value) do not take get their first nozzle lowered onto those rasters.
// Page 60: normal passes 0, 1, 16, 17, 32, 33, 48, 49, ... (values (1, 0), (2, 1) alternating);
// second normal passes 18, 19, 26, 27, ... (list_1 1, 2); footer passes 55 and 56 of nozzles
// 0-4, matched to the dummy passes at 59 (nozzle 2) and 58 (nozzle 1).
TEST(WeaveSchedule, SecondNormalFooterEntriesAreTrimmed)
{
    struct Entry
    {
        int first, last, value_1, value_2;
    };
    struct Case
    {
        const char* name;
        const char* k6List2;
        const char* dummyList2;
        int mir;
        std::vector<Entry> want;
    };
    const Case cases[] = {
        // Every normal pass past the footer start has a second normal pass of its value 1 with
        // another value 2 on its grid; 9 second normal passes are not fewer than 2: no change.
        {"no round changes an entry", "[1, 0]", "[0, 1]", 2, {{2, 4, 2, 1}, {1, 4, 1, 0}}},
        // Round 2: pass 18 (1, 1) raised to 8 x 2 + 32 = 48 lowers entry 1 (1, 0) at 56 to 0;
        // pass 19 (2, 0) raised to 8 x 2 + 33 = 49 lowers entry 0 (2, 1) at 55 to 0.
        {"second normal passes lower both entries", "[1, 0]", "[0, 1]", 16, {{0, 4, 2, 1}, {0, 4, 1, 0}}},
        // Round 1: normal pass 49 (2, 1) has no second normal pass of value 2 with another value 2:
        // its kind-3 raster 49 lowers entry 0 (2, 0) to 0; pass 65 finds entry 0 at nozzle 0 already.
        {"normal passes lower the first entry", "[1, 1]", "[0, 0]", 2, {{0, 4, 2, 0}, {1, 4, 1, 0}}},
        // Both rounds: round 2's pass 18 lowers entry 1 as above.
        {"both rounds", "[1, 1]", "[0, 0]", 16, {{0, 4, 2, 0}, {0, 4, 1, 0}}},
    };
    for (const Case& c : cases) {
        const std::string logic =
            std::string(
                R"("nozzle_pitch": 2, "pattern_a": [[16], [1], [0], [0]], "pattern_c": [[16], [1], [0]], "layers": [
        {"kind": 1, "start": 0, "end": 100000, "feeds": [1, 15], "ranges": [[0, 8], [0, 8]], "list_1": [1, 2], "list_2": [0, 1]},
        {"kind": 3, "start": 0, "end": -1, "feeds": [1, 15], "ranges": [[0, 2], [0, 2]], "pol": [1, 1]},
        {"kind": 4, "start": 0, "end": -1, "feeds": [1, 15], "ranges": [[6, 8], [6, 8]], "pol": [1, 1]},
        {"kind": 6, "start": -30, "end": -10, "feeds": [1, 7], "ranges": [[0, 8], [0, 8]], "list_1": [1, 2], "list_2": )") +
            c.k6List2 + R"(},
        {"kind": 7, "start": -30, "end": -10, "feeds": [1, 7], "ranges": [[0, 2], [0, 2]], "pol": [5, 5], "list_1": [1, 2]},
        {"kind": 5, "start": -30, "end": 100000, "feeds": [1, 7], "ranges": [[0, 8], [0, 8]], "list_1": [1, 2], "list_2": )" +
            c.dummyList2 + R"(},
        {"kind": 2, "start": -8, "end": -1, "feeds": [1, 3], "ranges": [[0, 4], [0, 4]], "list_1": [1, 2]}])";
        std::string model = EngineModel(logic);
        model.replace(model.find(R"("mir_entry_num": 2)"), 18, "\"mir_entry_num\": " + std::to_string(c.mir));
        Engine e(model);
        ASSERT_EQ(e.code, 0) << c.name;
        std::int32_t vpos = 0;
        ASSERT_TRUE(StartPage(e.mle, 60, &vpos)) << c.name;
        const wl::MLES_WL_LOGIC& s = e.mle->schedule;
        EXPECT_EQ(s.count[wl::MLE_C2], 10) << c.name;
        EXPECT_EQ(s.count[wl::MLE_C3], 9) << c.name;
        ASSERT_EQ(s.footer.size(), c.want.size()) << c.name;
        for (std::size_t i = 0; i < c.want.size(); ++i) {
            const Entry& w = c.want[i];
            const wl::MLES_FOOTER_ENTRY& f = s.footer[i];
            EXPECT_EQ((std::vector<int>{f.first, f.last, f.value_1, f.value_2}),
                      (std::vector<int>{w.first, w.last, w.value_1, w.value_2}))
                << c.name << " entry " << i;
        }
    }
}

} // namespace

namespace {

using namespace weavetest;

// The heads' nozzles size the head geometry and every pass's per-nozzle arrays: a head of more than a
// million nozzles (33 heads of 32,767) is refused when the engine is made (205), one just within that is
// made.
TEST(WeaveSchedule, HeadsOfTooManyNozzlesAreRefused)
{
    const std::string logic = R"("nozzle_pitch": 1, "layers": [
        {"kind": 1, "start": 0, "end": 0, "feeds": [8], "ranges": [[0, 8]]}])";
    for (const int heads : {32, 33}) {
        std::string nozzles, overlaps;
        for (int h = 0; h < heads; ++h) {
            nozzles += (h ? ", " : "") + std::string("32767");
            if (h)
                overlaps += (h > 1 ? ", " : "") + std::string("0");
        }
        Engine e(
            EngineModel(logic, "", R"("nozzles": [)" + nozzles + R"(], "overlaps": [)" + overlaps + "]"));
        EXPECT_EQ(e.code, heads * 32767 > (1 << 20) ? wl::MLE_ERR_HEAD_GEOMETRY : 0) << heads << " heads";
    }
}

} // namespace

namespace {

using namespace weavetest;

// The POL repeat count R: the first step after the overlap layer's start whose list_1 value is the first
// step's and whose feeds sum to a multiple of the pitch, found without walking the steps one by one (a
// pitch of thousands made the search walk millions of steps), read against that walk here. A repeat past
// the section pass bound (16,777,216 steps) counts as none (R = 1), as the walk stopped there: with 512 or
// 513 list values met once each per round, fed 7 at a pitch of 32,749 (a prime), the first repeat is
// 512 x 32,749 = 16,767,488 steps on, or 513 x 32,749 = 16,800,237, past the bound.
TEST(WeaveSchedule, PolRepeatCountWithoutTheWalk)
{
    const struct
    {
        int pitch;
        std::vector<int> feeds;
        std::vector<int> list; // or the values 1..distinct
        int distinct;
        std::int64_t want; // -1: the walk's answer
    } cases[] = {
        {1, {1}, {}, 0, -1},        {2, {1, 15}, {}, 0, -1},
        {3, {2}, {1, 2}, 0, -1},    {4, {3, 5, -2}, {1, 2, 1}, 0, -1},
        {6, {4}, {1, 2, 3}, 0, -1}, {5, {5}, {1, 2}, 0, -1},
        {4093, {1}, {1, 2}, 0, -1}, {4093, {7, 3}, {1, 2, 3}, 0, -1},
        {2, {2}, {1, 2}, 0, -1},    {32749, {7}, {}, 512, 16767488},
        {32749, {7}, {}, 513, 1},
    };
    auto ints = [](const std::vector<int>& v) {
        std::string s;
        for (int x : v)
            s += (s.empty() ? "" : ", ") + std::to_string(x);
        return "[" + s + "]";
    };
    for (const auto& c : cases) {
        std::vector<int> list = c.list;
        for (int v = 1; v <= c.distinct; ++v)
            list.push_back(v);
        std::string ranges;
        for (std::size_t i = 0; i < c.feeds.size(); ++i)
            ranges += (i ? ", " : "") + std::string("[0, 1]");
        const std::string layer = R"("start": 0, "end": 0, "feeds": )" + ints(c.feeds) + R"(, "ranges": [)" +
                                  ranges + "]" + (list.empty() ? "" : R"(, "list_1": )" + ints(list));
        const std::string logic = R"("nozzle_pitch": )" + std::to_string(c.pitch) +
                                  R"(, "layers": [{"kind": 1, )" + layer + R"(}, {"kind": 3, )" + layer +
                                  "}]";
        SCOPED_TRACE(c.pitch);
        Engine e(EngineModel(logic));
        ASSERT_EQ(e.code, 0);
        std::int32_t vpos = 0;
        ASSERT_TRUE(StartPage(e.mle, 40, &vpos));
        std::int64_t want = c.want;
        if (want < 0) {
            // The walk: steps from the first, their feeds summed from the layer's phase (0).
            const auto v1 = [&](std::int64_t j) {
                return list.empty() ? 0 : list[static_cast<std::size_t>(j) % list.size()];
            };
            std::int64_t pos = 0;
            want = 1;
            for (std::int64_t j = 1; j <= std::int64_t{1} << 24; ++j) {
                pos += c.feeds[static_cast<std::size_t>(j - 1) % c.feeds.size()];
                if (v1(j) == v1(0) && pos % c.pitch == 0) {
                    want = j;
                    break;
                }
            }
        }
        EXPECT_EQ(e.mle->schedule.pol_repeat, want);
    }
}

} // namespace

namespace {

using namespace weavetest;

// The first pass the auto-lower schedule draws otherwise, and whether the page starts alike at 100 and 110
// lines, over a tall head fed 1 with thousands of passes above the page: the first schedule's passes past
// a budget are not kept for the comparison but built again beside the other's. Counted from the page's top
// both schedules share every pass of the page (the first the lower one adds stands at the page end, 100);
// counted from its end (100 or 110 lines) they differ from the first, the page's standing higher.
TEST(WeaveSchedule, AutoLowerDivergenceOverManyPassesOfATallHead)
{
    const struct
    {
        int nozzles, above;
        bool fromTop;
        std::int32_t pass, top;
    } cases[] = {
        {200, 400, true, 700, 100},           // kept whole
        {3000, 11000, true, 14100, 100},      // past the budget
        {3000, 11000, false, 0, 100 - 14000}, // differing at once
    };
    for (const auto& c : cases) {
        const std::string n = std::to_string(c.nozzles);
        const std::string start = c.fromTop ? "0" : std::to_string(-c.nozzles - c.above);
        const std::string offset =
            c.fromTop ? R"(, "start_offset": )" + std::to_string(c.nozzles + c.above) : std::string();
        std::string model =
            EngineModel(Logic(1, Normal("[1]", "[[0, " + n + "]]", "0", start), offset),
                        R"(, "auto_bottom_range": 10, "unit_flags": 2)", R"("nozzles": [)" + n + "]");
        model.replace(model.find(R"("logic_ids": [[5]])"), 18, R"("logic_ids": [[5, -1, -1, 5]])");
        Engine e(model);
        ASSERT_EQ(e.code, 0) << n;
        std::int32_t vpos = 0, from = 0, length = 0, pass = -1, top = -1;
        ASSERT_TRUE(StartPage(e.mle, 100, &vpos)) << n;
        ASSERT_EQ(wl::MLE_GetAutoBottomRange(e.mle, &from, &length), 0) << n;
        const wl::MLES_LOGIC_STATE before = wl::MLE_GetLogicState(e.mle);
        ASSERT_EQ(wl::MLE_GetAutoLowerDivergence(e.mle, &pass, &top), 0) << n;
        EXPECT_EQ(pass, c.pass) << n;
        EXPECT_EQ(top, c.top) << n;
        if (c.fromTop) {
            EXPECT_EQ(pass, wl::MLE_GetPassCount(e.mle)) << n;
        }
        std::uint8_t same = 2;
        ASSERT_EQ(wl::MLE_SameStartAtLengths(e.mle, 100, 110, &same), 0) << n;
        EXPECT_EQ(same, c.fromTop ? 1 : 0) << n;
        // The page's schedule and pass stay.
        const wl::MLES_LOGIC_STATE after = wl::MLE_GetLogicState(e.mle);
        EXPECT_EQ(after.pass, before.pass) << n;
        EXPECT_EQ(after.length, before.length) << n;
        EXPECT_EQ(wl::MLE_GetVPos(e.mle), vpos) << n;
        EXPECT_EQ(wl::MLE_MakeHeadTable(e.mle), 0) << n;
    }
}

} // namespace

namespace {

using namespace weavetest;

// A fixed-transport section over a long page: each of its tables looks only at the entries standing
// within its head's reach, found by halving over their rising positions. Every pass's table equals the
// one built from the walk over every entry, over fixed shapes and seeded random ones (entries whose
// ranges reach the head's first or last nozzle show a bound taken one pitch too narrow). The normal layer
// ends where the fixed-transport layer starts, near the top of the 3,000-line page.
TEST(WeaveSchedule, FixedTransportTablesOfALongSectionMatchTheWalkOverEveryEntry)
{
    struct Shape
    {
        std::string feeds, ranges, pol;
    };
    std::vector<Shape> shapes = {
        {"[2]", "[[0, 8]]", "[0]"},
        {"[1, 3]", "[[0, 8], [2, 8]]", "[0, 0]"},
        {"[3, 1, 2]", "[[0, 8], [0, 6], [1, 8]]", "[0, 0, 0]"},
    };
    std::mt19937 rng(65);
    for (int i = 0; i < 40; ++i) {
        const int steps = 1 + static_cast<int>(rng() % 3);
        Shape shape{"[", "[", "["};
        for (int k = 0; k < steps; ++k) {
            const int first = static_cast<int>(rng() % 7);
            const int last = first + 1 + static_cast<int>(rng() % (8 - first));
            const char* sep = k + 1 < steps ? ", " : "]";
            shape.feeds += std::to_string(1 + rng() % 4) + sep;
            shape.ranges += "[" + std::to_string(first) + ", " + std::to_string(last) + "]" + sep;
            shape.pol += std::string("0") + sep;
        }
        shapes.push_back(shape);
    }
    int checked = 0, marked = 0;
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        const Shape& c = shapes[i];
        const std::string& feeds = c.feeds;
        const std::string logic =
            R"("nozzle_pitch": 1, "pattern_a": [[6], [0], [0], [0]], "pattern_b": [[6], [0], [2], [0]],
            "layers": [
            {"kind": 1, "start": 0, "end": -2994, "feeds": [6], "ranges": [[0, 8]]},
            {"kind": 2, "start": -8, "end": -1, "feeds": [2], "ranges": [[0, 8]]},
            {"kind": 10, "start": -2990, "end": -9, "feeds": )" +
            feeds + R"(, "ranges": )" + c.ranges + R"(, "pol": )" + c.pol + R"(},
            {"kind": 12, "start": -2990, "end": -9, "feeds": [2, 2, 2], "ranges": [[0, 2], [0, 8], [0, 8]],
             "pol": [0, 0, 0]},
            {"kind": 3, "start": 0, "end": -2994, "feeds": [6], "ranges": [[0, 2]], "pol": [0]},
            {"kind": 4, "start": 0, "end": -2994, "feeds": [6], "ranges": [[6, 8]], "pol": [0]},
            {"kind": 5, "start": 0, "end": 100000, "feeds": [6], "ranges": [[0, 6]]}])";
        Engine e(EngineModel(logic));
        std::int32_t vpos = 0;
        if (!Scheduled(e, i >= 3, 3000, &vpos, feeds))
            continue;
        wl::MLES_WL_LOGIC& s = e.mle->schedule;
        ASSERT_GT(s.ftrans.size(), 500u) << feeds;
        ASSERT_TRUE(s.ftrans_rising) << feeds;
        ++checked;
        const std::int32_t c4 =
            s.count[wl::MLE_C0] + s.count[wl::MLE_C1] + s.count[wl::MLE_C2] + s.count[wl::MLE_C3];
        for (std::int32_t p = c4; p < c4 + s.count[wl::MLE_C4]; ++p) {
            ASSERT_EQ(wl::MLE_DescribePass(e.mle, p, &vpos), 0) << feeds << " pass " << p;
            const wl::MLES_VIRTUAL_HEAD halved = e.mle->head;
            s.ftrans_rising = false;
            ASSERT_EQ(wl::MLE_DescribePass(e.mle, p, &vpos), 0) << feeds << " pass " << p;
            s.ftrans_rising = true;
            const wl::MLES_VIRTUAL_HEAD& walked = e.mle->head;
            ASSERT_EQ(halved.state, walked.state) << feeds << " " << c.ranges << " pass " << p;
            ASSERT_EQ(halved.pol, walked.pol) << feeds << " " << c.ranges << " pass " << p;
            ASSERT_EQ(halved.index, walked.index) << feeds << " " << c.ranges << " pass " << p;
            ASSERT_EQ(halved.pol_pass_no[0], walked.pol_pass_no[0])
                << feeds << " " << c.ranges << " pass " << p;
            marked += static_cast<int>(std::count(walked.state.begin(), walked.state.end(), std::uint8_t{2}));
        }
    }
    EXPECT_GT(marked, 0);
    EXPECT_GT(checked, 20);
}

} // namespace

namespace {

using namespace weavetest;

// A second normal layer's overlap layer (role 7 or 8) marks each nozzle not idle that one of its passes
// covers (on the table's pitch grid, within a head's reach, of the table's list-1 value and another
// list-2 value), the last such pass setting its index and POL number: the walk takes the passes last
// first, each nozzle once. Checked against the walk over every pass of the layer, table by table, over a
// tall head's overlapping passes and seeded random logics.
TEST(WeaveSchedule, SecondNormalOverlapMarksComeFromTheLastPassCoveringEachNozzle)
{
    struct Case
    {
        std::string name;
        int pitch, kind;
        std::string feeds, ranges, list1, list2, overlapFeeds, overlapRanges, overlapList1, overlapList2;
    };
    std::vector<Case> cases = {
        {"overlapping passes of a tall head", 1, 8, "[2]", "[[0, 64]]", "[1]", "[3]", "[1]", "[[0, 64]]",
         "[1]", "[4]"},
        {"moving ranges, role 7", 2, 7, "[1, 7]", "[[0, 64], [8, 40]]", "[1]", "[2, 3]", "[3, 1]",
         "[[0, 20], [30, 64]]", "[1, 1, 2]", "[4, 2]"},
    };
    std::mt19937 rng(11);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto list = [&](int n, int lo, int hi) {
        std::string r = "[";
        for (int i = 0; i < n; ++i)
            r += (i ? ", " : "") + std::to_string(pick(lo, hi));
        return r + "]";
    };
    auto ranges = [&](int steps) { return RandomRanges(rng, steps); };
    for (int k = 0; k < 60; ++k) {
        const int steps = pick(1, 3), overlapSteps = pick(1, 3);
        cases.push_back({"seed 11 logic " + std::to_string(k), pick(1, 3), pick(7, 8), list(steps, 1, 9),
                         ranges(steps), list(pick(1, 2), 1, 2), list(pick(1, 2), 2, 3),
                         list(overlapSteps, 1, 9), ranges(overlapSteps), list(pick(1, 3), 1, 2),
                         list(pick(1, 2), 2, 4)});
    }
    int checked = 0, marked = 0;
    for (const Case& c : cases) {
        const std::string logic =
            R"("nozzle_pitch": )" + std::to_string(c.pitch) +
            R"(, "pattern_a": [[64], [0], [0], [0]], "pattern_c": [[2], [2], [0]], "layers": [
            {"kind": 1, "start": 0, "end": -128, "feeds": [64], "ranges": [[0, 64]], "list_1": [1], "list_2": [2]},
            {"kind": 6, "start": -300, "end": -1, "feeds": )" +
            c.feeds + R"(, "ranges": )" + c.ranges + R"(, "list_1": )" + c.list1 + R"(, "list_2": )" +
            c.list2 + R"(}, {"kind": )" + std::to_string(c.kind) +
            R"(, "start": -300, "end": -1, "feeds": )" + c.overlapFeeds + R"(, "ranges": )" +
            c.overlapRanges + R"(, "pol": )" + c.overlapFeeds /* POL numbers, one a step */ +
            R"(, "list_1": )" + c.overlapList1 + R"(, "list_2": )" + c.overlapList2 + "}]";
        Engine e(EngineModel(logic, "", R"("nozzles": [64])"));
        const bool random = c.name.rfind("seed", 0) == 0;
        std::int32_t vpos = 0;
        if (!Scheduled(e, random, 400, &vpos, c.name))
            continue;
        const wl::MLES_WL_LOGIC& s = e.mle->schedule;
        if (random && s.count[wl::MLE_C3] < 2)
            continue;
        ASSERT_GT(s.count[wl::MLE_C3], 20) << c.name;
        ++checked;
        const std::int64_t P = s.logic->nozzle_pitch, max = s.max_nozzle;
        const std::uint8_t m = c.kind == 7 ? 7 : 6;
        auto mod = [](std::int64_t a, std::int64_t n) { return (a % n + n) % n; };
        auto at = [&](const std::vector<std::int16_t>& l, std::int64_t i) {
            return l.empty() ? 0 : l[mod(i, static_cast<std::int64_t>(l.size()))];
        };
        const wl::MLES_LAYER_WORK& z = s.layers[2];
        const std::int32_t c3 = s.count[wl::MLE_C0] + s.count[wl::MLE_C1] + s.count[wl::MLE_C2];
        for (std::int32_t p = c3; p < c3 + s.count[wl::MLE_C3]; ++p) {
            ASSERT_EQ(wl::MLE_DescribePass(e.mle, p, &vpos), 0) << c.name << " pass " << p;
            const wl::MLES_VIRTUAL_HEAD& h = e.mle->head;
            const std::int64_t pos = h.position;
            // The last covering pass of each nozzle: its index and POL number, or none.
            std::vector<std::int64_t> index(max, -1), pol(max, -1);
            std::int64_t from = z.start_position;
            for (std::int64_t j = 0;
                 j < s.count[wl::MLE_C3] && from <= std::min<std::int64_t>(z.end_position, pos + max * P);
                 from += z.feed[mod(z.phase + j, z.step_num)], ++j) {
                const std::int64_t d = (from - pos) / P;
                if (from < pos - max * P || mod(from - pos, P) != 0 || d == 0 ||
                    at(z.list_1, z.list_1_phase + j) != h.heads[0].value_1 ||
                    at(z.list_2, z.list_2_phase + j) == h.heads[0].value_2)
                    continue;
                const int step = static_cast<int>(mod(z.phase + j, z.step_num));
                const wl::MLES_NOZZLE_RANGE& r = z.nozzle_range[step];
                for (std::int64_t n = std::max<std::int64_t>(r.first + d, 0);
                     n < std::min<std::int64_t>(r.last + d, max); ++n) {
                    index[n] = n - (r.first + d);
                    pol[n] = z.pol_no.empty() ? -1 : z.pol_no[step];
                }
            }
            for (std::int64_t n = 0; n < max; ++n) {
                const std::uint8_t v = h.state[n];
                if (index[n] < 0) {
                    ASSERT_NE(v, m) << c.name << " pass " << p << " nozzle " << n;
                    continue;
                }
                ASSERT_TRUE(v == 0 || v == m)
                    << c.name << " pass " << p << " nozzle " << n << " state " << int(v);
                if (v == m) {
                    ++marked;
                    ASSERT_EQ(h.index[n], index[n]) << c.name << " pass " << p << " nozzle " << n;
                    ASSERT_EQ(h.pol[n], pol[n]) << c.name << " pass " << p << " nozzle " << n;
                }
            }
        }
    }
    EXPECT_GE(checked, 30);
    EXPECT_GT(marked, 1000);
}

} // namespace

namespace {

// The dummy table's search over a pass's nozzles in turn looks only at the nozzles an entry's first
// nozzle lands on: it finds the same entry at the same nozzle and leaves the same entries as the search
// of every nozzle, over seeded random tables searched many times in a row (each search emptying or
// shortening entries), with passes standing past the layer's end and feeds of 0.
TEST(WeaveSchedule, DummySearchOverAPassFindsWhatTheSearchOfEveryNozzleFinds)
{
    std::mt19937 rng(13);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    int found = 0, emptied = 0;
    for (int k = 0; k < 300; ++k) {
        wl::MLES_LAYER_WORK D;
        D.step_num = static_cast<std::int16_t>(pick(1, 3));
        for (int i = 0; i < D.step_num; ++i) {
            D.feed.push_back(static_cast<std::int16_t>(pick(i + 1 == D.step_num ? 1 : 0, 6)));
            D.cycle_length += D.feed.back();
        }
        D.phase = pick(0, D.step_num - 1);
        D.start_position = pick(-40, 10);
        D.end_position = pick(0, 1) ? 100000 : pick(20, 120);
        const std::int64_t count = pick(1, 3), passes = pick(5, 80), base = pick(0, 5), P = pick(1, 3);
        const std::int64_t maxNozzle = 16;
        std::vector<wl::MLES_FOOTER_ENTRY> table(static_cast<std::size_t>(count * passes));
        for (wl::MLES_FOOTER_ENTRY& e : table) {
            e.first = static_cast<std::int16_t>(pick(0, 16));
            e.last = static_cast<std::int16_t>(pick(e.first, 16));
            e.value_1 = static_cast<std::int8_t>(pick(1, 2));
            e.value_2 = static_cast<std::int8_t>(pick(0, 3));
        }
        const std::vector<wl::MLES_FOOTER_ENTRY> before = table;
        std::vector<wl::MLES_FOOTER_ENTRY> plainTable = table;
        std::vector<std::uint8_t> scratch;
        std::uint64_t work = 0;
        wl::sched::DummyTable bounded{table, scratch, work, &D, count, passes, base, P, maxNozzle};
        wl::sched::DummyTable plain{plainTable, scratch, work, &D, count, passes, base, P, maxNozzle};
        for (int q = 0; q < 40; ++q) {
            const std::int64_t pos = pick(-40, 200), first = pick(0, 16), last = pick(first, 16);
            const std::int64_t endRaster = (pick(0, 3) ? last : pick(0, 16)) * P + pos, value = pick(0, 2);
            std::int64_t pass = -1, nozzle = -1, plainPass = -1, plainNozzle = -1, plainFound = -1;
            for (std::int64_t nz = first; nz < last && plainFound < 0; ++nz) {
                plainFound = plain.Search(nz * P + pos, endRaster, value, &plainPass);
                if (plainFound >= 0)
                    plainNozzle = nz;
            }
            const std::int64_t got = bounded.SearchFirst(pos, first, last, endRaster, value, &pass, &nozzle);
            ASSERT_EQ(got, plainFound) << "table " << k << " search " << q;
            if (got >= 0) {
                ++found;
                ASSERT_EQ(nozzle, plainNozzle) << "table " << k << " search " << q;
                ASSERT_EQ(pass, plainPass) << "table " << k << " search " << q;
            }
            for (std::size_t e = 0; e < table.size(); ++e) {
                ASSERT_EQ(table[e].first, plainTable[e].first)
                    << "table " << k << " search " << q << " entry " << e;
                ASSERT_EQ(table[e].last, plainTable[e].last)
                    << "table " << k << " search " << q << " entry " << e;
            }
        }
        for (std::size_t e = 0; e < table.size(); ++e)
            emptied += before[e].first != before[e].last && table[e].first == table[e].last;
    }
    EXPECT_GT(found, 1000);
    EXPECT_GT(emptied, 1000);
}

} // namespace

namespace {

using namespace weavetest;

// A footer pass with a dummy-pass record: each of its printing nozzles that a pass of the role-4 layer
// covers (on its pitch grid within a head's reach, above it as well) takes that layer's POL number from
// the last such pass, and the last pass covering a printing nozzle sets the kept end, its step and the
// table's POL pass. Checked table by table against the walk over every pass of the layer, over a tall
// head's overlapping passes and seeded random logics.
TEST(WeaveSchedule, DummyRecordFooterTablesTakeTheLastRole4PassCoveringEachNozzle)
{
    struct Case
    {
        std::string name;
        int pitch, mode;
        std::string footerFeeds, feeds, ranges, pol;
    };
    std::vector<Case> cases = {
        {"overlapping passes of a tall head", 1, 255, "[1]", "[1]", "[[0, 24]]", "[3]"},
        {"moving ranges at pitch 2", 2, 40, "[2]", "[1, 2, 3]", "[[0, 10], [14, 32], [4, 20]]", "[1, 2, 3]"},
    };
    std::mt19937 rng(17);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int k = 0; k < 60; ++k) {
        const int steps = pick(1, 3);
        std::string feeds = "[", ranges = "[", pol = "[";
        for (int i = 0; i < steps; ++i) {
            const int first = pick(0, 31), last = pick(first, 32);
            feeds += (i ? ", " : "") + std::to_string(pick(1, 6));
            ranges +=
                std::string(i ? ", " : "") + "[" + std::to_string(first) + ", " + std::to_string(last) + "]";
            pol += (i ? ", " : "") + std::to_string(pick(0, 5));
        }
        cases.push_back({"seed 17 logic " + std::to_string(k), pick(1, 2), pick(2, 255),
                         "[" + std::to_string(pick(1, 4)) + "]", feeds + "]", ranges + "]", pol + "]"});
    }
    int checked = 0, covered = 0;
    for (const Case& c : cases) {
        const std::string logic = R"("nozzle_pitch": )" + std::to_string(c.pitch) +
                                  R"(, "pattern_a": [[1], [0], [0], [0]], "layers": [
            {"kind": 1, "start": 0, "end": -33, "feeds": [1], "ranges": [[0, 32]], "list_1": [1]},
            {"kind": 3, "start": 1, "end": -33, "feeds": [1], "ranges": [[0, 2]], "pol": [1], "list_1": [1]},
            {"kind": 5, "start": 0, "end": 100000, "feeds": [1], "ranges": [[0, 32]], "list_1": [1]},
            {"kind": 2, "start": -32, "end": -1, "feeds": )" +
                                  c.footerFeeds + R"(, "ranges": [[0, 32]]},
            {"kind": 4, "start": -60, "end": -33, "feeds": )" +
                                  c.feeds + R"(, "ranges": )" + c.ranges + R"(, "pol": )" + c.pol + "}]";
        const std::string unit =
            R"(, "source_flags": [32], "dummy_pass_mode": )" + std::to_string(c.mode) +
            R"(, "entries": [{"flags": 32, "values": [85]}, {"flags": 32, "values": [85]}],
            "mask_index_table": [0, 1])";
        Engine e(EngineModel(logic, unit, R"("nozzles": [32])"));
        const bool random = c.name.rfind("seed", 0) == 0;
        std::int32_t vpos = 0;
        if (!Scheduled(e, random, 200, &vpos, c.name))
            continue;
        wl::MLES_WL_LOGIC& s = e.mle->schedule;
        ASSERT_TRUE(s.dummy.present) << c.name;
        if (random && s.count[wl::MLE_C5] < 2)
            continue;
        if (!random) {
            ASSERT_GT(s.count[wl::MLE_C5], 10) << c.name;
        }
        ++checked;
        const std::int64_t P = s.logic->nozzle_pitch, max = s.max_nozzle;
        auto mod = [](std::int64_t a, std::int64_t n) { return (a % n + n) % n; };
        const wl::MLES_LAYER_WORK* z = nullptr;
        for (const wl::MLES_LAYER_WORK& y : s.layers)
            if (y.kind == 4)
                z = &y;
        ASSERT_NE(z, nullptr);
        std::int32_t c5 = 0;
        for (int section = 0; section < wl::MLE_C5; ++section)
            c5 += s.count[section];
        for (std::int32_t p = c5; p < c5 + s.count[wl::MLE_C5]; ++p) {
            const wl::MLES_FOOTER_ENTRY f = s.footer[static_cast<std::size_t>(p - c5)];
            s.dummy.kept_end = -7;
            s.dummy.kept_step = -7;
            ASSERT_EQ(wl::MLE_DescribePass(e.mle, p, &vpos), 0) << c.name << " pass " << p;
            const wl::MLES_VIRTUAL_HEAD& h = e.mle->head;
            const std::int64_t pos = h.position, from = std::max<std::int64_t>(f.first, 0),
                               to = std::min<std::int64_t>(f.last, max);
            std::vector<std::int16_t> pol(static_cast<std::size_t>(max), -1);
            std::int64_t last = -1, keptEnd = -7, keptStep = -7;
            std::int64_t at = z->start_position;
            for (std::int64_t j = 0; at <= std::min<std::int64_t>(z->end_position, pos + max * P);
                 at += z->feed[mod(z->phase + j, z->step_num)], ++j) {
                if (at < pos - max * P || mod(at - pos, P) != 0)
                    continue;
                const std::int64_t d = (at - pos) / P;
                const int step = static_cast<int>(mod(z->phase + j, z->step_num));
                const wl::MLES_NOZZLE_RANGE& r = z->nozzle_range[step];
                const std::int64_t a = std::max<std::int64_t>({r.first + d, from, 0}),
                                   b = std::min<std::int64_t>({r.last + d, to, max});
                if (a >= b)
                    continue;
                for (std::int64_t n = a; n < b; ++n)
                    pol[n] = z->pol_no[step];
                last = j;
                keptEnd = std::min<std::int64_t>(r.last + d, max);
                keptStep = step;
            }
            covered += last >= 0;
            ASSERT_EQ(h.pol_pass_no[1], last < 0 ? -1 : last) << c.name << " pass " << p;
            ASSERT_EQ(s.dummy.kept_end, keptEnd) << c.name << " pass " << p;
            ASSERT_EQ(s.dummy.kept_step, keptStep) << c.name << " pass " << p;
            for (std::int64_t n = from; n < to; ++n)
                ASSERT_EQ(h.pol[n], pol[n]) << c.name << " pass " << p << " nozzle " << n;
        }
    }
    EXPECT_GE(checked, 30);
    EXPECT_GT(covered, 300);
}

} // namespace

namespace {

using namespace weavetest;

// A head table's nozzle arrays and the nozzles written, for the POL-priority walks below.
struct PriorityArrays
{
    std::vector<std::uint8_t> state;
    std::vector<std::int32_t> index;
    std::vector<std::int16_t> head, pol;
    std::int64_t lo = 0, hi = 0; // written, [lo, hi); empty when lo >= hi

    wl::sched::PriorityTable Table()
    {
        return {state.data(), index.data(), head.data(), pol.data(), static_cast<std::int64_t>(state.size())};
    }
};

// The walk over every pass in turn: each marks its range, then clears the states 2 left of it and 3
// right of it that its other range holds.
void PlainPriority(const std::vector<wl::sched::PriorityPass>& passes, std::uint8_t m, std::int16_t head,
                   PriorityArrays& t)
{
    const auto N = static_cast<std::int64_t>(t.state.size());
    t.lo = N;
    t.hi = 0;
    auto set = [&](std::int64_t n, std::uint8_t v, std::int64_t index, std::int16_t h, std::int16_t pol) {
        t.state[n] = v;
        t.index[n] = static_cast<std::int32_t>(index);
        t.head[n] = h;
        t.pol[n] = pol;
        t.lo = std::min(t.lo, n);
        t.hi = std::max(t.hi, n + 1);
    };
    for (const wl::sched::PriorityPass& p : passes) {
        for (std::int64_t n = std::max<std::int64_t>(p.first, 0); n < std::min(p.last, N); ++n)
            set(n, m, n - p.first, head, p.pol);
        for (std::int64_t n = std::max<std::int64_t>(p.left, 0); n < std::min(p.first, N); ++n)
            if (t.state[n] == 2)
                set(n, 0, 0, 0, -1);
        for (std::int64_t n = std::max<std::int64_t>(p.last, 0); n < std::min(p.right, N); ++n)
            if (t.state[n] == 3)
                set(n, 0, 0, 0, -1);
    }
}

// The bounded walk takes the passes last first, each nozzle once per mark and clear: it leaves every
// nozzle's state, index, head and POL number and the nozzles written as the walk over every pass in turn
// does, where a later pass's clear ends an earlier mark, an earlier pass's clear leaves a later mark, the
// last mark sets the index and POL number, and states 2 and 3 left from before are cleared each on its
// side. Fixed tables, then 60 seeded random pass lists each over seeded random states before the walk.
TEST(WeaveSchedule, PriorityMarksMatchTheWalkOverEveryPassInTurn)
{
    struct Case
    {
        std::string name;
        std::uint8_t m;
        std::string before; // states before the walk, one digit a nozzle
        std::vector<wl::sched::PriorityPass> passes;
        std::string after;
    };
    const std::vector<Case> fixed = {
        {"a later pass clears the earlier mark left of it",
         2,
         "0000000000",
         {{2, 6, 2, 6, 1}, {6, 9, 3, 9, 2}},
         "0020002220"},
        {"an earlier pass's clear leaves the later mark",
         2,
         "0000000000",
         {{3, 5, 0, 5, 1}, {0, 3, 0, 3, 2}},
         "2222200000"},
        {"the later mark stands over the earlier and clears beside it",
         3,
         "0000000000",
         {{2, 8, 2, 8, 1}, {0, 4, 0, 6, 2}},
         "3333003300"},
        {"a later pass clears the earlier mark right of it",
         3,
         "0000000000",
         {{4, 9, 4, 9, 1}, {0, 3, 0, 7, 2}},
         "3330000330"},
        {"states left from before, cleared on their side only",
         2,
         "2323232323",
         {{4, 6, 0, 10, 5}},
         "0303222020"},
        {"ranges past the head's ends",
         3,
         "1111111111",
         {{-4, 2, -9, 12, 1}, {8, 14, -3, 20, 2}},
         "3311111133"},
        {"no pass", 2, "2301230123", {}, "2301230123"},
    };
    auto fill = [](PriorityArrays& t, const std::string& states, std::mt19937* rng) {
        const std::size_t N = states.size();
        t.state.assign(N, 0);
        t.index.assign(N, 0);
        t.head.assign(N, 0);
        t.pol.assign(N, -1);
        for (std::size_t n = 0; n < N; ++n) {
            t.state[n] = static_cast<std::uint8_t>(states[n] - '0');
            if (t.state[n] != 0) {
                const int v = rng ? std::uniform_int_distribution<int>(0, 99)(*rng) : static_cast<int>(n);
                t.index[n] = v;
                t.head[n] = static_cast<std::int16_t>(v % 3);
                t.pol[n] = static_cast<std::int16_t>(v % 7);
            }
        }
    };
    auto compare = [](const PriorityArrays& got, const PriorityArrays& want, const std::string& name) {
        for (std::size_t n = 0; n < want.state.size(); ++n) {
            ASSERT_EQ(int(got.state[n]), int(want.state[n])) << name << " nozzle " << n;
            ASSERT_EQ(got.index[n], want.index[n]) << name << " nozzle " << n;
            ASSERT_EQ(got.head[n], want.head[n]) << name << " nozzle " << n;
            ASSERT_EQ(got.pol[n], want.pol[n]) << name << " nozzle " << n;
        }
        ASSERT_EQ(got.lo < got.hi, want.lo < want.hi) << name;
        if (want.lo < want.hi) {
            ASSERT_EQ(got.lo, want.lo) << name;
            ASSERT_EQ(got.hi, want.hi) << name;
        }
    };
    auto run = [](const std::vector<wl::sched::PriorityPass>& passes, std::uint8_t m, PriorityArrays& t) {
        const auto [lo, hi] = wl::sched::ApplyPriority(passes, m, 4, t.Table());
        t.lo = lo;
        t.hi = hi;
    };
    for (const Case& c : fixed) {
        PriorityArrays bounded, plain;
        fill(bounded, c.before, nullptr);
        fill(plain, c.before, nullptr);
        run(c.passes, c.m, bounded);
        PlainPriority(c.passes, c.m, 4, plain);
        std::string after;
        for (std::uint8_t v : bounded.state)
            after += static_cast<char>('0' + v);
        EXPECT_EQ(after, c.after) << c.name;
        compare(bounded, plain, c.name);
    }
    std::mt19937 rng(19);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    int laterCleared = 0, beforeCleared = 0, kept = 0;
    for (int k = 0; k < 60; ++k) {
        const int N = pick(1, 48);
        std::vector<wl::sched::PriorityPass> passes(static_cast<std::size_t>(pick(1, 16)));
        for (wl::sched::PriorityPass& p : passes) {
            p.first = pick(-8, N + 4);
            p.last = p.first + pick(1, N);
            p.left = p.first - pick(-2, 12);
            p.right = p.last + pick(-2, 12);
            p.pol = static_cast<std::int16_t>(pick(0, 9));
        }
        const auto m = static_cast<std::uint8_t>(pick(2, 3));
        for (int q = 0; q < 20; ++q) {
            const std::string name = "seed 19 passes " + std::to_string(k) + " states " + std::to_string(q);
            std::string before;
            for (int n = 0; n < N; ++n)
                before += "0012233345"[pick(0, 9)];
            PriorityArrays bounded, plain;
            fill(bounded, before, &rng);
            plain = bounded;
            run(passes, m, bounded);
            PlainPriority(passes, m, 4, plain);
            compare(bounded, plain, name);
            // Which nozzles the walk cleared: its own marks, or states from before.
            for (int n = 0; n < N; ++n) {
                const bool marked = std::any_of(passes.begin(), passes.end(),
                                                [&](const auto& p) { return p.first <= n && n < p.last; });
                if (plain.state[n] == 0 && marked)
                    ++laterCleared;
                else if (plain.state[n] == 0 && before[n] != '0')
                    ++beforeCleared;
                else if (plain.state[n] == m && marked)
                    ++kept;
            }
        }
    }
    EXPECT_GT(laterCleared, 1000);
    EXPECT_GT(beforeCleared, 200);
    EXPECT_GT(kept, 2000);
}

} // namespace

namespace {

using namespace weavetest;

// The largest head the model reader takes, 3,000 nozzles at pitch 1, everything fed 1: each of the
// 3,000 footer tables meets up to 3,000 normal passes whose priority range spans most of the head. Each
// pass marks nozzles 1,500-2,994 of its range and clears the state-2 nozzles of the second-part layer's
// range below them: only the last pass's marks stand, a run of its range's width counted from its first
// nozzle, and no state 2 is left below it.
TEST(WeaveSchedule, TallHeadPriorityLayerKeepsOnlyItsLastPassMarks)
{
    const std::string logic = R"("nozzle_pitch": 1, "pattern_a": [[1], [0], [0], [0]], "layers": [
        {"kind": 1, "start": 0, "end": -3001, "feeds": [1], "ranges": [[0, 3000]], "list_1": [1]},
        {"kind": 3, "start": 1, "end": -3001, "feeds": [1], "ranges": [[0, 2]], "pol": [1], "list_1": [1]},
        {"kind": 5, "start": 0, "end": 100000, "feeds": [1], "ranges": [[0, 3000]], "list_1": [1]},
        {"kind": 2, "start": -3000, "end": -1, "feeds": [1], "ranges": [[0, 3000]]},
        {"kind": 4, "start": 0, "end": -3001, "feeds": [1], "ranges": [[0, 3000]], "pol": [1], "list_1": [1]},
        {"kind": 14, "start": 0, "end": 100000, "feeds": [1], "ranges": [[1500, 2995]], "pol": [2], "list_1": [1]}])";
    Engine e(EngineModel(logic, "", R"("nozzles": [3000])"));
    ASSERT_EQ(e.code, 0);
    std::int32_t vpos = 0;
    ASSERT_TRUE(StartPage(e.mle, 9000, &vpos));
    const wl::MLES_WL_LOGIC& s = e.mle->schedule;
    ASSERT_EQ(s.count[wl::MLE_C5], 3000);
    std::int32_t c5 = 0;
    for (int section = 0; section < wl::MLE_C5; ++section)
        c5 += s.count[section];
    int marked = 0, clearedBelow = 0;
    for (std::int32_t p = c5; p < c5 + s.count[wl::MLE_C5]; ++p) {
        ASSERT_EQ(wl::MLE_DescribePass(e.mle, p, &vpos), 0) << p;
        const wl::MLES_VIRTUAL_HEAD& h = e.mle->head;
        std::int64_t a = -1, b = -1;
        for (std::int64_t n = 0; n < 3000; ++n) {
            if (h.pol[n] != 2)
                continue;
            if (a < 0)
                a = n;
            ASSERT_EQ(b < 0 ? n : b, n) << "pass " << p << " nozzle " << n << ": one run";
            b = n + 1;
        }
        if (a < 0)
            continue;
        ++marked;
        // The last pass's first nozzle: above the head where its range is cut there.
        const std::int64_t first = b < 3000 ? b - 1495 : a;
        ASSERT_EQ(a, std::max<std::int64_t>(first, 0)) << "pass " << p;
        for (std::int64_t n = a; n < b; ++n) {
            ASSERT_EQ(h.state[n], 2) << "pass " << p << " nozzle " << n;
            ASSERT_EQ(h.index[n], n - first) << "pass " << p << " nozzle " << n;
        }
        for (std::int64_t n = 0; n < a; ++n)
            ASSERT_NE(h.state[n], 2) << "pass " << p << " nozzle " << n;
        clearedBelow += a > 0;
    }
    EXPECT_GT(marked, 2000);
    EXPECT_GT(clearedBelow, 1000);
}

} // namespace
