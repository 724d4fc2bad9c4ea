// Print-mode layer over the sample model and over hand-made index files: mode listing, items,
// custom-media inheritance, the pair check, signature checks and error words.
#include "PRTInfoSet.h"
#include "PmiTestDoc.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const std::string kModel = std::string(LW_MODULE_DIR) + "03R/";
const std::string kMain = kModel + "QXRN_PMI_03R.tdf";

// Returns the value or, on failure, the error word in the same int, so a test can compare either.
// The start value -12345 exposes a call that reports success without writing. There is room for
// one value, so it suits scalar items.
int Item(CPrintModeControl& c, int mode, int item)
{
    int v = -12345, n = 1;
    int rc = c.GetPmInfoValue(mode, item, &v, 1, &n);
    return rc ? rc : v;
}

TEST(ConvertHrErrorCode, MapsEveryClass)
{
    // A non-zero word keeps the code in its low 16 bits, with 0x60 above it and the error class in
    // the top byte: 0x1100 becomes 0x06601100. 0x2000 and 0x2001 share class 0x09, and 0xFFFF gets
    // 0x7F. Zero stays zero.
    const struct
    {
        TDFF_ERR_CODE code;
        int word;
    } cases[] = {{0, 0},
                 {0x1000, 0x05601000},
                 {0x1100, 0x06601100},
                 {0x1200, 0x07601200},
                 {0x1300, 0x08601300},
                 {0x2000, 0x09602000},
                 {0x2001, 0x09602001},
                 {0x3000, 0x0A603000},
                 {0x3100, 0x02603100},
                 {0x3200, 0x03603200},
                 {0xFFFF, 0x7F60FFFF}};
    for (const auto& c : cases)
        EXPECT_EQ(ConvertHrErrorCode(c.code), c.word) << std::hex << c.code;
}

TEST(PrintModeControl, SampleModelListsEveryModeWithItsItems)
{
    CPrintModeControl c;
    ASSERT_EQ(c.LoadPmIndex(kMain.c_str(), nullptr), 0);
    int n = 0;
    // Calling without a buffer asks for the size: the count arrives in n together with 0x02603100,
    // the word for code 0x3100, so here that word is the expected answer and not a failure.
    EXPECT_EQ(c.EnumPmIndex(nullptr, 0, &n), 0x02603100);
    ASSERT_EQ(n, 8);
    std::vector<int> modes(8);
    ASSERT_EQ(c.EnumPmIndex(modes.data(), 8, &n), 0);
    EXPECT_EQ(modes, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));

    // mode, resolution x, bits, halftone type, layers, inks, white print output (1046: 0 none,
    // 1 white only, 2 white and colour)
    const struct
    {
        int mode, res, bits, htType, layers, inks, whiteOutput;
    } cases[] = {{0, 720, 1, 3, 1, 4, 0},  {1, 720, 2, 6, 1, 4, 0}, {2, 1440, 2, 3, 1, 4, 0},
                 {3, 1440, 1, 5, 1, 4, 0}, {4, 720, 2, 3, 1, 5, 2}, {5, 1440, 2, 6, 1, 5, 2},
                 {6, 720, 2, 3, 1, 5, 1},  {7, 1440, 2, 6, 1, 5, 1}};
    for (const auto& m : cases) {
        EXPECT_EQ(Item(c, m.mode, 770), m.res) << m.mode;
        EXPECT_EQ(Item(c, m.mode, 771), 720) << m.mode;
        EXPECT_EQ(Item(c, m.mode, 1568), m.bits) << m.mode;   // from the halftone item
        EXPECT_EQ(Item(c, m.mode, 1536), m.htType) << m.mode; // from the halftone item
        EXPECT_EQ(Item(c, m.mode, 791), m.layers) << m.mode;  // from the mode
        EXPECT_EQ(Item(c, m.mode, 1559), 1) << m.mode;        // from the media item
        EXPECT_EQ(Item(c, m.mode, 1046), m.whiteOutput) << m.mode;
        EXPECT_EQ(Item(c, m.mode, 1597), m.whiteOutput > 0 ? 1 : 0) << m.mode;
        int inks[20], k = 20;
        ASSERT_EQ(c.GetPmInfoValue(m.mode, 786, inks, 20, &k), 0);
        EXPECT_EQ(k, m.inks);
        int count = 0, size = 0;
        ASSERT_EQ(c.EnumPmInfoValue(m.mode, nullptr, &count, &size), 0x02603100);
        // The records are read through a cast pointer, so the buffer is made of 64-bit words for
        // their alignment and the byte size is rounded up: 20 bytes would take (20 + 7) / 8 = 3
        // words.
        std::vector<uint64_t> buffer((size + 7) / 8);
        ASSERT_EQ(c.EnumPmInfoValue(m.mode, reinterpret_cast<PRINTMODE_INFO*>(buffer.data()), &count, &size),
                  0);
        EXPECT_EQ(count, 26); // the model's items, white print and the tone library's ink lists among them
    }
    // Queries and their error words.
    int v = 0, k = 1;
    EXPECT_EQ(c.GetPmInfoValue(0, 1042, &v, 1, &k), 0x03603200); // not an item of the mode
    EXPECT_EQ(c.GetPmInfoValue(77, 770, &v, 1, &k), 0x03603200); // no such mode
    EXPECT_EQ(c.GetPmInfoValue(0, 770, &v, 1, nullptr), 0x04000000);
    EXPECT_EQ(c.GetPmInfoValue(0, 770, &v, -1, &k), 0x03000000);
    // Zero room turns the call into a size question: k comes back as 4, the number of inks of mode
    // 0.
    k = 0;
    EXPECT_EQ(c.GetPmInfoValue(0, 786, &v, 0, &k), 0x02603100);
    EXPECT_EQ(k, 4);
    EXPECT_EQ(c.GetPublicPmInfoValue(0, 770, &v, 1, &k), 0);
    // 786 has just been found in this mode; the public reader answers with the same word as for an
    // absent item, so a caller cannot tell private from missing.
    EXPECT_EQ(c.GetPublicPmInfoValue(0, 786, &v, 1, &k), 0x03603200); // item, but not public
    unsigned intents[8], ni = 0;
    EXPECT_EQ(c.GetSupportIntent(2, reinterpret_cast<int*>(intents), 8, &ni), 0);
    EXPECT_EQ(ni, 5u);
}

TEST(PrintModeControl, SignatureChecks)
{
    std::vector<unsigned char> main = PmiTestDoc("PMID").Bytes();
    std::vector<unsigned char> custom = PmiTestDoc("QXMI").Bytes();
    std::vector<unsigned char> tone = PmiTestDoc("JAR").Bytes();
    // Kinds 0, 1 and 2 go with the signatures PMID, QXMI and JAR. Kind 7 takes the JAR data too,
    // and kind 4 refuses PMID data.
    const struct
    {
        const std::vector<unsigned char>* data;
        int kind;
        int expected;
    } cases[] = {{&main, 0, 0},          {&custom, 1, 0}, {&tone, 2, 0},         {&tone, 0, 0x07000000},
                 {&main, 1, 0x07000000}, {&tone, 7, 0},   {&main, 4, 0x07000000}};
    for (const auto& c : cases)
        EXPECT_EQ(
            CPrintModeControl::CheckFormat(c.data->data(), static_cast<unsigned>(c.data->size()), c.kind),
            c.expected)
            << c.kind;
    const unsigned char junk[] = "not a data file";
    EXPECT_EQ(CPrintModeControl::CheckFormat(junk, sizeof junk, 0), 0x07000000);

    CPrintModeControl c;
    ASSERT_EQ(c.LoadPmIndex(main.data(), static_cast<unsigned>(main.size()), nullptr, 0), 0);
    // A wrong signature at load gives 0x07300000, not the 0x07000000 of CheckFormat. The failed
    // load must not touch the index that is already in use, here with its one mode.
    EXPECT_EQ(c.LoadPmIndex(custom.data(), static_cast<unsigned>(custom.size()), nullptr, 0), 0x07300000);
    EXPECT_EQ(c.GetPrintIndexNum(), 1); // the loaded index stays
    EXPECT_EQ(c.LoadPmIndex("/nonexistent/pmi.tdf", nullptr), 0x06000000);
}

TEST(PrintModeControl, CustomIndexOfAnotherModelIsRefused)
{
    // The second argument is the model code, 3 against 4. The custom mode names main mode 0 as its
    // base, which exists, so the differing model is what is left to refuse.
    std::vector<unsigned char> main = PmiTestDoc("PMID", 3).Bytes();
    PmiTestDoc other("QXMI", 4);
    other.Ints({PMI_PRINTMODE, PMI_MODES, 100000001, PMI_BASE_MODE}, {0});
    std::vector<unsigned char> custom = other.Bytes();
    CPrintModeControl c;
    ASSERT_EQ(c.LoadPmIndex(main.data(), static_cast<unsigned>(main.size()), nullptr, 0), 0);
    // No main data is passed: the loaded main index stays and the custom one is checked against
    // it. After the refusal the count is still 1, the main mode alone.
    EXPECT_EQ(c.LoadPmIndex(nullptr, 0, custom.data(), static_cast<unsigned>(custom.size())), 0x05601000);
    EXPECT_EQ(c.GetPrintIndexNum(), 1);
}

// A table built from the sample model with the custom-media folder of the build.
class SampleSet : public ::testing::Test
{
protected:
    // The order matters: the index is loaded first, then the set gets the table and the control,
    // and only then is the table built from them. 289 is given as 2 while the index alone gives 1,
    // which lets the tests tell an ini value from a default.
    void SetUp() override
    {
        ASSERT_EQ(control.LoadPmIndex(kMain.c_str(), nullptr), 0);
        set.SetPRTInfo(&table);
        set.SetPrintModeControl(&control);
        std::vector<ST_MODULE_PATH> paths = {{262, kMain}, {261, kModel}};
        std::vector<ST_INI_VALUE> values = {{289, 2}};
        ASSERT_EQ(set.InitializeInternalParameter(&paths, &values), 0) << set.GetMessage();
    }
    // Reads with the last argument 0, the plug-in's own view, which also reaches parameters that a
    // public read refuses. An error word comes back in place of the value.
    int Value(int id)
    {
        int v = -12345, n = 1;
        int rc = set.GetValueWriteBack(id, &v, &n, 0);
        return rc ? rc : v;
    }
    std::vector<int> Values(int id)
    {
        std::vector<int> v(64);
        int n = 64;
        EXPECT_EQ(set.GetValueWriteBack(id, v.data(), &n, 0), 0);
        v.resize(n);
        return v;
    }
    // table and control are declared before set, which is given pointers to both: members are
    // destroyed in reverse order, so set goes first.
    CPRTInfo table;
    CPrintModeControl control;
    CPRTInfoSet set;
};

TEST_F(SampleSet, DefinitionsAndModeValuesArrive)
{
    EXPECT_EQ(Value(259), 8);
    EXPECT_EQ(Value(260), 2356);
    EXPECT_EQ(Value(289), 2); // from the ini values
    EXPECT_EQ(Value(258), 0);
    EXPECT_EQ(Value(770), 720);
    EXPECT_EQ(Values(786), (std::vector<int>{200, 201, 202, 203}));
    ST_IDTABLE_ELEMENT* e = table.GetTableElementPtr(1555);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->name, "INK_DUTY");
    EXPECT_EQ(e->type, -1);
    EXPECT_EQ(e->access, 0);
    EXPECT_EQ(e->defCount, 5);
    char path[1100] = {};
    int n = sizeof path;
    ASSERT_EQ(set.GetValueWriteBack(262, path, &n, 0), 0);
    EXPECT_EQ(std::string(path), kMain);

    int five = 5;
    ASSERT_EQ(set.SetValue(258, &five, 1, 1), 0);
    EXPECT_EQ(Value(770), 1440);
    EXPECT_EQ(Value(1568), 2);
    EXPECT_EQ(Values(786), (std::vector<int>{200, 201, 202, 203, 218}));
    EXPECT_EQ(Value(791), 1);
    // The mode's values become the defaults as well.
    EXPECT_EQ(table.ResetValue(770, 0), 0);
    EXPECT_EQ(Value(770), 1440);
}

// What the print-data stage, the tone library and the weave library read of the sample model is
// defined with the type they read it as; the weave library writes two ints into its write-back ids.
TEST_F(SampleSet, ParametersTheStagesAndLibrariesReadAreDefined)
{
    // The codes are positive for single values and negative for arrays: 1 is an int, -1 an int
    // array, -3 a byte array and -4 a text.
    enum : int { I = 1, B = 2, IA = -1, U8 = -3, T = -4 };
    const struct
    {
        // first to last is an inclusive range of ids that share a type. minCount is a lower limit,
        // so a larger definition passes, and 0 stands for values that may be empty.
        int first, last, type, minCount;
    } cases[] = {
        // weave library: reads, then write-backs
        {264, 264, T, 0},
        {266, 266, T, 0},
        {512, 512, I, 1},
        {515, 515, I, 1},
        {770, 771, I, 1},
        {774, 774, I, 1},
        {777, 777, I, 1},
        {791, 791, I, 1},
        {814, 814, U8, 1},
        {1568, 1568, I, 1},
        {2305, 2305, U8, 1},
        {2318, 2320, I, 1},
        {2324, 2325, IA, 2},
        {2327, 2327, IA, 2},
        {2329, 2336, IA, 2},
        {2339, 2339, IA, 2},
        // tone library
        {258, 258, I, 1},
        {1042, 1042, T, 0},
        {786, 786, IA, 1},
        {518, 518, IA, 1},
        {516, 517, IA, 1},
        {1596, 1596, IA, 1},
        {1566, 1567, I, 1},
        {1569, 1569, I, 1},
        {1559, 1559, I, 1},
        {1536, 1536, I, 1},
        {1573, 1575, I, 1},
        {1577, 1577, I, 1},
        {1537, 1543, I, 1},
        {1549, 1549, U8, 0},
        {1585, 1585, U8, 0},
        {1555, 1555, IA, 1},
        {1572, 1572, IA, 0},
        {1587, 1587, U8, 0},
        {1597, 1597, I, 1},
        {1046, 1046, I, 1},
        {1598, 1607, IA, 0},
        // render plug-in stages
        {278, 283, I, 1},
        {284, 287, IA, 1},
        {288, 289, I, 1},
        {297, 298, IA, 0},
        {300, 300, I, 1},
        {519, 520, IA, 0},
        {523, 523, IA, 1},
        {783, 785, I, 1},
        {795, 795, I, 1},
        {815, 815, IA, 1},
        {1044, 1044, I, 1},
        {1295, 1295, I, 1},
        {1296, 1296, U8, 24},
        {1299, 1300, I, 1},
        {1301, 1301, IA, 0},
        {1303, 1303, IA, 0},
        {1560, 1560, I, 1},
        {1571, 1571, I, 1},
        {1583, 1584, I, 1},
        {2323, 2323, I, 1},
    };
    for (const auto& c : cases) {
        for (int id = c.first; id <= c.last; ++id) {
            const ST_IDTABLE_ELEMENT* e = table.GetTableElementPtr(id);
            ASSERT_NE(e, nullptr) << id;
            // A non-null slot is not yet proof of a definition; the slot's paramId must match the
            // id.
            EXPECT_EQ(e->paramId, id) << "parameter " << id << " is not defined";
            EXPECT_EQ(e->type, c.type) << id;
            EXPECT_GE(e->count, c.minCount) << id;
        }
    }

    // Per mode: droplet sizes hold one size per output ink at 1 bit, three at 2 bits, and the dot
    // counters take three 64-bit counters per ink, which the caller reads as 120 bytes.
    for (int mode = 0; mode < 6; ++mode) {
        ASSERT_EQ(set.SetValue(258, &mode, 1, 1), 0) << mode;
        const int perInk = Value(1568) == 1 ? 1 : 3;
        EXPECT_EQ(Values(815).size(), perInk * Values(1596).size()) << mode;
        // Three counters of 8 bytes are 24 bytes per ink: 96 for the four inks of modes 0 to 3,
        // 120 for the five of modes 4 and 5.
        std::vector<unsigned char> counters(24 * Values(786).size(), 0);
        EXPECT_EQ(set.SetValue(1296, counters.data(), static_cast<int>(counters.size()), 0), 0) << mode;
    }
    // The loop ended in mode 5 with five inks, so the read needs 15 counters. n counts bytes: 5 *
    // 24 = 120. Public id 516 converts to 1296.
    uint64_t counters[15] = {};
    int n = 120, pub = 0;
    ASSERT_EQ(set.ConvertParamID(516, &pub), 0);
    EXPECT_EQ(set.GetValueWriteBack(pub, counters, &n, 1), 0);
    EXPECT_EQ(n, 120);
}

TEST_F(SampleSet, PublicIdsConvert)
{
    // Each pair is checked in both directions. The numbers follow no common offset (302 goes to
    // 770, but 418 to 1042), so only the map gives the partner.
    const struct
    {
        int publicId, paramId;
    } cases[] = {{101, 257},  {102, 258},  {106, 271},  {302, 770},  {306, 774},  {418, 1042}, {419, 1043},
                 {500, 1280}, {505, 1285}, {512, 1292}, {514, 1293}, {515, 1299}, {516, 1296}, {517, 1294},
                 {518, 1297}, {603, 1539}, {607, 1543}, {619, 1555}, {622, 1570}, {632, 1568}, {701, 1793}};
    for (const auto& c : cases) {
        int id = 0;
        EXPECT_EQ(set.ConvertParamID(c.publicId, &id), 0) << c.publicId;
        EXPECT_EQ(id, c.paramId) << c.publicId;
        int pub = 0;
        EXPECT_EQ(set.ConvertToPublicID(c.paramId, &pub), 0) << c.paramId;
        EXPECT_EQ(pub, c.publicId);
    }
    int id = 0;
    EXPECT_EQ(set.ConvertParamID(9999, &id), 0x03000000);
    // 513 lies in the gap between 512 and 514. Below, 260 is defined but has no public id, and
    // 0x0010 is an id outside the table; all of them give the same word.
    EXPECT_EQ(set.ConvertParamID(513, &id), 0x03000000);
    EXPECT_EQ(set.ConvertToPublicID(260, &id), 0x03000000);
    EXPECT_EQ(set.ConvertToPublicID(0x0010, &id), 0x03000000);
    // The map is in ascending public id (the index lists public parameters in that order).
    const auto& map = set.PublicIdMap();
    // Strictly ascending, so repeats are ruled out too. The lookup bisects this order and can miss
    // entries that break it, as UnsortedPublicIdsAreNotFound shows.
    for (size_t i = 1; i < map.size(); ++i)
        EXPECT_LT(map[i - 1].first, map[i].first);
}

TEST_F(SampleSet, UnknownModeKeepsThePreviousMode)
{
    int two = 2, missing = 77;
    ASSERT_EQ(set.SetValue(258, &two, 1, 1), 0);
    // Any error word will do; what counts is that the failed switch leaves mode 2 whole, both the
    // mode number and its 1440.
    EXPECT_NE(set.SetValue(258, &missing, 1, 1), 0);
    EXPECT_EQ(Value(258), 2);
    EXPECT_EQ(Value(770), 1440);
    int negative = -1;
    EXPECT_EQ(set.SetValue(258, &negative, 1, 1), 0x03000000);
    EXPECT_EQ(set.SetValue(258, nullptr, 0, 1), 0x04000000);
}

TEST_F(SampleSet, OverridesOfAModeApply)
{
    int four = 4;
    ASSERT_EQ(set.SetValue(258, &four, 1, 1), 0);
    EXPECT_EQ(Value(1593), 120);
    int lo = 0, hi = 0;
    ASSERT_EQ(table.GetMinMaxValue(1593, &lo, &hi), 0);
    EXPECT_EQ(hi, 150);
}

TEST_F(SampleSet, CustomMediaModesInherit)
{
    std::string folder = kModel + "media";
    // Texts are passed with their terminator counted, hence size + 1; CustomFolderErrors shows the
    // refusal without it.
    ASSERT_EQ(set.SetValue(1042, folder.c_str(), static_cast<int>(folder.size() + 1), 1), 0)
        << set.GetMessage();
    EXPECT_EQ(Value(259), 9);
    int modes[10], n = 10;
    ASSERT_EQ(control.EnumPmIndex(modes, 10, &n), 0);
    EXPECT_EQ(modes[8], 100000001);
    // A custom mode's own items win: 1559 is 1 in mode 3 but 5 here. What it lacks comes from its
    // base mode, and 1536 from the halftone item which that mode uses. 1042 is found in none of
    // them and gives the absent-item word.
    EXPECT_EQ(Item(control, 100000001, 1559), 5);   // its own value
    EXPECT_EQ(Item(control, 100000001, 770), 1440); // from main mode 3
    EXPECT_EQ(Item(control, 100000001, 1536), 5);   // from mode 3's halftone item
    EXPECT_EQ(Item(control, 100000001, 1042), 0x03603200);
    int custom = 100000001;
    ASSERT_EQ(set.SetValue(258, &custom, 1, 1), 0) << set.GetMessage();
    EXPECT_EQ(Value(1559), 5);
    EXPECT_EQ(Value(1568), 1);
    // The custom index's override (allowed 1 and 5) now holds.
    int three = 3;
    EXPECT_EQ(set.SetValue(1559, &three, 1, 0), 0x03000000);
    // Dropping the folder drops the custom modes.
    EXPECT_EQ(set.SetValue(1042, nullptr, 0, 1), 0);
    EXPECT_EQ(Value(259), 8);
}

TEST_F(SampleSet, CustomFolderErrors)
{
    // Both folders fail the same way. A bare "media" is not looked for under the model's folder,
    // where a folder of that name does exist.
    const struct
    {
        const char* folder;
        int expected;
    } cases[] = {{"media", 0x06000000}, {"/nonexistent/media", 0x06000000}};
    for (const auto& c : cases)
        EXPECT_EQ(set.SetValue(1042, c.folder, static_cast<int>(strlen(c.folder) + 1), 1), c.expected)
            << c.folder;
    EXPECT_EQ(set.SetValue(1042, "abc", 3, 1), 0x03000000); // no terminator within the count

    // A custom index of another model is dropped with the file error of the pair check.
    lwtest::TempDir tmp;
    const std::string dir = tmp.Path();
    PmiTestDoc other("QXMI", 4);
    other.SaveTo(dir + "/qxmc_pmi.tdf");
    EXPECT_EQ(set.SetValue(1042, dir.c_str(), static_cast<int>(dir.size() + 1), 1), 0x05601000);
    EXPECT_EQ(control.GetPrintIndexNum(), 8);
}

TEST_F(SampleSet, DutyRatiosAndSpecialIds)
{
    int five = 5;
    ASSERT_EQ(set.SetValue(258, &five, 1, 1), 0); // all inks 200-203, 218
    // Ratios are percentages and 1555 holds them on a scale of 1024: 50 * 1024 / 100 = 512. 1592
    // is the mean of the four colour inks cut to an int, (50 + 100 + 100 + 100) / 4 = 87.5 to 87,
    // and 1593 is the ratio of 218 alone.
    int ratios[] = {50, 100, 100, 100, 100};
    ASSERT_EQ(set.SetValue(1591, ratios, 5, 0), 0);
    EXPECT_EQ(Values(1555), (std::vector<int>{512, 1024, 1024, 1024, 1024}));
    EXPECT_EQ(Value(1592), 87);
    EXPECT_EQ(Value(1593), 100);

    // The same link the other way: raw 2048 is 200 %, and as it belongs to 218 it moves 1593.
    int raws[] = {1024, 1024, 1024, 1024, 2048};
    ASSERT_EQ(set.SetValue(1555, raws, 5, 1), 0);
    EXPECT_EQ(Values(1591), (std::vector<int>{100, 100, 100, 100, 200}));
    EXPECT_EQ(Value(1593), 200);

    int sixty = 60;
    // Writing 1592 sets the four colour inks and leaves 218 at 200. The raw value is cut to an
    // int: 60 * 1024 / 100 = 614.4 gives 614, just as 80 for 1593 gives 819.2 and so 819 below.
    ASSERT_EQ(set.SetValue(1592, &sixty, 1, 0), 0);
    EXPECT_EQ(Values(1591), (std::vector<int>{60, 60, 60, 60, 200}));
    EXPECT_EQ(Values(1555), (std::vector<int>{614, 614, 614, 614, 2048}));
    int eighty = 80;
    ASSERT_EQ(set.SetValue(1593, &eighty, 1, 0), 0);
    EXPECT_EQ(Values(1555)[4], 819);

    // 1299 refused: 1295 ends at 0.
    int one = 1, three = 3;
    ASSERT_EQ(set.SetValue(1299, &one, 1, 1), 0);
    EXPECT_EQ(Value(1295), 1);
    // The refusal does not bring back the 1 set just before: a caller that tries a bad 1299 finds
    // 1295 cleared.
    EXPECT_EQ(set.SetValue(1299, &three, 1, 1), 0x03000000);
    EXPECT_EQ(Value(1295), 0);

    int zero = 0;
    EXPECT_EQ(set.SetValue(257, &zero, 1, 1), 0);
    int two = 2;
    // 257 takes exactly one value. The pointer covers one int, so the count must be refused before
    // a second value is read.
    EXPECT_EQ(set.SetValue(257, &two, 2, 1), 0x03000000);
    // A non-zero 257 rebuilds the table from the index: the mode falls back to the default.
    ASSERT_EQ(set.SetValue(257, &one, 1, 1), 0);
    EXPECT_EQ(Value(258), 0);
    EXPECT_EQ(Value(770), 720);
    EXPECT_EQ(Value(289), 1); // ini values are not kept for re-initialisation
}

TEST_F(SampleSet, InkSetsReturnOnlyPresentInks)
{
    int withGaps[] = {200, -1, 201, -1, 218};
    // Written straight into the table, gaps included: -1 marks a place with no ink. A read through
    // the set gives the inks packed, 200, 201, 218, with a count of 3.
    ASSERT_EQ(table.SetValue(786, withGaps, 5, 0), 0);
    int out[20], n = 20;
    ASSERT_EQ(set.GetValueWriteBack(786, out, &n, 1), 0x03000000); // private to the plug-in
    ASSERT_EQ(set.GetValueWriteBack(786, out, &n, 0), 0);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(out[2], 218);
    // Too little room gives 0x02000000 and the needed count in n, counted after the gaps are
    // removed: 3 and not 5.
    n = 2;
    EXPECT_EQ(set.GetValueWriteBack(786, out, &n, 0), 0x02000000);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(set.GetValueWriteBack(786, out, nullptr, 0), 0x0A000000);
}

TEST_F(SampleSet, InternalPassFillsThePaperSize)
{
    // 783 names a paper, 784 and 785 its size. A zero side is filled from the paper, each side by
    // itself: 5000 stays while y becomes 11520. With paper 0 there is nothing to take and both
    // stay 0.
    const struct
    {
        int id, x, y, expectX, expectY;
    } cases[] = {{1, 0, 0, 10080, 11520}, {2, 0, 0, 8640, 10080}, {1, 5000, 0, 5000, 11520}, {0, 0, 0, 0, 0}};
    for (const auto& c : cases) {
        ASSERT_EQ(set.SetValue(783, &c.id, 1, 0), 0);
        ASSERT_EQ(set.SetValue(784, &c.x, 1, 0), 0);
        ASSERT_EQ(set.SetValue(785, &c.y, 1, 0), 0);
        ASSERT_EQ(set.SetInternalParameters(), 0);
        EXPECT_EQ(Value(784), c.expectX) << c.id;
        EXPECT_EQ(Value(785), c.expectY) << c.id;
    }
    // Table 1: error-diffusion modes get modulus 2, the rest 1 (the unconditional rule).
    int one = 1;
    // Mode 1 has halftone type 6 and gets 2; mode 0 has type 3 and gets 1. Going back to mode 0
    // shows that 1571 is worked out anew and does not keep the 2.
    ASSERT_EQ(set.SetValue(258, &one, 1, 1), 0);
    ASSERT_EQ(set.SetInternalParameters(), 0);
    EXPECT_EQ(Value(1571), 2);
    int zero = 0;
    ASSERT_EQ(set.SetValue(258, &zero, 1, 1), 0);
    ASSERT_EQ(set.SetInternalParameters(), 0);
    EXPECT_EQ(Value(1571), 1);
}

TEST_F(SampleSet, IntentsOfTheMode)
{
    int two = 2;
    ASSERT_EQ(set.SetValue(258, &two, 1, 1), 0);
    EXPECT_EQ(set.CheckIntentValue(12), 0);
    EXPECT_EQ(set.CheckIntentValue(3), 0x03000000);
}

TEST_F(SampleSet, WeaveParametersCheckTheLayerCount)
{
    EXPECT_EQ(set.SetWLParameters(1), 0);
    EXPECT_EQ(set.SetWLParameters(0), 0);
    // Mode 0 prints one layer (791 is 1), so a request for two is refused. 0 passes as well as 1.
    EXPECT_EQ(set.SetWLParameters(2), 0x03000000);
}

// Hand-made index files and the error words they give when the table is built from them.
struct Case
{
    const char* what;
    void (*edit)(PmiTestDoc&);
    int expected;
};

// Loads the document as the main index, without a custom one, and builds the table from it with no
// paths and no ini values. A load error is returned before the set is touched, so the result can
// be a load error or a build error. Callers declare table and control before set, which is given
// pointers to both.
int Build(PmiTestDoc& doc, CPRTInfoSet& set, CPRTInfo& table, CPrintModeControl& control)
{
    std::vector<unsigned char> bytes = doc.Bytes();
    int rc = control.LoadPmIndex(bytes.data(), static_cast<unsigned>(bytes.size()), nullptr, 0);
    if (rc)
        return rc;
    set.SetPRTInfo(&table);
    set.SetPrintModeControl(&control);
    return set.InitializeInternalParameter(nullptr, nullptr);
}

TEST(PrintModeFiles, DamagedDefinitionsGiveTheirErrorWords)
{
    // The first case is the control: the untouched document builds, so a refusal in the others
    // comes from their edit.
    const Case cases[] = {
        {"minimal file", [](PmiTestDoc&) {}, 0},
        {"no parameter information", [](PmiTestDoc& d) { d.Delete({PMI_PARAMINFO}); }, 0x05000000},
        {"byte default for an int parameter",
         [](PmiTestDoc& d) { d.Param(259, 1, 1, {7}, 0, {}, TDFF_TYPE_UINT8); }, 0x05000000},
        {"text default for an int array",
         [](PmiTestDoc& d) {
             d.Param(786, -1, 3, {}, 0, {});
             // Param writes a whole definition first; then only the default is replaced by a text,
             // which leaves its type as the one thing wrong.
             d.Delete({PMI_PARAMINFO, PMI_PARAM_DEFS, 786, PMI_DEF_DEFAULT});
             d.Text({PMI_PARAMINFO, PMI_PARAM_DEFS, 786, PMI_DEF_DEFAULT}, "abcdefgh");
         },
         0x05000000},
        {"default outside its range",
         [](PmiTestDoc& d) {
             d.Param(259, 1, 1, {5}, 0, {0, 1});
         },
         0x05000000},
        {"scalar without default", [](PmiTestDoc& d) { d.Param(259, 1, 1, {}); }, 0x04000000},
        {"definition of an id outside the table", [](PmiTestDoc& d) { d.Param(0x0010, 1, 1, {0}); },
         0x03000000},
        {"value type word is a text",
         [](PmiTestDoc& d) {
             d.Delete({PMI_PARAMINFO, PMI_PARAM_DEFS, 258, PMI_DEF_TYPE});
             // The text "1" reads like the right type number, so it is the entry's type and not
             // its content that is refused.
             d.Text({PMI_PARAMINFO, PMI_PARAM_DEFS, 258, PMI_DEF_TYPE}, "1");
         },
         0x05000000},
        {"type entry with two values",
         [](PmiTestDoc& d) {
             d.Ints({PMI_PARAMINFO, PMI_PARAM_DEFS, 258, PMI_DEF_TYPE}, {1, 1});
         },
         0x05000000},
        {"all-ink set of 21 codes", [](PmiTestDoc& d) { d.Param(786, -1, 3, std::vector<int32_t>(21, 200)); },
         0x05000000},
        {"image maximum above 200", [](PmiTestDoc& d) { d.Param(278, 1, 3, {201}); }, 0x05000000},
        {"out-group maximum above 3", [](PmiTestDoc& d) { d.Param(280, 1, 3, {4}); }, 0x05000000},
        {"item absent for the mode",
         [](PmiTestDoc& d) {
             // 771 is listed as a mode item, but mode 0, which the build loads, has no value for
             // it. The default 720 in the definition does not stand in for the missing item.
             d.Ints({PMI_PRINTMODE, PMI_ITEMS}, {770, 771});
             d.Param(771, 1, 3, {720});
         },
         0x03603200},
        {"text item for an int parameter",
         [](PmiTestDoc& d) {
             // The text sits in mode 1 and the build still gives 0;
             // ModeValuesOfAnotherTypeAreRefused shows the error appearing once mode 1 is chosen.
             d.Text({PMI_PRINTMODE, PMI_MODES, 1, 770}, "720");
             d.Ints({PMI_PRINTMODE, PMI_MODES, 0, 258}, {1});
         },
         0},
        {"negative mode tag",
         [](PmiTestDoc& d) {
             d.Ints({PMI_PRINTMODE, PMI_MODES, -5, 770}, {720});
         },
         0},
    };
    for (const Case& c : cases) {
        PmiTestDoc doc("PMID");
        c.edit(doc);
        CPRTInfo table;
        CPrintModeControl control;
        CPRTInfoSet set;
        EXPECT_EQ(Build(doc, set, table, control), c.expected) << c.what << ": " << set.GetMessage();
    }
}

TEST(PrintModeFiles, ModeValuesOfAnotherTypeAreRefused)
{
    PmiTestDoc doc("PMID");
    doc.Text({PMI_PRINTMODE, PMI_MODES, 1, 770}, "1440");
    CPRTInfo table;
    CPrintModeControl control;
    CPRTInfoSet set;
    ASSERT_EQ(Build(doc, set, table, control), 0);
    int one = 1;
    // The build passed because it took mode 0; the wrong type is met when mode 1 is loaded, and
    // the message names the parameter as P770, its name in the definition.
    EXPECT_EQ(set.SetValue(258, &one, 1, 1), 0x05000000);
    EXPECT_NE(std::string(set.GetMessage()).find("PMI Error! : Set value(id = P770) failed."),
              std::string::npos);
}

TEST(PrintModeFiles, UnsortedPublicIdsAreNotFound)
{
    PmiTestDoc doc("PMID");
    // The last argument is the public id. Ids 300 to 302 get 700, 600 and 650, so ascending
    // parameter ids give public ids out of order.
    doc.Param(300, 1, 0, {0}, 700);
    doc.Param(301, 1, 0, {0}, 600);
    doc.Param(302, 1, 0, {0}, 650);
    CPRTInfo table;
    CPrintModeControl control;
    CPRTInfoSet set;
    ASSERT_EQ(Build(doc, set, table, control), 0);
    int id = 0;
    // 102 (258), 700, 600, 650: the bisection misses entries out of order.
    int found = 0;
    // Adds 1 for each id found. Which ones are missed depends on where the bisection steps, so the
    // check below asks only that fewer than four are found.
    for (int pub : {102, 600, 650, 700})
        found += set.ConvertParamID(pub, &id) == 0;
    EXPECT_LT(found, 4);
}

TEST(PrintModeFiles, CountryFilterAndModeOrder)
{
    PmiTestDoc doc("PMID");
    // Countries are bits. The file has 2; mode 7 has 1, and 1 & 2 is 0, so it is left out; mode 3
    // has 6, and 6 & 2 is 2, so it stays.
    doc.Ints({PMI_COUNTRY}, {2}, TDFF_TYPE_UINT32);
    doc.Ints({PMI_PRINTMODE, PMI_MODES, 7, PMI_MODE_COUNTRY}, {1}, TDFF_TYPE_UINT32);
    doc.Ints({PMI_PRINTMODE, PMI_MODES, 7, 770}, {720});
    doc.Ints({PMI_PRINTMODE, PMI_MODES, 3, PMI_MODE_COUNTRY}, {6}, TDFF_TYPE_UINT32);
    doc.Ints({PMI_PRINTMODE, PMI_MODES, 3, 770}, {1440});
    std::vector<unsigned char> bytes = doc.Bytes();
    CPrintModeControl c;
    ASSERT_EQ(c.LoadPmIndex(bytes.data(), static_cast<unsigned>(bytes.size()), nullptr, 0), 0);
    int modes[4], n = 4;
    ASSERT_EQ(c.EnumPmIndex(modes, 4, &n), 0);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(modes[0], 0); // no country bits: every country
    EXPECT_EQ(modes[1], 3); // shares bit 2
}

TEST(PrintModeFiles, ConvertTablesMustBeComplete)
{
    const Case cases[] = {
        {"table tags with a gap",
         [](PmiTestDoc& d) {
             // Tables are numbered from 0 without gaps: with 0 and 2 present, 1 is missed.
             d.Dir({PMI_CONVTABLE}, 0);
             d.Dir({PMI_CONVTABLE}, 2);
         },
         0x03603200},
        {"rule without results",
         [](PmiTestDoc& d) {
             d.Dir({PMI_CONVTABLE}, 0);
             d.Dir({PMI_CONVTABLE, 0}, 0);
             d.Dir({PMI_CONVTABLE, 0, 0}, PMI_COND);
         },
         0x03603200},
        {"result of another element type",
         [](PmiTestDoc& d) {
             d.Dir({PMI_CONVTABLE}, 0);
             d.Dir({PMI_CONVTABLE, 0}, 0);
             d.Dir({PMI_CONVTABLE, 0, 0}, PMI_COND);
             d.Text({PMI_CONVTABLE, 0, 0, PMI_RESULT, 770}, "x");
         },
         0x05601000},
        {"valid rule",
         [](PmiTestDoc& d) {
             d.Dir({PMI_CONVTABLE}, 0);
             d.Dir({PMI_CONVTABLE, 0}, 0);
             d.Dir({PMI_CONVTABLE, 0, 0}, PMI_COND);
             d.Ints({PMI_CONVTABLE, 0, 0, PMI_RESULT, 770}, {1440});
         },
         0},
    };
    for (const Case& c : cases) {
        PmiTestDoc doc("PMID");
        c.edit(doc);
        CPRTInfo table;
        CPrintModeControl control;
        CPRTInfoSet set;
        // The build passes in all four cases: the tables are looked at in SetInternalParameters,
        // so a damaged one shows there and not at load.
        ASSERT_EQ(Build(doc, set, table, control), 0) << c.what;
        EXPECT_EQ(set.SetInternalParameters(), c.expected) << c.what;
    }
}

TEST(PrintModeFiles, RecordSizeQueriesAskTwice)
{
    std::vector<unsigned char> bytes = PmiTestDoc("PMID").Bytes();
    CPrintModeControl c;
    ASSERT_EQ(c.LoadPmIndex(bytes.data(), static_cast<unsigned>(bytes.size()), nullptr, 0), 0);
    unsigned count = 0, size = 0;
    ASSERT_EQ(c.EnumParamIDInfo(nullptr, &count, &size), 0x02603100);
    EXPECT_EQ(count, 2u);
    std::vector<uint64_t> buffer((size + 7) / 8);
    // exact goes in as the room in bytes, so the size reported by the first call must be enough by
    // itself, without the padding of the rounded buffer.
    unsigned exact = size;
    ASSERT_EQ(c.EnumParamIDInfo(reinterpret_cast<PARAMID_INFO*>(buffer.data()), &count, &exact), 0);
    const PARAMID_INFO* r = reinterpret_cast<const PARAMID_INFO*>(buffer.data());
    EXPECT_EQ(r[1].paramId, 770u);
    EXPECT_EQ(r[1].rangeNum, 1);
    // One range takes two entries, lower then upper end, so index 1 still belongs to the first
    // range.
    EXPECT_EQ(r[1].ranges[1], 1440);
    EXPECT_STREQ(r[1].name, "P770");
    EXPECT_EQ(r[1].publicId, PMI_PUBLIC_ID_FIXED);
    EXPECT_EQ(r[0].emptyAllowed, 0); // no count check, scalar
}

TEST(PmIndexReader, TagTableAndBaseQueries)
{
    std::vector<unsigned char> bytes = PmiTestDoc("PMID").Bytes();
    CPmIndexTdff base;
    ASSERT_EQ(base.Load(bytes.data(), static_cast<unsigned>(bytes.size()), 0), 0u);
    unsigned type = 0, count = 7;
    EXPECT_EQ(base.GetPmTagInfo(0x40000001, &type, &count), 0u);
    EXPECT_EQ(type, 51u);
    EXPECT_EQ(count, 0u);
    // An unknown tag gives 0 and leaves type as it was, 99. The return value does not tell the two
    // apart, so a caller has to preset type.
    type = 99;
    EXPECT_EQ(base.GetPmTagInfo(0x12345, &type, &count), 0u);
    EXPECT_EQ(type, 99u);
    unsigned size = 0;
    EXPECT_EQ(base.GetSignature(nullptr, &size), TDFF_ERR_INSUFFICENT_BUFFER);
    EXPECT_EQ(size, 5u);
    // Room for one of the two ids: n still comes back as the needed count, 2.
    int ids[1];
    unsigned n = 1;
    EXPECT_EQ(base.EnumParamID(ids, 1, &n), TDFF_ERR_INSUFFICENT_BUFFER);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(base.GetPmIndexNum(), 1);
    int v = 0;
    unsigned t = 0, k = 0;
    EXPECT_EQ(base.GetPmItemInfo(0, 770, &t, &k, &v, 1), 0u);
    EXPECT_EQ(v, 720);
    EXPECT_EQ(base.GetPmItemInfo(0, 771, &t, &k, &v, 1), TDFF_ERR_NOTSUPPORT);
    unsigned psize = 0;
    EXPECT_EQ(base.GetParamIDInfo(770, nullptr, &psize), TDFF_ERR_INSUFFICENT_BUFFER);
    std::vector<uint64_t> rec((psize + 7) / 8);
    EXPECT_EQ(base.GetParamIDInfo(770, reinterpret_cast<PARAMID_INFO*>(rec.data()), &psize), 0u);

    CPmIndexTdff empty;
    PmiTestDoc noModes;
    noModes.Text({PMI_SIGNATURE}, "PMID");
    std::vector<unsigned char> nb = noModes.Bytes();
    ASSERT_EQ(empty.Load(nb.data(), static_cast<unsigned>(nb.size()), 0), 0u);
    // A file with a signature but no modes loads, and the count is then -1 and not 0, so a test
    // for zero alone would not catch it.
    EXPECT_EQ(empty.GetPmIndexNum(), -1);
}

} // namespace

namespace {

TEST_F(SampleSet, TraceBodiesOfValueCalls)
{
    lwtest::TempDir tmp;
    const std::string dir = tmp.Path();
    CLog log;
    std::vector<char> folder(dir.c_str(), dir.c_str() + dir.size() + 1);
    ASSERT_EQ(log.SetDataPath(folder.data()), 1); // level 1: API trace
    std::string path = std::string(log.GetLogPrefix()) + "API.log";
    // 170 values are more than one dump shows: the line is wrapped and ends with the note that
    // more data exist.
    std::vector<int> duty(170, 1024);
    set.DumpAPI_SetValue(&log, path.c_str(), 619, duty.data(), 170);
    set.DumpAPI_SetValue(&log, path.c_str(), 500, "job", 4);
    set.DumpAPI_SetValue(&log, path.c_str(), 9999, "x", 2); // no such public id: the head only
    int got[2] = {512, 1024};
    int n = 5; // the needed count: only the two the buffer holds are shown
    set.DumpAPI_GetValue(&log, path.c_str(), 619, got, 2, &n);
    set.DumpAPI_GetValue(&log, path.c_str(), 102, nullptr, 0, nullptr);
    const unsigned char thumb[3] = {0x0A, 0xFF, 0x00};
    set.DumpAPI_SetValue(&log, path.c_str(), 517, thumb, 3);       // byte array: hexadecimal
    set.DumpAPI_SetValue(&log, path.c_str(), 500, "job", 0);       // text with count 0: empty
    set.DumpAPI_SetValue(&log, path.c_str(), 619, duty.data(), 0); // ints with count 0: NULL
    const std::string t = lwtest::ReadFile(path);
    EXPECT_EQ(t.rfind("[QXRN_SetValue]\n\t param_id = 619\n\t value_num = 170\n\t p_value = 1024 ", 0), 0u)
        << t;
    EXPECT_NE(t.find("\n\t\t\t 1024 "), std::string::npos);
    // One string across the entries checks their order and their joins: the cut dump, the text,
    // the bare head of the unknown id, and the head that follows it.
    EXPECT_NE(
        t.find("1024 \n\t\t\t ...(more data exist)\n[QXRN_SetValue]\n\t param_id = 500\n\t value_num = 4\n"
               "\t p_value = job\n[QXRN_SetValue]\n[QXRN_GetValue]\n"),
        std::string::npos)
        << t;
    EXPECT_NE(t.find("[QXRN_GetValue]\n\t param_id = 619\n\t p_value_num = 5\n\t p_value = 512 1024 \n"),
              std::string::npos)
        << t;
    EXPECT_NE(t.find("\t param_id = 102\n\t p_value_num = NULL\n\t p_value = NULL\n"), std::string::npos)
        << t;
    EXPECT_NE(t.find("[QXRN_GetValue]\n\t param_id = 102\n\t p_value_num = NULL\n\t p_value = NULL\n"
                     "[QXRN_SetValue]\n\t param_id = 517\n\t value_num = 3\n\t p_value = 0A FF 00 \n"
                     "[QXRN_SetValue]\n\t param_id = 500\n\t value_num = 0\n\t p_value = \n"
                     "[QXRN_SetValue]\n\t param_id = 619\n\t value_num = 0\n\t p_value = NULL\n"),
              std::string::npos)
        << t;
    EXPECT_EQ(t.find("9999"), std::string::npos);
}

} // namespace

namespace {

TEST_F(SampleSet, TablesComeFromValuesOrFiles)
{
    lwtest::TempDir tmp;
    const std::string dir = tmp.Path();
    std::string file = dir + "/calibration.bin", empty = dir + "/empty.bin";
    ASSERT_TRUE(lwtest::WriteFile(file, std::string("\x01\x02\x03\x04\x05", 5)));
    ASSERT_TRUE(lwtest::WriteFile(empty, ""));
    // A count of -1 means that it is not checked. An empty file is a bad format, 0x07000000, a
    // missing one a file error, 0x06000000, and no path at all is accepted and leaves an empty
    // table.
    const struct
    {
        std::string path;
        int expected;
        int count;
    } cases[] = {{file, 0, 5}, {empty, 0x07000000, -1}, {dir + "/none.bin", 0x06000000, -1}, {"", 0, 0}};
    for (const auto& c : cases) {
        // Storing the path succeeds even for a missing file; the error comes from
        // SetInternalParameters, which reads it. An empty case path is passed as null with count
        // 0, which clears the parameter.
        ASSERT_EQ(set.SetValue(1550, c.path.empty() ? nullptr : c.path.c_str(),
                               c.path.empty() ? 0 : static_cast<int>(c.path.size() + 1), 0),
                  0);
        EXPECT_EQ(set.SetInternalParameters(), c.expected) << c.path;
        if (c.count >= 0) {
            int n = -1;
            ASSERT_EQ(table.GetValueNum(1585, &n, 0), 0);
            EXPECT_EQ(n, c.count) << c.path;
        }
    }
    // Values given directly win over the file.
    const unsigned char values[] = {9, 8, 7};
    ASSERT_EQ(set.SetValue(1550, file.c_str(), static_cast<int>(file.size() + 1), 0), 0);
    // Both sources are now set: 3 bytes starting with 9 come from here, while 5 bytes starting
    // with 1 would be the file.
    ASSERT_EQ(set.SetValue(1551, values, 3, 0), 0);
    ASSERT_EQ(set.SetInternalParameters(), 0);
    unsigned char out[8] = {};
    int n = 8;
    ASSERT_EQ(set.GetValueWriteBack(1585, out, &n, 0), 0);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(out[0], 9);
}

TEST_F(SampleSet, WeaveParameterResourceIsReadForTheLayerCount)
{
    lwtest::TempDir tmp;
    const std::string dir = tmp.Path();
    PmiTestDoc tone;
    tone.Text({PMI_SIGNATURE}, "JAR");
    // The two resources differ in length, 3 and 2 bytes, so the count of 2314 tells which one was
    // read.
    tone.Set({0x40000019, 0x400012BC}, TDFF_TYPE_UINT8, 3, "\x0a\x0b\x0c");
    tone.Set({0x40000019, 0x400012BE}, TDFF_TYPE_UINT8, 2, "\x0d\x0e");
    std::string path = dir + "/tone.tdf";
    tone.SaveTo(path);
    int one = 1, five = 5;
    ASSERT_EQ(set.SetValue(277, &one, 1, 0), 0);
    EXPECT_EQ(set.SetWLParameters(1), 0x7F000000); // no tone resource path
    ASSERT_EQ(set.SetValue(264, path.c_str(), static_cast<int>(path.size() + 1), 0), 0);
    ASSERT_EQ(set.SetWLParameters(1), 0);
    int n = 0;
    ASSERT_EQ(table.GetValueNum(2314, &n, 0), 0);
    EXPECT_EQ(n, 3);
    // Two layers (white under colour): the resource chosen by the layer order flag.
    ASSERT_EQ(set.SetValue(258, &five, 1, 1), 0);
    int two = 2; // a model that prints the layers with split heads
    // This has to follow the mode switch: choosing mode 5 sets 791 to 1, and two layers would then
    // be refused.
    ASSERT_EQ(set.SetValue(791, &two, 1, 0), 0);
    // Flag 1 picks 0x400012BE, hence the 2 bytes below; flag 0 picks 0x400012BD.
    ASSERT_EQ(set.SetValue(1044, &one, 1, 0), 0);
    ASSERT_EQ(set.SetWLParameters(2), 0);
    ASSERT_EQ(table.GetValueNum(2314, &n, 0), 0);
    EXPECT_EQ(n, 2);
    int zero = 0;
    ASSERT_EQ(set.SetValue(1044, &zero, 1, 0), 0);
    EXPECT_EQ(set.SetWLParameters(2), 0x03603200); // resource 0x400012BD is absent
}

TEST(PrintModeControl, TextItemsAndFileChecks)
{
    PmiTestDoc doc("PMID");
    doc.Param(1280, -4, 0, {});
    doc.Text({PMI_PRINTMODE, PMI_MODES, 0, 1280}, "glossy");
    lwtest::TempDir tmp;
    const std::string dir = tmp.Path();
    std::string path = dir + "/pmi.tdf";
    doc.SaveTo(path);
    CPrintModeControl c;
    ASSERT_EQ(c.LoadPmIndex(path.c_str(), nullptr), 0);
    char text[16] = {};
    int n = 3;
    EXPECT_EQ(c.GetPmInfoValue(0, 1280, text, 3, &n), 0x02603100);
    // Six letters and the terminator: text counts include it, in the size answer as well as in the
    // room given.
    EXPECT_EQ(n, 7);
    n = 16;
    EXPECT_EQ(c.GetPmInfoValue(0, 1280, text, 16, &n), 0);
    EXPECT_STREQ(text, "glossy");
    EXPECT_EQ(CPrintModeControl::CheckFormat(path.c_str(), 0), 0);
    EXPECT_EQ(CPrintModeControl::CheckFormat(path.c_str(), 2), 0x07000000);
    EXPECT_EQ(CPrintModeControl::CheckFormat((dir + "/none").c_str(), 0), 0x06000000);
}

// Files that hold no index: an empty file has no signature and a folder cannot be read as a file.
// Either fails its load and leaves the indexes already loaded in place.
TEST(PrintModeControl, FilesThatAreNoIndexAreRefused)
{
    lwtest::TempDir tmp;
    const std::string dir = tmp.Path();
    const std::string empty = dir + "/empty.tdf", custom = kModel + "media/qxmc_pmi.tdf";
    ASSERT_TRUE(lwtest::WriteFile(empty, ""));
    const struct
    {
        const char* what;
        const char* main;
        const char* custom;
        int expected;
    } cases[] = {{"empty main", empty.c_str(), nullptr, 0x07300000},
                 {"empty custom", nullptr, empty.c_str(), 0x07300000},
                 {"folder as main", dir.c_str(), nullptr, 0x06000000},
                 {"folder as custom", nullptr, dir.c_str(), 0x06000000}};
    for (const auto& c : cases) {
        // Each case starts with both indexes loaded, eight main modes and one custom, so a count
        // of 9 after the refusal shows that neither was lost. A null path means that index is not
        // being replaced.
        CPrintModeControl control;
        ASSERT_EQ(control.LoadPmIndex(kMain.c_str(), custom.c_str()), 0);
        EXPECT_EQ(control.LoadPmIndex(c.main, c.custom), c.expected) << c.what;
        EXPECT_EQ(control.GetPrintIndexNum(), 9) << c.what;
    }
    EXPECT_EQ(CPrintModeControl::CheckFormat(empty.c_str(), 7), 0x07000000);
    EXPECT_EQ(CPrintModeControl::CheckFormat(dir.c_str(), 0), 0x06000000);
    const unsigned char none[1] = {};
    EXPECT_EQ(CPrintModeControl::CheckFormat(none, 0, 0), 0x07000000);
}

} // namespace

namespace {

TEST(PmIndexReader, BaseAndCachedReadersAgreeOnTheSample)
{
    CPmIndexTdff base;
    CPmiResourceReader cached;
    ASSERT_EQ(base.Load(kMain.c_str(), 0), 0u);
    ASSERT_EQ(cached.Load(kMain.c_str(), 0), 0u);
    EXPECT_EQ(base.GetPmIndexNum(), 8);
    EXPECT_EQ(cached.GetPmIndexNum(), 8);
    for (int mode = 0; mode < 8; ++mode) {
        for (int item : {770, 786, 1046, 1536, 1559, 1568}) {
            int a[20] = {}, b[20] = {};
            unsigned ta = 0, ca = 0, tb = 0, cb = 0;
            EXPECT_EQ(base.GetPmItemInfo(mode, item, &ta, &ca, a, 20), 0u) << mode << " " << item;
            EXPECT_EQ(cached.GetPmItemInfo(mode, item, &tb, &cb, b, 20), 0u);
            EXPECT_EQ(ta, tb);
            // ASSERT, because the comparison below reads ca values from b and relies on the counts
            // being equal.
            ASSERT_EQ(ca, cb);
            EXPECT_TRUE(std::equal(a, a + ca, b)) << mode << " " << item;
        }
    }
    unsigned n1 = 0, s1 = 0, n2 = 0, s2 = 0;
    ASSERT_EQ(base.EnumParamIDInfo(nullptr, &n1, &s1), TDFF_ERR_INSUFFICENT_BUFFER);
    ASSERT_EQ(cached.EnumParamIDInfo(nullptr, &n2, &s2), TDFF_ERR_INSUFFICENT_BUFFER);
    EXPECT_EQ(n1, n2);
    std::vector<uint64_t> b1((s1 + 7) / 8), b2((s2 + 7) / 8);
    ASSERT_EQ(base.EnumParamIDInfo(reinterpret_cast<PARAMID_INFO*>(b1.data()), &n1, &s1), 0u);
    ASSERT_EQ(cached.EnumParamIDInfo(reinterpret_cast<PARAMID_INFO*>(b2.data()), &n2, &s2), 0u);
    const PARAMID_INFO* r1 = reinterpret_cast<const PARAMID_INFO*>(b1.data());
    const PARAMID_INFO* r2 = reinterpret_cast<const PARAMID_INFO*>(b2.data());
    for (unsigned i = 0; i < n1; ++i) {
        EXPECT_EQ(r1[i].paramId, r2[i].paramId);
        EXPECT_EQ(r1[i].type, r2[i].type);
        EXPECT_EQ(r1[i].defaultNum, r2[i].defaultNum);
        EXPECT_STREQ(r1[i].name, r2[i].name);
    }
    // Weave unit table and the dates of the sample.
    unsigned unit = 0;
    EXPECT_EQ(base.GetUnitNo(2, 1, 1440, &unit), 0u);
    EXPECT_EQ(unit, 2u);
    // The resolution is part of the key: with 1440 the pair 2, 1 gives unit 2, with 720 there is
    // no entry.
    EXPECT_EQ(base.GetUnitNo(2, 1, 720, &unit), TDFF_ERR_NOTSUPPORT);
    VALUEDATE date{};
    ASSERT_EQ(base.GetFileDate(PMI_DATE1, &date, 0), 0u);
    EXPECT_EQ(date.usValue[0], 2026);
    EXPECT_EQ(date.usValue[2], 1);
    EXPECT_EQ(base.GetFileDate(0x1234, &date, 0), TDFF_ERR_PARAM);
    unsigned code = 0;
    EXPECT_EQ(base.GetModelCode(&code), 0u);
    EXPECT_EQ(code, 3u);
}

} // namespace
