// The pass-weave engine's switches combined on random pages (PassWeaveCombination.h lists what a drawn
// model may be): every raster of every ink printed once and the head never moving back, or the page
// refused with a listed code. The same cases are the fuzz target weave_combination_fuzz.
#include "PassWeaveCombination.h"

#include <gtest/gtest.h>

namespace {

TEST(PassWeaveCombination, FixedSeedsPrintEveryRasterOnce)
{
    const unsigned first = std::getenv("LW_COMBO_FIRST") ? std::atoi(std::getenv("LW_COMBO_FIRST")) : 1;
    const unsigned count = std::getenv("LW_COMBO_COUNT") ? std::atoi(std::getenv("LW_COMBO_COUNT")) : 200;
    int bad = 0;
    for (unsigned seed = first; seed < first + count; ++seed) {
        const std::vector<std::uint8_t> bytes = wltest::SeedBytes(seed);
        wltest::Choices choices(bytes.data(), bytes.size());
        const wltest::CombinationCase k = wltest::DrawCase(choices);
        const std::string fault = wltest::RunCase(k);
        if (!fault.empty() && bad++ < 40)
            ADD_FAILURE() << "seed " << seed << ": " << k.summary << "\n" << fault;
    }
    EXPECT_EQ(bad, 0);
}

} // namespace
