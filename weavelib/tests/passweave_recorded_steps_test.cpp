// Recorded pages of head switching with a switch record naming several inks, and of blank skipping and
// head switching together: each prints every raster once, answering 0, with the dots of the same page
// woven with both switches off, and no switch is forced.
#include "CaseRecord.h"

#include <gtest/gtest.h>

#include <string>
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
    const CombinationCase found = StepsCase("mono2_250");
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
    const CombinationCase found = StepsCase("mono2_250");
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

// Blank skipping with head switching on logics whose rasters take many passes (a band of one nozzle at pitch
// 2 with eight overlap planes, 401 lines, colour at line 296 alone; four heads with eight planes on
// continuous paper, 33 lines): blank skipping's advances over blank passes counted towards the bound of steps
// a page may take, a bound in lines, although advances only move the schedule on pass by pass. Past it every
// step was declined, also the return to colour of the column the page had switched to, which printed on to
// its end; the return forced there restarted colour at lines the ring had dropped (408), or moved the paper
// back 35 rasters. Advances do not count towards the bound. The recorded pages, then the first model with its
// colour line near the end of a page of 150 lines (the bound was passed from about 120 lines on).
TEST(PassWeaveTogether, AdvancesDoNotUseUpTheSteps)
{
    for (const char* name : {"r408_min", "back1"}) {
        const wltest::CaseResult r = ExpectPrintsWhole(StepsCase(name), name);
        EXPECT_GT(r.steps.taken[wl::ICM_STEP_COLOUR], 0) << name;
    }
    const CombinationCase found = StepsCase("r408_min");
    ExpectPrintsWhole(LinesMoved(found, 150, {{296, 148}}), "150 lines");
}

} // namespace
