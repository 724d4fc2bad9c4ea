// Control state shared by the library doubles: armed failures per entry, the call log, the
// live-context count and a held band call. One instance per double (each library has its own copy).
#pragma once

#include "DoubleControl.h"
#include "QxrnHost.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

template <int Entries> class TdCore
{
public:
    // The code to return from this call of the entry, 0 when no failure is armed for it.
    int Hit(int entry)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_failAt[entry] <= 0)
            return 0;
        if (--m_failAt[entry] > 0)
            return 0;
        return m_failCode[entry];
    }
    void Log(const TdCall& call)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_logOn && m_log.size() < 1000000)
            m_log.push_back(call);
    }
    // A band call on the slice from line `top`. While a hold is armed, the calling thread is watched
    // until it ends; the first call on the held slice waits until enough other watched threads have
    // ended (a worker thread ends only when the caller's work on it is done), and calls on other slices
    // wait until that call has come, so the held thread starts before any other thread ends.
    void BandCall(int top)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        if (m_holdThreads <= 0)
            return;
        struct Watch
        {
            TdCore* core = nullptr;
            ~Watch()
            {
                if (core)
                    core->ThreadEnded();
            }
        };
        static thread_local Watch watch;
        watch.core = this;
        if (top == m_holdTop && !m_holdCame) {
            m_holdCame = true;
            m_hold.notify_all();
            m_hold.wait(lock, [&] { return m_endedThreads >= m_holdThreads; });
            m_holdThreads = 0;
            return;
        }
        m_hold.wait(lock, [&] { return m_holdCame || m_holdThreads <= 0; });
    }
    TdCall Call(int entry, const void* handle) const
    {
        TdCall c{};
        c.entry = entry;
        c.thread = static_cast<uint64_t>(syscall(SYS_gettid));
        c.handle = handle;
        return c;
    }
    int Control(int op, int a, int b, int c, void* out)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        switch (op) {
        case TD_RESET:
            for (int i = 0; i < Entries; ++i)
                m_failAt[i] = 0;
            m_log.clear();
            m_logOn = false;
            orderBase = 0;
            m_holdThreads = 0;
            m_hold.notify_all(); // held calls go on
            return 0;
        case TD_FAIL_CALL:
            if (a < 0 || a >= Entries)
                return -1;
            m_failAt[a] = b;
            m_failCode[a] = c;
            return 0;
        case TD_ORDER_BASE:
            orderBase = a;
            return 0;
        case TD_LOG_ON:
            m_logOn = a != 0;
            return 0;
        case TD_LOG_COUNT:
            return static_cast<int>(m_log.size());
        case TD_LOG_GET:
            if (a < 0 || static_cast<size_t>(a) >= m_log.size() || !out)
                return -1;
            *static_cast<TdCall*>(out) = m_log[static_cast<size_t>(a)];
            return 0;
        case TD_LIVE:
            return live.load();
        case TD_HOLD_SLICE:
            m_holdTop = a;
            m_holdThreads = b;
            m_holdCame = false;
            m_endedThreads = 0;
            return 0;
        default:
            return -1;
        }
    }

    std::atomic<int> live{0};
    std::atomic<int> orderBase{0};

private:
    void ThreadEnded()
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            ++m_endedThreads;
        }
        m_hold.notify_all();
    }

    std::mutex m_lock;
    std::condition_variable m_hold; // the held call came, a watched thread ended
    int m_holdTop = 0;              // slice top of the held call
    int m_holdThreads = 0;          // other threads to end first; 0 when no hold is armed
    bool m_holdCame = false;        // the held call came
    int m_endedThreads = 0;         // watched threads ended since the hold was armed
    int m_failAt[Entries] = {};
    int m_failCode[Entries] = {};
    bool m_logOn = false;
    std::vector<TdCall> m_log;
};

// Reads one int parameter through the host callback; false when absent.
inline bool TdInt(GET_VALUE_FUNC fn, void* table, int id, int* value)
{
    void* p = nullptr;
    int size = 0, type = 0;
    const int n = fn(table, id, &p, &size, &type);
    if (n < 1 || !p)
        return false;
    *value = size == 1 ? *static_cast<unsigned char*>(p) : *static_cast<int*>(p);
    return true;
}

// Reads an int array parameter; empty when absent.
inline std::vector<int> TdInts(GET_VALUE_FUNC fn, void* table, int id)
{
    void* p = nullptr;
    int size = 0, type = 0;
    const int n = fn(table, id, &p, &size, &type);
    if (n < 1 || !p || size != 4)
        return {};
    const int* v = static_cast<int*>(p);
    return std::vector<int>(v, v + n);
}
