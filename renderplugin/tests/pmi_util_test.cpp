// The size-then-fill reader of listed directories: the length answer, the fill, the per-id reads
// and that the result is replaced only when everything was read.
#include "PmIndexUtil.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// A directory listing `ids`; `sizeAnswer` is what the size question returns, `fillAnswer` what the
// fill returns, and `fillCount` the count the fill reports (-1: all ids).
struct FakeList
{
    std::vector<int> ids;
    // This is the normal answer to the size question when ids are listed: it sends the reader on
    // to the fill. With 0 the reader stops after the first call and the result is empty.
    TDFF_ERR_CODE sizeAnswer = TDFF_ERR_INSUFFICENT_BUFFER;
    TDFF_ERR_CODE fillAnswer = 0;
    int fillCount = -1;
    int calls = 0;

    TDFF_ERR_CODE operator()(int* out, unsigned capacity, unsigned* n)
    {
        ++calls;
        // A null buffer marks the size question; the second call must bring exactly the capacity
        // this one reported.
        if (!out) {
            EXPECT_EQ(capacity, 0u);
            *n = static_cast<unsigned>(ids.size());
            return sizeAnswer;
        }
        EXPECT_EQ(capacity, ids.size());
        if (fillAnswer)
            return fillAnswer;
        *n = fillCount < 0 ? static_cast<unsigned>(ids.size()) : static_cast<unsigned>(fillCount);
        for (unsigned i = 0; i < *n; ++i)
            out[i] = ids[i];
        return 0;
    }
};

// One entry per id whose tag is id * 10 + position; fails at position `failAt` with `failCode`.
struct FakeRead
{
    // ~0u matches no position, so a default FakeRead does not fail.
    unsigned failAt = ~0u;
    TDFF_ERR_CODE failCode = TDFF_ERR_FILE;
    std::vector<std::pair<unsigned, int>> seen;

    TDFF_ERR_CODE operator()(unsigned i, int id, std::vector<CEntryData>& entries)
    {
        // Recorded before the failure is decided, so a refused id counts as read: failing at
        // position 1 gives two reads.
        seen.emplace_back(i, id);
        if (i == failAt)
            return failCode;
        entries.resize(1);
        // Mixes id and position so that a mistake in either shows: id 7 at position 1 gives 71.
        entries[0].m_lTag = id * 10 + static_cast<int>(i);
        return 0;
    }
};

// The id 99 is in no fake listing, so a result that was left alone can be told from a replaced
// one.
std::vector<pmi::Entries> Previous()
{
    std::vector<pmi::Entries> out(1);
    out[0].id = 99;
    return out;
}

TEST(PmiReadListed, ReadsEveryListedIdInOrder)
{
    FakeList list{{5, 7, 9}};
    FakeRead read;
    std::vector<pmi::Entries> out = Previous();
    ASSERT_EQ(pmi::ReadListed(list, read, out), 0u);
    EXPECT_EQ(list.calls, 2);
    ASSERT_EQ(out.size(), 3u);
    const std::vector<std::pair<unsigned, int>> expected = {{0, 5}, {1, 7}, {2, 9}};
    EXPECT_EQ(read.seen, expected);
    for (unsigned i = 0; i < out.size(); ++i) {
        EXPECT_EQ(out[i].id, list.ids[i]);
        ASSERT_EQ(out[i].entries.size(), 1u);
        EXPECT_EQ(out[i].entries[0].m_lTag, list.ids[i] * 10 + static_cast<int>(i));
    }
}

TEST(PmiReadListed, NothingListedEmptiesTheResult)
{
    FakeList list{{}, 0};
    FakeRead read;
    std::vector<pmi::Entries> out = Previous();
    EXPECT_EQ(pmi::ReadListed(list, read, out), 0u);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(list.calls, 1);
    EXPECT_TRUE(read.seen.empty());
}

TEST(PmiReadListed, FailuresLeaveTheResultAlone)
{
    // In the last case id 5 has already been read when 7 fails; that entry must be dropped, and 9
    // is not asked for.
    const struct
    {
        const char* what;
        TDFF_ERR_CODE sizeAnswer;
        TDFF_ERR_CODE fillAnswer;
        unsigned failAt;
        TDFF_ERR_CODE expected;
        size_t reads;
    } cases[] = {
        {"size question refused", TDFF_ERR_NOTSUPPORT, 0, ~0u, TDFF_ERR_NOTSUPPORT, 0},
        {"fill refused", TDFF_ERR_INSUFFICENT_BUFFER, TDFF_ERR_FILE_READ, ~0u, TDFF_ERR_FILE_READ, 0},
        {"second id unreadable", TDFF_ERR_INSUFFICENT_BUFFER, 0, 1, TDFF_ERR_FILE, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Filled by position: ids, sizeAnswer, fillAnswer. Reordering those members changes what
        // the cases test.
        FakeList list{{5, 7, 9}, c.sizeAnswer, c.fillAnswer};
        FakeRead read;
        read.failAt = c.failAt;
        std::vector<pmi::Entries> out = Previous();
        EXPECT_EQ(pmi::ReadListed(list, read, out), c.expected);
        EXPECT_EQ(read.seen.size(), c.reads);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].id, 99);
    }
}

TEST(PmiReadListed, TakesTheCountTheFillReports)
{
    FakeList list{{5, 7, 9}};
    // The size question said 3 and the fill says 2. The later count decides, so the result has no
    // entry for the third id.
    list.fillCount = 2;
    FakeRead read;
    std::vector<pmi::Entries> out;
    ASSERT_EQ(pmi::ReadListed(list, read, out), 0u);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].id, 7);
}

} // namespace
