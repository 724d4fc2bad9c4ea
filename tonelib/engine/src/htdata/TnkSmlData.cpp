// SML data, its printer correction and the SML data manager.
#include "tnk/TnkSmlData.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>

namespace {

// Full scale of the dot rates: the resource must declare exactly this maximum, and the rates of
// one level may not add up to more.
constexpr int kMaxRate = 4080;
constexpr int kBaseLimit = 0x400000;
// Correction factors are 16.16 fixed point, so this is 1.0. The limits below are 0.5 and 383 *
// 256, about 1.496.
constexpr int kFactorOne = 0x10000;
constexpr int kFactorMin = 0x8000;
constexpr int kFactorMax = 98048;

// Clamps a 64-bit intermediate to the int range instead of letting the conversion wrap.
int Sat(int64_t v)
{
    return static_cast<int>(std::max<int64_t>(INT_MIN, std::min<int64_t>(INT_MAX, v)));
}

// Refuses an empty request, and one whose byte count would not fit the allocator's 32-bit size.
// Callers see null in both cases, as for a failed allocation.
int* AllocInts(_MemoryManageInfo* mem, size_t n)
{
    if (n == 0 || n > UINT32_MAX / sizeof(int))
        return nullptr;
    return static_cast<int*>(TNKAllocMem(mem, static_cast<uint32_t>(n * sizeof(int))));
}

// Eight times the end slope: from the last entry below n - 1 that differs from v[n - 1]; 0 when none.
int64_t EndSlope(const int* v, int n)
{
    // Steps back over a flat run at the end of the table, which would otherwise hide the slope
    // before it.
    int m = n - 2;
    while (m >= 0 && v[m] == v[n - 1])
        --m;
    if (m < 0)
        return 0;
    // Indices below 0 read entry 0, so short tables stay in bounds. The weights cancel out (39 =
    // 32 + 6 + 1): in a 256-entry table rising by 10 per entry the result is (99450 - 80960 -
    // 15060 - 2470) / 12 = 80, eight times 10.
    auto at = [&](int i) { return static_cast<int64_t>(v[std::max(0, i)]); };
    return (39 * static_cast<int64_t>(v[n - 1]) - 32 * at(m - 1) - 6 * at(m - 3) - at(m - 7)) / 12;
}

// Finds the record of a colour code and writes its output order to *order, on success only. A
// colour without a base table counts as not built and gives null.
const _PXCL2SmlCorrectDataEveryColorInfo* CorrectOf(const _PXCL2SmlCorrectDataInfo* c, int code, int* order)
{
    if (!c || !c->cm)
        return nullptr;
    int o = TNKGetOutputColorOrder(c->cm, code);
    if (o < 0 || o >= 12 || !c->color[o].table[0])
        return nullptr;
    *order = o;
    return &c->color[o];
}

// Just the two working tables can be selected. The base table stays out of reach of src and dst,
// so the index searches keep a fixed reference.
int* Selected(const _PXCL2SmlCorrectDataEveryColorInfo& col, int sel)
{
    return sel == TNK_SML_TABLE_2 || sel == TNK_SML_TABLE_3 ? col.table[sel - 1] : nullptr;
}

// Handles a partly built structure. The sml and cm pointers in it are borrowed and are not freed
// here.
void FreeCorrect(_PXCL2SmlCorrectDataInfo* c, _MemoryManageInfo* mem)
{
    for (auto& col : c->color)
        for (int*& t : col.table)
            if (t) {
                TNKFreeMem(mem, t);
                t = nullptr;
            }
    TNKFreeMem(mem, c);
}

_PXCL2SmlCorrectDataInfo* FailCorrect(int detail, _PXCL2SmlCorrectDataInfo* c, _MemoryManageInfo* mem)
{
    if (detail)
        TNKSetErrorInfo(detail);
    FreeCorrect(c, mem);
    return nullptr;
}

// Factors of one colour from the correction ids; 0, or -1 / a detail code on failure.
int IdFactors(const uint8_t* record, const _CrctIdParseInfo& ids, int pos_size, int o, int d,
              const _RateParseInfo* rate, const _ColorManageInfo* cm, int* factors)
{
    const int code = TNKGetOutputColorCode(cm, o);
    for (int k = 0; k < d; ++k) {
        // pos[0] is the number of ids to average, 1 to 4, and the positions follow from pos[1].
        int pos[5];
        TNKGetCorrectOffset(pos, record, o, k, pos_size, cm);
        if (pos[0] <= 0 || pos[0] > 4)
            return -1;
        int64_t sum = 0;
        for (int j = 1; j <= pos[0]; ++j) {
            int id = TNKGetCrctId(&ids, pos[j]);
            if (id < 0)
                return 6851;
            sum += id;
        }
        // The average drops its fraction: ids 3 and 6 give 9 / 2 = 4.
        int v = TNKGetCorrectValue(rate, code, k, static_cast<int>(sum / pos[0]));
        // -1 stands for no correction and becomes 1.0. Other values are limited to the range from
        // 0.5 to kFactorMax.
        factors[k] = v == -1 ? kFactorOne : v <= 0x7FFF ? kFactorMin : std::min(v, kFactorMax);
    }
    return 0;
}

} // namespace

// Gives the fraction bits of a 16-bit table position whose upper bits number the entry: 256
// entries need 8 bits and leave 8, 512 need 9 and leave 7. Above 32768 entries no fraction bit is
// left, and Interpolation and GetSmlIndex then return 0.
int TNKGetSmlIndexShift(int n)
{
    int bits = 0;
    for (unsigned x = n > 1 ? static_cast<unsigned>(n - 1) : 0u; x; x >>= 1)
        ++bits;
    return 16 - bits;
}

// Reads a table at fixed-point position x, the upper part being the entry and the low s bits the
// fraction. With 256 entries, v[1] = 10 and v[2] = 20, x = 384 is entry 1 plus 128/256 and gives
// 10 + ((10 * 128 + 128) >> 8) = 15. A null table or negative x gives 0.
int Interpolation(const int* v, int n, int x)
{
    if (!v || n < 1 || x < 0)
        return 0;
    const int s = TNKGetSmlIndexShift(n);
    if (s <= 0)
        return 0;
    const int64_t i = x >> s, f = x & ((1 << s) - 1);
    if (i < n - 1)
        return Sat(v[i] + (((static_cast<int64_t>(v[i + 1]) - v[i]) * f + (1 << (s - 1))) >> s));
    // From the last entry on the table continues along its end slope. As c is eight times the
    // slope, three extra bits are shifted out: with c = 80, two whole entries add 160 >> 3 = 20.
    const int64_t c = EndSlope(v, n);
    return Sat(v[n - 1] + (((i - (n - 1)) * c) >> 3) + ((f * c) >> (s + 3)));
}

// Inverse of Interpolation: finds the position at which a non-decreasing table reaches amount a.
// The hint is the entry where the search starts, so callers walking a rising table pass the
// previous result and avoid searching from the beginning.
int GetSmlIndex(const int* v, int n, int a, int hint)
{
    if (!v || n < 1)
        return 0;
    const int s = TNKGetSmlIndexShift(n);
    if (s <= 0)
        return 0;
    if (hint <= 0 && a <= v[0])
        return 0;
    int i = std::max(0, std::min(hint, n - 1));
    // Positions past the table are produced only when the hint already names the last entry. From
    // a lower hint, an amount above the table stops at (n - 1) << s.
    if (i == n - 1 && hint >= n - 1 && a >= v[n - 1]) {
        const int64_t c = EndSlope(v, n);
        // A table without a rising end cannot be extended, and c is the divisor below.
        if (c <= 0)
            return (n - 1) << s;
        // Both e and c carry the factor 8, so it cancels out. With 256 entries and c = 80, an
        // excess of 25 gives e = 200: two whole entries and a remainder of 40, which becomes (40
        // << 8) / 80 = 128, half an entry.
        const int64_t e = 8 * (static_cast<int64_t>(a) - v[n - 1]);
        const int64_t whole = n - 1 + e / c;
        return Sat(std::min<int64_t>(whole, INT_MAX >> s) * (int64_t{1} << s) + ((e % c) << s) / c);
    }
    // Both scans stop at the entry i with v[i - 1] < a <= v[i]. This keeps the divisor below
    // positive, and on a flat run it picks the lowest entry.
    if (v[i] < a) {
        while (i < n && v[i] < a)
            ++i;
        if (i >= n)
            return (n - 1) << s;
    } else {
        while (i > 0 && v[i - 1] >= a)
            --i;
        if (i == 0)
            return 0;
    }
    // Measured back from entry i: for a = 15 between v[1] = 10 and v[2] = 20 it is 512 - 1280 / 10
    // = 384, the position that Interpolation turns back into 15.
    const int64_t num = (static_cast<int64_t>(v[i]) - a) << s;
    return Sat((static_cast<int64_t>(i) << s) - num / (static_cast<int64_t>(v[i]) - v[i - 1]));
}

// Computes a level's ink amount as the sum of weight * rate * factor over its dots; out needs
// grad_num entries. Factors lose their low 8 bits, so 1.0 becomes 256: weight 2 and rate 100 give
// (51200 + 128) >> 8 = 200, and a factor of 0.5 gives 100.
int MakeInkWeightTable(const _PXCL2SmlDataEveryColorInfo* rec, const int* factors, int* out)
{
    if (!rec || !rec->rate || !factors || !out)
        return 1;
    for (int l = 0; l < rec->grad_num; ++l) {
        int64_t sum = 0;
        for (int k = 0; k < rec->dot_num; ++k)
            sum +=
                static_cast<int64_t>(rec->weight[k]) * rec->rate[l * rec->dot_num + k] * (factors[k] / 256);
        out[l] = Sat((sum + 128) >> 8);
    }
    return 0;
}

// Frees the rates but not the record, which may be a local variable or part of a larger structure.
// Clearing the pointer makes a second call harmless.
void TNKFreePXCL2SmlDataEveryColor(_PXCL2SmlDataEveryColorInfo* rec, _MemoryManageInfo* mem)
{
    if (rec && rec->rate) {
        TNKFreeMem(mem, rec->rate);
        rec->rate = nullptr;
    }
}

// Loads and validates the dot rates of the output colours. A problem sets either a detail code or
// ok = false, and both lead to one exit that frees the partial data. A positive expected_g fixes
// the level count; otherwise the first colour decides it.
_PXCL2SmlDataInfo* TNKCreatePXCL2SmlData(const _SmlResParseInfo* parser, int expected_g,
                                         const _ColorManageInfo* cm, _MemoryManageInfo* mem)
{
    const int count = TNKGetOutputColorNum(cm);
    if (!parser || count < 1 || count > 12)
        return nullptr;
    auto* sml = static_cast<_PXCL2SmlDataInfo*>(TNKAllocMem(mem, sizeof(_PXCL2SmlDataInfo)));
    if (!sml)
        return nullptr;
    sml->color_num = count;
    int detail = 0, a0 = -1, b0 = -1;
    bool ok = true;
    for (int o = 0; o < count && ok; ++o) {
        _PXCL2SmlDataEveryColorInfo& c = sml->color[o];
        const int code = TNKGetOutputColorCode(cm, o);
        const int g = TNKGetSmlGradNum(parser, code);
        if (g <= 0) {
            detail = 6751;
            break;
        }
        if (expected_g > 0 && g != expected_g) {
            detail = 6752;
            break;
        }
        // From here on the remaining colours must have the first colour's level count, which the
        // correction tables depend on.
        expected_g = g;
        if (TNKGetSmlMaxValue(parser, code) != kMaxRate) {
            detail = 6753;
            break;
        }
        const int d = TNKGetSmlDotNum(parser, code);
        // Six is the size of the per-dot arrays, and the count must also agree with the colour
        // manager.
        if (d <= 0 || d > 6 || d != TNKGetOutputDotNum(cm, o)) {
            detail = 6754;
            break;
        }
        c.grad_num = g;
        c.dot_num = d;
        for (int k = 0; k < d; ++k) {
            c.weight[k] = TNKGetSmlDotWeight(parser, code, k);
            // Dot weights must not decrease from one dot to the next.
            if (k > 0 && c.weight[k] < c.weight[k - 1])
                detail = 6755;
        }
        if (detail)
            break;
        // Rates are stored level by level, with dot k of level l at l * d + k: with three dots,
        // dot 1 of level 2 is entry 7.
        c.rate = AllocInts(mem, static_cast<size_t>(g) * d);
        if (!c.rate) {
            ok = false;
            break;
        }
        for (int l = 0; l < g && ok; ++l) {
            int sum = 0;
            for (int k = 0; k < d; ++k) {
                int r = TNKGetSmlGenerateRate(parser, code, k, l);
                if (r < 0) {
                    ok = false;
                    break;
                }
                // A dot of weight 0 adds nothing to the ink amount, so a nonzero rate for it is
                // rejected.
                if (c.weight[k] == 0 && r != 0)
                    detail = 6756;
                c.rate[l * d + k] = r;
                sum += r;
            }
            ok = ok && sum <= kMaxRate;
        }
        if (detail)
            break;
        const int a = TNKGetSmlDoubleGamma0(parser, code), b = TNKGetSmlDoubleGamma255(parser, code);
        // -1 signals that a double-gamma value could not be read. The first colour's pair is kept,
        // and the other colours must repeat it.
        if (a == -1 || b == -1)
            ok = false;
        else if (o == 0) {
            a0 = a;
            b0 = b;
        } else if (a != a0 || b != b0)
            detail = 6758;
    }
    if (detail || !ok) {
        if (detail)
            TNKSetErrorInfo(detail);
        TNKDeletePXCL2SmlData(sml, mem);
        return nullptr;
    }
    return sml;
}

int TNKDeletePXCL2SmlData(_PXCL2SmlDataInfo* sml, _MemoryManageInfo* mem)
{
    if (!sml) {
        TNKSetErrorInfo(6701);
        return 6701;
    }
    for (auto& c : sml->color)
        TNKFreePXCL2SmlDataEveryColor(&c, mem);
    return TNKFreeMem(mem, sml);
}

// Returns 0 when level counts, dot counts and weights agree; the rates themselves may differ. The
// comparison covers the unused colour slots too.
int TNKCheckCoordinationPXCL2Sml(const _PXCL2SmlDataInfo* a, const _PXCL2SmlDataInfo* b)
{
    if (!a || !b)
        return 1;
    for (int o = 0; o < 12; ++o) {
        const auto &x = a->color[o], &y = b->color[o];
        if (x.grad_num != y.grad_num || x.dot_num != y.dot_num ||
            std::memcmp(x.weight, y.weight, sizeof x.weight) != 0)
            return 1;
    }
    return 0;
}

// Makes a copy with a rate buffer of its own, which the caller releases with
// TNKFreePXCL2SmlDataEveryColor. Anything already in out is overwritten without being freed.
int TNKCopyPXCL2SmlDataEveryColor(const _PXCL2SmlDataInfo* sml, _PXCL2SmlDataEveryColorInfo* out, int colour,
                                  _MemoryManageInfo* mem)
{
    if (!sml || !out || colour < 0 || colour >= 12 || !sml->color[colour].rate)
        return 1;
    const auto& c = sml->color[colour];
    *out = c;
    // After the structure copy out->rate still points at the source's buffer. Replacing it at
    // once, even with null on failure, keeps a later free of the copy from hitting the source.
    out->rate = AllocInts(mem, static_cast<size_t>(c.grad_num) * c.dot_num);
    if (!out->rate)
        return 1;
    std::memcpy(out->rate, c.rate, sizeof(int) * c.grad_num * c.dot_num);
    return 0;
}

int TNKSplitPXCL2SmlDataEveryColor(_PXCL2SmlDataEveryColorInfo* rec, int flag)
{
    if (!rec || !rec->rate || rec->dot_num > 6)
        return 1;
    const int d = rec->dot_num;
    if (d <= 3)
        return 0;
    // Rows close up from d to 3 entries inside the same buffer. Levels must run upwards: row l is
    // written from l * 3 and ends before row l + 1 of the old layout, so the rows still to be read
    // stay intact.
    for (int l = 0; l < rec->grad_num; ++l) {
        int kept[3] = {0, 0, 0};
        for (int j = 0; j < 3; ++j) {
            int k = flag == 1 ? j : 3 + j;
            kept[j] = k < d ? rec->rate[l * d + k] : 0;
        }
        for (int j = 0; j < 3; ++j)
            rec->rate[l * 3 + j] = kept[j];
    }
    if (flag == 1)
        for (int j = 0; j < 3; ++j)
            rec->weight[j] = rec->weight[3 + j];
    for (int j = 3; j < 6; ++j)
        rec->weight[j] = 0;
    rec->dot_num = 3;
    return 0;
}

// Turns the rates into running sums from the last dot back to the first: 10, 20, 30 become 60, 50,
// 30. The inner loop must go downwards to use sums already made, and a second call would add them
// up again.
int TNKAddRatePXCL2SmlDataEveryColor(_PXCL2SmlDataEveryColorInfo* rec)
{
    if (!rec || !rec->rate)
        return 1;
    const int d = rec->dot_num;
    for (int l = 0; l < rec->grad_num; ++l)
        for (int k = d - 2; k >= 0; --k)
            rec->rate[l * d + k] += rec->rate[l * d + k + 1];
    return 0;
}

// Returns 0 when two colours have the same shape and identical rates. Two colours without rates
// also count as the same.
int TNKCheckSamePXCL2SmlDataEveryColor(const _PXCL2SmlDataInfo* sml, int a, int b)
{
    if (!sml || a < 0 || b < 0 || a >= 12 || b >= 12)
        return 1;
    const auto &x = sml->color[a], &y = sml->color[b];
    if (x.dot_num != y.dot_num || x.grad_num != y.grad_num ||
        std::memcmp(x.weight, y.weight, sizeof x.weight) != 0)
        return 1;
    if (!x.rate || !y.rate)
        return x.rate == y.rate ? 0 : 1;
    return std::memcmp(x.rate, y.rate, sizeof(int) * x.grad_num * x.dot_num) == 0 ? 0 : 1;
}

// Copies into the buffer that the target already has, so both records must agree in levels, dots
// and weights beforehand.
int TNKCopyPXCL2SmlDotRate(const _PXCL2SmlDataEveryColorInfo* from, _PXCL2SmlDataEveryColorInfo* to)
{
    if (!from || !to || !from->rate || !to->rate || from->grad_num != to->grad_num ||
        from->dot_num != to->dot_num || std::memcmp(from->weight, to->weight, sizeof from->weight) != 0)
        return 1;
    std::memcpy(to->rate, from->rate, sizeof(int) * from->grad_num * from->dot_num);
    return 0;
}

// Restores a colour's original dot count and weights, for example after a split. Rates and level
// count stay untouched, so the rates have to be refilled for the restored layout.
int TNKResetPXCL2SmlDot(const _PXCL2SmlDataInfo* sml, _PXCL2SmlDataEveryColorInfo* rec, int colour)
{
    if (!sml || !rec || colour < 0 || colour >= 12)
        return 1;
    rec->dot_num = sml->color[colour].dot_num;
    std::memcpy(rec->weight, sml->color[colour].weight, sizeof rec->weight);
    return 0;
}

// Builds three tables for a colour: the base amounts, a corrected working table and a second
// working table that is left unfilled. Calibration data takes precedence over the printer's
// correction ids, and with neither the corrected table equals the base. The structure keeps
// pointers to sml and cm without owning them, so they must stay valid while it is used.
_PXCL2SmlCorrectDataInfo* TNKCreatePXCL2SmlCorrectData(
    const _PXCL2SmlDataInfo* sml, const _TnkByteBlock* calib, const _TnkByteBlock* printer_id,
    const _CfgResParseInfo* cfg, const char* micro, const char* ink_set, int output_type, int bit_per_color,
    TNK_STRNCMP_FUNC strncmpf, const _RateParseInfo* rate, const _ColorManageInfo* cm, _MemoryManageInfo* mem)
{
    if (!sml || !cm || sml->color_num < 1 || sml->color_num > 12)
        return nullptr;
    auto* c = static_cast<_PXCL2SmlCorrectDataInfo*>(TNKAllocMem(mem, sizeof(_PXCL2SmlCorrectDataInfo)));
    if (!c)
        return nullptr;
    const int g = sml->color[0].grad_num;
    c->grad_num = g;
    c->sml = sml;
    c->cm = cm;
    int ones[6];
    std::fill(ones, ones + 6, kFactorOne);
    for (int o = 0; o < sml->color_num; ++o) {
        auto& col = c->color[o];
        if (sml->color[o].grad_num != g)
            return FailCorrect(0, c, mem);
        for (int t = 0; t < 3; ++t)
            if (!(col.table[t] = AllocInts(mem, static_cast<size_t>(g))))
                return FailCorrect(0, c, mem);
        MakeInkWeightTable(&sml->color[o], ones, col.table[0]);
        std::memcpy(col.table[1], col.table[0], sizeof(int) * g);
        // With source and target equal, a duty correction works in place on this table until
        // TNKPrepareFinalWeightTable separates the two.
        col.src = col.dst = TNK_SML_TABLE_2;
        // GetSmlIndex searches the base table later and needs it non-decreasing. Bit 0 records a
        // falling step and bit 1 an amount of 0x400000 or more; either one rejects the data once
        // the colours are done.
        for (int l = 0; l < g; ++l) {
            if (l > 0 && col.table[0][l] < col.table[0][l - 1])
                c->check_flags |= 1;
            if (col.table[0][l] >= kBaseLimit)
                c->check_flags |= 2;
        }
    }
    if (c->check_flags)
        return FailCorrect(6852, c, mem);

    if (calib && calib->data) {
        _ClbTblParseInfo clb = TNKCreateClbTblParser(calib->data, calib->size);
        if (!clb.block)
            return FailCorrect(0, c, mem);
        for (int o = 0; o < sml->color_num; ++o) {
            const uint8_t* t = TNKSearchCalibTable(&clb, TNKGetOutputColorCode(cm, o));
            auto& col = c->color[o];
            // A colour without a calibration entry keeps its base amounts.
            if (!t)
                continue;
            // Calibration data has 256 entries holding positions in the base table. For 512 levels
            // they are doubled: level 4 uses entry 2 alone, level 5 the mean of entries 2 and 3. A
            // level count other than 256 or 512 keeps the base amounts.
            if (g == 512) {
                for (int k = 0; k < 511; ++k) {
                    int64_t u = TNKGetCalibData(t, k / 2), v = TNKGetCalibData(t, (k + 1) / 2);
                    col.table[1][k] = Interpolation(col.table[0], 512, static_cast<int>((u + v) / 2));
                }
                // Level 511 would need entry 256, one past the end, so it repeats level 510.
                col.table[1][511] = col.table[1][510];
            } else if (g == 256) {
                for (int k = 0; k < 256; ++k)
                    col.table[1][k] = Interpolation(col.table[0], 256, TNKGetCalibData(t, k));
            }
        }
    } else if (printer_id && printer_id->data && cfg && rate) {
        const uint8_t* record =
            TNKSearchCorrectMode(cfg, output_type, bit_per_color, micro, ink_set, strncmpf);
        // No correction record for this mode is not an error; the uncorrected table stays in use.
        if (record) {
            _CrctIdParseInfo ids = TNKCreateCrctIdParser(printer_id->data, printer_id->size);
            if (ids.id_num <= 0)
                return FailCorrect(0, c, mem);
            const int pos_size = TNKGetIdPosSize(cfg);
            if (ids.id_num > 254 && pos_size == 1)
                return FailCorrect(6857, c, mem);
            if (!TNKIsCrctIdAllZero(&ids))
                for (int o = 0; o < sml->color_num; ++o) {
                    const int d = sml->color[o].dot_num;
                    int factors[6];
                    std::fill(factors, factors + 6, kFactorOne);
                    if (d < 1 || d > 6)
                        return FailCorrect(0, c, mem);
                    int rc = IdFactors(record, ids, pos_size, o, d, rate, cm, factors);
                    // Positive results are detail codes to report, while -1 fails without setting
                    // one.
                    if (rc)
                        return FailCorrect(rc > 0 ? rc : 0, c, mem);
                    MakeInkWeightTable(&sml->color[o], factors, c->color[o].table[1]);
                }
        }
    }
    return c;
}

int TNKDeletePXCL2SmlCorrectData(_PXCL2SmlCorrectDataInfo* c, _MemoryManageInfo* mem)
{
    if (!c) {
        TNKSetErrorInfo(6801);
        return 6801;
    }
    FreeCorrect(c, mem);
    return 0;
}

// Scales the colours' amounts by duties in units of 1/1024 and saves the result as the new source,
// so later corrections build on it. For a duty of 1100 and an amount of 1000: 4 * 1000 + ((76 *
// 1000) >> 8) + 2 = 4298, and 4298 >> 2 = 1074. Calling it twice applies the duty twice.
int TNKControlInkWeightPXCL2SmlByRate(_PXCL2SmlCorrectDataInfo* c, const int* duty)
{
    if (!c || !duty || !c->sml)
        return 1;
    for (int o = 0; o < c->sml->color_num; ++o) {
        auto& col = c->color[o];
        int *src = Selected(col, col.src), *dst = Selected(col, col.dst);
        if (!src || !dst)
            return 1;
        const int64_t v = static_cast<uint32_t>(duty[o]);
        for (int l = 0; l < c->grad_num; ++l)
            dst[l] = Sat(((v >> 8) * src[l] + (((v & 0xFF) * src[l]) >> 8) + 2) >> 2);
        col.src = col.dst;
    }
    return 0;
}

// Corrects one colour through a 256-entry curve that maps positions to positions. An amount is
// located in the base table, its position goes through the curve, and the base table turns the new
// position back into an amount. Entry l is read before it is written, so source and target may be
// the same table.
int TNKControlInkWeightPXCL2SmlByIndex(_PXCL2SmlCorrectDataInfo* c, const int* curve, int code)
{
    int o = 0;
    const auto* cc = CorrectOf(c, code, &o);
    if (!cc || !curve)
        return 1;
    auto& col = c->color[o];
    int *src = Selected(col, col.src), *dst = Selected(col, col.dst);
    if (!src || !dst)
        return 1;
    const int g = c->grad_num, s = TNKGetSmlIndexShift(g);
    int hint = 0;
    for (int l = 0; l < g; ++l) {
        int x = GetSmlIndex(col.table[0], g, src[l], hint);
        dst[l] = Interpolation(col.table[0], g, Interpolation(curve, 256, x));
        // Amounts normally rise with the level, so the entry just found is a good start for the
        // next search.
        hint = x >> s;
    }
    col.src = col.dst;
    return 0;
}

// Makes the duty-corrected table the source and the other working table the target for the
// colours. Since the source is not overwritten, this can be repeated before each new correction
// without the earlier one adding up.
int TNKPrepareFinalWeightTable(_PXCL2SmlCorrectDataInfo* c)
{
    if (!c)
        return 1;
    for (auto& col : c->color) {
        col.src = TNK_SML_TABLE_2;
        col.dst = TNK_SML_TABLE_3;
    }
    return 0;
}

// Accepts a colour only in the state left by TNKPrepareFinalWeightTable. Success moves the source
// to the third table, so a second call for the same colour returns 1 until the tables are prepared
// again.
int TNKSetBrsExcutedInkWeight(_PXCL2SmlCorrectDataInfo* c, const int* curve, int code)
{
    int o = 0;
    const auto* cc = CorrectOf(c, code, &o);
    if (!cc || cc->src != TNK_SML_TABLE_2 || cc->dst != TNK_SML_TABLE_3)
        return 1;
    return TNKControlInkWeightPXCL2SmlByIndex(c, curve, code);
}

// Fills 256 positions that tell where the corrected amounts lie in the base table. With 512 levels
// the step is 2, so every second level is sampled.
int TNKGetSmlIndexTable(int* out, const _PXCL2SmlCorrectDataInfo* c, int code)
{
    int o = 0;
    const auto* col = CorrectOf(c, code, &o);
    const int* src = col ? Selected(*col, col->src) : nullptr;
    if (!out || !src)
        return 1;
    const int g = c->grad_num, s = TNKGetSmlIndexShift(g), step = g / 256;
    int hint = 0;
    for (int i = 0; i < 256; ++i) {
        int x = GetSmlIndex(col->table[0], g, src[i * step], hint);
        out[i] = (x >> s) >= 255 ? 255 << s : x;
        hint = x >> s;
    }
    return 0;
}

// Builds the corrected dot rates of one colour: a level's corrected amount is located in the base
// table and the original rates are interpolated there. out needs room for grad_num * dot_num
// values.
int TNKGetSmlTable(int* out, const _PXCL2SmlCorrectDataInfo* c, int code)
{
    int o = 0;
    const auto* col = CorrectOf(c, code, &o);
    const int* src = col ? Selected(*col, col->src) : nullptr;
    if (!out || !src || !c->sml)
        return 1;
    const auto& rec = c->sml->color[o];
    const int g = c->grad_num, d = rec.dot_num, s = TNKGetSmlIndexShift(g);
    if (!rec.rate || rec.grad_num != g)
        return 1;
    int hint = 0;
    for (int l = 0; l < g; ++l) {
        // Limited to the last level, so that rates are not extrapolated past the full dot pattern.
        int x = std::min(GetSmlIndex(col->table[0], g, src[l], hint), (g - 1) << s);
        const int e = x >> s, f = x & ((1 << s) - 1);
        hint = e;
        for (int k = 0; k < d; ++k)
            out[l * d + k] =
                e < g - 1 ? static_cast<int>(((int64_t{1} << (s - 1)) +
                                              static_cast<int64_t>((1 << s) - f) * rec.rate[e * d + k] +
                                              static_cast<int64_t>(f) * rec.rate[(e + 1) * d + k]) >>
                                             s)
                          : rec.rate[(g - 1) * d + k];
    }
    return 0;
}

// Returns 0 for usable duties, and also for a null pointer, which means there are none to check.
// The unsigned comparison rejects negative values too, and the limit of 4096 is four times the
// neutral 1024.
int TNKCheckMDFParam(const int* duty, const _ColorManageInfo* cm)
{
    if (!duty)
        return 0;
    const int n = TNKGetOutputColorNum(cm);
    if (n < 1 || n > 12)
        return 1;
    for (int i = 0; i < n; ++i)
        if (static_cast<uint32_t>(duty[i]) > 4096)
            return 1;
    return 0;
}

int TNK8CheckPXCL2SmlMDFParam(const int* duty, const _ColorManageInfo* cm)
{
    return TNKCheckMDFParam(duty, cm);
}

// Allocates the MCTP rate tables; their rates are filled later by the merge and expand functions.
// Without a LUT a table covers 65535 amounts, so six dots take 393210 ints.
_PXCL2SmlMCTPDataInfo* TNKCreatePXCL2SmlMCTPData(const _PXCL2SmlDataInfo* sml, int lut_flag,
                                                 _MemoryManageInfo* mem)
{
    if (!sml)
        return nullptr;
    auto* m = static_cast<_PXCL2SmlMCTPDataInfo*>(TNKAllocMem(mem, sizeof(_PXCL2SmlMCTPDataInfo)));
    if (!m)
        return nullptr;
    m->color_num = sml->color_num;
    // In LUT mode the buffer has 512 rows even when grad_num is 256, which leaves
    // TNKPXCL2SmlMCTPExpandDotRate room to double the levels.
    const int levels = lut_flag ? 512 : 65535;
    for (int o = 0; o < sml->color_num; ++o) {
        auto& c = m->color[o];
        c.dot_num = sml->color[o].dot_num;
        std::memcpy(c.weight, sml->color[o].weight, sizeof c.weight);
        c.grad_num = lut_flag ? sml->color[o].grad_num : 65535;
        // At least one dot is requested because AllocInts refuses a size of 0.
        if (!(c.rate = AllocInts(mem, static_cast<size_t>(levels) * std::max(1, c.dot_num)))) {
            TNKDeletePXCL2SmlMCTPData(m, mem);
            return nullptr;
        }
    }
    return m;
}

int TNKDeletePXCL2SmlMCTPData(_PXCL2SmlMCTPDataInfo* m, _MemoryManageInfo* mem)
{
    if (!m)
        return 1;
    for (auto& c : m->color)
        TNKFreePXCL2SmlDataEveryColor(&c, mem);
    return TNKFreeMem(mem, m);
}

// Gives level i of the MCTP table the rates that rec has at amount rows[i * step + index]. The
// high byte of an amount is the level and the low byte the fraction to the next one.
int TNKGetPXCL2SmlMCTPMergeLut(const _PXCL2SmlDataEveryColorInfo* rec, int colour, const uint16_t* rows,
                               int index, int step, _PXCL2SmlMCTPDataInfo* mctp)
{
    if (!rec || !rec->rate || !rows || !mctp || colour < 0 || colour >= 12 || !mctp->color[colour].rate ||
        step < 1 || index < 0 || index >= step)
        return 1;
    auto& out = mctp->color[colour];
    const int g = rec->grad_num, d = rec->dot_num;
    if (g > 512 || d > out.dot_num)
        return 1;
    for (int i = 0; i < g; ++i) {
        const int v = rows[static_cast<size_t>(i) * step + index], e = v >> 8, f = v & 0xFF;
        for (int k = 0; k < d; ++k) {
            // Amounts at or past the last level take its rates, as there is no next row to blend
            // with.
            if (e < g - 1) {
                int diff = (rec->rate[(e + 1) * d + k] - rec->rate[e * d + k]) * f;
                // Rounds halves away from zero, so rising and falling rates are treated alike:
                // from 40 to 50 with f = 64 the step is (640 + 128) / 256 = 3, and from 50 to 40
                // it is -3.
                int r = diff >= 0 ? (diff + 128) / 256 : -((-diff + 128) / 256);
                out.rate[i * d + k] = rec->rate[e * d + k] + r;
            } else
                out.rate[i * d + k] = rec->rate[(g - 1) * d + k];
        }
    }
    out.grad_num = g;
    out.dot_num = d;
    std::memcpy(out.weight, rec->weight, sizeof out.weight);
    return 0;
}

// Spreads a colour's levels over 16-bit amounts, where amount 256 * e + j lies j/256 of the way
// from level e to e + 1.
int TNKGetPXCL2SmlMCTPExpand(const _PXCL2SmlDataEveryColorInfo* rec, int colour, _PXCL2SmlMCTPDataInfo* mctp)
{
    if (!rec || !rec->rate || !mctp || colour < 0 || colour >= 12 || !mctp->color[colour].rate)
        return 1;
    auto& out = mctp->color[colour];
    const int g = rec->grad_num, d = rec->dot_num;
    // Only a table made for 16-bit amounts (65535 levels) has room for the expansion.
    if (g < 1 || 256 * (g - 1) > 65534 || d > out.dot_num || out.grad_num != 65535)
        return 1;
    for (int e = 0; e + 1 < g; ++e)
        for (int j = 0; j < 256; ++j)
            for (int k = 0; k < d; ++k) {
                int diff = rec->rate[(e + 1) * d + k] - rec->rate[e * d + k];
                out.rate[(256 * e + j) * d + k] =
                    rec->rate[e * d + k] + (diff >= 0 ? (diff * j + 128) / 256 : (diff * j - 128) / 256);
            }
    // The amounts from the last level's on take its rates: a full 16-bit amount prints full.
    const int last = 256 * (g - 1);
    for (int k = 0; k < d; ++k)
        out.rate[last * d + k] = last > 0 ? out.rate[(last - 1) * d + k] : rec->rate[k];
    // With 256 levels last is 65280, so rows 65281 to 65534 repeat that row.
    for (int x = last + 1; x < 65535; ++x)
        for (int k = 0; k < d; ++k)
            out.rate[x * d + k] = out.rate[last * d + k];
    out.grad_num = 65535;
    return 0;
}

// Brings the MCTP tables to 512 levels. Inputs with 512 or more levels are copied, and 256 levels
// are doubled, with a level going to an even row and its mean with the next level to the odd row.
// Other combinations return 1.
int TNKPXCL2SmlMCTPExpandDotRate(const _PXCL2SmlDataInfo* sml, _PXCL2SmlMCTPDataInfo* mctp)
{
    if (!sml || !mctp)
        return 1;
    for (int o = 0; o < sml->color_num; ++o) {
        const auto& in = sml->color[o];
        auto& out = mctp->color[o];
        const int d = in.dot_num;
        if (!in.rate || !out.rate || d > out.dot_num)
            return 1;
        if (out.grad_num == 512 && in.grad_num >= 512) {
            std::memcpy(out.rate, in.rate, sizeof(int) * 512 * d);
        } else if (out.grad_num == 256 || (out.grad_num == 512 && in.grad_num == 256)) {
            if (in.grad_num != 256)
                return 1;
            for (int m = 0; m < 256; ++m) {
                const int next = std::min(m + 1, 255);
                int sumM = 0, sumAvg = 0;
                for (int k = 0; k < d; ++k) {
                    out.rate[(2 * m) * d + k] = in.rate[m * d + k];
                    out.rate[(2 * m + 1) * d + k] = (in.rate[m * d + k] + in.rate[next * d + k]) >> 1;
                    sumM += in.rate[m * d + k];
                    sumAvg += out.rate[(2 * m + 1) * d + k];
                }
                // Halving drops fractions, so the odd row can total one less than the level before
                // it. Rates 3, 4 followed by 4, 3 give the mean 3, 3, a total of 6 instead of 7,
                // and the odd row then repeats 3, 4.
                if (sumM == sumAvg + 1)
                    for (int k = 0; k < d; ++k)
                        out.rate[(2 * m + 1) * d + k] = in.rate[m * d + k];
            }
            for (int k = 0; k < d; ++k)
                out.rate[510 * d + k] = out.rate[511 * d + k] = in.rate[255 * d + k];
        } else
            return 1;
        out.grad_num = 512;
    }
    return 0;
}

// Reports through both the return value and *result. Null with 0 means the resource has no data
// for this intent and kind, which callers may accept; null with 6601 is a failure. The code is set
// first, so the early returns already carry it.
_PXCL2SmlDataMgrInfo* TNKCreatePXCL2SmlDataMgr(const _ResourceReadInfo* rc, int intent, int kind,
                                               int expected_g, int lut_flag, const _TNK_HALFTONE_INFO* ht,
                                               const _TnkByteBlock* calib, const _TnkByteBlock* printer_id,
                                               const _ColorManageInfo* cm, _MemoryManageInfo* mem,
                                               int* result)
{
    if (result)
        *result = 6601;
    if (!rc || !ht || !result)
        return nullptr;
    const _SmlResParseInfo* parser = TNKGetSmlParser(rc, intent, kind);
    if (!parser) {
        *result = 0;
        return nullptr;
    }
    if (expected_g == -1)
        return nullptr;
    auto* m = static_cast<_PXCL2SmlDataMgrInfo*>(TNKAllocMem(mem, sizeof(_PXCL2SmlDataMgrInfo)));
    if (!m)
        return nullptr;
    m->sml = TNKCreatePXCL2SmlData(parser, expected_g, cm, mem);
    // MCTP tables exist only for intent type 7; otherwise the member stays null and the MCTP
    // functions return 1.
    if (m->sml && ht->intent_type == 7)
        m->mctp = TNKCreatePXCL2SmlMCTPData(m->sml, lut_flag, mem);
    if (m->sml && (ht->intent_type != 7 || m->mctp))
        m->correct = TNKCreatePXCL2SmlCorrectData(m->sml, calib, printer_id, TNKGetCfgRateParser(rc, intent),
                                                  TNKGetMicroStr(rc, intent), TNKGetInkSetStr(rc, intent),
                                                  ht->output_type, ht->bit_per_color, rc->strncmpf,
                                                  TNKGetRateParser(rc, intent), cm, mem);
    // The correction data is built last and only when its prerequisites exist, so this one test
    // covers a failure of any earlier part.
    if (!m->correct) {
        TNKDeletePXCL2SmlDataMgr(m, mem);
        return nullptr;
    }
    *result = 0;
    return m;
}

// Releases the parts a manager has, including one that is half built. The correction data goes
// first because it points into the SML data.
int TNKDeletePXCL2SmlDataMgr(_PXCL2SmlDataMgrInfo* m, _MemoryManageInfo* mem)
{
    if (!m) {
        TNKSetErrorInfo(6611);
        return 6611;
    }
    if (m->correct)
        TNKDeletePXCL2SmlCorrectData(m->correct, mem);
    if (m->sml)
        TNKDeletePXCL2SmlData(m->sml, mem);
    if (m->mctp)
        TNKDeletePXCL2SmlMCTPData(m->mctp, mem);
    return TNKFreeMem(mem, m);
}

// Meant to run before TNKPrepareEveryLineCorrection, while the source and target tables are still
// the same: the duty then ends up in the table from which the later corrections start.
int TNKExecMultyDutyFactor(_PXCL2SmlDataMgrInfo* m, const int* duty)
{
    return m ? TNKControlInkWeightPXCL2SmlByRate(m->correct, duty) : 1;
}

int TNKExecBrs(_PXCL2SmlDataMgrInfo* m, const int* curve, int code)
{
    return m ? TNKSetBrsExcutedInkWeight(m->correct, curve, code) : 1;
}

int TNKGetSDMSmlIndexTable(int* out, const _PXCL2SmlDataMgrInfo* m, int code)
{
    return m ? TNKGetSmlIndexTable(out, m->correct, code) : 1;
}

int TNKGetSDMSmlTable(int* out, const _PXCL2SmlDataMgrInfo* m, int code)
{
    return m ? TNKGetSmlTable(out, m->correct, code) : 1;
}

// Has to precede TNKExecBrs, which refuses a colour whose tables are not in the prepared state.
int TNKPrepareEveryLineCorrection(_PXCL2SmlDataMgrInfo* m)
{
    return m ? TNKPrepareFinalWeightTable(m->correct) : 1;
}

// A missing manager on either side counts as a mismatch.
int TNKCheckSDMCoordinationSml(const _PXCL2SmlDataMgrInfo* a, const _PXCL2SmlDataMgrInfo* b)
{
    return a && b ? TNKCheckCoordinationPXCL2Sml(a->sml, b->sml) : 1;
}

const _PXCL2SmlDataInfo* TNKGetSDMOrgSmlTable(const _PXCL2SmlDataMgrInfo* m)
{
    return m ? m->sml : nullptr;
}

const _PXCL2SmlMCTPDataInfo* TNKGetSDMOrgMCTPSmlTable(const _PXCL2SmlDataMgrInfo* m)
{
    return m ? m->mctp : nullptr;
}

int TNKCopySDMSmlDataEveryColor(const _PXCL2SmlDataMgrInfo* m, _PXCL2SmlDataEveryColorInfo* out, int colour,
                                _MemoryManageInfo* mem)
{
    return m ? TNKCopyPXCL2SmlDataEveryColor(m->sml, out, colour, mem) : 1;
}

// The caller owns the copied rates and frees them with TNKFreePXCL2SmlDataEveryColor. A table for
// 16-bit amounts has 65535 levels, so the copy can be large.
int TNKCopySDMSmlMCTPDataEveryColor(const _PXCL2SmlDataMgrInfo* m, _PXCL2SmlDataEveryColorInfo* out,
                                    int colour, _MemoryManageInfo* mem)
{
    if (!m || !m->mctp || !out || colour < 0 || colour >= 12 || !m->mctp->color[colour].rate)
        return 1;
    const auto& c = m->mctp->color[colour];
    *out = c;
    out->rate = AllocInts(mem, static_cast<size_t>(c.grad_num) * c.dot_num);
    if (!out->rate)
        return 1;
    std::memcpy(out->rate, c.rate, sizeof(int) * static_cast<size_t>(c.grad_num) * c.dot_num);
    return 0;
}

int TNKMergeLutInSml(const _PXCL2SmlDataMgrInfo* m, const _PXCL2SmlDataEveryColorInfo* rec, const int* table,
                     int tones, int colour, int step, int index)
{
    // The tone table must have at least as many rows as the record has levels, because one row is
    // read for each level.
    if (!m || !m->mctp || !table || tones < 1 || step < 1 || !rec || tones < rec->grad_num || index < 0 ||
        index >= step)
        return 1;
    // The merge reads the colour's column of the first grad_num rows; the tone table's amounts are
    // 16-bit: level x 256 plus a fraction.
    uint16_t column[512];
    const int rows = std::max(0, rec->grad_num);
    if (rows > static_cast<int>(std::size(column)))
        return 1;
    for (int i = 0; i < rows; ++i)
        column[i] = static_cast<uint16_t>(
            std::min(0xFFFF, std::max(0, table[static_cast<size_t>(i) * step + index])));
    // The column is already extracted, so the merge sees a table with a step of 1 and index 0.
    return TNKGetPXCL2SmlMCTPMergeLut(rec, colour, column, 0, 1, m->mctp);
}

int TNKExpandMCTPDrtSml(const _PXCL2SmlDataMgrInfo* m, const _PXCL2SmlDataEveryColorInfo* rec, int colour)
{
    return m ? TNKGetPXCL2SmlMCTPExpand(rec, colour, m->mctp) : 1;
}

int TNKResetPXCL2SmlMgrDot(const _PXCL2SmlDataMgrInfo* m, _PXCL2SmlDataEveryColorInfo* rec, int colour)
{
    return m ? TNKResetPXCL2SmlDot(m->sml, rec, colour) : 1;
}

// Converts a level limit from the original rates to the corrected ones: it looks for the corrected
// level whose total dot rate comes nearest to that of level upper in the original data. Failures,
// such as a limit outside the table, give -1.
int TNKCalibPatternDitherUpperValue(const _PXCL2SmlDataMgrInfo* m, int upper, int order, int code,
                                    const _ColorManageInfo* cm, _MemoryManageInfo* mem)
{
    if (!m || !m->sml || !cm || order < 0 || order >= 12)
        return -1;
    // Both records start empty, so the two frees at the end are valid even if the second copy was
    // not made.
    _PXCL2SmlDataEveryColorInfo first{}, corrected{};
    if (TNKCopyPXCL2SmlDataEveryColor(m->sml, &first, order, mem) != 0)
        return -1;
    const int g = first.grad_num, d = first.dot_num;
    int result = -1;
    // The second copy mainly supplies a buffer of the right size and shape; TNKGetSmlTable then
    // overwrites its rates with the corrected ones.
    if (upper >= 0 && upper < g && TNKCopyPXCL2SmlDataEveryColor(m->sml, &corrected, order, mem) == 0 &&
        TNKGetSmlTable(corrected.rate, m->correct, code) == 0) {
        auto sum = [d](const int* r, int l) {
            int64_t t = 0;
            for (int k = 0; k < d; ++k)
                t += r[l * d + k];
            return t;
        };
        const int64_t S = sum(first.rate, upper);
        // Stands when no corrected level reaches the original total.
        result = g - 1;
        for (int i = 0; i < g; ++i) {
            const int64_t T = sum(corrected.rate, i);
            if (T == S) {
                result = i;
                break;
            }
            if (T > S) {
                const int64_t before = i > 0 ? sum(corrected.rate, i - 1) : 0;
                // Picks the nearer neighbour, and a tie goes to the higher level: for S = 100
                // between 90 and 115 the distances are 10 and 15, so the lower level is taken.
                result = S - before < T - S ? i - 1 : i;
                break;
            }
        }
    }
    TNKFreePXCL2SmlDataEveryColor(&first, mem);
    TNKFreePXCL2SmlDataEveryColor(&corrected, mem);
    return result;
}
