// Flat tones through the built tone library in every print mode of the sample model, CMYK inks alone
// and RGB greys: a design row doubled into two printer lines puts about the same ink on both lines,
// white under colour included.
#include "HtifFixture.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

using namespace htiftest;

namespace {

// Dots of one output line: pixels with any dot code (bits per pixel 1 or 2).
int LineDots(const Planes& p, int ink, int line, int bits)
{
    const uint8_t* b = p.ink[static_cast<size_t>(ink)].data() + static_cast<size_t>(line) * p.lineBytes;
    int n = 0;
    for (int i = 0; i < p.lineBytes; ++i)
        for (int s = 8 - bits; s >= 0; s -= bits)
            n += ((b[i] >> s) & ((1 << bits) - 1)) != 0;
    return n;
}

class HtifFlatPatch : public Htif
{
};

// Checks the page's planes of a flat patch: over the patch the first lines of the rows and their
// second lines carry about the same dots, and no row leaves one of its lines far behind the other.
// Returns the dots of every plane over the checked rows.
std::vector<int> CheckDoubledRows(const Planes& planes, int rows, int firstRow, int bits)
{
    const int pixels = planes.lineBytes * 8 / bits;
    std::vector<int> dots;
    for (size_t k = 0; k < planes.ink.size(); ++k) {
        int first = 0, second = 0;
        for (int r = firstRow; r < rows; ++r) {
            const int a = LineDots(planes, static_cast<int>(k), 2 * r, bits);
            const int b = LineDots(planes, static_cast<int>(k), 2 * r + 1, bits);
            first += a;
            second += b;
            // One row: within a quarter of its larger line, and one dot per 16 pixels (a matrix
            // repeated along the line without a vertical shift gives its two rows the same ranks
            // within one).
            EXPECT_LE(std::abs(a - b), std::max(a, b) / 4 + pixels / 16)
                << "plane " << k << " row " << r << ": " << a << " / " << b;
        }
        // The patch: within a twentieth.
        EXPECT_LE(std::abs(first - second), std::max(first, second) / 20 + 8)
            << "plane " << k << ": " << first << " / " << second;
        dots.push_back(first + second);
    }
    return dots;
}

// In every print mode, rows doubled (y expansion 2): every ink alone at several levels, CMYK samples
// through the 4D LUT; and RGB grey patches through the 3D LUT, where the white-print modes also lay
// white under the grey. Every plane, the W plane too, carries about the same ink on both lines of a
// row.
TEST_F(HtifFlatPatch, BothLinesOfADoubledRowCarryTheSameInk)
{
    const int width = 512, rows = 16, yExpand = 2;
    const int levels[] = {24, 48, 80, 112, 144, 176, 208, 240};
    const int greys[] = {40, 120, 200};
    for (int mode = 0; mode <= 7; ++mode) {
        ASSERT_EQ(0, model.Load(mode));
        params.table = &model.table;
        const int bits = model.Ints(1568).at(0) == 1 ? 1 : 2;
        // Error diffusion starts every page from seeded error rows, so the page's first line differs
        // from the second whatever the tone: its first row is left out there.
        const int htType = model.Ints(1536).at(0);
        const int firstRow = htType == 5 || htType == 6 ? 1 : 0;
        const std::vector<int> inks = model.Ints(786);
        const size_t white = static_cast<size_t>(std::find(inks.begin(), inks.end(), 218) - inks.begin());
        const bool whitePrint = model.Ints(1597).at(0) == 1;
        // One context per mode and input; every patch is a page of its own (same size, new pixels).
        for (const bool rgb : {false, true}) {
            Close();
            bool initialised = false;
            const int patches =
                rgb ? static_cast<int>(std::size(greys)) : 4 * static_cast<int>(std::size(levels));
            for (int patch = 0; patch < patches; ++patch) {
                const int ink = patch / static_cast<int>(std::size(levels));
                const int level = rgb ? greys[patch] : levels[patch % std::size(levels)];
                SCOPED_TRACE("mode " + std::to_string(mode) +
                             (rgb ? " grey " : " ink " + std::to_string(ink) + " level ") +
                             std::to_string(level));
                page.codes = rgb ? std::vector<int>{0, 1, 2, 3} : std::vector<int>{4, 5, 6, 7};
                page.Make(width, rows, rgb ? 1 : 2, 720, inks, rgb ? 0 : 1, [&](int, int, uint8_t* px) {
                    for (int c = 0; c < 4; ++c)
                        px[c] = static_cast<uint8_t>(rgb ? (c == 3 ? 255 : level) : c == ink ? level : 0);
                });
                if (!initialised) {
                    ASSERT_EQ(0, Init());
                    initialised = true;
                }
                Planes planes;
                ASSERT_EQ(0, RunPage({rows}, yExpand, {0, 0, width, rows}, &planes));
                const std::vector<int> dots = CheckDoubledRows(planes, rows, firstRow, bits);
                EXPECT_GE(std::count_if(dots.begin(), dots.end(), [](int d) { return d > 0; }),
                          1); // it prints
                if (rgb && whitePrint) {
                    ASSERT_LT(white, dots.size());
                    EXPECT_GT(dots[white], 0) << "no white under the grey";
                }
            }
        }
    }
}

} // namespace
