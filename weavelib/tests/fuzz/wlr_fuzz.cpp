// Fuzz target: any weave resource file goes through the resource provider, the band-transform
// table and one page of the weave library, or is refused with a code.
#include "Api.h"
#include "PageParams.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

int Sink(void*, const char*, int length, char)
{
    return length > 0;
}

// Writes the whole input to a uniquely named file under TMPDIR, or /tmp when that is unset, and
// returns its path; an empty string means creation or the full write failed.
std::string TempFile(const std::uint8_t* data, std::size_t size)
{
    const char* dir = std::getenv("TMPDIR");
    std::string path = std::string(dir ? dir : "/tmp") + "/wlr_fuzz_XXXXXX";
    // mkstemp replaces the X's in place, so it needs the string's own writable buffer.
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
    wltest::PageParams p(path, 1);
    tagQXRN_IMAGE_INFO image{720, 720, 32, 6, 8, 0, nullptr, -1};
    tagQXRN_BASE_INFO base{0, 100, 100, 1, nullptr, 0, nullptr};
    int hr[2] = {200, 201};
    signed char ht[2] = {0, 1};
    WL_INIT_PARAM_ST init{};
    init.m_getValueParam = &p;
    init.m_getValueFunc = wltest::PageParams::Get;
    init.inkNum = 2;
    init.hr_inkCode = hr;
    init.ht_inkCode = ht;
    init.rasterOut = Sink;
    init.ht_base_info = &base;
    init.ht_image_info = &image;
    void* handle = nullptr;
    // Refusal is a normal outcome for arbitrary input, so no code is reported, here or from the
    // calls below.
    if (wl::ApiInitialize(&handle, &init) == 0) {
        std::uint8_t lines[2 * 6 * 4];
        // Every fifth byte is zero and the others keep the low byte of i * 37: i = 5 gives 0, i =
        // 7 gives 259, stored as 3.
        for (std::size_t i = 0; i < sizeof lines; ++i)
            lines[i] = static_cast<std::uint8_t>((i * 37) & (i % 5 ? 0xFF : 0));
        WL_DO_PARAM_ST band{2, 6 * 4, lines, 8, 6, 0, 0};
        wl::ApiDoWarpLace(handle, &band);
        WL_DO_PARAM_ST end{0, 0, nullptr, 0, 1, 0, 1};
        wl::ApiDoWarpLace(handle, &end);
        wl::ApiTerminate(handle, 1);
    }
    // Removed only after the job, which was given the path and not the bytes.
    unlink(path.c_str());
    return 0;
}
