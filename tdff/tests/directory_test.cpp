// Directory queries and edits on both directory kinds: paths, entry points, merging, moving, sorting.
#include "TdffBytes.h"
#include "TestFiles.h"
#include "tdff/TdffData.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Checks CTdffData and its directory, loaded read-only or as an editable tree, by querying and
// editing entries through paths of tags. A path is an int32_t array ended by -1, so this lone
// terminator names the starting directory: the root, or the one an ENTRY_POINT stands for. The
// read-only kind answers from the stored image or file and refuses edits, while the editable kind
// merges repeated tags as it loads and lets its tree change. Tests start from hand-made bytes or
// the empty image and read the outcome back with GetValue or Tags.
const int32_t kRoot[] = {-1};

// Lists a directory's tags in stored order, asking for the count and then for each index. The path
// comes by value and without its terminator, so {} means the root.
std::vector<int32_t> Tags(CTdffData& doc, std::vector<int32_t> path)
{
    path.push_back(-1);
    std::vector<int32_t> tags;
    uint32_t n = 0;
    // No test expects a tag of -99, so a failed count query cannot pass for an empty directory.
    if (doc.GetEntryCount(path.data(), &n, nullptr) != 0)
        return {-99};
    for (uint32_t i = 0; i < n; ++i) {
        int32_t t = 0;
        doc.EnumTag(path.data(), int32_t(i), &t, nullptr, nullptr, nullptr);
        tags.push_back(t);
    }
    return tags;
}

// The last argument 1 asks for the editable kind; on a read-only document the later edits would
// give TDFF_ERR_NOTSUPPORT. A failed ASSERT leaves only this helper, not the test that called it.
void NewDoc(CTdffData& doc)
{
    ASSERT_EQ(doc.Load(CTdffData::EmptyImage(), CTdffData::kEmptyImageSize, 1), 0u);
}

void SetU32(CTdffData& doc, std::vector<int32_t> path, uint32_t v)
{
    path.push_back(-1);
    ASSERT_EQ(doc.SetValue(path.data(), TDFF_TYPE_UINT32, 1, &v), 0u);
}

// Root {1 DIR {2 U32 20, 3 DIR {4 U32 40}}, 5 U16[3], 6 U32 60, 6 U32 61 (repeat), 7 U32 70}: entries of
// type 5 and a repeated tag, big-endian, laid out by hand.
std::vector<uint8_t> QueryImage()
{
    TdffBytes b(true);
    b.Header().U32(5);
    // Offsets count from the start of the directory that holds the entry, not from the start of
    // the file: 84 is the count word plus five 16-byte entries and lands at file byte 28 + 84 =
    // 112. One more root entry would move it by 16.
    const uint32_t t = 4 + 5 * 16;  // 84
    b.Entry(1, 71, 4 + 32 + 20, t); // nested at 84, 56 bytes
    b.Entry(5, 3, 3, t + 56);       // 6 bytes at 140
    b.Entry(6, 5, 1, 60);
    b.Entry(6, 5, 1, 61);
    b.Entry(7, 5, 1, 70);
    b.U32(2).Entry(2, 5, 1, 20).Entry(3, 71, 20, 36); // dir 1 at 84
    b.U32(1).Entry(4, 5, 1, 40);                      // dir 1/3 at 120
    b.U16(10).U16(11).U16(12);
    return b.Data();
}

// The parameter is the last argument of Load: 0 for the read-only reader, 1 for the editable tree.
class QueryTest : public ::testing::TestWithParam<int32_t>
{
};

TEST_P(QueryTest, PathsAndEntryPointsAgreeOnBothKinds)
{
    std::vector<uint8_t> image = QueryImage();
    CTdffData doc;
    ASSERT_EQ(doc.Load(image.data(), uint32_t(image.size()), GetParam()), 0u);
    const bool editable = GetParam() == 1;

    uint32_t n = 0;
    ASSERT_EQ(doc.GetEntryCount(kRoot, &n, nullptr), 0u);
    EXPECT_EQ(n, editable ? 4u : 5u); // the editable tree merges the repeated tag
    uint32_t type = 0, count = 0, v = 0;
    const int32_t six[] = {6, -1};
    ASSERT_EQ(doc.GetValue(six, &type, &count, &v, 1, nullptr), 0u);
    EXPECT_EQ(v, editable ? 61u : 60u); // first match reads; loading keeps the later value

    struct Case
    {
        std::vector<int32_t> path;
        TDFF_ERR_CODE code;
        uint32_t value;
    } cases[] = {
        {{1, 2, -1}, 0, 20},
        {{1, 3, 4, -1}, 0, 40},
        {{7, -1}, 0, 70},
        {{1, 9, -1}, TDFF_ERR_NOTSUPPORT, 0}, // missing tag
        {{9, 2, -1}, TDFF_ERR_NOTSUPPORT, 0},
        {{7, 2, -1}, TDFF_ERR_PARAM, 0}, // through a non-directory
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path[0] * 100 + c.path[1]);
        // Cleared in each round because a failing query must leave the output alone; otherwise the
        // 70 read by the third row would still be there in the fourth.
        v = 0;
        EXPECT_EQ(doc.GetValue(c.path.data(), &type, &count, &v, 1, nullptr), c.code);
        EXPECT_EQ(v, c.value);
    }

    // size query, then short and exact buffers
    const int32_t five[] = {5, -1};
    uint16_t u16[3] = {};
    // A null buffer turns the call into a size query: the error code is the expected answer, and
    // type and count are filled in all the same.
    EXPECT_EQ(doc.GetValue(five, &type, &count, nullptr, 0, nullptr), TDFF_ERR_INSUFFICENT_BUFFER);
    EXPECT_EQ(type, 3u);
    EXPECT_EQ(count, 3u);
    // The capacity is in elements, not bytes: 2 is too small for three 16-bit numbers and 3 is
    // exact.
    EXPECT_EQ(doc.GetValue(five, &type, &count, u16, 2, nullptr), TDFF_ERR_INSUFFICENT_BUFFER);
    ASSERT_EQ(doc.GetValue(five, &type, &count, u16, 3, nullptr), 0u);
    EXPECT_EQ(u16[2], 12);

    // an entry point for {1} makes {3, 4} mean {1, 3, 4}
    ENTRY_POINT point;
    const int32_t one[] = {1, -1};
    ASSERT_EQ(doc.GetEntryPoint(one, &point), 0u);
    const int32_t rel[] = {3, 4, -1};
    v = 0;
    ASSERT_EQ(doc.GetValue(rel, &type, &count, &v, 1, &point), 0u);
    EXPECT_EQ(v, 40u);
    ASSERT_EQ(doc.GetEntryCount(kRoot, &n, &point), 0u);
    EXPECT_EQ(n, 2u);
    int32_t tag = 0;
    ASSERT_EQ(doc.EnumTag(kRoot, 1, &tag, &type, &count, &point), 0u);
    EXPECT_EQ(tag, 3);
    EXPECT_EQ(count, 20u);
    EXPECT_EQ(doc.EnumTag(kRoot, 2, &tag, &type, &count, &point), TDFF_ERR_NOTSUPPORT);
    const int32_t seven[] = {7, -1};
    EXPECT_EQ(doc.EnumTag(seven, 0, &tag, &type, &count, nullptr), TDFF_ERR_PARAM);
    EXPECT_EQ(doc.GetEntryPoint(seven, &point), TDFF_ERR_PARAM);

    // a nested directory by value: its bytes as stored (big-endian here) from the read-only reader,
    // serialised little-endian from the editable tree
    const int32_t sub[] = {1, 3, -1};
    std::vector<uint8_t> raw(20, 0xEE);
    // Type 71 has an element size of 1, so count and capacity are bytes here: 4 for the count word
    // plus 16 for one entry.
    ASSERT_EQ(doc.GetValue(sub, &type, &count, raw.data(), 20, nullptr), 0u);
    EXPECT_EQ(type, 71u);
    EXPECT_EQ(count, 20u);
    EXPECT_EQ(raw, editable ? TdffBytes().U32(1).Entry(4, 5, 1, 40).Data()
                            : TdffBytes(true).U32(1).Entry(4, 5, 1, 40).Data());

    // whole directories come only from the read-only reader
    std::vector<CEntryData> all(9);
    if (editable) {
        EXPECT_EQ(doc.GetValueAll(one, all, nullptr), TDFF_ERR_NOTSUPPORT);
    } else {
        ASSERT_EQ(doc.GetValueAll(one, all, nullptr), 0u);
        // The vector came in with nine elements, so a size of 2 shows that the call replaces the
        // contents rather than appending.
        ASSERT_EQ(all.size(), 2u);
        EXPECT_EQ(all[0].m_lTag, 2);
        EXPECT_EQ(*reinterpret_cast<uint32_t*>(all[0].GetValuePtr()), 20u);
        EXPECT_EQ(all[1].m_ulType, 71u);
        EXPECT_EQ(all[1].GetByteSize(), 20u);            // the nested directory's bytes as stored
        ASSERT_EQ(doc.GetValueAll(0, all, nullptr), 0u); // by index: entry 0 of the root
        EXPECT_EQ(all.size(), 2u);
        EXPECT_EQ(doc.GetValueAll(5, all, nullptr), TDFF_ERR_PARAM);
        EXPECT_EQ(doc.GetValueAll(2, all, nullptr), TDFF_ERR_PARAM); // not a directory
    }
}

INSTANTIATE_TEST_SUITE_P(Kind, QueryTest, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 1 ? "Editable" : "ReadOnly"; });

TEST(ReadOnlyDirectory, RefusesEditsAndOutlivesTheCallersBuffer)
{
    std::vector<uint8_t> image = QueryImage();
    CTdffData doc;
    ASSERT_EQ(doc.Load(image.data(), uint32_t(image.size()), 0), 0u);
    image.assign(image.size(), 0xFF); // the document holds its own copy
    const int32_t p[] = {1, 2, -1};
    uint32_t type = 0, count = 0, v = 0;
    ASSERT_EQ(doc.GetValue(p, &type, &count, &v, 1, nullptr), 0u);
    EXPECT_EQ(v, 20u);
    EXPECT_EQ(doc.SetValue(p, TDFF_TYPE_UINT32, 1, &v), TDFF_ERR_NOTSUPPORT);
    CDirectoryEntry* e = nullptr;
    EXPECT_EQ(doc.GetDirectoryEntry(p, &e), TDFF_ERR_NOTSUPPORT);
    uint32_t needed = 0;
    EXPECT_EQ(doc.Save(nullptr, 0, &needed, 0), TDFF_ERR_NOTSUPPORT);
    CDataFileDirectory* dir = doc.GetDirectory();
    EXPECT_EQ(dir->DeleteDirectoryEntry(p), TDFF_ERR_NOTSUPPORT);
    EXPECT_EQ(dir->MoveDirectoryEntry(kRoot, 0, 1), TDFF_ERR_NOTSUPPORT);
    EXPECT_EQ(dir->SortDirectoryEntry(kRoot, 0), TDFF_ERR_NOTSUPPORT);
    EXPECT_EQ(dir->GetSize(&needed), TDFF_ERR_NOTSUPPORT);

    CTdffData empty;
    EXPECT_EQ(empty.GetValue(p, &type, &count, &v, 1, nullptr), TDFF_ERR_NOTSUPPORT);
    EXPECT_EQ(empty.GetEntryCount(kRoot, &count, nullptr), TDFF_ERR_NOTSUPPORT);
}

TEST(ReadOnlyDirectory, FileModeSeesTheFileAsItIsAtEachQuery)
{
    lwtest::TempDir dir;
    std::string path = dir.File("q.tdf");
    ASSERT_TRUE(WriteFileBytes(path, QueryImage()));
    CTdffData doc;
    ASSERT_EQ(doc.Load(path.c_str(), 0), 0u);
    uint32_t n = 0;
    ASSERT_EQ(doc.GetEntryCount(kRoot, &n, nullptr), 0u);
    EXPECT_EQ(n, 5u);
    // On POSIX an open file stays readable after its name is removed, so the failure that follows
    // shows that the query opens the file anew.
    std::remove(path.c_str());
    EXPECT_EQ(doc.GetEntryCount(kRoot, &n, nullptr), TDFF_ERR_FILE_OPEN);
    EXPECT_EQ(doc.Load(path.c_str(), 0), TDFF_ERR_FILE_OPEN);
}

TEST(EditableDirectory, SetValueBuildsNestedDirectories)
{
    CTdffData doc;
    NewDoc(doc);
    SetU32(doc, {1, 2}, 5);
    uint32_t size = 0;
    ASSERT_EQ(doc.GetDirectory()->GetSize(&size), 0u);
    // The root and the nested directory take 4 + 16 bytes each, with the number held inside its
    // entry; the 28-byte header is not counted.
    EXPECT_EQ(size, 40u);
    // type 71 by value: the subtree's little-endian bytes, its size as count
    const int32_t one[] = {1, -1};
    uint32_t type = 0, count = 0;
    EXPECT_EQ(doc.GetValue(one, &type, &count, nullptr, 0, nullptr), TDFF_ERR_INSUFFICENT_BUFFER);
    EXPECT_EQ(type, 71u);
    EXPECT_EQ(count, 20u);
    // another type on an existing entry is refused and changes nothing
    const int32_t p[] = {1, 2, -1};
    const uint16_t h = 3;
    EXPECT_EQ(doc.SetValue(p, TDFF_TYPE_UINT16, 1, &h), TDFF_ERR_PARAM);
    // a failing SetValue leaves none of the directories it created
    const int32_t deep[] = {8, 9, 10, -1};
    // 7 is not a type code, so entry 10 cannot be made. Directories 8 and 9, needed on the way to
    // it, have to go again, or the root would list 8 beside 1.
    EXPECT_EQ(doc.SetValue(deep, 7, 1, &h), TDFF_ERR_UNKNOWN);
    EXPECT_EQ(Tags(doc, {}), (std::vector<int32_t>{1}));
    const int32_t through[] = {1, 2, 3, -1};
    EXPECT_EQ(doc.SetValue(through, TDFF_TYPE_UINT16, 1, &h), TDFF_ERR_PARAM);
    EXPECT_EQ(doc.SetValue(kRoot, TDFF_TYPE_UINT16, 1, &h), TDFF_ERR_PARAM);
    EXPECT_EQ(doc.SetValue(p, TDFF_TYPE_UINT32, 1, nullptr), TDFF_ERR_PARAM);
}

TEST(EditableDirectory, MoveSortAndDelete)
{
    CTdffData doc;
    NewDoc(doc);
    for (int32_t t : {1, 2, 3})
        SetU32(doc, {t}, uint32_t(t));
    CDataFileDirectory* dir = doc.GetDirectory();
    // The target is the index the entry ends up at, counted after it has been taken out: {1, 2, 3}
    // becomes {2, 3, 1}. Index 3 is out of range for both arguments, but a bad target and a bad
    // source give different codes.
    ASSERT_EQ(dir->MoveDirectoryEntry(kRoot, 0, 2), 0u);
    EXPECT_EQ(Tags(doc, {}), (std::vector<int32_t>{2, 3, 1}));
    EXPECT_EQ(dir->MoveDirectoryEntry(kRoot, 0, 3), TDFF_ERR_PARAM);
    EXPECT_EQ(dir->MoveDirectoryEntry(kRoot, 3, 0), TDFF_ERR_UNKNOWN);

    CTdffData s;
    NewDoc(s);
    // Tags compare as signed numbers; taken as unsigned, -5 would be 0xFFFFFFFB and sort last.
    for (int32_t t : {0x40000005, -5, 3})
        SetU32(s, {9, t}, 0);
    // Added after 9, so the root starts as {9, 1} and sorting it has something to change.
    SetU32(s, {1}, 0);
    const int32_t nine[] = {9, -1};
    ASSERT_EQ(s.GetDirectory()->SortDirectoryEntry(nine, 0), 0u);
    EXPECT_EQ(Tags(s, {9}), (std::vector<int32_t>{-5, 3, 0x40000005}));
    ASSERT_EQ(s.GetDirectory()->SortDirectoryEntry(nine, 1), 0u);
    EXPECT_EQ(Tags(s, {9}), (std::vector<int32_t>{0x40000005, 3, -5}));
    ASSERT_EQ(s.GetDirectory()->SortDirectoryEntry(kRoot, 0), 0u); // nested directories keep their order
    EXPECT_EQ(Tags(s, {}), (std::vector<int32_t>{1, 9}));
    EXPECT_EQ(Tags(s, {9}), (std::vector<int32_t>{0x40000005, 3, -5}));

    const int32_t three[] = {9, 3, -1};
    ASSERT_EQ(s.GetDirectory()->DeleteDirectoryEntry(three), 0u);
    EXPECT_EQ(Tags(s, {9}), (std::vector<int32_t>{0x40000005, -5}));
    EXPECT_EQ(s.GetDirectory()->DeleteDirectoryEntry(three), TDFF_ERR_NOTSUPPORT);
    EXPECT_EQ(s.GetDirectory()->DeleteDirectoryEntry(kRoot), TDFF_ERR_PARAM);
}

TEST(EditableDirectory, CopiedSubtreeIsIndependent)
{
    CTdffData src;
    NewDoc(src);
    SetU32(src, {1, 2}, 22);
    SetU32(src, {1, 3, 4}, 44);
    CDirectoryEntry* sub = nullptr;
    const int32_t one[] = {1, -1};
    // sub points into the source's own tree and is not the test's to free, so its last use comes
    // before the entry is deleted below.
    ASSERT_EQ(src.GetDirectoryEntry(one, &sub), 0u);

    CTdffData dst;
    NewDoc(dst);
    SetU32(dst, {1, 5}, 55); // the copy merges into an existing directory entry
    const int32_t into[] = {7, -1};
    // The path names the directory that receives the copy, and the copy keeps its own tag: it ends
    // up at {7, 1}, with 7 created on the way.
    ASSERT_EQ(dst.GetDirectory()->SetDirectoryEntry(into, sub), 0u);
    ASSERT_EQ(dst.GetDirectory()->SetDirectoryEntry(kRoot, sub), 0u);
    ASSERT_EQ(src.GetDirectory()->DeleteDirectoryEntry(one), 0u);

    uint32_t type = 0, count = 0, v = 0;
    const int32_t a[] = {7, 1, 3, 4, -1};
    ASSERT_EQ(dst.GetValue(a, &type, &count, &v, 1, nullptr), 0u);
    EXPECT_EQ(v, 44u);
    // In a merge the entry already there stays first, and the new ones follow in source order.
    EXPECT_EQ(Tags(dst, {1}), (std::vector<int32_t>{5, 2, 3}));

    // a copy onto an entry of another type gets enough bytes for the target's element size
    CTdffData mix;
    NewDoc(mix);
    SetU32(mix, {2}, 0xFFFFFFFF);
    std::unique_ptr<CDirectoryEntry> small(CDirectoryEntry::NewDirectoryEntry(2, TDFF_TYPE_UINT8));
    const uint8_t byte = 0x12;
    ASSERT_EQ(small->SetData(&byte, 1), 0u);
    // Unlike SetValue, which refuses a different type, this keeps the target's UINT32 and widens
    // the single byte with zeros: 0xFFFFFFFF becomes 0x00000012. Taking four bytes straight from
    // the one-byte source would run past its data.
    ASSERT_EQ(mix.GetDirectory()->SetDirectoryEntry(kRoot, small.get()), 0u);
    const int32_t two[] = {2, -1};
    ASSERT_EQ(mix.GetValue(two, &type, &count, &v, 1, nullptr), 0u);
    EXPECT_EQ(type, 5u);
    EXPECT_EQ(v, 0x12u);
}

TEST(EditableDirectory, RepeatedTagsOfAnotherTypeTakeTheLaterEntry)
{
    // tag 7 as UINT32 then as UINT8[6]: the later entry replaces the earlier one in its place
    std::vector<uint8_t> image = TdffBytes()
                                     .Header()
                                     .U32(3)
                                     .Entry(7, 5, 1, 0x01020304)
                                     .Entry(8, 5, 1, 8)
                                     .Entry(7, 1, 6, 52)
                                     .Bytes({1, 2, 3, 4, 5, 6})
                                     .Data();
    // Six bytes do not fit the 4-byte value field, so they follow the entry table, at 4 + 3 * 16 =
    // 52.
    CTdffData doc;
    ASSERT_EQ(doc.Load(image.data(), uint32_t(image.size()), 1), 0u);
    // Tag 7 stays in front; appending the replacement instead would give {8, 7}.
    EXPECT_EQ(Tags(doc, {}), (std::vector<int32_t>{7, 8}));
    uint8_t out[6] = {};
    uint32_t type = 0, count = 0;
    const int32_t seven[] = {7, -1};
    ASSERT_EQ(doc.GetValue(seven, &type, &count, out, 6, nullptr), 0u);
    EXPECT_EQ(type, 1u);
    EXPECT_EQ(out[5], 6);
}

} // namespace
