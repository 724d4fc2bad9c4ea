// Memory manager, random seed and error detail of the engine.
#include "TnkTestSupport.h"

#include "tnk/TnkMemory.h"

#include <thread>

using namespace tnktest;

namespace {

// Outlives each test, so a test that counts releases has to clear it first. The stored pointers
// are compared later, not dereferenced.
std::vector<void*> g_released;
void RecordingFree(void* p)
{
    g_released.push_back(p);
    std::free(p);
}

TEST(TnkMemory, BlocksAreZeroedSizedAndReleasedOnceInAllocationOrder)
{
    g_released.clear();
    _MemoryManageInfo* mgr = TNKCreateMemMgr(Calloc, RecordingFree);
    ASSERT_NE(nullptr, mgr);
    std::vector<uint8_t*> blocks;
    // The zero-byte request must still give a non-null block of its own, which reports size 0 and
    // is released like the others.
    for (uint32_t n : {1u, 100u, 0u, 4096u}) {
        auto* p = static_cast<uint8_t*>(TNKAllocMem(mgr, n));
        ASSERT_NE(nullptr, p);
        for (uint32_t i = 0; i < n; ++i)
            ASSERT_EQ(0, p[i]);
        EXPECT_EQ(n, TNKGetMemSize(mgr, p));
        blocks.push_back(p);
    }
    EXPECT_EQ(0u, TNKGetMemSize(mgr, blocks[1] + 1)); // inside a block does not match
    EXPECT_EQ(0, TNKFreeMem(mgr, blocks[1]));
    EXPECT_EQ(TNK_MEM_ERR_NOT_A_BLOCK, TNKFreeMem(mgr, blocks[1]));
    EXPECT_EQ(0, TNKDeleteMemMgr(mgr));
    ASSERT_EQ(5u, g_released.size());
    // The callback receives the start of the allocation, 32 bytes before the pointer the caller
    // holds. blocks[1] comes first because it was freed by hand; the manager's deletion then
    // releases 0, 2, 3 and last itself.
    EXPECT_EQ(blocks[1] - 32, g_released[0]);
    EXPECT_EQ(blocks[0] - 32, g_released[1]);
    EXPECT_EQ(blocks[2] - 32, g_released[2]);
    EXPECT_EQ(blocks[3] - 32, g_released[3]);
    EXPECT_EQ(static_cast<void*>(mgr), g_released[4]);
}

TEST(TnkMemory, NullArgumentsAndWrappingSizes)
{
    EXPECT_EQ(nullptr, TNKCreateMemMgr(nullptr, Free));
    EXPECT_EQ(nullptr, TNKCreateMemMgr(Calloc, nullptr));
    // A null block is accepted even without a manager; a non-null block without one is an error.
    EXPECT_EQ(0, TNKFreeMem(nullptr, nullptr));
    int x;
    EXPECT_EQ(TNK_MEM_ERR_NULL_MANAGER, TNKFreeMem(nullptr, &x));
    EXPECT_EQ(TNK_MEM_ERR_NULL_MANAGER, TNKDeleteMemMgr(nullptr));
    EXPECT_EQ(nullptr, TNKAllocMem(nullptr, 4));
    _MemoryManageInfo* mgr = TNKCreateMemMgr(Calloc, Free);
    EXPECT_EQ(TNK_MEM_ERR_NOT_A_BLOCK, TNKFreeMem(mgr, &x)); // empty chain
    // UINT32_MAX - 31 is the smallest request that wraps: adding 32 gives exactly 2^32, which is 0
    // in 32 bits.
    EXPECT_EQ(nullptr, TNKAllocMem(mgr, UINT32_MAX - 31));   // n + 32 would wrap to a tiny block
    EXPECT_EQ(nullptr, TNKAllocMem(mgr, UINT32_MAX));
    EXPECT_EQ(0, TNKDeleteMemMgr(mgr));
}

TEST(TnkRandom, SeedWords)
{
    _MemoryManageInfo* mgr = TNKCreateMemMgr(Calloc, Free);
    _RandNumInfo* r = TNKCreateRandNum(mgr);
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(0xE82F2E4Fu, TNKGetRandNum(r, 0));
    EXPECT_EQ(0xC02BB292u, r->word[0]);
    EXPECT_EQ(0x18372D95u, r->word[1]);
    EXPECT_EQ(0x3A439ADFu, r->word[2]);
    EXPECT_EQ(0xE82F2E4Fu, r->word[3]);
    struct
    {
        uint32_t a, expected;
    } cases[] = {{1, 0xB89DC331u}, {9, 0x4CDDEBD7u}, {0xFFFFFFFFu, 0x3562007Au}};
    for (auto c : cases)
        EXPECT_EQ(c.expected, TNKGetRandNum(r, c.a)) << c.a;
    // Reads the state left by the last case, 0xFFFFFFFF, so the order of the cases matters here.
    EXPECT_EQ(0u, r->word[2]);
    EXPECT_EQ(0u, TNKGetRandNum(nullptr, 5));
    TNKDeleteMemMgr(mgr);
}

TEST(TnkErrorInfo, FirstNonZeroWinsAndZeroClears)
{
    // The detail outlives a test, and a leftover value would win over the 5 set next.
    TNKSetErrorInfo(0);
    TNKSetErrorInfo(5);
    TNKSetErrorInfo(7);
    const char* text = nullptr;
    EXPECT_EQ(5, TNKGetErrorInfo(&text));
    EXPECT_STREQ("", text);
    TNKSetErrorInfo(0);
    TNKSetErrorInfo(7);
    EXPECT_EQ(7, TNKGetErrorInfo(nullptr));
    TNKSetErrorInfo(0);
}

} // namespace
