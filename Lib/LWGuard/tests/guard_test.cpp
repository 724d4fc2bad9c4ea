// The guard maps each kind of exception to the component's code and reports whether one was thrown.
#include "lw/Guard.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

struct CodedError
{
    int code;
    int GetCode() const { return code; }
};

constexpr lw::GuardCodes<int> kCodes{6, 7};

TEST(Guard, MapsEachOutcome)
{
    bool threw = true;
    EXPECT_EQ(3, lw::Guarded(
                     kCodes, [] { return 3; }, &threw));
    EXPECT_FALSE(threw);
    EXPECT_EQ(17, lw::Guarded(
                      kCodes, []() -> int { throw 17; }, &threw));
    EXPECT_TRUE(threw);
    EXPECT_EQ(6, lw::Guarded(
                     kCodes, []() -> int { throw std::bad_alloc(); }, &threw));
    EXPECT_TRUE(threw);
    EXPECT_EQ(7, lw::Guarded(
                     kCodes, []() -> int { throw std::runtime_error("x"); }, &threw));
    EXPECT_TRUE(threw);
    // A plain int thrown where the component throws an exception class is not its code.
    EXPECT_EQ(7, (lw::Guarded<int, CodedError>(kCodes, []() -> int { throw 17; })));
}

TEST(Guard, ExceptionClassCarriesItsCode)
{
    EXPECT_EQ(0x1234, (lw::Guarded<int, CodedError>(kCodes, []() -> int { throw CodedError{0x1234}; })));
    EXPECT_EQ(0, (lw::GuardedVoid<int, CodedError>(kCodes, 0, [] {})));
    EXPECT_EQ(9, (lw::GuardedVoid<int, CodedError>(kCodes, 0, [] { throw CodedError{9}; })));
}

} // namespace
