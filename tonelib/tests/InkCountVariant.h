// A variant of the sample model written by the model kit with a 3D colour mode for each ink set
// whose LUT holds fewer inks than it outputs (25: 7 and 5, 26: 5 and 4, 28: 7 and 5), every other
// resource consistent with the set's output inks: media M6, M7 and M8 in turn (the index does not
// tell ink sets apart), document type AUTO (intent 0), 720 dpi, 1 bit, ordered dither.
#pragma once

#include "KitTone.h"

#include <string>
#include <vector>

namespace tnktest {
namespace inkcounts {

constexpr int kIntent = 0;

struct InkSet
{
    int number;
    std::vector<int> output; // the set's output colour codes
    int media;               // the media type of its mode
};
inline const std::vector<InkSet>& InkSets()
{
    static const std::vector<InkSet> sets = {
        {25, {1, 2, 3, 0, 4, 5, 17}, 6}, {26, {1, 2, 3, 0, 18}, 7}, {28, {1, 2, 3, 12, 4, 5, 13}, 8}};
    return sets;
}

inline std::string WriteVariant(KitTone& kit)
{
    int id = 120;
    for (const InkSet& s : InkSets()) {
        std::string codes, dithers, offsets;
        for (int c : s.output) {
            codes += (codes.empty() ? "" : ", ") + std::to_string(c);
            dithers += std::string(dithers.empty() ? "" : ", ") + "41";
            offsets += std::string(offsets.empty() ? "" : ", ") + "[0, 1, 0, 0, 1, 0]";
        }
        const std::string set = std::to_string(s.number);
        const int lut = id++, sml = id++, sw = id++, off = id++;
        kit.AddResource(R"({"id": )" + std::to_string(lut) + R"(, "kind": "lut", "ink_set": )" + set +
                        R"(, "dim": 3, "grid": 9, "cdbg": [2200, 1800], "mdbg": [2200, 1800], "gama": 220})");
        kit.AddResource(R"({"id": )" + std::to_string(sml) + R"(, "kind": "sml", "colors": [)" + codes +
                        R"(], "dots": 1, "levels": 256, "weights": [100], "dbg": [2200, 1800]})");
        kit.AddResource(R"({"id": )" + std::to_string(sw) + R"(, "kind": "dither_switch", "areas": [[)" +
                        dithers + "]]}");
        kit.AddResource(R"({"id": )" + std::to_string(off) + R"(, "kind": "dither_offset", "offsets": [)" +
                        offsets + "]}");
        kit.AddRecord(R"({"DocType": "AUTO", "CMM-ID": )" + std::to_string(lut) + R"(, "media": "M)" +
                      std::to_string(s.media) +
                      R"(", "Halftone": "DITHER", "H-RES": 720, "V-RES": 720, "OUT_BIT": 1,
            "ink_set": ")" +
                      set + R"(", "Micro": "W720", "SMB-ID": )" + std::to_string(sml) +
                      R"(, "INK-ID": -1, "ubec_dither": )" + std::to_string(sw) + R"(, "ubec_vinfo": )" +
                      std::to_string(off) + R"(, "cDbG0": 2200, "cDbG255": 1800, "mDbg0": 2200,
            "mDbg255": 1800, "subType": [0, 1]})");
    }
    return kit.Write();
}

} // namespace inkcounts
} // namespace tnktest
