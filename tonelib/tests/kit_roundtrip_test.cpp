// The model kit's compressor against the engine's decoder: two separate implementations of one
// format must agree, across code rebuilds, the longest distance and length, and LUT blobs.
#include "TnkTestSupport.h"

#include "ToneCompressor.h"
#include "ToneResourceWriter.h"
#include "qxcodec/Codec.h"
#include "tnk/TnkResource.h"

#include <memory>

#include <random>

using namespace tnktest;

namespace {

class KitRoundTrip : public MemFixture
{
protected:
    void SetUp() override
    {
        MemFixture::SetUp();
        ASSERT_EQ(0, TNKDeCompNew(&state, mgr));
    }
    std::vector<uint8_t> Unpack(const std::vector<unsigned char>& packed, int* rc = nullptr)
    {
        const uint8_t* out = nullptr;
        uint32_t size = 0;
        int r = TNKDeComp(state, packed.data(), static_cast<uint32_t>(packed.size()), &out, &size, mgr);
        if (rc)
            *rc = r;
        return r == 0 ? std::vector<uint8_t>(out, out + size) : std::vector<uint8_t>{};
    }
    DecompCommonInfo* state = nullptr;
};

std::vector<uint8_t> Random(size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v)
        b = static_cast<uint8_t>(gen());
    return v;
}

TEST(KitCompressor, GoldenSingleLiteral)
{
    const std::vector<unsigned char> expected = {0x7A, 0xCF, 0x86, 0x5C, 0x7D, 0x90, 0x3C, 0xB9, 0x05,
                                                 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x41};
    EXPECT_EQ(expected, modelkit::CompressToneResource({'A'}));
}

TEST(KitCompressor, InitialCodeAndTieOrder)
{
    // All counts 1: the Shell sort keeps 0..391, so 0-119 get 8-bit codes equal to their value and
    // the rest 9-bit codes from 240 on.
    uint32_t counts[392];
    std::fill(std::begin(counts), std::end(counts), 1u);
    modelkit::ToneCode code;
    modelkit::BuildToneCode(counts, code);
    for (int s = 0; s < 392; ++s) {
        EXPECT_EQ(s < 120 ? 8 : 9, code.length[s]) << s;
        EXPECT_EQ(s < 120 ? s : 240 + (s - 120), code.code[s]) << s;
    }
}

// The kit's code build and the decoder's give every symbol the same code, ties included (the Shell
// sort's order of equal counts decides them).
TEST(KitCompressor, CodeBuildMatchesTheDecoder)
{
    std::mt19937 gen(7);
    for (int round = 0; round < 200; ++round) {
        uint32_t counts[392];
        uint16_t counts16[392];
        const unsigned spread = round < 100 ? 4 : 3000; // few distinct values: many ties
        for (int s = 0; s < 392; ++s)
            counts16[s] = static_cast<uint16_t>(counts[s] = 1 + gen() % spread);
        if (round % 7 == 0)
            counts16[round % 392] = static_cast<uint16_t>(counts[round % 392] = 3705); // deep trees
        modelkit::ToneCode kit;
        modelkit::BuildToneCode(counts, kit);
        auto lib = std::make_unique<qxc::Code>();
        qxc::BuildCode(counts16, *lib);
        for (int s = 0; s < 392; ++s) {
            ASSERT_EQ(lib->length[s], kit.length[s]) << "round " << round << " symbol " << s;
            ASSERT_EQ(s, lib->table[kit.code[s] << (12 - kit.length[s])])
                << "round " << round << " symbol " << s;
        }
    }
}

TEST_F(KitRoundTrip, LiteralsAcrossCodeRebuilds)
{
    // 12000 random bytes are about 12000 symbols: rebuilds after 1096, 4800 and 8504 symbols.
    std::vector<uint8_t> data = Random(12000, 1);
    EXPECT_EQ(data, Unpack(modelkit::CompressToneResource(data)));
    // Skewed data: rebuilt codes with long and short lengths, limited to 12 bits.
    std::vector<uint8_t> skew(40000);
    std::mt19937 gen(2);
    for (auto& b : skew)
        b = static_cast<uint8_t>(
            std::min<unsigned>(255, static_cast<unsigned>(std::exponential_distribution<>(0.05)(gen))));
    EXPECT_EQ(skew, Unpack(modelkit::CompressToneResource(skew)));
}

TEST_F(KitRoundTrip, LongestDistanceAndLength)
{
    // A random block repeated 16383 bytes later: every match reaches the window's far end.
    std::vector<uint8_t> block = Random(16383, 3);
    std::vector<uint8_t> data = block;
    data.insert(data.end(), block.begin(), block.end());
    std::vector<unsigned char> packed = modelkit::CompressToneResource(data);
    EXPECT_LT(packed.size(), data.size() * 3 / 4);
    EXPECT_EQ(data, Unpack(packed));
    // Long runs: matches of 257 bytes, the zero window before the data, and the end mid-match.
    std::vector<uint8_t> runs(5000, 0);
    runs.insert(runs.end(), 1000, 7);
    runs.push_back(9);
    packed = modelkit::CompressToneResource(runs);
    EXPECT_LT(packed.size(), 100u);
    EXPECT_EQ(runs, Unpack(packed));
}

TEST_F(KitRoundTrip, EdgeSizes)
{
    for (size_t n : {0u, 1u, 2u, 3u, 4u, 255u, 256u, 257u, 258u, 16384u, 16385u}) {
        std::vector<uint8_t> data = Random(n, static_cast<unsigned>(n));
        std::vector<unsigned char> packed = modelkit::CompressToneResource(data);
        // The kit never writes N = P - 12, which the engine would take for a failure.
        EXPECT_NE(Reader32(packed, 12), Reader32(packed, 8) - 12) << n;
        int rc = -1;
        EXPECT_EQ(data, Unpack(packed, &rc)) << n;
        EXPECT_EQ(0, rc) << n;
    }
}

TEST_F(KitRoundTrip, LutBlobComesBackInNodeOrder)
{
    size_t offset = 0, bytes = 0;
    std::vector<unsigned char> lut = modelkit::BuildLut4D(9, {1, 2, 3, 0}, &offset, &bytes);
    EXPECT_EQ(9u * 9 * 9 * 9 * 4, bytes);
    std::vector<unsigned char> blob = modelkit::CompressLutBlob(lut, offset, bytes, 4);
    EXPECT_EQ(0xBA, blob[7]);
    EXPECT_EQ(std::vector<uint8_t>(lut.begin(), lut.end()), Unpack(blob));
    EXPECT_EQ(std::vector<uint8_t>(lut.begin(), lut.end()), Unpack(modelkit::CompressToneResource(lut)));
}

} // namespace
