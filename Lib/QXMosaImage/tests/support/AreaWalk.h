// An area-colour walk as a band-wise caller runs it: the seed's band first, then every band the
// selection queues (GetNextY), until none is left; and the case builder shared by the seeded test
// and the fuzz target.
#pragma once

#include "edit/AreaColor.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace areawalk {

using Bytes = std::vector<unsigned char>;

// One case: an image of few colours (so that regions cross band edges in many ways) and one area.
struct Case
{
    long width = 1, height = 1;
    int channels = 3;
    Bytes image;
    CI::AreaColor::tag_AreaColorInfo area;
};

struct Walk
{
    bool ended = false; // no band left before the call limit
    long calls = 0;
    bool failed = false; // a call answered false
    Bytes plane;         // 255 where the area was painted
};

// Band calls a walk needs at most: every call but the first serves one carried span, and every
// carried span comes from a fill that selected at least one pixel not selected before (at most two
// carries each); the whole selection visits each band once.
inline long CallBound(long width, long height)
{
    return 2 * width * height + height + 1;
}

// Paints the area (type white) into a one-channel plane, band after band.
inline Walk RunWalk(const Case& c, long bandRows)
{
    Walk w;
    w.plane.assign(static_cast<size_t>(c.width * c.height), 0);
    CI::AreaColor ac(c.area, bandRows);
    long band = 0;
    if (!ac.GetNextY(band))
        return w;
    const long limit = CallBound(c.width, c.height);
    do {
        if (w.calls++ == limit)
            return w;
        if (band < 0 || band >= c.height ||
            !ac.WriteAreaColor(c.image.data(), w.plane.data(), c.width, c.height, c.channels, 1, band,
                               bandRows))
            w.failed = true;
    } while (!w.failed && ac.GetNextY(band));
    w.ended = !w.failed;
    return w;
}

// A case from a byte source: next() gives the next byte (sizes, seed, range, then pixels).
template <typename Next> Case MakeCase(Next next, long maxSide)
{
    Case c;
    c.width = 1 + next() % maxSide;
    c.height = 1 + next() % maxSide;
    const unsigned flags = next();
    c.channels = flags & 1 ? 4 : 3;
    c.area.type = CI::AreaColor::AREA_WHITE;
    c.area.closed = (flags & 2) == 0;
    c.area.x = next() % c.width;
    c.area.y = next() % c.height;
    const int range = flags & 4 ? 0 : 90; // exact colour, or the neighbouring levels too
    c.area.rangeMaxR = c.area.rangeMaxG = c.area.rangeMaxB = range;
    c.area.rangeMinR = c.area.rangeMinG = c.area.rangeMinB = -range;
    const unsigned levels = flags & 8 ? 2 : 3;
    c.image.resize(static_cast<size_t>(c.width * c.height * c.channels));
    for (size_t p = 0; p < c.image.size(); p += static_cast<size_t>(c.channels)) {
        const unsigned char v = static_cast<unsigned char>(next() % levels * 100);
        c.image[p] = c.image[p + 1] = c.image[p + 2] = v;
        if (c.channels == 4)
            c.image[p + 3] = next() % 8 == 0 ? 0 : 255; // unpainted, still selected through
    }
    return c;
}

} // namespace areawalk
