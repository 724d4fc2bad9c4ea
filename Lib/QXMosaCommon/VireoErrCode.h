// Result codes of the two command servers. One type, two sets of names: the same number means different
// things in KNIP and in KNPP (6 is out of memory in one, a missing printer address in the other).
#pragma once

#include "lw/Guard.h"

typedef int VIREO_ERR_CODE;

// KNIP: the imaging command server.
namespace KnipErr {
enum : VIREO_ERR_CODE {
    kPartSwitch = -2, // progress line: a split print file opened its next part
    kProgress = -1,   // progress line: percentage done; also the dispatcher's unknown command
    kOK = 0,
    kChainFailed = 4,    // failure inside the plug-in chain
    kBadRequest = 5,     // missing token, unparsable job, source equal to destination, bad geometry
    kNoMemory = 6,       // out of memory or read failure
    kUnexpected = 7,     // any other exception
    kPluginLoad = 8,     // the render plug-in cannot be loaded
    kPluginCall = 9,     // a render plug-in call or a file copy failed
    kWriteFailed = 10,   // an image could not be written
    kValueRejected = 12, // value refused by the render plug-in, bad angle or area type, tone adjustment
    kNoJob = 15,         // no job parameters, or the thumbnail value refused
    kOpenFailed = 17,    // a file cannot be opened
    kUnsupportedImage = 18,
    kNoThumbnail = 20,
    kProfileFailed = 23, // a profile cannot be opened or applied; a 16- or 1-bit image cannot be reduced
    kOutputOpen = 27,    // the print output cannot be opened
};
// What KNIP's guarded calls map exceptions to (lw/Guard.h).
constexpr lw::GuardCodes<VIREO_ERR_CODE> kGuardCodes{kNoMemory, kUnexpected};
} // namespace KnipErr

// KNPP: the printer command server.
namespace KnppErr {
enum : VIREO_ERR_CODE {
    kOK = 0,
    kMissingToken = 5,       // too few tokens; also an unknown command's result
    kNoAddress = 6,          // the printer list holds no address for the printer, or no lock object
    kUnexpected = 7,         // any exception other than a thrown code
    kPrinterFailure = 9,     // printer id empty or unlisted, channel not opened, printer not ready
    kMonitoringFailed = 10,  // monitoring could not be opened, started, stopped or closed
    kHandOffFailed = 17,     // the job file was not written or the spooler did not take the job
    kMonitoringMissing = 29, // the monitoring library or one of its functions is missing
};
} // namespace KnppErr
