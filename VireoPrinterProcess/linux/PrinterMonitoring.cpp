// The monitoring library through dlopen: lazy binding, local symbols.
#include "PrinterMonitoring.h"

#include "VireoErrCode.h"

#include <lw/Guard.h>
#include <lw/OpenLibrary.h>

#include <dlfcn.h>

const char* const IPrinterMonitoring::kLibraryPath = "../../../Korvane Software/Korvane UnitBridge/Korvane "
                                                     "UnitBridge.app/Contents/Resources/sdk/ZDR_MIL.dylib";

namespace {
// The mode KNPP always opens a printer with.
const int kOpenMode = 3;
} // namespace

void IPrinterMonitoring::Initialize()
{
    library_ = nullptr;
    open_ = nullptr;
    close_ = nullptr;
    start_ = nullptr;
    stop_ = nullptr;
}

long IPrinterMonitoring::LoadModule(std::string& baseFolder)
{
    Finish();
    const std::string path = baseFolder + kLibraryPath;
    // A named pipe or device at the path answers at once, as a missing library does.
    library_ = lw::OpenLibrary(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (library_ == nullptr) {
        return KnppErr::kMonitoringMissing;
    }
    open_ = reinterpret_cast<OpenFunction>(dlsym(library_, "ZDR_Open"));
    close_ = reinterpret_cast<HandleFunction>(dlsym(library_, "ZDR_Close"));
    start_ = reinterpret_cast<HandleFunction>(dlsym(library_, "ZDR_StartMonitoring"));
    stop_ = reinterpret_cast<HandleFunction>(dlsym(library_, "ZDR_StopMonitoring"));
    if (open_ == nullptr || close_ == nullptr || start_ == nullptr || stop_ == nullptr) {
        return KnppErr::kMonitoringMissing;
    }
    return KnppErr::kOK;
}

long IPrinterMonitoring::StartMonitoring(std::string& printerName)
{
    return Monitor(printerName, start_);
}

long IPrinterMonitoring::StopMonitoring(std::string& printerName)
{
    return Monitor(printerName, stop_);
}

long IPrinterMonitoring::Monitor(std::string& printerName, HandleFunction action)
{
    if (open_ == nullptr || close_ == nullptr || action == nullptr) {
        return KnppErr::kMonitoringMissing;
    }
    const int handle = open_(printerName.c_str(), kOpenMode);
    if (handle < 0) {
        return KnppErr::kMonitoringFailed;
    }
    long result =
        lw::Guarded<long, VIREO_ERR_CODE>({KnppErr::kUnexpected, KnppErr::kUnexpected}, [&]() -> long {
            return action(handle) != 0 ? KnppErr::kMonitoringFailed : KnppErr::kOK;
        });
    // The handle is closed after every successful open; a refused close outweighs the rest.
    if (close_(handle) != 0) {
        result = KnppErr::kMonitoringFailed;
    }
    return result;
}

void IPrinterMonitoring::Finish()
{
    if (library_ != nullptr) {
        dlclose(library_);
    }
    Initialize();
}

long IPrinterMonitoring::ReleaseModule()
{
    Finish();
    return 0;
}
