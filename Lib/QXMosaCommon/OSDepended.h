// Plug-in bundle loading (folder with Contents/Info.plist and Contents/MacOS/<executable>, opened
// with dlopen) and small platform helpers.
#pragma once

extern "C" {

// A handle for the bundle folder at path whose executable loads; null otherwise.
void* GetLibraryHandleforName(const char* bundlePath);
// The address of an exported function; loads the executable when needed. Null when absent.
void* GetFunctionPointerForName(void* handle, const char* name);
// Unloads the executable and frees the handle; drop every resolved address first.
void FinalaizeLibrary(void* handle);
// A fresh upper-case UUID text (caller frees); 0, or 6 when it cannot be allocated.
int GetUUID(char** out);
// The temporary folder's path ending in "/" (caller frees); 0, or 6 when it cannot be allocated.
int GetTemporaryFolderPath(char** out);
// Creates the folder with missing parents; true when it exists afterwards.
bool MakeDirectory(const char* path);
const char* GetHtmLibraryFileName();
const char* GetHtmInitializeFileName();
}

#include <string>

namespace QXMosa {
// The executable of the bundle folder at bundlePath: Contents/MacOS/ and the Info.plist's
// CFBundleExecutable (else the folder's name without its extension). False when the bundle or
// its executable file is missing or the name would leave Contents/MacOS.
bool BundleExecutablePath(const std::string& bundlePath, std::string& executable);
} // namespace QXMosa
