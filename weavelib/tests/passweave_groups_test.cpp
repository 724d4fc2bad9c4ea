// Ink groups and heads of the pass-weave core through the module interface on worked models: inks
// layered onto one head ink share its blocks, later heads take their colour codes from the unit's
// code rows, split heads go out as packed row blocks without a line buffer, and a job told to keep
// its own bottom takes the head height from the scheduling engine. Every raster once per ink.
#include "Irac.h"
#include "passweave/Icm.h"

#include "GroupKit.h"
#include "HeadSwitchKit.h"
#include "WeaveModelChecks.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using wltest::ModelSpec;
using wltest::PassWeaveJob;

const std::vector<int> kColours = {0, 1, 2, 3, 5, 6};

// The raster headers' colour codes in order.
std::vector<int> HeaderColours(const std::vector<wltest::Chunk>& chunks)
{
    std::vector<int> colours;
    for (const wltest::Chunk& c : chunks)
        if (c.bytes.size() >= 9 && c.bytes[0] == 0x1B && c.bytes[1] == 0x69)
            colours.push_back(c.bytes[2]);
    return colours;
}

} // namespace

namespace {

// Head inks 0 and 1, each with a second page ink on layer 8 (codes 5 and 6). Whatever the page's ink
// order, the inks of one head ink form one group in layer order whose blocks carry the head ink's code:
// lines 0-7 print the layer-0 ink, lines 8-15 the layer-8 ink.
TEST(InkGroups, LayeredInksShareTheirHeadInksBlocks)
{
    const ModelSpec m =
        wltest::LayerModel(R"({"head_inks": [0, 0, 1, 1], "colours": [0, 5, 1, 6], "layers": [0, 8, 0, 8]})");
    const struct
    {
        const char* name;
        std::vector<std::int8_t> codes;
        std::vector<std::vector<std::int16_t>> groups; // page inks of each group in order
    } cases[] = {
        {"base ink first", {0, 5}, {{0, 1}}},
        {"layered ink first", {5, 0}, {{1, 0}}},
        {"two head inks, layered inks first", {5, 1, 0, 6}, {{2, 0}, {1, 3}}},
        {"a head ink without its base ink", {1, 6, 5}, {{0, 1}, {2}}},
        {"one layered ink", {6}, {{0}}},
    };
    const std::map<int, std::vector<wltest::MemberLines>> members = {{0, {{0, 8, 0}, {8, 16, 5}}},
                                                                     {1, {{0, 8, 1}, {8, 16, 6}}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto inks = static_cast<std::int16_t>(c.codes.size());
        PassWeaveJob job(wltest::BuildModel(wltest::ModelJson(m)), 4, 64, inks);
        ASSERT_EQ(job.code, 0);
        const std::vector<std::uint8_t> page = wltest::FullPage(64, inks, 4, 5);
        const std::int32_t code = job.Page(page, c.codes);
        EXPECT_EQ(code, 0);
        if (code != 0)
            continue;
        const wl::ICMS_MAIN_INFO& main = static_cast<wl::ICM_INSTANCE_DEF*>(job.engine)->main;
        ASSERT_EQ(main.group_num, static_cast<std::int16_t>(c.groups.size()));
        for (std::size_t g = 0; g < c.groups.size(); ++g) {
            std::vector<std::int16_t> row(main.groups + g * main.members,
                                          main.groups + (g + 1) * main.members);
            row.erase(std::remove(row.begin(), row.end(), -1), row.end());
            EXPECT_EQ(row, c.groups[g]) << "group " << g;
        }
        const std::vector<int> headers = HeaderColours(job.rec.chunks);
        EXPECT_TRUE(std::all_of(headers.begin(), headers.end(), [](int h) { return h == 0 || h == 1; }));
        const wltest::PrintedPage printed =
            wltest::ReadPassWeave(wltest::MemberBlocks(job.rec.chunks, members), 0, 2, 1);
        EXPECT_TRUE(printed.errors.empty());
        EXPECT_EQ(printed.twice, 0);
        std::vector<int> colours(c.codes.begin(), c.codes.end());
        EXPECT_EQ(
            wltest::DotDifferences(wltest::Trimmed(printed), wltest::InputDots(page, inks, 4, 1, colours)),
            "");
    }
}

} // namespace

namespace {

// Two heads of 8 nozzles (no overlap) print 16 rasters a pass at pitch 1; a head-overlap layer of head 1
// hands its nozzles 8-15 to head 1. Head 1's blocks take their colour codes from the second row of the
// unit's ink code table, at the column of the group's code in the first row.
TEST(HeadColourCodes, LaterHeadsTakeTheirRowOfTheInkCodeTable)
{
    const struct
    {
        const char* rest; // row 1 of ink_code_table
        std::map<int, int> head1;
    } cases[] = {
        {"[10, 11]", {{0, 10}, {1, 11}}},
        {"[11, 10]", {{0, 11}, {1, 10}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rest);
        ModelSpec m;
        m.pitch = 1;
        m.inkCodes = "[0, 1]";
        m.unitExtra = std::string(R"(, "ink_code_table_rest": )") + c.rest;
        m.logic = R"("nozzle_pitch": 1, "layers": [
            {"kind": 1, "start": 0, "end": 100000, "feeds": [16], "ranges": [[0, 16]]},
            {"kind": 36, "start": 0, "end": 100000, "feeds": [16], "ranges": [[8, 16]]}])";
        const std::string json = wltest::TwoHeadJson(m, 0);
        PassWeaveJob job(wltest::BuildModel(json), 4, 70, 2);
        ASSERT_EQ(job.code, 0);
        const std::vector<std::uint8_t> page = wltest::FullPage(70, 2, 4, 8);
        ASSERT_EQ(job.Page(page, {0, 1}), 0);
        // Head 1's nozzle 0 prints 8 rasters below head 0's.
        std::map<int, wltest::SubBlock> heads;
        std::map<int, std::int32_t> offsets;
        for (const auto& [ink, code] : c.head1) {
            heads[code] = {ink, 0, 1};
            offsets[code] = 8;
        }
        const wltest::PrintedPage printed =
            wltest::ReadPassWeave(job.rec.chunks, 0, 1, 1, heads, 0, false, offsets);
        EXPECT_TRUE(printed.errors.empty());
        EXPECT_EQ(printed.twice, 0);
        EXPECT_EQ(
            wltest::DotDifferences(wltest::Trimmed(printed), wltest::InputDots(page, 2, 4, 1, kColours)), "");
        // Head 0 and head 1 blocks alternate per group: 0, head 1's code of 0, 1, head 1's code of 1.
        const std::vector<int> headers = HeaderColours(job.rec.chunks);
        ASSERT_GE(headers.size(), 4u);
        EXPECT_EQ(std::vector<int>(headers.begin(), headers.begin() + 4),
                  (std::vector<int>{0, c.head1.at(0), 1, c.head1.at(1)}));
    }
}

} // namespace

namespace {

// Split heads without a line buffer: the 8 nozzles of the model become 16 in two rows; each head block
// goes out as its two row blocks, each under the long header (head number 1, height 8) and, with
// run-length coding, packed whole into a buffer of one row block's lines (the encoder's line count is
// the largest head over the row count). Random lines pack to nearly twice their width, so a smaller
// buffer would refuse them.
TEST(SplitHeads, RowBlocksWithoutALineBuffer)
{
    for (const char* rle : {"0", "1"}) {
        SCOPED_TRACE(rle);
        ModelSpec m;
        m.headHeight = 32;
        m.feeds = "[1, 31]";
        m.ranges = "[[0, 16], [0, 16]]";
        m.commandExtra = std::string(R"(, "command_flags": 4, "rle_param": )") + rle;
        m.unitExtra = R"(, "source_flags": [512], "nozzle_row_table": {"kind": 1, "row_count": 2,
                       "rows": [10, 11, 20, 21, 30, 31, 40, 41]})";
        PassWeaveJob job(wltest::BuildModel(wltest::ModelJson(m)), 6, 70, 2);
        ASSERT_EQ(job.code, 0);
        const std::vector<std::uint8_t> page = wltest::FullPage(70, 2, 6, 21);
        ASSERT_EQ(job.Page(page, {0, 1}), 0);
        const std::map<int, wltest::SubBlock> split = {
            {10, {0, 0, 2}}, {11, {0, 1, 2}}, {20, {1, 0, 2}}, {21, {1, 1, 2}}};
        const wltest::PrintedPage printed = wltest::ReadPassWeave(job.rec.chunks, 0, 2, 1, split);
        EXPECT_TRUE(printed.errors.empty());
        EXPECT_EQ(printed.twice, 0);
        EXPECT_EQ(
            wltest::DotDifferences(wltest::Trimmed(printed), wltest::InputDots(page, 2, 6, 1, kColours)), "");
        int headers = 0;
        for (const wltest::Chunk& c : job.rec.chunks) {
            const wltest::Bytes& b = c.bytes;
            if (b.size() < 9 || b[0] != 0x1B || b[1] != 0x69)
                continue;
            ++headers;
            ASSERT_EQ(b.size(), 14u);
            EXPECT_EQ(b[3] & 1, rle[0] == '1' ? 1 : 0);
            EXPECT_EQ(b[7] | b[8] << 8, 8);
            EXPECT_EQ(b[9], 1); // head number
        }
        EXPECT_GT(headers, 0);
    }
}

} // namespace

namespace {

// The auto-bottom model (range 80 to 110 on a page of 100, logic 3 in slot 3) with a command section
// whose head height (6) is shorter than a pass. Instruction bit value 2 with the auto-bottom switch on
// takes the head height from the scheduling engine instead, inks 1 and 0 at nozzle offsets 0 and 3:
// shifts 0 and 3, so 3 + 1 - 0 + 2 x (8 - 1) = 18 lines, and switches auto bottom off: the page whose
// data ends inside the range keeps its schedule of 100 lines and prints whole. Without the bit, or
// without the switch, the engine still waits for and keeps the 18 lines a pass spans (the ring of 6
// lines failed such pages with 408): with auto bottom the range lets the page end early.
TEST(JobStart, InstructionBit2TakesTheEnginesHeadHeight)
{
    const struct
    {
        const char* name;
        std::int32_t instruction;
        const char* flags;
        std::int32_t code;
        std::int32_t ring;
    } cases[] = {
        {"bit 2 with auto bottom", 2, "2", 0, 18},
        {"bit 2 and bit 1 with auto bottom", 3, "2", 0, 18},
        {"auto bottom alone", 0, "2", 0, 18},
        {"bit 2 alone", 2, "0", 0, 18},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModelSpec m;
        m.headHeight = 6;
        m.unitExtra = std::string(R"(, "source_flags": [)") + c.flags +
                      R"(], "auto_bottom_range": 10, "ink_nozzle_offsets": [0, 3, 0, 0])";
        std::string json = wltest::ModelJson(m);
        const std::string ids = R"("logic_ids": [[1]])";
        json.replace(json.find(ids), ids.size(), R"("logic_ids": [[1, -1, -1, 2]])");
        const std::string logics = R"("logics": [{"id": 1, )";
        json.replace(json.find(logics), logics.size(), R"("logics": [{"id": 2, "nozzle_pitch": 2, "layers": [
            {"kind": 1, "start": 0, "end": 4096, "feeds": [1, 15], "ranges": [[0, 8], [0, 8]]}]}, {"id": 1, )");
        PassWeaveJob job(wltest::BuildModel(json), 4, 100, 2, c.instruction);
        ASSERT_EQ(job.code, 0);
        const wl::ICM_INSTANCE_DEF* icm = static_cast<wl::ICM_INSTANCE_DEF*>(job.engine);
        EXPECT_EQ(icm->rbm->ring_length, c.ring);
        EXPECT_EQ(icm->main.functions.auto_bottom != nullptr, c.instruction == 0 && c.flags[0] == '2');
        std::vector<std::uint8_t> page(100 * 2 * 4);
        wltest::FillInks(page, 2, 4, 0, 90, {0, 1}, 3);
        std::int8_t codes[2] = {0, 1};
        ASSERT_EQ(IRAC_StartPage(job.engine, 0, codes), 0);
        std::int32_t code = 0;
        for (std::int32_t l = 0; l < 100 && code == 0; ++l) {
            std::uint8_t* line = page.data() + l * 8;
            IRACS_RASTERDATA r{&line, 4, 1, l};
            code = IRAC_DrawData(job.engine, &r);
        }
        EXPECT_EQ(code, c.code);
        if (code == 0) {
            EXPECT_EQ(wltest::ScheduleOf(job).page_length, 100);
        }
        EXPECT_EQ(IRAC_EndPage(job.engine), c.code);
        if (c.code != 0)
            continue;
        const wltest::PrintedPage printed =
            wltest::ReadPassWeave(job.rec.chunks, 0, 2, 1, {}, 0, false, {{1, -3}});
        EXPECT_TRUE(printed.errors.empty());
        EXPECT_EQ(printed.twice, 0);
        EXPECT_EQ(
            wltest::DotDifferences(wltest::Trimmed(printed), wltest::InputDots(page, 2, 4, 1, kColours)), "");
    }
}

} // namespace
