// Result codes of the printer process's commands.
#pragma once

typedef int VIREO_ERR_CODE;

namespace QXMosa {
enum : VIREO_ERR_CODE {
    kVireoOK = 0,
    kVireoMissingToken = 5,   // too few tokens; also an unknown command's result
    kVireoNoAddress = 6,      // the printer list holds no address for the printer
    kVireoUnexpected = 7,     // any exception other than a thrown code
    kVireoPrinterFailure = 9, // printer id empty or unlisted, channel not opened, printer not ready
};
} // namespace QXMosa
