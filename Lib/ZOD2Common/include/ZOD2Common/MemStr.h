// Memory and string helpers that tolerate null pointers and non-positive lengths.
#pragma once

#include <cstdint>

// Null for a size of 0 or less, else a malloc'ed block (null when it fails). Release with Mem_Free.
void* Mem_Alloc(int32_t size);
// 0 for null, else frees and returns 1.
int Mem_Free(void* pointer);
// Copies n non-overlapping bytes; returns the destination, or null when nothing was copied.
void* Mem_Copy(void* destination, const void* source, int32_t n);
// Or-s each source byte into the destination byte.
void Mem_OrCopy(void* destination, const void* source, int32_t n);
void Mem_Zero(void* destination, int32_t n);

// Copies at most capacity - 1 characters and terminates; returns the destination.
char* Str_Strcpy(char* destination, int32_t capacity, const char* source);
// Appends within capacity - 1 characters and terminates; returns the destination.
char* Str_Strcat(char* destination, int32_t capacity, const char* source);
// printf-style into at most capacity - 1 characters and a terminator; returns the characters stored.
int32_t Str_Sprintf(char* destination, int32_t capacity, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// Terminator within the first maximum characters: length to *length, returns 0; else *length = 0, returns -1.
int32_t Str_GetLength(const char* text, int32_t* length, int32_t maximum);
// Byte-wise comparison (0 when equal); a null text sorts before any text.
int Str_Comp(const char* a, const char* b);
// Decimal value of the leading digits (after blanks and a sign), clamped to 32 bits; 0 for none or null.
int32_t Str_Atoi(const char* text);
