// Time-saving steps taken only where they pay: on plausible white/colour models and recorded cases, the
// page with blank skipping and head switching on draws no more passes than with them off (fewer where a
// monochrome stretch can be printed by a column fed further), prints every raster once per ink with the
// steps-off page's dots, and sends no colour/monochrome selection that no pass follows.
#include "CaseRecord.h"
#include "StepPages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using wltest::CombinationCase;
using wltest::PageRun;

// What the page with the steps on does against the same page with them off.
struct Compared
{
    std::string faults;           // "" when both print and the steps-on page prints every raster once, as the
                                  // steps-off page does
    std::int64_t on = 0, off = 0; // the passes each draws (the engine's count)
    wltest::PrintedPage printed;  // the steps-on page as read
};

Compared Compare(CombinationCase k, const std::string& offJson, int perRecord = 1)
{
    Compared c;
    k.perRecord = perRecord;
    const PageRun on = wltest::WeavePage(k.json, k, k.page, k.length);
    const PageRun off = wltest::WeavePage(offJson, k, k.page, k.length);
    if (!on.fault.empty() || on.code != 0 || !off.fault.empty() || off.code != 0) {
        c.faults = "steps on: " + on.fault + std::to_string(on.code) + ", off: " + off.fault +
                   std::to_string(off.code);
        return c;
    }
    // Each stream read once (the reading is most of the check's time).
    c.printed = wltest::ReadWith(on.chunks, k.read);
    const wltest::PrintedPage plain = wltest::ReadWith(off.chunks, wltest::WithoutSwitching(k.read));
    c.faults = wltest::PrintFaults(c.printed, k.page, k.read) +
               wltest::DotDifferences(wltest::Trimmed(c.printed), wltest::Trimmed(plain));
    c.on = on.steps.passes;
    c.off = off.steps.passes;
    return c;
}

// Selections in a row with no vertical move (no pass) between them.
int SelectionsWithoutAPass(const wltest::PrintedPage& p)
{
    int count = 0;
    for (std::size_t s = 1; s < p.selections.size(); ++s) {
        const auto moved = std::find_if(p.moveChunks.begin(), p.moveChunks.end(), [&](std::size_t at) {
            return at > p.selections[s - 1].chunk && at < p.selections[s].chunk;
        });
        count += moved == p.moveChunks.end() ? 1 : 0;
    }
    return count;
}

// The two plausible models, white lettering and motifs, 2,000 to 12,000 lines: never more passes than
// with the steps off; the overlapping weave, whose monochrome column is fed the whole head, prints the
// lettering page's long white stretch in fewer.
TEST(StepsPay, PlausiblePagesDrawNoMorePassesThanWithTheStepsOff)
{
    for (wltest::WhiteModel m : {wltest::WhiteModel::Overlap, wltest::WhiteModel::Band})
        for (wltest::WhitePage p : {wltest::WhitePage::Lettering, wltest::WhitePage::Motifs})
            for (std::int32_t lines : {2000, 5000, 12000}) {
                const CombinationCase k = wltest::WhitePageCase(m, p, lines, 1);
                const Compared c = Compare(k, wltest::SwitchesOff(k.json));
                const std::string what =
                    std::string(m == wltest::WhiteModel::Overlap ? "overlap " : "band ") +
                    wltest::WhitePageName(p) + " " + std::to_string(lines);
                EXPECT_EQ(c.faults, "") << what;
                EXPECT_LE(c.on, c.off) << what;
                if (m == wltest::WhiteModel::Overlap && p == wltest::WhitePage::Lettering) {
                    EXPECT_LT(c.on, c.off) << what;
                }
                EXPECT_EQ(SelectionsWithoutAPass(c.printed), 0) << what;
            }
}

// Recorded cases: a switch period of one pass on a model whose column uses the colour logic (no pass to
// gain: the switch was made and undone before any pass, twice, and cost two passes), and a POL-mask model
// with 85-line monochrome stretches over 3,000 lines. Each prints every raster once with the steps-off
// page's dots, in no more passes.
TEST(StepsPay, RecordedCasesPrintWholeInNoMorePasses)
{
    for (const char* name : {"toggle_p1", "slow_pol3000"}) {
        const wltest::StepCase s = wltest::LoadStepCase(name);
        const Compared c = Compare(s.k, s.off, s.perRecord);
        EXPECT_EQ(c.faults, "") << name;
        EXPECT_LE(c.on, c.off) << name;
        EXPECT_EQ(SelectionsWithoutAPass(c.printed), 0) << name;
    }
}

} // namespace

namespace {

// A handover to colour is judged with the lines read when colour comes back: generator seed 21527 (a
// 360-nozzle overlapping weave, its column fed the whole head, continuous paper, a ring of 548 lines) found
// the colour line while the column's schedule, built for the sheet, ended before the switch period colour
// would come back at; the trial read no lines for it and let a restart 2,300 lines above the lines then in
// through, and the page failed with 408. Past the schedule's end on an open page the handover is not taken;
// the page prints whole, switching to the column.
TEST(StepsPay, HandoverJudgedWithTheLinesReadWhenColourComesBack)
{
    const CombinationCase k = wltest::RecordedCase("found/seed-21527.case");
    const wltest::CaseResult r = wltest::Run(k);
    EXPECT_EQ(r.fault, "") << k.summary;
    EXPECT_EQ(r.refused, 0);
    EXPECT_GT(r.steps.taken[wl::ICM_STEP_MONO], 0);
    EXPECT_EQ(r.steps.forced[wl::ICM_STEP_COLOUR], 0);
}

} // namespace

namespace {

// The recorded directed cases print whole, not refused, in no more passes than with the steps off.
void DirectedCasesPrintWholeInNoMorePasses(const std::vector<unsigned>& seeds)
{
    for (unsigned seed : seeds) {
        const CombinationCase k = wltest::RecordedCase("found/directed-" + std::to_string(seed) + ".case");
        const wltest::CaseResult r = wltest::Run(k);
        EXPECT_EQ(r.fault, "") << seed;
        EXPECT_EQ(r.refused, 0) << seed;
        EXPECT_GT(r.passesOff, 0) << seed;
        EXPECT_LE(r.passesOn, r.passesOff) << seed;
    }
}

// Continuous pages that end short of their sheet (directed seeds 4839, 6261 and 9421: the caller gives 75,
// 586 and 124 lines of sheets of 102, 281 and 119): once the page has ended the engine reads the rest of
// the sheet in blank, a line at a time, drawing passes between. A jump judged then took the lines not read
// in yet to have data, as if more could come, and was taken where its passes came to fewer; on the lines
// as they are (blank) it drew one or two more. Once the page has ended, the lines still to be read in are
// blank to the judgement: each page prints whole in no more passes than with the steps off.
TEST(StepsPay, LinesStillToBeReadOnAnEndedPageAreBlank)
{
    DirectedCasesPrintWholeInNoMorePasses({4839u, 6261u, 9421u});
}

// Switches planned before their colour line was in, on overlapping weaves whose column is fed the whole
// head, with auto bottom on continuous paper (directed seeds 179, 2429). On 179 the colour line came in and
// the plan, weighed again, was set against colour printing's passes uncut, but the colour passes drawn since
// the plan had been cut at the stretch: dropping it restarted colour (a pass more), as keeping it would not
// have. On 2429 no colour line came (the page ended), the plan stayed a bet to its end and the column
// printed the stretch's last lines in a pass the colour passes, uncut, would have spared. A plan is weighed
// against colour printing going on as it would where the plan is dropped (uncut, or restarted), and weighed
// again when the page ends with no colour line in. On 2844 (a fixed-transport weave, no line with data to
// come) the plan weighed again drew as many passes as colour printing on and was kept: the switch drew a
// pass more. A plan weighed again stays only where it draws fewer. Each page prints whole in no more passes
// than with the steps off.
TEST(StepsPay, PlanWeighedAgainstHowColourPrintingGoesOn)
{
    DirectedCasesPrintWholeInNoMorePasses({179u, 2429u, 2844u});
}

// Colour handed back from the column on overlapping weaves whose column is fed the whole head (directed
// seeds 7965, 9074): colour restarted where the head stood, in another phase than colour printing on, and
// drew a pass more at the page end than the steps-off page. Colour restarts a feed cycle's lines away from
// its logic's shift before the switch where that prints in no more passes: past the handover its passes
// are the steps-off page's.
TEST(StepsPay, ColourComesBackInPhaseWithColourPrintingOn)
{
    DirectedCasesPrintWholeInNoMorePasses({7965u, 9074u});
}

// A switch to the column on an overlapping weave with auto bottom on continuous paper (directed seed 8020):
// the switch was weighed with the column's passes to the page end, but once the page ended the auto-lower
// schedule took over from the column (sound, in four passes where the column drew two), and the page drew
// a pass more than with the steps off. The auto-lower schedule takes over from a page's steps only where it
// draws no more passes than the schedule in use: the page prints whole in fewer passes.
TEST(StepsPay, AutoLowerScheduleTakesOverWhereItDrawsNoMorePasses)
{
    DirectedCasesPrintWholeInNoMorePasses({8020u});
}

} // namespace
