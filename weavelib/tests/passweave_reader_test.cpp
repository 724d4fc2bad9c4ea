// A fixed-seed slice of the generator's whole-resource cases (Focus::reader; the tally bench/weave
// passweave_tally runs the same draws by the million): every page printed with blank skipping and head
// switching off prints every raster of every ink once and never moves the paper back, or is refused with
// a code; the kit writes every drawn model. The same pages with the steps on are printed beside them, and
// what they do wrong is listed, not failed (the steps' own checks are the combination suite's, the fuzz
// target's and the tally's). The shapes OpenShape names are held apart in a disabled test until their
// steps-off pages print whole. WL_READER_SEEDS runs more seeds from WL_READER_FIRST.
#include "StepVerdict.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>

namespace {

unsigned EnvOr(const char* name, unsigned fallback)
{
    const char* v = std::getenv(name);
    return v ? static_cast<unsigned>(std::strtoul(v, nullptr, 10)) : fallback;
}

// Runs the slice's seeds whose shape is open (or not) and checks their steps-off pages; returns the
// families drawn.
std::map<std::string, int> CheckStepsOff(bool open)
{
    const unsigned first = EnvOr("WL_READER_FIRST", 1), count = EnvOr("WL_READER_SEEDS", 250);
    int bad = 0;
    std::map<std::string, int> families, onFailures;
    std::map<std::int32_t, int> answers;
    for (unsigned seed = first; seed < first + count; ++seed) {
        const wltest::CombinationCase k = wltest::ReaderCase(seed);
        if ((wltest::OpenShape(k) != nullptr) != open)
            continue;
        const wltest::StepVerdict v = wltest::JudgeSteps(k);
        ++families[k.combination.substr(0, k.combination.find(' '))];
        std::string fault = v.kitFault;
        if (fault.empty() && v.off.code == 0 && (v.offPrint.wrong || v.offPrint.back))
            fault = v.offPrint.what;
        if (!fault.empty() && bad++ < 10)
            ADD_FAILURE() << "seed " << seed << " (" << k.combination << "): " << k.summary
                          << "\nsteps off, code " << v.off.code << ":\n"
                          << fault;
        if (!v.kitFault.empty())
            continue;
        ++answers[v.off.code];
        const std::string on = v.Failure();
        if (!on.empty() && on.rfind("off-", 0) != 0) {
            ++onFailures[on];
            std::printf("steps on, seed %u (%s): %s\n", seed, k.combination.c_str(), on.c_str());
        }
    }
    EXPECT_EQ(bad, 0);
    for (const auto& [family, n] : families)
        std::printf("family %-10s %d pages\n", family.c_str(), n);
    for (const auto& [code, n] : answers)
        std::printf("steps off answered %d: %d pages\n", code, n);
    for (const auto& [what, n] : onFailures)
        std::printf("steps on %s: %d pages\n", what.c_str(), n);
    return families;
}

TEST(PassWeaveReaderFamilies, StepsOffPagesPrintWhole)
{
    const std::map<std::string, int> families = CheckStepsOff(false);
    // The slice reaches every family but those whose every page is open.
    for (const char* family : {"band", "footer", "overlap", "layers", "wide", "pol", "priority", "top"})
        EXPECT_GT(families.count(family), 0u) << family;
}

// The open shapes (OpenShape): their steps-off pages do not print whole on the engine as it is.
TEST(PassWeaveReaderFamilies, DISABLED_OpenShapesStepsOffPagesPrintWhole)
{
    CheckStepsOff(true);
}

} // namespace
