// The band-transform table, resource 768: lines per band, run-length parameter and the map from
// layered halftone ink codes to printer colour codes.
#pragma once

#include "Irac.h"

#include <cstdint>

namespace wl {

enum : std::int32_t {
    STR_ERR_MEMORY = 701,
    STR_ERR_FORMAT = 703,
    STR_ERR_MISSING = 704,
    STR_ERR_NO_CODE = 705,
};

// Largest band buffer one plane may take (lines per band x line bytes).
constexpr std::int64_t kMaxBandBytes = 64ll << 20;

class StrResource
{
public:
    // Reads resource 768 through the table (slot 18's provider) and checks it against a line of
    // lineBytes bytes: 704 missing, 703 malformed, 701 memory.
    static std::int32_t Create(const QXF_COMMON* table, std::int64_t lineBytes, StrResource** out);
    static void Destroy(StrResource* str);

    std::int32_t GetLineNum() const { return lines_; }
    std::int8_t GetRle() const { return rle_; }
    std::int32_t GetInkCount() const { return count_; }
    // 0 when the layered code is one of the table's halftone codes, else 705.
    std::int32_t CheckTNKInkCodeExist(std::uint8_t code) const;
    // Printer colour code of the first entry with this halftone code; -1 when there is none.
    std::int32_t ColourOf(std::uint8_t code) const;

private:
    StrResource() = default;

    const QXF_COMMON* table_ = nullptr;
    std::int32_t lines_ = 0;        // L
    std::int8_t rle_ = 0;           // run-length parameter
    std::int32_t count_ = 0;        // n
    std::uint8_t* codes_ = nullptr; // n halftone codes, then n colour codes
};

} // namespace wl
