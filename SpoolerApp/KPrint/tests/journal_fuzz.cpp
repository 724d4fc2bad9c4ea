// Bytes as the spooler's journal after a saved list of two jobs: the list loads without a crash,
// every intake cut short points into the list, another reader sees the same list, and what loads
// survives a fold unchanged.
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
    lwtest::WriteFile(
        dir.File("Loomwright Spooler.plist"),
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>JOB_LIST_KEY</key><array>"
        "<dict><key>JOB_NAME</key><string>a</string><key>STATUS</key><string>PREPARE</string></dict>"
        "<dict><key>JOB_NAME</key><string>b</string><key>STATUS</key><string>PRINTER_BUSY</string>"
        "</dict></array><key>JOB_LIST_JOURNAL</key><string>0</string></dict></plist>");
    lwtest::WriteFile(dir.File("Loomwright Spooler.journal"),
                      std::string(reinterpret_cast<const char*>(data), size));
    KPrint::DefaultsJobStore store;
    const std::vector<KPrint::SpoolerJob> jobs = store.Load();
    for (const KPrint::UnfinishedIntake& intake : store.Unfinished()) {
        if (!KPrint::IsClaimedName(intake.claimed, intake.original) ||
            (!intake.taken && !intake.jobs.empty())) {
            std::abort();
        }
        for (long index : intake.jobs) {
            if (index < 0 || static_cast<std::size_t>(index) >= jobs.size()) {
                std::abort();
            }
        }
    }
    if (KPrint::DefaultsJobStore::Read() != jobs || !store.Save(jobs) || store.Load() != jobs) {
        std::abort();
    }
    return 0;
}
