// KNIP, the imaging command server: reads command words on standard input until its end.
#include "VireoImagingProcess.h"

int main()
{
    return knip::KnipMain(knip::NativeProcessFunction());
}
