// Row layout and accessors of the intermediate record.
#include "tnk/TnkIntermediate.h"

// Builds the record and one block holding two lines for each ink, followed by two intent lines if
// wanted. Both come from the memory manager. Returns null for arguments outside the ranges below
// or when an allocation fails.
_IntermediateInfo* TNKCreateIntermediateData(int inkNum, int width, int sampleSize, int withIntent,
                                             const int* directInkOff, int clearPos, _MemoryManageInfo* mgr)
{
    // The per-ink arrays hold 12 inks; the block size must fit the allocator's 32-bit count.
    if (inkNum <= 0 || inkNum > 12 || width <= 0 || sampleSize <= 0 || (withIntent != 0 && withIntent != 1) ||
        (sampleSize != 1 && sampleSize != 2) || !directInkOff)
        return nullptr;
    // Rounds up to a multiple of 8 strictly above width: 7 gives 8, and 8 gives 16. Each row
    // therefore has at least one spare pixel, which the tone kernel's pair writes need.
    uint64_t rowWidth = (static_cast<uint64_t>(width) + 8) / 8 * 8;
    uint64_t bytes = (static_cast<uint64_t>(inkNum) + withIntent) * sampleSize * rowWidth * 2;
    if (rowWidth > INT32_MAX || bytes > UINT32_MAX - 32)
        return nullptr;
    auto* rec = static_cast<_IntermediateInfo*>(TNKAllocMem(mgr, sizeof(_IntermediateInfo)));
    if (!rec)
        return nullptr;
    auto* block = static_cast<uint8_t*>(TNKAllocMem(mgr, static_cast<uint32_t>(bytes)));
    if (!block)
        return nullptr;
    rec->ink_num = inkNum;
    rec->row_width = static_cast<int>(rowWidth);
    rec->sample_size = sampleSize;
    rec->ink_rows = block;
    // The intent plane starts behind the ink rows: with 4 inks, one-byte samples and a row width
    // of 16, at byte 4 * 2 * 16 = 128.
    rec->intent_rows = withIntent ? block + static_cast<size_t>(inkNum) * 2 * rowWidth * sampleSize : nullptr;
    rec->written_start = rec->written_end = rec->doubled = 0;
    for (int i = 0; i < 12; ++i) {
        bool used = i < inkNum;
        rec->direct_ink_off[i] = used ? directInkOff[i] : 0;
        rec->row_valid[i][0] = rec->row_valid[i][1] = used ? 1 : 0;
    }
    rec->clear_pos = clearPos;
    return rec;
}

// Takes output pixels, end exclusive. A refused range leaves the previous one in place.
int TNKSetWritingArea(_IntermediateInfo* rec, int start, int end)
{
    if (!rec || start < 0 || end < start || end > rec->row_width)
        return 1;
    rec->written_start = start;
    rec->written_end = end;
    return 0;
}

int TNKSetVExpansion(_IntermediateInfo* rec, unsigned flag)
{
    if (!rec || flag > 1)
        return 1;
    rec->doubled = static_cast<int>(flag);
    return 0;
}

int TNKSetValidInput(_IntermediateInfo* rec, const void* const* input, int lineNum)
{
    if (!rec || !input || (lineNum != 1 && lineNum != 2))
        return 1;
    for (int l = 0; l < 2; ++l)
        for (int i = 0; i < rec->ink_num; ++i)
            rec->row_valid[i][l] = (l < lineNum && input[l * rec->ink_num + i]) ? 1 : 0;
    return 0;
}

namespace {
uint8_t* Row(_IntermediateInfo* rec, int ink, unsigned line, int sampleSize)
{
    if (!rec || ink < 0 || ink >= rec->ink_num || line > 1 || rec->sample_size != sampleSize)
        return nullptr;
    if (rec->doubled == 1)
        line = 0;
    if (rec->row_valid[ink][line] != 1)
        return nullptr;
    return rec->ink_rows +
           (static_cast<size_t>(line) + 2 * static_cast<size_t>(ink)) * rec->row_width * sampleSize;
}
} // namespace

uint8_t* TNKGetInkQuantityBuf(_IntermediateInfo* rec, int ink, unsigned line)
{
    return Row(rec, ink, line, 1);
}

uint16_t* TNKGetInkQuantityBuf16(_IntermediateInfo* rec, int ink, unsigned line)
{
    return reinterpret_cast<uint16_t*>(Row(rec, ink, line, 2));
}

uint8_t* TNKGetIntentBuf(_IntermediateInfo* rec, unsigned line)
{
    if (!rec || line > 1 || !rec->intent_rows)
        return nullptr;
    if (rec->doubled == 1)
        line = 0;
    return rec->intent_rows + static_cast<size_t>(line) * rec->row_width;
}

int TNKGetWrittenArea(const _IntermediateInfo* rec, int* start, int* length)
{
    if (!rec || !start || !length)
        return 1;
    *start = rec->written_start;
    *length = rec->written_end - rec->written_start;
    return 0;
}

int TNKGet1Color1LinePixelSize(const _IntermediateInfo* rec)
{
    return rec ? rec->row_width : 0;
}
int TNKGetInkNum(const _IntermediateInfo* rec)
{
    return rec ? rec->ink_num : 0;
}
int TNKGetInkElementSize(const _IntermediateInfo* rec)
{
    // A null record gives -1 here, not the 0 of the neighbouring getters.
    return rec ? rec->sample_size : -1;
}

int TNKGetInkDirectInkOffFlag(const _IntermediateInfo* rec, int ink)
{
    if (!rec || ink < 0 || ink >= rec->ink_num)
        return 0;
    return rec->direct_ink_off[ink];
}

int TNKGetIntermClearPos(const _IntermediateInfo* rec)
{
    return rec ? rec->clear_pos : 0;
}

uint32_t TNKEncodeDoubleGamma(const uint32_t* table, uint32_t value)
{
    if (value > 65535)
        value = 65535; // the table has 257 entries: k + 1 must stay inside it
    return TNKEncodeDoubleGammaIn16(table, value);
}
