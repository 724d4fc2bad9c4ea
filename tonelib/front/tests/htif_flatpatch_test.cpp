// Flat tones through the built tone library in every print mode of the sample model: a design row
// doubled into two printer lines puts about the same ink on both lines.
#include "HtifFixture.h"

#include <cstdlib>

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

// Every ink alone at several levels, CMYK samples through the 4D LUT, rows doubled (y expansion 2):
// over the patch the first lines of the rows and their second lines carry about the same dots, and
// no row leaves one of its lines far behind the other.
TEST_F(HtifFlatPatch, BothLinesOfADoubledRowCarryTheSameInk)
{
    const int width = 512, rows = 16, yExpand = 2;
    const int levels[] = {24, 48, 80, 112, 144, 176, 208, 240};
    for (int mode = 0; mode <= 5; ++mode) {
        ASSERT_EQ(0, model.Load(mode));
        params.table = &model.table;
        const int bits = model.Ints(1568).at(0) == 1 ? 1 : 2;
        // Error diffusion starts every page from seeded error rows, so the page's first line differs
        // from the second whatever the tone: its first row is left out there.
        const int htType = model.Ints(1536).at(0);
        const int firstRow = htType == 5 || htType == 6 ? 1 : 0;
        // One context per mode; every patch is a page of its own (same size, new pixels).
        Close();
        bool initialised = false;
        for (int ink = 0; ink < 4; ++ink)
            for (int level : levels) {
                SCOPED_TRACE("mode " + std::to_string(mode) + " ink " + std::to_string(ink) + " level " +
                             std::to_string(level));
                page.codes = {4, 5, 6, 7};
                page.Make(width, rows, 2, 720, model.Ints(786), 1, [&](int, int, uint8_t* px) {
                    for (int c = 0; c < 4; ++c)
                        px[c] = static_cast<uint8_t>(c == ink ? level : 0);
                });
                if (!initialised) {
                    ASSERT_EQ(0, Init());
                    initialised = true;
                }
                Planes planes;
                ASSERT_EQ(0, RunPage({rows}, yExpand, {0, 0, width, rows}, &planes));
                const int pixels = planes.lineBytes * 8 / bits;
                int inked = 0;
                for (size_t k = 0; k < planes.ink.size(); ++k) {
                    int first = 0, second = 0;
                    for (int r = firstRow; r < rows; ++r) {
                        const int a = LineDots(planes, static_cast<int>(k), 2 * r, bits);
                        const int b = LineDots(planes, static_cast<int>(k), 2 * r + 1, bits);
                        first += a;
                        second += b;
                        // One row: within a quarter of its larger line, and one dot per 16 pixels
                        // (a matrix repeated along the line without a vertical shift gives its two
                        // rows the same ranks within one).
                        EXPECT_LE(std::abs(a - b), std::max(a, b) / 4 + pixels / 16)
                            << "plane " << k << " row " << r << ": " << a << " / " << b;
                    }
                    // The patch: within a twentieth.
                    EXPECT_LE(std::abs(first - second), std::max(first, second) / 20 + 8)
                        << "plane " << k << ": " << first << " / " << second;
                    inked += first + second > 0;
                }
                EXPECT_GE(inked, 1); // the patch prints
            }
    }
}

} // namespace
