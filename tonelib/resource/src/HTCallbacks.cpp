// Callback slots handed to the engine.
#include "htres/HTCallbacks.h"

#include <cstdlib>
#include <cstring>

// Adapts the C library and the resource controller to the function table the engine calls through.
// HTMakeCallbackTable puts the controller in the table as the user pointer, and the two resource
// functions pass that pointer on to the controller's own callbacks. Some wrappers check their
// arguments first, while the comparisons and the number parser hand theirs straight on.
void* TNK_Calloc(size_t count, size_t size)
{
    if (static_cast<int>(size) <= 0)
        return nullptr;
    return std::calloc(count, size);
}

void TNK_Free(void* p)
{
    if (p)
        std::free(p);
}

void* TNK_GetResource(void* user, uint32_t* size, int32_t id, int32_t kind)
{
    return QxhtGetResource(user, size, id, kind);
}

void TNK_FreeResource(void* user, void* bytes)
{
    QxhtFreeResource(user, bytes);
}

void* TNK_Memcpy(void* dst, const void* src, size_t n)
{
    // The length is tested as an int, so 0x80000000 counts as negative and copies nothing; dst is
    // returned either way.
    if (dst && src && static_cast<int>(n) > 0)
        std::memcpy(dst, src, n);
    return dst;
}

void* TNK_Memset(void* p, int value, size_t n)
{
    if (p && n)
        std::memset(p, value & 0xFF, n);
    return p;
}

int TNK_Memcmp(const void* a, const void* b, size_t n)
{
    return std::memcmp(a, b, n);
}

char* TNK_Strcpy(char* dst, const char* src)
{
    if (!dst || !src)
        return nullptr;
    return std::strcpy(dst, src);
}

int TNK_Strcmp(const char* a, const char* b)
{
    return std::strcmp(a, b);
}
int TNK_Strncmp(const char* a, const char* b, size_t n)
{
    return std::strncmp(a, b, n);
}
size_t TNK_Strlen(const char* s)
{
    return s ? std::strlen(s) : 0;
}
int TNK_Atoi(const char* s)
{
    return std::atoi(s);
}

_TNK_CALLBACK_FUNC HTMakeCallbackTable(CHTResourceController* controller)
{
    // The initialiser is positional: its order must match the fields of _TNK_CALLBACK_FUNC.
    return _TNK_CALLBACK_FUNC{TNK_Calloc,  TNK_Free,   TNK_GetResource, TNK_FreeResource, controller,
                              TNK_Memcpy,  TNK_Memset, TNK_Memcmp,      TNK_Strcpy,       TNK_Strcmp,
                              TNK_Strncmp, TNK_Strlen, TNK_Atoi};
}
