// Resource provider, model-resource decompressor, band-transform table checks and the module
// interface's argument and dispatch rules.
#include "Irac.h"
#include "Platform.h"
#include "WeaveTestKit.h"
#include "band/BandTransform.h"
#include "resource/ResourceData.h"

#include "TestFiles.h"

#include <cstdlib>
#include <functional>
#include <random>

namespace {

using namespace wltest;

// Bits of a stream under the first code: symbols below 120 take 8 bits, the rest 9 bits (symbol + 120).
Bytes FirstCodeStream(std::initializer_list<unsigned> symbols)
{
    Bytes out;
    int used = 0;
    for (unsigned s : symbols) {
        // The two lengths cannot be confused: 8-bit codes run from 0 to 119, while a 9-bit code
        // starts at 120 + 120 = 240, whose upper eight bits are already 120. The largest symbol
        // used here, 256, becomes 376 and still fits in nine bits.
        const int n = s < 120 ? 8 : 9;
        const unsigned code = s < 120 ? s : s + 120;
        // Bits go out highest first, and used counts them across symbols, so a code may straddle
        // two bytes. Three 9-bit symbols take 27 bits, which gives four bytes with the last five
        // bits left zero.
        for (int i = n - 1; i >= 0; --i, ++used) {
            if (used % 8 == 0)
                out.push_back(0);
            if ((code >> i) & 1u)
                out.back() |= static_cast<std::uint8_t>(0x80u >> (used % 8));
        }
    }
    return out;
}

// A compressed model resource: header bytes, flag 1, scrambled size d, stream.
Bytes Compressed(std::uint32_t d, const Bytes& stream, std::uint8_t flag = 1)
{
    // The nine header bytes carry d in the order bits 16-23, 0-7, 24-31, 8-15. A size of 16 is
    // therefore stored as 00 10 00 00.
    Bytes b{3,
            0,
            4,
            0,
            flag,
            static_cast<std::uint8_t>(d >> 16),
            static_cast<std::uint8_t>(d),
            static_cast<std::uint8_t>(d >> 24),
            static_cast<std::uint8_t>(d >> 8)};
    b.insert(b.end(), stream.begin(), stream.end());
    return b;
}

// The decompressor gets its memory functions through this record, so a test can replace a single
// slot, as Codes does with malloc.
IRACS_DECOMPRESS_INFO Info()
{
    QXF_COMMON t{};
    wl::FillPlatformTable(t);
    return wl::DecompressInfo(t);
}

TEST(WeaveDecompress, SizeQuery)
{
    std::uint32_t out = 0;
    EXPECT_EQ(IRAC_GetResourceDataSize(nullptr, 20, &out), 531);
    // A one-byte stream makes this ten bytes long, the shortest input the size query accepts;
    // passing 9 leaves only the header and gives 521.
    const Bytes sixteen = Compressed(16, {0});
    EXPECT_EQ(Bytes(sixteen.begin() + 5, sixteen.begin() + 9), (Bytes{0x00, 0x10, 0x00, 0x00}));
    EXPECT_EQ(IRAC_GetResourceDataSize(sixteen.data(), 9, &out), 521);
    EXPECT_EQ(IRAC_GetResourceDataSize(Compressed(16, {0}, 0).data(), 10, &out), 532);
    ASSERT_EQ(IRAC_GetResourceDataSize(sixteen.data(), 10, &out), 0);
    // The reported size covers the header as well as the data: 16 + 9 = 25.
    EXPECT_EQ(out, 25u);
    // Four different size bytes expose any mix-up in their order. The stream has to be this long
    // because the size is checked against what it could hold: 82000 * 8 * 257 = 168,592,000, just
    // above 0x0A0B0C0D = 168,496,141.
    const Bytes order = Compressed(0x0A0B0C0D, Bytes(82000, 0));
    EXPECT_EQ(Bytes(order.begin() + 5, order.begin() + 9), (Bytes{0x0B, 0x0D, 0x0A, 0x0C}));
    ASSERT_EQ(IRAC_GetResourceDataSize(order.data(), static_cast<std::uint32_t>(order.size()), &out), 0);
    EXPECT_EQ(out, 0x0A0B0C0Du + 9);
    // A size whose header would not fit in 32 bits, or beyond the largest int32.
    EXPECT_EQ(IRAC_GetResourceDataSize(Compressed(0xFFFFFFF7u, {0}).data(), 10, &out), 504);
    // Adding the nine header bytes gives 0x80000000, one past the largest int32. With 0xFFFFFFF7
    // the same sum wraps to 0.
    EXPECT_EQ(IRAC_GetResourceDataSize(Compressed(0x7FFFFFF7u, {0}).data(), 10, &out), 504);
    // One stream byte holds at most 8 symbols of 257 bytes each.
    ASSERT_EQ(IRAC_GetResourceDataSize(Compressed(8 * 257, {0}).data(), 10, &out), 0);
    // The limit is inclusive: 2056 bytes from one stream byte pass, 2057 do not.
    EXPECT_EQ(IRAC_GetResourceDataSize(Compressed(8 * 257 + 1, {0}).data(), 10, &out), 504);
}

struct DecompressCase
{
    const char* name;
    Bytes src;
    // The size told to the call, which can be far larger than the buffer the test really
    // allocates.
    std::uint32_t dstSize;
    std::int32_t code;
};

TEST(WeaveDecompress, Codes)
{
    // Four stream bytes after the header make 13 bytes in all, the length passed as a literal
    // further down. Decoded, it needs 9 + 3 = 12 bytes of destination.
    const Bytes good = Compressed(3, FirstCodeStream({0xAB, 0xB0, 0xA0}));
    const DecompressCase cases[] = {
        {"decodes", good, 12, 0},
        {"nine bytes", Bytes(good.begin(), good.begin() + 9), 12, 521},
        {"short data", Compressed(2, FirstCodeStream({0xAB, 0xB0})), 12, 503},
        {"destination one byte short", good, 11, 504},
        {"size that wraps", Compressed(0xFFFFFFF7u, FirstCodeStream({0xAB})), 0xFFFFFFFFu, 504},
        {"not compressed", Compressed(3, FirstCodeStream({0xAB, 0xB0, 0xA0}), 0), 12, 505},
        {"stop symbol", Compressed(3, FirstCodeStream({0xAB, 256})), 12, 511},
        {"wrong start", Compressed(3, FirstCodeStream({0xAB, 0xB0, 0x00})), 12, 507},
    };
    const IRACS_DECOMPRESS_INFO info = Info();
    for (const DecompressCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The buffer is capped at 64 bytes, so the case that claims 0xFFFFFFFF has to be refused
        // before anything is written past that. The 0xEE fill makes bytes that were never written
        // stand out.
        Bytes dst(std::min<std::uint32_t>(c.dstSize, 64), 0xEE);
        EXPECT_EQ(IRAC_DecompressResource(c.src.data(), static_cast<std::uint32_t>(c.src.size()), dst.data(),
                                          c.dstSize, nullptr, &info),
                  c.code);
        // On success the header is carried over with its size field still scrambled (3 is stored
        // as 00 03 00 00), and only the flag changes, from 1 to 0, to mark the data as plain.
        if (c.code == 0) {
            EXPECT_EQ(dst, (Bytes{3, 0, 4, 0, 0, 0, 3, 0, 0, 0xAB, 0xB0, 0xA0}));
        }
        // The header has already reached the destination when the start bytes are rejected, but
        // its flag still says compressed. The flag may be cleared only once the decoded data has
        // been accepted.
        if (c.code == 507) {
            EXPECT_EQ(dst[4], 1);
        }
    }
    Bytes dst(12);
    int id = 0;
    // The fifth argument has to be null; a valid pointer there is refused with 509 even though
    // everything else is in order.
    EXPECT_EQ(IRAC_DecompressResource(good.data(), 13, dst.data(), 12, &id, &info), 509);
    EXPECT_EQ(IRAC_DecompressResource(nullptr, 13, dst.data(), 12, nullptr, &info), 501);
    EXPECT_EQ(IRAC_DecompressResource(good.data(), 13, nullptr, 12, nullptr, &info), 501);
    EXPECT_EQ(IRAC_DecompressResource(good.data(), 13, dst.data(), 12, nullptr, nullptr), 501);
    // Only the copy's malloc is replaced, so 520 can come from nothing but the failed allocation.
    IRACS_DECOMPRESS_INFO noMemory = info;
    noMemory.malloc = [](std::uint32_t) -> void* { return nullptr; };
    EXPECT_EQ(IRAC_DecompressResource(good.data(), 13, dst.data(), 12, nullptr, &noMemory), 520);
}

TEST(WeaveResources, ProviderServesReplacementsBeforeTheFile)
{
    lwtest::TempDir dir;
    std::string path = dir.File("w.tdf");
    ASSERT_TRUE(WriteWeaveResourceFile(path, {{768, Bytes{1, 2, 3}}, {5, Bytes{9}}}));
    wl::CIRACResourceData provider;
    EXPECT_EQ(provider.Initialize(nullptr), 0x0A000000);
    std::string copy = path;
    ASSERT_EQ(provider.Initialize(copy.c_str()), 0);
    copy.assign(copy.size(), 'x'); // the provider keeps its own copy of the path
    std::int32_t size = -1;
    void* r = provider.GetResource(768, &size);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(Bytes(static_cast<std::uint8_t*>(r), static_cast<std::uint8_t*>(r) + size), (Bytes{1, 2, 3}));
    provider.ReleaseResource(r);
    // An id that is not in the file yields null and also sets the size to 0, so the 3 from the
    // previous call does not linger.
    EXPECT_EQ(provider.GetResource(256, &size), nullptr);
    EXPECT_EQ(size, 0);
    // Replacement memory comes from the provider's own AllocResource, because AddReplaceResource
    // takes the pointer itself: the next GetResource returns the same address, not a copy.
    auto* mine = static_cast<std::uint8_t*>(provider.AllocResource(2));
    mine[0] = 7;
    mine[1] = 8;
    ASSERT_EQ(provider.AddReplaceResource(768, mine, 2), 0);
    EXPECT_EQ(provider.GetResource(768, &size), mine);
    EXPECT_EQ(size, 2);
    provider.ReleaseResource(mine); // stays in the list
    EXPECT_EQ(provider.GetResource(768, &size), mine);
    // Emptying the list uncovers the file's entry again, seen by the size going from 2 back to 3.
    // The test does not touch mine after this point.
    provider.ClearReplaceResource();
    r = provider.GetResource(768, &size);
    EXPECT_EQ(size, 3);
    provider.ReleaseResource(r);
    EXPECT_EQ(wl::CIRACResourceData::TableGetResource(nullptr, 768, &size), nullptr);
}

// A platform table whose resource slots serve the given resource 768.
struct TableWith768
{
    // A null band leaves resource 768 absent, which a job start reports differently (704) from a
    // malformed one (703). The provider is never initialized with a file, so the replacement list
    // is its only source.
    explicit TableWith768(const Bytes* band)
    {
        wl::FillPlatformTable(table);
        table.sendDataContext = &out;
        if (band) {
            auto* copy =
                static_cast<std::uint8_t*>(provider.AllocResource(static_cast<std::int32_t>(band->size())));
            std::memcpy(copy, band->data(), band->size());
            provider.AddReplaceResource(768, copy, static_cast<std::int32_t>(band->size()));
        }
        // The table points into this same object, here and through sendDataContext. A copied or
        // moved TableWith768 would still refer to the original's provider and out, so keep it in
        // place for as long as a job uses it.
        table.resourceContext = &provider;
        table.strResourceContext = &provider;
    }
    wl::CIRACResourceData provider;
    Recorder rec;
    wl::RasterOutRecord out{&rec, Recorder::Out};
    QXF_COMMON table{};
};

// Returns the start code. Without an engine pointer the job is ended at once; with one, the caller
// receives the engine and has to call IRAC_EndJob itself.
std::int32_t StartJob(QXF_COMMON* table, std::int32_t hSize = 4, std::int16_t planes = 2,
                      std::int32_t instruction = 8, IRAC_ENGINE** engine = nullptr)
{
    // These records and the shift array are locals, so an engine handed back to the caller
    // outlives them and must not depend on their addresses.
    IRACS_IDENTIFIER id{0, 0};
    IRACS_PRINTDATA_INFO pd{hSize, 100, planes};
    std::int8_t shift[32] = {};
    IRACS_OPTION opt{0, shift, instruction};
    IRACS_VALUE val{5, 5};
    IRAC_ENGINE* e = nullptr;
    const std::int32_t code = IRAC_StartJob(&e, &id, &pd, &opt, &val, table);
    if (engine)
        *engine = e;
    else
        IRAC_EndJob(e);
    return code;
}

TEST(WeaveResources, BandTableChecks)
{
    struct Case
    {
        const char* name;
        Bytes table;
        std::int32_t code;
    };
    const Bytes good = BandTable(64, 2, {0, 1}, {5, 3});
    // Each patched table differs from the good one in a single byte, so a failure points to that
    // byte alone.
    auto with = [&](std::size_t at, std::uint8_t v) {
        Bytes b = good;
        b[at] = v;
        return b;
    };
    // 0x8000 lines is one more than the 0x7FFF that the tall table below starts with successfully.
    // The truncated cases cut a valid table, so its declared contents no longer fit the bytes
    // supplied.
    const Case cases[] = {
        {"good", good, 0},
        {"format byte", with(0, 2), 703},
        {"second byte", with(1, 1), 703},
        {"no lines", BandTable(0, 2, {0}, {5}), 703},
        {"negative lines", BandTable(-4, 2, {0}, {5}), 703},
        {"more lines than a raster header holds", BandTable(0x8000, 2, {0}, {5}), 703},
        {"no entries", BandTable(64, 2, {}, {}), 703},
        {"entries past the end", Bytes(good.begin(), good.end() - 1), 703},
        {"header only", Bytes(good.begin(), good.begin() + 11), 703},
        {"run-length parameter -128", BandTable(64, -128, {0}, {5}), 703},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TableWith768 t(&c.table);
        EXPECT_EQ(StartJob(&t.table), c.code);
    }
    TableWith768 none(nullptr);
    EXPECT_EQ(StartJob(&none.table), 704);
    // Band buffers of lines x line bytes stay bounded.
    const Bytes tall = BandTable(0x7FFF, 2, {0, 1}, {5, 3});
    TableWith768 wide(&tall);
    EXPECT_EQ(StartJob(&wide.table, 4), 0);
    // The line count alone is acceptable; the product is not. 32767 lines of 4 bytes need 131,068
    // bytes, while 4096 bytes a line would need 134,213,632.
    EXPECT_EQ(StartJob(&wide.table, 4096), 703);
}

TEST(WeaveInterface, StartJobChecks)
{
    const Bytes band = BandTable(4, 2, {0, 1}, {5, 3});
    TableWith768 t(&band);
    EXPECT_EQ(StartJob(&t.table, 4, 2, 12), 801);
    EXPECT_EQ(StartJob(&t.table, 4, 2, 0x10), 801);
    EXPECT_EQ(StartJob(&t.table, 4, 2, 0), 103); // the pass-weave engine starts: no model resource here
    EXPECT_EQ(StartJob(&t.table, 0, 2), 603);
    EXPECT_EQ(StartJob(&t.table, 4, 0), 603);
    EXPECT_EQ(StartJob(&t.table, 4, 33), 603);
    EXPECT_EQ(StartJob(nullptr), 612);
    // One empty slot in an otherwise complete copy is enough for 614, so the slots are checked at
    // job start and not at first use.
    QXF_COMMON gap = t.table;
    gap.IRAC_QXF_memrsearch = nullptr;
    EXPECT_EQ(StartJob(&gap), 614);
    IRACS_PRINTDATA_INFO pd{4, 100, 2};
    std::int8_t shift[32] = {};
    // Plane 1 lies within the two planes declared in pd, so its non-zero shift counts and the job
    // is refused.
    shift[1] = 1;
    IRACS_OPTION opt{0, shift, 8};
    IRACS_VALUE val{};
    IRACS_IDENTIFIER id{0, 0};
    IRAC_ENGINE* e = nullptr;
    EXPECT_EQ(IRAC_StartJob(&e, &id, &pd, &opt, &val, &t.table), 603);
    // Each bad field is put back before the next is set, so every 603 has a single cause.
    shift[1] = 0;
    opt.correction = 1;
    EXPECT_EQ(IRAC_StartJob(&e, &id, &pd, &opt, &val, &t.table), 603);
    opt.correction = 0;
    id.paper_source = 1;
    EXPECT_EQ(IRAC_StartJob(&e, &id, &pd, &opt, &val, &t.table), 603);
    EXPECT_EQ(IRAC_StartJob(&e, nullptr, &pd, &opt, &val, &t.table), 602);
    // paper_source is still 1 here, yet the result is 801 and not 603: a missing option record is
    // reported before the identifier's contents are judged. The same order holds for the null
    // engine pointer below.
    EXPECT_EQ(IRAC_StartJob(&e, &id, &pd, nullptr, &val, &t.table), 801);
    EXPECT_EQ(IRAC_StartJob(nullptr, &id, &pd, &opt, &val, &t.table), 801);
}

TEST(WeaveInterface, ValueCallsAndDispatch)
{
    const Bytes band = BandTable(4, 2, {0, 1, 0x80}, {5, 3, 9});
    TableWith768 t(&band);
    IRAC_ENGINE* e = nullptr;
    ASSERT_EQ(StartJob(&t.table, 4, 2, 8, &e), 0);
    // Instruction 8 selects kind 1, the engine that the value codes below belong to.
    ASSERT_EQ(e->kind, 1);
    int answer = 0;
    EXPECT_EQ(IRAC_GetValue(e, 2, &answer), 803);
    EXPECT_EQ(IRAC_GetValue(e, 50, &answer), 22);
    EXPECT_EQ(IRAC_GetValue(e, 100, nullptr), 22);
    EXPECT_EQ(IRAC_GetValue(e, 0, &answer), 631);
    EXPECT_EQ(IRAC_GetValue(e, 8, &answer), 630);
    EXPECT_EQ(IRAC_SetValue(e, 7, &answer), 20);
    EXPECT_EQ(IRAC_SetValue(e, 2, nullptr), 20);
    // With no engine there is nothing to dispatch to, and each entry point answers with its own
    // code: 1, 2 and 3 here, 22 for IRAC_GetValue.
    EXPECT_EQ(IRAC_StartPage(nullptr, 0, nullptr), 1);
    EXPECT_EQ(IRAC_EndPage(nullptr), 2);
    EXPECT_EQ(IRAC_DrawData(nullptr, nullptr), 3);
    EXPECT_EQ(IRAC_GetValue(nullptr, 100, &answer), 22);

    std::int8_t base[2] = {0, 1};
    std::int8_t list[4] = {};
    // The list length has to equal layers times base inks, so 1 * 2 = 2 passes and 3 gives 633.
    // The five-layer query announces 5 entries while list holds 4, so it must be refused before
    // any entry is written.
    struct Case
    {
        const char* name;
        IRACS_LAYERS_INKCODE q;
        std::int32_t code;
    } cases[] = {
        {"two layers", {2, 2, base, 4, list}, 705}, // 0x81 is not in the table
        {"one layer", {1, 2, base, 2, list}, 0},
        {"no layers", {0, 2, base, 0, list}, 632},
        {"five layers", {5, 1, base, 5, list}, 632},
        {"no base inks", {1, 0, base, 0, list}, 633},
        {"list length differs", {1, 2, base, 3, list}, 633},
        {"no list", {1, 2, base, 2, nullptr}, 634},
    };
    for (auto& c : cases) {
        EXPECT_EQ(IRAC_GetValue(e, 100, &c.q), c.code) << c.name;
    }
    std::int8_t high[1] = {32};
    IRACS_LAYERS_INKCODE bad{1, 1, high, 1, list};
    EXPECT_EQ(IRAC_GetValue(e, 100, &bad), 635);
    std::int8_t one[1] = {0};
    // One base ink on two layers yields two codes, the second being ink 0 with 0x80 added. The
    // band table has that entry, unlike 0x81, which the two-ink query above also needed.
    IRACS_LAYERS_INKCODE layered{2, 1, one, 2, list};
    ASSERT_EQ(IRAC_GetValue(e, 100, &layered), 0);
    // The list is signed, so 0x80 is stored as -128 and needs the cast to compare equal.
    EXPECT_EQ(static_cast<std::uint8_t>(list[1]), 0x80);

    std::int32_t bits = 3;
    EXPECT_EQ(IRAC_SetValue(e, 2, &bits), 610);
    std::uint8_t form = 2;
    EXPECT_EQ(IRAC_SetValue(e, 100, &form), 636);
    std::uint32_t unit = 0;
    EXPECT_EQ(IRAC_SetValue(e, 0, &unit), 81);
    std::int32_t length = 10;
    EXPECT_EQ(IRAC_SetValue(e, 1, &length), 59);
    // A page start without a bit length fails and leaves the page error state.
    std::int8_t codes[2] = {0, 1};
    EXPECT_EQ(IRAC_StartPage(e, 0, codes), 609);
    // A valid bit length comes too late now: the failed page start makes the setter answer 59, and
    // ending the page reports 623. IRAC_EndJob is still called to finish the job.
    bits = 1;
    EXPECT_EQ(IRAC_SetValue(e, 2, &bits), 59);
    EXPECT_EQ(IRAC_EndPage(e), 623);
    IRAC_EndJob(e);
}

TEST(WeaveInterface, PageStartNeedsEveryPlaneColour)
{
    const Bytes band = BandTable(4, 2, {0, 1}, {5, 3});
    TableWith768 t(&band);
    IRAC_ENGINE* e = nullptr;
    ASSERT_EQ(StartJob(&t.table, 4, 2, 8, &e), 0);
    std::int32_t bits = 1;
    ASSERT_EQ(IRAC_SetValue(e, 2, &bits), 0);
    // Code 7 has no entry in the band table, which holds 0 and 1. One unknown plane is enough to
    // refuse the page, and a second attempt gets 621 instead of 611 because the first failure is
    // remembered.
    std::int8_t codes[2] = {0, 7};
    EXPECT_EQ(IRAC_StartPage(e, 0, codes), 611);
    EXPECT_EQ(IRAC_StartPage(e, 0, codes), 621);
    IRAC_EndJob(e);
    // Ending a null job has to be harmless, since the StartJob helper ends whatever its pointer
    // holds even after a failed start.
    IRAC_EndJob(nullptr);
}

TEST(WeaveInterface, LeftOffsetShiftsTheDots)
{
    const Bytes band = BandTable(2, 0, {0}, {5});
    TableWith768 t(&band);
    IRAC_ENGINE* e = nullptr;
    ASSERT_EQ(StartJob(&t.table, 2, 1, 8, &e), 0);
    std::int32_t bits = 1;
    ASSERT_EQ(IRAC_SetValue(e, 2, &bits), 0);
    std::int8_t codes[1] = {0};
    ASSERT_EQ(IRAC_StartPage(e, 19, codes), 0); // origin 16, 3 dots right
    // Dots 0, 7 and 15 are set. Moving them by 3 spreads two input bytes over three output bytes.
    std::uint8_t line[2] = {0x81, 0x01};
    std::uint8_t* lines[2] = {line, line};
    IRACS_RASTERDATA rec{lines, 0, 2, 0};
    ASSERT_EQ(IRAC_DrawData(e, &rec), 0);
    // The page can be read before IRAC_EndPage because the band is two lines high and both lines
    // came in one call, so it has already been sent.
    const Page page = ReadRaster(t.rec.chunks, 1);
    // Dots at 19, 26 and 34 of the page: bytes 2.. of the line.
    EXPECT_EQ(page.at(5).at(0), (Bytes{0, 0, 0x10, 0x20, 0x20}));
    EXPECT_EQ(IRAC_EndPage(e), 0);
    IRAC_EndJob(e);
}

TEST(WeaveInterface, AnyLeftOffsetMovesEveryDotByIt)
{
    // A fixed seed gives the same lines on every run, so a failing offset can be reproduced.
    std::mt19937 rng(5);
    for (std::int32_t bits : {1, 2}) {
        for (std::int32_t offset = 0; offset < 40; offset += 3) {
            SCOPED_TRACE(testing::Message() << bits << " bits, offset " << offset);
            // Bands of three lines split the five drawn lines into a full band and a partial one.
            // Odd and even offsets use different run-length parameters, so both output forms are
            // covered.
            const Bytes band = BandTable(3, static_cast<std::int8_t>(offset % 2 ? 2 : 0), {0}, {5});
            TableWith768 t(&band);
            IRAC_ENGINE* e = nullptr;
            ASSERT_EQ(StartJob(&t.table, 6, 1, 8, &e), 0);
            ASSERT_EQ(IRAC_SetValue(e, 2, &bits), 0);
            std::int8_t codes[1] = {0};
            ASSERT_EQ(IRAC_StartPage(e, offset, codes), 0);
            std::vector<Bytes> lines(5, Bytes(6, 0));
            // Filling starts at byte 1, 2 or 3, so each line begins with one to three zero bytes.
            for (auto& line : lines)
                for (std::size_t k = 1 + rng() % 3; k < line.size(); ++k)
                    line[k] = static_cast<std::uint8_t>(rng());
            for (int y = 0; y < 5; ++y) {
                std::uint8_t* p[2] = {lines[y].data(), nullptr};
                IRACS_RASTERDATA rec{p, 0, 1, y};
                ASSERT_EQ(IRAC_DrawData(e, &rec), 0);
            }
            // The last two lines do not fill a band, so the page has to be ended before the output
            // is read.
            ASSERT_EQ(IRAC_EndPage(e), 0);
            IRAC_EndJob(e);
            const Page page = ReadRaster(t.rec.chunks, bits);
            const int dotsPerByte = 8 / bits;
            for (int y = 0; y < 5; ++y) {
                const Bytes& got = page.at(5).at(y);
                for (int dot = 0; dot < 6 * dotsPerByte; ++dot) {
                    // Dots are packed from the high end of the byte. With 2 bits, dot 5 is in byte
                    // 1 at position 1, so the shift is 8 - 2 - 2 = 4 and the mask is 3.
                    const int in = (lines[y][dot / dotsPerByte] >> (8 - bits - bits * (dot % dotsPerByte))) &
                                   ((1 << bits) - 1);
                    const int at = dot + offset;
                    const std::size_t byte = static_cast<std::size_t>(at / dotsPerByte);
                    // An output line may be shorter than the shifted input, so a dot beyond its
                    // end counts as 0.
                    const int out =
                        byte < got.size()
                            ? (got[byte] >> (8 - bits - bits * (at % dotsPerByte))) & ((1 << bits) - 1)
                            : 0;
                    ASSERT_EQ(out, in) << "line " << y << " dot " << dot;
                }
            }
        }
    }
}

TEST(WeavePlatform, DebugSlotWritesToStandardError)
{
    QXF_COMMON t{};
    wl::FillPlatformTable(t);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    t.IRAC_QXF_DebugLog("weave %d\n", 7);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "weave 7\n");
    // The text must go to standard error alone; a copy on standard output fails the test too.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST(WeavePlatform, ZeroSearchesAtEveryAlignment)
{
    // The buffer is aligned to 8, so start is the true misalignment. The furthest byte examined is
    // 7 + 16 - 1 = 22, well inside the 32.
    alignas(8) std::uint8_t buf[32] = {};
    for (int start = 0; start < 8; ++start) {
        std::fill(std::begin(buf), std::end(buf), 0);
        buf[start + 7] = 1;
        // Mem_Search gives the number of zero bytes before the first non-zero one, and Mem_Rsearch
        // the number after the last. With a 1 at index 7, the first returns 7 over 8 bytes, the
        // second 0 over 8 bytes and 8 over 16.
        EXPECT_EQ(wl::Mem_Search(buf + start, 8), 7) << start;
        EXPECT_EQ(wl::Mem_Rsearch(buf + start, 8), 0) << start;
        EXPECT_EQ(wl::Mem_Rsearch(buf + start, 16), 8) << start;
        buf[start + 7] = 0;
        // When every byte is zero both return the full count. 13 is not a multiple of 8, so the
        // odd bytes at the end are exercised as well.
        EXPECT_EQ(wl::Mem_Search(buf + start, 13), 13) << start;
        EXPECT_EQ(wl::Mem_Rsearch(buf + start, 13), 13) << start;
        buf[start] = 9;
        EXPECT_EQ(wl::Mem_Search(buf + start, 13), 0);
        EXPECT_EQ(wl::Mem_Rsearch(buf + start, 13), 12);
    }
    EXPECT_EQ(wl::Mem_Search(nullptr, 4), 0);
    EXPECT_EQ(wl::Mem_Alloc(0), nullptr);
    EXPECT_EQ(wl::Mem_Free(nullptr), 0);
    EXPECT_STREQ(IracModuleName(633), "Simple Trandform Module Error");
    EXPECT_STREQ(IracModuleName(901), "Unknown Error");
    EXPECT_STREQ(IracModuleName(55), "Core Module Error");
}

} // namespace
