// Fuzz target: the PNG loader over arbitrary bytes.
#include "FuzzInput.h"
#include "io/PngLoader.h"

#include <zlib.h>

#include <cstddef>
#include <cstdint>

// The libFuzzer mutator; absent in the replay build, where the custom mutator is never called.
extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize) __attribute__((weak));

namespace {

uint32_t Be32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Writes the right CRC after every whole chunk, so that a mutated chunk reaches the decoder
// instead of stopping at its checksum.
void MendChunkCrcs(uint8_t* data, size_t size)
{
    size_t at = 8; // after the signature
    while (at + 12 <= size) {
        const uint32_t length = Be32(data + at);
        if (length > size - at - 12)
            break;
        const uint32_t crc = static_cast<uint32_t>(crc32(0, data + at + 4, length + 4));
        uint8_t* out = data + at + 8 + length;
        out[0] = uint8_t(crc >> 24);
        out[1] = uint8_t(crc >> 16);
        out[2] = uint8_t(crc >> 8);
        out[3] = uint8_t(crc);
        at += size_t(length) + 12;
    }
}

} // namespace

// Mutates, then mends the chunk CRCs of seven mutants in eight; the rest keep a broken CRC
// for the checksum paths.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed)
{
    if (!LLVMFuzzerMutate)
        return size;
    size = LLVMFuzzerMutate(data, size, maxSize);
    if (seed % 8 != 0)
        MendChunkCrcs(data, size);
    return size;
}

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
