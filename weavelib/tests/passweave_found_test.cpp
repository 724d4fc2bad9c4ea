// Pages the widened combination cases found printed wrong: split heads switching to monochrome with ink
// offsets that do not start at 0, a fixed-transport logic with head switching or with ink offsets, a
// negative head offset with ink offsets, a footer logic with ink offsets and auto bottom.
#include "CaseRecord.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace {

using wltest::CombinationCase;

// The page's printed dots against its input, or the page's code.
std::string Faults(const CombinationCase& k)
{
    const wltest::PageRun run = wltest::WeavePage(k.json, k, k.page, k.length);
    if (!run.fault.empty())
        return run.fault;
    if (run.code != 0)
        return "page: " + std::to_string(run.code);
    return wltest::PrintFaults(run.chunks, k.page, k.read);
}

// The combination case a seed drew, as it was recorded when the seed found it.
CombinationCase DrawSeed(unsigned seed)
{
    return wltest::RecordedCase("found/seed-" + std::to_string(seed) + ".case");
}

// The model's ink offsets, to start its unit's extra keys.
std::string OffsetsJson(const std::vector<int>& offsets)
{
    std::string values;
    for (std::size_t i = 0; i < offsets.size(); ++i)
        values += (i ? ", " : "") + std::to_string(offsets[i]);
    return R"(, "ink_nozzle_offsets": [)" + values + "]";
}

// A footer logic of N nozzles at pitch 1 with one ink per offset; the head holds the inks' spread and
// extra lines more. Further unit keys follow the offsets in unitExtra.
wltest::ModelSpec FooterModel(const std::string& logic, int N, const std::vector<int>& offsets, int extra = 0)
{
    wltest::ModelSpec m;
    m.pitch = 1;
    m.nozzles = N;
    m.logic = logic;
    m.headHeight = N + *std::max_element(offsets.begin(), offsets.end()) -
                   *std::min_element(offsets.begin(), offsets.end()) + extra;
    std::string codes;
    for (std::size_t i = 0; i < offsets.size(); ++i)
        codes += (i ? ", " : "") + std::to_string(i);
    m.inkCodes = "[" + codes + "]";
    m.unitExtra = OffsetsJson(offsets);
    return m;
}

// The case's page prints every raster with data once, never moving the paper back: a switch that would
// not is declined, the model is not refused.
void ExpectPrintsWhole(const CombinationCase& k, unsigned seed)
{
    const wltest::CaseResult r = wltest::Run(k);
    EXPECT_EQ(r.fault, "") << "seed " << seed << ": " << k.summary;
    EXPECT_EQ(r.refused, 0) << "seed " << seed << ": " << k.summary;
}

// Split heads: one head of 10 nozzles at pitch 1 fed 10, ink 1 switching to monochrome on its two nozzle
// rows (codes 1 and 2), head offset 7. Only the inks' offsets against each other place their dots, so
// the same offsets moved by any amount print the same page: every raster once. The monochrome rows are
// placed by their offset above the page's smallest one (they were placed by their own offset, so only a
// page whose smallest offset was 0 printed whole; others printed rasters twice or were refused with 83).
TEST(PassWeaveFound, SplitHeadsSwitchWithOffsetsFromAnyBase)
{
    for (int base : {0, 1, -1, -3, 4}) {
        const std::vector<int> offsets = {base - 1, base, base};
        wltest::ModelSpec m;
        m.pitch = 1;
        m.nozzles = 10;
        m.feeds = "[10]";
        m.ranges = "[[0, 10]]";
        m.headHeight = 18;
        m.inkCodes = "[0, 1, 2]";
        m.unitExtra = OffsetsJson(offsets) +
                      R"(, "switch_record": {"values": [0, 4, 7], "passes": 1, "bytes": [1]},
            "nozzle_row_table": {"kind": 1, "row_count": 2, "rows": [0, 0, 1, 2, 2, 2]},
            "unit_values": [0, 10], "source_flags": [1536], "logic_ids": [[1, 1]])";
        CombinationCase k;
        k.json = wltest::WithMirEntries(wltest::ModelJson(m), 1);
        k.length = 50;
        k.read.inks = 3;
        k.read.hSize = 3;
        k.read.pitch = 1;
        k.read.monoShift = 7;
        k.read.split = {{1, {1, 0, 2}}, {2, {1, 1, 2}}};
        k.read.colourOffsets = {{1, -1}, {2, -1}};
        k.codes = {0, 1, 2};
        // All inks on lines 0-27, ink 1 alone on 28-42.
        k.page.assign(50 * 3 * 3, 0);
        wltest::FillInks(k.page, 3, 3, 0, 28, {0, 1, 2}, 1);
        wltest::FillInks(k.page, 3, 3, 28, 43, {1}, 2);
        EXPECT_EQ(Faults(k), "") << "offsets " << offsets[0] << " " << offsets[1] << " " << offsets[2];
    }
}

// A fixed-transport logic (8 nozzles, normal passes fed 6, pattern B shift -2) with head switching, a
// one-ink page, all of it monochrome: the page failed with 408 (its switch period of 8 passes spans
// 48 lines, more than the ring held). Its normal passes share rasters, which a restart at a switch
// would split wrongly: such a switch is unsound and declined, and the page prints whole.
TEST(PassWeaveFound, FixedTransportWithHeadSwitching)
{
    for (int first : {0, 4})
        for (int third : {0, 1}) {
            wltest::ModelSpec m;
            m.pitch = 1;
            m.nozzles = 8;
            m.logic = wltest::TransportLogic(18, -2);
            m.headHeight = 8 + third;
            m.inkCodes = "[0]";
            m.unitExtra = std::string(wltest::kFixedMasks) + R"(, "switch_record": {"values": [)" +
                          std::to_string(first) + ", " + std::to_string(first + 2) + ", " +
                          std::to_string(third) +
                          R"(], "passes": 8, "bytes": [0]}, "unit_values": [0, 8], "source_flags": [1024],
                "logic_ids": [[1, 1]])";
            CombinationCase k;
            k.json = wltest::WithMirEntries(wltest::ModelJson(m), 8);
            k.length = 39;
            k.read.inks = 1;
            k.read.hSize = 3;
            k.read.monoShift = third;
            k.codes = {0};
            k.page = wltest::FullPage(39, 1, 3, 5);
            k.firstPart = 2;
            wltest::ClearTop(k);
            EXPECT_EQ(Faults(k), "") << "switch record " << first << " " << first + 2 << " " << third;
        }
}

// Fixed-transport logics (8 nozzles, normal passes fed 6, the transport passes fed 2) with two inks at
// nozzle offsets apart print every raster once at every page length, never moving the paper back: the
// footer stays on the transport passes' grid (it was moved up by the smallest ink offset, behind the
// transport passes) and runs on until every ink has passed the page end.
TEST(PassWeaveFound, FixedTransportWithInkOffsets)
{
    int bad = 0;
    for (int flags : {2, 16, 18})
        for (int f : {0, -3})
            for (const std::vector<int>& offsets : std::vector<std::vector<int>>{{0, 5}, {5, 0}, {0, 8}}) {
                wltest::ModelSpec m;
                m.pitch = 1;
                m.nozzles = 8;
                m.logic = wltest::TransportLogic(flags, f);
                const int most = std::abs(offsets[0] - offsets[1]);
                m.headHeight = 8 + most;
                m.inkCodes = "[0, 1]";
                m.unitExtra = std::string(wltest::kFixedMasks) + R"(, "ink_nozzle_offsets": [)" +
                              std::to_string(offsets[0]) + ", " + std::to_string(offsets[1]) + "]";
                CombinationCase k;
                k.json = wltest::WithMirEntries(wltest::ModelJson(m), 8);
                k.read.inks = 2;
                k.read.hSize = 3;
                k.codes = {0, 1};
                wltest::ReadAtInkOffsets(k.read, offsets);
                k.firstPart = 2;
                for (std::int32_t length = 24; length <= 90; ++length) {
                    k.length = length;
                    k.page = wltest::FullPage(length, 2, 3, static_cast<unsigned>(length));
                    wltest::ClearTop(k);
                    const std::string fault = Faults(k);
                    if (!fault.empty() && bad++ < 10)
                        ADD_FAILURE() << "flags " << flags << " f " << f << " offsets " << offsets[0] << " "
                                      << offsets[1] << " length " << length << ": " << fault;
                }
            }
    EXPECT_EQ(bad, 0);
}

// Weaves whose passes share rasters (overlapping passes of 4-6 nozzles, fixed-transport passes) with
// head switching and neither a column nor an ink offset, as the combination cases drew them: a restart
// at the found stretch split the shared rasters at a switch (printed in part or twice, answer 0). Such
// an unsound switch is declined, and the page prints whole.
TEST(PassWeaveFound, SharedRasterWeavesSwitchingHeads)
{
    for (unsigned seed : {689u, 998u, 7297u, 74281u}) {
        const CombinationCase k = DrawSeed(seed);
        ASSERT_NE(k.summary.find(" switch "), std::string::npos) << seed;
        ExpectPrintsWhole(k, seed);
    }
}

// Head switching whose record gives a head offset below 0 (-1 to -3) with ink offsets on band and footer
// logics, as the combination cases drew them: the monochrome ink's lead above the smallest offset lifted
// the column back into [0, the largest feed], so the page was not refused and switching back to colour
// moved the paper back by 1-3 rasters (or printed dots twice). The record's own offset is checked as well:
// an unsound switch is declined, and the page prints whole.
TEST(PassWeaveFound, NegativeHeadOffsetWithInkOffsets)
{
    for (unsigned seed : {8649u, 12585u, 16020u, 18351u, 18565u, 21224u, 26224u, 28845u, 35260u, 49466u,
                          76504u, 78808u, 85905u}) {
        const CombinationCase k = DrawSeed(seed);
        ASSERT_NE(k.summary.find(" switch "), std::string::npos) << seed;
        ASSERT_NE(k.summary.find(" offsets "), std::string::npos) << seed;
        ASSERT_LT(k.read.monoShift, 0) << seed;
        ExpectPrintsWhole(k, seed);
    }
}

// Footer logics of 4 and 6 nozzles fed 2 and 3 with ink offsets and auto bottom: the passes drawn before
// the page's last line arrived followed the page's schedule, and where the auto-lower schedule (ending at
// the auto-bottom range's end) placed its footer otherwise, the schedule taking over printed rasters
// again (answer 0). Those passes now wait for the last line. Every raster with data prints once at every
// length, range and blank bottom; also the two pages the combination cases drew.
TEST(PassWeaveFound, FooterWithInkOffsetsAndAutoBottom)
{
    int bad = 0, printed = 0;
    for (int N : {4, 6})
        for (int f : {2, 3})
            for (const std::vector<int>& offsets : std::vector<std::vector<int>>{{5, 4}, {0, 2}})
                for (int range : {-2 * N, -N - 2, -N, 0}) {
                    wltest::ModelSpec m = FooterModel(wltest::FooterLogic(N, f, 0), N, offsets);
                    // A bottom length of -lift lines moves the limit up by the inks' offsets from 0
                    // (the normal passes then reach it at some lengths), the range's end kept.
                    const int lift =
                        std::max({0, offsets[0], offsets[1]}) + std::max({0, -offsets[0], -offsets[1]});
                    m.unitExtra += R"(, "auto_bottom_range": )" + std::to_string(range + lift) +
                                   R"(, "source_flags": [2], "logic_ids": [[1, -1, -1, 1]])";
                    CombinationCase k;
                    k.json = wltest::WithMirEntries(wltest::ModelJson(m), 1);
                    const std::string unitLength = R"("length_unit": 720)";
                    k.json.replace(k.json.find(unitLength), unitLength.size(),
                                   unitLength + R"(, "bottom_length": )" + std::to_string(-lift));
                    k.read.inks = 2;
                    k.read.hSize = 3;
                    k.codes = {0, 1};
                    const int least = std::min(offsets[0], offsets[1]);
                    for (int i = 0; i < 2; ++i)
                        if (offsets[static_cast<std::size_t>(i)] != least)
                            k.read.colourOffsets[i] = least - offsets[static_cast<std::size_t>(i)];
                    for (std::int32_t length = 8 * N; length < 8 * N + 2 * N; ++length)
                        for (std::int32_t blank : {0, 1, 3}) {
                            k.length = length;
                            k.page = wltest::FullPage(length, 2, 3, static_cast<unsigned>(length));
                            const std::int32_t dataEnd = std::min(length, length + range) - blank;
                            std::fill(k.page.begin() + static_cast<std::ptrdiff_t>(dataEnd) * 2 * 3,
                                      k.page.end(), 0);
                            // A range that reaches past the normal passes refuses the model (240).
                            const wltest::CaseResult r = wltest::Run(k);
                            printed += r.refused == 0 ? 1 : 0;
                            if (!r.fault.empty() && bad++ < 20)
                                ADD_FAILURE() << "N " << N << " fed " << f << " offsets " << offsets[0] << " "
                                              << offsets[1] << " range " << range << " length " << length
                                              << " blank " << blank << ": " << r.fault;
                        }
                }
    EXPECT_EQ(bad, 0);
    // Most of these pages are refused with 240 today (only lengths on the feed grid print): the table
    // holds the ones that print to account.
    EXPECT_GT(printed, 0);
    for (unsigned seed : {8814u, 61727u}) {
        const CombinationCase k = DrawSeed(seed);
        ASSERT_NE(k.summary.find(" autobottom"), std::string::npos) << seed;
        EXPECT_EQ(wltest::Run(k).fault, "") << "seed " << seed << ": " << k.summary;
    }
}

// Auto bottom with blank skipping or head switching, as the combination cases drew them (band logics at
// pitch 2, ranges ending above the page end): the ring was sized at page start for the passes that wait
// for the auto-bottom choice, and a schedule that a skip or a switch moved later waited from a pass
// higher up, whose lines the ring no longer held (a raster lost, or 408). A skip that would do so is not
// taken; a restart gives the choice up, and the page keeps its own schedule. Every raster once.
TEST(PassWeaveFound, AutoBottomWaitAfterAMovedSchedule)
{
    for (unsigned seed : {1765u, 17586u}) {
        const CombinationCase k = DrawSeed(seed);
        ASSERT_NE(k.summary.find(" autobottom"), std::string::npos) << seed;
        EXPECT_EQ(Faults(k), "") << "seed " << seed << ": " << k.summary;
    }
}

// Auto bottom on continuous paper, the range from the layer's first pass (unit flag bit 1), with a
// footer and a fixed-transport logic, as the combination cases drew them: the passes the auto-lower
// schedule draws otherwise did not wait for the sheet's last line there, so the schedule taking over
// printed rasters again and moved the paper back. They wait as on sheets of paper: every raster once.
TEST(PassWeaveFound, AutoBottomOnContinuousPaperWaitsForTheChoice)
{
    for (unsigned seed : {17562u, 20109u}) {
        const CombinationCase k = DrawSeed(seed);
        ASSERT_NE(k.summary.find(" autobottom"), std::string::npos) << seed;
        ASSERT_NE(k.summary.find(" continuous"), std::string::npos) << seed;
        EXPECT_EQ(Faults(k), "") << "seed " << seed << ": " << k.summary;
    }
}

// The auto-bottom range of band logics on a page of 100 lines (range 10): its limit lies the head's
// span (nozzles less one, times the pitch) above the end, whatever the inks' offsets, and a bottom length
// rounds up on both sides of 0. The limit used to lie the whole-ink head height times the pitch above
// the end (twice the span at pitch 2 and 3, further with ink offsets), and a negative bottom length
// rounded toward 0.
TEST(PassWeaveFound, AutoBottomRangeFromTheHeadsSpan)
{
    struct Case
    {
        int pitch, nozzles;
        std::vector<int> offsets;
        int bottom, unit; // bottom length and length unit
        std::int32_t code, start, length;
    };
    const Case cases[] = {
        // Passes at 0, 1, 16, 17, ... 96: limit 86.
        {2, 8, {0}, 0, 720, 0, 96, 14},
        // Passes at 0, 1, 2, 12, ... 98: limit 91.
        {3, 4, {0}, 0, 720, 0, 96, 14},
        // Passes every 8: limit 93; the second ink 5 lines above the first.
        {1, 8, {0, 5}, 0, 720, 0, 91, 14},
        {1, 8, {0}, -14, 720, 0, 80, 16},                            // end 86, limit 79
        {1, 8, {0}, -15, 1440, 0, 88, 15},                           // end 93 (-7.5 up), limit 86
        {1, 8, {0}, 15, 1440, wl::MLE_ERR_AUTO_BOTTOM_PASSES, 0, 0}, // limit 101: pass 104 is off the page
        {1, 8, {0}, -95, 720, wl::MLE_ERR_AUTO_BOTTOM_START, 0, 0},  // limit -2
    };
    for (const Case& c : cases) {
        const auto n = [](int v) { return std::to_string(v); };
        std::string feeds = "[", ranges = "[", offsets = "[", codes = "[";
        for (int i = 0; i < c.pitch; ++i) {
            feeds += (i ? ", " : "") + n(i + 1 < c.pitch ? 1 : c.nozzles * c.pitch - c.pitch + 1);
            ranges += (i ? ", [0, " : "[0, ") + n(c.nozzles) + "]";
        }
        for (std::size_t i = 0; i < c.offsets.size(); ++i) {
            offsets += (i ? ", " : "") + n(c.offsets[i]);
            codes += (i ? ", " : "") + n(static_cast<int>(i));
        }
        wltest::ModelSpec m;
        m.pitch = c.pitch;
        m.nozzles = c.nozzles;
        m.feeds = feeds + "]";
        m.ranges = ranges + "]";
        m.inkCodes = codes + "]";
        m.headHeight = c.nozzles * c.pitch + 8;
        m.unitExtra = R"(, "ink_nozzle_offsets": )" + offsets +
                      R"(], "auto_bottom_range": 10, "source_flags": [2], "logic_ids": [[1, -1, -1, 1]])";
        std::string json = wltest::WithMirEntries(wltest::ModelJson(m), c.pitch);
        const std::string unitLength = R"("length_unit": 720)";
        json.replace(json.find(unitLength), unitLength.size(),
                     R"("length_unit": )" + n(c.unit) + R"(, "bottom_length": )" + n(c.bottom));
        const std::string what = "pitch " + n(c.pitch) + " nozzles " + n(c.nozzles) + " offsets " + offsets +
                                 "] bottom " + n(c.bottom) + "/" + n(c.unit);
        wltest::PassWeaveJob job(wltest::BuildModel(json), 2, 100,
                                 static_cast<std::int16_t>(c.offsets.size()));
        ASSERT_EQ(job.code, 0) << what;
        std::vector<std::int8_t> inks(c.offsets.size());
        for (std::size_t i = 0; i < inks.size(); ++i)
            inks[i] = static_cast<std::int8_t>(i);
        const std::int32_t code = IRAC_StartPage(job.engine, 0, inks.data());
        EXPECT_EQ(code, c.code) << what;
        if (code != 0 || c.code != 0)
            continue;
        const auto* icm = static_cast<wl::ICM_INSTANCE_DEF*>(job.engine);
        EXPECT_EQ(icm->main.functions.auto_bottom->start, c.start) << what;
        EXPECT_EQ(icm->main.functions.auto_bottom->length, c.length) << what;
        IRAC_EndPage(job.engine);
    }
}

// Head switching with ink offsets where a colour ink's offset is the largest (or the monochrome ink's,
// on continuous paper): a monochrome stretch whose colour line came within the column's offset of the
// last pass of a monochrome period, before the next period, left colour no place to come back to (the
// column's passes had carried the head past that line): the colour restart waited for a head move the
// blank monochrome passes never made, until the ring had dropped the line, and the page failed with 408.
// Such a stretch is printed in colour; every page of the table prints whole with its stretch anywhere
// over two feed cycles, those with the monochrome column in fewer passes than with the switch off (a
// switch planned before its colour line was in is weighed again when it comes in). The seeds that found it
// print without a fault (the cases they draw now may be refused as a whole).
TEST(PassWeaveFound, ColourComingBackWithinTheColumnOffset)
{
    int bad = 0, stretches = 0, monochrome = 0;
    for (const std::vector<int>& offsets : std::vector<std::vector<int>>{{-6, 0, 8}, {0, 0, 6}, {0, 3, 9}})
        for (int first : {4, 0, -6}) {
            // Colour prints with the head's first 3 nozzles (feeds 1 and 5), the column with all 6 (feeds 1
            // and 11): a switch saves passes.
            wltest::ModelSpec m;
            m.pitch = 2;
            m.nozzles = 6;
            m.logic = R"("nozzle_pitch": 2, "layers": [{"kind": 1, "start": 0, "end": 4096, "feeds": [1, 11],
                "ranges": [[0, 6], [0, 6]]}]}, {"id": 2, "nozzle_pitch": 2, "layers": [{"kind": 1, "start": 0,
                "end": 4096, "feeds": [1, 5], "ranges": [[0, 3], [0, 3]]}])";
            const int most = *std::max_element(offsets.begin(), offsets.end()) -
                             *std::min_element(offsets.begin(), offsets.end());
            m.headHeight = 12 + most;
            m.inkCodes = "[0, 1, 2]";
            m.unitExtra = OffsetsJson(offsets) + R"(, "switch_record": {"values": [)" +
                          std::to_string(first) + ", " + std::to_string(first + 12) +
                          R"(, 0], "passes": 2, "bytes": [1]}, "unit_values": [0, 12], "source_flags": [1024],
                "logic_ids": [[2, 1]])";
            CombinationCase k;
            k.json = wltest::WithMirEntries(wltest::ModelJson(m), 2);
            k.length = 139;
            k.read.inks = 3;
            k.read.hSize = 3;
            k.read.pitch = 2;
            k.codes = {0, 1, 2};
            wltest::ReadAtInkOffsets(k.read, offsets);
            // All inks on 0 to `from`, ink 1 alone up to `to`, all inks from there.
            for (std::int32_t from = 50; from < 74; ++from)
                for (std::int32_t length = 12; length < 26; ++length) {
                    k.page.assign(139 * 3 * 3, 0);
                    wltest::FillInks(k.page, 3, 3, 0, from, {0, 1, 2}, static_cast<unsigned>(from));
                    wltest::FillInks(k.page, 3, 3, from, from + length, {1}, 7);
                    wltest::FillInks(k.page, 3, 3, from + length, 139, {0, 1, 2}, 9);
                    ++stretches;
                    const wltest::PageRun run = wltest::WeavePage(k.json, k, k.page, k.length);
                    std::string fault =
                        run.fault.empty() && run.code != 0 ? "page: " + std::to_string(run.code) : run.fault;
                    // The stream read once: its dots and its selections.
                    const wltest::PrintedPage printed = wltest::ReadWith(run.chunks, k.read);
                    if (fault.empty())
                        fault = wltest::PrintFaults(printed, k.page, k.read);
                    // A page that switches to the column draws fewer passes than with the switch off.
                    if (std::any_of(printed.selections.begin(), printed.selections.end(),
                                    [](const auto& s) { return s.value == 1; })) {
                        ++monochrome;
                        const wltest::PageRun off =
                            wltest::WeavePage(wltest::SwitchesOff(k.json), k, k.page, k.length);
                        if (fault.empty() && run.steps.passes >= off.steps.passes)
                            fault = "switched in " + std::to_string(run.steps.passes) + " passes, " +
                                    std::to_string(off.steps.passes) + " with the switch off";
                    }
                    if (!fault.empty() && bad++ < 10)
                        ADD_FAILURE()
                            << "offsets " << offsets[0] << " " << offsets[1] << " " << offsets[2] << " first "
                            << first << " stretch " << from << "-" << from + length << ": " << fault;
                }
        }
    EXPECT_EQ(bad, 0) << "of " << stretches;
    // The column prints the stretches where it saves passes, and only those (of these short ones, 12-25
    // lines, about a twelfth: the switch and the handover back cost passes too).
    EXPECT_GT(monochrome, stretches / 20) << "of " << stretches;
    for (unsigned seed : {11278u, 29252u, 33319u, 64224u}) {
        const CombinationCase k = DrawSeed(seed);
        ASSERT_NE(k.summary.find(" switch "), std::string::npos) << seed;
        const wltest::CaseResult r = wltest::Run(k);
        EXPECT_EQ(r.fault, "") << "seed " << seed << ": " << k.summary;
    }
}

// A footer logic (N nozzles fed N, its footer fed f) with two inks at nozzle offsets, head switching to
// ink 0 (switch record [0, N + 1, third]); a page of all inks, ink 0 alone on lines from-to, all inks to
// the page end (6 N lines).
CombinationCase FooterSwitchCase(int N, int f, const std::vector<int>& offsets, int third, std::int32_t from,
                                 std::int32_t to)
{
    wltest::ModelSpec m = FooterModel(wltest::FooterLogic(N, f, -1), N, offsets, third);
    m.unitExtra += R"(, "switch_record": {"values": [0, )" + std::to_string(N + 1) + ", " +
                   std::to_string(third) + R"(], "passes": 1, "bytes": [0]}, "unit_values": [0, )" +
                   std::to_string(N) + R"(], "source_flags": [1024], "logic_ids": [[1, 1]])";
    CombinationCase k;
    k.json = wltest::WithMirEntries(wltest::ModelJson(m), 1);
    k.length = 6 * N;
    k.read.inks = 2;
    k.read.hSize = 3;
    k.read.monoShift = third;
    k.codes = {0, 1};
    wltest::ReadAtInkOffsets(k.read, offsets);
    k.page.assign(static_cast<std::size_t>(k.length) * 2 * 3, 0);
    wltest::FillInks(k.page, 2, 3, 0, from, {0, 1}, static_cast<unsigned>(from));
    wltest::FillInks(k.page, 2, 3, from, to, {0}, 5);
    wltest::FillInks(k.page, 2, 3, to, k.length, {0, 1}, 6);
    return k;
}

// Head switching on footer logics with ink offsets: colour came back at the pass's line (or the colour
// line), but the footer's monochrome passes reach below the next pass's line, so the colour passes
// printed the monochrome rasters between again (answer 0, dots twice). Colour now comes back past the
// rasters the column has printed. Every page of the table, a monochrome stretch ending anywhere in the
// last two head heights, prints whole or is refused with a listed code, as do the pages the combination
// cases drew.
TEST(PassWeaveFound, ColourComingBackBelowTheFootersMonochromePasses)
{
    int bad = 0, pages = 0, refused = 0;
    for (int N : {5, 7})
        for (int f : {2, 4})
            for (const std::vector<int>& offsets : std::vector<std::vector<int>>{{0, 2}, {-2, 0}, {0, 0}})
                for (int third : {0, 1})
                    for (std::int32_t to = 4 * N; to <= 6 * N; ++to)
                        for (std::int32_t from = to - 2 * N - 2; from <= to - N - 1; ++from) {
                            const wltest::CaseResult r =
                                wltest::Run(FooterSwitchCase(N, f, offsets, third, from, to));
                            ++pages;
                            refused += r.refused != 0 ? 1 : 0;
                            if (!r.fault.empty() && bad++ < 10)
                                ADD_FAILURE() << "N " << N << " fed " << f << " offsets " << offsets[0] << " "
                                              << offsets[1] << " third " << third << " stretch " << from
                                              << "-" << to << ": " << r.fault;
                        }
    EXPECT_EQ(bad, 0);
    // A stretch ending in the page's last lines may still be refused (246: the colour logic no longer
    // fits the rest of the page from any place the head allows); the table's pages print otherwise.
    EXPECT_LT(refused, pages / 16) << "of " << pages;
    for (unsigned seed : {103826u, 164693u, 168620u, 293721u, 306115u, 336637u}) {
        const CombinationCase k = DrawSeed(seed);
        ASSERT_NE(k.summary.find("footer"), std::string::npos) << seed;
        ASSERT_NE(k.summary.find(" switch "), std::string::npos) << seed;
        EXPECT_EQ(wltest::Run(k).fault, "") << "seed " << seed << ": " << k.summary;
    }
}

// Colour coming back in a footer page's last lines, where the colour logic built at the pass's line
// leaves the page too short for its layers: the page failed with 246. The logic is placed further up, as
// far as the head allows, its passes printing from the same line; these pages print whole.
TEST(PassWeaveFound, ColourComingBackInTheLastLinesPlacesItsLogicHigher)
{
    const struct
    {
        int N, f;
        std::vector<int> offsets;
        int third;
        std::int32_t from, to;
    } cases[] = {{5, 2, {-2, 0}, 0, 11, 23}, {5, 2, {0, 2}, 0, 16, 24}, {5, 4, {0, 2}, 0, 11, 23},
                 {7, 2, {-2, 0}, 0, 22, 31}, {7, 2, {0, 2}, 0, 22, 34}, {7, 4, {-2, 0}, 1, 15, 31},
                 {7, 4, {0, 2}, 1, 22, 32}};
    for (const auto& c : cases)
        EXPECT_EQ(Faults(FooterSwitchCase(c.N, c.f, c.offsets, c.third, c.from, c.to)), "")
            << "N " << c.N << " fed " << c.f << " offsets " << c.offsets[0] << " " << c.offsets[1]
            << " third " << c.third << " stretch " << c.from << "-" << c.to;
}

} // namespace

// Footer logics (N nozzles fed N, a footer fed f) whose inks sit further apart than the head's nozzles:
// the footer passes take their rasters from the dummy passes, which stopped a head's span past the page
// for the ink placed lowest; the ink placed highest still needed the passes beyond, so its last rasters
// went to no pass and every page length of some models was refused (250). On pages not much longer than
// the inks' spread the footer starts above the normal passes' last one, and the page-end check stopped
// looking at the first pass above its lines, missing the lower normal pass before it (250, the page
// printed whole). Every page prints whole, with data to the page end and with its last 20 lines blank,
// at every place of the end in two feed cycles.
TEST(PassWeaveFound, FooterWithInksFurtherApartThanTheHead)
{
    const std::vector<std::vector<int>> offsetSets = {{0, 6}, {6, 0}, {-2, 6}, {0, 3, 6}, {0, 10}, {-4, 10}};
    int bad = 0;
    for (int N : {4, 6, 8})
        for (int f = 1; f <= 4; ++f)
            for (const std::vector<int>& offsets : offsetSets) {
                const int inks = static_cast<int>(offsets.size());
                const int most = *std::max_element(offsets.begin(), offsets.end()) -
                                 *std::min_element(offsets.begin(), offsets.end());
                if (most <= N)
                    continue;
                const wltest::ModelSpec m = FooterModel(wltest::FooterLogic(N, f, -1, f == 3), N, offsets);
                CombinationCase k;
                k.json = wltest::WithMirEntries(wltest::ModelJson(m), 1);
                k.read.inks = inks;
                k.read.hSize = 3;
                for (int i = 0; i < inks; ++i)
                    k.codes.push_back(static_cast<std::int8_t>(i));
                wltest::ReadAtInkOffsets(k.read, offsets);
                for (std::int32_t length = 2 * N; length < 4 * N + most + 2; ++length)
                    for (std::int32_t blank : {0, 20}) {
                        k.length = length;
                        k.page = wltest::FullPage(length, inks, 3, static_cast<unsigned>(length));
                        const std::size_t keep =
                            static_cast<std::size_t>(std::max(length - blank, 0)) * inks * 3;
                        std::fill(k.page.begin() + static_cast<std::ptrdiff_t>(keep), k.page.end(), 0);
                        const std::string fault = Faults(k);
                        if (!fault.empty() && bad++ < 10)
                            ADD_FAILURE()
                                << "N " << N << " fed " << f << " offsets" << OffsetsJson(offsets)
                                << " length " << length << " blank bottom " << blank << ": " << fault;
                    }
            }
    EXPECT_EQ(bad, 0);
    for (unsigned seed : {164229u, 225344u, 381427u}) {
        const CombinationCase k = DrawSeed(seed);
        ASSERT_NE(k.summary.find("footer"), std::string::npos) << seed;
        const wltest::CaseResult r = wltest::Run(k);
        EXPECT_EQ(r.fault, "") << "seed " << seed << ": " << k.summary;
        EXPECT_EQ(r.refused, 0) << "seed " << seed << ": " << k.summary;
    }
}

// Auto bottom on continuous paper, the range from the layer's first pass (unit flag bit 1): the choice
// was made when the sheet's last line arrived, before a further line could grow the page, so the
// auto-lower schedule drew its footer passes at the sheet's end and the grown page's schedule went on
// from them, leaving rasters between to no pass (answer 0) or moving the paper back. The choice now
// waits for the page's end. Footer logics with and without ink offsets, sheets that the page ends
// before, at and after, data to the end or a blank tail: every raster once; also the pages the
// combination cases drew (footer and fixed-transport logics).
TEST(PassWeaveFound, AutoBottomOnContinuousPaperWaitsForThePageEnd)
{
    int bad = 0;
    for (int N : {4, 5, 7})
        for (int f : {2, 4})
            for (const std::vector<int>& offsets : std::vector<std::vector<int>>{{0, 0}, {0, -1}, {3, -2}})
                for (int bottom : {0, 1}) {
                    wltest::ModelSpec m = FooterModel(wltest::FooterLogic(N, f, 0), N, offsets);
                    m.unitExtra +=
                        R"(, "auto_bottom_range": 0, "source_flags": [2], "logic_ids": [[1, -1, -1, 1]],
                                  "paper_sources": [3], "unit_flags": 2)";
                    CombinationCase k;
                    k.json = wltest::WithMirEntries(wltest::ModelJson(m), 1);
                    const std::string unitLength = R"("length_unit": 720)";
                    k.json.replace(k.json.find(unitLength), unitLength.size(),
                                   unitLength + R"(, "bottom_length": )" + std::to_string(bottom));
                    k.paperSource = 3;
                    k.read.inks = 2;
                    k.read.hSize = 3;
                    k.codes = {0, 1};
                    wltest::ReadAtInkOffsets(k.read, offsets);
                    k.bottom.on = false; // the range is checked by the sheet tests
                    for (std::int32_t length = 6 * N; length < 6 * N + N + 1; ++length)
                        for (std::int32_t lines :
                             {length - 3, length, length + 1, 2 * length + 5, 3 * length - 1})
                            for (std::int32_t blank : {0, 2, N + 1}) {
                                k.length = length;
                                k.page = wltest::FullPage(lines, 2, 3, static_cast<unsigned>(lines + blank));
                                std::fill(k.page.begin() + static_cast<std::ptrdiff_t>(lines - blank) * 2 * 3,
                                          k.page.end(), 0);
                                const wltest::CaseResult r = wltest::Run(k);
                                if (!r.fault.empty() && bad++ < 20)
                                    ADD_FAILURE()
                                        << "N " << N << " fed " << f << " offsets " << offsets[0] << " "
                                        << offsets[1] << " bottom " << bottom << " sheet " << length
                                        << " lines " << lines << " blank " << blank << ": " << r.fault;
                            }
                }
    EXPECT_EQ(bad, 0);
    for (unsigned seed : {112703u, 160839u, 201944u, 205121u, 208669u, 271001u, 328912u}) {
        const CombinationCase k = DrawSeed(seed);
        ASSERT_NE(k.summary.find(" autobottom"), std::string::npos) << seed;
        ASSERT_NE(k.summary.find(" continuous"), std::string::npos) << seed;
        EXPECT_EQ(wltest::Run(k).fault, "") << "seed " << seed << ": " << k.summary;
    }
}

// Head switching with auto bottom on continuous paper (a band logic at pitch 3, 9 nozzles fed 1, 1, 25,
// ink 1 monochrome): the passes waiting for the auto-bottom choice hold their lines from the first one
// the auto-lower schedule draws otherwise, but a switch search at such a pass starts the record's first
// value above it (and the column its head offset above): the ring was sized without those lines, and
// the page failed with 408. The ring and the wait's fit count them. Pages with a monochrome stretch in
// their last lines, the sheet ending before, at and after the page: every raster once.
TEST(PassWeaveFound, AutoBottomWaitHoldsTheSwitchSearchLines)
{
    int bad = 0;
    for (int first : {-23, -10, 0})
        for (int third : {0, 12, 25})
            for (std::int32_t lines : {100, 114, 121, 140, 160})
                for (std::int32_t tail : {3, 9, 15}) {
                    CombinationCase k;
                    k.json =
                        R"({"version": 3, "revision": 0, "length_unit": 720, "bottom_length": -8, "nozzles": [9],
                    "core_pairs": [[0, 0], [1, 1], [2, 2], [3, 3]],
                    "units": [{"unit": 0, "repeat_base": 1, "v_resolution": 720, "bit_length": 1, "overlap_num": 1,
                    "mir_entry_num": 3, "top_skip": [0], "bottom_skip": [0], "ink_codes": [0, 1, 2],
                    "switch_record": {"values": [)" +
                        std::to_string(first) + ", " + std::to_string(first + 13) + ", " +
                        std::to_string(third) +
                        R"(], "passes": 3, "bytes": [1]}, "unit_values": [0, 27], "auto_bottom_range": -16,
                    "source_flags": [1026], "logic_ids": [[1, 1, -1, 1]], "paper_sources": [3]}],
                    "logics": [{"id": 1, "nozzle_pitch": 3, "layers": [{"kind": 1, "start": 0, "end": 4096,
                    "feeds": [1, 1, 25], "ranges": [[0, 9], [0, 9], [0, 9]]}]}],
                    "commands": [{"unit": 0, "head_heights": [)" +
                        std::to_string(27 + third) + R"(], "base_resolution": 1440, "h_resolution": 720,
                    "v_resolution": 720, "repeat_div": 1}]})";
                    k.length = 114;
                    k.paperSource = 3;
                    k.read.inks = 3;
                    k.read.hSize = 3;
                    k.read.pitch = 3;
                    k.read.monoShift = third;
                    k.codes = {0, 1, 2};
                    k.page.assign(static_cast<std::size_t>(lines) * 3 * 3, 0);
                    wltest::FillInks(k.page, 3, 3, 0, lines - 30, {0, 1, 2}, 1);
                    wltest::FillInks(k.page, 3, 3, lines - 30, lines - tail - 3, {1}, 2);
                    wltest::FillInks(k.page, 3, 3, lines - tail - 3, lines - tail, {0, 1, 2}, 3);
                    const std::string fault = Faults(k);
                    if (!fault.empty() && bad++ < 10)
                        ADD_FAILURE() << "first " << first << " third " << third << " lines " << lines
                                      << " blank tail " << tail << ": " << fault;
                }
    EXPECT_EQ(bad, 0);
    for (unsigned seed : {210399u, 331942u}) {
        const CombinationCase k = DrawSeed(seed);
        ASSERT_NE(k.summary.find(" switch "), std::string::npos) << seed;
        EXPECT_EQ(wltest::Run(k).fault, "") << "seed " << seed << ": " << k.summary;
    }
}

namespace {

// Colour coming back at a later period of the monochrome column: the column printed on while a return at
// its next period was judged sound, but that return was judged with the ring as it stood before the
// period's first pass, which reads lines in as far as the searches need; by then the return's first lines
// had left the ring, so no return was sound any more, the column printed to its end and the return forced
// there answered 408 (band, footer, fixed-transport, overlapping and wide models, with and without split
// heads and blank skipping). The return is judged with the lines read in for the pass it is tried at.
TEST(PassWeaveFound, ColourReturnJudgedWithTheLinesReadForItsPass)
{
    for (unsigned seed : {24466u, 10621u, 19667u, 22550u, 2151u, 26756u, 18479u, 21795u, 43244u}) {
        const CombinationCase k = DrawSeed(seed);
        ExpectPrintsWhole(k, seed);
    }
}

} // namespace

namespace {

// Auto bottom after blank-skip jumps: a footer or fixed-transport logic restarted further down by a jump
// could leave no auto-lower schedule to build from the page's range, and the page answered 246, which the
// same page without blank skipping prints. The page keeps its own schedule there.
TEST(PassWeaveFound, AutoBottomAfterJumpsKeepsThePagesSchedule)
{
    for (unsigned seed : {91327u, 62991u}) {
        const CombinationCase k = DrawSeed(seed);
        ExpectPrintsWhole(k, seed);
    }
}

} // namespace

namespace {

// Colour coming back before the monochrome column's last period: with no period after it, the column did
// not look for a return at all and printed its last passes, and the return forced at its end restarted
// colour above the head (back by the column's offset, up to 226 rasters on the wide models). The return
// is tried at that period as at any other.
TEST(PassWeaveFound, ColourReturnTriedBeforeTheColumnsLastPeriod)
{
    for (unsigned seed : {10696u, 21922u, 33211u, 29416u, 99376u}) {
        const CombinationCase k = DrawSeed(seed);
        ExpectPrintsWhole(k, seed);
    }
}

} // namespace

namespace {

// A switch to the monochrome column planned at a stretch that the page could no longer take when it came
// due (blank skipping had moved the schedule, or the lines read since showed what the plan could not): it
// was forced, losing rasters, answering 408 or 246. The plan is dropped there and colour printing goes on,
// uncut or restarted at the stretch, as with the switch off.
TEST(PassWeaveFound, UnsoundPlannedSwitchIsDropped)
{
    for (unsigned seed : {52285u, 105008u, 120129u, 44266u, 1358u, 157700u}) {
        const CombinationCase k = DrawSeed(seed);
        ExpectPrintsWhole(k, seed);
        const wltest::CaseResult r = wltest::Run(k);
        EXPECT_EQ(r.steps.forced[wl::ICM_STEP_MONO] + r.steps.forced[wl::ICM_STEP_COLOUR], 0)
            << "seed " << seed;
    }
}

// A return to colour restarted the colour logic above the page top (its first line above line 0): the
// shifted start was then read as one from the page end, so when continuous paper grew the page, the
// rebuilt schedule put the pass in use further down by the growth and the passes between were skipped,
// losing the rasters they print. A start shifted above the page top stays one from the top.
TEST(PassWeaveFound, RestartAboveThePageTopKeepsItsPlaceAsThePageGrows)
{
    // 251323 and 205736: blank-skip jumps on logics starting above the page, refused with 223 and 250.
    for (unsigned seed : {135615u, 38360u, 120068u, 251323u, 205736u})
        ExpectPrintsWhole(DrawSeed(seed), seed);
}

} // namespace

namespace {

// Footer logics starting above short pages with a null pass at the footer's start: the null pass's zero
// move was made at the page top, before the first pass that prints placed the head above it, and that pass
// moved the paper back.
TEST(PassWeaveFound, NullPassBeforeThePagesFirstMove)
{
    for (unsigned seed : {207900u, 264086u, 292411u, 100145u, 173924u, 225935u}) {
        const CombinationCase k = DrawSeed(seed);
        ASSERT_NE(k.summary.find("footer"), std::string::npos) << seed;
        ASSERT_NE(k.summary.find(" null"), std::string::npos) << seed;
        ExpectPrintsWhole(k, seed);
    }
}

} // namespace

namespace {

// The case's page prints whole with no switch forced, and where no step was taken (or the page took only
// the named kinds) exactly the stream of the page with the switches off (Run checks that).
void ExpectPrintsWholeUnforced(const CombinationCase& k, const std::string& name)
{
    const wltest::CaseResult r = wltest::Run(k);
    EXPECT_EQ(r.fault, "") << name << ": " << k.summary;
    EXPECT_EQ(r.refused, 0) << name << ": " << k.summary;
    EXPECT_EQ(r.steps.forced[wl::ICM_STEP_MONO] + r.steps.forced[wl::ICM_STEP_COLOUR], 0) << name;
}

void ExpectPrintsWholeUnforced(unsigned seed)
{
    ExpectPrintsWholeUnforced(DrawSeed(seed), "seed " + std::to_string(seed));
}

// Auto bottom with head switching on pages that take no step: the switch searches read lines further
// ahead, so the choice was made passes earlier than on the page with the switches off (where the auto-lower
// schedule then inserted a null pass the other page never drew), or it was given up because the lines the
// searches read above the waiting passes seemed not to fit a ring that holds the whole sheet. The choice is
// made at the pass the page with the switches off makes it, and a ring holding the sheet fits any wait;
// made that late it may find a switch to the column planned (the passes cut at its stretch): the auto-lower
// schedule then takes over only where it prints every raster once (seed 16450 lost the stretch's rasters).
TEST(PassWeaveFound, AutoBottomChoiceWhereTheSwitchOffPageMakesIt)
{
    for (unsigned seed : {28592u, 88459u, 124128u, 202780u, 153887u, 169403u, 16450u})
        ExpectPrintsWholeUnforced(seed);
}

// Blank skipping while the monochrome column prints and the colour line is known: the advance passed over
// a switch period's first pass, where the return to colour left for that period would have been taken;
// at the next period none was sound any more, the column ran out and the return forced at its end moved
// the paper back. Such a pass is not passed over.
TEST(PassWeaveFound, AdvanceStopsWhereColourComesBack)
{
    for (unsigned seed : {71421u, 154494u, 261318u})
        ExpectPrintsWholeUnforced(seed);
}

// Continuous paper growing while a switch to the column is planned: the plan had been judged with the
// sheet's end passes, which the grown page's schedule replaces; when due it was no longer sound, too late
// to drop (the colour passes had been cut at the stretch), and the forced switch lost the stretch's first
// rasters. The plan is judged again when the page grows, and dropped there when it is no longer sound.
TEST(PassWeaveFound, PlannedSwitchJudgedAgainWhenThePageGrows)
{
    for (unsigned seed : {93668u, 207868u, 228592u, 255423u})
        ExpectPrintsWholeUnforced(seed);
}

// Auto bottom on continuous paper with a switch to the column planned (a logic starting above the page,
// the stretch at its second line): the passes waiting for the auto-bottom choice read in to the page's
// last line, and the wait's fit counted the ring's lines from the auto-lower schedule's first line only.
// The colour passes had been cut at the stretch, so its first rasters left the ring before the column
// printed them; no switch was sound any more and the forced one lost them. The wait holds the lines from
// a found switch's line too, else the choice is given up and the page keeps its own schedule.
TEST(PassWeaveFound, AutoBottomWaitHoldsAPlannedSwitchsStretch)
{
    const CombinationCase k = wltest::RecordedCase("found/autobottom-wait-planned-switch.case");
    ASSERT_NE(k.summary.find("autobottom"), std::string::npos);
    ExpectPrintsWholeUnforced(k, "fuzz find");
}

} // namespace

namespace {

// A footer logic with a null pass, started above the page, its first lines monochrome: the colour passes
// before the switch printed nothing, so the switch was judged with the head not placed yet, but the null
// pass between them had sent its zero move; the column's first pass then stood above that place and the
// forced switch moved the paper back. A schedule with null passes counts the head as placed before it moves.
TEST(PassWeaveFound, NullPassPlacesTheHeadBeforeASwitch)
{
    for (unsigned seed : {257535u})
        ExpectPrintsWholeUnforced(seed);
}

} // namespace

namespace {

// A switch to the column planned with the colour line that ends its stretch already in: the plan judged
// the return to colour with the column's first passes printing that line's monochrome ink, but the
// column's first colour search cuts its passes at the colour line, so when the return came that ink was
// half printed there, no return was sound and the forced one lost or reprinted the line's rasters and moved
// the paper back (an overlapping weave with masks, and the wide white-switching model). The plan cuts the
// column's passes where its search will.
TEST(PassWeaveFound, PlanCutsTheColumnAtTheColourLineItsSearchFinds)
{
    for (unsigned seed : {255954u, 212155u})
        ExpectPrintsWholeUnforced(seed);
}

} // namespace

namespace {

// A first pass printing where the head stood at page start sent no move, so a step's check took the head
// as not placed yet and let a return to colour restart its logic above that pass: the paper moved back
// on the plain stream while the arc stream (whose first move is always sent) declined that return. A pass
// printed where the head stands places it.
TEST(PassWeaveFound, PassPrintedWithoutAMovePlacesTheHead)
{
    for (unsigned seed : {203331u})
        ExpectPrintsWholeUnforced(seed);
}

} // namespace

namespace {

// A recorded case that takes no step prints whole with the stream of the page with the switches off; so
// does its model with data on every line of pages of `fewest` to `most` lines, each with blank tails of
// the given lengths (every raster once, and where no step was taken that stream).
void ExpectStepFreeAtPageEnds(const CombinationCase& found, std::int32_t fewest, std::int32_t most,
                              std::initializer_list<std::int32_t> blanks)
{
    const wltest::CaseResult r = wltest::Run(found);
    EXPECT_EQ(r.fault, "") << found.summary;
    EXPECT_EQ(r.refused, 0);
    EXPECT_FALSE(wltest::StepTaken(r.steps)) << "the case no longer checks the stream";
    int bad = 0;
    const std::size_t line = static_cast<std::size_t>(found.read.inks) * found.read.hSize;
    for (std::int32_t lines = fewest; lines <= most; ++lines)
        for (std::int32_t blank : blanks) {
            CombinationCase k = found;
            k.page = wltest::FullPage(lines, found.read.inks, found.read.hSize, static_cast<unsigned>(lines));
            std::fill(k.page.end() - static_cast<std::ptrdiff_t>(std::min(blank, lines - 1) * line),
                      k.page.end(), 0);
            const std::string fault = wltest::Run(k).fault;
            if (!fault.empty() && bad++ < 10)
                ADD_FAILURE() << "lines " << lines << " blank tail " << blank << ": " << fault;
        }
    EXPECT_EQ(bad, 0);
}

// Auto bottom with head switching on continuous paper that grows (a footer logic of 4 nozzles fed 4 and
// 2, sheets of 12 lines): the ring, sized with the lines the switch searches read, still held the
// auto-lower wait of the grown page, while the page with the switches off, its ring sized without them,
// gave the choice up and kept its own schedule; the page took no step, yet printed the auto-lower
// schedule's last pass instead of the page's own. The choice is given up where the page with the switches
// off gives it up, while no step has been taken. The recorded fuzz find, then its model with data to
// further page ends, some with blank tails: every raster once, and where no step was taken the stream of
// the page with the switches off.
TEST(PassWeaveFound, AutoBottomGivenUpWhereTheSwitchOffPageGivesItUp)
{
    const CombinationCase found = wltest::RecordedCase("found/autobottom-grown-page.case");
    ASSERT_NE(found.summary.find(" autobottom"), std::string::npos);
    ASSERT_NE(found.summary.find(" continuous"), std::string::npos);
    ExpectStepFreeAtPageEnds(found, 13, 40, {0, 3, 6, 11});
}

// Directed seed 6938 (a footer logic of 4 nozzles fed 4 with a null pass, arc moves, sheets of 29 lines,
// 34 given): at the auto-bottom choice the ring, sized with the lines the switch searches read, still held
// lines of the range with data that the page with the switches off, its ring sized without them, had
// dropped: this page took the auto-lower schedule, that page kept its own, and the page, on which no step
// was taken, did not send that page's stream (its last null pass missing). While no step has been taken the
// choice reads the lines as that page's ring holds them.
TEST(PassWeaveFound, AutoBottomChoiceReadsTheLinesTheSwitchOffPageHolds)
{
    const CombinationCase k = wltest::RecordedCase("found/directed-6938.case");
    ASSERT_NE(k.summary.find(" autobottom"), std::string::npos);
    const wltest::CaseResult r = wltest::Run(k);
    EXPECT_EQ(r.fault, "") << k.summary;
    EXPECT_FALSE(wltest::StepTaken(r.steps));
    EXPECT_EQ(r.passesOn, r.passesOff);
}

} // namespace

namespace {

// A switch to the column planned on continuous paper while the page was open, the column placed past the
// stretch's first line by an ink's lead: it started past the page's last line in, and the colour passes,
// cut there, were to wait for the lines up to it. The page ended there instead: those passes read lines
// the page does not have and it failed with 408, where the page with the switches off prints whole. The
// plan is judged again when the page ends and dropped. The recorded fuzz find, then its page with the
// monochrome ink alone on its last lines.
TEST(PassWeaveFound, PlanJudgedAgainWhenThePageEnds)
{
    const CombinationCase found = wltest::RecordedCase("found/plan-past-page-end.case");
    ASSERT_NE(found.summary.find(" continuous"), std::string::npos);
    ASSERT_NE(found.summary.find(" mono1 "), std::string::npos); // ink 1 is the column's
    ASSERT_EQ(found.read.inks, 3);
    ExpectPrintsWholeUnforced(found, "fuzz find");
    const auto lines = static_cast<std::int32_t>(found.page.size()) / (found.read.inks * found.read.hSize);
    ASSERT_GT(lines, 24);
    for (std::int32_t mono : {2, 4, 6, 9, 12, 16, 20, 24}) {
        CombinationCase k = found;
        for (std::int32_t l = lines - mono; l < lines; ++l)
            for (int ink : {0, 2})
                std::fill_n(k.page.begin() +
                                (static_cast<std::ptrdiff_t>(l) * found.read.inks + ink) * found.read.hSize,
                            found.read.hSize, std::uint8_t{0});
        ExpectPrintsWholeUnforced(k, "last " + std::to_string(mono) + " lines monochrome");
    }
}

} // namespace

namespace {

// Auto bottom on continuous paper that grows (a footer logic of 6 nozzles fed 4 with a null pass, starting
// 14 lines above the page, sheets of 10 lines): the pass left to the auto-bottom choice waited for the
// sheet's end, and the line that grew the page let it be drawn without waiting for the grown page's end,
// so the choice came a pass later than on the page with head switching on, whose searches had read the
// lines in by then. The page took no step, yet its stream differed from the page with the switches off.
// The pass waits for the lines the grown page gives it. The recorded fuzz find, then its model with data
// to further page ends, some with blank tails: every raster once, and where no step was taken the stream
// of the page with the switches off.
TEST(PassWeaveFound, AutoBottomWaitsForTheGrownPagesEnd)
{
    const CombinationCase found = wltest::RecordedCase("found/autobottom-wait-after-growth.case");
    ASSERT_NE(found.summary.find(" autobottom"), std::string::npos);
    ASSERT_NE(found.summary.find(" continuous"), std::string::npos);
    ExpectStepFreeAtPageEnds(found, 9, 34, {0, 3, 6});
}

} // namespace

namespace {

// Cases the directed auto-bottom family drew (continuous paper), as recorded: each prints whole.
void ExpectDirectedCasesPrintWhole(std::initializer_list<unsigned> seeds)
{
    for (unsigned seed : seeds) {
        const CombinationCase k = wltest::RecordedCase("found/directed-" + std::to_string(seed) + ".case");
        ASSERT_EQ(k.paperSource, 3) << seed;
        ExpectPrintsWholeUnforced(k, "directed seed " + std::to_string(seed));
    }
}

// Continuous paper, head switching, an ink placed above the monochrome ink, a monochrome stretch ending
// at the last line with data (cases of the directed auto-bottom family): the stretch's column, started
// that ink's lead below it, lay past the page's last line so far, and the colour passes cut there read
// lines the page never brought (408, with or without auto bottom). The plan is judged again when the
// page ends and dropped there.
TEST(PassWeaveFound, ColumnPastTheOpenPagesEndIsDroppedWhenThePageEnds)
{
    ExpectDirectedCasesPrintWhole({31363u, 116688u, 106038u, 145695u});
}

// Continuous paper grown to its end while auto bottom waits, no step taken (footer logics): the page with
// head switching read ahead to the grown end and made the auto-bottom choice there, where the auto-lower
// schedule could not be built (246); the page with the switches off had given the choice up, its smaller
// ring not holding the grown page's wait. The wait's fit is judged again at the choice.
TEST(PassWeaveFound, AutoBottomChoiceJudgesTheGrownPagesWait)
{
    ExpectDirectedCasesPrintWhole({113198u, 161392u, 167688u});
}

// Continuous paper grown while no step is taken (a footer logic of 7 nozzles fed 7 and 4 starting 19
// lines above the page, sheets of 8 lines, auto bottom): the switch searches read the whole page before
// the first pass, so its schedule was built once for the grown length and the auto-bottom wait judged
// with it, while the page with the switches off grows at its passes 2 and 4 (to 16, then 24 lines), its
// passes standing where each length puts them, and makes the auto-bottom choice only at a pass it draws
// after the page ended: the same dots in another stream. Until a step is taken, the schedule grows at the
// switch-off page's passes and to its lengths where that changes the passes. The recorded directed case,
// then its model with data to further page ends, some with blank tails.
TEST(PassWeaveFound, ScheduleGrowsWhereTheSwitchOffPageGrowsIt)
{
    const CombinationCase found = wltest::RecordedCase("found/directed-56238.case");
    ASSERT_EQ(found.paperSource, 3);
    ExpectStepFreeAtPageEnds(found, 9, 40, {0, 3, 6});
}

// Continuous paper grown while a pass past the auto-bottom divergence waited for the sheet's end: the
// grown page's schedule kept the same position, so the pass was drawn before the choice at the grown end,
// and the auto-lower schedule that then took over printed its rasters again and moved the paper back (the
// same with head switching off). After the page grows, the pass waits for the lines the grown page gives it.
TEST(PassWeaveFound, PassWaitsForTheGrownPagesEnd)
{
    ExpectDirectedCasesPrintWhole({121766u});
}

// Continuous paper, head switching, ink offsets that start the column past the stretch's first line (cases
// of the directed auto-bottom family: a band logic of 8 nozzles with a monochrome run of one line and offsets
// 6 apart; a footer logic of 7 nozzles with a null pass, 2-bit dots and a ring of 11 lines): a switch planned
// before the stretch's colour line was in was judged with colour taken to come back at the first line not in
// yet. The colour line came in where no return to colour was sound, and the return forced at the column's
// end restarted colour there, long after the ring had dropped those lines (408; whole with the switches off).
// The plan is judged again when its colour line comes in, and dropped there.
TEST(PassWeaveFound, PlanJudgedAgainWhenItsColourLineComesIn)
{
    ExpectDirectedCasesPrintWhole({168641u, 452159u});
}

// Directed seed 13406 (a fixed-transport weave of 8 nozzles fed 6, its column fed 8, continuous paper, both
// inks to line 55, ink 1 alone on 56-84, both on 85-86): the switch was planned with lines in to 64, before
// its colour line, on an equal pass count (a bet on the stretch running on). Its cut stopped the colour pass
// at line 54 from printing its rasters 56-61; line 85 came in a pass later, and keeping the plan and dropping
// it (colour restarted, that pass drawn again) both drew a pass more than with the steps off. Before the
// first pass its cut changes, a plan whose colour line is not in is weighed with that line at the first line
// not in, and where it does not save there it is put off and planned again past that pass. The recorded page,
// then its stretch ended by colour at every line from 60 to the page end (both inks on two lines, blank
// below): every raster once, never more passes than with the steps off. A stretch running to the page end
// would print in fewer, but its bet's weighings at the cut pass the page's step-work allowance: the bet is
// dropped there for colour uncut, as the steps-off page prints. Directed seed 5761 (a fixed-transport weave
// with blank skipping, ink 1 alone on lines 83-110, colour from 111) drew a pass more the same way.
TEST(PassWeaveFound, BetOnAStretchPutOffWhereItsWorstCaseDoesNotPay)
{
    const CombinationCase found = wltest::RecordedCase("found/directed-13406.case");
    ASSERT_EQ(found.paperSource, 3);
    ASSERT_EQ(found.read.inks, 2);
    const std::int32_t width = found.read.inks * found.read.hSize;
    const auto lines = static_cast<std::int32_t>(found.page.size()) / width;
    ASSERT_EQ(lines, 97);
    std::vector<std::pair<std::string, CombinationCase>> pages = {
        {"recorded", found}, {"directed seed 5761", wltest::RecordedCase("found/directed-5761.case")}};
    for (std::int32_t colour = 60; colour <= lines; ++colour) {
        CombinationCase k = found;
        std::fill(k.page.begin() + static_cast<std::ptrdiff_t>(56) * width, k.page.end(), std::uint8_t{0});
        wltest::FillInks(k.page, found.read.inks, found.read.hSize, 56, colour, {1}, 56u);
        wltest::FillInks(k.page, found.read.inks, found.read.hSize, colour, std::min(colour + 2, lines),
                         {0, 1}, static_cast<unsigned>(colour));
        pages.emplace_back("colour at " + std::to_string(colour), k);
    }
    for (const auto& [name, k] : pages) {
        const wltest::CaseResult r = wltest::Run(k);
        EXPECT_EQ(r.fault, "") << name;
        EXPECT_EQ(r.refused, 0) << name;
        EXPECT_GT(r.passesOff, 0) << name;
        EXPECT_LE(r.passesOn, r.passesOff) << name;
    }
    const wltest::CaseResult toTheEnd = wltest::Run(pages.back().second);
    EXPECT_EQ(toTheEnd.passesOn, toTheEnd.passesOff);
}

} // namespace

namespace {

// A layered model's head switching (seeds of the generator with the switch drawn on layered logics): the
// monochrome column prints the switching group from one layer's nozzles, the group's first member on the
// page on every line (the page inks 0/5 or 1/6 of one head ink). Each stream is the page's: the column's
// dots on their rasters, in the head ink, with the member's data.
const unsigned kLayeredColumnSeeds[] = {2513u, 3839u, 6731u, 7989u, 11305u, 15598u, 15972u};

// The recorded model with colour printed by the head's first half of each layer (feeds 1 and 7, logic 2;
// a quarter with `quarter`: feeds 1 and 3) and the column by all of it (logic 1): a switch saves passes on
// the page's long stretches, as a model's switch must to be taken. The ring holds the page, so the colour
// line is known when the switch is planned.
std::string SlowColour(std::string json, bool quarter = false)
{
    const std::string body = R"("feeds": [1, 15], "ranges": [[0, 8], [0, 8]]}]})";
    const std::size_t start = json.find(R"({"id": 1, )");
    const std::size_t end = json.find(body, start);
    if (start == std::string::npos || end == std::string::npos)
        return json;
    std::string slow = json.substr(start, end + body.size() - start);
    slow.replace(0, 9, R"({"id": 2,)");
    slow.replace(slow.find(body), body.size(),
                 quarter ? R"("feeds": [1, 3], "ranges": [[0, 2], [0, 2]]}]})"
                         : R"("feeds": [1, 7], "ranges": [[0, 4], [0, 4]]}]})");
    json.insert(end + body.size(), ", " + slow);
    const std::string ids = R"("logic_ids": [[)";
    const std::size_t at = json.rfind(ids);
    const std::size_t close = json.find("]]", at);
    std::string slots = json.substr(at + ids.size(), close - at - ids.size());
    for (std::size_t i = 0, slot = 0; i < slots.size(); ++i) {
        if (slots[i] == ',')
            ++slot;
        else if (slots[i] == '1' && slot != 1 && (i == 0 || slots[i - 1] != '-'))
            slots[i] = '2';
    }
    json.replace(at + ids.size(), close - at - ids.size(), slots);
    const std::string heights = R"("head_heights": [)";
    const std::size_t h = json.find(heights);
    json.replace(h + heights.size(), json.find(']', h) - h - heights.size(), "400");
    return json;
}

CombinationCase LayeredColumnCase(unsigned seed)
{
    CombinationCase k = wltest::RecordedCase("found/layers-column-" + std::to_string(seed) + ".case");
    k.json = SlowColour(k.json);
    if (k.arcMoves)
        k.plainJson = SlowColour(k.plainJson);
    return k;
}

// The stream with `change` applied to every raster header sent while the monochrome selection is on.
template <class Change>
std::vector<wltest::Chunk> ColumnChanged(std::vector<wltest::Chunk> chunks, Change change)
{
    bool mono = false;
    for (wltest::Chunk& c : chunks) {
        wltest::Bytes& b = c.bytes;
        if (b.size() == 7 && b[0] == 0x1B && b[1] == 0x28 && b[2] == 0x4B)
            mono = b[6] == 1;
        if (mono && b.size() >= 9 && b[0] == 0x1B && b[1] == 0x69)
            change(b);
    }
    return chunks;
}

// The column's dots are read as the group's first member on the page: each page prints as the page with
// the switches off does. A switch is taken only where it saves passes: on the continuous page of 2513
// (its stretch running into lines not in yet) and the auto-bottom page of 15972 none is shown to, and on
// 3839 the switch weighed again once the page is in saves none (66 passes either way) and is dropped.
TEST(PassWeaveFound, LayeredColumnPrintsItsGroupsFirstMember)
{
    int switched = 0;
    for (unsigned seed : kLayeredColumnSeeds) {
        const CombinationCase k = LayeredColumnCase(seed);
        const wltest::CaseResult r = wltest::Run(k);
        EXPECT_EQ(r.fault, "") << "seed " << seed << ": " << k.summary;
        switched += r.steps.taken[wl::ICM_STEP_MONO] > 0 ? 1 : 0;
    }
    EXPECT_GE(switched, 4);
}

// Layered inks whose head inks lie at different offsets (seed 20143: page inks 1, 6 and 5, head ink 0
// switching): the column's nozzles were those of the page ink numbered as the upper column's head ink,
// which under the layer table is another head ink, so the column's dots landed that ink's offset away
// from their rasters. The column prints from the nozzles of a page ink of its own head ink. Colour prints
// with a quarter of the head, so that the switch saves passes on this short page and is taken.
TEST(PassWeaveFound, LayeredColumnAtItsOwnHeadInksOffset)
{
    CombinationCase k = DrawSeed(20143);
    k.json = SlowColour(k.json, true);
    if (k.arcMoves)
        k.plainJson = SlowColour(k.plainJson, true);
    ExpectPrintsWholeUnforced(k, "seed 20143");
    EXPECT_GT(wltest::Run(k).steps.taken[wl::ICM_STEP_MONO], 0);
}

// The reading still tells the column's ink and rasters: the same streams with the column sent under the
// other head ink's code, or with its lines one nozzle further down, print the wrong page.
TEST(PassWeaveFound, LayeredColumnUnderAnotherInkIsAFault)
{
    int read = 0;
    for (unsigned seed : kLayeredColumnSeeds) {
        const CombinationCase k = LayeredColumnCase(seed);
        // Arc moves are in other units: the plain model's stream.
        const wltest::PageRun run = wltest::WeavePage(k.arcMoves ? k.plainJson : k.json, k, k.page, k.length);
        ASSERT_EQ(run.code, 0) << seed;
        if (run.steps.taken[wl::ICM_STEP_MONO] == 0)
            continue; // no column to move
        ++read;
        const auto otherInk = [](wltest::Bytes& b) { b[2] = static_cast<std::uint8_t>(1 - b[2]); };
        const std::string moved = wltest::PrintFaults(ColumnChanged(run.chunks, otherInk), k.page, k.read);
        EXPECT_NE(moved.find("(missing)"), std::string::npos) << "seed " << seed;
        EXPECT_NE(moved.find("(extra)"), std::string::npos) << "seed " << seed;
    }
    EXPECT_GE(read, 4);
}

// Head switching on layered logics, whose groups' layers are page inks of their own (a group of head
// ink 0 prints page inks 0 and 5, one of head ink 1 page inks 1 and 6): the search for monochrome
// stretches took a colour group's index for the page ink whose lines it flags, so lines where only other
// layers of colour groups had data looked monochrome, and the switch's check, which takes the colour inks
// to be blank on a stretch, let the switch through. The column, printing the switching group alone, left
// those lines unprinted: rasters lost with answer 0, or, where the switch came at the page end, the page
// refused with 250 where the page with the switches off prints whole. Every layer of a colour group marks
// its lines as colour. The recorded cases, then the model of one of them (page inks 6, 5, 1 and 0,
// ink 0's group switching) with each colour layer alone before, after or between lines of the monochrome
// inks.
TEST(PassWeaveFound, EveryLayerOfAColourGroupIsColourToTheSwitch)
{
    // Seed 26046 lost page ink 1's rasters from the page top and ink 6's at the page end.
    for (unsigned seed : {301u, 4577u, 15365u, 4391u, 7063u, 7216u, 26046u})
        ExpectPrintsWholeUnforced(seed);
    // No ink of seed 15074's page (page inks 6 and 1) is the switching group's: every line is colour and
    // no switch is taken (one was, at lines where page ink 1 alone had data).
    ExpectPrintsWholeUnforced(15074);
    const CombinationCase found = DrawSeed(4391);
    ASSERT_EQ(found.read.colours, (std::vector<int>{6, 5, 1, 0}));
    const std::vector<int> mono = {1, 3}; // page inks 5 and 0
    struct Stretch
    {
        std::int32_t from, to;
        bool alone; // the ink alone, else with the monochrome inks
    };
    const std::vector<std::vector<Stretch>> pages = {
        {{0, 9, true}},
        {{0, 9, true}, {9, 40, false}},
        {{20, 30, true}},
        {{0, 12, false}, {12, 30, true}, {30, 46, false}},
        {{0, 20, false}, {20, 46, true}},
    };
    for (int ink : {0, 2}) // page inks 6 and 1, the two layers of the colour group
        for (std::size_t p = 0; p < pages.size(); ++p) {
            CombinationCase k = found;
            std::fill(k.page.begin(), k.page.end(), std::uint8_t{0});
            for (const Stretch& s : pages[p]) {
                wltest::FillInks(k.page, k.read.inks, k.read.hSize, s.from, s.to, {ink}, 7 + p);
                if (!s.alone)
                    wltest::FillInks(k.page, k.read.inks, k.read.hSize, s.from, s.to, mono, 11 + p);
            }
            ExpectPrintsWholeUnforced(k, "page ink " + std::to_string(found.read.colours[ink]) + " page " +
                                             std::to_string(p));
        }
}

} // namespace

namespace {

using wltest::CombinationCase;

// Wide overlapping weaves whose column is fed the whole head, on continuous paper, head switching to the
// white ink.

// Generator seed 25890 (180 nozzles sharing 90, 3,095 lines on sheets of 1,401): colour was handed over
// from the column, its passes cut where colour restarted; the page then grew, and the column's schedule,
// rebuilt for the longer page, was cut at the colour line instead of at the handover's cut, so its passes
// printed the rasters between that colour printed too (1,898 dots twice). A grown page's passes stop where
// the switch under way stopped them (SwitchCut).
TEST(PassWeaveFound, GrownPageKeepsTheHandoversCut)
{
    const CombinationCase k = DrawSeed(25890);
    const wltest::CaseResult r = wltest::Run(k);
    EXPECT_EQ(r.fault, "") << k.summary;
    EXPECT_GT(r.steps.taken[wl::ICM_STEP_COLOUR], 0);
    EXPECT_LT(r.passesOn, r.passesOff);
}

// Generator seed 20504 (180 nozzles sharing 90, the column 100 lines from colour, 1,060 lines on sheets of
// 770): the switch was planned before its colour line was in, where its only sound handover back was at the
// column's first pass (the column printing nothing: the column's head, 100 lines off, stands too low for
// colour to restart with its first pass's shared rasters above the cut). When the colour line came in the
// column had printed and no handover was sound; it printed on to its schedule's end and the return forced
// there restarted colour at lines the ring had dropped (408). Before the colour line is in, a switch is
// planned only where colour can come back once the column has printed (at the first line not in, or a feed
// cycle or two further down): here none is, and the page prints in colour.
TEST(PassWeaveFound, UnknownColourLineNeedsAHandoverFromAPrintingColumn)
{
    const CombinationCase k = DrawSeed(20504);
    const wltest::CaseResult r = wltest::Run(k);
    EXPECT_EQ(r.fault, "") << k.summary;
    EXPECT_EQ(r.refused, 0);
    EXPECT_EQ(r.steps.forced[wl::ICM_STEP_COLOUR], 0);
}

} // namespace
