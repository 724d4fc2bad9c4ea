// Mask dilation with a cross or a rounded element, band by band.
#include "edit/ImageShaper.h"

#include <algorithm>
#include <cstring>

namespace CI {

// Grows the areas of one value in a source mask by painting a fill value into a destination mask,
// one horizontal band per call. Initialize sets the geometry and must come first. ShapeImage then
// paints the spans earlier bands left for this one, the image's border strip, and the arms and
// corners around target pixels. Spans that land outside the band wait in two lists; IsRemaining
// names the lowest band with waiting spans and Remainder paints them. Both buffers are addressed
// by whole-image rows, and ShapeImage also reads source rows next to the band.
std::vector<std::pair<int, int>> ImageShaper::GetCirclePos(int radius)
{
    std::vector<std::pair<int, int>> walk;
    if (radius <= 0)
        return walk;
    int x = 0, y = radius, d = 3 - 2 * radius;
    do {
        walk.emplace_back(x, y);
        if (d >= 0) {
            d = d - 4 * y + 4;
            --y;
        }
        d = d + 4 * x + 14;
        ++x;
    } while (y >= x);
    const size_t octant = walk.size();
    for (size_t i = octant; i-- > 0;)
        walk.emplace_back(walk[i].second, walk[i].first);
    // Keeps the widest point of each row and drops the final one at y = 0, whose row the straight
    // arms cover. Radius 3 leaves (1, 3), (2, 2) and (3, 1); radius 1 leaves nothing once its
    // zero-width point is removed, so it draws a plain cross.
    std::vector<std::pair<int, int>> kept;
    for (size_t i = 0; i + 1 < walk.size(); ++i)
        if (walk[i].second != walk[i + 1].second)
            kept.push_back(walk[i]);
    if (!kept.empty() && kept.front().first == 0)
        kept.erase(kept.begin());
    return kept;
}

// Requires room for two border strips and a centre pixel each way, and discards spans still
// waiting from an earlier run.
bool ImageShaper::Initialize(long width, long height, unsigned char target, int radius, unsigned char fill,
                             long bandRows)
{
    if (width <= 0 || height <= 0 || radius < 0 || width < 2 * int64_t(radius) + 1 ||
        height < 2 * int64_t(radius) + 1 || bandRows <= 0 || bandRows > height)
        return false;
    m_width = width;
    m_height = height;
    m_target = target;
    m_radius = radius;
    m_fill = fill;
    m_bandRows = bandRows;
    m_circle = GetCirclePos(radius);
    m_nextBand = 0;
    m_toPrevious.clear();
    m_toNext.clear();
    return true;
}

// Needs the band limits that ShapeImage sets beforehand. Rows outside the band are stored, rows
// outside the image are dropped, and columns are clipped.
void ImageShaper::Fill(unsigned char* dst, int64_t row, int64_t from, int64_t to)
{
    if (row < 0 || row >= m_height || from > to)
        return;
    from = std::max<int64_t>(from, 0);
    to = std::min<int64_t>(to, m_width - 1);
    if (row < m_bandStart)
        m_toPrevious.push_back({row, from, to});
    else if (row >= m_bandEnd)
        m_toNext.push_back({row, from, to});
    else
        std::memset(dst + row * m_width + from, m_fill, static_cast<size_t>(to - from + 1));
}

bool ImageShaper::ShapeImage(const unsigned char* src, unsigned char* dst, long& bandY)
{
    if (!src || !dst || m_width <= 0 || bandY < 0 || bandY >= m_height)
        return false;
    const int64_t r = m_radius;
    const int64_t w = m_width;
    m_bandStart = bandY;
    m_bandEnd = std::min<int64_t>(int64_t(bandY) + m_bandRows, m_height);
    Remainder(dst, bandY);

    // Border strip of width r.
    for (int64_t y = m_bandStart; y < m_bandEnd; ++y) {
        if (y < r || y >= m_height - r) {
            Fill(dst, y, 0, w - 1);
        } else if (r > 0) {
            Fill(dst, y, 0, r - 1);
            Fill(dst, y, w - r, w - 1);
        }
    }
    const bool circle = !m_circle.empty();
    for (int64_t y = m_bandStart; y < m_bandEnd; ++y) {
        const unsigned char* row = src + y * w;
        // A side counts only if the whole radius fits, which also keeps the neighbour reads inside
        // the image. What a skipped arm would have reached lies in the border strip.
        const bool up = y >= r && y > 0, down = y + r < m_height;
        for (int64_t x = 0; x < w; ++x) {
            if (row[x] != m_target)
                continue;
            Fill(dst, y, x, x);
            if (r == 0)
                continue;
            const bool left = x >= r, right = x + r < w;
            auto differs = [&](int64_t dy, int64_t dx) { return src[(y + dy) * w + x + dx] != m_target; };
            const bool dUp = up && differs(-1, 0), dDown = down && differs(1, 0);
            const bool dLeft = left && differs(0, -1), dRight = right && differs(0, 1);
            if (dUp)
                for (int64_t k = 1; k <= r; ++k)
                    Fill(dst, y - k, x, x);
            if (dDown)
                for (int64_t k = 1; k <= r; ++k)
                    Fill(dst, y + k, x, x);
            if (dLeft)
                Fill(dst, y, x - r, x - 1);
            if (dRight)
                Fill(dst, y, x + 1, x + r);
            if (!circle)
                continue;
            // Quadrants whose two side neighbours and diagonal all differ get the rounded corner.
            const bool ul = dUp && dLeft && differs(-1, -1), ur = dUp && dRight && differs(-1, 1);
            const bool dl = dDown && dLeft && differs(1, -1), dr = dDown && dRight && differs(1, 1);
            // Each entry paints one row of a corner, dy rows away and dx pixels wide; at radius 3
            // the row next to the pixel gets 3 and the farthest 1.
            for (const auto& p : m_circle) {
                const int64_t dx = p.first, dy = p.second;
                if (ul)
                    Fill(dst, y - dy, x - dx, x - 1);
                if (ur)
                    Fill(dst, y - dy, x + 1, x + dx);
                if (dl)
                    Fill(dst, y + dy, x - dx, x - 1);
                if (dr)
                    Fill(dst, y + dy, x + 1, x + dx);
            }
        }
    }
    int64_t next = int64_t(bandY) + m_bandRows;
    bandY = next > m_height ? -1 : static_cast<long>(next);
    m_nextBand = bandY;
    return true;
}

bool ImageShaper::IsRemaining(long& bandY) const
{
    bool any = false;
    int64_t best = 0;
    for (const std::vector<Carried>* q : {&m_toPrevious, &m_toNext})
        for (const Carried& c : *q) {
            // Rounds down to a band start: row 250 with 100-row bands gives 200. bandY stays as it
            // was when nothing waits.
            int64_t start = c.row - c.row % m_bandRows;
            if (!any || start < best)
                best = start;
            any = true;
        }
    if (any)
        bandY = static_cast<long>(best);
    return any;
}

bool ImageShaper::Remainder(unsigned char* dst, long bandY)
{
    if (!dst || m_bandRows <= 0)
        return false;
    const int64_t start = bandY, end = std::min<int64_t>(start + m_bandRows, m_height);
    for (std::vector<Carried>* q : {&m_toPrevious, &m_toNext}) {
        // The predicate also paints, which works because remove_if calls it exactly once per
        // element. Spans of other bands stay queued.
        auto keep = std::remove_if(q->begin(), q->end(), [&](const Carried& c) {
            if (c.row < start || c.row >= end)
                return false;
            std::memset(dst + c.row * m_width + c.from, m_fill, static_cast<size_t>(c.to - c.from + 1));
            return true;
        });
        q->erase(keep, q->end());
    }
    return true;
}

} // namespace CI
