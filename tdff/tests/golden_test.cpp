// Writer and reader against fixed byte images: a mistake shared by both sides cannot hide here.
#include "TdffBytes.h"
#include "TestFiles.h"
#include "tdff/TdffData.h"

#include <gtest/gtest.h>

#include "ZOD2Common/OSFile.h"

#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The sample document: root {0x40000001 STR "AB", 2 UINT16 {1, 2, 0x0102}, 4 SINT8 {-1, 5},
// 3 DIR {5 UINT32 258, 6 UINT8 0x7F}}, laid out by hand in the writer's layout.
std::vector<uint8_t> SampleImage(bool big)
{
    // Offsets in entries count from the end of the 28-byte header, not from the start of the file.
    // The root takes 4 + 4 * 16 = 68 bytes, so its out-of-line data begins at offset 68, which is
    // file byte 96.
    TdffBytes b(big);
    b.Header(28, big ? 1 : 0, big ? 0 : 1); // version 1.0: major first only in big-endian files
    b.U32(4);
    b.EntryBytes(0x40000001, 51, 3, {0xBE, 0xBD, 0x00});
    b.Entry(2, 3, 3, 68);
    b.EntryBytes(4, 2, 2, {0xFF, 0x05});
    // The three UINT16 values take 6 bytes, so the nested directory starts at 68 + 6 = 74. Its
    // count is its byte size, 4 + 2 * 16 = 36.
    b.Entry(3, 71, 36, 74);
    b.U16(1).U16(2).U16(0x0102);
    b.U32(2);
    b.Entry(5, 5, 1, 258);
    b.EntryBytes(6, 1, 1, {0x7F});
    return b.Truncate(135).Data(); // the writer never writes the last three bytes of a short value
}

// Entries keep the order in which they are set, which is why tag 4 precedes tag 3 in the image;
// reordering these calls breaks the byte comparison. Directory 3 is created on the way by the
// first path that leads through it. ASSERT macros need a void function, and a failure here returns
// only from this helper, not from the calling test.
void BuildSample(CTdffData& doc)
{
    ASSERT_EQ(doc.Load(CTdffData::EmptyImage(), CTdffData::kEmptyImageSize, 1), 0u);
    const int32_t sig[] = {0x40000001, -1};
    const int32_t arr[] = {2, -1};
    const int32_t bytes[] = {4, -1};
    const int32_t n5[] = {3, 5, -1};
    const int32_t n6[] = {3, 6, -1};
    const uint16_t u16[] = {1, 2, 0x0102};
    const int8_t s8[] = {-1, 5};
    const uint32_t v258 = 258;
    const uint8_t v7f = 0x7F;
    ASSERT_EQ(doc.SetValue(sig, TDFF_TYPE_STR, 0, "AB"), 0u);
    ASSERT_EQ(doc.SetValue(arr, TDFF_TYPE_UINT16, 3, u16), 0u);
    ASSERT_EQ(doc.SetValue(bytes, TDFF_TYPE_SINT8, 2, s8), 0u);
    ASSERT_EQ(doc.SetValue(n5, TDFF_TYPE_UINT32, 1, &v258), 0u);
    ASSERT_EQ(doc.SetValue(n6, TDFF_TYPE_UINT8, 1, &v7f), 0u);
}

// The parameter is true for big-endian and false for little-endian.
class GoldenTest : public ::testing::TestWithParam<bool>
{
};

// The same document is saved to a file and to memory. The file ends after the last byte written,
// at 135, while the memory save asks for the full layout: 28 + 68 + 6 + 36 = 138.
TEST_P(GoldenTest, WriterProducesTheExactBytes)
{
    const bool big = GetParam();
    const uint16_t word = big ? TDFF_BIG_ENDIAN : 0;
    CTdffData doc;
    BuildSample(doc);
    std::vector<uint8_t> expected = SampleImage(big);

    lwtest::TempDir dir;
    ASSERT_EQ(doc.Save(dir.File("sample.tdf").c_str(), word), 0u);
    EXPECT_EQ(ReadFileBytes(dir.File("sample.tdf")), expected);

    uint32_t needed = 0;
    EXPECT_EQ(doc.Save(nullptr, 0, &needed, word), TDFF_ERR_INSUFFICENT_BUFFER);
    EXPECT_EQ(needed, 138u);
    std::vector<uint8_t> mem(needed, 0xEE);
    // One byte less than needed is refused, so a caller cannot size the buffer from the length of
    // the saved file.
    EXPECT_EQ(doc.Save(mem.data(), needed - 1, &needed, word), TDFF_ERR_INSUFFICENT_BUFFER);
    ASSERT_EQ(doc.Save(mem.data(), needed, &needed, word), 0u);
    // Bytes the writer skips keep the buffer's contents: the reserved header bytes and the
    // unused tails of short value fields.
    std::vector<uint8_t> expectedMem = expected;
    // The three bytes behind the file's end are the unused tail of the last UINT8 field, which the
    // writer leaves alone in memory.
    expectedMem.resize(138, 0xEE);
    for (size_t i = 12; i < 28; ++i)
        expectedMem[i] = 0xEE;
    // The first entry starts at 28 + 4 = 32 and its value field at 32 + 12 = 44, so byte 47 is the
    // field's last. The third entry starts at 64, with its value field at 76 to 79.
    expectedMem[47] = 0xEE;                   // "AB" field: 3 of 4 bytes written
    expectedMem[78] = expectedMem[79] = 0xEE; // SINT8 field: 2 of 4 bytes written
    EXPECT_EQ(mem, expectedMem);
}

// The image comes from the hand-made bytes and not from the writer, and the read-only and editable
// paths must give the same answers from a file and from memory.
TEST_P(GoldenTest, ReaderDecodesTheExactBytes)
{
    const bool big = GetParam();
    std::vector<uint8_t> image = SampleImage(big);
    lwtest::TempDir dir;
    ASSERT_TRUE(WriteFileBytes(dir.File("in.tdf"), image));

    struct Source
    {
        const char* name;
        bool file;
        int32_t edit;
    };
    for (const Source& s : {Source{"file read-only", true, 0}, Source{"file editable", true, 1},
                            Source{"memory read-only", false, 0}, Source{"memory editable", false, 1}}) {
        SCOPED_TRACE(s.name);
        CTdffData doc;
        TDFF_ERR_CODE rc = s.file ? doc.Load(dir.File("in.tdf").c_str(), s.edit)
                                  : doc.Load(image.data(), uint32_t(image.size()), s.edit);
        ASSERT_EQ(rc, 0u);
        EXPECT_STREQ(doc.GetSignature(), "TDFF");
        EXPECT_EQ(doc.GetEndian(), big ? TDFF_BIG_ENDIAN : 0);
        EXPECT_EQ(doc.GetMajorVersion(), 1);
        EXPECT_EQ(doc.GetMinorVersion(), 0);

        uint32_t type = 0, count = 0;
        // Filled with ones so that the terminator must come from the reader for the string
        // comparison to hold.
        char text[3] = {1, 1, 1};
        const int32_t sig[] = {0x40000001, -1};
        ASSERT_EQ(doc.GetValue(sig, &type, &count, text, 3, nullptr), 0u);
        EXPECT_EQ(type, 51u);
        EXPECT_EQ(count, 3u);
        EXPECT_STREQ(text, "AB");

        uint16_t u16[3] = {};
        const int32_t arr[] = {2, -1};
        ASSERT_EQ(doc.GetValue(arr, &type, &count, u16, 3, nullptr), 0u);
        EXPECT_EQ(type, 3u);
        EXPECT_EQ(u16[0], 1);
        EXPECT_EQ(u16[1], 2);
        // 0x0102 has two different bytes, so a missed swap would give 0x0201.
        EXPECT_EQ(u16[2], 0x0102);

        int8_t s8[2] = {};
        const int32_t bytes[] = {4, -1};
        ASSERT_EQ(doc.GetValue(bytes, &type, &count, s8, 2, nullptr), 0u);
        EXPECT_EQ(s8[0], -1);
        EXPECT_EQ(s8[1], 5);

        uint32_t v = 0;
        const int32_t n5[] = {3, 5, -1};
        ASSERT_EQ(doc.GetValue(n5, &type, &count, &v, 1, nullptr), 0u);
        EXPECT_EQ(v, 258u);
        uint8_t b = 0;
        const int32_t n6[] = {3, 6, -1};
        ASSERT_EQ(doc.GetValue(n6, &type, &count, &b, 1, nullptr), 0u);
        EXPECT_EQ(b, 0x7F);

        uint32_t entries = 0;
        const int32_t root[] = {-1};
        ASSERT_EQ(doc.GetEntryCount(root, &entries, nullptr), 0u);
        EXPECT_EQ(entries, 4u);
        int32_t tag = 0;
        // Index 3 is the last entry in file order, not in tag order, and it has tag 3. A directory
        // reports its byte size of 36 as its count, not its two entries.
        ASSERT_EQ(doc.EnumTag(root, 3, &tag, &type, &count, nullptr), 0u);
        EXPECT_EQ(tag, 3);
        EXPECT_EQ(type, 71u);
        EXPECT_EQ(count, 36u);
    }
}

// Loading for editing must keep the entry order and the layout, or the saved bytes would move. The
// word passed to Save decides the byte order, whatever order the document was loaded in.
TEST_P(GoldenTest, EditableLoadSavesBackTheSameBytes)
{
    const bool big = GetParam();
    std::vector<uint8_t> image = SampleImage(big);
    CTdffData doc;
    ASSERT_EQ(doc.Load(image.data(), uint32_t(image.size()), 1), 0u);
    lwtest::TempDir dir;
    ASSERT_EQ(doc.Save(dir.File("again.tdf").c_str(), big ? TDFF_BIG_ENDIAN : 0), 0u);
    EXPECT_EQ(ReadFileBytes(dir.File("again.tdf")), image);
    // and across byte orders
    ASSERT_EQ(doc.Save(dir.File("other.tdf").c_str(), big ? 0 : TDFF_BIG_ENDIAN), 0u);
    EXPECT_EQ(ReadFileBytes(dir.File("other.tdf")), SampleImage(!big));
}

INSTANTIATE_TEST_SUITE_P(ByteOrder, GoldenTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "BigEndian" : "LittleEndian"; });

// Header 28, entry count 4 and one entry of 16 make 48 bytes; three unused value bytes at the end
// are not written, which leaves 45. The reader must accept such a shortened last field.
TEST(GoldenBytes, SingleByteEntryFileIs45Bytes)
{
    CTdffData doc;
    ASSERT_EQ(doc.Load(CTdffData::EmptyImage(), CTdffData::kEmptyImageSize, 1), 0u);
    const int32_t p[] = {7, -1};
    const uint8_t v = 0xAB;
    ASSERT_EQ(doc.SetValue(p, TDFF_TYPE_UINT8, 1, &v), 0u);
    lwtest::TempDir dir;
    ASSERT_EQ(doc.Save(dir.File("one.tdf").c_str(), 0), 0u);
    std::vector<uint8_t> expected =
        TdffBytes().Header().U32(1).EntryBytes(7, 1, 1, {0xAB}).Truncate(45).Data();
    std::vector<uint8_t> got = ReadFileBytes(dir.File("one.tdf"));
    EXPECT_EQ(got, expected);

    CTdffData back;
    ASSERT_EQ(back.Load(dir.File("one.tdf").c_str(), 1), 0u);
    uint32_t type = 0, count = 0;
    uint8_t b = 0;
    ASSERT_EQ(back.GetValue(p, &type, &count, &b, 1, nullptr), 0u);
    EXPECT_EQ(b, 0xAB);
}

// An empty document needs 28 + 4 = 32 bytes. The 0x5A fill shows which bytes the writer touches:
// the first 12 of the header and the zero entry count, but not bytes 12 to 27.
TEST(GoldenBytes, EmptyDocumentToMemoryLeavesReservedBytes)
{
    CTdffData doc;
    ASSERT_EQ(doc.Load(CTdffData::EmptyImage(), CTdffData::kEmptyImageSize, 1), 0u);
    uint32_t needed = 0;
    EXPECT_EQ(doc.Save(nullptr, 0, &needed, 0), TDFF_ERR_INSUFFICENT_BUFFER);
    EXPECT_EQ(needed, 32u);
    std::vector<uint8_t> mem(32, 0x5A);
    ASSERT_EQ(doc.Save(mem.data(), 32, &needed, TDFF_BIG_ENDIAN), 0u);
    std::vector<uint8_t> expected = {'T', 'D', 'F', 'F', 0x11, 0x11, 1, 0, 0, 0, 0, 28};
    expected.resize(28, 0x5A);
    expected.insert(expected.end(), {0, 0, 0, 0});
    EXPECT_EQ(mem, expected);
    // The document takes on the byte order of the save.
    EXPECT_EQ(doc.GetEndian(), TDFF_BIG_ENDIAN);
}

TEST(GoldenBytes, SaveReplacesAFileOnlyWhenComplete)
{
    CTdffData doc;
    BuildSample(doc);
    lwtest::TempDir dir;
    const std::string path = dir.File("model.tdf");
    const std::string link = dir.File("old-link.tdf");
    ASSERT_TRUE(WriteFileBytes(path, {1, 2, 3}));
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    // A second hard link keeps the old file reachable after the save. Writing in place would
    // change the bytes seen through both names; replacing the file changes only the saved name.
    ASSERT_EQ(::link(path.c_str(), link.c_str()), 0);
    ASSERT_EQ(doc.Save(path.c_str(), 0), 0u);
    EXPECT_EQ(ReadFileBytes(path), SampleImage(false));
    EXPECT_EQ(ReadFileBytes(link), (std::vector<uint8_t>{1, 2, 3})); // the old file was never written into
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file-type bits. A newly created file would get default permissions, so
    // 0640 has to be carried over from the replaced one.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path())) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 2u); // no temporary file left behind
    // a write that fails when buffered bytes reach the device is reported, not taken for success
    if (IsFile("/dev/full") == 0 && access("/dev/full", W_OK) == 0) {
        // On Linux, writes to this device fail with "no space left", but buffered output may
        // notice only when it is flushed or closed.
        EXPECT_NE(doc.Save("/dev/full", 0), 0u);
    }
    EXPECT_EQ(doc.Save(dir.File("no/such/folder.tdf").c_str(), 0), TDFF_ERR_FILE_OPEN);
}

// The image has 4 + 28 = 32 bytes, as many as an empty document, so it is not rejected for being
// too short. A failed load leaves the directory and the edit flag set; only Clear drops the
// directory, and from then on the flag alone does not allow changes.
TEST(GoldenBytes, FailedLoadKeepsItsDirectory)
{
    std::vector<uint8_t> image = TdffBytes().Raw("TDFX").Zeros(28).Data();
    CTdffData doc;
    EXPECT_EQ(doc.Load(image.data(), uint32_t(image.size()), 1), TDFF_ERR_FILE_READ);
    EXPECT_NE(doc.GetDirectory(), nullptr);
    EXPECT_EQ(doc.GetEditFlag(), 1);
    doc.Clear();
    EXPECT_EQ(doc.GetDirectory(), nullptr);
    EXPECT_EQ(doc.GetEditFlag(), 1); // the flag stays, but nothing is forwarded without a directory
    const int32_t p[] = {1, -1};
    const uint8_t v = 1;
    EXPECT_EQ(doc.SetValue(p, TDFF_TYPE_UINT8, 1, &v), TDFF_ERR_NOTSUPPORT);
}

TEST(GoldenBytes, LoadWithoutASourceIsABadArgument)
{
    const uint8_t* image = CTdffData::EmptyImage();
    for (int32_t edit : {0, 1}) {
        SCOPED_TRACE(edit);
        CTdffData doc;
        // The casts select the overload: a file path here, a memory block in the next call.
        EXPECT_EQ(doc.Load(static_cast<const char*>(nullptr), edit), TDFF_ERR_PARAM);
        EXPECT_EQ(doc.Load(static_cast<const void*>(nullptr), 4, edit), TDFF_ERR_PARAM);
        EXPECT_EQ(doc.Load(image, 0, edit), TDFF_ERR_PARAM);
        // The same object loads normally after three refused calls, so a bad argument leaves it
        // usable.
        EXPECT_EQ(doc.Load(image, CTdffData::kEmptyImageSize, edit), 0u);
    }
}

TEST(GoldenBytes, VersionBytesFollowTheByteOrder)
{
    // The same version bytes 0x01 0x02: major first only when the word says big-endian.
    for (bool big : {true, false}) {
        // Read as big-endian the version is 1.2, read as little-endian 2.1.
        std::vector<uint8_t> image = TdffBytes(big).Header(28, 0x01, 0x02).U32(0).Data();
        CTdffData doc;
        ASSERT_EQ(doc.Load(image.data(), uint32_t(image.size()), 0), 0u);
        EXPECT_EQ(doc.GetMajorVersion(), big ? 1 : 2);
        EXPECT_EQ(doc.GetMinorVersion(), big ? 2 : 1);
    }
}

TEST(GoldenBytes, RationalsAndDatesRoundTripInFileOrder)
{
    // Rationals (two 32-bit numbers each) and a date (six 16-bit numbers) are always out of line.
    const int32_t rat[] = {10, -1};
    const int32_t date[] = {11, -1};
    // The value 0x01020304 has four different bytes, so a swap done per 16-bit half, or left out,
    // cannot pass unnoticed.
    const uint32_t r[4] = {1, 2, 0x01020304, 5};
    const VALUEDATE d = {{2026, 12, 13, 8, 30, 59}};
    for (bool big : {false, true}) {
        CTdffData doc;
        ASSERT_EQ(doc.Load(CTdffData::EmptyImage(), CTdffData::kEmptyImageSize, 1), 0u);
        ASSERT_EQ(doc.SetValue(rat, TDFF_TYPE_SRATIONAL32, 2, r), 0u);
        ASSERT_EQ(doc.SetValue(date, TDFF_TYPE_DATE, 1, &d), 0u);
        uint32_t needed = 0;
        // The size does not depend on the byte order, so one query with word 0 serves both saves.
        doc.Save(nullptr, 0, &needed, 0);
        std::vector<uint8_t> mem(needed, 0);
        ASSERT_EQ(doc.Save(mem.data(), needed, &needed, big ? TDFF_BIG_ENDIAN : 0), 0u);
        TdffBytes e(big);
        // Two entries end at 4 + 2 * 16 = 36, where the rationals start; they take 2 * 8 = 16
        // bytes, which puts the date at 52. The last value is out of line, so no bytes are cut
        // from the end.
        e.Header(28, big ? 1 : 0, big ? 0 : 1).U32(2).Entry(10, 26, 2, 36).Entry(11, 61, 1, 52);
        e.U32(1).U32(2).U32(0x01020304).U32(5);
        // The date is swapped as six separate 16-bit numbers, not as one 12-byte block.
        for (uint16_t v : d.usValue)
            e.U16(v);
        EXPECT_EQ(mem, e.Data());

        CTdffData back;
        ASSERT_EQ(back.Load(mem.data(), needed, 0), 0u);
        uint32_t type = 0, count = 0, rr[4] = {};
        VALUEDATE dd = {};
        ASSERT_EQ(back.GetValue(rat, &type, &count, rr, 2, nullptr), 0u);
        EXPECT_EQ(std::memcmp(rr, r, sizeof r), 0);
        ASSERT_EQ(back.GetValue(date, &type, &count, &dd, 1, nullptr), 0u);
        EXPECT_EQ(std::memcmp(&dd, &d, sizeof d), 0);
    }
}

} // namespace
