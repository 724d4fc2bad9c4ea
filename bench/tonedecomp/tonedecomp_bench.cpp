// Tone resource unpacking (the engine's decoder) beside zlib's inflate of the same unpacked bytes,
// measured in one run: the sample model's largest compressed resource and a 12 MB 4D LUT.
#include "ToneCompressor.h"
#include "ToneResourceWriter.h"
#include "htres/HTResource.h"
#include "tdff/TdffData.h"
#include "tnk/TnkResource.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Together with Free this puts the decoder's memory manager on the plain C heap; both benchmark
// setup and Unpack hand the pair to TNKCreateMemMgr.
void* Calloc(size_t n, size_t s)
{
    return std::calloc(n, s);
}
void Free(void* p)
{
    std::free(p);
}

// One content in two packings, so both decoders are timed on producing the same bytes.
struct Sample
{
    std::vector<uint8_t> packed;   // the engine's compressed form
    std::vector<uint8_t> unpacked; // its content
    std::vector<uint8_t> zlib;     // the same content through zlib (level 6)
};

std::vector<uint8_t> Zlib(const std::vector<uint8_t>& data)
{
    // The worst-case size, so compress2 cannot run out of room; size goes in as the capacity and
    // comes back as the length used, to which out is then cut.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::vector<uint8_t> out(size);
    if (compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 6) != Z_OK)
        throw std::runtime_error("zlib compress");
    out.resize(size);
    return out;
}

std::vector<uint8_t> Unpack(const std::vector<uint8_t>& packed)
{
    _MemoryManageInfo* mem = TNKCreateMemMgr(Calloc, Free);
    DecompCommonInfo* state = nullptr;
    const uint8_t* out = nullptr;
    uint32_t n = 0;
    // Either call reports failure by a non-zero result, and decoding is tried only once the state
    // exists.
    if (TNKDeCompNew(&state, mem) != 0 ||
        TNKDeComp(state, packed.data(), static_cast<uint32_t>(packed.size()), &out, &n, mem) != 0)
        throw std::runtime_error("tone resource does not unpack");
    // Copied out before the manager that served the decoder is deleted.
    std::vector<uint8_t> v(out, out + n);
    TNKDeleteMemMgr(mem);
    return v;
}

// The largest compressed resource of the sample model's tone file.
Sample Largest()
{
    // LW_MODULE_DIR has to end in a slash, since none is added here.
    const std::string file = std::string(LW_MODULE_DIR) + "03R/QXRN_JAR_03R.tdf";
    CTdffData doc;
    const int32_t dir[] = {HTRES_DIR_RESOURCES, -1};
    uint32_t count = 0;
    if (doc.Load(file.c_str(), 0) != 0 || doc.GetEntryCount(dir, &count, nullptr) != 0)
        throw std::runtime_error("cannot read " + file);
    Sample best;
    for (uint32_t i = 0; i < count; ++i) {
        int32_t id;
        uint32_t type, n;
        doc.EnumTag(dir, static_cast<int32_t>(i), &id, &type, &n, nullptr);
        uint32_t size = 0;
        uint8_t* raw = CHTResourceRegular::ReadEntry(file.c_str(), HTRES_DIR_RESOURCES, id, &size);
        std::vector<uint8_t> bytes(raw, raw + size);
        delete[] raw;
        // The size test comes first so that the 8-byte signature compare stays inside the entry;
        // entries without the signature are skipped, as Unpack throws on what it cannot decode.
        if (size < 16 || std::memcmp(bytes.data(), TNK_SIG_COMPRESSED, 8) != 0)
            continue;
        std::vector<uint8_t> content = Unpack(bytes);
        // Ranked by unpacked size, not packed; on a tie the earlier entry stays.
        if (content.size() > best.unpacked.size())
            best = Sample{bytes, content, {}};
    }
    // Done after the loop so that only the winner goes through zlib.
    best.zlib = Zlib(best.unpacked);
    return best;
}

Sample Big4D()
{
    // 42 points on each of 4 axes with 4 inks: 42^4 * 4 = 12,446,784 values, the 12 MB at a byte
    // each.
    std::vector<unsigned char> lut = modelkit::BuildLut4D(42, {1, 2, 3, 0}, nullptr, nullptr);
    std::vector<unsigned char> packed = modelkit::CompressToneResource(lut);
    Sample s{
        std::vector<uint8_t>(packed.begin(), packed.end()), std::vector<uint8_t>(lut.begin(), lut.end()), {}};
    s.zlib = Zlib(s.unpacked);
    return s;
}

const Sample& Get(int which)
{
    // Both samples are built on the first call, whichever is asked for, and then kept; callers
    // fetch theirs before the timed loop, so this cost is not measured.
    static const Sample largest = Largest();
    static const Sample big = Big4D();
    return which == 0 ? largest : big;
}

void ToneDecode(benchmark::State& state)
{
    const Sample& s = Get(static_cast<int>(state.range(0)));
    _MemoryManageInfo* mem = TNKCreateMemMgr(Calloc, Free);
    // One decoder state serves all iterations, so its creation stays outside the timing.
    DecompCommonInfo* dec = nullptr;
    TNKDeCompNew(&dec, mem);
    for (auto _ : state) {
        const uint8_t* out = nullptr;
        uint32_t n = 0;
        if (TNKDeComp(dec, s.packed.data(), static_cast<uint32_t>(s.packed.size()), &out, &n, mem) != 0)
            state.SkipWithError("unpack failed");
        benchmark::DoNotOptimize(out);
        // Releases each iteration's output, so memory does not pile up over the run; this release
        // is part of the measured time.
        TNKFreeMem(mem, const_cast<uint8_t*>(out));
    }
    TNKDeleteMemMgr(mem);
    // Counts unpacked bytes, as ZlibInflate does, so the two rates compare directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(s.unpacked.size()));
    state.counters["packed"] = static_cast<double>(s.packed.size());
    state.counters["unpacked"] = static_cast<double>(s.unpacked.size());
}

void ZlibInflate(benchmark::State& state)
{
    const Sample& s = Get(static_cast<int>(state.range(0)));
    // Allocated once at the exact content size, outside the timing.
    std::vector<uint8_t> out(s.unpacked.size());
    for (auto _ : state) {
        // Reset each time round, because uncompress reads n as the capacity and overwrites it with
        // the length produced.
        uLongf n = static_cast<uLongf>(out.size());
        if (uncompress(out.data(), &n, s.zlib.data(), static_cast<uLong>(s.zlib.size())) != Z_OK)
            state.SkipWithError("inflate failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(s.unpacked.size()));
    state.counters["packed"] = static_cast<double>(s.zlib.size());
    state.counters["unpacked"] = static_cast<double>(s.unpacked.size());
}

} // namespace

// Argument 0: the sample model's largest compressed resource; 1: a 12 MB 4D LUT (42 points, 4 inks).
BENCHMARK(ToneDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(ZlibInflate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
