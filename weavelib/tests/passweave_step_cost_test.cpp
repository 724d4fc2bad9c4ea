// Declined steps cost about what the steps-off page costs: where a cheap bound shows that no restart can
// pay, blank skipping builds and counts none, and the counts of the schedule in use keep what they walked
// past the lines in from one line to the next. The work is counted (head tables and schedules built), not
// timed; the stream is the steps-off page's.
#include "CaseRecord.h"
#include "StepPages.h"
#include "StepVerdict.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What one page drew and what it cost the scheduling engine.
struct Work
{
    std::int32_t code = -1;
    std::vector<wltest::Chunk> chunks;
    wl::ICMS_STEP_COUNTS steps;
    std::int64_t tables = 0;       // head tables built
    std::uint64_t builds = 0;      // schedules built
    std::int64_t switchWalked = 0; // passes the trials of switches to the column added
    std::int64_t spent = 0;        // the steps' work (ICM_StepSpent) ...
    std::int64_t allowance = 0;    // ... and the page's allowance, as the page ended
};

Work Weave(const std::string& json, const wltest::StepCase& c)
{
    Work w;
    wltest::PassWeaveJob job(wltest::BuildModel(json), c.k.read.hSize, c.k.length,
                             static_cast<std::int16_t>(c.k.read.inks), 0, c.k.paperSource);
    if (job.code != 0) {
        w.code = job.code;
        return w;
    }
    w.code = job.Page(c.k.page, c.k.codes, c.perRecord, c.k.read.left);
    w.chunks = job.rec.chunks;
    const auto* icm = static_cast<wl::ICM_INSTANCE_DEF*>(job.engine);
    w.steps = icm->main.steps;
    w.tables = icm->mle->head_tables;
    w.builds = icm->mle->schedule_builds;
    w.switchWalked = icm->main.ledger.switch_walked;
    w.spent = wl::ICM_StepSpent(icm);
    w.allowance = wl::ICM_StepAllowance(icm);
    return w;
}

// The steps-on page's print faults, and its dots where they differ from the steps-off page's ("" where it
// prints whole, as the steps-off page does).
std::string PrintedAsStepsOff(const wltest::StepCase& c, const Work& on, const Work& off)
{
    const wltest::PrintedPage printed = wltest::ReadWith(on.chunks, c.k.read);
    const wltest::PrintedPage plain = wltest::ReadWith(off.chunks, wltest::WithoutSwitching(c.k.read));
    return wltest::PrintFaults(printed, c.k.page, c.k.read) +
           wltest::DotDifferences(wltest::Trimmed(printed), wltest::Trimmed(plain));
}

// The page woven with the steps on and off: both answer 0, and the steps-on page prints the steps-off
// page's dots.
struct OnOff
{
    Work on, off;
};

OnOff WovenAsStepsOff(const wltest::StepCase& c)
{
    OnOff w{Weave(c.k.json, c), Weave(c.off, c)};
    EXPECT_EQ(w.on.code, 0);
    EXPECT_EQ(w.off.code, 0);
    if (w.on.code == 0 && w.off.code == 0) {
        EXPECT_EQ(PrintedAsStepsOff(c, w.on, w.off), "");
    }
    return w;
}

// The tally's whole-resource page of `seed` as a step case.
wltest::StepCase ReaderStepCase(unsigned seed)
{
    wltest::StepCase c;
    c.k = wltest::ReaderCase(seed);
    c.off = wltest::SwitchesOff(c.k.json);
    c.perRecord = c.k.perRecord;
    return c;
}

// A generator page (PassWeaveCombination.h; the survey's default family, or with `directed` its
// auto-bottom family) as a step case.
wltest::StepCase GeneratorCase(unsigned seed, bool directed = false)
{
    const std::vector<std::uint8_t> bytes = wltest::SeedBytes(seed, directed ? 512 : 160);
    wltest::Choices choices(bytes.data(), bytes.size());
    wltest::Focus focus;
    focus.autoBottomEnd = directed;
    wltest::StepCase c;
    c.k = wltest::DrawCase(choices, focus);
    c.off = wltest::SwitchesOff(c.k.json);
    c.perRecord = c.k.perRecord;
    return c;
}

// min_slow (one nozzle printing four planes by zero-feed repetition, continuous paper, a block of 7 lines
// with data every 21): every jump is declined, the units left to print needing as many passes as declining
// draws. Before the bound, each declined jump built a restart and counted it, and each count walked to the
// page end: head tables grew with the square of the page.
TEST(PassWeaveStepCost, DeclinedJumpsCostAboutTheStepsOffPage)
{
    for (const std::int32_t lines : {2000, 4200, 8400}) {
        SCOPED_TRACE("min_slow at " + std::to_string(lines) + " lines");
        const wltest::StepCase c = wltest::StepCaseAt("min_slow", lines, 21);
        const Work on = Weave(c.k.json, c);
        const Work off = Weave(c.off, c);
        ASSERT_EQ(on.code, 0);
        ASSERT_EQ(off.code, 0);
        EXPECT_TRUE(on.chunks == off.chunks) << "the steps-on page sends another stream";
        EXPECT_EQ(on.steps.taken[wl::ICM_STEP_JUMP], 0);
        EXPECT_GT(on.steps.declined[wl::ICM_STEP_JUMP], lines / 21);
        // No restart built for a declined jump: the schedules built are those of the steps-off page, the
        // schedule in use built again after a count, and the ledger's at page start.
        EXPECT_LT(on.builds, off.builds + 64) << "schedules built with the steps off: " << off.builds;
        // The counts of the schedule in use walk the passes near the lines in: a few head tables a pass
        // drawn, whatever the page's length.
        EXPECT_LT(on.tables, 4 * off.tables) << "head tables with the steps off: " << off.tables;
    }
}

// six_p2 (six inks at pitch 2 in four planes by zero-feed repetition, continuous paper): each jump's trial
// judged the page to its end, the first of them about twelve passes a line of the page while 25 lines were
// in: head tables grew with the square of the page. The trials' work on a page is bounded by a base and a
// share of each line in, and a trial past it ends unsound (its jump declined): the head tables grow with
// the page, and the page prints every dot once, those of the steps-off page.
TEST(PassWeaveStepCost, JumpTrialsWorkLinearlyInThePage)
{
    for (const std::int32_t lines : {2000, 4200, 8400}) {
        SCOPED_TRACE("six_p2 at " + std::to_string(lines) + " lines");
        const auto [on, off] = WovenAsStepsOff(wltest::StepCaseAt("six_p2", lines, 21));
        EXPECT_GT(on.steps.declined[wl::ICM_STEP_JUMP], lines / 21);
        EXPECT_LT(on.tables, 4 * off.tables + 65536) << "head tables with the steps off: " << off.tables;
    }
}

// The declined-switch page (a monochrome stretch on continuous paper where no switch to the column is
// sound): each switch weighed walked its plans' passes, about four passes a line of the page, the page
// costing some 30 times the steps-off page. The switch trials' work on a page is bounded by a base and a
// pass a line in: the head tables grow by fewer a line, and the stream is the steps-off page's.
TEST(PassWeaveStepCost, SwitchTrialsWorkWithinAShareOfTheLines)
{
    for (const std::int32_t lines : {2000, 4200, 8400}) {
        SCOPED_TRACE("declined switches at " + std::to_string(lines) + " lines");
        const wltest::StepCase c = wltest::DeclinedSwitchAt(lines);
        const Work on = Weave(c.k.json, c);
        const Work off = Weave(c.off, c);
        ASSERT_EQ(on.code, 0);
        ASSERT_EQ(off.code, 0);
        EXPECT_TRUE(on.chunks == off.chunks) << "the steps-on page sends another stream";
        EXPECT_EQ(on.steps.taken[wl::ICM_STEP_MONO], 0);
        EXPECT_GT(on.steps.declined[wl::ICM_STEP_MONO], lines / 20);
        // About nine head tables a line before the bound; within it, the base's and two or three a line.
        EXPECT_LT(on.tables, 4 * std::int64_t{lines} + 8192)
            << "head tables with the steps off: " << off.tables;
    }
}

// Short pages of overlapping models with a monochrome column on continuous paper, every switch declined:
// the bound on the switch trials' work was a base of 4,096 passes and a pass a line in, which on a page of
// a few dozen passes let twenty stretches be weighed, each at five places or so: directed seed 3032 (89
// lines, 40 passes) walked 4,190 trial passes, some 30 times the steps-off page's time; 5836 (33 passes)
// 4,312. The switch trials' work is bounded by a share of the page's passes as well (32 a pass), the last
// weighing past it included; the pages print the steps-off page's dots in as many passes.
TEST(PassWeaveStepCost, DeclinedSwitchesOfAShortPageWorkWithinAShareOfItsPasses)
{
    for (const unsigned seed : {3032u, 5836u}) {
        SCOPED_TRACE("directed seed " + std::to_string(seed));
        const auto [on, off] = WovenAsStepsOff(GeneratorCase(seed, true));
        EXPECT_EQ(on.steps.passes, off.steps.passes);
        EXPECT_EQ(on.steps.taken[wl::ICM_STEP_MONO], 0);
        EXPECT_GT(on.steps.declined[wl::ICM_STEP_MONO], 0);
        EXPECT_LE(on.switchWalked, 40 * off.steps.passes);
    }
}

// Small generator pages of wide overlapping models with a monochrome column, most switches declined (seed
// 5431: three stretches, each weighed at nine places of the column's restart, none sound). Every place drew
// the colour passes before the switch is due again, and each handover looked for a column feed cycle or two
// past the first line not in played them afresh too: 3,427 and 5,295 head tables built (37 and 70 with the
// steps off). The places of a stretch and those handovers go on from the colour passes drawn once; the page
// prints as before (the dots of the steps-off page, its passes).
TEST(PassWeaveStepCost, SwitchPlacesDrawTheColourPassesOnce)
{
    struct Row
    {
        unsigned seed;
        std::int64_t passes; // the page's passes with the steps on
        std::int64_t tables; // head tables built at most
    };
    for (const Row& row : {Row{5431, 14, 3000}, Row{2157, 26, 4300}}) {
        SCOPED_TRACE("generator seed " + std::to_string(row.seed));
        const auto [on, off] = WovenAsStepsOff(GeneratorCase(row.seed));
        EXPECT_EQ(on.steps.passes, row.passes);
        EXPECT_LE(on.tables, row.tables) << "head tables with the steps off: " << off.tables;
    }
}

// Generator pages of wide overlapping models with a monochrome column whose colour line is not in when a
// switch is weighed: a place's handover is looked for at the first line not in, then, where the only one
// found hands over at the column's first pass (printing nothing), a column feed cycle or two further down,
// each search trying up to four cuts of the column and six colour restarts a cut. The searches of a place
// tried again the restarts an earlier one had found unsound whatever the colour line (a raster printed
// twice or not at all with the colour inks taken to be blank to the page end, the paper moved back, a line
// read the ring no longer holds), and, further down, the cuts at the column's first pass (a handover there
// prints nothing, of no use); at the first line not in, one at the column's first pass was looked for
// before those further down, which decide first now. The switch trials added 1,746, 1,383 and 2,194 passes;
// the pages print as before (the dots of the steps-off page, their passes, the switches taken).
TEST(PassWeaveStepCost, HandoverSearchesOfAPlaceTryEachRestartOnce)
{
    struct Row
    {
        unsigned seed;
        std::int64_t passes; // the page's passes with the steps on
        std::int64_t taken;  // switches to the column taken
        std::int64_t walked; // passes the switch trials add, at most
    };
    for (const Row& row : {Row{1254, 9, 1, 1200}, Row{5431, 14, 0, 1100}, Row{2965, 11, 1, 1400}}) {
        SCOPED_TRACE("generator seed " + std::to_string(row.seed));
        const auto [on, off] = WovenAsStepsOff(GeneratorCase(row.seed));
        EXPECT_EQ(on.steps.passes, row.passes);
        EXPECT_EQ(on.steps.taken[wl::ICM_STEP_MONO], row.taken);
        EXPECT_LE(on.switchWalked, row.walked);
    }
}

// Short generator pages of fixed-transport logics (end sections placed from the page end, patterns that
// repeat over several page lengths), with blank skipping or head switching: no step is tried on two of
// them, and each trial's window reaches the page end on the third, so no trial needs the end sections'
// span, and none is worked out. It took a schedule built at every page length of the patterns' cycle, for
// each logic a step may restart, at every page start: 70 schedules and more on pages the steps-off engine
// prints with one. Where a trial's window falls short
// of the page end, the span is worked out then, for the page as it started (the survey's hash of every
// page is the same as with the span worked out at page start).
TEST(PassWeaveStepCost, EndSectionSpansAreWorkedOutOnlyWhereATrialNeedsThem)
{
    for (const char* name : {"seed-4486", "seed-4856", "seed-196"}) {
        SCOPED_TRACE(name);
        wltest::StepCase c;
        c.k = wltest::RecordedCase(std::string("cost/") + name + ".case");
        c.off = wltest::SwitchesOff(c.k.json);
        c.perRecord = c.k.perRecord;
        const Work on = Weave(c.k.json, c);
        const Work off = Weave(c.off, c);
        ASSERT_EQ(on.code, 0);
        ASSERT_EQ(off.code, 0);
        EXPECT_LE(on.builds, off.builds + 16) << "schedules built with the steps off: " << off.builds;
    }
}

} // namespace

// Whole-resource pages whose steps' search cost far more than the page (81: 246 passes of a footer column,
// 61 switches weighed, each declined; 5934: 8 passes, a switch weighed at 30 places; 23534: 736 passes, a
// switch that saves 41 of them found only at the 77th stretch weighed), 102, 80 and 14 times the steps-off
// page's CPU: the steps' work stops at the page's allowance, eight times its steps-off cost as counted from
// its passes, head and lines, and the page prints as with the steps off from there. Pages whose switches
// save many passes within it keep them (6855: 64 passes of 128; 9486: 100 of 165). POL logics whose masks
// read by head work out every line's cover in each trial pass (158: 7 passes, 4339: 15), a switch planned
// before its colour line was in weighed again at each pass its cut changes: 36 and 22 times the steps-off
// CPU, while the work counted stayed within the allowance. The masks' work counts, and past the allowance
// the bet is dropped at its cut for colour uncut.
TEST(PassWeaveStepCost, StepsOfAPageWorkWithinItsAllowance)
{
    struct Row
    {
        unsigned seed;
        std::int64_t passes; // the page's passes with the steps on
    };
    for (const Row& row : {Row{81, 246}, Row{5934, 8}, Row{23534, 736}, Row{6855, 64}, Row{9486, 100},
                           Row{158, 7}, Row{4339, 15}}) {
        SCOPED_TRACE("reader seed " + std::to_string(row.seed));
        const wltest::StepCase c = ReaderStepCase(row.seed);
        const wltest::StepVerdict v = wltest::JudgeSteps(c.k);
        EXPECT_EQ(v.Failure(), "") << v.Details();
        const Work on = Weave(c.k.json, c);
        ASSERT_EQ(on.code, 0);
        EXPECT_EQ(on.steps.passes, row.passes);
        // Past the allowance by no more than the work between two checks (a schedule built, a trial pass).
        EXPECT_LE(on.spent, on.allowance + 128);
    }
}

// Whole-resource pages whose taken switch saves many passes (177811: 795 passes with the steps off;
// 531274: 673), its column running for hundreds of passes: the return kept ready was judged again before
// each column pass that printed past it, and the colour line that ended the stretch looked for the best
// handover, each a search of many trials past the page's allowance (2.1 and 3.6 times it, 36 and 45 times
// the steps-off CPU). Past the allowance the return kept ready, in phase with colour printing on, is taken
// as it stands: the page prints whole, in fewer passes than with the steps off, its work near the
// allowance.
TEST(PassWeaveStepCost, ATakenSwitchKeepsItsReturnPastTheAllowance)
{
    for (const unsigned seed : {177811u, 531274u}) {
        SCOPED_TRACE("reader seed " + std::to_string(seed));
        const wltest::StepCase c = ReaderStepCase(seed);
        const wltest::StepVerdict v = wltest::JudgeSteps(c.k);
        EXPECT_EQ(v.Failure(), "") << v.Details();
        const Work on = Weave(c.k.json, c);
        const Work off = Weave(c.off, c);
        ASSERT_EQ(on.code, 0);
        ASSERT_EQ(off.code, 0);
        EXPECT_LT(on.steps.passes, off.steps.passes);
        EXPECT_LE(on.spent, on.allowance + on.allowance / 2);
    }
}
