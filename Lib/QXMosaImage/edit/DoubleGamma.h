// A two-parameter tone curve with its inverse table (design-white tone table).
#pragma once

class CDoubleGamma
{
public:
    CDoubleGamma();
    virtual ~CDoubleGamma();

    void Initialize(int a, int b);
    // Forward curve: x * 6502500 / ((a - b) (255 - x)^2 + 65025 b + 1); x itself when a = b.
    double DblGamma(double x) const;
    // Inverse curve at v (0..255), rounded to an integer value.
    double InvDblGamma(double v) const;

private:
    double m_a = 0;
    double m_b = 0;
    double m_inverse[257];
};
