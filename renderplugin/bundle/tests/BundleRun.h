// Test driver of the render plug-in bundle: a copy of the module directory's model folder with the
// library doubles beside the ini, the bundle loaded through the common loader, and one callback
// that keeps what the plug-in sends.
#pragma once

#include "../../tests/doubles/DoubleControl.h"
#include "../../tests/doubles/DoubleRule.h"
#include "OSDepended.h"
#include "QxrnTypes.h"
#include "TestFiles.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

struct QxrnApi
{
    int (*CreateInstance2)(void**, char*, int, void*, void*);
    int (*DeleteInstance)(void*);
    int (*StartJob)(void*);
    int (*EndJob)(void*);
    int (*StartPage)(void*, tagQXRN_BASE_INFO*, int, tagQXRN_IMAGE_INFO*, int, tagQXRN_CONVERT_INFO*);
    int (*EndPage)(void*, int);
    int (*BandOut)(void*, int, tagQXRN_AREA_INFO*, int, tagQXRN_BANDBMP_INFO*);
    int (*SetValue)(void*, int, void*, int);
    int (*GetValue)(void*, int, void*, int*);
    int (*GetErrDetails)(void*, int*, int*, char**);
    int (*StartRepeatMode)(void*);
    int (*DoRepeat)(void*);
    int (*EndRepeatMode)(void*);
};

// What a type-1 callback received: raster lines by v-position and the other chunks by phase.
struct Received
{
    std::map<int, std::string> lines; // v-position -> ink lines
    int duplicates = 0;
    std::string commands;             // non-raster bytes in order
    int pageEnds = 0;
    int failAfter = -1;               // fail the n-th call (0 = the next)
};

inline int ReceiveType1(void* user, signed char* data, int length, int phase)
{
    Received& r = *static_cast<Received*>(user);
    if (r.failAfter == 0)
        return 0;
    if (r.failAfter > 0)
        --r.failAfter;
    const char* p = reinterpret_cast<const char*>(data);
    if (phase == 221 && length >= kWeaveLineHead && p[0] == 'W' && p[1] == 'L') {
        int v;
        std::memcpy(&v, p + 2, 4);
        if (!r.lines.emplace(v, std::string(p + kWeaveLineHead, static_cast<size_t>(length - kWeaveLineHead))).second)
            ++r.duplicates;
    } else if (phase == 221 && length == 6 && p[0] == 'W' && p[1] == 'E') {
        ++r.pageEnds;
    } else {
        r.commands.append(p, static_cast<size_t>(length));
    }
    return 1;
}

class BundleRun
{
public:
    // threads: HT_ThreadNum written into the ini; librariesInBundle: doubles in Contents/Libraries
    // instead of beside the ini.
    explicit BundleRun(int threads, bool librariesInBundle = false, const std::string& toneFile = "libQXRN_DU17V.so",
                       const std::string& weaveFile = "libQXRN_WL04R.so")
    {
        root = lwtest::CopyModuleDir(LW_MODULE_DIR, dir.Path(), {"03R"});
        folder = root + "03R/";
        const std::string lib = librariesInBundle ? folder + "QXRN_KG03R.plugin/Contents/Libraries/" : folder;
        lwtest::CopyTree(std::string(LW_BINARY_DIR) + "/testdoubles/" + toneFile, lib + "libQXRN_DU17V.so");
        lwtest::CopyTree(std::string(LW_BINARY_DIR) + "/testdoubles/" + weaveFile, lib + "libQXRN_WL04R.so");
        std::string ini = lwtest::ReadFile(folder + "QXRN_MODULE_MACUB.ini");
        const size_t at = ini.find("HT_ThreadNum=");
        ini.replace(at, ini.find('\n', at) - at, "HT_ThreadNum=" + std::to_string(threads));
        lwtest::WriteFile(folder + "QXRN_MODULE_MACUB.ini", ini);
        bundle = GetLibraryHandleforName((folder + "QXRN_KG03R.plugin").c_str());
        if (!bundle)
            return;
        auto f = [&](const char* name) { return GetFunctionPointerForName(bundle, name); };
        api.CreateInstance2 = reinterpret_cast<decltype(api.CreateInstance2)>(f("QXRN_CreateInstance2"));
        api.DeleteInstance = reinterpret_cast<decltype(api.DeleteInstance)>(f("QXRN_DeleteInstance"));
        api.StartJob = reinterpret_cast<decltype(api.StartJob)>(f("QXRN_StartJob"));
        api.EndJob = reinterpret_cast<decltype(api.EndJob)>(f("QXRN_EndJob"));
        api.StartPage = reinterpret_cast<decltype(api.StartPage)>(f("QXRN_StartPage"));
        api.EndPage = reinterpret_cast<decltype(api.EndPage)>(f("QXRN_EndPage"));
        api.BandOut = reinterpret_cast<decltype(api.BandOut)>(f("QXRN_BandOut"));
        api.SetValue = reinterpret_cast<decltype(api.SetValue)>(f("QXRN_SetValue"));
        api.GetValue = reinterpret_cast<decltype(api.GetValue)>(f("QXRN_GetValue"));
        api.GetErrDetails = reinterpret_cast<decltype(api.GetErrDetails)>(f("QXRN_GetErrDetails"));
        api.StartRepeatMode = reinterpret_cast<decltype(api.StartRepeatMode)>(f("QXRN_StartRepeatMode"));
        api.DoRepeat = reinterpret_cast<decltype(api.DoRepeat)>(f("QXRN_DoRepeat"));
        api.EndRepeatMode = reinterpret_cast<decltype(api.EndRepeatMode)>(f("QXRN_EndRepeatMode"));
    }
    ~BundleRun()
    {
        if (handle)
            api.DeleteInstance(handle);
        if (bundle)
            FinalaizeLibrary(bundle);
    }
    int Create(int spoolType, void* callback, void* user)
    {
        std::string ini = folder + "QXRN_MODULE_MACUB.ini";
        return api.CreateInstance2(&handle, &ini[0], spoolType, callback, user);
    }
    int Delete()
    {
        const int rc = api.DeleteInstance(handle);
        handle = nullptr;
        return rc;
    }

    lwtest::TempDir dir;
    std::string root, folder;
    void* bundle = nullptr;
    void* handle = nullptr;
    QxrnApi api{};
};

// An RGBA test image with varied, reproducible content.
struct TestImage
{
    int width, height;
    std::vector<unsigned char> pixels;
    TestImage(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w) * h * 4)
    {
        uint32_t x = 12345;
        for (unsigned char& p : pixels) {
            x = x * 69069u + 62003u;
            p = static_cast<unsigned char>(x >> 24);
        }
    }
};

// The line the tone double's rule gives for output line y of every ink (1:1 resolution).
inline std::string ExpectedLine(const TestImage& im, int y, const std::vector<int>& inks, int bits)
{
    const int lineBytes = TdLineBytes(im.width, bits);
    std::string out(static_cast<size_t>(lineBytes) * inks.size(), '\0');
    static const int kCodes[4] = {0, 1, 2, 3};
    for (size_t k = 0; k < inks.size(); ++k)
        for (int x = 0; x < im.width; ++x) {
            const unsigned char* s = &im.pixels[(static_cast<size_t>(y) * im.width + x) * 4];
            const int dot = TdDot(TdAmount(s, 4, kCodes, inks[k]), x, y, inks[k], bits);
            TdPut(reinterpret_cast<unsigned char*>(&out[k * lineBytes]), x, bits, dot);
        }
    return out;
}
