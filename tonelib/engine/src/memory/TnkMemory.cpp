// Block chain of the engine's memory manager, the error detail and the random seed.
#include "tnk/TnkMemory.h"

#include <atomic>

// Hands out memory through caller-supplied functions and keeps the blocks in a singly linked
// chain, so that leftovers can be released together with the manager. A 32-byte header precedes
// the data; TNKFreeMem and TNKGetMemSize find a block by comparing data pointers along the chain.
// Separately, the file keeps one process-wide error code and derives four words from a seed.
struct _MemBlockHeader
{
    _MemBlockHeader* next; // next block, null at the end
    void* data;            // header + 32
    uint32_t size;         // requested byte count
};
static_assert(sizeof(_MemBlockHeader) <= 32, "block header must fit its 32 bytes");

namespace {
constexpr uint32_t kHeader = 32;

std::atomic<int> g_errCode{0};
const char g_errText[] = "";
} // namespace

_MemoryManageInfo* TNKCreateMemMgr(TNK_CALLOC_FUNC alloc, TNK_FREE_FUNC release)
{
    if (!alloc || !release)
        return nullptr;
    auto* mgr = static_cast<_MemoryManageInfo*>(alloc(sizeof(_MemoryManageInfo), 1));
    if (!mgr)
        return nullptr;
    mgr->first = nullptr;
    mgr->alloc = alloc;
    mgr->release = release;
    return mgr;
}

void* TNKAllocMem(_MemoryManageInfo* mgr, uint32_t n)
{
    // Refuses sizes for which adding the header would wrap around in 32 bits.
    if (!mgr || n > UINT32_MAX - kHeader)
        return nullptr;
    // Walks to the last next pointer, so a new block is appended at the end and the cost grows
    // with the chain.
    _MemBlockHeader** link = &mgr->first;
    while (*link)
        link = &(*link)->next;
    auto* bytes = static_cast<unsigned char*>(mgr->alloc(n + kHeader, 1));
    if (!bytes)
        return nullptr;
    auto* h = reinterpret_cast<_MemBlockHeader*>(bytes);
    h->next = nullptr;
    h->data = bytes + kHeader;
    h->size = n;
    *link = h;
    return h->data;
}

int TNKFreeMem(_MemoryManageInfo* mgr, void* p)
{
    if (!p)
        return 0;
    if (!mgr)
        return TNK_MEM_ERR_NULL_MANAGER;
    for (_MemBlockHeader** link = &mgr->first; *link; link = &(*link)->next) {
        if ((*link)->data == p) {
            // Unlinks the block before releasing it, since its next pointer lies inside.
            _MemBlockHeader* h = *link;
            *link = h->next;
            mgr->release(h);
            return 0;
        }
    }
    return TNK_MEM_ERR_NOT_A_BLOCK;
}

int TNKDeleteMemMgr(_MemoryManageInfo* mgr)
{
    if (!mgr)
        return TNK_MEM_ERR_NULL_MANAGER;
    _MemBlockHeader* h = mgr->first;
    while (h) {
        // The next pointer must be read before its header is released.
        _MemBlockHeader* next = h->next;
        mgr->release(h);
        h = next;
    }
    TNK_FREE_FUNC release = mgr->release;
    release(mgr);
    return 0;
}

uint32_t TNKGetMemSize(const _MemoryManageInfo* mgr, const void* p)
{
    if (!mgr || !p)
        return 0;
    for (const _MemBlockHeader* h = mgr->first; h; h = h->next)
        if (h->data == p)
            return h->size;
    return 0;
}

_RandNumInfo* TNKCreateRandNum(_MemoryManageInfo* mgr)
{
    return static_cast<_RandNumInfo*>(TNKAllocMem(mgr, sizeof(_RandNumInfo)));
}

uint32_t TNKGetRandNum(_RandNumInfo* state, uint32_t a)
{
    if (!state)
        return 0;
    // The result depends on a alone; state receives the four words but is not read.
    uint32_t q3 = a / 3, q9 = a / 9, s = a + q3 + 1;
    uint32_t w0 = s * 0xC02BB292u;
    uint32_t w1 = s * 0x18372D95u;
    uint32_t w2 = (a + 1) * 0x3A439ADFu;
    uint32_t w3 = ((w0 >> 31) | ((q3 + q9 + 1) * 0xD8417564u)) ^ ((w2 >> 31) | (w1 << 1));
    state->word[0] = w0;
    state->word[1] = w1;
    state->word[2] = w2;
    state->word[3] = w3;
    return w3;
}

void TNKSetErrorInfo(int code)
{
    if (code == 0) {
        g_errCode.store(0);
        return;
    }
    int expected = 0;
    // Stores the code only while none is set, so the first error stays until a call with 0 clears
    // it.
    g_errCode.compare_exchange_strong(expected, code);
}

int TNKGetErrorInfo(const char** text)
{
    if (text)
        *text = g_errText;
    return g_errCode.load();
}
