// The pass-weave engine's switches combined on random pages (PassWeaveCombination.h lists what a drawn
// model may be): every raster of every ink printed once and the head never moving back, the same dots as
// the page woven with blank skipping and head switching off (its command stream where no step was
// taken), or the page refused with a listed code. The fuzz target weave_combination_fuzz searches the same
// cases further; WL_COMBINATION_SEEDS runs more seeds than the suite's (a large run outside the suite),
// from WL_COMBINATION_FIRST on; WL_COMBINATION_RECORD names a folder to write each faulty case to as
// seed-N.case (CaseRecord.h), for the recorded cases.
#include "CaseRecord.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

struct Tally
{
    int cases = 0;
    int refused = 0;
    int faults = 0;
    std::map<std::int32_t, int> codes;
    std::int64_t taken[wl::ICM_STEP_KINDS] = {};
    std::int64_t declined[wl::ICM_STEP_KINDS] = {};
    int longMono = 0;           // printed cases with head switching and a long stretch of the monochrome ink
                                // alone (a refused page switches nowhere)
    std::int64_t monoTaken = 0; // switches to the column on those pages
    unsigned firstSeed = 0;     // the first seed that drew it
    std::int64_t saved = 0;     // passes saved against the switch-off pages (less those drawn more)
    int fewer = 0, more = 0;    // pages printed in fewer / more passes than with the switches off
    int moreSeen = 0;           // of those in more, where the judgements could see what cost them (faults)
};

std::string Steps(const Tally& t)
{
    static const char* const kKinds[] = {"jumps", "advances", "to mono", "to colour"};
    std::string out;
    for (int kind = 0; kind < wl::ICM_STEP_KINDS; ++kind)
        if (t.taken[kind] || t.declined[kind])
            out += std::string(" ") + kKinds[kind] + " " + std::to_string(t.taken[kind]) + "/" +
                   std::to_string(t.declined[kind]);
    if (out.empty())
        return "";
    return " steps taken/declined:" + out + "; passes saved " + std::to_string(t.saved) + " (" +
           std::to_string(t.fewer) + " pages fewer, " + std::to_string(t.more) +
           " more: " + std::to_string(t.moreSeen) + " seen, " + std::to_string(t.more - t.moreSeen) +
           " from lines not in)";
}

// Whether the tally's pages took a step.
bool TookSteps(const Tally& t)
{
    for (int kind = 0; kind < wl::ICM_STEP_KINDS; ++kind)
        if (t.taken[kind])
            return true;
    return false;
}

// Draws and runs the seeds' cases; prints the cases, faults, refusals, steps taken and declined, passes
// saved against the pages with the switches off and the pages printed in more passes (those whose passes
// the judgements could see are faults, the rest came from lines not in yet) of every combination of the
// weave, ink offsets and switches, and of every further switch. A family whose pages hold long monochrome
// stretches and never switches to the column, or a model refused at every page length, is a finding; so is a
// family that takes steps and never prints a page in fewer passes (printed, not failed: the steps do not pay
// yet).
void RunSeeds(const std::vector<unsigned>& seeds, const wltest::Focus& focus = {})
{
    int shown = 20; // faults shown in full
    if (const char* show = std::getenv("WL_COMBINATION_SHOW"))
        shown = std::atoi(show);
    const char* record = std::getenv("WL_COMBINATION_RECORD");
    int bad = 0;
    std::map<std::string, Tally> tally, bySwitch, byFamily;
    for (unsigned seed : seeds) {
        const std::vector<std::uint8_t> bytes = wltest::SeedBytes(seed, focus.autoBottomEnd ? 512 : 160);
        wltest::Choices choices(bytes.data(), bytes.size());
        const wltest::CombinationCase k = wltest::DrawCase(choices, focus);
        const wltest::CaseResult r = wltest::Run(k);
        const std::string family = k.combination.substr(0, k.combination.find(' '));
        std::vector<Tally*> counts = {&tally[k.combination], &byFamily["family " + family]};
        for (const std::string& s : k.switches)
            counts.push_back(&bySwitch[s]);
        for (Tally* t : counts) {
            if (t->cases++ == 0)
                t->firstSeed = seed;
            if (r.refused) {
                ++t->refused;
                ++t->codes[r.refused];
            }
            t->faults += r.fault.empty() ? 0 : 1;
            for (int kind = 0; kind < wl::ICM_STEP_KINDS; ++kind) {
                t->taken[kind] += r.steps.taken[kind];
                t->declined[kind] += r.steps.declined[kind];
            }
            t->saved += r.passesOff - r.passesOn;
            t->fewer += r.passesOn < r.passesOff ? 1 : 0;
            t->more += r.passesOn > r.passesOff ? 1 : 0;
            t->moreSeen += r.moreSeen ? 1 : 0;
            if (k.longMono && !r.refused) {
                ++t->longMono;
                t->monoTaken += r.steps.taken[wl::ICM_STEP_MONO];
            }
        }
        // A page printed in more passes than with the steps off where the judgements could see what cost
        // them fails as a fault does.
        const std::string fault =
            r.fault + (r.moreSeen ? "printed in " + std::to_string(r.passesOn) + " passes, " +
                                        std::to_string(r.passesOff) +
                                        " with the switches off, where the steps' judgements could see the "
                                        "lines that cost them\n"
                                  : "");
        if (!fault.empty() && record) {
            const std::string path = std::string(record) + "/seed-" + std::to_string(seed) + ".case";
            if (!wltest::SaveCase(path, k))
                ADD_FAILURE() << "seed " << seed << ": its case could not be recorded at " << path;
        }
        if (!fault.empty() && bad++ < shown)
            ADD_FAILURE() << "seed " << seed << " (" << k.combination << "): " << k.summary << "\n" << fault;
    }
    EXPECT_EQ(bad, 0);
    for (const auto* table : {&tally, &bySwitch, &byFamily})
        for (const auto& [combo, t] : *table) {
            std::string codes;
            for (const auto& [code, count] : t.codes)
                codes += " " + std::to_string(code) + "x" + std::to_string(count);
            std::printf("%-58s %7d cases %6d faults %6d refused%s%s (first seed %u)\n", combo.c_str(),
                        t.cases, t.faults, t.refused, codes.c_str(), Steps(t).c_str(), t.firstSeed);
        }
    // A family whose pages take steps but never print in fewer passes than with the switches off: the
    // steps cost judging and save nothing (reported, not failed).
    for (const auto& [family, t] : byFamily)
        if (TookSteps(t) && t.fewer == 0)
            std::printf("finding: %s takes steps on %d cases and never saves a pass\n", family.c_str(),
                        t.cases);
    // Head switching that never switches on pages with long monochrome stretches declines every switch.
    for (const auto& [family, t] : byFamily) {
        if (t.longMono >= 10) {
            EXPECT_GT(t.monoTaken, 0) << family << ": " << t.longMono
                                      << " pages with long monochrome stretches and no switch to the column";
        }
    }
}

// Seeds 1 to n, or WL_COMBINATION_SEEDS seeds from WL_COMBINATION_FIRST (default 1).
std::vector<unsigned> Seeds(unsigned n)
{
    std::vector<unsigned> seeds;
    unsigned first = 1;
    if (const char* more = std::getenv("WL_COMBINATION_SEEDS"))
        n = static_cast<unsigned>(std::strtoul(more, nullptr, 10));
    if (const char* from = std::getenv("WL_COMBINATION_FIRST"))
        first = static_cast<unsigned>(std::strtoul(from, nullptr, 10));
    for (unsigned seed = first; seed < first + n; ++seed)
        seeds.push_back(seed);
    return seeds;
}

// Seeds 1 to 600; WL_COMBINATION_SEEDS=n runs n seeds from WL_COMBINATION_FIRST (default 1).
TEST(PassWeaveCombination, FixedSeedsPrintEveryRasterOnce)
{
    RunSeeds(Seeds(600));
}

// The auto-bottom wait on continuous paper with a switch to the monochrome column planned near the page
// end (wltest::Focus): seeds 1 to 400, or WL_COMBINATION_SEEDS from WL_COMBINATION_FIRST.
TEST(PassWeaveCombination, AutoBottomWaitWithASwitchPlannedAtThePageEnd)
{
    wltest::Focus focus;
    focus.autoBottomEnd = true;
    RunSeeds(Seeds(400), focus);
}

// Footer logics of 4, 6 and 8 nozzles fed 1-4, with and without a null pass and ink offsets, print at
// every page length (32 lengths from two spans: every place of the page end in the feed cycles), with
// data to the page end and with their last 20 lines blank: no page length or
// blank bottom makes such a model refuse a page, and every raster with data is printed once.
TEST(PassWeaveCombination, FooterLogicsPrintEveryLength)
{
    int bad = 0;
    for (int N : {4, 6, 8})
        for (int f = 1; f <= 4; ++f)
            for (bool nullPass : {false, true})
                for (const std::vector<int>& offsets :
                     std::vector<std::vector<int>>{{0, 0}, {0, 2}, {2, 0}}) {
                    wltest::ModelSpec m;
                    m.pitch = 1;
                    m.nozzles = N;
                    m.logic = wltest::FooterLogic(N, f, -1, nullPass);
                    m.headHeight = N + std::abs(offsets[0] - offsets[1]);
                    wltest::CombinationCase k = wltest::InkOffsetCase(m, offsets, 3);
                    for (std::int32_t length = 2 * N; length < 2 * N + 32; ++length)
                        for (std::int32_t blank : {0, 20}) {
                            k.length = length;
                            k.page = wltest::FullPage(length, 2, 3, static_cast<unsigned>(length));
                            const std::size_t keep =
                                static_cast<std::size_t>(std::max(length - blank, 0)) * 2 * 3;
                            std::fill(k.page.begin() + static_cast<std::ptrdiff_t>(keep), k.page.end(), 0);
                            const wltest::PageRun run = wltest::WeavePage(k.json, k, k.page, length);
                            std::string fault = run.fault;
                            if (fault.empty() && run.code != 0)
                                fault = "page: " + std::to_string(run.code);
                            if (fault.empty())
                                fault = wltest::PrintFaults(run.chunks, k.page, k.read);
                            if (!fault.empty() && bad++ < 20)
                                ADD_FAILURE() << "N " << N << " fed " << f << (nullPass ? " null pass" : "")
                                              << " offsets " << offsets[0] << " " << offsets[1] << " length "
                                              << length << " blank bottom " << blank << ": " << fault;
                        }
                }
    EXPECT_EQ(bad, 0);
}

} // namespace
