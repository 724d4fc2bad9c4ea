// Model-data kit: the sample description builds, and bad descriptions fail naming the field
// without writing anything.
#include "ChildProcess.h"
#include "ModelKit.h"
#include "SampleDescription.h"
#include "TestFiles.h"

#include "tdff/TdffData.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

using kittest::Edit;
using kittest::ErrorOf;
using kittest::Sample;

// Exercises the kit through small edits of one sample description. Most tests call BuildModel in
// process and look at the error text or at the files it returns, reading the .tdf ones back
// through CTdffData. The last test runs the built program instead, to see what reaches the disk.
// The edits search for exact pieces of the sample, spacing included, so a change to the sample's
// layout can break them. This first test expects the message to contain the given words at some
// point, not to start with them.
TEST(ModelKit, RefusesModesAndIniValuesTheCallerCannotUse)
{
    struct Case
    {
        const char* from;
        const char* to;
        const char* message;
    } cases[] = {
        {"\"1570\": [0, 1, 2, 7, 12]}", "\"1570\": [0, 1, 2, 7]}", "parameter 1570"},
        {"\"791\": 1}", "\"791\": 2}", "parameter 791"},
        {"\"HT_ThreadNum\": 2", "\"HT_ThreadNum\": 17", "parameter 289"},
        {"\"MR\": \"./QXRN_WLR_03R.tdf\"", "\"MR\": \"./other.tdf\"", "weave_resource"},
    };
    for (const Case& c : cases) {
        std::string json = Sample();
        const size_t at = json.find(c.from);
        // Stops the test when the text is gone, because replace would throw for a position past
        // the end.
        ASSERT_NE(at, std::string::npos) << c.from;
        json.replace(at, std::strlen(c.from), c.to);
        EXPECT_NE(ErrorOf(json).find(c.message), std::string::npos) << c.to << ": " << ErrorOf(json);
    }
}

// Builds the unchanged sample and checks the names, the signature of each .tdf file, a few entries
// of the print mode index, and that a second build agrees.
TEST(ModelKit, SampleBuildsEveryFile)
{
    std::vector<modelkit::OutputFile> files = modelkit::BuildModel(Sample());
    // The count is checked first and ends the test if wrong.
    ASSERT_EQ(files.size(), 7u);
    std::vector<std::string> names;
    for (const auto& f : files)
        names.push_back(f.name);
    // The vectors are compared in order, so the sequence in which BuildModel returns the files is
    // fixed here as well.
    EXPECT_EQ(names, (std::vector<std::string>{"QXRN_PMI_03R.tdf", "media/qxmc_pmi.tdf",
                                               "QXRN_MODULE_MACUB.ini", "QXRN_CR_03R.bin", "QXRN_JAR_03R.tdf",
                                               "media/qxmc_rsp100000001.tdf", "QXRN_WLR_03R.tdf"}));
    for (const auto& f : files) {
        // The .ini and .bin files have no such signature, so five of the seven files go on.
        if (f.name.find(".tdf") == std::string::npos)
            continue;
        CTdffData doc;
        ASSERT_EQ(doc.Load(f.bytes.data(), static_cast<uint32_t>(f.bytes.size()), 0), 0u) << f.name;
        // An entry is addressed by a list of ids from the top down, ended by -1.
        const int32_t sig[] = {0x40000001, -1};
        // Zeroed and longer than the longest signature, QXMI, so the text compared below is
        // terminated.
        char text[8] = {};
        uint32_t type = 0, count = 0;
        ASSERT_EQ(doc.GetValue(sig, &type, &count, text, sizeof text, nullptr), 0u);
        // The model's own JAR file and the one for the custom medium carry the same signature.
        const bool tone = f.name == "QXRN_JAR_03R.tdf" || f.name == "media/qxmc_rsp100000001.tdf";
        const char* expected = f.name == "media/qxmc_pmi.tdf" ? "QXMI"
                               : tone                         ? "JAR"
                               : f.name == "QXRN_WLR_03R.tdf" ? "WLR"
                                                              : "PMID";
        EXPECT_STREQ(text, expected);
        if (f.name == "QXRN_PMI_03R.tdf") {
            // The item list and the convert tables are present.
            const int32_t items[] = {0x40000007, 0x4000100b, -1};
            // With no buffer and size 0, the insufficient-buffer result shows that the entry
            // exists and has content, without the test having to know its size.
            EXPECT_EQ(doc.GetValue(items, &type, &count, nullptr, 0, nullptr), TDFF_ERR_INSUFFICENT_BUFFER);
            uint32_t tables = 0;
            const int32_t conv[] = {0x40000008, -1};
            EXPECT_EQ(doc.GetEntryCount(conv, &tables, nullptr), 0u);
            EXPECT_EQ(tables, 2u);
        }
    }
    // The same description gives the same bytes.
    std::vector<modelkit::OutputFile> again = modelkit::BuildModel(Sample());
    // Catches output that depends on something other than the description, such as memory left
    // unset or an unstable order.
    for (size_t i = 0; i < files.size(); ++i)
        EXPECT_EQ(files[i].bytes, again[i].bytes);
}

// Each case makes one edit to the sample and expects the error to begin with the path of the field
// at fault.
TEST(ModelKit, BadDescriptionsNameTheField)
{
    // The edits run while this array is built, so a text missing from the sample is reported
    // before the first case is tried. The first case is broken JSON, where there is no field to
    // name and the error starts with (description). A path that stops early, such as
    // print_mode_index.parameters, accepts an error at whichever parameter the kit names. For a
    // repeated id the second entry is blamed: parameter 1 takes id 257 from parameter 0, so the
    // error is at parameters[1].id.
    const struct
    {
        std::string json;
        std::string field;
    } cases[] = {
        {"{", "(description)"},
        {Edit(
             "\"name\": \"PRINT_MODE\", \"type\": \"int\", \"access\": 0, \"public_id\": 102, \"default\": 0",
             "\"name\": \"PRINT_MODE\", \"type\": \"int\", \"access\": 0, \"public_id\": 102, \"defualt\": "
             "0"),
         "print_mode_index.parameters[1].defualt"},
        {Edit("\"model\": \"03R\"", "\"model\": \"../x\""), "model"},
        {Edit("\"public_id\": 619, \"check\": \"range\", \"ranges\": [[128, 8192]]",
              "\"public_id\": 619, \"check\": \"range\", \"ranges\": [[0, 2048]]"),
         "print_mode_index.parameters[97]"},
        {Edit("\"public_id\": 505, ", ""), "print_mode_index.parameters"},
        {Edit("\"type\": \"int\", \"access\": 2", "\"type\": \"long\", \"access\": 2"),
         "print_mode_index.parameters[0].type"},
        {Edit("{\"id\": 257,", "{\"id\": 16,"), "print_mode_index.parameters[0].id"},
        {Edit("{\"id\": 258,", "{\"id\": 257,"), "print_mode_index.parameters[1].id"},
        {Edit(
             "\"name\": \"PRINT_MODE\", \"type\": \"int\", \"access\": 0, \"public_id\": 102, \"default\": 0",
             "\"name\": \"PRINT_MODE\", \"type\": \"int\", \"access\": 0, \"public_id\": 102"),
         "print_mode_index.parameters[1].default"},
        {Edit("\"ranges\": [[1, 16]], \"default\": 1", "\"ranges\": [[1, 16]], \"default\": 17"),
         "print_mode_index.parameters"},
        {Edit("\"public_id\": 106", "\"public_id\": 512"), "print_mode_index.parameters"},
        {Edit("\"halftone\": 1,", "\"halftone\": 9,"), "print_mode_index.modes[0].halftone"},
        {Edit("\"770\": 720,", ""), "print_mode_index.modes[0]"},
        {Edit("\"base\": 3", "\"base\": 42"), "custom_media_index.modes[0].base"},
        {Edit("\"number\": 100000001", "\"number\": 12"), "custom_media_index.modes[0].number"},
        {Edit("\"PM\": \"./QXRN_PMI_03R.tdf\"", "\"PM\": \"./other.tdf\""), "ini.paths.PM"},
        {Edit("\"HT_ThreadNum\": 2", "\"HT_Threads\": 2"), "ini.values.HT_Threads"},
        {Edit("\"file\": \"QXRN_PMI_03R.tdf\"", "\"file\": \"../QXRN_PMI_03R.tdf\""),
         "print_mode_index.file"},
        {Edit("\"folder\": \"media\"", "\"folder\": \"/etc\""), "custom_media_index.folder"},
        {Edit("\"public_items\": [770, 771, 1568]", "\"public_items\": [770, 786]"),
         "print_mode_index.public_items"},
        {Edit("\"items\": [518, 770,", "\"items\": [1549, 518, 770,"), "print_mode_index.items"},
        // What the tone library reads of a mode: ink lists of the engine's count, 1577 = 100 + that
        // count, no white print beside a spot-colour table.
        {Edit("\"786\": [200, 201, 202, 203], \"1596\": [200, 201, 202, 203]",
              "\"786\": [200, 201, 202], \"1596\": [200, 201, 202]"),
         "print_mode_index.modes[0]"},
        {Edit("\"518\": [200, 201, 202, 203, 218]", "\"518\": [200, 201, 202, 203]"),
         "print_mode_index.modes[4]"},
        {Edit("\"1577\": 105", "\"1577\": 104"), "print_mode_index.modes[4]"},
        {Edit("\"values\": {\"1559\": 5}", "\"values\": {\"1559\": 5, \"1597\": 1}"),
         "custom_media_index.modes[0]"},
        {Edit("{\"mode\": 4, \"id\": 1593", "{\"mode\": 40, \"id\": 1593"),
         "print_mode_index.overrides[0].mode"},
        {Edit("\"folder\": \"media\",\n    \"model_code\": 3",
              "\"folder\": \"media\",\n    \"model_code\": 4"),
         "custom_media_index.model_code"},
        {Edit("\"783\": [1]", "\"9999\": [1]"), "print_mode_index.convert_tables[0][0].conditions"},
        // The table checks a text with its terminator: a list without 0 refuses every text.
        {Edit("\"JOB_NAME\", \"type\": \"text\", \"access\": 0, \"public_id\": 500, \"count_ranges\": [[1, "
              "126]], \"empty\": "
              "true, "
              "\"default\": \"\"",
              "\"JOB_NAME\", \"type\": \"text\", \"access\": 0, \"public_id\": 500, \"check\": \"list\", "
              "\"allowed\": [97, 98], "
              "\"count_ranges\": [[1, 126]], \"default\": \"ab\""),
         "print_mode_index.parameters[68].default"},
        {Edit("\"ranges\": [[0, 150]], \"default\": 120",
              "\"ranges\": [[0, 150]], \"empty\": true, \"default\": 120"),
         "print_mode_index.overrides[0].empty"},
        {Edit("\"CR\": \"./QXRN_CR_03R.bin\"", "\"CR\": \"./[cr].bin\""), "ini.paths.CR"},
        // A mode's values meet its overrides: the plug-in applies them first.
        {Edit("\"default\": 120}",
              "\"default\": 120}, {\"mode\": 4, \"id\": 770, \"check\": \"list\", \"allowed\": [1440]}"),
         "print_mode_index.modes[4].values.770"},
        {Edit("\"check\": \"range\", \"ranges\": [[0, 150]], \"default\": 120",
              "\"check\": \"none\", \"default\": 120"),
         "print_mode_index.overrides[0].check"},
    };
    // A description that builds after all gives an empty error, which does not start with the
    // field and so fails here.
    for (const auto& c : cases) {
        std::string error = ErrorOf(c.json);
        EXPECT_EQ(error.rfind(c.field, 0), 0u) << "expected the field " << c.field << ", got: " << error;
    }
}

// Runs the program twice on the same paths, first with a refused description and then with the
// plain sample. The second run shows that the first failed because of the edit and not because of
// the paths or the program.
TEST(ModelKit, NothingIsWrittenForABadDescription)
{
    lwtest::TempDir dir;
    std::string json = dir.File("bad.json");
    ASSERT_TRUE(lwtest::WriteFile(json, Edit("\"halftone\": 1,", "\"halftone\": 9,")));
    // The folder is only named here and not created, so what appears in it comes from the program.
    std::string out = dir.File("model");
    std::string kit = std::string(LW_BINARY_DIR) + "/tools/modelkit/modelkit";
    lwtest::RunResult run = lwtest::RunProgram(kit, std::string(), {json, out});
    // Only a nonzero code is asked for; the wording of errors is covered by the tests above.
    EXPECT_NE(run.exitCode, 0);
    // Looks for two of the files a good run writes, one of them the first that BuildModel returns.
    EXPECT_FALSE(fs::exists(out + "/QXRN_MODULE_MACUB.ini"));
    EXPECT_FALSE(fs::exists(out + "/QXRN_PMI_03R.tdf"));

    ASSERT_TRUE(lwtest::WriteFile(json, Sample()));
    run = lwtest::RunProgram(kit, std::string(), {json, out});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(fs::exists(out + "/QXRN_MODULE_MACUB.ini"));
    EXPECT_TRUE(fs::exists(out + "/media/qxmc_pmi.tdf"));
    size_t entries = 0;
    // The walk goes into subfolders and counts folders too, so the media folder adds one. As the
    // refused run used the same output folder, something it left under another name would also
    // raise the count.
    for (const auto& e : fs::recursive_directory_iterator(out)) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 8u); // seven files and the media folder, no temporaries
}

} // namespace
