// Each engine call between its trace entry and its result line.
#include "htaccess/TNKAccess.h"

#include <cstring>

// Wraps engine calls so that each traced one writes its entry, runs, and then writes its result
// line. Most wrappers pass the engine's code through Result, which logs it and returns it
// unchanged to the caller. Calls that yield no code or return a count write their result line
// themselves, since the trace depth raised by the entry has to be lowered again. Without a trace
// writer the engine calls run just the same.
int CTNKAccess::Result(int code)
{
    if (m_log) {
        // The error detail is fetched only for a non-zero code and only with a trace writer set,
        // directly after the call it belongs to.
        if (code == 0)
            m_log->DumpAPI_ReturnCode(code);
        else
            m_log->DumpAPI_ReturnCode(code, TNK_GetErrorInfo(nullptr));
    }
    return code;
}

int CTNKAccess::GetDefaultValue(_TNK_OPTION_INFO* option)
{
    if (m_log)
        m_log->DumpAPI_TNK_GetDefaultValue();
    return Result(TNK_GetDefaultValue(option));
}

int CTNKAccess::CreateInstanceEx(TNK_HANDLE* out, const _TNK_IMAGE_INFO* image,
                                 const _TNK_HALFTONE_INFO* halftone, const _TNK_OPTION_INFO* option,
                                 const _TNK_CALLBACK_FUNC* callbacks, int mode)
{
    // The entry is written before the engine runs, so the parameters are on record even if the
    // call does not come back. The callbacks and the out pointer are not traced.
    if (m_log)
        m_log->DumpAPI_TNK_CreateInstanceEx(image, halftone, option, mode);
    return Result(TNK_CreateInstanceEx(out, image, halftone, option, callbacks, mode));
}

int CTNKAccess::SetValue(TNK_HANDLE instance, int kind, const void* value)
{
    if (m_log)
        m_log->DumpAPI_TNK_SetValue(kind, value);
    return Result(TNK_SetValue(instance, kind, value));
}

int CTNKAccess::StartJob(TNK_HANDLE instance)
{
    if (m_log)
        m_log->DumpAPI_TNK_StartJob();
    return Result(TNK_StartJob(instance));
}

int CTNKAccess::StartPage(TNK_HANDLE instance, const int* sw)
{
    if (m_log)
        m_log->DumpAPI_TNK_StartPage(sw);
    return Result(TNK_StartPage(instance, sw));
}

int CTNKAccess::Halftone(TNK_HANDLE instance, uint8_t* const* output, int* generate, const void* const* input,
                         const uint8_t* const* intent, int hSize, int hOffset, int vSize, int vPosition)
{
    if (m_log)
        m_log->DumpAPI_TNK_Halftone(output, generate, input, intent, hSize, hOffset, vSize, vPosition);
    return Result(TNK_Halftone(instance, output, generate, input, intent, hSize, hOffset, vSize, vPosition));
}

int CTNKAccess::ConvertColor(TNK_HANDLE instance, uint8_t* const* output, int* outStart, int* outLength,
                             const void* const* input, const uint8_t* const* intent, int hSize, int hOffset,
                             int vSize, int vPosition)
{
    if (m_log)
        m_log->DumpAPI_TNK_ConvertColor();
    return Result(TNK_ConvertColor(instance, output, outStart, outLength, input, intent, hSize, hOffset,
                                   vSize, vPosition));
}

int CTNKAccess::EndPage(TNK_HANDLE instance)
{
    if (m_log)
        m_log->DumpAPI_TNK_EndPage();
    return Result(TNK_EndPage(instance));
}

int CTNKAccess::EndJob(TNK_HANDLE instance)
{
    if (m_log)
        m_log->DumpAPI_TNK_EndJob();
    return Result(TNK_EndJob(instance));
}

void CTNKAccess::DeleteInstance(TNK_HANDLE instance)
{
    if (m_log)
        m_log->DumpAPI_TNK_DeleteInstance();
    TNK_DeleteInstance(instance);
    // There is no code to pass to Result, but the entry raised the depth, so a plain return line
    // must lower it.
    if (m_log)
        m_log->DumpAPI_ReturnCode();
}

int CTNKAccess::GetOutputColorOrder(TNK_HANDLE instance, signed char* buffer)
{
    if (m_log)
        m_log->DumpAPI_TNK_GetOutputColorOrder();
    // Does not go through Result, which would take a count such as 6 for a failure and ask the
    // engine for error details.
    const int count = TNK_GetOutputColorOrder(instance, buffer);
    if (m_log) {
        m_log->DumpAPI_TNK_GetOutputColorOrderEnd(buffer, count);
        m_log->DumpAPI_ReturnCode(count); // a count, not a failure: no error detail
    }
    return count;
}

int CTNKAccess::GetDoubleGamma(TNK_HANDLE instance, int* dgLut0, int* dgLut255, int* dgSml0, int* dgSml255)
{
    if (m_log)
        m_log->DumpAPI_TNK_GetDoubleGamma();
    const int r = TNK_GetDoubleGamma(instance, dgLut0, dgLut255, dgSml0, dgSml255);
    // The values have to be dumped before Result: the output block writes one level above the
    // current depth, and after the result line has lowered it they would land a level too high.
    if (m_log)
        m_log->DumpAPI_TNK_GetDoubleGammaEnd(dgLut0, dgLut255, dgSml0, dgSml255);
    return Result(r);
}

int CTNKAccess::GetErrorInfo(const char** text)
{
    // Leaves no trace lines, so it can be called between other calls without touching the depth.
    return TNK_GetErrorInfo(text);
}

void CTNKAccess::CopyInkAount(uint8_t* const* output, const uint8_t* const* input, int slots, int width,
                              int pixelOffset)
{
    if (!output || width <= 0)
        return;
    for (int k = 0; k < slots; ++k) {
        uint8_t* out = output[k];
        if (!out)
            continue;
        // Clearing first means that a slot without input yields zeros instead of old data. As it
        // precedes the copy, input and output must be separate buffers.
        std::memset(out, 0, static_cast<size_t>(width));
        const uint8_t* in = input ? input[k] : nullptr;
        if (!in)
            continue;
        if (pixelOffset == 1) {
            std::memcpy(out, in, static_cast<size_t>(width));
        } else {
            // Picks one channel out of interleaved pixels: with pixelOffset 4 and width 3 it reads
            // bytes 0, 4 and 8. The index is computed in size_t so that wide lines do not overflow
            // an int.
            for (int x = 0; x < width; ++x)
                out[x] = in[static_cast<size_t>(x) * static_cast<size_t>(pixelOffset)];
        }
    }
}
