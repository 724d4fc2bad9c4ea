// Colour management of the colour image, band by band: white bytes, ICC transforms (alpha carried),
// blending over white, tone tables, saturation, white pixels restored.
#include "JsonParameter.h"
#include "color/ProfileHeader.h"
#include "color/ProfileTranslator.h"
#include "edit/ImageEditer.h"
#include "lw/Guard.h"
#include "pipeline/PlaneStages.h"
#include "pipeline/PlaneSupport.h"

#include <cstring>

namespace CI {

// Runs the colour image through its colour steps one band at a time and writes the result as a new
// plane. PrePrint hands Make to lw::Guarded; Make gives plane::MakePlane two callbacks that share
// Make's local tables and transforms. The first settles the profiles, opens the transforms and
// fills the tables, and must have run before the first band. The second records the white bytes,
// converts, blends, applies tone and saturation, and puts the white pixels back, in that order.
VIREO_ERR_CODE PlaneStage::PrePrint(tag_PrintParam& param)
{
    return lw::Guarded(KnipErr::kGuardCodes, [&] { return Make(param); });
}

namespace {

// The transforms of one job, open for all its bands.
class ColourTransforms
{
public:
    ~ColourTransforms()
    {
        // Holds just the transforms that Create finished, so one that failed and was closed there
        // is not closed twice.
        for (auto& t : active_) {
            t->DeleteTransform();
            t->CloseProfile();
        }
    }

    // The main and monitor transforms from the job block's profile paths and the embedded profile.
    VIREO_ERR_CODE Open(const JsonParameter& job, const std::string& S, const std::string& D,
                        const std::string& P, const std::vector<unsigned char>& E)
    {
        const tag_E_INTENT intent = static_cast<tag_E_INTENT>(job.renderingIntent());
        // A source path wins over the embedded profile. Without an output profile, or without
        // either source, the main conversion is skipped and is not an error.
        if (!D.empty() && (!S.empty() || !E.empty())) {
            if (CProfileHeader::IsDLP(D.c_str()))
                return KnipErr::kOK; // a device link as output: no transform at all
            const char* proof = P.empty() ? nullptr : P.c_str();
            const bool opened =
                !S.empty() ? main_.OpenProfile(S.c_str(), D.c_str(), proof)
                           : main_.OpenProfile(E.data(), static_cast<int>(E.size()), D.c_str(), proof);
            if (!opened)
                return KnipErr::kProfileFailed;
            if (VIREO_ERR_CODE code = Create(main_, intent))
                return code;
        }
        if (!job.monitorProfile())
            return KnipErr::kOK;
        // With an output profile set, the monitor conversion starts from that one, since the main
        // transform leaves the pixels in its colour space; otherwise it starts from the source
        // path or, failing that, the embedded profile.
        const std::string& X = !D.empty() ? D : S;
        std::string M;
        CmmMgr::GetSystemMonitorProfile(&M);
        bool opened = false;
        if (!X.empty()) {
            // Reached for a device link given as the source, or as the output when there was no
            // source to convert from.
            if (CProfileHeader::IsDLP(X.c_str()))
                return KnipErr::kOK;
            opened = !M.empty() && monitor_.OpenProfile(X.c_str(), M.c_str(), nullptr);
        } else {
            opened = !E.empty() && !M.empty() &&
                     monitor_.OpenProfile(E.data(), static_cast<int>(E.size()), M.c_str(), nullptr);
        }
        // Once the job asks for the monitor conversion, a missing monitor profile is a failure and
        // not a reason to skip it.
        if (!opened)
            return KnipErr::kProfileFailed;
        return Create(monitor_, intent);
    }

    // Every active transform over the pixels, in place; the alpha bytes are not touched.
    VIREO_ERR_CODE Apply(unsigned char* rgba, int64_t pixels)
    {
        // Runs in the order of creation, main before monitor, each on the result of the one
        // before.
        for (auto& t : active_) {
            if (!t->DoTransform(rgba, rgba, static_cast<long>(pixels)))
                return KnipErr::kWriteFailed;
        }
        return KnipErr::kOK;
    }

private:
    VIREO_ERR_CODE Create(ProfileTranslator& t, tag_E_INTENT intent)
    {
        if (!t.CreateTransform(COLOR_FORMAT_RGBA_8, COLOR_FORMAT_RGBA_8, intent)) {
            // Closed here because the destructor sees only what is in active_.
            t.CloseProfile();
            return KnipErr::kWriteFailed;
        }
        active_.push_back(&t);
        return KnipErr::kOK;
    }

    ProfileTranslator main_;
    ProfileTranslator monitor_;
    // Points at the two members above, so an object of this class must not be copied or moved.
    std::vector<ProfileTranslator*> active_;
};

} // namespace

VIREO_ERR_CODE Plugin_ColorManagement::Make(tag_PrintParam& param)
{
    if (!param.params)
        return KnipErr::kNoJob;
    const JsonParameter& job = *param.params;
    const bool designWhite = job.designWhite(), monoWhite = job.monoWhite();
    const bool blend = !monoWhite;
    const bool useLut = blend && job.underWhite() && job.translucent();
    const bool saturate = param.colorPreview || job.imageOnly();
    const int saturation = job.saturation();
    unsigned char lut[256] = {};
    unsigned char tone[3][256];
    // Lives until Make returns, so the profiles stay open over all bands and are closed on every
    // way out.
    ColourTransforms transforms;
    std::vector<unsigned char> white;

    auto before = [&](plane::ColourSource& source) -> VIREO_ERR_CODE {
        param.inputProfile = job.srcProfilePath();
        param.outputProfile = job.dstProfilePath();
        param.proofProfile = job.proofProfilePath();
        // Has to precede Open, which takes the output path from param; a profile named by the job
        // is kept.
        if (job.cmkyImage() && param.outputProfile.empty())
            param.outputProfile = job.cmykDefaultOutputProfile();
        if (VIREO_ERR_CODE code =
                transforms.Open(job, param.inputProfile, param.outputProfile, param.proofProfile, source.icc))
            return code;
        if (useLut) {
            if (VIREO_ERR_CODE code = plane::ReadLut(job.alphaColorLutPath(), lut))
                return code;
        }
        // The tables start as the identity (entry 200 holds 200), then brightness, contrast and
        // the strength of each channel work in turn on the same tables.
        for (auto& t : tone) {
            for (int i = 0; i < 256; ++i)
                t[i] = static_cast<unsigned char>(i);
        }
        for (auto& t : tone) {
            if (!CImageEditer::ToneAdjBrightness(t, job.lightness()))
                return KnipErr::kValueRejected;
        }
        for (auto& t : tone) {
            if (!CImageEditer::ToneAdjContrast(t, job.contrast()))
                return KnipErr::kValueRejected;
        }
        if (!CImageEditer::ToneAdjStrength(tone[0], job.redAdj()) ||
            !CImageEditer::ToneAdjStrength(tone[1], job.greenAdj()) ||
            !CImageEditer::ToneAdjStrength(tone[2], job.blueAdj()))
            return KnipErr::kValueRejected;
        return KnipErr::kOK;
    };

    auto perBand = [&](const plane::PlaneRows& b) -> VIREO_ERR_CODE {
        unsigned char* rgba = b.rgba;
        const int64_t pixels = b.Pixels();
        const long len = static_cast<long>(pixels * 4);
        white.resize(static_cast<size_t>(pixels));
        // Taken before anything changes the pixels: after the conversion or the blending the
        // original colours and alpha that decide the white are gone.
        if (!plane::PixelPlane(rgba, pixels, white.data(), [&](unsigned char* b, long n) {
                return CImageEditer::RgbxToWhite(b, 4, n, designWhite, monoWhite);
            }))
            return KnipErr::kBadRequest;
        if (VIREO_ERR_CODE code = transforms.Apply(rgba, pixels))
            return code;
        if (blend && !CImageEditer::AlphaBlendingRGBX(rgba, len, useLut ? lut : nullptr))
            return KnipErr::kBadRequest;
        if (!CImageEditer::ApplyToneTbl(rgba, len, true, tone[0], tone[1], tone[2]))
            return KnipErr::kValueRejected;
        if (saturate && !CImageEditer::SaturationAdj(rgba, len, true, saturation))
            return KnipErr::kValueRejected;
        // Comes last so that conversion, tone and saturation cannot tint the white. A pixel with
        // white byte 200 ends as 255, 255, 255, 200; one with 0 keeps its colour.
        if (!monoWhite) {
            for (int64_t i = 0; i < pixels; ++i) {
                if (white[static_cast<size_t>(i)] != 0) {
                    unsigned char* p = rgba + i * 4;
                    p[0] = p[1] = p[2] = 255;
                    p[3] = white[static_cast<size_t>(i)];
                }
            }
        }
        // All steps worked in place on the source rows; the finished band is copied to the output
        // rows only now.
        std::memcpy(b.out, rgba, static_cast<size_t>(len));
        return KnipErr::kOK;
    };
    plane::PlaneSpec spec;
    spec.kind = FILE_TYPE_COLOR;
    spec.suffix = "_ColorManage.png";
    spec.channels = 4;
    spec.skipWhenSupplied = false;
    return plane::MakePlane(param, *this, spec, perBand, before);
}

} // namespace CI
