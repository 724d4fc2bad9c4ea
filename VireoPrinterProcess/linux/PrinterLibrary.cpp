// Printer channel over the I/O handler; status answers from the plug-in's callback are kept under
// a lock because the plug-in delivers them from its own thread.
#include "PrinterLibrary.h"

#include "IOHandlerForRIP.h"
#include "SearchPrinter.h"
#include "SpoolClock.h"
#include "StdUtil.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

namespace QXMosa {

namespace {
const std::size_t kStatusBlockBytes = 258;
// A status text line is short; the search for its CR LF never goes further.
const std::size_t kMaxStatusTextBytes = 1024;
// The longest pause between two writes to a printer that takes nothing.
const std::chrono::milliseconds kLongestWritePause{200};
} // namespace

// What the plug-in's callback writes; its address is the callback data.
struct StatusRecord
{
    std::mutex lock;
    bool hasAnswer = false;                          // a status-0 callback has arrived
    unsigned char block[kStatusBlockBytes + 1] = {}; // the block after the latest answer's CR LF
    void (*callback)(void*) = nullptr;               // registered by the channel's user
    void* data = nullptr;
};

// Members are destroyed bottom-up: the handler (which stops the plug-in's callbacks) goes first.
struct PrinterLibraryContext
{
    std::string printerId;
    PlistNode address; // the printer's address, alive while the channel is
    StatusRecord status;
    IOPlugInStatusCallback errorCallback = &CallbackClass::callbackErrorFunction;
    std::unique_ptr<IOHandler> handler; // null while no channel is open
};

namespace {
// Offset of the first CR LF within n bytes, stopping at a zero byte; -1 when there is none.
long FindLineEnd(const char* text, std::size_t n)
{
    for (std::size_t i = 0; i + 1 < n && text[i] != '\0'; ++i) {
        if (text[i] == '\r' && text[i + 1] == '\n') {
            return static_cast<long>(i);
        }
    }
    return -1;
}
} // namespace

int CallbackClass::callbackErrorFunction(void* statusRecord, int status, char* text)
{
    if (statusRecord == nullptr || status != 0 || text == nullptr) {
        return status;
    }
    long lineEnd = FindLineEnd(text, kMaxStatusTextBytes);
    if (lineEnd < 0) {
        return status;
    }
    StatusRecord* record = static_cast<StatusRecord*>(statusRecord);
    void (*callback)(void*) = nullptr;
    void* data = nullptr;
    {
        std::lock_guard<std::mutex> guard(record->lock);
        std::memset(record->block, 0, sizeof record->block);
        std::memcpy(record->block, text + lineEnd + 2, kStatusBlockBytes);
        record->hasAnswer = true;
        callback = record->callback;
        data = record->data;
    }
    if (callback != nullptr && data != nullptr) {
        callback(data);
    }
    return status;
}

IPrinterLibrary::~IPrinterLibrary()
{
    if (context_ != nullptr) {
        CloseLibrary();
    }
}

bool IPrinterLibrary::Initialize()
{
    Terminate();
    context_ = new (std::nothrow) PrinterLibraryContext();
    return context_ != nullptr;
}

void IPrinterLibrary::Terminate()
{
    delete context_;
    context_ = nullptr;
}

int IPrinterLibrary::OpenLibrary(const std::string& printerId)
{
    return OpenLibrary(printerId, StdUtil::GetModuleDir());
}

int IPrinterLibrary::OpenLibrary(const std::string& printerId, const std::string& moduleDir)
{
    if (!Initialize()) {
        return 9;
    }
    context_->printerId = printerId;
    if (printerId.empty()) {
        return 9;
    }
    PlistNode address;
    if (!PrinterAddress(printerId, address, moduleDir, UserDefaults::Standard())) {
        return 9;
    }
    if (address.Type() != PLIST_DATA) {
        return 6;
    }
    context_->address = address;
    std::string pluginPath = ISearchPrinter::GetLibraryPath(moduleDir);
    context_->handler.reset(
        new IOHandler(address, context_->errorCallback, &context_->status, pluginPath.c_str(), 0));
    if (context_->handler->Open() == -1) {
        context_->handler.reset();
        return 9;
    }
    return 0;
}

bool IPrinterLibrary::CloseLibrary()
{
    bool ok = true;
    if (context_ != nullptr && context_->handler) {
        try {
            context_->handler->Close();
            context_->handler.reset();
        } catch (...) {
            context_->handler.release();
            ok = false;
        }
    }
    Terminate();
    return ok;
}

bool IPrinterLibrary::Write(const unsigned char* data, long& length)
{
    if (context_ == nullptr || !context_->handler) {
        return false;
    }
    if (length <= 0) {
        return true;
    }
    const char* next = reinterpret_cast<const char*>(data);
    long remaining = length;
    std::chrono::milliseconds pause{1};
    while (remaining > 0) {
        long taken = remaining;
        int result;
        try {
            result = context_->handler->Write(next, &taken);
        } catch (...) {
            return false;
        }
        if (static_cast<unsigned>(result) > 1 || taken < 0 || taken > remaining) {
            return false;
        }
        if (taken == 0) {
            // A printer that takes nothing (cleaning, out of paper) is waited for however long it
            // pauses: retries with growing pauses until it takes again, the cancel request comes, or
            // the plug-in fails the write (the printer is gone). A pause ends early at the request.
            if (cancel_ != nullptr && cancel_->load()) {
                return false;
            }
            SpoolClock::Current().Sleep(pause, cancel_);
            pause = std::min(pause * 2, kLongestWritePause);
            continue;
        }
        pause = std::chrono::milliseconds(1);
        next += taken;
        remaining -= taken;
    }
    return true;
}

bool IPrinterLibrary::Flush()
{
    if (context_ == nullptr || !context_->handler) {
        return false;
    }
    try {
        return context_->handler->Flush(0) == 0;
    } catch (...) {
        return false;
    }
}

bool IPrinterLibrary::SendSpooler(const CommandVO& command)
{
    if (context_ == nullptr || !context_->handler) {
        return false;
    }
    long length = command.Size();
    context_->handler->Write(reinterpret_cast<const char*>(command.Data()), &length);
    context_->handler->Flush(0);
    return true;
}

bool IPrinterLibrary::SendCommand(const CommandVO& command, CommandVO* /*reply*/)
{
    return SendSpooler(command);
}

bool IPrinterLibrary::SendCommandD4(const CommandVO& command, CommandVO* /*reply*/)
{
    if (context_ == nullptr || !context_->handler) {
        return false;
    }
    ControlElement element = {command.Data(), command.Size(), 0, command.Size()};
    context_->handler->Control(&element);
    return true;
}

bool IPrinterLibrary::GetStatus(StatusReply& reply)
{
    if (context_ == nullptr) {
        return false;
    }
    unsigned char block[kStatusBlockBytes];
    bool held = false;
    {
        std::lock_guard<std::mutex> guard(context_->status.lock);
        if (context_->status.hasAnswer) {
            std::memcpy(block, context_->status.block, kStatusBlockBytes);
            held = true;
        }
    }
    if (held) {
        reply.SetReply(block, kStatusBlockBytes);
        return true;
    }
    if (!context_->handler) {
        return false;
    }
    // The plug-in fills at most WIO_STATUS_BUFFER_SIZE bytes; the byte after them stays 0.
    char buffer[WIO_STATUS_BUFFER_SIZE + 1] = {};
    if (context_->handler->Status(buffer) != 0 || buffer[0] == '\0') {
        return false;
    }
    long lineEnd = FindLineEnd(buffer, WIO_STATUS_BUFFER_SIZE);
    if (lineEnd < 0) {
        return false;
    }
    const std::size_t start = static_cast<std::size_t>(lineEnd) + 2;
    reply.SetReply(reinterpret_cast<unsigned char*>(buffer) + start, WIO_STATUS_BUFFER_SIZE - start);
    return true;
}

void IPrinterLibrary::SetStatusCallback(void (*callback)(void*), void* data)
{
    if (context_ == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> guard(context_->status.lock);
    context_->status.callback = callback;
    context_->status.data = data;
}

} // namespace QXMosa
