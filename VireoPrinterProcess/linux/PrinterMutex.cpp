// The printer lock hook's single object.
#include "PrinterMutex.h"

namespace {
class PrinterMutex : public IPrinterMutex
{
};
} // namespace

IPrinterMutex* IPrinterMutex::GetInstance()
{
    static PrinterMutex instance;
    static const bool initialised = (instance.Initialize(), true);
    (void)initialised;
    return &instance;
}
