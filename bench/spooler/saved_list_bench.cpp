// The spooler's saved job list at start-up and at a clean end, with realistic jobs (the eight job-file
// keys, STATUS and PRINT_DATE): the store reading the list back and writing it out, and the spooler
// program from its start to its first answer and from a quit request to its end, beside a plain parse
// of the same file by libplist (plist_from_xml alone) and, when built with it, by libxml2
// (xmlReadMemory). A crafted list of many tiny keys shows how long a refusal takes; lists at each of the
// reader's bounds (jobs, elements, keys, bytes) show the start-up and the spooler's first answer there,
// beside libplist's parse of the same bytes, and one step past each bound how long its refusal takes.
#include "JobFiles.h"
#include "JobStore.h"
#include "SpoolerHandOff.h"

#include <benchmark/benchmark.h>
#include <plist/plist.h>
#ifdef LW_BENCH_LIBXML2
#include <libxml/parser.h>
#endif

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::string Folder()
{
    char path[] = "/tmp/lwbenchsavedlistXXXXXX";
    return mkdtemp(path) != nullptr ? path : "/tmp";
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteAll(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Job i as KNPP hands it over and the spooler keeps it: a printer, paths under a user's folder, a
// job name, a status and the time of its last start (absent while it waits).
KPrint::SpoolerJob RealisticJob(long i)
{
    static const char* const kStatus[] = {"PREPARE", "PREPARE", "PREPARE", "ERROR", "PAUSED", "UNKNOWN"};
    const std::string n = std::to_string(i);
    const std::string folder = "/home/operator/Loomwright/Jobs/order-" + n;
    KPrint::SpoolerJob job = {
        {"LAYERS", i % 4 == 0 ? "4" : "1"},
        {"DEVICE_URI",
         "USB" + std::to_string(1 + i % 3) + ":Loomwright TX-1000 S/N 0041" + std::to_string(i % 7)},
        {"PRIN_FILE_PATH", folder + "/design_" + n + ".prn"},
        {"STATUS_INFO_PATH", folder + "/StatusInfo.txt"},
        {"JOB_NAME", "Order " + n + " front & back <cotton>"},
        {"COPIES", std::to_string(1 + i % 5)},
        {"SYNC", i % 2 == 0 ? "1" : "0"},
        {"WIO_PATH", "/opt/loomwright/module/WIO/WIOP.plugin"},
        {"STATUS", kStatus[i % 6]},
    };
    if (job["STATUS"] != "PREPARE") {
        job["PRINT_DATE"] =
            "2024/05/" + std::to_string(10 + i % 20) + " 14:0" + std::to_string(i % 10) + ":22";
    }
    return job;
}

// The saved list of n realistic jobs as the store writes it, made once per n.
const std::string& ListText(long n)
{
    static std::map<long, std::string> made;
    auto found = made.find(n);
    if (found != made.end()) {
        return found->second;
    }
    const std::string folder = Folder();
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    std::vector<KPrint::SpoolerJob> jobs;
    for (long i = 0; i < n; ++i) {
        jobs.push_back(RealisticJob(i));
    }
    {
        KPrint::DefaultsJobStore store;
        store.Save(jobs);
    }
    const std::string path = folder + "/Loomwright Spooler.plist";
    std::string& text = made[n];
    text = ReadAll(path);
    std::remove(path.c_str());
    std::remove((folder + "/Loomwright Spooler.journal").c_str());
    rmdir(folder.c_str());
    return text;
}

// A private config folder holding text as the saved list; removed with its files at the end.
class ConfigFolder
{
public:
    explicit ConfigFolder(const std::string& text) : folder_(Folder())
    {
        setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
        WriteAll(List(), text);
    }
    ~ConfigFolder()
    {
        for (const char* name : {"plist", "journal", "spare.journal", "lock"}) {
            std::remove((folder_ + "/Loomwright Spooler." + name).c_str());
        }
        std::remove((folder_ + "/run/loomwright/spooler.sock").c_str());
        rmdir((folder_ + "/run/loomwright").c_str());
        rmdir((folder_ + "/run").c_str());
        rmdir(folder_.c_str());
    }
    std::string List() const { return folder_ + "/Loomwright Spooler.plist"; }
    std::string Path() const { return folder_; }

private:
    std::string folder_;
};

// Start-up: a new store reads the saved list (and its empty journal) back.
void BM_StartUp(benchmark::State& state)
{
    const std::string& text = ListText(state.range(0));
    ConfigFolder config(text);
    std::size_t jobs = 0;
    for (auto _ : state) {
        KPrint::DefaultsJobStore store;
        jobs = store.Load().size();
        benchmark::DoNotOptimize(jobs);
    }
    state.counters["jobs"] = static_cast<double>(jobs);
    state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
}

// Clean end: the loaded list is written out whole (temporary file, sync, rename) and the journal
// emptied.
void BM_CleanEnd(benchmark::State& state)
{
    ConfigFolder config(ListText(state.range(0)));
    KPrint::DefaultsJobStore store;
    const std::vector<KPrint::SpoolerJob> jobs = store.Load();
    bool saved = true;
    for (auto _ : state) {
        saved = store.Save(jobs) && saved;
    }
    state.counters["jobs"] = static_cast<double>(jobs.size());
    state.counters["same bytes"] = ReadAll(config.List()) == ListText(state.range(0)) ? 1 : 0;
    if (!saved) {
        state.SkipWithError("the list was not saved");
    }
}

// The peer: libplist's XML parse of the same bytes, and nothing else.
void BM_PlainParseLibplist(benchmark::State& state)
{
    const std::string& text = ListText(state.range(0));
    for (auto _ : state) {
        plist_t root = nullptr;
        plist_from_xml(text.data(), static_cast<uint32_t>(text.size()), &root);
        benchmark::DoNotOptimize(root);
        plist_free(root);
    }
}

#ifdef LW_BENCH_LIBXML2
// The peer: libxml2 building its document tree from the same bytes.
void BM_PlainParseLibxml2(benchmark::State& state)
{
    const std::string& text = ListText(state.range(0));
    for (auto _ : state) {
        xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "list.plist", nullptr,
                                      XML_PARSE_NONET | XML_PARSE_HUGE);
        benchmark::DoNotOptimize(doc);
        xmlFreeDoc(doc);
    }
}
BENCHMARK(BM_PlainParseLibxml2)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
#endif

// Lists at each of the reader's bounds, and one step past it: 0 the cheapest jobs the take bound
// holds (as many jobs as a list may have), 1 jobs of a thousand tiny keys up to the element bound, 2
// jobs of as many keys as a job may have up to the element bound, 3 a few jobs with values of a
// megabyte up to the read bound in bytes.
enum Shape { kJobs, kElements, kKeys, kBytes };
const char* const kShapeNames[] = {"jobs", "elements", "keys", "bytes"};

std::string JobText(std::size_t keys, std::size_t valueBytes)
{
    std::string text = "\t\t<dict>\n";
    for (std::size_t k = 0; k < keys; ++k) {
        text += "\t\t\t<key>k" + std::to_string(k) + "</key>\n\t\t\t<string>" +
                (k == 0 ? std::string(valueBytes, 'v') : std::string()) + "</string>\n";
    }
    return text + "\t\t</dict>\n";
}

const std::string& ShapeText(int shape, bool past)
{
    static std::map<int, std::string> made;
    const int key = shape * 2 + (past ? 1 : 0);
    auto found = made.find(key);
    if (found != made.end()) {
        return found->second;
    }
    std::string body;
    const std::size_t others = KPrint::kMaxSavedListOtherItems;
    switch (shape) {
    case kJobs: {
        const KPrint::SpoolerJob cheapest = {{"LAYERS", ""},       {"DEVICE_URI", ""}, {"PRIN_FILE_PATH", ""},
                                             {"JOB_NAME", ""},     {"WIO_PATH", ""},   {"COPIES", ""},
                                             {"STATUS", "PREPARE"}};
        const std::vector<KPrint::SpoolerJob> jobs(KPrint::kMaxSavedListJobs + (past ? 1 : 0), cheapest);
        return made[key] =
                   KPrint::SavedListText(QXMosa::PlistValue::Dict(), jobs, QXMosa::PlistValue::Dict());
    }
    case kElements:
    case kKeys: {
        const std::size_t keys = shape == kKeys ? KPrint::kMaxSavedListKeys : 1000;
        const std::size_t room = KPrint::kMaxSavedListItems - others;
        const std::size_t jobs = room / (2 * keys + 1);
        for (std::size_t i = 0; i < jobs; ++i) {
            body += JobText(keys, 0);
        }
        // One past: the keys' bound, one job of a key more; the elements' bound, as many more jobs as
        // take the whole list one element past it (the jobs may use the room left beside them).
        if (shape == kKeys && past) {
            body += JobText(keys + 1, 0);
        }
        for (std::size_t items = jobs * (2 * keys + 1) + 3;
             shape == kElements && past && items <= KPrint::kMaxSavedListItems; items += 2 * keys + 1) {
            body += JobText(keys, 0);
        }
        break;
    }
    case kBytes:
        while (body.size() < KPrint::kMaxListReadBytes - (1u << 20) - 4096) {
            body += JobText(8, 1u << 20);
        }
        body += JobText(8, KPrint::kMaxListReadBytes - body.size() - 4096 + (past ? 4096 : 0));
        break;
    }
    std::string& text = made[key];
    text = std::string(QXMosa::kPlistXmlHead) + "<dict>\n\t<key>JOB_LIST_KEY</key>\n\t<array>\n" + body +
           "\t</array>\n</dict>\n" + QXMosa::kPlistXmlTail;
    return text;
}

// Start-up over a list at each bound's shape: the store's read, beside the plain parse below.
void BM_StartUpAtTheBound(benchmark::State& state)
{
    const std::string& text = ShapeText(static_cast<int>(state.range(0)), false);
    ConfigFolder config(text);
    std::size_t jobs = 0;
    bool readable = true;
    for (auto _ : state) {
        KPrint::DefaultsJobStore store;
        jobs = store.Load().size();
        readable = store.ListReadable() && readable;
    }
    state.SetLabel(kShapeNames[state.range(0)]);
    state.counters["jobs"] = static_cast<double>(jobs);
    state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
    if (!readable) {
        state.SkipWithError("the list at the bound was not read");
    }
}

// A crafted list one step past each bound: how long until it is refused (set aside).
void BM_RefusedPastTheBound(benchmark::State& state)
{
    const std::string& text = ShapeText(static_cast<int>(state.range(0)), true);
    bool refused = true;
    for (auto _ : state) {
        state.PauseTiming();
        ConfigFolder config(text);
        state.ResumeTiming();
        KPrint::DefaultsJobStore store;
        store.Load();
        refused = !store.SetAsidePath().empty() && refused;
        state.PauseTiming();
        std::remove((config.Path() + "/Loomwright Spooler.damaged-1.plist").c_str());
        state.ResumeTiming();
    }
    state.SetLabel(kShapeNames[state.range(0)]);
    state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
    if (!refused) {
        state.SkipWithError("the list past the bound was read");
    }
}

// The peer: libplist's parse of the same bytes.
void BM_PlainParseAtTheBound(benchmark::State& state)
{
    const std::string& text = ShapeText(static_cast<int>(state.range(0)), false);
    for (auto _ : state) {
        plist_t root = nullptr;
        plist_from_xml(text.data(), static_cast<uint32_t>(text.size()), &root);
        benchmark::DoNotOptimize(root);
        plist_free(root);
    }
    state.SetLabel(kShapeNames[state.range(0)]);
}

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// The spooler program, headless, over the config folder; its hand-off socket in a private runtime
// folder beside the list.
pid_t StartSpooler(const ConfigFolder& config)
{
    const std::string runtime = config.Path() + "/run";
    mkdir(runtime.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    const std::string program = LW_SPOOLER;
    const pid_t pid = fork();
    if (pid == 0) {
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

// From the program's start to its answer to a first hand-off (of a job file that is not there, so
// the answer is a refusal), as KNPP waits for it; then from a quit request to the program's end, as
// it saves the list. Real time, with the program's CPU time as a counter.
void SpoolerRun(benchmark::State& state, bool cleanEnd, const std::string& text)
{
    ConfigFolder config(text);
    bool answered = true;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        const pid_t pid = StartSpooler(config);
        if (pid <= 0) {
            // No process to be had: a kill of -1 below would reach every process.
            state.SkipWithError("the spooler could not be started");
            break;
        }
        // Until it listens, or has ended (left unreaped: its status is taken below).
        const auto running = [pid]() {
            siginfo_t info = {};
            return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                   info.si_pid == 0;
        };
        while (running() && !QXMosa::SpoolerListens()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const QXMosa::HandOffAnswer answer =
            QXMosa::RequestOpen(config.Path() + "/no-job.plist", QXMosa::SpoolClock::Duration(120000));
        answered = answered && answer == QXMosa::HandOffAnswer::kRefused;
        const double firstAnswer = Seconds(start);
        const Clock::time_point quit = Clock::now();
        kill(pid, SIGTERM);
        int status = 0;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        const double end = Seconds(quit);
        state.SetIterationTime(cleanEnd ? end : firstAnswer);
        state.counters["CPU s"] = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                                  static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    if (!answered) {
        state.SkipWithError("the spooler did not answer");
    }
}

void BM_SpoolerFirstAnswer(benchmark::State& state)
{
    SpoolerRun(state, false, ListText(state.range(0)));
}

void BM_SpoolerCleanEnd(benchmark::State& state)
{
    SpoolerRun(state, true, ListText(state.range(0)));
}

// The first answer of a spooler started over a list at each bound's shape: within KNPP's wait.
void BM_SpoolerFirstAnswerAtTheBound(benchmark::State& state)
{
    SpoolerRun(state, false, ShapeText(static_cast<int>(state.range(0)), false));
    state.SetLabel(kShapeNames[state.range(0)]);
}

// A crafted list: about 15 MB of one dictionary of tiny keys.
void BM_CraftedManyKeys(benchmark::State& state)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
    for (long i = 0; text.size() < 15000000; ++i) {
        text += "<key>" + std::to_string(i) + "</key><true/>";
    }
    text += "</dict>\n</plist>\n";
    ConfigFolder config(text);
    bool readable = true;
    for (auto _ : state) {
        KPrint::DefaultsJobStore store;
        store.Load();
        readable = store.ListReadable();
    }
    state.counters["MB"] = static_cast<double>(text.size()) / 1e6;
    state.counters["refused"] = readable ? 0 : 1;
}

BENCHMARK(BM_StartUp)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CleanEnd)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainParseLibplist)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SpoolerFirstAnswer)
    ->Arg(0)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK(BM_SpoolerCleanEnd)
    ->Arg(0)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK(BM_CraftedManyKeys)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartUpAtTheBound)->DenseRange(kJobs, kBytes)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_RefusedPastTheBound)->DenseRange(kJobs, kBytes)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PlainParseAtTheBound)->DenseRange(kJobs, kBytes)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SpoolerFirstAnswerAtTheBound)
    ->DenseRange(kJobs, kBytes)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(2);

} // namespace
BENCHMARK_MAIN();
