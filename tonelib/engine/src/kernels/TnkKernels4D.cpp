// The four-input plain kernel table, members of every ink count, and the four-input grid size.
#include "TnkKernelWalks.h"

namespace {

using namespace tnkcc;

constexpr auto kPlain4D = MakeTable<PairRow<4, kPlain>>(Inks4D{});

} // namespace

const _ColorCvtClrFuncTable* const Color4DFuncTable = kPlain4D.data();

int TNKGetColorCvt4DLutGridNumCore()
{
    return 1 << DimTraits<4>::kGridBits;
}
