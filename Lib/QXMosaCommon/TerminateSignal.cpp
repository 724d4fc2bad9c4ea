// Storage of the process-wide cancel flag.
#include "TerminateSignal.h"

volatile std::sig_atomic_t TERMINATE_SIGNAL = 0;
