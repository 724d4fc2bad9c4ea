// The printer operations behind KNPP's commands: status, maintenance, reset, print-file hand-off
// and monitoring. Each opens its own channel (or library) and closes it before it returns.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace QXMosa {

class PrinterControl
{
public:
    // Appends the status list from the status-information file at statusPath when it can be read,
    // else from the printer. 0, or the channel-open code (9, 6) with the list unchanged.
    static long GetPrinterStatus(const std::string& printerId, std::vector<std::string>& list,
                                 const std::string& statusPath);
    // Send the prepared job to a ready printer: 0; 9 not ready, silent or the job not taken; 6.
    static long HeadCleaning(const std::string& printerId);
    static long NozzleCheck(const std::string& printerId, int pattern);
    // Passes the reset command through the channel's control request; always 0.
    static long ResetCommand(const std::string& printerId);
    // Reads the live status, resets the printer when it asks for it and hands the job to the
    // spooler: 0 once the spooler took the job, 17 when the hand-off failed. A path that is no
    // print file, more print files than a job may name or more copies than a job file may ask for
    // answer 17 at once, with nothing written and the printer left alone.
    static long SendPrintfile(const std::string& printerId, const std::string& jobName, int copies,
                              const std::string& prnPath, int layers, int sync);
    // Starts (start != 0) or stops monitoring through the monitoring library: 0, 10, 29 or 7.
    static long PrinterMonitoring(std::string& baseFolder, std::string& printerName, int start);
};

// The failure line of the status command: sixteen items, status -1, error -1, fourteen zeros.
extern const char* const kStatusFailureLine;

// Only the first bytes of a status-information file count.
const std::size_t kStatusFileBytes = 1024;

// Appends the items of the status-information file at path (the text up to its first NUL byte
// within the first 1024 bytes, split at ","); false when the path is empty or names no readable
// regular file.
bool ReadStatusFile(std::vector<std::string>& list, const std::string& path);
// The same for text already read: the bytes up to the first NUL, split at ",".
void AppendStatusItems(std::vector<std::string>& list, const char* text, std::size_t length);

// True for a print file by the system's rule: the extension of the last path component (from its
// last "." on), lower-cased, begins with ".prn".
bool IsPrintFilePath(const std::string& path);

// True when the list asks for a reset: fewer than 3 items, or status "5" with an interface status
// other than "0".
bool IsNeedResetCommand(std::vector<std::string>& list);

} // namespace QXMosa
