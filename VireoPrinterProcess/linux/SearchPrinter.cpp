// Discovery, printer cache and address lookup over the printer I/O plug-in.
#include "SearchPrinter.h"

#include "IOHandlerForRIP.h"
#include "StdUtil.h"

namespace QXMosa {

// Asks the plug-in for its printers, turns them into ids and names, and finds the address that
// belongs to an id. Search stores the plug-in's array under this key, and PrinterAddress reads it
// back before it falls back to a live query. An id is never taken apart: each lookup rebuilds it
// from an entry's two names through MakePrinterId and compares, so listing and lookup must go on
// using the same function.
const char* const kPrinterCacheKey = "infoPrinterList";

namespace {

const char* const kPrinterListFile = "SupportPrinterList.xml";
const char* const kPluginFolder = "WIO/WIOP.plugin";
// Names are converted into 1024-byte buffers: an entry with a longer one is skipped.
const std::size_t kMaxNameBytes = 1023;

std::string WithSlash(const std::string& folder)
{
    // An empty folder stays empty, so the file name appended to it remains relative instead of
    // landing in the root.
    return (folder.empty() || folder.back() == '/') ? folder : folder + "/";
}

bool NameOf(const PlistNode& entry, const char* key, std::string& text)
{
    return entry.Get(key).GetString(text);
}

// A name too long for the name buffers hides only its own entry, never the printers after it.
bool NamesFit(const std::string& name, const std::string& target)
{
    return name.size() <= kMaxNameBytes && target.size() <= kMaxNameBytes;
}

// The printer list file with the plug-in path set, listed by a fresh port-information object.
PlistNode LivePrinterList(const std::string& moduleDir, bool& fileRead)
{
    PlistNode request = PlistNode::ReadFile(moduleDir + kPrinterListFile);
    // Lets Search tell an unreadable list file, which leaves the cache alone, from a plug-in reply
    // without a list, which clears it.
    fileRead = request.IsDict();
    if (!fileRead) {
        return PlistNode();
    }
    request.Set("InfoWIOPluginPath", PlistNode::NewString(ISearchPrinter::GetLibraryPath(moduleDir)));
    MakeWIOPortInfo portInfo(request);
    return portInfo.GetList();
}

std::string Replaced(const std::string& name)
{
    std::string out = name;
    for (char& c : out) {
        if (c == ',' || c == '\r' || c == '\n') {
            c = '_';
        }
    }
    return out;
}

} // namespace

std::string ReplyName(const std::string& name)
{
    return Replaced(name);
}

std::string MakePrinterId(const std::string& targetName, const std::string& printerName)
{
    // Each name is cleaned before joining: target "lpd" and printer "A,1" give "lpd:A_1". A colon
    // inside a name is kept, so the first colon need not be the separator.
    return Replaced(targetName) + ":" + Replaced(printerName);
}

bool ISearchPrinter::Search(std::vector<PrinterVO>& printers)
{
    UserDefaults defaults = UserDefaults::Standard();
    return Search(printers, StdUtil::GetModuleDir(), defaults);
}

bool ISearchPrinter::Search(std::vector<PrinterVO>& printers, const std::string& moduleDir,
                            UserDefaults& defaults)
{
    bool fileRead = false;
    PlistNode list = LivePrinterList(WithSlash(moduleDir), fileRead);
    if (!fileRead) {
        return false;
    }
    PlistNode array = list.Get("InfoPrinterList");
    if (!array.IsArray()) {
        // Replaces the old list, so that PrinterAddress does not go on answering from printers the
        // plug-in no longer reports.
        defaults.Set(kPrinterCacheKey, PlistNode());
        return false;
    }
    // The array is stored as received because PrinterVO carries no address; PrinterAddress needs
    // the InfoAddress of these entries later.
    defaults.Set(kPrinterCacheKey, array);
    printers = getPrinterList(array);
    return true;
}

std::string ISearchPrinter::GetLibraryPath()
{
    return GetLibraryPath(StdUtil::GetModuleDir());
}

std::string ISearchPrinter::GetLibraryPath(const std::string& moduleDir)
{
    return WithSlash(moduleDir) + kPluginFolder;
}

std::vector<PrinterVO> getPrinterList(const PlistNode& printerList)
{
    std::vector<PrinterVO> printers;
    for (std::size_t i = 0; i < printerList.Count(); ++i) {
        PlistNode entry = printerList.At(i);
        std::string name, target;
        if (!NameOf(entry, "InfoPrinterName", name) || !NameOf(entry, "InfoTargetName", target)) {
            // Unlike the skip below, this ends the walk: if the second of three entries lacks its
            // target name, only the first is listed.
            break;
        }
        if (!NamesFit(name, target)) {
            continue;
        }
        printers.emplace_back(MakePrinterId(target, name), ReplyName(name));
    }
    return printers;
}

PlistNode nameToAddress(const PlistNode& printerList, const std::string& printerId)
{
    PlistNode result;
    for (std::size_t i = 0; i < printerList.Count(); ++i) {
        PlistNode entry = printerList.At(i);
        std::string name, target;
        if (!NameOf(entry, "InfoPrinterName", name) || !NameOf(entry, "InfoTargetName", target)) {
            break;
        }
        if (NamesFit(name, target) && MakePrinterId(target, name) == printerId) {
            // The walk goes on after a match, so a later entry with the same id replaces this one;
            // the cache walk in PrinterAddress stops at its first match instead.
            result = entry.Get("InfoAddress");
        }
    }
    return result;
}

bool PrinterAddress(const std::string& printerId, PlistNode& address)
{
    return PrinterAddress(printerId, address, StdUtil::GetModuleDir(), UserDefaults::Standard());
}

bool PrinterAddress(const std::string& printerId, PlistNode& address, const std::string& moduleDir,
                    const UserDefaults& defaults)
{
    PlistNode cache = defaults.Get(kPrinterCacheKey);
    for (std::size_t i = 0; i < cache.Count(); ++i) {
        PlistNode entry = cache.At(i);
        std::string name, target;
        PlistNode entryAddress = entry.Get("InfoAddress");
        // Here a missing address ends the walk too, so a printer behind such an entry is looked up
        // by the live query.
        if (!NameOf(entry, "InfoPrinterName", name) || !entryAddress ||
            !NameOf(entry, "InfoTargetName", target)) {
            break;
        }
        if (NamesFit(name, target) && MakePrinterId(target, name) == printerId) {
            address = entryAddress;
            return true;
        }
    }

    bool fileRead = false;
    PlistNode list = LivePrinterList(WithSlash(moduleDir), fileRead);
    PlistNode array = list.Get("InfoPrinterList");
    // Also reached when the list file was unreadable, which is why fileRead is not checked here.
    // The caller's address is written only on success.
    if (!array.IsArray()) {
        return false;
    }
    PlistNode found = nameToAddress(array, printerId);
    if (!found) {
        return false;
    }
    // The live list is not stored, so the cache changes only through Search or
    // SavePrinterInfoList.
    address = found;
    return true;
}

void SavePrinterInfoList(const PlistNode& printerList)
{
    UserDefaults::Standard().Set(kPrinterCacheKey, printerList);
}

} // namespace QXMosa
