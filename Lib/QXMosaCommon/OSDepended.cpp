// Bundle loading over dlopen and small platform helpers.
//
// A bundle is a folder holding Contents/Info.plist (whose CFBundleExecutable names the executable)
// and Contents/MacOS/<executable>; without that key the executable is named like the folder
// without its extension.
#include "OSDepended.h"

#include <lw/OpenLibrary.h>
#include <lw/SafeOpen.h>

#include "PlistRead.h"
#include "QXMosaFile.h"

#include <plist/plist.h>

#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <new>
#include <random>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <vector>

namespace {

struct BundleHandle
{
    std::string executable;  // full path of Contents/MacOS/<executable>
    void* library = nullptr; // dlopen handle while the executable is loaded
};

bool IsDirectory(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A bundle's executable is a regular file that opens.
bool IsRegularFile(const std::string& path)
{
    return lw::IsInputFile(path.c_str());
}

// The executable name from Info.plist; empty when the file has no such key. False when the
// file exists but is not a property-list dictionary.
bool ReadExecutableName(const std::string& plistPath, std::string& name)
{
    name.clear();
    struct stat st;
    if (stat(plistPath.c_str(), &st) != 0)
        return true; // absent: no key
    // Text holding a NUL byte is no text: such a file names no executable.
    bool leftOut = false;
    plist_t root = QXMosa::ReadPlistFile(plistPath, QXMosa::kMaxPlistBytes, &leftOut);
    if (!root)
        return false;
    bool ok = !leftOut && plist_get_node_type(root) == PLIST_DICT;
    if (ok) {
        plist_t item = plist_dict_get_item(root, "CFBundleExecutable");
        if (item && plist_get_node_type(item) == PLIST_STRING) {
            char* value = nullptr;
            plist_get_string_val(item, &value);
            if (value)
                name = value;
            std::free(value);
        }
    }
    QXMosa::FreePlist(root);
    return ok;
}

// An executable name must stay inside Contents/MacOS.
bool SafeFileName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

std::string FolderStem(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    const std::size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot != 0)
        name.resize(dot);
    return name;
}

char* CopyOut(const std::string& text)
{
    char* out = static_cast<char*>(std::malloc(text.size() + 1));
    if (out)
        std::memcpy(out, text.c_str(), text.size() + 1);
    return out;
}

} // namespace

bool QXMosa::BundleExecutablePath(const std::string& bundlePath, std::string& executable)
{
    std::string root(bundlePath);
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    const std::string contents = root + "/Contents";
    if (!IsDirectory(root) || !IsDirectory(contents))
        return false;
    std::string name;
    if (!ReadExecutableName(contents + "/Info.plist", name))
        return false;
    if (name.empty())
        name = FolderStem(root);
    if (!SafeFileName(name))
        return false;
    executable = contents + "/MacOS/" + name;
    return IsRegularFile(executable);
}

extern "C" {

void* GetLibraryHandleforName(const char* bundlePath)
{
    if (!bundlePath || !*bundlePath)
        return nullptr;
    try {
        std::string executable;
        if (!QXMosa::BundleExecutablePath(bundlePath, executable))
            return nullptr;
        // Probe: the executable must load; it is unloaded again until the first lookup.
        void* probe = lw::OpenLibrary(executable.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!probe)
            return nullptr;
        dlclose(probe);
        BundleHandle* handle = new (std::nothrow) BundleHandle;
        if (!handle)
            return nullptr;
        handle->executable = executable;
        return handle;
    } catch (...) {
        return nullptr;
    }
}

void* GetFunctionPointerForName(void* handle, const char* name)
{
    if (!handle || !name)
        return nullptr;
    BundleHandle* bundle = static_cast<BundleHandle*>(handle);
    if (!bundle->library) {
        // Opened again by name: what lies there now is checked again.
        bundle->library = lw::OpenLibrary(bundle->executable.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!bundle->library)
            return nullptr;
    }
    return dlsym(bundle->library, name);
}

void FinalaizeLibrary(void* handle)
{
    if (!handle)
        return;
    BundleHandle* bundle = static_cast<BundleHandle*>(handle);
    if (bundle->library)
        dlclose(bundle->library);
    delete bundle;
}

int GetUUID(char** out)
{
    if (!out)
        return 6;
    *out = nullptr;
    unsigned char bytes[16];
    try {
        std::random_device device;
        for (int i = 0; i < 16; i += 4) {
            const unsigned value = device();
            for (int k = 0; k < 4; ++k)
                bytes[i + k] = static_cast<unsigned char>(value >> (8 * k));
        }
    } catch (...) {
        return 6;
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80); // variant 1
    static const char kHex[] = "0123456789ABCDEF";
    char text[37];
    int p = 0;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text[p++] = '-';
        text[p++] = kHex[bytes[i] >> 4];
        text[p++] = kHex[bytes[i] & 0x0F];
    }
    text[p] = '\0';
    *out = static_cast<char*>(std::malloc(36 * 3 + 1));
    if (!*out)
        return 6;
    std::memcpy(*out, text, 37);
    return 0;
}

int GetTemporaryFolderPath(char** out)
{
    if (!out)
        return 6;
    *out = nullptr;
    // The system-wide temporary folder; no environment variable is consulted.
    *out = CopyOut("/tmp/");
    return *out ? 0 : 6;
}

bool MakeDirectory(const char* path)
{
    if (!path || !*path)
        return false;
    try {
        std::error_code ec;
        std::filesystem::create_directories(path, ec);
        return IsDirectory(path);
    } catch (...) {
        return false;
    }
}

const char* GetHtmLibraryFileName()
{
    return "QXRN_KG00.plugin";
}

const char* GetHtmInitializeFileName()
{
    return "QXRN_MODULE_MACUB.ini";
}
}
