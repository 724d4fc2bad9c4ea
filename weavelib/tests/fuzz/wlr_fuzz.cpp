// Fuzz target: any weave resource file goes through the resource provider, the band-transform
// table and one page of the weave library, or is refused with a code.
#include "Api.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Parameters of a 720 x 720 page, 1 bit, 32 dots wide, two inks on one layer.
struct Params {
    std::map<int, std::vector<std::int32_t>> ints;
    std::vector<char> path;
    std::uint8_t form = 1;
    std::uint8_t byte901 = 0;

    static int Get(void* table, int id, void** value, int* size, int* type)
    {
        auto& self = *static_cast<Params*>(table);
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

int Sink(void*, const char*, int length, char)
{
    return length > 0;
}

std::string TempFile(const std::uint8_t* data, std::size_t size)
{
    const char* dir = std::getenv("TMPDIR");
    std::string path = std::string(dir ? dir : "/tmp") + "/wlr_fuzz_XXXXXX";
    const int fd = mkstemp(&path[0]);
    if (fd < 0)
        return "";
    const bool ok = write(fd, data, size) == static_cast<ssize_t>(size);
    close(fd);
    return ok ? path : "";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = TempFile(data, size);
    if (path.empty())
        return 0;
    Params p;
    p.path.assign(path.begin(), path.end());
    p.path.push_back(0);
    for (int id : {0x200, 0x302, 0x303})
        p.ints[id] = {720};
    p.ints[0x203] = {0};
    p.ints[0x306] = {0};
    p.ints[0x317] = {1};
    p.ints[0x620] = {1};
    for (int id : {0x914, 0x915, 0x917, 0x919, 0x91A, 0x91B, 0x91C, 0x91D, 0x91E, 0x91F, 0x920, 0x923})
        p.ints[id] = {0, 0};
    tagQXRN_IMAGE_INFO image{720, 720, 32, 6, 8, 0, nullptr, -1};
    tagQXRN_BASE_INFO base{0, 100, 100, 1, nullptr, 0, nullptr};
    int hr[2] = {200, 201};
    signed char ht[2] = {0, 1};
    WL_INIT_PARAM_ST init{};
    init.m_getValueParam = &p;
    init.m_getValueFunc = Params::Get;
    init.inkNum = 2;
    init.hr_inkCode = hr;
    init.ht_inkCode = ht;
    init.rasterOut = Sink;
    init.ht_base_info = &base;
    init.ht_image_info = &image;
    void* handle = nullptr;
    if (wl::ApiInitialize(&handle, &init) == 0) {
        std::uint8_t lines[2 * 6 * 4];
        for (std::size_t i = 0; i < sizeof lines; ++i)
            lines[i] = static_cast<std::uint8_t>((i * 37) & (i % 5 ? 0xFF : 0));
        WL_DO_PARAM_ST band{2, 6 * 4, lines, 8, 6, 0, 0};
        wl::ApiDoWarpLace(handle, &band);
        WL_DO_PARAM_ST end{0, 0, nullptr, 0, 1, 0, 1};
        wl::ApiDoWarpLace(handle, &end);
        wl::ApiTerminate(handle, 1);
    }
    unlink(path.c_str());
    return 0;
}
