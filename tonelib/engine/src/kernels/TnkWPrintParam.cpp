// The white-print parameter block: defaults, the three value handlers and the job-start check.
#include "tnk/TnkColorKernels.h"

namespace {

constexpr uint32_t kMaxRate = 0x8000;        // weight 8.0 with 12 fraction bits
constexpr uint32_t kMaxAmount = 0xFF000;     // 255.0 with 12 fraction bits
// Equals kMaxAmount times 256, so an amount at its own limit lands exactly on this cap once it is
// rescaled.
constexpr uint32_t kMaxWeighted = 0xFF00000; // 255.0 on the weighted scale
constexpr int kCurveEntries = 256;
// The header is one byte of curve count, a two-byte entry count with the low byte first, and two
// format bytes that must read 2 and 12.
constexpr uint32_t kTableHeader = 5;

// A curve of the reduction table widened to ints in engine memory; null when absent.
int* GetReductionCurve(const uint8_t* table, int count, int index, _MemoryManageInfo* mem)
{
    // A bad index and a failed allocation both give null, so the caller needs a single test.
    if (index < 0 || index >= count)
        return nullptr;
    int* curve = static_cast<int*>(TNKAllocMem(mem, kCurveEntries * sizeof(int)));
    if (!curve)
        return nullptr;
    // Curves lie back to back after the header, 512 bytes each: index 2 starts at byte 5 + 1024 =
    // 1029.
    const uint8_t* p = table + kTableHeader + static_cast<size_t>(index) * kCurveEntries * 2;
    // Entries are put together from single bytes, low byte first, so neither alignment nor host
    // byte order matters: 0x34, 0x12 gives 0x1234.
    for (int i = 0; i < kCurveEntries; ++i)
        curve[i] = p[2 * i] | (p[2 * i + 1] << 8);
    return curve;
}

uint32_t Capped(uint32_t v)
{
    return v < kMaxWeighted ? v : kMaxWeighted;
}

} // namespace

// Sets -1 as the "not set" mark. The flags must start at 0 because the handlers below OR their
// bits in.
void TNKSetTNKColorCvtWPrintParamDefaultValue(_TNK_COLOR_CVT_W_PRINT_PARAM* b)
{
    if (!b)
        return;
    for (int i = 0; i < 41; ++i)
        b->value[i] = (i == TNK_WP_FLAGS || i == TNK_WP_UPPER_LIMIT || i == TNK_WP_LOWER_LIMIT) ? 0 : -1;
    // The curve pointers are dropped, not freed, so call this on a block that holds no curves.
    b->color_curve = nullptr;
    b->white_curve = nullptr;
}

int TNKSetColorCvtWPrintOutputInfo(_TNK_COLOR_CVT_W_PRINT_PARAM* b, const _TNK_W_PRINT_OUTPUT_INFO* info)
{
    // The unsigned cast turns a negative type into a huge one, so a single comparison limits it to
    // 0..2.
    if (!b || !info || static_cast<uint32_t>(info->type) > 2)
        return 0;
    b->value[TNK_WP_TYPE] = info->type;
    return 1;
}

// Values are stored while they are checked, so a 0 return may leave some already replaced; bit 1
// of the flags is set only once everything has passed.
int TNKSetColorCvtWPrintWInfo(_TNK_COLOR_CVT_W_PRINT_PARAM* b, const _TNK_W_PRINT_W_INFO* info)
{
    if (!b || !info)
        return 0;
    int* v = b->value;
    for (int j = 0; j < 12; ++j) {
        if (info->reduction_rate[j] > kMaxRate)
            return 0;
        v[TNK_WP_REDUCTION_RATE + j] = static_cast<int>(info->reduction_rate[j]);
    }
    for (int j = 0; j < 12; ++j) {
        if (info->reduction_w_min[j] > kMaxAmount)
            return 0;
        v[TNK_WP_REDUCTION_W_MIN + j] = static_cast<int>(info->reduction_w_min[j] * 256);
    }
    // These limits come before the products below: 255.0 at rate 16 gives 0xFF000 * 256 * 16 =
    // 0xFF000000, which still fits 32 bits.
    if (info->w_max > kMaxAmount || info->w_min > kMaxAmount || info->rate < 0 || info->rate > 16 ||
        info->w_min > info->w_max)
        return 0;
    const uint32_t rate = static_cast<uint32_t>(info->rate);
    v[TNK_WP_W_MAX] = static_cast<int>(info->w_max * 256);
    v[TNK_WP_W_MIN] = static_cast<int>(info->w_min * 256);
    v[TNK_WP_RATE] = info->rate;
    v[TNK_WP_UPPER_LIMIT] = static_cast<int>(Capped(info->w_max * 256 * rate));
    v[TNK_WP_LOWER_LIMIT] = static_cast<int>(Capped(info->w_min * 256 * rate));
    v[TNK_WP_FLAGS] |= 1;
    return 1;
}

int TNKSetColorCvtWPrintReductionInfo(_TNK_COLOR_CVT_W_PRINT_PARAM* b,
                                      const _TNK_W_PRINT_REDUCTION_INFO* info, _MemoryManageInfo* mem)
{
    if (!b || !info || !mem || info->dimension != 3)
        return 0;
    int* v = b->value;
    for (int c = 0; c < 3; ++c) {
        if (info->target_color[c] > 255)
            return 0;
        v[TNK_WP_TARGET_COLOR + c] = static_cast<int>(info->target_color[c]);
    }
    int limit = 0;
    for (int c = 0; c < 3; ++c) {
        if (info->range_color[c] > 255)
            return 0;
        v[TNK_WP_RANGE_COLOR + c] = static_cast<int>(info->range_color[c]);
        limit = v[TNK_WP_RANGE_COLOR + c] > limit ? v[TNK_WP_RANGE_COLOR + c] : limit;
    }
    v[TNK_WP_TARGET_COLOR + 3] = 0;
    v[TNK_WP_RANGE_COLOR + 3] = 0;
    v[TNK_WP_RANGE_LIMIT] = limit;
    // The table must hold every curve its header announces, not only the header.
    const uint8_t* t = info->reduction_table;
    if (!t || info->reduction_table_size < kTableHeader)
        return 0;
    const int count = t[0];
    // The count is a byte, so the size needed is at most 5 + 255 * 512 and cannot overflow.
    if (count == 0 || (t[1] | (t[2] << 8)) != kCurveEntries || t[3] != 2 || t[4] != 12 ||
        info->reduction_table_size < kTableHeader + static_cast<uint32_t>(count) * kCurveEntries * 2)
        return 0;
    int* color = GetReductionCurve(t, count, info->reduction_color_idx, mem);
    // The white curve is loaded only after the colour curve, so a null here covers the failure of
    // either.
    int* white = color ? GetReductionCurve(t, count, info->reduction_white_idx, mem) : nullptr;
    if (!white) {
        TNKFreeMem(mem, color);
        return 0;
    }
    // The old curves go only when both new ones exist; a failed load keeps the previous pair.
    TNKFreeMem(mem, b->color_curve);
    TNKFreeMem(mem, b->white_curve);
    b->color_curve = color;
    b->white_curve = white;
    v[TNK_WP_FLAGS] |= 2;
    return 1;
}

int TNKCheckColorCvtWPrintParam(_TNK_COLOR_CVT_W_PRINT_PARAM* b)
{
    if (!b)
        return 0;
    const int type = b->value[TNK_WP_TYPE];
    const bool white = type == 0 || type == 2;
    switch (b->value[TNK_WP_FLAGS]) {
    case 0:
        return type == -1 || type == 1;
    case 1:
    case 3:
        if (type == 1) {
            // Flags 1 become 0 and 3 become 2, both of which pass for type 1 if the check runs
            // again.
            b->value[TNK_WP_FLAGS] &= 2; // a colour-only job generates no white
            return 1;
        }
        return white;
    // Reduction data without white values fits only a colour-only job.
    case 2:
        return type == 1;
    default:
        return 0;
    }
}
