// Length conversions between device pixels and inches, millimetres and points; resolution 0 means 72 dpi.
#pragma once

namespace QXMosa {

class CalcUtil
{
public:
    static float PixelToInch(const float& pixels, const int& resolution);
    static float PixelToMM(const float& pixels, const int& resolution);
    static float InchToPixel(const float& inches, const int& resolution);
    static float MMToPixel(const float& millimetres, const int& resolution);
    static float PointToPixel(const float& points, const int& resolution);
    static float PixelToPoint(const float& pixels, const int& resolution);
};

} // namespace QXMosa
