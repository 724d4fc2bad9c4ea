// The print-file benchmark: "CreatePrintFile" through KNIP on the 03R bundle for a generated 4200 x 4800
// RGBA design at 300 dpi (resized to 5040 x 5760 image pixels, 20160 x 11520 printer pixels at
// 1440 x 720 dpi), in mode 5 (white under colour, error diffusion) and mode 2 (ordered dither), and
// mode 5 again on 4200 x 2400; beside the libvips peer (vips_peer.c) on the 4800-row design in the same
// run. Each run is a child process: wall time, CPU time and peak resident memory come from wait4.
// KNIP's progress lines and prndump's summary of each print file are checked.
// The tone library is the module directory's own libQXRN_DU17V.so. Another build's module directory
// can run beside this one, alternating over rounds (--beside, --rounds), or have its print files of
// every print mode compared with this one's (--compare).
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

// A module-directory copy at `to` whose ini sets HT_ThreadNum to `workers`; false on failure.
bool CopyModule(const std::string& from, const std::string& to, unsigned workers)
{
    std::error_code ec;
    fs::copy(from, to, fs::copy_options::recursive, ec);
    if (ec)
        return false;
    const std::string iniPath = to + "03R/QXRN_MODULE_MACUB.ini";
    std::ifstream in(iniPath);
    std::string line, ini;
    while (std::getline(in, line))
        ini +=
            (line.rfind("HT_ThreadNum=", 0) == 0 ? "HT_ThreadNum=" + std::to_string(workers) : line) + "\n";
    in.close();
    std::ofstream(iniPath) << ini;
    return true;
}

// The job text of "CreatePrintFile" for a design resized to 5040 x rows at 360 dpi; colour mode 0
// prints the white layer alone, a white mode puts a white layer under the colour.
std::string JobText(const std::string& dir, const std::string& design, const std::string& prn, long rows,
                    int colour, int white)
{
    std::string job = "{\"printerCode\":\"03R\",\"srcPath\":[\"" + design +
                      "\"],\"srcType\":[50],\"dstPath\":\"" + prn + "\",\"tmpPath\":\"" + dir +
                      "/work.png\",\"resizeWidth\":5040,\"resizeHeight\":" + std::to_string(rows) +
                      ",\"platenWidth\":20000,\"platenHeight\":20000,\"colorLayerNum\":" +
                      std::to_string(colour > 0 ? 1 : 0) + ",\"printModeColor\":" + std::to_string(colour);
    if (white > 0)
        job += ",\"printModeWhite\":" + std::to_string(white) +
               ",\"whiteLayerNum\":1,\"underWhite\":true,\"translucent\":true,\"alphaWhiteLutPath\":\"" +
               dir + "/lut.txt\",\"alphaColorLutPath\":\"" + dir + "/lut.txt\"";
    return job + "}";
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// --compare: every print mode of the sample model (colour modes 1-5 alone, white modes 6 and 7 alone
// and under colours 4 and 5) with 1 and with 4 workers on a smaller design, through this module
// directory and the other one; the print files must be the same bytes.
int Compare(const std::string& dir, const std::string& other)
{
    bench::WriteDesign(dir + "/design.png", 1200, 1000, true);
    const struct
    {
        int colour, white;
    } jobs[] = {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {0, 6}, {0, 7}, {4, 4}, {5, 5}};
    int failures = 0;
    for (const unsigned workers : {1u, 4u}) {
        const std::string ours = dir + "/ours" + std::to_string(workers) + "/";
        const std::string theirs = dir + "/other" + std::to_string(workers) + "/";
        if (!CopyModule(LW_MODULE_DIR, ours, workers) || !CopyModule(other, theirs, workers)) {
            std::cerr << "cannot copy the module directories\n";
            return 1;
        }
        for (const auto& j : jobs) {
            std::string files[2];
            for (int k = 0; k < 2; ++k) {
                const std::string prn = dir + "/compare" + std::to_string(k) + ".prn";
                const std::string word = dir + "/compare.word";
                std::ofstream(word) << "CreatePrintFile,"
                                    << URLEncoder::encode(
                                           JobText(dir, dir + "/design.png", prn, 1200, j.colour, j.white))
                                    << "\n";
                const Result r = Run("compare", {(k ? theirs : ours) + "KNIP"}, word);
                std::string why;
                if (!r.ok || !ProgressOk(r.out, why))
                    files[k] = "failed: " + why + r.out.substr(0, 200);
                else {
                    std::ifstream f(prn, std::ios::binary);
                    std::stringstream bytes;
                    bytes << f.rdbuf();
                    files[k] = bytes.str();
                }
                fs::remove(prn);
            }
            const bool same = files[0] == files[1] && files[0].rfind("failed", 0) != 0;
            failures += !same;
            std::cout << "colour mode " << j.colour << ", white mode " << j.white << ", " << workers
                      << (workers == 1 ? " worker: " : " workers: ") << files[0].size() << " bytes, "
                      << (same ? "the same" : "DIFFERENT") << "\n";
        }
    }
    std::cout << (failures ? "print files differ\n" : "every print file the same bytes\n");
    return failures ? 1 : 0;
}

} // namespace

// --keep leaves the folder (designs, module copy, the command words) for profiling a run by hand:
// <folder>/module/KNIP < "<folder>/KNIP mode 2, 4800 rows.word".
// --beside DIR also runs the KNIP jobs through the module directory DIR (another build), alternating
// with this one; --rounds N repeats the whole run N times and reports the minimum and the median.
// --compare DIR compares the print files of every print mode with those of DIR's build instead.
int main(int argc, char** argv)
{
    bool keep = false;
    std::string beside, compare;
    int rounds = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--keep")
            keep = true;
        else if (a == "--beside" && i + 1 < argc)
            beside = argv[++i];
        else if (a == "--compare" && i + 1 < argc)
            compare = argv[++i];
        else if (a == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else {
            std::cerr << "usage: printfile_bench [--keep] [--beside DIR] [--rounds N] | --compare DIR\n";
            return 2;
        }
    }
    for (const std::string& m : {std::string(LW_MODULE_DIR), beside, compare})
        if (!m.empty() && !fs::exists(m + "/03R/libQXRN_DU17V.so")) {
            std::cerr << "no tone library in " << m << "/03R/\n";
            return 1;
        }
    // The CPUs this process may run on (taskset), so KNIP's workers and the peer's threads match them.
    unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        cores = std::max(1, CPU_COUNT(&allowed));
    const unsigned workers = std::min(cores, 16u);
    const std::string dir = bench::MakeFolder("printfile_bench");
    {
        std::ofstream lut(dir + "/lut.txt");
        for (int i = 0; i < 256; ++i)
            lut << i << "\n";
    }
    if (!compare.empty()) {
        const int rc = Compare(dir, compare);
        std::error_code ec;
        if (!keep)
            fs::remove_all(dir, ec);
        return rc;
    }
    std::cout << "print-file benchmark in " << dir << ", " << cores << " cores, HT_ThreadNum " << workers
              << "\n";

    // Inputs: the designs; module-directory copies with the worker count.
    for (long height : {4800L, 2400L})
        bench::WriteDesign(dir + "/design" + std::to_string(height) + ".png", kWidth, height, true);
    struct Module
    {
        std::string label, path;
    };
    std::vector<Module> modules = {{"KNIP", dir + "/module/"}};
    if (!beside.empty())
        modules.push_back({"KNIP beside", dir + "/beside/"});
    if (!CopyModule(LW_MODULE_DIR, modules[0].path, workers) ||
        (!beside.empty() && !CopyModule(beside + "/", modules[1].path, workers))) {
        std::cerr << "cannot copy the module directory\n";
        return 1;
    }

    auto knip = [&](const Module& module, long height, int mode) {
        const std::string name =
            module.label + " mode " + std::to_string(mode) + ", " + std::to_string(height) + " rows";
        const long rows = height * 360 / 300;
        const std::string prn = dir + "/" + name + ".prn";
        const std::string word = dir + "/" + name + ".word";
        std::ofstream(word) << "CreatePrintFile,"
                            << URLEncoder::encode(JobText(dir,
                                                          dir + "/design" + std::to_string(height) + ".png",
                                                          prn, rows, mode, mode == 5 ? 5 : 0))
                            << "\n";
        Result r = Run(name, {module.path + "KNIP"}, word);
        std::string why;
        if (!ProgressOk(r.out, why) ||
            !SummaryOk(LW_PRNDUMP, prn, mode == 5 ? 2 : 1,
                       mode == 5 ? std::vector<int>{0, 1, 2, 4, 9} : std::vector<int>{0, 1, 2, 4}, why)) {
            r.ok = false;
            r.note = why;
        }
        fs::remove(prn);
        return r;
    };
    auto peerRun = [&] {
        const std::string peer = LW_VIPS_PEER;
        if (peer.empty()) {
            Result r;
            r.name = "libvips peer";
            r.note = "not built (libvips-dev missing when the build was configured)";
            return r;
        }
        Result r =
            Run("libvips peer, 4800 rows", {peer, dir + "/design4800.png", dir + "/peer.bin", "4.8", "2.4"},
                "", {"VIPS_CONCURRENCY=" + std::to_string(cores)});
        if (r.ok && r.out.find("20160 x 11520, 5 planes") == std::string::npos) {
            r.ok = false;
            r.note = "unexpected peer output: " + r.out;
        }
        fs::remove(dir + "/peer.bin");
        return r;
    };

    std::map<std::string, std::vector<Result>> all; // by name, one per round
    std::vector<std::string> order;
    bool allOk = true;
    for (int round = 0; round < rounds; ++round) {
        std::vector<Result> results;
        // The modules take turns in the order they run, alternating from round to round.
        for (size_t k = 0; k < modules.size(); ++k) {
            const Module& m = modules[(k + static_cast<size_t>(round)) % modules.size()];
            results.push_back(knip(m, 4800, 5));
            results.push_back(knip(m, 4800, 2));
            results.push_back(knip(m, 2400, 5));
        }
        results.push_back(peerRun());
        std::cout << "\nround " << round + 1 << (rounds > 1 ? " of " + std::to_string(rounds) : "") << "\n"
                  << std::string(36, ' ') << "   wall s    CPU s  peak MiB\n";
        for (const Result& r : results) {
            std::string label = r.name;
            label.resize(36, ' ');
            std::cout << label << "  " << std::setw(7) << Fixed(r.wall, 2) << "  " << std::setw(7)
                      << Fixed(r.cpu, 2) << "  " << std::setw(8) << Fixed(r.peakMiB, 1)
                      << (r.ok ? "" : "  FAILED " + r.note) << "\n";
            allOk = allOk && (r.ok || r.note.rfind("not built", 0) == 0);
            if (!all.count(r.name))
                order.push_back(r.name);
            all[r.name].push_back(r);
        }
    }
    if (rounds > 1) {
        std::cout << "\nover " << rounds << " rounds" << std::string(24, ' ')
                  << "wall min / median    CPU min / median\n";
        for (const std::string& name : order) {
            std::vector<double> wall, cpu;
            for (const Result& r : all[name]) {
                wall.push_back(r.wall);
                cpu.push_back(r.cpu);
            }
            std::string label = name;
            label.resize(36, ' ');
            std::cout << label << "  " << std::setw(6)
                      << Fixed(*std::min_element(wall.begin(), wall.end()), 2) << " / " << std::setw(6)
                      << Fixed(Median(wall), 2) << "     " << std::setw(6)
                      << Fixed(*std::min_element(cpu.begin(), cpu.end()), 2) << " / " << std::setw(6)
                      << Fixed(Median(cpu), 2) << "\n";
        }
    }
    const auto med = [&](const std::string& name) {
        std::vector<double> wall;
        for (const Result& r : all[name])
            wall.push_back(r.wall);
        return Median(wall);
    };
    const auto peakOf = [&](const std::string& name) {
        double peak = 0;
        for (const Result& r : all[name])
            peak = std::max(peak, r.peakMiB);
        return peak;
    };
    const std::string m5 = "KNIP mode 5, 4800 rows", m2 = "KNIP mode 2, 4800 rows",
                      m5s = "KNIP mode 5, 2400 rows", vp = "libvips peer, 4800 rows";
    std::cout << "\ngoals (medians):\n";
    if (all.count(vp))
        std::cout << "  mode 5 wall " << Fixed(med(m5), 2) << " s vs the peer's " << Fixed(med(vp), 2)
                  << " s: " << (med(m5) <= med(vp) ? "met" : "missed") << "\n";
    std::cout << "  mode 2 " << Fixed(med(m5) / std::max(med(m2), 1e-9), 2)
              << " x faster than mode 5 (goal 2 x): " << (med(m5) >= 2 * med(m2) ? "met" : "missed") << "\n";
    const double peak = std::max({peakOf(m5), peakOf(m2), peakOf(m5s)});
    std::cout << "  KNIP peak " << Fixed(peak, 1)
              << " MiB (goal <= 150): " << (peak <= 150 ? "met" : "missed") << "\n";
    std::cout << "  4800-row peak " << Fixed(peakOf(m5), 1) << " MiB vs 2400-row " << Fixed(peakOf(m5s), 1)
              << " MiB (goal within 10 %): " << (peakOf(m5) <= 1.1 * peakOf(m5s) ? "met" : "missed") << "\n";
    std::error_code ec;
    if (!keep)
        fs::remove_all(dir, ec);
    return allOk ? 0 : 1;
}
