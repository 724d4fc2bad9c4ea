// The output spooler: the caller sees the same bytes and phases with the ring on and off, on the
// right thread, and every failed delivery is reported once.
#include "OutputSpooler.h"
#include "PRTInfo.h"
#include "PRTInfoSet.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

namespace {

// Runs COutputSpooler with its ring off and on and compares what the callback receives. Phased and
// Plain record phase, bytes and delivering thread in a Seen, under its mutex because the ring
// delivers from another thread. Drive sends the same job each time and expects a started spooler;
// Start takes the ring size, where 0 means direct delivery. Results are read after End, a Flush or
// the spooler's destruction, when nothing is still under way.
struct Seen
{
    std::mutex mutex;
    std::vector<std::pair<int, unsigned char>> bytes; // phase, byte
    std::vector<std::thread::id> threads;
    int fail_at = -1;
    int calls = 0;
};

int Phased(void* user, signed char* data, int length, int phase)
{
    Seen* s = static_cast<Seen*>(user);
    std::lock_guard<std::mutex> lock(s->mutex);
    s->threads.push_back(std::this_thread::get_id());
    // The counter moves on for a refused call too, so just one call fails; with fail_at at -1 none
    // does.
    if (s->calls++ == s->fail_at)
        return 0;
    for (int i = 0; i < length; ++i)
        s->bytes.emplace_back(phase, static_cast<unsigned char>(data[i]));
    return 1;
}

int Plain(void* user, signed char* data, int length)
{
    // Stores phase 0 throughout, so for this callback type the comparison rests on the bytes and
    // their order.
    return Phased(user, data, length, 0);
}

std::vector<signed char> Chunk(int seed, int length)
{
    std::vector<signed char> c(length);
    for (int i = 0; i < length; ++i)
        c[i] = static_cast<signed char>(seed * 17 + i * 3);
    return c;
}

// A job-like sequence of phases, markers, command chunks and raster chunks.
void Drive(COutputSpooler& spooler)
{
    int seed = 0;
    auto send = [&](int length) {
        // Each chunk gets its own seed, so a lost or swapped chunk changes the recorded bytes.
        auto c = Chunk(seed++, length);
        ASSERT_NE(spooler.SendPXCLData(c.data(), length), 0);
    };
    auto raster = [&](int length) {
        auto c = Chunk(seed++, length);
        // Gives the chunk the 0x1B 0x69 start of a raster command. Lengths must be at least 2 for
        // this, which the 2 + in the band loop ensures.
        c[0] = 0x1B;
        c[1] = 0x69;
        ASSERT_NE(COutputSpooler::SpoolOut(&spooler, reinterpret_cast<const char*>(c.data()), length, 0), 0);
    };
    ASSERT_EQ(spooler.SetEnterApiMaker(), 1);
    // SetPhase answers 0 for success, unlike the marker and flush calls, which answer 1.
    ASSERT_EQ(spooler.SetPhase(100), 0);
    send(40);
    ASSERT_EQ(spooler.Flush(), 1);
    for (int page = 0; page < 3; ++page) {
        ASSERT_EQ(spooler.SetEnterApiMaker(), 1);
        ASSERT_EQ(spooler.SetPhase(page == 0 ? 210 : 220), 0);
        send(100 + page);
        for (int band = 0; band < 20; ++band) {
            ASSERT_EQ(spooler.SetEnterApiMaker(), 1);
            ASSERT_EQ(spooler.SetPhase(221), 0);
            // Lengths vary widely, 2, 979, 1956, 2933 and then 910, so short and long records
            // alternate in the ring.
            raster(2 + (band * 977) % 3000);
        }
        ASSERT_EQ(spooler.SetEnterApiMaker(), 1);
        ASSERT_EQ(spooler.SetPhase(220), 0);
        send(9);
        ASSERT_EQ(spooler.Flush(), 1);
    }
    ASSERT_EQ(spooler.SetPhase(100), 0);
    send(12);
    ASSERT_EQ(spooler.Flush(), 1);
}

TEST(OutputSpooler, SameBytesAndPhasesWithRingOnAndOff)
{
    for (int type : {0, 1}) {
        SCOPED_TRACE("spool type " + std::to_string(type));
        void* cb = type == 0 ? reinterpret_cast<void*>(&Plain) : reinterpret_cast<void*>(&Phased);
        Seen direct, ring;
        {
            // The scope ends the spooler before its records are read.
            COutputSpooler spooler(type, cb, &direct);
            int zero = 0;
            EXPECT_EQ(spooler.Start(&zero), 0);
            EXPECT_FALSE(spooler.IsBuffered());
            Drive(spooler);
        }
        for (auto id : direct.threads)
            EXPECT_EQ(id, std::this_thread::get_id()) << "without a ring the caller's thread delivers";
        {
            COutputSpooler spooler(type, cb, &ring);
            for (int cycle = 0; cycle < 3; ++cycle) { // job start and end cycles
                // The size goes in and comes back through the same variable; still 1 afterwards
                // means that the ring was not shrunk.
                int size = 1;
                ASSERT_EQ(spooler.Start(&size), 0);
                EXPECT_EQ(size, 1);
                ASSERT_TRUE(spooler.IsBuffered());
                Drive(spooler);
                EXPECT_EQ(spooler.End(), 0);
            }
        }
        for (auto id : ring.threads)
            EXPECT_NE(id, std::this_thread::get_id()) << "with a ring the output thread delivers";
        ASSERT_FALSE(direct.bytes.empty());
        // The ring run repeats the job three times on one spooler, so it must match three copies
        // of the single direct run. This also shows that nothing is lost or left over between End
        // and the next Start.
        std::vector<std::pair<int, unsigned char>> three;
        for (int i = 0; i < 3; ++i)
            three.insert(three.end(), direct.bytes.begin(), direct.bytes.end());
        EXPECT_EQ(ring.bytes, three);
    }
}

TEST(OutputSpooler, FailedDeliveryIsReportedOnce)
{
    for (int buffered : {0, 1}) {
        SCOPED_TRACE(buffered ? "ring" : "direct");
        Seen seen;
        // Calls count from 0, so the third delivery is refused.
        seen.fail_at = 2;
        COutputSpooler spooler(0, reinterpret_cast<void*>(&Plain), &seen);
        int size = buffered;
        ASSERT_EQ(spooler.Start(&size), 0);
        int failures = 0;
        for (int i = 0; i < 5; ++i) {
            auto c = Chunk(i, 10);
            // Direct delivery fails in the third send itself, while the ring may report it at a
            // later send or only at the flush below. The sum must be 1 either way.
            failures += spooler.SendPXCLData(c.data(), 10) == 0;
        }
        failures += spooler.Flush() == 0;
        EXPECT_EQ(failures, 1);
        // A second flush succeeds because the report has cleared the failure, and sending works
        // again afterwards.
        EXPECT_EQ(spooler.Flush(), 1);
        auto c = Chunk(9, 10);
        EXPECT_NE(spooler.SendPXCLData(c.data(), 10), 0);
        EXPECT_EQ(spooler.Flush(), 1);
        EXPECT_EQ(spooler.End(), 0);
    }
}

TEST(OutputSpooler, BadChunksGetTheSameAnswerWithRingOnAndOff)
{
    for (int buffered : {0, 1}) {
        SCOPED_TRACE(buffered ? "ring" : "direct");
        Seen seen;
        COutputSpooler spooler(1, reinterpret_cast<void*>(&Phased), &seen);
        int size = buffered;
        ASSERT_EQ(spooler.Start(&size), 0);
        auto c = Chunk(1, 8);
        EXPECT_EQ(spooler.SendPXCLData(nullptr, 8), 0);
        EXPECT_EQ(spooler.SendPXCLData(c.data(), -1), 0);
        EXPECT_EQ(COutputSpooler::SpoolOut(&spooler, nullptr, 3, 0), 0);
        // An empty chunk counts as success, even with a null pointer, but causes no callback; null
        // data is refused only with a non-zero length.
        EXPECT_NE(spooler.SendPXCLData(c.data(), 0), 0);
        EXPECT_NE(spooler.SendPXCLData(nullptr, 0), 0);
        EXPECT_EQ(spooler.Flush(), 1);
        EXPECT_EQ(spooler.End(), 0);
        EXPECT_EQ(seen.calls, 0) << "nothing reaches the callback";
    }
}

TEST(OutputSpooler, PlaneTypesHaveNoCommandRoute)
{
    Seen seen;
    COutputSpooler spooler(2, nullptr, &seen);
    // A ring size is asked for, yet Start succeeds without making a ring for this type.
    int size = 5;
    EXPECT_EQ(spooler.Start(&size), 0);
    EXPECT_FALSE(spooler.IsBuffered());
    auto c = Chunk(1, 4);
    EXPECT_EQ(spooler.SendPXCLData(c.data(), 4), 0);
    EXPECT_EQ(COutputSpooler::SpoolOut(nullptr, reinterpret_cast<const char*>(c.data()), 4, 0), 0);
    EXPECT_EQ(spooler.SendHalftoneData(nullptr, 0, nullptr, nullptr, 1, 1, 0), 0);
}

TEST(OutputSpooler, RasterCommandSetsTheRasterFlag)
{
    CPRTInfo table;
    ASSERT_EQ(table.SetupParamIDTable(), 0);
    ST_IDTABLE_ELEMENT* e = table.GetTableElementPtr(COutputSpooler::kRasterFlagId);
    ASSERT_NE(e, nullptr);
    // The element gets its type and id before its storage is reset, and only then can a value be
    // set.
    e->type = 1;
    e->paramId = COutputSpooler::kRasterFlagId;
    table.ResetStorage(*e);
    int zero = 0;
    // Starts from 0, so a later 1 can come only from the spooler.
    ASSERT_EQ(table.SetValue(COutputSpooler::kRasterFlagId, &zero, 1, 0), 0);
    CPRTInfoSet params;
    params.SetPRTInfo(&table);

    Seen seen;
    COutputSpooler spooler(1, reinterpret_cast<void*>(&Phased), &seen);
    spooler.SetParamSet(&params);
    auto flag = [&] {
        void* v = nullptr;
        int size = 0, type = 0;
        // Reads the table afresh on each call; -1 marks a failed lookup and so differs from both
        // flag values.
        return CPRTInfo::ElementReferenceValue(&table, COutputSpooler::kRasterFlagId, &v, &size, &type) == 1
                   ? *static_cast<int*>(v)
                   : -1;
    };
    // move shares only the first byte with a raster command and lone ends after it, so neither may
    // set the flag.
    signed char move[] = {0x1B, 0x76, 2, 0}, lone[] = {0x1B}, raster[] = {0x1B, 0x69, 0, 1, 2};
    EXPECT_NE(COutputSpooler::SpoolOut(&spooler, reinterpret_cast<const char*>(move), 4, 0), 0);
    EXPECT_NE(COutputSpooler::SpoolOut(&spooler, reinterpret_cast<const char*>(lone), 1, 0), 0);
    EXPECT_EQ(flag(), 0);
    EXPECT_NE(spooler.SendPXCLData(raster, 5), 0) << "command bytes never set the flag";
    EXPECT_EQ(flag(), 0);
    EXPECT_NE(COutputSpooler::SpoolOut(&spooler, reinterpret_cast<const char*>(raster), 5, 0), 0);
    EXPECT_EQ(flag(), 1);
    // The flag does not affect delivery: all four chunks arrive, 15 bytes in total.
    EXPECT_EQ(seen.bytes.size(), 4u + 1 + 5 + 5);
}

} // namespace
