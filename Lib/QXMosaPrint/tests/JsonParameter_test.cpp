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
std::string Show(bool v)
{
    return v ? "true" : "false";
}
std::string Show(const std::string& v)
{
    return "'" + v + "'";
}

#define GET(acc) [](const JsonParameter& j) { return Show(j.acc()); }

struct KeyCase
{
    const char* key;
    Getter get;
    const char* absent; // value read when the key is missing (and when it is null)
    const char* sample; // JSON value written for the key
    const char* read;   // value read back
    const char* wrong;  // value read when the key holds a JSON value of another type
};

// One row per key: absent/null default, a typical value, and a value of the wrong JSON type.
const std::vector<KeyCase>& Cases()
{
    static const std::vector<KeyCase> cases = {
        {"printerCode", GET(printerCode), "''", "\"03R\"", "'03R'", "''"},
        {"dstPath", GET(dstPath), "''", "\"/o.png\"", "'/o.png'", "''"},
        {"tmpPath", GET(tmpPath), "''", "\"/t.png\"", "'/t.png'", "''"},
        {"jsonPath", GET(jsonPath), "''", "\"/j.json\"", "'/j.json'", "''"},
        {"thumbnailPath", GET(thumbnailPath), "''", "\"a b,c\"", "'a b,c'", "''"},
        {"panelPath", GET(panelPath), "''", "\"p\"", "'p'", "''"},
        {"alphaColorLutPath", GET(alphaColorLutPath), "''", "\"c.txt\"", "'c.txt'", "''"},
        {"alphaWhiteLutPath", GET(alphaWhiteLutPath), "''", "\"w.txt\"", "'w.txt'", "''"},
        {"jobName", GET(jobName), "''", "\"job\"", "'job'", "''"},
        {"userName", GET(userName), "''", "\"me\"", "'me'", "''"},
        {"drvInfo", GET(drvInfo), "''", "\"d\"", "'d'", "''"},
        {"osInfo", GET(osInfo), "''", "\"o\"", "'o'", "''"},
        {"mediaInfo", GET(mediaInfo), "''", "\"m\"", "'m'", "''"},
        {"hostName", GET(hostName), "''", "\"h\"", "'h'", "''"},
        {"inputProfile", GET(srcProfilePath), "''", "\"in.icc\"", "'in.icc'", "''"},
        {"proofProfile", GET(proofProfilePath), "''", "\"pr.icc\"", "'pr.icc'", "''"},
        {"outputProfile", GET(dstProfilePath), "''", "\"out.icc\"", "'out.icc'", "''"},
        {"rgbDefaultProfile", GET(RGBDefaultProfilePath), "''", "\"rgb.icc\"", "'rgb.icc'", "''"},
        {"cmykDefaultOutputProfile", GET(cmykDefaultOutputProfile), "''", "\"k.icc\"", "'k.icc'", "''"},
        {"platenImagePath", GET(platenImagePath), "''", "\"pl.png\"", "'pl.png'", "''"},
        {"composeWorkPath", GET(compseWorkPath), "''", "\"/w/\"", "'/w/'", "''"},
        {"beforeSrcPath", GET(beforeSrcPath), "''", "\"b\"", "'b'", "''"},
        {"afterSrcPath", GET(afterSrcPath), "''", "\"a\"", "'a'", "''"},
        {"designWhite", GET(designWhite), "false", "true", "true", "false"},
        {"monoWhite", GET(monoWhite), "false", "true", "true", "false"},
        {"underWhite", GET(underWhite), "false", "true", "true", "false"},
        {"translucent", GET(translucent), "false", "true", "true", "false"},
        {"doubleStrikeColor", GET(doubleStrikeColor), "false", "true", "true", "false"},
        {"uniD", GET(uniD), "false", "true", "true", "false"},
        {"usbStorage", GET(usbStorage), "false", "true", "true", "false"},
        {"yellowSeparation", GET(yellowSeparation), "false", "true", "true", "false"},
        {"reverseLayer", GET(reverseLayer), "false", "true", "true", "false"},
        {"fileDevide", GET(fileDevide), "false", "true", "true", "false"},
        {"monitorProfile", GET(monitorProfile), "false", "true", "true", "false"},
        {"cmkyImage", GET(cmkyImage), "false", "true", "true", "false"},
        {"imageOnly", GET(imageOnly), "false", "true", "true", "false"},
        {"neighborArea", GET(neighborArea), "true", "false", "false", "false"},
        // srcResX/srcResY: a wrong type reads 0, which counts as absent (no division by zero downstream).
        {"srcResX", GET(srcResX), "360", "300.7", "300", "360"},
        {"srcResY", GET(srcResY), "360", "-5", "360", "360"},
        {"realResX", GET(realResX), "360", "720", "720", "0"},
        {"realResY", GET(realResY), "360", "0", "0", "0"},
        {"copies", GET(copies), "1", "2.9", "2", "0"},
        {"gamma", GET(gamma), "220", "180", "180", "0"},
        {"gammaWhite", GET(gammaWhite), "180", "100", "100", "0"},
        {"transType", GET(transType), "2", "1", "1", "0"},
        {"bandHeight", GET(bandHeight), "0", "64", "64", "0"},
        {"clickedX", GET(clickedX), "0", "5000000000", "5000000000", "0"},
        {"clickedY", GET(clickedY), "0", "-3.9", "-3", "0"},
        {"platenWidth", GET(platenWidth), "0", "4200", "4200", "0"},
        {"platenHeight", GET(platenHeight), "0", "4800", "4800", "0"},
        {"platenType", GET(platenType), "0", "3", "3", "0"},
        {"imagePosX", GET(imagePosX), "0", "10", "10", "0"},
        {"imagePosY", GET(imagePosY), "0", "20", "20", "0"},
        {"resizeWidth", GET(resizeWidth), "0", "1500", "1500", "0"},
        {"resizeHeight", GET(resizeHeight), "0", "1200", "1200", "0"},
        {"angle", GET(angle), "0", "90", "90", "0"},
        {"printModeColor", GET(printModeColor), "0", "300140", "300140", "0"},
        {"printModeWhite", GET(printModeWhite), "0", "300200", "300200", "0"},
        {"colorLayerNum", GET(colorLayerNum), "0", "2", "2", "0"},
        {"whiteLayerNum", GET(whiteLayerNum), "0", "1", "1", "0"},
        {"underShapeWidth", GET(underShapeWidth), "0", "3", "3", "0"},
        {"hue", GET(hue), "0", "-30", "-30", "0"},
        {"saturation", GET(saturation), "0", "40", "40", "0"},
        {"lightness", GET(lightness), "0", "-10", "-10", "0"},
        {"contrast", GET(contrast), "0", "25", "25", "0"},
        {"redAdj", GET(redAdj), "0", "1", "1", "0"},
        {"greenAdj", GET(greenAdj), "0", "2", "2", "0"},
        {"blueAdj", GET(blueAdj), "0", "3", "3", "0"},
        {"platenFrameColor", GET(platenFrameColor), "0", "255", "255", "0"},
        {"transR", GET(transR), "0", "300", "300", "0"},
        {"transG", GET(transG), "0", "7", "7", "0"},
        {"transB", GET(transB), "0", "8", "8", "0"},
        {"rangeMaxR", GET(rangeMaxR), "0", "10", "10", "0"},
        {"rangeMaxG", GET(rangeMaxG), "0", "11", "11", "0"},
        {"rangeMaxB", GET(rangeMaxB), "0", "12", "12", "0"},
        {"rangeMinR", GET(rangeMinR), "0", "-10", "-10", "0"},
        {"rangeMinG", GET(rangeMinG), "0", "-11", "-11", "0"},
        {"rangeMinB", GET(rangeMinB), "0", "-12", "-12", "0"},
        {"bgColor", GET(backgroundColor), "0", "16777215", "16777215", "0"},
        {"renderingIntent", GET(renderingIntent), "0", "3", "3", "0"},
        {"dryingTime", GET(pageWait), "0", "15", "15", "0"},
        {"scaleX", GET(scaleX), "0", "1.25", "1.25", "0"},
        {"scaleY", GET(scaleY), "0", "0.5", "0.5", "0"},
        {"dutyY", GET(dutyY), "0", "-12.7", "-12.7", "0"},
        {"dutyK", GET(dutyK), "0", "80.5", "80.5", "0"},
        {"dutyDesignW", GET(dutyDesignW), "0", "90.25", "90.25", "0"},
        {"dutyUnderW", GET(dutyUnderW), "0", "70.75", "70.75", "0"},
        {"dutyC", GET(dutyC), "0", "-12.7", "-12", "0"},
        {"dutyM", GET(dutyM), "0", "99.9", "99", "0"},
        {"srcPath", GET(srcPath), "''", "[\"/a.png\",\"/b.png\"]", "'/a.png'", "''"},
        {"srcType", GET(srcType), "0", "[50,17]", "50", "0"},
        {"areaColorInfo", [](const JsonParameter& j) { return Show(j.areaColorInfo().size()); }, "0",
         "[{},{}]", "2", "0"},
    };
    return cases;
}

TEST(JsonParameter, TableCoversEveryKeyOnce)
{
    std::set<std::string> declared(JsonParam::ALL_KEYS, JsonParam::ALL_KEYS + JsonParam::KEY_COUNT);
    EXPECT_EQ(92u, declared.size());
    std::set<std::string> tested;
    for (const KeyCase& c : Cases())
        EXPECT_TRUE(tested.insert(c.key).second) << c.key;
    EXPECT_EQ(declared, tested);
}

TEST(JsonParameter, EveryKeyReadsDefaultValueAndWrongType)
{
    for (const KeyCase& c : Cases()) {
        SCOPED_TRACE(c.key);
        JsonParameter absent;
        ASSERT_EQ(0, absent.Parse(std::string("{\"unrelated\":1}")));
        EXPECT_EQ(c.absent, c.get(absent));

        JsonParameter null;
        ASSERT_EQ(0, null.Parse(std::string("{\"") + c.key + "\":null}"));
        EXPECT_EQ(c.absent, c.get(null));

        JsonParameter value;
        ASSERT_EQ(0, value.Parse(std::string("{\"") + c.key + "\":" + c.sample + "}"));
        EXPECT_EQ(c.read, c.get(value));

        // A wrong type: numbers and booleans get an object, texts and arrays a boolean.
        JsonParameter wrong;
        ASSERT_EQ(0, wrong.Parse(std::string("{\"") + c.key + "\":{\"x\":\"2\"}}"));
        EXPECT_EQ(c.wrong, c.get(wrong));
    }
}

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
    JsonParameter broken;
    ASSERT_EQ(0, broken.Parse(std::string("{\"copies\":3,\"gamma\":")));
    EXPECT_EQ(3, broken.copies());
    EXPECT_EQ(220, broken.gamma()); // the member broken off reads as absent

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
    EXPECT_EQ(0, j.Parse(nested(JsonParam::MAX_NESTING)));
    EXPECT_EQ(5, j.Parse(nested(JsonParam::MAX_NESTING + 1)));
    EXPECT_EQ(5, j.Parse(std::string(1000000, '['))); // never reaches the recursive parser
    // Brackets inside strings (escaped quotes included) do not count.
    std::string quoted = "{\"k\":\"" + std::string(200, '[') + "\\\"" + std::string(200, '{') + "\"}";
    EXPECT_EQ(0, j.Parse(quoted));
    EXPECT_EQ(1, JsonParameter::NestingDepth(quoted, 64));
}

TEST(JsonParameter, SourceArrays)
{
    JsonParameter plain;
    ASSERT_EQ(0, plain.Parse(std::string("{\"srcPath\":\"/x.png\",\"srcType\":17}")));
    EXPECT_EQ(std::vector<std::string>{"/x.png"}, plain.srcPathArray());
    EXPECT_EQ(std::vector<int32_t>{17}, plain.srcTypeArray());

    JsonParameter arrays;
    ASSERT_EQ(0, arrays.Parse(std::string("{\"srcPath\":[\"/a\",5,\"/c\"],\"srcType\":[50.9,\"x\",-17]}")));
    EXPECT_EQ((std::vector<std::string>{"/a", "", "/c"}), arrays.srcPathArray());
    EXPECT_EQ((std::vector<int32_t>{50, 0, -17}), arrays.srcTypeArray());

    JsonParameter absent;
    ASSERT_EQ(0, absent.Parse(std::string("{}")));
    EXPECT_EQ(std::vector<std::string>{""}, absent.srcPathArray());
    EXPECT_EQ(std::vector<int32_t>{0}, absent.srcTypeArray());
    EXPECT_EQ(0, absent.srcType());

    JsonParameter empty;
    ASSERT_EQ(0, empty.Parse(std::string("{\"srcPath\":[],\"srcType\":[]}")));
    EXPECT_TRUE(empty.srcPathArray().empty());
    EXPECT_EQ("", empty.srcPath());
    EXPECT_EQ(-1, empty.srcType());
}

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
    EXPECT_TRUE(list[0].closed);
    EXPECT_EQ(10, list[0].x);
    EXPECT_EQ(20, list[0].y);
    EXPECT_EQ(0, list[0].rangeMaxR);
    EXPECT_EQ(0, list[0].transR);

    EXPECT_EQ(3, list[1].type); // no transType: refused later by the stages
    EXPECT_FALSE(list[1].closed);
    EXPECT_EQ(0, list[1].x); // a string is not a number
    EXPECT_EQ(44, list[1].transR);
    EXPECT_EQ(255, list[1].transG);
    EXPECT_EQ(2, list[1].transB);
    EXPECT_EQ(10, list[1].rangeMaxR);
    EXPECT_EQ(11, list[1].rangeMaxG);
    EXPECT_EQ(12, list[1].rangeMaxB);
    EXPECT_EQ(-10, list[1].rangeMinR);
    EXPECT_EQ(-11, list[1].rangeMinG);
    EXPECT_EQ(-12, list[1].rangeMinB);

    EXPECT_TRUE(list[2].closed); // a number is not a boolean
    EXPECT_EQ(3, list[3].type);  // not an object: defaults
}

TEST(JsonParameter, ColorWhiteAtOnceModes)
{
    struct
    {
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

TEST(JsonParameter, FileForm)
{
    JsonParameter j;
    EXPECT_EQ(0, j.ParseFile(std::string()));
    EXPECT_EQ(17, j.ParseFile("/nonexistent/job.json"));
    EXPECT_EQ(17, j.ParseFile(LW_BINARY_DIR)); // a folder is not a readable file
    std::string path =
        std::string(LW_BINARY_DIR) + "/jsonparameter_file_test_" + std::to_string(getpid()) + ".json";
    {
        std::ofstream f(path);
        f << "{\"copies\":4}";
    }
    EXPECT_EQ(0, j.ParseFile(path));
    EXPECT_EQ(4, j.copies());
    std::remove(path.c_str());
}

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
