// The engine's memory manager over the caller's allocation callbacks, the process-wide error
// detail and the seed of the engine's random numbers.
#pragma once

#include "tnk/TnkTypes.h"

#include <cstddef>
#include <type_traits>

struct _MemBlockHeader;

// One manager per engine instance; every block of the instance is chained here.
struct _MemoryManageInfo
{
    _MemBlockHeader* first; // first block of the chain, null while empty
    TNK_CALLOC_FUNC alloc;  // zero-filling allocation
    TNK_FREE_FUNC release;  // release
};

// Random state: four words reseeded by TNKGetRandNum.
struct _RandNumInfo
{
    uint32_t word[4];
};

constexpr int TNK_MEM_ERR_NULL_MANAGER = 3101;
constexpr int TNK_MEM_ERR_NOT_A_BLOCK = 3102;

_MemoryManageInfo* TNKCreateMemMgr(TNK_CALLOC_FUNC alloc, TNK_FREE_FUNC release);
// n zero bytes, or null (also when n plus the 32-byte header does not fit in 32 bits).
void* TNKAllocMem(_MemoryManageInfo* mgr, uint32_t n);
int TNKFreeMem(_MemoryManageInfo* mgr, void* p);
int TNKDeleteMemMgr(_MemoryManageInfo* mgr);
uint32_t TNKGetMemSize(const _MemoryManageInfo* mgr, const void* p);

_RandNumInfo* TNKCreateRandNum(_MemoryManageInfo* mgr);
uint32_t TNKGetRandNum(_RandNumInfo* state, uint32_t a);

// First non-zero code wins until a call with 0 clears it; safe from any thread.
void TNKSetErrorInfo(int code);
int TNKGetErrorInfo(const char** text);

// A working array of n zeroed T in the instance's memory, released when it goes out of scope; null
// when the manager cannot give it (the caller checks). Engine code takes its temporaries here, never
// from the system allocator.
template <class T> class TnkTempArray
{
    static_assert(std::is_trivial<T>::value, "a block holds plain data only");

public:
    TnkTempArray(_MemoryManageInfo* mgr, size_t n)
        : mgr_(mgr), p_(n <= (UINT32_MAX - 32) / sizeof(T)
                            ? static_cast<T*>(TNKAllocMem(mgr, static_cast<uint32_t>(n * sizeof(T))))
                            : nullptr)
    {
    }
    ~TnkTempArray() { TNKFreeMem(mgr_, p_); }
    TnkTempArray(const TnkTempArray&) = delete;
    TnkTempArray& operator=(const TnkTempArray&) = delete;

    explicit operator bool() const { return p_ != nullptr; }
    T* get() const { return p_; }
    T& operator[](size_t i) const { return p_[i]; }

private:
    _MemoryManageInfo* mgr_;
    T* p_;
};
