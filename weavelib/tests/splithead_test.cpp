// Split heads with head switching through the module interface: the colour phases send whole head
// blocks of every ink; while the monochrome selection is on only the switching ink prints, as the
// interleaved row blocks of its nozzle row codes. Every dot once per ink.
#include "Irac.h"
#include "passweave/Icm.h"

#include "HeadSwitchKit.h"
#include "PassWeaveKit.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using wltest::FillInks;
using wltest::PassWeaveJob;

const std::vector<int> kColours = {0, 1, 2, 3};

// Inks 0, 1 and 2 on one head of 8 nozzles; ink 1 is the monochrome ink. Codes 1 and 2 sit `offset`
// rasters from code 0. With split heads the head has two rows of 8 and ink 1's rows have the codes 1
// and 2; the nozzle offset of code 1 joins the switch record's third value in the head offset.
wltest::ModelSpec SplitSwitchModel(bool split, int third, int offset)
{
    const std::string o = std::to_string(offset);
    std::string extra = R"(, "ink_nozzle_offsets": [0, )" + o + ", " + o + "]";
    if (split)
        extra += R"(, "nozzle_row_table": {"kind": 1, "row_count": 2, "rows": [0, 0, 1, 2, 2, 2]})";
    wltest::ModelSpec m = wltest::SwitchModel(third, extra, split ? 1536 : 1024);
    m.inkCodes = "[0, 1, 2]";
    return m;
}

// The raster headers' colour codes sent while the monochrome selection is off and while it is on.
void HeaderCodes(const std::vector<wltest::Chunk>& chunks, std::set<int>* colour, std::set<int>* mono)
{
    bool on = false;
    for (const wltest::Chunk& c : chunks) {
        const wltest::Bytes& b = c.bytes;
        if (b.size() == 7 && b[0] == 0x1B && b[1] == 0x28 && b[2] == 0x4B)
            on = b[6] == 1;
        else if (b.size() == 9 && b[0] == 0x1B && b[1] == 0x69)
            (on ? mono : colour)->insert(b[2]);
    }
}

// Colour lines, a monochrome stretch longer than the upper range, and (unless it runs to the page end)
// colour again. The colour passes read ink 1 `offset` rasters above the pass, so with the third value 0
// the ring holds those lines too (an offset of 3 or more used to fail with 408).
TEST(SplitHeadSwitch, MonochromeRowsPrintEveryDotOnce)
{
    const struct
    {
        bool split;
        int third, offset, mono, colour;
    } cases[] = {{true, 0, 0, 50, 200}, {true, 4, 0, 50, 200}, {true, 0, 0, 50, 150},  {true, 4, 0, 37, 151},
                 {true, 0, 0, 51, 137}, {true, 4, 0, 60, 163}, {true, 0, 2, 50, 150},  {true, 4, 6, 45, 120},
                 {true, 0, 3, 50, 200}, {true, 0, 6, 51, 137}, {false, 0, 3, 50, 150}, {false, 0, 6, 45, 200},
                 {false, 4, 5, 37, 151}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.split << " " << c.third << " " << c.offset << " " << c.mono << " " << c.colour);
        PassWeaveJob job(wltest::BuildModel(wltest::ModelJson(SplitSwitchModel(c.split, c.third, c.offset))),
                         4, 200, 2);
        ASSERT_EQ(job.code, 0);
        const std::vector<std::uint8_t> page = wltest::SwitchPage(c.mono, c.colour);
        ASSERT_EQ(job.Page(page, {0, 1}), 0);
        // Codes 1 and 2 print -offset rasters from the head position; the monochrome column sits the
        // third value above it.
        std::map<int, wltest::SubBlock> rows;
        if (c.split)
            rows = {{1, {1, 0, 2}}, {2, {1, 1, 2}}};
        const wltest::PrintedPage printed = wltest::ReadPassWeave(job.rec.chunks, 0, 2, 1, rows, c.third,
                                                                  true, {{1, -c.offset}, {2, -c.offset}});
        EXPECT_TRUE(printed.errors.empty());
        EXPECT_EQ(printed.twice, 0);
        EXPECT_EQ(
            wltest::DotDifferences(wltest::Trimmed(printed), wltest::InputDots(page, 2, 4, 1, kColours)), "");
        ASSERT_EQ(printed.selections.size(), c.colour < 200 ? 2u : 1u);
        EXPECT_EQ(printed.selections[0].value, 1);
        if (c.colour < 200) {
            EXPECT_EQ(printed.selections[1].value, 2);
        }
        // Phases 3 and 4 print only the switching ink: its row codes with split heads, else its own code.
        std::set<int> colour, mono;
        HeaderCodes(job.rec.chunks, &colour, &mono);
        EXPECT_EQ(colour, (std::set<int>{0, 1}));
        EXPECT_EQ(mono, (c.split ? std::set<int>{1, 2} : std::set<int>{1}));
    }
}

} // namespace
