// Ring buffer under load: wrap at every offset, slow and failing consumers, phases, cancel markers,
// allocation fallback. The callback must see the same bytes as without the ring.
#include "OutputBuffer.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Checks that records written to the ring reach the callback complete, in order and under the
// right phase, and that failures and cancels are reported. TestRing makes inner calls reachable
// and can refuse allocations, while Sink plays the callback and can fail, sleep or block on a
// chosen call. StartRing sets the callback, allocates and then starts the output thread, which
// runs Sink::Take while the test thread keeps writing. A write can return before its bytes are
// delivered, so the tests flush or end the thread before they compare the sink with what they
// wrote.
class TestRing : public COutputBuffer
{
public:
    using COutputBuffer::AllocateBytes;
    using COutputBuffer::RequestCancel;
    using COutputBuffer::WaitCancelled;

    int fail_allocations = 0;        // the first n allocations fail
    std::vector<uint64_t> requested; // sizes asked for

protected:
    unsigned char* NewRing(uint64_t bytes) override
    {
        // Recorded before the refusal, so the list also holds the sizes of failed tries.
        requested.push_back(bytes);
        if (fail_allocations != 0) {
            // A positive count runs down to zero and then lets allocations through; a negative one
            // is never changed and refuses them all.
            if (fail_allocations > 0)
                --fail_allocations;
            return nullptr;
        }
        return COutputBuffer::NewRing(bytes);
    }
};

// What the caller's callback received.
struct Sink
{
    std::mutex mutex;
    std::vector<int> chunk_sizes;
    std::vector<std::pair<int, uint8_t>> bytes; // phase, byte
    int calls = 0;
    int fail_at_call = -1;    // this call returns 0
    int slow_every = 0;       // yield on every n-th call
    bool gate_closed = false; // the first call waits until the gate opens
    bool in_first_call = false;
    std::condition_variable gate;

    int Take(signed char* data, int length, int phase)
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Refused calls use up a number too, so fail_at_call hits exactly one call and later ones
        // succeed.
        const int call = calls++;
        if (call == 0 && gate_closed) {
            // The flag is set under the lock and announced before waiting. The wait releases the
            // mutex, which lets WaitFirstCall and Open get in while this call is held.
            in_first_call = true;
            gate.notify_all();
            gate.wait(lock, [this] { return !gate_closed; });
        }
        if (slow_every && call % slow_every == 0) {
            // Sleeping without the lock keeps the sink readable for the test thread in the
            // meantime.
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            lock.lock();
        }
        // A refused chunk is not stored, so bytes holds accepted output only.
        if (call == fail_at_call)
            return 0;
        chunk_sizes.push_back(length);
        for (int i = 0; i < length; ++i)
            bytes.emplace_back(phase, static_cast<uint8_t>(data[i]));
        return 1;
    }
    void WaitFirstCall()
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Needs gate_closed set before the first call, since in_first_call is set nowhere else;
        // otherwise this waits forever. The predicate also covers a first call that came before
        // this wait.
        gate.wait(lock, [this] { return in_first_call; });
    }
    void Open()
    {
        std::lock_guard<std::mutex> lock(mutex);
        gate_closed = false;
        gate.notify_all();
    }
    std::vector<uint8_t> Data()
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<uint8_t> out;
        for (auto& b : bytes)
            out.push_back(b.second);
        return out;
    }
};

int Type0(void* user, signed char* data, int length)
{
    // This callback type carries no phase, so -1 is stored in its place.
    return static_cast<Sink*>(user)->Take(data, length, -1);
}

int Type1(void* user, signed char* data, int length, int phase)
{
    return static_cast<Sink*>(user)->Take(data, length, phase);
}

// Starts the ring's output thread, delivering to `sink` through a callback of spool type 0 or 1.
void StartRing(TestRing& ring, Sink& sink, int type, uint64_t bytes)
{
    ring.SetCallback(type, type == 0 ? reinterpret_cast<void*>(&Type0) : reinterpret_cast<void*>(&Type1),
                     &sink);
    // A failed ASSERT leaves only this helper, which is why callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(ring.AllocateBytes(bytes), 0);
    ASSERT_EQ(ring.BeginThread(), 0);
}

std::vector<uint8_t> Record(int index, int length)
{
    std::vector<uint8_t> r(length);
    // Both index and position enter the value, so lost, repeated or swapped bytes show up: record
    // 2 starts 63, 70, 77.
    for (int i = 0; i < length; ++i)
        r[i] = static_cast<uint8_t>(index * 31 + i * 7 + 1);
    return r;
}

void Append(std::vector<uint8_t>& to, const std::vector<uint8_t>& r)
{
    to.insert(to.end(), r.begin(), r.end());
}

TEST(OutputBuffer, RecordsOfEverySizeWrapAtEveryOffset)
{
    const int kRing = 64;
    for (int slow : {0, 97}) {
        SCOPED_TRACE(slow ? "slow consumer" : "fast consumer");
        Sink sink;
        sink.slow_every = slow;
        TestRing ring;
        ASSERT_NO_FATAL_FAILURE(StartRing(ring, sink, 0, kRing));

        std::vector<uint8_t> expected;
        std::vector<int> expected_chunks;
        // pos mirrors the ring's write position, from which the test predicts how each record is
        // split.
        int pos = 0, index = 0;
        auto put = [&](int length) {
            const std::vector<uint8_t> r = Record(index++, length);
            ASSERT_EQ(COutputBuffer::SpoolFunc(&ring, (signed char*)r.data(), length), 1);
            Append(expected, r);
            // A 4-byte head precedes the data. At pos 50 a record of 20 starts at 54, so 10 bytes
            // go out up to the ring's end and 10 more from its beginning, and pos becomes 10. A
            // record that ends exactly at the ring's end stays one chunk.
            const int start = (pos + 4) % kRing;
            if (start + length > kRing) {
                expected_chunks.push_back(kRing - start);
                expected_chunks.push_back(start + length - kRing);
            } else {
                expected_chunks.push_back(length);
            }
            pos = (pos + length + 4) % kRing;
        };
        // With its head, the longest record of 60 bytes fills the 64-byte ring completely.
        for (int length = 1; length <= kRing - 4; ++length) {
            for (int offset = 0; offset < kRing; ++offset) {
                const int gap = (offset - pos + kRing) % kRing; // bring the record to this offset
                // The smallest filler takes 5 bytes, a head and one data byte. Shorter gaps are
                // reached by going round once: for gap 3, put(30) moves 34 and put(29) moves 33,
                // together 67, which is 3 past a full turn.
                if (gap >= 5) {
                    put(gap - 4);
                } else if (gap > 0) {
                    put(30);
                    put(gap + 26);
                }
                ASSERT_EQ(pos, offset);
                put(length);
            }
        }
        ASSERT_EQ(ring.Flush(), 1);
        EXPECT_EQ(sink.chunk_sizes, expected_chunks);
        EXPECT_EQ(sink.Data(), expected);
        EXPECT_EQ(ring.EndThread(), 0);

        // The same records without the ring: one call each, the same bytes.
        Sink direct;
        // Without memory or a thread, SpoolFunc calls the callback directly in the caller's
        // thread.
        TestRing off;
        off.SetCallback(0, reinterpret_cast<void*>(&Type0), &direct);
        std::vector<uint8_t> again;
        for (int length = 1; length <= kRing - 4; ++length) {
            const std::vector<uint8_t> r = Record(length, length);
            ASSERT_EQ(COutputBuffer::SpoolFunc(&off, (signed char*)r.data(), length), 1);
            Append(again, r);
        }
        EXPECT_EQ(direct.Data(), again);
        EXPECT_EQ(static_cast<int>(direct.chunk_sizes.size()), kRing - 4);
    }
}

TEST(OutputBuffer, FailingConsumerIsReportedOnceThenRingWorks)
{
    const int kRecords = 1000, kLength = 12; // 16-byte records never wrap a 4096-byte ring
    // The ring holds 4096 / 16 = 256 records, so 255 and 256 lie on either side of its first turn,
    // and 999 is the last record written.
    for (int k : {0, 1, 100, 255, 256, 600, 999}) {
        SCOPED_TRACE("callback fails at record " + std::to_string(k));
        Sink sink;
        sink.fail_at_call = k;
        TestRing ring;
        ASSERT_NO_FATAL_FAILURE(StartRing(ring, sink, 0, 4096));

        int failures = 0, failed_write = -1;
        for (int i = 0; i < kRecords; ++i) {
            const auto r = Record(i, kLength);
            // The failure happens on the output thread and surfaces at some later write, so the
            // index found here is usually not k.
            if (!ring.WriteToBuffer(r.data(), kLength)) {
                ++failures;
                failed_write = i;
                break;
            }
        }
        // Flush is asked only when no write reported the failure; a callback that fails on the
        // last records can be seen only here.
        if (failures == 0)
            failures += ring.Flush() == 0;
        EXPECT_EQ(failures, 1);

        // Once reported, the failure must be cleared: 50 more writes and two flushes have to
        // succeed.
        std::vector<uint8_t> after;
        for (int i = 0; i < 50; ++i) {
            const auto r = Record(5000 + i, kLength);
            ASSERT_EQ(ring.WriteToBuffer(r.data(), kLength), 1);
            Append(after, r);
        }
        EXPECT_EQ(ring.Flush(), 1);
        EXPECT_EQ(ring.Flush(), 1);

        // Records before k arrive whole; at most the one write that raced the drop slips
        // through; everything after the report arrives.
        std::vector<uint8_t> before;
        for (int i = 0; i < k; ++i)
            Append(before, Record(i, kLength));
        const std::vector<uint8_t> got = sink.Data();
        std::vector<uint8_t> plain = before;
        Append(plain, after);
        if (got != plain) {
            // The record that may slip through is the one accepted just before the refused write,
            // or the last record if Flush made the report.
            const int raced = failed_write >= 0 ? failed_write - 1 : kRecords - 1;
            std::vector<uint8_t> with_race = before;
            Append(with_race, Record(raced, kLength));
            Append(with_race, after);
            EXPECT_EQ(got, with_race);
        }
        EXPECT_EQ(ring.EndThread(), 0);
    }
}

TEST(OutputBuffer, PhaseChangeFlushesFirstSoRecordsKeepTheirPhase)
{
    // Covers a repeated phase, a return to an earlier one, and a record of 60 bytes that fills the
    // 64-byte ring with its head.
    const std::vector<std::pair<int, int>> script = {
        {100, 5}, {100, 40}, {210, 3}, {220, 60}, {221, 33}, {221, 59}, {221, 1}, {220, 7}, {100, 20},
    };
    std::vector<std::pair<int, uint8_t>> results[2];
    for (int use_ring : {0, 1}) {
        Sink sink;
        TestRing ring;
        ring.SetCallback(1, reinterpret_cast<void*>(&Type1), &sink);
        // The first pass leaves the ring off, and its direct delivery is the reference for the
        // second pass.
        if (use_ring) {
            ASSERT_EQ(ring.AllocateBytes(64), 0);
            ASSERT_EQ(ring.BeginThread(), 0);
        }
        for (int round = 0; round < 20; ++round) {
            int index = round * 100;
            for (const auto& [phase, length] : script) {
                ASSERT_EQ(ring.SetPhase(phase), 1);
                const auto r = Record(index++, length);
                ASSERT_EQ(COutputBuffer::SpoolFuncCommand(&ring, (signed char*)r.data(), length, -5), 1);
            }
        }
        ASSERT_EQ(ring.Flush(), 1);
        ring.EndThread();
        std::lock_guard<std::mutex> lock(sink.mutex);
        results[use_ring] = sink.bytes;
    }
    ASSERT_FALSE(results[0].empty());
    EXPECT_EQ(results[0], results[1]);
}

TEST(OutputBuffer, PhaseChangeReportsAFailedFlushAndStillSwitches)
{
    Sink sink;
    sink.fail_at_call = 0;
    TestRing ring;
    ASSERT_NO_FATAL_FAILURE(StartRing(ring, sink, 1, 256));
    ASSERT_EQ(ring.SetPhase(100), 1);
    const auto a = Record(1, 8), b = Record(2, 8);
    ASSERT_EQ(ring.WriteToBuffer(a.data(), 8), 1);
    // Record a was only queued when its write returned 1. The phase change flushes it, meets the
    // refused delivery and returns the error, yet the new phase holds: b arrives under 221.
    EXPECT_EQ(ring.SetPhase(221), COutputBuffer::kErrOutput);
    ASSERT_EQ(ring.WriteToBuffer(b.data(), 8), 1);
    EXPECT_EQ(ring.Flush(), 1);
    std::vector<std::pair<int, uint8_t>> expected;
    for (uint8_t v : b)
        expected.emplace_back(221, v);
    std::lock_guard<std::mutex> lock(sink.mutex);
    EXPECT_EQ(sink.bytes, expected);
}

TEST(OutputBuffer, CancelDropsWhatFollowsTheNextMarker)
{
    Sink sink;
    // Closed before the thread starts, so the very first delivery is certain to block.
    sink.gate_closed = true;
    TestRing ring;
    ASSERT_NO_FATAL_FAILURE(StartRing(ring, sink, 0, 1024));

    const auto a = Record(1, 10), b = Record(2, 20), c = Record(3, 30), d = Record(4, 40);
    ASSERT_EQ(ring.WriteToBuffer(a.data(), 10), 1);
    sink.WaitFirstCall(); // the output thread now holds record a
    ASSERT_EQ(ring.WriteToBuffer(b.data(), 20), 1);
    ASSERT_EQ(ring.WriteMarker(COutputBuffer::kMarker), 1);
    ASSERT_EQ(ring.WriteToBuffer(c.data(), 30), 1);
    ASSERT_EQ(ring.WriteMarker(COutputBuffer::kMarker), 1);
    ASSERT_EQ(ring.WriteToBuffer(d.data(), 40), 1);
    // While the callback holds a, the records b, c and d and both markers queue up behind it. The
    // request must come before the gate opens, or the output thread could pass the first marker
    // without seeing it.
    ring.RequestCancel();
    sink.Open();
    // What was queued before the first marker, a and b, is still delivered; c, the second marker
    // and d are dropped.
    EXPECT_EQ(ring.WaitCancelled(), 1);

    // A cancel that finds no marker leaves no request behind for later output.
    EXPECT_EQ(ring.Cancel(), 1);
    const auto e = Record(5, 50);
    ASSERT_EQ(ring.WriteToBuffer(e.data(), 50), 1);
    // If a request were still pending, this marker would trigger it and f would be lost.
    ASSERT_EQ(ring.WriteMarker(COutputBuffer::kMarker), 1);
    const auto f = Record(6, 6);
    ASSERT_EQ(ring.WriteToBuffer(f.data(), 6), 1);
    ASSERT_EQ(ring.Flush(), 1);

    std::vector<uint8_t> expected = a;
    Append(expected, b);
    Append(expected, e);
    Append(expected, f);
    EXPECT_EQ(sink.Data(), expected);
    EXPECT_EQ(ring.EndThread(), 0);
}

TEST(OutputBuffer, RecordLargerThanRingFailsAtOnce)
{
    Sink sink;
    TestRing ring;
    ASSERT_NO_FATAL_FAILURE(StartRing(ring, sink, 0, 64));
    // With the 4-byte head, 61 bytes need 65 and can never fit into 64, while 60 fit exactly.
    // Waiting for room would hang, so the first must be refused at once.
    const auto big = Record(1, 61), fits = Record(2, 60);
    EXPECT_EQ(ring.WriteToBuffer(big.data(), 61), 0);
    EXPECT_EQ(ring.WriteToBuffer(fits.data(), 60), 1);
    EXPECT_EQ(ring.WriteToBuffer(fits.data(), -1), 0);
    EXPECT_EQ(ring.WriteMarker(5), 0) << "a positive marker would read back as a record length";
    EXPECT_EQ(ring.WriteMarker(-2), 0) << "any other negative head reads back as a corrupt ring";
    EXPECT_EQ(ring.Flush(), 1);
    // The refused writes must leave nothing behind in the ring.
    EXPECT_EQ(sink.Data(), fits);
    EXPECT_EQ(ring.EndThread(), 0);
}

TEST(OutputBuffer, StartStopCyclesDeliverEverything)
{
    Sink sink;
    TestRing ring;
    ring.SetCallback(0, reinterpret_cast<void*>(&Type0), &sink);
    std::vector<uint8_t> expected;
    for (int cycle = 0; cycle < 25; ++cycle) {
        // Every cycle asks for a ring one byte larger, from 128 to 152 bytes; the longest record
        // takes 104 with its head.
        ASSERT_EQ(ring.AllocateBytes(128 + cycle), 0);
        ASSERT_EQ(ring.BeginThread(), 0);
        for (int i = 0; i < 40; ++i) {
            const auto r = Record(cycle * 40 + i, 1 + (i * 13) % 100);
            ASSERT_EQ(ring.WriteToBuffer(r.data(), static_cast<int>(r.size())), 1);
            // Without a cancel request a marker adds nothing to the output.
            ASSERT_EQ(ring.WriteMarker(COutputBuffer::kMarker), 1);
            Append(expected, r);
        }
        if (cycle % 2) {
            ASSERT_EQ(ring.EndThread(), 0); // else: the next allocation ends the thread
        }
    }
    // Cycle 24 is even and leaves its thread running, so it is ended here before the sink is read.
    ring.EndThread();
    EXPECT_EQ(sink.Data(), expected);

    // Destroying a running ring delivers what it holds.
    Sink last;
    {
        // The inner scope destroys r2 before the sink is read. Its 200 bytes and head fit into
        // 256, so the write need not wait for room.
        TestRing r2;
        ASSERT_NO_FATAL_FAILURE(StartRing(r2, last, 0, 256));
        ASSERT_EQ(r2.WriteToBuffer(expected.data(), 200), 1);
    }
    EXPECT_EQ(last.Data(), std::vector<uint8_t>(expected.begin(), expected.begin() + 200));
}

TEST(OutputBuffer, AllocationShrinksBy50MiBAndIsBounded)
{
    struct Case
    {
        int size_mib;
        int failures; // allocations that fail first (-1: all)
        int result;
        int size_after;
        std::vector<uint64_t> tried_mib;
    };
    const int64_t big = 2147483647;
    // Steps down from the largest int in units of 50 until at most 2047 is left; here that gives
    // exactly 2047, so the tries expected are 2047 and 1997.
    const int64_t first_below = big - 50 * ((big - 2047 + 49) / 50); // largest try under 2 GiB
    // For 120 with two refusals the tries are 120, 70 and 20, and 20 is handed back. 40 has no
    // smaller step above zero, so it gives up with size 0. 2100 and 2050 are over the limit and
    // skipped, which makes 2000 the first try.
    const Case cases[] = {
        {40, -1, 0x09000000, 0, {40}},
        {120, 2, 0, 20, {120, 70, 20}},
        {1, 0, 0, 1, {1}},
        {0, 0, 0, 0, {}},
        {-7, 0, 0, -7, {}},
        {2100, -1, 0x09000000, 0, {2000, 1950}}, // only the first two tries are compared
        {static_cast<int>(big),
         -1,
         0x09000000,
         0,
         {static_cast<uint64_t>(first_below), static_cast<uint64_t>(first_below - 50)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("size " + std::to_string(c.size_mib));
        TestRing ring;
        ring.fail_allocations = c.failures;
        int size = c.size_mib;
        EXPECT_EQ(ring.AllocateMemory(&size), c.result);
        EXPECT_EQ(size, c.size_after);
        // Compares just the listed tries, and the assertion demands that at least that many were
        // made.
        const size_t n = std::min(ring.requested.size(), c.tried_mib.size());
        ASSERT_EQ(n, c.tried_mib.size());
        for (size_t i = 0; i < n; ++i)
            EXPECT_EQ(ring.requested[i], c.tried_mib[i] << 20);
        // Runs over all tries, including those beyond the listed ones.
        for (uint64_t bytes : ring.requested)
            EXPECT_LT(bytes, 1ull << 31);
    }
}

} // namespace
