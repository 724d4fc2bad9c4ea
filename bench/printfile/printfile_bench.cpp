// The print-file benchmark: "CreatePrintFile" through KNIP on the 03R bundle for a generated 4200 x 4800
// RGBA design at 300 dpi (resized to 5040 x 5760 image pixels, 20160 x 11520 printer pixels at
// 1440 x 720 dpi), in mode 5 (white under colour, error diffusion) and mode 2 (ordered dither), and
// mode 5 again on 4200 x 2400; beside the libvips peer (vips_peer.c) on the 4800-row design in the same
// run. Each run is a child process: wall time, CPU time and peak resident memory come from wait4.
// KNIP's progress lines and prndump's summary of each print file are checked.
// The tone library is the module directory's own libQXRN_DU17V.so.
#include "BenchSupport.h"
#include "URLEncoder.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr long kWidth = 4200;

struct Result
{
    std::string name;
    bool ok = false;
    double wall = 0, cpu = 0, peakMiB = 0;
    std::string out;
    std::string note;
};

// Runs argv with standard input from the file input (or /dev/null) and standard output into a
// string; env entries are added to the environment.
Result Run(const std::string& name, const std::vector<std::string>& argv, const std::string& input,
           const std::vector<std::string>& env = {})
{
    Result r;
    r.name = name;
    const std::string outPath =
        fs::temp_directory_path() / ("printfile_bench_out_" + std::to_string(getpid()));
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0)
        return r;
    if (pid == 0) {
        const int in = open(input.empty() ? "/dev/null" : input.c_str(), O_RDONLY);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0)
            _exit(126);
        for (const std::string& e : env)
            putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage
    {
    };
    if (wait4(pid, &status, 0, &usage) != pid)
        return r;
    r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    r.peakMiB = double(usage.ru_maxrss) / 1024.0;
    std::ifstream f(outPath);
    std::stringstream text;
    text << f.rdbuf();
    r.out = text.str();
    fs::remove(outPath);
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

// KNIP's reply: progress lines rising to 100, then "0,CreatePrintFile".
bool ProgressOk(const std::string& out, std::string& why)
{
    std::istringstream in(out);
    std::string line;
    int last = -1, lines = 0;
    bool ended = false;
    while (std::getline(in, line)) {
        if (ended) {
            why = "a line after the answer: " + line;
            return false;
        }
        if (line == "0,CreatePrintFile") {
            ended = true;
            continue;
        }
        const std::string head = "-1,CreatePrintFile,";
        if (line.rfind(head, 0) != 0) {
            why = "unexpected line: " + line;
            return false;
        }
        const int p = std::atoi(line.c_str() + head.size());
        if (p < last || p > 100) {
            why = "progress out of order: " + line;
            return false;
        }
        last = p;
        ++lines;
    }
    if (!ended || last != 100) {
        why = "no 100 % line or no answer 0 (" + out.substr(0, 200) + ")";
        return false;
    }
    return true;
}

// prndump's summary: the pages and the colours with dots.
bool SummaryOk(const std::string& prndump, const std::string& file, int pages,
               const std::vector<int>& colours, std::string& why)
{
    const Result r = Run("prndump", {prndump, file}, "");
    if (!r.ok) {
        why = "prndump refused the file";
        return false;
    }
    std::istringstream in(r.out);
    std::string line;
    int got = -1;
    std::map<int, long long> set;
    while (std::getline(in, line)) {
        int colour = 0;
        long long blocks = 0, bits = 0;
        if (std::sscanf(line.c_str(), "pages %d", &got) == 1)
            continue;
        if (std::sscanf(line.c_str(), "colour %d blocks %lld set %lld", &colour, &blocks, &bits) == 3)
            set[colour] = bits;
    }
    if (got != pages) {
        why = "pages " + std::to_string(got) + ", expected " + std::to_string(pages);
        return false;
    }
    for (int c : colours) {
        if (set[c] <= 0) {
            why = "no dots of colour " + std::to_string(c);
            return false;
        }
    }
    return true;
}

std::string Fixed(double v, int digits)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.*f", digits, v);
    return buf;
}

} // namespace

// --keep leaves the folder (designs, module copy, the command words) for profiling a run by hand:
// <folder>/module/KNIP < "<folder>/KNIP mode 2, 4800 rows.word".
int main(int argc, char** argv)
{
    const bool keep = argc > 1 && std::string(argv[1]) == "--keep";
    if (!fs::exists(std::string(LW_MODULE_DIR) + "03R/libQXRN_DU17V.so")) {
        std::cerr << "no tone library in " << LW_MODULE_DIR << "03R/\n";
        return 1;
    }
    // The CPUs this process may run on (taskset), so KNIP's workers and the peer's threads match them.
    unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        cores = std::max(1, CPU_COUNT(&allowed));
    const unsigned workers = std::min(cores, 16u);
    const std::string dir = bench::MakeFolder("printfile_bench");
    std::cout << "print-file benchmark in " << dir << ", " << cores << " cores, HT_ThreadNum " << workers
              << "\n";

    // Inputs: the designs, an identity alpha table.
    for (long height : {4800L, 2400L})
        bench::WriteDesign(dir + "/design" + std::to_string(height) + ".png", kWidth, height, true);
    {
        std::ofstream lut(dir + "/lut.txt");
        for (int i = 0; i < 256; ++i)
            lut << i << "\n";
    }
    // A module-directory copy with the worker count.
    const std::string module = dir + "/module/";
    fs::copy(LW_MODULE_DIR, module, fs::copy_options::recursive);
    {
        const std::string iniPath = module + "03R/QXRN_MODULE_MACUB.ini";
        std::ifstream in(iniPath);
        std::string line, ini;
        while (std::getline(in, line))
            ini += (line.rfind("HT_ThreadNum=", 0) == 0 ? "HT_ThreadNum=" + std::to_string(workers) : line) +
                   "\n";
        in.close();
        std::ofstream(iniPath) << ini;
    }

    auto knip = [&](const std::string& name, long height, int mode) {
        const long rows = height * 360 / 300;
        std::string job =
            "{\"printerCode\":\"03R\",\"srcPath\":[\"" + dir + "/design" + std::to_string(height) +
            ".png\"],\"srcType\":[50],\"dstPath\":\"" + dir + "/" + name + ".prn\",\"tmpPath\":\"" + dir +
            "/work.png\",\"resizeWidth\":5040,\"resizeHeight\":" + std::to_string(rows) +
            ",\"platenWidth\":20000,\"platenHeight\":20000,\"colorLayerNum\":1,\"printModeColor\":" +
            std::to_string(mode);
        if (mode == 5)
            job += ",\"printModeWhite\":5,\"whiteLayerNum\":1,\"underWhite\":true,\"translucent\":true,"
                   "\"alphaWhiteLutPath\":\"" +
                   dir + "/lut.txt\",\"alphaColorLutPath\":\"" + dir + "/lut.txt\"";
        job += "}";
        const std::string word = dir + "/" + name + ".word";
        std::ofstream(word) << "CreatePrintFile," << URLEncoder::encode(job) << "\n";
        Result r = Run(name, {module + "KNIP"}, word);
        std::string why;
        if (!ProgressOk(r.out, why) ||
            !SummaryOk(LW_PRNDUMP, dir + "/" + name + ".prn", mode == 5 ? 2 : 1,
                       mode == 5 ? std::vector<int>{0, 1, 2, 4, 9} : std::vector<int>{0, 1, 2, 4}, why)) {
            r.ok = false;
            r.note = why;
        }
        fs::remove(dir + "/" + name + ".prn");
        return r;
    };

    std::vector<Result> results;
    results.push_back(knip("KNIP mode 5, 4800 rows", 4800, 5));
    results.push_back(knip("KNIP mode 2, 4800 rows", 4800, 2));
    results.push_back(knip("KNIP mode 5, 2400 rows", 2400, 5));
    const std::string peer = LW_VIPS_PEER;
    if (!peer.empty()) {
        Result r =
            Run("libvips peer, 4800 rows", {peer, dir + "/design4800.png", dir + "/peer.bin", "4.8", "2.4"},
                "", {"VIPS_CONCURRENCY=" + std::to_string(cores)});
        if (r.ok && r.out.find("20160 x 11520, 5 planes") == std::string::npos) {
            r.ok = false;
            r.note = "unexpected peer output: " + r.out;
        }
        fs::remove(dir + "/peer.bin");
        results.push_back(r);
    } else {
        Result r;
        r.name = "libvips peer";
        r.note = "not built (libvips-dev missing when the build was configured)";
        results.push_back(r);
    }

    std::cout << "\n" << std::string(28, ' ') << "   wall s    CPU s  peak MiB\n";
    bool allOk = true;
    for (const Result& r : results) {
        std::string label = r.name;
        label.resize(28, ' ');
        std::cout << label << "  " << std::setw(7) << Fixed(r.wall, 2) << "  " << std::setw(7)
                  << Fixed(r.cpu, 2) << "  " << std::setw(8) << Fixed(r.peakMiB, 1)
                  << (r.ok ? "" : "  FAILED " + r.note) << "\n";
        allOk = allOk && r.ok;
    }
    const Result &m5 = results[0], &m2 = results[1], &m5s = results[2], &vp = results[3];
    std::cout << "\ngoals:\n";
    if (vp.ok)
        std::cout << "  mode 5 wall " << Fixed(m5.wall, 2) << " s vs the peer's " << Fixed(vp.wall, 2)
                  << " s: " << (m5.wall <= vp.wall ? "met" : "missed") << "\n";
    std::cout << "  mode 2 " << Fixed(m5.wall / std::max(m2.wall, 1e-9), 2)
              << " x faster than mode 5 (goal 2 x): " << (m5.wall >= 2 * m2.wall ? "met" : "missed") << "\n";
    const double peak = std::max({m5.peakMiB, m2.peakMiB, m5s.peakMiB});
    std::cout << "  KNIP peak " << Fixed(peak, 1)
              << " MiB (goal <= 150): " << (peak <= 150 ? "met" : "missed") << "\n";
    std::cout << "  4800-row peak " << Fixed(m5.peakMiB, 1) << " MiB vs 2400-row " << Fixed(m5s.peakMiB, 1)
              << " MiB (goal within 10 %): " << (m5.peakMiB <= 1.1 * m5s.peakMiB ? "met" : "missed") << "\n";
    std::error_code ec;
    if (!keep)
        fs::remove_all(dir, ec);
    return allOk ? 0 : 1;
}
