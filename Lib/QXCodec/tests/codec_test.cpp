// Code build and stream decoding of the compressed resource form.
#include "qxcodec/Codec.h"

#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes bits most significant first; the first code (all counts 1) gives symbols 0-119 eight bits equal
// to the symbol and 120-391 nine bits equal to symbol + 120.
class StreamWriter
{
public:
    void Bits(std::uint32_t value, int n)
    {
        for (int i = n - 1; i >= 0; --i) {
            if (used_ % 8 == 0)
                bytes_.push_back(0);
            if ((value >> i) & 1u)
                bytes_.back() |= static_cast<std::uint8_t>(0x80u >> (used_ % 8));
            ++used_;
        }
    }
    void FirstCodeSymbol(unsigned symbol)
    {
        if (symbol < 120)
            Bits(symbol, 8);
        else
            Bits(symbol + 120, 9);
    }
    // A match symbol of distance class d and length class q, then its extra bits.
    void Match(unsigned d, std::uint32_t dExtra, unsigned q, std::uint32_t qExtra)
    {
        FirstCodeSymbol(qxc::kFirstMatch + d * 9 + q);
        if (d > 1)
            Bits(dExtra, static_cast<int>(d - 1));
        if (q > 1)
            Bits(qExtra, static_cast<int>(q - 1));
    }
    const Bytes& bytes() const { return bytes_; }

private:
    Bytes bytes_;
    int used_ = 0;
};

struct Decoded
{
    qxc::DecodeResult result;
    Bytes out;
};

Decoded DecodeAll(const Bytes& src, std::size_t n)
{
    auto state = std::make_unique<qxc::DecodeState>();
    Decoded d{{}, Bytes(n, 0xEE)};
    d.result = qxc::Decode(*state, src.data(), src.size(), d.out.data(), n);
    return d;
}

std::unique_ptr<qxc::Code> Build(const std::vector<std::uint16_t>& counts)
{
    auto code = std::make_unique<qxc::Code>();
    qxc::BuildCode(counts.data(), *code);
    return code;
}

// Every code is complete (Kraft sum 1), at most 12 bits, and its table agrees with its lengths.
void ExpectWellFormed(const qxc::Code& code)
{
    std::uint64_t kraft = 0;
    std::vector<int> entries(qxc::kSymbols, 0);
    for (int s = 0; s < qxc::kSymbols; ++s) {
        ASSERT_GE(code.length[s], 1) << s;
        ASSERT_LE(code.length[s], 12) << s;
        kraft += 1u << (12 - code.length[s]);
    }
    EXPECT_EQ(kraft, 4096u);
    for (auto symbol : code.table)
        ++entries[symbol];
    for (int s = 0; s < qxc::kSymbols; ++s)
        EXPECT_EQ(entries[s], 1 << (12 - code.length[s])) << s;
}

TEST(QxCodecBuild, EqualCountsGiveEightBitsToTheFirst120Symbols)
{
    auto code = Build(std::vector<std::uint16_t>(qxc::kSymbols, 1));
    ExpectWellFormed(*code);
    for (int s = 0; s < qxc::kSymbols; ++s) {
        const int len = s < 120 ? 8 : 9;
        const int first = s < 120 ? s : s + 120;
        ASSERT_EQ(code->length[s], len) << s;
        EXPECT_EQ(code->table[first << (12 - len)], s);
    }
}

TEST(QxCodecBuild, LargerCountsNeverGetLongerCodes)
{
    std::vector<std::uint16_t> counts(qxc::kSymbols);
    for (int s = 0; s < qxc::kSymbols; ++s)
        counts[s] = static_cast<std::uint16_t>(1 + (s * 37) % 11);
    auto code = Build(counts);
    ExpectWellFormed(*code);
    for (int a = 0; a < qxc::kSymbols; ++a) {
        for (int b = 0; b < qxc::kSymbols; ++b) {
            if (counts[a] > counts[b]) {
                ASSERT_LE(code->length[a], code->length[b]) << a << " " << b;
            }
        }
    }
}

TEST(QxCodecBuild, DeepTreesAreLimitedToTwelveBits)
{
    // Doubling counts make a tree as deep as the counts allow; the limit must keep the code complete.
    std::vector<std::uint16_t> counts(qxc::kSymbols, 1);
    for (int s = 0; s < 15; ++s)
        counts[s] = static_cast<std::uint16_t>(1u << (15 - s));
    auto code = Build(counts);
    ExpectWellFormed(*code);
    EXPECT_EQ(code->length[0], 1);
}

TEST(QxCodecDecode, LiteralsOfTheFirstCode)
{
    // AB B0 A0 under the first code: 9-bit codes 291, 296, 280.
    auto d = DecodeAll({0x91, 0xCA, 0x23, 0x00}, 3);
    EXPECT_EQ(d.result.status, qxc::DecodeStatus::Ok);
    EXPECT_EQ(d.result.written, 3u);
    EXPECT_EQ(d.out, (Bytes{0xAB, 0xB0, 0xA0}));
}

TEST(QxCodecDecode, MatchesCopyOverlappingAndRepeatTheirClasses)
{
    StreamWriter w;
    for (unsigned c : {'a', 'b', 'c'})
        w.FirstCodeSymbol(c);
    w.Match(2, 0, 2, 1); // distance 2, value 3: copies 5 bytes "bcbcb"
    w.Match(0, 0, 1, 0); // previous distance 2, value 1: "cbc"
    w.Match(3, 3, 0, 0); // distance 7, previous value 1: "cbc"
    w.FirstCodeSymbol('z');
    auto d = DecodeAll(w.bytes(), 15);
    ASSERT_EQ(d.result.status, qxc::DecodeStatus::Ok);
    EXPECT_EQ(std::string(d.out.begin(), d.out.end()), "abcbcbcbcbccbcz");
}

TEST(QxCodecDecode, AMatchStopsAtTheEndOfTheDestination)
{
    StreamWriter w;
    w.FirstCodeSymbol('x');
    w.Match(1, 0, 8, 127); // distance 1, value 255: 257 bytes, only 9 due
    auto d = DecodeAll(w.bytes(), 10);
    EXPECT_EQ(d.result.written, 10u);
    EXPECT_EQ(d.out, Bytes(10, 'x'));
}

TEST(QxCodecDecode, LongestDistanceReachesBackAcrossTheWholeWindow)
{
    // Literals past the first rebuild are coded with the rebuilt code, so stay below 1096 symbols:
    // 1000 literals, then matches of distance 1000 and, after the window wrapped, 16383.
    StreamWriter w;
    Bytes expect;
    for (int i = 0; i < 1000; ++i) {
        w.FirstCodeSymbol(i % 100);
        expect.push_back(static_cast<std::uint8_t>(i % 100));
    }
    w.Match(10, 1000 - 512, 0, 0); // distance 1000, previous value 1: three bytes
    for (int i = 0; i < 3; ++i)
        expect.push_back(expect[expect.size() - 1000]);
    for (int i = 0; i < 60; ++i) { // 60 x 257 bytes of distance 1: the window wraps
        w.Match(1, 0, 8, 127);
        expect.insert(expect.end(), 257, expect.back());
    }
    w.Match(14, 8191, 0, 0); // distance 16383, previous value 255
    for (int i = 0; i < 257; ++i)
        expect.push_back(expect[expect.size() - 16383]);
    auto d = DecodeAll(w.bytes(), expect.size());
    EXPECT_EQ(d.out, expect);
}

TEST(QxCodecDecode, StopSymbolEndsEarly)
{
    StreamWriter w;
    w.FirstCodeSymbol('q');
    w.FirstCodeSymbol(qxc::kStopSymbol);
    auto d = DecodeAll(w.bytes(), 5);
    EXPECT_EQ(d.result.status, qxc::DecodeStatus::StopSymbol);
    EXPECT_EQ(d.result.written, 1u);
}

TEST(QxCodecDecode, ReadsZeroBitsPastTheEndOfTheSource)
{
    // An empty stream is all zero bits: symbol 0 under the first code.
    auto d = DecodeAll({}, 4);
    EXPECT_EQ(d.result.status, qxc::DecodeStatus::Ok);
    EXPECT_EQ(d.out, Bytes(4, 0));
}

TEST(QxCodecDecode, WindowStartsZeroed)
{
    StreamWriter w;
    w.Match(5, 0, 1, 0); // distance 16 before anything was written
    auto d = DecodeAll(w.bytes(), 3);
    EXPECT_EQ(d.out, Bytes(3, 0));
}

TEST(QxCodecDecode, CodeIsRebuiltAfter1096SymbolsThenEvery3704)
{
    // 1096 literals 'A' under the first code; then the code built from counts (1 + 1096 for 'A') applies.
    StreamWriter w;
    Bytes expect;
    for (int i = 0; i < 1096; ++i) {
        w.FirstCodeSymbol('A');
        expect.push_back('A');
    }
    std::vector<std::uint16_t> counts(qxc::kSymbols, 1);
    counts['A'] += 1096;
    auto second = Build(counts);
    auto emit = [&](const qxc::Code& code, unsigned symbol) {
        int len = code.length[symbol];
        std::uint32_t first = 0;
        while (code.table[first << (12 - len)] != symbol)
            ++first;
        w.Bits(first, len);
        expect.push_back(static_cast<std::uint8_t>(symbol));
    };
    for (int i = 0; i < 3704; ++i)
        emit(*second, 'B');
    std::vector<std::uint16_t> third(qxc::kSymbols, 1);
    third['B'] += 3704;
    auto thirdCode = Build(third);
    ASSERT_NE(second->length[std::size_t{'B'}], thirdCode->length[std::size_t{'B'}]);
    for (int i = 0; i < 10; ++i)
        emit(*thirdCode, 'B');
    auto d = DecodeAll(w.bytes(), expect.size());
    EXPECT_EQ(d.result.status, qxc::DecodeStatus::Ok);
    EXPECT_EQ(d.out, expect);
}

TEST(QxCodecDecode, StateIsResetForEveryStream)
{
    auto state = std::make_unique<qxc::DecodeState>();
    Bytes out(3);
    const Bytes src{0x91, 0xCA, 0x23, 0x00};
    for (int round = 0; round < 2; ++round) {
        auto r = qxc::Decode(*state, src.data(), src.size(), out.data(), out.size());
        EXPECT_EQ(r.written, 3u);
        EXPECT_EQ(out, (Bytes{0xAB, 0xB0, 0xA0}));
    }
}

} // namespace
