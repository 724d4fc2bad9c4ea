// Pixel editing: saturation and hue/saturation/lightness adjustment, tone tables and their application.
#include "edit/ImageEditer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace CI {

namespace {

// Changes colours along two separate paths. Saturation and hue/saturation/lightness changes are
// worked out for each pixel in the buffer. The tone methods instead alter a 256-entry table by
// passing its present values through a new curve, so adjustments stack in call order and the table
// must hold a starting curve, such as the identity, before the first one. ApplyToneTbl then maps
// the pixels through one finished table per channel.
unsigned char Clamp255(long v)
{
    return static_cast<unsigned char>(std::min(255L, std::max(0L, v)));
}

void Compose(unsigned char* table, const unsigned char* curve)
{
    for (int j = 0; j < 256; ++j)
        table[j] = curve[table[j]];
}

double Wrap360(double h)
{
    h = std::fmod(h, 360.0);
    return h < 0 ? h + 360.0 : h;
}

} // namespace

// Stretches the distance between the largest and smallest channel for positive amounts and shrinks
// it for negative ones, placing the middle channel in proportion. (200, 100, 50) becomes (255, 67,
// 0) at 100 and (125, 125, 125) at -100.
bool CImageEditer::SaturationAdj(unsigned char* buf, long len, bool hasAlpha, int amount)
{
    const long px = hasAlpha ? 4 : 3;
    if (!buf || amount < -100 || amount > 100 || len < 0 || len % px != 0)
        return false;
    if (amount == 0)
        return true;
    for (long i = 0; i < len; i += px) {
        unsigned char* p = buf + i;
        int maxC = 0, minC = 0;
        for (int c = 1; c < 3; ++c) {
            if (p[c] > p[maxC])
                maxC = c;
            if (p[c] < p[minC])
                minC = c;
        }
        int mx = p[maxC], mn = p[minC];
        if (mx == mn)
            continue;
        // Gray was skipped above, so the largest and smallest indices differ and the three indices
        // sum to 3.
        int midC = 3 - maxC - minC;
        int m = p[midC];
        int h = (mx - mn) * amount / 200;
        int l = mx + h > 255 ? 255 - mx : h;
        int k = std::min(mn, h);
        int mid = (mx + mn) / 2;
        int delta = 0;
        if (m > mid)
            delta = l * (amount > 0 ? m - mn : mx - m) / (mx - mn);
        else if (m < mid)
            delta = -k * (amount > 0 ? mx - m : m - mn) / (mx - mn);
        p[maxC] = static_cast<unsigned char>(mx + l);
        p[midC] = static_cast<unsigned char>(m + delta);
        p[minC] = static_cast<unsigned char>(mn - k);
    }
    return true;
}

// Hue is in degrees, saturation and lightness in 0..1. Callers must preset h and s, as gray input
// doesn't write them.
void CImageEditer::RGBtoHSL(unsigned char r, unsigned char g, unsigned char b, double& h, double& s,
                            double& l)
{
    double R = r / 255.0, G = g / 255.0, B = b / 255.0;
    double mx = std::max(R, std::max(G, B));
    double mn = std::min(R, std::min(G, B));
    l = (mx + mn) / 2.0;
    if (mx == mn)
        return; // gray: hue and saturation stay as they are
    double d = mx - mn;
    s = l <= 0.5 ? d / (mx + mn) : d / (2.0 - mx - mn);
    if (mx == R)
        h = 60.0 * (G - B) / d;
    else if (mx == G)
        h = 60.0 * (B - R) / d + 120.0;
    else
        h = 60.0 * (R - G) / d + 240.0;
    h = Wrap360(h);
}

// One channel's course round the hue circle: it climbs from p to q up to 60, holds q up to 180,
// falls back to p at 240 and stays there.
double CImageEditer::GetRGBSubCalc(double p, double q, double x)
{
    if (x < 60)
        return p + (q - p) * x / 60.0;
    if (x < 180)
        return q;
    if (x < 240)
        return p + (q - p) * (240.0 - x) / 60.0;
    return p;
}

void CImageEditer::HSLtoRGB(double h, double s, double l, double& r, double& g, double& b)
{
    if (s == 0) {
        r = g = b = l;
        return;
    }
    // q is the largest and p the smallest channel; the three channels read the same course 120
    // degrees apart. Hue 0 with s = 1 and l = 0.5 gives q = 1 and p = 0, and so pure red.
    double q = l <= 0.5 ? l * (1 + s) : l + s - l * s;
    double p = 2 * l - q;
    r = GetRGBSubCalc(p, q, Wrap360(h + 120));
    g = GetRGBSubCalc(p, q, Wrap360(h));
    b = GetRGBSubCalc(p, q, Wrap360(h - 120));
}

void CImageEditer::HSLtoRGB(double h, double s, double l, unsigned char& r, unsigned char& g,
                            unsigned char& b)
{
    double R, G, B;
    HSLtoRGB(h, s, l, R, G, B);
    r = Clamp255(static_cast<long>(R * 255));
    g = Clamp255(static_cast<long>(G * 255));
    b = Clamp255(static_cast<long>(B * 255));
}

bool CImageEditer::ColorAdjRGBX(unsigned char* buf, long len, int hue, int saturation, int lightness)
{
    if (!buf || len <= 0 || len % 4 != 0)
        return false;
    for (long i = 0; i < len; i += 4) {
        unsigned char* p = buf + i;
        double h = 0, s = 0, l = 0;
        RGBtoHSL(p[0], p[1], p[2], h, s, l);
        h = Wrap360(h + hue);
        // A gray pixel keeps s = 0; raising it would tint the pixel with whatever hue h holds.
        if (s != 0)
            s += saturation > 0 ? (1 - s) * saturation / 100.0 : s * saturation / 100.0;
        // Positive amounts cover that percentage of the way to 1, negative ones of the way to 0: l
        // = 0.5 becomes 0.75 at 50 and 0.25 at -50.
        l += lightness > 0 ? (1 - l) * lightness / 100.0 : l * lightness / 100.0;
        s = std::min(1.0, std::max(0.0, s));
        l = std::min(1.0, std::max(0.0, l));
        double rgb[3];
        HSLtoRGB(h, s, l, rgb[0], rgb[1], rgb[2]);
        // The tiny offset keeps a value that rounding left just under a whole number from being
        // cut to the one below.
        for (int c = 0; c < 3; ++c)
            p[c] = Clamp255(static_cast<long>(std::min(255.0, rgb[c] * 255 + 1e-13)));
    }
    return true;
}

// x must rise strictly, since the knot distances are divisors, and a to d need n - 1 entries each.
// t counts from the segment's own left knot.
void CImageEditer::GetSplie(const double* x, const double* y, int n, double* a, double* b, double* c,
                            double* d)
{
    // Natural spline: second derivatives M, zero at both ends, from the tridiagonal system.
    std::vector<double> h(static_cast<size_t>(n - 1)), M(static_cast<size_t>(n), 0.0);
    for (int k = 0; k < n - 1; ++k)
        h[k] = x[k + 1] - x[k];
    if (n > 2) {
        std::vector<double> diag(static_cast<size_t>(n), 0.0), rhs(static_cast<size_t>(n), 0.0);
        for (int k = 1; k < n - 1; ++k) {
            diag[k] = 2 * (h[k - 1] + h[k]);
            rhs[k] = 6 * ((y[k + 1] - y[k]) / h[k] - (y[k] - y[k - 1]) / h[k - 1]);
        }
        for (int k = 2; k < n - 1; ++k) { // forward elimination
            double f = h[k - 1] / diag[k - 1];
            diag[k] -= f * h[k - 1];
            rhs[k] -= f * rhs[k - 1];
        }
        for (int k = n - 2; k >= 1; --k)
            M[k] = (rhs[k] - (k + 1 < n - 1 ? h[k] * M[k + 1] : 0.0)) / diag[k];
    }
    for (int k = 0; k < n - 1; ++k) {
        a[k] = y[k];
        b[k] = (y[k + 1] - y[k]) / h[k] - h[k] * (2 * M[k] + M[k + 1]) / 6;
        c[k] = M[k] / 2;
        d[k] = (M[k + 1] - M[k]) / (6 * h[k]);
    }
}

// Moves the knots at 64 and 191 apart or together around a fixed 127: amount 50 gives 32 and 223,
// -50 gives 95 and 159. At -100 both meet at 127.
bool CImageEditer::ToneAdjContrast(unsigned char* table, int amount)
{
    if (!table || amount < -100 || amount > 100)
        return false;
    if (amount == 0)
        return true;
    int c = 64 * amount / 100;
    const double x[5] = {0, 64, 127, 191, 255};
    const double y[5] = {0, static_cast<double>(amount < 0 ? 64 - 63 * amount / 100 : 64 - c), 127,
                         static_cast<double>(191 + c), 255};
    double a[4], b[4], cc[4], d[4];
    GetSplie(x, y, 5, a, b, cc, d);
    unsigned char g[256];
    g[0] = 0;
    g[255] = 255;
    int k = 0;
    for (int i = 1; i < 255; ++i) {
        if (i < x[k + 1]) {
            double t = i - x[k];
            double v = a[k] + b[k] * t + cc[k] * t * t + d[k] * t * t * t;
            // The spline may overshoot between knots; the clamp keeps each segment between its end
            // values and so within a byte.
            double lo = std::min(y[k], y[k + 1]), hi = std::max(y[k], y[k + 1]);
            g[i] = static_cast<unsigned char>(std::min(hi, std::max(lo, v)));
        } else {
            g[i] = static_cast<unsigned char>(y[k + 1]);
            ++k;
        }
    }
    Compose(table, g);
    return true;
}

bool CImageEditer::ToneAdjBrightness(unsigned char* table, int amount)
{
    if (!table || amount < -50 || amount > 50)
        return false;
    if (amount == 0)
        return true;
    int64_t g[256];
    g[0] = 0;
    g[255] = 255;
    if (amount < 0) {
        // Cubic below k, straight line of slope s / 100 from there on: at -50, s = 200 and k =
        // 192, where the line gives 128.
        int64_t s = 10000 / (100 + amount);
        int64_t k = (768 * s - 76800) / (2 * s);
        int64_t q = 65536 * s / (3 * k * k);
        for (int64_t i = 1; i < 255; ++i)
            g[i] = i < k ? q * i * i * i / 6553600 : (25600 + (i - 256) * s) / 100;
    } else {
        // The mirrored case, line first and then a cubic towards 256: at 50, s = 200 and k = 64,
        // so input 63 gives 126.
        int64_t s = 10000 / (100 - amount);
        int64_t k = (76800 - 256 * s) / (2 * s);
        int64_t q = 65536 * s / (3 * (k - 256) * (k - 256));
        for (int64_t i = 1; i < 255; ++i)
            g[i] = i < k ? i * s / 100 : q * (i - 256) * (i - 256) * (i - 256) / 6553600 + 256;
    }
    unsigned char curve[256];
    // The cubic can reach 256, as for input 254 at amount 50, so the curve is clamped.
    for (int i = 0; i < 256; ++i)
        curve[i] = Clamp255(static_cast<long>(g[i]));
    Compose(table, curve);
    return true;
}

bool CImageEditer::ToneAdjStrength(unsigned char* table, int delta)
{
    if (!table)
        return false;
    if (delta == 0)
        return true;
    for (int j = 0; j < 256; ++j)
        table[j] = Clamp255(static_cast<long>(table[j]) + delta);
    return true;
}

bool CImageEditer::ToneAdjGamma(unsigned char* table, int percent)
{
    if (!table)
        return false;
    if (percent == 1)
        return true;
    unsigned char g[256];
    g[0] = 0;
    g[255] = 255;
    for (int i = 1; i < 255; ++i) {
        // Exponents below 1 brighten: percent 50 maps 64 to 127.
        double v = std::pow(i / 255.0, percent / 100.0) * 255.0;
        g[i] = Clamp255(std::isfinite(v) ? static_cast<long>(std::min(v, 255.0)) : 255);
    }
    Compose(table, g);
    return true;
}

// Alpha and the bytes of an incomplete last pixel stay untouched.
bool CImageEditer::ApplyToneTbl(unsigned char* buf, long len, bool hasAlpha, const unsigned char* tR,
                                const unsigned char* tG, const unsigned char* tB)
{
    if (!buf || len <= 0 || !tR || !tG || !tB)
        return false;
    const long px = hasAlpha ? 4 : 3;
    for (long i = 0; i + px <= len; i += px) {
        buf[i] = tR[buf[i]];
        buf[i + 1] = tG[buf[i + 1]];
        buf[i + 2] = tB[buf[i + 2]];
    }
    return true;
}

} // namespace CI
