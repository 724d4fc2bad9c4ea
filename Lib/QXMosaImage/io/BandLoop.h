// The band loop: every piece of code that walks an image band by band (decoding, analysis, print
// stages, rendering) pulls its bands through RunBandLoop instead of writing the fetch, the checks
// and the cancel polling again.
//
//   source   a BandSource hands out rows [firstRow, firstRow + rows) on request; LoaderBands adapts
//            an open MImageLoader.
//   loop     RunBandLoop asks for consecutive bands of at most bandRows rows from row 0 to the
//            height, checks each one (first row, row count, bytes present) and hands it to the
//            per-band callback. After each band it polls the cancel flag (TerminateSignal.h).
//   steps    a callback that transforms the band in a working buffer runs a step list: small
//            functions over one WorkBand, in order (RunSteps).
//
// The result tells how the loop ended and at which row, so a caller can name the failing row.
#pragma once

#include "VireoErrCode.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace CI {

class MImageLoader;

// One band as its source delivers it: row r starts at data + r * stride, rowBytes of it are used.
struct Band
{
    int64_t firstRow = 0;
    int64_t rows = 0;
    const unsigned char* data = nullptr;
    int64_t stride = 0;
    int64_t rowBytes = 0;
    uint64_t length = 0; // bytes readable from data
};

// Where a band loop's bands come from. The band stays valid until the next Fetch.
class BandSource
{
public:
    virtual ~BandSource() = default;
    // Fills band with rows [firstRow, firstRow + rows); false when the rows cannot be had.
    virtual bool Fetch(int64_t firstRow, int64_t rows, Band& band) = 0;
};

// The bands of an open loader: rowBytes used bytes per row, stride bytes from row to row.
class LoaderBands final : public BandSource
{
public:
    LoaderBands(MImageLoader& loader, int64_t rowBytes, int64_t stride);
    bool Fetch(int64_t firstRow, int64_t rows, Band& band) override;

private:
    MImageLoader& loader_;
    int64_t rowBytes_;
    int64_t stride_;
};

// How a band loop ended.
enum class BandEnd {
    kDone,      // every row was handed over
    kStopped,   // the callback asked to stop (kStopBands)
    kCancelled, // the cancel flag was raised; the bands before row were handled
    kBadBand,   // the source failed, or its band did not hold the rows asked for
    kFailed,    // the callback failed with code
};

struct BandLoopResult
{
    BandEnd end = BandEnd::kDone;
    VIREO_ERR_CODE code = KnipErr::kOK; // the callback's code when kFailed
    int64_t row = 0;                    // first row of the band it ended at; the height when done
};

// A callback's answer that ends the loop early without a failure (for example: a scan found its answer).
constexpr VIREO_ERR_CODE kStopBands = -1000;

// Per band: KnipErr::kOK goes on, kStopBands stops, any other code fails the loop with it.
using BandCallback = std::function<VIREO_ERR_CODE(const Band&)>;

struct BandLoopOptions
{
    int64_t bandRows = 128; // rows asked for at a time (the last band may be shorter)
    bool pollCancel = true; // stop with kCancelled when the cancel flag is up after a band
};

// Walks rows 0 .. height - 1 of source in consecutive bands. A band is accepted when it starts at the
// row asked for, holds the rows asked for, and its bytes cover (rows - 1) * stride + rowBytes.
BandLoopResult RunBandLoop(BandSource& source, int64_t height, const BandLoopOptions& options,
                           const BandCallback& perBand);

// A band in a working buffer that steps transform in place: rows of width pixels, bytesPerPixel bytes
// each (or packed), lineSize bytes from row to row. firstRow is the band's first source row.
struct WorkBand
{
    unsigned char* data = nullptr;
    int64_t firstRow = 0;
    int64_t rows = 0;
    int64_t width = 0;
    int64_t lineSize = 0;
    int64_t bytesPerPixel = 0;
};

using BandStep = std::function<VIREO_ERR_CODE(WorkBand&)>;

// Runs steps over band in order. Stops at the first step that fails (its code) and skips the rest when
// a step leaves no rows (a band that contributes nothing, KnipErr::kOK).
VIREO_ERR_CODE RunSteps(const std::vector<BandStep>& steps, WorkBand& band);

} // namespace CI
