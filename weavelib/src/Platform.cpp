// Memory, zero-search, output and debug slots of the platform function table.
#include "Platform.h"

#include "resource/ResourceData.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace wl {
namespace {

// Implements the functions behind the platform table and fills the table with them.
// FillPlatformTable clears the record before setting slots, so a slot it does not name stays null.
// Modules then allocate, copy, search and send through those pointers, and DecompressInfo hands on
// four of them. The allocation and memory routines rest on the C library, with no shared state of
// their own here.
constexpr std::uintptr_t kWord = 4;

void* TableMalloc(std::uint32_t size)
{
    return size == 0 ? nullptr : std::malloc(size);
}

void* TableRealloc(void* p, std::uint32_t size)
{
    return std::realloc(p, size);
}

void TableFree(void* p)
{
    std::free(p);
}

void* TableMemcpy(void* dst, const void* src, std::uint32_t n)
{
    if (dst && src && n > 0)
        std::memcpy(dst, src, n);
    return dst;
}

void* TableMemmove(void* dst, const void* src, std::uint32_t n)
{
    if (dst && src && n > 0)
        std::memmove(dst, src, n);
    return dst;
}

void* TableMemset(void* p, std::int8_t value, std::uint32_t n)
{
    if (p && n > 0)
        std::memset(p, static_cast<std::uint8_t>(value), n);
    return p;
}

std::int8_t TableSendData(void* context, const void* bytes, std::int32_t length, std::int8_t flag)
{
    // The context must be a RasterOutRecord. With no record or no function in it the bytes are
    // dropped and the answer is 0.
    const auto* out = static_cast<const RasterOutRecord*>(context);
    if (!out || !out->func)
        return 0;
    const int result =
        out->func(out->param, static_cast<const char*>(bytes), length, static_cast<char>(flag));
    // Keeps the low eight bits of the callback's result: -1 becomes 255 here and reads as -1 again
    // in the signed byte.
    return static_cast<std::int8_t>(result & 0xFF);
}

// Diagnostics go to standard error: standard output is the host's reply channel.
void TableDebugLog(const char* format, ...)
{
    char text[1040];
    va_list args;
    va_start(args, format);
    // Longer messages are cut to 1039 characters plus the terminator.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::fputs(text, stderr);
}

} // namespace

void* Mem_Alloc(std::int32_t size)
{
    return size <= 0 ? nullptr : std::malloc(static_cast<std::size_t>(size));
}

std::int32_t Mem_Free(void* p)
{
    if (!p)
        return 0;
    std::free(p);
    return 1;
}

void Mem_Copy(void* dst, const void* src, std::int32_t n)
{
    if (dst && src && n > 0)
        std::memcpy(dst, src, static_cast<std::size_t>(n));
}

void Mem_Zero(void* p, std::int32_t n)
{
    if (p && n > 0)
        std::memset(p, 0, static_cast<std::size_t>(n));
}

std::int32_t Mem_Search(const void* p, std::int32_t n)
{
    if (!p || n <= 0)
        return 0;
    const auto* b = static_cast<const std::uint8_t*>(p);
    std::int32_t i = 0;
    // Steps bytewise to a word boundary, so that the loop below reads aligned words.
    while (i < n && (reinterpret_cast<std::uintptr_t>(b + i) % kWord) != 0) {
        if (b[i])
            return i;
        ++i;
    }
    while (n - i >= 4) {
        std::uint32_t w;
        std::memcpy(&w, b + i, 4);
        // The word only tells that a non-zero byte is among these four. The byte loop below finds
        // which one, so the result does not depend on byte order.
        if (w)
            break;
        i += 4;
    }
    while (i < n && !b[i])
        ++i;
    return i;
}

std::int32_t Mem_Rsearch(const void* p, std::int32_t n)
{
    if (!p || n <= 0)
        return 0;
    const auto* b = static_cast<const std::uint8_t*>(p);
    std::int32_t end = n; // bytes [end, n) are zero
    // Here the end address is aligned, not the start, because words are read backwards from end.
    // Bytes 7 0 0 with n = 3 leave end at 1 and give 2.
    while (end > 0 && (reinterpret_cast<std::uintptr_t>(b + end) % kWord) != 0) {
        if (b[end - 1])
            return n - end;
        --end;
    }
    while (end >= 4) {
        std::uint32_t w;
        std::memcpy(&w, b + end - 4, 4);
        if (w)
            break;
        end -= 4;
    }
    while (end > 0 && !b[end - 1])
        --end;
    return n - end;
}

void FillPlatformTable(QXF_COMMON& t)
{
    // Also nulls the context slots, so a caller that needs them must set them after this call.
    t = QXF_COMMON{};
    t.IRAC_QXF_malloc = TableMalloc;
    t.IRAC_QXF_realloc = TableRealloc;
    t.IRAC_QXF_free = TableFree;
    t.IRAC_QXF_memcpy = TableMemcpy;
    t.IRAC_QXF_memmove = TableMemmove;
    t.IRAC_QXF_memset = TableMemset;
    t.IRAC_QXF_memsearch = Mem_Search;
    t.IRAC_QXF_memrsearch = Mem_Rsearch;
    t.IRAC_QXF_SendData = TableSendData;
    t.IRAC_QXF_GetResource = CIRACResourceData::TableGetResource;
    t.IRAC_QXF_FreeResource = CIRACResourceData::TableFreeResource;
    t.IRAC_QXF_DebugLog = TableDebugLog;
}

IRACS_DECOMPRESS_INFO DecompressInfo(const QXF_COMMON& t)
{
    return {t.IRAC_QXF_malloc, t.IRAC_QXF_free, t.IRAC_QXF_memcpy, t.IRAC_QXF_memset};
}

} // namespace wl
