// Test helpers: a callback table over the C library and an engine memory manager per test.
#pragma once

#include "tnk/TnkMemory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace tnktest {

// Refuses an element size that is zero or turns negative as an int, while the count n goes to
// calloc unchecked.
inline void* Calloc(size_t n, size_t s)
{
    return static_cast<int>(s) <= 0 ? nullptr : std::calloc(n, s);
}
inline void Free(void* p)
{
    std::free(p);
}
// A zero length returns before memcpy, which requires valid pointers even when nothing is copied.
inline void* Memcpy(void* d, const void* s, size_t n)
{
    return n ? std::memcpy(d, s, n) : d;
}
inline void* Memset(void* p, int v, size_t n)
{
    return std::memset(p, v, n);
}
inline int Memcmp(const void* a, const void* b, size_t n)
{
    return std::memcmp(a, b, n);
}
inline char* Strcpy(char* d, const char* s)
{
    return std::strcpy(d, s);
}
inline int Strcmp(const char* a, const char* b)
{
    return std::strcmp(a, b);
}
inline int Strncmp(const char* a, const char* b, size_t n)
{
    return std::strncmp(a, b, n);
}
inline size_t Strlen(const char* s)
{
    return std::strlen(s);
}
inline int Atoi(const char* s)
{
    return std::atoi(s);
}

// The initialiser is positional, so its order must follow the struct's members. Without arguments
// the resource hooks and user pointer are null.
inline _TNK_CALLBACK_FUNC Callbacks(TNK_GETRES_FUNC get = nullptr, TNK_FREERES_FUNC release = nullptr,
                                    void* user = nullptr)
{
    return _TNK_CALLBACK_FUNC{Calloc, Free,   get,    release, user,   Memcpy, Memset,
                              Memcmp, Strcpy, Strcmp, Strncmp, Strlen, Atoi};
}

// One memory manager, deleted with the fixture (the sanitizer build reports what leaks).
class MemFixture : public ::testing::Test
{
protected:
    // A derived fixture calls this first, as KitJobFixture does, because its own objects need mgr.
    void SetUp() override { mgr = TNKCreateMemMgr(Calloc, Free); }
    // Objects built on mgr must be released before this runs.
    void TearDown() override { EXPECT_EQ(0, TNKDeleteMemMgr(mgr)); }
    _MemoryManageInfo* mgr = nullptr;
};

// Little-endian byte builder for resources.
struct Bytes
{
    // The append methods return the builder for chaining; u32(0x12345678) adds 78 56 34 12.
    std::vector<uint8_t> b;
    Bytes& u8(unsigned v)
    {
        b.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    Bytes& u16(unsigned v)
    {
        u8(v & 0xFF);
        return u8((v >> 8) & 0xFF);
    }
    Bytes& u32(uint32_t v)
    {
        u16(v & 0xFFFF);
        return u16(v >> 16);
    }
    // Adds the characters alone, with no length or terminator.
    Bytes& str(const std::string& s)
    {
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    Bytes& zeros(size_t n)
    {
        b.insert(b.end(), n, 0);
        return *this;
    }
    // to is a total size, not a count; longer content is kept whole.
    Bytes& pad(size_t to)
    {
        if (b.size() < to)
            b.resize(to, 0);
        return *this;
    }
    // Overwrites bytes already present, such as an offset known later. There is no bounds check,
    // so at + 1 must lie inside b.
    void put16(size_t at, unsigned v)
    {
        b[at] = v & 0xFF;
        b[at + 1] = (v >> 8) & 0xFF;
    }
    void put32(size_t at, uint32_t v)
    {
        put16(at, v & 0xFFFF);
        put16(at + 2, v >> 16);
    }
    size_t size() const { return b.size(); }
};

inline uint32_t Reader32(const std::vector<uint8_t>& b, size_t at)
{
    // The top byte is widened before the shift, since 0x80 or more would reach an int's sign bit.
    // Four bytes must exist from at.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

} // namespace tnktest
