// Fuzz target: page descriptions and band areas from the input through the render instance's page
// start and band calls, with the library doubles. Nothing may crash or read outside the bitmaps.
#include "BrambleHandle.h"
#include "TestFiles.h"

#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <vector>

namespace {

// The model folder with the doubles beside its ini, made once per process.
const std::string& ModelIni()
{
    static lwtest::TempDir dir;
    static std::string ini;
    if (ini.empty()) {
        const std::string root = lwtest::CopyModuleDir(LW_MODULE_DIR, dir.Path(), {"03R"});
        lwtest::CopyTree(std::string(LW_BINARY_DIR) + "/testdoubles/libQXRN_DU17V.so",
                         root + "03R/libQXRN_DU17V.so");
        lwtest::CopyTree(std::string(LW_BINARY_DIR) + "/testdoubles/libQXRN_WL04R.so",
                         root + "03R/libQXRN_WL04R.so");
        ini = root + "03R/QXRN_MODULE_MACUB.ini";
        // Kept loaded for the life of the process: the instance unloads its libraries at delete, and
        // libFuzzer keeps the coverage counters of every instrumented object it has seen.
        for (const char* name : {"libQXRN_DU17V.so", "libQXRN_WL04R.so"})
            dlopen((root + "03R/" + name).c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    }
    return ini;
}

int Sink(void*, signed char*, int, int)
{
    return 1;
}

struct Reader
{
    const uint8_t* p;
    size_t n;
    int Int(int lo, int hi)
    {
        uint32_t v = 0;
        for (int i = 0; i < 2; ++i) {
            v = (v << 8) | (n ? *p : 0);
            if (n) {
                ++p;
                --n;
            }
        }
        return lo + static_cast<int>(v % static_cast<uint32_t>(hi - lo + 1));
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Reader r{data, size};
    CBrambleHandle h;
    std::string ini = ModelIni();
    if (h.CreateInstance2(ini.c_str(), 1, reinterpret_cast<void*>(&Sink), nullptr))
        return 0;
    int mode = r.Int(0, 5);
    h.SetValue(102, &mode, 1);
    if (h.StartJob())
        return 0;
    static const int kRes[] = {360, 720, 1440, 300};
    static const int kTypes[] = {1, -1, 2, -2, 3, -3, 4, -4, 8, 7};
    static const int kCodes[] = {50, 51, 52, 100, 101, 200, 218, 17};
    const int w = r.Int(-1, 96), hgt = r.Int(-1, 96);
    int codes[3] = {kCodes[r.Int(0, 7)], kCodes[r.Int(0, 7)], kCodes[r.Int(0, 7)]};
    const int type = kTypes[r.Int(0, 9)];
    const int channels = r.Int(0, 3);
    const int stride = r.Int(-3, 10);
    tagQXRN_IMAGE_INFO image = {kRes[r.Int(0, 3)], kRes[r.Int(0, 3)], w, hgt, type, channels, codes, stride};
    int inks[2] = {kCodes[r.Int(0, 7)], 200 + r.Int(0, 20)};
    tagQXRN_CONVERT_INFO conv = {r.Int(-1, 1), r.Int(0, 2), inks, r.Int(0, 13), 0, nullptr};
    int groupInks[1] = {100};
    int groupConv[1] = {r.Int(-1, 1)};
    tagQXRN_OUT_GROUP_INFO group = {r.Int(0, 1), groupInks, 1, groupConv};
    tagQXRN_BASE_INFO base = {r.Int(-1, 3), r.Int(-1, 5000), r.Int(-1, 5000), r.Int(0, 2), &group, 0,
                              nullptr};
    if (h.StartPage(&base, 1, &image, 1, &conv))
        return 0;
    const int pixelBytes = stride > 0 ? stride : 1;
    for (int band = 0; band < 4 && r.n; ++band) {
        const int top = r.Int(-2, 100), rows = r.Int(-2, 40), left = r.Int(-2, 100), right = r.Int(-2, 100);
        tagQXRN_AREA_INFO area = {{left, top, right, top + rows},
                                  {r.Int(-1, 50), r.Int(-1, 50), r.Int(-1, 100), r.Int(-1, 50)}};
        const int line = r.Int(-1, 1024);
        // The caller's bitmap covers every row and pixel its description names.
        const size_t bytes =
            static_cast<size_t>(rows > 0 ? rows + 1 : 1) * static_cast<size_t>(line > 0 ? line : 1) +
            static_cast<size_t>(96 + 100) * static_cast<size_t>(pixelBytes) * 2 + 64;
        std::vector<unsigned char> bits(bytes, 0x5A);
        tagQXRN_BANDBMP_INFO bmp = {bits.data(), line, r.Int(-1, 1)};
        h.BandOut1(1, &area, 1, &bmp);
    }
    h.EndPage(r.Int(0, 1));
    h.EndJob();
    h.DeleteInstance();
    return 0;
}
