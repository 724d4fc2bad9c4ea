// The object behind a render plug-in handle: ini file, print-mode index, parameter table, call
// order, page checks and the job engine; one method per entry point.
#pragma once

#include "BrambleState.h"
#include "BrambleStructCTRL.h"
#include "DebugLog.h"
#include "JobControl.h"
#include "PRTInfo.h"
#include "PRTInfoSet.h"
#include "PrintModeControl.h"

#include <memory>

class CBrambleHandle
{
public:
    CBrambleHandle();
    virtual ~CBrambleHandle();
    CBrambleHandle(const CBrambleHandle&) = delete;
    CBrambleHandle& operator=(const CBrambleHandle&) = delete;

    int CreateInstance2(const char* ini, int spool_type, void* callback, void* user);
    int DeleteInstance();
    int StartJob();
    int EndJob();
    int StartPage(tagQXRN_BASE_INFO* base, int image_num, tagQXRN_IMAGE_INFO* images, int conv_num,
                  tagQXRN_CONVERT_INFO* convs);
    int EndPage(int terminate);
    int BandOut1(int area_num, tagQXRN_AREA_INFO* areas, int bmp_num, tagQXRN_BANDBMP_INFO* bmps);
    int BandOut2(int area_num, tagQXRN_AREA_INFO* areas, int bmp_num, tagQXRN_BANDBMP_INFO_2* bmps,
                 unsigned flags);
    int HtBandOutIA(int area_num, tagQXRN_AREA_INFO* areas, int bmp_num, tagQXRN_BANDBMP_INFO_2* bmps,
                    unsigned flags);
    int GetValueWriteBack(int public_id, void* buffer, int* count);
    int PrvGetValueWriteBack(int id, void* buffer, int* count);
    int SetValue(int public_id, void* values, int count);
    int PrvSetValue(int id, void* values, int count);
    int EnumPmIndex(int* values, int* count);
    int EnumPmInfoID(int* ids, int* count);
    int GetPmInfoValue(int mode, int public_id, void* value, int* count);
    int StartRepeatMode();
    int DoRepeat();
    int EndRepeatMode();
    int GetErrDetails(int* source, int* detail, char** message);
    int PrepareReqResource();
    int ReqResourece(int index, unsigned char* buffer, int* size);

    // Keeps the source and detail of a checked call's error word; returns the main code.
    int Finish(int word);
    void BeginCall() { m_log.ClearErrMessage(); }
    CDebugLog& Log() { return m_log; }
    CBrambleStructCTRL& Page() { return m_page; }
    // API trace bodies of the value calls (the parameter set knows each value's type).
    void TraceSetValue(int public_id, const void* values, int count);
    void TraceGetValue(int public_id, const void* values, int capacity, const int* count);
    void TraceGetPmInfoValue(int mode, int public_id, const void* value, int capacity, const int* count);

private:
    int Error(int code, const char* format, ...) __attribute__((format(printf, 3, 4)));
    int ReadIni(const char* ini, std::vector<ST_MODULE_PATH>& paths, std::vector<ST_INI_VALUE>& values);
    int Band(int area_num, tagQXRN_AREA_INFO* areas, int bmp_num, tagQXRN_BANDBMP_INFO_2* bmps, bool direct);
    int InternalPass();
    // The print mode's ink set of up to 20 entries, its non-negative entries compacted in order.
    int GetPmInfoInksetValue(int mode, int id, void* value, int* count);

    CBrambleStructCTRL m_page;
    CPRTInfoSet m_set;
    CDebugLog m_log;
    CPRTInfo m_table;
    CPrintModeControl m_control;
    char m_message[2048];
    CBrambleState m_state;
    std::unique_ptr<CJobControl> m_job;
    int m_errSource = 0;
    int m_errDetail = 0;
    int m_areaLimit = 0;
    int m_bmpLimit = 0;
    char m_logFolder[1024];
    char m_imageFolder[1024];
    // Interleaved bitmaps turned into plane pointers.
    std::vector<tagQXRN_BANDBMP_INFO_2> m_bmps;
    std::vector<std::vector<unsigned char*>> m_planes;
};
