// Transition masks: the mask selection rows of the fixed-transport passes and their pattern records,
// worked by hand over a scheduling engine whose fixed-transport table the fixture sets.
#include "EngineFixture.h"
#include "passweave/PassMask.h"
#include "resource/Rsc.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace weavetest;

// A logic with fixed-transport passes (logic flag 0x10; POL numbers 1, 2 and 3 in its layers) and three
// bitmap mask entries over one bitmap of 10 rows of 2 bytes, rows r = {0x10 (r + 1) + 1, + 2} (the
// last 0xA1, 0xA2): entry 1 of pass count 2, entry 2 of the schedule's pass count, entry 0 of 1.
const char* const kLogic = R"("nozzle_pitch": 2, "logic_flags": 16433,
    "pattern_a": [[16], [1], [0], [0]], "pattern_b": [[16], [0], [0], [1]], "layers": [
    {"kind": 1, "start": 0, "end": -1, "feeds": [1, 15], "ranges": [[0, 8], [0, 8]], "list_1": [1, 2], "list_2": [0, 1]},
    {"kind": 4, "start": 0, "end": -1, "feeds": [1, 15], "ranges": [[6, 8], [6, 8]], "pol": [1, 1]},
    {"kind": 5, "start": 0, "end": 100000, "feeds": [1, 15], "ranges": [[0, 8], [0, 8]], "list_1": [1, 2]},
    {"kind": 10, "start": -20, "end": -9, "feeds": [1, 3], "ranges": [[0, 8], [0, 8]], "pol": [2, 3], "list_1": [1, 2]},
    {"kind": 12, "start": -20, "end": -9, "feeds": [1, 3], "ranges": [[0, 6], [0, 6]], "pol": [2, 3]},
    {"kind": 21, "start": 0, "end": 10, "feeds": [1], "ranges": [[0, 1]], "list_1": [2]},
    {"kind": 2, "start": -8, "end": -1, "feeds": [1, 3], "ranges": [[0, 4], [0, 4]], "list_1": [1, 2]}])";

const char* const kUnit = R"(, "entries": [{"flags": 512, "n": 1, "record_200": [4, 0]},
    {"flags": 512, "n": 2, "record_200": [4, 0]}, {"flags": 512, "n": 0, "record_200": [4, 0]}],
    "mask_index_table": [0, 1, 2])";

std::string Top()
{
    std::string bytes;
    for (int r = 0; r < 10; ++r)
        bytes +=
            (r ? ", " : "") + std::to_string(0x10 * (r + 1) + 1) + ", " + std::to_string(0x10 * (r + 1) + 2);
    return R"("nozzles": [8], "tables": {"matrix_table_2": [{"row_length": 2, "bytes": [)" + bytes + "]}]}";
}

// Rows [from, from + n) of the bitmap, each repeated to the width of 4 bytes.
Bytes Rows(int from, int n)
{
    Bytes out;
    for (int r = from; r < from + n; ++r)
        for (int j = 0; j < 4; ++j)
            out.push_back(static_cast<std::uint8_t>(0x10 * (r + 1) + 1 + j % 2));
    return out;
}

// Three transition passes; the first entry's POL number (2) is the transition row index, so row 2 of
// the selection table (entry 2) is the transition entry. The engine renumbers the other entries to
// POL 3 and 4 (mask_group_num 3 onward), adding rows 3 and 4; extra records (3 - 1) x 1 = 2.
// For each transition row j the pass count is the span (last - split 2) of the entry with POL j:
//   span 2 finds entry 1 (bitmap kind, same record, pass count 2) and the row takes index 1;
//   another span takes the next new record (3, then 4), used by entry 2.
// Then the transition row index's own span: found, its row takes that index.
// Records: 0 is unused (no layer has POL 0); 1 and 2 are used by POL 1 and 2. A record's pass count is
// the entry's, or for entry 2 the span of its row (the transition row index's row, else the first
// transition row holding it); 0 leaves it unbuilt. Bitmap patterns: A = bitmap rows 0..h-1, B = rows
// 5..5+h-1, each row of 2 bytes repeated to 4.
TEST(TransitionMasks, RowsAndRecordsOfTheFixedTransportPasses)
{
    struct Record
    {
        std::int16_t entry;
        std::int32_t height;
    };
    const struct
    {
        const char* name;
        std::vector<std::int16_t> spans; // of the entries with POL 2, 3, 4
        std::vector<std::int16_t> table;
        std::vector<Record> records;
    } cases[] = {
        // POL 3 (span 3) takes new record 3; POL 4 (span 2) and POL 2 itself (span 2) take entry 1.
        {"index row found", {2, 3, 2}, {0, 1, 1, 3, 1}, {{-1, -1}, {1, 2}, {2, -1}, {2, 3}, {-1, -1}}},
        // POL 3 (span 2) takes entry 1; POL 4 (span 5) new record 3; POL 2 (span 3) keeps entry 2.
        {"index row kept", {3, 2, 5}, {0, 1, 2, 1, 3}, {{-1, -1}, {1, 2}, {2, 3}, {2, 5}, {-1, -1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Engine e(EngineModel(kLogic, kUnit, Top()));
        ASSERT_EQ(e.code, 0);
        std::int32_t vpos = 0;
        ASSERT_TRUE(StartPage(e.mle, 64, &vpos));
        // The fixed-transport table: three passes, POL numbers 2, 9, 9 and the spans of the case.
        wl::MLES_WL_LOGIC& s = e.mle->schedule;
        ASSERT_TRUE(s.has_ftrans);
        s.count[wl::MLE_C4] = 3;
        s.ftrans.resize(3);
        for (std::size_t i = 0; i < 3; ++i) {
            s.ftrans[i].pol = i == 0 ? 2 : 9;
            s.ftrans[i].last = 8;
            s.ftrans[i].split_2 = static_cast<std::int16_t>(8 - c.spans[i]);
        }
        wl::ICMS_RESOURCE* icm = nullptr;
        wl::RSC_GetICMResourceData(e.rsc.instance, &icm);
        ASSERT_EQ(icm->mask_group_num, 3);
        wl::ICMS_POLMASK_WORK w;
        wl::ICMS_POLMASK_PAGE page;
        page.group_num = 1;
        page.head_num = 1;
        ASSERT_EQ(wl::ICM_Alloc_POLMaskWork(&w, icm), 0);
        ASSERT_EQ(wl::ICM_Alloc_POLMaskPattern(&w, icm, e.mle, &page), 0);
        ASSERT_TRUE(w.selection);
        EXPECT_EQ(w.selection->rows, 5);
        EXPECT_EQ(w.selection->columns, 1);
        EXPECT_EQ(w.selection->extra, 2);
        EXPECT_EQ(w.selection->table, c.table);
        EXPECT_EQ(wl::MLE_GetFtransCalcPOL(e.mle, 3), c.spans[1]);
        EXPECT_EQ(wl::MLE_GetFtransCalcPOL(e.mle, 4), c.spans[2]);
        ASSERT_EQ(w.record_num, 5);
        for (std::size_t i = 0; i < c.records.size(); ++i) {
            SCOPED_TRACE(i);
            const wl::ICMS_DIS_POL_MASK& r = w.records[i];
            EXPECT_EQ(r.entry, c.records[i].entry);
            EXPECT_EQ(r.height, c.records[i].height);
            if (c.records[i].height > 0) {
                EXPECT_EQ(r.width, 4);
                EXPECT_EQ(r.a, Rows(0, c.records[i].height));
                EXPECT_EQ(r.b, Rows(5, c.records[i].height));
            } else {
                EXPECT_TRUE(r.a.empty());
            }
        }
        wl::MLE_EndPage(e.mle);
    }
}

} // namespace
