// The three-input user-colour pattern-dither kernel table; it has no 1-ink member.
#include "TnkKernelWalks.h"

namespace {

using namespace tnkcc;

constexpr auto kUserPatternD3D = MakeTable<NoOneInk<SameRow<3, kUser | kPd>>>(Inks3D{});

} // namespace

const _ColorCvtClrFuncTable* const Color3DUserSpecPatternDFuncTable = kUserPatternD3D.data();
