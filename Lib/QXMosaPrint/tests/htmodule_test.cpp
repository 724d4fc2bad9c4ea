// The render plug-in binding on the recording bundle: module files of a printer code, entry points
// forwarded or missing, and calls without an instance.
#include "JsonParameter.h"
#include "StdUtil.h"
#include "render/HTModule.h"

#include <gtest/gtest.h>

namespace {

const std::string kBundles = std::string(LW_BINARY_DIR) + "/test-bundles/";

// Spool and Planes differ in their signatures, and that alone picks the overload of Create. Their
// bodies only return 1.
int Spool(void*, signed char*, int)
{
    return 1;
}

int Planes(void*, signed char**, int, int*, tagQXRN_RECT*, int, int, int)
{
    return 1;
}

TEST(HTModule, ModuleFilesOfAPrinterCode)
{
    // The code becomes part of a path, so letters, digits, underscore and hyphen pass, while an
    // empty code, a slash, dots leading upwards or a space are refused.
    const struct
    {
        std::string code;
        bool ok;
    } cases[] = {{"03R", true},     {"a_b-9", true},  {"", false},
                 {"../03R", false}, {"03R/x", false}, {"0 3", false}};
    for (const auto& c : cases) {
        JsonParameter job;
        ASSERT_EQ(0, job.Parse("{\"printerCode\":\"" + c.code + "\"}")) << c.code;
        // The marker text shows that a refused code leaves both outputs as they were.
        std::string bundle = "unset", ini = "unset";
        EXPECT_EQ(c.ok, CI::GetModuleFiles(job, bundle, ini)) << c.code;
        const std::string folder = QXMosa::StdUtil::GetModuleDir() + c.code + "/";
        EXPECT_EQ(c.ok ? folder + "QXRN_KG" + c.code + ".plugin" : "unset", bundle);
        EXPECT_EQ(c.ok ? folder + "QXRN_MODULE_MACUB.ini" : "unset", ini);
    }
}

TEST(HTModule, CallsWithoutBundleOrInstanceCallNothing)
{
    // Two states are covered: a module whose bundle failed to load, and below it one that is
    // loaded but has had no Create. Both answer kMissing.
    CI::HTModule none;
    EXPECT_FALSE(none.Init(kBundles + "NoSuch.plugin"));
    EXPECT_EQ(CI::HTModule::kMissing, none.Create("x.ini", &Spool, nullptr));
    int value = 1, count = 1;
    CI::HTModule m;
    ASSERT_TRUE(m.Init(kBundles + "QXRN_KGREC.plugin"));
    EXPECT_EQ(CI::HTModule::kMissing, m.SetValue(102, &value, 1));
    EXPECT_EQ(CI::HTModule::kMissing, m.GetValue(102, &value, &count));
    EXPECT_EQ(CI::HTModule::kMissing, m.StartJob());
    EXPECT_EQ(CI::HTModule::kMissing, m.Delete());
    EXPECT_FALSE(m.HasInstance());
}

TEST(HTModule, EntryPointsForwardAndTheVariantLacksThePlaneCreate)
{
    // REC offers both kinds of Create and RNC only the spooling one. The rest of the test must
    // pass for both.
    for (const std::string variant : {"REC", "RNC"}) {
        SCOPED_TRACE(variant);
        {
            CI::HTModule m;
            ASSERT_TRUE(m.Init(kBundles + "QXRN_KG" + variant + ".plugin"));
            // A Create that finds no entry point must not leave an instance behind.
            EXPECT_EQ(variant == "REC" ? 0 : CI::HTModule::kMissing, m.Create("x.ini", &Planes, nullptr));
            EXPECT_EQ(variant == "REC", m.HasInstance());
        }
        CI::HTModule m;
        ASSERT_TRUE(m.Init(kBundles + "QXRN_KG" + variant + ".plugin"));
        ASSERT_EQ(0, m.Create("x.ini", &Spool, nullptr));
        EXPECT_EQ(CI::HTModule::kMissing, m.Create("x.ini", &Spool, nullptr)) << "one instance";
        // The counts go in as the room in the array and come back as the number filled: 4 becomes
        // 2 for the modes, and 2 becomes 1 for the ids.
        int modes[4] = {}, count = 4, ids[2] = {}, idCount = 2, value = 0, one = 1;
        ASSERT_EQ(0, m.EnumPmIndex(modes, &count));
        EXPECT_EQ(2, count);
        EXPECT_EQ(2, modes[1]);
        ASSERT_EQ(0, m.EnumPmInfoID(ids, &idCount));
        EXPECT_EQ(1, idCount);
        EXPECT_EQ(102, ids[0]);
        // The recording bundle answers with the mode it was asked about, so getting 7 back shows
        // that the arguments arrive in the right order.
        ASSERT_EQ(0, m.GetPmInfoValue(7, 102, &value, &one));
        EXPECT_EQ(7, value);
        int mode = 5, got = 0, n = 1;
        ASSERT_EQ(0, m.SetValue(102, &mode, 1));
        ASSERT_EQ(0, m.GetValue(102, &got, &n));
        EXPECT_EQ(5, got);
        EXPECT_EQ(0, m.Delete());
        // Delete puts the module back to having no instance, though the bundle was loaded.
        EXPECT_EQ(CI::HTModule::kMissing, m.StartJob());
    }
}

} // namespace
