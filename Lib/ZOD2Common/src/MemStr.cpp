// Mem_ and Str_ helpers: bounded, null-tolerant wrappers over the C library.
#include "ZOD2Common/MemStr.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Wraps C memory, string and number calls so that null pointers and sizes of zero or less give a
// defined result in place of undefined behaviour. The writers of text take the full capacity of
// the destination, keep one byte of it for the terminator and cut what does not fit. Memory from
// Mem_Alloc is not zeroed and goes back through Mem_Free. A caller that needs to know how much was
// stored measures the destination afterwards with Str_GetLength, as the ini reader does.
void* Mem_Alloc(int32_t size)
{
    if (size <= 0)
        return nullptr;
    return std::malloc(static_cast<size_t>(size));
}

// The result tells whether there was anything to free, 1 or 0; it is no error code.
int Mem_Free(void* pointer)
{
    if (pointer == nullptr)
        return 0;
    std::free(pointer);
    return 1;
}

// The two ranges must not overlap, as memcpy does the work.
void* Mem_Copy(void* destination, const void* source, int32_t n)
{
    if (destination == nullptr || source == nullptr || n <= 0)
        return nullptr;
    std::memcpy(destination, source, static_cast<size_t>(n));
    return destination;
}

void Mem_OrCopy(void* destination, const void* source, int32_t n)
{
    if (destination == nullptr || source == nullptr || n <= 0)
        return;
    auto* d = static_cast<unsigned char*>(destination);
    const auto* s = static_cast<const unsigned char*>(source);
    for (int32_t i = 0; i < n; ++i)
        d[i] = static_cast<unsigned char>(d[i] | s[i]);
}

void Mem_Zero(void* destination, int32_t n)
{
    if (destination == nullptr || n <= 0)
        return;
    std::memset(destination, 0, static_cast<size_t>(n));
}

char* Str_Strcpy(char* destination, int32_t capacity, const char* source)
{
    if (destination == nullptr || capacity <= 0)
        return destination;
    size_t limit = static_cast<size_t>(capacity) - 1;
    // The bound also limits the reading, so source needs no terminator within the first capacity -
    // 1 characters.
    size_t n = source == nullptr ? 0 : strnlen(source, limit);
    if (n > 0)
        std::memmove(destination, source, n);
    destination[n] = '\0';
    return destination;
}

char* Str_Strcat(char* destination, int32_t capacity, const char* source)
{
    if (destination == nullptr || capacity <= 0)
        return destination;
    size_t limit = static_cast<size_t>(capacity) - 1;
    // A destination without a terminator inside its capacity counts as full; it gets nothing
    // appended and is terminated at its last byte. With capacity 8, "ab" plus "cdefghij" has used
    // 2 and n 5, which gives "abcdefg".
    size_t used = strnlen(destination, limit);
    size_t n = source == nullptr ? 0 : strnlen(source, limit - used);
    if (n > 0)
        std::memmove(destination + used, source, n);
    destination[used + n] = '\0';
    return destination;
}

int32_t Str_Sprintf(char* destination, int32_t capacity, const char* format, ...)
{
    if (destination == nullptr || capacity <= 0)
        return 0;
    destination[0] = '\0';
    if (format == nullptr)
        return 0;
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(destination, static_cast<size_t>(capacity), format, args);
    va_end(args);
    if (n < 0) {
        destination[0] = '\0';
        return 0;
    }
    // vsnprintf returns the length the whole text would have had. For "42-abcdef" in 8 bytes that
    // is 9, so the 7 characters really stored are reported.
    return n < capacity ? n : capacity - 1;
}

// The maximum includes the terminator: "abc" fails with 3 and succeeds with 4. On failure the
// length is set to 0, so callers can read it either way.
int32_t Str_GetLength(const char* text, int32_t* length, int32_t maximum)
{
    size_t n = (text == nullptr || maximum <= 0) ? 0 : strnlen(text, static_cast<size_t>(maximum));
    if (text == nullptr || maximum <= 0 || n == static_cast<size_t>(maximum)) {
        if (length != nullptr)
            *length = 0;
        return -1;
    }
    if (length != nullptr)
        *length = static_cast<int32_t>(n);
    return 0;
}

int Str_Comp(const char* a, const char* b)
{
    // Null sorts before any text, even an empty one, and two nulls are equal.
    if (a == nullptr || b == nullptr)
        return (a == nullptr ? 0 : 1) - (b == nullptr ? 0 : 1);
    return std::strcmp(a, b);
}

int32_t Str_Atoi(const char* text)
{
    if (text == nullptr)
        return 0;
    errno = 0;
    long long v = std::strtoll(text, nullptr, 10);
    // The wider type lets values outside 32 bits be seen and clamped; strtoll itself stops at the
    // limits of long long for still longer numbers.
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}
