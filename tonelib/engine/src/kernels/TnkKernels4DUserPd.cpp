// The four-input user-colour pattern-dither kernel table, members of every ink count.
#include "TnkKernelWalks.h"

namespace {

using namespace tnkcc;

constexpr auto kUserPatternD4D = MakeTable<SameRow<4, kUser | kPd>>(Inks4D{});

} // namespace

const _ColorCvtClrFuncTable* const Color4DUserSpecPatternDFuncTable = kUserPatternD4D.data();
