// Fixed-transport passes under an overlapping normal weave, through the module interface on kit-written
// models: the fixed-transport and footer tables by hand, the transition masks of the fixed-transport
// passes, and every raster of the page printed once with its shared rasters in two pieces.
#include "Irac.h"
#include "passweave/Icm.h"
#include "passweave/Mle.h"
#include "passweave/PassMask.h"

#include "CaseRecord.h"
#include "WeaveModelChecks.h"

#include <gtest/gtest.h>

namespace {

using wltest::ModelSpec;
using wltest::PassWeaveJob;

using Entry = wltest::FtransEntry;
using wltest::Fields;

// Dummy passes fed 6 owning nozzles 0-5: every raster belongs to one dummy entry.
const char* const kOneDummyLayer =
    R"({"kind": 5, "start": 0, "end": 100000, "feeds": [6], "ranges": [[0, 6]]})";

// Normal passes of 8 nozzles fed 6 whose nozzles 0-1 (kind 3) and 6-7 (kind 4) are the two parts of the
// rasters each pass shares with the next; dummy passes fed 6 owning nozzles 0-5 (every raster once);
// fixed-transport passes of 8 nozzles fed 2, the kind-12 layer's ranges ending at 2, 8, 8; a footer fed 2.
// An overlap layer marks only nozzles the pass already prints: the footer and fixed-transport passes set
// theirs first, wherever they are listed (the priority model below lists the fixed-transport layer last).
// Pattern B's third value f moves the fixed-transport layers by f rasters against the normal grid.
std::string Logic(int flags, const std::string& k10Pol, const std::string& k12Pol, int f = 0,
                  const std::string& dummy = kOneDummyLayer)
{
    return R"("nozzle_pitch": 1, "logic_flags": )" + std::to_string(flags) +
           R"(, "pattern_a": [[6], [0], [0], [0]], "pattern_b": [[6], [0], [)" + std::to_string(f) +
           R"(], [0]], "layers": [
        {"kind": 1, "start": 0, "end": -20, "feeds": [6], "ranges": [[0, 8]]},
        {"kind": 2, "start": -8, "end": -1, "feeds": [2], "ranges": [[0, 8]]},
        {"kind": 10, "start": -16, "end": -9, "feeds": [2], "ranges": [[0, 8]], "pol": )" +
           k10Pol + R"(},
        {"kind": 12, "start": -16, "end": -9, "feeds": [2, 2, 2], "ranges": [[0, 2], [0, 8], [0, 8]], "pol": )" +
           k12Pol + R"(},
        {"kind": 3, "start": 0, "end": -20, "feeds": [6], "ranges": [[0, 2]], "pol": [0]},
        {"kind": 4, "start": 0, "end": -20, "feeds": [6], "ranges": [[6, 8]], "pol": [0]},
        )" +
           dummy + "]";
}

const std::int32_t kLines = 60;

// The page: rasters 0-1 are the first part of the first pass, which no pass completes; they stay blank.
std::vector<std::uint8_t> Page()
{
    std::vector<std::uint8_t> page = wltest::FullPage(kLines, 1, 4, 17);
    std::fill(page.begin(), page.begin() + 2 * 4, 0);
    return page;
}

// Rasters p + 6 and p + 7 of the normal passes p = 0, 6, ... 30 and of the fixed-transport part.
std::vector<std::int32_t> SharedByHand()
{
    std::vector<std::int32_t> r;
    for (std::int32_t p = 0; p <= 30; p += 6)
        r.insert(r.end(), {p + 6, p + 7});
    for (std::int32_t s : {42, 48, 50, 52})
        r.insert(r.end(), {s, s + 1});
    return r;
}

// Hand-worked (page 60): L = 6, d = (6 + 60 - 0 - 16) mod 6 = 2; pattern B's one entry (6) does not fit:
// e = 0, rem = 2, f = 0, fixed phase 0 + 1; x = (2 + 16 - 8) mod 6 = 4, b = c = 0, a = 4. The normal
// layers end at 60 - 2 - 20 = 38 (passes 0-36, c2 7), the fixed-transport layers run from 60 - 2 - 16 = 42
// to 60 - 4 - 9 = 47 (passes 42, 44, 46, c4 3), the footer from 48 to 55.
// The table (dummy passes D0 at 42 owning 42-47, D1 at 48, D2 at 54):
//   entry 0 at 42: nozzle 0 lands on D0; its end raster 50 uses D0 up and D1 up to 50; w = 2 - 0 = 2;
//   entry 1 at 44: nozzles 0-5 land on nothing left; nozzle 6 (50) takes D1 to 52; w = 8 - 6 = 2;
//   entry 2 at 46: nozzle 6 (52) takes D1 to 54; w = 2. Splits 8 - 2 = 6; then entry 1's first nozzle is
//   lowered to entry 0's split 6 - 2 = 4, entry 2's to 6 - 2 = 4.
// The footer table starts from a fresh dummy table: the entries use it only up to their split 1 (D0
// whole, D1 48-51), so the footer step at 48 lands nozzle 4 on D1 (52) and runs on into D2 up to 56
// (first 4); the steps at 50 and 52 land nozzle 6 on D2 (56, 58); the step at 54 would start at 60, past
// the page (c5 3).
// Pieces: 42-43 (normal pass 36's kind-4 part, entry 0's nozzles 0-1 that the kind-4 layer marks), 48-49,
// 50-51 and 52-53 (an entry's second part, the next pass's nozzles that the entry's range covers).
TEST(TransportWeave, OverlappingNormalWeaveWithDummyPasses)
{
    // Two dummy layers share each dummy pass's rasters (entries p..p+1 and p+2..p+5, searched in order):
    // the search runs on from one entry into the next and gives the same tables.
    const struct
    {
        const char* name;
        std::string dummy;
    } cases[] = {
        {"one dummy layer", kOneDummyLayer},
        {"two dummy layers", R"({"kind": 5, "start": 0, "end": 100000, "feeds": [6], "ranges": [[0, 2]]},
            {"kind": 5, "start": 0, "end": 100000, "feeds": [6], "ranges": [[2, 6]]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModelSpec m;
        m.pitch = 1;
        m.unitExtra = wltest::kFixedMasks;
        m.logic = Logic(2, "[0]", "[0, 0, 0]", 0, c.dummy);
        PassWeaveJob job(wltest::BuildModel(wltest::WithMirEntries(wltest::ModelJson(m), 8)), 4, kLines, 1);
        ASSERT_EQ(job.code, 0);
        std::int8_t codes[1] = {0};
        ASSERT_EQ(IRAC_StartPage(job.engine, 0, codes), 0);
        wl::MLE_INSTANCE_DEF* mle = static_cast<wl::ICM_INSTANCE_DEF*>(job.engine)->mle;
        const wl::MLES_WL_LOGIC& s = mle->schedule;
        EXPECT_EQ((std::vector<std::int32_t>(s.count, s.count + 6)),
                  (std::vector<std::int32_t>{0, 0, 7, 0, 3, 3}));
        const std::vector<Entry> table = {{42, 0, 6, 6, 8, 0}, {44, 4, 6, 6, 8, 0}, {46, 4, 6, 6, 8, 0}};
        ASSERT_EQ(s.ftrans.size(), table.size());
        for (std::size_t i = 0; i < table.size(); ++i)
            EXPECT_EQ(Fields(s.ftrans[i]), Fields(table[i])) << "entry " << i;
        std::vector<std::vector<int>> footer;
        for (const wl::MLES_FOOTER_ENTRY& f : s.footer)
            footer.push_back({f.first, f.last});
        EXPECT_EQ(footer, (std::vector<std::vector<int>>{{4, 8}, {6, 8}, {6, 8}}));
        // Without logic flag 0x10 the fixed-transport queries do not answer.
        EXPECT_EQ(wl::MLE_GetFtransCalcPassNum(mle), 0);
        EXPECT_EQ(wl::MLE_GetFtransCalcPOLIndex(mle), -1);
        const std::vector<std::uint8_t> page = Page();
        ASSERT_TRUE(wltest::DrawLines(job, page));
        ASSERT_EQ(IRAC_EndPage(job.engine), 0);
        const wltest::PrintedPage printed = wltest::ReadPassWeave(job.rec.chunks, 0, 1, 1);
        EXPECT_EQ(printed.moves, (std::vector<std::int32_t>{6, 6, 6, 6, 6, 6, 6, 2, 2, 2, 2, 2}));
        wltest::ExpectEveryDotOnce(job, page, 1, 1);
        EXPECT_EQ(wltest::SharedRasters(job, page), SharedByHand());
    }
}

// Masks of the fixed-transport models: group 0 (the normal weave's overlaps) a fixed entry, group 1 a
// bitmap entry of pass count 0 over a bitmap of 4 rows of 2 bytes whose rows 2-3 are the complements of
// rows 0-1 (A = rows 0.., B = rows 2..).
const std::vector<std::uint8_t> kBitmap = {0x5A, 0x3C, 0x96, 0x0F, 0xA5, 0xC3, 0x69, 0xF0};

ModelSpec MaskedModel(const std::string& logic)
{
    std::string bytes;
    for (std::uint8_t b : kBitmap)
        bytes += (bytes.empty() ? "" : ", ") + std::to_string(b);
    ModelSpec m;
    m.pitch = 1;
    m.unitExtra = R"(, "mask_group_num": 2, "mask_index_table": [0, 1], "entries": [
        {"flags": 32, "n": 1, "values": [85]}, {"flags": 512, "n": 0, "record_200": [4, 0]}])";
    m.topExtra = R"(, "tables": {"matrix_table_2": [{"row_length": 2, "bytes": [)" + bytes + "]}]}";
    m.logic = logic;
    return m;
}

// Rows [from, from + n) of the bitmap, each repeated to the width of 4 bytes.
std::vector<std::uint8_t> BitmapRows(int from, int n)
{
    std::vector<std::uint8_t> out;
    for (int r = from; r < from + n; ++r)
        for (int j = 0; j < 4; ++j)
            out.push_back(kBitmap[static_cast<std::size_t>(r * 2 + j % 2)]);
    return out;
}

// The same page with logic flag 0x10 (and 0x02) and transition masks on the fixed-transport passes.
// Table with flag 0x10: g = 42 - 36 = 6 (first fixed-transport pass less the last normal pass); entry 0
// finds its raster on the dummy pass after c2, N's step 0, fed 6 before: quotient ((1 - 1 - 6) + 6) / 1
// = 0, w = 8 - 6 (the kind-4 layer's first nozzle) - 0 = 2; entries 1 and 2 (flag 0x02) carry the
// previous entry's 8 - 6 less the quotient: 2. The same entries as without the flag; their POL numbers
// are the kind-12 layer's, and the page start renumbers entries 1 and 2 from mask_group_num 2 on.
// Masks (MaskedModel): selection rows 2 + (3 - 1):
// [0, 1, 2, 3]; rows 2 and 3 find no entry of pass count 2 and take new records 2 and 3 (extra 2). Every
// record of entry 1 takes the span 8 - 6 = 2 of its row's entry as its height: A = bitmap rows 0-1,
// B = rows 2-3. An entry's second part (state 3, its POL) reads B at row index + 2 - 0; the next pass's
// covered nozzles (state 2, the fixed-transport layer's POL 1) read A at index 6, 7 or 2, 3: rows 0, 1
// both, so the two pieces OR back to the line.
TEST(TransportWeave, TransitionMasksOnTheFixedTransportPasses)
{
    const struct
    {
        const char* name;
        int flags;
        std::string k12Pol;
    } cases[] = {
        {"POL numbers already in order", 0x12, "[1, 2, 3]"},
        {"POL numbers renumbered", 0x12, "[1, 5, 6]"},
        {"without flag 0x02", 0x10, "[1, 7, 4]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ModelSpec m = MaskedModel(Logic(c.flags, "[1]", c.k12Pol));
        PassWeaveJob job(wltest::BuildModel(wltest::WithMirEntries(wltest::ModelJson(m), 8)), 4, kLines, 1);
        ASSERT_EQ(job.code, 0);
        std::int8_t codes[1] = {0};
        ASSERT_EQ(IRAC_StartPage(job.engine, 0, codes), 0);
        auto* icm = static_cast<wl::ICM_INSTANCE_DEF*>(job.engine);
        const wl::MLES_WL_LOGIC& s = icm->mle->schedule;
        const std::vector<Entry> table = {{42, 0, 6, 6, 8, 1}, {44, 4, 6, 6, 8, 2}, {46, 4, 6, 6, 8, 3}};
        ASSERT_EQ(s.ftrans.size(), table.size());
        for (std::size_t i = 0; i < table.size(); ++i)
            EXPECT_EQ(Fields(s.ftrans[i]), Fields(table[i])) << "entry " << i;
        EXPECT_EQ(wl::MLE_GetFtransCalcPassNum(icm->mle), 3);
        EXPECT_EQ(wl::MLE_GetFtransCalcPOLIndex(icm->mle), 1);
        for (std::int16_t pol : {1, 2, 3})
            EXPECT_EQ(wl::MLE_GetFtransCalcPOL(icm->mle, pol), 2) << "POL " << pol;
        const wl::ICMS_POLMASK_WORK& w = icm->main.masks;
        ASSERT_TRUE(w.selection);
        EXPECT_EQ(w.selection->rows, 4);
        EXPECT_EQ(w.selection->extra, 2);
        EXPECT_EQ(w.selection->table, (std::vector<std::int16_t>{0, 1, 2, 3}));
        ASSERT_EQ(w.record_num, 4);
        EXPECT_EQ(w.records[0].entry, 0);
        for (std::size_t r = 1; r < 4; ++r) {
            SCOPED_TRACE(r);
            EXPECT_EQ(w.records[r].entry, 1);
            EXPECT_EQ(w.records[r].height, 2);
            EXPECT_EQ(w.records[r].a, BitmapRows(0, 2));
            EXPECT_EQ(w.records[r].b, BitmapRows(2, 2));
        }
        const std::vector<std::uint8_t> page = Page();
        ASSERT_TRUE(wltest::DrawLines(job, page));
        ASSERT_EQ(IRAC_EndPage(job.engine), 0);
        wltest::ExpectEveryDotOnce(job, page, 1, 1);
        EXPECT_EQ(wltest::SharedRasters(job, page), SharedByHand());
    }
}

// Logic flag 0x10 with the fixed-transport layers one raster above the normal grid (pattern B's third
// value -1): d = 2, e = 0, rem = 2, f = -1; a = 4 as before. The normal layers end at 38 (passes 0-36), the
// fixed-transport layers run from 60 - 2 - 1 - 16 = 41 to 56 - 9 = 47 (passes 41, 43, 45, 47, c4 4).
// g = 41 - 36 = 5 and every entry finds its raster on the dummy pass after c2, N fed 6 before it: the
// quotient is ((1 - 1 - 5) + 6) / 1 = 1.
//   entry 0 at 41: nozzle 1 lands on D0 (42) and takes it and D1 up to 49; w = 8 - 6 - 1 = 1: split 7,
//   the kind-12 layer's POL 1;
//   entries 1-3 at 43, 45, 47 land nozzle 6 on D1 at 49, 51, 53 (the last runs on into D2 up to 55).
//   With flag 0x02, or while e < M - 1, w = the previous entry's 8 - split 2, less 1: 0, so split 8 and
//   POL -1; the previous split 7 lowers entry 1's first nozzle to 7 - 2 = 5, split 8 leaves 6.
//   Without 0x02 and M = 2 (e >= 1), the previous w carries: 1 each, split 7, POL numbers 2, 3, 1 (steps
//   1, 2, 0 of the kind-12 layer); every first nozzle is lowered to 7 - 2 = 5.
// Footer table (fresh dummy table, the entries using it up to their split 1): with the narrow entries
// E3 ends at 55 on D2, so the footer step at 48 lands nozzle 7 on 55; the steps at 50 and 52 take 56, 58.
// With the carried width E3 ends at 54 on D1, so the footer step at 48 lands nozzle 6 on D2 (54).
// The page start renumbers entries 1-3 to POL 2, 3, 4 (mask_group_num 2 on). Selection rows 2 + 3: the
// transition rows' pass counts are the spans of POL 2-4, 0 with the narrow entries (entry 1 itself has
// pass count 0: rows [0, 1, 1, 1, 1]) and 1 with the carried width (new records 2-4: [0, 1, 2, 3, 4]);
// extra records 3 x 1 either way. Records of entry 1 are one row high (span 1): A bitmap row 0, B row 2.
TEST(TransportWeave, CarriedOverlapWidthOfTheFlagForms)
{
    const struct
    {
        const char* name;
        int flags, mir;
        std::vector<Entry> table; // POL numbers as the schedule builds them
        std::vector<int> footerFirst;
        std::vector<std::int16_t> selection;
        std::vector<std::int32_t> heights; // records 1-4
        std::vector<std::int32_t> shared;  // below the normal part
    } cases[] = {
        {"flag 0x02",
         0x12,
         8,
         {{41, 1, 7, 7, 8, 1}, {43, 5, 8, 8, 8, -1}, {45, 6, 8, 8, 8, -1}, {47, 6, 8, 8, 8, -1}},
         {7, 6, 6},
         {0, 1, 1, 1, 1},
         {1, -1, -1, -1},
         {42, 43, 48}},
        {"e below M - 1",
         0x10,
         8,
         {{41, 1, 7, 7, 8, 1}, {43, 5, 8, 8, 8, -1}, {45, 6, 8, 8, 8, -1}, {47, 6, 8, 8, 8, -1}},
         {7, 6, 6},
         {0, 1, 1, 1, 1},
         {1, -1, -1, -1},
         {42, 43, 48}},
        {"width carried",
         0x10,
         2,
         {{41, 1, 7, 7, 8, 1}, {43, 5, 7, 7, 8, 2}, {45, 5, 7, 7, 8, 3}, {47, 5, 7, 7, 8, 1}},
         {6, 6, 6},
         {0, 1, 2, 3, 4},
         {1, 1, 1, 1},
         {42, 43, 48, 50, 52, 54}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ModelSpec m = MaskedModel(Logic(c.flags, "[1]", "[1, 2, 3]", -1));
        PassWeaveJob job(wltest::BuildModel(wltest::WithMirEntries(wltest::ModelJson(m), c.mir)), 4, kLines,
                         1);
        ASSERT_EQ(job.code, 0);
        std::int8_t codes[1] = {0};
        ASSERT_EQ(IRAC_StartPage(job.engine, 0, codes), 0);
        auto* icm = static_cast<wl::ICM_INSTANCE_DEF*>(job.engine);
        const wl::MLES_WL_LOGIC& s = icm->mle->schedule;
        EXPECT_EQ((std::vector<std::int32_t>(s.count, s.count + 6)),
                  (std::vector<std::int32_t>{0, 0, 7, 0, 4, 3}));
        ASSERT_EQ(s.ftrans.size(), c.table.size());
        for (std::size_t i = 0; i < c.table.size(); ++i) {
            Entry want = c.table[i];
            if (i > 0)
                want.pol = static_cast<int>(i) + 1; // renumbered at the page start
            EXPECT_EQ(Fields(s.ftrans[i]), Fields(want)) << "entry " << i;
        }
        std::vector<int> footerFirst;
        for (const wl::MLES_FOOTER_ENTRY& f : s.footer)
            footerFirst.push_back(f.first);
        EXPECT_EQ(footerFirst, c.footerFirst);
        EXPECT_EQ(wl::MLE_GetFtransCalcPassNum(icm->mle), 4);
        EXPECT_EQ(wl::MLE_GetFtransCalcPOLIndex(icm->mle), 1);
        for (std::int16_t pol = 1; pol <= 4; ++pol)
            EXPECT_EQ(wl::MLE_GetFtransCalcPOL(icm->mle, pol),
                      8 - c.table[static_cast<std::size_t>(pol - 1)].split_2)
                << "POL " << pol;
        EXPECT_EQ(wl::MLE_GetFtransCalcPOL(icm->mle, 5), 0);
        const wl::ICMS_POLMASK_WORK& w = icm->main.masks;
        ASSERT_TRUE(w.selection);
        EXPECT_EQ(w.selection->rows, 5);
        EXPECT_EQ(w.selection->extra, 3);
        EXPECT_EQ(w.selection->table, c.selection);
        ASSERT_EQ(w.record_num, 5);
        for (std::size_t r = 1; r < 5; ++r) {
            SCOPED_TRACE(r);
            EXPECT_EQ(w.records[r].height, c.heights[r - 1]);
            if (c.heights[r - 1] > 0) {
                EXPECT_EQ(w.records[r].entry, 1);
                EXPECT_EQ(w.records[r].a, BitmapRows(0, 1));
                EXPECT_EQ(w.records[r].b, BitmapRows(2, 1));
            }
        }
        const std::vector<std::uint8_t> page = Page();
        ASSERT_TRUE(wltest::DrawLines(job, page));
        ASSERT_EQ(IRAC_EndPage(job.engine), 0);
        const wltest::PrintedPage printed = wltest::ReadPassWeave(job.rec.chunks, 0, 1, 1);
        EXPECT_EQ(printed.moves, (std::vector<std::int32_t>{6, 6, 6, 6, 6, 6, 5, 2, 2, 2, 1, 2, 2}));
        wltest::ExpectEveryDotOnce(job, page, 1, 1);
        std::vector<std::int32_t> shared = SharedByHand();
        shared.erase(std::find(shared.begin(), shared.end(), 42), shared.end());
        shared.insert(shared.end(), c.shared.begin(), c.shared.end());
        EXPECT_EQ(wltest::SharedRasters(job, page), shared);
    }
}

// Logic flag 0x20 anchors at the fixed-transport cycle: x = d = 2, phaseA = 0, h = 0; pattern A's walk
// takes nothing (b = c = 0), a = 2. The normal layers end at 60 - 2 - 20 = 38 as before; the
// fixed-transport layers run from 42 to 60 - 2 - 9 = 49 (passes 42-48, c4 4), the footer from 50.
// Entries 0-2 as without the flag; entry 3 at 48 lands nozzle 6 on D2 (54), w = 2 (the kind-12 layer's
// step 0) - 6, so 0: split 8, POL -1; entry 2's split 6 lowers its first nozzle to 6 - 2 = 4. The footer
// table: entry 3 uses D1 from 52 and D2 up to its split raster 56; the footer steps at 50 and 52 land
// nozzle 6 on 56 and 58, the one at 54 would start at 60 (c5 2).
// With 0x02 as well, the fixed-transport layer is walked from its start to its end (4 passes): b' = the
// feeds after the fixed phase 0 = 3 x 2 = 6, x = 0, a = d - f - e = 2, b = 6 and the layer's end is its
// start, moved by 60 - a + b: 42 to 48, the same 4 passes. The footer starts at 60 - 2 + 6 - 8 = 56: its
// step at 56 lands nozzle 0 on D2 (56, what entry 3 left) and prints to the page's end; the next step
// starts at 64 (c5 1), a move of 8 after the pass at 48.
TEST(TransportWeave, AnchoringAtTheFixedTransportCycle)
{
    const struct
    {
        const char* name;
        int flags;
        std::vector<std::int32_t> counts;
        std::vector<std::vector<int>> footer;
        std::vector<std::int32_t> moves;
    } cases[] = {
        {"flag 0x20", 0x20, {0, 0, 7, 0, 4, 2}, {{6, 8}, {6, 8}}, {6, 6, 6, 6, 6, 6, 6, 2, 2, 2, 2, 2}},
        {"flags 0x20 and 0x02", 0x22, {0, 0, 7, 0, 4, 1}, {{0, 8}}, {6, 6, 6, 6, 6, 6, 6, 2, 2, 2, 8}},
    };
    const std::vector<Entry> table = {
        {42, 0, 6, 6, 8, 0}, {44, 4, 6, 6, 8, 0}, {46, 4, 6, 6, 8, 0}, {48, 4, 8, 8, 8, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModelSpec m;
        m.pitch = 1;
        m.unitExtra = wltest::kFixedMasks;
        m.logic = Logic(c.flags, "[0]", "[0, 0, 0]");
        PassWeaveJob job(wltest::BuildModel(wltest::WithMirEntries(wltest::ModelJson(m), 8)), 4, kLines, 1);
        ASSERT_EQ(job.code, 0);
        std::int8_t codes[1] = {0};
        ASSERT_EQ(IRAC_StartPage(job.engine, 0, codes), 0);
        const wl::MLES_WL_LOGIC& s = wltest::ScheduleOf(job);
        EXPECT_EQ((std::vector<std::int32_t>(s.count, s.count + 6)), c.counts);
        ASSERT_EQ(s.ftrans.size(), table.size());
        for (std::size_t i = 0; i < table.size(); ++i)
            EXPECT_EQ(Fields(s.ftrans[i]), Fields(table[i])) << "entry " << i;
        std::vector<std::vector<int>> footer;
        for (const wl::MLES_FOOTER_ENTRY& f : s.footer)
            footer.push_back({f.first, f.last});
        footer.resize(static_cast<std::size_t>(s.count[wl::MLE_C5]));
        EXPECT_EQ(footer, c.footer);
        const std::vector<std::uint8_t> page = Page();
        ASSERT_TRUE(wltest::DrawLines(job, page));
        ASSERT_EQ(IRAC_EndPage(job.engine), 0);
        EXPECT_EQ(wltest::ReadPassWeave(job.rec.chunks, 0, 1, 1).moves, c.moves);
        wltest::ExpectEveryDotOnce(job, page, 1, 1);
        EXPECT_EQ(wltest::SharedRasters(job, page), SharedByHand());
    }
}

} // namespace

namespace {

// Logic flags 0x23: the 0x22 anchoring with the fixed-transport moving ranges. The anchoring sets the
// fixed-transport layer's end to its start and b = b' (the feeds after the fixed phase); the fixed form
// moves that end by page - d + e + f, without b', while the footer is still moved by page - a + b + c.
// With the four-pass layer above (b' = 6) the layer keeps one pass at 42 and the footer was anchored at 56:
// rasters from 48 on printed in half or not at all (the page was refused 247). The pass at 42 takes the
// dummy rasters whole up to its split 6 (48); the footer moves up to land its first nozzle there (48 to
// 63, the walk to the page end as before): its step at 48 prints 48-49 as the first part and 50-55 whole
// ([0, 8]), the steps at 50 and 52 land nozzle 6 on 56 and 58 ([6, 8]), the one at 54 would start at 60
// (c5 3). So it goes with 0x22 and the plain ranges when the layer starts at a fixed raster (42 to 49: its
// end, set to 42, is not moved; d = 0, a = 0, the footer anchored at 60 + 6 - 8 = 58 moves up to 48).
// Flag 0x21 without 0x02 keeps the layer's own end: a = d, both forms move it by 58, and the page prints
// as with 0x20.
// A one-pass fixed-transport layer (end -15) has b' = 0: both forms move its end by 58 (42), a = 2,
// b = c = 0, the footer from 60 - 2 - 8 = 50 to 57. Its kind-12 range at step 0 ends at nozzle 0
// (w = 0, split 8, POL -1): the pass at 42 prints 42-49 whole. The footer table: the entry uses the
// dummy pass at 42 and the one at 48 up to raster 50; the footer step at 50 lands nozzle 0 on 50 and
// runs on into the dummy pass at 54 up to 58 ([0, 8]); the step at 52 lands nozzle 6 on 58 ([6, 8]);
// the one at 54 would start at 60 (c5 2). 0x22 and 0x23 print the same page.
TEST(TransportWeave, FixedTransportRangesWithTheCycleAnchoring)
{
    const struct
    {
        const char* name;
        int flags;
        int k10Start, k10End;
        const char* k12Ranges;
        int code;
        std::vector<std::int32_t> counts;
        std::vector<std::int32_t> k10Range, footerRange;
        std::vector<std::vector<int>> footer;
        std::vector<std::int32_t> moves;
    } cases[] = {
        {"four passes, fixed-transport ranges",
         0x23,
         -16,
         -9,
         "[[0, 2], [0, 8], [0, 8]]",
         0,
         {0, 0, 7, 0, 1, 3},
         {42, 42},
         {48, 63},
         {{0, 8}, {6, 8}, {6, 8}},
         {6, 6, 6, 6, 6, 6, 6, 6, 2, 2}},
        {"four passes from a fixed start, plain ranges",
         0x22,
         42,
         49,
         "[[0, 2], [0, 8], [0, 8]]",
         0,
         {0, 0, 7, 0, 1, 3},
         {42, 42},
         {48, 65},
         {{0, 8}, {6, 8}, {6, 8}},
         {6, 6, 6, 6, 6, 6, 6, 6, 2, 2}},
        {"four passes, fixed-transport ranges without the cycle walk",
         0x21,
         -16,
         -9,
         "[[0, 2], [0, 8], [0, 8]]",
         0,
         {0, 0, 7, 0, 4, 2},
         {42, 49},
         {50, 57},
         {{6, 8}, {6, 8}},
         {6, 6, 6, 6, 6, 6, 6, 2, 2, 2, 2, 2}},
        {"one pass, plain ranges",
         0x22,
         -16,
         -15,
         "[[0, 0], [0, 8], [0, 8]]",
         0,
         {0, 0, 7, 0, 1, 2},
         {42, 42},
         {50, 57},
         {{0, 8}, {6, 8}},
         {6, 6, 6, 6, 6, 6, 6, 8, 2}},
        {"one pass, fixed-transport ranges",
         0x23,
         -16,
         -15,
         "[[0, 0], [0, 8], [0, 8]]",
         0,
         {0, 0, 7, 0, 1, 2},
         {42, 42},
         {50, 57},
         {{0, 8}, {6, 8}},
         {6, 6, 6, 6, 6, 6, 6, 8, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string logic = Logic(c.flags, "[0]", "[0, 0, 0]");
        const auto put = [&logic](const std::string& from, const std::string& to) {
            const std::size_t at = logic.find(from);
            ASSERT_NE(at, std::string::npos) << from;
            logic.replace(at, from.size(), to);
        };
        put(R"("kind": 10, "start": -16, "end": -9,)", R"("kind": 10, "start": )" +
                                                           std::to_string(c.k10Start) + R"(, "end": )" +
                                                           std::to_string(c.k10End) + ",");
        put(R"("ranges": [[0, 2], [0, 8], [0, 8]])", std::string(R"("ranges": )") + c.k12Ranges);
        ModelSpec m;
        m.pitch = 1;
        m.unitExtra = wltest::kFixedMasks;
        m.logic = logic;
        PassWeaveJob job(wltest::BuildModel(wltest::WithMirEntries(wltest::ModelJson(m), 8)), 4, kLines, 1);
        ASSERT_EQ(job.code, 0);
        std::int8_t codes[1] = {0};
        ASSERT_EQ(IRAC_StartPage(job.engine, 0, codes), c.code);
        if (c.code != 0)
            continue;
        const wl::MLES_WL_LOGIC& s = wltest::ScheduleOf(job);
        EXPECT_EQ((std::vector<std::int32_t>(s.count, s.count + 6)), c.counts);
        const auto range = [&s](int kind) {
            for (const wl::MLES_LAYER_WORK& y : s.layers)
                if (y.kind == kind)
                    return std::vector<std::int32_t>{y.start_position, y.end_position};
            return std::vector<std::int32_t>{};
        };
        EXPECT_EQ(range(10), c.k10Range);
        EXPECT_EQ(range(2), c.footerRange);
        std::vector<std::vector<int>> footer;
        for (const wl::MLES_FOOTER_ENTRY& f : s.footer)
            footer.push_back({f.first, f.last});
        footer.resize(static_cast<std::size_t>(s.count[wl::MLE_C5]));
        EXPECT_EQ(footer, c.footer);
        const std::vector<std::uint8_t> page = Page();
        ASSERT_TRUE(wltest::DrawLines(job, page));
        ASSERT_EQ(IRAC_EndPage(job.engine), 0);
        EXPECT_EQ(wltest::ReadPassWeave(job.rec.chunks, 0, 1, 1).moves, c.moves);
        wltest::ExpectEveryDotOnce(job, page, 1, 1);
    }
}

} // namespace

namespace {

// A priority layer (role 14) for the last normal pass (36, k = 1) on the overlapping weave above: in c2
// it makes that pass's nozzles from its first up to 8 the second part (the kind-4 layer's 6-7 outside it
// print whole), in c4 it makes the same rasters, shifted onto the fixed-transport pass, that pass's first
// part (state 2) and clears the kind-4 layer's state-2 nozzles below them.
//   f = 0 (table as above), priority 7-8: pass 36 prints raster 42 whole and 43 as B; the pass at 42 has
//   nozzles 0-1 from the kind-4 walk, the priority walk marks nozzle 1 and clears nozzle 0: 43 shared.
//   f = -1: d = 2, e = 0, f = -1, x = 4, a = 4; the fixed-transport layers run from 60 - 2 - 1 - 16 = 41
//   to 60 - 4 - 9 = 47 (passes 41-47, c4 4), the footer from 48 (steps 48-54). Dummy passes at 42, 48,
//   54. Entry 0 at 41: nozzle 1 lands on 42, uses up the dummy pass at 42 and cuts the one at 48 to 49;
//   w = 2 - 1 = 1, split 7. Entry 1 at 43: nozzle 6 (49), to 51, w = 8 - 6 = 2, split 6; entry 2 at 45:
//   nozzle 6 (51), to 53, split 6; entry 3 at 47: nozzle 6 (53), on into the pass at 54 up to 55,
//   w = 2 - 6 < 0: 0, split 8, POL -1. Lowered first nozzles: 7 - 2 = 5, 6 - 2 = 4, 4. The footer
//   table uses the entries up to their splits (48, 49, 51, 55): step 48 lands nozzle 7 on 55, steps 50
//   and 52 nozzle 6 on 56 and 58, step 54 starts at 60 (c5 3). Moves 6 x 6, 5, 2, 2, 2, 1, 2, 2.
//   Priority 5-8: pass 36 prints 41-43 as B, the pass at 41 its nozzles 0-2 (41-43) as A; without the
//   layer 41 prints whole in pass 36 and 42-43 are shared.
// Each case also lists the fixed-transport layer last: the fixed-transport pass still takes its place
// and nozzles first (the kind-4 and priority walks used to find none, and the pass printed its range
// whole over pass 36's second part).
TEST(TransportWeave, PriorityLayerSharesTheLastNormalPassWithTheFixedTransportPass)
{
    const std::vector<Entry> table0 = {{42, 0, 6, 6, 8, 0}, {44, 4, 6, 6, 8, 0}, {46, 4, 6, 6, 8, 0}};
    const std::vector<Entry> table1 = {
        {41, 1, 7, 7, 8, 0}, {43, 5, 6, 6, 8, 0}, {45, 4, 6, 6, 8, 0}, {47, 4, 8, 8, 8, -1}};
    const std::vector<std::int32_t> moves0 = {6, 6, 6, 6, 6, 6, 6, 2, 2, 2, 2, 2};
    const std::vector<std::int32_t> moves1 = {6, 6, 6, 6, 6, 6, 5, 2, 2, 2, 1, 2, 2};
    const struct
    {
        const char* name;
        int f;
        const char* priority;
        bool k10Last;
        const std::vector<Entry>& table;
        std::vector<int> footerFirst;
        const std::vector<std::int32_t>& moves;
        std::vector<std::int32_t> shared; // from raster 36 on
    } cases[] = {
        {"f 0, priority 7-8",
         0,
         "[7, 8]",
         false,
         table0,
         {4, 6, 6},
         moves0,
         {36, 37, 43, 48, 49, 50, 51, 52, 53}},
        {"f 0, priority 7-8, fixed-transport layer last",
         0,
         "[7, 8]",
         true,
         table0,
         {4, 6, 6},
         moves0,
         {36, 37, 43, 48, 49, 50, 51, 52, 53}},
        {"f 0, fixed-transport layer last",
         0,
         nullptr,
         true,
         table0,
         {4, 6, 6},
         moves0,
         {36, 37, 42, 43, 48, 49, 50, 51, 52, 53}},
        {"f -1", -1, nullptr, false, table1, {7, 6, 6}, moves1, {36, 37, 42, 43, 48, 49, 50, 51, 52}},
        {"f -1, priority 5-8",
         -1,
         "[5, 8]",
         false,
         table1,
         {7, 6, 6},
         moves1,
         {36, 37, 41, 42, 43, 48, 49, 50, 51, 52}},
        {"f -1, priority 5-8, fixed-transport layer last",
         -1,
         "[5, 8]",
         true,
         table1,
         {7, 6, 6},
         moves1,
         {36, 37, 41, 42, 43, 48, 49, 50, 51, 52}},
    };
    const std::string k10 =
        R"({"kind": 10, "start": -16, "end": -9, "feeds": [2], "ranges": [[0, 8]], "pol": [0]},)";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string logic = Logic(2, "[0]", "[0, 0, 0]", c.f);
        logic.pop_back();
        if (c.priority)
            logic += std::string(R"(, {"kind": 14, "start": 0, "end": 1, "feeds": [6], "ranges": [)") +
                     c.priority + R"(], "pol": [0]})";
        if (c.k10Last) {
            const std::size_t at = logic.find(k10);
            ASSERT_NE(at, std::string::npos);
            logic.erase(at, k10.size());
            logic += ", " + k10.substr(0, k10.size() - 1);
        }
        logic += "]";
        ModelSpec m;
        m.pitch = 1;
        m.unitExtra = wltest::kFixedMasks;
        m.logic = logic;
        PassWeaveJob job(wltest::BuildModel(wltest::WithMirEntries(wltest::ModelJson(m), 8)), 4, kLines, 1);
        ASSERT_EQ(job.code, 0);
        std::int8_t codes[1] = {0};
        ASSERT_EQ(IRAC_StartPage(job.engine, 0, codes), 0);
        const wl::MLES_WL_LOGIC& s = wltest::ScheduleOf(job);
        EXPECT_EQ((std::vector<std::int32_t>(s.count, s.count + 6)),
                  (std::vector<std::int32_t>{0, 0, 7, 0, static_cast<std::int32_t>(c.table.size()), 3}));
        ASSERT_EQ(s.ftrans.size(), c.table.size());
        for (std::size_t i = 0; i < c.table.size(); ++i)
            EXPECT_EQ(Fields(s.ftrans[i]), Fields(c.table[i])) << "entry " << i;
        std::vector<int> footerFirst;
        for (const wl::MLES_FOOTER_ENTRY& e : s.footer) {
            footerFirst.push_back(e.first);
            EXPECT_EQ(e.last, 8);
        }
        EXPECT_EQ(footerFirst, c.footerFirst);
        const std::vector<std::uint8_t> page = Page();
        ASSERT_TRUE(wltest::DrawLines(job, page));
        ASSERT_EQ(IRAC_EndPage(job.engine), 0);
        wltest::ExpectEveryDotOnce(job, page, 1, 1);
        std::vector<std::int32_t> shared = SharedByHand();
        shared.erase(std::find(shared.begin(), shared.end(), 36), shared.end());
        shared.insert(shared.end(), c.shared.begin(), c.shared.end());
        EXPECT_EQ(wltest::SharedRasters(job, page), shared);
        const wltest::PrintedPage printed = wltest::ReadPassWeave(job.rec.chunks, 0, 1, 1);
        EXPECT_EQ(printed.moves, c.moves);
        // The move from the last normal pass onto the first fixed-transport pass.
        ASSERT_EQ(printed.moveChunks.size(), c.moves.size());
        EXPECT_EQ(job.rec.chunks[printed.moveChunks[6]].bytes,
                  (wltest::Bytes{0x1B, 0x28, 0x76, 0x04, 0x00, static_cast<std::uint8_t>(6 + c.f), 0x00, 0x00,
                                 0x00}));
    }
}

// A probe's fixed-transport logic (the case recorded as found): a normal weave whose passes share every
// raster in two parts (4 nozzles fed 2, the kind-3 and kind-4 parts nozzles 0-1 and 2-3), fixed-transport
// passes fed 1 (the kind-12 layer's ranges ending at 2, 4, 4) moved down by pattern B's shift 2, and a
// pattern mask read at the row of a nozzle's index, on a 10-line page. The first fixed-transport pass stood
// below the hand-over (rasters 0-1 printed in half), and the second part of a raster the fixed-transport
// passes share read its mask row counted from the covering entry's first nozzle, while the first part reads
// it counted from that entry's split (rasters 4-6 printed twice or in half). It prints whole, with the
// steps on and off.
TEST(TransportWeave, ProbeLogicSharingEveryRasterPrintsWhole)
{
    const wltest::CombinationCase k = wltest::RecordedCase("found/ftrans1.case");
    for (const std::string& json : {k.json, wltest::SwitchesOff(k.json)}) {
        const wltest::PageRun run = wltest::WeavePage(json, k, k.page, k.length);
        ASSERT_EQ(run.fault, "");
        EXPECT_EQ(run.code, 0);
        EXPECT_EQ(wltest::PrintFaults(run.chunks, k.page, k.read), "");
    }
}

} // namespace

namespace {

// Auto bottom on the kit's fixed-transport logic: the range's layer is the normal overlap layer (fed 6,
// first nozzle 0), whose passes end 20 rasters above the fixed-transport anchor: pattern B's cycle counted
// from the page end less 16 plus the normal weave's last feed (none with logic flag 0x04 or 0x40). The kit's
// range reader took the normal feed's cycle for pattern B's and so flagged the engine's right answers on
// every other cycle. At 64 lines, pattern B [5], a bottom length of -20 (the range's end at 44, its limit at
// 44 - 7 = 37): the anchor is (6 + 64 - 16) mod 5 = 4, the normal passes end at 40 and number 7 (0 to 36),
// and the limit's pass is the seventh (42): 240. Read with a cycle of 6 the passes ended at 44 (8 of them)
// and the range started at 42.
TEST(TransportWeave, AutoBottomRangeCountsTheNormalPassesPatternBLeaves)
{
    const auto kase = [](int flags, int cycle, int remainder, int f, std::int32_t length, int bottom) {
        ModelSpec m;
        m.pitch = 1;
        m.unitExtra = std::string(wltest::kFixedMasks) + R"(, "source_flags": [2], "auto_bottom_range": 2)";
        m.logic = wltest::TransportLogic(flags, f, cycle, remainder);
        wltest::CombinationCase k;
        k.json = wltest::WithMirEntries(wltest::ModelJson(m), 8);
        const std::string unit = R"("length_unit": 720)";
        k.json.replace(k.json.find(unit), unit.size(),
                       std::string(unit) + R"(, "bottom_length": )" + std::to_string(bottom));
        const std::string slots = R"("logic_ids": [[1]])";
        k.json.replace(k.json.find(slots), slots.size(), R"("logic_ids": [[1, 1, 1, 1]])");
        k.length = length;
        k.codes = {0};
        wltest::BottomModel& b = k.bottom;
        b.on = true;
        b.family = 2;
        b.feeds = {6};
        b.firsts = {0};
        b.bottomLength = bottom;
        b.range = 2;
        b.inkOffsets = {0};
        b.transportCycle = cycle;
        b.transportLast = (flags & 0x44) ? 0 : 6;
        return k;
    };
    {
        const wltest::CombinationCase k = kase(0x02, 5, 0, 0, 64, -20);
        bool built = false;
        EXPECT_EQ(wltest::EngineBottomRange(k, &built).code, wl::MLE_ERR_AUTO_BOTTOM_PASSES);
        EXPECT_TRUE(built);
        EXPECT_EQ(wltest::ReadBottomRange(k).code, wl::MLE_ERR_AUTO_BOTTOM_PASSES);
    }
    int answered = 0, ranges = 0;
    for (int flags : {0x00, 0x02, 0x04, 0x10, 0x12, 0x20})
        for (int cycle : {1, 4, 5, 6, 7, 8, 11})
            for (int remainder : {0, 1})
                for (int f : {-2, 0, 3})
                    for (std::int32_t length = 40; length <= 64; length += 3)
                        for (int bottom : {-20, -14}) {
                            const wltest::CombinationCase k =
                                kase(flags, cycle, remainder, f, length, bottom);
                            SCOPED_TRACE(testing::Message()
                                         << "flags " << flags << ", pattern B " << cycle << "/" << remainder
                                         << ", f " << f << ", length " << length << ", bottom " << bottom);
                            bool built = false;
                            const wltest::BottomRange got = wltest::EngineBottomRange(k, &built);
                            if (!built)
                                continue;
                            ++answered;
                            const wltest::BottomRange want = wltest::ReadBottomRange(k);
                            EXPECT_EQ(got.code, want.code);
                            if (want.code == 0) {
                                ++ranges;
                                EXPECT_EQ(got.start, want.start);
                                EXPECT_EQ(got.length, want.length);
                            }
                        }
    // Most pages build their schedule, and a share of them gives a range.
    EXPECT_GT(answered, 1000);
    EXPECT_GT(ranges, 200);
}

} // namespace

namespace {

// The kit's fixed-transport logic without the layer of the given kind (not the first one).
std::string WithoutLayer(std::string logic, int kind)
{
    const std::size_t at = logic.find(R"({"kind": )" + std::to_string(kind) + ",");
    const std::size_t from = logic.rfind(',', at), to = logic.find('}', at);
    return logic.erase(from, to + 1 - from);
}

// Which layers a fixed-transport logic needs. The normal and overlap layers, the footer, the two
// fixed-transport layers and the dummy layer together (kinds 1, 3, 4, 2, 10, 12 and 5) print every raster
// once at every flag value (FixedTransportPrintsWholeAtEveryFlagAndPatternB). Without a dummy layer a
// footer has no dummy passes (244). Without a footer layer the rasters the fixed-transport passes leave
// went to no pass (250 at the page end for every page, or the last rasters in half in the repeating form),
// and with the widths taken from the overlap layers (0x10) but no second fixed-transport layer a shared
// raster's two parts had no POL number to mask them and both printed whole (dots printed twice, answered 0):
// both logics are refused at page start (249). The repeating form prints no fixed-transport table and
// needs no second layer.
TEST(TransportWeave, FixedTransportLogicsWithoutALayerTheyNeedAreRefused)
{
    const struct
    {
        int flags, without;
        std::int32_t code;
    } cases[] = {
        {0x00, 5, wl::MLE_ERR_NO_DUMMY},
        {0x10, 5, wl::MLE_ERR_NO_DUMMY},
        {0x00, 2, wl::MLE_ERR_LOGIC},
        {0x21, 2, wl::MLE_ERR_LOGIC},
        {0x123, 2, wl::MLE_ERR_LOGIC},
        {0x10, 12, wl::MLE_ERR_LOGIC},
        {0x11, 12, wl::MLE_ERR_LOGIC},
        {0x00, 12, 0},
        {0x110, 12, 0},
    };
    for (const auto& c : cases)
        for (int cycle : {5, 6})
            for (std::int32_t length = 70; length <= 94; length += 4) {
                SCOPED_TRACE(testing::Message() << "flags " << c.flags << " without kind " << c.without
                                                << ", pattern B " << cycle << ", length " << length);
                ModelSpec m;
                m.pitch = 1;
                m.unitExtra = wltest::kFixedMasks;
                m.logic = WithoutLayer(wltest::TransportLogic(c.flags, 0, cycle), c.without);
                wltest::CombinationCase k;
                k.json = wltest::WithMirEntries(wltest::ModelJson(m), 8);
                k.length = length;
                k.codes = {0};
                k.page = wltest::FullPage(length, 1, 4, 17);
                std::fill(k.page.begin(), k.page.begin() + 2 * 4, 0);
                const wltest::PageRun run = wltest::WeavePage(k.json, k, k.page, length);
                ASSERT_EQ(run.fault, "");
                EXPECT_EQ(run.code, c.code);
                if (run.code == 0) {
                    EXPECT_EQ(wltest::PrintFaults(run.chunks, k.page, k.read), "");
                }
            }
}

} // namespace
