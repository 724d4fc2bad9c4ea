// The platform function table the controller gives the weave modules, and the memory routines
// behind its slots.
#pragma once

#include "Irac.h"
#include "WLIF.h"

#include <cstdint>

namespace wl {

// The SendData context: where the modules' command chunks go.
struct RasterOutRecord
{
    void* param = nullptr;          // rasterOutParam of the page description
    RASTER_OUT_FUNC func = nullptr; // rasterOut of the page description
};

// Slots 0-8, 10, 12 and 13 set; the contexts (9, 11, 18) and 14-17 null.
void FillPlatformTable(QXF_COMMON& table);
// The decompressor's four slots of the table.
IRACS_DECOMPRESS_INFO DecompressInfo(const QXF_COMMON& table);

// count elements of T from the table's allocate slot, null for a size of 0 or past 32 bits; zeroed
// when asked.
template <class T> T* TableAlloc(const QXF_COMMON& t, std::int64_t count, bool zero = false)
{
    const std::int64_t bytes = count * static_cast<std::int64_t>(sizeof(T));
    if (count <= 0 || bytes <= 0 || bytes > UINT32_MAX)
        return nullptr;
    void* p = t.IRAC_QXF_malloc(static_cast<std::uint32_t>(bytes));
    if (p && zero)
        t.IRAC_QXF_memset(p, 0, static_cast<std::uint32_t>(bytes));
    return static_cast<T*>(p);
}

void* Mem_Alloc(std::int32_t size);
std::int32_t Mem_Free(void* p);
void Mem_Copy(void* dst, const void* src, std::int32_t n);
void Mem_Zero(void* p, std::int32_t n);
// Leading / trailing zero bytes among the first n bytes (n when all are zero).
std::int32_t Mem_Search(const void* p, std::int32_t n);
std::int32_t Mem_Rsearch(const void* p, std::int32_t n);

} // namespace wl
