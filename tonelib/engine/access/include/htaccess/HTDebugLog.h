// The tone library's API trace "API_HT<n>.log": every interface call and every engine call with its
// arguments and result, indented by nesting depth, written through the render plug-in's log object
// while its level has the value 4; plus the "_USC" and "_CB" binary dumps of tables handed to the
// engine. Error messages go to the log object whatever the level.
#pragma once

#include "HTIF.h"
#include "tnk/TnkApi.h"

class COSFile;

class CHTDebugLog
{
public:
    CHTDebugLog();
    CHTDebugLog(const CHTDebugLog&) = delete;
    CHTDebugLog& operator=(const CHTDebugLog&) = delete;

    // Takes the log object; the first non-null one chooses the trace file's number.
    void SetLogPtr(CLog* log);
    CLog* GetLogPtr() const { return m_log; }
    // Hands a message to the log object's error file (no lock).
    void DumpErrSTR(const char* text);
    // Element counts of the printer and source ink lists, for the engine-call arrays.
    void SetInkNum(int printerInkNum, int sourceInkNum);
    bool IsTracing() const;
    int GetDepth() const { return m_depth; }
    const char* GetTracePath() const { return m_path; }
    const char* GetBaseName() const { return m_baseName; }

    // Interface calls: entry blocks ...
    void DumpAPI_Initialize(const HT_INIT_PARAM_ST* param);
    void DumpAPI_StartPage(const int* sw);
    void DumpAPI_GetInkBufferSize(int lines, int inks);
    void DumpAPI_GetOutputBufferSize(int lines, int inks);
    void DumpAPI_GetProcessLine();
    void DumpAPI_GetInkOrder();
    void DumpAPI_GetVPosition();
    void DumpAPI_SetVPosition(int vPosition);
    void DumpAPI_GetUnprocessedLineNum();
    void DumpAPI_DoConvertColor(const HT_DO_PARAM_ST* param);
    void DumpAPI_DoHalftone(const HT_DO_PARAM_ST* param);
    void DumpAPI_Remaind();
    void DumpAPI_EndPage();
    void DumpAPI_Terminate();
    void DumpAPI_ReInitCheck();
    void DumpAPI_GetDoubleGamma();
    void DumpAPI_GetOutBufSizeInHtBuf();
    void DumpAPI_GetMsshtInfo();
    // ... and output blocks.
    void DumpAPI_GetInkBufferSizeEnd(const unsigned* size);
    void DumpAPI_GetOutputBufferSizeEnd(const unsigned* size);
    void DumpAPI_GetProcessLineEnd(const int* lines);
    void DumpAPI_GetInkOrderEnd(const int* inkNum, signed char* const* order);
    void DumpAPI_GetVPositionEnd(const int* vPosition);
    void DumpAPI_GetUnprocessedLineNumEnd(const int* num);
    void DumpAPI_DoConvertColorEnd(const HT_DO_OUTPUT_ST* out);
    void DumpAPI_DoHalftoneEnd(const HT_DO_OUTPUT_ST* out);
    void DumpAPI_RemaindEnd(const HT_DO_OUTPUT_ST* out);
    void DumpAPI_ReInitCheckEnd(const int* need);
    void DumpAPI_GetDoubleGammaEnd(const int* dg0, const int* dg255);
    void DumpAPI_GetOutBufSizeInHtBufEnd(const int* size, const int* lines);
    void DumpAPI_GetMsshtInfoEnd(const int* mssht, const int* headNum);

    // Engine calls (entry blocks; two have output blocks).
    void DumpAPI_TNK_GetDefaultValue();
    void DumpAPI_TNK_CreateInstanceEx(const _TNK_IMAGE_INFO* image, const _TNK_HALFTONE_INFO* halftone,
                                      const _TNK_OPTION_INFO* option, int mode);
    void DumpAPI_TNK_DeleteInstance();
    void DumpAPI_TNK_SetValue(int kind, const void* value);
    void DumpAPI_TNK_StartJob();
    void DumpAPI_TNK_EndJob();
    void DumpAPI_TNK_StartPage(const int* sw);
    void DumpAPI_TNK_Halftone(uint8_t* const* output, const int* generate, const void* const* input,
                              const uint8_t* const* intent, int hSize, int hOffset, int vSize, int vPosition);
    void DumpAPI_TNK_ConvertColor();
    void DumpAPI_TNK_EndPage();
    void DumpAPI_TNK_GetOutputColorOrder();
    void DumpAPI_TNK_GetOutputColorOrderEnd(const signed char* buffer, int count);
    void DumpAPI_TNK_GetDoubleGamma();
    void DumpAPI_TNK_GetDoubleGammaEnd(const int* dgLut0, const int* dgLut255, const int* dgSml0,
                                       const int* dgSml255);

    // Result lines: the code; the code and the engine's error detail; a call without result.
    void DumpAPI_ReturnCode(int code);
    void DumpAPI_ReturnCode(int code, int detail);
    void DumpAPI_ReturnCode();

    // Appends bytes to base name + suffix + ".bin" while tracing runs ("_USC", "_CB").
    void DumpBinaryFile(const char* suffix, const void* data, int length);

private:
    class Block;
    void GetLogPath();
    void Simple(const char* line);

    CLog* m_log;
    int m_printerInkNum;
    int m_sourceInkNum;
    int m_depth;
    char m_baseName[1024];
    char m_path[1024];
    char m_line[2048];
};
