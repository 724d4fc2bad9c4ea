// Blank skipping's jump checks keep what they found (the passes the schedule in use draws declining a jump,
// the restarts found unsound) from one check to the next only while nothing they read has changed: a
// restart found unsound is judged again once lines come in or a pass prints.
#include "CaseRecord.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using wltest::CombinationCase;

struct SparsePage
{
    std::int32_t length; // lines
    std::int32_t gap;    // lines from one data line to the next, at least
    std::int32_t spread; // and up to this many more, drawn
    unsigned seed;
};

// A logic that draws many passes a line (one nozzle at pitch 2, eight overlap planes, fed a line every eight
// passes: the recorded model of steps-r408_min) checks a jump at each of a line's passes, mostly with nothing
// changed. Sparse pages whose data lines come and go between the checks: each prints every raster once with
// the dots of the steps-off page (its stream where no jump is taken) and, where the checks could see the
// lines, in no more passes.
TEST(PassWeaveKeptJumpChecks, SparsePagesOnALogicOfManyPassesALine)
{
    const CombinationCase found = wltest::RecordedCase("found/steps-r408_min.case");
    const std::size_t width = static_cast<std::size_t>(found.read.inks) * found.read.hSize;
    ASSERT_GT(width, 0u);
    // A data line every 9 lines (the benchmark's page), lines close together (the drawn passes print between
    // the checks), long blank stretches, a page shorter than the window.
    const SparsePage pages[] = {
        {130, 9, 0, 1}, {200, 2, 3, 2}, {260, 5, 40, 3}, {180, 1, 12, 4}, {40, 7, 7, 5}};
    std::int64_t declined = 0;
    for (const SparsePage& p : pages) {
        CombinationCase k = found;
        k.length = std::min(p.length, found.length);
        k.page.assign(static_cast<std::size_t>(k.length) * width, 0);
        std::mt19937 rng(p.seed);
        for (std::int32_t line = static_cast<std::int32_t>(rng() % 8); line < k.length;
             line += p.gap + (p.spread > 0 ? static_cast<std::int32_t>(rng() % (p.spread + 1)) : 0))
            k.page[static_cast<std::size_t>(line) * width + rng() % width] =
                static_cast<std::uint8_t>(rng() | 0x81);
        const std::string name = std::to_string(k.length) + " lines, seed " + std::to_string(p.seed);
        const wltest::CaseResult r = wltest::Run(k);
        EXPECT_EQ(r.fault, "") << name;
        EXPECT_EQ(r.refused, 0) << name;
        EXPECT_FALSE(r.moreSeen) << name << ": " << r.passesOn << " passes against " << r.passesOff;
        declined += r.steps.declined[wl::ICM_STEP_JUMP];
    }
    // The jumps were checked, pass after pass.
    EXPECT_GT(declined, 100);
}

// Sparse pages on recorded models where a jump pays only as judged with the page as it stands: the
// restarts tried at the page top are unsound while the lines further down are not in, and are judged again
// as they come in (plan-past-page-end: twelve nozzles, a blank-skip window of 22 lines, auto bottom,
// continuous paper); the passes declining a jump are counted again once a pass has printed (directed-168641:
// a band of eight nozzles with head switching, a window of 17 lines). Each page prints in fewer passes than
// with the steps off (with a verdict or a count kept past a change, as many).
struct DottedPage
{
    const char* model;
    std::int32_t length;
    std::vector<std::array<int, 3>> dots; // line, byte of the line (ink x bytes an ink + byte), value
};

TEST(PassWeaveKeptJumpChecks, JudgedAgainAsThePageChanges)
{
    const DottedPage pages[] = {
        {"plan-past-page-end",
         122,
         {{8, 1, 237},
          {25, 8, 185},
          {25, 11, 239},
          {25, 14, 199},
          {42, 8, 59},
          {86, 3, 155},
          {103, 4, 13},
          {103, 13, 105},
          {121, 14, 115}}},
        {"directed-168641",
         139,
         {{1, 2, 81},
          {1, 3, 1},
          {35, 6, 179},
          {35, 9, 179},
          {43, 2, 207},
          {43, 7, 111},
          {43, 8, 19},
          {51, 2, 67},
          {59, 4, 163},
          {67, 3, 189},
          {67, 6, 145},
          {75, 3, 161},
          {75, 9, 65},
          {103, 4, 91},
          {111, 2, 255},
          {111, 4, 73},
          {111, 6, 217},
          {119, 5, 171},
          {119, 8, 15}}},
    };
    for (const DottedPage& p : pages) {
        CombinationCase k = wltest::RecordedCase(std::string("found/") + p.model + ".case");
        const std::size_t width = static_cast<std::size_t>(k.read.inks) * k.read.hSize;
        ASSERT_LE(p.length, k.length) << p.model;
        k.length = p.length;
        k.page.assign(static_cast<std::size_t>(k.length) * width, 0);
        for (const auto& [line, at, value] : p.dots) {
            ASSERT_LT(static_cast<std::size_t>(at), width) << p.model;
            k.page[static_cast<std::size_t>(line) * width + static_cast<std::size_t>(at)] =
                static_cast<std::uint8_t>(value);
        }
        const wltest::CaseResult r = wltest::Run(k);
        EXPECT_EQ(r.fault, "") << p.model;
        EXPECT_EQ(r.refused, 0) << p.model;
        EXPECT_GT(r.steps.taken[wl::ICM_STEP_JUMP], 0) << p.model;
        EXPECT_LT(r.passesOn, r.passesOff) << p.model;
    }
}

} // namespace
