// Area colours: selects an area of an image by colour range around a seed pixel (connected region or
// every pixel in range) and paints it into a plane or image, band by band.
#pragma once

#include <cstdint>
#include <deque>
#include <set>
#include <vector>

namespace CI {

class AreaColor
{
public:
    // Paint of an area; values above 2 are invalid and refused by the stages that apply areas.
    enum AREA_COLOR_TYPE_tag : int32_t { AREA_TRANSPARENT = 0, AREA_WHITE = 1, AREA_COLOR = 2 };

    // One area description of the job ("areaColorInfo" entry).
    struct tag_AreaColorInfo
    {
        AREA_COLOR_TYPE_tag type = AREA_TRANSPARENT; // paint: 0 transparent, 1 white, 2 colour
        bool closed = true;    // true: connected region only; false: every pixel in range
        int64_t x = 0;         // seed column
        int64_t y = 0;         // seed row
        int32_t rangeMaxR = 0; // added to the seed colour: upper bound per channel
        int32_t rangeMaxG = 0;
        int32_t rangeMaxB = 0;
        int32_t rangeMinR = 0; // added to the seed colour: lower bound per channel
        int32_t rangeMinG = 0;
        int32_t rangeMinB = 0;
        uint8_t transR = 0; // paint colour for type 2
        uint8_t transG = 0;
        uint8_t transB = 0;
    };

    AreaColor(const tag_AreaColorInfo& info, long bandRows);

    // Selects the area within the band [bandY, bandY + bandRows) and paints it into dst. src and dst
    // hold the whole image (srcChannels and dstChannels bytes per pixel, rows from row 0).
    bool WriteAreaColor(const unsigned char* src, unsigned char* dst, long width, long height,
                        int srcChannels, int dstChannels, long bandY, long bandRows);
    // Seed colour 0xRRGGBB, 0 until the first fill.
    uint32_t GetBeforeColor() const { return m_beforeColor; }
    static int GetTypeIndex(const std::vector<tag_AreaColorInfo>& list, AREA_COLOR_TYPE_tag type);
    bool IsInRange(const unsigned char* pixel) const;
    bool GetNextY(long& bandStart) const;

private:
    struct Span
    {
        int64_t left;
        int64_t right;
        int64_t row;       // row within the band
        int64_t parent;    // row the span was queued from (band-relative; may be -1 or bandRows)
        int64_t bandStart; // image row of the band's first row
    };

    void FixRange(const unsigned char* seedPixel);
    bool GetColorArea(const unsigned char* src, unsigned char* mask, long width, long height, int srcChannels,
                      long bandY, long rows);
    bool GetClosedArea(const unsigned char* src, unsigned char* mask, long width, long height,
                       int srcChannels, long bandY, long rows);
    void GetWholeArea(const unsigned char* src, unsigned char* mask, long width, long height, int srcChannels,
                      long bandY, long rows);
    void ScanLine(const unsigned char* src, const unsigned char* mask, long width, int srcChannels,
                  int64_t row, int64_t from, int64_t to, int64_t parent, int64_t bandStart);
    bool KeepRecord(long width, long height, long rows);
    bool Selected(int64_t imageRow, int64_t column) const;
    bool AllSelected(const unsigned char* src, long width, int srcChannels, int64_t imageRow, int64_t from,
                     int64_t to) const;

    tag_AreaColorInfo m_info;
    uint8_t m_maxR = 0, m_minR = 0, m_maxG = 0, m_minG = 0, m_maxB = 0, m_minB = 0;
    bool m_rangeFixed = false;
    uint32_t m_beforeColor = 0;
    std::deque<Span> m_queue;     // spans of the band in work
    std::deque<Span> m_prevQueue; // spans carried to the previous band
    std::deque<Span> m_nextQueue; // spans carried to the next band
    int64_t m_bandRows = 0;
    // Band-wise walks only: every pixel selected so far, image-wide (each band call clears its own
    // mask, so without it a region that crosses a band edge twice is carried back and forth for ever).
    std::vector<unsigned char> m_selected;
    int64_t m_recordWidth = 0;
    std::set<int64_t> m_bandsDone; // whole selection: band starts already walked
};

} // namespace CI
