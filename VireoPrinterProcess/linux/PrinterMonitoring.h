// Loader of the device framework's monitoring library: loaded, used and unloaded within one
// command.
#pragma once

#include <string>

class IPrinterMonitoring
{
public:
    typedef int (*OpenFunction)(const char* printerName, int mode);
    typedef int (*HandleFunction)(int handle);

    IPrinterMonitoring() = default;
    IPrinterMonitoring(const IPrinterMonitoring&) = delete;
    IPrinterMonitoring& operator=(const IPrinterMonitoring&) = delete;
    virtual ~IPrinterMonitoring() { Finish(); }

    void Initialize();
    // Opens <baseFolder>../../../Korvane Software/.../ZDR_MIL.dylib and binds its four
    // functions: 0, or 29 when the library or one of them is missing.
    long LoadModule(std::string& baseFolder);
    // Open the printer, start or stop, close: 0, 10 when the library refuses, or 7.
    long StartMonitoring(std::string& printerName);
    long StopMonitoring(std::string& printerName);
    // Unloads the library and clears the handle and the addresses.
    void Finish();
    long ReleaseModule();

    // The library's path relative to the base folder (joined without a separator).
    static const char* const kLibraryPath;

private:
    long Monitor(std::string& printerName, HandleFunction action);

    void* library_ = nullptr;
    OpenFunction open_ = nullptr;
    HandleFunction close_ = nullptr;
    HandleFunction start_ = nullptr;
    HandleFunction stop_ = nullptr;
};
