// The three-input user-colour kernel table, members of every ink count.
#include "TnkKernelWalks.h"

namespace {

using namespace tnkcc;

constexpr auto kUser3D = MakeTable<SameRow<3, kUser>>(Inks3D{});

} // namespace

const _ColorCvtClrFuncTable* const Color3DUserSpecFuncTable = kUser3D.data();
