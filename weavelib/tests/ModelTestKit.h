// Test fixtures of the pass-weave engine: the shared model fixture with a platform table over its
// provider, and a model description whose fields the tests vary.
#pragma once

#include "Irac.h"
#include "Platform.h"

#include "ModelFixture.h"

#include <cstdint>
#include <string>

namespace wltest {

using ModelBytes = weavetest::Bytes;
using ModelResources = weavetest::Resources;

inline ModelResources BuildModel(const std::string& json)
{
    return weavetest::Build(json);
}

// The provider with the controller's table around it.
struct ModelProvider : weavetest::Provider
{
    QXF_COMMON Table()
    {
        QXF_COMMON table{};
        wl::FillPlatformTable(table);
        table.IRAC_QXF_GetResource = Get;
        table.IRAC_QXF_FreeResource = Free;
        table.resourceContext = this;
        table.strResourceContext = this;
        return table;
    }
};

// A model of one unit (0) and one paper source (0) with one head and one weave logic; the fields the
// tests vary.
struct ModelSpec
{
    int bits = 1; // bit_length
    int repeatBase = 1;
    int repeatDiv = 1;
    int overlap = 1; // overlap_num
    int nozzles = 8;
    int pitch = 2;       // nozzle_pitch
    int headHeight = 16; // ring length
    std::string feeds = "[1, 15]";
    std::string ranges = "[[0, 8], [0, 8]]";
    std::string inkCodes = "[0, 1, 2, 3]";
    std::string corePairs = "[[0, 0], [1, 1], [2, 2], [3, 3]]";
    int layerStart = 0;
    int layerEnd = 4096;
    std::string layerExtra; // more layer fields, each with a leading comma
    std::string logic;      // the whole logic object after its id (replaces pitch, feeds and layer fields)
    std::string unitExtra;  // more unit fields, each with a leading comma
    std::string logicExtra;
    std::string commandExtra;
    std::string topExtra;
};

// The model's logic with overlap planes: each raster is printed by l passes at repeat factor e, one per
// plane (list_1 runs 1..l), all of the head's nozzles at pitch 1: l - 1 passes fed 0, then one fed
// `feed` (at most the nozzle count, so that every raster is printed from the first pass).
inline void WithPlanes(ModelSpec& m, int e, int l, int feed)
{
    const auto n = [](int v) { return std::to_string(v); };
    m.repeatBase = e;
    m.overlap = l;
    m.pitch = 1;
    m.feeds = m.ranges = m.layerExtra = "";
    for (int p = 1; p <= l; ++p) {
        const std::string sep = p > 1 ? ", " : "";
        m.feeds += sep + n(p < l ? 0 : feed);
        m.ranges += sep + "[0, " + n(m.nozzles) + "]";
        m.layerExtra += sep + n(p);
    }
    m.feeds = "[" + m.feeds + "]";
    m.ranges = "[" + m.ranges + "]";
    m.layerExtra = R"(, "list_1": [)" + m.layerExtra + "]";
}

inline std::string ModelJson(const ModelSpec& m)
{
    const auto n = [](int v) { return std::to_string(v); };
    const std::string logic = R"("nozzle_pitch": )" + n(m.pitch) + R"(, "layers": [{"kind": 1, "start": )" +
                              n(m.layerStart) + R"(, "end": )" + n(m.layerEnd) + R"(, "feeds": )" + m.feeds +
                              R"(, "ranges": )" + m.ranges + m.layerExtra + "}]" + m.logicExtra;
    return R"({"version": 3, "revision": 0, "length_unit": 720, "nozzles": [)" + n(m.nozzles) +
           R"(], "core_pairs": )" + m.corePairs + m.topExtra + R"(,
        "units": [{"unit": 0, "repeat_base": )" +
           n(m.repeatBase) + R"(, "v_resolution": 720, "bit_length": )" + n(m.bits) + R"(, "overlap_num": )" +
           n(m.overlap) + R"(, "mir_entry_num": 2,
                   "paper_sources": [0], "logic_ids": [[1]], "top_skip": [0], "bottom_skip": [0],
                   "ink_codes": )" +
           m.inkCodes + m.unitExtra + R"(}],
        "logics": [{"id": 1, )" +
           (m.logic.empty() ? logic : m.logic) + R"(}],
        "commands": [{"unit": 0, "head_heights": [)" +
           n(m.headHeight) + R"(], "base_resolution": 1440,
                      "h_resolution": 720, "v_resolution": 720, "repeat_div": )" +
           n(m.repeatDiv) + m.commandExtra + "}]}";
}

} // namespace wltest
