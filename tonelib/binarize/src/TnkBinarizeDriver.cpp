// The every-colour binarizer: creation, data attachment, page operations and the line driver that runs
// each colour's kernel for every line and head.
#include "tnk/TnkBinarizeControl.h"
#include "tnk/TnkIntermediate.h"

namespace {

// Runs each colour of a line through its dither or hybrid kernel and prepares what those kernels
// need. Attachment checks the dither data and fills four SML slots, by LUT set and kind, with
// fallbacks for absent tables. For each line the driver applies the data-shift and BRS steps and
// sets the random state; then, for each colour and head, it fetches the matrix, offset and level
// tables and calls RunColour. The head count ties the parts together: one head uses kind 0, two
// heads use kind 1. Failures stop the work at once with 1.
constexpr int kModeDither = 1;
constexpr int kModeHybrid = 2;
constexpr int kModeUBEC = 4;

// Every plain matrix and offset of the manager can be walked by the kernels.
bool DitherDataUsable(const _PXCL2DthDataMgrInfo* m)
{
    _PXCL2DthDataSingleInfo* list[72] = {};
    const int n = TNKGetPXCL2DthSingleInfoDataList(m, list);
    for (int i = 0; i < n; ++i) {
        // One unsuitable matrix refuses the whole data set at attachment, before any line is
        // printed with it.
        if (!TNKCheckBinarizeMatrix(list[i]))
            return false;
    }
    for (int a = 0; a < TNKGetPXCL2DthAreaNum(m); ++a) {
        for (int c = 0; c < 12; ++c) {
            const int* off = TNKGetPXCL2DthDataMgrDthOffSingleInfo(m, a, c);
            // A missing offset is let through here; the line driver refuses it if a colour needs
            // it. A negative one would start the walk before the matrix.
            if (off != nullptr && (off[0] < 0 || off[1] < 0))
                return false;
        }
    }
    return true;
}

bool EveryColourHasMode(const _BinarizeEveryColorInfo* rec, int mode)
{
    const int n = TNKGetHalftoneColorNum(rec->cm);
    // Without this test the loop would check nothing and report true for a job with no colours.
    if (n <= 0)
        return false;
    for (int i = 0; i < n && i < 12; ++i) {
        if (rec->mode[i] != mode)
            return false;
    }
    return true;
}

// One colour, line and head through its kernel.
int RunColour(_BinarizeEveryColorInfo* rec, int c, int mode, _IntermediateInfo* interm, _RandNumInfo* rnd,
              uint8_t* plane, int l, int v, int heads, int h, const _PXCL2DthDataSingleInfo* matrix,
              const int* off, const uint32_t* const* table, int z)
{
    const int size = TNKGetInkElementSize(interm);
    // In mode 4 every colour reads ink row 0; in other modes the row follows the colour's place in
    // the LUT order. A colour outside that order gives a negative row and fails.
    const int r = TNKGetBnrzDitheMode(rec->dither) == 4
                      ? 0
                      : TNKGetLutColorOrder(rec->cm, TNKGetHalftoneColorCode(rec->cm, c));
    if (r < 0)
        return 1;
    // Only the pointer that matches the sample size is set; the other stays null.
    const uint8_t* in8 = size == 1 ? TNKGetInkQuantityBuf(interm, r, static_cast<unsigned>(l)) : nullptr;
    const uint16_t* in16 = size == 2 ? TNKGetInkQuantityBuf16(interm, r, static_cast<unsigned>(l)) : nullptr;
    const uint8_t* intent = TNKGetIntentBuf(interm, static_cast<unsigned>(l));
    int start = 0, count = 0;
    // Limits the kernel to the part of the line that holds ink data.
    if (TNKGetWrittenArea(interm, &start, &count) != 0)
        return 1;
    if (mode == kModeHybrid) {
        _BinarizeHybridEDInfo* hy = rec->hybrid[c];
        // Must come before the row is fetched, since err has to point into the row this line works
        // on. It also tells the record how many heads print the colour.
        if (TNKSwitchHybridEDErrorBuff(hy, heads) != 0)
            return 1;
        int* err = TNKGetHybridEDErrorBuffer(hy, rnd, v, h);
        // Hybrid kernels read 8-bit samples only, so 16-bit jobs fail here.
        if (err == nullptr || size != 1)
            return 1;
        return TNKBinarizeHybridED(hy, plane, nullptr, in8, intent, err, start, count, matrix, off, table, z);
    }
    if (mode == kModeDither) {
        return size == 1 ? TNKBinarizeDither(rec->dither, plane, nullptr, in8, intent, start, count, matrix,
                                             off, table, z)
                         : TNKBinarizeDither16bit(rec->dither, plane, nullptr, in16, intent, start, count,
                                                  matrix, off, table, z);
    }
    // Reached by mode 0 and by any mode without a kernel here.
    return 1;
}

} // namespace

// Checks the colour count against the 12-entry arrays and returns null if a required part cannot
// be made. The SML and dither data are still absent afterwards; TNKSetBinarizeEveryColorData must
// supply them before lines are run.
_BinarizeEveryColorInfo* TNKCreateBinarizeEveryColor(int htType, int outputType, int, int, int bitPerColor,
                                                     int mode, int sampleSize, const _ColorManageInfo* cm,
                                                     _MemoryManageInfo* mem)
{
    if (cm == nullptr)
        return nullptr;
    auto* rec = static_cast<_BinarizeEveryColorInfo*>(TNKAllocMem(mem, sizeof(_BinarizeEveryColorInfo)));
    if (rec == nullptr || TNKCheckHtType(htType) != 0)
        return nullptr;
    const int n = TNKGetHalftoneColorNum(cm);
    if (n <= 0 || n > 12)
        return nullptr;
    // Entries past the colour count are forced to 0 even where the table row covers more: output
    // type 0 aside, a four-colour job keeps at most four modes.
    for (int i = 0; i < 12; ++i)
        rec->mode[i] = i < n ? TNKGetBinarizeMode(outputType, htType, i) : 0;
    rec->dither = TNKCreateBinarizeDither(mode, sampleSize, bitPerColor, mem);
    if (rec->dither == nullptr)
        return nullptr;
    rec->runtime_dither = TNKCreateRuntimeDither(mem);
    rec->runtime_sml = TNKCreateRuntimeSml(nullptr, mem);
    if (rec->runtime_sml == nullptr)
        return nullptr;
    rec->cm = cm;
    // A null source selects the default state: one head per colour, at rate 255.
    rec->data_shift = TNKCreateDataShift(nullptr, cm, mem);
    if (rec->data_shift == nullptr)
        return nullptr;
    rec->bit_per_color = bitPerColor;
    return rec;
}

// Fills slots (set, kind) from whatever tables exist. Kind 1 falls back to kind 0 of the same set,
// and set 1 kind 0 falls back to set 0 kind 0. With only the first table present, all four slots
// share it.
int TNKSetBinarizeEveryColorData(_BinarizeEveryColorInfo* rec, const _PXCL2DataInfo* set,
                                 const _ColorManageInfo* cm, _MemoryManageInfo* mem)
{
    if (rec == nullptr)
        return 1;
    _PXCL2DthDataMgrInfo* dth = TNKGetDthDataMgr(set, 0);
    // The data is checked before the manager is stored, so a refused set does not replace the one
    // in use.
    if (dth == nullptr || !DitherDataUsable(dth) || TNKSetDthMgr(rec->runtime_dither, dth) != 0)
        return 1;
    const int m = TNKGetBnrzDitheMode(rec->dither);
    _PXCL2SmlDataMgrInfo* p0 = TNKGetSmlDataMgr(set, 0, 0);
    if (p0 == nullptr || TNKSetSmlData(rec->runtime_sml, p0, 0, 0, m, cm, mem) != 0)
        return 1;
    _PXCL2SmlDataMgrInfo* s0 = TNKGetSmlDataMgr(set, 0, 1);
    // Coordination is only a question when a separate kind 1 table exists; a fallback to kind 0
    // skips it.
    if (s0 != nullptr && TNKCheckCoordinationSml(set, 0) != 0)
        return 1;
    if (TNKSetSmlData(rec->runtime_sml, s0 ? s0 : p0, 0, 1, m, cm, mem) != 0)
        return 1;
    _PXCL2SmlDataMgrInfo* p1 = TNKGetSmlDataMgr(set, 1, 0);
    // p1 also serves as the fallback for set 1 kind 1 below. If set 1 has no tables, that slot
    // therefore gets set 0 kind 0, even when set 0 has its own kind 1 table.
    if (p1 == nullptr)
        p1 = p0;
    if (TNKSetSmlData(rec->runtime_sml, p1, 1, 0, m, cm, mem) != 0)
        return 1;
    _PXCL2SmlDataMgrInfo* s1 = TNKGetSmlDataMgr(set, 1, 1);
    if (s1 != nullptr && TNKCheckCoordinationSml(set, 1) != 0)
        return 1;
    return TNKSetSmlData(rec->runtime_sml, s1 ? s1 : p1, 1, 1, m, cm, mem) != 0 ? 1 : 0;
}

// Needs the SML data attached first, as each record is built from the original tables of both LUT
// sets and both kinds.
int TNKCreateBinarizeEveryColorHybridED(_BinarizeEveryColorInfo* rec, int outputType, int hRes, int vRes,
                                        int mode, int sampleSize, int bitPerColor, int htType,
                                        const _IntermediateInfo* interm, _RandNumInfo* rnd,
                                        _MemoryManageInfo* mem)
{
    if (rec == nullptr)
        return 1;
    int built = 0;
    for (int c = 0; c < 12; ++c) {
        // Cleared before the skip below, so colours without error diffusion end up with null and a
        // repeated call keeps no earlier pointer.
        rec->hybrid[c] = nullptr;
        const int code = TNKGetHalftoneColorCode(rec->cm, c);
        if (rec->mode[c] != kModeHybrid || code < 0)
            continue;
        const _PXCL2SmlDataEveryColorInfo* base[2][2] = {};
        for (int i = 0; i < 2; ++i) {
            for (int j = 0; j < 2; ++j)
                base[i][j] = TNKGetRnrzOrgSmlTable(rec->runtime_sml, code, i, j, rec->cm);
        }
        rec->hybrid[c] = TNKCreateBinarizeHybridED(outputType, hRes, vRes, mode, sampleSize, bitPerColor,
                                                   htType, code, base, interm, rnd, mem);
        built += rec->hybrid[c] != nullptr;
    }
    // Every halftone colour needs its record: a colour left without one would fail every line later.
    const int n = TNKGetHalftoneColorNum(rec->cm);
    // Mixed jobs are refused: four halftone colours with output type 2 leave index 3 at mode 0, so
    // the result is 1 although three records were built.
    for (int c = 0; c < n && c < 12; ++c) {
        if (rec->mode[c] != kModeHybrid || rec->hybrid[c] == nullptr)
            return 1;
    }
    // Covers a job with no halftone colours, where the loop above checks nothing.
    return built > 0 ? 0 : 1;
}

int TNKSetBnrzEvrClrSwitchPos(_BinarizeEveryColorInfo* rec, const int* positions, int operation,
                              _MemoryManageInfo* mem)
{
    if (rec == nullptr || rec->runtime_dither == nullptr)
        return 1;
    // The switch functions report success as 1, so their result is turned round to this file's 0
    // for success.
    if (operation == 1)
        return TNKResetDthSwitchInfo(rec->runtime_dither, positions) == 1 ? 0 : 1;
    if (operation != 0)
        return 1;
    // positions[0] is the count. Real switch positions cannot be combined with an active
    // data-shift correction, but a null or empty list can.
    if (positions != nullptr && positions[0] != 0 && TNKIsDataShiftCorrection(rec->data_shift) == 1)
        return 1;
    return TNKCreatDthSwitchInfo(rec->runtime_dither, positions, mem) == 1 ? 0 : 1;
}

int TNKBinarizeEveryColor(_BinarizeEveryColorInfo* rec, _IntermediateInfo* interm, _RandNumInfo* rnd,
                          uint8_t* const* planes, int* generate, int lineCount, int v0, const void* mctpLut)
{
    if (rec == nullptr || interm == nullptr || rnd == nullptr || planes == nullptr)
        return 1;
    if (lineCount != 1 && lineCount != 2)
        return 1;
    // These limits protect the 12-entry arrays and the size of list below.
    const int n = TNKGetHalftoneColorNum(rec->cm), K = TNKGetLutColorNum(rec->cm);
    if (n <= 0 || n > 12 || K <= 0 || K > 12)
        return 1;
    const int m = TNKGetBnrzDitheMode(rec->dither);
    const int levelsPerSample = rec->bit_per_color == 1 ? 1 : 3;
    for (int l = 0; l < lineCount; ++l) {
        const int v = v0 + l;
        if (TNKDataShiftGetCorrection(rec->data_shift, v) != 0)
            return 1;
        // Room for 12 colours, 2 heads and 2 ints each: 12 x 2 x 2 = 48. The checks on K and heads
        // keep the fill within it.
        int list[48];
        int len = 0;
        for (int i = 0; i < K; ++i) {
            const int code = TNKGetOutputColorCode(rec->cm, i);
            const int heads = TNKGetUseHeadNum(rec->data_shift, v, i);
            if (code == -1 || heads < 1 || heads > 2)
                return 1;
            for (int h = 0; h < heads; ++h) {
                list[2 * len] = code;
                list[2 * len + 1] = TNKGetUseNozzleNumber(rec->data_shift, v, i, h);
                ++len;
            }
        }
        if (TNKBrsGetCorrection(rec->runtime_sml, len, list) != 0)
            return 1;
        // Done once per line from its position, ahead of all colours.
        TNKGetRandNum(rnd, static_cast<uint32_t>(v));
        for (int c = 0; c < n; ++c) {
            const int code = TNKGetHalftoneColorCode(rec->cm, c);
            if (code == -1)
                return 1;
            // Two indices are in play: c counts halftone colours and selects mode, hybrid record
            // and plane, while o is the output order that selects matrix, offset, head and rate.
            const int o = TNKGetOutputColorOrder(rec->cm, code);
            if (o < 0 || o >= K)
                return 1;
            const _PXCL2DthDataSingleInfo* matrix = TNKGetDthDataSingleInfo(rec->runtime_dither, v, o);
            const int* off = TNKGetDthOffDataSingleInfo(rec->runtime_dither, v, o);
            if (matrix == nullptr || off == nullptr)
                return 1;
            // H - 1 is also the SML kind, so a colour printed by two heads takes the kind 1
            // tables.
            const int H = TNKGetUseHeadNum(rec->data_shift, v, o);
            if (H < 1 || H > 2)
                return 1;
            for (int h = 0; h < H; ++h) {
                const int rate = TNKGetUseSmlRate(rec->data_shift, v, o, h);
                const int z = TNKGetUseNozzleNumber(rec->data_shift, v, o, h);
                const uint32_t* table[2] = {};
                for (int s = 0; s < 2; ++s) {
                    if (TNKPrepareEveryLineSml(rec->runtime_sml, s, H - 1) != 0)
                        return 1;
                    if (TNKCorrectBrs(rec->runtime_sml, code, z, s, H - 1) != 0)
                        return 1;
                    // Comes after the prepare and correct steps for the same set and kind. Working
                    // tables are kept per LUT set and colour, not per head, so finish one head's
                    // kernel before fetching tables for the next.
                    const _PXCL2SmlDataEveryColorInfo* t = TNKGetRnrzSmlTable(
                        rec->runtime_sml, code, s, H - 1, rate, m, mctpLut, rec->cm, levelsPerSample);
                    if (t == nullptr)
                        return 1;
                    table[s] = reinterpret_cast<const uint32_t*>(t->rate);
                }
                uint8_t* plane = planes[(h * lineCount + l) * n + c];
                if (RunColour(rec, c, rec->mode[c], interm, rnd, plane, l, v, H, h, matrix, off, table, z) !=
                    0) {
                    return 1;
                }
            }
            // Set after the last head, so both heads of a line run while the record still holds
            // the previous line's position.
            if (rec->hybrid[c] != nullptr)
                TNKSetHybridEDVPostion(rec->hybrid[c], v);
        }
    }
    // Written only when all lines succeeded; an early return leaves the caller's value alone.
    if (generate != nullptr)
        *generate = -1;
    return 0;
}

int TNKResetErrorBufferBinarizeEveryColor(_BinarizeEveryColorInfo* rec, _RandNumInfo* rnd)
{
    if (rec == nullptr || rnd == nullptr)
        return 1;
    for (int c = 0; c < 12; ++c) {
        if (rec->mode[c] != kModeHybrid)
            continue;
        // Restarts the error rows from position 0. The first failure ends the loop, leaving later
        // colours as they were.
        if (rec->hybrid[c] == nullptr || TNKSetHybridEDErrorBuffInitialValue(rec->hybrid[c], rnd, 0) != 0)
            return 1;
    }
    return 0;
}

int TNKGetBnrzEvrClrDthThreshAddition(const _BinarizeEveryColorInfo* rec)
{
    return rec ? TNKGetBnrzDitherDthThreshAddition(rec->dither) : 0;
}

int TNKGetBnrzEvrClrUsingUBECTable(const _BinarizeEveryColorInfo* rec)
{
    // 1 needs mode 4 on every halftone colour, a value TNKGetBinarizeMode does not return.
    return rec && EveryColourHasMode(rec, kModeUBEC) ? 1 : 0;
}

int TNKGetBnrzEvrClrDthDataType(const _BinarizeEveryColorInfo* rec)
{
    // 0 means no answer, for a null record or a job without colours; valid types are 1 and 2.
    if (rec == nullptr || TNKGetHalftoneColorNum(rec->cm) <= 0)
        return 0;
    return EveryColourHasMode(rec, kModeUBEC) ? 2 : 1;
}
