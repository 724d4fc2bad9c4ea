// Band-transform table and model resource of the weave resource file.
#include "WeaveResourceWriter.h"

#include "ModelResourceWriter.h"
#include "WeaveCompressor.h"

#include <map>
#include <set>

namespace modelkit {
namespace {

// Turns the description's ink table and weave modes into one byte table, and adds it to the
// builder together with the optional model resource. BandTransformTable first indexes the inks by
// code, then gathers the layer and ink pairs the modes use, and last writes those pairs out in a
// fixed order. AddWeaveTables stores that table first, then takes the model resource either as an
// object to be built or as a list of plain bytes. Bad input ends in Node's Fail, and the code
// after each such call relies on it not returning.
constexpr int32_t kWeaveResources = 0x40000016;
constexpr int32_t kModelResource = 256;
constexpr int32_t kBandTable = 768;
constexpr uint32_t kTypeBytes = 99;
constexpr int kMaxLayers = 4;
// These use the top two bits, which a halftone code of 0 to 31 leaves clear, so code 3 becomes
// 0x03, 0x83, 0x43 and 0xC3 on the four layers.
constexpr unsigned char kLayerBits[kMaxLayers] = {0x00, 0x80, 0x40, 0xC0};

struct Ink
{
    int halftone;                 // tone engine's colour code 0..31
    std::vector<int32_t> colours; // printer colour code per layer
};

} // namespace

std::vector<unsigned char> BandTransformTable(const Node& model)
{
    Node inks = model.Get("inks");
    Node weave = model.Get("weave");
    weave.Only({"lines_per_band", "run_length", "modes", "model_resource"});
    const int64_t lines = weave.Get("lines_per_band").Int(1, 0x7FFF);
    const int64_t rle = weave.Get("run_length").Int(-127, 127);

    std::map<int32_t, Ink> byCode;
    std::set<int> halftones;
    for (size_t i = 0; i < inks.Size(); ++i) {
        Node ink = inks.At(i);
        ink.Only({"ink", "name", "halftone_code", "colour_codes"});
        Ink entry;
        entry.halftone = static_cast<int>(ink.Get("halftone_code").Int(0, 31));
        // Two inks with one halftone code would give the same byte on a layer and could not be
        // told apart in the table.
        if (!halftones.insert(entry.halftone).second)
            ink.Get("halftone_code").Fail("two inks share this halftone code");
        Node colours = ink.Get("colour_codes");
        if (colours.Size() < 1 || colours.Size() > kMaxLayers)
            colours.Fail("one printer colour code per layer, 1 to 4");
        for (size_t k = 0; k < colours.Size(); ++k)
            entry.colours.push_back(static_cast<int32_t>(colours.At(k).Int(0, 255)));
        if (!byCode.emplace(ink.Get("ink").Int32(), entry).second)
            ink.Get("ink").Fail("ink listed twice");
    }

    // Every (layer, ink) that a mode prints, in layer order and then ink-table order.
    std::set<std::pair<int, int32_t>> used;
    Node modes = weave.Get("modes");
    for (size_t m = 0; m < modes.Size(); ++m) {
        Node mode = modes.At(m);
        mode.Only({"modes", "inks", "layers"});
        mode.Get("modes").Ints();
        const int layers = static_cast<int>(mode.Get("layers").Int(1, kMaxLayers));
        Node modeInks = mode.Get("inks");
        // 8 inks on 4 layers make 32 and pass; 11 inks on 3 layers make 33 and are refused.
        if (modeInks.Size() < 1 || modeInks.Size() * layers > 32)
            modeInks.Fail("1 to 32 ink planes (inks x layers)");
        for (size_t k = 0; k < modeInks.Size(); ++k) {
            const int32_t code = modeInks.At(k).Int32();
            auto it = byCode.find(code);
            if (it == byCode.end())
                modeInks.At(k).Fail("not an ink of the ink table");
            // The ink must have a colour code for each layer of the mode, which keeps the lookup
            // by layer below in range. With one code and three layers the message names layer 2,
            // the first one lacking.
            if (static_cast<int>(it->second.colours.size()) < layers)
                modeInks.At(k).Fail("the ink table gives this ink no colour code for layer " +
                                    std::to_string(it->second.colours.size() + 1));
            // The set merges the modes: a pair used by several of them gives one table entry.
            for (int layer = 0; layer < layers; ++layer)
                used.insert({layer, code});
        }
    }
    // Each mode adds at least one pair, so this happens only when the list of modes is empty.
    if (used.empty())
        modes.Fail("at least one mode");

    std::vector<unsigned char> layered;
    std::vector<unsigned char> colours;
    for (int layer = 0; layer < kMaxLayers; ++layer) {
        // Walks the ink table and not the set, whose order within a layer would be by ink code.
        for (size_t i = 0; i < inks.Size(); ++i) {
            const int32_t code = inks.At(i).Get("ink").Int32();
            if (!used.count({layer, code}))
                continue;
            const Ink& ink = byCode.at(code);
            // Both lists grow together, so entry i of each describes the same layer and ink.
            layered.push_back(static_cast<unsigned char>(ink.halftone | kLayerBits[layer]));
            colours.push_back(static_cast<unsigned char>(ink.colours[static_cast<size_t>(layer)]));
        }
    }
    // Unique halftone codes allow at most 32 inks, so over 4 layers there are at most 128 entries
    // and 16 bits are enough.
    const auto n = static_cast<uint16_t>(layered.size());
    // The table is 12 bytes plus two per entry: five fixed bytes, the line count in four bytes
    // with the lowest first, the signed run length, the entry count in two bytes, then the two
    // lists. 600 lines are written as 58 02 00 00.
    std::vector<unsigned char> table{1, 0, 0, 0, 0};
    for (int i = 0; i < 4; ++i)
        table.push_back(static_cast<unsigned char>(static_cast<uint32_t>(lines) >> (8 * i)));
    table.push_back(static_cast<unsigned char>(static_cast<int8_t>(rle)));
    table.push_back(static_cast<unsigned char>(n));
    table.push_back(static_cast<unsigned char>(n >> 8));
    table.insert(table.end(), layered.begin(), layered.end());
    table.insert(table.end(), colours.begin(), colours.end());
    return table;
}

void AddWeaveTables(const Node& model, TdffBuilder& b)
{
    b.Bytes({kWeaveResources, kBandTable}, kTypeBytes, BandTransformTable(model));
    Node weave = model.Get("weave");
    if (!weave.Has("model_resource"))
        return;
    Node plainNode = weave.Get("model_resource");
    if (plainNode.IsObject()) {
        // Described: resource 256 is stored compressed, the split form's sub-resources plain.
        for (const auto& [id, bytes] : ModelResources(plainNode)) {
            const std::vector<uint8_t> stored = id == kModelResource ? CompressWeaveResource(bytes) : bytes;
            b.Bytes({kWeaveResources, id}, kTypeBytes,
                    std::vector<unsigned char>(stored.begin(), stored.end()));
        }
        return;
    }
    std::vector<uint8_t> plain;
    for (size_t i = 0; i < plainNode.Size(); ++i)
        plain.push_back(static_cast<uint8_t>(plainNode.At(i).Int(0, 255)));
    // The size test comes first so that the bytes looked at after it exist.
    if (plain.size() < 12 || plain[4] != 0 || plain[9] != 0xAB || plain[10] != 0xB0 || plain[11] != 0xA0)
        plainNode.Fail(
            "a plain model resource: 9 header bytes with byte 4 = 0, then data beginning AB B0 A0");
    // Bytes 5-8 hold the data size, bits 16-23, 0-7, 24-31, 8-15.
    const auto d = static_cast<uint32_t>(plain.size() - 9);
    // 300 data bytes (0x12C) need 00 2C 00 01 here. CompressWeaveResource writes these bytes
    // afresh from the real size, so a wrong value would otherwise be replaced without notice.
    if (plain[5] != static_cast<uint8_t>(d >> 16) || plain[6] != static_cast<uint8_t>(d) ||
        plain[7] != static_cast<uint8_t>(d >> 24) || plain[8] != static_cast<uint8_t>(d >> 8))
        plainNode.At(5).Fail("bytes 5-8 must give the data size " + std::to_string(d) +
                             " (bits 16-23, 0-7, 24-31, 8-15)");
    const std::vector<uint8_t> stored = CompressWeaveResource(plain);
    b.Bytes({kWeaveResources, kModelResource}, kTypeBytes,
            std::vector<unsigned char>(stored.begin(), stored.end()));
}

} // namespace modelkit
