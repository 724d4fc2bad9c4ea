// Constant colour tables by ink set and the colour manager built from them.
#include "tnk/TnkColorManager.h"

namespace {

// {ink set, count, 12 codes}; the row with key -1 ends each table.
const int kBaseOutputTable[][14] = {
    {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},        {1, 4, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {2, 3, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0},        {3, 6, 1, 2, 3, 0, 4, 5, 0, 0, 0, 0, 0, 0},
    {4, 7, 1, 2, 3, 0, 4, 5, 6, 0, 0, 0, 0, 0},        {5, 4, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {6, 7, 1, 2, 3, 0, 4, 5, 7, 0, 0, 0, 0, 0},        {7, 7, 1, 2, 3, 0, 8, 9, 10, 0, 0, 0, 0, 0},
    {8, 6, 1, 2, 3, 0, 8, 9, 0, 0, 0, 0, 0, 0},        {9, 8, 1, 2, 3, 0, 4, 5, 7, 11, 0, 0, 0, 0},
    {10, 8, 1, 2, 3, 12, 8, 9, 10, 13, 0, 0, 0, 0},    {11, 4, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {12, 7, 1, 2, 3, 0, 8, 14, 10, 0, 0, 0, 0, 0},     {13, 6, 1, 2, 3, 0, 8, 14, 0, 0, 0, 0, 0, 0},
    {14, 8, 1, 2, 3, 12, 8, 14, 10, 13, 0, 0, 0, 0},   {15, 8, 1, 2, 3, 0, 4, 5, 14, 15, 0, 0, 0, 0},
    {16, 10, 1, 2, 3, 0, 4, 5, 7, 11, 14, 15, 0, 0},   {17, 7, 1, 2, 3, 0, 15, 14, 10, 0, 0, 0, 0, 0},
    {18, 5, 1, 2, 3, 12, 13, 0, 0, 0, 0, 0, 0, 0},     {19, 8, 1, 2, 3, 12, 15, 14, 10, 13, 0, 0, 0, 0},
    {20, 9, 1, 2, 3, 0, 4, 5, 14, 15, 16, 0, 0, 0},    {24, 5, 1, 2, 3, 0, 17, 0, 0, 0, 0, 0, 0, 0},
    {25, 7, 1, 2, 3, 0, 4, 5, 17, 0, 0, 0, 0, 0},      {26, 5, 1, 2, 3, 0, 18, 0, 0, 0, 0, 0, 0, 0},
    {27, 8, 1, 2, 3, 0, 8, 14, 9, 10, 0, 0, 0, 0},     {28, 7, 1, 2, 3, 12, 4, 5, 13, 0, 0, 0, 0, 0},
    {29, 8, 1, 2, 3, 0, 4, 5, 14, 7, 0, 0, 0, 0},      {30, 9, 1, 2, 3, 0, 4, 5, 14, 7, 19, 0, 0, 0},
    {31, 10, 1, 2, 3, 0, 4, 5, 14, 7, 16, 19, 0, 0},   {33, 8, 1, 2, 3, 0, 15, 14, 10, 16, 0, 0, 0, 0},
    {34, 5, 1, 2, 3, 0, 16, 0, 0, 0, 0, 0, 0, 0},      {35, 6, 1, 2, 3, 0, 16, 10, 0, 0, 0, 0, 0, 0},
    {36, 7, 1, 2, 3, 0, 16, 20, 10, 0, 0, 0, 0, 0},    {37, 8, 1, 2, 3, 12, 4, 5, 7, 13, 0, 0, 0, 0},
    {38, 12, 1, 2, 3, 12, 4, 5, 7, 11, 14, 15, 9, 13}, {39, 8, 1, 2, 3, 0, 4, 5, 7, 16, 0, 0, 0, 0},
    {40, 9, 1, 2, 3, 12, 4, 5, 7, 11, 13, 0, 0, 0},    {41, 10, 1, 2, 3, 12, 4, 5, 14, 15, 9, 13, 0, 0},
    {42, 10, 1, 2, 3, 12, 4, 5, 7, 21, 11, 13, 0, 0},  {43, 6, 1, 2, 3, 0, 8, 7, 0, 0, 0, 0, 0, 0},
    {44, 6, 1, 2, 3, 0, 8, 7, 0, 0, 0, 0, 0, 0},       {45, 8, 1, 2, 3, 0, 8, 14, 9, 7, 0, 0, 0, 0},
    {46, 6, 1, 2, 3, 0, 14, 15, 0, 0, 0, 0, 0, 0},     {47, 7, 1, 2, 3, 0, 8, 15, 16, 0, 0, 0, 0, 0},
    {48, 10, 1, 2, 3, 0, 4, 5, 7, 14, 8, 16, 0, 0},    {49, 7, 1, 2, 3, 0, 4, 5, 22, 0, 0, 0, 0, 0},
    {-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};
// Rows have the same layout and keys as the table above, but the order of the codes differs for
// many sets and some rows are shorter: set 25 has 7 output codes and 5 here. An index into one
// list is therefore not an index into the other; go through the colour code.
const int kLutTable[][14] = {
    {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},        {1, 4, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {2, 3, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0},        {3, 6, 1, 4, 2, 5, 3, 0, 0, 0, 0, 0, 0, 0},
    {4, 7, 1, 4, 2, 5, 3, 0, 6, 0, 0, 0, 0, 0},        {5, 4, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {6, 7, 1, 4, 2, 5, 3, 0, 7, 0, 0, 0, 0, 0},        {7, 7, 1, 8, 2, 9, 3, 0, 10, 0, 0, 0, 0, 0},
    {8, 6, 1, 8, 2, 9, 3, 0, 0, 0, 0, 0, 0, 0},        {9, 8, 1, 4, 2, 5, 3, 0, 7, 11, 0, 0, 0, 0},
    {10, 8, 1, 8, 2, 9, 3, 12, 10, 13, 0, 0, 0, 0},    {11, 4, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {12, 7, 1, 8, 2, 14, 3, 0, 10, 0, 0, 0, 0, 0},     {13, 6, 1, 8, 2, 14, 3, 0, 0, 0, 0, 0, 0, 0},
    {14, 8, 1, 8, 2, 14, 3, 12, 10, 13, 0, 0, 0, 0},   {15, 8, 1, 4, 2, 5, 3, 0, 14, 15, 0, 0, 0, 0},
    {16, 10, 1, 4, 2, 5, 3, 0, 7, 11, 14, 15, 0, 0},   {17, 7, 1, 15, 2, 14, 3, 0, 10, 0, 0, 0, 0, 0},
    {18, 5, 1, 2, 3, 12, 13, 0, 0, 0, 0, 0, 0, 0},     {19, 8, 1, 15, 2, 14, 3, 12, 10, 13, 0, 0, 0, 0},
    {20, 9, 1, 4, 2, 5, 3, 0, 14, 15, 16, 0, 0, 0},    {24, 5, 1, 2, 3, 0, 17, 0, 0, 0, 0, 0, 0, 0},
    {25, 5, 1, 2, 3, 0, 17, 0, 0, 0, 0, 0, 0, 0},      {26, 4, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {27, 8, 1, 8, 2, 14, 3, 0, 9, 10, 0, 0, 0, 0},     {28, 5, 1, 2, 3, 12, 13, 0, 0, 0, 0, 0, 0, 0},
    {29, 8, 1, 4, 2, 5, 3, 0, 14, 7, 0, 0, 0, 0},      {30, 9, 1, 4, 2, 5, 3, 0, 14, 7, 19, 0, 0, 0},
    {31, 10, 1, 4, 2, 5, 3, 0, 14, 7, 16, 19, 0, 0},   {33, 8, 1, 15, 2, 14, 3, 0, 10, 16, 0, 0, 0, 0},
    {34, 5, 1, 2, 3, 0, 16, 0, 0, 0, 0, 0, 0, 0},      {35, 6, 1, 2, 3, 0, 16, 10, 0, 0, 0, 0, 0, 0},
    {36, 7, 1, 2, 3, 0, 16, 20, 10, 0, 0, 0, 0, 0},    {37, 8, 1, 4, 2, 5, 3, 12, 7, 13, 0, 0, 0, 0},
    {38, 12, 1, 4, 2, 5, 3, 12, 7, 11, 14, 15, 9, 13}, {39, 8, 1, 4, 2, 5, 3, 0, 7, 16, 0, 0, 0, 0},
    {40, 9, 1, 4, 2, 5, 3, 12, 7, 11, 13, 0, 0, 0},    {41, 10, 1, 4, 2, 5, 3, 12, 14, 15, 9, 13, 0, 0},
    {42, 10, 1, 4, 2, 5, 3, 12, 7, 21, 11, 13, 0, 0},  {43, 6, 1, 8, 2, 7, 3, 0, 0, 0, 0, 0, 0, 0},
    {44, 6, 1, 8, 2, 7, 3, 0, 0, 0, 0, 0, 0, 0},       {45, 8, 1, 8, 2, 14, 3, 0, 9, 7, 0, 0, 0, 0},
    {46, 6, 1, 14, 2, 15, 3, 0, 0, 0, 0, 0, 0, 0},     {47, 7, 1, 8, 2, 15, 3, 0, 16, 0, 0, 0, 0, 0},
    {48, 10, 1, 4, 2, 5, 3, 0, 7, 14, 8, 16, 0, 0},    {49, 7, 1, 4, 2, 5, 3, 0, 22, 0, 0, 0, 0, 0},
    {-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};

// Longer output lists for the two sets that need special dot sizes; set 11 grows from 4 to 6 codes
// and set 44 from 6 to 8.
const int kSpecialOutputTable[][14] = {
    {11, 6, 1, 2, 3, 0, 4, 5, 0, 0, 0, 0, 0, 0},
    {44, 8, 1, 2, 3, 0, 4, 5, 8, 7, 0, 0, 0, 0},
    {-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};

// Codes 257 and 258 are codes 1 and 2 with bit 8 set, so their low byte still leads back to an
// entry of the base output list.
const int kSpecialHalftoneTable[][14] = {
    {11, 6, 1, 2, 3, 0, 257, 258, 0, 0, 0, 0, 0, 0},
    {44, 8, 1, 2, 3, 0, 257, 258, 8, 7, 0, 0, 0, 0},
    {-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};

// {ink set, bit_per_color, count, 12 dot numbers}
const int kSpecialDotSizeTable[][15] = {
    {11, 34, 4, 5, 5, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0},
    {44, 34, 6, 5, 5, 3, 3, 3, 3, 0, 0, 0, 0, 0, 0},
    {-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
};

// Returns the row past its key, so element 0 is the count and the codes start at element 1. The
// end row is never matched, so asking for key -1 also gives null.
const int* Find(const int (*table)[14], int inkSet)
{
    for (; table[0][0] != -1; ++table)
        if (table[0][0] == inkSet)
            return &table[0][1];
    return nullptr;
}

int Count(const int* row)
{
    return row ? row[0] : 0;
}

// Returns -1 for a missing row or an index out of range, because 0 is a code in its own right.
int Code(const int* row, int index)
{
    return row && index >= 0 && index < row[0] ? row[1 + index] : -1;
}

// Masks only the code asked for: 257 finds the entry that holds 1. The first match wins, and -1
// means there is none.
int FirstByLowByte(const int* row, int code)
{
    for (int i = 0; row && i < row[0]; ++i)
        if (row[1 + i] == (code & 0xFF))
            return i;
    return -1;
}

} // namespace

// Points into a constant table, so the result must not be freed; null means the ink set is
// unknown.
const int* TNKGetBaseOutputTable(int inkSet)
{
    return Find(kBaseOutputTable, inkSet);
}
const int* TNKGetLutTable(int inkSet)
{
    return Find(kLutTable, inkSet);
}
const int* TNKGetSpecialOutputTable(int inkSet)
{
    return Find(kSpecialOutputTable, inkSet);
}
const int* TNKGetSpecialHalftoneTable(int inkSet)
{
    return Find(kSpecialHalftoneTable, inkSet);
}

// Both the ink set and the bit depth must match. The returned row starts with its count, followed
// by the dot numbers.
const int* TNKGetSpecialDotTable(int inkSet, int bitPerColor)
{
    // The step of 15 is the row width of the table and must change with it.
    for (const int* row = kSpecialDotSizeTable[0]; row[0] != -1; row += 15)
        if (row[0] == inkSet && row[1] == bitPerColor)
            return row + 2;
    return nullptr;
}

// Every lookup that can fail comes before the allocation, so those exits have nothing to release.
// The result keeps pointers into the constant tables, while the block itself is allocated from the
// given memory manager.
_ColorManageInfo* TNKCreateClrMgr(int inkSet, int bitPerColor, int blackInkCode, _MemoryManageInfo* mgr)
{
    const int* output = TNKGetBaseOutputTable(inkSet);
    const int* lut = TNKGetLutTable(inkSet);
    if (!output || !lut)
        return nullptr;
    const int n = output[0];
    // A non-zero high half of the byte asks for the special dot table: 34 is 0x22, so it does,
    // while 2 does not.
    const bool special = (bitPerColor & 0xF0) != 0;
    const int* dots = nullptr;
    if (special) {
        dots = TNKGetSpecialDotTable(inkSet, bitPerColor);
        // The dot row must cover exactly the inks of the base output list, since dot_num is
        // indexed by output position.
        if (!dots || dots[0] != n)
            return nullptr;
    }
    const int* real = TNKGetSpecialOutputTable(inkSet);
    // Sets 11 and 44 have special lists and are accepted only with a special bit depth.
    if (real && !special)
        return nullptr;
    if (!real)
        real = output;
    const int* halftone = TNKGetSpecialHalftoneTable(inkSet);
    if (!halftone)
        halftone = output;

    auto* cm = static_cast<_ColorManageInfo*>(TNKAllocMem(mgr, sizeof(_ColorManageInfo)));
    if (!cm)
        return nullptr;
    cm->output_list = output;
    cm->lut_list = lut;
    for (int i = 0; i < 12; ++i) {
        // n is the length of the base output list. The real and halftone lists may be longer, so
        // their lines below test their own counts.
        bool used = i < n;
        // Without a special table, a depth of b bits gives 2^b - 1 dots, so 2 bits give 3.
        cm->dot_num[i] = !used ? 0 : dots ? dots[1 + i] : (1 << (bitPerColor & 0xF)) - 1;
        // With four or more inks the first four rotate and the rest keep their index: five inks
        // get 1, 2, 3, 0, 4. Three inks get 0, 1, 2.
        cm->dth_off_order[i] = !used ? -1 : (n >= 4 && i < 4) ? (i + 1) % 4 : i;
        // Only the real list has code 0 replaced by the caller's black code; the output list goes
        // on reporting 0.
        cm->real_code[i] = i < real[0] ? (real[1 + i] == 0 ? blackInkCode : real[1 + i]) : -1;
        cm->halftone_code[i] = i < halftone[0] ? halftone[1 + i] : -1;
    }
    cm->real_num = real[0];
    cm->halftone_num = halftone[0];
    return cm;
}

int TNKGetOutputColorNum(const _ColorManageInfo* cm)
{
    return cm ? Count(cm->output_list) : 0;
}
int TNKGetOutputColorCode(const _ColorManageInfo* cm, int index)
{
    return cm ? Code(cm->output_list, index) : -1;
}
// Looks up by the low byte, so a halftone code such as 258 gives the position of code 2.
int TNKGetOutputColorOrder(const _ColorManageInfo* cm, int code)
{
    return cm ? FirstByLowByte(cm->output_list, code) : -1;
}

// An index out of range gives 0 dots here, where the code and order getters give -1.
int TNKGetOutputDotNum(const _ColorManageInfo* cm, int index)
{
    return cm && index >= 0 && index < Count(cm->output_list) ? cm->dot_num[index] : 0;
}

int TNKGetOutputDthOffOrder(const _ColorManageInfo* cm, int index)
{
    return cm && index >= 0 && index < Count(cm->output_list) ? cm->dth_off_order[index] : -1;
}

// Inverse of the getter above: in a four-ink set, order 0 belongs to output index 3.
int TNKGetOutputColorOrderByDthOff(const _ColorManageInfo* cm, int order)
{
    for (int i = 0; cm && i < Count(cm->output_list); ++i)
        if (cm->dth_off_order[i] == order)
            return i;
    return -1;
}

int TNKGetLutColorNum(const _ColorManageInfo* cm)
{
    return cm ? Count(cm->lut_list) : 0;
}
int TNKGetLutColorCode(const _ColorManageInfo* cm, int index)
{
    return cm ? Code(cm->lut_list, index) : -1;
}
// Positions in the LUT list differ from output positions for many sets, so use this one for
// indexes into LUT nodes.
int TNKGetLutColorOrder(const _ColorManageInfo* cm, int code)
{
    return cm ? FirstByLowByte(cm->lut_list, code) : -1;
}
int TNKGetRealOutputColorNum(const _ColorManageInfo* cm)
{
    return cm ? cm->real_num : 0;
}

// Can return the black code given at creation, which need not occur in any of the constant tables.
int TNKGetRealOutputColorCode(const _ColorManageInfo* cm, int index)
{
    return cm && index >= 0 && index < cm->real_num ? cm->real_code[index] : -1;
}

int TNKGetHalftoneColorNum(const _ColorManageInfo* cm)
{
    return cm ? cm->halftone_num : 0;
}

int TNKGetHalftoneColorCode(const _ColorManageInfo* cm, int index)
{
    return cm && index >= 0 && index < cm->halftone_num ? cm->halftone_code[index] : -1;
}

// Compares the whole code, so 1 and 257 are separate entries, unlike in the low-byte lookups
// above.
int TNKGetHalftoneColorOrder(const _ColorManageInfo* cm, int code)
{
    for (int i = 0; cm && i < cm->halftone_num; ++i)
        if (cm->halftone_code[i] == code)
            return i;
    return -1;
}

// Answers from bit 8 of the code: 257 gives 1, 1 gives 0, and a code outside this manager's
// halftone list gives -1.
int TNKIsV6UpperColor(const _ColorManageInfo* cm, int code)
{
    if (TNKGetHalftoneColorOrder(cm, code) < 0)
        return -1;
    return (code >> 8) & 1;
}

// Several halftone entries can share one output ink: in set 11, index 4 holds 257, whose low byte
// 1 is output index 0, the same as for halftone index 0.
int TNKGetOutputColorOrderByHalftoneIndex(const _ColorManageInfo* cm, int index)
{
    // The test against 12 keeps the read inside halftone_code whatever halftone_num says.
    if (!cm || index < 0 || index >= 12 || index >= cm->halftone_num || Count(cm->output_list) == 0)
        return -1;
    return FirstByLowByte(cm->output_list, cm->halftone_code[index]);
}
