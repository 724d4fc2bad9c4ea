// Test control of the tone and weave library doubles: injected failures, the order-byte base,
// a call log with thread ids, the count of live contexts and a held band call. Each double exports one
// control function, resolved by tests with dlsym on the library the plug-in loaded.
#pragma once

#include <cstdint>

// Operations of the control functions.
enum {
    TD_RESET = 0,      // clear failures, log and order base
    TD_FAIL_CALL = 1,  // a = entry, b = n-th call of that entry from now (1 = next), c = code
    TD_ORDER_BASE = 2, // a = first order byte (tone only)
    TD_LOG_ON = 3,     // a = 1 to record calls
    TD_LOG_COUNT = 4,  // result: records kept
    TD_LOG_GET = 5,    // a = record index, out = TdCall*
    TD_LIVE = 6,       // result: live contexts
    TD_HOLD_SLICE = 7, // a = slice top, b = threads: the first band call on the slice that starts at
                       // line a waits until b other threads that made band calls since have ended,
                       // and band calls on other slices wait until it has come (tone only)
};

// Entries of the tone double, in binding order.
enum {
    TD_HT_INITIALIZE,
    TD_HT_STARTPAGE,
    TD_HT_GETINKBUFFERSIZE,
    TD_HT_GETOUTPUTBUFFERSIZE,
    TD_HT_GETVPOSITION,
    TD_HT_SETVPOSITION,
    TD_HT_GETUNPROCESSEDLINENUM,
    TD_HT_DOCONVERTCOLOR,
    TD_HT_DOHALFTONE,
    TD_HT_REMAIND,
    TD_HT_ENDPAGE,
    TD_HT_TERMINATE,
    TD_HT_REINITCHECK,
    TD_HT_GETDOUBLEGAMMA,
    TD_HT_GETOUTBUFSIZEINHTBUF,
    TD_HT_GETPROCESSLINE,
    TD_HT_GETINKORDER,
    TD_HT_GETMSSHTINFO,
    TD_HT_ENTRIES
};
// Entries of the weave double.
enum { TD_WL_INITIALIZE, TD_WL_DOWARPLACE, TD_WL_MOVEDOWN, TD_WL_TERMINATE, TD_WL_ENTRIES };

// One logged call. Tone halftone and colour calls: a = {conversion, yOffset, height, clip top,
// clip bottom, yExpand}, b = {result vPos, result lines}; Remaind: b as for halftone;
// SetVPosition: a[1] = line. Weave band: a = {start line, lines, page end}.
struct TdCall
{
    int entry;       // TD_HT_* or TD_WL_*
    uint64_t thread; // kernel thread id of the caller
    const void* handle;
    int a[6];
    int b[2];
};

// Chunks of the weave double: "WL", v-position (int32 LE), ink count (int16 LE), line bytes per ink
// (int32 LE), then the line of each ink; at page end "WE" and the page's line count (int32 LE).
constexpr int kWeaveLineHead = 12;

typedef int (*TD_CONTROL)(int op, int a, int b, int c, void* out);
