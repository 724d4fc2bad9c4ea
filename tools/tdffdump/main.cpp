// tdffdump FILE...: prints each TDFF file's tree; exit status 1 when a file does not load.
#include "TdffDump.h"

#include <cstdio>
#include <iostream>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: tdffdump FILE...\n");
        return 2;
    }
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        if (argc > 2)
            std::cout << argv[i] << ":\n";
        TDFF_ERR_CODE rc = DumpTdffFile(argv[i], std::cout);
        if (rc != 0) {
            std::cout.flush();
            std::fprintf(stderr, "tdffdump: %s: TDFF error 0x%04X (%s)\n", argv[i], rc, TdffErrorName(rc));
            status = 1;
        }
    }
    return status;
}
