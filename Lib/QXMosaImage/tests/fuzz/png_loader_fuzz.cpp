// Fuzz target: the PNG loader over arbitrary bytes.
#include "FuzzInput.h"
#include "io/PngLoader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Declared sizes above the pixel budget are refused before decoding starts.
    if (size >= 24) {
        uint64_t w = uint64_t(data[16]) << 24 | data[17] << 16 | data[18] << 8 | data[19];
        uint64_t h = uint64_t(data[20]) << 24 | data[21] << 16 | data[22] << 8 | data[23];
        if (w * h > fuzz::kMaxPixels)
            return 0;
    }
    fuzz::MemoryFile file(data, size);
    if (!file.Ok())
        return 0;
    // Small bands, of a height the input picks, reach the row and rewind paths the decoder takes.
    CI::CPngLoader loader;
    fuzz::WalkBands(loader, file.Path(), 1 + static_cast<int64_t>(size % 5));
    return 0;
}
