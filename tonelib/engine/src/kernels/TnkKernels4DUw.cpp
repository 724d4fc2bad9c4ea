// The four-input under-white tables, with and without the pattern-dither guard, plain and
// user-colour.
#include "TnkKernelWalks.h"

namespace {

using namespace tnkcc;

constexpr auto kUnderWhite4D = MakeTable<PairRow<4, kUw>>(Inks4D{});
constexpr auto kUnderWhitePatternD4D = MakeTable<PairRow<4, kUw | kPd>>(Inks4D{});
constexpr auto kUserUnderWhite4D = MakeTable<SameRow<4, kUser | kUw>>(Inks4D{});
constexpr auto kUserUnderWhitePatternD4D = MakeTable<SameRow<4, kUser | kUw | kPd>>(Inks4D{});

} // namespace

const _ColorCvtClrFuncTable* const Color4DUnderWhiteFuncTable = kUnderWhite4D.data();
const _ColorCvtClrFuncTable* const Color4DUnderWhitePatternDFuncTable = kUnderWhitePatternD4D.data();
const _ColorCvtClrFuncTable* const Color4DUserSpecUnderWhiteFuncTable = kUserUnderWhite4D.data();
const _ColorCvtClrFuncTable* const Color4DUserSpecUnderWhitePatternDFuncTable = kUserUnderWhitePatternD4D.data();
