// The plug-in chain of KNIP's image jobs: plane kinds, the job block every stage works on, and the
// stage interfaces. A job (PrintProcess.h) owns a chain of stages and runs it band by band.
#pragma once

#include "VireoErrCode.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class JsonParameter;

namespace CI {

class IPrintExtention
{
public:
    // Plane kinds; the same numbers are the render plug-in's channel codes.
    enum tag_FILE_TYPE : int32_t {
        FILE_TYPE_OUTPUT = -1,        // output file entry
        FILE_TYPE_COLOR = 50,         // colour image, 8-bit RGBA
        FILE_TYPE_SPECIAL_COLOR = 11, // special-colour image, RGBA
        FILE_TYPE_INK_COLOR = 101,    // ink-colour image
        FILE_TYPE_CMYK = 51,          // CMYK image
        FILE_TYPE_ALL_INK = 100,      // all-ink image, 5 channels
        FILE_TYPE_COLOR_MASK = 17,    // colour mask, 1 channel
        FILE_TYPE_UNDER_MASK = -17,   // shaped under mask, 1 channel
        FILE_TYPE_DESIGN_WHITE = 218, // design-white plane, 1 channel
        FILE_TYPE_UNDER_WHITE = -218, // under-white plane, 1 channel
        FILE_TYPE_SV = 219,           // sv plane, 1 channel
    };

    // One input plane or output file.
    struct tag_ImageFile
    {
        int32_t kind = 0;
        int64_t width = 0; // pixels of the whole plane
        int64_t height = 0;
        int64_t resX = 0; // whole dots per inch
        int64_t resY = 0;
        uint64_t size = 0;                 // bytes of the whole plane
        uint64_t channels = 0;             // bytes per pixel
        std::vector<unsigned char> buffer; // rows of the current band; emptied by Finalize
        std::string path;
    };

    // One printed layer (one page of the render plug-in).
    struct tag_LayerParam
    {
        std::vector<int32_t> planes; // indexes into the job block's inputs, in sending order
        bool colorImage = false;     // a colour image (50) is among the planes
        bool inkColorImage = false;  // an ink-colour image (101) is among the planes
        bool yellowLayer = false;
        bool afterYellow = false;
        bool colorWhiteAtOnce = false;
        bool designWhite = false;
        bool underWhite = false;
        bool specialColor = false;
        uint8_t reserved[8] = {};
        std::string text1, text2, text3;
        int32_t printMode = 0;
    };

    // The job block: created zeroed by the command, passed through every call.
    struct tag_PrintParam
    {
        std::vector<tag_ImageFile> inputs;
        std::vector<tag_ImageFile> outputs;
        tag_ImageFile* currentOutput = nullptr;
        std::vector<tag_LayerParam> layers;
        tag_LayerParam* currentLayer = nullptr;
        bool colorImageUsed = false;
        bool designWhiteUsed = false;
        bool underWhiteUsed = false;
        bool specialUnderWhiteUsed = false;
        bool colorPreview = false;
        bool cancelled = false;
        bool inkAmountMode = false;
        std::string inputProfile, outputProfile, proofProfile;
        int64_t bandLines = 0;  // rows in the current band; 0: the band is empty
        int64_t bandHeight = 0; // nominal rows per band
        uint8_t extraRow = 0;   // the band buffers hold one row beyond the band lines
        int64_t srcOffsetX = 0, srcOffsetY = 0;
        int64_t width = 0, height = 0; // printed size
        int64_t posX = 0, posY = 0;    // platen position
        std::string jobText;
        std::unique_ptr<JsonParameter> params;
        std::vector<uint64_t> inkAmounts;
        std::vector<uint64_t> colorList; // 0xRRGGBB per area-colour entry

        tag_PrintParam();
        ~tag_PrintParam();
        tag_PrintParam(const tag_PrintParam&) = delete;
        tag_PrintParam& operator=(const tag_PrintParam&) = delete;
    };

    IPrintExtention() = default;
    IPrintExtention(const IPrintExtention&) = delete;
    IPrintExtention& operator=(const IPrintExtention&) = delete;
    virtual ~IPrintExtention() = default;
    virtual VIREO_ERR_CODE PrePrint(tag_PrintParam& param) = 0;
    virtual VIREO_ERR_CODE DoPrint(tag_PrintParam& param, unsigned long band) = 0;
    virtual VIREO_ERR_CODE PostPrint(tag_PrintParam& param) = 0;
    // Index of the first input at or after start (0 when start < 1) of that kind; -1 when none.
    virtual int32_t GetImageIndex(const tag_PrintParam& param, int32_t kind, int32_t start) const;
};

// The last stage of a chain, which writes the output layer by layer.
class IOutPrintLayers : public IPrintExtention
{
public:
    virtual VIREO_ERR_CODE StartLayerPrint(tag_PrintParam& param) = 0;
    virtual VIREO_ERR_CODE EndLayerPrint(tag_PrintParam& param) = 0;
};

} // namespace CI
