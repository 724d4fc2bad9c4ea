// Temporary folders and file helpers for tests.
#pragma once

#include <string>
#include <vector>

namespace lwtest {

// A fresh folder under /tmp, removed with everything in it on destruction. Its path holds no
// "." so a program copied into it sees it as a plain folder, not a bundle.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return path_; } // no trailing "/"
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Copies a file, or a folder tree, to the path to (files are copied, never linked).
// False on any failure.
bool CopyTree(const std::string& from, const std::string& to);
// Copies the module directory (or only the named entries of it) into folder to; returns to with
// a trailing "/", or the empty text on failure.
std::string CopyModuleDir(const std::string& moduleDir, const std::string& to,
                          const std::vector<std::string>& entries = {});
bool WriteFile(const std::string& path, const std::string& data);
std::string ReadFile(const std::string& path);
// Sets the value of the line "key=..." of an ini file; false when the file or the key is missing.
bool SetIniValue(const std::string& path, const std::string& key, const std::string& value);
// Makes a named pipe at path; false on failure.
bool MakeFifo(const std::string& path);
// The names in a folder (no "." or ".."), sorted.
std::vector<std::string> ListFolder(const std::string& path);

// Limits the size of files this process (and the programs it starts) writes, as `ulimit -f` does.
// With ignoreSignal SIGXFSZ is ignored so a write past the limit fails (a full disk without a full
// disk); without it the signal keeps its default action. Both are restored on destruction.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(unsigned long bytes, bool ignoreSignal = true);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    unsigned long oldSoft_ = 0;
    void (*oldHandler_)(int) = nullptr;
};

} // namespace lwtest
