// Value bodies of the SetValue/GetValue trace entries: exact text per value type, the same in the
// instance's trace log as from the shared routine.
#include "DebugLog.h"
#include "QxrnHost.h"
#include "SampleModelSet.h"
#include "TestFiles.h"
#include "trace/TraceFormat.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

// The 7 comes first because the scalar and bool cases read just one element; the bool case expects
// that 7 as it stands, not 1. The last value is spelled as a subtraction because 2147483648 does
// not fit an int.
const int kInts[] = {7, -5, 300, 0, 2147483647, -2147483647 - 1};
// 0x0A shows the leading zero of the hex form, 0xFF and 0x80 would turn negative if read as
// signed, and the 0x00 in the middle must not end the list.
const unsigned char kBytes[] = {0x0A, 0xFF, 0x00, 0x80};
// With its terminator the array has four elements, so count 4 takes in the zero and count 2 cuts
// inside the word.
const char kText[] = "job";

// One traced value and its exact text. Both tests run over the same table, which is what ties the
// two outputs together.
struct ValueCase
{
    const char* what;
    int type;
    const void* value;
    int count;
    const char* body;
};

// Number lists end with a space before the line break, text does not. An empty or negative count
// gives NULL for numbers, but text with count 0 gives an empty value; only a missing buffer makes
// text NULL.
const ValueCase kCases[] = {
    {"int scalar", QXRN_TYPE_SINT32, kInts, 1, "\t p_value = 7 \n"},
    {"int array", QXRN_TYPE_SINT32_ARRAY, kInts, 6, "\t p_value = 7 -5 300 0 2147483647 -2147483648 \n"},
    {"bool scalar", QXRN_TYPE_BOOL, kInts, 1, "\t p_value = 7 \n"},
    {"callback byte array", QXRN_TYPE_BYTE_ARRAY2, kBytes, 4, "\t p_value = 10 255 0 128 \n"},
    {"byte array", QXRN_TYPE_UINT8_ARRAY, kBytes, 4, "\t p_value = 0A FF 00 80 \n"},
    {"text", QXRN_TYPE_STR, kText, 4, "\t p_value = job\n"},
    {"text cut at the count", QXRN_TYPE_STR, kText, 2, "\t p_value = jo\n"},
    {"text, count 0", QXRN_TYPE_STR, kText, 0, "\t p_value = \n"},
    {"text, no buffer", QXRN_TYPE_STR, nullptr, 4, "\t p_value = NULL\n"},
    {"int array, count 0", QXRN_TYPE_SINT32_ARRAY, kInts, 0, "\t p_value = NULL\n"},
    {"int scalar, count 0", QXRN_TYPE_SINT32, kInts, 0, "\t p_value = NULL\n"},
    {"byte array, count 0", QXRN_TYPE_UINT8_ARRAY, kBytes, 0, "\t p_value = NULL\n"},
    {"callback byte array, count 0", QXRN_TYPE_BYTE_ARRAY2, kBytes, 0, "\t p_value = NULL\n"},
    {"byte array, no buffer", QXRN_TYPE_UINT8_ARRAY, nullptr, 4, "\t p_value = NULL\n"},
    {"negative count", QXRN_TYPE_SINT32_ARRAY, kInts, -1, "\t p_value = NULL\n"},
};

TEST(TraceValues, ExactBodyPerType)
{
    for (const ValueCase& c : kCases) {
        // The text already in the string shows that the routine appends and leaves earlier output
        // alone.
        std::string out = "head\n";
        TraceValues(out, c.value, c.count, c.type);
        EXPECT_EQ(out, std::string("head\n") + c.body) << c.what;
    }
}

TEST(TraceValues, RowsOfSixteenAndAtMostTenRows)
{
    // 161 is ten rows of sixteen plus one. Each element equals its index, and the indexes still
    // fit a byte.
    std::vector<int> ints(161);
    std::vector<unsigned char> bytes(161);
    for (int i = 0; i < 161; ++i) {
        ints[i] = i;
        bytes[i] = static_cast<unsigned char>(i);
    }
    const struct
    {
        int type;
        const void* value;
        const char* format;
    } kinds[] = {
        {QXRN_TYPE_SINT32_ARRAY, ints.data(), "%d "},
        {QXRN_TYPE_BYTE_ARRAY2, bytes.data(), "%d "},
        {QXRN_TYPE_UINT8_ARRAY, bytes.data(), "%02X "},
    };
    for (const auto& k : kinds) {
        // 16 fills one row without a break, 17 starts a second, 160 fills ten rows without the
        // notice, and 161 is the first count that gets it.
        for (int count : {16, 17, 160, 161}) {
            std::string expected = "\t p_value = ";
            for (int i = 0; i < std::min(count, 160); ++i) {
                // The break comes before element 16, 32 and so on, not after 15, so a full last
                // row is not followed by an empty one.
                if (i && i % 16 == 0)
                    expected += "\n\t\t\t ";
                expected += TraceFmt(k.format, i);
            }
            expected += "\n";
            if (count > 160)
                expected += "\t\t\t ...(more data exist)\n";
            std::string out;
            TraceValues(out, k.value, count, k.type);
            EXPECT_EQ(out, expected) << "type " << k.type << ", count " << count;
        }
    }
}

class TraceValuesOfTheModel : public SampleModelSet
{
};

TEST_F(TraceValuesOfTheModel, InstanceTraceWritesTheSameBodies)
{
    LoadSample({});
    lwtest::TempDir tmp;
    const std::string dir = tmp.Path();
    ASSERT_TRUE(lwtest::WriteFile(dir + "/3", "")); // API trace on
    // A public id of the sample model for each value type it has.
    const std::map<int, int> idOfType = {{QXRN_TYPE_SINT32, 102},
                                         {QXRN_TYPE_SINT32_ARRAY, 619},
                                         {QXRN_TYPE_UINT8_ARRAY, 517},
                                         {QXRN_TYPE_STR, 500}};
    // The entries pile up in one log file, so the expected text is gathered over the whole loop
    // and compared once at the end.
    std::string expected;
    CLog log;
    // SetDataPath takes a writable char pointer, so the path is copied into a buffer with its own
    // terminator.
    std::vector<char> folder(dir.begin(), dir.end());
    folder.push_back(0);
    ASSERT_EQ(log.SetDataPath(folder.data()), 1);
    const std::string path = std::string(log.GetLogPrefix()) + "API.log";
    for (const ValueCase& c : kCases) {
        auto it = idOfType.find(c.type);
        // Types without an id in the map are left to the direct test above.
        if (it == idOfType.end())
            continue;
        const int id = it->second;
        set.DumpAPI_SetValue(&log, path.c_str(), id, c.value, c.count);
        expected += TraceFmt("[QXRN_SetValue]\n\t param_id = %d\n\t value_num = %d\n", id, c.count) + c.body;
        int num = c.count;
        set.DumpAPI_GetValue(&log, path.c_str(), id, c.value, c.count, &num);
        expected += TraceFmt("[QXRN_GetValue]\n\t param_id = %d\n\t p_value_num = %d\n", id, c.count);
        if (c.value)
            expected += c.body;
        else
            expected += "\t p_value = NULL\n";
    }
    // Comparing the whole file also catches an extra, missing or misplaced entry.
    EXPECT_EQ(lwtest::ReadFile(path), expected);
}

} // namespace
