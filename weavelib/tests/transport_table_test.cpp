// Fixed-transport passes through the module interface on a kit-written model: the table built from
// the dummy passes, by hand, and every raster of the page printed once.
#include "Irac.h"
#include "passweave/Icm.h"
#include "passweave/Mle.h"

#include "WeaveModelChecks.h"

#include <gtest/gtest.h>

namespace {

using wltest::ModelSpec;
using wltest::PassWeaveJob;

using Entry = wltest::FtransEntry;
using wltest::Fields;

// A page of 60 lines at pitch 1: normal passes of 8 nozzles fed 8, fixed-transport passes fed 2, a
// footer fed 2, the dummy passes continuing the normal ones. Hand-worked anchoring: d = (8 + 60 - 16)
// mod 8 = 4 (pattern B, cycle 8: no entry fits, rem 4), x = (4 + 16 - 8) mod 8 = 4, a = 4; the normal
// layer ends at 60 - 4 - 20 = 36 (passes 0-32), the fixed-transport layer runs 40-47 (passes 40, 42,
// 44, 46) and the footer 48-55. The table: pass 40 takes the dummy pass at 40 from nozzle 0 (rasters
// 40-47); passes 42, 44 and 46 land nozzle 6 on the dummy pass at 48 (rasters 48-53); the footer passes
// then take rasters 54-59 and the fourth footer pass (raster 60) is dropped.
// With a kind-12 layer (ranges ending at 1, 7, 7, 7) every entry keeps its last nozzle as an overlap
// (w = 1 - 0 and 7 - 6), marked as the second part; the next entry's first nozzle is lowered onto it
// (7 - 2 = 5) and, with the footer's first pass, prints it as the first part (the footer layer comes
// before the fixed-transport layer, so the footer pass is marked before its overlap is taken).
TEST(TransportTable, TableByHandAndEveryDotOnce)
{
    struct Case
    {
        const char* name;
        std::string k12;
        std::vector<Entry> table;
        std::vector<int> footerFirst;
        std::vector<std::int32_t> overlapRasters; // printed in two pieces
    };
    const Case cases[] = {
        {"fixed-transport layer alone",
         "",
         {{40, 0, 8, 8, 8, -1}, {42, 6, 8, 8, 8, -1}, {44, 6, 8, 8, 8, -1}, {46, 6, 8, 8, 8, -1}},
         {6, 6, 6},
         {}},
        {"with a kind-12 layer",
         R"(, {"kind": 12, "start": -16, "end": -9, "feeds": [2, 2, 2, 2], "ranges": [[0, 1], [0, 7], [0, 7], [0, 7]],
              "pol": [0, 0, 0, 0]})",
         {{40, 0, 7, 7, 8, 0}, {42, 5, 7, 7, 8, 0}, {44, 5, 7, 7, 8, 0}, {46, 5, 7, 7, 8, 0}},
         {5, 6, 6},
         {47, 49, 51, 53}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelSpec m;
        m.pitch = 1;
        m.unitExtra = wltest::kFixedMasks;
        m.logic =
            R"("nozzle_pitch": 1, "logic_flags": 2, "pattern_a": [[8], [0], [0], [0]], "pattern_b": [[8], [0], [0], [0]], "layers": [
            {"kind": 1, "start": 0, "end": -20, "feeds": [8], "ranges": [[0, 8]]},
            {"kind": 5, "start": 0, "end": 100000, "feeds": [8], "ranges": [[0, 8]]},
            {"kind": 2, "start": -8, "end": -1, "feeds": [2], "ranges": [[0, 8]]},
            {"kind": 10, "start": -16, "end": -9, "feeds": [2], "ranges": [[0, 8]], "pol": [0]})" +
            c.k12 + "]";
        const std::int32_t lines = 60;
        PassWeaveJob job(wltest::BuildModel(wltest::WithMirEntries(wltest::ModelJson(m), 8)), 4, lines, 1);
        ASSERT_EQ(job.code, 0);
        const std::vector<std::uint8_t> page = wltest::FullPage(lines, 1, 4, 9);
        std::int8_t codes[1] = {0};
        ASSERT_EQ(IRAC_StartPage(job.engine, 0, codes), 0);
        const wl::MLES_WL_LOGIC& s = wltest::ScheduleOf(job);
        EXPECT_EQ((std::vector<std::int32_t>(s.count, s.count + 6)),
                  (std::vector<std::int32_t>{0, 0, 5, 0, 4, 3}));
        ASSERT_EQ(s.ftrans.size(), c.table.size());
        for (std::size_t i = 0; i < c.table.size(); ++i) {
            const wl::MLES_FTRANS_ENTRY& t = s.ftrans[i];
            const Entry& w = c.table[i];
            EXPECT_EQ(Fields(t), Fields(w)) << "entry " << i;
        }
        std::vector<int> footerFirst;
        for (const wl::MLES_FOOTER_ENTRY& f : s.footer) {
            footerFirst.push_back(f.first);
            EXPECT_EQ(f.last, 8);
        }
        EXPECT_EQ(footerFirst, c.footerFirst);
        // The feed lists: normal passes fed 8, fixed-transport and footer passes fed 2; logic flag 2
        // marks the list at the first fixed-transport pass (5), fed 40 - 32.
        wl::IRACS_MIR* mir = nullptr;
        ASSERT_EQ(IRAC_GetValue(job.engine, IRAC_GET_MIR, &mir), 0);
        ASSERT_EQ(mir->num, 3);
        const std::vector<std::vector<std::int32_t>> lists = {{8, 8, 8, 8, 8}, {2, 2, 2, 2}, {2, 2, 2}};
        const int kinds[] = {3, 5, 6};
        for (int i = 0; i < 3; ++i) {
            const wl::IRACS_MIR_PROCESS& p = mir->processes[static_cast<std::size_t>(i)];
            EXPECT_EQ(p.kind, kinds[i]);
            EXPECT_EQ(std::vector<std::int32_t>(p.values.begin(), p.values.begin() + p.count),
                      lists[static_cast<std::size_t>(i)]);
        }
        EXPECT_EQ((std::vector<std::int32_t>{mir->mark_kind, mir->mark_pass, mir->mark_feed}),
                  (std::vector<std::int32_t>{5, 5, 8}));
        ASSERT_TRUE(wltest::DrawLines(job, page));
        ASSERT_EQ(IRAC_EndPage(job.engine), 0);
        const wltest::PrintedPage printed = wltest::ReadPassWeave(job.rec.chunks, 0, 1, 1);
        EXPECT_EQ(printed.moves, (std::vector<std::int32_t>{8, 8, 8, 8, 8, 2, 2, 2, 2, 2, 2}));
        wltest::ExpectEveryDotOnce(job, page, 1, 1);
        // The overlap rasters come in two pieces, each a part of the line.
        EXPECT_EQ(wltest::SharedRasters(job, page), c.overlapRasters);
    }
}

} // namespace
