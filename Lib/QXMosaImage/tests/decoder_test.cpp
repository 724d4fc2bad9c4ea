// Image decoder: every source kind to the working RGBA PNG, fitting, resizing, colour management,
// cancel; the thumbnail block and project container readers with their refusals.
#include "JsonParameter.h"
#include "TerminateSignal.h"
#include "TestFiles.h"
#include "decode/ImageDecoder.h"
#include "io/JpegLoader.h"
#include "io/PngLoader.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <lcms2.h>

#include <cstring>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using fixtures::Bytes;

// The colour tests read these ICC profiles from the system, so the machine must have them at
// exactly these paths. kSRGB serves as source and as output profile, kAdobe only as output, and
// the bytes of kCMYK are also embedded into a JPEG.
const char* const kSRGB = "/usr/share/color/icc/colord/sRGB.icc";
const char* const kAdobe = "/usr/share/color/icc/colord/AdobeRGB1998.icc";
const char* const kCMYK = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

// The defaults cannot pass for a real result: type -1 is no colour type, and a size of 0 with
// empty pixels fails the comparisons if a read is skipped.
struct Decoded
{
    long width = 0, height = 0;
    double resX = 0, resY = 0;
    int type = -1;
    Bytes pixels;
};

// The written PNG as the project's PNG loader reads it back.
bool ReadBack(const std::string& path, Decoded& out)
{
    CI::CPngLoader png;
    if (!png.Open(path)) {
        png.Close();
        return false;
    }
    const CI::TImageInfo* info = png.GetImgInfo();
    if (!info) {
        png.Close();
        return false;
    }
    out.width = info->width;
    out.height = info->height;
    out.resX = info->resX;
    out.resY = info->resY;
    out.type = info->type;
    // One call is expected to deliver the whole image, since the tests compare these bytes with
    // width * height * 4 expected ones. They are copied out before Close, so Decoded does not
    // depend on the loader's buffer.
    const CI::CImageData* d = png.GetImgData(0, 0);
    if (d)
        out.pixels.assign(d->buffer, d->buffer + d->length);
    png.Close();
    // Only the pointer is tested here; the buffer behind it is not read after Close.
    return d != nullptr;
}

// Adds the quotes but escapes nothing, so the text must hold no quote or backslash of its own. The
// paths passed in keep to this; the record name with a backslash goes into a container and never
// into the JSON.
std::string Quote(const std::string& s)
{
    return "\"" + s + "\"";
}

// Holds everything DecodeImage reports. outW and outH travel both ways: the wanted size goes in
// and the size produced comes out. kind is 0 for plain images, 1 for a print file and 2 for a
// project container; type is the colour type of the source, not of the PNG written.
struct DecodeRun
{
    int code = -1;
    long outW = 0, outH = 0, srcW = 0, srcH = 0;
    bool alpha = false;
    int kind = -1, type = -1;
};

// Runs one job on a fresh decoder, so no state passes from one case to the next. The parse check
// is EXPECT because ASSERT returns without a value and does not compile in a function that returns
// one; a bad job prints its JSON.
DecodeRun Decode(const std::string& json, long wantW = 0, long wantH = 0)
{
    JsonParameter job;
    EXPECT_EQ(0, job.Parse(json)) << json;
    CI::ImageDecoder decoder;
    DecodeRun r;
    // With 0 x 0 the platen keys of the job decide the output size; a nonzero pair asks for
    // exactly that size.
    r.outW = wantW;
    r.outH = wantH;
    r.code = decoder.DecodeImage(&job, r.outW, r.outH, r.srcW, r.srcH, r.alpha, r.kind, r.type);
    return r;
}

// colorType uses the PNG numbers: 0 gray, 2 RGB, 6 RGBA. The default of 11811 pixels per metre is
// 11811 * 0.0254 = 299.9994 dpi, which the tests expect back as 300.
fixtures::PngSpec Png(uint32_t w, uint32_t h, int colorType, Bytes samples, uint32_t ppm = 11811)
{
    fixtures::PngSpec s;
    s.width = w;
    s.height = h;
    s.colorType = colorType;
    s.samples = std::move(samples);
    s.ppmX = s.ppmY = ppm;
    return s;
}

// Pixels expected from lcms2 directly for RGB(A) input through source -> output.
Bytes LcmsRgba(const Bytes& src, int channels, cmsHPROFILE in, cmsUInt32Number inFormat, const char* outPath)
{
    // Only the output profile is opened and closed here. The input profile belongs to the caller,
    // who uses it again for further cases.
    cmsHPROFILE out = cmsOpenProfileFromFile(outPath, "r");
    // T_CHANNELS counts colour channels without extra ones, so TYPE_RGBA_8 gives 3 and TYPE_CMYK_8
    // gives 4. This tells apart two inputs that both have 4 bytes per pixel; channels remains the
    // step through src.
    const int colour = T_CHANNELS(inFormat);
    // Intent and black point compensation must be those the decoder uses, because two of the RGB
    // cases and the CMYK case compare with no tolerance at all.
    cmsHTRANSFORM t =
        cmsCreateTransform(in, colour == 4 ? TYPE_CMYK_8 : TYPE_RGB_8, out, TYPE_RGB_8,
                           INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOCACHE);
    const size_t n = src.size() / static_cast<size_t>(channels);
    Bytes packed(n * static_cast<size_t>(colour)), rgb(n * 3), rgba(n * 4);
    // The transform is created for tightly packed colour without an extra channel, so an alpha
    // byte has to be dropped first: RGBA pixels of 4 bytes shrink to 3, while RGB and CMYK are
    // copied whole.
    for (size_t i = 0; i < n; ++i)
        std::memcpy(&packed[i * colour], &src[i * channels], static_cast<size_t>(colour));
    cmsDoTransform(t, packed.data(), rgb.data(), static_cast<cmsUInt32Number>(n));
    for (size_t i = 0; i < n; ++i) {
        std::memcpy(&rgba[i * 4], &rgb[i * 3], 3);
        // If every channel is colour, as in RGB or CMYK, the pixel becomes opaque. For RGBA the
        // last source byte, src[i * 4 + 3], is carried over unconverted.
        rgba[i * 4 + 3] = channels == colour ? 255 : src[i * channels + channels - 1];
    }
    cmsDeleteTransform(t);
    cmsCloseProfile(out);
    return rgba;
}

// Builds expected pixels by calling f once per source pixel with a pointer to its channels and one
// to its 4 output bytes. The output starts as zeros, so f must also set d[3] or the pixel stays
// transparent.
Bytes Rgba(const Bytes& src, int channels, const std::function<void(const unsigned char*, unsigned char*)>& f)
{
    Bytes out(src.size() / static_cast<size_t>(channels) * 4);
    for (size_t i = 0; i < src.size() / static_cast<size_t>(channels); ++i)
        f(&src[i * channels], &out[i * 4]);
    return out;
}

TEST(ImageDecoder, PngSourcesToRgba)
{
    lwtest::TempDir dir;
    const std::string dst = dir.File("out.png");
    const uint32_t w = 30, h = 20;
    Bytes rgba = fixtures::Gradient(w, h, 4);
    Bytes gray = fixtures::Gradient(w, h, 1);
    Bytes rgb = fixtures::Gradient(w, h, 3);
    // The same colours with every alpha byte 0. The decoder is expected to take a wholly
    // transparent image for one whose alpha means nothing, and to write it opaque with its colours
    // kept.
    Bytes clear = rgba;
    for (size_t i = 3; i < clear.size(); i += 4)
        clear[i] = 0;

    struct
    {
        const char* name;
        fixtures::PngSpec spec;
        std::string extra; // further job keys
        // Whether the source has an alpha channel, not whether it is used: the blank alpha case
        // still reports true although its output is opaque.
        bool alpha;
        // The project's own colour type as the decoder reports it: an RGBA source, 6 in PNG
        // numbering, is 3 here, while gray stays 0 and RGB stays 2.
        int type;
        Bytes expect;
    } cases[] = {
        {"rgba as it is", Png(w, h, 6, rgba), "", true, 3, rgba},
        {"gray to rgba", Png(w, h, 0, gray), "", false, 0,
         Rgba(gray, 1,
              [](const unsigned char* s, unsigned char* d) { d[0] = d[1] = d[2] = s[0], d[3] = 255; })},
        {"rgb gets alpha", Png(w, h, 2, rgb), "", false, 2,
         Rgba(rgb, 3, [](const unsigned char* s, unsigned char* d) { std::memcpy(d, s, 3), d[3] = 255; })},
        {"blank alpha becomes opaque", Png(w, h, 6, clear), "", true, 3,
         Rgba(clear, 4, [](const unsigned char* s, unsigned char* d) { std::memcpy(d, s, 3), d[3] = 255; })},
        {"output profile without a source profile: no conversion", Png(w, h, 2, rgb),
         ",\"outputProfile\":" + Quote(kAdobe), false, 2,
         Rgba(rgb, 3, [](const unsigned char* s, unsigned char* d) { std::memcpy(d, s, 3), d[3] = 255; })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string src = dir.File("in.png");
        fixtures::WritePng(src, c.spec);
        // The platen is far larger than 30 x 20, so nothing is scaled and pixels can be compared
        // one to one. A band height of 7 splits the 20 rows into 7, 7 and 6, which brings the band
        // seams and a short last band into the comparison.
        DecodeRun r = Decode("{\"srcPath\":" + Quote(src) + ",\"dstPath\":" + Quote(dst) +
                             ",\"platenWidth\":4000,\"platenHeight\":4000,\"bandHeight\":7" + c.extra + "}");
        ASSERT_EQ(0, r.code);
        EXPECT_EQ(long(w), r.outW);
        EXPECT_EQ(long(h), r.outH);
        EXPECT_EQ(long(w), r.srcW);
        EXPECT_EQ(long(h), r.srcH);
        EXPECT_EQ(c.alpha, r.alpha);
        EXPECT_EQ(0, r.kind);
        EXPECT_EQ(c.type, r.type);
        Decoded out;
        ASSERT_TRUE(ReadBack(dst, out));
        // The written PNG is RGBA whatever the source was, so this stays 3 while c.type varies.
        EXPECT_EQ(3, out.type);
        EXPECT_EQ(300.0, out.resX);
        EXPECT_EQ(c.expect, out.pixels);
    }
}

TEST(ImageDecoder, ColourManagedPixelsMatchLcms)
{
    lwtest::TempDir dir;
    const std::string dst = dir.File("out.png");
    const uint32_t w = 16, h = 9;
    Bytes rgba = fixtures::Gradient(w, h, 4);
    Bytes rgb = fixtures::Gradient(w, h, 3);
    cmsHPROFILE srgb = cmsOpenProfileFromFile(kSRGB, "r");

    // A device link sRGB -> Adobe RGB as the output profile replaces the source and output pair.
    const std::string link = dir.File("link.icc");
    {
        cmsHPROFILE a = cmsOpenProfileFromFile(kSRGB, "r"), b = cmsOpenProfileFromFile(kAdobe, "r");
        cmsHTRANSFORM t = cmsCreateTransform(a, TYPE_RGB_8, b, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, 0);
        // The link is made from a transform without black point compensation and passes through a
        // saved file, while the reference is computed directly and with compensation. Small
        // rounding differences are therefore expected for this case.
        cmsHPROFILE l = cmsTransform2DeviceLink(t, 4.3, 0);
        ASSERT_TRUE(cmsSaveProfileToFile(l, link.c_str()));
        cmsCloseProfile(l);
        cmsDeleteTransform(t);
        cmsCloseProfile(a);
        cmsCloseProfile(b);
    }
    struct
    {
        const char* name;
        fixtures::PngSpec spec;
        int channels;
        std::string profiles;
        // Largest difference allowed in any byte, alpha included. 0 demands the very bytes lcms2
        // gives; only the device link case is allowed 2.
        int tolerance;
    } cases[] = {
        {"rgb through the default rgb profile", Png(w, h, 2, rgb), 3,
         ",\"rgbDefaultProfile\":" + Quote(kSRGB) + ",\"outputProfile\":" + Quote(kAdobe), 0},
        {"rgba pixel by pixel, alpha kept", Png(w, h, 6, rgba), 4,
         ",\"rgbDefaultProfile\":" + Quote(kSRGB) + ",\"outputProfile\":" + Quote(kAdobe), 0},
        {"device link as output", Png(w, h, 2, rgb), 3,
         ",\"outputProfile\":" + Quote(link) + ",\"rgbDefaultProfile\":" + Quote(kSRGB), 2},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string src = dir.File("in.png");
        fixtures::WritePng(src, c.spec);
        DecodeRun r = Decode("{\"srcPath\":" + Quote(src) + ",\"dstPath\":" + Quote(dst) +
                             ",\"platenWidth\":100,\"platenHeight\":100" + c.profiles + "}");
        ASSERT_EQ(0, r.code);
        Decoded out;
        ASSERT_TRUE(ReadBack(dst, out));
        // All three cases share this sRGB to Adobe RGB reference. The link already contains that
        // whole conversion, so applying the default source profile on top of it would convert
        // twice and miss the reference.
        Bytes expect =
            LcmsRgba(c.spec.samples, c.channels, srgb, c.channels == 4 ? TYPE_RGBA_8 : TYPE_RGB_8, kAdobe);
        ASSERT_EQ(expect.size(), out.pixels.size());
        // Collects the largest difference over the image instead of checking byte by byte, so a
        // failure gives one message that says how far off the result is.
        int worst = 0;
        for (size_t i = 0; i < expect.size(); ++i)
            worst = std::max(worst, std::abs(int(expect[i]) - int(out.pixels[i])));
        EXPECT_LE(worst, c.tolerance);
    }
    cmsCloseProfile(srgb);
}

TEST(ImageDecoder, JpegGrayRgbCmyk)
{
    lwtest::TempDir dir;
    const std::string dst = dir.File("out.png");
    const uint32_t w = 24, h = 18;
    Bytes cmykProfile = fixtures::ReadFile(kCMYK);
    ASSERT_FALSE(cmykProfile.empty());
    // The same bytes are opened here as the reference's input profile and written into the JPEG
    // through spec.icc, so decoder and reference start from one profile.
    cmsHPROFILE embedded =
        cmsOpenProfileFromMem(cmykProfile.data(), static_cast<cmsUInt32Number>(cmykProfile.size()));

    struct
    {
        const char* name;
        int components;
        bool profile;
        std::string extra;
        int type;
    } cases[] = {
        {"gray", 1, false, "", 0},
        {"rgb", 3, false, "", 2},
        {"cmyk without output profile", 4, false, "", 4},
        {"cmyk with embedded profile", 4, true, ",\"outputProfile\":" + Quote(kSRGB), 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fixtures::JpegSpec spec;
        spec.width = w;
        spec.height = h;
        spec.components = c.components;
        spec.samples = fixtures::Gradient(w, h, c.components);
        // Density unit 1 means dots per inch in JFIF, so the 200 set here is compared directly
        // with the resolution of the written PNG.
        spec.densityUnit = 1;
        spec.xDensity = spec.yDensity = 200;
        if (c.profile)
            spec.icc = cmykProfile;
        const std::string src = dir.File("in.jpg");
        fixtures::WriteJpeg(src, spec);
        // What the loader delivers is the decoder's input.
        CI::CJpegLoader loader;
        ASSERT_TRUE(loader.Open(src));
        ASSERT_NE(nullptr, loader.GetImgInfo());
        const CI::CImageData* band = loader.GetImgData(0, 0);
        ASSERT_NE(nullptr, band);
        // JPEG is lossy, so spec.samples cannot serve as the expected input; the decoder is
        // measured against what the loader really returns. The copy assumes unpadded rows, for
        // CMYK 24 * 18 * 4 = 1728 bytes, and is made before Close.
        Bytes delivered(band->buffer, band->buffer + size_t(w) * h * c.components);
        loader.Close();

        // 18 rows in bands of 5 give 5, 5, 5 and 3, so a short last band is covered for JPEG as
        // well.
        DecodeRun r = Decode("{\"srcPath\":" + Quote(src) + ",\"dstPath\":" + Quote(dst) +
                             ",\"platenWidth\":100,\"platenHeight\":100,\"bandHeight\":5" + c.extra + "}");
        ASSERT_EQ(0, r.code);
        EXPECT_EQ(c.type, r.type);
        EXPECT_FALSE(r.alpha);
        Decoded out;
        ASSERT_TRUE(ReadBack(dst, out));
        EXPECT_EQ(200.0, out.resX);
        Bytes expect;
        if (c.components == 1)
            expect = Rgba(delivered, 1, [](const unsigned char* s, unsigned char* d) {
                d[0] = d[1] = d[2] = s[0], d[3] = 255;
            });
        else if (c.components == 3)
            expect = Rgba(delivered, 3,
                          [](const unsigned char* s, unsigned char* d) { std::memcpy(d, s, 3), d[3] = 255; });
        else if (!c.profile)
            expect = Rgba(delivered, 4, [](const unsigned char* s, unsigned char* d) {
                // Without profiles, ink is mixed with black as c * (1 - k) + k, limited to 1, then
                // inverted. For c and k both 100: 100 / 255 is 0.392, the sum is 0.6305, and
                // 0.3695 * 255 = 94.2 is cut to 94. The result is truncated, not rounded, and
                // compared exactly, so this formula must change together with the decoder's.
                double k = s[3] / 255.0;
                for (int i = 0; i < 3; ++i)
                    d[i] = static_cast<unsigned char>((1 - std::min(1.0, s[i] / 255.0 * (1 - k) + k)) * 255);
                d[3] = 255;
            });
        else
            expect = LcmsRgba(delivered, 4, embedded, TYPE_CMYK_8, kSRGB);
        EXPECT_EQ(expect, out.pixels);
    }
    cmsCloseProfile(embedded);
}

TEST(ImageDecoder, TiffAndBmpSources)
{
    lwtest::TempDir dir;
    const std::string dst = dir.File("out.png");
    // photometric takes the TIFF numbers: 1 is gray with 0 as black, 3 is palette, 5 is separated
    // ink. samples are the raw row bytes, so 1-bit rows each start on a new byte.
    auto tiff = [](uint16_t spp, uint16_t bits, uint16_t photometric, Bytes samples, uint32_t w, uint32_t h) {
        fixtures::TiffSpec t;
        t.width = w;
        t.height = h;
        t.samplesPerPixel = spp;
        t.bitsPerSample = bits;
        t.photometric = photometric;
        t.samples = std::move(samples);
        return t;
    };
    // 3 x 2 pixels of 2 bytes each. With every byte 0xFF the byte order of the 16-bit samples
    // cannot influence the result.
    Bytes white16(3 * 2 * 2, 0xFF);
    fixtures::TiffSpec palette = tiff(1, 8, 3, Bytes{0, 1, 2, 1}, 2, 2);
    // A TIFF colour map is three planes of 256 entries, all reds, then all greens, then all blues,
    // hence the offsets 256 and 512. Entries have 16 bits and come out as 8: 0x8080 becomes 128
    // and 0x4040 becomes 64.
    palette.colorMap.assign(3 * 256, 0);
    palette.colorMap[0] = 0xFFFF;       // index 0: red
    palette.colorMap[256 + 1] = 0x8080; // index 1: green 128
    palette.colorMap[512 + 2] = 0x4040; // index 2: blue 64
    struct
    {
        const char* name;
        fixtures::TiffSpec spec;
        // In the 1-bit case 0xA0 starts with the bits 1, 0, 1 and 0x40 with 0, 1, 0. The width of
        // 3 uses only these, giving white, black, white and then black, white, black; the other
        // five bits of each byte are padding.
        Bytes expect;
    } cases[] = {
        {"16-bit gray of 0xFFFF", tiff(1, 16, 1, white16, 3, 2), Bytes(3 * 2 * 4, 255)},
        {"1-bit gray", tiff(1, 1, 1, Bytes{0xA0, 0x40}, 3, 2), {255, 255, 255, 255, 0, 0, 0, 255,
                                                                255, 255, 255, 255, 0, 0, 0, 255,
                                                                255, 255, 255, 255, 0, 0, 0, 255}},
        {"cmyk without output profile",
         tiff(4, 8, 5, Bytes{0, 0, 0, 0, 0, 0, 0, 255}, 2, 1),
         {255, 255, 255, 255, 0, 0, 0, 255}},
        {"palette", palette, {255, 0, 0, 255, 0, 128, 0, 255, 0, 0, 64, 255, 0, 128, 0, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string src = dir.File("in.tiff");
        fixtures::WriteTiff(src, c.spec);
        DecodeRun r = Decode("{\"srcPath\":" + Quote(src) + ",\"dstPath\":" + Quote(dst) +
                             ",\"platenWidth\":100,\"platenHeight\":100}");
        ASSERT_EQ(0, r.code);
        Decoded out;
        ASSERT_TRUE(ReadBack(dst, out));
        EXPECT_EQ(long(c.spec.width), out.width);
        EXPECT_EQ(300.0, out.resX);
        EXPECT_EQ(c.expect, out.pixels);
    }

    // A 24-bit bottom-up BMP of 3 x 2 pixels, rows padded to 4 bytes, stored B, G, R.
    Bytes bmp = {'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 1, 0,
                 24, 0, 0, 0, 0, 0, 16, 0, 0, 0, 0x23, 0x2E, 0, 0, 0x23, 0x2E, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                 // bottom row: blue, green, red
                 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0,
                 // top row: white, black, gray
                 255, 255, 255, 0, 0, 0, 9, 9, 9, 0, 0, 0};
    // The upper-case extension is deliberate: the reader must be chosen without regard to case.
    const std::string src = dir.File("in.BMP");
    fixtures::WriteFile(src, bmp);
    DecodeRun r = Decode("{\"srcPath\":" + Quote(src) + ",\"dstPath\":" + Quote(dst) +
                         ",\"platenWidth\":100,\"platenHeight\":100}");
    ASSERT_EQ(0, r.code);
    Decoded out;
    ASSERT_TRUE(ReadBack(dst, out));
    EXPECT_EQ(3, out.width);
    EXPECT_EQ(2, out.height);
    // The output starts with the top row, which the file stores last, and swaps B, G, R to R, G,
    // B: the first stored pixel 255, 0, 0 is blue and appears as 0, 0, 255 at the start of the
    // second output row.
    EXPECT_EQ((Bytes{255, 255, 255, 255, 0, 0,   0, 255, 9,   9, 9, 255,
                     0,   0,   255, 255, 0, 255, 0, 255, 255, 0, 0, 255}),
              out.pixels);
}

TEST(ImageDecoder, FittingResizingAndResolution)
{
    lwtest::TempDir dir;
    const std::string src = dir.File("in.png"), dst = dir.File("out.png");
    struct
    {
        const char* name;
        uint32_t w, h, ppm;
        // A wanted size of 0 x 0 leaves the fitting to the platen; a given one works without any
        // platen. With neither a wanted size nor a platen width the job is refused with 5.
        long platenW, platenH, wantW, wantH;
        int code;
        // Fitting keeps the proportions and cuts fractions: 600 x 400 on a platen of 400 gives 400
        // x 266, since 400 * 400 / 600 is 266.67. An image that already fits is not enlarged.
        long outW, outH;
        // The resolution scales with the width, so the printed width stays the same: 300 * 400 /
        // 600 = 200 for the fitted case and 300 * 100 / 40 = 750 for the enlarged one.
        double res;
    } cases[] = {
        {"wider than the platen", 600, 400, 11811, 400, 400, 0, 0, 0, 400, 266, 200},
        {"fits: kept", 200, 100, 11811, 400, 400, 0, 0, 0, 200, 100, 300},
        {"no platen width", 200, 100, 11811, 0, 400, 0, 0, 5, 0, 0, 0},
        {"wanted size, many bands", 40, 2666, 11811, 0, 0, 100, 100, 0, 100, 100, 750},
        {"halved", 300, 30, 11811, 0, 0, 150, 15, 0, 150, 15, 150},
        {"wanted size beyond any PNG", 300, 30, 11811, 0, 0, 1L << 40, 15, 10, 0, 0, 0},
        // 1000 x 1 on 100 x 100 fits to 100 x 0: a PNG header the library refuses.
        {"a side fitted to nothing", 1000, 1, 11811, 100, 100, 0, 0, 18, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fixtures::WritePng(src, Png(c.w, c.h, 0, fixtures::Gradient(c.w, c.h, 1), c.ppm));
        // Clears the previous case's output; otherwise the check that a refused size writes no
        // file would find the old one.
        std::remove(dst.c_str());
        DecodeRun r = Decode("{\"srcPath\":" + Quote(src) + ",\"dstPath\":" + Quote(dst) +
                                 ",\"platenWidth\":" + std::to_string(c.platenW) +
                                 ",\"platenHeight\":" + std::to_string(c.platenH) + "}",
                             c.wantW, c.wantH);
        ASSERT_EQ(c.code, r.code);
        if (c.code != 0) {
            EXPECT_NE(0, ::access(dst.c_str(), F_OK)) << "a refused size writes no file";
            continue;
        }
        EXPECT_EQ(c.outW, r.outW);
        EXPECT_EQ(c.outH, r.outH);
        Decoded out;
        ASSERT_TRUE(ReadBack(dst, out));
        EXPECT_EQ(c.outW, out.width);
        EXPECT_EQ(c.outH, out.height);
        // PNG stores whole pixels per metre, so a scaled resolution does not come back exactly:
        // 200 dpi is 7874.02 per metre.
        EXPECT_NEAR(c.res, out.resX, 1.0);
    }
    // Nearest neighbour: a 2 x 2 checker doubled.
    fixtures::WritePng(src, Png(2, 2, 0, Bytes{0, 255, 255, 0}));
    DecodeRun r = Decode("{\"srcPath\":" + Quote(src) + ",\"dstPath\":" + Quote(dst) + "}", 4, 4);
    ASSERT_EQ(0, r.code);
    Decoded out;
    ASSERT_TRUE(ReadBack(dst, out));
    Bytes row0, row2;
    // Reads the red byte of each pixel. Row 2 starts at pixel 2 * 4 = 8, so its bytes begin at 32.
    // Output rows 0 and 1 repeat source row 0, and rows 2 and 3 repeat source row 1, so these two
    // rows show both.
    for (int x = 0; x < 4; ++x) {
        row0.push_back(out.pixels[size_t(x) * 4]);
        row2.push_back(out.pixels[size_t(2 * 4 + x) * 4]);
    }
    EXPECT_EQ((Bytes{0, 0, 255, 255}), row0);
    EXPECT_EQ((Bytes{255, 255, 0, 0}), row2);
}

TEST(ImageDecoder, RefusalsAndCancel)
{
    lwtest::TempDir dir;
    const std::string png = dir.File("in.png"), dst = dir.File("out.png");
    fixtures::WritePng(png, Png(10, 300, 0, fixtures::Gradient(10, 300, 1)));
    fixtures::WriteFile(dir.File("bad.png"), Bytes{'n', 'o', 't'});
    fixtures::WriteFile(dir.File("in.gif"), Bytes{'G', 'I', 'F'});
    // 5 refuses the paths of the job, 17 a file that cannot be opened or created, 18 a source that
    // cannot be read as an image. The file without an extension does not exist either, yet gives
    // 18: the extension is judged before the file is looked for.
    struct
    {
        const char* name;
        std::string src, dst;
        int code;
    } cases[] = {
        {"source equals destination", png, png, 5},
        {"missing source", dir.File("none.png"), dst, 17},
        {"not a png: opens, cannot be read", dir.File("bad.png"), dst, 18},
        {"refused extension", dir.File("in.gif"), dst, 18},
        {"no extension", dir.File("in"), dst, 18},
        {"destination folder missing", png, dir.File("no/out.png"), 17},
    };
    const Bytes before = fixtures::ReadFile(png);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DecodeRun r = Decode("{\"srcPath\":" + Quote(c.src) + ",\"dstPath\":" + Quote(c.dst) +
                             ",\"platenWidth\":100,\"platenHeight\":400}");
        EXPECT_EQ(c.code, r.code);
    }
    EXPECT_EQ(before, fixtures::ReadFile(png)); // "source equals destination" touched nothing

    // A cancel during the first band: result 0, a whole PNG of every row its header states: the
    // band decoded, then transparent rows (every byte 0).
    TERMINATE_SIGNAL = 1;
    // The signal is set before the call, so the decoder must finish the band it is in before it
    // reacts to it.
    DecodeRun r = Decode("{\"srcPath\":" + Quote(png) + ",\"dstPath\":" + Quote(dst) +
                         ",\"platenWidth\":100,\"platenHeight\":400,\"bandHeight\":50}");
    // Reset before any check. The signal is global, and an ASSERT that returned early with it
    // still set would cancel the decodes of later tests.
    TERMINATE_SIGNAL = 0;
    EXPECT_EQ(0, r.code);
    Decoded cut;
    ASSERT_TRUE(ReadBack(dst, cut)) << "the cut image reads whole";
    // The same job without the cancel writes the whole image.
    r = Decode("{\"srcPath\":" + Quote(png) + ",\"dstPath\":" + Quote(dst) +
               ",\"platenWidth\":100,\"platenHeight\":400,\"bandHeight\":50}");
    EXPECT_EQ(0, r.code);
    Decoded whole;
    ASSERT_TRUE(ReadBack(dst, whole));
    EXPECT_EQ(300, whole.height);
    ASSERT_EQ(whole.height, cut.height);
    ASSERT_EQ(whole.pixels.size(), cut.pixels.size());
    // 10 x 300 RGBA is 12000 bytes, 40 per row, so the first band of 50 rows is 2000 bytes. The
    // image fits the platen unscaled, which is why source rows and output rows correspond.
    const size_t band = whole.pixels.size() / 300 * 50;
    EXPECT_TRUE(std::equal(cut.pixels.begin(), cut.pixels.begin() + band, whole.pixels.begin()));
    EXPECT_TRUE(
        std::all_of(cut.pixels.begin() + band, cut.pixels.end(), [](unsigned char b) { return b == 0; }));
}

// One decoder, two resized decodes: the second gets every output row as the first did.
TEST(ImageDecoder, ReusedDecoderResizesAgain)
{
    lwtest::TempDir dir;
    const std::string src = dir.File("in.png"), dst = dir.File("out.png");
    fixtures::WritePng(src, Png(40, 300, 0, fixtures::Gradient(40, 300, 1)));
    JsonParameter job;
    ASSERT_EQ(0,
              job.Parse("{\"srcPath\":" + Quote(src) + ",\"dstPath\":" + Quote(dst) + ",\"bandHeight\":32}"));
    // Created outside the loop on purpose: the row and band positions kept while resizing must
    // start afresh in every DecodeImage call.
    CI::ImageDecoder decoder;
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        // Set again for each run, because DecodeImage takes the wanted size from outW and outH and
        // writes its result back into them.
        long outW = 20, outH = 100, srcW = 0, srcH = 0;
        bool alpha = false;
        int kind = -1, type = -1;
        ASSERT_EQ(0, decoder.DecodeImage(&job, outW, outH, srcW, srcH, alpha, kind, type));
        Decoded out;
        ASSERT_TRUE(ReadBack(dst, out));
        EXPECT_EQ(100, out.height);
        EXPECT_EQ(size_t(20 * 100 * 4), out.pixels.size());
    }
}

// A source whose header reads but whose rows do not: the band loop refuses the band, nothing is written
// past it, and the decode fails as an image that cannot be read (not as a failed write).
TEST(ImageDecoder, UnreadableRowsFailTheDecode)
{
    lwtest::TempDir dir;
    const std::string png = dir.File("in.png"), cut = dir.File("cut.png"), dst = dir.File("out.png");
    fixtures::WritePng(png, Png(64, 64, 2, fixtures::Gradient(64, 64, 3)));
    Bytes bytes = fixtures::ReadFile(png);
    // Half of more than 80 bytes is at least 40, while the PNG signature and header chunk together
    // take 33. The cut therefore falls behind the header and the size stays readable.
    ASSERT_GT(bytes.size(), 80u);
    bytes.resize(bytes.size() / 2);
    fixtures::WriteFile(cut, bytes);
    DecodeRun r = Decode("{\"srcPath\":" + Quote(cut) + ",\"dstPath\":" + Quote(dst) +
                         ",\"platenWidth\":100,\"platenHeight\":100,\"bandHeight\":16}");
    EXPECT_EQ(18, r.code);
    // The source size is reported although the decode fails, because it comes from the header,
    // which is read before the rows.
    EXPECT_EQ(64, r.srcW);
}

TEST(ImageDecoder, AnalyzeImage)
{
    lwtest::TempDir dir;
    fixtures::PngSpec s = Png(12, 7, 6, fixtures::Gradient(12, 7, 4), 11811);
    fixtures::WritePng(dir.File("a.PNG"), s);
    // Neither a.gif nor a.pn exists, but both give 18 and not 17, so the extension is checked
    // before opening. a.pn shows that the beginning of a known extension is not enough, and a.PNG
    // that case does not matter.
    struct
    {
        std::string path;
        int code;
        long w, h;
        bool alpha;
    } cases[] = {{dir.File("a.PNG"), 0, 12, 7, true},
                 {dir.File("none.png"), 17, 0, 0, false},
                 {dir.File("a.gif"), 18, 0, 0, false},
                 {dir.File("a.pn"), 18, 0, 0, false}};
    for (const auto& c : cases) {
        CI::ImageDecoder d;
        long w = 0, h = 0;
        double rx = 0, ry = 0;
        bool alpha = false;
        EXPECT_EQ(c.code, d.AnalyzeImage(c.path, w, h, rx, ry, alpha)) << c.path;
        // The failing cases expect 0 here, so a failed analysis must leave no partial size behind.
        EXPECT_EQ(c.w, w);
        EXPECT_EQ(c.h, h);
        EXPECT_EQ(c.alpha, alpha);
        if (c.code == 0) {
            EXPECT_EQ(300.0, rx);
        }
    }
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Tells only that the path is there, whatever it is; contents are compared separately.
bool Exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

TEST(ImageDecoder, PrintFileThumbnail)
{
    lwtest::TempDir dir;
    fixtures::WritePng(dir.File("thumb.png"), Png(5, 4, 6, fixtures::Gradient(5, 4, 4)));
    const Bytes thumb = fixtures::ReadFile(dir.File("thumb.png"));
    const Bytes cmd = {0x1B, 0x28, 0x52, 0x0A, 0x00, 0x00, 'T', 'H', 'U', 'M', 'B', 'N', 'A', 'I', 'L'};
    // Four bytes lie between the command and its block and are skipped whatever they hold.
    const Bytes pad4 = {9, 9, 9, 9};
    // Begins like the thumbnail command but breaks off after THUM. The search must not accept it
    // alone, and must still find the complete command that follows it in the first case.
    const Bytes other = {0x1B, 0x40, 0x1B, 0x28, 0x52, 0x0A, 0x00, 0x00, 'T', 'H', 'U', 'M'};
    // The job text is stored percent-encoded; this decodes to {} and is what job.json must
    // contain.
    const std::string text = "%7B%7D";
    struct
    {
        const char* name;
        Bytes file;
        int code;
        // Two flags, because the parts are written independently: a block without a thumbnail
        // still yields its text, and one without text still yields its thumbnail, although both
        // end with 18.
        bool thumbWritten, textWritten;
    } cases[] = {
        {"block after other commands",
         Cat({other, cmd, pad4, fixtures::ThumbnailBlock({1, 2, 3}, thumb, text), Bytes{0x1B, 0x40}}), 0,
         true, true},
        {"no thumbnail command", other, 20, false, false},
        {"empty print file", {}, 20, false, false},
        {"ends right after an escape", Cat({Bytes(40, 0), Bytes{0x1B, 0x28, 0x52}}), 20, false, false},
        {"no thumbnail image", Cat({cmd, pad4, fixtures::ThumbnailBlock({}, {}, text)}), 18, false, true},
        {"no job text", Cat({cmd, pad4, fixtures::ThumbnailBlock({}, thumb, "")}), 18, true, false},
        {"bad block tag", Cat({cmd, pad4, Bytes{7, 0, 0, 0, 0, 0, 0, 0}}), 18, false, false},
        {"panel longer than the file", Cat({cmd, pad4, Bytes{1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F}}), 18, false,
         false},
        {"block count beyond the file", Cat({cmd, pad4, fixtures::ThumbnailBlock({}, thumb, text, 1000)}), 18,
         false, false},
        {"thumbnail larger than its block", Cat({cmd, pad4, fixtures::ThumbnailBlock({}, thumb, text, -20)}),
         6, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string prn = dir.File("job.prn"), dst = dir.File("t.png"), json = dir.File("job.json");
        // Both outputs are removed first, so that Exists speaks only of the current case.
        std::remove(dst.c_str());
        std::remove(json.c_str());
        fixtures::WriteFile(prn, c.file);
        DecodeRun r = Decode("{\"srcPath\":" + Quote(prn) + ",\"dstPath\":" + Quote(dst) +
                             ",\"jsonPath\":" + Quote(json) + "}");
        EXPECT_EQ(c.code, r.code);
        // The kind is set even for an empty print file, so it cannot depend on the contents.
        EXPECT_EQ(1, r.kind);
        EXPECT_EQ(c.thumbWritten, Exists(dst));
        EXPECT_EQ(c.textWritten, Exists(json));
        // With code 6 the file exists, but its thumbnail did not fit the block, so the contents
        // are not compared.
        if (c.thumbWritten && c.code != 6) {
            EXPECT_EQ(thumb, fixtures::ReadFile(dst));
        }
        if (c.textWritten) {
            EXPECT_EQ((Bytes{'{', '}'}), fixtures::ReadFile(json));
        }
        // The source size and alpha describe the unpacked 5 x 4 RGBA thumbnail, not the print
        // file. The job carries no platen keys, so this path needs none.
        if (c.code == 0) {
            EXPECT_EQ(5, r.srcW);
            EXPECT_EQ(4, r.srcH);
            EXPECT_TRUE(r.alpha);
        }
    }
}

TEST(ImageDecoder, ProjectContainer)
{
    lwtest::TempDir dir;
    mkdir(dir.File("w").c_str(), 0700);
    // This folder exists so that a record named sub/x could really be written; its absence then
    // proves that the name was refused and not that the open failed.
    mkdir(dir.File("w/sub").c_str(), 0700);
    fixtures::WritePng(dir.File("thumb.png"), Png(6, 3, 2, fixtures::Gradient(6, 3, 3)));
    const Bytes thumb = fixtures::ReadFile(dir.File("thumb.png"));
    const Bytes block = fixtures::ThumbnailBlock({1, 2}, thumb, "%7B%22a%22%3A1%7D");
    const Bytes data = {1, 2, 3, 4, 5};
    struct
    {
        const char* name;
        Bytes file;
        // Joined with the record name by plain concatenation, so it needs its own trailing slash:
        // "w" and "a.png" give the file "wa.png" beside the folder.
        std::string work;
        // Refused names are skipped and the result stays 0, while a record that is cut short ends
        // with 17. Records extracted before the damaged one stay on disk, as the short record case
        // shows with w/a.png.
        int code;
        std::vector<std::string> created; // relative to the temp folder
        // Files that must not appear. A record without data creates no file, so w/empty belongs
        // here although its name is acceptable.
        std::vector<std::string> absent;
    } cases[] = {
        {"ends after its block", block, dir.File("w/"), 0, {}, {"w/a.png"}},
        {"records into the work folder",
         Cat({block, fixtures::KnrRecord("a.png", data), fixtures::KnrRecord("empty", {}),
              fixtures::KnrRecord("b.bin", data)}),
         dir.File("w/"),
         0,
         {"w/a.png", "w/b.bin"},
         {"w/empty"}},
        {"plain concatenation",
         Cat({block, fixtures::KnrRecord("a.png", data)}),
         dir.File("w"),
         0,
         {"wa.png"},
         {"w/a.png"}},
        {"names ending at NUL",
         Cat({block, fixtures::KnrRecord(std::string("n.png\0xyz", 9), data)}),
         dir.File("w/"),
         0,
         {"w/n.png"},
         {}},
        {"unsafe names skipped, the rest extracts",
         Cat({block, fixtures::KnrRecord("../escape", data), fixtures::KnrRecord("sub/x", data),
              fixtures::KnrRecord("/abs", data), fixtures::KnrRecord("a\\b", data),
              fixtures::KnrRecord("..", data), fixtures::KnrRecord("ok", data)}),
         dir.File("w/"),
         0,
         {"w/ok"},
         {"escape", "w/sub/x", "w/abs", "w/a\\b"}},
        {"short record",
         Cat({block, fixtures::KnrRecord("a.png", data), Bytes{3, 0, 0, 0, 'x'}}),
         dir.File("w/"),
         17,
         {"w/a.png"},
         {}},
        {"record data beyond the file",
         Cat({block, Bytes{1, 0, 0, 0, 'z', 0xFF, 0xFF, 0, 0, 1}}),
         dir.File("w/"),
         17,
         {},
         {"w/z"}},
        {"zero name length", Cat({block, Bytes{0, 0, 0, 0, 1, 0, 0, 0}}), dir.File("w/"), 17, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every output that a case can create is removed, the unpacked thumbnail and job text
        // included, so no check below can pass on a file from the case before.
        for (const char* f :
             {"w/a.png", "w/b.bin", "wa.png", "w/n.png", "w/ok", "tmp.png", "out.png", "job.json"})
            std::remove(dir.File(f).c_str());
        const std::string knr = dir.File("design.knr");
        fixtures::WriteFile(knr, c.file);
        DecodeRun r = Decode(
            "{\"srcPath\":" + Quote(knr) + ",\"dstPath\":" + Quote(dir.File("out.png")) +
            ",\"tmpPath\":" + Quote(dir.File("tmp.png")) + ",\"jsonPath\":" + Quote(dir.File("job.json")) +
            ",\"composeWorkPath\":" + Quote(c.work) + ",\"platenWidth\":100,\"platenHeight\":100}");
        EXPECT_EQ(c.code, r.code);
        EXPECT_EQ(2, r.kind);
        for (const std::string& f : c.created) {
            EXPECT_TRUE(Exists(dir.File(f))) << f;
            EXPECT_EQ(data, fixtures::ReadFile(dir.File(f))) << f;
        }
        for (const std::string& f : c.absent)
            EXPECT_FALSE(Exists(dir.File(f))) << f;
        // A second place to look: from w/ the record "../escape" would land in the temp folder,
        // which the absent list covers; this is the folder above that.
        EXPECT_FALSE(Exists(dir.File("../escape")));
        // Checked for failing cases too: the thumbnail and the job text are unpacked before the
        // records, so a damaged record does not cost them.
        EXPECT_EQ(thumb, fixtures::ReadFile(dir.File("tmp.png")));
        const Bytes text = fixtures::ReadFile(dir.File("job.json"));
        EXPECT_EQ("{\"a\":1}", std::string(text.begin(), text.end()));
        // The image decoded from a container is its thumbnail, 6 x 3, which fits the platen of 100
        // and keeps its size.
        if (c.code == 0) {
            Decoded out;
            ASSERT_TRUE(ReadBack(dir.File("out.png"), out));
            EXPECT_EQ(6, out.width);
            EXPECT_EQ(3, out.height);
            EXPECT_EQ(6, r.srcW);
        }
    }
    // The container equal to tmpPath is refused before anything is opened.
    const std::string knr = dir.File("same.knr");
    DecodeRun r = Decode("{\"srcPath\":" + Quote(knr) + ",\"dstPath\":" + Quote(dir.File("out.png")) +
                         ",\"tmpPath\":" + Quote(knr) + "}");
    // same.knr was never written, so 5 also shows that the comparison of the paths does not need
    // the file.
    EXPECT_EQ(5, r.code);
    // The unpacked thumbnail and the output must be two files.
    r = Decode("{\"srcPath\":" + Quote(dir.File("design.knr")) + ",\"dstPath\":" + Quote(dir.File("t.png")) +
               ",\"tmpPath\":" + Quote(dir.File("t.png")) + "}");
    EXPECT_EQ(5, r.code);
}

TEST(ImageDecoder, RecordNames)
{
    // Two dots in a row are refused anywhere, so "a..b" fails although it names no parent folder.
    // Both kinds of slash and the empty name are refused as well; a single leading dot, spaces and
    // commas are accepted.
    struct
    {
        const char* name;
        bool safe;
    } cases[] = {{"a.png", true}, {"..", false}, {"a..b", false},   {"/etc/x", false}, {"a/b", false},
                 {"a\\b", false}, {"", false},   {".hidden", true}, {"x y,z", true}};
    for (const auto& c : cases)
        EXPECT_EQ(c.safe, CI::ImageDecoder::IsSafeRecordName(c.name)) << c.name;
}

} // namespace
