// Raster-command encoder: command bytes, packing variants and the packing buffer's bound.
#include "Platform.h"
#include "WeaveTestKit.h"
#include "band/Encoder.h"
#include "resource/Rsc.h"

#include "ModelTestKit.h"
#include "PackRunReference.h"

#include <functional>
#include <random>

namespace {

using namespace wltest;

// Compares what the encoder sends and returns with bytes worked out by hand or by a plain
// reference packer. Make points the platform table at a Recorder, creates an encoder and starts a
// page; a test then calls the encoder and reads rec_.chunks, or sets rec_.failAt to make a chosen
// send fail. Packed lines gather in the encoder through EncodeRaster, and go out after a header
// with SendRasterDataMulti. The PackRunKernel test calls wl::PackRun directly, without an encoder.
// The passweave tests create their encoder from a model's resource instead, and check command
// order, failure codes and line buffers.
class EncoderTest : public ::testing::Test
{
protected:
    // Overwrites enc_, so a test that needs another encoder calls TearDown first or the old one
    // leaks. The chunks in rec_ stay across this and are cleared by hand where a test needs an
    // empty record. A failed ASSERT in here returns from Make only, not from the test that called
    // it.
    void Make(std::int8_t rle, std::int32_t lineCapacity = 512, std::uint32_t lines = 4)
    {
        wl::FillPlatformTable(table_);
        table_.sendDataContext = &out_;
        ASSERT_EQ(wl::QxcEncoder::CreateForStm(&table_, rle, &enc_), 0);
        ASSERT_EQ(enc_->StartPageForStm(lineCapacity, lines), 0);
    }
    void TearDown() override { wl::QxcEncoder::Destroy(enc_); }

    Recorder rec_;
    // Points at rec_, and Make stores the address of out_ in table_. The three belong together and
    // have to outlive enc_, which TearDown destroys before the members go.
    wl::RasterOutRecord out_{&rec_, Recorder::Out};
    QXF_COMMON table_{};
    wl::QxcEncoder* enc_ = nullptr;
};

Bytes Repeat(const Bytes& unit, int times)
{
    Bytes b;
    for (int i = 0; i < times; ++i)
        b.insert(b.end(), unit.begin(), unit.end());
    return b;
}

struct CommandCase
{
    const char* name;
    std::function<std::int32_t(wl::QxcEncoder&)> call;
    std::int32_t result;
    // One entry for each chunk the recorder got, so a command split over two sends fails even when
    // its bytes are right. An empty list means that nothing may be sent.
    std::vector<Bytes> sent;
};

TEST_F(EncoderTest, CommandBytes)
{
    // Numbers go out low byte first: 1000 is 0x03E8 and gives E8 03, width 300 gives 2C 01. The
    // raw header is 9 bytes and leaves the data size out; the long form adds five more, ending in
    // the size, 1234 as D2 04 00 00. Its fourth byte is 5 for long and packed; the pass-weave
    // headers further down show 1 for short packed and 4 for long raw. Refused arguments return a
    // code and send nothing.
    const CommandCase cases[] = {
        {"vertical move to the current position", [](auto& e) { return e.SendVPos(0); }, 0, {}},
        {"vertical move 0 to 64",
         [](auto& e) { return e.SendVPos(64); },
         0,
         {{0x1B, 0x28, 0x76, 0x04, 0x00, 0x40, 0, 0, 0}}},
        {"horizontal position 0", [](auto& e) { return e.SendHPos(0); }, 0, {}},
        {"horizontal position 1000",
         [](auto& e) { return e.SendHPos(1000); },
         0,
         {{0x1B, 0x28, 0x24, 0x04, 0x00, 0xE8, 0x03, 0, 0}}},
        {"horizontal position -1", [](auto& e) { return e.SendHPos(-1); }, 317, {}},
        {"short raw header",
         [](auto& e) { return e.SendRasterHeadStm(0, 2, 300, 300 * 8, 8, false, 1, 0); },
         0,
         {{0x1B, 0x69, 0x02, 0x00, 0x01, 0x2C, 0x01, 0x08, 0x00}}},
        {"long packed header",
         [](auto& e) { return e.SendRasterHeadStm(0, 2, 300, 1234, 8, true, 1, 1); },
         0,
         {{0x1B, 0x69, 0x02, 0x05, 0x01, 0x2C, 0x01, 0x08, 0x00, 0x00, 0xD2, 0x04, 0x00, 0x00}}},
        {"header width above 0x7FFF",
         [](auto& e) { return e.SendRasterHeadStm(0, 2, 0x8000, 1, 1, false, 1, 0); },
         319,
         {}},
        {"carriage return", [](auto& e) { return e.SendCR(); }, 0, {{0x0D}}},
        {"zero vertical move",
         [](auto& e) { return e.SendVPosZero(); },
         0,
         {{0x1B, 0x28, 0x76, 0x04, 0, 0, 0, 0, 0}}},
    };
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new encoder for each case puts the vertical position back to 0. Without it the moves
        // would be counted from where the case before stopped, and the expected distances would be
        // wrong.
        TearDown();
        rec_.chunks.clear();
        Make(2);
        EXPECT_EQ(c.call(*enc_), c.result);
        std::vector<Bytes> sent;
        for (const Chunk& ch : rec_.chunks)
            sent.push_back(ch.bytes);
        EXPECT_EQ(sent, c.sent);
    }
}

TEST_F(EncoderTest, VerticalPositionAdvancesOnlyAfterASuccessfulMove)
{
    // The move carries the distance from the current position, not the target, so asking for 64
    // twice sends one chunk.
    Make(2);
    ASSERT_EQ(enc_->SendVPos(64), 0);
    EXPECT_EQ(enc_->SendVPos(64), 0);
    EXPECT_EQ(rec_.chunks.size(), 1u);
    // failAt counts sends from 0. Send 0 was the move to 64, so the next one fails, and the
    // position has to stay at 64 or the retry would come out short.
    rec_.failAt = 1;
    EXPECT_EQ(enc_->SendVPos(100), 335);
    EXPECT_EQ(enc_->CurrentVPos(), 64);
    rec_.failAt = -1;
    ASSERT_EQ(enc_->SendVPos(100), 0);
    // The retry still covers the whole distance: 100 - 64 = 36.
    EXPECT_EQ(rec_.chunks.back().bytes, (Bytes{0x1B, 0x28, 0x76, 0x04, 0x00, 36, 0, 0, 0}));
    // The value set here replaces the computed distance of the next move: 5 is sent instead of 200
    // - 100 = 100. The position still becomes 200, which the next check shows, as SetVPos(250)
    // returns 250 - 200 = 50.
    enc_->SetArcVPos(5);
    ASSERT_EQ(enc_->SendVPos(200), 0);
    EXPECT_EQ(rec_.chunks.back().bytes, (Bytes{0x1B, 0x28, 0x76, 0x04, 0x00, 5, 0, 0, 0}));
    EXPECT_EQ(enc_->SetVPos(250), 50);
    EXPECT_EQ(enc_->CurrentVPos(), 250);
}

struct PackCase
{
    const char* name;
    Bytes in;
    // The size is the minimum run length m and the sign picks the variant: positive for Plus,
    // negative for Minus. Zero turns packing off.
    std::int8_t rle;
    Bytes packed;
};

TEST_F(EncoderTest, PackingVariants)
{
    // A count byte c up to 127 means c + 1 literal bytes follow; a higher one means the next byte
    // is repeated 257 - c times. So 200 zeros become 0x81 (128 times) and 0xB9 (72 times). With
    // {1, 2, 2, 3}, Plus writes one literal of four, 5 bytes, while Minus breaks it up for the
    // pair and needs 6. With m 1 a lone byte is a run of one, 257 - 1 = 256, which is 0 in a byte
    // and reads the same as a literal of one.
    const PackCase cases[] = {
        {"200 zero bytes, m 2", Bytes(200, 0), 2, {0x81, 0x00, 0xB9, 0x00}},
        {"Plus does not see a run inside its first literal", {1, 2, 2, 3}, 2, {0x03, 1, 2, 2, 3}},
        {"Minus starts the literal at the run in hand", {1, 2, 2, 3}, -2, {0x00, 1, 0xFF, 2, 0x00, 3}},
        {"fewer bytes than the minimum run", {7, 7}, 5, {0x01, 7, 7}},
        {"a literal stops at 127 bytes",
         [] {
             Bytes b;
             for (int i = 0; i < 130; ++i)
                 b.push_back(static_cast<std::uint8_t>(i));
             return b;
         }(),
         2,
         [] {
             Bytes b{126};
             for (int i = 0; i < 127; ++i)
                 b.push_back(static_cast<std::uint8_t>(i));
             b.push_back(2);
             for (int i = 127; i < 130; ++i)
                 b.push_back(static_cast<std::uint8_t>(i));
             return b;
         }()},
        {"m 1 doubles lone bytes", Repeat({1, 2}, 2), 1, {0, 1, 0, 2, 0, 1, 0, 2}},
    };
    for (const PackCase& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        Make(c.rle);
        const auto n = static_cast<std::int32_t>(c.in.size());
        // The estimate only counts and leaves the fill alone, so it can come before EncodeRaster,
        // which has to return the same size.
        EXPECT_EQ(enc_->EstimateRunLength(c.in.data(), n), static_cast<std::int64_t>(c.packed.size()));
        ASSERT_EQ(enc_->EncodeRaster(c.in.data(), n), static_cast<std::int32_t>(c.packed.size()));
        // The header announces the packed size before the data goes out. SendRasterDataMulti with
        // a null pointer then sends what EncodeRaster gathered, as one chunk, which is why the
        // last chunk alone is compared.
        ASSERT_EQ(enc_->SendRasterHeadStm(0, 1, n, static_cast<std::int32_t>(c.packed.size()), 1, true, 1, 1),
                  0);
        ASSERT_EQ(enc_->SendRasterDataMulti(nullptr), 0);
        EXPECT_EQ(rec_.chunks.back().bytes, c.packed);
        // Unpacking the expected bytes checks the table itself: a wrong entry that the packer
        // happened to match would not give the input back.
        Bytes back;
        EXPECT_TRUE(UnpackBits(c.packed, c.in.size(), back));
        EXPECT_EQ(back, c.in);
    }
}

TEST_F(EncoderTest, PackingCanGrowTheDataAndNeverWritesPastItsBuffer)
{
    // The growth that the one-count-byte-per-128 bound misses.
    Make(1, 300, 1);
    // No two neighbours are equal, so with m 1 each of the 300 bytes takes a count byte of its own
    // and the line doubles to 600.
    const Bytes lone = Repeat({1, 2}, 150);
    EXPECT_EQ(enc_->EstimateRunLength(lone.data(), 300), 600);
    EXPECT_EQ(enc_->EncodeRaster(lone.data(), 300), -1);
    TearDown();
    Make(-2, 300, 1);
    // Minus turns each group of three bytes into four, FF 61 00 62, so 300 bytes become 400. That
    // is more than a buffer made for 300 can take, and EncodeRaster returns -1.
    const Bytes pairs = Repeat({0x61, 0x61, 0x62}, 100);
    EXPECT_EQ(enc_->EstimateRunLength(pairs.data(), 300), 400);
    EXPECT_EQ(enc_->EncodeRaster(pairs.data(), 300), -1);
    // Exactly full still fits.
    TearDown();
    Make(-2, 400, 1);
    EXPECT_EQ(enc_->EncodeRaster(pairs.data(), 300), 400);
}

TEST_F(EncoderTest, ZeroRunsPackLikeZeroBytesAndEstimatesMatchPackedSize)
{
    std::mt19937 rng(7);
    // Both variants at both ends of the range. With m 127 a line of 4 zeros is too short for a run
    // and becomes a literal of 5 bytes, so EncodeNullRaster cannot simply count runs of zeros; it
    // has to follow the same rule as EncodeRaster.
    for (std::int8_t rle : {1, 2, 5, -1, -2, -5, 127, -127}) {
        TearDown();
        Make(rle, 2000, 1);
        for (int n : {1, 2, 4, 127, 128, 129, 255, 300}) {
            const Bytes zeros(static_cast<std::size_t>(n), 0);
            const std::int64_t expect = enc_->EstimateRunLength(zeros.data(), n);
            EXPECT_EQ(enc_->EncodeNullRaster(n), expect) << int{rle} << " " << n;
            EXPECT_EQ(enc_->EncodeRaster(zeros.data(), n), expect);
            enc_->SendRasterDataMulti(nullptr); // resets the fill
        }
        for (int round = 0; round < 50; ++round) {
            Bytes in(1 + rng() % 700);
            // About a third of the bytes are random and the rest are 0x00 or 0x55, so short runs
            // and literals mix in one line. The fixed seed gives the same lines on every run.
            for (auto& b : in)
                b = static_cast<std::uint8_t>(rng() % 3 == 0 ? rng() : 0x55 * (rng() % 2));
            const auto n = static_cast<std::int32_t>(in.size());
            const std::int64_t est = enc_->EstimateRunLength(in.data(), n);
            // PackRun takes m without its sign and the variant as a separate flag. A null output
            // makes it count only, and that count sizes the buffer for the real call.
            const std::int64_t packed = wl::PackRun(in.data(), n, rle > 0 ? rle : -rle, rle > 0, nullptr, 0);
            EXPECT_EQ(est, packed);
            Bytes buf(static_cast<std::size_t>(est));
            ASSERT_EQ(wl::PackRun(in.data(), n, rle > 0 ? rle : -rle, rle > 0, buf.data(), buf.size()), est);
            Bytes back;
            ASSERT_TRUE(UnpackBits(buf, in.size(), back));
            EXPECT_EQ(back, in);
            if (est > 0) {
                // One byte less than needed has to give -1, not a cut-off result.
                EXPECT_EQ(
                    wl::PackRun(in.data(), n, rle > 0 ? rle : -rle, rle > 0, buf.data(), buf.size() - 1), -1);
            }
        }
    }
}

TEST_F(EncoderTest, PackingIntoTheBufferStopsAtTheLimit)
{
    Make(2, 2000, 1);
    Bytes line;
    // The first 200 bytes step by 7 modulo 256, so no neighbours are equal; the last 100 are one
    // run. The line therefore needs both literals and runs.
    for (int i = 0; i < 300; ++i)
        line.push_back(static_cast<std::uint8_t>(i < 200 ? i * 7 + 1 : 0x40));
    // The expected size comes from the reference packer, so a fault shared by the encoder's
    // estimate and its packing would still show.
    const auto packed = static_cast<std::int32_t>(ReferencePackRun(line.data(), 300, 2, true, nullptr, 0));
    const std::int32_t zeros = 2 * (300 / 128) + 2; // two runs of 128 and one of 44
    // The last argument limits the bytes this one line may take, although the buffer itself has
    // plenty of room here. An empty line needs none and succeeds with a limit of 0, where a line
    // with data gets -1.
    EXPECT_EQ(enc_->EncodeRaster(line.data(), 300, packed - 1), -1);
    EXPECT_EQ(enc_->EncodeNullRaster(300, zeros - 1), -1);
    EXPECT_EQ(enc_->EncodeRaster(line.data(), 300, 0), -1);
    EXPECT_EQ(enc_->EncodeRaster(line.data(), 0, 0), 0);
    EXPECT_EQ(enc_->EncodeRaster(line.data(), 300, packed), packed);
    EXPECT_EQ(enc_->EncodeNullRaster(300, zeros), zeros);
    // A line that does not fit leaves the fill where it was; dropping the packed lines empties it.
    EXPECT_EQ(enc_->EncodeRaster(line.data(), 300, packed - 1), -1);
    // Announces both lines that were accepted. Had a refused call left bytes behind, the chunk
    // sent next would differ from the two packed lines put together in want.
    ASSERT_EQ(enc_->SendRasterHeadStm(0, 1, 300, packed + zeros, 2, true, 1, 1), 0);
    ASSERT_EQ(enc_->SendRasterDataMulti(nullptr), 0);
    Bytes want(static_cast<std::size_t>(packed));
    ReferencePackRun(line.data(), 300, 2, true, want.data(), want.size());
    // The 300 zeros as 128 + 128 + 44: the last count byte is 257 - 44 = 213, or 0xD5.
    want.insert(want.end(), {0x81, 0x00, 0x81, 0x00, 0xD5, 0x00});
    EXPECT_EQ(rec_.chunks.back().bytes, want);
    EXPECT_EQ(enc_->EncodeRaster(line.data(), 300, packed), packed);
    enc_->DropPacked();
    EXPECT_EQ(enc_->EncodeNullRaster(300, zeros), zeros);
    ASSERT_EQ(enc_->SendRasterHeadStm(0, 1, 300, zeros, 1, true, 1, 1), 0);
    ASSERT_EQ(enc_->SendRasterDataMulti(nullptr), 0);
    // Only the zero line may be left after DropPacked. Its bytes are the last six of want.
    EXPECT_EQ(rec_.chunks.back().bytes, Bytes(want.end() - zeros, want.end()));
}

// Lines for the packer: all equal, all different, a literal of x bytes then a run of y bytes (around
// the 127-byte literal and 128-byte run limits), short runs of every length up to 9, and random
// lines of dither-like, two-valued and full bytes.
std::vector<std::pair<std::string, Bytes>> PackerLines()
{
    std::vector<std::pair<std::string, Bytes>> lines;
    // Neighbours always differ; never 0xEE, the run byte.
    const auto distinct = [](int n) {
        Bytes b;
        // The values are 1 to 200, so 0xEE (238) cannot occur. A step of 37 modulo 200 is never 0,
        // so neighbours differ, though the pattern repeats after 200 bytes.
        for (int i = 0; i < n; ++i)
            b.push_back(static_cast<std::uint8_t>(i * 37 % 200 + 1));
        return b;
    };
    // Includes the empty line, lengths on both sides of 8, 16 and 32 bytes, and those around one
    // and two full runs of 128.
    const int widths[] = {0,  1,   2,   3,   7,   8,   9,   15,  16,  17,  31,
                          33, 126, 127, 128, 129, 130, 255, 256, 257, 300, 1001};
    for (int n : widths) {
        lines.emplace_back("all 0x00, " + std::to_string(n), Bytes(static_cast<std::size_t>(n), 0));
        lines.emplace_back("all 0xA5, " + std::to_string(n), Bytes(static_cast<std::size_t>(n), 0xA5));
        lines.emplace_back("all different, " + std::to_string(n), distinct(n));
    }
    for (int x : {0, 1, 2, 7, 8, 9, 125, 126, 127, 128, 129, 254, 255}) {
        for (int y : {1, 2, 3, 4, 8, 9, 127, 128, 129, 130, 255, 256, 257}) {
            Bytes b = distinct(x);
            b.insert(b.end(), static_cast<std::size_t>(y), 0xEE);
            // Begins with 1, which ends the 0xEE run, so its length is exactly y and the packer
            // has to start a literal again after it.
            const Bytes tail = distinct(3);
            b.insert(b.end(), tail.begin(), tail.end());
            lines.emplace_back("literal " + std::to_string(x) + ", run " + std::to_string(y), b);
        }
    }
    {
        Bytes b;
        // The value holds the length in its high half and the round in its low half, so touching
        // runs always differ, also from one round to the next (0x90, then 0x11).
        for (int round = 0; round < 3; ++round)
            for (int len = 1; len <= 9; ++len)
                b.insert(b.end(), static_cast<std::size_t>(len), static_cast<std::uint8_t>(len * 16 + round));
        lines.emplace_back("runs of 1 to 9", b);
    }
    std::mt19937 rng(31);
    for (int n : {64, 300, 1001, 4000}) {
        Bytes dither(static_cast<std::size_t>(n)), two(static_cast<std::size_t>(n)),
            full(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            // Three bytes in four are zero and the others have a single bit set, which gives many
            // short zero runs with lone bytes between them.
            dither[i] = rng() % 4 ? 0 : static_cast<std::uint8_t>(1u << (rng() % 8));
            two[i] = rng() % 2 ? 0x00 : 0xFF;
            full[i] = static_cast<std::uint8_t>(rng());
        }
        lines.emplace_back("dither, " + std::to_string(n), dither);
        lines.emplace_back("two values, " + std::to_string(n), two);
        lines.emplace_back("random bytes, " + std::to_string(n), full);
    }
    return lines;
}

// The packer against the plain scalar form: every line at start offsets 0..7 (off the word width),
// ending at the end of its memory or followed by bytes that would continue its last run; counting,
// packing into exactly the room it needs, and refusing one byte less without writing past it.
TEST(PackRunKernel, MatchesTheScalarFormOverTheCaseTable)
{
    // An eight-bit parameter goes from -128 to 127, so m 128 exists for Minus only.
    const std::pair<int, bool> modes[] = {{1, true},  {2, true},   {3, true},  {5, true},    {8, true},
                                          {9, true},  {127, true}, {1, false}, {2, false},   {3, false},
                                          {5, false}, {8, false},  {9, false}, {127, false}, {128, false}};
    for (const auto& [name, line] : PackerLines()) {
        const auto n = static_cast<std::int32_t>(line.size());
        for (int offset = 0; offset < 8; ++offset) {
            for (int tail : {0, 16}) {
                // Reserved to the byte, so that a read past the line's end is one past its memory.
                Bytes memory;
                memory.reserve(static_cast<std::size_t>(offset) + line.size() +
                               static_cast<std::size_t>(tail));
                memory.assign(static_cast<std::size_t>(offset), 0x11);
                memory.insert(memory.end(), line.begin(), line.end());
                // The bytes after the line repeat its last one. A packer that looks past n would
                // lengthen the last run and give a different result. An empty line has no last
                // byte, so back() must not be called on it.
                memory.insert(memory.end(), static_cast<std::size_t>(tail),
                              line.empty() ? 0x11 : line.back());
                const std::uint8_t* in = memory.data() + offset;
                for (const auto& [m, plus] : modes) {
                    SCOPED_TRACE(name + ", offset " + std::to_string(offset) + ", tail " +
                                 std::to_string(tail) + ", m " + std::to_string(m) +
                                 (plus ? " plus" : " minus"));
                    const std::int64_t size = ReferencePackRun(in, n, m, plus, nullptr, 0);
                    Bytes want(static_cast<std::size_t>(size));
                    ASSERT_EQ(ReferencePackRun(in, n, m, plus, want.data(), want.size()), size);
                    ASSERT_EQ(wl::PackRun(in, n, m, plus, nullptr, 0), size);
                    // Eight marker bytes follow the exact room, so a write past the limit shows up
                    // even though it stays inside the vector.
                    Bytes got(static_cast<std::size_t>(size) + 8, 0x5A);
                    ASSERT_EQ(wl::PackRun(in, n, m, plus, got.data(), static_cast<std::size_t>(size)), size);
                    ASSERT_EQ(Bytes(got.begin(), got.begin() + size), want);
                    ASSERT_EQ(Bytes(got.begin() + size, got.end()), Bytes(8, 0x5A));
                    // An empty line packs to 0 bytes, and a room of -1 would turn into a huge
                    // unsigned limit.
                    if (size > 0) {
                        Bytes short1(static_cast<std::size_t>(size) + 8, 0x5A);
                        ASSERT_EQ(
                            wl::PackRun(in, n, m, plus, short1.data(), static_cast<std::size_t>(size - 1)),
                            -1);
                        // Nine markers: the one byte that was held back and the eight after it.
                        // What lies before them may be partly written on a refusal and is not
                        // checked.
                        ASSERT_EQ(Bytes(short1.begin() + size - 1, short1.end()), Bytes(9, 0x5A));
                    }
                    Bytes back;
                    ASSERT_TRUE(UnpackBits(want, line.size(), back));
                    ASSERT_EQ(back, line);
                }
            }
        }
    }
}

TEST_F(EncoderTest, NoPackingWithParameterZero)
{
    Make(0);
    const Bytes in(10, 0);
    // The largest 32-bit value, so the packed form never looks smaller than the raw line to code
    // that compares the two sizes.
    EXPECT_EQ(enc_->EstimateRunLength(in.data(), 10), 0x7FFFFFFF);
    EXPECT_EQ(enc_->EncodeRaster(in.data(), 10), -1);
    EXPECT_EQ(enc_->EncodeNullRaster(10), -1);
    EXPECT_FALSE(enc_->CheckCompress());
    // A packed header is announced as raw when packing is off.
    ASSERT_EQ(enc_->SendRasterHeadStm(0, 1, 10, 3, 1, true, 1, 0), 0);
    EXPECT_EQ(rec_.chunks.back().bytes[3], 0);
}

} // namespace

// The pass-weave forms over a kit-written model's command section.
namespace passweave {

// Owns a resource and an encoder made from it, and records what is sent. The table points at out
// and out points at rec, all inside the object, so it must not be copied or moved.
struct Encoder
{
    wltest::ModelProvider provider;
    wltest::Recorder rec;
    wl::RasterOutRecord out{&rec, wltest::Recorder::Out};
    QXF_COMMON table{};
    wl::RSC_INSTANCE_DEF* rsc = nullptr;
    wl::QxcEncoder* enc = nullptr;

    Encoder(const std::string& commandExtra, std::int32_t width, std::int16_t lines = 1)
    {
        wltest::ModelSpec m;
        m.commandExtra = commandExtra;
        provider.res = wltest::BuildModel(wltest::ModelJson(m));
        table = provider.Table();
        table.sendDataContext = &out;
        IRACS_IDENTIFIER id{0, 0};
        // EXPECT is used because an ASSERT returns from the function, which a constructor does not
        // allow. The constructor goes on after a failure, so enc can still be null afterwards.
        EXPECT_EQ(wl::RSC_Constructor(&rsc, &id, &table, 0), 0);
        EXPECT_EQ(wl::QxcEncoder::Create(&table, rsc, width, lines, &enc), 0);
    }
    ~Encoder()
    {
        // The encoder was created from rsc, so it goes first.
        wl::QxcEncoder::Destroy(enc);
        wl::RSC_Destructor(rsc);
    }
    std::vector<wltest::Bytes> Sent() const
    {
        std::vector<wltest::Bytes> sent;
        for (const wltest::Chunk& c : rec.chunks)
            sent.push_back(c.bytes);
        return sent;
    }
};

TEST(EncoderPassWeave, InitialisationSequence)
{
    Encoder e(R"(, "h_resolution": 1440, "print_method": 3, "dot_size": 17, "init_bytes": [9, 8])", 16);
    ASSERT_NE(e.enc, nullptr);
    // Sets the starting position, so the move in the sequence is 42 - 10 = 32 (0x20), not 42.
    e.enc->StartPage(10);
    ASSERT_EQ(e.enc->SendInitializeCommand(42, true), 0);
    const std::vector<wltest::Bytes> want = {
        {0x1B, 0x28, 0x44, 0x04, 0x00, 0xA0, 0x05, 0x02, 0x01}, // base 1440, v 720, h 1440
        {0x1B, 0x28, 0x6D, 0x01, 0x00, 0x03},
        {0x1B, 0x28, 0x66, 0x03, 0x00, 0x01},
        {0x09, 0x08},
        {0x1B, 0x28, 0x65, 0x02, 0x00, 0x00, 0x11},
        {0x1B, 0x28, 0x76, 0x04, 0x00, 0x20, 0x00, 0x00, 0x00}, // to 42 from 10
        {0x1B, 0x28, 0x64, 0x01, 0x00, 0x00},
    };
    EXPECT_EQ(e.Sent(), want);
    EXPECT_EQ(e.rec.chunks.back().flag, 1);
    EXPECT_EQ(e.enc->GetDotSize(), 17);
}

TEST(EncoderPassWeave, FailingSendsGiveTheirCodes)
{
    // The index is the send that fails, in the order of the sequence above. The model needs
    // init_bytes, or there would be no send 3 and the later ones would move up; the target 5
    // differs from the start 0, or the move would not be sent at all.
    const std::pair<int, std::int32_t> cases[] = {{0, 331}, {1, 332}, {2, 333}, {3, 334},
                                                  {4, 341}, {5, 335}, {6, 342}};
    for (const auto& [failAt, code] : cases) {
        Encoder e(R"(, "init_bytes": [1])", 16);
        e.enc->StartPage(0);
        e.rec.failAt = failAt;
        EXPECT_EQ(e.enc->SendInitializeCommand(5, true), code) << failAt;
    }
    Encoder e("", 16);
    e.rec.failAt = 0;
    // The selection goes out with the next pass's move.
    EXPECT_EQ(e.enc->SendColorMonoSelection(1), 0);
    // 343 is the selection's code, not the move's 335: the selection is sent first, and its
    // failure comes back from SendVPos.
    EXPECT_EQ(e.enc->SendVPos(5), 343);
    EXPECT_EQ(e.enc->SendRasterHead(2, 8, 4, false, nullptr), 337);
    // The width is checked before anything is sent, so this gives 318 although the recorder still
    // fails.
    EXPECT_EQ(e.enc->SendRasterHead(2, 0x8000, 4, false, nullptr), 318);
}

TEST(EncoderPassWeave, HeadersRemapAndLines)
{
    Encoder e(R"(, "rle_param": 2, "colour_remap": [[2, 7], [5, 6], [2, 9]])", 8);
    const std::uint8_t zero[8] = {};
    const std::uint8_t line[8] = {1, 1, 1, 1, 2, 3, 0, 0};
    ASSERT_EQ(e.enc->SendRasterHead(2, 8, 3, true, zero), 0);
    // Goes out at once as its own chunk. FD repeats 1 four times, 01 is a literal of two (2 and
    // 3), and FF repeats 0 twice.
    ASSERT_EQ(e.enc->SendRasterData(line, false), 0);
    ASSERT_EQ(e.enc->SendRasterData(zero, true), 0);
    ASSERT_EQ(e.enc->SendRasterHeadMulti(1, 4, 300, 1234, 8, false), 0);
    const std::vector<wltest::Bytes> want = {
        {0x1B, 0x69, 0x09, 0x01, 0x03, 0x08, 0x00, 0x03, 0x00}, // 2 remapped to 9 (the last match), bits 3
        {0xFD, 0x01, 0x01, 0x02, 0x03, 0xFF, 0x00},
        {0xF9, 0x00},
        {0x1B, 0x69, 0x04, 0x04, 0x03, 0x2C, 0x01, 0x08, 0x00, 0x01, 0xD2, 0x04, 0x00, 0x00},
    };
    EXPECT_EQ(e.Sent(), want);
}

// The colour/monochrome selection goes out before the next pass's move (or null pass), only where it
// changes what the passes print under: a switch made and undone before any pass sends nothing.
TEST(EncoderPassWeave, SelectionGoesOutWithTheNextPass)
{
    Encoder e("", 8);
    e.enc->StartPage(0);
    ASSERT_EQ(e.enc->SendColorMonoSelection(2), 0); // a page starts in colour
    ASSERT_EQ(e.enc->SendColorMonoSelection(1), 0);
    EXPECT_TRUE(e.Sent().empty());
    ASSERT_EQ(e.enc->SendVPos(10), 0);
    ASSERT_EQ(e.enc->SendColorMonoSelection(2), 0);
    ASSERT_EQ(e.enc->SendColorMonoSelection(1), 0);
    ASSERT_EQ(e.enc->SendVPos(20), 0);
    ASSERT_EQ(e.enc->SendColorMonoSelection(2), 0);
    ASSERT_EQ(e.enc->SendVPosZero(), 0);
    // The first move brings selection 1 with it. Switching to 2 and back before the second move
    // leaves nothing to send, so two plain moves of 10 follow each other. The last switch stays
    // and goes out before the null pass.
    const std::vector<wltest::Bytes> want = {
        {0x1B, 0x28, 0x4B, 0x02, 0x00, 0x00, 0x01},
        {0x1B, 0x28, 0x76, 0x04, 0x00, 0x0A, 0x00, 0x00, 0x00},
        {0x1B, 0x28, 0x76, 0x04, 0x00, 0x0A, 0x00, 0x00, 0x00},
        {0x1B, 0x28, 0x4B, 0x02, 0x00, 0x00, 0x02},
        {0x1B, 0x28, 0x76, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00},
    };
    EXPECT_EQ(e.Sent(), want);
}

// Packing with a minimum run of 1 writes a lone byte as two: a line of alternating bytes doubles, and
// the buffers hold it.
TEST(EncoderPassWeave, WorstCaseLinesFit)
{
    constexpr std::int32_t kWidth = 301;
    Encoder e(R"(, "rle_param": 1)", kWidth, 3);
    std::vector<std::uint8_t> line(kWidth);
    for (std::int32_t i = 0; i < kWidth; ++i)
        line[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i & 1 ? 0x55 : 0xAA);
    ASSERT_EQ(e.enc->EstimateRunLength(line.data(), kWidth), 2 * kWidth);
    // Three lines without a send between them, so the buffer has to hold 3 x 602 = 1806 bytes at
    // once.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(e.enc->EncodeRaster(line.data(), kWidth), 2 * kWidth);
    ASSERT_EQ(e.enc->SendRasterHead(1, kWidth, 1, true, line.data()), 0);
    ASSERT_EQ(e.enc->SendRasterData(line.data(), false), 0);
    // The header and one line: the three lines gathered above are not sent along with them.
    ASSERT_EQ(e.rec.chunks.size(), 2u);
    wltest::Bytes unpacked;
    ASSERT_TRUE(wltest::UnpackBits(e.rec.chunks[1].bytes, kWidth, unpacked));
    EXPECT_EQ(unpacked, wltest::Bytes(line.begin(), line.end()));
}

} // namespace passweave
