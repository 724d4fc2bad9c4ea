// The four-input under-white kernel table, members of every ink count.
#include "TnkKernelWalks.h"

namespace {

using namespace tnkcc;

constexpr auto kUnderWhite4D = MakeTable<PairRow<4, kUw>>(Inks4D{});

} // namespace

const _ColorCvtClrFuncTable* const Color4DUnderWhiteFuncTable = kUnderWhite4D.data();
