// A monochrome-tone direct job (colour-conversion mode 6) through the built tone library on the
// six-ink kit variant: 8-bit ink amounts of an ink image, every dot against the plain model.
#include "HtifFixture.h"
#include "MctpDirectVariant.h"
#include "TnkTestSupport.h"

#include "tnk/TnkColorManager.h"

using namespace htiftest;
using namespace tnktest::mctpdirect;

namespace {

// Prints one small page of ink amounts through the tone library and checks each output line, byte
// for byte, against a line built by ExpectedPlane. The page bytes serve twice: RunPage sends them
// through the library, and the loop below turns the same rows into the model's input. A separate
// colour manager links the two sides, giving each output plane its colour code, from which follow
// the channel in the page and the dither order. Init has to succeed before RunPage fills the
// planes.
constexpr int kWidth = 29, kRows = 5;

TEST_F(Htif, MonochromeToneDirectJobPrintsTheAmounts)
{
    tnktest::KitTone kit;
    const std::string file = WriteVariant(kit);
    ASSERT_FALSE(file.empty());
    ASSERT_EQ(0, model.Load(0));
    params.table = &model.table;
    // The extra byte takes in the string's terminating zero, so the override holds a complete C
    // string.
    params.OverrideBytes(264, std::vector<uint8_t>(file.c_str(), file.c_str() + file.size() + 1));
    const std::vector<int> inks = {200, 201, 202, 203, 218, 219}; // the printer's six inks
    params.Override(1569, {kInkSet});
    params.Override(1559, {kMedia});
    params.Override(1577, {100 + kInks});
    for (int id : {786, 1596, 518})
        params.Override(id, inks);
    page.codes = inks;
    // Amounts in LUT colour order; pixel 3 of every row carries none.
    page.Make(kWidth, kRows, 3, 720, inks, kIntent, [](int x, int y, uint8_t* px) {
        // Sums wrap at 256: x = 28, i = 5, y = 4 gives 252 + 215 + 68 = 535, stored as 23.
        for (int i = 0; i < kInks; ++i)
            px[i] = static_cast<uint8_t>(x == 3 ? 0 : (x * 9 + i * 43 + y * 17) % 256);
    });
    ASSERT_EQ(0, Init());
    Planes planes;
    // The bands of 2 and 3 lines add up to kRows.
    ASSERT_EQ(0, RunPage({2, 3}, 1, {0, 0, kWidth, kRows}, &planes));
    ASSERT_EQ(static_cast<size_t>(kInks), planes.ink.size());

    _MemoryManageInfo* mem = TNKCreateMemMgr(tnktest::Calloc, tnktest::Free);
    _ColorManageInfo* cm = TNKCreateClrMgr(kInkSet, 1, 0, mem);
    ASSERT_NE(nullptr, cm);
    int dots = 0;
    for (int y = 0; y < kRows; ++y) {
        EXPECT_EQ(1, planes.written[static_cast<size_t>(y)]) << y;
        std::vector<int> amounts;
        for (int x = 0; x < kWidth; ++x)
            for (int i = 0; i < kInks; ++i)
                amounts.push_back(page.Row(y)[x * kInks + i] << 8);
        for (int k = 0; k < kInks; ++k) {
            const int code = TNKGetHalftoneColorCode(cm, k);
            // A code absent from kLutOrder yields kInks, which the assertion below stops before it
            // is used as a channel.
            const int ink = static_cast<int>(std::find(kLutOrder, kLutOrder + kInks, code) - kLutOrder);
            const int order = TNKGetOutputDthOffOrder(cm, TNKGetOutputColorOrder(cm, code));
            ASSERT_LT(ink, kInks);
            ASSERT_GE(order, 0);
            const std::vector<uint8_t> expect =
                ExpectedPlane(amounts, ink, order, 1, y, static_cast<size_t>(planes.lineBytes));
            const uint8_t* got =
                planes.ink[static_cast<size_t>(k)].data() + static_cast<size_t>(y) * planes.lineBytes;
            EXPECT_EQ(expect, std::vector<uint8_t>(got, got + planes.lineBytes))
                << "row " << y << ", colour " << code;
            for (uint8_t b : expect)
                dots += __builtin_popcount(b);
        }
    }
    // Two blank planes would also compare equal, so the page must carry more than 145 dots.
    EXPECT_GT(dots, kWidth * kRows);
    EXPECT_EQ(0, TNKDeleteMemMgr(mem));
}

} // namespace
