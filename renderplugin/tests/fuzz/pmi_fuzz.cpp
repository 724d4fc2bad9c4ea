// Fuzz target: a print-mode index image is loaded, the parameter table built from it, every mode
// selected and its items, overrides and convert tables read.
#include "PRTInfoSet.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    CPrintModeControl control;
    CPrintModeControl::CheckFormat(data, static_cast<unsigned>(size), 1);
    if (control.LoadPmIndex(data, static_cast<unsigned>(size), nullptr, 0) != 0)
        return 0;
    CPRTInfo table;
    CPRTInfoSet set;
    set.SetPRTInfo(&table);
    set.SetPrintModeControl(&control);
    set.InitializeInternalParameter(nullptr, nullptr);
    int n = 0;
    control.EnumPmIndex(nullptr, 0, &n);
    if (n <= 0 || n > 4096)
        return 0;
    std::vector<int> modes(static_cast<size_t>(n));
    if (control.EnumPmIndex(modes.data(), n, &n) != 0)
        return 0;
    int ids[64], count = 64;
    control.EnumPmInfoID(ids, 64, &count);
    for (int mode : modes) {
        set.SetValue(258, &mode, 1, 0);
        for (int i = 0; i < count && i < 64; ++i) {
            int value[32], k = 32;
            control.GetPmInfoValue(mode, ids[i], value, 32, &k);
        }
        unsigned intents = 0;
        control.GetSupportIntent(mode, nullptr, 0, &intents);
        // Table files named by the data are not opened while fuzzing.
        table.SetValue(1550, nullptr, 0, 0);
        table.SetValue(1552, nullptr, 0, 0);
        set.SetInternalParameters();
        set.CheckIntentValue(0);
    }
    return 0;
}
