// Tone resource writer: each check names the field and the description builds nothing.
#include "ModelKit.h"
#include "SampleDescription.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using kittest::Edit;
using kittest::ErrorOf;
using kittest::Sample;

// The sample's first LUT resource, letter for letter, as the text that Edit looks for. Several
// cases swap it for a copy with one field changed, added or left out, so a change to this entry in
// the sample must be made here too.
const std::string kLut1 = "{\"id\": 1, \"kind\": \"lut\", \"form\": \"blob\", \"ink_set\": 1, \"dim\": 3, "
                          "\"grid\": 17, \"cdbg\": [2200, "
                          "1800], \"mdbg\": [2200, 1800], \"gama\": 220}";

// Makes one change to the sample per case, builds the model and compares the error with the
// expected path and a piece of the message. The paths count entries from 0 in the sample's own
// lists, so adding or moving a resource, record or parameter there shifts the numbers expected
// here.
TEST(ToneWriter, ChecksNameTheField)
{
    // Most cases sit just beyond a limit or break a link between two parts. A gama of 301 is one
    // above 300, a last position of 254 misses 255 by one, and a shift of 16 equals the matrix
    // size it must stay below. Taking DESIGN out of one record leaves intent 12 with no record,
    // while turning PHOTO into AUTO gives intent 0 two; both are reported at the print mode, not
    // at the record that was edited.
    const struct
    {
        std::string json;
        // Given without the colon, which the check below adds.
        std::string field;   // the error begins with it
        // Needed because one field can fail in several ways: cdbg is refused both for values in
        // the wrong order and for a value out of range.
        std::string message; // and holds this
    } cases[] = {
        {Edit("{\"DocType\": [\"AUTO\", \"GRAPHIC\", \"DESIGN\"], \"CMM-ID\": 1,",
              "{\"DocType\": [\"AUTO\", \"GRAPHIC\"], \"CMM-ID\": 1,"),
         "print_mode_index.modes[0]", "intent 12, sub-type 0 matches 0 records"},
        {Edit("{\"DocType\": \"PHOTO\", \"CMM-ID\": 2,", "{\"DocType\": \"AUTO\", \"CMM-ID\": 2,"),
         "print_mode_index.modes[0]", "intent 0, sub-type 0 matches 2 records"},
        {Edit("\"1536\": 6, \"1568\": 2", "\"1536\": 5, \"1568\": 2"), "print_mode_index.modes[1]",
         "matches 0"},
        {Edit(kLut1,
              "{\"id\": 1, \"kind\": \"lut\", \"form\": \"blob\", \"ink_set\": 1, \"inks\": [2, 1, 3, 0], "
              "\"dim\": 3, \"grid\": 17, \"cdbg\": [2200, 1800], \"mdbg\": [2200, 1800], \"gama\": 220}"),
         "tone.resources[0].inks", "LUT colour order of ink set 1"},
        {Edit(kLut1,
              "{\"id\": 1, \"kind\": \"lut\", \"form\": \"blob\", \"ink_set\": 1, \"dim\": 3, \"grid\": 3, "
              "\"positions\": [0, 0, 255], \"cdbg\": [2200, 1800], \"mdbg\": [2200, 1800], \"gama\": 220}"),
         "tone.resources[0]", "rise strictly"},
        {Edit(kLut1,
              "{\"id\": 1, \"kind\": \"lut\", \"form\": \"blob\", \"ink_set\": 1, \"dim\": 3, \"grid\": 3, "
              "\"positions\": [0, 100, 254], \"cdbg\": [2200, 1800], \"mdbg\": [2200, 1800], \"gama\": 220}"),
         "tone.resources[0]", "from 0 to 255"},
        {Edit(kLut1, "{\"id\": 1, \"kind\": \"lut\", \"form\": \"blob\", \"ink_set\": 1, \"dim\": 3, "
                     "\"grid\": 17, \"cdbg\": [1800, 2200], \"mdbg\": [2200, 1800], \"gama\": 220}"),
         "tone.resources[0].cdbg", "[1] <= [0]"},
        {Edit(kLut1, "{\"id\": 1, \"kind\": \"lut\", \"form\": \"blob\", \"ink_set\": 1, \"dim\": 3, "
                     "\"grid\": 17, \"cdbg\": [9000, 1], \"mdbg\": [2200, 1800], \"gama\": 220}"),
         "tone.resources[0].cdbg", "2 <="},
        {Edit(kLut1, "{\"id\": 1, \"kind\": \"lut\", \"form\": \"blob\", \"ink_set\": 1, \"dim\": 3, "
                     "\"grid\": 17, \"cdbg\": [2200, 1800], \"mdbg\": [2200, 1800]}"),
         "tone.resources[0].gama", "missing"},
        {Edit(kLut1, "{\"id\": 1, \"kind\": \"lut\", \"form\": \"blob\", \"ink_set\": 1, \"dim\": 3, "
                     "\"grid\": 17, \"cdbg\": [2200, 1800], \"mdbg\": [2200, 1800], \"gama\": 22}"),
         "tone.resources[0].gama", "50"},
        {Edit(kLut1, "{\"id\": 1, \"kind\": \"lut\", \"form\": \"blob\", \"ink_set\": 1, \"dim\": 3, "
                     "\"grid\": 17, \"cdbg\": [2200, 1800], \"mdbg\": [2200, 1800], \"gama\": 301}"),
         "tone.resources[0].gama", "300"},
        // The job's gamma parameter: only what the engine's colour adjustment takes.
        {Edit("\"ranges\": [[-1, -1], [50, 300]], \"default\": 220",
              "\"ranges\": [[10, 1000]], \"default\": 100"),
         "print_mode_index.parameters[91].ranges[0]", "-1 and 50..300"},
        {Edit("\"ranges\": [[-1, -1], [50, 300]], \"default\": 220",
              "\"ranges\": [[-1, 300]], \"default\": 220"),
         "print_mode_index.parameters[91].ranges[0]", "-1 and 50..300"},
        {Edit("\"check\": \"range\", \"ranges\": [[-1, -1], [50, 300]], \"default\": 220",
              "\"default\": 220"),
         "print_mode_index.parameters[91]", "needs a range check"},
        // Brightness, contrast, saturation and the strengths: the engine's -50..50.
        {Edit("\"BRIGHTNESS\", \"type\": \"int\", \"access\": 0, \"check\": \"range\", \"ranges\": [[-50, "
              "50]]",
              "\"BRIGHTNESS\", \"type\": \"int\", \"access\": 0, \"check\": \"range\", \"ranges\": [[-100, "
              "100]]"),
         "print_mode_index.parameters[85].ranges[0]",
         "parameter 1537 (brightness): the tone engine takes only -50..50"},
        {Edit("\"ranges\": [[-50, 50]], \"default\": 0},\n      {\"id\": 1540",
              "\"ranges\": [[-50, 0], [1, 60]], \"default\": 0},\n      {\"id\": 1540"),
         "print_mode_index.parameters[87].ranges[1]",
         "parameter 1539 (saturation): the tone engine takes only -50..50"},
        {Edit("\"B_STRENGTH\", \"type\": \"int\", \"access\": 0, \"check\": \"range\", \"ranges\": [[-50, "
              "50]]",
              "\"B_STRENGTH\", \"type\": \"int\", \"access\": 0"),
         "print_mode_index.parameters[90]", "needs a range check within -50..50"},
        {Edit("\"dots\": 1, \"levels\": 256", "\"dots\": 1, \"levels\": 255"), "tone.resources[6].levels",
         "256"},
        {Edit("\"weights\": [20, 50, 100], \"dbg\"", "\"weights\": [50, 20, 100], \"dbg\""),
         "tone.resources[7].weights", "must not decrease"},
        {Edit("\"bits\": 16, \"size\": 16, \"shift\": 8", "\"bits\": 16, \"size\": 16, \"shift\": 16"),
         "tone.resources[12].shift", "below the matrix size"},
        {Edit("\"bits\": 16, \"size\": 16, \"shift\": 8", "\"bits\": 16, \"size\": 2, \"shift\": 1"),
         "tone.resources[12].size", "from 4 to 256"},
        {Edit("\"offsets\": [[0, 1, 0, 0, 1, 0]", "\"offsets\": [[0, 0, 0, 0, 1, 0]"),
         "tone.resources[14].offsets[0]", "denominators"},
        {Edit("\"DocType\": [\"AUTO\", \"GRAPHIC\", \"DESIGN\"], \"CMM-ID\": 1,",
              "\"DocType\": [\"AUTO\", \"GRAPHIC\", \"DESIGN\"], \"CMM-ID\": 20,"),
         "tone.index.records[0].CMM-ID", "no lut resource 20"},
        {Edit("\"DocType\": [\"AUTO\", \"GRAPHIC\", \"DESIGN\"], \"CMM-ID\": 4,",
              "\"DocType\": [\"AUTO\", \"GRAPHIC\", \"DESIGN\"], \"CMM-ID\": 1,"),
         "tone.index.records[12].CMM-ID", "not the LUT order of ink set 34"},
        {Edit("\"cDbG0\": 2200", "\"cDbG0\": 2100"), "tone.index.records[0]", "double-gamma"},
        {Edit("      \"HR\": \"./QXRN_JAR_03R.tdf\",\n", ""), "ini.paths.HR", "missing"},
        {Edit("\"mode\": 100000001,\n", "\"mode\": 100000002,\n"), "tone.overrides[0].mode", "not a mode"},
    };
    for (const auto& c : cases) {
        std::string error = ErrorOf(c.json);
        // The error must start with the path, so the position has to be 0; a path found further
        // on, or not at all, fails. The ": " closes the path, so "tone.resources[0]" isn't
        // satisfied by an error about "tone.resources[0].cdbg".
        EXPECT_EQ(0u, error.find(c.field + ": ")) << error;
        EXPECT_NE(std::string::npos, error.find(c.message)) << error;
    }
}

// The override in the sample already has a LUT resource, so ten more make at least eleven, one
// past the limit.
TEST(ToneWriter, OverrideReplacesAtMostTenResources)
{
    std::string extra;
    // Ten small resources with ids 100 to 109. Their offsets row is the one the sample uses, and
    // its second number is what the test above sets to 0 to get the denominator error, so the rows
    // themselves give no reason to refuse.
    for (int id = 100; id < 110; ++id)
        extra += ", {\"id\": " + std::to_string(id) +
                 ", \"kind\": \"dither_offset\", \"offsets\": [[0, 1, 0, 0, 1, 0]]}";
    // The end of the override's LUT, closing brace included. It has to be text that picks out this
    // resource: the grid of 9 sets it apart from the first LUT, which has 17.
    const std::string last = "\"grid\": 9, \"cdbg\": [2200, 1800], \"mdbg\": [2200, 1800], \"gama\": 220}";
    // Each added resource begins with a comma, so the list stays valid JSON when they go in right
    // behind the LUT's brace.
    std::string error = ErrorOf(Edit(last, last + extra));
    // The error names the override and not one of its resources, because the count is wrong and no
    // single entry is.
    EXPECT_EQ(0u, error.find("tone.overrides[0]: ")) << error;
    EXPECT_NE(std::string::npos, error.find("at most 10")) << error;
}

} // namespace
