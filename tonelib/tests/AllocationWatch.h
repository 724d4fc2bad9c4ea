// Engine allocations watched from outside: counting allocation callbacks (calls, live blocks, peak
// bytes), resources served from copies read beforehand, and a scope in which the program's global
// operator new fails (defined in tnk_allocation_test.cpp) and counts every attempt.
#pragma once

#include "tnk/TnkTypes.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace tnktest {

// While one lives, operator new throws std::bad_alloc (its nothrow forms return null) and counts
// the attempt. Nothing else may run on other threads meanwhile.
class FailingNew
{
public:
    FailingNew();
    ~FailingNew();
    FailingNew(const FailingNew&) = delete;
    FailingNew& operator=(const FailingNew&) = delete;
    // Attempts since the last scope began.
    static long Attempts();
};

// The engine's allocation slots over calloc and free, counted; one watch at a time.
struct CountingAllocator
{
    static void Reset();
    static void* Calloc(size_t count, size_t size);
    static void Free(void* p);
    static long calls;   // allocations made
    static long live;    // blocks not yet released
    static size_t bytes; // bytes of the live blocks
    static size_t peak;  // most bytes live at once
};

// A callback table whose resources are copies the first request of each read from `inner` (run
// once without FailingNew to fill them); later requests take the copies without allocating.
class CachedResources
{
public:
    explicit CachedResources(const _TNK_CALLBACK_FUNC& inner);
    _TNK_CALLBACK_FUNC Callbacks(); // allocation slots: CountingAllocator

private:
    static void* Get(void* user, uint32_t* size, int32_t id, int32_t kind);
    static void Release(void* user, void* bytes);
    struct Copy
    {
        bool found = false; // the inner provider had the resource
        std::vector<uint8_t> bytes;
    };
    _TNK_CALLBACK_FUNC inner_;
    std::map<std::pair<int32_t, int32_t>, Copy> copies_;
};

} // namespace tnktest
