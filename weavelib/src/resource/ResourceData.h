// The resource provider: weave resources by id, from a replacement list in memory or else from the
// weave resource file (directory 0x40000016, one entry per id).
#pragma once

#include "Irac.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace wl {

class CIRACResourceData
{
public:
    CIRACResourceData() = default;
    ~CIRACResourceData();
    CIRACResourceData(const CIRACResourceData&) = delete;
    CIRACResourceData& operator=(const CIRACResourceData&) = delete;

    // Keeps a copy of the path; 0xA000000 for null.
    std::int32_t Initialize(const char* path);
    // The bytes of resource id and their size; null (size 0) when missing or unreadable.
    void* GetResource(std::int32_t id, std::int32_t* size);
    void* AllocResource(std::int32_t n);
    // A block of the replacement list stays there; any other block is freed.
    void ReleaseResource(void* p);
    // Takes ownership of bytes; 0, or 0x9000000 when the list cannot grow.
    std::int32_t AddReplaceResource(std::int32_t id, void* bytes, std::int32_t size);
    void ClearReplaceResource();

    // Slots 10 and 12 of the platform table, with a provider as context.
    static void* TableGetResource(void* context, std::int32_t id, std::int32_t* size);
    static void TableFreeResource(void* context, void* p);

private:
    struct Entry
    {
        std::int32_t id;
        std::int32_t size;
        void* bytes;
    };
    void* ReadFromFile(std::int32_t id, std::int32_t* size);

    std::string path_;
    std::vector<Entry> replace_;
};

// Unpacks the stored model resource (256) into the provider's replacement list; nothing when it is
// absent. The size query and the decompressor are the caller's, and their codes are returned;
// noMemory when the buffer cannot be had.
using ModelSizeCall = std::function<std::int32_t(const std::uint8_t*, std::uint32_t, std::uint32_t*)>;
using ModelUnpackCall =
    std::function<std::int32_t(const std::uint8_t*, std::uint32_t, std::uint8_t*, std::uint32_t)>;
std::int32_t UnpackModelResource(CIRACResourceData& resources, const ModelSizeCall& size,
                                 const ModelUnpackCall& unpack, std::int32_t noMemory);

} // namespace wl
