// The four-input kernel tables; their rows instantiate the plain and user-colour members of every
// ink count.
#include "TnkKernelWalks.h"

namespace {

using namespace tnkcc;

constexpr auto kPlain4D = MakeTable<PairRow<4, kPlain>>(Inks4D{});
constexpr auto kPatternD4D = MakeTable<EmptyRow>(Inks4D{});
constexpr auto kUnderWhite4D = MakeTable<EmptyRow>(Inks4D{});
constexpr auto kUnderWhitePatternD4D = MakeTable<EmptyRow>(Inks4D{});
constexpr auto kUser4D = MakeTable<SameRow<4, kUser>>(Inks4D{});
constexpr auto kUserPatternD4D = MakeTable<EmptyRow>(Inks4D{});
constexpr auto kUserUnderWhite4D = MakeTable<EmptyRow>(Inks4D{});
constexpr auto kUserUnderWhitePatternD4D = MakeTable<EmptyRow>(Inks4D{});

} // namespace

const _ColorCvtClrFuncTable* const Color4DFuncTable = kPlain4D.data();
const _ColorCvtClrFuncTable* const Color4DPatternDFuncTable = kPatternD4D.data();
const _ColorCvtClrFuncTable* const Color4DUnderWhiteFuncTable = kUnderWhite4D.data();
const _ColorCvtClrFuncTable* const Color4DUnderWhitePatternDFuncTable = kUnderWhitePatternD4D.data();
const _ColorCvtClrFuncTable* const Color4DUserSpecFuncTable = kUser4D.data();
const _ColorCvtClrFuncTable* const Color4DUserSpecPatternDFuncTable = kUserPatternD4D.data();
const _ColorCvtClrFuncTable* const Color4DUserSpecUnderWhiteFuncTable = kUserUnderWhite4D.data();
const _ColorCvtClrFuncTable* const Color4DUserSpecUnderWhitePatternDFuncTable = kUserUnderWhitePatternD4D.data();

int TNKGetColorCvt4DLutGridNumCore() { return 1 << DimTraits<4>::kGridBits; }
