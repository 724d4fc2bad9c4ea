// Test driver of the render plug-in bundle: a copy of the module directory's model folder with the
// library doubles beside the ini, the bundle loaded through the common loader, and one callback
// that keeps what the plug-in sends.
#pragma once

#include <cstdio>
#include <thread>

#include "../../tests/doubles/DoubleControl.h"
#include "../../tests/doubles/DoubleRule.h"
#include "OSDepended.h"
#include "QxrnTypes.h"
#include "TestFiles.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <map>
#include <string>
#include <utility>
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
    int (*PrvSetValue)(void*, int, void*, int);
    int (*PrvGetValue)(void*, int, void*, int*);
    int (*BandOut2)(void*, int, tagQXRN_AREA_INFO*, int, tagQXRN_BANDBMP_INFO_2*, unsigned);
};

// What a type-1 callback received: raster lines by v-position and the other chunks by phase.
struct Received
{
    std::map<int, std::string> lines; // v-position -> ink lines
    int duplicates = 0;
    std::string commands;                          // non-raster bytes in order
    std::vector<int> phases;                       // phase of every non-raster record
    std::vector<std::map<int, std::string>> pages; // lines of each ended weave page
    int pageEnds = 0;
    int failAfter = -1; // fail the n-th call (0 = the next)
    std::string all;    // every byte in order
};

// Type-0 callback: the bytes in order.
inline int ReceiveType0(void* user, signed char* data, int length)
{
    static_cast<std::string*>(user)->append(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
    return 1;
}

inline int ReceiveType1(void* user, signed char* data, int length, int phase)
{
    Received& r = *static_cast<Received*>(user);
    if (r.failAfter == 0)
        return 0;
    if (r.failAfter > 0)
        --r.failAfter;
    const char* p = reinterpret_cast<const char*>(data);
    r.all.append(p, static_cast<size_t>(length));
    if (phase == 221 && length >= kWeaveLineHead && p[0] == 'W' && p[1] == 'L') {
        int v;
        std::memcpy(&v, p + 2, 4);
        if (!r.lines.emplace(v, std::string(p + kWeaveLineHead, static_cast<size_t>(length - kWeaveLineHead)))
                 .second)
            ++r.duplicates;
    } else if (phase == 221 && length == 6 && p[0] == 'W' && p[1] == 'E') {
        ++r.pageEnds;
        r.pages.push_back(r.lines);
        r.lines.clear();
    } else {
        r.commands.append(p, static_cast<size_t>(length));
        r.phases.push_back(phase);
    }
    return 1;
}

class BundleRun
{
public:
    static constexpr const char* kModuleLibrary = "";

    // threads: HT_ThreadNum written into the ini; librariesInBundle: libraries in Contents/Libraries
    // instead of beside the ini; toneFile, weaveFile: the doubles loaded under the libraries' names, or
    // kModuleLibrary for the module directory's own library.
    explicit BundleRun(int threads, bool librariesInBundle = false,
                       const std::string& toneFile = "libQXRN_DU17V.so",
                       const std::string& weaveFile = "libQXRN_WL04R.so")
    {
        root = lwtest::CopyModuleDir(LW_MODULE_DIR, dir.Path(), {"03R"});
        folder = root + "03R/";
        const std::string lib = librariesInBundle ? folder + "QXRN_KG03R.plugin/Contents/Libraries/" : folder;
        // The module directory may hold the real libraries beside the ini; only the chosen ones may load
        // here.
        using Choice = std::pair<std::string, std::string>; // file name, double or kModuleLibrary
        for (const Choice& c :
             {Choice{"libQXRN_DU17V.so", toneFile}, Choice{"libQXRN_WL04R.so", weaveFile}}) {
            if (c.second == kModuleLibrary) {
                if (lib != folder)
                    std::rename((folder + c.first).c_str(), (lib + c.first).c_str());
                continue;
            }
            std::remove((folder + c.first).c_str());
            lwtest::CopyTree(std::string(LW_BINARY_DIR) + "/testdoubles/" + c.second, lib + c.first);
        }
        SetWorkers(threads);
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
        api.PrvSetValue = reinterpret_cast<decltype(api.PrvSetValue)>(f("QXRN_PrvSetValue"));
        api.PrvGetValue = reinterpret_cast<decltype(api.PrvGetValue)>(f("QXRN_PrvGetValue"));
        api.BandOut2 = reinterpret_cast<decltype(api.BandOut2)>(f("QXRN_BandOut2"));
    }
    ~BundleRun()
    {
        if (handle)
            api.DeleteInstance(handle);
        if (bundle)
            FinalaizeLibrary(bundle);
    }
    // Writes HT_ThreadNum into the copy's ini; the next instance takes it.
    void SetWorkers(int threads)
    {
        lwtest::SetIniValue(folder + "QXRN_MODULE_MACUB.ini", "HT_ThreadNum", std::to_string(threads));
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
    // Ends the page and the job and deletes the instance; the first failing call's code, else 0.
    int EndAll()
    {
        if (int rc = api.EndPage(handle, 1))
            return rc;
        if (int rc = api.EndJob(handle))
            return rc;
        return Delete();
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

// What a plane callback (types 2 and 3) received: per layer, the lines of every ink by line number.
struct Planes
{
    std::map<int, std::map<int, std::string>> layers; // layer -> line -> ink lines
    std::vector<std::vector<int>> inks;               // per layer, the ink codes of its calls
    int bits = 0;
    int calls = 0;
};

inline int ReceivePlanes(void* user, signed char** planes, int ink_num, int* codes, tagQXRN_RECT* rect,
                         int bits, int line_bytes, int layer)
{
    Planes& p = *static_cast<Planes*>(user);
    ++p.calls;
    p.bits = bits;
    if (p.inks.size() <= static_cast<size_t>(layer))
        p.inks.resize(static_cast<size_t>(layer) + 1);
    p.inks[static_cast<size_t>(layer)].assign(codes, codes + ink_num);
    for (int y = rect->top; y < rect->bottom; ++y) {
        std::string line;
        for (int i = 0; i < ink_num; ++i)
            line.append(reinterpret_cast<const char*>(planes[i]) +
                            static_cast<size_t>(y - rect->top) * line_bytes,
                        static_cast<size_t>(line_bytes));
        p.layers[layer][y] = line;
    }
    return 1;
}

// The ink amounts the tone double's rule gives for line y of every ink.
inline std::string ExpectedAmounts(const TestImage& im, int y, const std::vector<int>& inks)
{
    std::string out(static_cast<size_t>(im.width) * inks.size(), '\0');
    static const int kCodes[4] = {0, 1, 2, 3};
    for (size_t k = 0; k < inks.size(); ++k)
        for (int x = 0; x < im.width; ++x)
            out[k * im.width + x] = static_cast<char>(
                TdAmount(&im.pixels[(static_cast<size_t>(y) * im.width + x) * 4], 4, kCodes, inks[k]));
    return out;
}

// Threads of this process.
inline int CountThreads()
{
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

// Threads of this process before a test starts any: one thread is started and joined first, so a
// helper thread that a sanitizer runtime starts at the first thread creation is counted already.
inline int CountThreadsBaseline()
{
    std::thread([] {}).join();
    return CountThreads();
}

// One image of one channel code (RGB by default), converted to all inks, on one layer.
struct RgbPage
{
    int code = 50;
    int outInks = 100;
    tagQXRN_IMAGE_INFO info{};
    tagQXRN_CONVERT_INFO conv{};
    tagQXRN_BASE_INFO base{};
    RgbPage(int w, int h, int res = 720, int type = 1, int stride = 4)
    {
        info = {res, res, w, h, type, 1, &code, stride};
        conv = {0, 1, &outInks, 12, 0, nullptr};
        base = {0, w, h, 0, nullptr, 0, nullptr};
    }
    // Print mode, job start and page start on a created instance.
    int Begin(BundleRun& run, int mode = 0)
    {
        if (int rc = run.api.SetValue(run.handle, 102, &mode, 1))
            return rc;
        if (int rc = run.api.StartJob(run.handle))
            return rc;
        return StartPage(run);
    }
    int StartPage(BundleRun& run) { return run.api.StartPage(run.handle, &base, 1, &info, 1, &conv); }
};

// One interleaved band of `rows` rows from `top`.
inline int SendBand(BundleRun& run, const unsigned char* bytes, int width, int stride, int top, int rows)
{
    tagQXRN_AREA_INFO area = {{0, top, width, top + rows}, {0, 0, width, rows}};
    tagQXRN_BANDBMP_INFO bmp = {const_cast<unsigned char*>(bytes + static_cast<size_t>(top) * stride), stride,
                                0};
    return run.api.BandOut(run.handle, 1, &area, 1, &bmp);
}

// The whole image in bands of the given heights (cycled); the first failing call's code, else 0.
inline int SendBands(BundleRun& run, const unsigned char* bytes, int width, int height, int stride,
                     const std::vector<int>& heights)
{
    int top = 0;
    for (size_t i = 0; top < height; ++i) {
        const int h = std::min(heights[i % heights.size()], height - top);
        if (int rc = SendBand(run, bytes, width, stride, top, h))
            return rc;
        top += h;
    }
    return 0;
}

inline int SendBands(BundleRun& run, const TestImage& im, const std::vector<int>& heights)
{
    return SendBands(run, im.pixels.data(), im.width, im.height, im.width * 4, heights);
}
