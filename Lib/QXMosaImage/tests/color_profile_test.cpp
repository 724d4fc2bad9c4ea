// Colour profiles: header facts, device-link test, translator forms, monitor profile lookup.
#include "TestFiles.h"
#include "color/ProfileHeader.h"
#include "color/ProfileTranslator.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Profiles installed on the system, two from colord and one from Ghostscript; the tests that open
// them fail on a machine without these files.
const char* const kSRGB = "/usr/share/color/icc/colord/sRGB.icc";
const char* const kAdobe = "/usr/share/color/icc/colord/AdobeRGB1998.icc";
const char* const kCMYK = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

// Uses EXPECT because ASSERT works only in functions that return void. After a failure the caller
// therefore goes on with whatever bytes there are.
std::vector<unsigned char> FileBytes(const std::string& path)
{
    std::vector<unsigned char> bytes;
    EXPECT_TRUE(CI::ProfileTranslator::ReadProfileAndDecryptIfNeeded(path, bytes)) << path;
    return bytes;
}

// A device link sRGB -> Adobe RGB written by lcms2.
std::string WriteDeviceLink(const lwtest::TempDir& dir)
{
    std::string path = dir.File("link.icc");
    cmsHPROFILE a = cmsOpenProfileFromFile(kSRGB, "r");
    cmsHPROFILE b = cmsOpenProfileFromFile(kAdobe, "r");
    // The link stores this conversion as a whole, intent and black point compensation included.
    // They have to match those in Direct, since the device link form is compared with its result.
    cmsHTRANSFORM t = cmsCreateTransform(a, TYPE_RGB_8, b, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC,
                                         cmsFLAGS_BLACKPOINTCOMPENSATION);
    cmsHPROFILE link = cmsTransform2DeviceLink(t, 4.3, 0);
    EXPECT_TRUE(cmsSaveProfileToFile(link, path.c_str()));
    cmsCloseProfile(link);
    cmsDeleteTransform(t);
    cmsCloseProfile(a);
    cmsCloseProfile(b);
    return path;
}

// The reference result, straight from lcms2. The input is packed RGB, so its size must be a
// multiple of 3. The translator is held to this output exactly, so changing the intent or the
// black point flag here changes what it must produce.
std::vector<unsigned char> Direct(const char* src, const char* dst, const std::vector<unsigned char>& in)
{
    cmsHPROFILE a = cmsOpenProfileFromFile(src, "r");
    cmsHPROFILE b = cmsOpenProfileFromFile(dst, "r");
    cmsHTRANSFORM t = cmsCreateTransform(a, TYPE_RGB_8, b, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC,
                                         cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOCACHE);
    std::vector<unsigned char> out(in.size());
    cmsDoTransform(t, in.data(), out.data(), static_cast<cmsUInt32Number>(in.size() / 3));
    cmsDeleteTransform(t);
    cmsCloseProfile(a);
    cmsCloseProfile(b);
    return out;
}

TEST(ColorProfileHeader, FactsOfDisplayPrinterLinkAndNonProfiles)
{
    lwtest::TempDir dir;
    std::string link = WriteDeviceLink(dir);
    std::string text = dir.File("text.icc");
    // A file that exists and can be read but has no profile header, unlike the missing path and
    // the folder below.
    FILE* f = std::fopen(text.c_str(), "wb");
    std::fputs("not a profile at all", f);
    std::fclose(f);

    struct
    {
        std::string path;
        bool opens;
        // The numbers are the codes listed in ColorSpaceCodes: 5 is RGB, 9 CMYK, 0 XYZ and 1 Lab.
        // For the device link the second space is that of its output, so it is RGB again instead
        // of XYZ or Lab.
        int space, channels, pcs, pcsChannels;
        bool link;
    } cases[] = {
        {kSRGB, true, 5, 3, 0, 3, false},
        {kCMYK, true, 9, 4, 1, 3, false},
        {link, true, 5, 3, 5, 3, true},
        {text, false, 0, 0, 0, 0, false},
        {"/nonexistent.icc", false, 0, 0, 0, 0, false},
        {LW_BINARY_DIR, false, 0, 0, 0, 0, false}, // a folder
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        CProfileHeader h;
        ASSERT_EQ(c.opens, h.Open(c.path.c_str()));
        // The static form opens the path by itself and must answer false for something that is no
        // profile, so it is checked before the skip below.
        EXPECT_EQ(c.link, CProfileHeader::IsDLP(c.path.c_str()));
        if (!c.opens)
            continue;
        EXPECT_EQ(c.space, h.GetColorSpace());
        EXPECT_EQ(c.channels, h.GetChannel());
        EXPECT_EQ(c.pcs, h.GetPCS());
        EXPECT_EQ(c.pcsChannels, h.GetPCSChannel());
        EXPECT_EQ(c.link, h.IsDLP());
        EXPECT_TRUE(h.Close());
    }
    CProfileHeader srgb;
    ASSERT_TRUE(srgb.Open(kSRGB));
    EXPECT_NE(std::string::npos, std::string(srgb.GetDescription()).find("sRGB"));
}

TEST(ColorProfileHeader, ColorSpaceCodes)
{
    // Never opened: translating a code needs no profile.
    CProfileHeader h;
    struct
    {
        uint32_t sig;
        // A signature outside the list gives -1, as five-channel data and 0 do here.
        int code;
    } cases[] = {{cmsSigXYZData, 0},
                 {cmsSigLabData, 1},
                 {cmsSigLuvData, 2},
                 {cmsSigYCbCrData, 3},
                 {cmsSigYxyData, 4},
                 {cmsSigRgbData, 5},
                 {cmsSigGrayData, 6},
                 {cmsSigHsvData, 7},
                 {cmsSigHlsData, 8},
                 {cmsSigCmykData, 9},
                 {cmsSigCmyData, 10},
                 {cmsSigMCH5Data, -1},
                 {0, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(c.code, h.ReplaceColorSpace(static_cast<int>(c.sig))) << c.sig;
    // The codes for XYZ and Lab, the two connection spaces of ICC profiles; RGB, code 5, is not
    // one.
    EXPECT_TRUE(CProfileHeader::IsPCS(0));
    EXPECT_TRUE(CProfileHeader::IsPCS(1));
    EXPECT_FALSE(CProfileHeader::IsPCS(5));
}

TEST(ColorProfileTranslator, FormsMatchLcmsAndProofClips)
{
    // Saturated and neutral colours: the proof through a CMYK press clips the saturated ones.
    std::vector<unsigned char> in = {0,   0,   255, 0,   255, 0,   255, 0,   0,
                                     128, 128, 128, 255, 255, 255, 20,  200, 90};
    // No proof profile is involved here, so this serves the four forms directly and is the
    // baseline from which the proof must differ.
    std::vector<unsigned char> expect = Direct(kSRGB, kAdobe, in);
    std::vector<unsigned char> src = FileBytes(kSRGB);
    std::vector<unsigned char> dst = FileBytes(kAdobe);
    lwtest::TempDir dir;
    std::vector<unsigned char> linkBytes = FileBytes(WriteDeviceLink(dir));

    struct Form
    {
        const char* name;
        // Lambdas without captures convert to this pointer type. All of them get the same three
        // buffers, and each uses only the ones its form needs.
        bool (*open)(CI::ProfileTranslator&, const std::vector<unsigned char>&,
                     const std::vector<unsigned char>&, const std::vector<unsigned char>&);
    };
    Form forms[] = {
        {"paths",
         [](CI::ProfileTranslator& t, auto&, auto&, auto&) { return t.OpenProfile(kSRGB, kAdobe, ""); }},
        {"source bytes",
         [](CI::ProfileTranslator& t, auto& s, auto&, auto&) {
             // A null third profile means no proof: the result has to equal the plain two-profile
             // conversion.
             return t.OpenProfile(s.data(), static_cast<int>(s.size()), kAdobe, nullptr);
         }},
        {"all bytes",
         [](CI::ProfileTranslator& t, auto& s, auto& d, auto&) {
             return t.OpenProfile(s.data(), static_cast<int>(s.size()), d.data(), static_cast<int>(d.size()),
                                  nullptr, 0);
         }},
        {"device link", [](CI::ProfileTranslator& t, auto&, auto&,
                           auto& l) { return t.OpenProfile(l.data(), static_cast<int>(l.size())); }},
    };
    for (const Form& form : forms) {
        SCOPED_TRACE(form.name);
        CI::ProfileTranslator t;
        ASSERT_TRUE(form.open(t, src, dst, linkBytes));
        // The order matters: profiles are opened first, then the transform is created, and only
        // then can pixels be converted.
        ASSERT_TRUE(t.CreateTransform(CI::COLOR_FORMAT_RGB_8, CI::COLOR_FORMAT_RGB_8, CI::INTENT_RELATIVE_));
        std::vector<unsigned char> out(in.size());
        // The count is in pixels, not bytes: 18 bytes are 6 pixels.
        ASSERT_TRUE(t.DoTransform(in.data(), out.data(), static_cast<long>(in.size() / 3)));
        for (size_t i = 0; i < in.size(); ++i) // the link is sampled on a grid: allow a level or two
            EXPECT_NEAR(expect[i], out[i], std::string(form.name) == "device link" ? 3 : 0) << i;
        EXPECT_TRUE(t.DeleteTransform());
        // The transform is gone after the first call, so a second delete reports false and
        // converting is refused. The profiles are separate and are still there to be closed.
        EXPECT_FALSE(t.DeleteTransform());
        EXPECT_FALSE(t.DoTransform(in.data(), out.data(), 1));
        EXPECT_TRUE(t.CloseProfile());
    }

    CI::ProfileTranslator proofed;
    ASSERT_TRUE(proofed.OpenProfile(kSRGB, kAdobe, kCMYK));
    ASSERT_TRUE(
        proofed.CreateTransform(CI::COLOR_FORMAT_RGB_8, CI::COLOR_FORMAT_RGB_8, CI::INTENT_RELATIVE_));
    std::vector<unsigned char> out(in.size());
    ASSERT_TRUE(proofed.DoTransform(in.data(), out.data(), static_cast<long>(in.size() / 3)));
    int clipped = 0;
    // The first nine bytes are pure blue, green and red, the colours a press is least able to
    // print. A channel counts as clipped when it moves by more than 8 levels, and one such channel
    // is enough.
    for (size_t i = 0; i < 9; ++i)
        clipped += std::abs(int(out[i]) - int(expect[i])) > 8;
    EXPECT_GT(clipped, 0) << "the press gamut must change saturated primaries";
}

TEST(ColorProfileTranslator, RefusalsAndIntentFallback)
{
    CI::ProfileTranslator none;
    // Nothing has been opened yet, so there is nothing to build a transform from.
    EXPECT_FALSE(none.CreateTransform(CI::COLOR_FORMAT_RGB_8, CI::COLOR_FORMAT_RGB_8, CI::INTENT_RELATIVE_));
    EXPECT_FALSE(none.OpenProfile(kSRGB, "/nonexistent.icc", nullptr));
    EXPECT_FALSE(none.OpenProfile(nullptr, 0, nullptr, 0, nullptr, 0));
    // 64 bytes are fewer than the 128 of an ICC profile header, so this cannot be a profile.
    unsigned char junk[64] = {};
    EXPECT_FALSE(none.OpenProfile(junk, sizeof junk));

    // Intent 7 is used as relative colorimetric.
    std::vector<unsigned char> in;
    // Steps of 15 from 0 to 255 give 18 CMYK pixels, with cyan rising while magenta falls and
    // yellow and black stay fixed.
    for (int i = 0; i < 256; i += 15)
        in.insert(in.end(), {static_cast<unsigned char>(i), static_cast<unsigned char>(255 - i), 40, 0});
    std::vector<unsigned char> outs[3];
    // An unknown intent, then relative colorimetric (1) and perceptual (0). The first two results
    // must be equal, and the third must differ, or the equality would prove nothing.
    int intents[3] = {7, 1, 0};
    for (int k = 0; k < 3; ++k) {
        CI::ProfileTranslator t;
        ASSERT_TRUE(t.OpenProfile(kCMYK, kSRGB, nullptr));
        ASSERT_TRUE(t.CreateTransform(CI::COLOR_FORMAT_CMYK_8, CI::COLOR_FORMAT_RGB_8,
                                      static_cast<CI::tag_E_INTENT>(intents[k])));
        // Four bytes go in and three come out per pixel: 72 bytes of CMYK become 54 of RGB.
        outs[k].resize(in.size() / 4 * 3);
        ASSERT_TRUE(t.DoTransform(in.data(), outs[k].data(), static_cast<long>(in.size() / 4)));
        // A negative pixel count is refused even though the transform is valid.
        EXPECT_FALSE(t.DoTransform(in.data(), outs[k].data(), -1));
        t.DeleteTransform();
        t.CloseProfile();
    }
    EXPECT_EQ(outs[1], outs[0]);
    EXPECT_NE(outs[1], outs[2]); // the press profile's perceptual table differs
}

TEST(ColorProfileTranslator, FormatTable)
{
    struct
    {
        // Codes 9 and 42 give 8-bit CMYK, the same format as code 4, so an unknown code does not
        // raise an error.
        int code;
        unsigned int format;
    } cases[] = {{0, TYPE_GRAY_8},  {1, TYPE_GRAY_16}, {2, TYPE_RGB_8},   {3, TYPE_RGB_16},
                 {4, TYPE_CMYK_8},  {5, TYPE_CMYK_16}, {6, TYPE_GRAYA_8}, {7, TYPE_RGBA_8},
                 {8, TYPE_CMYK5_8}, {9, TYPE_CMYK_8},  {42, TYPE_CMYK_8}};
    for (const auto& c : cases)
        EXPECT_EQ(c.format, CI::ProfileTranslator::ColorFormat(c.code)) << c.code;
}

TEST(MonitorProfile, NoColourDaemonMeansNoProfile)
{
    // Without a string to write to, the lookup reports failure.
    EXPECT_FALSE(CmmMgr::GetSystemMonitorProfile(nullptr));
    const char* old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    // Copied because the setenv below may invalidate the pointer that getenv returned.
    std::string saved = old ? old : "";
    // The address names a socket that does not exist, so the lookup cannot reach a colour daemon
    // that happens to run on the test machine.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/lw-no-bus", 1);
    // A marker value: a failed lookup must leave the caller's string alone.
    std::string path = "unchanged";
    EXPECT_FALSE(CmmMgr::GetSystemMonitorProfile(&path));
    EXPECT_EQ("unchanged", path);
    // Restores the environment for the tests that follow in this process. A variable that was not
    // set is removed again, since setting it to an empty string would not be the same.
    if (old)
        setenv("DBUS_SYSTEM_BUS_ADDRESS", saved.c_str(), 1);
    else
        unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

} // namespace
