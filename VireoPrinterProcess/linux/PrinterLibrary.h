// The printer channel: one open channel to one printer through the printer I/O plug-in.
#pragma once

#include "CommandVO.h"
#include "StatusReply.h"
#include "WIOPlugIn.h"

#include <atomic>
#include <string>

namespace QXMosa {

struct PrinterLibraryContext;

class IPrinterLibrary
{
public:
    IPrinterLibrary() = default;
    IPrinterLibrary(const IPrinterLibrary&) = delete;
    IPrinterLibrary& operator=(const IPrinterLibrary&) = delete;
    // Closes a channel that is still open.
    virtual ~IPrinterLibrary();

    // A fresh context; false when it cannot be allocated.
    bool Initialize();
    // Frees the context (not the handler).
    void Terminate();

    // 0 open; 9 empty or unlisted id, or the channel did not open; 6 no address (or one that is
    // not data). The module directory holds the printer list file and the plug-in (default: this
    // program's).
    int OpenLibrary(const std::string& printerId);
    int OpenLibrary(const std::string& printerId, const std::string& moduleDir);
    // Closes and frees the channel; false when closing raised an exception.
    bool CloseLibrary();

    // Offers the bytes until the plug-in has taken them all, however long the printer pauses (takes
    // nothing). False on a refused write (the printer is gone), a count taken that is negative or
    // above the offer, or a cancel request while the printer takes nothing.
    bool Write(const unsigned char* data, long& length);
    bool Flush();
    // One write of the whole command and one flush, results ignored.
    bool SendSpooler(const CommandVO& command);
    bool SendCommand(const CommandVO& command, CommandVO* reply);
    // Hands the command to the plug-in's control request (unframed), result ignored.
    bool SendCommandD4(const CommandVO& command, CommandVO* reply);
    // The latest answer the plug-in delivered through its callback, else a fresh status request.
    bool GetStatus(StatusReply& reply);
    // Called (with data) after every status answer the plug-in delivers; never with null data.
    void SetStatusCallback(void (*callback)(void*), void* data);

    // The cancel request that ends Write's wait for a printer that takes nothing: once it is set, a
    // write that takes nothing fails at once (a printer that takes data still gets the bytes in
    // flight). Null: none, so only the plug-in's failure ends that wait.
    void SetCancelFlag(const std::atomic<bool>* cancel) { cancel_ = cancel; }

private:
    PrinterLibraryContext* context_ = nullptr;
    const std::atomic<bool>* cancel_ = nullptr;
};

class CallbackClass
{
public:
    // The plug-in's status callback: with status 0 keeps the block after the text's first CR LF
    // (258 bytes) in the status record and calls the registered status callback. Returns status.
    static int callbackErrorFunction(void* statusRecord, int status, char* text);
};

} // namespace QXMosa
