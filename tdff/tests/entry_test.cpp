// Directory entries: where elements live, size queries and copies, CEntryData snapshots.
#include "tdff/TdffData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

using EntryPtr = std::unique_ptr<CDirectoryEntry>;

// Each element type is paired with a count on either side of the four-byte limit, where the limit
// is in bytes (count times element size): two UINT16 fill exactly 4 and stay inline, three take 6
// and go out of line. One rational (8 bytes) or one date (12) already exceeds it.
TEST(DirectoryEntry, ElementsLiveInTheEntryUpToFourBytes)
{
    struct Case
    {
        uint32_t type;
        uint32_t count;
        bool offset;
    } cases[] = {
        {TDFF_TYPE_UINT8, 4, false},      {TDFF_TYPE_UINT8, 5, true},   {TDFF_TYPE_UINT16, 2, false},
        {TDFF_TYPE_UINT16, 3, true},      {TDFF_TYPE_SINT32, 1, false}, {TDFF_TYPE_SINT32, 2, true},
        {TDFF_TYPE_URATIONAL32, 1, true}, {TDFF_TYPE_DATE, 1, true},    {TDFF_TYPE_UNDEFINE, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " count " << c.count);
        EntryPtr e(CDirectoryEntry::NewDirectoryEntry(9, c.type));
        ASSERT_NE(e, nullptr);
        std::vector<uint8_t> src(size_t(c.count) * CDirectoryEntry::GetTypeSize(c.type));
        // Values start at 1 and differ from each other, so a missing or shifted byte shows up in
        // the comparison.
        for (size_t i = 0; i < src.size(); ++i)
            src[i] = uint8_t(i + 1);
        ASSERT_EQ(e->SetData(src.data(), c.count), 0u);
        EXPECT_EQ(e->IsOffset(), c.offset);
        EXPECT_EQ(e->GetCount(), c.count);
        // The extra 0xEE byte is a guard just behind the last element; GetData takes a count of
        // elements, not bytes, so a unit mix-up would overwrite it.
        std::vector<uint8_t> out(src.size() + 1, 0xEE);
        EXPECT_EQ(e->GetData(out.data(), c.count - 1), TDFF_ERR_INSUFFICENT_BUFFER);
        EXPECT_EQ(out[0], 0xEE); // nothing copied
        ASSERT_EQ(e->GetData(out.data(), c.count), 0u);
        EXPECT_EQ(std::memcmp(out.data(), src.data(), src.size()), 0);
        EXPECT_EQ(out.back(), 0xEE); // exactly count elements
    }
}

// The calls run on the same two entries and depend on their order. With a null buffer and count 0,
// the UINT8 entry checks the count first and reports a short buffer, while the UINT16 entry
// returns success. On SetData the same arguments empty the UINT8 entry but leave the UINT16 entry
// with its three elements.
TEST(DirectoryEntry, NullBufferRulesDifferByClass)
{
    EntryPtr u8(CDirectoryEntry::NewDirectoryEntry(1, TDFF_TYPE_UINT8));
    EntryPtr u16(CDirectoryEntry::NewDirectoryEntry(1, TDFF_TYPE_UINT16));
    // Six bytes, because the UINT16 entry reads three elements of two bytes; the UINT8 entry takes
    // just the first three.
    const uint8_t three[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_EQ(u8->SetData(three, 3), 0u);
    ASSERT_EQ(u16->SetData(three, 3), 0u);
    EXPECT_EQ(u8->GetData(nullptr, 0), TDFF_ERR_INSUFFICENT_BUFFER);
    EXPECT_EQ(u16->GetData(nullptr, 0), 0u);
    EXPECT_EQ(u8->GetData(nullptr, 3), TDFF_ERR_PARAM);
    EXPECT_EQ(u16->GetData(nullptr, 3), TDFF_ERR_PARAM);
    EXPECT_EQ(u16->SetData(nullptr, 2), TDFF_ERR_PARAM);
    EXPECT_EQ(u16->SetData(nullptr, 0), 0u);
    EXPECT_EQ(u16->GetCount(), 3u); // unchanged
    EXPECT_EQ(u8->SetData(nullptr, 0), 0u);
    EXPECT_EQ(u8->GetCount(), 0u); // emptied
    // An unknown type yields no entry at all, so callers must check the factory's result before
    // using it.
    EXPECT_EQ(CDirectoryEntry::NewDirectoryEntry(1, 7), nullptr);
    EXPECT_EQ(CDirectoryEntry::GetTypeSize(61), 12u);
    EXPECT_EQ(CDirectoryEntry::GetTypeSize(100), 0u);
    // The type is a number read from files, so even the largest 32-bit value must give size 0 and
    // not index past a table.
    EXPECT_EQ(CDirectoryEntry::GetTypeSize(0xFFFFFFFFu), 0u);
}

// SetData is given count 0 for text and takes the length from the string itself. "abc" plus its
// terminator is 4 bytes and still fits in the entry; "abcd" makes 5 and moves out of line. A null
// string succeeds without clearing the old text, unlike the UINT8 entry above.
TEST(DirectoryEntry, TextCountIncludesTheTerminator)
{
    EntryPtr s(CDirectoryEntry::NewDirectoryEntry(1, TDFF_TYPE_STR));
    ASSERT_EQ(s->SetData("abc", 0), 0u);
    EXPECT_EQ(s->GetCount(), 4u);
    EXPECT_FALSE(s->IsOffset());
    ASSERT_EQ(s->SetData("abcd", 0), 0u);
    EXPECT_EQ(s->GetCount(), 5u);
    EXPECT_TRUE(s->IsOffset());
    EXPECT_EQ(s->SetData(nullptr, 0), 0u);
    EXPECT_EQ(s->GetCount(), 5u); // nothing changes
    char out[5];
    ASSERT_EQ(s->GetData(out, 5), 0u);
    EXPECT_STREQ(out, "abcd");
}

// An empty directory counts 4 bytes, its entry count alone. One entry adds 16 bytes and its ten
// out-of-line bytes follow, so 4 + 16 + 10 = 30. GetData therefore takes its buffer size in bytes
// for this type, and SetData rebuilds the directory from the same bytes.
TEST(DirectoryEntry, NestedDirectoryCountIsItsByteSize)
{
    EntryPtr e(CDirectoryEntry::NewDirectoryEntry(1, TDFF_TYPE_OFFSET));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->GetCount(), 4u);
    uint32_t size = 0, count = 0;
    EXPECT_EQ(e->GetSize(&size, &count), TDFF_ERR_NOTSUPPORT);
    auto* dir = static_cast<CDirectoryEntryOFFSET*>(e.get())->GetDirectory();
    const int32_t p[] = {2, -1};
    const uint8_t ten[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    ASSERT_EQ(dir->SetValue(p, TDFF_TYPE_UNDEFINE, 10, ten), 0u);
    EXPECT_EQ(e->GetCount(), 30u);
    std::vector<uint8_t> bytes(30);
    EXPECT_EQ(e->GetData(bytes.data(), 29), TDFF_ERR_INSUFFICENT_BUFFER);
    ASSERT_EQ(e->GetData(bytes.data(), 30), 0u);
    // a stand-alone little-endian directory with offsets from its own start
    std::vector<uint8_t> expected = {1, 0, 0, 0, 2, 0, 0, 0, 99, 0, 0, 0, 10, 0, 0, 0, 20, 0, 0, 0};
    // The data offset 20 in the entry is 4 + 16, the first byte behind the only entry.
    expected.insert(expected.end(), ten, ten + 10);
    EXPECT_EQ(bytes, expected);

    EntryPtr copy(CDirectoryEntry::NewDirectoryEntry(1, TDFF_TYPE_OFFSET));
    ASSERT_EQ(copy->SetData(bytes.data(), 30), 0u);
    EXPECT_EQ(copy->GetCount(), 30u);
    EXPECT_EQ(copy->GetData(nullptr, 30), TDFF_ERR_PARAM);
}

// SetInfo only sizes the buffer (3 * 2 = 6 bytes); the caller fills it through GetValuePtr. Copies
// are taken by constructor and by assignment before the source is reset, so a shared buffer would
// show up as lost bytes in b or c.
TEST(EntryData, CopiesOwnTheirBytes)
{
    CEntryData a;
    EXPECT_EQ(a.m_ulType, 99u);
    EXPECT_EQ(a.GetValue(nullptr, 0), 0u);
    ASSERT_EQ(a.SetInfo(5, TDFF_TYPE_UINT16, 3), 0u);
    EXPECT_EQ(a.GetByteSize(), 6u);
    const uint16_t v[3] = {7, 8, 9};
    std::memcpy(a.GetValuePtr(), v, 6);
    CEntryData b(a);
    CEntryData c;
    c = a;
    a.SetInfo(0, TDFF_TYPE_UINT8, 0);
    EXPECT_EQ(a.GetValuePtr(), nullptr);
    for (CEntryData* x : {&b, &c}) {
        uint16_t out[3] = {};
        EXPECT_EQ(x->GetValue(out, 2), TDFF_ERR_INSUFFICENT_BUFFER);
        ASSERT_EQ(x->GetValue(out, 3), 0u);
        EXPECT_EQ(std::memcmp(out, v, 6), 0);
        EXPECT_EQ(x->m_lTag, 5);
    }
    // Going through a reference keeps the self-assignment from being written out plainly, which
    // compilers may warn about.
    CEntryData& same = c;
    c = same; // assignment to itself keeps the bytes
    EXPECT_EQ(c.GetByteSize(), 6u);
    // a size that cannot be allocated leaves the snapshot as it was
    EXPECT_EQ(c.SetInfo(1, TDFF_TYPE_DATE, 0xFFFFFFFFu), TDFF_ERR_ALLOC_MEM);
    // The refused request was 0xFFFFFFFF * 12 bytes, about 48 GiB; computed in 32 bits it would
    // wrap. The old count of 3 must survive the failure.
    EXPECT_EQ(c.m_ulCount, 3u);
}

} // namespace
