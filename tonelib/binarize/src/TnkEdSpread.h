// Error-diffusion spreads: per geometry and class the weights (n/32) of the next line's pixels
// x - 15 .. x + 1 and of this line's pixels x + 1 .. x + 15. A weight n/32 is the sum of e >> (5 - b)
// over the set bits b of n.
#pragma once

#include <cstdint>

namespace tnk_detail {

// Classes in spread order: 0, 4, F0, 3, 2, 1.
enum EdClass { kClass0, kClass4, kClassF0, kClass3, kClass2, kClass1, kClassCount };

struct EdSpan
{
    int from, to, n; // pixels x + from .. x + to, n/32 each
};

struct EdClassSpread
{
    uint8_t next[17]; // next line, d = -15 .. +1 at next[d + 15]
    uint8_t cur[16];  // this line, d = 1 .. 15 at cur[d]
};

template <int A, int B> constexpr EdClassSpread Cls(const EdSpan (&nx)[A], const EdSpan (&th)[B])
{
    EdClassSpread s{};
    for (const EdSpan& sp : nx) {
        for (int d = sp.from; d <= sp.to; ++d)
            s.next[d + 15] = static_cast<uint8_t>(sp.n);
    }
    for (const EdSpan& sp : th) {
        for (int d = sp.from; d <= sp.to; ++d)
            s.cur[d] = static_cast<uint8_t>(sp.n);
    }
    return s;
}

struct EdSpread
{
    EdClassSpread cls[kClassCount];
};

// clang-format off
constexpr EdClassSpread kClass0Of1x1 = Cls({{-2, -2, 4}, {-1, -1, 6}, {0, 0, 8}}, {{1, 1, 8}, {2, 2, 3}});
constexpr EdClassSpread kClass4Of1x1 =
    Cls({{-3, -3, 1}, {-2, -2, 2}, {-1, -1, 3}, {0, 0, 6}, {1, 1, 2}}, {{1, 1, 8}, {2, 2, 4}, {3, 4, 3}});
constexpr EdClassSpread kClass1Wide = Cls({{-15, 0, 1}}, {{1, 15, 1}});

constexpr EdSpread kSpread1x1 = {{
    kClass0Of1x1,
    kClass4Of1x1,
    kClass4Of1x1,
    Cls({{-6, -3, 1}, {-2, -2, 2}, {-1, 1, 4}}, {{1, 2, 4}, {3, 4, 2}, {5, 6, 1}}),
    Cls({{-7, -5, 1}, {-4, -1, 2}, {0, 0, 4}, {1, 1, 1}}, {{1, 1, 4}, {2, 3, 3}, {4, 5, 2}, {6, 7, 1}}),
    Cls({{-10, -2, 1}, {-1, 0, 2}}, {{1, 8, 2}, {9, 10, 1}}),
}};

constexpr EdSpread kSpread2x1 = {{
    Cls({{-4, -3, 2}, {-2, -2, 3}, {-1, 0, 4}, {1, 1, 3}}, {{1, 1, 4}, {2, 2, 3}, {3, 4, 2}}),
    Cls({{-4, -1, 3}, {0, 0, 4}, {1, 1, 3}}, {{1, 1, 4}, {2, 4, 3}}),
    Cls({{-4, -3, 2}, {-2, 0, 4}, {1, 1, 2}}, {{1, 3, 4}, {4, 4, 2}}),
    Cls({{-10, -5, 1}, {-4, 1, 2}}, {{1, 4, 2}, {5, 10, 1}}),
    Cls({{-12, -3, 1}, {-2, 1, 2}}, {{1, 2, 2}, {3, 12, 1}}),
    kClass1Wide,
}};

constexpr EdSpread kSpread4x1 = {{
    Cls({{-2, -2, 1}, {-1, -1, 2}, {0, 0, 4}, {1, 1, 2}}, {{1, 1, 8}, {2, 4, 4}}),
    Cls({{-4, -2, 1}, {-1, -1, 4}, {0, 0, 7}, {1, 1, 2}}, {{1, 1, 6}, {2, 3, 4}, {4, 4, 2}}),
    Cls({{-2, -1, 2}, {0, 0, 6}, {1, 1, 2}}, {{1, 1, 8}, {2, 4, 4}}),
    Cls({{-10, -2, 1}, {-1, -1, 2}, {0, 0, 4}, {1, 1, 3}}, {{1, 1, 4}, {2, 2, 2}, {3, 10, 1}}),
    Cls({{-11, -2, 1}, {-1, -1, 2}, {0, 0, 3}, {1, 1, 2}}, {{1, 1, 3}, {2, 2, 2}, {3, 12, 1}}),
    kClass1Wide,
}};

constexpr EdSpread kSpread1x2 = {{
    Cls({{-2, -1, 4}, {0, 0, 8}, {1, 1, 4}}, {{1, 1, 5}, {2, 2, 4}}),
    Cls({{-3, -3, 1}, {-2, -2, 2}, {-1, -1, 4}, {0, 0, 8}, {1, 1, 4}}, {{1, 1, 8}, {2, 2, 4}, {3, 3, 1}}),
    Cls({{-2, -2, 1}, {-1, 0, 8}, {1, 1, 2}}, {{1, 1, 8}, {2, 2, 4}, {3, 3, 1}}),
    Cls({{-3, -2, 2}, {-1, -1, 4}, {0, 0, 8}, {1, 1, 4}}, {{1, 1, 8}, {2, 2, 2}, {3, 4, 1}}),
    Cls({{-4, -3, 1}, {-2, -1, 2}, {0, 0, 8}, {1, 1, 2}}, {{1, 1, 8}, {2, 2, 4}, {3, 3, 2}, {4, 5, 1}}),
    Cls({{-8, -4, 1}, {-3, -2, 2}, {-1, 1, 3}}, {{1, 2, 3}, {3, 3, 2}, {4, 8, 1}}),
}};

// The all-error-diffusion 1x1 weights.
constexpr EdSpread kSpreadAllEd1x1 = {{
    kClass0Of1x1,
    Cls({{-3, -3, 1}, {-2, -2, 2}, {-1, -1, 4}, {0, 0, 8}, {1, 1, 4}}, {{1, 1, 8}, {2, 2, 4}, {3, 3, 1}}),
    Cls({{-2, -2, 3}, {-1, -1, 4}, {0, 0, 8}}, {{1, 1, 8}, {2, 3, 4}, {4, 4, 1}}),
    Cls({{-4, -3, 1}, {-2, -2, 2}, {-1, -1, 4}, {0, 0, 6}, {1, 1, 4}}, {{1, 1, 6}, {2, 2, 5}, {3, 3, 2}, {4, 4, 1}}),
    Cls({{-6, -4, 1}, {-3, -2, 2}, {-1, -1, 3}, {0, 0, 6}, {1, 1, 2}}, {{1, 1, 6}, {2, 4, 2}, {5, 6, 1}}),
    Cls({{-9, -5, 1}, {-4, -1, 2}, {0, 0, 3}, {1, 1, 2}}, {{1, 1, 3}, {2, 3, 2}, {4, 9, 1}}),
}};
// clang-format on

// Geometry index of the spreads: 0 1x1, 1 2x1, 2 4x1, 3 1x2, 4 all-error-diffusion 1x1.
constexpr const EdSpread* kEdSpreads[5] = {&kSpread1x1, &kSpread2x1, &kSpread4x1, &kSpread1x2,
                                           &kSpreadAllEd1x1};

} // namespace tnk_detail
