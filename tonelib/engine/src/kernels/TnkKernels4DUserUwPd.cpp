// The four-input user-colour under-white kernel table with the pattern-dither guard, members of
// every ink count.
#include "TnkKernelWalks.h"

namespace {

using namespace tnkcc;

constexpr auto kUserUnderWhitePatternD4D = MakeTable<SameRow<4, kUser | kUw | kPd>>(Inks4D{});

} // namespace

const _ColorCvtClrFuncTable* const Color4DUserSpecUnderWhitePatternDFuncTable =
    kUserUnderWhitePatternD4D.data();
