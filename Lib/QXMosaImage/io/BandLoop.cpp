// The band loop, its loader source and the step runner.
#include "io/BandLoop.h"

#include "ImageLoader.h"
#include "TerminateSignal.h"

#include <algorithm>

namespace CI {

// Walks an image in consecutive bands and reports where and why the walk ended. RunBandLoop asks a
// BandSource for rows, has Complete compare the reply with the request, and only then calls the
// callback, which can therefore index the requested rows without checks of its own. LoaderBands
// copies no pixels: its Band points into the loader's buffer. RunSteps is not called by the loop;
// it serves callbacks that keep a working buffer.
LoaderBands::LoaderBands(MImageLoader& loader, int64_t rowBytes, int64_t stride)
    : loader_(loader), rowBytes_(rowBytes), stride_(stride)
{
}

bool LoaderBands::Fetch(int64_t firstRow, int64_t rows, Band& band)
{
    const CImageData* data = loader_.GetImgData(static_cast<long>(firstRow), static_cast<long>(rows));
    if (!data || !data->buffer)
        return false;
    band.firstRow = firstRow;
    band.rows = rows;
    band.data = data->buffer;
    band.stride = stride_;
    band.rowBytes = rowBytes_;
    band.length = data->length;
    return true;
}

namespace {

// The band holds rows [row, row + rows) with every used byte present.
bool Complete(const Band& band, int64_t row, int64_t rows)
{
    if (band.firstRow != row || band.rows != rows || !band.data || band.rowBytes <= 0 ||
        band.stride < band.rowBytes)
        return false;
    // (rows - 1) * stride + rowBytes <= length, without overflow.
    if (band.length < uint64_t(band.rowBytes))
        return false;
    // With 3 rows, stride 100 and rowBytes 90, a length of 290 gives (290 - 90) / 100 = 2 and
    // passes; 289 gives 1 and fails.
    return uint64_t(rows - 1) <= (band.length - uint64_t(band.rowBytes)) / uint64_t(band.stride);
}

} // namespace

BandLoopResult RunBandLoop(BandSource& source, int64_t height, const BandLoopOptions& options,
                           const BandCallback& perBand)
{
    BandLoopResult result;
    // A bandRows of 0 or less would keep row from advancing.
    const int64_t step = std::max<int64_t>(options.bandRows, 1);
    for (int64_t row = 0; row < height; row += step) {
        result.row = row;
        const int64_t rows = std::min(step, height - row);
        Band band;
        if (!source.Fetch(row, rows, band) || !Complete(band, row, rows)) {
            result.end = BandEnd::kBadBand;
            return result;
        }
        const VIREO_ERR_CODE code = perBand(band);
        if (code == kStopBands) {
            result.end = BandEnd::kStopped;
            return result;
        }
        if (code != KnipErr::kOK) {
            result.end = BandEnd::kFailed;
            result.code = code;
            return result;
        }
        // Polled after the callback, so row + rows is the first row not handled; a flag raised
        // during the last band yields kCancelled, not kDone.
        if (options.pollCancel && QXMosa::IsTerminateRequested("band")) {
            result.end = BandEnd::kCancelled;
            result.row = row + rows;
            return result;
        }
    }
    result.row = std::max<int64_t>(height, 0);
    result.end = BandEnd::kDone;
    return result;
}

VIREO_ERR_CODE RunSteps(const std::vector<BandStep>& steps, WorkBand& band)
{
    for (const BandStep& step : steps) {
        if (band.rows <= 0)
            break;
        const VIREO_ERR_CODE code = step(band);
        if (code != KnipErr::kOK)
            return code;
    }
    return KnipErr::kOK;
}

} // namespace CI
