// Pixel editing on buffers in memory: compositing, plane extraction, nearest-neighbour resizing,
// sample-format conversions, colour adjustment and 256-entry tone tables. All operations work in place.
#pragma once

#include <vector>

namespace CI {

class TTableInfo;

class CImageEditer
{
public:
    // Compositing of 4-byte R,G,B,alpha pixels; len must be a positive multiple of 4.
    static bool AlphaBlendingRGBX(unsigned char* buf, long len, const unsigned char* lut);
    static bool AlphaBlendingRGBX_BG(unsigned char* buf, long len, unsigned char r, unsigned char g,
                                     unsigned char b, const unsigned char* lut);
    static bool WhiteToTranslucent(unsigned char* buf, long len);
    static bool RestoreAlphaBlending(unsigned char* buf, long len);
    static bool RemoveAlpha(unsigned char* buf, long len, bool first, bool second);

    // Extraction of one byte per pixel; the plane occupies the first len / step bytes (step >= 4).
    static bool RgbxToWhite(unsigned char* buf, long step, long len, bool whiteOnly, bool byLuma);
    static bool RgbxToMask(unsigned char* buf, long step, long len, unsigned char fill, bool byAlpha,
                           bool byWhite);

    // Nearest neighbour; the dstW x dstH result replaces the buffer's start (the buffer holds the larger).
    static bool Resize(long srcW, long srcH, long dstW, long dstH, long bytesPerPixel, unsigned char* buf,
                       bool unused);
    static bool ResizeMask(long srcW, long srcH, long dstW, long dstH, unsigned char* buf, bool unused);
    static bool ResizeMaskWithArea(long srcW, long srcH, long dstW, long dstH, unsigned char* buf,
                                   bool unused);

    // Sample-format conversions of the image decoder.
    static bool Bits16to8(unsigned char* buf, int unused, long len);
    // Packed 1-bit rows (MSB first, rows byte-aligned) to one byte per pixel; the buffer holds width x rows.
    static bool MonoToGray(unsigned char* buf, long width, long rows, long len);
    // Appends a 255 byte to every bpp-byte pixel; the buffer holds len x (bpp + 1) / bpp bytes.
    static bool AddAlphaCh(unsigned char* buf, long bpp, long len);
    // (gray, alpha) -> (gray, gray, gray, alpha); the buffer holds twice len.
    static bool GrayToRGB(unsigned char* buf, int bytesPerSample, int extraSamples, long len);
    // (C, M, Y, K[, alpha]) -> (R, G, B[, alpha]).
    static bool CMYKToRGB(unsigned char* buf, int bytesPerSample, int extraSamples, long len);
    static bool TransTableColor(unsigned char* buf, const std::vector<TTableInfo*>& table,
                                const unsigned char* defaultColour, long len);

    // Colour adjustment.
    static bool SaturationAdj(unsigned char* buf, long len, bool hasAlpha, int amount);
    static bool ColorAdjRGBX(unsigned char* buf, long len, int hue, int saturation, int lightness);
    static void RGBtoHSL(unsigned char r, unsigned char g, unsigned char b, double& h, double& s, double& l);
    static void HSLtoRGB(double h, double s, double l, double& r, double& g, double& b);
    static void HSLtoRGB(double h, double s, double l, unsigned char& r, unsigned char& g, unsigned char& b);
    static double GetRGBSubCalc(double p, double q, double hue);

    // 256-entry tone tables.
    static bool ToneAdjContrast(unsigned char* table, int amount);
    static bool ToneAdjBrightness(unsigned char* table, int amount);
    static bool ToneAdjStrength(unsigned char* table, int delta);
    static bool ToneAdjGamma(unsigned char* table, int percent);
    static bool ApplyToneTbl(unsigned char* buf, long len, bool hasAlpha, const unsigned char* tR,
                             const unsigned char* tG, const unsigned char* tB);
    // Natural cubic spline through n knots: per segment a, b, c, d of a + b t + c t^2 + d t^3.
    static void GetSplie(const double* x, const double* y, int n, double* a, double* b, double* c, double* d);
};

} // namespace CI
