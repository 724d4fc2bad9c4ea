// Band transform through the interface: the worked band, round trips of random pages through a
// printer-side reader, band-split independence and the band edge cases.
#include "PackRunReference.h"
#include "WeaveJob.h"

#include <dlfcn.h>

#include <random>

namespace {

using namespace wltest;

// Builds the expected output from pairs of bytes and flag, ready to compare with Recorder::chunks.
std::vector<Chunk> Chunks(std::initializer_list<std::pair<Bytes, char>> list)
{
    std::vector<Chunk> v;
    for (const auto& [b, f] : list)
        v.push_back({b, f});
    return v;
}

// Reads pairs of hex digits and skips spaces. Letters have to be upper case, and a digit without a
// partner at the end is dropped.
Bytes Hex(const char* s)
{
    Bytes b;
    unsigned v = 0;
    int n = 0;
    for (; *s; ++s) {
        const char c = *s;
        if (c == ' ')
            continue;
        v = v * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : c - 'A' + 10);
        if (++n == 2) {
            b.push_back(static_cast<std::uint8_t>(v));
            v = 0;
            n = 0;
        }
    }
    return b;
}

std::vector<std::vector<Bytes>> WorkedPlanes()
{
    std::vector<std::vector<Bytes>> planes(2, std::vector<Bytes>(6, Bytes(4, 0)));
    planes[0][0] = Hex("0000FFFF");
    planes[0][2] = Hex("00123400");
    planes[0][4] = Hex("80000000");
    planes[1][5] = Hex("00000001");
    return planes;
}

TEST(WeaveBand, WorkedBandGivesTheExpectedCommands)
{
    WeaveJob job;
    ASSERT_EQ(job.Initialize(), 0);
    auto planes = WorkedPlanes();
    ASSERT_EQ(job.Band(planes, 0, 4), 0);
    EXPECT_EQ(job.out.chunks, Chunks({
                                  {Hex("1B 28 24 04 00 08 00 00 00"), 0},
                                  {Hex("1B 69 05 01 01 04 00 04 00"), 0},
                                  {Hex("03 00 FF FF 00 FD 00 01 12 34 FF 00 FD 00"), 0},
                                  {Hex("0D"), 1},
                              }));
    job.out.chunks.clear();
    ASSERT_EQ(job.Band(planes, 4, 2), 0);
    // Two lines do not fill a band of four, so they are held until the page ends.
    EXPECT_TRUE(job.out.chunks.empty());
    ASSERT_EQ(job.EndPage(), 0);
    // The move of 4 skips the first band, then each colour prints a raster of two lines and one
    // byte. Plane 1 has its dot in byte 3, which is dot 24 or 0x18. These one-byte lines go out
    // raw, one chunk per line.
    EXPECT_EQ(job.out.chunks, Chunks({
                                  {Hex("1B 28 76 04 00 04 00 00 00"), 0},
                                  {Hex("1B 69 05 00 01 01 00 02 00"), 0},
                                  {Hex("80"), 0},
                                  {Hex("00"), 0},
                                  {Hex("0D"), 1},
                                  {Hex("1B 28 24 04 00 18 00 00 00"), 0},
                                  {Hex("1B 69 03 00 01 01 00 02 00"), 0},
                                  {Hex("00"), 0},
                                  {Hex("01"), 0},
                                  {Hex("0D"), 1},
                              }));
}

// Random dot planes with blank lines, runs and scattered dots.
std::vector<std::vector<Bytes>> RandomPlanes(std::mt19937& rng, int planes, int lines, int h)
{
    std::vector<std::vector<Bytes>> p(planes, std::vector<Bytes>(lines, Bytes(h, 0)));
    for (auto& plane : p) {
        for (auto& line : plane) {
            const int kind = static_cast<int>(rng() % 4);
            // About a quarter of the lines stay blank.
            if (kind == 0)
                continue;
            const int from = static_cast<int>(rng() % h);
            // Gives from < to <= h, so the range to fill is never empty and never leaves the line.
            // h has to be at least 1.
            const int to = from + static_cast<int>(rng() % (h - from)) + 1;
            for (int i = from; i < to; ++i) {
                // Kind 1 is noise that hardly packs, kind 2 sets a single dot in about every fifth
                // byte, and kind 3 makes runs that change every 7 bytes from 0x55 to 0xAA to 0xFF.
                if (kind == 1)
                    line[i] = static_cast<std::uint8_t>(rng());
                else if (kind == 2)
                    line[i] = (rng() % 5 == 0) ? static_cast<std::uint8_t>(1u << (rng() % 8)) : 0;
                else
                    line[i] = static_cast<std::uint8_t>(0x55 * (1 + (i / 7) % 3));
            }
        }
    }
    return p;
}

// One parameter set of the round trip; the names match the JobSetup fields they are copied to.
struct RoundTrip
{
    int lines;
    int bits;
    std::int8_t rle;
    std::uint8_t form;
};

class WeaveRoundTrip : public ::testing::TestWithParam<RoundTrip>
{
};

TEST_P(WeaveRoundTrip, ReaderRebuildsEveryPlaneAndAnyBandSplitGivesTheSameBytes)
{
    const RoundTrip rt = GetParam();
    // The seed comes from the case itself, so a failure repeats with the same page.
    std::mt19937 rng(static_cast<unsigned>(rt.lines * 1000 + rt.bits * 100 + rt.rle + 50 + rt.form));
    JobSetup s;
    s.lines = rt.lines;
    s.bits = rt.bits;
    s.rle = rt.rle;
    s.form = rt.form;
    // 107 dots do not fill whole bytes: a line takes 14 bytes with 1-bit dots and 27 with 2-bit
    // dots.
    s.widthDots = 8 * 13 + 3;
    // 23 is prime, so for every band height in the list except 1 the last band is incomplete and
    // has to come out at page end.
    s.heightLines = 23;
    s.inks = {0, 1, 2};
    std::vector<Bytes> first;
    // Hands the page over line by line, in twos, in fives (the last call has 3 lines) and as a
    // whole.
    for (int split : {1, 2, 5, 23}) {
        WeaveJob job(s);
        ASSERT_EQ(job.Initialize(), 0);
        // Draws from a copy, so rng never advances and every split prints the same page.
        std::mt19937 pageRng(rng);
        auto planes = RandomPlanes(pageRng, job.Planes(), s.heightLines, job.HSize());
        for (int y = 0; y < s.heightLines; y += split)
            ASSERT_EQ(job.Band(planes, y, std::min(split, s.heightLines - y)), 0);
        ASSERT_EQ(job.EndPage(), 0);
        // Only the first split is decoded and checked against the planes. The others need just the
        // byte comparison at the end.
        if (first.empty()) {
            const Page page = ReadRaster(job.out.chunks, s.bits);
            for (int j = 0; j < job.Planes(); ++j) {
                // Works because layers stays 1, so plane j belongs to ink j.
                const int colour = s.colours[static_cast<std::size_t>(s.inks[j])];
                for (int y = 0; y < s.heightLines; ++y) {
                    // A line the reader never saw counts as blank, since blank lines need not be
                    // sent.
                    Bytes got(job.HSize(), 0);
                    auto c = page.find(colour);
                    if (c != page.end() && c->second.count(y)) {
                        const Bytes& line = c->second.at(y);
                        for (std::size_t k = 0; k < line.size(); ++k) {
                            // A raster may be wider than the plane line because of padding; those
                            // extra bytes must be zero.
                            if (k < got.size())
                                got[k] = line[k];
                            else
                                ASSERT_EQ(line[k], 0) << "dots past the line";
                        }
                    }
                    ASSERT_EQ(got, planes[j][y]) << "plane " << j << " line " << y;
                }
            }
        }
        first.push_back(job.out.All());
    }
    for (const Bytes& b : first)
        EXPECT_EQ(b, first.front());
}

// The cases mix one-bit and two-bit dots, both forms, positive, zero and negative rle values, and
// band heights from 1 up to 64, which is more than the page has lines.
INSTANTIATE_TEST_SUITE_P(Pages, WeaveRoundTrip,
                         ::testing::Values(RoundTrip{4, 1, 2, 0}, RoundTrip{4, 2, 2, 1},
                                           RoundTrip{1, 1, 0, 0}, RoundTrip{7, 2, 0, 1},
                                           RoundTrip{3, 1, 1, 0}, RoundTrip{5, 2, -1, 1},
                                           RoundTrip{64, 1, -2, 0}, RoundTrip{2, 2, 5, 0},
                                           RoundTrip{6, 1, -5, 1}));

TEST(WeaveBand, BlankBandsEmitNothingAndTheNextBandMovesTheWholeDistance)
{
    JobSetup s;
    s.heightLines = 130;
    // With 64 lines per band, the 128 blank lines are exactly two full bands and the two lines
    // after them start a third.
    s.lines = 64;
    WeaveJob job(s);
    ASSERT_EQ(job.Initialize(), 0);
    std::vector<std::vector<Bytes>> planes(2, std::vector<Bytes>(130, Bytes(4, 0)));
    planes[0][129] = Bytes{0, 0, 0, 0x10};
    ASSERT_EQ(job.Band(planes, 0, 128), 0);
    EXPECT_TRUE(job.out.chunks.empty());
    ASSERT_EQ(job.Band(planes, 128, 2), 0);
    ASSERT_EQ(job.EndPage(), 0);
    ASSERT_FALSE(job.out.chunks.empty());
    // 0x80 = 128: the distance of both blank bands is saved up and sent as one move.
    EXPECT_EQ(job.out.chunks[0].bytes, Hex("1B 28 76 04 00 80 00 00 00"));
}

TEST(WeaveBand, BandsSkippedByStartLineAreBlank)
{
    WeaveJob job;
    ASSERT_EQ(job.Initialize(), 0);
    auto planes = WorkedPlanes();
    ASSERT_EQ(job.Band(planes, 4, 2), 0);
    ASSERT_EQ(job.EndPage(), 0);
    const Page page = ReadRaster(job.out.chunks, 1);
    // ReadRaster makes a line only as long as its raster reaches: one byte for colour 5 at dot 0,
    // but four for colour 3, whose raster starts at dot 24.
    EXPECT_EQ(page.at(5).at(4), Hex("80"));
    EXPECT_EQ(page.at(3).at(5), Hex("00000001"));
}

TEST(WeaveBand, LeftTrimAlignsToFourBytesForTwoBitDots)
{
    JobSetup s;
    s.bits = 2;
    s.rle = 0;
    s.widthDots = 64; // 16 bytes
    WeaveJob job(s);
    ASSERT_EQ(job.Initialize(), 0);
    std::vector<std::vector<Bytes>> planes(2, std::vector<Bytes>(6, Bytes(16, 0)));
    // The leftmost used byte is byte 5, in the first line. Rounded down to a multiple of 4 this is
    // byte 4; an untrimmed 5 would have given dot 20, or 0x14.
    planes[0][0][5] = 0x40;
    planes[0][1][6] = 0x40;
    ASSERT_EQ(job.Band(planes, 0, 2), 0);
    // Two lines do not fill the default band of four, so nothing is printed before this.
    ASSERT_EQ(job.EndPage(), 0);
    ASSERT_GE(job.out.chunks.size(), 2u);
    EXPECT_EQ(job.out.chunks[0].bytes, Hex("1B 28 24 04 00 10 00 00 00")); // c = 4 bytes: 16 dots
}

TEST(WeaveBand, OddWidthThatPacksIsPaddedToEven)
{
    JobSetup s;
    s.widthDots = 24;
    WeaveJob job(s);
    ASSERT_EQ(job.Initialize(), 0);
    std::vector<std::vector<Bytes>> planes(2, std::vector<Bytes>(6, Bytes(3, 0)));
    // Dots from the first byte on leave nothing to trim, so no horizontal move is sent and the
    // raster header is the first chunk.
    for (int y = 0; y < 4; ++y)
        planes[0][y] = Bytes{0xAA, 0xAA, 0xAA};
    ASSERT_EQ(job.Band(planes, 0, 4), 0);
    // S = 5: data in bytes 0..2 plus an empty carry byte and padding: w = 3, packed as 4.
    ASSERT_GE(job.out.chunks.size(), 1u);
    EXPECT_EQ(job.out.chunks[0].bytes, Hex("1B 69 05 01 01 04 00 04 00"));
}

// A band is packed while its packed lines take no more than its raw lines: here 8-byte lines with a
// minimum run of 1 (lone bytes double), 16 + 2 (blank) + 6 = 24 = 3 x 8 packs; 16 + 2 + 8 goes raw.
TEST(WeaveBand, PackedWhileThePackedBandIsNoLargerThanTheRawOne)
{
    const Bytes a = Hex("1122334455667788");
    const Bytes blank(8, 0);
    for (const Bytes& b : {Hex("0101010202020303"), Hex("0101020203030404")}) {
        const auto size = [](const Bytes& line) {
            // A null buffer of size 0 asks only for the packed length; the second call further
            // down does the packing.
            return wltest::ReferencePackRun(line.data(), 8, 1, true, nullptr, 0);
        };
        // Equal sizes still pack: 16 + 2 + 6 is exactly 24.
        const bool packs = size(a) + size(blank) + size(b) <= 24;
        SCOPED_TRACE(packs ? "packed" : "raw");
        // Checks the example's own arithmetic, so a change to the bytes cannot quietly turn both
        // cases into the same one.
        ASSERT_EQ(size(a) + size(blank) + size(b), packs ? 24 : 26);
        JobSetup s;
        s.rle = 1;
        s.form = 1;
        // Band height and page height are both 3, so the band is complete within Band and no page
        // end is needed.
        s.lines = 3;
        s.heightLines = 3;
        s.widthDots = 64;
        s.inks = {0};
        WeaveJob job(s);
        ASSERT_EQ(job.Initialize(), 0);
        ASSERT_EQ(job.Band({{a, blank, b}}, 0, 3), 0);
        std::vector<Chunk> want;
        if (packs) {
            // Mode 5 is the long header with packed data, mode 4 in the raw case the long header
            // alone. The length field is 0x18 = 24 both times, since the packed data here is just
            // as long as the raw lines.
            want.push_back({Hex("1B 69 05 05 01 08 00 03 00 00 18 00 00 00"), 0});
            Bytes data;
            for (const Bytes* line : {&a, &blank, &b}) {
                // Each line is packed on its own, so no run crosses from one line into the next,
                // yet the result goes out as one chunk.
                Bytes packed(static_cast<std::size_t>(size(*line)));
                wltest::ReferencePackRun(line->data(), 8, 1, true, packed.data(), packed.size());
                data.insert(data.end(), packed.begin(), packed.end());
            }
            want.push_back({data, 0});
        } else {
            want =
                Chunks({{Hex("1B 69 05 04 01 08 00 03 00 00 18 00 00 00"), 0}, {a, 0}, {blank, 0}, {b, 0}});
        }
        want.push_back({Hex("0D"), 1});
        EXPECT_EQ(job.out.chunks, want);
    }
}

TEST(WeaveBand, RecordsOutOfOrderFailAndTheirCodeEndsThePage)
{
    WeaveJob job;
    ASSERT_EQ(job.Initialize(), 0);
    auto planes = WorkedPlanes();
    ASSERT_EQ(job.Band(planes, 2, 2), 0);
    // Line 1 lies below the lines already taken.
    EXPECT_EQ(job.Band(planes, 1, 1), 0x7F200000 | 616);
    EXPECT_EQ(job.Band(planes, 4, 1), 0x7F200000 | 618);
    EXPECT_EQ(job.EndPage(), 0x7F200000 | 616);
    // The page is in its error state: the next page start fails on the bit length.
    EXPECT_EQ(job.Initialize(), 0x7F200000 | 59);
    // The null handle also keeps the destructor from ending a job that did not start.
    EXPECT_EQ(job.handle, nullptr);
}

TEST(WeaveBand, AFailedChunkFailsTheBand)
{
    WeaveJob job;
    ASSERT_EQ(job.Initialize(), 0);
    // Chunk 0, the horizontal move, is accepted and chunk 1 refused.
    job.out.failAt = 1; // the raster header
    auto planes = WorkedPlanes();
    EXPECT_EQ(job.Band(planes, 0, 4), 0x7F200000 | 344);
    // The page end repeats the code of the failed band.
    EXPECT_EQ(job.EndPage(), 0x7F200000 | 344);
}

TEST(WeaveBand, BandsThatDoNotMatchTheJobAreRefused)
{
    WeaveJob job;
    ASSERT_EQ(job.Initialize(), 0);
    Bytes data(64, 0xFF);
    // Three planes for a job that has two.
    WL_DO_PARAM_ST wrongPlanes{3, 4, data.data(), 12, 1, 0, 0};
    EXPECT_EQ(wl::ApiDoWarpLace(job.handle, &wrongPlanes), 0x7F000000);
    WL_DO_PARAM_ST narrow{2, 3, data.data(), 6, 1, 0, 0}; // 3 bytes per plane line, h_size 4
    EXPECT_EQ(wl::ApiDoWarpLace(job.handle, &narrow), 0x7F000000);
    // A band of zero lines is accepted and draws nothing.
    WL_DO_PARAM_ST empty{2, 4, data.data(), 8, 0, 0, 0};
    EXPECT_EQ(wl::ApiDoWarpLace(job.handle, &empty), 0);
    // The refusals above print nothing and, unlike a band out of order, leave the page usable: the
    // next band is accepted.
    EXPECT_TRUE(job.out.chunks.empty());
    // Page end flag with data draws and does not end the page.
    WL_DO_PARAM_ST withData{2, 4, data.data(), 8, 1, 0, 1};
    EXPECT_EQ(wl::ApiDoWarpLace(job.handle, &withData), 0);
    EXPECT_TRUE(job.out.chunks.empty());
    // Prints the one line that the band before had left waiting.
    EXPECT_EQ(job.EndPage(), 0);
    EXPECT_FALSE(job.out.chunks.empty());
}

TEST(WeaveBand, MoveDownIsRefusedAndFailsLaterBands)
{
    WeaveJob job;
    ASSERT_EQ(job.Initialize(), 0);
    // The refusal itself has one code, and the bands after it get 618, as they do after a band out
    // of order.
    EXPECT_EQ(wl::ApiMoveDown(job.handle, 10, 0), 0x7F000000);
    auto planes = WorkedPlanes();
    EXPECT_EQ(job.Band(planes, 0, 2), 0x7F200000 | 618);
}

TEST(WeaveBand, NullHandlesAreRefused)
{
    // The band is valid memory, so the code returned can only be about the handle.
    WL_DO_PARAM_ST band{};
    EXPECT_EQ(wl::ApiDoWarpLace(nullptr, &band), 0xA000000);
    EXPECT_EQ(wl::ApiMoveDown(nullptr, 1, 1), 0xA000000);
    EXPECT_EQ(wl::ApiTerminate(nullptr, 0), 0xA000000);
}

} // namespace

namespace {

using namespace wltest;

// The shared object exports the four names and gives the same bytes as the library's core.
TEST(WeaveLibrary, SharedObjectDropsIn)
{
    // RTLD_NOW resolves every symbol while loading, so a missing one fails here and not in a later
    // call. RTLD_LOCAL keeps the library's names from serving other objects loaded later.
    void* lib = dlopen(WL_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto init = reinterpret_cast<WLIF_INITIALIZE>(dlsym(lib, "WLIF_Initialize"));
    auto draw = reinterpret_cast<WLIF_DOWARPLACE>(dlsym(lib, "WLIF_DoWarpLace"));
    auto move = reinterpret_cast<WLIF_MOVEDOWN>(dlsym(lib, "WLIF_MoveDown"));
    auto term = reinterpret_cast<WLIF_TERMINATE>(dlsym(lib, "WLIF_Terminate"));
    // dlsym gives null for a name that is not exported.
    ASSERT_TRUE(init && draw && move && term);
    WeaveJob job;
    // The job only supplies the resource file and init here; its own Initialize is never called,
    // so the file has to be written by hand.
    ASSERT_TRUE(job.WriteFile());
    job.written = true;
    // Kept apart from job.handle, which stays null, so the destructor does not pass a handle of
    // the shared object to the core linked into this test.
    void* handle = nullptr;
    ASSERT_EQ(init(&handle, &job.init), 0);
    // One line of two 4-byte planes, with dots in bytes 2 and 3 of plane 0.
    Bytes data(8, 0);
    data[2] = data[3] = 0xFF;
    WL_DO_PARAM_ST band{2, 4, data.data(), 8, 1, 0, 0};
    ASSERT_EQ(draw(handle, &band), 0);
    WL_DO_PARAM_ST end{0, 0, nullptr, 0, 1, 0, 1};
    ASSERT_EQ(draw(handle, &end), 0);
    EXPECT_EQ(term(handle, 1), 0);
    EXPECT_EQ(term(nullptr, 1), 0xA000000);
    // Configure had set this to -1, so the 4 was written through the pointer that FakeParams::Get
    // gave out.
    EXPECT_EQ(job.params.At(0x91B), 4);
    ASSERT_FALSE(job.out.chunks.empty());
    // Byte 2 is dot 16, or 0x10.
    EXPECT_EQ(job.out.chunks[0].bytes, Hex("1B 28 24 04 00 10 00 00 00"));
    dlclose(lib);
}

} // namespace
