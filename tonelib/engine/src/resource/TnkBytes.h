// Bounded little-endian reads of resource bytes: every offset is checked in 64 bits before use.
#pragma once

#include <cstdint>

namespace tnk::detail {

struct Reader
{
    const uint8_t* data;
    uint64_t size;

    bool Has(uint64_t offset, uint64_t length) const { return offset <= size && length <= size - offset; }
    const uint8_t* At(uint64_t offset) const { return data + offset; }
    // Callers check Has first.
    unsigned U8(uint64_t at) const { return data[at]; }
    unsigned U16(uint64_t at) const { return data[at] | (data[at + 1] << 8); }
    int S16(uint64_t at) const { return static_cast<int16_t>(U16(at)); }
    uint32_t U32(uint64_t at) const { return U16(at) | (static_cast<uint32_t>(U16(at + 2)) << 16); }
    int32_t S32(uint64_t at) const { return static_cast<int32_t>(U32(at)); }
    Reader From(uint64_t offset) const { return Reader{data + offset, size - offset}; }
};

} // namespace tnk::detail
