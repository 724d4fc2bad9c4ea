// Bytes as the spooler's user-defaults file: the saved list loads without a crash; what it keeps
// survives a save and a load unchanged, and a list it cannot read is never written over. A list it
// reads, libplist's reader reads to the same jobs, before the save and after it.
#include "JobFiles.h"
#include "JobStore.h"
#include "PlistRead.h"
#include "TestFiles.h"

#include <cstddef>
#include <cstdint>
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
    if (!store.ListReadable()) {
        if (!jobs.empty() || store.Save(jobs) || lwtest::ReadFile(path) != text) {
            std::abort();
        }
        return 0;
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
