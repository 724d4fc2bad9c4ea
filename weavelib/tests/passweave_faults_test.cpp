// Pages that lost rasters, printed them twice or moved the paper back when the pass-weave engine's
// switches met each other or an unlucky page end, through the module interface: every raster of every
// ink once, the head never moving back, and the models that cannot print a page whole refused at page
// start.
#include "Irac.h"
#include "passweave/Icm.h"
#include "passweave/Mle.h"

#include "PassWeaveCombination.h"

#include <gtest/gtest.h>

namespace {

using wltest::FillInks;
using wltest::ModelSpec;
using wltest::PassReading;
using wltest::PassWeaveJob;

// The page's code and what the reader finds wrong with the stream ("" when every raster prints once).
struct Woven
{
    std::int32_t code = -1;
    std::string faults;
    wltest::PrintedPage printed;
};

Woven Weave(const std::string& json, const std::vector<std::uint8_t>& page, std::int32_t length,
            const PassReading& read, int paperSource = 0)
{
    Woven w;
    PassWeaveJob job(wltest::BuildModel(json), read.hSize, length, static_cast<std::int16_t>(read.inks), 0,
                     paperSource);
    EXPECT_EQ(job.code, 0);
    std::vector<std::int8_t> codes;
    for (int i = 0; i < read.inks; ++i)
        codes.push_back(static_cast<std::int8_t>(i));
    w.code = job.Page(page, codes);
    w.faults = wltest::PrintFaults(job.rec.chunks, page, read);
    w.printed = wltest::ReadPassWeave(job.rec.chunks, 0, read.pitch, 1, read.split, read.monoShift, true,
                                      read.colourOffsets);
    return w;
}

// Two inks of 4 bytes, pitch 2 (the head-switching models): ink 1 is the monochrome ink.
PassReading TwoInks(std::int32_t monoShift = 0)
{
    PassReading r;
    r.inks = 2;
    r.pitch = 2;
    r.monoShift = monoShift;
    return r;
}

std::vector<std::uint8_t> Blank(std::int32_t lines, int inks = 2)
{
    return std::vector<std::uint8_t>(static_cast<std::size_t>(lines) * inks * 4);
}

// The kit writes values from 0: sets the unit entry's mir_entry_num (written as 7) in the model's bytes
// to mir; the count of entries set.
int SetMirEntryNum(wltest::ModelBytes& b, int mir)
{
    int patched = 0;
    for (std::size_t i = 0; i + 6 <= b.size(); ++i) {
        if (b[i] == 0xD0 && b[i + 1] == 0x02 && b[i + 2] == 1 && b[i + 3] == 0 && b[i + 4] == 7 &&
            b[i + 5] == 0) {
            b[i + 4] = static_cast<std::uint8_t>(mir & 0xFF);
            b[i + 5] = static_cast<std::uint8_t>((mir >> 8) & 0xFF);
            ++patched;
        }
    }
    return patched;
}

// A head switch in the last feed cycle of a page, and a colour line just after a switch period's first
// pass: the monochrome column used to stop at the page end with the colour (or monochrome) lines after
// the switch never printed, and the colour restart used to sit above the monochrome column's last pass,
// moving the paper back by up to the column offset.
TEST(PassWeaveFaults, HeadSwitchAtThePageEndAndAfterAPeriodStart)
{
    struct Case
    {
        const char* name;
        int offset;
        std::int32_t length;
        std::vector<std::uint8_t> page;
        std::size_t selections;
    };
    std::vector<Case> cases;
    for (int o : {0, 4}) {
        for (std::int32_t c = 190; c < 200; ++c)
            cases.push_back({"colour returns in the last cycle", o, 200, wltest::SwitchPage(50, c), 2});
        for (std::int32_t c : {145, 146, 147, 148, 149})
            cases.push_back({"colour returns after a period start", o, 200, wltest::SwitchPage(50, c), 2});
        // Ink 1 alone 0-6, both 7-82, blank 83-103, ink 1 104-131, blank 132-135, both 136-138, ink 0
        // 139-169, ink 1 170-198: the last switch to monochrome falls in the last cycle.
        std::vector<std::uint8_t> late = Blank(200);
        FillInks(late, 2, 4, 0, 7, {1}, 1);
        FillInks(late, 2, 4, 7, 83, {0, 1}, 2);
        FillInks(late, 2, 4, 104, 132, {1}, 3);
        FillInks(late, 2, 4, 136, 139, {0, 1}, 4);
        FillInks(late, 2, 4, 139, 170, {0}, 5);
        FillInks(late, 2, 4, 170, 199, {1}, 6);
        cases.push_back({"monochrome in the last cycle", o, 200, late, 3});
        // A blank stretch counts as monochrome, but its passes send nothing either way: no switch pays
        // there, and colour prints on (colour again at 97, 98 or 99 of 100 lines).
        for (std::int32_t c : {97, 98, 99}) {
            std::vector<std::uint8_t> page = Blank(100);
            FillInks(page, 2, 4, 0, 58, {0, 1}, 7);
            FillInks(page, 2, 4, c, 100, {0, 1}, 8);
            cases.push_back({"colour after a blank stretch at the page end", o, 100, page, 0});
        }
    }
    for (const Case& c : cases) {
        const std::int32_t last = static_cast<std::int32_t>(c.page.size() / 8) - 1;
        SCOPED_TRACE(testing::Message() << c.name << ", offset " << c.offset << ", last line " << last);
        const Woven w =
            Weave(wltest::ModelJson(wltest::SwitchModel(c.offset)), c.page, c.length, TwoInks(c.offset));
        EXPECT_EQ(w.code, 0);
        EXPECT_EQ(w.faults, "");
        ASSERT_EQ(w.printed.selections.size(), c.selections);
        if (c.selections > 0) {
            EXPECT_EQ(w.printed.selections.back().value, c.selections % 2 ? 1 : 2);
        }
    }
}

// Colour comes back handed over from the column: once the colour line is in, the column's passes are cut
// before their last that prints above it, and colour restarts where the head then stands, printing from the
// cut. The column's passes (pairs 16 lines apart at pitch 2) print down to the cut, above the colour line;
// the first colour pass after the selection 2 stands no higher than the head (the column's last pass plus
// its offset 4), and no lower than the colour line: it prints the colour line's raster.
TEST(PassWeaveFaults, ColourReturnsAtThePeriodWhosePassesReachTheColourLine)
{
    for (std::int32_t c : {160, 161, 162, 163, 150}) {
        SCOPED_TRACE(c);
        const Woven w =
            Weave(wltest::ModelJson(wltest::SwitchModel(4)), wltest::SwitchPage(50, c), 200, TwoInks(4));
        EXPECT_EQ(w.code, 0);
        EXPECT_EQ(w.faults, "");
        ASSERT_EQ(w.printed.selections.size(), 2u);
        std::size_t next = 0;
        std::int32_t at = 0;
        while (next < w.printed.moves.size() && w.printed.moveChunks[next] < w.printed.selections[1].chunk)
            at += w.printed.moves[next++];
        ASSERT_LT(next, w.printed.moves.size());
        EXPECT_GE(w.printed.moves[next], 0);
        EXPECT_LE(at + w.printed.moves[next], c);
    }
}

// A switch record whose first value lies above the pass ([-16, 0]: the same upper range of 16; the colour
// search would start over lines the monochrome passes printed, and the old k >= 1 branch restarted the
// monochrome schedule near the page top) searches from the pass: the page prints whole. A column offset
// beyond the normal weave's largest feed (15), or below the colour column, is refused at page start.
TEST(PassWeaveFaults, SwitchRecordsThatSearchAboveThePassOrPlaceTheColumnAway)
{
    const struct
    {
        const char* values;
        std::string offsets;
        std::int32_t code;
    } cases[] = {
        {"[-16, 0, 4]", "", 0},
        {"[-16, 0, 4]", R"(, "ink_nozzle_offsets": [0, 11])", 0},
        {"[-16, 0, 4]", R"(, "ink_nozzle_offsets": [0, 12])", 0},
        {"[0, 16, -2]", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.values << c.offsets);
        ModelSpec m = wltest::SwitchModel(4, c.offsets);
        m.inkCodes = "[0, 1]";
        std::string json = wltest::ModelJson(m);
        const std::string values = R"("values": [0, 16, 4])";
        json.replace(json.find(values), values.size(), std::string(R"("values": )") + c.values);
        PassReading read = TwoInks(std::string(c.values).find("-2]") != std::string::npos ? -2 : 4);
        if (!c.offsets.empty())
            read.colourOffsets = {{1, c.offsets.find("12") != std::string::npos ? -12 : -11}};
        const std::vector<std::uint8_t> page = wltest::SwitchPage(50, 150);
        const Woven w = Weave(json, page, 200, read);
        EXPECT_EQ(w.code, c.code);
        if (c.code == 0) {
            EXPECT_EQ(w.faults, "");
            // A column placed above the colour head switches where no colour pass stands below its first.
            EXPECT_EQ(w.printed.selections.size(),
                      std::string(c.values).find("-2]") != std::string::npos ? 0u : 2u);
        } else {
            EXPECT_EQ(w.printed.blocks, 0);
        }
    }
}

// A blank-skip jump past a monochrome stretch found ahead. One head of 6 nozzles at pitch 1 fed 6, the
// column offset 6, blank skipping with the window [0, 6]; the monochrome ink 1 alone up to c - 2, both
// inks on c - 2 and c - 1, ink 1 alone on the `mono` lines from c, blank up to `next`, both inks from
// there. The jump to `next` from the pass at 18 used to hand printing back to colour as if a planned
// stretch were blank, so ink 1's lines from c went to no pass. The column uses colour's own logic: no
// switch pays, every stretch prints in colour and the jump past the blank lines prints the page whole.
TEST(PassWeaveFaults, BlankSkipPastAMonochromeStretchWithData)
{
    ModelSpec m;
    m.pitch = 1;
    m.nozzles = 6;
    m.headHeight = 12;
    m.feeds = "[6]";
    m.ranges = "[[0, 6]]";
    m.inkCodes = "[0, 1]";
    m.unitExtra = R"(, "source_flags": [1025], "unit_values": [0, 6], "logic_ids": [[1, 1, 1]],
        "switch_record": {"values": [0, 6, 6], "passes": 1, "bytes": [1]})";
    const std::string json = wltest::WithMirEntries(wltest::ModelJson(m), 1);
    const struct
    {
        std::int32_t c, mono, next;
        std::size_t selections;
    } cases[] = {{14, 0, 20, 0}, {14, 1, 20, 0}, {14, 3, 22, 0}, {15, 2, 22, 0}, {16, 1, 22, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "stretch from " << c.c << ", " << c.mono << " lines of ink 1, data from " << c.next);
        std::vector<std::uint8_t> page = Blank(60);
        FillInks(page, 2, 4, 0, c.c - 2, {1}, 1);
        FillInks(page, 2, 4, c.c - 2, c.c, {0, 1}, 2);
        FillInks(page, 2, 4, c.c, c.c + c.mono, {1}, 3);
        FillInks(page, 2, 4, c.next, 60, {0, 1}, 4);
        PassReading read = TwoInks(6);
        read.pitch = 1;
        const Woven w = Weave(json, page, 60, read);
        EXPECT_EQ(w.code, 0);
        EXPECT_EQ(w.faults, "");
        EXPECT_EQ(w.printed.selections.size(), c.selections);
    }
}

// Head switching on continuous paper: 200 colour lines on sheets of 80 (and 64, 50) used to print only
// the first sheet, its last pass drawn with the needed lines of the switch period's first pass and the
// sheet's schedule ending the page before the next line grew it.
TEST(PassWeaveFaults, HeadSwitchingOnContinuousPaperPrintsEverySheet)
{
    std::vector<std::uint8_t> page = Blank(200);
    FillInks(page, 2, 4, 0, 200, {0, 1}, 1);
    for (std::int32_t sheet : {80, 64, 50}) {
        for (int flags : {0, 1024}) {
            SCOPED_TRACE(testing::Message() << "sheet " << sheet << ", flags " << flags);
            ModelSpec m = wltest::SwitchModel(0, R"(, "paper_sources": [3])", flags);
            if (!flags)
                m.unitExtra = R"(, "paper_sources": [3], "unit_values": [0, 16], "logic_ids": [[1, 1]])";
            const Woven w = Weave(wltest::ModelJson(m), page, sheet, TwoInks(), 3);
            EXPECT_EQ(w.code, 0);
            EXPECT_EQ(w.faults, "");
        }
    }
}

// A footer logic (8 nozzles fed 8, a footer fed 3) with head switching on continuous paper of 38-line
// sheets, ink 1 monochrome with its column o lines up: the passes that end the page wait for its end,
// so the lines run on to the sheet end, and a monochrome stretch found there restarts the column up to
// o lines above the colour pass drawn last. Those lines had left the ring: the page failed with 408.
TEST(PassWeaveFaults, MonochromeRestartWhileThePageEndWaitsOnContinuousPaper)
{
    std::vector<std::uint8_t> page = Blank(74);
    FillInks(page, 2, 4, 0, 9, {0, 1}, 1);
    FillInks(page, 2, 4, 9, 27, {1}, 2);
    FillInks(page, 2, 4, 27, 29, {0, 1}, 3);
    FillInks(page, 2, 4, 29, 55, {1}, 4);
    FillInks(page, 2, 4, 55, 57, {0, 1}, 5);
    for (int o : {4, 5, 6}) {
        SCOPED_TRACE(o);
        ModelSpec m;
        m.nozzles = 8;
        m.headHeight = 8 + o;
        m.logic = wltest::FooterLogic(8, 3, 0);
        m.unitExtra = R"(, "source_flags": [1024], "unit_values": [0, 8], "logic_ids": [[1, 1]], )"
                      R"("paper_sources": [3], "switch_record": {"values": [0, 8, )" +
                      std::to_string(o) + R"(], "passes": 1, "bytes": [1]})";
        PassReading read = TwoInks(o);
        read.pitch = 1;
        const Woven w = Weave(wltest::WithMirEntries(wltest::ModelJson(m), 1), page, 38, read, 3);
        EXPECT_EQ(w.code, 0);
        EXPECT_EQ(w.faults, "");
    }
}

// The blank-skipping model (one ink, flag 1, unit values [0, 16], slot 2 = logic 1): one ink of 4 bytes
// with data on the given line ranges.
std::string BlankSkipModel(const std::string& extra = "", int headHeight = 16, const char* inks = "[0]")
{
    ModelSpec m;
    m.headHeight = headHeight;
    m.inkCodes = inks;
    m.unitExtra = R"(, "source_flags": [1], "unit_values": [0, 16], "logic_ids": [[1, -1, 1, -1]])" + extra;
    return wltest::ModelJson(m);
}

std::vector<std::uint8_t> OneInk(std::int32_t lines, const std::vector<std::pair<int, int>>& data)
{
    std::vector<std::uint8_t> page = Blank(lines, 1);
    for (const auto& d : data)
        FillInks(page, 1, 4, d.first, d.second, {0}, static_cast<unsigned>(d.first) + 1);
    return page;
}

PassReading OneInkReading(int pitch = 2)
{
    PassReading r;
    r.pitch = pitch;
    return r;
}

// Blank skipping after a blank top of even length: the check period used to be counted on a pass counter
// that ran on across the jump while the rebuilt schedule restarted its cycle, so the later checks fell
// mid-cycle and jumped from the second pass of a pair, printing dots twice (69 with the gap 64-70).
TEST(PassWeaveFaults, BlankSkippingCountsThePeriodFromTheJump)
{
    const struct
    {
        std::vector<std::pair<int, int>> data;
    } cases[] = {
        {{{16, 64}, {71, 160}}}, {{{16, 64}, {74, 160}}},
        {{{15, 64}, {71, 160}}}, {{{18, 40}, {61, 70}, {100, 160}}},
        {{{0, 64}, {71, 160}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.data.front().first << "-" << c.data[1].first);
        const std::vector<std::uint8_t> page = OneInk(160, c.data);
        const Woven w = Weave(BlankSkipModel(), page, 160, OneInkReading());
        EXPECT_EQ(w.code, 0);
        EXPECT_EQ(w.faults, "");
    }
}

// Blank skipping on continuous paper: after a jump the growth rebuilt slot 0's logic without the jump's
// shift, so the position fell behind and the page failed with 80 (lines 130-163 never printed).
TEST(PassWeaveFaults, BlankSkippingOnContinuousPaperKeepsTheJump)
{
    const struct
    {
        std::int32_t sheet, lines;
        std::vector<std::pair<int, int>> data;
    } cases[] = {
        {60, 164, {{0, 34}, {70, 117}, {130, 164}}},
        {60, 200, {{0, 20}, {50, 60}, {100, 120}, {150, 200}}},
        {45, 130, {{3, 10}, {44, 47}, {90, 130}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "sheet " << c.sheet << ", lines " << c.lines);
        const std::vector<std::uint8_t> page = OneInk(c.lines, c.data);
        const Woven w = Weave(BlankSkipModel(R"(, "paper_sources": [3])"), page, c.sheet, OneInkReading(), 3);
        EXPECT_EQ(w.code, 0);
        EXPECT_EQ(w.faults, "");
    }
}

// Blank skipping with ink offsets [0, 4] (head height 20): the window stops 4 lines short of the buffer,
// but the pass it advanced over printed ink 0 down to its last nozzle: rasters 30 and 31 of ink 0 were
// never printed. Only a pass that prints nothing for any ink is passed over now.
TEST(PassWeaveFaults, BlankSkippingAdvancesOnlyOverPassesThatPrintNothing)
{
    const struct
    {
        std::vector<int> inks;
        std::int32_t from, to;
    } cases[] = {{{0}, 30, 70}, {{0, 1}, 30, 70}, {{1}, 30, 70}, {{0}, 31, 40}, {{0, 1}, 62, 63}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.inks.size() << " inks from " << c.from);
        std::vector<std::uint8_t> page = Blank(160);
        FillInks(page, 2, 4, c.from, c.to, c.inks, 3);
        PassReading read = TwoInks();
        read.colourOffsets = {{1, -4}};
        const Woven w =
            Weave(BlankSkipModel(R"(, "ink_nozzle_offsets": [0, 4])", 20, "[0, 1]"), page, 160, read);
        EXPECT_EQ(w.code, 0);
        EXPECT_EQ(w.faults, "");
    }
}

// Arc positions with blank skipping (and head switching): a jump or an advance ended the call before the
// arc amount of the new position was taken, so the pass scheduled at 100 was sent to 64. With the table
// value the vertical resolution and its entry 0 every move is the plain one.
TEST(PassWeaveFaults, ArcPositionsFollowJumpsAndAdvances)
{
    std::vector<std::uint8_t> page = Blank(200);
    FillInks(page, 2, 4, 0, 40, {0, 1}, 1);
    FillInks(page, 2, 4, 40, 60, {1}, 2);
    FillInks(page, 2, 4, 100, 120, {1}, 3);
    FillInks(page, 2, 4, 120, 200, {0, 1}, 4);
    for (int flags : {1, 1 | 1024}) {
        SCOPED_TRACE(flags);
        auto json = [&](bool arc) {
            ModelSpec m = wltest::SwitchModel(0, R"(, "logic_ids": [[1, 1, 1]])", flags | (arc ? 256 : 0));
            if (!(flags & 1024))
                m.unitExtra = R"(, "source_flags": [)" + std::to_string(flags | (arc ? 256 : 0)) +
                              R"(], "unit_values": [0, 16], "logic_ids": [[1, 1, 1]])";
            if (arc)
                m.unitExtra += R"(, "offarea_table": {"value": 720, "entries": [0]})";
            return wltest::ModelJson(m);
        };
        const Woven plain = Weave(json(false), page, 200, TwoInks());
        const Woven arc = Weave(json(true), page, 200, TwoInks());
        EXPECT_EQ(arc.code, 0);
        EXPECT_EQ(arc.faults, "");
        EXPECT_EQ(plain.faults, "");
        EXPECT_EQ(arc.printed.moves, plain.printed.moves);
    }
}

// A logic whose first pass stands above the page (the layered model starts 16 rasters up, or fewer):
// the first arc amount, rounded up, came one raster short for a move up, so every pass landed one
// raster low. With the table value the vertical resolution and its entry 0 every move is the plain one.
TEST(PassWeaveFaults, ArcFirstMoveAboveThePageIsWhole)
{
    PassReading read;
    read.inks = 2;
    read.pitch = 2;
    read.colours = {0, 5};
    read.members = {{0, {{0, 8, 0}, {8, 16, 5}}}};
    // Ink 5 (nozzles 8-15) reaches the page top only from a start 16 rasters up.
    std::vector<std::uint8_t> page = wltest::FullPage(64, 2, 4, 9);
    for (std::size_t line = 0; line < 16; ++line)
        std::fill_n(page.begin() + static_cast<std::ptrdiff_t>((line * 2 + 1) * 4), 4, 0);
    for (const char* start : {"16", "15", "1"}) {
        SCOPED_TRACE(start);
        auto json = [&](bool arc) {
            ModelSpec m = wltest::LayerModel(R"({"head_inks": [0, 0], "colours": [0, 5], "layers": [0, 8]})");
            m.logicExtra = std::string(R"(, "start_offset": )") + start;
            if (arc)
                m.unitExtra = R"(, "offarea_table": {"value": 720, "entries": [0]})" +
                              m.unitExtra.replace(m.unitExtra.find("[64]"), 4, "[320]");
            return wltest::ModelJson(m);
        };
        auto weave = [&](bool arc) {
            PassWeaveJob job(wltest::BuildModel(json(arc)), 4, 64, 2);
            EXPECT_EQ(job.code, 0);
            EXPECT_EQ(job.Page(page, {0, 5}), 0);
            return std::make_pair(
                wltest::PrintFaults(job.rec.chunks, page, read),
                wltest::ReadPassWeave(wltest::MemberBlocks(job.rec.chunks, read.members), 0, 2, 1).moves);
        };
        const auto plain = weave(false);
        const auto arc = weave(true);
        EXPECT_EQ(plain.first, "");
        EXPECT_EQ(arc.first, "");
        EXPECT_EQ(arc.second, plain.second);
    }
}

// The first arc move of a page whose first pass stands above it (2 nozzles fed 2, start offset 1, 4
// lines; the plain moves are -1, 2, 2): the distance scaled by the table's value, rounded up only past a
// whole raster, plus the table's entry. Entry 1 gives 0 for it, and a pending move of 0 is none, so the
// plain move goes out: -1, 3, 3. Adding the vertical resolution less one before a division that
// truncates toward 0 would round a move up past its whole: 1, 3, 3 here (the head passing the first
// pass's rasters), and one raster short from further up (ArcFirstMoveAboveThePageIsWhole).
TEST(PassWeaveFaults, ArcFirstMoveUpIsTheScaledDistancePlusTheEntry)
{
    const struct
    {
        std::int32_t value;
        const char* entries;
        std::vector<std::int32_t> moves;
    } cases[] = {
        {720, "[0]", {-1, 2, 2}},  {720, "[1]", {-1, 3, 3}},  {720, "[2]", {1, 4, 4}},
        {720, "[-1]", {-2, 1, 1}}, {1440, "[0]", {-2, 4, 4}}, {1440, "[1, 0]", {-1, 4, 5}},
        {360, "[0]", {-1, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "value " << c.value << ", entries " << c.entries);
        ModelSpec m;
        m.nozzles = 2;
        m.pitch = 1;
        m.headHeight = 4;
        m.inkCodes = "[0]";
        m.corePairs = "[[0, 0]]";
        m.feeds = "[2]";
        m.ranges = "[[0, 2]]";
        m.layerEnd = 100000;
        m.logicExtra = R"(, "start_offset": 1)";
        m.unitExtra = R"(, "source_flags": [256], "offarea_table": {"value": )" + std::to_string(c.value) +
                      R"(, "entries": )" + c.entries + "}";
        PassWeaveJob job(wltest::BuildModel(wltest::ModelJson(m)), 1, 4, 1);
        ASSERT_EQ(job.code, 0);
        ASSERT_EQ(job.Page(std::vector<std::uint8_t>(4, 0xFF), {0}), 0);
        EXPECT_EQ(wltest::ReadPassWeave(job.rec.chunks, 0, 1, 1).moves, c.moves);
    }
}

// The footer logic of one head of 8 nozzles at pitch 1 (normal passes fed 8, dummy passes fed 8, a
// footer fed 2 from 8 lines before the page end to 1 before it): its footer's end lies at the page end
// - a + 5, where a = (length - the normal start - 8) mod 8 is the anchor, so one raster short when a is
// 7. A page of 95 or 103 lines (a = 7) lost its last raster and answered 0; the footer passes now run on
// to the page end and every length prints whole. A blank-skip jump shifts the normal start as a shorter
// page would (to 61 or 69 of 100: a = 7) and lost raster 99: every jump prints the page whole.
TEST(PassWeaveFaults, FooterThatStopsShortOfThePageEnd)
{
    ModelSpec m;
    m.pitch = 1;
    m.headHeight = 8;
    m.logic = R"("nozzle_pitch": 1, "pattern_a": [[8], [0], [0], [0]], "layers": [
        {"kind": 1, "start": 0, "end": -9, "feeds": [8], "ranges": [[0, 8]]},
        {"kind": 5, "start": 0, "end": 100000, "feeds": [8], "ranges": [[0, 8]]},
        {"kind": 2, "start": -8, "end": -1, "feeds": [2], "ranges": [[0, 8]]}])";
    const std::string plain = wltest::WithMirEntries(wltest::ModelJson(m), 1);
    for (std::int32_t length : {94, 95, 96, 100, 102, 103}) {
        SCOPED_TRACE(length);
        const std::vector<std::uint8_t> page = OneInk(length, {{0, length}});
        const Woven w = Weave(plain, page, length, OneInkReading(1));
        EXPECT_EQ(w.code, 0);
        EXPECT_EQ(w.faults, "");
    }
    m.unitExtra = R"(, "source_flags": [1], "unit_values": [0, 8], "logic_ids": [[1, -1, 1, -1]])";
    const std::string skipping = wltest::WithMirEntries(wltest::ModelJson(m), 1);
    for (std::int32_t from : {55, 58, 60, 61, 62, 63, 65, 69}) {
        SCOPED_TRACE(from);
        const std::vector<std::uint8_t> page = OneInk(100, {{0, 22}, {from, 100}});
        const Woven w = Weave(skipping, page, 100, OneInkReading(1));
        EXPECT_EQ(w.code, 0);
        EXPECT_EQ(w.faults, "");
    }
}

// One head of n nozzles at pitch 1 whose footer logic (normal and dummy passes fed n, a footer fed f over
// the last n rasters) prints both colour (slot 0) and monochrome (slot 1, ink 0, column offset o):
// mir_entry_num 1, window [0, n].
std::string FooterSwitchModel(int n, int f, int o, const std::string& extra = "")
{
    ModelSpec m;
    m.pitch = 1;
    m.nozzles = n;
    m.headHeight = n + o;
    m.inkCodes = "[0, 1]";
    m.logic = wltest::FooterLogic(n, f, -1);
    m.unitExtra = R"(, "source_flags": [1024], "unit_values": [0, )" + std::to_string(n) +
                  R"(], "logic_ids": [[1, 1]], "switch_record": {"values": [0, )" + std::to_string(n) + ", " +
                  std::to_string(o) + R"(], "passes": 1, "bytes": [0]})" + extra;
    return wltest::WithMirEntries(wltest::ModelJson(m), 1);
}

// A schedule rebuilt during the page anchors its footer anew: the footer logic of 5 nozzles fed 3 has its
// end at the page end - a + 2, a = (length - the normal start) mod 5, so one raster short when a is 4.
// On continuous paper sheets of 37 (a = 2) grew to 74 (a = 4), and a colour restart at 44 of 60 (a = 4
// with 6 nozzles fed 3: the page end - a + 2) left the last raster to no pass while the page answered 0.
// The footer passes of every schedule, rebuilt or not, now run on to the page end: the page prints whole,
// with or without data on its last raster.
TEST(PassWeaveFaults, RebuiltScheduleReachesThePageEnd)
{
    ModelSpec grown;
    grown.pitch = 1;
    grown.nozzles = 5;
    grown.headHeight = 5;
    grown.logic = wltest::FooterLogic(5, 3, -1);
    grown.unitExtra = R"(, "paper_sources": [3])";
    const std::string growing = wltest::WithMirEntries(wltest::ModelJson(grown), 1);
    const struct
    {
        std::int32_t lines, data;
    } sheets[] = {{74, 74}, {74, 73}, {70, 70}, {111, 111}};
    for (const auto& c : sheets) {
        SCOPED_TRACE(testing::Message() << "continuous, " << c.lines << " lines, data to " << c.data);
        const Woven w = Weave(growing, OneInk(c.lines, {{0, c.data}}), 37, OneInkReading(1), 3);
        EXPECT_EQ(w.code, 0);
        EXPECT_EQ(w.faults, "");
    }
    // Both inks 0-9, 36-37 and 47-59, the monochrome ink 0 alone between: the column is colour's own
    // footer logic, so no switch pays and colour prints the page to its end (its footer passes rebuilt
    // for no restart).
    for (std::int32_t last : {60, 59}) {
        SCOPED_TRACE(testing::Message() << "head switching, data to " << last);
        std::vector<std::uint8_t> page = Blank(60);
        FillInks(page, 2, 4, 0, 10, {0, 1}, 1);
        FillInks(page, 2, 4, 10, 36, {0}, 2);
        FillInks(page, 2, 4, 36, 38, {0, 1}, 3);
        FillInks(page, 2, 4, 38, 47, {0}, 4);
        FillInks(page, 2, 4, 47, last, {0, 1}, 5);
        PassReading read = TwoInks(4);
        read.pitch = 1;
        const Woven w = Weave(FooterSwitchModel(6, 3, 4), page, 60, read);
        EXPECT_EQ(w.code, 0);
        EXPECT_EQ(w.faults, "");
        EXPECT_EQ(w.printed.selections.size(), 0u);
    }
}

// A monochrome stretch (or a blank one) found so near the page end that the footer logic of 6 nozzles
// no longer fits the rest of the page from it (246, the page too short for its layers): the switch used
// to fail the page after the colour passes had been cut at the stretch. Colour printing goes on to the
// page end instead; it prints the monochrome ink too. From 44 the logic fits, but the column is colour's
// own logic: no switch pays there either.
TEST(PassWeaveFaults, MonochromeStretchTheLogicDoesNotFitIsPrintedInColour)
{
    const struct
    {
        std::int32_t mono;
        std::size_t selections;
    } cases[] = {{44, 0}, {50, 0}, {52, 0}, {54, 0}};
    for (const auto& c : cases) {
        for (bool blank : {false, true}) {
            SCOPED_TRACE(testing::Message() << "monochrome from " << c.mono << (blank ? ", blank" : ""));
            std::vector<std::uint8_t> page = Blank(60);
            FillInks(page, 2, 4, 0, c.mono, {0, 1}, 1);
            if (!blank)
                FillInks(page, 2, 4, c.mono, 60, {0}, 2);
            PassReading read = TwoInks();
            read.pitch = 1;
            const Woven w = Weave(FooterSwitchModel(6, 3, 0), page, 60, read);
            EXPECT_EQ(w.code, 0);
            EXPECT_EQ(w.faults, "");
            EXPECT_EQ(w.printed.selections.size(), c.selections);
        }
    }
}

// mir_entry_num below 1 made the head-switch period 0 or negative: the needed lines were never
// computed and the page failed with 408. It counts as 1, as for blank skipping: a one-pass feed cycle
// (8 nozzles at pitch 1, the column fed 8, colour fed 4 with the first 4) prints the same stream as with 1.
TEST(PassWeaveFaults, MirEntryNumBelowOneCountsAsOne)
{
    ModelSpec m = wltest::SwitchModel(0);
    m.pitch = 1;
    m.headHeight = 108;
    m.logic = R"("nozzle_pitch": 1, "layers": [{"kind": 1, "start": 0, "end": 4096, "feeds": [8],
        "ranges": [[0, 8]]}]}, {"id": 2, "nozzle_pitch": 1, "layers": [{"kind": 1, "start": 0, "end": 4096,
        "feeds": [4], "ranges": [[0, 4]]}])";
    m.unitExtra = R"(, "source_flags": [1024], "unit_values": [0, 8], "logic_ids": [[2, 1]],
        "switch_record": {"values": [0, 8, 0], "passes": 1, "bytes": [1]})";
    const std::string json = wltest::WithMirEntries(wltest::ModelJson(m), 7);
    std::vector<std::uint8_t> page = Blank(100);
    FillInks(page, 2, 4, 0, 30, {0, 1}, 1);
    FillInks(page, 2, 4, 30, 70, {1}, 2);
    FillInks(page, 2, 4, 70, 100, {0, 1}, 3);
    PassReading read = TwoInks();
    read.pitch = 1;
    std::vector<wltest::Chunk> one;
    for (int mir : {1, 0, -1}) {
        SCOPED_TRACE(mir);
        wltest::ModelResources res = wltest::BuildModel(json);
        wltest::ModelBytes& b = res.at(IRAC_RESOURCE_MODEL);
        ASSERT_EQ(SetMirEntryNum(b, mir), 1);
        PassWeaveJob job(res, 4, 100, 2);
        ASSERT_EQ(job.code, 0);
        ASSERT_EQ(job.Page(page, {0, 1}), 0);
        EXPECT_EQ(wltest::PrintFaults(job.rec.chunks, page, read), "");
        EXPECT_EQ(wltest::ReadPassWeave(job.rec.chunks, 0, 1, 1).selections.size(), 2u);
        if (mir == 1)
            one = job.rec.chunks;
        else
            EXPECT_EQ(job.rec.chunks, one);
    }
}

} // namespace

namespace {

// A one-ink page of `length` lines on a fixed-transport logic with fixed masks and mir_entry_num 8; rasters
// 0-1, the first part of the first pass, which no pass completes, are blank. Revision 4 models carry the
// adjusted footer's extra values.
Woven WeaveTransport(const std::string& logic, std::int32_t length, int revision = 0)
{
    ModelSpec m;
    m.pitch = 1;
    m.unitExtra = wltest::kFixedMasks;
    m.logic = logic;
    std::vector<std::uint8_t> page = wltest::FullPage(length, 1, 4, 17);
    std::fill(page.begin(), page.begin() + 2 * 4, 0);
    std::string json = wltest::WithMirEntries(wltest::ModelJson(m), 8);
    const std::string zero = R"("revision": 0)";
    json.replace(json.find(zero), zero.size(), R"("revision": )" + std::to_string(revision));
    return Weave(json, page, length, OneInkReading(1));
}

// Fixed transport: pattern B's third value f moves the fixed-transport layers by f rasters and no other
// layer. At or below 0 they reach into the normal weave and the fixed-transport table takes the shared
// rasters over: the page prints whole. Above 0 the first fixed-transport pass stood f rasters below the
// dummy pass where the normal weave hands over; the table takes a dummy pass over only from a nozzle that
// lands on its first raster, so that whole dummy pass went to no pass (rasters 24-29 of a 40-line page,
// 24-25 in half, the same loss for every f of 1-5) while the page was refused with 247 (and printed it
// before that). The layers now stay at the hand-over: the page prints whole, as with f 0.
TEST(PassWeaveFaults, FixedTransportShiftedPastTheNormalWeavePrintsWhole)
{
    for (int flags : {0x02, 0x10, 0x12}) {
        for (int f : {-3, -1, 0, 1, 2, 3, 5}) {
            for (std::int32_t length : {40, 41, 57, 60, 63, 70, 120}) {
                SCOPED_TRACE(testing::Message() << "flags " << flags << ", f " << f << ", length " << length);
                const Woven w = WeaveTransport(wltest::TransportLogic(flags, f), length);
                EXPECT_EQ(w.code, 0);
                EXPECT_EQ(w.faults, "");
            }
        }
    }
}

} // namespace

namespace {

// Fixed transport with pattern B values other than the worked one ({6, 0, f, 0}, whose cycle is the normal
// feed). The fixed-transport layers are placed d - e rasters above the page end, d the page's remainder over
// pattern B's cycle: on the normal grid only when that cycle walks the normal feeds. With another cycle the
// first fixed-transport pass stood up to 5 rasters below the hand-over (where the next normal pass would
// stand), so the dummy pass there went to no pass: rasters 36-41 (42-47, 48-53) lost or printed in half,
// answered 0 at some lengths and refused 250 at the others. The fixed-transport layers move up to the
// hand-over: every length prints whole.
// Anchored at pattern B's cycle (logic flag 0x20), the footer was anchored where the
// fixed-transport passes do not hand over to it: with the fixed-transport moving ranges (0x21) the
// fixed-transport span is fixed against its own start, and a pattern B whose cycle is not the normal feed
// left the rasters between its last pass and the footer to no pass (0x21, pattern B [7], f -3 at 30 lines:
// 250); with 0x02 the footer is anchored past the fixed-transport walk (b'), so the last fixed-transport
// pass's second part had no first part (0x22 with [3] and the remainder at 33 lines, 0x32 with the worked
// pattern B at 30 lines: 250), and with 0x23 the layer keeps one pass (refused 247). The footer moves up
// so that its first pass lands on the first raster the fixed-transport passes leave: every length prints
// whole.
TEST(PassWeaveFaults, FixedTransportWithAnotherPatternBPrintsWhole)
{
    const struct
    {
        int flags, cycle, remainder, f, phase;
        std::int32_t from, to; // page lengths
    } cases[] = {
        {0x02, 5, 0, 0, 0, 55, 64},
        {0x10, 5, 1, 0, 0, 55, 64},
        {0x02, 7, 0, 0, 0, 59, 64},
        {0x00, 8, 0, -1, 1, 42, 49},
        {0x12, 11, 1, 2, 2, 40, 52},
        // Anchored at pattern B's cycle.
        {0x21, 7, 0, -3, 0, 30, 60},
        {0x31, 7, 0, -3, 0, 30, 60},
        {0x22, 3, 1, -3, 0, 30, 60},
        {0x23, 6, 0, 0, 0, 30, 60},
        {0x32, 6, 0, 0, 0, 30, 60},
        {0x36, 6, 1, -3, 0, 30, 60},
        {0x25, 7, 0, -3, 0, 30, 60},
        {0x33, 5, 1, 2, 2, 30, 60},
    };
    for (const auto& c : cases) {
        for (std::int32_t length = c.from; length <= c.to; ++length) {
            SCOPED_TRACE(testing::Message()
                         << "flags " << c.flags << ", pattern B " << c.cycle << " " << c.remainder << " "
                         << c.f << " " << c.phase << ", length " << length);
            const Woven w =
                WeaveTransport(wltest::TransportLogic(c.flags, c.f, c.cycle, c.remainder, c.phase), length);
            EXPECT_EQ(w.code, 0);
            EXPECT_EQ(w.faults, "");
        }
    }
}

} // namespace

namespace {

// The adjusted footer (logic flag 0x40) with its extra values (a revision 4 model): value 1 moves the
// fixed-transport and footer feeds by the normal feed less it, value 2 sets the fixed-transport span.
// - The footer moved up to where the fixed-transport passes leave off walked from there only to the end its
//   anchored place gave: the page's last raster went to no pass (flag 0x40, values 2 and 2, f -3: 250 at
//   32 lines).
// - A fixed-transport span ending at the footer's start puts the first footer pass where the last
//   fixed-transport pass stands: it printed that pass's second parts whole rather than as their first parts
//   (0x61, values 2 and 2: dots printed twice at every length).
// - Fixed-transport feeds wider than the overlap the kind-12 layer gives left a second part that no later
//   pass reaches to print its first part (0x61, values 0 and 2, pattern B [5], f -3: rasters 18-23 in half
//   at 32 lines); the entry prints its range whole.
// - The next entry, whose first nozzle was lowered to print the first part of that second part, still
//   reached the entry's last raster and printed it as a first part too (0x61, values 1 and 2: fed 7 over 8
//   nozzles, raster 31 of a 40-line page in one mask part twice and never in the other; values 2 and 3 or
//   3 and 3 the same at every length): its first nozzle now lands past the range.
TEST(PassWeaveFaults, AdjustedFixedTransportPrintsWhole)
{
    const struct
    {
        int flags, value1, value2, cycle, f;
    } cases[] = {
        {0x40, 2, 2, 6, -3}, {0x61, 2, 2, 6, 0}, {0x61, 0, 2, 5, -3},
        {0x71, 0, 2, 5, -3}, {0x40, 7, 3, 6, 0}, {0x61, 1, 2, 6, 0},
        {0x61, 2, 3, 6, -2}, {0x71, 1, 2, 6, 1}, {0x61, 3, 3, 6, 2},
    };
    for (const auto& c : cases) {
        const std::string logic = R"("extra_value_1": )" + std::to_string(c.value1) +
                                  R"(, "extra_value_2": )" + std::to_string(c.value2) + ", " +
                                  wltest::TransportLogic(c.flags, c.f, c.cycle);
        for (std::int32_t length = 30; length <= 60; ++length) {
            SCOPED_TRACE(testing::Message()
                         << "flags " << c.flags << ", values " << c.value1 << " " << c.value2
                         << ", pattern B " << c.cycle << ", f " << c.f << ", length " << length);
            const Woven w = WeaveTransport(logic, length, 4);
            EXPECT_EQ(w.code, 0);
            EXPECT_EQ(w.faults, "");
        }
    }
}

// The repeating form (logic flag 0x100) prints the passes after the normal section with the head tables
// of its first mir_entry_num passes. Its fixed-transport passes stood at the fixed-transport layer's places
// (fed 2, where the normal passes are fed 6) and the footer passes after them continued the normal walk
// as if they had not: rasters were printed twice or lost (answered 0) or the page refused 250. They now
// continue the normal walk too. A page whose normal section holds fewer than mir_entry_num passes (8
// here) served its later passes by passes that are no normal ones, which printed nothing: it is too short
// for the logic (246).
TEST(PassWeaveFaults, RepeatingFormWithFixedTransportPrintsWholeOrIsTooShort)
{
    for (int flags : {0x100, 0x110, 0x122, 0x104}) {
        for (std::int32_t length = 50; length <= 100; ++length) {
            SCOPED_TRACE(testing::Message() << "flags " << flags << ", length " << length);
            const Woven w = WeaveTransport(wltest::TransportLogic(flags, 0), length);
            if (length < 64) {
                EXPECT_EQ(w.code, wl::MLE_ERR_PAGE_SHORT);
            } else if (length >= 70) {
                EXPECT_EQ(w.code, 0);
                EXPECT_EQ(w.faults, "");
            }
        }
    }
}

// Fixed transport at every logic flag value the schedule reads (0x01, 0x02, 0x04, 0x10, 0x20, 0x40 and
// 0x100 in every combination, with bits it does not read or that preset values added in turn; 0x40 in a
// revision 4 model with extra values 0-3 and 2-3) against pattern B values other than the worked one
// ({6, 0, 0, 0}: cycles of 5, 7, 8 and 11, the remainder flag, shifts and fixed phases) over pages of 42 to
// 64 lines: every page prints every raster once, read back by the kit's raster reader, or is refused as too
// short for the logic (246, the repeating form's pages whose normal section holds fewer passes than the
// mirror count). With flags 0x02, 0x10 or 0 and pattern B {5, 0, 0, 0}, {5, 1, 0, 0}, {7, 0, 0, 0} or
// {8, 0, -1, 1} rasters were lost (answered 0) or the page refused 250 at most of these lengths; with 0x20,
// 0x21, 0x22 and the repeating form at many more.
TEST(PassWeaveFaults, FixedTransportPrintsWholeAtEveryFlagAndPatternB)
{
    const struct
    {
        int cycle, remainder, f, phase;
    } patterns[] = {{5, 0, 0, 0}, {5, 1, 0, 0},  {7, 0, 0, 0}, {8, 0, -1, 1},
                    {6, 0, 0, 0}, {11, 1, 2, 2}, {3, 1, -3, 0}};
    const int read[] = {0x01, 0x02, 0x04, 0x10, 0x20, 0x40, 0x100};
    const int others[] = {0, 0x4000, 0x8000, 0x0808};
    int bad = 0, printed = 0;
    for (int bits = 0; bits < 128; ++bits) {
        int flags = others[bits % 4];
        for (int i = 0; i < 7; ++i)
            flags |= (bits >> i & 1) ? read[i] : 0;
        for (const auto& b : patterns) {
            std::string logic = wltest::TransportLogic(flags, b.f, b.cycle, b.remainder, b.phase);
            if (flags & 0x40)
                logic = R"("extra_value_1": )" + std::to_string(b.cycle % 4) + R"(, "extra_value_2": )" +
                        std::to_string(2 + b.cycle % 2) + ", " + logic;
            // Four lengths 6 apart from a start that moves with the flags and the pattern: every place of
            // the page end in the normal feed's cycle over the table.
            const std::int32_t from = 42 + (bits + 3 * static_cast<int>(&b - patterns)) % 6;
            int whole = 0;
            for (std::int32_t length = from; length <= 64; length += 6) {
                const Woven w = WeaveTransport(logic, length, (flags & 0x40) ? 4 : 0);
                std::string fault = w.faults;
                if (w.code != 0)
                    fault = w.code == wl::MLE_ERR_PAGE_SHORT ? "" : "code " + std::to_string(w.code);
                if (w.code == 0 && fault.empty())
                    ++whole;
                if (!fault.empty() && bad++ < 20)
                    ADD_FAILURE() << "flags " << flags << ", pattern B {" << b.cycle << ", " << b.remainder
                                  << ", " << b.f << ", " << b.phase << "}, length " << length << ": "
                                  << fault;
            }
            // Only the repeating form is too short for its logic at every length here.
            if (!(flags & 0x100) && whole == 0 && bad++ < 20)
                ADD_FAILURE() << "flags " << flags << ", pattern B " << b.cycle
                              << ": refused at every length";
            printed += whole;
        }
    }
    EXPECT_EQ(bad, 0);
    EXPECT_GT(printed, 1500);
}

} // namespace

namespace {

// The footer logic of one head of 8 nozzles at pitch 1 (normal and dummy passes fed 8, a footer fed f
// over the last 8 rasters), mir_entry_num 1, ring `ring`, with the unit's extra fields.
std::string FooterModel(int f, int ring, const std::string& unitExtra = "", int end = -1,
                        bool nullPass = false)
{
    ModelSpec m;
    m.pitch = 1;
    m.headHeight = ring;
    m.logic = wltest::FooterLogic(8, f, end, nullPass);
    m.unitExtra = unitExtra;
    return wltest::WithMirEntries(wltest::ModelJson(m), 1);
}

// Two inks, pitch 1, ink 1's nozzles `offset` rasters up.
PassReading OffsetInks(std::int32_t offset)
{
    PassReading r = TwoInks();
    r.pitch = 1;
    if (offset)
        r.colourOffsets = {{1, -offset}};
    return r;
}

// The footer logic fed 4 with ink 1's nozzles 2 rasters up: the footer was anchored and recounted on
// ink 0's nozzles alone, so at 40 lines the passes at 30 and 34 both printed rasters 30-31 of ink 0
// and 28-29 of ink 1 (answer 0), and most other lengths were refused. Every length prints whole, on
// cut sheets and on continuous paper.
TEST(PassWeaveFaults, FooterWithAnInkOffsetPrintsEveryRasterOnce)
{
    const std::string json = FooterModel(4, 10, R"(, "ink_nozzle_offsets": [0, 2, 0, 0])");
    for (std::int32_t length = 17; length <= 108; ++length) {
        SCOPED_TRACE(length);
        const std::vector<std::uint8_t> page = wltest::FullPage(length, 2, 4, 47);
        const Woven w = Weave(json, page, length, OffsetInks(2));
        EXPECT_EQ(w.code, 0);
        EXPECT_EQ(w.faults, "");
    }
    const std::string continuous =
        FooterModel(4, 10, R"(, "ink_nozzle_offsets": [0, 2, 0, 0], "paper_sources": [3])");
    for (std::int32_t lines : {19, 38, 57, 71}) {
        SCOPED_TRACE(testing::Message() << "continuous, " << lines << " lines");
        const Woven w = Weave(continuous, wltest::FullPage(lines, 2, 4, 48), 19, OffsetInks(2), 3);
        EXPECT_EQ(w.code, 0);
        EXPECT_EQ(w.faults, "");
    }
}

// The footer logics of the engine's own tests at every length and with a blank bottom: nothing refuses
// them, and the passes reach the page end.
TEST(PassWeaveFaults, FooterLogicsPrintEveryLength)
{
    const struct
    {
        const char* name;
        std::string json;
        PassReading read;
        int inks;
    } models[] = {
        {"fed 2 with a null pass", FooterModel(2, 8, "", -1, true), OneInkReading(1), 1},
        {"fed 2", FooterModel(2, 8), OneInkReading(1), 1},
        {"fed 4", FooterModel(4, 8), OneInkReading(1), 1},
        {"fed 3", FooterModel(3, 8), OneInkReading(1), 1},
        {"fed 2, offsets [0, 2]", FooterModel(2, 10, R"(, "ink_nozzle_offsets": [0, 2, 0, 0])"),
         OffsetInks(2), 2},
    };
    for (const auto& mdl : models) {
        for (std::int32_t length = 20; length <= 110; ++length) {
            for (std::int32_t blank : {0, 20}) {
                SCOPED_TRACE(testing::Message() << mdl.name << ", length " << length << ", blank " << blank);
                std::vector<std::uint8_t> page = wltest::FullPage(length, mdl.inks, 4, 53);
                std::fill(page.end() - std::min(blank, length) * mdl.inks * 4, page.end(), 0);
                const Woven w = Weave(mdl.json, page, length, mdl.read);
                EXPECT_EQ(w.code, 0);
                EXPECT_EQ(w.faults, "");
            }
        }
    }
}

} // namespace
namespace {

// Head switching with three inks whose nozzles sit 0, 2 and 4 rasters up (or other orders), ink 1
// monochrome: the colour passes run past the stretch's start until the ink placed furthest up has
// printed to it, and the monochrome column, started at the stretch, stood above them (the paper moved
// back by up to 3 rasters); a short stretch brought colour back before the column printed, above the
// last colour pass. Every dot prints once and the head never moves back.
TEST(PassWeaveFaults, ColourInkOffsetsBeyondTheMonochromeInkNeverMoveThePaperBack)
{
    for (const char* offsets :
         {"[0, 2, 4, 0]", "[0, 0, 4, 0]", "[4, 2, 0, 0]", "[0, 2, 0, 0]", "[0, 4, 2, 0]"}) {
        SCOPED_TRACE(offsets);
        ModelSpec m;
        m.nozzles = 3;
        m.pitch = 2;
        m.feeds = "[1, 5]";
        m.ranges = "[[0, 3], [0, 3]]";
        m.headHeight = 10;
        m.unitExtra = std::string(R"(, "ink_nozzle_offsets": )") + offsets +
                      R"(, "source_flags": [1024], "unit_values": [0, 6], "logic_ids": [[1, 1]],
            "switch_record": {"values": [0, 6, 0], "passes": 2, "bytes": [1]})";
        const std::string json = wltest::ModelJson(m);
        std::vector<int> o;
        for (const char* p = offsets + 1; *p; ++p)
            if (*p >= '0' && *p <= '9')
                o.push_back(*p - '0');
        const int least = std::min({o[0], o[1], o[2]});
        PassReading read;
        read.inks = 3;
        read.pitch = 2;
        for (int i = 0; i < 3; ++i)
            if (o[static_cast<std::size_t>(i)] != least)
                read.colourOffsets[i] = least - o[static_cast<std::size_t>(i)];
        for (std::int32_t mono : {8, 9, 12, 20, 31}) {
            std::vector<std::uint8_t> page(130 * 3 * 4);
            FillInks(page, 3, 4, 0, 9, {0, 1, 2}, 1);
            FillInks(page, 3, 4, 9, 9 + mono - 2, {1}, 2);
            FillInks(page, 3, 4, 9 + mono - 2, 130, {0, 1, 2}, 3);
            const Woven w = Weave(json, page, 130, read);
            EXPECT_EQ(w.code, 0);
            EXPECT_EQ(w.faults, "");
        }
    }
}

} // namespace
namespace {

// The switch model with the switch record's values [first, 16 + first, third].
std::string SwitchValues(int first, int third)
{
    std::string json = wltest::ModelJson(wltest::SwitchModel(third));
    const std::string values = R"("values": [0, 16, )" + std::to_string(third) + "]";
    json.replace(json.find(values), values.size(),
                 R"("values": [)" + std::to_string(first) + ", " + std::to_string(16 + first) + ", " +
                     std::to_string(third) + "]");
    return json;
}

// A positive first switch value started the colour search that many lines below the pass, and colour
// restarted there: the lines between the pass and the restart went to no pass (raster 32 of both inks
// with first 1, 32-35 with first 4, raster 16 of ink 1 with third 4) while the page answered 0. The
// search and the restart start at the pass; the value only brings the restart forward.
TEST(PassWeaveFaults, PositiveFirstSwitchValuePrintsThePageWhole)
{
    for (int first : {1, 2, 4, 7}) {
        for (int third : {0, 4}) {
            const std::string json = SwitchValues(first, third);
            for (std::int32_t mono : {10, 16, 33, 50}) {
                for (std::int32_t colour : {mono + 2, mono + 19, mono + 22, mono + 47, 150}) {
                    SCOPED_TRACE(testing::Message() << "first " << first << ", third " << third << ", mono "
                                                    << mono << ", colour " << colour);
                    const Woven w = Weave(json, wltest::SwitchPage(mono, colour), 200, TwoInks(third));
                    EXPECT_EQ(w.code, 0);
                    EXPECT_EQ(w.faults, "");
                }
            }
        }
    }
}

// The MIR list (value kind 3) counted a mir_entry_num below 1 as 0 and listed no normal feed, where
// the passes count it as 1: the list of a model with 0 or -1 is that of the same model with 1.
TEST(PassWeaveFaults, MirListCountsMirEntryNumBelowOneAsOne)
{
    ModelSpec m;
    m.pitch = 1;
    m.headHeight = 8;
    m.feeds = "[8]";
    m.ranges = "[[0, 8]]";
    const std::string json = wltest::WithMirEntries(wltest::ModelJson(m), 7);
    std::vector<std::vector<std::int32_t>> one;
    for (int mir : {1, 0, -1}) {
        SCOPED_TRACE(mir);
        wltest::ModelResources res = wltest::BuildModel(json);
        wltest::ModelBytes& b = res.at(IRAC_RESOURCE_MODEL);
        ASSERT_EQ(SetMirEntryNum(b, mir), 1);
        PassWeaveJob job(res, 4, 40, 1);
        ASSERT_EQ(job.code, 0);
        std::int8_t codes[1] = {0};
        ASSERT_EQ(IRAC_StartPage(job.engine, 0, codes), 0);
        wl::IRACS_MIR* list = nullptr;
        ASSERT_EQ(IRAC_GetValue(job.engine, IRAC_GET_MIR, &list), 0);
        ASSERT_NE(list, nullptr);
        std::vector<std::vector<std::int32_t>> got;
        for (std::int32_t i = 0; i < list->num; ++i) {
            const wl::IRACS_MIR_PROCESS& p = list->processes[static_cast<std::size_t>(i)];
            std::vector<std::int32_t> v = {p.kind, p.count};
            v.insert(v.end(), p.values.begin(), p.values.begin() + std::max(p.count, 0));
            got.push_back(v);
        }
        ASSERT_EQ(IRAC_EndPage(job.engine), 0);
        if (mir == 1) {
            one = got;
            EXPECT_EQ(got, (std::vector<std::vector<std::int32_t>>{{3, 1, 8}}));
        } else {
            EXPECT_EQ(got, one);
        }
    }
}

} // namespace
namespace {

// The overlapping weave (12 nozzles fed 8, the first 4 and last 4 nozzles sharing rasters with the
// passes before and after) with head switching, ink 0 monochrome. A weave restarted at a switch prints
// only the first part of the rasters its first pass shares with the pass before: with the column 8 (or
// 4) lines up, or ink offsets, rasters at a switch were printed by one part only (143-146 of ink 0) or
// twice while the page answered 0. Without offsets these pages came out whole, but other stretches and
// feeds split the shared rasters the same way (PassWeaveFound.SharedRasterWeavesSwitchingHeads): such a
// model is refused at page start, before any pass.
TEST(PassWeaveFaults, OverlappingWeaveWithHeadSwitching)
{
    const struct
    {
        int third;
        const char* offsets;
    } models[] = {{8, ""}, {4, ""}, {0, R"(, "ink_nozzle_offsets": [4, 0, 2])"}, {0, ""}};
    for (const auto& mdl : models) {
        ModelSpec m;
        m.pitch = 1;
        m.nozzles = 12;
        m.inkCodes = "[0, 1, 2]";
        m.logic = wltest::PolLogic(12, 8);
        int most = 0;
        PassReading read;
        read.inks = 3;
        read.monoShift = mdl.third;
        if (*mdl.offsets) {
            most = 4;
            read.colourOffsets = {{0, -4}, {2, -2}};
        }
        m.headHeight = 12 + most + mdl.third;
        m.unitExtra = std::string(wltest::kFixedMasks) + mdl.offsets +
                      R"(, "source_flags": [1024], "unit_values": [0, 12], "logic_ids": [[1, 1, 1]],
            "switch_record": {"values": [0, 12, )" +
                      std::to_string(mdl.third) + R"(], "passes": 1, "bytes": [0]})";
        const std::string json = wltest::WithMirEntries(wltest::ModelJson(m), 1);
        for (unsigned seed = 0; seed < 24; ++seed) {
            SCOPED_TRACE(testing::Message() << "third " << mdl.third << mdl.offsets << ", seed " << seed);
            std::mt19937 rng(seed);
            std::vector<std::uint8_t> page(164 * 3 * 4);
            std::int32_t l = 4; // rasters 0-3: the first part of the first pass, which no pass completes
            while (l < 164) {
                const std::int32_t len = static_cast<std::int32_t>(rng() % 30) + 1;
                const unsigned kind = rng() % 3;
                const std::vector<int> on = kind == 0 ? std::vector<int>{0, 1, 2} : std::vector<int>{0};
                if (kind < 2)
                    FillInks(page, 3, 4, l, std::min(l + len, 164), on, rng());
                l += len;
            }
            const Woven w = Weave(json, page, 178, read);
            EXPECT_EQ(w.code, 0);
            EXPECT_EQ(w.faults, "");
        }
    }
}

} // namespace
