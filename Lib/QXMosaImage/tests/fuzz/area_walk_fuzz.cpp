// Fuzz target: band-wise area-colour walks over arbitrary images of few colours; every walk ends
// within its bound and selects what the one-band walk selects.
#include "support/AreaWalk.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    size_t at = 0;
    auto next = [&]() -> unsigned { return at < size ? data[at++] : 0u; };
    const areawalk::Case c = areawalk::MakeCase(next, 40);
    const long band = 1 + static_cast<long>(next()) % c.height;
    const areawalk::Walk whole = areawalk::RunWalk(c, c.height);
    const areawalk::Walk banded = areawalk::RunWalk(c, band);
    if (!whole.ended || !banded.ended || whole.plane != banded.plane)
        std::abort();
    return 0;
}
