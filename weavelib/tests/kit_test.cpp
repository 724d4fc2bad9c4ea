// The model kit's weave resources through the library: compressed model resources decode to what the
// kit was given, and the sample model's weave resource runs a page.
#include "Irac.h"
#include "Platform.h"
#include "WeaveCompressor.h"
#include "WeaveJob.h"

#include <random>

namespace {

using namespace wltest;

Bytes RoundTrip(const Bytes& plain)
{
    const Bytes stored = modelkit::CompressWeaveResource(plain);
    std::uint32_t size = 0;
    EXPECT_EQ(IRAC_GetResourceDataSize(stored.data(), static_cast<std::uint32_t>(stored.size()), &size), 0);
    Bytes out(size, 0xEE);
    QXF_COMMON table{};
    wl::FillPlatformTable(table);
    const IRACS_DECOMPRESS_INFO info = wl::DecompressInfo(table);
    EXPECT_EQ(IRAC_DecompressResource(stored.data(), static_cast<std::uint32_t>(stored.size()), out.data(),
                                      size, nullptr, &info),
              0);
    return out;
}

// A plain model resource: its header carries the data size in the stored order.
Bytes Plain(const Bytes& data)
{
    const auto d = static_cast<std::uint32_t>(data.size() + 3);
    Bytes b{3,
            0,
            4,
            0,
            0,
            static_cast<std::uint8_t>(d >> 16),
            static_cast<std::uint8_t>(d),
            static_cast<std::uint8_t>(d >> 24),
            static_cast<std::uint8_t>(d >> 8),
            0xAB,
            0xB0,
            0xA0};
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

TEST(WeaveKitResources, CompressedModelResourcesRoundTrip)
{
    std::mt19937 rng(11);
    std::vector<Bytes> inputs;
    inputs.push_back(Plain({}));
    inputs.push_back(Plain(Bytes(5000, 0x42))); // long overlapping matches
    Bytes text;
    for (int i = 0; i < 30000; ++i) // matches, classes repeated, several rebuilds
        text.push_back(static_cast<std::uint8_t>("weave band table "[i % 17] + (i / 1000) % 3));
    inputs.push_back(Plain(text));
    Bytes noise(20000);
    for (auto& b : noise) // mostly literals: rebuilds after 1096 and 3704 more
        b = static_cast<std::uint8_t>(rng() % 7 == 0 ? rng() : rng() % 16);
    inputs.push_back(Plain(noise));
    Bytes far(40000);
    for (std::size_t i = 0; i < far.size(); ++i) // distances near the window's end
        far[i] = static_cast<std::uint8_t>(i < 16380 ? rng() : far[i - 16380]);
    inputs.push_back(Plain(far));
    for (const Bytes& plain : inputs) {
        EXPECT_EQ(RoundTrip(plain), plain) << plain.size();
    }
}

TEST(WeaveKitResources, SampleWeaveResourceRunsAPage)
{
    const std::string sample = std::string(LW_MODULE_DIR) + "03R/QXRN_WLR_03R.tdf";
    JobSetup s;
    s.inks = {1, 2, 3, 0}; // the tone engine's codes of C, M, Y and K
    s.widthDots = 64;
    s.heightLines = 130;
    WeaveJob job(s);
    job.params.Text(0x10A, sample);
    job.written = true;
    ASSERT_EQ(job.Initialize(), 0);
    std::vector<std::vector<Bytes>> planes(4, std::vector<Bytes>(130, Bytes(8, 0)));
    planes[3][100] = Bytes{0, 0, 0xF0, 0, 0, 0, 0, 0};
    ASSERT_EQ(job.Band(planes, 0, 130), 0);
    ASSERT_EQ(job.EndPage(), 0);
    const Page page = ReadRaster(job.out.chunks, 1);
    // K on layer 0 is printer colour 0.
    EXPECT_EQ(page.at(0).at(100), (Bytes{0, 0, 0xF0}));
    // White under colour: five inks on two layers.
    WeaveJob white(s);
    white.params.Text(0x10A, sample);
    white.written = true;
    white.setup.inks = {1, 2, 3, 0, 16};
    white.params.Int(0x317, 2);
    white.base.out_group_info_num = 2;
    white.init.inkNum = 5;
    white.init.ht_inkCode = white.setup.inks.data();
    EXPECT_EQ(white.Initialize(), 0);
}

} // namespace
