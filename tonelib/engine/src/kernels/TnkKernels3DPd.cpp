// The three-input pattern-dither kernel table; it has no 1-ink member.
#include "TnkKernelWalks.h"

namespace {

using namespace tnkcc;

constexpr auto kPatternD3D = MakeTable<NoOneInk<PairRow<3, kPd>>>(Inks3D{});

} // namespace

const _ColorCvtClrFuncTable* const Color3DPatternDFuncTable = kPatternD3D.data();
