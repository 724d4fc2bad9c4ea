/*
 * Checks how job text turns into typed values: the list of keys, the default of each key,
 * conversion by kind, list keys, and the result codes of parsing. The generated accessors are
 * collected through the key list and compared with a table written by hand, so an unintended
 * change to a key, name, kind or default shows up as a mismatch. Values are compared as text,
 * which lets one loop handle accessors of different return types. The later tests build small job
 * texts for the cases that the common loop cannot cover.
 */
#include "JsonParameter.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <unistd.h>

namespace {

using Getter = std::function<std::string(const JsonParameter&)>;

template <typename T> std::string Show(T v)
{
    std::ostringstream s;
    s << v;
    return s.str();
}
// Chosen over the template for bool; a stream would print 1 or 0 and make a flag look like a
// number.
std::string Show(bool v)
{
    return v ? "true" : "false";
}
// The quotes make an empty text visible and keep the text '0' apart from the number 0.
std::string Show(const std::string& v)
{
    return "'" + v + "'";
}

using JsonParam::Kind;

// One generated accessor, as the key list declares it.
struct ListedKey
{
    const char* key;
    const char* accessor;
    Kind kind;
    // Converted to the kind's own type before it is shown, so it has the same form as a value read
    // through get.
    std::string absent; // the listed default, as read back
    Getter get;
};

const std::vector<ListedKey>& Listed()
{
    // Each entry of JobKeys.def expands to one row through the macro: the key constant, the
    // accessor's name as text, its kind, its default and a lambda that calls it. A key added to
    // that file is therefore tested without any change here, but it also needs a row in
    // kReference.
    static const std::vector<ListedKey> keys = {
#define LW_JOB_KEY(CONSTANT, key, accessor, kind, dflt)                                                      \
    {JsonParam::CONSTANT, #accessor, Kind::kind, Show(JsonParam::ValueOf<Kind::kind>(dflt)),                 \
     [](const JsonParameter& j) { return Show(j.accessor()); }},
#include "JobKeys.def"
    };
    return keys;
}

// The job keys as the job text defines them: key, accessor, kind and the value an absent key reads as.
// List keys carry no kind; their readers are tested below.
struct ReferenceKey
{
    const char* key;
    const char* accessor;
    Kind kind;
    const char* absent;
};
// Marks rows that have no generated accessor, so the comparison skips them after checking the key
// itself.
constexpr Kind kList = static_cast<Kind>(-1);

// The row order is part of the test, since rows are compared with ALL_KEYS by index. Key and
// accessor may differ: "inputProfile" is read by srcProfilePath, "bgColor" by backgroundColor and
// "dryingTime" by pageWait. The third column is the kind, which decides the samples a key is tried
// with, and the last one is written the way Show prints it.
const ReferenceKey kReference[] = {
    {"printerCode", "printerCode", Kind::Text, "''"},
    {"dstPath", "dstPath", Kind::Text, "''"},
    {"tmpPath", "tmpPath", Kind::Text, "''"},
    {"jsonPath", "jsonPath", Kind::Text, "''"},
    {"thumbnailPath", "thumbnailPath", Kind::Text, "''"},
    {"panelPath", "panelPath", Kind::Text, "''"},
    {"alphaColorLutPath", "alphaColorLutPath", Kind::Text, "''"},
    {"alphaWhiteLutPath", "alphaWhiteLutPath", Kind::Text, "''"},
    {"jobName", "jobName", Kind::Text, "''"},
    {"userName", "userName", Kind::Text, "''"},
    {"drvInfo", "drvInfo", Kind::Text, "''"},
    {"osInfo", "osInfo", Kind::Text, "''"},
    {"mediaInfo", "mediaInfo", Kind::Text, "''"},
    {"hostName", "hostName", Kind::Text, "''"},
    {"inputProfile", "srcProfilePath", Kind::Text, "''"},
    {"proofProfile", "proofProfilePath", Kind::Text, "''"},
    {"outputProfile", "dstProfilePath", Kind::Text, "''"},
    {"rgbDefaultProfile", "RGBDefaultProfilePath", Kind::Text, "''"},
    {"cmykDefaultOutputProfile", "cmykDefaultOutputProfile", Kind::Text, "''"},
    {"platenImagePath", "platenImagePath", Kind::Text, "''"},
    {"composeWorkPath", "compseWorkPath", Kind::Text, "''"},
    {"beforeSrcPath", "beforeSrcPath", Kind::Text, "''"},
    {"afterSrcPath", "afterSrcPath", Kind::Text, "''"},
    {"designWhite", "designWhite", Kind::Bool, "false"},
    {"monoWhite", "monoWhite", Kind::Bool, "false"},
    {"underWhite", "underWhite", Kind::Bool, "false"},
    {"translucent", "translucent", Kind::Bool, "false"},
    {"doubleStrikeColor", "doubleStrikeColor", Kind::Bool, "false"},
    {"uniD", "uniD", Kind::Bool, "false"},
    {"usbStorage", "usbStorage", Kind::Bool, "false"},
    {"yellowSeparation", "yellowSeparation", Kind::Bool, "false"},
    {"reverseLayer", "reverseLayer", Kind::Bool, "false"},
    {"fileDevide", "fileDevide", Kind::Bool, "false"},
    {"monitorProfile", "monitorProfile", Kind::Bool, "false"},
    {"cmkyImage", "cmkyImage", Kind::Bool, "false"},
    {"imageOnly", "imageOnly", Kind::Bool, "false"},
    {"neighborArea", "neighborArea", Kind::Bool, "true"},
    {"srcResX", "srcResX", Kind::Resolution, "360"},
    {"srcResY", "srcResY", Kind::Resolution, "360"},
    {"realResX", "realResX", Kind::Int32, "360"},
    {"realResY", "realResY", Kind::Int32, "360"},
    {"copies", "copies", Kind::Int32, "1"},
    {"gamma", "gamma", Kind::Int32, "220"},
    {"gammaWhite", "gammaWhite", Kind::Int32, "180"},
    {"transType", "transType", Kind::Int32, "2"},
    {"bandHeight", "bandHeight", Kind::Int64, "0"},
    {"clickedX", "clickedX", Kind::Int64, "0"},
    {"clickedY", "clickedY", Kind::Int64, "0"},
    {"platenWidth", "platenWidth", Kind::Int64, "0"},
    {"platenHeight", "platenHeight", Kind::Int64, "0"},
    {"platenType", "platenType", Kind::Int64, "0"},
    {"imagePosX", "imagePosX", Kind::Int64, "0"},
    {"imagePosY", "imagePosY", Kind::Int64, "0"},
    {"resizeWidth", "resizeWidth", Kind::Int64, "0"},
    {"resizeHeight", "resizeHeight", Kind::Int64, "0"},
    {"angle", "angle", Kind::Int32, "0"},
    {"printModeColor", "printModeColor", Kind::Int32, "0"},
    {"printModeWhite", "printModeWhite", Kind::Int32, "0"},
    {"colorLayerNum", "colorLayerNum", Kind::Int32, "0"},
    {"whiteLayerNum", "whiteLayerNum", Kind::Int32, "0"},
    {"underShapeWidth", "underShapeWidth", Kind::Int32, "0"},
    {"hue", "hue", Kind::Int32, "0"},
    {"saturation", "saturation", Kind::Int32, "0"},
    {"lightness", "lightness", Kind::Int32, "0"},
    {"contrast", "contrast", Kind::Int32, "0"},
    {"redAdj", "redAdj", Kind::Int32, "0"},
    {"greenAdj", "greenAdj", Kind::Int32, "0"},
    {"blueAdj", "blueAdj", Kind::Int32, "0"},
    {"platenFrameColor", "platenFrameColor", Kind::Int32, "0"},
    {"transR", "transR", Kind::Int32, "0"},
    {"transG", "transG", Kind::Int32, "0"},
    {"transB", "transB", Kind::Int32, "0"},
    {"rangeMaxR", "rangeMaxR", Kind::Int32, "0"},
    {"rangeMaxG", "rangeMaxG", Kind::Int32, "0"},
    {"rangeMaxB", "rangeMaxB", Kind::Int32, "0"},
    {"rangeMinR", "rangeMinR", Kind::Int32, "0"},
    {"rangeMinG", "rangeMinG", Kind::Int32, "0"},
    {"rangeMinB", "rangeMinB", Kind::Int32, "0"},
    {"bgColor", "backgroundColor", Kind::UInt32, "0"},
    {"renderingIntent", "renderingIntent", Kind::UInt32, "0"},
    {"dryingTime", "pageWait", Kind::Int32, "0"},
    {"scaleX", "scaleX", Kind::Float, "0"},
    {"scaleY", "scaleY", Kind::Float, "0"},
    {"dutyY", "dutyY", Kind::Float, "0"},
    {"dutyK", "dutyK", Kind::Float, "0"},
    {"dutyDesignW", "dutyDesignW", Kind::Float, "0"},
    {"dutyUnderW", "dutyUnderW", Kind::Float, "0"},
    {"dutyC", "dutyC", Kind::WholeFloat, "0"},
    {"dutyM", "dutyM", Kind::WholeFloat, "0"},
    {"srcPath", "srcPathArray", kList, ""},
    {"srcType", "srcTypeArray", kList, ""},
    {"areaColorInfo", "areaColorInfo", kList, ""},
};

// Walks the table and the generated list side by side. The table has 92 rows, of which 89 have a
// generated accessor and three are list keys, so the two indexes drift apart only at the list
// rows.
TEST(JsonParameter, KeyListMatchesTheJobKeys)
{
    const size_t count = sizeof(kReference) / sizeof(kReference[0]);
    ASSERT_EQ(92u, count);
    ASSERT_EQ(92, JsonParam::KEY_COUNT);
    // A key named twice would shrink the set below 92.
    std::set<std::string> distinct(JsonParam::ALL_KEYS, JsonParam::ALL_KEYS + JsonParam::KEY_COUNT);
    EXPECT_EQ(92u, distinct.size());

    const std::vector<ListedKey>& listed = Listed();
    size_t generated = 0;
    for (size_t i = 0; i < count; ++i) {
        const ReferenceKey& r = kReference[i];
        SCOPED_TRACE(r.key);
        EXPECT_STREQ(r.key, JsonParam::ALL_KEYS[i]);
        if (r.kind == kList)
            continue;
        // Stops the test before an index beyond the generated list is used, in case an entry is
        // missing there.
        ASSERT_LT(generated, listed.size());
        const ListedKey& l = listed[generated++];
        EXPECT_STREQ(r.key, l.key);
        EXPECT_STREQ(r.accessor, l.accessor);
        EXPECT_EQ(r.kind, l.kind);
        EXPECT_EQ(r.absent, l.absent);
    }
    // Catches the opposite case: generated accessors left over that have no row in the table.
    EXPECT_EQ(listed.size(), generated);
}

// What a key of each kind reads for a value: a row per sample, run over every key of the kind.
struct KindSample
{
    Kind kind;
    const char* sample; // JSON value written for the key
    const char* read;   // value read back; "default" for the key's own default
};

// Fractions are cut toward zero, so 2.9 reads as 2 and -3.9 as -3; WholeFloat does the same while
// Float keeps the fraction. 5000000000 does not fit in 32 bits and shows that Int64 keeps its full
// range. For a resolution, zero and negative values fall back to the default.
const KindSample kSamples[] = {
    {Kind::Text, "\"03R\"", "'03R'"},
    {Kind::Text, "\"a b,c\"", "'a b,c'"},
    {Kind::Text, "\"\"", "''"},
    {Kind::Bool, "true", "true"},
    {Kind::Bool, "false", "false"},
    {Kind::Int32, "720", "720"},
    {Kind::Int32, "0", "0"},
    {Kind::Int32, "2.9", "2"},
    {Kind::Int32, "-3.9", "-3"},
    {Kind::Int32, "300140", "300140"},
    {Kind::Int32, "1e999", "default"}, // refused by the parser: the member is dropped
    {Kind::Int64, "5000000000", "5000000000"},
    {Kind::Int64, "-3.9", "-3"},
    {Kind::Int64, "4200", "4200"},
    {Kind::UInt32, "16777215", "16777215"},
    {Kind::UInt32, "3", "3"},
    {Kind::Float, "1.25", "1.25"},
    {Kind::Float, "-12.7", "-12.7"},
    {Kind::Float, "90.25", "90.25"},
    {Kind::WholeFloat, "-12.7", "-12"},
    {Kind::WholeFloat, "99.9", "99"},
    {Kind::Resolution, "300.7", "300"},
    {Kind::Resolution, "-5", "default"},
    {Kind::Resolution, "0", "default"},
};

// The job text {"key":value} read through get.
std::string ReadMember(const char* key, const std::string& value, const Getter& get)
{
    // The value goes into the text as it stands, so a JSON string has to be passed with its own
    // quotes. Each call uses a new object, and no value from an earlier read can remain.
    JsonParameter j;
    EXPECT_EQ(0, j.Parse(std::string("{\"") + key + "\":" + value + "}")) << value;
    return get(j);
}

// An object is the wrong type for scalar and list keys alike. The "2" inside would show up if a
// reader looked into the object for a value.
const char* const kWrongType = "{\"x\":\"2\"}";

// Runs the same checks over each generated key. Absent and wrong type are separate cases: copies
// reads as 1 when absent but 0 for a wrong type, and neighborArea reads as true when absent but
// false for a wrong type.
TEST(JsonParameter, EveryKeyReadsItsDefaultItsValueAndZeroForAWrongType)
{
    for (const ListedKey& k : Listed()) {
        SCOPED_TRACE(k.key);
        EXPECT_EQ(k.absent, ReadMember("unrelated", "1", k.get));
        // An explicit null counts as absent, not as a wrong type.
        EXPECT_EQ(k.absent, ReadMember(k.key, "null", k.get));

        // A wrong type reads as zero, false or ""; for a resolution zero counts as absent.
        const std::string zero = k.kind == Kind::Resolution ? k.absent
                                 : k.kind == Kind::Text     ? "''"
                                 : k.kind == Kind::Bool     ? "false"
                                                            : "0";
        EXPECT_EQ(zero, ReadMember(k.key, kWrongType, k.get));
        // No conversion between types takes place: the string "2" is not the number 2, and the
        // boolean true does not become a text.
        EXPECT_EQ(zero, ReadMember(k.key, k.kind == Kind::Text ? "true" : "\"2\"", k.get));

        int samples = 0;
        for (const KindSample& s : kSamples) {
            if (s.kind != k.kind)
                continue;
            ++samples;
            // The word "default" stands for the key's own default, so one sample row serves keys
            // with different ones: 1e999 reads as 1 for copies and as 220 for gamma.
            EXPECT_EQ(std::string(s.read) == "default" ? k.absent : s.read,
                      ReadMember(k.key, s.sample, k.get))
                << s.sample;
        }
        // Fails if a kind has no sample row, which would otherwise leave its keys without any
        // value test.
        EXPECT_LT(0, samples);
    }
}

// List keys have no generated accessor, so each brings its own getter. For srcPath and srcType the
// single-value readers return the first element; for areaColorInfo the number of entries is
// compared.
TEST(JsonParameter, ListKeysReadDefaultsAndValues)
{
    const struct
    {
        const char* key;
        Getter get;
        const char* absent;
        const char* sample;
        const char* read;
        // What the getter shows when the key holds an object: an empty text, zero, or no entries.
        const char* wrong;
    } cases[] = {
        {"srcPath", [](const JsonParameter& j) { return Show(j.srcPath()); }, "''", "[\"/a.png\",\"/b.png\"]",
         "'/a.png'", "''"},
        {"srcType", [](const JsonParameter& j) { return Show(j.srcType()); }, "0", "[50,17]", "50", "0"},
        {"areaColorInfo", [](const JsonParameter& j) { return Show(j.areaColorInfo().size()); }, "0",
         "[{},{}]", "2", "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(c.absent, ReadMember("unrelated", "1", c.get));
        EXPECT_EQ(c.absent, ReadMember(c.key, "null", c.get));
        EXPECT_EQ(c.read, ReadMember(c.key, c.sample, c.get));
        EXPECT_EQ(c.wrong, ReadMember(c.key, kWrongType, c.get));
    }
}

// The outcome depends on the top level: an object or an array gives 0, while plain values, empty
// text and text that is not JSON give 5. Once an object or array has begun, a text that breaks off
// or has something after its end still gives 0.
TEST(JsonParameter, ParseResults)
{
    struct
    {
        const char* text;
        int code;
    } cases[] = {
        {"", 5},
        {"[]", 0},
        {"{}", 0},
        {"42", 5},
        {"\"text\"", 5},
        {"true", 5},
        {"null", 5},
        {"not json", 5},
        {"{\"copies\":3,", 0},
        {"{\"a\":1} x", 0},
        {"[1e999]", 0},
        {"{\"copies\":1e999}", 0},
    };
    for (const auto& c : cases) {
        JsonParameter j;
        EXPECT_EQ(c.code, j.Parse(std::string(c.text))) << c.text;
    }
    // Members complete before the break keep their values, so copies is 3.
    JsonParameter broken;
    ASSERT_EQ(0, broken.Parse(std::string("{\"copies\":3,\"gamma\":")));
    EXPECT_EQ(3, broken.copies());
    EXPECT_EQ(220, broken.gamma()); // the member broken off reads as absent

    // An array at the top is accepted but holds no job keys. Objects inside it are not searched,
    // so copies keeps its default of 1 instead of 5.
    JsonParameter top;
    ASSERT_EQ(0, top.Parse(std::string("[{\"copies\":5}]")));
    EXPECT_EQ(1, top.copies());
    EXPECT_EQ("", top.srcPath());
    EXPECT_TRUE(top.areaColorInfo().empty());
}

TEST(JsonParameter, NestingDeeperThanBoundIsRefusedBeforeParsing)
{
    auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    JsonParameter j;
    // Tries both sides of the bound: MAX_NESTING levels still parse, one more is refused with 5.
    EXPECT_EQ(0, j.Parse(nested(JsonParam::MAX_NESTING)));
    EXPECT_EQ(5, j.Parse(nested(JsonParam::MAX_NESTING + 1)));
    // A million open brackets would take a recursive parser equally deep, so the depth has to be
    // counted before it starts.
    EXPECT_EQ(5, j.Parse(std::string(1000000, '['))); // never reaches the recursive parser
    // Brackets inside strings (escaped quotes included) do not count.
    std::string quoted = "{\"k\":\"" + std::string(200, '[') + "\\\"" + std::string(200, '{') + "\"}";
    EXPECT_EQ(0, j.Parse(quoted));
    // Only the outer brace counts, giving a depth of 1. The escaped quote in the middle checks
    // that the scan does not take it for the end of the string, as the 200 braces after it would
    // then be counted.
    EXPECT_EQ(1, JsonParameter::NestingDepth(quoted, 64));
}

// Covers the four forms of the source lists: a single value, an array, an absent key and an empty
// array.
TEST(JsonParameter, SourceArrays)
{
    JsonParameter plain;
    ASSERT_EQ(0, plain.Parse(std::string("{\"srcPath\":\"/x.png\",\"srcType\":17}")));
    // A single value acts like a list of one element.
    EXPECT_EQ(std::vector<std::string>{"/x.png"}, plain.srcPathArray());
    EXPECT_EQ(std::vector<int32_t>{17}, plain.srcTypeArray());

    JsonParameter arrays;
    ASSERT_EQ(0, arrays.Parse(std::string("{\"srcPath\":[\"/a\",5,\"/c\"],\"srcType\":[50.9,\"x\",-17]}")));
    // An element of the wrong type keeps its place as "" or 0 instead of being dropped. Paths and
    // types are matched by position, so dropping one would shift the later pairs.
    EXPECT_EQ((std::vector<std::string>{"/a", "", "/c"}), arrays.srcPathArray());
    EXPECT_EQ((std::vector<int32_t>{50, 0, -17}), arrays.srcTypeArray());

    JsonParameter absent;
    ASSERT_EQ(0, absent.Parse(std::string("{}")));
    // An absent key gives a list with one default element, not an empty list.
    EXPECT_EQ(std::vector<std::string>{""}, absent.srcPathArray());
    EXPECT_EQ(std::vector<int32_t>{0}, absent.srcTypeArray());
    EXPECT_EQ(0, absent.srcType());

    JsonParameter empty;
    ASSERT_EQ(0, empty.Parse(std::string("{\"srcPath\":[],\"srcType\":[]}")));
    // An array that is present but empty stays empty. The first type then reads as -1, which
    // differs from the 0 of an absent key.
    EXPECT_TRUE(empty.srcPathArray().empty());
    EXPECT_EQ("", empty.srcPath());
    EXPECT_EQ(-1, empty.srcType());
}

// Each array element gives one entry, even when it is not an object. The four elements cover a
// sparse entry, wrong and out-of-range values, a number used as a flag, and a bare number.
TEST(JsonParameter, AreaColorEntries)
{
    JsonParameter j;
    ASSERT_EQ(0, j.Parse(std::string(R"({"areaColorInfo":[
        {"transType":1,"clickedX":10,"clickedY":20},
        {"clickedX":"7","neighborArea":false,"transR":300,"transG":-1,"transB":2.9,
         "rangeMaxR":10,"rangeMaxG":11,"rangeMaxB":12,"rangeMinR":-10,"rangeMinG":-11,"rangeMinB":-12},
        {"neighborArea":0},
        5]})")));
    auto list = j.areaColorInfo();
    ASSERT_EQ(4u, list.size());
    EXPECT_EQ(1, list[0].type);
    // neighborArea is missing in this entry, so closed takes its default of true.
    EXPECT_TRUE(list[0].closed);
    EXPECT_EQ(10, list[0].x);
    EXPECT_EQ(20, list[0].y);
    EXPECT_EQ(0, list[0].rangeMaxR);
    EXPECT_EQ(0, list[0].transR);

    // The default inside an entry is 3, while the transType key at job level defaults to 2.
    EXPECT_EQ(3, list[1].type); // no transType: refused later by the stages
    EXPECT_FALSE(list[1].closed);
    EXPECT_EQ(0, list[1].x); // a string is not a number
    // Colour values keep only their low eight bits: 300 - 256 = 44, and -1 becomes 255. They are
    // not clamped to the range.
    EXPECT_EQ(44, list[1].transR);
    EXPECT_EQ(255, list[1].transG);
    EXPECT_EQ(2, list[1].transB);
    EXPECT_EQ(10, list[1].rangeMaxR);
    EXPECT_EQ(11, list[1].rangeMaxG);
    EXPECT_EQ(12, list[1].rangeMaxB);
    // Range limits are signed and keep their negative values, unlike the colour values above.
    EXPECT_EQ(-10, list[1].rangeMinR);
    EXPECT_EQ(-11, list[1].rangeMinG);
    EXPECT_EQ(-12, list[1].rangeMinB);

    EXPECT_TRUE(list[2].closed); // a number is not a boolean
    EXPECT_EQ(3, list[3].type);  // not an object: defaults
}

// The modes that print colour and white at once are 300140 to 300144 and 300240 to 300244. The
// table tries both ends of each range and the neighbours just outside.
TEST(JsonParameter, ColorWhiteAtOnceModes)
{
    struct
    {
        // A double, so that a fraction can be tried: std::to_string writes 300144.900000, which is
        // cut to 300144 and still lies in the range.
        double mode;
        bool atOnce;
    } cases[] = {{300139, false}, {300140, true}, {300144, true},  {300145, false},  {300239, false},
                 {300240, true},  {300244, true}, {300245, false}, {300144.9, true}, {-1, false}};
    for (const auto& c : cases) {
        JsonParameter j;
        ASSERT_EQ(0, j.Parse("{\"printModeColor\":" + std::to_string(c.mode) + "}"));
        EXPECT_EQ(c.atOnce, j.IsColorWhiteAtOnce()) << c.mode;
    }
}

// An empty path is accepted with 0, while a path that cannot be read as a file gives 17.
TEST(JsonParameter, FileForm)
{
    JsonParameter j;
    EXPECT_EQ(0, j.ParseFile(std::string()));
    EXPECT_EQ(17, j.ParseFile("/nonexistent/job.json"));
    EXPECT_EQ(17, j.ParseFile(LW_BINARY_DIR)); // a folder is not a readable file
    // The process id in the name keeps test runs that go on at the same time from sharing the
    // file.
    std::string path =
        std::string(LW_BINARY_DIR) + "/jsonparameter_file_test_" + std::to_string(getpid()) + ".json";
    {
        // The inner block closes the stream, which flushes the text to disk before ParseFile opens
        // the file.
        std::ofstream f(path);
        f << "{\"copies\":4}";
    }
    EXPECT_EQ(0, j.ParseFile(path));
    EXPECT_EQ(4, j.copies());
    std::remove(path.c_str());
}

// GetObject reads a text member of an object that is itself a member of the job. A number inside
// it, a member that is not an object and a missing member all give an empty text, so the caller
// cannot tell these cases apart.
TEST(JsonParameter, NestedObjectMember)
{
    JsonParameter j;
    ASSERT_EQ(0, j.Parse(std::string(R"({"o":{"name":"v","n":1},"s":"x"})")));
    EXPECT_EQ("v", j.GetObject("o", "name"));
    EXPECT_EQ("", j.GetObject("o", "n"));
    EXPECT_EQ("", j.GetObject("s", "name"));
    EXPECT_EQ("", j.GetObject("none", "name"));
}

} // namespace
