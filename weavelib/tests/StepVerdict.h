// One drawn page printed twice, with blank skipping and head switching on and with them off, each read
// back with the test kit's reader and judged against the page: what each printed wrong, whether the paper
// moved back, the codes, the passes, the steps and the CPU time of each. The generator's tally and the
// suite's fixed-seed slice of it both judge pages here.
#pragma once

#include "PassWeaveCombination.h"

#include <ctime>

namespace wltest {

// One print of a page: its code, its stream and the engine's counts, and the CPU time of the job.
struct TimedRun
{
    std::string fault; // the kit refused the model (the generator drew something the kit cannot write)
    std::int32_t code = 0;
    std::vector<Chunk> chunks;
    wl::ICMS_STEP_COUNTS steps;
    double cpu = 0; // seconds of this thread's CPU from job start to job end
};

inline double ThreadCpu()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

inline TimedRun TimedPage(const std::string& json, const CombinationCase& k)
{
    TimedRun run;
    ModelResources res;
    if (!BuildCaseModel(json, res, run.fault))
        return run;
    const double start = ThreadCpu();
    {
        PassWeaveJob job(std::move(res), k.read.hSize, k.length, static_cast<std::int16_t>(k.read.inks), 0,
                         k.paperSource);
        if (job.code != 0) {
            run.code = job.code;
        } else {
            run.code = job.Page(k.page, k.codes, k.perRecord, k.read.left);
            run.steps = static_cast<wl::ICM_INSTANCE_DEF*>(job.engine)->main.steps;
        }
        run.chunks = std::move(job.rec.chunks);
    }
    run.cpu = ThreadCpu() - start;
    return run;
}

// What a print did wrong against the page, read as `r` reads it.
struct PrintJudgement
{
    bool wrong = false; // dots missing, extra, different or printed twice, or a stream the reader refuses
    bool back = false;  // a vertical move back after the first placement
    std::string what;
};

inline PrintJudgement JudgePrint(const std::vector<Chunk>& chunks, const CombinationCase& k,
                                 const PassReading& r)
{
    PrintJudgement j;
    const PrintedPage printed = ReadWith(chunks, r);
    std::string dots;
    if (!printed.errors.empty())
        dots += "reader: " + printed.errors.front() + "\n";
    if (printed.twice)
        dots += std::to_string(printed.twice) + " dots printed twice\n";
    std::vector<int> colours = r.colours;
    for (int i = static_cast<int>(colours.size()); i < r.inks; ++i)
        colours.push_back(i);
    auto want = InputDots(k.page, r.inks, r.hSize, r.bits, colours);
    for (auto& [ink, rows] : want)
        for (auto& [raster, row] : rows)
            row.insert(row.begin(), static_cast<std::size_t>(r.left), 0);
    dots += DotDifferences(Trimmed(printed), want);
    j.wrong = !dots.empty();
    std::int32_t at = 0;
    for (std::size_t i = 0; i < printed.moves.size(); ++i) {
        if (i > 0 && printed.moves[i] < 0) {
            j.back = true;
            dots += "move " + std::to_string(i) + " back by " + std::to_string(-printed.moves[i]) + " from " +
                    std::to_string(at) + "\n";
            break;
        }
        at += printed.moves[i];
    }
    j.what = dots;
    return j;
}

// The page printed with the steps on and off.
struct StepVerdict
{
    std::string kitFault; // the kit refused the drawn model: a generator fault, nothing printed
    TimedRun on, off;
    PrintJudgement onPrint, offPrint; // judged only where the print answered 0
    bool codesDiffer = false;
    bool morePasses = false; // both printed, the steps-on page in more passes
    bool moreSeen = false;   // and the steps' judgements could see the lines that cost them (MoreWhereSeen)
    bool onWrong() const { return on.code == 0 && onPrint.wrong; }
    bool offWrong() const { return off.code == 0 && offPrint.wrong; }
    // The first failure, by weight: the steps-off page printed wrong or moved back, the codes differ, the
    // steps-on page moved back or printed wrong, more passes where the judgements could see what cost them,
    // more passes from lines not in yet when the steps were judged; "" when none.
    std::string Failure() const
    {
        if (!kitFault.empty())
            return "kit";
        if (offWrong())
            return "off-wrong";
        if (off.code == 0 && offPrint.back)
            return "off-back";
        if (codesDiffer)
            return "code-" + std::to_string(on.code) + "-off-" + std::to_string(off.code);
        if (on.code == 0 && onPrint.back)
            return "on-back";
        if (onWrong())
            return "on-wrong";
        if (moreSeen)
            return "more-passes-seen";
        if (morePasses)
            return "more-passes";
        return "";
    }
    std::string Details() const
    {
        std::string out = "steps on: code " + std::to_string(on.code) + ", " +
                          std::to_string(on.steps.passes) + " passes\n" + onPrint.what + "steps off: code " +
                          std::to_string(off.code) + ", " + std::to_string(off.steps.passes) + " passes\n" +
                          offPrint.what;
        return kitFault.empty() ? out : kitFault + "\n";
    }
};

// The model the page's dots are read from: arc moves change only the vertical moves' units, so the page
// is printed without the arc switch (the arc stream is the suite's check).
inline const std::string& ReadModel(const CombinationCase& k)
{
    return k.arcMoves ? k.plainJson : k.json;
}

inline StepVerdict JudgeSteps(const CombinationCase& k)
{
    StepVerdict v;
    const std::string& json = ReadModel(k);
    v.on = TimedPage(json, k);
    if (!v.on.fault.empty()) {
        v.kitFault = v.on.fault;
        return v;
    }
    v.off = TimedPage(SwitchesOff(json), k);
    if (!v.off.fault.empty()) {
        v.kitFault = "with the steps off: " + v.off.fault;
        return v;
    }
    if (v.on.code == 0)
        v.onPrint = JudgePrint(v.on.chunks, k, k.read);
    if (v.off.code == 0)
        v.offPrint = JudgePrint(v.off.chunks, k, WithoutSwitching(k.read));
    v.codesDiffer = v.on.code != v.off.code;
    v.morePasses = v.on.code == 0 && v.off.code == 0 && v.on.steps.passes > v.off.steps.passes;
    v.moreSeen = v.morePasses && MoreWhereSeen(k, json, v.on.steps.unknown_from);
    return v;
}

// The reader-wide case of a seed (Focus::reader).
inline CombinationCase ReaderCase(unsigned seed)
{
    const std::vector<std::uint8_t> bytes = SeedBytes(seed, 512);
    Choices choices(bytes.data(), bytes.size());
    Focus focus;
    focus.reader = true;
    return DrawCase(choices, focus);
}

} // namespace wltest
