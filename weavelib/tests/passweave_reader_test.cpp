// A fixed-seed slice of the generator's whole-resource cases (Focus::reader; the tally bench/weave
// passweave_tally runs the same draws by the million): every page printed with blank skipping and head
// switching off prints every raster of every ink once and never moves the paper back, or is refused with
// a code; the kit writes every drawn model. The same pages with the steps on are printed beside them, and
// what they do wrong is listed, not failed (the steps' own checks are the combination suite's, the fuzz
// target's and the tally's). WL_READER_SEEDS runs more seeds from WL_READER_FIRST.
#include "CaseRecord.h"
#include "StepVerdict.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace {

unsigned EnvOr(const char* name, unsigned fallback)
{
    const char* v = std::getenv(name);
    return v ? static_cast<unsigned>(std::strtoul(v, nullptr, 10)) : fallback;
}

// Runs the slice's seeds and checks their steps-off pages; returns the families drawn.
std::map<std::string, int> CheckStepsOff()
{
    const unsigned first = EnvOr("WL_READER_FIRST", 1), count = EnvOr("WL_READER_SEEDS", 250);
    int bad = 0;
    std::map<std::string, int> families, onFailures;
    std::map<std::int32_t, int> answers;
    for (unsigned seed = first; seed < first + count; ++seed) {
        const wltest::CombinationCase k = wltest::ReaderCase(seed);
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
    const std::map<std::string, int> families = CheckStepsOff();
    // The slice reaches every family but those whose every page is open.
    for (const char* family : {"band", "footer", "overlap", "layers", "wide", "pol", "priority", "top"})
        EXPECT_GT(families.count(family), 0u) << family;
}

// The numbers of the model text's array under `key` (none where the key is absent).
std::vector<int> ArrayOf(const std::string& json, const std::string& key)
{
    std::vector<int> values;
    const std::size_t at = json.find("\"" + key + "\": [");
    if (at == std::string::npos)
        return values;
    const std::size_t open = json.find('[', at), close = json.find(']', open);
    std::istringstream in(json.substr(open + 1, close - open - 1));
    for (std::string value; std::getline(in, value, ',');)
        values.push_back(std::stoi(value));
    return values;
}

// The layered family reads each page ink where the engine places it: at its head ink's nozzle offset (the
// layer table's head ink of its code) less the smallest of the page's head inks' offsets, all read here
// from the model text rather than from the draw. The draw once read offsets [2, 2] as 0 and 2 apart: GCC
// 12.2 at -O3 vectorised its smallest-of loop over the head inks' table, indexed by a comparison, with the
// true lanes' mask (-1) as the index.
TEST(PassWeaveReaderFamilies, LayeredInksReadAtTheirHeadInksOffsets)
{
    int layered = 0, apart = 0, bad = 0;
    for (unsigned seed = 1; seed <= 4000; ++seed) {
        const wltest::CombinationCase k = wltest::ReaderCase(seed);
        if (k.combination.rfind("layers", 0) != 0)
            continue;
        ++layered;
        const std::vector<int> codes = ArrayOf(k.json, "ink_codes"), heads = ArrayOf(k.json, "head_inks"),
                               colours = ArrayOf(k.json, "colours");
        std::vector<int> resource = ArrayOf(k.json, "ink_nozzle_offsets");
        resource.resize(codes.size(), 0);
        std::vector<int> offsets;
        for (std::int8_t code : k.codes) {
            const auto entry = std::find(colours.begin(), colours.end(), code) - colours.begin();
            ASSERT_LT(static_cast<std::size_t>(entry), heads.size()) << "seed " << seed;
            const auto head = std::find(codes.begin(), codes.end(), heads[static_cast<std::size_t>(entry)]);
            ASSERT_NE(head, codes.end()) << "seed " << seed;
            offsets.push_back(resource[static_cast<std::size_t>(head - codes.begin())]);
        }
        const int least = *std::min_element(offsets.begin(), offsets.end());
        std::map<int, std::int32_t> want;
        for (std::size_t i = 0; i < offsets.size(); ++i)
            if (offsets[i] != least)
                want[k.codes[i]] = least - offsets[i];
        apart += want.empty() ? 0 : 1;
        if (k.read.colourOffsets != want && bad++ < 10)
            ADD_FAILURE() << "seed " << seed << ": " << k.summary;
    }
    EXPECT_EQ(bad, 0);
    // The seeds draw layered pages, some with inks at offsets apart.
    EXPECT_GT(layered, 100);
    EXPECT_GT(apart, 20);
}

// Seed 17197 draws layered inks whose two head inks lie at the same offset ([2, 2]). Recorded as drawn, it
// is drawn again the same, and its page prints every raster once with the steps on and off.
TEST(PassWeaveReaderFamilies, RecordedLayeredDrawIsDrawnAgain)
{
    const std::string path = std::string(LW_SOURCE_DIR) + "/weavelib/tests/data/found/reader-17197.case";
    std::ifstream in(path);
    ASSERT_TRUE(in) << path;
    std::ostringstream recorded;
    recorded << in.rdbuf();
    const wltest::CombinationCase k = wltest::ReaderCase(17197);
    EXPECT_EQ(wltest::WriteCase(k), recorded.str());
    const wltest::StepVerdict v = wltest::JudgeSteps(k);
    EXPECT_EQ(v.Failure(), "") << v.Details();
    EXPECT_EQ(v.off.code, 0);
}

// Pages on which blank skipping alone drew more passes than the steps-off page. 563553 (a page of known
// length, as minimised) draws more passes with every line it did not know given data. Jumps on an open
// continuous page are not counted with the sheet's end section: 113450 (as minimised) no longer draws a pass
// more. A jump is taken only where its restart draws no more passes than declining above each of the lines
// just past those in (where the page's data may end): 770057 (continuous paper sending fewer lines than the
// page's length, as minimised) and 344124 as drawn (a dummy-pass record, arc moves, more lines than its
// length), whose jumps cost a pass where the data ended short of the lines taken to have data, no longer
// draw a pass more.
TEST(PassWeaveReaderFamilies, MorePassesSeenOnlyWhereTheJumpsJudgementKnewTheLines)
{
    const struct
    {
        const char* name;
        const char* failure;
    } cases[] = {{"found/more-passes-113450.case", ""},
                 {"found/more-passes-770057.case", ""},
                 {"found/more-passes-344124.case", ""},
                 {"found/more-passes-seen-563553.case", "more-passes-seen"}};
    for (const auto& c : cases) {
        const wltest::CombinationCase k = wltest::RecordedCase(c.name);
        const wltest::StepVerdict v = wltest::JudgeSteps(k);
        EXPECT_EQ(v.Failure(), c.failure) << c.name << "\n" << v.Details();
        EXPECT_EQ(v.on.steps.taken[wl::ICM_STEP_COLOUR] + v.on.steps.taken[wl::ICM_STEP_MONO], 0) << c.name;
    }
}

// Pages whose first jump was taken with lines not in that it took to have data, where the data ends short,
// a blank gap follows, and data comes again. The jumps taken later knew every line; judged by the last
// step's lines alone these pages counted as drawing more passes where the judgements could see the lines.
// Given data from the first line the first jump could not know, as it took them to hold, each saves passes:
// their extra pass lies in the gap, which no judgement acted on could see.
TEST(PassWeaveReaderFamilies, PassesLostToAGapNoJudgementKnewAreNotSeen)
{
    for (const unsigned seed : {858075u, 319912u}) {
        const wltest::CombinationCase k = wltest::ReaderCase(seed);
        const wltest::StepVerdict v = wltest::JudgeSteps(k);
        EXPECT_EQ(v.Failure(), "more-passes") << seed << "\n" << v.Details();
        EXPECT_GT(v.on.steps.taken[wl::ICM_STEP_JUMP], 1) << seed;
        EXPECT_LT(v.on.steps.unknown_from, k.length) << seed;
    }
}

// Pages where a head switch is weighed after handovers whose colour restarts could not print the cut
// raster (the head standing below the reach of colour's passes there) were ruled out before being tried:
// every raster is printed once. 23534's switch that saves passes is found only at its 77th stretch weighed,
// past the page's allowance for the steps' work (passweave_step_cost_test.cpp): the page prints in the
// steps-off page's passes.
TEST(PassWeaveReaderFamilies, SwitchWeighedPastRestartsThatCannotPrintTheCut)
{
    for (const unsigned seed : {23534u}) {
        const wltest::CombinationCase k = wltest::ReaderCase(seed);
        const wltest::StepVerdict v = wltest::JudgeSteps(k);
        EXPECT_EQ(v.Failure(), "") << seed << "\n" << v.Details();
        EXPECT_EQ(v.on.code, 0) << seed;
        EXPECT_GT(v.on.steps.declined[wl::ICM_STEP_MONO], 0) << seed;
        EXPECT_EQ(v.on.steps.passes, v.off.steps.passes) << seed << "\n" << v.Details();
    }
}

} // namespace

namespace {

std::uint64_t Fnv(const std::uint8_t* data, std::size_t size, std::uint64_t h = 1469598103934665603ull)
{
    for (std::size_t i = 0; i < size; ++i)
        h = (h ^ data[i]) * 1099511628211ull;
    return h;
}

// A drawn case is the same whatever compiler built the kit: draws whose order a compiler chooses (two in a
// call's arguments, or in the operands of +) drew other models and pages with clang than with gcc on one
// page in 28 (a matrix record's values, a footer logic's, a byte table's). The suite runs under both, so
// a page pinned by its seed is the same page. Pinned here: the model and page bytes of seeds that differed.
TEST(PassWeaveReaderFamilies, CasesAreTheSameWhateverCompilerBuiltTheKit)
{
    struct Row
    {
        unsigned seed;
        std::uint64_t hash; // FNV-1a of the model's text, then the page's bytes
    };
    for (const Row& row :
         {Row{13, 0x4f37ddd9367b3517ull}, Row{3660, 0x84cb23b374371705ull}, Row{9486, 0xfd66e8fe9a986a04ull},
          Row{18706, 0xc75863224b9f26b9ull}, Row{26200, 0x7c088fb5906f982full}}) {
        const wltest::CombinationCase k = wltest::ReaderCase(row.seed);
        const std::uint64_t model = Fnv(reinterpret_cast<const std::uint8_t*>(k.json.data()), k.json.size());
        const std::uint64_t hash = Fnv(k.page.data(), k.page.size(), model);
        EXPECT_EQ(hash, row.hash) << row.seed << " " << std::hex << hash;
    }
}

} // namespace
