// The built render plug-in bundle's dynamic symbol table: the twenty-six QXRN_ functions, nothing else.
#include "ElfExports.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Reads the names of the function symbols in the built plug-in executable under LW_MODULE_DIR and
// compares them with the full list of twenty-six QXRN_ names. A read that fails stops the test at
// once and prints the reader's reason, so it isn't mistaken for an empty export table. The vectors
// are compared element by element, so an extra export, a missing one or a changed spelling fails,
// and so does a different order. The list is therefore kept in ascending byte order, with
// QXRN_BandOut ahead of QXRN_BandOut2, and a new export has to go in at its sorted place. The size
// check catches an edit to the list that changes its length, before the names are compared.
TEST(BundleExports, ExportsOnlyTheInterface)
{
    const std::string executable =
        std::string(LW_MODULE_DIR) + "03R/QXRN_KG03R.plugin/Contents/MacOS/QXRN_VI03R";
    std::vector<std::string> names;
    std::string why;
    ASSERT_TRUE(lwtest::ReadElfFunctionNames(executable, &names, &why)) << why;
    const std::vector<std::string> expected = {"QXRN_BandOut",
                                               "QXRN_BandOut2",
                                               "QXRN_CreateInstance",
                                               "QXRN_CreateInstance2",
                                               "QXRN_DeleteInstance",
                                               "QXRN_DoRepeat",
                                               "QXRN_EndJob",
                                               "QXRN_EndPage",
                                               "QXRN_EndRepeatMode",
                                               "QXRN_EnumPmIndex",
                                               "QXRN_EnumPmInfoID",
                                               "QXRN_GetErrDetails",
                                               "QXRN_GetNozzleNoIA",
                                               "QXRN_GetPmInfoValue",
                                               "QXRN_GetValue",
                                               "QXRN_HtBandOutIA",
                                               "QXRN_NozzleDataOutIA",
                                               "QXRN_PrvGetValue",
                                               "QXRN_PrvPrepareReqResource",
                                               "QXRN_PrvReqResourece",
                                               "QXRN_PrvSetValue",
                                               "QXRN_SetOutputBufferIA",
                                               "QXRN_SetValue",
                                               "QXRN_StartJob",
                                               "QXRN_StartPage",
                                               "QXRN_StartRepeatMode"};
    ASSERT_EQ(26u, expected.size());
    EXPECT_EQ(expected, names);
}
