// Access to the scriptable test plug-in (built at LW_FAKE_MODULE_DIR "WIO/WIOP.plugin"); the test
// keeps it loaded so its script and call log live across the loads of the code under test.
#pragma once

#include "TestFiles.h"

#include <cstdlib>
#include <dlfcn.h>
#include <string>
#include <vector>

namespace knpptest {

// Drives a scriptable plug-in module from a test: the constructor loads it with dlopen and
// resolves its exported functions into typed pointers, and the methods pass their arguments on
// through these. The script, the call log and the instance count are kept in the module, not here,
// so what a test sets through this object also governs the instances that the code under test
// creates. Construction resets that state and points XDG_CONFIG_HOME at a temporary folder. Check
// Loaded() first, because the other calls use the pointers without testing them.
class FakePlugIn
{
public:
    FakePlugIn()
    {
        // The folder macro and the path are joined as adjacent literals, so the macro's text has
        // to end in a slash.
        handle_ = dlopen(LW_FAKE_MODULE_DIR "WIO/WIOP.plugin/Contents/MacOS/FakeWIOP", RTLD_NOW | RTLD_LOCAL);
        if (handle_ != nullptr) {
            reset_ = reinterpret_cast<void (*)()>(dlsym(handle_, "FakeWIO_Reset"));
            setResults_ = reinterpret_cast<void (*)(int, int)>(dlsym(handle_, "FakeWIO_SetResults"));
            scriptWrites_ = reinterpret_cast<void (*)(const int*, const long*, int)>(
                dlsym(handle_, "FakeWIO_ScriptWrites"));
            setStatus_ =
                reinterpret_cast<void (*)(const char*, long, int)>(dlsym(handle_, "FakeWIO_SetStatus"));
            setList_ = reinterpret_cast<void (*)(const char*)>(dlsym(handle_, "FakeWIO_SetList"));
            fire_ = reinterpret_cast<int (*)(int, char*)>(dlsym(handle_, "FakeWIO_Fire"));
            get_ = reinterpret_cast<long (*)(const char*, char*, long)>(dlsym(handle_, "FakeWIO_Get"));
            instances_ = reinterpret_cast<int (*)()>(dlsym(handle_, "FakeWIO_Instances"));
        }
        if (reset_ != nullptr) {
            reset_();
        }
        setenv("XDG_CONFIG_HOME", config_.Path().c_str(), 1);
    }
    // Gives up only this object's own reference to the module. The temporary folder is a member,
    // so it is destroyed after this body and outlives the dlclose.
    ~FakePlugIn()
    {
        if (handle_ != nullptr) {
            dlclose(handle_);
        }
    }

    // The pointers start as null and stay so when dlopen fails, which makes this false.
    bool Loaded() const { return get_ != nullptr && instances_ != nullptr && fire_ != nullptr; }
    static std::string ModuleDir() { return LW_FAKE_MODULE_DIR; }
    static std::string PluginPath() { return LW_FAKE_MODULE_DIR "WIO/WIOP.plugin"; }

    void Reset() { reset_(); }
    void SetResults(int init, int open) { setResults_(init, open); }
    // Only the size of results is passed as the count, so taken needs at least as many entries.
    void ScriptWrites(const std::vector<int>& results, const std::vector<long>& taken)
    {
        scriptWrites_(results.data(), taken.data(), static_cast<int>(results.size()));
    }
    // The length travels separately, so an answer may contain NUL bytes.
    void SetStatus(const std::string& answer, int result)
    {
        setStatus_(answer.data(), static_cast<long>(answer.size()), result);
    }
    // Printer entries (name, target, address text; an empty text leaves the key out, "string:x"
    // gives a string instead of data).
    struct Entry
    {
        std::string name, target, address;
    };
    // Texts go into the XML unescaped, so a name holding & or < must arrive already escaped.
    void SetList(const std::vector<Entry>& entries)
    {
        std::string xml =
            "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>InfoPrinterList</key><array>";
        for (const Entry& e : entries) {
            xml += "<dict>";
            if (!e.name.empty()) {
                xml += "<key>InfoPrinterName</key><string>" + e.name + "</string>";
            }
            if (!e.target.empty()) {
                xml += "<key>InfoTargetName</key><string>" + e.target + "</string>";
            }
            // Tested before the empty case: "string:" alone still writes the key, with an empty
            // string.
            if (e.address.compare(0, 7, "string:") == 0) {
                xml += "<key>InfoAddress</key><string>" + e.address.substr(7) + "</string>";
            } else if (!e.address.empty()) {
                xml += "<key>InfoAddress</key><data>" + Base64(e.address) + "</data>";
            }
            xml += "</dict>";
        }
        setList_((xml + "</array></dict></plist>").c_str());
    }
    int Fire(int status, const std::string& text)
    {
        std::vector<char> buffer(text.begin(), text.end());
        // The zero bytes after the text meet the callback's promise of at least 258 readable bytes
        // after the status line: a 10-byte text gives a 310-byte buffer.
        buffer.resize(text.size() + 300, '\0');
        return fire_(status, buffer.data());
    }
    std::string Get(const char* what) const
    {
        std::vector<char> out(1 << 16);
        long n = get_(what, out.data(), static_cast<long>(out.size()));
        // The count is capped at the buffer's 65536 bytes, so a larger one cannot read past its
        // end.
        return std::string(out.data(),
                           static_cast<std::size_t>(std::min<long>(n, static_cast<long>(out.size()))));
    }
    std::string Log() const { return Get("log"); }
    int Instances() const { return instances_(); }

    static std::string Base64(const std::string& in)
    {
        static const char* kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string out;
        for (std::size_t i = 0; i < in.size(); i += 3) {
            // The cast keeps bytes from 0x80 up from being sign-extended into the other bits.
            // Missing bytes count as zero and their digits become '=': "M" (0x4D) gives 0x4D0000,
            // digits 19 and 16, so "TQ==".
            unsigned v = static_cast<unsigned char>(in[i]) << 16;
            v |= i + 1 < in.size() ? static_cast<unsigned char>(in[i + 1]) << 8 : 0;
            v |= i + 2 < in.size() ? static_cast<unsigned char>(in[i + 2]) : 0;
            out += kDigits[(v >> 18) & 63];
            out += kDigits[(v >> 12) & 63];
            out += i + 1 < in.size() ? kDigits[(v >> 6) & 63] : '=';
            out += i + 2 < in.size() ? kDigits[v & 63] : '=';
        }
        return out;
    }

private:
    lwtest::TempDir config_;
    void* handle_ = nullptr;
    void (*reset_)() = nullptr;
    void (*setResults_)(int, int) = nullptr;
    void (*scriptWrites_)(const int*, const long*, int) = nullptr;
    void (*setStatus_)(const char*, long, int) = nullptr;
    void (*setList_)(const char*) = nullptr;
    int (*fire_)(int, char*) = nullptr;
    long (*get_)(const char*, char*, long) = nullptr;
    int (*instances_)() = nullptr;
};

} // namespace knpptest
