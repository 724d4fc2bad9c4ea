// The three-input white-print kernel table, members of every ink count.
#include "TnkKernelWalks.h"

namespace {

using namespace tnkcc;

constexpr auto kWprint3D = MakeTable<PairRow<3, kWp>>(Inks3D{});

} // namespace

const _ColorCvtClrFuncTable* const Color3DWprintFuncTable = kWprint3D.data();
