// KNIP's binding to the render plug-in bundle: loads the bundle of the job's printer, resolves its
// entry points by name and forwards every call to the one render instance it holds.
#pragma once

#include "QxrnTypes.h"

#include <cstdint>
#include <memory>
#include <string>

class JsonParameter;

namespace CI {

// Argument of StartPage.
struct StartPageInfo
{
    tagQXRN_BASE_INFO* base = nullptr;
    int32_t imageCount = 0;
    tagQXRN_IMAGE_INFO* images = nullptr;
    int32_t convertCount = 0;
    tagQXRN_CONVERT_INFO* converts = nullptr;
};

// Argument of BandOut.
struct BandOutInfo
{
    int32_t areaCount = 0;
    tagQXRN_AREA_INFO* areas = nullptr;
    int32_t bitmapCount = 0;
    tagQXRN_BANDBMP_INFO* bitmaps = nullptr;
};

class HTModule
{
public:
    // Result of a call whose entry point or instance is missing.
    static constexpr long kMissing = 0x7F000000;

    HTModule();
    virtual ~HTModule();
    // Each object owns its bundle and instance; copies would unload and delete them twice.
    HTModule(const HTModule&) = delete;
    HTModule& operator=(const HTModule&) = delete;

    // Loads the bundle and resolves its entry points; false only when the bundle cannot be loaded.
    virtual bool Init(const std::string& bundlePath);
    virtual long Create(const std::string& iniPath, QXRN_SPOOL_FUNC callback, void* user);
    virtual long Create(const std::string& iniPath, QXRN_PLANE_FUNC callback, void* user);
    virtual long Delete();
    virtual long StartJob();
    virtual long EndJob();
    virtual long StartPage(const StartPageInfo& page);
    virtual long EndPage(bool normal);
    virtual long BandOut(const BandOutInfo& band);
    virtual long StartRepeatMode();
    virtual long DoRepeat();
    virtual long EndRepeatMode();
    virtual long SetValue(int id, void* value, int count);
    virtual long GetValue(int id, void* value, int* count);
    // The print-mode numbers and the public ids a mode answers; count is the capacity in, the count out.
    virtual long EnumPmIndex(int* modes, int* count);
    virtual long EnumPmInfoID(int* ids, int* count);
    virtual long GetPmInfoValue(int pm, int id, void* value, int* count);

    bool Loaded() const { return bundle_ != nullptr; }
    bool HasInstance() const { return instance_ != nullptr; }

private:
    struct Table;
    std::unique_ptr<Table> table_;
    void* instance_ = nullptr;
    void* bundle_ = nullptr;
};

// The bundle and ini of the job's printer in KNIP's module directory. False (nothing formed) when
// the printer code is empty or holds anything but letters, digits, '_' and '-'.
bool GetModuleFiles(const JsonParameter& job, std::string& bundlePath, std::string& iniPath);
bool IsPrinterCode(const std::string& code);

} // namespace CI
