// The spooler program's CPU time per copy as a job file's copies grow: one job file of 24 copies (the
// peer, measured in the same run) beside 192 and 960. Each job carries a 30,000-byte note, as every
// key of a job file travels with its jobs, so a cost per job in the list shows at a few hundred copies.
// A steady cost per copy keeps "CPU us/copy" about the same across the three; one that grows with the
// list grows with the copies. The copies go to a virtual printer from a copy of the module directory.
#include "JobFiles.h"
#include "JobStore.h"
#include "KnppTestSupport.h"
#include "SpoolerHandOff.h"
#include "TestFiles.h"

#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// CPU time of a process, its ended threads included, in microseconds (user and system time: fields
// 14 and 15 of its stat line).
double ProcessCpuUs(pid_t pid)
{
    const std::string stat = lwtest::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long long ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        ticks += i >= 14 ? std::stoll(field) : 0;
    }
    return static_cast<double>(ticks) * 1e6 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

bool Exists(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

// A module directory with the spooler and a virtual printer "USB1:VP", private folders for the
// spooler's list and socket, and the spooler running headless.
class SpoolerSetUp
{
public:
    SpoolerSetUp()
    {
        module_ =
            lwtest::CopyModuleDir(LW_MODULE_DIR, dir_.File("module"), {"WIO", "Loomwright Spooler.app"});
        for (const char* name : {"config", "run", "printer", "jobs"}) {
            mkdir(dir_.File(name).c_str(), 0700);
        }
        setenv("XDG_CONFIG_HOME", dir_.File("config").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", dir_.File("run").c_str(), 1);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + dir_.File("no-bus")).c_str(), 1);
        printer_.reset(new knpptest::VirtualPrinter(dir_.File("printer"), "name=VP\n"));
        lwtest::WriteFile(module_ + "SupportPrinterList.xml",
                          knpptest::PrinterListXml({{"USB1", printer_->Address()}}, 50));
        ready_ = printer_->Started() &&
                 spooler_.Start(module_ + "Loomwright Spooler.app/Contents/MacOS/Loomwright Spooler");
        // Ready once it listens and answers a request (for a job file that is not there).
        ready_ = ready_ && lwtest::WaitUntil([]() { return QXMosa::SpoolerListens(); }) &&
                 QXMosa::RequestOpen(dir_.File("no-job.plist"), QXMosa::SpoolClock::Duration(120000)) ==
                     QXMosa::HandOffAnswer::kRefused;
    }
    ~SpoolerSetUp()
    {
        spooler_.Signal(SIGTERM);
        spooler_.Finish();
    }
    bool Ready() const { return ready_; }
    pid_t Pid() const { return spooler_.Pid(); }
    // Hands a job file of the copies over and waits until the last copy has left the list; false
    // when the spooler did not take it.
    bool PrintCopies(int copies, int round)
    {
        const std::string jobs = dir_.File("jobs");
        const std::string prn = jobs + "/copies" + std::to_string(round) + ".prn";
        lwtest::WriteFile(prn, "abc");
        const KPrint::SpoolerJob job = {{"LAYERS", "1"},
                                        {"DEVICE_URI", "USB1:VP"},
                                        {"PRIN_FILE_PATH", prn},
                                        {"STATUS_INFO_PATH", jobs + "/StatusInfo.txt"},
                                        {"JOB_NAME", "Job"},
                                        {"COPIES", std::to_string(copies)},
                                        {"SYNC", "1"},
                                        {"WIO_PATH", module_ + "WIO/WIOP.plugin"},
                                        {"NOTE", std::string(30000, 'n')}};
        const std::string jobFile = jobs + "/spooler_jobfile.plist";
        if (!KPrint::NodeFromJob(job).WriteFile(jobFile) ||
            QXMosa::RequestOpen(jobFile, QXMosa::SpoolClock::Duration(120000)) !=
                QXMosa::HandOffAnswer::kTaken) {
            return false;
        }
        return lwtest::WaitUntil([&]() { return !Exists(prn) && KPrint::DefaultsJobStore::Read().empty(); });
    }

private:
    lwtest::TempDir dir_;
    std::string module_;
    std::unique_ptr<knpptest::VirtualPrinter> printer_;
    lwtest::ChildProcess spooler_;
    bool ready_ = false;
};

// The spooler's CPU time from the hand-off until the last copy has left the list, per copy; real
// time per job file as the benchmark's time.
void BM_SpoolerCopies(benchmark::State& state)
{
    SpoolerSetUp setUp;
    if (!setUp.Ready()) {
        state.SkipWithError("the spooler or the printer did not start");
        return;
    }
    const int copies = static_cast<int>(state.range(0));
    setUp.PrintCopies(4, 0); // warms the spooler up
    double cpuUs = 0;
    int round = 1;
    bool printed = true;
    for (auto _ : state) {
        const double start = ProcessCpuUs(setUp.Pid());
        printed = setUp.PrintCopies(copies, round++) && printed;
        cpuUs += ProcessCpuUs(setUp.Pid()) - start;
    }
    state.counters["CPU us/copy"] = cpuUs / static_cast<double>(state.iterations()) / copies;
    if (!printed) {
        state.SkipWithError("a job file was not printed");
    }
}

BENCHMARK(BM_SpoolerCopies)->Arg(24)->Arg(192)->Arg(960)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
BENCHMARK_MAIN();
