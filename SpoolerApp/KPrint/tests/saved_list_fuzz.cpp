// Bytes as the spooler's user-defaults file: the saved list loads without a crash, keeps only
// dictionaries of strings, and what it keeps survives a save and a load unchanged.
#include "JobFiles.h"
#include "JobStore.h"
#include "TestFiles.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static lwtest::TempDir dir;
    static const bool configured = setenv("XDG_CONFIG_HOME", dir.Path().c_str(), 1) == 0;
    if (!configured) {
        return 0;
    }
    lwtest::WriteFile(dir.File("Loomwright Spooler.plist"),
                      std::string(reinterpret_cast<const char*>(data), size));
    KPrint::DefaultsJobStore store;
    const std::vector<KPrint::SpoolerJob> jobs = store.Load();
    if (!store.Save(jobs) || store.Load() != jobs) {
        std::abort();
    }
    return 0;
}
