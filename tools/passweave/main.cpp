// passweave <weave resource> <unit_no> <paper_source> <codes,...> <h_size> <page file>
#include "PassWeave.h"

#include <iostream>

int main(int argc, char** argv)
{
    std::ios::sync_with_stdio(false);
    const std::vector<std::string> args(argv + 1, argv + argc);
    const int status = passweave::Run(args, std::cout, std::cerr);
    std::cout.flush();
    return status;
}
