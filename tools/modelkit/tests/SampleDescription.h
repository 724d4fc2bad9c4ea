// The sample model's description for the kit's tests: as it stands, with one edit, and the error a
// description gives.
#pragma once

#include "ModelKit.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <string>

namespace kittest {

inline std::string Sample()
{
    return lwtest::ReadFile(std::string(LW_SOURCE_DIR) + "/samples/models/03R.json");
}

// Replaces the first occurrence of `from` in the sample by `to`.
inline std::string Edit(const std::string& from, const std::string& to)
{
    std::string s = Sample();
    size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        s.replace(at, from.size(), to);
    return s;
}

inline std::string ErrorOf(const std::string& json)
{
    try {
        modelkit::BuildModel(json);
    } catch (const modelkit::KitError& e) {
        return e.what();
    }
    return "";
}

} // namespace kittest
