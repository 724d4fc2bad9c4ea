// Fuzz target: the JPEG loader over arbitrary bytes.
#include "FuzzInput.h"
#include "io/JpegLoader.h"

// Every frame header's declared size must fit the pixel budget, since opening starts decompression.
static bool FramesFit(const uint8_t* data, size_t size)
{
    for (size_t i = 0; i + 8 < size; ++i) {
        if (data[i] != 0xFF)
            continue;
        uint8_t m = data[i + 1];
        if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
            uint64_t h = uint64_t(data[i + 5]) << 8 | data[i + 6];
            uint64_t w = uint64_t(data[i + 7]) << 8 | data[i + 8];
            if (w * h > fuzz::kMaxPixels)
                return false;
        }
    }
    return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!FramesFit(data, size))
        return 0;
    fuzz::MemoryFile file(data, size);
    if (!file.Ok())
        return 0;
    CI::CJpegLoader loader;
    fuzz::Walk(loader, file.Path());
    return 0;
}
