// Decoder of the resources' compressed stream: LZ77 over a 16 KB window, its 392 symbols coded with an
// adaptive canonical Huffman code of at most 12 bits that is rebuilt from symbol counts at fixed intervals.
// The container around the stream (headers, sizes, signatures) belongs to the caller.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qxc {

constexpr int kSymbols = 392; // 0-255 literals, 256 stop, 257-391 matches
constexpr int kStopSymbol = 256;
constexpr int kFirstMatch = 257;
constexpr int kMaxCodeBits = 12;
constexpr int kTableSize = 1 << kMaxCodeBits;
constexpr std::size_t kWindowSize = 16384;
constexpr int kFirstCounter = 3000; // symbol counter at the start of a stream
constexpr int kRebuildAt = 4096;    // the code is rebuilt when the counter reaches this
constexpr int kCounterAfterBuild = 392;

// A canonical code: the symbol of every 12-bit prefix and the length of every symbol.
struct Code
{
    std::uint16_t table[kTableSize]; // symbol whose code begins the 12-bit index
    std::uint8_t length[kSymbols];   // code length in bits, 1..12
};

// Builds the code from the symbol counts (each >= 1): symbols sorted by count, largest first, by a
// Shell sort that never swaps equal counts; a two-queue Huffman tree; lengths limited to 12 bits as
// in JPEG's length adjustment; canonical codes given shortest first in sorted order.
void BuildCode(const std::uint16_t counts[kSymbols], Code& code);

// The whole state of one decode, plain data so that the caller allocates it with its own allocator.
struct DecodeState
{
    Code code;
    std::uint16_t count[kSymbols];    // symbol counts since the last build
    std::uint16_t counter;            // rebuild counter
    std::uint8_t window[kWindowSize]; // last 16384 output bytes
};

enum class DecodeStatus {
    Ok,         // the destination is full
    StopSymbol, // symbol 256 came before the destination was full
};

struct DecodeResult
{
    DecodeStatus status;
    std::size_t written; // bytes written to the destination
};

// The most bytes a stream of srcSize bytes decodes to when all its symbols lie inside it: every symbol
// takes at least one bit and gives at most 257 bytes. A decoded size declared beside a stream is
// checked against this before anything is allocated for it.
constexpr std::uint64_t MostDecodedBytes(std::uint64_t srcSize)
{
    return srcSize * 8 * 257;
}

// Decodes the stream in src (read most significant bit first; zero bytes past its end) until dstSize
// bytes are out or symbol 256 is read. The state is fully reset first (window zero, all counts 1).
DecodeResult Decode(DecodeState& state, const std::uint8_t* src, std::size_t srcSize, std::uint8_t* dst,
                    std::size_t dstSize);

} // namespace qxc
