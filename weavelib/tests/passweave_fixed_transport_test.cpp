// Fixed-transport logics with and without a dummy-pass record, with the steps on and off: every raster
// printed once, or the page refused with the schedule's code, never answered 0 with wrong dots.
#include "CaseRecord.h"
#include "StepPages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using wltest::CombinationCase;

// The model with `bits` cleared in every paper source's flags.
std::string FlagsCleared(std::string json, int bits)
{
    const std::string key = R"("source_flags": [)";
    for (std::size_t at = json.find(key); at != std::string::npos; at = json.find(key, at + 1)) {
        const std::size_t from = at + key.size(), end = json.find(']', from);
        std::string list;
        for (std::size_t p = from; p < end;) {
            const std::size_t stop = std::min(json.find(',', p), end);
            list += (list.empty() ? "" : ", ") + std::to_string(std::stoi(json.substr(p, stop - p)) & ~bits);
            p = stop == end ? end : stop + 1;
        }
        json.replace(from, end - from, list);
    }
    return json;
}

// A recorded step case as a combination case: the steps-on model, its records' lines, and where the
// model has an arc table with moves of its own, the model without it to read the dots from.
CombinationCase Recorded(const std::string& name)
{
    const wltest::StepCase s = wltest::LoadStepCase(name);
    CombinationCase k = s.k;
    k.perRecord = s.perRecord;
    const std::string arc = R"("offarea_table": )";
    if (const std::size_t at = k.json.find(arc); at != std::string::npos) {
        std::string plain = FlagsCleared(k.json, wl::ICM_FN_ARC);
        const std::size_t table = plain.find(arc), comma = plain.rfind(',', table);
        plain.erase(comma, plain.find('}', table) + 1 - comma);
        k.plainJson = plain;
        k.arcMoves = true;
    }
    return k;
}

// Recorded fixed-transport pages (found printing dots twice or losing rasters, answered 0), each with the
// steps on and off: every dot once, answered 0.
// - ftrans_dummy3_plain, ftrans_dummy_off: a dummy-pass record; the footer pass printed whole the rasters
//   whose second parts the last fixed-transport passes print.
// - ftrans_nodummy_off: masks fixed by pass parity; a fixed-transport pass printing second parts alone took
//   the side of the pass printing their first parts.
// - ftrans_dummy3: blank skipping, auto bottom and a dummy-pass record: blank skipping passed over the
//   passes up to where the auto-lower schedule draws differently, which then could not take over (the
//   choice given up) and the page's own schedule printed; the lower schedule takes over, in the passes of
//   the steps-off page.
// - ftrans1: fixed-transport passes sharing every raster (mended before; kept in the set).
TEST(FixedTransportRecorded, PrintEveryDotOnceWithTheStepsOnAndOff)
{
    for (const char* name :
         {"ftrans_dummy3", "ftrans_dummy3_plain", "ftrans_dummy_off", "ftrans_nodummy_off", "ftrans1"}) {
        const CombinationCase k = Recorded(name);
        const wltest::CaseResult on = wltest::Run(k);
        EXPECT_EQ(on.fault, "") << name;
        EXPECT_EQ(on.refused, 0) << name;
        EXPECT_GT(on.passesOff, 0) << name;
        EXPECT_LE(on.passesOn, on.passesOff) << name;
        CombinationCase off = k;
        off.json = wltest::LoadStepCase(name).off;
        const wltest::CaseResult o = wltest::Run(off);
        EXPECT_EQ(o.fault, "") << name << " (steps off)";
        EXPECT_EQ(o.refused, 0) << name << " (steps off)";
    }
}

// Fixed-transport pages the seeded table drew printing wrong or judged refused at every page length, as
// recorded: each prints every dot once with the steps on and off, or is refused with the code the
// schedule gives at its length (and prints at other lengths).
// - collapsed-above-end*: flags 0x22 (one fixed-transport pass, its walk's feeds moved to the footer) with
//   pattern B shifting it above the normal layer's end: moved down to that end it kept its end above its
//   start, an empty layer refused at every length (before the move it printed rasters twice).
// - collapsed-footer-past-reach-*: flags 0x23, the fixed-transport span wider than the head: the one
//   fixed-transport pass stands where the normal passes end and prints nothing, and the footer stood
//   below the first raster the dummy passes hold: the rasters between went to no pass (answered 250 at
//   every length). The footer takes the dummy passes over from that raster.
// - repeating-empty-at-some-lengths: the repeating form, where the anchors leave the fixed-transport layer
//   empty at some remainders of the page length (refused with 246 there, as a layer range that is
//   negative) and print at the others; it was judged refused everywhere from too few page lengths.
// - second-part-inside-owed-first-parts: the kind-12 layer's first range ends past the normal feed: the
//   fixed-transport pass's own second part began inside the first parts it prints of the last normal
//   pass's second parts, those rasters printing in three parts. Its second part starts past them.
// - pass-above-end-prints: pattern B shifts the fixed-transport layer above the last normal pass, and
//   its pass up there reaches the rasters the normal passes leave: it printed them before that pass,
//   feeding the paper back. The layer moves down to that pass.
// - empty-entry-lowers-next: a fixed-transport pass above the last normal pass prints nothing, yet
//   lowered the next one's first nozzle onto a raster the normal passes print (printed twice). A pass
//   that prints nothing lowers none.
// - empty-pass-above-end-parity-*: masks by pass parity; the first fixed-transport pass, above the last
//   normal pass, prints nothing, and the next prints the first parts of that normal pass's second parts
//   and second parts of its own, numbered so that its own pairs took one side on both passes. It takes
//   the number that follows the normal pass. In -3 and -4 the next fixed-transport pass prints first
//   parts of that pass's second parts and second parts of its own as well: it follows on from it.
TEST(FixedTransportFound, PrintEveryDotOnceOrAreRefusedAtTheirLengthOnly)
{
    const struct
    {
        const char* name;
        std::int32_t refused;
    } cases[] = {
        {"ftrans-collapsed-above-end", 0},
        {"ftrans-collapsed-above-end-shared", 0},
        {"ftrans-collapsed-above-end-two-inks", 0},
        {"ftrans-collapsed-footer-past-reach-1", 0},
        {"ftrans-collapsed-footer-past-reach-2", 0},
        {"ftrans-collapsed-footer-past-reach-3", 0},
        {"ftrans-collapsed-footer-past-reach-4", 0},
        {"ftrans-collapsed-footer-past-reach-5", 0},
        {"ftrans-repeating-empty-at-some-lengths", wl::MLE_ERR_PAGE_SHORT},
        {"ftrans-second-part-inside-owed-first-parts", 0},
        {"ftrans-pass-above-end-prints", 0},
        {"ftrans-empty-entry-lowers-next", 0},
        {"ftrans-empty-pass-above-end-parity-1", 0},
        {"ftrans-empty-pass-above-end-parity-2", 0},
        {"ftrans-empty-pass-above-end-parity-3", 0},
        {"ftrans-empty-pass-above-end-parity-4", 0},
    };
    for (const auto& c : cases) {
        const CombinationCase k = wltest::RecordedCase(std::string("found/") + c.name + ".case");
        const wltest::CaseResult r = wltest::Run(k);
        EXPECT_EQ(r.fault, "") << c.name << ": " << k.summary;
        EXPECT_EQ(r.refused, c.refused) << c.name << ": " << k.summary;
        CombinationCase off = k;
        off.json = wltest::SwitchesOff(k.json);
        const wltest::CaseResult o = wltest::Run(off);
        EXPECT_EQ(o.fault, "") << c.name << " (steps off): " << k.summary;
        EXPECT_EQ(o.refused, c.refused) << c.name << " (steps off): " << k.summary;
    }
}

// A fixed-transport model with auto bottom whose anchors leave the fixed-transport layer empty at most
// remainders of the page length: the page's own logic prints at some lengths, the auto-lower logic, built
// at the auto-bottom end, at others, and no length has both. Every page of it is refused with 246 (a walk
// whose end lies before its start), as the page without the auto-bottom record is at some lengths only.
TEST(FixedTransportFound, AutoLowerLogicWithNoFixedTransportPassIsRefusedAtEveryLength)
{
    const CombinationCase k = wltest::RecordedCase("found/ftrans-auto-lower-empty-everywhere.case");
    for (const std::string& json : {k.json, wltest::SwitchesOff(k.json)}) {
        CombinationCase c = k;
        c.json = json;
        const wltest::CaseResult r = wltest::Run(c);
        EXPECT_EQ(r.refused, wl::MLE_ERR_PAGE_SHORT);
        EXPECT_NE(wltest::RefusedEverywhere(c), "");
        c.json = FlagsCleared(json, wl::ICM_FN_AUTO_BOTTOM);
        EXPECT_EQ(wltest::RefusedEverywhere(c), "");
    }
}

// A drawn fixed-transport model and page: a normal weave of N nozzles fed F (its passes sharing N - F
// rasters in two parts, the kind-3 and kind-4 layers), fixed-transport passes fed g (the kind-12 layer's
// first range ending anywhere in the head), a footer fed 1..N and dummy passes owning each raster once; any
// logic flags the anchoring and the fixed-transport table read, pattern B values of either sign, a start
// offset, one or two inks at offsets of either sign, fixed masks by part or by pass parity or any drawn
// mask kind, with and without a dummy-pass record, and blank skipping, auto bottom and head switching each
// on or off.
struct FtransDraw
{
    CombinationCase k;
    std::vector<std::string> traits; // what was drawn, for the tally of failures by shape
};

FtransDraw DrawFtrans(wltest::Choices& c)
{
    const auto n = [](std::int64_t v) { return std::to_string(v); };
    FtransDraw d;
    CombinationCase& k = d.k;
    std::vector<std::string>& t = d.traits;
    const int N = c.Pick(3, 8);
    const int shared = c.Pick(0, N / 2), F = N - shared;
    // The kind-12 layer's first range ends anywhere in the head, within the normal feed or past it (a
    // fixed-transport pass's second part would then start among the first parts it prints for the last
    // normal pass, N - F of them).
    const int g = c.Pick(1, N), a = c.Pick(0, N), footer = c.Pick(1, N);
    const int span = c.Pick(1, N + 2), tail = c.Pick(2, 6);
    static const int kFlags[] = {0x00, 0x01, 0x02, 0x04, 0x10, 0x12, 0x20, 0x21, 0x22, 0x23, 0x30, 0x32};
    int flags = c.Chance(70) ? kFlags[c.Pick(0, 11)] : c.Pick(0, 0x3F) & ~0x40;
    if (c.Chance(10))
        flags |= 0x100;
    const int cycle = c.Chance(50) ? F : c.Pick(1, 2 * N), remainder = c.Pick(0, 1), f = c.Pick(-3, 3),
              phase = c.Pick(0, 2);
    const int start = c.Chance(50) ? c.Pick(1, 2 * N) : 0;
    char hex[16];
    std::snprintf(hex, sizeof hex, "%#x", flags);
    t.push_back(std::string("flags ") + hex);
    for (int bit : {0x01, 0x02, 0x04, 0x10, 0x20, 0x100})
        if (flags & bit) {
            std::snprintf(hex, sizeof hex, "%#x", bit);
            t.push_back(std::string("flag ") + hex);
        }
    t.push_back(shared ? "shared" : "no shared");
    t.push_back(a > F ? "kind-12 range past the feed" : "kind-12 range within the feed");
    t.push_back(cycle == F ? "B cycle F" : "B cycle other");
    t.push_back(f < 0 ? "f<0" : f > 0 ? "f>0" : "f=0");
    t.push_back(start ? "start offset" : "no start offset");
    // Where the fixed-transport layer starts against the normal layer's end (pattern B's shift moves it).
    const int gap = f + N + tail - span;
    t.push_back(gap < 0 ? "fixed transport above the normal end"
                        : "fixed transport at or below the normal end");
    const std::string end1 = n(-(2 * N + tail));
    std::string layers = R"({"kind": 1, "start": 0, "end": )" + end1 + R"(, "feeds": [)" + n(F) +
                         R"(], "ranges": [[0, )" + n(N) + "]]}";
    layers += R"(, {"kind": 2, "start": )" + n(-N) + R"(, "end": -1, "feeds": [)" + n(footer) +
              R"(], "ranges": [[0, )" + n(N) + "]]}";
    const std::string s10 = n(-(N + span)), e10 = n(-(N + 1));
    layers += R"(, {"kind": 10, "start": )" + s10 + R"(, "end": )" + e10 + R"(, "feeds": [)" + n(g) +
              R"(], "ranges": [[0, )" + n(N) + R"(]], "pol": [0]})";
    layers += R"(, {"kind": 12, "start": )" + s10 + R"(, "end": )" + e10 + R"(, "feeds": [)" + n(g) + ", " +
              n(g) + ", " + n(g) + R"(], "ranges": [[0, )" + n(a) + "], [0, " + n(N) + "], [0, " + n(N) +
              R"(]], "pol": [0, 0, 0]})";
    if (shared) {
        layers += R"(, {"kind": 3, "start": 0, "end": )" + end1 + R"(, "feeds": [)" + n(F) +
                  R"(], "ranges": [[0, )" + n(shared) + R"(]], "pol": [0]})";
        layers += R"(, {"kind": 4, "start": 0, "end": )" + end1 + R"(, "feeds": [)" + n(F) +
                  R"(], "ranges": [[)" + n(F) + ", " + n(N) + R"(]], "pol": [0]})";
    }
    layers += R"(, {"kind": 5, "start": 0, "end": 100000, "feeds": [)" + n(F) + R"(], "ranges": [[0, )" +
              n(F) + "]]}";
    const std::string logic = R"("nozzle_pitch": 1, "start_offset": )" + n(start) + R"(, "logic_flags": )" +
                              n(flags) + R"(, "pattern_a": [[)" + n(F) +
                              R"(], [0], [0], [0]], "pattern_b": [[)" + n(cycle) + "], [" + n(remainder) +
                              "], [" + n(f) + "], [" + n(phase) + R"(]], "layers": [)" + layers + "]";
    // Inks and their offsets.
    const int inks = c.Pick(1, 2);
    std::vector<int> offsets(static_cast<std::size_t>(inks), 0);
    if (c.Chance(40))
        for (int& o : offsets)
            o = c.Pick(-N, N);
    t.push_back(inks == 2 ? "two inks" : "one ink");
    t.push_back(std::any_of(offsets.begin(), offsets.end(), [](int o) { return o != 0; }) ? "ink offsets"
                                                                                          : "no ink offsets");
    // Masks.
    std::string masks, tables;
    const int maskKind = c.Pick(0, 3);
    if (maskKind == 0) {
        masks =
            R"(, "mask_group_num": 1, "mask_index_table": [0], "entries": [{"flags": 32, "n": 1, "values": [)" +
            n(c.Pick(0, 255)) + "]}]";
        t.push_back("mask fixed by part");
    } else if (maskKind == 1) {
        masks =
            R"(, "mask_group_num": 1, "mask_index_table": [0], "entries": [{"flags": 16, "n": 1, "values": [)" +
            n(c.Pick(0, 255)) + "]}]";
        t.push_back("mask fixed by parity");
    } else {
        // A bitmap's halves complement on every row: the fixed-transport passes' parts read other rows
        // than the normal passes' two parts.
        const wltest::MaskDraw m = wltest::DrawMasks(c, 1, inks, 1, {std::max(shared, 1)}, true);
        masks = R"(, "mask_group_num": 1)" + m.unit;
        tables = m.tables;
        t.push_back("mask drawn" + m.summary);
    }
    // The steps and the dummy-pass record.
    int source = 0;
    std::string unit;
    const bool dummy = c.Chance(50);
    if (dummy) {
        source |= 0x20;
        const int mode = c.Pick(1, 3);
        unit += R"(, "dummy_pass_mode": )" + n(mode);
        t.push_back("dummy record");
        t.push_back("dummy mode " + n(mode));
    } else {
        t.push_back("no dummy record");
    }
    const bool skip = c.Chance(50), bottom = c.Chance(40), sw = c.Chance(30);
    const int v1 = c.Pick(-4, 2), v2 = v1 + c.Pick(1, 30);
    unit += R"(, "unit_values": [)" + n(v1) + ", " + n(v2) + "]";
    if (skip) {
        source |= 0x01;
        t.push_back("blank skipping");
    }
    std::string top = R"("length_unit": 720)";
    std::string slots = "[[1, 1, 1]]";
    if (bottom) {
        source |= 0x02;
        unit += R"(, "auto_bottom_range": )" + n(c.Pick(0, 3 * N));
        if (c.Chance(30))
            unit += R"(, "unit_flags": 2)";
        top += R"(, "bottom_length": )" + n(c.Pick(-3 * N, 4));
        slots = "[[1, 1, 1, 1]]";
        t.push_back("auto bottom");
    }
    if (sw) {
        source |= 0x400;
        // Drawn one by one, the last value first (see Choices).
        const int passes = c.Pick(1, 3);
        const int v2 = c.Pick(-8, 4);
        const int v1 = c.Pick(0, 12);
        const int v0 = c.Pick(-2, 3);
        unit += R"(, "switch_record": {"values": [)" + n(v0) + ", " + n(v1) + ", " + n(v2) +
                R"(], "passes": )" + n(passes) + R"(, "bytes": [)" + n(inks - 1) + "]}";
        t.push_back("head switching");
    }
    if (!skip && !bottom && !sw)
        t.push_back("no step");
    k.paperSource = c.Pick(0, 3);
    t.push_back("paper source " + n(k.paperSource));
    const int mir = c.Pick(1, 8);
    std::string codes = "[0", pairs = "[[0, 0]", inkOffsets = "[" + n(offsets[0]);
    if (inks == 2) {
        codes += ", 1";
        pairs += ", [1, 1]";
        inkOffsets += ", " + n(offsets[1]);
    }
    codes += "]";
    pairs += "]";
    inkOffsets += "]";
    k.json =
        R"({"version": 3, "revision": 0, )" + top + R"(, "nozzles": [)" + n(N) + "]" + tables +
        R"(, "core_pairs": )" + pairs +
        R"(, "units": [{"unit": 0, "repeat_base": 1, "v_resolution": 720, "bit_length": 1, "overlap_num": 1, "mir_entry_num": )" +
        n(mir) + R"(, "paper_sources": [)" + n(k.paperSource) + R"(], "logic_ids": )" + slots +
        R"(, "top_skip": [0], "bottom_skip": [0], "source_flags": [)" + n(source) + R"(], "ink_codes": )" +
        codes + R"(, "ink_nozzle_offsets": )" + inkOffsets + unit + masks + R"(}], "logics": [{"id": 1, )" +
        logic + R"(}], "commands": [{"unit": 0, "head_heights": [)" + n(c.Pick(N, 3 * N)) +
        R"(], "base_resolution": 1440, "h_resolution": 720, "v_resolution": 720, "repeat_div": 1}]})";
    k.read.inks = inks;
    k.read.hSize = c.Pick(1, 3);
    k.read.pitch = 1;
    k.read.repeat = 1;
    k.read.bits = 1;
    for (int i = 0; i < inks; ++i) {
        k.codes.push_back(static_cast<std::int8_t>(i));
        k.read.colours.push_back(i);
    }
    wltest::ReadAtInkOffsets(k.read, offsets);
    k.span = N;
    k.firstPart = shared;
    k.perRecord = c.Pick(1, 2);
    // The page: stretches of data and blank lines.
    k.length = c.Pick(2 * N, 64);
    const std::size_t width = static_cast<std::size_t>(inks) * k.read.hSize;
    k.page.assign(static_cast<std::size_t>(k.length) * width, 0);
    std::mt19937 rng(static_cast<unsigned>(c.Pick(0, 65535)));
    const int density = c.Pick(0, 3);
    for (std::int32_t line = 0; line < k.length; ++line) {
        const bool data = density == 3 || static_cast<int>(rng() % 4) < density;
        if (!data)
            continue;
        for (std::size_t b = 0; b < width; ++b)
            k.page[static_cast<std::size_t>(line) * width + b] = static_cast<std::uint8_t>(rng());
    }
    wltest::ClearTop(k);
    k.summary = "N" + n(N) + " F" + n(F) + " g" + n(g) + " a" + n(a) + " footer" + n(footer) + " span" +
                n(span) + " tail" + n(tail) + " B" + n(cycle) + "/" + n(remainder) + "/" + n(f) + "/" +
                n(phase) + " start" + n(start) + " mir" + n(mir) + " length " + n(k.length);
    return d;
}

// Whether a case's only fault, with the steps on and off, is its model refused at every page length tried
// (246 or 245), where the same model without auto bottom prints at some length: the refusal comes from
// the auto-lower logic, built at the auto-bottom end, whose anchors leave its fixed-transport layer empty
// (or its limit before the layer) at every remainder the page's own schedule prints at.
bool RefusedByTheLowerSchedule(const CombinationCase& k, const wltest::CaseResult& on,
                               const wltest::CaseResult& off)
{
    // The fault is that one line alone.
    auto everywhere = [](const std::string& f) {
        return f.rfind("refused at every page length", 0) == 0 && f.find('\n') + 1 == f.size();
    };
    if (!everywhere(on.fault) || !everywhere(off.fault) ||
        (on.refused != wl::MLE_ERR_PAGE_SHORT && on.refused != wl::MLE_ERR_AUTO_BOTTOM_START))
        return false;
    CombinationCase plain = k;
    plain.json = FlagsCleared(k.json, wl::ICM_FN_AUTO_BOTTOM);
    return plain.json != k.json && wltest::RefusedEverywhere(plain).empty();
}

// Draws `count` cases from `first` on, each through Run (the steps on, then off, and the steps-off page
// alone): the failures tallied by trait, the first few shown.
struct FtransTally
{
    int cases = 0, faults = 0, offFaults = 0, refused = 0;
    int lower = 0; // refused at every length by the auto-lower logic alone
    std::map<std::string, std::pair<int, int>> byTrait; // trait: cases, faults
    std::map<std::int32_t, int> codes;
    std::vector<std::string> shown; // the first failures in full
};

FtransTally RunFtrans(unsigned first, unsigned count)
{
    FtransTally tally;
    for (unsigned seed = first; seed < first + count; ++seed) {
        const std::vector<std::uint8_t> bytes = wltest::SeedBytes(seed, 256);
        wltest::Choices choices(bytes.data(), bytes.size());
        FtransDraw d = DrawFtrans(choices);
        const wltest::CaseResult r = wltest::Run(d.k);
        CombinationCase off = d.k;
        off.json = wltest::SwitchesOff(d.k.json);
        const wltest::CaseResult o = wltest::Run(off);
        ++tally.cases;
        const bool lower = (!r.fault.empty() || !o.fault.empty()) && RefusedByTheLowerSchedule(d.k, r, o);
        const bool fault = (!r.fault.empty() || !o.fault.empty()) && !lower;
        tally.faults += fault ? 1 : 0;
        tally.offFaults += fault && !o.fault.empty() ? 1 : 0;
        tally.lower += lower ? 1 : 0;
        if (r.refused) {
            ++tally.refused;
            ++tally.codes[r.refused];
        }
        for (const std::string& trait : d.traits) {
            ++tally.byTrait[trait].first;
            tally.byTrait[trait].second += fault ? 1 : 0;
        }
        if (fault && tally.shown.size() < 12)
            tally.shown.push_back("seed " + std::to_string(seed) + ": " + d.k.summary + "\n" + r.fault +
                                  (o.fault.empty() ? "" : "steps off: " + o.fault));
    }
    return tally;
}

// The seeded table: every drawn page prints every dot once with the steps on and off, or is refused with a
// listed code as it is with them off. Each failure is shown with the traits it was drawn with.
TEST(FixedTransportGenerator, FixedSeedsPrintEveryDotOnce)
{
    unsigned first = 1, count = 1500;
    if (const char* v = std::getenv("WL_FTRANS_FIRST"))
        first = static_cast<unsigned>(std::strtoul(v, nullptr, 10));
    if (const char* v = std::getenv("WL_FTRANS_SEEDS"))
        count = static_cast<unsigned>(std::strtoul(v, nullptr, 10));
    const FtransTally t = RunFtrans(first, count);
    EXPECT_EQ(t.faults, 0);
    for (const std::string& s : t.shown)
        ADD_FAILURE() << s;
    std::string traits;
    for (const auto& [trait, v] : t.byTrait)
        traits += "  " + trait + ": " + std::to_string(v.first) + " cases, " + std::to_string(v.second) +
                  " faults\n";
    std::printf(
        "cases %d faults %d (steps off %d) refused %d (at every length by the auto-lower logic %d)\n%s",
        t.cases, t.faults, t.offFaults, t.refused, t.lower, traits.c_str());
    // Every family of the table is drawn.
    for (const char* trait :
         {"dummy record", "no dummy record", "mask fixed by parity", "mask fixed by part", "blank skipping",
          "auto bottom", "head switching", "no step", "flag 0x100", "fixed transport above the normal end",
          "kind-12 range past the feed", "mask drawn bitmap"})
        EXPECT_GT(t.byTrait.count(trait) ? t.byTrait.at(trait).first : 0, 0) << trait;
}

} // namespace
