// Trace log of a render instance: one entry per API call in "API.log", plane-callback entries,
// the parameter-table file and raw dumps of band bitmaps and callback planes.
#pragma once

#include "CLog.h"

class COSFile;

class CDebugLog
{
public:
    enum {
        FILE_API = 0,   // "API.log"
        FILE_HTO = 1,   // "HTO.log": halftone plane callbacks
        FILE_IKO = 2,   // "IKO.log": ink-amount plane callbacks
        FILE_TABLE = 3, // "TableInfo.log"
        DUMP_IMG = 4,   // band bitmap dumps
        DUMP_IKO = 5,   // ink-amount plane dumps
        DUMP_HTO = 6,   // halftone plane dumps
    };

    CDebugLog();
    virtual ~CDebugLog() = default;

    // Logging on (1) when the folder is usable; the seven file names are then formatted.
    int SetDataPath(char* folder);
    int SetImagePath(char* folder) { return m_log.SetImagePath(folder); }
    void SetLogLevel(int bits) { m_log.SetLogLevel(bits); }
    int IsLogLevel(int mask) const { return m_log.IsLogLevel(mask); }
    void DumpErrSTR(const char* text) { m_log.DumpErrSTR(text, nullptr); }
    const char* GetErrMessagePointer() const { return m_log.GetErrMessagePointer(); }
    char* GetErrMessagePointer() { return m_log.GetErrMessagePointer(); }
    void ClearErrMessage() { m_log.ClearErrMessage(); }
    const char* GetImagePath() const { return m_log.GetImagePath(); }
    void DumpSINT32(const int* values, int count, COSFile* file) { m_log.DumpSINT32(values, count, file); }
    void DumpSINT32x(const int* values, int count, COSFile* file) { m_log.DumpSINT32x(values, count, file); }
    void DumpUINT8(const unsigned char* values, int count, COSFile* file)
    {
        m_log.DumpUINT8(values, count, file);
    }
    void DumpCR(COSFile* file) { m_log.DumpCR(file); }
    void DumpCloseFile(COSFile* file) { m_log.DumpCloseFile(file); }
    CLog* GetLogPtr() { return &m_log; }
    COSFile* DumpOpenTableFile() { return m_log.DumpOpenFile(m_fileNames[FILE_TABLE]); }
    void DumpSTR(const char* path, const char* text) { m_log.DumpSTR(path, text, 0); }
    void DumpSTR(const char* text, COSFile* file) { m_log.DumpSTR(text, file, 0); }
    const char* GetFileName(int which) const { return m_fileNames[which]; }
    // Logging is on: the log folder was accepted and the file names are set.
    bool Logging() const { return m_log.GetDataPath() != nullptr; }

    // API trace entries (level bit 1); page numbering runs whether or not logging is on.
    void DumpAPI_CreateInstance(const char* ini_path);
    void DumpAPI_CreateInstance2(const char* ini_path, int spool_type);
    void DumpAPI_DeleteInstance();
    void DumpAPI_StartJob();
    void DumpAPI_EndJob();
    void DumpAPI_StartPage(const tagQXRN_BASE_INFO* base, int image_num, const tagQXRN_IMAGE_INFO* images,
                           int conv_num, const tagQXRN_CONVERT_INFO* convs);
    void DumpAPI_EndPage(int terminate);
    void DumpAPI_StartRepeatMode();
    void DumpAPI_DoRepeat();
    void DumpAPI_EndRepeatMode();
    void DumpAPI_BandOut(int area_num, const tagQXRN_AREA_INFO* areas, int bmp_num,
                         const tagQXRN_BANDBMP_INFO* bmps);
    // The page's images give each bitmap's channel count and pixel stride.
    void DumpAPI_BandOut2(int area_num, const tagQXRN_AREA_INFO* areas, int bmp_num,
                          const tagQXRN_BANDBMP_INFO_2* bmps, int image_num,
                          const tagQXRN_IMAGE_INFO* images);
    void DumpAPI_HtBandOutIA(int area_num, const tagQXRN_AREA_INFO* areas, int bmp_num,
                             const tagQXRN_BANDBMP_INFO_2* bmps, int image_num,
                             const tagQXRN_IMAGE_INFO* images);
    // QXRN_SetValue and QXRN_GetValue records are written by the parameter set, which knows each
    // value's type (CPRTInfoSet::DumpAPI_SetValue, DumpAPI_GetValue).
    void DumpAPI_EnumPmIndex(const int* pm_index, const int* data_num);
    void DumpAPI_EnumPmInfoID(const int* param_id, const int* data_num);
    // capacity: the caller's buffer in elements; element_size: 4 for int values, 1 for byte values.
    void DumpAPI_GetPmInfoValue(int pmindex, int param_id, const void* value, int capacity,
                                const int* data_num, int element_size);
    void DumpAPI_ReturnCode(int code);
    void DumpAPI_CallbackHalftone(signed char** planes, int ink_num, const int* ink_order,
                                  const tagQXRN_RECT* rect, int bits, int line_bytes, int layer);
    void DumpAPI_CallbackInkAmount(signed char** planes, int ink_num, const int* ink_order,
                                   const tagQXRN_RECT* rect, int bits, int line_bytes, int layer);

    void DumpAreaInfoSt(int area_num, const tagQXRN_AREA_INFO* areas);
    void DumpBandBmpInfoSt(int bmp_num, const tagQXRN_BANDBMP_INFO* bmps);
    void DumpBandBmpInfo2St(int bmp_num, const tagQXRN_BANDBMP_INFO_2* bmps, int image_num,
                            const tagQXRN_IMAGE_INFO* images);
    void WriteImage1(int area_num, const tagQXRN_AREA_INFO* areas, int bmp_num,
                     const tagQXRN_BANDBMP_INFO* bmps);
    void WriteImage2(int area_num, const tagQXRN_AREA_INFO* areas, int bmp_num,
                     const tagQXRN_BANDBMP_INFO_2* bmps, int image_num, const tagQXRN_IMAGE_INFO* images);
    void WriteHalftone(signed char** planes, int ink_num, const tagQXRN_RECT* rect, int line_bytes,
                       int layer);
    void WriteInkAmount(signed char** planes, int ink_num, const tagQXRN_RECT* rect, int line_bytes,
                        int layer);
    void GetImgFilename(char* buffer, int size, int index, int channel) const;
    void GetIkoFilename(char* buffer, int size, int index, int channel) const;
    void GetHtoFilename(char* buffer, int size, int index, int channel) const;

    int GetPageNumber() const { return m_pageNumber; }
    int GetRepeatNumber() const { return m_repeatNumber; }

private:
    bool Tracing() const;
    bool Dumping() const;
    void Api(const char* text);
    void Callback(int file, const char* head, signed char** planes, int ink_num, const int* ink_order,
                  const tagQXRN_RECT* rect, int bits, int line_bytes, int layer);
    void WritePlanes(int prefix, signed char** planes, int ink_num, const tagQXRN_RECT* rect, int line_bytes,
                     int layer);
    void DumpName(char* buffer, int size, int prefix, const char* item, int index, int channel) const;
    void DumpLines(const char* path, const unsigned char* first, int lines, int line_bytes);

    CLog m_log;                // the instance's diagnostic log
    int m_repeatNumber = 0;    // 0 outside repeat mode, 1 for its first page, +1 per repeat
    int m_pageNumber = 0;      // 0 at job start
    int m_repeatFlag = 0;      // repeat mode is on
    char m_fileNames[7][1024]; // trace files and dump prefixes
};
