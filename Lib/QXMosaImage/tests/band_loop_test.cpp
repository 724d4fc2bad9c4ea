// The band loop: consecutive bands, each checked before the callback sees it, the row it ended at, and
// cancel polling; the step runner.
#include "TerminateSignal.h"
#include "io/BandLoop.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using CI::Band;
using CI::BandEnd;
using CI::BandLoopOptions;
using CI::BandLoopResult;

// A source of rows of rowBytes bytes (row r filled with r), with one fault injected at faultRow.
class FakeSource : public CI::BandSource
{
public:
    // Each fault breaks one thing in the band that starts at faultRow: kFails delivers nothing,
    // the two kWrong faults misreport the start or the count, kShort takes the last byte off the
    // length, and kNarrowStride claims a stride one byte below rowBytes.
    enum Fault { kNone, kFails, kWrongFirstRow, kWrongRowCount, kShort, kNarrowStride };

    // faultRow is compared with the first row of a request, so a fault fires only if it is the
    // start of a band. The default of -1 matches no band of a loop that counts up from row 0.
    explicit FakeSource(int64_t rowBytes, Fault fault = kNone, int64_t faultRow = -1)
        : rowBytes_(rowBytes), fault_(fault), faultRow_(faultRow)
    {
    }

    // Fills bytes_ and points the band into it, so a band's data lasts only until the next Fetch
    // reassigns the buffer.
    bool Fetch(int64_t firstRow, int64_t rows, Band& band) override
    {
        // Recorded before the fault check, so a request that then fails is listed as well.
        asked.emplace_back(firstRow, rows);
        const bool faulty = firstRow == faultRow_;
        if (faulty && fault_ == kFails)
            return false;
        // Three spare bytes per row keep the stride apart from rowBytes: code that steps by
        // rowBytes reads wrong values from the second row on.
        const int64_t stride = rowBytes_ + 3;
        // The buffer holds whole strides, while the length reported below ends with the last row's
        // pixels: 20 rows of 6 bytes take 20 * 9 = 180 bytes here and report 19 * 9 + 6 = 177.
        bytes_.assign(static_cast<size_t>(rows * stride), 0);
        for (int64_t r = 0; r < rows; ++r)
            for (int64_t i = 0; i < rowBytes_; ++i)
                bytes_[static_cast<size_t>(r * stride + i)] = static_cast<unsigned char>(firstRow + r);
        // The faults falsify only the description; the bytes are still those of the rows asked
        // for.
        band.firstRow = faulty && fault_ == kWrongFirstRow ? firstRow + 1 : firstRow;
        band.rows = faulty && fault_ == kWrongRowCount ? rows - 1 : rows;
        band.data = bytes_.data();
        band.stride = faulty && fault_ == kNarrowStride ? rowBytes_ - 1 : stride;
        band.rowBytes = rowBytes_;
        // The last row needs only rowBytes: a band of exactly that length is complete.
        band.length = uint64_t((rows - 1) * stride + rowBytes_) - (faulty && fault_ == kShort ? 1 : 0);
        return true;
    }

    // Requests in the order they came, as (first row, row count). It shows how the last band is
    // clipped and that nothing is fetched once the loop has ended.
    std::vector<std::pair<int64_t, int64_t>> asked;

private:
    int64_t rowBytes_;
    Fault fault_;
    int64_t faultRow_;
    std::vector<unsigned char> bytes_;
};

// Sets these two fields and leaves the others at the defaults of BandLoopOptions.
BandLoopOptions Rows(int64_t bandRows, bool pollCancel = true)
{
    BandLoopOptions o;
    o.bandRows = bandRows;
    o.pollCancel = pollCancel;
    return o;
}

TEST(BandLoop, HandsOverConsecutiveCheckedBands)
{
    FakeSource source(6);
    std::vector<int64_t> firstRows;
    int64_t rowsSeen = 0;
    const BandLoopResult r = CI::RunBandLoop(source, 45, Rows(20), [&](const Band& band) {
        firstRows.push_back(band.firstRow);
        for (int64_t row = 0; row < band.rows; ++row) {
            // The data is indexed from the band's own first row, while the expected value is the
            // absolute row. With 45 rows the number fits in a byte without wrapping.
            EXPECT_EQ(static_cast<unsigned char>(band.firstRow + row), band.data[row * band.stride]);
            ++rowsSeen;
        }
        return VIREO_ERR_CODE(KnipErr::kOK);
    });
    EXPECT_EQ(BandEnd::kDone, r.end);
    // After a full run the row is one past the last one handled, which is the height.
    EXPECT_EQ(45, r.row);
    EXPECT_EQ((std::vector<int64_t>{0, 20, 40}), firstRows);
    EXPECT_EQ(45, rowsSeen);
    // The last band is clipped at the height.
    EXPECT_EQ((std::vector<std::pair<int64_t, int64_t>>{{0, 20}, {20, 20}, {40, 5}}), source.asked);

    // No rows, no bands.
    FakeSource empty(6);
    int calls = 0;
    EXPECT_EQ(BandEnd::kDone, CI::RunBandLoop(empty, 0, Rows(20), [&](const Band&) {
                                  ++calls;
                                  return VIREO_ERR_CODE(KnipErr::kOK);
                              }).end);
    EXPECT_EQ(0, calls);
}

TEST(BandLoop, RefusesABadBandWithItsRow)
{
    struct
    {
        const char* name;
        FakeSource::Fault fault;
    } cases[] = {
        {"source fails", FakeSource::kFails},
        {"band starts at another row", FakeSource::kWrongFirstRow},
        {"band holds fewer rows", FakeSource::kWrongRowCount},
        {"band one byte short", FakeSource::kShort},
        {"stride narrower than a row", FakeSource::kNarrowStride},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // 100 rows in bands of 30 start at 0, 30, 60 and 90, so the fault hits the third band,
        // after two good ones and with one still to come.
        FakeSource source(8, c.fault, 60);
        std::vector<int64_t> handled;
        const BandLoopResult r = CI::RunBandLoop(source, 100, Rows(30), [&](const Band& band) {
            handled.push_back(band.firstRow);
            return VIREO_ERR_CODE(KnipErr::kOK);
        });
        EXPECT_EQ(BandEnd::kBadBand, r.end);
        // The row reported is the one asked for, even where the band itself claims to start at 61.
        EXPECT_EQ(60, r.row);
        EXPECT_EQ((std::vector<int64_t>{0, 30}), handled); // the bad band never reaches the callback
    }
}

TEST(BandLoop, CallbackEndsTheLoop)
{
    struct
    {
        const char* name;
        VIREO_ERR_CODE answer; // at the band from row 10
        BandEnd end;
        // A stop is not an error: it ends the loop early but carries kOK, so only the end value
        // tells it from a full run.
        VIREO_ERR_CODE code;
    } cases[] = {
        {"failure", KnipErr::kWriteFailed, BandEnd::kFailed, KnipErr::kWriteFailed},
        {"progress code is a failure too", KnipErr::kProgress, BandEnd::kFailed, KnipErr::kProgress},
        {"stop", CI::kStopBands, BandEnd::kStopped, KnipErr::kOK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSource source(4);
        const BandLoopResult r = CI::RunBandLoop(source, 40, Rows(10), [&](const Band& band) {
            return band.firstRow == 10 ? c.answer : VIREO_ERR_CODE(KnipErr::kOK);
        });
        EXPECT_EQ(c.end, r.end);
        EXPECT_EQ(c.code, r.code);
        // The row is the start of the band the callback answered for, not the row after it.
        EXPECT_EQ(10, r.row);
        // Requests for rows 0 and 10 only: the loop does not fetch ahead of the callback's answer.
        EXPECT_EQ(2u, source.asked.size());
    }
}

TEST(BandLoop, PollsTheCancelFlagAfterEachBand)
{
    for (bool poll : {true, false}) {
        SCOPED_TRACE(poll ? "polled" : "not polled");
        FakeSource source(4);
        int calls = 0;
        const BandLoopResult r = CI::RunBandLoop(source, 50, Rows(10, poll), [&](const Band& band) {
            ++calls;
            if (band.firstRow == 20)
                TERMINATE_SIGNAL = 1; // a signal arrives while this band is handled
            return VIREO_ERR_CODE(KnipErr::kOK);
        });
        // The flag outlives the loop, so it is cleared before anything is checked; left at 1 it
        // would cancel the next loop that polls.
        TERMINATE_SIGNAL = 0;
        if (poll) {
            EXPECT_EQ(BandEnd::kCancelled, r.end);
            EXPECT_EQ(30, r.row); // the band from 20 was handled, the next one not
            EXPECT_EQ(3, calls);
        } else {
            EXPECT_EQ(BandEnd::kDone, r.end);
            // The flag was raised during the third band here too, yet with polling off all 50 / 10
            // = 5 bands are handled.
            EXPECT_EQ(5, calls);
        }
    }
}

TEST(BandLoop, StepsRunInOrderUntilFailureOrNoRows)
{
    std::vector<int> order;
    // Makes a step that notes its id, sets the band's row count and returns the given code. The
    // step keeps a reference to order, so it must not outlive that vector.
    auto step = [&order](int id, VIREO_ERR_CODE code, int64_t rowsAfter) -> CI::BandStep {
        return [&order, id, code, rowsAfter](CI::WorkBand& b) {
            order.push_back(id);
            // The row count is how a step tells the runner what is left: 0 ends the run with the
            // code of that step, which is kOK in the last case below.
            b.rows = rowsAfter;
            return code;
        };
    };
    struct
    {
        const char* name;
        std::vector<CI::BandStep> steps;
        VIREO_ERR_CODE code;
        std::vector<int> ran;
    } cases[] = {
        {"all",
         {step(1, KnipErr::kOK, 4), step(2, KnipErr::kOK, 4), step(3, KnipErr::kOK, 4)},
         KnipErr::kOK,
         {1, 2, 3}},
        {"failure stops",
         {step(1, KnipErr::kOK, 4), step(2, KnipErr::kProfileFailed, 4), step(3, KnipErr::kOK, 4)},
         KnipErr::kProfileFailed,
         {1, 2}},
        {"no rows left skips the rest",
         {step(1, KnipErr::kOK, 0), step(2, KnipErr::kOK, 4), step(3, KnipErr::kOK, 4)},
         KnipErr::kOK,
         {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All the steps write to this one vector, so it has to be emptied between cases.
        order.clear();
        CI::WorkBand band;
        // Four is also what the passing steps write back, so the row count changes only in the
        // case whose first step sets it to 0.
        band.rows = 4;
        EXPECT_EQ(c.code, CI::RunSteps(c.steps, band));
        EXPECT_EQ(c.ran, order);
    }
}

} // namespace
