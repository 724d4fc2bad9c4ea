// The tone context's way into the engine: each TNK_ call wrapped with its trace entry and result
// line, and the sample copy of ink-direct input.
#pragma once

#include "htaccess/HTDebugLog.h"

class CTNKAccess
{
public:
    // The trace writer (null: calls are not traced).
    void SetDebugLog(CHTDebugLog* log) { m_log = log; }

    int GetDefaultValue(_TNK_OPTION_INFO* option);
    int CreateInstanceEx(TNK_HANDLE* out, const _TNK_IMAGE_INFO* image, const _TNK_HALFTONE_INFO* halftone,
                         const _TNK_OPTION_INFO* option, const _TNK_CALLBACK_FUNC* callbacks, int mode);
    int SetValue(TNK_HANDLE instance, int kind, const void* value);
    int StartJob(TNK_HANDLE instance);
    int StartPage(TNK_HANDLE instance, const int* sw);
    int Halftone(TNK_HANDLE instance, uint8_t* const* output, int* generate, const void* const* input,
                 const uint8_t* const* intent, int hSize, int hOffset, int vSize, int vPosition);
    int ConvertColor(TNK_HANDLE instance, uint8_t* const* output, int* outStart, int* outLength,
                     const void* const* input, const uint8_t* const* intent, int hSize, int hOffset,
                     int vSize, int vPosition);
    int EndPage(TNK_HANDLE instance);
    int EndJob(TNK_HANDLE instance);
    void DeleteInstance(TNK_HANDLE instance);
    int GetOutputColorOrder(TNK_HANDLE instance, signed char* buffer);
    int GetDoubleGamma(TNK_HANDLE instance, int* dgLut0, int* dgLut255, int* dgSml0, int* dgSml255);
    int GetErrorInfo(const char** text);

    // Ink-direct input: for each slot k below `slots` with an output line, clears `width` bytes and,
    // when input slot k is set, copies `width` samples (every `pixelOffset`-th byte).
    static void CopyInkAount(uint8_t* const* output, const uint8_t* const* input, int slots, int width,
                             int pixelOffset);

private:
    int Result(int code);

    CHTDebugLog* m_log = nullptr;
};
