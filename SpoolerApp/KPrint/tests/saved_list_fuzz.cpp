// Bytes as the spooler's user-defaults file: the saved list loads without a crash; what it keeps
// survives a save and a load unchanged, and a list it cannot read is moved aside as it was.
#include "JobFiles.h"
#include "JobStore.h"
#include "TestFiles.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static lwtest::TempDir dir;
    static const bool configured = setenv("XDG_CONFIG_HOME", dir.Path().c_str(), 1) == 0;
    if (!configured) {
        return 0;
    }
    const std::string path = dir.File("Loomwright Spooler.plist");
    const std::string text(reinterpret_cast<const char*>(data), size);
    lwtest::WriteFile(path, text);
    KPrint::DefaultsJobStore store;
    const std::vector<KPrint::SpoolerJob> jobs = store.Load();
    const std::string aside = store.SetAsidePath();
    if (!aside.empty()) {
        // Moved aside whole, and a new list started.
        if (!jobs.empty() || !store.ListReadable() || lwtest::ReadFile(aside) != text) {
            std::abort();
        }
        const std::string base = aside.substr(0, aside.size() - 6);
        for (const std::string& file : {aside, base + ".journal", base + ".spare.journal"}) {
            std::remove(file.c_str());
        }
        return 0;
    }
    if (!store.ListReadable()) {
        std::abort();
    }
    if (!store.Save(jobs) || store.Load() != jobs) {
        std::abort();
    }
    return 0;
}
