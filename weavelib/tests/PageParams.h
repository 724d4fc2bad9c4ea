// Test-side stand-ins without a test framework (shared by tests, fuzz targets and the benchmark):
// a weave resource file writer, the band-transform table's bytes and a plain parameter table for a
// one-layer page.
#pragma once

#include "WLIF.h"

#include "tdff/TdffData.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace wltest {

using Bytes = std::vector<std::uint8_t>;

// A weave resource file ("WLR") holding the given resources.
inline bool WriteWeaveResourceFile(const std::string& path, const std::map<int, Bytes>& resources)
{
    CTdffData doc;
    if (doc.Load(CTdffData::EmptyImage(), CTdffData::kEmptyImageSize, 1) != 0)
        return false;
    const std::int32_t sig[] = {0x40000001, -1};
    if (doc.SetValue(sig, TDFF_TYPE_STR, 0, "WLR") != 0)
        return false;
    for (const auto& [id, bytes] : resources) {
        const std::int32_t tags[] = {0x40000016, id, -1};
        if (doc.SetValue(tags, TDFF_TYPE_UNDEFINE, static_cast<std::uint32_t>(bytes.size()), bytes.data()) !=
            0)
            return false;
    }
    return doc.Save(path.c_str(), 0) == 0;
}

// Resource 768: format 1, L lines per band, run-length parameter p, halftone codes and colour codes.
inline Bytes BandTable(std::int32_t lines, std::int8_t p, const Bytes& codes, const Bytes& colours)
{
    Bytes b{1, 0, 0, 0, 0};
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(lines) >> (8 * i)));
    b.push_back(static_cast<std::uint8_t>(p));
    b.push_back(static_cast<std::uint8_t>(codes.size()));
    b.push_back(static_cast<std::uint8_t>(codes.size() >> 8));
    b.insert(b.end(), codes.begin(), codes.end());
    b.insert(b.end(), colours.begin(), colours.end());
    return b;
}

// The parameters of a one-layer page at 720 x 720 dpi through a plain table.
struct PageParams
{
    std::map<int, std::vector<std::int32_t>> ints;
    std::vector<char> path;
    std::uint8_t form = 1;
    std::uint8_t byte901 = 0;

    PageParams(const std::string& resourcePath, int bits)
    {
        path.assign(resourcePath.begin(), resourcePath.end());
        path.push_back(0);
        for (int id : {0x200, 0x302, 0x303})
            ints[id] = {720};
        ints[0x203] = {0};
        ints[0x306] = {0};
        ints[0x317] = {1};
        ints[0x620] = {bits};
        for (int id : {0x914, 0x915, 0x917, 0x919, 0x91A, 0x91B, 0x91C, 0x91D, 0x91E, 0x91F, 0x920, 0x923})
            ints[id] = {0, 0};
    }

    static int Get(void* table, int id, void** value, int* size, int* type)
    {
        auto& self = *static_cast<PageParams*>(table);
        *value = nullptr;
        *size = 0;
        *type = 0;
        if (id == 0x10A) {
            *value = self.path.data(), *size = 1, *type = -4;
            return static_cast<int>(self.path.size());
        }
        if (id == 0x32E || id == 0x901) {
            *value = id == 0x32E ? &self.form : &self.byte901, *size = 1, *type = -3;
            return 1;
        }
        auto it = self.ints.find(id);
        if (it == self.ints.end())
            return 0;
        *value = it->second.data(), *size = 4, *type = -1;
        return static_cast<int>(it->second.size());
    }
};

} // namespace wltest
