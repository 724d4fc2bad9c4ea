// The sample model for the tone fuzz targets: its print modes and one provider over its tone file.
#pragma once

#include "htres/HTResource.h"

#include <string>

namespace tonefuzz {

struct Mode
{
    int inkSet, ht, hres, vres, bits;
};
constexpr Mode kModes[] = {{1, 3, 720, 720, 1},  {1, 6, 720, 720, 2},  {1, 3, 1440, 720, 2},
                           {1, 5, 1440, 720, 1}, {34, 3, 720, 720, 2}, {34, 6, 1440, 720, 2}};
constexpr int kIntents[] = {0, 1, 7, 12};

// The provider of the sample tone file, made once per process; null when it cannot be opened.
inline CHTResourceController* SampleProvider()
{
    static const std::string file =
        std::string(LW_MODULE_DIR) + "03R/QXRN_JAR_03R.tdf"; // the provider keeps the path
    static CHTResourceController* ctrl = [] {
        auto* c = new CHTResourceController;
        return c->Initialize(0, file.c_str(), nullptr) == 0 ? c : nullptr;
    }();
    return ctrl;
}

} // namespace tonefuzz
