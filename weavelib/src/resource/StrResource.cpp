// Reading and checking the band-transform table.
#include "StrResource.h"

#include <new>

namespace wl {
namespace {
// Copies a band resource into an object that owns its code map. Create fetches the bytes,
// CheckTable vets them, and the resource is handed back once the codes are copied, so lookups read
// only the object's own memory. Allocation and release go through the caller's function table,
// which must stay valid until Destroy has run.
constexpr std::int32_t kHeaderBytes = 12;
// A band is sent with one raster header, whose line count is at most 0x7FFF.
constexpr std::int32_t kMaxLines = 0x7FFF;

std::int32_t ReadLe32(const std::uint8_t* p)
{
    return static_cast<std::int32_t>(std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) |
                                     (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24));
}

// 0 when the table is usable for lines of lineBytes bytes, else 703.
std::int32_t CheckTable(const std::uint8_t* b, std::int32_t size, std::int64_t lineBytes)
{
    if (size < kHeaderBytes || b[0] != 1 || b[1] != 0)
        return STR_ERR_FORMAT;
    const std::int32_t lines = ReadLe32(b + 5);
    const auto rle = static_cast<std::int8_t>(b[9]);
    const std::int32_t n = static_cast<std::int16_t>(b[10] | (b[11] << 8));
    // The count is signed 16-bit, so 0xFFFF becomes -1 and fails n < 1, and 2 * n stays at or
    // below 65534.
    if (lines < 1 || lines > kMaxLines || rle == -128 || n < 1 || size < kHeaderBytes + 2 * n)
        return STR_ERR_FORMAT;
    // With lineBytes 4095, 16384 lines reach the limit exactly and pass, while 16385 are refused.
    if (lineBytes < 1 || std::int64_t{lines} * (lineBytes + 1) > kMaxBandBytes)
        return STR_ERR_FORMAT;
    return 0;
}
} // namespace

std::int32_t StrResource::Create(const QXF_COMMON* table, std::int64_t lineBytes, StrResource** out)
{
    *out = nullptr;
    std::int32_t size = 0;
    auto* bytes = static_cast<std::uint8_t*>(
        table->IRAC_QXF_GetResource(table->strResourceContext, IRAC_RESOURCE_BAND, &size));
    if (!bytes)
        return STR_ERR_MISSING;
    std::int32_t code = CheckTable(bytes, size, lineBytes);
    StrResource* str = nullptr;
    if (code == 0) {
        const std::int32_t n = static_cast<std::int16_t>(bytes[10] | (bytes[11] << 8));
        void* block = table->IRAC_QXF_malloc(sizeof(StrResource));
        auto* codes = static_cast<std::uint8_t*>(table->IRAC_QXF_malloc(static_cast<std::uint32_t>(2 * n)));
        if (!block || !codes) {
            table->IRAC_QXF_free(block);
            table->IRAC_QXF_free(codes);
            code = STR_ERR_MEMORY;
        } else {
            str = new (block) StrResource;
            str->table_ = table;
            str->lines_ = ReadLe32(bytes + 5);
            str->rle_ = static_cast<std::int8_t>(bytes[9]);
            str->count_ = n;
            str->codes_ = codes;
            table->IRAC_QXF_memcpy(codes, bytes + kHeaderBytes, static_cast<std::uint32_t>(2 * n));
        }
    }
    // Reached on success and failure alike, after the codes have been copied out.
    table->IRAC_QXF_FreeResource(table->strResourceContext, bytes);
    *out = str;
    return code;
}

void StrResource::Destroy(StrResource* str)
{
    if (!str)
        return;
    // Taken out first because the last free still needs it after the destructor.
    const QXF_COMMON* table = str->table_;
    table->IRAC_QXF_free(str->codes_);
    str->~StrResource();
    table->IRAC_QXF_free(str);
}

std::int32_t StrResource::CheckTNKInkCodeExist(std::uint8_t code) const
{
    return ColourOf(code) < 0 ? STR_ERR_NO_CODE : 0;
}

std::int32_t StrResource::ColourOf(std::uint8_t code) const
{
    // With count 2 and bytes 5 9 1 3, code 9 matches at index 1 and returns codes_[3], which is 3.
    for (std::int32_t i = 0; i < count_; ++i) {
        if (codes_[i] == code)
            return codes_[count_ + i];
    }
    return -1;
}

} // namespace wl
