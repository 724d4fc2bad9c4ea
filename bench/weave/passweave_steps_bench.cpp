// The pass-weave engine's time-saving steps (blank skipping, head switching) beside the same page with
// them off, in the same run: CPU time per page and the passes each draws. Pages: the plausible two-head
// white/colour models (an overlapping weave whose monochrome column is fed the whole head, a band weave
// whose column uses the colour logic) with white lettering and motifs at 2,000-24,000 lines, 16 bytes
// an ink and 1,418 (40 cm at 720 dpi); the recorded POL-mask case of 3,000 lines and its first half; the
// recorded one-nozzle model with eight overlap planes, fed a line every eight passes, with sparse dots;
// on continuous paper at 2,000-8,400 lines: min_slow (one nozzle in four planes, a block of lines with data
// every 21, every jump declined), a monochrome stretch where every switch is declined, and six inks at
// pitch 2 in four planes.
// Counters: passes (the engine's count of the passes the printer makes: those that send raster data, and
// null passes), saved (the steps-off page's passes less these), steps taken, heap_KiB (the memory the job
// holds at the page's end: its ring of lines, the steps' records).
// Each page is a job of its own. malloc keeps the memory a job gives back (no trimming, no mapping of
// its own per large block), as in a process that has printed before: otherwise whether a job's memory
// is handed back to the system, and taken afresh by the next, flips with the pages run before it, and a
// page's time with it (a page fault costs about as much as judging a step).
#include "CaseRecord.h"
#include "StepPages.h"
#include "StepsWeave.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

namespace {

using wltest::CombinationCase;

using wlbench::PageResult;
using wlbench::Weave;

struct Page
{
    CombinationCase k;
    std::string off; // the model with the steps off
    int perRecord = 1;
};

// arg 0: page (0 overlap lettering, 1 overlap motifs, 2 band lettering, 3 band motifs, 4 the POL-mask case,
// 5 the recorded one-nozzle model with eight planes, 6 min_slow: one nozzle, four planes by zero-feed
// repetition, continuous paper, every jump declined, 7 a monochrome stretch on continuous paper where every
// switch is declined, 8 six inks at pitch 2 in four planes by zero-feed repetition, continuous paper);
// arg 1: lines; arg 2: bytes an ink (the white pages).
const Page& PageOf(int which, std::int32_t lines, std::int32_t hSize)
{
    static std::map<std::tuple<int, std::int32_t, std::int32_t>, Page> pages;
    auto [at, fresh] = pages.try_emplace({which, lines, hSize});
    Page& p = at->second;
    if (!fresh)
        return p;
    if (which == 5) {
        p.k = wltest::RecordedCase("found/steps-r408_min.case");
        p.off = wltest::SwitchesOff(p.k.json);
        p.perRecord = p.k.perRecord;
        p.k.length = std::min(lines, p.k.length);
        // Sparse dots: a line with data every nine, each ink in turn, blank lines between to skip.
        const std::size_t width = static_cast<std::size_t>(p.k.read.inks) * p.k.read.hSize;
        p.k.page.assign(static_cast<std::size_t>(p.k.length) * width, 0);
        for (std::size_t line = 0; line < static_cast<std::size_t>(p.k.length); line += 9)
            p.k.page[line * width + (line / 9) % width] = 0x81;
        return p;
    }
    if (which >= 6) {
        const wltest::StepCase c = which == 6   ? wltest::StepCaseAt("min_slow", lines, 21)
                                   : which == 7 ? wltest::DeclinedSwitchAt(lines)
                                                : wltest::StepCaseAt("six_p2", lines, 21);
        p.k = c.k;
        p.off = c.off;
        p.perRecord = c.perRecord;
        return p;
    }
    if (which == 4) {
        const wltest::StepCase c = wltest::LoadStepCase("slow_pol3000");
        p.k = c.k;
        p.off = c.off;
        p.perRecord = c.perRecord;
        p.k.length = std::min(lines, c.k.length);
        p.k.page.resize(static_cast<std::size_t>(p.k.length) * p.k.read.inks * p.k.read.hSize);
        return p;
    }
    const auto model = which < 2 ? wltest::WhiteModel::Overlap : wltest::WhiteModel::Band;
    const auto kind = which % 2 == 0 ? wltest::WhitePage::Lettering : wltest::WhitePage::Motifs;
    p.k = wltest::WhitePageCase(model, kind, lines, hSize);
    p.off = wltest::SwitchesOff(p.k.json);
    return p;
}

void BM_StepsPage(benchmark::State& state)
{
    const Page& p = PageOf(static_cast<int>(state.range(0)), static_cast<std::int32_t>(state.range(1)),
                           static_cast<std::int32_t>(state.range(2)));
    const bool on = state.range(3) != 0;
    const wltest::ModelResources res = wltest::BuildModel(on ? p.k.json : p.off);
    PageResult r;
    for (auto _ : state)
        r = Weave(res, p.k, p.perRecord);
    if (r.code != 0) {
        state.SkipWithError(("page answered " + std::to_string(r.code)).c_str());
        return;
    }
    state.counters["passes"] = static_cast<double>(r.passes);
    state.counters["taken"] = static_cast<double>(r.taken);
    state.counters["heap_KiB"] = static_cast<double>(r.held) / 1024;
    if (on)
        state.counters["saved"] =
            static_cast<double>(Weave(wltest::BuildModel(p.off), p.k, p.perRecord).passes - r.passes);
}

void Pages(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"page", "lines", "bytes", "steps"});
    for (int which : {0, 1, 2, 3})
        for (std::int64_t lines : {2000, 12000, 24000})
            for (int on : {0, 1})
                b->Args({which, lines, 16, on});
    for (std::int64_t lines : {2000, 12000, 24000})
        for (int on : {0, 1})
            b->Args({0, lines, 1418, on});
    for (std::int64_t lines : {1500, 3000})
        for (int on : {0, 1})
            b->Args({4, lines, 2, on});
    for (std::int64_t lines : {130, 260})
        for (int on : {0, 1})
            b->Args({5, lines, 0, on});
    for (int which : {6, 7, 8})
        for (std::int64_t lines : {2000, 4200, 8400})
            for (int on : {0, 1})
                b->Args({which, lines, 0, on});
}

BENCHMARK(BM_StepsPage)->Apply(Pages)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Blocks up to 32 MB from the heap, and the heap's free top kept (see above).
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, INT32_MAX);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
