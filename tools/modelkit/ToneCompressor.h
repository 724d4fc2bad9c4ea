// The tone resources' compressed form, written by the kit: LZ77 over a 16 KB window (zero before the
// data) with an adaptive canonical Huffman code of at most 12 bits. Separate code from the engine's
// decoder, so that a mistake on one side shows against the other and against fixed byte strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace modelkit {

// "...B9" form: signature, P, N, stream.
std::vector<unsigned char> CompressToneResource(const std::vector<unsigned char>& data);
// "...BA" form of a LUT resource: its node block (at nodeOffset, nodeBytes long, `inks` bytes per node)
// is stored as planes before compression.
std::vector<unsigned char> CompressLutBlob(const std::vector<unsigned char>& lut, size_t nodeOffset,
                                           size_t nodeBytes, int inks);

// The adaptive code as the kit builds it: code and length per symbol from the counts.
struct ToneCode
{
    uint16_t code[392];
    uint8_t length[392];
};
void BuildToneCode(const uint32_t counts[392], ToneCode& out);

} // namespace modelkit
