// Resources by id from the replacement list or the weave resource file.
#include "ResourceData.h"

#include "tdff/TdffData.h"

#include <cstdlib>
#include <new>

namespace wl {
namespace {
// Hands out resource blocks by id, first from blocks registered in memory and otherwise from a
// fresh read of the resource file. Blocks from the file belong to the caller, registered ones to
// the list, and ReleaseResource tells them apart by address. UnpackModelResource joins the two: it
// takes the stored model resource, unpacks it and registers the result, so that later requests for
// that id get the unpacked bytes.
constexpr std::int32_t kResourceDirectory = 0x40000016;
constexpr std::int32_t kParamError = 0x0A000000;
constexpr std::int32_t kNoMemory = 0x09000000;
} // namespace

CIRACResourceData::~CIRACResourceData()
{
    ClearReplaceResource();
}

std::int32_t CIRACResourceData::Initialize(const char* path)
{
    if (!path)
        return kParamError;
    path_ = path;
    return 0;
}

void* CIRACResourceData::GetResource(std::int32_t id, std::int32_t* size)
{
    std::int32_t ignored = 0;
    if (!size)
        size = &ignored;
    *size = 0;
    // An entry with null bytes or size 0 does not hide the file: the search goes on and ends
    // there.
    for (const Entry& e : replace_) {
        if (e.id == id && e.bytes && e.size != 0) {
            *size = e.size;
            return e.bytes;
        }
    }
    return ReadFromFile(id, size);
}

void* CIRACResourceData::ReadFromFile(std::int32_t id, std::int32_t* size)
{
    CTdffData file;
    if (path_.empty() || file.Load(path_.c_str(), 0) != TDFF_ERR_SUCCESS)
        return nullptr;
    const std::int32_t tags[] = {kResourceDirectory, id, -1};
    std::uint32_t type = 0;
    std::uint32_t count = 0;
    // Without a buffer this call is expected to fail: the insufficient-buffer code is the one that
    // comes with a usable type and count.
    if (file.GetValue(tags, &type, &count, nullptr, 0, nullptr) != TDFF_ERR_INSUFFICENT_BUFFER)
        return nullptr;
    // For example 100 values of a 4-byte type take 400 bytes; the 64-bit product cannot wrap
    // before the limit is tested.
    const std::uint64_t bytes = std::uint64_t{CDirectoryEntry::GetTypeSize(type)} * count;
    if (bytes == 0 || bytes > static_cast<std::uint64_t>(INT32_MAX))
        return nullptr;
    void* buffer = std::malloc(static_cast<std::size_t>(bytes));
    if (!buffer)
        return nullptr;
    std::uint32_t type2 = 0;
    std::uint32_t count2 = 0;
    // The type and count must repeat, since the buffer was sized from the first answer.
    if (file.GetValue(tags, &type2, &count2, buffer, count, nullptr) != TDFF_ERR_SUCCESS || type2 != type ||
        count2 != count) {
        std::free(buffer);
        return nullptr;
    }
    *size = static_cast<std::int32_t>(bytes);
    return buffer;
}

void* CIRACResourceData::AllocResource(std::int32_t n)
{
    // Uses malloc because ReleaseResource gives the block to free.
    return n <= 0 ? nullptr : std::malloc(static_cast<std::size_t>(n));
}

void CIRACResourceData::ReleaseResource(void* p)
{
    if (!p)
        return;
    for (const Entry& e : replace_) {
        if (e.bytes == p)
            return;
    }
    std::free(p);
}

std::int32_t CIRACResourceData::AddReplaceResource(std::int32_t id, void* bytes, std::int32_t size)
{
    for (Entry& e : replace_) {
        if (e.id == id) {
            // Registering the same block again only updates its size; freeing it here would leave
            // the entry pointing at freed memory.
            if (e.bytes != bytes)
                std::free(e.bytes);
            e.bytes = bytes;
            e.size = size;
            return 0;
        }
    }
    try {
        replace_.push_back({id, size, bytes});
    } catch (const std::bad_alloc&) {
        // The block still belongs to the caller in this case, which is why UnpackModelResource
        // frees its buffer on an error.
        return kNoMemory;
    }
    return 0;
}

void CIRACResourceData::ClearReplaceResource()
{
    for (Entry& e : replace_)
        std::free(e.bytes);
    replace_.clear();
}

void* CIRACResourceData::TableGetResource(void* context, std::int32_t id, std::int32_t* size)
{
    if (size)
        *size = 0;
    if (!context)
        return nullptr;
    return static_cast<CIRACResourceData*>(context)->GetResource(id, size);
}

void CIRACResourceData::TableFreeResource(void* context, void* p)
{
    if (context)
        static_cast<CIRACResourceData*>(context)->ReleaseResource(p);
}

std::int32_t UnpackModelResource(CIRACResourceData& resources, const ModelSizeCall& size,
                                 const ModelUnpackCall& unpack, std::int32_t noMemory)
{
    std::int32_t stored = 0;
    auto* packed = static_cast<std::uint8_t*>(resources.GetResource(IRAC_RESOURCE_MODEL, &stored));
    if (!packed)
        return 0;
    std::uint32_t full = 0;
    std::int32_t result = size(packed, static_cast<std::uint32_t>(stored), &full);
    if (result == 0) {
        auto* buffer = static_cast<std::uint8_t*>(std::malloc(full));
        if (!buffer) {
            result = noMemory;
        } else {
            result = unpack(packed, static_cast<std::uint32_t>(stored), buffer, full);
            if (result == 0)
                result = resources.AddReplaceResource(IRAC_RESOURCE_MODEL, buffer,
                                                      static_cast<std::int32_t>(full));
            if (result != 0)
                std::free(buffer);
        }
    }
    resources.ReleaseResource(packed);
    return result;
}

} // namespace wl
