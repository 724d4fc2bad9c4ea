// The binarize controller: checks the job's halftone type, depth and conversion mode, chooses each
// colour's binarize mode, forwards to the every-colour binarizer and answers the data-set queries.
#include "tnk/TnkBinarizeControl.h"

namespace {

// Guards and forwards the binarizer's public calls. Creation rejects unsupported combinations of
// depth, conversion mode and halftone type before allocating, then builds the every-colour record,
// which asks TNKGetBinarizeMode for the mode of each colour. That lookup gives dither for type 3
// and consults the output-type table for types 5 and 6. Later operations test the controller and
// pass their work to the every-colour record, while several queries answer with constants that
// hold for each accepted job.
constexpr int kErrDepthMctp = 8401;
constexpr int kErrDepthType = 8402;

// Builds a table row whose first n entries are 2 and the rest 0: Row(2, 3) gives 2, 2, 2 and nine
// zeros. The bound of 12 keeps the fill inside mode.
constexpr HybridEdModeRow Row(int outputType, int n)
{
    HybridEdModeRow r{outputType, n, {}};
    for (int i = 0; i < n && i < 12; ++i)
        r.mode[i] = 2;
    return r;
}

// Shared guard: a null controller fails here before its type is read.
bool Valid(const _BinarizeControlInfo* ctl)
{
    return ctl != nullptr && ctl->type == 1;
}

} // namespace

// clang-format off
const HybridEdModeRow hybridEdMode[45] = {
    Row(0, 1),   Row(1, 4),   Row(2, 3),   Row(3, 6),   Row(4, 7),   Row(5, 4),   Row(6, 7),   Row(7, 7),
    Row(8, 6),   Row(9, 8),   Row(10, 8),  Row(12, 7),  Row(13, 6),  Row(14, 8),  Row(15, 8),  Row(16, 10),
    Row(17, 7),  Row(18, 5),  Row(19, 8),  Row(20, 9),  Row(24, 5),  Row(25, 5),  Row(26, 4),  Row(27, 8),
    Row(28, 5),  Row(29, 8),  Row(30, 9),  Row(31, 10), Row(33, 8),  Row(34, 5),  Row(35, 6),  Row(36, 7),
    Row(37, 8),  Row(38, 12), Row(39, 8),  Row(40, 9),  Row(41, 10), Row(42, 10), Row(43, 6),  Row(45, 8),
    Row(46, 6),  Row(47, 7),  Row(48, 10), Row(49, 7),  Row(-1, 0),
};
// clang-format on

int TNKCheckHtType(int htType)
{
    // Types 5 and 6 take their modes from hybridEdMode, type 3 does not need it.
    return htType == 3 || htType == 5 || htType == 6 ? 0 : 1;
}

// Returns 1 for dither, 2 for hybrid error diffusion and 0 for no mode. With type 5 and output
// type 2, index 2 gives 2 and index 3 gives 0, as that row covers three colours.
int TNKGetBinarizeMode(int outputType, int htType, int index)
{
    // Checked first because index is used on the 12-entry mode array below.
    if (index < 0 || index >= 12)
        return 0;
    if (htType == 3)
        return 1;
    if (htType != 5 && htType != 6)
        return 0;
    // The search ends at the row with -1, so that row must stay last. An output type without a
    // row, such as 11, falls through to 0.
    for (const HybridEdModeRow* r = hybridEdMode; r->output_type != -1; ++r) {
        if (r->output_type == outputType)
            return r->mode[index];
    }
    return 0;
}

_BinarizeControlInfo* TNKCreateBinarizeController(const _TNK_HALFTONE_INFO* ht,
                                                  const _TNK_OPTION_INFO* option, int mode, int,
                                                  int sampleSize, const _ColorManageInfo* cm,
                                                  _MemoryManageInfo* mem)
{
    if (ht == nullptr || option == nullptr || cm == nullptr)
        return nullptr;
    // Tested before the halftone type, so depth 34 with mode 4 and type 5 records the first error
    // code, not the second.
    if (ht->bit_per_color == 34 && (mode == 4 || mode == 6)) {
        TNKSetErrorInfo(kErrDepthMctp);
        return nullptr;
    }
    // From here on, depth 34 goes only with type 3, so it is never paired with error diffusion.
    if (ht->bit_per_color == 34 && ht->ht_type != 3) {
        TNKSetErrorInfo(kErrDepthType);
        return nullptr;
    }
    if (TNKCheckHtType(ht->ht_type) != 0)
        return nullptr;
    auto* ctl = static_cast<_BinarizeControlInfo*>(TNKAllocMem(mem, sizeof(_BinarizeControlInfo)));
    if (ctl == nullptr)
        return nullptr;
    ctl->type = 1;
    ctl->every = TNKCreateBinarizeEveryColor(ht->ht_type, ht->output_type, ht->h_resolution, ht->v_resolution,
                                             ht->bit_per_color, mode, sampleSize, cm, mem);
    // A controller is handed out only with its every-colour record in place.
    return ctl->every ? ctl : nullptr;
}

int TNKSetBinarizeData(_BinarizeControlInfo* ctl, const _PXCL2DataInfo* set, const _ColorManageInfo* cm,
                       _MemoryManageInfo* mem)
{
    return Valid(ctl) ? TNKSetBinarizeEveryColorData(ctl->every, set, cm, mem) : 1;
}

int TNKSetHybridEDBinarize(_BinarizeControlInfo* ctl, const _TNK_HALFTONE_INFO* ht, int mode, int sampleSize,
                           const _ColorManageInfo*, const _IntermediateInfo* interm, _RandNumInfo* rnd,
                           _MemoryManageInfo* mem)
{
    // ht is read in the call below, so a null one is refused along with an unusable controller.
    if (!Valid(ctl) || ht == nullptr)
        return 1;
    return TNKCreateBinarizeEveryColorHybridED(ctl->every, ht->output_type, ht->h_resolution,
                                               ht->v_resolution, mode, sampleSize, ht->bit_per_color,
                                               ht->ht_type, interm, rnd, mem);
}

int TNKSetHtSwitchPos(_BinarizeControlInfo* ctl, const int* positions, int operation, _MemoryManageInfo* mem)
{
    return Valid(ctl) ? TNKSetBnrzEvrClrSwitchPos(ctl->every, positions, operation, mem) : 1;
}

int TNKResetBnrzErrorBuffer(_BinarizeControlInfo* ctl, _RandNumInfo* rnd)
{
    if (ctl == nullptr)
        return 1;
    TNKResetErrorBufferBinarizeEveryColor(ctl->every, rnd);
    return 0;
}

int TNKBinarize(_BinarizeControlInfo* ctl, _IntermediateInfo* interm, _RandNumInfo* rnd,
                uint8_t* const* planes, int* generate, int lineCount, int v, const void* mctpLut)
{
    return Valid(ctl)
               ? TNKBinarizeEveryColor(ctl->every, interm, rnd, planes, generate, lineCount, v, mctpLut)
               : 1;
}

int TNKGetBnrzSmlGradNum(const _BinarizeControlInfo* ctl)
{
    // Matches the 256 grades per level table that the line driver relies on.
    return Valid(ctl) ? TNK_LEVEL_GRADES : 0;
}
int TNKIfUseDth(const _BinarizeControlInfo* ctl)
{
    // No mode is consulted: dither and hybrid kernels both take a threshold matrix.
    return Valid(ctl) ? 1 : 0;
}
int TNKGetBnrzDthOrder(const _BinarizeControlInfo* ctl)
{
    return Valid(ctl) ? 1 : 0;
}
int TNKGetBnrzDthThreshAddition(const _BinarizeControlInfo* ctl)
{
    return Valid(ctl) ? TNKGetBnrzEvrClrDthThreshAddition(ctl->every) : 0;
}
int TNKGetBnrzDthDataBytes(const _BinarizeControlInfo* ctl)
{
    // Same width as the 2-byte thresholds that TNKCheckBinarizeMatrix demands.
    return Valid(ctl) ? 2 : 0;
}
int TNKGetBnrzDthDataType(const _BinarizeControlInfo* ctl)
{
    return Valid(ctl) ? TNKGetBnrzEvrClrDthDataType(ctl->every) : 0;
}
int TNKGetBnrzDthThreshUpdatePixel(const _BinarizeControlInfo* ctl)
{
    return Valid(ctl) ? 4 : 0;
}
int TNKIfUseUBEC(const _BinarizeControlInfo* ctl)
{
    return Valid(ctl) ? TNKGetBnrzEvrClrUsingUBECTable(ctl->every) : 0;
}
int TNKGetBnrzUBECBlockSize(const _BinarizeControlInfo* ctl)
{
    return Valid(ctl) ? 1 : 0;
}
int TNKGetBnrzUBECEncodeStep(const _BinarizeControlInfo* ctl)
{
    return Valid(ctl) ? 1 : 0;
}
int TNKIfExecUBECSmlCalib(const _BinarizeControlInfo*)
{
    return 0;
}
int TNKGetBnrzUBECTableType(const _BinarizeControlInfo* ctl)
{
    return Valid(ctl) ? 1 : 0;
}
