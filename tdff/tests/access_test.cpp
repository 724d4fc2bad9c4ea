// Byte access: byte-order conversion, text complement, typed-value checks, memory and file bounds.
#include "TdffBytes.h"
#include "TestFiles.h"
#include "tdff/TdffAccess.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Drives CTdffAccess over memory buffers and files, comparing the raw bytes, the values read back
// or the returned codes. Each handle keeps its own position, which successful transfers advance,
// so consecutive calls walk through the data and a test seeks when it needs a fixed start.
// AccessPtr ends a handle through CTdffAccess::Close, and the buffer or folder is declared before
// it, so the handle closes before its storage goes away.
struct AccessDeleter
{
    void operator()(CTdffAccess* a) const { CTdffAccess::Close(a); }
};
using AccessPtr = std::unique_ptr<CTdffAccess, AccessDeleter>;

// 258 is 0x0102, so its two low bytes differ and the layout shows in the buffer. Only the 0x1111
// row expects the high byte first; 0, 0x4949 and 0x2222 all expect the low byte first.
TEST(TdffAccess, ByteOrderWordSelectsNumberLayout)
{
    struct Case
    {
        uint16_t word;
        std::vector<uint8_t> u32;
        std::vector<uint8_t> u16;
    } cases[] = {
        {0x1111, {0x00, 0x00, 0x01, 0x02}, {0x01, 0x02}},
        {0x0000, {0x02, 0x01, 0x00, 0x00}, {0x02, 0x01}},
        {0x4949, {0x02, 0x01, 0x00, 0x00}, {0x02, 0x01}},
        {0x2222, {0x02, 0x01, 0x00, 0x00}, {0x02, 0x01}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        // Four bytes for the 32-bit number and two for the 16-bit one; with the 0xCC fill, a byte
        // left unwritten shows up in the comparison.
        std::vector<uint8_t> buf(6, 0xCC);
        AccessPtr a(CTdffAccess::Open(buf.data(), 6, 7, c.word));
        const uint32_t v32 = 258;
        const uint16_t v16 = 258;
        ASSERT_EQ(a->WriteInt32(&v32, 1), 0u);
        ASSERT_EQ(a->WriteInt16(&v16, 1), 0u);
        std::vector<uint8_t> expected = c.u32;
        expected.insert(expected.end(), c.u16.begin(), c.u16.end());
        EXPECT_EQ(buf, expected);

        AccessPtr r(CTdffAccess::Open(buf.data(), 6, 6, c.word));
        uint32_t back32 = 0;
        uint16_t back16 = 0;
        ASSERT_EQ(r->ReadInt32(&back32, 1), 0u);
        ASSERT_EQ(r->ReadInt16(&back16, 1), 0u);
        EXPECT_EQ(back32, 258u);
        EXPECT_EQ(back16, 258u);
    }
}

// Storing flips the bits of each byte but the last: 'A' 0x41 becomes 0xBE, 'B' 0x42 becomes 0xBD,
// and the terminator, which the length of 3 includes, stays 0x00.
TEST(TdffAccess, TextIsStoredComplementedExceptTheLastByte)
{
    std::vector<uint8_t> buf(3, 0);
    AccessPtr w(CTdffAccess::Open(buf.data(), 3, 7, 0));
    ASSERT_EQ(w->WriteStr("AB", 3), 0u);
    EXPECT_EQ(buf, (std::vector<uint8_t>{0xBE, 0xBD, 0x00}));

    // A last byte of 0x41 instead of zero shows that reading neither complements nor clears it, so
    // the result is terminated only if the stored text was.
    std::vector<uint8_t> stored = {0xBE, 0xBD, 0x41};
    AccessPtr r(CTdffAccess::Open(stored.data(), 3, 6, 0));
    char text[3];
    ASSERT_EQ(r->ReadStr(text, 3), 0u);
    EXPECT_EQ(text[0], 'A');
    EXPECT_EQ(text[1], 'B');
    EXPECT_EQ(text[2], 0x41); // the stored last byte is returned as it is
}

TEST(TdffAccess, ValueTransfersCheckCountTypeAndBuffer)
{
    std::vector<uint8_t> buf(64, 0);
    AccessPtr a(CTdffAccess::Open(buf.data(), 64, 6, 0));
    uint8_t out[64];
    struct Case
    {
        void* buffer;
        uint32_t type;
        uint32_t count;
        TDFF_ERR_CODE expected;
    } cases[] = {
        {nullptr, 7, 0, 0},              // count 0: success before any check
        {nullptr, 5, 1, TDFF_ERR_PARAM}, // null buffer
        {out, 0, 1, TDFF_ERR_PARAM},     // type 0
        {out, 7, 1, TDFF_ERR_PARAM},     // not a type code
        {out, 100, 1, TDFF_ERR_PARAM},   // past the table
        {out, 61, 2, TDFF_ERR_PARAM},    // dates transfer one at a time
        {out, 61, 1, 0},
        {out, 25, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " count " << c.count);
        ASSERT_EQ(a->Seek(0), 0u);
        EXPECT_EQ(a->ReadValue(c.buffer, c.type, c.count), c.expected);
        ASSERT_EQ(a->Seek(0), 0u);
        std::vector<uint8_t> wbuf(64, 0);
        AccessPtr w(CTdffAccess::Open(wbuf.data(), 64, 7, 0));
        EXPECT_EQ(w->WriteValue(c.buffer, c.type, c.count), c.expected);
    }
}

TEST(TdffAccess, MemoryAccessStaysInsideItsBuffer)
{
    std::vector<uint8_t> buf(28, 7);
    AccessPtr a(CTdffAccess::Open(buf.data(), 28, 6, 0));
    EXPECT_EQ(a->Seek(28), 0u);
    uint8_t b = 0;
    EXPECT_EQ(a->Read(&b, 1), TDFF_ERR_MEMORY_ACCESS);
    EXPECT_EQ(a->Seek(29), TDFF_ERR_MEMORY_ACCESS);
    EXPECT_EQ(a->Tell(), 28);
    ASSERT_EQ(a->Seek(26), 0u);
    uint32_t v = 0;
    EXPECT_EQ(a->ReadInt32(&v, 1), TDFF_ERR_MEMORY_ACCESS);
    EXPECT_EQ(a->Tell(), 26); // nothing moved
    // counts whose byte size passes 32 bits fail like any access past the end
    uint32_t big[2];
    // 0x40000001 numbers of 4 bytes are 2^32 + 4 bytes, and 0x80000001 rationals of 8 bytes are
    // 2^34 + 8. Cut to 32 bits these sizes would look like 4 and 8, so they must be computed
    // wider.
    EXPECT_EQ(a->ReadInt32(big, 0x40000001u), TDFF_ERR_MEMORY_ACCESS);
    EXPECT_EQ(a->ReadValue(big, 25, 0x80000001u), TDFF_ERR_MEMORY_ACCESS);
    // a zero-sized buffer gives an access that is not open
    AccessPtr none(CTdffAccess::Open(buf.data(), 0, 6, 0));
    // A zero size still yields a handle that has to be closed, while a null buffer yields none, so
    // a caller has both the pointer and IsOpen to check.
    ASSERT_NE(none, nullptr);
    EXPECT_FALSE(none->IsOpen());
    EXPECT_EQ(CTdffAccess::Open(static_cast<void*>(nullptr), 4, 6, 0), nullptr);
}

TEST(TdffAccess, FileReadAcceptsShortReadsButNotEmptyOnes)
{
    lwtest::TempDir dir;
    ASSERT_TRUE(WriteFileBytes(dir.File("short"), {1, 2, 3, 4, 5, 6}));
    AccessPtr a(CTdffAccess::Open(dir.File("short").c_str(), 6, 0));
    ASSERT_TRUE(a->IsOpen());
    ASSERT_EQ(a->Seek(4), 0u);
    uint8_t field[4] = {9, 9, 9, 9};
    // Bytes beyond the end of the file keep what the caller put there, so success does not mean
    // that the whole field was filled.
    EXPECT_EQ(a->Read(field, 4), 0u); // the file ends two bytes into the field
    EXPECT_EQ(field[0], 5);
    EXPECT_EQ(field[1], 6);
    EXPECT_EQ(field[2], 9);
    EXPECT_EQ(field[3], 9);
    ASSERT_EQ(a->Seek(6), 0u);
    EXPECT_EQ(a->Read(field, 1), TDFF_ERR_FILE_READ);
    ASSERT_EQ(a->Seek(100), 0u); // seeking past the end is allowed; reading there is not
    EXPECT_EQ(a->Read(field, 1), TDFF_ERR_FILE_READ);

    // A file that cannot be opened shows up as TDFF_ERR_FILE_OPEN from the calls made on the
    // handle, not as a null handle; a null path gives no handle.
    AccessPtr missing(CTdffAccess::Open(dir.File("missing").c_str(), 6, 0));
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->Read(field, 1), TDFF_ERR_FILE_OPEN);
    EXPECT_EQ(missing->Seek(0), TDFF_ERR_FILE_OPEN);
    EXPECT_EQ(missing->Tell(), -1);
    EXPECT_EQ(CTdffAccess::Open(static_cast<const char*>(nullptr), 6, 0), nullptr);
}

TEST(TdffAccess, ReadEntrySkipsNullFieldsWithoutMoving)
{
    std::vector<uint8_t> bytes = TdffBytes(true).Entry(-5, 3, 9, 77).Data();
    AccessPtr a(CTdffAccess::Open(bytes.data(), 16, 6, TDFF_BIG_ENDIAN));
    int32_t tag = 0;
    uint32_t type = 0, count = 0, value = 0;
    // A null field is not stepped over: after the tag alone the position is 4, not 16, and the
    // next call goes on at the type. Null for a field in the middle would shift the later ones
    // onto the wrong words.
    ASSERT_EQ(a->ReadEntry(&tag, nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(tag, -5);
    EXPECT_EQ(a->Tell(), 4);
    ASSERT_EQ(a->ReadEntry(nullptr, &type, &count, &value), 0u);
    EXPECT_EQ(type, 3u);
    EXPECT_EQ(count, 9u);
    EXPECT_EQ(value, 77u);
}

} // namespace
