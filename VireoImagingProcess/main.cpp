// KNIP, the imaging command server: reads command words on standard input until its end.
#include "VireoImagingProcess.h"

namespace {

// Runs before any library initialises: from then on a termination signal is caught, not fatal.
void EarlySignalHandler()
{
    knip::InstallSignalHandler();
}

__attribute__((section(".preinit_array"), used)) void (*const kEarlySignalHandler)() = EarlySignalHandler;

} // namespace

int main()
{
    return knip::KnipMain(knip::NativeProcessFunction());
}
