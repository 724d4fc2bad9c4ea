// The kit's command-template writer against fixed bytes, and its refusals of bad descriptions.
#include "ComresWriter.h"
#include "ModelKit.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

// Checks the writer of command templates at two levels. The first two tests parse small JSON texts
// with this helper and call BuildCommandResource directly, comparing whole outputs or the start of
// the error. The last one edits the sample model and runs BuildModel, so it also covers the file
// name, the ini key and the longer error path. A JSON mistake in a case is reported here, with the
// text, and not as a fault of the writer.
picojson::value Parse(const std::string& json)
{
    picojson::value v;
    const std::string err = picojson::parse(v, json);
    EXPECT_EQ(err, "") << json;
    return v;
}

// Compares the complete output, so a field of the wrong width, order or byte order shows up, as do
// extra bytes at the end.
TEST(ComresWriter, WritesFixedBytes)
{
    struct Case
    {
        const char* name;
        const char* json;
        std::vector<unsigned char> bytes;
    };
    // After the ten characters of magic and version come numbers of four bytes, lowest first.
    // Phases, commands and elements are each preceded by their count, and an element opens with
    // its kind and type. Version 101 then has the default field, which version 100 leaves out:
    // parameter 258 follows its type directly as 02 01 00 00. Length and sum share kind 2 and
    // differ in the number before their range, 0 for length and 1 for sum. Phases keep the order
    // given, so id 9 comes before id 0.
    const std::vector<Case> cases = {
        {"empty, version 100",
         R"({"version": 100, "phases": []})",
         {'C', 'O', 'M', 'R', 'E', 'S', '_', '1', '0', '0', 0, 0, 0, 0}},
        {"every element kind, version 101",
         R"({"version": 101, "phases": [{"id": 2, "commands": [[
              {"bytes": "1B 28"}, {"length": [2, 3], "type": 2}, {"text": "AB"},
              {"param": 1280, "type": 6, "max": 4, "fixed": true, "fill": 32, "default": 1},
              {"repeat": "00 FF", "count": 3}, {"sum": [0, 2], "type": 0}]]}]})",
         {'C', 'O', 'M',  'R',  'E', 'S', '_', '1', '0', '1', // magic and version
          1,   0,   0,    0,                                  // one phase
          2,   0,   0,    0,    1,   0,   0,   0,             // id 2, one command
          6,   0,   0,    0,                                  // six elements
          0,   0,   0,    0,    6,   0,   0,   0,   0,   0,   0, 0, 2,    0,    0, 0, 0x1B, 0x28, // literal
          2,   0,   0,    0,    2,   0,   0,   0,   0,   0,   0, 0, 0,    0,    0, 0, 2,    0,
          0,   0,   3,    0,    0,   0, // length 2..3
          0,   0,   0,    0,    6,   0,   0,   0,   0,   0,   0, 0, 2,    0,    0, 0, 'A',  'B', // text
          1,   0,   0,    0,    6,   0,   0,   0,   1,   0,   0, 0, 0x00, 0x05, 0, 0, 4,    0,
          0,   0,   1,    32, // reference
          3,   0,   0,    0,    6,   0,   0,   0,   0,   0,   0, 0, 2,    0,    0, 0, 3,    0,
          0,   0,   0x00, 0xFF, // repetition
          2,   0,   0,    0,    0,   0,   0,   0,   0,   0,   0, 0, 1,    0,    0, 0, 0,    0,
          0,   0,   2,    0,    0,   0}}, // sum 0..2
        {"version 100 has no default field, phases in order",
         R"({"version": 100, "phases": [{"id": 9, "commands": [[{"param": 258, "type": 2}]]},
                                          {"id": 0, "commands": []}]})",
         {'C',
          'O',
          'M',
          'R',
          'E',
          'S',
          '_',
          '1',
          '0',
          '0',
          2,
          0,
          0,
          0,
          9,
          0,
          0,
          0,
          1,
          0,
          0,
          0,
          1,
          0,
          0,
          0,
          1,
          0,
          0,
          0,
          2,
          0,
          0,
          0,
          0x02,
          0x01,
          0,
          0,
          /* max */ 0,
          0,
          0,
          0,
          /* fixed, fill */ 0,
          0,
          /* phase 0 */ 0,
          0,
          0,
          0,
          0,
          0,
          0,
          0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> out;
        std::string error;
        // A refused case ends the test here, since comparing its output would say nothing; the
        // error text shows why.
        ASSERT_TRUE(modelkit::BuildCommandResource(Parse(c.json), out, error)) << error;
        EXPECT_EQ(out, c.bytes);
    }
}

// Each case breaks one rule, and the expected text starts with the path of the offending field,
// with indexes counted from 0.
TEST(ComresWriter, RefusesBadDescriptionsNamingTheField)
{
    struct Case
    {
        const char* json;
        const char* error;
    };
    // Some entries give only the path and leave the wording open. Ranges count elements within
    // their command: a sum over 0 to 2 fails here because the command has two elements, 0 and 1.
    // The repeat of two bytes 2147483647 times would need 4294967294 bytes, more than a signed
    // 32-bit number holds. The case with two sums is refused because the first one covers the
    // second.
    const std::vector<Case> cases = {
        {R"([])", "command_templates: must be an object"},
        {R"({"version": 102, "phases": []})", "command_templates.version: must be 100 or 101"},
        {R"({"version": 101})", "command_templates.phases: must be an array"},
        {R"({"version": 101, "phases": [{"commands": []}]})", "command_templates.phases[0].id"},
        {R"({"version": 101, "phases": [{"id": -1, "commands": []}]})", "command_templates.phases[0].id"},
        {R"({"version": 101, "phases": [{"id": 1, "commands": [[{"bytes": "1G"}]]}]})",
         "command_templates.phases[0].commands[0][0]: \"bytes\" must be pairs of hex digits"},
        {R"({"version": 101, "phases": [{"id": 1, "commands": [[{"text": ""}]]}]})",
         "command_templates.phases[0].commands[0][0]: literal bytes must not be empty"},
        {R"({"version": 101, "phases": [{"id": 1, "commands": [[{"repeat": "00", "count": -1}]]}]})",
         "command_templates.phases[0].commands[0][0].count"},
        {R"({"version": 101, "phases": [{"id": 1, "commands": [[{"repeat": "0000", "count": 2147483647}]]}]})",
         "command_templates.phases[0].commands[0][0].count: repeated size too large"},
        {R"({"version": 101, "phases": [{"id": 1, "commands": [[{"param": 5, "type": 7}]]}]})",
         "command_templates.phases[0].commands[0][0].type: must be 0-6"},
        {R"({"version": 101, "phases": [{"id": 1, "commands": [[{"param": 5, "type": 6, "fixed": true}]]}]})",
         "command_templates.phases[0].commands[0][0].max: a fixed-length text needs a maximum"},
        {R"({"version": 100, "phases": [{"id": 1, "commands": [[{"param": 5, "type": 1, "default": 1}]]}]})",
         "command_templates.phases[0].commands[0][0].default: version 100 has no default output"},
        {R"({"version": 101, "phases": [{"id": 1, "commands": [[{"bytes": "01"}, {"length": [-1, 0], "type": 0}]]}]})",
         "command_templates.phases[0].commands[0][1].length: range must lie inside the command"},
        {R"({"version": 101, "phases": [{"id": 1, "commands": [[{"bytes": "01"}, {"sum": [0, 2], "type": 0}]]}]})",
         "command_templates.phases[0].commands[0][1].sum: range must lie inside the command"},
        {R"({"version": 101, "phases": [{"id": 1, "commands": [[{"sum": [1, 1], "type": 0}, {"sum": [0, 0], "type": 0}]]}]})",
         "command_templates.phases[0].commands[0][0].sum: covers the byte sum at 1"},
        {R"({"version": 101, "phases": [{"id": 1, "commands": [[{"what": 1}]]}]})",
         "command_templates.phases[0].commands[0][0]: unknown element"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        // The output starts with a marker value, so the last check notices both bytes added and a
        // vector cleared before the failure.
        std::vector<unsigned char> out = {42};
        std::string error;
        EXPECT_FALSE(modelkit::BuildCommandResource(Parse(c.json), out, error));
        // rfind from position 0 matches only at the start, so the error must begin with the
        // expected path.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        EXPECT_EQ(out, std::vector<unsigned char>{42}) << "nothing written on failure";
    }
}

// In a model description the templates come with their ini key, and errors name the model's field.
TEST(ComresWriter, SampleModelTemplatesAndTheirIniKey)
{
    // If the file cannot be opened the text stays empty, and the edits below then fail because
    // they find nothing to replace.
    std::ifstream in(std::string(LW_SOURCE_DIR) + "/samples/models/03R.json");
    std::stringstream buf;
    buf << in.rdbuf();
    const std::string sample = buf.str();
    // Gives the error text, or an empty string when the model builds.
    auto build = [](const std::string& json) -> std::string {
        try {
            modelkit::BuildModel(json);
        } catch (const modelkit::KitError& e) {
            return e.what();
        }
        return "";
    };
    // Works on a copy, so the edits do not add up. A text missing from the sample is reported as
    // such, which tells a changed sample from a changed check.
    auto edit = [&](const std::string& from, const std::string& to) {
        std::string s = sample;
        const size_t at = s.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? s : s.replace(at, from.size(), to);
    };
    EXPECT_EQ(build(sample), "");
    // The comma and line break before the key go with it, so the JSON stays valid and the missing
    // key is the only fault. With no CR field to name, the error names the enclosing ini.paths.
    EXPECT_EQ(build(edit(",\n      \"CR\": \"./QXRN_CR_03R.bin\"", "")),
              "ini.paths: the ini key \"CR\" must name \"./QXRN_CR_03R.bin\"");
    EXPECT_EQ(build(edit("\"CR\": \"./QXRN_CR_03R.bin\"", "\"CR\": \"./other.bin\"")),
              "ini.paths.CR: the ini key \"CR\" must name \"./QXRN_CR_03R.bin\"");
    // With this edit the ini key no longer matches the file either; the test expects the complaint
    // about the file name.
    EXPECT_EQ(build(edit("\"file\": \"QXRN_CR_03R.bin\"", "\"file\": \"../x.bin\"")),
              "command_templates.file: a file name in the model folder");
    // The same type rule as in the direct test, now with the model's field in front and the
    // element found deep in the sample: third phase, first command, third element.
    EXPECT_EQ(build(edit("{\"param\": 2339, \"type\": 2}", "{\"param\": 2339, \"type\": 9}")),
              "command_templates.phases[2].commands[0][2].type: must be 0-6");
}

} // namespace
