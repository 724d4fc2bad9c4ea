// The raster-command encoder: vertical and horizontal position, raster header and data, carriage
// return, and the run-length packing of raster data (PackBits codes, two minimum-run variants).
#pragma once

#include "Irac.h"

#include <cstddef>
#include <cstdint>

namespace wl {

enum : std::int32_t {
    QXC_ERR_MEMORY = 301,
    QXC_ERR_PACK_BUFFER = 302,
    QXC_ERR_HPOS_NEGATIVE = 317,
    QXC_ERR_HEADER_RANGE = 319,
    QXC_ERR_VPOS = 335,
    QXC_ERR_HPOS = 336,
    QXC_ERR_CR = 339,
    QXC_ERR_HEADER = 344,
    QXC_ERR_DATA = 345,
    QXC_ERR_VPOS_ZERO = 346,
};

// Packs n bytes with minimum run m (1..127); plus selects variant Plus (a literal starts with m bytes)
// over Minus (a literal starts with the run at hand). With out null only counts; otherwise never writes
// more than capacity bytes and returns -1 when the packing would need more. Returns the packed size.
std::int64_t PackRun(const std::uint8_t* in, std::int32_t n, int m, bool plus, std::uint8_t* out,
                     std::size_t capacity);

class QxcEncoder {
public:
    // Band-transform form: the encoder with its own run-length parameter; 301 when memory runs out.
    static std::int32_t CreateForStm(const QXF_COMMON* table, std::int8_t rle, QxcEncoder** out);
    static void Destroy(QxcEncoder* encoder);

    // Vertical position 0; at the first page a packing buffer of lineCapacity x lines bytes (301).
    std::int32_t StartPageForStm(std::int32_t lineCapacity, std::uint32_t lines);

    std::int32_t SendVPos(std::int32_t target);
    std::int32_t SendVPosZero();
    std::int32_t SetVPos(std::int32_t target);
    void SetArcVPos(std::int32_t d) { pendingMove_ += d; }
    void ChangeCurrentHeadPos(std::int32_t d) { current_ += d; }
    std::int32_t CurrentVPos() const { return current_; }
    std::int32_t SendHPos(std::int32_t x);
    std::int32_t SendRasterHeadStm(std::int16_t value, std::int16_t colour, std::int32_t width, std::int32_t size,
                                   std::int32_t lines, bool packed, std::uint8_t bits, std::int8_t form);
    std::int32_t SendRasterDataMulti(const std::uint8_t* bytes);
    std::int32_t SendCR();

    // Packs n bytes into the packing buffer at its fill: the packed count, -1 when packing is off or the
    // buffer is full.
    std::int32_t EncodeRaster(const std::uint8_t* bytes, std::int32_t n);
    std::int32_t EncodeNullRaster(std::int32_t n);
    // Bytes packing would produce; 0x7FFFFFFF when packing is off.
    std::int64_t EstimateRunLength(const std::uint8_t* bytes, std::int32_t n) const;
    bool CheckCompress() const { return rle_ != 0; }

private:
    QxcEncoder() = default;
    bool Send(const void* bytes, std::int32_t length, std::int8_t flag = 0);
    int MinRun() const { return rle_ > 0 ? rle_ : -rle_; }

    const QXF_COMMON* table_ = nullptr;
    std::int8_t rle_ = 0;
    std::int32_t current_ = 0;      // vertical position, lines from the page top
    std::int32_t pendingMove_ = 0;  // relative move still to send
    std::uint8_t* pack_ = nullptr;  // packing buffer
    std::size_t packCapacity_ = 0;
    std::size_t packFill_ = 0;
    std::int32_t announcedBytes_ = 0; // bytes per data call of the announced block
    std::int32_t announcedSize_ = 0;
    bool announcedPacked_ = false;
};

} // namespace wl
