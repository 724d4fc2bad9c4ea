// The four-input pattern-dither tables, plain and user-colour.
#include "TnkKernelWalks.h"

namespace {

using namespace tnkcc;

constexpr auto kPatternD4D = MakeTable<PairRow<4, kPd>>(Inks4D{});
constexpr auto kUserPatternD4D = MakeTable<SameRow<4, kUser | kPd>>(Inks4D{});

} // namespace

const _ColorCvtClrFuncTable* const Color4DPatternDFuncTable = kPatternD4D.data();
const _ColorCvtClrFuncTable* const Color4DUserSpecPatternDFuncTable = kUserPatternD4D.data();
