// The four-input user-colour kernel table, members of every ink count.
#include "TnkKernelWalks.h"

namespace {

using namespace tnkcc;

constexpr auto kUser4D = MakeTable<SameRow<4, kUser>>(Inks4D{});

} // namespace

const _ColorCvtClrFuncTable* const Color4DUserSpecFuncTable = kUser4D.data();
