// The pass-weave steps' tally over the generator's whole-resource cases (Focus::reader): each page is
// printed with blank skipping and head switching on and again off, both read back with the test kit's
// reader, and counted: pages printed wrong with the steps on and with them off, feeds back after the first
// placement, codes that differ on and off, pages drawing more passes on than off, hangs (a page past its
// CPU bound), refusals by code, steps taken and passes saved, and the on/off CPU ratio by family. Every
// failing page is written as a case folder (model_on.json, model_off.json, page.bin, params.txt, and the
// suite's record case.txt), its page minimised, grouped by the failure's class.
//
//   passweave_tally [--pages N] [--first SEED] [--seeds FILE] [--jobs J] [--cases DIR] [--cpu-limit S]
//                   [--minimise N] [--progress N]
//
// --seeds runs the seeds a file lists (a class's seeds.txt of an earlier run) instead of --first/--pages.
//
// Workers are processes (a hang or a crash ends only its worker, which starts again after that page).
#include "CaseRecord.h"
#include "StepVerdict.h"

#include <sys/select.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using wltest::CombinationCase;
using wltest::StepVerdict;

struct Options
{
    unsigned pages = 10000;
    unsigned first = 1;
    int jobs = 3;
    std::string cases;     // folder for the failing pages' cases ("" writes none)
    double cpuLimit = 60;  // seconds of CPU a page (both prints) may take before it counts as a hang
    int minimise = 10;     // failing pages of a class written as minimised cases; the class's seeds
                           // past them are listed (seeds.txt), each drawn again with --first S --pages 1
    unsigned progress = 0; // pages between progress lines (0: none)
    std::vector<unsigned> seeds; // the seeds run: --first and --pages, or those of --seeds FILE
};

// ---- the worker: one page at a time, a result line each ----

std::string Family(const CombinationCase& k)
{
    return k.combination.substr(0, k.combination.find(' '));
}

// The switches that name a failure's class beside its kind and family.
std::string Tags(const CombinationCase& k)
{
    std::string t;
    auto has = [&](const char* s) { return k.combination.find(s) != std::string::npos; };
    auto sw = [&](const char* s) {
        return std::find(k.switches.begin(), k.switches.end(), s) != k.switches.end();
    };
    if (has("switch("))
        t += "+switch";
    if (has(" column"))
        t += "+column";
    if (sw("blankskip"))
        t += "+skip";
    if (sw("autobottom"))
        t += "+autobottom";
    if (sw("dummy record"))
        t += "+dummy";
    if (has("2heads"))
        t += "+2heads";
    if (sw("continuous"))
        t += "+continuous";
    return t;
}

std::string ClassOf(const CombinationCase& k, const std::string& failure)
{
    return failure + "." + Family(k) + Tags(k);
}

std::size_t LineBytes(const CombinationCase& k)
{
    return static_cast<std::size_t>(k.read.inks) * static_cast<std::size_t>(k.read.hSize);
}

void SetCpuBound(double seconds)
{
    itimerval t{};
    t.it_value.tv_sec = static_cast<time_t>(seconds);
    t.it_value.tv_usec = static_cast<suseconds_t>((seconds - static_cast<double>(t.it_value.tv_sec)) * 1e6);
    setitimer(ITIMER_VIRTUAL, &t, nullptr);
}

// The page made smaller while it fails the same way: lines cut from the end (the page length with
// them on sheet paper), then stretches of lines blanked, halving the stretch, then single inks of the
// lines left blanked. At most `budget` judgements.
CombinationCase Minimised(CombinationCase k, const std::string& failure, int budget, double cpuLimit)
{
    const std::size_t width = LineBytes(k);
    if (!width)
        return k;
    auto fails = [&](const CombinationCase& t) {
        if (budget-- <= 0)
            return false;
        SetCpuBound(cpuLimit);
        const StepVerdict v = wltest::JudgeSteps(t);
        SetCpuBound(0);
        return v.Failure() == failure;
    };
    auto lines = [&](const CombinationCase& t) { return t.page.size() / width; };
    // Cut lines from the end.
    for (std::size_t cut = lines(k) / 2; cut >= 1 && budget > 0; cut /= 2) {
        while (lines(k) > cut && budget > 0) {
            CombinationCase t = k;
            t.page.resize((lines(k) - cut) * width);
            if (t.paperSource != 3)
                t.length = static_cast<std::int32_t>(lines(t));
            if (!fails(t))
                break;
            k = t;
        }
    }
    // Blank stretches of lines.
    for (std::size_t size = std::max<std::size_t>(lines(k) / 2, 1); budget > 0; size /= 2) {
        for (std::size_t from = 0; from < lines(k) && budget > 0; from += size) {
            const auto begin = k.page.begin() + static_cast<std::ptrdiff_t>(from * width);
            const auto end =
                k.page.begin() + static_cast<std::ptrdiff_t>(std::min(lines(k), from + size) * width);
            if (std::all_of(begin, end, [](std::uint8_t b) { return b == 0; }))
                continue;
            CombinationCase t = k;
            std::fill(t.page.begin() + (begin - k.page.begin()), t.page.begin() + (end - k.page.begin()), 0);
            if (fails(t))
                k = t;
        }
        if (size == 1)
            break;
    }
    return k;
}

bool MakeDirs(const std::string& path)
{
    for (std::size_t at = 1; at != std::string::npos;) {
        at = path.find('/', at + 1);
        const std::string part = path.substr(0, at);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

// The case folder: the recorded-case layout of the step cases, and the suite's record beside it.
void WriteCaseFolder(const std::string& dir, const CombinationCase& k, const StepVerdict& v, unsigned seed,
                     bool minimised)
{
    if (!MakeDirs(dir))
        return;
    const std::string& json = wltest::ReadModel(k);
    std::ofstream(dir + "/model_on.json") << json;
    std::ofstream(dir + "/model_off.json") << wltest::SwitchesOff(json);
    std::ofstream(dir + "/page.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(k.page.data()), static_cast<std::streamsize>(k.page.size()));
    std::ostringstream p;
    const wltest::PassReading& r = k.read;
    p << "inks " << r.inks << " hsize " << r.hSize << " lines " << k.length << " perrecord " << k.perRecord
      << " left " << r.left << " source " << k.paperSource << " pitch " << r.pitch << " repeat " << r.repeat
      << " bits " << r.bits << " third " << r.monoShift << " sw "
      << (k.json.find("switch_record") != std::string::npos ? 1 : 0) << " arc " << (k.arcMoves ? 1 : 0)
      << "\ncodes";
    for (std::int8_t c : k.codes)
        p << " " << static_cast<int>(c);
    p << "\noffsets";
    for (const auto& [code, offset] : r.colourOffsets)
        p << " " << code << ":" << offset;
    p << "\nsplit";
    for (const auto& [code, block] : r.split)
        p << " " << code << ":" << block.ink << "/" << block.row << "/" << block.rows;
    p << "\n";
    std::ofstream(dir + "/params.txt") << p.str();
    wltest::SaveCase(dir + "/case.txt", k);
    std::ofstream(dir + "/what.txt") << "seed " << seed << (minimised ? " (page minimised)" : " (as drawn)")
                                     << "\n"
                                     << k.summary << "\n"
                                     << v.Details();
}

struct WorkerArgs
{
    const Options* o;
    int fd;
    std::size_t from;   // the worker's first place in the seed list
    std::size_t stride; // places apart
};

void Say(int fd, const std::string& line)
{
    const std::string s = line + "\n";
    for (std::size_t at = 0; at < s.size();) {
        const ssize_t n = write(fd, s.data() + at, s.size() - at);
        if (n <= 0)
            _exit(3);
        at += static_cast<std::size_t>(n);
    }
}

// Result line: R seed family failure class codeOn codeOff onWrong offWrong onBack offBack passesOn
// passesOff taken0..3 declined0..3 cpuOn cpuOff unknownCodeOn
[[noreturn]] void Worker(const WorkerArgs& a)
{
    const Options& o = *a.o;
    std::map<std::string, int> minimisedByClass;
    for (std::size_t at = a.from; at < o.seeds.size(); at += a.stride) {
        const unsigned seed = o.seeds[at];
        Say(a.fd, "B " + std::to_string(at) + " " + std::to_string(seed));
        const CombinationCase k = wltest::ReaderCase(seed);
        SetCpuBound(o.cpuLimit);
        const StepVerdict v = wltest::JudgeSteps(k);
        SetCpuBound(0);
        const std::string failure = v.Failure();
        const std::string cls = failure.empty() ? "-" : ClassOf(k, failure);
        std::ostringstream line;
        line << "R " << seed << " " << Family(k) << " " << (failure.empty() ? "-" : failure) << " " << cls
             << " " << v.on.code << " " << v.off.code << " " << v.onWrong() << " " << v.offWrong() << " "
             << (v.on.code == 0 && v.onPrint.back) << " " << (v.off.code == 0 && v.offPrint.back) << " "
             << v.on.steps.passes << " " << v.off.steps.passes;
        for (int kind = 0; kind < wl::ICM_STEP_KINDS; ++kind)
            line << " " << v.on.steps.taken[kind];
        for (int kind = 0; kind < wl::ICM_STEP_KINDS; ++kind)
            line << " " << v.on.steps.declined[kind];
        line << " " << v.on.cpu << " " << v.off.cpu << " " << (v.kitFault.empty() ? 0 : 1);
        Say(a.fd, line.str());
        if (!failure.empty() && !o.cases.empty() && minimisedByClass[cls]++ < o.minimise) {
            Say(a.fd, "M " + std::to_string(seed));
            const CombinationCase small = failure != "kit" ? Minimised(k, failure, 150, o.cpuLimit) : k;
            SetCpuBound(o.cpuLimit);
            const StepVerdict sv = wltest::JudgeSteps(small);
            SetCpuBound(0);
            WriteCaseFolder(o.cases + "/" + cls + "/seed-" + std::to_string(seed), small, sv, seed, true);
        }
    }
    Say(a.fd, "E");
    _exit(0);
}

// ---- the parent: workers started and restarted, their lines tallied ----

struct Ratios
{
    std::vector<double> r;
    std::int64_t slow =
        0; // pages whose steps-on print takes 10 ms or more and over 5 times the steps-off one
    std::vector<std::pair<double, unsigned>> largest; // the largest ratios' seeds, largest first
    void Add(double on, double off, unsigned seed)
    {
        // Pages whose steps-off print takes under 0.1 ms are left out (a page fault is as long).
        if (off >= 1e-4) {
            r.push_back(on / off);
            largest.emplace_back(on / off, seed);
            std::sort(largest.begin(), largest.end(), std::greater<>());
            if (largest.size() > 5)
                largest.pop_back();
        }
        if (on >= 1e-2 && on > 5 * std::max(off, 1e-3))
            ++slow;
    }
    std::string Text()
    {
        if (r.empty())
            return "-";
        std::sort(r.begin(), r.end());
        auto at = [&](double q) { return r[std::min(r.size() - 1, static_cast<std::size_t>(q * r.size()))]; };
        char b[128];
        std::snprintf(b, sizeof b, "median %.2f p99 %.2f max %.2f (%zu pages; %lld slow)", at(0.5), at(0.99),
                      r.back(), r.size(), static_cast<long long>(slow));
        std::string text = std::string(b) + "; largest:";
        for (const auto& [ratio, seed] : largest) {
            std::snprintf(b, sizeof b, " %u (%.1f)", seed, ratio);
            text += b;
        }
        return text;
    }
};

struct Tally
{
    std::int64_t pages = 0, kit = 0, onWrong = 0, offWrong = 0, onBack = 0, offBack = 0, codesDiffer = 0,
                 more = 0, moreSeen = 0, hangs = 0, crashes = 0, refusedOn = 0, refusedOff = 0;
    std::map<std::int32_t, std::int64_t> codesOn, codesOff;
    std::map<std::string, std::int64_t> differ; // "on X off Y"
    std::int64_t taken[wl::ICM_STEP_KINDS] = {}, declined[wl::ICM_STEP_KINDS] = {};
    std::int64_t saved = 0, fewer = 0;
    double cpuOn = 0, cpuOff = 0;
    Ratios ratios;
};

struct Parent
{
    Options o;
    Tally all;
    std::map<std::string, Tally> byFamily;
    std::map<std::string, std::vector<unsigned>> classes; // class -> seeds
    std::vector<unsigned> hangSeeds, crashSeeds;
    unsigned done = 0;

    void Result(const std::string& line)
    {
        std::istringstream in(line);
        std::string tag, family, failure, cls;
        unsigned seed = 0;
        std::int32_t codeOn = 0, codeOff = 0;
        int onWrong = 0, offWrong = 0, onBack = 0, offBack = 0, kit = 0;
        std::int64_t passesOn = 0, passesOff = 0;
        std::int64_t taken[wl::ICM_STEP_KINDS] = {}, declined[wl::ICM_STEP_KINDS] = {};
        double cpuOn = 0, cpuOff = 0;
        in >> tag >> seed >> family >> failure >> cls >> codeOn >> codeOff >> onWrong >> offWrong >> onBack >>
            offBack >> passesOn >> passesOff;
        for (auto& t : taken)
            in >> t;
        for (auto& d : declined)
            in >> d;
        in >> cpuOn >> cpuOff >> kit;
        ++done;
        if (cls != "-")
            classes[cls].push_back(seed);
        for (Tally* t : {&all, &byFamily[family]}) {
            ++t->pages;
            if (kit) {
                ++t->kit;
                continue;
            }
            t->onWrong += onWrong;
            t->offWrong += offWrong;
            t->onBack += onBack;
            t->offBack += offBack;
            if (codeOn) {
                ++t->refusedOn;
                ++t->codesOn[codeOn];
            }
            if (codeOff) {
                ++t->refusedOff;
                ++t->codesOff[codeOff];
            }
            if (codeOn != codeOff) {
                ++t->codesDiffer;
                ++t->differ["on " + std::to_string(codeOn) + " off " + std::to_string(codeOff)];
            }
            if (!codeOn && !codeOff) {
                t->more += passesOn > passesOff ? 1 : 0;
                t->moreSeen += failure == "more-passes-seen" ? 1 : 0;
                t->fewer += passesOn < passesOff ? 1 : 0;
                t->saved += passesOff - passesOn;
            }
            for (int k = 0; k < wl::ICM_STEP_KINDS; ++k) {
                t->taken[k] += taken[k];
                t->declined[k] += declined[k];
            }
            t->cpuOn += cpuOn;
            t->cpuOff += cpuOff;
            t->ratios.Add(cpuOn, cpuOff, seed);
        }
        if (o.progress && done % o.progress == 0) {
            std::fprintf(stderr,
                         "%u pages: %lld on wrong, %lld off wrong, %lld back, %lld codes differ, %lld more, "
                         "%lld hangs\n",
                         done, static_cast<long long>(all.onWrong), static_cast<long long>(all.offWrong),
                         static_cast<long long>(all.onBack + all.offBack),
                         static_cast<long long>(all.codesDiffer), static_cast<long long>(all.more),
                         static_cast<long long>(all.hangs));
        }
    }

    void Lost(unsigned seed, int status, bool pageDone)
    {
        if (pageDone)
            return; // died while writing the case of a page already counted
        const bool hang = WIFSIGNALED(status) && WTERMSIG(status) == SIGVTALRM;
        (hang ? hangSeeds : crashSeeds).push_back(seed);
        ++done;
        const std::string cls = hang ? "hang" : "crash";
        classes[cls + ".unknown"].push_back(seed);
        for (Tally* t : {&all}) {
            ++t->pages;
            ++(hang ? t->hangs : t->crashes);
        }
        if (!o.cases.empty()) {
            const CombinationCase k = wltest::ReaderCase(seed);
            const std::string dir =
                o.cases + "/" + cls + "." + Family(k) + Tags(k) + "/seed-" + std::to_string(seed);
            if (MakeDirs(dir)) {
                wltest::SaveCase(dir + "/case.txt", k);
                std::ofstream(dir + "/what.txt") << "seed " << seed << ": " << cls << "\n"
                                                 << k.summary << "\n";
            }
        }
    }
};

std::string Codes(const std::map<std::int32_t, std::int64_t>& m)
{
    std::string s;
    for (const auto& [code, n] : m)
        s += " " + std::to_string(code) + "x" + std::to_string(n);
    return s.empty() ? " none" : s;
}

void Print(FILE* f, const std::string& name, Tally& t)
{
    static const char* const kKinds[] = {"jumps", "advances", "to mono", "to colour"};
    std::fprintf(f, "%s: %lld pages (%lld the kit refused)\n", name.c_str(), static_cast<long long>(t.pages),
                 static_cast<long long>(t.kit));
    std::fprintf(f, "  printed wrong: steps on %lld, steps off %lld; feeds back: on %lld, off %lld\n",
                 static_cast<long long>(t.onWrong), static_cast<long long>(t.offWrong),
                 static_cast<long long>(t.onBack), static_cast<long long>(t.offBack));
    std::fprintf(
        f,
        "  codes differing on/off %lld; more passes on %lld (%lld where the judgements could see the lines; "
        "fewer %lld, passes saved %lld); hangs %lld, crashes %lld\n",
        static_cast<long long>(t.codesDiffer), static_cast<long long>(t.more),
        static_cast<long long>(t.moreSeen), static_cast<long long>(t.fewer), static_cast<long long>(t.saved),
        static_cast<long long>(t.hangs), static_cast<long long>(t.crashes));
    std::fprintf(f, "  refused on %lld:%s\n  refused off %lld:%s\n", static_cast<long long>(t.refusedOn),
                 Codes(t.codesOn).c_str(), static_cast<long long>(t.refusedOff), Codes(t.codesOff).c_str());
    std::string differ;
    for (const auto& [what, n] : t.differ)
        differ += " [" + what + "]x" + std::to_string(n);
    if (!differ.empty())
        std::fprintf(f, "  codes differing:%s\n", differ.c_str());
    std::string steps;
    for (int k = 0; k < wl::ICM_STEP_KINDS; ++k)
        steps += std::string(" ") + kKinds[k] + " " + std::to_string(t.taken[k]) + "/" +
                 std::to_string(t.declined[k]);
    std::fprintf(f, "  steps taken/declined:%s\n", steps.c_str());
    std::fprintf(f, "  CPU on %.1f s, off %.1f s; on/off ratio %s\n", t.cpuOn, t.cpuOff,
                 t.ratios.Text().c_str());
}

struct Running
{
    pid_t pid = -1;
    int fd = -1;
    std::string buffer;
    std::size_t inFlightAt = 0; // the place in the seed list of the page in flight
    unsigned inFlight = 0;
    bool pageDone = true;
    std::size_t next = 0; // the next place in the seed list this worker's sequence holds
    bool ended = false;
};

void Start(Running& w, const Options& o, std::size_t stride)
{
    int fds[2];
    if (pipe(fds) != 0) {
        std::perror("pipe");
        std::exit(2);
    }
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        Worker({&o, fds[1], w.next, stride});
    }
    close(fds[1]);
    w.pid = pid;
    w.fd = fds[0];
    w.buffer.clear();
    w.pageDone = true;
}

} // namespace

int main(int argc, char** argv)
{
    Parent parent;
    Options& o = parent.o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i], value = argv[i + 1];
        if (key == "--pages")
            o.pages = static_cast<unsigned>(std::stoul(value));
        else if (key == "--first")
            o.first = static_cast<unsigned>(std::stoul(value));
        else if (key == "--jobs")
            o.jobs = std::max(1, std::stoi(value));
        else if (key == "--cases")
            o.cases = value;
        else if (key == "--cpu-limit")
            o.cpuLimit = std::stod(value);
        else if (key == "--minimise")
            o.minimise = std::stoi(value);
        else if (key == "--seeds") {
            std::ifstream in(value);
            for (unsigned seed; in >> seed;)
                o.seeds.push_back(seed);
            if (o.seeds.empty()) {
                std::fprintf(stderr, "no seeds in %s\n", value.c_str());
                return 2;
            }
        } else if (key == "--progress")
            o.progress = static_cast<unsigned>(std::stoul(value));
        else {
            std::fprintf(stderr, "unknown option %s\n", key.c_str());
            return 2;
        }
    }
    if (o.seeds.empty())
        for (unsigned seed = o.first; seed < o.first + o.pages; ++seed)
            o.seeds.push_back(seed);
    const auto stride = static_cast<std::size_t>(o.jobs);
    std::vector<Running> workers(static_cast<std::size_t>(o.jobs));
    for (int j = 0; j < o.jobs; ++j) {
        workers[static_cast<std::size_t>(j)].next = static_cast<std::size_t>(j);
        Start(workers[static_cast<std::size_t>(j)], o, stride);
    }
    const double wallStart = static_cast<double>(time(nullptr));
    for (;;) {
        fd_set set;
        FD_ZERO(&set);
        int top = -1;
        for (const Running& w : workers)
            if (!w.ended) {
                FD_SET(w.fd, &set);
                top = std::max(top, w.fd);
            }
        if (top < 0)
            break;
        if (select(top + 1, &set, nullptr, nullptr, nullptr) < 0) {
            if (errno == EINTR)
                continue;
            std::perror("select");
            return 2;
        }
        for (Running& w : workers) {
            if (w.ended || !FD_ISSET(w.fd, &set))
                continue;
            char b[65536];
            const ssize_t n = read(w.fd, b, sizeof b);
            if (n > 0) {
                w.buffer.append(b, static_cast<std::size_t>(n));
                for (std::size_t at; (at = w.buffer.find('\n')) != std::string::npos;) {
                    const std::string line = w.buffer.substr(0, at);
                    w.buffer.erase(0, at + 1);
                    if (line[0] == 'B') {
                        std::istringstream in(line.substr(2));
                        in >> w.inFlightAt >> w.inFlight;
                        w.pageDone = false;
                    } else if (line[0] == 'R') {
                        parent.Result(line);
                        w.pageDone = true;
                    }
                }
                continue;
            }
            // The worker's end: finished, or lost on a page (hang or crash).
            close(w.fd);
            int status = 0;
            waitpid(w.pid, &status, 0);
            const bool finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            if (finished) {
                w.ended = true;
                continue;
            }
            parent.Lost(w.inFlight, status, w.pageDone);
            w.next = w.inFlightAt + stride;
            if (w.next >= o.seeds.size()) {
                w.ended = true;
                continue;
            }
            Start(w, o, stride);
        }
    }
    const double wall = static_cast<double>(time(nullptr)) - wallStart;
    std::string report;
    {
        char* text = nullptr;
        std::size_t size = 0;
        FILE* f = open_memstream(&text, &size);
        std::fprintf(f, "pages %zu (seeds %u-%u), %d workers, %.0f s\n", o.seeds.size(),
                     *std::min_element(o.seeds.begin(), o.seeds.end()),
                     *std::max_element(o.seeds.begin(), o.seeds.end()), o.jobs, wall);
        Print(f, "all", parent.all);
        for (auto& [family, t] : parent.byFamily)
            Print(f, "family " + family, t);
        std::fprintf(f, "failure classes:\n");
        for (const auto& [cls, seeds] : parent.classes) {
            std::string some;
            for (std::size_t i = 0; i < seeds.size() && i < 8; ++i)
                some += " " + std::to_string(seeds[i]);
            std::fprintf(f, "  %-64s %6zu  seeds%s\n", cls.c_str(), seeds.size(), some.c_str());
        }
        std::fclose(f);
        report.assign(text, size);
        std::free(text);
    }
    std::fputs(report.c_str(), stdout);
    if (!o.cases.empty() && MakeDirs(o.cases)) {
        std::ofstream(o.cases + "/tally.txt") << report;
        for (const auto& [cls, seeds] : parent.classes) {
            if (!MakeDirs(o.cases + "/" + cls))
                continue;
            std::ofstream list(o.cases + "/" + cls + "/seeds.txt");
            for (unsigned seed : seeds)
                list << seed << "\n";
        }
    }
    return 0;
}
