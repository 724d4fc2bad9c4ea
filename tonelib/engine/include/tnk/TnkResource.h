// Resource cache and compressed resources: each resource is fetched through the caller's callbacks
// once per job, unpacked (or copied) into engine memory with 24 zero bytes after it, and kept.
#pragma once

#include "tnk/TnkMemory.h"

struct DecompCommonInfo;

struct _ResCacheNode
{
    _ResCacheNode* next; // older node
    uint32_t id;         // resource id
    uint8_t* bytes;      // unpacked bytes (24 zero bytes follow them)
    uint32_t size;       // unpacked byte count
};

struct _ResMgrInfo
{
    _ResCacheNode* cache;     // newest first
    DecompCommonInfo* decomp; // decompressor state
    TNK_GETRES_FUNC getres;
    TNK_FREERES_FUNC freeres;
    void* user;
    TNK_MEMCPY_FUNC memcpyf;
    _MemoryManageInfo* mem;
};

constexpr uint8_t TNK_SIG_COMPRESSED[8] = {0x7A, 0xCF, 0x86, 0x5C, 0x7D, 0x90, 0x3C, 0xB9};
constexpr uint8_t TNK_SIG_LUT_BLOB[8] = {0x7A, 0xCF, 0x86, 0x5C, 0x7D, 0x90, 0x3C, 0xBA};
constexpr uint32_t TNK_MAX_UNPACKED = 64u << 20; // largest unpacked length accepted
constexpr uint32_t TNK_RESOURCE_PAD = 24;        // zero bytes after every cached resource

_ResMgrInfo* TNKCreateResMgr(TNK_GETRES_FUNC getres, TNK_FREERES_FUNC freeres, void* user,
                             TNK_MEMCPY_FUNC memcpyf, _MemoryManageInfo* mem);
// Unpacked bytes of the resource (engine memory, valid until the manager is deleted); the byte
// count without the padding goes to *size when size is given. Null on any failure.
const uint8_t* TNKGetResource(_ResMgrInfo* mgr, int32_t id, int32_t kind, uint32_t* size = nullptr);
int TNKDeleteResMgr(_ResMgrInfo* mgr);

int TNKDeCompNew(DecompCommonInfo** state, _MemoryManageInfo* mem);
// bytes/size: the resource as delivered. *out is a new block of *outSize + 24 bytes, or bytes itself
// when the resource is not compressed.
int TNKDeComp(DecompCommonInfo* state, const uint8_t* bytes, uint32_t size, const uint8_t** out,
              uint32_t* outSize, _MemoryManageInfo* mem);
int TNKDeCompDelete(DecompCommonInfo* state, _MemoryManageInfo* mem);
// input: the resource from offset 12 (N, then the bit stream), P bytes of it. Returns N on success,
// 0 on failure, P when N is 0.
uint32_t TNKDecompress(const uint8_t* input, uint32_t p, uint8_t* output, uint32_t n,
                       DecompCommonInfo* state);
