// The four-input under-white kernel table with the pattern-dither guard, members of every ink count.
#include "TnkKernelWalks.h"

namespace {

using namespace tnkcc;

constexpr auto kUnderWhitePatternD4D = MakeTable<PairRow<4, kUw | kPd>>(Inks4D{});

} // namespace

const _ColorCvtClrFuncTable* const Color4DUnderWhitePatternDFuncTable = kUnderWhitePatternD4D.data();
