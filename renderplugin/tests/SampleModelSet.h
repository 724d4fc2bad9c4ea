// The sample model's parameter set, loaded from the module directory the build writes (tests only).
#pragma once

#include "PRTInfoSet.h"
#include "PrintModeControl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

const std::string kSampleModel = std::string(LW_MODULE_DIR) + "03R/";
const std::string kSampleIndex = kSampleModel + "QXRN_PMI_03R.tdf";

class SampleModelSet : public ::testing::Test
{
protected:
    // The print-mode index and the parameter table with the given ini numbers.
    void LoadSample(const std::vector<ST_INI_VALUE>& values)
    {
        ASSERT_EQ(control.LoadPmIndex(kSampleIndex.c_str(), nullptr), 0);
        set.SetPRTInfo(&table);
        set.SetPrintModeControl(&control);
        std::vector<ST_MODULE_PATH> paths = {{262, kSampleIndex}, {261, kSampleModel}};
        ASSERT_EQ(set.InitializeInternalParameter(&paths, &values), 0) << set.GetMessage();
    }
    CPRTInfo table;
    CPrintModeControl control;
    CPRTInfoSet set;
};
