// The engine's memory manager over the caller's allocation callbacks, the process-wide error
// detail and the seed of the engine's random numbers.
#pragma once

#include "tnk/TnkTypes.h"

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
