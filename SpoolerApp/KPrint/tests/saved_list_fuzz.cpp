// Bytes as the spooler's user-defaults file: the saved list loads without a crash; what it keeps
// survives a save and a load unchanged, and a list it cannot read is moved aside as it was. A list it
// reads, libplist's reader reads to the same jobs, before the save and after it.
#include "JobFiles.h"
#include "JobStore.h"
#include "PlistRead.h"
#include "TestFiles.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The jobs libplist's guarded reader finds in the text; false when it reads no dictionary.
bool LibplistJobs(const std::string& text, std::vector<KPrint::SpoolerJob>& jobs)
{
    const QXMosa::PlistNode root = QXMosa::PlistNode::Adopt(
        QXMosa::ParsePlist(text.data(), text.size(), nullptr, KPrint::kMaxSavedListItems));
    jobs = KPrint::JobsFromNode(root.Get(KPrint::kJobListKey));
    return root.IsDict();
}

} // namespace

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
    std::vector<KPrint::SpoolerJob> libplist;
    if (!LibplistJobs(text, libplist) || libplist != jobs) {
        std::abort();
    }
    if (!store.Save(jobs) || store.Load() != jobs || !LibplistJobs(lwtest::ReadFile(path), libplist) ||
        libplist != jobs) {
        std::abort();
    }
    return 0;
}
