// The tone library's line path through the built shared object: pairing and the held line, the
// clipping rectangle, backgrounds, band splits, CCC masking and the refusals of the band calls.
#include "HtifFixture.h"

using namespace htiftest;

namespace {

// A colourful gradient with an opaque alpha channel.
void Gradient(int x, int y, uint8_t* px)
{
    px[0] = static_cast<uint8_t>(x * 7 + y * 3);
    px[1] = static_cast<uint8_t>(x * 2 + y * 11);
    px[2] = static_cast<uint8_t>(255 - x * 5);
    px[3] = 255;
}

int Dots(const Planes& p)
{
    int n = 0;
    for (const auto& ink : p.ink)
        for (uint8_t b : ink)
            n += __builtin_popcount(b);
    return n;
}

class HtifLines : public Htif
{
protected:
    void Image(int mode, int w, int h, int intent = 0,
               const std::function<void(int, int, uint8_t*)>& fill = Gradient, int dataType = 1)
    {
        ASSERT_EQ(0, model.Load(mode));
        params.table = &model.table;
        page.Make(w, h, dataType, 720, model.Ints(786), intent, fill);
    }
    // A started page of a new context with the v-position 0 and an output block over `buffer`.
    HT_DO_OUTPUT_ST StartPage(std::vector<uint8_t>& buffer, int lineBytes, int bufferHeight,
                              int htMode = HTIF_MODE_HALFTONE)
    {
        EXPECT_EQ(0, Init(htMode));
        EXPECT_EQ(0, api->StartPage(handle, nullptr));
        EXPECT_EQ(0, api->SetVPosition(handle, 0));
        buffer.assign(static_cast<size_t>(std::max(bufferHeight, 2)) * lineBytes * page.inks.size(), 0);
        HT_DO_OUTPUT_ST out{};
        out.outputData = buffer.data();
        out.bufferHeight = bufferHeight;
        return out;
    }
};

TEST_F(HtifLines, ThreeLineBandHoldsItsLastLineForRemaind)
{
    Image(0, 48, 3);
    std::vector<uint8_t> buffer;
    HT_DO_OUTPUT_ST out = StartPage(buffer, 6, 0);
    HT_DO_PARAM_ST p = BandBlock(page, 0, 3, 1, {0, 0, 48, 3});
    ASSERT_EQ(0, api->DoHalftone(handle, &p, &out));
    EXPECT_EQ(2, out.bufferHeight); // 0 is taken as 2
    EXPECT_EQ(2, out.outputLineNum);
    EXPECT_EQ(0, out.vPos);
    EXPECT_EQ(1, out.outputHeadNum);
    EXPECT_EQ(6 * static_cast<int>(page.inks.size()), out.outputLineSize);
    EXPECT_EQ(2 * 6, out.inkOffset);
    ASSERT_EQ(static_cast<int>(page.inks.size()), out.inkNum);
    for (int k = 0; k < out.inkNum; ++k)
        EXPECT_EQ(page.inks[static_cast<size_t>(k)], out.inkCode[k]);
    ASSERT_EQ(0, api->DoHalftone(handle, &p, &out));
    EXPECT_EQ(0, out.outputLineNum);
    int pending = -1;
    ASSERT_EQ(0, api->GetUnprocessedLineNum(handle, &pending));
    EXPECT_EQ(1, pending);
    ASSERT_EQ(0, api->Remaind(handle, &out));
    EXPECT_EQ(1, out.outputLineNum);
    EXPECT_EQ(2, out.vPos);
    ASSERT_EQ(0, api->GetUnprocessedLineNum(handle, &pending));
    EXPECT_EQ(0, pending);
    ASSERT_EQ(0, api->Remaind(handle, &out));
    EXPECT_EQ(0, out.outputLineNum);
    int v = 0;
    ASSERT_EQ(0, api->GetVPosition(handle, &v));
    EXPECT_EQ(3, v);
    EXPECT_EQ(0, api->EndPage(handle));
}

TEST_F(HtifLines, ClipTopMovesTheFirstOutputLine)
{
    Image(0, 32, 20);
    std::vector<uint8_t> buffer;
    HT_DO_OUTPUT_ST out = StartPage(buffer, 4, 2);
    HT_DO_PARAM_ST p = BandBlock(page, 0, 20, 2, {0, 10, 32, 20});
    ASSERT_EQ(0, api->DoHalftone(handle, &p, &out));
    EXPECT_EQ(2, out.outputLineNum);
    EXPECT_EQ(20, out.vPos);
    EXPECT_EQ(0, api->EndPage(handle));
}

// The planes of a page do not depend on how it is cut into bands: every output line exactly once.
TEST_F(HtifLines, AnyBandSplitGivesThePlanesOfOneBand)
{
    const std::vector<std::vector<int>> splits = {
        {37}, {1, 36}, {7, 7, 7, 7, 9}, {2, 3, 5, 8, 13, 6}, std::vector<int>(37, 1), {36, 1}};
    struct Mode
    {
        int mode, yExpand;
    };
    for (const Mode m : {Mode{0, 1}, Mode{1, 1}, Mode{2, 1}, Mode{3, 1}, Mode{4, 1}, Mode{5, 1},
                         Mode{100000001, 1}, Mode{0, 2}}) {
        SCOPED_TRACE("mode " + std::to_string(m.mode) + " yExpand " + std::to_string(m.yExpand));
        Image(m.mode, 150, 37);
        Planes whole;
        for (size_t s = 0; s < splits.size(); ++s) {
            Close();
            ASSERT_EQ(0, Init());
            Planes planes;
            ASSERT_EQ(0, RunPage(splits[s], m.yExpand, {0, 0, 150, 37}, &planes)) << "split " << s;
            for (int n : planes.written)
                ASSERT_EQ(1, n) << "split " << s;
            if (s == 0) {
                whole = planes;
                EXPECT_GT(Dots(whole), 100);
                if (page.inks.size() == 5) { // white print: the W plane prints
                    Planes white;
                    white.ink = {whole.ink[4]};
                    EXPECT_GT(Dots(white), 100);
                }
                continue;
            }
            for (size_t k = 0; k < whole.ink.size(); ++k)
                EXPECT_TRUE(whole.ink[k] == planes.ink[k]) << "split " << s << " ink " << k;
        }
    }
}

// Outside the clipping rectangle the samples are the image type's white: no ink.
TEST_F(HtifLines, BackgroundOutsideTheClipPrintsNothing)
{
    struct Case
    {
        const char* name;
        int dataType, intent;
        std::vector<int> codes;
        uint8_t sample; // a sample value that inks everywhere
    };
    const Case cases[] = {{"RGB", 1, 0, {0, 1, 2, 3}, 0}, {"CMYK", 2, 1, {4, 5, 6, 7}, 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        page.codes = c.codes;
        Image(
            0, 40, 8, c.intent, [&](int, int, uint8_t* px) { px[0] = px[1] = px[2] = px[3] = c.sample; },
            c.dataType);
        Close();
        ASSERT_EQ(0, Init());
        Planes planes;
        ASSERT_EQ(0, RunPage({8}, 1, {5, 0, 40, 8}, &planes));
        int inside = 0;
        for (const auto& ink : planes.ink)
            for (int l = 0; l < planes.lines; ++l) {
                const uint8_t first = ink[static_cast<size_t>(l) * planes.lineBytes];
                EXPECT_EQ(0, first & 0xF8) << "line " << l; // pixels 0-4
                inside += __builtin_popcount(first & 0x07);
            }
        EXPECT_GT(inside, 0);
    }
}

TEST_F(HtifLines, ConvertColorConvertsALoneLineAtOnce)
{
    Image(0, 30, 5);
    std::vector<uint8_t> buffer;
    HT_DO_OUTPUT_ST out = StartPage(buffer, 30, 4, HTIF_MODE_INK_AMOUNT);
    HT_DO_PARAM_ST p = BandBlock(page, 4, 1, 1, {0, 4, 30, 5});
    ASSERT_EQ(0, api->SetVPosition(handle, 4));
    ASSERT_EQ(0, api->DoConvertColor(handle, &p, &out));
    EXPECT_EQ(1, out.outputLineNum);
    EXPECT_EQ(4, out.vPos);
    EXPECT_EQ(30 * static_cast<int>(page.inks.size()), out.outputLineSize);
    EXPECT_EQ(4 * 30, out.inkOffset);
    EXPECT_EQ(0, api->EndPage(handle));
}

// Ink amounts: white pixels take no ink, bands cut at line pairs give the amounts of one band.
TEST_F(HtifLines, InkAmountsFollowThePixels)
{
    Image(0, 64, 9, 0, [](int x, int, uint8_t* px) {
        const bool white = x >= 48;
        px[0] = white ? 255 : static_cast<uint8_t>(x * 4);
        px[1] = white ? 255 : 128;
        px[2] = white ? 255 : static_cast<uint8_t>(255 - x * 4);
        px[3] = 255;
    });
    ASSERT_EQ(0, Init(HTIF_MODE_INK_AMOUNT));
    Planes one, split;
    ASSERT_EQ(0, RunPage({9}, 1, {0, 0, 64, 9}, &one, true));
    ASSERT_EQ(0, RunPage({4, 2, 3}, 1, {0, 0, 64, 9}, &split, true));
    int inked = 0;
    for (size_t k = 0; k < one.ink.size(); ++k) {
        EXPECT_TRUE(one.ink[k] == split.ink[k]) << k;
        for (int l = 0; l < one.lines; ++l)
            for (int x = 0; x < 64; ++x) {
                const uint8_t a = one.ink[k][static_cast<size_t>(l) * 64 + x];
                if (x >= 48) {
                    EXPECT_EQ(0, a) << "ink " << k << " line " << l << " pixel " << x;
                }
                inked += a != 0;
            }
    }
    EXPECT_GT(inked, 64);
}

// Monochrome-tone ink amounts (intent 7) are 16-bit: their lines take two bytes a pixel.
TEST_F(HtifLines, MonochromeToneAmountsTakeTwoBytesAPixel)
{
    Image(0, 64, 5, 7);
    ASSERT_EQ(0, Init(HTIF_MODE_INK_AMOUNT));
    unsigned size = 0;
    ASSERT_EQ(0, api->GetInkBufferSize(handle, &size, 2, 4));
    EXPECT_EQ(2u * 4 * 64 * 2, size);
    Planes mono;
    ASSERT_EQ(0, RunPage({5}, 1, {0, 0, 64, 5}, &mono, true));
    ASSERT_EQ(128, mono.lineBytes);
    int inked = 0;
    for (const auto& ink : mono.ink)
        for (size_t x = 0; x + 1 < ink.size(); x += 2)
            inked += (ink[x] | ink[x + 1] << 8) != 0;
    EXPECT_GT(inked, 64);
}

// Monochrome-tone dots (intent 7): the sample table gives ink k of its list (C, M, Y, K, the planes'
// order) the amount (255 - tone) / (k + 1) on the 16-bit scale, its high byte the SML level. Black
// inks ink 0 fully, white not at all, and the share of dotted pixels falls with the tone and with k.
TEST_F(HtifLines, MonochromeToneDotsFollowTheToneTable)
{
    const std::vector<int> tones = {0, 64, 128, 192, 255};
    std::vector<std::vector<double>> share; // per tone, per ink
    for (int tone : tones) {
        SCOPED_TRACE("tone " + std::to_string(tone));
        Image(2, 128, 32, 7, [tone](int, int, uint8_t* px) {
            px[0] = px[1] = px[2] = static_cast<uint8_t>(tone); // grey input is its own tone
            px[3] = 255;
        });
        Close();
        ASSERT_EQ(0, Init());
        Planes planes;
        ASSERT_EQ(0, RunPage({32}, 1, {0, 0, 128, 32}, &planes));
        const int pixels = 128 * model.Ints(1566)[0] / page.image.image_res_x;
        ASSERT_EQ(pixels * 2, planes.lineBytes * 8); // 1440 dpi, two bits a pixel
        share.emplace_back();
        for (const auto& ink : planes.ink) {
            int dotted = 0;
            for (int l = 0; l < planes.lines; ++l)
                for (int x = 0; x < pixels; ++x) {
                    const uint8_t b = ink[static_cast<size_t>(l) * planes.lineBytes + x / 4];
                    dotted += ((b >> (6 - 2 * (x % 4))) & 3) != 0;
                }
            share.back().push_back(static_cast<double>(dotted) /
                                   (static_cast<double>(pixels) * planes.lines));
        }
    }
    const size_t inks = share[0].size(), white = tones.size() - 1;
    ASSERT_EQ(4u, inks);
    EXPECT_GE(share[0][0], 0.9);
    EXPECT_GE(share[2][0], 0.3); // mid grey
    EXPECT_LE(share[2][0], 0.9);
    for (size_t k = 0; k < inks; ++k) {
        EXPECT_EQ(0.0, share[white][k]) << "ink " << k;
        for (size_t t = 0; t + 1 < white; ++t) {
            EXPECT_GT(share[t][k], share[t + 1][k]) << "ink " << k << " tone " << tones[t];
            if (k + 1 < inks) {
                EXPECT_GT(share[t][k], share[t][k + 1]) << "ink " << k << " tone " << tones[t];
            }
        }
    }
}

// A one-plane selector image (code 17) beside the page's image, with the conversion entry that takes
// its value 1: the lists and band bitmap the calls take point into it, so it stays where it is made.
struct SelectorPlane
{
    SelectorPlane(const tagQXRN_IMAGE_INFO& pageImage, std::vector<uint8_t>& plane, int res, int w, int h)
        : images{pageImage, {res, 720, w, h, 3, 1, &code, 1}}, planes{plane.data()}, bmp{planes, w, 0}
    {
    }
    SelectorPlane(const SelectorPlane&) = delete;
    SelectorPlane& operator=(const SelectorPlane&) = delete;

    // The page's conversion entries and the init block's image and conversion lists.
    void Attach(Page& page, HT_INIT_PARAM_ST& block)
    {
        page.base.color_conv_ch_info_num = 1;
        page.base.p_color_conv_ch_info = &ccc;
        block.ht_image_info_num = 2;
        block.ht_image_info = images;
        block.ht_ccc_info_num = 1;
        block.ht_ccc_info = &ccc;
    }
    // A page call's selector band: the whole plane.
    void Use(HT_DO_PARAM_ST& p)
    {
        p.cccNum = 1;
        p.cccBandBmp = &bmp;
        p.ccc_yOffset = 0;
    }

    int code = 17;
    tagQXRN_IMAGE_INFO images[2];
    int convIndex = 0, value = 1;
    tagQXRN_COLOR_CONVERT_CH_INFO ccc{1, 1, &convIndex, &value};
    unsigned char* planes[1];
    tagQXRN_BANDBMP_INFO_2 bmp;
};

// Selector image 1 gives value 1 on the left half and 0 on the right; the conversion takes value 1,
// so its dots stay on the left and are cleared on the right, two bits at a time.
TEST_F(HtifLines, CccMaskingClearsPixelsOfOtherConversions)
{
    const int w = 40, h = 6;
    Image(2, w, h); // 1440 x 720, 2 bits: two output pixels per image pixel
    Planes plain;
    ASSERT_EQ(0, Init());
    ASSERT_EQ(0, RunPage({h}, 1, {0, 0, w, h}, &plain));

    std::vector<uint8_t> selector(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            selector[static_cast<size_t>(y) * w + x] = x < 13 ? 1 : 0;
    SelectorPlane sel(page.image, selector, 720, w, h);
    HT_INIT_PARAM_ST block = InitBlock(params, page);
    sel.Attach(page, block);
    HT_TERM_PARAM_ST term{};
    api->Terminate(handle, &term);
    handle = nullptr;
    ASSERT_EQ(0, api->Initialize(&handle, &block));
    Planes masked;
    ASSERT_EQ(0, RunPage({h}, 1, {0, 0, w, h}, &masked, false, [&](HT_DO_PARAM_ST& p) { sel.Use(p); }));
    // Image pixel x covers output pixels 2x and 2x + 1, bits 7-2(o mod 4) and 6-2(o mod 4) of byte o / 4.
    int kept = 0;
    for (size_t k = 0; k < plain.ink.size(); ++k)
        for (int l = 0; l < plain.lines; ++l)
            for (int o = 0; o < 2 * w; ++o) {
                const size_t at = static_cast<size_t>(l) * plain.lineBytes + o / 4;
                const int shift = 6 - 2 * (o % 4);
                const int a = (plain.ink[k][at] >> shift) & 3, b = (masked.ink[k][at] >> shift) & 3;
                EXPECT_EQ(o / 2 < 13 ? a : 0, b) << "ink " << k << " line " << l << " pixel " << o;
                kept += b != 0;
            }
    EXPECT_GT(kept, 0);
}

// CCC masking over output depths, selector resolutions finer and coarser than the print's, odd widths,
// an odd last line and rows whose selector is all this conversion's, none of it or mixed: each plane is
// the unmasked plane and-ed with the mask the selector gives, byte for byte.
TEST_F(HtifLines, CccMaskKeepsExactlyTheSelectedPixels)
{
    struct Case
    {
        int mode, htMode, intent, bits, printRes, selectorRes, width, height;
    };
    const Case cases[] = {
        {2, HTIF_MODE_HALFTONE, 0, 2, 1440, 720, 40, 6},    {2, HTIF_MODE_HALFTONE, 0, 2, 1440, 720, 37, 5},
        {2, HTIF_MODE_HALFTONE, 0, 2, 1440, 1440, 61, 6},   {2, HTIF_MODE_HALFTONE, 0, 2, 1440, 360, 23, 7},
        {2, HTIF_MODE_HALFTONE, 0, 2, 1440, 480, 29, 4},    {2, HTIF_MODE_HALFTONE, 0, 2, 1440, 2880, 45, 5},
        {2, HTIF_MODE_HALFTONE, 0, 2, 1440, 160, 13, 3},    {3, HTIF_MODE_HALFTONE, 0, 1, 1440, 720, 40, 6},
        {3, HTIF_MODE_HALFTONE, 0, 1, 1440, 1440, 53, 5},   {3, HTIF_MODE_HALFTONE, 0, 1, 1440, 360, 19, 4},
        {3, HTIF_MODE_HALFTONE, 0, 1, 1440, 160, 11, 3},    {0, HTIF_MODE_HALFTONE, 0, 1, 720, 720, 67, 6},
        {0, HTIF_MODE_HALFTONE, 0, 1, 720, 1440, 50, 5},    {0, HTIF_MODE_HALFTONE, 0, 1, 720, 2160, 31, 4},
        {0, HTIF_MODE_INK_AMOUNT, 0, 8, 720, 720, 41, 5},   {0, HTIF_MODE_INK_AMOUNT, 7, 8, 720, 720, 33, 4},
        {2, HTIF_MODE_INK_AMOUNT, 0, 8, 1440, 1440, 18, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " amounts " + std::to_string(c.htMode) + " intent " +
                     std::to_string(c.intent) + " selector dpi " + std::to_string(c.selectorRes) + " width " +
                     std::to_string(c.width) + " height " + std::to_string(c.height));
        const int w = c.width, h = c.height;
        const bool amounts = c.htMode == HTIF_MODE_INK_AMOUNT;
        Close();
        Image(c.mode, w, h, c.intent);
        Planes plain;
        ASSERT_EQ(0, Init(c.htMode));
        ASSERT_EQ(0, RunPage({h}, 1, {0, 0, w, h}, &plain, amounts));

        // Row kinds by line: mixed, all taken, none taken; the conversion takes value 1.
        std::vector<uint8_t> selector(static_cast<size_t>(w) * h);
        uint32_t seed = 12345u + static_cast<uint32_t>(w * 31 + h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                seed = seed * 1103515245u + 12345u;
                const int kind = y % 4;
                selector[static_cast<size_t>(y) * w + x] = kind == 1 ? 1
                                                           : kind == 2
                                                               ? 2
                                                               : static_cast<uint8_t>((seed >> 16) % 3);
            }
        SelectorPlane sel(page.image, selector, c.selectorRes, w, h);
        HT_INIT_PARAM_ST block = InitBlock(params, page, c.htMode);
        sel.Attach(page, block);
        Close();
        ASSERT_EQ(0, api->Initialize(&handle, &block));
        Planes masked;
        ASSERT_EQ(0, RunPage({h}, 1, {0, 0, w, h}, &masked, amounts, [&](HT_DO_PARAM_ST& p) { sel.Use(p); }));
        page.base.color_conv_ch_info_num = 0;
        page.base.p_color_conv_ch_info = nullptr;

        // The mask: lines go in pairs (the last alone when odd); a pair's map holds A = width x f entries
        // per line, entry m taking the selector value at step (m / f) x g of the pair's rows laid end to end.
        int64_t f = amounts ? 1 : c.printRes / c.selectorRes, g = 1;
        if (f < 1) {
            f = 1;
            g = c.selectorRes / c.printRes;
        }
        const int64_t A = static_cast<int64_t>(w) * f;
        const int bytesPerEntry = amounts ? plain.lineBytes / w : 1;
        const int perByte = amounts ? 1 : 8 / c.bits;
        ASSERT_EQ(plain.lineBytes, masked.lineBytes);
        int kept = 0, cleared = 0;
        for (int l = 0; l < h; ++l) {
            const int first = l / 2 * 2, lines = std::min(2, h - first), i = l - first;
            const int64_t mapSize = A * lines, from = A * i / g, to = std::min(A * (i + 1) / g, mapSize);
            auto taken = [&](int64_t o) {
                const int64_t at = from + o;
                if (at >= to)
                    return false;
                const int64_t t = at / f * g;
                if (t >= static_cast<int64_t>(w) * lines)
                    return false;
                return selector[static_cast<size_t>((first + t / w) * w + t % w)] == sel.value;
            };
            std::vector<uint8_t> mask(static_cast<size_t>(plain.lineBytes), 0);
            for (int j = 0; j < plain.lineBytes; ++j)
                for (int k = 0; k < perByte; ++k)
                    if (amounts ? taken(j / bytesPerEntry) : taken(static_cast<int64_t>(j) * perByte + k))
                        mask[static_cast<size_t>(j)] |= static_cast<uint8_t>(
                            amounts ? 0xFF : ((1u << c.bits) - 1) << (8 - c.bits * (k + 1)));
            for (size_t k = 0; k < plain.ink.size(); ++k)
                for (int j = 0; j < plain.lineBytes; ++j) {
                    const size_t at = static_cast<size_t>(l) * plain.lineBytes + j;
                    const uint8_t a = plain.ink[k][at], b = masked.ink[k][at];
                    ASSERT_EQ(a & mask[static_cast<size_t>(j)], b)
                        << "ink " << k << " line " << l << " byte " << j;
                    kept += b != 0;
                    cleared += a != b;
                }
        }
        EXPECT_GT(kept, 0);
        EXPECT_GT(cleared, 0);
    }
}

TEST_F(HtifLines, BandCallsRefuseWhatTheyCannotServe)
{
    Image(0, 32, 8);
    ASSERT_EQ(0, Init());
    std::vector<uint8_t> buffer(4 * 4 * page.inks.size());
    HT_DO_OUTPUT_ST out{};
    out.outputData = buffer.data();
    out.bufferHeight = 4;
    HT_DO_PARAM_ST p = BandBlock(page, 0, 8, 1, {0, 0, 32, 8});
    // Outside a page.
    EXPECT_EQ(kParam, api->DoHalftone(handle, &p, &out));
    EXPECT_EQ(kParam, api->DoConvertColor(handle, &p, &out));
    ASSERT_EQ(0, api->StartPage(handle, nullptr));
    EXPECT_EQ(kParam, api->DoHalftone(handle, nullptr, &out));
    EXPECT_EQ(kParam, api->DoHalftone(handle, &p, nullptr));
    struct Case
    {
        const char* name;
        std::function<void(HT_DO_PARAM_ST&, HT_DO_OUTPUT_ST&)> change;
    };
    const Case cases[] = {
        {"rows past the band", [](HT_DO_PARAM_ST& q, HT_DO_OUTPUT_ST&) { q.height = 1; }},
        {"band below its clip", [](HT_DO_PARAM_ST& q, HT_DO_OUTPUT_ST&) { q.yOffset = 3; }},
        {"clip wider than the line", [](HT_DO_PARAM_ST& q, HT_DO_OUTPUT_ST&) { q.clipRect.right = 33; }},
        {"clip left of the band", [](HT_DO_PARAM_ST& q, HT_DO_OUTPUT_ST&) { q.xOffset = 4; }},
        {"line bytes short of the clip", [](HT_DO_PARAM_ST& q, HT_DO_OUTPUT_ST&) { q.bpl = 31 * 4; }},
        {"21 planes", [](HT_DO_PARAM_ST& q, HT_DO_OUTPUT_ST&) { q.inputChNum = 21; }},
        {"yExpand 0", [](HT_DO_PARAM_ST& q, HT_DO_OUTPUT_ST&) { q.yExpand = 0; }},
        {"one line of buffer", [](HT_DO_PARAM_ST&, HT_DO_OUTPUT_ST& o) { o.bufferHeight = 1; }},
        {"no buffer", [](HT_DO_PARAM_ST&, HT_DO_OUTPUT_ST& o) { o.outputData = nullptr; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(0, api->SetVPosition(handle, 0));
        HT_DO_PARAM_ST q = p;
        HT_DO_OUTPUT_ST o = out;
        c.change(q, o);
        EXPECT_EQ(kParam, api->DoHalftone(handle, &q, &o));
        EXPECT_EQ(0, o.outputLineNum);
        int pending = -1;
        api->GetUnprocessedLineNum(handle, &pending);
        if (pending > 0)
            api->Remaind(handle, &out);
    }
    // bpl 0: nothing to do.
    HT_DO_PARAM_ST empty = p;
    empty.bpl = 0;
    EXPECT_EQ(0, api->DoHalftone(handle, &empty, &out));
    EXPECT_EQ(0, out.outputLineNum);
    EXPECT_EQ(0, api->EndPage(handle));
    EXPECT_EQ(kParam, api->Remaind(handle, &out));
}

} // namespace
