// The three-input plain kernel table, members of every ink count, and the three-input grid size.
#include "TnkKernelWalks.h"

namespace {

using namespace tnkcc;

constexpr auto kPlain3D = MakeTable<PairRow<3, kPlain>>(Inks3D{});

} // namespace

const _ColorCvtClrFuncTable* const Color3DFuncTable = kPlain3D.data();

int TNKGetColorCvt3DLutGridNumCore()
{
    return 1 << DimTraits<3>::kGridBits;
}
