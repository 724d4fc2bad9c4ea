// Parameter table: checks, access levels, defaults, the callback's typed answers and the
// stability of value pointers handed to the libraries.
#include "PRTInfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// One row of the parameter table in compact form. The tests fill it by position in braces, so the
// order of the fields is part of every definition below.
struct Def
{
    int id;
    // Positive values are scalars and negative ones arrays: 1 is int, 2 bool, -1 int array, -3
    // bytes and -4 text.
    int type;
    // Limits calls made with isPublic 1: 0 reads and writes, 1 only reads, 2 only writes, 3 does
    // neither. Calls with isPublic 0 pass whatever the level is.
    int access;
    // Selects the check on the value: 0 none, 1 against ranges, 2 against allowed, 3 that the text
    // names a file that can be opened.
    int checkKind;
    std::vector<ST_RANGE> ranges;
    std::vector<int> allowed;
    // With 1, the number of elements must fall into countRanges. This is separate from the check
    // on the values, so an array has to pass both.
    int countCheckKind;
    std::vector<ST_RANGE> countRanges;
    int emptyAllowed;
};

void Define(CPRTInfo& t, const Def& d)
{
    ST_IDTABLE_ELEMENT* e = t.GetTableElementPtr(d.id);
    // A fatal assertion leaves only this helper, not the calling test, so the caller goes on with
    // the id undefined.
    ASSERT_NE(e, nullptr);
    e->type = d.type;
    e->access = d.access;
    e->paramId = d.id;
    e->checkKind = d.checkKind;
    e->ranges = d.ranges;
    e->allowed = d.allowed;
    e->countCheckKind = d.countCheckKind;
    e->countRanges = d.countRanges;
    e->emptyAllowed = d.emptyAllowed;
    // The name is built from the hexadecimal id, 0x100 giving P100. DumpFormatsEveryType searches
    // for that text.
    std::snprintf(e->name, sizeof e->name, "P%X", d.id);
    // Comes last, so that the storage is reset when the element already has its new type and
    // limits.
    t.ResetStorage(*e);
}

class PRTInfoTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Must precede the definitions, because Define writes into elements that the table already
        // holds. If this fails, GoogleTest skips the test body.
        ASSERT_EQ(t.SetupParamIDTable(), 0);
        Define(t, {0x100, 1, 0, 1, {{0, 10}, {20, 30}}, {}, 0, {}, 0}); // int, ranges
        Define(t, {0x101, 2, 0, 1, {{0, 10}}, {}, 0, {}, 0});           // bool
        Define(t, {0x102, -1, 0, 2, {}, {1, 2, 3}, 1, {{1, 2}}, 0});    // int array, list, counts 1-2
        Define(t, {0x103, -4, 0, 0, {}, {}, 0, {}, 1});                 // text
        Define(t, {0x104, -3, 1, 1, {{0, 200}}, {}, 0, {}, 1});         // bytes, read only
        Define(t, {0x105, 1, 2, 0, {}, {}, 0, {}, 0});                  // write only
        Define(t, {0x106, 1, 3, 0, {}, {}, 0, {}, 0});                  // private
        Define(t, {0x107, -1, 0, 0, {}, {}, 0, {}, 0});                 // array, empty refused
        Define(t, {0x108, -4, 0, 3, {}, {}, 0, {}, 0});                 // text naming a file
    }
    // GoogleTest builds a new fixture for each test, so values and redefinitions do not carry over
    // to the next one.
    CPRTInfo t;
};

TEST_F(PRTInfoTest, IdsAreValidOnlyWithinTheirCategory)
{
    // The decimal ids sit at the edges of categories: 309 is the last valid id from 256 on and 310
    // is refused, and likewise 530 with 531 and 2354 with 2355.
    const struct
    {
        int id;
        bool valid;
    } cases[] = {{0x0010, false}, {256, true},  {309, true},   {310, false},   {512, true}, {530, true},
                 {531, false},    {2354, true}, {2355, false}, {0xA00, false}, {-1, false}, {1634, true}};
    for (const auto& c : cases) {
        EXPECT_EQ(CPRTInfo::IsValidId(c.id), c.valid) << c.id;
        int type = 0;
        // Ids the fixture never defines, such as 512, still answer 0: validity depends on the id
        // range, not on a definition.
        EXPECT_EQ(t.GetType(c.id, &type), c.valid ? 0 : QXRN_ERR_PARAM_OUTRANGE) << c.id;
    }
}

TEST_F(PRTInfoTest, SetValueChecksAndStores)
{
    int one = 1, five = 5, fifteen = 15, twentyFive = 25, three = 3;
    // Each array breaks at most one rule of 0x102. All values of arr3 are in the list but three
    // elements are too many; bad has a legal count but 4 is not in the list.
    int arr2[] = {1, 3}, arr3[] = {1, 2, 3}, bad[] = {1, 4};
    const struct
    {
        const char* what;
        int id;
        const void* values;
        // Counts elements, and for text includes the terminator: "abc" is refused with 3 and
        // accepted with 4.
        int count;
        int isPublic;
        int expected;
    } cases[] = {
        {"int in first range", 0x100, &five, 1, 1, 0},
        {"int in second range", 0x100, &twentyFive, 1, 1, 0},
        {"int between ranges", 0x100, &fifteen, 1, 1, QXRN_ERR_PARAM_OUTRANGE},
        {"int null", 0x100, nullptr, 1, 1, QXRN_ERR_PARAM_NOT_SUPPORT},
        {"int count 0", 0x100, &five, 0, 1, QXRN_ERR_PARAM_NOT_SUPPORT},
        {"int count 2", 0x100, &five, 2, 1, QXRN_ERR_PARAM_OUTRANGE},
        {"array in list", 0x102, arr2, 2, 1, 0},
        {"array count outside ranges", 0x102, arr3, 3, 1, QXRN_ERR_PARAM_OUTRANGE},
        {"array value outside list", 0x102, bad, 2, 1, QXRN_ERR_PARAM_OUTRANGE},
        {"array empty not allowed", 0x107, nullptr, 0, 1, QXRN_ERR_PARAM_OUTRANGE},
        {"array negative count", 0x102, arr2, -1, 1, QXRN_ERR_PARAM_OUTRANGE},
        {"text without terminator", 0x103, "abc", 3, 1, QXRN_ERR_PARAM_OUTRANGE},
        {"text with terminator", 0x103, "abc", 4, 1, 0},
        {"text empty allowed", 0x103, nullptr, 0, 1, 0},
        {"file that does not exist", 0x108, "/nonexistent/x", 15, 0, QXRN_ERR_FILE_OPEN},
        {"read-only public", 0x104, "\x01", 1, 1, QXRN_ERR_PARAM_OUTRANGE},
        {"read-only internal", 0x104, "\x01", 1, 0, 0},
        {"write-only public", 0x105, &one, 1, 1, 0},
        {"private public", 0x106, &one, 1, 1, QXRN_ERR_PARAM_OUTRANGE},
        {"private internal", 0x106, &three, 1, 0, 0},
        {"invalid id", 0x0010, &one, 1, 0, QXRN_ERR_PARAM_OUTRANGE},
    };
    // The rows share one table and run in order. A scalar with a null pointer or count 0 gives
    // QXRN_ERR_PARAM_NOT_SUPPORT, while a count of 2 is out of range.
    for (const auto& c : cases)
        EXPECT_EQ(t.SetValue(c.id, c.values, c.count, c.isPublic), c.expected) << c.what;
}

TEST_F(PRTInfoTest, RefusedValueLeavesPreviousValue)
{
    int arr2[] = {1, 2}, arr3[] = {1, 2, 3};
    ASSERT_EQ(t.SetValue(0x102, arr2, 2, 0), 0);
    EXPECT_EQ(t.SetValue(0x102, arr3, 3, 0), QXRN_ERR_PARAM_OUTRANGE);
    // n carries the capacity in and the number of stored elements out, here 4 and then 2.
    int out[4] = {}, n = 4;
    ASSERT_EQ(t.GetValueWriteBack(0x102, out, &n, 0), 0);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 2);
}

TEST_F(PRTInfoTest, BoolStoresOneForAnyAcceptedNonZero)
{
    int five = 5, zero = 0;
    // The range of this bool is 0 to 10, so 5 is accepted and then reads back as 1.
    ASSERT_EQ(t.SetValue(0x101, &five, 1, 0), 0);
    int v = -1, n = 1;
    ASSERT_EQ(t.GetValueWriteBack(0x101, &v, &n, 0), 0);
    EXPECT_EQ(v, 1);
    ASSERT_EQ(t.SetValue(0x101, &zero, 1, 0), 0);
    ASSERT_EQ(t.GetValueWriteBack(0x101, &v, &n, 0), 0);
    EXPECT_EQ(v, 0);
}

TEST_F(PRTInfoTest, ReadingHonoursAccessAndBufferSize)
{
    int arr2[] = {1, 2};
    ASSERT_EQ(t.SetValue(0x102, arr2, 2, 0), 0);
    int out[2] = {}, n = 1;
    // A buffer that is too small is an error, but n still receives the needed count. A caller can
    // therefore ask with n = 0 and a null buffer, allocate, and call again.
    EXPECT_EQ(t.GetValueWriteBack(0x102, out, &n, 1), QXRN_ERR_BUFFER_SIZE);
    EXPECT_EQ(n, 2);
    n = 0;
    EXPECT_EQ(t.GetValueWriteBack(0x102, nullptr, &n, 1), QXRN_ERR_BUFFER_SIZE);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(t.GetValueWriteBack(0x102, out, nullptr, 1), QXRN_ERR_PARAM_NOT_SUPPORT);
    n = -1;
    EXPECT_EQ(t.GetValueWriteBack(0x102, out, &n, 1), QXRN_ERR_PARAM_OUTRANGE);
    // Empty value with a null buffer: no error.
    n = 0;
    EXPECT_EQ(t.GetValueWriteBack(0x103, nullptr, &n, 1), 0);
    EXPECT_EQ(n, 0);
    // Write-only and private values are not readable by public calls.
    void* p = nullptr;
    EXPECT_EQ(t.GetValue(0x105, &p, 1), QXRN_ERR_PARAM_OUTRANGE);
    EXPECT_EQ(t.GetValue(0x106, &p, 1), QXRN_ERR_PARAM_OUTRANGE);
    EXPECT_EQ(t.GetValue(0x106, &p, 0), 0);
    EXPECT_EQ(t.GetValue(0x104, &p, 1), 0); // read only is readable
    EXPECT_EQ(p, nullptr);                  // and empty
    // A null output pointer gives QXRN_ERR_PARAM here, unlike the null count of GetValueWriteBack
    // above.
    EXPECT_EQ(t.GetValue(0x104, nullptr, 1), QXRN_ERR_PARAM);
}

TEST_F(PRTInfoTest, DefaultsAndReset)
{
    int def = 7;
    ASSERT_EQ(t.SetDefaultValue(0x100, &def, 1), 0);
    int five = 5;
    ASSERT_EQ(t.SetValue(0x100, &five, 1, 0), 0);
    ASSERT_EQ(t.ResetValue(0x100, 0), 0);
    int v = 0, n = 1;
    ASSERT_EQ(t.GetValueWriteBack(0x100, &v, &n, 0), 0);
    EXPECT_EQ(v, 7);
    // A scalar without default cannot be reset.
    EXPECT_EQ(t.ResetValue(0x105, 0), QXRN_ERR_PARAM_NOT_SUPPORT);
    // An array without default resets to empty; with a default to a copy of it.
    int arr[] = {1};
    ASSERT_EQ(t.SetValue(0x102, arr, 1, 0), 0);
    // The reset empties the array although its definition has emptyAllowed 0 and a count range of
    // 1 to 2. Those rules bind SetValue, not a reset.
    ASSERT_EQ(t.ResetValue(0x102, 0), 0);
    ASSERT_EQ(t.GetValueNum(0x102, &n, 0), 0);
    EXPECT_EQ(n, 0);
    ASSERT_EQ(t.SetDefaultValue(0x103, "dflt", 5), 0);
    ASSERT_EQ(t.ResetValue(0x103, 1), 0);
    char text[8] = {};
    n = 8;
    ASSERT_EQ(t.GetValueWriteBack(0x103, text, &n, 1), 0);
    EXPECT_STREQ(text, "dflt");
    EXPECT_EQ(t.ResetValue(0x106, 1), QXRN_ERR_PARAM_OUTRANGE);
}

TEST_F(PRTInfoTest, MinMaxOverRanges)
{
    int lo = 0, hi = 0;
    ASSERT_EQ(t.GetMinMaxValue(0x100, &lo, &hi), 0);
    EXPECT_EQ(lo, 0);
    // The result spans all ranges and hides the gaps: 15 lies between 0 and 30, yet SetValue
    // refuses it.
    EXPECT_EQ(hi, 30);
    EXPECT_EQ(t.GetMinMaxValue(0x103, &lo, &hi), QXRN_ERR_PARAM_NOT_SUPPORT);
    EXPECT_EQ(t.GetMinMaxValue(0x102, &lo, &hi), QXRN_ERR_PARAM_NOT_SUPPORT); // no ranges
    EXPECT_EQ(t.GetMinMaxValue(0x100, nullptr, &hi), QXRN_ERR_PARAM);
}

TEST_F(PRTInfoTest, CallbackAnswersTyped)
{
    int five = 5;
    int arr[] = {2, 3};
    ASSERT_EQ(t.SetValue(0x100, &five, 1, 0), 0);
    ASSERT_EQ(t.SetValue(0x101, &five, 1, 0), 0);
    ASSERT_EQ(t.SetValue(0x102, arr, 2, 0), 0);
    ASSERT_EQ(t.SetValue(0x103, "path", 5, 0), 0);
    const struct
    {
        int id;
        // The callback returns the element count, and size is the size of one element. The bool
        // was set from an int but is reported as 1 byte; "path" counts 5 with its terminator.
        int count, size, type;
    } cases[] = {{0x100, 1, 4, 1}, {0x101, 1, 1, 2}, {0x102, 2, 4, -1}, {0x103, 5, 1, -4}};
    for (const auto& c : cases) {
        void* p = nullptr;
        // Start values that no row expects, so an output left unwritten fails the comparison.
        int size = -1, type = -9;
        EXPECT_EQ(CPRTInfo::ElementReferenceValue(&t, c.id, &p, &size, &type), c.count) << c.id;
        EXPECT_EQ(size, c.size) << c.id;
        EXPECT_EQ(type, c.type) << c.id;
        ASSERT_NE(p, nullptr);
    }
    void* p = nullptr;
    int size = 0, type = 0;
    CPRTInfo::ElementReferenceValue(&t, 0x101, &p, &size, &type);
    EXPECT_EQ(*static_cast<unsigned char*>(p), 1); // bool read through its first byte
    // Empty array: 0 with type and size written; unknown id: 0 with everything cleared.
    EXPECT_EQ(CPRTInfo::ElementReferenceValue(&t, 0x107, &p, &size, &type), 0);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(type, -1);
    EXPECT_EQ(size, 4);
    EXPECT_EQ(CPRTInfo::ElementReferenceValue(&t, 0x0010, &p, &size, &type), 0);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(type, 0);
    EXPECT_EQ(CPRTInfo::ElementReferenceValue(nullptr, 0x100, &p, &size, &type), 0);
    // A null output writes nothing.
    size = 77;
    EXPECT_EQ(CPRTInfo::ElementReferenceValue(&t, 0x100, nullptr, &size, &type), 0);
    EXPECT_EQ(size, 77);
}

TEST_F(PRTInfoTest, WritesThroughCallbackChangeTheLiveValue)
{
    int init[] = {0, 0};
    // Access 3 closes this id to public calls, yet the callback, which takes no access flag, still
    // hands out its pointer.
    Define(t, {0x914, -1, 3, 0, {}, {}, 1, {{2, 2}}, 0});
    ASSERT_EQ(t.SetValue(0x914, init, 2, 0), 0);
    void* p = nullptr;
    int size = 0, type = 0;
    ASSERT_EQ(CPRTInfo::ElementReferenceValue(&t, 0x914, &p, &size, &type), 2);
    // Writes straight into the table's storage without passing through SetValue, so none of its
    // checks run.
    static_cast<int*>(p)[0] = 1440;
    static_cast<int*>(p)[1] = 1;
    int out[2] = {}, n = 2;
    ASSERT_EQ(t.GetValueWriteBack(0x914, out, &n, 0), 0);
    EXPECT_EQ(out[0], 1440);
    EXPECT_EQ(out[1], 1);
}

// A library keeps the pointer to a text parameter; the plug-in then sets a longer value, replaces
// the table through SetPointer or rebuilds the table. The kept pointer must never dangle (ASan).
TEST_F(PRTInfoTest, KeptPointerStaysValidWhenValueGrows)
{
    ASSERT_EQ(t.SetValue(0x103, "a", 2, 0), 0);
    void* kept = nullptr;
    int size = 0, type = 0;
    ASSERT_EQ(CPRTInfo::ElementReferenceValue(&t, 0x103, &kept, &size, &type), 2);

    std::string longer(600, 'x');
    ASSERT_EQ(t.SetValue(0x103, longer.c_str(), static_cast<int>(longer.size() + 1), 0), 0);
    // Within the initial reservation the value does not move: the kept pointer sees it.
    EXPECT_STREQ(static_cast<const char*>(kept), longer.c_str());

    // With its terminator this takes 5001 bytes, more than the initial reservation, so the value
    // has to move while the old block stays allocated.
    std::string huge(5000, 'y');
    ASSERT_EQ(t.SetValue(0x103, huge.c_str(), static_cast<int>(huge.size() + 1), 0), 0);
    // The volatile target keeps the compiler from dropping the read, which AddressSanitizer needs
    // in order to report freed memory.
    volatile char c = static_cast<const char*>(kept)[0]; // old storage still allocated
    (void)c;

    // The test never deletes the arrays it passes to SetPointer; they are given up with the call.
    unsigned char* table = new unsigned char[3]{1, 2, 3};
    Define(t, {0x104, -3, 0, 0, {}, {}, 0, {}, 1});
    ASSERT_EQ(t.SetPointer(0x104, table, 3), 0);
    void* keptTable = nullptr;
    ASSERT_EQ(CPRTInfo::ElementReferenceValue(&t, 0x104, &keptTable, &size, &type), 3);
    unsigned char* again = new unsigned char[3]{4, 5, 6};
    ASSERT_EQ(t.SetPointer(0x104, again, 3), 0);
    EXPECT_EQ(static_cast<unsigned char*>(keptTable)[0], 4); // same-size table stays in place

    t.CleanIDTable();
    ASSERT_EQ(t.SetupParamIDTable(), 0);
    // Reads through both pointers after the rebuild. Only the validity of the memory matters here,
    // so the values are not compared.
    c = static_cast<const char*>(kept)[1];
    c = static_cast<const char*>(keptTable)[2];
}

TEST_F(PRTInfoTest, SetPointerRules)
{
    // 0x100 is a scalar int, and SetPointer refuses it with its own error code.
    EXPECT_EQ(t.SetPointer(0x100, new unsigned char[4](), 1), QXRN_ERR_RESOURCE);
    EXPECT_EQ(t.SetPointer(0x104, nullptr, 1), QXRN_ERR_PARAM);
    EXPECT_EQ(t.SetPointer(0x0010, new unsigned char[1](), 1), QXRN_ERR_PARAM_OUTRANGE);
}

TEST(PRTInfoRatio, ConvertsDutyScale)
{
    EXPECT_EQ(CPRTInfo::ConvertMdfRatio2Raw(100), 1024);
    EXPECT_EQ(CPRTInfo::ConvertMdfRaw2Ratio(512), 50);
    EXPECT_EQ(CPRTInfo::ConvertMdfRatio2Raw(50), 512);
    EXPECT_EQ(CPRTInfo::ConvertMdfRaw2Ratio(1024), 100);
    // 5 of 1024 is about 0.49 percent, which becomes 0, so small raw values do not survive a round
    // trip.
    EXPECT_EQ(CPRTInfo::ConvertMdfRaw2Ratio(5), 0);
}

TEST_F(PRTInfoTest, DumpFormatsEveryType)
{
    int five = 5;
    int arr[] = {1, 2};
    // 33 bytes are enough to make the dump cut the list short and end it with the total in
    // brackets.
    std::vector<unsigned char> bytes(33, 0xAB);
    ASSERT_EQ(t.SetValue(0x100, &five, 1, 0), 0);
    ASSERT_EQ(t.SetValue(0x101, &five, 1, 0), 0);
    ASSERT_EQ(t.SetValue(0x102, arr, 2, 0), 0);
    ASSERT_EQ(t.SetValue(0x103, "txt", 4, 0), 0);
    Define(t, {0x104, -3, 0, 0, {}, {}, 0, {}, 1});
    ASSERT_EQ(t.SetValue(0x104, bytes.data(), 33, 0), 0);
    std::string out;
    ASSERT_EQ(t.DumpIDTable(out, 0), 0);
    // Searching backwards from position 0 can only match at the start, so this tests the prefix.
    EXPECT_EQ(out.rfind("[ParamID]\n", 0), 0u);
    EXPECT_NE(out.find(" 100 [SINT32  ] 5\n"), std::string::npos) << out;
    EXPECT_NE(out.find(" 101 [BOOL    ] QX_TRUE\n"), std::string::npos);
    // A space follows every element, including the last one before the line break.
    EXPECT_NE(out.find(" 102 [SINT32* ] 1 2 \n"), std::string::npos);
    EXPECT_NE(out.find(" 103 [STR*    ] txt\n"), std::string::npos);
    EXPECT_NE(out.find("ab ab ... more data exist* [33]\n"), std::string::npos);
    // The second argument 1 adds the name column, where P100 is followed by 32 spaces.
    ASSERT_EQ(t.DumpIDTable(out, 1), 0);
    EXPECT_NE(out.find(" 100 P100" + std::string(32, ' ') + "[SINT32  ] 5\n"), std::string::npos) << out;
}

} // namespace
