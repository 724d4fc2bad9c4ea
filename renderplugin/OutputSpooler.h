// Output spooler: routes printer command bytes and raster data to the caller's callback, directly
// or through the ring buffer and its output thread, and plane data to the plane callbacks.
#pragma once

#include "OutputBuffer.h"

class CPRTInfoSet;

class COutputSpooler
{
public:
    static constexpr int kRasterFlagId = 2323; // set once raster data (ESC i) has been sent

    COutputSpooler(int spool_type, void* callback, void* user);
    virtual ~COutputSpooler();
    COutputSpooler(const COutputSpooler&) = delete;
    COutputSpooler& operator=(const COutputSpooler&) = delete;

    void SetParamSet(CPRTInfoSet* params) { m_params = params; }

    // Ring of *size_mib MiB and its output thread (types 0 and 1); the size actually used is
    // written back. 0, or the error word of a failed start (the spooler then stays direct).
    int Start(int* size_mib);
    int End();               // drain and stop the output thread; 0 or an error word
    int Flush();             // 1 when everything queued was delivered, 0 on a failed delivery
    int Cancel();            // drop queued output behind the next marker; 1/0
    int SetEnterApiMaker();  // marker at the start of an API call; 1/0
    int SetPhase(int phase); // 0, or 0x0D000000 when the flush before a phase change failed

    int SendPXCLData(signed char* data, int length); // command bytes; non-zero on success
    // Raster output callback (the weave library's output function) with the spooler as context;
    // the flag byte (1 after a carriage return) is not read. Non-zero on success.
    static int SpoolOut(void* spooler, const char* data, int length, char flag);

    int SendHalftoneData(signed char** planes, int ink_num, int* ink_codes, tagQXRN_RECT* rect, int bits,
                         int line_bytes, int layer);
    int SendInkAmountData(signed char** planes, int ink_num, int* ink_codes, tagQXRN_RECT* rect, int bits,
                          int line_bytes, int layer);

    int GetSpoolType() const { return m_spoolType; }
    bool IsBuffered() const { return m_ring.IsRunning(); }

private:
    int Route(signed char* data, int length);
    void SetRasterFlag();

    int m_spoolType;                 // 0-3
    QXRN_SPOOL_FUNC m_route0;        // type-0 route: the caller or the ring
    QXRN_SPOOL_FUNC_PHASE m_route1;  // type-1 route: the caller or the ring
    QXRN_PLANE_FUNC m_halftoneFunc;  // the caller's type-3 callback
    QXRN_PLANE_FUNC m_inkAmountFunc; // the caller's type-2 callback
    void* m_user;                    // the caller's user pointer, or the ring while it runs
    CPRTInfoSet* m_params = nullptr; // for the raster flag
    int m_phase = 0;                 // phase of direct type-1 calls
    COutputBuffer m_ring;            // ring buffer and output thread
    void* m_callerUser;              // the caller's user pointer
    void* m_callback;                // the caller's callback
};
