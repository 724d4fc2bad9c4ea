// Runs dither, error-diffusion, level-table, seeding and colour-conversion cases through the kernel tables
// and wrappers as the driver does; every argument is checked before a kernel sees it.
#include "ToneKernel.h"

#include <picojson.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

#include "MatrixBuilder.h"
#include "ToneKernelCc.h"
#include "ToneKernelJson.h"
#include "tnk/TnkBinarize.h"

namespace {

using namespace tonekernel;

// Answers JSON cases one at a time: the op string picks an operation, and the reply holds the
// kernel's output or an error. RunToneKernelCases parses the text and passes each case to RunCase,
// which dispatches and turns a thrown std::exception into an answer, so one refused case doesn't
// stop the rest of an array. Dither and Ed take matrix, offsets and range from ReadLine, check
// their buffers against PixelsTouched and only then call a kernel. The functions here keep no
// state between cases.
void* Calloc(size_t n, size_t s)
{
    return std::calloc(n, s);
}
void Free(void* p)
{
    std::free(p);
}

// A memory manager for one case.
struct Memory
{
    // Released by the destructor, which runs on a throw too, so a case refused halfway still gives
    // its manager back.
    _MemoryManageInfo* mgr = TNKCreateMemMgr(Calloc, Free);
    ~Memory() { TNKDeleteMemMgr(mgr); }
};

struct Line
{
    std::unique_ptr<bnztest::Matrix> m;
    int off[2];
    int start, count, v;
};

// The matrix, offset and range fields shared by dither and error-diffusion cases.
Line ReadLine(const object& o)
{
    Line l{};
    const int W = Int(o, "W", 4, 4096), H = Int(o, "H", 1, 4096);
    const int sh = Int(o, "sh", 0, 1 << 20), sv = Int(o, "sv", 0, H - 1);
    // The cap refuses a list longer than W x H and the test below a shorter one, so the matrix
    // gets exactly one threshold per cell.
    const std::vector<int> t = List<int>(o, "t", 0, 4095, static_cast<size_t>(W) * H);
    if (t.size() != static_cast<size_t>(W) * H)
        throw Refused("t needs W x H thresholds");
    // Held through a pointer, the matrix keeps its address when the Line is returned, so callers
    // can pass &l.m->info on.
    l.m = std::make_unique<bnztest::Matrix>(W, H, sh, sv, t);
    if (!TNKCheckBinarizeMatrix(&l.m->info))
        throw Refused("matrix refused");
    const std::vector<int> off = List<int>(o, "off", 0, 1 << 24, 2);
    if (off.size() != 2)
        throw Refused("off needs [x, y]");
    l.off[0] = off[0];
    l.off[1] = off[1];
    l.start = Int(o, "start", 0, kMaxPixels);
    // The bound depends on start, which must be read first: start + count never exceeds
    // kMaxPixels, so the sums made from them later fit an int. A start of 4194300 leaves room for
    // a count of 4 at most.
    l.count = Int(o, "count", 0, kMaxPixels - l.start);
    l.v = Int(o, "v", 0, 1 << 24);
    return l;
}

// Pixels the kernels touch: whole bytes from the one holding start to the one holding the last pixel.
size_t PixelsTouched(const Line& l, int P)
{
    // Counted from pixel 0, not from start, because buffers are indexed from the beginning of the
    // line. With P 8, start 5 and count 6 the range ends at 11, which rounds up to 16. An empty
    // range at start 8 gives 8; at start 5 it gives 8 plus another 8.
    return static_cast<size_t>((l.start + l.count + P - 1) / P) * P + (l.count == 0 && l.start % P ? P : 0);
}

object Dither(const object& o)
{
    const int bits = Int(o, "bits", 1, 34);
    if (bits != 1 && bits != 2 && bits != 34)
        throw Refused("bits must be 1, 2 or 34");
    const int mode = Int(o, "mode", 0, 1000), size = Int(o, "size", 1, 2);
    // Pixels per output byte: 8 at one bit, 4 for both 2 and 34.
    const int P = bits == 1 ? 8 : 4;
    Line l = ReadLine(o);
    // MCTP direct (mode 6) level tables hold a grade per 16-bit amount.
    const size_t grades = mode == 6 ? TNK_LEVEL_GRADES_16 : TNK_LEVEL_GRADES,
                 need = bits == 1 ? grades : 3 * grades;
    const std::vector<uint32_t> L = List<uint32_t>(o, "L", 0, 0xFFFFFFFFLL, need);
    if (L.size() < need)
        throw Refused("L needs a level per grade (three for 2-bit): 256 grades, 65535 in mode 6");
    // The case supplies the output buffer, which is written in place and returned whole, so bytes
    // the kernel leaves alone come back as they were given.
    std::vector<uint8_t> out = List<uint8_t>(o, "out", 0, 255);
    const size_t px = PixelsTouched(l, P);
    if (out.size() < px / P)
        throw Refused("out too short for the range");
    Memory mem;
    _BinarizeDitherInfo* rec = TNKCreateBinarizeDither(mode, size, bits, mem.mgr);
    if (rec == nullptr)
        throw Refused("no dither kernel");
    // One line is run, with null for the second output and source, but both level entries are
    // filled and point at the same table.
    const uint32_t* levels[2] = {L.data(), L.data()};
    int r;
    if (size == 1) {
        const std::vector<uint8_t> s = List<uint8_t>(o, "s", 0, 255);
        if (s.size() < px)
            throw Refused("s too short for the range");
        r = TNKBinarizeDither(rec, out.data(), nullptr, s.data(), nullptr, l.start, l.count, &l.m->info,
                              l.off, levels, l.v);
    } else {
        const std::vector<uint16_t> s = List<uint16_t>(o, "s", 0, 65535);
        if (s.size() < px)
            throw Refused("s too short for the range");
        r = TNKBinarizeDither16bit(rec, out.data(), nullptr, s.data(), nullptr, l.start, l.count, &l.m->info,
                                   l.off, levels, l.v);
    }
    if (r != 0)
        throw Refused("dither failed");
    return object{{"out", Array(out.data(), out.size())}};
}

object Ed(const object& o)
{
    const int ht = Int(o, "ht", 5, 6), bits = Int(o, "bits", 1, 2), dot = Int(o, "dot", 0, 2);
    const int cls = TNKGetHybridEDRatioClass(Int(o, "hres", 0, 1 << 20), Int(o, "vres", 0, 1 << 20));
    const int P = bits == 1 ? 8 : 4;
    Line l = ReadLine(o);
    const std::vector<uint32_t> L = List<uint32_t>(o, "L", 0, TNK_LEVEL_FULL, 768);
    if (L.size() < (bits == 1 ? 256u : 768u))
        throw Refused("L needs 256 levels (768 for 2-bit)");
    const std::vector<uint8_t> s = List<uint8_t>(o, "s", 0, 255);
    std::vector<uint8_t> out = List<uint8_t>(o, "out", 0, 255);
    std::vector<int> err = List<int>(o, "err", -(1 << 24), 1 << 24);
    const size_t px = PixelsTouched(l, P);
    // The source must reach only the last pixel of the range, while out below must hold the whole
    // bytes that PixelsTouched rounds up to.
    if (s.size() < static_cast<size_t>(l.start + l.count))
        throw Refused("s too short for the range");
    if (out.size() < px / P)
        throw Refused("out too short for the range");
    // One margin lies before the first pixel and one after the last. The call below passes the
    // address past the first margin, so index 0 is pixel 0 and small negative indexes still land
    // inside err.
    if (err.size() < static_cast<size_t>(l.start + l.count) + 2 * TNK_ED_MARGIN)
        throw Refused("err too short");
    const HybridEDFuncRow* table =
        bits == 2 ? (ht == 6 ? HybridEDFuncTableOut2bit : HybridEDAllEDOnlyFuncTableOut2bit)
                  : (ht == 6 ? HybridEDFuncTableOut1bit : HybridEDAllEDOnlyFuncTableOut1bit);
    HybridEDKernel kernel = nullptr;
    // A ratio_class of 0 ends the table, so a cls of 0 finds nothing and is refused. The first
    // matching row with a kernel wins, and dot counts only for 2-bit output.
    for (const HybridEDFuncRow* r = table; r->ratio_class != 0 && kernel == nullptr; ++r) {
        if (r->ratio_class == cls && (bits == 1 || r->dot_set == dot))
            kernel = r->kernel;
    }
    if (kernel == nullptr)
        throw Refused("no error-diffusion kernel for this ratio");
    _BinarizeHybridEDInfo rec{};
    rec.kernel = kernel;
    TNKMakeHybridEDLevelTables(rec.level[0], rec.level[1]);
    const uint32_t* levels[2] = {L.data(), L.data()};
    if (TNKBinarizeHybridED(&rec, out.data(), nullptr, s.data(), nullptr, err.data() + TNK_ED_MARGIN, l.start,
                            l.count, &l.m->info, l.off, levels, l.v) != 0) {
        throw Refused("error diffusion failed");
    }
    return object{{"out", Array(out.data(), out.size())}, {"err", Array(err.data(), err.size())}};
}

object EdTables()
{
    int t0[256], t1[256];
    TNKMakeHybridEDLevelTables(t0, t1);
    return object{{"t0", Array(t0, 256)}, {"t1", Array(t1, 256)}};
}

object EdSeed(const object& o)
{
    const int code = Int(o, "code", 0, 1 << 20), v = Int(o, "v", 0, 1 << 30),
              width = Int(o, "width", 1, kMaxPixels);
    Memory mem;
    _RandNumInfo* rnd = TNKCreateRandNum(mem.mgr);
    if (rnd == nullptr)
        throw Refused("no random state");
    std::vector<int> row(static_cast<size_t>(width) + 2 * TNK_ED_MARGIN);
    // The length handed over includes both margins, so the returned row is longer than width by
    // twice TNK_ED_MARGIN.
    TNKSeedHybridEDRow(row.data(), static_cast<int>(row.size()), rnd, v, code);
    return object{{"row", Array(row.data(), row.size())}};
}

value RunCase(const value& c)
{
    try {
        if (!c.is<object>())
            throw Refused("a case is an object");
        const object& o = c.get<object>();
        auto op = o.find("op");
        if (op == o.end() || !op->second.is<std::string>())
            throw Refused("missing op");
        const std::string& name = op->second.get<std::string>();
        if (name == "dither")
            return value(Dither(o));
        if (name == "ed")
            return value(Ed(o));
        if (name == "edtables")
            return value(EdTables());
        if (name == "edseed")
            return value(EdSeed(o));
        if (name == "cc")
            return value(ColorConvertCase(o));
        throw Refused("unknown op: " + name);
    } catch (const Refused& e) {
        // Refused derives from std::runtime_error, so this handler must stay ahead of the
        // std::exception one; otherwise refusals would be reported with the "failed: " prefix.
        return value(object{{"error", value(e.what())}});
    } catch (const std::exception& e) {
        return value(object{{"error", value(std::string("failed: ") + e.what())}});
    }
}

} // namespace

std::string RunToneKernelCases(const std::string& json)
{
    value in;
    const std::string err = picojson::parse(in, json);
    if (!err.empty())
        return value(object{{"error", value("bad JSON: " + err)}}).serialize();
    // A lone value is answered without an array around it, and one that isn't an object gets its
    // error from RunCase. An empty array gives an empty array.
    if (!in.is<array>())
        return RunCase(in).serialize();
    array out;
    for (const value& c : in.get<array>())
        out.push_back(RunCase(c));
    return value(out).serialize();
}
