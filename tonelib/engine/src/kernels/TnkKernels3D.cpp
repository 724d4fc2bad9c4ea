// The three-input kernel tables; their rows instantiate the plain, user-colour and white-print
// members of every ink count.
#include "TnkKernelWalks.h"

namespace {

using namespace tnkcc;

constexpr auto kPlain3D = MakeTable<PairRow<3, kPlain>>(Inks3D{});
constexpr auto kPatternD3D = MakeTable<EmptyRow>(Inks3D{});
constexpr auto kWprint3D = MakeTable<PairRow<3, kWp>>(Inks3D{});
constexpr auto kUser3D = MakeTable<SameRow<3, kUser>>(Inks3D{});
constexpr auto kUserPatternD3D = MakeTable<EmptyRow>(Inks3D{});

} // namespace

const _ColorCvtClrFuncTable* const Color3DFuncTable = kPlain3D.data();
const _ColorCvtClrFuncTable* const Color3DPatternDFuncTable = kPatternD3D.data();
const _ColorCvtClrFuncTable* const Color3DWprintFuncTable = kWprint3D.data();
const _ColorCvtClrFuncTable* const Color3DUserSpecFuncTable = kUser3D.data();
const _ColorCvtClrFuncTable* const Color3DUserSpecPatternDFuncTable = kUserPatternD3D.data();

int TNKGetColorCvt3DLutGridNumCore() { return 1 << DimTraits<3>::kGridBits; }
