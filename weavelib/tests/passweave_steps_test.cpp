// Time-saving steps of the pass-weave engine (blank-skip jumps and advances, switches to the monochrome
// column and back) from the minimal models of each fault class: every page is woven under a watchdog and
// ends, prints every raster with data once per ink, never moves the paper back, and prints the same dots
// as the model with the switch off; a step that could not be taken soundly is declined, the model is
// never refused for it.
#include "WatchdogKit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using wltest::CombinationCase;
using wltest::ModelSpec;

// One ink of 2 bytes at the logic's pitch.
CombinationCase OneInk(const std::string& json, int pitch, std::int32_t lines)
{
    CombinationCase k;
    k.json = json;
    k.length = lines;
    k.read.inks = 1;
    k.read.hSize = 2;
    k.read.pitch = pitch;
    k.codes = {0};
    k.page.assign(static_cast<std::size_t>(lines) * 2, 0);
    return k;
}

// Data on the given lines of every ink.
void DataOn(CombinationCase& k, const std::vector<std::int32_t>& lines)
{
    std::vector<int> inks;
    for (int i = 0; i < k.read.inks; ++i)
        inks.push_back(i);
    for (std::int32_t l : lines)
        wltest::FillInks(k.page, k.read.inks, k.read.hSize, l, l + 1, inks, static_cast<unsigned>(l) + 1);
}

// "" when the page, woven under the watchdog, ends with 0, prints every raster with data once per ink,
// never moves the paper back and prints the dots of the same page woven with blank skipping and head
// switching off.
std::string StepFaults(const CombinationCase& k)
{
    const wltest::PageRun run = wltest::GuardedWeavePage(k.json, k, k.page, k.length);
    if (!run.fault.empty())
        return run.fault;
    if (run.code != 0)
        return "page: " + std::to_string(run.code);
    std::string out = wltest::PrintFaults(run.chunks, k.page, k.read);
    const wltest::PageRun plain = wltest::GuardedWeavePage(wltest::SwitchesOff(k.json), k, k.page, k.length);
    if (!plain.fault.empty() || plain.code != 0)
        return out +
               "with the switch off: " + (plain.fault.empty() ? std::to_string(plain.code) : plain.fault);
    const std::string differ = wltest::DotsDiffer(run.chunks, plain.chunks, k.read);
    if (!differ.empty())
        out += "not the dots of the page with the switch off:\n" + differ;
    return out;
}

// The steps the engine took and declined on the page, woven once more in this process to read them.
wl::ICMS_STEP_COUNTS StepCounts(const CombinationCase& k)
{
    wltest::PassWeaveJob job(wltest::BuildModel(k.json), k.read.hSize, k.length,
                             static_cast<std::int16_t>(k.read.inks), 0, k.paperSource);
    EXPECT_EQ(job.code, 0);
    EXPECT_EQ(job.Page(k.page, k.codes, 1, k.read.left), 0);
    return static_cast<wl::ICM_INSTANCE_DEF*>(job.engine)->main.steps;
}

// One head of `nozzles` at the pitch, the normal layer from line 0 to the page end, blank skipping with
// the window [first, second] below the pass checked every `mir` passes (its restart logic the same), the
// ring `ring` lines.
std::string BlankSkipModel(int nozzles, int pitch, const std::string& feeds, const std::string& ranges,
                           int startOffset, int first, int second, int mir, int ring)
{
    ModelSpec m;
    m.nozzles = nozzles;
    m.pitch = pitch;
    m.feeds = feeds;
    m.ranges = ranges;
    m.layerEnd = 100000;
    m.headHeight = ring;
    m.inkCodes = "[0]";
    if (startOffset)
        m.logicExtra = R"(, "start_offset": )" + std::to_string(startOffset);
    m.unitExtra = R"(, "source_flags": [1], "unit_values": [)" + std::to_string(first) + ", " +
                  std::to_string(second) + R"(], "logic_ids": [[1, -1, 1]])";
    return wltest::WithMirEntries(wltest::ModelJson(m), mir);
}

struct BlankRow
{
    const char* name;
    std::string json;
    int pitch;
    std::int32_t lines;
    std::vector<std::int32_t> data; // lines with data; empty: every line
};

void ExpectBlankRows(const std::vector<BlankRow>& rows)
{
    for (const BlankRow& row : rows) {
        SCOPED_TRACE(row.name);
        CombinationCase k = OneInk(row.json, row.pitch, row.lines);
        if (row.data.empty())
            k.page = wltest::FullPage(row.lines, 1, 2, 3);
        else
            DataOn(k, row.data);
        EXPECT_EQ(StepFaults(k), "");
    }
}

// A blank-skip jump whose restarted logic begins above the pass it would replace (its start offset above
// the line jumped to) was taken again and again: the jump to the line with data restarted the schedule
// above it, a pass was drawn, the window found the line again, and IRAC_DrawData never returned. A jump
// that does not move the schedule forward is declined.
TEST(StepsDeclined, JumpThatDoesNotMoveTheScheduleOnEnds)
{
    ExpectBlankRows({
        {"1 nozzle, start offset 2, data on line 0",
         BlankSkipModel(1, 1, "[1]", "[[0, 1]]", 2, 0, 5, 1, 1),
         1,
         6,
         {0}},
        {"1 nozzle, start offset 3, data on lines 1 and 2",
         BlankSkipModel(1, 1, "[1]", "[[0, 1]]", 3, 0, 5, 1, 1),
         1,
         6,
         {1, 2}},
        {"8 nozzles fed 8, start offset 12",
         BlankSkipModel(8, 1, "[8]", "[[0, 8]]", 12, 0, 16, 1, 16),
         1,
         60,
         {0, 1, 2, 3, 4, 5, 6, 7, 30, 31, 32, 33, 34, 35, 36, 37}},
        {"8 nozzles fed 8, start offset 40",
         BlankSkipModel(8, 1, "[8]", "[[0, 8]]", 40, 0, 16, 1, 16),
         1,
         60,
         {0, 1, 2, 3, 4, 5, 6, 7, 30, 31, 32, 33, 34, 35, 36, 37}},
    });
}

// A pass passed over by blank skipping read lines not in yet: the page failed with 408 (2 nozzles fed 1 and
// 2, a window of no lines, a ring of 2 lines) and raster 2 was never printed; with a start offset of 8 the
// jump restarted the schedule above lines the ring had dropped. A pass is passed over only when every line
// it reads is in and blank, as a drawn one waits for its lines; a jump reads only lines the ring holds.
TEST(StepsDeclined, StepsReadOnlyLinesTheRingHolds)
{
    ExpectBlankRows({
        {"2 nozzles, ring 2", BlankSkipModel(2, 1, "[1, 2]", "[[0, 2], [1, 2]]", 0, 0, 0, 2, 2), 1, 3, {2}},
        {"2 nozzles, ring 3", BlankSkipModel(2, 1, "[1, 2]", "[[0, 2], [1, 2]]", 0, 0, 0, 2, 3), 1, 3, {2}},
        {"2 nozzles, one pass a cycle",
         BlankSkipModel(2, 1, "[1, 2]", "[[0, 2], [1, 2]]", 0, 0, 0, 1, 2),
         1,
         3,
         {2}},
        {"8 nozzles fed 8, start offset 8",
         BlankSkipModel(8, 1, "[8]", "[[0, 8]]", 8, 0, 8, 1, 16),
         1,
         80,
         {0, 1, 2, 3, 4, 5, 6, 7, 12, 13, 14, 15, 16, 17, 18, 19}},
        {"8 nozzles fed 8, start offset 8, window 24",
         BlankSkipModel(8, 1, "[8]", "[[0, 8]]", 8, 0, 24, 1, 16),
         1,
         80,
         {0, 1, 2, 3, 4, 5, 6, 7, 12, 13, 14, 15, 16, 17, 18, 19}},
    });
}

// A jump that restarted the logic at a line the passes drawn had printed already: 2 nozzles at pitch 2 fed
// 1 and 3, data on lines 1 and 3, moves 1 and 2 printed raster 3 twice (the second window started past
// the pass but found a line that pass had printed). Restarted logics with start offsets beyond the feed
// never move the paper back either.
TEST(StepsDeclined, JumpDoesNotPrintRastersTwiceOrMoveBack)
{
    std::vector<BlankRow> rows = {
        {"2 nozzles at pitch 2",
         BlankSkipModel(2, 2, "[1, 3]", "[[0, 2], [0, 2]]", 0, 0, 4, 1, 10),
         2,
         10,
         {1, 3}},
    };
    for (int startOffset : {9, 12, 16, 24})
        rows.push_back({"8 nozzles fed 8, a start offset beyond the feed",
                        BlankSkipModel(8, 1, "[8]", "[[0, 8]]", startOffset, 0, 24, 1, 16),
                        1,
                        70,
                        {0, 1, 2, 3, 20, 21, 22, 40, 41, 50, 61}});
    ExpectBlankRows(rows);
}

// A window that starts below the pass (unit_value_1 2) jumped past the lines between the pass and the
// window's start: data on line 0 was never printed (one move of 5). The jump's check covers every line
// the passes replaced would have printed.
TEST(StepsDeclined, JumpDoesNotLoseTheLinesAboveTheWindow)
{
    ExpectBlankRows({
        {"window from 2", BlankSkipModel(2, 2, "[1, 3]", "[[0, 2], [0, 2]]", 0, 2, 5, 1, 10), 2, 8, {0, 5}},
        {"window from 3", BlankSkipModel(2, 2, "[1, 3]", "[[0, 2], [0, 2]]", 0, 3, 7, 1, 10), 2, 12, {1, 9}},
    });
}

// The fuzz target's find: a band logic at pitch 3 with head switching to its only ink, blank skipping
// and auto bottom on continuous paper (2-bit dots, origin 1): a jump to the one line with data, then a
// monochrome stretch found there cut the colour passes at it, and the auto-lower schedule took over before
// the switch: raster 36 was never printed, the page answered 0. The auto-lower schedule takes over only
// where it prints every raster with data once together with the passes drawn.
TEST(StepsDeclined, AutoBottomAfterAStepKeepsEveryRaster)
{
    CombinationCase k;
    k.json = R"({"version": 3, "revision": 0, "length_unit": 720, "bottom_length": -36, "nozzles": [6],
        "core_pairs": [[0, 0], [1, 1], [2, 2], [3, 3]],
        "units": [{"unit": 0, "repeat_base": 1, "v_resolution": 720, "bit_length": 2, "overlap_num": 1,
                   "mir_entry_num": 3, "top_skip": [0], "bottom_skip": [0], "ink_codes": [0],
                   "switch_record": {"values": [0, 18, 0], "passes": 3, "bytes": [0]}, "unit_values": [0, 18],
                   "auto_bottom_range": -18, "unit_flags": 2, "source_flags": [1027],
                   "logic_ids": [[1, 1, 1, 1]], "paper_sources": [3]}],
        "logics": [{"id": 1, "nozzle_pitch": 3, "layers": [{"kind": 1, "start": 0, "end": 4096,
                    "feeds": [1, 1, 16], "ranges": [[0, 6], [0, 6], [0, 6]]}]}],
        "commands": [{"unit": 0, "head_heights": [18], "base_resolution": 1440, "h_resolution": 720,
                      "v_resolution": 720, "repeat_div": 1}]})";
    k.length = 92;
    k.paperSource = 3;
    k.read.inks = 1;
    k.read.bits = 2;
    k.read.hSize = 3;
    k.read.pitch = 3;
    k.read.left = 1;
    k.codes = {0};
    k.page.assign(46 * 3, 0);
    const std::uint8_t line36[] = {221, 123, 171};
    std::copy(line36, line36 + 3, k.page.begin() + 36 * 3);
    EXPECT_EQ(StepFaults(k), "");
}

// A switch model: five inks (the white ink 4 the monochrome one) at the nozzle offsets, the switch
// record [first, second, third] of two passes, the windows [0, span]; the column prints with the colour
// logic, or with the logic `column` where given.
std::string SwitchModel(const std::string& logic, int nozzles, int pitch, const std::vector<int>& offsets,
                        const std::vector<int>& record, int span, int ring, const std::string& masks = "",
                        const std::string& column = "")
{
    ModelSpec m;
    m.pitch = pitch;
    m.nozzles = nozzles;
    m.logic = logic + (column.empty() ? "" : R"(}, {"id": 2, )" + column);
    m.headHeight = ring;
    std::string codes, pairs, list;
    const int mono = static_cast<int>(offsets.size()) - 1;
    for (int i = 0; i <= mono; ++i) {
        codes += (i ? ", " : "") + std::to_string(i);
        pairs += std::string(i ? ", " : "") + "[" + std::to_string(i) + ", " + std::to_string(i) + "]";
        list += (i ? ", " : "") + std::to_string(offsets[static_cast<std::size_t>(i)]);
    }
    m.inkCodes = "[" + codes + "]";
    m.corePairs = "[" + pairs + "]";
    m.unitExtra = masks + R"(, "ink_nozzle_offsets": [)" + list + R"(], "switch_record": {"values": [)" +
                  std::to_string(record[0]) + ", " + std::to_string(record[1]) + ", " +
                  std::to_string(record[2]) + R"(], "passes": 2, "bytes": [)" + std::to_string(mono) +
                  R"(]}, "unit_values": [0, )" + std::to_string(span) +
                  R"(], "source_flags": [1024], "logic_ids": )" + (column.empty() ? "[[1, 1]]" : "[[1, 2]]");
    return wltest::WithMirEntries(wltest::ModelJson(m), 2);
}

// A page of the model's inks: stretches {from, to, white only}; the first `blank` rasters left blank.
CombinationCase SwitchPage(const std::string& json, const std::vector<int>& offsets, int third, int pitch,
                           std::int32_t lines, const std::vector<std::vector<std::int32_t>>& stretches)
{
    CombinationCase k;
    k.json = json;
    k.length = lines;
    k.read.inks = static_cast<int>(offsets.size());
    k.read.hSize = 2;
    k.read.pitch = pitch;
    k.read.monoShift = third;
    wltest::ReadAtInkOffsets(k.read, offsets);
    std::vector<int> all;
    for (int i = 0; i < k.read.inks; ++i) {
        k.codes.push_back(static_cast<std::int8_t>(i));
        all.push_back(i);
    }
    k.page.assign(static_cast<std::size_t>(lines) * k.read.inks * 2, 0);
    for (const std::vector<std::int32_t>& st : stretches)
        wltest::FillInks(k.page, k.read.inks, 2, st[0], st[1],
                         st[2] ? std::vector<int>{k.read.inks - 1} : all, static_cast<unsigned>(st[0]));
    return k;
}

// The overlapping weave of 180 nozzles fed 120 (the first and last 60 nozzles of a pass print the two
// parts of the rasters it shares with the passes before and after, fixed masks 0x55 / 0xAA) with white
// switching: every page answered 83 at its start, also an underbase-under-colour page on which no stretch
// is long enough to switch. Now no page is refused: every one prints whole, with the switches to the
// monochrome column (a band logic fed the whole head, which saves passes over a white stretch) and back
// that can be made soundly (the white ink staggered 90 with the column 60 up switches both ways) and none
// that cannot. Pages of 2,400 lines: over the white stretches of a 1,200-line page the column saves no
// pass, and a switch that saves none is not taken.
TEST(StepsDeclined, OverlappingWeaveSwitchesWhereSound)
{
    const struct
    {
        const char* name;
        std::vector<int> offsets;
        int third;
        bool switches;
    } models[] = {
        {"no offsets", {0, 0, 0, 0, 0}, 0, false},
        {"white staggered 90, column 60 up", {0, 0, 0, 0, 90}, 60, true},
    };
    const std::vector<std::vector<std::vector<std::int32_t>>> pages = {
        {{60, 2340, 0}},                                                  // underbase under colour
        {{60, 300, 0}, {300, 2100, 1}, {2100, 2340, 0}},                  // a white stretch
        {{60, 200, 0}, {200, 1900, 1}, {1900, 1960, 0}, {1960, 2340, 1}}, // white to the end
    };
    for (const auto& mdl : models) {
        const std::string json = SwitchModel(
            wltest::PolLogic(180, 120), 180, 1, mdl.offsets, {0, 180, mdl.third}, 180, 180 + 90 + 60,
            wltest::kFixedMasks,
            R"("nozzle_pitch": 1, "layers": [{"kind": 1, "start": 0, "end": 100000, "feeds": [180],
               "ranges": [[0, 180]]}])");
        std::int64_t taken = 0;
        for (std::size_t p = 0; p < pages.size(); ++p) {
            SCOPED_TRACE(testing::Message() << mdl.name << ", page " << p);
            const CombinationCase k = SwitchPage(json, mdl.offsets, mdl.third, 1, 2400, pages[p]);
            EXPECT_EQ(StepFaults(k), "");
            const wl::ICMS_STEP_COUNTS counts = StepCounts(k);
            taken += counts.taken[wl::ICM_STEP_MONO] + counts.taken[wl::ICM_STEP_COLOUR];
            EXPECT_EQ(counts.forced[wl::ICM_STEP_MONO] + counts.forced[wl::ICM_STEP_COLOUR], 0);
        }
        if (mdl.switches) {
            EXPECT_GT(taken, 0) << mdl.name;
        }
    }
}

// Column offsets the head-offset bounds refused at page start with 83: a band logic of 180 nozzles at
// pitch 2 fed 1 and 359, the white ink 90 rasters up with the switch record [0, 60, 100] (its lead 90
// beyond the upper range 60), 90 down with [0, 360, -10] (the column below the colour column) and with
// [0, 360, 400] (past the largest feed, 359). Every page prints whole and switches to the monochrome
// column and back where that never moves the paper back.
TEST(StepsDeclined, ColumnOffsetsBeyondTheBoundsSwitchWhereSound)
{
    const struct
    {
        int white;
        std::vector<int> record;
    } models[] = {{-90, {0, 60, 100}}, {90, {0, 360, -10}}, {90, {0, 360, 400}}};
    for (const auto& mdl : models) {
        const std::vector<int> offsets = {0, mdl.white};
        const std::string json = SwitchModel("", 180, 2, offsets, mdl.record, 360, 360 + 90 + 400);
        SCOPED_TRACE(testing::Message() << "white " << mdl.white << ", record " << mdl.record[0] << " "
                                        << mdl.record[1] << " " << mdl.record[2]);
        const CombinationCase k =
            SwitchPage(json, offsets, mdl.record[2], 2, 2400, {{0, 400, 0}, {400, 1600, 1}, {1600, 2000, 0}});
        EXPECT_EQ(StepFaults(k), "");
        const wl::ICMS_STEP_COUNTS counts = StepCounts(k);
        EXPECT_EQ(counts.forced[wl::ICM_STEP_MONO] + counts.forced[wl::ICM_STEP_COLOUR], 0);
        std::printf("white %d record %d %d %d: switches to the column %lld (declined %lld), back %lld\n",
                    mdl.white, mdl.record[0], mdl.record[1], mdl.record[2],
                    static_cast<long long>(counts.taken[wl::ICM_STEP_MONO]),
                    static_cast<long long>(counts.declined[wl::ICM_STEP_MONO]),
                    static_cast<long long>(counts.taken[wl::ICM_STEP_COLOUR]));
    }
}

// A logic that starts 5 lines above the page (1 nozzle fed 1): pages of 1-3 lines answered 246, longer
// ones printed. Its layers' ranges and anchor lie on the page (the passes above it print nothing), so
// nothing makes the page too short for the logic: every length prints.
TEST(StepsDeclined, ShortPagesOfALogicStartingAboveThePagePrint)
{
    ModelSpec m;
    m.nozzles = 1;
    m.pitch = 1;
    m.feeds = "[1]";
    m.ranges = "[[0, 1]]";
    m.layerEnd = 100000;
    m.headHeight = 1;
    m.inkCodes = "[0]";
    m.logicExtra = R"(, "start_offset": 5)";
    for (std::int32_t length = 1; length <= 6; ++length) {
        SCOPED_TRACE(length);
        CombinationCase k = OneInk(wltest::WithMirEntries(wltest::ModelJson(m), 1), 1, length);
        k.page = wltest::FullPage(length, 1, 2, static_cast<unsigned>(length));
        const wltest::PageRun run = wltest::GuardedWeavePage(k.json, k, k.page, k.length);
        EXPECT_EQ(run.fault, "");
        EXPECT_EQ(run.code, 0);
        EXPECT_EQ(wltest::PrintFaults(run.chunks, k.page, k.read), "");
    }
}

// Footer logics (N nozzles fed N, the footer fed f over the last N rasters, its end 1 or 0 from the page
// end) starting so lines above the page, inks at offsets of either sign, with and without a null pass at the
// footer's start. On short pages every pass before the footer stands above the page: those passes print
// nothing and send no move, so the null pass's zero move was made at the page top and the first pass that
// prints, above the page, moved the paper back after it (5 nozzles, the footer fed 1, offsets [5, 0], start
// offset 8, lengths 3-6: back by 4); pages shorter than the start offset less a head were refused with 246
// for it. Every length prints whole; 246 is answered exactly where the page is too short for the logic:
// the anchor is negative, or the normal layer's walk ends before its start.
TEST(StepsDeclined, ShortPagesOfAFooterLogicStartingFarAboveThePage)
{
    int bad = 0;
    for (int N : {5, 8})
        for (int f : {1, 2, 4})
            for (int end : {-1, 0})
                for (bool nullPass : {true, false})
                    for (const std::vector<int>& offsets :
                         std::vector<std::vector<int>>{{5, 0}, {0, 5}, {-5, 0}, {0, 0}, {1, -1}, {8, 9}})
                        for (int startOffset : {N, 8, 14, 25}) {
                            ModelSpec m;
                            m.pitch = 1;
                            m.nozzles = N;
                            m.headHeight = N + std::abs(offsets[0] - offsets[1]);
                            m.logic = R"("start_offset": )" + std::to_string(startOffset) + ", " +
                                      wltest::FooterLogic(N, f, end, nullPass);
                            for (std::int32_t length = 1; length <= startOffset + 2 * N; ++length) {
                                CombinationCase k = wltest::InkOffsetCase(m, offsets, 2);
                                k.length = length;
                                k.page = wltest::FullPage(length, 2, 2, static_cast<unsigned>(length));
                                // The anchor (page - N + start offset, the footer N above the normal
                                // layer's start) taken modulo the normal feed N; the normal layer runs from
                                // the start offset above the page to N + 1 above the anchor's place.
                                const std::int32_t anchor = length - N + startOffset;
                                const bool tooShort =
                                    anchor < 0 || length - anchor % N - N - 1 < -startOffset;
                                const wltest::PageRun run = wltest::WeavePage(k.json, k, k.page, k.length);
                                std::string fault = run.fault;
                                if (fault.empty() && run.code != (tooShort ? wl::MLE_ERR_PAGE_SHORT : 0))
                                    fault = "answers " + std::to_string(run.code);
                                if (fault.empty() && run.code == 0)
                                    fault = wltest::PrintFaults(run.chunks, k.page, k.read);
                                if (!fault.empty() && bad++ < 10)
                                    ADD_FAILURE() << "N " << N << " fed " << f << " end " << end
                                                  << (nullPass ? " null pass" : "") << " offsets "
                                                  << offsets[0] << " " << offsets[1] << " start offset "
                                                  << startOffset << " length " << length << ": " << fault;
                            }
                        }
    EXPECT_EQ(bad, 0);
}

// Pattern A anchors the layers placed from the page's end (a footer, a second normal or fixed-transport
// layer): a logic with such a layer and no pattern A is refused (247). A logic without them places
// nothing from the page's end and does not read the anchor: it prints without pattern A.
TEST(StepsDeclined, PatternAIsNeededOnlyByLayersPlacedFromThePageEnd)
{
    ModelSpec m;
    m.pitch = 1;
    m.nozzles = 6;
    m.headHeight = 6;
    m.inkCodes = "[0]";
    std::string footer = wltest::FooterLogic(6, 2, -1);
    const std::string patternA = R"("pattern_a": [[6], [0], [0], [0]], )";
    footer.replace(footer.find(patternA), patternA.size(), "");
    for (bool withFooter : {false, true}) {
        SCOPED_TRACE(withFooter ? "footer" : "normal layer alone");
        m.logic = withFooter ? footer : R"("nozzle_pitch": 1, "layers": [{"kind": 1, "start": 0, "end": 0,
            "feeds": [6], "ranges": [[0, 6]]}])";
        CombinationCase k = OneInk(wltest::WithMirEntries(wltest::ModelJson(m), 1), 1, 40);
        k.page = wltest::FullPage(40, 1, 2, 9);
        const wltest::PageRun run = wltest::GuardedWeavePage(k.json, k, k.page, k.length);
        EXPECT_EQ(run.fault, "");
        EXPECT_EQ(run.code, withFooter ? wl::MLE_ERR_PATTERN : 0);
        if (!withFooter) {
            EXPECT_EQ(wltest::PrintFaults(run.chunks, k.page, k.read), "");
        }
    }
}

// A return to colour judged only near its restart: the column printed on past the last period at which a
// return was sound (the one tried at the next period looked sound where it met the column's passes), and
// at the column's end the return to colour was forced: 2 nozzles at pitch 2 fed 1 and 3, the column 2
// rasters down, a white stretch of 6 lines, lost every colour raster after it. Returns are judged over
// the rest of the page: the column returns while a sound return is left, and no switch is forced.
TEST(StepsDeclined, ColumnReturnsWhileASoundReturnIsLeft)
{
    const struct
    {
        int second;
        std::int32_t white, to;
    } rows[] = {{2, 4, 10}, {2, 10, 16}, {4, 4, 10}, {4, 10, 16}};
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message()
                     << "record 0 " << row.second << " 2, white " << row.white << "-" << row.to);
        const std::vector<int> offsets = {0, 0};
        const std::string json =
            SwitchModel(R"("nozzle_pitch": 2, "layers": [{"kind": 1, "start": 0, "end": 4096,
            "feeds": [1, 3], "ranges": [[0, 2], [0, 2]]}])",
                        2, 2, offsets, {0, row.second, 2}, 2, 10);
        const CombinationCase k =
            SwitchPage(json, offsets, 2, 2, 50, {{0, row.white, 0}, {row.white, row.to, 1}, {row.to, 50, 0}});
        EXPECT_EQ(StepFaults(k), "");
        const wl::ICMS_STEP_COUNTS counts = StepCounts(k);
        EXPECT_EQ(counts.forced[wl::ICM_STEP_MONO] + counts.forced[wl::ICM_STEP_COLOUR], 0);
    }
}

} // namespace

namespace {

// Blank skipping on a logic starting above the page (8 nozzles at pitch 2 fed 1, 15, the window 0 to
// `second` lines below the pass) on continuous paper of 13-line sheets, 32 lines with data at the top and
// the bottom: the jump restarted the logic above the page top, and when the page grew that start was read
// as one from the page end, moving the pass in use down past rasters no pass had printed (lost, or the page
// refused with 223 or 250). Every page prints the dots of the page with blank skipping off.
TEST(StepsDeclined, JumpOnALogicAboveThePageOnGrowingPaper)
{
    for (int startOffset : {20, 55, 71})
        for (int ring : {16, 31})
            for (int mir : {1, 2}) {
                SCOPED_TRACE(testing::Message() << "start offset " << startOffset << ", ring " << ring
                                                << ", checked every " << mir << " passes");
                std::string json = BlankSkipModel(8, 2, "[1, 15]", "[[0, 8], [0, 8]]", startOffset, 0,
                                                  startOffset < 55 ? 20 : 60, mir, ring);
                const std::string key = R"("source_flags": [1])";
                json.replace(json.find(key), key.size(), key + R"(, "paper_sources": [3])");
                CombinationCase k = OneInk(json, 2, 32);
                k.length = 13;
                k.paperSource = 3;
                DataOn(k, {0, 1, 2, 3, 28, 29, 30, 31});
                EXPECT_EQ(StepFaults(k), "");
            }
}

} // namespace
