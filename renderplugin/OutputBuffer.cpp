// Ring buffer and output thread between the render stages and the caller's spool callback.
#include "OutputBuffer.h"

#include "lw/Guard.h"

#include <chrono>
#include <cstring>
#include <new>

namespace {

const auto kPoll = std::chrono::milliseconds(20);      // pacing of both sides
const auto kSpaceTimeout = std::chrono::seconds(3600); // longest wait of a writer for space
const uint64_t kMiB = 1ull << 20;
const int kShrinkMiB = 50;

} // namespace

COutputBuffer::~COutputBuffer()
{
    if (m_running)
        EndThread();
    ReleaseBuffer();
}

void COutputBuffer::SetCallback(int spool_type, void* callback, void* user)
{
    m_spoolType = spool_type;
    m_func0 = spool_type == 0 ? reinterpret_cast<QXRN_SPOOL_FUNC>(callback) : nullptr;
    m_func1 = spool_type == 1 ? reinterpret_cast<QXRN_SPOOL_FUNC_PHASE>(callback) : nullptr;
    m_user = user;
}

unsigned char* COutputBuffer::NewRing(uint64_t bytes)
{
    return new (std::nothrow) unsigned char[bytes];
}

int COutputBuffer::AllocateBytes(uint64_t bytes)
{
    if (m_running)
        EndThread();
    ReleaseBuffer();
    if (bytes < 4 || bytes >= kMaxBytes)
        return kErrMemory;
    unsigned char* ring = NewRing(bytes);
    if (!ring)
        return kErrMemory;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ring = ring;
    m_size = bytes;
    m_write = m_read = m_count = 0;
    m_consumerOk = true;
    m_cancel = m_stop = false;
    return 0;
}

int COutputBuffer::AllocateMemory(int* size_mib)
{
    if (!size_mib || *size_mib <= 0)
        return 0;
    if (m_running)
        EndThread();
    ReleaseBuffer();
    int64_t mib = *size_mib;
    while (mib > 0) {
        const uint64_t bytes = static_cast<uint64_t>(mib) * kMiB;
        if (bytes >= kMaxBytes) {
            // Every size from here down to below 2 GiB would fail alike: skip those tries.
            const int64_t limit = static_cast<int64_t>(kMaxBytes / kMiB) - 1;
            mib -= kShrinkMiB * ((mib - limit + kShrinkMiB - 1) / kShrinkMiB);
        } else if (AllocateBytes(bytes) == 0) {
            return 0;
        } else {
            mib -= kShrinkMiB;
        }
        *size_mib = static_cast<int>(mib > 0 ? mib : 0);
    }
    *size_mib = 0;
    return kErrMemory;
}

void COutputBuffer::ReleaseBuffer()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    delete[] m_ring;
    m_ring = nullptr;
    m_size = m_write = m_read = m_count = 0;
}

int COutputBuffer::BeginThread()
{
    if (m_running)
        return 0;
    if (!m_ring)
        return kErrThread;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = false;
        m_cancel = false;
        m_consumerOk = true;
    }
    // Whatever stops the thread from starting (no memory, no thread left) is the one failure.
    int rc = lw::Guarded<int>(lw::GuardCodes<int>{kErrThread, kErrThread}, [&] {
        m_thread = std::thread(&COutputBuffer::ThreadMain, this);
        return 0;
    });
    if (rc)
        return rc;
    m_running = true;
    return 0;
}

int COutputBuffer::EndThread()
{
    if (!m_running)
        return 0;
    const int flushed = Flush();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_dataReady.notify_one();
    m_thread.join();
    m_running = false;
    ReleaseBuffer();
    return flushed ? 0 : kErrOutput;
}

void COutputBuffer::ThreadMain()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stop) {
        if (m_count > 0) {
            lock.unlock();
            Deliver();
            lock.lock();
            continue;
        }
        m_dataReady.wait_for(lock, kPoll);
    }
}

void COutputBuffer::CopyOut(uint64_t pos, void* out, uint64_t n) const
{
    const uint64_t first = n < m_size - pos ? n : m_size - pos;
    std::memcpy(out, m_ring + pos, first);
    std::memcpy(static_cast<unsigned char*>(out) + first, m_ring, n - first);
}

void COutputBuffer::CopyIn(uint64_t pos, const void* in, uint64_t n)
{
    const uint64_t first = n < m_size - pos ? n : m_size - pos;
    std::memcpy(m_ring + pos, in, first);
    std::memcpy(m_ring, static_cast<const unsigned char*>(in) + first, n - first);
}

int COutputBuffer::Send(uint64_t pos, uint64_t n, int phase)
{
    // A record that wraps goes out as two calls of consecutive bytes.
    const uint64_t first = n < m_size - pos ? n : m_size - pos;
    if (!Direct(reinterpret_cast<signed char*>(m_ring + pos), static_cast<int>(first), phase))
        return 0;
    if (n > first && !Direct(reinterpret_cast<signed char*>(m_ring), static_cast<int>(n - first), phase))
        return 0;
    return 1;
}

void COutputBuffer::DropAll(int consumer_ok)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_read = m_write;
        m_count = 0;
        m_consumerOk = consumer_ok != 0;
        m_cancel = false;
    }
    m_spaceFreed.notify_one();
}

void COutputBuffer::Deliver()
{
    uint64_t pos, remaining;
    int phase;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        pos = m_read;
        remaining = m_count;
        phase = m_phase;
    }
    while (remaining >= 4) {
        int32_t length;
        CopyOut(pos, &length, 4);
        const bool marker = length == kMarker || length == 0;
        const uint64_t total = marker ? 4 : static_cast<uint64_t>(length) + 4;
        if (!marker && (length < 0 || total > remaining ||
                        !Send((pos + 4) % m_size, static_cast<uint64_t>(length), phase))) {
            DropAll(0); // a corrupt ring or a failed callback
            return;
        }
        bool cancel, stop;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_read = pos = (pos + total) % m_size;
            m_count -= total;
            cancel = marker && m_cancel;
            stop = m_stop;
        }
        m_spaceFreed.notify_one();
        remaining -= total;
        if (cancel) {
            DropAll(1);
            return;
        }
        if (stop)
            return;
    }
}

int COutputBuffer::GetSpoolInfo(uint64_t need)
{
    if (need > m_size)
        return 0; // can never fit
    const auto deadline = std::chrono::steady_clock::now() + kSpaceTimeout;
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        const bool ok = m_consumerOk;
        m_consumerOk = true;
        if (!ok)
            return 0;
        if (m_size - m_count >= need)
            return 1;
        if (std::chrono::steady_clock::now() >= deadline)
            return 0;
        m_spaceFreed.wait_for(lock, kPoll);
    }
}

// Appends a record: the 4-byte head (a data length or a marker) and `length` data bytes.
int COutputBuffer::Put(int32_t head, const void* data, uint64_t length)
{
    const uint64_t total = length + 4;
    if (!GetSpoolInfo(total))
        return 0;
    uint64_t pos;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        pos = m_write;
    }
    // Only this side writes, and only into free space: copy outside the mutex.
    CopyIn(pos, &head, 4);
    if (length > 0)
        CopyIn((pos + 4) % m_size, data, length);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_write = (pos + total) % m_size;
        m_count += total;
    }
    m_dataReady.notify_one();
    return 1;
}

int COutputBuffer::WriteToBuffer(const void* data, int length)
{
    if (length < 0 || (length > 0 && !data))
        return 0;
    if (length == 0)
        return 1; // a zero length would read back as a marker
    return Put(length, data, static_cast<uint64_t>(length));
}

int COutputBuffer::WriteMarker(int value)
{
    if (value != kMarker && value != 0)
        return 0; // the output thread would take it for a record length or a corrupt ring
    if (!m_running)
        return 1;
    return Put(value, nullptr, 0);
}

int COutputBuffer::Flush()
{
    if (!m_ring)
        return 1;
    if (!m_running) {
        // Nothing drains the ring: report a pending failure, never wait.
        std::lock_guard<std::mutex> lock(m_mutex);
        const bool ok = m_consumerOk;
        m_consumerOk = true;
        return ok ? 1 : 0;
    }
    return GetSpoolInfo(m_size);
}

void COutputBuffer::RequestCancel()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_cancel = true;
    }
    m_dataReady.notify_one();
}

int COutputBuffer::WaitCancelled()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        const bool ok = m_consumerOk;
        m_consumerOk = true;
        if (!ok || m_count == 0) {
            // A request that met no marker must not drop the output of a later call.
            m_cancel = false;
            return ok ? 1 : 0;
        }
        m_spaceFreed.wait_for(lock, kPoll);
    }
}

int COutputBuffer::Cancel()
{
    if (!m_ring || !m_running)
        return 1;
    RequestCancel();
    return WaitCancelled();
}

int COutputBuffer::SetPhase(int phase)
{
    // Records queued under the old phase leave first; the new phase holds even when that delivery
    // failed (the failure is reported here, once).
    const bool ok = !m_running || phase == m_phase || Flush();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_phase = phase;
    return ok ? 1 : kErrOutput;
}

int COutputBuffer::Direct(signed char* data, int length, int phase)
{
    if (m_spoolType == 0 && m_func0)
        return m_func0(m_user, data, length);
    if (m_spoolType == 1 && m_func1)
        return m_func1(m_user, data, length, phase);
    return 0;
}

int COutputBuffer::SpoolFunc(void* ring, signed char* data, int length)
{
    COutputBuffer* self = static_cast<COutputBuffer*>(ring);
    if (!self)
        return 1;
    if (self->m_running)
        return self->WriteToBuffer(data, length);
    return self->Direct(data, length, self->m_phase);
}

int COutputBuffer::SpoolFuncCommand(void* ring, signed char* data, int length, int phase)
{
    (void)phase; // records carry the ring's phase, set before they were written
    return SpoolFunc(ring, data, length);
}
