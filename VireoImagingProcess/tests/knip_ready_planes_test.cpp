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
#include <random>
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

using PageDots = std::map<int, std::map<int, lwtest::PrinterStream::Bytes>>;
using Cells = std::set<std::pair<int, int>>; // design pixels (column, row)

// Per colour, the design pixels that hold dots on a page. Lines count from the page's first dotted line.
std::map<int, Cells> DottedPixels(const PageDots& page)
{
    int top = INT32_MAX;
    for (const auto& colour : page)
        for (const auto& line : colour.second)
            for (unsigned char b : line.second)
                if (b)
                    top = std::min(top, line.first);
    std::map<int, Cells> dotted;
    for (const auto& colour : page) {
        for (const auto& line : colour.second) {
            for (size_t byte = 0; byte < line.second.size(); ++byte) {
                for (int d = 0; d < 8 / kBits; ++d) {
                    if ((line.second[byte] >> (8 - kBits * (d + 1))) & ((1 << kBits) - 1)) {
                        const int dot = static_cast<int>(byte) * (8 / kBits) + d;
                        dotted[colour.first].insert({dot / kScale, (line.first - top) / kScale});
                    }
                }
            }
        }
    }
    return dotted;
}

// Per colour, where a page's dots lie: "cols a-b" for a full-height stripe, else the pixels themselves.
std::map<int, std::string> Where(const PageDots& page)
{
    std::map<int, std::string> where;
    for (const auto& colour : DottedPixels(page)) {
        const Cells& cells = colour.second;
        const int first = cells.begin()->first, last = cells.rbegin()->first;
        Cells stripe;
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

// An image of the design's size: columns [first, last] hold colour, the others fill bytes.
Image Stripe(int channels, int first, int last, std::vector<unsigned char> colour, unsigned char fill = 0)
{
    Image image = pipetest::MakeImage(kWidth, kHeight, channels, fill);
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

    // The word of row n's job: the design first when listed, then each plane written as in<n>_<p>.png;
    // the print file r<n>.prn, the plane files beside r<n>.png.
    std::string RowJob(int n, bool design, const std::vector<std::pair<int, Image>>& planes,
                       const std::string& keys, int colourLayers = 1) const
    {
        std::string paths, types;
        if (design) {
            paths = Q("design.png");
            types = "50";
        }
        for (size_t p = 0; p < planes.size(); ++p) {
            const std::string file = "in" + std::to_string(n) + "_" + std::to_string(p) + ".png";
            pipetest::WritePng(dir.File(file), planes[p].second, 360);
            paths += (paths.empty() ? "" : ",") + Q(file);
            types += (types.empty() ? "" : ",") + std::to_string(planes[p].first);
        }
        const std::string name = "r" + std::to_string(n);
        return Word("CreatePrintFile",
                    "{\"printerCode\":\"03R\",\"srcPath\":[" + paths + "],\"srcType\":[" + types +
                        "],\"dstPath\":" + Q(name + ".prn") + ",\"tmpPath\":" + Q(name + ".png") +
                        ",\"printModeColor\":1,\"colorLayerNum\":" + std::to_string(colourLayers) +
                        ",\"resizeWidth\":16,\"resizeHeight\":8,"
                        "\"platenWidth\":400,\"platenHeight\":400" +
                        keys + "}");
    }
    // The pages of a print file of the test folder.
    std::vector<PageDots> RowPagesOf(const std::string& name, int& pages, std::string& error) const
    {
        const lwtest::PrinterStream stream =
            lwtest::ReadPrinterStream(lwtest::ReadFile(dir.File(name)), kBits);
        pages = stream.pages;
        error = stream.error;
        return stream.pageDots;
    }
    // The pages of row n's print file.
    std::vector<PageDots> RowPages(int n, int& pages, std::string& error) const
    {
        return RowPagesOf("r" + std::to_string(n) + ".prn", pages, error);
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
    const struct
    {
        const char* name;
        std::vector<std::pair<int, Image>> planes; // kind and image, after the design when listed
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
    for (const auto& r : rows)
        input += RowJob(n++, r.design, r.planes, r.keys);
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
        int count = 0;
        std::string error;
        Pages pages;
        for (const auto& page : RowPages(row, count, error))
            pages.push_back(Where(page));
        EXPECT_EQ("", error);
        EXPECT_EQ(static_cast<int>(r.pages.size()), count);
        pages.resize(r.pages.size());
        EXPECT_EQ(r.pages, pages);
    }
}

// A listed special-colour plane (kind 11) is read only where a print job would make one: beside an area
// of "transType" 2 and without "monoWhite". There it takes the made plane's place, and one that cannot be
// read answers 17; elsewhere it is not opened and the job prints the same bytes as without it. The
// colour preview makes its own plane from the areas and never reads a listed one.
TEST_F(KnipReadyPlanes, ASpecialColourPlaneIsReadOnlyBesideASpecialColourArea)
{
    pipetest::WritePng(dir.File("spec.png"), Stripe(4, 0, 15, {255, 0, 255, 255}), 360);
    ASSERT_TRUE(lwtest::MakeFifo(dir.File("pipe.png")));
    auto area = [](int type) {
        return ",\"areaColorInfo\":[{\"transType\":" + std::to_string(type) +
               ",\"clickedX\":13,\"clickedY\":4,\"transR\":255,\"transG\":255,\"transB\":255}]";
    };
    const struct
    {
        const char* what;
        std::string keys;
        bool read; // the listed plane is read
    } jobs[] = {
        {"no area", "", false},
        {"a transparent area", area(0), false},
        {"a special-colour area with monoWhite", area(2) + ",\"monoWhite\":true", false},
        {"a special-colour area", area(2), true},
    };
    const struct
    {
        const char* what;
        std::string file; // empty: no kind 11 listed
        const char* whenRead;
    } planes[] = {
        {"none listed", "", "0"},
        {"a PNG", "spec.png", "0"},
        {"a named pipe", "pipe.png", "17"},
        {"a missing file", "missing.png", "17"},
    };
    std::string input, expected;
    for (size_t j = 0; j < std::size(jobs); ++j) {
        for (size_t p = 0; p < std::size(planes); ++p) {
            const std::string name = "s" + std::to_string(j) + "_" + std::to_string(p);
            const bool listed = !planes[p].file.empty();
            const std::string sources = "\"srcPath\":[" + Q("design.png") +
                                        (listed ? "," + Q(planes[p].file) : "") + "],\"srcType\":[50" +
                                        (listed ? ",11" : "") + "]";
            input +=
                Word("CreatePrintFile",
                     "{\"printerCode\":\"03R\"," + sources + ",\"dstPath\":" + Q(name + ".prn") +
                         ",\"tmpPath\":" + Q(name + ".png") +
                         ",\"printModeColor\":1,\"colorLayerNum\":1,\"resizeWidth\":16,\"resizeHeight\":8,"
                         "\"platenWidth\":400,\"platenHeight\":400" +
                         jobs[j].keys + "}");
            expected += std::string(jobs[j].read ? planes[p].whenRead : "0") + ",CreatePrintFile\n";
            input += Word("TranslateColor", "{" + sources + ",\"dstPath\":" + Q(name + "_preview.png") +
                                                ",\"tmpPath\":" + Q(name + "_p.png") + jobs[j].keys + "}");
            expected += std::string("0,TranslateColor") + (jobs[j].keys.empty() ? "" : ",16777215") + "\n";
        }
    }
    std::string replies;
    for (const std::string& line : Results(input))
        replies += line + "\n";
    EXPECT_EQ(expected, replies);
    for (size_t j = 0; j < std::size(jobs); ++j) {
        SCOPED_TRACE(jobs[j].what);
        const std::string base = "s" + std::to_string(j) + "_0";
        const std::string made = lwtest::ReadFile(dir.File(base + ".prn"));
        const std::string preview = lwtest::ReadFile(dir.File(base + "_preview.png"));
        ASSERT_FALSE(made.empty());
        for (size_t p = 1; p < std::size(planes); ++p) {
            SCOPED_TRACE(planes[p].what);
            const std::string name = "s" + std::to_string(j) + "_" + std::to_string(p);
            EXPECT_TRUE(preview == lwtest::ReadFile(dir.File(name + "_preview.png")));
            if (!jobs[j].read) {
                EXPECT_TRUE(made == lwtest::ReadFile(dir.File(name + ".prn")));
            } else if (planes[p].file == "spec.png") {
                // The listed plane prints magenta in the area (the white columns), where the made one has
                // white, which takes no ink.
                int pages = 0;
                std::string error;
                const std::vector<PageDots> dots = RowPagesOf(name + ".prn", pages, error);
                ASSERT_EQ(1u, dots.size());
                EXPECT_EQ((std::map<int, std::string>{{kC, Cols(4, 11)}, {kM, Cols(12, 15)}}),
                          Where(dots[0]));
                std::vector<PageDots> plain = RowPagesOf(base + ".prn", pages, error);
                ASSERT_EQ(1u, plain.size());
                EXPECT_EQ((std::map<int, std::string>{{kC, Cols(4, 11)}}), Where(plain[0]));
            }
        }
    }
}

// Seeded combinations of listed planes and the white, area and layer switches, one KNIP process for
// all: every job prints or is refused as a whole (5), never makes a plane it was given, and puts ink
// only where its sources hold some: colour where the design is cyan, the special plane meets its
// area or the ink-colour image holds ink; white nowhere under the transparent columns unless a
// listed white or mask plane reaches them.
TEST_F(KnipReadyPlanes, SeededCombinationsKeepToTheirSources)
{
    std::string lut;
    for (int i = 0; i < 256; ++i)
        lut += std::to_string(i) + "\n";
    ASSERT_TRUE(lwtest::WriteFile(dir.File("lut.txt"), lut));
    const std::map<int, std::string> suffix = {
        {-218, "uWhite.png"}, {218, "dWhite.png"}, {17, "cMask.png"}, {-17, "uMask.png"}, {11, "Spec.png"}};
    struct Case
    {
        std::vector<int> listed;
        std::set<int> colourColumns, whiteColumns; // where each kind of page may hold dots
        std::string keys;
    };
    std::vector<Case> cases;
    std::string input;
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        std::mt19937 rng(seed);
        auto pick = [&](uint32_t n) { return static_cast<int>(rng() % n); };
        Case c;
        const bool design = pick(4) != 0;
        const bool area = design && pick(2);
        for (int x = 4; x < 12; ++x)
            c.colourColumns.insert(x);
        for (int x = 4; x < kWidth; ++x)
            c.whiteColumns.insert(x);
        std::vector<std::pair<int, Image>> planes;
        for (int kind : {-218, 218, 17, -17, 11, 101}) {
            if (pick(2) == 0)
                continue;
            const int first = pick(kWidth), last = first + pick(kWidth - first);
            std::vector<unsigned char> value = {static_cast<unsigned char>(pick(4) == 0 ? 254 : 255)};
            if (kind == 11)
                value = {255, 0, 255, 255}; // on opaque white: the render plug-in reads no alpha
            if (kind == 101) {
                value = {0, 0, 0, 0};
                value[static_cast<size_t>(pick(4))] = 255;
            }
            planes.emplace_back(
                kind, Stripe(static_cast<int>(value.size()), first, last, value, kind == 11 ? 255 : 0));
            c.listed.push_back(kind);
            for (int x = first; x <= last; ++x) {
                if (kind == 101 || (kind == 11 && area && x >= 12))
                    c.colourColumns.insert(x);
                if (kind != 11 && kind != 101)
                    c.whiteColumns.insert(x);
            }
        }
        if (pick(2))
            c.keys += ",\"printModeWhite\":6,\"whiteLayerNum\":" + std::to_string(1 + pick(2));
        const std::pair<const char*, int> flags[] = {
            {"underWhite", 2}, {"translucent", 4}, {"designWhite", 3}, {"monoWhite", 8}, {"reverseLayer", 3}};
        for (const auto& f : flags) {
            if (pick(static_cast<uint32_t>(f.second)) != 0)
                continue;
            c.keys += ",\"" + std::string(f.first) + "\":true";
            // Without blending over white or a colour mask the transparent columns print the colour
            // they store (black).
            if (design && f.first == std::string("monoWhite"))
                c.colourColumns.insert({0, 1, 2, 3});
        }
        const int shape = pick(2);
        const int layers = 1 + pick(2);
        c.keys += ",\"underShapeWidth\":" + std::to_string(shape) + ",\"alphaWhiteLutPath\":" + Q("lut.txt") +
                  ",\"alphaColorLutPath\":" + Q("lut.txt");
        if (area)
            c.keys += ",\"areaColorInfo\":[{\"transType\":2,\"clickedX\":13,\"clickedY\":4,\"transR\":255,"
                      "\"transG\":255,\"transB\":255}]";
        input += RowJob(static_cast<int>(cases.size()), design, planes, c.keys, layers);
        cases.push_back(c);
    }
    const std::vector<std::string> replies = Results(input);
    ASSERT_EQ(cases.size(), replies.size()) << ::testing::PrintToString(replies);
    int printed = 0;
    for (size_t n = 0; n < cases.size(); ++n) {
        const Case& c = cases[n];
        SCOPED_TRACE("seed " + std::to_string(n + 1) + ": kinds " + ::testing::PrintToString(c.listed) +
                     c.keys);
        const std::string& reply = replies[n];
        EXPECT_TRUE(reply == "0,CreatePrintFile" || reply == "5,CreatePrintFile") << reply;
        const std::set<std::string> made = Planes(static_cast<int>(n));
        for (int kind : c.listed) {
            if (suffix.count(kind)) {
                EXPECT_EQ(0u, made.count(suffix.at(kind))) << "kind " << kind << " was made";
            }
        }
        if (reply != "0,CreatePrintFile")
            continue;
        ++printed;
        int pages = 0;
        std::string error;
        const std::vector<PageDots> dots = RowPages(static_cast<int>(n), pages, error);
        EXPECT_EQ("", error);
        EXPECT_GE(pages, 1);
        for (size_t p = 0; p < dots.size(); ++p) {
            const std::map<int, Cells> dotted = DottedPixels(dots[p]);
            const bool white = dotted.count(kW) != 0;
            for (const auto& colour : dotted) {
                EXPECT_EQ(white, colour.first == kW) << "page " << p << " mixes white and colour";
                const std::set<int>& columns = white ? c.whiteColumns : c.colourColumns;
                std::set<int> outside;
                for (const auto& cell : colour.second)
                    if (!columns.count(cell.first))
                        outside.insert(cell.first);
                EXPECT_TRUE(outside.empty()) << "page " << p << " colour " << colour.first << " in columns "
                                             << ::testing::PrintToString(outside)
                                             << "; the page: " << ::testing::PrintToString(Where(dots[p]));
            }
        }
    }
    EXPECT_GE(printed, 9) << "most combinations print";
}

} // namespace
