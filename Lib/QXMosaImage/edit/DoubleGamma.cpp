// Double gamma curve and its inverse table.
#include "edit/DoubleGamma.h"

#include <cmath>
#include <cstdint>

// Samples the tone curve at whole inputs, inverts the samples by linear interpolation into a
// table, and reads inverse values back from it. Initialize must run first, since until then
// InvDblGamma finds only zeros.
CDoubleGamma::CDoubleGamma()
{
    for (double& v : m_inverse)
        v = 0;
}

CDoubleGamma::~CDoubleGamma() = default;

void CDoubleGamma::Initialize(int a, int b)
{
    m_a = a;
    m_b = b;
    // Forward samples in integer arithmetic with truncating divisions (64-bit: no overflow for any int pair).
    double y[257];
    for (int64_t i = 0; i <= 256; ++i) {
        int64_t d = 255 - i;
        int64_t q = (255 * static_cast<int64_t>(b) + ((static_cast<int64_t>(a) - b) * d * d + 1) / 255) / 100;
        y[i] = q != 0 ? static_cast<double>(i) * 255.0 / static_cast<double>(q) : 0.0;
    }
    m_inverse[0] = 0;
    int j = 1;
    // j never moves back as g rises, and once it reaches 255 the result is pinned to 255. With a =
    // b = 100 the samples are y[i] = i, so entries up to 255 equal their index.
    for (int g = 1; g <= 256; ++g) {
        while (j < 255 && y[j] < g)
            ++j;
        if (j >= 255) {
            m_inverse[g] = 255;
            continue;
        }
        double span = y[j] - y[j - 1];
        m_inverse[g] = span != 0 ? (j - 1) + (g - y[j - 1]) / span : j;
    }
}

double CDoubleGamma::DblGamma(double x) const
{
    if (m_a == m_b)
        return x;
    double d = 255 - x;
    double den = (m_a - m_b) * d * d + 65025 * m_b + 1;
    return den != 0 ? x * 6502500 / den : 0;
}

double CDoubleGamma::InvDblGamma(double v) const
{
    if (!(v > 0)) // also NaN
        v = 0;
    if (v > 255)
        v = 255;
    v = std::floor(v * 10000) / 10000; // cut to 4 decimals
    int i = static_cast<int>(v);
    double lo = m_inverse[i];
    // v = 255 reads entry 256, hence the 257 entries.
    double hi = m_inverse[i + 1];
    double r = lo + (hi - lo) * (v - i);
    return std::floor(r + 0.5);
}
