// Overlap layers that append to or take priority over the plain overlap layers, through the module
// interface on kit-written models: the shared rasters printed in two complementary pieces, every dot
// of the page once.
#include "Irac.h"

#include "WeaveModelChecks.h"

#include <gtest/gtest.h>

namespace {

using wltest::ModelSpec;
using wltest::PassWeaveJob;

using wltest::kFixedMasks;

struct Printed
{
    std::vector<std::int32_t> moves;
    std::vector<std::int32_t> shared; // rasters printed in two pieces
};

// Prints `lines` lines whose first `blankHead` and last `blankTail` lines are blank; every dot once, the
// overlap pieces parts of their line.
Printed PrintModel(const std::string& logic, std::int32_t lines, std::int32_t blankHead,
                   std::int32_t blankTail)
{
    ModelSpec m;
    m.pitch = 1;
    m.unitExtra = kFixedMasks;
    m.logic = logic;
    PassWeaveJob job(wltest::BuildModel(wltest::ModelJson(m)), 4, lines, 1);
    EXPECT_EQ(job.code, 0);
    std::vector<std::uint8_t> page = wltest::FullPage(lines, 1, 4, 21);
    std::fill(page.begin(), page.begin() + blankHead * 4, 0);
    std::fill(page.end() - blankTail * 4, page.end(), 0);
    EXPECT_EQ(job.Page(page, {0}), 0);
    wltest::ExpectEveryDotOnce(job, page, 1, 1);
    Printed p;
    p.moves = wltest::ReadPassWeave(job.rec.chunks, 0, 1, 1).moves;
    p.shared = wltest::SharedRasters(job, page);
    return p;
}

// Rasters p, p + 1, ... p + width - 1 for p = from, from + step, ... below `to`.
std::vector<std::int32_t> Range(std::int32_t from, std::int32_t to, std::int32_t step, std::int32_t width)
{
    std::vector<std::int32_t> r;
    for (std::int32_t p = from; p < to; p += step)
        for (std::int32_t k = 0; k < width && p + k < to; ++k)
            r.push_back(p + k);
    return r;
}

// Normal passes of 8 nozzles fed 5 share 3 rasters: the kind-3 layer marks nozzles 0-1 of each pass as
// the first part, the kind-4 layer nozzles 6-7 as the second part. The appending layers widen them: the
// role-13 layer's range 0-3 makes nozzle 2 a first part as well (paired with nozzle 7 above), the
// role-14 layer's range 5-8 makes nozzle 5 a second part (paired with nozzle 0 below). Every shared
// raster p + 5, p + 6, p + 7 is then printed as A by one pass and B by the other.
TEST(OverlapBuilders, AppendLayersWidenTheOverlap)
{
    const std::string logic = R"("nozzle_pitch": 1, "layers": [
        {"kind": 1, "start": 0, "end": 100000, "feeds": [5], "ranges": [[0, 8]]},
        {"kind": 3, "start": 0, "end": 100000, "feeds": [5], "ranges": [[0, 2]], "pol": [0]},
        {"kind": 4, "start": 0, "end": 100000, "feeds": [5], "ranges": [[6, 8]], "pol": [0]},
        {"kind": 13, "start": 0, "end": 100000, "feeds": [5], "ranges": [[0, 3]], "pol": [0]},
        {"kind": 14, "start": 0, "end": 100000, "feeds": [5], "ranges": [[5, 8]], "pol": [0]}])";
    // The first pass's nozzles 0-2 and the last passes' 5-7 print only one part: those lines are blank.
    // Passes at 0, 5, ... 50 print; the pass at 55 has no data left.
    const std::int32_t lines = 60;
    const Printed p = PrintModel(logic, lines, 3, 8);
    EXPECT_EQ(p.shared, Range(5, lines - 8, 5, 3));
    EXPECT_EQ(p.moves, std::vector<std::int32_t>(10, 5));
}

// A top pass of 8 nozzles at 0 and normal passes from 6 fed 6: in the normal section the kind-3 layer
// marks nozzles 0-1 as the first part, the kind-4 layer nozzles 6-7 as the second. The top pass leaves
// rasters 6-13 to the normal pass at 6 (its list value is the same) and the priority layer (role 13)
// takes back the shifted range 0-1 of that pass, rasters 6-7, as the second part.
TEST(OverlapBuilders, PriorityLayerSharesTheTopPass)
{
    const std::string logic = R"("nozzle_pitch": 1, "layers": [
        {"kind": 0, "start": 0, "end": 1, "feeds": [8], "ranges": [[0, 8]], "list_1": [1]},
        {"kind": 1, "start": 6, "end": 100000, "feeds": [6], "ranges": [[0, 8]], "list_1": [1]},
        {"kind": 3, "start": 6, "end": 100000, "feeds": [6], "ranges": [[0, 2]], "pol": [0], "list_1": [1]},
        {"kind": 4, "start": 6, "end": 100000, "feeds": [6], "ranges": [[6, 8]], "pol": [0], "list_1": [1]},
        {"kind": 13, "start": 6, "end": 100000, "feeds": [6], "ranges": [[0, 2]], "pol": [0], "list_1": [1]}])";
    // Passes at 0, 6, ... 54; the last pass's nozzles 6-7 lie past the page.
    const std::int32_t lines = 60;
    const Printed p = PrintModel(logic, lines, 0, 0);
    EXPECT_EQ(p.shared, Range(6, lines, 6, 2));
    EXPECT_EQ(p.moves, std::vector<std::int32_t>(9, 6));
}

} // namespace
