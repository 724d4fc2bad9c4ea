// The four-input user-colour under-white kernel table, members of every ink count.
#include "TnkKernelWalks.h"

namespace {

using namespace tnkcc;

constexpr auto kUserUnderWhite4D = MakeTable<SameRow<4, kUser | kUw>>(Inks4D{});

} // namespace

const _ColorCvtClrFuncTable* const Color4DUserSpecUnderWhiteFuncTable = kUserUnderWhite4D.data();
