// The cover units a step's check sums pieces in: each unit judged complete exactly when its pieces print
// every dot once (alone or with a base's pieces), and a rewind to any mark still open giving back the
// units as they stood at it, marks nested and rewound to again.
#include "passweave/StepCheck.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

// A unit as the check means it: whether it has a piece, a dot covered twice, a piece not summed up, and
// the dots covered.
struct RefUnit
{
    bool piece = false, twice = false, unsummed = false;
    std::uint32_t dots = 0;
};

void RefAdd(RefUnit& u, const std::uint8_t* cover)
{
    if (!cover) {
        u.unsummed = true;
        u.piece = true;
        return;
    }
    std::uint32_t c = 0;
    std::memcpy(&c, cover, 4);
    u.twice = u.twice || (u.piece && (u.dots & c) != 0);
    u.dots |= c;
    u.piece = true;
}

bool RefComplete(const RefUnit& u, const RefUnit* base)
{
    auto alone = [](const RefUnit& x) { return x.piece && !x.twice && !x.unsummed && x.dots == ~0u; };
    if (!base || !base->piece)
        return alone(u);
    if (!u.piece)
        return alone(*base);
    return !u.twice && !u.unsummed && !base->twice && !base->unsummed && (u.dots & base->dots) == 0 &&
           (u.dots | base->dots) == ~0u;
}

// The units are kept from one seed to the next (reset, their storage reused), and the larger ones record
// more changes than their record first holds while marks are open.
TEST(CoverUnits, JudgesAndRewindsAsTheReference)
{
    struct Size
    {
        std::int32_t lines;
        int steps;
        std::uint32_t seeds;
        int checkEvery;
        std::uint32_t ops; // a mark and a rewind one in `ops` steps each
    };
    constexpr Size kSizes[] = {{12, 200, 40, 1, 10}, {300, 3000, 6, 50, 150}};
    constexpr std::int16_t kInks = 2;
    const std::uint32_t words[] = {0xFFFFFFFFu, 0x0F0F0F0Fu, 0xF0F0F0F0u, 0x00000000u,
                                   0xAAAAAAAAu, 0x55555555u, 0xFFFF0000u, 0x0000FFFFu};
    wl::CoverUnits units, base;
    for (const Size& size : kSizes)
        for (std::uint32_t seed = 1; seed <= size.seeds; ++seed) {
            const std::int32_t kLines = size.lines;
            const std::int32_t kUnits = kLines * kInks;
            std::mt19937 rng(seed);
            ASSERT_TRUE(units.Reset(kLines, kInks, 1, 4, false));
            ASSERT_TRUE(base.Reset(kLines, kInks, 1, 4, false));
            units.Place(0);
            base.Place(0);
            std::vector<RefUnit> ref(kUnits), refBase(kUnits);
            // The base takes some pieces first (it is never rewound).
            for (int k = 0; k < 16; ++k) {
                const auto r = static_cast<std::int32_t>(rng() % kLines);
                const auto ink = static_cast<std::int16_t>(rng() % kInks);
                std::uint8_t cover[4];
                std::memcpy(cover, &words[rng() % 8], 4);
                base.Add(r, ink, 0, cover);
                RefAdd(refBase[static_cast<std::size_t>(r * kInks + ink)], cover);
            }
            struct Open
            {
                std::size_t mark;
                std::vector<RefUnit> state;
            };
            std::vector<Open> open;
            auto check = [&](int step) {
                for (std::int32_t r = 0; r < kLines; ++r)
                    for (std::int16_t ink = 0; ink < kInks; ++ink) {
                        const auto at = static_cast<std::size_t>(r * kInks + ink);
                        ASSERT_EQ(units.Complete(r, ink, 0), RefComplete(ref[at], nullptr))
                            << "seed " << seed << " step " << step << " raster " << r << " ink " << ink;
                        ASSERT_EQ(units.Complete(r, ink, 0, &base), RefComplete(ref[at], &refBase[at]))
                            << "seed " << seed << " step " << step << " raster " << r << " ink " << ink
                            << " (base)";
                    }
            };
            for (int step = 0; step < size.steps; ++step) {
                const std::uint32_t op = rng() % size.ops;
                if (op == 0 && open.size() < 6) {
                    open.push_back(Open{units.Mark(), ref});
                } else if (op == 1 && !open.empty()) {
                    // Rewound to an open mark, which stays open (a trial restored again later).
                    open.resize(rng() % open.size() + 1);
                    units.Rewind(open.back().mark);
                    ref = open.back().state;
                } else {
                    const auto r = static_cast<std::int32_t>(rng() % kLines);
                    const auto ink = static_cast<std::int16_t>(rng() % kInks);
                    std::uint8_t cover[4];
                    std::memcpy(cover, &words[rng() % 8], 4);
                    const bool none = rng() % 16 == 0;
                    units.Add(r, ink, 0, none ? nullptr : cover);
                    RefAdd(ref[static_cast<std::size_t>(r * kInks + ink)], none ? nullptr : cover);
                }
                if (op == 1 || step % size.checkEvery == 0 || step + 1 == size.steps)
                    check(step);
                if (::testing::Test::HasFatalFailure())
                    return;
            }
        }
}

// Units judged a stretch at a time (Whole) are judged as each alone with no base's: every stretch, from
// one unit to more than eight at a time, of units holding no piece, one whole piece, a partial one, two
// and one not summed up.
TEST(CoverUnits, AStretchIsWholeWhereEachUnitIs)
{
    constexpr std::int32_t kLines = 7;
    constexpr std::int16_t kInks = 3;
    constexpr std::int64_t kUnits = kLines * kInks;
    const std::uint8_t whole[4] = {0xFF, 0xFF, 0xFF, 0xFF}, half[4] = {0x0F, 0x0F, 0x0F, 0x0F};
    for (std::uint32_t seed = 1; seed <= 30; ++seed) {
        std::mt19937 rng(seed);
        wl::CoverUnits units;
        ASSERT_TRUE(units.Reset(kLines, kInks, 1, 4, false));
        units.Place(0);
        for (std::int32_t r = 0; r < kLines; ++r)
            for (std::int16_t ink = 0; ink < kInks; ++ink) {
                // Mostly whole, so that long stretches are.
                switch (rng() % 8) {
                case 0:
                    break;
                case 1:
                    units.Add(r, ink, 0, half);
                    break;
                case 2:
                    units.Add(r, ink, 0, whole);
                    units.Add(r, ink, 0, half);
                    break;
                case 3:
                    units.Add(r, ink, 0, nullptr);
                    break;
                default:
                    units.Add(r, ink, 0, whole);
                }
            }
        for (std::int64_t u = 0; u < kUnits; ++u)
            for (std::int64_t n = 0; u + n <= kUnits; ++n) {
                bool each = true;
                for (std::int64_t k = u; k < u + n; ++k)
                    each = each && units.CompleteUnit(k, nullptr, -1);
                ASSERT_EQ(units.Whole(u, n), each) << "seed " << seed << " units " << u << " + " << n;
            }
    }
}

// A run of one ink and plane adds its pieces through its column where Add would put them (AddWordIn
// where the column is Plain), in the linear form placed anywhere and in the ring form, rasters outside
// what the units hold (or before the page) taking none, and a rewind takes them back alike.
TEST(CoverUnits, ARunsColumnAddsWhereAddDoes)
{
    constexpr std::int32_t kLines = 10;
    constexpr std::int16_t kInks = 3, kPlanes = 2;
    const std::uint32_t words[] = {0xFFFFFFFFu, 0x0F0F0F0Fu, 0xF0F0F0F0u, 0xAAAAAAAAu, 0x55555555u};
    struct Form
    {
        bool ring;
        std::int32_t first; // linear: the first raster held; ring: the first raster taken
    };
    const Form forms[] = {{false, 0}, {false, 7}, {false, -3}, {true, 3}, {true, 0}};
    for (const Form& form : forms)
        for (std::uint32_t seed = 1; seed <= 20; ++seed) {
            std::mt19937 rng(seed);
            wl::CoverUnits byAdd, byColumn;
            for (wl::CoverUnits* u : {&byAdd, &byColumn}) {
                ASSERT_TRUE(u->Reset(kLines, kInks, kPlanes, 4, form.ring));
                if (form.ring)
                    for (std::int32_t r = form.first; r < form.first + kLines; ++r)
                        u->Take(r);
                else
                    u->Place(form.first);
            }
            std::size_t marks[2] = {};
            for (int run = 0; run < 30; ++run) {
                // Runs added from a mark on are taken back at a rewind to it.
                if (run == 10) {
                    marks[0] = byAdd.Mark();
                    marks[1] = byColumn.Mark();
                } else if (run == 20) {
                    byAdd.Rewind(marks[0]);
                    byColumn.Rewind(marks[1]);
                }
                // Inks and planes past the counts (or negative) take no piece either.
                const auto ink = static_cast<std::int16_t>(static_cast<int>(rng() % (kInks + 2)) - 1);
                const auto plane = static_cast<std::int16_t>(rng() % (kPlanes + 1));
                const auto lo = static_cast<std::int32_t>(rng() % (form.first + 2 * kLines)) - 2;
                const auto hi = lo + static_cast<std::int32_t>(rng() % 6);
                const wl::CoverUnits::Column column = byColumn.ColumnOf(ink, plane, lo, hi);
                for (std::int32_t r = lo; r <= hi; ++r) {
                    std::uint8_t cover[4];
                    std::memcpy(cover, &words[rng() % 5], 4);
                    byAdd.Add(r, ink, plane, cover);
                    // A trial pass's common run adds its covers by AddWordIn.
                    if (wl::CoverUnits::Plain(column))
                        byColumn.AddWordIn(column, r, cover);
                    else
                        byColumn.AddIn(column, r, cover);
                }
            }
            for (std::int32_t r = form.first; r < form.first + kLines; ++r)
                for (std::int16_t ink = 0; ink < kInks; ++ink)
                    for (std::int16_t plane = 0; plane < kPlanes; ++plane) {
                        ASSERT_EQ(byColumn.Complete(r, ink, plane), byAdd.Complete(r, ink, plane))
                            << "ring " << form.ring << " seed " << seed << " raster " << r << " ink " << ink
                            << " plane " << plane;
                    }
        }
}

// Units reset to the same counts (their storage reused) hold no piece, whatever the units held before:
// pieces added by Add and through columns, the linear form placed anywhere (moved after its pieces too)
// or the ring form, and runs reaching past what the units hold.
TEST(CoverUnits, AResetLeavesEveryUnitClear)
{
    constexpr std::int32_t kLines = 16;
    constexpr std::int16_t kInks = 3, kPlanes = 2;
    wl::CoverUnits units;
    for (std::uint32_t seed = 1; seed <= 60; ++seed) {
        std::mt19937 rng(seed);
        const bool ring = rng() % 4 == 0;
        ASSERT_TRUE(units.Reset(kLines, kInks, kPlanes, 4, ring));
        ASSERT_EQ(units.Units(), std::int64_t{kLines} * kInks * kPlanes);
        for (std::int64_t u = 0; u < units.Units(); ++u)
            ASSERT_EQ(units.Flags()[u], 0) << "seed " << seed << " unit " << u;
        const auto first = static_cast<std::int32_t>(rng() % 40) - 8;
        if (ring)
            for (std::int32_t r = first; r < first + kLines; ++r)
                units.Take(r);
        else
            units.Place(first);
        for (int run = 0; run < 12; ++run) {
            const auto ink = static_cast<std::int16_t>(rng() % kInks);
            const auto plane = static_cast<std::int16_t>(rng() % kPlanes);
            const auto lo = first + static_cast<std::int32_t>(rng() % (kLines + 8)) - 4;
            const auto hi = lo + static_cast<std::int32_t>(rng() % 8);
            const std::uint8_t cover[4] = {0xFF, 0x0F, 0xF0, 0xFF};
            if (rng() % 2) {
                for (std::int32_t r = lo; r <= hi; ++r)
                    units.Add(r, ink, plane, cover);
            } else {
                const wl::CoverUnits::Column column = units.ColumnOf(ink, plane, lo, hi);
                for (std::int32_t r = lo; r <= hi; ++r)
                    units.AddIn(column, r, cover);
            }
            // The linear form moved with pieces in: its units are of other rasters now.
            if (!ring && run == 6 && rng() % 2)
                units.Place(first + static_cast<std::int32_t>(rng() % 5) + 1);
        }
    }
}

} // namespace
