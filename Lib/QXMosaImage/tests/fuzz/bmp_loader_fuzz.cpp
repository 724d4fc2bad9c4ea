// Fuzz target: the BMP loader over arbitrary bytes.
#include "FuzzInput.h"
#include "io/BmpLoader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::MemoryFile file(data, size);
    if (!file.Ok())
        return 0;
    CI::CBmpLoader loader;
    fuzz::Walk(loader, file.Path());
    return 0;
}
