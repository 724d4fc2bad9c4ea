// Diagnostic log of a render instance, lent to the tone and weave libraries: decides whether
// logging is on and at which level, names the files of a run, appends error lines and dumps.
#pragma once

#include "QxrnTypes.h"

#include <mutex>

class COSFile;

// Level bits.
enum : unsigned {
    QXRN_LOG_API = 1,       // API trace
    QXRN_LOG_DATA = 2,      // band and callback data dumps
    QXRN_LOG_LIBRARIES = 4, // traces of the tone and weave libraries
};

class CLog
{
public:
    CLog();
    ~CLog();
    CLog(const CLog&) = delete;
    CLog& operator=(const CLog&) = delete;

    // Turns logging on when `folder` is an existing folder (under /tmp: a real folder owned by the
    // running user); one trailing "/" is removed from the caller's string. 1 when logging is on.
    int SetDataPath(char* folder);
    // Sets the band-dump prefix under `folder` (same folder rule); 1 when set.
    int SetImagePath(char* folder);
    const char* GetImagePath() const { return m_imagePrefix; }
    const char* GetLogPrefix() const { return m_logPrefix; }
    const char* GetDataPath() const { return m_dataPath; }
    const char* GetErrLogPath() const { return m_errLogPath; }
    int GetRunNumber() const { return m_runNumber; }

    void SetLogLevel(int bits) { m_level |= static_cast<unsigned>(bits); }
    int IsLogLevel(int mask) const { return (static_cast<unsigned>(mask) & m_level) != 0 ? 1 : 0; }
    unsigned GetLogLevel() const { return m_level; }

    // Appends an error line to "ErrStrInfo.log" and records it as the call's last error.
    void DumpErrSTR(const char* text, std::mutex* mutex);
    const char* GetErrMessagePointer() const { return m_lastError; }
    char* GetErrMessagePointer() { return m_lastError; }
    void ClearErrMessage();

    void DumpSTR(const char* path, const char* text, int tabs);
    void DumpSTR(const char* text, COSFile* file, int tabs);
    void DumpCR(COSFile* file);
    void DumpCR(const char* path);
    // Opens `path` for text append (links are not followed); null when it cannot be opened.
    COSFile* DumpOpenFile(const char* path);
    void DumpCloseFile(COSFile* file);
    void DumpSINT32(const int* values, int count, COSFile* file);
    void DumpSINT32x(const int* values, int count, COSFile* file);
    void DumpUINT8(const unsigned char* values, int count, COSFile* file);

    void DumpBaseInfoSt(const char* path, const tagQXRN_BASE_INFO* base, int tabs);
    void DumpColorConvChInfoSt(const char* path, int count, const tagQXRN_COLOR_CONVERT_CH_INFO* info,
                               int tabs);
    void DumpImageInfoSt(const char* path, int count, const tagQXRN_IMAGE_INFO* info, int tabs);
    void DumpConvInfoSt(const char* path, int count, const tagQXRN_CONVERT_INFO* info, int tabs);

    // Appends raw bytes to the file at `path`; nothing when it cannot be opened.
    void DumpFile2(const char* path, const unsigned char* data, int length);

    // A folder is usable for logs when it exists; under /tmp it must be a real folder (not a link)
    // owned by the running user.
    static bool IsUsableFolder(const char* folder);

private:
    void DumpList(const char* path, const int* values, int count);

    char* m_dataPath;           // log folder (not owned); null while logging is off
    char m_logPrefix[1024];     // folder + "/ZOD2_<stamp>_<run>_"
    char m_imagePrefix[1024];   // image folder + "/\ZOD2_<stamp>_<run>_"
    char m_errLogPath[1024];    // log prefix + "ErrStrInfo.log"; empty while logging is off
    char m_lastError[2048];     // first error text of the current call
    COSFile* m_file;            // closed and freed by the destructor
    unsigned m_level;           // level bits
    char m_text[2][1024];       // spare texts, zeroed
    int m_runNumber;            // run number of the prefixes, 0 while logging is off
    int m_month, m_day, m_hour; // stamp of the run
    std::mutex m_errLock;       // guards the last-error copy against concurrent workers
};
