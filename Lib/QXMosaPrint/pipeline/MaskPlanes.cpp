// The one-byte planes made from the colour image: colour mask, shaped under mask, design white,
// under white, and the special-colour image.
#include "JsonParameter.h"
#include "edit/DoubleGamma.h"
#include "edit/ImageEditer.h"
#include "edit/ImageShaper.h"
#include "pipeline/PlaneStages.h"
#include "pipeline/PlaneSupport.h"

#include <cstring>

namespace CI {

namespace {

using Area = AreaColor::tag_AreaColorInfo;

// Accepts the range from AREA_TRANSPARENT to AREA_COLOR, both included. One bad area rejects the
// whole list before the under mask paints anything.
VIREO_ERR_CODE CheckTypes(const std::vector<Area>& areas)
{
    for (const Area& a : areas) {
        if (a.type < AreaColor::AREA_TRANSPARENT || a.type > AreaColor::AREA_COLOR)
            return KnipErr::kValueRejected;
    }
    return KnipErr::kOK;
}

// The mask of pixels with ink: fill, 0 where transparent (byAlpha) or pure white (byWhite).
bool InkMask(const plane::PlaneRows& b, unsigned char* out, bool byAlpha, bool byWhite)
{
    return plane::PixelPlane(b.rgba, b.Pixels(), out, [&](unsigned char* p, long n) {
        return CImageEditer::RgbxToMask(p, 4, n, 255, byAlpha, byWhite);
    });
}

// The area is taken by value, so the caller's list keeps its type and colour for later passes. On
// one-channel planes transR carries the value to paint.
Area As(Area a, AreaColor::AREA_COLOR_TYPE_tag type, unsigned char target)
{
    a.type = type;
    a.transR = target;
    return a;
}

plane::PlaneSpec Spec(int32_t kind, const char* suffix, int channels, bool whole)
{
    plane::PlaneSpec spec;
    spec.kind = kind;
    spec.suffix = suffix;
    spec.channels = channels;
    spec.whole = whole;
    return spec;
}

} // namespace

// Starts from the ink mask and then paints the areas over it in list order, so a later area wins
// where two overlap.
VIREO_ERR_CODE Plugin_MaskMaker::Make(tag_PrintParam& param)
{
    if (!param.params)
        return KnipErr::kNoJob;
    const std::vector<Area> areas = plane::ScaledAreas(*param.params);
    // Image-only jobs keep pure white pixels as ink. Other jobs clear them from the colour mask
    // along with the transparent ones.
    const bool byWhite = !param.params->imageOnly();
    auto perBand = [&](const plane::PlaneRows& b) -> VIREO_ERR_CODE {
        if (!InkMask(b, b.out, true, byWhite))
            return KnipErr::kBadRequest;
        for (const Area& area : areas) {
            if (area.type > AreaColor::AREA_COLOR || area.type < 0)
                return KnipErr::kValueRejected;
            Area a = area;
            // An area turned white needs no colour ink, so it is cleared in the mask like a
            // transparent one. A recoloured area gets 254, which still counts as ink but stays
            // distinct from the 255 fill.
            if (a.type == AreaColor::AREA_WHITE)
                a.type = AreaColor::AREA_TRANSPARENT;
            else if (a.type == AreaColor::AREA_COLOR)
                a.transR = 254;
            uint64_t seed = 0;
            if (VIREO_ERR_CODE code = plane::PaintArea(a, b.rgba, b.out, b.width, b.height, 1, &seed))
                return code;
            // Appends one entry for each painted area, transparent ones included, so the entries
            // follow the order of the areas.
            param.colorList.push_back(seed);
        }
        return KnipErr::kOK;
    };
    // The whole image is requested as soon as there is an area, because PaintArea works with
    // b.height. Without areas the mask depends on single pixels and can be made band by band.
    return plane::MakePlane(param, *this, Spec(FILE_TYPE_COLOR_MASK, "_cMask.png", 1, !areas.empty()),
                            perBand);
}

// Chokes the ink mask and then cuts white parts out of the result. Whatever is removed before
// shaping gets a choked edge around it, and whatever is removed afterwards does not, so the order
// of the steps decides the outcome.
VIREO_ERR_CODE Plugin_ImageShaper::Make(tag_PrintParam& param)
{
    if (!param.params)
        return KnipErr::kNoJob;
    const JsonParameter& job = *param.params;
    const std::vector<Area> areas = plane::ScaledAreas(job);
    const bool designWhite = job.designWhite();
    auto perBand = [&](const plane::PlaneRows& b) -> VIREO_ERR_CODE {
        if (VIREO_ERR_CODE code = CheckTypes(areas))
            return code;
        const size_t pixels = static_cast<size_t>(b.Pixels());
        std::vector<unsigned char> base(pixels);
        // With designWhite, white pixels stay ink at this point, so shaping sees only the
        // transparent outline. They are removed by the second mask below.
        if (!InkMask(b, base.data(), true, !designWhite))
            return KnipErr::kBadRequest;
        for (const Area& a : areas) {
            // White areas are filled with 255 for now so that the choke does not pull back from
            // their borders; the last loop takes them out. Recoloured areas get 254, and
            // transparent ones are painted as they are.
            const Area paint = a.type == AreaColor::AREA_WHITE   ? As(a, AreaColor::AREA_COLOR, 255)
                               : a.type == AreaColor::AREA_COLOR ? As(a, AreaColor::AREA_COLOR, 254)
                                                                 : a;
            if (VIREO_ERR_CODE code = plane::PaintArea(paint, b.rgba, base.data(), b.width, b.height, 1))
                return code;
        }
        // Gives b.out a valid unshaped mask, which remains the result if Initialize refuses the
        // radius.
        std::memcpy(b.out, base.data(), pixels);
        int64_t radius = job.underShapeWidth();
        // Scales the configured width to this image: width 4 with resizeWidth 6000 and an image
        // 3000 pixels wide gives 2. With an image 1000 pixels wide, 4000 / 6000 truncates to 0 and
        // is raised to 1 below, as is a configured width of 0.
        if (job.resizeWidth() >= 1)
            radius = static_cast<int32_t>(b.width * job.underShapeWidth() / job.resizeWidth());
        if (radius == 0)
            radius = 1;
        ImageShaper shaper;
        // A radius the image cannot take leaves the mask unchoked.
        if (shaper.Initialize(static_cast<long>(b.width), static_cast<long>(b.height), 0,
                              static_cast<int>(radius), 0, static_cast<long>(b.height))) {
            long bandY = 0;
            if (!shaper.ShapeImage(base.data(), b.out, bandY))
                return KnipErr::kWriteFailed;
        }
        if (designWhite) {
            std::vector<unsigned char> second(pixels);
            // This mask ignores alpha and is 0 on pure white alone, since transparency is already
            // handled in the shaped mask.
            if (!InkMask(b, second.data(), false, true))
                return KnipErr::kBadRequest;
            for (const Area& a : areas) {
                if (a.type != AreaColor::AREA_COLOR)
                    continue;
                // A recoloured area may have been pure white in the source. Filling it with 255
                // here stops the AND below from deleting it.
                if (VIREO_ERR_CODE code = plane::PaintArea(As(a, AreaColor::AREA_COLOR, 255), b.rgba,
                                                           second.data(), b.width, b.height, 1))
                    return code;
            }
            // The second mask acts as a stencil: 254 & 255 stays 254, and anything & 0 becomes 0.
            for (size_t i = 0; i < pixels; ++i)
                b.out[i] &= second[i];
        }
        // Runs last so that white areas vanish from the finished mask without a choked edge around
        // them.
        for (const Area& a : areas) {
            if (a.type != AreaColor::AREA_WHITE)
                continue;
            if (VIREO_ERR_CODE code = plane::PaintArea(As(a, AreaColor::AREA_TRANSPARENT, 0), b.rgba, b.out,
                                                       b.width, b.height, 1))
                return code;
        }
        return KnipErr::kOK;
    };
    return plane::MakePlane(param, *this, Spec(FILE_TYPE_UNDER_MASK, "_uMask.png", 1, true), perBand);
}

// Derives white from the colour pixels, paints the areas and finally sends every value through a
// tone table. The table is built once, ahead of the bands.
VIREO_ERR_CODE Plugin_DesignWhite::Make(tag_PrintParam& param)
{
    if (!param.params)
        return KnipErr::kNoJob;
    const JsonParameter& job = *param.params;
    const std::vector<Area> areas = plane::ScaledAreas(job);
    const bool designWhite = job.designWhite(), monoWhite = job.monoWhite();
    unsigned char table[256];
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<unsigned char>(i);
    CImageEditer::ToneAdjGamma(table, job.gammaWhite());
    CDoubleGamma inverse;
    inverse.Initialize(300, 100);
    // The inverse is applied to values that already carry gammaWhite. Swapping the two steps would
    // give a different curve.
    for (auto& v : table)
        v = static_cast<unsigned char>(inverse.InvDblGamma(v));

    auto perBand = [&](const plane::PlaneRows& b) -> VIREO_ERR_CODE {
        if (!plane::PixelPlane(b.rgba, b.Pixels(), b.out, [&](unsigned char* p, long n) {
                return CImageEditer::RgbxToWhite(p, 4, n, designWhite, monoWhite);
            }))
            return KnipErr::kBadRequest;
        for (const Area& area : areas) {
            if (area.type > AreaColor::AREA_COLOR || area.type < 0)
                return KnipErr::kValueRejected;
            Area a = area;
            if (a.type == AreaColor::AREA_COLOR) {
                if (!monoWhite)
                    a.type = AreaColor::AREA_TRANSPARENT;
                else
                    a.transR =
                        static_cast<unsigned char>((299 * a.transR + 587 * a.transG + 114 * a.transB) / 1000);
            }
            if (VIREO_ERR_CODE code = plane::PaintArea(a, b.rgba, b.out, b.width, b.height, 1))
                return code;
        }
        // Comes after the areas, so painted values get the same tone correction as those taken
        // from the image.
        for (int64_t i = 0, n = b.Pixels(); i < n; ++i)
            b.out[i] = table[b.out[i]];
        return KnipErr::kOK;
    };
    return plane::MakePlane(param, *this, Spec(FILE_TYPE_DESIGN_WHITE, "_dWhite.png", 1, !areas.empty()),
                            perBand);
}

// The renderer lives for one call: the before step creates and initialises it, perBand uses it,
// and Terminate follows MakePlane whether or not the plane succeeded.
VIREO_ERR_CODE Plugin_UnderWhite::Make(tag_PrintParam& param)
{
    if (!param.params)
        return KnipErr::kNoJob;
    const JsonParameter& job = *param.params;
    const std::vector<Area> areas = plane::ScaledAreas(job);
    const bool translucent = job.translucent();
    std::unique_ptr<UnderWhiteRenderer> renderer;
    bool started = false;
    unsigned char table[256];
    auto before = [&](plane::ColourSource& source) -> VIREO_ERR_CODE {
        // The white LUT is read once; an unreadable one fails the plane instead of zeroing it.
        if (translucent) {
            if (VIREO_ERR_CODE code = plane::ReadLut(job.alphaWhiteLutPath(), table))
                return code;
        }
        renderer = factory_ ? factory_() : nullptr;
        if (!renderer || renderer->Init(job, job.printModeWhite(), source.info, param.colorPreview) != 0)
            return KnipErr::kPluginCall;
        // Set only once Init has returned 0, so Terminate is never called on a missing renderer or
        // one that failed to start.
        started = true;
        return KnipErr::kOK;
    };
    auto perBand = [&](const plane::PlaneRows& b) -> VIREO_ERR_CODE {
        for (const Area& a : areas) {
            if (a.type > AreaColor::AREA_COLOR || a.type < 0)
                return KnipErr::kValueRejected;
            if (a.type != AreaColor::AREA_COLOR)
                continue;
            // Paints into the source pixels themselves, so the renderer computes white for the new
            // colours. A later area therefore meets pixels that an earlier one has already
            // changed.
            if (VIREO_ERR_CODE code = plane::PaintArea(a, b.rgba, b.rgba, b.width, b.height, 4))
                return code;
        }
        if (renderer->BandOut(b.rgba, b.out, b.width, b.rows, b.width * 4, b.firstRow) != 0)
            return KnipErr::kPluginCall;
        if (translucent) {
            // Scales the white by the LUT value for the pixel's alpha: a table value of 128 and
            // white 200 give 25600 / 255 = 100. The table is filled only when translucent is set,
            // and this branch tests the same flag.
            for (int64_t i = 0, n = b.Pixels(); i < n; ++i)
                b.out[i] = static_cast<unsigned char>(table[b.rgba[i * 4 + 3]] * b.out[i] / 255);
        }
        return KnipErr::kOK;
    };
    plane::PlaneSpec spec =
        Spec(FILE_TYPE_UNDER_WHITE, "_uWhite.png", 1, plane::HasArea(job, AreaColor::AREA_COLOR));
    spec.noData = KnipErr::kOpenFailed;
    // The result is held in a variable so that the renderer can be terminated before returning, on
    // failure too.
    const VIREO_ERR_CODE code = plane::MakePlane(param, *this, spec, perBand, before);
    if (started)
        renderer->Terminate();
    return code;
}

// Only recoloured areas are written to the output, and Plugin_PngWriter later lays its opaque
// pixels over the colour image.
VIREO_ERR_CODE Plugin_SpecColor::Make(tag_PrintParam& param)
{
    if (!param.params)
        return KnipErr::kNoJob;
    const std::vector<Area> areas = plane::ScaledAreas(*param.params);
    auto perBand = [&](const plane::PlaneRows& b) -> VIREO_ERR_CODE {
        for (const Area& a : areas) {
            if (a.type != AreaColor::AREA_COLOR)
                continue;
            // Reads b.rgba and writes b.out, so every area is matched against the unchanged source
            // colours, unlike in Plugin_UnderWhite.
            if (VIREO_ERR_CODE code = plane::PaintArea(a, b.rgba, b.out, b.width, b.height, 4))
                return code;
        }
        return KnipErr::kOK;
    };
    auto before = [&](plane::ColourSource& source) -> VIREO_ERR_CODE {
        // The special-colour entry takes its size from the colour source, which keeps both images
        // aligned pixel for pixel. Plugin_PngWriter ignores a special plane whose channel count is
        // not 4.
        tag_ImageFile& entry =
            param.inputs[static_cast<size_t>(GetImageIndex(param, FILE_TYPE_SPECIAL_COLOR, 0))];
        entry.width = source.info.width;
        entry.height = source.info.height;
        entry.channels = 4;
        return KnipErr::kOK;
    };
    plane::PlaneSpec spec = Spec(FILE_TYPE_SPECIAL_COLOR, "_Spec.png", 4, true);
    spec.noData = KnipErr::kOpenFailed;
    return plane::MakePlane(param, *this, spec, perBand, before);
}

} // namespace CI
