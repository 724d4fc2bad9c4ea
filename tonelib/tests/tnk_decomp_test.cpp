// Compressed resource form, resource cache and the LUT blob, on fixed bytes and on the kit's resources.
#include "ToneModel.h"

#include "tnk/TnkResource.h"

using namespace tnktest;

namespace {

std::vector<uint8_t> Packed(const uint8_t (&sig)[8], uint32_t p, uint32_t n, std::vector<uint8_t> stream)
{
    Bytes b;
    b.b.assign(sig, sig + 8);
    b.u32(p).u32(n);
    b.b.insert(b.b.end(), stream.begin(), stream.end());
    return b.b;
}

class Decomp : public MemFixture
{
protected:
    void SetUp() override
    {
        MemFixture::SetUp();
        ASSERT_EQ(0, TNKDeCompNew(&state, mgr));
    }
    int Run(const std::vector<uint8_t>& in, std::vector<uint8_t>* out = nullptr)
    {
        const uint8_t* bytes = nullptr;
        uint32_t size = 0;
        int rc = TNKDeComp(state, in.data(), static_cast<uint32_t>(in.size()), &bytes, &size, mgr);
        if (rc == 0 && out) {
            out->assign(bytes, bytes + size);
            if (bytes != in.data()) {
                EXPECT_EQ(size + TNK_RESOURCE_PAD, TNKGetMemSize(mgr, bytes));
                for (uint32_t i = 0; i < TNK_RESOURCE_PAD; ++i)
                    EXPECT_EQ(0, bytes[size + i]);
            }
        }
        return rc;
    }
    DecompCommonInfo* state = nullptr;
};

// One match into the zero window: symbol 261 (previous distance 1, length class 4, 3 extra bits 0)
// has the 9-bit code 101111101 while all counts are 1.
TEST_F(Decomp, MatchIntoZeroWindowGolden)
{
    std::vector<uint8_t> out;
    ASSERT_EQ(0, Run(Packed(TNK_SIG_COMPRESSED, 6, 10, {0xBE, 0x80}), &out));
    EXPECT_EQ(std::vector<uint8_t>(10, 0), out);
    // The 8-bit codes of symbols 0-119 equal their value: "A" is the byte 0x41.
    ASSERT_EQ(0, Run(Packed(TNK_SIG_COMPRESSED, 5, 1, {0x41}), &out));
    EXPECT_EQ(std::vector<uint8_t>{'A'}, out);
}

TEST_F(Decomp, UncompressedAndEmptyForms)
{
    std::vector<uint8_t> plain = {1, 2, 3};
    std::vector<uint8_t> out;
    EXPECT_EQ(0, Run(plain, &out));
    EXPECT_EQ(plain, out);
    // N = 0: a 24-byte zero block; as a LUT blob it lacks "QX".
    ASSERT_EQ(0, Run(Packed(TNK_SIG_COMPRESSED, 4, 0, {}), &out));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(-300, Run(Packed(TNK_SIG_LUT_BLOB, 4, 0, {})));
}

TEST_F(Decomp, RefusedHeadersAndStreams)
{
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
        int rc;
    } cases[] = {
        {"P below 4", Packed(TNK_SIG_COMPRESSED, 3, 10, {0xBE, 0x80}), -200},
        {"P beyond the resource", Packed(TNK_SIG_COMPRESSED, 7, 10, {0xBE, 0x80}), -200},
        {"P wraps with 12", Packed(TNK_SIG_COMPRESSED, 0xFFFFFFF8u, 10, {0xBE, 0x80}), -200},
        {"N above 64 MiB", Packed(TNK_SIG_COMPRESSED, 6, (64u << 20) + 1, {0xBE, 0x80}), -200},
        {"N of 4 GiB - 1", Packed(TNK_SIG_COMPRESSED, 6, 0xFFFFFFFFu, {0xBE, 0x80}), -200},
        // Every symbol takes a bit and gives at most 257 bytes: two stream bytes give at most 4112.
        {"N beyond what the stream holds", Packed(TNK_SIG_COMPRESSED, 6, 2 * 8 * 257 + 1, {0x00, 0x00}),
         -200},
        {"N of 16 MiB from two bytes", Packed(TNK_SIG_COMPRESSED, 6, 16u << 20, {0x00, 0x00}), -200},
        {"header cut", std::vector<uint8_t>(TNK_SIG_COMPRESSED, TNK_SIG_COMPRESSED + 8), -200},
        // Symbol 256 has the 9-bit code 240 + 136 = 376 = 101111000.
        {"stop symbol first", Packed(TNK_SIG_COMPRESSED, 6, 10, {0xBC, 0x00}), -200},
        // N equal to P - 12 is taken for a failure (the kit pads its streams so that it never is).
        {"N equal to P - 12", Packed(TNK_SIG_COMPRESSED, 13, 1, {0x41, 0, 0, 0, 0, 0, 0, 0, 0}), -200},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.rc, Run(c.bytes)) << c.what;
    EXPECT_EQ(-200, TNKDeComp(nullptr, cases[0].bytes.data(), 20, nullptr, nullptr, mgr));
}

TEST_F(Decomp, ShortStreamIsPaddedWithZeroBits)
{
    // Ten literal zero bytes need ten 8-bit codes 00000000; a stream of two bytes is padded.
    std::vector<uint8_t> out;
    ASSERT_EQ(0, Run(Packed(TNK_SIG_COMPRESSED, 6, 10, {0x00, 0x00}), &out));
    EXPECT_EQ(std::vector<uint8_t>(10, 0), out);
    // As many bytes as two stream bytes can give.
    ASSERT_EQ(0, Run(Packed(TNK_SIG_COMPRESSED, 6, 2 * 8 * 257, {0x00, 0x00}), &out));
    EXPECT_EQ(std::vector<uint8_t>(2 * 8 * 257, 0), out);
}

TEST_F(Decomp, DecompressDirect)
{
    std::vector<uint8_t> in = {10, 0, 0, 0, 0xBE, 0x80};
    uint8_t out[10];
    EXPECT_EQ(10u, TNKDecompress(in.data(), 6, out, 10, state));
    EXPECT_EQ(0u, TNKDecompress(in.data(), 3, out, 10, state));
    std::vector<uint8_t> empty = {0, 0, 0, 0};
    EXPECT_EQ(4u, TNKDecompress(empty.data(), 4, out, 0, state));
}

// Every compressed resource of the sample model unpacks; the LUT blob arrives in node order.
TEST_F(Decomp, KitResourcesUnpack)
{
    for (int32_t id : {1, 2, 3, 5, 6, 20, 23, 41, 991}) {
        std::vector<uint8_t> raw = Stored(id);
        ASSERT_FALSE(raw.empty()) << id;
        std::vector<uint8_t> out;
        ASSERT_EQ(0, Run(raw, &out)) << id;
        EXPECT_EQ(Reader32(raw, 12), out.size()) << id;
    }
}

TEST_F(Decomp, LutBlobChecks)
{
    std::vector<uint8_t> lut = Unpacked(1);
    ASSERT_GT(lut.size(), 100u);
    EXPECT_EQ('Q', lut[0]);
    EXPECT_EQ(0, std::memcmp(lut.data() + 24, "clut", 4));
    // A blob whose "clut" entry points outside the data, or whose ink count is 0, is refused:
    // the kit's plain LUT 4 has the same layout, wrapped here as an uncompressed-stream blob.
    std::vector<uint8_t> plain = Unpacked(4);
    auto blobOf = [&](std::vector<uint8_t> data) {
        // Literal-only stream: with all counts 1, symbols 0-119 have 8-bit codes, 120-391 9-bit codes
        // starting at 240; the code changes after 1096 symbols, so keep the data short.
        std::vector<uint8_t> stream;
        uint32_t acc = 0;
        int bits = 0;
        for (uint8_t v : data) {
            uint32_t code = v < 120 ? v : 240 + (v - 120);
            int len = v < 120 ? 8 : 9;
            acc = (acc << len) | code;
            bits += len;
            while (bits >= 8) {
                stream.push_back(static_cast<uint8_t>(acc >> (bits - 8)));
                bits -= 8;
            }
        }
        if (bits)
            stream.push_back(static_cast<uint8_t>(acc << (8 - bits)));
        return Packed(TNK_SIG_LUT_BLOB, static_cast<uint32_t>(stream.size() + 4),
                      static_cast<uint32_t>(data.size()), stream);
    };
    std::vector<uint8_t> head(plain.begin(), plain.begin() + 100);
    std::vector<uint8_t> bad = head;
    bad[28] = 0xF0; // clut offset far outside
    EXPECT_EQ(-300, Run(blobOf(bad)));
    bad = head;
    bad[0] = 'X';
    EXPECT_EQ(-300, Run(blobOf(bad)));
    bad = head;
    bad[15] = '4';
    EXPECT_EQ(-300, Run(blobOf(bad)));
    // The node block of the first 100 bytes runs past the data.
    EXPECT_EQ(-300, Run(blobOf(head)));
    bad = head;
    const uint32_t clut = bad[28] | (bad[29] << 8);
    bad[clut + 5] = 0; // no inks
    EXPECT_EQ(-300, Run(blobOf(bad)));
}

// ---- Resource cache ----------------------------------------------------------------------------

struct Served
{
    std::map<int32_t, std::vector<uint8_t>> resources;
    std::map<int32_t, int> gets;
    int frees = 0;
    std::set<void*> out;
};

void* ServeGet(void* user, uint32_t* size, int32_t id, int32_t)
{
    auto* s = static_cast<Served*>(user);
    ++s->gets[id];
    auto it = s->resources.find(id);
    if (it == s->resources.end())
        return nullptr;
    auto* copy = static_cast<uint8_t*>(std::malloc(it->second.size() + 1));
    std::memcpy(copy, it->second.data(), it->second.size());
    *size = static_cast<uint32_t>(it->second.size());
    s->out.insert(copy);
    return copy;
}

void ServeFree(void* user, void* bytes)
{
    auto* s = static_cast<Served*>(user);
    ++s->frees;
    EXPECT_EQ(1u, s->out.erase(bytes)) << "freed a buffer not handed out";
    std::free(bytes);
}

using ResourceCache = MemFixture;

TEST_F(ResourceCache, OneFetchPerIdOneFreeEach)
{
    Served s;
    s.resources[7] = {1, 2, 3, 4};
    s.resources[8] = Packed(TNK_SIG_COMPRESSED, 6, 10, {0xBE, 0x80});
    s.resources[9] = Packed(TNK_SIG_COMPRESSED, 6, 10, {0xBC, 0x00}); // damaged
    _ResMgrInfo* m = TNKCreateResMgr(ServeGet, ServeFree, &s, Memcpy, mgr);
    ASSERT_NE(nullptr, m);
    uint32_t size = 0;
    const uint8_t* a = TNKGetResource(m, 7, 3, &size);
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(4u, size);
    EXPECT_EQ(28u, TNKGetMemSize(mgr, a));
    EXPECT_EQ(a, TNKGetResource(m, 7, 5)); // the kind plays no part in the cache
    const uint8_t* b = TNKGetResource(m, 8, 0, &size);
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(10u, size);
    EXPECT_EQ(nullptr, TNKGetResource(m, 9, 0));
    EXPECT_EQ(nullptr, TNKGetResource(m, 9, 0)); // a failure is not cached
    EXPECT_EQ(nullptr, TNKGetResource(m, 10, 0));
    EXPECT_EQ(1, s.gets[7]);
    EXPECT_EQ(1, s.gets[8]);
    EXPECT_EQ(2, s.gets[9]);
    EXPECT_EQ(4, s.frees); // 7, 8, and 9 twice; 10 was never handed out
    EXPECT_TRUE(s.out.empty());
    EXPECT_EQ(0, TNKDeleteResMgr(m));
    EXPECT_EQ(3203, TNKDeleteResMgr(nullptr));
    EXPECT_EQ(nullptr, TNKCreateResMgr(nullptr, ServeFree, &s, Memcpy, mgr));
    EXPECT_EQ(nullptr, TNKCreateResMgr(ServeGet, ServeFree, &s, Memcpy, nullptr));
}

} // namespace
