// The tone library's implementations of the engine's callback slots: memory and string functions
// over the C library, resources through the context's resource controller.
#pragma once

#include "htres/HTResource.h"
#include "tnk/TnkTypes.h"

void* TNK_Calloc(size_t count, size_t size);
void TNK_Free(void* p);
void* TNK_GetResource(void* user, uint32_t* size, int32_t id, int32_t kind);
void TNK_FreeResource(void* user, void* bytes);
void* TNK_Memcpy(void* dst, const void* src, size_t n);
void* TNK_Memset(void* p, int value, size_t n);
int TNK_Memcmp(const void* a, const void* b, size_t n);
char* TNK_Strcpy(char* dst, const char* src);
int TNK_Strcmp(const char* a, const char* b);
int TNK_Strncmp(const char* a, const char* b, size_t n);
size_t TNK_Strlen(const char* s);
int TNK_Atoi(const char* s);

// The 13-slot table with the controller as the resource slots' user pointer.
_TNK_CALLBACK_FUNC HTMakeCallbackTable(CHTResourceController* controller);
