// The kit's compressor for the weave resource's compressed form: LZ77 over a 16 KB window with an
// adaptive canonical code of at most 12 bits over 392 symbols, rebuilt from symbol counts. Written
// apart from the library's decoder so that a mistake in one cannot hide in the other.
#pragma once

#include <cstdint>
#include <vector>

namespace modelkit {

// Compresses a plain resource (9 header bytes, byte 4 = 0, then the data) into its stored form:
// the header with byte 4 = 1 and the data size in the order bits 16-23, 0-7, 24-31, 8-15, then the
// coded stream.
std::vector<uint8_t> CompressWeaveResource(const std::vector<uint8_t>& plain);

} // namespace modelkit
