// Whole engine jobs take every block from the instance's allocation callbacks: with the program's
// operator new failing, each job of the table runs through the engine interface without one
// attempt, prints what it prints with it, holds its rebuilt colour table in its own blocks and
// releases every block at deletion.
#include "AllocationWatch.h"
#include "EngineJob.h"

#include "tnk/TnkHtControl.h"
#include "tnk/TnkLutColor.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Refuses or serves heap requests according to one flag, counts what the engine allocates through
// its callbacks, and compares two runs of the same job. The global operator new consults
// g_failNew, which a FailingNew object raises for its lifetime, while CountingAllocator keeps
// static totals that Job resets before the engine starts. CachedResources hands the engine both
// the counting allocator and its own copies of the resources. Each case runs first without
// failures, which fills that cache, and then with them, so the order of the two runs matters.
std::atomic<bool> g_failNew{false};
std::atomic<long> g_newAttempts{0};

// A refusal is counted here, below both the throwing and the nothrow forms, so an attempt shows
// even when the caller swallows the exception or tests for null. A request for zero bytes becomes
// one byte, because malloc(0) may return null and operator new would then report a failure.
void* Allocate(size_t n)
{
    if (g_failNew.load(std::memory_order_relaxed)) {
        g_newAttempts.fetch_add(1, std::memory_order_relaxed);
        return nullptr;
    }
    return std::malloc(n ? n : 1);
}

void* AllocateOrThrow(size_t n)
{
    void* p = Allocate(n);
    if (!p)
        throw std::bad_alloc();
    return p;
}

} // namespace

// The program's operator new and delete, over malloc, failing inside a FailingNew scope.
void* operator new(size_t n)
{
    return AllocateOrThrow(n);
}
void* operator new[](size_t n)
{
    return AllocateOrThrow(n);
}
void* operator new(size_t n, const std::nothrow_t&) noexcept
{
    return Allocate(n);
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept
{
    return Allocate(n);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, size_t) noexcept
{
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}

namespace tnktest {

FailingNew::FailingNew()
{
    // The count is cleared before the flag goes up. It keeps its value after the scope ends, until
    // the next FailingNew is constructed.
    g_newAttempts = 0;
    g_failNew = true;
}
FailingNew::~FailingNew()
{
    g_failNew = false;
}
long FailingNew::Attempts()
{
    return g_newAttempts;
}

long CountingAllocator::calls = 0;
long CountingAllocator::live = 0;
size_t CountingAllocator::bytes = 0;
size_t CountingAllocator::peak = 0;

void CountingAllocator::Reset()
{
    calls = live = 0;
    bytes = peak = 0;
}

// Each block carries its size in 16 bytes before the caller's, which stay 16-byte aligned.
void* CountingAllocator::Calloc(size_t count, size_t size)
{
    // A size that is zero or negative when read as an int gets null, for example 0x80000000. The
    // division keeps count * size + 16 from wrapping. A count of zero passes and yields a block
    // with only its header.
    if (static_cast<int>(size) <= 0 || (count && size > (SIZE_MAX - 16) / count))
        return nullptr;
    auto* p = static_cast<unsigned char*>(std::calloc(count * size + 16, 1));
    if (!p)
        return nullptr;
    *reinterpret_cast<size_t*>(p) = count * size;
    // For 10 items of 4 bytes, 56 bytes are taken from calloc, 40 is stored in the header and
    // added to the total, and the caller gets the address 16 bytes in.
    ++calls;
    ++live;
    bytes += count * size;
    peak = std::max(peak, bytes);
    return p + 16;
}

void CountingAllocator::Free(void* p)
{
    if (!p)
        return;
    // The pointer must come from Calloc: the size subtracted from the total is read 16 bytes
    // before it.
    auto* block = static_cast<unsigned char*>(p) - 16;
    --live;
    bytes -= *reinterpret_cast<size_t*>(block);
    std::free(block);
}

CachedResources::CachedResources(const _TNK_CALLBACK_FUNC& inner) : inner_(inner) {}

_TNK_CALLBACK_FUNC CachedResources::Callbacks()
{
    // Callbacks not replaced here stay those of the wrapped set. Get casts user back to this
    // object, so it must outlive the engine instance that holds these callbacks.
    _TNK_CALLBACK_FUNC cb = inner_;
    cb.calloc_func = CountingAllocator::Calloc;
    cb.free_func = CountingAllocator::Free;
    cb.getres_func = Get;
    cb.freeres_func = Release;
    cb.user = this;
    return cb;
}

// The first request for an id and kind copies the resource, and later ones are answered from the
// copy. A missing resource is remembered too, so it is not looked up again. Copying allocates with
// operator new, so a key first met inside a FailingNew scope would count as an attempt and throw.
void* CachedResources::Get(void* user, uint32_t* size, int32_t id, int32_t kind)
{
    auto* self = static_cast<CachedResources*>(user);
    const auto key = std::make_pair(id, kind);
    auto it = self->copies_.find(key);
    if (it == self->copies_.end()) {
        Copy copy;
        uint32_t n = 0;
        auto* raw = static_cast<const uint8_t*>(self->inner_.getres_func(self->inner_.user, &n, id, kind));
        if (raw) {
            copy.found = true;
            copy.bytes.assign(raw, raw + n);
            self->inner_.freeres_func(self->inner_.user, const_cast<uint8_t*>(raw));
        }
        it = self->copies_.emplace(key, std::move(copy)).first;
    }
    if (!it->second.found)
        return nullptr;
    *size = static_cast<uint32_t>(it->second.bytes.size());
    return it->second.bytes.data();
}

// Nothing is freed, because the pointers given out by Get point into the cached copies, which
// later requests use again.
void CachedResources::Release(void*, void*) {}

} // namespace tnktest

using namespace tnktest;

namespace {

struct JobRun
{
    // The -1 marks a step that was not reached, which a return code of 0 could not show.
    int rc[6] = {-1, -1, -1, -1, -1, -1}; // create, start job, start page, line pairs, end page, end job
    long newAttempts = -1;
    long calls = 0, liveAfterDelete = -1;
    size_t liveAtPage = 0;
    size_t tableBytes = 0; // the started job's rebuilt colour table of LUT set 0, 0 without one
    std::vector<std::vector<uint8_t>> planes;
};

struct Case
{
    const char* name;
    int mode, intent, input, create;
};

class EngineAllocation : public JobFixture
{
protected:
    void SetUp() override
    {
        // The cache wraps res->cb, so the base fixture must be set up first and torn down last.
        JobFixture::SetUp();
        cached.reset(new CachedResources(res->cb));
    }
    void TearDown() override
    {
        cached.reset();
        JobFixture::TearDown();
    }

    // One job of four line pairs, halftoned then converted, every engine call inside one scope of
    // failing operator new when fail is set.
    JobRun Job(const Case& c, bool fail)
    {
        constexpr int kWidth = 48, kPairs = 4;
        const PrintMode& m = kPrintModes[c.mode];
        EngineJob job(cached->Callbacks(), m, c.intent, kWidth, c.input);
        // Integer division: an hres of 1440 gives an expansion of 2.
        job.ht.h_expansion = m.hres / 720;
        const int channels = c.input == 4 ? 4 : 3;
        Lines in(channels, kWidth, 2 * kPairs);
        for (int l = 0; l < 2 * kPairs; ++l)
            for (int x = 0; x < kWidth; ++x)
                for (int ch = 0; ch < channels; ++ch)
                    in.line[static_cast<size_t>(l)][static_cast<size_t>(x * channels + ch)] =
                        static_cast<uint8_t>(x % 6 == 0 ? (x * 11 + l * 17) % 256
                                                        : (x * (7 + 5 * ch) + l * 29 + ch * 60) % 256);
        std::vector<std::vector<const void*>> tables;
        for (int p = 0; p < kPairs; ++p)
            tables.push_back(in.Table(2 * p, 2));
        JobRun r;
        // That makes 240 buffers of 400 bytes: 48 for each of the four halftoned pairs and a last
        // 48 for the converted one.
        r.planes.assign(static_cast<size_t>(kPairs + 1) * 2 * 24,
                        std::vector<uint8_t>(static_cast<size_t>(kWidth) * 8 + 16, 0));
        std::vector<uint8_t*> out;
        for (auto& p : r.planes)
            out.push_back(p.data());
        int start = 0, length = 0;
        CountingAllocator::Reset();
        {
            // The test's own vectors are all built before this point, since they use operator new
            // as well. The FailingNew object can still be allocated, because its constructor
            // raises the flag only after its memory is obtained.
            std::unique_ptr<FailingNew> failing(fail ? new FailingNew : nullptr);
            r.rc[0] = job.Create(c.create);
            r.rc[1] = r.rc[0] ? -1 : TNK_StartJob(job.h);
            if (r.rc[1] == 0) {
                const _HtControlInfo* ctl = TNKGetJobHtController(job.h);
                const auto* cvt = ctl && ctl->cvt && TNKIfUseLut(ctl->cvt) && ctl->cvt->mode != 4
                                      ? static_cast<const _ColorCvtInfo*>(ctl->cvt->converter)
                                      : nullptr;
                if (cvt && cvt->lut[0]) {
                    // Four bytes per unit, times the units of a node, times grid to the power dim.
                    // One unit on a 9-point grid in three dimensions gives 4 * 729 = 2916 bytes.
                    r.tableBytes = 4 * static_cast<size_t>(TNKGetLutUnitSizeU32(cvt->lut[0]->ink_num));
                    for (int d = 0; d < cvt->lut[0]->dim; ++d)
                        r.tableBytes *= static_cast<size_t>(cvt->lut[0]->grid);
                }
                r.rc[2] = TNK_StartPage(job.h, nullptr);
                r.liveAtPage = CountingAllocator::bytes;
                r.rc[3] = 0;
                // The loop stops at the first pair that fails, so rc[3] keeps that pair's code.
                for (int p = 0; p < kPairs && r.rc[3] == 0; ++p)
                    r.rc[3] =
                        TNK_Halftone(job.h, out.data() + static_cast<size_t>(p) * 48, nullptr,
                                     tables[static_cast<size_t>(p)].data(), nullptr, kWidth, 0, 2, 2 * p);
                if (r.rc[3] == 0)
                    r.rc[3] = TNK_ConvertColor(job.h, out.data() + static_cast<size_t>(kPairs) * 48, &start,
                                               &length, tables[0].data(), nullptr, kWidth - 5, 5, 2, 0);
                r.rc[4] = TNK_EndPage(job.h);
                r.rc[5] = TNK_EndJob(job.h);
            }
            // Deletion happens inside the scope too, so an operator new call made while tearing
            // down would be counted.
            TNK_DeleteInstance(job.h);
            job.h = nullptr;
            // Only meaningful when fail is set; a plain run constructs no FailingNew and reads
            // whatever an earlier scope left.
            r.newAttempts = FailingNew::Attempts();
        }
        r.calls = CountingAllocator::calls;
        r.liveAfterDelete = CountingAllocator::live;
        return r;
    }

    std::unique_ptr<CachedResources> cached;
};

} // namespace

TEST_F(EngineAllocation, JobsRunOnTheInstancesCallbacksAlone)
{
    const Case cases[] = {
        {"3D, ordered dither", 0, 0, 3, TNK_CREATE_HALFTONE},
        {"3D, error diffusion, 2 bits", 1, 0, 3, TNK_CREATE_HALFTONE},
        {"4D", 2, 1, 4, TNK_CREATE_HALFTONE},
        {"3D, white ink set", 5, 2, 3, TNK_CREATE_HALFTONE},
        {"monochrome tone", 0, 7, 3, TNK_CREATE_HALFTONE},
        {"device data image", 0, 0, 3, TNK_CREATE_HALFTONE | TNK_CREATE_DEVICE_DATA},
        {"device resource image", 0, 0, 3, TNK_CREATE_HALFTONE | TNK_CREATE_DEVICE_RES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const JobRun plain = Job(c, false); // also reads the resources
        const JobRun failing = Job(c, true);
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ(0, failing.rc[k]) << "step " << k << ", detail " << TNKGetErrorInfo(nullptr);
        EXPECT_EQ(0, failing.newAttempts);
        // Without this, zero attempts could also mean that the engine never asked its callbacks
        // for memory.
        EXPECT_GT(failing.calls, 0);
        EXPECT_EQ(0, failing.liveAfterDelete);
        EXPECT_EQ(0, plain.liveAfterDelete);
        EXPECT_TRUE(plain.planes == failing.planes);
        // The monochrome-tone intent is left out because Job records no table for conversion mode
        // 4.
        if (c.intent != 7) {
            EXPECT_GT(failing.tableBytes, 0u);
            EXPECT_GE(failing.liveAtPage, failing.tableBytes);
        }
        // The error detail outlives the job, so it is cleared to keep it out of the next case's
        // messages.
        TNKSetErrorInfo(0);
    }
}
