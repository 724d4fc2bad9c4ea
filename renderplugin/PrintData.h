// The print-data stage of the job engine: command phases of jobs, pages and repeat mode, the weave
// library's page and band calls, dot counting and ink amounts, plane hand-over for plane callbacks.
#pragma once

#include "BrambleStructCTRL.h"
#include "DotCounter.h"
#include "OSModule.h"

#include <memory>

// Holds the state of one print-data run and offers its entry points, which come in start and end
// pairs for instance, job, page and repeat mode, with band data passed in through CreatePrintData.
// The settings, log and page objects are borrowed as raw pointers, while the spooler, weave module
// and command object belong to this class through unique_ptr. Copying is deleted, so that
// ownership stays with one object.
class CPRTInfoSet;
class CDebugLog;
class COutputSpooler;
class CCmd;

class CPrintData
{
public:
    CPrintData();
    // Must be defined where COutputSpooler and CCmd are complete types, because the unique_ptr
    // members delete them and this header only forward-declares them.
    ~CPrintData();
    CPrintData(const CPrintData&) = delete;
    CPrintData& operator=(const CPrintData&) = delete;

    void SetPRTInfoSet(CPRTInfoSet* set) { m_set = set; }
    void SetDebugLog(CDebugLog* log) { m_log = log; }
    void SetBrambleStruct(CBrambleStructCTRL* page) { m_page = page; }

    int CreateInstance(int spool_type, void* callback, void* user);
    int DeleteInstance();
    int StartJob();
    int StartPage(CBrambleStructCTRL* page, int ink_num, const int* ink_codes, const signed char* ink_order,
                  int print_mode);
    int CreatePrintData(HT_DO_OUTPUT_ST* groups, int first_line, int line_offset, int line_count, int ink_num,
                        const int* ink_codes, int page_end);
    int EndPage(int terminate, int print_mode);
    int EndJob();
    int StartRepeatMode();
    int DoRepeat();
    int EndRepeatMode();
    // The flag is sticky: UpdateParam(1) followed by UpdateParam(0) leaves m_changed at 1.
    void UpdateParam(int flag) { m_changed = flag ? 1 : m_changed; }

    // Ownership stays here, and the result is null while no spooler is held.
    COutputSpooler* GetSpooler() const { return m_spooler.get(); }

private:
    int Error(int code, const char* text);
    bool CommandOutput();
    bool DotCounting();
    bool InkAmountCalc();
    int Phase(int spoolPhase, int phase);
    int Flush();
    int InitializeWarpLace();
    int DoWarpLace(HT_DO_OUTPUT_ST* groups, int first_line, int line_offset, int line_count, int page_end);
    int SetupDotCount();
    int CountDots(HT_DO_OUTPUT_ST* groups, int line_offset, int line_count);
    int HandPlanes(HT_DO_OUTPUT_ST* groups, int first_line, int line_offset, int line_count, int ink_num,
                   const int* ink_codes);
    int CalcInkAmount();
    int PrintMode();

    CPRTInfoSet* m_set = nullptr;
    CDebugLog* m_log = nullptr;
    CBrambleStructCTRL* m_page = nullptr;
    CDotCounter m_dots;
    std::unique_ptr<CIRACModule> m_weave;
    void* m_weaveHandle = nullptr;
    std::unique_ptr<COutputSpooler> m_spooler;
    std::unique_ptr<CCmd> m_cmd;
    int m_spoolType = 0;
    int m_changed = 0;
    int m_jobStart = 0;
    int m_repeat = 0;
    int m_lastInRepeat = 0;
    int m_pageOpen = 0;
    int m_inkNum = 0;
    // This array and m_order have QXRN_INK_NUM_MAX slots, which bounds the ink count that can be
    // stored.
    int m_inks[QXRN_INK_NUM_MAX] = {};
    signed char m_order[QXRN_INK_NUM_MAX] = {};
    char m_message[2048];
    char m_weaveError[2048];
};
