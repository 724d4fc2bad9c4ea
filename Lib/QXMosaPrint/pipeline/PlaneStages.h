// The plane stages: each makes one plane file from the colour image in its PrePrint and points the
// plane's input entry at it (PlaneSupport.h); their DoPrint and PostPrint do nothing.
#pragma once

#include "pipeline/PrintExtention.h"

#include <memory>

class JsonParameter;

namespace CI {

class TImageInfo;

class PlaneStage : public IPrintExtention
{
public:
    VIREO_ERR_CODE DoPrint(tag_PrintParam&, unsigned long) override { return KnipErr::kOK; }
    VIREO_ERR_CODE PostPrint(tag_PrintParam&) override { return KnipErr::kOK; }
    // Runs Make under the stages' exception rule: out of memory 6, a thrown code itself, else 7.
    VIREO_ERR_CODE PrePrint(tag_PrintParam& param) final;

protected:
    virtual VIREO_ERR_CODE Make(tag_PrintParam& param) = 0;
};

// Colour management of the colour image ("_ColorManage.png"; the colour entry then names it).
class Plugin_ColorManagement : public PlaneStage
{
protected:
    VIREO_ERR_CODE Make(tag_PrintParam& param) override;
};

// Colour mask (17, "_cMask.png"): 255 colour ink, 254 special-colour area, 0 nothing; fills the colour list.
class Plugin_MaskMaker : public PlaneStage
{
protected:
    VIREO_ERR_CODE Make(tag_PrintParam& param) override;
};

// Shaped under mask (-17, "_uMask.png"): the underbase area choked by "underShapeWidth".
class Plugin_ImageShaper : public PlaneStage
{
protected:
    VIREO_ERR_CODE Make(tag_PrintParam& param) override;
};

// Design-white plane (218, "_dWhite.png").
class Plugin_DesignWhite : public PlaneStage
{
protected:
    VIREO_ERR_CODE Make(tag_PrintParam& param) override;
};

// What the under-white plane needs of the render plug-in: converting RGBA rows into white amounts.
class UnderWhiteRenderer
{
public:
    virtual ~UnderWhiteRenderer() = default;
    // Opens the renderer for the print mode and image; 0 on success.
    virtual int Init(const JsonParameter& job, int32_t printMode, const TImageInfo& info, bool preview) = 0;
    // rows rows of RGBA (lineSize bytes apart) into rows x width white bytes; 0 on success.
    virtual int BandOut(const unsigned char* src, unsigned char* dst, int64_t width, int64_t rows,
                        int64_t lineSize, int64_t firstRow) = 0;
    virtual int Terminate() = 0;
};

// Under-white plane (-218, "_uWhite.png"), rendered by an UnderWhiteRenderer. Without one (the render
// plug-in binding is not part of this build) the renderer cannot start: 9.
class Plugin_UnderWhite : public PlaneStage
{
public:
    using RendererFactory = std::unique_ptr<UnderWhiteRenderer> (*)();
    explicit Plugin_UnderWhite(RendererFactory factory = nullptr) : factory_(factory) {}

protected:
    VIREO_ERR_CODE Make(tag_PrintParam& param) override;

private:
    RendererFactory factory_;
};

// Special-colour image (11, "_Spec.png"): transparent except the type-2 areas in their colour.
class Plugin_SpecColor : public PlaneStage
{
protected:
    VIREO_ERR_CODE Make(tag_PrintParam& param) override;
};

} // namespace CI
