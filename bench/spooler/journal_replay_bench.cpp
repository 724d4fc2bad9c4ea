// The spooler's job list read back after a crash: a journal that takes n jobs and then removes them
// one by one from the front, beside a folded list of n jobs read from the user defaults. A removal
// whose cost grows with the list shows as a time per job that grows with n.
#include "JobFiles.h"
#include "JobStore.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

std::string Folder()
{
    char path[] = "/tmp/lwbenchjournalXXXXXX";
    return mkdtemp(path) != nullptr ? path : "/tmp";
}

std::string Encoded(const std::string& field)
{
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : field) {
        out += '%';
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    return out;
}

const KPrint::SpoolerJob kJob = {
    {"JOB_NAME", "Job"}, {"STATUS", "PREPARE"}, {"PRIN_FILE_PATH", "/p/print.prn"}};

void BM_JournalTakesAndRemovals(benchmark::State& state)
{
    const long n = state.range(0);
    const std::string folder = Folder();
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    const std::string claimed = folder + "/.spooler_jobfile.1.claimed";
    std::string text = "1 " + Encoded("claim") + " " + Encoded(claimed) + " " +
                       Encoded(folder + "/spooler_jobfile.plist") + "\n";
    unsigned long long number = 1;
    for (long done = 0; done < n; done += 9999) {
        std::string record = std::to_string(++number) + " " + Encoded("take") + " " + Encoded(claimed) + " " +
                             Encoded(std::to_string(std::min(9999L, n - done)));
        for (const auto& item : kJob) {
            record += " " + Encoded(item.first) + " " + Encoded(item.second);
        }
        text += record + "\n";
        if (done + 9999 < n) {
            // One claim per take: settle and claim again.
            text += std::to_string(++number) + " " + Encoded("settle") + " " + Encoded(claimed) + "\n";
            text += std::to_string(++number) + " " + Encoded("claim") + " " + Encoded(claimed) + " " +
                    Encoded(folder + "/spooler_jobfile.plist") + "\n";
        }
    }
    for (long i = 0; i < n; ++i) {
        text += std::to_string(++number) + " " + Encoded("remove") + " " + Encoded("0") + "\n";
    }
    std::FILE* file = std::fopen((folder + "/Loomwright Spooler.journal").c_str(), "w");
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
    for (auto _ : state) {
        benchmark::DoNotOptimize(KPrint::DefaultsJobStore::Read().size());
    }
    state.SetItemsProcessed(state.iterations() * n);
    std::remove((folder + "/Loomwright Spooler.journal").c_str());
    rmdir(folder.c_str());
}

void BM_FoldedList(benchmark::State& state)
{
    const long n = state.range(0);
    const std::string folder = Folder();
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    {
        KPrint::DefaultsJobStore store;
        store.Save(std::vector<KPrint::SpoolerJob>(static_cast<std::size_t>(n), kJob));
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(KPrint::DefaultsJobStore::Read().size());
    }
    state.SetItemsProcessed(state.iterations() * n);
    std::remove((folder + "/Loomwright Spooler.plist").c_str());
    std::remove((folder + "/Loomwright Spooler.journal").c_str());
    rmdir(folder.c_str());
}

BENCHMARK(BM_FoldedList)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JournalTakesAndRemovals)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
BENCHMARK_MAIN();
