// Dither matrices given cell by cell, UBEC matrices and gray tables of any count: the bytes the kit
// writes, and what it refuses.
#include "ModelKit.h"
#include "ToneResourceWriter.h"

#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <string>

namespace {

// Parses the JSON and hands it to the writer as the node named "r", so every path in an error
// message starts with that letter. With an error pointer a refusal is an expected result and its
// text is kept; without one a refusal fails the test.
std::vector<unsigned char> Build(const std::string& json, std::string* error = nullptr)
{
    picojson::value v;
    EXPECT_EQ("", picojson::parse(v, json)) << json;
    try {
        return modelkit::BuildToneResource(modelkit::Node{&v, "r"});
    } catch (const modelkit::KitError& e) {
        if (error)
            *error = e.what();
        else
            ADD_FAILURE() << e.what();
    }
    // An empty vector stands for a refusal, which is what the refusing tests look for with
    // empty().
    return {};
}

// Joins f(0) to f(n - 1) with ", " and no brackets, so the caller can put more values before or
// after: n = 3 with f(i) = 2i gives "0, 2, 4", and n = 0 gives an empty string.
std::string List(int n, const std::function<int(int)>& f)
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += (i ? ", " : "") + std::to_string(f(i));
    return s;
}

// Reads four bytes, lowest first. The top byte is widened to unsigned before its shift, since a
// value of 0x80 or more would otherwise run into the sign bit of int. There is no bounds check, so
// callers look at the size first.
uint32_t U32(const std::vector<unsigned char>& b, size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
int U16(const std::vector<unsigned char>& b, size_t at)
{
    return b[at] | b[at + 1] << 8;
}

TEST(ToneDitherWriter, GivenThresholdsAreStoredRowAfterRow)
{
    // 29 is odd, so i * 29 modulo 64 meets each of 0..63 once: the thresholds are all different
    // and a swapped row or column shows. The largest is 63 * 63 = 3969.
    auto t = [](int i) { return (i * 29) % 64 * 63; };
    const std::vector<unsigned char> b =
        Build(R"({"id": 1, "kind": "dither", "bits": 16, "size": 8, "shift": 2, "thresholds": [)" +
              List(64, t) + "]}");
    // 28 bytes come before the matrix, then 64 cells of two bytes.
    ASSERT_EQ(28u + 128u, b.size());
    EXPECT_EQ(8, U16(b, 12));
    EXPECT_EQ(2, U16(b, 24));
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(t(i), U16(b, 28 + 2 * i)) << i;
}

// A UBEC matrix: per block, cell c holds the threshold of rank c and its own rank as its order, so
// that the matrix read through the orders gives back the thresholds.
TEST(ToneDitherWriter, UbecCellsHoldRankedThresholdsAndOrders)
{
    // One case for each accepted block shape. A shift that isn't 0 equals the block's size on its
    // axis, and no case shifts both ways.
    const struct
    {
        int w, h, bw, bh;
        const char* shift;
    } cases[] = {{16, 8, 4, 4, "[4, 0]"}, {8, 8, 4, 2, "[0, 2]"}, {8, 4, 2, 4, "[0, 0]"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bw) + " x " + std::to_string(c.bh));
        // 37 has no common factor with 128, 64 or 32 cells, so each rank comes up once. Scaling to
        // 4000 keeps neighbours at least 31 apart, so the extra 1 at i = 3 moves a value off the
        // even spacing without changing the order. For 128 cells, i = 3 gives rank 116, then 3625
        // + 1 = 3626.
        auto t = [&](int i) { return ((i * 37 + 5) % (c.w * c.h)) * 4000 / (c.w * c.h) + (i == 3 ? 1 : 0); };
        std::string json = R"({"id": 1, "kind": "dither_ubec", "width": )" + std::to_string(c.w) +
                           R"(, "height": )" + std::to_string(c.h) + R"(, "block": [)" +
                           std::to_string(c.bw) + ", " + std::to_string(c.bh) + R"(], "shift": )" + c.shift +
                           R"(, "thresholds": [)" + List(c.w * c.h, t) + "]}";
        const std::vector<unsigned char> b = Build(json);
        const int cells = c.bw * c.bh, blocks = c.w * c.h / cells;
        ASSERT_EQ(72u + 2u * c.w * c.h, b.size());
        EXPECT_EQ(std::vector<unsigned char>({0xE7, 0xCB, 0x0D, 0x1E}),
                  std::vector<unsigned char>(b.begin() + 4, b.begin() + 8));
        EXPECT_EQ(2u, U32(b, 8));
        // The offset of the cells counts from the start of the resource: 72 bytes plus the value
        // at 68.
        EXPECT_EQ(U32(b, 68) + 72, U32(b, 12));
        EXPECT_EQ(static_cast<uint32_t>(cells), U32(b, 16));
        EXPECT_EQ(static_cast<uint32_t>(c.bw), U32(b, 20));
        EXPECT_EQ(static_cast<uint32_t>(c.bh), U32(b, 24));
        EXPECT_EQ(static_cast<uint32_t>(blocks), U32(b, 28));
        EXPECT_EQ(static_cast<uint32_t>(c.w), U32(b, 32));
        EXPECT_EQ(static_cast<uint32_t>(c.h), U32(b, 36));
        EXPECT_EQ(4080u, U32(b, 40));
        EXPECT_EQ(0u, U32(b, 60));
        const size_t data = U32(b, 12);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                // Blocks are numbered row after row, and so are the cells inside one. In the 16 x
                // 8 matrix with 4 x 4 blocks, x = 6, y = 5 is cell 2 + 4 * 1 = 6 of block 4 * 1 +
                // 1 = 5.
                const int block = (c.w / c.bw) * (y / c.bh) + x / c.bw, cell = x % c.bw + c.bw * (y % c.bh);
                const int v = U16(b, data + 2 * (block * cells + cell));
                // The top four bits hold the order and the low twelve the threshold: 0x3ABC is
                // order 3, threshold 0xABC.
                const int order = v >> 12;
                // The order becomes an index in the next read, and four bits can hold 15 while two
                // of the shapes have just 8 cells, so a bad one must end the test here.
                ASSERT_LT(order, cells);
                EXPECT_EQ(t(y * c.w + x), U16(b, data + 2 * (block * cells + order)) & 0xFFF)
                    << x << ", " << y;
            }
        // Thresholds rise with the rank inside every block.
        for (int block = 0; block < blocks; ++block)
            for (int k = 1; k < cells; ++k)
                EXPECT_LT(U16(b, data + 2 * (block * cells + k - 1)) & 0xFFF,
                          U16(b, data + 2 * (block * cells + k)) & 0xFFF);
    }
    // Without thresholds a square matrix takes the row-pair ranks: every rank once.
    const std::vector<unsigned char> g =
        Build(R"({"id": 2, "kind": "dither_ubec", "width": 16, "height": 16, "block": [4, 4]})");
    ASSERT_EQ(72u + 512u, g.size());
    std::vector<int> seen(256, 0);
    for (int i = 0; i < 256; ++i)
        ++seen[((U16(g, 72 + 2 * i) & 0xFFF) * 256 + 4079) / 4080];
    EXPECT_EQ(std::vector<int>(256, 1), seen);
}

TEST(ToneDitherWriter, RefusesWhatTheEngineRefuses)
{
    // Starts with a comma and leaves the description's brace open, so it can follow the last
    // field. The values are 0 to n - 1.
    auto thresholds = [](int n) {
        return std::string(R"(, "thresholds": [)") + List(n, [](int i) { return i; }) + "]";
    };
    // Each description breaks one rule and keeps the others, so the message shows which check
    // spoke. The 10 x 8 matrix brings its full 80 thresholds, leaving the width as the fault. The
    // list that starts with 4080 has 64 entries, so the value is refused and not the count. The 8
    // x 4 matrix has no thresholds, and made-up ranks need a square.
    const struct
    {
        std::string json, message;
    } cases[] = {
        {R"({"id": 1, "kind": "dither_ubec", "width": 12, "height": 12, "block": [3, 4]})",
         "4 x 4, 4 x 2 or 2 x 4"},
        {R"({"id": 1, "kind": "dither_ubec", "width": 8, "height": 8, "block": [8, 1]})", "r.block[0]"},
        {R"({"id": 1, "kind": "dither_ubec", "width": 8, "height": 8, "block": [2, 2]})",
         "4 x 4, 4 x 2 or 2 x 4"},
        {R"({"id": 1, "kind": "dither_ubec", "width": 10, "height": 8, "block": [4, 4])" + thresholds(80) +
             "}",
         "multiples of the block"},
        {R"({"id": 1, "kind": "dither_ubec", "width": 8, "height": 8, "block": [4, 4], "shift": [4, 4]})",
         "only one of the shifts"},
        {R"({"id": 1, "kind": "dither_ubec", "width": 8, "height": 8, "block": [4, 4], "shift": [2, 0]})",
         "multiples of the block size"},
        {R"({"id": 1, "kind": "dither_ubec", "width": 8, "height": 8, "block": [4, 4])" + thresholds(63) +
             "}",
         "needs 64 thresholds"},
        {R"({"id": 1, "kind": "dither_ubec", "width": 8, "height": 4, "block": [4, 4]})", "must be square"},
        {R"({"id": 1, "kind": "dither_ubec", "width": 8, "height": 8, "block": [4, 4], "thresholds": [4080, )" +
             List(63, [](int) { return 0; }) + "]}",
         "r.thresholds[0]"},
        {R"({"id": 1, "kind": "dither", "bits": 16, "size": 4, "shift": 0)" + thresholds(15) + "}",
         "needs 16 thresholds"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_TRUE(Build(c.json, &error).empty()) << c.json;
        EXPECT_NE(std::string::npos, error.find(c.message)) << error;
    }
}

// A gray table beyond the engine's 64 points is written only when asked for ("unchecked"), with its
// count byte, positions and 16-bit values for every point.
TEST(ToneDitherWriter, GrayTableBeyondSixtyFourPointsOnlyUnchecked)
{
    // Ends just after "gray": so that each use adds its own gray object and closes both braces.
    const std::string lut =
        R"({"id": 1, "kind": "lut", "ink_set": 1, "dim": 3, "grid": 5, "cdbg": [2200, 1800],
        "mdbg": [2200, 1800], "gama": 220, "gray": )";
    std::string error;
    EXPECT_TRUE(Build(lut + R"({"grid": 65}})", &error).empty());
    EXPECT_NE(std::string::npos, error.find("r.gray.grid")) << error;
    // The engine's limit, the first count beyond it and the largest that fits the count byte.
    for (int grid : {64, 65, 255}) {
        const std::vector<unsigned char> b =
            Build(lut + R"({"grid": )" + std::to_string(grid) + R"(, "unchecked": 1}})");
        ASSERT_FALSE(b.empty());
        size_t at = 0;
        // The directory has its entry count at 20 and eight-byte entries from 24: a four-letter
        // tag, then the offset. Entry 2 has its tag at 40 and its offset at 44. An offset of 0
        // means not found yet.
        for (uint32_t i = 0; i < U32(b, 20) && !at; ++i)
            if (std::string(b.begin() + 24 + 8 * i, b.begin() + 28 + 8 * i) == "egry")
                at = U32(b, 28 + 8 * i);
        ASSERT_NE(0u, at);
        EXPECT_EQ("egry", std::string(b.begin() + at, b.begin() + at + 4));
        EXPECT_EQ(grid, b[at + 7]);
        const size_t pos = at + 14 + 4; // after the four ink codes
        EXPECT_EQ(0, b[pos]);
        EXPECT_EQ(255, b[pos + grid - 1]);
        // After the positions come four 16-bit values per point, one for each ink: 65 points need
        // 65 + 520 bytes. This is a lower bound, as other sections may follow.
        ASSERT_GE(b.size(), pos + grid + 2u * 4 * grid);
    }
}

} // namespace
