// The model resource's compressed form: a 9-byte header with the scrambled decoded size, then the
// coded stream (decoded by qxcodec).
#include "Irac.h"

#include "qxcodec/Codec.h"

#include <cstdint>
#include <new>

namespace {

// Reads the size of a packed model resource and unpacks the stream behind a copy of its header. A
// caller first asks IRAC_GetResourceDataSize for the full size, allocates that much and passes it
// to IRAC_DecompressResource; both work the size out through DecodedSize and TooLarge. The size
// counts the 9 header bytes, and the size query has its own codes for null and not compressed.
enum : std::int32_t {
    RDM_ERR_NULL = 501,
    RDM_ERR_SHORT_DATA = 503,
    RDM_ERR_DEST_SIZE = 504,
    RDM_ERR_NOT_COMPRESSED = 505,
    RDM_ERR_COUNT = 506,
    RDM_ERR_SIGNATURE = 507,
    RDM_ERR_ID_CODE = 509,
    RDM_ERR_STOP_SYMBOL = 511,
    RDM_ERR_WORK_AREA = 520,
    RDM_ERR_SOURCE_SIZE = 521,
    RDM_ERR_SIZE_NULL = 531,
    RDM_ERR_SIZE_NOT_COMPRESSED = 532,
};

constexpr std::uint32_t kHeaderSize = 9;
constexpr std::uint8_t kDataStart[3] = {0xAB, 0xB0, 0xA0};

// Decoded size D: offsets 5..8 hold its bits 16-23, 0-7, 24-31, 8-15.
std::uint64_t DecodedSize(const std::uint8_t* b)
{
    // Bytes 5..8 of 01 02 00 03 give 0x00010302, so D is 66306.
    return (std::uint32_t{b[5]} << 16) | b[6] | (std::uint32_t{b[7]} << 24) | (std::uint32_t{b[8]} << 8);
}

// The whole resource, header included, must stay addressable by an int32 size, and the stream must
// be able to hold it.
bool TooLarge(std::uint64_t d, std::uint32_t sourceSize)
{
    // The subtraction needs a source of at least 9 bytes; both callers have refused anything under
    // 10 before they get here.
    return d + kHeaderSize > static_cast<std::uint64_t>(INT32_MAX) ||
           d > qxc::MostDecodedBytes(std::uint64_t{sourceSize} - kHeaderSize);
}

} // namespace

std::int32_t IRAC_GetResourceDataSize(const std::uint8_t* bytes, std::uint32_t size, std::uint32_t* out)
{
    if (!bytes || !out)
        return RDM_ERR_SIZE_NULL;
    if (size < kHeaderSize + 1)
        return RDM_ERR_SOURCE_SIZE;
    if (bytes[4] != 1)
        return RDM_ERR_SIZE_NOT_COMPRESSED;
    const std::uint64_t d = DecodedSize(bytes);
    if (TooLarge(d, size))
        return RDM_ERR_DEST_SIZE;
    *out = static_cast<std::uint32_t>(d + kHeaderSize);
    return 0;
}

std::int32_t IRAC_DecompressResource(const std::uint8_t* src, std::uint32_t srcSize, std::uint8_t* dst,
                                     std::uint32_t dstSize, const void* idCode,
                                     const IRACS_DECOMPRESS_INFO* info)
{
    if (idCode)
        return RDM_ERR_ID_CODE;
    if (!src || !dst || !info || !info->malloc || !info->free || !info->memcpy || !info->memset)
        return RDM_ERR_NULL;
    if (srcSize < kHeaderSize + 1)
        return RDM_ERR_SOURCE_SIZE;
    const std::uint64_t d = DecodedSize(src);
    if (d < 3)
        return RDM_ERR_SHORT_DATA;
    if (TooLarge(d, srcSize) || d + kHeaderSize > dstSize)
        return RDM_ERR_DEST_SIZE;
    if (src[4] != 1)
        return RDM_ERR_NOT_COMPRESSED;

    info->memcpy(dst, src, kHeaderSize);
    void* area = info->malloc(sizeof(qxc::DecodeState));
    if (!area)
        return RDM_ERR_WORK_AREA;
    auto* state = new (area) qxc::DecodeState;
    const qxc::DecodeResult r = qxc::Decode(*state, src + kHeaderSize, srcSize - kHeaderSize,
                                            dst + kHeaderSize, static_cast<std::size_t>(d));
    // The state is handed back before the result is judged, so each error return below leaves no
    // block behind.
    info->free(area);
    if (r.status == qxc::DecodeStatus::StopSymbol)
        return RDM_ERR_STOP_SYMBOL;
    if (r.written != d)
        return RDM_ERR_COUNT;
    const std::uint8_t* data = dst + kHeaderSize;
    // D of at least 3, checked above, keeps these three reads inside the decoded data.
    if (data[0] != kDataStart[0] || data[1] != kDataStart[1] || data[2] != kDataStart[2])
        return RDM_ERR_SIGNATURE;
    // Clearing the compressed mark makes the size query refuse the result, so it is not unpacked
    // twice; it happens only once the checks above have passed.
    dst[4] = 0;
    return 0;
}
