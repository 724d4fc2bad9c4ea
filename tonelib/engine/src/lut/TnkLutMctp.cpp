// Monochrome-tone table: build from the resource, tone curve, tint and total-ink limit.
#include "tnk/TnkLutMctp.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Builds a 256-row integer ink table from a table resource and adapts it to the monochrome
// settings. TNKCreatePXCL2LutMCTPData checks the resource against the colour manager, copies the
// rows into a new record and points a stack work structure at the same table, so
// TNKAdjustColorMCTP edits the record in place. The adjustment resamples rows through the tone
// curve, scales ink columns for the tint, then lowers the total ink. The limit has to come last
// because a tint can raise a column. Rows are tones and columns are inks, stored row by row.
constexpr int kTones = 256;
constexpr int kMaxLimitPasses = 4096; // each pass lowers the table; a bound keeps a job start finite
// These are slots of ink_of_code, not ink codes: slot 1 belongs to code 4. The order must match
// codes[] in TNKCreatePXCL2LutMCTPData.
enum { kC1 = 0, kC4 = 1, kC2 = 2, kC5 = 3, kC3 = 4 };

double Clamp01(double v)
{
    return v < 0 ? 0 : v > 1 ? 1 : v;
}

double Cubic(double a, double b, double c, double d, double v)
{
    return ((a * v + b) * v + c) * v + d;
}

// The tone curve; true when any step ran.
bool ToneCurve(double* v, const _TNK_MCTP_ADJUST_INFO& a, int gamma)
{
    bool ran = false;
    // Entry i holds the source position, 0 to 1, from which row i will be read; the identity curve
    // leaves the table as it is.
    for (int i = 0; i < kTones; ++i)
        v[i] = i / 255.0;
    // The setting is a blend weight towards a fixed curve, 25 meaning the full curve. With c = -10
    // and x = 0.502 the curve gives about 0.152, so the entry moves 40% of the way, to about
    // 0.362. Both cubic pieces meet at 0.502.
    if (const int c = a.mono_brightness) {
        for (int i = 0; i < kTones; ++i) {
            const double x = v[i];
            double t = c < 0 ? (x <= 0.502 ? Cubic(1.5101, -0.3422, 0.0941, 0, x)
                                           : Cubic(-1.3267, 3.7487, -1.6008, 0.1787, x))
                             : (x <= 0.502 ? Cubic(-1.5101, 0.3422, 1.9059, 0, x)
                                           : Cubic(1.3267, -3.7487, 3.6008, -0.1787, x));
            v[i] = Clamp01(x + (t - x) * (c < 0 ? c / -25.0 : c / 25.0));
        }
        ran = true;
    }
    if (const int e = a.mono_contrast) {
        for (int i = 0; i < kTones; ++i) {
            const double x = v[i];
            if (e < 0) {
                double g = x < 0.000001 ? 0 : x > 0.999999 ? 1 : 0.5 * x + 0.251;
                double h = x + (g - x) * e / -25.0;
                // The flat line would lift the dark end off 0, so q fades the result out: q is 0
                // at x = 0.2 and nears 1 at x = 0. At x = 0.1, q is 1/3 and h keeps 8/9 of its
                // value. The branch above 0.8 mirrors this towards 1.
                if (x > 0.000001 && x < 0.2) {
                    double q = 2 * std::asin(1 - 5 * x) / M_PI;
                    h = h * (1 - q * q);
                } else if (x > 0.8 && x < 0.999999) {
                    double q = 2 * std::asin(5 * x - 4) / M_PI;
                    h = h * (1 - q * q) + q * q;
                }
                v[i] = Clamp01(h);
            } else {
                double w = 1 - x;
                // An S-shaped curve in two halves that meet near 0.5; the upper half is written in
                // w = 1 - x to mirror the lower.
                double r = x <= 0.5 ? Cubic(2.9941, 0.3343, 0.0833, 0, x)
                                    : 0.0833 * x + (-2.9941 * w - 0.3343) * w * w + 0.9167;
                v[i] = Clamp01(x + (r - x) * e / 25.0);
            }
        }
        ran = true;
    }
    if (const int s = a.shadow_tonality) {
        const double edge = 60 / 255.0;
        // Stops at the first entry at or above 60/255, so it relies on v rising with i. Positions
        // are rescaled to 0..1 below that edge, where both cubics end at about 1 and so join the
        // untouched part.
        for (int i = 0; i < kTones && v[i] < edge; ++i) {
            double f = v[i] / edge;
            f = s < 0 ? f + (Cubic(-0.9551, 1.8544, 0.1006, 0, f) - f) * s / -25.0
                      : f + (Cubic(0.9631, -1.8606, 1.8977, 0, f) - f) * s / 25.0;
            f = std::min(f, 1.0);
            v[i] = f < 0 ? 0 : f * edge;
        }
        ran = true;
    }
    if (const int t = a.highlight_tonality) {
        const double low = 192 / 255.0, span = 63 / 255.0;
        // The fallback 255 means the last entry is processed even when no earlier one lies above
        // 192/255.
        int start = 255;
        for (int i = 0; i < 255; ++i)
            if (v[i] > low) {
                start = i;
                break;
            }
        for (int i = start; i < kTones; ++i) {
            double g = (v[i] - low) / span;
            double h = t < 0 ? (g <= 0.6349 ? Cubic(0.9806, -0.8906, 0.8059, 0, g)
                                            : Cubic(-6.2314, 16.601, -12.807, 3.4372, g))
                             : (g <= 0.6349 ? Cubic(-1.0175, 0.9372, 1.1909, 0, g)
                                            : Cubic(4.3528, -11.956, 11.02, -2.4163, g));
            // The divisor takes the sign of t, which keeps the blend weight between 0 and 1.
            g = g + (h - g) * (t < 0 ? t / -25.0 : t / 25.0);
            g = std::min(g, 1.0);
            v[i] = g < 0 ? low : g * span + low;
        }
        ran = true;
    }
    // max_od runs from -50 to 0. At -50 position 0 moves to 0.7232, so row 0 is then read near old
    // row 184, while position 1 stays at 1.
    if (const int m = a.max_od) {
        for (int i = 0; i < kTones; ++i)
            v[i] = Clamp01(v[i] + (Cubic(-0.0824, 0.3291, 0.0303, 0.7232, v[i]) - v[i]) * m / -50.0);
        ran = true;
    }
    // Shortens the range at the top: position 1 becomes 0.9608, close to old row 245.
    if (a.highlight_point == 1) {
        for (int i = 0; i < kTones; ++i)
            v[i] *= 0.9608;
        ran = true;
    }
    // Raises v to the power mono_gamma / gamma; a ratio of 2 turns 0.5 into 0.25. Entries at or
    // near 0 are skipped because their logarithm has no usable value.
    if (a.mono_gamma != gamma) {
        for (int i = 0; i < kTones; ++i)
            if (v[i] > 0.000001)
                v[i] = std::min(1.0, std::exp(std::log(v[i]) * a.mono_gamma / gamma));
        ran = true;
    }
    return ran;
}

// Rate of a colour-control curve at u; the search stays on the last segment and skips empty ones.
double CurveRate(const int* pos, const int* rate, double u)
{
    // pos and rate hold six points, so j + 1 reaches 5 at the last segment. Between points (0, 0)
    // and (25, 10), u = 10 gives 4.
    int j = 0;
    while (j < 4 && (u > pos[j + 1] || pos[j + 1] == pos[j]))
        ++j;
    // Reached when the last segment is empty; returning its rate avoids a division by zero.
    if (pos[j + 1] == pos[j])
        return rate[j];
    return rate[j] + (rate[j + 1] - rate[j]) * (u - pos[j]) / (pos[j + 1] - pos[j]);
}

// Multiplies one ink column over the whole table, truncating towards zero. A negative index marks
// an ink the table lacks and is ignored.
void Scale(_MctpWorkInfo* w, int ink, double f)
{
    if (ink < 0)
        return;
    for (int t = 0; t < w->grid; ++t) {
        int& e = w->table[t * w->ink_num + ink];
        e = static_cast<int>(e * f);
    }
}

} // namespace

// Bubble sort of six points by position, moving each rate with its position. Equal positions keep
// their order.
void mctp_sort(int* pos, int* rate)
{
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5 - i; ++j)
            if (pos[j] > pos[j + 1]) {
                std::swap(pos[j], pos[j + 1]);
                std::swap(rate[j], rate[j + 1]);
            }
}

// Returns 0 on success and 1 on failure. A late failure can leave the table already resampled, so
// the caller must discard it, as TNKCreatePXCL2LutMCTPData does.
int TNKAdjustColorMCTP(_MctpWorkInfo* w, const _TNK_MCTP_ADJUST_INFO* adj, _MemoryManageInfo* mem)
{
    if (!w || !adj || !w->table || w->grid != kTones || w->ink_num < 1)
        return 1;
    const _TNK_MCTP_ADJUST_INFO& a = *adj;
    auto in = [](int v, int lo, int hi) { return v >= lo && v <= hi; };
    // The tint point must lie in a disc of radius 75 (75 * 75 = 5625): (45, 60) is accepted and
    // (75, 75) refused.
    if (!in(a.circle_x, -75, 75) || !in(a.circle_y, -75, 75) ||
        a.circle_x * a.circle_x + a.circle_y * a.circle_y > 5625 || !in(a.highlight_point, 0, 1) ||
        !in(a.highlight_tonality, -25, 25) || !in(a.mono_brightness, -25, 25) ||
        !in(a.mono_contrast, -25, 25) || !in(a.shadow_tonality, -25, 25) || !in(a.max_od, -50, 0) ||
        a.mono_gamma < 0 || w->gamma <= 0)
        return 1;
    const int n = w->ink_num;
    double v[kTones];
    if (ToneCurve(v, a, w->gamma)) {
        const size_t count = static_cast<size_t>(kTones) * n;
        auto* orig = static_cast<int*>(TNKAllocMem(mem, static_cast<uint32_t>(count * sizeof(int))));
        if (!orig)
            return 1;
        // The rows are overwritten in ascending order while the curve may point back to lower
        // ones, so reading needs an untouched copy.
        std::memcpy(orig, w->table, count * sizeof(int));
        for (int i = 0; i < kTones; ++i) {
            // Interpolates between neighbouring rows: v = 0.5 gives x = 127.5, so entries 100 and
            // 110 in rows 127 and 128 yield 105.
            const double x = v[i] * 255;
            const int k = std::min(255, static_cast<int>(x)), k1 = std::min(k + 1, 255);
            for (int j = 0; j < n; ++j) {
                const int e = orig[k * n + j], e1 = orig[k1 * n + j];
                w->table[i * n + j] = k == 255 ? e : static_cast<int>(e + (e1 - e) * (x - k));
            }
        }
        TNKFreeMem(mem, orig);
    }
    const int* ink = w->ink_of_code;
    if (a.circle_x || a.circle_y) {
        const double X = std::sqrt(3.0) * a.circle_x, Y = a.circle_y;
        // Projects the tint point on three axes 120 degrees apart. The centre gives 0 on all
        // three; (0, 75) gives -37.5, -37.5 and 75.
        double u[3] = {std::fabs(X + Y - 150) / 2 - 75, std::fabs(X - Y + 150) / 2 - 75,
                       std::fabs(Y + 75) - 75};
        double F[3];
        // Rates count in thousandths or hundredths; another unit is refused, but only when a tint
        // is asked for.
        const double unit = w->rate_unit == 2 ? 0.001 : w->rate_unit == 1 ? 0.01 : 0;
        if (unit == 0)
            return 1;
        for (int k = 0; k < 3; ++k) {
            u[k] = std::max(-75.0, std::min(75.0, u[k]));
            // CurveRate walks the points upwards, so they must be sorted first. This reorders the
            // work structure itself.
            mctp_sort(w->pos[k], w->rate[k]);
            // A rate of 50 in thousandths gives the factor 1.05.
            F[k] = 1 + CurveRate(w->pos[k], w->rate[k], u[k]) * unit;
            if (F[k] < 0)
                return 1;
        }
        if (ink[kC1] < 0 || ink[kC2] < 0 || ink[kC3] < 0)
            return 1;
        // C4 follows C1 and C5 follows C2, so a tint keeps the balance within each pair.
        Scale(w, ink[kC1], F[0]);
        Scale(w, ink[kC4], F[0]);
        Scale(w, ink[kC2], F[1]);
        Scale(w, ink[kC5], F[1]);
        Scale(w, ink[kC3], F[2]);
    }
    // Total-ink limit.
    if (ink[kC1] < 0 || ink[kC2] < 0 || ink[kC3] < 0 || (ink[kC4] < 0) != (ink[kC5] < 0) ||
        w->total_duty <= 0 || w->max_value <= 0)
        return 1;
    // The limit in table units: a total_duty of 510 with max_value 1000 allows a row sum of 2000.
    const int64_t P = static_cast<int64_t>(static_cast<double>(w->total_duty) / 255 * w->max_value);
    // Each pass finds the heaviest row, derives factors from its excess and applies them to whole
    // columns, so tones keep their relation to one another.
    for (int pass = 0; pass < kMaxLimitPasses; ++pass) {
        int best = 0;
        int64_t S = -1;
        for (int t = 0; t < kTones; ++t) {
            int64_t s = 0;
            for (int j = 0; j < n; ++j)
                s += w->table[t * n + j];
            if (s > S) {
                S = s;
                best = t;
            }
        }
        if (S <= P)
            break;
        const int* row = w->table + best * n;
        // The excess is shared 3:3:1 over C1, C2 and C3; 700 too much splits into 300, 300 and
        // 100.
        const double x = static_cast<double>(S - P), aa = x * 3 / 7;
        auto factor = [](double take, int entry) {
            return entry == 0 ? 0.0 : std::max(0.0, 1 - take / entry);
        };
        double f[5];
        // When C4 exists its entry sets the factor for C1 too, so the pair shrinks by one ratio.
        // C2 and C5 work alike.
        f[kC1] = factor(aa, row[ink[kC4] >= 0 ? ink[kC4] : ink[kC1]]);
        f[kC2] = factor(aa, row[ink[kC5] >= 0 ? ink[kC5] : ink[kC2]]);
        f[kC3] = factor(x / 7, row[ink[kC3]]);
        f[kC4] = ink[kC4] >= 0 ? factor(aa, row[ink[kC4]]) : 1;
        f[kC5] = ink[kC5] >= 0 ? factor(aa, row[ink[kC5]]) : 1;
        bool changed = false;
        for (int c = 0; c < 5; ++c) {
            if (ink[c] < 0)
                continue;
            for (int t = 0; t < kTones; ++t) {
                int& e = w->table[t * n + ink[c]];
                const int next = static_cast<int>(e * f[c]);
                changed = changed || next != e;
                e = next;
            }
        }
        // Truncation can leave the entries as they were; another pass would then repeat the same
        // result.
        if (!changed)
            break;
    }
    return 0;
}

// Returns a record the caller releases with TNKDeletePXCL2LutMCTPData, or null on failure.
_PXCL2LutMCTPDataInfo* TNKCreatePXCL2LutMCTPData(const _LutResParseInfo* parser, int adjust, int /*grid*/,
                                                 int /*intent_type*/, const _TNK_MCTP_ADJUST_INFO* adj,
                                                 const _ColorManageInfo* cm, _MemoryManageInfo* mem)
{
    const int n = TNKGetLutColorNum(cm);
    // The upper bound 12 matches the entry buffer below.
    if (!parser || !adj || n < 1 || n > 12 || TNKGetLutMCTPInkNum(parser) != n)
        return nullptr;
    _MctpWorkInfo w{};
    w.ink_num = n;
    w.adjust = adjust;
    const int codes[5] = {1, 4, 2, 5, 3};
    for (int c = 0; c < 5; ++c)
        w.ink_of_code[c] = -1;
    // Column k must mean the same ink in the resource and in the colour manager, so a differing
    // order is refused.
    for (int k = 0; k < n; ++k) {
        const int code = TNKGetLutMCTPInkCode(parser, k);
        if (code != TNKGetLutColorCode(cm, k))
            return nullptr;
        for (int c = 0; c < 5; ++c)
            if (codes[c] == code)
                w.ink_of_code[c] = k;
    }
    if ((w.ink_of_code[kC4] < 0) != (w.ink_of_code[kC5] < 0) || TNKGetLutMCTPDimension(parser) != 1 ||
        TNKGetLutMCTPGridNum(parser) != kTones)
        return nullptr;
    w.grid = kTones;
    w.gamma = TNKGetLutMCTPGamma(parser);
    w.total_duty = TNKGetLutMCTPTotalInkDuty(parser);
    w.max_value = TNKGetLutMCTPMaxValue(parser);
    w.rate_unit = TNKGetLutMCTPCtcnIncAndDecRate(parser);
    w.ctcn_num = parser->ctcn_values;
    if (w.gamma <= 0 || w.total_duty <= 0 || w.max_value <= 0 || w.ctcn_num != 4 ||
        TNKGetLutMCTPColorControlParam(parser, w.pos[0], w.pos[1], w.pos[2], w.rate[0], w.rate[1],
                                       w.rate[2]) != 0)
        return nullptr;
    auto* rec = static_cast<_PXCL2LutMCTPDataInfo*>(TNKAllocMem(mem, sizeof(_PXCL2LutMCTPDataInfo)));
    if (!rec)
        return nullptr;
    rec->grid = kTones;
    rec->ink_num = n;
    rec->table = static_cast<int*>(TNKAllocMem(mem, static_cast<uint32_t>(sizeof(int) * kTones * n)));
    w.table = rec->table;
    uint16_t entry[12];
    // A failed table allocation skips the loop and the adjustment and falls into the shared
    // cleanup, which accepts a null table.
    bool ok = rec->table != nullptr;
    for (int t = 0; t < kTones && ok; ++t) {
        ok =
            TNKGetLutMCTPLut(parser, t, entry) == 0 && (w.grid_pos[t] = TNKGetLutMCTPGridPos(parser, t)) >= 0;
        for (int j = 0; ok && j < n; ++j)
            rec->table[t * n + j] = entry[j];
    }
    if (!ok || TNKAdjustColorMCTP(&w, adj, mem) != 0) {
        TNKDeletePXCL2LutMCTPData(rec, mem);
        return nullptr;
    }
    return rec;
}

int TNKDeletePXCL2LutMCTPData(_PXCL2LutMCTPDataInfo* rec, _MemoryManageInfo* mem)
{
    if (!rec) {
        TNKSetErrorInfo(7401);
        return 7401;
    }
    // The table goes first because its pointer lives in the record.
    if (rec->table)
        TNKFreeMem(mem, rec->table);
    return TNKFreeMem(mem, rec);
}
