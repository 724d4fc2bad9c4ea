// Path pieces, the module directory, formatting, file copy, time stamps and text lookup tables.
#pragma once

#include <string>

namespace QXMosa {

class StdUtil
{
public:
    // The folder that holds the program (or its application bundle), ending in "/".
    static std::string GetModuleDir();
    // From the path's last "." to its end (dot included); empty without a ".".
    static std::string GetExtension(const std::string& path);
    // printf-style formatting; the whole text, however long.
    static std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // True when both files opened and every byte of the source was read and written.
    static bool FileCopy(const std::string& source, const std::string& destination);
    // The most bytes a lookup table is read from: its lines must end within them (or the file end).
    static constexpr long kMaxLutBytes = 1L << 20;
    // Reads a text lookup table (one decimal value a line, low byte kept) into table[0..count-1].
    // False when path is not a readable regular file, or its first count lines do not end within
    // kMaxLutBytes; the table then holds zeros. A termination signal (TerminateSignal.h, cancel point
    // "read") stops the read: the entries not read keep their values and the result is true.
    static bool GetLUT(std::string path, unsigned char* table, int count);
    // Replaces every occurrence of search by replacement, never searching inserted text again.
    static std::string& StringReplace(std::string& text, const char* search, const char* replacement);
    static bool IsFile(const std::string& path);
    static std::string GetFileName(const std::string& path);
    static std::string GetCurrentPath(const std::string& path);
    static std::string NormalizationPath(const std::string& path);
    static std::string RenameExt(const std::string& newExtension, const std::string& path);
    static bool IsTag(const std::string& text, const std::string& part);
    static std::string DateStr();     // yyyymmdd, local time
    static std::string TimeStr();     // hhmmss, local time
    static std::string DateTimeStr(); // yyyymmddhhmmss, local time
};

// The platform part of GetModuleDir.
class StdUtilMac
{
public:
    static void GetModuleDirMac(std::string& out);
    // The module directory of a program whose executable lies at exePath (absolute, links resolved).
    static std::string ModuleDirForExecutable(const std::string& exePath);
};

} // namespace QXMosa
