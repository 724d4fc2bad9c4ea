/* Loaded ahead of a program's libraries (LD_PRELOAD): raises the signal whose number LW_EARLY_SIGNAL
   holds while the libraries initialise, before the program's main. */
#include <signal.h>
#include <stdlib.h>

__attribute__((constructor)) static void RaiseEarly(void)
{
    const char* number = getenv("LW_EARLY_SIGNAL");
    if (number)
        raise(atoi(number));
}
