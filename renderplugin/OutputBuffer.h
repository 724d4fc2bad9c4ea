// Ring buffer of length-prefixed output records, drained by its own output thread into the
// caller's spool callback.
#pragma once

#include "QxrnTypes.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

class COutputBuffer
{
public:
    static constexpr int kMarker = -1;                  // record length of an API-entry marker
    static constexpr int kErrMemory = QXRN_ERR_MEMORY;  // ring memory could not be allocated
    static constexpr int kErrOutput = QXRN_ERR_OUTPUT;  // delivery failed
    static constexpr int kErrThread = QXRN_ERR_UNKNOWN; // output thread could not start
    static constexpr uint64_t kMaxBytes = 1ull << 31;   // rings of 2 GiB or more are refused

    COutputBuffer() = default;
    virtual ~COutputBuffer();
    COutputBuffer(const COutputBuffer&) = delete;
    COutputBuffer& operator=(const COutputBuffer&) = delete;

    // Spool type (0 or 1), the caller's callback of that type and the user pointer.
    void SetCallback(int spool_type, void* callback, void* user);

    // Ring of *size_mib MiB, shrunk by 50 MiB per failed try (written back); 0 or kErrMemory.
    int AllocateMemory(int* size_mib);
    int BeginThread(); // 0, or kErrThread when the thread cannot start
    int EndThread();   // flush, stop and join the thread, free the ring; 0 without a thread
    void ReleaseBuffer();

    int Flush();                                     // 1 when the ring is empty, 0 when delivery failed
    int Cancel();                                    // drop queued output behind the next marker; 1/0
    int WriteMarker(int value);                      // kMarker or 0; 1/0
    int WriteToBuffer(const void* data, int length); // 1/0
    int SetPhase(int phase);                         // 1, or kErrOutput when the flush before it failed

    bool IsRunning() const { return m_running; }

    // Routes that producers call with the ring as user pointer; a null ring returns 1.
    static int SpoolFunc(void* ring, signed char* data, int length);
    static int SpoolFuncCommand(void* ring, signed char* data, int length, int phase);

protected:
    int AllocateBytes(uint64_t bytes);              // 0 or kErrMemory
    virtual unsigned char* NewRing(uint64_t bytes); // null when it cannot be allocated
    void RequestCancel();
    int WaitCancelled();
    int Direct(signed char* data, int length, int phase);

private:
    int GetSpoolInfo(uint64_t need);                          // wait for free space; 1/0
    int Put(int32_t head, const void* data, uint64_t length); // 1/0
    void ThreadMain();
    void Deliver();
    void CopyOut(uint64_t pos, void* out, uint64_t n) const;
    void CopyIn(uint64_t pos, const void* in, uint64_t n);
    int Send(uint64_t pos, uint64_t n, int phase);
    void DropAll(int consumer_ok);

    int m_spoolType = 0;                     // 0 or 1
    QXRN_SPOOL_FUNC m_func0 = nullptr;       // caller's type-0 callback
    QXRN_SPOOL_FUNC_PHASE m_func1 = nullptr; // caller's type-1 callback
    void* m_user = nullptr;                  // caller's user pointer
    unsigned char* m_ring = nullptr;         // ring memory
    uint64_t m_size = 0;                     // ring size in bytes
    uint64_t m_write = 0;                    // write position
    uint64_t m_count = 0;                    // bytes in use
    uint64_t m_read = 0;                     // read position
    std::thread m_thread;                    // output thread
    bool m_stop = false;                     // stop request
    bool m_cancel = false;                   // cancel request
    bool m_consumerOk = true;                // the last delivery succeeded
    int m_phase = 0;                         // phase of records written now
    mutable std::mutex m_mutex;              // guards positions, count, flags and phase
    std::condition_variable m_dataReady;     // wakes the output thread: records, stop, cancel
    std::condition_variable m_spaceFreed;    // wakes the producer: bytes released, failure
    bool m_running = false;                  // output thread runs (producer side only)
};
