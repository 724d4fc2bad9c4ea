// Job-file bytes through the intake: never a crash; a file taken in is gone, a refused one stays;
// no more jobs than the copy limit; the saved list equals the list.
#include "KPrintAppDelegate.h"
#include "KPrintFakes.h"
#include "TestFiles.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

using namespace kprinttest;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static lwtest::TempDir dir;
    const std::string path = dir.File("spooler_jobfile.plist");
    lwtest::WriteFile(path, std::string(reinterpret_cast<const char*>(data), size));

    // Thread bodies never run: nothing finishes, so nothing the job file names is deleted.
    FakePorts fakes;
    const FakeThreads& threads = fakes.threads;
    const MemoryStore& store = fakes.store;
    KPrint::StringTable strings;
    KPrint::KPrintAppDelegate delegate(fakes.Ports(false), strings);
    delegate.AwakeFromNib();

    const bool taken = delegate.OpenFile(path);
    struct stat info;
    const bool stays = lstat(path.c_str(), &info) == 0;
    if (taken == stays || delegate.JobList().size() > static_cast<std::size_t>(KPrint::kMaxCopies) ||
        store.jobs.size() != delegate.JobList().size() || threads.bodies.size() > 1) {
        std::abort();
    }
    return 0;
}
