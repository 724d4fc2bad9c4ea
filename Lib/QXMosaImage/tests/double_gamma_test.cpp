// Double gamma: inverse table and forward curve.
#include "edit/DoubleGamma.h"

#include <gtest/gtest.h>

namespace {

TEST(DoubleGamma, InverseCurve)
{
    struct
    {
        int a, b;
        double v, expect;
    } cases[] = {
        // a = b: the identity, rounded.
        {100, 100, 0, 0},
        {100, 100, 1, 1},
        {100, 100, 127.4, 127},
        {100, 100, 127.5, 128},
        {100, 100, 254.6, 255},
        {100, 100, 255, 255},
        {100, 100, -3, 0},
        {100, 100, 300, 255},
        // a = 300, b = 100: the ends stay, the middle is lifted (the forward curve darkens it).
        {300, 100, 0, 0},
        {300, 100, 255, 255},
    };
    for (const auto& c : cases) {
        CDoubleGamma g;
        g.Initialize(c.a, c.b);
        EXPECT_EQ(c.expect, g.InvDblGamma(c.v)) << c.a << "," << c.b << " at " << c.v;
    }
}

TEST(DoubleGamma, InverseUndoesForward)
{
    CDoubleGamma g;
    g.Initialize(300, 100);
    for (int x = 8; x < 250; x += 7) {
        double y = g.DblGamma(x);
        EXPECT_LT(y, x) << x; // a > b: the forward curve lies below the diagonal
        EXPECT_NEAR(x, g.InvDblGamma(y), 1.0) << x;
    }
    CDoubleGamma flat;
    flat.Initialize(180, 180);
    EXPECT_EQ(77.25, flat.DblGamma(77.25));
}

} // namespace
