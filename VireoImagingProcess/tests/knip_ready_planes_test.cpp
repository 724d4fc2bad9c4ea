// Ready planes passed with the job ("srcPath"/"srcType" beside the colour image, or an ink-colour
// image alone) end to end: KNIP from a module copy prints them through the 03R bundle; the dots of
// each page are read back and mapped to design pixels, and the plane files beside "tmpPath" listed.
#include "KnipTest.h"
#include "PipelineFixtures.h"
#include "PrinterStream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

namespace {

using pipetest::Image;

// Printer colour codes of the sample model's inks.
constexpr int kK = 0, kM = 1, kC = 2, kY = 4, kW = 9;

// Design size; printed in modes 1 (colour) and 6 (white), both 720 x 720 dpi with 2-bit dots: each
// design pixel is 2 x 2 dots.
constexpr int kWidth = 16, kHeight = 8, kScale = 2, kBits = 2;

// "cols a-b": dots in every pixel of those columns over the design's full height, and nowhere else.
std::string Cols(int first, int last)
{
    return "cols " + std::to_string(first) + "-" + std::to_string(last);
}

// Per colour, where a page's dots lie in design pixels: "cols a-b" for a full-height stripe, else the
// pixels themselves. Lines count from the page's first dotted line.
std::map<int, std::string> Where(const std::map<int, std::map<int, lwtest::PrinterStream::Bytes>>& page)
{
    int top = INT32_MAX;
    for (const auto& colour : page)
        for (const auto& line : colour.second)
            for (unsigned char b : line.second)
                if (b)
                    top = std::min(top, line.first);
    std::map<int, std::string> where;
    for (const auto& colour : page) {
        std::set<std::pair<int, int>> cells; // (column, row)
        for (const auto& line : colour.second) {
            for (size_t byte = 0; byte < line.second.size(); ++byte) {
                for (int d = 0; d < 8 / kBits; ++d) {
                    if ((line.second[byte] >> (8 - kBits * (d + 1))) & ((1 << kBits) - 1)) {
                        const int dot = static_cast<int>(byte) * (8 / kBits) + d;
                        cells.insert({dot / kScale, (line.first - top) / kScale});
                    }
                }
            }
        }
        if (cells.empty())
            continue;
        const int first = cells.begin()->first, last = cells.rbegin()->first;
        std::set<std::pair<int, int>> stripe;
        for (int x = first; x <= last; ++x)
            for (int y = 0; y < kHeight; ++y)
                stripe.insert({x, y});
        if (cells == stripe) {
            where[colour.first] = Cols(first, last);
        } else {
            std::ostringstream text;
            for (const auto& c : cells)
                text << "(" << c.first << "," << c.second << ")";
            where[colour.first] = text.str();
        }
    }
    return where;
}

// An image of the design's size: columns [first, last] hold colour, the others zero bytes.
Image Stripe(int channels, int first, int last, std::vector<unsigned char> colour)
{
    Image image = pipetest::MakeImage(kWidth, kHeight, channels);
    for (int y = 0; y < kHeight; ++y)
        for (int x = first; x <= last; ++x)
            std::copy(colour.begin(), colour.end(), image.At(x, y));
    return image;
}

class KnipReadyPlanes : public KnipTest
{
protected:
    KnipReadyPlanes() : KnipTest({"KNIP", "03R"}) {}

    void SetUp() override
    {
        KnipTest::SetUp();
        if (HasFatalFailure())
            return;
        // Columns 0-3 transparent, 4-11 cyan (cyan ink alone), 12-15 pure white.
        Image design = Stripe(4, 4, 11, {0, 255, 255, 255});
        for (int y = 0; y < kHeight; ++y)
            for (int x = 12; x < kWidth; ++x)
                std::fill(design.At(x, y), design.At(x, y) + 4, 255);
        pipetest::WritePng(dir.File("design.png"), design, 360);
    }

    // The files a row's job made beside its "tmpPath" (r<n>.png): their suffixes.
    std::set<std::string> Planes(int row) const
    {
        const std::string prefix = "r" + std::to_string(row) + "_";
        std::set<std::string> planes;
        for (const std::string& name : lwtest::ListFolder(dir.Path()))
            if (name.rfind(prefix, 0) == 0)
                planes.insert(name.substr(prefix.size()));
        return planes;
    }
};

// One table over the plane kinds: (source kinds, job keys) -> (reply, each page's colours with where
// their dots lie, the plane files the job made). Every row runs in one KNIP process.
TEST_F(KnipReadyPlanes, ListedPlanesPrintAsGivenAndAreNotMade)
{
    const std::string white = ",\"printModeWhite\":6,\"whiteLayerNum\":1";
    const std::string area = ",\"areaColorInfo\":[{\"transType\":2,\"clickedX\":13,\"clickedY\":4,"
                             "\"transR\":255,\"transG\":255,\"transB\":255}]";
    const std::set<std::string> colourPlanes = {"ColorManage.png", "cMask.png"};
    using Pages = std::vector<std::map<int, std::string>>;
    struct Plane
    {
        int kind;
        Image image;
    };
    const struct
    {
        const char* name;
        std::vector<Plane> planes; // besides the design (kind 50) when listed first
        bool design;
        std::string keys;
        std::string reply;
        Pages pages;
        std::set<std::string> made;
    } rows[] = {
        // Under white given, not translucent: the white layer holds it with no mask, so its white
        // reaches the transparent and the white columns the colour mask leaves out.
        {"[50,-218]: the under-white plane without a mask",
         {{-218, Stripe(1, 0, 13, {255})}},
         true,
         white + ",\"underWhite\":true",
         "0",
         {{{kW, Cols(0, 13)}}, {{kC, Cols(4, 11)}}},
         colourPlanes},
        {"[50,17]: the colour mask of the left half",
         {{17, Stripe(1, 0, 7, {255})}},
         true,
         "",
         "0",
         {{{kC, Cols(4, 7)}}},
         {"ColorManage.png"}},
        {"[50,218]: the design white",
         {{218, Stripe(1, 0, 5, {255})}},
         true,
         white + ",\"designWhite\":true",
         "0",
         {{{kW, Cols(0, 5)}}, {{kC, Cols(4, 11)}}},
         colourPlanes},
        // The listed underbase mask takes the place of the shaped one (width 1), also over the white
        // columns the colour mask leaves out.
        {"[50,-17]: the underbase mask",
         {{-17, Stripe(1, 8, 15, {255})}},
         true,
         white + ",\"underWhite\":true,\"underShapeWidth\":1",
         "0",
         {{{kW, Cols(8, 15)}}, {{kC, Cols(4, 11)}}},
         colourPlanes},
        // The area (the white columns) would take white, no ink; the listed plane prints magenta there.
        {"[50,11]: the special colour",
         {{11, Stripe(4, 0, 15, {255, 0, 255, 255})}},
         true,
         area,
         "0",
         {{{kC, Cols(4, 11)}, {kM, Cols(12, 15)}}},
         colourPlanes},
        // The ink-colour image alone: its R, G, B and A bytes are the amounts of C, M, Y and K.
        {"[101]: the first channel",
         {{101, Stripe(4, 0, 15, {255, 0, 0, 0})}},
         false,
         "",
         "0",
         {{{kC, Cols(0, 15)}}},
         {}},
        {"[101]: the second channel",
         {{101, Stripe(4, 0, 15, {0, 255, 0, 0})}},
         false,
         "",
         "0",
         {{{kM, Cols(0, 15)}}},
         {}},
        {"[101]: the third channel",
         {{101, Stripe(4, 0, 15, {0, 0, 255, 0})}},
         false,
         "",
         "0",
         {{{kY, Cols(0, 15)}}},
         {}},
        {"[101]: the fourth channel",
         {{101, Stripe(4, 0, 15, {0, 0, 0, 255})}},
         false,
         "",
         "0",
         {{{kK, Cols(0, 15)}}},
         {}},
        // Beside the colour image the ink-colour image has a conversion of its own, which no mask
        // selects: its black prints in the transparent columns, the design's cyan where the mask lets it.
        {"[50,101]: the ink-colour image beside the design",
         {{101, Stripe(4, 0, 3, {0, 0, 0, 255})}},
         true,
         "",
         "0",
         {{{kC, Cols(4, 11)}, {kK, Cols(0, 3)}}},
         colourPlanes},
    };
    std::string input;
    int n = 0;
    for (const auto& r : rows) {
        std::string paths, types;
        if (r.design) {
            paths = Q("design.png");
            types = "50";
        }
        for (size_t p = 0; p < r.planes.size(); ++p) {
            const std::string file = "in" + std::to_string(n) + "_" + std::to_string(p) + ".png";
            pipetest::WritePng(dir.File(file), r.planes[p].image, 360);
            paths += (paths.empty() ? "" : ",") + Q(file);
            types += (types.empty() ? "" : ",") + std::to_string(r.planes[p].kind);
        }
        const std::string name = "r" + std::to_string(n++);
        input += Word("CreatePrintFile",
                      "{\"printerCode\":\"03R\",\"srcPath\":[" + paths + "],\"srcType\":[" + types +
                          "],\"dstPath\":" + Q(name + ".prn") + ",\"tmpPath\":" + Q(name + ".png") +
                          ",\"printModeColor\":1,\"colorLayerNum\":1,\"resizeWidth\":16,\"resizeHeight\":8,"
                          "\"platenWidth\":400,\"platenHeight\":400" +
                          r.keys + "}");
    }
    const std::vector<std::string> replies = Results(input);
    ASSERT_EQ(std::size(rows), replies.size()) << ::testing::PrintToString(replies);
    n = 0;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const int row = n++;
        EXPECT_EQ(r.reply + ",CreatePrintFile", replies[static_cast<size_t>(row)]);
        EXPECT_EQ(r.made, Planes(row));
        if (r.reply != "0")
            continue;
        const lwtest::PrinterStream stream =
            lwtest::ReadPrinterStream(lwtest::ReadFile(dir.File("r" + std::to_string(row) + ".prn")), kBits);
        EXPECT_EQ("", stream.error);
        EXPECT_EQ(static_cast<int>(r.pages.size()), stream.pages);
        Pages pages;
        for (const auto& page : stream.pageDots)
            pages.push_back(Where(page));
        pages.resize(r.pages.size());
        EXPECT_EQ(r.pages, pages);
    }
}

} // namespace
