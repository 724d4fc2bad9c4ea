// KNPP's command handlers: each takes the decoded tokens, writes one reply and returns 0.
#pragma once

#include <string>
#include <vector>

class PrinterProcess
{
public:
    // "GetPrinterList": the printer count, then ",id,name,name" per printer; no line end.
    static long GetPrinterList(std::vector<std::string>& tokens);
};
