// Fuzz target: the TIFF loader over arbitrary bytes.
#include "FuzzInput.h"
#include "io/TiffLoader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::MemoryFile file(data, size);
    if (!file.Ok())
        return 0;
    CI::CTiffLoader loader;
    fuzz::Walk(loader, file.Path());
    return 0;
}
