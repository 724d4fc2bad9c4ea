// The pass-weave core's function switches through the module interface on kit-written models: auto
// bottom, the transfer-check command and blank-skip windows that reach below the pass; every dot once.
#include "Irac.h"
#include "passweave/Icm.h"
#include "passweave/Rbm.h"

#include "PassWeaveKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

using wltest::ModelSpec;
using wltest::PassWeaveJob;

const std::vector<int> kColours = {0, 1, 2, 3};

// Lines [from, to) of one ink get random data with a set first byte.
void Fill(std::vector<std::uint8_t>& page, int inkNum, std::int32_t hSize, std::int32_t from, std::int32_t to,
          int ink, unsigned seed)
{
    std::mt19937 rng(seed);
    for (std::int32_t l = from; l < to; ++l) {
        std::uint8_t* in = page.data() + (static_cast<std::size_t>(l) * inkNum + ink) * hSize;
        for (std::int32_t x = 0; x < hSize; ++x)
            in[x] = static_cast<std::uint8_t>(rng());
        in[0] |= 0x80;
    }
}

void ExpectEveryDotOnce(const PassWeaveJob& job, const std::vector<std::uint8_t>& page, int inks, int pitch)
{
    const wltest::PrintedPage printed = wltest::ReadPassWeave(job.rec.chunks, 0, pitch, 1);
    EXPECT_TRUE(printed.errors.empty());
    EXPECT_EQ(printed.twice, 0);
    EXPECT_EQ(wltest::Trimmed(printed), wltest::InputDots(page, inks, job.print.h_size, 1, kColours));
}

std::string WithSlots(std::string json, const std::string& slots)
{
    const std::string one = R"("logic_ids": [[1]])";
    json.replace(json.find(one), one.size(), slots);
    return json;
}

// Auto bottom (range 96 to 110 on a page of 100, logic 3 in slot 3): once the last line is buffered, a
// page whose data ends inside the range runs logic 3 to the range's end (page length 110) and one without
// data in the range keeps the normal schedule; both print every dot once.
TEST(FunctionSwitches, AutoBottomSwitchesOnlyWhenDataEndsInTheRange)
{
    auto model = [](const char* flags) {
        ModelSpec m;
        m.unitExtra = std::string(R"(, "source_flags": [)") + flags + R"(], "auto_bottom_range": 10)";
        std::string json = WithSlots(wltest::ModelJson(m), R"("logic_ids": [[1, -1, -1, 2]])");
        const std::string logics = R"("logics": [{"id": 1, )";
        json.replace(
            json.find(logics), logics.size(),
            R"("logics": [{"id": 2, "nozzle_pitch": 2, "layers": [{"kind": 1, "start": 0, "end": 4096,
                         "feeds": [1, 15], "ranges": [[0, 8], [0, 8]]}]}, {"id": 1, )");
        return wltest::BuildModel(json);
    };
    struct Case
    {
        const char* name;
        std::int32_t dataEnd; // last data line + 1
        std::int32_t scheduleLength;
    };
    const Case cases[] = {
        {"data ends inside the range", 98, 110},
        {"data ends before the range", 70, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> page(100 * 4);
        Fill(page, 1, 4, 0, c.dataEnd, 0, 3);
        PassWeaveJob job(model("2"), 4, 100, 1);
        ASSERT_EQ(job.code, 0);
        std::int8_t codes[1] = {0};
        ASSERT_EQ(IRAC_StartPage(job.engine, 0, codes), 0);
        for (std::int32_t l = 0; l < 100; ++l) {
            std::uint8_t* line = page.data() + l * 4;
            IRACS_RASTERDATA r{&line, 4, 1, l};
            ASSERT_EQ(IRAC_DrawData(job.engine, &r), 0);
        }
        EXPECT_EQ(static_cast<wl::ICM_INSTANCE_DEF*>(job.engine)->mle->schedule.page_length,
                  c.scheduleLength);
        ASSERT_EQ(IRAC_EndPage(job.engine), 0);
        ExpectEveryDotOnce(job, page, 1, 2);
    }
}

const wltest::Bytes kTc = {0x1B, 0x28, 0x64, 0x01, 0x00, 0x00};
const wltest::Bytes kDotSize = {0x1B, 0x28, 0x65, 0x02, 0x00, 0x00, 0x00};

// The transfer-check command goes out once per page: before the first fed line with data, or with the
// initialisation when the paper source is 2 and the instruction has bit value 1.
TEST(FunctionSwitches, TransferCheckOncePerPage)
{
    struct Case
    {
        const char* name;
        std::int32_t paperSource;
        std::int32_t instruction;
        bool withInit;
    };
    const Case cases[] = {
        {"before the first line with data", 0, 0, false},
        {"paper source 2 without bit value 1", 2, 0, false},
        {"with the initialisation", 2, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelSpec m;
        m.unitExtra = R"(, "source_flags": [4])";
        std::string json = wltest::ModelJson(m);
        const std::string source = R"("paper_sources": [0])";
        json.replace(json.find(source), source.size(),
                     R"("paper_sources": [)" + std::to_string(c.paperSource) + "]");
        std::vector<std::uint8_t> page(60 * 4);
        Fill(page, 1, 4, 23, 60, 0, 5);
        PassWeaveJob job(wltest::BuildModel(json), 4, 60, 1, c.instruction, c.paperSource);
        ASSERT_EQ(job.code, 0);
        for (int sheet = 0; sheet < 2; ++sheet) {
            job.rec.chunks.clear();
            ASSERT_EQ(job.Page(page, {0}), 0);
            const auto& chunks = job.rec.chunks;
            std::vector<std::size_t> at;
            std::size_t dot = chunks.size(), firstBlock = chunks.size();
            for (std::size_t i = 0; i < chunks.size(); ++i) {
                if (chunks[i].bytes == kTc)
                    at.push_back(i);
                if (chunks[i].bytes == kDotSize && dot == chunks.size())
                    dot = i;
                if (chunks[i].bytes.size() == 9 && chunks[i].bytes[1] == 0x69 && firstBlock == chunks.size())
                    firstBlock = i;
            }
            ASSERT_EQ(at.size(), 1u);
            EXPECT_LT(at[0], firstBlock);
            if (c.withInit) {
                EXPECT_EQ(at[0], dot + 1);
            } else {
                EXPECT_GT(at[0], dot + 1);
            }
            // The command is its own chunk; the rest of the stream prints every dot once.
            std::vector<wltest::Chunk> rest = chunks;
            rest.erase(rest.begin() + static_cast<long>(at[0]));
            const wltest::PrintedPage printed = wltest::ReadPassWeave(rest, 0, 2, 1);
            EXPECT_TRUE(printed.errors.empty());
            EXPECT_EQ(wltest::Trimmed(printed), wltest::InputDots(page, 1, 4, 1, kColours));
        }
    }
}

// A blank-skip window that starts 20 lines below the pass: the ring holds those lines (16 + 20 + 2), so
// the skip reads the lines it decides on instead of taking lines the ring dropped for blank.
TEST(FunctionSwitches, RingHoldsTheWindowsBelowThePass)
{
    ModelSpec m;
    m.unitExtra = R"(, "source_flags": [1], "unit_values": [-20, 16], "logic_ids": [[1, -1, 1, -1]])";
    PassWeaveJob job(wltest::BuildModel(wltest::ModelJson(m)), 4, 160, 1);
    ASSERT_EQ(job.code, 0);
    EXPECT_EQ(static_cast<wl::ICM_INSTANCE_DEF*>(job.engine)->rbm->ring_length, 38);
    // Head switching searches from the third value below the pass's needed lines, which lie a look-ahead
    // further down (at job start, before a page gives the column its offset and the normal weave its
    // feed: the head height and one line for each of the switch period's passes and one more).
    ModelSpec h;
    h.headHeight = 20;
    h.unitExtra = R"(, "source_flags": [1024], "unit_values": [-6, 16], "logic_ids": [[1, 1]],
        "switch_record": {"values": [0, 16, 4], "passes": 2, "bytes": [1]})";
    PassWeaveJob sw(wltest::BuildModel(wltest::ModelJson(h)), 4, 160, 2);
    ASSERT_EQ(sw.code, 0);
    EXPECT_EQ(static_cast<wl::ICM_INSTANCE_DEF*>(sw.engine)->rbm->ring_length, 20 + (20 + 3) - 4 + 6 + 2);
    // Continuous paper caps nothing at the page length: a window no ring can hold refuses the page.
    m.unitExtra = R"(, "paper_sources": [3], "source_flags": [1], "unit_values": [-2000000, 16],
                   "logic_ids": [[1, -1, 1, -1]])";
    PassWeaveJob far(wltest::BuildModel(wltest::ModelJson(m)), 4, 160, 1, 0, 3);
    ASSERT_EQ(far.code, 0);
    std::int8_t codes[1] = {0};
    EXPECT_EQ(IRAC_StartPage(far.engine, 0, codes), wl::RBM_ERR_RING);
}

// The chunks of one command kind (1B 28 <letter> 04 00 and a 32-bit value) in order.
std::vector<std::int32_t> Values(const std::vector<wltest::Chunk>& chunks, std::uint8_t letter)
{
    std::vector<std::int32_t> v;
    for (const wltest::Chunk& c : chunks)
        if (c.bytes.size() == 9 && c.bytes[0] == 0x1B && c.bytes[1] == 0x28 && c.bytes[2] == letter)
            v.push_back(wltest::Le32(c.bytes, 5));
    return v;
}

// Every line of one ink: byte 0 blank, bytes 1-3 full, so every pass prints and its left edge is 1 byte.
std::vector<std::uint8_t> EdgePage(std::int32_t lines)
{
    std::vector<std::uint8_t> page(static_cast<std::size_t>(lines) * 4, 0xFF);
    for (std::int32_t l = 0; l < lines; ++l)
        page[static_cast<std::size_t>(l) * 4] = 0;
    return page;
}

// Horizontal cycle, table head 2, pass counts [2, 1], entries [5, 9]: a left edge of 1 byte is 8 pixels,
// 8 x 2 / repeat_base 1 = 16, plus the entry of the current index: 21, 21, 25, 21, 21, 25, ...
TEST(FunctionSwitches, HorizontalCycleSteps)
{
    ModelSpec m;
    m.unitExtra =
        R"(, "source_flags": [8192], "cycle_table": {"head": 2, "first": [2, 1], "second": [5, 9]})";
    PassWeaveJob job(wltest::BuildModel(wltest::ModelJson(m)), 4, 60, 1);
    ASSERT_EQ(job.code, 0);
    ASSERT_EQ(job.Page(EdgePage(60), {0}), 0);
    const std::vector<std::int32_t> h = Values(job.rec.chunks, 0x24);
    ASSERT_GE(h.size(), 7u);
    const std::vector<std::int32_t> want = {21, 21, 25, 21, 21, 25, 21};
    EXPECT_EQ(std::vector<std::int32_t>(h.begin(), h.begin() + 7), want);
    // Without the switch the same page is placed at the left edge itself.
    ModelSpec plain;
    PassWeaveJob flat(wltest::BuildModel(wltest::ModelJson(plain)), 4, 60, 1);
    ASSERT_EQ(flat.Page(EdgePage(60), {0}), 0);
    for (std::int32_t x : Values(flat.rec.chunks, 0x24))
        EXPECT_EQ(x, 8);
}

// Arc vertical position, off-area value 1440 at 720 rasters, entries [3, -1, 0]: the move before each pass
// is (position change x 1440 + 719 on the first) / 720 plus the entry of the pass count; passes move by 1
// and 15: 3, 1, 30, 5, 29, 2, 33.
TEST(FunctionSwitches, ArcPositionMoves)
{
    ModelSpec m;
    m.unitExtra = R"(, "source_flags": [256], "offarea_table": {"value": 1440, "entries": [3, -1, 0]})";
    PassWeaveJob job(wltest::BuildModel(wltest::ModelJson(m)), 4, 60, 1);
    ASSERT_EQ(job.code, 0);
    ASSERT_EQ(job.Page(EdgePage(60), {0}), 0);
    const std::vector<std::int32_t> v = Values(job.rec.chunks, 0x76);
    ASSERT_GE(v.size(), 7u);
    const std::vector<std::int32_t> want = {3, 1, 30, 5, 29, 2, 33};
    EXPECT_EQ(std::vector<std::int32_t>(v.begin(), v.begin() + 7), want);
}

// The long-format page-start values: top and bottom skip, the first pass's last nozzle (position 0, 8
// nozzles at pitch 2: raster 14), the schedule position less the head top (0) and flag bit 14.
TEST(FunctionSwitches, LfpStartPageValues)
{
    for (int flags : {0, 16384}) {
        ModelSpec m;
        m.unitExtra = R"(, "source_flags": [)" + std::to_string(flags) + "]";
        std::string json = wltest::ModelJson(m);
        const std::string skips = R"("top_skip": [0], "bottom_skip": [0])";
        json.replace(json.find(skips), skips.size(), R"("top_skip": [3], "bottom_skip": [4])");
        PassWeaveJob job(wltest::BuildModel(json), 4, 40, 1);
        ASSERT_EQ(job.code, 0);
        std::int8_t codes[1] = {0};
        ASSERT_EQ(IRAC_StartPage(job.engine, 0, codes), 0);
        IRACS_LFP_INIT_INFO lfp{};
        ASSERT_EQ(IRAC_GetValue(job.engine, IRAC_GET_LFP_STARTPAGE, &lfp), 0);
        EXPECT_EQ(lfp.top_skip, 3);
        EXPECT_EQ(lfp.bottom_skip, 4);
        EXPECT_EQ(lfp.nozzle_end_position, 14);
        EXPECT_EQ(lfp.head_offset, 0);
        EXPECT_EQ(lfp.extended, flags ? 1 : 0);
        EXPECT_EQ(IRAC_EndPage(job.engine), 0);
    }
}

} // namespace
