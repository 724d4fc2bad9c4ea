// Fuzz target of prndump's reader: any bytes parse or fail with a named offset, never read past them.
#include "PrnDump.h"

#include <cstddef>
#include <cstdint>
#include <sstream>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    prndump::Summary s;
    std::ostringstream out;
    std::string error;
    if (!prndump::Dump(std::string(reinterpret_cast<const char*>(data), size), out, s, error) &&
        error.empty())
        __builtin_trap();
    return 0;
}
