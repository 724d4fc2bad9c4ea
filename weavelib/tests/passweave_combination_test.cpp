// The pass-weave engine's switches combined on random pages (PassWeaveCombination.h lists what a drawn
// model may be): every raster of every ink printed once and the head never moving back, or the page
// refused with a listed code. The fuzz target weave_combination_fuzz searches the same cases further.
#include "PassWeaveCombination.h"

#include <gtest/gtest.h>

namespace {

TEST(PassWeaveCombination, FixedSeedsPrintEveryRasterOnce)
{
    int bad = 0;
    for (unsigned seed = 1; seed <= 600; ++seed) {
        const std::vector<std::uint8_t> bytes = wltest::SeedBytes(seed);
        wltest::Choices choices(bytes.data(), bytes.size());
        const wltest::CombinationCase k = wltest::DrawCase(choices);
        const std::string fault = wltest::RunCase(k);
        if (!fault.empty() && bad++ < 20)
            ADD_FAILURE() << "seed " << seed << ": " << k.summary << "\n" << fault;
    }
    EXPECT_EQ(bad, 0);
}

} // namespace
