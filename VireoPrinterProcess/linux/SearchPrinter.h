// Printer discovery through the I/O plug-in's port information, the printer cache in the user
// defaults and the lookup of a printer's address by its id.
#pragma once

#include "PlistNode.h"

#include <string>
#include <vector>

namespace QXMosa {

// One discovered printer.
struct PrinterVO
{
    PrinterVO(const std::string& id, const std::string& name) : printerId(id), printerName(name) {}
    std::string printerId;   // target name ":" printer name
    std::string printerName; // the printer's name, UTF-8
};

// The id of a printer: target name, ":", printer name. Commas and line ends in either name become
// "_", so an id or name never forges a field of a comma-separated reply.
std::string MakePrinterId(const std::string& targetName, const std::string& printerName);
// A name as replies carry it: commas and line ends replaced by "_".
std::string ReplyName(const std::string& name);

class ISearchPrinter
{
public:
    // Runs a discovery, writes the printer cache and replaces printers by what the plug-in lists;
    // false (printers untouched) when there is no list.
    static bool Search(std::vector<PrinterVO>& printers);
    static bool Search(std::vector<PrinterVO>& printers, const std::string& moduleDir,
                       UserDefaults& defaults);
    // The printer I/O plug-in: <module dir>WIO/WIOP.plugin.
    static std::string GetLibraryPath();
    static std::string GetLibraryPath(const std::string& moduleDir);
};

// One element per entry of an "InfoPrinterList" array; an entry lacking a name ends the list.
std::vector<PrinterVO> getPrinterList(const PlistNode& printerList);
// The address of the last entry with the id (walk ends at an entry lacking a name); empty when none.
PlistNode nameToAddress(const PlistNode& printerList, const std::string& printerId);
// The printer's address from the printer cache, else from a live query; the handle keeps it valid.
bool PrinterAddress(const std::string& printerId, PlistNode& address);
bool PrinterAddress(const std::string& printerId, PlistNode& address, const std::string& moduleDir,
                    const UserDefaults& defaults);
// Stores the array as the printer cache.
void SavePrinterInfoList(const PlistNode& printerList);

// The printer cache's key in the user defaults.
extern const char* const kPrinterCacheKey;

} // namespace QXMosa
