// The pass-weave engine's time-saving steps over many pages, beside the same pages with them off.
//   passweave_steps_survey ratio FIRST COUNT [directed|reader]
//     per generator seed (PassWeaveCombination.h; directed: its auto-bottom family; reader: the tally's
//     whole-resource cases) the page's CPU time with
//     the steps on and off (the least of interleaved runs), their ratio, the steps taken and declined; then
//     the median, p90, p99 and largest ratio and the seeds of the largest (a page whose runs the thread clock
//     never saw advance is listed as not measured and left out). With SURVEY_COUNTS set in the environment,
//     each page's step work as the engine counted it follows (a "counts" line: the counts it is reckoned
//     from, its allowance, and the times), for fitting the units the allowance is counted in.
//   passweave_steps_survey hash SET [FIRST COUNT]
//     per page of SET (gen, directed, reader: generator seeds, reader the tally's whole-resource cases;
//     recorded: the recorded cases and step cases; plausible: the white/colour pages) the code, passes and a
//     hash of the command stream with the steps on and off, one line a page: two runs' outputs compare byte
//     for byte where every page prints the same.
//   passweave_steps_survey page CASE LINES PERIOD on|off
//     one page of a recorded step case, its whole periods of PERIOD lines repeated to LINES lines: CPU time,
//     code, passes, steps taken and declined.
//   passweave_steps_survey seed|directed|reader N on|off [RUNS]
//     one generator page RUNS times (for a profiler).
//   passweave_steps_survey white MODEL PAGE LINES BYTES on|off
//     one plausible white/colour page (model 0 overlap, 1 band; page 0 lettering, 1 motifs).
#include "CaseRecord.h"
#include "StepPages.h"
#include "StepVerdict.h"
#include "StepsWeave.h"

#include <dirent.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using wltest::CombinationCase;

double CpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The generator's page of `seed` in a set: "gen" (its own draw), "directed" (its auto-bottom family) or
// "reader" (the tally's whole-resource cases).
CombinationCase Drawn(unsigned seed, const std::string& set)
{
    if (set == "reader")
        return wltest::ReaderCase(seed);
    const bool directed = set == "directed";
    const std::vector<std::uint8_t> bytes = wltest::SeedBytes(seed, directed ? 512 : 160);
    wltest::Choices choices(bytes.data(), bytes.size());
    wltest::Focus focus;
    focus.autoBottomEnd = directed;
    return wltest::DrawCase(choices, focus);
}

bool Built(const std::string& json, wltest::ModelResources* res)
{
    try {
        *res = wltest::BuildModel(json);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

struct Timed
{
    double on = 0, off = 0; // the least CPU seconds of a run the clock saw advance (0: none did)
    wlbench::PageResult r;  // the steps-on run
    wlbench::PageResult o;  // the steps-off run
    std::int32_t offCode = 0;
};

// The page with the steps on and off, run in turn until the steps-off runs took 20 ms (3 runs at least, 1
// where a steps-on run takes a second or more).
Timed Time(const wltest::ModelResources& on, const wltest::ModelResources& off, const CombinationCase& k,
           int perRecord)
{
    Timed t;
    // A run the thread's clock did not see advance is no measure (seen on a virtual machine).
    const auto least = [](double* best, double time) {
        if (time > 0 && (*best == 0 || time < *best))
            *best = time;
    };
    double spent = 0;
    for (int run = 0; run < 200; ++run) {
        double at = CpuSeconds();
        const wlbench::PageResult a = wlbench::Weave(off, k, perRecord);
        const double offTime = CpuSeconds() - at;
        at = CpuSeconds();
        t.r = wlbench::Weave(on, k, perRecord);
        const double onTime = CpuSeconds() - at;
        t.offCode = a.code;
        t.o = a;
        least(&t.off, offTime);
        least(&t.on, onTime);
        spent += offTime;
        if (onTime >= 1 || (run >= 2 && spent >= 0.02))
            break;
    }
    return t;
}

double Quantile(std::vector<double> v, double q)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const auto at = static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(at, v.size() - 1)];
}

int Ratio(unsigned first, unsigned count, const std::string& set)
{
    struct Row
    {
        double ratio;
        unsigned seed;
    };
    std::vector<Row> rows;
    std::vector<double> ratios;
    for (unsigned seed = first; seed < first + count; ++seed) {
        const CombinationCase k = Drawn(seed, set);
        wltest::ModelResources on, off;
        if (!Built(k.json, &on) || !Built(wltest::SwitchesOff(k.json), &off))
            continue;
        const Timed t = Time(on, off, k, k.perRecord);
        if (t.off <= 0 || t.on <= 0) {
            std::printf("%u %s not measured\n", seed, k.combination.c_str());
            continue;
        }
        const double ratio = t.on / t.off;
        std::printf("%u %s lines %d code %d/%d off %.1f us on %.1f us ratio %.3f taken %lld declined %lld\n",
                    seed, k.combination.c_str(), k.length, t.r.code, t.offCode, t.off * 1e6, t.on * 1e6,
                    ratio, static_cast<long long>(t.r.taken), static_cast<long long>(t.r.declined));
        if (std::getenv("SURVEY_COUNTS"))
            std::printf(
                "counts %u inks %d hsize %d lines %d on_passes %lld off_passes %lld spent %lld "
                "allowance %lld "
                "walked %lld height %lld drawn %lld builds_on %llu builds_off %llu covers %llu bytes "
                "%llu build_work %llu off_work %llu off_us %.2f on_us %.2f\n",
                seed, k.read.inks, k.read.hSize, k.length, static_cast<long long>(t.r.passes),
                static_cast<long long>(t.o.passes), static_cast<long long>(t.r.spent),
                static_cast<long long>(t.r.allowance), static_cast<long long>(t.r.walked),
                static_cast<long long>(t.r.height), static_cast<long long>(t.r.drawn),
                static_cast<unsigned long long>(t.r.builds), static_cast<unsigned long long>(t.o.builds),
                static_cast<unsigned long long>(t.r.covers), static_cast<unsigned long long>(t.r.coverBytes),
                static_cast<unsigned long long>(t.r.buildWork),
                static_cast<unsigned long long>(t.o.buildWork), t.off * 1e6, t.on * 1e6);
        rows.push_back({ratio, seed});
        ratios.push_back(ratio);
    }
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.ratio > b.ratio; });
    std::printf("models %zu median %.3f p90 %.3f p99 %.3f max %.3f\nlargest:", ratios.size(),
                Quantile(ratios, 0.5), Quantile(ratios, 0.9), Quantile(ratios, 0.99), Quantile(ratios, 1));
    for (std::size_t i = 0; i < rows.size() && i < 10; ++i)
        std::printf(" %u (%.2f)", rows[i].seed, rows[i].ratio);
    std::printf("\n");
    return 0;
}

void HashLine(const std::string& name, const std::string& json, const std::string& offJson,
              const CombinationCase& k, int perRecord)
{
    std::printf("%s", name.c_str());
    for (const std::string* model : {&json, &offJson}) {
        wltest::ModelResources res;
        if (!Built(*model, &res)) {
            std::printf(" model");
            continue;
        }
        const wlbench::PageResult r = wlbench::Weave(res, k, perRecord, true);
        std::printf(" %d %lld %016llx", r.code, static_cast<long long>(r.passes),
                    static_cast<unsigned long long>(r.hash));
    }
    std::printf("\n");
}

std::vector<std::string> Files(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() > 5 && name.compare(name.size() - 5, 5, ".case") == 0)
                names.push_back(name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

int Hash(const std::string& set, unsigned first, unsigned count)
{
    if (set == "gen" || set == "directed" || set == "reader") {
        for (unsigned seed = first; seed < first + count; ++seed) {
            const CombinationCase k = Drawn(seed, set);
            HashLine(set + "-" + std::to_string(seed), k.json, wltest::SwitchesOff(k.json), k, k.perRecord);
        }
        return 0;
    }
    if (set == "recorded") {
        for (const std::string& name : Files(std::string(LW_SOURCE_DIR) + "/weavelib/tests/data/found")) {
            const CombinationCase k = wltest::RecordedCase("found/" + name);
            HashLine(name, k.json, wltest::SwitchesOff(k.json), k, k.perRecord);
        }
        for (const char* name : {"slow_pol3000", "toggle_p1"}) {
            const wltest::StepCase c = wltest::LoadStepCase(name);
            HashLine(name, c.k.json, c.off, c.k, c.perRecord);
        }
        return 0;
    }
    if (set == "plausible") {
        for (auto model : {wltest::WhiteModel::Overlap, wltest::WhiteModel::Band})
            for (auto page : {wltest::WhitePage::Lettering, wltest::WhitePage::Motifs})
                for (std::int32_t lines : {500, 2000, 5000, 12000, 24000})
                    for (std::int32_t bytes : {16, 1418}) {
                        if (bytes == 1418 && (model != wltest::WhiteModel::Overlap || lines == 500))
                            continue;
                        const CombinationCase k = wltest::WhitePageCase(model, page, lines, bytes);
                        HashLine(std::string("plausible-") +
                                     (model == wltest::WhiteModel::Overlap ? "overlap-" : "band-") +
                                     wltest::WhitePageName(page) + "-" + std::to_string(lines) + "-" +
                                     std::to_string(bytes),
                                 k.json, wltest::SwitchesOff(k.json), k, 1);
                    }
        return 0;
    }
    std::fprintf(stderr, "unknown set %s\n", set.c_str());
    return 2;
}

// One generator page (seed; directed: the auto-bottom family), steps on or off, `runs` times.
int Seed(unsigned seed, const std::string& set, bool on, int runs)
{
    const CombinationCase k = Drawn(seed, set);
    wltest::ModelResources res;
    if (!Built(on ? k.json : wltest::SwitchesOff(k.json), &res))
        return 1;
    wlbench::PageResult r;
    const double at = CpuSeconds();
    for (int i = 0; i < runs; ++i)
        r = wlbench::Weave(res, k, k.perRecord, true);
    std::printf("seed %u %s steps %s: %.1f us a page, code %d passes %lld taken %lld declined %lld\n", seed,
                k.combination.c_str(), on ? "on" : "off", (CpuSeconds() - at) / runs * 1e6, r.code,
                static_cast<long long>(r.passes), static_cast<long long>(r.taken),
                static_cast<long long>(r.declined));
    return 0;
}

// One page of a recorded step case at `lines` lines (StepCaseAt; the declined-switch page drawn by
// DeclinedSwitchAt), steps on or off.
int Page(const std::string& name, std::int32_t lines, std::int32_t period, bool on)
{
    const wltest::StepCase c =
        name == "switch_declined" ? wltest::DeclinedSwitchAt(lines) : wltest::StepCaseAt(name, lines, period);
    wltest::ModelResources res;
    if (!Built(on ? c.k.json : c.off, &res))
        return 1;
    const double at = CpuSeconds();
    const wlbench::PageResult r = wlbench::Weave(res, c.k, c.perRecord, true);
    std::printf("%s lines %d steps %s: %.3f s code %d passes %lld taken %lld declined %lld hash %016llx\n",
                name.c_str(), lines, on ? "on" : "off", CpuSeconds() - at, r.code,
                static_cast<long long>(r.passes), static_cast<long long>(r.taken),
                static_cast<long long>(r.declined), static_cast<unsigned long long>(r.hash));
    return 0;
}

// One plausible white/colour page (model 0 overlap, 1 band; page 0 lettering, 1 motifs), steps on or off.
int White(int model, int kind, std::int32_t lines, std::int32_t bytes, bool on)
{
    const CombinationCase k = wltest::WhitePageCase(
        model == 0 ? wltest::WhiteModel::Overlap : wltest::WhiteModel::Band,
        kind == 0 ? wltest::WhitePage::Lettering : wltest::WhitePage::Motifs, lines, bytes);
    wltest::ModelResources res;
    if (!Built(on ? k.json : wltest::SwitchesOff(k.json), &res))
        return 1;
    const double at = CpuSeconds();
    const wlbench::PageResult r = wlbench::Weave(res, k, 1);
    std::printf("white %d %d lines %d steps %s: %.4f s code %d passes %lld taken %lld\n", model, kind, lines,
                on ? "on" : "off", CpuSeconds() - at, r.code, static_cast<long long>(r.passes),
                static_cast<long long>(r.taken));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, INT32_MAX);
    const std::vector<std::string> a(argv + 1, argv + argc);
    auto number = [&](std::size_t i, unsigned fallback) {
        return i < a.size() ? static_cast<unsigned>(std::strtoul(a[i].c_str(), nullptr, 10)) : fallback;
    };
    if (a.size() >= 3 && a[0] == "ratio" && (a.size() == 3 || a[3] == "directed" || a[3] == "reader"))
        return Ratio(number(1, 1), number(2, 1000), a.size() > 3 ? a[3] : "gen");
    if (a.size() >= 3 && (a[0] == "seed" || a[0] == "directed" || a[0] == "reader"))
        return Seed(number(1, 1), a[0] == "seed" ? "gen" : a[0], a[2] == "on",
                    static_cast<int>(number(3, 1)));
    if (a.size() >= 6 && a[0] == "white")
        return White(static_cast<int>(number(1, 0)), static_cast<int>(number(2, 0)),
                     static_cast<std::int32_t>(number(3, 2000)), static_cast<std::int32_t>(number(4, 16)),
                     a[5] == "on");
    if (a.size() >= 5 && a[0] == "page")
        return Page(a[1], static_cast<std::int32_t>(number(2, 0)), static_cast<std::int32_t>(number(3, 1)),
                    a[4] == "on");
    if (a.size() >= 2 && a[0] == "hash")
        return Hash(a[1], number(2, 1), number(3, a[1] == "directed" ? 15000 : 30000));
    std::fprintf(
        stderr,
        "usage: passweave_steps_survey ratio FIRST COUNT [directed|reader] | hash SET [FIRST COUNT] | "
        "page CASE LINES PERIOD on|off | seed|directed|reader N on|off [RUNS] | "
        "white MODEL PAGE LINES BYTES on|off\n");
    return 2;
}
