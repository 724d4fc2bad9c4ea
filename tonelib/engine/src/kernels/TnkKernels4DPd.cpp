// The four-input pattern-dither kernel table, members of every ink count.
#include "TnkKernelWalks.h"

namespace {

using namespace tnkcc;

constexpr auto kPatternD4D = MakeTable<PairRow<4, kPd>>(Inks4D{});

} // namespace

const _ColorCvtClrFuncTable* const Color4DPatternDFuncTable = kPatternD4D.data();
