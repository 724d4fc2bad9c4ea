// Fuzz target: the TIFF loader over arbitrary bytes.
#include "FuzzInput.h"
#include "io/TiffLoader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::MemoryFile file(data, size);
    if (!file.Ok())
        return 0;
    // Images up to 512 x 512 are decoded: libtiff decodes a strip from its top, so a large one-strip
    // image would cost a whole decode per run (those are the image tests' cases).
    CI::CTiffLoader loader;
    fuzz::Walk(loader, file.Path(), uint64_t(1) << 18);
    return 0;
}
