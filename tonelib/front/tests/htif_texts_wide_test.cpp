// The tone library's resource texts and image data types through the built shared object: an absent
// resource path or custom-media folder is refused as absent, an empty one is read as a path; images
// of 16-bit samples print as the images of their high bytes; unknown data types are named as such.
#include "HtifFixture.h"
#include "TestFiles.h"

#include "CLog.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace htiftest;

namespace {

constexpr int kResource = 0xc000000;
constexpr int kEngine = 0x7f100000;

const char* const kResourceError = "HT: resource initialize error\n";

// One set-up of the resource texts: the print mode (above 100000000: custom media, whose folder the
// model table holds), the change to the parameters, and what the set-up answers.
struct TextCase
{
    const char* name;
    int mode;
    std::function<void(ParamView&)> change;
    int code;            // the result (exact)
    const char* message; // the error line it leaves, or the start of it; null: none
};

TEST_F(Htif, AbsentTextsAreNotEmptyTexts)
{
    const std::vector<uint8_t> empty = {0};
    const TextCase cases[] = {
        {"no resource path", 0, [](ParamView& v) { v.Override(264, {}); }, kParam, kResourceError},
        {"no resource path for custom media", 100000001, [](ParamView& v) { v.Override(264, {}); }, kParam,
         kResourceError},
        {"no custom-media folder", 100000001, [](ParamView& v) { v.Override(1042, {}); }, kParam,
         kResourceError},
        {"neither", 100000001,
         [](ParamView& v) {
             v.Override(264, {});
             v.Override(1042, {});
         },
         kParam, kResourceError},
        // Empty texts are paths: the folder names no override file, the resource file reads nothing.
        {"empty custom-media folder", 100000001, [&](ParamView& v) { v.OverrideBytes(1042, empty); },
         kResource, kResourceError},
        {"empty resource path", 0, [&](ParamView& v) { v.OverrideBytes(264, empty); }, kEngine | 20205,
         "HT: Halftone Module StartJob Error(20205:"},
        // A regular resource number needs no folder.
        {"no folder for regular media", 0, [](ParamView& v) { v.Override(1042, {}); }, 0, nullptr},
        {"custom media with both", 100000001, [](ParamView&) {}, 0, nullptr},
    };
    lwtest::TempDir dir;
    std::string folder = dir.Path();
    CLog log;
    ASSERT_EQ(1, log.SetDataPath(&folder[0]));
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new context, then an existing one whose next block changes the texts.
        for (bool existing : {false, true}) {
            SCOPED_TRACE(existing ? "re-initialised" : "new");
            params.overrides.clear();
            Prepare(c.mode);
            HT_INIT_PARAM_ST block = InitBlock(params, page, HTIF_MODE_HALFTONE, &log);
            void* h = nullptr;
            if (existing) {
                ASSERT_EQ(0, api->Initialize(&h, &block));
            }
            c.change(params);
            log.ClearErrMessage();
            const int rc = api->Initialize(&h, &block);
            EXPECT_EQ(c.code, rc) << std::hex << rc;
            const std::string message = log.GetErrMessagePointer();
            if (c.message)
                EXPECT_EQ(0u, message.rfind(c.message, 0)) << message;
            else
                EXPECT_EQ("", message);
            EXPECT_EQ(c.code == 0, h != nullptr);
            HT_TERM_PARAM_ST term{};
            EXPECT_EQ(0, api->Terminate(h, &term));
        }
    }
}

// Data types the library does not know: refused, and named as unknown.
TEST_F(Htif, UnknownDataTypesAreNamed)
{
    lwtest::TempDir dir;
    std::string folder = dir.Path();
    CLog log;
    ASSERT_EQ(1, log.SetDataPath(&folder[0]));
    for (int type : {0, 5, 6, 9, -5, -8}) {
        SCOPED_TRACE(type);
        Prepare(0);
        page.image.data_type = type;
        HT_INIT_PARAM_ST block = InitBlock(params, page, HTIF_MODE_HALFTONE, &log);
        void* h = nullptr;
        log.ClearErrMessage();
        EXPECT_EQ(0x4000000, api->Initialize(&h, &block));
        EXPECT_EQ(nullptr, h);
        EXPECT_STREQ("HT: input type is wrong\n", log.GetErrMessagePointer());
    }
}

struct WideCase
{
    const char* name;
    int mode;               // print mode of the sample model
    int dataType;           // the 8-bit type; the 16-bit image has its negative
    std::vector<int> codes; // channel codes; empty: the mode's source inks (ink-direct input)
    bool planar;
    bool inkAmounts;
    tagQXRN_RECT clip;
    int intent = 0; // the conversion's colour reproduction
};

void Fill(int x, int y, uint8_t* px, int channels)
{
    for (int c = 0; c < channels; ++c)
        px[c] = static_cast<uint8_t>((x * (7 + 5 * c) + y * (13 - 3 * c) + 40 * c) * 2654435761u >> 24);
}

// Each 16-bit data type prints (or converts) exactly as its 8-bit type with the high bytes, whatever
// the low bytes, interleaved or planar; the monochrome types are refused alike by the engine.
TEST_F(Htif, SixteenBitImagesPrintTheirHighBytes)
{
    const int w = 53, h = 7;
    const WideCase cases[] = {
        {"RGBA, ordered dither", 0, 1, {0, 1, 2, 3}, false, false, {0, 0, w, h}},
        {"RGBA planar, clipped", 0, 1, {0, 1, 2, 3}, true, false, {3, 1, 47, 6}},
        {"RGB, error diffusion two bits", 1, 1, {0, 1, 2}, false, false, {0, 0, w, h}},
        {"RGBA, ink amounts", 0, 1, {0, 1, 2, 3}, false, true, {0, 0, w, h}},
        {"CMYK", 0, 2, {4, 5, 6, 7}, false, false, {2, 0, w, h}, 1},
        {"CMYK planar, ink amounts", 4, 2, {4, 5, 6, 7}, true, true, {0, 0, w, h}, 1},
        {"ink direct", 0, 3, {}, false, false, {0, 0, w, h}},
        {"ink direct, ink amounts", 0, 3, {}, true, true, {1, 0, 50, h}},
        {"monochrome", 0, 4, {200}, false, false, {0, 0, w, h}},
    };
    for (const WideCase& c : cases) {
        SCOPED_TRACE(c.name);
        Close();
        Prepare(c.mode);
        page.codes = c.codes.empty() ? model.Ints(518) : c.codes;
        const int channels = static_cast<int>(page.codes.size());
        page.Make(w, h, c.dataType, 720, model.Ints(786), c.intent,
                  [channels](int x, int y, uint8_t* px) { Fill(x, y, px, channels); });
        const int htMode = c.inkAmounts ? HTIF_MODE_INK_AMOUNT : HTIF_MODE_HALFTONE;
        const std::vector<int> bands = {3, 4};

        Planes eight;
        const int eightCode = Init(htMode);
        if (eightCode == 0) {
            ASSERT_EQ(0, RunPage(bands, 1, c.clip, &eight, c.inkAmounts));
        }
        Close();

        const WideImage wide(page, c.planar);
        page.image.data_type = -c.dataType;
        page.image.bytes_for_next_pixel = wide.Stride();
        const int wideCode = Init(htMode);
        if (c.dataType == 4) {
            // Monochrome input has no engine input type: the engine refuses both forms.
            EXPECT_EQ(kEngine, eightCode & 0x7ff00000) << std::hex << eightCode;
            EXPECT_EQ(eightCode, wideCode) << std::hex << wideCode;
            continue;
        }
        ASSERT_EQ(0, eightCode) << std::hex << eightCode;
        ASSERT_EQ(0, wideCode) << std::hex << wideCode;
        Planes sixteen;
        ASSERT_EQ(0, RunPage(bands, 1, c.clip, &sixteen, c.inkAmounts,
                             [&wide](HT_DO_PARAM_ST& p) { wide.Point(p); }));
        ASSERT_EQ(eight.ink.size(), sixteen.ink.size());
        size_t inked = 0;
        for (size_t k = 0; k < eight.ink.size(); ++k) {
            EXPECT_TRUE(eight.ink[k] == sixteen.ink[k]) << "ink " << k;
            for (uint8_t b : eight.ink[k])
                inked += b != 0;
        }
        EXPECT_GT(inked, eight.ink.size() * static_cast<size_t>(h)); // the page is not blank
    }
}

// A 16-bit image whose pixels lie less than a sample apart cannot be read: refused.
TEST_F(Htif, SixteenBitPixelsOfOneByteAreRefused)
{
    Prepare(0);
    page.image.data_type = -1;
    page.image.bytes_for_next_pixel = 1;
    void* h = nullptr;
    HT_INIT_PARAM_ST block = InitBlock(params, page);
    EXPECT_EQ(kParam, api->Initialize(&h, &block));
    EXPECT_EQ(nullptr, h);
}

} // namespace
