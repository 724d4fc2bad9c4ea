// Storage of the process-wide cancel flag.
#include "TerminateSignal.h"

std::atomic<int> TERMINATE_SIGNAL{0};
