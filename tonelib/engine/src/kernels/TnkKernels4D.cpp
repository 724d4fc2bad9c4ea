// The plain and user-colour four-input kernel tables; their rows instantiate the members of every
// ink count.
#include "TnkKernelWalks.h"

namespace {

using namespace tnkcc;

constexpr auto kPlain4D = MakeTable<PairRow<4, kPlain>>(Inks4D{});
constexpr auto kUser4D = MakeTable<SameRow<4, kUser>>(Inks4D{});

} // namespace

const _ColorCvtClrFuncTable* const Color4DFuncTable = kPlain4D.data();
const _ColorCvtClrFuncTable* const Color4DUserSpecFuncTable = kUser4D.data();

int TNKGetColorCvt4DLutGridNumCore() { return 1 << DimTraits<4>::kGridBits; }
