// The pass-weave engine's switches combined on random pages (PassWeaveCombination.h lists what a drawn
// model may be): every raster of every ink printed once and the head never moving back, or the page
// refused with a listed code. The fuzz target weave_combination_fuzz searches the same cases further;
// WL_COMBINATION_SEEDS runs more seeds than the suite's (a large run outside the suite).
#include "PassWeaveCombination.h"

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
    unsigned firstSeed = 0; // the first seed that drew it
};

// Draws and runs the seeds' cases; prints the cases, faults and refusals of every combination of the
// weave, ink offsets and head switching, and of every further switch.
void RunSeeds(const std::vector<unsigned>& seeds)
{
    int shown = 20; // faults shown in full
    if (const char* show = std::getenv("WL_COMBINATION_SHOW"))
        shown = std::atoi(show);
    int bad = 0;
    std::map<std::string, Tally> tally, bySwitch;
    for (unsigned seed : seeds) {
        const std::vector<std::uint8_t> bytes = wltest::SeedBytes(seed);
        wltest::Choices choices(bytes.data(), bytes.size());
        const wltest::CombinationCase k = wltest::DrawCase(choices);
        const wltest::CaseResult r = wltest::Run(k);
        std::vector<Tally*> counts = {&tally[k.combination]};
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
        }
        if (!r.fault.empty() && bad++ < shown)
            ADD_FAILURE() << "seed " << seed << " (" << k.combination << "): " << k.summary << "\n"
                          << r.fault;
    }
    EXPECT_EQ(bad, 0);
    // A combination whose every case is refused shows a valid model the engine cannot print.
    for (const auto* table : {&tally, &bySwitch})
        for (const auto& [combo, t] : *table) {
            std::string codes;
            for (const auto& [code, count] : t.codes)
                codes += " " + std::to_string(code) + "x" + std::to_string(count);
            std::printf("%-58s %7d cases %6d faults %6d refused%s (first seed %u)\n", combo.c_str(), t.cases,
                        t.faults, t.refused, codes.c_str(), t.firstSeed);
        }
}

// Seeds 1 to 600; WL_COMBINATION_SEEDS=n runs seeds 1 to n (a large run outside the suite).
TEST(PassWeaveCombination, FixedSeedsPrintEveryRasterOnce)
{
    std::vector<unsigned> seeds;
    if (const char* more = std::getenv("WL_COMBINATION_SEEDS")) {
        for (unsigned seed = 1, n = static_cast<unsigned>(std::strtoul(more, nullptr, 10)); seed <= n; ++seed)
            seeds.push_back(seed);
    } else {
        for (unsigned seed = 1; seed <= 600; ++seed)
            seeds.push_back(seed);
    }
    RunSeeds(seeds);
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
