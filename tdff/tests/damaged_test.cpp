// Damaged files: every one gives its TDFF code from both directory kinds, from memory and from a file,
// never a crash, a hang, an over-read or an allocation sized by a damaged count.
#include "TdffBytes.h"
#include "TestFiles.h"
#include "tdff/DirectoryEntry.h"
#include "tdff/TdffData.h"

#include <gtest/gtest.h>

namespace {

constexpr TDFF_ERR_CODE OK = 0;
constexpr TDFF_ERR_CODE READ = TDFF_ERR_FILE_READ;
constexpr TDFF_ERR_CODE MEM = TDFF_ERR_MEMORY_ACCESS;
constexpr TDFF_ERR_CODE UNK = TDFF_ERR_UNKNOWN;
constexpr TDFF_ERR_CODE PARAM = TDFF_ERR_PARAM;
constexpr TDFF_ERR_CODE ALLOC = TDFF_ERR_ALLOC_MEM;
constexpr TDFF_ERR_CODE NOTS = TDFF_ERR_NOTSUPPORT;
constexpr TDFF_ERR_CODE SMALL = TDFF_ERR_INSUFFICENT_BUFFER;

// Root with one entry; the value area starts at 48.
TdffBytes OneEntry(uint32_t type, uint32_t count, uint32_t value, bool big = false)
{
    TdffBytes b(big);
    b.Header().U32(1).Entry(1, type, count, value);
    return b;
}

// A chain of nested directories, each holding the next at offset 20.
TdffBytes Chain(int depth)
{
    TdffBytes b;
    b.Header();
    for (int i = 0; i < depth; ++i)
        b.U32(1).Entry(1, 71, 4 + 20 * uint32_t(depth - i - 1), 20);
    return b.U32(0);
}

// Directories whose two entries both lead to the same next directory: a small file whose tree doubles
// at every level.
TdffBytes Doubling(int levels)
{
    TdffBytes b;
    b.Header();
    for (int i = 0; i < levels; ++i)
        b.U32(2).Entry(1, 71, 36, 36).Entry(2, 71, 36, 36);
    return b.U32(1).Entry(9, 5, 1, 9);
}

struct Case
{
    const char* name;
    std::vector<uint8_t> bytes;
    TDFF_ERR_CODE memoryEdit;  // editable load from memory
    TDFF_ERR_CODE fileEdit;    // editable load from a file
    TDFF_ERR_CODE readLoad;    // read-only load (memory)
    std::vector<int32_t> path; // entry read by the read-only document
    TDFF_ERR_CODE readValue;   // its GetValue with a 64-element buffer (a value past the end is no count)
    TDFF_ERR_CODE readAll;     // GetValueAll of the entry's directory
};

std::vector<Case> Cases()
{
    std::vector<Case> c;
    c.push_back(
        {"wrong magic", TdffBytes().Raw("TDFX").Zeros(28).Data(), READ, READ, READ, {1, -1}, NOTS, MEM});
    c.push_back({"truncated signature", TdffBytes().Raw("TD").Data(), MEM, READ, MEM, {1, -1}, MEM, MEM});
    c.push_back({"header ends in the root offset",
                 TdffBytes().Header().Truncate(10).Data(),
                 MEM,
                 READ,
                 MEM,
                 {1, -1},
                 MEM,
                 MEM});
    c.push_back({"root offset past the end",
                 TdffBytes().Header(1000).U32(0).Data(),
                 UNK,
                 READ,
                 UNK,
                 {1, -1},
                 UNK,
                 UNK});
    c.push_back({"directory ends in its count",
                 TdffBytes().Header().U8(1).Data(),
                 MEM,
                 READ,
                 OK,
                 {1, -1},
                 NOTS,
                 MEM});
    c.push_back({"table shorter than its count",
                 TdffBytes().Header().U32(3).Entry(1, 5, 1, 7).Data(),
                 MEM,
                 READ,
                 OK,
                 {1, -1},
                 OK,
                 MEM});
    c.push_back({"count of entries near 2^32",
                 TdffBytes().Header().U32(0xFFFFFFFF).Entry(1, 5, 1, 7).Data(),
                 MEM,
                 READ,
                 OK,
                 {2, -1},
                 NOTS,
                 MEM});
    c.push_back({"value count past the end", OneEntry(1, 100, 20).Data(), MEM, READ, OK, {1, -1}, MEM, MEM});
    c.push_back({"value count past the end (fits buffer)",
                 OneEntry(1, 60, 20).Zeros(10).Data(),
                 MEM,
                 READ,
                 OK,
                 {1, -1},
                 MEM,
                 MEM});
    c.push_back({"value offset past the end",
                 OneEntry(5, 2, 0xFFFFFFF0).Zeros(8).Data(),
                 MEM,
                 READ,
                 OK,
                 {1, -1},
                 MEM,
                 MEM});
    c.push_back({"UINT32 count x 4 wraps to 4",
                 OneEntry(5, 0x40000001, 20).Zeros(8).Data(),
                 MEM,
                 READ,
                 OK,
                 {1, -1},
                 MEM,
                 MEM});
    c.push_back({"rational count x 8 wraps to 8",
                 OneEntry(25, 0x20000001, 20).Zeros(8).Data(),
                 MEM,
                 READ,
                 OK,
                 {1, -1},
                 MEM,
                 MEM});
    c.push_back({"date count x 12 wraps to 8",
                 OneEntry(61, 0x15555556, 20).Zeros(8).Data(),
                 MEM,
                 READ,
                 OK,
                 {1, -1},
                 MEM,
                 MEM});
    c.push_back({"two dates", OneEntry(61, 2, 20).Zeros(24).Data(), PARAM, PARAM, OK, {1, -1}, PARAM, PARAM});
    c.push_back({"unknown type code", OneEntry(7, 1, 5).Data(), ALLOC, ALLOC, OK, {1, -1}, PARAM, PARAM});
    c.push_back(
        {"type code past the table", OneEntry(1000, 1, 5).Data(), ALLOC, ALLOC, OK, {1, -1}, PARAM, PARAM});
    c.push_back({"nested directory at its own start",
                 OneEntry(71, 20, 0).Data(),
                 UNK,
                 UNK,
                 OK,
                 {1, 1, 1, -1},
                 OK,
                 OK});
    // 28 + 2^32 - 28 wraps to 0 in 32-bit arithmetic: an offset back to the file's start.
    c.push_back({"nested offset wrapping back",
                 OneEntry(71, 20, 0xFFFFFFE4).Data(),
                 UNK,
                 UNK,
                 OK,
                 {1, 1, -1},
                 NOTS,
                 NOTS});
    c.push_back({"nested directory past the end",
                 OneEntry(71, 20, 4000).Data(),
                 MEM,
                 READ,
                 OK,
                 {1, 1, -1},
                 NOTS,
                 NOTS});
    c.push_back(
        {"nesting deeper than any data file", Chain(200).Data(), UNK, UNK, OK, {1, 1, 1, -1}, SMALL, OK});
    c.push_back(
        {"tree that doubles at every level", Doubling(40).Data(), UNK, UNK, OK, {1, 2, 1, -1}, OK, OK});
    {
        // every entry of the root names the same 2000-byte block
        TdffBytes shared;
        shared.Header().U32(64);
        for (int32_t i = 0; i < 64; ++i)
            shared.Entry(i + 1, 99, 2000, 4 + 64 * 16);
        shared.Zeros(2000);
        c.push_back({"entries sharing one block", shared.Data(), UNK, UNK, OK, {64, -1}, SMALL, UNK});
    }
    c.push_back({"big-endian count past the end",
                 OneEntry(3, 0x80000001, 20, true).Zeros(8).Data(),
                 MEM,
                 READ,
                 OK,
                 {1, -1},
                 MEM,
                 MEM});
    return c;
}

TEST(DamagedFiles, EachGivesItsCode)
{
    lwtest::TempDir dir;
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        const uint32_t size = uint32_t(c.bytes.size());
        {
            CTdffData doc;
            EXPECT_EQ(doc.Load(c.bytes.data(), size, 1), c.memoryEdit);
        }
        {
            std::string path = dir.File("damaged.tdf");
            ASSERT_TRUE(WriteFileBytes(path, c.bytes));
            CTdffData doc;
            EXPECT_EQ(doc.Load(path.c_str(), 1), c.fileEdit);
            // whatever loaded before the failure still saves
            uint32_t needed = 0;
            TDFF_ERR_CODE rc = doc.Save(nullptr, 0, &needed, 0);
            EXPECT_TRUE(rc == SMALL || rc == TDFF_ERR_NOTSUPPORT) << rc;
        }
        CTdffData doc;
        EXPECT_EQ(doc.Load(c.bytes.data(), size, 0), c.readLoad);
        uint32_t type = 0, count = 0;
        std::vector<uint8_t> buffer(64 * 12);
        EXPECT_EQ(doc.GetValue(c.path.data(), &type, &count, buffer.data(), 64, nullptr), c.readValue);
        std::vector<int32_t> dirPath(c.path.begin(), c.path.end() - 2);
        dirPath.push_back(-1);
        std::vector<CEntryData> all;
        EXPECT_EQ(doc.GetValueAll(dirPath.data(), all, nullptr), c.readAll);
        EXPECT_LE(all.size(), size / 16 + 1); // never sized by a damaged count
        // Counts that callers size buffers by are told only when the file holds what they count.
        uint32_t asked = 0;
        if (doc.GetValue(c.path.data(), &type, &asked, nullptr, 0, nullptr) == SMALL) {
            EXPECT_LE(uint64_t(asked) * CDirectoryEntry::GetTypeSize(type), size);
        }
        uint32_t entries = 0;
        if (doc.GetEntryCount(dirPath.data(), &entries, nullptr) == OK) {
            EXPECT_LE(16 * uint64_t(entries), size);
        }
    }
}

TEST(DamagedFiles, CycleIsRefusedWithoutLosingEarlierEntries)
{
    // entry 1 is fine; entry 2 holds a directory that names itself
    std::vector<uint8_t> bytes = TdffBytes().Header().U32(2).Entry(1, 5, 1, 11).Entry(2, 71, 20, 0).Data();
    CTdffData doc;
    EXPECT_EQ(doc.Load(bytes.data(), uint32_t(bytes.size()), 1), TDFF_ERR_UNKNOWN);
    const int32_t one[] = {1, -1};
    uint32_t type = 0, count = 0, v = 0;
    ASSERT_EQ(doc.GetValue(one, &type, &count, &v, 1, nullptr), 0u);
    EXPECT_EQ(v, 11u);
}

} // namespace
