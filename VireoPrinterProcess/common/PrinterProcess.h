// KNPP's command handlers: each takes the decoded tokens, writes one reply and returns 0.
#pragma once

#include <string>
#include <vector>

class PrinterProcess
{
public:
    // "SendPrintfile": printer id, job name, copies, print-file path, number of print files, sync
    // flag; the code, ",SendPrintfile" and a line end, flushed ("5" alone with too few tokens).
    static long SendPrintfile(std::vector<std::string>& tokens);
    // "GetPrinterList": the printer count, then ",id,name,name" per printer; no line end.
    static long GetPrinterList(std::vector<std::string>& tokens);
    // "GetPrinterStatus": printer id, optional status-file path; every status item followed by ","
    // or the failure line; nothing with too few tokens.
    static long GetPrinterStatus(std::vector<std::string>& tokens);
    // "HeadCleaning" (printer id) and "NozzleCheck" (printer id, pattern): the code.
    static long HeadCleaning(std::vector<std::string>& tokens);
    static long NozzleCheck(std::vector<std::string>& tokens);
    // "PrinterMonitoring": base folder, printer name, start flag; the code.
    static long PrinterMonitoring(std::vector<std::string>& tokens);
};

// A numeric argument: a leading decimal integer with an optional sign, 0 without leading digits,
// trailing characters ignored; values past the int range are held at its ends.
int ReadIntArgument(const std::string& token);
