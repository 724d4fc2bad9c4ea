// Area colours: colour-range selection around a seed (span flood fill or whole image) and painting.
#include "edit/AreaColor.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace CI {

// Selects the pixels whose colour lies near that of a seed pixel, either connected to it or
// anywhere in the image, and paints them one band of rows at a time. The constructor queues the
// seed, GetNextY names the band wanted next, and WriteAreaColor masks and paints that band and
// queues spans for its neighbours. The queues, colour bounds and record of selected pixels live on
// between calls, so bands must come in the order GetNextY gives, with the band height set here.
AreaColor::AreaColor(const tag_AreaColorInfo& info, long bandRows) : m_info(info)
{
    m_bandRows = bandRows > 0 ? bandRows : 1;
    int64_t rowInBand = info.y >= 0 ? info.y % m_bandRows : 0;
    // Seed row 70 with 32-row bands becomes row 6 of the band starting at 64. The parent is the
    // seed's own row, so neither neighbouring row counts as the one it came from and both are
    // scanned in full.
    m_queue.push_back({info.x, info.x, rowInBand, rowInBand, info.y - rowInBand});
}

int AreaColor::GetTypeIndex(const std::vector<tag_AreaColorInfo>& list, AREA_COLOR_TYPE_tag type)
{
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].type == type)
            return static_cast<int>(i);
    return -1;
}

// Bounds are inclusive and cover the first three bytes; a fourth (alpha) byte plays no part in the
// selection.
bool AreaColor::IsInRange(const unsigned char* p) const
{
    return p[0] >= m_minR && p[0] <= m_maxR && p[1] >= m_minG && p[1] <= m_maxG && p[2] >= m_minB &&
           p[2] <= m_maxB;
}

// Pending spans of the current queue go first, then bands further down, then bands further up.
// False means no work is left.
bool AreaColor::GetNextY(long& bandStart) const
{
    for (const std::deque<Span>* q : {&m_queue, &m_nextQueue, &m_prevQueue})
        if (!q->empty()) {
            bandStart = static_cast<long>(q->front().bandStart);
            return true;
        }
    return false;
}

// The bounds are set once, from the seed pixel, so every band is compared with the same colour.
void AreaColor::FixRange(const unsigned char* seed)
{
    if (m_rangeFixed)
        return;
    // The offsets are signed and added in 64 bits before clamping: seed 250 with offset 10 gives
    // 255, seed 5 with offset -10 gives 0.
    auto hi = [](int c, int32_t d) { return static_cast<uint8_t>(std::min<int64_t>(255, int64_t(c) + d)); };
    auto lo = [](int c, int32_t d) { return static_cast<uint8_t>(std::max<int64_t>(0, int64_t(c) + d)); };
    m_maxR = hi(seed[0], m_info.rangeMaxR);
    m_minR = lo(seed[0], m_info.rangeMinR);
    m_maxG = hi(seed[1], m_info.rangeMaxG);
    m_minG = lo(seed[1], m_info.rangeMinG);
    m_maxB = hi(seed[2], m_info.rangeMaxB);
    m_minB = lo(seed[2], m_info.rangeMinB);
    m_beforeColor = uint32_t(seed[0]) << 16 | uint32_t(seed[1]) << 8 | seed[2];
    m_rangeFixed = true;
}

// Splits the columns from..to of one row into runs of in-range pixels and queues each as a span.
// With 3-4 and 7-9 in range, columns 2..9 give two spans. Runs are cut at from and to;
// GetClosedArea widens them later and drops those already filled.
void AreaColor::ScanLine(const unsigned char* src, const unsigned char*, long width, int srcChannels,
                         int64_t row, int64_t from, int64_t to, int64_t parent, int64_t bandStart)
{
    from = std::max<int64_t>(from, 0);
    to = std::min<int64_t>(to, width - 1);
    // src is addressed from the top of the whole image, whereas the mask covers just the current
    // band.
    const unsigned char* line = src + (bandStart + row) * width * srcChannels;
    int64_t x = from;
    while (x <= to) {
        while (x <= to && !IsInRange(line + x * srcChannels))
            ++x;
        if (x > to)
            break;
        int64_t left = x;
        while (x <= to && IsInRange(line + x * srcChannels))
            ++x;
        m_queue.push_back({left, x - 1, row, parent, bandStart});
    }
}

void AreaColor::GetWholeArea(const unsigned char* src, unsigned char* mask, long width, long height,
                             int srcChannels, long bandY, long rows)
{
    const int64_t seedBand = m_info.y - m_info.y % m_bandRows;
    // The bounds come from the seed's band, which GetNextY names first. A band walked before it
    // would select nothing and still be marked done.
    if (!m_rangeFixed && seedBand == bandY)
        FixRange(src + (m_info.y * width + m_info.x) * srcChannels);
    if (m_rangeFixed) {
        const unsigned char* p = src + static_cast<int64_t>(bandY) * width * srcChannels;
        for (int64_t i = 0; i < int64_t(rows) * width; ++i, p += srcChannels)
            if (IsInRange(p))
                mask[i] = 255;
    }
    // The seed span goes on to the neighbouring bands, each walked once: the spans that brought the
    // walk here are served, and a band already walked is not queued again.
    const Span seed = m_queue.empty() ? Span{m_info.x, m_info.x, 0, 0, bandY} : m_queue.front();
    m_bandsDone.insert(bandY);
    auto served = [bandY](const Span& s) { return s.bandStart == bandY; };
    m_prevQueue.erase(std::remove_if(m_prevQueue.begin(), m_prevQueue.end(), served), m_prevQueue.end());
    m_nextQueue.erase(std::remove_if(m_nextQueue.begin(), m_nextQueue.end(), served), m_nextQueue.end());
    auto waiting = [this](const std::deque<Span>& q, int64_t start) {
        return m_bandsDone.count(start) != 0 ||
               std::any_of(q.begin(), q.end(), [start](const Span& s) { return s.bandStart == start; });
    };
    // With 100 rows, 32-row bands and the seed in row 70, the walk goes 64, 96, 32, 0.
    const int64_t prev = bandY - m_bandRows, next = bandY + m_bandRows;
    if (prev >= 0 && !waiting(m_prevQueue, prev))
        m_prevQueue.push_back({seed.left, seed.right, m_bandRows - 1, m_bandRows, prev});
    if (next < height && !waiting(m_nextQueue, next))
        m_nextQueue.push_back({seed.left, seed.right, 0, -1, next});
    // With the seed span gone, GetNextY moves on to the neighbouring bands.
    m_queue.clear();
}

// The mask is new on each call, so a closed selection over several bands needs one byte per image
// pixel to remember what earlier visits selected. The record is kept while the image size stays
// the same; false means it could not be allocated.
bool AreaColor::KeepRecord(long width, long height, long rows)
{
    if (rows >= height)
        return true; // one band is the whole image: its mask is the record
    const size_t size = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (m_recordWidth == width && m_selected.size() == size)
        return true;
    try {
        m_selected.assign(size, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    m_recordWidth = width;
    return true;
}

bool AreaColor::Selected(int64_t imageRow, int64_t column) const
{
    return !m_selected.empty() && m_selected[static_cast<size_t>(imageRow * m_recordWidth + column)];
}

// True when no pixel of the image row between the columns is in range and still unselected: a span
// carried there would select nothing new.
bool AreaColor::AllSelected(const unsigned char* src, long width, int srcChannels, int64_t imageRow,
                            int64_t from, int64_t to) const
{
    if (m_selected.empty())
        return false;
    const unsigned char* line = src + imageRow * width * srcChannels;
    for (int64_t x = std::max<int64_t>(from, 0); x <= std::min<int64_t>(to, width - 1); ++x)
        if (!Selected(imageRow, x) && IsInRange(line + x * srcChannels))
            return false;
    return true;
}

bool AreaColor::GetClosedArea(const unsigned char* src, unsigned char* mask, long width, long height,
                              int srcChannels, long bandY, long rows)
{
    // Only spans of this band are worked on.
    std::deque<Span> mine;
    // Spans of other bands still in this queue are dropped by the swap.
    for (const Span& s : m_queue)
        if (s.bandStart == bandY)
            mine.push_back(s);
    m_queue.swap(mine);
    if (m_queue.empty()) {
        // A span carried from the previous band seeds row 0, one from the next band the last row.
        auto take = [&](std::deque<Span>& from, int64_t row, int64_t parent) {
            for (auto it = from.begin(); it != from.end(); ++it)
                if (it->bandStart == bandY) {
                    // One carried span is used per call. Others for the same band stay queued, so
                    // GetNextY can name that band again.
                    Span s = *it;
                    from.erase(it);
                    if (!m_rangeFixed)
                        return false;
                    ScanLine(src, mask, width, srcChannels, row, s.left, s.right, parent, bandY);
                    return true;
                }
            return false;
        };
        if (!take(m_nextQueue, 0, -1) && !take(m_prevQueue, rows - 1, rows))
            return false;
        // The carried span touched no in-range pixel; it is used up, which counts as success.
        if (m_queue.empty())
            return true;
    }
    if (!m_rangeFixed) {
        if (m_info.y < bandY || m_info.y >= bandY + rows)
            return false;
        FixRange(src + (m_info.y * width + m_info.x) * srcChannels);
    }
    const bool hasPrev = bandY > 0;
    const bool hasNext = bandY + rows < height;
    while (!m_queue.empty()) {
        Span s = m_queue.front();
        m_queue.pop_front();
        if (s.row < 0 || s.row >= rows)
            continue;
        unsigned char* mrow = mask + s.row * width;
        // Testing the left pixel is enough: fills always cover a whole run of in-range pixels, so
        // a run is either filled entirely or not at all. The record catches runs filled on an
        // earlier visit to this band.
        if (mrow[s.left] || Selected(bandY + s.row, s.left))
            continue;
        const unsigned char* line = src + (bandY + s.row) * width * srcChannels;
        int64_t right = s.right;
        while (right + 1 < width && IsInRange(line + (right + 1) * srcChannels))
            ++right;
        int64_t left = s.left;
        while (left - 1 >= 0 && IsInRange(line + (left - 1) * srcChannels))
            --left;
        std::memset(mrow + left, 255, static_cast<size_t>(right - left + 1));
        if (!m_selected.empty())
            std::memset(&m_selected[static_cast<size_t>((bandY + s.row) * width + left)], 1,
                        static_cast<size_t>(right - left + 1));

        // Neighbouring rows: only the parts outside the span where it came from that row.
        for (int dir : {-1, 1}) {
            int64_t row = s.row + dir;
            if (row < 0 || row >= rows) {
                bool carry = dir < 0 ? hasPrev : hasNext;
                if (!carry)
                    continue;
                // Carried on only where it reaches beyond the span that entered from there.
                bool entered = s.parent == row;
                // A span that did not widen lies wholly against the run it came from, so going
                // back would find nothing new.
                if (entered && left >= s.left && right <= s.right)
                    continue;
                if (AllSelected(src, width, srcChannels, dir < 0 ? bandY - 1 : bandY + rows, left, right))
                    continue;
                // Only the columns and the band start matter here; the row and parent are given
                // afresh when the span is taken up.
                if (dir < 0)
                    m_prevQueue.push_back({left, right, m_bandRows - 1, m_bandRows, bandY - m_bandRows});
                else
                    m_nextQueue.push_back({left, right, 0, -1, bandY + rows});
                continue;
            }
            // The parent row is already filled next to the original span, so just the widened ends
            // are scanned. A span 5..8 widened to 2..12 rescans 2..4 and 9..12 there. Columns
            // never go beyond the span, so pixels touching only diagonally do not connect.
            if (s.parent == row) {
                if (left < s.left)
                    ScanLine(src, mask, width, srcChannels, row, left, s.left - 1, s.row, bandY);
                if (right > s.right)
                    ScanLine(src, mask, width, srcChannels, row, s.right + 1, right, s.row, bandY);
            } else {
                ScanLine(src, mask, width, srcChannels, row, left, right, s.row, bandY);
            }
        }
    }
    return true;
}

bool AreaColor::GetColorArea(const unsigned char* src, unsigned char* mask, long width, long height,
                             int srcChannels, long bandY, long rows)
{
    if (m_info.closed)
        return GetClosedArea(src, mask, width, height, srcChannels, bandY, rows);
    GetWholeArea(src, mask, width, height, srcChannels, bandY, rows);
    return true;
}

// Handles one band; src and dst both point to the top of the whole image, with no padding between
// rows. On false, dst is unchanged, since painting starts after the mask is complete.
bool AreaColor::WriteAreaColor(const unsigned char* src, unsigned char* dst, long width, long height,
                               int srcChannels, int dstChannels, long bandY, long bandRows)
{
    if (m_info.x < 0 || m_info.y < 0 || m_info.x >= width || m_info.y >= height)
        return true; // a seed outside the image selects nothing
    if (!src || !dst || srcChannels < 3 || dstChannels < 1 || bandY < 0 || bandY >= height || bandRows <= 0)
        return false;
    // The last band may be shorter: from row 96 of 100, a 32-row band has 4 rows.
    const long rows = std::min<long>(bandRows, height - bandY);

    // Channel counts not handled below keep these zeros, so their selected pixels are written as
    // 0.
    unsigned char paint[8] = {};
    const int n = std::min(dstChannels, 8);
    if (m_info.type == AREA_COLOR) {
        const unsigned char c[4] = {m_info.transR, m_info.transG, m_info.transB, 255};
        if (dstChannels == 1 || dstChannels == 3 || dstChannels == 4)
            std::memcpy(paint, c, static_cast<size_t>(dstChannels));
    } else if (m_info.type == AREA_WHITE) {
        if (dstChannels == 1 || dstChannels == 3 || dstChannels == 4)
            std::memset(paint, 255, static_cast<size_t>(dstChannels));
    } else if (m_info.type == AREA_TRANSPARENT) {
        // Without an alpha channel, transparent is painted as white; the four-channel case is
        // handled in the loop.
        if (dstChannels == 3)
            std::memset(paint, 255, 3);
    }

    unsigned char* mask =
        new (std::nothrow) unsigned char[static_cast<size_t>(width) * static_cast<size_t>(rows)];
    if (!mask)
        return false;
    std::memset(mask, 0, static_cast<size_t>(width) * static_cast<size_t>(rows));
    if ((m_info.closed && !KeepRecord(width, height, rows)) ||
        !GetColorArea(src, mask, width, height, srcChannels, bandY, rows)) {
        delete[] mask;
        return false;
    }
    const unsigned char* s = src + static_cast<int64_t>(bandY) * width * srcChannels;
    unsigned char* d = dst + static_cast<int64_t>(bandY) * width * dstChannels;
    for (int64_t i = 0; i < int64_t(rows) * width; ++i, s += srcChannels, d += dstChannels) {
        if (!mask[i])
            continue;
        if (m_info.type == AREA_TRANSPARENT && dstChannels == 4) {
            // Only alpha is cleared; the colour bytes stay as they were.
            d[3] = 0;
            continue;
        }
        // Fully transparent source pixels are left unpainted, although they count as selected and
        // a fill passes through them.
        if (srcChannels == 4 && s[3] == 0)
            continue;
        std::memcpy(d, paint, static_cast<size_t>(n));
        for (int b = n; b < dstChannels; ++b)
            d[b] = 0;
    }
    delete[] mask;
    return true;
}

} // namespace CI
