// Pixel, inch, millimetre and point conversions in single precision.
#include "CalcUtil.h"

namespace QXMosa {
namespace {
float Dpi(const int& resolution)
{
    // Zero would otherwise be a divisor in the pixel-to-length conversions; other values, negative
    // ones included, pass through unchanged.
    return resolution == 0 ? 72.0f : static_cast<float>(resolution);
}
} // namespace

float CalcUtil::PixelToInch(const float& pixels, const int& resolution)
{
    return pixels / Dpi(resolution);
}

float CalcUtil::PixelToMM(const float& pixels, const int& resolution)
{
    return pixels / Dpi(resolution) * 25.4f;
}

float CalcUtil::InchToPixel(const float& inches, const int& resolution)
{
    return Dpi(resolution) * inches;
}

float CalcUtil::MMToPixel(const float& millimetres, const int& resolution)
{
    return millimetres / 25.4f * Dpi(resolution);
}

float CalcUtil::PointToPixel(const float& points, const int& resolution)
{
    // Goes by way of millimetres with a rounded factor: 72 points at 72 dpi give about 72.005
    // pixels, not exactly 72.
    return points * 0.3528f / 25.4f * Dpi(resolution);
}

float CalcUtil::PixelToPoint(const float& pixels, const int& resolution)
{
    // 2.8346 is rounded separately from 0.3528, so a round trip through PointToPixel drifts
    // slightly.
    return pixels / Dpi(resolution) * 25.4f * 2.8346f;
}

} // namespace QXMosa
