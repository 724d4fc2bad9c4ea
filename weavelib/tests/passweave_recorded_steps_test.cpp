// Recorded pages of head switching with a switch record naming several inks, and of blank skipping and
// head switching together: each prints every raster once, answering 0, with the dots of the same page
// woven with both switches off, and no switch is forced.
#include "CaseRecord.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

using wltest::CombinationCase;

CombinationCase StepsCase(const std::string& name)
{
    return wltest::RecordedCase("found/steps-" + name + ".case");
}

wltest::CaseResult ExpectPrintsWhole(const CombinationCase& k, const std::string& name)
{
    const wltest::CaseResult r = wltest::Run(k);
    EXPECT_EQ(r.fault, "") << name;
    EXPECT_EQ(r.refused, 0) << name;
    EXPECT_EQ(r.steps.forced[wl::ICM_STEP_MONO] + r.steps.forced[wl::ICM_STEP_COLOUR], 0) << name;
    return r;
}

// The model with its switch record naming `codes`.
std::string NamingCodes(std::string json, const std::vector<int>& codes)
{
    const std::string key = R"("bytes": )";
    const std::size_t at = json.find(key);
    EXPECT_NE(at, std::string::npos);
    json.replace(at + key.size(), json.find(']', at) + 1 - at - key.size(), wltest::IntList(codes));
    return json;
}

// A recorded model of one logic (id 1) with colour printed by a second logic (id 2) whose layer is
// `colour` in place of the column's `column`: a column fed no further than colour saves no pass and never
// switches, so the pages below print their stretches in the column only on such a model.
std::string ColourLogic(std::string json, const std::string& column, const std::string& colour)
{
    const std::size_t logic = json.find(R"({"id": 1, )");
    const std::size_t layer = json.find(column, logic);
    const std::size_t ids = json.find(R"("logic_ids": [[1, 1, 1]])");
    EXPECT_NE(logic, std::string::npos);
    EXPECT_NE(layer, std::string::npos) << column;
    EXPECT_NE(ids, std::string::npos);
    if (logic == std::string::npos || layer == std::string::npos || ids == std::string::npos)
        return json;
    const std::size_t end = json.find("]}", layer + column.size()) + 2;
    std::string second = json.substr(logic, end - logic);
    second.replace(second.find(column), column.size(), colour);
    second.replace(0, 9, R"({"id": 2,)");
    json.insert(end, ", " + second);
    json.replace(ids, 24, R"("logic_ids": [[2, 1, 2]])");
    return json;
}

// The recorded band model of 8 nozzles fed 8 (steps-mono2_250), colour printing with the first 4 fed 4.
std::string Mono2Model(const std::string& json)
{
    return ColourLogic(json, R"("feeds": [8], "ranges": [[0, 8]])", R"("feeds": [4], "ranges": [[0, 4]])");
}

// Switch records naming two inks (a band logic of 8 nozzles, two inks, the record naming codes 0 and 1; a
// footer logic with four inks at offsets, the record naming codes 1 and 3) and naming every page ink (a band
// logic at pitch 3): the column printed only the last named page ink's group, but a stretch holding another
// named ink's data was taken for monochrome: the page was refused with 250 where the same page with the
// switches off prints whole, or that ink's raster was lost (answer 0). Another named ink's data is colour to
// the switch.
TEST(PassWeaveNamedInks, RecordedPagesPrintWhole)
{
    for (const char* name : {"mono2_250", "mono2_250_gen", "lost_mono2"})
        ExpectPrintsWhole(StepsCase(name), name);
}

// The record naming both inks of the 8-nozzle band model, in either order, over pages whose inks come in
// either order (the last page ink named is the switching one): stretches of either ink alone, long and
// short, of both, and pages of one ink (no colour ink left: the column prints all of it where it switches).
// Every page prints whole, and the column prints where the switching ink stands alone long enough.
TEST(PassWeaveNamedInks, EveryInkButTheSwitchingOnesIsColour)
{
    CombinationCase found = StepsCase("mono2_250");
    found.json = Mono2Model(found.json);
    ASSERT_EQ(found.read.inks, 2);
    struct Stretch
    {
        std::int32_t from, to;
        std::vector<int> inks; // page inks
    };
    // Page ink 1 is the switching one (the later page ink named).
    const std::vector<std::vector<Stretch>> pages = {
        {{0, 40, {1}}, {40, 64, {0}}},
        {{0, 30, {0}}, {30, 64, {1}}},
        {{0, 20, {1}}, {20, 23, {0}}, {23, 64, {1}}},
        {{0, 24, {1}}, {24, 25, {0, 1}}, {25, 64, {1}}},
        {{0, 64, {0, 1}}},
        {{0, 64, {0}}},
        {{0, 64, {1}}},
        {{5, 50, {1}}, {50, 51, {0}}},
    };
    std::int64_t columns = 0;
    for (const std::vector<int>& record : {std::vector<int>{0, 1}, std::vector<int>{1, 0}})
        for (const std::vector<std::int8_t>& codes :
             {std::vector<std::int8_t>{0, 1}, std::vector<std::int8_t>{1, 0}})
            for (std::size_t p = 0; p < pages.size(); ++p) {
                CombinationCase k = found;
                k.json = NamingCodes(found.json, record);
                k.codes = codes;
                k.read.colours = {codes[0], codes[1]};
                k.length = 64;
                k.page.assign(static_cast<std::size_t>(k.length) * 2 * k.read.hSize, 0);
                for (const Stretch& s : pages[p])
                    wltest::FillInks(k.page, 2, k.read.hSize, s.from, s.to, s.inks,
                                     5 + static_cast<unsigned>(p));
                const std::string name = "record " + wltest::IntList(record) + " page codes " +
                                         std::to_string(codes[0]) + " " + std::to_string(codes[1]) +
                                         " page " + std::to_string(p);
                columns += ExpectPrintsWhole(k, name).steps.taken[wl::ICM_STEP_MONO];
            }
    EXPECT_GT(columns, 0);
}

// Pages of one ink the record names (the model's other named ink not on the page): no colour ink is left,
// and the page prints whole, the column printing every line once it switches.
TEST(PassWeaveNamedInks, OneNamedInkAlone)
{
    CombinationCase found = StepsCase("mono2_250");
    found.json = Mono2Model(found.json);
    for (std::int8_t code : {0, 1}) {
        CombinationCase k = found;
        k.codes = {code};
        k.read.inks = 1;
        k.read.colours = {code};
        k.length = 48;
        k.page.assign(static_cast<std::size_t>(k.length) * k.read.hSize, 0);
        wltest::FillInks(k.page, 1, k.read.hSize, 3, 45, {0}, 9);
        const wltest::CaseResult r = ExpectPrintsWhole(k, "code " + std::to_string(code));
        EXPECT_GT(r.steps.taken[wl::ICM_STEP_MONO], 0) << "code " << int{code};
    }
}

} // namespace

namespace {

using wltest::CombinationCase;

// The page's data lines copied to `to` (the rest blank), the page `length` lines long.
CombinationCase LinesMoved(const CombinationCase& k, std::int32_t length,
                           const std::vector<std::pair<std::int32_t, std::int32_t>>& moves)
{
    CombinationCase out = k;
    const std::size_t width = static_cast<std::size_t>(k.read.inks) * static_cast<std::size_t>(k.read.hSize);
    out.length = length;
    out.page.assign(static_cast<std::size_t>(length) * width, 0);
    for (const auto& [from, to] : moves)
        std::copy_n(k.page.begin() + static_cast<std::ptrdiff_t>(from * width), width,
                    out.page.begin() + static_cast<std::ptrdiff_t>(to * width));
    return out;
}

// Blank skipping and head switching together (a band logic of 4 nozzles at pitch 4 with four overlap planes
// starting 12 lines above a page of 22 lines, a switch period of 7 passes, colour at lines 0, 5, 11 and 21):
// a switch to the column was planned at the blank stretch from line 12, the colour passes cut there, and
// blank skipping, finding the cut passes blank, passed over them to the schedule's end. The switch, left
// for the next switch period, never came: the loop ends with the schedule, and raster 21 of both inks was
// lost (answer 0; either switch alone prints the page whole). A switch under way is made as soon as its
// schedule runs out, whether the last pass was drawn or passed over. The recorded page, then its model with
// the last colour line anywhere in the stretch, and the page a feed cycle longer.
TEST(PassWeaveTogether, SwitchUnderWayWhenAnAdvanceEndsTheSchedule)
{
    const CombinationCase found = StepsCase("lost_skip_switch");
    ExpectPrintsWhole(found, "recorded");
    for (std::int32_t length : {22, 26})
        for (std::int32_t last = 13; last < length; ++last)
            ExpectPrintsWhole(LinesMoved(found, length, {{0, 0}, {5, 5}, {11, 11}, {21, last}}),
                              "length " + std::to_string(length) + " last line " + std::to_string(last));
}

// The recorded model of steps-r408_min (one nozzle at pitch 2, eight overlap planes, fed a line every eight
// passes) with the monochrome column printing with two nozzles (fed 1 and 3 every eight passes): colour
// prints with the recorded logic (logic 2). A column fed no further than colour never switches.
std::string TwoNozzleColumn(std::string json)
{
    std::vector<int> feeds, planes;
    std::string ranges;
    for (int cycle = 0; cycle < 2; ++cycle)
        for (int plane = 0; plane < 8; ++plane) {
            feeds.push_back(plane < 7 ? 0 : 1 + 2 * cycle);
            planes.push_back(plane + 1);
            ranges += std::string(ranges.empty() ? "" : ", ") + "[0, 2]";
        }
    const auto replace = [&](std::size_t at, std::size_t size, const std::string& to) {
        EXPECT_NE(at, std::string::npos);
        if (at != std::string::npos)
            json.replace(at, size, to);
    };
    replace(json.find(R"("nozzles": [1])"), 14, R"("nozzles": [2])");
    const std::size_t logic = json.find(R"({"id": 1,)");
    const std::size_t layer = json.find(R"("feeds": )", logic);
    const std::size_t end = json.find("]}]}", layer);
    replace(layer, end == std::string::npos ? end : end + 1 - layer,
            R"("feeds": )" + wltest::IntList(feeds) + R"(, "ranges": [)" + ranges + R"(], "list_1": )" +
                wltest::IntList(planes));
    replace(json.find(R"("logic_ids": [[1, 1, 1]])"), 24, R"("logic_ids": [[2, 1, 2]])");
    return json;
}

// Blank skipping with head switching on logics whose rasters take many passes (a band of one nozzle at pitch
// 2 with eight overlap planes, 401 lines, colour at line 296 alone; four heads with eight planes on
// continuous paper, 33 lines): blank skipping's advances over blank passes counted towards the bound of steps
// a page may take, a bound in lines, although advances only move the schedule on pass by pass. Past it every
// step was declined, also the return to colour of the column the page had switched to, which printed on to
// its end; the return forced there restarted colour at lines the ring had dropped (408), or moved the paper
// back 35 rasters. Advances do not count towards the bound. The recorded pages (their columns print with
// colour's own feed: no switch pays there now), then the first model with a column of two nozzles over pages
// blank but for a 16-line stretch of the monochrome ink from line 180 or 200 and a colour line further down:
// the advances over the blank lines above and below the stretch pass the bound before the colour line, and
// colour comes back from the column by a sound return, none forced.
TEST(PassWeaveTogether, AdvancesDoNotUseUpTheSteps)
{
    for (const char* name : {"r408_min", "back1"})
        ExpectPrintsWhole(StepsCase(name), name);
    const CombinationCase found = StepsCase("r408_min");
    const std::size_t width = static_cast<std::size_t>(found.read.inks) * found.read.hSize;
    const auto colourLine = found.page.begin() + static_cast<std::ptrdiff_t>(296 * width);
    for (const auto& [mono, colour] : {std::pair{180, 390}, {200, 340}, {200, 390}}) {
        CombinationCase k = found;
        k.json = TwoNozzleColumn(found.json);
        std::fill(k.page.begin(), k.page.end(), 0);
        wltest::FillInks(k.page, found.read.inks, found.read.hSize, mono, mono + 16, {1}, 3);
        std::copy_n(colourLine, width, k.page.begin() + static_cast<std::ptrdiff_t>(colour * width));
        const std::string name =
            "stretch from " + std::to_string(mono) + ", colour at " + std::to_string(colour);
        const wltest::CaseResult r = ExpectPrintsWhole(k, name);
        EXPECT_GT(r.steps.taken[wl::ICM_STEP_MONO], 0) << name;
        EXPECT_GT(r.steps.taken[wl::ICM_STEP_COLOUR], 0) << name;
        EXPECT_GT(r.steps.taken[wl::ICM_STEP_ADVANCE], 4 * (found.length + 64)) << name;
    }
}

} // namespace
