// Mask dilation: every pixel of a target value spreads a fill value over a radius (a cross for
// radius 1, a rounded element otherwise) and the image's border strip of that width is filled.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace CI {

class ImageShaper
{
public:
    // False when width or height is not positive, radius < 0, the image is narrower or lower than
    // 2 radius + 1, or bandRows is not within 1..height.
    bool Initialize(long width, long height, unsigned char target, int radius, unsigned char fill,
                    long bandRows);
    // Dilates the band starting at bandY from src into dst (both whole one-byte images; dst holds a copy of
    // src on entry). bandY becomes the next band's start, or -1 past the image's end.
    bool ShapeImage(const unsigned char* src, unsigned char* dst, long& bandY);
    // The smallest band start that spreads carried out of earlier bands still wait for.
    bool IsRemaining(long& bandY) const;
    // Applies the carried spreads that belong to the band starting at bandY.
    bool Remainder(unsigned char* dst, long bandY);

    // Half-widths (dx) of the rounded element at each vertical distance (dy) for a radius.
    static std::vector<std::pair<int, int>> GetCirclePos(int radius);

private:
    // A run of fill bytes in one image row that fell outside the band being shaped.
    struct Carried
    {
        int64_t row;
        int64_t from;
        int64_t to;
    };

    void Fill(unsigned char* dst, int64_t row, int64_t from, int64_t to);

    int64_t m_width = 0;
    int64_t m_height = 0;
    unsigned char m_target = 0;
    int m_radius = 0;
    unsigned char m_fill = 0;
    int64_t m_bandRows = 0;
    std::vector<std::pair<int, int>> m_circle;
    int64_t m_nextBand = 0;
    int64_t m_bandStart = 0; // rows of the band being shaped: [m_bandStart, m_bandEnd)
    int64_t m_bandEnd = 0;
    std::vector<Carried> m_toPrevious; // fills for earlier bands
    std::vector<Carried> m_toNext;     // fills for later bands
};

} // namespace CI
